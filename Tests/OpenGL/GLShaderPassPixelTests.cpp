// A fixed-function pass built from shader text and applied on the OpenGL device (Mesa llvmpipe,
// no display): the pixels it draws are read back and compared exactly.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ShaderBuilder.h"
#include "Tests/OpenGL/GLTestSupport.h"

namespace
{
class GLShaderPassPixelTest : public GLPixelDeviceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartDevice(kWidth, kHeight));
        SetClipSpaceTransforms(kWidth, kHeight);
        Matrix4x4f identity;
        identity.SetIdentity();
        m_Device->SetWorldMatrix(identity);
    }
    void TearDown() override
    {
        m_Shader.reset(); // its passes free their device objects first
        GLPixelDeviceTest::TearDown();
    }

    Tintwork::Pass* BuildPass(const std::string& text)
    {
        ShaderErrors errors;
        std::unique_ptr<Tintwork::ParsedShader> parsed;
        m_Shader.reset(Tintwork::ParseAndBuildShader(text.data(), text.size(), errors, parsed));
        if (m_Shader == nullptr || m_Shader->GetSubShaderCount() == 0 || m_Shader->GetSubShader(0).GetPassCount() == 0)
            return nullptr;
        return m_Shader->GetSubShader(0).GetPass(0);
    }

    // A quad over the left half of the viewport without vertex colours: the pass's colour shows.
    void DrawLeftHalf()
    {
        m_Device->ImmediateBegin(kPrimitiveQuads);
        const float corners[4][2] = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
        for (const auto& c : corners)
        {
            m_Device->ImmediateVertex(c[0], c[1], 0);
        }
        m_Device->ImmediateEnd();
    }

    uint32_t At(int x, int y)
    {
        uint8_t rgba[4] = {};
        m_Device->CaptureScreenshot(x, y, 1, 1, rgba);
        return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
    }

    static constexpr int kWidth = 32;
    static constexpr int kHeight = 16;
    std::unique_ptr<Tintwork::IntShader> m_Shader;
};
}

TEST_F(GLShaderPassPixelTest, AnUnlitColouredPassDrawsItsColourFromTheMaterialProperty)
{
    Tintwork::Pass* pass = BuildPass(R"(Shader "Test/Flat" {
        Properties { _Color ("Color", Color) = (0, 1, 0, 1) }
        SubShader { Pass { Color [_Color] Cull Off ZTest Always ZWrite Off } } })");
    ASSERT_NE(pass, nullptr);
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    ASSERT_NE(pass->ApplyPass(m_Shader->defaultProperties.get()), nullptr);
    DrawLeftHalf();
    EXPECT_EQ(At(4, 8), 0x00FF00FFu);
    EXPECT_EQ(At(kWidth - 4, 8), 0x000000FFu);
}

TEST_F(GLShaderPassPixelTest, ABlendedPassMixesItsColourWithTheFrame)
{
    Tintwork::Pass* pass = BuildPass(R"(Shader "Test/Blended" {
        SubShader { Pass { Color (1, 0, 0, 0.5) Cull Off ZTest Always ZWrite Off Blend SrcAlpha OneMinusSrcAlpha } } })");
    ASSERT_NE(pass, nullptr);
    const float blue[4] = {0, 0, 1, 1};
    m_Device->Clear(kGfxClearAll, blue, 1.0f, 0);
    ASSERT_NE(pass->ApplyPass(m_Shader->defaultProperties.get()), nullptr);
    DrawLeftHalf();
    uint32_t mixed = At(4, 8);
    // Half red over blue, within one step of 8-bit combiner arithmetic.
    EXPECT_NEAR(int(mixed >> 24), 128, 1);
    EXPECT_EQ(int(mixed >> 16 & 0xFF), 0);
    EXPECT_NEAR(int(mixed >> 8 & 0xFF), 127, 1);
    EXPECT_EQ(At(kWidth - 4, 8), 0x0000FFFFu);
}
