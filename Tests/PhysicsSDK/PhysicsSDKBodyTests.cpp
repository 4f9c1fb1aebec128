/*
 * Runs small scenes through the physics SDK and compares the outcome with values worked out by
 * hand, from free fall, friction and contacts to scene queries, character controllers and wheels.
 * A test fills descriptors, creates actors from them, usually advances the scene with Step, and
 * reads the actors back. Contacts and triggers are gathered in reports and SDK messages in output.
 * A step lasts 0.02 seconds, which the expected speeds and distances rely on. Tests that need a
 * fresh world midway call TearDown and then SetUp, after which they create their materials and
 * actors anew.
 */
#include <cmath>
#include <memory>

#include "Platform/PhysicsSDK/NxController.h"
#include "Tests/PhysicsSDK/PhysicsSDKTestSupport.h"

namespace
{
class PhysicsSDKBodyTest : public PhysicsSDKWorldFixture
{
protected:
    // A material with equal static and dynamic friction and the restitution.
    NxMaterialIndex Material(NxReal friction, NxReal restitution)
    {
        NxMaterialDesc desc;
        desc.staticFriction = friction;
        desc.dynamicFriction = friction;
        desc.restitution = restitution;
        NxMaterial* material = scene->createMaterial(desc);
        // If creation fails, shapes get material index 0 instead. The index belongs to the current
        // scene, so it has to be fetched again after a SetUp.
        return material != nullptr ? material->getMaterialIndex() : 0;
    }

    // A closed box mesh of the half size, as a continuous-collision skeleton.
    NxCCDSkeleton* BoxSkeleton(NxReal half)
    {
        CubeMesh cube;
        // The factor is the full edge length, so a cube reaching 0.5 from its centre comes out
        // reaching half.
        for (NxVec3& p : cube.points)
            p *= 2 * half;
        NxSimpleTriangleMesh mesh;
        mesh.numVertices = NxU32(cube.points.size());
        mesh.numTriangles = NxU32(cube.triangles.size() / 3);
        // Points and indices are packed without gaps: a triangle is three 32-bit indices, so its
        // stride is 12 bytes.
        mesh.pointStrideBytes = sizeof(NxVec3);
        mesh.triangleStrideBytes = 3 * sizeof(NxU32);
        mesh.points = cube.points.data();
        mesh.triangles = cube.triangles.data();
        return sdk->createCCDSkeleton(mesh);
    }
};
}

TEST_F(PhysicsSDKBodyTest, AFreeFallFollowsSymplecticEuler)
{
    NxSphereShapeDesc sphere;
    sphere.radius = 0.5f;
    NxActor* body = CreateBody(sphere, NxVec3(0, 100, 0));
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->isDynamic());
    // The reference integrates the same way as the SDK: speed first, then position with the new
    // speed. After 50 steps v is -9.81 and y is 100 - 9.81 * 0.0004 * 1275 = 94.997. Moving with
    // the old speed would give 95.193, far outside the tolerance.
    double y = 100, v = 0;
    for (int i = 0; i < 50; ++i)
    {
        v += -9.81 * 0.02;
        y += v * 0.02;
    }
    Step(50);
    EXPECT_NEAR(body->getLinearVelocity().y, v, 1e-3);
    EXPECT_NEAR(body->getGlobalPosition().y, y, 1e-3);
    EXPECT_EQ(body->getLinearVelocity().x, 0.0f);
    EXPECT_EQ(output.count(), 0u);
}

TEST_F(PhysicsSDKBodyTest, ABoxRestsAtItsHalfHeightAndFallsAsleep)
{
    CreateGround();
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.25f, 0.5f);
    NxActor* body = CreateBody(box, NxVec3(0, 1, 0));
    int steps = 0;
    // The limit of 500 steps, ten seconds, makes a body that stays awake fail the check below
    // instead of hanging the test.
    while (!body->isSleeping() && steps < 500)
    {
        Step();
        ++steps;
    }
    EXPECT_TRUE(body->isSleeping()) << steps;
    EXPECT_NEAR(body->getGlobalPosition().y, 0.25f, 0.01f);
    // Exact equality holds because a sleeping body has its velocity set to zero, not merely close
    // to it.
    EXPECT_EQ(body->getLinearVelocity(), NxVec3());
    // A push wakes it.
    body->addForce(NxVec3(0, 100, 0));
    EXPECT_FALSE(body->isSleeping());
}

TEST_F(PhysicsSDKBodyTest, AStackOfTenBoxesStaysUpright)
{
    CreateGround();
    std::vector<NxActor*> boxes;
    for (int i = 0; i < 10; ++i)
    {
        NxBoxShapeDesc box;
        box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
        // Centres are one full box height apart, so the boxes start just touching, without a gap
        // to fall through or an overlap to push them apart.
        boxes.push_back(CreateBody(box, NxVec3(0, 0.5f + i * 1.0f, 0)));
        boxes.back()->setSolverIterationCount(6);
    }
    Step(250);
    for (int i = 0; i < 10; ++i)
    {
        const NxVec3 p = boxes[size_t(i)]->getGlobalPosition();
        EXPECT_NEAR(p.x, 0, 0.1f) << i;
        EXPECT_NEAR(p.z, 0, 0.1f) << i;
        EXPECT_NEAR(p.y, 0.5f + i, 0.1f) << i;
        // Column 1 is the box's own y axis in world space and its y the cosine of the tilt, so
        // 0.999 allows about 2.5 degrees.
        EXPECT_GT(boxes[size_t(i)]->getGlobalOrientation().getColumn(1).y, 0.999f) << i;
    }
}

TEST_F(PhysicsSDKBodyTest, FrictionHoldsOrSlidesOnASlopeAsTheCoefficientsSay)
{
    // A 30 degree slope: tan 30 = 0.577.
    struct Case
    {
        NxReal friction;
        bool slides;
    };
    // A box on a slope holds when the friction coefficient is at least the tangent of the angle:
    // 0.8 is above 0.577 and 0.3 below it.
    for (const Case& c : {Case{0.8f, false}, Case{0.3f, true}})
    {
        // Each coefficient gets a new world. The material must be created after SetUp, since it
        // lives in the scene.
        TearDown();
        SetUp();
        const NxMaterialIndex material = Material(c.friction, 0);
        NxQuat tilt;
        tilt.fromAngleAxis(30, NxVec3(0, 0, 1));
        NxBoxShapeDesc slopeShape;
        slopeShape.dimensions = NxVec3(20, 0.5f, 5);
        slopeShape.materialIndex = material;
        NxActorDesc slopeDesc;
        slopeDesc.shapes.pushBack(&slopeShape);
        slopeDesc.globalPose.M.fromQuat(tilt);
        ASSERT_NE(scene->createActor(slopeDesc), nullptr);

        NxBoxShapeDesc box;
        box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
        box.materialIndex = material;
        // The slope's normal. Half a unit of slope and half a unit of box put the box centre 1
        // along it, resting on the surface.
        const NxVec3 up = NxMat33(tilt) * NxVec3(0, 1, 0);
        NxActor* body = CreateBody(box, up * 1.0f);
        body->setGlobalOrientationQuat(tilt);
        // In two seconds the box with friction 0.3 accelerates at 9.81 * (0.5 - 0.3 * 0.866) =
        // 2.36 and slides about 4.7 units, well past the limit of 1.
        Step(100);
        const NxReal travelled = (body->getGlobalPosition() - up * 1.0f).magnitude();
        if (c.slides)
            EXPECT_GT(travelled, 1.0f) << c.friction;
        else
            EXPECT_LT(travelled, 0.05f) << c.friction;
    }
}

TEST_F(PhysicsSDKBodyTest, RestitutionOneReboundsToTheDropHeight)
{
    // Ball and ground share this material, so both sides of the contact have restitution 1 and
    // combining them cannot lower it.
    const NxMaterialIndex bouncy = Material(0.5f, 1);
    NxBoxShapeDesc ground;
    ground.dimensions = NxVec3(50, 0.5f, 50);
    ground.materialIndex = bouncy;
    CreateStatic(ground, NxVec3(0, -0.5f, 0));
    NxSphereShapeDesc sphere;
    sphere.radius = 0.5f;
    sphere.materialIndex = bouncy;
    NxActor* ball = CreateBody(sphere, NxVec3(0, 2.5f, 0));
    NxReal highestAfterBounce = 0;
    bool bounced = false;
    for (int i = 0; i < 150; ++i)
    {
        Step();
        // The height of the ball's lowest point above the ground's top at y = 0. It starts at 2.
        const NxReal y = ball->getGlobalPosition().y - 0.5f;
        if (ball->getLinearVelocity().y > 0)
            bounced = true;
        // Heights count once the ball has moved upwards; otherwise the drop height itself would be
        // the maximum and the check would pass without a bounce.
        if (bounced)
            highestAfterBounce = std::max(highestAfterBounce, y);
    }
    EXPECT_TRUE(bounced);
    EXPECT_GE(highestAfterBounce, 0.9f * 2.0f);
}

TEST_F(PhysicsSDKBodyTest, AFastSphereWithContinuousCollisionDoesNotPassAThinPlate)
{
    scene->setGravity(NxVec3(0, 0, 0));
    NxBoxShapeDesc plate;
    plate.dimensions = NxVec3(0.01f, 5, 5);
    CreateStatic(plate, NxVec3(5, 0, 0));
    struct Case
    {
        bool continuous;
        bool passes;
    };
    // At 300 units per second the ball moves 6 units in a step, from x = 0 to x = 6. The plate is
    // 0.02 thick at x = 5, so neither end position touches it and a check of end positions alone
    // misses it.
    for (const Case& c : {Case{false, true}, Case{true, false}})
    {
        // The parameter belongs to the SDK and not to the scene or the ball, so both cases set it
        // explicitly.
        sdk->setParameter(NX_CONTINUOUS_CD, c.continuous ? 1.0f : 0.0f);
        NxSphereShapeDesc sphere;
        sphere.radius = 0.25f;
        // The skeleton stays inside the sphere: its corners are 0.125 * 1.732 = 0.217 from the
        // centre, less than the radius of 0.25.
        sphere.ccdSkeleton = BoxSkeleton(0.125f);
        NxActor* ball = CreateBody(sphere, NxVec3(0, 0, 0));
        ball->setLinearVelocity(NxVec3(300, 0, 0));
        Step(3);
        EXPECT_EQ(ball->getGlobalPosition().x > 5, c.passes) << c.continuous << " " << ball->getGlobalPosition().x;
        // The ball goes away before the next case, which starts its own at the same place.
        scene->releaseActor(*ball);
    }
}

TEST_F(PhysicsSDKBodyTest, ContactsStartTouchAndEndWithPointsAndNormals)
{
    NxActor* ground = CreateGround();
    // With the ground in this group a touching pair is reported on each step, which the second
    // part of the test relies on.
    ground->setGroup(2);
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    NxActor* body = CreateBody(box, NxVec3(0, 0.6f, 0));
    int firstTouch = -1;
    // The box starts 0.1 above the ground and needs about seven steps to reach it. The loop ends
    // at the first report, so reports holds the contacts of that one step.
    for (int i = 0; i < 20 && firstTouch < 0; ++i)
    {
        Step();
        if (!reports.contacts.empty())
            firstTouch = i;
    }
    ASSERT_GE(firstTouch, 0);
    ASSERT_EQ(reports.contacts.size(), 1u);
    // This refers into the reports vector, so it must not be used after the clear below.
    const Contact& start = reports.contacts[0];
    EXPECT_EQ(start.events, NxU32(NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH));
    ASSERT_FALSE(start.points.empty());
    // The normal points from the shape of actor 1 towards the shape of actor 0.
    const NxReal up = start.actors[0] == body ? 1.0f : -1.0f;
    for (const NxContactPoint& point : start.points)
    {
        EXPECT_NEAR(point.normal.y, up, 1e-3f);
        EXPECT_EQ(point.shapes[start.actors[0] == body ? 0 : 1], body->getShapes()[0]);
        EXPECT_NEAR(point.point.y, 0, 0.02f);
    }

    reports.contacts.clear();
    Step();
    ASSERT_EQ(reports.contacts.size(), 1u);
    EXPECT_EQ(reports.contacts[0].events, NxU32(NX_NOTIFY_ON_TOUCH));

    // Without the every-step group, resting sends nothing; lifting away ends the touch.
    ground->setGroup(1);
    body->setGroup(1);
    // The groups change and the old reports go before the step, so whatever arrives belongs to the
    // new groups.
    reports.contacts.clear();
    Step();
    EXPECT_TRUE(reports.contacts.empty());
    // The box is placed clear of the ground rather than pushed, so the next step finds the pair
    // apart. An ended touch has no contact points left to report.
    body->setGlobalPosition(NxVec3(0, 5, 0));
    Step();
    ASSERT_EQ(reports.contacts.size(), 1u);
    EXPECT_EQ(reports.contacts[0].events, NxU32(NX_NOTIFY_ON_END_TOUCH));
    EXPECT_TRUE(reports.contacts[0].points.empty());
}

TEST_F(PhysicsSDKBodyTest, TriggersReportEnterStayAndLeaveOnce)
{
    NxBoxShapeDesc zone;
    zone.dimensions = NxVec3(2, 0.5f, 2);
    zone.shapeFlags |= NX_TRIGGER_ENABLE;
    NxShape* trigger = CreateStaticShape(zone, NxVec3(0, 5, 0));
    NxSphereShapeDesc sphere;
    sphere.radius = 0.25f;
    // The zone spans y = 4.5 to 5.5, so the ball overlaps it while its centre is between 5.75 and
    // 4.25. It starts above and, with no ground, is far below after 100 steps.
    NxActor* ball = CreateBody(sphere, NxVec3(0, 7, 0));
    Step(100);
    // The ball fell through: one enter, stays while inside, one leave.
    std::vector<NxU32> statuses;
    for (const Trigger& t : reports.triggers)
    {
        EXPECT_EQ(t.trigger, trigger);
        EXPECT_EQ(t.other, ball->getShapes()[0]);
        // Runs of the same status shrink to one entry, so the number of stay reports does not
        // matter, while an enter or a leave that came back after another status would add an
        // entry.
        if (statuses.empty() || statuses.back() != t.status)
            statuses.push_back(t.status);
    }
    EXPECT_EQ(statuses, (std::vector<NxU32>{NX_TRIGGER_ON_ENTER, NX_TRIGGER_ON_STAY, NX_TRIGGER_ON_LEAVE}));
    EXPECT_LT(ball->getGlobalPosition().y, 4.0f);
}

TEST_F(PhysicsSDKBodyTest, IgnoredGroupsAndPairsLetBodiesPass)
{
    NxActor* ground = CreateGround();
    NxSphereShapeDesc sphere;
    sphere.radius = 0.5f;
    sphere.group = 8;
    NxActor* ignoredByGroup = CreateBody(sphere, NxVec3(-3, 1, 0));
    // The descriptor is reused: the first ball was made with group 8, the next two get group 0 and
    // differ from each other only by the pair flag and their place.
    sphere.group = 0;
    NxActor* ignoredByPair = CreateBody(sphere, NxVec3(3, 1, 0));
    // This ball has no exemption and shows that the ground does hold the others' shape.
    NxActor* resting = CreateBody(sphere, NxVec3(0, 1, 0));
    scene->setGroupCollisionFlag(0, 8, false);
    // Both exemptions are set before the first step, so no contact exists yet that could hold the
    // balls up. Falling freely for 60 steps takes them to about y = -6.2.
    scene->setShapePairFlags(*ground->getShapes()[0], *ignoredByPair->getShapes()[0], NX_IGNORE_PAIR);
    Step(60);
    EXPECT_LT(ignoredByGroup->getGlobalPosition().y, -2.0f);
    EXPECT_LT(ignoredByPair->getGlobalPosition().y, -2.0f);
    EXPECT_NEAR(resting->getGlobalPosition().y, 0.5f, 0.02f);
}

TEST_F(PhysicsSDKBodyTest, MassCentreAndInertiaFollowTheShapes)
{
    // A box of 1 x 2 x 3 with density 2: mass 12, inertia m/12 (b^2 + c^2) ...
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 1, 1.5f);
    NxActor* body = CreateBody(box, NxVec3(0, 0, 0), 2);
    EXPECT_FLOAT_EQ(body->getMass(), 12);
    const NxVec3 inertia = body->getMassSpaceInertiaTensor();
    NxReal moments[3] = {inertia.x, inertia.y, inertia.z};
    // Sorting makes the check independent of which principal axis the SDK lists first. The
    // expected moments are 5, 10 and 13.
    std::sort(moments, moments + 3);
    EXPECT_NEAR(moments[0], 12.0f / 12 * (1 + 4), 1e-4f);
    EXPECT_NEAR(moments[1], 12.0f / 12 * (1 + 9), 1e-4f);
    EXPECT_NEAR(moments[2], 12.0f / 12 * (4 + 9), 1e-4f);

    // Two equal spheres, one scaled up by the total mass: the centre lies between them.
    NxSphereShapeDesc a, b;
    a.radius = b.radius = 0.5f;
    a.localPose.t = NxVec3(-1, 0, 0);
    b.localPose.t = NxVec3(3, 0, 0);
    NxBodyDesc bodyDesc;
    bodyDesc.mass = 1;
    // Mass and inertia are given here as placeholders for creation; updateMassFromShapes below
    // replaces them with values from the two spheres.
    bodyDesc.massSpaceInertia = NxVec3(1, 1, 1);
    NxActorDesc desc;
    desc.body = &bodyDesc;
    desc.shapes.pushBack(&a);
    desc.shapes.pushBack(&b);
    NxActor* pair = scene->createActor(desc);
    ASSERT_NE(pair, nullptr);
    // Density 0 leaves the scale to the second argument, so the spheres share a total mass of 10,
    // five each. The centre is then halfway between x = -1 and x = 3.
    EXPECT_TRUE(pair->updateMassFromShapes(0, 10));
    EXPECT_FLOAT_EQ(pair->getMass(), 10);
    EXPECT_NEAR(pair->getCMassLocalPosition().x, 1, 1e-5f);
    EXPECT_NEAR(pair->getCMassGlobalPosition().x, 1, 1e-5f);
    // About the axis through both centres only the spheres' own inertia counts.
    const NxVec3 I = pair->getMassSpaceInertiaTensor();
    // The inertia of a solid sphere, 2/5 m r^2, summed over both: 0.4 * 10 * 0.25 = 1.
    const NxReal own = 0.4f * 10 * 0.25f;
    // The parallel axis theorem adds m d^2. Both centres are 2 from the common centre, so 10 * 4 =
    // 40 comes on top and gives 41.
    const NxReal across = own + 10 * 4;
    NxReal sorted[3] = {I.x, I.y, I.z};
    std::sort(sorted, sorted + 3);
    EXPECT_NEAR(sorted[0], own, 1e-4f);
    EXPECT_NEAR(sorted[1], across, 1e-3f);
    EXPECT_NEAR(sorted[2], across, 1e-3f);

    // Triggers have no mass: a body of triggers only keeps what it has.
    NxBoxShapeDesc zone;
    zone.shapeFlags |= NX_TRIGGER_ENABLE;
    zone.dimensions = NxVec3(1, 1, 1);
    NxActor* triggers = CreateBody(zone, NxVec3(10, 0, 0), 0);
    EXPECT_FALSE(triggers->updateMassFromShapes(0, 5));
}

TEST_F(PhysicsSDKBodyTest, ForcesInEveryMode)
{
    scene->setGravity(NxVec3(0, 0, 0));
    NxSphereShapeDesc sphere;
    sphere.radius = 0.5f;
    struct Case
    {
        NxForceMode mode;
        NxReal expected; // velocity along x after one step, mass 2
    };
    // A force or an acceleration acts for the length of the step, an impulse or a velocity change
    // all at once; force and impulse are also divided by the mass. The results are 0.1, 0.2, 5 and
    // 10.
    const Case cases[] = {
        {NX_FORCE, 10 / 2.0f * 0.02f},
        {NX_ACCELERATION, 10 * 0.02f},
        {NX_IMPULSE, 10 / 2.0f},
        {NX_VELOCITY_CHANGE, 10},
    };
    for (const Case& c : cases)
    {
        // A new body per mode starts at rest, so speed from one case does not reach the next.
        NxActor* body = CreateBody(sphere, NxVec3(0, 0, 0));
        body->setMass(2);
        body->addForce(NxVec3(10, 0, 0), c.mode);
        Step();
        EXPECT_NEAR(body->getLinearVelocity().x, c.expected, 1e-5f) << c.mode;
        scene->releaseActor(*body);
    }
    // A force at a point off the centre also turns the body.
    NxActor* body = CreateBody(sphere, NxVec3(0, 0, 0));
    // The lever (1, 0, 0) crossed with the push (0, 1, 0) gives a turn about +z. The velocities
    // are read without a step, so the impulse must take effect at once.
    body->addForceAtPos(NxVec3(0, 1, 0), NxVec3(1, 0, 0), NX_IMPULSE);
    EXPECT_GT(body->getAngularVelocity().z, 0);
    // At the centre of mass the rotation adds nothing, which leaves the linear part, impulse over
    // mass.
    EXPECT_NEAR(body->getPointVelocity(NxVec3(0, 0, 0)).y, 1 / body->getMass(), 1e-5f);
    // Kinematic bodies ignore forces.
    NxActor* kinematic = CreateBody(sphere, NxVec3(5, 0, 0), 1, NX_BF_KINEMATIC);
    kinematic->addForce(NxVec3(100, 0, 0), NX_IMPULSE);
    Step();
    EXPECT_EQ(kinematic->getGlobalPosition(), NxVec3(5, 0, 0));
}

TEST_F(PhysicsSDKBodyTest, KinematicMovesReachTheirTargetAndPushBodies)
{
    CreateGround();
    NxBoxShapeDesc pusherShape;
    pusherShape.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    NxActor* pusher = CreateBody(pusherShape, NxVec3(-2, 0.5f, 0), 1, NX_BF_KINEMATIC);
    NxActor* box = CreateBody(pusherShape, NxVec3(0, 0.5f, 0));
    for (int i = 1; i <= 50; ++i)
    {
        // Targets are absolute and computed from i, so rounding does not build up. A step of 0.05
        // is a speed of 2.5 units per second.
        pusher->moveGlobalPosition(NxVec3(-2 + 0.05f * i, 0.5f, 0));
        Step();
        EXPECT_FLOAT_EQ(pusher->getGlobalPosition().x, -2 + 0.05f * i);
    }
    // The pusher ends at x = 0.5 with its front face at 1, so a box half a unit deep has been
    // carried to about 1.5; the bound is loose.
    EXPECT_GT(box->getGlobalPosition().x, 0.3f);
    // A static actor cannot be moved this way.
    NxActor* ground = scene->getActors()[0];
    ground->moveGlobalPosition(NxVec3(0, 1, 0));
    EXPECT_EQ(output.codes.back(), NXE_INVALID_OPERATION);
}

TEST_F(PhysicsSDKBodyTest, FrozenAxesAndGravityFlag)
{
    NxSphereShapeDesc sphere;
    NxActor* frozen = CreateBody(sphere, NxVec3(0, 10, 0), 1, NX_BF_FROZEN_POS_Y);
    NxActor* floating = CreateBody(sphere, NxVec3(5, 10, 0), 1, NX_BF_DISABLE_GRAVITY);
    NxActor* falling = CreateBody(sphere, NxVec3(10, 10, 0));
    // Ten steps of free fall cover 0.0004 * 9.81 * 55 = 0.216, enough to get below the 9.9 used in
    // the checks.
    Step(10);
    EXPECT_EQ(frozen->getGlobalPosition().y, 10.0f);
    EXPECT_EQ(floating->getGlobalPosition().y, 10.0f);
    EXPECT_LT(falling->getGlobalPosition().y, 9.9f);
    floating->clearBodyFlag(NX_BF_DISABLE_GRAVITY);
    Step(10);
    EXPECT_LT(floating->getGlobalPosition().y, 9.9f);
}

TEST_F(PhysicsSDKBodyTest, ABodyTurnsNoFasterInAStepThanItsLargestAngularSpeed)
{
    // Spun at 20 radians per second about its axis, a sphere without gravity; its largest speed
    // the SDK's (7), or its own; it turns by what it keeps of its speed after the step.
    const struct
    {
        NxReal largest, kept;
    } cases[] = {{-1, 7}, {12, 12}, {30, 20}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.largest);
        NxSphereShapeDesc sphere;
        // The bodies are not released, so the limit also spreads them along x, to -10, 120 and
        // 300, where they cannot touch.
        NxActor* body = CreateBody(sphere, NxVec3(10 * c.largest, 10, 0), 1, NX_BF_DISABLE_GRAVITY);
        if (c.largest >= 0)
            body->setMaxAngularVelocity(c.largest);
        body->setAngularVelocity(NxVec3(0, 0, 20));
        Step();
        EXPECT_NEAR(body->getAngularVelocity().z, c.kept, 1e-3f);
        // For a turn about z alone the quaternion holds the sine and cosine of half the angle in z
        // and w, so twice the arc tangent gives the angle. A kept speed of 7 turns the body by
        // 0.14 radians.
        const NxQuat turn = body->getGlobalOrientationQuat();
        EXPECT_NEAR(2 * std::atan2(turn.z, turn.w), c.kept * 0.02f, 1e-4f);
    }
}

TEST_F(PhysicsSDKBodyTest, IdenticalRunsGiveBitIdenticalPoses)
{
    // Both runs start from a new world, so nothing left over from the first can influence the
    // second, and bodies are created in the same order.
    auto run = [this]() {
        TearDown();
        SetUp();
        CreateGround();
        std::vector<NxActor*> bodies;
        for (int i = 0; i < 12; ++i)
        {
            NxBoxShapeDesc box;
            box.dimensions = NxVec3(0.3f, 0.2f, 0.4f);
            // Offsets and spins differ from box to box, so the boxes tumble into an irregular pile
            // with many contacts, where a difference in solving order would show.
            bodies.push_back(CreateBody(box, NxVec3(0.1f * (i % 3), 1 + 0.6f * i, 0.05f * i)));
            bodies.back()->setAngularVelocity(NxVec3(0.3f * i, 0, 0.1f));
        }
        Step(120);
        // Poses are copied out by value because the next run's TearDown ends the life of the
        // bodies.
        std::vector<NxMat34> poses;
        for (NxActor* body : bodies)
            poses.push_back(body->getGlobalPose());
        return poses;
    };
    const std::vector<NxMat34> first = run();
    const std::vector<NxMat34> second = run();
    ASSERT_EQ(first.size(), second.size());
    // Comparing bytes is stricter than comparing floats with ==, which treats 0 and -0 as equal.
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_TRUE(std::memcmp(&first[i], &second[i], sizeof(NxMat34)) == 0) << i;
}

TEST_F(PhysicsSDKBodyTest, SweepsAndOverlapsMeetTheExactGeometry)
{
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(1, 1, 1);
    // The wall fills x = 9 to 11. The test never steps the scene, so the queries have to find
    // shapes as soon as they are created.
    NxShape* wall = CreateStaticShape(box, NxVec3(10, 0, 0));
    NxSphereShapeDesc sphere;
    sphere.radius = 1;
    NxActor* ball = CreateBody(sphere, NxVec3(0, 0, 0), 1, NX_BF_DISABLE_GRAVITY);

    // A capsule of radius 0.5 swept along +x meets the wall's face at x = 9: 8.5 units.
    NxSweepQueryHit hit;
    // At y = 3 the capsule reaches down to 2.5, above the tops of wall and ball at 1, so the sweep
    // finds nothing.
    ASSERT_EQ(scene->linearCapsuleSweep(NxCapsule(NxVec3(0, 3, -0.5f), NxVec3(0, 3, 0.5f), 0.5f), NxVec3(20, 0, 0),
                                        NX_SF_STATICS | NX_SF_DYNAMICS, nullptr, 1, &hit, nullptr),
              0u);
    // The capsule now starts inside the ball at the origin; asking for static shapes alone keeps
    // the ball out of the result.
    ASSERT_EQ(scene->linearCapsuleSweep(NxCapsule(NxVec3(0, 0.5f, -0.5f), NxVec3(0, 0.5f, 0.5f), 0.5f),
                                        NxVec3(20, 0, 0), NX_SF_STATICS, nullptr, 1, &hit, nullptr),
              1u);
    EXPECT_EQ(hit.hitShape, wall);
    // t is a fraction of the motion, so it is multiplied by the sweep's length: 0.425 * 20 = 8.5.
    EXPECT_NEAR(hit.t * 20, 8.5f, 1e-3f);
    EXPECT_NEAR(hit.normal.x, -1, 1e-3f);

    // The ball's own sweep leaves its own shape out and meets the wall after 8 units.
    NxSweepQueryHit bodyHit;
    ASSERT_EQ(ball->linearSweep(NxVec3(20, 0, 0), NX_SF_STATICS | NX_SF_DYNAMICS, nullptr, 1, &bodyHit), 1u);
    EXPECT_EQ(bodyHit.hitShape, wall);
    EXPECT_NEAR(bodyHit.t * 20, 8, 1e-3f);

    // Overlaps: exact against the geometry, the bounds only when not asked to be accurate.
    EXPECT_TRUE(scene->checkOverlapSphere(NxSphere(NxVec3(8.8f, 0, 0), 0.25f)));
    EXPECT_FALSE(scene->checkOverlapSphere(NxSphere(NxVec3(8.8f, 0, 0), 0.15f)));
    EXPECT_FALSE(scene->checkOverlapSphere(NxSphere(NxVec3(8.8f, 0, 0), 0.25f), NX_DYNAMIC_SHAPES));
    // The capsule's end cap reaches 8.9 + 0.2 = 9.1, past the face at 9; the shorter one below
    // stops at 8.7.
    EXPECT_TRUE(scene->checkOverlapCapsule(NxCapsule(NxVec3(5, 0, 0), NxVec3(8.9f, 0, 0), 0.2f)));
    EXPECT_FALSE(scene->checkOverlapCapsule(NxCapsule(NxVec3(5, 0, 0), NxVec3(8.5f, 0, 0), 0.2f)));
    // A sphere near the ball's corner of bounds but off its surface.
    NxShape* found[4];
    // The centre is 0.9 * 1.732 = 1.56 from the ball's, so the gap to its surface is 0.46, yet
    // from 0.8 on the small sphere lies within the ball's bounds.
    const NxSphere corner(NxVec3(0.9f, 0.9f, 0.9f), 0.1f);
    EXPECT_EQ(scene->overlapSphereShapes(corner, NX_ALL_SHAPES, 4, found, nullptr), 1u);
    EXPECT_EQ(found[0], ball->getShapes()[0]);
    EXPECT_EQ(scene->overlapSphereShapes(corner, NX_ALL_SHAPES, 4, found, nullptr, 0xffffffff, nullptr, true), 0u);
}

TEST_F(PhysicsSDKBodyTest, RaysFindBodiesThroughTheBroadPhase)
{
    NxSphereShapeDesc sphere;
    sphere.radius = 1;
    // Far enough away that a ray without a length limit must really be unlimited to find it.
    NxActor* ball = CreateBody(sphere, NxVec3(0, 0, 10000), 1, NX_BF_DISABLE_GRAVITY);
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(1, 1, 1);
    box.group = 8;
    CreateStaticShape(box, NxVec3(0, 0, 5));
    NxRaycastHit hit;
    // The mask leaves out group 8, so the ray passes the nearer box. Without the mask the same ray
    // stops at the box's face at z = 4.
    NxShape* shape = scene->raycastClosestShape(NxRay(NxVec3(0, 0, 0), NxVec3(0, 0, 1)), NX_ALL_SHAPES, hit, ~(1u << 8));
    ASSERT_EQ(shape, ball->getShapes()[0]);
    // The tolerance is wide because floats near 10000 are about 0.001 apart.
    EXPECT_NEAR(hit.distance, 9999, 1e-2f);
    EXPECT_EQ(scene->raycastClosestShape(NxRay(NxVec3(0, 0, 0), NxVec3(0, 0, 1)), NX_ALL_SHAPES, hit)->getGroup(), 8);
    EXPECT_NEAR(hit.distance, 4, 1e-5f);
    // Moved bodies are found where they are now.
    ball->setGlobalPosition(NxVec3(0, 0, -20));
    // There is no step between the move and the ray, so setGlobalPosition alone must update what
    // queries see.
    shape = scene->raycastClosestShape(NxRay(NxVec3(0, 0, 0), NxVec3(0, 0, -1)), NX_DYNAMIC_SHAPES, hit);
    EXPECT_EQ(shape, ball->getShapes()[0]);
    EXPECT_NEAR(hit.distance, 19, 1e-4f);
}

namespace
{
// Notes the shapes a controller runs into, with repeats, so a test can look for one afterwards. It
// returns no action, leaving the response to the controller.
struct HitRecorder : NxUserControllerHitReport
{
    NxControllerAction onShapeHit(const NxControllerShapeHit& hit) override
    {
        shapes.push_back(hit.shape);
        return NX_ACTION_NONE;
    }
    NxControllerAction onControllerHit(const NxControllersHit&) override { return NX_ACTION_NONE; }
    std::vector<NxShape*> shapes;
};
}

TEST_F(PhysicsSDKBodyTest, ControllersClimbLowStepsRespectSlopesAndReportWhatTheyTouch)
{
    CreateGround();
    NxControllerManager* manager = NxCreateControllerManager(nullptr);
    HitRecorder hits;
    NxCapsuleControllerDesc desc;
    desc.radius = 0.3f;
    desc.height = 1.4f;
    desc.skinWidth = 0.05f;
    desc.stepOffset = 0.3f;
    // The limit is the cosine of the steepest walkable angle, about 0.707: a 30 degree slope has
    // 0.866 and passes, a 60 degree one has 0.5 and does not.
    desc.slopeLimit = std::cos(45.0f / 180.0f * 3.1415927f);
    desc.callback = &hits;
    struct Case
    {
        NxReal stepHeight;
        bool climbs;
    };
    for (const Case& c : {Case{0.2f, true}, Case{0.5f, false}})
    {
        NxBoxShapeDesc step;
        step.dimensions = NxVec3(2, c.stepHeight / 2, 2);
        // The block stands on the ground and spans x = 1 to 5, so the controller walks into its
        // side at x = 1.
        NxActor* block = CreateStatic(step, NxVec3(3, c.stepHeight / 2, 0));
        // From the centre down to the feet is 0.7 + 0.3 = 1, half the height plus the radius, so
        // 1.05 starts the controller one skin width above the ground.
        desc.position = NxExtendedVec3(0, 1.05, 0);
        NxController* controller = manager->createController(scene, desc);
        ASSERT_NE(controller, nullptr);
        NxU32 flags = 0;
        // Forty moves of 0.1 could carry it 4 units, past the block's middle. The downward part
        // keeps it pressed to the floor.
        for (int i = 0; i < 40; ++i)
            controller->move(NxVec3(0.1f, -0.1f, 0), 0xffffffff, 0, flags);
        const double feet = controller->getPosition().y - 0.7 - 0.3;
        if (c.climbs)
        {
            EXPECT_GT(controller->getPosition().x, 3.0) << c.stepHeight;
            // The skin width of 0.05 remains between the feet and the top of the step.
            EXPECT_NEAR(feet, c.stepHeight + 0.05, 0.02) << c.stepHeight;
        }
        else
        {
            // A step of 0.5 exceeds the step offset of 0.3, so the capsule, 0.3 in radius, is held
            // in front of the face at x = 1.
            EXPECT_LT(controller->getPosition().x, 1.0) << c.stepHeight;
            EXPECT_NE(flags & NXCC_COLLISION_SIDES, 0u);
        }
        EXPECT_NE(flags & NXCC_COLLISION_DOWN, 0u) << c.stepHeight;
        EXPECT_NE(std::find(hits.shapes.begin(), hits.shapes.end(), block->getShapes()[0]), hits.shapes.end());
        manager->releaseController(*controller);
        scene->releaseActor(*block);
        // The recorded pointers refer to the block just released. Keeping them could let the next
        // case match an old address.
        hits.shapes.clear();
    }

    // A 60 degree slope is too steep to walk up; a 30 degree one is not.
    for (NxReal degrees : {30.0f, 60.0f})
    {
        NxQuat tilt;
        tilt.fromAngleAxis(degrees, NxVec3(0, 0, 1));
        NxBoxShapeDesc slope;
        slope.dimensions = NxVec3(10, 0.5f, 3);
        NxActorDesc slopeDesc;
        slopeDesc.shapes.pushBack(&slope);
        slopeDesc.globalPose.M.fromQuat(tilt);
        // The slope's top face meets the ground at x = 2.
        slopeDesc.globalPose.t = NxVec3(2 + 0.5f / std::sin(degrees / 180.0f * 3.1415927f), 0, 0);
        NxActor* ramp = scene->createActor(slopeDesc);
        // The ground is still in place and the controller starts on it, walking to the foot of the
        // ramp before the slope matters.
        desc.position = NxExtendedVec3(0, 1.05, 0);
        NxController* controller = manager->createController(scene, desc);
        NxU32 flags = 0;
        for (int i = 0; i < 60; ++i)
            controller->move(NxVec3(0.1f, -0.1f, 0), 0xffffffff, 0, flags);
        // Unhindered, 60 moves reach x = 6, where the 30 degree surface is 4 * 0.577 = 2.3 high.
        // On the steep ramp the centre has to stay near its starting height of 1.05.
        if (degrees < 45)
            EXPECT_GT(controller->getPosition().y, 2.0) << degrees;
        else
            EXPECT_LT(controller->getPosition().y, 1.5) << degrees;
        manager->releaseController(*controller);
        scene->releaseActor(*ramp);
    }
    NxReleaseControllerManager(manager);
}

TEST_F(PhysicsSDKBodyTest, AFourWheeledBodyRestsOnItsSpringsAndDrivesForward)
{
    CreateGround();
    NxBoxShapeDesc chassis;
    chassis.dimensions = NxVec3(1, 0.25f, 2);
    // The wheels reach 0.4 + 0.5 = 0.9 below the chassis centre, so from 1.2 the car first drops
    // 0.3 before they touch.
    NxActor* car = CreateBody(chassis, NxVec3(0, 1.2f, 0));
    // The mass is set while the chassis is the one shape; the check below then shows that adding
    // wheels left it alone.
    car->updateMassFromShapes(0, 1500);
    std::vector<NxWheelShape*> wheels;
    for (int i = 0; i < 4; ++i)
    {
        NxWheelShapeDesc wheel;
        wheel.localPose.t = NxVec3(i % 2 ? 1.0f : -1.0f, 0, i / 2 ? 1.5f : -1.5f);
        wheel.radius = 0.4f;
        wheel.suspensionTravel = 0.5f;
        wheel.suspension.spring = 35000;
        wheel.suspension.damper = 4500;
        wheel.longitudalTireForceFunction = NxTireFunctionDesc{1, 20000, 2, 10000, 1};
        wheel.lateralTireForceFunction = NxTireFunctionDesc{1, 20000, 2, 10000, 1};
        wheel.inverseWheelMass = 0.05f;
        wheels.push_back(car->createShape(wheel)->isWheel());
    }
    ASSERT_NE(wheels[0], nullptr);
    // The wheels add no mass and the body does not touch the ground itself.
    EXPECT_FLOAT_EQ(car->getMass(), 1500);
    Step(150);
    NxWheelContactData contact;
    ASSERT_NE(wheels[0]->getContact(contact), nullptr);
    // At rest the four springs share the weight: 1500 * 9.81 / 4 = 3679. A spring of 35000 gives
    // that at a deflection of about 0.105.
    EXPECT_NEAR(contact.contactForce, 1500 * 9.81f / 4, 200.0f);
    const NxReal restY = car->getGlobalPosition().y;
    // The chassis reaches 0.25 below its centre, so a height above 0.5 means it hangs on the
    // wheels and not on the ground.
    EXPECT_GT(restY, 0.5f);
    EXPECT_LT(restY, 1.2f);
    EXPECT_NEAR(car->getGlobalPosition().z, 0, 0.05f);

    for (NxWheelShape* wheel : wheels)
        wheel->setMotorTorque(300);
    Step(150);
    EXPECT_GT(car->getGlobalPosition().z, 2.0f);
    EXPECT_NEAR(car->getGlobalPosition().x, 0, 0.3f);
    EXPECT_GT(wheels[0]->getAxleSpeed(), 0.0f);
    EXPECT_GT(car->getGlobalPosition().y, 0.5f);
}

TEST_F(PhysicsSDKBodyTest, TireFunctionsAreFlatAtTheExtremumAndTheAsymptote)
{
    const NxTireFunctionDesc tire{1, 20000, 2, 10000, 1};
    struct Case
    {
        NxReal slip, force;
    };
    // The rise follows 3t^2 - 2t^3 times 20000: at 0.25 that is 0.15625 and 3125. Slip 1.5 is
    // halfway down from 20000 to 10000, past 2 the force stays at 10000, and a negative slip
    // mirrors the sign.
    const Case cases[] = {{0, 0},          {0.25f, 3125},   {0.5f, 10000},  {1, 20000}, {1.5f, 15000},
                          {2, 10000},      {5, 10000},      {-0.5f, -10000}, {-3, -10000}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(tire.evaluate(c.slip), c.force) << c.slip;
    // The curve is flat at its extremum: a small step either side barely changes the force.
    EXPECT_NEAR(tire.evaluate(0.99f), 20000, 10);
    EXPECT_NEAR(tire.evaluate(1.01f), 20000, 10);
    const NxTireFunctionDesc stiff{1, 20000, 2, 10000, 2.5f};
    // The last field, the stiffness, scales the force and not the slip: 15000 * 2.5 = 37500.
    EXPECT_FLOAT_EQ(stiff.evaluate(1.5f), 37500);
}

TEST_F(PhysicsSDKBodyTest, WheelFlagsChooseSlipVelocitiesAsTheTireInputs)
{
    CreateGround();
    NxBoxShapeDesc chassis;
    chassis.dimensions = NxVec3(1, 0.1f, 1);
    // At 0.7 the wheels, which reach 0.9 down, touch the ground from the start, so a single step
    // is enough to have contacts.
    NxActor* car = CreateBody(chassis, NxVec3(0, 0.7f, 0));
    car->setLinearVelocity(NxVec3(3, 0, 10));
    NxWheelShape* wheels[2] = {};
    // The first wheel reports slip as velocities, the second, without flags, as a ratio and an
    // angle; both sit under the same body and so see the same motion.
    const NxU32 flags[2] = {NX_WF_INPUT_LAT_SLIPVELOCITY | NX_WF_INPUT_LNG_SLIPVELOCITY, 0};
    for (int i = 0; i < 2; ++i)
    {
        NxWheelShapeDesc wheel;
        wheel.localPose.t = NxVec3(i ? 0.5f : -0.5f, 0, 0);
        wheel.radius = 0.4f;
        wheel.suspensionTravel = 0.5f;
        wheel.wheelFlags = flags[i];
        wheels[i] = car->createShape(wheel)->isWheel();
        ASSERT_NE(wheels[i], nullptr);
        EXPECT_EQ(wheels[i]->getWheelFlags(), flags[i]);
    }
    Step();
    NxWheelContactData velocities, ratios;
    ASSERT_NE(wheels[0]->getContact(velocities), nullptr);
    ASSERT_NE(wheels[1]->getContact(ratios), nullptr);
    // A still axle under a body moving 10 m/s forward and 3 m/s sideways.
    EXPECT_NEAR(velocities.longitudalSlip, -10, 1e-4f);
    EXPECT_NEAR(velocities.lateralSlip, 3, 1e-4f);
    // The ratio divides by the forward speed: (0 - 10) / 10 = -1. The lateral value is the angle
    // of the motion to the wheel, atan2(3, 10) = 0.29 radians.
    EXPECT_NEAR(ratios.longitudalSlip, -1, 1e-5f);
    EXPECT_NEAR(ratios.lateralSlip, std::atan2(3.0f, 10.0f), 1e-5f);
}

TEST_F(PhysicsSDKBodyTest, ABrakedWheelStaysLockedAndStopsTheBody)
{
    CreateGround();
    NxReal speeds[2] = {};
    // The first pass rolls freely and serves as the comparison: it shows that the loss of speed in
    // the second comes from the brakes.
    for (int braked = 0; braked < 2; ++braked)
    {
        NxBoxShapeDesc chassis;
        chassis.dimensions = NxVec3(1, 0.1f, 2);
        // The wheels reach 0.9 down, so starting at 0.8 compresses the springs by 0.1 and gives
        // the tires a load in the very first step.
        NxActor* car = CreateBody(chassis, NxVec3(braked * 10.0f, 0.8f, 0));
        car->updateMassFromShapes(0, 1000);
        std::vector<NxWheelShape*> wheels;
        for (int i = 0; i < 4; ++i)
        {
            NxWheelShapeDesc wheel;
            wheel.localPose.t = NxVec3(i % 2 ? 0.9f : -0.9f, 0, i / 2 ? 1.5f : -1.5f);
            wheel.radius = 0.4f;
            wheel.suspensionTravel = 0.5f;
            wheel.suspension.spring = 30000;
            wheel.suspension.damper = 3000;
            // Tires that grip about as well as rubber on a road, so the body does not tip over.
            wheel.longitudalTireForceFunction = NxTireFunctionDesc{1, 20000, 2, 10000, 0.1f};
            wheel.lateralTireForceFunction = NxTireFunctionDesc{1, 20000, 2, 10000, 0.1f};
            wheel.wheelFlags = NX_WF_INPUT_LAT_SLIPVELOCITY | NX_WF_INPUT_LNG_SLIPVELOCITY;
            wheel.brakeTorque = braked ? 1e6f : 0.0f;
            wheels.push_back(car->createShape(wheel)->isWheel());
        }
        car->setLinearVelocity(NxVec3(0, 0, 10));
        Step();
        NxWheelContactData contact;
        ASSERT_NE(wheels[0]->getContact(contact), nullptr);
        if (braked)
        {
            // The ground does not turn a locked wheel; it slides at the body's speed.
            for (NxWheelShape* wheel : wheels)
                EXPECT_EQ(wheel->getAxleSpeed(), 0.0f);
            // A slip of 10 is well past the asymptote slip of 2, and the stiffness of 0.1 brings
            // 10000 down to the 1000 N used below.
            EXPECT_NEAR(contact.longitudalSlip, -10, 1e-3f);
            // Four tires at their asymptote of 1000 N for 0.02 s on 1000 kg.
            EXPECT_NEAR(car->getLinearVelocity().z, 10 - 0.08f, 1e-3f);
        }
        // Braking at 4 units per second squared or more stops the car within about 2.5 seconds;
        // the 250 steps give it 5.
        Step(250);
        speeds[braked] = car->getLinearVelocity().z;
        scene->releaseActor(*car);
    }
    EXPECT_GT(speeds[0], 9.0f);
    // The absolute value also catches a braked car that ends up moving backwards.
    EXPECT_LT(std::fabs(speeds[1]), 0.5f);
}
