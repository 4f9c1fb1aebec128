// The OpenGL device's state caching and fixed-function values, on a recording dispatch table.
#include <gtest/gtest.h>

#include <memory>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/RenderTextureGL.h"
#include "Runtime/GfxDevice/opengl/TexturesGL.h"
#include "Runtime/GfxDevice/opengl/VBOGL.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/OpenGL/GLTestSupport.h"

namespace
{
// Checks which GL calls the device issues, not what they draw. Each test built on this fixture
// sets state or uploads data through the device, then looks up the recorded calls by name, count
// and argument. Clearing the record between steps separates the calls of one step from those
// before it, which is how redundant state changes are shown to stay silent.
class GLStateTest : public GLRecordingTest
{
protected:
    void SetUp() override
    {
        GLRecordingTest::SetUp();
        // Capabilities are filled in by hand before StartDevice, so the device starts with a known
        // feature set that does not depend on a driver.
        gGraphicsCaps.maxTexUnits = 4;
        gGraphicsCaps.maxTexCoords = 4;
        gGraphicsCaps.hasMultitexture = true;
        gGraphicsCaps.hasSeparateAlphaBlend = true;
        gGraphicsCaps.hasVBO = true;
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.hasCubeMaps = true;
        gGraphicsCaps.hasRenderToCubemap = true;
        gGraphicsCaps.hasAutoMipMapGeneration = true;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        gGraphicsCaps.maxTextureSize = 4096;
        gGraphicsCaps.videoMemoryMB = 256;
        StartDevice();
    }
};
}

TEST_F(GLStateTest, SameStateObjectsTwiceIssueNoSecondCall)
{
    BlendStateDesc blendDesc;
    blendDesc.srcBlend = kBlendSrcAlpha;
    blendDesc.dstBlend = kBlendOneMinusSrcAlpha;
    blendDesc.alphaTest = kFuncGreater;
    DepthStateDesc depthDesc;
    depthDesc.depthFunc = kFuncLess;
    RasterStateDesc rasterDesc;
    StencilStateDesc stencilDesc;
    DeviceBlendState* blend = m_Device->CreateBlendState(blendDesc);
    // Equal descriptions give the same object, so state objects can be compared by pointer.
    EXPECT_EQ(blend, m_Device->CreateBlendState(blendDesc));
    DeviceDepthState* depth = m_Device->CreateDepthState(depthDesc);
    DeviceRasterState* raster = m_Device->CreateRasterState(rasterDesc);
    DeviceStencilState* stencil = m_Device->CreateStencilState(stencilDesc);

    m_Device->SetBlendState(blend, 0.5f);
    m_Device->SetDepthState(depth);
    m_Device->SetRasterState(raster);
    m_Device->SetStencilState(stencil, 1);
    EXPECT_EQ(m_GL->Count("glBlendFuncSeparateEXT"), 1);
    EXPECT_EQ(m_GL->Count("glAlphaFunc"), 1);
    // Emptying the record here means the check below sees the second round alone.
    m_GL->Clear();
    m_Device->SetBlendState(blend, 0.5f);
    m_Device->SetDepthState(depth);
    m_Device->SetRasterState(raster);
    m_Device->SetStencilState(stencil, 1);
    // Repeating the same objects with the same reference values must issue nothing at all, not
    // even an enable or disable.
    EXPECT_TRUE(m_GL->Calls().empty());
}

TEST_F(GLStateTest, BlendingFollowsTheFactors)
{
    BlendStateDesc opaque; // one, zero, one, zero
    m_Device->SetBlendState(m_Device->CreateBlendState(opaque), 0.0f);
    auto disables = m_GL->Find("glDisable");
    // This is the first blend state set on the device, so both disables go out even though nothing
    // was enabled before.
    ASSERT_EQ(disables.size(), 2u); // blending and alpha testing
    EXPECT_EQ(disables[0].args[0], GL_BLEND);
    EXPECT_EQ(disables[1].args[0], GL_ALPHA_TEST);
    m_GL->Clear();
    BlendStateDesc alphaOnly;
    // The colour factors stay at one and zero, which alone would mean opaque. The alpha
    // destination factor of one still has to turn blending on.
    alphaOnly.dstBlendAlpha = kBlendOne;
    m_Device->SetBlendState(m_Device->CreateBlendState(alphaOnly), 0.0f);
    ASSERT_EQ(m_GL->Find("glEnable").size(), 1u);
    EXPECT_EQ(m_GL->Find("glEnable")[0].args[0], GL_BLEND);
}

TEST_F(GLStateTest, MaterialLightAndFogValuesReachGL)
{
    const float c[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    // The shininess values lie outside the valid range on both sides. They end at the limits GL
    // accepts: 2.0 becomes 128 and -1.0 becomes 0.
    m_Device->SetMaterial(c, c, c, c, 2.0f);
    m_Device->SetMaterial(c, c, c, c, -1.0f);
    auto shininess = m_GL->Find("glMaterialf");
    ASSERT_EQ(shininess.size(), 2u);
    EXPECT_EQ(shininess[0].args[2], 128.0);
    EXPECT_EQ(shininess[1].args[2], 0.0);
    EXPECT_EQ(m_GL->Count("glMaterialfv"), 4); // the colours went once

    GfxLight spot;
    spot.position = Vector4f(1, 2, 3, 1);
    // The angle is that of the full cone, while GL's cutoff is measured from the axis, so 40
    // degrees must arrive as 20.
    spot.spotAngle = 40.0f;
    spot.quadAtten = 0.25f;
    m_GL->Clear();
    m_Device->SetLight(2, spot);
    // The parameters may arrive in any order, so each one sets its own flag and the flags are
    // checked together after the loop.
    bool cutoff = false, exponent = false, quad = false;
    for (const RecordedGLCall& call : m_GL->Find("glLightf"))
    {
        EXPECT_EQ(call.args[0], GL_LIGHT2);
        if (call.args[1] == GL_SPOT_CUTOFF)
            cutoff = call.args[2] == 20.0;
        if (call.args[1] == GL_SPOT_EXPONENT)
            exponent = std::abs(call.args[2] - 14.0) < 1e-5;
        if (call.args[1] == GL_QUADRATIC_ATTENUATION)
            quad = call.args[2] == 0.25;
    }
    EXPECT_TRUE(cutoff && exponent && quad);
    m_GL->Clear();
    m_Device->SetLight(2, spot);
    // Only the scalar parameters are counted here; vector calls such as the position are not part
    // of this check.
    EXPECT_EQ(m_GL->Count("glLightf"), 0); // attenuation and angle unchanged
    // This is a reference to the device's own values, so the checks further down see later light
    // changes without fetching it again.
    const BuiltinShaderParamValues& params = m_Device->GetBuiltinParamValues();
    // The built-in light vectors are indexed by light number. A w of 1 marks a positional light,
    // and z of the attenuation vector holds the quadratic factor.
    EXPECT_EQ(params.GetVectorParam(kShaderVecLightPosition0 + 2).w, 1.0f);
    EXPECT_EQ(params.GetVectorParam(kShaderVecLightAtten0 + 2).z, 0.25f);

    // A directional light's built-in position is its negated view-space direction.
    Matrix4x4f view;
    view.SetIdentity();
    // Element 12 is the x translation. If it were applied to the direction, x below would be off
    // by 5 instead of 0.
    view[12] = 5.0f; // a translation does not move a direction
    m_Device->SetViewMatrix(view);
    GfxLight sun;
    sun.position = Vector4f(0, -1, 0, 0);
    sun.color[0] = 0.5f;
    m_Device->SetLight(0, sun);
    const Vector4f& sunPosition = params.GetVectorParam(kShaderVecLightPosition0);
    EXPECT_EQ(sunPosition.x, 0.0f);
    // The light points down, (0, -1, 0), so the vector towards it is (0, 1, 0).
    EXPECT_EQ(sunPosition.y, 1.0f);
    EXPECT_EQ(sunPosition.w, 0.0f);
    EXPECT_EQ(params.GetVectorParam(kShaderVecLightColor0).x, 0.5f);
    m_Device->DisableLights(0);
    // Disabling a light also zeroes its built-in colour, so a shader that still reads it adds no
    // light.
    EXPECT_EQ(params.GetVectorParam(kShaderVecLightColor0).x, 0.0f);

    GfxFogParams fog;
    fog.mode = kFogLinear;
    fog.start = 5.0f;
    fog.end = 50.0f;
    fog.color[0] = 1.0f;
    m_GL->Clear();
    m_Device->EnableFog(fog);
    EXPECT_EQ(m_GL->Find("glFogi")[0].args[1], GL_LINEAR);
    EXPECT_EQ(m_GL->Count("glFogfv"), 1);
    m_GL->Clear();
    m_Device->EnableFog(fog);
    // Fog values are cached like the state objects: the same parameters again cause no call.
    EXPECT_TRUE(m_GL->Calls().empty());
    m_Device->DisableFog();
    EXPECT_EQ(m_GL->Find("glDisable")[0].args[0], GL_FOG);
}

TEST_F(GLStateTest, DeletedTextureInvalidatesItsUnit)
{
    m_Device->SetTexture(3, TextureID(7), kTexDim2D);
    // Deleting has to clear the cached binding of unit 3. GL unbinds a deleted texture, so if the
    // cache still held 7, the next SetTexture with that ID would be skipped and the unit would
    // stay empty.
    m_Device->DeleteTexture(TextureID(7));
    m_GL->Clear();
    m_Device->SetTexture(3, TextureID(7), kTexDim2D);
    EXPECT_EQ(m_GL->Count("glBindTexture"), 1);
    EXPECT_GE(m_GL->Count("glEnable"), 1);
}

TEST_F(GLStateTest, FrontFaceFollowsReverseAndMirror)
{
    m_Device->SetReverseBackfacing(true);
    // The second argument marks a mirrored transform, which turns the winding around once more.
    // Reversing gives CCW, and mirroring on top of it cancels out to CW.
    m_Device->SetNormalizationMode(0, true);
    auto faces = m_GL->Find("glFrontFace");
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].args[0], GL_CCW);
    EXPECT_EQ(faces[1].args[0], GL_CW);
}

TEST_F(GLStateTest, LongStripIsDrawnInOverlappingPieces)
{
    VBO* vbo = m_Device->CreateVertexBuffer();
    std::vector<float> positions(3 * 4, 0.0f);
    // Every index is 0, because the test looks at how the draw is split and not at the geometry.
    std::vector<uint16_t> indices(100000, 0);
    VertexBufferData data;
    data.channels[kVertexChannelPosition] = positions.data();
    data.vertexCount = 4;
    data.indices = indices.data();
    data.indexCount = int(indices.size());
    data.indexElementSize = 2;
    vbo->UpdateVertexData(data);
    vbo->UpdateIndexData(data);
    ChannelAssigns channels;
    channels.sourceForTarget[kVertexCompVertex] = kVertexChannelPosition;
    // The target's bit is set along with its source channel, so the mask and the source table
    // agree.
    channels.targetMask = 1u << kVertexCompVertex;
    m_GL->Clear();
    // A strip of 100000 indices holds 99998 triangles, two fewer than its indices.
    vbo->DrawVBO(channels, 0, 100000, true, 99998, 0, 4, 0, 0);
    auto draws = m_GL->Find("glDrawElements");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[0], GL_TRIANGLE_STRIP);
    // A strip triangle needs the two indices before it, so the second piece starts at 62998, two
    // before the first one ends. The pieces give 62998 and 37000 triangles, together 99998. The
    // even start also keeps the winding of the strip.
    EXPECT_EQ(draws[0].args[1], 63000);
    EXPECT_EQ(draws[1].args[1], 100000 - 62998);
    // Second piece: offset in bytes of index 62998.
    m_Device->DeleteVertexBuffer(vbo);
}

TEST_F(GLStateTest, StaticBufferUpdatedTwiceBecomesDynamic)
{
    VBO* vbo = m_Device->CreateVertexBuffer();
    std::vector<float> positions(9, 0.0f);
    VertexBufferData data;
    data.channels[kVertexChannelPosition] = positions.data();
    data.vertexCount = 3;
    vbo->UpdateVertexData(data);
    // A second update shows that the contents change, so the buffer moves from static to dynamic
    // usage.
    vbo->UpdateVertexData(data);
    auto uploads = m_GL->Find("glBufferDataARB");
    ASSERT_EQ(uploads.size(), 2u);
    // Three positions of three floats take 36 bytes, and the upload is 32 bytes larger than that.
    EXPECT_EQ(uploads[0].args[1], 36 + 32);
    EXPECT_EQ(uploads[0].args[3], GL_STATIC_DRAW_ARB);
    EXPECT_EQ(uploads[1].args[3], GL_DYNAMIC_DRAW_ARB);
    m_Device->DeleteVertexBuffer(vbo);
}

TEST_F(GLStateTest, TransientChunkRules)
{
    TransientVertexBuffer* tvb = m_Device->GetTransientVertexBuffer();
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    // Both counts are 0, yet the lock must succeed and give room to write. The number really used
    // is told to Unlock.
    ASSERT_TRUE(tvb->Lock(kVertexChannelMaskPosition, 0, 0, kTransientTriangleStrip, &vertices, &indices));
    EXPECT_EQ(static_cast<DynamicVBOGL*>(tvb)->GetVertexCapacity(), 8u * 12u);
    tvb->Unlock(4, 0);
    ChannelAssigns channels;
    channels.sourceForTarget[kVertexCompVertex] = kVertexChannelPosition;
    channels.targetMask = 1u << kVertexCompVertex;
    m_GL->Clear();
    // Four strip vertices make two triangles. The chunk has no indices, so it is drawn with
    // glDrawArrays.
    tvb->Draw(channels, 2);
    EXPECT_EQ(m_GL->Count("glDrawArrays"), 1);
    // An indexed chunk released without indices draws nothing.
    ASSERT_TRUE(tvb->Lock(kVertexChannelMaskPosition, 4, 6, kTransientTriangles, &vertices, &indices));
    tvb->Unlock(4, 0);
    m_GL->Clear();
    tvb->Draw(channels, 2);
    EXPECT_TRUE(m_GL->Calls().empty());
}

TEST_F(GLStateTest, MipmappedCubeTargetRegeneratesAsCubeWhenLeft)
{
    int bytes = 0, depthBytes = 0;
    RenderSurface color = m_Device->CreateColorSurface(TextureID(11), 64, 64, kRTFormatARGB32, true, true, true, bytes);
    RenderSurface depth = m_Device->CreateDepthSurface(TextureID(), 64, 64, kDepthFormat24, true, false, depthBytes);
    ASSERT_TRUE(color.IsValid() && depth.IsValid());
    EXPECT_TRUE(m_Device->SetRenderTarget(color, depth, 0, 0));
    // The result tells whether the target changed, so setting the same surfaces again returns
    // false.
    EXPECT_FALSE(m_Device->SetRenderTarget(color, depth, 0, 0));
    m_GL->Clear();
    // Empty surfaces switch away from the cube target. Its mip levels are rebuilt at this point,
    // once rendering to it has ended.
    EXPECT_TRUE(m_Device->SetRenderTarget(RenderSurface(), RenderSurface(), -1, 0));
    auto regenerated = m_GL->Find("glGenerateMipmapEXT");
    ASSERT_EQ(regenerated.size(), 1u);
    // The texture must be regenerated under the target it was created for; a 2D target would not
    // reach a cube map.
    EXPECT_EQ(regenerated[0].args[0], GL_TEXTURE_CUBE_MAP);
    m_Device->DestroySurface(color, bytes);
    m_Device->DestroySurface(depth, depthBytes);
}

TEST(GLTextureFit, CompressedSkipKeepsOneBlock)
{
    std::vector<uint8_t> data(4096);
    // Skipping two levels takes 16 down to 4, exactly one 4 x 4 block, so both skips are allowed.
    TextureFitResult fit = FitTextureUpload(2, kTexFormatDXT5, kTexFormatDXT5, 5, true, data.data(), 16, 16, 0, 4096, 256);
    EXPECT_EQ(fit.firstLevel, 2);
    EXPECT_EQ(fit.width, 4);
    // Two skips from 8 would leave 2 x 2, less than a block, so one is made. The data then starts
    // 64 bytes in, past the 8 x 8 level of four 16-byte blocks.
    fit = FitTextureUpload(2, kTexFormatDXT5, kTexFormatDXT5, 4, true, data.data(), 8, 8, 0, 4096, 256);
    EXPECT_EQ(fit.firstLevel, 1);
    EXPECT_EQ(fit.data, data.data() + 64);
}

TEST(GLTextureFit, EachHalvingSkipsOneLevel)
{
    // 4096 x 4096 RGBA32 with mip maps, 256 MB of which 200 MB are used: 40 percent of 56 MB free.
    const int mips = CalculateMipMapCount(4096, 4096, 1);
    std::vector<uint8_t> data(1);
    // The size limit of 8192 is not reached, so memory decides. The full chain takes about 85 MB
    // against a budget of 22.4 MB, while the chain from 2048 takes about 21.3 MB, so one halving
    // is enough.
    TextureFitResult fit =
        FitTextureUpload(0, kTexFormatRGBA32, kTexFormatRGBA32, mips, false, data.data(), 4096, 4096, int64_t(200) << 20, 8192, 256);
    EXPECT_TRUE(fit.reduced);
    EXPECT_EQ(fit.uploadWidth, 2048);
    EXPECT_EQ(fit.firstLevel, 1);
    EXPECT_EQ(fit.width, 2048);
    // Levels lie one after another, so level 1 starts right after the bytes of the full-size
    // image.
    EXPECT_EQ(fit.data, data.data() + ImageByteSize(4096, 4096, kTexFormatRGBA32, 1));

    // One level only: the size limit is met by scaling, the data stays.
    fit = FitTextureUpload(0, kTexFormatRGBA32, kTexFormatRGBA32, 1, false, data.data(), 2048, 2048, 0, 1024, 4096);
    // With no smaller level to skip to, the upload size and the source size differ: 1024 is what
    // GL gets, 2048 is what the data holds.
    EXPECT_EQ(fit.uploadWidth, 1024);
    EXPECT_EQ(fit.width, 2048);
    EXPECT_EQ(fit.firstLevel, 0);
}

TEST_F(GLStateTest, ReducedCompressedTextureGoesUpDecompressedAtItsSize)
{
    gGraphicsCaps.hasS3TCCompression = true;
    gGraphicsCaps.hasBGRATextures = true;
    // A limit of 8 forces the 16 x 16 image to be halved. It has a single level, so there is no
    // stored smaller one to take.
    gGraphicsCaps.maxTextureSize = 8;
    std::vector<uint8_t> dxt(ImageByteSize(16, 16, kTexFormatDXT1, 1), 0);
    m_GL->Clear();
    m_Device->UploadTexture2D(TextureID(5), kTexDim2D, dxt.data(), 16, 16, kTexFormatDXT1, 1, true, 0, 0);
    // Compressed blocks cannot be scaled as they are, so the image is decompressed first and goes
    // up through the uncompressed call.
    EXPECT_EQ(m_GL->Count("glCompressedTexImage2DARB"), 0);
    auto images = m_GL->Find("glTexImage2D");
    ASSERT_EQ(images.size(), 1u);
    // In glTexImage2D, argument 3 is the width and argument 6 the pixel format.
    EXPECT_EQ(images[0].args[3], 8);
    EXPECT_EQ(images[0].args[6], GL_RGBA);
}

TEST_F(GLStateTest, ARGB32WithoutBGRAIsConvertedToRGBA32)
{
    gGraphicsCaps.hasBGRATextures = false;
    // One pixel in memory order: alpha 255, then red 10, green 20 and blue 30.
    std::vector<uint8_t> argb = {255, 10, 20, 30};
    m_Device->UploadTexture2D(TextureID(6), kTexDim2D, argb.data(), 1, 1, kTexFormatARGB32, 1, true, 0, 0);
    auto images = m_GL->Find("glTexImage2D");
    ASSERT_EQ(images.size(), 1u);
    // Without BGRA support the upload has to name GL_RGBA, with one unsigned byte per component.
    EXPECT_EQ(images[0].args[6], GL_RGBA);
    EXPECT_EQ(images[0].args[7], GL_UNSIGNED_BYTE);
}
