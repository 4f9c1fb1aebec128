// Culling a camera's view of the scene: layers, per-layer distances, the frustum, the visibility
// messages across cameras and frames, OnWillRenderObject, recursion, and flushing while a render
// is in progress.
#include <algorithm>

#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderQueue.h"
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
