// Adding components through the component rules: the requirement and single-instance tables,
// abstract classes, names, script checks, and game objects made from component names.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Graphics/Transform.h"
#include "Tests/Core/ComponentRuleTestClasses.h"

namespace
{
// Shared fixture for the tests below. Tests hold game objects by reference, and the fixture
// destroys them once each test body has ended.
class AddComponentTest : public ::testing::Test
{
protected:
    // Runs before every test, because the bodies use the RuleTest classes by id and by name
    // straight away.
    void SetUp() override { EnsureComponentRuleTestClasses(); }
    void TearDown() override
    {
        for (GameObject* gameObject : m_GameObjects)
            DestroyObjectImmediately(gameObject);
    }

    // The component names form a list ended by nullptr. Passing nullptr as the first name
    // therefore ends it at once and gives an object without components, and the second nullptr is
    // then not reached. The object is registered for TearDown, so callers must not destroy it
    // themselves.
    GameObject& Make(const char* name, bool withTransform = true)
    {
        GameObject& gameObject = CreateGameObject(name, withTransform ? "Transform" : nullptr, nullptr);
        m_GameObjects.push_back(&gameObject);
        return gameObject;
    }

    // Objects that TearDown destroys. A test that creates one without Make has to add it here
    // itself.
    std::vector<GameObject*> m_GameObjects;
};

constexpr int kBody = RuleTestBody::kClassID;
constexpr int kMulti = RuleTestMultiJoint::kClassID;
constexpr int kSingle = RuleTestSingleJoint::kClassID;
constexpr int kUnproducible = RuleTestUnproducible::kClassID;

TEST_F(AddComponentTest, EngineTablesResolveRowsThroughDerivedClasses)
{
    // Rows apply to the requiring class and every class derived from it; the multiple-instance
    // table holds exactly the listed classes.
    EXPECT_EQ(GetRequiredComponents(ClassID::HingeJoint), std::set<int>{ClassID::Rigidbody});
    EXPECT_EQ(GetRequiredComponents(ClassID::MeshRenderer), std::set<int>{ClassID::Transform});
    // The base class has the Transform requirement itself, and MeshRenderer above reports the same
    // set.
    EXPECT_EQ(GetRequiredComponents(ClassID::Renderer), std::set<int>{ClassID::Transform});
    // The set names the required class as it stands, here a base class. Listing the concrete
    // classes that would satisfy it happens only when a component is added, as the 'Gate' test
    // shows.
    EXPECT_EQ(GetRequiredComponents(ClassID::AudioLowPassFilter), std::set<int>{ClassID::AudioBehaviour});
    EXPECT_EQ(GetRequiredComponents(ClassID::ClothRenderer), (std::set<int>{ClassID::Transform, ClassID::InteractiveCloth}));
    EXPECT_TRUE(GetRequiredComponents(ClassID::Transform).empty());
    // An id that matches no row, even a negative one, gives an empty set rather than an error.
    EXPECT_TRUE(GetRequiredComponents(-5).empty());
    // A std::set is sorted by id, so this shows which classes are required but not the order in
    // which they are added.
    EXPECT_EQ(GetRequiredComponents(kSingle), (std::set<int>{kBody, kUnproducible}));

    EXPECT_TRUE(AllowsMultipleComponents(ClassID::HingeJoint));
    EXPECT_TRUE(AllowsMultipleComponents(ClassID::AudioSource));
    // The multiple-instance lookup is by exact class: HingeJoint being allowed says nothing about
    // Joint or SpringJoint.
    EXPECT_FALSE(AllowsMultipleComponents(ClassID::Joint));
    EXPECT_FALSE(AllowsMultipleComponents(ClassID::SpringJoint));
    EXPECT_FALSE(AllowsMultipleComponents(ClassID::Transform));
}

TEST_F(AddComponentTest, RequiredClassesAreAddedFirstAndDuplicatesFollowTheTable)
{
    GameObject& go = Make("Door");
    std::string error;
    Component* joint = AddComponent(go, kMulti, nullptr, &error);
    ASSERT_NE(joint, nullptr) << error;
    // The object starts with Transform only. Asking for kMulti puts kBody in front of it, and the
    // call returns the requested component, not the required one.
    EXPECT_EQ(ComponentClasses(go), (std::vector<int>{ClassID::Transform, kBody, kMulti}));
    EXPECT_EQ(&joint->GetGameObject(), &go);

    // A class in the multiple-instance table may be added again; the required class is not re-added.
    ASSERT_NE(AddComponent(go, kMulti, nullptr, &error), nullptr) << error;
    EXPECT_EQ(go.CountDerivedComponents(kBody), 1);

    // Any other class counts components of derived classes as duplicates.
    struct Case
    {
        int classID;
        std::string expected;
    };
    // At this point the object holds Transform, kBody and two kMulti. The first two rows are
    // refused because of what is already there, the other three because of the class itself.
    const Case refused[] = {
        {kBody, "Can't add component 'RuleTestBody' to Door because such a component is already added to the game "
                "object!"},
        {ClassID::Transform, "Can't add component 'Transform' to Door because such a component is already added to "
                             "the game object!"},
        {ClassID::GameObject, "Can't add component because 'GameObject' is not derived from Component."},
        {ClassID::Renderer, "Cannot add component of type 'Renderer' because it is abstract. Add component of type "
                            "that is derived from 'Renderer' instead."},
        {kUnproducible, "Can't add component because the component 'RuleTestUnproducible' can't be produced."},
    };
    for (const Case& c : refused)
    {
        // Read again for each case, so that a refusal which still added something, such as a
        // required component, would show up as a changed count.
        const int before = go.GetComponentCount();
        // Cleared so that the text left by the previous case cannot pass for this one's.
        error.clear();
        EXPECT_EQ(AddComponent(go, c.classID, nullptr, &error), nullptr) << c.expected;
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(go.GetComponentCount(), before);
        // Without an error text the refusal is silent.
        EXPECT_EQ(AddComponent(go, c.classID, nullptr, nullptr), nullptr);
    }
}

TEST_F(AddComponentTest, FailedRequirementIsLoggedAndEarlierRequiredComponentsStay)
{
    // RuleTestSingleJoint requires RuleTestBody (added) and then RuleTestUnproducible (cannot be produced).
    GameObject& go = Make("Gate");
    // The recorder has to exist before the call whose messages are counted.
    LogRecorder log;
    // A marker value: when a required component fails, the reason goes to the log and the caller's
    // text is left alone. A caller that gets nullptr with an unchanged error must look in the log.
    std::string error = "untouched";
    EXPECT_EQ(AddComponent(go, kSingle, nullptr, &error), nullptr);
    EXPECT_EQ(error, "untouched");
    // There is no rollback. kBody was added before the second requirement failed, and it remains
    // although kSingle itself was never created.
    EXPECT_EQ(ComponentClasses(go), (std::vector<int>{ClassID::Transform, kBody}));
    EXPECT_EQ(log.Count("Can't add component because the component 'RuleTestUnproducible' can't be produced."), 1);

    // A required class that is abstract names every class that would do.
    EXPECT_EQ(AddComponent(go, ClassID::AudioLowPassFilter, nullptr, &error), nullptr);
    EXPECT_EQ(log.Count("Adding component failed. Add required component of type 'AudioListener' or "
                        "'AudioSource' to the game object 'Gate' first."),
              1);
    // The same list as after the first failure: a requirement that cannot be met adds neither
    // itself nor the class that asked for it.
    EXPECT_EQ(ComponentClasses(go), (std::vector<int>{ClassID::Transform, kBody}));
}

TEST_F(AddComponentTest, AddingByName)
{
    // Created without a Transform so that the first addition by name can succeed. The last refused
    // row then relies on that Transform being present.
    GameObject& go = Make("Named", false);
    std::string error;
    Component* transform = AddComponentByName(go, "KorvuEngine.Transform", &error);
    ASSERT_NE(transform, nullptr) << error;
    EXPECT_EQ(transform->GetClassID(), ClassID::Transform);
    ASSERT_NE(AddComponentByName(go, "RuleTestBody", &error), nullptr) << error;

    struct Case
    {
        const char* name;
        std::string expected;
    };
    // A matching prefix is removed before the lookup, so 'KorvuEngine.Nope' is reported as 'Nope'.
    // With a prefix in the wrong case nothing is removed, and the message shows the whole name.
    const Case refused[] = {
        {"Nope", "Can't add component because class 'Nope' doesn't exist!"},
        {"KorvuEngine.Nope", "Can't add component because class 'Nope' doesn't exist!"},
        // The prefix is matched with its exact case.
        {"korvuengine.Transform", "Can't add component because class 'korvuengine.Transform' doesn't exist!"},
        {"GameManager", "Can't add component because 'GameManager' is not derived from Component."},
        {"KorvuEngine.Transform", "Can't add component 'Transform' to Named because such a component is already "
                                  "added to the game object!"},
    };
    for (const Case& c : refused)
    {
        error.clear();
        EXPECT_EQ(AddComponentByName(go, c.name, &error), nullptr) << c.name;
        EXPECT_EQ(error, c.expected);
    }
    EXPECT_EQ(ComponentClasses(go), (std::vector<int>{ClassID::Transform, kBody}));
}

TEST_F(AddComponentTest, CreateGameObjectAddsNamedComponentsAndLogsFailures)
{
    LogRecorder log;
    // The 1 is the hide flags value, checked on every component below. This call has no error
    // parameter, so a bad name is reported through the log, and the names after it are still
    // processed.
    GameObject& go = CreateGameObjectWithHideFlags("Crate", 1, "Transform", "Nope", "KorvuEngine.RuleTestMultiJoint",
                                                   nullptr);
    // Made without Make, so it is registered by hand for TearDown.
    m_GameObjects.push_back(&go);
    EXPECT_TRUE(go.IsActive());
    EXPECT_STREQ(go.GetName(), "Crate");
    // kBody was not named in the call; it comes in as a requirement of RuleTestMultiJoint.
    EXPECT_EQ(ComponentClasses(go), (std::vector<int>{ClassID::Transform, kBody, kMulti}));
    // The loop also covers kBody, so a component added only as a requirement gets the hide flags
    // too.
    for (int i = 0; i < go.GetComponentCount(); i++)
        EXPECT_EQ(go.GetComponentAtIndex(i)->GetHideFlags(), 1);
    EXPECT_EQ(log.Count("Can't add component because class 'Nope' doesn't exist!"), 1);

    EXPECT_EQ(ObjectToString(&go), "Crate (KorvuEngine.GameObject)");
    // A component is described by the name of its game object, followed by its own class.
    EXPECT_EQ(ObjectToString(go.GetComponentAtIndex(0)), "Crate (KorvuEngine.Transform)");
    EXPECT_EQ(ObjectToString(nullptr), "null");
    EXPECT_EQ(GetComponentDisplayName(*go.GetComponentAtIndex(1)), "RuleTestBody");
}

// A scripting bridge whose scripts are records; managed classes are record addresses.
struct FakeScript
{
    ScriptAddInfo info;
    std::vector<RequiredManagedType> required;
};

// The result is only an identity to compare. The fake never reads through it, so the address of
// any distinct variable will do.
MonoClass* AsClass(const void* p)
{
    return reinterpret_cast<MonoClass*>(const_cast<void*>(p));
}

// Lookups scan the scripts list in order and return the first match, or null. The remaining
// overrides give fixed answers, so the bridge never reports which script an existing component
// holds.
class FakeScriptBridge : public ComponentScriptBridge
{
public:
    // Reads the record straight from the pointer, so a script can be described without being in
    // the scripts list.
    ScriptAddInfo DescribeScript(MonoScript* script) override { return Get(script).info; }
    MonoScript* FindScriptByClassName(const std::string& name) override
    {
        for (FakeScript* script : scripts)
            if (script->info.name == name)
                return reinterpret_cast<MonoScript*>(script);
        return nullptr;
    }
    MonoScript* FindScriptForClass(MonoClass* klass) override
    {
        for (FakeScript* script : scripts)
            if (script->info.scriptClass == klass)
                return reinterpret_cast<MonoScript*>(script);
        return nullptr;
    }
    std::vector<RequiredManagedType> GetRequiredTypes(MonoClass* klass) override
    {
        // Recorded before the lookup, so a question about an unknown class is noted as well.
        requiredTypesAsked.push_back(klass);
        for (FakeScript* script : scripts)
            if (script->info.scriptClass == klass)
                return script->required;
        return {};
    }
    void SetScript(Component&, MonoScript*) override {}
    MonoScript* GetScript(Component&) override { return nullptr; }
    MonoClass* GetScriptClass(Component&) override { return nullptr; }
    MonoClass* GetInstanceClass(Component&) override { return nullptr; }
    bool IsScriptBeingDestroyed(Component&) override { return false; }
    MonoClass* GetManagedClassOfClassID(int classID) override
    {
        // RuleTestBody is the only engine class with a managed class here. Its identity is the
        // address of bodyClassTag, the same value that the Mover script lists as required.
        return classID == kBody ? AsClass(&bodyClassTag) : nullptr;
    }
    bool IsSubclassOf(MonoClass*, MonoClass*) override { return false; }
    std::string GetClassFullName(MonoClass*) override { return ""; }
    std::string GetClassName(MonoClass*) override { return ""; }

    // Valid only for pointers that were made from a FakeScript.
    static FakeScript& Get(MonoScript* script) { return *reinterpret_cast<FakeScript*>(script); }
    // Not owned: the records are locals of the test and must outlive each call that uses the
    // bridge.
    std::vector<FakeScript*> scripts;
    int bodyClassTag = 0;
    // The classes whose required types were asked for, in order.
    std::vector<MonoClass*> requiredTypesAsked;
};

TEST_F(AddComponentTest, ScriptComponentsAreChecked)
{
    FakeScriptBridge bridge;
    SetComponentScriptBridge(&bridge);
    GameObject& go = Make("Player");
    int classTag = 0;

    std::string error;
    EXPECT_EQ(AddComponent(go, ClassID::MonoBehaviour, nullptr, &error), nullptr);
    EXPECT_EQ(error, "Can't add script behaviour because the script couldn't be found.");

    struct Case
    {
        int state;
        bool editor, interface, hasClass, generic;
        std::string expected;
    };
    // State 5 gives two different messages, chosen by the interface flag. State 0 passes the state
    // checks, and those rows are then refused for a missing class or a generic one.
    const Case cases[] = {
        {4, true, false, true, false,
         "Can't add script behaviour Mover. The scripts file name does not match the name of the class defined in "
         "the script!"},
        {3, true, false, true, false,
         "Can't add script behaviour Mover because it is an editor script. To attach a script it needs to be outside "
         "the 'Editor' folder."},
        {-1, false, false, true, false,
         "Script Mover has not finished compilation yet. Please wait until compilation of the script has finished "
         "and try again."},
        {5, false, true, true, false, "Can't add script behaviour Mover. The script can't be an interface!"},
        {5, false, false, true, false, "Can't add script behaviour Mover. The script class can't be abstract!"},
        {2, false, false, true, false, "Can't add script behaviour Mover. The script needs to derive from MonoBehaviour!"},
        {0, false, false, false, false,
         "Can't add script behaviour 'Mover'. The script needs to derive from MonoBehaviour!"},
        {0, false, false, true, true, "Can't add script behaviour 'Mover'. Generic MonoBehaviours are not supported."},
    };
    for (const Case& c : cases)
    {
        FakeScript script;
        script.info = {"Mover", c.state, c.editor, c.interface, c.hasClass ? AsClass(&classTag) : nullptr, c.generic};
        error.clear();
        EXPECT_EQ(AddComponent(go, ClassID::MonoBehaviour, reinterpret_cast<MonoScript*>(&script), &error), nullptr);
        EXPECT_EQ(error, c.expected);
    }

    // A usable script: the engine type it requires is added before the script component. A type the
    // bridge cannot resolve is skipped.
    int unknownTag = 0;
    FakeScript mover;
    // Same state as the last two refused rows, but with a class and not generic, which is what
    // makes it usable.
    mover.info = {"Mover", 0, false, false, AsClass(&classTag), false};
    mover.required = {{AsClass(&bridge.bodyClassTag), "KORVUENGINE", "RuleTestBody"},
                      {AsClass(&unknownTag), "Game", "Missing"}};
    bridge.scripts = {&mover};
    error.clear();
    EXPECT_NE(AddComponentByName(go, "Mover", &error), nullptr);
    // Skipping the unresolved type leaves no error text behind.
    EXPECT_EQ(error, "");
    // The single MonoBehaviour also shows that none of the refused attempts above left a component
    // on this object.
    EXPECT_EQ(ComponentClasses(go), (std::vector<int>{ClassID::Transform, kBody, ClassID::MonoBehaviour}));
    // The bridge is a local variable, so the registered pointer is cleared before it goes out of
    // scope.
    SetComponentScriptBridge(nullptr);
}
TEST_F(AddComponentTest, ScriptsThatRequireEachOtherAreAddedOnce)
{
    // Scripts that name each other as required (directly, in a ring, or themselves): a script class
    // already being added to the game object counts as there, so each one is added once.
    FakeScriptBridge bridge;
    SetComponentScriptBridge(&bridge);
    const char* const names[] = {"Alpha", "Beta", "Gamma"};
    // Only the three distinct addresses matter, as class identities; the values are not used.
    int tags[3] = {};
    FakeScript scripts[3];
    for (int i = 0; i < 3; i++)
    {
        scripts[i].info = {names[i], 0, false, false, AsClass(&tags[i]), false};
        bridge.scripts.push_back(&scripts[i]);
    }
    struct Case
    {
        const char* shape;
        std::vector<int> required[3]; // per script, the scripts it requires
        std::vector<int> added;       // the scripts whose components Alpha's addition creates, in order
    };
    // Numbers index names. In the first row Alpha asks for Beta, and Beta asks for Alpha, which is
    // already being added and is passed over. Beta's component is created first and Alpha's
    // second, hence {1, 0}.
    const Case cases[] = {
        {"each other", {{1}, {0}, {}}, {1, 0}},
        {"a ring of three", {{1}, {2}, {0}}, {2, 1, 0}},
        {"itself", {{0}, {}, {}}, {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shape);
        for (int i = 0; i < 3; i++)
        {
            // The records are shared by all cases, so the links of the previous shape are removed
            // first.
            scripts[i].required.clear();
            for (int j : c.required[i])
                scripts[i].required.push_back({AsClass(&tags[j]), "Game", names[j]});
        }
        bridge.requiredTypesAsked.clear();
        GameObject& go = Make("Linked");
        LogRecorder log;
        std::string error;
        Component* alpha = AddComponentByName(go, "Alpha", &error);

        // Required types are asked for on the way down and components are created on the way back,
        // so the questions come in the reverse order of the additions. For the ring, added is {2,
        // 1, 0}, and inserting at the front gives Alpha, Beta, Gamma.
        std::vector<MonoClass*> asked;
        for (int i : c.added)
            asked.insert(asked.begin(), AsClass(&tags[i]));
        EXPECT_EQ(bridge.requiredTypesAsked, asked);
        ASSERT_NE(alpha, nullptr) << error;
        // One slot for the Transform from Make plus one per script: four entries for the ring, two
        // for the script that requires itself.
        std::vector<int> expectedClasses(1 + c.added.size(), ClassID::MonoBehaviour);
        expectedClasses[0] = ClassID::Transform;
        EXPECT_EQ(ComponentClasses(go), expectedClasses);
        // Script components all share one class id, so the list above cannot tell them apart.
        // Comparing pointers confirms that Alpha, the one requested, was added last.
        EXPECT_EQ(go.GetComponentAtIndex(go.GetComponentCount() - 1), alpha);
        // Passing over a class that is already being added is not a failure, so nothing is logged.
        EXPECT_TRUE(log.entries().empty());
    }
    SetComponentScriptBridge(nullptr);
}
} // namespace
