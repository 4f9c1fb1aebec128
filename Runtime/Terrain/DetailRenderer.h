#pragma once
// The detail renderer of one terrain: for every detail patch near a camera and every render mode it
// keeps the patch mesh that the detail database builds, culls it by distance and view, and queues
// it on the camera as a one-frame draw with the mode's material and the waving-grass properties.
// Meshes are built when their patch comes within reach, kept while it stays there and dropped in
// the first call that no longer visits it or when the patch changes.
//
// A dropped mesh that a camera's queue still draws this frame is kept until that queue lets go of
// it, so no queued draw ever loses its mesh (another camera's call may drop a patch that the first
// camera queued).

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/Remapper.h"

class Camera;
class Material;
class MaterialPropertyBlock;
class Mesh;
class Shader;
class TerrainData;

// One patch of one render mode.
struct DetailPatchEntry
{
    // Owned; null when the patch has no objects of the mode.
    Mesh* mesh = nullptr;
    bool visible = false;
    bool empty = false;
    int x = 0;
    int y = 0;
    int lastFrameUsed = 0;
};

class DetailRenderer
{
public:
    static constexpr int kRenderModeCount = 3;

    // The three materials come from the built-in detail shaders (a shader that is missing leaves
    // its material without one).
    DetailRenderer(PPtr<TerrainData> terrainData, const Vector3f& position, int lightmapIndex);
    // Deletes every mesh it holds (and the materials, unless disposed).
    ~DetailRenderer();
    DetailRenderer(const DetailRenderer&) = delete;
    DetailRenderer& operator=(const DetailRenderer&) = delete;

    // Draws the details within viewDistance of the camera at a density of 0..1. Without live terrain
    // data, or without a camera while the terrain has detail patches, nothing is drawn.
    void Render(Camera* camera, float viewDistance, int layer, float density);
    // Drops every patch mesh: the next call builds them again (with its density).
    void ReloadAllDetails();
    // Drops the meshes of the patches whose layers changed (readable while the users hear of it).
    void ReloadDirtyDetails();
    // Deletes the three materials.
    void Dispose();

    int GetLightmapIndex() const { return m_LightmapIndex; }
    void SetLightmapIndex(int index) { m_LightmapIndex = index; }

    // Inspection: the entry of patch (x, y) of the mode, or null; the entries of a mode; the
    // material of a mode (null once disposed); the wave phase; the meshes kept for queued draws.
    const DetailPatchEntry* FindEntry(int x, int y, int mode) const;
    size_t GetEntryCount(int mode) const;
    Material* GetMaterial(int mode) const;
    float GetWavePhase() const { return m_WavePhase; }
    size_t GetRetiredMeshCount() const { return m_RetiredMeshes.size(); }

private:
    typedef std::map<int, DetailPatchEntry, std::less<int>, NodePoolAllocator<std::pair<const int, DetailPatchEntry>>>
        PatchMap;

    DetailPatchEntry& GetPatchEntry(TerrainData& data, int x, int y, int mode, float density);
    // Deletes the entry's mesh now, or once no queued draw holds it any more.
    void RetireMesh(Mesh* mesh);
    void DeleteUnqueuedRetiredMeshes();
    void DestroyEntries(const std::function<bool(const DetailPatchEntry&)>& shouldDestroy);

    InstanceID m_Materials[kRenderModeCount] = {0, 0, 0};
    PPtr<Shader> m_Shaders[kRenderModeCount];
    bool m_ShaderChecked[kRenderModeCount] = {};
    PPtr<TerrainData> m_TerrainData;
    Vector3f m_TerrainSize;
    int m_LightmapIndex;
    PatchMap m_Patches[kRenderModeCount];
    Vector3f m_Position;
    int m_FrameCounter = 0;
    float m_WavePhase = 0.0f;
    // The patch count the map keys were made with: keys of another grid name other patches.
    int m_KeyPatchCount = 0;
    MaterialPropertyBlock* m_Properties;
    std::vector<Mesh*> m_RetiredMeshes;
};
