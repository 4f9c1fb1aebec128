// The physics service: rigid body states for the other subsystems (networking synchronises them).

#include "Runtime/Dynamics/PhysicsService.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
class PhysicsServiceTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        // The base set-up comes first, so that the SDK, the scene and the managers exist before
        // the service is installed.
        InstallPhysicsService();
    }
    void TearDown() override
    {
        // Undone in reverse order. The test below has already removed the service once, so a
        // second removal has to do no harm.
        RemovePhysicsService();
        PhysicsTest::TearDown();
    }
};

TEST_F(PhysicsServiceTest, RigidbodyStatesGoThroughTheService)
{
    GameObject& gameObject = MakeGameObject(Vector3f(1, 2, 3));
    Rigidbody& body = Add<Rigidbody>(gameObject);
    PhysicsService& service = *GetEngineServices().physics;

    RigidbodyStateValues state;
    ASSERT_TRUE(service.GetRigidbodyState(body, state));
    EXPECT_EQ(state.position, Vector3f(1, 2, 3));

    RigidbodyStateValues wanted;
    wanted.position = Vector3f(4, 5, 6);
    // A unit quaternion, as 0.36 + 0.64 = 1, so it can be compared without normalising.
    wanted.rotation = Quaternionf(0, 0.6f, 0, 0.8f);
    wanted.velocity = Vector3f(0, 1, 0);
    wanted.angularVelocity = Vector3f(0.5f, 0, 0);
    service.SetRigidbodyState(body, wanted);
    // Read back with no step in between, so gravity has not changed the velocity yet.
    ASSERT_TRUE(service.GetRigidbodyState(body, state));
    EXPECT_NEAR(state.position.x, 4.0f, 1e-5f);
    EXPECT_NEAR(state.position.z, 6.0f, 1e-5f);
    EXPECT_NEAR(state.rotation.y, 0.6f, 1e-5f);
    EXPECT_NEAR(state.velocity.y, 1.0f, 1e-5f);
    EXPECT_NEAR(state.angularVelocity.x, 0.5f, 1e-5f);

    // Other components are no rigid bodies.
    EXPECT_FALSE(service.GetRigidbodyState(*gameObject.GetComponent<Transform>(), state));
    RemovePhysicsService();
    // Fetched again from the engine services: after the removal the entry is still callable, and
    // reports no state.
    EXPECT_FALSE(GetEngineServices().physics->GetRigidbodyState(body, state));
}
} // namespace
