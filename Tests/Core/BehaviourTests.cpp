/*
 * Drives a recording behaviour through the update lists and checks who is called, in what order
 * and when registration changes. The fixture creates the lists, builds behaviours on game objects
 * and ticks a list; the behaviours write their pass calls and registrations to one shared log,
 * which the tests compare with an expected sequence. An action attached to a behaviour runs inside
 * its pass call, so tests can disable, enable or delete behaviours while the list is being walked.
 * The lists must exist before a behaviour registers, and the log must be cleared before a sequence
 * is measured.
 */
#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// What the test behaviours did, in order: "<label>" for a pass call, "+<label>" / "-<label>" for
// registering and unregistering.
std::vector<std::string>& Events()
{
    // One log serves the whole process, so entries from earlier steps stay until someone clears
    // it.
    static std::vector<std::string> events;
    return events;
}

// Class 194: joins the update, fixed-update and late-update lists with a settable execution order;
// each pass call records its label and then runs an optional action.
class TestBehaviour : public Behaviour
{
public:
    typedef Behaviour Super;
    static constexpr int kClassID = 194;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "TestBehaviour"; }
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<TestBehaviour>(label, mode); }
    int GetClassID() const override { return kClassID; }

    TestBehaviour(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}

    // The three passes share onUpdate, so an action runs in whichever list is ticked; only the
    // prefix in the log tells the passes apart.
    void Update() override { Run("", onUpdate); }
    void FixedUpdate() override { Run("fixed ", onUpdate); }
    void LateUpdate() override { Run("late ", onUpdate); }

    std::string label = "?";
    // Read only when the behaviour registers. Changing it while registered moves nothing until the
    // behaviour is unregistered and registered again.
    int32_t order = 0;
    // May be empty, in which case a pass call is only recorded. The action may delete the
    // behaviour it is given.
    std::function<void(TestBehaviour&)> onUpdate;

protected:
    // Logs first, then joins the three lists with one node each, so the behaviour can be linked in
    // all of them at once.
    void RegisterForUpdates() override
    {
        Events().push_back("+" + label);
        GetUpdateList().AddBehaviour(m_UpdateNode, order);
        GetFixedUpdateList().AddBehaviour(m_FixedUpdateNode, order);
        GetLateUpdateList().AddBehaviour(m_LateUpdateNode, order);
    }
    void UnregisterFromUpdates() override
    {
        // Removal needs only the node, not the list it was in, so this also works after the lists
        // have been destroyed.
        Events().push_back("-" + label);
        BehaviourUpdateList::RemoveBehaviour(m_UpdateNode);
        BehaviourUpdateList::RemoveBehaviour(m_FixedUpdateNode);
        BehaviourUpdateList::RemoveBehaviour(m_LateUpdateNode);
    }

private:
    void Run(const std::string& prefix, const std::function<void(TestBehaviour&)>& action)
    {
        // Recorded before the action, so registrations the action causes appear after the call
        // that caused them. The action may delete this object, so no member may be touched once it
        // has run.
        Events().push_back(prefix + label);
        if (action)
            action(*this);
    }

    BehaviourListNode m_UpdateNode{this};
    BehaviourListNode m_FixedUpdateNode{this};
    BehaviourListNode m_LateUpdateNode{this};
};

class BehaviourTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMessageTables();
        // The class registry outlives a single test, so the class is registered only by the first
        // test that finds it absent.
        if (Object::GetClassRecord(TestBehaviour::kClassID) == nullptr)
        {
            RegisterClassOfType<TestBehaviour>();
            Object::InitializeClassRegistry();
        }
        CreateBehaviourUpdateLists();
        Events().clear();
    }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            Object::DeleteObject(*it);
        // Here the behaviours are deleted while the lists still exist;
        // DestroyingTheListsUnlinksEveryNode covers lists that go first.
        DestroyBehaviourUpdateLists();
    }

    GameObject* NewGameObject(bool active)
    {
        GameObject* gameObject = static_cast<GameObject*>(Object::CreateByClassID(ClassID::GameObject));
        m_Objects.push_back(gameObject);
        gameObject->Reset();
        if (active)
            gameObject->Activate();
        return gameObject;
    }
    // A behaviour on its own game object (active unless said otherwise).
    TestBehaviour* NewBehaviour(const char* label, int32_t order, GameObject* gameObject = nullptr)
    {
        if (gameObject == nullptr)
            gameObject = NewGameObject(true);
        TestBehaviour* behaviour = static_cast<TestBehaviour*>(Object::CreateByClassID(TestBehaviour::kClassID));
        // Label and order must be set before the component is added: on an active game object that
        // registers the behaviour, which logs the label and uses the order.
        behaviour->label = label;
        behaviour->order = order;
        gameObject->AddComponentInternal(behaviour);
        // Components go before their game objects.
        m_Objects.insert(m_Objects.begin() + 1, behaviour);
        return behaviour;
    }
    std::vector<std::string> Tick(BehaviourUpdateList& list)
    {
        // Drops what setup logged, such as "+a" from adding a behaviour, so the result holds this
        // tick's events alone.
        Events().clear();
        list.Tick();
        return Events();
    }

    // Objects that TearDown deletes. A test that deletes one itself must erase it from here first,
    // or it would be deleted twice.
    std::vector<Object*> m_Objects;
};

typedef std::vector<std::string> Strings;
}

TEST_F(BehaviourTest, PassesRunByExecutionOrderThenByAddition)
{
    NewBehaviour("five", 5);
    NewBehaviour("minus one", -1);
    NewBehaviour("zero", 0);
    NewBehaviour("zero again", 0);
    // The lowest possible order, added last, must still run first. A comparison by subtraction
    // would fail here, since 0 - INT32_MIN overflows.
    NewBehaviour("most negative", INT32_MIN);

    struct Case
    {
        BehaviourUpdateList& list;
        const char* prefix;
    };
    for (const Case& c : {Case{GetUpdateList(), ""}, Case{GetFixedUpdateList(), "fixed "},
                          Case{GetLateUpdateList(), "late "}})
    {
        std::string p = c.prefix;
        Strings expected = {p + "most negative", p + "minus one", p + "zero", p + "zero again", p + "five"};
        EXPECT_EQ(Tick(c.list), expected);
        // The order holds on later ticks too.
        EXPECT_EQ(Tick(c.list), expected);
    }
    // Nothing joins the extra list unless a behaviour puts itself there.
    EXPECT_TRUE(Tick(GetExtraUpdateList()).empty());
}

TEST_F(BehaviourTest, ChangesDuringAPassTakeEffectSafely)
{
    struct Case
    {
        const char* name;
        // Builds the behaviours a, b, c (orders 0, 0, 1 unless changed) and the actions.
        std::function<void(TestBehaviour&, TestBehaviour&, TestBehaviour&)> setUp;
        // The full log of the tick, so "+" and "-" entries stand among the calls at the point
        // where they happened.
        Strings firstPass;
        Strings secondPass;
    };
    const Case cases[] = {
        {"a disables itself: not called again until enabled",
         [](TestBehaviour& a, TestBehaviour&, TestBehaviour&) {
             a.onUpdate = [](TestBehaviour& self) { self.SetEnabled(false); };
         },
         {"a", "-a", "b", "c"},
         {"b", "c"}},
        {"a disables b of the same order: b misses this pass",
         [](TestBehaviour& a, TestBehaviour& b, TestBehaviour&) {
             // The action runs again on the second tick, but b is already disabled, so no second
             // "-b" is logged.
             a.onUpdate = [&b](TestBehaviour&) { b.SetEnabled(false); };
         },
         {"a", "-b", "c"},
         {"a", "c"}},
        {"a enables c of a later order: c first runs next tick",
         [](TestBehaviour& a, TestBehaviour&, TestBehaviour& c) {
             // The "-c" logged here is gone before the first pass is compared, because Tick clears
             // the log.
             c.SetEnabled(false);
             a.onUpdate = [&c](TestBehaviour&) { c.SetEnabled(true); };
         },
         {"a", "+c", "b"},
         {"a", "b", "c"}},
        {"a disables and enables itself: runs next pass after b",
         [](TestBehaviour& a, TestBehaviour&, TestBehaviour&) {
             // Registering again puts a behind b within order 0 and leaves it waiting for the next
             // tick, so the first pass does not call it twice and the second runs b before a.
             a.onUpdate = [](TestBehaviour& self) {
                 self.SetEnabled(false);
                 self.SetEnabled(true);
                 // Without this the second pass would log "-a" and "+a" again after "a".
                 self.onUpdate = nullptr;
             };
         },
         {"a", "-a", "+a", "b", "c"},
         {"b", "a", "c"}},
        {"a registers c under a new order ahead: c waits for the next tick",
         [](TestBehaviour& a, TestBehaviour&, TestBehaviour& c) {
             c.SetEnabled(false);
             // Set while c is unregistered, so enabling it from a's action registers it under 7
             // instead of 1.
             c.order = 7;
             a.onUpdate = [&c](TestBehaviour&) { c.SetEnabled(true); };
         },
         {"a", "+c", "b"},
         {"a", "b", "c"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestBehaviour* a = NewBehaviour("a", 0);
        TestBehaviour* b = NewBehaviour("b", 0);
        TestBehaviour* third = NewBehaviour("c", 1);
        c.setUp(*a, *b, *third);
        EXPECT_EQ(Tick(GetUpdateList()), c.firstPass);
        EXPECT_EQ(Tick(GetUpdateList()), c.secondPass);
        // Takes this case's behaviours out of the lists so the next case starts empty. The objects
        // live on until TearDown, which keeps the references captured by the actions valid.
        for (TestBehaviour* behaviour : {a, b, third})
            behaviour->GetGameObject().Deactivate(0);
    }
}

TEST_F(BehaviourTest, BehaviourMayDestroyItselfOrTheNextDuringItsCall)
{
    TestBehaviour* a = NewBehaviour("a", 0);
    TestBehaviour* b = NewBehaviour("b", 0);
    NewBehaviour("c", 0);
    // Deleting b unlinks its nodes from the pass; deleting a itself leaves nothing dangling.
    a->onUpdate = [this, b](TestBehaviour& self) {
        // The behaviour itself goes last: deleting it also destroys this lambda and its captures,
        // so nothing captured may be used afterwards.
        for (Object* doomed : {static_cast<Object*>(b), static_cast<Object*>(&self)})
        {
            std::erase(m_Objects, doomed);
            Object::DeleteObject(doomed);
        }
    };
    // No "-a" or "-b" is expected: deletion unlinks the nodes without going through
    // UnregisterFromUpdates. The walk still reaches c, although both nodes before it are gone.
    EXPECT_EQ(Tick(GetUpdateList()), (Strings{"a", "c"}));
    EXPECT_EQ(Tick(GetUpdateList()), (Strings{"c"}));
}

TEST_F(BehaviourTest, RegistrationFollowsActivityAndEnabledFlagOncePerTransition)
{
    GameObject* gameObject = NewGameObject(false);
    TestBehaviour* behaviour = NewBehaviour("b", 0, gameObject);
    EXPECT_FALSE(behaviour->IsAddedToManager());

    struct Step
    {
        const char* name;
        std::function<void()> action;
        Strings events;
        bool registered;
        bool enabled;
    };
    // The steps build on each other, each starting from the state the previous one left, so their
    // order matters. The behaviour is registered exactly when its game object is active and its
    // flag is set, and only a change of that combined state logs an event.
    const Step steps[] = {
        {"disable while inactive: flag only", [&] { behaviour->SetEnabled(false); }, {}, false, false},
        {"enable while inactive: flag only", [&] { behaviour->SetEnabled(true); }, {}, false, true},
        {"activation registers", [&] { gameObject->Activate(); }, {"+b"}, true, true},
        {"enabling again does nothing", [&] { behaviour->SetEnabled(true); }, {}, true, true},
        {"reloading does not register twice", [&] { behaviour->AfterLoad(kAfterLoadActivate); }, {}, true, true},
        {"deactivation unregisters, keeps the flag", [&] { gameObject->Deactivate(0); }, {"-b"}, false, true},
        {"component deactivation when unregistered does nothing", [&] { behaviour->Deactivate(0); }, {}, false, true},
        {"reactivation registers", [&] { gameObject->Activate(); }, {"+b"}, true, true},
        {"disable unregisters", [&] { behaviour->SetEnabled(false); }, {"-b"}, false, false},
        {"disabled stays out on activation", [&] {
             gameObject->Deactivate(0);
             gameObject->Activate();
         }, {}, false, false},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        Events().clear();
        step.action();
        EXPECT_EQ(Events(), step.events);
        EXPECT_EQ(behaviour->IsAddedToManager(), step.registered);
        EXPECT_EQ(behaviour->GetEnabled(), step.enabled);
        // Only a registered behaviour is in the lists.
        EXPECT_EQ(GetUpdateList().CountActive() + GetUpdateList().CountPending(), step.registered ? 1u : 0u);
    }
}

TEST_F(BehaviourTest, AComponentWithoutGameObjectCountsAsInactive)
{
    // Created directly instead of through NewBehaviour, which would attach it to a game object.
    TestBehaviour* behaviour = static_cast<TestBehaviour*>(Object::CreateByClassID(TestBehaviour::kClassID));
    m_Objects.push_back(behaviour);
    behaviour->label = "loose";
    behaviour->AfterLoad(kAfterLoadDefault);
    // Switching off and on again makes the flag really change; enabling an enabled behaviour would
    // do nothing and prove nothing.
    behaviour->SetEnabled(false);
    behaviour->SetEnabled(true);
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(behaviour->IsAddedToManager());
}

TEST_F(BehaviourTest, DestroyingTheListsUnlinksEveryNode)
{
    TestBehaviour* a = NewBehaviour("a", 3);
    TestBehaviour* b = NewBehaviour("b", -2);
    GetUpdateList().Tick(); // a and b active; the others still pending
    // Orders 3 and -2 differ, so each has its own entry.
    EXPECT_EQ(GetUpdateList().GetOrderCount(), 2u);
    DestroyBehaviourUpdateLists();
    // The behaviours outlive the lists; their nodes were unlinked, so unregistering and deleting
    // them touches no freed list.
    a->SetEnabled(false);
    // The two behaviours leave by different routes, a through its flag and b through its game
    // object.
    b->GetGameObject().Deactivate(0);
    CreateBehaviourUpdateLists();
    a->SetEnabled(true);
    // The node of a can join the new list after its old one was destroyed. b stays out because its
    // game object is still inactive.
    EXPECT_EQ(Tick(GetUpdateList()), (Strings{"a"}));
}

TEST_F(BehaviourTest, SerializedLayoutIsComponentThenAlignedEnabledByte)
{
    TestBehaviour* behaviour = NewBehaviour("s", 0);
    TypeTree tree;
    GenerateTypeTreeOfObject(*behaviour, tree);
    ASSERT_EQ(tree.m_Children.size(), 2u);
    EXPECT_EQ(tree.m_Children.front().m_Name, "m_GameObject");
    const TypeTree& enabled = tree.m_Children.back();
    EXPECT_EQ(enabled.m_Name, "m_Enabled");
    EXPECT_EQ(enabled.m_Type, "UInt8");
    EXPECT_EQ(enabled.m_ByteSize, 1);
    EXPECT_EQ(enabled.m_MetaFlag, 0x101u | kAlignBytesFlag);

    // A disabled behaviour writes 0 and pads to 4 bytes; reading it back and loading unregisters.
    behaviour->SetEnabled(false);
    std::vector<uint8_t> disabled;
    // Both states are written from the same object, so the two buffers can be compared at the same
    // offset.
    WriteObjectToMemory(*behaviour, disabled);
    behaviour->SetEnabled(true);
    std::vector<uint8_t> enabledBytes;
    WriteObjectToMemory(*behaviour, enabledBytes);
    ASSERT_EQ(disabled.size() % 4, 0u);
    ASSERT_EQ(enabledBytes.size(), disabled.size());
    // The flag is the first byte of the last group of four, followed by three bytes of padding,
    // hence size - 4.
    EXPECT_EQ(enabledBytes[enabledBytes.size() - 4], 1);
    EXPECT_EQ(disabled[disabled.size() - 4], 0);

    // Discards the "-s" and "+s" from the toggling above, so the one "-s" expected below can only
    // come from reading and loading.
    Events().clear();
    ReadObjectFromMemory(*behaviour, disabled);
    behaviour->AfterLoad(kAfterLoadFromDisk);
    EXPECT_FALSE(behaviour->GetEnabled());
    EXPECT_EQ(Events(), (Strings{"-s"}));
}
