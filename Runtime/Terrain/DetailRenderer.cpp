/*
 * Draws a terrain's details around a camera by building patch meshes when first needed and keeping
 * them in one map per render mode. Render syncs the maps with the database's grid, refreshes the
 * prototypes, visits the patches near the camera, marks the visible ones, queues their draws, and
 * then drops entries it did not visit. Meshes leaving the maps go through RetireMesh, which parks
 * those with queued draws until a later Render or reload finds them free. Entry keys depend on
 * m_KeyPatchCount, so entries may be looked up only after Render has matched it to the database.
 */
#include "Runtime/Terrain/DetailRenderer.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainShaderLookup.h"

namespace
{
// Indexed by DetailRenderMode, so the order must follow that enum: billboard, lit mesh, grass
// mesh.
const char* const kDetailShaderNames[DetailRenderer::kRenderModeCount] = {
    "Hidden/TerrainEngine/Details/BillboardWavingDoublePass",
    "Hidden/TerrainEngine/Details/Vertexlit",
    "Hidden/TerrainEngine/Details/WavingDoublePass",
};

// The nodes of every detail renderer's patch maps; made on first use, freed at exit.
NodePoolSet& DetailEntryPool()
{
    static NodePoolSet pool("mempoolalloc", 32768);
    return pool;
}

// A patch coordinate from a float that may be huge, infinite or not a number (a terrain of no size,
// a hostile distance): clamped before it becomes an integer.
int ClampedPatchCoordinate(float value, int lowest, int highest)
{
    // The negated test also catches not-a-number, which fails every comparison and so ends at
    // lowest.
    if (!(value >= float(lowest)))
        return lowest;
    // Only values between the two bounds reach the cast below; converting a float outside int's
    // range is undefined.
    if (value >= float(highest))
        return highest;
    return int(value);
}
}

DetailRenderer::DetailRenderer(PPtr<TerrainData> terrainData, const Vector3f& position, int lightmapIndex)
    : m_TerrainData(terrainData),
      m_TerrainSize(0, 0, 0),
      m_LightmapIndex(lightmapIndex),
      m_Patches{PatchMap(PatchMap::allocator_type(DetailEntryPool())), PatchMap(PatchMap::allocator_type(DetailEntryPool())),
                PatchMap(PatchMap::allocator_type(DetailEntryPool()))},
      m_Position(position),
      m_Properties(MaterialPropertyBlock::Create())
{
    static const FastPropertyName kCutoff("_Cutoff");
    for (int mode = 0; mode < kRenderModeCount; mode++)
    {
        Shader* shader = FindTerrainShader(kDetailShaderNames[mode]);
        m_Shaders[mode] = shader;
        // Without a shader the mode still gets a material, so its slot holds an ID to resolve; the
        // problem itself is reported by Render, once the mode has something to draw.
        Material* material = shader != nullptr ? Material::CreateMaterialFromShader(shader, kTerrainRuntimeHideFlags)
                                               : Material::Create(kAfterLoadInstantiate);
        if (material == nullptr)
            continue;
        material->SetHideFlags(kTerrainRuntimeHideFlags);
        if (shader == nullptr)
            material->SetShader(nullptr);
        material->SetFloat(kCutoff, 0.375f);
        m_Materials[mode] = material->GetInstanceID();
    }
}

DetailRenderer::~DetailRenderer()
{
    // Meshes are deleted here directly instead of through RetireMesh, since no later call would be
    // left to free a parked one.
    for (PatchMap& map : m_Patches)
    {
        for (auto& [key, entry] : map)
            Object::DeleteObject(entry.mesh);
        map.clear();
    }
    // Draws still queued lose their mesh (the mesh clears their pointers), never keep a freed one.
    for (Mesh* mesh : m_RetiredMeshes)
        Object::DeleteObject(mesh);
    Dispose();
    m_Properties->Release();
}

void DetailRenderer::Dispose()
{
    for (InstanceID& id : m_Materials)
    {
        Object::DeleteObject(Object::FindByInstanceID(id));
        // Cleared so that a later GetMaterial cannot look up the ID of a deleted material.
        id = 0;
    }
}

Material* DetailRenderer::GetMaterial(int mode) const
{
    if (mode < 0 || mode >= kRenderModeCount)
        return nullptr;
    return PPtr<Material>(m_Materials[mode]).Resolve();
}

// Searches by the stored coordinates, not by key, so the answer does not depend on
// m_KeyPatchCount. The entry may be an empty one without a mesh, and the pointer must not be kept
// past a Render or reload, which can destroy it.
const DetailPatchEntry* DetailRenderer::FindEntry(int x, int y, int mode) const
{
    if (mode < 0 || mode >= kRenderModeCount)
        return nullptr;
    for (const auto& [key, entry] : m_Patches[mode])
        if (entry.x == x && entry.y == y)
            return &entry;
    return nullptr;
}

size_t DetailRenderer::GetEntryCount(int mode) const
{
    return mode >= 0 && mode < kRenderModeCount ? m_Patches[mode].size() : 0;
}

// --- Entries ------------------------------------------------------------------------------------

void DetailRenderer::RetireMesh(Mesh* mesh)
{
    // Entries of patches with no objects in a mode carry no mesh.
    if (mesh == nullptr)
        return;
    if (mesh->GetIntermediateUsers().IsEmpty())
        Object::DeleteObject(mesh);
    else
        m_RetiredMeshes.push_back(mesh);
}

void DetailRenderer::DeleteUnqueuedRetiredMeshes()
{
    // remove_if calls the predicate exactly once per element, so deleting inside it frees each
    // mesh once; the stale pointers are overwritten or erased without being followed.
    auto kept = std::remove_if(m_RetiredMeshes.begin(), m_RetiredMeshes.end(), [](Mesh* mesh) {
        if (!mesh->GetIntermediateUsers().IsEmpty())
            return false;
        Object::DeleteObject(mesh);
        return true;
    });
    m_RetiredMeshes.erase(kept, m_RetiredMeshes.end());
}

// Applies the test to the entries of every mode. The mesh is retired before the erase because its
// pointer lives in the entry, and erase hands back the next iterator, so the loop advances by
// itself only for kept entries.
void DetailRenderer::DestroyEntries(const std::function<bool(const DetailPatchEntry&)>& shouldDestroy)
{
    for (PatchMap& map : m_Patches)
        for (auto it = map.begin(); it != map.end();)
        {
            if (!shouldDestroy(it->second))
            {
                ++it;
                continue;
            }
            RetireMesh(it->second.mesh);
            it = map.erase(it);
        }
}

void DetailRenderer::ReloadAllDetails()
{
    DestroyEntries([](const DetailPatchEntry&) { return true; });
    DeleteUnqueuedRetiredMeshes();
}

// Must run while the patches' dirty flags are still set. It only drops entries; the next Render
// that visits those patches builds them anew.
void DetailRenderer::ReloadDirtyDetails()
{
    TerrainData* data = m_TerrainData.Resolve();
    if (data == nullptr)
        return;
    const DetailDatabase& details = data->GetDetailDatabase();
    const int patchCount = details.GetPatchCount();
    DestroyEntries([&](const DetailPatchEntry& entry) {
        // An entry of another grid than the database's names no patch of it any more.
        if (entry.x >= patchCount || entry.y >= patchCount)
            return true;
        // GetPatch does not check its range, so the test above has to come first.
        return details.GetPatch(entry.x, entry.y).dirty;
    });
    DeleteUnqueuedRetiredMeshes();
}

DetailPatchEntry& DetailRenderer::GetPatchEntry(TerrainData& data, int x, int y, int mode, float density)
{
    // Row-major key: with 16 patches a side, patch (3, 2) gets 3 + 2 * 16 = 35. With another patch
    // count the same number would name another patch. Neither density nor terrain size is part of
    // the key, so an existing entry keeps the mesh it was built with.
    const int key = x + y * m_KeyPatchCount;
    PatchMap& map = m_Patches[mode];
    auto it = map.find(key);
    if (it == map.end())
    {
        DetailPatchEntry entry;
        entry.mesh = data.GetDetailDatabase().CreatePatchMesh(x, y, m_TerrainSize, mode, density);
        // A patch with nothing to draw is remembered as well, otherwise its objects would be
        // counted again on every call.
        entry.empty = entry.mesh == nullptr;
        entry.x = x;
        entry.y = y;
        it = map.emplace(key, entry).first;
    }
    // This stamp is what saves the entry from the sweep at the end of Render.
    it->second.lastFrameUsed = m_FrameCounter;
    return it->second;
}

// --- Drawing ------------------------------------------------------------------------------------

void DetailRenderer::Render(Camera* camera, float viewDistance, int layer, float density)
{
    // Not-a-number and negative densities both become 0.
    if (!(density >= 0.0f))
        density = 0.0f;
    density = std::min(density, 1.0f);
    DeleteUnqueuedRetiredMeshes();

    TerrainData* data = m_TerrainData.Resolve();
    if (data == nullptr)
        return;
    DetailDatabase& details = data->GetDetailDatabase();

    TimeManager* time = GetTimeManagerPtr();
    // The phase stands still while the simulation is not running. At the default strength of 0.5,
    // a step of 0.02 s adds 0.02 * 0.5 * 0.05 = 0.0005.
    float deltaTime = time != nullptr && IsSimulationRunning() ? time->GetDeltaTime() : 0.0f;
    m_WavePhase += deltaTime * details.GetWavingGrassStrength() * 0.05f;
    // Counts Render calls, not frames: two calls in one frame give two different stamps.
    m_FrameCounter++;

    // Set before any entry is built, because GetPatchEntry passes it on to CreatePatchMesh.
    m_TerrainSize = data->GetHeightmap().GetSize();
    const int N = details.GetPatchCount();
    // The meshes of another grid belong to patches that are no more.
    if (N != m_KeyPatchCount)
    {
        ReloadAllDetails();
        m_KeyPatchCount = N;
    }
    if (N <= 0 || camera == nullptr)
        return;

    // Has to precede both the atlas lookup below and the mesh building: patch meshes are made from
    // the prototype caches, and a prototype with an empty cache places nothing.
    details.RefreshIfDirty();
    static const FastPropertyName kMainTex("_MainTex");
    Material* materials[kRenderModeCount];
    for (int mode = 0; mode < kRenderModeCount; mode++)
    {
        materials[mode] = GetMaterial(mode);
        if (materials[mode] != nullptr && materials[mode]->HasProperty(kMainTex))
            materials[mode]->SetTexture(kMainTex, details.GetAtlasTexture());
    }

    GameObject* cameraObject = camera->GetGameObjectPtr();
    Transform* cameraTransformPtr = cameraObject != nullptr ? cameraObject->GetComponent<Transform>() : nullptr;
    if (cameraTransformPtr == nullptr)
        return;
    Transform& cameraTransform = *cameraTransformPtr;
    // The camera in terrain space, the space of the patch meshes and their bounds.
    const Vector3f c = cameraTransform.GetPosition() - m_Position;
    const float reachSqr = viewDistance * viewDistance;
    // The patch border nearest the camera. With 16 patches over 1000 units and the camera at 500,
    // floor(8 + 0.5) = 8. Cameras off the terrain clamp to -1 or N, just outside the grid.
    const int cx = ClampedPatchCoordinate(std::floor(c.x * float(N) / m_TerrainSize.x + 0.5f), -1, N);
    const int cz = ClampedPatchCoordinate(std::floor(c.z * float(N) / m_TerrainSize.z + 0.5f), -1, N);
    // For a view distance of 80 on that terrain, ceil(1.28) + 1 = 3, giving patches 5 to 11; the
    // extra one makes up for the rounding of the centre. The cap of N + 1 still spans the whole
    // grid from a centre of -1 or N.
    const int rx = ClampedPatchCoordinate(std::ceil(float(N) * viewDistance / m_TerrainSize.x) + 1.0f, 1, N + 1);
    const int rz = ClampedPatchCoordinate(std::ceil(float(N) * viewDistance / m_TerrainSize.z) + 1.0f, 1, N + 1);
    const int firstX = std::max(cx - rx, 0), lastX = std::min(cx + rx, N - 1);
    const int firstZ = std::max(cz - rz, 0), lastZ = std::min(cz + rz, N - 1);

    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanes(camera->GetWorldToClipMatrix(), planes);
    Shader* billboardShader = materials[kDetailBillboard] != nullptr ? materials[kDetailBillboard]->GetShaderPPtr().Resolve() : nullptr;
    const bool billboardsSupported = billboardShader != nullptr && billboardShader->IsSupported();

    for (int z = firstZ; z <= lastZ; z++)
        for (int x = firstX; x <= lastX; x++)
        {
            if (details.GetPatch(x, z).layerIndices.bytes.empty())
                continue;
            // Without billboard support mode 0 is skipped, so its entries are not stamped and fall
            // to the final sweep.
            for (int mode = billboardsSupported ? 0 : 1; mode < kRenderModeCount; mode++)
            {
                DetailPatchEntry& entry = GetPatchEntry(*data, x, z, mode, density);
                // The entry outlives the call, so the last answer must be cleared before the early
                // exits below.
                entry.visible = false;
                if (entry.empty)
                    continue;
                const AABB& bounds = entry.mesh->GetBounds();
                if (SqrDistancePointAABB(c, bounds) > reachSqr)
                    continue;
                // The frustum planes are in world space, so the terrain-space box is moved by the
                // terrain's position.
                entry.visible = IntersectAABBFrustum(AABB(bounds.GetCenter() + m_Position, bounds.GetExtent()), planes);
            }
        }

    // The world's up seen in the camera's image plane; a camera looking straight up or down sees it
    // as a point, and then its own up stands in.
    Vector3f localUp = cameraTransform.InverseTransformDirection(Vector3f(0, 1, 0));
    // Dropping z projects the direction onto the image plane: (0, 0.87, 0.5) becomes (0, 0.87, 0).
    // A camera rolled on its side thus still gets an up that follows the world's.
    localUp.z = 0.0f;
    if (!(SqrMagnitude(localUp) > 1e-10f))
        localUp = Vector3f(0, 1, 0);
    const Vector3f up = NormalizeSafeOrDefault(cameraTransform.TransformDirection(localUp), Vector3f(0, 1, 0));
    const Vector3f backward = cameraTransform.TransformDirection(Vector3f(0, 0, -1));
    // For an unrotated camera, (0, 0, -1) x (0, 1, 0) = (1, 0, 0).
    const Vector3f right = NormalizeSafeOrDefault(Cross(backward, up), Vector3f(1, 0, 0));

    static const FastPropertyName kMaxDistanceSqr("_maxDistanceSqr"), kCameraPosition("_CameraPosition"),
        kWaveAndDistance("_WaveAndDistance"), kWavingTint("_WavingTint"), kCameraRight("_CameraRight"),
        kCameraUp("_CameraUp");
    const ColorRGBA& tint = details.GetWavingGrassTint();
    Matrix4x4f matrix;
    matrix.SetTranslate(m_Position);
    for (int mode = 0; mode < kRenderModeCount; mode++)
    {
        MaterialPropertyBlock& block = *m_Properties;
        block.Clear();
        block.AddFloat(kMaxDistanceSqr, reachSqr);
        block.AddVector(kCameraPosition, Vector4f(c, 1.0f / reachSqr));
        // Packs phase, speed, amount and squared view distance. The defaults of 0.5 give a speed
        // of 0.2 and an amount of 3; lit meshes get an amount of 0.
        block.AddVector(kWaveAndDistance, Vector4f(m_WavePhase, details.GetWavingGrassSpeed() * 0.4f,
                                                   mode == kDetailMeshLit ? 0.0f : details.GetWavingGrassAmount() * 6.0f,
                                                   reachSqr));
        block.AddVector(kWavingTint, Vector4f(tint.r, tint.g, tint.b, tint.a));
        block.AddVector(kCameraRight, Vector4f(right, 0.0f));
        block.AddVector(kCameraUp, Vector4f(up, 0.0f));
        for (const auto& [key, entry] : m_Patches[mode])
        {
            if (!entry.visible)
                continue;
            // Checked when the mode first has something to draw: most terrains use only some.
            if (!m_ShaderChecked[mode])
            {
                // Set before reporting, so each mode is checked at most once in this renderer's
                // life.
                m_ShaderChecked[mode] = true;
                ReportTerrainShaderProblem(m_Shaders[mode].Resolve(), kDetailShaderNames[mode],
                                           "the details of " + DescribeTerrainData(m_TerrainData), m_TerrainData.GetInstanceID());
            }
            IntermediateRenderer* renderer =
                new IntermediateRenderer(matrix, entry.mesh, m_Materials[mode], layer, false, true, 0);
            if (renderer == nullptr)
                continue;
            renderer->SetPropertyBlock(block);
            renderer->SetLightmapIndex(m_LightmapIndex);
            QueueIntermediateRenderer(renderer, &camera->GetIntermediateRenderers());
        }
    }

    // Patches this call did not visit go; a draw queued with one of their meshes keeps it.
    DestroyEntries([this](const DetailPatchEntry& entry) { return entry.lastFrameUsed < m_FrameCounter; });
}
