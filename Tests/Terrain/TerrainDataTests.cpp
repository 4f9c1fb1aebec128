// Terrain data: its users and their notifications, the after-load steps, destruction, the stored
// layout with its type tree, files written and loaded back in both byte orders, older layouts, and
// damaged files, each refused part mended with an error naming the terrain.

#include <functional>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Graphics/Heightmap/TerrainCollider.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Fixtures/GameFileWriter.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/StoredTerrainData.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Terrain/TerrainTestSupport.h"

namespace
{
// Writes terrains to temporary files, loads them back and cleans up what that leaves behind. The
// file tests here share one path: WriteTerrainFile turns a StoredTerrainData into path ID 1 of a
// file under Folder(), a new StandalonePersistentManager loads it by its bare name, and UnloadFile
// deletes the loaded objects again. SetUp notes which textures exist, so that TearDown can tell
// those a test added from those that were there before. Further objects of a file start at path ID
// 2, and FileReference makes references that match this numbering.
class TerrainDataTest : public TerrainTest
{
protected:
    // Takes the snapshot after the base set-up, so that a texture made there counts as already
    // present. Instance IDs are kept instead of pointers, because a texture of the snapshot may be
    // gone by the time TearDown compares.
    void SetUp() override
    {
        TerrainTest::SetUp();
        std::vector<Object*> textures;
        Object::FindAllDerivedObjectPointers(ClassID::Texture2D, &textures);
        for (Object* texture : textures)
            m_TexturesBefore.insert(texture->GetInstanceID());
    }
    // Lists the textures after the base tear-down has run. A list made earlier could hold pointers
    // to objects which that step deletes.
    void TearDown() override
    {
        TerrainTest::TearDown();
        // The alpha textures that loaded terrains made for their layers.
        std::vector<Object*> textures;
        Object::FindAllDerivedObjectPointers(ClassID::Texture2D, &textures);
        // The loop walks its own vector of pointers, so deleting a texture does not disturb the
        // iteration.
        for (Object* texture : textures)
        {
            if (!m_TexturesBefore.count(texture->GetInstanceID()))
                Object::DeleteObject(texture);
        }
        // The path is empty when the test never asked for Folder(), and then there is nothing to
        // delete.
        if (!m_Folder.empty())
            DeletePath(m_Folder);
    }

    // Makes the folder on the first call and returns the same one afterwards. That first call also
    // sets the base folder, which is why the tests write to Folder() + "/" + name but load by the
    // name alone. A file must therefore be written before a manager is asked for it.
    const std::string& Folder()
    {
        if (m_Folder.empty())
        {
            m_Folder = MakeTemporaryFolder("korvu_terrain");
            SetBaseFolder(m_Folder);
        }
        return m_Folder;
    }

    // Writes the stored terrain as path ID 1 of a file (with the objects given after it, from path
    // ID 2 on), described by its own tree, which the edit may change.
    bool WriteTerrainFile(const std::string& name, StoredTerrainData& stored, bool bigEndian, bool typeTrees,
                          const std::vector<Object*>& others = {},
                          const std::function<void(TypeTree&)>& editTree = nullptr)
    {
        // Not used by name below: it does its work by being alive. It has to be declared before
        // the terrain's bytes are made, so that the references in them are written in file form.
        FixtureReferenceMapping mapping;
        SerializedFileWriter writer;
        writer.bigEndian = bigEndian;
        writer.storeTypeTrees = typeTrees;
        // The tree and the bytes come from the same stored object with the same flag. Fields that
        // the object leaves out, as the older layouts do, are then missing from both, and the tree
        // still describes the bytes exactly.
        TypeTree tree = GenerateFixtureTypeTree(stored, "TerrainData", kReadWriteFromSerializedFile);
        if (editTree)
            editTree(tree);
        writer.AddObjectBytes(1, ClassID::TerrainData, ClassID::TerrainData,
                              WriteFixtureBytes(stored, kReadWriteFromSerializedFile), &tree);
        // The objects are numbered in the order of the list: the first becomes path ID 2, the
        // second path ID 3. Callers rely on this when they build a FileReference before the file
        // exists.
        LocalIdentifierInFile pathID = 2;
        for (Object* other : others)
            writer.AddObject(*other, pathID++);
        return writer.WriteFiles(Folder() + "/" + name);
    }

    // Reference to path ID p of the file, as FixtureReferenceMapping numbers it (file 0).
    template<class T>
    static PPtr<T> FileReference(LocalIdentifierInFile pathID)
    {
        // Path ID 2 becomes instance ID 4 and path ID 40 becomes 80. Nothing checks that the file
        // holds such an object, so a test can also build a reference that leads nowhere.
        return PPtr<T>(InstanceID(2 * pathID));
    }

    // Deletes every object a file's manager loaded: the next manager hands out the same instance IDs.
    void UnloadFile(PersistentManager& manager, const std::string& name, int objectCount)
    {
        // Path IDs start at 1, the terrain, so objectCount has to include it: 2 for a terrain with
        // one further object. An ID without a loaded object is skipped.
        for (LocalIdentifierInFile pathID = 1; pathID <= objectCount; pathID++)
        {
            InstanceID id = manager.GetInstanceIDFromPath(name, pathID);
            if (Object* object = Object::FindByInstanceID(id))
            {
                // The ID leaves the fixture's list before the object goes. Since the next manager
                // hands out the same IDs, an entry left here could later stand for a different
                // object.
                std::erase(m_Objects, id);
                Object::DeleteObject(object);
            }
        }
    }

    // Empty until the first call of Folder(); TearDown reads the empty string as "no folder was
    // made".
    std::string m_Folder;
    // Instance IDs of the textures that existed when the test began. TearDown spares these and
    // deletes the other textures it finds.
    std::set<InstanceID> m_TexturesBefore;
};

// Builds a tree with unit scales. Its colours stay as the TreeInstance constructor leaves them.
TreeInstance PlantedTree(float x, float y, float z, int index)
{
    TreeInstance tree;
    tree.position = Vector3f(x, y, z);
    tree.widthScale = 1;
    tree.heightScale = 1;
    tree.index = index;
    return tree;
}

// Builds the reference terrain for the file tests: 65 x 65 samples with 2 levels, 2 x 2 detail
// patches, two detail prototypes, two tree prototypes and three trees. Neighbouring values mostly
// differ, so that a shifted or swapped read shows up. The damage cases rely on these sizes, so a
// change here also changes the messages they expect.
StoredTerrainData FilledStoredTerrain()
{
    StoredTerrainData stored = StoredTerrainData::Flat(2);
    stored.name = "Hills";
    // The remainder stays within 0 to 32766 and so fits an int16_t. Sample 33 gets 32241, and
    // sample 34 wraps from 33218 to 451. 977 and 32767 share no factor, so no two of the 4225
    // samples are equal.
    for (size_t i = 0; i < stored.heightmap.heights.size(); i++)
        stored.heightmap.heights[i] = int16_t((i * 977) % 32767);
    // Steps of a half, like the 64ths used for the bounds below, are exact in a float, so the
    // tests can compare whole vectors with plain equality.
    for (size_t i = 0; i < stored.heightmap.precomputedError.size(); i++)
        stored.heightmap.precomputedError[i] = float(i) * 0.5f;
    for (size_t i = 0; i < stored.heightmap.minMaxPatchHeights.size(); i++)
        stored.heightmap.minMaxPatchHeights[i] = float(i) / 64.0f;
    // Three different factors, so that two swapped axes would be noticed. The damage cases also
    // expect this scale to outlive a replaced heightmap.
    stored.heightmap.scale = Vector3f(2, 300, 4);

    SplatPrototype splat;
    splat.tileSize = Vector2f(10, 20);
    splat.tileOffset = Vector2f(1, 2);
    stored.splat.splats = {splat};
    stored.splat.alphamapResolution = 256;
    stored.splat.baseMapResolution = 1024;

    // Two patches a side make the four entries of the patch list. Each layer of a patch needs 16 *
    // 16 = 256 object counts, so patch 3 with one layer holds 256 and patch 1 with two layers
    // holds 512. Patches 0 and 2 stay without layers.
    stored.detail.patchCount = 2;
    stored.detail.patchSamples = 16;
    stored.detail.patches.resize(4);
    stored.detail.patches[3].bounds = AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    stored.detail.patches[3].layerIndices.bytes = {0};
    stored.detail.patches[3].numberOfObjects.bytes.assign(16 * 16, 7);
    // The layers are listed out of order on purpose of the comparison: a reader has to keep {1, 0}
    // as stored. Both numbers are indices into the two detail prototypes set below.
    stored.detail.patches[1].layerIndices.bytes = {1, 0};
    stored.detail.patches[1].numberOfObjects.bytes.assign(2 * 16 * 16, 3);
    DetailPrototype grass;
    grass.minWidth = 0.5f;
    grass.renderMode = 0;
    grass.healthyColor = ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f);
    DetailPrototype stone;
    stone.usePrototypeMesh = 1;
    stone.noiseSpread = 3;
    stored.detail.prototypes = {grass, stone};
    stored.detail.randomRotations = {Vector3f(1, 0, 0), Vector3f(0, 0.5f, 0)};
    stored.detail.wavingGrassTint = ColorRGBA(0.25f, 0.5f, 0.75f, 1);
    stored.detail.wavingGrassStrength = 0.125f;
    stored.detail.wavingGrassAmount = 0.25f;
    stored.detail.wavingGrassSpeed = 0.375f;
    TreePrototype pine;
    pine.bendFactor = 0.75f;
    stored.detail.treePrototypes = {pine, TreePrototype()};
    // The three trees get prototype indices 0, 1 and 0, all within the two tree prototypes. Their
    // alpha values 40, 41 and 42 tell the instances apart.
    for (int i = 0; i < 3; i++)
    {
        TreeInstance tree;
        tree.position = Vector3f(0.25f * float(i), 0.5f, 0.125f);
        tree.widthScale = 1.0f + float(i);
        tree.heightScale = 2.0f;
        tree.color = Color32(10, 20, 30, uint8_t(40 + i));
        tree.lightmapColor = Color32(200, 150, 100, 50);
        tree.index = i % 2;
        stored.detail.treeInstances.push_back(tree);
    }
    return stored;
}
}

// --- Users and notifications ------------------------------------------------------------------

TEST_F(TerrainDataTest, UsersAreASetOfInstanceIDsAndANullGameObjectIsIDZero)
{
    // Adding the same game object twice leaves one entry, so three calls give two users. Null
    // stands for ID 0: removing it while it is absent changes nothing, and adding it makes it an
    // entry like the others, which is why the final set still holds 0.
    TerrainData& terrain = MakeTerrain();
    GameObject& a = MakeGameObject();
    GameObject& b = MakeGameObject();
    terrain.AddUser(&a);
    terrain.AddUser(&a);
    terrain.AddUser(&b);
    EXPECT_EQ(terrain.GetUsers().size(), 2u);
    terrain.RemoveUser(nullptr);
    EXPECT_EQ(terrain.GetUsers().size(), 2u);
    EXPECT_FALSE(terrain.HasUser(nullptr));
    terrain.AddUser(nullptr);
    EXPECT_TRUE(terrain.HasUser(nullptr));
    EXPECT_TRUE(terrain.HasUser(&b));
    terrain.RemoveUser(&b);
    EXPECT_FALSE(terrain.HasUser(&b));
    EXPECT_EQ(terrain.GetUsers(), (std::set<InstanceID>{0, a.GetInstanceID()}));
}

// Covers first who hears a change and in which order, then which flag each change sends. The
// record behind HeardTerrainChanges() is shared by all receivers and keeps growing, so it has to
// be emptied between the two parts.
TEST_F(TerrainDataTest, UsersHearEveryChangeInInstanceIDOrderAndDestroyedOnesStayInTheSet)
{
    TerrainData& terrain = MakeTerrain();
    // Without users a change is silent.
    terrain.GetHeightmap().SetResolution(65);
    EXPECT_TRUE(HeardTerrainChanges().empty());

    GameObject& first = MakeGameObject();
    GameObject& second = MakeGameObject();
    GameObject& gone = MakeGameObject();
    terrain.AddUser(&first);
    terrain.AddUser(&second);
    terrain.AddUser(&gone);
    terrain.AddUser(nullptr);
    // The ID is read while the object still exists; after the next line the reference must not be
    // used any more.
    const InstanceID goneID = gone.GetInstanceID();
    DestroyObjectImmediately(&gone);

    // Four entries are in the set at this point: two living game objects, the ID of the destroyed
    // one, and 0. Just the two living ones can be reached, so two calls are recorded.
    terrain.NotifyUsers(kTerrainDetailLayersChanged);
    ASSERT_EQ(HeardTerrainChanges().size(), 2u);
    // Run-time instance IDs count down: the later game object has the lower ID.
    EXPECT_EQ(HeardTerrainChanges()[0].receiver, second.GetInstanceID());
    EXPECT_EQ(HeardTerrainChanges()[1].receiver, first.GetInstanceID());
    EXPECT_EQ(HeardTerrainChanges()[0].flags, kTerrainDetailLayersChanged);
    EXPECT_EQ(terrain.GetUsers().count(goneID), 1u);
    HeardTerrainChanges().clear();

    // Each change sends its one flag.
    terrain.RemoveUser(&second);
    // With the second game object removed, one living receiver is left, so a change that notifies
    // once adds exactly one flag to the record.
    Heightmap& heightmap = terrain.GetHeightmap();
    // A block of a single sample for the SetHeights calls below. The lambdas capture it by
    // reference, so it has to live as long as the table.
    float one = 1.0f;
    struct Case
    {
        // The call that should notify the users.
        std::function<void()> change;
        // The complete list of flags expected from the call, in order of arrival, so an additional
        // notification fails the case as well.
        std::vector<int> flags;
    };
    // The cases run in this order on one terrain, so each starts from what the earlier ones left.
    // The two SetHeights calls differ in their last argument alone: false reports a heightmap
    // change, true a delayed update.
    const Case cases[] = {
        {[&] { heightmap.SetResolution(33); }, {kTerrainHeightmapChanged}},
        {[&] { heightmap.SetSize(Vector3f(10, 10, 10)); }, {kTerrainHeightmapChanged}},
        {[&] { heightmap.SetHeights(1, 1, 1, 1, &one, 1, false); }, {kTerrainHeightmapChanged}},
        {[&] { heightmap.SetHeights(1, 1, 1, 1, &one, 1, true); }, {kTerrainDelayedHeightmapUpdate}},
        {[&] { terrain.GetTreeDatabase().AddTree(TreeInstance()); }, {kTerrainTreeInstancesChanged}},
        {[&] { terrain.GetTreeDatabase().SetTreeInstances(); }, {kTerrainTreeInstancesChanged}},
        {[&] { terrain.GetTreeDatabase().RecalculateTreePositions(); }, {kTerrainTreeInstancesChanged}},
        {[&] { terrain.GetTreeDatabase().RefreshPrototypes(); }, {kTerrainPrototypesChanged}},
        // After load the users hear of the prototypes twice: from the trees, then from the data.
        {[&] { terrain.AfterLoad(kAfterLoadFromDisk); }, {kTerrainPrototypesChanged, kTerrainPrototypesChanged}},
    };
    for (const Case& c : cases)
    {
        // TakeHeardFlags has to empty the record as it returns it, because each case is compared
        // with the whole list and not with its end.
        c.change();
        EXPECT_EQ(TakeHeardFlags(), c.flags);
    }
}

TEST_F(TerrainDataTest, DestructionTellsTheUsersFirstAndLeavesNoColliderOnItsField)
{
    // The test compares with this number instead of zero, so height fields that other code holds
    // in the shared physics SDK do not matter.
    const NxU32 fieldsBefore = GetPhysicsSDK()->getNbHeightFields();
    // Created directly, without MakeTerrain, because the test deletes this terrain itself halfway
    // through.
    TerrainData* terrain = TerrainData::CreateForScript();
    ASSERT_NE(terrain, nullptr);
    terrain->AfterLoad(kAfterLoadInstantiate);
    GameObject& user = MakeGameObject();
    terrain->AddUser(&user);
    // A collider on a game object that is no user hears nothing.
    GameObject& other = MakeGameObject();
    TerrainCollider& collider = Add<TerrainCollider>(other);
    collider.SetTerrainData(terrain);
    ASSERT_NE(collider.GetShape(), nullptr);
    // The count was taken before the terrain existed. One more field therefore means that the
    // terrain and the collider's shape share a single height field.
    EXPECT_EQ(GetPhysicsSDK()->getNbHeightFields(), fieldsBefore + 1);

    Object::DeleteObject(terrain);
    // One flag in the list shows that the user was told and that the collider's game object, which
    // was not added as a user, heard nothing.
    EXPECT_EQ(TakeHeardFlags(), std::vector<int>{kTerrainWillBeDestroyed});
    // The collider itself survives and loses its shape. Its game object is not in the user set, so
    // this must reach the collider by another way than the notification. A shape left behind would
    // refer to a height field that is gone.
    EXPECT_EQ(collider.GetShape(), nullptr);
    EXPECT_EQ(GetPhysicsSDK()->getNbHeightFields(), fieldsBefore);
}

TEST_F(TerrainDataTest, AScriptMadeTerrainHasThirtyThreeSamplesASide)
{
    TerrainData& terrain = MakeTerrain();
    // A run-time instance ID.
    EXPECT_LT(terrain.GetInstanceID(), 0);
    EXPECT_EQ(terrain.GetHeightmap().GetWidth(), 33);
    EXPECT_EQ(terrain.GetHeightmap().GetHeight(), 33);
    // 33 samples span 32 intervals, so a side of 32 means a spacing of one unit between samples.
    EXPECT_VECTOR_NEAR(terrain.GetHeightmap().GetSize(), Vector3f(32, 1, 32), 0);
    EXPECT_EQ(terrain.GetDetailDatabase().GetPatchSamples(), 8);
    EXPECT_EQ(terrain.GetDetailDatabase().GetWavingGrassStrength(), 0.5f);
}

// --- Stored layout ----------------------------------------------------------------------------

TEST_F(TerrainDataTest, TheTypeTreeListsEveryStoredFieldInOrder)
{
    TerrainData& terrain = MakeTerrain();
    const TypeTree tree = TypeTreeOf(terrain);
    EXPECT_EQ(tree.m_Type, "TerrainData");

    // Every named field below the root, with the element records' fields, down to the shared forms.
    std::vector<std::string> rows;
    // Collects one row per named field, depth first, as path, space and type. It is a
    // std::function because the lambda has to call itself by name. The path handed down ends in a
    // dot, except at the root, where it is empty.
    std::function<void(const TypeTree&, const std::string&)> walk = [&](const TypeTree& node, const std::string& path) {
        static const std::set<std::string> shared = {"string", "Vector2f", "Vector3f", "ColorRGBA", "AABB"};
        // A field ends the descent when it has no children, is one of the shared types, or is a
        // reference. The last test asks whether the type name begins with "PPtr<", whatever class
        // follows.
        auto isLeaf = [&](const TypeTree& field) {
            return field.m_Children.empty() || shared.count(field.m_Type) || field.m_Type.rfind("PPtr<", 0) == 0;
        };
        for (const TypeTree& child : node.m_Children)
        {
            // The Array node gets no row of its own. Its "data" child describes one element, and
            // the walk enters it when the element is a record. The trailing dot of the path gives
            // way to "[]", so "m_SplatDatabase.m_Splats." leads to
            // "m_SplatDatabase.m_Splats[]texture". Vectors of numbers or references end with their
            // own row.
            if (child.m_Name == "Array")
            {
                for (const TypeTree& element : child.m_Children)
                    if (element.m_Name == "data" && !isLeaf(element))
                        walk(element, path.substr(0, path.size() - 1) + "[]");
                continue;
            }
            rows.push_back(path + child.m_Name + " " + child.m_Type);
            if (!isLeaf(child))
                walk(child, path + child.m_Name + ".");
        }
    };
    walk(tree, "");
    // The order counts as much as the names, since a file holds the values one after another in
    // this sequence. A field that is added, moved or renamed in the engine's transfer code makes
    // this list fail.
    const std::vector<std::string> expected = {
        "m_Name string",
        "m_SplatDatabase SplatDatabase",
        "m_SplatDatabase.m_Splats vector",
        "m_SplatDatabase.m_Splats[]texture PPtr<Texture2D>",
        "m_SplatDatabase.m_Splats[]tileSize Vector2f",
        "m_SplatDatabase.m_Splats[]tileOffset Vector2f",
        "m_SplatDatabase.m_AlphaTextures vector",
        "m_SplatDatabase.m_AlphamapResolution int",
        "m_SplatDatabase.m_BaseMapResolution int",
        "m_DetailDatabase DetailDatabase",
        "m_DetailDatabase.m_Patches vector",
        "m_DetailDatabase.m_Patches[]bounds AABB",
        "m_DetailDatabase.m_Patches[]layerIndices vector",
        "m_DetailDatabase.m_Patches[]numberOfObjects vector",
        "m_DetailDatabase.m_DetailPrototypes vector",
        "m_DetailDatabase.m_DetailPrototypes[]prototype PPtr<GameObject>",
        "m_DetailDatabase.m_DetailPrototypes[]prototypeTexture PPtr<Texture2D>",
        "m_DetailDatabase.m_DetailPrototypes[]minWidth float",
        "m_DetailDatabase.m_DetailPrototypes[]maxWidth float",
        "m_DetailDatabase.m_DetailPrototypes[]minHeight float",
        "m_DetailDatabase.m_DetailPrototypes[]maxHeight float",
        "m_DetailDatabase.m_DetailPrototypes[]noiseSpread float",
        "m_DetailDatabase.m_DetailPrototypes[]bendFactor float",
        "m_DetailDatabase.m_DetailPrototypes[]healthyColor ColorRGBA",
        "m_DetailDatabase.m_DetailPrototypes[]dryColor ColorRGBA",
        "m_DetailDatabase.m_DetailPrototypes[]lightmapFactor float",
        "m_DetailDatabase.m_DetailPrototypes[]renderMode int",
        "m_DetailDatabase.m_DetailPrototypes[]usePrototypeMesh int",
        "m_DetailDatabase.m_PatchCount int",
        "m_DetailDatabase.m_PatchSamples int",
        "m_DetailDatabase.m_RandomRotations vector",
        "m_DetailDatabase.WavingGrassTint ColorRGBA",
        "m_DetailDatabase.m_WavingGrassStrength float",
        "m_DetailDatabase.m_WavingGrassAmount float",
        "m_DetailDatabase.m_WavingGrassSpeed float",
        "m_DetailDatabase.m_TreeInstances vector",
        "m_DetailDatabase.m_TreeInstances[]position Vector3f",
        "m_DetailDatabase.m_TreeInstances[]widthScale float",
        "m_DetailDatabase.m_TreeInstances[]heightScale float",
        "m_DetailDatabase.m_TreeInstances[]color ColorRGBA",
        "m_DetailDatabase.m_TreeInstances[]lightmapColor ColorRGBA",
        "m_DetailDatabase.m_TreeInstances[]index int",
        "m_DetailDatabase.m_TreePrototypes vector",
        "m_DetailDatabase.m_TreePrototypes[]prefab PPtr<GameObject>",
        "m_DetailDatabase.m_TreePrototypes[]bendFactor float",
        "m_DetailDatabase.m_PreloadTextureAtlasData vector",
        "m_Heightmap Heightmap",
        "m_Heightmap.m_Heights vector",
        "m_Heightmap.m_PrecomputedError vector",
        "m_Heightmap.m_MinMaxPatchHeights vector",
        "m_Heightmap.m_DefaultPhysicMaterial PPtr<PhysicMaterial>",
        "m_Heightmap.m_Width int",
        "m_Heightmap.m_Height int",
        "m_Heightmap.m_Levels int",
        "m_Heightmap.m_Scale Vector3f",
    };
    EXPECT_EQ(rows, expected);

    // Meta flags: the databases carry 1 (inherited below them); the stream aligns after the heights
    // and after each byte array of a patch, and every node above those carries 0x8000.
    struct Flags
    {
        const char* path;
        uint32_t flags;
    };
    // The alignment bit is 0x4000, and it does not sit at the same depth everywhere. For the
    // heights it is on the vector node and the Array below has 0x1; for the byte arrays of a patch
    // it is on the Array node, so the vector above it already carries 0x8000.
    const Flags flags[] = {
        {"m_SplatDatabase", 0x1},
        {"m_SplatDatabase.m_AlphamapResolution", 0x1},
        {"m_DetailDatabase", 0x8001},
        {"m_DetailDatabase.m_Patches", 0x8001},
        {"m_DetailDatabase.m_Patches.Array.data.layerIndices", 0x8001},
        {"m_DetailDatabase.m_Patches.Array.data.layerIndices.Array", 0x4001},
        {"m_DetailDatabase.m_Patches.Array.data.numberOfObjects.Array", 0x4001},
        {"m_DetailDatabase.m_Patches.Array.data.bounds", 0x1},
        {"m_DetailDatabase.m_TreeInstances.Array.data.index", 0x1},
        {"m_Heightmap", 0x8001},
        {"m_Heightmap.m_Heights", 0x4001},
        {"m_Heightmap.m_Heights.Array", 0x1},
        {"m_Heightmap.m_PrecomputedError", 0x1},
    };
    for (const Flags& f : flags)
    {
        const TypeTree* node = FindTypeTreeNodeByPath(tree, f.path);
        ASSERT_NE(node, nullptr) << f.path;
        // The flow mapping bit is masked out before the comparison, so the table need not state
        // which nodes carry it.
        EXPECT_EQ(node->m_MetaFlag & ~uint32_t(kTransferUsingFlowMappingStyle), f.flags) << f.path;
    }
    // Version 2 marks the current form of a detail prototype. The test of the older layouts writes
    // version 1 elements, which are read differently.
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_DetailDatabase.m_DetailPrototypes.Array.data")->m_Version, 2);
    // The rows above name this type just ColorRGBA, as they do for the prototype colours, because
    // the walk stops at shared types. The child shows that a tree's colour is packed into one
    // 32-bit value.
    const TypeTree* colour = FindTypeTreeNodeByPath(tree, "m_DetailDatabase.m_TreeInstances.Array.data.color.rgba");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->m_Type, "UInt32");

    // The independent description of the format agrees with the engine's.
    StoredTerrainData stored;
    EXPECT_TRUE(TypeTree::Equals(tree, GenerateFixtureTypeTree(stored, "TerrainData")));
}

TEST_F(TerrainDataTest, FilesWrittenAndLoadedBackKeepEveryFieldInBothByteOrders)
{
    StoredTerrainData stored = FilledStoredTerrain();
    PhysicMaterial& material = MakeObject<PhysicMaterial>();
    material.SetName("Mud");
    // The material is the first object after the terrain in WriteTerrainFile, hence path ID 2.
    stored.heightmap.defaultPhysicMaterial = FileReference<PhysicMaterial>(2);
    // Byte order and stored type trees are varied independently. Without type trees the file
    // brings no description of its fields, so the reader depends on its own layout.
    struct Variant
    {
        bool bigEndian, typeTrees;
    };
    const Variant variants[] = {{false, false}, {false, true}, {true, true}, {true, false}};
    for (size_t i = 0; i < std::size(variants); i++)
        ASSERT_TRUE(WriteTerrainFile("terrain" + std::to_string(i) + ".assets", stored, variants[i].bigEndian,
                                     variants[i].typeTrees, {&material}));

    for (size_t i = 0; i < std::size(variants); i++)
    {
        SCOPED_TRACE(i);
        const std::string name = "terrain" + std::to_string(i) + ".assets";
        // A new manager for each file gives out the same instance IDs again. The objects of one
        // pass must be gone before the next begins, which is the task of UnloadFile at the end of
        // the loop.
        StandalonePersistentManager manager(2);
        SourcedLogCapture log;
        TerrainData* terrain = static_cast<TerrainData*>(LoadTracked(manager, name, 1));
        ASSERT_NE(terrain, nullptr);
        // An undamaged file must not cause any of the mending messages, which begin with these
        // words. The capture is created before the load so that it sees them.
        EXPECT_EQ(log.Count("Terrain data"), 0);
        EXPECT_STREQ(terrain->GetName(), "Hills");

        const Heightmap& heightmap = terrain->GetHeightmap();
        EXPECT_EQ(heightmap.GetWidth(), 65);
        EXPECT_EQ(heightmap.GetLevels(), 2);
        EXPECT_EQ(heightmap.GetRawHeights(), stored.heightmap.heights);
        // The stored errors and bounds were made up without regard to the heights. Finding them
        // unchanged shows that the load takes them from the file and does not compute them anew.
        EXPECT_EQ(heightmap.GetPrecomputedErrors(), stored.heightmap.precomputedError);
        EXPECT_EQ(heightmap.GetMinMaxPatchHeights(), stored.heightmap.minMaxPatchHeights);
        EXPECT_VECTOR_NEAR(heightmap.GetScale(), Vector3f(2, 300, 4), 0);
        PhysicMaterial* readMaterial = heightmap.GetDefaultPhysicMaterial().Resolve();
        ASSERT_NE(readMaterial, nullptr);
        EXPECT_STREQ(readMaterial->GetName(), "Mud");
        // The index is not among the stored fields; after the load it has to follow from the
        // material that the reference resolves to.
        EXPECT_EQ(heightmap.GetMaterialIndex(), readMaterial->GetMaterialIndex());

        const SplatDatabase& splat = terrain->GetSplatDatabase();
        ASSERT_EQ(splat.GetSplatPrototypes().size(), 1u);
        EXPECT_EQ(splat.GetSplatPrototypes()[0].tileSize, Vector2f(10, 20));
        EXPECT_EQ(splat.GetSplatPrototypes()[0].tileOffset, Vector2f(1, 2));
        EXPECT_EQ(splat.GetAlphamapResolution(), 256);
        EXPECT_EQ(splat.GetBaseMapResolution(), 1024);

        const DetailDatabase& detail = terrain->GetDetailDatabase();
        EXPECT_EQ(detail.GetPatchCount(), 2);
        EXPECT_EQ(detail.GetPatchSamples(), 16);
        ASSERT_EQ(detail.GetPatches().size(), 4u);
        EXPECT_EQ(detail.GetPatches()[3].bounds, AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
        EXPECT_EQ(detail.GetPatches()[1].layerIndices.bytes, (std::vector<uint8_t>{1, 0}));
        // Two layers of 16 * 16 counts make 512 bytes.
        EXPECT_EQ(detail.GetPatches()[1].numberOfObjects.bytes, std::vector<uint8_t>(512, 3));
        ASSERT_EQ(detail.GetDetailPrototypes().size(), 2u);
        EXPECT_EQ(detail.GetDetailPrototypes()[0].minWidth, 0.5f);
        EXPECT_EQ(detail.GetDetailPrototypes()[0].renderMode, 0);
        EXPECT_EQ(detail.GetDetailPrototypes()[0].healthyColor, ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
        EXPECT_EQ(detail.GetDetailPrototypes()[1].usePrototypeMesh, 1);
        EXPECT_EQ(detail.GetDetailPrototypes()[1].noiseSpread, 3.0f);
        EXPECT_EQ(detail.GetRandomRotations().size(), 2u);
        EXPECT_EQ(detail.GetWavingGrassTint(), ColorRGBA(0.25f, 0.5f, 0.75f, 1));
        EXPECT_EQ(detail.GetWavingGrassStrength(), 0.125f);
        EXPECT_EQ(detail.GetWavingGrassAmount(), 0.25f);
        EXPECT_EQ(detail.GetWavingGrassSpeed(), 0.375f);

        const TreeDatabase& trees = terrain->GetTreeDatabase();
        ASSERT_EQ(trees.GetTreePrototypes().size(), 2u);
        EXPECT_EQ(trees.GetTreePrototypes()[0].bendFactor, 0.75f);
        ASSERT_EQ(trees.GetInstances().size(), 3u);
        for (size_t t = 0; t < 3; t++)
        {
            const TreeInstance& a = trees.GetInstances()[t];
            const TreeInstance& b = stored.detail.treeInstances[t];
            // The tolerance is zero and y is included, so loading must leave the stored height of
            // a tree alone and not move it onto the terrain.
            EXPECT_VECTOR_NEAR(a.position, b.position, 0);
            EXPECT_EQ(a.widthScale, b.widthScale);
            EXPECT_EQ(a.heightScale, b.heightScale);
            // 32-bit colours keep their byte order in both byte orders.
            EXPECT_EQ(memcmp(&a.color, &b.color, 4), 0);
            EXPECT_EQ(memcmp(&a.lightmapColor, &b.lightmapColor, 4), 0);
            EXPECT_EQ(a.index, b.index);
        }
        // After load there is one record per tree prototype.
        EXPECT_EQ(trees.GetPrototypes().size(), 2u);
        UnloadFile(manager, name, 2);

    }
}

// Feeds the engine bytes made by the independent description and expects the same bytes back.
// Reading and writing are thus checked against the format and not merely against each other.
TEST_F(TerrainDataTest, TheEngineWritesTheBytesOfTheFormat)
{
    StoredTerrainData stored = FilledStoredTerrain();
    std::vector<uint8_t> bytes = WriteFixtureBytes(stored);
    TerrainData& terrain = MakeTerrain();
    // Both passes read into the same terrain. In the second one its lists are already filled, so
    // reading has to replace their contents; appending would change the output.
    for (uint32_t options : {0u, uint32_t(kSwapEndianess)})
    {
        // The swap works in place, so it gets a copy, and the original order stays available for
        // the comparison.
        std::vector<uint8_t> input = bytes;
        if (options & kSwapEndianess)
        {
            // The tree tells the swap how wide each value is. Single bytes, such as the layer
            // indices, must keep their place while the 16-bit heights and the 32-bit values are
            // turned round.
            TypeTree tree = GenerateFixtureTypeTree(stored, "TerrainData");
            ASSERT_TRUE(SwapObjectBytesByTypeTree(tree, input));
        }
        // The returned count must equal the input size: a smaller one would mean that fields at
        // the end were left unread. The output is expected in the unswapped order in both passes.
        EXPECT_EQ(ReadFixtureBytes(terrain, input, options), int64_t(input.size()));
        EXPECT_EQ(WriteFixtureBytes(terrain), bytes);
    }
}

TEST_F(TerrainDataTest, ATerrainMadeInMemoryIsWrittenAndReadBackWhole)
{
    // Edited as a script edits it, with its physic material in the same file.
    TerrainData& terrain = MakeTerrain(65);
    terrain.SetName("Edited");
    Heightmap& heightmap = terrain.GetHeightmap();
    heightmap.SetSize(Vector3f(640, 80, 320));
    // A block 20 samples wide and 9 high, placed at column 40 and row 3 of the 65 x 65 samples.
    // Its 180 values rise from 0 to 179/180, and the samples around it keep their height.
    std::vector<float> block(20 * 9);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = float(i) / float(block.size());
    ASSERT_TRUE(heightmap.SetHeights(40, 3, 20, 9, block.data(), block.size(), false));
    PhysicMaterial& material = MakeObject<PhysicMaterial>();
    material.SetName("Rock");
    heightmap.SetDefaultPhysicMaterial(PPtr<PhysicMaterial>(&material));
    // Two prototypes are set before the tree is added, so that its index 1 names an existing one.
    terrain.GetTreeDatabase().SetTreePrototypes({TreePrototype(), TreePrototype()});
    terrain.GetTreeDatabase().AddTree(PlantedTree(0.5f, 0, 0.25f, 1));
    terrain.GetDetailDatabase().SetWavingGrassSpeed(2.5f);

    {
        // This writer is given the objects with their path IDs, and the material reference can
        // stay as it is in memory. The second block needs the reference in file form.
        GameFileWriter writer;
        writer.Add(terrain, 1);
        writer.Add(material, 2);
        ASSERT_TRUE(writer.Write(Folder() + "/edited.assets"));
    }
    {
        FixtureReferenceMapping mapping;
        SerializedFileWriter writer;
        writer.bigEndian = true;
        writer.storeTypeTrees = true;
        // References in file form: the material is path ID 2 of the file.
        PPtr<PhysicMaterial> kept = heightmap.GetDefaultPhysicMaterial();
        // In memory the reference holds the material's run-time ID, which does not follow the
        // file's numbering. It is exchanged for the length of AddObject and put back right after
        // it, so that the terrain in memory refers to its real material again.
        heightmap.SetDefaultPhysicMaterial(FileReference<PhysicMaterial>(2));
        writer.AddObject(terrain, 1);
        heightmap.SetDefaultPhysicMaterial(kept);
        writer.AddObject(material, 2);
        ASSERT_TRUE(writer.WriteFiles(Folder() + "/edited-big.assets"));
    }
    for (const char* name : {"edited.assets", "edited-big.assets"})
    {
        SCOPED_TRACE(name);
        StandalonePersistentManager manager(2);
        TerrainData* read = static_cast<TerrainData*>(LoadTracked(manager, name, 1));
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read->GetName(), "Edited");
        const Heightmap& readHeightmap = read->GetHeightmap();
        EXPECT_EQ(readHeightmap.GetRawHeights(), heightmap.GetRawHeights());
        EXPECT_EQ(readHeightmap.GetPrecomputedErrors(), heightmap.GetPrecomputedErrors());
        EXPECT_EQ(readHeightmap.GetMinMaxPatchHeights(), heightmap.GetMinMaxPatchHeights());
        // The file holds m_Scale and no size. The size is worked out from the scale and the number
        // of samples, so a small rounding difference is allowed.
        EXPECT_VECTOR_NEAR(readHeightmap.GetSize(), Vector3f(640, 80, 320), 1e-4f);
        PhysicMaterial* readMaterial = readHeightmap.GetDefaultPhysicMaterial().Resolve();
        ASSERT_NE(readMaterial, nullptr);
        EXPECT_STREQ(readMaterial->GetName(), "Rock");
        ASSERT_EQ(read->GetTreeDatabase().GetInstances().size(), 1u);
        EXPECT_EQ(read->GetTreeDatabase().GetInstances()[0].index, 1);
        // Compared with the terrain in memory and not with the 0 passed to PlantedTree, so the
        // check holds whatever height the tree was given when it was added.
        EXPECT_FLOAT_EQ(read->GetTreeDatabase().GetInstances()[0].position.y,
                        terrain.GetTreeDatabase().GetInstances()[0].position.y);
        EXPECT_EQ(read->GetDetailDatabase().GetWavingGrassSpeed(), 2.5f);
        UnloadFile(manager, name, 2);
    }
}

TEST_F(TerrainDataTest, OlderLayoutsReadTheDefaultsOfTheirMissingFields)
{
    // No base-map resolution: it keeps 512.
    StoredTerrainData stored = StoredTerrainData::Flat(1);
    stored.name = "Old";
    // Leaves the field out of the bytes and out of the generated tree alike. These files are
    // written with type trees, since that is how the reader can notice the gap.
    stored.splat.storeBaseMapResolution = false;
    stored.splat.alphamapResolution = 128;
    // Version-1 detail prototypes: the mesh flag says whether the prototype object is there.
    PhysicMaterial& present = MakeObject<PhysicMaterial>();
    // Three prototypes for three outcomes: a reference to an object in the file, one to path ID
    // 40, which a file of two objects does not have, and one left unset. The object at path ID 2
    // is a physic material although the reference is typed GameObject; the expected flag of 1
    // depends on something being found there.
    StoredDetailPrototypeVersion1 loadable, broken, none;
    loadable.prototype = FileReference<GameObject>(2);
    broken.prototype = FileReference<GameObject>(40);
    stored.detail.prototypesVersion1 = {loadable, broken, none};
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian);
        const std::string name = bigEndian ? "old-big.assets" : "old.assets";
        ASSERT_TRUE(WriteTerrainFile(name, stored, bigEndian, true, {&present}));
        StandalonePersistentManager manager(2);
        TerrainData* terrain = static_cast<TerrainData*>(LoadTracked(manager, name, 1));
        ASSERT_NE(terrain, nullptr);
        EXPECT_EQ(terrain->GetSplatDatabase().GetAlphamapResolution(), 128);
        EXPECT_EQ(terrain->GetSplatDatabase().GetBaseMapResolution(), 512);
        const std::vector<DetailPrototype>& prototypes = terrain->GetDetailDatabase().GetDetailPrototypes();
        ASSERT_EQ(prototypes.size(), 3u);
        EXPECT_EQ(prototypes[0].usePrototypeMesh, 1);
        EXPECT_EQ(prototypes[1].usePrototypeMesh, 0);
        EXPECT_EQ(prototypes[2].usePrototypeMesh, 0);
        UnloadFile(manager, name, 2);
    }
}

// --- Damaged files ----------------------------------------------------------------------------

TEST_F(TerrainDataTest, DamagedFilesAreMendedWithAnErrorNamingTheTerrain)
{
    // One way to damage the reference terrain, with the part of the error text to look for and the
    // state expected after mending. The file name also labels the case when it fails.
    struct Case
    {
        const char* file;
        std::function<void(StoredTerrainData&)> damage;
        const char* message;
        std::function<void(TerrainData&)> check;
    };
    // A refused heightmap is replaced as a whole by one of 33 x 33 samples, whichever of its parts
    // was wrong. Its 5 patches are 2 x 2 at the finest level and one above them. The scale is kept
    // from the file.
    auto flatHeightmap = [](TerrainData& terrain) {
        EXPECT_EQ(terrain.GetHeightmap().GetWidth(), 33);
        EXPECT_EQ(terrain.GetHeightmap().GetRawHeights().size(), 33u * 33u);
        EXPECT_EQ(terrain.GetHeightmap().GetPatchCount(), 5);
        EXPECT_VECTOR_NEAR(terrain.GetHeightmap().GetScale(), Vector3f(2, 300, 4), 0);
    };
    // Patch count and patch list have to be reset together, because a count without its patches
    // would lead to reads past the end of the list.
    auto emptyDetails = [](TerrainData& terrain) {
        EXPECT_EQ(terrain.GetDetailDatabase().GetPatchCount(), 0);
        EXPECT_TRUE(terrain.GetDetailDatabase().GetPatches().empty());
    };
    // Each case changes one property and leaves the rest valid. The sound terrain has 65 * 65 =
    // 4225 heights, so dropping one gives the 4224 in the first message. Resolutions out of range
    // move to the nearer limit: 0 and -7 become 16, 5000 and 1 << 30 become 2048.
    const Case cases[] = {
        {"heights-short", [](StoredTerrainData& s) { s.heightmap.heights.pop_back(); }, "damaged heightmap (4224 heights",
         flatHeightmap},
        {"heights-long", [](StoredTerrainData& s) { s.heightmap.heights.resize(70 * 70); }, "damaged heightmap", flatHeightmap},
        {"width-0",
         [](StoredTerrainData& s) {
             // The heights are cleared as well, so their number agrees with 0 x 0. The size itself
             // has to be refused, not a mismatch of counts.
             s.heightmap.width = s.heightmap.height = 0;
             s.heightmap.heights.clear();
         },
         "damaged heightmap (0 x 0 samples", flatHeightmap},
        {"width-1",
         [](StoredTerrainData& s) {
             // One height agrees with 1 x 1, so here too a check of the count alone would accept
             // the heightmap.
             s.heightmap.width = s.heightmap.height = 1;
             s.heightmap.heights.resize(1);
         },
         "damaged heightmap (1 x 1 samples", flatHeightmap},
        {"width-not-height", [](StoredTerrainData& s) { s.heightmap.height = 33; }, "65 x 33 samples", flatHeightmap},
        {"levels-mismatch", [](StoredTerrainData& s) { s.heightmap.levels = 3; }, "do not match 3 levels", flatHeightmap},
        {"levels-huge", [](StoredTerrainData& s) { s.heightmap.levels = 40; }, "40 levels", flatHeightmap},
        {"levels-negative", [](StoredTerrainData& s) { s.heightmap.levels = -1; }, "-1 levels", flatHeightmap},
        {"errors-short", [](StoredTerrainData& s) { s.heightmap.precomputedError.resize(20); }, "20 patch errors",
         flatHeightmap},
        {"bounds-long", [](StoredTerrainData& s) { s.heightmap.minMaxPatchHeights.resize(80); }, "80 patch bounds",
         flatHeightmap},
        {"alphamap-0", [](StoredTerrainData& s) { s.splat.alphamapResolution = 0; }, "m_AlphamapResolution 0 became 16",
         [](TerrainData& t) { EXPECT_EQ(t.GetSplatDatabase().GetAlphamapResolution(), 16); }},
        {"alphamap-huge", [](StoredTerrainData& s) { s.splat.alphamapResolution = 1 << 30; }, "became 2048",
         [](TerrainData& t) { EXPECT_EQ(t.GetSplatDatabase().GetAlphamapResolution(), 2048); }},
        {"basemap-0", [](StoredTerrainData& s) { s.splat.baseMapResolution = 0; }, "m_BaseMapResolution 0 became 16",
         [](TerrainData& t) { EXPECT_EQ(t.GetSplatDatabase().GetBaseMapResolution(), 16); }},
        {"basemap-negative", [](StoredTerrainData& s) { s.splat.baseMapResolution = -7; }, "became 16",
         [](TerrainData& t) { EXPECT_EQ(t.GetSplatDatabase().GetBaseMapResolution(), 16); }},
        {"basemap-huge", [](StoredTerrainData& s) { s.splat.baseMapResolution = 5000; }, "m_BaseMapResolution 5000 became 2048",
         [](TerrainData& t) { EXPECT_EQ(t.GetSplatDatabase().GetBaseMapResolution(), 2048); }},
        {"patch-count-mismatch", [](StoredTerrainData& s) { s.detail.patchCount = 3; }, "4 patches stored for 3 x 3",
         emptyDetails},
        {"patch-count-negative",
         [](StoredTerrainData& s) {
             // -2 times -2 is 4, exactly the number of patches stored. Comparing the product with
             // the list is not enough; the sign has to be looked at too.
             s.detail.patchCount = -2;
         },
         "for -2 x -2", emptyDetails},
        {"patch-count-huge",
         [](StoredTerrainData& s) {
             // 65536 * 65536 is 2 to the power of 32, which becomes 0 in 32 bits and would then
             // match the emptied list. The check needs a wider product or a limit on the count.
             s.detail.patchCount = 65536;
             s.detail.patches.clear();
         },
         "0 patches stored for 65536", emptyDetails},
        {"patch-samples-0", [](StoredTerrainData& s) { s.detail.patchSamples = 0; }, "patches of 0 samples",
         [&](TerrainData& t) {
             // Besides the patches, the sample count has to be mended. It becomes 8, the value a
             // script-made terrain has.
             emptyDetails(t);
             EXPECT_EQ(t.GetDetailDatabase().GetPatchSamples(), 8);
         }},
        {"object-counts-short", [](StoredTerrainData& s) { s.detail.patches[1].numberOfObjects.bytes.resize(300); },
         "1 patches hold object counts",
         [](TerrainData& t) {
             // Patch 1 has two layers and needs 512 counts, but 300 are left. That patch alone
             // loses its layers; the grid stays 2 x 2 and patch 3 keeps its one layer.
             EXPECT_EQ(t.GetDetailDatabase().GetPatchCount(), 2);
             EXPECT_TRUE(t.GetDetailDatabase().GetPatches()[1].layerIndices.bytes.empty());
             EXPECT_EQ(t.GetDetailDatabase().GetPatches()[3].layerIndices.bytes.size(), 1u);
         }},
        {"layer-past-prototypes", [](StoredTerrainData& s) { s.detail.patches[1].layerIndices.bytes[0] = 9; },
         "1 layers name missing prototypes",
         [](TerrainData& t) {
             // Layer 9 does not exist among two prototypes. The layer goes together with its own
             // 256 counts, so {9, 0} with 512 counts becomes {0} with 256. Removing the index
             // alone would leave the counts out of step with the layers.
             const DetailPatch& patch = t.GetDetailDatabase().GetPatches()[1];
             EXPECT_EQ(patch.layerIndices.bytes, std::vector<uint8_t>{0});
             EXPECT_EQ(patch.numberOfObjects.bytes.size(), 256u);
         }},
        {"tree-index-past-prototypes", [](StoredTerrainData& s) { s.detail.treeInstances[1].index = 9; },
         "instance 1 names prototype 9 of 2",
         [](TerrainData& t) { EXPECT_EQ(t.GetTreeDatabase().GetInstances().size(), 2u); }},
        {"tree-index-negative",
         [](StoredTerrainData& s) {
             // Two of the three trees get different negative indices. The message has to count
             // both, and one tree remains.
             s.detail.treeInstances[0].index = -1;
             s.detail.treeInstances[2].index = -5;
         },
         "2 tree instances name missing prototypes",
         [](TerrainData& t) { EXPECT_EQ(t.GetTreeDatabase().GetInstances().size(), 1u); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // A new terrain for each case, so that damage does not add up from one case to the next.
        StoredTerrainData stored = FilledStoredTerrain();
        stored.name = "Damaged";
        c.damage(stored);
        const std::string name = std::string(c.file) + ".assets";
        ASSERT_TRUE(WriteTerrainFile(name, stored, false, true));
        StandalonePersistentManager manager(2);
        SourcedLogCapture log;
        TerrainData* terrain = static_cast<TerrainData*>(LoadTracked(manager, name, 1));
        ASSERT_NE(terrain, nullptr);
        const SourcedLogCapture::Entry* entry = log.Find(c.message);
        // On failure this prints the first message that was logged, which shows whether the text
        // differs or no error came at all.
        ASSERT_NE(entry, nullptr) << (log.entries().empty() ? std::string("no log") : log.entries()[0].message);
        EXPECT_NE(entry->message.find("Terrain data 'Damaged'"), std::string::npos) << entry->message;
        EXPECT_EQ(entry->instanceID, terrain->GetInstanceID());
        c.check(*terrain);

        // The mended terrain is safe to use.
        Heightmap& heightmap = terrain->GetHeightmap();
        // The block is sized from the mended heightmap: 33 x 33 where it was replaced, 65 x 65
        // where other parts were damaged. Writing all samples touches the whole grid, which would
        // expose arrays that do not fit each other.
        std::vector<float> all(size_t(heightmap.GetWidth()) * size_t(heightmap.GetHeight()), 0.5f);
        EXPECT_TRUE(heightmap.SetHeights(0, 0, heightmap.GetWidth(), heightmap.GetHeight(), all.data(), all.size(), false));
        heightmap.SetSize(Vector3f(100, 50, 100));
        // The limit is inclusive, since levels count from 0: a heightmap with 2 levels has patches
        // at levels 0, 1 and 2. The bounds are not compared; the point is that the lookup works on
        // each level.
        for (int level = 0; level <= heightmap.GetLevels(); level++)
            heightmap.GetPatchBounds(0, 0, level);
        terrain->GetTreeDatabase().RecalculateTreePositions();
        // The file holds the terrain alone, so one path ID is enough.
        UnloadFile(manager, name, 1);
    }
}

TEST_F(TerrainDataTest, AlphaTexturesOfAnotherSizeThanTheAlphamapAreDropped)
{
    StoredTerrainData stored = FilledStoredTerrain();
    stored.name = "Painted";
    // Matches the first texture in both directions and the second in height alone, 8 x 16, so a
    // check of one side would not be enough.
    stored.splat.alphamapResolution = 16;
    Texture2D& fits = MakeObject<Texture2D>();
    ASSERT_TRUE(fits.InitTexture(16, 16, kTexFormatARGB32, 0));
    Texture2D& small = MakeObject<Texture2D>();
    ASSERT_TRUE(small.InitTexture(8, 16, kTexFormatARGB32, 0));
    // The references follow the order of the list given to WriteTerrainFile: path ID 2 is the
    // fitting texture, path ID 3 the small one.
    stored.splat.alphaTextures = {FileReference<Texture2D>(2), FileReference<Texture2D>(3)};
    ASSERT_TRUE(WriteTerrainFile("alpha-size.assets", stored, false, true, {&fits, &small}));

    StandalonePersistentManager manager(2);
    SourcedLogCapture log;
    TerrainData* terrain = static_cast<TerrainData*>(LoadTracked(manager, "alpha-size.assets", 1));
    ASSERT_NE(terrain, nullptr);
    const SourcedLogCapture::Entry* entry = log.Find("alpha textures whose size");
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->message.find("Terrain data 'Painted' has 1 alpha textures"), std::string::npos) << entry->message;
    // The message counts textures from 0, so texture 1 is the second of the list.
    EXPECT_NE(entry->message.find("alpha texture 1 is 8 x 16"), std::string::npos) << entry->message;
    // The fitting texture stays, the other one is no longer referred to.
    std::vector<uint8_t> written = WriteFixtureBytes(*terrain);
    // The references are examined by writing the terrain out and reading the bytes into the
    // fixture's own structure.
    StoredTerrainData read;
    ReadFixtureBytes(read, written);
    // The list keeps its two entries and the refused one becomes a null reference, so the textures
    // after a dropped one would keep their position.
    ASSERT_EQ(read.splat.alphaTextures.size(), 2u);
    EXPECT_NE(read.splat.alphaTextures[0].GetInstanceID(), 0);
    EXPECT_EQ(read.splat.alphaTextures[1].GetInstanceID(), 0);
    // Three objects: the terrain and the two textures.
    UnloadFile(manager, "alpha-size.assets", 3);
}
