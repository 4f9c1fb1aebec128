/*
 * Checks the joints of a physics SDK by building small scenes, stepping them and comparing poses,
 * speeds and break reports with values worked out by hand. The fixture supplies ball bodies, joint
 * descriptions made from world-space anchors, and a notify object that records breaks. A typical
 * test walks a table of cases: it makes the bodies and a joint, steps, measures, then releases the
 * actors, which takes their joints along and leaves the scene empty for the next case. Actors must
 * be set in a description before its global anchor and axis, because those are stored relative to
 * the actors. The last test builds its own scenes.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Tests/PhysicsSDK/PhysicsSDKTestSupport.h"

namespace
{
// Multiplies degrees into radians, and divides radians into degrees where a test compares in
// degrees.
const NxReal kJointDegree = 3.14159265f / 180;

// Keeps a list of the breaks reported, in order, and gives a preset answer to each. Answering true
// lets the scene remove the broken joint; answering false keeps it in the broken state. A stored
// joint pointer may therefore refer to a joint that is gone, so compare it but do not dereference
// it.
struct BreakRecorder : NxUserNotify
{
    bool onJointBreak(NxReal impulse, NxJoint& joint) override
    {
        breaks.push_back({impulse, &joint});
        return answer;
    }
    void onWake(NxActor**, NxU32) override {}
    void onSleep(NxActor**, NxU32) override {}

    std::vector<std::pair<NxReal, NxJoint*>> breaks;
    bool answer = true;
};

// The angle of a rotation about one of the coordinate axes.
NxReal AngleAbout(const NxQuat& q, int axis)
{
    const NxReal v = axis == 0 ? q.x : axis == 1 ? q.y : q.z;
    // A turn by a about the axis has sin(a/2) in v and cos(a/2) in w, so the result is signed:
    // -1.2 rad gives v = -0.565, w = 0.825 and comes back as -1.2. It holds for rotations about
    // that single axis; q and -q, though the same rotation, give angles a full turn apart.
    return 2 * std::atan2(v, q.w);
}

// Shared bodies and descriptions for the tests below. The scene is given a pointer to notify, so a
// test that swaps in a notify of its own must put this one back before its local object goes out
// of scope.
class PhysicsSDKJointTest : public PhysicsSDKWorldFixture
{
protected:
    // One chain to drop. The trailing fields have defaults, so a test names only what it changes,
    // in declaration order: type, links, gaps, depth, mass, maxAngularVelocity.
    struct ChainCase
    {
        NxJointType type;
        int links;
        // The largest summed gap between the links' ends, and how far below the top the tip may
        // fall, both in chain lengths.
        NxReal gaps = 0.02f;
        // 1.05 allows 5 % of stretch: a chain of 10 links is 2 long, and its tip may go at most
        // 2.1 below the top.
        NxReal depth = 1.05f;
        // Each link's mass (0: a light link of density 100), and their maximum angular velocity
        // (negative: the scene's).
        NxReal mass = 0;
        NxReal maxAngularVelocity = -1;
    };
    // Chains of links of 0.2 hung from one end, released level, 300 steps. With damping, they
    // are then left to come to rest.
    void SwingChainsDown(std::initializer_list<ChainCase> cases, NxReal damping = 0)
    {
        const NxReal link = 0.2f;
        for (const ChainCase& c : cases)
        {
            SCOPED_TRACE(testing::Message() << (c.type == NX_JOINT_REVOLUTE ? "hinges, " : "ball joints, ") << c.links
                                            << " links of " << c.mass << " kg");
            const NxVec3 top(0, 20, 0);
            std::vector<NxActor*> links;
            for (int i = 0; i < c.links; ++i)
            {
                NxCapsuleShapeDesc capsule;
                capsule.radius = 0.03f;
                // The height leaves out the two round ends: 0.2 - 2 * 0.03 = 0.14, which makes the
                // whole capsule exactly one link long.
                capsule.height = link - 2 * capsule.radius;
                // A capsule's length runs along its local y. These two columns send local y to the
                // link's x and local x to -y, which is a proper quarter turn about z, so the link
                // lies along x.
                capsule.localPose.M.setColumn(0, NxVec3(0, -1, 0));
                capsule.localPose.M.setColumn(1, NxVec3(1, 0, 0));
                NxBodyDesc body;
                body.mass = c.mass;
                body.linearDamping = body.angularDamping = damping;
                body.maxAngularVelocity = c.maxAngularVelocity;
                NxActorDesc desc;
                // Link i is centred half a link past its near joint: link 0 at x = 0.1 with its
                // joint at 0, link 1 at x = 0.3 with its joint at 0.2. Neighbours thus start with
                // their ends touching and no gap.
                desc.globalPose.t = top + NxVec3((NxReal(i) + 0.5f) * link, 0, 0);
                desc.shapes.pushBack(&capsule);
                desc.body = &body;
                // Mass comes from exactly one source: either the body's mass with density 0, or
                // density 100 with the body's mass left at 0.
                desc.density = c.mass > 0 ? 0 : 100;
                links.push_back(scene->createActor(desc));
                ASSERT_NE(links.back(), nullptr);
                // The first link has no predecessor, and a null second actor joins it to the
                // world, which is what holds the chain up.
                NxActor* previous = i > 0 ? links[size_t(i) - 1] : nullptr;
                const NxVec3 anchor = top + NxVec3(NxReal(i) * link, 0, 0);
                // The hinge axis is z, at right angles to both the chain and gravity, so the chain
                // swings in the xy plane. The ball joint takes the chain's own direction as its
                // axis.
                NxJoint* joint = c.type == NX_JOINT_REVOLUTE
                                     ? scene->createJoint(Between<NxRevoluteJointDesc>(links.back(), previous, anchor, NxVec3(0, 0, 1)))
                                     : scene->createJoint(Between<NxSphericalJointDesc>(links.back(), previous, anchor, NxVec3(1, 0, 0)));
                ASSERT_NE(joint, nullptr);
            }
            // Each link's ends, the first one's near end against the point it hangs from.
            auto gaps = [&]() {
                // Walks the chain from the top, comparing each link's near end with the far end of
                // the one before it. Lengths are summed, so gaps in opposite directions cannot
                // cancel out.
                NxReal sum = 0;
                NxVec3 end = top;
                for (NxActor* actor : links)
                {
                    sum += (actor->getGlobalPose() * NxVec3(-link / 2, 0, 0) - end).magnitude();
                    end = actor->getGlobalPose() * NxVec3(link / 2, 0, 0);
                }
                return sum;
            };
            auto tip = [&]() { return links.back()->getGlobalPose() * NxVec3(link / 2, 0, 0); };
            const NxReal length = link * NxReal(c.links);
            // The worst gap and the lowest tip are kept over the whole swing, because a chain
            // could open in the middle of it and close again by the last step.
            NxReal worst = 0, lowest = top.y;
            for (int i = 0; i < 300; ++i)
            {
                Step();
                worst = std::max(worst, gaps());
                lowest = std::min(lowest, tip().y);
            }
            // For 10 links with the default bounds, length is 2: the summed gaps stay under 0.04
            // and the tip must get between 1.6 and 2.1 below the top.
            EXPECT_LT(worst, c.gaps * length);
            // The tip swung down to near a chain's length below the top, and never fell further.
            EXPECT_LT(lowest, top.y - 0.8f * length);
            EXPECT_GT(lowest, top.y - c.depth * length);
            if (damping > 0)
            {
                // Brings the run to 1000 steps, giving the damping time to take the swing out
                // before the speeds are checked.
                Step(700);
                for (NxActor* actor : links)
                    EXPECT_LT(actor->getLinearVelocity().magnitude(), 0.01f);
                // Straight down, give or take the sway left when the links fell asleep.
                EXPECT_NEAR((tip() - top).magnitude(), length, 0.01f * length);
                EXPECT_LT(tip().y, top.y - 0.98f * length);
            }
            // Only the actors are released here; their joints go with them, which the count after
            // the loop confirms for the whole set of chains.
            for (NxActor* actor : links)
                scene->releaseActor(*actor);
        }
        EXPECT_EQ(scene->getNbJoints(), 0u);
    }

    void SetUp() override
    {
        // The base set-up goes first, as the scene pointer it prepares is used on the next line.
        PhysicsSDKWorldFixture::SetUp();
        scene->setUserNotify(&notify);
    }

    // A small heavy ball: nearly a point mass.
    NxActor* Ball(const NxVec3& position, NxReal mass = 1, NxU32 flags = 0)
    {
        NxSphereShapeDesc sphere;
        sphere.radius = 0.05f;
        NxBodyDesc body;
        body.mass = mass;
        // Damping would slow a spinning ball and spoil the tests that compare angular speeds. With
        // mass 1 and radius 0.05 the moment of inertia is 0.4 * 1 * 0.05 * 0.05 = 0.001, the
        // figure behind the torques and springs chosen further down.
        body.angularDamping = 0;
        body.flags = flags;
        NxActorDesc desc;
        desc.globalPose.t = position;
        desc.shapes.pushBack(&sphere);
        desc.body = &body;
        return scene->createActor(desc);
    }

    // Fills in a description of any joint type from one anchor and one axis in world space. A null
    // b stands for the world. Both sides get the same world point and direction, so the joint
    // starts out satisfied unless a caller then changes a local anchor.
    template <class Desc>
    Desc Between(NxActor* a, NxActor* b, const NxVec3& anchor, const NxVec3& axis)
    {
        Desc desc;
        desc.actor[0] = a;
        desc.actor[1] = b;
        // The actors must already be set: the anchor and axis are turned into each actor's local
        // frame using its present pose. For the same reason a body has to be placed before this is
        // called, not after.
        desc.setGlobalAnchor(anchor);
        desc.setGlobalAxis(axis);
        return desc;
    }

    // A ball held to the world at its centre by a D6 joint with every motion locked but the
    // one given, without gravity.
    NxD6JointDesc FloatingD6(NxActor*& ball)
    {
        // The ball is handed back through the reference because the caller needs it to push,
        // measure and release; calling this creates an actor even if the description is then not
        // used.
        ball = Ball(NxVec3(0, 2, 0), 1, NX_BF_DISABLE_GRAVITY);
        NxD6JointDesc desc = Between<NxD6JointDesc>(ball, nullptr, NxVec3(0, 2, 0), NxVec3(1, 0, 0));
        // The joint frame is the world's axes.
        desc.localNormal[0] = desc.localNormal[1] = NxVec3(0, 1, 0);
        // Everything starts locked and the caller loosens what it tests. With the frame on the
        // world's axes, twist is a turn about x, swing 1 about y and swing 2 about z, so results
        // can be read straight from the ball's pose.
        desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
        desc.twistMotion = desc.swing1Motion = desc.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
        return desc;
    }

    BreakRecorder notify;
};
}

// Feeds the scene descriptions that each carry one kind of fault and expects a null joint and a
// single error for each. It then checks that joints on kinematic bodies are accepted, and that a
// live joint rejects a bad description as a whole.
TEST_F(PhysicsSDKJointTest, InvalidDescriptionsAreRefused)
{
    NxActor* ball = Ball(NxVec3(0, 1, 0));
    NxActor* other = Ball(NxVec3(1, 1, 0));
    NxBoxShapeDesc box;
    NxActor* wall = CreateStatic(box, NxVec3(5, 0, 0));
    NxActor* floor = CreateStatic(box, NxVec3(5, -2, 0));
    NxActor* kinematic = Ball(NxVec3(2, 1, 0), 1, NX_BF_KINEMATIC);
    const NxReal nan = std::nanf("");
    // Turns a small edit into a factory: the factory builds a valid hinge between the two balls
    // and then applies the edit, so a refusal can only come from that edit. The edits may hold
    // references to this test's locals, which is fine because the factories run before the test
    // returns.
    auto hinge = [&](std::function<void(NxRevoluteJointDesc&)> change) {
        return [=, this]() -> std::unique_ptr<NxJointDesc> {
            auto desc = std::make_unique<NxRevoluteJointDesc>(
                Between<NxRevoluteJointDesc>(ball, other, NxVec3(0.5f, 1, 0), NxVec3(0, 0, 1)));
            change(*desc);
            return desc;
        };
    };
    const struct
    {
        const char* name;
        std::function<std::unique_ptr<NxJointDesc>()> make;
    } cases[] = {
        {"no actors", hinge([](NxRevoluteJointDesc& d) { d.actor[0] = d.actor[1] = nullptr; })},
        {"the same actor twice", hinge([&](NxRevoluteJointDesc& d) { d.actor[1] = ball; })},
        {"a static actor and the world", hinge([&](NxRevoluteJointDesc& d) { d.actor[0] = wall, d.actor[1] = nullptr; })},
        {"two static actors", hinge([&](NxRevoluteJointDesc& d) { d.actor[0] = wall, d.actor[1] = floor; })},
        {"an anchor that is not finite", hinge([&](NxRevoluteJointDesc& d) { d.localAnchor[1].y = nan; })},
        {"a zero axis", hinge([](NxRevoluteJointDesc& d) { d.localAxis[0].zero(); })},
        {"a normal along the axis", hinge([](NxRevoluteJointDesc& d) { d.localNormal[1] = d.localAxis[1] * 2; })},
        {"a negative break force", hinge([](NxRevoluteJointDesc& d) { d.maxForce = -1; })},
        {"a break torque that is not a number", hinge([&](NxRevoluteJointDesc& d) { d.maxTorque = nan; })},
        {"limits low above high",
         hinge([](NxRevoluteJointDesc& d) {
             d.flags = NX_RJF_LIMIT_ENABLED;
             d.limit.low.value = 1;
             d.limit.high.value = -1;
         })},
        {"a motor target that is not finite", hinge([&](NxRevoluteJointDesc& d) { d.motor.velTarget = nan; })},
        {"a negative spring", hinge([](NxRevoluteJointDesc& d) { d.spring.spring = -5; })},
        {"distances min above max",
         [&]() -> std::unique_ptr<NxJointDesc> {
             auto d = std::make_unique<NxDistanceJointDesc>(
                 Between<NxDistanceJointDesc>(ball, nullptr, NxVec3(0, 2, 0), NxVec3(1, 0, 0)));
             d->minDistance = 2;
             d->maxDistance = 1;
             // Both bounds are enabled so that the minimum of 2 and the maximum of 1 really
             // contradict each other.
             d->flags = NX_DJF_MIN_DISTANCE_ENABLED | NX_DJF_MAX_DISTANCE_ENABLED;
             return d;
         }},
        {"a D6 drive position that is not finite",
         [&]() -> std::unique_ptr<NxJointDesc> {
             auto d = std::make_unique<NxD6JointDesc>(Between<NxD6JointDesc>(ball, nullptr, NxVec3(0, 2, 0), NxVec3(1, 0, 0)));
             d->drivePosition.x = nan;
             return d;
         }},
        {"an unknown D6 motion",
         [&]() -> std::unique_ptr<NxJointDesc> {
             auto d = std::make_unique<NxD6JointDesc>(Between<NxD6JointDesc>(ball, nullptr, NxVec3(0, 2, 0), NxVec3(1, 0, 0)));
             d->swing2Motion = NxD6JointMotion(7);
             return d;
         }},
        {"a negative D6 swing limit",
         [&]() -> std::unique_ptr<NxJointDesc> {
             auto d = std::make_unique<NxD6JointDesc>(Between<NxD6JointDesc>(ball, nullptr, NxVec3(0, 2, 0), NxVec3(1, 0, 0)));
             d->swing1Limit.value = -0.5f;
             return d;
         }},
    };
    const size_t errors0 = output.count();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Counted afresh for each case, so a fault that is reported twice or not at all fails
        // under its own name instead of upsetting the total at the end.
        const size_t errors = output.count();
        EXPECT_EQ(scene->createJoint(*c.make()), nullptr);
        EXPECT_EQ(output.count(), errors + 1);
    }
    // No refused description may leave a half-made joint behind.
    EXPECT_EQ(scene->getNbJoints(), 0u);

    // A kinematic body may be jointed (to the world, or to another kinematic one): the joint
    // holds once it turns dynamic.
    NxActor* kinematic2 = Ball(NxVec3(3, 1, 0), 1, NX_BF_KINEMATIC);
    ASSERT_NE(scene->createJoint(Between<NxRevoluteJointDesc>(kinematic, kinematic2, NxVec3(2.5f, 1, 0), NxVec3(0, 0, 1))),
              nullptr);
    ASSERT_NE(scene->createJoint(Between<NxRevoluteJointDesc>(kinematic, nullptr, NxVec3(2, 2, 0), NxVec3(0, 0, 1))),
              nullptr);
    Step(5);
    // Only the first ball is let go; the second stays kinematic at (3, 1, 0). The free ball is now
    // pinned at two points, (2.5, 1, 0) and (2, 2, 0), so it cannot turn about z and stays put
    // under gravity, at distance 1 from both the world anchor and the other ball.
    kinematic->clearBodyFlag(NX_BF_KINEMATIC);
    kinematic2->raiseBodyFlag(NX_BF_KINEMATIC);
    Step(50);
    EXPECT_NEAR(kinematic->getGlobalPosition().distance(NxVec3(2, 2, 0)), 1, 0.01f);
    EXPECT_NEAR(kinematic->getGlobalPosition().distance(kinematic2->getGlobalPosition()), 1, 0.01f);
    scene->releaseActor(*kinematic);
    scene->releaseActor(*kinematic2);
    EXPECT_EQ(scene->getNbJoints(), 0u);
    // The kinematic joints added no errors: the total is still one for each refused case.
    EXPECT_EQ(output.count(), errors0 + std::size(cases));

    // A live joint refuses them too and keeps what it had.
    NxRevoluteJointDesc good = Between<NxRevoluteJointDesc>(ball, other, NxVec3(0.5f, 1, 0), NxVec3(0, 0, 1));
    good.limit.high.value = 0.5f;
    NxJoint* joint = scene->createJoint(good);
    ASSERT_NE(joint, nullptr);
    NxRevoluteJointDesc bad = good;
    // This change is valid on its own; only the zero axis below is not. Finding 0.5 still in place
    // afterwards shows that a refused load applies none of the description, not merely that it
    // skips the bad field.
    bad.limit.high.value = 2;
    bad.localAxis[0].zero();
    EXPECT_FALSE(joint->isRevoluteJoint()->loadFromDesc(bad));
    NxRevoluteJointDesc kept;
    joint->isRevoluteJoint()->saveToDesc(kept);
    EXPECT_EQ(kept.limit.high.value, 0.5f);
    EXPECT_EQ(kept.localAxis[0], good.localAxis[0]);
    // Joint types do not mix.
    EXPECT_FALSE(joint->isD6Joint() != nullptr);
    // The typed query gives back the same joint when the type matches and null when it does not.
    EXPECT_EQ(joint->is(NX_JOINT_REVOLUTE), joint);
    EXPECT_EQ(joint->is(NX_JOINT_D6), nullptr);
    EXPECT_EQ(scene->getNbJoints(), 1u);
}

// Writes settings into a hinge and a D6 joint and reads them back, once through descriptions and
// once through the setters. Values are mostly distinct, so two fields swapped on the way would
// show up.
TEST_F(PhysicsSDKJointTest, DescriptionsAndSettersRoundTrip)
{
    NxActor* ball = Ball(NxVec3(0, 1, 0));
    NxActor* other = Ball(NxVec3(1, 1, 0));
    // Only its address matters, as a recognisable userData value.
    int owner = 0;
    NxRevoluteJointDesc desc = Between<NxRevoluteJointDesc>(ball, other, NxVec3(0.5f, 1, 0), NxVec3(0, 0, 1));
    // The motor is left out of the flags although its values are set below: settings of a part
    // that is switched off must still be stored and returned.
    desc.flags = NX_RJF_LIMIT_ENABLED | NX_RJF_SPRING_ENABLED;
    desc.limit.low = NxJointLimitDesc(-0.5f, 0.25f, 0.5f);
    desc.limit.high = NxJointLimitDesc(0.75f, 0.5f, 1);
    desc.spring = NxSpringDesc(10, 2, 0.3f);
    desc.motor = NxMotorDesc(3, 40, true);
    desc.maxForce = 100;
    desc.maxTorque = 200;
    desc.userData = &owner;
    NxJoint* joint = scene->createJoint(desc);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->getType(), NX_JOINT_REVOLUTE);
    EXPECT_EQ(joint->getState(), NX_JS_SIMULATING);
    EXPECT_EQ(joint->userData, &owner);
    EXPECT_EQ(&joint->getScene(), scene);
    NxActor* actors[2] = {};
    joint->getActors(&actors[0], &actors[1]);
    EXPECT_EQ(actors[0], ball);
    EXPECT_EQ(actors[1], other);
    // A tolerance is needed here because the world anchor is worked out again from the local
    // anchor and the body's pose, while the plain stored values are compared exactly.
    EXPECT_NEAR(joint->getGlobalAnchor().x, 0.5f, 1e-6f);
    EXPECT_NEAR(joint->getGlobalAxis().z, 1, 1e-6f);

    NxRevoluteJoint& hinge = *joint->isRevoluteJoint();
    NxRevoluteJointDesc saved;
    hinge.saveToDesc(saved);
    EXPECT_EQ(saved.actor[0], ball);
    EXPECT_EQ(saved.localAnchor[1], desc.localAnchor[1]);
    EXPECT_EQ(saved.limit.low.restitution, 0.25f);
    EXPECT_EQ(saved.limit.high.value, 0.75f);
    EXPECT_EQ(saved.spring.targetValue, 0.3f);
    EXPECT_EQ(saved.motor.maxForce, 40);
    EXPECT_TRUE(saved.motor.freeSpin);
    EXPECT_EQ(saved.maxTorque, 200);
    EXPECT_EQ(saved.userData, &owner);

    hinge.setMotor(NxMotorDesc(-2, 5, false));
    hinge.setLimits(NxJointLimitPairDesc{NxJointLimitDesc(-1), NxJointLimitDesc(1)});
    hinge.setSpring(NxSpringDesc(4, 1, 0));
    // Replaces the flags instead of adding to them: the limit and the spring, enabled by the
    // description, are now off and the motor is on.
    hinge.setFlags(NX_RJF_MOTOR_ENABLED);
    joint->setBreakable(7, 8);
    NxMotorDesc motor;
    // The getters answer two questions at once. The return value tells whether the part is
    // enabled, and the argument is filled in either case: limits return false here, yet their high
    // value reads 1.
    EXPECT_TRUE(hinge.getMotor(motor));
    EXPECT_EQ(motor.velTarget, -2);
    EXPECT_FALSE(motor.freeSpin);
    NxJointLimitPairDesc limits;
    EXPECT_FALSE(hinge.getLimits(limits));
    EXPECT_EQ(limits.high.value, 1);
    NxSpringDesc spring;
    EXPECT_FALSE(hinge.getSpring(spring));
    EXPECT_EQ(spring.spring, 4);
    NxReal force = 0, torque = 0;
    joint->getBreakable(force, torque);
    EXPECT_EQ(force, 7);
    EXPECT_EQ(torque, 8);

    // Refused settings leave the joint as it was.
    const size_t errors = output.count();
    // Three settings that must be refused: low above high, a target that is not a number, and a
    // negative break force. Each reports one error, and the earlier values -1, -2 and 7 are read
    // back below.
    hinge.setLimits(NxJointLimitPairDesc{NxJointLimitDesc(1), NxJointLimitDesc(-1)});
    hinge.setMotor(NxMotorDesc(std::nanf(""), 1));
    joint->setBreakable(-1, 5);
    EXPECT_EQ(output.count(), errors + 3);
    hinge.getLimits(limits);
    EXPECT_EQ(limits.low.value, -1);
    hinge.getMotor(motor);
    EXPECT_EQ(motor.velTarget, -2);
    joint->getBreakable(force, torque);
    EXPECT_EQ(force, 7);

    NxD6JointDesc d6 = Between<NxD6JointDesc>(ball, nullptr, NxVec3(0, 1, 0), NxVec3(1, 0, 0));
    d6.flags = NX_D6JOINT_SLERP_DRIVE;
    d6.slerpDrive.driveType = NX_D6JOINT_DRIVE_POSITION;
    d6.slerpDrive.spring = 3;
    d6.projectionMode = NX_JPM_POINT_MINDIST;
    // The D6 joint shares the ball with the hinge, so the scene holds two joints by the end of the
    // test.
    NxD6Joint* drive = scene->createJoint(d6)->isD6Joint();
    ASSERT_NE(drive, nullptr);
    NxQuat orientation;
    orientation.fromAngleAxisFast(0.5f, NxVec3(0, 1, 0));
    // The drive targets are changed on the live joint, while the description that is read back was
    // made without them; what it shows must have come through the setters.
    drive->setDrivePosition(NxVec3(1, 2, 3));
    drive->setDriveOrientation(orientation);
    drive->setDriveLinearVelocity(NxVec3(4, 5, 6));
    drive->setDriveAngularVelocity(NxVec3(7, 8, 9));
    NxD6JointDesc readBack;
    drive->saveToDesc(readBack);
    EXPECT_EQ(readBack.drivePosition, NxVec3(1, 2, 3));
    EXPECT_EQ(readBack.driveOrientation, orientation);
    EXPECT_EQ(readBack.driveLinearVelocity, NxVec3(4, 5, 6));
    EXPECT_EQ(readBack.driveAngularVelocity, NxVec3(7, 8, 9));
    EXPECT_EQ(readBack.slerpDrive.spring, 3);
    // Setting drive targets must leave the flags alone.
    EXPECT_EQ(readBack.flags, NxU32(NX_D6JOINT_SLERP_DRIVE));
    EXPECT_EQ(readBack.projectionMode, NX_JPM_POINT_MINDIST);
    EXPECT_EQ(scene->getNbJoints(), 2u);
}

// Releases a bob 5 degrees off the vertical and compares its measured period with 2 pi sqrt(length
// / g), for example 2.006 s at length 1. At so small an angle the swing's size lengthens the
// period by about 0.05 %, and the ball's own inertia by about 0.2 % at the shortest length, both
// well inside the 2 % allowed.
TEST_F(PhysicsSDKJointTest, AHingePendulumSwingsWithThePeriodOfItsLength)
{
    for (NxReal length : {0.5f, 1.0f, 2.0f})
    {
        SCOPED_TRACE(length);
        const NxReal start = 5 * kJointDegree;
        const NxVec3 pivot(10 * length, 5, 0);
        // The bob is put at the start angle measured from straight down, towards +x, so x begins
        // positive and its first pass through zero comes a quarter of a period later.
        NxActor* bob = Ball(pivot + NxVec3(std::sin(start), -std::cos(start), 0) * length);
        NxRevoluteJoint* hinge =
            scene->createJoint(Between<NxRevoluteJointDesc>(bob, nullptr, pivot, NxVec3(0, 0, 1)))->isRevoluteJoint();
        ASSERT_NE(hinge, nullptr);
        // Times the angle passes its starting value going down, interpolated within a step.
        std::vector<double> crossings;
        NxReal before = bob->getGlobalPosition().x - pivot.x;
        const NxReal dt = 0.01f;
        // Stops once four crossings are found, which takes 3.25 periods: about 9.2 s or 922 steps
        // for length 2. The limit of 2000 only ends a run in which the bob does not swing.
        for (int i = 1; i < 2000 && crossings.size() < 4; ++i)
        {
            Step(1, dt);
            const NxReal now = bob->getGlobalPosition().x - pivot.x;
            // Only passes from positive x to zero or below count, which is one for each full
            // swing. Step i covers the time from (i - 1) dt to i dt, and the crossing is placed
            // inside it by a straight line: with i = 50, before = 0.03 and now = -0.01 it falls at
            // 49.75 steps, or 0.4975 s.
            if (before > 0 && now <= 0)
                crossings.push_back((i - 1 + before / (before - now)) * dt);
            before = now;
        }
        ASSERT_EQ(crossings.size(), 4u);
        // Four crossings enclose three periods, so errors in placing the first and the last one
        // are divided by three.
        const double period = (crossings[3] - crossings[0]) / 3;
        const double expected = 2 * 3.14159265 * std::sqrt(length / 9.81);
        EXPECT_NEAR(period, expected, 0.02 * expected);
        scene->releaseActor(*bob);
    }
    EXPECT_EQ(scene->getNbJoints(), 0u);
}

// Chains released level hold together (summed gaps under 2 % of their length at every step) and
// swing down. The anchors of a chain are solved together, exactly, in each step.
TEST_F(PhysicsSDKJointTest, LongChainsReleasedLevelHoldTogetherAndSwingDown)
{
    SwingChainsDown({{NX_JOINT_REVOLUTE, 10}, {NX_JOINT_SPHERICAL, 10}});
}

// A whipping tip turns far in a step: longer chains may open a little, but never come apart.
TEST_F(PhysicsSDKJointTest, LongerChainsReleasedLevelStayInOnePiece)
{
    // These chains keep the scene's own cap on angular velocity, and their bounds are much wider
    // than in the next test, which raises the cap to 1000. For 50 links of 0.2 the length is 10,
    // so the summed gaps may reach 30.
    SwingChainsDown({{NX_JOINT_REVOLUTE, 30, 0.2f, 1.5f},
                     {NX_JOINT_SPHERICAL, 30, 0.2f, 1.5f},
                     {NX_JOINT_REVOLUTE, 50, 3, 5},
                     {NX_JOINT_SPHERICAL, 50, 3, 5}});
}

// Longer chains of light or heavy links hold together as well, their tips spinning fast
// (whipping as they swing through); with drag they come to rest hanging straight down.
TEST_F(PhysicsSDKJointTest, LongerChainsReleasedLevelHoldTogetherAndSwingDown)
{
    // Both kinds of joint swing alike in the plane: the masses are spread between them.
    const NxReal fast = 1000;
    SwingChainsDown({{NX_JOINT_REVOLUTE, 30, 0.02f, 1.05f, 0.1f, fast},
                     {NX_JOINT_SPHERICAL, 30, 0.02f, 1.05f, 1, fast},
                     {NX_JOINT_REVOLUTE, 50, 0.02f, 1.05f, 1, fast},
                     {NX_JOINT_SPHERICAL, 50, 0.02f, 1.05f, 0.1f, fast}});
    // The damping of 1 switches on the second half of the helper: 700 more steps, then the links
    // must be nearly still and the tip within 0.1 of 10 from the top.
    SwingChainsDown({{NX_JOINT_REVOLUTE, 50, 0.02f, 1.05f, 0.3f, fast}}, 1);
}

// Drives a hinged bob against each of its limits and checks that it stops there within 2 degrees,
// and that it does not pass either limit by more than that on the way.
TEST_F(PhysicsSDKJointTest, HingeLimitsHoldAgainstAMotor)
{
    const struct
    {
        // Angles are in degrees and the velocity in radians per second. The last case stops at
        // 170, close to where an angle wraps from 180 to -180; a wrap would show up as a lowest
        // value far below its limit.
        NxReal low, high, velocity, end;
    } cases[] = {{-30, 30, 3, 30}, {-30, 30, -3, -30}, {0, 90, 3, 90}, {-45, 0, -3, -45}, {-170, 170, 6, 170}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.low << " " << c.high << " " << c.velocity);
        NxActor* bob = Ball(NxVec3(0, 4, 0));
        NxRevoluteJointDesc desc = Between<NxRevoluteJointDesc>(bob, nullptr, NxVec3(0, 5, 0), NxVec3(0, 0, 1));
        desc.flags = NX_RJF_LIMIT_ENABLED | NX_RJF_MOTOR_ENABLED;
        desc.limit.low.value = c.low * kJointDegree;
        desc.limit.high.value = c.high * kJointDegree;
        // The bob's weight twists the hinge with at most 9.81 N m, so a motor of up to 50 can lift
        // it to any angle and hold it against the limit.
        desc.motor = NxMotorDesc(c.velocity, 50);
        NxRevoluteJoint* hinge = scene->createJoint(desc)->isRevoluteJoint();
        ASSERT_NE(hinge, nullptr);
        // Starting at 0 is right because the joint's angle is zero in the pose in which it was
        // made, with the bob hanging straight down.
        NxReal lowest = 0, highest = 0;
        for (int i = 0; i < 150; ++i)
        {
            Step();
            lowest = std::min(lowest, hinge->getAngle() / kJointDegree);
            highest = std::max(highest, hinge->getAngle() / kJointDegree);
        }
        EXPECT_GE(lowest, c.low - 2);
        EXPECT_LE(highest, c.high + 2);
        EXPECT_NEAR(hinge->getAngle() / kJointDegree, c.end, 2);
        scene->releaseActor(*bob);
    }
}

// A motor without free spin brings the wheel to its target from either side. With free spin it
// only speeds the wheel up: from 6 with a target of 2 the wheel keeps 6, while from 0 with a
// target of 4 it still reaches 4.
TEST_F(PhysicsSDKJointTest, AMotorReachesItsTargetVelocityAndBrakesUnlessFreeSpinning)
{
    const struct
    {
        bool freeSpin;
        NxReal start, target, end;
    } cases[] = {{false, 0, 4, 4}, {false, 6, 2, 2}, {false, 0, -4, -4}, {true, 0, 4, 4}, {true, 6, 2, 6}, {true, -6, -2, -6}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.freeSpin << " " << c.start << " " << c.target);
        NxActor* wheel = Ball(NxVec3(0, 3, 0));
        // The axis is upright and goes through the ball's centre, so gravity has no lever on the
        // wheel and the motor alone changes its speed.
        NxRevoluteJointDesc desc = Between<NxRevoluteJointDesc>(wheel, nullptr, NxVec3(0, 3, 0), NxVec3(0, 1, 0));
        desc.flags = NX_RJF_MOTOR_ENABLED;
        // A torque of 0.05 on an inertia of 0.001 gives 50 rad/s each second, so even the largest
        // change, 4 rad/s, takes under a tenth of a second; 100 steps leave ample time.
        desc.motor = NxMotorDesc(c.target, 0.05f, c.freeSpin);
        NxRevoluteJoint* hinge = scene->createJoint(desc)->isRevoluteJoint();
        ASSERT_NE(hinge, nullptr);
        wheel->setAngularVelocity(NxVec3(0, c.start, 0));
        Step(100);
        EXPECT_NEAR(hinge->getVelocity(), c.end, 0.05f * std::fabs(c.end));
        // The ball is actor 0 and the other side is the world, so the hinge's velocity and the
        // ball's spin about the axis must agree in sign as well as size.
        EXPECT_NEAR(wheel->getAngularVelocity().y, c.end, 0.05f * std::fabs(c.end));
        scene->releaseActor(*wheel);
    }
}

TEST_F(PhysicsSDKJointTest, AHingeSpringTurnsItToTheTargetAngle)
{
    // A wheel on an upright axis: its spring alone decides where it rests (within what it turns
    // while falling asleep); a door held out sideways sags by its weight's torque over the spring.
    for (NxReal target : {0.6f, -1.2f, 2.5f})
    {
        SCOPED_TRACE(target);
        NxActor* wheel = Ball(NxVec3(0, 3, 0));
        NxRevoluteJointDesc desc = Between<NxRevoluteJointDesc>(wheel, nullptr, NxVec3(0, 3, 0), NxVec3(0, 1, 0));
        desc.flags = NX_RJF_SPRING_ENABLED;
        // With inertia 0.001, critical damping for a spring of 0.2 is 2 * sqrt(0.2 * 0.001) =
        // 0.028. The 0.02 used is a little under that, so the wheel overshoots slightly and
        // settles quickly.
        desc.spring = NxSpringDesc(0.2f, 0.02f, target);
        NxRevoluteJoint* hinge = scene->createJoint(desc)->isRevoluteJoint();
        ASSERT_NE(hinge, nullptr);
        Step(150);
        EXPECT_NEAR(hinge->getAngle(), target, 0.02f);
        scene->releaseActor(*wheel);
    }
    NxActor* door = Ball(NxVec3(1, 3, 0));
    NxRevoluteJointDesc desc = Between<NxRevoluteJointDesc>(door, nullptr, NxVec3(0, 3, 0), NxVec3(0, 0, 1));
    desc.flags = NX_RJF_SPRING_ENABLED;
    // For 1 kg at 1 m the inertia is about 1, so a damping of 20 is critical, 2 * sqrt(100 * 1),
    // and the door sinks to its rest angle without swinging about it.
    desc.spring = NxSpringDesc(100, 20, 0);
    NxRevoluteJoint* hinge = scene->createJoint(desc)->isRevoluteJoint();
    Step(150);
    // 9.81 N m at 1 m, nearly level: the angle solves 100 a = 9.81 cos a.
    EXPECT_NEAR(hinge->getAngle(), -0.0976f, 0.002f);
}

// Records the nearest and farthest distance from the anchor over 150 steps and checks them against
// the enabled bounds, with 1 % of give. It ends with a case in which a spring softens the bound.
TEST_F(PhysicsSDKJointTest, ADistanceJointStaysBetweenItsMinimumAndMaximum)
{
    const struct
    {
        const char* name;
        NxU32 flags;
        // A bound that its flag does not enable is left at 0 and is not checked.
        NxReal min, max;
        NxVec3 offset, velocity;
    } cases[] = {
        {"a rope catching a fall", NX_DJF_MAX_DISTANCE_ENABLED, 0, 1, NxVec3(0.5f, 0, 0), NxVec3()},
        {"a rope swinging", NX_DJF_MAX_DISTANCE_ENABLED, 0, 1.5f, NxVec3(1.5f, 0, 0), NxVec3(0, 0, 3)},
        {"a strut holding a ball up", NX_DJF_MIN_DISTANCE_ENABLED, 1, 0, NxVec3(0.1f, 2, 0), NxVec3()},
        {"a slack link thrown inwards", NX_DJF_MIN_DISTANCE_ENABLED | NX_DJF_MAX_DISTANCE_ENABLED, 1, 1.2f,
         NxVec3(1.1f, 0, 0), NxVec3(-5, 2, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const NxVec3 anchor(0, 5, 0);
        NxActor* ball = Ball(anchor + c.offset);
        ball->setLinearVelocity(c.velocity);
        NxDistanceJointDesc desc = Between<NxDistanceJointDesc>(ball, nullptr, anchor, NxVec3(1, 0, 0));
        // The description helper puts both anchors at the same world point, which would make the
        // distance start at zero. Moving the ball's anchor to its own centre makes the joint
        // measure from the ball's centre to the fixed point.
        desc.localAnchor[0].zero();
        desc.flags = c.flags;
        desc.minDistance = c.min;
        desc.maxDistance = c.max;
        ASSERT_NE(scene->createJoint(desc), nullptr);
        // The starting values lie beyond what the bounds allow, so the first step replaces them.
        NxReal nearest = 100, farthest = 0;
        for (int i = 0; i < 150; ++i)
        {
            Step();
            const NxReal distance = ball->getGlobalPosition().distance(anchor);
            nearest = std::min(nearest, distance);
            farthest = std::max(farthest, distance);
        }
        if (c.flags & NX_DJF_MIN_DISTANCE_ENABLED)
        {
            EXPECT_GE(nearest, c.min * 0.99f);
        }
        if (c.flags & NX_DJF_MAX_DISTANCE_ENABLED)
        {
            EXPECT_LE(farthest, c.max * 1.01f);
        }
        // The bound in reach was reached.
        EXPECT_TRUE(std::fabs(farthest - c.max) < 0.02f || std::fabs(nearest - c.min) < 0.02f) << nearest << " " << farthest;
        scene->releaseActor(*ball);
    }

    // With the spring on the bound gives way: a hanging ball stretches it by its weight over the spring.
    NxActor* ball = Ball(NxVec3(0, 4.5f, 0));
    NxDistanceJointDesc desc = Between<NxDistanceJointDesc>(ball, nullptr, NxVec3(0, 5, 0), NxVec3(1, 0, 0));
    desc.localAnchor[0].zero();
    desc.flags = NX_DJF_MAX_DISTANCE_ENABLED | NX_DJF_SPRING_ENABLED;
    desc.maxDistance = 0.5f;
    desc.spring = NxSpringDesc(100, 5);
    ASSERT_NE(scene->createJoint(desc), nullptr);
    // The damping of 5 on 1 kg makes the bobbing die away as exp(-2.5 t). After 250 steps next to
    // nothing is left of it, and the ball rests 0.5 + 0.0981 = 0.598 below the anchor.
    Step(250);
    EXPECT_NEAR(5 - ball->getGlobalPosition().y, 0.5f + 9.81f / 100, 0.005f);
}

// Loads joints with a known weight, first above and then below their break limits. After that it
// covers the two other ways a notify can respond: keeping the broken joint, and releasing the
// joint's actor from inside the callback.
TEST_F(PhysicsSDKJointTest, AJointBreaksOnceAboveItsBreakLimitsAndNeverBelow)
{
    // A ball of 1 kg hanging under a hinge pulls with 9.81 N; one held out sideways by a fixed
    // joint at 1 m also twists it with 9.81 N m.
    const struct
    {
        const char* name;
        bool sideways;
        // NX_MAX_REAL takes a limit out of play, so the cases that break can do so only through
        // the other one.
        NxReal maxForce, maxTorque;
        bool breaks;
    } cases[] = {
        {"force above", false, 5, NX_MAX_REAL, true},
        {"force below", false, 20, NX_MAX_REAL, false},
        {"torque above", true, NX_MAX_REAL, 5, true},
        {"torque below", true, 20, 20, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        notify.breaks.clear();
        // Sideways puts the ball 1 m out from the anchor at the same height, where its weight also
        // twists the joint; otherwise it hangs 1 m straight below and only pulls.
        NxActor* ball = Ball(c.sideways ? NxVec3(1, 5, 0) : NxVec3(0, 4, 0));
        std::unique_ptr<NxJointDesc> desc;
        if (c.sideways)
            desc = std::make_unique<NxFixedJointDesc>(Between<NxFixedJointDesc>(ball, nullptr, NxVec3(0, 5, 0), NxVec3(1, 0, 0)));
        else
            desc = std::make_unique<NxRevoluteJointDesc>(
                Between<NxRevoluteJointDesc>(ball, nullptr, NxVec3(0, 5, 0), NxVec3(0, 0, 1)));
        desc->maxForce = c.maxForce;
        desc->maxTorque = c.maxTorque;
        NxJoint* joint = scene->createJoint(*desc);
        ASSERT_NE(joint, nullptr);
        Step(50);
        // This has to stop the test when the count is wrong, because the first entry of the list
        // is read below.
        ASSERT_EQ(notify.breaks.size(), c.breaks ? 1u : 0u);
        EXPECT_EQ(scene->getNbJoints(), c.breaks ? 0u : 1u);
        if (c.breaks)
        {
            // A check of identity only: the notify answered true, so the joint itself no longer
            // exists.
            EXPECT_EQ(notify.breaks[0].second, joint);
            // The smaller of the two limits is the one under test, since the other is NX_MAX_REAL;
            // the reported value must lie above it.
            EXPECT_GT(notify.breaks[0].first, std::min(c.maxForce, c.maxTorque));
            // Falling freely for a second takes the ball down by about 4.9, from 5 to about 0.1 or
            // from 4 to about -0.9; a ball still held would be at 4 or more.
            EXPECT_LT(ball->getGlobalPosition().y, 1);
        }
        else
            EXPECT_EQ(joint->getState(), NX_JS_SIMULATING);
        scene->releaseActor(*ball);
    }

    // A notify that answers false keeps the broken joint, which holds nothing and is not
    // reported again.
    notify.breaks.clear();
    // From here the scene keeps a joint that breaks, so it has to be released by hand further
    // down.
    notify.answer = false;
    NxActor* ball = Ball(NxVec3(0, 4, 0));
    NxRevoluteJointDesc desc = Between<NxRevoluteJointDesc>(ball, nullptr, NxVec3(0, 5, 0), NxVec3(0, 0, 1));
    desc.maxForce = 5;
    NxJoint* joint = scene->createJoint(desc);
    Step(50);
    EXPECT_EQ(notify.breaks.size(), 1u);
    ASSERT_EQ(scene->getNbJoints(), 1u);
    EXPECT_EQ(joint->getState(), NX_JS_BROKEN);
    EXPECT_LT(ball->getGlobalPosition().y, 0);
    // Loading a broken joint keeps it broken.
    EXPECT_TRUE(joint->isRevoluteJoint()->loadFromDesc(desc));
    EXPECT_EQ(joint->getState(), NX_JS_BROKEN);
    scene->releaseJoint(*joint);
    EXPECT_EQ(scene->getNbJoints(), 0u);

    // A notify may release what it is told about itself before answering true: two joints break
    // in one step, and the notify of the first releases the actor of both.
    struct Releasing : BreakRecorder
    {
        bool onJointBreak(NxReal impulse, NxJoint& joint) override
        {
            // The record is made first, while the joint still exists; releasing the actor on the
            // lines below destroys this joint and the other rope as well.
            BreakRecorder::onJointBreak(impulse, joint);
            NxActor* actor = nullptr;
            joint.getActors(&actor, nullptr);
            joint.getScene().releaseActor(*actor);
            return true;
        }
    } releasing;
    scene->setUserNotify(&releasing);
    // The ball from the part above is still in the scene, so the check compares with this count
    // and not with zero.
    const NxU32 actors = scene->getNbActors();
    NxActor* held = Ball(NxVec3(0, 4, 0));
    // Each rope runs from an anchor 0.1 to the side and 1 up, a distance of sqrt(1.01) = 1.005,
    // just over its length of 1. Both are therefore taut at once and share the weight at about 4.9
    // N each, well above their limit of 1.
    for (NxReal x : {-0.1f, 0.1f})
    {
        NxDistanceJointDesc rope = Between<NxDistanceJointDesc>(held, nullptr, NxVec3(x, 5, 0), NxVec3(1, 0, 0));
        rope.localAnchor[0].zero();
        rope.flags = NX_DJF_MAX_DISTANCE_ENABLED;
        rope.maxDistance = 1;
        rope.maxForce = 1;
        ASSERT_NE(scene->createJoint(rope), nullptr);
    }
    Step(5);
    // One report and not two: the second rope went away with the actor during the first callback
    // and must not be reported after that.
    EXPECT_EQ(releasing.breaks.size(), 1u);
    EXPECT_EQ(scene->getNbJoints(), 0u);
    EXPECT_EQ(scene->getNbActors(), actors);
    // The local notify is about to go out of scope, so the scene has to let go of it first.
    scene->setUserNotify(&notify);
}

// Builds four joints: a to b, b to c, c to a static wall, and a to the world. Releasing b must
// take the first two, and releasing the wall must take the third, since a static actor counts the
// same way as a moving one.
TEST_F(PhysicsSDKJointTest, ReleasingAnActorReleasesItsJoints)
{
    NxActor* a = Ball(NxVec3(0, 4, 0));
    NxActor* b = Ball(NxVec3(1, 4, 0));
    NxActor* c = Ball(NxVec3(2, 4, 0));
    NxBoxShapeDesc box;
    NxActor* wall = CreateStatic(box, NxVec3(3, 4, 0));
    ASSERT_NE(scene->createJoint(Between<NxRevoluteJointDesc>(a, b, NxVec3(0.5f, 4, 0), NxVec3(0, 0, 1))), nullptr);
    ASSERT_NE(scene->createJoint(Between<NxSphericalJointDesc>(b, c, NxVec3(1.5f, 4, 0), NxVec3(1, 0, 0))), nullptr);
    NxJoint* kept = scene->createJoint(Between<NxD6JointDesc>(c, wall, NxVec3(2.5f, 4, 0), NxVec3(1, 0, 0)));
    ASSERT_NE(kept, nullptr);
    NxJoint* toWorld = scene->createJoint(Between<NxDistanceJointDesc>(a, nullptr, NxVec3(0, 5, 0), NxVec3(1, 0, 0)));
    ASSERT_NE(toWorld, nullptr);
    Step(5);
    scene->releaseActor(*b);
    ASSERT_EQ(scene->getNbJoints(), 2u);
    // The iterator is rewound after the release. What is left comes back in the order it was
    // created, followed by null.
    scene->resetJointIterator();
    EXPECT_EQ(scene->getNextJoint(), kept);
    EXPECT_EQ(scene->getNextJoint(), toWorld);
    EXPECT_EQ(scene->getNextJoint(), nullptr);
    Step(5);
    scene->releaseActor(*wall);
    EXPECT_EQ(scene->getNbJoints(), 1u);
    // Stepping after each release makes the solver run without the joints that have just gone.
    Step(5);
    // The scene releases what is left with itself.
}

TEST_F(PhysicsSDKJointTest, D6MotionsAreLockedLimitedOrFree)
{
    // Each coordinate in turn, pushed at 1 unit (or radian) per second for a second.
    const struct
    {
        int coordinate; // 0..2 along x, y, z; 3..5 twist, swing 1, swing 2
        NxD6JointMotion motion;
        NxReal end;
    } cases[] = {
        {0, NX_D6JOINT_MOTION_LOCKED, 0},  {0, NX_D6JOINT_MOTION_LIMITED, 0.3f},  {0, NX_D6JOINT_MOTION_FREE, 1},
        {2, NX_D6JOINT_MOTION_LIMITED, 0.3f}, {3, NX_D6JOINT_MOTION_LOCKED, 0}, {3, NX_D6JOINT_MOTION_LIMITED, 0.5f},
        {3, NX_D6JOINT_MOTION_FREE, 1},    {4, NX_D6JOINT_MOTION_LIMITED, 0.4f}, {4, NX_D6JOINT_MOTION_FREE, 1},
        {5, NX_D6JOINT_MOTION_LOCKED, 0},  {5, NX_D6JOINT_MOTION_LIMITED, 0.4f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.coordinate << " " << c.motion);
        NxActor* ball = nullptr;
        NxD6JointDesc desc = FloatingD6(ball);
        // Ordered to match the coordinate numbers in the table, so one index selects the motion to
        // change, and the same index modulo 3 gives the axis to push along or turn about.
        NxD6JointMotion* motions[6] = {&desc.xMotion, &desc.yMotion, &desc.zMotion,
                                       &desc.twistMotion, &desc.swing1Motion, &desc.swing2Motion};
        *motions[c.coordinate] = c.motion;
        // The limits are filled in for each case, but they matter only where the motion is set to
        // limited.
        desc.linearLimit.value = 0.3f;
        desc.twistLimit.low.value = -0.5f;
        desc.twistLimit.high.value = 0.5f;
        desc.swing1Limit.value = 0.4f;
        desc.swing2Limit.value = 0.4f;
        ASSERT_NE(scene->createJoint(desc), nullptr);
        NxVec3 push;
        push[c.coordinate % 3] = 1;
        // The velocity is set again before each step, so a lock or limit has to hold against a
        // steady push and not just one knock. Unhindered, 50 steps of 0.02 s at 1 per second end
        // at 1.
        for (int i = 0; i < 50; ++i)
        {
            if (c.coordinate < 3)
                ball->setLinearVelocity(push);
            else
                ball->setAngularVelocity(push);
            Step();
        }
        // Positions are measured from the ball's start at (0, 2, 0), while angles start from zero.
        // The tolerance of 2 degrees is 0.035 in radians and serves for lengths too.
        const NxReal reached = c.coordinate < 3 ? ball->getGlobalPosition()[c.coordinate] - NxVec3(0, 2, 0)[c.coordinate]
                                                : AngleAbout(ball->getGlobalOrientationQuat(), c.coordinate - 3);
        EXPECT_NEAR(reached, c.end, 2 * kJointDegree);
        // Nothing else moved.
        for (int k = 0; k < 3; ++k)
        {
            // Coordinates 0 to 2 are positions and 3 to 5 are angles, so at most one of the two
            // checks is skipped for each k, and the other five coordinates must stay where they
            // were.
            if (c.coordinate != k)
            {
                EXPECT_NEAR(ball->getGlobalPosition()[k], NxVec3(0, 2, 0)[k], 0.01f) << k;
            }
            if (c.coordinate != k + 3)
            {
                EXPECT_NEAR(AngleAbout(ball->getGlobalOrientationQuat(), k), 0, 0.01f) << k;
            }
        }
        scene->releaseActor(*ball);
    }
}

// Each case frees the motion it needs, sets a drive and names the quantity to read after 150
// steps. The expected values have the opposite sign to the targets.
TEST_F(PhysicsSDKJointTest, D6DrivesReachTheirTargets)
{
    // Drive targets place actor 1's frame (the world's) in actor 0's (the ball's): the ball
    // goes the other way.
    const struct
    {
        const char* name;
        std::function<void(NxD6JointDesc&)> set;
        std::function<NxReal(NxActor&)> measure;
        NxReal end;
    } cases[] = {
        {"position along x",
         [](NxD6JointDesc& d) {
             d.xMotion = NX_D6JOINT_MOTION_FREE;
             d.xDrive.driveType = NX_D6JOINT_DRIVE_POSITION;
             d.xDrive.spring = 200;
             // Critical damping for a spring of 200 on 1 kg is about 28, so 30 brings the ball to
             // its target without overshoot.
             d.xDrive.damping = 30;
             d.drivePosition.set(0.5f, 0, 0);
         },
         [](NxActor& a) { return a.getGlobalPosition().x; }, -0.5f},
        {"velocity along y",
         [](NxD6JointDesc& d) {
             d.yMotion = NX_D6JOINT_MOTION_FREE;
             d.yDrive.driveType = NX_D6JOINT_DRIVE_VELOCITY;
             d.yDrive.damping = 50;
             d.driveLinearVelocity.set(0, 1, 0);
         },
         [](NxActor& a) { return a.getLinearVelocity().y; }, -1},
        {"velocity with too little force",
         [](NxD6JointDesc& d) {
             d.yMotion = NX_D6JOINT_MOTION_FREE;
             d.yDrive.driveType = NX_D6JOINT_DRIVE_VELOCITY;
             d.yDrive.damping = 50;
             // The limit, not the target, decides the result: 0.5 N on 1 kg for 3 s gives a speed
             // of 1.5, short of the 2 that is asked for.
             d.yDrive.forceLimit = 0.5f;
             d.driveLinearVelocity.set(0, 2, 0);
         },
         [](NxActor& a) { return a.getLinearVelocity().y; }, -1.5f},
        {"twist",
         [](NxD6JointDesc& d) {
             d.twistMotion = NX_D6JOINT_MOTION_FREE;
             d.twistDrive.driveType = NX_D6JOINT_DRIVE_POSITION;
             // The spring is this small because the ball's inertia is only 0.001. Critical damping
             // would be 0.014, so with 0.01 it overshoots a little and has settled long before the
             // 150 steps are over.
             d.twistDrive.spring = 0.05f;
             d.twistDrive.damping = 0.01f;
             d.driveOrientation.fromAngleAxisFast(0.8f, NxVec3(1, 0, 0));
         },
         [](NxActor& a) { return AngleAbout(a.getGlobalOrientationQuat(), 0); }, -0.8f},
        {"swing",
         [](NxD6JointDesc& d) {
             d.swing2Motion = NX_D6JOINT_MOTION_FREE;
             d.swingDrive.driveType = NX_D6JOINT_DRIVE_POSITION;
             d.swingDrive.spring = 0.05f;
             d.swingDrive.damping = 0.01f;
             d.driveOrientation.fromAngleAxisFast(0.6f, NxVec3(0, 0, 1));
         },
         [](NxActor& a) { return AngleAbout(a.getGlobalOrientationQuat(), 2); }, -0.6f},
        {"slerp",
         [](NxD6JointDesc& d) {
             // The slerp drive turns the ball about any axis, so all three angular motions are
             // freed together, and the flag selects this one drive in place of the twist and swing
             // drives.
             d.twistMotion = d.swing1Motion = d.swing2Motion = NX_D6JOINT_MOTION_FREE;
             d.flags = NX_D6JOINT_SLERP_DRIVE;
             d.slerpDrive.driveType = NX_D6JOINT_DRIVE_POSITION;
             d.slerpDrive.spring = 0.05f;
             d.slerpDrive.damping = 0.01f;
             d.driveOrientation.fromAngleAxisFast(1.2f, NxVec3(0, 1, 0));
         },
         [](NxActor& a) { return AngleAbout(a.getGlobalOrientationQuat(), 1); }, -1.2f},
        {"slerp velocity",
         [](NxD6JointDesc& d) {
             d.twistMotion = d.swing1Motion = d.swing2Motion = NX_D6JOINT_MOTION_FREE;
             d.flags = NX_D6JOINT_SLERP_DRIVE;
             d.slerpDrive.driveType = NX_D6JOINT_DRIVE_VELOCITY;
             d.slerpDrive.damping = 0.05f;
             d.driveAngularVelocity.set(0, 0, 2);
         },
         [](NxActor& a) { return a.getAngularVelocity().z; }, -2},
        {"drive type none",
         [](NxD6JointDesc& d) {
             d.xMotion = NX_D6JOINT_MOTION_FREE;
             // A spring, a damping and a target are given but no drive type, so the ball must stay
             // where it is.
             d.xDrive.spring = 200;
             d.xDrive.damping = 30;
             d.drivePosition.set(0.5f, 0, 0);
         },
         [](NxActor& a) { return a.getGlobalPosition().x; }, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NxActor* ball = nullptr;
        NxD6JointDesc desc = FloatingD6(ball);
        c.set(desc);
        ASSERT_NE(scene->createJoint(desc), nullptr);
        Step(150);
        // Allows 2 % of the target but never less than 0.02, because a share of an expected value
        // of 0 would leave no tolerance.
        EXPECT_NEAR(c.measure(*ball), c.end, 0.02f * std::max(1.0f, std::fabs(c.end)));
        scene->releaseActor(*ball);
    }
}


TEST_F(PhysicsSDKJointTest, AFixedJointHoldsTheRelativePoseOfItsActors)
{
    // Two boxes glued at an angle and a spin, falling and tumbling together.
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.2f, 0.1f);
    NxActor* a = CreateBody(box, NxVec3(0, 10, 0));
    NxActor* b = CreateBody(box, NxVec3(1, 10.5f, 0));
    NxQuat tilt;
    tilt.fromAngleAxisFast(0.7f, NxVec3(0, 0, 1));
    // The tilt is applied before the joint is described and created, so the tilted pose is the one
    // that the joint has to keep.
    b->setGlobalOrientationQuat(tilt);
    NxFixedJointDesc desc;
    desc.actor[0] = a;
    desc.actor[1] = b;
    desc.setGlobalAnchor(NxVec3(0.5f, 10.2f, 0));
    ASSERT_NE(scene->createJoint(desc), nullptr);
    NxMat34 inverseA;
    a->getGlobalPose().getInverseRT(inverseA);
    // The pose of b seen from a. Falling and tumbling as one piece leaves it unchanged, so
    // comparing it before and after shows only what the joint let slip.
    const NxMat34 relative = inverseA * b->getGlobalPose();
    // Only one of the boxes is given a spin; the joint has to pass it on to the other.
    a->setAngularVelocity(NxVec3(1, 2, 0));
    Step(50);
    a->getGlobalPose().getInverseRT(inverseA);
    const NxMat34 now = inverseA * b->getGlobalPose();
    EXPECT_LT(now.t.distance(relative.t), 0.01f);
    // For two unit axes the dot product is the cosine of the angle between them, so each axis of b
    // may have turned by less than one degree relative to a.
    for (int k = 0; k < 3; ++k)
        EXPECT_GT(now.M.getColumn(k).dot(relative.M.getColumn(k)), std::cos(kJointDegree));
    // Shows that the pair really fell, as a pair that never moved would pass the checks above as
    // well.
    EXPECT_LT(a->getGlobalPosition().y, 8);
}

TEST_F(PhysicsSDKJointTest, ASphericalJointLimitsItsSwing)
{
    // A ball held out along x swings down under gravity until the swing limit stops it.
    for (NxReal limit : {20.0f, 45.0f})
    {
        SCOPED_TRACE(limit);
        NxActor* ball = Ball(NxVec3(1, 5, 0));
        NxSphericalJointDesc desc = Between<NxSphericalJointDesc>(ball, nullptr, NxVec3(0, 5, 0), NxVec3(1, 0, 0));
        // Added to the flags the description already has, instead of replacing them.
        desc.flags |= NX_SJF_SWING_LIMIT_ENABLED;
        desc.swingLimit.value = limit * kJointDegree;
        ASSERT_NE(scene->createJoint(desc), nullptr);
        NxReal largest = 0;
        for (int i = 0; i < 100; ++i)
        {
            Step();
            const NxVec3 arm = ball->getGlobalPosition() - NxVec3(0, 5, 0);
            // The arm starts along x, which is also the joint's axis, so its angle from x is the
            // swing. The minimum with 1 keeps rounding from handing acos a value just above 1,
            // which would give a result that is not a number.
            largest = std::max(largest, std::acos(std::min(1.0f, arm.x / arm.magnitude())) / kJointDegree);
        }
        EXPECT_LE(largest, limit + 2);
        // The swing must also get to within 2 degrees of the limit, so a joint that is simply
        // stiff does not pass.
        EXPECT_GE(largest, limit - 2);
        scene->releaseActor(*ball);
    }
}

namespace
{
// The swing-twist parts of a rotation: the twist about x, then the swing of x, as a rotation
// vector (about y, about z).
struct SwingTwist
{
    NxReal twist, swingY, swingZ;
};

// Splits q into swing * twist, the twist being applied first. A turn of 60 degrees about z, (0, 0,
// 0.5, 0.866), has no twist: the sideways part is 0.5, the angle 2 * atan2(0.5, 0.866) = 1.047,
// and the result is a swingZ of 1.047 with the rest zero.
SwingTwist SwingTwistOf(const NxQuat& q)
{
    NxReal tx = q.x, tw = q.w;
    // The twist is the x and w part of q scaled back to unit length. When both are nearly zero, as
    // in a swing of half a turn, the twist is undefined and is taken as none, which also avoids
    // dividing by zero.
    const NxReal length = std::sqrt(tx * tx + tw * tw);
    tx = length > 1e-6f ? tx / length : 0;
    tw = length > 1e-6f ? tw / length : 1;
    // Both signs of a quaternion mean the same rotation. Choosing w at or above zero keeps the
    // twist between minus and plus half a turn.
    if (tw < 0)
    {
        tx = -tx;
        tw = -tw;
    }
    NxQuat twist;
    twist.x = -tx; // the inverse twist
    twist.y = twist.z = 0;
    twist.w = tw;
    NxQuat swing = q * twist;
    // The same choice of sign for the swing, so its angle comes out between 0 and half a turn.
    if (swing.w < 0)
        swing = NxQuat(NxVec3(-swing.x, -swing.y, -swing.z), -swing.w);
    const NxReal sideways = std::sqrt(swing.y * swing.y + swing.z * swing.z);
    const NxReal angle = 2 * std::atan2(sideways, swing.w);
    // The swing's angle is shared out along its axis in the yz plane. A swing too small to have a
    // clear direction gives zeros instead of a division by almost nothing.
    return {2 * std::atan2(tx, tw), sideways > 1e-6f ? angle * swing.y / sideways : 0,
            sideways > 1e-6f ? angle * swing.z / sideways : 0};
}
}

TEST_F(PhysicsSDKJointTest, SwingLimitsAreAnEllipticalConeAndTheTwistIsLimitedApart)
{
    // A floating ball turned steadily about an axis ends on the swing ellipse (swing 1 and swing
    // 2 limits as its half-axes), with its twist within the twist limits.
    const struct
    {
        const char* name;
        bool spherical;
        // The half-axes of the swing ellipse. A spherical joint has a single swing limit and is
        // given swing1, so its two values must be equal for the check below to fit.
        NxReal swing1, swing2; // degrees
        NxVec3 turn;
        NxReal twistLimit; // degrees; 0: twist locked
    } cases[] = {
        {"spherical past a quarter turn", true, 120, 120, NxVec3(0, 0, 1), 0},
        {"first swing past a quarter turn", false, 150, 30, NxVec3(0, 1, 0), 0},
        {"second swing", false, 150, 30, NxVec3(0, 0, 1), 0},
        {"ellipse between its axes", false, 60, 30, NxVec3(0, 1, 1), 0},
        {"nearly a half turn", false, 177, 177, NxVec3(0, -1, 0), 0},
        {"flat cone of a character joint", false, 40, 0, NxVec3(0, 1, 1), 0},
        {"twist beside a wide swing", false, 100, 100, NxVec3(1, 1, 0), 30},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NxActor* ball = nullptr;
        // This is also what creates the ball, so it is called for the spherical case too, where
        // only the ball is used.
        NxD6JointDesc d6 = FloatingD6(ball);
        NxJoint* joint = nullptr;
        if (c.spherical)
        {
            NxSphericalJointDesc desc = Between<NxSphericalJointDesc>(ball, nullptr, NxVec3(0, 2, 0), NxVec3(1, 0, 0));
            // Gives the spherical joint the same frame as the D6 one, the world's axes, so the
            // ball's orientation can be split the same way for both.
            desc.localNormal[0] = desc.localNormal[1] = NxVec3(0, 1, 0);
            desc.flags = NX_SJF_SWING_LIMIT_ENABLED | NX_SJF_TWIST_LIMIT_ENABLED;
            desc.swingLimit.value = c.swing1 * kJointDegree;
            joint = scene->createJoint(desc);
        }
        else
        {
            d6.swing1Motion = d6.swing2Motion = NX_D6JOINT_MOTION_LIMITED;
            d6.swing1Limit.value = c.swing1 * kJointDegree;
            d6.swing2Limit.value = c.swing2 * kJointDegree;
            d6.twistMotion = c.twistLimit > 0 ? NX_D6JOINT_MOTION_LIMITED : NX_D6JOINT_MOTION_LOCKED;
            d6.twistLimit.low.value = -c.twistLimit * kJointDegree;
            d6.twistLimit.high.value = c.twistLimit * kJointDegree;
            joint = scene->createJoint(d6);
        }
        ASSERT_NE(joint, nullptr);
        NxVec3 turn = c.turn;
        // Axes such as (0, 1, 1) are brought to unit length so that the turning speed is 2 rad/s
        // in each case.
        turn.normalize();
        for (int i = 0; i < 200; ++i)
        {
            // Over 200 steps of 0.02 s this asks for 8 radians, well past even the limit of 177
            // degrees (3.09), so it is the limit that decides where the ball ends.
            ball->setAngularVelocity(turn * 2);
            Step();
        }
        // One step without the push, so the pose is not read while the ball is still being driven
        // into the limit.
        ball->setAngularVelocity(NxVec3(0, 0, 0));
        Step();
        const SwingTwist reached = SwingTwistOf(ball->getGlobalOrientationQuat());
        // Each swing is divided by its own limit, so a point on the ellipse has length 1. With
        // limits of 60 and 30, swings of 36 and 24 degrees give 0.6 and 0.8, and sqrt(0.36 + 0.64)
        // = 1.
        const NxReal y = reached.swingY / (c.swing1 * kJointDegree);
        // A second limit of zero cannot be divided by; it is left out of the ellipse here and
        // checked on its own below.
        const NxReal z = c.swing2 > 0 ? reached.swingZ / (c.swing2 * kJointDegree) : 0;
        EXPECT_NEAR(std::sqrt(y * y + z * z), 1, 0.03f) << reached.swingY / kJointDegree << " " << reached.swingZ / kJointDegree;
        if (c.swing2 == 0)
        {
            EXPECT_NEAR(reached.swingZ, 0, kJointDegree);
        }
        EXPECT_LE(std::fabs(reached.twist), (c.twistLimit + 1) * kJointDegree);
        if (c.twistLimit > 0)
        {
            // With a twist limit the ball must have reached it, so a limit of 30 degrees accepts a
            // twist from 29 to 31.
            EXPECT_GE(std::fabs(reached.twist), (c.twistLimit - 1) * kJointDegree);
        }
        scene->releaseActor(*ball);
    }
}

TEST_F(PhysicsSDKJointTest, LimitsBounceWithTheirRestitutionAndGiveWithTheirSpring)
{
    // A floating ball (moment of inertia 0.001) moving at 1 unit or radian per second meets a
    // limit 0.2 away (a twist's other limit is far): a hard limit stops it there and sends it
    // back with the restitution's share of its speed; a soft one lets it past by speed *
    // sqrt(inertia / spring) and, without damping, sends it back with nearly all its speed (the
    // spring is integrated implicitly, which loses a little).
    const struct
    {
        const char* name;
        int coordinate; // 0..2 along x, y, z; 3..5 twist, swing 1, swing 2
        NxReal restitution, spring;
        NxReal overshoot, speedBack;
        // For the soft linear limit the ball needs 0.2 s to get there, and the spring of 4 on 1 kg
        // turns it round in half a period, pi / 2 = 1.57 s. That makes 1.77 s, and 94 steps are
        // 1.88 s, so it is just back inside.
        int steps; // until it is back inside, short of the opposite limit
    } cases[] = {
        {"hinge, dead", 3, 0, 0, 0, 0, 20},
        {"hinge, bouncing", 3, 0.8f, 0, 0, 0.8f, 20},
        {"twist, bouncing", 3, 0.6f, 0, 0, 0.6f, 20},
        {"swing, bouncing", 4, 0.8f, 0, 0, 0.8f, 20},
        {"swing, soft", 5, 0, 0.01f, 0.316f, 0.9f, 65},
        {"twist, soft", 3, 0, 0.04f, 0.158f, 0.9f, 40},
        {"linear, bouncing", 1, 0.5f, 0, 0, 0.5f, 20},
        {"linear, soft", 0, 0, 4, 0.5f, 0.9f, 94},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NxActor* ball = nullptr;
        NxD6JointDesc d6 = FloatingD6(ball);
        const NxJointLimitSoftDesc limit(0.2f, c.restitution, c.spring);
        NxJoint* joint = nullptr;
        // The start of the case's name picks the joint type, so renaming a hinge case would
        // quietly test a D6 joint instead.
        if (std::strncmp(c.name, "hinge", 5) == 0)
        {
            NxRevoluteJointDesc hinge = Between<NxRevoluteJointDesc>(ball, nullptr, NxVec3(0, 2, 0), NxVec3(1, 0, 0));
            hinge.flags = NX_RJF_LIMIT_ENABLED;
            hinge.limit.low = NxJointLimitDesc(-2, c.restitution);
            hinge.limit.high = NxJointLimitDesc(0.2f, c.restitution);
            joint = scene->createJoint(hinge);
        }
        else
        {
            NxD6JointMotion* motions[6] = {&d6.xMotion, &d6.yMotion, &d6.zMotion,
                                           &d6.twistMotion, &d6.swing1Motion, &d6.swing2Motion};
            *motions[c.coordinate] = NX_D6JOINT_MOTION_LIMITED;
            // The one limit is copied to each place it could be needed; only the motion set to
            // limited above makes use of it.
            d6.linearLimit = d6.swing1Limit = d6.swing2Limit = d6.twistLimit.high = limit;
            d6.twistLimit.low = NxJointLimitSoftDesc(-2, c.restitution, c.spring);
            joint = scene->createJoint(d6);
        }
        ASSERT_NE(joint, nullptr);
        NxVec3 push;
        push[c.coordinate % 3] = 1;
        // The ball is pushed once and then left alone, so the speed read at the end is what the
        // limit gave back.
        if (c.coordinate < 3)
            ball->setLinearVelocity(push);
        else
            ball->setAngularVelocity(push);
        NxReal farthest = 0;
        for (int i = 0; i < c.steps; ++i)
        {
            Step();
            const NxReal at = c.coordinate < 3 ? ball->getGlobalPosition()[c.coordinate] - NxVec3(0, 2, 0)[c.coordinate]
                                               : AngleAbout(ball->getGlobalOrientationQuat(), c.coordinate - 3);
            farthest = std::max(farthest, at);
        }
        // The 0.02 is the distance covered in one step at a speed of 1, which is how far a hard
        // limit can be overrun before it is noticed; soft limits get a further 10 % of their
        // expected overshoot.
        EXPECT_NEAR(farthest - 0.2f, c.overshoot, 0.02f + 0.1f * c.overshoot);
        const NxReal speed = c.coordinate < 3 ? ball->getLinearVelocity()[c.coordinate] : ball->getAngularVelocity()[c.coordinate - 3];
        EXPECT_NEAR(speed, -c.speedBack, 0.1f);
        scene->releaseActor(*ball);
    }
}

TEST_F(PhysicsSDKJointTest, ProjectionMovesTheBodyBackOntoItsJoint)
{
    // A ball knocked half a unit off its anchor between steps is back within the projection
    // distance after one step; without projection the solver takes back only part of it.
    const struct
    {
        NxJointType type;
        NxJointProjectionMode mode;
        // The upper bound is the projection distance of 0.05 plus a little for rounding. The lower
        // bound matters only without projection, where some of the error must be left over.
        NxReal minError, maxError;
    } cases[] = {
        {NX_JOINT_REVOLUTE, NX_JPM_POINT_MINDIST, 0, 0.051f},
        {NX_JOINT_SPHERICAL, NX_JPM_POINT_MINDIST, 0, 0.051f},
        {NX_JOINT_D6, NX_JPM_LINEAR_MINDIST, 0, 0.051f},
        {NX_JOINT_D6, NX_JPM_NONE, 0.1f, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.mode);
        NxActor* ball = nullptr;
        NxD6JointDesc d6 = FloatingD6(ball);
        d6.projectionMode = c.mode;
        d6.projectionDistance = 0.05f;
        NxRevoluteJointDesc hinge = Between<NxRevoluteJointDesc>(ball, nullptr, NxVec3(0, 2, 0), NxVec3(1, 0, 0));
        hinge.projectionMode = c.mode;
        hinge.projectionDistance = 0.05f;
        NxSphericalJointDesc sphere = Between<NxSphericalJointDesc>(ball, nullptr, NxVec3(0, 2, 0), NxVec3(1, 0, 0));
        sphere.projectionMode = c.mode;
        sphere.projectionDistance = 0.05f;
        // The three descriptions have different types, so each is cast to the common base for the
        // conditional to have one type. The result is a reference to the original, so no part of
        // the derived description is lost.
        const NxJointDesc& desc = c.type == NX_JOINT_D6 ? static_cast<const NxJointDesc&>(d6)
                                  : c.type == NX_JOINT_REVOLUTE ? static_cast<const NxJointDesc&>(hinge)
                                                                : static_cast<const NxJointDesc&>(sphere);
        ASSERT_NE(scene->createJoint(desc), nullptr);
        Step();
        // Moves the ball directly to half a unit from its anchor, past what the solver does, after
        // a first step in which the joint was satisfied.
        ball->setGlobalPosition(NxVec3(0.5f, 2, 0));
        Step();
        const NxReal error = ball->getGlobalPosition().distance(NxVec3(0, 2, 0));
        EXPECT_GE(error, c.minError);
        EXPECT_LE(error, c.maxError);
        scene->releaseActor(*ball);
    }
}

TEST_F(PhysicsSDKJointTest, ASphericalJointSpringLetsItsAnchorsApart)
{
    // A ball of mass 1 hangs from its anchor by the joint spring: it settles m g / spring below.
    NxActor* ball = Ball(NxVec3(0, 2, 0));
    NxSphericalJointDesc desc = Between<NxSphericalJointDesc>(ball, nullptr, NxVec3(0, 2, 0), NxVec3(1, 0, 0));
    desc.flags = NX_SJF_JOINT_SPRING_ENABLED;
    // For a mass of 1 a damping of 20 is critical for a spring of 100, so the ball sinks to its
    // resting place without bobbing.
    desc.jointSpring = NxSpringDesc(100, 20);
    ASSERT_NE(scene->createJoint(desc), nullptr);
    Step(150);
    EXPECT_NEAR(ball->getGlobalPosition().y, 2 - 9.81f / 100, 0.005f);
    EXPECT_NEAR(ball->getGlobalPosition().x, 0, 0.001f);
}

TEST_F(PhysicsSDKJointTest, AD6GearTurnsActorZeroAtItsRatioToActorOne)
{
    for (NxReal ratio : {2.0f, -0.5f})
    {
        SCOPED_TRACE(ratio);
        NxActor* a = Ball(NxVec3(0, 2, 0), 1, NX_BF_DISABLE_GRAVITY);
        NxActor* b = Ball(NxVec3(0, 2, 0), 1, NX_BF_DISABLE_GRAVITY);
        NxD6JointDesc desc = Between<NxD6JointDesc>(a, b, NxVec3(0, 2, 0), NxVec3(1, 0, 0));
        // The twist is the one motion left unlocked, and the gear ties the two balls' turns about
        // that axis together.
        desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
        desc.swing1Motion = desc.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
        desc.flags = NX_D6JOINT_GEAR_ENABLED;
        desc.gearRatio = ratio;
        ASSERT_NE(scene->createJoint(desc), nullptr);
        // Only b is spun, so a's turning comes from the gear alone. With equal inertias and a
        // ratio of 2, the shared impulse ideally leaves b at 0.2 and a at 0.4; with -0.5 it leaves
        // b at 0.8 and a at -0.4.
        b->setAngularVelocity(NxVec3(1, 0, 0));
        Step(10);
        // If both had stopped, the ratio check below would pass as 0 = 0, so b must still be
        // turning.
        EXPECT_GT(std::fabs(b->getAngularVelocity().x), 0.1f);
        EXPECT_NEAR(a->getAngularVelocity().x, ratio * b->getAngularVelocity().x, 0.01f);
        scene->releaseActor(*a);
        scene->releaseActor(*b);
    }
}

TEST_F(PhysicsSDKJointTest, JointedActorsCollideOnlyWhenTheJointAllowsIt)
{
    // A ball hinged inside a static box and another body: without NX_JF_COLLISION_ENABLED
    // neither pair touches.
    for (bool collide : {false, true})
    {
        SCOPED_TRACE(collide);
        // Contacts from the previous round would otherwise be mistaken for this round's.
        reports.contacts.clear();
        NxBoxShapeDesc box;
        box.dimensions = NxVec3(0.3f, 0.3f, 0.3f);
        NxActor* wall = CreateStatic(box, NxVec3(0, 3, 0));
        // The ball sits on the wall's top face at y = 3.3 and on the side face of the other box at
        // x = 0, so it overlaps both from the start and contacts are due unless the joints
        // suppress them.
        NxActor* ball = Ball(NxVec3(0, 3.3f, 0));
        NxActor* other = CreateBody(box, NxVec3(0.3f, 3.3f, 0));
        for (NxActor* actor : {wall, ball, other})
            actor->setGroup(1);
        NxRevoluteJointDesc toWall = Between<NxRevoluteJointDesc>(ball, wall, NxVec3(0, 3.3f, 0), NxVec3(0, 0, 1));
        NxRevoluteJointDesc toOther = Between<NxRevoluteJointDesc>(other, ball, NxVec3(0, 3.3f, 0), NxVec3(0, 0, 1));
        toWall.jointFlags = toOther.jointFlags = collide ? NX_JF_COLLISION_ENABLED : 0;
        ASSERT_NE(scene->createJoint(toWall), nullptr);
        ASSERT_NE(scene->createJoint(toOther), nullptr);
        Step(2);
        // A contact may list its two actors in either order, so both are accepted.
        auto touched = [&](NxActor* x, NxActor* y) {
            for (const Contact& c : reports.contacts)
                if ((c.actors[0] == x && c.actors[1] == y) || (c.actors[0] == y && c.actors[1] == x))
                    return true;
            return false;
        };
        EXPECT_EQ(touched(ball, wall), collide);
        EXPECT_EQ(touched(ball, other), collide);
        scene->releaseActor(*wall);
        scene->releaseActor(*ball);
        scene->releaseActor(*other);
        EXPECT_EQ(scene->getNbJoints(), 0u);
    }
}

namespace
{
// Every kind of joint in one scene, stepped in fixed steps; the poses of all bodies after it.
std::vector<NxMat34> RunJointScene(NxPhysicsSDK& sdk)
{
    NxSceneDesc sceneDesc;
    sceneDesc.gravity.set(0, -9.81f, 0);
    NxScene* scene = sdk.createScene(sceneDesc);
    std::vector<NxActor*> bodies;
    auto body = [&](const NxVec3& position) {
        NxBoxShapeDesc box;
        box.dimensions = NxVec3(0.2f, 0.1f, 0.1f);
        NxBodyDesc bodyDesc;
        NxActorDesc desc;
        desc.globalPose.t = position;
        desc.shapes.pushBack(&box);
        desc.body = &bodyDesc;
        desc.density = 10;
        // Bodies are kept in the order they were created, so the same index means the same body in
        // both runs.
        bodies.push_back(scene->createActor(desc));
        return bodies.back();
    };
    NxActor* previous = nullptr;
    for (int i = 0; i < 8; ++i)
    {
        NxActor* link = body(NxVec3(0.4f * i, 10, 0));
        NxRevoluteJointDesc hinge;
        hinge.actor[0] = link;
        hinge.actor[1] = previous;
        hinge.setGlobalAnchor(NxVec3(0.4f * i - 0.2f, 10, 0));
        // The axis leans out of the z direction, so the chain also moves sideways and the run
        // exercises all three dimensions.
        hinge.setGlobalAxis(NxVec3(0, 0.3f, 1));
        hinge.flags = NX_RJF_LIMIT_ENABLED | (i == 3 ? NX_RJF_MOTOR_ENABLED : 0);
        hinge.limit.low.value = -1;
        hinge.limit.high.value = 1.2f;
        hinge.motor = NxMotorDesc(2, 5);
        scene->createJoint(hinge);
        previous = link;
    }
    NxDistanceJointDesc rope;
    rope.actor[0] = body(NxVec3(5, 9, 1));
    // After the loop, previous is the eighth link, centred at x = 2.8, and the rope's anchor at x
    // = 3 is its free end.
    rope.actor[1] = previous;
    rope.setGlobalAnchor(NxVec3(3, 10, 0));
    rope.maxDistance = 1.5f;
    rope.flags = NX_DJF_MAX_DISTANCE_ENABLED | NX_DJF_SPRING_ENABLED;
    rope.spring = NxSpringDesc(50, 1);
    scene->createJoint(rope);
    NxD6JointDesc d6;
    // The second actor is not set, so this body is attached to the world.
    d6.actor[0] = body(NxVec3(-2, 8, 0));
    d6.setGlobalAnchor(NxVec3(-2, 9, 0));
    d6.xMotion = NX_D6JOINT_MOTION_LIMITED;
    d6.linearLimit.value = 0.5f;
    d6.flags = NX_D6JOINT_SLERP_DRIVE;
    d6.slerpDrive.driveType = NX_D6JOINT_DRIVE_POSITION | NX_D6JOINT_DRIVE_VELOCITY;
    d6.slerpDrive.spring = 5;
    d6.slerpDrive.damping = 1;
    d6.driveOrientation.fromAngleAxisFast(1, NxVec3(0, 1, 0));
    d6.driveAngularVelocity.set(0, 0, 1);
    scene->createJoint(d6);
    NxSphericalJointDesc ball;
    ball.actor[0] = body(NxVec3(-3, 8, 0));
    // Joined to the body of the D6 joint, so these two joints act on each other when they are
    // solved.
    ball.actor[1] = d6.actor[0];
    ball.setGlobalAnchor(NxVec3(-2.5f, 8, 0));
    ball.flags |= NX_SJF_SWING_LIMIT_ENABLED | NX_SJF_TWIST_SPRING_ENABLED;
    ball.swingLimit.value = 0.5f;
    ball.twistSpring = NxSpringDesc(2, 0.1f);
    scene->createJoint(ball);
    for (int i = 0; i < 150; ++i)
    {
        scene->simulate(0.02f);
        scene->flushStream();
        // Waits for the step to finish before the next one is started, so a run does not depend on
        // timing.
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    // The poses are copied out before the scene is released, because the actors go with it.
    std::vector<NxMat34> poses;
    for (NxActor* actor : bodies)
        poses.push_back(actor->getGlobalPose());
    sdk.releaseScene(*scene);
    return poses;
}
}

TEST_F(PhysicsSDKJointTest, FixedStepRunsAreBitwiseRepeatable)
{
    const std::vector<NxMat34> first = RunJointScene(*sdk);
    const std::vector<NxMat34> second = RunJointScene(*sdk);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
    {
        // Compares bytes and not values, since a float comparison would accept 0 and -0 as equal.
        // Identical bytes could still be the same invalid number in both runs, which is why the
        // poses are also checked to be finite.
        EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof(NxMat34)), 0) << i;
        EXPECT_TRUE(first[i].isFinite());
    }
    // The bodies moved.
    EXPECT_LT(first[0].t.y, 10);
    // A joint description refused while the scenes were being built would have reported an error
    // and left that joint out of both runs alike.
    EXPECT_EQ(output.count(), 0u);
}
