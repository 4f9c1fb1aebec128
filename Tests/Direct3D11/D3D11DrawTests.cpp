/*
 * Follows shader programs, vertex and index data, matrices and input layouts from the engine's
 * calls down to the recorded Direct3D 11 calls and the bytes in device memory. D3D11DrawQuad
 * supplies the geometry and D3D11DrawSubProgram the shader objects; StartDevice brings up the
 * device, and m_D3D records what reaches the runtime. The expected streams hold just the calls
 * since the last ClearCalls, so setup has to come before it. State set on the device is mostly
 * turned into runtime calls at draw time, which is why the order inside a stream matters as much
 * as its content. The last test joins all the pieces in one frame.
 */
#include "Tests/Direct3D11/D3D11TestSupport.h"

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/GfxDevice/d3d11/GpuProgramsD3D11.h"
#include "Runtime/GfxDevice/d3d11/VBOD3D11.h"

namespace
{
// A triangle pair: positions, colours and one texture coordinate set, six indices.
struct D3D11DrawQuad
{
    // Interleaved, a vertex takes 12 bytes of position, 4 of colour and 8 of texture coordinates:
    // a stride of 24 and 96 bytes for the four vertices.
    float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    uint8_t colors[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Two triangles when read as a list. The scene test also reads entries 1 to 3 (1, 2, 0) as a
    // strip of one triangle.
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};

    // The result points into this object and copies nothing, so the quad has to outlive its use.
    // Without indices the index fields keep their default values.
    VertexBufferData Data(bool withIndices = true)
    {
        VertexBufferData data;
        data.channels[kVertexChannelPosition] = positions;
        data.channels[kVertexChannelColor] = colors;
        data.channels[kVertexChannelTexCoord0] = uvs;
        data.vertexCount = 4;
        if (withIndices)
        {
            data.indices = indices;
            data.indexCount = 6;
            data.indexElementSize = 2;
        }
        return data;
    }
};

// The errors are local and dropped here; a caller that needs to know whether the text compiled
// asks IsUsable.
std::unique_ptr<Tintwork::SubProgram> D3D11DrawSubProgram(const std::string& text)
{
    ShaderErrors errors;
    return std::make_unique<Tintwork::SubProgram>(text, errors);
}
}

TEST_F(D3D11Test, ProgramTextsDecodeTwoLettersPerByteSkippingOtherCharacters)
{
    // Letters a to p stand for the values 0 to 15, high half first: "ab" gives 0x01, "cd" 0x23 and
    // "pa" 0xF0. The seven-character prefix is not decoded, although it holds a "d", and a text
    // shorter than the prefix gives no bytes. Capitals, digits, blanks and bytes from 0x80 up are
    // skipped without breaking a pair.
    const std::pair<std::string, std::vector<uint8_t>> cases[] = {
        {"vs_dx11abcd", {0x01, 0x23}},
        {"vs_dx11ab\ncd", {0x01, 0x23}},
        {"ps_dx11 AB ab 12 cd\r\n", {0x01, 0x23}},
        {"vs_dx11pppa", {0xFF, 0xF0}},
        {"vs_dx11", {}},
        {"vs_dx1", {}},
        // A last letter without its partner is dropped rather than paired with what follows.
        {"vs_dx11abc", {0x01}},
        {std::string("vs_dx11\x80\xff" "ab", 11), {0x01}},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(DecodeD3D11ProgramBytecode(text), bytes) << text;
}

TEST_F(D3D11Test, ProgramsAreMadeFromTheirBytecodeAndRefusedWhenTheDeviceRejectsIt)
{
    StartDevice();
    ShaderErrors errors;
    const std::string vertexText = D3D11ProgramText("vs_dx11", "vertex");
    GpuProgram* vertex = CreateGpuProgram(vertexText, errors);
    ASSERT_NE(vertex, nullptr);
    EXPECT_EQ(vertex->GetType(), kGpuProgramVertex);
    EXPECT_TRUE(vertex->IsSupported());
    auto* vertexProgram = static_cast<D3D11VertexProgram*>(vertex);
    EXPECT_EQ(*GetRecordingD3D11Bytecode(vertexProgram->GetShader()), DecodeD3D11ProgramBytecode(vertexText));
    // The first number is the bytecode size. 10 is four more than the six letters of "vertex",
    // just as the scene test's 16 is four more than the twelve characters of "scene vertex".
    EXPECT_EQ(m_D3D->Describe(), "CreateVertexShader 10 0\n");

    GpuProgram* pixel = CreateGpuProgram(D3D11ProgramText("ps_dx11", "px"), errors);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->GetType(), kGpuProgramFragment);
    EXPECT_NE(static_cast<D3D11PixelProgram*>(pixel)->GetShader(), nullptr);

    // Bytecode the runtime refuses: logged with the text, marked not supported.
    {
        PrintedLog log;
        // "abab" decodes to the bytes 01 01, which the runtime does not accept as a shader. A
        // program object still comes back, so callers must ask IsSupported and not rely on a null
        // check.
        GpuProgram* bad = CreateGpuProgram("vs_dx11abab", errors);
        ASSERT_NE(bad, nullptr);
        EXPECT_FALSE(bad->IsSupported());
        EXPECT_EQ(log.Finish(), "D3D shader create error for shader vs_dx11abab\n");
        bad->Release();
    }
    {
        // Here the bytecode is good and the device call itself fails. The outcome is the same, and
        // the log line carries no error code.
        m_D3D->FailNext("CreatePixelShader", E_OUTOFMEMORY);
        PrintedLog log;
        const std::string text = D3D11ProgramText("ps_dx11", "other");
        GpuProgram* refused = CreateGpuProgram(text, errors);
        ASSERT_NE(refused, nullptr);
        EXPECT_FALSE(refused->IsSupported());
        EXPECT_EQ(log.Finish(), "D3D shader create error for shader " + text + "\n");
        refused->Release();
    }
    // The current vertex bytecode is cleared when its program goes.
    vertex->ApplyGpuProgram(ProgramParameterTable(), nullptr, nullptr);
    // The current bytecode is a pointer into the program's own storage, not a copy. Left in place
    // after Release, it would dangle for whatever reads it next.
    EXPECT_EQ(GetD3D11CurrentVertexBytecode().data, vertexProgram->GetBytecode().data());
    vertex->Release();
    EXPECT_EQ(GetD3D11CurrentVertexBytecode().data, nullptr);
    pixel->Release();
}

// Static data goes through a staging buffer copied into a default-usage buffer; dynamic data is
// written into the mapped buffer itself. The device memory holds the interleaved vertices.
TEST_F(D3D11Test, VertexAndIndexDataReachDeviceMemory)
{
    StartDevice();
    D3D11DrawQuad quad;
    // Only the vertex upload differs between the modes; the index upload goes through a staging
    // buffer in both.
    for (int mode : {kVBOStreamStatic, kVBOStreamDynamic})
    {
        SCOPED_TRACE(mode);
        m_D3D->ClearCalls();
        auto* vbo = static_cast<D3D11VBO*>(m_Device->CreateVertexBuffer());
        vbo->SetStreamMode(mode);
        vbo->UpdateVertexData(quad.Data());
        vbo->UpdateIndexData(quad.Data());
        // The CreateBuffer numbers are size, usage, bind flags, CPU access and misc flags. Usage 0
        // is default, 2 dynamic and 3 staging, and 65536 is CPU write access. Map type 2 is a
        // plain write, and 4 discards the old contents. An object that is given prints as 1, so
        // "CopyResource 1 1" still names two different buffers.
        const std::string vertexUpload = mode == kVBOStreamStatic ? "CreateBuffer 96 0 1 0 0\n"
                                                                    "CreateBuffer 96 3 0 65536 0\n"
                                                                    "Map 1 0 2 0\n"
                                                                    "Unmap 1 0\n"
                                                                    "CopyResource 1 1\n"
                                                                  : "CreateBuffer 96 2 1 65536 0\n"
                                                                    "Map 1 0 4 0\n"
                                                                    "Unmap 1 0\n";
        EXPECT_EQ(m_D3D->Describe(), vertexUpload + "CreateBuffer 12 0 2 0 0\n"
                                                    "CreateBuffer 12 3 0 65536 0\n"
                                                    "Map 1 0 2 0\n"
                                                    "Unmap 1 0\n"
                                                    "CopyResource 1 1\n");
        EXPECT_EQ(vbo->GetStride(), 24);
        EXPECT_EQ(vbo->GetChannelMask(), kVertexChannelMaskPosition | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0);
        // Four vertices of 24 bytes and six indices of 2 bytes; the staging buffers are not
        // counted.
        EXPECT_EQ(vbo->GetRuntimeMemorySize(), 96 + 12);
        const std::vector<uint8_t>& vertices = Memory(vbo->GetVertexBuffer());
        float position[3];
        // Byte 24 is where the second vertex starts, and its colour follows the 12 position bytes
        // at 36. The source colour 5, 6, 7, 8 therefore reads 7, 6, 5, 8 there.
        std::memcpy(position, vertices.data() + 24, 12);
        EXPECT_EQ(position[0], 1.0f);
        // Colours are stored blue-green-red-alpha on this device.
        EXPECT_EQ(std::vector<uint8_t>(vertices.begin() + 36, vertices.begin() + 40), (std::vector<uint8_t>{7, 6, 5, 8}));
        const std::vector<uint8_t>& indices = Memory(vbo->GetIndexBuffer());
        EXPECT_EQ(std::memcmp(indices.data(), quad.indices, 12), 0);

        // The same size keeps the buffers; another size replaces them.
        m_D3D->ClearCalls();
        vbo->UpdateVertexData(quad.Data());
        // The one buffer still created in static mode is the staging buffer, which is made anew
        // for an upload; a dynamic buffer is simply mapped again.
        EXPECT_EQ(m_D3D->Count("CreateBuffer"), mode == kVBOStreamStatic ? 1 : 0);
        VertexBufferData three = quad.Data();
        three.vertexCount = 3;
        vbo->UpdateVertexData(three);
        // Three vertices take 72 bytes, and the index buffer keeps its 12 because the indices were
        // not updated.
        EXPECT_EQ(vbo->GetRuntimeMemorySize(), 72 + 12);
        m_Device->DeleteVertexBuffer(vbo);
    }
    EXPECT_EQ(m_D3D->GetInvalidCallCount(), 0) << m_D3D->GetLastInvalidCall();
}

TEST_F(D3D11Test, BuffersThatCannotBeMadeAreReportedAndDrawNothing)
{
    StartDevice();
    D3D11DrawQuad quad;
    ChannelAssigns channels;
    // Vertices but no indices: nothing is drawn and nothing is logged.
    auto* vbo = static_cast<D3D11VBO*>(m_Device->CreateVertexBuffer());
    {
        PrintedLog log;
        vbo->UpdateVertexData(quad.Data(false));
        vbo->UpdateIndexData(quad.Data(false));
        m_D3D->ClearCalls();
        // The arguments start with a byte offset into the indices, the index count, the strip flag
        // and the triangle count. The 4 is the vertex count.
        vbo->DrawVBO(channels, 0, 6, false, 2, 0, 4, 0, 0);
        EXPECT_EQ(m_D3D->Describe(), "");
        EXPECT_EQ(log.Finish(), "");
    }
    EXPECT_EQ(vbo->GetIndexBuffer(), nullptr);
    VertexBufferData data;
    EXPECT_FALSE(vbo->MapVertexStream(data));
    EXPECT_FALSE(vbo->GetVertexDataSource(data));
    // The vertex buffer was made, so it is not lost; missing indices do not count as a loss.
    EXPECT_FALSE(vbo->IsVertexBufferLost());
    m_Device->DeleteVertexBuffer(vbo);

    vbo = static_cast<D3D11VBO*>(m_Device->CreateVertexBuffer());
    // The failure applies to the next CreateBuffer alone, so the index buffer made afterwards
    // succeeds and logs nothing.
    m_D3D->FailNext("CreateBuffer", E_OUTOFMEMORY);
    {
        PrintedLog log;
        vbo->UpdateVertexData(quad.Data());
        vbo->UpdateIndexData(quad.Data());
        vbo->DrawVBO(channels, 0, 6, false, 2, 0, 4, 0, 0);
        EXPECT_FALSE(vbo->MapVertexStream(data));
        // One line comes from the vertex upload, one from the draw and one from the map, in that
        // order. 0x8007000E is E_OUTOFMEMORY.
        EXPECT_EQ(log.Finish(), "d3d11: failed to create vertex buffer of size 96 [0x8007000E]\n"
                                "d3d: VB or IB is null\n"
                                "d3d: attempt to map null vertex buffer\n");
    }
    EXPECT_TRUE(vbo->IsVertexBufferLost());
    EXPECT_EQ(m_D3D->Count("DrawIndexed"), 0);
    m_Device->DeleteVertexBuffer(vbo);
}

// Register numbers of the built-in matrices are byte offsets into the 1024-byte constant buffer.
TEST_F(D3D11Test, BuiltinMatricesAreWrittenAtTheirRegistersIntoTheConstantBuffer)
{
    StartDevice();
    auto vertex = D3D11DrawSubProgram(D3D11ProgramText("vs_dx11", "mvp"));
    ASSERT_TRUE(vertex->IsUsable());
    // A 4x4 float matrix takes 64 bytes, so the four bindings lie back to back and fill bytes 0 to
    // 255.
    vertex->GetParams().SetBuiltinMatrixBinding(kBuiltinMatrixMVP, 0, 4, 4);
    vertex->GetParams().SetBuiltinMatrixBinding(kBuiltinMatrixProjection, 64, 4, 4);
    vertex->GetParams().SetBuiltinMatrixBinding(kBuiltinMatrixModelView, 128, 4, 4);
    vertex->GetParams().SetBuiltinMatrixBinding(kBuiltinMatrixTransposeModelView, 192, 4, 4);
    // Does not fit the buffer: skipped.
    vertex->GetParams().SetBuiltinMatrixBinding(kBuiltinMatrixObject2World, 1000, 4, 4);

    Matrix4x4f world = Matrix4x4f::identity, projection = Matrix4x4f::identity;
    // The matrices are not symmetric, so a missing or extra transpose changes the bytes compared
    // below.
    world.Get(0, 3) = 2.0f;
    world.Get(1, 1) = 3.0f;
    projection.Get(2, 2) = -1.0f;
    projection.Get(2, 3) = -0.5f;
    // The view comes first because setting it resets the world matrix to identity.
    m_Device->SetViewMatrix(Matrix4x4f::identity);
    m_Device->SetWorldMatrix(world);
    m_Device->SetProjectionMatrix(projection, false);
    m_Device->SetShaders(vertex.get(), nullptr, nullptr);
    m_D3D->ClearCalls();
    m_Device->PrepareDraw(false);
    // The constant buffer is created by the first PrepareDraw that needs it, as a dynamic buffer
    // that is mapped with discard.
    EXPECT_EQ(m_D3D->Describe(), "CreateBuffer 1024 2 4 65536 0\n"
                                 "Map 1 0 4 0\n"
                                 "Unmap 1 0\n"
                                 "VSSetConstantBuffers 0 1 1\n");
    ID3D11Buffer* buffer = m_D3D->GetBindings().vertexConstants;
    ASSERT_NE(buffer, nullptr);
    const std::vector<uint8_t>& bytes = Memory(buffer);
    auto matrixAt = [&](int offset) {
        Matrix4x4f m;
        std::memcpy(m.GetPtr(), bytes.data() + offset, 64);
        return m;
    };
    Matrix4x4f mvp, transposedProjection, transposedWorldView;
    // The projection used is the device's own, with depth moved to 0..1: its third row is half
    // itself plus half the fourth, so the -1 at (2, 2) becomes -0.5 and the -0.5 at (2, 3) becomes
    // 0.25.
    MultiplyMatrices4x4(m_Device->GetBackendProjectionMatrix(), world, mvp);
    TransposeMatrix4x4(m_Device->GetBackendProjectionMatrix(), transposedProjection);
    TransposeMatrix4x4(world, transposedWorldView);
    // MVP and the transposed model-view are stored in the engine's element order, while the plain
    // projection and model-view are stored transposed. With an identity view the model-view equals
    // the world matrix.
    EXPECT_EQ(std::memcmp(matrixAt(0).GetPtr(), mvp.GetPtr(), 64), 0);
    EXPECT_EQ(std::memcmp(matrixAt(64).GetPtr(), transposedProjection.GetPtr(), 64), 0);
    EXPECT_EQ(std::memcmp(matrixAt(128).GetPtr(), transposedWorldView.GetPtr(), 64), 0);
    EXPECT_EQ(std::memcmp(matrixAt(192).GetPtr(), world.GetPtr(), 64), 0);
    // The rest of the discarded buffer was not written.
    EXPECT_EQ(bytes[256], 0xCD);
    EXPECT_EQ(bytes[1000], 0xCD);

    // Without a vertex program the default table binds nothing.
    m_Device->SetShaders(nullptr, nullptr, nullptr);
    m_D3D->ClearCalls();
    m_Device->PrepareDraw(false);
    // The buffer from before is reused, so there is no CreateBuffer. It is still mapped and bound
    // although there is nothing to write.
    EXPECT_EQ(m_D3D->Describe(), "Map 1 0 4 0\nUnmap 1 0\nVSSetConstantBuffers 0 1 1\n");
}

TEST_F(D3D11Test, InputLayoutsAreMadeOncePerChannelMaskAndVertexProgram)
{
    StartDevice();
    D3D11InputLayoutCache& cache = m_Device->GetInputLayoutCache();
    const uint8_t first[] = {'D', 'X', 'B', 'C', 1}, second[] = {'D', 'X', 'B', 'C', 2};
    const uint32_t mask = kVertexChannelMaskPosition | kVertexChannelMaskColor | kVertexChannelMaskTexCoord1 | kVertexChannelMaskTangent;
    ID3D11InputLayout* layout = cache.Get(mask, first, sizeof(first));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(cache.Get(mask, first, sizeof(first)), layout);
    EXPECT_NE(cache.Get(mask, second, sizeof(second)), layout);
    EXPECT_NE(cache.Get(kVertexChannelMaskPosition, first, sizeof(first)), layout);
    // Four lookups gave three layouts: the repeated one was answered from the cache, while a
    // change of bytecode or of mask needed a new one.
    EXPECT_EQ(m_D3D->Count("CreateInputLayout"), 3);
    const auto elements = GetRecordingD3D11InputElements(layout);
    ASSERT_EQ(elements.size(), 4u);
    // Offsets add up the sizes of the channels present: 12 bytes of position, 4 of colour and 8 of
    // texture coordinates put the tangent at 24. The semantic index stays that of the channel, so
    // TEXCOORD has 1 although set 0 is absent.
    const struct
    {
        const char* name;
        UINT index;
        int format;
        UINT offset;
    } expected[] = {{"POSITION", 0, 6, 0}, {"COLOR", 0, 28, 12}, {"TEXCOORD", 1, 16, 16}, {"TANGENT", 0, 2, 24}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(elements[i].SemanticName, expected[i].name);
        EXPECT_EQ(elements[i].SemanticIndex, expected[i].index);
        EXPECT_EQ(elements[i].Format, expected[i].format);
        EXPECT_EQ(elements[i].AlignedByteOffset, expected[i].offset);
        EXPECT_EQ(elements[i].InputSlot, 0u);
        EXPECT_EQ(elements[i].InputSlotClass, 0);
    }
    // A layout the runtime refuses is kept as null and not asked for again.
    m_D3D->FailNext("CreateInputLayout", E_INVALIDARG);
    // The scripted failure covers one call. A second request to the runtime would succeed and
    // return a layout, so the second null proves that the refusal was remembered.
    EXPECT_EQ(cache.Get(kVertexChannelMaskNormal, first, sizeof(first)), nullptr);
    EXPECT_EQ(cache.Get(kVertexChannelMaskNormal, first, sizeof(first)), nullptr);
    EXPECT_EQ(m_D3D->Count("CreateInputLayout"), 4);
}

// A small scene: a clear, two objects drawn with one program pair (a list and a strip), then
// presentation. The whole call stream is checked, and the runtime found nothing invalid.
TEST_F(D3D11Test, ASceneDrawsItsObjectsWithTheExpectedCallStream)
{
    StartDevice();
    auto vertex = D3D11DrawSubProgram(D3D11ProgramText("vs_dx11", "scene vertex"));
    auto pixel = D3D11DrawSubProgram(D3D11ProgramText("ps_dx11", "scene pixel"));
    vertex->GetParams().SetBuiltinMatrixBinding(kBuiltinMatrixMVP, 0, 4, 4);
    D3D11DrawQuad quad;
    VBO* first = m_Device->CreateVertexBuffer();
    first->UpdateVertexData(quad.Data());
    first->UpdateIndexData(quad.Data());
    VBO* second = m_Device->CreateVertexBuffer();
    VertexBufferData strip = quad.Data();
    // Without colours a vertex shrinks to 20 bytes, and the changed channel mask calls for a
    // second input layout.
    strip.channels[kVertexChannelColor] = nullptr;
    strip.indexCount = 4;
    second->UpdateVertexData(strip);
    second->UpdateIndexData(strip);
    DepthStateDesc depthDesc;
    // Created before ClearCalls, so that the stream below shows the state being set and not being
    // made.
    DeviceDepthState* depth = m_Device->CreateDepthState(depthDesc);
    m_Device->SetFrameStatisticsEnabled(true);
    m_D3D->ClearCalls();

    const float sky[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    ChannelAssigns channels;
    m_Device->Clear(kGfxClearAll, sky, 1.0f, 0);
    m_Device->SetViewport(0, 0, 8, 4);
    // The matrices cause no runtime call of their own; they reach the device inside the constant
    // buffer at each draw.
    m_Device->SetViewMatrix(Matrix4x4f::identity);
    m_Device->SetProjectionMatrix(Matrix4x4f::identity, false);
    m_Device->SetDepthState(depth);
    m_Device->SetShaders(vertex.get(), pixel.get(), nullptr);
    first->DrawVBO(channels, 0, 6, false, 2, 0, 4, 0, 0);
    // Byte offset 2 is index 1 with 2-byte indices, hence "DrawIndexed 3 1 0". Three indices make
    // one strip triangle.
    second->DrawVBO(channels, 2, 3, true, 1, 0, 4, 0, 0);
    m_Device->PresentFrame();

    // Floats are listed by their bit patterns: 1065353216 is 1.0, 1082130432 is 4.0 and 1090519040
    // is 8.0. The second object repeats neither the shaders nor the depth state, as these did not
    // change, but it writes and binds the constants again.
    EXPECT_EQ(m_D3D->Describe(), "ClearRenderTargetView 1 0 0 1065353216 1065353216\n"
                                 "ClearDepthStencilView 1 3 1065353216 0\n"
                                 "RSSetViewports 1 0 0 1090519040 1082130432 0 1065353216\n"
                                 "OMSetDepthStencilState 1 255\n"
                                 "VSSetShader 1 0\n"
                                 "PSSetShader 1 0\n"
                                 // first object: triangle list of 6 indices
                                 "IASetVertexBuffers 0 1 1 24 0\n"
                                 "CreateInputLayout 3 16\n"
                                 "IASetInputLayout 1\n"
                                 "CreateBuffer 1024 2 4 65536 0\n"
                                 "Map 1 0 4 0\n"
                                 "Unmap 1 0\n"
                                 "VSSetConstantBuffers 0 1 1\n"
                                 "IASetIndexBuffer 1 57 0\n"
                                 "IASetPrimitiveTopology 4\n"
                                 "DrawIndexed 6 0 0\n"
                                 // second object: a strip from the second index, another layout
                                 "IASetVertexBuffers 0 1 1 20 0\n"
                                 "CreateInputLayout 2 16\n"
                                 "IASetInputLayout 1\n"
                                 "Map 1 0 4 0\n"
                                 "Unmap 1 0\n"
                                 "VSSetConstantBuffers 0 1 1\n"
                                 "IASetIndexBuffer 1 57 0\n"
                                 "IASetPrimitiveTopology 5\n"
                                 "DrawIndexed 3 1 0\n"
                                 "Present 0 0\n");
    EXPECT_EQ(m_D3D->GetImmediateContext()->GetDrawCount(), 2);
    EXPECT_EQ(m_D3D->GetInvalidCallCount(), 0) << m_D3D->GetLastInvalidCall();
    const DeviceFrameStatistics& stats = m_Device->GetFrameStats();
    EXPECT_EQ(stats.drawCalls, 2);
    // Two triangles from the list and one from the strip; the 8 vertices are the 4 passed to each
    // draw.
    EXPECT_EQ(stats.triangles, 3);
    EXPECT_EQ(stats.vertices, 8);
    EXPECT_EQ(stats.vertexProgramChanges, 1);
    EXPECT_EQ(stats.fragmentProgramChanges, 1);
    // The clear reached the back buffer's memory.
    EXPECT_EQ(std::vector<uint8_t>(Memory(BackBuffer()).begin(), Memory(BackBuffer()).begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    // The buffers go last, after the call stream and statistics were compared.
    m_Device->DeleteVertexBuffer(first);
    m_Device->DeleteVertexBuffer(second);
}
