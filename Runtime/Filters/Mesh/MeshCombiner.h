#pragma once
// Building one mesh out of sub-meshes of others, each placed through a matrix: one output
// sub-mesh for all inputs, or one per input. Strip sub-meshes stay one joined strip when every
// input is a strip; otherwise everything becomes a triangle list. The output has 16-bit indices.

#include <vector>

#include "Runtime/Math/Matrix4x4.h"

class Mesh;

struct MeshCombineInput
{
    Mesh* mesh = nullptr; // skipped when null
    int subMeshIndex = 0;
    Matrix4x4f transform = Matrix4x4f::identity;
};

// Writes the combination into output. Refused with a logged error, leaving output untouched, when
// output is one of the inputs, a sub-mesh index is out of range, or the result would have more
// vertices than 16-bit indices reach (65536). Returns whether the output was written.
bool CombineMeshes(const std::vector<MeshCombineInput>& inputs, Mesh& output, bool mergeSubMeshes, bool useMatrices);
