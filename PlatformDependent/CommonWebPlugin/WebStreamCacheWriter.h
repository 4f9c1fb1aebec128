#pragma once
// Web stream caching: the decompressor that writes a stream's files into the disk cache of
// downloaded asset bundles instead of memory blocks. Each file of the stream's directory is
// written into a temporary cache folder (marked as being written by an open "__lock" file) as the
// decoded bytes arrive; once the stream is complete the folder gets its info file and replaces the
// final folder of (cache name, cache version), named by GenerateHash, in one step.
//
// Threads: constructed by the stream's creator; Write and Finish run on the stream's decompression
// thread; destroyed with the stream.

#include <cstddef>
#include <cstdint>
#include <string>

#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "PlatformDependent/Linux/File.h"

// The fixed texts the cache writer leaves as its error message.
inline constexpr char kCacheNotEnoughSpaceError[] = "Not enough space in cache to write file.";
inline constexpr char kCacheWriteFileError[] = "Couldn't write to cache file!";
inline constexpr char kCacheWriteHeaderError[] = "Couldn't write cache header file.";
inline constexpr char kCacheRemoveExistingError[] = "Couldn't remove existing cached file.";
inline constexpr char kCacheMoveError[] = "Couldn't move cache data into place.";

class WebStreamCacheWriter : public WebStreamDecompressor
{
public:
    // Asks the cache manager for a new temporary folder and opens "__lock" in it; a failure leaves
    // kCacheWriteFileError as the error message.
    WebStreamCacheWriter(const std::string& cacheName, uint32_t cacheVersion);
    // Deletes the temporary folder with its contents when the stream did not finish.
    ~WebStreamCacheWriter() override;

    // The first delivery checks the cache's free space and reads the directory (which must lie in
    // it); every delivery writes the parts of the files it holds.
    void Write(uint32_t count) override;
    // Keeps every entry.
    void AddDirectoryEntry(const std::string& name, uint32_t startOffset, uint32_t endOffset) override;
    // Writes the info file and moves the temporary folder into place.
    void Finish() override;
    bool WritesIntoCache() const override { return true; }

    const std::string& GetTemporaryFolder() const { return m_TemporaryFolder; }
    // Empty until Finish succeeded.
    const std::string& GetFinalFolder() const { return m_FinalFolder; }
    // Data files and info file.
    int64_t GetBytesWritten() const { return m_BytesWritten; }

private:
    // Refuses a directory whose entries are out of data order, overlap, repeat a name or have a
    // name that could leave the folder or replace the writer's own files; creates the empty files.
    bool CheckDirectory();
    bool MoveIntoPlace();

    File m_DataFile;
    int m_CurrentEntry = -1; // the directory entry of the open data file; -1 when none
    std::string m_CurrentName;
    File m_LockFile;
    std::string m_TemporaryFolder;
    std::string m_FinalFolder;
    std::string m_CacheName;
    uint32_t m_CacheVersion;
    int64_t m_BytesWritten = 0;
    bool m_DirectoryRead = false;
};

// The SHA-1 digest of the bytes as 40 lower-case hexadecimal characters; an empty string (logged)
// when the digest cannot be computed.
std::string GenerateHash(const uint8_t* bytes, size_t count);

// A URL as it may appear in the log: without its user information ("user:password@"), query and
// fragment. Text that is no URL is only cut at its first "?" or "#".
std::string GetURLForLog(const std::string& url);
