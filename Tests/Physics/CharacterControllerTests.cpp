/*
 * Checks how a CharacterController walks, falls, reports its hits and shares its position with its
 * Transform. Each test gets its scene from Walker, a ground box with a controller just above it,
 * and then makes the moves itself. Where ground contact or hits matter, a first move downwards
 * settles the controller. Hits are read from the list of heard messages, which is cleared right
 * before the move under test so that earlier contacts do not count.
 */
#include "Platform/PhysicsSDK/NxController.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
class CharacterControllerTest : public PhysicsTest
{
protected:
    void TearDown() override
    {
        // The converter is set through a free function and not on a controller, so it would stay
        // in place for the next test if it were not cleared here.
        SetControllerHitConverter(nullptr);
        PhysicsTest::TearDown();
    }

    BoxCollider& Box(const Vector3f& position, const Vector3f& size)
    {
        GameObject& box = MakeGameObject(position, size);
        return Add<BoxCollider>(box);
    }

    // A controller standing on ground whose top is at y = 0.
    CharacterController& Walker(GameObject** out = nullptr)
    {
        // Centre -0.5 plus half the height of 1 puts the top at 0.
        Box(Vector3f(0, -0.5f, 0), Vector3f(100, 1, 100));
        GameObject& walker = MakeGameObject(Vector3f(0, 1.1f, 0));
        CharacterController& controller = Add<CharacterController>(walker);
        if (out != nullptr)
            *out = &walker;
        return controller;
    }

    // Returns the record's own address as the converted object, so the tests need no script
    // object; the cast is there because the converter returns a plain void pointer.
    static void* Echo(CharacterController&, const ControllerHitRecord& hit)
    {
        return const_cast<ControllerHitRecord*>(&hit);
    }
};
}

TEST_F(CharacterControllerTest, SimpleMoveWalksOnTheGroundAndFallsOffLedges)
{
    GameObject* walker = nullptr;
    CharacterController& controller = Walker(&walker);
    ASSERT_NE(controller.GetController(), nullptr);
    ASSERT_NE(controller.GetShape(), nullptr);
    EXPECT_EQ(controller.GetShape()->userData, &controller);
    controller.Move(Vector3f(0, -1, 0));
    EXPECT_TRUE(controller.IsGrounded());
    const float groundY = walker->GetComponent<Transform>()->GetPosition().y;
    EXPECT_NEAR(groundY, 1.0f + 0.08f, 0.01f);

    // Grounded: the speed's y is ignored and the vertical speed stays 0.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(controller.SimpleMove(Vector3f(1, 5, 0)));
    EXPECT_EQ(controller.GetVerticalSpeed(), 0.0f);
    Transform* transform = walker->GetComponent<Transform>();
    EXPECT_NEAR(transform->GetPosition().y, groundY, 0.01f);
    EXPECT_GT(transform->GetPosition().x, 0.0f);
    // Masked, because other flags may be set at the same time.
    EXPECT_EQ(controller.GetCollisionFlags() & kCollidedBelow, kCollidedBelow);

    // Off the ground the last grounded speed is kept whatever is asked and gravity pulls.
    transform->SetPosition(Vector3f(0, 10, 0));
    EXPECT_EQ(controller.GetVerticalSpeed(), 0.0f);
    // Nothing is near y = 10, so this small move ends without ground contact and the SimpleMove
    // calls below start in the air.
    controller.Move(Vector3f(0, 0.01f, 0));
    const float x0 = transform->GetPosition().x;
    controller.SimpleMove(Vector3f(-50, 0, 0));
    // Kept after the first airborne step, so that the second must be faster downwards: gravity
    // adds up instead of being applied afresh.
    const float v1 = controller.GetVerticalSpeed();
    controller.SimpleMove(Vector3f(-50, 0, 0));
    EXPECT_FALSE(controller.IsGrounded());
    EXPECT_LT(controller.GetVerticalSpeed(), v1);
    // The request was -50 along x, yet x still grows, because the kept speed is the +1 of the
    // grounded walk.
    EXPECT_GT(transform->GetPosition().x, x0);
}

TEST_F(CharacterControllerTest, HitsReachTheScriptsAlsoWhenAHandlerMovesAgain)
{
    GameObject* walker = nullptr;
    CharacterController& controller = Walker(&walker);
    // Centre 1.5 and width 1 put the near face at x = 1, so a move of 2 from x = 0 must run into
    // it.
    BoxCollider& wall = Box(Vector3f(1.5f, 1, 0), Vector3f(1, 2, 4));
    SetControllerHitConverter(&Echo);
    controller.Move(Vector3f(0, -0.5f, 0));
    HeardPhysicsMessages().clear();
    // Walking into the wall touches the wall (and the ground below).
    const int flags = controller.Move(Vector3f(2, -0.1f, 0));
    EXPECT_EQ(flags & kCollidedSides, kCollidedSides);
    bool wallHeard = false;
    for (const HeardPhysicsMessage& heard : HeardPhysicsMessages())
        wallHeard |= heard.message == "OnControllerColliderHit" && heard.otherCollider == wall.GetInstanceID();
    EXPECT_TRUE(wallHeard);

    // A handler that moves the controller again: the outer delivery keeps its own records.
    static CharacterController* again = nullptr;
    static int nested = 0;
    // The lambda below has to convert to a function pointer and so cannot capture; it uses these
    // statics, which are set on each run because they keep their values.
    again = &controller;
    nested = 0;
    SetControllerHitConverter([](CharacterController&, const ControllerHitRecord& hit) -> void* {
        // Only the first hit moves the controller again. The inner move's hits come back here with
        // nested above 0, which ends the recursion after one level.
        if (nested++ == 0)
            again->Move(Vector3f(0.5f, -0.1f, 0));
        return const_cast<ControllerHitRecord*>(&hit);
    });
    HeardPhysicsMessages().clear();
    controller.Move(Vector3f(1, -0.1f, 0));
    int delivered = 0;
    for (const HeardPhysicsMessage& heard : HeardPhysicsMessages())
        delivered += heard.message == "OnControllerColliderHit" && heard.otherCollider != 0;
    // A lower bound, since the inner move adds hits of its own to those of the outer one.
    EXPECT_GE(delivered, 2);
}

TEST_F(CharacterControllerTest, ScriptMovesTeleportAndTheManagerSyncsTransforms)
{
    GameObject* walker = nullptr;
    CharacterController& controller = Walker(&walker);
    Transform* transform = walker->GetComponent<Transform>();
    transform->SetPosition(Vector3f(3, 4, 5));
    const NxExtendedVec3& p = controller.GetController()->getPosition();
    EXPECT_NEAR(p.x, 3, 1e-6);
    EXPECT_NEAR(p.y, 4, 1e-6);
    // A moved controller puts its Transform where it is after the scripts' update.
    controller.GetController()->setPosition(NxExtendedVec3(1, 2, 3));
    // The controller was moved directly, so the Transform is brought up to date by this call; in
    // the other direction, SetPosition above reached the controller without one.
    m_Manager->AfterBehaviourUpdate();
    EXPECT_VECTOR_NEAR(transform->GetPosition(), Vector3f(1, 2, 3), 1e-6f);
    // Disabling releases the controller; moves then do nothing.
    controller.SetEnabled(false);
    EXPECT_EQ(controller.GetController(), nullptr);
    EXPECT_EQ(controller.Move(Vector3f(1, 0, 0)), 0);
    controller.SetEnabled(true);
    EXPECT_NE(controller.GetController(), nullptr);
}
