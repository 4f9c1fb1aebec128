#include <cmath>

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Geometry/Ray.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
class RigidbodyTest : public PhysicsTest
{
protected:
    // A static ground box with its top face at y = 0.
    BoxCollider& MakeGround(int layer = 0)
    {
        GameObject& ground = MakeGameObject(Vector3f(0, -0.5f, 0), Vector3f(100, 1, 100));
        ground.SetLayer(layer);
        return Add<BoxCollider>(ground);
    }

    // A unit cube body at the position.
    Rigidbody& MakeCube(const Vector3f& position, GameObject** out = nullptr)
    {
        GameObject& cube = MakeGameObject(position);
        Rigidbody& body = Add<Rigidbody>(cube);
        Add<BoxCollider>(cube);
        if (out != nullptr)
            *out = &cube;
        return body;
    }

    std::vector<std::string> MessagesTo(InstanceID receiver)
    {
        std::vector<std::string> names;
        for (const HeardPhysicsMessage& heard : HeardPhysicsMessages())
            if (heard.receiver == receiver && (names.empty() || names.back() != heard.message))
                names.push_back(heard.message);
        return names;
    }
};
}

TEST_F(RigidbodyTest, AFallingCubeLandsOnTheGroundAndItsTransformFollows)
{
    MakeGround();
    GameObject* cube = nullptr;
    Rigidbody& body = MakeCube(Vector3f(0, 3, 0), &cube);
    BoxCollider* box = cube->GetComponent<BoxCollider>();
    ASSERT_NE(body.GetActor(), nullptr);
    EXPECT_EQ(box->GetAttachedRigidbody(), &body);
    EXPECT_TRUE(body.GetActor()->isDynamic());
    EXPECT_EQ(body.GetActor()->getNbShapes(), 1u);
    EXPECT_FLOAT_EQ(body.GetMass(), 1);

    Step(10);
    Transform* transform = cube->GetComponent<Transform>();
    EXPECT_LT(transform->GetPosition().y, 3.0f);
    EXPECT_EQ(transform->GetPosition(), body.GetPosition());
    Step(150);
    EXPECT_NEAR(transform->GetPosition().y, 0.5f, 0.01f);
    EXPECT_TRUE(body.IsSleeping());
}

// Bodies sleep by their kinetic energy, up to that of a body moving at the scene's sleep speed; a
// body given sleep speeds of its own sleeps by them.
TEST_F(RigidbodyTest, ABodySleepsByItsEnergyUnlessGivenSleepSpeedsOfItsOwn)
{
    const struct
    {
        const char* name;
        float sceneSleepSpeed; // negative: the default
        float ownSleepSpeeds;  // negative: none
        bool sleeps;
    } cases[] = {
        {"defaults", -1, -1, true},
        {"no sleep speed in the scene", 0, -1, false},
        {"sleep speeds of its own of 0", -1, 0, false},
        {"sleep speeds of its own, none in the scene", 0, 0.15f, true},
    };
    MakeGround();
    const float defaultSleepSpeed = m_Manager->GetSleepVelocity();
    for (const auto& c : cases)
    {
        m_Manager->SetSleepVelocity(c.sceneSleepSpeed >= 0 ? c.sceneSleepSpeed : defaultSleepSpeed);
        GameObject* cube = nullptr;
        Rigidbody& body = MakeCube(Vector3f(0, 3, 0), &cube);
        EXPECT_TRUE(body.GetActor()->readBodyFlag(NX_BF_ENERGY_SLEEP_TEST)) << c.name;
        if (c.ownSleepSpeeds >= 0)
        {
            body.SetSleepVelocity(c.ownSleepSpeeds);
            body.SetSleepAngularVelocity(c.ownSleepSpeeds);
        }
        Step(160);
        EXPECT_EQ(body.IsSleeping(), c.sleeps) << c.name;
        DestroyObjectImmediately(cube);
    }
    m_Manager->SetSleepVelocity(defaultSleepSpeed);
}

TEST_F(RigidbodyTest, CollidersOfChildrenJoinTheBodyAsACompound)
{
    GameObject* parent = nullptr;
    Rigidbody& body = MakeCube(Vector3f(0, 5, 0), &parent);
    GameObject& child = MakeGameObject(Vector3f(2, 5, 0));
    child.GetComponent<Transform>()->SetParent(parent->GetComponent<Transform>());
    SphereCollider& sphere = Add<SphereCollider>(child);
    EXPECT_EQ(sphere.GetAttachedRigidbody(), &body);
    ASSERT_EQ(body.GetActor()->getNbShapes(), 2u);
    // The mass stays and its centre moves towards the sphere.
    EXPECT_FLOAT_EQ(body.GetMass(), 1);
    EXPECT_GT(body.GetCenterOfMass().x, 0.1f);
    EXPECT_VECTOR_NEAR(ToVector(sphere.GetShape()->getLocalPose().t), Vector3f(2, 0, 0), 1e-5f);

    // Destroying the body leaves the colliders static where they are.
    DestroyObjectImmediately(&body);
    EXPECT_EQ(sphere.GetAttachedRigidbody(), nullptr);
    ASSERT_NE(sphere.GetShape(), nullptr);
    EXPECT_VECTOR_NEAR(ToVector(sphere.GetShape()->getGlobalPosition()), Vector3f(2, 5, 0), 1e-5f);
    EXPECT_NE(parent->GetComponent<BoxCollider>()->GetShape(), nullptr);
}

TEST_F(RigidbodyTest, CollisionMessagesGoToBothSidesInOrder)
{
    GameObject& groundObject = *MakeGround().GetGameObjectPtr();
    GameObject* cube = nullptr;
    Rigidbody& body = MakeCube(Vector3f(0, 0.55f, 0), &cube);
    // As if a script handled "OnCollisionStay": every touching step is reported.
    body.OnMessageMaskChanged(1);
    Step(10);
    const std::vector<std::string> expected = {"OnCollisionEnter", "OnCollisionStay"};
    EXPECT_EQ(MessagesTo(cube->GetInstanceID()), expected);
    EXPECT_EQ(MessagesTo(groundObject.GetInstanceID()), expected);
    // Enter reaches side 0 then side 1 before anything else; each side sees its own byte.
    const std::vector<HeardPhysicsMessage>& heard = HeardPhysicsMessages();
    ASSERT_GE(heard.size(), 4u);
    EXPECT_EQ(heard[0].message, "OnCollisionEnter");
    EXPECT_EQ(heard[0].side, 0);
    EXPECT_EQ(heard[1].message, "OnCollisionEnter");
    EXPECT_EQ(heard[1].side, 1);
    EXPECT_NE(heard[0].receiver, heard[1].receiver);
    EXPECT_EQ(heard[2].message, "OnCollisionStay");
    const ContactRecord& record = heard[0].record;
    EXPECT_FALSE(record.points.empty());
    const bool bodyFirst = record.body0 == body.GetInstanceID();
    EXPECT_EQ(bodyFirst ? record.body1 : record.body0, 0);
    // Normals point towards side 0.
    for (const ContactPointRecord& point : record.points)
        EXPECT_NEAR(point.normal.y, bodyFirst ? 1.0f : -1.0f, 1e-3f);

    // Lifted away: exit on both sides.
    HeardPhysicsMessages().clear();
    body.SetPosition(Vector3f(0, 10, 0));
    Step();
    EXPECT_EQ(MessagesTo(cube->GetInstanceID()), std::vector<std::string>{"OnCollisionExit"});
    EXPECT_EQ(MessagesTo(groundObject.GetInstanceID()), std::vector<std::string>{"OnCollisionExit"});
}

TEST_F(RigidbodyTest, TriggersTellBothObjectsAlsoWithoutABody)
{
    GameObject& zone = MakeGameObject(Vector3f(0, 2, 0), Vector3f(4, 1, 4));
    BoxCollider& trigger = Add<BoxCollider>(zone);
    trigger.SetIsTrigger(true);
    GameObject* cube = nullptr;
    MakeCube(Vector3f(0, 4, 0), &cube);
    Step(60);
    const std::vector<std::string> expected = {"OnTriggerEnter", "OnTriggerStay", "OnTriggerExit"};
    EXPECT_EQ(MessagesTo(zone.GetInstanceID()), expected);
    EXPECT_EQ(MessagesTo(cube->GetInstanceID()), expected);
    for (const HeardPhysicsMessage& heard : HeardPhysicsMessages())
        EXPECT_EQ(heard.otherCollider, heard.receiver == zone.GetInstanceID()
                                           ? cube->GetComponent<BoxCollider>()->GetInstanceID()
                                           : trigger.GetInstanceID());
}

TEST_F(RigidbodyTest, RecordsOfDestroyedCollidersAreDroppedNotFollowed)
{
    MakeGround();
    GameObject* cube = nullptr;
    MakeCube(Vector3f(0, 0.55f, 0), &cube);
    cube->GetComponent<Rigidbody>()->OnMessageMaskChanged(1);
    // A zero-time step finds the touch; the records wait for the next fixed step.
    Step(10);
    HeardPhysicsMessages().clear();
    m_Manager->ZeroTimeStep();
    ASSERT_FALSE(m_Manager->GetContactRecords().empty());
    const InstanceID cubeID = cube->GetInstanceID();
    DestroyObjectImmediately(cube);
    Step();
    // The ground hears the end of the touch; nothing reaches the destroyed cube.
    EXPECT_FALSE(HeardPhysicsMessages().empty());
    for (const HeardPhysicsMessage& heard : HeardPhysicsMessages())
        EXPECT_NE(heard.receiver, cubeID);
    EXPECT_TRUE(m_Manager->GetContactRecords().empty());
}

TEST_F(RigidbodyTest, IgnoredLayersLetBodiesPass)
{
    MakeGround(8);
    GameObject* cube = nullptr;
    MakeCube(Vector3f(0, 1, 0), &cube);
    m_Manager->IgnoreLayerCollision(0, 8, true);
    Step(50);
    EXPECT_LT(cube->GetComponent<Transform>()->GetPosition().y, -1.0f);
    EXPECT_TRUE(HeardPhysicsMessages().empty());
}

TEST_F(RigidbodyTest, InterpolationPlacesTheTransformBetweenTheLastTwoSteps)
{
    GameObject* cube = nullptr;
    Rigidbody& body = MakeCube(Vector3f(0, 10, 0), &cube);
    body.SetInterpolation(kRigidbodyInterpolate);
    ASSERT_NE(body.GetInterpolationRecord(), nullptr);
    Step(3);
    const float before = body.GetInterpolationRecord()->previousPosition.y;
    const float after = body.GetPosition().y;
    // Half a fixed step after the last one.
    m_Manager->InterpolateBodies(0.01f, 0.02f);
    Transform* transform = cube->GetComponent<Transform>();
    EXPECT_NEAR(transform->GetPosition().y, (before + after) / 2, 1e-5f);
    // Before the next steps the physical pose comes back.
    m_Manager->BeforeFixedSteps();
    EXPECT_FLOAT_EQ(transform->GetPosition().y, after);

    // Extrapolation runs ahead by the velocity.
    body.SetInterpolation(kRigidbodyExtrapolate);
    Step();
    m_Manager->InterpolateBodies(0.01f, 0.02f);
    EXPECT_NEAR(transform->GetPosition().y, body.GetPosition().y + body.GetVelocity().y * 0.01f, 1e-4f);
}

TEST_F(RigidbodyTest, KinematicBodiesFollowTheirTransformAndAreNotWrittenBack)
{
    GameObject* cube = nullptr;
    Rigidbody& body = MakeCube(Vector3f(0, 3, 0), &cube);
    body.SetIsKinematic(true);
    Transform* transform = cube->GetComponent<Transform>();
    transform->SetPosition(Vector3f(1, 3, 0));
    EXPECT_TRUE(body.GetKinematicMoveMark());
    Step();
    EXPECT_VECTOR_NEAR(body.GetPosition(), Vector3f(1, 3, 0), 1e-6f);
    EXPECT_VECTOR_NEAR(transform->GetPosition(), Vector3f(1, 3, 0), 1e-6f);
    // Forces do nothing to it; an explosion neither.
    body.AddForce(Vector3f(0, 1000, 0), 1);
    body.AddExplosionForce(1000, Vector3f(0, 0, 0), 0, 0, 1);
    Step();
    EXPECT_VECTOR_NEAR(body.GetPosition(), Vector3f(1, 3, 0), 1e-6f);
    // MovePosition clears the mark and is written back.
    body.MovePosition(Vector3f(2, 3, 0));
    EXPECT_FALSE(body.GetKinematicMoveMark());
    Step();
    EXPECT_VECTOR_NEAR(transform->GetPosition(), Vector3f(2, 3, 0), 1e-6f);
}

TEST_F(RigidbodyTest, DeactivationKeepsTheVelocityInTheInactiveScene)
{
    GameObject* cube = nullptr;
    Rigidbody& body = MakeCube(Vector3f(0, 3, 0), &cube);
    body.SetUseGravity(false);
    body.SetVelocity(Vector3f(1, 2, 3));
    cube->Deactivate(0);
    cube->SetActiveFlag(false);
    EXPECT_FALSE(body.IsInMainScene());
    EXPECT_EQ(&body.GetActor()->getScene(), GetInactivePhysicsScene());
    EXPECT_VECTOR_NEAR(body.GetVelocity(), Vector3f(1, 2, 3), 1e-6f);
    cube->SetActiveFlag(true);
    body.AfterLoad(kAfterLoadActivate);
    EXPECT_TRUE(body.IsInMainScene());
    EXPECT_VECTOR_NEAR(body.GetVelocity(), Vector3f(1, 2, 3), 1e-6f);
}

TEST_F(RigidbodyTest, MassDistributionRules)
{
    GameObject* cube = nullptr;
    Rigidbody& body = MakeCube(Vector3f(0, 3, 0), &cube);
    body.SetMass(6);
    // A unit cube of mass 6: inertia 6 / 6 = 1 on each axis.
    EXPECT_VECTOR_NEAR(body.GetInertiaTensor(), Vector3f(1, 1, 1), 1e-5f);
    // Its only solid shape turned trigger: mass at the origin with unit inertia.
    BoxCollider* box = cube->GetComponent<BoxCollider>();
    box->SetCenter(Vector3f(1, 0, 0));
    EXPECT_NEAR(body.GetCenterOfMass().x, 1, 1e-5f);
    box->SetIsTrigger(true);
    EXPECT_FLOAT_EQ(body.GetMass(), 6);
    EXPECT_VECTOR_NEAR(body.GetCenterOfMass(), Vector3f(0, 0, 0), 1e-6f);
    EXPECT_VECTOR_NEAR(body.GetInertiaTensor(), Vector3f(1, 1, 1), 1e-6f);
    // A centre set by script stays when the mass changes.
    box->SetIsTrigger(false);
    body.SetCenterOfMass(Vector3f(0, -1, 0));
    body.SetMass(3);
    EXPECT_VECTOR_NEAR(body.GetCenterOfMass(), Vector3f(0, -1, 0), 1e-6f);
    EXPECT_FLOAT_EQ(body.GetMass(), 3);
}

TEST_F(RigidbodyTest, ConstraintsAndFreezeRotation)
{
    Rigidbody& body = MakeCube(Vector3f(0, 3, 0));
    body.SetConstraints(0xFF);
    EXPECT_EQ(body.GetConstraints(), 0x7E);
    body.SetConstraints(2 | 8);
    body.SetFreezeRotation(true);
    EXPECT_EQ(body.GetConstraints(), 2 | 8 | 112);
    EXPECT_TRUE(body.GetFreezeRotation());
    body.SetFreezeRotation(false);
    EXPECT_EQ(body.GetConstraints(), 2 | 8);
    // Frozen X and Z: a sideways push moves nothing.
    body.AddForce(Vector3f(5, 0, 5), 2);
    Step();
    EXPECT_EQ(body.GetPosition().x, 0.0f);
    EXPECT_EQ(body.GetPosition().z, 0.0f);
}

TEST_F(RigidbodyTest, ExplosionForceFallsOffWithDistance)
{
    struct Case
    {
        Vector3f explosion;
        float radius;
        Vector3f expectedVelocity; // impulse 10 on mass 1
    };
    const Case cases[] = {
        // Radius 0: the full force whatever the distance, along the line to the closest point.
        {Vector3f(-100, 3, 0), 0, Vector3f(10, 0, 0)},
        // Half the radius away: half the force.
        {Vector3f(-2.5f, 3, 0), 4, Vector3f(5, 0, 0)},
        // Out of range: nothing.
        {Vector3f(-10.5f, 3, 0), 4, Vector3f(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        Rigidbody& body = MakeCube(Vector3f(0, 3, 0));
        body.SetUseGravity(false);
        body.AddExplosionForce(10, c.explosion, c.radius, 0, 1);
        EXPECT_VECTOR_NEAR(body.GetVelocity(), c.expectedVelocity, 1e-4f) << c.explosion.x;
        DestroyObjectImmediately(body.GetGameObjectPtr());
    }
    // At the closest point itself the push goes up.
    Rigidbody& body = MakeCube(Vector3f(0, 3, 0));
    body.SetUseGravity(false);
    body.AddExplosionForce(10, Vector3f(0.5f, 3, 0), 0, 0, 1);
    EXPECT_GT(body.GetVelocity().y, 9.0f);
}

TEST_F(RigidbodyTest, QueriesFindCollidersByLayerAndDistance)
{
    GameObject& near = MakeGameObject(Vector3f(0, 0, 5));
    Add<BoxCollider>(near);
    GameObject& far = MakeGameObject(Vector3f(0, 0, 10000));
    far.SetLayer(8);
    SphereCollider& farSphere = Add<SphereCollider>(far);
    GameObject* cube = nullptr;
    Rigidbody& body = MakeCube(Vector3f(0, 0, -5), &cube);
    body.SetUseGravity(false);

    RaycastHit hit;
    const Ray forward(Vector3f(0, 0, 0), Vector3f(0, 0, 1));
    ASSERT_TRUE(m_Manager->Raycast(forward, std::numeric_limits<float>::infinity(), hit, 1 << 8));
    EXPECT_EQ(hit.collider, &farSphere);
    EXPECT_NEAR(hit.distance, 9999.5f, 1e-2f);
    ASSERT_TRUE(m_Manager->Raycast(forward, 100, hit, -1));
    EXPECT_NEAR(hit.distance, 4.5f, 1e-5f);
    EXPECT_FALSE(m_Manager->RaycastTest(forward, 100, 0));
    EXPECT_EQ(m_Manager->RaycastAll(Ray(Vector3f(0, 0, -20), Vector3f(0, 0, 1)), 20000, -1).size(), 3u);

    // A capsule cast with a direction of length 2 and distance 5 sweeps 10 units.
    ASSERT_TRUE(m_Manager->CapsuleCast(Vector3f(-0.25f, 0, 0), Vector3f(0.25f, 0, 0), 0.25f, Vector3f(0, 0, 2), hit, 5,
                                       -1));
    EXPECT_NEAR(hit.distance, 4.25f * 5 / 10, 1e-3f);
    EXPECT_EQ(m_Manager->CapsuleCastAll(Vector3f(-0.25f, 0, -20), Vector3f(0.25f, 0, -20), 0.25f, Vector3f(0, 0, 1),
                                        std::numeric_limits<float>::infinity(), -1)
                  .size(),
              3u);

    // The body's own sweep never reports its own collider.
    ASSERT_TRUE(body.SweepTest(Vector3f(0, 0, 1), 100, hit));
    EXPECT_EQ(hit.collider, near.GetComponent<BoxCollider>());
    EXPECT_NEAR(hit.distance, 9, 1e-3f);
    EXPECT_EQ(body.SweepTestAll(Vector3f(0, 0, 1), std::numeric_limits<float>::infinity()).size(), 2u);

    EXPECT_TRUE(m_Manager->CheckSphere(Vector3f(0, 0, 4.2f), 0.35f, -1));
    EXPECT_FALSE(m_Manager->CheckSphere(Vector3f(0, 0, 4.2f), 0.25f, -1));
    EXPECT_TRUE(m_Manager->CheckCapsule(Vector3f(0, 0, 0), Vector3f(0, 0, 4.6f), 0.1f, -1));
    const std::vector<Collider*>& overlaps = m_Manager->OverlapSphere(Vector3f(0, 0, 0), 5.6f, -1);
    EXPECT_EQ(overlaps.size(), 2u);
}

TEST_F(RigidbodyTest, TriggersCanBeLeftOutOfRayCastsButNotOfOverlaps)
{
    m_Manager->SetRaycastsHitTriggers(false);
    GameObject& zone = MakeGameObject(Vector3f(0, 0, 5));
    BoxCollider& trigger = Add<BoxCollider>(zone);
    trigger.SetIsTrigger(true);
    RaycastHit hit;
    EXPECT_FALSE(m_Manager->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), 100, hit, -1));
    EXPECT_TRUE(m_Manager->CheckSphere(Vector3f(0, 0, 5), 0.1f, -1));
    EXPECT_EQ(m_Manager->OverlapSphere(Vector3f(0, 0, 5), 0.1f, -1).size(), 1u);
    trigger.SetIsTrigger(false);
    EXPECT_TRUE(m_Manager->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), 100, hit, -1));
}

TEST_F(RigidbodyTest, ConstantForcePushesAlongWorldAndLocalAxes)
{
    GameObject* cube = nullptr;
    Rigidbody& body = MakeCube(Vector3f(0, 3, 0), &cube);
    body.SetUseGravity(false);
    // Turned a quarter about Y: local forward is world +X.
    cube->GetComponent<Transform>()->SetRotation(Quaternionf(0, std::sin(0.7853982f), 0, std::cos(0.7853982f)));
    ConstantForce& force = Add<ConstantForce>(*cube);
    force.SetRelativeForce(Vector3f(0, 0, 10));
    force.SetForce(Vector3f(0, 5, 0));
    for (int i = 0; i < 10; ++i)
    {
        force.FixedUpdate();
        Step();
    }
    // Mass 1: 10 steps of 0.02 s.
    EXPECT_VECTOR_NEAR(body.GetVelocity(), Vector3f(2, 1, 0), 1e-4f);

    // A kinematic body is not affected, nor is a game object without a body.
    body.SetIsKinematic(true);
    force.FixedUpdate();
    Step();
    EXPECT_VECTOR_NEAR(body.GetPosition(), cube->GetComponent<Transform>()->GetPosition(), 1e-6f);
    GameObject& plain = MakeGameObject();
    Add<ConstantForce>(plain).FixedUpdate();
}
