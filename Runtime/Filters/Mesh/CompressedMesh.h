#pragma once
// A whole mesh in bit-packed form ("CompressedMesh"): the temporary record that the mesh transfer
// builds when a mesh is stored compressed. Compress fills it from a mesh; Decompress writes the
// mesh's index buffer and vertex channels back from it.

#include "Runtime/Filters/Mesh/PackedBitVector.h"

class Mesh;

class CompressedMesh
{
public:
    static const char* GetTypeString() { return "CompressedMesh"; }

    // Fills the record from the mesh at compression level 1 to 3 (any other level packs
    // positions, UVs, normals and tangents with 0 bits). Expects a freshly made record.
    void Compress(Mesh& mesh, int compression);
    // Writes the mesh's indices and the channels whose streams hold items; the vertex count is
    // the item count of m_Vertices / 3. A damaged record is logged and refused, leaving the mesh
    // unchanged and returning false: a stream whose data is shorter than its items need, a bit
    // size above 32, a count past 2^26 items (2^20 for items of 0 bits, which take no data), a
    // vertex stream not a multiple of 3, a per-vertex stream with fewer items than the vertex
    // count needs, skin weights or bone indices that run out, or a triangle index out of range.
    bool Decompress(Mesh& mesh);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Vertices, "m_Vertices");
        transfer.Transfer(m_UV, "m_UV");
        transfer.Transfer(m_BindPoses, "m_BindPoses");
        transfer.Transfer(m_Normals, "m_Normals");
        transfer.Transfer(m_Tangents, "m_Tangents");
        transfer.Transfer(m_Weights, "m_Weights");
        transfer.Transfer(m_NormalSigns, "m_NormalSigns");
        transfer.Transfer(m_TangentSigns, "m_TangentSigns");
        transfer.Transfer(m_BoneIndices, "m_BoneIndices");
        transfer.Transfer(m_Triangles, "m_Triangles");
    }

    PackedBitVectorFloat m_Vertices;
    PackedBitVectorFloat m_UV;
    PackedBitVectorFloat m_BindPoses;
    PackedBitVectorFloat m_Normals;
    PackedBitVectorInt m_NormalSigns;
    PackedBitVectorFloat m_Tangents;
    PackedBitVectorInt m_TangentSigns;
    PackedBitVectorInt m_Weights;
    PackedBitVectorInt m_BoneIndices;
    PackedBitVectorInt m_Triangles;
};
