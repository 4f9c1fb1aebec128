/*
 * Tests the embedding of the Mono runtime: loading its library and filling the table of entry
 * points, mapping engine classes and internal calls to managed code, loading assemblies, shutting
 * down and finding native plugins. MonoEntryPoints is global, so tests that try a false or absent
 * library save the table and put it back. Tests that use the real runtime call EnsureMonoRuntime
 * first. Checks that load assemblies by hand, unload the runtime or change the environment run in
 * a fresh process, because their effects would reach the other tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdlib.h>

#include "Platform/Windows/Library.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Win/StartupInfo.h"
#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
// Calls a method without parameters in the core library; a null instance serves for static
// methods. An exception ends in the local variable, so callers judge by the returned object.
MonoObject* CallCorlib(const char* nameSpace, const char* className, const char* methodName, MonoObject* instance)
{
    MonoClass* klass = MonoEntryPoints.mono_class_from_name(MonoEntryPoints.mono_get_corlib(), nameSpace, className);
    MonoMethod* method = MonoEntryPoints.mono_class_get_method_from_name(klass, methodName, 0);
    MonoObject* exception = nullptr;
    return MonoEntryPoints.mono_runtime_invoke(method, instance, nullptr, &exception);
}

// A stand-in runtime library that lacks some names; every name it has leads to a function that
// records being called.
std::vector<std::string> gMissingNames;
// Must stay 0 when a load is refused: no function of an incomplete library may be called.
int gStubCalls = 0;
void StubEntryPoint()
{
    gStubCalls++;
}
// Gives null for the names listed as missing and the same stub for all others, so the loader sees
// a library that lacks exactly those names.
void* LookupStub(const char* name, void*)
{
    for (const std::string& missing : gMissingNames)
        if (missing == name)
            return nullptr;
    return reinterpret_cast<void*>(&StubEntryPoint);
}

// Loads the stand-in; the table and the start-up text are restored afterwards.
bool LoadStandIn(const std::vector<std::string>& missing, std::string& startupText)
{
    // LoadMono writes to the global table, so a copy is taken and put back before returning.
    // Without that, later tests would call stubs in place of the runtime.
    MonoEntryPointTable saved = MonoEntryPoints;
    gMissingNames = missing;
    gStubCalls = 0;
    const std::string path = "/nowhere/Data/Mono/stand-in.dll";
    // Nothing exists at this path. Registering it makes the library loader answer with LookupStub.
    RegisterVirtualLibrary(path, &LookupStub, nullptr);
    // The start-up text grows over the life of the process, so only the part added by this load is
    // handed back.
    size_t before = GetStartupInfoText().size();
    bool loaded = LoadMono({"/nowhere/Data/Managed"}, "/nowhere/Data/Mono/etc", path);
    startupText = GetStartupInfoText().substr(before);
    UnregisterVirtualLibrary(path);
    MonoEntryPoints = saved;
    return loaded;
}
}

TEST(MonoRuntime, TheRootDomainRunsEngineInternalCalls)
{
    EnsureMonoRuntime();
    MonoObject* domain = CallCorlib("System", "AppDomain", "get_CurrentDomain", nullptr);
    ASSERT_NE(domain, nullptr);
    MonoObject* name = CallCorlib("System", "AppDomain", "get_FriendlyName", domain);
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(name)), "Korvu Root Domain");

    MonoObject* exception = nullptr;
    MonoObject* level = InvokeTest(FindTestMethod("Probe", "LoadedLevel"), nullptr, &exception);
    ASSERT_EQ(exception, nullptr);
    // Unboxing gives a pointer to the value inside the managed object, which is then read as an
    // int.
    EXPECT_EQ(*static_cast<int32_t*>(MonoEntryPoints.mono_object_unbox(level)), -1); // no level loaded yet
    MonoObject* version = InvokeTest(FindTestMethod("Probe", "VersionString"), nullptr, &exception);
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(version)), "3.4.0f5");
}

// Takes each registered name apart and looks for the managed method, so a misspelt or removed
// declaration is caught here and not at the first call.
TEST(MonoRuntime, EveryRegisteredInternalCallHasItsManagedDeclaration)
{
    EnsureMonoRuntime();
    MonoManager* manager = GetMonoManagerPtr();
    // With an empty list the loop would check nothing and the test would pass.
    ASSERT_FALSE(GetRegisteredInternalCallNames().empty());
    for (const std::string& name : GetRegisteredInternalCallNames())
    {
        // Finds the last dot before the colons, so dots inside the namespace stay in it. For
        // KorvuTests.ScriptApi::RaiseFromNative the dot is at 10 and the colons at 20, giving the
        // namespace from 0 to 9, the class from 11 to 19 and the method from 22.
        size_t dot = name.rfind('.', name.find("::"));
        size_t colons = name.find("::");
        std::string nameSpace = name.substr(0, dot);
        std::string className = name.substr(dot + 1, colons - dot - 1);
        std::string method = name.substr(colons + 2);
        MonoClass* klass = MonoEntryPoints.mono_class_from_name(manager->GetEngineImage(), nameSpace.c_str(),
                                                                className.c_str());
        ASSERT_NE(klass, nullptr) << name;
        // A parameter count of -1 accepts any number of parameters, as the registered name does
        // not tell it.
        EXPECT_NE(MonoEntryPoints.mono_class_get_method_from_name(klass, method.c_str(), -1), nullptr) << name;
    }
}

TEST(MonoRuntime, ARuntimeLibraryWithoutSomeNamesIsRefusedUntouched)
{
    std::string text;
    EXPECT_FALSE(LoadStandIn({"mono_jit_init_version", "g_free"}, text));
    // Loading does not stop at the first missing name: both are reported in one go, separated by a
    // line break and with none at the end.
    EXPECT_EQ(text, "mono: function mono_jit_init_version not found\r\nmono: function g_free not found");
    EXPECT_EQ(gStubCalls, 0);
    // A single missing name is enough for refusal.
    EXPECT_FALSE(LoadStandIn({"g_free"}, text));
    EXPECT_NE(text.find("mono: function g_free not found"), std::string::npos);
    EXPECT_EQ(gStubCalls, 0);

    size_t before = GetStartupInfoText().size();
    MonoEntryPointTable saved = MonoEntryPoints;
    // No library is registered or present here, so the failure comes earlier and has a different
    // message.
    EXPECT_FALSE(LoadMono({"/nowhere"}, "/nowhere", "/nowhere/Mono/mono.dll"));
    MonoEntryPoints = saved;
    // The search starts at the old length so that text from earlier loads cannot satisfy it.
    EXPECT_NE(GetStartupInfoText().find("mono: failed to load dll", before), std::string::npos);
}

// An engine class without a managed class of its own takes that of the nearest base that has one,
// so the result is not null for any class in the table.
TEST(MonoRuntime, EngineClassesMapToTheirManagedClassesOrTheirBases)
{
    EnsureMonoRuntime();
    MonoManager* manager = GetMonoManagerPtr();
    struct Case
    {
        int classID;
        const char* managedName;
    };
    const Case cases[] = {
        {ClassID::GameObject, "GameObject"},
        {ClassID::Transform, "Transform"},
        {ClassID::MonoBehaviour, "MonoBehaviour"},
        {ClassID::MeshRenderer, "MeshRenderer"},
        {ClassID::EllipsoidParticleEmitter, "ParticleEmitter"}, // no managed class of its own: its base's
        {ClassID::FlareLayer, "Behaviour"},                     // no managed class of its own (nor its base's)
        {ClassID::TimeManager, "Object"},
    };
    for (const Case& c : cases)
    {
        MonoClass* klass = manager->GetManagedClassOfClassID(c.classID);
        ASSERT_NE(klass, nullptr) << c.classID;
        EXPECT_STREQ(MonoEntryPoints.mono_class_get_name(klass), c.managedName) << c.classID;
        EXPECT_NE(manager->GetManagedVTableOfClassID(c.classID), nullptr);
    }
    EXPECT_NE(manager->GetCommonClass(kCommonClass_Vector3), nullptr);
    EXPECT_NE(manager->GetCommonMethod(kCommonMethod_ExtractStringFromExceptionInternal), nullptr);
    // This slot of the common classes is left empty on purpose in the check: null is the expected
    // answer, unlike for Vector3 above.
    EXPECT_EQ(manager->GetCommonClass(kCommonClass_Unused), nullptr);
}

namespace
{
// Starts the runtime by hand, because the list of assembly names has to be set between creating
// the manager and its AfterLoad. The results are gathered in ok, so every check is evaluated.
bool CheckAssemblyLoading()
{
        EnsureMessageTables();
        InitManagerSlotClassIDs(GetManagerSlotTable());
        // The log output opens once player settings are loaded.
        SetManagerSlot(kPlayerSettingsSlot, static_cast<GameManager*>(Object::CreateByClassID(ClassID::PlayerSettings)));
        const std::string& data = GetMonoTestDataFolder();
        SetBaseFolder(data);
        if (!LoadMono({data + "/Managed", data + "/Mono"}, data + "/Mono/etc", data + "/Mono/mono.dll"))
            return false;
        LogRecorder log;
        MonoManager* manager = static_cast<MonoManager*>(Object::CreateByClassID(ClassID::MonoManager));
        // One entry of each kind: two good assemblies, an empty name, a file that fails to load
        // and a file that is absent.
        manager->GetAssemblyNames() = {"KorvuEngine.dll", "", "Invalid.dll", "Missing.dll", "KorvuTests.dll"};
        // The failure is also printed to standard output, so that is captured just around the
        // load.
        testing::internal::CaptureStdout();
        manager->AfterLoad(0);
        std::string printed = testing::internal::GetCapturedStdout();
        bool ok = printed.find("Failed loading assembly Managed/Invalid.dll\n") != std::string::npos;
        ok &= log.Count("Loading script assembly \"Managed/Invalid.dll\" failed!") == 1;
        // An absent file is passed over in silence, unlike one that is there but cannot be loaded.
        ok &= log.Count("Missing.dll") == 0 && printed.find("Missing.dll") == std::string::npos;
        const std::vector<MonoImage*>& images = manager->GetImages();
        // Images keep the positions of their names. Entries that were not loaded leave null at 1,
        // 2 and 3, so anyone walking the list must check for null.
        ok &= images.size() == 5 && images[0] != nullptr && images[1] == nullptr && images[2] == nullptr &&
              images[3] == nullptr && images[4] != nullptr;
        // A class of an assembly not listed by name is still found through its full name.
        ok &= manager->GetScriptClass("KorvuTests", "KorvuTests", "Probe") != nullptr;
        return ok;
    }
}

TEST(MonoRuntime, AssembliesLoadFromManagedAndBadOnesAreReported)
{
    EXPECT_IN_FRESH_PROCESS({ return CheckAssemblyLoading(); });
}

namespace
{
// After unloading, the entry points must be null again, as addresses into an unloaded library
// would no longer be valid.
bool CheckShutdown()
{
        EnsureMonoRuntime();
        CleanupMono();
        UnloadMono();
        return !IsMonoLoaded() && MonoEntryPoints.mono_jit_init_version == nullptr &&
               MonoEntryPoints.g_free == nullptr;
    }
}

TEST(MonoRuntime, ShutdownUnloadsTheRuntimeAndClearsItsEntryPoints)
{
    EXPECT_IN_FRESH_PROCESS({ return CheckShutdown(); });
}

namespace
{
bool CheckDebuggerWait()
{
        // Set before the runtime starts, because the offer to attach a debugger is made during
        // start-up.
        setenv("KORVU_GIVE_CHANCE_TO_ATTACH_DEBUGGER", "1", 1);
        // With neither an X11 nor a Wayland display named, no dialog can be shown. That this
        // function returns at all shows that the start did not wait for one.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        LogRecorder log;
        EnsureMonoRuntime();
        return log.Count("You can attach a debugger now if you want") == 1 && IsMonoLoaded();
    }
}

TEST(MonoRuntime, WaitingForADebuggerNeverBlocksARunWithoutADisplay)
{
    EXPECT_IN_FRESH_PROCESS({ return CheckDebuggerWait(); });
}

TEST(MonoRuntime, NativePluginsAreFoundInThePluginsFolder)
{
    EnsureMonoRuntime();
    const std::string& data = GetMonoTestDataFolder();
    CreateDirectoryIfMissing(data + "/Plugins");
    // The file holds a single byte and is no real library, so the lookup may go by the file's
    // presence only.
    WriteBytesToFile("x", 1, data + "/Plugins/foo.dll");
    EXPECT_EQ(std::string(FindNativePluginPath("foo")), data + "/Plugins/foo.dll");
    // A plugin that is not in the folder gets its name back unchanged, without folder or ending.
    EXPECT_STREQ(FindNativePluginPath("bar"), "bar");
}
