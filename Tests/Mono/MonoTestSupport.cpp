#include "Tests/Mono/MonoTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
bool CopyFile(const std::string& from, const std::string& to)
{
    std::string data;
    return ReadStringFromFile(data, from) && WriteBytesToFile(data.data(), int64_t(data.size()), to);
}

std::string MakeDataFolder()
{
    std::string pattern = testing::TempDir() + "/korvu_mono_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) == nullptr)
        return std::string();
    std::string folder = MakeAbsolutePath(buffer.data());
    CreateDirectoryIfMissing(folder + "/Managed");
    CreateDirectoryIfMissing(folder + "/Mono");
    for (const char* name : {"KorvuEngine.dll", "KorvuTests.dll", "KorvuTests.dll.mdb", "Invalid.dll"})
        CopyFile(std::string(KORVU_TEST_MANAGED_DIR) + "/" + name, folder + "/Managed/" + name);
    CopyFile(KORVU_TEST_MONO_SHIM, folder + "/Mono/mono.dll");
    return folder;
}
}

const std::string& GetMonoTestDataFolder()
{
    static const std::string folder = MakeDataFolder();
    return folder;
}

void EnsureMonoRuntime()
{
    static bool started = false;
    static bool failed = false;
    ASSERT_FALSE(failed) << "the managed runtime could not be started";
    if (started)
        return;
    failed = true;
    EnsureMessageTables();
    InitManagerSlotClassIDs(GetManagerSlotTable());
    const std::string& data = GetMonoTestDataFolder();
    ASSERT_FALSE(data.empty());
    SetBaseFolder(data);
    ASSERT_TRUE(LoadMono({data + "/Managed", data + "/Mono"}, data + "/Mono/etc", data + "/Mono/mono.dll"));
    MonoManager* manager = static_cast<MonoManager*>(Object::CreateByClassID(ClassID::MonoManager));
    ASSERT_NE(manager, nullptr);
    manager->GetAssemblyNames() = {"KorvuEngine.dll", "", "KorvuTests.dll"};
    manager->AfterLoad(0);
    ASSERT_NE(manager->GetEngineImage(), nullptr);
    failed = false;
    started = true;
}

MonoClass* FindTestClass(const char* className)
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? manager->GetScriptClass("KorvuTests.dll", "KorvuTests", className) : nullptr;
}

MonoMethod* FindTestMethod(const char* className, const char* methodName)
{
    MonoClass* klass = FindTestClass(className);
    return klass != nullptr ? MonoEntryPoints.mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
}

MonoObject* InvokeTest(MonoMethod* method, void** arguments, MonoObject** exception)
{
    *exception = nullptr;
    return MonoEntryPoints.mono_runtime_invoke(method, nullptr, arguments, exception);
}

std::string ExceptionClassName(MonoObject* exception)
{
    if (exception == nullptr)
        return std::string();
    MonoClass* klass = MonoEntryPoints.mono_object_get_class(exception);
    return std::string(MonoEntryPoints.mono_class_get_namespace(klass)) + "." +
           MonoEntryPoints.mono_class_get_name(klass);
}
