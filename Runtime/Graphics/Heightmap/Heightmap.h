#pragma once
// The height field of one terrain: a square grid of 16-bit samples with a world scale. It answers
// height queries, takes edits of rectangular blocks, keeps per patch the largest error of drawing
// the patch at its level and the patch's height range (for the level-of-detail renderer), and owns
// the physics height field that the terrain colliders share.
//
// Sample (x, z) is element x * height + z of the heights; the normalized height is value / 32766.
// A patch is 17 x 17 samples; level d (0 the finest, L the coarsest) has 2^(L-d) patches per side
// spaced 2^d samples apart, and the patch tables list level 0 first, each level row by row along z.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Collider;
class Heightmap;
class Mesh;
class NxHeightField;
class NxHeightFieldDesc;
class TerrainData;

// A neighbour link of a terrain renderer, as the heightmap follows it across terrain borders.
class HeightmapNeighbour
{
public:
    enum Side
    {
        kTop = 0,
        kRight = 1,
        kBottom = 2,
        kLeft = 3,
        kSideCount = 4,
    };
    virtual ~HeightmapNeighbour() = default;
    // The neighbour's heightmap; null when its terrain data is neither loaded nor loadable.
    virtual const Heightmap* GetNeighbourHeightmap() const = 0;
    // The neighbour's own link on that side, or null.
    virtual const HeightmapNeighbour* GetNeighbourLink(Side side) const = 0;
};

// The terrain colliders whose shapes use a heightmap's physics field. Each collider owns its node
// (an OwnedListNode<Collider> whose owner is the collider) and unlinks it in its cleanup.
typedef IntrusiveList<Collider> TerrainColliderList;

class Heightmap
{
public:
    // The stored value of the top of the height range.
    static constexpr int kMaxHeightValue = 32766;
    static constexpr int kPatchSamples = 17;
    // The level count of the largest heightmap this build accepts (16 x 2^8 + 1 = 4097 samples).
    static constexpr int kMaxLevels = 8;

    explicit Heightmap(TerrainData* owner);
    virtual ~Heightmap();
    Heightmap(const Heightmap&) = delete;
    Heightmap& operator=(const Heightmap&) = delete;

    // --- Queries ----------------------------------------------------------------------------
    // World height of sample (x, z), both clamped into the grid.
    float GetHeight(int x, int z) const;
    // Normalized heights of the block: out[j * w + i] is sample (x0 + i, z0 + j), out holding
    // w * h floats. A block outside the grid: an error, false and nothing written.
    bool GetHeights(int x0, int z0, int w, int h, float* out) const;
    // World height at normalized (u along x, v along z), on the two triangles of the sample cell.
    float GetInterpolatedHeight(float u, float v) const;
    Vector3f GetInterpolatedNormal(float u, float v) const;
    // Degrees between the interpolated normal and the up axis.
    float GetSteepness(float u, float v) const;
    Vector3f CalculateNormalSobel(int x, int z) const;
    // ((width - 1) * scale.x, scale.y, (height - 1) * scale.z).
    Vector3f GetSize() const;
    // The resolution that SetResolution(size) gives.
    static int GetAdjustedSize(int size);

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetLevels() const { return m_Levels; }
    const Vector3f& GetScale() const { return m_Scale; }
    const std::vector<int16_t>& GetRawHeights() const { return m_Heights; }
    const std::vector<float>& GetPrecomputedErrors() const { return m_PrecomputedError; }
    const std::vector<float>& GetMinMaxPatchHeights() const { return m_MinMaxPatchHeights; }
    TerrainData* GetTerrainData() const { return m_TerrainData; }

    // Patch tables, for (px, pz) inside level d of 0..L.
    int GetPatchIndex(int px, int pz, int level) const;
    // Patches of all levels: the sum of 4^(L - d) for d = 0..L.
    int GetPatchCount() const;
    float GetPatchError(int px, int pz, int level) const;
    AABB GetPatchBounds(int px, int pz, int level) const;

    // --- Edits ------------------------------------------------------------------------------
    // Writes a block of normalized heights (values[j * w + i] to sample (x0 + i, z0 + j)), clamped
    // to 0..32766. A block outside the grid or fewer than w * h values: an error and no change.
    // With delayLod the touched patches only get their errors marked for ComputeDelayedLod.
    bool SetHeights(int x0, int z0, int w, int h, const float* values, size_t valueCount, bool delayLod);
    void SetSize(const Vector3f& size);
    // Resizes to GetAdjustedSize(resolution) and clears every height, error and range.
    void SetResolution(int resolution);
    // Computes every error marked by a delayed edit and lists the patches it computed.
    void ComputeDelayedLod(std::vector<int>& computedPatches);
    // Recomputes (or, delayed, marks) the errors and ranges of every patch touching the block.
    void RecomputePatchErrors(int x0, int z0, int w, int h, bool delayed);

    // --- Renderer support -------------------------------------------------------------------
    // Heights across terrain borders: outside the grid the sample is taken from the neighbour on
    // that side (corners from the diagonal one); a missing neighbour repeats the edge.
    float GetHeightRespectingNeighbors(int x, int z, const HeightmapNeighbour* const neighbours[4]) const;
    Vector3f CalculateNormalSobelRespectingNeighbors(int x, int z, const HeightmapNeighbour* const neighbours[4]) const;
    // Positions, first texture coordinates and normals (across the borders) of the 289 vertices of
    // a patch mesh in terrain space, vertex 17 i + j at sample (16 px + i, 16 pz + j) * 2^level.
    // The mask is the renderer's and plays no part here.
    void UpdatePatchMesh(Mesh& mesh, int px, int pz, int level, int mask,
                         const HeightmapNeighbour* const neighbours[4]) const;
    // The cached strip of the neighbour mask as sub-mesh 0 of the mesh.
    void UpdatePatchIndices(Mesh& mesh, int px, int pz, int level, int mask) const;
    // The 289 world heights of a patch: element 17 i + j for the sample (16 px + i, 16 pz + j) * 2^d.
    void GetPatchSamples(int px, int pz, int level, float out[kPatchSamples * kPatchSamples]) const;

    // --- Physics ----------------------------------------------------------------------------
    // A physics sample: bits 0-15 the height, 16-22 the low 7 bits of the material index, bit 23
    // (tessellation) set, bits 24-30 the same 7 material bits.
    static uint32_t PackHeightFieldSample(int16_t height, int materialIndex);
    // The index of the default physic material, 0 without one.
    int GetMaterialIndex() const;
    PPtr<PhysicMaterial> GetDefaultPhysicMaterial() const { return m_DefaultPhysicMaterial; }
    void SetDefaultPhysicMaterial(PPtr<PhysicMaterial> material) { m_DefaultPhysicMaterial = material; }
    // Describes the whole heightmap; the description points into samples, which the caller keeps
    // until the SDK has read it.
    void BuildHeightFieldDesc(NxHeightFieldDesc& desc, std::vector<uint32_t>& samples) const;
    NxHeightField* GetHeightField() const { return m_HeightField; }
    // Creates the field, or reloads it when it exists; false when there is none afterwards.
    bool CreateOrUpdateHeightField();
    // Reloads an existing field from the whole heightmap; nothing without one.
    void UpdateHeightField();
    // After the owner was loaded: the field, then every collider re-created.
    void AfterLoad();
    TerrainColliderList& GetTerrainColliders() { return m_TerrainColliders; }
    // Re-creates every collider of the list once (each re-inserts itself at the front).
    void RecreateColliders();

    // The stored fields; the owner checks them after a read (CheckAfterRead).
    static const char* GetTypeString() { return "Heightmap"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // A grid whose sizes disagree with the stored tables (or are out of range) is replaced by a
    // flat 33 x 33 one with its scale kept. Returns false with the reason when it was replaced.
    bool CheckAfterRead(std::string& reason);

private:
    // The grid of SetResolution without telling anyone: flat, every table zero.
    void ResetToResolution(int resolution);
    // Puts a block of packed samples (w columns of h, i * h + j) into the physics field.
    void ReplaceHeightFieldSamples(int x0, int z0, int w, int h, const std::vector<uint32_t>& samples);
    void UpdatePatchMinMax(int px, int pz, int level);
    float ComputeMaximumHeightError(int px, int pz, int level) const;
    void ReleaseHeightField();

    TerrainData* m_TerrainData;
    std::vector<int16_t> m_Heights;
    std::vector<float> m_PrecomputedError;
    std::vector<float> m_MinMaxPatchHeights;
    PPtr<PhysicMaterial> m_DefaultPhysicMaterial;
    TerrainColliderList m_TerrainColliders;
    NxHeightField* m_HeightField = nullptr;
    // Set by SetResolution and by a read; zero until then.
    int m_Width = 0;
    int m_Height = 0;
    int m_Levels = 0;
    Vector3f m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
};

template<class TransferFunction>
void Heightmap::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Heights, "m_Heights");
    transfer.Align();
    transfer.Transfer(m_PrecomputedError, "m_PrecomputedError");
    transfer.Transfer(m_MinMaxPatchHeights, "m_MinMaxPatchHeights");
    transfer.Transfer(m_DefaultPhysicMaterial, "m_DefaultPhysicMaterial");
    transfer.TransferWithTypeString(m_Width, "m_Width", "int");
    transfer.TransferWithTypeString(m_Height, "m_Height", "int");
    transfer.TransferWithTypeString(m_Levels, "m_Levels", "int");
    transfer.Transfer(m_Scale, "m_Scale");
}
