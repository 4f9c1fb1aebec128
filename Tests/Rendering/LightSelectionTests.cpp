// Per-object light selection: which lights reach an object (layers, lightmapping, cone and sphere
// tests), how they split into main, pixel, vertex and SH lights, the fades between neighbours, the
// SH coefficients and the built-in parameters of the forward base pass.
#include <cmath>

#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Tests/Rendering/LightTestSupport.h"
#include "External/tintwork/Library/PropertySheet.h"

namespace
{
// An object with a unit box around a world position, as culling records it.
struct TestObject
{
    SceneNode node;
    VisibleRecord record{};

    explicit TestObject(const Vector3f& position, float scale = 1.0f, int layer = 0)
    {
        node.layer = layer;
        node.worldAABB = AABB(position, Vector3f(scale, scale, scale));
        record.worldMatrix.SetScale(Vector3f(scale, scale, scale));
        record.worldMatrix.SetPosition(position);
        record.invScale = 1.0f / scale;
        record.bounds = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
        record.node = &node;
    }
};

class LightSelectionTest : public LightTestBase
{
protected:
    // The object's forward light set, appended at the start of the buffer.
    const ForwardLightSet& Forward(const TestObject& object, int maxPixelLights, bool lightmapped = false,
                                   bool vertexLit = false, bool noPixelLights = false)
    {
        m_Out.Clear();
        Manager().GetForwardLightsForObject(object.record, lightmapped, vertexLit, maxPixelLights, noPixelLights, m_Ambient,
                                            m_Out, m_Scratch);
        EXPECT_EQ(m_Scratch.GetUsed(), 0u);
        const ForwardLightSet& set = *m_Out.At<ForwardLightSet>(0);
        EXPECT_EQ(m_Out.GetUsed(), set.GetTotalSize());
        return set;
    }
    std::vector<Light*> Pixel(const ForwardLightSet& set)
    {
        return std::vector<Light*>(set.GetLights(), set.GetLights() + set.pixelLightCount);
    }
    std::vector<Light*> Vertex(const ForwardLightSet& set)
    {
        return std::vector<Light*>(set.GetVertexLights(), set.GetVertexLights() + set.vertexLightCount);
    }
    Vector4f Builtin(const char* name)
    {
        int slot = -1;
        EXPECT_TRUE(FindBuiltinVectorParam(name, &slot)) << name;
        return Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(slot);
    }
    bool VertexLightKeyword() { return IsShaderKeywordEnabled(GetGlobalShaderKeywordSet(), ShaderKeyword::Create("VERTEXLIGHT_ON")); }

    ColorRGBA m_Ambient{0.2f, 0.4f, 0.6f, 1.0f};
    LightListBuffer m_Out{64};
    LightListBuffer m_Scratch{16};
};

// Pointing down: +z turned onto -y.
const Quaternionf kDown(0.70710678f, 0.0f, 0.0f, 0.70710678f);
}

TEST_F(LightSelectionTest, WithoutLightsOnlyTheAmbientTermRemainsAndTheBasePassClearsItsLights)
{
    TestObject object(Vector3f(0, 0, 0));
    const ForwardLightSet& set = Forward(object, 4);
    EXPECT_FLOAT_EQ(set.sh[0], 0.2f * 3.5449078f);
    EXPECT_FLOAT_EQ(set.sh[1], 0.4f * 3.5449078f);
    EXPECT_FLOAT_EQ(set.sh[2], 0.6f * 3.5449078f);
    for (int i = 3; i < 27; i++)
        EXPECT_EQ(set.sh[i], 0.0f) << i;
    EXPECT_EQ(set.mainLight, nullptr);
    EXPECT_EQ(set.pixelLightCount, 0);
    EXPECT_EQ(set.vertexLightCount, 0);
    EXPECT_EQ(set.lastPixelLightFade, 1.0f);

    EnableGlobalShaderKeyword(ShaderKeyword::Create("VERTEXLIGHT_ON"));
    int colorSlot = -1;
    FindBuiltinVectorParam("_LightColor0", &colorSlot);
    Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(colorSlot).Set(1, 1, 1, 1);
    SetupForwardBaseLights(set);
    EXPECT_FALSE(VertexLightKeyword());
    EXPECT_EQ(Builtin("_LightColor0"), Vector4f(0, 0, 0, 0));
    // The ambient term alone: the constant part of the red, green and blue SH is the ambient color.
    EXPECT_NEAR(Builtin("korvu_SHAr").w, 0.2f, 1e-6f);
    EXPECT_NEAR(Builtin("korvu_SHAg").w, 0.4f, 1e-6f);
    EXPECT_NEAR(Builtin("korvu_SHAb").w, 0.6f, 1e-6f);
    EXPECT_EQ(Builtin("korvu_SHBr"), Vector4f(0, 0, 0, 0));
    EXPECT_EQ(Builtin("korvu_SHC"), Vector4f(0, 0, 0, 1));
}

TEST_F(LightSelectionTest, LightsReachObjectsByLayerLightmappingConeAndRange)
{
    TestObject object(Vector3f(0, 0, 0), 1.0f, 3);
    // A point light 5 away with range 4.5: the unit box is 4 away, inside the range.
    Light& point = NewLight(kLightPoint, Vector3f(5, 0, 0));
    point.SetRange(4.5f);
    point.OnTransformChanged();
    // A spot light at z = 5 looking down -z at the object, and one looking away.
    Light& spotAt = NewLight(kLightSpot, Vector3f(0, 0, 5), Quaternionf(0, 1, 0, 0));
    Light& spotAway = NewLight(kLightSpot, Vector3f(0, 0, 5));
    Light& sun = NewLight(kLightDirectional);
    Light& baked = NewLight(kLightDirectional);
    baked.SetLightmappingMode(kLightmappingBakedOnly);
    baked.SetActuallyLightmapped(true);
    Light& mixed = NewLight(kLightDirectional);
    mixed.SetActuallyLightmapped(true); // automatic: real-time and baked
    Light& otherLayer = NewLight(kLightDirectional);
    otherLayer.SetCullingMask(~(1u << 3));

    const auto found = [&](const TestObject& o, bool lightmapped) {
        m_Scratch.Clear();
        const int count = Manager().FindObjectLights(o.record, 1u << uint32_t(o.node.layer), lightmapped, m_Scratch);
        std::vector<Light*> lights;
        for (int i = 0; i < count; i++)
            lights.push_back(m_Scratch.At<ActiveLight>(0)[i].light);
        std::sort(lights.begin(), lights.end());
        return lights;
    };
    std::vector<Light*> expected = {&point, &spotAt, &sun, &mixed};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found(object, false), expected);
    expected = {&point, &spotAt, &sun};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found(object, true), expected);

    const auto reaches = [&](const TestObject& o, Light& light) {
        const std::vector<Light*> lights = found(o, false);
        return std::find(lights.begin(), lights.end(), &light) != lights.end();
    };
    // Out of range: the box is 4 away. Scaled by 2 (box of half size 2), it reaches again.
    point.SetRange(3.5f);
    point.OnTransformChanged();
    EXPECT_FALSE(reaches(object, point));
    TestObject big(Vector3f(0, 0, 0), 2.0f, 3);
    EXPECT_TRUE(reaches(big, point));
    // A spot light too short to reach, and the one looking away never does.
    spotAt.SetRange(3.9f);
    EXPECT_FALSE(reaches(object, spotAt));
    EXPECT_FALSE(reaches(big, spotAway));
}

TEST_F(LightSelectionTest, PixelVertexAndSHLightsByImportanceAndRenderMode)
{
    TestObject object(Vector3f(0, 0, 0));
    // Five point lights at growing distances, all within range.
    Light* points[5];
    for (int i = 0; i < 5; i++)
    {
        points[i] = &NewLight(kLightPoint, Vector3f(float(i + 2), 0, 0));
        points[i]->SetRange(20);
        points[i]->OnTransformChanged();
    }
    // No pixel lights allowed: four vertex lights, nearest first, the fifth in the SH.
    const ForwardLightSet& set = Forward(object, 0);
    EXPECT_EQ(set.pixelLightCount, 0);
    EXPECT_EQ(Vertex(set), (std::vector<Light*>{points[0], points[1], points[2], points[3]}));
    EXPECT_LT(set.sh[3 * 3], 0.0f); // towards +x: the x band (-0.4886 x) is negative
    EXPECT_EQ(set.sh[3 * 1], 0.0f); // nothing along y

    // Two pixel lights: the two nearest; the last fades against its neighbours and comes back as
    // the first vertex light.
    const ForwardLightSet& two = Forward(object, 2);
    EXPECT_EQ(Pixel(two), (std::vector<Light*>{points[0], points[1]}));
    const auto importance = [&](int i) {
        return AttenuateApprox(SqrMagnitude(Vector3f(float(i + 2), 0, 0)), 20.0f);
    };
    const float fade = (importance(1) - importance(2)) / (importance(0) - importance(2) + 0.001f);
    EXPECT_NEAR(two.lastPixelLightFade, fade, 1e-5f);
    EXPECT_EQ(Vertex(two), (std::vector<Light*>{points[1], points[2], points[3], points[4]}));
    EXPECT_EQ(two.lastVertexLightFade, 1.0f); // the last vertex light has no light after it

    // The base pass: vertex light 0 (the faded pixel light) scaled by 1 - fade, slots by position.
    SetupForwardBaseLights(two);
    EXPECT_TRUE(VertexLightKeyword());
    EXPECT_EQ(Builtin("korvu_4LightPosX0"), Vector4f(3, 4, 5, 6));
    EXPECT_EQ(Builtin("korvu_4LightAtten0"), Vector4f(25.0f / 400, 25.0f / 400, 25.0f / 400, 25.0f / 400));
    EXPECT_NEAR(Builtin("korvu_LightColor0").x, 2.0f * (1.0f - fade), 1e-5f);
    EXPECT_NEAR(Builtin("korvu_LightColor1").x, 2.0f, 1e-6f);

    // Important lights are pixel lights beyond the maximum; not-important ones never are; a fade
    // across a difference of 1000 or more in importance does not apply.
    points[0]->SetRenderMode(kLightRenderModeImportant);
    points[4]->SetRenderMode(kLightRenderModeNotImportant);
    EXPECT_EQ(Pixel(Forward(object, 0)), (std::vector<Light*>{points[0]}));
    const ForwardLightSet& many = Forward(object, 5);
    EXPECT_EQ(Pixel(many), (std::vector<Light*>{points[0], points[1], points[2], points[3]}));
    EXPECT_EQ(Vertex(many), (std::vector<Light*>{points[4]}));
    const ForwardLightSet& noFade = Forward(object, 2);
    EXPECT_EQ(Pixel(noFade), (std::vector<Light*>{points[0], points[1]}));
    EXPECT_EQ(noFade.lastPixelLightFade, 1.0f);
    EXPECT_EQ(Vertex(noFade), (std::vector<Light*>{points[2], points[3], points[4]}));

    // The no-pixel-lights flag (shaders without additive passes) keeps even important ones out.
    const ForwardLightSet& none = Forward(object, 4, false, false, true);
    EXPECT_EQ(none.pixelLightCount, 0);
    EXPECT_EQ(Vertex(none), (std::vector<Light*>{points[0], points[1], points[2], points[3]}));

    // Lightmapped objects drop what is not a pixel light.
    const ForwardLightSet& lightmapped = Forward(object, 1, true);
    EXPECT_EQ(Pixel(lightmapped), (std::vector<Light*>{points[0]}));
    EXPECT_EQ(lightmapped.vertexLightCount, 0);
    EXPECT_EQ(lightmapped.sh[3 * 3], 0.0f);

    // Vertex-lit: the most important lights up to eight, fewer with fewer device lights.
    const ForwardLightSet& vertexLit = Forward(object, 4, false, true);
    EXPECT_EQ(vertexLit.vertexLightCount, 5);
    EXPECT_EQ(vertexLit.GetVertexLights()[0], points[0]);
    EXPECT_EQ(vertexLit.sh[0], 0.0f);
    gGraphicsCaps.maxLights = 3;
    m_Out.Clear();
    Manager().GetVertexLightsForObject(object.record, false, m_Out, m_Scratch);
    const VertexLightList& list = *m_Out.At<VertexLightList>(0);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.GetLights()[0], points[0]);
    EXPECT_EQ(list.GetLights()[2], points[2]);
    EXPECT_EQ(m_Out.GetUsed(), list.GetTotalSize());
}

TEST_F(LightSelectionTest, TheMainLightIsTheBrightestDirectionalWithoutCookieAndTheRestGoIntoTheSH)
{
    TestObject object(Vector3f(0, 0, 0));
    Light& sun = NewLight(kLightDirectional, Vector3f(0, 0, 0), kDown);
    Light& fill = NewLight(kLightDirectional, Vector3f(0, 0, 0), kDown);
    fill.SetIntensity(0.5f);
    ASSERT_EQ(Manager().GetMainLight(), &sun);

    const ForwardLightSet& set = Forward(object, 0);
    EXPECT_EQ(set.mainLight, &sun);
    // The fill light, seen from below, in the SH: direction towards it is +y.
    const float weight = 0.5f * 2.0f * 2.956793f;
    EXPECT_NEAR(set.sh[0], 0.2f * 3.5449078f + 0.2820948f * weight, 1e-5f);
    EXPECT_NEAR(set.sh[3 * 1], -0.48860252f * weight, 1e-5f);
    EXPECT_NEAR(set.sh[3 * 2], 0.0f, 1e-5f);
    EXPECT_NEAR(set.sh[3 * 6 + 1], 0.9461747f * (0.0f - 0.33333334f) * weight, 1e-5f);
    EXPECT_NEAR(set.sh[3 * 8 + 2], 0.54627424f * (0.0f - 1.0f) * weight, 1e-5f);

    SetupForwardBaseLights(set);
    const Vector4f position = Builtin("_WorldSpaceLightPos0");
    EXPECT_NEAR(position.y, 1.0f, 1e-6f);
    EXPECT_EQ(position.w, 0.0f);
    EXPECT_EQ(Builtin("_LightColor0"), Vector4f(1, 1, 1, 1));
    EXPECT_EQ(GetGlobalShaderKeywordSet() & 0x1Fu, 1u << kLightKeywordDirectional);

    // A cookie keeps a directional light from being the main light: it competes as a pixel light.
    Texture2D& cookie = *Track(static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D)));
    cookie.Reset();
    cookie.InitTexture(4, 4, kTexFormatARGB32, 0);
    sun.SetCookie(&cookie);
    const ForwardLightSet& withCookie = Forward(object, 1);
    EXPECT_EQ(withCookie.mainLight, &fill);
    EXPECT_EQ(Pixel(withCookie), (std::vector<Light*>{&sun}));

    // The additive pass of a point light: its position, the attenuation matrix and its keyword.
    Light& point = NewLight(kLightPoint, Vector3f(1, 2, 3));
    point.SetColor(ColorRGBA(1, 0.5f, 0.5f, 1));
    SetupForwardAddLight(point, 0.5f);
    EXPECT_EQ(Builtin("_WorldSpaceLightPos0"), Vector4f(1, 2, 3, 1));
    EXPECT_EQ(Builtin("_LightColor0"), Vector4f(0.5f, 0.25f, 0.25f, 0.5f));
    EXPECT_EQ(GetGlobalShaderKeywordSet() & 0x1Fu, 1u << kLightKeywordPoint);
    int matrixSlot = -1;
    ASSERT_TRUE(FindBuiltinMatrixParam("_LightMatrix0", &matrixSlot));
    const Matrix4x4f& matrix = Tintwork::GetBuiltinParamValuesForShaders().GetMatrixParam(matrixSlot);
    ExpectVectorNear(matrix.MultiplyPoint3(Vector3f(6, 2, 3)), Vector3f(0.5f, 0, 0));
}

TEST_F(LightSelectionTest, VertexLightsGoToTheDeviceUpToItsLightCount)
{
    Light& a = NewLight(kLightPoint, Vector3f(1, 0, 0));
    Light& b = NewLight(kLightDirectional);
    Light* lights[] = {&a, &b};
    gGraphicsCaps.maxLights = 1;
    m_Device->ClearCalls();
    SetupVertexLightsForObject(2, lights);
    ASSERT_EQ(m_Device->GetCalls().size(), 2u);
    EXPECT_EQ(m_Device->GetCalls()[0].rfind("SetLight 0 1 0 0 1", 0), 0u);
    EXPECT_EQ(m_Device->GetCalls()[1], "DisableLights 1");
}

TEST_F(LightSelectionTest, BuffersGrowByDoublingOrTwiceTheNeed)
{
    LightListBuffer buffer(8);
    buffer.Append(8);
    EXPECT_EQ(buffer.GetCapacity(), 8u);
    buffer.Append(8);
    EXPECT_EQ(buffer.GetCapacity(), 16u);
    buffer.Append(40);
    EXPECT_EQ(buffer.GetCapacity(), 112u);
    buffer.Clear();
    buffer.Append(100);
    EXPECT_EQ(buffer.GetCapacity(), 112u);
}
