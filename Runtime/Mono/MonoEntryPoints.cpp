/*
 * Loads the managed runtime library, binds its functions by name into one global table, and later
 * shuts it down and frees it. LoadMono fills the table and then creates the root domain, which
 * already calls through it. The module pointer in the table doubles as the loaded flag. Shutdown
 * takes two steps: CleanupMono stops the runtime while the table still works, then UnloadMono
 * clears the table and frees the library, so the order must not be reversed.
 */
#include "Runtime/Mono/MonoEntryPoints.h"

#include <fstream>
#include <iterator>

#include "Platform/Windows/Library.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Linux/PathUnicodeConversion.h"
#include "PlatformDependent/Win/StartupInfo.h"
#include "Runtime/Mono/MonoComponentScriptBridge.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

MonoEntryPointTable MonoEntryPoints = {};

namespace
{
// The arguments the process was started with, as the system keeps them.
std::vector<std::string> ProcessCommandLine()
{
    // The system separates the arguments with NUL bytes. "a\0bc\0" gives "a" (0 to 1) and "bc" (2
    // to 4), then start is 5 and the loop ends. Empty arguments are kept, and a last one without a
    // terminator runs to the end of the text.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < all.size())
    {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// The library path as the Windows layer takes it: UTF-16 with backslashes, widened.
std::wstring LibraryPathForLoader(const std::string& path)
{
    UTF16 buffer[kPathBufferSize];
    if (!UTF8ToWidePath(path, buffer, kPathBufferSize))
        return std::wstring();
    std::wstring wide;
    for (int i = 0; buffer[i] != 0; i++)
    {
        uint32_t unit = buffer[i];
        // A surrogate pair becomes one wide character: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. Reading the next unit stays in bounds because the current one is not
        // the terminator. An unpaired surrogate is copied as it is.
        if (unit >= 0xD800 && unit < 0xDC00 && buffer[i + 1] >= 0xDC00 && buffer[i + 1] < 0xE000)
        {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (buffer[i + 1] - 0xDC00);
            i++;
        }
        wide.push_back(wchar_t(unit));
    }
    return wide;
}

std::string gNativePluginPath;
}

// The list macro that declares the table's fields and binds them is expanded here too, which keeps
// the names in table order.
const std::vector<const char*>& GetMonoEntryPointNames()
{
    static const std::vector<const char*> names = {
#define MONO_ENTRY_POINT(ret, name, params) #name,
        MONO_ENTRY_POINT_LIST
#undef MONO_ENTRY_POINT
    };
    return names;
}

bool IsMonoLoaded()
{
    return MonoEntryPoints.module != nullptr;
}

bool LoadMono(const std::vector<std::string>& assemblyFolders, const std::string& configFolder,
              const std::string& libraryPath)
{
    std::wstring widePath = LibraryPathForLoader(libraryPath);
    HMODULE module = widePath.empty() ? nullptr : LoadLibraryW(widePath.c_str());
    if (module == nullptr)
    {
        LogStartupMessage("mono: failed to load dll");
        return false;
    }
    // Set before binding, so IsMonoLoaded is already true while the root domain is created; both
    // failure paths below reset it.
    MonoEntryPoints.module = module;

    // Every missing name is reported before the load fails.
    bool complete = true;
#define MONO_ENTRY_POINT(ret, name, params)                                                \
    MonoEntryPoints.name = reinterpret_cast<ret(*) params>(GetProcAddress(module, #name)); \
    if (MonoEntryPoints.name == nullptr)                                                  \
    {                                                                                     \
        LogStartupMessage("mono: function " #name " not found");                          \
        complete = false;                                                                 \
    }
    MONO_ENTRY_POINT_LIST
#undef MONO_ENTRY_POINT
    if (!complete)
    {
        FreeLibrary(module);
        MonoEntryPoints.module = nullptr;
        return false;
    }

    std::vector<std::string> arguments = ProcessCommandLine();
    std::vector<const char*> argv;
    // These pointers refer into the strings of arguments, which must stay unchanged until
    // CreateRootDomain returns.
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    if (!MonoManager::CreateRootDomain(assemblyFolders, configFolder, int(argv.size()), argv.data()))
    {
        LogStartupMessage("mono: initialization failed");
        FreeLibrary(module);
        MonoEntryPoints.module = nullptr;
        return false;
    }
    return true;
}

// Cuts the engine's links to the runtime first and stops the runtime afterwards, with the root
// domain's cleanup last. The table stays filled, so IsMonoLoaded remains true until UnloadMono.
void CleanupMono()
{
    if (!IsMonoLoaded())
        return;
    SetLogEntryHook(nullptr);
    // Objects destroyed from now on must not free handles in a runtime that is gone.
    RemoveManagedPeerRuntime();
    ForgetWrapperLayout();
    RemoveComponentScriptBridge();
    MonoEntryPoints.mono_runtime_set_shutting_down();
    MonoEntryPoints.mono_threads_set_shutting_down();
    MonoEntryPoints.mono_thread_pool_cleanup();
    MonoEntryPoints.mono_thread_suspend_all_other_threads();
    MonoEntryPoints.mono_jit_cleanup(MonoEntryPoints.mono_get_root_domain());
}

void UnloadMono()
{
    // Copied out first, because clearing the table also erases the module pointer.
    void* module = MonoEntryPoints.module;
    MonoEntryPoints = MonoEntryPointTable{};
    if (module != nullptr)
        FreeLibrary(static_cast<HMODULE>(module));
}

const char* FindNativePluginPath(const char* libraryName)
{
    // The path lives in a global string because a bare pointer is returned. Each call overwrites
    // it, even when the file is not found; in that case the caller's own pointer is handed back.
    gNativePluginPath = AppendExtension(JoinPath(JoinPath(GetBaseFolder(), "Plugins"), libraryName), "dll");
    if (FileExists(gNativePluginPath))
        return gNativePluginPath.c_str();
    return libraryName;
}
