// The render manager's camera order and walks, its current camera, the window rect, custom
// renderables and the OnRenderObject walk; cameras render on the recording device.
#include "Runtime/Graphics/RenderTexture.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Rendering/CameraTestSupport.h"

namespace
{
// Drives the render manager with real cameras on a recording device and checks the lists it keeps
// and the order in which it walks them. Cameras report their steps as messages in a shared log,
// and Culled turns that log into a list of camera names. Some tests hook the same messages to
// change cameras in the middle of a walk. The log is not cleared between walks, so a test that
// walks twice clears it itself.
class RenderManagerTest : public CameraTestBase
{
protected:
    void SetUp() override
    {
        CameraTestBase::SetUp();
        m_Device = &InstallSharedRecordingDevice();
    }
    void TearDown() override
    {
        // The scene is torn down while the device is still installed, so cameras and textures can
        // release what they hold on it.
        CameraTestBase::TearDown();
        SetGfxDevice(nullptr);
    }
    // The cameras in the order the last walk culled them.
    std::vector<std::string> Culled()
    {
        std::vector<std::string> names;
        // A matching line is the message constant followed by the camera's name. The constant is a
        // char array, so its sizeof includes the closing zero and one is taken off; with a plain
        // pointer the length would be wrong.
        for (const std::string& line : Heard())
            if (line.rfind(kHeardPreCull, 0) == 0)
                names.push_back(line.substr(sizeof(kHeardPreCull) - 1));
        return names;
    }
    RenderTexture& NewTarget()
    {
        RenderTexture* texture = Track(static_cast<RenderTexture*>(Object::CreateByClassID(ClassID::RenderTexture)));
        // 64 by 32 is small and easy to tell from the window, so a pixel rect taken from the wrong
        // source shows up.
        texture->SetWidth(64);
        texture->SetHeight(32);
        return *texture;
    }
    RecordingGfxDevice* m_Device = nullptr;
};
}

// A and C share depth 1, so the one added first goes first, and B at -1 comes before both.
TEST_F(RenderManagerTest, CamerasRenderByDepthThenInTheOrderAdded)
{
    NewCamera("A").SetDepth(1);
    NewCamera("B").SetDepth(-1);
    NewCamera("C").SetDepth(1);
    m_RenderManager->RenderScreenCameras();
    EXPECT_EQ(Culled(), (std::vector<std::string>{"B", "A", "C"}));
    // After a walk the current camera is the last one walked.
    EXPECT_STREQ(m_RenderManager->GetCurrentCamera()->GetName(), "C");
}

TEST_F(RenderManagerTest, TargetCamerasRenderBeforeScreenCamerasWhateverTheirDepth)
{
    Camera& screen = NewCamera("Screen");
    screen.SetDepth(-10);
    Camera& target = NewCamera("Target");
    target.SetDepth(10);
    // Setting a target moves the camera from the screen list to the target list at once, and
    // clearing it below moves it back.
    target.SetTargetTexture(&NewTarget());
    EXPECT_EQ(m_RenderManager->GetTargetCameras(), (RenderManager::CameraList{target.GetInstanceID()}));
    EXPECT_EQ(m_RenderManager->GetScreenCameras(), (RenderManager::CameraList{screen.GetInstanceID()}));
    // Depth sorts cameras within one list only. The order between the lists comes from walking the
    // target cameras first.
    m_RenderManager->RenderCamerasWithTargets();
    m_RenderManager->RenderScreenCameras();
    EXPECT_EQ(Culled(), (std::vector<std::string>{"Target", "Screen"}));
    // The target camera's pixel rect is its texture's.
    EXPECT_FLOAT_EQ(target.GetPixelRect().width, 64.0f);
    target.SetTargetTexture(nullptr);
    EXPECT_TRUE(m_RenderManager->GetTargetCameras().empty());
    EXPECT_EQ(m_RenderManager->GetScreenCameras().size(), 2u);
}

TEST_F(RenderManagerTest, ChangesDuringAWalkTakeEffectAfterIt)
{
    Camera& first = NewCamera("First");
    Camera& skipped = NewCamera("Skipped");
    skipped.SetDepth(2);
    Camera& late = NewCamera("Late");
    late.SetDepth(1);
    // Late starts disabled and is therefore in no list when the walk begins, though its depth
    // would place it between First and Skipped.
    late.SetEnabled(false);
    // While the first camera renders, a script enables one camera and disables another.
    VisibilityProbe::onMessage = [&](Component& receiver, const char* what) {
        // The message is compared by address and not by text, so this holds only if the probe
        // passes this very constant.
        if (&receiver.GetGameObject() == &first.GetGameObject() && what == kHeardPreRender)
        {
            late.SetEnabled(true);
            skipped.SetEnabled(false);
        }
    };
    m_RenderManager->RenderScreenCameras();
    // Late was enabled too late to join the running walk, and Skipped, still ahead in it, was
    // passed over once disabled. The list read next already shows both changes.
    EXPECT_EQ(Culled(), (std::vector<std::string>{"First"}));
    EXPECT_EQ(m_RenderManager->GetScreenCameras(),
              (RenderManager::CameraList{first.GetInstanceID(), late.GetInstanceID()}));
    // Without the callback the next walk shows the settled list, and the cleared log keeps the
    // first walk's names out of it.
    VisibilityProbe::onMessage = nullptr;
    Heard().clear();
    m_RenderManager->RenderScreenCameras();
    EXPECT_EQ(Culled(), (std::vector<std::string>{"First", "Late"}));

    // A camera disabled while it is culled does not render.
    VisibilityProbe::onMessage = [&](Component& receiver, const char* what) {
        if (&receiver.GetGameObject() == &late.GetGameObject() && what == kHeardPreCull)
            late.SetEnabled(false);
    };
    Heard().clear();
    m_RenderManager->RenderScreenCameras();
    EXPECT_EQ(std::count(Heard().begin(), Heard().end(), "prerender:Late"), 0);
    EXPECT_EQ(std::count(Heard().begin(), Heard().end(), "prerender:First"), 1);
}

TEST_F(RenderManagerTest, RemovingTheCurrentCameraMakesTheFirstScreenCameraCurrent)
{
    Camera& a = NewCamera("A");
    Camera& b = NewCamera("B");
    m_RenderManager->SetCurrentCamera(&b);
    b.SetEnabled(false);
    // The manager falls back to a camera that is still enabled and, once none is left, to null, so
    // callers have to expect null.
    EXPECT_EQ(m_RenderManager->GetCurrentCamera(), &a);
    a.SetEnabled(false);
    EXPECT_EQ(m_RenderManager->GetCurrentCamera(), nullptr);
}

TEST_F(RenderManagerTest, WindowRectReachesImplicitAspectsOnly)
{
    Camera& implicit = NewCamera("Implicit");
    Camera& fixed = NewCamera("Fixed");
    fixed.SetAspect(3.0f);
    m_RenderManager->SetWindowRect(Rectf(0, 0, 200, 100));
    EXPECT_FLOAT_EQ(implicit.GetAspect(), 2.0f);
    EXPECT_FLOAT_EQ(fixed.GetAspect(), 3.0f);
    // 200 by 100 gives an aspect of 2. The horizontal scale of a perspective matrix is the
    // vertical one divided by the aspect, so this shows that the matrix followed the new rect too.
    EXPECT_NEAR(implicit.GetProjectionMatrix().Get(0, 0), implicit.GetProjectionMatrix().Get(1, 1) / 2.0f, 1e-5f);
}

namespace
{
struct CountingRenderable : CustomRenderable
{
    // Does nothing, since the test reads the manager's list and draws no frame.
    void Render(int) override {}
};

// Lives at namespace scope because the callback that fills it captures nothing.
std::vector<Behaviour*> gCalled;
}

TEST_F(RenderManagerTest, CustomRenderablesKeepInsertionOrderPerQueue)
{
    CountingRenderable a, b, c;
    m_RenderManager->AddCustomRenderable(&a, 3000);
    m_RenderManager->AddCustomRenderable(&b, 2000);
    m_RenderManager->AddCustomRenderable(&c, 3000);
    m_RenderManager->AddCustomRenderable(&a, 2000);
    std::vector<CustomRenderable*> order;
    for (const auto& entry : m_RenderManager->GetCustomRenderables())
        order.push_back(entry.second);
    // One renderable may be registered under several queues. Queue 2000 holds b then a, and queue
    // 3000 holds a then c. Removing a takes out both of its entries and leaves two.
    EXPECT_EQ(order, (std::vector<CustomRenderable*>{&b, &a, &a, &c}));
    m_RenderManager->RemoveCustomRenderable(&a);
    EXPECT_EQ(m_RenderManager->GetCustomRenderables().size(), 2u);
}

TEST_F(RenderManagerTest, OnRenderObjectWalkIsBoundedByTheCountAtItsStart)
{
    // Cameras stand in for script behaviours; each call adds a fresh node to the list, as a script
    // that enables another OnRenderObject behaviour would.
    Camera& a = NewCamera("A");
    Camera& b = NewCamera("B");
    // The list links the nodes by address. Holding them through unique_ptr keeps those addresses
    // fixed when the vector grows during the callback.
    std::vector<std::unique_ptr<BehaviourListNode>> nodes;
    nodes.push_back(std::make_unique<BehaviourListNode>(&a));
    nodes.push_back(std::make_unique<BehaviourListNode>(&b));
    m_RenderManager->AddRenderObjectBehaviour(*nodes[0]);
    m_RenderManager->AddRenderObjectBehaviour(*nodes[1]);
    // A lambda without captures can still use static locals, so the callback reaches the manager
    // and the nodes through these. They are assigned separately to point at this run's objects.
    static RenderManager* manager;
    static std::vector<std::unique_ptr<BehaviourListNode>>* added;
    manager = m_RenderManager;
    added = &nodes;
    gCalled.clear();
    RenderManager::SetRenderObjectCall([](Behaviour& behaviour) {
        gCalled.push_back(&behaviour);
        added->push_back(std::make_unique<BehaviourListNode>(&behaviour));
        manager->AddRenderObjectBehaviour(*added->back());
    });
    m_RenderManager->CallRenderObjectBehaviours();
    RenderManager::SetRenderObjectCall(nullptr);
    // Four nodes exist by the end, but the walk began with two and stops after two. Without that
    // bound each call would add more work and the walk would not end.
    EXPECT_EQ(gCalled, (std::vector<Behaviour*>{&a, &b}));
    // Each called node moved to the end as it was called, before the node its call added.
    IntrusiveList<Behaviour>& list = m_RenderManager->GetRenderObjectBehaviours();
    std::vector<ListNode*> order;
    for (auto it = list.begin(); it != list.end(); ++it)
        order.push_back(it.GetNode());
    // From [0, 1], calling a moves node 0 to the end and adds node 2, giving [1, 0, 2]. Calling b
    // moves node 1 and adds node 3, giving [0, 2, 1, 3].
    EXPECT_EQ(order, (std::vector<ListNode*>{nodes[0].get(), nodes[2].get(), nodes[1].get(), nodes[3].get()}));
    // The nodes die with this function, so they are unlinked first and the manager keeps no
    // pointers to them.
    list.Clear();
}
