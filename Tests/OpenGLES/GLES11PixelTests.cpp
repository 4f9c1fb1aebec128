// The OpenGL ES 1.1 device on Mesa through EGL without a display: its capabilities, and what it
// draws, read back.
#include <gtest/gtest.h>

#include "Tests/OpenGLES/GLES11TestSupport.h"

namespace
{
class GLES11PixelTest : public GLES11PixelDeviceTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartDevice(kWidth, kHeight)); }

    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;
};
}

TEST_F(GLES11PixelTest, CapabilitiesOfMesaFollowTheRules)
{
    EXPECT_NE(m_StartLog.find("Creating OpenGLES1.x graphics device\n"), std::string::npos) << m_StartLog;
    EXPECT_NE(m_StartLog.find("Renderer: " + gGraphicsCaps.rendererString + "\n"), std::string::npos) << m_StartLog;
    EXPECT_EQ(m_Device->GetRenderer(), kGfxDeviceGLES11);
    EXPECT_NE(gGraphicsCaps.versionString.find("OpenGL ES-CM 1.1"), std::string::npos) << gGraphicsCaps.versionString;
    EXPECT_NE(gGraphicsCaps.vendorString.find("Mesa"), std::string::npos) << gGraphicsCaps.vendorString;
    EXPECT_EQ(gGraphicsCaps.shaderCaps, 6);
    EXPECT_EQ(gGraphicsCaps.maxTexCoords, 2);
    EXPECT_EQ(gGraphicsCaps.maxLights, 8);
    EXPECT_GE(gGraphicsCaps.maxTexUnits, 2);
    EXPECT_LE(gGraphicsCaps.maxTexUnits, 16);
    EXPECT_GE(gGraphicsCaps.maxTextureSize, 2048);
    EXPECT_GE(gGraphicsCaps.maxRenderTextureSize, 2048);
    EXPECT_EQ(gGraphicsCaps.npotRT, 2);
    EXPECT_TRUE(gGraphicsCaps.hasRenderToTexture);
    EXPECT_TRUE(gGraphicsCaps.hasDepth24);
    EXPECT_FALSE(gGraphicsCaps.hasCubeMaps || gGraphicsCaps.has3DTextures || gGraphicsCaps.hasVertexPrograms);
    // Mesa's OpenGL ES 1.1 context has DXT1 and ETC; DXT3 and DXT5 go up decompressed.
    EXPECT_TRUE(gGraphicsCaps.supportsTextureFormat[kTexFormatDXT1]);
    EXPECT_FALSE(gGraphicsCaps.supportsTextureFormat[kTexFormatDXT3]);
    EXPECT_FALSE(gGraphicsCaps.supportsTextureFormat[kTexFormatDXT5]);
    EXPECT_TRUE(gGraphicsCaps.supportsTextureFormat[kTexFormatETC_RGB4]);
    EXPECT_FALSE(gGraphicsCaps.supportsTextureFormat[kTexFormatPVRTC_RGB4]);
    for (int format : {kRTFormatARGB32, kRTFormatRGB565, kRTFormatARGB4444, kRTFormatARGB1555})
        EXPECT_TRUE(gGraphicsCaps.supportsRenderTextureFormat[format]) << format;
    EXPECT_FALSE(gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth]);
    EXPECT_EQ(GetContextGLES().width, kWidth);
    EXPECT_EQ(GetContextGLES().height, kHeight);
}

TEST_F(GLES11PixelTest, ClearedFrameReadsBackAsTheClearColour)
{
    ClearTo(1.0f, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(At(0, 0), 0xFF8040FFu);
    EXPECT_EQ(At(kWidth - 1, kHeight - 1), 0xFF8040FFu);
}
