// Render settings (fog, ambient, the stored form with its former field name), lightmap settings
// (the 254-entry limit, texture IDs) and the binding of an object's lightmap.
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Rendering/CameraTestSupport.h"
#include "External/tintwork/Library/PropertySheet.h"

namespace
{
// Fixture for settings objects whose effects show up in global shader state: builtin vectors and
// matrices, the fog mode and the keywords. Make creates and resets an object, a test changes it
// through its setters or by reading stored bytes, and Builtin reads back what reached the shaders.
// The recording device catches the calls that go straight to the device. Since the shader state
// outlives the objects, it has to be put back: TearDown does so for the fog mode, and the keyword
// test for its keywords.
class RenderSettingsTest : public CameraTestBase
{
protected:
    void SetUp() override
    {
        CameraTestBase::SetUp();
        m_Device = &InstallSharedRecordingDevice();
    }
    void TearDown() override
    {
        // The fog mode is global and would otherwise reach the next test when a test ends with fog
        // on.
        Tintwork::SetGlobalFogMode(kFogDisabled);
        CameraTestBase::TearDown();
        SetGfxDevice(nullptr);
    }
    // Looks the slot up by name, so tests do not depend on slot numbers. An unknown name fails the
    // test and prints that name.
    Vector4f Builtin(const char* name)
    {
        int slot = -1;
        EXPECT_TRUE(FindBuiltinVectorParam(name, &slot)) << name;
        return Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(slot);
    }
    template<class T>
    T& Make(int classID)
    {
        T* object = Track(static_cast<T*>(Object::CreateByClassID(classID)));
        object->Reset();
        return *object;
    }
    RecordingGfxDevice* m_Device = nullptr;
};

// The stored form of render settings that still calls its ambient "m_Ambient".
struct OldRenderSettings
{
    bool fog = true;
    ColorRGBA fogColor{0.25f, 0.5f, 0.75f, 1};
    int fogMode = 1;
    // Out of range on purpose, like the halo of -1 below: the consistency check has to bring them
    // back to 1 and 0.
    float density = 2.0f;
    float start = 5, end = 25;
    ColorRGBA ambient{0.1f, 0.2f, 0.3f, 1};
    PPtr<Material> skybox;
    float halo = -1.0f, flare = 3.0f;
    PPtr<Texture2D> haloTexture, cookie;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(fog, "m_Fog", kSettingsFieldFlag);
        // The bool takes a single byte; this pads the stream before the colour that follows.
        transfer.Align();
        transfer.Transfer(fogColor, "m_FogColor", kSettingsFieldFlag);
        transfer.TransferWithTypeString(fogMode, "m_FogMode", "int", kSettingsFieldFlag);
        transfer.Transfer(density, "m_FogDensity", kSettingsFieldFlag);
        transfer.Transfer(start, "m_LinearFogStart", kSettingsFieldFlag);
        transfer.Transfer(end, "m_LinearFogEnd", kSettingsFieldFlag);
        // The one name that differs from the current form. The value can only arrive if the reader
        // accepts the former name.
        transfer.Transfer(ambient, "m_Ambient", kSettingsFieldFlag);
        transfer.Transfer(skybox, "m_SkyboxMaterial", kSettingsFieldFlag);
        transfer.Transfer(halo, "m_HaloStrength");
        transfer.Transfer(flare, "m_FlareStrength");
        transfer.Transfer(haloTexture, "m_HaloTexture");
        transfer.Transfer(cookie, "m_SpotCookie");
    }
};
}

TEST_F(RenderSettingsTest, FogReachesTheBuiltinsAndTheGlobalModeOnlyWhileOn)
{
    RenderSettings& settings = Make<RenderSettings>(ClassID::RenderSettings);
    settings.SetFogMode(kRenderFogLinear);
    settings.SetLinearFogStart(2);
    settings.SetLinearFogEnd(20);
    settings.SetFogDensity(0.5f);
    settings.SetFogColor(ColorRGBA(1, 0.5f, 0.25f, 1));
    // Fog is still off here, so the mode has not gone out, while the start, end, density and
    // colour are already in the builtins.
    EXPECT_EQ(Tintwork::GetGlobalFogMode(), kFogDisabled);
    EXPECT_FLOAT_EQ(Builtin("korvu_FogStart").w, 2.0f);
    EXPECT_FLOAT_EQ(Builtin("korvu_FogEnd").x, 20.0f);
    EXPECT_FLOAT_EQ(Builtin("korvu_FogDensity").y, 0.5f);
    EXPECT_FLOAT_EQ(Builtin("korvu_FogColor").y, 0.5f);
    // With fog off the factor is zero at any density.
    EXPECT_EQ(settings.CalcFogFactor(2.0f), 0.0f);
    settings.SetUseFog(true);
    EXPECT_EQ(Tintwork::GetGlobalFogMode(), kRenderFogLinear);
    // Whatever the mode, the factor is the squared exponential one.
    EXPECT_NEAR(settings.CalcFogFactor(2.0f), 1.0f - std::exp(-1.0f), 1e-6f);
    settings.SetUseFog(false);
    // Switching fog off resets only the global mode; the object remembers its own for the next
    // time.
    EXPECT_EQ(settings.GetFogMode(), kRenderFogLinear);
    EXPECT_EQ(Tintwork::GetGlobalFogMode(), kFogDisabled);

    settings.SetAmbientLight(ColorRGBA(0.5f, 0.25f, 1, 1));
    m_Device->ClearCalls();
    settings.SetupAmbient();
    // The device gets half of each component, alpha included: 0.5 becomes 0.25 and 1 becomes 0.5.
    EXPECT_EQ(m_Device->GetCalls(), (std::vector<std::string>{"SetAmbient 0.25 0.125 0.5 0.5"}));
}

TEST_F(RenderSettingsTest, StoredSettingsReadTheFormerAmbientNameAndAreRepaired)
{
    OldRenderSettings old;
    // The tree describes the old layout, so the reader can match the fields by name and not by
    // their position in the current class.
    TypeTree tree = GenerateFixtureTypeTree(old, "RenderSettings");
    std::vector<uint8_t> bytes = WriteFixtureBytes(old);
    // The stored object has the game manager's (empty) part first: the old record is its body.
    RenderSettings& settings = Make<RenderSettings>(ClassID::RenderSettings);
    ReadFixtureBytesChecked(settings, "RenderSettings", tree, bytes);
    // The repair is a separate step after reading; the clamped values below depend on it.
    settings.CheckConsistency();
    EXPECT_FLOAT_EQ(settings.GetAmbientLight().b, 0.3f);
    EXPECT_TRUE(settings.GetFog());
    EXPECT_FLOAT_EQ(settings.GetLinearFogEnd(), 25.0f);
    // The stored density of 2 is cut to 1.
    EXPECT_FLOAT_EQ(settings.GetFogDensity(), 1.0f);
    EXPECT_FLOAT_EQ(settings.GetHaloStrength(), 0.0f);
    // The flare strength of 3 is kept, so it does not share the upper limit of 1 that the density
    // has.
    EXPECT_FLOAT_EQ(settings.GetFlareStrength(), 3.0f);
}

TEST_F(RenderSettingsTest, LightmapsAppendUpTo254AndMissingTexturesGetIDZero)
{
    LightmapSettings& settings = Make<LightmapSettings>(ClassID::LightmapSettings);
    Texture2D& texture = Make<Texture2D>(ClassID::Texture2D);
    // 250 entries leave room for 254 - 250 = 4, fewer than the ten appended next.
    std::vector<LightmapData> first(250);
    settings.SetLightmaps(first);
    std::vector<LightmapData> more(10);
    for (LightmapData& data : more)
        data.m_Lightmap = PPtr<Texture2D>(&texture);
    // Must exist before the append, whose message it counts.
    LogRecorder log;
    settings.AppendLightmaps(more);
    EXPECT_EQ(log.Count("Can't append 10 lightmaps, since that would exceed the 254 lightmaps limit. Appending only 4 "
                        "lightmaps."),
              1);
    // All ten entries are added, 250 + 10 = 260, but only the first four keep their texture. The
    // texture ID list grows in step with the lightmap list.
    ASSERT_EQ(settings.GetLightmaps().size(), 260u);
    ASSERT_EQ(settings.GetLightmapTextureIDs().size(), 260u);
    // Index 253 is the last one within the limit, and 254 is the first to be left empty.
    EXPECT_EQ(settings.GetLightmaps()[253].m_Lightmap.GetInstanceID(), texture.GetInstanceID());
    EXPECT_EQ(settings.GetLightmaps()[254].m_Lightmap.GetInstanceID(), 0);
    EXPECT_EQ(settings.GetLightmapTextureIDs()[253].lightmap, texture.GetTextureID());
    // Entry 249 comes from the first list and never had a texture, so its ID is not valid.
    EXPECT_FALSE(settings.GetLightmapTextureIDs()[249].lightmap.IsValid());

    // Already past the limit: an error with a negative remainder, only empty entries added.
    settings.AppendLightmaps(more);
    // The remainder is the limit minus the current size: 254 - 260 = -6. The list still grows by
    // the full ten, to 270.
    EXPECT_EQ(log.Count("Appending only -6 lightmaps."), 1);
    EXPECT_EQ(settings.GetLightmaps().size(), 270u);
    EXPECT_EQ(settings.GetLightmaps()[265].m_Lightmap.GetInstanceID(), 0);

    // An empty list has to clear the texture IDs too, or the two lists would no longer match.
    settings.SetLightmaps({});
    EXPECT_TRUE(settings.GetLightmapTextureIDs().empty());
}

TEST_F(RenderSettingsTest, ObjectLightmapsSwitchTheKeywordsAndSetTheScaleOffset)
{
    LightmapSettings& settings = Make<LightmapSettings>(ClassID::LightmapSettings);
    Texture2D& texture = Make<Texture2D>(ClassID::Texture2D);
    std::vector<LightmapData> lightmaps(2);
    // Entry 0 stays without a texture, so the list covers both a missing and a present lightmap.
    lightmaps[1].m_Lightmap = PPtr<Texture2D>(&texture);
    settings.SetLightmaps(lightmaps);
    const int on = ShaderKeyword::Create("LIGHTMAP_ON");
    const int off = ShaderKeyword::Create("LIGHTMAP_OFF");
    // A copy of the global keyword set, written back at the end because the calls below change it
    // for every later test.
    const ShaderKeywordSet saved = GetGlobalShaderKeywordSet();

    EXPECT_FALSE(SetupObjectLightmaps(settings, 0, Vector4f(1, 1, 0, 0), false)); // no texture
    EXPECT_TRUE(IsShaderKeywordEnabled(GetGlobalShaderKeywordSet(), off));
    // The list has two entries, so 2 is the first index past its end; it gives false like a
    // missing texture.
    EXPECT_FALSE(SetupObjectLightmaps(settings, 2, Vector4f(1, 1, 0, 0), false)); // past the list
    EXPECT_TRUE(SetupObjectLightmaps(settings, 1, Vector4f(0.5f, 0.25f, 0.1f, 0.2f), true));
    EXPECT_TRUE(IsShaderKeywordEnabled(GetGlobalShaderKeywordSet(), on));
    // The two keywords exclude each other: binding a lightmap must also switch LIGHTMAP_OFF off.
    EXPECT_FALSE(IsShaderKeywordEnabled(GetGlobalShaderKeywordSet(), off));
    EXPECT_FLOAT_EQ(Builtin("korvu_LightmapST").y, 0.25f);
    int slot = -1;
    ASSERT_TRUE(FindBuiltinMatrixParam("korvu_LightmapMatrix", &slot));
    const Matrix4x4f& matrix = Tintwork::GetBuiltinParamValuesForShaders().GetMatrixParam(slot);
    // The matrix carries the same four numbers as the vector: the scale on the diagonal, 0.5 at
    // (0, 0), and the offset in the last column, 0.2 at (1, 3).
    EXPECT_FLOAT_EQ(matrix.Get(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(matrix.Get(1, 3), 0.2f);
    GetGlobalShaderKeywordSet() = saved;
}
