// The tree database: validation of instances, adding trees on the surface, removing them by
// circle and prototype, replanting after a height change, and the prototype records made from the
// prefabs (their mesh sizes, material copies, colours and cutoffs, and the messages of broken
// prefabs).

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Terrain/TerrainTestSupport.h"

namespace
{
// Exercises a terrain's tree database on a small sloped terrain. The tests write the instance or
// prototype list straight through the references the database hands out, call one operation on it,
// then read back the lists, the prototype records and the change flags that a listening game
// object received. Taking the flags also clears them, so each check sees just what was sent since
// the last take. Materials are made from shader text, which needs the recording device that the
// fixture installs before a test body and withdraws after its objects are gone.
TreeInstance PlacedTree(float x, float y, float z, int index)
{
    TreeInstance tree;
    tree.position = Vector3f(x, y, z);
    tree.widthScale = 1;
    tree.heightScale = 1;
    // The colours stay as the constructor leaves them; the checks here compare positions and
    // indices.
    tree.index = index;
    return tree;
}

class TreeDatabaseTest : public TerrainTest
{
protected:
    // Shaders are parsed for a device.
    void SetUp() override
    {
        // The base goes first, as it clears the recorded messages; the device is then in place
        // before a test body parses its first shader.
        TerrainTest::SetUp();
        SetGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        // The objects a test listed go first, then the shaders, and the device last, because
        // shader passes hold state that belongs to it.
        TerrainTest::TearDown();
        // Shaders made on the way, and the error shader whose passes hold this device's state.
        std::vector<Object*> shaders;
        // MakeMaterial lists the material for deletion but not the shader created with it, so the
        // remaining shaders are found by class. They are collected before the first deletion, so
        // the search is over when objects start to go.
        Object::FindAllDerivedObjectPointers(ClassID::Shader, &shaders);
        for (Object* shader : shaders)
            Object::DeleteObject(shader);
        DiscardErrorShader();
        // m_Device dies with the fixture, so the global pointer must not outlive this call.
        SetGfxDevice(nullptr);
    }

    // A terrain of 33 x 33 samples, 32 x 32 x 40 in size, rising along x, with a user listening.
    TerrainData& SlopedTerrain()
    {
        TerrainData& terrain = MakeTerrain();
        terrain.GetHeightmap().SetSize(Vector3f(32, 40, 32));
        // Samples run along x first, so i % 33 is the column. Column 16 gets 16/64 = 0.25 and the
        // last one 32/64 = 0.5 of the height range, which is 10 and 20 in world units.
        std::vector<float> ramp(33 * 33);
        for (size_t i = 0; i < ramp.size(); i++)
            ramp[i] = float(i % 33) / 64.0f;
        terrain.GetHeightmap().SetHeights(0, 0, 33, 33, ramp.data(), ramp.size(), false);
        GameObject& user = MakeGameObject();
        terrain.AddUser(&user);
        // Drops what the set-up itself announced, so that a test's first check counts its own
        // messages alone.
        TakeHeardFlags();
        return terrain;
    }

    // A prefab with a mesh of the bounds and a renderer of the materials.
    GameObject& MakePrefab(const AABB& bounds, const std::vector<Material*>& materials)
    {
        GameObject& prefab = MakeGameObject();
        prefab.SetName("Oak");
        Mesh& mesh = MakeObject<Mesh>();
        // The bounds are set directly and the mesh gets no vertices; the sizes in a prototype
        // record must therefore come from these bounds.
        mesh.SetBounds(bounds);
        Add<MeshFilter>(prefab).SetSharedMesh(mesh.GetInstanceID());
        MeshRenderer& renderer = Add<MeshRenderer>(prefab);
        renderer.SetMaterialCount(int(materials.size()));
        // A null entry becomes a reference with the id 12345 instead of an empty one. The broken
        // prefab test counts on that id resolving to no material.
        for (size_t i = 0; i < materials.size(); i++)
            renderer.SetMaterialAt(PPtr<Material>(materials[i] != nullptr ? materials[i]->GetInstanceID() : 12345), int(i));
        return prefab;
    }

    // Both arguments are pasted into shader text, so they must be valid there; either may be
    // empty. The result can be null, which is why it is checked before its id is listed.
    Material* MakeMaterial(const std::string& properties, const std::string& tags)
    {
        Material* material = Material::CreateWithString(
            "Shader \"Test/Tree\" { Properties { " + properties + " } SubShader { Tags { " + tags + " } Pass { } } }", 0);
        if (material != nullptr)
            m_Objects.push_back(material->GetInstanceID());
        return material;
    }

    // A member rather than a local of SetUp, since it has to last through the whole of TearDown.
    RecordingGfxDevice m_Device;
};
}

TEST_F(TreeDatabaseTest, ValidationClampsPositionsAndIndicesIntoRange)
{
    TerrainData& terrain = SlopedTerrain();
    TreeDatabase& trees = terrain.GetTreeDatabase();
    struct Case
    {
        int prototypes;
        TreeInstance stored;
        Vector3f position;
        int index;
    };
    const Case cases[] = {
        {3, PlacedTree(1.3f, 0.5f, 0.25f, 9), Vector3f(1, 0.5f, 0.25f), 2},
        {3, PlacedTree(-0.5f, 2, 0.5f, -3), Vector3f(0, 1, 0.5f), 0},
        {3, PlacedTree(0.1f, 0.2f, 0.3f, 1), Vector3f(0.1f, 0.2f, 0.3f), 1},
        // Without prototypes no index is in range: non-negative ones become -1, negative ones 0.
        {0, PlacedTree(0.5f, 0.5f, 0.5f, 5), Vector3f(0.5f, 0.5f, 0.5f), -1},
        {0, PlacedTree(0.5f, 0.5f, 0.5f, -2), Vector3f(0.5f, 0.5f, 0.5f), 0},
    };
    for (const Case& c : cases)
    {
        // Assigning through the reference goes round SetTreePrototypes, so no prototype message
        // mixes with the single flag expected below.
        trees.GetTreePrototypes().assign(size_t(c.prototypes), TreePrototype());
        trees.GetInstances() = {c.stored};
        trees.SetTreeInstances();
        EXPECT_EQ(TakeHeardFlags(), std::vector<int>{kTerrainTreeInstancesChanged});
        EXPECT_VECTOR_NEAR(trees.GetInstances()[0].position, c.position, 0);
        EXPECT_EQ(trees.GetInstances()[0].index, c.index);
    }
}

TEST_F(TreeDatabaseTest, TreesStandOnTheSurfaceWhenAddedOrReplanted)
{
    TerrainData& terrain = SlopedTerrain();
    TreeDatabase& trees = terrain.GetTreeDatabase();
    trees.GetTreePrototypes().assign(1, TreePrototype());
    const Heightmap& heightmap = terrain.GetHeightmap();

    // The height 7 handed in must be ignored: the tree takes the height of the surface under it.
    trees.AddTree(PlacedTree(0.5f, 7, 0.5f, 0));
    EXPECT_EQ(TakeHeardFlags(), std::vector<int>{kTerrainTreeInstancesChanged});
    ASSERT_EQ(trees.GetInstances().size(), 1u);
    // The heightmap answers in world units and instances store a fraction of the height range,
    // hence the division by the terrain's height of 40. The middle of the ramp is 10 high, and 10
    // / 40 = 0.25.
    EXPECT_FLOAT_EQ(trees.GetInstances()[0].position.y, heightmap.GetInterpolatedHeight(0.5f, 0.5f) / 40.0f);
    EXPECT_NEAR(trees.GetInstances()[0].position.y, 0.25f, 1e-4f);

    // Pushed straight into the list, this tree keeps its height of 0 until the positions are
    // recalculated.
    trees.GetInstances().push_back(PlacedTree(0.75f, 0, 0.2f, 0));
    std::vector<float> flat(33 * 33, 0.125f);
    terrain.GetHeightmap().SetHeights(0, 0, 33, 33, flat.data(), flat.size(), false);
    // Changing the heights may send flags of its own, which would spoil the exact comparison after
    // the replanting.
    TakeHeardFlags();
    trees.RecalculateTreePositions();
    EXPECT_EQ(TakeHeardFlags(), std::vector<int>{kTerrainTreeInstancesChanged});
    for (const TreeInstance& tree : trees.GetInstances())
        EXPECT_NEAR(tree.position.y, 0.125f, 1e-4f);
}

// The circle lies in normalised x and z, and prototype -1 matches every prototype. For example,
// radius 0.15 around the middle with prototype 1 takes trees 2 and 3, the latter 0.1 away, and
// leaves trees 0 and 4 because they are of prototype 0.
TEST_F(TreeDatabaseTest, RemovingTakesTheTreesOfThePrototypeInsideTheCircleAndKeepsTheOrder)
{
    TerrainData& terrain = SlopedTerrain();
    TreeDatabase& trees = terrain.GetTreeDatabase();
    trees.GetTreePrototypes().assign(2, TreePrototype());
    // Trees 0, 2 and 4 share a spot but differ in height, so comparing positions can tell which of
    // them were kept and in what order.
    const std::vector<TreeInstance> planted = {PlacedTree(0.5f, 0.1f, 0.5f, 0), PlacedTree(0.2f, 0, 0.9f, 0),
                                              PlacedTree(0.5f, 0.9f, 0.5f, 1), PlacedTree(0.6f, 0, 0.5f, 1),
                                              PlacedTree(0.5f, 0, 0.5f, 0)};
    struct Case
    {
        Vector2f position;
        float radius;
        int prototype;
        std::vector<int> kept; // indices into planted
    };
    const Case cases[] = {
        {Vector2f(0.5f, 0.5f), 0, -1, {1, 3}},  // exactly at the point, whatever the height
        {Vector2f(0.5f, 0.5f), 0, 1, {0, 1, 3, 4}},
        {Vector2f(0.5f, 0.5f), 0.15f, 1, {0, 1, 4}},
        {Vector2f(0.5f, 0.5f), 2, -1, {}},
        {Vector2f(0.2f, 0.9f), 0.01f, 1, {0, 1, 2, 3, 4}}, // none of that prototype there
        {Vector2f(0.0f, 0.0f), 0.1f, -1, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        // Every case starts from the full planting, since the removal before it shortened the
        // list.
        trees.GetInstances() = planted;
        int removed = trees.RemoveTrees(c.position, c.radius, c.prototype);
        EXPECT_EQ(removed, int(planted.size() - c.kept.size()));
        ASSERT_EQ(trees.GetInstances().size(), c.kept.size());
        for (size_t i = 0; i < c.kept.size(); i++)
            EXPECT_VECTOR_NEAR(trees.GetInstances()[i].position, planted[size_t(c.kept[i])].position, 0);
        // Only a removal is announced.
        EXPECT_EQ(TakeHeardFlags(), removed != 0 ? std::vector<int>{kTerrainTreeInstancesChanged} : std::vector<int>{});
    }
}

// The second material has neither a colour nor a cutoff, which brings out the values a record
// falls back on: white and 1.
TEST_F(TreeDatabaseTest, PrototypeRecordsTakeTheMeshSizesAndCopyTheMaterials)
{
    TerrainData& terrain = SlopedTerrain();
    TreeDatabase& trees = terrain.GetTreeDatabase();
    Material* cutout = MakeMaterial("_Color (\"Colour\", Color) = (1, 0.5, 0.25, 1) _Cutoff (\"Cutoff\", Range(0, 1)) = 0.25",
                                    "\"BillboardShader\" = \"Test/Billboard\"");
    Material* plain = MakeMaterial("", "\"BillboardShader\" = \"Test/Billboard\"");
    ASSERT_NE(cutout, nullptr);
    ASSERT_NE(plain, nullptr);
    GameObject& prefab = MakePrefab(AABB(Vector3f(0.5f, 4, 0), Vector3f(2, 5, 3)), {cutout, plain});
    TreePrototype prototype;
    prototype.prefab = PPtr<GameObject>(&prefab);
    prototype.bendFactor = 0.5f;

    // Capturing starts after the materials and the prefab are made, so the log holds only what
    // setting the prototypes writes.
    SourcedLogCapture log;
    trees.SetTreePrototypes({prototype});
    EXPECT_TRUE(log.entries().empty()) << log.entries()[0].message;
    EXPECT_EQ(TakeHeardFlags(), std::vector<int>{kTerrainPrototypesChanged});
    ASSERT_EQ(trees.GetPrototypes().size(), 1u);
    const TreeDatabase::Prototype& record = trees.GetPrototypes()[0];
    EXPECT_EQ(record.prefab, prefab.GetInstanceID());
    // The extent of 5 gives a full height of 10, while the visible height is the top of the bounds
    // above the origin, 4 + 5 = 9. The width uses 3, the larger of the horizontal extents 2 and 3,
    // times 1.9, which is 5.7.
    EXPECT_FLOAT_EQ(record.treeHeight, 10);
    EXPECT_FLOAT_EQ(record.treeVisibleHeight, 9);
    EXPECT_FLOAT_EQ(record.treeWidth, 3 * 1.9f);
    EXPECT_FLOAT_EQ(record.treeAspectRatio, 3 * 1.9f / 10);
    EXPECT_EQ(record.bendFactor, 0.5f);
    ASSERT_EQ(record.materials.size(), 2u);
    // The stored value is half over the cutoff, not one over it: 0.5 / 0.25 = 2.
    EXPECT_FLOAT_EQ(record.inverseAlphaCutoff[0], 2.0f);
    EXPECT_EQ(record.inverseAlphaCutoff[1], 1.0f);
    EXPECT_EQ(record.originalMaterialColors[0], ColorRGBA(1, 0.5f, 0.25f, 1));
    EXPECT_EQ(record.originalMaterialColors[1], ColorRGBA(1, 1, 1, 1));
    for (size_t i = 0; i < 2; i++)
    {
        ASSERT_NE(record.materials[i], nullptr);
        EXPECT_NE(record.materials[i], i == 0 ? cutout : plain);
        EXPECT_EQ(record.materials[i]->GetHideFlags(), 13);
        ASSERT_NE(record.imposterMaterials[i], nullptr);
    }

    // Refreshing deletes the old copies.
    const InstanceID oldCopy = record.materials[0]->GetInstanceID();
    // Only the id is kept across the refresh, so the lookup can show that the copy is gone without
    // touching its old pointer.
    trees.RefreshPrototypes();
    EXPECT_EQ(Object::FindByInstanceID(oldCopy), nullptr);
}

// How much of a record is filled shows how far the prefab was read. The mesh is taken before the
// materials, so a missing material still leaves the mesh set, but no material stays, not even the
// valid one before it. A material without the billboard tag is complained about and kept.
TEST_F(TreeDatabaseTest, BrokenPrefabsLeaveTheirRecordsPartlyFilledWithAMessage)
{
    TerrainData& terrain = SlopedTerrain();
    TreeDatabase& trees = terrain.GetTreeDatabase();
    Material* plain = MakeMaterial("", "\"BillboardShader\" = \"Test/Billboard\"");
    Material* noBillboard = MakeMaterial("", "\"RenderType\" = \"Opaque\"");
    const AABB bounds(Vector3f(0, 1, 0), Vector3f(1, 1, 1));
    GameObject& missingMaterial = MakePrefab(bounds, {plain, nullptr});
    GameObject& wrongShader = MakePrefab(bounds, {noBillboard});
    GameObject& bare = MakeGameObject();
    bare.SetName("Bare");
    struct Case
    {
        PPtr<GameObject> prefab;
        const char* message;
        bool meshSet;
        size_t materials;
    };
    const Case cases[] = {
        {PPtr<GameObject>(InstanceID(777777)), "A tree couldn't be loaded because the prefab is missing", false, 0},
        {PPtr<GameObject>(&bare), "The tree Bare couldn't be instanced because the prefab contains no valid mesh renderer",
         false, 0},
        {PPtr<GameObject>(&missingMaterial),
         "The tree Oak couldn't be instanced because one of the materials is missing", true, 0},
        {PPtr<GameObject>(&wrongShader),
         "The tree Oak must use the Nature/Soft Occlusion shader. Otherwise billboarding/lighting will not work "
         "correctly.",
         true, 1},
    };
    for (const Case& c : cases)
    {
        TreePrototype prototype;
        prototype.prefab = c.prefab;
        SourcedLogCapture log;
        trees.SetTreePrototypes({prototype});
        ASSERT_EQ(log.entries().size(), 1u) << c.message;
        EXPECT_EQ(log.entries()[0].message, c.message);
        // The message carries the prefab's id even when no object has that id, as in the first
        // case.
        EXPECT_EQ(log.entries()[0].instanceID, c.prefab.GetInstanceID());
        const TreeDatabase::Prototype& record = trees.GetPrototypes()[0];
        EXPECT_EQ(record.mesh != 0, c.meshSet) << c.message;
        EXPECT_EQ(record.materials.size(), c.materials) << c.message;
    }
}

// On a drawing device, a billboard shader missing from the game's shaders is logged once for the
// prototype, with the tree's name, however many of its materials name it.
TEST_F(TreeDatabaseTest, AMissingBillboardShaderIsLoggedOnceForItsTreeOnADrawingDevice)
{
    // Kind 0 makes the recording device pass for a drawing one. Without this call the same unknown
    // shader goes unmentioned, as the empty log of the record test shows.
    m_Device.SetRendererKind(0);
    TerrainData& terrain = SlopedTerrain();
    Material* bark = MakeMaterial("", "\"BillboardShader\" = \"Test/Billboard\"");
    Material* leaves = MakeMaterial("", "\"BillboardShader\" = \"Test/Billboard\"");
    TreePrototype prototype;
    prototype.prefab = PPtr<GameObject>(&MakePrefab(AABB(Vector3f(0, 1, 0), Vector3f(1, 1, 1)), {bark, leaves}));
    SourcedLogCapture log;
    terrain.GetTreeDatabase().SetTreePrototypes({prototype});
    // Two materials name the shader, and still one entry is expected; "Oak" is the name MakePrefab
    // gives.
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message, "Shader 'Test/Billboard' asked for by the billboards of the tree 'Oak' was not found in "
                                        "the game's shaders; it draws in the error colour");
}
