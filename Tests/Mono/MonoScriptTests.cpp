// Script assets: the script type of each kind of class, the fixed and message slots of the method
// cache with their signature checks and script errors, the method map, and the stored form.

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptingService.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
// Turns a message into an index of the method cache: the fixed slots come first and the message
// slots start at kScriptMessageSlotsStart, in the order of the message IDs. The ID is looked up by
// name at run time, so the tests name messages and don't depend on their numbers.
int MessageSlot(const MessageIdentifier& message)
{
    return kScriptMessageSlotsStart + GetMessageHandler().MessageNameToID(message.messageName);
}

// Names the class that declares the method, not the class the lookup began with, which is how the
// map test tells an override from an inherited method. A null method gives an empty name, so an
// empty slot fails the comparison instead of crashing the run.
std::string MethodClassName(MonoMethod* method)
{
    return method != nullptr ? MonoEntryPoints.mono_class_get_name(MonoEntryPoints.mono_method_get_class(method))
                             : "";
}

class MonoScriptTest : public testing::Test
{
protected:
    ScriptTestWorld m_World;
};

TEST_F(MonoScriptTest, EachKindOfClassGetsItsScriptType)
{
    struct Case
    {
        const char* className;
        const char* assembly;
        // Passed on to the script, where it changes the verdict on the same class: compare the two
        // RecordingAsset rows and the two LifecycleRecorder rows in KorvuTests.dll.
        bool editorScript;
        MonoScriptType type;
        // Kept apart from the type because a class can be found and still be unusable: NotAScript
        // and AbstractScript have a class, NoSuchClass has none.
        bool hasClass;
    };
    // The editor flag turns RecordingAsset from a scriptable object into an editor script, but
    // makes LifecycleRecorder an invalid base, so a behaviour can't serve as an editor script. A
    // class name that exists in one assembly is not found through another.
    const Case cases[] = {
        {"LifecycleRecorder", "KorvuTests.dll", false, kScriptTypeMonoBehaviour, true},
        {"RecordingAsset", "KorvuTests.dll", false, kScriptTypeScriptableObject, true},
        {"RecordingAsset", "KorvuTests.dll", true, kScriptTypeEditorScript, true},
        {"LifecycleRecorder", "KorvuTests.dll", true, kScriptTypeInvalidBase, true},
        {"NotAScript", "KorvuTests.dll", false, kScriptTypeInvalidBase, true},
        {"AbstractScript", "KorvuTests.dll", false, kScriptTypeAbstractClass, true},
        {"GenericScript`1", "KorvuTests.dll", false, kScriptTypeMonoBehaviour, true},
        {"NoSuchClass", "KorvuTests.dll", false, kScriptTypeClassNotFound, false},
        {"LifecycleRecorder", "NoSuchAssembly.dll", false, kScriptTypeClassNotFound, false},
    };
    for (const Case& c : cases)
    {
        MonoScript& script = m_World.Script(c.className, c.assembly, "KorvuTests", c.editorScript);
        EXPECT_EQ(script.GetScriptType(), c.type) << c.className << " " << c.assembly << " " << c.editorScript;
        EXPECT_EQ(script.GetClass() != nullptr, c.hasClass) << c.className;
        // A script of the other types must have an empty method cache even when its class was
        // found. Code that indexes the cache directly therefore has to check the type or the size
        // first.
        if (c.type != kScriptTypeMonoBehaviour && c.type != kScriptTypeScriptableObject &&
            c.type != kScriptTypeEditorScript)
        {
            EXPECT_TRUE(script.GetMethodCache().empty()) << c.className;
        }
    }
}

TEST_F(MonoScriptTest, StartAsCoroutineFillsOnlyTheAnyFormSlot)
{
    // A Start that is a coroutine leaves the plain slot null and fills the any-form slot, so the
    // pair of slots tells a caller which form the class has.
    MonoScript& coroutine = m_World.Script("CoroutineStart");
    EXPECT_EQ(coroutine.GetMethod(kSlotStartPlain), nullptr);
    EXPECT_NE(coroutine.GetMethod(kSlotStart), nullptr);

    MonoScript& plain = m_World.Script("PlainStart");
    // A Start or Main that is no coroutine fills both of its slots, so a caller that accepts
    // either form needs to look at the any-form slot alone.
    for (int slot : {kSlotStartPlain, kSlotStart, kSlotMainPlain, kSlotMain})
        EXPECT_NE(plain.GetMethod(slot), nullptr) << slot;
    EXPECT_EQ(plain.GetMethod(kSlotUpdate), nullptr);
    // The cache has its full length however few methods the class declares: the fixed slots plus
    // one for each known message. A missing method is a null entry, as for Update above, and an
    // index from MessageSlot stays in range.
    EXPECT_EQ(plain.GetMethodCache().size(),
              size_t(kScriptMessageSlotsStart + GetMessageHandler().GetMessageCount()));
}

TEST_F(MonoScriptTest, UnusableSignaturesAreDroppedWithOneScriptErrorEach)
{
    // The recorder has to exist before the script does, or errors logged while the script looks up
    // its methods would be missed by the counts below.
    LogRecorder log;
    MonoScript& script = m_World.Script("BadSignatures");
    // Methods with a bad signature don't spoil the script: it keeps its type, and the methods are
    // dropped one by one.
    ASSERT_EQ(script.GetScriptType(), kScriptTypeMonoBehaviour);

    struct Expectation
    {
        int slot;
        bool kept;
        const char* error; // null: no error
    };
    // The first three rows are fixed slots, with rules of their own: no coroutine, no parameters,
    // exactly two parameters. The others are message slots, checked against the parameter the
    // message carries. Three rows are kept and seven rejected, which gives the total of seven log
    // entries checked at the end.
    const Expectation expectations[] = {
        {kSlotUpdate, false, "Script error: Update() can not be a coroutine."},
        {kSlotLateUpdate, false, "Script error: LateUpdate() can not take parameters."},
        {kSlotOnSerializeNetworkView, false,
         "Script error: OnSerializeNetworkView.\nThe function must have exactly 2 parameters.\nThe function will be "
         "ignored."},
        {MessageSlot(kOnCollisionEnter), false,
         "Script error: OnCollisionEnter\nThis message parameter has to be of type: Collision\nThe message will be "
         "ignored."},
        {MessageSlot(kOnTerrainChanged), true, nullptr},
        {MessageSlot(kOnJointBreak), false,
         "Script error: OnJointBreak\nThis message parameter has to be of type: \nThe message will be ignored."},
        {MessageSlot(kOnTriggerEnter), true, nullptr},
        {MessageSlot(kOnApplicationQuit), false,
         "Script error: OnApplicationQuit\nThe message may not have any parameters.\nThe message will be ignored."},
        {MessageSlot(kOnBecameVisible), true, nullptr},
        {MessageSlot(kOnParticleCollision), false,
         "Script error: OnParticleCollision\nThe message must have 0 or 1 parameters.\nThe message will be ignored."},
    };
    for (const Expectation& e : expectations)
    {
        // A rejected method leaves a null slot, the same state as a method the class never
        // declared; the logged error is what sets the two apart.
        EXPECT_EQ(script.GetMethod(e.slot) != nullptr, e.kept) << e.slot;
        if (e.error != nullptr)
        {
            EXPECT_EQ(log.Count(e.error), 1) << e.error;
        }
    }
    // Every rejected method: one error each, nothing else.
    EXPECT_EQ(log.entries().size(), 7u);
}

TEST_F(MonoScriptTest, TheMethodMapLetsDerivedMethodsHideTheirBases)
{
    MonoScript& script = m_World.Script("DerivedWithUpdate");
    const ScriptMethodMap& map = script.GetMethodMap();
    // The map holds one method per name, so the order of the walk decides which one stays: the
    // derived class has to win over its base.
    ASSERT_EQ(map.count("Update"), 1u);
    EXPECT_EQ(MethodClassName(map.at("Update")), "DerivedWithUpdate");
    // The slot has to agree with the map on the derived Update. Awake, in the next check, comes
    // from the base class, so slots take inherited methods too.
    EXPECT_EQ(MethodClassName(script.GetMethod(kSlotUpdate)), "DerivedWithUpdate");
    EXPECT_EQ(MethodClassName(script.GetMethod(kSlotAwake)), "BaseWithUpdate");
    // The walk stops at the managed MonoBehaviour: none of the engine's own methods are listed.
    EXPECT_EQ(map.count("GetComponent"), 0u);
    // A property accessor is an ordinary method to the runtime, so the walk would list it as well
    // if it went on into the engine's classes.
    EXPECT_EQ(map.count("get_enabled"), 0u);
}

TEST_F(MonoScriptTest, ScriptsMadeForAClassNameItAndItsAssembly)
{
    // This script is made from the class itself and not through m_World, so the test owns it and
    // deletes it at the end.
    MonoScript* script = CreateMonoScriptForClass(FindTestClass("LifecycleRecorder"));
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetScriptClassName(), "LifecycleRecorder");
    EXPECT_EQ(script->GetScriptFullClassName(), "KorvuTests.LifecycleRecorder");
    // Searching with rfind from position 0 matches at the start only, so this is a prefix test. A
    // script made this way holds the assembly's full display name, not the file name
    // "KorvuTests.dll" that the other tests pass in, and the version number itself is left open.
    EXPECT_EQ(script->GetAssemblyName().rfind("KorvuTests, Version=", 0), 0u) << script->GetAssemblyName();
    EXPECT_EQ(script->GetScriptType(), kScriptTypeMonoBehaviour);
    // Asks only that the manager finds some script for the class; it need not be the one made
    // above.
    EXPECT_EQ(GetMonoManagerPtr()->FindScriptForClass(FindTestClass("LifecycleRecorder")) != nullptr, true);
    Object::DeleteObject(script);
}

// The stored form of version 1, with its assembly identifier.
struct OldScriptRecord
{
    std::string name = "Old";
    // A value the conversion doesn't touch. The stored-form test expects the 7 again after
    // reading, which shows that the fields around the identifier keep their places.
    int32_t executionOrder = 7;
    uint32_t propertiesHash = 9;
    std::string className = "Mover";
    // The namespace and the assembly name stay empty here, so whatever the reader reports for them
    // must come from the identifier.
    std::string nameSpace;
    std::string assemblyName;
    bool isEditorScript = false;
    // The one field that the current form no longer has: the type tree checked below ends with
    // m_IsEditorScript.
    std::string identifier;

    // One template serves both the type tree and the bytes, so the two can't drift apart. The
    // order of the calls is the stored layout, and moving one changes the format under test.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(executionOrder, "m_ExecutionOrder");
        transfer.Transfer(propertiesHash, "m_PropertiesHash");
        transfer.Transfer(className, "m_ClassName");
        transfer.Transfer(nameSpace, "m_Namespace");
        transfer.Transfer(assemblyName, "m_AssemblyName");
        transfer.Transfer(isEditorScript, "m_IsEditorScript");
        transfer.Transfer(identifier, "m_AssemblyIdentifier");
    }
};

// Asset bundles ask the scripting service for the loaded script class of (class, namespace,
// assembly) to compare the properties hash they were built with.
TEST_F(MonoScriptTest, TheScriptingServiceAnswersForTheScriptOfALoadedClass)
{
    // The script has to be made first: a loaded class without a script asset counts as not found,
    // as the RecordingAsset row below shows.
    MonoScript& script = m_World.Script("LifecycleRecorder");
    MonoScriptingService service;
    // A start value that would show up in the comparison if the service answered true without
    // writing the hash.
    uint32_t hash = 0xdeadbeef;
    std::string fullName;
    EXPECT_TRUE(service.FindScriptClass("LifecycleRecorder", "KorvuTests", "KorvuTests.dll", hash, fullName));
    EXPECT_EQ(hash, script.GetPropertiesHash());
    EXPECT_EQ(fullName, "KorvuTests.LifecycleRecorder");

    // No loaded class, or a class without a script asset: not found, and nothing logged.
    LogRecorder log;
    // The first three rows each change one part of the triple that succeeded: the class, the
    // namespace, then the assembly. The last names a class that is there but has no script in this
    // test's world.
    const char* const misses[][3] = {{"NoSuchClass", "KorvuTests", "KorvuTests.dll"},
                                     {"LifecycleRecorder", "Elsewhere", "KorvuTests.dll"},
                                     {"LifecycleRecorder", "KorvuTests", "NoSuchAssembly.dll"},
                                     {"RecordingAsset", "KorvuTests", "KorvuTests.dll"}};
    for (const auto& miss : misses)
        EXPECT_FALSE(service.FindScriptClass(miss[0], miss[1], miss[2], hash, fullName)) << miss[0] << " " << miss[1];
    EXPECT_TRUE(log.entries().empty());
}

TEST(MonoScriptStoredForm, CurrentFormRoundTripsAndOldIdentifiersMapToAssemblies)
{
    // This test uses no ScriptTestWorld, so it sets up the message tables itself before it creates
    // a script.
    EnsureMessageTables();
    MonoScript* written = static_cast<MonoScript*>(Object::CreateByClassID(ClassID::MonoScript));
    written->Reset();
    written->SetName("Mover");
    written->SetClassName("Mover");
    written->SetNameSpace("Game");
    written->SetAssemblyName("Assembly-CSharp.dll");
    written->SetExecutionOrder(-5);
    std::vector<uint8_t> bytes = WriteFixtureBytes(*written);
    MonoScript* read = static_cast<MonoScript*>(Object::CreateByClassID(ClassID::MonoScript));
    // The reader has to end exactly at the end of the bytes. A field written but not read, or the
    // reverse, would move that position.
    EXPECT_EQ(ReadFixtureBytes(*read, bytes), int64_t(bytes.size()));
    EXPECT_EQ(read->GetScriptFullClassName(), "Game.Mover");
    EXPECT_EQ(read->GetAssemblyName(), "Assembly-CSharp.dll");
    EXPECT_EQ(read->GetExecutionOrder(), -5);
    EXPECT_STREQ(read->GetName(), "Mover");

    // Pins the names, types and order of the stored fields together with the version. A change to
    // any of them changes the stored form, so it needs a matching change here and a thought for
    // data already written.
    TypeTree tree = GenerateFixtureTypeTree(*written, "MonoScript");
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(fields, (std::vector<std::string>{"m_Name:string", "m_ExecutionOrder:SInt32", "m_PropertiesHash:UInt32",
                                                "m_ClassName:string", "m_Namespace:string", "m_AssemblyName:string",
                                                "m_IsEditorScript:bool"}));
    EXPECT_EQ(tree.m_Version, 4);

    struct Case
    {
        const char* identifier;
        const char* assembly;
        const char* nameSpace;
    };
    // The two special identifiers give both an assembly and a namespace. Any other one is wrapped:
    // "Game Scripts" becomes "Assembly - Game Scripts.dll", and the namespace stays empty.
    for (const Case& c : {Case{"Korvu Engine Special", "KorvuEngine.dll", "KorvuEngine"},
                          Case{"Korvu Editor Special", "KorvuEditor.dll", "KorvuEditor"},
                          Case{"Game Scripts", "Assembly - Game Scripts.dll", ""}})
    {
        OldScriptRecord old;
        old.identifier = c.identifier;
        // The old bytes have one field more than the current form, so the reader needs the tree
        // that describes them and can't rely on its own layout.
        TypeTree oldTree = GenerateFixtureTypeTree(old, "MonoScript");
        std::vector<uint8_t> oldBytes = WriteFixtureBytes(old);
        MonoScript* script = static_cast<MonoScript*>(Object::CreateByClassID(ClassID::MonoScript));
        ReadFixtureBytesChecked(*script, "MonoScript", oldTree, oldBytes);
        EXPECT_EQ(script->GetAssemblyName(), c.assembly);
        EXPECT_EQ(script->GetNameSpace(), c.nameSpace);
        EXPECT_EQ(script->GetExecutionOrder(), 7);
        Object::DeleteObject(script);
    }
    Object::DeleteObject(written);
    Object::DeleteObject(read);
}
}
