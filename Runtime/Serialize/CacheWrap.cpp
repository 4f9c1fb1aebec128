/*
 * Moves bytes between callers and a source that hands out fixed-size blocks, here a list of memory
 * blocks or a byte vector. A reader or writer keeps one block locked, works through raw pointers
 * into it and asks the source for another when it runs out. Reading goes from InitRead to EndRead,
 * and the first bad access sets a flag that makes later range tests fail. Writing goes from Init
 * to CompleteWriting, which cuts the source to the bytes written. The source must outlive both,
 * since their destructors may still unlock through it. A separate class holds a resource file in
 * memory.
 */
#include "Runtime/Serialize/CacheWrap.h"

#include <algorithm>
#include <climits>
#include <new>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Corruption of a data file is reported as a fatal error.
const uint32_t kCorruptionLogMode = kLogModeError | kLogModeFatal | 0x8000;

// A count as a signed length; counts beyond int64 are reported as -1, which every range test refuses.
int64_t ToLength(size_t count)
{
    return count > static_cast<size_t>(INT64_MAX) ? -1 : static_cast<int64_t>(count);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// BlockCacher

uint8_t* BlockCacher::EmptyBlock()
{
    // One address stands for every empty block, so comparing with it tells that no real block is
    // held; BlockCacheWriter::UnlockBlock depends on that.
    alignas(16) static uint8_t empty[16];
    return empty;
}

void BlockCacher::LockCacheBlockForWriting(int block, uint8_t*& begin, uint8_t*& end)
{
    begin = end = EmptyBlock();
}

// ---------------------------------------------------------------------------------------------
// MemoryBlockListCacher

MemoryBlockListCacher::MemoryBlockListCacher(const std::vector<uint8_t*>& blocks, int64_t length)
    : m_Blocks(blocks)
{
    int64_t capacity = static_cast<int64_t>(m_Blocks.size()) * kBlockSize;
    // A negative length becomes 0. With the length kept within the capacity, every position below
    // m_Length has an entry in m_Blocks, which the lookups below count on.
    m_Length = std::clamp<int64_t>(length, 0, capacity);
}

void MemoryBlockListCacher::LockCacheBlock(int block, uint8_t*& begin, uint8_t*& end)
{
    int64_t start = int64_t(block) * kBlockSize;
    // The length test comes before the lookup and keeps the index inside the vector. With three
    // blocks and a length of 250000, block 2 starts at 204800 and gives 45200 bytes, while block 3
    // would start at 307200 and is empty.
    if (block < 0 || start >= m_Length || m_Blocks[block] == nullptr)
    {
        begin = end = EmptyBlock();
        return;
    }
    begin = m_Blocks[block];
    end = begin + std::min<int64_t>(kBlockSize, m_Length - start);
}

void MemoryBlockListCacher::DirectRead(void* destination, int64_t position, size_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    while (count > 0)
    {
        // A negative position, or one that has advanced to the length, ends the copy: the whole
        // remainder is zeroed in one step.
        if (position < 0 || position >= m_Length)
        {
            std::memset(out, 0, count);
            return;
        }
        int64_t block = position / kBlockSize;
        int64_t offset = position - block * kBlockSize;
        size_t piece = std::min(count, static_cast<size_t>(std::min<int64_t>(kBlockSize - offset, m_Length - position)));
        if (m_Blocks[block] != nullptr)
            std::memcpy(out, m_Blocks[block] + offset, piece);
        else
            std::memset(out, 0, piece);
        out += piece;
        count -= piece;
        position += static_cast<int64_t>(piece);
    }
}

// ---------------------------------------------------------------------------------------------
// MemoryStreamCacher

MemoryStreamCacher::MemoryStreamCacher(std::vector<uint8_t>& data)
    : m_Data(data), m_Length(static_cast<int64_t>(data.size()))
{
}

int64_t MemoryStreamCacher::GetReadableLength() const
{
    // The two can differ, because locking for writing grows the vector while m_Length waits for
    // SetFileLength.
    return std::min<int64_t>(m_Length, static_cast<int64_t>(m_Data.size()));
}

void MemoryStreamCacher::LockCacheBlock(int block, uint8_t*& begin, uint8_t*& end)
{
    // Counted even when the block turns out empty, because BlockCacheReader also unlocks empty
    // blocks.
    ++m_LockCount;
    int64_t start = int64_t(block) * kBlockSize;
    int64_t readable = GetReadableLength();
    if (block < 0 || start >= readable)
    {
        begin = end = EmptyBlock();
        return;
    }
    begin = m_Data.data() + start;
    end = begin + std::min<int64_t>(kBlockSize, readable - start);
}

void MemoryStreamCacher::LockCacheBlockForWriting(int block, uint8_t*& begin, uint8_t*& end)
{
    if (block < 0)
    {
        begin = end = EmptyBlock();
        return;
    }
    ++m_LockCount;
    size_t needed = (size_t(block) + 1) * kBlockSize;
    // Growing may move the vector's storage and make pointers from earlier locks invalid, so
    // BlockCacheWriter gives up its old block before asking for the next.
    if (m_Data.size() < needed)
        m_Data.resize(needed);
    begin = m_Data.data() + size_t(block) * kBlockSize;
    end = begin + kBlockSize;
}

bool MemoryStreamCacher::SetFileLength(int64_t length)
{
    if (length < 0)
        return false;
    // Removes the unused end of the last block: after 300 written bytes the vector holds 512 and
    // is cut to 300. A longer length adds zeros.
    m_Data.resize(static_cast<size_t>(length));
    m_Length = length;
    return true;
}

void MemoryStreamCacher::DirectRead(void* destination, int64_t position, size_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    int64_t readable = GetReadableLength();
    size_t inside = 0;
    // With 300 readable bytes, a read of 20 at 290 copies 10 and zeroes 10. A negative position
    // copies nothing.
    if (position >= 0 && position < readable)
        inside = std::min(count, static_cast<size_t>(readable - position));
    if (inside > 0)
        std::memcpy(out, m_Data.data() + position, inside);
    if (count > inside)
        std::memset(out + inside, 0, count - inside);
}

// ---------------------------------------------------------------------------------------------
// BlockCacheReader

BlockCacheReader::BlockCacheReader()
    : m_Cur(BlockCacher::EmptyBlock()), m_BlockBegin(m_Cur), m_End(m_Cur)
{
}

BlockCacheReader::~BlockCacheReader()
{
    UnlockBlock();
}

void BlockCacheReader::ReportCorruption()
{
    // The flag also guards against repeated messages: at most one is logged until InitRead clears
    // it.
    if (m_OutOfBounds)
        return;
    m_OutOfBounds = true;
    std::string path = m_Source != nullptr ? m_Source->GetPathName() : std::string();
    DebugStringToFile("The file '" + path + "' is corrupted! Remove it and launch korvu again!\n[Position out of bounds!]",
                      0, __FILE__, __LINE__, kCorruptionLogMode);
}

void BlockCacheReader::LockBlock(int block)
{
    uint8_t* begin = nullptr;
    uint8_t* end = nullptr;
    m_Source->LockCacheBlock(block, begin, end);
    if (begin == nullptr || end < begin)
        begin = end = BlockCacher::EmptyBlock();
    m_Block = block;
    m_BlockPosition = int64_t(block) * m_BlockSize;
    // Clip to the range, so that the inline path stays inside the object.
    int64_t limit = std::max<int64_t>(m_RangeEnd - m_BlockPosition, 0);
    // With 256-byte blocks and a range end of 300, block 1 starts at 256 and is cut to 44 bytes.
    if (end - begin > limit)
        end = begin + limit;
    m_BlockBegin = m_Cur = begin;
    m_End = end;
}

void BlockCacheReader::UnlockBlock()
{
    if (m_Block == -1)
        return;
    m_Source->UnlockCacheBlock(m_Block);
    m_Block = -1;
}

void BlockCacheReader::InitRead(BlockCacher& source, int64_t start, int64_t size)
{
    // The old block has to be released through the old source, so this comes before m_Source is
    // replaced.
    UnlockBlock();
    m_Source = &source;
    m_BlockSize = source.GetBlockSize();
    m_OutOfBounds = false;
    bool validRange = start >= 0 && size >= 0 && start <= INT64_MAX - size;
    m_RangeStart = start;
    m_RangeEnd = validRange ? start + size : start;
    m_Cur = m_BlockBegin = m_End = BlockCacher::EmptyBlock();
    // Lets GetPosition give the start even when the range is refused and no block is locked.
    m_BlockPosition = start;
    if (!validRange || m_BlockSize <= 0)
    {
        ReportCorruption();
        return;
    }
    SetPosition(start);
}

int64_t BlockCacheReader::EndRead()
{
    // Taken while the block pointers still stand, then stored in m_BlockPosition so that
    // GetPosition keeps giving it after the release.
    int64_t position = GetPosition();
    CheckRange(position, 0);
    UnlockBlock();
    m_Cur = m_BlockBegin = m_End = BlockCacher::EmptyBlock();
    m_BlockPosition = position;
    return position;
}

bool BlockCacheReader::CheckRange(int64_t position, int64_t count)
{
    if (m_OutOfBounds)
        return false;
    if (m_Source == nullptr)
    {
        m_OutOfBounds = true;
        return false;
    }
    // Comparing with INT64_MAX - count keeps the sum below from overflowing. For a range of 100 to
    // 150 in a longer source, 10 bytes at 140 pass and 11 fail; 0 bytes at 150 pass, so a reader
    // may stand at the end of its object.
    bool inside = count >= 0 && position >= 0 && position <= INT64_MAX - count;
    if (inside)
    {
        int64_t end = position + count;
        inside = end <= m_Source->GetFileLength() && end <= m_RangeEnd && position >= m_RangeStart;
    }
    if (!inside)
        ReportCorruption();
    return inside;
}

int64_t BlockCacheReader::GetBytesRemaining() const
{
    if (m_Source == nullptr)
        return 0;
    int64_t end = std::min(m_RangeEnd, m_Source->GetFileLength());
    return std::max<int64_t>(end - GetPosition(), 0);
}

void BlockCacheReader::SetPosition(int64_t position)
{
    if (!CheckRange(position, 0))
        return;
    int64_t block = position / m_BlockSize;
    if (block > INT_MAX)
    {
        ReportCorruption();
        return;
    }
    // A move inside the held block just shifts m_Cur. A position at the end of a full block
    // belongs to the next index, so setting the current position again is how ReadSlow steps over
    // a boundary.
    if (block != m_Block)
    {
        UnlockBlock();
        LockBlock(static_cast<int>(block));
    }
    int64_t offset = position - m_BlockPosition;
    if (offset > m_End - m_BlockBegin)
    {
        // The source gave a block shorter than its length promises.
        ReportCorruption();
        m_Cur = m_End;
        return;
    }
    m_Cur = m_BlockBegin + offset;
}

void BlockCacheReader::ReadSlow(void* destination, size_t count)
{
    if (count == 0)
        return;
    uint8_t* out = static_cast<uint8_t*>(destination);
    int64_t position = GetPosition();
    // The whole count is tested before anything is copied, so a read that does not fit gives zeros
    // throughout and leaves the position alone.
    if (!CheckRange(position, ToLength(count)))
    {
        std::memset(out, 0, count);
        return;
    }
    SetPosition(position);
    for (;;)
    {
        size_t piece = std::min(count, static_cast<size_t>(m_End - m_Cur));
        if (piece > 0)
        {
            std::memcpy(out, m_Cur, piece);
            m_Cur += piece;
            out += piece;
            count -= piece;
        }
        if (count == 0)
            return;
        // Stepping into another block changes m_Cur, so an empty one gets one more pass. If m_Cur
        // then still stands at the same end, no bytes will come and the loop must stop.
        uint8_t* before = m_Cur;
        SetPosition(GetPosition());
        if (m_OutOfBounds || (m_Cur == m_End && m_Cur == before))
        {
            // Only a source that gives less than its length promises gets here.
            ReportCorruption();
            std::memset(out, 0, count);
            return;
        }
    }
}

void BlockCacheReader::ReadOutsideBlock(void* destination, size_t count)
{
    if (count == 0)
        return;
    uint8_t* out = static_cast<uint8_t*>(destination);
    int64_t position = GetPosition();
    if (!CheckRange(position, ToLength(count)))
    {
        std::memset(out, 0, count);
        return;
    }

    // The head up to the next block boundary.
    int64_t intoBlock = position % m_BlockSize;
    // With 256-byte blocks, 700 bytes at position 200 split into a head of 56, two whole blocks
    // (512 bytes) from 256 and a tail of 132.
    if (intoBlock != 0)
    {
        size_t head = std::min<size_t>(count, static_cast<size_t>(m_BlockSize - intoBlock));
        ReadSlow(out, head);
        out += head;
        count -= head;
        position += static_cast<int64_t>(head);
    }

    // Whole blocks straight from the source into the destination. The range test above covered
    // them, so they lie inside the source.
    size_t whole = count - count % static_cast<size_t>(m_BlockSize);
    if (whole > 0)
    {
        m_Source->DirectRead(out, position, whole);
        out += whole;
        count -= whole;
        position += static_cast<int64_t>(whole);
        // DirectRead does not move the reader, so the position is advanced here, and the tail is
        // read from the block this locks.
        SetPosition(position);
    }

    // The tail.
    while (count > 0)
    {
        size_t piece = std::min<size_t>(count, static_cast<size_t>(m_BlockSize));
        ReadSlow(out, piece);
        out += piece;
        count -= piece;
    }
}

void BlockCacheReader::SkipOutsideBlock(size_t count)
{
    int64_t position = GetPosition();
    int64_t length = ToLength(count);
    // Such a skip cannot be added to the position without overflow. CheckRange gets values it must
    // refuse, so that it sets the flag and logs.
    if (length < 0 || length > INT64_MAX - position)
    {
        CheckRange(position, length < 0 ? -1 : length);
        return;
    }
    SetPosition(position + length);
}

void BlockCacheReader::ReadTypelessData(size_t count, void* destination)
{
    if (count == 0)
        return;
    if (destination != nullptr)
        Read(destination, count);
    else
        Skip(count);
    Align();
}

// ---------------------------------------------------------------------------------------------
// BlockCacheWriter

BlockCacheWriter::BlockCacheWriter()
    : m_Cur(BlockCacher::EmptyBlock()), m_BlockBegin(m_Cur), m_End(m_Cur)
{
}

BlockCacheWriter::~BlockCacheWriter()
{
    UnlockBlock();
}

// m_Block keeps its value, so callers that go on using the writer must set it afterwards, or the
// same block would be released twice.
void BlockCacheWriter::UnlockBlock()
{
    // An empty block is no lock: sources that cannot be written give one and hold nothing.
    if (m_Block != -1 && m_BlockBegin != BlockCacher::EmptyBlock())
        m_Source->UnlockCacheBlock(m_Block);
}

void BlockCacheWriter::Init(BlockCacher& source, uint32_t options)
{
    UnlockBlock();
    m_Source = &source;
    m_BlockSize = source.GetBlockSize();
    m_Options = options;
    m_Block = -1;
    m_Cur = m_BlockBegin = m_End = BlockCacher::EmptyBlock();
    // GetPosition multiplies m_Block by the block size, so it starts at 0 only once block 0 is
    // current.
    LockBlockAt(0);
}

void BlockCacheWriter::LockBlockAt(int64_t position)
{
    if (m_Source == nullptr || m_BlockSize <= 0 || position < 0 || position / m_BlockSize > INT_MAX)
        return;
    int block = static_cast<int>(position / m_BlockSize);
    if (block != m_Block)
    {
        UnlockBlock();
        uint8_t* begin = nullptr;
        uint8_t* end = nullptr;
        m_Source->LockCacheBlockForWriting(block, begin, end);
        if (begin == nullptr || end < begin)
            begin = end = BlockCacher::EmptyBlock();
        m_Block = block;
        m_BlockBegin = begin;
        m_End = end;
    }
    int64_t offset = position - int64_t(block) * m_BlockSize;
    // The offset is clamped to the bytes given, so an empty block keeps m_Cur at its start.
    m_Cur = m_BlockBegin + std::min<int64_t>(offset, m_End - m_BlockBegin);
}

void BlockCacheWriter::WriteSlow(const void* data, size_t count)
{
    if (m_Source == nullptr || m_BlockSize <= 0 || count == 0)
        return;
    // WriteOutsideBlock sends back pieces of at most one block, so the two methods cannot call
    // each other endlessly. The limit also means that a piece touches at most two blocks, which
    // the split below needs.
    if (count > static_cast<size_t>(m_BlockSize))
    {
        WriteOutsideBlock(data, count);
        return;
    }
    const uint8_t* in = static_cast<const uint8_t*>(data);
    int64_t position = GetPosition();
    size_t here = std::min(count, static_cast<size_t>(m_End - m_Cur));
    if (here > 0)
    {
        std::memcpy(m_Cur, in, here);
        m_Cur += here;
    }
    // With 256-byte blocks, 10 bytes at 250 put 6 into block 0. Locking for position 260 gives
    // block 1 with m_Cur at offset 4, and the other 4 bytes go to its start. A piece ending at 256
    // moves on to block 1 too.
    LockBlockAt(position + static_cast<int64_t>(count));
    // The rest goes to the start of the new block, just before the position reached. A source
    // that cannot be written gives an empty block and the bytes are dropped.
    size_t rest = count - here;
    if (rest > 0 && static_cast<size_t>(m_Cur - m_BlockBegin) >= rest)
        std::memcpy(m_Cur - rest, in + here, rest);
}

void BlockCacheWriter::WriteOutsideBlock(const void* data, size_t count)
{
    if (m_Source == nullptr || m_BlockSize <= 0)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    while (count > 0)
    {
        size_t piece = std::min<size_t>(count, static_cast<size_t>(m_BlockSize));
        WriteSlow(in, piece);
        in += piece;
        count -= piece;
    }
}

void BlockCacheWriter::WriteTypelessData(const void* data, size_t count)
{
    if (count == 0)
        return;
    Write(data, count);
    Align();
}

void BlockCacheWriter::Align()
{
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    // Negating and keeping two bits gives the distance to the next multiple of 4: offset 6 gives
    // 2, offset 8 gives 0.
    size_t padding = static_cast<size_t>(-(m_Cur - m_BlockBegin)) & 3;
    Write(zeros, padding);
}

bool BlockCacheWriter::CompleteWriting()
{
    if (m_Source == nullptr)
        return false;
    // Read first, since the reset below loses it. The block is released before SetFileLength,
    // which may move or cut the memory it points into.
    int64_t position = GetPosition();
    UnlockBlock();
    m_Block = -1;
    m_Cur = m_BlockBegin = m_End = BlockCacher::EmptyBlock();
    return m_Source->SetFileLength(position);
}

// ---------------------------------------------------------------------------------------------
// ResourceImage

ResourceImage::ResourceImage(const std::string& path, bool streaming)
    : m_Path(path), m_Streaming(streaming)
{
    // m_Data stays null, so GetDataAt gives null for a streaming image whatever is asked.
    if (streaming)
        return;
    // A missing file has length 0 and then fails to read like any other.
    m_Size = GetFileLength(path);
    m_Data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m_Size)]);
    if (m_Data == nullptr)
        m_Size = 0;
    // After a failed read m_Size stays, so GetDataAt still gives pointers, to zeros; after a
    // failed allocation it gives null.
    if (m_Data == nullptr || !ReadFileRange(path, m_Data.get(), 0, m_Size))
    {
        // Whatever a failed read left is replaced by zeros.
        if (m_Data != nullptr)
            std::memset(m_Data.get(), 0, static_cast<size_t>(m_Size));
        ErrorString("Resource image couldn't be loaded completely");
    }
}

bool ResourceImage::KeepLiveBorrowers(const std::function<bool(InstanceID)>& isAlive)
{
    // An object that is gone stays counted until this runs, so HasBorrowers alone may answer true
    // too long.
    std::erase_if(m_Borrowers, [&](InstanceID id) { return !isAlive(id); });
    return !m_Borrowers.empty();
}

const void* ResourceImage::GetDataAt(int64_t offset, int64_t size) const
{
    // Comparing size with m_Size - offset avoids an overflowing sum. In an image of 100 bytes, 10
    // bytes at 90 pass and 11 give null; 0 bytes at 100 give a pointer just past the end.
    if (m_Data == nullptr || offset < 0 || size < 0 || offset > m_Size || size > m_Size - offset)
        return nullptr;
    return m_Data.get() + offset;
}
