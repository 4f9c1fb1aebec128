// Grab passes on the OpenGL device (Mesa llvmpipe, no display): a later pass that samples the grabbed
// texture through its projective screen coordinates draws back what was on the screen at the grab.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/GrabPass.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ShaderBuilder.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/OpenGL/GLTestSupport.h"

namespace
{
constexpr int kWidth = 32;
constexpr int kHeight = 16;

bool WholeWindowCamera(GrabPass::CameraView& out)
{
    out.pixelRect = Rectf(0, 0, kWidth, kHeight);
    out.viewportRect = out.pixelRect;
    out.projection.SetIdentity();
    return true;
}

// Pass 0 draws red; 1 grabs into "_Named"; 2 grabs unnamed; 3 and 4 draw the two grabs.
const char kGrabShader[] = R"(Shader "Test/Grab" { SubShader {
    Pass { Color (1, 0, 0, 1) Cull Off ZTest Always ZWrite Off }
    GrabPass { "_Named" }
    GrabPass { }
    Pass { Cull Off ZTest Always ZWrite Off SetTexture [_Named] { combine texture } }
    Pass { Cull Off ZTest Always ZWrite Off SetTexture [_GrabTexture] { combine texture } }
} })";

class GLGrabPassPixelTest : public GLPixelDeviceTest
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry(); // the temporary textures are objects
        ASSERT_NO_FATAL_FAILURE(StartDevice(kWidth, kHeight));
        SetClipSpaceTransforms(kWidth, kHeight);
        Matrix4x4f identity;
        identity.SetIdentity();
        m_Device->SetWorldMatrix(identity);
        CreateRenderBufferManager();
        GrabPass::SetCameraViewQuery(&WholeWindowCamera);

        ShaderErrors errors;
        std::unique_ptr<Tintwork::ParsedShader> parsed;
        m_Shader.reset(Tintwork::ParseAndBuildShader(kGrabShader, sizeof(kGrabShader) - 1, errors, parsed));
        ASSERT_NE(m_Shader, nullptr);
        ASSERT_EQ(m_Shader->GetSubShaderCount(), 1);
        ASSERT_EQ(m_Shader->GetSubShader(0).GetPassCount(), 5);
    }
    void TearDown() override
    {
        m_Shader.reset();
        GrabPass::ReleaseGrabTextures();
        GrabPass::SetCameraViewQuery(nullptr);
        DestroyRenderBufferManager();
        GLPixelDeviceTest::TearDown();
    }

    const ChannelAssigns* Apply(int pass) { return m_Shader->GetSubShader(0).GetPass(pass)->ApplyPass(m_Shader->defaultProperties.get()); }

    // In clip space; rows are read back from the bottom.
    void DrawQuad(float left, float bottom, float right, float top)
    {
        m_Device->ImmediateBegin(kPrimitiveQuads);
        const float corners[4][2] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
        for (const auto& c : corners)
            m_Device->ImmediateVertex(c[0], c[1], 0);
        m_Device->ImmediateEnd();
    }
    void Clear(float r, float g, float b)
    {
        const float color[4] = {r, g, b, 1};
        m_Device->Clear(kGfxClearAll, color, 1.0f, 0);
    }
    uint32_t At(int x, int y)
    {
        uint8_t rgba[4] = {};
        m_Device->CaptureScreenshot(x, y, 1, 1, rgba);
        return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
    }

    std::unique_ptr<Tintwork::IntShader> m_Shader;
};
}

TEST_F(GLGrabPassPixelTest, AnUnnamedGrabSeesTheObjectsDrawnBeforeItANamedOneOnlyTheFirstCopy)
{
    for (bool named : {false, true})
    {
        SCOPED_TRACE(named ? "named" : "unnamed");
        const int grab = named ? 1 : 2;
        Clear(0, 0, 1);
        // The first object grabs, then draws red over the lower left quarter.
        EXPECT_EQ(Apply(grab), nullptr);
        ASSERT_NE(Apply(0), nullptr);
        DrawQuad(-1, -1, 0, 0);
        // The second object grabs and draws its grab over the whole window, which is cleared first so
        // that only the grabbed texture can show.
        EXPECT_EQ(Apply(grab), nullptr);
        Clear(0, 1, 0);
        ASSERT_NE(Apply(named ? 3 : 4), nullptr);
        DrawQuad(-1, -1, 1, 1);
        EXPECT_EQ(At(4, 2), named ? 0x0000FFFFu : 0xFF0000FFu);
        EXPECT_EQ(At(4, kHeight - 2), 0x0000FFFFu);
        EXPECT_EQ(At(kWidth - 4, 2), 0x0000FFFFu);
        GrabPass::ReleaseGrabTextures(); // the camera's render ends
    }
}
