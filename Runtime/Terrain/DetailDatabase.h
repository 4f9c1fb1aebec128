#pragma once
// The details of a terrain (grass and small meshes strewn in great numbers): a grid of patches,
// each holding for every detail layer present in it how many objects stand on each sample, and the
// prototypes the layers refer to. The node also stores the tree database's two arrays.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Terrain/TreeDatabase.h"

class Mesh;
class TerrainData;

// Bytes stored as a "vector" whose inner array is followed by alignment to 4 bytes.
struct AlignedByteArray
{
    std::vector<uint8_t> bytes;
};

template<>
struct SerializeTraits<AlignedByteArray> : SerializeTraitsContainer<uint8_t>
{
    static const char* GetTypeString(const AlignedByteArray*) { return "vector"; }
    template<class TransferFunction>
    static void Transfer(AlignedByteArray& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data.bytes);
        transfer.Align();
    }
};

enum DetailRenderMode
{
    kDetailBillboard = 0, // camera-facing grass quads
    kDetailMeshLit = 1,   // meshes with their own normals
    kDetailMeshGrass = 2, // meshes lit with the terrain's normal
};

struct DetailPatch
{
    AABB bounds;
    // Set when its layer data changed; run time only.
    bool dirty = false;
    // The prototype index of each layer slot present in the patch.
    AlignedByteArray layerIndices;
    // For each slot, S x S counts: element slot * S * S + z * S + x.
    AlignedByteArray numberOfObjects;

    static const char* GetTypeString() { return "DetailPatch"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(bounds, "bounds");
        transfer.Transfer(layerIndices, "layerIndices");
        transfer.Transfer(numberOfObjects, "numberOfObjects");
    }
};

struct DetailPrototype
{
    PPtr<GameObject> prototype;
    PPtr<Texture2D> prototypeTexture;
    float minWidth = 1.0f;
    float maxWidth = 2.0f;
    float minHeight = 1.0f;
    float maxHeight = 2.0f;
    float noiseSpread = 10.0f;
    float bendFactor = 1.0f;
    ColorRGBA healthyColor = ColorRGBA(67.0f / 255.0f, 249.0f / 255.0f, 42.0f / 255.0f, 1.0f);
    ColorRGBA dryColor = ColorRGBA(205.0f / 255.0f, 188.0f / 255.0f, 26.0f / 255.0f, 1.0f);
    float lightmapFactor = 1.0f;
    int renderMode = kDetailMeshGrass;
    int usePrototypeMesh = 0;

    // Run-time cache of the mesh each object of this prototype is made of.
    std::vector<Vector3f> vertices;
    std::vector<Vector3f> normals;
    std::vector<Vector2f> uvs;
    std::vector<Color32> colors;
    std::vector<uint16_t> triangles;

    static const char* GetTypeString() { return "DetailPrototype"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class DetailDatabase
{
public:
    DetailDatabase(TerrainData* owner, TreeDatabase* trees);
    ~DetailDatabase();
    DetailDatabase(const DetailDatabase&) = delete;
    DetailDatabase& operator=(const DetailDatabase&) = delete;

    int GetPatchCount() const { return m_PatchCount; }
    int GetPatchSamples() const { return m_PatchSamples; }
    int GetResolution() const { return m_PatchCount * m_PatchSamples; }
    const std::vector<DetailPatch>& GetPatches() const { return m_Patches; }
    const std::vector<DetailPrototype>& GetDetailPrototypes() const { return m_DetailPrototypes; }
    const std::vector<Vector3f>& GetRandomRotations() const { return m_RandomRotations; }
    const std::vector<PPtr<Texture2D>>& GetPreloadTextureAtlasData() const { return m_PreloadTextureAtlasData; }

    float GetWavingGrassStrength() const { return m_WavingGrassStrength; }
    void SetWavingGrassStrength(float value) { m_WavingGrassStrength = value; }
    float GetWavingGrassAmount() const { return m_WavingGrassAmount; }
    void SetWavingGrassAmount(float value) { m_WavingGrassAmount = value; }
    float GetWavingGrassSpeed() const { return m_WavingGrassSpeed; }
    void SetWavingGrassSpeed(float value) { m_WavingGrassSpeed = value; }
    const ColorRGBA& GetWavingGrassTint() const { return m_WavingGrassTint; }
    void SetWavingGrassTint(const ColorRGBA& value) { m_WavingGrassTint = value; }

    // The prototypes must be prepared again before the next draw.
    void SetDirty() { m_IsPrototypesDirty = true; }
    bool IsPrototypesDirty() const { return m_IsPrototypesDirty; }
    void RefreshIfDirty();
    // After a read: packs the stored atlas textures into an atlas without instance ID yet.
    void SetupPreloadedAtlas();
    Texture2D* GetAtlasTexture() const { return m_AtlasTexture; }

    // Stored sizes that disagree (patch count against the patches, counts against layers and
    // samples, layer indices past the prototypes) are mended: a damaged grid is emptied, a damaged
    // layer slot removed. Returns false with the reason when anything was mended.
    bool CheckAfterRead(std::string& reason);

    // --- Layers ------------------------------------------------------------------------------
    // Rectangles are in samples (x along the terrain's x, y along its z) and are cut to the patch
    // grid. Layer indices are prototype indices; patches keep the slots of prototypes that were
    // removed, but those are neither listed nor built.
    // The distinct layers present in the patches the rectangle touches; written ascending to out
    // when it is given. 0 with an error without patches.
    int GetSupportedLayers(int x, int y, int width, int height, int* out) const;
    // Copies the layer's counts into out (width x height, row by row); samples of patches without
    // the layer are left as they are.
    void GetLayer(int x, int y, int width, int height, int layer, int* out) const;
    // Writes counts (clamped to 0..255) from values (width x height, row by row); a layer left
    // without objects in a patch leaves that patch. Users hear DetailLayersChanged, after which the
    // patches' changed flags are cleared. Refused with an error for a layer that names no
    // prototype, without patches, or with fewer values than the rectangle holds.
    void SetLayer(int x, int y, int width, int height, int layer, const int* values, size_t valueCount);
    // Patches a side SetDetailResolution makes at most. Every patch costs a record whether or not
    // it holds details, so one call asking for the 10000 a side a stored grid may have would take
    // several GB; 1024 (about 80 MB of records) holds a 4096-sample map at the smallest patches.
    static constexpr int kMaxNewPatchCount = 1024;
    // Why a grid of resolution / resolutionPerPatch patches a side cannot be held; empty when it
    // can (a resolution per patch below 1 is left to SetDetailResolution).
    static std::string CheckDetailResolution(int resolution, int resolutionPerPatch);
    // resolution / resolutionPerPatch patches per side (0 and up) of resolutionPerPatch samples
    // (8..1000), all empty. A resolution per patch below 1, or a grid CheckDetailResolution
    // refuses, is refused with an error and the grid stays.
    void SetDetailResolution(int resolution, int resolutionPerPatch);
    void ResetDirtyDetails();
    // Patch (x, y) of the grid; both must lie in 0 .. patch count - 1.
    const DetailPatch& GetPatch(int x, int y) const { return m_Patches[size_t(y) * size_t(m_PatchCount) + size_t(x)]; }

    // --- Prototypes --------------------------------------------------------------------------
    // Replaces the prototypes, prepares them at once and tells the users PrototypesChanged.
    void SetDetailPrototypes(const std::vector<DetailPrototype>& prototypes);
    // Rebuilds every prototype's mesh cache and packs their textures into the atlas.
    void RefreshPrototypes();
    // Not available in the player: logs an error and changes nothing.
    void RemoveDetailPrototype(int index);

    // --- Patch meshes ------------------------------------------------------------------------
    // The mesh of the patch's objects of one render mode at a density of 0..1, in terrain space:
    // a new run-time mesh (the caller owns it), or null when the patch has none of them. The
    // objects depend only on the patch, its layers and its counts.
    Mesh* CreatePatchMesh(int px, int py, const Vector3f& terrainSize, int renderMode, float density) const;

    static const char* GetTypeString() { return "DetailDatabase"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    struct PatchMeshBuilder;
    // Fills every prototype's cache; one texture per prototype (null for those that place nothing).
    void UpdatePrototypeCaches(std::vector<Texture2D*>& textures);
    // The slot of the layer in the patch, appended with zero counts when missing.
    size_t FindOrAddPatchLayer(DetailPatch& patch, int layer);

    std::vector<DetailPatch> m_Patches;
    std::vector<DetailPrototype> m_DetailPrototypes;
    TerrainData* m_TerrainData;
    TreeDatabase* m_TreeDatabase;
    int m_PatchCount = 0;
    int m_PatchSamples = 8;
    std::vector<Vector3f> m_RandomRotations;
    ColorRGBA m_WavingGrassTint = ColorRGBA(0.7f, 0.6f, 0.5f, 0.0f);
    float m_WavingGrassStrength = 0.5f;
    float m_WavingGrassAmount = 0.5f;
    float m_WavingGrassSpeed = 0.5f;
    std::vector<PPtr<Texture2D>> m_PreloadTextureAtlasData;
    bool m_IsPrototypesDirty = true;
    Texture2D* m_AtlasTexture = nullptr; // owned
    std::vector<Rectf> m_PreloadedAtlasRects;
};

// A stored version-1 prototype predates usePrototypeMesh: a prototype object that is in memory or
// loadable means a mesh detail.
template<class TransferFunction>
void DetailPrototype::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(prototype, "prototype");
    transfer.Transfer(prototypeTexture, "prototypeTexture");
    transfer.Transfer(minWidth, "minWidth");
    transfer.Transfer(maxWidth, "maxWidth");
    transfer.Transfer(minHeight, "minHeight");
    transfer.Transfer(maxHeight, "maxHeight");
    transfer.Transfer(noiseSpread, "noiseSpread");
    transfer.Transfer(bendFactor, "bendFactor");
    transfer.Transfer(healthyColor, "healthyColor");
    transfer.Transfer(dryColor, "dryColor");
    transfer.Transfer(lightmapFactor, "lightmapFactor");
    transfer.TransferWithTypeString(renderMode, "renderMode", "int");
    transfer.TransferWithTypeString(usePrototypeMesh, "usePrototypeMesh", "int");
    if (transfer.IsVersion(1))
        usePrototypeMesh = prototype.GetInstanceID() != 0 && IsInstanceIDAvailable(prototype.GetInstanceID()) ? 1 : 0;
}

template<class TransferFunction>
void DetailDatabase::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Patches, "m_Patches");
    transfer.Transfer(m_DetailPrototypes, "m_DetailPrototypes");
    transfer.TransferWithTypeString(m_PatchCount, "m_PatchCount", "int");
    transfer.TransferWithTypeString(m_PatchSamples, "m_PatchSamples", "int");
    transfer.Transfer(m_RandomRotations, "m_RandomRotations");
    transfer.Transfer(m_WavingGrassTint, "WavingGrassTint");
    transfer.Transfer(m_WavingGrassStrength, "m_WavingGrassStrength");
    transfer.Transfer(m_WavingGrassAmount, "m_WavingGrassAmount");
    transfer.Transfer(m_WavingGrassSpeed, "m_WavingGrassSpeed");
    transfer.Transfer(m_TreeDatabase->m_Instances, "m_TreeInstances");
    transfer.Transfer(m_TreeDatabase->m_TreePrototypes, "m_TreePrototypes");
    transfer.Transfer(m_PreloadTextureAtlasData, "m_PreloadTextureAtlasData");
}
