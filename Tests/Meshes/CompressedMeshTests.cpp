// The compressed form of a mesh: what Compress stores for each channel, the 31-step weight rule,
// what Decompress rebuilds, the serialized layout, and the refusal of damaged records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{

// Lets a channel be filled from a braced list. Such a list takes no part in template deduction, so
// T comes from the array.
template<class T>
void Assign(dynamic_array<T>& array, const std::vector<T>& values)
{
    array.assign(values.data(), values.data() + values.size());
}

// UnpackInts writes through a bare pointer, so the output is sized from m_NumItems first. EXPECT
// is used because ASSERT needs a function returning void.
std::vector<uint32_t> UnpackAll(const PackedBitVectorInt& v)
{
    std::vector<uint32_t> out(v.m_NumItems);
    EXPECT_TRUE(v.UnpackInts(out.data()));
    return out;
}

// The default bones 10 to 13 are all nonzero, so a bone index of 0 after decompression shows that
// the slot was not stored.
BoneInfluence Influence(float w0, float w1, float w2, float w3, int32_t b0 = 10, int32_t b1 = 11, int32_t b2 = 12,
                        int32_t b3 = 13)
{
    BoneInfluence b;
    b.weight[0] = w0, b.weight[1] = w1, b.weight[2] = w2, b.weight[3] = w3;
    b.boneIndex[0] = b0, b.boneIndex[1] = b1, b.boneIndex[2] = b2, b.boneIndex[3] = b3;
    return b;
}

class CompressedMeshTest : public testing::Test
{
protected:
    void SetUp() override { EnsureClassRegistry(); }
    // The fixture owns the meshes from NewMesh, so tests must not delete them. They are released
    // here even when an ASSERT leaves a test early.
    void TearDown() override
    {
        for (Object* object : m_Objects)
            Object::DeleteObject(object);
    }

    Mesh* NewMesh()
    {
        Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
        m_Objects.push_back(mesh);
        return mesh;
    }

    // Four vertices of a quad with every channel compression handles, two triangles.
    Mesh* NewQuad(bool use16BitIndices = true)
    {
        Mesh* mesh = NewMesh();
        Assign(mesh->GetVertices(), {Vector3f(-1, -2, 0), Vector3f(3, -2, 0.5f), Vector3f(3, 2, 1), Vector3f(-1, 2, 0.25f)});
        Assign(mesh->GetUV(), {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)});
        Assign(mesh->GetUV1(), {Vector2f(0, 0), Vector2f(0.5f, 0), Vector2f(0.5f, 0.5f), Vector2f(0, 0.5f)});
        // About 0.7071, which makes the slanted normals and tangents below unit length;
        // compression drops z and rebuilds it on that basis.
        const float s = std::sqrt(0.5f);
        // The z values are 1, -1, s and -s, which gives the sign stream 1, 0, 1, 0 expected in the
        // round trip.
        Assign(mesh->GetNormals(), {Vector3f(0, 0, 1), Vector3f(0, 0, -1), Vector3f(s, 0, s), Vector3f(0, -s, -s)});
        // Each tangent stores two signs, z and then w, with 1 for a positive value. The first, z 0
        // and w 1, gives 0, 1; the third, z s and w 1, gives 1, 1.
        Assign(mesh->GetTangents(), {Vector4f(1, 0, 0, 1), Vector4f(0, 1, 0, -1), Vector4f(0, s, s, 1), Vector4f(-s, 0, -s, -1)});
        // The vertices use one, two, three and four weights, so the stored streams have a
        // different length per vertex.
        Assign(mesh->GetSkin(), {Influence(1, 0, 0, 0), Influence(0.5f, 0.5f, 0, 0), Influence(0.3f, 0.3f, 0.4f, 0),
                                 Influence(0.25f, 0.25f, 0.25f, 0.25f)});
        mesh->SetUse16BitIndices(use16BitIndices);
        const uint32_t indices[] = {0, 1, 2, 2, 3, 0};
        Mesh::IndexBuffer& buffer = mesh->GetIndexBuffer();
        if (use16BitIndices)
        {
            // The index buffer counts bytes: six indices take 12 bytes at 16 bits and 24 bytes at
            // 32 bits.
            buffer.resize_initialized(12);
            for (int i = 0; i < 6; i++)
            {
                uint16_t index = uint16_t(indices[i]);
                memcpy(buffer.data() + 2 * i, &index, 2);
            }
        }
        else
            buffer.assign(reinterpret_cast<const uint8_t*>(indices), reinterpret_cast<const uint8_t*>(indices) + 24);
        return mesh;
    }

    std::vector<Object*> m_Objects;
};

} // namespace

TEST_F(CompressedMeshTest, CompressAndDecompressRoundTripEveryChannel)
{
    for (bool use16Bit : {true, false})
    {
        Mesh* source = NewQuad(use16Bit);
        CompressedMesh compressed;
        compressed.Compress(*source, 1);
        // Four vertices times three coordinates. Normals make 8 items because only x and y are
        // stored, with z left to the sign stream.
        EXPECT_EQ(compressed.m_Vertices.m_NumItems, 12u);
        EXPECT_EQ(compressed.m_Vertices.m_BitSize, 20);
        EXPECT_EQ(compressed.m_UV.m_NumItems, 16u); // UV pairs, then UV1 pairs
        EXPECT_EQ(compressed.m_UV.m_BitSize, 16);   // range 1: no adjustment
        EXPECT_EQ(compressed.m_Normals.m_NumItems, 8u);
        EXPECT_EQ(compressed.m_Normals.m_BitSize, 8);
        EXPECT_EQ(UnpackAll(compressed.m_NormalSigns), (std::vector<uint32_t>{1, 0, 1, 0}));
        EXPECT_EQ(UnpackAll(compressed.m_TangentSigns), (std::vector<uint32_t>{0, 1, 0, 0, 1, 1, 0, 0}));
        EXPECT_EQ(compressed.m_Tangents.m_BitSize, 8);
        EXPECT_EQ(UnpackAll(compressed.m_Triangles), (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
        EXPECT_EQ(compressed.m_BindPoses.m_NumItems, 0u);

        Mesh* target = NewMesh();
        // The record has no field for the index width, so the target must be told before
        // Decompress writes its index buffer.
        target->SetUse16BitIndices(use16Bit);
        ASSERT_TRUE(compressed.Decompress(*target));
        EXPECT_EQ(target->GetIndexBuffer().size(), source->GetIndexBuffer().size());
        EXPECT_EQ(memcmp(target->GetIndexBuffer().data(), source->GetIndexBuffer().data(), source->GetIndexBuffer().size()), 0);
        ASSERT_EQ(target->GetVertexCount(), 4u);
        ASSERT_EQ(target->GetUV1().size(), 4u);
        for (size_t i = 0; i < 4; i++)
        {
            const Vector3f& p = target->GetVertices()[i];
            const Vector3f& q = source->GetVertices()[i];
            // At 20 bits, a span of at most 5 (from -2 to 3) gives steps of about 5 / 2^20 =
            // 0.0000048, below the tolerance. UVs at 16 bits over a range of 1 have steps of about
            // 0.000015.
            EXPECT_NEAR(p.x, q.x, 1e-5f);
            EXPECT_NEAR(p.y, q.y, 1e-5f);
            EXPECT_NEAR(p.z, q.z, 1e-5f);
            EXPECT_NEAR(target->GetUV()[i].x, source->GetUV()[i].x, 1e-4f);
            EXPECT_NEAR(target->GetUV1()[i].y, source->GetUV1()[i].y, 1e-4f);
            const Vector3f& n = target->GetNormals()[i];
            const Vector3f& m = source->GetNormals()[i];
            // Even over the full range from -1 to 1, 8 bits give steps of 2/255 = 0.0078, so 0.02
            // leaves room for the error that rebuilding z adds.
            EXPECT_NEAR(n.x, m.x, 0.02f);
            EXPECT_NEAR(n.z, m.z, 0.02f) << i;
            const Vector4f& t = target->GetTangents()[i];
            const Vector4f& u = source->GetTangents()[i];
            EXPECT_NEAR(t.y, u.y, 0.02f);
            // Truncation can take a unit x just under 1 (254 of 255 steps): a z of 0 then comes
            // back as up to 0.12.
            EXPECT_NEAR(t.z, u.z, 0.12f) << i;
            // w comes from a single sign bit and returns as exactly 1 or -1, so no tolerance is
            // needed.
            EXPECT_EQ(t.w, u.w);
        }
        // The skin comes back in steps of 1/31.
        ASSERT_EQ(target->GetSkin().size(), 4u);
        // The source weights 0.3, 0.3, 0.4 and 0 are stored as 9, 9 and 12, together 30. The
        // missing step goes to the fourth slot, which therefore returns as 1/31 on bone 13
        // although its source weight was 0.
        const BoneInfluence& b = target->GetSkin()[2];
        EXPECT_FLOAT_EQ(b.weight[0], 9.0f / 31);
        EXPECT_FLOAT_EQ(b.weight[3], 1.0f / 31);
        EXPECT_EQ(b.boneIndex[3], 13);
    }
}

TEST_F(CompressedMeshTest, WeightsAreStoredInThirtyOneSteps)
{
    // A vertex's stored weights end when their sum reaches 31 or after three entries. In the
    // second case the fourth weight is what is left: 7, 7, 7 leaves 31 - 21 = 10. Its bone is
    // still stored, so such a vertex has three weights but four bones.
    struct Case
    {
        BoneInfluence in;
        std::vector<uint32_t> weights, bones;
        float decoded[4];
        int32_t decodedBones[4];
    };
    // In the first case 15 and 16 add up to 31, so two weights and two bones are enough, and the
    // unused slots decode to weight 0 and bone 0.
    const Case cases[] = {
        {Influence(0.5f, 0.5f, 0, 0), {15, 16}, {10, 11}, {15.f / 31, 16.f / 31, 0, 0}, {10, 11, 0, 0}},
        // Three weights and an implied fourth.
        {Influence(0.3f, 0.3f, 0.4f, 0), {9, 9, 12}, {10, 11, 12, 13}, {9.f / 31, 9.f / 31, 12.f / 31, 1.f / 31}, {10, 11, 12, 13}},
        {Influence(0.25f, 0.25f, 0.25f, 0.25f), {7, 7, 7}, {10, 11, 12, 13}, {7.f / 31, 7.f / 31, 7.f / 31, 10.f / 31}, {10, 11, 12, 13}},
        // No weight at all: everything on the first bone.
        {Influence(0, 0, 0, 0), {31}, {10}, {1, 0, 0, 0}, {10, 0, 0, 0}},
        {Influence(1, 0, 0, 0), {31}, {10}, {1, 0, 0, 0}, {10, 0, 0, 0}},
        // The sum reaches 31 early: later weights are not stored.
        {Influence(0, 1, 0, 0), {0, 31}, {10, 11}, {0, 1, 0, 0}, {10, 11, 0, 0}},
        {Influence(0.1f, 0, 0, 0.9f), {3, 0, 0}, {10, 11, 12, 13}, {3.f / 31, 0, 0, 28.f / 31}, {10, 11, 12, 13}},
    };
    for (const Case& c : cases)
    {
        Mesh* mesh = NewMesh();
        Assign(mesh->GetVertices(), {Vector3f(0, 0, 0)});
        Assign(mesh->GetSkin(), {c.in});
        CompressedMesh compressed;
        compressed.Compress(*mesh, 2);
        EXPECT_EQ(UnpackAll(compressed.m_Weights), c.weights) << c.in.weight[0];
        EXPECT_EQ(UnpackAll(compressed.m_BoneIndices), c.bones) << c.in.weight[0];

        Mesh* target = NewMesh();
        ASSERT_TRUE(compressed.Decompress(*target));
        // The size has to be checked with ASSERT, since the loop below reads element 0.
        ASSERT_EQ(target->GetSkin().size(), 1u);
        for (int j = 0; j < 4; j++)
        {
            EXPECT_FLOAT_EQ(target->GetSkin()[0].weight[j], c.decoded[j]) << c.in.weight[0] << " slot " << j;
            EXPECT_EQ(target->GetSkin()[0].boneIndex[j], c.decodedBones[j]) << c.in.weight[0] << " slot " << j;
        }
    }
}

TEST_F(CompressedMeshTest, NormalsRebuildZFromTheSign)
{
    // All z <= 0: the signs take 0 bits and no bytes, and every decoded z is negative or 0.
    Mesh* mesh = NewMesh();
    Assign(mesh->GetVertices(), {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(2, 0, 0)});
    // The third normal is deliberately too long: 0.64 + 0.64 = 1.28 leaves no real root for z.
    // Decompress scales x and y instead, 0.8 / sqrt(1.28) = 0.7071.
    Assign(mesh->GetNormals(), {Vector3f(0.6f, 0, -0.8f), Vector3f(1, 0, 0), Vector3f(0.8f, 0.8f, 0)});
    CompressedMesh compressed;
    compressed.Compress(*mesh, 3);
    // The largest sign is 0, which needs no bits. The item count must still be 3, as it is what
    // tells Decompress that every vertex has a sign.
    EXPECT_EQ(compressed.m_NormalSigns.m_NumItems, 3u);
    EXPECT_EQ(compressed.m_NormalSigns.m_BitSize, 0);
    EXPECT_TRUE(compressed.m_NormalSigns.m_Data.empty());

    Mesh* target = NewMesh();
    ASSERT_TRUE(compressed.Decompress(*target));
    const dynamic_array<Vector3f>& normals = target->GetNormals();
    EXPECT_NEAR(normals[0].z, -0.8f, 0.01f);
    // x = 1 may come back slightly below 1, which leaves a small rebuilt z. The sign makes it
    // negative, so the check is for not above zero rather than for an exact value.
    EXPECT_LE(normals[1].z, 0.0f);
    // x and y past unit length are normalised with z = 0.
    EXPECT_NEAR(normals[2].x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(normals[2].y, std::sqrt(0.5f), 1e-5f);
    EXPECT_EQ(std::fabs(normals[2].z), 0.0f);
}

TEST_F(CompressedMeshTest, UVBitSizesFollowTheRangeAndUV1AloneIsDropped)
{
    struct Case
    {
        float span;
        int bits;
    };
    // Starting from 16 bits at a span of 1, four times the span adds two bits and a quarter of it
    // removes two. The step stays about the same: 4 / 2^18 and 0.25 / 2^14 are both 1/65536.
    for (Case c : {Case{4.0f, 18}, Case{0.25f, 14}})
    {
        Mesh* mesh = NewMesh();
        Assign(mesh->GetVertices(), {Vector3f(0, 0, 0), Vector3f(1, 0, 0)});
        Assign(mesh->GetUV(), {Vector2f(0, 0), Vector2f(c.span, c.span)});
        CompressedMesh compressed;
        compressed.Compress(*mesh, 1);
        EXPECT_EQ(compressed.m_UV.m_NumItems, 4u);
        EXPECT_EQ(compressed.m_UV.m_BitSize, c.bits);
    }

    Mesh* mesh = NewMesh();
    Assign(mesh->GetVertices(), {Vector3f(0, 0, 0)});
    // UV1 pairs follow the UV pairs in one stream, and no field says which set is present. UV1
    // alone would look just like UV0, so Compress reports an error and stores neither.
    Assign(mesh->GetUV1(), {Vector2f(0.5f, 0.5f)});
    LogRecorder log;
    CompressedMesh compressed;
    compressed.Compress(*mesh, 1);
    // Stops the test if nothing was logged, since the next line reads the first entry.
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].type, LogType_Error);
    EXPECT_EQ(log.Count("Mesh compression doesn't work on Meshes wich only have a UV1 channel but no UV0 channel. "
                        "UVs will be dropped."),
              1);
    EXPECT_EQ(compressed.m_UV.m_NumItems, 0u);

    // Streams without items leave their channels as they were.
    Mesh* target = NewMesh();
    // 7 and the upward normal are marker values that the compressed mesh does not contain, so
    // finding them afterwards shows that the channels were not written.
    Assign(target->GetUV1(), {Vector2f(7, 7)});
    Assign(target->GetNormals(), {Vector3f(0, 1, 0)});
    ASSERT_TRUE(compressed.Decompress(*target));
    EXPECT_TRUE(target->GetUV().empty());
    EXPECT_EQ(target->GetUV1()[0].x, 7.0f);
    EXPECT_EQ(target->GetNormals()[0].y, 1.0f);
}

TEST_F(CompressedMeshTest, LevelsOutsideOneToThreePackWithZeroBits)
{
    // 0 and 4 are the nearest levels outside the range. For this quad the three valid levels give
    // the same bit sizes in the four channels checked.
    for (int level : {0, 1, 2, 3, 4})
    {
        Mesh* mesh = NewQuad();
        CompressedMesh compressed;
        compressed.Compress(*mesh, level);
        const bool on = level >= 1 && level <= 3;
        EXPECT_EQ(compressed.m_Vertices.m_BitSize, on ? 20 : 0) << level;
        EXPECT_EQ(compressed.m_UV.m_BitSize, on ? 16 : 0) << level;
        EXPECT_EQ(compressed.m_Normals.m_BitSize, on ? 8 : 0) << level;
        EXPECT_EQ(compressed.m_Tangents.m_BitSize, on ? 8 : 0) << level;
    }
}

TEST_F(CompressedMeshTest, BindPosesStreamIsReadInStorageOrder)
{
    CompressedMesh compressed;
    std::vector<float> floats;
    for (int i = 0; i < 32; i++)
        floats.push_back(float(i));
    // The stream is filled directly, without Compress, so the test fixes the element order on its
    // own. 32 floats make two matrices of 16; 16 bits over 0 to 31 give steps of about 0.0005,
    // within the tolerance.
    compressed.m_BindPoses.PackFloats(floats.data(), floats.size(), 16, false);
    Mesh* target = NewMesh();
    ASSERT_TRUE(compressed.Decompress(*target));
    ASSERT_EQ(target->GetBindposes().size(), 2u);
    EXPECT_NEAR(target->GetBindposes()[1].Get(1, 0), 17.0f, 1e-3f); // element 16 + 1, column-major
    // Row 0 of column 3 is element 3 * 4 + 0 = 12. Reading by rows would give 3 instead.
    EXPECT_NEAR(target->GetBindposes()[0].Get(0, 3), 12.0f, 1e-3f);
}

TEST_F(CompressedMeshTest, DamagedRecordsAreRefusedAndTheMeshIsLeftAlone)
{
    // The damage functions are lambdas without captures, so they convert to plain function
    // pointers. Each one spoils a single stream of a record that is otherwise valid.
    struct Case
    {
        const char* what;
        void (*damage)(CompressedMesh&);
    };
    // The short counts are one below what four vertices need: 7 of 8 UV items, 3 of 4 normal signs
    // and 7 of 8 tangent signs. The 11 vertex items are no whole number of positions.
    const Case cases[] = {
        {"vertex data short", [](CompressedMesh& c) { c.m_Vertices.m_Data.resize_uninitialized(c.m_Vertices.m_Data.size() - 1); }},
        {"bit size above 32", [](CompressedMesh& c) { c.m_Normals.m_BitSize = 33; }},
        // Items of 0 bits take no bytes: a huge count is refused, not allocated.
        {"huge count of 0-bit items", [](CompressedMesh& c) {
             c.m_Triangles.m_BitSize = 0;
             // This count is divisible by 3, so it passes as whole triangles, and 0 bits per item
             // match any data length. The refusal has to come from the count itself.
             c.m_Triangles.m_NumItems = 0xFFFFFFF0u;
         }},
        // Found by fuzzing: a few bytes claimed millions of bind poses of 0 bits.
        {"millions of 0-bit bind pose items", [](CompressedMesh& c) {
             c.m_BindPoses.m_BitSize = 0;
             // 1048592 items are exactly 65537 matrices of 16, so a test for whole matrices would
             // not catch this one.
             c.m_BindPoses.m_NumItems = (1u << 20) + 16;
         }},
        {"vertex count not a multiple of 3", [](CompressedMesh& c) { c.m_Vertices.m_NumItems = 11; }},
        {"too few UVs", [](CompressedMesh& c) { c.m_UV.m_NumItems = 7; }},
        {"too few normal signs", [](CompressedMesh& c) { c.m_NormalSigns.m_NumItems = 3; }},
        {"too few tangent signs", [](CompressedMesh& c) { c.m_TangentSigns.m_NumItems = 7; }},
        {"weights run out", [](CompressedMesh& c) {
             // The quad's weights are 31, then 15 and 16, then 9, 9, 12, then 7, 7, 7. Without the
             // last 7 the final vertex stands at 14 of 31 with two entries, so the reader has to
             // notice that the stream has ended.
             std::vector<uint32_t> w = UnpackAll(c.m_Weights);
             w.pop_back();
             // Packing into a new vector keeps count, bit size and data consistent with each
             // other, so the error shows only when the skin is decoded.
             c.m_Weights = PackedBitVectorInt();
             c.m_Weights.PackInts(w.data(), w.size());
         }},
        {"bone indices run out", [](CompressedMesh& c) {
             std::vector<uint32_t> b = UnpackAll(c.m_BoneIndices);
             b.pop_back(); // the implied fourth bone of the last vertex
             c.m_BoneIndices = PackedBitVectorInt();
             c.m_BoneIndices.PackInts(b.data(), b.size());
         }},
        {"triangle index out of range", [](CompressedMesh& c) {
             // The quad has vertices 0 to 3, which makes 4 the first index out of range.
             const uint32_t indices[] = {0, 1, 4};
             c.m_Triangles = PackedBitVectorInt();
             c.m_Triangles.PackInts(indices, 3);
         }},
    };
    for (const Case& c : cases)
    {
        CompressedMesh compressed;
        compressed.Compress(*NewQuad(), 1);
        c.damage(compressed);

        Mesh* target = NewMesh();
        // One vertex differs from the four in the record, so a count of 1 afterwards shows that
        // the positions were not replaced.
        Assign(target->GetVertices(), {Vector3f(5, 5, 5)});
        // Created after Compress and the target setup, so the single expected entry comes from
        // Decompress.
        LogRecorder log;
        EXPECT_FALSE(compressed.Decompress(*target)) << c.what;
        ASSERT_EQ(log.entries().size(), 1u) << c.what;
        EXPECT_EQ(log.entries()[0].type, LogType_Error);
        EXPECT_NE(log.entries()[0].text.find("Failed to decompress mesh"), std::string::npos) << log.entries()[0].text;
        EXPECT_EQ(target->GetVertexCount(), 1u) << c.what;
        // Together with the skin and normals below, this requires that nothing is written before
        // the whole record has been checked, even when the damage sits in a stream such as the
        // triangles.
        EXPECT_TRUE(target->GetIndexBuffer().empty()) << c.what;
        EXPECT_TRUE(target->GetSkin().empty()) << c.what;
        EXPECT_TRUE(target->GetNormals().empty()) << c.what;
    }
}

TEST_F(CompressedMeshTest, SerializedLayoutAndRoundTrip)
{
    CompressedMesh empty;
    TypeTree tree = GenerateFixtureTypeTree(empty, "CompressedMesh");
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
    {
        EXPECT_EQ(child.m_Type, "PackedBitVector");
        // The flag that reports an aligned child is masked out; any other flag on a stream fails
        // the test.
        EXPECT_EQ(child.m_MetaFlag & ~uint32_t(kAnyChildUsesAlignBytesFlag), 0u) << child.m_Name;
        fields.push_back(child.m_Name);
    }
    // Both names and order are compared, so renaming, adding or moving a stream changes the layout
    // and fails here.
    EXPECT_EQ(fields, (std::vector<std::string>{"m_Vertices", "m_UV", "m_BindPoses", "m_Normals", "m_Tangents", "m_Weights",
                                                "m_NormalSigns", "m_TangentSigns", "m_BoneIndices", "m_Triangles"}));

    CompressedMesh compressed;
    compressed.Compress(*NewQuad(), 1);
    std::vector<uint8_t> bytes = WriteFixtureBytes(compressed);
    EXPECT_EQ(bytes.size() % 4, 0u);
    CompressedMesh streamed, checked;
    // The reader must consume exactly what was written; leaving bytes over would put whatever
    // follows the record out of step.
    ASSERT_EQ(ReadFixtureBytes(streamed, bytes), int64_t(bytes.size()));
    ReadFixtureBytesChecked(checked, "CompressedMesh", tree, bytes);
    for (CompressedMesh* read : {&streamed, &checked})
    {
        // Writing the record again and comparing bytes covers every serialized field at once, for
        // both ways of reading. Decompressing afterwards shows that the result is also usable.
        EXPECT_EQ(WriteFixtureBytes(*read), bytes);
        Mesh* target = NewMesh();
        ASSERT_TRUE(read->Decompress(*target));
        EXPECT_EQ(target->GetVertexCount(), 4u);
        EXPECT_EQ(target->GetSkin().size(), 4u);
    }
}
