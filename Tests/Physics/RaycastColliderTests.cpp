/*
 * Checks a downward ray collider through the physics shape it creates, then the lookup that turns
 * a hit's triangle and barycentric position into a texture coordinate. The first test reads the
 * shape's height, radius, flags and position back, and compares a body's mass properties from
 * before and after a ray joins it. The second calls the lookup directly, without casting a ray, so
 * each input can be made invalid on its own.
 */
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
class RaycastColliderTest : public PhysicsTest
{
};
}

TEST_F(RaycastColliderTest, ARayIsAThinSweptCapsuleThatAddsNoMass)
{
    GameObject& scaled = MakeGameObject(Vector3f(0, 5, 0), Vector3f(1, -3, 1));
    RaycastCollider& ray = Add<RaycastCollider>(scaled);
    ray.SetLength(2);
    NxCapsuleShape* capsule = ray.GetShape()->isCapsule();
    ASSERT_NE(capsule, nullptr);
    // The height follows the size of the y scale and not its sign: 2 * |-3| = 6.
    EXPECT_FLOAT_EQ(capsule->getHeight(), 6);
    EXPECT_FLOAT_EQ(capsule->getRadius(), 0.00001f);
    EXPECT_NE(capsule->getCapsuleFlags() & NX_SWEPT_SHAPE, 0u);
    // Its capsule hangs from the centre downwards.
    GameObject& plain = MakeGameObject(Vector3f(0, 5, 0));
    RaycastCollider& down = Add<RaycastCollider>(plain);
    down.SetLength(2);
    // The shape's position is the capsule's middle, half the length below the object: 5 - 2 / 2 =
    // 4.
    EXPECT_VECTOR_NEAR(ToVector(down.GetShape()->getGlobalPosition()), Vector3f(0, 4, 0), 1e-5f);
    down.SetIsTrigger(true);
    down.ReCreate();
    EXPECT_FLOAT_EQ(down.GetShape()->isCapsule()->getRadius(), 0.05f);

    // On a body it changes neither mass, centre nor inertia.
    GameObject& car = MakeGameObject(Vector3f(10, 5, 0));
    Rigidbody& body = Add<Rigidbody>(car);
    BoxCollider& box = Add<BoxCollider>(car);
    box.SetCenter(Vector3f(0, 0, 0));
    // Taken before the wheel exists, as the baseline for the comparisons below.
    const Vector3f centre = body.GetCenterOfMass(), inertia = body.GetInertiaTensor();
    GameObject& wheel = MakeGameObject(Vector3f(12, 5, 0));
    // The wheel has no Rigidbody of its own, so its ray attaches to the car's. It sits 2 units to
    // the side, where any added mass would shift the centre.
    wheel.GetComponent<Transform>()->SetParent(car.GetComponent<Transform>());
    RaycastCollider& wheelRay = Add<RaycastCollider>(wheel);
    EXPECT_EQ(wheelRay.GetAttachedRigidbody(), &body);
    EXPECT_FLOAT_EQ(body.GetMass(), 1);
    EXPECT_VECTOR_NEAR(body.GetCenterOfMass(), centre, 1e-6f);
    EXPECT_VECTOR_NEAR(body.GetInertiaTensor(), inertia, 1e-6f);
}

TEST_F(RaycastColliderTest, HitTextureCoordinatesComeFromTheMeshTriangle)
{
    Mesh& mesh = MakeObject<Mesh>();
    FillUnitCubeMesh(mesh);
    GameObject& holder = MakeGameObject();
    MeshCollider& collider = Add<MeshCollider>(holder);
    collider.SetSharedMesh(&mesh);
    // Triangle 0 runs over the coordinates (0, 0), (1, 0), (1, 1).
    const Vector2f coordinate = CalculateRaycastTexCoord(&collider, Vector2f(0.25f, 0.5f), Vector3f(), 0, 0);
    // The pair weighs the second and third corners, the first gets the remaining 0.25: x = 0.25 *
    // 1 + 0.5 * 1 = 0.75, y = 0.5 * 1 = 0.5.
    EXPECT_FLOAT_EQ(coordinate.x, 0.75f);
    EXPECT_FLOAT_EQ(coordinate.y, 0.5f);
    // Without a second channel set 1 reads the first.
    const Vector2f second = CalculateRaycastTexCoord(&collider, Vector2f(0.25f, 0.5f), Vector3f(), 0, 1);
    EXPECT_FLOAT_EQ(second.x, 0.75f);
    // Anything missing gives (0, 0): another collider, a triangle past the end, no collider, and
    // indices past the coordinates.
    GameObject& other = MakeGameObject();
    BoxCollider& box = Add<BoxCollider>(other);
    for (const Vector2f& none : {CalculateRaycastTexCoord(&box, Vector2f(0.25f, 0.5f), Vector3f(), 0, 0),
                                 CalculateRaycastTexCoord(&collider, Vector2f(0.25f, 0.5f), Vector3f(), 12, 0),
                                 CalculateRaycastTexCoord(nullptr, Vector2f(0.25f, 0.5f), Vector3f(), 0, 0)})
    {
        EXPECT_EQ(none.x, 0.0f);
        EXPECT_EQ(none.y, 0.0f);
    }
    // The triangle's three different coordinates need three vertices, so with two entries left at
    // least one index is out of range. This comes last because it changes the mesh the earlier
    // lookups read.
    mesh.GetUV().resize_uninitialized(2);
    const Vector2f truncated = CalculateRaycastTexCoord(&collider, Vector2f(0.25f, 0.5f), Vector3f(), 0, 0);
    EXPECT_EQ(truncated.x, 0.0f);
    EXPECT_EQ(truncated.y, 0.0f);
}
