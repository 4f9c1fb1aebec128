// The SSE2 skinning kernels: one per bones per vertex (1, 2, 4), outputs (positions; with normals;
// with normals and tangents) and bounds. They compute the deformation of the generic loops with
// four-lane arithmetic; normals and tangents are scaled by the approximate reciprocal (about 12
// bits) of their exact length.
//
// The 12-byte position and normal fields are read with 16-byte loads whose fourth lane is
// ignored. Such a load reaches at most 4 bytes into the next vertex, so the last vertex reads its
// fields with exact 12-byte loads and nothing past the source is touched. Fields are written with
// exact 12-byte stores, leaving the bytes after them as the copy writes them.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Utilities/CPUInfo.h"

namespace
{
enum Outputs
{
    kPositions = 0,
    kPositionsNormals = 1,
    kPositionsNormalsTangents = 2,
};

struct KernelArguments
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

template<bool Exact>
inline __m128 Load3(const uint8_t* p)
{
    if (Exact)
    {
        const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        float z;
        memcpy(&z, p + 8, 4);
        return _mm_movelh_ps(xy, _mm_set_ss(z));
    }
    return _mm_loadu_ps(reinterpret_cast<const float*>(p));
}

inline void Store3(uint8_t* p, __m128 v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
    const float z = _mm_cvtss_f32(_mm_movehl_ps(v, v));
    memcpy(p + 8, &z, 4);
}

inline __m128 Splat(__m128 v, int lane)
{
    switch (lane)
    {
    case 0:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    case 1:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    case 2:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    default:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    }
}

inline __m128 TransformDirection(const __m128 columns[4], __m128 v)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(Splat(v, 0), columns[0]), _mm_mul_ps(Splat(v, 1), columns[1])),
                      _mm_mul_ps(Splat(v, 2), columns[2]));
}

// The sum of the first three lanes, in every lane.
inline __m128 Dot3(__m128 v, __m128 xyzMask)
{
    const __m128 s = _mm_and_ps(_mm_mul_ps(v, v), xyzMask);
    const __m128 t = _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_add_ps(t, _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 0, 3, 2)));
}

// 1 / length from the exact square root and the approximate reciprocal; 0 for a zero length, so
// that a zero vector stays zero instead of becoming NaN.
inline __m128 InverseLength(__m128 squared)
{
    const __m128 length = _mm_sqrt_ps(squared);
    return _mm_and_ps(_mm_rcp_ps(length), _mm_cmpgt_ps(length, _mm_setzero_ps()));
}

// copy length / 4 chunks of 16 bytes, then the remaining words one at a time.
inline void CopyBlock(const KernelArguments& a, const uint8_t* source, uint8_t* dest)
{
    const uint8_t* from = source + a.copyOffset;
    uint8_t* to = dest + a.copyOffset;
    const int chunks = a.copyWords / 4;
    for (int c = 0; c < chunks; c++, from += 16, to += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    for (int w = 0; w < a.copyWords % 4; w++, from += 4, to += 4)
        memcpy(to, from, 4);
}

template<int Bones>
inline void BlendColumns(const Matrix4x4f* skin, const uint8_t* influence, __m128 columns[4])
{
    if (Bones == 1)
    {
        int32_t index;
        memcpy(&index, influence, 4);
        const float* m = skin[index].m_Data;
        for (int j = 0; j < 4; j++)
            columns[j] = _mm_load_ps(m + j * 4);
        return;
    }
    float weights[Bones];
    int32_t indices[Bones];
    memcpy(weights, influence, sizeof(weights));
    memcpy(indices, influence + sizeof(weights), sizeof(indices));
    const float* matrices[Bones];
    for (int k = 0; k < Bones; k++)
    {
        matrices[k] = skin[indices[k]].m_Data;
        _mm_prefetch(reinterpret_cast<const char*>(matrices[k]), _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char*>(matrices[k] + 8), _MM_HINT_NTA);
    }
    for (int j = 0; j < 4; j++)
    {
        __m128 sum = _mm_mul_ps(_mm_set1_ps(weights[0]), _mm_load_ps(matrices[0] + j * 4));
        for (int k = 1; k < Bones; k++)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weights[k]), _mm_load_ps(matrices[k] + j * 4)));
        columns[j] = sum;
    }
}

template<int Bones, int Output, bool Bounds, bool Exact>
inline void SkinVertex(const KernelArguments& a, const uint8_t* source, uint8_t* dest, const uint8_t* influence,
                       __m128& minimum, __m128& maximum, __m128 xyzMask, __m128 wMask)
{
    _mm_prefetch(reinterpret_cast<const char*>(source + 64), _MM_HINT_NTA);
    __m128 columns[4];
    BlendColumns<Bones>(a.skin, influence, columns);

    const __m128 p = Load3<Exact>(source);
    const __m128 position = _mm_add_ps(TransformDirection(columns, p), columns[3]);
    Store3(dest, position);
    if (Bounds)
    {
        minimum = _mm_min_ps(minimum, position);
        maximum = _mm_max_ps(maximum, position);
    }
    if (Output == kPositions)
    {
        // Colours and texture coordinates after a position without normal are copied too, so
        // that the whole output vertex is written.
        CopyBlock(a, source, dest);
        return;
    }

    __m128 normal = TransformDirection(columns, Load3<Exact>(source + a.normalOffset));
    __m128 tangentSource = _mm_setzero_ps(), tangent = _mm_setzero_ps();
    if (Output == kPositionsNormalsTangents)
    {
        tangentSource = _mm_loadu_ps(reinterpret_cast<const float*>(source + a.tangentOffset));
        tangent = TransformDirection(columns, tangentSource);
        // Both squared lengths in one register: the normal's in lanes 0 and 1, the tangent's in 2
        // and 3, so one square root and one reciprocal serve both.
        const __m128 squared = _mm_shuffle_ps(Dot3(normal, xyzMask), Dot3(tangent, xyzMask), _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 inverse = InverseLength(squared);
        normal = _mm_mul_ps(normal, _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(0, 0, 0, 0)));
        tangent = _mm_mul_ps(tangent, _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(2, 2, 2, 2)));
    }
    else
        normal = _mm_mul_ps(normal, InverseLength(Dot3(normal, xyzMask)));
    Store3(dest + a.normalOffset, normal);

    CopyBlock(a, source, dest);

    if (Output == kPositionsNormalsTangents)
    {
        const __m128 result = _mm_or_ps(_mm_and_ps(tangent, xyzMask), _mm_and_ps(tangentSource, wMask));
        _mm_storeu_ps(reinterpret_cast<float*>(dest + a.tangentOffset), result);
    }
}

template<int Bones, int Output, bool Bounds>
void SkinKernel(const KernelArguments& a)
{
    constexpr int kInfluenceStride = Bones == 1 ? 4 : Bones == 2 ? 16 : 32;
    const __m128 xyzMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 wMask = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    __m128 minimum = _mm_setzero_ps(), maximum = _mm_setzero_ps();
    if (Bounds)
    {
        minimum = _mm_setr_ps(a.minimum[0], a.minimum[1], a.minimum[2], 0.0f);
        maximum = _mm_setr_ps(a.maximum[0], a.maximum[1], a.maximum[2], 0.0f);
    }
    const uint8_t* source = a.source;
    uint8_t* dest = a.dest;
    const uint8_t* influence = static_cast<const uint8_t*>(a.influences);
    _mm_prefetch(reinterpret_cast<const char*>(influence), _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(source), _MM_HINT_NTA);
    for (int v = 0; v + 1 < a.vertexCount; v++)
    {
        SkinVertex<Bones, Output, Bounds, false>(a, source, dest, influence, minimum, maximum, xyzMask, wMask);
        source += a.sourceStride;
        dest += a.destStride;
        influence += kInfluenceStride;
    }
    if (a.vertexCount > 0)
        SkinVertex<Bones, Output, Bounds, true>(a, source, dest, influence, minimum, maximum, xyzMask, wMask);
    if (Bounds)
    {
        float out[4];
        _mm_storeu_ps(out, minimum);
        memcpy(a.minimum, out, 12);
        _mm_storeu_ps(out, maximum);
        memcpy(a.maximum, out, 12);
    }
}

typedef void (*Kernel)(const KernelArguments&);

template<int Output, bool Bounds>
Kernel SelectByBones(int bones)
{
    switch (bones)
    {
    case 1:
        return &SkinKernel<1, Output, Bounds>;
    case 2:
        return &SkinKernel<2, Output, Bounds>;
    case 4:
        return &SkinKernel<4, Output, Bounds>;
    default:
        return nullptr;
    }
}

template<bool Bounds>
Kernel SelectKernel(int output, int bones)
{
    switch (output)
    {
    case kPositions:
        return SelectByBones<kPositions, Bounds>(bones);
    case kPositionsNormals:
        return SelectByBones<kPositionsNormals, Bounds>(bones);
    default:
        return SelectByBones<kPositionsNormalsTangents, Bounds>(bones);
    }
}
} // namespace

bool SkinSSEKernels(SkinMeshInfo& info)
{
    if (info.hasTangents && !info.hasNormals)
        return false;
    const int output = !info.hasNormals ? kPositions : info.hasTangents ? kPositionsNormalsTangents : kPositionsNormals;
    const Kernel kernel = info.outBounds != nullptr ? SelectKernel<true>(output, info.bonesPerVertex)
                                                    : SelectKernel<false>(output, info.bonesPerVertex);
    if (kernel == nullptr)
        return false;
    const MinMaxAABB empty;
    float minimum[3] = {empty.m_Min.x, empty.m_Min.y, empty.m_Min.z};
    float maximum[3] = {empty.m_Max.x, empty.m_Max.y, empty.m_Max.z};
    const KernelArguments arguments = {info.sourceVertices, info.destVertices, info.vertexCount, info.skinMatrices,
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

bool SkinSSE(SkinMeshInfo& info)
{
    if (!CPUInfo::HasSSE2Support())
        return false;
    return SkinSSEKernels(info);
}
