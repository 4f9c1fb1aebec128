#pragma once
// What web-stream caching needs of the download cache of asset bundles (Runtime/Misc/CachingManager):
// its space counters, room for a new entry, a temporary folder to write into, the info file, the
// final folder of a (URL, version) and the registration of a finished folder. The cache writer
// reaches the process's caching manager through it; tests install stores that fail on demand.

#include <cstdint>
#include <string>
#include <vector>

class WebStreamCacheStore
{
public:
    virtual ~WebStreamCacheStore() = default;

    // The cache's size limit and the bytes in use. Read without a lock by the cache writer.
    virtual int64_t GetMaximumDiskSpace() = 0;
    virtual int64_t GetUsedDiskSpace() = 0;
    // Deletes cached folders not in use until the limit minus the bytes in use is at least
    // byteCount; whether the space now suffices.
    virtual bool MakeRoom(int64_t byteCount) = 0;
    // The absolute path of a new, empty folder for an entry being written; empty when none can be
    // made.
    virtual std::string CreateTemporaryFolder() = 0;
    // Writes the file "__info" into the folder, listing the entry's file names; the bytes written,
    // 0 when the file could not be written.
    virtual int64_t WriteInfoFile(const std::string& folder, const std::vector<std::string>& fileNames) = 0;
    // The absolute path of the folder that holds (URL, version), its parent created; empty when
    // there is none.
    virtual std::string GetFinalFolder(const std::string& url, uint32_t version) = 0;
    // Counts a finished folder's bytes and records the folder.
    virtual void RegisterFolder(const std::string& folder, int64_t byteCount) = 0;
};

// The installed store; the process's caching manager until another is installed.
WebStreamCacheStore& GetWebStreamCacheStore();
// Installs a store (null restores the caching manager). The caller keeps it alive while installed.
void SetWebStreamCacheStore(WebStreamCacheStore* store);
