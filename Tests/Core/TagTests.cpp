/*
 * Exercises the tag and layer names, the TagManager that stores them, and the lookups and messages
 * that work on active game objects. The name tables, the message handler and the log hook are
 * global, so the fixture puts the default names back and empties the recorded lists before a test.
 * Objects made through its helpers are kept in a list and deleted afterwards. Serialization is
 * checked against a separately written copy of the stored layout, so that an error in the class's
 * own field order shows up as a difference.
 */
#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// The list lives for the whole process, because the static message callback has no other way to
// reach the running test. SetUp empties it, and a test that sends twice empties it in between.
std::vector<std::string>& Deliveries()
{
    static std::vector<std::string> deliveries;
    return deliveries;
}

// Class 178: records the name of its game object when "OnApplicationQuit" arrives, then runs its
// action.
class QuitReceiver : public Component
{
public:
    typedef Component Super;
    static constexpr int kClassID = 178;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "QuitReceiver"; }
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<QuitReceiver>(label, mode); }
    int GetClassID() const override { return kClassID; }

    QuitReceiver(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}

    // The cast relies on the callback being registered for class 178 alone. The name is recorded
    // before the action runs, so the list shows the order of arrival even when the action destroys
    // or deactivates other game objects.
    static void HandleQuit(Object* receiver, int, const MessagePayload&)
    {
        QuitReceiver& self = *static_cast<QuitReceiver*>(receiver);
        Deliveries().push_back(self.GetName());
        // Receivers start without an action, and calling an empty std::function would throw.
        if (self.action)
            self.action();
    }

    std::function<void()> action;
};

// Stands in for a camera: reports the Camera class and carries an enabled flag.
class FakeCamera : public Component
{
public:
    static constexpr bool kIsAbstract = false;
    FakeCamera(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}
    int GetClassID() const override { return ClassID::Camera; }

    // The query is handed a plain Component. The cast holds because the cameras in these tests are
    // made by AddCamera, which produces this class.
    static bool IsEnabled(Component& camera) { return static_cast<FakeCamera&>(camera).enabled; }

    bool enabled = true;
};

// Runs its work once per process, since classes and callbacks stay registered between tests. The
// callback is added before the message tables are built, and class 178 is registered only if it
// has no record yet.
void EnsureTagTestClasses()
{
    static bool done = false;
    if (done)
        return;
    EnsureMessageTables();
    if (Object::GetClassRecord(QuitReceiver::kClassID) == nullptr)
    {
        RegisterClassOfType<QuitReceiver>();
        Object::InitializeClassRegistry();
    }
    GetMessageHandler().RegisterMessageCallback(QuitReceiver::kClassID, kOnApplicationQuit, &QuitReceiver::HandleQuit, 0);
    GetMessageHandler().BuildTables();
    done = true;
}

// The TagManager's stored fields, written independently of the class.
struct StoredTagManager
{
    std::vector<std::string> tags;
    std::string layers[32];

    // Field order and names form the stored layout: the tag list, then "Builtin Layer 0" to
    // "Builtin Layer 7", then "User Layer 8" to "User Layer 31". The temporary string from Format
    // lives until the end of the full expression, so its c_str() stays valid during the call.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(tags, "tags");
        for (int layer = 0; layer < 32; layer++)
            transfer.Transfer(layers[layer],
                              Format(layer < 8 ? "Builtin Layer %d" : "User Layer %d", layer).c_str());
    }
};

class TagTest : public ::testing::Test
{
protected:
    // Putting the defaults back drops game tags and layers left by an earlier test. The log list
    // is emptied after that and before the hook goes in, so a test sees just its own messages.
    void SetUp() override
    {
        EnsureTagTestClasses();
        RegisterDefaultTagsAndLayers();
        Deliveries().clear();
        CapturedLogs().clear();
        SetLogEntryHook(&CaptureLog);
    }
    // Deletion runs from newest to oldest. Components are tracked after the game object they are
    // added to, so they go first. The camera query is taken out too, as it would cast another
    // test's cameras to FakeCamera.
    void TearDown() override
    {
        SetLogEntryHook(nullptr);
        SetCameraEnabledQuery(nullptr);
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            Object::DeleteObject(*it);
    }

    // Hands the object to the fixture for deletion in TearDown. It returns its argument so that a
    // creation call can be wrapped in place.
    Object* Track(Object* object)
    {
        m_Objects.push_back(object);
        return object;
    }
    // For objects a test deletes itself. The entry is taken off the list first; otherwise TearDown
    // would delete the same object a second time.
    void Destroy(Object* object)
    {
        std::erase(m_Objects, object);
        Object::DeleteObject(object);
    }
    // An id of 0 leaves the instance ID to the runtime, while the message order test passes 200 to
    // get the ID of a loaded object. Name and tag are set before activation, so the object is
    // already tagged when it becomes active.
    GameObject* NewGameObject(const char* name, uint16_t tag, bool active, InstanceID id = 0)
    {
        GameObject* gameObject = static_cast<GameObject*>(Track(Object::CreateByClassID(ClassID::GameObject, id)));
        gameObject->Reset();
        gameObject->SetName(name);
        gameObject->SetTag(tag);
        if (active)
            gameObject->Activate();
        return gameObject;
    }
    QuitReceiver* AddReceiver(GameObject* gameObject)
    {
        QuitReceiver* receiver = static_cast<QuitReceiver*>(Track(Object::CreateByClassID(QuitReceiver::kClassID)));
        gameObject->AddComponentInternal(receiver);
        return receiver;
    }
    // FakeCamera is not registered under a class ID, so CreateByClassID could not make one. It is
    // produced directly, and the instance ID then has to be assigned by hand.
    FakeCamera* AddCamera(GameObject* gameObject, bool enabled)
    {
        auto* camera = static_cast<FakeCamera*>(ProduceObjectOfClass<FakeCamera>(DefaultMemoryLabel(), kCreateObjectDefault));
        Object::AssignNewInstanceID(camera);
        Track(camera);
        camera->enabled = enabled;
        gameObject->AddComponentInternal(camera);
        return camera;
    }

    // Objects still to be deleted, in order of creation.
    std::vector<Object*> m_Objects;
};
}

TEST_F(TagTest, BuiltinNamesAndLookups)
{
    // An empty name marks a number that has no tag. Those rows are checked from number to name
    // only, because looking up "" gives -1.
    const std::pair<uint32_t, const char*> tags[] = {
        {0, "Untagged"}, {1, "Respawn"}, {2, "Finish"}, {3, "EditorOnly"}, {4, ""},
        {5, "MainCamera"}, {6, "Player"}, {7, "GameController"}, {8, ""}, {20000, ""},
    };
    for (const auto& [tag, name] : tags)
    {
        EXPECT_EQ(TagToString(tag), name) << tag;
        if (*name != 0)
        {
            EXPECT_EQ(StringToTag(name), int(tag)) << name;
        }
    }
    // Unknown, empty and differently cased names all give -1; "player" does not find "Player".
    EXPECT_EQ(StringToTag("Enemy"), -1);
    EXPECT_EQ(StringToTag(""), -1);
    EXPECT_EQ(StringToTag("player"), -1);

    const std::pair<uint32_t, const char*> layers[] = {
        {0, "Default"}, {1, "TransparentFX"}, {2, "Ignore Raycast"}, {3, ""}, {4, "Water"}, {5, ""}, {8, ""}, {31, ""},
    };
    for (const auto& [layer, name] : layers)
    {
        EXPECT_EQ(LayerToString(layer), name) << layer;
        if (*name != 0)
        {
            EXPECT_EQ(LayerNameToNumber(name), int(layer)) << name;
        }
    }
    EXPECT_EQ(LayerNameToNumber("Enemies"), -1);
    // Script input may lie outside the table: it has no name.
    for (uint32_t layer : {32u, 1000u, 0xFFFFFFFFu})
        EXPECT_EQ(LayerToString(layer), "") << layer;
    // Failed lookups in either direction log nothing.
    EXPECT_TRUE(CapturedLogs().empty());
}

TEST_F(TagTest, ReadingTheTagManagerReplacesTheGameNames)
{
    TagManager* manager = static_cast<TagManager*>(Track(Object::CreateByClassID(ClassID::TagManager)));
    SetManagerSlot(kTagManagerSlot, manager);
    // Names present before the read, on a tag number and a layer that the stored data also covers.
    // Both must be gone afterwards: 20000 becomes "Enemy" and layer 12 becomes empty.
    RegisterTag("Stale", 20000);
    RegisterLayer(12, "Stale layer");

    StoredTagManager stored;
    // Game tags are numbered by their place in the list, starting at 20000: "Enemy" gets 20000,
    // "Player" 20001 and the empty name 20002.
    stored.tags = {"Enemy", "Player", ""};
    stored.layers[0] = "Renamed default"; // names of built-in layers are not taken
    stored.layers[3] = "Three";
    stored.layers[8] = "Water";
    stored.layers[9] = "Enemies";
    std::vector<uint8_t> bytes = WriteFixtureBytes(stored);
    // Emptied right before the read, so that the count of two below covers the read alone.
    CapturedLogs().clear();
    ReadObjectFromMemory(*manager, bytes);
    // The manager is deleted in TearDown, so the global slot must not keep pointing to it.
    SetManagerSlot(kTagManagerSlot, nullptr);

    EXPECT_EQ(StringToTag("Enemy"), 20000);
    EXPECT_EQ(StringToTag("Stale"), -1);
    // A game tag with a built-in name keeps the built-in number; its own number still names it.
    EXPECT_EQ(StringToTag("Player"), 6);
    EXPECT_EQ(TagToString(20001), "Player");
    EXPECT_EQ(TagToString(20002), "");
    // Layers 0 to 7 keep their built-in names, so "Renamed default" and "Three" leave no trace.
    // Layer 8 does take "Water", but the name lookup still answers with built-in layer 4, just as
    // "Player" stays tag 6.
    EXPECT_EQ(LayerToString(0), "Default");
    EXPECT_EQ(LayerToString(3), "");
    EXPECT_EQ(LayerNameToNumber("Three"), -1);
    EXPECT_EQ(LayerToString(8), "Water");
    EXPECT_EQ(LayerNameToNumber("Water"), 4);
    EXPECT_EQ(LayerToString(9), "Enemies");
    EXPECT_EQ(LayerNameToNumber("Enemies"), 9);
    EXPECT_EQ(LayerToString(12), "");

    ASSERT_EQ(CapturedLogs().size(), 2u);
    // One message for the tag and one for the layer whose name was taken, with tags handled first.
    // The ignored built-in layer names and the empty tag cause none.
    EXPECT_EQ(CapturedLogs()[0].message, "Default GameObject Tag: Player already registered");
    EXPECT_EQ(CapturedLogs()[1].message, "Default GameObject BitMask: Water already registered");
    for (const CapturedLog& log : CapturedLogs())
    {
        EXPECT_EQ(log.mode, uint32_t(kLogModeLog));
        EXPECT_EQ(log.instanceID, manager->GetInstanceID());
    }

    // Written again: the same list, and the current layer names.
    WriteObjectToMemory(*manager, bytes);
    StoredTagManager written;
    // The count of bytes read equals the buffer size, so the independent layout accounts for
    // everything the manager wrote.
    EXPECT_EQ(ReadFixtureBytes(written, bytes), int64_t(bytes.size()));
    EXPECT_EQ(written.tags, stored.tags);
    EXPECT_EQ(written.layers[0], "Default");
    EXPECT_EQ(written.layers[3], "");
    EXPECT_EQ(written.layers[4], "Water");
    EXPECT_EQ(written.layers[8], "Water");
}

TEST_F(TagTest, WrittenTagListAlwaysEndsWithAnEmptyName)
{
    TagManager* manager = static_cast<TagManager*>(Track(Object::CreateByClassID(ClassID::TagManager)));
    struct Case
    {
        std::vector<std::string> read;
        std::vector<std::string> written;
    };
    // The closing empty name is added when it is missing and not doubled when present: one name
    // and one name plus "" are both written as two entries.
    const Case cases[] = {
        {{}, {""}},
        {{"Enemy"}, {"Enemy", ""}},
        {{"Enemy", ""}, {"Enemy", ""}},
    };
    for (const Case& c : cases)
    {
        StoredTagManager stored;
        stored.tags = c.read;
        std::vector<uint8_t> bytes = WriteFixtureBytes(stored);
        ReadObjectFromMemory(*manager, bytes);
        WriteObjectToMemory(*manager, bytes);
        StoredTagManager written;
        ReadFixtureBytes(written, bytes);
        EXPECT_EQ(written.tags, c.written) << c.read.size();
    }
    // Tags outside 20000 to 30000 are not the game's.
    RegisterDefaultTagsAndLayers();
    // 30001 lies one past the range and is left out, while 30000 is still written. The numbers
    // themselves are not stored: "Last" lands at index 0, which a later read would number 20000.
    RegisterTag("Far", 30001);
    RegisterTag("Last", 30000);
    std::vector<uint8_t> bytes;
    WriteObjectToMemory(*manager, bytes);
    StoredTagManager written;
    ReadFixtureBytes(written, bytes);
    EXPECT_EQ(written.tags, (std::vector<std::string>{"Last", ""}));
}

TEST_F(TagTest, CheckedReadKeepsFieldsTheFileLacks)
{
    TagManager* manager = static_cast<TagManager*>(Track(Object::CreateByClassID(ClassID::TagManager)));
    RegisterTag("Old", 20000);
    RegisterLayer(9, "Nine");

    // A stored layout with the tag list only.
    TypeTree stored;
    GenerateTypeTreeOfObject(*manager, stored);
    // Keeps the first child, the tag list, and drops the 32 layer fields. To the reader this is
    // data written by a layout that had no layers.
    stored.m_Children.resize(1);
    StoredTagManager file;
    file.tags = {"Enemy", ""};
    std::vector<uint8_t> bytes = WriteFixtureBytes(file);
    // Cuts the buffer to 20 bytes to match the shortened layout; the layer strings after the tag
    // list would not belong to it.
    bytes.resize(4 + 4 + 8 + 4); // the count, "Enemy" padded to 8 bytes, the empty name
    EXPECT_EQ(ReadFixtureBytesChecked(*manager, "TagManager", stored, bytes), int64_t(bytes.size()));

    EXPECT_EQ(StringToTag("Enemy"), 20000);
    // The tag list is in the data, so it replaces the old tags as a whole. Layer 9 is not, so it
    // keeps its name in both lookups.
    EXPECT_EQ(StringToTag("Old"), -1);
    EXPECT_EQ(LayerToString(9), "Nine");
    EXPECT_EQ(LayerNameToNumber("Nine"), 9);
}

TEST_F(TagTest, TypeTreeFollowsTheLayoutTable)
{
    TagManager* manager = static_cast<TagManager*>(Track(Object::CreateByClassID(ClassID::TagManager)));
    TypeTree tree;
    GenerateTypeTreeOfObject(*manager, tree);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "TagManager");
    // The tag list plus 32 layers.
    ASSERT_EQ(tree.m_Children.size(), 33u);
    auto field = tree.m_Children.begin();
    EXPECT_EQ(field->m_Name, "tags");
    EXPECT_EQ(field->m_Type, "vector");
    // The flag that reports on children is masked out, so the comparison covers just the flags of
    // the field itself.
    EXPECT_EQ(field->m_MetaFlag & ~uint32_t(kAnyChildUsesAlignBytesFlag), 0x800u);
    const TypeTree* element = FindTypeTreeNodeByPath(tree, "tags.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "string");
    for (int layer = 0; layer < 32; layer++)
    {
        // The iterator still stands on the tag list when the loop begins, so it is advanced before
        // the first check.
        ++field;
        EXPECT_EQ(field->m_Name, Format(layer < 8 ? "Builtin Layer %d" : "User Layer %d", layer));
        EXPECT_EQ(field->m_Type, "string");
        // The first eight layers differ from the rest in one bit, 0x10.
        EXPECT_EQ(field->m_MetaFlag & ~uint32_t(kAnyChildUsesAlignBytesFlag), layer < 8 ? 0x810u : 0x800u) << layer;
    }
}

TEST_F(TagTest, TagQueriesWalkTheActiveTaggedGameObjects)
{
    GameObject* first = NewGameObject("first", 5, true);
    NewGameObject("other tag", 7, true);
    NewGameObject("inactive", 5, false);
    GameObject* second = NewGameObject("second", 5, true);
    NewGameObject("untagged", 0, true);

    EXPECT_EQ(FindGameObjectWithTag(5), first);
    EXPECT_EQ(FindGameObjectWithTag(6), nullptr);
    EXPECT_EQ(FindGameObjectWithTag(0), nullptr); // untagged objects are not in the tagged list

    // Starts with one entry to show that matches are appended and the existing content stays.
    std::vector<GameObject*> found = {nullptr};
    FindGameObjectsWithTag(5, found);
    EXPECT_EQ(found, (std::vector<GameObject*>{nullptr, first, second}));

    // Setting the tag again moves the game object to the back of the list.
    first->SetTag(5);
    found.clear();
    FindGameObjectsWithTag(5, found);
    EXPECT_EQ(found, (std::vector<GameObject*>{second, first}));
    EXPECT_EQ(FindGameObjectWithTag(5), second);
}

TEST_F(TagTest, MainCameraIsTheFirstEnabledOne)
{
    // Carries the main camera tag but has no camera component, so the search has to pass over it
    // instead of stopping at the first tagged object.
    NewGameObject("no camera", kMainCameraTag, true);
    FakeCamera* disabled = AddCamera(NewGameObject("disabled", kMainCameraTag, true), false);
    AddCamera(NewGameObject("not main", kPlayerTag, true), true);
    FakeCamera* enabled = AddCamera(NewGameObject("enabled", kMainCameraTag, true), true);

    // Until behaviours answer the question, every camera counts as enabled.
    EXPECT_EQ(FindMainCamera(), disabled);
    // With the query set, the search passes over the first camera, whose flag is off, and finds
    // the next. Once that one is off as well there is no main camera, and the result is null.
    SetCameraEnabledQuery(&FakeCamera::IsEnabled);
    EXPECT_EQ(FindMainCamera(), enabled);
    enabled->enabled = false;
    EXPECT_EQ(FindMainCamera(), nullptr);
}

TEST_F(TagTest, MessageToActiveGameObjectsGoesInInstanceIDOrder)
{
    // Run-time IDs count down: later game objects have lower IDs. Loaded ones are positive.
    NewGameObject("loaded", 0, true, 200);
    GameObject* oldest = NewGameObject("oldest", 0, true);
    GameObject* deactivated = NewGameObject("deactivated", 0, true);
    GameObject* destroyed = NewGameObject("destroyed", 0, true);
    GameObject* sleeper = NewGameObject("sleeper", 0, false);
    GameObject* newest = NewGameObject("newest", 0, true);
    for (GameObject* gameObject : {oldest, deactivated, destroyed, sleeper, newest})
        AddReceiver(gameObject);
    // NewGameObject's result was not kept above; finding the object by 200 also shows that the
    // requested ID was used.
    GameObject* loaded = static_cast<GameObject*>(Object::FindByInstanceID(200));
    AddReceiver(loaded);

    SendMessageToActiveGameObjects(kOnApplicationQuit, MessagePayload());
    // Ascending IDs put the latest object first and the positive ID last. The sleeper has a
    // receiver too, but it is inactive and gets nothing.
    EXPECT_EQ(Deliveries(), (std::vector<std::string>{"newest", "destroyed", "deactivated", "oldest", "loaded"}));

    // The first receiver destroys, deactivates and activates others with higher IDs.
    QuitReceiver* first = static_cast<QuitReceiver*>(newest->GetComponentAtIndex(0));
    // Runs in the middle of the send, from the receiver that is served first, so the changes hit
    // objects whose turn has not come yet.
    first->action = [&] {
        // The component is fetched while the game object is still whole. Both then go through
        // Destroy, which also takes them off the fixture's list.
        Component* component = destroyed->GetComponentAtIndex(0);
        destroyed->PrepareForDestroy();
        Destroy(component);
        Destroy(destroyed);
        deactivated->Deactivate(1);
        sleeper->Activate();
    };
    Deliveries().clear();
    SendMessageToActiveGameObjects(kOnApplicationQuit, MessagePayload());
    // Destroyed and deactivated objects are skipped, so their state is looked at when their turn
    // comes. The sleeper was activated in time and its ID follows that of "newest", yet it gets
    // nothing: objects activated during a send are not added to it.
    EXPECT_EQ(Deliveries(), (std::vector<std::string>{"newest", "oldest", "loaded"}));
}
