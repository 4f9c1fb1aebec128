// Terrain colliders: the height-field shape of the terrain data, its pose, group and material,
// bodies resting on it and ray hits with their texture coordinates, re-creation by the heightmap,
// release before the terrain data goes, trees as capsules that follow the trees' changes, and the
// stored layout.

#include <cmath>

#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Heightmap/TerrainCollider.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Terrain/TerrainTestSupport.h"

namespace
{
// A free function without captures or arguments, so that the fixture can hand its address on as
// the registration callback.
void RegisterTerrainColliderHandlers()
{
    TerrainCollider::InitializeClass();
}

// Builds the scene pieces the tests combine: shaped terrains, colliders on them, balls and tree
// prefabs. The helpers return references, so a test can go on changing what it was given.
class TerrainColliderTest : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        EnsureRendererMessageHandlers(&RegisterTerrainColliderHandlers);
    }

    // A terrain data of the resolution and world size whose heights come from a function of the
    // sample (x, z), normalized.
    template<class Heights>
    TerrainData& MakeShapedTerrain(int resolution, const Vector3f& size, Heights heights)
    {
        TerrainData& terrain = MakeTerrain(resolution);
        Heightmap& heightmap = terrain.GetHeightmap();
        heightmap.SetSize(size);
        const int side = heightmap.GetWidth();
        // Samples lie row by row with x running fastest. With a side of 33, sample (3, 2) sits at
        // 2 * 33 + 3 = 69.
        std::vector<float> values(size_t(side) * size_t(side));
        for (int z = 0; z < side; z++)
            for (int x = 0; x < side; x++)
                values[size_t(z) * size_t(side) + size_t(x)] = heights(x, z);
        // A fatal ASSERT needs a function returning void, so a failure here is reported and the
        // test goes on with the terrain as it is.
        EXPECT_TRUE(heightmap.SetHeights(0, 0, side, side, values.data(), values.size(), false));
        return terrain;
    }

    // The component is added before it has any terrain data, so the assignment of the data is what
    // builds the shape. The optional out parameter hands back the game object for tests that
    // register it as a user of the terrain or destroy it themselves.
    TerrainCollider& MakeCollider(TerrainData& terrain, const Vector3f& position = Vector3f(0, 0, 0),
                                  GameObject** out = nullptr)
    {
        GameObject& gameObject = MakeGameObject(position);
        TerrainCollider& collider = Add<TerrainCollider>(gameObject);
        collider.SetTerrainData(&terrain);
        if (out != nullptr)
            *out = &gameObject;
        return collider;
    }

    // A ball of radius 0.5 with a body at the position.
    Rigidbody& MakeBall(const Vector3f& position)
    {
        // The radius matters to callers: a resting ball has its centre 0.5 above the ground it
        // touches.
        GameObject& ball = MakeGameObject(position);
        Rigidbody& body = Add<Rigidbody>(ball);
        Add<SphereCollider>(ball).SetRadius(0.5f);
        return body;
    }

    // An inactive prefab holding a capsule collider.
    GameObject& MakeTreePrefab(float radius, float height, const Vector3f& center, int layer = 0)
    {
        // Trees take their capsule and their layer from the prefab; the layer comes back as the
        // group of the tree's shape.
        GameObject& prefab = MakeGameObject();
        prefab.SetLayer(layer);
        CapsuleCollider& capsule = Add<CapsuleCollider>(prefab);
        capsule.SetRadius(radius);
        capsule.SetHeight(height);
        capsule.SetCenter(center);
        prefab.Deactivate(0);
        return prefab;
    }

    // The position is a fraction of the terrain's size, not world units: (0.5, 0.2, 0.25) on a
    // terrain of (100, 10, 200) stands at (50, 2, 50). The index picks the prototype, and tests
    // also pass indices outside the list.
    static TreeInstance Tree(const Vector3f& position, float width, float height, int index)
    {
        TreeInstance tree;
        tree.position = position;
        tree.widthScale = width;
        tree.heightScale = height;
        tree.index = index;
        return tree;
    }
};
}

TEST_F(TerrainColliderTest, TheShapeIsTheHeightFieldScaledToTheTerrainAtTheUnrotatedPosition)
{
    // The three sizes differ, so swapped axes would show. The 33 samples make 32 cells a side,
    // which gives a row scale of 64 / 32 = 2 and a column scale of 128 / 32 = 4. The heights rise
    // from 0 to (32 + 32) / 64 = 1, the full range.
    TerrainData& terrain = MakeShapedTerrain(33, Vector3f(64, 20, 128), [](int x, int z) { return (x + z) / 64.0f; });
    PhysicMaterial& material = MakeObject<PhysicMaterial>();
    ResetAndAwakeObject(material);
    // The holes are expected to use material 1, so the terrain's own material needs a higher index
    // for the checks below to tell the two apart.
    ASSERT_GT(material.GetMaterialIndex(), 1);
    terrain.GetHeightmap().SetDefaultPhysicMaterial(PPtr<PhysicMaterial>(&material));
    // The field made at load takes the material with its next reload.
    terrain.GetHeightmap().UpdateHeightField();
    const Quaternionf turned = EulerToQuaternion(Vector3f(0, 0.7f, 0));
    // The object gets a scale of 3 and a turn on purpose. If the scale reached the shape, the row
    // scale would read 6 instead of 2.
    GameObject& terrainObject = MakeGameObject(Vector3f(5, -2, 7), Vector3f(3, 3, 3), turned);
    terrainObject.SetLayer(11);
    TerrainCollider& collider = Add<TerrainCollider>(terrainObject);
    collider.SetTerrainData(&terrain);

    NxShape* shape = collider.GetShape();
    ASSERT_NE(shape, nullptr);
    NxHeightFieldShape* field = shape->isHeightField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(&field->getHeightField(), terrain.GetHeightmap().GetHeightField());
    // A stored sample of 32766 thus stands for the full height of 20.
    EXPECT_FLOAT_EQ(field->getHeightScale(), 20.0f / 32766.0f);
    EXPECT_FLOAT_EQ(field->getRowScale(), 2.0f);
    EXPECT_FLOAT_EQ(field->getColumnScale(), 4.0f);
    EXPECT_EQ(field->getHoleMaterial(), 1);
    EXPECT_EQ(field->getMeshFlags(), NxU32(NX_MESH_SMOOTH_SPHERE_COLLISIONS));
    // A height-field sample has seven bits for a material index, so the rest goes into the high
    // bits of the shape. An index of 130 would split into 130 >> 7 = 1 and a low part of 2; the
    // triangle's material below must give the whole index again.
    EXPECT_EQ(field->getMaterialIndexHighBits(), material.GetMaterialIndex() >> 7);
    EXPECT_EQ(field->getTriangleMaterial(0), material.GetMaterialIndex());
    EXPECT_EQ(shape->getGroup(), 11);
    // The back pointer lets code that holds just the PhysX shape find the collider it belongs to.
    EXPECT_EQ(shape->userData, &collider);
    EXPECT_VECTOR_NEAR(collider.GetInverseSize(), Vector3f(1 / 64.0f, 1 / 20.0f, 1 / 128.0f), 1e-7f);
    // Neither the rotation nor the scale of the transform applies.
    EXPECT_TRUE(shape->getGlobalPose().M.isIdentity());
    EXPECT_EQ(shape->getGlobalPose().t, NxVec3(5, -2, 7));
    EXPECT_EQ(terrain.GetHeightmap().GetTerrainColliders().Count(), 1u);

    // Moving and turning the game object moves the field and keeps it unrotated.
    terrainObject.GetComponent<Transform>()->SetPosition(Vector3f(-3, 1, 2));
    terrainObject.GetComponent<Transform>()->SetRotation(EulerToQuaternion(Vector3f(0.3f, 0, 0)));
    // The same pointer shows that a move updates the pose in place and does not build a new shape.
    EXPECT_EQ(collider.GetShape(), shape);
    EXPECT_TRUE(shape->getGlobalPose().M.isIdentity());
    EXPECT_EQ(shape->getGlobalPose().t, NxVec3(-3, 1, 2));
    RaycastHit hit;
    // Relative to the terrain at (-3, 1, 2) the ray comes down at (16, 40), which is sample (8,
    // 10). Its height is 18 / 64 * 20 = 5.625, so the hit lies at y = 6.625. The mask of -1 has
    // every layer bit set, layer 11 included.
    ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(13, 50, 42), Vector3f(0, -1, 0)), 100, hit, -1));
    EXPECT_EQ(hit.collider, &collider);
    EXPECT_NEAR(hit.point.y, 1 + terrain.GetHeightmap().GetInterpolatedHeight(16 / 64.0f, 40 / 128.0f), 1e-4f);
}

TEST_F(TerrainColliderTest, ABallDroppedOnTheTerrainComesToRestAtTheInterpolatedHeight)
{
    // A flat plateau at 0.3 of the height range in the middle, slopes rising around it.
    TerrainData& terrain = MakeShapedTerrain(65, Vector3f(64, 20, 64), [](int x, int z) {
        // The larger of the two distances makes the plateau square: samples 20 to 44 on both axes
        // lie at 0.3. At the border the edge is 32 and the height 0.3 + 20 * 0.02 = 0.7, still
        // inside the normalized range.
        const int edge = std::max(std::abs(x - 32), std::abs(z - 32));
        return edge <= 12 ? 0.3f : 0.3f + (edge - 12) * 0.02f;
    });
    const Vector3f origin(-20, 3, 10);
    TerrainCollider& collider = MakeCollider(terrain, origin);
    ASSERT_NE(collider.GetShape(), nullptr);
    struct Case
    {
        float u, v;
    };
    // Cells are one unit wide here, so the points lie at about (32, 32), (28, 35.9) and (39,
    // 25.6), well inside the plateau. On a slope a ball would roll off and the checks on x and z
    // would fail.
    const Case cases[] = {{0.5f, 0.5f}, {0.437f, 0.561f}, {0.61f, 0.4f}};
    for (const Case& c : cases)
    {
        // The list of heard messages outlives a pass of the loop, so it is emptied before the next
        // ball can add to it.
        HeardPhysicsMessages().clear();
        const Vector3f above = origin + Vector3f(c.u * 64, 15, c.v * 64);
        Rigidbody& ball = MakeBall(above);
        // As if a script handled "OnCollisionEnter".
        ball.OnMessageMaskChanged(2);
        // The ball's centre starts at 3 + 15 = 18 and has to fall 8.5 units and settle before the
        // checks.
        Step(200);
        // On the plateau this is 3 + 0.3 * 20 + 0.5 = 9.5.
        const float expected = origin.y + terrain.GetHeightmap().GetInterpolatedHeight(c.u, c.v) + 0.5f;
        EXPECT_NEAR(ball.GetPosition().y, expected, 0.02f) << c.u << " " << c.v;
        EXPECT_NEAR(ball.GetPosition().x, above.x, 0.02f) << c.u << " " << c.v;
        EXPECT_NEAR(ball.GetPosition().z, above.z, 0.02f) << c.u << " " << c.v;
        // Being at the right height is not enough, as a ball passing through would be there for a
        // moment; it must also have stopped.
        EXPECT_LT(Magnitude(ball.GetVelocity()), 0.01f);
        // The ball heard that it met the terrain collider.
        bool met = false;
        // The receiver is compared as well, so that a message delivered to another object does not
        // count for the ball.
        for (const HeardPhysicsMessage& heard : HeardPhysicsMessages())
            met = met || (heard.message == "OnCollisionEnter" && heard.receiver == ball.GetGameObject().GetInstanceID());
        EXPECT_TRUE(met);
        // Each ball goes before the next one drops, so they cannot collide with each other.
        DestroyObjectImmediately(&ball.GetGameObject());
    }
}

TEST_F(TerrainColliderTest, RayHitsReportTheirTextureCoordinateOverTheTerrain)
{
    // The waves stay between 0.1 and 0.9, so no height is cut off at the ends of the normalized
    // range.
    TerrainData& terrain = MakeShapedTerrain(33, Vector3f(100, 30, 200), [](int x, int z) {
        return 0.5f + 0.4f * std::sin(x * 0.3f) * std::cos(z * 0.2f);
    });
    // With an origin away from zero, a texture coordinate taken from the world position without
    // subtracting the origin would be wrong.
    const Vector3f origin(10, -5, 20);
    TerrainCollider& collider = MakeCollider(terrain, origin);
    ASSERT_NE(collider.GetShape(), nullptr);
    struct Case
    {
        Vector3f from, direction;
        Vector2f coordinate;
    };
    // The first ray lands at ((60 - 10) / 100, (45 - 20) / 200) = (0.5, 0.125). The second comes
    // down half a unit and one unit from the terrain's borders, to try the outermost cells.
    const Case cases[] = {
        {Vector3f(60, 100, 45), Vector3f(0, -1, 0), Vector2f(0.5f, 0.125f)},
        {Vector3f(10.5f, 100, 219), Vector3f(0, -1, 0), Vector2f(0.005f, 0.995f)},
        {Vector3f(35, 100, 170), Vector3f(0, -1, 0), Vector2f(0.25f, 0.75f)},
    };
    for (const Case& c : cases)
    {
        RaycastHit hit;
        ASSERT_TRUE(m_Manager->Raycast(Ray(c.from, c.direction), 1000, hit, -1)) << c.from.x;
        EXPECT_EQ(hit.collider, &collider);
        const float u = (c.from.x - origin.x) / 100, v = (c.from.z - origin.z) / 200;
        EXPECT_NEAR(hit.point.y, origin.y + terrain.GetHeightmap().GetInterpolatedHeight(u, v), 1e-3f);
        // The result is expected to run from 0 to 1 over the whole terrain, not over the triangle
        // that was hit.
        const Vector2f coordinate = CalculateRaycastTexCoord(hit.collider, Vector2f(hit.u, hit.v), hit.point, hit.faceID, 0);
        EXPECT_NEAR(coordinate.x, c.coordinate.x, 1e-5f) << c.from.x;
        EXPECT_NEAR(coordinate.y, c.coordinate.y, 1e-5f) << c.from.x;
        // The same through the collider's own ray cast.
        RaycastHit own;
        ASSERT_TRUE(collider.Raycast(Ray(c.from, c.direction), 1000, own));
        EXPECT_NEAR(own.point.y, hit.point.y, 1e-5f);
    }
    // A slanted ray meets the surface too.
    RaycastHit hit;
    // The ray sinks half a unit for each unit along x and z. The surface lies between y = -2 and y
    // = 22, heights the ray passes from x = 26 to x = 74 and z = 76 to z = 124, so it must meet
    // the terrain well within its borders. Where exactly is not known beforehand, so the expected
    // height is worked out from the hit's own x and z.
    ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(-50, 60, 0), Normalize(Vector3f(1, -0.5f, 1))), 1000, hit, -1));
    const float u = (hit.point.x - origin.x) / 100, v = (hit.point.z - origin.z) / 200;
    EXPECT_NEAR(hit.point.y, origin.y + terrain.GetHeightmap().GetInterpolatedHeight(u, v), 1e-3f);

    // Before the first build the inverse size is (1, 1, 1).
    TerrainCollider& unbuilt = MakeObject<TerrainCollider>();
    EXPECT_EQ(unbuilt.GetInverseSize(), Vector3f(1, 1, 1));
}

TEST_F(TerrainColliderTest, HeightEditsResizesAndLoadsReCreateEveryCollider)
{
    TerrainData& terrain = MakeTerrain(33);
    terrain.GetHeightmap().SetSize(Vector3f(32, 10, 32));
    TerrainCollider& first = MakeCollider(terrain);
    TerrainCollider& second = MakeCollider(terrain, Vector3f(100, 0, 0));
    // The marker helpers below use both shapes without a check, so the test stops here if one is
    // missing.
    ASSERT_TRUE(first.GetShape() != nullptr && second.GetShape() != nullptr);
    TerrainColliderList& list = terrain.GetHeightmap().GetTerrainColliders();
    ASSERT_EQ(list.Count(), 2u);
    // Lists the owners from the head to the end node, which is a sentinel and has no owner.
    const auto order = [&]() {
        std::vector<Collider*> colliders;
        for (ListNode* node = list.First(); node != list.End(); node = node->GetNext())
            colliders.push_back(static_cast<OwnedListNode<Collider>*>(node)->GetOwner());
        return colliders;
    };
    // The newest collider stands at the head of the list.
    EXPECT_EQ(order(), (std::vector<Collider*>{&second, &first}));
    // A miss gives NaN, which fails any EXPECT_NEAR because comparisons with it are false. A
    // missing shape therefore cannot pass as a height of 0.
    const auto heightUnder = [&](float x, float z) {
        RaycastHit hit;
        return m_Manager->Raycast(Ray(Vector3f(x, 50, z), Vector3f(0, -1, 0)), 100, hit, -1) ? hit.point.y : NAN;
    };

    // A marker on the shapes tells whether they were built again.
    const auto mark = [&]() {
        // New PhysX shapes have the visualization flag set, so finding it set after clearing it
        // means a new shape. Comparing pointers would be weaker, since a new shape may get the
        // address of the released one.
        first.GetShape()->setFlag(NX_SF_VISUALIZATION, false);
        second.GetShape()->setFlag(NX_SF_VISUALIZATION, false);
    };
    const auto rebuilt = [&]() {
        return first.GetShape()->getFlag(NX_SF_VISUALIZATION) && second.GetShape()->getFlag(NX_SF_VISUALIZATION);
    };
    mark();
    const float block[4] = {1, 1, 1, 1};
    // Raises the samples (10, 10) to (11, 11), the four corners of one cell, to the full height of
    // 10. The rays at 10.5 then meet a level patch on both terrains, the second being shifted by
    // 100.
    ASSERT_TRUE(terrain.GetHeightmap().SetHeights(10, 10, 2, 2, block, 4, false));
    EXPECT_TRUE(rebuilt());
    // The order has turned round, as it does when each collider in turn leaves the list and joins
    // again at its head: second goes first, then first lands in front of it. A loop that
    // re-creates colliders while walking the list must not rely on a node keeping its place.
    EXPECT_EQ(order(), (std::vector<Collider*>{&first, &second}));
    EXPECT_NEAR(heightUnder(10.5f, 10.5f), 10, 1e-4f);
    EXPECT_NEAR(heightUnder(110.5f, 10.5f), 10, 1e-4f);

    mark();
    terrain.GetHeightmap().SetSize(Vector3f(64, 20, 64));
    EXPECT_TRUE(rebuilt());
    // The cells are now two units wide, so the raised one spans 20 to 22 and its height has grown
    // to 20.
    EXPECT_NEAR(heightUnder(21, 21), 20, 1e-4f);
    EXPECT_VECTOR_NEAR(first.GetInverseSize(), Vector3f(1 / 64.0f, 1 / 20.0f, 1 / 64.0f), 1e-7f);

    mark();
    terrain.GetHeightmap().SetResolution(65);
    EXPECT_TRUE(rebuilt());
    // The raised patch is not carried over to the new resolution; the same spot now reads 0.
    EXPECT_NEAR(heightUnder(21, 21), 0, 1e-4f);
    // x = 127 is 27 units into the second terrain and beyond the first, which ends at 64.
    EXPECT_NEAR(heightUnder(127, 0.5f), 0, 1e-4f);

    mark();
    // A load rebuilds the shapes even though no height has changed.
    terrain.AfterLoad(kAfterLoadInstantiate);
    EXPECT_TRUE(rebuilt());

    // Setting the same terrain data again builds nothing; another one does.
    mark();
    first.SetTerrainData(&terrain);
    EXPECT_FALSE(first.GetShape()->getFlag(NX_SF_VISUALIZATION));
    TerrainData& other = MakeTerrain(33);
    // The collider moves from one heightmap's list to the other's, so later edits of the old
    // terrain no longer concern it.
    first.SetTerrainData(&other);
    EXPECT_TRUE(first.GetShape()->getFlag(NX_SF_VISUALIZATION));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(other.GetHeightmap().GetTerrainColliders().Count(), 1u);
    // Without data the collider gives up its shape and leaves the list.
    first.SetTerrainData(nullptr);
    EXPECT_EQ(first.GetShape(), nullptr);
    EXPECT_EQ(other.GetHeightmap().GetTerrainColliders().Count(), 0u);
}

// A PhysX height field has to outlive the shapes made from it, so the colliders must release
// theirs before the terrain data frees the field.
TEST_F(TerrainColliderTest, DestroyedTerrainDataTakesTheShapesWithItBeforeItsField)
{
    struct Case
    {
        const char* name;
        bool user, disabled;
    };
    // Users of the terrain are expected to have lost their shape as soon as the data is deleted.
    // For a collider that is no user, the shape is checked after the next Create.
    const Case cases[] = {{"user", true, false}, {"user disabled", true, true}, {"not a user", false, false}};
    for (const Case& c : cases)
    {
        // The test deletes this terrain data itself, so it is made directly and not through the
        // fixture's helper.
        TerrainData* terrain = TerrainData::CreateForScript();
        terrain->AfterLoad(kAfterLoadInstantiate);
        GameObject* gameObject = nullptr;
        TerrainCollider& collider = MakeCollider(*terrain, Vector3f(0, 0, 0), &gameObject);
        ASSERT_NE(collider.GetShape(), nullptr) << c.name;
        if (c.user)
            terrain->AddUser(gameObject);
        // Disabling takes the shape away beforehand, while the height field stays; the deletion
        // must cope with having no shape to release.
        if (c.disabled)
            collider.SetEnabled(false);
        // Counted after the collider is built, so the difference after the deletion is this
        // terrain's field alone.
        const NxU32 fields = GetPhysicsSDK()->getNbHeightFields();
        Object::DeleteObject(terrain);
        if (c.user)
        {
            EXPECT_EQ(collider.GetShape(), nullptr) << c.name;
            EXPECT_EQ(GetPhysicsSDK()->getNbHeightFields(), fields - 1) << c.name;
        }
        EXPECT_EQ(collider.GetTerrainData(), nullptr) << c.name;
        // The collider builds nothing from the missing data, and lets go of what it had.
        collider.Create(nullptr);
        EXPECT_EQ(collider.GetShape(), nullptr) << c.name;
        DestroyObjectImmediately(gameObject);
        // Holds in every pass because the previous one has destroyed its game object too.
        EXPECT_EQ(GetPhysicsScene()->getNbActors(), 0u) << c.name;
    }
}

TEST_F(TerrainColliderTest, TreesStandAsUprightCapsulesFromTheirPrefabs)
{
    TerrainData& terrain = MakeTerrain(33);
    terrain.GetHeightmap().SetSize(Vector3f(100, 10, 200));
    // The centre is off the axis on both x and z, so that the width scale and its sign show in the
    // trees' positions.
    GameObject& tall = MakeTreePrefab(0.5f, 4, Vector3f(0.1f, 2, -0.3f), 6);
    GameObject& squat = MakeTreePrefab(1, 1, Vector3f(0, 0, 0), 7);
    GameObject& bare = MakeGameObject();
    std::vector<TreePrototype>& prototypes = terrain.GetTreeDatabase().GetTreePrototypes();
    prototypes.resize(3);
    prototypes[0].prefab = PPtr<GameObject>(&tall);
    prototypes[1].prefab = PPtr<GameObject>(&squat);
    prototypes[2].prefab = PPtr<GameObject>(&bare);

    struct Case
    {
        const char* name;
        TreeInstance tree;
        bool collides;
        float radius, height;
        Vector3f position; // relative to the terrain object
        int group;
    };
    // The PhysX height is the distance between the end spheres, so a height of 4 and a radius of
    // 0.5 give 3. Scaled by 2 and 0.5, the radius is 1 and the height 2 - 2 = 0, raised to
    // 0.00001. The centre scales too: (10, 0, 180) + (0.2, 1, -0.6) = (10.2, 1, 179.4). A width of
    // -2 makes the radius positive again but keeps its sign in the centre, giving x = -0.2 and z =
    // 0.6.
    const Case cases[] = {
        {"tall", Tree(Vector3f(0.5f, 0.2f, 0.25f), 1, 1, 0), true, 0.5f, 3, Vector3f(50.1f, 4, 49.7f), 6},
        {"tall, scaled", Tree(Vector3f(0.1f, 0, 0.9f), 2, 0.5f, 0), true, 1, 0.00001f, Vector3f(10.2f, 1, 179.4f), 6},
        {"negative width", Tree(Vector3f(0, 0, 0), -2, 1, 0), true, 1, 2, Vector3f(-0.2f, 2, 0.6f), 6},
        {"shorter than wide", Tree(Vector3f(1, 1, 1), 1, 1, 1), true, 1, 0.00001f, Vector3f(100, 10, 200), 7},
        {"no capsule", Tree(Vector3f(0.5f, 0, 0.5f), 1, 1, 2), false, 0, 0, Vector3f(), 0},
        {"missing prototype", Tree(Vector3f(0.5f, 0, 0.5f), 1, 1, 3), false, 0, 0, Vector3f(), 0},
        {"negative prototype", Tree(Vector3f(0.5f, 0, 0.5f), 1, 1, -1), false, 0, 0, Vector3f(), 0},
    };
    // The trees are put straight into the list before a collider exists, so the collider's first
    // build creates them.
    std::vector<TreeInstance>& trees = terrain.GetTreeDatabase().GetInstances();
    for (const Case& c : cases)
        trees.push_back(c.tree);

    const Vector3f origin(-10, 5, 3);
    // The capture must begin before the collider is made, since the message comes from that build.
    PhysicsLogCapture log;
    TerrainCollider& collider = MakeCollider(terrain, origin);
    ASSERT_NE(collider.GetShape(), nullptr);
    // Three trees have no capsule to offer, yet the message is expected once in all, not once for
    // each.
    EXPECT_EQ(log.Count("Prototype for tree missing."), 1);
    const std::vector<NxShape*>& shapes = collider.GetTreeShapes();
    // Trees without a capsule leave no gap in the shapes, so this index advances for colliding
    // cases alone.
    size_t next = 0;
    for (const Case& c : cases)
    {
        if (!c.collides)
            continue;
        ASSERT_LT(next, shapes.size()) << c.name;
        NxCapsuleShape* capsule = shapes[next++]->isCapsule();
        ASSERT_NE(capsule, nullptr) << c.name;
        EXPECT_NEAR(capsule->getRadius(), c.radius, 1e-6f) << c.name;
        EXPECT_NEAR(capsule->getHeight(), c.height, 1e-6f) << c.name;
        EXPECT_EQ(capsule->getGroup(), c.group) << c.name;
        EXPECT_EQ(capsule->userData, &collider) << c.name;
        EXPECT_FALSE(capsule->getActor().isDynamic()) << c.name;
        EXPECT_TRUE(capsule->getGlobalPose().M.isIdentity()) << c.name;
        EXPECT_VECTOR_NEAR(ToVector(capsule->getGlobalPosition()), origin + c.position, 1e-4f) << c.name;
    }
    // Catches extra shapes that the loop above would not have visited.
    EXPECT_EQ(next, shapes.size());

    // A ball rolled at the tall tree stops against its trunk.
    const NxU32 actors = GetPhysicsScene()->getNbActors();
    RaycastHit hit;
    const Vector3f trunk = origin + Vector3f(50.1f, 0, 49.7f);
    // The trunk's capsule reaches from 2 to 6 above the origin, with its straight part from 2.5 to
    // 5.5. At height 3 the ray meets that straight side, exactly one radius before the axis.
    ASSERT_TRUE(m_Manager->Raycast(Ray(trunk + Vector3f(-5, 3, 0), Vector3f(1, 0, 0)), 10, hit, -1));
    EXPECT_EQ(hit.collider, &collider);
    EXPECT_NEAR(hit.point.x, trunk.x - 0.5f, 1e-4f);

    // Without tree colliders, and after clean-up, no tree actors remain.
    collider.SetCreateTreeColliders(false);
    // The changed flag is applied here by an explicit Create.
    collider.Create(nullptr);
    EXPECT_TRUE(collider.GetTreeShapes().empty());
    // Each of the four trees has an actor of its own; disabling the collider below takes the
    // ground's actor as well, which makes five.
    EXPECT_EQ(GetPhysicsScene()->getNbActors(), actors - 4);
    collider.SetCreateTreeColliders(true);
    collider.Create(nullptr);
    EXPECT_EQ(collider.GetTreeShapes().size(), 4u);
    collider.SetEnabled(false);
    EXPECT_TRUE(collider.GetTreeShapes().empty());
    EXPECT_EQ(GetPhysicsScene()->getNbActors(), actors - 5);
}

TEST_F(TerrainColliderTest, TreeCollidersFollowPlantedAndRemovedTreesOfTheTerrainTheyUse)
{
    TerrainData& terrain = MakeTerrain(33);
    terrain.GetHeightmap().SetSize(Vector3f(100, 10, 100));
    GameObject& prefab = MakeTreePrefab(0.5f, 4, Vector3f(0, 2, 0));
    terrain.GetTreeDatabase().GetTreePrototypes().resize(1);
    terrain.GetTreeDatabase().GetTreePrototypes()[0].prefab = PPtr<GameObject>(&prefab);
    GameObject* user = nullptr;
    TerrainCollider& used = MakeCollider(terrain, Vector3f(0, 0, 0), &user);
    // Tree changes reach the game objects registered as users. The second collider shares the data
    // but is not registered, which is the difference under test.
    terrain.AddUser(user);
    TerrainCollider& unused = MakeCollider(terrain, Vector3f(200, 0, 0));
    NxShape* ground = used.GetShape();
    ASSERT_NE(ground, nullptr);

    TreeDatabase& trees = terrain.GetTreeDatabase();
    trees.AddTree(Tree(Vector3f(0.25f, 0, 0.25f), 1, 1, 0));
    trees.AddTree(Tree(Vector3f(0.75f, 0, 0.75f), 1, 1, 0));
    ASSERT_EQ(used.GetTreeShapes().size(), 2u);
    EXPECT_VECTOR_NEAR(ToVector(used.GetTreeShapes()[1]->getGlobalPosition()), Vector3f(75, 2, 75), 1e-4f);
    // Only the trees are built again; the collider that is no user of the terrain is not told.
    EXPECT_EQ(used.GetShape(), ground);
    EXPECT_TRUE(unused.GetTreeShapes().empty());

    // The other tree is about 0.71 away in normalized units, far outside the radius of 0.1. The
    // removed tree has prototype 0, so the -1 does not limit the removal to a matching index.
    EXPECT_EQ(trees.RemoveTrees(Vector2f(0.25f, 0.25f), 0.1f, -1), 1);
    ASSERT_EQ(used.GetTreeShapes().size(), 1u);
    EXPECT_VECTOR_NEAR(ToVector(used.GetTreeShapes()[0]->getGlobalPosition()), Vector3f(75, 2, 75), 1e-4f);

    // Without tree colliders, or without a shape, changes build no trees.
    used.SetCreateTreeColliders(false);
    // No Create is called here: the news of the added tree alone drops the shape that was left,
    // since the old ones go even when no new ones may be built.
    trees.AddTree(Tree(Vector3f(0.5f, 0, 0.5f), 1, 1, 0));
    EXPECT_TRUE(used.GetTreeShapes().empty());
    used.SetCreateTreeColliders(true);
    used.SetEnabled(false);
    trees.AddTree(Tree(Vector3f(0.5f, 0, 0.5f), 1, 1, 0));
    EXPECT_TRUE(used.GetTreeShapes().empty());
    used.SetEnabled(true);
    // The database kept growing while nothing was built: one tree left after the removal and two
    // added since make three.
    EXPECT_EQ(used.GetTreeShapes().size(), 3u);
}

TEST_F(TerrainColliderTest, TheStoredLayoutFollowsTheColliderFields)
{
    TerrainCollider& collider = MakeObject<TerrainCollider>();
    const TypeTree tree = TypeTreeOf(collider);
    EXPECT_EQ(tree.m_Type, "TerrainCollider");
    // The iterator steps back twice from the end, which needs at least two children.
    ASSERT_GE(tree.m_Children.size(), 2u);
    auto field = tree.m_Children.end();
    --field;
    EXPECT_EQ(field->m_Name, "m_CreateTreeColliders");
    EXPECT_EQ(field->m_Type, "bool");
    --field;
    EXPECT_EQ(field->m_Name, "m_TerrainData");
    EXPECT_EQ(field->m_Type, "PPtr<TerrainData>");
    EXPECT_TRUE(collider.GetCreateTreeColliders());
    EXPECT_EQ(collider.GetTerrainDataReference().GetInstanceID(), 0);

    // The reference and the flag come back from the bytes; the flag is the stream's last byte,
    // with no alignment after it.
    TerrainData& terrain = MakeTerrain(33);
    collider.SetTerrainData(&terrain);
    collider.SetCreateTreeColliders(false);
    // A collider with default values gives the bytes to compare with; its flag is on, so its last
    // byte is 1.
    const std::vector<uint8_t> plain = WriteFixtureBytes(MakeObject<TerrainCollider>());
    std::vector<uint8_t> bytes = WriteFixtureBytes(collider);
    ASSERT_EQ(bytes.size(), plain.size());
    EXPECT_EQ(plain.back(), 1);
    EXPECT_EQ(bytes.back(), 0);
    // The new collider starts with the flag on and no reference, so the values checked below must
    // come from the bytes.
    TerrainCollider& read = MakeObject<TerrainCollider>();
    // The count of bytes read must equal the whole size, so nothing is left over at the end.
    EXPECT_EQ(ReadFixtureBytes(read, bytes), int64_t(bytes.size()));
    EXPECT_FALSE(read.GetCreateTreeColliders());
    EXPECT_EQ(read.GetTerrainDataReference().GetInstanceID(), terrain.GetInstanceID());
}
