#pragma once
// Deforming a mesh on the processor, and the vertex routines that live beside it.
//
// SkinMesh builds one skin matrix per bone (root x bone world x bind pose) and then runs a loop
// over the vertices that moves positions, and normals and tangents when present, by the weighted
// bone matrices, copies the vertex bytes skinning does not change and optionally bounds the
// result. On processors with SSE2 hand-written kernels do the per-vertex work (SkinSSE: AVX2 and
// fused multiply-add where the processor has them); the generic loops (SkinGeneric) take every
// other case.
//
// Vertices are interleaved records: position (3 floats, offset 0), normal (3 floats), colour (4
// bytes), first and second texture coordinates (2 floats each), tangent (4 floats), each present
// or absent, without padding. The block between the normal and the tangent is copied unchanged.
//
// Influence streams (Mesh::GetSkinInfluences): 1 bone per vertex: a signed 32-bit bone index;
// 2 bones: two weights summing to 1 and two indices (BoneInfluence2); 4 bones: BoneInfluence.
// The caller guarantees every bone index addresses a skin matrix.

#include <cstddef>
#include <cstdint>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class SkinnedMeshRenderer;

// One deformation.
struct SkinMeshInfo
{
    Matrix4x4f rootMatrix;                          // world space into the output's space
    const Matrix4x4f* boneWorldMatrices = nullptr;  // boneCount
    const Matrix4x4f* bindPoses = nullptr;          // boneCount
    int bonesPerVertex = 0;                         // 1, 2 or 4
    const void* influences = nullptr;
    int boneCount = 0;
    const uint8_t* sourceVertices = nullptr;
    uint8_t* destVertices = nullptr;
    int sourceStride = 0;
    int destStride = 0;
    int copyOffset = 0;   // the block copied unchanged within each vertex
    int copyBytes = 0;    // a multiple of 4; 0 for none
    int normalOffset = 0;
    int tangentOffset = 0;
    bool hasNormals = false;
    bool hasTangents = false;
    bool mappedVertexBuffer = false; // the destination is the owner's mapped vertex buffer
    AABB* outBounds = nullptr;       // receives the bounds of the deformed positions when set
    int vertexCount = 0;
    Matrix4x4f* skinMatrices = nullptr; // written by SkinMesh; 32-byte aligned
    SkinnedMeshRenderer* renderer = nullptr;
};

// Skin matrices of up to this many bytes (bones x 64 + 31 for the alignment) live on the stack.
constexpr int kSkinMatricesStackBytes = 2000;
inline bool SkinMatricesFitOnStack(int boneCount)
{
    return boneCount * 64 + 31 < kSkinMatricesStackBytes;
}

// Deforms info.vertexCount vertices from the source into the destination; any thread.
void SkinMesh(SkinMeshInfo& info);
// The generic loops. Bones per vertex other than 1, 2 or 4 write nothing (and an empty box).
void SkinGeneric(SkinMeshInfo& info);
// The vector kernels: those for AVX2 with fused multiply-add where the processor has both, the
// SSE2 ones otherwise; false, with nothing written, when the processor lacks SSE2, the record has
// tangents without normals, or the bones per vertex are not 1, 2 or 4.
bool SkinSSE(SkinMeshInfo& info);
// Each kernel set without the processor check (benchmarks and tests compare the paths); the AVX2
// set only where HasSkinAVX2Support().
bool SkinSSEKernels(SkinMeshInfo& info);
bool SkinAVX2Kernels(SkinMeshInfo& info);
bool HasSkinAVX2Support();

// Smooth vertex normals: each the normalised sum of the unnormalised face normals (so larger
// triangles weigh more) of the triangles using the vertex; unused vertices get (0, 0, 0).
// Triangles with an index outside the vertices are skipped.
void CalculateNormals(const Vector3f* positions, const int32_t* triangles, int vertexCount, int triangleCount,
                      Vector3f* normals);

// Writes count vertices, each the present channels packed in order: the position through the
// matrix, the normal and the tangent's direction through its 3x3 part (not renormalised), the
// colour with red and blue exchanged when swapRedBlue, texture coordinates copied. Each source
// advances by stride bytes per vertex. Returns the bytes written per vertex.
int TransformVertexChannelsStrided(const void* positions, const void* normals, const void* colors, const void* uv0,
                                   const void* uv1, const void* tangents, uint8_t* out, const Matrix4x4f& matrix,
                                   size_t count, int stride, bool swapRedBlue);

// 1 / sqrt(x), and 0 for 0.
float InverseSqrtSafe(float x);
