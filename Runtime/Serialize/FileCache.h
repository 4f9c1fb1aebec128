#pragma once
// File-backed block source and the process-wide cache of open file handles.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "PlatformDependent/Linux/File.h"
#include "Runtime/Serialize/CacheWrap.h"

// Blocks of one file on disk, kept in memory with use counts and least-recently-used eviction.
// The file's handle is opened on demand through OpenFileCache, so that many sources share a
// few handles. A source is used by one thread at a time.
class FileBlockCacher : public BlockCacher
{
public:
    // The path is made absolute; the length is taken once, now.
    FileBlockCacher(const std::string& path, int blockSize, int maxBlocks);
    ~FileBlockCacher() override;

    // A block not cached is read from the file; when the map is full an unused block is freed
    // first. Bytes that cannot be read are zeros, and such a block is read again once unused.
    void LockCacheBlock(int block, uint8_t*& begin, uint8_t*& end) override;
    // Unlocking the last use of a block frees an unused block while the map holds more than
    // the maximum.
    void UnlockCacheBlock(int block) override;
    int64_t GetFileLength() const override { return m_FileSize; }
    void DirectRead(void* destination, int64_t position, size_t count) override;
    int GetBlockSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return m_Path; }

    // The state of the block map.
    int GetCachedBlockCount() const { return static_cast<int>(m_Blocks.size()); }
    bool IsBlockCached(int block) const { return m_Blocks.count(block) != 0; }

private:
    struct CacheBlock
    {
        std::unique_ptr<uint8_t[]> data;
        int block = 0;
        int useCount = 0;
        uint64_t lastUse = 0;
        bool readFailed = false; // zeros in place of the file's bytes: dropped once unused
    };

    // Frees the unused block with the oldest use; nothing when every block is in use.
    void FreeUnusedBlock();
    // The number of file bytes in block `block` (0 past the end).
    int64_t GetBytesInBlock(int block) const;

    std::map<int, CacheBlock> m_Blocks;
    int m_BlockSize;
    int m_MaxBlocks;
    int64_t m_FileSize;
    uint64_t m_UseCounter = 0;
    std::string m_Path;
    File m_File;
};

// At most kSlots files open for reading at once, across all file sources. Opening one more
// closes the least recently used. Guarded by a lock: files are read from the loading thread and
// the main thread.
class OpenFileCache
{
public:
    enum { kSlots = 5 };

    // Makes sure file is open for reading at path, taking the least recently used slot when it
    // is not in one (a file whose earlier open failed is tried again). Logs
    // "Could not open file <path> for read" and returns false when the open fails.
    // The handle stays open only until another file takes its slot: readers that share the cache
    // between threads use Read instead.
    static bool OpenForRead(File& file, const std::string& path);
    // Opens the file through the cache and reads count bytes at position, holding the cache's
    // lock so that no other thread closes the file meanwhile. True when all bytes were read.
    static bool Read(File& file, const std::string& path, int64_t position, void* buffer, int64_t count);
    // Closes the file when it holds a slot and empties the slot.
    static void ForgetFile(File& file);

    // Whether the file holds a slot.
    static bool IsCached(const File& file);
};
