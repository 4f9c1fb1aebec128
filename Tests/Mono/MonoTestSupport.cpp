#include "Tests/Mono/MonoTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/ManagedTestRuntime.h"

namespace
{
std::string MakeDataFolder()
{
    std::string created = MakeTemporaryFolder("korvu_mono");
    if (created.empty())
        return std::string();
    std::string folder = MakeAbsolutePath(created);
    LayOutManagedTestDataFolder(folder, KORVU_TEST_MANAGED_DIR, KORVU_TEST_MONO_SHIM);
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
    const std::string& data = GetMonoTestDataFolder();
    ASSERT_FALSE(data.empty());
    MonoManager* manager = StartManagedTestRuntime(data);
    ASSERT_NE(manager, nullptr);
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
