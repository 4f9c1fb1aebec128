#include "Platform/Windows/Library.h"

#include <dlfcn.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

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

void AppendUTF8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80)
        out += char(codePoint);
    else if (codePoint < 0x800)
    {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
    else
    {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

// The wide path as UTF-8 with "/" separators. A surrogate pair (UTF-16 left in wide characters)
// counts as the one code point it encodes; a lone surrogate or a value beyond Unicode fails.
bool WidePathToUTF8(const wchar_t* path, std::string& out)
{
    out.clear();
    for (size_t i = 0; path[i] != 0; i++)
    {
        uint32_t unit = uint32_t(path[i]);
        if (unit >= 0xD800 && unit < 0xDC00)
        {
            uint32_t low = uint32_t(path[i + 1]);
            if (low < 0xDC00 || low >= 0xE000)
                return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i++;
        }
        else if ((unit >= 0xDC00 && unit < 0xE000) || unit > 0x10FFFF)
            return false;
        if (unit == '\\')
            unit = '/';
        AppendUTF8(out, unit);
    }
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

    LibraryModule module;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto found = gVirtualLibraries.find(utf8);
        if (found != gVirtualLibraries.end())
        {
            module.lookup = found->second.lookup;
            module.userData = found->second.userData;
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
    gVirtualLibraries[NormalizeSeparators(path)] = VirtualLibrary{lookup, userData};
}

void UnregisterVirtualLibrary(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gVirtualLibraries.erase(NormalizeSeparators(path));
}
