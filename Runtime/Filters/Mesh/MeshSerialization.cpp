// The serialized form of Mesh (layout version 5) and the conversion of older layouts, which only
// the checked reader meets.
//
// A compressed mesh (m_MeshCompression non-zero) stores its channel arrays empty and its geometry
// in "m_CompressedMesh"; the bind poses are always stored plainly. The index buffer is kept in the
// machine's byte order: reads of the other byte order swap it after reading.

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// "m_IndexBuffer": a vector of bytes aligned after its array.
struct IndexBufferField
{
    // A reference, so reading fills whichever array the caller chose: the mesh's own index buffer,
    // or a scratch array that is thrown away.
    dynamic_array<uint8_t>& bytes;

    static const char* GetTypeString() { return "vector"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(bytes);
        // The byte count need not end on an alignment boundary: three 16-bit indices take 6 bytes.
        // Padding here lets the next field start aligned, and reader and writer must agree on it.
        transfer.Align();
    }
};
} // namespace

template<>
struct SerializeTraits<IndexBufferField>
{
    static const char* GetTypeString(const IndexBufferField*) { return "vector"; }
    // The field is raw index bytes, with no object references to find or remap.
    static constexpr bool kMightContainPPtr = false;
    template<class TransferFunction>
    static void Transfer(IndexBufferField& data, TransferFunction& transfer) { data.Transfer(transfer); }
};

// --- Records of older layouts -----------------------------------------------------------------------

struct Mesh::Face
{
    // Three 16-bit vertex indices, one triangle. This width is why ConvertLODData always produces
    // a 16-bit index buffer.
    uint16_t v1 = 0, v2 = 0, v3 = 0;

    static const char* GetTypeString() { return "Face"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v1, "v1");
        transfer.Transfer(v2, "v2");
        transfer.Transfer(v3, "v3");
    }
};

// One sub-mesh of an old layout. Its indices are either a triangle list (faces) or a single strip;
// ConvertLODData takes the strip only when there are no faces.
struct Mesh::MeshData
{
    std::vector<Face> faces;
    std::vector<uint16_t> strips;
    int32_t triangleCount = 0;

    static const char* GetTypeString() { return "MeshData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(faces, "faces");
        transfer.Transfer(strips, "strips");
        transfer.TransferWithTypeString(triangleCount, "triangleCount", "int");
    }
};

// One level of detail. The position of a record in m_MeshData becomes the index of the sub-mesh
// made from it.
struct Mesh::LOD
{
    std::vector<MeshData> m_MeshData;

    static const char* GetTypeString() { return "LOD"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_MeshData, "m_MeshData");
    }
};

// The per-vertex record that older layouts used in place of separate normal and tangent arrays;
// ConvertTangentSpace splits it.
struct Mesh::Tangent
{
    Vector3f normal;
    Vector3f tangent;
    float handedness = 0;

    static const char* GetTypeString() { return "Tangent"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(normal, "normal");
        transfer.Transfer(tangent, "tangent");
        transfer.Transfer(handedness, "handedness");
    }
};

// Rebuilds the index buffer and the sub-meshes from the version 1 records. Both are cleared before
// the empty test, so a mesh stored without levels ends with no sub-meshes rather than with earlier
// ones.
void Mesh::ConvertLODData(std::vector<LOD>& lods)
{
    m_Use16BitIndices = 1;
    m_IndexBuffer.clear();
    m_SubMeshes.clear();
    if (lods.empty())
        return;
    // Only the first level of detail is kept.
    std::vector<MeshData>& records = lods[0].m_MeshData;
    // The sub-meshes must exist before the loop, because SetIndices addresses them by index.
    SetSubMeshCount(unsigned(records.size()));
    for (size_t i = 0; i < records.size(); i++)
    {
        MeshData& record = records[i];
        // A record with neither faces nor strips takes the strip branch with zero indices, so
        // later sub-meshes keep their numbers.
        if (!record.faces.empty())
        {
            std::vector<uint16_t> triangles;
            // Two faces become six consecutive indices; reserving the final size avoids regrowth
            // in the loop.
            triangles.reserve(record.faces.size() * 3);
            for (const Face& face : record.faces)
            {
                triangles.push_back(face.v1);
                triangles.push_back(face.v2);
                triangles.push_back(face.v3);
            }
            SetIndices(triangles.data(), uint32_t(triangles.size()), unsigned(i), k16BitIndices);
        }
        else
            SetIndices(record.strips.data(), uint32_t(record.strips.size()), unsigned(i), k16BitIndices | kTriangleStrip);
    }
}

// Splits the combined records into m_Normals and m_Tangents. An empty list empties both arrays; a
// count that differs from the vertices is caught afterwards by CheckReadData.
void Mesh::ConvertTangentSpace(std::vector<Tangent>& tangents)
{
    // Leaving the new elements uninitialised is fine because the loop assigns each one in both
    // arrays.
    m_Normals.resize_uninitialized(tangents.size());
    m_Tangents.resize_uninitialized(tangents.size());
    for (size_t i = 0; i < tangents.size(); i++)
    {
        const Tangent& t = tangents[i];
        m_Normals[i] = t.normal;
        // The handedness travels as the fourth component of the tangent.
        m_Tangents[i] = Vector4f(t.tangent.x, t.tangent.y, t.tangent.z, t.handedness);
    }
}

// Reverses the bytes of each index in place. The width comes from m_Use16BitIndices, so that field
// must be read before this runs. A second call would undo the first.
void Mesh::SwapIndexBufferBytes()
{
    uint8_t* bytes = m_IndexBuffer.data();
    if (m_Use16BitIndices)
    {
        // The bound leaves an incomplete last index alone: with 7 bytes, three pairs are swapped
        // and byte 6 stays. CheckReadData then rejects such a buffer.
        for (size_t i = 0; i + 2 <= m_IndexBuffer.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    }
    else
    {
        for (size_t i = 0; i + 4 <= m_IndexBuffer.size(); i += 4)
        {
            // Bytes 0 1 2 3 become 3 2 1 0: the outer pair is exchanged first, then the inner one.
            std::swap(bytes[i], bytes[i + 3]);
            std::swap(bytes[i + 1], bytes[i + 2]);
        }
    }
}

// Makes the mesh consistent after a read by dropping whatever does not fit the vertex count, which
// is taken as the reference. The names of the dropped parts are collected so that one message
// reports them together.
void Mesh::CheckReadData()
{
    const size_t vertexCount = m_Vertices.size();
    std::string dropped;
    auto checkChannel = [&](auto& channel, const char* name) {
        // An empty channel counts as absent and passes. Otherwise there must be one element per
        // vertex: with 100 vertices, 99 normals drop the whole channel, not just the missing
        // entry.
        if (!channel.empty() && channel.size() != vertexCount)
        {
            channel.clear();
            dropped += dropped.empty() ? name : std::string(", ") + name;
        }
    };
    checkChannel(m_Normals, "normals");
    checkChannel(m_Tangents, "tangents");
    checkChannel(m_UV, "uv");
    checkChannel(m_UV1, "uv1");
    checkChannel(m_Colors, "colors");
    if (!m_Skin.empty() && m_Skin.size() != vertexCount)
    {
        m_Skin.clear();
        // Cached skin data must not outlive the weights it belongs to.
        ClearSkinCaches();
        dropped += dropped.empty() ? "boneWeights" : ", boneWeights";
    }

    const size_t indexSize = size_t(GetIndexSize());
    // The size test comes first, so ValidateIndices is not run on a buffer that ends in part of an
    // index.
    bool indicesValid = m_IndexBuffer.size() % indexSize == 0 && ValidateIndices(uint32_t(vertexCount), nullptr, 0, 0);
    for (const SubMesh& sub : m_SubMeshes)
    {
        // Each sub-mesh's indices must lie whole, and on index boundaries, inside the buffer; the
        // vertex range and triangle count handed to the device with them must stay inside the
        // vertices and the indices.
        const uint64_t maxTriangles = sub.isTriStrip ? (sub.indexCount > 2 ? sub.indexCount - 2 : 0) : sub.indexCount / 3;
        // The 64-bit sums keep large stored values from wrapping round and passing. With 16-bit
        // indices, firstByte 6 and indexCount 6 end at byte 18, which a 16-byte buffer fails. For
        // the triangle limit, a strip of 5 indices allows 3 triangles and a list of 7 allows 2.
        if (uint64_t(sub.firstByte) + uint64_t(sub.indexCount) * indexSize > m_IndexBuffer.size() ||
            sub.firstByte % indexSize != 0 || uint64_t(sub.firstVertex) + sub.vertexCount > vertexCount ||
            sub.triangleCount > maxTriangles)
            indicesValid = false;
    }
    // One bad sub-mesh discards the indices of all. The entries are reset rather than removed, so
    // the sub-mesh count stays as it was.
    if (!indicesValid)
    {
        m_IndexBuffer.clear();
        for (SubMesh& sub : m_SubMeshes)
            sub = SubMesh();
        dropped += dropped.empty() ? "triangles" : ", triangles";
    }
    if (!dropped.empty())
    {
        DebugStringToFile(Format("The mesh '%s' holds data that does not match its %u vertices; dropped: %s.", GetName(),
                                 unsigned(vertexCount), dropped.c_str()),
                          0, "Runtime/Filters/Mesh/LodMesh", __LINE__, kLogModeError, GetInstanceID());
    }
}

// --- The transfer -----------------------------------------------------------------------------------

template<class TransferFunction>
void Mesh::TransferChannels(TransferFunction& transfer, bool intoMesh)
{
    // A compressed mesh streams empty channel arrays (and drops any it reads); only the bind
    // poses are always the mesh's own.
    IndexBuffer emptyIndices(GetMemoryLabel());
    dynamic_array<Vector3f> emptyVertices(GetMemoryLabel());
    dynamic_array<BoneInfluence> emptySkin(GetMemoryLabel());
    dynamic_array<Vector2f> emptyUV(GetMemoryLabel());
    dynamic_array<Vector2f> emptyUV1(GetMemoryLabel());
    dynamic_array<Vector4f> emptyTangents(GetMemoryLabel());
    dynamic_array<Vector3f> emptyNormals(GetMemoryLabel());

    IndexBufferField indexField{intoMesh ? m_IndexBuffer : emptyIndices};
    transfer.Transfer(indexField, "m_IndexBuffer", kHiddenFieldFlag);
    if constexpr (std::is_same_v<TransferFunction, DirectBinaryReadSwapped>)
    {
        // This reader always meets the other byte order, and the buffer was transferred as plain
        // bytes, so the swap has to follow here. The scratch array needs none.
        if (intoMesh)
            SwapIndexBufferBytes();
    }
    else if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        // The checked reader handles both byte orders with one type, so it has to be asked at run
        // time.
        if (intoMesh && transfer.ConvertEndianess())
            SwapIndexBufferBytes();
    }
    // Both arms are arrays of the same type, so the choice yields a reference and a read lands
    // directly in the mesh.
    transfer.Transfer(intoMesh ? m_Vertices : emptyVertices, "m_Vertices", kHiddenFieldFlag);
    transfer.Transfer(intoMesh ? m_Skin : emptySkin, "m_Skin", kHiddenFieldFlag);
    transfer.Transfer(m_BindPose, "m_BindPose", kHiddenFieldFlag);
    transfer.Transfer(intoMesh ? m_UV : emptyUV, "m_UV", kHiddenFieldFlag);
    transfer.Transfer(intoMesh ? m_UV1 : emptyUV1, "m_UV1", kHiddenFieldFlag);
    transfer.Transfer(intoMesh ? m_Tangents : emptyTangents, "m_Tangents", kHiddenFieldFlag);
    transfer.Transfer(intoMesh ? m_Normals : emptyNormals, "m_Normals", kHiddenFieldFlag);
    transfer.Align();
}

template<class TransferFunction>
void Mesh::TransferCompressedMesh(TransferFunction& transfer)
{
    constexpr bool kTypeTree = std::is_same_v<TransferFunction, TypeTreeGenerator>;
    constexpr bool kChecked = std::is_same_v<TransferFunction, SafeBinaryRead>;
    CompressedMesh compressed;
    // Generating the type tree only describes the layout, so it neither packs nor unpacks a mesh.
    const bool isCompressed = m_MeshCompression != 0 && !kTypeTree;
    // Writing packs the mesh; the checked reader packs it first too, so that streams missing
    // from the stored data keep the mesh's current values.
    if (isCompressed && (transfer.IsWriting() || kChecked))
        compressed.Compress(*this, m_MeshCompression);
    // Transferred for uncompressed meshes too, as an empty record, so that the field is present in
    // every stored mesh.
    transfer.Transfer(compressed, "m_CompressedMesh", kHiddenFieldFlag);
    if (isCompressed && transfer.IsReading())
    {
        // The geometry comes from the compressed form only: nothing of a previous content stays
        // in the channels it does not hold.
        m_IndexBuffer.clear();
        m_Vertices.clear();
        m_Skin.clear();
        m_UV.clear();
        m_UV1.clear();
        m_Tangents.clear();
        m_Normals.clear();
        ClearSkinCaches();
        // Must come after the clearing above, which would otherwise wipe the unpacked geometry.
        compressed.Decompress(*this);
    }
}

template<class TransferFunction>
void Mesh::TransferTail(TransferFunction& transfer)
{
    transfer.Transfer(m_LocalAABB, "m_LocalAABB", kHiddenFieldFlag);
    // The colours pass through here whether or not the mesh is compressed; they are not among the
    // arrays TransferCompressedMesh empties.
    transfer.Transfer(m_Colors, "m_Colors", kHiddenFieldFlag);
    transfer.Transfer(m_CollisionTriangles, "m_CollisionTriangles", kHiddenFieldFlag);
    transfer.TransferWithTypeString(m_CollisionVertexCount, "m_CollisionVertexCount", "int", kHiddenFieldFlag);
    transfer.TransferWithTypeString(m_MeshUsageFlags, "m_MeshUsageFlags", "int", kHiddenFieldFlag);
}

template<class TransferFunction>
void Mesh::TransferOldData(TransferFunction& transfer)
{
    // For every other transfer type the body compiles to nothing, so the fast readers and the
    // writer pay nothing for old layouts.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        if (transfer.IsVersion(1))
        {
            std::vector<LOD> lods;
            transfer.Transfer(lods, "m_LODData");
            ConvertLODData(lods);
        }
        // Versions 1 and 2 both store normals and tangents as combined records.
        const bool tangentSpace = transfer.IsVersion(1) || transfer.IsVersion(2);
        if (transfer.IsStoredVersionAtMost(4))
        {
            // Runs after ConvertLODData, which creates the sub-meshes of version 1, and before
            // CheckReadData, which tests the vertex ranges computed here.
            for (unsigned i = 0; i < GetSubMeshCount(); i++)
            {
                RecalculateSubMeshVertexRange(i);
                RecalculateSubMeshBounds(i);
            }
        }
        if (tangentSpace)
        {
            std::vector<Tangent> tangents;
            transfer.Transfer(tangents, "m_TangentSpace");
            ConvertTangentSpace(tangents);
        }
    }
}

// Runs the parts in stored order, which is part of the format. Two early fields steer the rest:
// m_Use16BitIndices sets the width for byte swapping, and m_MeshCompression decides whether the
// channels go to the mesh or to scratch arrays.
template<class TransferFunction>
void Mesh::Transfer(TransferFunction& transfer)
{
    constexpr bool kChecked = std::is_same_v<TransferFunction, SafeBinaryRead>;
    Super::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    transfer.TransferWithTypeString(m_Use16BitIndices, "m_Use16BitIndices", "int", kHiddenFieldFlag);
    transfer.Transfer(m_SubMeshes, "m_SubMeshes", kHiddenFieldFlag);
    // With the value forced to 0, the steps below treat the channels as plain data and unpack
    // nothing.
    if (kChecked && transfer.IsStoredVersionAtMost(3))
        m_MeshCompression = 0; // compression came with version 4
    else
        transfer.Transfer(m_MeshCompression, "m_MeshCompression", kHiddenFieldFlag);
    transfer.Align();

    TransferChannels(transfer, m_MeshCompression == 0);
    TransferCompressedMesh(transfer);
    TransferTail(transfer);
    TransferOldData(transfer);
    // Comes last because unpacking and the conversion of old layouts may still replace indices,
    // normals and tangents.
    if (transfer.IsReading())
        CheckReadData();
}

IMPLEMENT_OBJECT_SERIALIZE(Mesh)

// The transfer is also run directly (not through the object's virtual entries) by copies and
// tests.
template void Mesh::Transfer<ReferenceRemapTransfer>(ReferenceRemapTransfer&);
// The template's body is in this source file, so callers elsewhere rely on these instantiations to
// link.
template void Mesh::Transfer<DirectBinaryRead>(DirectBinaryRead&);
template void Mesh::Transfer<DirectBinaryReadSwapped>(DirectBinaryReadSwapped&);
template void Mesh::Transfer<DirectBinaryWrite>(DirectBinaryWrite&);
template void Mesh::Transfer<SafeBinaryRead>(SafeBinaryRead&);
template void Mesh::Transfer<TypeTreeGenerator>(TypeTreeGenerator&);
