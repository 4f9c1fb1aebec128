// Lit scenes on the OpenGL device, pixels read back: probe shaders write the light parameters the
// forward passes receive (the main and additive lights' _LightColor0, the SH ambient and lights,
// the vertex lights) as colours, and fixed-function lit passes show the device lights of the
// vertex-lit path and of the forward path's vertex-lit fallback.
#include <string>

#include "Runtime/Camera/Light.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"

namespace
{
class LightPixelTest : public CameraPixelTest
{
protected:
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
