// The joint components on live SDK joints: the joint frame, the descriptors each class builds, the
// setters with and without a live joint, the connected body kept by ID, the joint's life with its
// game object and its bodies, and breaking.

#include <cmath>
#include <limits>

#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
// One break message as it was heard. It holds the game object's ID and not a pointer, so an entry
// can still be checked after the joint that caused it has been destroyed.
struct HeardJointBreak
{
    InstanceID receiver;
    float impulse;
};

// The list is a function-local static because the message callback is a plain function and cannot
// reach the fixture. It therefore outlives each test, and SetUp has to clear it.
std::vector<HeardJointBreak>& HeardJointBreaks()
{
    static std::vector<HeardJointBreak> heard;
    return heard;
}

// Message callback for kOnJointBreak. It is registered for Transform only, which makes the cast to
// Component valid. The receiver is the transform of the game object the message went to, so the
// entry names that game object and not the joint. The float in the payload is kept as the impulse.
void HearJointBreak(Object* receiver, int, const MessagePayload& payload)
{
    HeardJointBreaks().push_back({static_cast<Component*>(receiver)->GetGameObjectInstanceID(), payload.GetFloat()});
}

// The arithmetic is done in double and rounded to float once at the end, so that expected values
// land within the few units in the last place that EXPECT_FLOAT_EQ allows. For example, 90 gives
// 1.5707964.
float Radians(float degrees)
{
    return float(double(degrees) / 360.0 * 2.0 * double(3.1415927f));
}

// In x, y, z, w order: 90 degrees about y, which takes x to -z and z to x. The expected world axes
// below, such as (0, 0, -1) for a local x axis, come from this.
const Quaternionf kQuarterTurnAboutY(0.0f, 0.70710677f, 0.0f, 0.70710677f);

// Fixture for joints in a live physics scene. MakeJoint builds a joint through the component, and
// the Saved helpers read back what the SDK joint holds, so the tests compare the SDK's state with
// the component's own getters.
class JointTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        // The callback stays registered between tests, so it is added once per process and not
        // once per test.
        static bool registered = false;
        if (!registered)
        {
            GetMessageHandler().RegisterMessageCallback(ClassID::Transform, kOnJointBreak, &HearJointBreak,
                                                        kOnJointBreak.parameterClassID);
            // The tables are built after the registration so that they take in the new callback.
            GetMessageHandler().BuildTables();
            registered = true;
        }
        HeardJointBreaks().clear();
    }

    void TearDown() override
    {
        // The base class tears down first, because the count below is meant to be taken after the
        // test's objects are gone. A joint left over here means that some component did not
        // release it.
        PhysicsTest::TearDown();
        // Every joint went with its component or its body.
        EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 0u);
    }

    // A game object with a body and a joint of the class.
    template<class T>
    T& MakeJoint(const Vector3f& position = Vector3f(0, 0, 0), const Quaternionf& rotation = Quaternionf(),
                 const Vector3f& scale = Vector3f(1, 1, 1))
    {
        // The argument order changes here: MakeJoint takes rotation before scale, while
        // MakeGameObject takes scale before rotation.
        GameObject& gameObject = MakeGameObject(position, scale, rotation);
        // The body is added before the joint, so the joint finds it on the game object and is live
        // as soon as it is returned.
        Add<Rigidbody>(gameObject);
        return Add<T>(gameObject);
    }

    Rigidbody& MakeBody(const Vector3f& position)
    {
        return Add<Rigidbody>(MakeGameObject(position));
    }

    // Copies a live SDK joint into a fresh descriptor. A null joint fails the test but still
    // returns a default descriptor, so the caller carries on without a crash. EXPECT is needed
    // here because ASSERT can only be used in functions that return void.
    template<class Desc, class SDKJoint>
    static Desc Saved(SDKJoint* joint)
    {
        Desc desc;
        EXPECT_NE(joint, nullptr);
        if (joint != nullptr)
            joint->saveToDesc(desc);
        return desc;
    }
    // The isRevoluteJoint call returns null for a joint of another kind, so Saved reports both a
    // missing joint and one of the wrong class. The two helpers below work the same way.
    static NxRevoluteJointDesc SavedHinge(Joint& joint)
    {
        return Saved<NxRevoluteJointDesc>(joint.GetNxJoint() != nullptr ? joint.GetNxJoint()->isRevoluteJoint() : nullptr);
    }
    static NxD6JointDesc SavedD6(Joint& joint)
    {
        return Saved<NxD6JointDesc>(joint.GetNxJoint() != nullptr ? joint.GetNxJoint()->isD6Joint() : nullptr);
    }
    static NxDistanceJointDesc SavedDistance(Joint& joint)
    {
        return Saved<NxDistanceJointDesc>(joint.GetNxJoint() != nullptr ? joint.GetNxJoint()->isDistanceJoint() : nullptr);
    }
};
} // namespace

TEST_F(JointTest, TheFrameFollowsTheAxisAndAnchorWithTheirFallbacks)
{
    // Input axis and anchor with the unit axis and normal they should give. The hinge has no game
    // object here, so the results are simply the local values.
    struct Case
    {
        Vector3f axis, anchor;
        Vector3f expectedAxis, expectedNormal;
    };
    // Worked example for the fourth row: the axis (2, 0, 0) becomes (1, 0, 0), and (0, -1, 0) x
    // (1, 0, 0) is (0, 0, 1). In the last row the axis falls back to x first and the normal is
    // taken from that: (0, 0, -5) x (1, 0, 0) is (0, -5, 0), which normalises to (0, -1, 0).
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},  // a zero axis is x; no anchor: the fixed perpendicular
        {{3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 1, 0}},  // an anchor along the axis: the same
        {{0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {0, -1, 0}}, // the perpendicular of an axis near z
        {{2, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  // the normal is (-anchor) x axis
        {{0, 0.000001f, 0}, {0, 0, 5}, {1, 0, 0}, {0, -1, 0}}, // too short an axis is x as well
    };
    for (const Case& c : cases)
    {
        HingeJoint& hinge = MakeObject<HingeJoint>();
        hinge.SetAxis(c.axis);
        hinge.SetAnchor(c.anchor);
        Vector3f anchor, axis, normal;
        hinge.GetWorldAnchorAndAxis(anchor, axis, normal);
        EXPECT_VECTOR_NEAR(axis, c.expectedAxis, 1e-6f);
        EXPECT_VECTOR_NEAR(normal, c.expectedNormal, 1e-6f);
        // The stored axis is kept as set.
        EXPECT_VECTOR_NEAR(hinge.GetAxis(), c.axis, 0);
    }
}

TEST_F(JointTest, EachBodyGetsTheFrameInItsOwnSpaceAndTheWorldItsWorldValues)
{
    // Position, rotation and scale all differ from the defaults, so leaving any one of them out of
    // the frame changes an expected value below.
    HingeJoint& hinge = MakeJoint<HingeJoint>(Vector3f(1, 2, 3), kQuarterTurnAboutY, Vector3f(2, 2, 2));
    hinge.SetAnchor(Vector3f(0, 1, 0));
    // Frames are made when a joint is new: set the anchor before the joint is built again.
    hinge.Deactivate(0);
    // Loading with the activate flag builds the joint again, this time with the new anchor.
    hinge.AfterLoad(kAfterLoadActivate);
    ASSERT_NE(hinge.GetNxJoint(), nullptr);
    const NxRevoluteJointDesc desc = SavedHinge(hinge);
    // Own body: the scaled anchor, turned back into the body's rotation.
    EXPECT_VECTOR_NEAR(ToVector(desc.localAnchor[0]), Vector3f(0, 2, 0), 1e-5f);
    EXPECT_VECTOR_NEAR(ToVector(desc.localAxis[0]), Vector3f(1, 0, 0), 1e-5f);
    EXPECT_VECTOR_NEAR(ToVector(desc.localNormal[0]), Vector3f(0, 0, 1), 1e-5f);
    // The world.
    EXPECT_EQ(desc.actor[1], nullptr);
    // The anchor (0, 1, 0) scaled by 2 is (0, 2, 0). The turn about y leaves it alone, and adding
    // the position (1, 2, 3) gives (1, 4, 3).
    EXPECT_VECTOR_NEAR(ToVector(desc.localAnchor[1]), Vector3f(1, 4, 3), 1e-5f);
    EXPECT_VECTOR_NEAR(ToVector(desc.localAxis[1]), Vector3f(0, 0, -1), 1e-5f);
    EXPECT_VECTOR_NEAR(ToVector(desc.localNormal[1]), Vector3f(1, 0, 0), 1e-5f);
    // The SDK joint points back at its component through userData.
    EXPECT_EQ(desc.userData, &hinge);

    // A connected body gets them in its space.
    Rigidbody& other = MakeBody(Vector3f(1, 6, 3));
    hinge.SetConnectedBody(other.GetInstanceID());
    const NxRevoluteJointDesc connected = SavedHinge(hinge);
    EXPECT_EQ(connected.actor[1], other.GetActor());
    // The world anchor (1, 4, 3) less the other body's position (1, 6, 3) is (0, -2, 0). That body
    // is not rotated, so its local axis equals the world one.
    EXPECT_VECTOR_NEAR(ToVector(connected.localAnchor[1]), Vector3f(0, -2, 0), 1e-5f);
    EXPECT_VECTOR_NEAR(ToVector(connected.localAxis[1]), Vector3f(0, 0, -1), 1e-5f);
}

TEST_F(JointTest, SettingTheSameBodyKeepsTheJointAndAnotherBuildsANewOne)
{
    HingeJoint& hinge = MakeJoint<HingeJoint>();
    Rigidbody& first = MakeBody(Vector3f(0, 2, 0));
    Rigidbody& second = MakeBody(Vector3f(0, 5, 0));
    hinge.SetConnectedBody(first.GetInstanceID());
    EXPECT_VECTOR_NEAR(ToVector(SavedHinge(hinge).localAnchor[1]), Vector3f(0, -2, 0), 1e-5f);

    // The frames stay those the joint was built with.
    first.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(0, 3, 0));
    // The body now stands at y = 3, so a rebuilt joint would have its anchor at -3. The unchanged
    // -2 below shows that the same SDK joint was kept.
    hinge.SetConnectedBody(first.GetInstanceID());
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 1u);
    EXPECT_VECTOR_NEAR(ToVector(SavedHinge(hinge).localAnchor[1]), Vector3f(0, -2, 0), 1e-5f);

    hinge.SetConnectedBody(second.GetInstanceID());
    // The count is still one, so the old joint was released when the new one was built.
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 1u);
    const NxRevoluteJointDesc fresh = SavedHinge(hinge);
    EXPECT_EQ(fresh.actor[1], second.GetActor());
    EXPECT_VECTOR_NEAR(ToVector(fresh.localAnchor[1]), Vector3f(0, -5, 0), 1e-5f);

    // A body on an inactive game object counts as the world.
    second.GetGameObject().Deactivate(0);
    // The ID is unchanged, but the joint left together with its deactivated body, so this call
    // builds a new one. The SDK joint goes to the world while the component still remembers the
    // body.
    hinge.SetConnectedBody(second.GetInstanceID());
    EXPECT_EQ(SavedHinge(hinge).actor[1], nullptr);
    EXPECT_EQ(hinge.GetConnectedBody(), &second);
}

TEST_F(JointTest, AScriptConnectingAJointToItsOwnBodyGetsAReportAndNoJoint)
{
    HingeJoint& hinge = MakeJoint<HingeJoint>();
    Rigidbody& own = *hinge.GetGameObject().GetComponent<Rigidbody>();
    {
        PhysicsLogCapture log;
        hinge.SetConnectedBody(own.GetInstanceID());
        EXPECT_EQ(hinge.GetNxJoint(), nullptr);
        EXPECT_FALSE(log.entries().empty());
    }
    // With no live joint, a setter and a simulation step must both get by without one.
    hinge.SetAxis(Vector3f(0, 0, 1));
    Step();
    // An ID of 0 means the world. That is a valid partner again, so the joint is built.
    hinge.SetConnectedBody(0);
    EXPECT_NE(hinge.GetNxJoint(), nullptr);
}

TEST_F(JointTest, BreakLimitsReachTheSDKAsTheLargestFloatWhenInfinite)
{
    const float infinity = std::numeric_limits<float>::infinity();
    FixedJoint& joint = MakeJoint<FixedJoint>();
    ASSERT_NE(joint.GetNxJoint(), nullptr);
    // Both limits are read straight from the SDK joint, because the component's getters return the
    // stored infinity and would not show the conversion.
    NxReal force = 0, torque = 0;
    joint.GetNxJoint()->getBreakable(force, torque);
    EXPECT_EQ(force, NX_MAX_REAL);
    EXPECT_EQ(torque, NX_MAX_REAL);
    EXPECT_EQ(joint.GetBreakForce(), infinity);

    struct Case
    {
        float force, torque;
        NxReal expectedForce, expectedTorque;
    };
    // The rows run on one joint in turn, so they also check the way back: the second row lifts the
    // force limit that the first one set, and the third lifts the torque limit.
    const Case cases[] = {
        {100, infinity, 100, NX_MAX_REAL},
        {infinity, 50, NX_MAX_REAL, 50},
        {infinity, infinity, NX_MAX_REAL, NX_MAX_REAL},
    };
    for (const Case& c : cases)
    {
        joint.SetBreakForce(c.force);
        joint.SetBreakTorque(c.torque);
        joint.GetNxJoint()->getBreakable(force, torque);
        EXPECT_EQ(force, c.expectedForce);
        EXPECT_EQ(torque, c.expectedTorque);
        EXPECT_EQ(joint.GetBreakForce(), c.force);
        EXPECT_EQ(joint.GetBreakTorque(), c.torque);
    }
}

TEST_F(JointTest, AHingeHandsOverRadiansWithTheLimitsInOrder)
{
    HingeJoint& hinge = MakeJoint<HingeJoint>();
    // The fields are min, min bounce, min hardness, then the same three for max. Min is above max
    // on purpose: the -30 end has to arrive as the low limit together with its own 0.75 and 0.125.
    hinge.SetLimits({30, 0.25f, 0.5f, -30, 0.75f, 0.125f});
    hinge.SetMotor({90, 12, 1});
    hinge.SetSpring({5, 0.5f, 45});
    hinge.SetUseLimits(true);
    hinge.SetUseMotor(true);
    const NxRevoluteJointDesc desc = SavedHinge(hinge);
    // Each end keeps its own bounce and hardness.
    EXPECT_FLOAT_EQ(desc.limit.low.value, Radians(-30));
    EXPECT_FLOAT_EQ(desc.limit.low.restitution, 0.75f);
    EXPECT_FLOAT_EQ(desc.limit.low.hardness, 0.125f);
    EXPECT_FLOAT_EQ(desc.limit.high.value, Radians(30));
    EXPECT_FLOAT_EQ(desc.limit.high.restitution, 0.25f);
    EXPECT_FLOAT_EQ(desc.limit.high.hardness, 0.5f);
    EXPECT_FLOAT_EQ(desc.motor.velTarget, 1.5707964f);
    EXPECT_FLOAT_EQ(desc.motor.maxForce, 12);
    EXPECT_TRUE(desc.motor.freeSpin);
    EXPECT_FLOAT_EQ(desc.spring.targetValue, Radians(45));
    // The spring's target was handed over above although its flag is not set. Values and use flags
    // travel separately.
    EXPECT_EQ(desc.flags, NxU32(NX_RJF_LIMIT_ENABLED | NX_RJF_MOTOR_ENABLED));

    // A flag changes its own bit only.
    ASSERT_NE(hinge.GetNxJoint(), nullptr);
    NxRevoluteJoint& joint = *hinge.GetNxJoint()->isRevoluteJoint();
    hinge.SetUseSpring(true);
    EXPECT_EQ(joint.getFlags(), NxU32(NX_RJF_LIMIT_ENABLED | NX_RJF_MOTOR_ENABLED | NX_RJF_SPRING_ENABLED));
    hinge.SetUseMotor(false);
    EXPECT_EQ(joint.getFlags(), NxU32(NX_RJF_LIMIT_ENABLED | NX_RJF_SPRING_ENABLED));

    // New limits bring the stored motor back, whether or not it is used.
    joint.setMotor(NxMotorDesc(0, 0, false));
    hinge.SetLimits({-10, 0, 0, 10, 0, 0});
    NxMotorDesc motor;
    joint.getMotor(motor);
    EXPECT_FLOAT_EQ(motor.velTarget, 1.5707964f);
    EXPECT_FLOAT_EQ(motor.maxForce, 12);

    // Without a live joint: the fields only, and a resting angle and speed.
    HingeJoint& loose = MakeObject<HingeJoint>();
    loose.SetUseSpring(true);
    loose.SetLimits({1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(loose.GetUseSpring());
    EXPECT_EQ(loose.GetLimits().maxHardness, 6.0f);
    EXPECT_EQ(loose.GetAngle(), 0.0f);
    EXPECT_EQ(loose.GetVelocity(), 0.0f);
}

TEST_F(JointTest, AMotorTurnsTheHingeAndItsAngleReadsInDegrees)
{
    HingeJoint& hinge = MakeJoint<HingeJoint>(Vector3f(0, 0, 0));
    Rigidbody& body = *hinge.GetGameObject().GetComponent<Rigidbody>();
    // Without gravity, the motor is what turns the body.
    body.SetUseGravity(false);
    hinge.SetAxis(Vector3f(0, 1, 0));
    hinge.SetMotor({90, 1000, 0});
    hinge.SetUseMotor(true);
    Step(25);
    // The getters convert to degrees. In radians this speed would read about 1.57 and the angle
    // could not reach 20. The angle is compared without its sign, so the test does not fix the
    // direction of the turn.
    EXPECT_NEAR(hinge.GetVelocity(), 90, 5);
    EXPECT_GT(std::fabs(hinge.GetAngle()), 20.0f);
}

TEST_F(JointTest, ASpringJointSortsItsDistancesAndKeepsItsSpring)
{
    struct Case
    {
        float min, max;
        float expectedMin, expectedMax;
    };
    const Case cases[] = {{2, 1, 1, 2}, {0, 0.5f, 0, 0.5f}, {3, 3, 3, 3}};
    for (const Case& c : cases)
    {
        SpringJoint& spring = MakeJoint<SpringJoint>();
        // The setters act on a live joint one after the other, so the pair can be out of order in
        // between as well. In the first row min is 2 and max is 1, the SDK gets 1 and 2, and the
        // component still returns 2 as its min.
        spring.SetMinDistance(c.min);
        spring.SetMaxDistance(c.max);
        const NxDistanceJointDesc desc = SavedDistance(spring);
        EXPECT_FLOAT_EQ(desc.minDistance, c.expectedMin);
        EXPECT_FLOAT_EQ(desc.maxDistance, c.expectedMax);
        EXPECT_EQ(spring.GetMinDistance(), c.min);
    }
    // A fresh one: spring 2, damper 0.2, between 0 and 0.5, every distance flag on.
    SpringJoint& fresh = MakeJoint<SpringJoint>();
    NxDistanceJointDesc desc = SavedDistance(fresh);
    EXPECT_FLOAT_EQ(desc.spring.spring, 2);
    EXPECT_FLOAT_EQ(desc.spring.damper, 0.2f);
    EXPECT_FLOAT_EQ(desc.maxDistance, 0.5f);
    // The mask keeps the lowest three bits, so other flags in the descriptor do not affect the
    // check.
    EXPECT_EQ(desc.flags & 7u, NxU32(NX_DJF_MAX_DISTANCE_ENABLED | NX_DJF_MIN_DISTANCE_ENABLED | NX_DJF_SPRING_ENABLED));
    fresh.SetSpring(9);
    fresh.SetDamper(0.9f);
    desc = SavedDistance(fresh);
    EXPECT_FLOAT_EQ(desc.spring.spring, 9);
    EXPECT_FLOAT_EQ(desc.spring.damper, 0.9f);
}

TEST_F(JointTest, ACharacterJointLocksMovesAndLimitsTurns)
{
    CharacterJoint& joint = MakeJoint<CharacterJoint>();
    // The low limit is above the high one on purpose. SoftLimitOf takes the limit, bounce, spring
    // and damper in that order, so 0.1, 1 and 2 must follow the 30 when it becomes the high end.
    joint.SetLowTwistLimit(SoftLimitOf(30, 0.1f, 1, 2));
    joint.SetHighTwistLimit(SoftLimitOf(-10, 0.2f, 3, 4));
    joint.SetSwing1Limit(SoftLimitOf(20, 0.3f, 5, 6));
    NxD6JointDesc desc = SavedD6(joint);
    EXPECT_EQ(desc.xMotion, NX_D6JOINT_MOTION_LOCKED);
    EXPECT_EQ(desc.zMotion, NX_D6JOINT_MOTION_LOCKED);
    EXPECT_EQ(desc.twistMotion, NX_D6JOINT_MOTION_LIMITED);
    EXPECT_EQ(desc.swing2Motion, NX_D6JOINT_MOTION_LIMITED);
    // The two twist limits change places whole.
    EXPECT_FLOAT_EQ(desc.twistLimit.low.value, Radians(-10));
    EXPECT_FLOAT_EQ(desc.twistLimit.low.restitution, 0.2f);
    EXPECT_FLOAT_EQ(desc.twistLimit.low.damping, 4);
    EXPECT_FLOAT_EQ(desc.twistLimit.high.value, Radians(30));
    EXPECT_FLOAT_EQ(desc.twistLimit.high.spring, 1);
    EXPECT_FLOAT_EQ(desc.swing1Limit.value, Radians(20));
    EXPECT_FLOAT_EQ(desc.swing1Limit.damping, 6);
    // The drives carry the rotation drive's values but drive nothing.
    EXPECT_EQ(desc.slerpDrive.driveType, 0u);
    EXPECT_FLOAT_EQ(desc.slerpDrive.spring, 50);
    EXPECT_FLOAT_EQ(desc.twistDrive.forceLimit, 20);
    EXPECT_NE(desc.flags & NX_D6JOINT_SLERP_DRIVE, 0u);

    // A swing axis along the axis gives way to the axis's perpendicular.
    joint.SetSwingAxis(Vector3f(2, 0, 0));
    desc = SavedD6(joint);
    EXPECT_VECTOR_NEAR(ToVector(desc.localNormal[0]), Vector3f(0, 1, 0), 1e-6f);

    // The target rotation is stored normalised.
    joint.SetTargetRotation(Quaternionf(0, 0, 0, 0));
    EXPECT_EQ(joint.GetTargetRotation().w, 1.0f);
    joint.SetTargetRotation(Quaternionf(0, 0, 0, 3));
    EXPECT_EQ(joint.GetTargetRotation().w, 1.0f);
    joint.SetTargetAngularVelocity(Vector3f(1, 2, 3));
    EXPECT_VECTOR_NEAR(ToVector(SavedD6(joint).driveAngularVelocity), Vector3f(1, 2, 3), 0);
}

TEST_F(JointTest, AConfigurableJointHandsOverItsSettings)
{
    ConfigurableJoint& joint = MakeJoint<ConfigurableJoint>();
    joint.SetXMotion(kMotionLocked);
    // The joint's angular motions map to the SDK's names: angular x is the twist and angular y is
    // swing 1.
    joint.SetAngularYMotion(kMotionLimited);
    // Low is above high again, so the 40 becomes the high twist limit and brings its bounce of 0.5
    // along.
    joint.SetLowAngularXLimit(SoftLimitOf(40, 0.5f, 0, 0));
    joint.SetHighAngularXLimit(SoftLimitOf(-40, 0, 0, 0));
    joint.SetLinearLimit(SoftLimitOf(2, 0, 0, 0));
    JointDrive drive;
    drive.mode = kJointDrivePosition;
    drive.positionSpring = 100;
    joint.SetXDrive(drive);
    NxD6JointDesc desc = SavedD6(joint);
    EXPECT_EQ(desc.xMotion, NX_D6JOINT_MOTION_LOCKED);
    // The y motion was never set, so this is the default.
    EXPECT_EQ(desc.yMotion, NX_D6JOINT_MOTION_FREE);
    EXPECT_EQ(desc.swing1Motion, NX_D6JOINT_MOTION_LIMITED);
    EXPECT_FLOAT_EQ(desc.twistLimit.low.value, Radians(-40));
    EXPECT_FLOAT_EQ(desc.twistLimit.high.value, Radians(40));
    EXPECT_FLOAT_EQ(desc.twistLimit.high.restitution, 0.5f);
    // The linear limit is a distance.
    EXPECT_FLOAT_EQ(desc.linearLimit.value, 2);
    EXPECT_EQ(desc.xDrive.driveType, NxU32(NX_D6JOINT_DRIVE_POSITION));
    EXPECT_FLOAT_EQ(desc.xDrive.spring, 100);
    // Defaults of a fresh joint. The projection angle is 5 degrees handed over in radians, while
    // the distance is passed on as it is.
    EXPECT_FLOAT_EQ(desc.projectionAngle, 0.08726646f);
    EXPECT_FLOAT_EQ(desc.projectionDistance, 0.1f);
    EXPECT_EQ(desc.flags & NX_D6JOINT_SLERP_DRIVE, 0u);
    joint.SetRotationDriveMode(1);
    EXPECT_NE(SavedD6(joint).flags & NX_D6JOINT_SLERP_DRIVE, 0u);
    // Values from a script that the SDK does not know: free motion, no projection.
    joint.SetZMotion(7);
    joint.SetProjectionMode(7);
    desc = SavedD6(joint);
    EXPECT_EQ(desc.zMotion, NX_D6JOINT_MOTION_FREE);
    EXPECT_EQ(desc.projectionMode, NX_JPM_NONE);
    // The component keeps the unknown value as set. Only the value handed to the SDK is replaced,
    // and a known mode set afterwards goes through again.
    EXPECT_EQ(joint.GetProjectionMode(), 7);
    joint.SetProjectionMode(NX_JPM_POINT_MINDIST);
    EXPECT_EQ(SavedD6(joint).projectionMode, NX_JPM_POINT_MINDIST);
    joint.SetTargetPosition(Vector3f(0, 1, 0));
    joint.SetTargetVelocity(Vector3f(0, 0, 2));
    desc = SavedD6(joint);
    EXPECT_VECTOR_NEAR(ToVector(desc.drivePosition), Vector3f(0, 1, 0), 0);
    EXPECT_VECTOR_NEAR(ToVector(desc.driveLinearVelocity), Vector3f(0, 0, 2), 0);
}

TEST_F(JointTest, AxesConfiguredInWorldSpaceIgnoreTheBodysRotation)
{
    ConfigurableJoint& joint = MakeJoint<ConfigurableJoint>(Vector3f(0, 1, 0), kQuarterTurnAboutY);
    joint.SetAnchor(Vector3f(1, 0, 0));
    // Before the switch the axis follows the body, so the quarter turn takes x to -z.
    EXPECT_VECTOR_NEAR(ToVector(SavedD6(joint).localAxis[1]), Vector3f(0, 0, -1), 1e-5f);

    // Switching on a live joint builds a new one with frames from the current poses.
    joint.SetConfiguredInWorldSpace(true);
    const NxD6JointDesc desc = SavedD6(joint);
    EXPECT_VECTOR_NEAR(ToVector(desc.localAxis[1]), Vector3f(1, 0, 0), 1e-5f);
    EXPECT_VECTOR_NEAR(ToVector(desc.localNormal[1]), Vector3f(0, 1, 0), 1e-5f);
    // The anchor still follows the transform.
    EXPECT_VECTOR_NEAR(ToVector(desc.localAnchor[1]), Vector3f(0, 1, -1), 1e-5f);
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 1u);
}

TEST_F(JointTest, SettersOnAnInactiveJointOnlyStore)
{
    GameObject& gameObject = MakeGameObject();
    Add<Rigidbody>(gameObject);
    // The game object is deactivated before the joints are added, so none of them has ever been
    // live when its setters run.
    gameObject.Deactivate(0);
    for (int classID : {ClassID::HingeJoint, ClassID::FixedJoint, ClassID::SpringJoint, ClassID::CharacterJoint,
                        ClassID::ConfigurableJoint})
    {
        Joint& joint = *static_cast<Joint*>(AddComponent(gameObject, classID));
        joint.SetAxis(Vector3f(0, 0, 1));
        joint.SetAnchor(Vector3f(0, 2, 0));
        joint.SetBreakForce(10);
        // On an active object this call builds a joint, as other tests here rely on. On an
        // inactive one it must not.
        joint.SetConnectedBody(0);
        EXPECT_EQ(joint.GetNxJoint(), nullptr) << joint.GetClassName();
        EXPECT_VECTOR_NEAR(joint.GetAnchor(), Vector3f(0, 2, 0), 0);
        EXPECT_EQ(joint.GetBreakForce(), 10.0f);
    }
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 0u);
    // Activation builds every one of them.
    gameObject.Activate();
    // Five joints of five classes share one body, each attached to the world.
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 5u);
}

TEST_F(JointTest, AJointGoesWithItsGameObjectsActivityAndWithEitherBody)
{
    HingeJoint& hinge = MakeJoint<HingeJoint>();
    Rigidbody& other = MakeBody(Vector3f(0, 2, 0));
    hinge.SetConnectedBody(other.GetInstanceID());
    ASSERT_NE(hinge.GetNxJoint(), nullptr);

    hinge.GetGameObject().Deactivate(0);
    EXPECT_EQ(hinge.GetNxJoint(), nullptr);
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 0u);
    hinge.GetGameObject().Activate();
    ASSERT_NE(hinge.GetNxJoint(), nullptr);
    // The body is kept by ID through the deactivation, so the rebuilt joint connects to it again
    // without another SetConnectedBody.
    EXPECT_EQ(SavedHinge(hinge).actor[1], other.GetActor());

    // The connected body leaving the scene takes the joint with it; the component forgets it.
    other.GetGameObject().Deactivate(0);
    EXPECT_EQ(hinge.GetNxJoint(), nullptr);
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 0u);
    other.GetGameObject().Activate();
    // The ID has not changed, but there is no live joint to keep, so the call builds one.
    hinge.SetConnectedBody(other.GetInstanceID());
    ASSERT_NE(hinge.GetNxJoint(), nullptr);

    // A destroyed body reads as none and is never touched again.
    DestroyObjectImmediately(&other.GetGameObject());
    EXPECT_EQ(hinge.GetNxJoint(), nullptr);
    EXPECT_EQ(hinge.GetConnectedBody(), nullptr);
    // These setters and the steps run while the component still has a partner set whose body no
    // longer exists.
    hinge.SetAxis(Vector3f(0, 1, 0));
    hinge.SetBreakForce(5);
    Step(2);
    // The next build attaches to the world.
    hinge.SetConnectedBody(hinge.GetConnectedBodyInstanceID());
    ASSERT_NE(hinge.GetNxJoint(), nullptr);
    EXPECT_EQ(SavedHinge(hinge).actor[1], nullptr);

    // Destroying the component releases its joint.
    DestroyObjectImmediately(&hinge);
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 0u);
}

TEST_F(JointTest, AJointLoadedPastItsBreakForceBreaksOnceAndIsDestroyed)
{
    HingeJoint& hinge = MakeJoint<HingeJoint>(Vector3f(0, 5, 0));
    Rigidbody& body = *hinge.GetGameObject().GetComponent<Rigidbody>();
    body.SetMass(10);
    hinge.SetBreakForce(1);
    // Both IDs are taken now because the break destroys the hinge, after which the reference must
    // not be used. The body reference stays valid, since its game object survives.
    const InstanceID hingeID = hinge.GetInstanceID();
    const InstanceID gameObjectID = hinge.GetGameObjectInstanceID();

    // A joint strong enough holds.
    HingeJoint& strong = MakeJoint<HingeJoint>(Vector3f(5, 5, 0));
    strong.GetGameObject().GetComponent<Rigidbody>()->SetMass(10);
    // The same mass under the same load but with a far higher limit: this shows that the limit
    // decides, and that one break leaves other joints alone.
    strong.SetBreakForce(100000);

    Step(10);
    // Ten steps run, but exactly one message may arrive. This is an ASSERT because the next lines
    // index into the list.
    ASSERT_EQ(HeardJointBreaks().size(), 1u);
    EXPECT_EQ(HeardJointBreaks()[0].receiver, gameObjectID);
    EXPECT_GT(HeardJointBreaks()[0].impulse, 0.0f);
    EXPECT_EQ(Object::FindByInstanceID(hingeID), nullptr);
    EXPECT_NE(strong.GetNxJoint(), nullptr);
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 1u);
    // Free of the joint, the body falls.
    EXPECT_LT(body.GetPosition().y, 4.9f);
}

TEST_F(JointTest, BreakRecordsOfInactiveOrVanishedJointsAreHandledQuietly)
{
    struct Case
    {
        bool active;
        bool destroyFirst;
        size_t expectedMessages;
    };
    // An active joint is reported and destroyed. An inactive one is destroyed without a message.
    // One that is already gone leaves a record whose ID finds nothing, which must be skipped.
    const Case cases[] = {{true, false, 1}, {false, false, 0}, {true, true, 0}};
    for (const Case& c : cases)
    {
        HeardJointBreaks().clear();
        FixedJoint& joint = MakeJoint<FixedJoint>();
        GameObject& gameObject = joint.GetGameObject();
        const InstanceID id = joint.GetInstanceID();
        // The record is put in by hand, so no real load is needed and the impulse is an exact
        // value to compare with. The step below handles the list and must leave it empty.
        m_Manager->GetJointBreakRecords().push_back({3.5f, id});
        if (!c.active)
            gameObject.Deactivate(0);
        if (c.destroyFirst)
            DestroyObjectImmediately(&joint);
        Step();
        EXPECT_EQ(HeardJointBreaks().size(), c.expectedMessages);
        if (!HeardJointBreaks().empty())
        {
            EXPECT_EQ(HeardJointBreaks()[0].impulse, 3.5f);
        }
        EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
        EXPECT_TRUE(m_Manager->GetJointBreakRecords().empty());
        // Only the joint component is destroyed. The game object and its body stay.
        EXPECT_NE(gameObject.GetComponent<Rigidbody>(), nullptr);
    }
}
