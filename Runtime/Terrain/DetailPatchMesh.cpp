// The mesh of one detail patch for one render mode: every sample's count of each layer is turned
// into whole objects by the density and an ordered dither, and every object is placed, coloured
// and sized by a generator seeded from the patch, the slot and the sample alone.

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Terrain/DetailDatabase.h"
#include "Runtime/Terrain/TerrainData.h"

namespace
{
// A patch mesh is drawn with 16-bit indices; objects beyond this many vertices are dropped.
constexpr size_t kMaxPatchVertices = 50000;

// The 8 x 8 ordered-dither matrix of 1..64: [x mod 8][z mod 8].
constexpr uint8_t kDither[8][8] = {
    {1, 49, 13, 61, 4, 52, 16, 64}, {33, 17, 45, 29, 36, 20, 48, 32}, {9, 57, 5, 53, 12, 60, 8, 56},
    {41, 25, 37, 21, 44, 28, 40, 24}, {3, 51, 15, 63, 2, 50, 14, 62}, {35, 19, 47, 31, 34, 18, 46, 30},
    {11, 59, 7, 55, 10, 58, 6, 54}, {43, 27, 39, 23, 42, 26, 38, 22}};


// A cache whose channels agree with its vertices and whose triangles stay among them: anything else
// (a cache changed by hand) places nothing rather than indices past the mesh.
bool IsCacheUsable(const DetailPrototype& prototype)
{
    const size_t count = prototype.vertices.size();
    if (count == 0 || prototype.uvs.size() != count || prototype.colors.size() != count ||
        (!prototype.normals.empty() && prototype.normals.size() != count) || prototype.triangles.size() % 3 != 0)
        return false;
    return std::all_of(prototype.triangles.begin(), prototype.triangles.end(), [count](uint16_t i) { return i < count; });
}
}

struct DetailDatabase::PatchMeshBuilder
{
    PatchMeshBuilder(const DetailDatabase& owner, int patchX, int patchY, const Vector3f& terrainSize, int renderMode,
                     float objectDensity)
        : database(owner), px(patchX), py(patchY), size(terrainSize), mode(renderMode), density(objectDensity)
    {
    }

    const DetailDatabase& database;
    int px, py;
    Vector3f size;
    int mode;
    float density;

    size_t vertexCount = 0;
    size_t indexCount = 0;

    // The channels of the mesh being filled, written in place.
    Vector3f* vertices = nullptr;
    Color32* colors = nullptr;
    Vector3f* normals = nullptr;
    Vector2f* uvs = nullptr;
    Vector2f* uvs1 = nullptr;
    Vector4f* tangents = nullptr;
    uint8_t* indices = nullptr; // 16-bit indices
    float largestHalfWidth = 0.0f;
    float largestHeight = 0.0f;

    // The objects of every sample of every slot of the mode, in order. The counting walk and the
    // placing walk share the budget and the dither, so placing never needs more room than counted.
    template<bool kPlace>
    void Walk()
    {
        vertexCount = 0;
        indexCount = 0;
        const DetailPatch& patch = database.GetPatch(px, py);
        const int S = database.m_PatchSamples;
        const size_t samplesPerLayer = size_t(S) * size_t(S);
        const std::vector<uint8_t>& layers = patch.layerIndices.bytes;
        for (size_t slot = 0; slot < layers.size(); slot++)
        {
            if (layers[slot] >= database.m_DetailPrototypes.size())
                continue;
            const DetailPrototype& prototype = database.m_DetailPrototypes[layers[slot]];
            if (prototype.renderMode != mode || !IsCacheUsable(prototype))
                continue;
            const size_t perObject = prototype.vertices.size();
            const uint8_t* counts = patch.numberOfObjects.bytes.data() + slot * samplesPerLayer;
            for (int z = 0; z < S; z++)
                for (int x = 0; x < S; x++)
                {
                    const int sample = z * S + x;
                    size_t count = counts[sample];
                    if (count == 0)
                        continue;
                    count = std::min(count, (kMaxPatchVertices - vertexCount) / perObject);
                    const int objects =
                        int(float(count) * density + (float(kDither[x & 7][z & 7]) - 0.5f) / 64.0f);
                    if (objects <= 0)
                        continue;
                    if constexpr (kPlace)
                        PlaceSample(prototype, uint32_t(slot * samplesPerLayer + size_t(sample)), x, z, objects);
                    vertexCount += size_t(objects) * perObject;
                    indexCount += size_t(objects) * prototype.triangles.size();
                }
        }
    }

    void PlaceSample(const DetailPrototype& prototype, uint32_t sampleIndex, int x, int z, int objects)
    {
        const int N = database.m_PatchCount;
        const int S = database.m_PatchSamples;
        const Heightmap& heightmap = database.m_TerrainData->GetHeightmap();
        XorshiftRandom random(sampleIndex + 1013u * (uint32_t(px) * uint32_t(N) + uint32_t(py)));
        const float samplesAcross = float(S * N);
        const size_t perObject = prototype.vertices.size();
        const bool hasNormals = !prototype.normals.empty();
        size_t first = vertexCount;
        for (int object = 0; object < objects; object++, first += perObject)
        {
            float u = float(x) / samplesAcross + float(px) / float(N) + RandomGetFloat(random) / samplesAcross;
            float v = float(z) / samplesAcross + float(py) / float(N) + RandomGetFloat(random) / samplesAcross;
            Vector3f position(size.x * u, heightmap.GetInterpolatedHeight(u, v), size.z * v);

            // Healthy where the noise is high, dry where it is low; not clamped.
            float t = (PerlinNoise2D(u * size.x * prototype.noiseSpread, v * size.z * prototype.noiseSpread) + 0.69f) / 1.483f;
            Color32 tint = Color32::FromColorRGBA(Lerp(prototype.dryColor, prototype.healthyColor, t));
            float width = prototype.minWidth + (prototype.maxWidth - prototype.minWidth) * t;
            float height = prototype.minHeight + (prototype.maxHeight - prototype.minHeight) * t;

            for (size_t i = 0; i < perObject; i++)
            {
                colors[first + i] = MultiplyColorRGBA32(prototype.colors[i], tint);
                uvs[first + i] = prototype.uvs[i];
                uvs1[first + i] = Vector2f(u, v);
            }

            if (mode == kDetailBillboard)
            {
                // Every corner sits at the object's foot; the shader spreads them by the tangents.
                Vector3f normal = heightmap.GetInterpolatedNormal(u, v);
                const Vector4f corners[4] = {Vector4f(-width * 0.5f, 0, 0, 0), Vector4f(-width * 0.5f, height, 0, 0),
                                             Vector4f(width * 0.5f, height, 0, 0), Vector4f(width * 0.5f, 0, 0, 0)};
                for (size_t i = 0; i < perObject; i++)
                {
                    vertices[first + i] = position;
                    normals[first + i] = normal;
                    tangents[first + i] = corners[i & 3];
                }
                largestHalfWidth = std::max(largestHalfWidth, width * 0.5f);
                largestHeight = std::max(largestHeight, height);
            }
            else
            {
                Matrix3x3f rotation;
                rotation.SetAxisAngle(Vector3f(0, 1, 0), RandomGetFloat(random) * 6.283185f);
                Matrix4x4f matrix = Matrix4x4f::FromMatrix3x3(rotation);
                matrix.ScaleColumns(Vector3f(width, height, width));
                matrix.SetPosition(position);
                Vector3f terrainNormal = mode == kDetailMeshGrass ? heightmap.GetInterpolatedNormal(u, v) : Vector3f(0, 1, 0);
                for (size_t i = 0; i < perObject; i++)
                {
                    vertices[first + i] = matrix.MultiplyPoint3(prototype.vertices[i]);
                    if (mode == kDetailMeshGrass)
                        normals[first + i] = terrainNormal;
                    else if (hasNormals)
                        normals[first + i] = rotation.MultiplyVector3(prototype.normals[i]);
                }
            }

            const size_t firstIndex = indexCount + size_t(object) * prototype.triangles.size();
            for (size_t i = 0; i < prototype.triangles.size(); i++)
            {
                const uint16_t index = uint16_t(prototype.triangles[i] + first);
                std::memcpy(indices + 2 * (firstIndex + i), &index, 2);
            }
        }
    }

    // Counts, then places the objects straight into a new mesh's channels.
    Mesh* Build()
    {
        Walk<false>();
        if (vertexCount == 0 || indexCount == 0)
            return nullptr;
        Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
        if (mesh == nullptr)
            return nullptr;
        mesh->Reset();
        mesh->AfterLoad(kAfterLoadInstantiate);
        mesh->SetHideFlags(kTerrainRuntimeHideFlags);
        mesh->Clear();
        mesh->GetVertices().resize_uninitialized(vertexCount);
        mesh->GetColors().resize_uninitialized(vertexCount);
        // Mesh objects without normals of their own face up.
        mesh->GetNormals().resize_uninitialized(vertexCount);
        std::fill(mesh->GetNormals().begin(), mesh->GetNormals().end(), Vector3f(0, 1, 0));
        mesh->GetUV().resize_uninitialized(vertexCount);
        mesh->GetUV1().resize_uninitialized(vertexCount);
        if (mode == kDetailBillboard)
            mesh->GetTangents().resize_uninitialized(vertexCount);
        // Every vertex belongs to an object, so the one sub-mesh spans them all.
        mesh->SetIndices(nullptr, uint32_t(indexCount), 0,
                         Mesh::k16BitIndices | Mesh::kDontAssignIndices | Mesh::kSubMeshSpansWholeMesh);
        vertices = mesh->GetVertices().data();
        colors = mesh->GetColors().data();
        normals = mesh->GetNormals().data();
        uvs = mesh->GetUV().data();
        uvs1 = mesh->GetUV1().data();
        tangents = mode == kDetailBillboard ? mesh->GetTangents().data() : nullptr;
        indices = mesh->GetIndexBuffer().data() + mesh->GetSubMesh(0).firstByte;
        Walk<true>();

        MinMaxAABB box;
        for (size_t i = 0; i < vertexCount; i++)
            box.Encapsulate(vertices[i]);
        AABB bounds = AABB::FromMinMaxAABB(box);
        mesh->GetSubMeshes()[0].localAABB = bounds;
        if (mode == kDetailBillboard)
        {
            // The quads open around their feet: room for the widest and the tallest.
            float reach = std::max(largestHalfWidth, largestHeight);
            bounds.GetExtent() += Vector3f(reach, largestHeight * 0.5f, reach);
            bounds.GetCenter().y += largestHeight * 0.5f;
        }
        mesh->SetBounds(bounds);
        mesh->SetChannelsDirty(true, true);
        return mesh;
    }
};

Mesh* DetailDatabase::CreatePatchMesh(int px, int py, const Vector3f& terrainSize, int renderMode, float density) const
{
    if (px < 0 || py < 0 || px >= m_PatchCount || py >= m_PatchCount)
        return nullptr;
    if (!(density >= 0.0f))
        density = 0.0f;
    density = std::min(density, 1.0f);
    PatchMeshBuilder builder(*this, px, py, terrainSize, renderMode, density);
    return builder.Build();
}
