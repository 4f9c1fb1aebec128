// Dynamic batching helpers: the scratch buffer, index appending with strip joins, vertex
// transformation, channel gathering and appending whole meshes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/BatchGeometry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"

namespace
{
// Describes the caller's 16-bit indices without copying them: the result points into the vector,
// which must outlive it and not grow meanwhile.
VertexBufferData IndexData(std::vector<uint16_t>& indices)
{
    VertexBufferData data;
    data.indices = indices.data();
    data.indexElementSize = 2;
    data.indexCount = int(indices.size());
    return data;
}

// Takes the start as an index but stores it in bytes, two per index, so a first index of 3 becomes
// byte 6. The vertex range stays 0, 0 where a test leaves it out.
SubMeshRange Range(uint32_t firstIndex, uint32_t indexCount, bool strip, uint32_t firstVertex = 0, uint32_t vertexCount = 0)
{
    SubMeshRange range;
    range.firstByte = firstIndex * 2;
    range.indexCount = indexCount;
    range.isTriStrip = strip;
    range.firstVertex = firstVertex;
    range.vertexCount = vertexCount;
    return range;
}

int CountContaining(const LogRecorder& log, const std::string& text)
{
    return log.Count(text);
}
}

TEST(BatchGeometry, BatchBufferIsMadeOnceUntilFreed)
{
    // The buffer is shared by the whole process, so one left allocated would make the Allocate
    // below answer null.
    BatchBuffer::Free();
    EXPECT_EQ(BatchBuffer::Get(), nullptr);
    EXPECT_EQ(BatchBuffer::GetSize(), 0u);
    void* buffer = BatchBuffer::Allocate();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(BatchBuffer::Get(), buffer);
    EXPECT_EQ(BatchBuffer::GetSize(), 64000u);
    memset(buffer, 0, 64000);
    EXPECT_EQ(BatchBuffer::Allocate(), nullptr) << "a second allocation answers null";
    EXPECT_EQ(BatchBuffer::Get(), buffer);
    BatchBuffer::Free();
    EXPECT_EQ(BatchBuffer::Get(), nullptr);
}

TEST(BatchGeometry, StripsAreJoinedWithDegenerateIndices)
{
    // Mesh indices: a strip of 3 (0, 1, 2) then a strip of 4 (3, 4, 5, 6).
    std::vector<uint16_t> mesh = {0, 1, 2, 3, 4, 5, 6};
    const VertexBufferData data = IndexData(mesh);
    dynamic_array<uint16_t> list;

    // The result counts the sub-mesh's own indices: 3 here although 4 are stored, and 4 for the
    // next strip although 6 are stored.
    EXPECT_EQ(AppendBatchIndices(list, data, Range(0, 3, true, 0, 3)), 3);
    EXPECT_EQ(AppendBatchIndices(list, data, Range(3, 4, true, 3, 4)), 4);
    // 3 + 1 (odd repeat) + 2 (join) + 4.
    const std::vector<uint16_t> expected = {0, 1, 2, 2, 2, 3, 3, 4, 5, 6};
    // The repeat makes the length even before the join, so the second strip starts at position 6,
    // an even one, and its triangles keep their winding. Without it the strip would start at 5 and
    // face the other way.
    EXPECT_EQ(std::vector<uint16_t>(list.begin(), list.end()), expected);

    // Triangle lists are appended as they are.
    dynamic_array<uint16_t> triangles;
    AppendBatchIndices(triangles, data, Range(0, 3, false));
    AppendBatchIndices(triangles, data, Range(4, 3, false));
    const std::vector<uint16_t> expectedTriangles = {0, 1, 2, 4, 5, 6};
    EXPECT_EQ(std::vector<uint16_t>(triangles.begin(), triangles.end()), expectedTriangles);
}

TEST(BatchGeometry, AppendWithOffsetMovesIndicesToTheBatchVertices)
{
    // The two leading 9s lie before the range, which starts at index 2; one showing up in the
    // output would mean the start was ignored.
    std::vector<uint16_t> mesh = {9, 9, 10, 11, 12, 10, 12, 13};
    const VertexBufferData data = IndexData(mesh);
    uint16_t out[16];
    memset(out, 0xEE, sizeof(out));

    // A triangle list using vertices 10..13 placed at batch vertex 100.
    EXPECT_EQ(AppendBatchIndicesWithOffset(data, Range(2, 6, false, 10, 4), 100, out, 0, 16), 6);
    // An index moves by the batch vertex less the first vertex of the range: 12 becomes 12 - 10 +
    // 100 = 102.
    const uint16_t expectedList[6] = {100, 101, 102, 100, 102, 103};
    EXPECT_EQ(memcmp(out, expectedList, sizeof(expectedList)), 0);

    // An odd strip after them joins to the previous index (out[5] = 103) and gets its repeat.
    EXPECT_EQ(AppendBatchIndicesWithOffset(data, Range(2, 3, true, 10, 3), 200, out + 6, 6, 10), 6);
    // The join is read from the slot just before the pointer passed in, so that pointer must
    // follow the earlier indices directly. Unlike the list version, the result counts what was
    // written: 2 for the join, 3 of the strip and 1 repeat make 6.
    const uint16_t expectedStrip[6] = {103, 200, 200, 201, 202, 202};
    EXPECT_EQ(memcmp(out + 6, expectedStrip, sizeof(expectedStrip)), 0);
    EXPECT_EQ(out[12], 0xEEEE);
}

TEST(BatchGeometry, IndexRangesThatDoNotFitAreRefused)
{
    std::vector<uint16_t> mesh = {0, 1, 2, 3};
    const VertexBufferData data = IndexData(mesh);
    uint16_t out[8];
    memset(out, 0xEE, sizeof(out));
    dynamic_array<uint16_t> list;

    struct Case
    {
        SubMeshRange range;
        int batchNextVertex;
        int room;
    };
    // Range doubles its start and so yields even bytes only; the odd one has to be put in by hand.
    SubMeshRange oddByte = Range(0, 2, false);
    oddByte.firstByte = 1;
    // The limits are missed narrowly: indices 2 to 4 of 4, 3 slots for 4 indices, 3 slots for a
    // strip of 3 plus its repeat, and vertices 65533 to 65536 where 65535 is the highest 16-bit
    // index.
    const Case cases[] = {
        {Range(2, 3, false, 0, 3), 0, 8},     // past the index data
        {oddByte, 0, 8},                       // not on an index boundary
        {Range(0, 4, false, 0, 4), 0, 3},      // more than the room left
        {Range(0, 3, true, 0, 3), 0, 3},       // the strip's odd repeat does not fit
        {Range(0, 3, false, 0, 4), 65533, 8},  // batch vertices beyond 16-bit indices
    };
    for (const Case& c : cases)
    {
        LogRecorder log;
        EXPECT_EQ(AppendBatchIndicesWithOffset(data, c.range, c.batchNextVertex, out, 0, c.room), 0);
        EXPECT_EQ(log.entries().size(), 1u);
    }
    EXPECT_EQ(out[0], 0xEEEE) << "nothing written";

    LogRecorder log;
    EXPECT_EQ(AppendBatchIndices(list, data, Range(3, 2, false, 0, 2)), 0);
    EXPECT_TRUE(list.empty());
    VertexBufferData wide = data;
    // The batch list holds 16-bit indices, so a source with 4-byte ones is refused before anything
    // is appended.
    wide.indexElementSize = 4;
    EXPECT_EQ(AppendBatchIndices(list, wide, Range(0, 2, false, 0, 2)), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log.entries().size(), 2u);
}

namespace
{
// Two vertices with every channel, in separate arrays.
struct FullVertices
{
    float positions[6] = {1, 0, 0, 0, 2, 0};
    float normals[6] = {1, 0, 0, 0, 0, 1};
    uint8_t colors[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float uv0[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    float uv1[4] = {2, 3, 4, 5};
    float tangents[8] = {1, 0, 0, -1, 0, 1, 0, 1};

    // The channels point into this object's arrays, so the object has to stay alive and in place
    // while the result is used.
    VertexBufferData Data()
    {
        VertexBufferData data;
        data.channels[kVertexChannelPosition] = positions;
        data.channels[kVertexChannelNormal] = normals;
        data.channels[kVertexChannelColor] = colors;
        data.channels[kVertexChannelTexCoord0] = uv0;
        data.channels[kVertexChannelTexCoord1] = uv1;
        data.channels[kVertexChannelTangent] = tangents;
        data.vertexCount = 2;
        return data;
    }
};

// A rotation of 90 degrees about z (x -> y, y -> -x) with translation (10, 20, 30).
Matrix4x4f RotateAndTranslate()
{
    Matrix4x4f m;
    // The three vectors after the position are the images of the x, y and z axes, so the point (0,
    // 2, 0) turns to (-2, 0, 0) and lands on (8, 20, 30).
    m.SetPositionAndBasis(Vector3f(10, 20, 30), Vector3f(0, 1, 0), Vector3f(-1, 0, 0), Vector3f(0, 0, 1));
    return m;
}

// Copies the bytes out instead of casting the pointer, which leaves alignment out of the question
// and breaks no aliasing rule.
std::vector<float> Floats(const uint8_t* bytes, int count)
{
    std::vector<float> values(count);
    memcpy(values.data(), bytes, size_t(count) * 4);
    return values;
}
}

TEST(BatchGeometry, TransformBatchVerticesWritesInterleavedTransformedVertices)
{
    // Must be in force during the transform, since it decides whether the colour bytes are
    // swapped: {5, 6, 7, 8} comes out as {7, 6, 5, 8}.
    BGRAColors bgra(true);
    FullVertices source;
    const VertexBufferData data = source.Data();
    // A vertex with every channel takes 12 + 12 + 4 + 8 + 8 + 16 = 60 bytes. The extra byte at 120
    // shows a write past the second vertex.
    std::vector<uint8_t> out(2 * 60 + 1, 0xCD);
    ASSERT_TRUE(TransformBatchVertices(RotateAndTranslate(), data.channels, kVertexChannelMaskAll, 2, out.data()));

    const uint8_t* v1 = out.data() + 60;
    EXPECT_EQ(Floats(v1, 3), (std::vector<float>{8, 20, 30})) << "position by the full matrix";
    EXPECT_EQ(Floats(v1 + 12, 3), (std::vector<float>{0, 0, 1})) << "normal by the 3x3 part";
    const uint8_t swapped[4] = {7, 6, 5, 8};
    EXPECT_EQ(memcmp(v1 + 24, swapped, 4), 0) << "colour bytes swapped";
    EXPECT_EQ(Floats(v1 + 28, 2), (std::vector<float>{0.125f, 1.0f}));
    EXPECT_EQ(Floats(v1 + 36, 2), (std::vector<float>{4, 5}));
    EXPECT_EQ(Floats(v1 + 44, 4), (std::vector<float>{-1, 0, 0, 1})) << "tangent xyz rotated, w kept";
    EXPECT_EQ(Floats(out.data(), 3), (std::vector<float>{10, 21, 30}));
    EXPECT_EQ(Floats(out.data() + 44, 4), (std::vector<float>{0, 1, 0, -1}));
    EXPECT_EQ(out[120], 0xCD);

    // A subset of channels is packed without gaps.
    std::vector<uint8_t> packed(2 * 16);
    ASSERT_TRUE(TransformBatchVertices(Matrix4x4f::identity, data.channels, kVertexChannelMaskPosition | kVertexChannelMaskColor, 2,
                                       packed.data()));
    // Position and colour alone take 12 + 4 = 16 bytes, so the second vertex starts at 16 and its
    // colour at 16 + 12 = 28.
    EXPECT_EQ(Floats(packed.data() + 16, 3), (std::vector<float>{0, 2, 0}));
    EXPECT_EQ(memcmp(packed.data() + 28, swapped, 4), 0);
}

TEST(BatchGeometry, GatherStartsAtTheSubMeshAndRefusesMissingChannels)
{
    BGRAColors rgba(false);
    FullVertices source;
    VertexBufferData data = source.Data();
    const SubMeshRange second = Range(0, 0, false, 1, 1);

    std::vector<uint8_t> out(16, 0xCD);
    EXPECT_EQ(GatherBatchChannels(data, second, kVertexChannelMaskPosition | kVertexChannelMaskColor, Matrix4x4f::identity, out.data()),
              1);
    EXPECT_EQ(Floats(out.data(), 3), (std::vector<float>{0, 2, 0}));
    EXPECT_EQ(memcmp(out.data() + 12, source.colors + 4, 4), 0);

    std::vector<uint8_t> untouched(64, 0xCD);
    {
        LogRecorder log;
        // Colour is still asked for below but no longer has data, so the gather answers 0 and logs
        // the channels.
        data.channels[kVertexChannelColor] = nullptr;
        EXPECT_EQ(GatherBatchChannels(data, second, kVertexChannelMaskPosition | kVertexChannelMaskColor, Matrix4x4f::identity,
                                      untouched.data()),
                  0);
        EXPECT_EQ(CountContaining(log, "chns: 4 req: 5\n"), 1);
    }
    {
        LogRecorder log;
        // Two vertices from vertex 1 would need three, and the data has two.
        EXPECT_EQ(GatherBatchChannels(data, Range(0, 0, false, 1, 2), kVertexChannelMaskPosition, Matrix4x4f::identity,
                                      untouched.data()),
                  0)
            << "vertices past the data";
        EXPECT_EQ(log.entries().size(), 1u);
    }
    EXPECT_EQ(untouched, std::vector<uint8_t>(64, 0xCD));
}

namespace
{
// A VBO that hands out the caller's data as its source and records the releases.
class SourceVBO : public VBO
{
public:
    void UpdateVertexData(const VertexBufferData& data) override { m_Vertices = data; }
    void UpdateIndexData(const VertexBufferData& data) override { m_Indices = data; }
    void DrawVBO(const ChannelAssigns&, uint32_t, uint32_t, bool, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void DrawCustomIndexed(const ChannelAssigns&, const uint16_t*, uint32_t, bool, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t) override
    {
    }
    bool MapVertexStream(VertexBufferData&) override { return false; }
    void UnmapVertexStream() override
    {
        m_IsStreamMapped = false;
        unmapped++;
    }
    bool IsVertexBufferLost() const override { return false; }
    bool GetVertexDataSource(VertexBufferData& out) override
    {
        out = m_Vertices;
        // Raises the flag that UnmapVertexStream clears, so a caller that forgets the release is
        // found by IsVertexStreamMapped and by the counter.
        m_IsStreamMapped = m_IsMappedFromSource = true;
        return true;
    }
    bool GetIndexDataSource(VertexBufferData& out) override
    {
        out = VertexBufferData();
        out.indices = m_Indices.indices;
        out.indexElementSize = m_Indices.indexElementSize;
        out.indexCount = m_Indices.indexCount;
        m_IsIndexSourceMapped = true;
        return true;
    }
    void ReleaseIndexDataSource() override
    {
        m_IsIndexSourceMapped = false;
        released++;
    }
    int GetRuntimeMemorySize() const override { return 0; }

    int unmapped = 0;
    int released = 0;

private:
    VertexBufferData m_Vertices;
    VertexBufferData m_Indices;
};
}

TEST(BatchGeometry, AppendMeshToBatchAdvancesTheOutputAndReleasesTheSources)
{
    FullVertices source;
    std::vector<uint16_t> indices = {0, 1, 1, 0, 1, 0};
    SourceVBO vbo;
    vbo.UpdateVertexData(source.Data());
    vbo.UpdateIndexData(IndexData(indices));

    // Position and one texture coordinate take 12 + 8 = 20 bytes, so four vertices fill the 80
    // bytes offered exactly; the last 16 are never offered.
    std::vector<uint8_t> vertexMemory(96, 0xCD);
    std::vector<uint16_t> indexMemory(8, 0xEEEE);
    BatchOutput output;
    output.vertices = vertexMemory.data();
    output.indices = indexMemory.data();
    output.vertexBytesLeft = 80;
    output.indicesLeft = 8;

    const Matrix4x4f move = [] {
        Matrix4x4f m;
        m.SetTranslate(Vector3f(0, 0, 5));
        return m;
    }();
    const uint32_t mask = kVertexChannelMaskPosition | kVertexChannelMaskTexCoord0;
    ASSERT_TRUE(AppendMeshToBatch(&vbo, Range(0, 3, false, 0, 2), move, mask, output));
    // The second call goes on where the first left the output: its vertices start at 2, so the
    // indices {0, 1, 0} become {2, 3, 2}.
    ASSERT_TRUE(AppendMeshToBatch(&vbo, Range(3, 3, false, 0, 2), move, mask, output));
    EXPECT_EQ(vbo.unmapped, 2);
    EXPECT_EQ(vbo.released, 2);
    EXPECT_FALSE(vbo.IsVertexStreamMapped());

    EXPECT_EQ(output.vertexCount, 4);
    EXPECT_EQ(output.indexCount, 6);
    EXPECT_EQ(output.vertices, vertexMemory.data() + 80);
    EXPECT_EQ(output.vertexBytesLeft, 0u);
    EXPECT_EQ(output.indicesLeft, 2);
    EXPECT_EQ(std::vector<uint16_t>(indexMemory.begin(), indexMemory.begin() + 6), (std::vector<uint16_t>{0, 1, 1, 2, 3, 2}));
    EXPECT_EQ(Floats(vertexMemory.data() + 20, 5), (std::vector<float>{0, 2, 5, 0.125f, 1.0f}));

    // No room left: refused, the output as it was, the sources still released.
    LogRecorder log;
    // The output has 0 bytes and 2 indices left where the mesh needs 40 bytes and 3 indices. The
    // counts and the pointer must not move, or the batch would claim data that was never written.
    const BatchOutput before = output;
    EXPECT_FALSE(AppendMeshToBatch(&vbo, Range(0, 3, false, 0, 2), move, mask, output));
    EXPECT_EQ(output.vertexCount, before.vertexCount);
    EXPECT_EQ(output.indexCount, before.indexCount);
    EXPECT_EQ(output.indices, before.indices);
    EXPECT_EQ(vbo.unmapped, 3);
    EXPECT_EQ(vbo.released, 3);
    EXPECT_EQ(log.entries().size(), 1u);

    EXPECT_FALSE(AppendMeshToBatch(nullptr, Range(0, 3, false, 0, 2), move, mask, output)) << "a mesh without a VBO is skipped";
}
