#pragma once
// What the vector skinning kernels share: their argument record, the copy of the block between
// normal and tangent, and the call that picks a kernel for a record from a kernel set's table and
// runs it. Each kernel set (SSE2; AVX2 with FMA) fills a table of its own instantiations.

#include <emmintrin.h>

#include <cstring>

#include "Runtime/Filters/Mesh/MeshSkinning.h"

enum SkinKernelOutputs
{
    kSkinPositions = 0,
    kSkinPositionsNormals = 1,
    kSkinPositionsNormalsTangents = 2,
};

struct SkinKernelArguments
{
    const uint8_t* source;
    uint8_t* dest;
    int vertexCount;
    const Matrix4x4f* skin;
    const void* influences;
    int normalOffset;
    int tangentOffset;
    int copyOffset;
    int copyWords;
    int sourceStride;
    int destStride;
    float* minimum;
    float* maximum;
};

typedef void (*SkinKernel)(const SkinKernelArguments&);

// Kernels by bounds (without, with), outputs and bones per vertex (1, 2, 4).
struct SkinKernelTable
{
    SkinKernel kernels[2][3][3];
};

// Fills a table from a kernel set whose Run<Bones, Output, Bounds> is one kernel.
template<class Set>
constexpr SkinKernelTable MakeSkinKernelTable()
{
    SkinKernelTable table = {};
    table.kernels[0][0][0] = &Set::template Run<1, kSkinPositions, false>;
    table.kernels[0][0][1] = &Set::template Run<2, kSkinPositions, false>;
    table.kernels[0][0][2] = &Set::template Run<4, kSkinPositions, false>;
    table.kernels[0][1][0] = &Set::template Run<1, kSkinPositionsNormals, false>;
    table.kernels[0][1][1] = &Set::template Run<2, kSkinPositionsNormals, false>;
    table.kernels[0][1][2] = &Set::template Run<4, kSkinPositionsNormals, false>;
    table.kernels[0][2][0] = &Set::template Run<1, kSkinPositionsNormalsTangents, false>;
    table.kernels[0][2][1] = &Set::template Run<2, kSkinPositionsNormalsTangents, false>;
    table.kernels[0][2][2] = &Set::template Run<4, kSkinPositionsNormalsTangents, false>;
    table.kernels[1][0][0] = &Set::template Run<1, kSkinPositions, true>;
    table.kernels[1][0][1] = &Set::template Run<2, kSkinPositions, true>;
    table.kernels[1][0][2] = &Set::template Run<4, kSkinPositions, true>;
    table.kernels[1][1][0] = &Set::template Run<1, kSkinPositionsNormals, true>;
    table.kernels[1][1][1] = &Set::template Run<2, kSkinPositionsNormals, true>;
    table.kernels[1][1][2] = &Set::template Run<4, kSkinPositionsNormals, true>;
    table.kernels[1][2][0] = &Set::template Run<1, kSkinPositionsNormalsTangents, true>;
    table.kernels[1][2][1] = &Set::template Run<2, kSkinPositionsNormalsTangents, true>;
    table.kernels[1][2][2] = &Set::template Run<4, kSkinPositionsNormalsTangents, true>;
    return table;
}

// Runs the table's kernel for the record; false, with nothing written, when the record has
// tangents without normals or bones per vertex other than 1, 2 or 4.
bool RunSkinKernels(SkinMeshInfo& info, const SkinKernelTable& table);

// One lane in all four, with the integer shuffle: it leaves its source intact, which saves the
// register copy the two-operand float shuffle needs.
template<int Lane>
inline __m128 SkinSplat(__m128 v)
{
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(Lane, Lane, Lane, Lane)));
}

// Squared lengths of directions whose fourth lane is zero: lane 0 a's, lane 1 b's.
inline __m128 SkinSquaredLengths(__m128 a, __m128 b)
{
    const __m128 aa = _mm_mul_ps(a, a), bb = _mm_mul_ps(b, b);
    const __m128 sums = _mm_add_ps(_mm_unpacklo_ps(aa, bb), _mm_unpackhi_ps(aa, bb));
    return _mm_add_ps(sums, _mm_movehl_ps(sums, sums));
}
// The same for one direction, in lane 0.
inline __m128 SkinSquaredLength(__m128 a)
{
    const __m128 aa = _mm_mul_ps(a, a);
    const __m128 sums = _mm_add_ps(aa, _mm_movehl_ps(aa, aa));
    return _mm_add_ss(sums, SkinSplat<1>(sums));
}

// A 12-byte field written exactly, from the first three lanes.
inline void StoreSkinField3(uint8_t* p, __m128 v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
    _mm_store_ss(reinterpret_cast<float*>(p + 8), _mm_movehl_ps(v, v));
}

// The box a kernel starts from and the box it hands back; the fourth lane is ignored.
inline void LoadSkinBounds(const SkinKernelArguments& a, __m128& minimum, __m128& maximum)
{
    minimum = _mm_setr_ps(a.minimum[0], a.minimum[1], a.minimum[2], 0.0f);
    maximum = _mm_setr_ps(a.maximum[0], a.maximum[1], a.maximum[2], 0.0f);
}
inline void StoreSkinBounds(const SkinKernelArguments& a, __m128 minimum, __m128 maximum)
{
    float out[4];
    _mm_storeu_ps(out, minimum);
    memcpy(a.minimum, out, 12);
    _mm_storeu_ps(out, maximum);
    memcpy(a.maximum, out, 12);
}

// The block between normal and tangent: 16-byte chunks, then the remaining 0 to 3 words.
inline void CopySkinBlock(const SkinKernelArguments& a, const uint8_t* source, uint8_t* dest)
{
    const uint8_t* from = source + a.copyOffset;
    uint8_t* to = dest + a.copyOffset;
    for (int c = a.copyWords >> 2; c > 0; c--, from += 16, to += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    switch (a.copyWords & 3)
    {
    case 1:
        _mm_store_ss(reinterpret_cast<float*>(to), _mm_load_ss(reinterpret_cast<const float*>(from)));
        break;
    case 2:
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
        break;
    case 3:
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
        _mm_store_ss(reinterpret_cast<float*>(to + 8), _mm_load_ss(reinterpret_cast<const float*>(from + 8)));
        break;
    default:
        break;
    }
}
