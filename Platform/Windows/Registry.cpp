/*
 * Keeps a registry-shaped store of keys and values. The current-user hive lives on disk, one
 * directory per key with its values in a single file; the local-machine hive is one computed
 * processor key with its parents, and the classes hive is an empty root. The public calls do their
 * store work under one mutex: ResolveLocked copies the state behind a handle, SplitSubKey and
 * AppendPath extend it to the wanted key, and the helpers then work on the resulting path. A value
 * change loads the whole file, edits the list and writes it back. Helpers ending in Locked expect
 * the mutex to be held already.
 */
#include "Platform/Windows/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace
{
// Decides where a key's data comes from; kHiveCurrentUser is the one hive CanWrite lets through.
enum Hive
{
    kHiveClassesRoot,
    kHiveCurrentUser,
    kHiveLocalMachine,
};

// EncodePart does not produce '@', so neither this file nor a temporary one can share a name with
// a subkey's directory.
const char kValuesFileName[] = "@values";
const char kTempFilePattern[] = "@tmp.XXXXXX";
const char kFileMagic[4] = {'K', 'R', 'E', 'G'};
// LoadValues rejects other numbers as corrupt, so changing the record layout means raising this
// and deciding how to read existing files.
const uint32_t kFileVersion = 1;
// Encoded key names longer than this are shortened and made unique with a hash of the name.
const size_t kMaxEncodedPart = 200;
// Written lowered and with a leading backslash, the form AppendPath builds, because it is compared
// byte for byte.
const char kProcessorKey[] = "\\hardware\\description\\system\\centralprocessor\\0";

struct Value
{
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

} // namespace

// The state behind an HKEY. NewHandleLocked allocates it and RegCloseKey deletes it; the calls in
// between work on a copy.
struct RegistryKeyHandle
{
    Hive hive = kHiveCurrentUser;
    std::string path; // '\' and the lowered name for each level (empty for the hive's root)
    std::string dir;  // HKCU: the key's directory
    REGSAM sam = 0;
    bool predefined = false;
};

namespace
{
std::mutex gRegistryMutex; // guards the handle set, the root override and every store access
std::unordered_set<HKEY> gHandles;
std::string gRootOverride;

// Changes ASCII letters alone, without the locale, so the bytes of UTF-8 names pass through and
// the directory names stay the same on every system.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string LowerName(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool NamesEqual(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// One directory name per key name: lowered, everything but [a-z0-9_-] as %XX, so "." and ".."
// and separators cannot appear. The empty name is "%", which no other name encodes to.
std::string EncodePart(const std::string& name)
{
    if (name.empty())
        return "%";
    static const char hex[] = "0123456789ABCDEF";
    std::string lowered = LowerName(name);
    std::string out;
    for (unsigned char c : lowered)
    {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            out += char(c);
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.size() > kMaxEncodedPart)
    {
        // Keep whole escapes in the prefix; '~' never appears in an unshortened name.
        size_t cut = kMaxEncodedPart - 20;
        // With cut at 180, an escape starting at 178 or 179 would be split, so the cut moves back
        // to its '%'. One starting at 177 ends at 179 and stays whole.
        size_t pct = out.rfind('%', cut - 1);
        if (pct != std::string::npos && pct + 3 > cut)
            cut = pct;
        // The hash runs over the whole lowered name, not the kept prefix, so long names with the
        // same beginning get different suffixes unless their hashes collide. Prefix and suffix
        // together take at most 197 characters.
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : lowered)
            h = (h ^ c) * 1099511628211ull;
        char buffer[24];
        snprintf(buffer, sizeof(buffer), "~%016llx", (unsigned long long)h);
        out = out.substr(0, cut) + buffer;
    }
    return out;
}

// Splits at each backslash and keeps empty parts: "a\b" gives two parts, while "a\" gives "a" and
// an empty name, a key of its own. A null or empty subKey gives no parts and so means the handle's
// own key.
LONG SplitSubKey(const char* subKey, std::vector<std::string>& parts)
{
    parts.clear();
    if (subKey == nullptr || *subKey == '\0')
        return ERROR_SUCCESS;
    std::string s(subKey);
    size_t start = 0;
    for (;;)
    {
        size_t end = s.find('\\', start);
        std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.size() > kRegistryMaxKeyNameLength)
            return ERROR_INVALID_PARAMETER;
        parts.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// Picks the store's directory: the override, then KORVU_REGISTRY_ROOT, then an absolute
// XDG_CONFIG_HOME, then HOME. A relative XDG_CONFIG_HOME is passed over. An empty result means no
// place was found, which ResolveLocked reports as ERROR_CANTOPEN.
std::string CurrentRootLocked()
{
    if (!gRootOverride.empty())
        return gRootOverride;
    const char* env = getenv("KORVU_REGISTRY_ROOT");
    if (env && *env)
        return env;
    env = getenv("XDG_CONFIG_HOME");
    if (env && *env == '/')
        return std::string(env) + "/korvu-registry";
    env = getenv("HOME");
    if (env && *env)
        return std::string(env) + "/.config/korvu-registry";
    return std::string();
}

bool IsDirectory(const std::string& path, bool followLink)
{
    struct stat st;
    // Without followLink a symbolic link does not count as a directory. Keys are tested that way;
    // the store's root and its parents may be links.
    if ((followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0)
        return false;
    return S_ISDIR(st.st_mode);
}

// mkdir -p with owner-only permissions for what it creates.
bool MakeDirectories(const std::string& path)
{
    if (path.empty() || IsDirectory(path, true))
        return !path.empty();
    size_t slash = path.find_last_of('/');
    // Recurses until a parent exists: for "/a/b/c" with only "/a" present it makes "/a/b" and then
    // "/a/b/c". The slash > 0 test ends the recursion below "/".
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash)))
        return false;
    if (mkdir(path.c_str(), 0700) == 0)
        return true;
    // Another process may have made the directory since the check above, which is as good as
    // having made it here.
    return errno == EEXIST && IsDirectory(path, true);
}

bool IsPredefined(HKEY key)
{
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

// Copies the handle's state; predefined keys get a fresh root state.
LONG ResolveLocked(HKEY key, RegistryKeyHandle& out)
{
    if (IsPredefined(key))
    {
        out = RegistryKeyHandle();
        out.predefined = true;
        out.sam = KEY_ALL_ACCESS;
        out.hive = key == HKEY_CLASSES_ROOT ? kHiveClassesRoot
                   : key == HKEY_CURRENT_USER ? kHiveCurrentUser
                                              : kHiveLocalMachine;
        if (out.hive == kHiveCurrentUser)
        {
            // Looked up on each use, so a predefined key follows a changed root, while handles
            // already open keep the directory they were opened with.
            out.dir = CurrentRootLocked();
            if (out.dir.empty())
                return ERROR_CANTOPEN;
        }
        return ERROR_SUCCESS;
    }
    // Membership is tested before the pointer is read, so a closed or foreign key gives an error
    // instead of a read of freed memory.
    if (key == nullptr || gHandles.count(key) == 0)
        return ERROR_INVALID_HANDLE;
    out = *key;
    return ERROR_SUCCESS;
}

// Any one of the three write rights admits changes of every kind; predefined keys need none. The
// other hives are read-only whatever rights were asked for.
bool CanWrite(const RegistryKeyHandle& h)
{
    if (h.hive != kHiveCurrentUser)
        return false;
    return h.predefined || (h.sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE)) != 0;
}

// Extends path and dir together so both name the same key; outside the current-user hive dir stays
// empty.
void AppendPath(RegistryKeyHandle& h, const std::vector<std::string>& parts)
{
    for (const std::string& part : parts)
    {
        h.path += '\\' + LowerName(part);
        if (h.hive == kHiveCurrentUser)
            h.dir += "/" + EncodePart(part);
    }
}

HKEY NewHandleLocked(const RegistryKeyHandle& h, REGSAM sam)
{
    HKEY key = new RegistryKeyHandle(h);
    // A handle opened on a hive's root is an ordinary one from here on: its own rights count, and
    // RegSetValueEx expects its directory to exist.
    key->predefined = false;
    key->sam = sam;
    gHandles.insert(key);
    return key;
}

// The processor's name from the first "model name" line of /proc/cpuinfo.
bool ReadProcessorName(std::string& name)
{
    FILE* f = fopen("/proc/cpuinfo", "r");
    if (!f)
        return false;
    char line[1024];
    bool found = false;
    while (fgets(line, sizeof(line), f))
    {
        if (strncmp(line, "model name", 10) != 0)
            continue;
        const char* colon = strchr(line, ':');
        if (!colon)
            continue;
        // Drops the single space after the colon and the line end, so "model name : X" gives "X".
        const char* start = colon + 1;
        if (*start == ' ')
            ++start;
        name.assign(start);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        found = true;
        break;
    }
    fclose(f);
    return found;
}

// Little-endian, and the caller must have checked that four bytes remain. The casts to unsigned
// char keep bytes from 0x80 up from being sign-extended into the higher ones.
uint32_t ReadU32(const std::string& s, size_t at)
{
    return uint32_t((unsigned char)s[at]) | uint32_t((unsigned char)s[at + 1]) << 8 |
           uint32_t((unsigned char)s[at + 2]) << 16 | uint32_t((unsigned char)s[at + 3]) << 24;
}

void WriteU32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// Reads the key's values. A missing file is a key without values; a file that does not hold
// exactly the records it announces is corrupt.
LONG LoadValues(const std::string& dir, std::vector<Value>& values)
{
    values.clear();
    std::string path = dir + "/" + kValuesFileName;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // ENOENT also covers a missing directory, so reading from a store that has not been created
    // yet finds no values instead of failing. A symbolic link in place of the file is refused
    // through O_NOFOLLOW and ends as ERROR_CANTREAD.
    if (fd < 0)
        return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
    std::string bytes;
    char buffer[65536];
    const size_t maxFile = 64u * 1024 * 1024;
    for (;;)
    {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            close(fd);
            return ERROR_CANTREAD;
        }
        if (n == 0)
            break;
        bytes.append(buffer, size_t(n));
        if (bytes.size() > maxFile)
        {
            close(fd);
            return ERROR_REGISTRY_CORRUPT;
        }
    }
    close(fd);

    // The 12 header bytes are the magic, the version and the record count. A record is the name
    // length, the name, the type, the data size and the data, so one value "A" with 4 data bytes
    // makes a file of 12 + 17 = 29 bytes.
    if (bytes.size() < 12 || memcmp(bytes.data(), kFileMagic, 4) != 0 || ReadU32(bytes, 4) != kFileVersion)
        return ERROR_REGISTRY_CORRUPT;
    uint32_t count = ReadU32(bytes, 8);
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i)
    {
        Value v;
        // at does not pass bytes.size(), so the subtraction cannot wrap. Comparing with what is
        // left also stops a count larger than the real number of records.
        if (bytes.size() - at < 4)
            return ERROR_REGISTRY_CORRUPT;
        uint32_t nameLength = ReadU32(bytes, at);
        at += 4;
        // The 8 bytes are the type and the data size that follow the name.
        if (nameLength > kRegistryMaxValueNameLength || bytes.size() - at < size_t(nameLength) + 8)
            return ERROR_REGISTRY_CORRUPT;
        v.name.assign(bytes, at, nameLength);
        at += nameLength;
        v.type = ReadU32(bytes, at);
        uint32_t size = ReadU32(bytes, at + 4);
        at += 8;
        if (size > kRegistryMaxValueSize || bytes.size() - at < size)
            return ERROR_REGISTRY_CORRUPT;
        v.data.assign(bytes, at, size);
        at += size;
        values.push_back(std::move(v));
    }
    // Bytes left after the last record mean that the count and the contents disagree.
    if (at != bytes.size())
        return ERROR_REGISTRY_CORRUPT;
    return ERROR_SUCCESS;
}

// Writes the values to a temporary file in the key's directory and renames it over the values
// file, so readers see the old or the new file, never a part.
LONG SaveValues(const std::string& dir, const std::vector<Value>& values)
{
    std::string bytes(kFileMagic, 4);
    WriteU32(bytes, kFileVersion);
    WriteU32(bytes, uint32_t(values.size()));
    for (const Value& v : values)
    {
        WriteU32(bytes, uint32_t(v.name.size()));
        bytes += v.name;
        WriteU32(bytes, v.type);
        WriteU32(bytes, uint32_t(v.data.size()));
        bytes += v.data;
    }
    std::string tempPath = dir + "/" + kTempFilePattern;
    // mkostemp replaces the six X characters in place, so tempPath afterwards holds the real name
    // that rename and unlink need. Being in the same directory keeps the rename within one file
    // system.
    int fd = mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0)
        return ERROR_CANTWRITE;
    size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    bool ok = done == bytes.size();
    // close runs even after a short write, and its result counts because some file systems report
    // a write error only there.
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(tempPath.c_str(), (dir + "/" + kValuesFileName).c_str()) == 0;
    if (!ok)
    {
        unlink(tempPath.c_str());
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

// Returns a pointer into the vector, valid until the vector is changed; null when no name matches
// without regard to ASCII case.
Value* FindValue(std::vector<Value>& values, const std::string& name)
{
    for (Value& v : values)
        if (NamesEqual(v.name, name))
            return &v;
    return nullptr;
}

// The virtual values of HKLM.
LONG LoadMachineValues(const RegistryKeyHandle& h, std::vector<Value>& values)
{
    values.clear();
    std::string name;
    // The terminating NUL is part of the data, as REG_SZ values are stored here with it: "ABC" has
    // size 4. If the name cannot be read, the key simply has no values.
    if (h.path == kProcessorKey && ReadProcessorName(name))
        values.push_back({"ProcessorNameString", REG_SZ, name + std::string(1, '\0')});
    return ERROR_SUCCESS;
}

LONG LoadAnyValues(const RegistryKeyHandle& h, std::vector<Value>& values)
{
    switch (h.hive)
    {
    case kHiveCurrentUser:
        return LoadValues(h.dir, values);
    case kHiveLocalMachine:
        return LoadMachineValues(h, values);
    default:
        values.clear();
        return ERROR_SUCCESS;
    }
}

bool MachineKeyExists(const std::string& path)
{
    const std::string full(kProcessorKey);
    if (path.empty())
        return true;
    // A parent exists when the full path continues with a backslash after it: "\hardware" matches,
    // "\hard" is followed by 'w' and does not. A path longer than the full one already fails the
    // comparison, so the index stays in range.
    return full.compare(0, path.size(), path) == 0 && (path.size() == full.size() || full[path.size()] == '\\');
}

// Shared by create and open. *result is cleared before anything can fail, so a caller that passed
// a valid pointer sees null on each error.
LONG OpenLocked(HKEY key, const char* subKey, REGSAM sam, bool create, HKEY* result, DWORD* disposition)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    RegistryKeyHandle h;
    LONG err = ResolveLocked(key, h);
    if (err != ERROR_SUCCESS)
        return err;
    std::vector<std::string> parts;
    err = SplitSubKey(subKey, parts);
    if (err != ERROR_SUCCESS)
        return err;
    // Saved before AppendPath extends h.dir, because the levels are created one by one from here.
    std::string baseDir = h.dir;
    AppendPath(h, parts);

    if (h.hive == kHiveCurrentUser)
    {
        if (create)
        {
            // Tests the last level alone, so the disposition tells whether the requested key was
            // there, not whether its parents were.
            bool existed = IsDirectory(h.dir, false);
            if (!existed)
            {
                if (!MakeDirectories(baseDir))
                    return ERROR_CANTWRITE;
                std::string dir = baseDir;
                for (const std::string& part : parts)
                {
                    dir += "/" + EncodePart(part);
                    // Parents usually exist already, which is accepted as long as they are real
                    // directories and not links.
                    if (mkdir(dir.c_str(), 0700) != 0 && !(errno == EEXIST && IsDirectory(dir, false)))
                        return ERROR_CANTWRITE;
                }
            }
            if (disposition)
                *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
        }
        else if (!(parts.empty() && h.predefined ? IsDirectory(h.dir, true) : IsDirectory(h.dir, false)))
            return ERROR_FILE_NOT_FOUND;
    }
    else if (create)
        return ERROR_ACCESS_DENIED;
    else if (h.hive == kHiveLocalMachine ? !MachineKeyExists(h.path) : !h.path.empty())
        return ERROR_FILE_NOT_FOUND;

    *result = NewHandleLocked(h, sam);
    return ERROR_SUCCESS;
}

// The directory of subKey below the handle, which must name a key below it.
LONG SubKeyDirLocked(HKEY key, const char* subKey, std::string& dir)
{
    RegistryKeyHandle h;
    LONG err = ResolveLocked(key, h);
    if (err != ERROR_SUCCESS)
        return err;
    if (!CanWrite(h))
        return ERROR_ACCESS_DENIED;
    std::vector<std::string> parts;
    // A null or empty subKey adds nothing and leaves the handle's own directory. RegDeleteTree
    // uses that to empty a key; RegDeleteKey rules it out beforehand.
    err = SplitSubKey(subKey, parts);
    if (err != ERROR_SUCCESS)
        return err;
    AppendPath(h, parts);
    if (!IsDirectory(h.dir, false))
        return ERROR_FILE_NOT_FOUND;
    dir = h.dir;
    return ERROR_SUCCESS;
}

} // namespace

// Class, options and security arguments are ignored. disposition is written only when the key was
// opened or created in the current-user hive.
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM sam, void*, HKEY* result,
                    DWORD* disposition)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    return OpenLocked(key, subKey, sam, true, result, disposition);
}

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM sam, HKEY* result)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    return OpenLocked(key, subKey, sam, false, result, nullptr);
}

LONG RegCloseKey(HKEY key)
{
    if (IsPredefined(key))
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    // Removing the key from the set first makes a second close fail with ERROR_INVALID_HANDLE
    // instead of deleting twice.
    if (key == nullptr || gHandles.erase(key) == 0)
        return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    RegistryKeyHandle h;
    LONG err = ResolveLocked(key, h);
    if (err != ERROR_SUCCESS)
        return err;
    if (!CanWrite(h))
        return ERROR_ACCESS_DENIED;
    // A null name and an empty one both mean the key's default value.
    std::string name = valueName ? valueName : "";
    if (name.size() > kRegistryMaxValueNameLength || size > kRegistryMaxValueSize || (data == nullptr && size != 0))
        return ERROR_INVALID_PARAMETER;
    // Writing through a predefined key creates the store's root on first use. An opened handle
    // whose directory has gone reports ERROR_KEY_DELETED rather than bringing the key back.
    if (h.predefined ? !MakeDirectories(h.dir) : !IsDirectory(h.dir, false))
        return h.predefined ? ERROR_CANTWRITE : ERROR_KEY_DELETED;
    std::vector<Value> values;
    err = LoadValues(h.dir, values);
    // An unreadable or corrupt file ends the call here, so it is not overwritten with a list
    // holding just the new value.
    if (err != ERROR_SUCCESS)
        return err;
    Value* v = FindValue(values, name);
    // An existing value keeps its stored spelling: setting "VOLUME" over "Volume" replaces type
    // and data but not the name.
    if (!v)
    {
        values.push_back(Value());
        v = &values.back();
        v->name = name;
    }
    v->type = type;
    v->data.assign(reinterpret_cast<const char*>(data), size);
    return SaveValues(h.dir, values);
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    if (data != nullptr && size == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    RegistryKeyHandle h;
    LONG err = ResolveLocked(key, h);
    if (err != ERROR_SUCCESS)
        return err;
    std::string name = valueName ? valueName : "";
    if (name.size() > kRegistryMaxValueNameLength)
        return ERROR_INVALID_PARAMETER;
    std::vector<Value> values;
    err = LoadAnyValues(h, values);
    if (err != ERROR_SUCCESS)
        return err;
    const Value* v = FindValue(values, name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = v->type;
    if (size == nullptr)
        return ERROR_SUCCESS;
    // The capacity is saved because *size is overwritten with the real size even on failure. A
    // 10-byte value read into 4 bytes returns ERROR_MORE_DATA with *size 10 and leaves data
    // untouched.
    DWORD capacity = *size;
    *size = DWORD(v->data.size());
    if (data == nullptr)
        return ERROR_SUCCESS;
    if (capacity < v->data.size())
        return ERROR_MORE_DATA;
    if (!v->data.empty())
        memcpy(data, v->data.data(), v->data.size());
    return ERROR_SUCCESS;
}

LONG RegDeleteValue(HKEY key, const char* valueName)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    RegistryKeyHandle h;
    LONG err = ResolveLocked(key, h);
    if (err != ERROR_SUCCESS)
        return err;
    if (!CanWrite(h))
        return ERROR_ACCESS_DENIED;
    std::string name = valueName ? valueName : "";
    if (name.size() > kRegistryMaxValueNameLength)
        return ERROR_INVALID_PARAMETER;
    std::vector<Value> values;
    err = LoadValues(h.dir, values);
    if (err != ERROR_SUCCESS)
        return err;
    Value* v = FindValue(values, name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    // The pointer's distance from data() gives the index. Later values move down by one, which
    // matters to a caller that deletes while enumerating.
    values.erase(values.begin() + (v - values.data()));
    return SaveValues(h.dir, values);
}

LONG RegEnumValue(HKEY key, DWORD index, char* valueName, DWORD* nameLength, DWORD*, DWORD* type, BYTE* data,
                  DWORD* size)
{
    if (valueName == nullptr || nameLength == nullptr || (data != nullptr && size == nullptr))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    RegistryKeyHandle h;
    LONG err = ResolveLocked(key, h);
    if (err != ERROR_SUCCESS)
        return err;
    std::vector<Value> values;
    err = LoadAnyValues(h, values);
    if (err != ERROR_SUCCESS)
        return err;
    // The index counts values in file order and the file is read again on each call, so changes
    // between calls can shift what an index names.
    if (index >= values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value& v = values[index];
    // On entry *nameLength counts room for the NUL, on return it does not: "Volume" needs 7 and
    // reports 6. When the room is too small, *nameLength stays unchanged.
    if (*nameLength <= v.name.size())
        return ERROR_MORE_DATA;
    memcpy(valueName, v.name.c_str(), v.name.size() + 1);
    *nameLength = DWORD(v.name.size());
    if (type)
        *type = v.type;
    if (size)
    {
        DWORD capacity = *size;
        *size = DWORD(v.data.size());
        if (data)
        {
            // By now the name, its length and the type have been written; only the data is held
            // back.
            if (capacity < v.data.size())
                return ERROR_MORE_DATA;
            if (!v.data.empty())
                memcpy(data, v.data.data(), v.data.size());
        }
    }
    return ERROR_SUCCESS;
}

LONG RegDeleteKey(HKEY key, const char* subKey)
{
    if (subKey == nullptr || *subKey == '\0')
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    std::string dir;
    LONG err = SubKeyDirLocked(key, subKey, dir);
    if (err != ERROR_SUCCESS)
        return err;
    std::error_code ec;
    // A subdirectory is a subkey, and a key that has any is refused; RegDeleteTree is the call
    // that takes those along. Links do not count as subkeys.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_directory(ec) && !entry.is_symlink(ec))
            return ERROR_ACCESS_DENIED;
    // A directory that cannot be opened gives a loop without entries, so the error has to be
    // checked after it.
    if (ec)
        return ERROR_CANTREAD;
    std::filesystem::remove_all(dir, ec);
    return ec ? ERROR_CANTWRITE : ERROR_SUCCESS;
}

LONG RegDeleteTree(HKEY key, const char* subKey)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    std::string dir;
    LONG err = SubKeyDirLocked(key, subKey, dir);
    if (err != ERROR_SUCCESS)
        return err;
    std::error_code ec;
    if (subKey != nullptr && *subKey != '\0')
    {
        std::filesystem::remove_all(dir, ec);
        return ec ? ERROR_CANTWRITE : ERROR_SUCCESS;
    }
    // The key's own contents: its values file and every subkey; the directory stays.
    std::vector<std::filesystem::path> entries;
    // The paths are gathered first so that nothing is removed from the directory while it is being
    // read.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        entries.push_back(entry.path());
    if (ec)
        return ERROR_CANTREAD;
    for (const auto& path : entries)
    {
        // Stops at the first failure; entries removed before it stay removed.
        std::filesystem::remove_all(path, ec);
        if (ec)
            return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

void RegistrySetUserStoreRoot(const std::string& root)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    // An empty root drops the override and brings back the choice from the environment.
    gRootOverride = root;
}

std::string RegistryGetUserStoreRoot()
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    return CurrentRootLocked();
}
