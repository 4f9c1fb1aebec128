// A game whose material's shader is written in shader text: the player loads the material and its
// shader with the first level, the shader's text is parsed on load, and the material's passes set
// themselves up on the device (a recording device: there are no cameras to draw with yet).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Player/PlayerTestGame.h"

namespace
{
class ShaderPlayerGameTest : public PlayerGameTest
{
protected:
    // The device exists before the game is written or started, as it does in the player.
    void SetUp() override
    {
        PlayerGameTest::SetUp();
        SetGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        PlayerGameTest::TearDown();
        DiscardErrorShader(); // its passes hold this device's objects
        SetGfxDevice(nullptr);
    }

    static Material* FindMaterial(const std::string& name)
    {
        std::vector<Object*> materials;
        Object::FindAllDerivedObjectPointers(ClassID::Material, &materials);
        for (Object* material : materials)
            if (name == material->GetName())
                return static_cast<Material*>(material);
        return nullptr;
    }
    bool Called(const std::string& call) const
    {
        const std::vector<std::string>& calls = m_Device.GetCalls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    RecordingGfxDevice m_Device;
};

const char kTwoPassShader[] = R"(Shader "Test/Player Unlit And Lit" {
    Properties { _Color ("Main Color", Color) = (1, 0, 0, 1) }
    SubShader {
        Pass { Color [_Color] ZWrite Off }
        Pass { Material { Diffuse [_Color] Ambient (0, 0, 0, 1) } Lighting On }
    }
})";
}

TEST_F(ShaderPlayerGameTest, AMaterialsShaderTextIsParsedOnLoadAndItsPassesApplyOnTheDevice)
{
    TestGameOptions options;
    options.levels = {{"A"}};
    options.materials = {{"Green", kTwoPassShader, {{"_Color", ColorRGBA(0, 1, 0, 1)}}}};
    StartGame(options);

    Material* material = FindMaterial("Green");
    ASSERT_NE(material, nullptr);
    Shader* shader = material->GetShader();
    ASSERT_NE(shader, nullptr);
    EXPECT_STREQ(shader->GetName(), "Test/Player Unlit And Lit");
    EXPECT_TRUE(shader->IsSupported());
    EXPECT_FALSE(shader->NeedsParsing());
    ASSERT_EQ(material->GetPassCount(), 2);

    // The unlit pass draws in the colour saved with the material, not the shader's default.
    m_Device.ClearCalls();
    ASSERT_NE(material->SetPass(0), nullptr);
    EXPECT_TRUE(Called("SetFixedFunctionLighting 0 0 0"));
    EXPECT_TRUE(Called("SetColor 0 1 0 1"));
    EXPECT_EQ(m_Device.LastCall(), "ApplyFixedFunctionStages 0 1");
    EXPECT_EQ(m_Device.CountCalls("SetMaterial"), 0);

    // The lit pass hands the same colour to the device's lighting as the diffuse colour.
    m_Device.ClearCalls();
    ASSERT_NE(material->SetPass(1), nullptr);
    EXPECT_TRUE(Called("SetFixedFunctionLighting 1 0 0"));
    EXPECT_TRUE(Called("SetMaterial 0 0 0 1 0 1 0 1 0 0 0 1 0 0 0 1 0"));
}
