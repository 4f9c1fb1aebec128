// Culling a camera's view of the scene: layers, per-layer distances, the frustum, the visibility
// messages across cameras and frames, OnWillRenderObject, recursion, flushing while a render is in
// progress, and visible records that scripts destroy between a camera's cull and its render.
#include <algorithm>
#include <tuple>

#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Rendering/CameraTestSupport.h"

namespace
{
class CullingTest : public CameraTestBase
{
protected:
    void TearDown() override
    {
        CameraTestBase::TearDown();
        SetGfxDevice(nullptr);
    }
    std::vector<std::string> VisibleNames(Camera& camera)
    {
        std::vector<std::string> names;
        for (VisibleRecord* record : camera.GetVisibleNodes())
            names.push_back(Scene::GetRendererComponent(*record->node)->GetName());
        return names;
    }
    int CountHeard(const std::string& line) { return int(std::count(Heard().begin(), Heard().end(), line)); }
};
}

TEST_F(CullingTest, LayersDistancesAndTheFrustumDecideWhatIsVisible)
{
    Camera& camera = NewCamera();
    NewRendererAt("Near5", Vector3f(0, 0, 40), 5);
    NewRendererAt("Far5", Vector3f(0, 0, 60), 5);
    NewRendererAt("Far4", Vector3f(0, 0, 60), 4);
    NewRendererAt("Behind", Vector3f(0, 0, -10), 4);
    NewRendererAt("Aside", Vector3f(200, 0, 60), 4);
    NewRendererAt("Beyond", Vector3f(0, 0, 1200), 4);
    NewRendererAt("Layer7", Vector3f(0, 0, 20), 7);
    Renderer::UpdateQueuedRenderers();
    float distances[kLayerCount] = {};
    distances[5] = 50.0f;
    camera.SetLayerCullDistances(distances);
    camera.SetCullingMask(~(1u << 7));

    camera.Cull();
    EXPECT_EQ(VisibleNames(camera), (std::vector<std::string>{"Near5", "Far4"}));
    float offsets[kLayerCount];
    camera.GetLayerCullDistanceOffsets(offsets);
    EXPECT_FLOAT_EQ(offsets[5], -950.0f);
    EXPECT_FLOAT_EQ(offsets[4], 0.0f);
}

TEST_F(CullingTest, MaskZeroCullsNothingButStillSendsPreCull)
{
    Camera& camera = NewCamera();
    NewRendererAt("R", Vector3f(0, 0, 10));
    Renderer::UpdateQueuedRenderers();
    camera.SetCullingMask(0);
    camera.Cull();
    EXPECT_TRUE(camera.GetVisibleNodes().empty());
    EXPECT_EQ(Heard(), (std::vector<std::string>{"precull:Cam"}));
}

TEST_F(CullingTest, VisibleOnceForSeveralCamerasInvisibleAtTheStartOfTheFrameAfterAnUnseenFrame)
{
    Camera& a = NewCamera("A");
    Camera& b = NewCamera("B");
    TestRenderer& renderer = NewRendererAt("R", Vector3f(0, 0, 10));
    Renderer::UpdateQueuedRenderers();

    // Frame n: both cameras see it, one message; the will-render message follows each culling.
    NextFrame();
    a.Cull();
    b.Cull();
    EXPECT_EQ(CountHeard("+R"), 1);
    EXPECT_EQ(CountHeard("will:R"), 2);
    EXPECT_EQ(VisibleNames(b), (std::vector<std::string>{"R"}));
    const int n = Frame();

    // Frame n + 1: no camera sees it (its cameras look away); the start of frame n + 1 checks frame n.
    m_Scene->EndFrameVisibility(n);
    NextFrame();
    a.SetCullingMask(0);
    b.SetCullingMask(0);
    a.Cull();
    b.Cull();
    EXPECT_TRUE(renderer.IsVisibleInScene());
    EXPECT_EQ(CountHeard("-R"), 0);

    // Start of frame n + 2: frame n + 1's stamps are checked and it becomes invisible.
    m_Scene->EndFrameVisibility(n + 1);
    EXPECT_EQ(CountHeard("-R"), 1);
    EXPECT_FALSE(renderer.IsVisibleInScene());

    // Seen again in frame n + 2: visible again.
    NextFrame();
    a.SetCullingMask(~0u);
    a.Cull();
    EXPECT_EQ(CountHeard("+R"), 2);
}

TEST_F(CullingTest, RecursiveCullingOfTheSameCameraIsRefusedAndTheOuterCullingCompletes)
{
    Camera& camera = NewCamera();
    NewRendererAt("R", Vector3f(0, 0, 10));
    NewRendererAt("S", Vector3f(1, 0, 10));
    Renderer::UpdateQueuedRenderers();
    LogRecorder log;
    bool inner = false;
    VisibilityProbe::onMessage = [&](Component& receiver, const char* what) {
        if (what == kHeardWillRender && !inner && std::string(receiver.GetName()) == "R")
        {
            inner = true;
            camera.GetCuller()->Cull(CullingParameters(), camera.GetWorldToClipMatrix(), ~0u,
                                     std::vector<float>(kLayerCount, 0.0f).data(), nullptr, camera.GetVisibleNodes(),
                                     false, Frame());
        }
    };
    camera.Cull();
    EXPECT_EQ(log.Count("Recursive culling with the same camera is not possible"), 1);
    EXPECT_EQ(VisibleNames(camera), (std::vector<std::string>{"R", "S"}));
    EXPECT_EQ(CountHeard("will:S"), 1);
}

TEST_F(CullingTest, RenderersLeavingTheSceneDuringCullingLeaveTheWalkIntact)
{
    Camera& camera = NewCamera();
    TestRenderer& first = NewRendererAt("First", Vector3f(0, 0, 10));
    TestRenderer& second = NewRendererAt("Second", Vector3f(1, 0, 10));
    NewRendererAt("Third", Vector3f(2, 0, 10));
    Renderer::UpdateQueuedRenderers();
    // The first becoming visible switches off itself and the next one.
    VisibilityProbe::onMessage = [&](Component& receiver, const char* what) {
        if (what == kHeardVisible && std::string(receiver.GetName()) == "First")
        {
            first.SetEnabled(false);
            second.SetEnabled(false);
        }
    };
    camera.Cull();
    EXPECT_EQ(VisibleNames(camera), (std::vector<std::string>{"Third"}));
    EXPECT_EQ(CountHeard("-First"), 1);
    EXPECT_EQ(CountHeard("+Second"), 0);
}

TEST_F(CullingTest, FlushDuringARenderNeverLeavesAQueueEntryOnAFreedRecord)
{
    InstallSharedRecordingDevice();
    Camera& camera = NewCamera();
    camera.SetClearFlags(kCameraClearSolidColor);
    Material* material = GetDefaultMaterial();
    std::vector<TestRenderer*> renderers;
    for (int i = 0; i < 4; i++)
    {
        TestRenderer& renderer = NewRendererAt("R", Vector3f(float(i), 0, 10.0f + float(i)));
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(material, 0);
        renderers.push_back(&renderer);
    }
    Renderer::UpdateQueuedRenderers();
    LogRecorder log;
    // The first renderer drawn flushes every culler and record, as a level switch would; the
    // second one then disables itself while it draws.
    int drawn = 0;
    for (TestRenderer* renderer : renderers)
        renderer->onRender = [&](TestRenderer& self) {
            if (++drawn == 1)
                FlushAllCullers();
            else
                self.SetEnabled(false);
        };
    camera.Cull();
    ASSERT_EQ(camera.GetVisibleNodes().size(), 4u);
    camera.Render(kRenderFlagSetRenderTarget, nullptr, std::string());
    // Only the first entry drew: the others' records lost their renderers with the flush.
    EXPECT_EQ(drawn, 1);
    EXPECT_GE(log.Count("Flushing Culler but we havent completed rendering."), 1);
    EXPECT_TRUE(camera.GetVisibleNodes().empty());
    EXPECT_EQ(camera.GetRenderPathContext().opaqueEntries.size(), 0u);
    EXPECT_EQ(Scene::GetVisibleRecordCount(), 0);
    EXPECT_EQ(GetRenderingCounter(), 0);

    // The next frame culls and draws all four again.
    for (TestRenderer* renderer : renderers)
        renderer->onRender = nullptr;
    NextFrame();
    camera.Cull();
    camera.Render(kRenderFlagSetRenderTarget, nullptr, std::string());
    int total = 0;
    for (TestRenderer* renderer : renderers)
        total += int(renderer->draws.size());
    EXPECT_EQ(total, 5);
}

namespace
{
// How the outer camera is culled and rendered.
enum class OuterRender
{
    RenderManagerWalk,
    Script,
    Cubemap,
};

// The culling message in which a script switches off a renderer the outer camera already listed.
enum class SwitchOffIn
{
    // Its own "OnWillRenderObject".
    WillRenderObject,
    // "OnBecameVisible" of a renderer culled after it.
    BecameVisible,
};

class RecordLifetimeTest : public CullingTest, public ::testing::WithParamInterface<std::tuple<OuterRender, SwitchOffIn>>
{
protected:
    void SetUp() override
    {
        CullingTest::SetUp();
        InstallSharedRecordingDevice();
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.hasCubeMaps = true;
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.hasRenderToCubemap = true;
        gGraphicsCaps.maxRenderTextureSize = 4096;
        gGraphicsCaps.maxCubeMapSize = 2048;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    }
    void TearDown() override
    {
        CullingTest::TearDown();
        gGraphicsCaps = m_SavedCaps;
    }
    // Drawn with the default material; each draw notes the camera drawing it.
    TestRenderer& NewDrawnRenderer(const char* name, const Vector3f& position, int layer)
    {
        TestRenderer& renderer = NewRendererAt(name, position, layer);
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(GetDefaultMaterial(), 0);
        renderer.onRender = [this](TestRenderer& self) {
            m_Draws.push_back(std::string(GetCurrentCamera()->GetName()) + ":" + self.GetName());
        };
        return renderer;
    }
    void RenderOuter(Camera& camera)
    {
        switch (std::get<OuterRender>(GetParam()))
        {
        case OuterRender::RenderManagerWalk: m_RenderManager->RenderScreenCameras(); break;
        case OuterRender::Script: camera.RenderFromScript(kRenderFlagSetRenderTarget, nullptr, std::string()); break;
        case OuterRender::Cubemap:
        {
            RenderTexture& cube = *Track(static_cast<RenderTexture*>(Object::CreateByClassID(ClassID::RenderTexture)));
            cube.SetWidth(64);
            cube.SetHeight(64);
            cube.SetIsCubemap(true);
            // The +z face: the view of the camera's own transform.
            EXPECT_TRUE(camera.RenderToCubemap(&cube, 1 << 4));
            break;
        }
        }
    }
    // "camera:renderer" for each draw, in order.
    std::vector<std::string> m_Draws;
    GraphicsCapabilities m_SavedCaps;
};

std::string RecordLifetimeCaseName(const ::testing::TestParamInfo<std::tuple<OuterRender, SwitchOffIn>>& info)
{
    const char* const entries[] = {"RenderManagerWalk", "Script", "Cubemap"};
    const char* const messages[] = {"WillRenderObject", "BecameVisible"};
    return std::string(entries[int(std::get<OuterRender>(info.param))]) + "_" +
           messages[int(std::get<SwitchOffIn>(info.param))];
}
}

// A script switches off a renderer that is already in the outer camera's visible list; a camera
// rendered from the outer camera's "OnPreRender" then makes a record for a renderer only it sees.
// The outer camera must neither draw the switched-off renderer nor the other one through a reused
// record, and the destroyed record waits for the outermost render before it goes back to the pool.
TEST_P(RecordLifetimeTest, RecordsDestroyedWhileCullingOutliveTheRenderThatReadsThem)
{
    Camera& outer = NewCamera("Outer");
    outer.SetClearFlags(kCameraClearSolidColor);
    outer.SetCullingMask(~(1u << 3));
    Camera& inner = NewCamera("Inner");
    inner.SetClearFlags(kCameraClearSolidColor);
    inner.SetCullingMask(1u << 3);
    inner.SetEnabled(false);
    TestRenderer& switchedOff = NewDrawnRenderer("SwitchedOff", Vector3f(0, 0, 10), 0);
    NewDrawnRenderer("Later", Vector3f(-1, 0, 10), 0);
    NewDrawnRenderer("Hidden", Vector3f(1, 0, 10), 3);
    Renderer::UpdateQueuedRenderers();

    const char* const switchOffMessage =
        std::get<SwitchOffIn>(GetParam()) == SwitchOffIn::WillRenderObject ? kHeardWillRender : kHeardVisible;
    const char* const switchOffReceiver =
        std::get<SwitchOffIn>(GetParam()) == SwitchOffIn::WillRenderObject ? "SwitchedOff" : "Later";
    int deferredWhileNested = -1;
    VisibilityProbe::onMessage = [&](Component& receiver, const char* what) {
        const std::string name = receiver.GetName();
        if (what == switchOffMessage && name == switchOffReceiver)
            switchedOff.SetEnabled(false);
        else if (what == kHeardPreRender && name == "Outer")
            inner.RenderFromScript(kRenderFlagSetRenderTarget, nullptr, std::string());
        else if (what == kHeardPostRender && name == "Inner")
            deferredWhileNested = Scene::GetDeferredVisibleRecordCount();
    };
    RenderOuter(outer);

    EXPECT_EQ(CountHeard("+SwitchedOff"), 1);
    EXPECT_EQ(CountHeard("prerender:Inner"), 1);
    EXPECT_EQ(m_Draws, (std::vector<std::string>{"Inner:Hidden", "Outer:Later"}));
    // The nested render ended inside the outer one: the switched-off renderer's record still waited.
    EXPECT_EQ(deferredWhileNested, 1);
    EXPECT_EQ(Scene::GetDeferredVisibleRecordCount(), 0);
    EXPECT_EQ(GetRenderingCounter(), 0);
    EXPECT_EQ(Scene::GetVisibleRecordCount(), 2);

    // The next frame each camera draws what it sees, each renderer through a record of its own.
    VisibilityProbe::onMessage = nullptr;
    m_Draws.clear();
    switchedOff.SetEnabled(true);
    Renderer::UpdateQueuedRenderers();
    NextFrame();
    outer.RenderFromScript(kRenderFlagSetRenderTarget, nullptr, std::string());
    inner.RenderFromScript(kRenderFlagSetRenderTarget, nullptr, std::string());
    std::sort(m_Draws.begin(), m_Draws.end());
    EXPECT_EQ(m_Draws, (std::vector<std::string>{"Inner:Hidden", "Outer:Later", "Outer:SwitchedOff"}));
    std::vector<VisibleRecord*> records(outer.GetVisibleNodes().begin(), outer.GetVisibleNodes().end());
    records.insert(records.end(), inner.GetVisibleNodes().begin(), inner.GetVisibleNodes().end());
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records.size(), 3u);
    EXPECT_EQ(std::unique(records.begin(), records.end()), records.end());
    EXPECT_EQ(Scene::GetVisibleRecordCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, RecordLifetimeTest,
                         ::testing::Combine(::testing::Values(OuterRender::RenderManagerWalk, OuterRender::Script,
                                                              OuterRender::Cubemap),
                                            ::testing::Values(SwitchOffIn::WillRenderObject, SwitchOffIn::BecameVisible)),
                         RecordLifetimeCaseName);
