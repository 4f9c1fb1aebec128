// Materials drawing on the OpenGL device (Mesa llvmpipe, no display): texture properties that name
// no texture draw the built-in default textures, and a property block's colour reaches the pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/OpenGL/GLTestSupport.h"

namespace
{
// Each test builds a material from shader text, draws one of its passes over the whole window and
// compares the middle pixel. The window can be tiny because each pass fills it with a single
// colour.
class GLMaterialPixelTest : public GLPixelDeviceTest
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        // A fatal failure inside StartDevice only leaves that function. This wrapper stops SetUp
        // as well, so the lines below never use a device that failed to start.
        ASSERT_NO_FATAL_FAILURE(StartDevice(kWidth, kHeight));
        SetClipSpaceTransforms(kWidth, kHeight);
        Matrix4x4f identity;
        identity.SetIdentity();
        m_Device->SetWorldMatrix(identity);
        CreateBuiltinTextures();
    }
    void TearDown() override
    {
        // Materials go before shaders, since a material refers to its shader. The pointers are
        // gathered into a list first, so deleting does not disturb the search. The base TearDown
        // runs last because textures and passes belong to the device.
        for (int classID : {int(ClassID::Material), int(ClassID::Shader)})
        {
            std::vector<Object*> left;
            Object::FindAllDerivedObjectPointers(classID, &left);
            for (Object* object : left)
                Object::DeleteObject(object);
        }
        DiscardErrorShader(); // its passes hold this device's state objects
        CleanupBuiltinTextures();
        GLPixelDeviceTest::TearDown();
    }

    // The material's pass over the whole window on black; the colour in the middle.
    uint32_t Draw(Material& material, int pass)
    {
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
        // A pass that cannot be set returns a marker that matches none of the expected colours,
        // even with its alpha byte masked off. A quad that draws nothing gives opaque black
        // instead, 0x000000FF.
        if (material.SetPass(pass) == nullptr)
            return 0xDEADBEEFu;
        m_Device->ImmediateBegin(kPrimitiveQuads);
        // With an identity world matrix these corners span clip space, so the quad covers the
        // window at any size. No texture coordinates are passed, which is enough for textures of
        // one colour.
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
            m_Device->ImmediateVertex(c[0], c[1], 0);
        m_Device->ImmediateEnd();
        uint8_t rgba[4] = {};
        m_Device->CaptureScreenshot(kWidth / 2, kHeight / 2, 1, 1, rgba);
        // Red goes into the top byte and alpha into the lowest, so opaque red reads 0xFF0000FF.
        return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
    }

    static constexpr int kWidth = 16;
    static constexpr int kHeight = 8;
};
}

TEST_F(GLMaterialPixelTest, TexturePropertiesWithoutATextureDrawTheirBuiltinDefaults)
{
    Material* material = Material::CreateWithString(R"(Shader "Test/Defaults" {
        Properties {
            _White ("White", 2D) = "white" {}
            _Bump ("Bump", 2D) = "bump" {}
            _Plain ("Plain", 2D) = "" {}
        }
        SubShader {
            Pass { Cull Off ZTest Always ZWrite Off SetTexture [_White] { combine texture } }
            Pass { Cull Off ZTest Always ZWrite Off SetTexture [_Bump] { combine texture } }
            Pass { Cull Off ZTest Always ZWrite Off SetTexture [_Plain] { combine texture } }
        } })",
                                                  0);
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(material->GetPassCount(), 3);
    EXPECT_EQ(Draw(*material, 0), 0xFFFFFFFFu);
    // "bump" is (127, 127, 255); a name without a texture of its own draws the grey default.
    EXPECT_EQ(Draw(*material, 1) & 0xFFFFFF00u, 0x7F7FFF00u);
    // The mask leaves alpha out of the comparison; 0x80 in the other three bytes is mid grey, 128.
    EXPECT_EQ(Draw(*material, 2) & 0xFFFFFF00u, 0x80808000u);
    // A texture of its own replaces the default; null brings the default back.
    material->SetTexture(FastPropertyName("_Plain"), GetWhiteTexture());
    EXPECT_EQ(Draw(*material, 2), 0xFFFFFFFFu);
    material->SetTexture(FastPropertyName("_Plain"), nullptr);
    EXPECT_EQ(Draw(*material, 2) & 0xFFFFFF00u, 0x80808000u);
}

TEST_F(GLMaterialPixelTest, APropertyBlocksColourIsDrawnAndStaysInTheSharedMaterial)
{
    Material* material = Material::CreateWithString(R"(Shader "Test/Tinted" {
        Properties { _Color ("Color", Color) = (0, 0, 1, 1) }
        SubShader { Pass { Color [_Color] Cull Off ZTest Always ZWrite Off } } })",
                                                  0);
    ASSERT_NE(material, nullptr);
    // Draws the blue default first, so the red seen later can only come from the block.
    EXPECT_EQ(Draw(*material, 0), 0x0000FFFFu);
    MaterialPropertyBlock* block = MaterialPropertyBlock::Create();
    block->AddVector(FastPropertyName("_Color"), Vector4f(1, 0, 0, 1));
    // Writes the block's values into the material's own property sheet. That is why the block can
    // be released before the draw, and why the second draw is still red.
    block->ApplyToSheet(*material);
    // The sheet was changed outside SetPass, so the device is told to drop the material state it
    // holds before drawing again.
    m_Device->InvalidateMaterialState();
    block->Release();
    EXPECT_EQ(Draw(*material, 0), 0xFF0000FFu);
    EXPECT_EQ(Draw(*material, 0), 0xFF0000FFu); // a later draw without the block
}

TEST_F(GLMaterialPixelTest, SetPassRunsThePassProgramsWithTheMaterialsValues)
{
    // One GLSL text holds both stages, told apart by VERTEX and FRAGMENT, so the "fp" entry
    // carries only the header. The fragment stage returns _Color unchanged, and the pixel shows
    // exactly which value reached the uniform.
    Material* material = Material::CreateWithString(R"(Shader "Test/Programmed" {
        Properties { _Color ("Color", Color) = (0, 1, 0, 1) }
        SubShader {
            Pass {
                Cull Off ZTest Always ZWrite Off
                Program "vp" { SubProgram "opengl " { "!!GLSL
#ifdef VERTEX
void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
void main() { gl_FragColor = _Color; }
#endif
" } }
                Program "fp" { SubProgram "opengl " { "!!GLSL" } }
            }
            Pass { Color (1, 1, 1, 1) Cull Off ZTest Always ZWrite Off }
        } })",
                                                  0);
    ASSERT_NE(material, nullptr);
    ASSERT_TRUE(material->GetShader()->IsSupported());
    ASSERT_EQ(material->GetPassCount(), 2);
    EXPECT_EQ(Draw(*material, 0), 0x00FF00FFu);
    // The same pass is drawn again with only the value changed, so the uniform must be sent anew
    // and not just when the program is first bound.
    material->SetColor(FastPropertyName("_Color"), ColorRGBA(1, 0, 0, 1));
    EXPECT_EQ(Draw(*material, 0), 0xFF0000FFu);
    MaterialPropertyBlock* block = MaterialPropertyBlock::Create();
    block->AddVector(FastPropertyName("_Color"), Vector4f(0, 0, 1, 1));
    block->ApplyToSheet(*material);
    block->Release();
    EXPECT_EQ(Draw(*material, 0), 0x0000FFFFu);
    // The fixed-function pass after it draws without the program.
    EXPECT_EQ(Draw(*material, 1), 0xFFFFFFFFu);
}
