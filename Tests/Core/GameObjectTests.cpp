/*
 * Tests game objects and components together: the component list, activation, the message mask,
 * message delivery, repair of damaged lists and the serialized layout. Three small component
 * classes are registered once per process; the recording one writes the calls it gets to a shared
 * event log, which the tests compare with an expected sequence. The usual path is to build objects
 * through the fixture, clear the log, do one operation and compare, because building already
 * produces events. The fixture deletes what it made in reverse order, so a test that destroys an
 * object early must first take it off the fixture's list.
 */
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// What the test components saw, in order: "<label> <event>".
std::vector<std::string>& ComponentEvents()
{
    // One log serves the whole process, so static handlers can reach it as well as components. It
    // outlives a test, which is why SetUp empties it.
    static std::vector<std::string> events;
    return events;
}

// Class 175: records every call it gets; handles "OnLayersChanged" and "OnDidAddComponent".
class RecordingComponent : public Component
{
public:
    typedef Component Super;
    // This ID also keys the message callbacks and the entries in a game object's list, and it
    // appears in expected log texts such as "class ID 175".
    static constexpr int kClassID = 175;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "RecordingComponent"; }
    static Object* Produce(MemoryLabel& label, CreationMode mode)
    {
        return ProduceObjectOfClass<RecordingComponent>(label, mode);
    }
    int GetClassID() const override { return kClassID; }

    RecordingComponent(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}

    void Record(const std::string& event) { ComponentEvents().push_back(label + " " + event); }

    // The bits are whatever the test chose. The game object combines them over its components, so
    // 0x1 and 0x2 give 0x3.
    int GetSupportedMessages() override { return supportedMessages; }
    void OnMessageMaskChanged(int newMask) override { Record("mask " + std::to_string(newMask)); }
    void BeforeGameObjectDestroyed() override { Record("before destroy"); }
    void Deactivate(int mode) override { Record("deactivate " + std::to_string(mode)); }
    // Records first and runs the hook afterwards, so events that the hook causes come later in the
    // log. The suffix shows whether the link to the game object was already set at the time of the
    // call.
    void AfterLoad(int mode) override
    {
        Record("after load " + std::to_string(mode) + (GetGameObjectPtr() != nullptr ? " attached" : " detached"));
        if (onAfterLoad)
            onAfterLoad(*this, mode);
    }

    // The callback is static, so the receiver arrives as an Object and is cast back without a
    // check. That relies on the registration under this class's own ID.
    static void HandleLayersChanged(Object* receiver, int, const MessagePayload&)
    {
        RecordingComponent& self = *static_cast<RecordingComponent*>(receiver);
        self.Record("layers changed");
        if (self.onLayersChanged)
            self.onLayersChanged(self);
    }
    // Writes, for instance, "did add 2 Hero": the class ID from the payload, then the name of the
    // added component, or "null" when the payload holds no object.
    static void HandleDidAddComponent(Object* receiver, int, const MessagePayload& payload)
    {
        Component* added = static_cast<Component*>(payload.GetObject());
        static_cast<RecordingComponent*>(receiver)->Record("did add " + std::to_string(payload.classID) + " " +
                                                           (added != nullptr ? added->GetName() : "null"));
    }

    // Stays "?" for recorders created without AddRecorder, so their events can be told from
    // labelled ones.
    std::string label = "?";
    int supportedMessages = 0;
    // Both hooks start empty and are tested before use, since calling an empty std::function
    // throws. They let a test change the game object in the middle of an operation.
    std::function<void(RecordingComponent&, int)> onAfterLoad;
    std::function<void(RecordingComponent&)> onLayersChanged;
};

// Class 176: handles no message at all.
class QuietComponent : public Component
{
public:
    typedef Component Super;
    static constexpr int kClassID = 176;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "QuietComponent"; }
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<QuietComponent>(label, mode); }
    int GetClassID() const override { return kClassID; }

    QuietComponent(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}
};

// Class 177: reaches messages only through a general handler whose script test asks the instance.
class ScriptLikeComponent : public Component
{
public:
    typedef Component Super;
    static constexpr int kClassID = 177;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "ScriptLikeComponent"; }
    static Object* Produce(MemoryLabel& label, CreationMode mode)
    {
        return ProduceObjectOfClass<ScriptLikeComponent>(label, mode);
    }
    int GetClassID() const override { return kClassID; }

    ScriptLikeComponent(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}

    // Logs the message's name instead of a label, for example "script OnApplicationQuit", because
    // one handler takes messages of different IDs.
    static void GeneralHandler(Object* receiver, int messageID, const MessagePayload&)
    {
        ComponentEvents().push_back("script " + std::string(GetMessageHandler().GetMessageName(messageID)));
    }
    // The answer depends on the instance, so a component can start or stop being a receiver at run
    // time without new registration.
    static bool ScriptTest(Object* receiver, int, const MessagePayload&)
    {
        return static_cast<ScriptLikeComponent*>(receiver)->hasMethod;
    }

    bool hasMethod = false;
};

// A game object that the editor would treat as a prefab.
class PrefabGameObject : public GameObject
{
public:
    // Built directly as a local and not through New, so the fixture does not delete it.
    PrefabGameObject() : GameObject(DefaultMemoryLabel(), kCreateObjectDefault) {}
    bool IsPrefabObject() const override { return true; }
};

// Registers the test classes, then their message callbacks, and builds the handler's tables last,
// so that the tables are made from the full set of registrations. A test that adds a callback
// later has to call BuildTables again.
void EnsureGameObjectTestClasses()
{
    // The registry and the message handler outlive a test, while SetUp runs before each one, so
    // the work must happen only once.
    static bool done = false;
    if (done)
        return;
    EnsureMessageTables();
    // Looks at the first class only; the three are registered together, so its record stands for
    // the other two.
    if (Object::GetClassRecord(RecordingComponent::kClassID) == nullptr)
    {
        RegisterClassOfType<RecordingComponent>();
        RegisterClassOfType<QuietComponent>();
        RegisterClassOfType<ScriptLikeComponent>();
        Object::InitializeClassRegistry();
    }
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(RecordingComponent::kClassID, kOnLayersChanged,
                                    &RecordingComponent::HandleLayersChanged, 0);
    handler.RegisterMessageCallback(RecordingComponent::kClassID, kOnDidAddComponent,
                                    &RecordingComponent::HandleDidAddComponent, 0);
    // ScriptTest goes in beside the handler and decides, for each instance, whether it counts as a
    // receiver.
    handler.RegisterAllMessagesHandler(ScriptLikeComponent::kClassID, &ScriptLikeComponent::GeneralHandler,
                                       &ScriptLikeComponent::ScriptTest);
    handler.BuildTables();
    done = true;
}

// Collects log entries while it is alive. The entries sit in one shared list, and the end of a
// capture removes the hook altogether, so captures must not be nested: an inner one would wipe the
// outer one's entries and then leave it deaf.
class LogCapture
{
public:
    LogCapture()
    {
        CapturedLogs().clear();
        SetLogEntryHook(&CaptureLog);
    }
    ~LogCapture() { SetLogEntryHook(nullptr); }
    // Gives the live list, not a copy: later entries show up through the same reference, and a
    // test can call CapturedLogs().clear() to start counting afresh.
    const std::vector<CapturedLog>& Logs() const { return CapturedLogs(); }
};

// Compares addresses, so two game objects with the same name and tag are still told apart.
bool IsInList(IntrusiveList<GameObject>& list, GameObject* gameObject)
{
    for (GameObject* listed : list)
    {
        if (listed == gameObject)
            return true;
    }
    return false;
}

// Joins hex digits in pairs, the first digit being the high one: "204E 01" gives the bytes 0x20,
// 0x4E and 0x01. Other characters are skipped, even between the two digits of a pair, and a single
// digit left at the end is dropped, so callers check the size.
std::vector<uint8_t> ParseHex(const char* text)
{
    std::vector<uint8_t> bytes;
    // -1 means that no high digit is waiting for its partner; a real digit is never negative.
    int high = -1;
    for (const char* c = text; *c != 0; c++)
    {
        // The cast matters because isxdigit is undefined for negative values, which a plain char
        // can hold.
        if (!isxdigit(static_cast<unsigned char>(*c)))
            continue;
        // 'E' becomes 'e', and 'e' - 'a' + 10 is 14. Only hex digits get this far, so the letter
        // branch yields 10 to 15.
        int value = isdigit(static_cast<unsigned char>(*c)) ? *c - '0' : tolower(*c) - 'a' + 10;
        if (high < 0)
            high = value;
        else
        {
            bytes.push_back(uint8_t(high * 16 + value));
            high = -1;
        }
    }
    return bytes;
}

// Owns the objects that the tests create and gives each test an empty event log.
class GameObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureGameObjectTestClasses();
        ComponentEvents().clear();
    }
    void TearDown() override
    {
        // The newest objects go first, so components usually go before the game object that was
        // made ahead of them. An object deleted by the test itself must have been popped from the
        // list, or it would be deleted twice here.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            Object::DeleteObject(*it);
    }

    // Creates by class ID and casts without a check, so T needs a registered ID of its own.
    // PrefabGameObject would not do: it inherits the ID of GameObject, and a plain GameObject
    // would come back.
    template<class T>
    T* New()
    {
        T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID));
        m_Objects.push_back(object);
        return object;
    }
    // Resets first and activates last, so the game object starts with layer 0 and tag 0 and, if
    // active, enters the untagged list.
    GameObject* NewGameObject(const char* name, bool active)
    {
        GameObject* gameObject = New<GameObject>();
        gameObject->Reset();
        gameObject->SetName(name);
        if (active)
            gameObject->Activate();
        return gameObject;
    }
    // The label and the mask bits must be set before the component is added, because adding
    // already records events under the label and may read the bits.
    RecordingComponent* AddRecorder(GameObject* gameObject, const char* label, int supportedMessages = 0)
    {
        RecordingComponent* component = New<RecordingComponent>();
        component->label = label;
        component->supportedMessages = supportedMessages;
        gameObject->AddComponentInternal(component);
        return component;
    }
    // Every object made through New is deleted after the test.
    std::vector<Object*> m_Objects;
};
}

TEST_F(GameObjectTest, AddingAComponentAttachesItThenAnnouncesIt)
{
    // An active game object loads the new component with mode 8 and an inactive one with mode 0.
    // In both cases the link is set before the call, hence "attached".
    struct Case
    {
        bool active;
        const char* expectedLoad;
    };
    for (const Case c : {Case{true, "new after load 8 attached"}, Case{false, "new after load 0 attached"}})
    {
        ComponentEvents().clear();
        GameObject* gameObject = NewGameObject("Hero", c.active);
        // Set before any component is added, so the 5 found on the new component can only have
        // come from the game object.
        gameObject->SetHideFlags(5);
        AddRecorder(gameObject, "old");
        // Drops the events from adding "old", so that the log holds those of the second addition
        // alone.
        ComponentEvents().clear();

        RecordingComponent* added = AddRecorder(gameObject, "new");
        EXPECT_EQ(added->GetHideFlags(), 5);
        EXPECT_EQ(added->GetGameObjectPtr(), gameObject);
        ASSERT_EQ(gameObject->GetComponentCount(), 2);
        EXPECT_EQ(gameObject->GetComponentClassIDAtIndex(1), RecordingComponent::kClassID);
        EXPECT_EQ(gameObject->GetComponentAtIndex(1), added);
        // The payload carries the Component class and the new component (named after its game object).
        const std::vector<std::string> expected = {c.expectedLoad, "old did add 2 Hero", "new did add 2 Hero"};
        // The announcement comes after the load call and reaches the whole list in order, the new
        // component included.
        EXPECT_EQ(ComponentEvents(), expected) << c.active;
    }
}

// Builds a list of four entries: a recorder, a quiet component, a camera entry whose object is
// gone and a camera entry that resolves to the recorder. The container is edited directly, because
// adding components normally would not give such a list.
TEST_F(GameObjectTest, ComponentLookupsTestTheStoredClassBeforeResolving)
{
    GameObject* gameObject = NewGameObject("Lookup", true);
    RecordingComponent* recorder = AddRecorder(gameObject, "r");
    QuietComponent* quiet = New<QuietComponent>();
    gameObject->AddComponentInternal(quiet);

    // A camera entry (a behaviour) whose object was destroyed, then one that exists.
    QuietComponent* destroyed = New<QuietComponent>();
    // The ID has to be read before the object is deleted.
    InstanceID destroyedID = destroyed->GetInstanceID();
    // New has just put this object at the end of the list, so popping the back takes away exactly
    // this one before it is deleted by hand.
    m_Objects.pop_back();
    Object::DeleteObject(destroyed);
    GameObject::Container& entries = gameObject->GetComponentContainer();
    GameObject::ComponentPair deadCamera, liveCamera;
    deadCamera.first = liveCamera.first = ClassID::Camera;
    deadCamera.second.SetInstanceID(destroyedID);
    liveCamera.second.SetObject(recorder);
    entries.push_back(deadCamera);
    entries.push_back(liveCamera);

    EXPECT_EQ(gameObject->GetComponentOfClass(RecordingComponent::kClassID), recorder);
    // A recorder derives from Component, so entry 0 is already a match for the base class.
    EXPECT_EQ(gameObject->GetComponentOfClass(ClassID::Component), recorder);
    // The first behaviour entry decides, even when it resolves to nothing.
    EXPECT_EQ(gameObject->GetComponentOfClass(ClassID::Behaviour), nullptr);
    EXPECT_EQ(gameObject->GetComponentOfClass(ClassID::Transform), nullptr);
    // Counting uses the stored class IDs alone. All four entries derive from Component, and both
    // camera entries count as behaviours although one object is gone and the other is a recorder.
    EXPECT_EQ(gameObject->CountDerivedComponents(ClassID::Component), 4);
    EXPECT_EQ(gameObject->CountDerivedComponents(ClassID::Behaviour), 2);
    EXPECT_EQ(gameObject->GetComponentIndex(quiet), 1);
    EXPECT_EQ(gameObject->GetComponentIndex(nullptr), 2); // the destroyed entry now resolves to null

    // Entries of classes that do not handle a message are never looked up when it is sent, nor
    // by lookups of other classes.
    GameObject* other = NewGameObject("Unresolved", true);
    RecordingComponent* recorder2 = AddRecorder(other, "r2");
    GameObject::ComponentPair lazyQuiet;
    lazyQuiet.first = QuietComponent::kClassID;
    // Only the ID is stored, so the entry stays unresolved until something asks for the object.
    lazyQuiet.second.SetInstanceID(quiet->GetInstanceID());
    other->GetComponentContainer().push_back(lazyQuiet);
    ComponentEvents().clear();
    other->SendMessageToComponents(kOnLayersChanged, MessagePayload());
    EXPECT_EQ(other->GetComponentOfClass(RecordingComponent::kClassID), recorder2);
    EXPECT_EQ(other->GetComponentOfClass(ClassID::Behaviour), nullptr);
    EXPECT_EQ(other->CountDerivedComponents(QuietComponent::kClassID), 1);
    // Resolving the entry would change this, so false shows that the send, the two lookups and the
    // count all worked from the stored class ID.
    EXPECT_FALSE(other->GetComponentContainer()[1].second.IsResolved());
    EXPECT_EQ(ComponentEvents(), std::vector<std::string>{"r2 layers changed"});
}

TEST_F(GameObjectTest, RemovingAComponentKeepsTheOrderAndDetachesIt)
{
    GameObject* gameObject = NewGameObject("Remove", true);
    // The masks are 0x1, 0x2 and 0, so the loss of b is visible as the loss of bit 0x2.
    RecordingComponent* a = AddRecorder(gameObject, "a", 0x1);
    RecordingComponent* b = AddRecorder(gameObject, "b", 0x2);
    RecordingComponent* c = AddRecorder(gameObject, "c");
    EXPECT_EQ(gameObject->GetSupportedMessages(), 0x3);
    ComponentEvents().clear();

    // Moves c from index 2 to index 1. The removed component is told nothing through the recorded
    // calls: the log below holds events of a and c only.
    gameObject->RemoveComponentAtIndex(1);
    ASSERT_EQ(gameObject->GetComponentCount(), 2);
    EXPECT_EQ(gameObject->GetComponentAtIndex(0), a);
    EXPECT_EQ(gameObject->GetComponentAtIndex(1), c);
    EXPECT_EQ(b->GetGameObjectPtr(), nullptr);
    // Without a game object to take a name from, a component falls back to its class name.
    EXPECT_STREQ(b->GetName(), "RecordingComponent");
    // The mask shrank: the remaining components hear of it.
    EXPECT_EQ(gameObject->GetSupportedMessages(), 0x1);
    EXPECT_EQ(ComponentEvents(), (std::vector<std::string>{"a mask 1", "c mask 1"}));
}

TEST_F(GameObjectTest, ActivationRunsOnceAndKeepsTheTagLists)
{
    GameObject* gameObject = NewGameObject("Toggle", false);
    AddRecorder(gameObject, "a");
    AddRecorder(gameObject, "b");
    ComponentEvents().clear();

    gameObject->Activate();
    // The repeated call must add nothing to the log; each component is loaded once.
    gameObject->Activate();
    EXPECT_EQ(ComponentEvents(), (std::vector<std::string>{"a after load 8 attached", "b after load 8 attached"}));
    // The tag is still 0 after the reset, so activation puts the game object in the untagged list.
    EXPECT_TRUE(IsInList(GameObject::GetUntaggedList(), gameObject));
    EXPECT_FALSE(IsInList(GameObject::GetTaggedList(), gameObject));

    ComponentEvents().clear();
    gameObject->Deactivate(5);
    // As with activation, the second call finds the work done. The mode 5 is handed to the
    // components unchanged.
    gameObject->Deactivate(5);
    EXPECT_EQ(ComponentEvents(), (std::vector<std::string>{"a deactivate 5", "b deactivate 5"}));
    EXPECT_FALSE(IsInList(GameObject::GetUntaggedList(), gameObject));

    // A component that deactivates its game object while it activates leaves it in no list.
    GameObject* shy = NewGameObject("Shy", false);
    // With tag 5 the game object would belong in the tagged list, so being in neither list means
    // that activation did not link it after the component had switched it off.
    shy->SetTag(5);
    RecordingComponent* quitter = AddRecorder(shy, "q");
    // Runs inside Activate, while the components are being loaded, so Deactivate is nested in the
    // call that it undoes.
    quitter->onAfterLoad = [](RecordingComponent& self, int mode) {
        if (mode == kAfterLoadActivate)
            self.GetGameObject().Deactivate(2);
    };
    shy->Activate();
    EXPECT_FALSE(shy->IsActive());
    EXPECT_FALSE(IsInList(GameObject::GetTaggedList(), shy));
    EXPECT_FALSE(IsInList(GameObject::GetUntaggedList(), shy));

    // Prefab objects are refused.
    LogCapture log;
    PrefabGameObject prefab;
    prefab.SetName("Template");
    prefab.Activate();
    EXPECT_FALSE(prefab.IsActive());
    // A single entry shows that the refusal is reported once.
    ASSERT_EQ(log.Logs().size(), 1u);
    EXPECT_EQ(log.Logs()[0].message, "Prefab GameObject's can not be made active! (Template)");
}

TEST_F(GameObjectTest, PrepareForDestroyDeactivatesThenWarnsTheComponents)
{
    GameObject* gameObject = NewGameObject("Doomed", true);
    AddRecorder(gameObject, "a", 0x4);
    AddRecorder(gameObject, "b");
    EXPECT_EQ(gameObject->GetSupportedMessages(), 0x4);
    ComponentEvents().clear();

    // There are two passes over the list: both components are deactivated with mode 3 before the
    // first one hears "before destroy". A component can therefore count on its siblings having
    // been deactivated by then.
    gameObject->PrepareForDestroy();
    EXPECT_TRUE(gameObject->IsBeingDestroyed());
    EXPECT_FALSE(gameObject->IsActive());
    EXPECT_EQ(ComponentEvents(), (std::vector<std::string>{"a deactivate 3", "b deactivate 3", "a before destroy",
                                                  "b before destroy"}));
    // While being destroyed the mask stays unknown.
    gameObject->UpdateSupportedMessages();
    // -1 stands for an unknown mask, the same value that an inactive game object reports, so the
    // 0x4 from before is not kept.
    EXPECT_EQ(gameObject->GetSupportedMessages(), -1);
}

TEST_F(GameObjectTest, MessageMaskIsKnownOnlyWhileActive)
{
    GameObject* gameObject = NewGameObject("Mask", false);
    AddRecorder(gameObject, "a", 0x10);
    // The stored mask is unknown while inactive, but collecting asks the components directly and
    // gets 0x10 either way.
    EXPECT_EQ(gameObject->GetSupportedMessages(), -1);
    EXPECT_EQ(gameObject->CollectSupportedMessages(), 0x10);

    gameObject->Activate();
    ComponentEvents().clear();
    AddRecorder(gameObject, "b", 0x20);
    // The new component brings its bit in at once: 0x10 | 0x20 is 0x30.
    EXPECT_EQ(gameObject->GetSupportedMessages(), 0x30);
    // A component that adds no bits leaves the mask alone: nobody is told.
    ComponentEvents().clear();
    AddRecorder(gameObject, "c", 0x20);
    // Adding still records the load and the announcement, so the loop rejects mask events alone
    // instead of expecting an empty log.
    for (const std::string& event : ComponentEvents())
        EXPECT_EQ(event.find("mask"), std::string::npos) << event;
}

TEST_F(GameObjectTest, LayerAndTagChangesAreAnnounced)
{
    LogCapture log;
    GameObject* gameObject = NewGameObject("Layered", true);
    AddRecorder(gameObject, "a");
    ComponentEvents().clear();

    gameObject->SetLayer(31);
    EXPECT_EQ(gameObject->GetLayer(), 31u);
    // Layer 31 is the highest one and uses the top bit: 1 << 31 is 0x80000000.
    EXPECT_EQ(gameObject->GetLayerMask(), 0x80000000u);
    // One past the range: the old layer stays, one error is logged, and no second "layers changed"
    // is sent.
    gameObject->SetLayer(32);
    EXPECT_EQ(gameObject->GetLayer(), 31u);
    EXPECT_EQ(ComponentEvents(), std::vector<std::string>{"a layers changed"});
    ASSERT_EQ(log.Logs().size(), 1u);
    EXPECT_EQ(log.Logs()[0].message,
              "A game object can only be in one layer. The layer needs to be in the range [0...31]");
    EXPECT_EQ(log.Logs()[0].instanceID, gameObject->GetInstanceID());

    // The tag picks the list while active; an inactive game object joins none.
    GameObject* inactive = NewGameObject("Asleep", false);
    struct Case
    {
        GameObject* gameObject;
        uint16_t tag;
        bool tagged, untagged;
    };
    // The rows run in order and the first three share one game object, so they also test the
    // moves: from untagged to tagged with 5, back with 0, and to tagged again with 20000.
    const Case cases[] = {
        {gameObject, 5, true, false},
        {gameObject, 0, false, true},
        {gameObject, 20000, true, false},
        {inactive, 5, false, false},
    };
    for (const Case& c : cases)
    {
        // Clearing in each round means that the log after the loop holds only what the last row
        // caused.
        ComponentEvents().clear();
        c.gameObject->SetTag(c.tag);
        EXPECT_EQ(c.gameObject->GetTag(), c.tag);
        EXPECT_EQ(IsInList(GameObject::GetTaggedList(), c.gameObject), c.tagged) << c.tag;
        EXPECT_EQ(IsInList(GameObject::GetUntaggedList(), c.gameObject), c.untagged) << c.tag;
    }
    EXPECT_EQ(ComponentEvents().size(), 0u); // the inactive one has no components
    // A tag change is announced with the same message as a layer change.
    gameObject->SetTag(7);
    EXPECT_EQ(ComponentEvents(), std::vector<std::string>{"a layers changed"});
}

TEST_F(GameObjectTest, SendingReReadsTheListAfterEachDelivery)
{
    GameObject* gameObject = NewGameObject("Sender", true);
    RecordingComponent* first = AddRecorder(gameObject, "first");
    AddRecorder(gameObject, "second");
    // The first receiver removes the second while the message is being delivered. A sender that
    // had taken the count or the components beforehand would still go on to the second one.
    first->onLayersChanged = [gameObject](RecordingComponent&) { gameObject->RemoveComponentAtIndex(1); };
    ComponentEvents().clear();
    gameObject->SendMessageToComponents(kOnLayersChanged, MessagePayload());
    EXPECT_EQ(ComponentEvents(), std::vector<std::string>{"first layers changed"});

    // From a component.
    first->onLayersChanged = nullptr;
    ComponentEvents().clear();
    // Goes through the owner to its component list, which now holds only the sender itself.
    first->SendMessageToGameObject(kOnLayersChanged, MessagePayload());
    RecordingComponent* loose = New<RecordingComponent>();
    // A component without a game object has nobody to send to, so the log must still hold the
    // single event from the call before.
    loose->SendMessageToGameObject(kOnLayersChanged, MessagePayload());
    EXPECT_EQ(ComponentEvents(), std::vector<std::string>{"first layers changed"});
}

TEST_F(GameObjectTest, MessageReceiversIncludeScriptsThatHaveTheMethod)
{
    GameObject* gameObject = NewGameObject("Receivers", true);
    gameObject->AddComponentInternal(New<QuietComponent>());
    ScriptLikeComponent* script = New<ScriptLikeComponent>();
    gameObject->AddComponentInternal(script);

    // The quiet component has no handler and the script component reports no method, so neither
    // counts as a receiver yet.
    EXPECT_FALSE(gameObject->HasMessageReceiver(kOnLayersChanged));
    EXPECT_FALSE(gameObject->HasMessageReceiver(kOnApplicationQuit));
    // Only the flag changes here, so the next answer must come from asking the instance again.
    script->hasMethod = true;
    EXPECT_TRUE(gameObject->HasMessageReceiver(kOnApplicationQuit));
    // Only script messages reach the general handler.
    EXPECT_FALSE(gameObject->HasMessageReceiver(kOnLayersChanged));
    AddRecorder(gameObject, "r");
    EXPECT_TRUE(gameObject->HasMessageReceiver(kOnLayersChanged));

    ComponentEvents().clear();
    gameObject->SendMessageToComponents(kOnApplicationQuit, MessagePayload());
    // The recorder has no callback for this message and the quiet component has none at all, so
    // the script's entry is the only one.
    EXPECT_EQ(ComponentEvents(), std::vector<std::string>{"script OnApplicationQuit"});
}

TEST_F(GameObjectTest, ComponentNameFlagsAndActivityFollowTheGameObject)
{
    GameObject* gameObject = NewGameObject("Owner", false);
    RecordingComponent* component = New<RecordingComponent>();
    EXPECT_STREQ(component->GetName(), "RecordingComponent");
    // With no game object there is nothing to rename, and the text is not kept: after attaching,
    // the name is "Owner".
    component->SetName("Ignored");
    EXPECT_FALSE(component->IsActive());

    gameObject->AddComponentInternal(component);
    EXPECT_STREQ(component->GetName(), "Owner");
    // The name belongs to the game object, so setting it through the component renames the owner.
    component->SetName("Renamed");
    EXPECT_STREQ(gameObject->GetName(), "Renamed");
    EXPECT_FALSE(component->IsActive());
    gameObject->Activate();
    EXPECT_TRUE(component->IsActive());

    // A later change of flags also reaches components that are already attached, not only those
    // added afterwards.
    gameObject->SetHideFlags(3);
    EXPECT_EQ(component->GetHideFlags(), 3);
    gameObject->Reset();
    EXPECT_EQ(gameObject->GetLayer(), 0u);
    EXPECT_EQ(gameObject->GetTag(), 0u);

    // Clearing the game object's references drops the list and leaves the components alone.
    gameObject->ClearFlagsAndReferences();
    EXPECT_EQ(gameObject->GetHideFlags(), 0);
    EXPECT_EQ(gameObject->GetComponentCount(), 0);
    EXPECT_EQ(component->GetHideFlags(), 3);
    // The two directions are cleared separately: the list is empty, yet the component still points
    // at its former owner until its own references are cleared.
    EXPECT_EQ(component->GetGameObjectPtr(), gameObject);
    component->ClearFlagsAndReferences();
    EXPECT_EQ(component->GetHideFlags(), 0);
    EXPECT_EQ(component->GetGameObjectPtr(), nullptr);
}

TEST_F(GameObjectTest, DestroyedComponentPostsItsNotification)
{
    // Created before the other objects, so TearDown deletes it after them and it is still there
    // while they are destroyed.
    NotificationManager* notifications = New<NotificationManager>();
    SetManagerSlot(kNotificationManagerSlot, notifications);
    GameObject* receiver = NewGameObject("Listener", false);
    QuietComponent* component = New<QuietComponent>();
    m_Objects.pop_back();
    // The callback is a lambda without captures, so it can only reach variables with static
    // storage.
    static InstanceID postedSender;
    static Object* postedReceiver;
    // Statics keep their values if the test is run again in the same process, so both are reset.
    postedSender = 0;
    postedReceiver = nullptr;
    notifications->AddNotification(
        kOnDestroyedComponent,
        [](Object* sender, Object* receiver) {
            // The callback runs while the component is being destroyed, so it copies the ID at
            // once and keeps no pointer to the sender.
            postedSender = sender->GetInstanceID();
            postedReceiver = receiver;
        },
        receiver, component);
    // Read now, because the component no longer exists when the values are compared.
    InstanceID componentID = component->GetInstanceID();
    Object::DeleteObject(component);
    EXPECT_EQ(postedSender, componentID);
    EXPECT_EQ(postedReceiver, receiver);
}

namespace
{
// Says which instance IDs exist in files; loading gives nothing.
class AvailabilityStub : public ObjectPersistence
{
public:
    // Installs itself as the persistence layer for as long as it lives, and the destructor sets
    // that back to null. Keep it in a scope that covers the lookups under test.
    explicit AvailabilityStub(InstanceID available) : m_Available(available) { SetObjectPersistence(this); }
    ~AvailabilityStub() override { SetObjectPersistence(nullptr); }
    Object* LoadFromDisk(InstanceID) override { return nullptr; }
    Object* LoadFromDiskThreaded(InstanceID) override { return nullptr; }
    void ForgetObject(InstanceID, int) override {}
    // Exactly one ID is said to exist in a file. As both load functions return null, that ID
    // stands for an object which is listed but cannot be read.
    bool IsObjectAvailable(InstanceID id) override { return id == m_Available; }
    InstanceID LocalIdentifierToInstanceID(int, LocalIdentifierInFile) override { return 0; }
    void InstanceIDToLocalIdentifier(InstanceID, int& fileID, LocalIdentifierInFile& pathID) override
    {
        fileID = 0;
        pathID = 0;
    }

private:
    InstanceID m_Available;
};

// Builds an entry from a class ID and an instance ID without any object, as a reader would leave
// it.
GameObject::ComponentPair Entry(int classID, InstanceID id)
{
    GameObject::ComponentPair pair;
    pair.first = classID;
    pair.second.SetInstanceID(id);
    return pair;
}
}

// Each of the first three entries fails in its own way: an ID known nowhere, an ID that is listed
// but does not load, and a live component that belongs to another game object. The fourth entry is
// sound and must survive.
TEST_F(GameObjectTest, RepairAfterLoadDropsBrokenEntriesAndAddsATransform)
{
    AvailabilityStub files(2000); // listed in a file, but it cannot be read
    GameObject* gameObject = NewGameObject("Loaded", false);
    // Sets the flag without running activation, which is also the state of a game object that has
    // just been read.
    gameObject->SetActiveFlag(true);
    GameObject* stranger = NewGameObject("Stranger", false);
    RecordingComponent* claimed = New<RecordingComponent>();
    stranger->AddComponentInternal(claimed);
    RecordingComponent* own = New<RecordingComponent>();
    own->label = "own";

    // The list as a reader leaves it: IDs only. The last component names this game object.
    gameObject->AddComponentInternal(own);
    GameObject::Container& entries = gameObject->GetComponentContainer();
    // Only the entries go; the component keeps its link to this game object, and that link is what
    // makes its entry valid in the repair.
    entries.clear();
    entries.push_back(Entry(RecordingComponent::kClassID, 1000)); // neither loaded nor loadable
    entries.push_back(Entry(QuietComponent::kClassID, 2000));
    entries.push_back(Entry(RecordingComponent::kClassID, claimed->GetInstanceID()));
    entries.push_back(Entry(RecordingComponent::kClassID, own->GetInstanceID()));

    LogCapture log;
    gameObject->CheckConsistency();

    // The wording tells the cases apart: ID 1000 is not available at all, ID 2000 is available but
    // loads nothing, and the third component has another owner. The missing transform is reported
    // last.
    const std::vector<std::string> expected = {
        "Component RecordingComponent could not be loaded when loading game object. Cleaning up!",
        "Failed to load component (QuietComponent)! Removing it!",
        "Failed to load component (RecordingComponent)! Removing it!",
        "Transform component could not be found on game object. Adding one!",
    };
    // Stops the test on a wrong count, since the loop below indexes the captured entries.
    ASSERT_EQ(log.Logs().size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
    {
        EXPECT_EQ(log.Logs()[i].message, expected[i]);
        EXPECT_EQ(log.Logs()[i].instanceID, gameObject->GetInstanceID()) << expected[i];
    }
    // The component of another game object is hidden but left attached there.
    EXPECT_EQ(claimed->GetHideFlags(), 13);
    EXPECT_EQ(claimed->GetGameObjectPtr(), stranger);

    // Three of the four entries are gone, "own" has moved from index 3 to 0, and the added
    // transform follows it.
    ASSERT_EQ(gameObject->GetComponentCount(), 2);
    EXPECT_EQ(gameObject->GetComponentAtIndex(0), own);
    EXPECT_EQ(gameObject->GetComponentClassIDAtIndex(1), ClassID::Transform);
    Component* transform = gameObject->GetComponentAtIndex(1);
    ASSERT_NE(transform, nullptr);
    // The repair created this transform, not New, so it is handed to the fixture to be deleted.
    m_Objects.push_back(transform);
    EXPECT_EQ(transform->GetGameObjectPtr(), gameObject);
    // The mask is 0 and not -1, so it is known after the repair, and neither component adds a bit.
    EXPECT_EQ(gameObject->GetSupportedMessages(), 0);

    // A complete game object passes without a report.
    CapturedLogs().clear();
    // A second run must change nothing: no new transform, no message, still two entries.
    gameObject->CheckConsistency();
    EXPECT_TRUE(log.Logs().empty());
    EXPECT_EQ(gameObject->GetComponentCount(), 2);
}

TEST_F(GameObjectTest, RepairCorrectsEntriesListedUnderAnotherClass)
{
    // A damaged file lists components under class IDs that are not theirs: a recorder as the
    // Transform, a quiet component as its base class, another recorder under an unregistered
    // class, the real transform as a recorder.
    GameObject* gameObject = NewGameObject("Mislabelled", false);
    gameObject->SetActiveFlag(true);
    RecordingComponent* posing = AddRecorder(gameObject, "posing");
    QuietComponent* quiet = New<QuietComponent>();
    gameObject->AddComponentInternal(quiet);
    RecordingComponent* unknown = AddRecorder(gameObject, "unknown");
    Transform* transform = New<Transform>();
    gameObject->AddComponentInternal(transform);
    GameObject::Container& entries = gameObject->GetComponentContainer();
    // In list order: the recorder is listed as 4, the quiet component as 2, the second recorder as
    // 100000 and the real transform as 175.
    const int claimed[] = {ClassID::Transform, ClassID::Component, 100000, RecordingComponent::kClassID};
    // Only the class IDs are overwritten. The references still lead to the right objects, which is
    // what the repair can go by.
    for (size_t i = 0; i < 4; i++)
        entries[i].first = claimed[i];

    // Lookups never hand out an object of another class, even before the repair.
    EXPECT_EQ(gameObject->GetComponent<Transform>(), nullptr);
    // The one entry listed as a recorder holds the transform, and the two real recorders are
    // listed under other IDs, so nothing fits.
    EXPECT_EQ(gameObject->GetComponentOfClass(RecordingComponent::kClassID), nullptr);

    LogCapture log;
    gameObject->CheckConsistency();
    // Each message names the real class and the wrong ID. A base class counts as wrong too: 2 is
    // Component, which QuietComponent derives from, and it is still corrected.
    const std::vector<std::string> expected = {
        "Component (RecordingComponent) is listed with the class ID 4 of another class! Correcting it.",
        "Component (QuietComponent) is listed with the class ID 2 of another class! Correcting it.",
        "Component (RecordingComponent) is listed with the class ID 100000 of another class! Correcting it.",
        "Component (Transform) is listed with the class ID 175 of another class! Correcting it.",
    };
    ASSERT_EQ(log.Logs().size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
    {
        EXPECT_EQ(log.Logs()[i].message, expected[i]);
        EXPECT_EQ(log.Logs()[i].instanceID, gameObject->GetInstanceID());
    }
    // The entries keep their order and none is dropped or added. No transform is missing, because
    // the mislabelled one is recognised once its ID is corrected.
    const Component* components[] = {posing, quiet, unknown, transform};
    ASSERT_EQ(gameObject->GetComponentCount(), 4);
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(gameObject->GetComponentAtIndex(i), components[i]);
        EXPECT_EQ(gameObject->GetComponentClassIDAtIndex(i), components[i]->GetClassID());
    }
    ASSERT_EQ(gameObject->GetComponent<Transform>(), transform);
    // Using the result as a Transform, and reading the value back through the original pointer,
    // shows that the lookup returned the real object.
    gameObject->GetComponent<Transform>()->SetLocalScale(Vector3f(2.0f, 3.0f, 4.0f));
    EXPECT_EQ(transform->GetLocalScale(), Vector3f(2.0f, 3.0f, 4.0f));
    // Both recorders match again, and the first in the list wins.
    EXPECT_EQ(gameObject->GetComponentOfClass(RecordingComponent::kClassID), posing);

    // Without a real transform, the one claimed is corrected away and a transform is added.
    GameObject* impostor = NewGameObject("Impostor", false);
    impostor->SetActiveFlag(true);
    AddRecorder(impostor, "posing");
    impostor->GetComponentContainer()[0].first = ClassID::Transform;
    CapturedLogs().clear();
    impostor->CheckConsistency();
    // One message for the corrected entry and one for the missing transform. The recorder stays in
    // the list, so the count below is 2.
    ASSERT_EQ(log.Logs().size(), 2u);
    EXPECT_EQ(log.Logs()[1].message, "Transform component could not be found on game object. Adding one!");
    ASSERT_EQ(impostor->GetComponentCount(), 2);
    Transform* added = impostor->GetComponent<Transform>();
    ASSERT_NE(added, nullptr);
    // This transform also comes from the repair, so the fixture has to take it over.
    m_Objects.push_back(added);
    EXPECT_EQ(added->GetClassID(), ClassID::Transform);
    added->SetLocalScale(Vector3f(5.0f, 5.0f, 5.0f));
    EXPECT_EQ(added->GetLocalScale(), Vector3f(5.0f, 5.0f, 5.0f));
}

// --- Serialized layout ------------------------------------------------------------------------------------

namespace
{
struct LayoutRow
{
    const char* name;
    const char* type;
    uint32_t metaFlags;
    // -1 marks a field of variable size, such as a vector or a string.
    int32_t byteSize;
};

// The tree's fields against the layout table; alignment markers are not part of the table.
void ExpectFields(const TypeTree& root, const std::vector<LayoutRow>& rows)
{
    // A fatal failure ends this helper but not the calling test. The check must come first,
    // because the loop advances through the children once for each row without testing for the
    // end.
    ASSERT_EQ(root.m_Children.size(), rows.size());
    auto child = root.m_Children.begin();
    for (const LayoutRow& row : rows)
    {
        EXPECT_EQ(child->m_Name, row.name);
        EXPECT_EQ(child->m_Type, row.type) << row.name;
        // Apart from the one bit masked out here, the flags must match the table exactly.
        EXPECT_EQ(child->m_MetaFlag & ~uint32_t(kAnyChildUsesAlignBytesFlag), row.metaFlags) << row.name;
        EXPECT_EQ(child->m_ByteSize, row.byteSize) << row.name;
        ++child;
    }
}
}

TEST_F(GameObjectTest, TypeTreesFollowTheLayoutTable)
{
    GameObject* gameObject = NewGameObject("Tree", false);
    TypeTree tree;
    GenerateTypeTreeOfObject(*gameObject, tree);
    EXPECT_EQ(tree.m_Type, "GameObject");
    EXPECT_EQ(tree.m_Version, 3);
    ExpectFields(tree, {{"m_Component", "vector", 0x10061, -1},
                        {"m_Layer", "UInt32", 0, 4},
                        {"m_Name", "string", 0, -1},
                        {"m_Tag", "UInt16", 0, 2},
                        {"m_IsActive", "UInt8", 0x1, 1}});
    // The list: an array of pairs of the class ID and a component reference.
    const TypeTree* pair = FindTypeTreeNodeByPath(tree, "m_Component.Array.data");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->m_Type, "pair");
    // The reference takes 8 bytes, made up of the two 4-byte fields in the next check.
    ExpectFields(*pair, {{"first", "SInt32", 0x10061, 4}, {"second", "PPtr<Component>", 0x10061, 8}});
    ExpectFields(pair->m_Children.back(), {{"m_FileID", "SInt32", 0x10061, 4}, {"m_PathID", "SInt32", 0x10061, 4}});
    // The name is aligned after its characters; nothing follows the active flag.
    const TypeTree* nameArray = FindTypeTreeNodeByPath(tree, "m_Name.Array");
    ASSERT_NE(nameArray, nullptr);
    EXPECT_NE(nameArray->m_MetaFlag & kAlignBytesFlag, 0u);
    EXPECT_EQ(tree.m_Children.back().m_MetaFlag & kAlignBytesFlag, 0u);

    RecordingComponent* component = New<RecordingComponent>();
    // The same tree is filled again, so the single row below also proves that the earlier fields
    // were replaced.
    GenerateTypeTreeOfObject(*component, tree);
    // The recorder adds no serialized fields, and its root type stays "Component".
    EXPECT_EQ(tree.m_Type, "Component");
    EXPECT_EQ(tree.m_Version, 1);
    ExpectFields(tree, {{"m_GameObject", "PPtr<GameObject>", 0x10061, 8}});
}

TEST_F(GameObjectTest, WrittenGameObjectReadsBackWithUnresolvedReferences)
{
    // Both the name's length of 10 and the tag 20001 are chosen so that padding and field widths
    // matter: the name needs 2 bytes to reach a multiple of 4.
    GameObject* source = NewGameObject("Round trip", true);
    RecordingComponent* a = AddRecorder(source, "a");
    QuietComponent* b = New<QuietComponent>();
    source->AddComponentInternal(b);
    source->SetLayer(9);
    source->SetTag(20001);

    std::vector<uint8_t> bytes;
    WriteObjectToMemory(*source, bytes);
    // 4 + 2 x 12 (list), 4 (layer), 4 + 10 + 2 (name), 2 (tag), 1 (active): no trailing padding.
    EXPECT_EQ(bytes.size(), 51u);

    GameObject* copy = New<GameObject>();
    ReadObjectFromMemory(*copy, bytes);
    EXPECT_STREQ(copy->GetName(), "Round trip");
    EXPECT_EQ(copy->GetLayer(), 9u);
    EXPECT_EQ(copy->GetTag(), 20001u);
    EXPECT_TRUE(copy->IsActive());
    ASSERT_EQ(copy->GetComponentCount(), 2);
    const Component* expected[] = {a, b};
    for (int i = 0; i < 2; i++)
    {
        const GameObject::ComponentPair& entry = copy->GetComponentContainer()[i];
        EXPECT_EQ(entry.first, expected[i]->GetClassID());
        // Reading stores the IDs only, even though both components are alive in memory and could
        // have been found.
        EXPECT_FALSE(entry.second.IsResolved());
        EXPECT_EQ(entry.second.GetInstanceID(), expected[i]->GetInstanceID());
    }

    RecordingComponent* componentCopy = New<RecordingComponent>();
    WriteObjectToMemory(*a, bytes);
    // A component writes just its game-object reference: 4 bytes for the file ID and 4 for the
    // path ID.
    EXPECT_EQ(bytes.size(), 8u);
    ReadObjectFromMemory(*componentCopy, bytes);
    EXPECT_EQ(componentCopy->GetGameObjectInstanceID(), source->GetInstanceID());
    // Here the ID is looked up and finds the source, which is still loaded. The link goes one way,
    // as the source's list does not contain the copy.
    EXPECT_EQ(componentCopy->GetGameObjectPtr(), source);
}

TEST_F(GameObjectTest, ReferencesNamingAnotherClassCountAsAbsent)
{
    // A damaged file can give a component's game-object reference the ID of another component.
    GameObject* gameObject = NewGameObject("Owner", true);
    RecordingComponent* other = AddRecorder(gameObject, "other");
    RecordingComponent* component = New<RecordingComponent>();
    std::vector<uint8_t> bytes;
    WriteObjectToMemory(*other, bytes);
    // Gives the component a game object through its data alone, without adding it to the list.
    // This is the valid case to set against the wrong references below.
    ReadObjectFromMemory(*component, bytes);
    EXPECT_EQ(component->GetGameObjectPtr(), gameObject);

    // The ID belongs to a live recorder, so the lookup finds an object, but it is not a GameObject
    // and the result must be null.
    PPtr<GameObject> wrongClass(other->GetInstanceID());
    EXPECT_EQ(wrongClass.Resolve(), nullptr);
    // The same ID resolves through a reference to the object's base classes, so the test is for
    // derivation and not for an equal class.
    EXPECT_EQ(PPtr<Component>(other->GetInstanceID()).Resolve(), other);
    EXPECT_EQ(PPtr<Object>(other->GetInstanceID()).Resolve(), other);
    LazyObjectRef<GameObject> lazy;
    lazy.SetInstanceID(other->GetInstanceID());
    EXPECT_EQ(lazy.Resolve(), nullptr);
    // The same reference is used again, so the earlier null result must not stick to it.
    lazy.SetInstanceID(gameObject->GetInstanceID());
    EXPECT_EQ(lazy.Resolve(), gameObject);
}

TEST_F(GameObjectTest, ReadsAHandWrittenGameObject)
{
    // Two components (Transform as ID 10, MeshRenderer as ID 12), layer 5, the name "Hero!"
    // padded to 4 bytes, tag 20000, active; references as raw instance IDs.
    const char* const littleEndian = "02000000 04000000 0A000000 00000000 17000000 0C000000 00000000"
                                     "05000000 05000000 4865726F 21000000 204E 01";
    // Each number has its bytes reversed, so the tag 20000 is 4E20 here and 204E above. The
    // characters of the name and its padding are single bytes and stay as they are.
    const char* const bigEndian = "00000002 00000004 0000000A 00000000 00000017 0000000C 00000000"
                                  "00000005 00000005 4865726F 21000000 4E20 01";
    struct Case
    {
        const char* hex;
        uint32_t options;
        bool checked; // the checked reader, against the current layout as the stored one
    };
    const Case cases[] = {{littleEndian, 0, false}, {bigEndian, kSwapEndianess, false}, {littleEndian, 0, true},
                          {bigEndian, kSwapEndianess, true}};
    TypeTree layout;
    GenerateTypeTreeOfObject(*New<GameObject>(), layout);
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = ParseHex(c.hex);
        // Guards against a typing slip in the hex text: 4 + 2 x 12 for the list, 4 for the layer,
        // 4 + 8 for the name, 2 for the tag and 1 for the flag make 47.
        ASSERT_EQ(bytes.size(), 47u);
        GameObject* gameObject = New<GameObject>();
        // Both readers must report 47, so the whole buffer is used and nothing is expected after
        // the last byte.
        if (c.checked)
            EXPECT_EQ(ReadFixtureBytesChecked(*gameObject, "GameObject", layout, bytes, c.options), 47);
        else
            EXPECT_EQ(ReadFixtureBytes(*gameObject, bytes, c.options), 47);
        ASSERT_EQ(gameObject->GetComponentCount(), 2);
        const GameObject::Container& entries = gameObject->GetComponentContainer();
        EXPECT_EQ(entries[0].first, ClassID::Transform);
        // The stored word is the ID with its lowest bit set, 10 | 1 = 11, so the reference holds a
        // number and no object address.
        EXPECT_EQ(entries[0].second.GetWord(), uintptr_t(10 | 1));
        EXPECT_EQ(entries[1].first, ClassID::MeshRenderer);
        EXPECT_EQ(entries[1].second.GetWord(), uintptr_t(12 | 1));
        EXPECT_EQ(gameObject->GetLayer(), 5u);
        EXPECT_STREQ(gameObject->GetName(), "Hero!");
        EXPECT_EQ(gameObject->GetTag(), 20000u);
        EXPECT_TRUE(gameObject->IsActive());
        // Reading does not activate: the after-load step links it.
        EXPECT_FALSE(IsInList(GameObject::GetTaggedList(), gameObject));
        // The game object was read as active with tag 20000, so this call puts it in the tagged
        // list.
        gameObject->AfterLoad(kAfterLoadFromDisk);
        EXPECT_TRUE(IsInList(GameObject::GetTaggedList(), gameObject));
    }
}

TEST_F(GameObjectTest, NotificationsAreNeverSentAsMessages)
{
    // With the notification manager numbering its group, "OnDestroyedComponent" has ID 0 like
    // "ForceRecreateCollider": sending it to components must not reach that message's handlers.
    NotificationManager* notifications = New<NotificationManager>();
    SetManagerSlot(kNotificationManagerSlot, notifications);
    // The test only means something while the two IDs are equal; with different numbers the
    // handler could not be reached by mistake.
    ASSERT_EQ(kOnDestroyedComponent.messageID, kForceRecreateCollider.messageID);
    static int calls;
    calls = 0;
    // The handler outlives this test, and so must the counter that it writes to, which is why that
    // is a static and not a local.
    GetMessageHandler().RegisterMessageCallback(RecordingComponent::kClassID, kForceRecreateCollider,
                                                [](Object*, int, const MessagePayload&) { calls++; }, 0);
    GetMessageHandler().BuildTables();
    GameObject* gameObject = NewGameObject("Receiver", true);
    gameObject->AddComponentInternal(New<RecordingComponent>());
    gameObject->SendMessageToComponents(kOnDestroyedComponent, MessagePayload());
    EXPECT_FALSE(gameObject->HasMessageReceiver(kOnDestroyedComponent));
    EXPECT_EQ(calls, 0);
    // The counterpart to the check above: the handler does run for its own message, so the 0 was
    // not caused by a failed registration.
    gameObject->SendMessageToComponents(kForceRecreateCollider, MessagePayload());
    EXPECT_EQ(calls, 1);
}
