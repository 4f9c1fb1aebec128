// The terrain data and terrain collider script API called from C#: KorvuTests.TerrainBindingProbes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Mono/MonoScriptingService.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Heightmap/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/WindZone.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/PhysicsScriptTestSupport.h"

namespace
{
// Adds the terrain collider to the physics fixture and binds Probe to one managed class. The
// checking probes answer an empty string when everything held, so a failing comparison prints what
// went wrong.
class TerrainBindingTest : public PhysicsScriptTest
{
protected:
    void SetUp() override
    {
        PhysicsScriptTest::SetUp();
        // Registration is per process, but SetUp runs before each test. The message tables were
        // built without TerrainCollider, so they must be built again after it registers.
        static bool terrainClasses = false;
        if (!terrainClasses)
        {
            TerrainCollider::InitializeClass();
            GetMessageHandler().BuildTables();
            terrainClasses = true;
        }
    }

    static std::string Probe(const char* name, const std::vector<void*>& arguments = {})
    {
        return PhysicsScriptTest::Probe("TerrainBindingProbes", name, arguments);
    }
};
} // namespace

TEST_F(TerrainBindingTest, ScriptMadeTerrainDataAnswersItsProbes)
{
    // Each probe makes its own terrain data and answers the checks that failed.
    for (const char* probe : {"Resolution", "Heights", "Slopes", "HeightBounds", "DelayedLod", "Dead", "Alphamaps",
                              "SplatEdges", "Trees", "TreesFollowHeights", "Details"})
    {
        // Two of these probes provoke log messages on purpose; RefusedInputIsLoggedOnce counts
        // them.
        SourcedLogCapture capture;
        EXPECT_EQ(Probe(probe), "") << probe;
    }
}

TEST_F(TerrainBindingTest, RefusedInputIsLoggedOnce)
{
    struct Case
    {
        const char* probe;
        const char* message;
        int count;
    };
    // The counts are exact, so both a lost message and a repeated one fail. SplatEdges provokes
    // its message twice within one run.
    const Case cases[] = {
        {"Resolution", "Terrain size must be finite", 1},
        {"SplatEdges", "has a tile size of", 2},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case keeps the messages of the previous probe out of the count.
        SourcedLogCapture capture;
        EXPECT_EQ(Probe(c.probe), "") << c.probe;
        EXPECT_EQ(capture.Count(c.message), c.count) << c.probe << ": " << c.message;
    }
}

TEST_F(TerrainBindingTest, ASphereRestsOnAScriptMadeTerrain)
{
    // The terrain spans 20 x 20 around the origin; its surface lies 2.5 high.
    GameObject& terrain = Make("Terrain", Vector3f(-10, 0, -10));
    TerrainCollider& collider = Add<TerrainCollider>(terrain);
    // The ball starts at height 5 over the middle of the terrain and has to fall 2 units before it
    // rests.
    GameObject& ball = Make("Ball", Vector3f(0, 5, 0));
    Add<Rigidbody>(ball);
    Add<SphereCollider>(ball);
    // Fatal checks, because without terrain data the ball would fall through and the later
    // position checks would mean nothing.
    ASSERT_EQ(Probe("GiveTerrain", {GetOrCreateManagedPeer(&collider)}), "");
    ASSERT_NE(collider.GetTerrainData(), nullptr);
    for (int i = 0; i < 150; ++i)
        m_Physics->FixedUpdate();
    const Vector3f position = ball.GetComponent<Transform>()->GetPosition();
    // Surface 2.5 plus radius 0.5 gives 3.0; the tolerance leaves room for contact settling.
    EXPECT_NEAR(position.y, 3.0f, 0.05f) << "the ball's radius above the surface";
    EXPECT_NEAR(position.x, 0.0f, 0.01f);
    EXPECT_NEAR(position.z, 0.0f, 0.01f);
    // The script made this data, not Make or Add, so the test destroys it itself.
    TerrainData* data = collider.GetTerrainData();
    DestroyObjectImmediately(data);
}

namespace
{
class TerrainComponentTest : public TerrainBindingTest
{
protected:
    // Hides the inherited Probe, so the tests of this fixture reach a different managed class
    // while sharing the same SetUp.
    static std::string Probe(const char* name, const std::vector<void*>& arguments = {})
    {
        return PhysicsScriptTest::Probe("TerrainComponentProbes", name, arguments);
    }
};
} // namespace

TEST_F(TerrainComponentTest, RenderersLiveFromConstructionToDisposal)
{
    GameObject& eye = Make("Eye");
    Camera& camera = Add<Camera>(eye);
    EXPECT_EQ(Probe("Renderers", {GetOrCreateManagedPeer(&camera)}), "");
    // A second camera, so nothing the first probe did to its camera can affect this one.
    GameObject& other = Make("Other Eye");
    EXPECT_EQ(Probe("DeadCamera", {GetOrCreateManagedPeer(&Add<Camera>(other))}), "");
}

TEST_F(TerrainComponentTest, WindZonesAndTreesAnswerScripts)
{
    GameObject& windy = Make("Wind");
    WindZone& zone = Add<WindZone>(windy);
    EXPECT_EQ(Probe("Wind", {GetOrCreateManagedPeer(&zone)}), "");
    // Read on the native side to show that the script's writes reached the component. 0.125 is a
    // power of two, exact in a float, so plain equality is enough.
    EXPECT_EQ(zone.GetMode(), 1);
    EXPECT_EQ(zone.GetWindPulseFrequency(), 0.125f);
    GameObject& planted = Make("Tree");
    EXPECT_EQ(Probe("TreeData", {GetOrCreateManagedPeer(&Add<Tree>(planted))}), "");
}

TEST_F(TerrainComponentTest, TheTerrainComponentSamplesAndFollowsItsData)
{
    GameObject& first = Make("First", Vector3f(100, 0, 200));
    GameObject& second = Make("Second");
    EXPECT_EQ(Probe("Component", {GetOrCreateManagedPeer(&first), GetOrCreateManagedPeer(&second)}), "");
    EXPECT_EQ(Probe("Factory"), "");
}

TEST_F(TerrainComponentTest, ACullingCameraQueuesTheTerrainsOfItsLayers)
{
    // The fixture supplies no render manager here, so the test makes one, puts it in the slot and
    // has to undo both at the end.
    RenderManager* renderManager = static_cast<RenderManager*>(Object::CreateByClassID(ClassID::RenderManager));
    SetManagerSlot(kRenderManagerSlot, renderManager);
    renderManager->SetWindowRect(Rectf(0, 0, 320, 240));
    MonoScriptingService scripting;
    EngineServices services{};
    services.scripting = &scripting;
    SetEngineServices(services);

    GameObject& eye = Make("Eye", Vector3f(16, 20, -10));
    Camera& camera = Add<Camera>(eye);
    GameObject& ground = Make("Ground");
    ASSERT_EQ(Probe("Place", {GetOrCreateManagedPeer(&ground)}), "");
    renderManager->SetCurrentCamera(&camera);
    struct Case
    {
        uint32_t cullingMask;
        bool queued;
    };
    // The ground is on layer 0. Mask 1 has just that bit and queues it, ~1u has every bit but that
    // one, and 0 has none.
    for (const Case& c : {Case{1u << 0, true}, Case{~1u, false}, Case{0u, false}})
    {
        camera.SetCullingMask(c.cullingMask);
        camera.Cull();
        EXPECT_EQ(camera.GetIntermediateRenderers().size() > 0, c.queued) << c.cullingMask;
        // Without this the renderers queued for the first mask would still be in the list, and the
        // two masks that expect nothing would fail.
        camera.GetIntermediateRenderers().Release(0);
    }
    EXPECT_EQ(Probe("Remove", {GetOrCreateManagedPeer(&ground)}), "");

    // The services and the scripting object are locals, so they must be unregistered before the
    // function returns. The camera and the slot are cleared before the manager they belong to is
    // deleted.
    RemoveEngineServices(services);
    renderManager->SetCurrentCamera(nullptr);
    SetManagerSlot(kRenderManagerSlot, nullptr);
    Object::DeleteObject(renderManager);
}
