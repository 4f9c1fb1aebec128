/*
 * Deforms vertices by weighted bone matrices and holds a few independent vertex helpers. SkinMesh
 * builds one matrix per bone in temporary room, publishes it through info.skinMatrices, and offers
 * the work to SkinSSE; if that declines, SkinGeneric does it. SkinGeneric turns run-time settings
 * into template arguments in stages: bounds first, then outputs and layout, then bones per vertex.
 * The loop in SkinVariant therefore decides these by constants. The matrices exist only during the
 * SkinMesh call, so a direct caller of SkinGeneric must supply its own.
 */
#include "Runtime/Filters/Mesh/MeshSkinning.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Runtime/Filters/Mesh/Mesh.h"

namespace
{
inline Vector3f LoadVector3(const uint8_t* p)
{
    Vector3f v;
    // Vertices are raw bytes at arbitrary offsets; memcpy reads the three floats without assuming
    // alignment.
    memcpy(&v, p, 12);
    return v;
}
inline void StoreVector3(uint8_t* p, const Vector3f& v)
{
    memcpy(p, &v, 12);
}

// The twelve elements of rows 0 to 2 of a skin matrix (or a blend of several), column-major.
struct Matrix3x4
{
    // Element (row r, column c) is at c * 3 + r, so the translation is in m[9] to m[11]. The
    // source has four elements per column: its element 13 (column 3, row 1) lands in m[10].
    float m[12];
    void Set(const Matrix4x4f& a)
    {
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 3; r++)
                m[c * 3 + r] = a.m_Data[c * 4 + r];
    }
    // Adds to what is already there. The elements start uninitialised, so SetScaled must handle
    // the first bone.
    void AddScaled(const Matrix4x4f& a, float w)
    {
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 3; r++)
                m[c * 3 + r] += a.m_Data[c * 4 + r] * w;
    }
    void SetScaled(const Matrix4x4f& a, float w)
    {
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 3; r++)
                m[c * 3 + r] = a.m_Data[c * 4 + r] * w;
    }
    // The blended translation already carries the weights: x offsets 4 and 8 weighted 0.25 and
    // 0.75 give m[9] = 7. Row 3 is absent, so there is no perspective divide.
    Vector3f Point(const Vector3f& p) const
    {
        return Vector3f(m[0] * p.x + m[3] * p.y + m[6] * p.z + m[9], m[1] * p.x + m[4] * p.y + m[7] * p.z + m[10],
                        m[2] * p.x + m[5] * p.y + m[8] * p.z + m[11]);
    }
    // Leaves out the translation, since a direction must not move with the bone's position.
    Vector3f Direction(const Vector3f& v) const
    {
        return Vector3f(m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                        m[2] * v.x + m[5] * v.y + m[8] * v.z);
    }
};

// One refinement step of the integer-bit estimate of 1 / sqrt(s); a zero vector stays zero.
inline Vector3f FastNormalize(const Vector3f& v)
{
    const float s = v.x * v.x + v.y * v.y + v.z * v.z;
    uint32_t bits;
    memcpy(&bits, &s, 4);
    // Shifting the float's bits right halves its exponent and the subtraction negates it, which
    // gives a rough 1 / sqrt(s) without a division or a root.
    bits = 0x5f3759dfu - (bits >> 1);
    float y;
    memcpy(&y, &bits, 4);
    // A Newton step, which leaves an exact value unchanged: for s = 4 and y = 0.5 the factor is
    // 1.5 - 0.5 * 4 * 0.25 = 1. The resulting length is close to 1, not exact.
    y = y * (1.5f - 0.5f * s * y * y);
    // For s = 0 the estimate is large but finite, so a zero vector gives zero rather than NaN.
    return v * y;
}

inline Vector3f TransformPoint(const Matrix4x4f& m, const Vector3f& p)
{
    const float* d = m.m_Data;
    return Vector3f(d[0] * p.x + d[4] * p.y + d[8] * p.z + d[12], d[1] * p.x + d[5] * p.y + d[9] * p.z + d[13],
                    d[2] * p.x + d[6] * p.y + d[10] * p.z + d[14]);
}

// One generic variant: the bones per vertex, which outputs it writes, whether it bounds, and
// whether its offsets are those of the fixed layout (position, normal, first texture
// coordinates, tangent).
template<int Bones, bool Normals, bool Tangents, bool Bounds, bool Fixed>
void SkinVariant(const SkinMeshInfo& info, MinMaxAABB& bounds)
{
    const uint8_t* source = info.sourceVertices;
    uint8_t* dest = info.destVertices;
    const Matrix4x4f* skin = info.skinMatrices;
    // The fixed offsets add up from the record: position 12 bytes, normal 12, so the copied block
    // is at 24; its 8 bytes put the tangent at 32.
    const int normalOffset = Fixed ? 12 : info.normalOffset;
    const int tangentOffset = Fixed ? 32 : info.tangentOffset;
    const int copyOffset = Fixed ? 24 : info.copyOffset;
    const int copyBytes = Fixed ? 8 : info.copyBytes;
    // Walked as bytes because the size of one influence record depends on Bones.
    const uint8_t* influences = static_cast<const uint8_t*>(info.influences);
    constexpr bool kPositionsOnly = !Normals && !Tangents;

    for (int v = 0; v < info.vertexCount; v++)
    {
        const Vector3f position = LoadVector3(source);
        Vector3f outPosition;
        // Stays unset on the positions-only paths with 2 or 4 bones; nothing reads it there, as
        // its other uses need normals or tangents.
        Matrix3x4 m;
        if (Bones == 1)
        {
            int32_t index;
            memcpy(&index, influences, 4);
            influences += 4;
            // A single bone has an implied weight of 1, so its matrix is used unscaled.
            m.Set(skin[index]);
            outPosition = m.Point(position);
        }
        else if (Bones == 2)
        {
            BoneInfluence2 influence;
            memcpy(&influence, influences, sizeof(influence));
            influences += sizeof(influence);
            // With no directions to transform, blending two moved points replaces blending twelve
            // matrix elements. The result is the same apart from rounding: x values 10 and 20
            // weighted 0.25 and 0.75 give 17.5.
            if (kPositionsOnly)
                outPosition = TransformPoint(skin[influence.boneIndex[0]], position) * influence.weight[0] +
                              TransformPoint(skin[influence.boneIndex[1]], position) * influence.weight[1];
            else
            {
                m.SetScaled(skin[influence.boneIndex[0]], influence.weight[0]);
                m.AddScaled(skin[influence.boneIndex[1]], influence.weight[1]);
                outPosition = m.Point(position);
            }
        }
        else
        {
            BoneInfluence influence;
            memcpy(&influence, influences, sizeof(influence));
            influences += sizeof(influence);
            if (kPositionsOnly)
            {
                outPosition = skin[influence.boneIndex[0]].MultiplyPoint3(position) * influence.weight[0];
                // All four slots are read, even those with zero weight, so each must hold a valid
                // bone index.
                for (int k = 1; k < 4; k++)
                    outPosition += skin[influence.boneIndex[k]].MultiplyPoint3(position) * influence.weight[k];
            }
            else
            {
                m.SetScaled(skin[influence.boneIndex[0]], influence.weight[0]);
                for (int k = 1; k < 4; k++)
                    m.AddScaled(skin[influence.boneIndex[k]], influence.weight[k]);
                outPosition = m.Point(position);
            }
        }
        StoreVector3(dest, outPosition);
        if (Normals)
            StoreVector3(dest + normalOffset, FastNormalize(m.Direction(LoadVector3(source + normalOffset))));
        if (copyBytes > 0)
            memcpy(dest + copyOffset, source + copyOffset, size_t(copyBytes));
        if (Tangents)
        {
            StoreVector3(dest + tangentOffset, FastNormalize(m.Direction(LoadVector3(source + tangentOffset))));
            // The tangent's fourth float is its handedness, not a direction, so it is copied
            // untouched.
            memcpy(dest + tangentOffset + 12, source + tangentOffset + 12, 4);
        }
        // Uses the deformed position, so the box fits the output and not the source mesh.
        if (Bounds)
            bounds.Encapsulate(outPosition);
        source += info.sourceStride;
        dest += info.destStride;
    }
}

template<bool Normals, bool Tangents, bool Bounds, bool Fixed>
void SkinWithBones(const SkinMeshInfo& info, MinMaxAABB& bounds)
{
    switch (info.bonesPerVertex)
    {
    case 1:
        SkinVariant<1, Normals, Tangents, Bounds, Fixed>(info, bounds);
        break;
    case 2:
        SkinVariant<2, Normals, Tangents, Bounds, Fixed>(info, bounds);
        break;
    case 4:
        SkinVariant<4, Normals, Tangents, Bounds, Fixed>(info, bounds);
        break;
    default:
        break;
    }
}

template<bool Bounds>
void SkinWithOutputs(const SkinMeshInfo& info, MinMaxAABB& bounds)
{
    if (!info.hasNormals)
    {
        // Tangents without normals are still transformed, so the whole output vertex is written.
        if (info.hasTangents)
            SkinWithBones<false, true, Bounds, false>(info, bounds);
        else
            SkinWithBones<false, false, Bounds, false>(info, bounds);
        return;
    }
    // A block that starts at 24 follows directly on position and normal, and 8 bytes of it put a
    // tangent at 32. That is what the constants of the Fixed variant assume, so this test must
    // stay in step with them.
    const bool fixed = info.copyOffset == 24 && info.copyBytes == 8;
    if (fixed)
    {
        if (info.hasTangents)
            SkinWithBones<true, true, Bounds, true>(info, bounds);
        else
            SkinWithBones<true, false, Bounds, true>(info, bounds);
    }
    else
    {
        if (info.hasTangents)
            SkinWithBones<true, true, Bounds, false>(info, bounds);
        else
            SkinWithBones<true, false, Bounds, false>(info, bounds);
    }
}
} // namespace

void SkinGeneric(SkinMeshInfo& info)
{
    // Passed down in both cases, but only the variants with Bounds set write to it.
    MinMaxAABB bounds;
    if (info.outBounds != nullptr)
    {
        SkinWithOutputs<true>(info, bounds);
        *info.outBounds = AABB(bounds.GetCenter(), bounds.GetExtent());
    }
    else
        SkinWithOutputs<false>(info, bounds);
}

void SkinMesh(SkinMeshInfo& info)
{
    alignas(32) uint8_t stackRoom[kSkinMatricesStackBytes];
    void* heapRoom = nullptr;
    uint8_t* room = nullptr;
    if (info.boneCount > 0)
    {
        // 30 bones need 30 * 64 + 31 = 1951 bytes and fit; 31 bones need 2015 and go to the heap.
        if (SkinMatricesFitOnStack(info.boneCount))
            room = stackRoom;
        else
        {
            heapRoom = malloc(size_t(info.boneCount) * 64 + 31);
            // Without room for the matrices the call ends with the destination vertices and the
            // bounds untouched.
            if (heapRoom == nullptr)
                return;
            // Rounds up to a multiple of 32, using the 31 spare bytes: 0x1010 becomes 0x1020. The
            // original pointer is kept because free needs it.
            room = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(heapRoom) + 31) & ~uintptr_t(31));
        }
    }
    info.skinMatrices = reinterpret_cast<Matrix4x4f*>(room);
    for (int i = 0; i < info.boneCount; i++)
    {
        Matrix4x4f rootBone;
        // Read from right to left, a vertex goes through the bind pose into the bone's space,
        // through the bone into the world, then through the root matrix into the output's space.
        MultiplyMatrices4x4(info.rootMatrix, info.boneWorldMatrices[i], rootBone);
        MultiplyMatrices4x4(rootBone, info.bindPoses[i], info.skinMatrices[i]);
    }
    if (!SkinSSE(info))
        SkinGeneric(info);
    // The room ends with this call, so the pointer must not stay behind in the caller's info.
    info.skinMatrices = nullptr;
    free(heapRoom);
}

// --- Vertex routines ---------------------------------------------------------------------------------

void CalculateNormals(const Vector3f* positions, const int32_t* triangles, int vertexCount, int triangleCount,
                      Vector3f* normals)
{
    // The sums below add to these entries, so they must start at zero.
    for (int i = 0; i < vertexCount; i++)
        normals[i] = Vector3f::zero;
    for (int t = 0; t < triangleCount; t++)
    {
        // As unsigned, a negative index becomes huge (-1 is 4294967295), so one comparison per
        // index rejects both ends.
        const uint32_t i0 = uint32_t(triangles[t * 3]), i1 = uint32_t(triangles[t * 3 + 1]),
                       i2 = uint32_t(triangles[t * 3 + 2]);
        if (i0 >= uint32_t(vertexCount) || i1 >= uint32_t(vertexCount) || i2 >= uint32_t(vertexCount))
            continue;
        // The cross product's length is twice the triangle's area: legs of 2 and 3 at a right
        // angle give 6. Leaving it unnormalised is what weights the sum by area.
        const Vector3f face = Cross(positions[i1] - positions[i0], positions[i2] - positions[i0]);
        normals[i0] += face;
        normals[i1] += face;
        normals[i2] += face;
    }
    for (int i = 0; i < vertexCount; i++)
        normals[i] = NormalizeSafe(normals[i]);
}

int TransformVertexChannelsStrided(const void* positions, const void* normals, const void* colors, const void* uv0,
                                   const void* uv1, const void* tangents, uint8_t* out, const Matrix4x4f& matrix,
                                   size_t count, int stride, bool swapRedBlue)
{
    const uint8_t* p = static_cast<const uint8_t*>(positions);
    const uint8_t* n = static_cast<const uint8_t*>(normals);
    const uint8_t* c = static_cast<const uint8_t*>(colors);
    const uint8_t* t0 = static_cast<const uint8_t*>(uv0);
    const uint8_t* t1 = static_cast<const uint8_t*>(uv1);
    const uint8_t* t = static_cast<const uint8_t*>(tangents);
    // Position, normal and one set of texture coordinates give 12 + 12 + 8 = 32. The writes below
    // must advance out by the same amounts.
    const int size = (p ? 12 : 0) + (n ? 12 : 0) + (c ? 4 : 0) + (t0 ? 8 : 0) + (t1 ? 8 : 0) + (t ? 16 : 0);
    for (size_t i = 0; i < count; i++)
    {
        // One stride serves all sources, whereas the output is packed and advances only by the
        // channels present.
        const size_t offset = i * size_t(stride);
        if (p)
        {
            StoreVector3(out, TransformPoint(matrix, LoadVector3(p + offset)));
            out += 12;
        }
        if (n)
        {
            StoreVector3(out, matrix.MultiplyVector3(LoadVector3(n + offset)));
            out += 12;
        }
        if (c)
        {
            // Swapped in a local copy so the source stays unchanged: bytes 1 2 3 4 are written as
            // 3 2 1 4.
            uint8_t color[4];
            memcpy(color, c + offset, 4);
            if (swapRedBlue)
                std::swap(color[0], color[2]);
            memcpy(out, color, 4);
            out += 4;
        }
        if (t0)
        {
            memcpy(out, t0 + offset, 8);
            out += 8;
        }
        if (t1)
        {
            memcpy(out, t1 + offset, 8);
            out += 8;
        }
        if (t)
        {
            StoreVector3(out, matrix.MultiplyVector3(LoadVector3(t + offset)));
            memcpy(out + 12, t + offset + 12, 4);
            out += 16;
        }
    }
    // Depends only on which channels are present, so it is valid even for a count of 0.
    return size;
}

float InverseSqrtSafe(float x)
{
    // Zero is returned as it is, avoiding an infinite result; 4 gives 0.5. A negative x gives NaN.
    return x != 0.0f ? 1.0f / std::sqrt(x) : x;
}
