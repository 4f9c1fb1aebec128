// Vertex buffers of the OpenGL ES 2.0 device on a recording table: uploads, the stream ring,
// mapping, rebuilding after the context went, attribute set-up and the transient buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"
#include "Tests/OpenGLES/GLESTestSupport.h"

namespace
{
// Fills, maps, unloads and draws vertex buffers on a recording table and checks which uploads,
// binds and draws come out. MakeBuffer gets a buffer from the device, notes it in m_Buffers for
// TearDown and loads it through Fill, which passes pointers to the fixture's own arrays. Those
// arrays are refilled by each Fill and can be freed by a test, which shows whether a buffer holds
// its data itself. Draws go through m_Channels, which SetUp binds to position and color. The
// transient buffer belongs to the device and is not in m_Buffers.
class GLES20BufferTest : public GLES20RecordingTest
{
protected:
    void SetUp() override
    {
        GLES20RecordingTest::SetUp();
        StartDevice();
        m_Channels.Bind(kShaderChannelVertex, kVertexCompVertex);
        m_Channels.Bind(kShaderChannelColor, kVertexCompColor);
    }
    void TearDown() override
    {
        // Deleting needs the device, so it comes before the base TearDown. The list also holds
        // buffers that were never filled or have been unloaded.
        for (VBO* vbo : m_Buffers)
            m_Device->DeleteVertexBuffer(vbo);
        GLES20RecordingTest::TearDown();
    }

    // A buffer of count vertices (positions and colours) and count indices.
    VBOGLES20* MakeBuffer(int streamMode, int count)
    {
        auto* vbo = static_cast<VBOGLES20*>(m_Device->CreateVertexBuffer());
        m_Buffers.push_back(vbo);
        // Set before the first fill, so that the first upload already runs in the wanted mode.
        vbo->SetStreamMode(streamMode);
        Fill(*vbo, count, 1.0f);
        return vbo;
    }
    void Fill(VBO& vbo, int count, float value)
    {
        // Three floats and, below, four color bytes make 16 bytes per vertex, the stride that the
        // tests count with.
        m_Positions.assign(size_t(count) * 3, value);
        m_Colors.assign(size_t(count) * 4, 7);
        m_Indices.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            m_Indices[size_t(i)] = uint16_t(i);
        VertexBufferData data;
        data.channels[kVertexChannelPosition] = m_Positions.data();
        data.channels[kVertexChannelColor] = m_Colors.data();
        data.vertexCount = count;
        data.indices = m_Indices.data();
        data.indexCount = count;
        // Bytes per index, matching the uint16_t array.
        data.indexElementSize = 2;
        // Vertices go first, then indices; tests that look at the recorded glBufferData calls by
        // position rely on this order.
        vbo.UpdateVertexData(data);
        vbo.UpdateIndexData(data);
    }

    ChannelAssigns m_Channels;
    std::vector<VBO*> m_Buffers;
    std::vector<float> m_Positions;
    std::vector<uint8_t> m_Colors;
    std::vector<uint16_t> m_Indices;
};

// Copies raw memory into a vector that can be compared with the bytes of a recorded upload. The
// size is in bytes, not elements.
std::vector<uint8_t> Bytes(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
}
}

TEST_F(GLES20BufferTest, AnUpdateOfTheSameSizeRefillsAndANewSizeReallocates)
{
    VBOGLES20* vbo = MakeBuffer(kVBOStreamStatic, 3);
    // The copy starts 32 bytes in; the vertices are interleaved.
    ASSERT_EQ(m_GL->Count("glBufferData"), 2);
    const RecordedGLESCall vertices = m_GL->Find("glBufferData")[0];
    // 32 bytes in front and three vertices of 16 bytes: 80 bytes in all.
    EXPECT_EQ(vertices.args[1], 32.0 + 3 * 16);
    EXPECT_EQ(vertices.args[3], double(GL_STATIC_DRAW));
    m_GL->Clear();
    // Still 80 bytes, so the vertex store is kept and refilled, while the indices are allocated
    // again even though their count is unchanged.
    Fill(*vbo, 3, 2.0f);
    EXPECT_EQ(m_GL->Count("glBufferSubData"), 1);
    EXPECT_EQ(m_GL->Count("glBufferData"), 1); // the indices
    m_GL->Clear();
    // Four vertices need 96 bytes, which no longer matches the store, so both buffers are
    // allocated anew.
    Fill(*vbo, 4, 2.0f);
    EXPECT_EQ(m_GL->Count("glBufferSubData"), 0);
    EXPECT_EQ(m_GL->Count("glBufferData"), 2);
    float position[3];
    // Skips the leading bytes and one 16-byte vertex to reach the second position, which shows
    // that the copy is interleaved and holds the latest fill.
    std::memcpy(position, vbo->GetVertexCopy().data() + VBOGLES20::kVertexDataOffset + 16, sizeof(position));
    EXPECT_EQ(position[0], 2.0f);
}

TEST_F(GLES20BufferTest, OnlyStreamBuffersMoveAlongTheirRingWhenMapped)
{
    struct Case
    {
        int streamMode;
        // The ring has three slots and moves on before the write: a filled dynamic buffer stands
        // at 0, so its maps give 1, 2 and then 0 again. A static buffer stays at 0.
        std::vector<int> slots; // the ring slot of three maps in a row
    } cases[] = {{kVBOStreamStatic, {0, 0, 0}}, {kVBOStreamDynamic, {1, 2, 0}}};
    for (const Case& c : cases)
    {
        VBOGLES20* vbo = MakeBuffer(c.streamMode, 4);
        for (int slot : c.slots)
        {
            // Nothing bound, so that the upload's binding shows.
            BindArrayBufferGLES20(0);
            m_GL->Clear();
            VertexBufferData mapped;
            ASSERT_TRUE(vbo->MapVertexStream(mapped)) << c.streamMode;
            EXPECT_EQ(vbo->GetRingIndex(), slot);
            ASSERT_NE(mapped.channels[kVertexChannelPosition], nullptr);
            EXPECT_EQ(mapped.vertexCount, 4);
            static_cast<float*>(mapped.channels[kVertexChannelPosition])[0] = 5.0f;
            // The upload happens here, not at the map; exactly one glBufferSubData is expected for
            // it.
            vbo->UnmapVertexStream();
            // The slot's own buffer receives the vertices.
            ASSERT_EQ(m_GL->Count("glBufferSubData"), 1);
            // The first bind since the clear must name the buffer of the mapped slot. Uploading
            // into another slot would leave the draw below with old vertices.
            EXPECT_EQ(m_GL->Find("glBindBuffer").at(0).args[1], double(vbo->GetVertexBuffer(slot)));
            EXPECT_FALSE(vbo->IsVertexBufferLost());
            m_GL->Clear();
            // Drawn after every map, so that each slot in turn is used as the source and not just
            // written.
            vbo->DrawVBO(m_Channels, 0, 3, false, 1, 0, 4, 0, 0);
            EXPECT_EQ(m_GL->Count("glDrawElements"), 1);
        }
    }
}

TEST_F(GLES20BufferTest, MapsFailWhereTheRingSlotHasNoBuffer)
{
    auto* fresh = static_cast<VBOGLES20*>(m_Device->CreateVertexBuffer());
    // Made without MakeBuffer, so it is added by hand for TearDown to delete.
    m_Buffers.push_back(fresh);
    VertexBufferData mapped;
    // A buffer that has never been filled counts as lost, and a map of it returns false.
    EXPECT_TRUE(fresh->IsVertexBufferLost());
    EXPECT_FALSE(fresh->MapVertexStream(mapped));
    VBOGLES20* unloaded = MakeBuffer(kVBOStreamDynamic, 4);
    // Drops the GL buffers of a ring that was in use; the map must fail here as well, although the
    // buffer has had data.
    unloaded->UnloadBuffers();
    EXPECT_TRUE(unloaded->IsVertexBufferLost());
    EXPECT_FALSE(unloaded->MapVertexStream(mapped));
    m_GL->Clear();
    // Drawing a lost buffer is skipped quietly: the test expects no draw call and looks for no
    // error.
    unloaded->DrawVBO(m_Channels, 0, 3, false, 1, 0, 4, 0, 0);
    EXPECT_EQ(m_GL->Count("glDrawElements"), 0);
}

TEST_F(GLES20BufferTest, RecreateAfterUnloadingRefillsTheBuffersWithTheirData)
{
    // What a map wrote must reach the buffer's own copy with this capability on too, since
    // Recreate refills from that copy.
    gGraphicsCaps.hasMapBuffer = true;
    VBOGLES20* vbo = MakeBuffer(kVBOStreamStatic, 3);
    // Copied now, because m_Indices is overwritten and freed before the comparison.
    const std::vector<uint16_t> indices = m_Indices;
    // The vertices written through a map are part of the data from then on.
    VertexBufferData mapped;
    ASSERT_TRUE(vbo->MapVertexStream(mapped));
    static_cast<float*>(mapped.channels[kVertexChannelPosition])[0] = 9.0f;
    vbo->UnmapVertexStream();
    // Taken after the unmap, so it includes the 9.0 just written.
    const std::vector<uint8_t> vertices = vbo->GetVertexCopy();
    // The caller's arrays are gone by the time the context is lost.
    m_Indices.assign(m_Indices.size(), 0xEEEE);
    // Freed memory often keeps its old contents, so the indices were overwritten first; a buffer
    // that had merely kept the pointer could otherwise still pass.
    m_Indices.clear();
    m_Indices.shrink_to_fit();
    m_Positions.clear();
    m_Positions.shrink_to_fit();
    vbo->UnloadBuffers();
    EXPECT_TRUE(vbo->IsVertexBufferLost());
    m_GL->Clear();
    vbo->Recreate();
    EXPECT_FALSE(vbo->IsVertexBufferLost());
    const std::vector<RecordedGLESCall> uploads = m_GL->Find("glBufferData");
    ASSERT_EQ(uploads.size(), 2u);
    // Compares the whole upload, the bytes in front of the vertices included.
    EXPECT_EQ(uploads[0].bytes, vertices);
    float first;
    std::memcpy(&first, uploads[0].bytes.data() + VBOGLES20::kVertexDataOffset, sizeof(first));
    EXPECT_EQ(first, 9.0f);
    EXPECT_EQ(uploads[1].args[0], double(GL_ELEMENT_ARRAY_BUFFER));
    EXPECT_EQ(uploads[1].bytes, Bytes(indices.data(), indices.size() * 2));
    VertexBufferData indexData;
    // The buffer must also be able to hand its indices back after the loss. A successful call is
    // paired with ReleaseIndexDataSource below.
    ASSERT_TRUE(vbo->GetIndexDataSource(indexData));
    EXPECT_EQ(std::vector<uint16_t>(indexData.indices, indexData.indices + indexData.indexCount), indices);
    vbo->ReleaseIndexDataSource();
}

TEST_F(GLES20BufferTest, IndicesOutsideTheIndexBufferAreNotDrawn)
{
    VBOGLES20* vbo = MakeBuffer(kVBOStreamStatic, 3);
    // Declared after the buffer is filled, so errors are counted from the draws on.
    LogRecorder errors;
    m_GL->Clear();
    // The 2 is an offset in bytes, one index in. Three indices from there end at 2 + 3 * 2 = 8,
    // past the 6 bytes of the index buffer, so the draw is dropped with an error.
    vbo->DrawVBO(m_Channels, 2, 3, false, 1, 0, 3, 0, 0);
    EXPECT_EQ(m_GL->Count("glDrawElements"), 0);
    EXPECT_EQ(errors.Count("outside the index buffer"), 1);
    // Two indices from the same offset end at 2 + 2 * 2 = 6, exactly the end, which is still
    // allowed.
    vbo->DrawVBO(m_Channels, 2, 2, false, 1, 0, 3, 0, 0);
    EXPECT_EQ(m_GL->Count("glDrawElements"), 1);
}

TEST_F(GLES20BufferTest, AttributesAreSentOnlyWhenTheirLayoutChanges)
{
    // Two buffers with the same layout: what differs between their draws is the GL buffer behind
    // them.
    VBOGLES20* a = MakeBuffer(kVBOStreamStatic, 3);
    VBOGLES20* b = MakeBuffer(kVBOStreamStatic, 3);
    // This draw sets the state up and is left out of the measurement; the next one finds
    // everything in place.
    a->DrawVBO(m_Channels, 0, 3, false, 1, 0, 3, 0, 0);
    m_GL->Clear();
    a->DrawVBO(m_Channels, 0, 3, false, 1, 0, 3, 0, 0);
    EXPECT_EQ(m_GL->Names(), std::vector<std::string>({"glDrawElements"}));
    m_GL->Clear();
    b->DrawVBO(m_Channels, 0, 3, false, 1, 0, 3, 0, 0);
    // One bind for the vertices and one for the indices. The pointers have to be sent again
    // although the layout is equal, since an attribute pointer refers to the array buffer bound
    // when it was set.
    EXPECT_EQ(m_GL->Names(), std::vector<std::string>({"glBindBuffer", "glBindBuffer", "glVertexAttribPointer", "glVertexAttribPointer",
                                                       "glDrawElements"}));
    // Colour is normalized, position is not; a channel the buffer lacks is switched off.
    const std::vector<RecordedGLESCall> pointers = m_GL->Find("glVertexAttribPointer");
    EXPECT_EQ(pointers[0].args[0], 0.0);
    // Argument 0 is the attribute's index and argument 3 the normalized flag. Color bytes need the
    // flag so that 0 to 255 arrives as 0 to 1, while positions are floats already.
    EXPECT_EQ(pointers[0].args[3], 0.0);
    EXPECT_EQ(pointers[1].args[0], 1.0);
    EXPECT_EQ(pointers[1].args[3], 1.0);
    ChannelAssigns withNormals = m_Channels;
    // The buffer has no normals, so this binding must neither enable an array nor set a pointer.
    // The position and color pointers still hold from the draw before.
    withNormals.Bind(kShaderChannelNormal, kVertexCompNormal);
    m_GL->Clear();
    b->DrawVBO(withNormals, 0, 3, false, 1, 0, 3, 0, 0);
    EXPECT_EQ(m_GL->Count("glEnableVertexAttribArray"), 0);
    EXPECT_EQ(m_GL->Count("glVertexAttribPointer"), 0);
}

TEST_F(GLES20BufferTest, TransientChunksDrawByTheirPrimitive)
{
    TransientVertexBuffer* transient = m_Device->GetTransientVertexBuffer();
    // Eight vertices are two quads, drawn as two triangles each, so 2 * 6 = 12 indices although
    // the caller supplies none. The plain strip is the one row drawn without indices; the indexed
    // strip counts its 6 indices, not its 4 vertices.
    struct Case
    {
        int primitive;
        int vertices, indices;
        const char* call;
        double mode, count;
    } cases[] = {
        {kTransientQuads, 8, 0, "glDrawElements", GL_TRIANGLES, 12},
        {kTransientTriangles, 3, 3, "glDrawElements", GL_TRIANGLES, 3},
        {kTransientTriangleStrip, 5, 0, "glDrawArrays", GL_TRIANGLE_STRIP, 5},
        {kTransientIndexedStrip, 4, 6, "glDrawElements", GL_TRIANGLE_STRIP, 6},
    };
    for (const Case& c : cases)
    {
        void* vertices = nullptr;
        uint16_t* indices = nullptr;
        ASSERT_TRUE(transient->Lock(kVertexChannelMaskPosition | kVertexChannelMaskColor, c.vertices, c.indices, c.primitive, &vertices, &indices));
        // Position and color take 16 bytes per vertex, as in the buffers above.
        std::memset(vertices, 0, size_t(c.vertices) * 16);
        if (c.indices > 0)
            std::memset(indices, 0, size_t(c.indices) * 2);
        transient->Unlock(c.vertices, c.indices);
        m_GL->Clear();
        transient->Draw(m_Channels, 2);
        ASSERT_EQ(m_GL->Count(c.call), 1) << c.primitive;
        const RecordedGLESCall draw = m_GL->Find(c.call)[0];
        EXPECT_EQ(draw.args[0], c.mode) << c.primitive;
        // The count is argument 2 of glDrawArrays, after the first vertex, but argument 1 of
        // glDrawElements. The std::string makes this a comparison of text and not of pointers.
        EXPECT_EQ(draw.args[c.call == std::string("glDrawArrays") ? 2 : 1], c.count) << c.primitive;
    }
    // A chunk unlocked without indices is not drawn.
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    ASSERT_TRUE(transient->Lock(kVertexChannelMaskPosition, 3, 3, kTransientTriangles, &vertices, &indices));
    // Unlock takes what was really written, which may be less than was locked: three indices were
    // reserved and none used.
    transient->Unlock(3, 0);
    m_GL->Clear();
    transient->Draw(m_Channels, 1);
    EXPECT_EQ(m_GL->Count("glDrawElements"), 0);
    // Indices past the chunk's vertices would read beyond them.
    ASSERT_TRUE(transient->Lock(kVertexChannelMaskPosition, 3, 3, kTransientTriangles, &vertices, &indices));
    indices[0] = 0;
    indices[1] = 1;
    // Three vertices allow indices 0 to 2, so 3 is the first one outside and the whole chunk is
    // dropped with an error.
    indices[2] = 3;
    transient->Unlock(3, 3);
    m_GL->Clear();
    LogRecorder errors;
    transient->Draw(m_Channels, 1);
    EXPECT_EQ(m_GL->Count("glDrawElements"), 0);
    EXPECT_EQ(errors.Count("indices lie outside"), 1);
}

TEST_F(GLES20BufferTest, TheTransientBufferOutlivesAStateInvalidation)
{
    // A caller locks the transient buffer, and a surface goes before it draws (a temporary render
    // texture released by a pass), which invalidates the device state.
    TransientVertexBuffer* transient = m_Device->GetTransientVertexBuffer();
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    ASSERT_TRUE(transient->Lock(kVertexChannelMaskPosition | kVertexChannelMaskColor, 3, 3, kTransientTriangles, &vertices, &indices));
    std::memset(vertices, 0, 3 * 16);
    // All indices become 0, which lies within the three vertices, so the range check cannot be
    // what stops the draw.
    std::memset(indices, 0, 3 * 2);
    int size = 0;
    // Made and destroyed between Lock and Unlock, so the invalidation falls while the caller still
    // holds the pointers. The size filled in here is handed back to DestroySurface.
    RenderSurface surface = m_Device->CreateColorSurface(TextureID(9), 8, 8, kRTFormatARGB32, true, false, false, size);
    m_Device->DestroySurface(surface, size);
    transient->Unlock(3, 3);
    m_GL->Clear();
    transient->Draw(m_Channels, 1);
    // The locked chunk has survived: its data is still there to be drawn after the invalidation.
    EXPECT_EQ(m_GL->Count("glDrawElements"), 1);
    // The same object as before, so a pointer that a caller keeps across the invalidation stays
    // usable.
    EXPECT_EQ(m_Device->GetTransientVertexBuffer(), transient);
}
