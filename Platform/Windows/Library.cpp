/*
 * LoadLibraryW turns a path into a heap-allocated LibraryModule backed by a dlopen handle or a
 * lookup function, and GetProcAddress and FreeLibrary work on that pointer. The pointer is
 * searched in gModules before it is dereferenced, so an unknown one is refused without being read.
 * One mutex covers both tables, but it is not held during dlopen, dlsym, lookups or dlclose, since
 * those can run code that calls back in here.
 */
#include "Platform/Windows/Library.h"

#include <strings.h>

#include <dlfcn.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Windows/DirectInput.h"
#include "Platform/Windows/Icmp.h"
#include "Platform/Windows/RawInput.h"
#include "Platform/Windows/Shell.h"
#include "Platform/Windows/WideText.h"
#include "Platform/Windows/XInput.h"

// A module handed out has either a handle or a lookup, never both; GetProcAddress and FreeLibrary
// choose their path by the handle.
struct LibraryModule
{
    void* handle = nullptr; // dlopen handle; null for a stand-in
    VirtualLibraryLookup lookup = nullptr;
    void* userData = nullptr;
};

namespace
{
struct VirtualLibrary
{
    VirtualLibraryLookup lookup;
    void* userData;
};

std::mutex gMutex; // guards the live modules and the stand-ins
std::unordered_set<LibraryModule*> gModules;
std::unordered_map<std::string, VirtualLibrary> gVirtualLibraries;

// The wide path as UTF-8 with "/" separators.
bool WidePathToUTF8(const wchar_t* path, std::string& out)
{
    if (!WideTextToUTF8(path, out))
        return false;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return true;
}

std::string NormalizeSeparators(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}
} // namespace

HMODULE LoadLibraryW(const wchar_t* path)
{
    std::string utf8;
    if (path == nullptr || !WidePathToUTF8(path, utf8) || utf8.empty())
        return nullptr;

    // Filled on the stack and copied to the heap only after a successful load, so the failure
    // returns have nothing to free.
    LibraryModule module;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // Registered paths come first and match exactly, case included, so a test can replace a
        // built-in name such as "shell32.dll".
        auto found = gVirtualLibraries.find(utf8);
        if (found != gVirtualLibraries.end())
        {
            module.lookup = found->second.lookup;
            module.userData = found->second.userData;
        }
        else if (strcasecmp(utf8.c_str(), "shell32.dll") == 0)
        {
            // System libraries this layer answers itself (names compare without case, as on
            // the system they stand in for).
            module.lookup = &LookupShellLibraryExport;
        }
        else if (strcasecmp(utf8.c_str(), "user32.dll") == 0 && IsRawInputLibraryInstalled())
            module.lookup = &LookupUser32LibraryExport;
        else if (strcasecmp(utf8.c_str(), "xinput9_1_0.dll") == 0)
            module.lookup = &LookupXInputLibraryExport;
        else if (strcasecmp(utf8.c_str(), "icmp.dll") == 0)
            module.lookup = &LookupIcmpLibraryExport;
        else if (strcasecmp(utf8.c_str(), "dinput.dll") == 0 && IsDirectInputInstalled())
            module.lookup = &LookupDirectInputLibraryExport;
        if (module.lookup != nullptr)
        {
            LibraryModule* result = new LibraryModule(module);
            gModules.insert(result);
            return result;
        }
    }

    // Loaded outside the lock: the library's constructors may load libraries themselves.
    module.handle = dlopen(utf8.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.handle == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(gMutex);
    LibraryModule* result = new LibraryModule(module);
    gModules.insert(result);
    return result;
}

void* GetProcAddress(HMODULE module, const char* name)
{
    if (module == nullptr || name == nullptr)
        return nullptr;
    LibraryModule copy;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gModules.count(module) == 0)
            return nullptr;
        // Copied under the lock because another thread may free the module once the lock is gone.
        copy = *module;
    }
    if (copy.handle != nullptr)
        return dlsym(copy.handle, name);
    return copy.lookup != nullptr ? copy.lookup(name, copy.userData) : nullptr;
}

bool FreeLibrary(HMODULE module)
{
    if (module == nullptr)
        return false;
    void* handle;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // The erase decides who releases the module: of two calls with the same pointer only one
        // gets past it.
        if (gModules.erase(module) == 0)
            return false;
        handle = module->handle;
        delete module;
    }
    return handle == nullptr || dlclose(handle) == 0;
}

void RegisterVirtualLibrary(const std::string& path, VirtualLibraryLookup lookup, void* userData)
{
    std::lock_guard<std::mutex> lock(gMutex);
    // "Tests\Fake.dll" and "Tests/Fake.dll" become the same key. Loaded modules keep the raw
    // userData pointer, so it must outlive them and not just the registration.
    gVirtualLibraries[NormalizeSeparators(path)] = VirtualLibrary{lookup, userData};
}

void UnregisterVirtualLibrary(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gVirtualLibraries.erase(NormalizeSeparators(path));
}
