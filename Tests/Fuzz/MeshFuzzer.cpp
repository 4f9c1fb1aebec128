// Fuzz target of the Mesh reader and of what runs on the meshes it accepts: the input is read as a
// mesh's serialized data with the streamed reader, the byte-swapped streamed reader and the checked
// reader (plain and byte-swapped, against the mesh's own layout). Each mesh read is written out
// (compressed again when it was stored compressed) and read back, gets its bounds and sub-mesh
// ranges recalculated, lists its triangles and skin influences, and has its collision data cooked
// into triangle and convex meshes, on the loading-thread path and for a scaled collider. Bad data
// must be refused with a message, never read or written outside the buffers, nor hang.
//
// Seeds: with KORVU_MESH_FUZZER_SEEDS set to a folder, the target writes a few valid meshes
// (plain, compressed, 16-bit and 32-bit indices, skinned) there at start-up; without them few
// inputs get past the first arrays.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
enum ReadKind
{
    kStreamed,
    kStreamedSwapped,
    kChecked,
    kCheckedSwapped,
};

Mesh* NewMesh() { return static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh)); }

// A small skinned, coloured mesh of two sub-meshes (a list and a strip).
Mesh* NewSeedMesh(bool use16Bit, uint8_t compression)
{
    Mesh* mesh = NewMesh();
    mesh->SetName("seed");
    mesh->SetUse16BitIndices(use16Bit);
    Vector3f positions[5], normals[5];
    Vector4f tangents[5];
    Vector2f uv[5];
    Color32 colors[5];
    BoneInfluence skin[5];
    for (int i = 0; i < 5; i++)
    {
        const float f = float(i);
        positions[i] = Vector3f(f, f * f * 0.5f, 1 - f);
        normals[i] = Normalize(Vector3f(1, f, -f));
        tangents[i] = Vector4f(0, 1, 0, i % 2 ? 1.0f : -1.0f);
        uv[i] = Vector2f(f * 0.25f, 1 - f * 0.25f);
        colors[i] = Color32(uint8_t(i), 2, 3, 255);
        skin[i].weight[0] = 0.6f;
        skin[i].weight[1] = 0.4f;
        skin[i].boneIndex[1] = 1;
    }
    mesh->SetVertices(positions, 5);
    mesh->SetNormals(normals, 5);
    mesh->SetTangents(tangents, 5);
    mesh->SetUV(uv, 5);
    mesh->SetColors32(colors, 5);
    mesh->SetBoneWeights(skin, 5);
    Matrix4x4f poses[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    mesh->SetBindposes(poses, 2);
    mesh->SetSubMeshCount(2);
    const uint32_t list[6] = {0, 1, 2, 2, 1, 3};
    const uint32_t strip[5] = {4, 3, 2, 1, 0};
    mesh->SetIndices(list, 6, 0, Mesh::kRebuildCollisionTriangles);
    mesh->SetIndices(strip, 5, 1, Mesh::kTriangleStrip);
    mesh->SetMeshCompression(compression);
    mesh->SetMeshUsageFlags(Mesh::kMeshUsageFlagConvexCollision | Mesh::kMeshUsageFlagTriangleCollision);
    return mesh;
}

void WriteSeeds(const char* folder)
{
    int number = 0;
    for (bool use16Bit : {true, false})
    {
        for (uint8_t compression : {0, 1})
        {
            Mesh* mesh = NewSeedMesh(use16Bit, compression);
            std::vector<uint8_t> bytes = WriteFixtureBytes(*mesh);
            Object::DeleteObject(mesh);
            const std::string path = std::string(folder) + "/mesh" + std::to_string(number++);
            if (FILE* file = fopen(path.c_str(), "wb"))
            {
                fwrite(bytes.data(), 1, bytes.size(), file);
                fclose(file);
            }
        }
    }
}

struct Setup
{
    RecordingGfxDevice device;
    TypeTree tree;
    Setup()
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        SetGfxDevice(&device);
        PhysicsManager::InitializePhysics();
        Mesh* mesh = NewMesh();
        tree = GenerateFixtureTypeTree(*mesh, "Mesh");
        Object::DeleteObject(mesh);
        if (const char* seeds = getenv("KORVU_MESH_FUZZER_SEEDS"))
            WriteSeeds(seeds);
    }
};

void ReleaseColliderMeshes(void* triangles, void* convex)
{
    NxPhysicsSDK* sdk = GetPhysicsSDK();
    if (sdk == nullptr)
        return;
    if (triangles != nullptr)
        sdk->releaseTriangleMesh(*static_cast<NxTriangleMesh*>(triangles));
    if (convex != nullptr)
        sdk->releaseConvexMesh(*static_cast<NxConvexMesh*>(convex));
}

void Exercise(const Setup& setup, ReadKind kind, std::vector<uint8_t> bytes)
{
    Mesh* mesh = NewMesh();
    switch (kind)
    {
        case kStreamed:
            ReadFixtureBytes(*mesh, bytes);
            break;
        case kStreamedSwapped:
            ReadFixtureBytes(*mesh, bytes, kSwapEndianess);
            break;
        case kChecked:
            ReadFixtureBytesChecked(*mesh, "Mesh", setup.tree, bytes);
            break;
        case kCheckedSwapped:
            ReadFixtureBytesChecked(*mesh, "Mesh", setup.tree, bytes, kSwapEndianess);
            break;
    }
    // Loading: collision meshes cooked on the loading thread, then made into SDK meshes.
    mesh->AfterReadOnLoadingThread();
    mesh->AfterLoad(kAfterLoadThreaded);

    // What was accepted writes back and reads again.
    std::vector<uint8_t> written = WriteFixtureBytes(*mesh);
    Mesh* copy = NewMesh();
    ReadFixtureBytes(*copy, written);
    Object::DeleteObject(copy);

    mesh->RecalculateBounds();
    for (unsigned i = 0; i < mesh->GetSubMeshCount(); i++)
        mesh->RecalculateSubMeshVertexRange(i);
    std::vector<int32_t> triangles;
    mesh->GetTriangles(triangles);
    int32_t corners[3];
    mesh->GetTriangleVertexIndices(0, corners);
    for (int bones : {1, 2, 4})
        mesh->GetSkinInfluences(bones);

    mesh->RebuildCollisionTriangles();
    Matrix4x4f scale = Matrix4x4f::identity;
    scale.Get(0, 0) = 2.0f;
    scale.Get(1, 1) = -1.0f;
    void* colliderTriangles = mesh->CookCollisionMeshForCollider(false, scale, 2 | 8);
    void* colliderConvex = mesh->CookCollisionMeshForCollider(true, scale, 2 | 8);
    ReleaseColliderMeshes(colliderTriangles, colliderConvex);
    mesh->GetSharedTriangleMesh();
    Object::DeleteObject(mesh);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    const std::vector<uint8_t> bytes(data, data + size);
    for (ReadKind kind : {kStreamed, kStreamedSwapped, kChecked, kCheckedSwapped})
        Exercise(setup, kind, bytes);
    // The device's record of uploads would otherwise grow with every input (and have every input
    // scanned for leaks).
    setup.device.ClearCalls();
    return 0;
}
