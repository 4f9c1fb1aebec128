#pragma once
// Block storage under every object read and write.
//
// A block source (BlockCacher) hands out fixed-size blocks of a file, of a web stream's memory
// blocks or of a growable byte vector. BlockCacheReader reads values from the block it holds
// with one pointer test per value and falls back to an out-of-line path at block ends, where
// every access is tested against the source's length and the range of the object being read.
// BlockCacheWriter writes through the blocks of a writable source.
//
// Positions and lengths are 64-bit; block indices are int. Blocks begin at multiples of the
// block size, and every block size is a multiple of 4, so aligning within a block aligns
// relative to the start of the source.
//
// None of these classes locks: a reader, a writer and a memory source belong to one thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Runtime/BaseClasses/InstanceID.h"

class BlockCacher
{
public:
    virtual ~BlockCacher() = default;

    // Locks block `block` for reading: [begin, end) are its bytes, at most one block size and
    // never past the source's length. A block wholly past the length gives begin == end.
    virtual void LockCacheBlock(int block, uint8_t*& begin, uint8_t*& end) = 0;
    // Locks block `block` for writing. Only writable sources implement it; the others give an
    // empty block, which holds no lock (nothing is unlocked for it), and writes are dropped.
    virtual void LockCacheBlockForWriting(int block, uint8_t*& begin, uint8_t*& end);
    virtual void UnlockCacheBlock(int block) = 0;
    // Sets the length; true when done. Only writable sources can.
    virtual bool SetFileLength(int64_t length) { return false; }
    virtual int64_t GetFileLength() const = 0;
    // Copies count bytes at position into destination without going through the block locks.
    // Bytes outside the source are given as zeros.
    virtual void DirectRead(void* destination, int64_t position, size_t count) = 0;
    // Kept in the interface for its users; no source implements it.
    virtual bool ReservedOperation(void* data, int64_t position, int64_t count) { return false; }
    virtual int GetBlockSize() const = 0;
    // The name used in messages.
    virtual std::string GetPathName() const = 0;

    // A valid address to give for an empty block (begin == end); never written to.
    static uint8_t* EmptyBlock();
};

// The 102400-byte memory blocks of a decompressed web stream; the blocks belong to the stream,
// which outlives this source.
class MemoryBlockListCacher : public BlockCacher
{
public:
    enum { kBlockSize = 102400 };

    // A length beyond the blocks given is cut to them.
    MemoryBlockListCacher(const std::vector<uint8_t*>& blocks, int64_t length);

    void LockCacheBlock(int block, uint8_t*& begin, uint8_t*& end) override;
    void UnlockCacheBlock(int block) override {}
    int64_t GetFileLength() const override { return m_Length; }
    void DirectRead(void* destination, int64_t position, size_t count) override;
    int GetBlockSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "none"; }

private:
    std::vector<uint8_t*> m_Blocks;
    int64_t m_Length;
};

// 256-byte blocks over a growable byte vector that the caller owns and keeps alive. Writing
// block k first grows the vector to at least (k + 1) x 256 bytes; setting the length resizes it.
class MemoryStreamCacher : public BlockCacher
{
public:
    enum { kBlockSize = 256 };

    // The length starts as the vector's size.
    explicit MemoryStreamCacher(std::vector<uint8_t>& data);

    void LockCacheBlock(int block, uint8_t*& begin, uint8_t*& end) override;
    void LockCacheBlockForWriting(int block, uint8_t*& begin, uint8_t*& end) override;
    void UnlockCacheBlock(int block) override { --m_LockCount; }
    bool SetFileLength(int64_t length) override;
    int64_t GetFileLength() const override { return m_Length; }
    void DirectRead(void* destination, int64_t position, size_t count) override;
    int GetBlockSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "MemoryStream"; }

    // Locks taken and not yet released.
    int GetLockCount() const { return m_LockCount; }

private:
    // The readable bytes: the length, but never more than the vector holds.
    int64_t GetReadableLength() const;

    std::vector<uint8_t>& m_Data;
    int64_t m_Length;
    int m_LockCount = 0;
};

// Reads one object's byte range [start, start + size) of a block source. Between InitRead and
// EndRead it holds exactly one block lock. The block it holds is clipped to the range end, so
// the inline fast path never reads outside the object.
//
// Every access that leaves the block is tested against the source's length and the range. The
// first failure logs the corruption message and marks the reader out of bounds; from then on
// every read that leaves the current block gives zeros and does not move the position.
class BlockCacheReader
{
public:
    BlockCacheReader();
    ~BlockCacheReader();
    BlockCacheReader(const BlockCacheReader&) = delete;
    BlockCacheReader& operator=(const BlockCacheReader&) = delete;

    void InitRead(BlockCacher& source, int64_t start, int64_t size);
    // Tests the position reached against the range, releases the block and returns the position.
    int64_t EndRead();

    // count bytes into destination (zeros where they cannot be read). Also the bulk read of
    // element arrays: whole blocks in the middle are copied straight from the source.
    void Read(void* destination, size_t count)
    {
        // count - 1 wraps for 0: empty reads take the outer path, so that a null destination
        // never reaches memcpy.
        if (count - 1 < static_cast<size_t>(m_End - m_Cur))
        {
            std::memcpy(destination, m_Cur, count);
            m_Cur += count;
        }
        else
            ReadOutsideBlock(destination, count);
    }
    template<class T> void ReadValue(T& value) { Read(&value, sizeof(T)); }

    // A read of at most a few blocks that leaves the current block, block by block.
    void ReadSlow(void* destination, size_t count);

    void Skip(size_t count)
    {
        if (count <= static_cast<size_t>(m_End - m_Cur))
            m_Cur += count;
        else
            SkipOutsideBlock(count);
    }
    // Moves up to a multiple of 4 counted from the start of the range (the object), as the writer
    // aligned it: a file may begin at any offset of its source (a web stream's memory blocks).
    void Align() { Skip(static_cast<size_t>(-(GetPosition() - m_RangeStart)) & 3); }
    // Reads (or skips, when destination is null) count bytes, then aligns; nothing when count is 0.
    void ReadTypelessData(size_t count, void* destination);

    // Absolute position in the source.
    int64_t GetPosition() const { return m_BlockPosition + (m_Cur - m_BlockBegin); }
    void SetPosition(int64_t position);

    // True when [position, position + count) lies in the source and in the range. The first
    // failure logs the corruption message and sets the out-of-bounds flag; once the flag is set
    // nothing is tested and the answer is false.
    bool CheckRange(int64_t position, int64_t count);
    bool IsOutOfBounds() const { return m_OutOfBounds; }
    // Bytes from the position to the range end or the source end, whichever comes first (0 past
    // it); lets a caller test a stored count before it allocates for it.
    int64_t GetBytesRemaining() const;

    BlockCacher* GetSource() const { return m_Source; }
    int64_t GetRangeStart() const { return m_RangeStart; }
    int64_t GetRangeEnd() const { return m_RangeEnd; }

private:
    void ReadOutsideBlock(void* destination, size_t count);
    void SkipOutsideBlock(size_t count);
    void LockBlock(int block);
    void UnlockBlock();
    void ReportCorruption();

    uint8_t* m_Cur;
    uint8_t* m_BlockBegin;
    uint8_t* m_End;
    BlockCacher* m_Source = nullptr;
    int m_Block = -1;
    int m_BlockSize = 0;
    int64_t m_BlockPosition = 0; // absolute position of m_BlockBegin
    int64_t m_RangeStart = 0;
    int64_t m_RangeEnd = 0;
    bool m_OutOfBounds = false;
};

// Writes a byte stream through the blocks of a writable source from position 0. It holds one
// block lock from Init to CompleteWriting. A write that ends exactly at a block end moves on to
// the next block at once.
class BlockCacheWriter
{
public:
    BlockCacheWriter();
    ~BlockCacheWriter();
    BlockCacheWriter(const BlockCacheWriter&) = delete;
    BlockCacheWriter& operator=(const BlockCacheWriter&) = delete;

    // options: the option word of the writing visitor, kept for its transfer functions.
    void Init(BlockCacher& source, uint32_t options = 0);
    // Releases the block and sets the source's length to the position; the source's answer.
    bool CompleteWriting();

    void Write(const void* data, size_t count)
    {
        if (count == 0)
            return;
        if (count < static_cast<size_t>(m_End - m_Cur))
        {
            std::memcpy(m_Cur, data, count);
            m_Cur += count;
        }
        else
            WriteOutsideBlock(data, count);
    }
    template<class T> void WriteValue(const T& value) { Write(&value, sizeof(T)); }
    // Writes one piece of at most one block size that reaches or passes the block end.
    void WriteSlow(const void* data, size_t count);
    // Writes count bytes, then aligns; nothing when count is 0 (the reader's counterpart).
    void WriteTypelessData(const void* data, size_t count);
    // Writes zero bytes up to a multiple of 4 counted from the start of the current block.
    void Align();

    int64_t GetPosition() const { return int64_t(m_Block) * m_BlockSize + (m_Cur - m_BlockBegin); }
    // Releases the current block and locks the block holding position for writing.
    void LockBlockAt(int64_t position);

    uint32_t GetOptions() const { return m_Options; }
    BlockCacher* GetSource() const { return m_Source; }

private:
    void WriteOutsideBlock(const void* data, size_t count);
    void UnlockBlock();

    uint8_t* m_Cur;
    uint8_t* m_BlockBegin;
    uint8_t* m_End;
    int m_Block = -1;
    int m_BlockSize = 0;
    BlockCacher* m_Source = nullptr;
    uint32_t m_Options = 0;
};

// The companion bulk-data file of a serialized file. A streaming image keeps only its path;
// any other image holds the whole file in memory.
class ResourceImage
{
public:
    ResourceImage(const std::string& path, bool streaming);
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

    const uint8_t* GetData() const { return m_Data.get(); }
    int64_t GetSize() const { return m_Size; }
    const std::string& GetPath() const { return m_Path; }
    bool IsStreaming() const { return m_Streaming; }
    // The bytes [offset, offset + size) of the image; null unless all of them are inside it.
    const void* GetDataAt(int64_t offset, int64_t size) const;

    // The objects whose arrays point into the data: the image must outlive them, even when its
    // file is closed. Guarded by the owner of the image (the persistent manager's file-table lock).
    void AddBorrower(InstanceID id) { m_Borrowers.insert(id); }
    bool HasBorrowers() const { return !m_Borrowers.empty(); }
    // Forgets the borrowers that are gone; returns whether any remain.
    bool KeepLiveBorrowers(const std::function<bool(InstanceID)>& isAlive);

private:
    std::unordered_set<InstanceID> m_Borrowers; // an object read again is one borrower
    std::unique_ptr<uint8_t[]> m_Data;
    int64_t m_Size = 0;
    std::string m_Path;
    bool m_Streaming;
};
