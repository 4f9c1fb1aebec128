// The OpenGL ES 2.0 device on Mesa through EGL: the context, its capabilities and surfaces.
#include <gtest/gtest.h>

#include "Tests/OpenGLES/GLESTestSupport.h"

namespace
{
class GLES20ContextTest : public GLES20PixelDeviceTest
{
};
}

TEST_F(GLES20ContextTest, TheDeviceReadsItsCapabilitiesFromALiveContext)
{
    ASSERT_NO_FATAL_FAILURE(StartDevice(16, 8));
    EXPECT_EQ(m_Device->GetRenderer(), kGfxDeviceGLES20);
    EXPECT_NE(gGraphicsCaps.rendererString, "OpenGLES2.0");
    EXPECT_NE(gGraphicsCaps.versionString.find("OpenGL ES"), std::string::npos);
    EXPECT_GE(gGraphicsCaps.maxTextureSize, 2048);
    EXPECT_GE(gGraphicsCaps.maxVertexAttribs, 16);
    // Mesa has both compressed families natively, so neither is decompressed.
    EXPECT_TRUE(gGraphicsCaps.supportsTextureFormat[kTexFormatDXT5]);
    EXPECT_TRUE(gGraphicsCaps.supportsTextureFormat[kTexFormatETC_RGB4]);
    EXPECT_FALSE(gGraphicsCaps.supportsTextureFormat[kTexFormatPVRTC_RGB4]);
    EXPECT_TRUE(gGraphicsCaps.supportsRenderTextureFormat[kRTFormatRGB565]);
    EXPECT_EQ(GetContextGLES20().width, 16);
    EXPECT_EQ(GetContextGLES20().height, 8);
}

TEST_F(GLES20ContextTest, AClearFillsTheWindowSurface)
{
    ASSERT_NO_FATAL_FAILURE(StartDevice(16, 8));
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    m_Device->Clear(kGfxClearAll, colour, 1.0f, 0);
    EXPECT_EQ(At(0, 0), 0xFF8040FFu);
    EXPECT_EQ(At(15, 7), 0xFF8040FFu);
}
