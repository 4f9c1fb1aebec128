// Culling a camera's view of the scene: layers, per-layer distances, the frustum, the visibility
// messages across cameras and frames, OnWillRenderObject, recursion, flushing while a render is in
// progress, and visible records that scripts destroy between a camera's cull and its render.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>

#include "Runtime/Camera/Culler.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Runtime/Threads/JobScheduler.h"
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
    // "camera:renderer" for each draw, in order.
    std::vector<std::string> m_Draws;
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

namespace
{
class FreedRecordTest : public CullingTest, public ::testing::WithParamInterface<bool>
{
};
}

// Camera "One" lists renderers A and C; A leaves the scene while its record is in that list (from
// C's "OnBecameVisible" during the culling, or after the culling). Camera "Two" then culls and draws
// B, which only it sees, through a new record; when "One" renders its list afterwards, it draws C
// alone: neither A nor B through A's old record.
TEST_P(FreedRecordTest, ARecordFreedWhileListedIsNeverDrawnThroughAnotherCamerasRecord)
{
    const bool duringCull = GetParam();
    InstallSharedRecordingDevice();
    Camera& one = NewCamera("One");
    one.SetClearFlags(kCameraClearSolidColor);
    one.SetCullingMask(~(1u << 3));
    Camera& two = NewCamera("Two");
    two.SetClearFlags(kCameraClearSolidColor);
    two.SetCullingMask(1u << 3);
    TestRenderer& a = NewDrawnRenderer("A", Vector3f(0, 0, 10), 0);
    NewDrawnRenderer("C", Vector3f(-1, 0, 10), 0);
    NewDrawnRenderer("B", Vector3f(1, 0, 10), 3);
    Renderer::UpdateQueuedRenderers();
    VisibilityProbe::onMessage = [&](Component& receiver, const char* what) {
        if (duringCull && what == kHeardVisible && std::string(receiver.GetName()) == "C")
            a.SetEnabled(false);
    };

    one.Cull();
    if (!duringCull)
        a.SetEnabled(false);
    two.Cull();
    two.Render(kRenderFlagSetRenderTarget, nullptr, std::string());
    one.Render(kRenderFlagSetRenderTarget, nullptr, std::string());

    EXPECT_EQ(CountHeard("+A"), 1);
    EXPECT_EQ(m_Draws, (std::vector<std::string>{"Two:B", "One:C"}));
    ASSERT_EQ(one.GetVisibleNodes().size(), 1u);
    EXPECT_EQ(VisibleNames(one), (std::vector<std::string>{"C"}));
    EXPECT_EQ(Scene::GetVisibleRecordCount(), 2);
    EXPECT_EQ(Scene::GetDeferredVisibleRecordCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(WhenFreed, FreedRecordTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WhileCulling" : "AfterCulling");
                         });

// --- Long node lists: the walk tested on the job scheduler's threads ------------------------------------

namespace
{
// A renderer with settable world bounds and layer, and nothing to draw.
class WalkBoundsRenderer : public BaseRenderer
{
public:
    WalkBoundsRenderer(const AABB& bounds, int layer) : BaseRenderer(kRendererMesh), bounds(bounds), layer(layer) {}
    void Render(int, const ChannelAssigns&) override {}
    bool ApplyCustomProperties(int) override { return false; }
    void GetWorldMatrixAndInverse(Matrix4x4f& world, Matrix4x4f& inverse) override
    {
        world.SetTranslate(bounds.GetCenter());
        inverse.SetTranslate(-bounds.GetCenter());
    }
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) override
    {
        position = bounds.GetCenter();
        rotation = Quaternionf();
    }
    void GetWorldMatrix(Matrix4x4f& matrix) override { matrix.SetTranslate(bounds.GetCenter()); }
    void GetWorldAABB(AABB& result) override { result = bounds; }
    void GetLocalAABB(AABB& result) override { result = AABB(Vector3f(0, 0, 0), bounds.GetExtent()); }
    void UpdateTransformInfo(VisibleRecord& record, int flags) override
    {
        if (flags & VisibleRecord::kMatrixOutOfDate)
            GetWorldMatrix(record.worldMatrix);
        if (flags & VisibleRecord::kBoundsOutOfDate)
            GetLocalAABB(record.bounds);
    }
    void BecameVisible() override
    {
        if (onVisible)
            onVisible();
    }
    void BecameInvisible() override {}
    int GetLayer() override { return layer; }
    int GetMaterialCount() override { return 0; }
    PPtr<Material> GetMaterial(int) override { return PPtr<Material>(); }

    AABB bounds;
    int layer;
    std::function<void()> onVisible;
};

const AABB kWalkInView(Vector3f(0, 0, 10), Vector3f(0.5f, 0.5f, 0.5f));
const AABB kWalkBehind(Vector3f(0, 0, -10), Vector3f(0.5f, 0.5f, 0.5f));

// Lists of more than 10,000 nodes are tested on the job scheduler's threads when it has any.
class SceneWalkTest : public RendererTestBase
{
protected:
    void SetUp() override
    {
        RendererTestBase::SetUp();
        ASSERT_EQ(GetJobScheduler(), nullptr);
        // A 90-degree camera at the origin looking along +z, far plane 1000.
        Matrix4x4f projection, view;
        projection.SetPerspective(90.0f, 1.0f, 0.3f, 1000.0f);
        view.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        MultiplyMatrices4x4(projection, view, m_Clip);
    }
    void TearDown() override
    {
        DestroyJobScheduler();
        ClearRenderers();
        RendererTestBase::TearDown();
    }
    void ClearRenderers()
    {
        for (auto& renderer : m_Renderers)
            if (renderer != nullptr && renderer->GetSceneNode().IsLinked())
                m_Scene->RemoveRenderer(renderer->GetSceneNode());
        m_Renderers.clear();
    }
    WalkBoundsRenderer& Add(const AABB& bounds, int layer = 0)
    {
        m_Renderers.push_back(std::make_unique<WalkBoundsRenderer>(bounds, layer));
        m_Scene->AddRenderer(m_Renderers.back()->GetSceneNode());
        return *m_Renderers.back();
    }
    // Filler nodes behind the camera that make the list long enough for the threads.
    void AddFiller(int count)
    {
        for (int i = 0; i < count; i++)
            Add(kWalkBehind);
    }
    std::vector<SceneNode*> Cull(bool threaded, uint32_t mask = ~0u, const float* offsets = nullptr)
    {
        if (threaded)
            CreateJobScheduler();
        else
            DestroyJobScheduler();
        const float none[kLayerCount] = {};
        VisibleNodeList visible;
        Culler culler;
        culler.Cull(CullingParameters(), m_Clip, mask, offsets != nullptr ? offsets : none, nullptr, visible, false,
                    ++m_Frame);
        std::vector<SceneNode*> nodes;
        for (VisibleRecord* record : visible)
            nodes.push_back(record->node);
        return nodes;
    }

    Matrix4x4f m_Clip;
    int m_Frame = 0;
    std::vector<std::unique_ptr<WalkBoundsRenderer>> m_Renderers;
};
}

// Scattered boxes on eight layers, one masked out and one with a short cull distance, some moved to
// the end of the list: both walks give what each node's own tests give, in list order.
TEST_F(SceneWalkTest, ThreadedWalkListsTheSameNodesInTheSameOrderAsTheSingleThreadWalk)
{
    uint32_t seed = 12345;
    auto next = [&seed](float range) {
        seed = seed * 1664525u + 1013904223u;
        return (float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f) * range;
    };
    for (int i = 0; i < 12000; i++)
    {
        const Vector3f centre(next(400.0f), next(400.0f), next(1200.0f));
        Add(AABB(centre, Vector3f(1.5f + next(1.0f), 1.5f + next(1.0f), 1.5f + next(1.0f))), i % 8);
    }
    for (size_t i = 0; i < m_Renderers.size(); i += 7)
    {
        m_Scene->RemoveRenderer(m_Renderers[i]->GetSceneNode());
        m_Scene->AddRenderer(m_Renderers[i]->GetSceneNode());
    }
    const uint32_t mask = ~(1u << 3);
    float offsets[kLayerCount] = {};
    offsets[5] = -700.0f;

    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanes(m_Clip, planes);
    const float far = planes[kPlaneFrustumFar].d;
    std::vector<SceneNode*> expected;
    for (SceneNode* node : m_Scene->GetDynamicNodes())
    {
        planes[kPlaneFrustumFar].d = far + offsets[node->layer];
        if ((mask & (1u << node->layer)) != 0 && IntersectAABBFrustum(node->worldAABB, planes))
            expected.push_back(node);
    }
    ASSERT_GT(expected.size(), 1000u);
    ASSERT_LT(expected.size(), 6000u);

    // The first walk makes every visible record, the second stamps them.
    EXPECT_EQ(Cull(false, mask, offsets), expected);
    EXPECT_EQ(Cull(true, mask, offsets), expected);
    EXPECT_EQ(Cull(false, mask, offsets), expected);
    m_Scene->DestroyAllVisibleRecords();
    EXPECT_EQ(Cull(true, mask, offsets), expected);
}

// A renderer becoming visible changes a node further down the list: the walk sees the change, as it
// would walking node by node, with and without the threads.
TEST_F(SceneWalkTest, ChangesMadeByACallbackToNodesAheadAreSeen)
{
    enum class Change { MoveOut, MoveIn, LeaveAndRejoin, Destroy };
    struct Case
    {
        Change change;
        const AABB& start;
        bool targetVisible;
    };
    const Case cases[] = {
        {Change::MoveOut, kWalkInView, false},
        {Change::MoveIn, kWalkBehind, true},
        // Back at the end of the list, after the walk's nodes.
        {Change::LeaveAndRejoin, kWalkInView, false},
        {Change::Destroy, kWalkInView, false},
    };
    for (const bool threaded : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "threaded " << threaded << ", change " << int(c.change));
            ClearRenderers();
            WalkBoundsRenderer& trigger = Add(kWalkInView);
            AddFiller(10001);
            const size_t targetIndex = m_Renderers.size();
            WalkBoundsRenderer& target = Add(c.start);
            WalkBoundsRenderer& last = Add(kWalkInView);
            trigger.onVisible = [&, targetIndex] {
                switch (c.change)
                {
                    case Change::MoveOut:
                    case Change::MoveIn:
                        target.bounds = c.change == Change::MoveOut ? kWalkBehind : kWalkInView;
                        m_Scene->UpdateRendererBounds(target.GetSceneNode());
                        break;
                    case Change::LeaveAndRejoin:
                        m_Scene->RemoveRenderer(target.GetSceneNode());
                        m_Scene->AddRenderer(target.GetSceneNode());
                        break;
                    case Change::Destroy:
                        m_Renderers[targetIndex].reset();
                        break;
                }
            };
            std::vector<SceneNode*> expected = {&trigger.GetSceneNode()};
            if (c.targetVisible)
                expected.push_back(&target.GetSceneNode());
            expected.push_back(&last.GetSceneNode());
            EXPECT_EQ(Cull(threaded), expected);
        }
}

// A renderer that joins from a callback goes right after the node being handled and is not walked;
// the next walk lists it in that place, with and without the threads.
TEST_F(SceneWalkTest, ARendererJoiningDuringAWalkIsListedInListOrderByTheNextWalk)
{
    for (const bool threaded : {false, true})
    {
        SCOPED_TRACE(testing::Message() << "threaded " << threaded);
        ClearRenderers();
        WalkBoundsRenderer& trigger = Add(kWalkInView);
        AddFiller(10001);
        WalkBoundsRenderer& last = Add(kWalkInView);
        WalkBoundsRenderer* joined = nullptr;
        trigger.onVisible = [&] {
            if (joined == nullptr)
                joined = &Add(kWalkInView);
        };
        EXPECT_EQ(Cull(threaded), (std::vector<SceneNode*>{&trigger.GetSceneNode(), &last.GetSceneNode()}));
        ASSERT_NE(joined, nullptr);
        const std::vector<SceneNode*> expected = {&trigger.GetSceneNode(), &joined->GetSceneNode(),
                                                  &last.GetSceneNode()};
        EXPECT_EQ(Cull(threaded), expected);
        EXPECT_EQ(Cull(!threaded), expected);
    }
}

// With no camera culling, the holes that removed renderers leave in the culling arrays are closed
// once they pass half the entries: adding and removing a renderer over and over keeps the arrays
// at the scene's size.
TEST_F(SceneWalkTest, RemovingRenderersWithoutCullingKeepsTheCullingArraysAtTheScenesSize)
{
    WalkBoundsRenderer& kept = Add(kWalkInView);
    WalkBoundsRenderer& churned = Add(kWalkInView);
    for (int i = 0; i < 1000; i++)
    {
        m_Scene->RemoveRenderer(churned.GetSceneNode());
        m_Scene->AddRenderer(churned.GetSceneNode());
    }
    EXPECT_LE(churned.GetSceneNode().walkIndex, 3);
    EXPECT_EQ(Cull(false), (std::vector<SceneNode*>{&kept.GetSceneNode(), &churned.GetSceneNode()}));
}

// A callback removes most of the list while a walk reads the arrays: the holes stay until the walk
// is over, and the walk lists the nodes after them, with and without the threads.
TEST_F(SceneWalkTest, RemovingMostNodesDuringAWalkLeavesTheWalkIntact)
{
    for (const bool threaded : {false, true})
    {
        SCOPED_TRACE(testing::Message() << "threaded " << threaded);
        ClearRenderers();
        WalkBoundsRenderer& trigger = Add(kWalkInView);
        const size_t firstFiller = m_Renderers.size();
        AddFiller(10001);
        const size_t fillerEnd = m_Renderers.size();
        std::vector<SceneNode*> expected = {&trigger.GetSceneNode()};
        for (int i = 0; i < 3; i++)
            expected.push_back(&Add(kWalkInView).GetSceneNode());
        trigger.onVisible = [&] {
            for (size_t i = firstFiller; i < fillerEnd; i++)
                m_Scene->RemoveRenderer(m_Renderers[i]->GetSceneNode());
        };
        EXPECT_EQ(Cull(threaded), expected);
        EXPECT_EQ(Cull(!threaded), expected);
        // Closed by the walks: the last node sits right after the first ones.
        EXPECT_EQ(expected.back()->walkIndex, 3);
    }
}

namespace
{
// Holds every worker of the job scheduler until it goes, so that the jobs submitted meanwhile wait
// in the queue (where a thread waiting for their group runs them itself).
class HeldWorkers
{
public:
    explicit HeldWorkers(JobScheduler& scheduler) : m_Scheduler(scheduler), m_Group(scheduler.BeginGroup())
    {
        for (int i = 0; i < scheduler.GetThreadCount(); i++)
            EXPECT_TRUE(scheduler.SubmitJob(m_Group, &Hold, this));
        while (m_Held.load() < scheduler.GetThreadCount())
            std::this_thread::yield();
    }
    ~HeldWorkers()
    {
        m_Released.store(true);
        m_Scheduler.WaitForGroup(m_Group);
    }

private:
    static int Hold(void* userData)
    {
        HeldWorkers& self = *static_cast<HeldWorkers*>(userData);
        self.m_Held.fetch_add(1);
        while (!self.m_Released.load())
            std::this_thread::yield();
        return 0;
    }

    JobScheduler& m_Scheduler;
    JobGroupID m_Group;
    std::atomic<int> m_Held{0};
    std::atomic<bool> m_Released{false};
};
}

// The first renderer of a long threaded walk changes the second one as it becomes visible, before
// any worker took a chunk: the walk's jobs then claim no chunk, every node is tested once, and of
// the results already known only the changed node's is tested again.
TEST_F(SceneWalkTest, AnEarlyChangeStopsTheWorkersAndRetestsOnlyTheChangedNode)
{
    CreateJobScheduler();
    if (GetJobScheduler()->GetThreadCount() == 0)
        GTEST_SKIP() << "the job scheduler has no worker threads here";
    enum class Change { MoveOut, MoveIn, Destroy };
    struct Case
    {
        Change change;
        const AABB& start;
        bool targetVisible;
        uint64_t retests;
    };
    const Case cases[] = {
        {Change::MoveOut, kWalkInView, false, 1},
        {Change::MoveIn, kWalkBehind, true, 1},
        // A removed node fails without a test.
        {Change::Destroy, kWalkInView, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "change " << int(c.change));
        ClearRenderers();
        WalkBoundsRenderer& trigger = Add(kWalkInView);
        WalkBoundsRenderer& target = Add(c.start);
        AddFiller(10001);
        WalkBoundsRenderer& last = Add(kWalkInView);
        const uint64_t count = m_Renderers.size();
        trigger.onVisible = [&] {
            if (c.change == Change::Destroy)
            {
                m_Renderers[1].reset();
                return;
            }
            target.bounds = c.change == Change::MoveOut ? kWalkBehind : kWalkInView;
            m_Scene->UpdateRendererBounds(target.GetSceneNode());
        };
        std::vector<SceneNode*> expected = {&trigger.GetSceneNode()};
        if (c.targetVisible)
            expected.push_back(&target.GetSceneNode());
        expected.push_back(&last.GetSceneNode());

        const Scene::WalkTestCounts before = Scene::GetWalkTestCounts();
        std::vector<SceneNode*> visible;
        {
            HeldWorkers held(*GetJobScheduler());
            visible = Cull(true);
        }
        const Scene::WalkTestCounts after = Scene::GetWalkTestCounts();
        EXPECT_EQ(visible, expected);
        EXPECT_EQ(after.jobTests - before.jobTests, 0u);
        EXPECT_EQ(after.tests - before.tests, count + c.retests);
    }
}
