// The SSE2 skinning kernels: one per bones per vertex (1, 2, 4), outputs (positions; with normals;
// with normals and tangents) and bounds. They compute the deformation of the generic loops with
// four-lane arithmetic; normals and tangents are scaled by the reciprocal square root of their
// squared length (the hardware estimate refined by one Newton step). Matrices are not prefetched:
// the skin matrices of a mesh stay in the first-level cache, and the streams are linear, which
// the hardware prefetcher follows.
//
// The 12-byte position and normal fields are read with 16-byte loads whose fourth lane is
// ignored. Such a load reaches at most 4 bytes into the next vertex, so the last vertex reads its
// fields with exact 12-byte loads and nothing past the source is touched. Fields are written with
// exact 12-byte stores, leaving the bytes after them as the copy writes them.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "Runtime/Filters/Mesh/MeshSkinningKernels.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Utilities/CPUInfo.h"

namespace
{
template<bool Exact>
inline __m128 Load3(const uint8_t* p)
{
    if (Exact)
    {
        const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        return _mm_movelh_ps(xy, _mm_load_ss(reinterpret_cast<const float*>(p + 8)));
    }
    return _mm_loadu_ps(reinterpret_cast<const float*>(p));
}

// x * c0 + y * c1 + z * c2 of a vector's first three lanes.
inline __m128 TransformDirection(__m128 c0, __m128 c1, __m128 c2, __m128 v)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(SkinSplat<0>(v), c0), _mm_mul_ps(SkinSplat<1>(v), c1)),
                      _mm_mul_ps(SkinSplat<2>(v), c2));
}

// 1 / sqrt(s) per lane: the hardware estimate (12 bits) refined by one Newton step to about 22
// bits. Lanes outside the normal floats give 0: a zero (or vanishing) vector stays zero instead of
// becoming NaN or infinite (the estimate treats denormal input as zero), and a vector whose
// squared length overflows becomes zero as well instead of NaN.
inline __m128 InverseLengths(__m128 squared)
{
    const __m128 estimate = _mm_rsqrt_ps(squared);
    const __m128 refined = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), estimate),
                                      _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_mul_ps(squared, estimate), estimate)));
    const __m128 normal = _mm_and_ps(_mm_cmpge_ps(squared, _mm_set1_ps(1.17549435e-38f)),
                                     _mm_cmple_ps(squared, _mm_set1_ps(3.40282347e+38f)));
    return _mm_and_ps(refined, normal);
}

// The weighted sum of the vertex's bone matrices, as four columns (rows 0 to 3). Skin matrices are
// 16-byte aligned, so their columns are aligned loads. Four bones are summed as a tree,
// (w0 m0 + w1 m1) + (w2 m2 + w3 m3), for a short dependency chain.
template<int Bones>
inline void BlendColumns(const Matrix4x4f* skin, const uint8_t* influence, __m128& c0, __m128& c1, __m128& c2,
                         __m128& c3)
{
    if (Bones == 1)
    {
        int32_t index;
        memcpy(&index, influence, 4);
        const float* m = skin[index].m_Data;
        c0 = _mm_load_ps(m);
        c1 = _mm_load_ps(m + 4);
        c2 = _mm_load_ps(m + 8);
        c3 = _mm_load_ps(m + 12);
        return;
    }
    const __m128 weights = Bones == 2 ? _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(influence)))
                                      : _mm_loadu_ps(reinterpret_cast<const float*>(influence));
    int32_t indices[Bones];
    memcpy(indices, influence + Bones * 4, sizeof(indices));
    const float* m = skin[indices[0]].m_Data;
    __m128 w = SkinSplat<0>(weights);
    c0 = _mm_mul_ps(w, _mm_load_ps(m));
    c1 = _mm_mul_ps(w, _mm_load_ps(m + 4));
    c2 = _mm_mul_ps(w, _mm_load_ps(m + 8));
    c3 = _mm_mul_ps(w, _mm_load_ps(m + 12));
    m = skin[indices[1]].m_Data;
    w = SkinSplat<1>(weights);
    c0 = _mm_add_ps(c0, _mm_mul_ps(w, _mm_load_ps(m)));
    c1 = _mm_add_ps(c1, _mm_mul_ps(w, _mm_load_ps(m + 4)));
    c2 = _mm_add_ps(c2, _mm_mul_ps(w, _mm_load_ps(m + 8)));
    c3 = _mm_add_ps(c3, _mm_mul_ps(w, _mm_load_ps(m + 12)));
    if (Bones == 4)
    {
        m = skin[indices[Bones > 2 ? 2 : 0]].m_Data;
        w = SkinSplat<2>(weights);
        __m128 d0 = _mm_mul_ps(w, _mm_load_ps(m));
        __m128 d1 = _mm_mul_ps(w, _mm_load_ps(m + 4));
        __m128 d2 = _mm_mul_ps(w, _mm_load_ps(m + 8));
        __m128 d3 = _mm_mul_ps(w, _mm_load_ps(m + 12));
        m = skin[indices[Bones > 2 ? 3 : 0]].m_Data;
        w = SkinSplat<3>(weights);
        d0 = _mm_add_ps(d0, _mm_mul_ps(w, _mm_load_ps(m)));
        d1 = _mm_add_ps(d1, _mm_mul_ps(w, _mm_load_ps(m + 4)));
        d2 = _mm_add_ps(d2, _mm_mul_ps(w, _mm_load_ps(m + 8)));
        d3 = _mm_add_ps(d3, _mm_mul_ps(w, _mm_load_ps(m + 12)));
        c0 = _mm_add_ps(c0, d0);
        c1 = _mm_add_ps(c1, d1);
        c2 = _mm_add_ps(c2, d2);
        c3 = _mm_add_ps(c3, d3);
    }
}

template<int Bones, int Output, bool Bounds, bool Exact>
inline void SkinVertex(const SkinKernelArguments& a, const uint8_t* source, uint8_t* dest, const uint8_t* influence,
                       __m128& minimum, __m128& maximum, __m128 xyzMask)
{
    __m128 c0, c1, c2, c3;
    BlendColumns<Bones>(a.skin, influence, c0, c1, c2, c3);

    const __m128 position = _mm_add_ps(TransformDirection(c0, c1, c2, Load3<Exact>(source)), c3);
    StoreSkinField3(dest, position);
    if (Bounds)
    {
        minimum = _mm_min_ps(minimum, position);
        maximum = _mm_max_ps(maximum, position);
    }
    if (Output != kSkinPositions)
    {
        // Directions ignore the fourth row, so that their fourth lane is zero and drops out of
        // their squared lengths.
        c0 = _mm_and_ps(c0, xyzMask);
        c1 = _mm_and_ps(c1, xyzMask);
        c2 = _mm_and_ps(c2, xyzMask);
        __m128 normal = TransformDirection(c0, c1, c2, Load3<Exact>(source + a.normalOffset));
        if (Output == kSkinPositionsNormalsTangents)
        {
            const __m128 tangentSource = _mm_loadu_ps(reinterpret_cast<const float*>(source + a.tangentOffset));
            __m128 tangent = TransformDirection(c0, c1, c2, tangentSource);
            // Both lengths at once: lane 0 the normal's, lane 1 the tangent's.
            const __m128 inverse = InverseLengths(SkinSquaredLengths(normal, tangent));
            normal = _mm_mul_ps(normal, SkinSplat<0>(inverse));
            tangent = _mm_mul_ps(tangent, SkinSplat<1>(inverse));
            StoreSkinField3(dest + a.normalOffset, normal);
            CopySkinBlock(a, source, dest);
            // The tangent's fourth lane is zero: the source's w (the handedness) goes into it.
            const __m128 wMask = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
            _mm_storeu_ps(reinterpret_cast<float*>(dest + a.tangentOffset),
                          _mm_or_ps(_mm_and_ps(tangent, xyzMask), _mm_and_ps(tangentSource, wMask)));
            return;
        }
        const __m128 inverse = InverseLengths(SkinSquaredLength(normal));
        normal = _mm_mul_ps(normal, SkinSplat<0>(inverse));
        StoreSkinField3(dest + a.normalOffset, normal);
    }
    // Without normals the colours and texture coordinates after the position are copied too, so
    // that the whole output vertex is written.
    CopySkinBlock(a, source, dest);
}

template<int Bones, int Output, bool Bounds>
void SkinLoop(const SkinKernelArguments& arguments)
{
    // A local copy: the stores into the vertices could alias the caller's record, which would
    // make the compiler reload every offset per vertex.
    const SkinKernelArguments a = arguments;
    constexpr int kInfluenceStride = Bones == 1 ? 4 : Bones == 2 ? 16 : 32;
    const __m128 xyzMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    __m128 minimum = _mm_setzero_ps(), maximum = _mm_setzero_ps();
    if (Bounds)
        LoadSkinBounds(a, minimum, maximum);
    const uint8_t* source = a.source;
    uint8_t* dest = a.dest;
    const uint8_t* influence = static_cast<const uint8_t*>(a.influences);
    for (int v = 0; v + 1 < a.vertexCount; v++)
    {
        SkinVertex<Bones, Output, Bounds, false>(a, source, dest, influence, minimum, maximum, xyzMask);
        source += a.sourceStride;
        dest += a.destStride;
        influence += kInfluenceStride;
    }
    if (a.vertexCount > 0)
        SkinVertex<Bones, Output, Bounds, true>(a, source, dest, influence, minimum, maximum, xyzMask);
    if (Bounds)
        StoreSkinBounds(a, minimum, maximum);
}

struct SSE2Kernels
{
    template<int Bones, int Output, bool Bounds>
    static void Run(const SkinKernelArguments& arguments)
    {
        SkinLoop<Bones, Output, Bounds>(arguments);
    }
};

constexpr SkinKernelTable kSSE2KernelTable = MakeSkinKernelTable<SSE2Kernels>();
} // namespace

bool RunSkinKernels(SkinMeshInfo& info, const SkinKernelTable& table)
{
    if (info.hasTangents && !info.hasNormals)
        return false;
    const int bones = info.bonesPerVertex == 1 ? 0 : info.bonesPerVertex == 2 ? 1 : info.bonesPerVertex == 4 ? 2 : -1;
    if (bones < 0)
        return false;
    const int output = !info.hasNormals ? kSkinPositions : info.hasTangents ? kSkinPositionsNormalsTangents : kSkinPositionsNormals;
    const SkinKernel kernel = table.kernels[info.outBounds != nullptr ? 1 : 0][output][bones];
    const MinMaxAABB empty;
    float minimum[3] = {empty.m_Min.x, empty.m_Min.y, empty.m_Min.z};
    float maximum[3] = {empty.m_Max.x, empty.m_Max.y, empty.m_Max.z};
    const SkinKernelArguments arguments = {info.sourceVertices, info.destVertices, info.vertexCount, info.skinMatrices,
                                           info.influences,     info.normalOffset, info.tangentOffset, info.copyOffset,
                                           info.copyBytes / 4,  info.sourceStride, info.destStride,    minimum,
                                           maximum};
    kernel(arguments);
    if (info.outBounds != nullptr)
    {
        const MinMaxAABB bounds(Vector3f(minimum[0], minimum[1], minimum[2]), Vector3f(maximum[0], maximum[1], maximum[2]));
        *info.outBounds = AABB(bounds.GetCenter(), bounds.GetExtent());
    }
    return true;
}

bool SkinSSEKernels(SkinMeshInfo& info)
{
    return RunSkinKernels(info, kSSE2KernelTable);
}

bool SkinSSE(SkinMeshInfo& info)
{
    if (HasSkinAVX2Support())
        return SkinAVX2Kernels(info);
    if (!CPUInfo::HasSSE2Support())
        return false;
    return SkinSSEKernels(info);
}
