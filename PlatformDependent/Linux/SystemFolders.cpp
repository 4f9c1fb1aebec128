/*
 * Finds the user's data and cache folders from environment variables, with HOME as the fallback.
 * The two public getters share GetCachedFolder, which calls GetXDGBaseFolder under a lock until it
 * yields a folder and then repeats that answer, whatever the environment becomes later.
 */
#include "PlatformDependent/Linux/SystemFolders.h"

#include <cstdlib>
#include <mutex>

#include "PlatformDependent/Linux/PathUnicodeConversion.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
bool IsAbsoluteFolder(const char* folder)
{
    return folder != nullptr && folder[0] == '/';
}

struct CachedFolder
{
    std::mutex mutex;
    std::string path;
};

// An empty path doubles as the "not found yet" mark, so no separate flag is needed. The result is
// copied while the lock is held.
std::string GetCachedFolder(CachedFolder& cache, const char* variable, const char* homeRelative)
{
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.path.empty())
        cache.path = GetXDGBaseFolder(variable, homeRelative);
    return cache.path;
}

CachedFolder gLocalAppDataLowFolder;
CachedFolder gTempFolder;
} // namespace

std::string GetXDGBaseFolder(const char* variable, const char* homeRelative)
{
    std::string folder;
    const char* value = std::getenv(variable);
    const char* home = std::getenv("HOME");
    if (IsAbsoluteFolder(value))
        folder = value;
    else if (IsAbsoluteFolder(home))
        folder = JoinPath(home, homeRelative);
    else
        return std::string();

    // "/home/a//" is cut to "/home/a". For "///" nothing but slashes is found, and erasing from
    // index 1 leaves "/".
    size_t last = folder.find_last_not_of('/');
    folder.erase(last == std::string::npos ? 1 : last + 1);

    // The converted text is thrown away: the call tests that the folder is UTF-8 and fits a path
    // buffer.
    UTF16 buffer[kPathBufferSize];
    if (!UTF8ToWide(folder, buffer, kPathBufferSize))
        return std::string();
    return folder;
}

std::string GetLocalAppDataLowFolder()
{
    return GetCachedFolder(gLocalAppDataLowFolder, "XDG_DATA_HOME", ".local/share");
}

std::string GetTempFolder()
{
    return GetCachedFolder(gTempFolder, "XDG_CACHE_HOME", ".cache");
}
