// The deferred pre-pass lighting path on the recording device: the stencil layer map and the
// stencil values, the light buffer without lights, lights drawn as quads or shapes with their
// stencil tests, and objects without a pre-pass sub-shader handed back.
#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/PrePassRenderLoop.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Rendering/CameraTestSupport.h"

namespace
{
// Checks the deferred pre-pass path at two levels. Plain functions that turn excluded layers,
// lightmapping and shadow distance into stencil bits are called directly with hand-worked values.
// Whole runs go through a fixture that installs a recording device, puts settings, quality and
// shader-mapper objects into their manager slots, and builds small scenes of lights and quads. Its
// Render helper culls, builds the entry list by hand and runs one path object; the tests then read
// that path's counters and buffers, the draws noted by each renderer and the device's call log.
// Capabilities and keywords are global, so they are set up before a run and put back afterwards.
TEST(PrePassStencil, TheFirstFourExcludedLayersGetBitsThreeToSix)
{
    StencilLayerMap map;
    // The set bits are the excluded layers, and bits are handed out from the lowest layer up: 2,
    // 5, 6 and 9 get 3, 4, 5 and 6. The count still includes layer 20, so it can exceed the number
    // of layers that own a bit.
    BuildStencilLayerMap((1u << 2) | (1u << 5) | (1u << 6) | (1u << 9) | (1u << 20), map);
    EXPECT_EQ(map.count, 5);
    EXPECT_EQ(map.bits[2], 3);
    EXPECT_EQ(map.bits[5], 4);
    EXPECT_EQ(map.bits[6], 5);
    EXPECT_EQ(map.bits[9], 6);
    EXPECT_EQ(map.bits[20], -1) << "a fifth excluded layer gets no bit";
    EXPECT_EQ(map.bits[0], -1);

    // Each row gives the inputs and the full stencil value expected, so a change to one bit shows
    // up as a wrong number.
    struct Case
    {
        bool lightmapped, beyond;
        int layer, value;
    };
    // Bit 0 is set in each row, bit 1 (2) is added when the object is not lightmapped, and bit 2
    // (4) when it is beyond the shadow distance. A mapped layer adds its own bit: layer 5 has bit
    // 4, so the lightmapped, distant object gets 1 + 4 + 16 = 21. Layer 9 has bit 6, which gives 3
    // + 64 = 67, while layer 20 has no bit and stays at 3.
    const Case cases[] = {{false, false, 0, 3}, {true, false, 0, 1}, {false, true, 0, 7}, {true, true, 5, 1 | 4 | 16},
                          {false, false, 20, 3}, {false, false, 9, 3 | 64}};
    for (const Case& c : cases)
        EXPECT_EQ(CalculateDeferredStencilValue(c.lightmapped, c.beyond, c.layer, map), c.value) << c.layer;

    // A light that leaves out layer 5 tests its bit; real-time-only lights skip the lightmap bit.
    const uint32_t allBut5 = ~(1u << 5);
    // Layer 5 owns bit 4, so its 0x10 joins the base mask 0x03 and the light reads 0x13. The other
    // mapped layers stay out of the mask because this light does not exclude them.
    EXPECT_EQ(CalculateLightStencilReadMask(allBut5, false, false, map), 0x03u | 0x10u);
    EXPECT_EQ(CalculateLightStencilReadMask(allBut5, true, false, map), 0x01u | 0x10u);
    // The last flag adds bit 2, the one objects beyond the shadow distance carry: 0x03 + 0x04 =
    // 0x07.
    EXPECT_EQ(CalculateLightStencilReadMask(~0u, false, true, map), 0x07u);
    EXPECT_EQ(CalculateLightStencilReadMask(~(1u << 20), false, false, map), 0x03u) << "unmapped layers cannot be excluded";
}

// Owns the objects in the manager slots and one path object. Tests add cameras, lights and
// renderers through the helpers, call Render, and read the results from the path or the device
// log.
class PrePassTest : public CameraTestBase
{
protected:
    void SetUp() override
    {
        CameraTestBase::SetUp();
        m_Device = &InstallSharedRecordingDevice();
        // The capabilities are copied before the first change below, because TearDown writes this
        // copy back for the tests that follow.
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.maxRenderTextureSize = 2048;
        gGraphicsCaps.maxTextureSize = 2048;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        m_Settings = static_cast<RenderSettings*>(Object::CreateByClassID(ClassID::RenderSettings));
        m_Settings->Reset();
        SetManagerSlot(kRenderSettingsSlot, m_Settings);
        m_Quality = static_cast<QualitySettings*>(Object::CreateByClassID(ClassID::QualitySettings));
        m_Quality->Reset();
        SetManagerSlot(kQualitySettingsSlot, m_Quality);
        m_Mapper = static_cast<ScriptMapper*>(Object::CreateByClassID(ClassID::ScriptMapper));
        SetManagerSlot(kScriptMapperSlot, m_Mapper);
        // A stand-alone one-pass shader is enough here, as the device records calls instead of
        // shading. It has to be in the mapper under this name before a run: without it the path
        // draws no lights.
        Shader* lighting = static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader));
        lighting->SetScript("Shader \"Hidden/Internal-PrePassLighting\" { SubShader { Pass { Color (1,1,1,1) } } }");
        m_Mapper->AddShader(lighting, "Hidden/Internal-PrePassLighting");
        // The keyword set is global, so it starts from zero here and is cleared again in TearDown;
        // otherwise keywords left by one test could change the passes of the next.
        GetGlobalShaderKeywordSet() = 0;
    }
    // The scene goes first, then the pooled render buffers, then the managers, and the device
    // last, so whatever is released on the way still finds a device installed.
    void TearDown() override
    {
        CameraTestBase::TearDown();
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->Cleanup();
        for (auto [slot, object] : {std::pair<int, Object*>{kRenderSettingsSlot, m_Settings}, {kQualitySettingsSlot, m_Quality},
                                    {kScriptMapperSlot, m_Mapper}})
        {
            // The slot is emptied before its object is deleted, so no lookup through the slot can
            // reach a deleted manager.
            SetManagerSlot(slot, nullptr);
            Object::DeleteObject(object);
        }
        gGraphicsCaps = m_SavedCaps;
        GetGlobalShaderKeywordSet() = 0;
        SetGfxDevice(nullptr);
    }
    Light& NewLight(int type, const Vector3f& position)
    {
        GameObject& gameObject = NewGameObject({"Light"});
        gameObject.GetComponent<Transform>()->SetPosition(position);
        Light& light = *gameObject.GetComponent<Light>();
        light.SetType(type);
        // Real-time only keeps the lightmap bit out of the light's stencil read mask. That is why
        // the light tests expect masks built on 1 and not on 3.
        light.SetLightmappingMode(kLightmappingRealtimeOnly);
        return light;
    }
    // A quad renderer in front of the camera with a material that has a pre-pass sub-shader (or
    // only a plain pass).
    TestRenderer& NewObject(const Vector3f& position, bool prePass, int layer = 0)
    {
        // The first shader has the two passes the path looks for, so its object is drawn twice, in
        // the base and in the final pass. The second has neither, so its object ends up among the
        // leftovers.
        const char* text = prePass ? "Shader \"Test/PrePass\" { SubShader {"
                                     " Pass { Tags { \"LightMode\" = \"PrePassBase\" } Color (0,0,1,1) }"
                                     " Pass { Tags { \"LightMode\" = \"PrePassFinal\" } Color (1,1,1,1) } } }"
                                   : "Shader \"Test/Plain\" { SubShader { Pass { Color (1,0,0,1) } } }";
        Material* material = Material::CreateWithString(text, 0);
        TestRenderer& renderer = NewRendererAt(prePass ? "pre" : "plain", position, layer);
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(material, 0);
        return renderer;
    }
    // Asks for the path without checking that the capabilities allow it. Render runs the path
    // object directly, so the request matters to the tests that let the camera choose for itself.
    Camera& PrePassCamera()
    {
        Camera& camera = NewCamera();
        camera.SetRenderingPath(kRenderPathPrePass);
        return camera;
    }
    // Renders the camera's opaque list through the deferred path.
    DeferredPrePassRenderPath& Render(Camera& camera)
    {
        // New renderers are queued, so they are brought up to date before culling reads them.
        // Culling in turn comes before the loop below, which walks the visible nodes it produced.
        Renderer::UpdateQueuedRenderers();
        NextFrame();
        camera.Cull();
        RenderPathContext& context = camera.GetRenderPathContext();
        context.Setup(camera, true);
        RenderQueueEntries entries;
        for (VisibleRecord* record : camera.GetVisibleNodes())
        {
            BaseRenderer& renderer = *record->node->renderer;
            // Queue and depth are fixed for all entries, so the lists do not depend on where a
            // test puts its objects.
            RenderQueueEntry entry{};
            // Material 0 is resolved and then used without a check, so each visible renderer needs
            // a material in its first slot.
            entry.material = renderer.GetMaterial(0).Resolve();
            entry.queue = 2000;
            entry.visibleRecord = record;
            entry.shader = entry.material->GetShader();
            entry.depth = 5.0f;
            entries.push_back(entry);
        }
        // Clearing the log right before the run leaves only the path's own calls in it, so counts
        // are per Render and not per test. The renderers' draw lists are not cleared and keep
        // growing.
        m_Device->ClearCalls();
        m_Path.Run(context, entries, true);
        return m_Path;
    }
    // Matches by prefix: "ImmediateBegin" counts each such call, while "ImmediateBegin 2" counts
    // those with that first argument.
    int Count(const std::string& prefix) const { return m_Device->CountCalls(prefix); }

    RecordingGfxDevice* m_Device = nullptr;
    GraphicsCapabilities m_SavedCaps;
    RenderSettings* m_Settings = nullptr;
    QualitySettings* m_Quality = nullptr;
    ScriptMapper* m_Mapper = nullptr;
    // Kept for the whole test and returned by reference from Render, so a second Render replaces
    // the results seen through an earlier reference.
    DeferredPrePassRenderPath m_Path;
};

// With no light to accumulate, a tiny white buffer stands for full light, and the final pass can
// read it as it would read a real one. The plain object checks the hand-over: it is listed as a
// leftover and has still been drawn once by the time the run returns.
TEST_F(PrePassTest, WithoutLightsTheFinalPassReadsAWhiteSixteenPixelLightBuffer)
{
    Camera& camera = PrePassCamera();
    TestRenderer& object = NewObject(Vector3f(0, 0, 5), true);
    TestRenderer& plain = NewObject(Vector3f(1, 0, 5), false);
    DeferredPrePassRenderPath& path = Render(camera);

    ASSERT_NE(path.GetLightBuffer(), nullptr);
    EXPECT_EQ(path.GetLightBuffer()->GetWidth(), 16);
    EXPECT_EQ(path.GetLightBuffer()->GetHeight(), 16);
    EXPECT_EQ(path.GetLightsDrawn(), 0);
    EXPECT_EQ(Count("Clear 1 1 1 1 1"), 1) << "the light buffer is cleared to white";
    // The pre-pass object draws in the base and the final pass; the plain one goes forward once.
    EXPECT_EQ(object.draws.size(), 2u);
    ASSERT_EQ(path.GetLeftovers().size(), 1u);
    EXPECT_EQ(path.GetLeftovers()[0].visibleRecord->node->renderer, static_cast<BaseRenderer*>(&plain));
    EXPECT_EQ(plain.draws.size(), 1u);
}

TEST_F(PrePassTest, LightsDrawQuadsNearTheCameraShapesFarAwayAndTestTheirStencilBits)
{
    Camera& camera = PrePassCamera();
    NewObject(Vector3f(0, 0, 5), true);
    // Layer 5 is the one the far light leaves out. It is the only excluded layer, so it takes the
    // first layer bit, 3, and this object's stencil value is 3 + 8 = 11.
    NewObject(Vector3f(1, 0, 5), true, 5);
    Light& inside = NewLight(kLightPoint, Vector3f(0, 0, 1)); // its sphere holds the camera
    // The sphere reaches from z = -2 to z = 4. The far light's reaches from 38 to 42, well in
    // front of the camera, so it can be drawn as a shape.
    inside.SetRange(3.0f);
    Light& far = NewLight(kLightPoint, Vector3f(0, 0, 40));
    far.SetRange(2.0f);
    far.SetCullingMask(~(1u << 5));
    DeferredPrePassRenderPath& path = Render(camera);

    EXPECT_EQ(path.GetLightsDrawn(), 2);
    ASSERT_NE(path.GetLightBuffer(), nullptr);
    // Wider than 16 shows that a real light buffer was made and not the small white one used
    // without lights.
    EXPECT_GT(path.GetLightBuffer()->GetWidth(), 16);
    // One quad (four immediate vertices with their view rays) for the near light, a sphere for the far one.
    EXPECT_EQ(Count("ImmediateBegin 2"), 1);
    EXPECT_GE(Count("ImmediateBegin"), 2);
    // Base pass: the objects' stencil values written with "always, replace" (3, and 3 | 8 on
    // layer 5); light passes: "equal" against reference 1, the far light also reading layer 5's bit.
    std::vector<int> refs;
    for (const std::string& call : m_Device->GetCalls())
    {
        // The reference is read as the last number of the call, so both kinds of call must end
        // with it; std::stoi throws on text that is not a number and would fail the test.
        if (call.rfind("SetStencilState", 0) == 0 || call.rfind("SetStencilRef", 0) == 0)
            refs.push_back(std::stoi(call.substr(call.rfind(' ') + 1)));
    }
    EXPECT_NE(std::find(refs.begin(), refs.end(), 3), refs.end());
    EXPECT_NE(std::find(refs.begin(), refs.end(), 11), refs.end()) << "layer 5 is the first excluded layer: bit 3";
    // Write mask 127 covers bits 0 to 6, the highest bit a layer can get, and leaves bit 7
    // untouched.
    EXPECT_EQ(Count("SetStencilState 1 255 127 8 0 0 2 8 0 0 2"), 1) << "base pass: write mask 0x7F, replace";
    EXPECT_EQ(Count("SetStencilState 1 1 255 3 0 0 0 3 0 0 0 1"), 1) << "the near light";
    // The read mask is 1 + 8 = 9 and the reference is 1. The layer 0 object holds 3, and 3 & 9 =
    // 1, so it is lit. The layer 5 object holds 11, and 11 & 9 = 9, so it is left out. The near
    // light reads bit 0 alone and lights both.
    EXPECT_EQ(Count("SetStencilState 1 9 255 3 0 0 0 3 0 0 0 1"), 1) << "the far light leaves layer 5 out";

    // Baked-only lights and lights with an empty mask are skipped.
    far.SetLightmappingMode(kLightmappingBakedOnly);
    far.SetActuallyLightmapped(true);
    inside.SetCullingMask(0);
    // The same path object has just drawn two lights, so this also shows that the count and the
    // buffer size are worked out afresh on each run.
    EXPECT_EQ(Render(camera).GetLightsDrawn(), 0);
    EXPECT_EQ(Render(camera).GetLightBuffer()->GetWidth(), 16);
}
}

namespace
{
// Runs the whole way from the render manager through the camera, not through Render, so the camera
// picks the path itself and cleans up after it.
TEST_F(PrePassTest, ACameraAskingForThePrePassPathRunsItAndGivesItsBuffersBack)
{
    gGraphicsCaps.shaderCaps = 30;
    gGraphicsCaps.hasFragmentPrograms = true;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    gGraphicsCaps.hasPackedDepthStencil = true;
    gGraphicsCaps.hasTwoSidedStencil = true;
    Camera& camera = PrePassCamera();
    // Checked before anything is drawn, because the cast to the deferred path further down is
    // valid only if the camera really settled on this path.
    ASSERT_EQ(camera.GetActualRenderingPath(), kRenderPathPrePass);
    TestRenderer& object = NewObject(Vector3f(0, 0, 5), true);
    TestRenderer& plain = NewObject(Vector3f(1, 0, 5), false);
    Light& light = NewLight(kLightPoint, Vector3f(0, 0, 3));
    light.SetRange(4.0f);

    Renderer::UpdateQueuedRenderers();
    NextFrame();
    m_Device->ClearCalls();
    m_RenderManager->RenderScreenCameras();
    EXPECT_EQ(object.draws.size(), 2u) << "base and final pass";
    EXPECT_EQ(plain.draws.size(), 1u) << "drawn forward after the pre-pass";
    EXPECT_GE(m_Device->CountCalls("SetStencilState 1 255 127"), 1);
    ASSERT_NE(camera.GetRenderPathContext().deferredPath, nullptr);
    // This is the path object the camera's context owns; the fixture's m_Path takes no part in
    // this test.
    EXPECT_EQ(static_cast<DeferredPrePassRenderPath&>(*camera.GetRenderPathContext().deferredPath).GetLightsDrawn(), 1);
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u) << "normals and light buffers went back to the pool";
}
}

namespace
{
TEST_F(PrePassTest, TheMainDirectionalLightsShadowsAreCollectedIntoScreenSpaceAndBlurredWhenSoft)
{
    gGraphicsCaps.shaderCaps = 30;
    gGraphicsCaps.hasRenderToCubemap = true;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    gGraphicsCaps.videoMemoryMB = 256.0f;
    // The settings are changed on the level in use, which is the one the shadow code is meant to
    // see during the runs below.
    QualitySetting& quality = m_Quality->GetLevel(m_Quality->GetCurrentIndex());
    quality.shadows = 2;
    quality.shadowDistance = 50.0f;
    // Collection and blur each look for a shader of their own, so one-pass versions are registered
    // before the first run.
    for (const char* name : {"Hidden/Internal-PrePassCollectShadows", "Hidden/Shadow-ScreenBlur"})
    {
        Shader* shader = static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader));
        shader->SetScript(std::string("Shader \"") + name + "\" { SubShader { Pass { Color (1,1,1,1) } } }");
        m_Mapper->AddShader(shader, name);
    }
    Camera& camera = PrePassCamera();
    // A pre-pass object that also casts.
    Material* material = Material::CreateWithString("Shader \"Test/PrePassCaster\" { SubShader {"
                                                    " Pass { Tags { \"LightMode\" = \"PrePassBase\" } }"
                                                    " Pass { Tags { \"LightMode\" = \"PrePassFinal\" } }"
                                                    " Pass { Tags { \"LightMode\" = \"ShadowCaster\" } } } }",
                                                    0);
    TestRenderer& object = NewRendererAt("caster", Vector3f(0, 0, 5));
    object.SetMaterialCount(1);
    object.SetMaterialAt(material, 0);
    Light& sun = NewLight(kLightDirectional, Vector3f(0, 10, 0));
    // Half the angle is 22.5 degrees, with sine 0.3827 and cosine 0.9239, so this turns the light
    // by 45 degrees about x and takes +z to about (0, -0.71, 0.71).
    sun.GetGameObject().GetComponent<Transform>()->SetRotation(Quaternionf(0.38268343f, 0, 0, 0.92387953f));
    // The collected texture belongs to the main light, so the test stops here if the sun was not
    // chosen as such.
    ASSERT_EQ(m_Settings->GetLightManager().GetMainLight(), &sun);

    for (int shadows : {kShadowHard, kShadowSoft})
    {
        SCOPED_TRACE(shadows);
        sun.SetShadows(shadows);
        DeferredPrePassRenderPath& path = Render(camera);
        RenderTexture* collected = path.GetMainShadowTexture();
        ASSERT_NE(collected, nullptr);
        EXPECT_EQ(collected->GetWidth(), int(camera.GetPixelRect().width));
        EXPECT_EQ(collected->GetColorFormat(), kRTFormatARGB32);
        // The map, the collection quad and, for soft shadows, the blur quad.
        EXPECT_EQ(m_Device->CountCalls("ImmediateBegin 2"), shadows == kShadowSoft ? 3 : 2);
        EXPECT_GE(object.draws.size(), 3u) << "base pass, caster pass and final pass";
        // Draws add up over runs. Without clearing them, those of the hard-shadow run would
        // satisfy the check for the soft one.
        object.draws.clear();
        // Render leaves the temporary textures with the context, so they are given back here
        // before the next shadow mode asks for its own.
        camera.GetRenderPathContext().ReleaseTempTextures();
    }
}
}

namespace
{
TEST_F(PrePassTest, WithoutTheLightingShaderNoLightIsDrawn)
{
    std::vector<Object*> shaders;
    Object::FindAllDerivedObjectPointers(ClassID::Shader, &shaders);
    // Walks the shader objects found alive, not just the lighting shader, so the mapper is left
    // without it whatever else a test has created. It has to come after SetUp, which registers it,
    // and before the run.
    for (Object* shader : shaders)
        m_Mapper->RemoveShader(static_cast<Shader*>(shader));
    Camera& camera = PrePassCamera();
    NewObject(Vector3f(0, 0, 5), true);
    // Position and range are those of the light that is drawn when a camera runs the path itself,
    // so the missing shader is what keeps this one out.
    NewLight(kLightPoint, Vector3f(0, 0, 3)).SetRange(4.0f);
    DeferredPrePassRenderPath& path = Render(camera);
    EXPECT_EQ(path.GetLightsDrawn(), 0);
    ASSERT_NE(path.GetLightBuffer(), nullptr);
    EXPECT_EQ(path.GetLightBuffer()->GetWidth(), 16) << "the final pass reads full light";
}
}
