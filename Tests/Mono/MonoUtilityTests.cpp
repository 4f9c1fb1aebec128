// The scripting bridge's utility layer: wrappers of engine objects, string and array conversion,
// exceptions at the script boundary, exception logging and the log hook. The location parser is
// checked on its own; everything else runs in the real runtime with the engine and test assemblies.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoScriptingService.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
// What the script log callback receives: the message, the stripped stack and the kind.
struct CallbackEntry
{
    std::string message;
    std::string stack;
    LogType type;
};
// A plain global, because the log callback is a bare function with no place for a pointer to the
// test. SetUp empties it for each test.
std::vector<CallbackEntry> gCallbackEntries;
void RecordCallback(const std::string& message, const std::string& stack, LogType type)
{
    gCallbackEntries.push_back({message, stack, type});
}

class MonoUtilityTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The runtime comes first, since the tests create managed objects straight away. The list
        // is emptied before the callback is installed, so it holds entries of this test only.
        EnsureMonoRuntime();
        gCallbackEntries.clear();
        SetLogCallback(&RecordCallback, false);
    }
    // Takes the callback out again, so that tests without this fixture don't add to the list.
    void TearDown() override { SetLogCallback(nullptr, false); }

    // Unlike InvokeProbe, this hands the exception back without judging it, so tests can expect
    // one. When the method isn't found, *exception is left as it was.
    static MonoObject* Call(const char* className, const char* methodName, void** arguments, MonoObject** exception)
    {
        MonoMethod* method = FindTestMethod(className, methodName);
        EXPECT_NE(method, nullptr) << className << "." << methodName;
        return method != nullptr ? InvokeTest(method, arguments, exception) : nullptr;
    }
    static MonoClass* EngineClass(const char* name)
    {
        return GetMonoManagerPtr()->FindClassInAssemblies(name, "KorvuEngine");
    }
    // Sends the text through both conversions, UTF-8 to managed and back, with a script call in
    // between. The result is a native string, so it outlives the thread's link to the runtime,
    // which the scripting service test relies on.
    static std::string Echo(const std::string& text)
    {
        void* arguments[1] = {NewManagedStringFromStd(text)};
        MonoObject* exception = nullptr;
        MonoObject* result = Call("Probe", "Echo", arguments, &exception);
        EXPECT_EQ(exception, nullptr);
        return ManagedStringToUtf8(reinterpret_cast<MonoString*>(result));
    }
};

// --- Stack-trace locations (no runtime) --------------------------------------------------------

TEST(StackTraceLocation, TheFirstScriptFrameGivesFileAndLine)
{
    // The base folder is shared by the whole process and decides which full paths count as the
    // game's own, so it is put back at the end.
    std::string savedBase = GetBaseFolder();
    SetBaseFolder("/game/base");
    struct Case
    {
        const char* text;
        bool found;
        const char* file;
        int line;
    };
    // The first location that is relative or lies under the base folder wins. If there is none,
    // the first location of any kind is taken, as with /usr/a.cs before /usr/b.cs. Backslashes
    // come out as slashes, and the line number ends at the first character that is no digit:
    // "31abc" gives 31 and an empty number gives 0.
    const Case cases[] = {
        {"Foo:Bar()\n", false, "unchanged", -7},
        {"Foo:Bar() (at Assets/NoColon.cs)\n", false, "unchanged", -7},
        {"A:B() (at Assets/Foo.cs:12)\nC:D() (at Assets/Other.cs:3)\n", true, "Assets/Foo.cs", 12},
        // A library frame with a full path outside the game gives way to the first relative one.
        {"L:M() (at /usr/lib/mono/x.cs:5)\nA:B() (at /opt/y.cs:6)\nC:D() (at Assets/Bar.cs:7)\n", true,
         "Assets/Bar.cs", 7},
        {"A:B() (at /game/base/Assets/A.cs:9)\nC:D() (at Rel.cs:1)\n", true, "/game/base/Assets/A.cs", 9},
        {"A:B() (at /usr/a.cs:9)\nC:D() (at /usr/b.cs:1)\n", true, "/usr/a.cs", 9},
        {"A:B() (at Assets\\Sub\\C.cs:44)\n", true, "Assets/Sub/C.cs", 44},
        {"A:B() (at Foo.cs:)\n", true, "Foo.cs", 0},
        {"A:B() (at Foo.cs:31abc)\n", true, "Foo.cs", 31},
        // A drive letter belongs to the file; such a path is a full path.
        {"A:B() (at C:\\lib\\x.cs:5)\nC:D() (at Assets/y.cs:6)\n", true, "Assets/y.cs", 6},
        {"A:B() (at C:\\proj\\x.cs:5)\n", true, "C:/proj/x.cs", 5},
        {"A:B() (at x:5)\n", true, "x", 5},
    };
    for (const Case& c : cases)
    {
        // Start values no location would give. The rows that find nothing expect them back, so a
        // failed parse must leave both outputs untouched.
        std::string file = "unchanged";
        int line = -7;
        EXPECT_EQ(ParseStackTraceLocation(c.text, line, file), c.found) << c.text;
        EXPECT_EQ(file, c.file) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
    }
    SetBaseFolder(savedBase);
}

// --- Strings -----------------------------------------------------------------------------------

TEST_F(MonoUtilityTest, StringsRoundTripThroughScripts)
{
    std::string ascii;
    // Runs through the codes 1 to 127 and starts again, so the text never holds a zero, which
    // would end it early. At 257 characters it is one longer than the limit tested below.
    for (int i = 0; i < 257; i++)
        ascii += char(1 + i % 127);
    const std::string cases[] = {
        "",
        "plain",
        ascii.substr(0, 256), // the longest string converted without the runtime
        ascii,                // one unit more: converted by the runtime
        "caf\xC3\xA9 na\xC3\xAFve",
        "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", // three- and four-byte sequences
        std::string(300, 'x') + "\xC3\xA9",
    };
    for (const std::string& text : cases)
        EXPECT_EQ(Echo(text), text) << text.size() << " bytes";

    EXPECT_EQ(ManagedStringToUtf8(nullptr), "");
    // The length decides, not the terminator: 3 of the 6 characters are taken. In the next line a
    // null pointer is accepted with the length 0.
    EXPECT_EQ(ManagedStringToUtf8(NewManagedStringN("abcdef", 3)), "abc");
    EXPECT_EQ(ManagedStringToUtf8(NewManagedStringN(nullptr, 0)), "");
}

TEST_F(MonoUtilityTest, BadTextOnEitherSideGivesAnEmptyStringAndAnError)
{
    LogRecorder log;
    // Never null, so that bindings can hand it to scripts unchecked.
    MonoString* fromNull = NewManagedString(nullptr);
    ASSERT_NE(fromNull, nullptr);
    EXPECT_EQ(ManagedStringToUtf8(fromNull), "");
    EXPECT_EQ(log.entries().size(), 0u);

    // The byte FF can't occur anywhere in UTF-8, so the whole text is refused and not just the one
    // character.
    MonoString* invalid = NewManagedString("a\xFF b");
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(ManagedStringToUtf8(invalid), "");
    EXPECT_EQ(log.Count("not valid UTF-8"), 1);

    // D800 is the first half of a surrogate pair and must be followed by a value from DC00 to
    // DFFF, which 'b' is not. The closing 0 is needed because the runtime's function takes no
    // length.
    mono_unichar2 loneSurrogate[] = {'a', 0xD800, 'b', 0};
    EXPECT_EQ(ManagedStringToUtf8(mono.mono_string_from_utf16(loneSurrogate)), "");
    EXPECT_EQ(log.Count("unpaired surrogate"), 1);
}

// --- Arrays ------------------------------------------------------------------------------------

TEST_F(MonoUtilityTest, ArraysFromNativeBuffers)
{
    MonoClass* byteClass = mono.mono_get_byte_class();
    const uint8_t bytes[] = {1, 2, 3, 250};
    MonoArray* filled = CreateMonoArrayFromBuffer(bytes, 4, byteClass);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(MonoArrayLength(filled), 4u);
    void* arguments[1] = {filled};
    MonoObject* exception = nullptr;
    // The bytes add up to 1 + 2 + 3 + 250 = 256. That is reached only if 250 arrives unsigned and
    // no element is lost.
    MonoObject* sum = Call("Probe", "SumBytes", arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    // A value type comes back from an invoked method in a box, so the number has to be read
    // through the unbox call.
    EXPECT_EQ(*static_cast<int32_t*>(mono.mono_object_unbox(sum)), 256);

    // No buffer: an empty array, never one of uninitialised elements.
    MonoArray* empty = CreateMonoArrayFromBuffer(nullptr, 5, byteClass);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(MonoArrayLength(empty), 0u);
    EXPECT_EQ(MonoArrayLength(nullptr), 0u);

    // Native bytes never become references.
    LogRecorder log;
    // Strings are references, and raw bytes stored as references would be followed by the
    // collector as addresses. The call gives null and an error instead of an array.
    EXPECT_EQ(CreateMonoArrayFromBuffer(bytes, 1, mono.mono_get_string_class()), nullptr);
    EXPECT_EQ(log.Count("cannot be filled from native bytes"), 1);

    MonoArray* grid = CreateMono2DArray(3, 4, mono.mono_get_int32_class());
    MonoArray* cube = CreateMono3DArray(2, 3, 4, mono.mono_get_single_class());
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(cube, nullptr);
    // For arrays of several dimensions the length counts all elements: 3 * 4 = 12 and 2 * 3 * 4 =
    // 24.
    EXPECT_EQ(MonoArrayLength(grid), 12u);
    EXPECT_EQ(MonoArrayLength(cube), 24u);
}

TEST_F(MonoUtilityTest, StringArraysSurviveCollectionsOfTheYoungGeneration)
{
    // Large enough to be allocated outside the young generation: references stored into it without
    // the collector's knowledge would be lost at the next young collection.
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; i++)
        texts.push_back("entry " + std::to_string(i));
    MonoArray* array = CreateManagedStringArray(texts);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(MonoArrayLength(array), texts.size());
    for (int round = 0; round < 4; round++)
    {
        // Fills the young generation so that each round has something to collect, and so that
        // memory of lost strings would be used again and show up as wrong text.
        for (int i = 0; i < 20000; i++)
            NewManagedString("garbage to fill the young generation");
        // Generation 0 is the youngest. A full collection would mark through the whole array and
        // could hide a store the collector wasn't told about.
        mono.mono_gc_collect(0);
    }
    // The pointer to the elements is taken after the collections, so it can't be left over from
    // before one of them.
    MonoString** elements = static_cast<MonoString**>(MonoArrayData(array));
    size_t wrong = 0;
    // Counts the mismatches and checks the sum once, so a broken array gives one failure and not
    // up to 20000.
    for (size_t i = 0; i < texts.size(); i++)
        wrong += ManagedStringToUtf8(elements[i]) != texts[i];
    EXPECT_EQ(wrong, 0u);

    void* arguments[1] = {array};
    MonoObject* exception = nullptr;
    MonoObject* length = Call("Probe", "Length", arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(mono.mono_object_unbox(length)), 20000);

    LogRecorder log;
    // Index 20000 is one past the last element: the store is refused with false and an error.
    // Storing null at a valid index is allowed and clears the element.
    EXPECT_FALSE(SetManagedArrayElement(array, 20000, nullptr));
    EXPECT_EQ(log.Count("out of range"), 1);
    EXPECT_TRUE(SetManagedArrayElement(array, 0, nullptr));
    EXPECT_EQ(elements[0], nullptr);
}

// --- Wrappers ----------------------------------------------------------------------------------

TEST_F(MonoUtilityTest, AWrapperFollowsItsEngineObjectUntilItIsDeleted)
{
    ASSERT_TRUE(GetManagedLayout().valid);
    Object* object = Object::CreateByClassID(ClassID::TextAsset);
    ASSERT_NE(object, nullptr);
    object->SetName("probe asset");
    // Kept apart from the object, because the checks after the deletion still need the ID.
    InstanceID id = object->GetInstanceID();

    MonoObject* wrapper = GetOrCreateManagedPeer(object);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(GetWrapperInstanceID(wrapper), id);
    EXPECT_EQ(GetWrapperCachedPtr(wrapper), object);
    EXPECT_EQ(object->GetManagedPeer(), wrapper);
    // Once bound, the lookups by object and by instance ID all have to end at the same wrapper. A
    // second one would break reference equality in scripts.
    EXPECT_EQ(GetOrCreateManagedPeer(object), wrapper);
    EXPECT_EQ(GetOrCreateManagedPeerFromInstanceID(id), wrapper);
    EXPECT_EQ(ScriptingObjectFromInstanceID(id, true), wrapper);
    EXPECT_EQ(ResolveWrapper(wrapper, ClassID::TextAsset), object);
    // The wrapper is bound to a live object, but of another class, so the lookup refuses it.
    // Callers can cast what they get without a check of their own.
    EXPECT_EQ(ResolveWrapper(wrapper, ClassID::GameObject), nullptr);

    // A second wrapper offered for a bound object stays unbound.
    MonoObject* other = NewManagedObjectOfClassID(ClassID::TextAsset);
    ASSERT_NE(other, nullptr);
    // The call returns the wrapper that is already bound and not the one offered, so callers have
    // to go on with the return value.
    EXPECT_EQ(AttachManagedPeer(other, *object), wrapper);
    EXPECT_EQ(GetWrapperInstanceID(other), 0);
    EXPECT_EQ(GetWrapperCachedPtr(other), nullptr);

    void* arguments[1] = {wrapper};
    MonoObject* exception = nullptr;
    MonoObject* name = Call("Probe", "NameOf", arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(name)), "probe asset");

    // The handle goes weak and comes back strong to the same wrapper.
    object->MakeManagedPeerWeak();
    EXPECT_EQ(object->GetManagedPeer(), nullptr);
    EXPECT_TRUE(object->MakeManagedPeerStrong());
    EXPECT_EQ(object->GetManagedPeer(), wrapper);
    EXPECT_EQ(ResolveWrapper(wrapper, ClassID::TextAsset), object); // found again by its instance ID

    // Deletion clears the native pointer but leaves the instance ID, so the wrapper can still say
    // which object it stood for. Lookups through it or by the ID then give null and don't create a
    // new wrapper.
    Object::DeleteObject(object);
    EXPECT_EQ(GetWrapperCachedPtr(wrapper), nullptr);
    EXPECT_EQ(GetWrapperInstanceID(wrapper), id);
    EXPECT_EQ(ResolveWrapper(wrapper, ClassID::TextAsset), nullptr);
    EXPECT_EQ(GetOrCreateManagedPeerFromInstanceID(id), nullptr);

    // The script sees System.NullReferenceException, raised by the internal call.
    name = Call("Probe", "NameOf", arguments, &exception);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(ExceptionClassName(exception), "System.NullReferenceException");
    // InvokeTest clears the exception before each call, so the null check that follows speaks of
    // this call and not of the one that threw.
    MonoObject* alive = Call("Probe", "Alive", arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    EXPECT_FALSE(MonoBoolValue(alive));

    // A real null gives the same exception as a wrapper of a deleted object, so a script can treat
    // both alike.
    void* nullArgument[1] = {nullptr};
    Call("Probe", "NameOf", nullArgument, &exception);
    EXPECT_EQ(ExceptionClassName(exception), "System.NullReferenceException");
}

TEST_F(MonoUtilityTest, HandleOwnedWrappersPointAtTheirSlotUntilReleased)
{
    MonoClass* stateClass = EngineClass("AnimationState");
    ASSERT_NE(stateClass, nullptr);
    // Zero means that no wrapper exists yet. The call below creates one and stores its handle
    // here.
    uint32_t slot = 0;
    MonoObject* wrapper = GetOrCreateMonoWrapperFromHandle(slot, stateClass);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(slot, 0u);
    EXPECT_EQ(mono.mono_gchandle_get_target(slot), wrapper);
    MonoClassField* pointerField = mono.mono_class_get_field_from_name(stateClass, "m_Ptr");
    void* stored = nullptr;
    mono.mono_field_get_value(wrapper, pointerField, &stored);
    // The wrapper holds the address of the slot, not the handle in it. The owner of a slot
    // therefore must not move it while the wrapper is in use.
    EXPECT_EQ(stored, &slot);
    // With a handle in the slot the call returns the wrapper behind it and creates nothing.
    EXPECT_EQ(GetOrCreateMonoWrapperFromHandle(slot, stateClass), wrapper);

    // Clears both ends: the slot goes back to zero, and the wrapper, which a script may still
    // hold, loses its pointer to the slot.
    ReleaseHandleWrapper(slot);
    EXPECT_EQ(slot, 0u);
    mono.mono_field_get_value(wrapper, pointerField, &stored);
    EXPECT_EQ(stored, nullptr);

    // The first field of this class is an int: no native address is written into it.
    LogRecorder log;
    // The slot is zero again after the release, so this call really tries to create a wrapper. A
    // refusal leaves it at zero, ready for another try.
    EXPECT_EQ(GetOrCreateMonoWrapperFromHandle(slot, FindTestClass("Plain")), nullptr);
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(log.Count("has no native pointer field"), 1);
}

// --- Types and values --------------------------------------------------------------------------

TEST_F(MonoUtilityTest, ManagedClassesMapToEngineClasses)
{
    struct Case
    {
        MonoClass* klass;
        int classID;
        // True for engine classes that can't be used as behaviours. It can't be worked out from
        // the class ID alone: ScriptableObject and MonoBehaviour share an ID and differ here.
        bool engineNonBehaviour;
    };
    // TestBehaviour is a script class and maps to the ID of the engine class it builds on. Plain
    // has no engine class behind it, and both it and null give -1.
    const Case cases[] = {
        {EngineClass("GameObject"), ClassID::GameObject, true},
        {EngineClass("Camera"), ClassID::Camera, true},
        {EngineClass("ScriptableObject"), ClassID::MonoBehaviour, true},
        {EngineClass("MonoBehaviour"), ClassID::MonoBehaviour, false},
        {FindTestClass("TestBehaviour"), ClassID::MonoBehaviour, false},
        {FindTestClass("Plain"), -1, false},
        {nullptr, -1, false},
    };
    for (const Case& c : cases)
    {
        std::string name = ManagedClassName(c.klass);
        EXPECT_EQ(GetEngineClassIDOfManagedClass(c.klass), c.classID) << name;
        EXPECT_EQ(IsEngineNonBehaviourClass(c.klass), c.engineNonBehaviour) << name;
    }

    MonoClass* stringClass = mono.mono_get_string_class();
    MonoReflectionType* type = mono.mono_type_get_object(mono.mono_domain_get(), mono.mono_class_get_type(stringClass));
    EXPECT_EQ(MonoTypeObjectToClass(type), stringClass);
    EXPECT_EQ(MonoTypeObjectToClass(nullptr), nullptr);

    mono_byte yes = 1;
    int32_t number = 1;
    // The class of the box is checked as well as its content: a boxed int of 1 is not taken for
    // true, and neither is null.
    EXPECT_TRUE(MonoBoolValue(mono.mono_value_box(mono.mono_domain_get(), mono.mono_get_boolean_class(), &yes)));
    EXPECT_FALSE(MonoBoolValue(mono.mono_value_box(mono.mono_domain_get(), mono.mono_get_int32_class(), &number)));
    EXPECT_FALSE(MonoBoolValue(nullptr));
}

// --- Exception logging -------------------------------------------------------------------------

TEST_F(MonoUtilityTest, AnExceptionIsLoggedWithItsMessageStackAndLocation)
{
    void* arguments[1] = {NewManagedString("boom")};
    MonoObject* exception = nullptr;
    // The exception has to be thrown by a script and not just created, because the stack trace
    // checked below is filled in by the throw.
    Call("Probe", "Throw", arguments, &exception);
    ASSERT_NE(exception, nullptr);

    LogOutputCapture capture;
    LogMonoException(reinterpret_cast<MonoException*>(exception), 0, "In probe: ");
    std::string out = capture.Finish();

    ASSERT_EQ(gCallbackEntries.size(), 1u);
    EXPECT_EQ(gCallbackEntries[0].type, LogType_Exception);
    // The text is the caller's prefix, the class name without its namespace and the exception's
    // message, in that order.
    EXPECT_EQ(gCallbackEntries[0].message, "In probe: InvalidOperationException: boom");
    EXPECT_NE(gCallbackEntries[0].stack.find("KorvuTests.Probe:Throw(String)"), std::string::npos);
    // A prefix test again: the printed entry begins with the message, and the stack follows on the
    // next line.
    EXPECT_EQ(out.rfind("In probe: InvalidOperationException: boom\nKorvuTests.Probe:Throw(String)", 0), 0u) << out;
    // The test assembly ships its symbols: the location is the script frame's.
    ASSERT_NE(gCallbackEntries[0].stack.find("(at "), std::string::npos) << gCallbackEntries[0].stack;
    EXPECT_NE(out.find("Probe.cs Line: "), std::string::npos) << out;
}

TEST_F(MonoUtilityTest, AFailureWhileDescribingAnExceptionIsReportedInstead)
{
    // Its ToString raises NullReferenceException inside the managed stack-trace helper.
    MonoObject* unbound = NewManagedObject(FindTestClass("ToStringThrows"));
    ASSERT_NE(unbound, nullptr);
    LogOutputCapture capture;
    LogMonoException(reinterpret_cast<MonoException*>(unbound), 0, "");
    std::string out = capture.Finish();
    EXPECT_NE(out.find("Couldn't extract exception string from exception (another exception of class "
                       "'NullReferenceException' was thrown while processing the stack trace)"),
              std::string::npos)
        << out;
    // One entry replaces the one that couldn't be made. Its kind is Error and not Exception, since
    // it reports the failed description.
    ASSERT_EQ(gCallbackEntries.size(), 1u);
    EXPECT_EQ(gCallbackEntries[0].type, LogType_Error);
}

// --- The log hook ------------------------------------------------------------------------------

struct HookResult
{
    // Tells a hook that ran and left everything empty from one that never ran. LogFromScript
    // insists on it.
    bool called = false;
    std::string stripped;
    std::string stack;
    std::string file;
    int line = 0;
};
// A global for the same reason as the callback list: the hook is a bare function. SetUp puts it
// back to its defaults.
HookResult gHookResult;
// Mode bits that a test adds to those of the script log. TearDown clears them, so one test's
// choice doesn't reach the next.
uint32_t gExtraMode = 0;

// Stands in for WriteLogEntry's caller: a native source location, then the bridge's hook. The
// script log's own raised-from-script flag is dropped, so that only the test decides it.
void NativeLocationHook(const char* message, std::string& stripped, std::string& stack, int errorNum,
                        std::string& file, int& line, uint32_t mode, int instanceID)
{
    // Set before the bridge's hook is called, because that hook reads the location for the stack
    // text and may replace it with the script's.
    file = "Native/Source.cpp";
    line = 77;
    // First removes the raised-from-script bit and then adds the test's bits. With gExtraMode at 0
    // the bit is off; with the bit itself in gExtraMode it is on, whatever the script log passed.
    MonoLogHook(message, stripped, stack, errorNum, file, line, (mode & ~uint32_t(kLogModeRaisedFromScript)) | gExtraMode,
                instanceID);
    // Recorded after the call, so the result shows what the bridge's hook changed and what it left
    // alone.
    gHookResult = {true, stripped, stack, file, line};
}

class MonoLogHookTest : public MonoUtilityTest
{
protected:
    void SetUp() override
    {
        // The base set-up goes first because it starts the runtime and installs the callback; only
        // then does the test's own hook take the place of the bridge's.
        MonoUtilityTest::SetUp();
        gHookResult = HookResult();
        SetLogEntryHook(&NativeLocationHook);
    }
    void TearDown() override
    {
        // Puts the bridge's hook back instead of clearing it, so that later tests log from scripts
        // as usual. The order is the reverse of SetUp.
        SetLogEntryHook(&MonoLogHook);
        gExtraMode = 0;
        MonoUtilityTest::TearDown();
    }
    void LogFromScript(const char* text)
    {
        void* arguments[1] = {NewManagedString(text)};
        MonoObject* exception = nullptr;
        // Lives until the function returns, so the log is open during the call and the text stays
        // out of the test's own output.
        LogOutputCapture capture;
        Call("Probe", "LogFromScript", arguments, &exception);
        EXPECT_EQ(exception, nullptr);
        // A failure here leaves this helper only, not the test that called it.
        ASSERT_TRUE(gHookResult.called);
    }
};

TEST_F(MonoLogHookTest, AMessageFromScriptCarriesTheScriptStackAndTheNativeLocation)
{
    LogFromScript("hello");
    const std::string& stack = gHookResult.stack;
    EXPECT_NE(stack.find("KorvuTests.Probe:LogFromScript(String)"), std::string::npos) << stack;
    // The native location has to be the last thing in the stack text, so the check compares the
    // tail of the string and doesn't search all of it.
    const std::string bracket = "\n[Native/Source.cpp line 77]";
    ASSERT_GE(stack.size(), bracket.size());
    EXPECT_EQ(stack.substr(stack.size() - bracket.size()), bracket) << stack;
    // The stripped stack drops the engine's own frames and keeps the script's.
    EXPECT_EQ(gHookResult.stripped.find("KorvuEngine.Debug:"), std::string::npos) << gHookResult.stripped;
    EXPECT_NE(gHookResult.stripped.find("KorvuTests.Probe:LogFromScript(String)"), std::string::npos);
    ASSERT_EQ(gCallbackEntries.size(), 1u);
    EXPECT_EQ(gCallbackEntries[0].message, "hello");
    // The callback gets the stripped stack, while the full one with the native location goes into
    // the log entry.
    EXPECT_EQ(gCallbackEntries[0].stack, gHookResult.stripped);
    ASSERT_NE(stack.find("(at "), std::string::npos) << stack;
    // The hook started with Native/Source.cpp as the file and replaced it with the script's. The
    // native location now survives only in the brackets of the stack text.
    EXPECT_NE(gHookResult.file.find("Probe.cs"), std::string::npos) << stack;
}

TEST_F(MonoLogHookTest, MessagesRaisedFromScriptGetNoNativeLocation)
{
    // The same script call as in the test before, with one mode bit more: the script stack stays
    // and just the bracketed native line goes.
    gExtraMode = kLogModeRaisedFromScript;
    LogFromScript("from script");
    EXPECT_NE(gHookResult.stack.find("KorvuTests.Probe:LogFromScript(String)"), std::string::npos);
    EXPECT_EQ(gHookResult.stack.find("[Native/Source.cpp"), std::string::npos) << gHookResult.stack;
}

TEST_F(MonoLogHookTest, TheHookLeavesEntriesAloneWhenItHasNoScriptToDescribe)
{
    // Asked not to.
    gExtraMode = kLogModeNoStackTrace;
    LogFromScript("no stack");
    EXPECT_EQ(gHookResult.stack, "");
    // With no stack to read, no script location is found either, so the native one stays.
    EXPECT_EQ(gHookResult.file, "Native/Source.cpp");

    // Calls the bridge's hook without NativeLocationHook in between, so gExtraMode, still set from
    // above, plays no part. The result is true only if all four outputs come back as they went in.
    auto callDirectly = []() {
        std::string stripped, stack, file = "f.cpp";
        int line = 3;
        MonoLogHook("native", stripped, stack, 0, file, line, kLogModeError, 0);
        return stack.empty() && stripped.empty() && file == "f.cpp" && line == 3;
    };
    // No managed method on the stack.
    EXPECT_TRUE(callDirectly());
    // A thread the runtime does not know: nothing is asked of the runtime about it.
    bool untouched = false;
    // The flag starts as false, so the check fails if the lambda never ran. The join makes sure
    // that it is written before it is read.
    std::thread([&] { untouched = callDirectly(); }).join();
    EXPECT_TRUE(untouched);
}

// --- The scripting service ---------------------------------------------------------------------

TEST_F(MonoUtilityTest, TheScriptingServiceAttachesAndDetachesThreads)
{
    // Puts the bridge into the engine's service table, so the test goes through the same interface
    // as engine code.
    InstallMonoScriptingService();
    ScriptingService* scripting = GetEngineServices().scripting;
    void* domain = scripting->GetCurrentDomain();
    EXPECT_EQ(domain, mono.mono_domain_get());
    ASSERT_NE(domain, nullptr);

    std::string echoed;
    bool detachedHasNoDomain = false;
    std::thread([&] {
        scripting->DetachThread(); // not attached: nothing happens
        // The thread takes on the main thread's domain. Without this it couldn't create the
        // managed string that Echo begins with.
        scripting->AttachThread(domain);
        echoed = Echo("from another thread");
        scripting->DetachThread();
        // The current domain belongs to the thread, so it is null here while the main thread keeps
        // its own.
        detachedHasNoDomain = scripting->GetCurrentDomain() == nullptr;
    }).join();
    EXPECT_EQ(echoed, "from another thread");
    EXPECT_TRUE(detachedHasNoDomain);
    scripting->CollectGarbage();
    // Takes the service out of the shared table again, so later tests start without it.
    ResetEngineServices();
}
} // namespace
