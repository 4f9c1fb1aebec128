#pragma once
// The download cache of asset bundles: bundles that arrived as web streams are kept on disk so that
// a later request for the same URL and version loads them from there. One root folder per user
// ($XDG_CACHE_HOME/Korvu/WebPlayer/Cache), one named cache per game under it, one folder per
// bundle, plain-text "__info" files, and "Temp" with a held "__lock" file for bundles being written.
//
// Each named cache has a size limit and an expiration delay: bundles unused for longer than the
// delay, and whole caches whose expiration time has passed, are deleted. Opening a cache measures
// it on a thread of its own; until that scan ends the cache is not ready and nothing is written
// into it.
//
// Threads: the manager's calls come from the main thread, except what the web stream's cache
// writer calls on its decompression thread (the WebStreamCacheStore half) and the cached-bundle
// load, which runs on the loading thread. A cache's lock guards its entries and bytes used.

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PlatformDependent/CommonWebPlugin/CachingManagerInterface.h"
#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

class AssetBundle;

enum : int64_t
{
    kCacheDefaultExpirationDelay = 12960000, // 150 days, also the largest delay a cache takes
    kCacheUnlimitedBytes = INT64_MAX,
};

// Seconds since 1970 (UTC).
int64_t GetCacheTime();

// The root of every named cache: the per-user cache folder joined with "Korvu/WebPlayer/Cache"
// (or "Korvu/Web Player/Cache" when only that older folder exists); empty when the user has no
// cache folder.
std::string GetCacheRootFolder();
// The named cache of the running game: company name, "_", product name, each with every character
// that is neither alphanumeric nor white space replaced by "_".
std::string GetDefaultCacheName();

// The name of a bundle's folder: the SHA-1 of the whole URL without user information, query and
// fragment, as 40 lower-case hexadecimal digits, followed by "@" and the version when the version is
// not 0. Two sites never share a folder. Empty when no digest can be made.
std::string GetCachedBundleFolderName(const std::string& url, int32_t version);
// A name that stays inside its folder: not empty, not "." or "..", without "/", "\" or NUL. Cache
// names and the file names of bundle folders must be such names.
bool IsPlainFolderEntryName(const std::string& name);
// A file name a bundle folder may hold: a plain name that is neither "__info" nor "__lock".
bool IsCachedBundleFileName(const std::string& name);

// The bundle info file "__info" of a bundle folder: "-1", the last-used time, the file count and one
// file name per line. The bytes written, 0 on failure.
int64_t WriteBundleInfoFile(const std::string& folder, const std::vector<std::string>& fileNames, int64_t time);
// Whether the folder's info file reads completely: a negative first number, a time and a count, and
// with fileNames also the count's names (each a name IsCachedBundleFileName accepts). The time and
// names are stored when the pointers are given.
bool ReadBundleInfoFile(const std::string& folder, int64_t* time, std::vector<std::string>* fileNames);
// The sum of the sizes of the files under the folder.
int64_t GetFolderSize(const std::string& folder);

// One cached bundle.
struct CacheEntry
{
    std::string path; // the bundle folder
    int64_t size = 0;
    int32_t version = 0; // the number after the last "@" of the folder name
    int64_t time = 0;    // last use, seconds since 1970; 0 when unknown
};

struct CacheEntryTimeOrder
{
    bool operator()(const CacheEntry& a, const CacheEntry& b) const { return a.time < b.time; }
};

// One named cache under the root.
class Cache
{
public:
    // The cache of that name under the root (nothing is read yet).
    Cache(const std::string& root, const std::string& name);
    // Ends the scan and waits for it.
    ~Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // Takes the expiration time from the info file (now + delay without one) and, with scan,
    // starts measuring the cache folder on a thread of its own (ready once it ends).
    void Init(bool scan);

    const std::string& GetName() const { return m_Name; }
    // The root, the cache name and the sub-path joined; created with its parents when asked (empty
    // when that fails).
    std::string GetFolder(const std::string& subPath, bool create) const;
    bool IsReady() const { return m_Ready.load(); }

    int64_t GetExpirationTime() const { return m_ExpirationTime.load(); }
    int64_t GetBytesUsed() const { return m_BytesUsed.load(); }
    int64_t GetMaximumBytes() const { return m_MaximumBytes.load(); }
    void SetMaximumBytes(int64_t bytes) { m_MaximumBytes.store(bytes); }
    int32_t GetExpirationDelay() const { return m_ExpirationDelay.load(); }
    // Delays above 150 days are cut to it and negative ones refused, both logged; then the info
    // file is rewritten with the expiration time moved to now + delay.
    void SetExpirationDelay(int32_t seconds);

    // Deletes the least recently used bundle folders that are not in use until the free space is
    // at least bytes. Whether it is. A request above the maximum deletes nothing.
    bool FreeSpace(int64_t bytes);
    // Registers a bundle folder of that size, or deletes it when its last use is older than the
    // expiration delay.
    void AddFolder(const std::string& folder, int64_t size);
    // Files the entry of the folder under the new last-used time.
    void UpdateTimestamp(const std::string& folder, int64_t time);
    // Deletes the whole cache folder through the manager unless something in it is in use; the
    // entries and bytes used go with it.
    bool Clean(class CachingManager& manager);
    // Writes the cache info file when the cache folder exists; with refresh the expiration time
    // first moves to now + delay.
    bool WriteInfoFile(bool refresh);
    // Reads the expiration time from the info file; false when it is missing or malformed.
    bool ReadInfoFile();

    // The entries, least recently used first.
    std::vector<CacheEntry> GetEntries();

private:
    static void* ScanThread(void* self);
    void Scan();
    bool WriteInfoFileLocked(bool refresh);

    std::string m_Root;
    std::string m_Name;
    std::atomic<int64_t> m_ExpirationTime{INT32_MAX};
    std::atomic<int64_t> m_BytesUsed{0};
    std::atomic<int64_t> m_MaximumBytes{kCacheUnlimitedBytes};
    std::atomic<int32_t> m_ExpirationDelay{int32_t(kCacheDefaultExpirationDelay)};
    Thread m_ScanThread;
    Mutex m_Lock; // bytes used changes and the entries
    std::atomic<bool> m_Ready{true};
    std::multiset<CacheEntry, CacheEntryTimeOrder> m_Entries;
};

// A named cache as the index lists it.
struct CacheIndexEntry
{
    std::string name;
    int64_t bytesUsed = 0;
    int64_t expirationTime = 0;
};

// Loads a bundle from its cache folder in the background: the loading thread opens the bundle's
// files as streams, the main thread finds (or makes) the bundle object. The caller holds one
// reference.
class LoadCachedAssetBundleOperation : public QueuedAsyncOperation
{
public:
    // Loads from the manager's current cache; the manager outlives the operation.
    LoadCachedAssetBundleOperation(class CachingManager& manager, const std::string& url, int32_t version);

    void Perform() override;
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() override { return true; }
    bool MustCompleteNextFrame() override { return false; }

    // Once done: the bundle (loaded when needed), null when the load failed.
    AssetBundle* GetAssetBundle();
    InstanceID GetAssetBundleInstanceID() const { return m_AssetBundle.load(); }
    // Empty without an error.
    const std::string& GetError() const { return m_Error; }
    // A file of the bundle was already loaded from another bundle.
    bool HasNameConflict() const { return m_NameConflict; }

private:
    void Fail(const std::string& error);

    CachingManager& m_Manager;
    std::string m_URL;
    int32_t m_Version;
    std::vector<std::string> m_FileNames; // opened on the loading thread
    std::string m_Error;
    bool m_NameConflict = false;
    std::atomic<InstanceID> m_AssetBundle{0};
};

class CachingManager : public WebStreamCacheStore
{
public:
    // A manager over the root with no current cache (root empty: nothing is cached).
    explicit CachingManager(const std::string& root);
    ~CachingManager() override;

    const std::string& GetRootFolder() const { return m_Root; }

    // Opens the named cache as the current one (its expiration time moves to now + delay) and
    // starts measuring it; the previous one is closed. Refuses a name that is not a plain folder
    // name.
    bool SetCurrentCache(const std::string& name, int64_t maximumBytes);
    // Null before SetCurrentCache.
    std::shared_ptr<Cache> GetCurrentCache();

    // Queues the load of the URL's bundle from the current cache; the caller holds one reference.
    LoadCachedAssetBundleOperation* LoadCachedAssetBundle(const std::string& url, int32_t version);
    // The folder of the URL's bundle in the current cache; empty without one.
    std::string GetBundleFolder(const std::string& url, int32_t version);
    bool IsVersionCached(const std::string& url, int32_t version);
    // Counts a use of the cached bundle; false when it is not cached.
    bool MarkAsUsed(const std::string& url, int32_t version);

    int64_t GetSpaceOccupied();
    int64_t GetSpaceFree();
    void SetMaximumDiskSpace(int64_t bytes);
    int32_t GetExpirationDelay();
    void SetExpirationDelay(int32_t seconds);
    bool IsReady();
    bool IsEnabled() const { return m_Enabled.load(); }
    void SetEnabled(bool enabled) { m_Enabled.store(enabled); }

    // Deletes the current cache's folder with everything in it.
    bool CleanCache();
    // Deletes a named cache's folder with everything in it, unless something in it is in use. Names
    // that could leave the root (and the empty name) are refused.
    bool DeleteCacheFolder(const std::string& name);

    // Every named cache under the root, each measured on a thread of its own; caches found expired
    // are deleted. Filled once, emptied whenever a cache folder is deleted.
    std::vector<CacheIndexEntry> GetCacheIndex();
    // Deletes the named caches whose expiration time has passed.
    void PurgeExpiredCaches();
    // Deletes the temporary folders whose writer no longer holds their lock.
    void CleanTempFolder();

    // WebStreamCacheStore: the current cache as the web stream's cache writer uses it.
    int64_t GetMaximumDiskSpace() override;
    int64_t GetUsedDiskSpace() override;
    bool MakeRoom(int64_t byteCount) override;
    std::string CreateTemporaryFolder() override;
    int64_t WriteInfoFile(const std::string& folder, const std::vector<std::string>& fileNames) override;
    std::string GetFinalFolder(const std::string& url, uint32_t version) override;
    void RegisterFolder(const std::string& folder, int64_t byteCount) override;

private:
    // The named caches under the root, with scan; expired ones are deleted instead.
    std::vector<std::unique_ptr<Cache>> ListCaches(bool scan);
    void ClearCacheList();

    std::string m_Root;
    Mutex m_Lock; // the current cache and the index
    std::shared_ptr<Cache> m_Current;
    std::vector<std::unique_ptr<Cache>> m_CacheList;
    bool m_CacheListFilled = false;
    std::atomic<bool> m_Enabled{false};
};

// The process's manager, made on first use: the current cache is the game's (unlimited size), then
// expired caches and abandoned temporary folders are deleted and caching is enabled.
CachingManager& GetCachingManager();
// Deletes the process's manager; the next GetCachingManager makes a new one (with the root found
// again).
void DeleteCachingManager();
