// The deferred pre-pass lighting path on the OpenGL device (Mesa llvmpipe, no display) with the
// built-in hidden shaders: a camera looking straight down at a plane renders into a texture whose
// pixels are read back. The plane's shader writes its normals in the base pass and shows the
// light buffer's light in the final pass.
#include <cmath>
#include <memory>
#include <string>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Fixtures/BuiltinRenderingShaders.h"
#include "Tests/Fixtures/BuiltinResourcesWriter.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"

namespace
{
// Every primitive starts with this shader, whose passes match the stages of the path. The base
// pass packs the world normal from -1..1 into 0..1. The final pass samples the light buffer at its
// own screen position and undoes its exponential encoding with -log2, adding no surface colour, so
// a pixel read back is the light itself. The caster pass scales its bias by w so that the offset
// is still constant after the perspective divide. Each vertex program text holds both stages under
// VERTEX and FRAGMENT, which is why the fragment programs are empty.
const char kDeferredShader[] = R"(Shader "Test/Deferred" {
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Tags { "LightMode" = "PrePassBase" }
            Program "vp" { SubProgram "opengl " { "!!GLSL
varying vec3 normal;
#ifdef VERTEX
uniform mat4 _Object2World;
void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; normal = (_Object2World * vec4(gl_Normal, 0.0)).xyz; }
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = vec4(normalize(normal) * 0.5 + 0.5, 0.0); }
#endif
" } }
            Program "fp" { SubProgram "opengl " { "!!GLSL" } }
        }
        Pass {
            Tags { "LightMode" = "PrePassFinal" }
            Program "vp" { SubProgram "opengl " { "!!GLSL
#ifdef VERTEX
void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }
#endif
#ifdef FRAGMENT
uniform sampler2D _LightBuffer;
uniform vec4 _ScreenParams;
void main() { gl_FragColor = vec4(-log2(texture2D(_LightBuffer, gl_FragCoord.xy / _ScreenParams.xy).rgb), 1.0); }
#endif
" } }
            Program "fp" { SubProgram "opengl " { "!!GLSL" } }
        }
        Pass {
            Tags { "LightMode" = "ShadowCaster" }
            Cull Off
            Program "vp" { SubProgram "opengl " { "!!GLSL
#ifdef VERTEX
uniform vec4 korvu_LightShadowBias;
void main() {
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_Position.z += korvu_LightShadowBias.x * gl_Position.w;
}
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = vec4(0.0); }
#endif
" } }
            Program "fp" { SubProgram "opengl " { "!!GLSL" } }
        }
    }
})";

// SetUp builds the resources, quality level, target and camera that the tests share; a test then
// adds primitives and lights, calls RenderFrame and compares GroundPixel with a value worked out
// by hand. The camera's height and direction are built into GroundPixel, so the two have to change
// together.
class DeferredPixelTest : public CameraPixelTest
{
protected:
    void SetUp() override
    {
        CameraPixelTest::SetUp();
        // The window's size as the player gives it: the copy of a deferred camera lands there.
        GetEngineServices().rendering->GetWindowRect(m_SavedWindowRect);
        GetEngineServices().rendering->SetWindowRect(0, 0, kWidth, kHeight);
        m_Folder = MakeTemporaryFolder("korvu_deferred_pixels");
        m_Persistent = std::make_unique<StandalonePersistentManager>(2);
        const std::string path = m_Folder + "/korvu default resources";
        ASSERT_TRUE(WriteBuiltinResources(path));
        // The remap has to be in place before InitializeResources, so that the library path leads
        // to the file just written into the temporary folder.
        GetPersistentManager().SetPathRemap("library/korvu default resources", path);
        GetBuiltinResourceManager().InitializeResources();
        CreateBuiltinTextures();
        m_Quality = static_cast<QualitySettings*>(Object::CreateByClassID(ClassID::QualitySettings));
        m_Quality->Reset();
        SetManagerSlot(kQualitySettingsSlot, m_Quality);
        QualitySetting& level = m_Quality->GetLevel(m_Quality->GetCurrentIndex());
        // The farthest ground in view, at the corners of the image, is about 8.3 units from the
        // camera, so a distance of 15 keeps the whole picture within shadow range.
        level.shadowDistance = 15.0f;
        level.shadows = 2;
        m_Material = Material::CreateWithString(kDeferredShader, 0);
        ASSERT_TRUE(m_Material->GetShader()->IsSupported());

        // The target has the window's size, so GroundPixel's mapping holds whether it reads the
        // texture or the window.
        m_Target = static_cast<RenderTexture*>(Object::CreateByClassID(ClassID::RenderTexture));
        m_Target->SetWidth(kWidth);
        m_Target->SetHeight(kHeight);
        m_Target->SetDepthFormat(kDepthFormat24);
        ASSERT_TRUE(m_Target->Create());
        // Six units above the origin looking straight down: world +x is right, +z is up on screen.
        Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
        m_Camera = &camera;
        camera.SetRenderingPath(kRenderPathPrePass);
        camera.SetTargetTexture(m_Target);
        Transform& transform = *camera.GetGameObject().GetComponent<Transform>();
        transform.SetPosition(Vector3f(0, 6, 0));
        // A turn of 90 degrees about x, as sin 45 and cos 45 of the half angle: forward +z becomes
        // -y and up +y becomes +z.
        transform.SetRotation(Quaternionf(0.70710678f, 0, 0, 0.70710678f));
        // If the camera fell back to another path, the tests could pass or fail without touching
        // the deferred code, so SetUp stops here.
        ASSERT_EQ(camera.GetActualRenderingPath(), kRenderPathPrePass);
    }
    void TearDown() override
    {
        // Render textures and built-in textures free their surfaces while the device lives.
        RenderTexture::SetActive(nullptr);
        CleanupBuiltinTextures();
        // The pool is asked for through the pointer getter because there may be none to clean up.
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->Cleanup();
        // The camera lets go of the target before the target is deleted, and this needs the camera
        // alive, so it comes before the base TearDown.
        m_Camera->SetTargetTexture(nullptr);
        Object::DeleteObject(m_Target);
        CameraPixelTest::TearDown();
        const float* r = m_SavedWindowRect;
        GetEngineServices().rendering->SetWindowRect(r[0], r[1], r[2], r[3]);
        // The slot is emptied first so that it never points at deleted settings.
        SetManagerSlot(kQualitySettingsSlot, nullptr);
        Object::DeleteObject(m_Quality);
        // The entries are only IDs; those without a live object are skipped.
        for (const BuiltinResourceManager::Entry& entry : GetBuiltinResourceManager().GetEntries())
            if (Object* object = Object::FindByInstanceID(entry.instanceID))
                Object::DeleteObject(object);
        // The manager goes after the built-in objects are deleted and before the folder that its
        // path remap points into.
        m_Persistent.reset();
        DeletePath(m_Folder);
    }

    // A built-in primitive (3 cube, 4 plane) at the position, scaled, on the layer.
    MeshRenderer& NewPrimitive(int type, const Vector3f& position, const Vector3f& scale, int layer = 0)
    {
        Mesh* mesh = Track(static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh)));
        EXPECT_TRUE(BuildPrimitiveMesh(*mesh, type));
        GameObject& gameObject = NewGameObject({"MeshFilter", "MeshRenderer"});
        gameObject.SetLayer(uint32_t(layer));
        gameObject.GetComponent<Transform>()->SetPosition(position);
        gameObject.GetComponent<Transform>()->SetLocalScale(scale);
        gameObject.GetComponent<MeshFilter>()->SetSharedMesh(mesh);
        MeshRenderer& renderer = *gameObject.GetComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        // The material is shared between primitives, so a test wanting another look replaces slot
        // 0 of the renderer and leaves the material alone.
        renderer.SetMaterialAt(PPtr<Material>(m_Material), 0);
        return renderer;
    }
    Light& NewLight(int type, const Vector3f& position, const Quaternionf& rotation = Quaternionf::identity)
    {
        GameObject& gameObject = NewGameObject({"Light"});
        gameObject.GetComponent<Transform>()->SetPosition(position);
        gameObject.GetComponent<Transform>()->SetRotation(rotation);
        Light& light = *gameObject.GetComponent<Light>();
        light.SetType(type);
        // A dim colour keeps a fully lit pixel near 128, well short of 255, so a result that is
        // too bright shows up instead of being clipped.
        light.SetColor(ColorRGBA(0.25f, 0.25f, 0.25f, 1));
        light.SetLightmappingMode(kLightmappingRealtimeOnly);
        return light;
    }
    // The red channel of the camera target's (or the window's) pixel that shows the world point on the ground.
    int GroundPixel(float x, float z)
    {
        // Half the extent of the ground in view from 6 units up: 3.46 in z, and 4.62 in x for a 64
        // x 48 image. The mapping holds only for points at height 0.
        const float halfHeight = 6.0f * 0.57735027f; // tan 30 degrees
        const float halfWidth = halfHeight * float(kWidth) / float(kHeight);
        // World x = 2 gives 32 * (1 + 2 / 4.62) = 45.9, so column 45; x = 0 gives the middle
        // column, 32.
        const int px = int(float(kWidth) * 0.5f * (1.0f + x / halfWidth));
        const int py = int(float(kHeight) * 0.5f * (1.0f + z / halfHeight));
        // A camera without a target gives null here, which makes the window the surface that is
        // read.
        RenderTexture::SetActive(m_Camera->GetTargetTexture());
        uint8_t rgba[4] = {};
        m_Device->CaptureScreenshot(px, py, 1, 1, rgba);
        RenderTexture::SetActive(nullptr);
        return rgba[0];
    }

    std::string m_Folder;
    std::unique_ptr<StandalonePersistentManager> m_Persistent;
    QualitySettings* m_Quality = nullptr;
    Material* m_Material = nullptr;
    RenderTexture* m_Target = nullptr;
    Camera* m_Camera = nullptr;
    float m_SavedWindowRect[4] = {};
};
}

// What the final pass shows for a light of colour 0.25 (0.5 with the doubling) at the angle and
// attenuation, in 8 bits; the light buffer's 8-bit encoding loses up to about 2 of that.
int Expected(float cosAngle, float attenuation)
{
    // Adding 0.5 rounds to the nearest integer: full light gives 127.5 + 0.5 = 128, and a cosine
    // of 0.7071 gives 90.
    return int(0.5f * cosAngle * attenuation * 255.0f + 0.5f);
}

TEST_F(DeferredPixelTest, APointLightLightsThePlaneWithinItsRange)
{
    NewPrimitive(4, Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    Light& light = NewLight(kLightPoint, Vector3f(2, 1, 0));
    // LightAttenuation takes the squared distance over the squared range, hence the division by 9
    // below. The two dark points are about 4.6 and 3.2 units from the light.
    light.SetRange(3.0f);
    RenderFrame();

    // Right under the light: 1 unit away, facing it. 1.2 units aside: sqrt(2.44) away at cos 1 / sqrt(2.44).
    EXPECT_NEAR(GroundPixel(2, 0), Expected(1.0f, LightAttenuation(1.0f / 9.0f)), 3);
    EXPECT_NEAR(GroundPixel(0.8f, 0), Expected(1.0f / std::sqrt(2.44f), LightAttenuation(2.44f / 9.0f)), 3);
    EXPECT_EQ(GroundPixel(-2.5f, 0), 0) << "beyond the light's range";
    EXPECT_EQ(GroundPixel(2, 3), 0) << "beyond the light's range";
}

TEST_F(DeferredPixelTest, ACameraDrawingToTheWindowIsLitThroughATextureOfItsOwn)
{
    // Without a target the path still needs a texture to light in, and its result is then copied
    // to the window, which GroundPixel reads. The fixture still owns m_Target and deletes it.
    m_Camera->SetTargetTexture(nullptr);
    NewPrimitive(4, Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    Light& light = NewLight(kLightPoint, Vector3f(2, 1, 0));
    light.SetRange(3.0f);
    RenderFrame();

    // The same values are expected as with a texture target. A copy mirrored in x would swap the
    // bright and dark sides and fail.
    EXPECT_NEAR(GroundPixel(2, 0), Expected(1.0f, LightAttenuation(1.0f / 9.0f)), 3);
    EXPECT_EQ(GroundPixel(-2.5f, 0), 0);
    EXPECT_EQ(m_Camera->GetCurrentTargetTexture(), nullptr) << "the camera's texture went back to the pool";
}

TEST_F(DeferredPixelTest, ALayerOutsideTheLightsCullingMaskStaysUnlit)
{
    // Two small planes lie to either side of the light, one under each sampled point, so they
    // differ only in their layer.
    NewPrimitive(4, Vector3f(1.6f, 0, 0), Vector3f(0.3f, 1, 0.3f));
    NewPrimitive(4, Vector3f(-1.6f, 0, 0), Vector3f(0.3f, 1, 0.3f), 8);
    Light& light = NewLight(kLightPoint, Vector3f(0, 1, 0));
    light.SetRange(4.0f);
    // Clears bit 8 alone; layer 0 stays in the mask.
    light.SetCullingMask(~(1u << 8));
    RenderFrame();

    // Each sampled point is 1.2 aside and 1 below the light: 1.44 + 1 = 2.44 squared, over a
    // squared range of 16.
    const int lit = Expected(1.0f / std::sqrt(2.44f), LightAttenuation(2.44f / 16.0f));
    EXPECT_NEAR(GroundPixel(1.2f, 0), lit, 3) << "the plane of layer 0";
    EXPECT_EQ(GroundPixel(-1.2f, 0), 0) << "the plane of layer 8, as near to the light";
}

TEST_F(DeferredPixelTest, TheMainDirectionalLightsCollectedShadowDarkensTheGroundBehindACube)
{
    NewPrimitive(4, Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    // The cube spans heights 1 to 2. Along the 45 degree light its lower edge at z = -0.5 lands on
    // z = 0.5 and its upper edge at z = 0.5 lands on z = 2.5. Seen from 6 units up, the cube
    // itself hides the ground only out to 0.5 * 6 / 4 = 0.75, so the samples at z = 1.5 and -1.5
    // show ground and not cube.
    NewPrimitive(3, Vector3f(0, 1.5f, 0), Vector3f(1, 1, 1));
    // Shining down at 45 degrees towards +z: the cube's shadow falls on z from about 0.5 to 2.5.
    Light& light = NewLight(kLightDirectional, Vector3f(0, 5, 0), Quaternionf(0.38268343f, 0, 0, 0.92387953f));
    light.SetShadows(kShadowHard);
    // At full strength the shadow removes all of the light, which is why the shadowed pixels can
    // be compared with exactly 0.
    light.GetShadowSettings().m_Strength = 1.0f;
    RenderFrame();

    const int lit = Expected(0.70710678f, 1.0f);
    EXPECT_NEAR(GroundPixel(2.0f, 1.5f), lit, 3) << "beside the shadow";
    EXPECT_EQ(GroundPixel(0, 1.5f), 0) << "in the cube's shadow";
    EXPECT_EQ(GroundPixel(0.2f, 2.2f), 0) << "in the cube's shadow";
    EXPECT_NEAR(GroundPixel(0, -1.5f), lit, 3) << "on the light's side of the cube";
    EXPECT_NEAR(GroundPixel(-2.0f, 1.5f), lit, 3) << "beside the shadow";
}

TEST_F(DeferredPixelTest, EveryHiddenRenderingShaderCompilesEachOfItsVariants)
{
    for (const BuiltinShaderText& text : GetBuiltinRenderingShaders())
    {
        // Fetching by name through the resource manager also checks that the shader can be found
        // among the built-in resources. A missing one ends the test, since the pointer is used
        // next.
        Object* shader = GetBuiltinResourceManager().GetResource(ClassID::Shader, text.name + ".shader");
        ASSERT_NE(shader, nullptr) << text.name;
        EXPECT_TRUE(static_cast<Shader*>(shader)->IsSupported()) << text.name;
    }
}

TEST_F(DeferredPixelTest, AForwardCameraAskingForItsDepthTextureDrawsTheOpaqueDepthBeforeTheScene)
{
    // Overrides the deferred path chosen in SetUp; the target and the view stay the same.
    m_Camera->SetRenderingPath(kRenderPathForward);
    m_Camera->SetDepthTextureMode(1);
    // The ground is kept small so that the point at (2.5, 2.5) has nothing opaque behind it.
    NewPrimitive(4, Vector3f(0, 0, 0), Vector3f(0.3f, 1, 0.3f));
    // A transparent plane above the ground shows the depth texture where it covers the view.
    Material* probe = Material::CreateWithString(R"(Shader "Test/DepthProbe" {
    SubShader {
        Tags { "Queue" = "Transparent" }
        Pass {
            ZWrite Off Cull Off
            Program "vp" { SubProgram "opengl " { "!!GLSL
#ifdef VERTEX
void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
uniform vec4 _ScreenParams;
void main() { gl_FragColor = vec4(texture2D(_CameraDepthTexture, gl_FragCoord.xy / _ScreenParams.xy).rrr, 1.0); }
#endif
" } }
            Program "fp" { SubProgram "opengl " { "!!GLSL" } }
        }
    }
})", 0);
    ASSERT_TRUE(probe->GetShader()->IsSupported());
    // The cover lies only 3 units from the camera. Being transparent it has to stay out of the
    // depth texture; otherwise the probe would show its own depth instead of the ground's.
    MeshRenderer& cover = NewPrimitive(4, Vector3f(0, 3, 0), Vector3f(1, 1, 1));
    cover.SetMaterialAt(PPtr<Material>(probe), 0);
    RenderFrame();

    // The ground lies 6 units in front of the camera everywhere it is seen.
    const float n = m_Camera->GetNear(), f = m_Camera->GetFar();
    // The perspective depth of a point 6 units along the view axis, moved from -1..1 to 0..1. With
    // near 1 and far 11, for example, it is 0.5 * (1.2 - 0.367) + 0.5 = 0.917, or 234 in 8 bits.
    // Depth is measured along the axis, so it is the same all over the flat ground.
    const float depth = 0.5f * ((f + n) / (f - n) - 2.0f * f * n / ((f - n) * 6.0f)) + 0.5f;
    EXPECT_NEAR(GroundPixel(0.5f, 0.5f), int(depth * 255.0f + 0.5f), 2) << "the ground's depth";
    EXPECT_EQ(GroundPixel(2.5f, 2.5f), 255) << "nothing drawn: the cleared depth";
}

// A script destroys the camera's target or the camera's own texture, which the deferred path draws
// into, while the camera renders, then clears the camera: the rest of the path draws without it and
// gives back every texture it took.
TEST_F(DeferredPixelTest, ATextureDestroyedWhileTheCameraRendersLeavesThePathWithoutIt)
{
    // One case: whether the camera has a target, which texture the script destroys, and the
    // message during which it does so.
    struct DestroyedWhileRendering
    {
        const char* name;
        bool withTarget;
        bool destroysTarget; // else the camera's own texture
        // Compared by address with the message the probe reports, so it has to be one of the
        // kHeard constants and not merely equal text.
        const char* message;
    };
    const DestroyedWhileRendering cases[] = {
        {"the target, from OnPreRender", true, true, kHeardPreRender},
        {"the target, from OnPostRender", true, true, kHeardPostRender},
        {"its own texture with a target, from OnPreRender", true, false, kHeardPreRender},
        {"its own texture drawing to the window, from OnPreRender", false, false, kHeardPreRender},
        {"its own texture drawing to the window, from OnPostRender", false, false, kHeardPostRender},
    };
    NewPrimitive(4, Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    NewPrimitive(3, Vector3f(0, 1.5f, 0), Vector3f(1, 1, 1));
    // A shadowed light and a point light make the frame take shadow textures as well as the light
    // buffer, so there is more to give back.
    Light& sun = NewLight(kLightDirectional, Vector3f(0, 5, 0), Quaternionf(0.38268343f, 0, 0, 0.92387953f));
    sun.SetShadows(kShadowHard);
    NewLight(kLightPoint, Vector3f(2, 1, 0)).SetRange(3.0f);
    for (const DestroyedWhileRendering& test : cases)
    {
        SCOPED_TRACE(test.name);
        RenderTexture* target = nullptr;
        if (test.withTarget)
        {
            // Each case gets a target of its own because the script may destroy it; m_Target is
            // left for the fixture.
            target = static_cast<RenderTexture*>(Object::CreateByClassID(ClassID::RenderTexture));
            target->SetWidth(kWidth);
            target->SetHeight(kHeight);
            target->SetDepthFormat(kDepthFormat24);
            ASSERT_TRUE(target->Create());
        }
        m_Camera->SetTargetTexture(target);
        // The ID is kept because the pointer may be dangling after the frame; an ID can still be
        // looked up.
        const InstanceID targetID = target != nullptr ? target->GetInstanceID() : 0;
        InstanceID destroyed = 0;
        bool noneAfterwards = false;
        // The callback captures this iteration's locals by reference, so it is removed right after
        // the frame. A nonzero destroyed also makes it act once, however often the message
        // arrives.
        VisibilityProbe::onMessage = [&](Component&, const char* what) {
            if (what != test.message || destroyed != 0)
                return;
            RenderTexture* doomed = test.destroysTarget ? m_Camera->GetTargetTexture() : m_Camera->GetCurrentTargetTexture();
            if (doomed == nullptr)
                return;
            // Read before the destruction, after which the pointer must not be used.
            destroyed = doomed->GetInstanceID();
            DestroyObjectImmediately(doomed);
            // Noted at once, inside the callback, since by the end of the frame the camera has
            // moved on to its final target.
            noneAfterwards = m_Camera->GetCurrentTargetTexture() == nullptr;
            // Clearing right after the loss is the hard moment: the camera may have no current
            // texture at all.
            m_Camera->DoClear();
        };
        RenderFrame();
        VisibilityProbe::onMessage = nullptr;

        // Stays 0 if the message never came or the camera had no such texture, in which case the
        // checks below would prove nothing.
        ASSERT_NE(destroyed, 0) << "the script found the texture";
        EXPECT_EQ(Object::FindByInstanceID(destroyed), nullptr);
        // The deferred path draws into the camera's own texture whether or not there is a target.
        EXPECT_EQ(noneAfterwards, !test.destroysTarget);
        // Both are null when the target was destroyed or never set, and both are the target in the
        // one case where it survives.
        EXPECT_EQ(m_Camera->GetCurrentTargetTexture(), m_Camera->GetTargetTexture());
        // Taken and held textures are counted separately, and both must return to zero even though
        // the script destroyed one behind the pool's back.
        EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u);
        EXPECT_EQ(GetRenderBufferManager().GetHeldCount(), 0u);
        // Finds a target only in the case that destroyed the camera's own texture instead.
        if (Object* left = Object::FindByInstanceID(targetID))
            Object::DeleteObject(left);
    }
    m_Camera->SetTargetTexture(m_Target);
}
