// A material setting its shader's passes up on the recording device: the pass state in order with
// the material's values, what comes back for passes that draw nothing or do not exist, and tags.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Shaders/ShaderTestSupport.h"

namespace
{
const char kStateShader[] = R"(Shader "Test/PassState" {
    Properties {
        _Color ("Color", Color) = (0.5, 0.25, 1, 1)
        _Shininess ("Shininess", Range(0, 1)) = 0.5
        _FogEnd ("Fog end", Float) = 40
    }
    SubShader {
        Tags { "RenderType"="Opaque" }
        Pass {
            Material { Diffuse [_Color] Ambient (1, 1, 1, 1) Shininess [_Shininess] }
            Lighting On
            Color [_Color]
            Fog { Mode Linear Color (0.1, 0.2, 0.3, 1) Range 10, [_FogEnd] }
            Blend SrcAlpha OneMinusSrcAlpha
            ZWrite Off
            Cull Front
        }
        GrabPass { }
    }
    SubShader {
        Tags { "Special"="second" }
        Pass { Color (0, 1, 0, 1) }
    } })";

class MaterialPassTest : public ShaderTest
{
protected:
    // Grab passes need render textures of any size.
    void SetUp() override
    {
        ShaderTest::SetUp();
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.npotRT = 2;
    }
    void TearDown() override
    {
        ShaderTest::TearDown();
        gGraphicsCaps = m_SavedCaps;
    }
    // The calls since the last clear, each cut to its operation name.
    std::vector<std::string> Operations() const
    {
        std::vector<std::string> names;
        for (const std::string& line : m_Device.GetCalls())
            names.push_back(line.substr(0, line.find(' ')));
        return names;
    }
    std::string Find(const std::string& operation) const
    {
        for (const std::string& line : m_Device.GetCalls())
        {
            if (line.rfind(operation + " ", 0) == 0)
                return line;
        }
        return "";
    }

    GraphicsCapabilities m_SavedCaps;
};
}

TEST_F(MaterialPassTest, SetPassAppliesThePassStateWithTheMaterialsValuesInOrder)
{
    Material* material = Keep(Material::CreateWithString(kStateShader, 0));
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(material->GetPassCount(), 2);
    material->SetColor(FastPropertyName("_Color"), ColorRGBA(1, 0, 0, 0.5f));
    material->SetFloat(FastPropertyName("_FogEnd"), 25);
    material->ClearProperties(); // the set-up builds the sheet again from the saved values

    m_Device.ClearCalls();
    ASSERT_NE(material->SetPass(0), nullptr);
    const std::vector<std::string> expected = {"EnableFog",     "SetShaders", "SetFixedFunctionLighting", "SetMaterial", "SetColor",
                                               "SetBlendState", "SetDepthState", "SetRasterState",           "ApplyFixedFunctionStages"};
    EXPECT_EQ(Operations(), expected);
    // The density is the render settings' built-in value when the pass names none (0 here).
    EXPECT_EQ(Find("EnableFog"), "EnableFog 1 0.1 0.2 0.3 1 10 25 0");
    EXPECT_EQ(Find("SetShaders"), "SetShaders 0 0 1"); // fixed function: no programs
    EXPECT_EQ(Find("SetFixedFunctionLighting"), "SetFixedFunctionLighting 1 0 0");
    EXPECT_EQ(Find("SetMaterial"), "SetMaterial 1 1 1 1 1 0 0 0.5 0 0 0 1 0 0 0 1 0.5");
    EXPECT_EQ(Find("SetColor"), "SetColor 1 0 0 0.5");

    // Unchanged state objects are not sent again.
    m_Device.ClearCalls();
    ASSERT_NE(material->SetPass(0), nullptr);
    EXPECT_EQ(m_Device.CountCalls("SetBlendState"), 0);
    EXPECT_EQ(m_Device.CountCalls("SetDepthState"), 0);
    EXPECT_EQ(m_Device.CountCalls("SetRasterState"), 0);
}

TEST_F(MaterialPassTest, PassesThatDrawNothingOrDoNotExistGiveNoChannels)
{
    Material* material = Keep(Material::CreateWithString(kStateShader, 0));
    ASSERT_NE(material, nullptr);
    Shader* shader = material->GetShader();
    ASSERT_EQ(shader->GetSubShaderCount(), 2);

    m_Device.ClearCalls();
    EXPECT_EQ(material->SetPass(1), nullptr); // the grab pass: nothing to draw
    EXPECT_TRUE(m_Device.GetCalls().empty());
    for (int pass : {-1, 2})
        EXPECT_EQ(material->SetPass(pass), nullptr) << pass;
    EXPECT_EQ(material->SetPassWithShader(0, shader, 2), nullptr);
    EXPECT_EQ(material->SetPassWithShader(0, shader, -1), nullptr);
    EXPECT_EQ(material->SetPassWithShader(0, nullptr, 0), nullptr);
    EXPECT_TRUE(m_Device.GetCalls().empty());

    // Another sub-shader of the same shader, with this material's sheet.
    ASSERT_NE(material->SetPassWithShader(0, shader, 1), nullptr);
    EXPECT_EQ(Find("SetColor"), "SetColor 0 1 0 1");
}

TEST_F(MaterialPassTest, TagsComeFromTheFirstSubShaderUnlessFallbacksAreSearched)
{
    Material* material = Keep(Material::CreateWithString(kStateShader, 0));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetTag("RenderType", false, "none"), "Opaque");
    EXPECT_EQ(material->GetTag("Special", false, "none"), "none");
    EXPECT_EQ(material->GetTag("Special", true, "none"), "second");
    EXPECT_EQ(material->GetTag("Missing", true, "none"), "none");
}
