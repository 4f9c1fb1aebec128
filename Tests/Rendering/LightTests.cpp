// Lights: the stored layout with its older version, repairs after load, setters with their clamps,
// cookies and the light-kind keyword, the light matrices, the device light record, the light
// manager's entries and main light, and the lights' halo and flare entries.
#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Rendering/LightTestSupport.h"
#include "External/tintwork/Library/PropertySheet.h"

namespace
{
// The layout of the second version: no m_CookieSize.
struct SecondVersionLight
{
    PPtr<GameObject> gameObject;
    uint8_t enabled = 1;
    int type = kLightSpot;
    ColorRGBA color{1, 0.5f, 0.25f, 1};
    float intensity = 2.0f;
    // Out of range: once read, CheckConsistency has to turn it into 0.
    float range = -3.0f;
    // Also the source of the missing cookie size, which the upgrade sets to 2 x 30 = 60.
    float spotAngle = 30.0f;
    ShadowSettings shadows;
    PPtr<Texture> cookie;
    bool drawHalo = true;
    bool lightmapped = false;
    LightFlareRef flare;
    int renderMode = kLightRenderModeImportant;
    BitField mask;
    // Baked only, while lightmapped above is false: the light reads back with this mode, but its
    // effective lightmapping is real-time.
    int lightmapping = kLightmappingBakedOnly;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version number goes into the generated type tree, and it is what tells the reader
        // that the cookie size has to be derived. Field names and their order have to stay as they
        // are, since they describe data in the older layout.
        transfer.SetVersion(2);
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(enabled, "m_Enabled");
        // The enabled flag is a single byte; the padding puts the type on the next four-byte
        // boundary.
        transfer.Align();
        transfer.TransferWithTypeString(type, "m_Type", "int");
        transfer.Transfer(color, "m_Color");
        transfer.Transfer(intensity, "m_Intensity");
        transfer.Transfer(range, "m_Range");
        transfer.Transfer(spotAngle, "m_SpotAngle");
        transfer.Transfer(shadows, "m_Shadows");
        transfer.Transfer(cookie, "m_Cookie");
        transfer.Transfer(drawHalo, "m_DrawHalo");
        transfer.Transfer(lightmapped, "m_ActuallyLightmapped");
        // Two one-byte flags precede this, so two bytes of padding follow them.
        transfer.Align();
        transfer.Transfer(flare, "m_Flare");
        transfer.TransferWithTypeString(renderMode, "m_RenderMode", "int");
        transfer.Transfer(mask, "m_CullingMask");
        transfer.TransferWithTypeString(lightmapping, "m_Lightmapping", "int");
    }
};

// Reads back a shader parameter that the light setup has written, going from its name to its slot
// in the device's built-in values.
Vector4f BuiltinVector(const char* name)
{
    int slot = -1;
    EXPECT_TRUE(FindBuiltinVectorParam(name, &slot)) << name;
    return Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(slot);
}
}

// Sets a value in nearly every stored field, checks the type tree and the exact byte layout, then
// reads the bytes back in three ways. The second half feeds data of the older layout through the
// tree-driven reader to check the upgrade and the repairs that follow it.
TEST_F(LightTestBase, StoredLayoutReadsBackWithEveryReaderAndTheSecondVersionGetsItsCookieSize)
{
    Light& source = Make<Light>(ClassID::Light);
    source.SetType(kLightSpot);
    source.SetColor(ColorRGBA(0.5f, 0.25f, 1, 1));
    source.SetIntensity(3);
    source.SetRange(7);
    source.SetSpotAngle(50);
    source.SetCookieSize(12);
    source.GetShadowSettings().m_Type = kShadowSoft;
    source.GetShadowSettings().m_Bias = 0.5f;
    source.SetDrawHalo(true);
    source.SetActuallyLightmapped(true);
    source.SetFlareInstanceID(-8080);
    source.SetRenderMode(kLightRenderModeNotImportant);
    source.SetCullingMask(0x15);
    source.SetLightmappingMode(kLightmappingBakedOnly);

    TypeTree tree = GenerateFixtureTypeTree(source, "Light");
    EXPECT_EQ(tree.m_Version, 3);
    // Name, type and, in the third column, an x where the field's meta flag must have bit 0x800
    // set. The first character of an empty string is the terminator, so those rows demand that the
    // bit is clear.
    const char* const expected[][3] = {
        {"m_GameObject", "PPtr<GameObject>", ""}, {"m_Enabled", "UInt8", ""},
        {"m_Type", "int", "x"},                   {"m_Color", "ColorRGBA", "x"},
        {"m_Intensity", "float", ""},             {"m_Range", "float", "x"},
        {"m_SpotAngle", "float", "x"},            {"m_CookieSize", "float", ""},
        {"m_Shadows", "ShadowSettings", ""},      {"m_Cookie", "PPtr<Texture>", ""},
        {"m_DrawHalo", "bool", "x"},              {"m_ActuallyLightmapped", "bool", ""},
        {"m_Flare", "PPtr<Flare>", ""},           {"m_RenderMode", "int", ""},
        {"m_CullingMask", "BitField", ""},        {"m_Lightmapping", "int", ""},
    };
    // Has to stop the test on a mismatch, because the loop below indexes the table by the position
    // of the child and would run past its end if the tree had more fields.
    ASSERT_EQ(tree.m_Children.size(), std::size(expected));
    size_t i = 0;
    for (const TypeTree& child : tree.m_Children)
    {
        SCOPED_TRACE(expected[i][0]);
        EXPECT_EQ(child.m_Name, expected[i][0]);
        EXPECT_EQ(child.m_Type, expected[i][1]);
        EXPECT_EQ((child.m_MetaFlag & 0x800) != 0, expected[i][2][0] == 'x');
        i++;
    }
    const TypeTree* shadows = FindTypeTreeNodeByPath(tree, "m_Shadows");
    ASSERT_NE(shadows, nullptr);
    std::vector<std::string> shadowFields;
    for (const TypeTree& child : shadows->m_Children)
        shadowFields.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(shadowFields, (std::vector<std::string>{"m_Type:int", "m_Resolution:int", "m_Strength:float", "m_Bias:float",
                                                      "m_Softness:float", "m_SoftnessFade:float"}));

    // Behaviour 12 bytes, 9 words, shadows 24, cookie 8, two bools padded to 4, flare 8, 3 words.
    std::vector<uint8_t> bytes = WriteFixtureBytes(source);
    ASSERT_EQ(bytes.size(), 12u + 36 + 24 + 8 + 4 + 8 + 12);
    // The flags begin at 12 + 36 + 24 + 8 = 80, right after the cookie reference.
    EXPECT_EQ(bytes[80], 1); // m_DrawHalo
    EXPECT_EQ(bytes[81], 1); // m_ActuallyLightmapped
    // Builds the same data in the opposite byte order by reversing each four-byte word. The words
    // at 8 (enabled) and 80 (the two flags) hold single bytes plus padding; reversing them would
    // move the flags to other offsets, so they stay as written. A new field narrower or wider than
    // four bytes would need its own handling here.
    std::vector<uint8_t> swapped = bytes;
    for (size_t offset = 0; offset < swapped.size(); offset += 4)
        if (offset != 8 && offset != 80)
            std::reverse(swapped.begin() + long(offset), swapped.begin() + long(offset) + 4);
    // Reader 0 takes the bytes as written, reader 1 the swapped copy with the swap flag, and
    // reader 2 goes through the type tree, matching the stored fields against the current layout.
    // All three must give the same light.
    for (int reader = 0; reader < 3; reader++)
    {
        SCOPED_TRACE(reader);
        Light& read = *Track(static_cast<Light*>(Object::CreateByClassID(ClassID::Light)));
        if (reader == 0)
            ReadFixtureBytes(read, bytes);
        else if (reader == 1)
            ReadFixtureBytes(read, swapped, kSwapEndianess);
        else
            ReadFixtureBytesChecked(read, "Light", tree, bytes);
        EXPECT_EQ(read.GetType(), kLightSpot);
        EXPECT_FLOAT_EQ(read.GetColor().g, 0.25f);
        EXPECT_FLOAT_EQ(read.GetIntensity(), 3);
        EXPECT_FLOAT_EQ(read.GetRange(), 7);
        EXPECT_FLOAT_EQ(read.GetSpotAngle(), 50);
        EXPECT_FLOAT_EQ(read.GetCookieSize(), 12);
        EXPECT_EQ(read.GetShadows(), kShadowSoft);
        EXPECT_FLOAT_EQ(read.GetShadowSettings().m_Bias, 0.5f);
        EXPECT_TRUE(read.GetDrawHalo());
        EXPECT_TRUE(read.GetActuallyLightmapped());
        EXPECT_EQ(read.GetFlareInstanceID(), -8080);
        EXPECT_EQ(read.GetRenderMode(), kLightRenderModeNotImportant);
        EXPECT_EQ(read.GetCullingMask(), 0x15u);
        EXPECT_EQ(read.GetLightmappingMode(), kLightmappingBakedOnly);
        // Baked only takes effect here because the light is also marked as actually lightmapped;
        // the older light further down lacks that mark and falls back to real-time.
        EXPECT_EQ(read.GetEffectiveLightmapping(), kLightmappingBakedOnly);
    }

    // The second version: cookie size twice the spot angle; the range repaired after load.
    SecondVersionLight old;
    old.mask.m_Bits = 6;
    TypeTree oldTree = GenerateFixtureTypeTree(old, "Light");
    std::vector<uint8_t> oldBytes = WriteFixtureBytes(old);
    Light& read = *Track(static_cast<Light*>(Object::CreateByClassID(ClassID::Light)));
    read.Reset();
    ReadFixtureBytesChecked(read, "Light", oldTree, oldBytes);
    // Reading and repairing are separate steps: the range stays at its stored -3 until this call,
    // which makes it 0.
    read.CheckConsistency();
    EXPECT_FLOAT_EQ(read.GetCookieSize(), 60.0f);
    EXPECT_FLOAT_EQ(read.GetRange(), 0.0f);
    EXPECT_FLOAT_EQ(read.GetIntensity(), 2.0f);
    EXPECT_EQ(read.GetCullingMask(), 6u);
    EXPECT_EQ(read.GetLightmappingMode(), kLightmappingBakedOnly);
    EXPECT_EQ(read.GetEffectiveLightmapping(), kLightmappingRealtimeOnly); // not actually baked
}

TEST_F(LightTestBase, DefaultsAndRepairsAfterLoad)
{
    Light& light = Make<Light>(ClassID::Light);
    EXPECT_EQ(light.GetType(), kLightPoint);
    EXPECT_EQ(light.GetCullingMask(), 0xFFFFFFFFu);
    EXPECT_EQ(light.GetShadowSettings().m_Resolution, -1);
    EXPECT_FLOAT_EQ(light.GetShadowSettings().m_Bias, 0.05f);
    EXPECT_EQ(light.GetLightmappingMode(), kLightmappingAuto);
    // The cotangent is kept for half the spot angle, so the default angle is 30 degrees: 1 /
    // tan(15 degrees) is about 3.732.
    EXPECT_NEAR(light.GetCotanHalfSpotAngle(), 1.0f / std::tan(15.0f * 3.1415927f / 180.0f), 1e-5f);

    // Stored values out of range, repaired after the load; the shadow strength is not clamped.
    struct Case
    {
        float spotAngle, range, bias, softness, fade;
        float wantSpot, wantRange, wantBias, wantSoftness, wantFade;
    };
    // Five stored values, then the five expected after repair. The first row lies below the lower
    // limits (angle 1, range 0, bias 0, softness 1, fade 0.1), the second above the upper ones
    // (179, 10, 8 and 5, with range 5 left alone), and the third is within the limits and has to
    // come through unchanged.
    const Case cases[] = {
        {0, -1, -1, 0, 0, 1, 0, 0, 1, 0.1f},
        {200, 5, 11, 9, 6, 179, 5, 10, 8, 5},
        {45, 5, 0.2f, 2, 1, 45, 5, 0.2f, 2, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.spotAngle);
        // The values go in as stored data, not through the setters, because a spot angle below 1
        // cannot be set that way and the repair would have nothing to do.
        SecondVersionLight stored;
        stored.spotAngle = c.spotAngle;
        stored.range = c.range;
        stored.shadows.m_Bias = c.bias;
        stored.shadows.m_Softness = c.softness;
        stored.shadows.m_SoftnessFade = c.fade;
        stored.shadows.m_Strength = -4;
        TypeTree tree = GenerateFixtureTypeTree(stored, "Light");
        std::vector<uint8_t> bytes = WriteFixtureBytes(stored);
        Light& read = Make<Light>(ClassID::Light);
        ReadFixtureBytesChecked(read, "Light", tree, bytes);
        read.CheckConsistency();
        EXPECT_FLOAT_EQ(read.GetSpotAngle(), c.wantSpot);
        EXPECT_FLOAT_EQ(read.GetRange(), c.wantRange);
        EXPECT_FLOAT_EQ(read.GetShadowSettings().m_Bias, c.wantBias);
        EXPECT_FLOAT_EQ(read.GetShadowSettings().m_Softness, c.wantSoftness);
        EXPECT_FLOAT_EQ(read.GetShadowSettings().m_SoftnessFade, c.wantFade);
        EXPECT_FLOAT_EQ(read.GetShadowSettings().m_Strength, -4);
    }
    // The older layout stores no cookie size, so the negative value for this repair comes in
    // through the setter.
    light.SetCookieSize(-2);
    light.CheckConsistency();
    EXPECT_FLOAT_EQ(light.GetCookieSize(), 0);

    // Intensity is limited to 0..8 by the setter itself: 9 becomes 8 and -1 becomes 0 with no
    // CheckConsistency in between.
    light.SetIntensity(9);
    EXPECT_FLOAT_EQ(light.GetIntensity(), 8);
    light.SetIntensity(-1);
    EXPECT_FLOAT_EQ(light.GetIntensity(), 0);
}

TEST_F(LightTestBase, ValidityAndAttenuation)
{
    Light& light = Make<Light>(ClassID::Light);
    struct Case
    {
        int type;
        float range, spotAngle;
        bool valid;
    };
    // Spot angles below 1 cannot come through the setter; the test writes them as a load would.
    const Case cases[] = {
        {kLightSpot, 0.0005f, 30, false}, {kLightSpot, 1, 30, true},     {kLightPoint, 1e-9f, 30, false},
        {kLightPoint, 1e-7f, 30, true},   {kLightDirectional, 0, 0, true},
    };
    // The smallest usable range depends on the type: 0.0005 is too short for a spot light, while a
    // point light still passes at 1e-7 and fails only at 1e-9. A directional light is valid even
    // with range 0, since its range plays no part.
    for (const Case& c : cases)
    {
        light.SetType(c.type);
        light.SetRange(c.range);
        EXPECT_EQ(light.IsValidToRender(), c.valid) << c.type << " " << c.range;
    }

    // The argument is squared distance over squared range. Inside the range the result is 1 / (1 +
    // 25 x), so 0.5 gives 1 / 13.5; at 1 the formula would still leave 1 / 26, but the function
    // cuts to 0 there and stays at 0 beyond.
    EXPECT_FLOAT_EQ(LightAttenuation(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(LightAttenuation(0.5f), 1.0f / 13.5f);
    EXPECT_FLOAT_EQ(LightAttenuation(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(LightAttenuation(1.5f), 0.0f);
    // Takes the squared distance and the plain range: 1 + 25 x 4 / 10² = 2, hence one half.
    EXPECT_FLOAT_EQ(AttenuateApprox(4.0f, 10.0f), 1.0f / 2.0f);
}

// Checks the record each light type hands to the device, that a move refreshes it, what an unknown
// type does, and how a script's light list is laid out over the device slots.
TEST_F(LightTestBase, DeviceLightRecordByTypeIsCachedUntilAChange)
{
    Light& spot = NewLight(kLightSpot, Vector3f(1, 2, 3));
    spot.SetColor(ColorRGBA(1, 0.5f, 0.25f, 1));
    spot.SetIntensity(2);
    spot.SetRange(5);
    spot.SetSpotAngle(40);
    Light& sun = NewLight(kLightDirectional, Vector3f(9, 9, 9));
    Light& point = NewLight(kLightPoint, Vector3f(4, 5, 6));

    m_Device->ClearCalls();
    spot.SetupVertexLight(0);
    sun.SetupVertexLight(1);
    point.SetupVertexLight(2);
    // After the slot number come position with w, spot direction, colour times intensity, range,
    // quadratic attenuation, spot angle and type. The spot light's colour is doubled by its
    // intensity, alpha included, and its attenuation is 25 / 5² = 1; the point light with the
    // default range 10 gets 25 / 10² = 0.25. The directional light sends its forward direction
    // with w = 0 in place of a position, so its (9, 9, 9) appears nowhere, and its attenuation is
    // 0.
    EXPECT_EQ(m_Device->GetCalls(), (std::vector<std::string>{
                                         "SetLight 0 1 2 3 1 0 0 1 2 1 0.5 2 5 1 40 0",
                                         "SetLight 1 0 0 1 0 1 0 0 1 1 1 1 10 0 -1 1",
                                         "SetLight 2 4 5 6 1 1 0 0 1 1 1 1 10 0.25 -1 2",
                                     }));

    // Cached: a move of the transform clears the cache through "OnTransformChanged".
    GameObject& pointObject = point.GetGameObject();
    pointObject.GetComponent<Transform>()->SetPosition(Vector3f(7, 7, 7));
    EXPECT_EQ(point.GetWorldPosition(), Vector3f(7, 7, 7));
    m_Device->ClearCalls();
    point.SetupVertexLight(2);
    EXPECT_EQ(m_Device->LastCall(), "SetLight 2 7 7 7 1 1 0 0 1 1 1 1 10 0.25 -1 2");

    LogRecorder log;
    // An unknown type is reported once, yet the record still gets the fields that do not depend on
    // the type, such as the default range of 10.
    point.SetType(7);
    GfxLight record;
    point.ComputeGfxLight(record);
    EXPECT_EQ(log.Count("Unsupported light type"), 1);
    EXPECT_FLOAT_EQ(record.range, 10.0f);

    // The script's vertex lights: halved ambient with its alpha, null entries skipped.
    m_Settings->SetAmbientLight(ColorRGBA(0.5f, 0.25f, 1, 0.75f));
    // The gaps are closed, not kept: the sun takes device slot 0 and the spot light slot 1, and
    // the slots from 2 on are switched off.
    Light* lights[] = {nullptr, &sun, nullptr, &spot};
    m_Device->ClearCalls();
    SetupVertexLights(lights, 4);
    const std::vector<std::string>& calls = m_Device->GetCalls();
    ASSERT_EQ(calls.size(), 4u);
    // Only red, green and blue are halved; the alpha of 0.75 goes through unchanged.
    EXPECT_EQ(calls[0], "SetAmbient 0.25 0.125 0.5 0.75");
    // A search with rfind from position 0 can match only at the very start, so a result of 0 means
    // that the call begins with this text. The rest of the record is left open here.
    EXPECT_EQ(calls[1].rfind("SetLight 0 0 0 1 0", 0), 0u) << calls[1];
    EXPECT_EQ(calls[2].rfind("SetLight 1 1 2 3 1", 0), 0u) << calls[2];
    EXPECT_EQ(calls[3], "DisableLights 2");
}

// Follows a cookie from the setter, which may refuse it, to the things it decides: the light
// texture, the shader keyword and the light matrix. Point, spot and directional lights each have
// their own rules for all three.
TEST_F(LightTestBase, CookiesChooseTheLightTextureKeywordAndMatrix)
{
    // Needed before the first light texture is asked for: a point light without a cookie uses the
    // built-in attenuation texture. The test releases these textures again at its end.
    CreateBuiltinTextures();
    Light& point = NewLight(kLightPoint, Vector3f(0, 0, 0));
    point.SetRange(4);
    ASSERT_NE(GetAttenuationTexture(), nullptr);
    EXPECT_EQ(point.GetLightTextureInstanceID(), GetAttenuationTexture()->GetInstanceID());
    point.SetLightKeyword();
    EXPECT_EQ(GetGlobalShaderKeywordSet() & 0x1Fu, 1u << 3); // "POINT"

    // A 2D cookie on a point light is dropped without a word; a cube map switches the keyword.
    LogRecorder log;
    Texture2D& square = NewTexture(8, 8);
    point.SetCookie(&square);
    EXPECT_EQ(point.GetCookie(), nullptr);
    Cubemap& cube = NewCubemap();
    point.SetCookie(&cube);
    EXPECT_EQ(point.GetCookie(), &cube);
    EXPECT_EQ(point.GetKeywordIndex(), kLightKeywordPointCookie);
    EXPECT_EQ(point.GetTextureMatrixKind(), kLightMatrixPoint);
    // Starts with all five light-kind bits on, plus an unrelated bit 20. Setting the keyword has
    // to clear the other four kinds, or shaders would see several at once, and must leave bit 20
    // alone.
    GetGlobalShaderKeywordSet() = 0x1Fu | (1u << 20);
    point.SetLightKeyword();
    EXPECT_EQ(GetGlobalShaderKeywordSet(), (1u << 20) | (1u << 4)); // "POINT_COOKIE"
    EXPECT_EQ(log.entries().size(), 0u);

    // Point matrix: distance over range.
    Matrix4x4f matrix;
    point.GetLightMatrix(point.GetWorldToLightMatrix(), matrix);
    // With range 4, a point 2 units away along x lands at 2 / 4 = 0.5.
    ExpectVectorNear(matrix.MultiplyPoint3(Vector3f(2, 0, 0)), Vector3f(0.5f, 0, 0));

    // Spot lights take square 2D cookies only.
    Light& spot = NewLight(kLightSpot);
    spot.SetCookie(&cube);
    EXPECT_EQ(spot.GetCookie(), nullptr);
    spot.SetCookie(&NewTexture(8, 4));
    EXPECT_EQ(spot.GetCookie(), nullptr);
    // The count of 1 belongs to the 8 x 4 texture; the cube map before it was refused without this
    // message.
    EXPECT_EQ(log.Count("Spotlight cookies must be square (width and height must be equal)"), 1);
    spot.SetCookie(&square);
    EXPECT_EQ(spot.GetLightTextureInstanceID(), square.GetInstanceID());
    // A cookie replaces the texture of a spot light but leaves its keyword as it was, unlike for
    // point and directional lights.
    EXPECT_EQ(spot.GetKeywordIndex(), kLightKeywordSpot);
    // Spot matrix: w' = 2 z tan(h), the cone edge lands on x'/w' = 0.5.
    spot.SetRange(10);
    spot.SetSpotAngle(90);
    spot.GetLightMatrix(spot.GetWorldToLightMatrix(), matrix);
    // Multiplied out by hand because the w of the result is needed. At 90 degrees the half angle
    // is 45 and its tangent 1, so the point (5, 0, 5) lies right on the cone's edge: x' = 5 and w'
    // = 2 x 5 x 1 = 10, which gives 0.5. The z of 0.5 is depth over range, 5 / 10, and is compared
    // without dividing by w'.
    Vector4f edge(0, 0, 0, 0);
    const float p[4] = {5, 0, 5, 1};
    for (int row = 0; row < 4; row++)
        (&edge.x)[row] = matrix.Get(row, 0) * p[0] + matrix.Get(row, 1) * p[1] + matrix.Get(row, 2) * p[2] + matrix.Get(row, 3) * p[3];
    EXPECT_NEAR(edge.x / edge.w, 0.5f, 1e-5f);
    EXPECT_NEAR(edge.z, 0.5f, 1e-5f);

    // Directional: no cookie, no matrix; a cookie of size 10 tiles every 10 units around 0.5.
    Light& sun = NewLight(kLightDirectional, Vector3f(0, 0, 0));
    EXPECT_EQ(sun.GetKeywordIndex(), kLightKeywordDirectional);
    EXPECT_EQ(sun.GetLightTextureInstanceID(), 0);
    Matrix4x4f untouched;
    // Zeroed first so that the check can tell that GetLightMatrix wrote nothing into it.
    untouched.SetZero();
    sun.GetLightMatrix(sun.GetWorldToLightMatrix(), untouched);
    EXPECT_EQ(untouched[0], 0.0f);
    sun.SetCookie(&square);
    sun.SetCookieSize(10);
    EXPECT_EQ(sun.GetKeywordIndex(), kLightKeywordDirectionalCookie);
    sun.GetLightMatrix(sun.GetWorldToLightMatrix(), matrix);
    // Each axis is divided by the cookie size and shifted by 0.5, and depth is flattened to 0. For
    // the second point, 10 / 10 + 0.5 = 1.5 and -5 / 10 + 0.5 = 0.
    ExpectVectorNear(matrix.MultiplyPoint3(Vector3f(0, 0, 3)), Vector3f(0.5f, 0.5f, 0));
    ExpectVectorNear(matrix.MultiplyPoint3(Vector3f(10, -5, 3)), Vector3f(1.5f, 0, 0));

    // Color and texture of the pixel passes.
    sun.SetColor(ColorRGBA(1, 0.5f, 0.25f, 1));
    sun.SetIntensity(2);
    // The factor multiplies colour and intensity, so 0.5 x 2 cancels out and the shader sees the
    // plain colour, with alpha scaled the same way.
    sun.SetLightColorAndTexture(0.5f);
    const Vector4f color = BuiltinVector("_LightColor0");
    EXPECT_EQ(color, Vector4f(1, 0.5f, 0.25f, 1));
    const Tintwork::TexEnv* lightTexture = Tintwork::GetGlobalProperties().FindTexEnv(FastPropertyName("_LightTexture0"));
    ASSERT_NE(lightTexture, nullptr);
    EXPECT_EQ(lightTexture->textureID, square.GetTextureID());
    CleanupBuiltinTextures();
}

// Lights enter and leave the manager as they are enabled and disabled, and the main light has to
// be right after every change that affects its importance. The last part replaces the manager
// while the lights stay alive.
TEST_F(LightTestBase, ManagerEntriesFollowEnablingAndTheMainLightIsTheBrightestDirectional)
{
    Light& point = NewLight(kLightPoint, Vector3f(1, 2, 3));
    point.SetRange(5);
    Light& dim = NewLight(kLightDirectional);
    dim.SetIntensity(0.5f);
    Light& bright = NewLight(kLightDirectional);
    // Slots are handed out in the order in which the lights were enabled.
    EXPECT_EQ(point.GetManagerSlot(), 0);
    EXPECT_EQ(dim.GetManagerSlot(), 1);
    EXPECT_EQ(bright.GetManagerSlot(), 2);
    const LightManagerEntry& entry = Manager().GetEntries()[0];
    EXPECT_EQ(entry.centre, Vector3f(1, 2, 3));
    EXPECT_EQ(entry.halfSize, Vector3f(10, 10, 10)); // the range setter waits for the next move
    point.OnTransformChanged();
    EXPECT_EQ(Manager().GetEntries()[0].halfSize, Vector3f(5, 5, 5));
    dim.OnTransformChanged(); // made a point light, then turned directional
    // A directional light reaches everywhere, so its entry gets a huge fixed box instead of one
    // made from its range.
    EXPECT_EQ(Manager().GetEntries()[1].halfSize, Vector3f(1000000, 1000000, 1000000));
    EXPECT_EQ(Manager().GetMainLight(), &bright);
    // A white light of intensity 1 has importance 1.
    EXPECT_FLOAT_EQ(Manager().GetMainLightImportance(), 1.0f);

    // Shadows count 16 times; a not-important or baked-only light is never the main light.
    dim.SetShadows(kShadowHard);
    EXPECT_EQ(Manager().GetMainLight(), &dim);
    // Half the intensity times 16 for shadows is 8, which beats the brighter light's 1.
    EXPECT_FLOAT_EQ(Manager().GetMainLightImportance(), 8.0f);
    dim.SetRenderMode(kLightRenderModeNotImportant); // lost its importance: full recount
    EXPECT_EQ(Manager().GetMainLight(), &bright);
    dim.SetRenderMode(kLightRenderModeAuto);
    dim.SetLightmappingMode(kLightmappingBakedOnly);
    EXPECT_EQ(Manager().GetMainLight(), &dim); // not actually baked: still real-time
    dim.SetActuallyLightmapped(true);
    EXPECT_EQ(Manager().GetMainLight(), &bright);
    dim.SetActuallyLightmapped(false);
    // Clearing the baked mark has made this light a candidate again. It is taken out once more so
    // that, with the bright one disabled, no directional light is left and the main light becomes
    // null.
    dim.SetRenderMode(kLightRenderModeNotImportant);

    // A disabled light leaves its slot, which the next light reuses.
    bright.SetEnabled(false);
    EXPECT_EQ(bright.GetManagerSlot(), -1);
    EXPECT_EQ(Manager().GetMainLight(), nullptr);
    Light& another = NewLight(kLightSpot);
    EXPECT_EQ(another.GetManagerSlot(), 2);
    bright.SetEnabled(true);
    // Its old slot 2 has gone to the spot light, so it comes back in a new one at the end.
    EXPECT_EQ(bright.GetManagerSlot(), 3);
    EXPECT_EQ(Manager().GetMainLight(), &bright);

    // Lights that outlive their manager (kept through a level load) enter the next one when it
    // has loaded.
    SetManagerSlot(kRenderSettingsSlot, nullptr);
    Object::DeleteObject(m_Settings);
    // Deleting the manager has to reset the slots held by its lights; a stale index would point
    // into the next manager's entries.
    EXPECT_EQ(point.GetManagerSlot(), -1);
    // Stored in the fixture's member so that Manager() and the teardown work with the new
    // settings.
    m_Settings = static_cast<RenderSettings*>(Object::CreateByClassID(ClassID::RenderSettings));
    SetManagerSlot(kRenderSettingsSlot, m_Settings);
    Light& fresh = NewLight(kLightPoint);
    // A light enabled now enters the new manager at once, ahead of the lights left over from the
    // old one, which wait for AfterLoad.
    EXPECT_EQ(fresh.GetManagerSlot(), 0);
    m_Settings->AfterLoad(kAfterLoadFromDisk);
    EXPECT_EQ(Manager().GetEntries().size(), 5u); // the fresh light and the four kept ones
    EXPECT_EQ(Manager().GetMainLight(), &bright);
    EXPECT_NE(point.GetManagerSlot(), -1);
    point.SetEnabled(false);
    // Removing the point light must not shift the others: the fresh light keeps entry 0.
    EXPECT_EQ(Manager().GetEntries()[0].light, &fresh);
    EXPECT_EQ(point.GetManagerSlot(), -1);
}

// The halo manager is made for this test only. The light's entry has to follow its enabled state
// and its halo flag, and repeated updates must not pile up further entries.
TEST_F(LightTestBase, AHaloLightKeepsOneHaloEntryWhileItIsAddedAndWantsOne)
{
    HaloManager* halos = static_cast<HaloManager*>(Object::CreateByClassID(ClassID::HaloManager));
    SetManagerSlot(kHaloManagerSlot, halos);
    Light& light = NewLight(kLightPoint, Vector3f(1, 2, 3));
    EXPECT_TRUE(halos->GetHalos().empty()); // no halo asked for
    light.SetColor(ColorRGBA(1, 0.5f, 0, 1));
    light.SetDrawHalo(true);
    light.OnTransformChanged();
    ASSERT_EQ(halos->GetHalos().size(), 1u);
    const HaloEntry& entry = halos->GetHalos()[0];
    EXPECT_EQ(entry.position, Vector3f(1, 2, 3));
    EXPECT_FLOAT_EQ(entry.size, 10.0f * 0.5f); // range x halo strength
    // The colour is stored in bytes, rounded: 255 x 0.5 = 127.5 gives 128 for red, and 255 x 0.5 x
    // 0.5 = 63.75 gives 64 for green.
    EXPECT_EQ(entry.color.r, 128); // colour x strength x intensity x alpha
    EXPECT_EQ(entry.color.g, 64);
    EXPECT_EQ(entry.layerMask, 1 << light.GetGameObject().GetLayer());
    light.OnTransformChanged(); // updated in place, not added again
    EXPECT_EQ(halos->GetHalos().size(), 1u);

    light.SetEnabled(false);
    EXPECT_TRUE(halos->GetHalos().empty());
    light.SetEnabled(true);
    EXPECT_EQ(halos->GetHalos().size(), 1u);
    light.SetDrawHalo(false);
    light.OnTransformChanged();
    EXPECT_TRUE(halos->GetHalos().empty());
    // The slot is emptied before the manager is deleted, because the light outlives it and is torn
    // down later.
    SetManagerSlot(kHaloManagerSlot, nullptr);
    Object::DeleteObject(halos);
}

namespace
{
// The flare manager lives for the whole process: a light's entries are the used ones with its asset.
std::vector<size_t> UsedFlareEntriesOf(InstanceID asset)
{
    // Indices are returned, not pointers: they survive a growing vector, and a test can compare
    // them to prove that an update kept the same entry.
    std::vector<size_t> found;
    const std::vector<FlareEntry>& entries = GetFlareManager().GetEntries();
    for (size_t i = 0; i < entries.size(); i++)
    {
        if (entries[i].used && entries[i].flare == asset)
            found.push_back(i);
    }
    return found;
}
} // namespace

// Setting the flare is enough to take an entry. After that the test follows the entry through
// moves, a change of type, disabling and the loss of its asset.
TEST_F(LightTestBase, AFlareLightKeepsOneFlareEntryWhileItIsAddedAndWantsOne)
{
    // A new asset of its own keeps this test apart from entries that other lights may hold in the
    // shared manager.
    const InstanceID asset = Make<Flare>(ClassID::Flare).GetInstanceID();
    m_Settings->SetFlareStrength(0.75f);
    Light& light = NewLight(kLightPoint, Vector3f(1, 2, 3));
    light.GetGameObject().SetLayer(3);
    light.SetColor(ColorRGBA(1, 0.5f, 0, 1));
    light.SetIntensity(2.0f);
    light.SetFlareInstanceID(asset);
    const std::vector<size_t> found = UsedFlareEntriesOf(asset);
    ASSERT_EQ(found.size(), 1u);
    const size_t index = found[0];
    const FlareEntry* entry = &GetFlareManager().GetEntries()[index];
    EXPECT_EQ(entry->position, Vector3f(1, 2, 3));
    EXPECT_FALSE(entry->directional);
    EXPECT_EQ(entry->brightness, 0.75f); // the render settings' flare strength
    EXPECT_EQ(entry->color, ColorRGBA(2, 1, 0, 2)); // colour x intensity, alpha too
    EXPECT_EQ(entry->layerMask, 1 << 3);
    EXPECT_EQ(entry->ignoreLayers, 6);

    // Moving and turning the light update the entry in place.
    Transform& transform = *light.GetGameObject().GetComponent<Transform>();
    transform.SetPosition(Vector3f(4, 5, 6));
    EXPECT_EQ(UsedFlareEntriesOf(asset), std::vector<size_t>{index});
    // Fetched again after each change, since a pointer into the vector would not survive its
    // growth.
    entry = &GetFlareManager().GetEntries()[index];
    EXPECT_EQ(entry->position, Vector3f(4, 5, 6));
    transform.SetRotation(EulerToQuaternion(Vector3f(0, kPI / 2, 0)));
    light.SetType(kLightDirectional);
    EXPECT_EQ(UsedFlareEntriesOf(asset), std::vector<size_t>{index});
    entry = &GetFlareManager().GetEntries()[index];
    EXPECT_TRUE(entry->directional);
    // A quarter turn about y takes +z to +x. For a directional light the entry's position holds
    // this direction, and the earlier (4, 5, 6) no longer shows.
    ExpectVectorNear(entry->position, Vector3f(1, 0, 0)); // the forward direction

    // Disabled, the entry is freed; enabled again, the light takes one again.
    light.SetEnabled(false);
    EXPECT_TRUE(UsedFlareEntriesOf(asset).empty());
    light.SetEnabled(true);
    EXPECT_EQ(UsedFlareEntriesOf(asset).size(), 1u);
    // Without a flare, or with one that no longer exists, the light wants no entry.
    light.SetFlareInstanceID(0);
    EXPECT_TRUE(UsedFlareEntriesOf(asset).empty());
    Flare* gone = static_cast<Flare*>(Object::CreateByClassID(ClassID::Flare));
    const InstanceID goneID = gone->GetInstanceID();
    light.SetFlareInstanceID(goneID);
    // While the asset exists it gets an entry like any other; this makes sure that the empty
    // result after the deletion comes from the deletion.
    EXPECT_EQ(UsedFlareEntriesOf(goneID).size(), 1u);
    Object::DeleteObject(gone);
    // The deleted asset is noticed when the light next updates its entry, which this call brings
    // about.
    light.OnTransformChanged();
    EXPECT_TRUE(UsedFlareEntriesOf(goneID).empty());
}

// Writes a flare to a file, drops it from memory, and then names it to a light by instance ID
// alone. The light has to cause the load before it can take its entry.
TEST_F(LightTestBase, AFlareNotYetLoadedIsLoadedFromItsFileForTheLightsEntry)
{
    const std::string folder = MakeTemporaryFolder("korvu_light_flare");
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/flares.assets";
    {
        FixtureReferenceMapping mapping;
        SerializedFileWriter writer;
        Flare* stored = static_cast<Flare*>(Object::CreateByClassID(ClassID::Flare, InstanceID(2)));
        stored->Reset();
        // The 1 is the object's ID inside the file, and the lookup below has to ask for the same
        // one. The instance ID used in memory while writing is a different number.
        writer.AddObject(*stored, 1);
        ASSERT_TRUE(writer.WriteFiles(path));
        Object::DeleteObject(stored);
    }
    {
        StandalonePersistentManager manager(2);
        const InstanceID id = manager.GetInstanceIDFromPath(path, 1);
        // Getting an instance ID for the path does not load the object. Without this check the
        // test could pass on a flare that was already in memory.
        ASSERT_EQ(Object::FindByInstanceID(id), nullptr);
        Light& light = NewLight(kLightPoint);
        light.SetFlareInstanceID(id);
        Object* loaded = Object::FindByInstanceID(id);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(UsedFlareEntriesOf(id).size(), 1u);
        // The light lets go of the flare before it is deleted, so no entry is left behind with a
        // dead asset in the process-wide manager.
        light.SetFlareInstanceID(0);
        Object::DeleteObject(loaded);
    }
    DeletePath(folder);
}

// Two lights share one flare asset but differ in range, so their halo sizes differ while their
// flare brightness is equal. Changing a strength on the render settings must update both without
// any call on the lights themselves.
TEST_F(LightTestBase, ChangedStrengthsReachEveryLightsHaloAndFlareAtOnce)
{
    HaloManager* halos = static_cast<HaloManager*>(Object::CreateByClassID(ClassID::HaloManager));
    SetManagerSlot(kHaloManagerSlot, halos);
    const InstanceID asset = Make<Flare>(ClassID::Flare).GetInstanceID();
    for (float range : {10.0f, 4.0f})
    {
        Light& light = NewLight(kLightPoint);
        light.SetRange(range);
        light.SetDrawHalo(true);
        light.SetFlareInstanceID(asset);
        light.OnTransformChanged();
    }
    // Sorted so that the comparison does not depend on the order in which the halo manager keeps
    // its entries.
    auto haloSizes = [halos] {
        std::vector<float> sizes;
        for (const HaloEntry& entry : halos->GetHalos())
            sizes.push_back(entry.size);
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    };
    auto flareBrightness = [asset] {
        std::vector<float> brightness;
        for (size_t i : UsedFlareEntriesOf(asset))
            brightness.push_back(GetFlareManager().GetEntries()[i].brightness);
        return brightness;
    };
    // The default halo strength is 0.5: 4 x 0.5 = 2 and 10 x 0.5 = 5.
    EXPECT_EQ(haloSizes(), (std::vector<float>{2.0f, 5.0f}));
    m_Settings->SetHaloStrength(0.25f);
    EXPECT_EQ(haloSizes(), (std::vector<float>{1.0f, 2.5f})); // range x strength
    EXPECT_EQ(halos->GetHalos()[0].color.r, 64);              // 255 x strength, rounded
    // Still the default flare strength of 1: a new halo strength leaves the flares alone.
    EXPECT_EQ(flareBrightness(), (std::vector<float>{1.0f, 1.0f}));
    m_Settings->SetFlareStrength(2.0f);
    EXPECT_EQ(flareBrightness(), (std::vector<float>{2.0f, 2.0f}));

    // Settings that take over (with their default strengths) reach the lights after load, unless
    // read from disk.
    RenderSettings* next = static_cast<RenderSettings*>(Object::CreateByClassID(ClassID::RenderSettings));
    next->Reset();
    SetManagerSlot(kRenderSettingsSlot, next);
    next->AfterLoad(kAfterLoadFromDisk);
    // The new settings are already in the slot, yet the sizes still come from the old strength of
    // 0.25, because a load from disk does not refresh the lights.
    EXPECT_EQ(haloSizes(), (std::vector<float>{1.0f, 2.5f}));
    next->AfterLoad(kAfterLoadDefault);
    // Now the defaults of the new settings apply: strength 0.5 for halos and 1 for flares.
    EXPECT_EQ(haloSizes(), (std::vector<float>{2.0f, 5.0f}));
    EXPECT_EQ(flareBrightness(), (std::vector<float>{1.0f, 1.0f}));
    // The fixture's own settings go back into the slot before the temporary ones are deleted, so
    // the teardown finds the state that it expects.
    SetManagerSlot(kRenderSettingsSlot, m_Settings);
    Object::DeleteObject(next);
    SetManagerSlot(kHaloManagerSlot, nullptr);
    Object::DeleteObject(halos);
}
