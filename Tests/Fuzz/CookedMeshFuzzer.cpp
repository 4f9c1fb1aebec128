// Fuzz target of the collision-mesh path: the physics SDK layer's triangle-mesh and convex-mesh
// creation from a stream, cooking of arbitrary points and triangles, and the MeshCollider's
// serialized readers. The first input byte chooses what the rest is:
//   0, 1  a cooked stream (triangle mesh, convex mesh) read as it stands;
//   2, 3  the same with a valid checksum and end marker appended, so that the body of the format
//         (counts, points, indices, planes) is reached;
//   4, 5  points and triangles handed to cooking (triangle mesh, convex mesh), then created;
//   6     a MeshCollider's serialized data read with the streamed and checked readers (plain and
//         byte-swapped), then after-loaded.
// Every mesh that is created is put on a static shape, its bounds read and a few rays cast at it
// before everything is released. Bad data must be refused with a report, never read outside the
// input, allocate without bound, nor hang.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Platform/PhysicsSDK/NxCooking.h"
#include "Platform/PhysicsSDK/NxInternal.h"
#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/CookingMemoryStream.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// Counts reports and keeps them out of the fuzzer's output.
class QuietOutput : public NxUserOutputStream
{
public:
    void reportError(NxErrorCode, const char*, const char*, int) override { ++reports; }
    NxAssertResponse reportAssertViolation(const char*, const char*, int) override
    {
        ++reports;
        return NX_AR_CONTINUE;
    }
    void print(const char*) override {}
    size_t reports = 0;
};

struct Setup
{
    QuietOutput output;
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
    TypeTree colliderTree;

    Setup()
    {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &output);
        scene = sdk->createScene(NxSceneDesc());
        NxInitCooking(nullptr, &output);

        RegisterAllClasses();
        Object::InitializeClassRegistry();
        MeshCollider* collider = static_cast<MeshCollider*>(Object::CreateByClassID(ClassID::MeshCollider));
        colliderTree = GenerateFixtureTypeTree(*collider, "MeshCollider");
        Object::DeleteObject(collider);
    }
};

// Puts the mesh on a static shape, reads its bounds and casts rays at it from the six sides and
// through its centre, then releases the shape.
void Exercise(Setup& setup, NxShapeDesc& shapeDesc)
{
    NxActorDesc actorDesc;
    actorDesc.shapes.pushBack(&shapeDesc);
    NxActor* actor = setup.scene->createActor(actorDesc);
    if (actor == nullptr)
        return;
    NxShape* shape = actor->getShapes()[0];
    NxBounds3 bounds;
    shape->getWorldBounds(bounds);
    NxVec3 centre;
    bounds.getCenter(centre);
    const NxVec3 directions[] = {NxVec3(1, 0, 0),  NxVec3(-1, 0, 0), NxVec3(0, 1, 0),
                                 NxVec3(0, -1, 0), NxVec3(0, 0, 1),  NxVec3(0, 0, -1)};
    for (const NxVec3& direction : directions)
    {
        NxRaycastHit hit;
        shape->raycast(NxRay(centre - direction * 1000.0f, direction), NX_MAX_F32, 0xffffffff, hit, false);
        shape->raycast(NxRay(centre, direction), 10.0f, 0xffffffff, hit, true);
    }
    NxRaycastHit hit;
    setup.scene->raycastClosestShape(NxRay(NxVec3(0, 100, 0), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit);
    setup.scene->releaseActor(*actor);
}

void CreateFromStream(Setup& setup, bool convex, const CookingMemoryStream& stream)
{
    if (convex)
    {
        NxConvexShapeDesc desc;
        desc.meshData = setup.sdk->createConvexMesh(stream);
        if (desc.meshData == nullptr)
            return;
        Exercise(setup, desc);
        setup.sdk->releaseConvexMesh(*desc.meshData);
    }
    else
    {
        NxTriangleMeshShapeDesc desc;
        desc.meshData = setup.sdk->createTriangleMesh(stream);
        if (desc.meshData == nullptr)
            return;
        Exercise(setup, desc);
        setup.sdk->releaseTriangleMesh(*desc.meshData);
    }
}

// Appends the checksum and end marker of the cooked format to the bytes.
std::vector<uint8_t> Sealed(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    NxCookedFormat::Checksum checksum;
    checksum.add(data, size);
    const NxU32 tail[2] = {checksum.value(), NxCookedFormat::kEndMagic};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(tail);
    bytes.insert(bytes.end(), p, p + sizeof(tail));
    return bytes;
}

// The first byte is the point count (at most 255), then the flags byte, then the points (three
// floats each, as many as the input holds, missing ones zero) and the rest as 16-bit indices.
void Cook(Setup& setup, bool convex, const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const NxU32 pointCount = data[0];
    const NxU32 flags = data[1];
    data += 2;
    size -= 2;
    std::vector<NxVec3> points(pointCount);
    const size_t pointBytes = std::min(size, size_t(pointCount) * sizeof(NxVec3));
    if (pointBytes > 0)
        std::memcpy(points.data(), data, pointBytes);
    data += pointBytes;
    size -= pointBytes;
    std::vector<NxU16> indices(size / 2);
    if (!indices.empty())
        std::memcpy(indices.data(), data, indices.size() * 2);
    // Whole triangles only; 16-bit indices are widened so that both index widths are seen.
    std::vector<NxU32> triangles(indices.begin(), indices.begin() + (indices.size() / 3) * 3);

    CookingMemoryStream stream;
    bool cooked;
    if (convex)
    {
        NxConvexMeshDesc desc;
        desc.numVertices = pointCount;
        desc.numTriangles = NxU32(triangles.size() / 3);
        desc.pointStrideBytes = sizeof(NxVec3);
        desc.triangleStrideBytes = sizeof(NxU32) * 3;
        desc.points = points.empty() ? nullptr : points.data();
        desc.triangles = triangles.empty() ? nullptr : triangles.data();
        desc.flags = flags & ~NxU32(NX_CF_16_BIT_INDICES);
        cooked = NxCookConvexMesh(desc, stream);
    }
    else
    {
        NxTriangleMeshDesc desc;
        desc.numVertices = pointCount;
        desc.pointStrideBytes = sizeof(NxVec3);
        desc.points = points.empty() ? nullptr : points.data();
        desc.flags = flags & (NX_MF_FLIPNORMALS | NX_MF_16_BIT_INDICES);
        if (desc.flags & NX_MF_16_BIT_INDICES)
        {
            desc.numTriangles = NxU32(indices.size() / 3);
            desc.triangleStrideBytes = sizeof(NxU16) * 3;
            desc.triangles = indices.empty() ? nullptr : indices.data();
        }
        else
        {
            desc.numTriangles = NxU32(triangles.size() / 3);
            desc.triangleStrideBytes = sizeof(NxU32) * 3;
            desc.triangles = triangles.empty() ? nullptr : triangles.data();
        }
        cooked = NxCookTriangleMesh(desc, stream);
    }
    if (cooked)
        CreateFromStream(setup, convex, stream);
}

// Whether each reference of the collider names no existing object or one of its own kind. A
// reference to an object of another kind is resolved without a class check by the shared reference
// type (outside this target's area), so such inputs are read and written but not after-loaded.
bool ReferencesHaveTheirKinds(const MeshCollider& collider)
{
    const std::pair<InstanceID, int> references[] = {
        {collider.GetGameObjectInstanceID(), ClassID::GameObject},
        {collider.GetSharedMaterialReference().GetInstanceID(), ClassID::PhysicMaterial},
        {collider.GetSharedMeshReference().GetInstanceID(), ClassID::Mesh},
    };
    for (const auto& [id, classID] : references)
    {
        Object* object = id != 0 ? Object::FindByInstanceID(id) : nullptr;
        if (object != nullptr && !object->IsDerivedFrom(classID))
            return false;
    }
    return true;
}

void ReadCollider(Setup& setup, const uint8_t* data, size_t size)
{
    for (int kind = 0; kind < 4; kind++)
    {
        std::vector<uint8_t> bytes(data, data + size);
        MeshCollider* collider = static_cast<MeshCollider*>(Object::CreateByClassID(ClassID::MeshCollider));
        const uint32_t swap = (kind & 1) ? kSwapEndianess : 0;
        if (kind < 2)
            ReadFixtureBytes(*collider, bytes, swap);
        else
            ReadFixtureBytesChecked(*collider, "MeshCollider", setup.colliderTree, bytes, swap);
        if (ReferencesHaveTheirKinds(*collider))
            collider->AfterLoad(kAfterLoadFromDisk);
        std::vector<uint8_t> written = WriteFixtureBytes(*collider);
        MeshCollider* copy = static_cast<MeshCollider*>(Object::CreateByClassID(ClassID::MeshCollider));
        ReadFixtureBytes(*copy, written);
        Object::DeleteObject(copy);
        Object::DeleteObject(collider);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 1 || setup.sdk == nullptr || setup.scene == nullptr)
        return 0;
    const uint8_t mode = data[0] % 7;
    ++data;
    --size;
    switch (mode)
    {
        case 0:
        case 1:
        {
            CookingMemoryStream stream(data, uint32_t(size));
            CreateFromStream(setup, mode == 1, stream);
            break;
        }
        case 2:
        case 3:
        {
            const std::vector<uint8_t> bytes = Sealed(data, size);
            CookingMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
            CreateFromStream(setup, mode == 3, stream);
            break;
        }
        case 4:
        case 5:
            Cook(setup, mode == 5, data, size);
            break;
        case 6:
            ReadCollider(setup, data, size);
            break;
    }
    return 0;
}
