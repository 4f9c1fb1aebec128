/*
 * Checks how LoadLibraryW, GetProcAddress and FreeLibrary treat a real shared library, a virtual
 * library answered by a callback, and the Mono shim. The library tests get a real file by asking
 * the dynamic loader where cos lives, then pass its path through WindowsPath to give it the
 * engine's form. The shim tests share a fixture that loads the shim before the test body and
 * releases it afterwards, unless the body has released it and cleared the handle. Entry point
 * names come from the same macro list the program uses, so the tests follow that list.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Platform/Windows/Library.h"
#include "Runtime/Mono/MonoFunctions.h"

namespace
{
// An ASCII path as the engine hands it over: wide, with backslashes.
std::wstring WindowsPath(const std::string& path)
{
    std::wstring wide;
    // Each byte is widened on its own, so "/tmp/a" becomes "\tmp\a", but a multi-byte UTF-8
    // character would turn into several wrong ones. The non-ASCII test therefore adds such
    // characters as wide literals after the conversion.
    for (char c : path)
        wide += c == '/' ? L'\\' : wchar_t(c);
    return wide;
}

// Asks the dynamic loader which file provides cos, so no library path is hard-coded. Returns an
// empty string on failure, which callers must check first.
std::string LibmPath()
{
    // The typed pointer picks the double overload; a direct cast to void* could not choose among
    // the overloads that cmath may declare.
    double (*cosine)(double) = &::cos;
    Dl_info info = {};
    // dladdr returns 0 on failure, unlike calls that return 0 for success. The name is checked as
    // well because building a std::string from a null pointer is undefined.
    if (dladdr(reinterpret_cast<void*>(cosine), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    return info.dli_fname;
}

// The userData of RecordingLookup. The address of answer is what a successful lookup returns, so a
// test can compare pointers exactly. The registration holds a raw pointer to the log, so the log
// must outlive the modules that use it.
struct LookupLog
{
    std::vector<std::string> names;
    int answer = 0;
};

void* RecordingLookup(const char* name, void* userData)
{
    LookupLog* log = static_cast<LookupLog*>(userData);
    // Logged before the comparison, so lookups that find nothing are recorded too.
    log->names.push_back(name);
    return std::strcmp(name, "present") == 0 ? &log->answer : nullptr;
}
} // namespace

TEST(WindowsLibrary, LoadsALibraryByBackslashPathAndFindsItsNames)
{
    std::string path = LibmPath();
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(path[0], '/');

    HMODULE module = LoadLibraryW(WindowsPath(path).c_str());
    ASSERT_NE(module, nullptr);
    void* cosine = GetProcAddress(module, "cos");
    ASSERT_NE(cosine, nullptr);
    // cos(0.0) is exactly 1.0, so calling through the pointer shows it is the real function and
    // not just some non-null address.
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(cosine)(0.0), 1.0);
    EXPECT_EQ(GetProcAddress(module, "no_such_function_here"), nullptr);
    EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);

    // Each load is a module of its own, released once.
    HMODULE second = LoadLibraryW(WindowsPath(path).c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, module);
    EXPECT_TRUE(FreeLibrary(second));
    // Both handles came from the same file, yet freeing one must leave the other resolving to the
    // same address. Once the first is freed too, its old value has to be recognised as dead: a
    // second release fails and lookups give null.
    EXPECT_EQ(GetProcAddress(module, "cos"), cosine);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetProcAddress(module, "cos"), nullptr);
}

TEST(WindowsLibrary, RefusesPathsThatCannotLoad)
{
    // Wide text with no valid UTF-8 form: a high surrogate with nothing after it, a low surrogate
    // with no high one before it, and 0x110000, one past the last Unicode code point 0x10FFFF.
    const wchar_t loneHigh[] = {L'/', L'x', wchar_t(0xD83D), 0};
    const wchar_t loneLow[] = {L'/', wchar_t(0xDE00), L'x', 0};
    const wchar_t beyondUnicode[] = {L'/', wchar_t(0x110000), 0};
    const wchar_t* cases[] = {
        nullptr,
        L"",
        L"C:\\no\\such\\folder\\mono.dll",
        L"/no/such/folder/mono.dll",
        loneHigh,
        loneLow,
        beyondUnicode,
    };
    for (const wchar_t* path : cases)
        EXPECT_EQ(LoadLibraryW(path), nullptr) << (path ? path[0] : 0);
    EXPECT_EQ(GetProcAddress(nullptr, "cos"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
    // A readable address that no load returned, so the handle has to be rejected because it is
    // unknown, not because it is null.
    int notAModule = 0;
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&notAModule)));
}

// Opens one file through two wide spellings of its name. The UTF-8 literal is split before the
// letter b because a hex escape takes in every hex digit that follows it.
TEST(WindowsLibrary, NonAsciiPathsBecomeUTF8)
{
    std::string libm = LibmPath();
    ASSERT_FALSE(libm.empty());
    // mkdtemp replaces the X characters in place, so the template must be a writable array.
    char folderTemplate[] = "/tmp/korvu-library-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    std::string folder = folderTemplate;
    // "lïb😀.so" in UTF-8.
    std::string link = folder + "/l\xC3\xAF" "b\xF0\x9F\x98\x80.so";
    // A link gives the library a non-ASCII name without copying it.
    ASSERT_EQ(symlink(libm.c_str(), link.c_str()), 0);

    std::wstring prefix = WindowsPath(folder) + L"\\l\u00EFb";
    std::wstring utf32 = prefix + L"\U0001F600.so";
    // The same character as a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Both
    // spellings must become the bytes F0 9F 98 80, or the link is not found.
    std::wstring pair = prefix + wchar_t(0xD83D) + wchar_t(0xDE00) + L".so";
    for (const std::wstring& path : {utf32, pair})
    {
        HMODULE module = LoadLibraryW(path.c_str());
        ASSERT_NE(module, nullptr);
        EXPECT_NE(GetProcAddress(module, "cos"), nullptr);
        EXPECT_TRUE(FreeLibrary(module));
    }
    // The link goes first because rmdir removes only empty folders.
    unlink(link.c_str());
    rmdir(folder.c_str());
}

TEST(WindowsLibrary, VirtualLibraryAnswersThroughItsLookup)
{
    LookupLog log;
    // Registered with mixed separators, loaded with backslashes and unregistered with slashes: all
    // three must name the same library.
    RegisterVirtualLibrary("Game_Data\\Mono/mono.dll", RecordingLookup, &log);

    HMODULE module = LoadLibraryW(L"Game_Data\\Mono\\mono.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "present"), &log.answer);
    EXPECT_EQ(GetProcAddress(module, "absent"), nullptr);
    // One callback call for each GetProcAddress, in order, with misses passed on as well.
    EXPECT_EQ(log.names, (std::vector<std::string>{"present", "absent"}));

    // Unregistering stops new loads (no such file exists); the module loaded before keeps working.
    UnregisterVirtualLibrary("Game_Data/Mono/mono.dll");
    EXPECT_EQ(LoadLibraryW(L"Game_Data/Mono/mono.dll"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "present"), &log.answer);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
    // Present, absent, present: the third entry comes from the lookup after unregistering, and the
    // releases added none.
    EXPECT_EQ(log.names.size(), 3u);
}

namespace
{
// The names whose address must lie inside the shim; every other entry point must come from
// elsewhere. Update this set whenever the shim gains or loses a definition, because the test
// checks both directions.
const std::set<std::string> kShimDefinedNames = {
    "mono_thread_suspend_all_other_threads",
    "mono_thread_pool_cleanup",
    "mono_threads_set_shutting_down",
    "mono_verifier_set_mode",
    "mono_security_set_mode",
    "mono_korvu_socket_security_enabled_set",
    "mono_set_commandline_arguments",
    "mono_class_is_generic",
    "mono_class_is_inflated",
    "mono_set_find_plugin_callback",
    "mono_runtime_unhandled_exception_policy_set",
    // Wrapped: it reads the runtime's configuration before the runtime's own start-up.
    "mono_jit_init_version",
    "mono_set_ignore_version_and_key_when_finding_assemblies_already_loaded",
    "mono_assembly_name_parse",
    "mono_korvu_set_embeddinghostname",
    "mono_gchandle_is_in_domain",
    "mono_thread_push_appdomain_ref",
    "mono_thread_pop_appdomain_ref",
    "g_free",
};

// The list macro is expanded with a temporary definition that turns each entry into its quoted
// name, so the return types and parameters are dropped.
const std::vector<std::string> kEntryPointNames = {
#define MONO_ENTRY_POINT(ret, name, params) #name,
    MONO_ENTRY_POINT_LIST
#undef MONO_ENTRY_POINT
};

// The built shim, loaded the way the engine loads it. The runtime is never started here.
class MonoShim : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Module = LoadLibraryW(WindowsPath(KORVU_TEST_MONO_SHIM).c_str());
        ASSERT_NE(m_Module, nullptr) << KORVU_TEST_MONO_SHIM;
    }
    void TearDown() override
    {
        // Null when the load in SetUp failed, since TearDown still runs then, or when the test
        // released the module itself.
        if (m_Module != nullptr)
        {
            EXPECT_TRUE(FreeLibrary(m_Module));
        }
    }
    // Returns null for a missing name, so check before calling. The cast is unchecked: Function
    // must match the real C signature.
    template <typename Function> Function Bind(const char* name)
    {
        return reinterpret_cast<Function>(GetProcAddress(m_Module, name));
    }
    HMODULE m_Module = nullptr;
};
} // namespace

TEST_F(MonoShim, EveryEntryPointResolvesAndOnlyTheMissingOnesComeFromTheShim)
{
    // A fixed count makes any change to the list show up here.
    ASSERT_EQ(kEntryPointNames.size(), 158u);
    Dl_info shimInfo = {};
    // g_free is defined by the shim, so its load base identifies the shim for the comparisons
    // below.
    ASSERT_NE(dladdr(GetProcAddress(m_Module, "g_free"), &shimInfo), 0);
    for (const std::string& name : kEntryPointNames)
    {
        void* address = GetProcAddress(m_Module, name.c_str());
        ASSERT_NE(address, nullptr) << name;
        Dl_info info = {};
        ASSERT_NE(dladdr(address, &info), 0) << name;
        // Compares two booleans, so it fails both for a listed name found outside the shim and for
        // an unlisted name found inside it.
        EXPECT_EQ(info.dli_fbase == shimInfo.dli_fbase, kShimDefinedNames.count(name) == 1)
            << name << " comes from " << info.dli_fname;
    }
}

TEST_F(MonoShim, StaysLoadedWithTheRuntimeAfterRelease)
{
    EXPECT_TRUE(FreeLibrary(m_Module));
    // Cleared so that TearDown does not release the module again.
    m_Module = nullptr;
    for (const char* path : {KORVU_TEST_MONO_SHIM, "libmonosgen-2.0.so.1"})
    {
        // RTLD_NOLOAD gives a handle only if the library is already in memory. It also adds a
        // reference, which dlclose gives back.
        void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr) << path;
        if (handle != nullptr)
            dlclose(handle);
    }
}

TEST_F(MonoShim, ShimCallsAcceptMissingArgumentsWithoutTheRuntime)
{
    auto isGeneric = Bind<mono_bool (*)(MonoClass*)>("mono_class_is_generic");
    auto isInflated = Bind<mono_bool (*)(MonoClass*)>("mono_class_is_inflated");
    auto isInDomain = Bind<mono_bool (*)(uint32_t, MonoDomain*)>("mono_gchandle_is_in_domain");
    auto parse = Bind<mono_bool (*)(const char*, MonoAssemblyName*)>("mono_assembly_name_parse");
    auto release = Bind<void (*)(void*)>("g_free");
    ASSERT_TRUE(isGeneric && isInflated && isInDomain && parse && release);
    EXPECT_EQ(isGeneric(nullptr), 0);
    EXPECT_EQ(isInflated(nullptr), 0);
    EXPECT_EQ(isInDomain(0, nullptr), 0);
    EXPECT_EQ(isInDomain(1, nullptr), 0);
    release(nullptr);

    // The runtime's name parser aborts before the runtime starts: refused, the buffer untouched.
    std::vector<char> buffer(kMonoAssemblyNameBufferSize, '\x5A');
    // The buffer is filled with a non-zero pattern, so even a write of zeros by the refused call
    // would show in the comparison.
    MonoAssemblyName* aname = reinterpret_cast<MonoAssemblyName*>(buffer.data());
    EXPECT_EQ(parse("System, Version=4.0.0.0", aname), 0);
    EXPECT_EQ(buffer, std::vector<char>(kMonoAssemblyNameBufferSize, '\x5A'));
    EXPECT_EQ(parse(nullptr, aname), 0);
    EXPECT_EQ(parse("System", nullptr), 0);
}
