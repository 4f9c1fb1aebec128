// The device's render-state caching, matrices, buffers and textures as call sequences and state
// values on the recording runtime.
#include <cstring>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/GfxDevice/d3d9/TexturesD3D9.h"
#include "Runtime/GfxDevice/d3d9/VBOD3D9.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Direct3D9/D3D9TestSupport.h"

namespace
{
// Direct3D 9 takes float render states as the bits of a 32-bit integer, and the recording returns
// them widened to 64 bits. The low 32 bits are copied back into a float, not converted by value.
float FloatOf(int64_t bits)
{
    const uint32_t b = uint32_t(bits);
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// A static VBO of count vertices (positions and colours) with a triangle list over them.
struct TestMesh
{
    // The vectors own the memory that data points into. The mesh must therefore outlive each use
    // of data, and a copied mesh would still point into the vectors of the one it was copied from.
    std::vector<float> positions;
    std::vector<uint32_t> colors;
    std::vector<uint16_t> indices;
    VertexBufferData data;

    explicit TestMesh(int count, int indexCount)
    {
        positions.assign(size_t(count) * 3, 0.5f);
        // Four different bytes, so a swapped channel shows up when the colour is read back.
        colors.assign(size_t(count), 0x11223344u);
        for (int i = 0; i < indexCount; ++i)
            indices.push_back(uint16_t(i % count));
        // Pointers are taken only once the vectors are full, because push_back may move their
        // storage.
        data.channels[kVertexChannelPosition] = positions.data();
        data.channels[kVertexChannelColor] = colors.data();
        data.vertexCount = count;
        data.indices = indices.data();
        data.indexElementSize = 2;
        data.indexCount = indexCount;
    }
};
}

// Each of the three sources inverts the culled winding, so only the parity matters: none gives
// CCW, one CW, two CCW again and three CW. The calls build on each other, and reordering them
// would change what each expectation proves.
TEST_F(D3D9Test, CullModeFollowsItsThreeFlipSources)
{
    StartDevice();
    RasterStateDesc back;
    back.cullMode = kCullBack;
    m_Device->SetRasterState(m_Device->CreateRasterState(back));
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_CULLMODE), D3DCULL_CCW);
    m_Device->SetReverseBackfacing(true);
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_CULLMODE), D3DCULL_CW);
    m_Device->SetProjectionFlip(true);
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_CULLMODE), D3DCULL_CCW);
    m_Device->SetNormalizationMode(4, true);
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_CULLMODE), D3DCULL_CW);
    EXPECT_EQ((m_Device->GetFixedFunctionKey() >> 53) & 1, 1u);
}

TEST_F(D3D9Test, StateObjectsWriteOnlyWhatChanged)
{
    StartDevice();
    RasterStateDesc biased;
    biased.depthBias = -1;
    biased.slopeScaledDepthBias = 2.0f;
    m_Device->SetRasterState(m_Device->CreateRasterState(biased));
    // The engine's bias of -1 is scaled to a small depth offset, while the slope factor below goes
    // through unchanged.
    EXPECT_FLOAT_EQ(FloatOf(m_D3D->GetRenderState(D3DRS_DEPTHBIAS)), -1.44e-6f);
    EXPECT_FLOAT_EQ(FloatOf(m_D3D->GetRenderState(D3DRS_SLOPESCALEDEPTHBIAS)), 2.0f);

    BlendStateDesc alpha;
    // Colour and alpha factors are the same, so separate alpha blending is expected to stay off.
    alpha.srcBlend = alpha.srcBlendAlpha = kBlendSrcAlpha;
    alpha.dstBlend = alpha.dstBlendAlpha = kBlendOneMinusSrcAlpha;
    alpha.alphaTest = kFuncGreater;
    const DeviceBlendState* blend = m_Device->CreateBlendState(alpha);
    m_Device->SetBlendState(blend, 0.5f);
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_ALPHABLENDENABLE), 1);
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_SRCBLEND), 5);
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_DESTBLEND), 6);
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_SEPARATEALPHABLENDENABLE), 0);
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_ALPHAFUNC), 5);
    // 0.5 * 255 is 127.5, and the reference is cut down to 127, not rounded up.
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_ALPHAREF), 127);

    // The same states again, and a new object with the same values: nothing is written.
    m_D3D->ClearCalls();
    m_Device->SetBlendState(blend, 0.5f);
    m_Device->SetRasterState(m_Device->CreateRasterState(biased));
    DepthStateDesc depth;
    m_Device->SetDepthState(m_Device->CreateDepthState(depth));
    // Taken after the first depth state. The total of 2 checked below covers everything since
    // ClearCalls, so it also proves that the repeated blend and raster states wrote nothing.
    const size_t afterDepth = m_D3D->Calls().size();
    DepthStateDesc sameValues;
    sameValues.depthFunc = kFuncLEqual;
    m_Device->SetDepthState(m_Device->CreateDepthState(sameValues));
    EXPECT_EQ(m_D3D->Calls().size(), afterDepth);
    EXPECT_EQ(afterDepth, 2u) << m_D3D->Describe(); // ZFUNC and ZWRITEENABLE once

    // One/zero/one/zero turns blending off whatever was on.
    BlendStateDesc opaque;
    m_Device->SetBlendState(m_Device->CreateBlendState(opaque), 0.0f);
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_ALPHABLENDENABLE), 0);
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_ALPHATESTENABLE), 0);

    // Stencil writes its full sequence once per change.
    m_D3D->ClearCalls();
    StencilStateDesc stencil;
    stencil.stencilEnable = true;
    const DeviceStencilState* s = m_Device->CreateStencilState(stencil);
    m_Device->SetStencilState(s, 3);
    m_Device->SetStencilState(s, 3);
    // Thirteen writes for two identical calls: the first sends the whole sequence and the second
    // sends nothing.
    EXPECT_EQ(m_D3D->Count("SetRenderState"), 13);
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_STENCILREF), 3);
}

TEST_F(D3D9Test, TextureTransformModesAndSoftwareProcessing)
{
    StartDevice();
    Matrix4x4f m;
    m.SetIdentity();
    // Elements 12 and 13 are the translation in column-major order, which makes this an affine 2D
    // transform without projection.
    m.GetPtr()[12] = 0.25f;
    m.GetPtr()[13] = 0.5f;
    m_Device->SetTextureTransform(0, kTexDim2D, kTexGenDisabled, false, m);
    // The key holds a two-bit transform mode for each unit from bit 0 upwards, so unit 0 is read
    // directly, unit 1 after a shift by 2 and unit 2 after a shift by 4.
    EXPECT_EQ(m_Device->GetFixedFunctionKey() & 3, 1u);
    Matrix4x4f projected;
    projected.SetIdentity();
    // A non-zero element in the bottom row makes the transform projective, which gives mode 3
    // where the plain 2D matrix gave 1.
    projected.GetPtr()[3] = 1.0f;
    m_Device->SetTextureTransform(1, kTexDim2D, kTexGenObject, false, projected);
    EXPECT_EQ((m_Device->GetFixedFunctionKey() >> 2) & 3, 3u);
    // Texture generation uses three bits for each unit starting at bit 16, so the field of unit 1
    // begins at bit 19.
    EXPECT_EQ((m_Device->GetFixedFunctionKey() >> (16 + 3)) & 7, 3u);
    m_Device->SetTextureTransform(2, kTexDimCUBE, kTexGenCubeReflect, false, m);
    EXPECT_EQ((m_Device->GetFixedFunctionKey() >> 4) & 3, 2u);
    // The same translated matrix as before, but the flag set to true overrides it and the mode of
    // unit 0 returns to 0.
    m_Device->SetTextureTransform(0, kTexDim2D, kTexGenDisabled, true, m);
    EXPECT_EQ(m_Device->GetFixedFunctionKey() & 3, 0u);
}

TEST_F(D3D9Test, StaticBuffersAreReusedAtTheSameSizeAndRemadeAtAnother)
{
    StartDevice();
    VBO* vbo = m_Device->CreateVertexBuffer();
    TestMesh mesh(4, 6);
    vbo->UpdateVertexData(mesh.data);
    vbo->UpdateIndexData(mesh.data);
    // Same vertex count and layout as the first upload, so the buffer is filled again and not
    // recreated.
    vbo->UpdateVertexData(mesh.data);
    EXPECT_EQ(m_D3D->Count("CreateVertexBuffer"), 1);
    const auto created = m_D3D->Find("CreateVertexBuffer");
    // Four vertices of 16 bytes: 12 for the position and 4 for the packed colour.
    EXPECT_EQ(created[0].args[0], 4 * 16);
    EXPECT_EQ(created[0].args[3], D3DPOOL_MANAGED);
    TestMesh bigger(8, 6);
    vbo->UpdateVertexData(bigger.data);
    EXPECT_EQ(m_D3D->Count("CreateVertexBuffer"), 2);

    // The colours went up blue-green-red-alpha, interleaved after the positions.
    VertexBufferData mapped;
    ASSERT_TRUE(vbo->MapVertexStream(mapped));
    uint32_t color;
    std::memcpy(&color, mapped.channels[kVertexChannelColor], 4);
    // In memory 0x11223344 is the bytes 44 33 22 11, read as red, green, blue, alpha. Swapping red
    // and blue gives 22 33 44 11, which reads back as 0x11443322.
    EXPECT_EQ(color, 0x11443322u);
    vbo->UnmapVertexStream();

    ChannelAssigns channels;
    m_D3D->ClearCalls();
    vbo->DrawVBO(channels, 0, 6, false, 2, 0, 4, 0, 0);
    const auto draws = m_D3D->Find("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    // The arguments are primitive type, base vertex, lowest index, vertex count, first index and
    // triangle count. Six list indices make 2 triangles.
    EXPECT_EQ(draws[0].args, (std::vector<int64_t>{D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2}));
    m_Device->DeleteVertexBuffer(vbo);
}

TEST_F(D3D9Test, IndexAndChunkLimits)
{
    StartDevice();
    ChannelAssigns channels;
    VBO* vbo = m_Device->CreateVertexBuffer();
    TestMesh mesh(4, 6);
    vbo->UpdateVertexData(mesh.data);
    vbo->UpdateIndexData(mesh.data);
    // All indices are 1, within the 4 vertices passed along, so only their number can cause
    // trouble.
    std::vector<uint16_t> many(70000, 1);
    vbo->DrawCustomIndexed(channels, many.data(), uint32_t(many.size()), true, 0, 0, 4, 4, 0, 0);
    auto draws = m_D3D->Find("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    // The 70000 indices are cut to 64000, and a strip of n indices has n - 2 triangles, so 63998
    // are drawn.
    EXPECT_EQ(draws[0].args[5], 64000 - 2);
    m_Device->DeleteVertexBuffer(vbo);

    // Transient chunks: an empty chunk draws nothing; quads draw two triangles each.
    TransientVertexBuffer* transient = m_Device->GetTransientVertexBuffer();
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    m_D3D->ClearCalls();
    ASSERT_TRUE(transient->Lock(kVertexChannelMaskPosition | kVertexChannelMaskNormal | kVertexChannelMaskTexCoord0, 0, 0,
                                kTransientTriangleStrip, &vertices, &indices));
    transient->Unlock(0, 0);
    transient->Draw(channels, 0);
    EXPECT_EQ(m_D3D->Count("DrawPrimitive"), 0);

    // No indices are requested for quads, yet the draw below is indexed: the device supplies the
    // pattern of two triangles for every four vertices. Eight vertices are two quads, hence 4
    // triangles.
    ASSERT_TRUE(transient->Lock(kVertexChannelMaskPosition, 8, 0, kTransientQuads, &vertices, &indices));
    std::memset(vertices, 0, 8 * 12);
    transient->Unlock(8, 0);
    m_D3D->ClearCalls();
    transient->Draw(channels, 4);
    draws = m_D3D->Find("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[5], 4);
}

// Both chunks share one buffer, and a draw addresses it in whole vertices, so a chunk has to begin
// at a multiple of its own stride. The first takes 100 * 32 = 3200 bytes. Since 3200 / 24 is
// 133.3, the second begins at vertex 134, byte 3216, and leaves 16 bytes unused.
TEST_F(D3D9Test, TransientChunksOfDifferentStridesStartOnTheirOwnStride)
{
    StartDevice();
    TransientVertexBuffer* transient = m_Device->GetTransientVertexBuffer();
    void* vertices = nullptr;
    const uint32_t stride32 = kVertexChannelMaskPosition | kVertexChannelMaskNormal | kVertexChannelMaskTexCoord0;
    const uint32_t stride24 = kVertexChannelMaskPosition | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0;
    ASSERT_EQ(VBO::CalculateStride(stride32), 32);
    ASSERT_EQ(VBO::CalculateStride(stride24), 24);
    ASSERT_TRUE(transient->Lock(stride32, 100, 0, kTransientTriangleStrip, &vertices, nullptr));
    transient->Unlock(100, 0);
    ASSERT_TRUE(transient->Lock(stride24, 100, 0, kTransientTriangleStrip, &vertices, nullptr));
    transient->Unlock(100, 0);
    EXPECT_EQ(static_cast<D3D9TransientVertexBuffer*>(transient)->GetFirstVertex(), 134);
}

// Sizes and counts are checked before a lock is written; refusals are logged.
TEST_F(D3D9Test, OutOfRangeSizesAndCountsAreRefusedBeforeAnyWrite)
{
    StartDevice();
    ChannelAssigns channels;
    TransientVertexBuffer* transient = m_Device->GetTransientVertexBuffer();
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    struct Case
    {
        int vertices, indices, primitive;
    };
    // A negative vertex count, a negative index count, and a count whose byte size does not fit in
    // 32 bits: 2^30 positions of 12 bytes are about 12.9 billion bytes.
    const Case refused[] = {{-5, 0, kTransientTriangleStrip}, {10, -1, kTransientTriangles}, {1 << 30, 0, kTransientTriangleStrip}};
    for (const Case& c : refused)
    {
        PrintedD3D9Log log;
        EXPECT_FALSE(transient->Lock(kVertexChannelMaskPosition, c.vertices, c.indices, c.primitive, &vertices, &indices)) << c.vertices;
        EXPECT_EQ(vertices, nullptr);
        // A refused lock must leave the buffer unlocked, or the valid lock after this loop could
        // not go ahead.
        EXPECT_FALSE(transient->IsLocked());
    }
    // Unlocking more than was locked draws nothing.
    ASSERT_TRUE(transient->Lock(kVertexChannelMaskPosition, 4, 6, kTransientTriangles, &vertices, &indices));
    {
        PrintedD3D9Log log;
        // One vertex more than was locked. The chunk is discarded as a whole and not trimmed to 4,
        // as the missing draw below shows.
        transient->Unlock(5, 6);
        EXPECT_EQ(log.Count("more than the 4 and 6 locked"), 1);
    }
    m_D3D->ClearCalls();
    transient->Draw(channels, 2);
    EXPECT_EQ(m_D3D->Count("DrawIndexedPrimitive"), 0);

    VBO* vbo = m_Device->CreateVertexBuffer();
    TestMesh mesh(4, 6);
    vbo->UpdateVertexData(mesh.data);
    vbo->UpdateIndexData(mesh.data);
    {
        PrintedD3D9Log log;
        // Starting at 4, six indices would run past the end of the mesh's six.
        vbo->DrawVBO(channels, 4, 6, false, 2, 0, 4, 0, 0);
        EXPECT_EQ(log.Count("is outside the buffers"), 1);
        VertexBufferData wide = mesh.data;
        // Only the declared size changes and the pointer still leads to 16-bit data, so the upload
        // has to be refused before any index is read.
        wide.indexElementSize = 4;
        vbo->UpdateIndexData(wide);
        EXPECT_EQ(log.Count("16-bit indices only"), 1);
    }
    EXPECT_EQ(m_D3D->Count("DrawIndexedPrimitive"), 0);
    m_Device->DeleteVertexBuffer(vbo);

    // A texture re-uploaded at another size without being deleted first is not written through,
    // whether its rows are converted or copied as they are (16-bit and block formats).
    std::vector<uint8_t> small(4 * 4 * 4, 7);
    for (TextureFormat format : {kTexFormatARGB32, kTexFormatRGB565, kTexFormatDXT1})
    {
        TextureID id = m_Device->CreateTextureID();
        // Sizes depend on the format: a 4x4 image takes 64 bytes as ARGB32, 32 as RGB565 and 8 as
        // DXT1.
        std::vector<uint8_t> smallOfFormat(size_t(ImageByteSize(4, 4, format, 1)), 7);
        std::vector<uint8_t> large(size_t(ImageByteSize(16, 16, format, 1)), 9);
        m_Device->UploadTexture2D(id, kTexDim2D, smallOfFormat.data(), 4, 4, format, 1, true, 0, 0);
        PrintedD3D9Log log;
        m_Device->UploadTexture2D(id, kTexDim2D, large.data(), 16, 16, format, 1, true, 0, 0);
        EXPECT_EQ(log.Count("does not match the upload"), 1) << format;
        // A 4x4 region placed at 2, 2 would reach 6 in a texture that is only 4 wide and high.
        m_Device->UploadTexture2DRegion(id, smallOfFormat.data(), 0, 2, 2, 4, 4, format);
        EXPECT_EQ(log.Count("is outside the texture"), 1) << format;
        m_Device->DeleteTexture(id);
    }
    // A failed lock is logged and nothing is written.
    m_D3D->FailNext("Texture::LockRect", D3DERR_INVALIDCALL);
    TextureID other = m_Device->CreateTextureID();
    PrintedD3D9Log log;
    m_Device->UploadTexture2D(other, kTexDim2D, small.data(), 4, 4, kTexFormatARGB32, 1, true, 0, 0);
    EXPECT_EQ(log.Count("d3d: failed to lock level 0 of texture"), 1);
}

TEST_F(D3D9Test, TextureFormatsAndUploadsByteForByte)
{
    StartDevice();
    // ARGB32 (bytes a, r, g, b) goes up as A8R8G8B8 (bytes b, g, r, a).
    TextureID id = m_Device->CreateTextureID();
    const uint8_t argb[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    m_Device->UploadTexture2D(id, kTexDim2D, argb, 2, 2, kTexFormatARGB32, 1, true, 0, 0);
    auto* texture = static_cast<IDirect3DTexture9*>(m_Device->GetTextures().Find(id));
    ASSERT_NE(texture, nullptr);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t expected[16] = {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13};
    // The rows are compared one at a time because Pitch may be larger than the 8 bytes of pixels
    // in a row.
    EXPECT_EQ(std::memcmp(locked.pBits, expected, 8), 0);
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(locked.pBits) + locked.Pitch, expected + 8, 8), 0);
    texture->UnlockRect(0);

    // Format rows per device.
    EXPECT_EQ(GetD3DFormatForTextureFormat(kTexFormatDXT5, false).d3dFormat, D3DFMT_DXT5);
    EXPECT_EQ(GetD3DFormatForTextureFormat(kTexFormatAlpha8, false).d3dFormat, D3DFMT_A8);
    // Clearing the capability flags one by one walks the fallbacks for an alpha-only texture: A8,
    // then A8L8, then full A8R8G8B8.
    gGraphicsCaps.d3d.hasTextureFormatA8 = false;
    EXPECT_EQ(GetD3DFormatForTextureFormat(kTexFormatAlpha8, false).d3dFormat, D3DFMT_A8L8);
    gGraphicsCaps.d3d.hasTextureFormatA8L8 = false;
    EXPECT_EQ(GetD3DFormatForTextureFormat(kTexFormatAlpha8, false).d3dFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(GetD3DFormatForTextureFormat(15, false).d3dFormat, D3DFMT_UNKNOWN);

    // Trilinear with anisotropy 4 but no mip maps: anisotropic minification, point mip filter.
    m_Device->SetTextureParams(id, kTexDim2D, 2, 0, 4, false);
    const TexturesD3D9::Record* record = m_Device->GetTextures().FindRecord(id);
    EXPECT_EQ(record->minFilter, D3DTEXF_ANISOTROPIC);
    EXPECT_EQ(record->mipFilter, D3DTEXF_POINT);
    EXPECT_EQ(record->address, D3DTADDRESS_WRAP);
    m_D3D->ClearCalls();
    m_Device->SetTexture(0, id, kTexDim2D);
    m_Device->SetTexture(0, id, kTexDim2D);
    EXPECT_EQ(m_D3D->Count("SetTexture"), 1);
    // All seven sampler writes belong to the first bind. The second finds the texture and its
    // parameters already set.
    EXPECT_EQ(m_D3D->Count("SetSamplerState"), 7);
    m_Device->DeleteTexture(id);
    EXPECT_FALSE(m_Device->IsTextureValid(id));
    // Deleting a texture also clears it from the unit it was bound to, so the cached binding
    // cannot match a later texture that reuses the id.
    EXPECT_EQ(m_Device->GetTextureUnit(0).texture, -1);

    PrintedD3D9Log log;
    m_Device->UploadTexture2D(id, kTexDim3D, argb, 2, 2, kTexFormatARGB32, 1, true, 0, 0);
    EXPECT_EQ(log.Count("Incorrect texture dimension!"), 1);
}

TEST_F(D3D9Test, BlockTexturesWithoutDXTSupportGoUpDecompressed)
{
    StartDevice(D3D9AdapterProfile::FixedFunction());
    TextureID id = m_Device->CreateTextureID();
    std::vector<uint8_t> dxt5(16, 0xFF); // one 4x4 block
    m_Device->UploadTexture2D(id, kTexDim2D, dxt5.data(), 4, 4, kTexFormatDXT5, 1, true, 0, 0);
    const auto created = m_D3D->Find("CreateTexture");
    ASSERT_EQ(created.size(), 1u);
    // The fifth argument of CreateTexture is the format. An uncompressed one here means the block
    // is expanded before it is uploaded.
    EXPECT_EQ(created[0].args[4], D3DFMT_A8R8G8B8);
}

TEST_F(D3D9Test, AMeshWhoseBufferCouldNotBeMadeIsNotDrawn)
{
    StartDevice();
    ChannelAssigns channels;
    // Without its vertex buffer the mesh says so; without index data it has nothing to draw.
    const struct
    {
        // The call made to fail, and how often the draw must then log the null-buffer message.
        // Both rows must end without a draw.
        const char* failing;
        int logged;
    } cases[] = {{"CreateVertexBuffer", 1}, {"CreateIndexBuffer", 0}};
    for (const auto& c : cases)
    {
        VBO* vbo = m_Device->CreateVertexBuffer();
        TestMesh mesh(4, 6);
        // Armed before both uploads, so whichever of them makes the named buffer meets the failure
        // while the other succeeds.
        m_D3D->FailNext(c.failing, D3DERR_OUTOFVIDEOMEMORY);
        vbo->UpdateVertexData(mesh.data);
        vbo->UpdateIndexData(mesh.data);
        m_D3D->ClearCalls();
        PrintedD3D9Log log;
        vbo->DrawVBO(channels, 0, 6, false, 2, 0, 4, 0, 0);
        EXPECT_EQ(log.Count("d3d: VB or IB is null\n"), c.logged) << c.failing;
        EXPECT_EQ(m_D3D->Count("DrawIndexedPrimitive"), 0) << c.failing;
        m_Device->DeleteVertexBuffer(vbo);
    }
}
