// The skinning kernels for processors with AVX2 and fused multiply-add: the same deformation as
// the SSE2 kernels with fewer instructions per vertex, which is what bounds those (the matrices
// stay in the first-level cache and the streams are read once, in order).
//
// - A bone's skin matrix is two 256-bit registers (columns 0-1 and 2-3), so blending four bones
//   takes eight multiply-adds instead of sixteen multiplies and twelve adds.
// - Each coordinate of a position, normal or tangent is broadcast straight from the vertex (a
//   load, no shuffle) and multiply-added onto the blended columns.
// - Every load reads exactly the bytes of its field, so nothing past the source is touched.
//
// Results differ from the SSE2 kernels by the rounding of the fused operations only.
#include <immintrin.h>

#include <cstring>

#include "Runtime/Filters/Mesh/MeshSkinningKernels.h"
#include "Runtime/Filters/Mesh/Mesh.h"

#define SKIN_WIDE __attribute__((target("avx2,fma")))

namespace
{
namespace wide
{
SKIN_WIDE inline __m128 Broadcast(const uint8_t* p)
{
    float f;
    memcpy(&f, p, 4);
    return _mm_set1_ps(f);
}

SKIN_WIDE inline __m256 Broadcast256(const uint8_t* p)
{
    float f;
    memcpy(&f, p, 4);
    return _mm256_set1_ps(f);
}

// x * c0 + y * c1 + z * c2 of the three floats at p.
SKIN_WIDE inline __m128 TransformDirection(__m128 c0, __m128 c1, __m128 c2, const uint8_t* p)
{
    return _mm_fmadd_ps(Broadcast(p + 8), c2, _mm_fmadd_ps(Broadcast(p + 4), c1, _mm_mul_ps(Broadcast(p), c0)));
}

// 1 / sqrt(s) per lane, as the SSE2 kernels compute it (estimate and one Newton step), with lanes
// outside the normal floats giving 0.
SKIN_WIDE inline __m128 InverseLengths(__m128 squared)
{
    const __m128 estimate = _mm_rsqrt_ps(squared);
    const __m128 refined = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), estimate),
                                      _mm_fnmadd_ps(_mm_mul_ps(squared, estimate), estimate, _mm_set1_ps(3.0f)));
    const __m128 normal = _mm_and_ps(_mm_cmp_ps(squared, _mm_set1_ps(1.17549435e-38f), _CMP_GE_OQ),
                                     _mm_cmp_ps(squared, _mm_set1_ps(3.40282347e+38f), _CMP_LE_OQ));
    return _mm_and_ps(refined, normal);
}

// The weighted sum of the vertex's bone matrices as columns 0-1 and 2-3. Four bones are summed as
// (w0 m0 + w1 m1) + (w2 m2 + w3 m3), for a short dependency chain.
template<int Bones>
SKIN_WIDE inline void BlendColumns(const Matrix4x4f* skin, const uint8_t* influence, __m256& c01, __m256& c23)
{
    if (Bones == 1)
    {
        int32_t index;
        memcpy(&index, influence, 4);
        const float* m = skin[index].m_Data;
        c01 = _mm256_loadu_ps(m);
        c23 = _mm256_loadu_ps(m + 8);
        return;
    }
    int32_t indices[Bones];
    memcpy(indices, influence + Bones * 4, sizeof(indices));
    const float* m = skin[indices[0]].m_Data;
    __m256 w = Broadcast256(influence);
    c01 = _mm256_mul_ps(w, _mm256_loadu_ps(m));
    c23 = _mm256_mul_ps(w, _mm256_loadu_ps(m + 8));
    m = skin[indices[1]].m_Data;
    w = Broadcast256(influence + 4);
    c01 = _mm256_fmadd_ps(w, _mm256_loadu_ps(m), c01);
    c23 = _mm256_fmadd_ps(w, _mm256_loadu_ps(m + 8), c23);
    if (Bones == 4)
    {
        m = skin[indices[Bones > 2 ? 2 : 0]].m_Data;
        w = Broadcast256(influence + 8);
        __m256 d01 = _mm256_mul_ps(w, _mm256_loadu_ps(m));
        __m256 d23 = _mm256_mul_ps(w, _mm256_loadu_ps(m + 8));
        m = skin[indices[Bones > 2 ? 3 : 0]].m_Data;
        w = Broadcast256(influence + 12);
        d01 = _mm256_fmadd_ps(w, _mm256_loadu_ps(m), d01);
        d23 = _mm256_fmadd_ps(w, _mm256_loadu_ps(m + 8), d23);
        c01 = _mm256_add_ps(c01, d01);
        c23 = _mm256_add_ps(c23, d23);
    }
}

template<int Bones, int Output, bool Bounds>
SKIN_WIDE inline void SkinVertex(const SkinKernelArguments& a, const uint8_t* source, uint8_t* dest,
                                 const uint8_t* influence, __m128& minimum, __m128& maximum)
{
    __m256 c01, c23;
    BlendColumns<Bones>(a.skin, influence, c01, c23);
    __m128 c0 = _mm256_castps256_ps128(c01), c1 = _mm256_extractf128_ps(c01, 1);
    __m128 c2 = _mm256_castps256_ps128(c23);
    const __m128 c3 = _mm256_extractf128_ps(c23, 1);

    const __m128 position =
        _mm_fmadd_ps(Broadcast(source + 8), c2, _mm_fmadd_ps(Broadcast(source + 4), c1, _mm_fmadd_ps(Broadcast(source), c0, c3)));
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
        const __m128 xyzMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
        c0 = _mm_and_ps(c0, xyzMask);
        c1 = _mm_and_ps(c1, xyzMask);
        c2 = _mm_and_ps(c2, xyzMask);
        __m128 normal = TransformDirection(c0, c1, c2, source + a.normalOffset);
        if (Output == kSkinPositionsNormalsTangents)
        {
            __m128 tangent = TransformDirection(c0, c1, c2, source + a.tangentOffset);
            // Both lengths at once: lane 0 the normal's, lane 1 the tangent's.
            const __m128 inverse = InverseLengths(SkinSquaredLengths(normal, tangent));
            normal = _mm_mul_ps(normal, SkinSplat<0>(inverse));
            tangent = _mm_mul_ps(tangent, SkinSplat<1>(inverse));
            StoreSkinField3(dest + a.normalOffset, normal);
            CopySkinBlock(a, source, dest);
            // The tangent's fourth lane takes the source's w (the handedness).
            const __m128 handedness = Broadcast(source + a.tangentOffset + 12);
            _mm_storeu_ps(reinterpret_cast<float*>(dest + a.tangentOffset), _mm_blend_ps(tangent, handedness, 8));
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
SKIN_WIDE void SkinLoop(const SkinKernelArguments& arguments)
{
    // A local copy: the stores into the vertices could alias the caller's record, which would
    // make the compiler reload every offset per vertex.
    const SkinKernelArguments a = arguments;
    constexpr int kInfluenceStride = Bones == 1 ? 4 : Bones == 2 ? 16 : 32;
    __m128 minimum = _mm_setzero_ps(), maximum = _mm_setzero_ps();
    if (Bounds)
        LoadSkinBounds(a, minimum, maximum);
    const uint8_t* source = a.source;
    uint8_t* dest = a.dest;
    const uint8_t* influence = static_cast<const uint8_t*>(a.influences);
    for (int v = 0; v < a.vertexCount; v++)
    {
        SkinVertex<Bones, Output, Bounds>(a, source, dest, influence, minimum, maximum);
        source += a.sourceStride;
        dest += a.destStride;
        influence += kInfluenceStride;
    }
    if (Bounds)
        StoreSkinBounds(a, minimum, maximum);
}

struct Kernels
{
    template<int Bones, int Output, bool Bounds>
    static void Run(const SkinKernelArguments& arguments)
    {
        SkinLoop<Bones, Output, Bounds>(arguments);
    }
};

constexpr SkinKernelTable kKernelTable = MakeSkinKernelTable<Kernels>();
} // namespace wide
} // namespace

bool SkinAVX2Kernels(SkinMeshInfo& info)
{
    return RunSkinKernels(info, wide::kKernelTable);
}

bool HasSkinAVX2Support()
{
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}
