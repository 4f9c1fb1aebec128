// The script API's input, random, math, BaseClass and text-asset bindings, called from C# scripts
// in the embedded runtime: each probe of KorvuTests.MiscBindingProbes answers the checks that
// failed, or the values the test compares.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Linux/SystemInfo.h"
#include "PlatformDependent/Win/SystemInfo.h"
#include "Platform/Windows/Registry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/GameFileWriter.h"
#include "Tests/Fixtures/WebStreamWriter.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace fs = std::filesystem;

namespace
{
// Copies the payload out of a boxed float. mono_object_unbox gives the address of the value inside
// the object, so the object must be non-null and hold a System.Single; nothing here checks the
// type.
float FloatResult(MonoObject* boxed)
{
    float value = 0.0f;
    std::memcpy(&value, MonoEntryPoints.mono_object_unbox(boxed), sizeof(value));
    return value;
}

// Creates an engine object through the class registry and resets it before the caller touches it.
// T must have a kClassID. The caller owns the result; the tests end it with Object::DeleteObject.
template<class T>
T* Make()
{
    T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID));
    object->Reset();
    return object;
}

// Takes the content as std::string rather than a C string, so text with zero bytes inside reaches
// the asset at full length.
TextAsset* MakeText(const char* name, const std::string& content)
{
    TextAsset* text = Make<TextAsset>();
    text->SetName(name);
    text->SetScriptWithFlag(content, true);
    return text;
}

// Puts an object into a manager slot for one test and restores the slot's earlier occupant.
class SlotOverride
{
public:
    // The earlier occupant is read in the initialiser list, before the body overwrites the slot. A
    // null object empties the slot for the lifetime of the override.
    SlotOverride(int slot, GameManager* object) : m_Slot(slot), m_Previous(GetManagerBySlot(slot))
    {
        SetManagerSlot(slot, object);
    }
    // Restores the pointer only. The object that was put in is not deleted here, so a test that
    // created one deletes it itself.
    ~SlotOverride() { SetManagerSlot(m_Slot, m_Previous); }

private:
    int m_Slot;
    GameManager* m_Previous;
};

class MiscBindingTest : public testing::Test
{
protected:
    // Arguments follow Mono's invoke convention: value types go in by address (&min), reference
    // types as the object pointer itself. The pointed-to locals must live until the call returns.
    // Without an exception slot the handling of a throw is left to InvokeProbe.
    static MonoObject* Invoke(const char* method, std::vector<void*> arguments, MonoObject** exception = nullptr)
    {
        return InvokeProbe("MiscBindingProbes", method, std::move(arguments), exception);
    }
    // For probes that answer with a string. Where the probe does its own checking, an empty answer
    // means success and other text is shown by the failed comparison.
    static std::string Probe(const char* method, std::vector<void*> arguments = {})
    {
        return ProbeString("MiscBindingProbes", method, std::move(arguments));
    }

    // A fixture member, so it is built before each test body and outlives the locals of that body,
    // slot overrides included.
    ScriptTestWorld m_World;
};

TEST_F(MiscBindingTest, RandomFollowsTheSeededGeneratorStepByStep)
{
    EXPECT_EQ(Probe("RandomSequence"), "");

    // Each state word follows from the one before as previous * 1812433253 + 1, modulo 2^32. Seed
    // 0 thus gives x = 0, y = 1, z = 1812433254, and w = 1812433254 * 1812433253 + 1, which wraps
    // to 1900727103.
    SeedScriptRandom(0);
    const XorshiftRandom& state = GetScriptRandom();
    EXPECT_EQ(state.x, 0u);
    EXPECT_EQ(state.y, 1u);
    EXPECT_EQ(state.z, 1812433254u);
    EXPECT_EQ(state.w, 1900727103u);

    // States whose next step gives the low 23 bits all set, then all clear: both ends come out.
    struct Case
    {
        uint32_t w;
        float value;
        // The range runs backwards: a drawn value of 1 gives the minimum, 2, and a drawn value of
        // 0 gives the maximum, 7.
        float range; // Range(2, 7)
    };
    // With x at zero the step reduces to w ^ (w >> 19). For 0x7FFFF0 the shift leaves 0xF, and the
    // exclusive or gives 0x7FFFFF, which is 23 set bits. For zero the result stays zero.
    const Case cases[] = {{0x7FFFF0u, 1.0f, 2.0f}, {0u, 0.0f, 7.0f}};
    for (const Case& c : cases)
    {
        GetScriptRandom() = XorshiftRandom();
        GetScriptRandom().x = 0;
        GetScriptRandom().w = c.w;
        EXPECT_EQ(FloatResult(Invoke("Value", {})), c.value);
        // The draw above moved the state on by one step, so x and w are put back before the second
        // draw. y and z do not enter into the next result and can stay as they are.
        GetScriptRandom().x = 0;
        GetScriptRandom().w = c.w;
        float min = 2.0f, max = 7.0f;
        EXPECT_EQ(FloatResult(Invoke("FloatRange", {&min, &max})), c.range);
    }
}

TEST_F(MiscBindingTest, MathRoutinesKeepTheirTolerancesAndEdgeCases)
{
    LogRecorder log;
    EXPECT_EQ(Probe("MathRoutines"), "");
    // The recorder must exist before the probe runs to see this message. A zero viewing vector is
    // reported in the log exactly once and does not end the probe.
    EXPECT_EQ(log.Count("Look rotation viewing vector is zero"), 1);
}

TEST_F(MiscBindingTest, InputAnswersKeysButtonsAndAxesAndRefusesUnknownKeys)
{
    InputManager* input = static_cast<InputManager*>(Object::CreateByClassID(ClassID::InputManager));
    SlotOverride slot(kInputManagerSlot, input);
    input->SetKeyState('a', true);
    // Closes the frame in which 'a' went down. 'a' is therefore held from an earlier frame, while
    // the events below belong to the frame the probe looks at.
    input->EndFrame();
    input->SetKeyState('b', true);
    // 'b' goes down and up within one frame, so it is no longer held when the probe asks, though
    // both changes happened in that frame.
    input->SetKeyState('b', false);
    input->SetKeyState(kFirstMouseButtonKeyCode + 1, true);
    input->SetKeyState(' ', true);
    input->AppendInputString("hi");
    input->SetMousePosition(Vector2f(12.0f, 34.0f));
    // Runs after the key events, so the frame's processing sees them, with a time step of 0.02 s.
    input->ProcessInput(0.02f);

    EXPECT_EQ(Probe("InputKeys"), "");
    EXPECT_TRUE(input->GetEatKeyPressOnTextFieldFocus());

    Invoke("ResetInput", {});
    // No release was ever sent for 'a', so a false answer here can only come from the reset.
    EXPECT_FALSE(input->GetKey('a'));
    EXPECT_FALSE(input->GetAnyKey());

    Object::DeleteObject(input);
    ResetEngineServices();
}

// Points the registry's user store at a temporary folder and supplies the company and product
// names. The settings object is only created here; each test decides whether it occupies the
// manager slot.
class PlayerPrefsBindingTest : public MiscBindingTest
{
protected:
    void SetUp() override
    {
        m_Sandbox = MakeTemporaryFolder("korvu_prefs_bindings");
        // Stops before the store root is built. With an empty sandbox path the root would become
        // "/store" at the top of the file system.
        ASSERT_FALSE(m_Sandbox.empty());
        // The root lies one level below the sandbox, so a key that climbs out of the store by one
        // folder still lands where the test can list it.
        m_Root = m_Sandbox + "/store";
        RegistrySetUserStoreRoot(m_Root);
        m_Settings = static_cast<PlayerSettings*>(Object::CreateByClassID(ClassID::PlayerSettings));
        m_Settings->SetCompanyName("Acme");
        m_Settings->SetProductName("Rocket");
    }
    void TearDown() override
    {
        // The store is pointed away from the sandbox before the folder is deleted.
        RegistrySetUserStoreRoot("");
        Object::DeleteObject(m_Settings);
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(m_Sandbox, ec);
    }

    std::string m_Sandbox;
    std::string m_Root;
    PlayerSettings* m_Settings = nullptr;
};

TEST_F(PlayerPrefsBindingTest, PreferencesRoundTripThroughTheRegistryStoreAndStayInsideIt)
{
    // Remembers whether the file was there already, so a leftover from elsewhere does not fail the
    // comparison at the end.
    const bool escapedBefore = fs::exists("/tmp/escaped");
    {
        // The inner block puts the earlier slot occupant back before the folder checks and before
        // the slot is emptied further down.
        SlotOverride slot(kPlayerSettingsSlot, m_Settings);
        EXPECT_EQ(Probe("PlayerPrefsRoundTrip"), "");
        EXPECT_EQ(Probe("PlayerPrefsAfterDeleteAll"), "");
    }
    // Nothing but the store's own folder was written.
    std::vector<std::string> top;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_Sandbox))
        top.push_back(entry.path().filename().string());
    EXPECT_EQ(top, std::vector<std::string>{"store"});
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_Root))
        EXPECT_EQ(entry.path().filename().string().find("escaped"), std::string::npos) << entry.path();
    EXPECT_EQ(fs::exists("/tmp/escaped"), escapedBefore);

    // Without player settings there is no store to write to.
    SlotOverride none(kPlayerSettingsSlot, nullptr);
    EXPECT_EQ(Probe("PlayerPrefsRefused"), "");
}

TEST_F(MiscBindingTest, SystemInfoReportsTheHostAndTheDeviceRecord)
{
    // The capabilities are one global record that other tests read too. It is copied whole and
    // written back at the end; the checks between are EXPECT, not ASSERT, so a failed one still
    // reaches the restore.
    const GraphicsCapabilities saved = gGraphicsCaps;
    gGraphicsCaps.vendorID = 0x10de;
    gGraphicsCaps.rendererID = 0x1244;
    gGraphicsCaps.rendererString = "Test Renderer";
    gGraphicsCaps.vendorString = "Test Vendor";
    gGraphicsCaps.fullVersionString = "Test 1.0";
    gGraphicsCaps.shaderCaps = 30;
    // The fraction tests the conversion to a whole number: 256.7 is reported as 256, cut off and
    // not rounded.
    gGraphicsCaps.videoMemoryMB = 256.7f;
    gGraphicsCaps.hasRenderToTexture = true;
    gGraphicsCaps.supportsRenderTextureFormat[1] = true;
    gGraphicsCaps.npotRT = 1;
    gGraphicsCaps.hasVertexPrograms = true;
    // Host values come from the native functions themselves, so the expected text fits whichever
    // machine runs the test.
    const std::string host = GetOperatingSystemName() + "|" + GetProcessorName() + "|" +
                             std::to_string(GetProcessorCount()) + "|" + std::to_string(GetPhysicalMemoryMB());
    // The IDs appear in decimal, renderer before vendor: 0x1244 is 4676 and 0x10de is 4318. The
    // number after the shader level, 21600, is the fill rate listed for this renderer.
    EXPECT_EQ(Probe("SystemInformation"),
              host + "|256|Test Renderer|Test Vendor|4676|4318|Test 1.0|30|21600|True|True|True|True|True|False|"
                     "KorvuEditor|My KorvuEditor|KorvuEditor");

    // A device the fill-rate table does not list; no render textures.
    gGraphicsCaps.rendererID = 0x7777;
    // Only two capability flags are cleared here, yet five answers turn from True to False. The
    // texture format and npotRT entries stay set, so those answers are not read from their entries
    // alone.
    gGraphicsCaps.hasRenderToTexture = false;
    gGraphicsCaps.hasVertexPrograms = false;
    EXPECT_EQ(Probe("SystemInformation"),
              host + "|256|Test Renderer|Test Vendor|30583|4318|Test 1.0|30|-1|False|False|False|False|False|False|"
                     "KorvuEditor|My KorvuEditor|KorvuEditor");
    gGraphicsCaps = saved;
}

TEST_F(MiscBindingTest, ProfilerLayersReproductionAndNullArguments)
{
    LogRecorder log;
    EXPECT_EQ(Probe("OtherBaseClassMembers"), "");
    EXPECT_EQ(log.Count("Profiler is not supported in this build"), 2);
}

TEST_F(MiscBindingTest, UnloadUnusedAssetsHandsTheQueuedOperationToTheScript)
{
    MonoObject* operation = Invoke("UnloadUnused", {});
    ASSERT_NE(operation, nullptr);
    MonoClass* klass = GetMonoManagerPtr()->GetCommonClass(kCommonClass_AsyncOperation);
    AsyncOperation* native = nullptr;
    // Reads the native pointer out of the managed operation by field name. The test only borrows
    // it and takes no reference of its own.
    MonoEntryPoints.mono_field_get_value(operation, MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Ptr"), &native);
    ASSERT_NE(native, nullptr);
    // The operation is merely queued when the script gets it; waiting here is what makes the
    // IsDone check below meaningful.
    GetPreloadManager().WaitForAllOperations();
    EXPECT_TRUE(native->IsDone());
    DeletePreloadManager();
}

TEST_F(MiscBindingTest, ResourcesLoadByLowerCasePathAndManagedType)
{
    ResourceManager* resources = static_cast<ResourceManager*>(Object::CreateByClassID(ClassID::ResourceManager));
    SlotOverride slot(kResourceManagerSlot, resources);
    TextAsset* readme = MakeText("Readme", "read me");
    TextAsset* extra = MakeText("Extra", "more");
    GameObject& player = m_World.MakeGameObject("Player");
    m_World.Add(player, m_World.Script("LifecycleRecorder"));
    // Reading the journal also empties it, so this drops what adding the component recorded.
    ScriptTestWorld::Journal();
    // Container keys are stored in lower case. The mixed-case paths in the tables below are found
    // because the request is lowered, not because the keys are compared without regard to case.
    resources->GetContainer().insert({"notes/readme", PPtr<Object>(readme)});
    resources->GetContainer().insert({"notesextra/x", PPtr<Object>(extra)});
    resources->GetContainer().insert({"player", PPtr<Object>(&player)});

    struct Case
    {
        const char* path;
        MonoReflectionType* type;
        const char* expected;
    };
    // A single load needs the whole path, so "notes" finds nothing. Asking for a component type on
    // a game object's path gives that component of the object, and a type the object cannot supply
    // gives null.
    const Case loads[] = {
        {"NOTES/README", EngineType("TextAsset"), "Readme:TextAsset"},
        {"notes/readme", EngineType("Object"), "Readme:TextAsset"},
        {"player", TestType("LifecycleRecorder"), "Player:LifecycleRecorder"},
        {"Player", EngineType("Transform"), "Player:Transform"},
        {"player", EngineType("TextAsset"), "null"},
        {"notes", EngineType("TextAsset"), "null"},
        {"missing", EngineType("Object"), "null"},
    };
    for (const Case& c : loads)
        EXPECT_EQ(Probe("ResourceNames", {NewManagedString(c.path), c.type}), c.expected) << c.path;

    // Loading several matches a plain string prefix, not a folder: "NOTES" also finds
    // "notesextra/x", and an empty path matches everything. A game object yields one component,
    // here its Transform for Component. The name after the slash is the element type of the array,
    // which follows the requested type and is present even when nothing matched.
    const Case loadAlls[] = {
        {"NOTES", EngineType("TextAsset"), "Readme:TextAsset,Extra:TextAsset/TextAsset"},
        {"", EngineType("Component"), "Player:Transform/Component"},
        {"p", TestType("LifecycleRecorder"), "Player:LifecycleRecorder/LifecycleRecorder"},
        {"zzz", EngineType("Object"), "/Object"},
    };
    for (const Case& c : loadAlls)
        EXPECT_EQ(Probe("ResourceNamesAll", {NewManagedString(c.path), c.type}), c.expected) << c.path;

    Object::DeleteObject(readme);
    Object::DeleteObject(extra);
    Object::DeleteObject(resources);
}

TEST_F(MiscBindingTest, TextAssetTextEndsAtTheFirstZeroByteWhileBytesAreWhole)
{
    // The explicit length of 6 is needed: built from the literal alone, the string would stop at
    // the zero byte after "ab".
    const std::string content("ab\0cd\xff", 6);
    TextAsset* asset = MakeText("Data", content);
    TextAsset* empty = MakeText("Empty", "");
    MonoObject* wrapper = GetOrCreateManagedPeer(asset);

    EXPECT_EQ(Probe("TextOf", {wrapper}), "ab");
    MonoArray* bytes = reinterpret_cast<MonoArray*>(Invoke("BytesOf", {wrapper}));
    // Fatal on a mismatch, because the next line reads content.size() bytes straight from the
    // array's storage.
    ASSERT_EQ(MonoArrayLength(bytes), content.size());
    EXPECT_EQ(std::string(static_cast<const char*>(MonoArrayData(bytes)), content.size()), content);

    MonoObject* emptyWrapper = GetOrCreateManagedPeer(empty);
    EXPECT_EQ(Probe("TextOf", {emptyWrapper}), "");
    // An empty asset gives an array of length zero, not a null reference.
    EXPECT_EQ(MonoArrayLength(reinterpret_cast<MonoArray*>(Invoke("BytesOf", {emptyWrapper}))), 0u);

    // Destroyed and null instances.
    Object::DeleteObject(asset);
    Object::DeleteObject(empty);
    // The wrapper outlives its native object, so the script can still hold it. Calls through it
    // must fail in the same way as calls on null.
    for (MonoObject* dead : {wrapper, static_cast<MonoObject*>(nullptr)})
    {
        MonoObject* exception = nullptr;
        Invoke("TextOf", {dead}, &exception);
        EXPECT_EQ(ExceptionClassName(exception), "System.NullReferenceException");
        Invoke("BytesOf", {dead}, &exception);
        EXPECT_EQ(ExceptionClassName(exception), "System.NullReferenceException");
    }
}

TEST_F(MiscBindingTest, AssetBundlesLoadByNameAndManagedTypeUntilUnloaded)
{
    TextAsset* notes = MakeText("Notes", "n");
    TextAsset* other = MakeText("Other", "o");
    AssetBundle* bundle = Make<AssetBundle>();
    AssetInfo notesInfo;
    notesInfo.asset = PPtr<Object>(notes);
    AssetInfo otherInfo;
    otherInfo.asset = PPtr<Object>(other);
    bundle->m_Container.insert({"notes", notesInfo});
    bundle->m_Container.insert({"other", otherInfo});
    // The main asset repeats the "notes" entry; it is kept in a field apart from the container.
    bundle->m_MainAsset = notesInfo;
    MonoObject* wrapper = GetOrCreateManagedPeer(bundle);

    EXPECT_EQ(Probe("BundleContentsTraced", {wrapper}), "");

    // A bundle that was not read from files has nothing to unload.
    LogRecorder log;
    bool all = false;
    Invoke("UnloadBundle", {wrapper, &all});
    EXPECT_EQ(log.Count("Resource file has already been unloaded."), 1);
    // Deleting the bundle leaves its two assets alive, which is why they are deleted separately
    // below.
    Object::DeleteObject(bundle);
    MonoObject* exception = nullptr;
    Invoke("BundleContents", {wrapper}, &exception);
    EXPECT_EQ(ExceptionClassName(exception), "System.NullReferenceException");
    Object::DeleteObject(notes);
    Object::DeleteObject(other);
    DeletePreloadManager();
}

TEST_F(MiscBindingTest, AssetBundleFromBytesThatAreNoBundleGivesARequestWithoutBundle)
{
    LogRecorder log;
    MonoManager* manager = GetMonoManagerPtr();
    const char junk[] = "not a bundle at all, just text";
    // sizeof counts the terminating zero as well, so the script passes 31 bytes.
    MonoArray* bytes = CreateMonoArrayFromBuffer(junk, sizeof(junk), manager->GetCommonClass(kCommonClass_Byte));
    MonoObject* request = Invoke("CreateBundle", {bytes});
    ASSERT_NE(request, nullptr);
    // Bad data does not fail the call: the script gets a request object whose bundle is null, and
    // the parse error goes to the log.
    EXPECT_EQ(Invoke("BundleOf", {request}), nullptr);
    EXPECT_EQ(log.Count("Error parsing asset bundle"), 1);

    // A zero-length array takes the same path as junk: a request comes back, without a bundle.
    MonoArray* none = CreateMonoArrayFromBuffer(nullptr, 0, manager->GetCommonClass(kCommonClass_Byte));
    request = Invoke("CreateBundle", {none});
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(Invoke("BundleOf", {request}), nullptr);
    DeletePreloadManager();
}

TEST_F(MiscBindingTest, AssetBundleMadeFromBytesServesItsAssetsUntilUnloaded)
{
    const std::string folder = MakeTemporaryFolder("korvu_bundle_bindings");
    ASSERT_FALSE(folder.empty());
    std::unique_ptr<StandalonePersistentManager> persistent;
    // Creates a persistent manager only if none exists. The unique_ptr also removes it when an
    // ASSERT below leaves the test early.
    if (GetPersistentManagerPtr() == nullptr)
        persistent = std::make_unique<StandalonePersistentManager>(2);
    const std::vector<uint8_t> stream = TextBundleBytes(folder);
    MonoArray* bytes = CreateMonoArrayFromBuffer(stream.data(), stream.size(),
                                                 GetMonoManagerPtr()->GetCommonClass(kCommonClass_Byte));

    MonoObject* request = Invoke("CreateBundle", {bytes});
    ASSERT_NE(request, nullptr);
    // The bundle is read asynchronously, so the request is asked for it only after the queue has
    // drained.
    GetPreloadManager().WaitForAllOperations();
    MonoObject* wrapper = Invoke("BundleOf", {request});
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(Probe("BundleText", {wrapper}), "Notes:bundled text");

    bool all = true;
    Invoke("UnloadBundle", {wrapper, &all});
    MonoObject* exception = nullptr;
    Invoke("BundleText", {wrapper}, &exception);
    EXPECT_EQ(ExceptionClassName(exception), "System.NullReferenceException");
    // The request outlives the unloaded bundle and answers null from then on, instead of a wrapper
    // without a native object.
    EXPECT_EQ(Invoke("BundleOf", {request}), nullptr);
    DeletePreloadManager();
    // The manager goes before the folder that the bundle was built in is deleted.
    persistent.reset();
    DeletePath(folder);
}

TEST_F(MiscBindingTest, ScriptableObjectsMadeWithNewWarnAndStayUsable)
{
    // Called for its effect on the world; the returned script object is not needed here.
    m_World.Script("ProbeAsset");
    LogRecorder log;
    EXPECT_EQ(Probe("NewScriptableObject"), "");
    EXPECT_EQ(log.Count("must be instantiated using the ScriptableObject.CreateInstance method instead of new ProbeAsset."), 1);
}
}
