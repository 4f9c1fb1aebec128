// Vertex buffers of the OpenGL ES 1.1 device on a recording table: static buffers from their
// processor copy, dynamic ones drawn from it, mapping, losing and re-making the GL buffer, the
// transient chunks and the cached client arrays.
#include <gtest/gtest.h>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Tests/OpenGLES/GLES11TestSupport.h"

namespace
{
// Gives each test a started device and a mesh of four vertices and six indices. Buffers made
// through MakeBuffer belong to the fixture, which deletes them in TearDown.
class GLES11BufferTest : public GLES11RecordingTest
{
protected:
    void SetUp() override
    {
        GLES11RecordingTest::SetUp();
        StartDevice();
        for (int i = 0; i < 4; ++i)
        {
            // Vertex i sits at (i, 2i, 0.5), so the vertices can be told apart in the copy: vertex
            // 1 has x = 1.
            m_Positions[i * 3 + 0] = float(i);
            m_Positions[i * 3 + 1] = float(i * 2);
            m_Positions[i * 3 + 2] = 0.5f;
            m_Colors[i * 4 + 0] = uint8_t(i * 60);
            m_Colors[i * 4 + 3] = 255;
        }
        m_Channels.sourceForTarget[kVertexCompVertex] = kVertexChannelPosition;
        m_Channels.sourceForTarget[kVertexCompColor] = kVertexChannelColor;
        m_Channels.targetMask = (1u << kVertexCompVertex) | (1u << kVertexCompColor);
    }
    void TearDown() override
    {
        // Deleting goes through m_Device, so it has to happen before the base TearDown.
        for (VBO* vbo : m_Buffers)
            m_Device->DeleteVertexBuffer(vbo);
        GLES11RecordingTest::TearDown();
    }
    // With update false the buffer has neither vertices nor indices, for tests that need it empty
    // or fill it with data of their own.
    VBO* MakeBuffer(int streamMode, bool update = true)
    {
        VBO* vbo = m_Device->CreateVertexBuffer();
        m_Buffers.push_back(vbo);
        vbo->SetStreamMode(streamMode);
        if (update)
        {
            VertexBufferData data = Data();
            vbo->UpdateVertexData(data);
            vbo->UpdateIndexData(data);
        }
        return vbo;
    }
    // The channels and indices point at the fixture's arrays rather than at copies, and the other
    // channels keep their defaults. Callers may change the returned struct before handing it to a
    // buffer.
    VertexBufferData Data()
    {
        VertexBufferData data;
        data.channels[kVertexChannelPosition] = m_Positions;
        data.channels[kVertexChannelColor] = m_Colors;
        data.vertexCount = 4;
        data.indices = m_Indices;
        data.indexCount = 6;
        data.indexElementSize = 2;
        return data;
    }
    // Argument 1 of glBufferData is the size in bytes, so the result lists the uploads since the
    // last Clear in order, and an empty list means that nothing was uploaded.
    std::vector<double> BufferDataSizes()
    {
        std::vector<double> sizes;
        for (const RecordedGLESCall& call : m_GL->Find("glBufferData"))
            sizes.push_back(call.args[1]);
        return sizes;
    }

    // Three floats take 12 bytes and four colour bytes take 4, so the colour starts at byte 12 and
    // the four vertices fill 64 bytes.
    static constexpr int kStride = 16; // position and colour
    float m_Positions[12] = {};
    uint8_t m_Colors[16] = {};
    uint16_t m_Indices[6] = {0, 1, 2, 2, 3, 0};
    ChannelAssigns m_Channels;
    std::vector<VBO*> m_Buffers;
};
}

TEST_F(GLES11BufferTest, StaticBuffersLiveInAGLBufferAndDynamicOnesInTheirCopy)
{
    const struct
    {
        int mode;
        int buffers;
        bool lost;
    } cases[] = {{kVBOStreamStatic, 1, false}, {kVBOStreamDynamic, 0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        m_GL->Clear();
        auto* vbo = static_cast<VBOGLES*>(MakeBuffer(c.mode));
        EXPECT_EQ(m_GL->Count("glGenBuffers"), c.buffers);
        EXPECT_EQ(BufferDataSizes(), c.buffers ? std::vector<double>{4.0 * kStride} : std::vector<double>{});
        EXPECT_EQ(vbo->IsVertexBufferLost(), c.lost);
        EXPECT_EQ(vbo->GetVertexCopy().size(), size_t(4 * kStride));
        // 64 bytes of vertices and six 2-byte indices make 76, for both modes: the GL buffer of a
        // static one adds nothing to the figure.
        EXPECT_EQ(vbo->GetRuntimeMemorySize(), 4 * kStride + 12);
        // The draw reads the copy's interleaved vertices through offsets or addresses.
        m_GL->Clear();
        vbo->DrawVBO(m_Channels, 0, 6, false, 2, 0, 4, 0, 0);
        ASSERT_EQ(m_GL->Count("glDrawElements"), 1);
        EXPECT_EQ(m_GL->Find("glDrawElements")[0].args[1], 6.0);
        // Pointers are recorded as 0, so the same expected arguments fit an offset into the GL
        // buffer and an address in the copy, and also the colour at byte 12.
        EXPECT_EQ(m_GL->Find("glVertexPointer")[0].args, (std::vector<double>{3, GL_FLOAT, kStride, 0}));
        EXPECT_EQ(m_GL->Find("glColorPointer")[0].args, (std::vector<double>{4, GL_UNSIGNED_BYTE, kStride, 0}));
    }
}

TEST_F(GLES11BufferTest, ConsecutiveDrawsOfOneBufferSendOnlyTheDraw)
{
    VBO* vbo = MakeBuffer(kVBOStreamStatic);
    // The first draw sets up the binding, arrays and pointers; the Clear after it leaves just what
    // the second draw adds.
    vbo->DrawVBO(m_Channels, 0, 6, false, 2, 0, 4, 0, 0);
    m_GL->Clear();
    vbo->DrawVBO(m_Channels, 0, 6, false, 2, 0, 4, 0, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"glDrawElements"}));
    // Between two buffers of the same layout: the binding and the pointers.
    VBO* other = MakeBuffer(kVBOStreamStatic);
    other->DrawVBO(m_Channels, 0, 6, false, 2, 0, 4, 0, 0);
    m_GL->Clear();
    vbo->DrawVBO(m_Channels, 0, 6, false, 2, 0, 4, 0, 0);
    // The pointers are sent again although the layout is equal, because in OpenGL ES 1.1 a pointer
    // refers to the buffer bound when it was set. The arrays stay enabled, so no enabling call is
    // expected.
    EXPECT_EQ(Names(), (std::vector<std::string>{"glBindBuffer", "glVertexPointer", "glColorPointer", "glDrawElements"}));
}

TEST_F(GLES11BufferTest, IndicesOutsideTheMeshAreNotDrawn)
{
    VBO* vbo = MakeBuffer(kVBOStreamStatic);
    const struct
    {
        // The mesh has 12 bytes of indices. Seven indices from byte 0, or six from byte 2, end at
        // byte 14. Byte 1 is no boundary of a 2-byte index, even though two indices from there
        // would fit. Eight indices from 0xFFFFFFF0 take 16 bytes, whose end wraps to 0 in 32 bits,
        // so a sum in 32 bits would look in range.
        uint32_t firstByte, count;
    } outside[] = {{0, 7}, {2, 6}, {1, 2}, {0xFFFFFFF0u, 8}};
    for (const auto& c : outside)
    {
        const std::string log = CaptureGLESLog([&] { vbo->DrawVBO(m_Channels, c.firstByte, c.count, false, 2, 0, 4, 0, 0); });
        EXPECT_NE(log.find("indices to draw lie outside"), std::string::npos) << c.firstByte << " " << c.count;
    }
    // The byte range is fine this time, but index 9 names a vertex the four-vertex mesh does not
    // have.
    uint16_t far[3] = {0, 1, 9};
    VertexBufferData data = Data();
    data.indices = far;
    data.indexCount = 3;
    vbo->UpdateIndexData(data);
    CaptureGLESLog([&] { vbo->DrawVBO(m_Channels, 0, 3, false, 1, 0, 4, 0, 0); });
    // The log was not cleared in this test, so the zero covers the refused ranges above as well as
    // this draw.
    EXPECT_EQ(m_GL->Count("glDrawElements"), 0);
}

TEST_F(GLES11BufferTest, MapsWriteIntoTheCopyAndFailWithoutVertices)
{
    VBO* empty = MakeBuffer(kVBOStreamStatic, false);
    VertexBufferData mapped;
    // Presetting the position to another address shows in the loop that a successful map replaces
    // it with the address inside the copy.
    mapped.channels[kVertexChannelPosition] = m_Positions;
    EXPECT_FALSE(empty->MapVertexStream(mapped));
    EXPECT_FALSE(empty->IsVertexStreamMapped());
    for (int mode : {kVBOStreamStatic, kVBOStreamDynamic})
    {
        SCOPED_TRACE(mode);
        auto* vbo = static_cast<VBOGLES*>(MakeBuffer(mode));
        ASSERT_TRUE(vbo->MapVertexStream(mapped));
        EXPECT_EQ(mapped.vertexCount, 4);
        const uint8_t* copy = vbo->GetVertexCopy().data();
        EXPECT_EQ(mapped.channels[kVertexChannelPosition], copy);
        EXPECT_EQ(mapped.channels[kVertexChannelColor], copy + 12);
        // The buffer holds no normals, so the map has to report that channel as null, not as some
        // offset in the vertex.
        EXPECT_EQ(mapped.channels[kVertexChannelNormal], nullptr);
        static_cast<float*>(mapped.channels[kVertexChannelPosition])[0] = 42.0f;
        m_GL->Clear();
        vbo->UnmapVertexStream();
        // A static buffer gets the whole copy again; a dynamic one draws from it as it is.
        EXPECT_EQ(BufferDataSizes(), mode == kVBOStreamStatic ? std::vector<double>{4.0 * kStride} : std::vector<double>{});
        EXPECT_FALSE(vbo->IsVertexStreamMapped());
    }
    // After UnloadBuffers the copy is still there to write into.
    VBO* unloaded = MakeBuffer(kVBOStreamStatic);
    // Unloading gives up the GL buffer but not the processor copy, which is what a map hands out.
    unloaded->UnloadBuffers();
    EXPECT_TRUE(unloaded->MapVertexStream(mapped));
    unloaded->UnmapVertexStream();
}

TEST_F(GLES11BufferTest, RecreateAfterUnloadSendsTheKeptVertices)
{
    auto* vbo = static_cast<VBOGLES*>(MakeBuffer(kVBOStreamStatic));
    m_GL->Clear();
    vbo->UnloadBuffers();
    EXPECT_EQ(m_GL->Count("glDeleteBuffers"), 1);
    EXPECT_TRUE(vbo->IsVertexBufferLost());
    // Nothing is drawn from a lost buffer.
    vbo->DrawVBO(m_Channels, 0, 6, false, 2, 0, 4, 0, 0);
    EXPECT_EQ(m_GL->Count("glDrawElements"), 0);
    m_GL->Clear();
    // This static call reaches the buffers by itself, without being passed one. The test has made
    // a single static buffer so far, hence one glGenBuffers and one upload of 64 bytes.
    VBO::RecreateAllVBOs();
    EXPECT_EQ(m_GL->Count("glGenBuffers"), 1);
    EXPECT_EQ(BufferDataSizes(), (std::vector<double>{4.0 * kStride}));
    EXPECT_FALSE(vbo->IsVertexBufferLost());
    // Index 4 in floats is byte 16, one stride into the copy, so the vertices survived the unload
    // unchanged.
    EXPECT_EQ(reinterpret_cast<const float*>(vbo->GetVertexCopy().data())[4], 1.0f); // the second vertex's x
    m_GL->Clear();
    vbo->DrawVBO(m_Channels, 0, 6, false, 2, 0, 4, 0, 0);
    EXPECT_EQ(m_GL->Count("glDrawElements"), 1);
    // A dynamic buffer has no GL buffer to lose or make again.
    VBO* dynamic = MakeBuffer(kVBOStreamDynamic);
    m_GL->Clear();
    dynamic->UnloadBuffers();
    dynamic->Recreate();
    EXPECT_TRUE(m_GL->Calls().empty());
    EXPECT_FALSE(dynamic->IsVertexBufferLost());
}

TEST_F(GLES11BufferTest, TransientChunksOfEveryKindDrawFromClientMemory)
{
    TransientVertexBuffer* tvb = m_Device->GetTransientVertexBuffer();
    // Quads come without indices from the caller: eight vertices are two quads, each drawn as two
    // triangles, which makes 12 indices. A plain strip needs none and goes through glDrawArrays.
    const struct
    {
        int primitive;
        int vertices, indices;
        const char* draw;
        std::vector<double> args; // the pointer argument is recorded as 0
    } cases[] = {
        {kTransientTriangles, 4, 6, "glDrawElements", {GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0}},
        {kTransientTriangleStrip, 4, 0, "glDrawArrays", {GL_TRIANGLE_STRIP, 0, 4}},
        {kTransientQuads, 8, 0, "glDrawElements", {GL_TRIANGLES, 12, GL_UNSIGNED_SHORT, 0}},
        {kTransientIndexedStrip, 4, 5, "glDrawElements", {GL_TRIANGLE_STRIP, 5, GL_UNSIGNED_SHORT, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.primitive);
        void* vertices = nullptr;
        uint16_t* indices = nullptr;
        ASSERT_TRUE(tvb->Lock(kVertexChannelMaskPosition | kVertexChannelMaskColor, c.vertices, c.indices, c.primitive, &vertices, &indices));
        std::memset(vertices, 0, size_t(c.vertices) * kStride);
        // The remainder keeps each index inside the chunk: five indices over four vertices become
        // 0, 1, 2, 3, 0.
        for (int i = 0; i < c.indices; ++i)
            indices[i] = uint16_t(i % c.vertices);
        tvb->Unlock(c.vertices, c.indices);
        m_GL->Clear();
        tvb->Draw(m_Channels, 2);
        const std::vector<RecordedGLESCall> draws = m_GL->Find(c.draw);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].args, c.args);
    }
    // Indices past the chunk's vertices would read beyond them.
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    // Three vertices allow indices 0 to 2, so 3 is the smallest value that has to be refused. The
    // refusal is expected from Draw, after Lock and Unlock have gone through.
    ASSERT_TRUE(tvb->Lock(kVertexChannelMaskPosition, 3, 3, kTransientTriangles, &vertices, &indices));
    indices[0] = 0;
    indices[1] = 1;
    indices[2] = 3;
    tvb->Unlock(3, 3);
    m_GL->Clear();
    const std::string log = CaptureGLESLog([&] { tvb->Draw(m_Channels, 1); });
    EXPECT_EQ(m_GL->Count("glDrawElements"), 0);
    EXPECT_NE(log.find("indices lie outside"), std::string::npos) << log;
}

TEST_F(GLES11BufferTest, TransientVertexMemoryIsRoundedUpToEightBytes)
{
    auto* tvb = static_cast<DynamicVBOGLES*>(m_Device->GetTransientVertexBuffer());
    EXPECT_EQ(tvb->GetVertexCapacity(), size_t(DynamicVBOGLES::kInitialVertexBytes));
    EXPECT_EQ(tvb->GetIndexCapacity(), size_t(DynamicVBOGLES::kInitialIndexBytes));
    void* vertices = nullptr;
    // Vertex bytes are rounded up to a multiple of eight: 2000 vertices of 20 bytes take 40000, 2001
    // take 40024.
    ASSERT_TRUE(tvb->Lock(kVertexChannelMaskPosition | kVertexChannelMaskTexCoord0, 2000, 0, kTransientTriangleStrip, &vertices, nullptr));
    EXPECT_EQ(tvb->GetVertexCapacity(), 40000u);
    // Ends the lock with nothing written, so that the next Lock can ask for one vertex more.
    tvb->Unlock(0, 0);
    ASSERT_TRUE(tvb->Lock(kVertexChannelMaskPosition | kVertexChannelMaskTexCoord0, 2001, 0, kTransientTriangleStrip, &vertices, nullptr));
    EXPECT_EQ(tvb->GetVertexCapacity(), 40024u);
    tvb->Unlock(0, 0);
}

TEST_F(GLES11BufferTest, TexGenUnitsAreFedPositionsOrNormals)
{
    float normals[12] = {};
    VertexBufferData data = Data();
    data.channels[kVertexChannelNormal] = normals;
    // Filled by hand because MakeBuffer would upload the fixture's data, which has no normals for
    // the sphere map unit to read.
    VBO* vbo = MakeBuffer(kVBOStreamStatic, false);
    vbo->UpdateVertexData(data);
    vbo->UpdateIndexData(data);
    m_Device->SetTexture(0, TextureID(3), kTexDim2D);
    m_Device->SetTexture(1, TextureID(4), kTexDim2D);
    m_Device->SetTextureTransform(0, kTexDim2D, kTexGenObject, true, Matrix4x4f::identity);
    m_Device->SetTextureTransform(1, kTexDim2D, kTexGenSphereMap, true, Matrix4x4f::identity);
    m_GL->Clear();
    // m_Channels assigns no texture coordinates, so the pointers looked for below can come only
    // from the generation modes set on the two units.
    vbo->DrawVBO(m_Channels, 0, 6, false, 2, 0, 4, 0, 0);
    // Position at 0, normal at 12, colour at 24 in a 28-byte vertex.
    const std::vector<RecordedGLESCall> pointers = m_GL->Find("glTexCoordPointer");
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers[0].args, (std::vector<double>{3, GL_FLOAT, 28, 0}));
    EXPECT_EQ(pointers[1].args, (std::vector<double>{3, GL_FLOAT, 28, 0}));
    // The units the pointers went to.
    std::vector<double> units;
    // glTexCoordPointer applies to the unit last chosen with glClientActiveTexture, so the calls
    // are replayed in order. A pointer sent before any unit was chosen would show up as -1.
    double active = -1;
    for (const RecordedGLESCall& call : m_GL->Calls())
    {
        if (call.name == "glClientActiveTexture")
            active = call.args[0] - GL_TEXTURE0;
        else if (call.name == "glTexCoordPointer")
            units.push_back(active);
    }
    EXPECT_EQ(units, (std::vector<double>{0, 1}));
}
