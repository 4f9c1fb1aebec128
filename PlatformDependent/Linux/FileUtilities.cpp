/*
 * Turns engine paths into system paths and builds the file and folder operations on them, with the
 * clipboard text kept at the end. Functions that take an engine path pass it, directly or through
 * another function, to GetSystemPath, which joins it to the base folder, turns backslashes into
 * slashes and looks up missing names without ASCII case. The helpers in the first unnamed
 * namespace work on paths that are already resolved and recurse through folders for listing,
 * deleting and lock tests. Relative paths depend on the base folder, so SetBaseFolder has to come
 * first.
 */
#include "PlatformDependent/Linux/FileUtilities.h"

#include <cerrno>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include "Platform/Windows/Window.h"
#include "PlatformDependent/Linux/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Not guarded by a lock, so it has to be set before other threads resolve relative paths.
std::string gBaseFolder;

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The first name in folder (in byte order) equal to name without ASCII case.
bool FindNameNoCase(const std::string& folder, std::string_view name, std::string& match)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (dirent* entry = readdir(dir))
    {
        std::string_view candidate(entry->d_name);
        if (candidate.size() != name.size() || IsDotOrDotDot(entry->d_name) ||
            CompareStringsNoCase(candidate, name) != 0)
            continue;
        // Keeping the smallest name makes the choice independent of the order in which readdir
        // returns entries: for "data", "DATA" wins over "Data".
        if (!found || candidate < std::string_view(match))
            match.assign(candidate);
        found = true;
    }
    closedir(dir);
    return found;
}

// Replaces every component missing in this exact case by its case-insensitive match, until
// one has none.
std::string ResolvePathCase(const std::string& path)
{
    struct stat st;
    // An exact match needs no folder scans. lstat also accepts a link whose target is missing, so
    // the link's own name is kept.
    if (lstat(path.c_str(), &st) == 0)
        return path;

    std::string result;
    result.reserve(path.size());
    bool resolving = true;
    size_t start = 0;
    for (;;)
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string_view component(path.data() + start, end - start);
        bool special = component.empty() || component == "." || component == "..";
        // For "/Data/x.txt" with "/data/X.TXT" on disk, the empty part before the first slash is
        // copied, "Data" becomes "data", and "x.txt" is then looked up inside "/data/". After a
        // name without a match the rest is copied as given, so new files get the spelling that was
        // asked for.
        if (resolving && !special)
        {
            std::string candidate = result;
            candidate += component;
            std::string match;
            if (lstat(candidate.c_str(), &st) == 0)
                result = std::move(candidate);
            else if (FindNameNoCase(result, component, match))
                result += match;
            else
            {
                result += component;
                resolving = false; // nothing below a missing name can exist
            }
        }
        else
            result += component;
        if (end == path.size())
            break;
        result += '/';
        start = end + 1;
    }
    return result;
}

bool StatSystemPath(const std::string& path, struct stat& st)
{
    std::string systemPath;
    return GetSystemPath(path, systemPath) && stat(systemPath.c_str(), &st) == 0;
}

// True for a directory entry that is a directory itself (not a link to one).
bool IsDirectoryEntry(const dirent* entry, const std::string& entryPath)
{
    // Some file systems do not fill in d_type, and then lstat decides. A link counts as no
    // directory in both cases, so a recursive delete removes the link and leaves its target's
    // contents alone.
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    struct stat st;
    return lstat(entryPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsUTF8Name(const char* name)
{
    // Entry names have at most 255 bytes, so a buffer of 256 units always has room.
    UTF16 buffer[256];
    return UTF8ToWide(name, buffer, 256);
}

bool ListSystemFolder(const std::string& folder, const std::string& displayPrefix, std::set<std::string>& paths,
                      bool recurse)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    bool ok = true;
    for (;;)
    {
        errno = 0;
        dirent* entry = readdir(dir);
        if (entry == nullptr)
        {
            // The listing is complete only when it ended for lack of entries.
            if (errno != 0)
                ok = false;
            break;
        }
        const char* name = entry->d_name;
        // Names that are not UTF-8 cannot be handed back to the engine.
        if (IsDotOrDotDot(name) || IsIgnoredFolderEntry(name) || !IsUTF8Name(name))
            continue;
        // Two paths run side by side: with the system folder "/base/data" and the prefix "data/",
        // the entry "a.txt" is opened below the first but reported as "data/a.txt".
        std::string displayPath = displayPrefix + name;
        std::string systemPath = folder;
        if (systemPath.back() != '/')
            systemPath += '/';
        systemPath += name;
        // A subfolder that cannot be listed makes the result false, but the listing goes on and
        // the subfolder itself is still added.
        if (recurse && IsDirectoryEntry(entry, systemPath) &&
            !ListSystemFolder(systemPath, displayPath + "/", paths, true))
            ok = false;
        paths.insert(std::move(displayPath));
    }
    closedir(dir);
    return ok;
}

bool DeleteSystemDirectory(const std::string& folder)
{
    // Entries of a folder go only when the folder is writable (and searchable); this stands in
    // for clearing a read-only attribute before deleting.
    struct stat st;
    // Only owner bits are added: mode 0555 becomes 0755.
    if (lstat(folder.c_str(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        chmod(folder.c_str(), (st.st_mode & 07777) | S_IRWXU);

    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    bool ok = true;
    bool complete = true;
    for (;;)
    {
        errno = 0;
        dirent* entry = readdir(dir);
        if (entry == nullptr)
        {
            complete = errno == 0;
            break;
        }
        // Unlike the listing, this skips no hidden or ignored names, because rmdir fails while any
        // entry is left.
        if (IsDotOrDotDot(entry->d_name))
            continue;
        std::string entryPath = folder;
        if (entryPath.back() != '/')
            entryPath += '/';
        entryPath += entry->d_name;
        bool deleted = IsDirectoryEntry(entry, entryPath) ? DeleteSystemDirectory(entryPath)
                                                          : unlink(entryPath.c_str()) == 0;
        if (!deleted)
            ok = false;
    }
    closedir(dir);
    if (!complete)
        return false;
    // After a failed entry the others have still been deleted and rmdir is still tried, but the
    // result stays false.
    return rmdir(folder.c_str()) == 0 && ok;
}

// A folder is in use when an entry below it is, leaving out the names that ListSystemFolder skips.
// Missing paths, dangling links, folders that cannot be listed and special files count as not in
// use. A link to a folder is followed only for the path first asked about.
bool IsSystemPathInUse(const std::string& path, bool followLinkToFolder)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
    {
        if (stat(path.c_str(), &st) != 0)
            return false;
        // Descending through links could walk in circles.
        if (S_ISDIR(st.st_mode) && !followLinkToFolder)
            return false;
    }
    if (S_ISDIR(st.st_mode))
    {
        std::set<std::string> entries;
        std::string prefix = path.back() == '/' ? path : path + "/";
        if (!ListSystemFolder(path, prefix, entries, false))
            return false;
        for (const std::string& entry : entries)
            if (IsSystemPathInUse(entry, false))
                return true;
        return false;
    }
    if (!S_ISREG(st.st_mode))
        return false;

    // The lock a read-write open without sharing would take.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // A file that vanished since lstat is free; one that cannot be opened for another reason
    // counts as in use.
    if (fd < 0)
        return errno != ENOENT;
    // An exclusive request also conflicts with the shared lock of a reader, so files open for
    // reading count too. If the lock is granted, close gives it back at once.
    bool inUse = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return inUse;
}

std::mutex gClipboardMutex;
std::string gClipboardText;
} // namespace

void SetBaseFolder(const std::string& folder)
{
    gBaseFolder = folder;
    ConvertBackslashesToSlashes(gBaseFolder);
}

const std::string& GetBaseFolder()
{
    return gBaseFolder;
}

bool IsAbsolutePath(const std::string& path)
{
    if (path.empty())
        return false;
    // A colon in second place is taken as a drive prefix, so such a path is not joined to the base
    // folder.
    return path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':');
}

std::string MakeAbsolutePath(const std::string& path)
{
    if (IsAbsolutePath(path))
        return path;
    return JoinPath(gBaseFolder, path);
}

bool GetSystemPath(const std::string& path, std::string& systemPath)
{
    systemPath.clear();
    std::string absolute = MakeAbsolutePath(path);
    // The system calls take C strings and would silently use only the part before an embedded
    // zero.
    if (absolute.find('\0') != std::string::npos)
        return false;
    ConvertBackslashesToSlashes(absolute);
    // The wide text itself is not used; the conversion only refuses paths that it cannot turn into
    // kPathBufferSize units.
    UTF16 buffer[kPathBufferSize];
    if (!UTF8ToWidePath(absolute, buffer, kPathBufferSize))
        return false;
    systemPath = ResolvePathCase(absolute);
    return true;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return StatSystemPath(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat st;
    return StatSystemPath(path, st) && S_ISDIR(st.st_mode);
}

int64_t GetFileLength(const std::string& path)
{
    File file;
    // Opening takes a shared lock, so a file that another File holds open for writing gives 0, as
    // do a missing and an empty file.
    if (!file.Open(path, kReadPermission))
        return 0;
    int64_t length = file.GetLength();
    file.Close();
    return length < 0 ? 0 : length;
}

bool ReadStringFromFile(std::string& data, const std::string& path)
{
    File file;
    if (!file.Open(path, kReadPermission))
        return false;
    int64_t length = file.GetLength();
    bool ok = length >= 0;
    if (ok)
    {
        // The length comes from the file and may be more than memory allows; the failed allocation
        // then becomes a false result.
        try
        {
            data.resize(static_cast<size_t>(length));
        }
        catch (const std::exception&)
        {
            ok = false;
        }
    }
    if (ok && length > 0)
        ok = file.Read(0, data.data(), length) == length;
    if (!ok)
        data.clear();
    file.Close();
    return ok;
}

bool ReadFileRange(const std::string& path, void* buffer, int64_t offset, int64_t count)
{
    File file;
    if (!file.Open(path, kReadPermission))
        return false;
    // The length test only rejects counts larger than the whole file. With 100 bytes, offset 80
    // and count 30 it passes, but the read ends after 20 bytes and fails, with the buffer partly
    // filled.
    bool ok = file.GetLength() >= count && file.Read(offset, buffer, count) == count;
    file.Close();
    return ok;
}

bool WriteBytesToFile(const void* data, int64_t count, const std::string& path)
{
    File file;
    // Write mode truncates, so old contents are replaced, and a count of 0 leaves an empty file.
    if (!file.Open(path, kWritePermission))
        return false;
    bool ok = file.Write(0, data, count);
    file.Close();
    return ok;
}

bool SetFileFlags(const std::string& path, uint32_t flagsToClear, uint32_t flagsToSet)
{
    struct stat st;
    // The flags have no effect here; the result only tells whether the path exists.
    return StatSystemPath(path, st);
}

bool CreateDirectoryIfMissing(const std::string& path)
{
    std::string systemPath;
    if (!GetSystemPath(path, systemPath))
        return false;
    struct stat st;
    if (stat(systemPath.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (mkdir(systemPath.c_str(), 0777) == 0)
        return true;
    // Another process may have created the folder between stat and mkdir, which is as good as
    // having made it here.
    return errno == EEXIST && stat(systemPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectoryRecursive(const std::string& path)
{
    std::string systemPath;
    if (!GetSystemPath(path, systemPath))
        return false;
    // Each prefix ending before a "/" (and the whole path) must be a directory or be made one.
    for (size_t end = 1; end <= systemPath.size(); ++end)
    {
        // For "/a/b" the prefixes "/a" (end 2) and "/a/b" (end 4) are handled. The test below
        // skips the empty names that doubled or trailing slashes produce.
        if (end < systemPath.size() && systemPath[end] != '/')
            continue;
        if (systemPath[end - 1] == '/')
            continue;
        std::string folder = systemPath.substr(0, end);
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 && mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        // Checked again because EEXIST is also reported when the existing name is a file.
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

bool DeletePath(const std::string& path)
{
    // An empty path would name the base folder itself.
    if (path.empty())
        return false;
    std::string systemPath;
    if (!GetSystemPath(path, systemPath))
        return false;
    if (systemPath.find_first_not_of('/') == std::string::npos)
        return false;
    struct stat st;
    // lstat makes a link be deleted as a link, even when it points to a folder.
    if (lstat(systemPath.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return DeleteSystemDirectory(systemPath);
    return unlink(systemPath.c_str()) == 0;
}

bool IsIgnoredFolderEntry(std::string_view name)
{
    if (name.empty() || name.front() == '.' || name.back() == '~')
        return true;
    if (CompareStringsNoCase(name, "cvs") == 0)
        return true;
    return name.size() >= 4 && CompareStringsNoCase(name.substr(name.size() - 4), ".tmp") == 0;
}

bool ListFolderEntries(const std::string& folder, std::set<std::string>& paths, bool recurse)
{
    if (folder.empty())
        return false;
    std::string systemPath;
    if (!GetSystemPath(folder, systemPath))
        return false;
    // Results start with the folder as the caller wrote it, not with its resolved path, so they
    // can be passed back to these functions.
    std::string prefix = folder;
    ConvertBackslashesToSlashes(prefix);
    if (prefix.back() != '/')
        prefix += '/';
    return ListSystemFolder(systemPath, prefix, paths, recurse);
}

bool GetFolderContents(const std::string& path, std::set<std::string>& paths)
{
    return ListFolderEntries(path, paths, false);
}

bool IsPathInUse(const std::string& path)
{
    std::string systemPath;
    if (!GetSystemPath(path, systemPath))
        return false;
    return IsSystemPathInUse(systemPath, true);
}

namespace
{
// The desktop's clipboard needs SDL's video, which runs only while the window layer runs on SDL: a
// display exists and the player is not in batch mode. The clipboard never starts it.
bool UseDesktopClipboard()
{
    return GetWindowProvider() == kWindowProviderSDL && SDL_WasInit(SDL_INIT_VIDEO) != 0;
}
} // namespace

void SetClipboardText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(gClipboardMutex);
    if (UseDesktopClipboard())
    {
        // As with any clipboard owner that cannot be reached, a failure leaves the text unset.
        SDL_SetClipboardText(text.c_str());
        return;
    }
    // This text and the desktop's are separate: what was set on one side is not seen when a later
    // read uses the other.
    gClipboardText = text;
}

std::string GetClipboardText()
{
    std::lock_guard<std::mutex> lock(gClipboardMutex);
    if (!UseDesktopClipboard())
        return gClipboardText;
    if (!SDL_HasClipboardText())
        return std::string();
    char* text = SDL_GetClipboardText();
    std::string result = text != nullptr ? text : "";
    // SDL allocated the text, so it has to be released with SDL_free, after the copy was made.
    SDL_free(text);
    return result;
}
