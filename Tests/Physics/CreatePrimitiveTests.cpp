// Ready-made primitives built from a built-in resource file written by the fixture writer.

#include <memory>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Misc/CreatePrimitive.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Fixtures/BuiltinResourcesWriter.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
// Fixture for tests that build primitives out of a built-in resource file. A test first points the
// resource manager at a file with UseBuiltinResources and then calls Create, so that the mesh and
// material lookups made for the primitive go to that file.
class CreatePrimitiveTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first. A failed folder assertion returns from SetUp at once, so
        // m_Persistent then stays null.
        PhysicsTest::SetUp();
        m_Folder = MakeTemporaryFolder("korvu_primitives");
        ASSERT_FALSE(m_Folder.empty());
        m_Persistent = std::make_unique<StandalonePersistentManager>(2);
    }
    void TearDown() override
    {
        // The base tear-down runs before the loaded meshes and materials are deleted, while
        // whatever still points at them can do so. Resource entries whose ID leads to no live
        // object are skipped.
        PhysicsTest::TearDown();
        // The resources loaded by this test go, so that the next test loads its own.
        for (const BuiltinResourceManager::Entry& entry : GetBuiltinResourceManager().GetEntries())
            if (Object* object = Object::FindByInstanceID(entry.instanceID))
                Object::DeleteObject(object);
        DeletePath(m_Folder);
    }

    // The built-in resources come from the file at path (written or not by the test).
    void UseBuiltinResources(const std::string& path)
    {
        // The remap is in place before the resource list is initialised, so a lookup of the
        // built-in name already leads to the test's path.
        GetPersistentManager().SetPathRemap("library/korvu default resources", path);
        GetBuiltinResourceManager().InitializeResources();
    }

    // Creates a primitive and notes its instance ID in m_GameObjects. A null result is passed on
    // and nothing is noted, which lets the test of unknown kinds use the same helper.
    GameObject* Create(int type)
    {
        GameObject* gameObject = CreatePrimitive(type);
        if (gameObject != nullptr)
            m_GameObjects.push_back(gameObject->GetInstanceID());
        return gameObject;
    }

    std::string m_Folder;
    std::unique_ptr<StandalonePersistentManager> m_Persistent;
};

TEST_F(CreatePrimitiveTest, EachKindGetsItsMeshColliderAndTheDefaultMaterial)
{
    const std::string path = m_Folder + "/korvu default resources";
    ASSERT_TRUE(WriteBuiltinResources(path));
    UseBuiltinResources(path);

    struct Case
    {
        int type;
        const char* name;
        int colliderClass;
        const char* meshName;
    };
    // The cylinder is paired with a capsule collider, and the plane is the one kind with a mesh
    // collider.
    const Case cases[] = {
        {kPrimitiveSphere, "Sphere", ClassID::SphereCollider, "New-Sphere.fbx"},
        {kPrimitiveCapsule, "Capsule", ClassID::CapsuleCollider, "New-Capsule.fbx"},
        {kPrimitiveCylinder, "Cylinder", ClassID::CapsuleCollider, "New-Cylinder.fbx"},
        {kPrimitiveCube, "Cube", ClassID::BoxCollider, "Cube.fbx"},
        {kPrimitivePlane, "Plane", ClassID::MeshCollider, "New-Plane.fbx"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* gameObject = Create(c.type);
        // An assertion rather than an expectation, because the lines below dereference the object.
        ASSERT_NE(gameObject, nullptr);
        EXPECT_STREQ(gameObject->GetName(), c.name);
        EXPECT_TRUE(gameObject->IsActive());
        // Transform, filter, collider, renderer in this order.
        ASSERT_EQ(gameObject->GetComponentCount(), 4);
        EXPECT_EQ(gameObject->GetComponentClassIDAtIndex(0), ClassID::Transform);
        EXPECT_EQ(gameObject->GetComponentClassIDAtIndex(1), ClassID::MeshFilter);
        EXPECT_EQ(gameObject->GetComponentClassIDAtIndex(2), c.colliderClass);
        EXPECT_EQ(gameObject->GetComponentClassIDAtIndex(3), ClassID::MeshRenderer);

        Mesh* mesh = gameObject->GetComponent<MeshFilter>()->GetSharedMesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_STREQ(mesh->GetName(), c.meshName);
        Renderer* renderer = gameObject->GetComponent<Renderer>();
        ASSERT_EQ(renderer->GetMaterialCount(), 1);
        Material* material = renderer->GetMaterial(0).Resolve();
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->GetName(), "Default-Diffuse");
        // Compares pointers, not just names: the primitive must use the resource manager's own
        // material and not a copy of it.
        EXPECT_EQ(material, GetBuiltinResourceManager().GetResource(ClassID::Material, "Default-Diffuse.mat"));
        // The collider is a shape in the main scene.
        EXPECT_NE(gameObject->GetComponent<Collider>()->GetShape(), nullptr);
    }

    // The colliders were reset from the renderer's bounds, which show the mesh.
    SphereCollider* sphere = Create(kPrimitiveSphere)->GetComponent<SphereCollider>();
    // The sizes are computed from bounds, hence the small tolerance instead of exact equality.
    EXPECT_NEAR(sphere->GetRadius(), 0.5f, 1e-5f);
    EXPECT_TRUE(VectorNear(sphere->GetCenter(), Vector3f(0, 0, 0), 1e-5f));
    // Both kinds must end up with the same capsule: radius 0.5, height 2 and direction 1.
    for (int type : {kPrimitiveCapsule, kPrimitiveCylinder})
    {
        CapsuleCollider* capsule = Create(type)->GetComponent<CapsuleCollider>();
        EXPECT_NEAR(capsule->GetRadius(), 0.5f, 1e-5f);
        EXPECT_NEAR(capsule->GetHeight(), 2.0f, 1e-5f);
        EXPECT_EQ(capsule->GetDirection(), 1);
    }
    BoxCollider* box = Create(kPrimitiveCube)->GetComponent<BoxCollider>();
    EXPECT_TRUE(VectorNear(box->GetSize(), Vector3f(1, 1, 1), 1e-5f));
    // This is the tenth primitive: five from the table, then one sphere, one capsule, one
    // cylinder, one cube and this plane. Another Create in this test would change the actor count
    // expected at the end.
    GameObject* plane = Create(kPrimitivePlane);
    EXPECT_EQ(plane->GetComponent<MeshCollider>()->GetSharedMesh(), plane->GetComponent<MeshFilter>()->GetSharedMesh());

    // Every primitive's collider is a shape in the main scene.
    EXPECT_EQ(GetPhysicsScene()->getNbActors(), 10u);
}

TEST_F(CreatePrimitiveTest, UnknownKindsGiveNull)
{
    UseBuiltinResources(m_Folder + "/missing");
    // Create returns null before it touches m_GameObjects, so these calls leave no entry behind.
    for (int type : {-1, 5, 100})
        EXPECT_EQ(Create(type), nullptr) << type;
}

TEST_F(CreatePrimitiveTest, MissingResourcesLeaveTheMeshAndMaterialEmpty)
{
    // No test writes this path, so both the mesh and the material lookup fail, yet the game object
    // and its collider must still be made.
    UseBuiltinResources(m_Folder + "/missing");
    // The capture has to exist before Create runs, since the two messages counted below are logged
    // during that call.
    PhysicsLogCapture log;
    GameObject* cube = Create(kPrimitiveCube);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetComponent<MeshFilter>()->GetSharedMesh(), nullptr);
    // The renderer keeps its first material slot, but the slot holds instance ID 0, which refers
    // to no object.
    EXPECT_EQ(cube->GetComponent<Renderer>()->GetMaterial(0).GetInstanceID(), 0);
    EXPECT_NE(cube->GetComponent<BoxCollider>(), nullptr);
    EXPECT_EQ(log.Count("The resource Cube.fbx could not be loaded from the resource file!"), 1);
    EXPECT_EQ(log.Count("The resource Default-Diffuse.mat could not be loaded from the resource file!"), 1);
}
}
