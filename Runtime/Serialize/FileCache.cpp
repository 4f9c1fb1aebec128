/*
 * Reads files block by block through a small shared set of open files. A source keeps its blocks
 * in a map, counts the locks on each and drops the least recently used unlocked one when it needs
 * room. Its reads go through OpenFileCache, which opens a file on demand and closes the least
 * recently used one when no slot is free. One mutex guards the slots for all sources, while a
 * source's block map takes no lock. The slots hold plain pointers, so a file must be forgotten
 * before it is destroyed.
 */
#include "Runtime/Serialize/FileCache.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
const int kDefaultBlockSize = 16384;
const uint32_t kFatalErrorLogMode = kLogModeError | kLogModeFatal | 0x8000;

struct OpenFileSlot
{
    File* file = nullptr;
    uint64_t lastUse = 0; // 0 while empty
};

struct OpenFileCacheState
{
    Mutex mutex;
    OpenFileSlot slots[OpenFileCache::kSlots];
    uint64_t useCounter = 0;
};

// Never destroyed, so that sources destroyed during exit still find it.
OpenFileCacheState& GetOpenFileCache()
{
    static OpenFileCacheState* state = new OpenFileCacheState;
    return *state;
}

bool OpenFileForRead(File& file, const std::string& path)
{
    if (file.Open(path, kReadPermission))
        return true;
    ErrorStringMsg("Could not open file %s for read", path.c_str());
    return false;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// OpenFileCache

bool OpenFileCache::OpenForRead(File& file, const std::string& path)
{
    OpenFileCacheState& cache = GetOpenFileCache();
    Mutex::AutoLock lock(cache.mutex);
    // Raised before use, so a taken slot has at least 1 and differs from an empty one.
    ++cache.useCounter;

    for (OpenFileSlot& slot : cache.slots)
    {
        if (slot.file == &file)
        {
            slot.lastUse = cache.useCounter;
            // A file keeps its slot after a failed open, so it can be found here closed; the open
            // is then tried again.
            return file.IsOpen() || OpenFileForRead(file, path);
        }
    }

    // The least recently used slot; empty slots come first, then the lowest slot number.
    OpenFileSlot* victim = &cache.slots[0];
    // The strict comparison keeps the first of equals: lastUse values 5, 0, 3, 0 choose slot 1.
    for (OpenFileSlot& slot : cache.slots)
    {
        if (slot.lastUse < victim->lastUse)
            victim = &slot;
    }
    if (victim->file != nullptr)
        victim->file->Close();
    victim->file = &file;
    victim->lastUse = cache.useCounter;
    return OpenFileForRead(file, path);
}

bool OpenFileCache::Read(File& file, const std::string& path, int64_t position, void* buffer, int64_t count)
{
    OpenFileCacheState& cache = GetOpenFileCache();
    Mutex::AutoLock lock(cache.mutex);
    // The mutex stays held through the read, or another thread could take the slot and close the
    // file in between. OpenForRead locks it again, so it has to be recursive.
    if (!OpenForRead(file, path))
        return false;
    return file.Read(position, buffer, count) == count;
}

void OpenFileCache::ForgetFile(File& file)
{
    OpenFileCacheState& cache = GetOpenFileCache();
    Mutex::AutoLock lock(cache.mutex);
    for (OpenFileSlot& slot : cache.slots)
    {
        if (slot.file == &file)
        {
            file.Close();
            slot = OpenFileSlot();
        }
    }
}

bool OpenFileCache::IsCached(const File& file)
{
    OpenFileCacheState& cache = GetOpenFileCache();
    Mutex::AutoLock lock(cache.mutex);
    for (const OpenFileSlot& slot : cache.slots)
    {
        // Tells that the file has a slot, not that it is open.
        if (slot.file == &file)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// FileBlockCacher

FileBlockCacher::FileBlockCacher(const std::string& path, int blockSize, int maxBlocks)
    : m_BlockSize(blockSize > 0 ? blockSize : kDefaultBlockSize), m_MaxBlocks(maxBlocks),
      m_Path(MakeAbsolutePath(path))
{
    m_FileSize = ::GetFileLength(m_Path);
}

FileBlockCacher::~FileBlockCacher()
{
    m_Blocks.clear();
    OpenFileCache::ForgetFile(m_File);
}

int64_t FileBlockCacher::GetBytesInBlock(int block) const
{
    int64_t start = int64_t(block) * m_BlockSize;
    // With 16384-byte blocks and a file of 40000 bytes, block 2 starts at 32768 and has 7232
    // bytes; block 3 has 0.
    return std::clamp<int64_t>(m_FileSize - start, 0, m_BlockSize);
}

void FileBlockCacher::LockCacheBlock(int block, uint8_t*& begin, uint8_t*& end)
{
    int64_t count = block < 0 ? 0 : GetBytesInBlock(block);
    if (count == 0)
    {
        // Nothing of the file is in it: no memory and no room in the map are spent on it.
        begin = end = EmptyBlock();
        return;
    }

    auto found = m_Blocks.find(block);
    if (found == m_Blocks.end())
    {
        // When every block is locked nothing can be freed, and the map grows past m_MaxBlocks
        // until unlocking trims it.
        if (static_cast<int>(m_Blocks.size()) >= m_MaxBlocks)
            FreeUnusedBlock();
        CacheBlock record;
        record.data.reset(new uint8_t[m_BlockSize]);
        record.block = block;
        if (!OpenFileCache::Read(m_File, m_Path, int64_t(block) * m_BlockSize, record.data.get(), count))
        {
            std::memset(record.data.get(), 0, static_cast<size_t>(count));
            record.readFailed = true;
        }
        found = m_Blocks.emplace(block, std::move(record)).first;
    }

    CacheBlock& record = found->second;
    ++m_UseCounter;
    ++record.useCount;
    record.lastUse = m_UseCounter;
    begin = record.data.get();
    end = begin + count;
}

void FileBlockCacher::UnlockCacheBlock(int block)
{
    auto found = m_Blocks.find(block);
    // Empty blocks have no record, so unlocking one ends here without effect.
    if (found == m_Blocks.end() || found->second.useCount == 0)
        return;
    if (--found->second.useCount != 0)
        return;
    // A block of zeros from a failed read is dropped with its last lock, so the next lock tries
    // the file again.
    if (found->second.readFailed)
        m_Blocks.erase(found);
    else if (static_cast<int>(m_Blocks.size()) > m_MaxBlocks)
        FreeUnusedBlock();
}

void FileBlockCacher::FreeUnusedBlock()
{
    auto oldest = m_Blocks.end();
    for (auto it = m_Blocks.begin(); it != m_Blocks.end(); ++it)
    {
        // Locked blocks are passed over because callers still hold pointers into them.
        if (it->second.useCount == 0 && (oldest == m_Blocks.end() || it->second.lastUse < oldest->second.lastUse))
            oldest = it;
    }
    if (oldest != m_Blocks.end())
        m_Blocks.erase(oldest);
}

void FileBlockCacher::DirectRead(void* destination, int64_t position, size_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    int64_t length = count > static_cast<size_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(count);
    // After the message the read still goes on: in a file of 1000 bytes, 20 bytes at 990 give 10
    // from the file and 10 zeros.
    if (position < 0 || position > m_FileSize || m_FileSize - position < length)
        DebugStringToFile("m_FileSize - position < size", 0, __FILE__, __LINE__, kFatalErrorLogMode);

    // Only the bytes inside the file are read; the rest are zeros.
    size_t inside = 0;
    if (position >= 0 && position < m_FileSize)
        inside = static_cast<size_t>(std::min(length, m_FileSize - position));
    if (inside > 0 && !OpenFileCache::Read(m_File, m_Path, position, out, static_cast<int64_t>(inside)))
        std::memset(out, 0, inside);
    if (count > inside)
        std::memset(out + inside, 0, count - inside);
}
