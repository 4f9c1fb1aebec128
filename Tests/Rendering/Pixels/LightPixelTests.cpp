// Lit scenes on the OpenGL device, pixels read back: probe shaders write the light parameters the
// forward passes receive (the main and additive lights' _LightColor0, the SH ambient and lights,
// the vertex lights) as colours, and fixed-function lit passes show the device lights of the
// vertex-lit path and of the forward path's vertex-lit fallback; a spot light's shadow map reaches
// the additive pass of the forward path.
#include <string>

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ShadowReceiving.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"

namespace
{
class LightPixelTest : public CameraPixelTest
{
protected:
    void TearDown() override
    {
        // Shadow maps and screen-space shadows stay pooled after the frame.
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->Cleanup();
        CameraPixelTest::TearDown();
    }
    // A shader whose passes run GLSL programs with the fragment code given (declarations and main).
    Material& ProbeMaterial(const std::string& passes)
    {
        Material& material = NewMaterial(passes);
        EXPECT_TRUE(material.GetShader()->IsSupported());
        return material;
    }
    static std::string ProbePass(const char* lightMode, const char* states, const std::string& fragment)
    {
        return std::string("Pass { Tags { \"LightMode\" = \"") + lightMode + "\" } Cull Off " + states + R"(
            Program "vp" { SubProgram "opengl " { "!!GLSL
#ifdef VERTEX
void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }
#endif
#ifdef FRAGMENT
)" + fragment + R"(
#endif
" } }
            Program "fp" { SubProgram "opengl " { "!!GLSL" } }
        } )";
    }
    Light& NewLight(int type, const ColorRGBA& color, const Vector3f& position = Vector3f(0, 0, 0))
    {
        GameObject& gameObject = NewGameObject({"Light"});
        Light& light = *gameObject.GetComponent<Light>();
        light.SetType(type);
        light.SetColor(color);
        gameObject.GetComponent<Transform>()->SetPosition(position);
        return light;
    }
    Camera& BlackCamera(int renderingPath)
    {
        Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
        camera.SetRenderingPath(renderingPath);
        return camera;
    }
    static void ExpectNear(const Pixel& actual, const Pixel& expected, int tolerance)
    {
        EXPECT_NEAR(actual.r, expected.r, tolerance) << actual;
        EXPECT_NEAR(actual.g, expected.g, tolerance) << actual;
        EXPECT_NEAR(actual.b, expected.b, tolerance) << actual;
    }
};

const char* const kLightColorProbe = "uniform vec4 _LightColor0;\nvoid main() { gl_FragColor = vec4(_LightColor0.rgb, 1.0); }";
}

TEST_F(LightPixelTest, TheBasePassTakesTheMainLightAndEachImportantLightAddsOnePass)
{
    BlackCamera(kRenderPathForward);
    Material& probe = ProbeMaterial(ProbePass("ForwardBase", "", kLightColorProbe) +
                                    ProbePass("ForwardAdd", "ZWrite Off Blend One One", kLightColorProbe));
    TestRenderer& quad = NewQuad("Lit", Vector3f(0, 0, 5), 2.0f, probe);
    Light& sun = NewLight(kLightDirectional, ColorRGBA(0.5f, 0.25f, 0.125f, 1));
    Light& first = NewLight(kLightPoint, ColorRGBA(0.125f, 0.25f, 0.25f, 1), Vector3f(0, 0, 4));
    Light& second = NewLight(kLightPoint, ColorRGBA(0.125f, 0.125f, 0.25f, 1), Vector3f(1, 0, 4));
    Light& otherLayer = NewLight(kLightPoint, ColorRGBA(1, 1, 1, 1), Vector3f(0, 1, 4));
    for (Light* light : {&first, &second, &otherLayer})
        light->SetRenderMode(kLightRenderModeImportant);
    otherLayer.SetCullingMask(~1u);

    RenderFrame();
    // Base (0.5, 0.25, 0.125) plus the two additive passes; the light of another layer adds nothing.
    ExpectNear(At(32, 24), Pixel{191, 159, 159}, 1);
    // base pass, then one additive pass per light
    EXPECT_EQ(quad.draws.size(), 3u);

    sun.SetEnabled(false);
    quad.draws.clear();
    RenderFrame();
    // Without a main light the base pass gets black.
    ExpectNear(At(32, 24), Pixel{64, 96, 128}, 1);
    EXPECT_EQ(quad.draws.size(), 3u);

    first.SetEnabled(false);
    second.SetEnabled(false);
    quad.draws.clear();
    RenderFrame();
    // No pixel lights: no additive pass.
    EXPECT_EQ(At(32, 24), (Pixel{0, 0, 0}));
    EXPECT_EQ(quad.draws.size(), 1u);
}

TEST_F(LightPixelTest, TheBasePassReadsTheAmbientAndFurtherLightsAsSHAndVertexLights)
{
    BlackCamera(kRenderPathForward);
    // Red: the SH evaluated for the quad's normal (towards the camera); green: vertex light 0.
    Material& probe = ProbeMaterial(ProbePass("ForwardBase", "", R"(
uniform vec4 korvu_SHAr; uniform vec4 korvu_SHAg; uniform vec4 korvu_SHAb;
uniform vec4 korvu_SHBr; uniform vec4 korvu_SHBg; uniform vec4 korvu_SHBb; uniform vec4 korvu_SHC;
uniform vec4 korvu_LightColor0;
void main() {
    vec4 n = vec4(0.0, 0.0, -1.0, 1.0);
    vec4 b = n.xyzz * n.yzzx;
    float sh = dot(korvu_SHAr, n) + dot(korvu_SHBr, b) + korvu_SHC.r * (n.x * n.x - n.y * n.y);
    gl_FragColor = vec4(sh, korvu_LightColor0.g, dot(korvu_SHAb, vec4(0.0, 0.0, 0.0, 1.0)), 1.0);
})") + ProbePass("ForwardAdd", "ZWrite Off Blend One One", "void main() { gl_FragColor = vec4(1.0); }"));
    NewQuad("Lit", Vector3f(0, 0, 5), 2.0f, probe);
    m_Settings->SetAmbientLight(ColorRGBA(0.2f, 0.2f, 0.4f, 1));

    RenderFrame();
    // The ambient alone (its constant term in blue).
    ExpectNear(At(32, 24), Pixel{51, 0, 102}, 1);

    // A directional light shining at the quad that may not be a pixel light goes into the SH, where
    // it adds about twice its colour for a surface facing it; a point light that may not be a pixel
    // light becomes vertex light 0 at twice its colour. The SH's constant term now carries part of
    // the directional light too.
    Light& sun = NewLight(kLightDirectional, ColorRGBA(0.2f, 0.2f, 0.2f, 1));
    sun.SetRenderMode(kLightRenderModeNotImportant);
    Light& point = NewLight(kLightPoint, ColorRGBA(0.25f, 0.25f, 0.25f, 1), Vector3f(0, 0, 4));
    point.SetRenderMode(kLightRenderModeNotImportant);
    RenderFrame();
    ExpectNear(At(32, 24), Pixel{153, 128, 111}, 2);
}

TEST_F(LightPixelTest, AWhiteDirectionalLightOnHalfDiffuseGivesHalfPlusTheHalvedAmbientInBothPaths)
{
    Camera& camera = BlackCamera(kRenderPathVertexLit);
    Material& lit = NewMaterial("Pass { Material { Diffuse (0.5, 0.5, 0.5, 1) Ambient (1, 1, 1, 1) } Lighting On Cull Off }");
    NewQuad("Lit", Vector3f(0, 0, 5), 2.0f, lit);
    // Shines down +z, onto the quad's side that faces the camera.
    Light& sun = NewLight(kLightDirectional, ColorRGBA(1, 1, 1, 1));
    m_Settings->SetAmbientLight(ColorRGBA(0.2f, 0.2f, 0.2f, 1));

    RenderFrame();
    // 0.5 diffuse + 0.2 / 2 ambient.
    ExpectNear(At(32, 24), Pixel{153, 153, 153}, 2);

    // The forward path draws the same lit pass through its vertex-lit fallback.
    camera.SetRenderingPath(kRenderPathForward);
    RenderFrame();
    ExpectNear(At(32, 24), Pixel{153, 153, 153}, 2);

    sun.SetEnabled(false);
    camera.SetRenderingPath(kRenderPathVertexLit);
    RenderFrame();
    ExpectNear(At(32, 24), Pixel{26, 26, 26}, 1);
}

namespace
{
// The additive pass of a spot light reads its shadow map when the shadow keyword picks that
// variant: lit pixels white, shadowed ones a quarter grey.
const char kShadowedSpotShader[] = R"(Shader "Test/Forward Shadowed Spot" {
    SubShader {
        Pass { Tags { "LightMode" = "ForwardBase" } Color (0, 0, 0, 1) }
        Pass {
            Tags { "LightMode" = "ForwardAdd" } ZWrite Off Blend One One
            Program "vp" {
                SubProgram "opengl " { "!!GLSL
#ifdef VERTEX
void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }
#endif
" }
                SubProgram "opengl " { Keywords { "SHADOWS_DEPTH" } "!!GLSL
#ifdef VERTEX
uniform mat4 _World2Shadow;
varying vec4 shadowCoord;
void main() {
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    shadowCoord = _World2Shadow * gl_Vertex;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _ShadowMapTexture;
varying vec4 shadowCoord;
void main() {
    vec3 c = shadowCoord.xyz / shadowCoord.w;
    float lit = c.z - 0.002 > texture2D(_ShadowMapTexture, c.xy).r ? 0.25 : 1.0;
    gl_FragColor = vec4(lit, lit, lit, 1.0);
}
#endif
" }
            }
            Program "fp" { SubProgram "opengl " { "!!GLSL" } }
        }
        Pass { Tags { "LightMode" = "ShadowCaster" } Cull Off }
    }
})";
}

TEST_F(LightPixelTest, ASpotLightWithShadowsDarkensThePlaneUnderACubeInItsAdditivePass)
{
    QualitySettings* quality = Track(static_cast<QualitySettings*>(Object::CreateByClassID(ClassID::QualitySettings)));
    quality->Reset();
    SetManagerSlot(kQualitySettingsSlot, quality);
    quality->GetLevel(quality->GetCurrentIndex()).shadows = 1;
    quality->GetLevel(quality->GetCurrentIndex()).shadowDistance = 50.0f;
    if (!AreShadowsSupported())
    {
        SetManagerSlot(kQualitySettingsSlot, nullptr);
        GTEST_SKIP() << "no shadows on this device";
    }

    Material& material = *Material::CreateWithString(kShadowedSpotShader, 0);
    ASSERT_TRUE(material.GetShader()->IsSupported());
    const auto box = [&](const char* name, const Vector3f& lo, const Vector3f& hi) {
        Mesh* mesh = Track(static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh)));
        FillBoxMesh(*mesh, lo, hi);
        GameObject& gameObject = NewGameObject({"MeshFilter", "MeshRenderer"});
        gameObject.SetName(name);
        gameObject.GetComponent<MeshFilter>()->SetSharedMesh(mesh);
        MeshRenderer& renderer = *gameObject.GetComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(&material, 0);
    };
    box("Plane", Vector3f(-6, -0.1f, -6), Vector3f(6, 0, 6));
    box("Cube", Vector3f(-1, 2, -1), Vector3f(1, 4, 1));

    GameObject& lightObject = NewGameObject({"Light"});
    Light& spot = *lightObject.GetComponent<Light>();
    spot.SetType(kLightSpot);
    spot.SetRange(20.0f);
    spot.SetSpotAngle(100.0f);
    spot.SetRenderMode(kLightRenderModeImportant);
    spot.SetShadows(kShadowHard);
    lightObject.GetComponent<Transform>()->SetRotation(Quaternionf(0.70710678f, 0, 0, 0.70710678f)); // facing down
    lightObject.GetComponent<Transform>()->SetPosition(Vector3f(1.5f, 9, 0));

    Camera& camera = BlackCamera(kRenderPathForward);
    camera.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(0, 9, -11));
    camera.GetGameObject().GetComponent<Transform>()->SetRotation(Quaternionf(0.3420201f, 0, 0, 0.9396926f)); // 40 degrees down

    const auto count = [&](int& grey, int& white, int& blue) {
        std::vector<uint8_t> rgba(size_t(kWidth * kHeight * 4));
        m_Device->CaptureScreenshot(0, 0, kWidth, kHeight, rgba.data());
        grey = white = blue = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
        {
            grey += rgba[i] > 40 && rgba[i] < 90 && rgba[i + 2] < 90;
            white += rgba[i] > 240 && rgba[i + 2] > 240;
            blue += rgba[i] < 10 && rgba[i + 2] > 240;
        }
    };
    int grey = 0, white = 0, blue = 0;
    RenderFrame();
    count(grey, white, blue);
    EXPECT_GT(grey, 20);
    EXPECT_GT(white, 200);
    EXPECT_EQ(blue, 0);

    // Without shadows the unshadowed variant draws.
    spot.SetShadows(kShadowNone);
    RenderFrame();
    count(grey, white, blue);
    EXPECT_EQ(grey, 0);
    EXPECT_GT(blue, 200);
    SetManagerSlot(kQualitySettingsSlot, nullptr);
}

namespace
{
// The main directional light's shadow: the collector pass writes 0 where the shadow map is nearer
// to the light than the surface (by more than a bias that covers the map's depth precision over
// the light's whole range), 1 elsewhere, into the screen-space texture that the base pass then
// reads at its own pixel (lit white, shadowed a quarter grey). The meshes lie in world space.
const char kScreenSpaceShadowShader[] = R"(Shader "Test/Forward Screen Shadows" {
    SubShader {
        Pass {
            Tags { "LightMode" = "ForwardBase" }
            Program "vp" { SubProgram "opengl " { "!!GLSL
#ifdef VERTEX
void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }
#endif
#ifdef FRAGMENT
uniform sampler2D _ShadowMapTexture;
uniform vec4 _ScreenParams;
void main() {
    float s = texture2D(_ShadowMapTexture, gl_FragCoord.xy / _ScreenParams.xy).r;
    float lit = s > 0.5 ? 1.0 : 0.25;
    gl_FragColor = vec4(lit, lit, lit, 1.0);
}
#endif
" } }
            Program "fp" { SubProgram "opengl " { "!!GLSL" } }
        }
        Pass {
            Tags { "LightMode" = "ShadowCollector" }
            Program "vp" { SubProgram "opengl " { "!!GLSL
#ifdef VERTEX
uniform mat4 _World2Shadow;
varying vec4 shadowCoord;
void main() {
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    shadowCoord = _World2Shadow * gl_Vertex;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _ShadowMapTexture;
varying vec4 shadowCoord;
void main() {
    vec3 c = shadowCoord.xyz / shadowCoord.w;
    float lit = c.z - 0.04 > texture2D(_ShadowMapTexture, c.xy).r ? 0.0 : 1.0;
    gl_FragColor = vec4(lit, lit, lit, 1.0);
}
#endif
" } }
            Program "fp" { SubProgram "opengl " { "!!GLSL" } }
        }
        Pass { Tags { "LightMode" = "ShadowCaster" } Cull Off }
    }
})";
}

TEST_F(LightPixelTest, TheMainDirectionalLightsShadowIsCollectedOnScreenAndReadByTheBasePass)
{
    QualitySettings* quality = Track(static_cast<QualitySettings*>(Object::CreateByClassID(ClassID::QualitySettings)));
    quality->Reset();
    SetManagerSlot(kQualitySettingsSlot, quality);
    quality->GetLevel(quality->GetCurrentIndex()).shadows = 1;
    quality->GetLevel(quality->GetCurrentIndex()).shadowDistance = 50.0f;
    if (!AreShadowsSupported())
    {
        SetManagerSlot(kQualitySettingsSlot, nullptr);
        GTEST_SKIP() << "no shadows on this device";
    }
    Material& material = *Material::CreateWithString(kScreenSpaceShadowShader, 0);
    ASSERT_TRUE(material.GetShader()->IsSupported());
    ASSERT_NE(material.GetShader()->GetShadowCollectorPass(), nullptr);
    const auto box = [&](const Vector3f& lo, const Vector3f& hi) {
        Mesh* mesh = Track(static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh)));
        FillBoxMesh(*mesh, lo, hi);
        GameObject& gameObject = NewGameObject({"MeshFilter", "MeshRenderer"});
        gameObject.GetComponent<MeshFilter>()->SetSharedMesh(mesh);
        MeshRenderer& renderer = *gameObject.GetComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(&material, 0);
    };
    box(Vector3f(-6, -0.1f, -6), Vector3f(6, 0, 6));
    box(Vector3f(-1, 2, -1), Vector3f(1, 4, 1));

    Light& sun = NewLight(kLightDirectional, ColorRGBA(1, 1, 1, 1));
    sun.GetGameObject().GetComponent<Transform>()->SetRotation(Quaternionf(0.70710678f, 0, 0, 0.70710678f)); // down
    sun.SetShadows(kShadowHard);
    ASSERT_EQ(m_Settings->GetLightManager().GetMainLight(), &sun);

    Camera& camera = BlackCamera(kRenderPathForward);
    camera.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(0, 9, -11));
    camera.GetGameObject().GetComponent<Transform>()->SetRotation(Quaternionf(0.3420201f, 0, 0, 0.9396926f)); // 40 degrees down

    const auto count = [&](int& grey, int& white) {
        std::vector<uint8_t> rgba(size_t(kWidth * kHeight * 4));
        m_Device->CaptureScreenshot(0, 0, kWidth, kHeight, rgba.data());
        grey = white = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
        {
            grey += rgba[i] > 40 && rgba[i] < 90;
            white += rgba[i] > 240;
        }
    };
    int grey = 0, white = 0;
    RenderFrame();
    count(grey, white);
    // The cube's shadow straight below it on the plane, the rest of the plane and the cube's top lit.
    EXPECT_GT(grey, 20);
    EXPECT_GT(white, 200);

    sun.SetShadows(kShadowNone);
    RenderFrame();
    count(grey, white);
    EXPECT_EQ(grey, 0);
    SetManagerSlot(kQualitySettingsSlot, nullptr);
}
