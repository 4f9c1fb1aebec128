/*
 * Checks that a Mesh survives being written to bytes and read back, through readers that take no
 * type tree, readers that are given one, and whole serialized files. Most tests build a mesh with
 * the fixture's helpers, write it, optionally patch bytes or the tree, and pass both through
 * WriteAndRead. They then compare the result field by field or inspect raw offsets. The fixture
 * owns the meshes it registers and installs a recording graphics device for the length of each
 * test. Several tests patch bytes at offsets counted from IndexDataOffset, so a change to the
 * stored field order must be followed there too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Meshes/MeshTestSupport.h"

namespace
{
// The streamed kinds read the bytes without a type tree, so the stream must have the current
// layout. The checked kinds are also given the stored tree, which lets them read older versions.
// The swapped kinds get the bytes in the other byte order.
enum ReadKind
{
    kStreamed,
    kStreamedSwapped,
    kChecked,
    kCheckedSwapped,
};
// Indexed by ReadKind, so the order must match the enum.
const char* const kReadKindNames[] = {"streamed", "streamed swapped", "checked", "checked swapped"};

// Compares raw bytes, so floats must match bit for bit: 0.0 and -0.0 count as different. The empty
// test comes before memcmp because an empty array may have no storage to point at.
template<class T>
bool SameArray(const dynamic_array<T>& a, const dynamic_array<T>& b)
{
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Uses non-fatal expectations throughout, so one run reports every field that differs and not just
// the first. A field added to the stored mesh needs a line here, or the round-trip tests will not
// notice its loss.
void ExpectSameMesh(const Mesh& a, const Mesh& b)
{
    EXPECT_STREQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetUse16BitIndices(), b.GetUse16BitIndices());
    EXPECT_TRUE(SameArray(a.GetSubMeshes(), b.GetSubMeshes()));
    EXPECT_EQ(a.GetMeshCompression(), b.GetMeshCompression());
    EXPECT_TRUE(SameArray(a.GetIndexBuffer(), b.GetIndexBuffer()));
    EXPECT_TRUE(SameArray(a.GetVertices(), b.GetVertices()));
    EXPECT_TRUE(SameArray(a.GetSkin(), b.GetSkin()));
    EXPECT_TRUE(SameArray(a.GetBindposes(), b.GetBindposes()));
    EXPECT_TRUE(SameArray(a.GetUV(), b.GetUV()));
    EXPECT_TRUE(SameArray(a.GetUV1(), b.GetUV1()));
    EXPECT_TRUE(SameArray(a.GetTangents(), b.GetTangents()));
    EXPECT_TRUE(SameArray(a.GetNormals(), b.GetNormals()));
    EXPECT_EQ(a.GetBounds(), b.GetBounds());
    EXPECT_TRUE(SameArray(a.GetColors(), b.GetColors()));
    EXPECT_TRUE(SameArray(a.GetCollisionTriangles(), b.GetCollisionTriangles()));
    EXPECT_EQ(a.GetCollisionVertexCount(), b.GetCollisionVertexCount());
    EXPECT_EQ(a.GetMeshUsageFlags(), b.GetMeshUsageFlags());
}

// Where the index bytes of a written mesh begin: name, m_Use16BitIndices, the sub-meshes,
// m_MeshCompression (aligned), the byte count.
size_t IndexDataOffset(const Mesh& mesh)
{
    // Rounds the name length up to a multiple of 4: "ab" gives (2 + 3) & ~3 = 4, and "Full" also
    // gives 4.
    const size_t name = (strlen(mesh.GetName()) + 3) & ~size_t(3);
    // The first 4 is the name's length word. For "Full" with two sub-meshes the sum is 4 + 4 + 4 +
    // 4 + 96 + 4 + 4 = 120. The byte count is therefore at 116 and the compression byte at 112,
    // which is why callers subtract 4 or 8.
    return 4 + name + 4 + 4 + 48 * mesh.GetSubMeshCount() + 4 + 4;
}

// The index words of a written mesh in the other byte order, as a big-endian writer stores them.
void SwapIndexWords(const Mesh& mesh, std::vector<uint8_t>& bytes)
{
    const size_t start = IndexDataOffset(mesh);
    const size_t size = mesh.GetIndexBuffer().size();
    // The index buffer is held as bytes, so the word size has to come from the mesh's index
    // format.
    const size_t word = mesh.GetUse16BitIndices() ? 2 : 4;
    // The bound admits whole words only, so a leftover byte at the end stays as it is. For the
    // full 16-bit mesh the 11 indices take 22 bytes, and bytes 120 to 141 are reversed in pairs.
    for (size_t i = start; i + word <= start + size; i += word)
        std::reverse(bytes.begin() + long(i), bytes.begin() + long(i + word));
}

class MeshSerializationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureSerializedFileTestClasses();
        SetGfxDevice(&m_Device);
    }
    // Deletes the objects while the recording device is still installed. Only then is the global
    // device pointer cleared, because m_Device dies with the fixture and the pointer would
    // otherwise dangle.
    void TearDown() override
    {
        for (Object* object : m_Objects)
            Object::DeleteObject(object);
        m_Objects.clear();
        SetGfxDevice(nullptr);
    }

    // Creates an empty mesh and registers it for deletion in TearDown, so tests must not delete
    // the result themselves.
    Mesh* NewMesh()
    {
        Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
        m_Objects.push_back(mesh);
        return mesh;
    }

    // Every channel, two sub-meshes, skin, bind poses and collision data, all distinct values.
    Mesh* NewFullMesh(bool use16Bit = true)
    {
        Mesh* mesh = NewMesh();
        mesh->SetName("Full");
        mesh->SetUse16BitIndices(use16Bit);
        Vector3f positions[5], normals[5];
        Vector4f tangents[5];
        Vector2f uv[5], uv1[5];
        Color32 colors[5];
        BoneInfluence skin[5];
        for (int i = 0; i < 5; i++)
        {
            const float f = float(i);
            positions[i] = Vector3f(f, -2 * f, 0.5f + f);
            normals[i] = Vector3f(0, 1, f);
            // The sign of w alternates from -1 at vertex 0, so losing or mixing up the fourth
            // component shows.
            tangents[i] = Vector4f(1, f, 0, i % 2 ? 1.0f : -1.0f);
            uv[i] = Vector2f(f * 0.25f, 1 - f);
            uv1[i] = Vector2f(f + 3, f * 7);
            colors[i] = Color32(uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i), uint8_t(40 + i));
            // The two weights add up to 1 for each vertex, from 0.5 and 0.5 at vertex 0 to 0.9 and
            // 0.1 at vertex 4.
            skin[i].weight[0] = 0.5f + 0.1f * f;
            skin[i].weight[1] = 0.5f - 0.1f * f;
            skin[i].boneIndex[0] = i;
            // The four bytes of this value all differ, so a missing or doubled byte swap cannot go
            // unnoticed.
            skin[i].boneIndex[1] = 0x01020304 + i;
        }
        EXPECT_TRUE(mesh->SetVertices(positions, 5));
        EXPECT_TRUE(mesh->SetNormals(normals, 5));
        EXPECT_TRUE(mesh->SetTangents(tangents, 5));
        EXPECT_TRUE(mesh->SetUV(uv, 5));
        EXPECT_TRUE(mesh->SetUV1(uv1, 5));
        EXPECT_TRUE(mesh->SetColors32(colors, 5));
        EXPECT_TRUE(mesh->SetBoneWeights(skin, 5));
        Matrix4x4f poses[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
        for (int e = 0; e < 16; e++)
            poses[1].m_Data[e] = float(e) + 0.5f;
        mesh->SetBindposes(poses, 2);
        mesh->SetSubMeshCount(2);
        // The first sub-mesh uses vertices 0 to 3 and the strip uses all five. Tests rely on this:
        // the first range can move up by one vertex and still fit, since 1 + 4 = 5.
        const uint32_t first[6] = {0, 1, 2, 2, 1, 3};
        const uint32_t strip[5] = {4, 3, 2, 1, 0};
        // Asks for the collision triangles to be rebuilt as well, so that the collision fields
        // hold data to compare.
        EXPECT_TRUE(mesh->SetIndices(first, 6, 0, Mesh::kRebuildCollisionTriangles));
        EXPECT_TRUE(mesh->SetIndices(strip, 5, 1, Mesh::kTriangleStrip));
        mesh->SetMeshUsageFlags(0x40);
        return mesh;
    }

    // Writes the mesh, reads it into `into`; swapped readers get the stream as a writer of the
    // other byte order makes it. Returns what the reader read (streamed) or -1 (checked).
    int64_t WriteAndRead(Mesh& mesh, Mesh& into, ReadKind kind, const TypeTree* storedTree = nullptr,
                         std::vector<uint8_t>* patchedBytes = nullptr)
    {
        // Works on a copy, so swapping does not change the caller's patched bytes and the same
        // vector can serve several reads.
        std::vector<uint8_t> bytes = patchedBytes != nullptr ? *patchedBytes : WriteFixtureBytes(mesh);
        TypeTree tree = storedTree != nullptr ? *storedTree : GenerateFixtureTypeTree(mesh, "Mesh");
        const bool swapped = kind == kStreamedSwapped || kind == kCheckedSwapped;
        const uint32_t options = swapped ? uint32_t(kSwapEndianess) : 0u;
        if (swapped)
        {
            // The tree declares the index buffer as UInt8 elements, so this swap leaves the index
            // words alone and SwapIndexWords has to finish the job.
            EXPECT_TRUE(SwapObjectBytesByTypeTree(tree, bytes));
            // A compressed mesh stores an empty index array although the mesh in memory still has
            // its indices. Swapping by the in-memory size would then reverse bytes of the fields
            // that follow.
            if (mesh.GetMeshCompression() == 0)
                SwapIndexWords(mesh, bytes);
        }
        if (kind == kStreamed || kind == kStreamedSwapped)
        {
            const int64_t end = ReadFixtureBytes(into, bytes, options);
            // The reader must consume the stream exactly. A field skipped or read twice shows here
            // even if the values happen to match.
            EXPECT_EQ(end, int64_t(bytes.size()));
            return end;
        }
        ReadFixtureBytesChecked(into, "Mesh", tree, bytes, options);
        return -1;
    }

    RecordingGfxDevice m_Device;
    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(MeshSerializationTest, TheStoredLayoutNamesTypesFlagsAndAlignsEveryField)
{
    Mesh* mesh = NewFullMesh();
    TypeTree tree = GenerateFixtureTypeTree(*mesh, "Mesh");
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "Mesh");
    EXPECT_EQ(tree.m_Version, 5);
    struct Field
    {
        const char* name;
        const char* type;
        // Stays null for fields that are not vectors, which skips the element check.
        const char* element; // the "data" node's type for vectors
        bool aligned;
    };
    // Listed in stored order, because the loop walks the tree's children in step with this table.
    // m_IndexBuffer is marked as not aligned since its alignment flag sits on the inner Array
    // node, checked after the loop.
    const Field fields[] = {
        {"m_Name", "string", "char", false},          {"m_Use16BitIndices", "int", nullptr, false},
        {"m_SubMeshes", "vector", "SubMesh", false},  {"m_MeshCompression", "UInt8", nullptr, true},
        {"m_IndexBuffer", "vector", "UInt8", false},  {"m_Vertices", "vector", "Vector3f", false},
        {"m_Skin", "vector", "BoneInfluence", false}, {"m_BindPose", "vector", "Matrix4x4f", false},
        {"m_UV", "vector", "Vector2f", false},        {"m_UV1", "vector", "Vector2f", false},
        {"m_Tangents", "vector", "Vector4f", false},  {"m_Normals", "vector", "Vector3f", true},
        {"m_CompressedMesh", "CompressedMesh", nullptr, false}, {"m_LocalAABB", "AABB", nullptr, false},
        {"m_Colors", "vector", "ColorRGBA", false},   {"m_CollisionTriangles", "vector", "UInt32", false},
        {"m_CollisionVertexCount", "int", nullptr, false}, {"m_MeshUsageFlags", "int", nullptr, false},
    };
    // Fatal on purpose: the loop advances the node iterator once per table row and would run past
    // the end if the tree had fewer children.
    ASSERT_EQ(tree.m_Children.size(), std::size(fields));
    auto node = tree.m_Children.begin();
    for (const Field& field : fields)
    {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(node->m_Name, field.name);
        EXPECT_EQ(node->m_Type, field.type);
        // With the two alignment bits masked out the flags must be exactly 1, so an extra flag on
        // a top-level field fails as well as a missing one. The bit for aligned children is
        // ignored, and the field's own alignment is compared next.
        EXPECT_EQ(node->m_MetaFlag & ~uint32_t(kAlignBytesFlag | kAnyChildUsesAlignBytesFlag), 1u);
        EXPECT_EQ((node->m_MetaFlag & kAlignBytesFlag) != 0, field.aligned);
        if (field.element != nullptr)
        {
            const TypeTree* data = FindTypeTreeNodeByPath(*node, "Array.data");
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->m_Type, field.element);
        }
        ++node;
    }
    // The index bytes are aligned after their array.
    const TypeTree* indexArray = FindTypeTreeNodeByPath(tree, "m_IndexBuffer.Array");
    ASSERT_NE(indexArray, nullptr);
    EXPECT_NE(indexArray->m_MetaFlag & kAlignBytesFlag, 0u);

    const TypeTree* subMesh = FindTypeTreeNodeByPath(tree, "m_SubMeshes.Array.data");
    ASSERT_NE(subMesh, nullptr);
    const char* subMeshFields[] = {"firstByte", "indexCount", "isTriStrip", "triangleCount", "firstVertex", "vertexCount"};
    auto child = subMesh->m_Children.begin();
    for (const char* name : subMeshFields)
    {
        EXPECT_EQ(child->m_Name, name);
        EXPECT_EQ(child->m_Type, "UInt32");
        EXPECT_EQ(child->m_ByteSize, 4);
        ++child;
    }
    EXPECT_EQ(child->m_Name, "localAABB");
    EXPECT_EQ(child->m_Type, "AABB");
    // Six 4-byte integers make 24 bytes and the bounds add another 24. IndexDataOffset relies on
    // this 48.
    EXPECT_EQ(subMesh->m_ByteSize, 48);

    const TypeTree* influence = FindTypeTreeNodeByPath(tree, "m_Skin.Array.data");
    ASSERT_NE(influence, nullptr);
    const char* influenceFields[][2] = {{"weight[0]", "float"},    {"weight[1]", "float"},    {"weight[2]", "float"},
                                        {"weight[3]", "float"},    {"boneIndex[0]", "int"},   {"boneIndex[1]", "int"},
                                        {"boneIndex[2]", "int"},   {"boneIndex[3]", "int"}};
    child = influence->m_Children.begin();
    for (const auto& expected : influenceFields)
    {
        EXPECT_EQ(child->m_Name, expected[0]);
        EXPECT_EQ(child->m_Type, expected[1]);
        ++child;
    }

    const TypeTree* color = FindTypeTreeNodeByPath(tree, "m_Colors.Array.data");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->m_Version, 2);
    EXPECT_NE(color->m_MetaFlag & kTransferUsingFlowMappingStyle, 0u);
    // A colour is stored as a single 32-bit value and not as four separate bytes, so a swap by the
    // tree reverses all four channels together.
    const TypeTree* rgba = FindTypeTreeNodeByPath(*color, "rgba");
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->m_Type, "UInt32");
    const TypeTree* tangent = FindTypeTreeNodeByPath(tree, "m_Tangents.Array.data");
    ASSERT_NE(tangent, nullptr);
    EXPECT_NE(tangent->m_MetaFlag & kTransferUsingFlowMappingStyle, 0u);
    const TypeTree* packed = FindTypeTreeNodeByPath(tree, "m_CompressedMesh.m_Vertices");
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->m_Type, "PackedBitVector");

    // The layout does not depend on compression.
    mesh->SetMeshCompression(2);
    TypeTree compressed = GenerateFixtureTypeTree(*mesh, "Mesh");
    EXPECT_TRUE(TypeTree::Equals(tree, compressed));
}

TEST_F(MeshSerializationTest, EveryReaderRestoresEveryFieldInBothIndexSizes)
{
    for (bool use16Bit : {true, false})
    {
        for (ReadKind kind : {kStreamed, kStreamedSwapped, kChecked, kCheckedSwapped})
        {
            SCOPED_TRACE(std::string(kReadKindNames[kind]) + (use16Bit ? " 16-bit" : " 32-bit"));
            Mesh* mesh = NewFullMesh(use16Bit);
            // The target holds other data, which the read replaces.
            Mesh* read = NewUnitCubeMesh();
            // NewUnitCubeMesh is not a fixture method and does not register its result, so the
            // mesh is added here to be deleted in TearDown.
            m_Objects.push_back(read);
            WriteAndRead(*mesh, *read, kind);
            ExpectSameMesh(*mesh, *read);
            // Compares the triangle lists as well as the raw bytes, which shows that index size,
            // strip flag and sub-mesh ranges still work together after the read.
            std::vector<int32_t> written, restored;
            mesh->GetTriangles(written);
            read->GetTriangles(restored);
            EXPECT_EQ(restored, written);
        }
    }
}

TEST_F(MeshSerializationTest, TheWrittenStreamHasTheDocumentedByteLayout)
{
    Mesh* mesh = NewMesh();
    mesh->SetName("ab");
    const Vector3f positions[3] = {Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9)};
    ASSERT_TRUE(mesh->SetVertices(positions, 3));
    const uint16_t indices[3] = {2, 1, 0};
    ASSERT_TRUE(mesh->SetIndices(indices, 3, 0, Mesh::k16BitIndices));
    const Color32 colors[3] = {Color32(1, 2, 3, 4), Color32(5, 6, 7, 8), Color32(9, 10, 11, 12)};
    ASSERT_TRUE(mesh->SetColors32(colors, 3));
    std::vector<uint8_t> bytes = WriteFixtureBytes(*mesh);

    size_t at = 0;
    // Reads the next four bytes in the machine's own order and moves the cursor on, so the
    // expectations below have to stay in stream order.
    auto word = [&]() {
        uint32_t v = 0;
        memcpy(&v, &bytes.at(at), 4);
        at += 4;
        return v;
    };
    // The name is stored as its length, 2, followed by its characters and zero padding up to 4
    // bytes.
    EXPECT_EQ(word(), 2u);
    EXPECT_EQ(memcmp(&bytes[at], "ab\0\0", 4), 0);
    at += 4;
    EXPECT_EQ(word(), 1u); // m_Use16BitIndices
    EXPECT_EQ(word(), 1u); // one sub-mesh
    EXPECT_EQ(word(), 0u); // firstByte
    EXPECT_EQ(word(), 3u); // indexCount
    // Two of the sub-mesh's twelve words were just read, so 48 - 8 = 40 bytes remain.
    at += 40;
    EXPECT_EQ(word(), 0u); // m_MeshCompression, padded
    EXPECT_EQ(word(), 6u); // index bytes
    // Three 16-bit indices fill 6 bytes, low byte first, and two zero bytes bring the next field
    // back to a 4-byte boundary.
    const uint8_t indexBytes[8] = {2, 0, 1, 0, 0, 0, 0, 0}; // then padding
    EXPECT_EQ(memcmp(&bytes[at], indexBytes, 8), 0);
    at += 8;
    EXPECT_EQ(word(), 3u); // vertices
    // Three positions of 12 bytes each.
    at += 36;
    for (int empty = 0; empty < 6; empty++) // skin, bind poses, uv, uv1, tangents, normals
        EXPECT_EQ(word(), 0u) << empty;
    // Then the compressed mesh's empty streams.
    // The tail from its end: bounds, colours in memory order, collision data, usage flags.
    const size_t tail = bytes.size() - (24 + 4 + 12 + 4 + 4 + 4);
    float center[3];
    memcpy(center, &bytes[tail], 12);
    // The x values run from 1 to 7, so the centre is 4. A minimum stored first would give 1
    // instead.
    EXPECT_EQ(center[0], 4.0f);
    uint32_t count;
    memcpy(&count, &bytes[tail + 24], 4);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(memcmp(&bytes[tail + 28], colors, 12), 0);
}

TEST_F(MeshSerializationTest, ACompressedMeshStoresOnlyItsBindPosesPlainlyAndReadsItsGeometryFromTheCompressedForm)
{
    Mesh* mesh = NewFullMesh();
    mesh->SetMeshCompression(1);
    std::vector<uint8_t> bytes = WriteFixtureBytes(*mesh);
    // After the aligned compression byte: index bytes, vertices, skin empty; bind poses full;
    // uv, uv1, tangents, normals empty.
    size_t at = IndexDataOffset(*mesh) - 4;
    auto word = [&]() {
        uint32_t v = 0;
        memcpy(&v, &bytes.at(at), 4);
        at += 4;
        return v;
    };
    EXPECT_EQ(word(), 0u);
    EXPECT_EQ(word(), 0u);
    EXPECT_EQ(word(), 0u);
    EXPECT_EQ(word(), 2u);
    // Skips two bind poses of 16 floats, 64 bytes each.
    at += 2 * 64;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(word(), 0u) << i;

    for (ReadKind kind : {kStreamed, kStreamedSwapped, kChecked, kCheckedSwapped})
    {
        SCOPED_TRACE(kReadKindNames[kind]);
        Mesh* read = NewMesh();
        WriteAndRead(*mesh, *read, kind);
        EXPECT_EQ(read->GetMeshCompression(), 1);
        EXPECT_TRUE(SameArray(read->GetBindposes(), mesh->GetBindposes()));
        EXPECT_TRUE(SameArray(read->GetSubMeshes(), mesh->GetSubMeshes()));
        EXPECT_TRUE(SameArray(read->GetColors(), mesh->GetColors()));
        // Fatal, because the loop below indexes the vertices of both meshes with one counter.
        ASSERT_EQ(read->GetVertexCount(), mesh->GetVertexCount());
        for (uint32_t v = 0; v < mesh->GetVertexCount(); v++)
        {
            const Vector3f d = read->GetVertices()[v] - mesh->GetVertices()[v];
            // Compression loses precision, so positions are only required to lie within 0.1 of the
            // source: the squared distance must stay below 0.01. The triangles below must match
            // exactly.
            EXPECT_LT(Dot(d, d), 0.01f) << v;
        }
        std::vector<int32_t> written, restored;
        mesh->GetTriangles(written);
        read->GetTriangles(restored);
        EXPECT_EQ(restored, written);
    }
}

TEST_F(MeshSerializationTest, ChannelArraysStoredWithACompressedMeshAreIgnored)
{
    Mesh* mesh = NewFullMesh();
    std::vector<uint8_t> bytes = WriteFixtureBytes(*mesh);
    // The plain arrays stay in the stream, but the stored level says compressed and the
    // compressed form is empty.
    bytes[IndexDataOffset(*mesh) - 8] = 1;
    for (ReadKind kind : {kStreamed, kChecked})
    {
        Mesh* read = NewMesh();
        SourcedLogCapture log;
        WriteAndRead(*mesh, *read, kind, nullptr, &bytes);
        EXPECT_EQ(read->GetMeshCompression(), 1);
        EXPECT_EQ(read->GetVertexCount(), 0u);
        EXPECT_TRUE(read->GetIndexBuffer().empty());
        EXPECT_TRUE(read->GetNormals().empty());
        EXPECT_TRUE(read->GetSkin().empty());
        // Bind poses are the exception among the plain arrays: they are read whatever the
        // compression level says.
        EXPECT_TRUE(SameArray(read->GetBindposes(), mesh->GetBindposes()));
        // The stored colours and sub-meshes then fit no vertices: they are dropped with an error.
        EXPECT_TRUE(read->GetColors().empty());
        EXPECT_EQ(read->GetSubMesh(1).indexCount, 0u);
        // Fatal, because the next line reads the first entry. It also requires that both dropped
        // items are reported in one message.
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].message, "The mesh 'Full' holds data that does not match its 0 vertices; dropped: colors, triangles.");
    }
}

TEST_F(MeshSerializationTest, DamagedStoredDataIsDroppedWithAnError)
{
    struct Case
    {
        const char* name;
        // Takes a plain function pointer, so the lambdas in the table cannot capture anything.
        void (*damage)(Mesh&);
        const char* dropped;
    };
    // Each entry breaks one rule of the full mesh, which has 5 vertices and 22 index bytes: 3
    // normals, 6 skin entries, index 7, 50 indices needing 100 bytes, 23 index bytes, an odd start
    // for 2-byte indices, a range of 6 vertices. In the wrapping case 0xFFFFFFFF + 5 becomes 4 in
    // 32 bits, so a check on the plain sum would let it through. A strip of 5 indices holds at
    // most 3 triangles, so 4 is too many.
    const Case cases[] = {
        {"short normals", [](Mesh& m) { m.GetNormals().resize_uninitialized(3); }, "normals"},
        {"long skin", [](Mesh& m) { m.GetSkin().push_back(BoneInfluence()); }, "boneWeights"},
        {"index past the vertices", [](Mesh& m) { m.GetIndexBuffer()[0] = 7; }, "triangles"},
        {"sub-mesh past the buffer", [](Mesh& m) { m.GetSubMeshes()[1].indexCount = 50; }, "triangles"},
        {"odd index bytes", [](Mesh& m) { m.GetIndexBuffer().push_back(0); }, "triangles"},
        {"sub-mesh between indices", [](Mesh& m) { m.GetSubMeshes()[1].firstByte -= 1; }, "triangles"},
        {"vertex range past the vertices", [](Mesh& m) { m.GetSubMeshes()[0].vertexCount = 6; }, "triangles"},
        {"vertex range wrapping around", [](Mesh& m) { m.GetSubMeshes()[1].firstVertex = 0xFFFFFFFFu; }, "triangles"},
        {"more triangles than indices", [](Mesh& m) { m.GetSubMeshes()[1].triangleCount = 4; }, "triangles"},
    };
    for (const Case& c : cases)
    {
        for (ReadKind kind : {kStreamed, kChecked})
        {
            SCOPED_TRACE(std::string(c.name) + " " + kReadKindNames[kind]);
            Mesh* mesh = NewFullMesh();
            // Edits the arrays directly after the setters have accepted valid data, so the damage
            // reaches the written bytes.
            c.damage(*mesh);
            Mesh* read = NewMesh();
            SourcedLogCapture log;
            WriteAndRead(*mesh, *read, kind);
            ASSERT_EQ(log.entries().size(), 1u);
            EXPECT_EQ(log.entries()[0].message,
                      std::string("The mesh 'Full' holds data that does not match its 5 vertices; dropped: ") + c.dropped + ".");
            EXPECT_EQ(log.entries()[0].file, "Runtime/Filters/Mesh/LodMesh");
            EXPECT_EQ(read->GetVertexCount(), 5u);
            if (std::string(c.dropped) == "triangles")
            {
                // One bad sub-mesh costs the whole index buffer. The sub-mesh count is kept and
                // the entries are emptied, while the vertex channels stay.
                EXPECT_TRUE(read->GetIndexBuffer().empty());
                EXPECT_EQ(read->GetSubMeshCount(), 2u);
                EXPECT_EQ(read->GetSubMesh(1).indexCount, 0u);
                EXPECT_EQ(read->GetNormals().size(), 5u);
            }
            else
            {
                EXPECT_EQ(read->GetIndexBuffer().size(), mesh->GetIndexBuffer().size());
            }
            // Whatever was dropped, the indices that remain must be valid for the vertices that
            // were read.
            EXPECT_TRUE(read->ValidateIndices(read->GetVertexCount(), nullptr, 0, 0));
        }
    }
}

TEST_F(MeshSerializationTest, OlderStoredVersionsAreConvertedByTheCheckedReader)
{
    Mesh* mesh = NewFullMesh();
    std::vector<uint8_t> plain = WriteFixtureBytes(*mesh);
    // Stored sub-mesh ranges that version 4 and earlier recompute (a range still inside the
    // vertices, which version 5 keeps).
    const size_t firstVertexOffset = 4 + 4 + 4 + 4 + 16;
    // Changes the low byte of firstVertex from 0 to 1. The range then covers vertices 1 to 4,
    // which still fits 5 vertices, so version 5 has no reason to reject it.
    plain[firstVertexOffset] = 1;
    // A stored compression level that a version 3 layout cannot have.
    std::vector<uint8_t> compressed = plain;
    compressed[IndexDataOffset(*mesh) - 8] = 1;
    TypeTree tree = GenerateFixtureTypeTree(*mesh, "Mesh");
    struct Case
    {
        int version;
        std::vector<uint8_t>* bytes;
        bool rangesRecomputed;
        bool normals; // no "m_TangentSpace" is stored: versions 1 and 2 lose them
    };
    // The version 3 entry uses the bytes with compression level 1 and must still read as
    // uncompressed with all its geometry. That shows the stored level is ignored for that version.
    const Case cases[] = {{5, &plain, false, true}, {4, &plain, true, true}, {3, &compressed, true, true}, {2, &plain, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        // Only the version number in the tree changes. The field layout stays the current one, so
        // differences in the result come from the version handling alone.
        tree.m_Version = c.version;
        Mesh* read = NewMesh();
        SourcedLogCapture log;
        WriteAndRead(*mesh, *read, kChecked, &tree, c.bytes);
        EXPECT_TRUE(log.entries().empty());
        EXPECT_EQ(read->GetMeshCompression(), 0);
        // The indices of sub-mesh 0 start at vertex 0, so recomputing gives 0, while a kept range
        // shows the patched 1.
        EXPECT_EQ(read->GetSubMesh(0).firstVertex, c.rangesRecomputed ? 0u : 1u);
        EXPECT_TRUE(SameArray(read->GetVertices(), mesh->GetVertices()));
        EXPECT_TRUE(SameArray(read->GetIndexBuffer(), mesh->GetIndexBuffer()));
        EXPECT_EQ(read->GetSubMesh(1).localAABB, mesh->GetSubMesh(1).localAABB);
        EXPECT_EQ(read->GetNormals().empty(), !c.normals);
        EXPECT_EQ(read->GetTangents().empty(), !c.normals);
    }
}

namespace
{
// The version 1 layout: levels of detail of faces or strips, and a combined tangent space.
struct OldFace
{
    uint16_t v1, v2, v3;
    static const char* GetTypeString() { return "Face"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(v1, "v1");
        transfer.Transfer(v2, "v2");
        transfer.Transfer(v3, "v3");
    }
};
// Holds one record of a level, which the reader turns into one sub-mesh. The test leaves
// triangleCount at 0, so the result has to come from the faces or strips.
struct OldMeshData
{
    std::vector<OldFace> faces;
    std::vector<uint16_t> strips;
    int32_t triangleCount = 0;
    static const char* GetTypeString() { return "MeshData"; }
    // The same function serves for generating the type tree and for writing the bytes, so the
    // order of these calls fixes both and keeps them in agreement.
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(faces, "faces");
        transfer.Transfer(strips, "strips");
        transfer.TransferWithTypeString(triangleCount, "triangleCount", "int");
    }
};
struct OldLOD
{
    std::vector<OldMeshData> m_MeshData;
    static const char* GetTypeString() { return "LOD"; }
    template<class T>
    void Transfer(T& transfer) { transfer.Transfer(m_MeshData, "m_MeshData"); }
};
struct OldTangent
{
    Vector3f normal, tangent;
    // Ends up as the w component of the mesh's tangent.
    float handedness = 0;
    static const char* GetTypeString() { return "Tangent"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(normal, "normal");
        transfer.Transfer(tangent, "tangent");
        transfer.Transfer(handedness, "handedness");
    }
};
// Has none of the current index, sub-mesh or separate normal and tangent fields, so the reader
// must derive them from m_LODData and m_TangentSpace.
struct OldMesh
{
    std::string m_Name = "old";
    std::vector<Vector3f> m_Vertices;
    std::vector<OldLOD> m_LODData;
    std::vector<OldTangent> m_TangentSpace;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(m_Name, "m_Name", kHiddenFieldFlag);
        transfer.Transfer(m_Vertices, "m_Vertices", kHiddenFieldFlag);
        transfer.Transfer(m_LODData, "m_LODData");
        transfer.Transfer(m_TangentSpace, "m_TangentSpace");
    }
};
} // namespace

TEST_F(MeshSerializationTest, VersionOneLevelsOfDetailAndTangentSpaceBecomeSubMeshesNormalsAndTangents)
{
    OldMesh old;
    for (int i = 0; i < 6; i++)
        old.m_Vertices.push_back(Vector3f(float(i), 0, float(-i)));
    old.m_LODData.resize(2);
    old.m_LODData[0].m_MeshData.resize(2);
    // Faces win over strips; a record without faces gives a strip.
    old.m_LODData[0].m_MeshData[0].faces = {{0, 1, 2}, {2, 1, 3}};
    old.m_LODData[0].m_MeshData[0].strips = {5, 4, 3};
    // The strip uses vertices 2 to 5, which gives the expected firstVertex 2 and vertexCount 4
    // below.
    old.m_LODData[0].m_MeshData[1].strips = {5, 4, 3, 2};
    old.m_LODData[1].m_MeshData.resize(3); // only the first level is used
    old.m_TangentSpace.resize(6);
    for (int i = 0; i < 6; i++)
        old.m_TangentSpace[i] = {Vector3f(0, 1, float(i)), Vector3f(1, 0, float(i)), i % 2 ? -1.0f : 1.0f};

    TypeTree tree = GenerateFixtureTypeTree(old, "Mesh");
    std::vector<uint8_t> bytes = WriteFixtureBytes(old);
    Mesh* mesh = NewMesh();
    // Only the checked reader can do this, since it is given the tree that describes the old
    // layout.
    ReadFixtureBytesChecked(*mesh, "Mesh", tree, bytes);

    EXPECT_STREQ(mesh->GetName(), "old");
    ASSERT_EQ(mesh->GetVertexCount(), 6u);
    ASSERT_EQ(mesh->GetSubMeshCount(), 2u);
    EXPECT_TRUE(mesh->GetUse16BitIndices());
    std::vector<int32_t> triangles;
    mesh->GetSubMeshTriangles(triangles, 0);
    EXPECT_EQ(triangles, (std::vector<int32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(mesh->GetSubMesh(1).isTriStrip, 2u);
    EXPECT_EQ(mesh->GetSubMesh(1).indexCount, 4u);
    EXPECT_EQ(mesh->GetSubMesh(1).firstVertex, 2u);
    EXPECT_EQ(mesh->GetSubMesh(1).vertexCount, 4u);
    // Vertex i lies at (i, 0, -i). Vertices 2 to 5 span x from 2 to 5 and z from -5 to -2, so the
    // centre is (3.5, 0, -3.5) and the half size is (1.5, 0, 1.5).
    EXPECT_EQ(mesh->GetSubMesh(1).localAABB, AABB(Vector3f(3.5f, 0, -3.5f), Vector3f(1.5f, 0, 1.5f)));
    ASSERT_EQ(mesh->GetNormals().size(), 6u);
    ASSERT_EQ(mesh->GetTangents().size(), 6u);
    EXPECT_EQ(mesh->GetNormals()[4], Vector3f(0, 1, 4));
    // Entry 3 was built from tangent (1, 0, 3) and handedness -1, as 3 is odd.
    EXPECT_EQ(mesh->GetTangents()[3], Vector4f(1, 0, 3, -1));

    // No levels of detail at all: no sub-mesh and no indices.
    old.m_LODData.clear();
    // Both the tree and the bytes are made again from the changed object, so they describe the
    // same data.
    tree = GenerateFixtureTypeTree(old, "Mesh");
    bytes = WriteFixtureBytes(old);
    Mesh* empty = NewMesh();
    ReadFixtureBytesChecked(*empty, "Mesh", tree, bytes);
    EXPECT_EQ(empty->GetSubMeshCount(), 0u);
    EXPECT_TRUE(empty->GetIndexBuffer().empty());
}

TEST_F(MeshSerializationTest, MeshesLoadFromSerializedFilesOfEitherByteOrder)
{
    const std::string folder = MakeTemporaryFolder("korvu_mesh");
    ASSERT_FALSE(folder.empty());
    // The cases are later looked up by bare file name, so the base folder must point at the
    // directory they are written to.
    SetBaseFolder(folder);
    Mesh* source = NewFullMesh();
    struct Case
    {
        const char* file;
        bool bigEndian;
        bool typeTrees;
    };
    const Case cases[] = {{"little.assets", false, false}, {"littletrees.assets", false, true}, {"big.assets", true, false},
                          {"bigtrees.assets", true, true}};
    for (const Case& c : cases)
    {
        SerializedFileWriter writer;
        writer.bigEndian = c.bigEndian;
        writer.storeTypeTrees = c.typeTrees;
        // The tree and the bytes are made with the same write options, so that one describes the
        // other.
        TypeTree tree = GenerateFixtureTypeTree(*source, "Mesh", writer.writeOptions);
        std::vector<uint8_t> bytes = WriteFixtureBytes(*source, writer.writeOptions);
        // The writer swaps values by the tree, which describes the index buffer as bytes.
        if (c.bigEndian)
            SwapIndexWords(*source, bytes);
        // The first argument is the object's ID within the file, and the lookup below has to ask
        // for the same 1.
        writer.AddObjectBytes(1, ClassID::Mesh, ClassID::Mesh, bytes, &tree);
        ASSERT_TRUE(writer.WriteFiles(folder + "/" + c.file));
    }
    {
        // Lives in its own scope so that it is destroyed before the folder holding its files is
        // deleted.
        StandalonePersistentManager manager(2);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.file);
            Object* object = Object::LoadByInstanceID(manager.GetInstanceIDFromPath(c.file, 1));
            ASSERT_NE(object, nullptr);
            ASSERT_EQ(object->GetClassID(), ClassID::Mesh);
            Mesh* mesh = static_cast<Mesh*>(object);
            ExpectSameMesh(*source, *mesh);
            // Loading uploads every channel the mesh has.
            EXPECT_FALSE(mesh->GetVerticesDirty());
            EXPECT_FALSE(mesh->GetIndicesDirty());
            EXPECT_EQ(mesh->GetUploadedChannels(), mesh->GetAvailableChannels());
            // The loaded mesh is not in m_Objects, so it is deleted here, while the manager still
            // exists.
            Object::DeleteObject(mesh);
        }
    }
    DeletePath(folder);
}
