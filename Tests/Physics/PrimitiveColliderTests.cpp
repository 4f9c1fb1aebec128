/*
 * Checks how collider components become shapes in the physics SDK, mostly by setting a field and
 * reading the live shape back. A collider has a shape only while it is enabled and its game object
 * is active, so switching it off and on is the usual way here to force a new shape and to compare
 * creation with the setters. Sizes and centres are stored unscaled and meet the transform's scale
 * on their way to the SDK. Later tests cover refused values, fitting to a mesh or renderer, and
 * the skeletons for continuous collision. The scene is shared by the whole process, so actor
 * counts rely on each test leaving it empty.
 */
#include <cmath>
#include <limits>

#include "Runtime/Dynamics/BoxCollider.h"
#include "Platform/PhysicsSDK/NxController.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Geometry/Ray.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
// The smallest radius or capsule height that reaches the SDK in these tests; results of zero or
// below end up here. Box dimensions have no such limit.
const float kMin = 0.00001f;
// Built from the half angle: 0.7853982 is a quarter of pi, which makes a turn of 90 degrees. It
// takes local X to world -Z.
const Quaternionf kQuarterTurnAboutY(0.0f, std::sin(0.7853982f), 0.0f, std::cos(0.7853982f));

class PrimitiveColliderTest : public PhysicsTest
{
protected:
    static void SetUpTestSuite()
    {
        EnsurePhysicsWorld();
        MeshFilter::InitializeClass();
        MeshRenderer::InitializeClass();
        // EnsurePhysicsWorld has built the tables already, before the two mesh classes were
        // initialised, so they are built again.
        GetMessageHandler().BuildTables();
    }
};

// Needs a live shape of the right kind: both GetShape() and isBox() are dereferenced without a
// check, as their counterparts are in the two helpers below.
NxBoxShape& Box(Collider& collider)
{
    return *collider.GetShape()->isBox();
}
NxSphereShape& Sphere(Collider& collider)
{
    return *collider.GetShape()->isSphere();
}
NxCapsuleShape& Capsule(Collider& collider)
{
    return *collider.GetShape()->isCapsule();
}

// Local Y of the shape's world orientation.
Vector3f ShapeAxisY(Collider& collider)
{
    // Column 1 is the axis an SDK capsule extends along, which is how the direction test sees
    // where it lies.
    return ToVector(collider.GetShape()->getGlobalPose().M.getColumn(1));
}
}

TEST_F(PrimitiveColliderTest, AddingAColliderMakesOneShapeOnItsOwnStaticActorInTheMainScene)
{
    GameObject& gameObject = MakeGameObject();
    // Set before the collider is added, so the group 5 found below was given at creation. The
    // change to 9 further down tests the update of a live shape instead.
    gameObject.SetLayer(5);
    BoxCollider& box = Add<BoxCollider>(gameObject);
    NxShape* shape = box.GetShape();
    ASSERT_NE(shape, nullptr);
    EXPECT_NE(shape->isBox(), nullptr);
    EXPECT_EQ(shape->userData, &box);
    EXPECT_EQ(shape->getGroup(), 5);
    EXPECT_EQ(shape->getMaterial(), 0);
    EXPECT_EQ(&shape->getActor().getScene(), GetPhysicsScene());
    // The shape points back to its collider, while the actor points to nothing because no rigid
    // body owns it.
    EXPECT_EQ(shape->getActor().userData, nullptr);
    EXPECT_EQ(shape->getActor().getNbShapes(), 1u);
    EXPECT_EQ(box.GetAttachedRigidbody(), nullptr);
    // No script handles collision messages: no contact report.
    EXPECT_EQ(shape->getActor().getGroup(), 0);
    EXPECT_EQ(GetPhysicsScene()->getNbActors(), 1u);

    // The static actor's contact-report group follows the collision messages the game object's
    // scripts handle: bit 0 "OnCollisionStay", bit 1 "OnCollisionEnter" or "OnCollisionExit".
    const int masks[][2] = {{1, 2}, {3, 2}, {2, 1}, {0, 0}, {4, 0}};
    for (const auto& mask : masks)
    {
        // Called directly, so no scripts are needed. Bit 0 wins over bit 1: mask 3 gives group 2
        // just as mask 1 does, mask 2 gives group 1, and the unrelated bit in mask 4 gives 0.
        box.OnMessageMaskChanged(mask[0]);
        EXPECT_EQ(shape->getActor().getGroup(), mask[1]) << mask[0];
    }

    // The layer follows the game object.
    gameObject.SetLayer(9);
    EXPECT_EQ(shape->getGroup(), 9);

    // Removing the component releases its actor.
    DestroyObjectImmediately(&box);
    // The shape pointer from above must not be used after the component is destroyed, so only the
    // scene's actor count is checked.
    EXPECT_EQ(GetPhysicsScene()->getNbActors(), 0u);
}

TEST_F(PrimitiveColliderTest, ShapeSizesFollowTheFieldsTimesTheLossyScale)
{
    struct BoxCase
    {
        Vector3f size, scale, halfExtents;
    };
    // The SDK takes half sizes without a sign. In the first case (2, 4, -6) times (1, -0.5, 1) is
    // (2, -2, -6), and half of its absolute value is (1, 1, 3).
    const BoxCase boxes[] = {
        {Vector3f(2, 4, -6), Vector3f(1, -0.5f, 1), Vector3f(1, 1, 3)},
        {Vector3f(1, 1, 1), Vector3f(2, 3, 4), Vector3f(1, 1.5f, 2)},
        // A zero dimension goes to the SDK as it is.
        {Vector3f(1, 0, 1), Vector3f(1, 1, 1), Vector3f(0.5f, 0, 0.5f)},
    };
    for (const BoxCase& c : boxes)
    {
        BoxCollider& box = Add<BoxCollider>(MakeGameObject(Vector3f(0, 0, 0), c.scale));
        // Set on a collider that has a shape already, so the first check covers the setter and the
        // one after switching off and on covers creation.
        box.SetSize(c.size);
        ASSERT_NE(box.GetShape(), nullptr);
        EXPECT_VECTOR_NEAR(ToVector(Box(box).getDimensions()), c.halfExtents, 1e-6f);
        // A new shape gets the same size.
        box.SetEnabled(false);
        box.SetEnabled(true);
        EXPECT_VECTOR_NEAR(ToVector(Box(box).getDimensions()), c.halfExtents, 1e-6f);
    }

    struct SphereCase
    {
        float radius;
        Vector3f scale;
        float sdkRadius;
    };
    // A sphere cannot be stretched, so the radius is multiplied by the largest scale component,
    // regardless of sign: 0.5 with scale (1, 3, 2) gives 1.5, and -2 with (1, -1, 1) gives 2. A
    // scale of zero ends at the minimum.
    const SphereCase spheres[] = {
        {0.5f, Vector3f(1, 3, 2), 1.5f},
        {0.5f, Vector3f(0, 0, 0), kMin},
        {-2.0f, Vector3f(1, -1, 1), 2.0f},
    };
    for (const SphereCase& c : spheres)
    {
        SphereCollider& sphere = Add<SphereCollider>(MakeGameObject(Vector3f(0, 0, 0), c.scale));
        sphere.SetRadius(c.radius);
        ASSERT_NE(sphere.GetShape(), nullptr);
        EXPECT_FLOAT_EQ(Sphere(sphere).getRadius(), c.sdkRadius);
        EXPECT_FLOAT_EQ(sphere.GetScaledRadius(), c.sdkRadius);
    }

    struct CapsuleCase
    {
        float radius, height;
        int direction;
        Vector3f scale;
        float sdkRadius, sdkHeight;
    };
    // The SDK height is only the straight part between the two caps: height times Y scale, less
    // twice the scaled radius. So 6 * 2 - 2 * 0.5 is 11, while 2 - 2 * 1.5 would be negative and
    // becomes the minimum. In the last case the height is a full 2, so the radius subtracted is
    // the one before it was raised to the minimum.
    const CapsuleCase capsules[] = {
        {0.5f, 2, 1, Vector3f(1, 1, 1), 0.5f, 1},
        {0.5f, 0.5f, 1, Vector3f(1, 1, 1), 0.5f, kMin},
        {0.5f, 2, 1, Vector3f(2, 1, 3), 1.5f, kMin},
        // The height always follows the Y scale, the radius the larger of X and Z.
        {0.5f, 2, 0, Vector3f(4, 1, 1), 2, kMin},
        {0.5f, 6, 2, Vector3f(1, 2, 1), 0.5f, 11},
        {0.0f, 2, 1, Vector3f(1, 1, 1), kMin, 2},
    };
    for (const CapsuleCase& c : capsules)
    {
        CapsuleCollider& capsule = Add<CapsuleCollider>(MakeGameObject(Vector3f(0, 0, 0), c.scale));
        capsule.SetDirection(c.direction);
        capsule.SetRadius(c.radius);
        capsule.SetHeight(c.height);
        ASSERT_NE(capsule.GetShape(), nullptr);
        EXPECT_FLOAT_EQ(Capsule(capsule).getRadius(), c.sdkRadius) << c.radius << " " << c.height;
        EXPECT_FLOAT_EQ(Capsule(capsule).getHeight(), c.sdkHeight) << c.radius << " " << c.height;
        // Radius and height are worked out again for the new shape and have to match what the
        // setters gave.
        capsule.SetEnabled(false);
        capsule.SetEnabled(true);
        EXPECT_FLOAT_EQ(Capsule(capsule).getRadius(), c.sdkRadius);
        EXPECT_FLOAT_EQ(Capsule(capsule).getHeight(), c.sdkHeight);
    }
}

TEST_F(PrimitiveColliderTest, TheShapeSitsAtTheTransformedCentreWithTheTransformRotation)
{
    GameObject& gameObject = MakeGameObject(Vector3f(1, 2, 3), Vector3f(2, 2, 2), kQuarterTurnAboutY);
    BoxCollider& box = Add<BoxCollider>(gameObject);
    box.SetCenter(Vector3f(1, 1, 0));
    // A copy, so the moves further down do not change it.
    const NxMat34 pose = box.GetShape()->getGlobalPose();
    // The centre is scaled and rotated: local (1, 1, 0) * 2 turned a quarter about Y is (0, 2, -2).
    EXPECT_VECTOR_NEAR(ToVector(pose.t), Vector3f(1, 4, 1), 1e-5f);
    // The first column is where the box's local X points after the quarter turn.
    EXPECT_VECTOR_NEAR(ToVector(pose.M.getColumn(0)), Vector3f(0, 0, -1), 1e-6f);

    // Moving the transform moves the shape.
    gameObject.GetComponent<Transform>()->SetPosition(Vector3f(0, 0, 0));
    // With the position at the origin only the scaled and rotated centre is left.
    EXPECT_VECTOR_NEAR(ToVector(box.GetShape()->getGlobalPose().t), Vector3f(0, 2, -2), 1e-5f);

    // A new scale reaches the shape's size and its centre.
    gameObject.GetComponent<Transform>()->SetLocalScale(Vector3f(1, 1, 1));
    EXPECT_VECTOR_NEAR(ToVector(Box(box).getDimensions()), Vector3f(0.5f, 0.5f, 0.5f), 1e-6f);
    // Without the doubling, the centre (1, 1, 0) turns into (0, 1, -1), and the default size 1
    // gives the half extents 0.5 checked above.
    EXPECT_VECTOR_NEAR(ToVector(box.GetShape()->getGlobalPose().t), Vector3f(0, 1, -1), 1e-5f);
}

TEST_F(PrimitiveColliderTest, ACapsuleLiesAlongItsDirection)
{
    struct Case
    {
        int direction;
        Vector3f axis; // the SDK capsule's Y axis in the world (up to sign)
    };
    // Values other than 0 and 2 lie along Y, the out-of-range 7 and -1 included.
    const Case cases[] = {
        {0, Vector3f(1, 0, 0)}, {1, Vector3f(0, 1, 0)}, {2, Vector3f(0, 0, 1)}, {7, Vector3f(0, 1, 0)}, {-1, Vector3f(0, 1, 0)},
    };
    for (const Case& c : cases)
    {
        GameObject& gameObject = MakeGameObject(Vector3f(0, 5, 0));
        CapsuleCollider& capsule = Add<CapsuleCollider>(gameObject);
        // With the default radius 0.5 this leaves a straight part of length 1.
        capsule.SetHeight(2);
        capsule.SetCenter(Vector3f(1, 0, 0));
        capsule.SetDirection(c.direction);
        // A capsule looks the same from both ends, so either sign of the axis is accepted.
        EXPECT_VECTOR_NEAR(Abs(ShapeAxisY(capsule)), c.axis, 1e-6f) << c.direction;
        // The centre is an offset in the transform's space and does not turn with the direction:
        // (0, 5, 0) plus (1, 0, 0) in each case.
        EXPECT_VECTOR_NEAR(ToVector(capsule.GetShape()->getGlobalPose().t), Vector3f(1, 5, 0), 1e-6f);

        // World bounds: the segment (length 1) along the axis, grown by the radius.
        const AABB bounds = capsule.GetWorldBounds();
        EXPECT_VECTOR_NEAR(bounds.GetCenter(), Vector3f(1, 5, 0), 1e-5f);
        // For direction 0 this is (1, 0.5, 0.5): half the straight part plus the radius along the
        // axis, the radius alone across it.
        EXPECT_VECTOR_NEAR(bounds.GetExtent(), Vector3f(0.5f, 0.5f, 0.5f) + c.axis * 0.5f, 1e-5f);
    }
}

TEST_F(PrimitiveColliderTest, WorldBoundsAndClosestPoint)
{
    // Scale and size are chosen so that the half extents (1, 2, 3) differ on each axis and a
    // mix-up would show.
    GameObject& gameObject = MakeGameObject(Vector3f(1, 2, 3), Vector3f(1, 2, 1));
    BoxCollider& box = Add<BoxCollider>(gameObject);
    box.SetSize(Vector3f(2, 2, 6));
    AABB bounds = box.GetWorldBounds();
    EXPECT_VECTOR_NEAR(bounds.GetCenter(), Vector3f(1, 2, 3), 1e-5f);
    EXPECT_VECTOR_NEAR(bounds.GetExtent(), Vector3f(1, 2, 3), 1e-5f);

    float squaredDistance = -1;
    // The box reaches to x = 1 + 1 = 2, so the nearest point lies on that face, 3 away from x = 5,
    // and the squared distance is 9.
    EXPECT_VECTOR_NEAR(box.ClosestPointOnBounds(Vector3f(5, 2, 3), squaredDistance), Vector3f(2, 2, 3), 1e-5f);
    EXPECT_NEAR(squaredDistance, 9.0f, 1e-4f);

    // Without a shape: the transform's position, and for the box zero extents.
    box.SetEnabled(false);
    bounds = box.GetWorldBounds();
    EXPECT_VECTOR_NEAR(bounds.GetCenter(), Vector3f(1, 2, 3), 0);
    EXPECT_VECTOR_NEAR(bounds.GetExtent(), Vector3f(0, 0, 0), 0);
    // The bounds have shrunk to the transform's position, so that is the closest point to
    // anything: 2 away along Z, squared 4.
    EXPECT_VECTOR_NEAR(box.ClosestPointOnBounds(Vector3f(1, 2, 5), squaredDistance), Vector3f(1, 2, 3), 0);
    EXPECT_FLOAT_EQ(squaredDistance, 4.0f);

    // The sphere's box does not need a shape.
    SphereCollider& sphere = Add<SphereCollider>(MakeGameObject(Vector3f(0, 1, 0), Vector3f(1, 3, 1)));
    sphere.SetCenter(Vector3f(0, 1, 0));
    sphere.SetEnabled(false);
    bounds = sphere.GetWorldBounds();
    // The stored centre is scaled before the position is added: 1 * 3 + 1 = 4 in Y. The radius 0.5
    // grows with the largest scale component to 1.5.
    EXPECT_VECTOR_NEAR(bounds.GetCenter(), Vector3f(0, 4, 0), 1e-5f);
    EXPECT_VECTOR_NEAR(bounds.GetExtent(), Vector3f(1.5f, 1.5f, 1.5f), 1e-5f);
}

TEST_F(PrimitiveColliderTest, SettersUpdateTheLiveShapeWithoutRecreatingIt)
{
    GameObject& gameObject = MakeGameObject();
    CapsuleCollider& capsule = Add<CapsuleCollider>(gameObject);
    capsule.SetHeight(2);
    // Kept for comparison: the setters below have to change this shape and must not replace it, as
    // anything holding the pointer would be left with a dead one.
    NxShape* shape = capsule.GetShape();
    EXPECT_FLOAT_EQ(Capsule(capsule).getHeight(), 1.0f);
    // The SDK height depends on the radius.
    capsule.SetRadius(0.25f);
    EXPECT_EQ(capsule.GetShape(), shape);
    EXPECT_FLOAT_EQ(Capsule(capsule).getRadius(), 0.25f);
    // Follows from the radius alone: 2 - 2 * 0.25 = 1.5. A radius setter that left the height as
    // it was would make the capsule shorter than its field says.
    EXPECT_FLOAT_EQ(Capsule(capsule).getHeight(), 1.5f);
    capsule.SetDirection(2);
    capsule.SetCenter(Vector3f(0, 0, 1));
    EXPECT_EQ(capsule.GetShape(), shape);
    EXPECT_EQ(GetPhysicsScene()->getNbActors(), 1u);

    // Setting the same centre again still re-poses the shape.
    SphereCollider& sphere = Add<SphereCollider>(MakeGameObject(Vector3f(0, 3, 0)));
    sphere.SetCenter(Vector3f(1, 0, 0));
    shape = sphere.GetShape();
    // The shape is moved away behind the collider's back. A setter that returned early on an
    // unchanged value would leave it at (9, 9, 9).
    shape->setGlobalPose(NxMat34(NxMat33(), NxVec3(9, 9, 9)));
    sphere.SetCenter(Vector3f(1, 0, 0));
    EXPECT_EQ(sphere.GetShape(), shape);
    EXPECT_VECTOR_NEAR(ToVector(shape->getGlobalPose().t), Vector3f(1, 3, 0), 1e-6f);

    // Without a shape the setters only store.
    sphere.SetEnabled(false);
    // Kept in the field until the collider is enabled again, when the new shape is made with
    // radius 2.
    sphere.SetRadius(2);
    sphere.SetCenter(Vector3f(0, 0, 0));
    EXPECT_EQ(sphere.GetShape(), nullptr);
    EXPECT_EQ(sphere.GetRadius(), 2.0f);
    sphere.SetEnabled(true);
    EXPECT_FLOAT_EQ(Sphere(sphere).getRadius(), 2.0f);
}

TEST_F(PrimitiveColliderTest, DisabledCollidersAndInactiveGameObjectsHaveNoShape)
{
    GameObject& gameObject = MakeGameObject();
    SphereCollider& sphere = Add<SphereCollider>(gameObject);
    NxShape* first = sphere.GetShape();
    ASSERT_NE(first, nullptr);

    sphere.SetEnabled(false);
    EXPECT_FALSE(sphere.GetEnabled());
    EXPECT_EQ(sphere.GetShape(), nullptr);
    // The static actor exists only for this shape and goes with it.
    EXPECT_EQ(GetPhysicsScene()->getNbActors(), 0u);
    // Asking for the shape of a disabled collider does not make one.
    EXPECT_EQ(sphere.GetShapeCreatingIfNeeded(), nullptr);
    // A disabled collider gets no shape from a forced re-creation either.
    gameObject.SendMessageToComponents(kForceRecreateCollider, MessagePayload());
    EXPECT_EQ(sphere.GetShape(), nullptr);

    sphere.SetEnabled(true);
    ASSERT_NE(sphere.GetShape(), nullptr);
    EXPECT_EQ(GetPhysicsScene()->getNbActors(), 1u);

    // The collider itself stays enabled, so reactivating the game object is enough to bring the
    // shape back.
    gameObject.Deactivate(0);
    EXPECT_EQ(sphere.GetShape(), nullptr);
    EXPECT_EQ(GetPhysicsScene()->getNbActors(), 0u);
    // Enabling on an inactive game object stores the flag only.
    sphere.SetEnabled(false);
    // Ends in the enabled state, which Activate acts on below.
    sphere.SetEnabled(true);
    EXPECT_EQ(sphere.GetShape(), nullptr);
    gameObject.Activate();
    EXPECT_NE(sphere.GetShape(), nullptr);
    // Exactly one actor after all the switching, so no earlier one was left behind.
    EXPECT_EQ(GetPhysicsScene()->getNbActors(), 1u);
}

TEST_F(PrimitiveColliderTest, TriggersAreSkippedByRayCastsWhenTheManagerSaysSo)
{
    BoxCollider& box = Add<BoxCollider>(MakeGameObject(Vector3f(0, 0, 5)));
    const Ray ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1));
    RaycastHit hit;
    ASSERT_TRUE(box.Raycast(ray, std::numeric_limits<float>::infinity(), hit));
    EXPECT_EQ(hit.collider, &box);
    // The unit box at z = 5 begins at 4.5. For the same reason a length of 4 misses it below, and
    // 10 is enough in the later casts.
    EXPECT_NEAR(hit.distance, 4.5f, 1e-5f);
    EXPECT_VECTOR_NEAR(hit.point, Vector3f(0, 0, 4.5f), 1e-5f);
    EXPECT_VECTOR_NEAR(hit.normal, Vector3f(0, 0, -1), 1e-5f);
    EXPECT_FALSE(box.Raycast(ray, 4.0f, hit));

    box.SetIsTrigger(true);
    // NX_TRIGGER_ENABLE combines several flag bits, so the masked value is compared with the whole
    // set and not just with zero.
    EXPECT_EQ(box.GetShape()->getFlags() & NX_TRIGGER_ENABLE, NxU32(NX_TRIGGER_ENABLE));
    // With the settings the fixture starts from, ray casts do hit triggers.
    EXPECT_TRUE(box.Raycast(ray, 10.0f, hit));

    m_Manager->SetRaycastsHitTriggers(false);
    // The same value again: the flags have to be worked out anew on each call, now with the
    // changed setting of the manager.
    box.SetIsTrigger(true);
    EXPECT_TRUE(box.GetShape()->getFlag(NX_SF_DISABLE_RAYCASTING));
    EXPECT_FALSE(box.Raycast(ray, 10.0f, hit));
    // A trigger created while ray casts skip triggers is skipped too.
    box.SetEnabled(false);
    box.SetEnabled(true);
    EXPECT_TRUE(box.GetShape()->getFlag(NX_SF_DISABLE_RAYCASTING));
    EXPECT_TRUE(box.GetShape()->getFlag(NX_TRIGGER_ON_STAY));

    // The manager still skips triggers, but the collider no longer is one, so the ray cast bit has
    // to go together with the trigger bits.
    box.SetIsTrigger(false);
    EXPECT_EQ(box.GetShape()->getFlags() & (NX_TRIGGER_ENABLE | NX_SF_DISABLE_RAYCASTING), 0u);
    EXPECT_TRUE(box.Raycast(ray, 10.0f, hit));

    box.SetEnabled(false);
    // Without a shape there is nothing to cast against, and the answer is a plain miss.
    EXPECT_FALSE(box.Raycast(ray, 10.0f, hit));
}

TEST_F(PrimitiveColliderTest, IllegalDimensionsAreRefusedWithTheResetMessage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const char* const message =
        "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.";
    BoxCollider& box = Add<BoxCollider>(MakeGameObject());
    SphereCollider& sphere = Add<SphereCollider>(MakeGameObject());
    CapsuleCollider& capsule = Add<CapsuleCollider>(MakeGameObject());
    // The bad values are set outside the log capture. Each collider is then checked on its own
    // when it has to make a new shape.
    box.SetSize(Vector3f(1, nan, 1));
    sphere.SetRadius(infinity);
    capsule.SetHeight(nan);
    Collider* colliders[] = {&box, &sphere, &capsule};
    for (Collider* collider : colliders)
    {
        // Made anew for each collider: the constructor clears the captured entries, so exactly one
        // may be found afterwards.
        PhysicsLogCapture log;
        collider->SetEnabled(false);
        collider->SetEnabled(true);
        EXPECT_EQ(collider->GetShape(), nullptr) << collider->GetClassName();
        ASSERT_EQ(log.entries().size(), 1u) << collider->GetClassName();
        EXPECT_EQ(log.entries()[0].message, message);
        // Masked, because the mode may carry further bits.
        EXPECT_EQ(log.entries()[0].mode & kLogModeError, kLogModeError);
        EXPECT_EQ(log.entries()[0].instanceID, collider->GetInstanceID());
    }
    // A reset brings the collider back.
    box.Reset();
    // Reset is followed by the same switching off and on, which makes the shape from the restored
    // size.
    box.SetEnabled(false);
    box.SetEnabled(true);
    EXPECT_NE(box.GetShape(), nullptr);

    // A non-finite relative pose is refused with its own message.
    GameObject& far = MakeGameObject(Vector3f(infinity, 0, 0));
    Matrix4x4f pose;
    PhysicsLogCapture log;
    // The difference between a finite and an infinite position cannot be put into a pose, so the
    // call returns false and logs once.
    EXPECT_FALSE(box.GetRelativePose(*box.GetGameObject().GetComponent<Transform>(), *far.GetComponent<Transform>(),
                                     pose));
    EXPECT_EQ(log.Count("Invalid parameter because it was infinity or nan."), 1);
    EXPECT_TRUE(box.GetRelativePose(*box.GetGameObject().GetComponent<Transform>(),
                                    *box.GetGameObject().GetComponent<Transform>(), pose));
    // Relative to itself a transform gives the identity, which also shows that the finite case
    // still works after the refusal.
    EXPECT_TRUE(pose.IsIdentity());
}

TEST_F(PrimitiveColliderTest, ResetFromContextFitsTheCollidersToTheRendererOrMesh)
{
    Mesh& mesh = MakeObject<Mesh>();
    // Given as centre and half extents, so the full size is (2, 6, 4).
    mesh.SetBounds(AABB(Vector3f(0, 1, 0), Vector3f(1, 3, 2)));

    struct Source
    {
        bool filter, renderer;
    };
    // The fit has to come out the same from the renderer's bounds and, without a renderer, from
    // the mesh of the filter.
    const Source sources[] = {{true, true}, {true, false}};
    for (const Source& source : sources)
    {
        // The collider is added last, since it takes its size from what the game object already
        // has. No test line asks for that first fit: the values are there right after Add.
        auto makeSource = [&]() -> GameObject& {
            GameObject& gameObject = MakeGameObject(Vector3f(0, 0, 0), Vector3f(2, 2, 2));
            if (source.filter)
                Add<MeshFilter>(gameObject).SetSharedMesh(&mesh);
            if (source.renderer)
                Add<MeshRenderer>(gameObject);
            return gameObject;
        };
        BoxCollider& box = Add<BoxCollider>(makeSource());
        // The field takes the size without the transform's scale of 2. The shape then gets half of
        // (4, 12, 8), which happens to be (2, 6, 4) too.
        EXPECT_VECTOR_NEAR(box.GetSize(), Vector3f(2, 6, 4), 0);
        EXPECT_VECTOR_NEAR(box.GetCenter(), Vector3f(0, 1, 0), 0);
        // The live shape followed the setters.
        EXPECT_VECTOR_NEAR(ToVector(Box(box).getDimensions()), Vector3f(2, 6, 4), 1e-6f);

        SphereCollider& sphere = Add<SphereCollider>(makeSource());
        // The largest half extent, 3, which the scale of 2 turns into 6 in the SDK.
        EXPECT_EQ(sphere.GetRadius(), 3.0f);
        EXPECT_VECTOR_NEAR(sphere.GetCenter(), Vector3f(0, 1, 0), 0);
        EXPECT_FLOAT_EQ(Sphere(sphere).getRadius(), 6.0f);

        CapsuleCollider& capsule = Add<CapsuleCollider>(makeSource());
        // The capsule stands along Y: its radius is the larger half extent of X and Z, max(1, 2),
        // and its height the full Y size, 2 * 3.
        EXPECT_EQ(capsule.GetRadius(), 2.0f);
        EXPECT_EQ(capsule.GetHeight(), 6.0f);
        EXPECT_EQ(capsule.GetDirection(), 1);
        EXPECT_VECTOR_NEAR(capsule.GetCenter(), Vector3f(0, 1, 0), 0);
    }

    // Neither renderer nor mesh filter: the defaults.
    BoxCollider& box = Add<BoxCollider>(MakeGameObject());
    EXPECT_VECTOR_NEAR(box.GetSize(), Vector3f(1, 1, 1), 0);
    SphereCollider& sphere = Add<SphereCollider>(MakeGameObject());
    EXPECT_EQ(sphere.GetRadius(), 0.5f);
    EXPECT_VECTOR_NEAR(sphere.GetCenter(), Vector3f(0, 0, 0), 0);
    CapsuleCollider& capsule = Add<CapsuleCollider>(MakeGameObject());
    EXPECT_EQ(capsule.GetRadius(), 0.5f);
    EXPECT_EQ(capsule.GetHeight(), 1.0f);

    // The context reset of a collider that was changed restores the defaults through the setters.
    capsule.SetDirection(0);
    capsule.SetRadius(3);
    capsule.ResetFromContext();
    EXPECT_EQ(capsule.GetRadius(), 0.5f);
    // The direction is the exception: the reset leaves it at the 0 set above, while the radius
    // returns to 0.5.
    EXPECT_EQ(capsule.GetDirection(), 0);
    EXPECT_FLOAT_EQ(Capsule(capsule).getRadius(), 0.5f);
}

TEST_F(PrimitiveColliderTest, ResetFromContextFitsControllerWheelAndRayToTheBounds)
{
    Mesh& mesh = MakeObject<Mesh>();
    mesh.SetBounds(AABB(Vector3f(0.5f, 1, 0.25f), Vector3f(1, 3, 2)));
    auto makeSource = [&]() -> GameObject& {
        GameObject& gameObject = MakeGameObject(Vector3f(0, 0, 0), Vector3f(2, 2, 2));
        Add<MeshFilter>(gameObject).SetSharedMesh(&mesh);
        Add<MeshRenderer>(gameObject);
        return gameObject;
    };

    // The controller reaches to the far side of the bounds and keeps its own centre.
    CharacterController& controller = Add<CharacterController>(makeSource());
    // Its centre does not follow the bounds, so the size is measured from the origin: the radius
    // is the larger of 0.5 + 1 and 0.25 + 2, and the height is 2 * (1 + 3).
    EXPECT_EQ(controller.GetRadius(), 2.25f);
    EXPECT_EQ(controller.GetHeight(), 8.0f);
    EXPECT_VECTOR_NEAR(controller.GetCenter(), Vector3f(0, 0, 0), 0);

    GameObject& wheelSource = makeSource();
    // The rigid body is added before the wheel, whose shape is checked below.
    Add<Rigidbody>(wheelSource);
    WheelCollider& wheel = Add<WheelCollider>(wheelSource);
    EXPECT_VECTOR_NEAR(wheel.GetCenter(), Vector3f(0.5f, 1, 0.25f), 0);
    EXPECT_EQ(wheel.GetRadius(), 3.0f);
    // A tenth of the fitted radius. The SDK values below are both doubled by the scale, to 6 and
    // 0.6.
    EXPECT_FLOAT_EQ(wheel.GetSuspensionDistance(), 0.3f);
    ASSERT_NE(wheel.GetShape(), nullptr);
    EXPECT_FLOAT_EQ(wheel.GetShape()->isWheel()->getRadius(), 6.0f);
    EXPECT_FLOAT_EQ(wheel.GetShape()->isWheel()->getSuspensionTravel(), 0.6f);

    RaycastCollider& ray = Add<RaycastCollider>(makeSource());
    // The Y half extent of the bounds, not the full height.
    EXPECT_EQ(ray.GetLength(), 3.0f);
    EXPECT_VECTOR_NEAR(ray.GetCenter(), Vector3f(0.5f, 1, 0.25f), 0);

    // Without bounds: the defaults, the curves included, reach the live shapes through the setters.
    CharacterController& bare = Add<CharacterController>(MakeGameObject());
    bare.SetRadius(4);
    bare.ResetFromContext();
    EXPECT_EQ(bare.GetRadius(), 0.5f);
    EXPECT_EQ(bare.GetHeight(), 2.0f);
    ASSERT_NE(bare.GetController(), nullptr);
    // Read from the live controller, so the reset must have passed on the radius and not only
    // stored it.
    EXPECT_FLOAT_EQ(bare.GetController()->getRadius(), 0.5f);

    GameObject& bareBody = MakeGameObject();
    Add<Rigidbody>(bareBody);
    WheelCollider& bareWheel = Add<WheelCollider>(bareBody);
    // None of the five numbers equals its default, so each value checked below has to come from
    // the reset.
    const WheelFrictionCurve loose{2, 3, 4, 5, 6};
    bareWheel.SetForwardFriction(loose);
    bareWheel.SetSidewaysFriction(loose);
    bareWheel.SetRadius(7);
    bareWheel.ResetFromContext();
    EXPECT_EQ(bareWheel.GetRadius(), 1.0f);
    EXPECT_EQ(bareWheel.GetSuspensionDistance(), 0.1f);
    ASSERT_NE(bareWheel.GetShape(), nullptr);
    const NxWheelShape& bareShape = *bareWheel.GetShape()->isWheel();
    EXPECT_EQ(bareShape.getRadius(), 1.0f);
    // Both directions of the tyre have to get the same default curve.
    for (const NxTireFunctionDesc& curve :
         {bareShape.getLongitudalTireForceFunction(), bareShape.getLateralTireForceFunction()})
    {
        EXPECT_EQ(curve.extremumSlip, 1.0f);
        EXPECT_EQ(curve.extremumValue, 20000.0f);
        EXPECT_EQ(curve.asymptoteSlip, 2.0f);
        EXPECT_EQ(curve.asymptoteValue, 10000.0f);
        EXPECT_EQ(curve.stiffnessFactor, 1.0f);
    }

    RaycastCollider& bareRay = Add<RaycastCollider>(MakeGameObject());
    // Length and centre are moved off their defaults first, so the reset has something to undo.
    bareRay.SetLength(5);
    bareRay.SetCenter(Vector3f(1, 1, 1));
    bareRay.ResetFromContext();
    EXPECT_EQ(bareRay.GetLength(), 1.0f);
    EXPECT_VECTOR_NEAR(bareRay.GetCenter(), Vector3f(0, 0, 0), 0);
}

TEST_F(PrimitiveColliderTest, ContinuousCollisionSkeletonsAreHalfSizeAroundTheCentre)
{
    struct Case
    {
        Collider* collider;
        NxU32 vertices, triangles;
        Vector3f min, max;
    };
    // The scale of 5 would show at once in the expected bounds if it were applied.
    BoxCollider& box = Add<BoxCollider>(MakeGameObject(Vector3f(0, 0, 0), Vector3f(5, 5, 5)));
    box.SetCenter(Vector3f(0, 1, 0));
    SphereCollider& sphere = Add<SphereCollider>(MakeGameObject());
    sphere.SetCenter(Vector3f(1, 0, 0));
    CapsuleCollider& capsule = Add<CapsuleCollider>(MakeGameObject());
    capsule.SetHeight(2);
    capsule.SetDirection(0);
    // The factor 0.5 shrinks the shape but not its centre: the unit box becomes 0.25 to each side
    // of y = 1, and the sphere stays around x = 1. The capsule's 0.75 along X is half its height
    // plus its radius, (1 + 0.5), times 0.5.
    const Case cases[] = {
        // The transform's scale is not applied.
        {&box, 8, 12, Vector3f(-0.25f, 0.75f, -0.25f), Vector3f(0.25f, 1.25f, 0.25f)},
        {&sphere, 6, 8, Vector3f(0.75f, -0.25f, -0.25f), Vector3f(1.25f, 0.25f, 0.25f)},
        {&capsule, 10, 16, Vector3f(-0.75f, -0.25f, -0.25f), Vector3f(0.75f, 0.25f, 0.25f)},
    };
    for (const Case& c : cases)
    {
        NxCCDSkeleton* skeleton = c.collider->CreateCCDSkeleton(0.5f);
        ASSERT_NE(skeleton, nullptr) << c.collider->GetClassName();
        EXPECT_EQ(skeleton->getNbVertices(), c.vertices);
        EXPECT_EQ(skeleton->getNbTriangles(), c.triangles);
        // Only the corners of the vertices' extent are compared, so the order of the vertices does
        // not matter.
        NxBounds3 bounds;
        for (NxU32 i = 0; i < skeleton->getNbVertices(); i++)
            bounds.include(skeleton->getVertices()[i]);
        EXPECT_VECTOR_NEAR(ToVector(bounds.min), c.min, 1e-6f) << c.collider->GetClassName();
        EXPECT_VECTOR_NEAR(ToVector(bounds.max), c.max, 1e-6f) << c.collider->GetClassName();
        // The skeleton belongs to the caller and is given back to the SDK in each round.
        GetPhysicsSDK()->releaseCCDSkeleton(*skeleton);
    }
}
