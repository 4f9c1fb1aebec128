#pragma once
// What web-stream caching needs of the disk cache of downloaded asset bundles: its space counters,
// room for a new entry, a temporary folder to write into, the info file, the final folder of a
// (name, version) and the registration of a finished folder.
//
// The cache manager of the download subsystem installs its own implementation with
// SetCachingManager. Until then GetCachingManager answers a plain one: a cache under a root folder
// (none until SetCacheRoot, so nothing can be cached), folders named as the download cache names
// them, and the space of the entries registered during this run.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Threads/Mutex.h"

class CachingManager
{
public:
    virtual ~CachingManager() = default;

    // The cache's size limit and the bytes in use. Read without a lock by the cache writer.
    virtual int64_t GetMaximumDiskSpace() = 0;
    virtual int64_t GetUsedDiskSpace() = 0;
    // Deletes cached folders until the limit minus the bytes in use is at least byteCount or no
    // folder is left; whether the space now suffices.
    virtual bool MakeRoom(int64_t byteCount) = 0;
    // The absolute path of a new, empty folder for an entry being written; empty when none can be
    // made.
    virtual std::string CreateTemporaryFolder() = 0;
    // Writes the file "__info" into the folder, listing the entry's file names; the bytes written,
    // 0 when the file could not be written.
    virtual int64_t WriteInfoFile(const std::string& folder, const std::vector<std::string>& fileNames) = 0;
    // The absolute path of the folder that holds (cache name, version).
    virtual std::string GetFinalFolder(const std::string& cacheName, uint32_t cacheVersion) = 0;
    // Counts a finished folder's bytes and records the folder.
    virtual void RegisterFolder(const std::string& folder, int64_t byteCount) = 0;
};

// The plain cache described above.
class DefaultCachingManager : public CachingManager
{
public:
    int64_t GetMaximumDiskSpace() override { return m_MaximumDiskSpace.load(); }
    int64_t GetUsedDiskSpace() override { return m_UsedDiskSpace.load(); }
    bool MakeRoom(int64_t byteCount) override;
    // "Temp/<GUID>" inside the cache root.
    std::string CreateTemporaryFolder() override;
    // Lines: -1, the time in seconds since 1970, the number of names, each name.
    int64_t WriteInfoFile(const std::string& folder, const std::vector<std::string>& fileNames) override;
    // The root joined with GenerateHash of the name cut before its first "?", then "@" and the
    // version in decimal when the version is not 0.
    std::string GetFinalFolder(const std::string& cacheName, uint32_t cacheVersion) override;
    void RegisterFolder(const std::string& folder, int64_t byteCount) override;

    // An empty root disables the cache (no temporary folder can be made).
    void SetCacheRoot(const std::string& root);
    const std::string& GetCacheRoot() const { return m_Root; }
    void SetMaximumDiskSpace(int64_t bytes) { m_MaximumDiskSpace.store(bytes); }
    // Forgets the registered folders (their files stay) and zeroes the bytes in use.
    void ForgetFolders();

private:
    Mutex m_Lock;
    std::string m_Root;
    // Written under the lock; read without it.
    std::atomic<int64_t> m_MaximumDiskSpace{INT64_MAX};
    std::atomic<int64_t> m_UsedDiskSpace{0};
    std::vector<std::pair<std::string, int64_t>> m_Folders; // oldest first
};

// The installed cache manager; the default one until another is installed.
CachingManager& GetCachingManager();
// Installs a cache manager (null restores the default). The caller keeps it alive while installed.
void SetCachingManager(CachingManager* manager);
// The default cache manager, to configure it.
DefaultCachingManager& GetDefaultCachingManager();
