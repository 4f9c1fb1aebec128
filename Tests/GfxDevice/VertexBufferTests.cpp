// Vertex channel sizes, interleaving, the live-VBO list and the transient buffer's bookkeeping.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"

namespace
{
// A VBO that does nothing but count Recreate calls.
class CountingVBO : public VBO
{
public:
    void UpdateVertexData(const VertexBufferData&) override {}
    void UpdateIndexData(const VertexBufferData&) override {}
    void DrawVBO(const ChannelAssigns&, uint32_t, uint32_t, bool, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void DrawCustomIndexed(const ChannelAssigns&, const uint16_t*, uint32_t, bool, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t) override
    {
    }
    // Counts per object, so the tests can tell that each live buffer got exactly one call per
    // RecreateAllVBOs.
    void Recreate() override { recreated++; }
    bool MapVertexStream(VertexBufferData&) override { return false; }
    void UnmapVertexStream() override {}
    bool IsVertexBufferLost() const override { return true; }
    bool GetVertexDataSource(VertexBufferData&) override { return false; }
    bool GetIndexDataSource(VertexBufferData&) override { return false; }
    void ReleaseIndexDataSource() override {}
    int GetRuntimeMemorySize() const override { return 0; }

    int recreated = 0;
};

// Two vertices of position, colour and second texture coordinates in separate arrays.
struct TwoVertices
{
    // Every value differs, so a copy that mixes up vertices or components fails the byte
    // comparison.
    float positions[6] = {1, 2, 3, 4, 5, 6};
    uint8_t colors[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    float uv1[4] = {0.25f, 0.5f, 0.75f, 1.0f};

    // The result holds bare pointers into this object's arrays, so the TwoVertices must outlive
    // the data made from it.
    VertexBufferData Data()
    {
        VertexBufferData data;
        data.channels[kVertexChannelPosition] = positions;
        data.channels[kVertexChannelColor] = colors;
        // The first texture coordinates stay unset, so uv1 follows the colour directly: position
        // at byte 0, colour at 12, uv1 at 16, stride 24.
        data.channels[kVertexChannelTexCoord1] = uv1;
        data.vertexCount = 2;
        return data;
    }
};
}

TEST(VertexBuffer, ChannelSizesAndVertexDataSize)
{
    // In channel order. The sizes add up to 60, the stride expected below for the full mask.
    const int expected[kVertexChannelCount] = {12, 12, 4, 8, 8, 16};
    for (int channel = 0; channel < kVertexChannelCount; channel++)
        EXPECT_EQ(VBO::GetChannelByteSize(channel), expected[channel]) << channel;
    // A channel number just outside either end of the range has size 0.
    EXPECT_EQ(VBO::GetChannelByteSize(-1), 0);
    EXPECT_EQ(VBO::GetChannelByteSize(kVertexChannelCount), 0);
    EXPECT_EQ(VBO::CalculateStride(kVertexChannelMaskAll), 60);

    // 10 vertices of position, colour and first texture coordinates: 10 x 24.
    float dummy[1];
    // Only the presence of a pointer matters to the mask and size calculations, so a single float
    // can stand in for the data of 10 vertices.
    VertexBufferData data;
    data.channels[kVertexChannelPosition] = dummy;
    data.channels[kVertexChannelColor] = dummy;
    data.channels[kVertexChannelTexCoord0] = dummy;
    data.vertexCount = 10;
    EXPECT_EQ(data.GetChannelMask(), uint32_t(kVertexChannelMaskPosition | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0));
    EXPECT_EQ(VBO::CalculateVertexDataSize(data), 240u);
    // A negative count gives size 0 and must not wrap round to a huge unsigned size.
    data.vertexCount = -5;
    EXPECT_EQ(VBO::CalculateVertexDataSize(data), 0u);

    uint16_t indices[1];
    data.indexCount = 7;
    data.indexElementSize = 2;
    // A count of 7 alone is not enough; once the pointer is set the size is 7 x 2 = 14.
    EXPECT_EQ(VBO::CalculateIndexDataSize(data), 0u) << "no index pointer";
    data.indices = indices;
    EXPECT_EQ(VBO::CalculateIndexDataSize(data), 14u);
}

TEST(VertexBuffer, CopyInterleavedVertexDataInChannelOrder)
{
    BGRAColors rgba(false);
    TwoVertices source;
    const VertexBufferData data = source.Data();
    ASSERT_EQ(VBO::CalculateVertexDataSize(data), 48u);
    // The 4 extra bytes are a guard: they keep 0xCD unless the copy runs past 2 x 24 bytes.
    std::vector<uint8_t> out(48 + 4, 0xCD);
    EXPECT_EQ(VBO::CopyInterleavedVertexData(data, out.data()), 24);

    for (int v = 0; v < 2; v++)
    {
        const uint8_t* vertex = out.data() + v * 24;
        EXPECT_EQ(memcmp(vertex, source.positions + 3 * v, 12), 0) << v;
        EXPECT_EQ(memcmp(vertex + 12, source.colors + 4 * v, 4), 0) << v;
        EXPECT_EQ(memcmp(vertex + 16, source.uv1 + 2 * v, 8), 0) << v;
    }
    EXPECT_EQ(out[48], 0xCD) << "nothing written past the data";
}

TEST(VertexBuffer, CopyInterleavedVertexDataSwapsColorBytesForBGRADevices)
{
    BGRAColors bgra(true);
    TwoVertices source;
    std::vector<uint8_t> out(48);
    EXPECT_EQ(VBO::CopyInterleavedVertexData(source.Data(), out.data()), 24);
    // Bytes 0 and 2 of each colour change places while 1 and 3 stay: 10 20 30 40 becomes 30 20 10
    // 40.
    const uint8_t expected[2][4] = {{30, 20, 10, 40}, {70, 60, 50, 80}};
    EXPECT_EQ(memcmp(out.data() + 12, expected[0], 4), 0);
    EXPECT_EQ(memcmp(out.data() + 24 + 12, expected[1], 4), 0);
    // The caller's colours stay as they were.
    EXPECT_EQ(source.colors[0], 10);
    // Bytes 0 and 2 are the ones the swap moves, so swapping in place in the source would show
    // here.
    EXPECT_EQ(source.colors[2], 30);
}

TEST(VertexBuffer, LiveVBOsAreRecreatedUntilDestroyed)
{
    // Counts are taken relative to this value, since other buffers may already be alive in the
    // process.
    const size_t before = VBO::GetLiveVBOCount();
    CountingVBO a;
    auto* b = new CountingVBO;
    EXPECT_EQ(VBO::GetLiveVBOCount(), before + 2);
    VBO::RecreateAllVBOs();
    EXPECT_EQ(a.recreated, 1);
    EXPECT_EQ(b->recreated, 1);
    // The buffer that stays must still be reached by the next RecreateAllVBOs after its neighbour
    // has left the list.
    delete b;
    EXPECT_EQ(VBO::GetLiveVBOCount(), before + 1);
    VBO::RecreateAllVBOs();
    EXPECT_EQ(a.recreated, 2);

    EXPECT_EQ(a.GetStreamMode(), kVBOStreamStatic);
    EXPECT_FALSE(a.GetKeepOwnCopy());
    EXPECT_FALSE(a.IsVertexStreamMapped());
}

// Meshes made on the loading thread make their buffers there while the main thread makes and
// drops its own: the live list stays whole.
TEST(VertexBuffer, BuffersMadeOnSeveralThreadsKeepTheLiveListWhole)
{
    const size_t before = VBO::GetLiveVBOCount();
    // Each round has two buffers alive at once and removes the newer first. Three threads running
    // 2000 rounds make 12000 additions and as many removals.
    auto churn = [] {
        for (int i = 0; i < 2000; ++i)
        {
            CountingVBO a;
            auto* b = new CountingVBO;
            delete b;
        }
    };
    std::thread loading(churn);
    std::thread second(churn);
    churn();
    // Both threads must have ended before the count is read, or buffers still alive on them would
    // be included.
    loading.join();
    second.join();
    EXPECT_EQ(VBO::GetLiveVBOCount(), before);
}

namespace
{
// Exposes the base bookkeeping of a transient buffer.
class BookkeepingTransientVB : public TransientVertexBuffer
{
public:
    // Hands out no memory and leaves the pointer arguments alone, which is why the test can pass
    // nullptr for both.
    bool Lock(uint32_t mask, int, int, int primitive, void**, uint16_t**) override
    {
        BeginLock(mask, primitive);
        return true;
    }
    // Keeps EndLock's answer, whether the counts give something to draw, for the test to read.
    void Unlock(int vertexCount, int indexCount) override { drawable = EndLock(vertexCount, indexCount); }
    void Draw(const ChannelAssigns&, int) override {}

    bool drawable = false;
};
}

TEST(VertexBuffer, TransientBufferBookkeeping)
{
    BookkeepingTransientVB vb;
    EXPECT_EQ(vb.GetChannelMask(), 0u);
    EXPECT_EQ(vb.GetStride(), 0);
    EXPECT_FALSE(vb.IsLocked());

    struct Case
    {
        int primitive;
        int vertices;
        int indices;
        bool drawable;
    };
    // Triangles and indexed strips need both vertices and indices; plain strips and quads need
    // vertices only. A negative count is never drawable.
    const Case cases[] = {
        {kTransientTriangles, 3, 3, true},      {kTransientTriangles, 3, 0, false},    {kTransientTriangles, 0, 3, false},
        {kTransientTriangleStrip, 4, 0, true},  {kTransientTriangleStrip, 0, 0, false}, {kTransientQuads, 4, 0, true},
        {kTransientIndexedStrip, 4, 0, false},  {kTransientIndexedStrip, 4, 6, true},   {kTransientQuads, -1, 0, false},
    };
    // One buffer serves all cases, so each lock must replace the mask, primitive and result left
    // by the case before.
    for (const Case& c : cases)
    {
        vb.Lock(kVertexChannelMaskPosition | kVertexChannelMaskColor, 8, 8, c.primitive, nullptr, nullptr);
        EXPECT_TRUE(vb.IsLocked());
        // Position 12 + colour 4.
        EXPECT_EQ(vb.GetStride(), 16);
        EXPECT_EQ(vb.GetPrimitive(), c.primitive);
        vb.Unlock(c.vertices, c.indices);
        EXPECT_FALSE(vb.IsLocked());
        EXPECT_EQ(vb.drawable, c.drawable) << c.primitive << " " << c.vertices << " " << c.indices;
        // Matters for the last case, where -1 goes in and the stored count must not be negative.
        EXPECT_GE(vb.GetVertexCount(), 0);
    }
}
