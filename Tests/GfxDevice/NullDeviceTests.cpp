/*
 * Exercises the device that draws nothing: the capabilities it fills at creation, the neutral
 * answers of its queries, its shared state objects, and its buffers, which still hand out real
 * memory. The fixture makes a fresh device for each test and saves and restores gGraphicsCaps
 * around it, because creation overwrites that global. Tests that look at memory cast the buffer
 * interfaces to NullVBO or NullTransientVertexBuffer, which works because the null device made
 * those objects. Outputs are often filled with a marker value first, so that a check can tell a
 * written value from an untouched one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Runtime/GfxDevice/GfxNullDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"

namespace
{
// Compares all sixteen elements exactly. Zero, not the identity, is what the null device reports
// for its matrices, so IsIdentity would not do here.
bool IsZero(const Matrix4x4f& m)
{
    for (int i = 0; i < 16; i++)
        if (m[i] != 0.0f)
            return false;
    return true;
}

// A null device; the capability record it fills is restored afterwards.
class NullDeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the device exists, because creation writes to gGraphicsCaps. In the other
        // order the null device's values would be saved and would leak into later tests.
        m_SavedCaps = gGraphicsCaps;
        // Stays in scope while the device is created, so that the identity lines printed by
        // creation go to it.
        PrintedLog quiet;
        m_Device.reset(CreateGfxDeviceNull());
    }
    void TearDown() override
    {
        // The device goes first, so that restoring the record is the last write to the global.
        m_Device.reset();
        gGraphicsCaps = m_SavedCaps;
    }
    GraphicsCapabilities m_SavedCaps;
    std::unique_ptr<GfxDevice> m_Device;
};
}

TEST_F(NullDeviceTest, CreationFillsTheCapabilityRecordAndLogsItsIdentity)
{
    // Drops the fixture's device before the record is changed, so that the creation below is the
    // one that has to overwrite these values.
    m_Device.reset();
    // A record that another back-end filled before: the null device clears what it lists.
    GraphicsCapabilities& caps = gGraphicsCaps;
    // Begins from the constructed defaults and then sets fields to values that the null device
    // must replace: the flags have to come back false, and 4096 has to come back as 0.
    caps = GraphicsCapabilities();
    caps.hasRenderToTexture = true;
    caps.maxRenderTextureSize = 4096;
    caps.hasNativeLightmapDecode = true;
    caps.hasProjectedTextures = true;
    caps.usesBGRAVertexColors = true;
    caps.d3d.slowINTZSampling = true;
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;

    PrintedLog log;
    m_Device.reset(CreateGfxDeviceNull());
    // The text is compared whole, so the order of the lines, the indent and the final line break
    // are part of the check. The Version line carries the same text as fullVersionString.
    EXPECT_EQ(log.Finish(), "NullGfxDevice:\n"
                            "    Version:  NULL 1.0 [1.0]\n"
                            "    Renderer: Null Device\n"
                            "    Vendor:   Korvu\n");

    EXPECT_EQ(caps.rendererString, "Null Device");
    EXPECT_EQ(caps.versionString, "1.0");
    EXPECT_EQ(caps.fullVersionString, "NULL 1.0 [1.0]");
    // This is the text (null), six characters, and not an empty string.
    EXPECT_EQ(caps.driverString, "(null)");
    EXPECT_EQ(caps.videoMemoryMB, 64.0f);
    EXPECT_EQ(caps.vendorID, 0u);
    EXPECT_EQ(caps.rendererID, 0u);
    EXPECT_EQ(caps.shaderCaps, 5);
    EXPECT_EQ(caps.maxLights, 8);
    EXPECT_EQ(caps.maxTexImageUnits, 2);
    EXPECT_EQ(caps.maxTexCoords, 2);
    EXPECT_EQ(caps.maxTexUnits, 2);
    EXPECT_TRUE(caps.hasMultitexture);
    EXPECT_EQ(caps.maxTextureSize, 1024);
    // This limit and the next two drop below the constructed defaults of 64, 128 and 1, so zeros
    // here prove that the null device wrote them.
    EXPECT_EQ(caps.maxCubeMapSize, 0);
    EXPECT_EQ(caps.maxRenderTextureSize, 0);
    EXPECT_EQ(caps.maxAnisoLevel, 0);
    EXPECT_EQ(caps.npotRT, 0);
    // kRTFormatARGB32 was set to true above and kRTFormatDefault is true by construction, so the
    // loop shows that the table is cleared and not just left alone.
    for (int format = 0; format < kRTFormatCount; format++)
        EXPECT_FALSE(caps.supportsRenderTextureFormat[format]) << format;
    EXPECT_FALSE(caps.hasRenderToTexture);
    EXPECT_FALSE(caps.hasNativeLightmapDecode);
    EXPECT_FALSE(caps.hasProjectedTextures);
    EXPECT_FALSE(caps.usesBGRAVertexColors);
    EXPECT_FALSE(caps.d3d.slowINTZSampling);
    // Fields the null device does not list keep what they hold.
    EXPECT_TRUE(caps.hasFixedFunction);
    EXPECT_TRUE(caps.supportsTextureFormat[kTexFormatARGB32]);
    EXPECT_FALSE(caps.supportsTextureFormat[kTexFormatPVRTC_RGB2]);

    // The shared size check reads the filled record: no render texture fits.
    EXPECT_FALSE(m_Device->IsTargetSizeSupported(1, 1, 0, 0));
}

TEST_F(NullDeviceTest, ReportsItsKindAndConventions)
{
    EXPECT_EQ(m_Device->GetRenderer(), 4);
    EXPECT_FALSE(m_Device->UsesOpenGLTextureCoords());
    EXPECT_FALSE(m_Device->UsesHalfTexelOffset());
    EXPECT_EQ(m_Device->GetMaxBufferedFrames(), -1);
    EXPECT_TRUE(m_Device->IsDeviceUsable());
    // Answers false although BeginFrame was not called, so code that asks before drawing is not
    // held up on this device.
    EXPECT_FALSE(m_Device->IsOutsideFrame());
}

TEST_F(NullDeviceTest, EveryCreateAnswersTheSharedDefaultObjectWhateverTheDescriptor)
{
    BlendStateDesc additive;
    additive.srcBlend = kBlendOne;
    additive.dstBlend = kBlendOne;
    additive.alphaToMask = true;
    DeviceBlendState* blend = m_Device->CreateBlendState(BlendStateDesc());
    // The same pointer for a different descriptor means that the descriptor is ignored. The
    // additive one asks for kBlendOne as dstBlend and for alphaToMask, yet the object reads
    // kBlendZero and false below. Callers cannot take sourceState as an echo of what they asked
    // for.
    EXPECT_EQ(m_Device->CreateBlendState(additive), blend);
    EXPECT_EQ(blend->sourceState.srcBlend, kBlendOne);
    EXPECT_EQ(blend->sourceState.dstBlend, kBlendZero);
    EXPECT_EQ(blend->sourceState.srcBlendAlpha, kBlendOne);
    EXPECT_EQ(blend->sourceState.dstBlendAlpha, kBlendZero);
    EXPECT_EQ(blend->sourceState.renderTargetWriteMask, 15u);
    EXPECT_EQ(blend->sourceState.alphaTest, 0);
    EXPECT_FALSE(blend->sourceState.alphaToMask);

    DepthStateDesc noWrite;
    noWrite.depthWrite = false;
    noWrite.depthFunc = kFuncAlways;
    // Here the unusual descriptor goes first, so a device that kept the first descriptor it was
    // given would fail the checks on sourceState.
    DeviceDepthState* depth = m_Device->CreateDepthState(noWrite);
    EXPECT_EQ(m_Device->CreateDepthState(DepthStateDesc()), depth);
    EXPECT_TRUE(depth->sourceState.depthWrite);
    EXPECT_EQ(depth->sourceState.depthFunc, kFuncLess);

    StencilStateDesc enabled;
    enabled.stencilEnable = true;
    enabled.stencilPassOpFront = kStencilOpReplace;
    DeviceStencilState* stencil = m_Device->CreateStencilState(enabled);
    EXPECT_EQ(m_Device->CreateStencilState(StencilStateDesc()), stencil);
    EXPECT_TRUE(StateDescEqual(stencil->sourceState, StencilStateDesc()));
    EXPECT_FALSE(stencil->sourceState.stencilEnable);
    EXPECT_EQ(stencil->sourceState.stencilFuncFront, kFuncAlways);
    EXPECT_EQ(stencil->sourceState.stencilFuncBack, kFuncAlways);

    RasterStateDesc noCull;
    noCull.cullMode = kCullOff;
    noCull.depthBias = 3;
    DeviceRasterState* raster = m_Device->CreateRasterState(noCull);
    EXPECT_EQ(m_Device->CreateRasterState(RasterStateDesc()), raster);
    EXPECT_EQ(raster->sourceState.cullMode, kCullBack);
    EXPECT_EQ(raster->sourceState.depthBias, 0);
    EXPECT_EQ(raster->sourceState.slopeScaledDepthBias, 0.0f);

    // The objects outlive the device: a later device answers the same ones.
    m_Device.reset();
    PrintedLog quiet;
    std::unique_ptr<GfxDevice> second(CreateGfxDeviceNull());
    // Asks with the non-default descriptors again, so the second device shows both that it ignores
    // them and that it shares the objects of the first.
    EXPECT_EQ(second->CreateBlendState(additive), blend);
    EXPECT_EQ(second->CreateRasterState(noCull), raster);
}

TEST_F(NullDeviceTest, QueriesAnswerNeutralValuesWhateverWasSet)
{
    Matrix4x4f translation = Matrix4x4f::identity;
    translation.SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    m_Device->SetWorldMatrix(translation);
    m_Device->SetViewMatrix(translation);
    m_Device->SetProjectionMatrix(translation, false);
    // Begins as the identity so that the zero check proves the call wrote to it. Left untouched,
    // it would keep the ones on its diagonal.
    Matrix4x4f worldView = Matrix4x4f::identity;
    m_Device->GetWorldViewMatrix(worldView);
    EXPECT_TRUE(IsZero(worldView));
    EXPECT_TRUE(IsZero(m_Device->GetWorldMatrix()));
    EXPECT_TRUE(IsZero(m_Device->GetViewMatrix()));
    EXPECT_TRUE(IsZero(m_Device->GetProjectionMatrix()));
    // Compares addresses, not values: both getters return a reference to the same matrix.
    EXPECT_EQ(&m_Device->GetBackendProjectionMatrix(), &m_Device->GetProjectionMatrix());

    m_Device->SetViewport(10, 20, 640, 480);
    m_Device->SetScissorRect(5, 5, 50, 50);
    // No expected element is -1, so one that the device failed to write shows up in the comparison
    // with {0, 0, 1, 1}.
    int viewport[4] = {-1, -1, -1, -1};
    int scissor[4] = {-1, -1, -1, -1};
    m_Device->GetViewport(viewport);
    m_Device->GetScissorRect(scissor);
    const int unit[4] = {0, 0, 1, 1};
    EXPECT_EQ(0, std::memcmp(viewport, unit, sizeof(unit)));
    EXPECT_EQ(0, std::memcmp(scissor, unit, sizeof(unit)));
    // SetScissorRect was called just above, so this shows that the null device does not turn
    // scissoring on with it, as the recording device does.
    EXPECT_FALSE(m_Device->IsScissorEnabled());
    m_Device->SetProjectionFlip(true);
    EXPECT_FALSE(m_Device->GetProjectionFlip());

    // Both requests return the value of a default-constructed TextureID, so IDs from this device
    // cannot tell textures apart.
    EXPECT_EQ(m_Device->CreateTextureID(), TextureID());
    EXPECT_EQ(m_Device->CreateTextureID(), TextureID());
    EXPECT_FALSE(m_Device->IsTextureValid(TextureID(1)));
    EXPECT_FALSE(m_Device->IsProgramBound(kShaderVertex));
    EXPECT_FALSE(m_Device->NeedsNormalForTexGen());
    EXPECT_FALSE(m_Device->NeedsPositionForTexGenUnit(0));
    EXPECT_EQ(m_Device->GetDefaultRenderTextureFormat(), kRTFormatARGB32);
}

TEST_F(NullDeviceTest, SurfacesAreNullAndCountNoMemory)
{
    // The 99 in both counters shows that creation writes its size output, which must become 0.
    int colorBytes = 99;
    int depthBytes = 99;
    RenderSurface color = m_Device->CreateColorSurface(TextureID(3), 256, 256, kRTFormatARGB32, true, false, false, colorBytes);
    RenderSurface depth = m_Device->CreateDepthSurface(TextureID(), 256, 256, kDepthFormat24, true, false, depthBytes);
    EXPECT_FALSE(color.IsValid());
    EXPECT_FALSE(depth.IsValid());
    EXPECT_EQ(colorBytes, 0);
    EXPECT_EQ(depthBytes, 0);
    EXPECT_FALSE(m_Device->SetRenderTarget(color, depth, -1, 0));
    EXPECT_FALSE(m_Device->GetCurrentColorSurface().IsValid());
    EXPECT_FALSE(m_Device->GetCurrentDepthSurface().IsValid());
    // Destroying the invalid surface with its 0 bytes is accepted, so code that pairs creation and
    // destruction needs no special case for this device.
    m_Device->DestroySurface(color, colorBytes);
    EXPECT_EQ(m_Device->GetMemoryStats().renderTextureBytes, 0);
}

TEST_F(NullDeviceTest, FixedFunctionStagesAreAlwaysSupportedAndOwnNothing)
{
    FixedFunctionStagesHandle handle = m_Device->CreateFixedFunctionStages(4, nullptr, nullptr, true, false);
    // The handle carries the address of the device itself. That makes it non-null without an
    // allocation that would have to be freed later.
    EXPECT_EQ(handle.object, m_Device.get());
    m_Device->ApplyFixedFunctionStages(handle, nullptr);
    // Clears the caller's handle and frees nothing. The object in it is the device, which has to
    // survive this call.
    m_Device->DeleteFixedFunctionStages(handle);
    EXPECT_FALSE(handle.IsValid());
}

// Nothing is drawn, so the read-backs report failure instead of claiming pixels they never wrote.
TEST_F(NullDeviceTest, ReadBacksReportFailureAndLeaveTheDestinationAlone)
{
    // Room for 2 x 2 pixels of 4 bytes, 16 bytes in all.
    uint8_t pixels[2 * 2 * 4];
    std::memset(pixels, 0xAB, sizeof(pixels));
    EXPECT_FALSE(m_Device->CaptureScreenshot(0, 0, 2, 2, pixels));
    for (uint8_t value : pixels)
        ASSERT_EQ(value, 0xAB);

    // The device never looks at the image; any storage stands in for one.
    alignas(16) unsigned char imageStorage[64] = {};
    // The storage starts zeroed, so a write through this reference would leave a non-zero byte for
    // the loop below to find.
    ImageView& image = *reinterpret_cast<ImageView*>(imageStorage);
    EXPECT_FALSE(m_Device->ReadTargetIntoImage(image, 0, 0, 2, 2, 0, 0));
    for (unsigned char value : imageStorage)
        ASSERT_EQ(value, 0);
}

TEST_F(NullDeviceTest, VertexBufferWithOwnCopyInterleavesAndMapsIntoIt)
{
    const float positions[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const uint8_t colors[3][4] = {{10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}};
    VertexBufferData data;
    data.channels[kVertexChannelPosition] = const_cast<float*>(&positions[0][0]);
    data.channels[kVertexChannelColor] = const_cast<uint8_t*>(&colors[0][0]);
    data.vertexCount = 3;

    VBO* vbo = m_Device->CreateVertexBuffer();
    // Asked for before the update, because the update fills the copy. Without it the buffer passes
    // on the caller's pointers and keeps no bytes of its own.
    vbo->SetKeepOwnCopy(true);
    vbo->SetStreamMode(kVBOStreamDynamic);
    vbo->UpdateVertexData(data);
    NullVBO& nullVBO = static_cast<NullVBO&>(*vbo);
    // A position takes 12 bytes and a colour 4, which makes a stride of 16; three vertices take 48
    // bytes.
    ASSERT_EQ(nullVBO.GetOwnCopySize(), 48u);
    EXPECT_EQ(nullVBO.GetStride(), 16);

    VertexBufferData mapped;
    ASSERT_TRUE(vbo->MapVertexStream(mapped));
    EXPECT_TRUE(vbo->IsVertexStreamMapped());
    const uint8_t* copy = nullVBO.GetOwnCopy();
    EXPECT_EQ(mapped.channels[kVertexChannelPosition], copy);
    // The colour follows the position inside each vertex, 12 bytes in. The normal was not
    // supplied, so its pointer stays null.
    EXPECT_EQ(mapped.channels[kVertexChannelColor], copy + 12);
    EXPECT_EQ(mapped.channels[kVertexChannelNormal], nullptr);
    EXPECT_EQ(mapped.vertexCount, 3);
    // The second vertex, one stride on: its position, then its colour.
    EXPECT_EQ(0, std::memcmp(copy + 16, positions[1], 12));
    EXPECT_EQ(0, std::memcmp(copy + 16 + 12, colors[1], 4));
    vbo->UnmapVertexStream();
    EXPECT_FALSE(vbo->IsVertexStreamMapped());

    // The same size keeps the block; another size replaces it with one of exactly that size.
    vbo->UpdateVertexData(data);
    EXPECT_EQ(nullVBO.GetOwnCopy(), copy);
    // The update that follows replaces the block, so copy and the pointers in mapped are stale
    // from then on and are not read again before the next map.
    data.vertexCount = 2;
    vbo->UpdateVertexData(data);
    EXPECT_EQ(nullVBO.GetOwnCopySize(), 32u);

    // No vertices: nothing to point at.
    data.vertexCount = 0;
    vbo->UpdateVertexData(data);
    // Mapping succeeds even with no vertices, where RecordingVBO returns false, so a caller has to
    // look at the count or the pointers and not just at the result.
    ASSERT_TRUE(vbo->MapVertexStream(mapped));
    EXPECT_EQ(mapped.channels[kVertexChannelPosition], nullptr);
    EXPECT_EQ(nullVBO.GetOwnCopySize(), 0u);
    m_Device->DeleteVertexBuffer(vbo);
}

TEST_F(NullDeviceTest, VertexBufferWithoutOwnCopyHandsBackTheCallersPointers)
{
    float positions[6] = {};
    float uv[4] = {};
    uint16_t indices[3] = {0, 1, 0};
    VertexBufferData data;
    data.channels[kVertexChannelPosition] = positions;
    data.channels[kVertexChannelTexCoord0] = uv;
    data.vertexCount = 2;

    // The local pointer frees the buffer at the end of the test body, before TearDown destroys the
    // device that made it.
    std::unique_ptr<VBO> vbo(m_Device->CreateVertexBuffer());
    // With no copy of its own the buffer hands these same pointers back later, so the arrays must
    // live as long as the mapped data is used.
    vbo->UpdateVertexData(data);
    VertexBufferData indexData;
    indexData.channels[kVertexChannelNormal] = positions; // not taken: only the index fields are
    indexData.indices = indices;
    indexData.indexElementSize = 2;
    indexData.indexCount = 3;
    vbo->UpdateIndexData(indexData);

    VertexBufferData mapped;
    ASSERT_TRUE(vbo->MapVertexStream(mapped));
    EXPECT_EQ(mapped.channels[kVertexChannelPosition], positions);
    EXPECT_EQ(mapped.channels[kVertexChannelTexCoord0], uv);
    EXPECT_EQ(mapped.channels[kVertexChannelNormal], nullptr);
    EXPECT_EQ(mapped.indices, indices);
    EXPECT_EQ(mapped.indexElementSize, 2);
    EXPECT_EQ(mapped.indexCount, 3);
    EXPECT_EQ(static_cast<NullVBO&>(*vbo).GetOwnCopySize(), 0u);

    // No source data is kept for reading.
    VertexBufferData source = mapped;
    // source begins with valid pointers and a count of 2, so null and 0 afterwards show that a
    // failing query clears its output.
    EXPECT_FALSE(vbo->GetVertexDataSource(source));
    EXPECT_EQ(source.channels[kVertexChannelPosition], nullptr);
    EXPECT_EQ(source.vertexCount, 0);
    // Filled again so that the index query also has something to clear.
    source = mapped;
    EXPECT_FALSE(vbo->GetIndexDataSource(source));
    EXPECT_EQ(source.indices, nullptr);
    EXPECT_EQ(source.indexCount, 0);
    EXPECT_FALSE(vbo->IsVertexBufferLost());
    EXPECT_EQ(vbo->GetRuntimeMemorySize(), 0);
}

TEST_F(NullDeviceTest, TransientBufferGrowsToExactlyTheLargestLock)
{
    TransientVertexBuffer* buffer = m_Device->GetTransientVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    // Repeated calls return the one buffer of the device, so its users share it and each Lock
    // needs its Unlock before the next.
    EXPECT_EQ(m_Device->GetTransientVertexBuffer(), buffer);
    NullTransientVertexBuffer& null = static_cast<NullTransientVertexBuffer&>(*buffer);

    // No vertex count: room for 8 positions.
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    ASSERT_TRUE(buffer->Lock(kVertexChannelMaskPosition, 0, 0, kTransientTriangleStrip, &vertices, &indices));
    EXPECT_TRUE(buffer->IsLocked());
    EXPECT_EQ(buffer->GetStride(), 12);
    // Eight positions of 12 bytes each make 96.
    EXPECT_EQ(null.GetVertexCapacity(), 96u);
    EXPECT_NE(vertices, nullptr);
    // A plain strip uses no indices, so the output keeps the null it came with.
    EXPECT_EQ(indices, nullptr);
    std::memset(vertices, 0x5A, 96);
    buffer->Unlock(3, 0);
    EXPECT_FALSE(buffer->IsLocked());
    EXPECT_EQ(buffer->GetVertexCount(), 3);

    // Fewer bytes keep the block; indices only for the indexed kinds.
    void* again = nullptr;
    // A non-null marker that is compared but not read through. It shows that Lock leaves the index
    // output alone for quads, even though 6 indices are asked for.
    uint16_t* stripIndices = reinterpret_cast<uint16_t*>(&again);
    // Position and colour take 16 bytes, so 4 vertices need 64. That fits into the 96 bytes
    // already held, and the address stays the same.
    ASSERT_TRUE(buffer->Lock(kVertexChannelMaskPosition | kVertexChannelMaskColor, 4, 6, kTransientQuads, &again, &stripIndices));
    EXPECT_EQ(again, vertices);
    EXPECT_EQ(stripIndices, reinterpret_cast<uint16_t*>(&again));
    EXPECT_EQ(null.GetIndexCapacity(), 0u);
    buffer->Unlock(4, 0);

    // Ten vertices of 16 bytes need 160, more than the 96 held, so the block grows to exactly 160.
    // Six indices of 2 bytes take 12.
    ASSERT_TRUE(buffer->Lock(kVertexChannelMaskPosition | kVertexChannelMaskColor, 10, 6, kTransientTriangles, &vertices, &indices));
    EXPECT_EQ(null.GetVertexCapacity(), 160u);
    EXPECT_EQ(null.GetIndexCapacity(), 12u);
    ASSERT_NE(indices, nullptr);
    // Writes up to the reported capacity, so a memory checker would notice a smaller block.
    std::memset(vertices, 0, 160);
    std::memset(indices, 0, 12);
    buffer->Unlock(10, 6);
    EXPECT_EQ(buffer->GetIndexCount(), 6);
}

TEST_F(NullDeviceTest, TransientBufferRefusesNegativeAndOversizedLocks)
{
    TransientVertexBuffer* buffer = m_Device->GetTransientVertexBuffer();
    struct Case
    {
        int vertices;
        int indices;
    };
    // Each case fails in its own way: a negative vertex count, a negative index count, a vertex
    // size beyond int, and 1073741824 indices, whose 2147483648 bytes are one more than INT32_MAX.
    const Case cases[] = {{-1, 0}, {4, -6}, {INT32_MAX, 0}, {4, INT32_MAX / 2 + 1}};
    for (const Case& c : cases)
    {
        // Made anew for each case, so the count of 1 below belongs to that case alone. Its address
        // also marks the vertex output, which a refused lock must leave unchanged.
        LogRecorder log;
        void* vertices = &log;
        uint16_t* indices = nullptr;
        EXPECT_FALSE(buffer->Lock(kVertexChannelMaskAll, c.vertices, c.indices, kTransientTriangles, &vertices, &indices))
            << c.vertices << " " << c.indices;
        EXPECT_EQ(vertices, &log);
        EXPECT_FALSE(buffer->IsLocked());
        EXPECT_EQ(log.Count("Transient vertex buffer lock refused"), 1);
    }
    // Two of the cases have an acceptable count of 4 vertices and fail on the indices, so 0 shows
    // that both counts are checked before vertex memory is reserved.
    EXPECT_EQ(static_cast<NullTransientVertexBuffer&>(*buffer).GetVertexCapacity(), 0u);
}
