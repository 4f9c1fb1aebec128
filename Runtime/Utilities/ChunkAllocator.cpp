/*
 * Serves each request from the last block in the list by advancing its current pointer past
 * padding and piece. When the piece does not fit, a new block is appended and becomes the one in
 * use; earlier blocks are kept only until everything is freed.
 */
#include "Runtime/Utilities/ChunkAllocator.h"

#include <algorithm>

#include "Runtime/Utilities/LogAssert.h"

ChunkAllocator::ChunkAllocator(uint32_t defaultBlockSize, MemoryLabel& label)
    : m_DefaultBlockSize(defaultBlockSize)
    , m_Label(&label)
{
}

ChunkAllocator::~ChunkAllocator()
{
    FreeAllBlocks();
}

void ChunkAllocator::FreeAllBlocks()
{
    for (const Block& block : m_Blocks)
        m_Label->Free(block.start);
    m_Blocks.clear();
}

bool ChunkAllocator::AllocateNewBlock(size_t leastSize)
{
    // A request larger than the default gets a block of its own size.
    size_t size = std::max<size_t>(leastSize, m_DefaultBlockSize);
    char* start = static_cast<char*>(m_Label->Allocate(size, alignof(std::max_align_t)));
    if (start == nullptr)
        return false;
    m_Blocks.push_back(Block{start, start, size});
    return true;
}

void* ChunkAllocator::Allocate(size_t size, size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
    {
        AssertString("ChunkAllocator alignment must be a power of two");
        return nullptr;
    }

    // A fresh block starts at the heap's alignment; a stricter alignment may need padding
    // in front of the piece, so such a block gets room for it.
    size_t heapPadding = alignment > alignof(std::max_align_t) ? alignment - 1 : 0;
    // Without this test the sum below could wrap round to a small block size.
    if (size > SIZE_MAX - heapPadding)
        return nullptr;
    size_t leastSize = size + heapPadding;

    if (m_Blocks.empty() && !AllocateNewBlock(leastSize))
        return nullptr;

    auto paddingFor = [alignment](const Block& block) {
        uintptr_t current = reinterpret_cast<uintptr_t>(block.current);
        // Rounds up to the next multiple: at address 0x1005 with alignment 8 the result is 0x1008,
        // so the padding is 3. An aligned address gives 0.
        return (size_t)((((current - 1) | (alignment - 1)) + 1) - current);
    };

    Block* block = &m_Blocks.back();
    size_t padding = paddingFor(*block);
    size_t left = block->size - (size_t)(block->current - block->start);
    // Padding is compared first so that the subtraction cannot go below zero.
    if (padding > left || size > left - padding)
    {
        // The unused tail of the old block is not returned to later, since only the last block is
        // examined.
        if (!AllocateNewBlock(leastSize))
            return nullptr;
        block = &m_Blocks.back();
        padding = paddingFor(*block);
    }

    char* result = block->current + padding;
    block->current = result + size;
    return result;
}

ChunkAllocator& GetFrameChunkAllocator()
{
    // Being a function-local static, it is built on first use, even when another static
    // initialiser calls earlier.
    static ChunkAllocator allocator(kFrameChunkBlockSize);
    return allocator;
}

namespace
{
// Builds the frame allocator before the entry point runs, as the engine's global initialisers do.
struct FrameChunkAllocatorInitializer
{
    FrameChunkAllocatorInitializer() { GetFrameChunkAllocator(); }
} gFrameChunkAllocatorInitializer;
} // namespace
