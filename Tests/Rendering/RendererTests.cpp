/*
 * Exercises a renderer component through TestRenderer, whose local bounds the test sets: stored
 * byte layout, lightmap and material slots, scene membership, visibility messages and bounds. A
 * new renderer first waits in a shared update list, and UpdateQueuedRenderers moves it into
 * m_Scene, so tests that need a registered node make that call first. Frame numbers given to
 * RefreshVisibleRecord and EndFrameVisibility then decide which visibility messages go out, and
 * the probe on the same game object appends them to Heard(). The update list and Heard() outlive a
 * single test, so tear-down empties the first and set-up the second.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Rendering/RenderingTestSupport.h"

namespace
{
class RendererTest : public RendererTestBase
{
protected:
    void SetUp() override
    {
        EnsureTestRendererClasses();
        RendererTestBase::SetUp();
        // Heard() is one static list for the whole process. Without the clear, messages from an
        // earlier test would sit in front and break the comparisons of the full list.
        Heard().clear();
    }

    // An active game object named name with a transform, a test renderer and a probe.
    TestRenderer& NewRenderer(const char* name = "R")
    {
        // The empty list still gives a Transform, which NewGameObject adds itself. It also records
        // the object in m_GameObjects, so tear-down destroys it; the returned renderer goes with
        // its game object and must not be passed to Track.
        GameObject& gameObject = NewGameObject({});
        // The probe records messages under this name, so a renderer named "R" is heard as "+R" and
        // "-R".
        gameObject.SetName(name);
        CreateAndAttachComponent(gameObject, VisibilityProbe::kClassID);
        return *static_cast<TestRenderer*>(CreateAndAttachComponent(gameObject, TestRenderer::kClassID));
    }
    bool InScene(Renderer& renderer) { return renderer.GetSceneNode().IsLinked(); }
};

// --- Serialized layout -----------------------------------------------------------------------------------

TEST_F(RendererTest, SerializedLayoutHasTheFieldsInOrderWithTheirTypesAndFlags)
{
    TestRenderer& renderer = NewRenderer();
    TypeTree tree = GenerateFixtureTypeTree(renderer, "MeshRenderer");
    struct Expected
    {
        const char* name;
        const char* type;
        uint32_t metaFlags;
    };
    // The flags column holds the low 12 bits of the meta flags. The 0 in the m_GameObject row is a
    // filler, since the loop skips the flag comparison for the first child.
    const Expected expected[] = {
        {"m_GameObject", "PPtr<GameObject>", 0},
        {"m_Enabled", "bool", 1},
        {"m_CastShadows", "bool", 0},
        {"m_ReceiveShadows", "bool", 0},
        {"m_LightmapIndex", "UInt8", 1},
        {"m_LightmapTilingOffset", "Vector4f", 1},
        {"m_Materials", "vector", 2},
        {"m_SubsetIndices", "vector", 1},
        {"m_StaticBatchRoot", "PPtr<Transform>", 1},
    };
    // Has to stop the test on a mismatch: the loop below walks the children but indexes expected,
    // so an extra child would read past the end of the array.
    ASSERT_EQ(tree.m_Children.size(), std::size(expected));
    size_t i = 0;
    for (const TypeTree& child : tree.m_Children)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(child.m_Name, expected[i].name);
        EXPECT_EQ(child.m_Type, expected[i].type);
        if (i > 0)
        {
            EXPECT_EQ(child.m_MetaFlag & 0xFFF, expected[i].metaFlags);
        }
        // The one-byte fields lie back to back.
        EXPECT_EQ(child.m_MetaFlag & kAlignBytesFlag, 0u);
        i++;
    }
    EXPECT_EQ(tree.m_Version, 1);
    const TypeTree* material = FindTypeTreeNodeByPath(tree, "m_Materials.Array.data");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->m_Type, "PPtr<Material>");
    const TypeTree* subset = FindTypeTreeNodeByPath(tree, "m_SubsetIndices.Array.data");
    ASSERT_NE(subset, nullptr);
    EXPECT_EQ(subset->m_Type, "UInt32");
}

TEST_F(RendererTest, FieldsReadBackWithEveryReader)
{
    TestRenderer& source = NewRenderer();
    source.SetEnabled(false);
    source.SetCastShadows(false);
    source.SetLightmapIndex(7);
    source.SetLightmapTilingOffset(Vector4f(0.5f, 0.25f, 0.125f, 2.0f));
    source.SetMaterialCount(2);
    // These IDs need no live objects behind them, because the test compares the stored IDs after
    // reading and does not load what they refer to.
    source.SetMaterialAt(PPtr<Material>(InstanceID(-4242)), 1);
    // Setting entry 1 also creates entry 0 with its identity value 0, which is why two sub-set
    // entries are written and read back below.
    source.SetSubsetIndex(1, 5);
    source.SetStaticBatchRoot(PPtr<Transform>(InstanceID(-5050)));

    std::vector<uint8_t> bytes = WriteFixtureBytes(source);
    // Component reference 8, four single bytes, 16 of floats, materials 4 + 2 x 8, sub-sets
    // 4 + 2 x 4, batch root 8.
    ASSERT_EQ(bytes.size(), 8u + 4 + 16 + 20 + 12 + 8);
    EXPECT_EQ(bytes[8], 0);  // m_Enabled
    EXPECT_EQ(bytes[9], 0);  // m_CastShadows
    EXPECT_EQ(bytes[10], 1); // m_ReceiveShadows
    EXPECT_EQ(bytes[11], 7); // m_LightmapIndex
    float x;
    // Copied out with memcpy because a byte buffer must not be read through a float pointer.
    memcpy(&x, &bytes[12], 4);
    EXPECT_EQ(x, 0.5f);

    TypeTree tree = GenerateFixtureTypeTree(source, "MeshRenderer");
    // The same data big-endian: every 4-byte word reversed, the four single bytes as they are.
    std::vector<uint8_t> swapped = bytes;
    // Walking in steps of 4 works because the multi-byte values start on multiples of 4 and the
    // total of 68 is one too. Offset 8 is the word made of the four one-byte fields. An 8-byte
    // object reference is swapped as two separate words, not as one 8-byte number.
    for (size_t offset = 0; offset < swapped.size(); offset += 4)
    {
        if (offset != 8)
            std::reverse(swapped.begin() + long(offset), swapped.begin() + long(offset) + 4);
    }
    for (int reader = 0; reader < 3; reader++)
    {
        SCOPED_TRACE(reader);
        // A fresh object for each reader, so that values left by the previous reader cannot make a
        // failed read pass.
        TestRenderer& read = *Track(static_cast<TestRenderer*>(Object::CreateByClassID(TestRenderer::kClassID)));
        if (reader == 0)
            ReadFixtureBytes(read, bytes);
        else if (reader == 1)
            ReadFixtureBytes(read, swapped, kSwapEndianess);
        else
            ReadFixtureBytesChecked(read, "MeshRenderer", tree, bytes);
        EXPECT_FALSE(read.GetEnabled());
        EXPECT_FALSE(read.GetCastShadows());
        // The source did not touch this field, so true here is the default carried through the
        // bytes. It also shows that the neighbouring single bytes, all different from their
        // defaults, were not mixed up with it.
        EXPECT_TRUE(read.GetReceiveShadows());
        EXPECT_EQ(read.GetLightmapIndex(), 7);
        // w is the last of the four floats, at offset 24, so a right value shows that the reader
        // went through the vector in step.
        EXPECT_EQ(read.GetLightmapTilingOffset().w, 2.0f);
        ASSERT_EQ(read.GetMaterialCount(), 2);
        EXPECT_EQ(read.GetMaterial(0).GetInstanceID(), 0);
        EXPECT_EQ(read.GetMaterial(1).GetInstanceID(), -4242);
        ASSERT_EQ(read.GetSubsetIndices().size(), 2u);
        EXPECT_EQ(read.GetSubsetIndex(0), 0);
        EXPECT_EQ(read.GetSubsetIndex(1), 5);
        EXPECT_EQ(read.GetStaticBatchRoot().GetInstanceID(), -5050);
    }
}

// Damaged bytes: every reader reports the corruption, stays inside the data and allocates nothing
// for counts the bytes cannot hold; the repair after loading keeps the sub-sets in step.
TEST_F(RendererTest, DamagedStoredBytesAreReportedByEveryReader)
{
    TestRenderer& source = NewRenderer();
    source.SetMaterialCount(2);
    source.SetSubsetIndex(1, 5);
    const std::vector<uint8_t> bytes = WriteFixtureBytes(source);
    const TypeTree tree = GenerateFixtureTypeTree(source, "MeshRenderer");
    // Component reference, four single bytes, tiling offset, materials (count at 28), sub-sets
    // (count at 48), batch root.
    ASSERT_EQ(bytes.size(), 68u);
    // Pins the offsets that the damage table overwrites: 8 + 4 + 16 = 28 for the material count,
    // then 4 + 2 x 8 = 20 bytes of materials bring the sub-set count to 48. A layout change stops
    // the test here instead of damaging some other field.
    ASSERT_EQ(bytes[28], 2);
    ASSERT_EQ(bytes[48], 2);

    enum Reader { kPlain, kSwapped, kChecked };
    // Returns true when the read logged exactly one entry and that entry reports corruption. The
    // data comes in by value because the swapped case reverses words in place.
    const auto read = [&](std::vector<uint8_t> data, Reader reader) {
        if (reader == kSwapped)
        {
            // Truncated data may end inside a word, and that tail is left unreversed. With 30
            // bytes, the last word turned round is at 24, since 28 + 4 exceeds 30.
            for (size_t offset = 0; offset + 4 <= data.size(); offset += 4)
            {
                if (offset != 8)
                    std::reverse(data.begin() + long(offset), data.begin() + long(offset) + 4);
            }
        }
        LogRecorder log;
        TestRenderer& read = *Track(static_cast<TestRenderer*>(Object::CreateByClassID(TestRenderer::kClassID)));
        int64_t end = reader == kChecked ? ReadFixtureBytesChecked(read, "MeshRenderer", tree, data)
                                         : ReadFixtureBytes(read, data, reader == kSwapped ? uint32_t(kSwapEndianess) : 0u);
        EXPECT_LE(end, int64_t(data.size()));
        // Runs the repair before the sizes are compared, because a read that stops part way can
        // leave materials and sub-sets with different counts.
        read.CheckConsistency();
        EXPECT_TRUE(read.GetSubsetIndices().empty() || read.GetSubsetIndices().size() == read.GetMaterialArray().size());
        // Asking for a single entry also catches a reader that reports the same damage twice or
        // logs something else on the way.
        return log.entries().size() == 1 && log.Count("is corrupted") == 1;
    };

    for (Reader reader : {kPlain, kSwapped, kChecked})
    {
        SCOPED_TRACE(reader);
        // The control case: intact bytes must log no corruption, otherwise the true results below
        // would say nothing about the damage.
        ASSERT_FALSE(read(bytes, reader));
        // Steps of 3 put the cuts both inside fields and on their edges. The last cut is at 66 of
        // 68 bytes, so even the longest one leaves the batch root incomplete.
        for (size_t cut = 0; cut < bytes.size(); cut += 3)
            EXPECT_TRUE(read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)), reader)) << "cut at " << cut;

        struct Damage
        {
            const char* what;
            size_t offset;
            uint32_t value;
        };
        // The counts are picked to upset size arithmetic. 0x7FFFFFFF is the largest signed 32-bit
        // value, 0xFFFFFFFF is -1 when signed, and 0x20000000 entries of 4 bytes make 0x80000000
        // bytes, one more than a signed 32-bit size can hold.
        const Damage damages[] = {
            {"material count", 28, 0x7FFFFFFF},
            {"negative material count", 28, 0xFFFFFFFF},
            {"sub-set count", 48, 0x20000000},
        };
        for (const Damage& damage : damages)
        {
            std::vector<uint8_t> damaged = bytes;
            // The damage goes in before read() swaps the words, so the swapped reader meets the
            // same count as the other two.
            memcpy(&damaged[damage.offset], &damage.value, 4);
            EXPECT_TRUE(read(damaged, reader)) << damage.what;
        }
    }
}

TEST_F(RendererTest, SceneAndPipelineLayouts)
{
    TypeTree sceneTree = GenerateFixtureTypeTree(*m_Scene, "Scene");
    ASSERT_EQ(sceneTree.m_Children.size(), 2u);
    EXPECT_EQ(sceneTree.m_Children.front().m_Name, "m_PVSData");
    // Unlike the renderer's one-byte fields, this byte array carries the align flag, because its
    // length can be any number and a 4-byte count follows it.
    EXPECT_NE(sceneTree.m_Children.front().m_MetaFlag & kAlignBytesFlag, 0u);
    const TypeTree* object = FindTypeTreeNodeByPath(sceneTree, "m_PVSObjectsArray.Array.data");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_Type, "PPtr<Renderer>");
    // Three data bytes are padded to four before the object array.
    std::vector<uint8_t> bytes = HexBytes("03000000 0A0B0C00 01000000 FEFFFFFF 00000000");
    Scene& read = *Track(static_cast<Scene*>(Object::CreateByClassID(ClassID::Scene)));
    // The end position equals the full 20 bytes only if the padding is skipped exactly once.
    EXPECT_EQ(ReadFixtureBytes(read, bytes), int64_t(bytes.size()));
    ASSERT_EQ(read.GetPVSData().size(), 3u);
    EXPECT_EQ(read.GetPVSData()[2], 0x0C);
    ASSERT_EQ(read.GetPVSObjectsArray().size(), 1u);
    EXPECT_EQ(read.GetPVSObjectsArray()[0].GetInstanceID(), -2);

    Pipeline& pipeline = *Track(static_cast<Pipeline*>(Object::CreateByClassID(ClassID::Pipeline)));
    TypeTree pipelineTree = GenerateFixtureTypeTree(pipeline, "Pipeline");
    ASSERT_EQ(pipelineTree.m_Children.size(), 1u);
    EXPECT_EQ(pipelineTree.m_Children.front().m_Name, "m_GameObject");
}

// --- Lightmap index ----------------------------------------------------------------------------------------

TEST_F(RendererTest, LightmapIndexStoresMinusOneAndOutOfRangeAsNone)
{
    struct Case
    {
        int set;
        int signedIndex;
        bool lightmapped;
        bool hasIndex;
        bool error;
    };
    // The index is stored in one byte, with 255 standing for none. So -1 and 255 both read back as
    // -1 without an error, while 300 and -2 also end as none but log one. 254 is the odd case: it
    // counts as an index, yet the renderer is not lightmapped.
    const Case cases[] = {
        {-1, -1, false, false, false}, {0, 0, true, true, false},     {253, 253, true, true, false},
        {254, 254, false, true, false}, {255, -1, false, false, false}, {300, -1, false, false, true},
        {-2, -1, false, false, true},
    };
    TestRenderer& renderer = NewRenderer();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.set);
        // Starts from a valid index, so that a result of -1 proves the call overwrote the old
        // value instead of just leaving an earlier -1 in place.
        renderer.SetLightmapIndex(5);
        LogRecorder log;
        renderer.SetLightmapIndex(c.set);
        EXPECT_EQ(renderer.GetLightmapIndexSigned(), c.signedIndex);
        EXPECT_EQ(renderer.IsLightmapped(), c.lightmapped);
        EXPECT_EQ(renderer.HasLightmapIndex(), c.hasIndex);
        EXPECT_EQ(log.Count("Lightmap index must be less than 256"), c.error ? 1 : 0);
    }
    // The message names its source file without the extension.
    static std::string file;
    // The hook is a lambda without captures, so it can hand its result out only through something
    // like the static string above.
    SetLogEntryHook([](const char*, std::string&, std::string&, int, std::string& source, int&, uint32_t, int) {
        file = source;
    });
    // 256 is the first value above the stored byte's range, so it is enough to trigger the
    // message.
    renderer.SetLightmapIndex(256);
    // The hook is global state; left installed, it would go on receiving the log entries of later
    // tests.
    SetLogEntryHook(nullptr);
    EXPECT_EQ(file, "Runtime/Camera/BaseRenderer");
}

// --- Materials ---------------------------------------------------------------------------------------------

TEST_F(RendererTest, MaterialSlotsGrowWithNullsAndSubsetIndicesFollowWhenBatched)
{
    TestRenderer& renderer = NewRenderer();
    // A new component has exactly one slot.
    ASSERT_EQ(renderer.GetMaterialCount(), 1);
    renderer.SetMaterialAt(PPtr<Material>(InstanceID(-100)), 0);
    renderer.SetMaterialCount(3);
    EXPECT_EQ(renderer.GetMaterial(0).GetInstanceID(), -100);
    EXPECT_EQ(renderer.GetMaterial(2).GetInstanceID(), 0);
    EXPECT_EQ(renderer.GetMaterial(3).GetInstanceID(), 0); // out of range reads as null
    EXPECT_TRUE(renderer.GetSubsetIndices().empty());
    // With no sub-set table, a slot's index reads as the slot number itself.
    EXPECT_EQ(renderer.GetSubsetIndex(2), 2);

    {
        LogRecorder log;
        renderer.SetMaterialAt(PPtr<Material>(InstanceID(-102)), 3);
        EXPECT_EQ(log.Count("out of range"), 1);
        // Writing one past the end is refused with a message; growing the list takes
        // SetMaterialCount.
        EXPECT_EQ(renderer.GetMaterialCount(), 3);
    }

    // Statically batched: longer material lists extend the sub-sets with identity entries.
    renderer.SetSubsetIndex(0, 9);
    renderer.SetMaterialCount(5);
    ASSERT_EQ(renderer.GetSubsetIndices().size(), 5u);
    // Entry 0 keeps the 9 that was set, and the others equal their own position, including 3 and
    // 4, which the growth from three to five slots added.
    const int expected[] = {9, 1, 2, 3, 4};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(renderer.GetSubsetIndex(i), expected[i]);

    // The reset cuts the list back to one slot but keeps what the first slot held, so -100 is
    // still there.
    renderer.ResetFromContext();
    EXPECT_EQ(renderer.GetMaterialCount(), 1);
    EXPECT_EQ(renderer.GetMaterial(0).GetInstanceID(), -100);
}

TEST_F(RendererTest, MaterialInstanceReplacesTheSharedMaterialOnce)
{
    TestRenderer& renderer = NewRenderer();
    // Materials without a shader use the default shader, made on first use: deleted last.
    Track(GetDefaultShader());
    // Tracked after the shader because tear-down deletes m_Objects from back to front, which
    // removes the materials while the default shader still exists.
    Material* shared = Track(Material::Create(kAfterLoadInstantiate));
    ASSERT_NE(shared, nullptr);
    renderer.SetMaterialAt(PPtr<Material>(shared), 0);
    // Tracked once, at the call that makes the instance. The later call returns the same pointer,
    // and tracking that as well would delete it twice.
    Material* instance = Track(renderer.GetMaterialInstance(0));
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance, shared);
    EXPECT_EQ(renderer.GetMaterialCount(), 1);
    EXPECT_EQ(renderer.GetMaterial(0).GetInstanceID(), instance->GetInstanceID());
    // The renderer's own instance is kept.
    EXPECT_EQ(renderer.GetMaterialInstance(0), instance);
    EXPECT_EQ(renderer.GetMaterialCount(), 1);
}

// --- Scene registration ----------------------------------------------------------------------------------

TEST_F(RendererTest, SceneRegistrationFollowsEnabledVisibleAndActiveThroughTheQueue)
{
    TestRenderer& renderer = NewRenderer();
    GameObject& gameObject = renderer.GetGameObject();
    // Attaching to an active game object only queues the renderer; its node is linked when the
    // queue runs.
    EXPECT_TRUE(renderer.IsInUpdateList());
    EXPECT_FALSE(InScene(renderer));
    Renderer::UpdateQueuedRenderers();
    EXPECT_FALSE(renderer.IsInUpdateList());
    ASSERT_TRUE(InScene(renderer));
    EXPECT_EQ(m_Scene->GetDynamicNodes().Count(), 1u);

    // Each way out leaves the scene at once; each way back waits for the queue.
    struct Step
    {
        const char* name;
        void (*leave)(TestRenderer&);
        void (*back)(TestRenderer&);
    };
    // The lambdas capture nothing, so they convert to the plain function pointers in Step. Each
    // step ends with the renderer back in the scene, which is the state the next one starts from.
    const Step steps[] = {
        {"disable", [](TestRenderer& r) { r.SetEnabled(false); }, [](TestRenderer& r) { r.SetEnabled(true); }},
        {"invisible", [](TestRenderer& r) { r.UpdateVisibility(false); }, [](TestRenderer& r) { r.UpdateVisibility(true); }},
        {"deactivate", [](TestRenderer& r) { r.GetGameObject().Deactivate(0); },
         [](TestRenderer& r) { r.GetGameObject().Activate(); }},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.leave(renderer);
        EXPECT_FALSE(InScene(renderer));
        // Leaving must not queue the renderer either, or the next queue run would have it to
        // process although it has just gone out.
        EXPECT_FALSE(renderer.IsInUpdateList());
        EXPECT_TRUE(m_Scene->GetDynamicNodes().IsEmpty());
        step.back(renderer);
        EXPECT_FALSE(InScene(renderer));
        EXPECT_TRUE(renderer.IsInUpdateList());
        Renderer::UpdateQueuedRenderers();
        EXPECT_TRUE(InScene(renderer));
    }

    // A disabled renderer on a game object that is activated stays out.
    renderer.SetEnabled(false);
    gameObject.Deactivate(0);
    gameObject.Activate();
    // Running the queue rules out that the renderer is merely waiting: it stays out because it is
    // disabled, even though its game object is active again.
    Renderer::UpdateQueuedRenderers();
    EXPECT_FALSE(InScene(renderer));
}

TEST_F(RendererTest, QueueRunsInOrderAndMembershipIsIdempotent)
{
    TestRenderer& a = NewRenderer("a");
    TestRenderer& b = NewRenderer("b");
    TestRenderer& c = NewRenderer("c");
    // The three renderers were queued when they were attached. Emptying the list first means that
    // the order seen below comes from the calls in this test.
    Renderer::UpdateQueuedRenderers();
    a.SetInUpdateList(true);
    b.SetInUpdateList(true);
    a.SetInUpdateList(true); // already there: keeps its place
    c.SetInUpdateList(true);
    c.SetInUpdateList(false);
    std::vector<std::string> order;
    for (Renderer* renderer : Renderer::GetRendererUpdateList())
        order.push_back(renderer->GetName());
    // a keeps its first place despite the second call, and c is gone because it was taken out
    // again before the list was read.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    Renderer::UpdateQueuedRenderers();
    EXPECT_TRUE(Renderer::GetRendererUpdateList().IsEmpty());
}

TEST_F(RendererTest, DeletingARegisteredRendererLeavesTheSceneAndTheQueue)
{
    TestRenderer& registered = NewRenderer();
    Renderer::UpdateQueuedRenderers();
    m_Scene->CreateVisibleRecord(registered.GetSceneNode(), 1);
    // Created after the queue run, so this renderer is still waiting in the list while the first
    // one is in the scene with a visible record.
    TestRenderer& queued = NewRenderer();
    // The count is not tied to this scene object, so the test compares it before and after instead
    // of expecting a fixed number.
    int records = Scene::GetVisibleRecordCount();
    DestroyObjectImmediately(&registered.GetGameObject());
    DestroyObjectImmediately(&queued.GetGameObject());
    // Both game objects are already destroyed. Tear-down walks this list and would destroy them a
    // second time through stale pointers.
    m_GameObjects.clear();
    EXPECT_TRUE(m_Scene->GetDynamicNodes().IsEmpty());
    EXPECT_TRUE(Renderer::GetRendererUpdateList().IsEmpty());
    EXPECT_EQ(Scene::GetVisibleRecordCount(), records - 1);
}

// --- Visibility --------------------------------------------------------------------------------------------

TEST_F(RendererTest, VisibleRecordsSendVisibleOnceAndInvisibleWhenNotStamped)
{
    TestRenderer& renderer = NewRenderer("R");
    Renderer::UpdateQueuedRenderers();
    SceneNode& node = renderer.GetSceneNode();

    // Two cameras in frame 1: one message.
    m_Scene->RefreshVisibleRecord(node, 1);
    m_Scene->RefreshVisibleRecord(node, 1);
    EXPECT_TRUE(renderer.IsVisibleInScene());
    // The record was stamped with frame 1, so ending frame 1 leaves the renderer visible and sends
    // nothing.
    m_Scene->EndFrameVisibility(1);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"+R"}));

    // Not seen in frame 2: invisible at its end; seen again in frame 3: visible again.
    m_Scene->EndFrameVisibility(2);
    EXPECT_FALSE(renderer.IsVisibleInScene());
    m_Scene->RefreshVisibleRecord(node, 3);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"+R", "-R", "+R"}));

    // Stamps compare in 16 bits.
    m_Scene->EndFrameVisibility(3 + 65536);
    // 3 + 65536 has the same low 16 bits as the stamp 3, so the record still counts as seen in the
    // frame that ends.
    EXPECT_TRUE(renderer.IsVisibleInScene());

    // Leaving the scene while visible sends one invisible message, from the renderer.
    renderer.SetEnabled(false);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"+R", "-R", "+R", "-R"}));
    // Ending a later frame must not repeat the message for a renderer that has already left, so
    // the list stays at four entries.
    m_Scene->EndFrameVisibility(4);
    EXPECT_EQ(Heard().size(), 4u);

    // Flushing the scene makes every visible renderer invisible.
    renderer.SetEnabled(true);
    // Enabling only queues the renderer, so the queue has to run before its node is in the scene
    // and can be stamped as visible.
    Renderer::UpdateQueuedRenderers();
    m_Scene->RefreshVisibleRecord(node, 5);
    m_Scene->DestroyAllVisibleRecords();
    EXPECT_EQ(Heard().back(), "-R");
    EXPECT_FALSE(renderer.IsVisibleInScene());
}

// --- Bounds ---------------------------------------------------------------------------------------------

TEST_F(RendererTest, WorldBoundsFollowTheTransformWhileRegisteredAndWhenAdded)
{
    TestRenderer& renderer = NewRenderer();
    renderer.localBounds = AABB(Vector3f(1, 0, 0), Vector3f(1, 2, 3));
    Transform& transform = *renderer.GetGameObject().GetComponent<Transform>();
    transform.SetLocalScale(Vector3f(2, 1, 1));
    transform.SetLocalPosition(Vector3f(10, 0, 0));

    // Changed while queued: computed when added.
    Renderer::UpdateQueuedRenderers();
    // A reference, not a copy, so the checks further down see the node's box as it is at that
    // moment.
    const AABB& node = renderer.GetSceneNode().worldAABB;
    // The local centre x of 1 is scaled by 2 and moved by 10, giving 12. The extents (1, 2, 3)
    // become (2, 2, 3), as only x is scaled.
    ExpectVectorNear(node.m_Center, Vector3f(12, 0, 0));
    ExpectVectorNear(node.m_Extent, Vector3f(2, 2, 3));

    // Changed while registered: refreshed at once. A quarter turn about z swaps x and y.
    transform.SetLocalRotation(FromToRotation(Vector3f(1, 0, 0), Vector3f(0, 1, 0)));
    // The scaled centre offset (2, 0, 0) turns into (0, 2, 0) and the position adds 10 to x. The x
    // and y extents are both 2, so the swap shows in the centre and not in the extents.
    ExpectVectorNear(node.m_Center, Vector3f(10, 2, 0));
    ExpectVectorNear(node.m_Extent, Vector3f(2, 2, 3));
    EXPECT_FALSE(renderer.IsBoundsDirty());

    // Changed while out of the scene: marked, then computed when added again.
    renderer.SetEnabled(false);
    transform.SetLocalPosition(Vector3f(0, 0, 5));
    EXPECT_TRUE(renderer.IsBoundsDirty());
    renderer.SetEnabled(true);
    Renderer::UpdateQueuedRenderers();
    // The rotation is kept, so the offset is still (0, 2, 0), now added to the position (0, 0, 5).
    ExpectVectorNear(node.m_Center, Vector3f(0, 2, 5));
    EXPECT_FALSE(renderer.IsBoundsDirty());

    // The layer follows the game object.
    renderer.GetGameObject().SetLayer(5);
    EXPECT_EQ(renderer.GetSceneNode().layer, 5);
}

TEST_F(RendererTest, VisibleRecordHoldsTheRenderMatrixAndNonUniformlyScaledLocalBounds)
{
    TestRenderer& renderer = NewRenderer();
    renderer.localBounds = AABB(Vector3f(1, 1, 1), Vector3f(1, 1, 1));
    Transform& transform = *renderer.GetGameObject().GetComponent<Transform>();
    transform.SetLocalPosition(Vector3f(0, 3, 0));
    transform.SetLocalScale(Vector3f(1, 2, 1));
    Renderer::UpdateQueuedRenderers();
    m_Scene->CreateVisibleRecord(renderer.GetSceneNode(), 1);
    // Held by reference across the refresh below, which updates this same record in place.
    const VisibleRecord& record = *renderer.GetSceneNode().visibleRecord;
    EXPECT_TRUE(record.transformType & Transform::kNonUniformScaleTransform);
    // The matrix leaves a non-uniform scale out; the bounds carry it.
    ExpectVectorNear(record.worldMatrix.MultiplyPoint3(Vector3f(0, 1, 0)), Vector3f(0, 4, 0));
    // The bounds take the scale but not the position: y is 1 x 2 = 2, without the 3 of the
    // translation. The matrix check above gives 1 + 3 = 4, without the scale.
    ExpectVectorNear(record.bounds.m_Center, Vector3f(1, 2, 1));
    ExpectVectorNear(record.bounds.m_Extent, Vector3f(1, 2, 1));
    EXPECT_EQ(record.invScale, 1.0f);

    // A change while visible marks the record out of date; the next refresh recomputes it.
    transform.SetLocalScale(Vector3f(2, 2, 2));
    EXPECT_EQ(record.flags & (VisibleRecord::kMatrixOutOfDate | VisibleRecord::kBoundsOutOfDate), 12);
    m_Scene->RefreshVisibleRecord(renderer.GetSceneNode(), 2);
    EXPECT_EQ(record.flags, 0);
    EXPECT_FALSE(record.transformType & Transform::kNonUniformScaleTransform);
    // A uniform scale goes into the matrix, so the point lands at 1 x 2 + 3 = 5. The bounds return
    // to their unscaled extents of 1, and invScale becomes 1 / 2.
    ExpectVectorNear(record.worldMatrix.MultiplyPoint3(Vector3f(0, 1, 0)), Vector3f(0, 5, 0));
    EXPECT_EQ(record.invScale, 0.5f);
    ExpectVectorNear(record.bounds.m_Extent, Vector3f(1, 1, 1));
}

TEST_F(RendererTest, StaticallyBatchedRendererUsesItsBatchRootOrTheSharedTransform)
{
    TestRenderer& renderer = NewRenderer();
    renderer.localBounds = AABB(Vector3f(1, 0, 0), Vector3f(1, 1, 1));
    Transform* own = renderer.GetGameObject().GetComponent<Transform>();
    own->SetLocalPosition(Vector3f(0, 5, 0));
    EXPECT_EQ(renderer.GetRenderTransform(), own);
    // Having a sub-set entry at all is what makes the renderer count as batched, even though this
    // one is the identity value.
    renderer.SetSubsetIndex(0, 0);
    GameObject& root = NewGameObject({});
    Transform* rootTransform = root.GetComponent<Transform>();
    rootTransform->SetLocalPosition(Vector3f(0, 0, 9));
    renderer.SetStaticBatchRoot(PPtr<Transform>(rootTransform));
    EXPECT_EQ(renderer.GetRenderTransform(), rootTransform);
    AABB world;
    renderer.GetWorldAABB(world);
    // The local centre (1, 0, 0) is moved by the root's z of 9. The renderer's own y of 5 must not
    // appear.
    ExpectVectorNear(world.m_Center, Vector3f(1, 0, 9));

    // A root that does not load: the shared transform (none exists before graphics start-up, and
    // the bounds stay local then).
    renderer.SetStaticBatchRoot(PPtr<Transform>(InstanceID(-987654)));
    EXPECT_EQ(renderer.GetRenderTransform(), GetRendererSharedTransform());
    renderer.GetWorldAABB(world);
    // Neither the 5 of its own transform nor the 9 of the former root may remain in the centre.
    ExpectVectorNear(world.m_Center, Vector3f(1, 0, 0));
}

TEST_F(RendererTest, GameObjectBoundsComeFromAUsableRendererElseNothing)
{
    TestRenderer& renderer = NewRenderer();
    renderer.localBounds = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    renderer.GetGameObject().GetComponent<Transform>()->SetLocalPosition(Vector3f(0, 0, 4));
    AABB world, local;
    EXPECT_TRUE(GetRendererOrMeshBounds(renderer.GetGameObject(), world));
    ExpectVectorNear(world.m_Center, Vector3f(0, 0, 4));
    EXPECT_TRUE(GetColliderSourceBounds(renderer.GetGameObject(), local));
    // The collider source bounds are local, so the position's z of 4, present in the world result,
    // is missing here.
    ExpectVectorNear(local.m_Center, Vector3f(0, 0, 0));

    // A disabled renderer still counts; an invisible one does not, and nothing else is there.
    renderer.SetEnabled(false);
    // No queue run is needed before this, since the bounds do not depend on the renderer being in
    // the scene.
    EXPECT_TRUE(GetRendererOrMeshBounds(renderer.GetGameObject(), world));
    renderer.UpdateVisibility(false);
    EXPECT_FALSE(GetRendererOrMeshBounds(renderer.GetGameObject(), world));
    // A failed query overwrites its output: world held the box around (0, 0, 4) from the call
    // before, so zero shows that it was cleared.
    EXPECT_EQ(world, AABB::zero);
    EXPECT_FALSE(GetColliderSourceBounds(renderer.GetGameObject(), local));
    EXPECT_EQ(local, AABB::zero);
}
}
