/*
 * Stores asset bundles on disk, one folder for each URL and version inside a named cache folder,
 * and loads them back. CachingManager hands out the current Cache as a shared pointer, so a caller
 * can finish with it while another takes its place. A Cache lists its bundle folders in memory: a
 * scan thread fills the list, and adding, using or deleting a bundle updates it. Loading is a
 * queued operation that opens the files in Perform and makes the bundle object in
 * IntegrateMainThread. Waits for a scan thread are kept outside the manager's lock where a cache
 * is retired.
 */
#include "Runtime/Misc/CachingManager.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "PlatformDependent/CommonWebPlugin/WebStreamCacheWriter.h"
#include "PlatformDependent/Linux/File.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Linux/SystemFolders.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

namespace
{
const char kInfoFileName[] = "__info";
const char kLockFileName[] = "__lock";
const char kTempFolderName[] = "Temp";
// An info file is a handful of numbers and one name per bundle file; anything larger is not one,
// and is not read into memory.
constexpr int64_t kMaximumInfoFileSize = 16 * 1024 * 1024;

// The whole text as a signed 64-bit decimal number.
bool ParseNumber(const std::string& text, int64_t& value)
{
    if (text.empty())
        return false;
    // strtoll reports overflow through errno but doesn't reset it on success, so an old error
    // would look like a new one.
    errno = 0;
    char* end = nullptr;
    const long long parsed = strtoll(text.c_str(), &end, 10);
    // The number must reach the end of the text: "12x" stops at the "x" and is refused.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE)
        return false;
    value = parsed;
    return true;
}

// The non-empty lines of a small text file.
bool ReadInfoLines(const std::string& path, std::vector<std::string>& lines)
{
    if (GetFileLength(path) > kMaximumInfoFileSize)
        return false;
    std::string text;
    if (!ReadStringFromFile(text, path))
        return false;
    lines = SplitString(text, '\n');
    return true;
}

// maximum - used without overflowing: a script may set any maximum.
int64_t FreeBytes(int64_t maximum, int64_t used)
{
    int64_t result;
    // Each sign of the maximum can overflow in one direction only, so the result is held at that
    // end of the range.
    if (__builtin_sub_overflow(maximum, used, &result))
        return maximum < 0 ? INT64_MIN : INT64_MAX;
    return result;
}

int32_t VersionOfFolder(const std::string& folder)
{
    const std::string name = GetLastPathPart(folder);
    // Version -1 is written as "@4294967295" and comes back as -1. A name without "@" is version
    // 0, which GetCachedBundleFolderName leaves unmarked.
    const size_t at = name.rfind('@');
    int64_t version = 0;
    if (at == std::string::npos || !ParseNumber(name.substr(at + 1), version))
        return 0;
    // Folder names carry the version as unsigned; the bits are the script's signed number.
    return int32_t(uint32_t(uint64_t(version)));
}

std::mutex gManagerMutex;
CachingManager* gManager = nullptr;
} // namespace

int64_t GetCacheTime()
{
    return int64_t(time(nullptr));
}

std::string GetCacheRootFolder()
{
    const std::string userFolder = GetXDGBaseFolder("XDG_CACHE_HOME", ".cache");
    if (userFolder.empty())
        return std::string();
    const std::string base = JoinPath(userFolder, "Korvu");
    const std::string current = JoinPath(base, "WebPlayer/Cache");
    const std::string older = JoinPath(base, "Web Player/Cache");
    // The older folder is chosen only when it exists and the current one doesn't, so a cache
    // already on disk stays in use.
    return DirectoryExists(current) || !DirectoryExists(older) ? current : older;
}

std::string GetDefaultCacheName()
{
    std::string company, product;
    GameManager* manager = GetManagerBySlot(kPlayerSettingsSlot);
    // The slot is typed as a plain GameManager, so its class is checked before the cast. Without
    // player settings both names stay empty and the result is just the underscore.
    if (manager != nullptr && manager->IsDerivedFrom(ClassID::PlayerSettings))
    {
        const PlayerSettings& settings = *static_cast<PlayerSettings*>(manager);
        company = settings.GetCompanyName();
        product = settings.GetProductName();
    }
    ReplaceNonAlphanumeric(company);
    ReplaceNonAlphanumeric(product);
    return company + "_" + product;
}

std::string GetCachedBundleFolderName(const std::string& url, int32_t version)
{
    // Credentials, query and fragment name no other bundle, and are kept out of the name.
    const std::string key = GetURLForLog(url);
    std::string name = GenerateHash(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    // An empty hash stays empty instead of becoming a bare "@5", so callers can take an empty name
    // as failure.
    if (!name.empty() && version != 0)
        name += Format("@%u", uint32_t(version));
    return name;
}

bool IsPlainFolderEntryName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The explicit length of 3 brings the null character into the set; without it the text would
    // end there.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool IsCachedBundleFileName(const std::string& name)
{
    // Without this check a bundle's file could replace the info or lock file of its own folder.
    return IsPlainFolderEntryName(name) && CompareStringsNoCase(name, kLockFileName) != 0 &&
           CompareStringsNoCase(name, kInfoFileName) != 0;
}

int64_t WriteBundleInfoFile(const std::string& folder, const std::vector<std::string>& fileNames, int64_t time)
{
    // Files "a" and "b" used at time 1000 give the lines -1, 1000, 2, a, b. The negative first
    // line tells this file from a cache's own info file, which starts with its expiration time.
    std::string text = Format("-1\n%lld\n%lld\n", (long long)time, (long long)fileNames.size());
    for (const std::string& name : fileNames)
        text += name + "\n";
    const std::string path = JoinPath(folder, kInfoFileName);
    // The text is never empty, so a result of 0 can only mean that writing failed.
    if (!WriteBytesToFile(text.data(), int64_t(text.size()), path))
        return 0;
    SetFileFlags(path, 0, kFileFlagDontIndex);
    return int64_t(text.size());
}

bool ReadBundleInfoFile(const std::string& folder, int64_t* time, std::vector<std::string>* fileNames)
{
    if (fileNames != nullptr)
        fileNames->clear();
    std::vector<std::string> lines;
    int64_t marker = 0, lastUsed = 0, count = 0;
    if (!ReadInfoLines(JoinPath(folder, kInfoFileName), lines) || lines.empty())
        return false;
    if (!ParseNumber(lines[0], marker) || marker >= 0)
        return false;
    if (lines.size() < 3 || !ParseNumber(lines[1], lastUsed) || !ParseNumber(lines[2], count))
        return false;
    // Handed out before the names are checked, so the time may be set although the call then
    // returns false.
    if (time != nullptr)
        *time = lastUsed;
    if (fileNames == nullptr)
        return true;
    if (lines.size() < 4)
        return false;
    // An info file with a count of 0 passes here only if it has a fourth line, so a true result
    // can still come with an empty list.
    if (count <= 0)
        return true;
    // The count is only believed as far as the file has lines for it.
    if (uint64_t(count) > lines.size() - 3)
        return false;
    for (size_t i = 0; i < size_t(count); i++)
    {
        // These names are later joined to the folder to open files, so one bad name drops the
        // whole list.
        if (!IsCachedBundleFileName(lines[3 + i]))
        {
            fileNames->clear();
            return false;
        }
        fileNames->push_back(lines[3 + i]);
    }
    return true;
}

int64_t GetFolderSize(const std::string& folder)
{
    std::set<std::string> paths;
    ListFolderEntries(folder, paths, true);
    int64_t size = 0;
    for (const std::string& path : paths)
    {
        if (FileExists(path))
            size += GetFileLength(path);
    }
    return size;
}

// --- Cache -------------------------------------------------------------------------------------

Cache::Cache(const std::string& root, const std::string& name) : m_Root(root), m_Name(name)
{
}

Cache::~Cache()
{
    // Makes a running scan leave its loop before the next folder, which shortens the wait. The
    // thread works on this object, so it must end before the members are destroyed.
    m_Ready.store(true);
    m_ScanThread.WaitForExit();
}

std::string Cache::GetFolder(const std::string& subPath, bool create) const
{
    if (m_Root.empty())
        return std::string();
    std::string folder = JoinPath(m_Root, m_Name);
    if (!subPath.empty())
        folder = JoinPath(folder, subPath);
    // An empty result stands for failure, whether the root is missing or the folder couldn't be
    // created, and callers must test for it before joining paths.
    if (create && !CreateDirectoryRecursive(folder))
        return std::string();
    return folder;
}

void Cache::Init(bool scan)
{
    // An earlier scan ends first, so two scans never fill m_Entries at the same time.
    m_ScanThread.WaitForExit();
    // This is the fallback: ReadInfoFile replaces it when the stored value can be read. A cache
    // without a readable info file therefore counts as fresh and isn't purged.
    m_ExpirationTime.store(GetCacheTime() + m_ExpirationDelay.load());
    ReadInfoFile();
    if (!scan)
    {
        m_Ready.store(true);
        return;
    }
    // Cleared before the thread starts. Cleared afterwards, it could overwrite the true that a
    // quick scan has already set, and the cache would never become ready.
    m_Ready.store(false);
    {
        Mutex::AutoLock lock(m_Lock);
        m_BytesUsed.store(0);
        m_Entries.clear();
    }
    if (!m_ScanThread.Run(&Cache::ScanThread, this))
    {
        ErrorString(Format("Cannot measure the cache '%s': no thread could be started.", m_Name.c_str()));
        // No scan will come to set this, so it is set here, or anyone waiting for the cache would
        // wait for ever.
        m_Ready.store(true);
    }
}

void* Cache::ScanThread(void* self)
{
    static_cast<Cache*>(self)->Scan();
    return nullptr;
}

void Cache::Scan()
{
    const std::string folder = GetFolder(std::string(), false);
    std::set<std::string> paths;
    if (!folder.empty())
        GetFolderContents(folder, paths);
    for (const std::string& path : paths)
    {
        // The destructor sets the flag to stop the scan early; the remaining folders then go
        // unmeasured.
        if (m_Ready.load())
            break;
        if (DirectoryExists(path))
            AddFolder(path, GetFolderSize(path));
    }
    {
        Mutex::AutoLock lock(m_Lock);
        // The expiration isn't moved forward. GetCacheIndex scans the listed caches too, and being
        // listed must not keep a cache alive.
        WriteInfoFileLocked(false);
    }
    // Set last, so whoever sees the cache ready also sees the full total of the scan.
    m_Ready.store(true);
}

void Cache::SetExpirationDelay(int32_t seconds)
{
    if (seconds > kCacheDefaultExpirationDelay)
    {
        ErrorString(Format("Cache expiration may not be higher then %d", int(kCacheDefaultExpirationDelay)));
        // Too long a delay is cut to the limit and still applied, while a negative one leaves the
        // old delay in place.
        seconds = int32_t(kCacheDefaultExpirationDelay);
    }
    else if (seconds < 0)
    {
        // A negative delay would expire every bundle, and the cache itself, at once.
        ErrorString(Format("Cache expiration may not be negative (%d)", seconds));
        return;
    }
    m_ExpirationDelay.store(seconds);
    // Refreshing makes the cache's own expiration count the new delay from now.
    WriteInfoFile(true);
}

bool Cache::FreeSpace(int64_t bytes)
{
    Mutex::AutoLock lock(m_Lock);
    // Deleting cannot make more room than the maximum: such a request keeps every bundle.
    if (bytes > m_MaximumBytes.load())
        return false;
    // Deletes from the front of the list until the request fits. With a maximum of 100 and 90
    // used, a request for 30 goes on until at most 70 are used.
    auto entry = m_Entries.begin();
    while (FreeBytes(m_MaximumBytes.load(), m_BytesUsed.load()) < bytes && entry != m_Entries.end())
    {
        // An entry whose folder has already gone is simply dropped. One that is in use or can't be
        // deleted keeps its place in the list and the total, and the next one is tried.
        if (!DirectoryExists(entry->path) || (!IsPathInUse(entry->path) && DeletePath(entry->path)))
        {
            m_BytesUsed -= entry->size;
            entry = m_Entries.erase(entry);
        }
        else
            ++entry;
    }
    // Tested again because the loop also ends when the entries run out. The call can therefore
    // return false after it has deleted some bundles.
    return FreeBytes(m_MaximumBytes.load(), m_BytesUsed.load()) >= bytes;
}

void Cache::AddFolder(const std::string& folder, int64_t size)
{
    // Stays 0 when the info file can't be read, and a folder without a time isn't expired by the
    // test below.
    int64_t lastUsed = 0;
    ReadBundleInfoFile(folder, &lastUsed, nullptr);
    // With a delay of 100 at time 1000, a bundle last used at 899 is deleted and one used at 900
    // stays.
    if (lastUsed > 0 && lastUsed < GetCacheTime() - m_ExpirationDelay.load() && !IsPathInUse(folder))
    {
        DeletePath(folder);
        return;
    }
    CacheEntry entry;
    entry.path = folder;
    entry.size = size;
    entry.version = VersionOfFolder(folder);
    entry.time = lastUsed;

    // Taken only after the disk reads above, so other users of the list don't wait for them.
    Mutex::AutoLock lock(m_Lock);
    // A folder written again replaces its entry instead of counting twice.
    for (auto existing = m_Entries.begin(); existing != m_Entries.end(); ++existing)
    {
        if (existing->path == folder)
        {
            m_BytesUsed -= existing->size;
            m_Entries.erase(existing);
            break;
        }
    }
    m_BytesUsed += size;
    m_Entries.insert(entry);
}

void Cache::UpdateTimestamp(const std::string& folder, int64_t time)
{
    Mutex::AutoLock lock(m_Lock);
    for (auto existing = m_Entries.begin(); existing != m_Entries.end(); ++existing)
    {
        if (existing->path == folder)
        {
            // Elements of the set can't be changed in place, so a changed copy is put back and
            // finds its position anew. The size is the same, so m_BytesUsed needs no change. A
            // folder that isn't listed is left alone.
            CacheEntry entry = *existing;
            entry.time = time;
            m_Entries.erase(existing);
            m_Entries.insert(entry);
            return;
        }
    }
}

bool Cache::Clean(CachingManager& manager)
{
    Mutex::AutoLock lock(m_Lock);
    // DeleteCacheFolder takes the manager's lock while this cache's lock is held. Code that holds
    // the manager's lock must therefore not ask for a cache's lock, or the two could block each
    // other.
    if (!manager.DeleteCacheFolder(m_Name))
        return false;
    m_BytesUsed.store(0);
    m_Entries.clear();
    return true;
}

bool Cache::WriteInfoFile(bool refresh)
{
    Mutex::AutoLock lock(m_Lock);
    return WriteInfoFileLocked(refresh);
}

// The caller holds m_Lock, because m_Entries is read here.
bool Cache::WriteInfoFileLocked(bool refresh)
{
    const std::string folder = GetFolder(std::string(), false);
    // A missing cache folder is not created just to hold an info file; the call returns false
    // instead.
    if (folder.empty() || !DirectoryExists(folder))
        return false;
    if (refresh)
        m_ExpirationTime.store(GetCacheTime() + m_ExpirationDelay.load());
    // The three lines are the expiration, the format number 1 and the time of the first entry, or
    // 0 for an empty cache.
    const int64_t oldest = m_Entries.empty() ? 0 : m_Entries.begin()->time;
    const std::string text = Format("%lld\n1\n%lld\n", (long long)m_ExpirationTime.load(), (long long)oldest);
    const std::string path = JoinPath(folder, kInfoFileName);
    File file;
    if (!file.Open(path, kWritePermission, kFileOpenRetry))
        return false;
    SetFileFlags(path, 0, kFileFlagDontIndex);
    const bool written = file.Write(0, text.data(), int64_t(text.size()));
    file.Close();
    return written;
}

bool Cache::ReadInfoFile()
{
    std::vector<std::string> lines;
    const std::string folder = GetFolder(std::string(), false);
    if (folder.empty() || !ReadInfoLines(JoinPath(folder, kInfoFileName), lines) || lines.empty())
        return false;
    int64_t expiration = 0, format = 0, oldest = 0;
    if (!ParseNumber(lines[0], expiration))
        return false;
    m_ExpirationTime.store(expiration);
    if (lines.size() == 1)
        return true;
    // A file with the expiration alone was accepted above; a longer one needs a format of at least
    // 1 and a number on its third line. The expiration is already stored by now, so a false result
    // doesn't mean that it is unchanged.
    return ParseNumber(lines[1], format) && format >= 1 && lines.size() >= 3 && ParseNumber(lines[2], oldest);
}

std::vector<CacheEntry> Cache::GetEntries()
{
    Mutex::AutoLock lock(m_Lock);
    // Returns a copy, so the caller can walk it without the lock while bundles come and go.
    return std::vector<CacheEntry>(m_Entries.begin(), m_Entries.end());
}

// --- Loading a cached bundle ---------------------------------------------------------------------

LoadCachedAssetBundleOperation::LoadCachedAssetBundleOperation(CachingManager& manager, const std::string& url,
                                                               int32_t version)
    : m_Manager(manager), m_URL(url), m_Version(version)
{
}

// The empty name list is what tells IntegrateMainThread that Perform failed.
void LoadCachedAssetBundleOperation::Fail(const std::string& error)
{
    m_Error = error;
    m_FileNames.clear();
}

// Opens all files of the bundle or leaves none of them open. It doesn't mark the operation done,
// even on failure: IntegrateMainThread does that in both cases.
void LoadCachedAssetBundleOperation::Perform()
{
    CachingManager& caching = m_Manager;
    const std::string folder = caching.GetBundleFolder(m_URL, m_Version);
    if (folder.empty())
    {
        Fail("Cannot find cache folder for " + GetURLForLog(m_URL));
        return;
    }
    std::vector<std::string> names;
    if (!ReadBundleInfoFile(folder, nullptr, &names))
    {
        Fail("Could not read __info file.");
        return;
    }
    if (names.empty())
    {
        Fail("Cannot load cached AssetBundle.");
        return;
    }
    // A load counts as a use.
    const int64_t now = GetCacheTime();
    WriteBundleInfoFile(folder, names, now);
    if (std::shared_ptr<Cache> cache = caching.GetCurrentCache())
        cache->UpdateTimestamp(folder, now);

    PersistentManager& manager = GetPersistentManager();
    // Held from the name tests to the end of the roll-back, so no other user of this lock can take
    // a name between its test and LoadStream, or see a bundle that is half open.
    manager.Lock();
    std::vector<std::string> opened;
    std::string error;
    for (const std::string& name : names)
    {
        if (manager.HasOpenFile(name) || manager.IsStreamLoaded(name))
        {
            error = "Cannot load cached AssetBundle. A file of the same name is already loaded from another AssetBundle.";
            m_NameConflict = true;
            break;
        }
        // The game's own files keep their names: a bundle may not take them.
        if (IsGameFilePathName(name) || !manager.LoadStream(name, JoinPath(folder, name)))
        {
            error = "Cannot load cached AssetBundle.";
            break;
        }
        // Lists only what this call opened, so the roll-back doesn't close a file that belongs to
        // another bundle.
        opened.push_back(name);
    }
    if (error.empty())
    {
        // Comes after the loop, when all of the bundle's own files are open and can be examined
        // together.
        const std::string foreign = FindForeignAssetBundleReference(manager, names);
        if (!foreign.empty())
        {
            ErrorString(Format("The cached asset bundle '%s' can't be loaded because %s, which is neither a file of "
                               "the game nor of a loaded asset bundle.",
                               GetURLForLog(m_URL).c_str(), foreign.c_str()));
            error = "Cannot load cached AssetBundle.";
        }
    }
    if (!error.empty())
    {
        for (const std::string& name : opened)
            manager.CloseFile(name);
    }
    manager.Unlock();
    if (!error.empty())
    {
        Fail(error);
        return;
    }
    // Filled in only after everything has succeeded, since a non-empty list tells
    // IntegrateMainThread to go on.
    m_FileNames = names;
    // The rest of the progress is left for the main-thread step, where MarkDone sets it to 1.
    SetProgress(0.9f);
}

void LoadCachedAssetBundleOperation::IntegrateMainThread()
{
    if (m_FileNames.empty())
    {
        // A failed load must become done as well, or a caller polling the done flag would wait for
        // ever.
        MarkDone();
        return;
    }
    PersistentManager& manager = GetPersistentManager();
    const std::string& firstFile = m_FileNames.front();
    AssetBundle* bundle = nullptr;
    // Just these two path IDs of the first file are tried, and the first that holds an AssetBundle
    // wins.
    for (LocalIdentifierInFile pathID : {1, 2})
    {
        if (manager.GetStoredClassID(firstFile, pathID) == ClassID::AssetBundle)
        {
            bundle = PPtrToAssetBundle(manager.GetInstanceIDFromPath(firstFile, pathID));
            break;
        }
    }
    if (bundle == nullptr)
    {
        // No bundle object in the first file: an empty bundle still owns the files.
        bundle = static_cast<AssetBundle*>(Object::CreateByClassID(ClassID::AssetBundle));
        if (bundle != nullptr)
        {
            // An object created here hasn't been through loading, so the steps that prepare it are
            // called by hand.
            bundle->Reset();
            bundle->AfterLoad(kAfterLoadInstantiate);
        }
    }
    if (bundle == nullptr)
    {
        // No bundle will own the open files, so they are closed here. Fail empties m_FileNames and
        // must come after this loop.
        for (const std::string& name : m_FileNames)
            manager.CloseFile(name);
        Fail("Cannot load cached AssetBundle.");
        MarkDone();
        return;
    }
    bundle->SetCachedFilePaths(m_FileNames);
    GetAssetBundleHost().KeepAcrossLevelLoads(*bundle);
    // Stored before MarkDone, so a caller that sees the operation done also finds the bundle's ID.
    m_AssetBundle.store(bundle->GetInstanceID());
    MarkDone();
}

AssetBundle* LoadCachedAssetBundleOperation::GetAssetBundle()
{
    return PPtrToAssetBundle(m_AssetBundle.load());
}

// --- CachingManager ------------------------------------------------------------------------------

CachingManager::CachingManager(const std::string& root) : m_Root(root)
{
}

CachingManager::~CachingManager()
{
    ClearCacheList();
    std::shared_ptr<Cache> current;
    {
        Mutex::AutoLock lock(m_Lock);
        // Swapped out so that the cache is released after the lock. Destroying a cache waits for
        // its scan thread, which may take a while.
        current.swap(m_Current);
    }
}

bool CachingManager::SetCurrentCache(const std::string& name, int64_t maximumBytes)
{
    if (!IsPlainFolderEntryName(name))
    {
        ErrorString(Format("Cannot open the cache '%s': a cache name is a plain folder name.", name.c_str()));
        return false;
    }
    // The previous cache's scan ends first.
    std::shared_ptr<Cache> previous;
    {
        Mutex::AutoLock lock(m_Lock);
        previous.swap(m_Current);
    }
    // If this was the last reference, the wait for the scan happens here, outside the lock. A
    // caller that still holds the old cache keeps it alive. Until the new one is set,
    // GetCurrentCache returns null, and callers must allow for that.
    previous.reset();

    std::shared_ptr<Cache> cache = std::make_shared<Cache>(m_Root, name);
    // Opening a cache moves its expiration forward before it is read back.
    const std::string folder = cache->GetFolder(std::string(), false);
    if (!folder.empty() && DirectoryExists(folder))
        cache->WriteInfoFile(true);
    cache->SetMaximumBytes(maximumBytes);
    cache->Init(true);
    // The new cache becomes visible only with its maximum set and its scan started. The scan may
    // still be running, which is what IsReady is for.
    Mutex::AutoLock lock(m_Lock);
    m_Current = cache;
    return true;
}

std::shared_ptr<Cache> CachingManager::GetCurrentCache()
{
    Mutex::AutoLock lock(m_Lock);
    return m_Current;
}

LoadCachedAssetBundleOperation* CachingManager::LoadCachedAssetBundle(const std::string& url, int32_t version)
{
    LoadCachedAssetBundleOperation* operation = new LoadCachedAssetBundleOperation(*this, url, version);
    GetPreloadManager().AddOperation(operation);
    // The creator's reference passes to the caller, who must release it. The operation goes on
    // using this manager, so the manager must outlive it.
    return operation;
}

std::string CachingManager::GetBundleFolder(const std::string& url, int32_t version)
{
    std::shared_ptr<Cache> cache = GetCurrentCache();
    if (cache == nullptr)
        return std::string();
    const std::string name = GetCachedBundleFolderName(url, version);
    // Only names the folder. Whether the bundle is there shows when its info file is read.
    return name.empty() ? std::string() : cache->GetFolder(name, false);
}

bool CachingManager::IsVersionCached(const std::string& url, int32_t version)
{
    const std::string folder = GetBundleFolder(url, version);
    std::vector<std::string> names;
    // The info file decides: it must be readable and its names valid. The bundle files themselves
    // are not opened.
    return !folder.empty() && ReadBundleInfoFile(folder, nullptr, &names);
}

bool CachingManager::MarkAsUsed(const std::string& url, int32_t version)
{
    const std::string folder = GetBundleFolder(url, version);
    std::vector<std::string> names;
    if (folder.empty() || !ReadBundleInfoFile(folder, nullptr, &names))
        return false;
    const int64_t now = GetCacheTime();
    // The file on disk is updated before the entry in memory, so a later scan finds the same time
    // as the running list.
    if (WriteBundleInfoFile(folder, names, now) == 0)
        return false;
    if (std::shared_ptr<Cache> cache = GetCurrentCache())
        cache->UpdateTimestamp(folder, now);
    return true;
}

int64_t CachingManager::GetSpaceOccupied()
{
    std::shared_ptr<Cache> cache = GetCurrentCache();
    return cache != nullptr ? cache->GetBytesUsed() : 0;
}

int64_t CachingManager::GetSpaceFree()
{
    std::shared_ptr<Cache> cache = GetCurrentCache();
    // Falls below zero when more is stored than the maximum allows: a maximum of 50 with 80 used
    // gives -30.
    return cache != nullptr ? FreeBytes(cache->GetMaximumBytes(), cache->GetBytesUsed()) : 0;
}

int64_t CachingManager::GetMaximumDiskSpace()
{
    std::shared_ptr<Cache> cache = GetCurrentCache();
    return cache != nullptr ? cache->GetMaximumBytes() : 0;
}

void CachingManager::SetMaximumDiskSpace(int64_t bytes)
{
    if (std::shared_ptr<Cache> cache = GetCurrentCache())
        cache->SetMaximumBytes(bytes);
}

int32_t CachingManager::GetExpirationDelay()
{
    std::shared_ptr<Cache> cache = GetCurrentCache();
    return cache != nullptr ? cache->GetExpirationDelay() : int32_t(kCacheDefaultExpirationDelay);
}

void CachingManager::SetExpirationDelay(int32_t seconds)
{
    if (std::shared_ptr<Cache> cache = GetCurrentCache())
        cache->SetExpirationDelay(seconds);
}

bool CachingManager::IsReady()
{
    std::shared_ptr<Cache> cache = GetCurrentCache();
    return cache != nullptr && cache->IsReady();
}

bool CachingManager::CleanCache()
{
    std::shared_ptr<Cache> cache = GetCurrentCache();
    return cache != nullptr && cache->Clean(*this);
}

bool CachingManager::DeleteCacheFolder(const std::string& name)
{
    // A name such as ".." would lead the joined path out of the root, and the folder it names is
    // deleted below.
    if (!IsPlainFolderEntryName(name))
    {
        ErrorString("Cannot delete cache folder: a cache name is a plain folder name.");
        return false;
    }
    if (m_Root.empty())
        return false;
    // The index's scans read the files they measure: they end first, so that only other users
    // count as using the folder.
    ClearCacheList();
    const std::string folder = JoinPath(m_Root, name);
    if (IsPathInUse(folder))
    {
        ErrorString("Cannot delete cache folder, because it is in use.");
        return false;
    }
    return DeletePath(folder);
}

// Opens every cache folder under the root, returns those that are still valid and deletes the
// expired ones that nobody uses. With scan set, the returned caches may still be measuring
// themselves.
std::vector<std::unique_ptr<Cache>> CachingManager::ListCaches(bool scan)
{
    std::vector<std::unique_ptr<Cache>> caches;
    std::set<std::string> paths;
    if (m_Root.empty() || !GetFolderContents(m_Root, paths))
        return caches;
    std::string currentName;
    {
        Mutex::AutoLock lock(m_Lock);
        if (m_Current != nullptr)
            currentName = m_Current->GetName();
    }
    const int64_t now = GetCacheTime();
    for (const std::string& path : paths)
    {
        const std::string name = GetLastPathPart(path);
        // The temporary folder lies beside the caches but isn't one; CleanTempFolder looks after
        // it.
        if (name == kTempFolderName || !DirectoryExists(path))
            continue;
        std::unique_ptr<Cache> cache = std::make_unique<Cache>(m_Root, name);
        cache->Init(scan);
        // Init has already read the expiration, so this needn't wait for the scan. The current
        // cache is kept by name even when it has expired.
        if (cache->GetExpirationTime() >= now || name == currentName)
        {
            caches.push_back(std::move(cache));
            continue;
        }
        // Destroying the object ends its scan, whose open files could otherwise make the folder
        // count as in use.
        cache.reset();
        if (!IsPathInUse(path))
            DeletePath(path);
    }
    return caches;
}

void CachingManager::ClearCacheList()
{
    std::vector<std::unique_ptr<Cache>> caches;
    {
        Mutex::AutoLock lock(m_Lock);
        caches.swap(m_CacheList);
        m_CacheListFilled = false;
    }
    // Each listed cache's scan ends as it goes.
    caches.clear();
}

std::vector<CacheIndexEntry> CachingManager::GetCacheIndex()
{
    bool filled;
    {
        Mutex::AutoLock lock(m_Lock);
        filled = m_CacheListFilled;
    }
    if (!filled)
    {
        // Listing reads the disk and starts threads, so it runs without the lock.
        std::vector<std::unique_ptr<Cache>> caches = ListCaches(true);
        Mutex::AutoLock lock(m_Lock);
        // Two threads may both have built a list. The first to arrive keeps its own; the other
        // list is destroyed at the end of this block, after the lock is released.
        if (!m_CacheListFilled)
        {
            m_CacheList.swap(caches);
            m_CacheListFilled = true;
        }
    }
    std::vector<CacheIndexEntry> index;
    Mutex::AutoLock lock(m_Lock);
    for (const std::unique_ptr<Cache>& cache : m_CacheList)
    {
        CacheIndexEntry entry;
        entry.name = cache->GetName();
        // Grows while the cache's scan is running, so a later call can report more for the same
        // list.
        entry.bytesUsed = cache->GetBytesUsed();
        entry.expirationTime = cache->GetExpirationTime();
        index.push_back(entry);
    }
    return index;
}

void CachingManager::PurgeExpiredCaches()
{
    // The returned list is dropped at once: only the deletion of expired caches is wanted. No scan
    // is needed, because the expiration comes from the info file.
    ListCaches(false);
}

void CachingManager::CleanTempFolder()
{
    if (m_Root.empty())
        return;
    std::set<std::string> paths;
    GetFolderContents(JoinPath(m_Root, kTempFolderName), paths);
    for (const std::string& path : paths)
    {
        // A writer holds its folder's lock file open for as long as it writes.
        if (!FileExists(JoinPath(path, kLockFileName)) || !IsPathInUse(path))
            DeletePath(path);
    }
}

int64_t CachingManager::GetUsedDiskSpace()
{
    return GetSpaceOccupied();
}

bool CachingManager::MakeRoom(int64_t byteCount)
{
    std::shared_ptr<Cache> cache = GetCurrentCache();
    return cache != nullptr && cache->FreeSpace(byteCount);
}

std::string CachingManager::CreateTemporaryFolder()
{
    if (m_Root.empty())
        return std::string();
    // A new GUID gives each call its own folder, so two writers of the same bundle don't mix their
    // files.
    EngineGUID guid;
    guid.Generate();
    const std::string folder = JoinPath(JoinPath(m_Root, kTempFolderName), GUIDToString(guid));
    return CreateDirectoryRecursive(folder) ? folder : std::string();
}

int64_t CachingManager::WriteInfoFile(const std::string& folder, const std::vector<std::string>& fileNames)
{
    return WriteBundleInfoFile(folder, fileNames, GetCacheTime());
}

std::string CachingManager::GetFinalFolder(const std::string& url, uint32_t version)
{
    std::shared_ptr<Cache> cache = GetCurrentCache();
    // The cast keeps the bits, so 4294967295 here and -1 from a script name the same folder.
    const std::string name = GetCachedBundleFolderName(url, int32_t(version));
    if (cache == nullptr || name.empty())
        return std::string();
    // Creates the cache's folder but not the bundle's, whose path is only returned.
    const std::string parent = cache->GetFolder(std::string(), true);
    return parent.empty() ? std::string() : JoinPath(parent, name);
}

void CachingManager::RegisterFolder(const std::string& folder, int64_t byteCount)
{
    if (std::shared_ptr<Cache> cache = GetCurrentCache())
        cache->AddFolder(folder, byteCount);
}

CachingManager& GetCachingManager()
{
    // Held during the whole set-up, so other threads get the manager only when it is complete. The
    // mutex isn't recursive, so nothing called on this thread below may call GetCachingManager.
    std::lock_guard<std::mutex> lock(gManagerMutex);
    if (gManager == nullptr)
    {
        gManager = new CachingManager(GetCacheRootFolder());
        gManager->SetCurrentCache(GetDefaultCacheName(), kCacheUnlimitedBytes);
        // Must follow SetCurrentCache, because ListCaches spares the current cache by its name.
        gManager->PurgeExpiredCaches();
        gManager->CleanTempFolder();
        gManager->SetEnabled(true);
    }
    return *gManager;
}

void DeleteCachingManager()
{
    // References handed out by GetCachingManager are invalid after this, so their users must have
    // finished. A later call to it creates a new manager.
    std::lock_guard<std::mutex> lock(gManagerMutex);
    delete gManager;
    gManager = nullptr;
}
