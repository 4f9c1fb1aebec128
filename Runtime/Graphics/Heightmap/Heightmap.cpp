/*
 * Keeps a square terrain grid of 16-bit heights and, beside it, a pyramid of patches with the
 * drawing error and height range of each. Heights lie in m_Heights at x * m_Height + z, while the
 * blocks callers pass in or out run along x first. SetHeights stores the samples, then updates the
 * physics height field and its colliders, then the patch values, and notifies the terrain's users
 * last. With delayed LOD the patches are only marked, and ComputeDelayedLod fills them in later.
 */
#include "Runtime/Graphics/Heightmap/Heightmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Turns a stored height into the 0 to 1 range that GetHeights returns and SetHeights takes;
// m_Scale.y plays no part in it.
constexpr float kHeightToNormalized = 1.0f / float(Heightmap::kMaxHeightValue);
// The stored grid a read may bring: 16 x 2^L + 1 samples a side.
constexpr int kMaxStoredLevels = Heightmap::kMaxLevels;

int ClampInt(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

// The integer part of a script-given coordinate; not-a-number and values past the int range
// (which no grid reaches) are held inside it, so the conversion is always defined.
int TruncateToIndex(float value)
{
    // 2^30 is exact as a float, and it leaves room for callers to add 1 to the index without
    // overflow.
    constexpr float kLimit = float(1 << 30);
    // Written as a negated comparison so that not-a-number, which fails every comparison, enters
    // this branch as well.
    if (!(value > -kLimit))
        return value != value ? 0 : -(1 << 30);
    if (value > kLimit)
        return 1 << 30;
    return int(value);
}

// Each level doubles the cells along a side, and one more sample closes the last cell: 2 levels
// give 16 * 4 + 1 = 65.
int SideOfLevels(int levels)
{
    return 16 * (1 << levels) + 1;
}

// Level 0 has 2^levels patches a side, and each level above it a quarter as many patches, down to
// a single one: 2 levels give 16 + 4 + 1 = 21.
int PatchCountOfLevels(int levels)
{
    int count = 0;
    for (int d = 0; d <= levels; d++)
        count += 1 << (2 * (levels - d));
    return count;
}
}

Heightmap::Heightmap(TerrainData* owner) : m_TerrainData(owner)
{
}

Heightmap::~Heightmap()
{
    // Colliders hear that the terrain data goes when their game object is one of its users; the
    // others let go of their shapes here, so that the field is not left in use.
    while (!m_TerrainColliders.IsEmpty())
    {
        ListNode* node = m_TerrainColliders.First();
        static_cast<OwnedListNode<Collider>*>(node)->GetOwner()->Cleanup();
        // Taking the node out lets the loop reach an empty list; the height field is released only
        // after the last collider has let go of it.
        node->RemoveFromList();
    }
    ReleaseHeightField();
}

// --- Queries --------------------------------------------------------------------------------

float Heightmap::GetHeight(int x, int z) const
{
    // Besides answering for an empty map, this keeps the clamps below from running with an upper
    // bound under 0. Coordinates off the grid repeat the border sample, which the normal and
    // interpolation code relies on when it asks for x - 1 or x + 1 at an edge.
    if (m_Heights.empty())
        return 0.0f;
    x = ClampInt(x, 0, m_Width - 1);
    z = ClampInt(z, 0, m_Height - 1);
    return float(m_Heights[size_t(x) * size_t(m_Height) + size_t(z)]) * (m_Scale.y / float(kMaxHeightValue));
}

bool Heightmap::GetHeights(int x0, int z0, int w, int h, float* out) const
{
    // The sums are made in 64 bits, so a huge width or height cannot wrap around and pass the
    // test.
    if (x0 < 0 || z0 < 0 || w < 0 || h < 0 || int64_t(x0) + w > m_Width || int64_t(z0) + h > m_Height)
    {
        ErrorStringMsg("Heightmap block (%d, %d, %d, %d) lies outside the %d x %d samples", x0, z0, w, h, m_Width,
                       m_Height);
        return false;
    }
    for (int j = 0; j < h; j++)
    {
        // The output has x running fastest, the stored grid z, so the block is transposed while it
        // is copied.
        for (int i = 0; i < w; i++)
            out[size_t(j) * size_t(w) + size_t(i)] =
                float(m_Heights[size_t(x0 + i) * size_t(m_Height) + size_t(z0 + j)]) * kHeightToNormalized;
    }
    return true;
}

// Takes u and v as 0 to 1 across the terrain and interpolates on the triangle that holds the
// point, each cell being split along the diagonal from (0, 0) to (1, 1). With h00 = 0, h10 = 4,
// h11 = 6, tx = 0.5 and tz = 0.25, the result is 0 + 0.5 * 4 + 0.25 * 2 = 2.5.
float Heightmap::GetInterpolatedHeight(float u, float v) const
{
    float fx = float(m_Width - 1) * u;
    int ix = TruncateToIndex(fx);
    float tx = fx - float(ix);
    float fz = float(m_Height - 1) * v;
    int iz = TruncateToIndex(fz);
    float tz = fz - float(iz);

    float h00 = GetHeight(ix, iz);
    float h11 = GetHeight(ix + 1, iz + 1);
    // Points below the diagonal use the corner at x + 1, the others the one at z + 1. On the
    // diagonal itself both formulas give the same height.
    if (tz < tx)
    {
        float h10 = GetHeight(ix + 1, iz);
        return h00 + tx * (h10 - h00) + tz * (h11 - h10);
    }
    float h01 = GetHeight(ix, iz + 1);
    return h00 + tz * (h01 - h00) + tx * (h11 - h01);
}

// The 1-2-1 weights, taken across two cells, make dx and dz eight times the slope per world unit.
// Ground that rises 1 unit per unit along x gives dx = 8, hence (-8, 5, 0) before normalizing. The
// y of 5 sets how strongly slopes tilt the normal, and GetSteepness depends on it too.
Vector3f Heightmap::CalculateNormalSobel(int x, int z) const
{
    float dx = (GetHeight(x + 1, z - 1) + 2.0f * GetHeight(x + 1, z) + GetHeight(x + 1, z + 1) - GetHeight(x - 1, z - 1) -
                2.0f * GetHeight(x - 1, z) - GetHeight(x - 1, z + 1)) /
               m_Scale.x;
    float dz = (GetHeight(x - 1, z + 1) + 2.0f * GetHeight(x, z + 1) + GetHeight(x + 1, z + 1) - GetHeight(x - 1, z - 1) -
                2.0f * GetHeight(x, z - 1) - GetHeight(x + 1, z - 1)) /
               m_Scale.z;
    return NormalizeSafe(Vector3f(-dx, 5.0f, -dz));
}

// Blends the normals of the cell's four corners bilinearly, without the triangle split used for
// heights. A blend of unit vectors is shorter than 1 when they differ, hence the last
// normalization.
Vector3f Heightmap::GetInterpolatedNormal(float u, float v) const
{
    float fx = float(m_Width - 1) * u;
    int ix = TruncateToIndex(fx);
    float tx = fx - float(ix);
    float fz = float(m_Height - 1) * v;
    int iz = TruncateToIndex(fz);
    float tz = fz - float(iz);

    Vector3f a = CalculateNormalSobel(ix, iz);
    Vector3f b = CalculateNormalSobel(ix + 1, iz);
    Vector3f c = CalculateNormalSobel(ix, iz + 1);
    Vector3f d = CalculateNormalSobel(ix + 1, iz + 1);
    Vector3f e = Lerp(a, b, tx);
    Vector3f f = Lerp(c, d, tx);
    return NormalizeSafe(Lerp(e, f, tz));
}

float Heightmap::GetSteepness(float u, float v) const
{
    Vector3f normal = GetInterpolatedNormal(u, v);
    // Rounding may lift a unit y a hair past 1, where acos has no value.
    float y = ClampFloat(normal.y, -1.0f, 1.0f);
    // Radians to degrees: a horizontal normal has y = 0, and pi / 2 * 0.5 / pi * 360 = 90.
    return std::acos(y) * 0.5f / 3.1415927f * 360.0f;
}

// Spacing counts the cells between samples, one fewer than the samples; m_Scale.y already is the
// full height. SetSize does the reverse.
Vector3f Heightmap::GetSize() const
{
    return Vector3f(float(m_Width - 1) * m_Scale.x, m_Scale.y, float(m_Height - 1) * m_Scale.z);
}

// Rounds a requested side to one the patch pyramid can cover. A request for 100 gives 100 / 17 =
// 5, then 8, so 3 levels and 129 samples; 65 gives 3, then 4, and stays 65. The clamp keeps at
// least 1 level, so no result is below 33.
int Heightmap::GetAdjustedSize(int size)
{
    int k = size / 17;
    uint32_t p = NextPowerOfTwo(uint32_t(k));
    int levels = HighestBit(p);
    levels = std::clamp(levels, 1, kMaxLevels);
    return SideOfLevels(levels);
}

// Patches are numbered level by level from the finest, and within a level in rows of pz. With
// m_Levels = 2, patch (1, 1) of level 1 follows the 16 patches of level 0: 16 + 1 * 2 + 1 = 19.
// Nothing is checked here, so the coordinates must already be inside the level.
int Heightmap::GetPatchIndex(int px, int pz, int level) const
{
    int index = 0;
    for (int e = 0; e < level; e++)
        index += 1 << (2 * (m_Levels - e));
    return index + pz * (1 << (m_Levels - level)) + px;
}

int Heightmap::GetPatchCount() const
{
    return m_Heights.empty() ? 0 : PatchCountOfLevels(m_Levels);
}

namespace
{
// The level is tested first because a level above levels would make the shift count negative.
bool IsPatchInside(int px, int pz, int level, int levels)
{
    if (level < 0 || level > levels)
        return false;
    int side = 1 << (levels - level);
    return px >= 0 && pz >= 0 && px < side && pz < side;
}
}

// Gives infinity for a patch that a delayed edit has marked and ComputeDelayedLod has not yet
// worked out, and 0 for one outside the pyramid.
float Heightmap::GetPatchError(int px, int pz, int level) const
{
    if (m_Heights.empty() || !IsPatchInside(px, pz, level, m_Levels))
        return 0.0f;
    return m_PrecomputedError[size_t(GetPatchIndex(px, pz, level))];
}

AABB Heightmap::GetPatchBounds(int px, int pz, int level) const
{
    if (m_Heights.empty() || !IsPatchInside(px, pz, level, m_Levels))
        return AABB::zero;
    // A patch spans 16 cells of its own level, so 16 * 2^level cells of the full grid: 64 at level
    // 2.
    int step = 16 * (1 << level);
    size_t index = size_t(GetPatchIndex(px, pz, level));
    // The stored range is a fraction of the full height, so m_Scale.y is applied here; the box is
    // relative to the terrain's corner.
    Vector3f minimum(float(step * px) * m_Scale.x, m_MinMaxPatchHeights[2 * index] * m_Scale.y,
                     float(step * pz) * m_Scale.z);
    Vector3f maximum(float(step * (px + 1)) * m_Scale.x, m_MinMaxPatchHeights[2 * index + 1] * m_Scale.y,
                     float(step * (pz + 1)) * m_Scale.z);
    return AABB((minimum + maximum) * 0.5f, (maximum - minimum) * 0.5f);
}

// Reads every 2^level-th sample, beginning at 16 * px * 2^level, with x as the outer index of out.
// Heights come out scaled by m_Scale.y. There is no check for an empty map or a patch outside it,
// so callers test that first.
void Heightmap::GetPatchSamples(int px, int pz, int level, float out[kPatchSamples * kPatchSamples]) const
{
    int step = 1 << level;
    float factor = m_Scale.y / float(kMaxHeightValue);
    for (int i = 0; i < kPatchSamples; i++)
    {
        for (int j = 0; j < kPatchSamples; j++)
        {
            int x = ClampInt((16 * px + i) * step, 0, m_Width - 1);
            int z = ClampInt((16 * pz + j) * step, 0, m_Height - 1);
            out[i * kPatchSamples + j] = float(m_Heights[size_t(x) * size_t(m_Height) + size_t(z)]) * factor;
        }
    }
}

// --- Patch errors ---------------------------------------------------------------------------

void Heightmap::UpdatePatchMinMax(int px, int pz, int level)
{
    // The range covers only the samples this level uses. They arrive scaled, and dividing by
    // m_Scale.y brings the range back to the fractions GetPatchBounds expects.
    float samples[kPatchSamples * kPatchSamples];
    GetPatchSamples(px, pz, level, samples);
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    for (float sample : samples)
    {
        minimum = std::min(minimum, sample);
        maximum = std::max(maximum, sample);
    }
    size_t index = size_t(GetPatchIndex(px, pz, level));
    m_MinMaxPatchHeights[2 * index] = minimum / m_Scale.y;
    m_MinMaxPatchHeights[2 * index + 1] = maximum / m_Scale.y;
}

// Finds how far the patch, drawn with only its own samples, strays from the full grid: each
// full-grid sample is compared with the bilinear blend of the coarse samples around it. At level
// 1, coarse heights 0 and 4 with a real 3 between them give |3 - 2| = 1. The error is in scaled
// height units, so it changes with m_Scale.y.
float Heightmap::ComputeMaximumHeightError(int px, int pz, int level) const
{
    // Level 0 uses every sample, so nothing can differ.
    if (level == 0)
        return 0.0f;
    int step = 1 << level;
    float coarse[kPatchSamples * kPatchSamples];
    GetPatchSamples(px, pz, level, coarse);

    float inverseStep = 1.0f / float(step);
    float maximumError = 0.0f;
    int span = 16 * step;
    for (int a = 0; a <= span; a++)
    {
        float gridX = float(a) * inverseStep;
        int r = a / step;
        // On the patch's last row r is already 16, and r + 1 could lie past the array; fr is 0
        // there, so the repeated row adds nothing.
        int r1 = std::min(r + 1, kPatchSamples - 1);
        float fr = gridX - float(r);
        for (int b = 0; b <= span; b++)
        {
            float gridZ = float(b) * inverseStep;
            int c = b / step;
            int c1 = std::min(c + 1, kPatchSamples - 1);
            float fc = gridZ - float(c);
            float near = coarse[r * kPatchSamples + c] + (coarse[r * kPatchSamples + c1] - coarse[r * kPatchSamples + c]) * fc;
            float far = coarse[r1 * kPatchSamples + c] + (coarse[r1 * kPatchSamples + c1] - coarse[r1 * kPatchSamples + c]) * fc;
            float drawn = near + (far - near) * fr;
            float actual = GetHeight(span * px + a, span * pz + b);
            maximumError = std::max(maximumError, std::fabs(actual - drawn));
        }
    }
    return maximumError;
}

// Refreshes, at every level, the patches whose samples may touch the block. Needs the new heights
// and m_Scale to be in place, because both patch values are computed from them.
void Heightmap::RecomputePatchErrors(int x0, int z0, int w, int h, bool delayed)
{
    if (m_Heights.empty())
        return;
    for (int level = 0; level <= m_Levels; level++)
    {
        int step = 1 << level;
        int side = 1 << (m_Levels - level);
        for (int pz = 0; pz < side; pz++)
        {
            int sz = 16 * step * pz;
            // The margin is deliberately wide: a level 0 patch starting at 16 ends at sample 32
            // but is still taken for a block starting at 33. An extra patch costs time and changes
            // no result.
            if (!(z0 <= sz + 17 * step && sz <= z0 + h))
                continue;
            for (int px = 0; px < side; px++)
            {
                int sx = 16 * step * px;
                if (!(x0 <= sx + 17 * step && sx <= x0 + w))
                    continue;
                size_t index = size_t(GetPatchIndex(px, pz, level));
                // Infinity is the mark ComputeDelayedLod looks for. Level 0 gets it too, although
                // its error is 0, because its height range still has to be renewed; until then the
                // old range stays.
                if (delayed)
                    m_PrecomputedError[index] = std::numeric_limits<float>::infinity();
                else
                {
                    m_PrecomputedError[index] = ComputeMaximumHeightError(px, pz, level);
                    UpdatePatchMinMax(px, pz, level);
                }
            }
        }
    }
}

// Works out the patches that delayed edits have marked and returns their indices as GetPatchIndex
// numbers them. Storing a finite error clears the mark, so a second call finds nothing until the
// next delayed edit.
void Heightmap::ComputeDelayedLod(std::vector<int>& computedPatches)
{
    computedPatches.clear();
    if (m_Heights.empty())
        return;
    for (int level = 0; level <= m_Levels; level++)
    {
        int side = 1 << (m_Levels - level);
        for (int pz = 0; pz < side; pz++)
        {
            for (int px = 0; px < side; px++)
            {
                int index = GetPatchIndex(px, pz, level);
                if (m_PrecomputedError[size_t(index)] != std::numeric_limits<float>::infinity())
                    continue;
                m_PrecomputedError[size_t(index)] = ComputeMaximumHeightError(px, pz, level);
                UpdatePatchMinMax(px, pz, level);
                computedPatches.push_back(index);
            }
        }
    }
}

// --- Edits ----------------------------------------------------------------------------------

bool Heightmap::SetHeights(int x0, int z0, int w, int h, const float* values, size_t valueCount, bool delayLod)
{
    // Both checks come before the first write, so a refused call leaves the heights untouched.
    if (x0 < 0 || z0 < 0 || w < 0 || h < 0 || int64_t(x0) + w > m_Width || int64_t(z0) + h > m_Height)
    {
        ErrorStringMsg("Heightmap block (%d, %d, %d, %d) lies outside the %d x %d samples; no heights were set", x0, z0,
                       w, h, m_Width, m_Height);
        return false;
    }
    if (valueCount < size_t(w) * size_t(h) || (values == nullptr && w != 0 && h != 0))
    {
        ErrorStringMsg("Setting a heightmap block of %d x %d samples needs %zu heights, %zu were given", w, h,
                       size_t(w) * size_t(h), valueCount);
        return false;
    }

    // Looked up once for the whole block, since every sample packed below carries the same
    // material.
    int material = GetMaterialIndex();
    std::vector<uint32_t> samples(size_t(w) * size_t(h));
    for (int i = 0; i < w; i++)
    {
        for (int j = 0; j < h; j++)
        {
            // Adding 0.5 before the floor rounds to the nearest step; the limits that follow keep
            // the value in range before the narrowing to 16 bits.
            float scaled = std::floor(values[size_t(j) * size_t(w) + size_t(i)] * float(kMaxHeightValue) + 0.5f);
            // Not-a-number falls to 0 with the values below the range.
            if (!(scaled >= 0.0f))
                scaled = 0.0f;
            else if (scaled > float(kMaxHeightValue))
                scaled = float(kMaxHeightValue);
            int16_t quantized = int16_t(scaled);
            m_Heights[size_t(x0 + i) * size_t(m_Height) + size_t(z0 + j)] = quantized;
            // Collected with z running fastest, like m_Heights but unlike values.
            samples[size_t(i) * size_t(h) + size_t(j)] = PackHeightFieldSample(quantized, material);
        }
    }

    // Without a height field there is nothing to patch. With one, its samples are replaced first,
    // so that the colliders are created again from the new heights.
    if (m_HeightField != nullptr)
    {
        ReplaceHeightFieldSamples(x0, z0, w, h, samples);
        RecreateColliders();
    }
    RecomputePatchErrors(x0, z0, w, h, delayLod);
    // Users are told last, when heights, physics and patch values agree; the flag tells them
    // whether the patch values are still waiting for ComputeDelayedLod.
    if (m_TerrainData != nullptr)
        m_TerrainData->NotifyUsers(delayLod ? kTerrainDelayedHeightmapUpdate : kTerrainHeightmapChanged);
    return true;
}

void Heightmap::SetSize(const Vector3f& size)
{
    if (m_Heights.empty())
        return;
    // A width of 1000 over 65 samples makes 64 cells of 15.625 each.
    m_Scale.x = size.x / float(m_Width - 1);
    m_Scale.y = size.y;
    m_Scale.z = size.z / float(m_Height - 1);
    // The errors are kept in scaled units, so a new height scale makes all of them stale even
    // though no sample has changed.
    RecomputePatchErrors(0, 0, m_Width, m_Height, false);
    UpdateHeightField();
    RecreateColliders();
    if (m_TerrainData != nullptr)
        m_TerrainData->NotifyUsers(kTerrainHeightmapChanged);
}

// Sets up a flat grid and discards the old heights. Zero errors and ranges are already right for
// flat ground, so no patch has to be computed. m_Scale stays as it was, so GetSize changes with
// the resolution: at a spacing of 2, 33 samples span 64 units and 65 span 128.
void Heightmap::ResetToResolution(int resolution)
{
    int side = GetAdjustedSize(resolution);
    // Recovers the levels from the side: (65 - 1) / 16 = 4, whose highest bit is 2.
    m_Levels = HighestBit(uint32_t(side - 1) / 16);
    m_Width = side;
    m_Height = side;
    int patches = PatchCountOfLevels(m_Levels);
    m_Heights.assign(size_t(side) * size_t(side), 0);
    m_PrecomputedError.assign(size_t(patches), 0.0f);
    m_MinMaxPatchHeights.assign(2 * size_t(patches), 0.0f);
}

void Heightmap::SetResolution(int resolution)
{
    ResetToResolution(resolution);
    UpdateHeightField();
    RecreateColliders();
    if (m_TerrainData != nullptr)
        m_TerrainData->NotifyUsers(kTerrainHeightmapChanged);
}

// --- Renderer support -----------------------------------------------------------------------

float Heightmap::GetHeightRespectingNeighbors(int x, int z, const HeightmapNeighbour* const neighbours[4]) const
{
    const Heightmap* current = this;
    const HeightmapNeighbour* currentLink = nullptr; // null: the links given
    auto linkOnSide = [&](HeightmapNeighbour::Side side) -> const HeightmapNeighbour* {
        if (currentLink == nullptr)
            return neighbours != nullptr ? neighbours[side] : nullptr;
        return currentLink->GetNeighbourLink(side);
    };
    // Changes current and its link together, and only when the neighbour has a heightmap;
    // otherwise the walk stays where it is.
    auto move = [&](HeightmapNeighbour::Side side) -> const Heightmap* {
        const HeightmapNeighbour* link = linkOnSide(side);
        const Heightmap* heightmap = link != nullptr ? link->GetNeighbourHeightmap() : nullptr;
        if (heightmap != nullptr)
        {
            current = heightmap;
            currentLink = link;
        }
        return heightmap;
    };

    if (x < 0)
    {
        // Adjoining terrains share their border samples, so the shift is one less than the width:
        // with a left neighbour of 65 samples, x = -1 becomes 63, as its sample 64 coincides with
        // 0 here.
        if (const Heightmap* left = move(HeightmapNeighbour::kLeft))
            x += left->m_Width - 1;
    }
    else if (x >= current->m_Width)
    {
        // Read before the move, which makes current point to the neighbour; with 65 samples, x =
        // 65 becomes 1.
        int width = current->m_Width;
        if (move(HeightmapNeighbour::kRight) != nullptr)
            x -= width - 1;
    }
    if (z < 0)
    {
        if (const Heightmap* bottom = move(HeightmapNeighbour::kBottom))
            z += bottom->m_Height - 1;
    }
    else if (z >= current->m_Height)
    {
        int height = current->m_Height;
        if (move(HeightmapNeighbour::kTop) != nullptr)
            z -= height - 1;
    }
    // The height is scaled by the terrain that was reached, not by this one.
    return current->GetHeight(x, z);
}

// Same filter as CalculateNormalSobel, but samples across an edge come from the neighbours, so
// that normals along a shared border take both terrains into account. The spacing is this
// terrain's, even for samples read from another.
Vector3f Heightmap::CalculateNormalSobelRespectingNeighbors(int x, int z,
                                                            const HeightmapNeighbour* const neighbours[4]) const
{
    auto height = [&](int sx, int sz) { return GetHeightRespectingNeighbors(sx, sz, neighbours); };
    float dx = (height(x + 1, z - 1) + 2.0f * height(x + 1, z) + height(x + 1, z + 1) - height(x - 1, z - 1) -
                2.0f * height(x - 1, z) - height(x - 1, z + 1)) /
               m_Scale.x;
    float dz = (height(x - 1, z + 1) + 2.0f * height(x, z + 1) + height(x + 1, z + 1) - height(x - 1, z - 1) -
                2.0f * height(x, z - 1) - height(x + 1, z - 1)) /
               m_Scale.z;
    return NormalizeSafe(Vector3f(-dx, 5.0f, -dz));
}

// --- Physics --------------------------------------------------------------------------------

uint32_t Heightmap::PackHeightFieldSample(int16_t height, int materialIndex)
{
    uint32_t material = uint32_t(materialIndex) & 0x7F;
    // The height fills the low 16 bits, the 7-bit material sits at bits 16 and 24, and bit 23 is
    // set. Height 1 with material 3 packs to 0x03830001. Going through uint16_t keeps the sign
    // bits of a negative height out of the upper half.
    return uint32_t(uint16_t(height)) | (material << 16) | (1u << 23) | (material << 24);
}

int Heightmap::GetMaterialIndex() const
{
    // Index 0 stands in when no material resolves.
    PhysicMaterial* material = m_DefaultPhysicMaterial.Resolve();
    return material != nullptr ? material->GetMaterialIndex() : 0;
}

void Heightmap::RecreateColliders()
{
    ListNode* node = m_TerrainColliders.First();
    while (node != m_TerrainColliders.End())
    {
        // A re-created collider moves itself to the front, so its successor is taken first.
        ListNode* next = node->GetNext();
        static_cast<OwnedListNode<Collider>*>(node)->GetOwner()->Create(nullptr);
        node = next;
    }
}

// The height field has to exist before the colliders are created again.
void Heightmap::AfterLoad()
{
    CreateOrUpdateHeightField();
    RecreateColliders();
}

// --- Reading --------------------------------------------------------------------------------

bool Heightmap::CheckAfterRead(std::string& reason)
{
    // The text doubles as the verdict: still empty after the chain, it means the data passed. The
    // levels are tested first because the later tests shift by them. Level 0, a side of 17, is
    // accepted from storage although GetAdjustedSize does not produce it.
    char text[256];
    text[0] = 0;
    if (m_Levels < 0 || m_Levels > kMaxStoredLevels)
        snprintf(text, sizeof(text), "%d levels (0 to %d are possible)", m_Levels, kMaxStoredLevels);
    else if (m_Width != SideOfLevels(m_Levels) || m_Height != m_Width)
        snprintf(text, sizeof(text), "%d x %d samples do not match %d levels", m_Width, m_Height, m_Levels);
    else if (m_Heights.size() != size_t(m_Width) * size_t(m_Height))
        snprintf(text, sizeof(text), "%zu heights stored for %d x %d samples", m_Heights.size(), m_Width, m_Height);
    else if (m_PrecomputedError.size() != size_t(PatchCountOfLevels(m_Levels)))
        snprintf(text, sizeof(text), "%zu patch errors stored for %d patches", m_PrecomputedError.size(),
                 PatchCountOfLevels(m_Levels));
    else if (m_MinMaxPatchHeights.size() != 2 * size_t(PatchCountOfLevels(m_Levels)))
        snprintf(text, sizeof(text), "%zu patch bounds stored for %d patches", m_MinMaxPatchHeights.size(),
                 PatchCountOfLevels(m_Levels));
    if (text[0] == 0)
        return true;
    reason = text;
    // Arrays that disagree would be indexed past their ends, so the map falls back to the smallest
    // flat grid, on which all sizes match again.
    ResetToResolution(0);
    return false;
}
