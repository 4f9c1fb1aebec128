#pragma once
// A bump allocator for scratch memory whose life ends together: pieces are cut from a list of
// heap blocks by moving one pointer, and all blocks are freed at once. There is no per-piece free.
// Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Utilities/MemoryLabel.h"

class ChunkAllocator
{
public:
    // Blocks are at least defaultBlockSize bytes and come from label.
    explicit ChunkAllocator(uint32_t defaultBlockSize, MemoryLabel& label = DefaultMemoryLabel());
    ~ChunkAllocator();
    ChunkAllocator(const ChunkAllocator&) = delete;
    ChunkAllocator& operator=(const ChunkAllocator&) = delete;

    // size bytes (not cleared) at a multiple of alignment, a power of two. Null when alignment is
    // not a power of two or the label refuses a new block.
    void* Allocate(size_t size, size_t alignment = alignof(std::max_align_t));
    // The allocation of callers that take memory through the chunk allocator as a plain
    // allocator: alignment 4.
    void* AllocateAligned4(size_t size) { return Allocate(size, 4); }

    // Frees every block and empties the block list; every piece handed out becomes invalid.
    void FreeAllBlocks();

    size_t GetBlockCount() const { return m_Blocks.size(); }
    bool HasBlocks() const { return !m_Blocks.empty(); }
    // Size in bytes of the block at index (allocation order).
    size_t GetBlockSize(size_t index) const { return m_Blocks[index].size; }
    uint32_t GetDefaultBlockSize() const { return m_DefaultBlockSize; }

private:
    struct Block
    {
        char* start;
        char* current; // first free byte
        size_t size;
    };

    // Appends a block of max(leastSize, default block size) bytes; false when the label refuses.
    bool AllocateNewBlock(size_t leastSize);

    std::vector<Block> m_Blocks; // in allocation order
    uint32_t m_DefaultBlockSize;
    MemoryLabel* m_Label;
};

// The frame allocator: default blocks of 2 MB (kFrameChunkBlockSize), built before the entry
// point. Short-lived scratch memory of one frame; the player loop frees its blocks
// (FreeAllBlocks) at the end of every frame in which it holds any.
enum { kFrameChunkBlockSize = 2 * 1024 * 1024 };
ChunkAllocator& GetFrameChunkAllocator();
