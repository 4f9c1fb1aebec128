#pragma once
// A fixed-size block allocator: blocks of one size are cut from large chunks and recycled
// through an intrusive free list, so allocation and deallocation are one pointer read and one
// write, with no search and no per-block header. Not thread-safe: one thread at a time, or a
// lock held by the user.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Utilities/MemoryLabel.h"

class MemoryPool
{
public:
    // The free-list link lives in a free block's first word. On this 64-bit host that word is
    // pointer-sized, so the smallest block is sizeof(void*) bytes (8).
    enum { kMinBlockSize = sizeof(void*) };

    // flag and name are kept for callers and reports and change no behaviour. blockSize is raised
    // to kMinBlockSize; allocationSize is the size of each chunk and is raised to one block (with an
    // assertion) when it cannot hold one. Chunks come from label. One chunk is made at once.
    MemoryPool(bool flag, const char* name, uint32_t blockSize, uint32_t allocationSize,
               MemoryLabel& label = DefaultMemoryLabel());
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Null with the error "requested larger amount than block size!" when size exceeds the
    // block size; otherwise AllocateBlock.
    void* Allocate(size_t size);
    // A block (contents not cleared), or null when the pool is empty and cannot grow: growth is
    // disabled (silently) or the label refused a chunk ("out of memory!").
    void* AllocateBlock();
    // Returns a block of this pool to the free list head: the last freed is the first reused.
    // Null is ignored.
    void Deallocate(void* block);
    // Frees every chunk; blocks handed out become invalid. The next allocation makes a new chunk.
    void DeallocateAll();

    void SetAllowGrowth(bool allow) { m_AllowGrowth = allow; }
    bool GetAllowGrowth() const { return m_AllowGrowth; }

    uint32_t GetBlockSize() const { return m_BlockSize; }
    uint32_t GetAllocationSize() const { return m_AllocationSize; }
    uint32_t GetBlocksPerChunk() const { return m_BlocksPerChunk; }
    size_t GetChunkCount() const { return m_Chunks.size(); }
    const char* GetName() const { return m_Name; }

private:
    void AllocNewChunk();

    uint32_t m_BlockSize;
    uint32_t m_AllocationSize;
    uint32_t m_BlocksPerChunk;
    std::vector<void*> m_Chunks;
    void* m_FreeList; // first free block; each free block's first word links to the next
    bool m_AllowGrowth;
    const char* m_Name;
    MemoryLabel* m_Label;
};
