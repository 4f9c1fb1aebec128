/*
 * Starts the managed runtime once for the test process and gives the tests short ways to find,
 * call and read managed code. EnsureMonoRuntime has to run first: it lays out the data folder and
 * starts the manager that the lookups then ask for classes. InvokeProbe joins a lookup and a call
 * and turns failures into test failures, and ProbeString adds the conversion of the result to
 * text. Two helpers build input for other tests instead: SwapByTree makes big-endian bytes from
 * stored ones, and TextBundleBytes makes a small bundle in a web stream.
 */
#include "Tests/Mono/MonoTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/GameFileWriter.h"
#include "Tests/Fixtures/ManagedTestRuntime.h"
#include "Tests/Fixtures/WebStreamWriter.h"

namespace
{
// Gives an empty string when no temporary folder can be made, which EnsureMonoRuntime checks for.
// The path is made absolute before the layout, so it stays good if the working directory changes.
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
    // Made on the first call and shared from then on. An empty result is kept as well, so a failed
    // attempt isn't repeated.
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
    // Assumes failure until the end is reached, because a failing ASSERT returns from the function
    // at once. Later calls then stop at the check above instead of starting the runtime a second
    // time in the same process.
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
    // With -1 the runtime compares names only, so of several overloads it returns the first it
    // meets. Probe methods that are looked up this way need names of their own.
    return klass != nullptr ? MonoEntryPoints.mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
}

// The exception is cleared before the call, so a caller can use one variable for several calls and
// won't take an old exception for a new one. The null target is why the method has to be static.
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

MonoObject* InvokeProbe(const char* className, const char* method, std::vector<void*> arguments,
                        MonoObject** exception)
{
    MonoMethod* probe = FindTestMethod(className, method);
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value; the
    // null return below ends the call instead.
    EXPECT_NE(probe, nullptr) << className << "." << method;
    if (probe == nullptr)
        return nullptr;
    MonoObject* thrown = nullptr;
    MonoObject* result = InvokeTest(probe, arguments.data(), &thrown);
    // A caller that passes no place for the exception says that none is expected, so one that is
    // thrown fails the test under its class name.
    if (exception != nullptr)
        *exception = thrown;
    else
        EXPECT_EQ(thrown, nullptr) << method << " threw " << ExceptionClassName(thrown);
    return result;
}

std::string ProbeString(const char* className, const char* method, std::vector<void*> arguments)
{
    return ManagedText(InvokeProbe(className, method, std::move(arguments)));
}

std::string ManagedText(MonoObject* managed)
{
    // The cast is unchecked, so the object has to be a string or null.
    return ManagedStringToUtf8(reinterpret_cast<MonoString*>(managed));
}

MonoReflectionType* EngineType(const char* className)
{
    MonoClass* klass = GetMonoManagerPtr()->GetEngineClass(className);
    return MonoEntryPoints.mono_type_get_object(MonoEntryPoints.mono_domain_get(),
                                                MonoEntryPoints.mono_class_get_type(klass));
}

// Walks the tree and the bytes in step. For an array of three 2-byte values at position 0, the
// count takes 4 bytes and the values 6, so the walk stands at 10, and with the align flag it
// returns 12.
size_t SwapByTree(const TypeTree& node, std::vector<uint8_t>& bytes, size_t position)
{
    if (node.m_IsArray)
    {
        int32_t count = 0;
        // The count is read before its bytes are reversed, because the loop below needs it in the
        // machine's own order.
        memcpy(&count, &bytes.at(position), 4);
        std::reverse(bytes.begin() + long(position), bytes.begin() + long(position) + 4);
        position += 4;
        // The last child describes one element and is walked once per element. With a count of 0
        // only the count itself is reversed.
        for (int32_t i = 0; i < count; i++)
            position = SwapByTree(node.m_Children.back(), bytes, position);
    }
    else if (node.m_Children.empty())
    {
        size_t size = size_t(node.m_ByteSize);
        EXPECT_LE(position + size, bytes.size());
        // Leaves of other sizes, such as single bytes, are stepped over unchanged.
        if (size == 2 || size == 4 || size == 8)
            std::reverse(bytes.begin() + long(position), bytes.begin() + long(position + size));
        position += size;
    }
    else
    {
        for (const TypeTree& child : node.m_Children)
            position = SwapByTree(child, bytes, position);
    }
    // Rounds up to a multiple of 4: 10 becomes 12 and 12 stays 12. It applies to arrays, leaves
    // and groups alike, and the padding bytes are left as they are.
    if (node.m_MetaFlag & kAlignBytesFlag)
        position = (position + 3) & ~size_t(3);
    return position;
}

std::vector<uint8_t> TextBundleBytes(const std::string& scratchFolder)
{
    TextAsset* notes = static_cast<TextAsset*>(Object::CreateByClassID(ClassID::TextAsset));
    notes->Reset();
    notes->SetName("Notes");
    notes->SetScriptWithFlag("bundled text", true);
    AssetBundle* bundle = static_cast<AssetBundle*>(Object::CreateByClassID(ClassID::AssetBundle));
    bundle->Reset();
    bundle->SetName("bundle");
    AssetInfo info;
    info.asset = PPtr<Object>(notes);
    bundle->m_Container.emplace("notes", info);
    // The same info serves as the container entry and the main asset, so both refer to the one
    // text asset.
    bundle->m_MainAsset = info;
    GameFileWriter writer;
    writer.Add(*bundle, 1);
    writer.Add(*notes, 2);
    const std::string path = scratchFolder + "/bundle";
    EXPECT_TRUE(writer.Write(path));
    // The bundle is in the file by now, so the native objects can go before the bytes are read
    // back.
    Object::DeleteObject(bundle);
    Object::DeleteObject(notes);
    std::string file;
    EXPECT_TRUE(ReadStringFromFile(file, path));
    WebStreamFixture fixture;
    fixture.files = {{"CustomAssetBundle", std::vector<uint8_t>(file.begin(), file.end())}};
    return BuildWebStream(fixture);
}
