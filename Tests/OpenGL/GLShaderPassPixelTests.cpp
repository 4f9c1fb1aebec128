// Passes built from shader text and applied on the OpenGL device (Mesa llvmpipe, no display): flat,
// blended and lit fixed-function passes and a GLSL pass; the pixels they draw are read back and
// compared exactly, or within two steps where lighting is computed.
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
// Runs shader text through the whole path to the screen. A test builds a shader, clears the frame,
// sets lights if it needs them, applies a pass with the shader's default properties, draws
// half-viewport quads and reads single pixels back. The fixture owns the shader, and the passes it
// hands out are borrowed from it, so they last until the next build or teardown.
class GLShaderPassPixelTest : public GLPixelDeviceTest
{
protected:
    void SetUp() override
    {
        // A failed start leaves SetUp here, before the device is used for the transforms.
        ASSERT_NO_FATAL_FAILURE(StartDevice(kWidth, kHeight));
        SetClipSpaceTransforms(kWidth, kHeight);
        // With an identity world matrix, corners between -1 and 1 reach the edges of the viewport
        // unchanged.
        Matrix4x4f identity;
        identity.SetIdentity();
        m_Device->SetWorldMatrix(identity);
    }
    void TearDown() override
    {
        m_Shader.reset(); // its passes free their device objects first
        GLPixelDeviceTest::TearDown();
    }

    // Returns the first pass of the first subshader, or null if the build failed or left no pass.
    // The pointer belongs to m_Shader, so a second call makes earlier passes invalid.
    Tintwork::Pass* BuildPass(const std::string& text)
    {
        ShaderErrors errors;
        std::unique_ptr<Tintwork::ParsedShader> parsed;
        m_Shader.reset(Tintwork::ParseAndBuildShader(text.data(), text.size(), errors, parsed));
        // The order matters: a count is asked for once the object holding it is known to exist.
        if (m_Shader == nullptr || m_Shader->GetSubShaderCount() == 0 || m_Shader->GetSubShader(0).GetPassCount() == 0)
            return nullptr;
        return m_Shader->GetSubShader(0).GetPass(0);
    }

    // A quad over the left half of the viewport without vertex colours: the pass's colour shows.
    void DrawLeftHalf()
    {
        m_Device->ImmediateBegin(kPrimitiveQuads);
        // x from -1 to 0 covers pixel columns 0 to 15 of 32, so column 4 lies inside the quad and
        // column 28 outside it.
        const float corners[4][2] = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
        for (const auto& c : corners)
        {
            m_Device->ImmediateVertex(c[0], c[1], 0);
        }
        m_Device->ImmediateEnd();
    }

    // Reads one pixel and packs it with red in the top byte and alpha in the lowest, so opaque
    // green is 0x00FF00FF.
    uint32_t At(int x, int y)
    {
        uint8_t rgba[4] = {};
        m_Device->CaptureScreenshot(x, y, 1, 1, rgba);
        // The casts come before the shifts because 255 << 24 does not fit a signed int.
        return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
    }

    static constexpr int kWidth = 32;
    static constexpr int kHeight = 16;
    std::unique_ptr<Tintwork::IntShader> m_Shader;
};
}

TEST_F(GLShaderPassPixelTest, AnUnlitColouredPassDrawsItsColourFromTheMaterialProperty)
{
    // The pass names _Color instead of holding a colour, so green can reach the frame through the
    // property sheet given to ApplyPass. Culling and depth are off, so neither winding nor depth
    // can hide the quad.
    Tintwork::Pass* pass = BuildPass(R"(Shader "Test/Flat" {
        Properties { _Color ("Color", Color) = (0, 1, 0, 1) }
        SubShader { Pass { Color [_Color] Cull Off ZTest Always ZWrite Off } } })");
    ASSERT_NE(pass, nullptr);
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    ASSERT_NE(pass->ApplyPass(m_Shader->defaultProperties.get()), nullptr);
    DrawLeftHalf();
    EXPECT_EQ(At(4, 8), 0x00FF00FFu);
    // Column 28 keeps the clear colour, which shows that the quad ended at the middle.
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
    // Red is 1 * 0.5 + 0 * 0.5 and blue is 0 * 0.5 + 1 * 0.5. Both are 127.5 of 255, so rounding
    // may go either way.
    uint32_t mixed = At(4, 8);
    // Half red over blue, within one step of 8-bit combiner arithmetic.
    EXPECT_NEAR(int(mixed >> 24), 128, 1);
    EXPECT_EQ(int(mixed >> 16 & 0xFF), 0);
    EXPECT_NEAR(int(mixed >> 8 & 0xFF), 127, 1);
    EXPECT_EQ(At(kWidth - 4, 8), 0x0000FFFFu);
}

namespace
{
// A quad over the left or right half of the viewport with one normal for all its corners.
void DrawHalfWithNormal(GfxDeviceGL& device, bool left, float nz)
{
    const float x0 = left ? -1.0f : 0.0f;
    const float x1 = left ? 0.0f : 1.0f;
    device.ImmediateBegin(kPrimitiveQuads);
    const float corners[4][2] = {{x0, -1}, {x1, -1}, {x1, 1}, {x0, 1}};
    for (const auto& c : corners)
    {
        // The normal goes before its vertex, because an immediate-mode vertex takes the attributes
        // current when it is issued.
        device.ImmediateNormal(0, 0, nz);
        device.ImmediateVertex(c[0], c[1], 0);
    }
    device.ImmediateEnd();
}

// A white-blue directional light shining along -z (towards the quads' front faces), no ambient.
void SetOneLight(GfxDeviceGL& device)
{
    GfxLight light;
    // A w of 0 makes this a direction, not a point. Light travelling along -z fully lights a
    // normal of +z.
    light.position.Set(0, 0, -1, 0);
    light.color[0] = 0.5f;
    light.color[1] = 1.0f;
    light.color[2] = 1.0f;
    light.color[3] = 1.0f;
    light.type = GfxLight::kLightDirectional;
    device.SetLight(0, light);
    // Light 0 has just been set and must stay on, so disabling starts at index 1.
    device.DisableLights(1);
    const float none[4] = {0, 0, 0, 0};
    device.SetAmbient(none);
}

// Compares red, green and blue and ignores alpha. A failure prints the whole pixel in hex.
void ExpectRGBNear(uint32_t rgba, int r, int g, int b, int tolerance)
{
    EXPECT_NEAR(int(rgba >> 24), r, tolerance) << std::hex << rgba;
    EXPECT_NEAR(int(rgba >> 16 & 0xFF), g, tolerance) << std::hex << rgba;
    EXPECT_NEAR(int(rgba >> 8 & 0xFF), b, tolerance) << std::hex << rgba;
}
} // namespace

TEST_F(GLShaderPassPixelTest, ALitFixedFunctionPassShadesByItsMaterialAndTheDeviceLight)
{
    Tintwork::Pass* pass = BuildPass(R"(Shader "Test/Lit" {
        Properties { _Color ("Main Color", Color) = (1, 0.5, 0, 1) }
        SubShader { Pass { Material { Diffuse [_Color] Ambient (0, 0, 0, 1) } Lighting On Cull Off ZTest Always ZWrite Off } } })");
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->ComputeLightMode(), Tintwork::kLightModeVertex);
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    SetOneLight(*m_Device);
    ASSERT_NE(pass->ApplyPass(m_Shader->defaultProperties.get()), nullptr);
    DrawHalfWithNormal(*m_Device, true, 1.0f);   // faces the light: diffuse times light
    DrawHalfWithNormal(*m_Device, false, -1.0f); // faces away: unlit
    // The normal meets the light head on, so red is 1 * 0.5, green 0.5 * 1 and blue 0 * 1, giving
    // about 128, 128, 0.
    ExpectRGBNear(At(4, 8), 128, 128, 0, 2);
    // The cosine is -1 here and is clamped to 0, and there is no ambient term to add.
    ExpectRGBNear(At(kWidth - 4, 8), 0, 0, 0, 2);
}

TEST_F(GLShaderPassPixelTest, AGLSLPassReadsItsPropertyAndTheLightThenAFixedFunctionPassTakesOver)
{
    ASSERT_TRUE(gGraphicsCaps.hasGLSL);
    // The returned pass is ignored because both passes are fetched from m_Shader below. The "vp"
    // text carries both stages, split by VERTEX and FRAGMENT.
    BuildPass(R"(Shader "Test/GLSL Lit" {
        Properties { _Color ("Main Color", Color) = (1, 1, 0.5, 1) }
        SubShader {
            Pass {
                Cull Off ZTest Always ZWrite Off
                Program "vp" { SubProgram "opengl " { "!!GLSL
#ifdef VERTEX
void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
uniform vec4 korvu_LightColor0;
void main() { gl_FragColor = _Color * korvu_LightColor0; }
#endif
" } }
                Program "fp" { SubProgram "opengl " { "!!GLSL" } }
            }
            Pass { Color (0, 0, 1, 1) Cull Off ZTest Always ZWrite Off }
        } })");
    ASSERT_NE(m_Shader, nullptr);
    ASSERT_EQ(m_Shader->GetSubShaderCount(), 1);
    Tintwork::SubShader& subShader = m_Shader->GetSubShader(0);
    ASSERT_EQ(subShader.GetPassCount(), 2);
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    SetOneLight(*m_Device);
    const Tintwork::PropertySheet* props = m_Shader->defaultProperties.get();
    ASSERT_NE(subShader.GetPass(0)->ApplyPass(props), nullptr);
    DrawHalfWithNormal(*m_Device, true, 1.0f);
    // Applying the second pass must also drop the GLSL program, or the right half would come out
    // in the first pass's colour.
    ASSERT_NE(subShader.GetPass(1)->ApplyPass(props), nullptr);
    DrawHalfWithNormal(*m_Device, false, 1.0f);
    // _Color times the light is (1 * 0.5, 1 * 1, 0.5 * 1), or about 128, 255, 128.
    ExpectRGBNear(At(4, 8), 128, 255, 128, 1);
    EXPECT_EQ(At(kWidth - 4, 8), 0x0000FFFFu);
}
