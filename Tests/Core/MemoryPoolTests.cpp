// The fixed-size block pool and the bump chunk allocator.

#include "Runtime/Utilities/ChunkAllocator.h"
#include "Runtime/Utilities/MemoryPool.h"

#include "CoreTestSupport.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// A label that refuses allocations while told to and counts what it hands out.
class RefusingLabel : public MemoryLabel
{
public:
    RefusingLabel() : MemoryLabel("Refusing") {}
    void* Allocate(size_t size, size_t alignment) override
    {
        if (refuse)
            return nullptr;
        ++live;
        return MemoryLabel::Allocate(size, alignment);
    }
    void Free(void* memory) override
    {
        --live;
        MemoryLabel::Free(memory);
    }
    bool refuse = false;
    int live = 0;
};

uintptr_t Address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// ---- MemoryPool ----

struct PoolCase
{
    uint32_t blockSize, allocationSize;
    uint32_t expectedBlockSize, expectedBlocksPerChunk;
};

TEST(MemoryPoolTest, FreshChunkHandsOutAdjacentBlocksThenGrowsAndReusesLastFreedFirst)
{
    // Blocks are at least pointer-sized: the free-list link lives in them.
    const PoolCase cases[] = {
        {0, 64, 8, 8},
        {1, 64, 8, 8},
        {20, 32768, 20, 1638}, // block size need not be a multiple of the link size
        {104, 65536, 104, 630},
        {408, 65536, 408, 160},
    };
    for (const PoolCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "block size " << c.blockSize);
        MemoryPool pool(true, "mempoolalloc", c.blockSize, c.allocationSize);
        EXPECT_EQ(c.expectedBlockSize, pool.GetBlockSize());
        EXPECT_EQ(c.expectedBlocksPerChunk, pool.GetBlocksPerChunk());
        EXPECT_EQ(1u, pool.GetChunkCount()); // made at construction

        std::vector<char*> blocks;
        for (uint32_t i = 0; i < c.expectedBlocksPerChunk; ++i)
        {
            char* block = static_cast<char*>(pool.Allocate(c.expectedBlockSize));
            ASSERT_NE(nullptr, block);
            memset(block, 0xAB, c.expectedBlockSize); // the whole block is ours
            blocks.push_back(block);
        }
        for (size_t i = 1; i < blocks.size(); ++i)
            ASSERT_EQ(Address(blocks[0]) + i * c.expectedBlockSize, Address(blocks[i]));
        EXPECT_EQ(1u, pool.GetChunkCount());

        void* extra = pool.AllocateBlock();
        ASSERT_NE(nullptr, extra);
        EXPECT_EQ(2u, pool.GetChunkCount());

        pool.Deallocate(blocks[3]);
        pool.Deallocate(nullptr); // ignored
        pool.Deallocate(blocks[1]);
        pool.Deallocate(extra);
        EXPECT_EQ(extra, pool.AllocateBlock());
        EXPECT_EQ(blocks[1], pool.AllocateBlock());
        EXPECT_EQ(blocks[3], pool.AllocateBlock());
        EXPECT_EQ(2u, pool.GetChunkCount());
    }
}

TEST(MemoryPoolTest, RequestAboveBlockSizeIsRefusedWithoutTouchingThePool)
{
    LogRecorder log;
    MemoryPool pool(false, "Remapper pool", 24, 16384);
    void* exact = pool.Allocate(24);
    ASSERT_NE(nullptr, exact);
    EXPECT_EQ(0, log.Count("requested larger amount than block size!"));

    EXPECT_EQ(nullptr, pool.Allocate(25));
    EXPECT_EQ(1, log.Count("requested larger amount than block size!"));
    // The refused request took no block: the next one follows the first.
    EXPECT_EQ(Address(exact) + 24, Address(pool.Allocate(1)));
}

TEST(MemoryPoolTest, DeallocateAllDropsEveryChunkAndTheNextAllocationMakesOne)
{
    RefusingLabel label;
    MemoryPool pool(true, "SceneSlot", 104, 1040, label); // 10 blocks per chunk
    for (int i = 0; i < 25; ++i)
        ASSERT_NE(nullptr, pool.AllocateBlock());
    EXPECT_EQ(3u, pool.GetChunkCount());
    EXPECT_EQ(3, label.live);

    pool.DeallocateAll();
    EXPECT_EQ(0u, pool.GetChunkCount());
    EXPECT_EQ(0, label.live);

    ASSERT_NE(nullptr, pool.AllocateBlock());
    EXPECT_EQ(1u, pool.GetChunkCount());
}

TEST(MemoryPoolTest, PoolThatMayNotGrowReturnsNullSilentlyOnceEmpty)
{
    LogRecorder log;
    MemoryPool pool(true, "IntermediateRenderer", 408, 408 * 3);
    pool.SetAllowGrowth(false);
    void* blocks[3];
    for (void*& block : blocks)
        ASSERT_NE(nullptr, block = pool.AllocateBlock());
    EXPECT_EQ(nullptr, pool.AllocateBlock());
    EXPECT_EQ(1u, pool.GetChunkCount());

    pool.Deallocate(blocks[0]); // freed blocks still serve
    EXPECT_EQ(blocks[0], pool.AllocateBlock());

    pool.DeallocateAll();
    EXPECT_EQ(nullptr, pool.AllocateBlock());
    EXPECT_EQ(0u, pool.GetChunkCount());
    EXPECT_TRUE(log.entries().empty());

    pool.SetAllowGrowth(true);
    EXPECT_NE(nullptr, pool.AllocateBlock());
}

TEST(MemoryPoolTest, RefusedChunkReportsOutOfMemoryAndLeavesThePoolUsable)
{
    LogRecorder log;
    RefusingLabel label;
    label.refuse = true;
    MemoryPool pool(true, "mempoolalloc", 16, 32768, label);
    EXPECT_EQ(1, log.Count("out of memory!"));
    EXPECT_EQ(0u, pool.GetChunkCount());
    EXPECT_EQ(nullptr, pool.Allocate(16));
    EXPECT_EQ(2, log.Count("out of memory!"));

    label.refuse = false;
    EXPECT_NE(nullptr, pool.Allocate(16));
    EXPECT_EQ(1u, pool.GetChunkCount());
}

TEST(MemoryPoolTest, ChunkSmallerThanABlockIsRaisedToOneBlock)
{
    LogRecorder log;
    MemoryPool pool(true, "mempoolalloc", 64, 16);
    EXPECT_EQ(1u, log.entries().size());
    EXPECT_EQ(1u, pool.GetBlocksPerChunk());
    EXPECT_EQ(64u, pool.GetAllocationSize());
    char* a = static_cast<char*>(pool.Allocate(64));
    char* b = static_cast<char*>(pool.Allocate(64));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    memset(a, 1, 64);
    memset(b, 2, 64);
    EXPECT_EQ(2u, pool.GetChunkCount());
}

// ---- ChunkAllocator ----

TEST(ChunkAllocatorTest, PiecesFollowEachOtherAtTheirAlignmentInOneBlock)
{
    ChunkAllocator allocator(kFrameChunkBlockSize);
    EXPECT_FALSE(allocator.HasBlocks());

    char* a = static_cast<char*>(allocator.Allocate(3, 4));
    char* b = static_cast<char*>(allocator.Allocate(4, 4));
    EXPECT_EQ(Address(a) + 4, Address(b));
    EXPECT_EQ(1u, allocator.GetBlockCount());
    EXPECT_EQ((size_t)2097152, allocator.GetBlockSize(0));

    struct Step
    {
        size_t size, alignment;
        size_t expectedOffset; // from a; blocks start at the heap's 16-byte alignment
    };
    // a: [0,3), b: [4,8)
    const Step steps[] = {
        {1, 1, 8},
        {2, 2, 10},
        {8, 16, 16},
        {1, 4, 24},
        {3, 1, 25},
        {4, 8, 32},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << "size " << s.size << " alignment " << s.alignment);
        char* p = static_cast<char*>(allocator.Allocate(s.size, s.alignment));
        EXPECT_EQ(Address(a) + s.expectedOffset, Address(p));
    }
    // Beyond the heap's alignment: the next multiple of 64 after the last piece's end (36).
    uintptr_t p64 = Address(allocator.Allocate(4, 64));
    EXPECT_EQ(0u, p64 % 64);
    EXPECT_GE(p64, Address(a) + 36);
    EXPECT_LT(p64, Address(a) + 36 + 64);
    EXPECT_EQ(p64 + 4, Address(allocator.AllocateAligned4(1)));
    EXPECT_EQ(1u, allocator.GetBlockCount());
}

TEST(ChunkAllocatorTest, RequestsThatDoNotFitGetANewBlockSizedForThem)
{
    ChunkAllocator allocator(1024);
    char* first = static_cast<char*>(allocator.Allocate(1000, 4));
    ASSERT_NE(nullptr, first);

    // Larger than the default: a block of exactly its size.
    char* big = static_cast<char*>(allocator.Allocate(4096, 4));
    ASSERT_EQ(2u, allocator.GetBlockCount());
    EXPECT_EQ(4096u, allocator.GetBlockSize(1));
    memset(big, 0, 4096);

    // The full block is left behind: a small request gets a new block of the default size.
    char* small = static_cast<char*>(allocator.Allocate(100, 8));
    ASSERT_EQ(3u, allocator.GetBlockCount());
    EXPECT_EQ(1024u, allocator.GetBlockSize(2));
    memset(small, 0, 100);

    // Padding counts against the room left (offsets within the 16-byte aligned block).
    allocator.Allocate(900, 4); // [100, 1000)
    allocator.Allocate(1, 1);   // [1000, 1001)
    ASSERT_NE(nullptr, allocator.Allocate(16, 8)); // padded to 1008, ends at 1024: fits
    EXPECT_EQ(3u, allocator.GetBlockCount());
    allocator.Allocate(1, 1); // no room left
    EXPECT_EQ(4u, allocator.GetBlockCount());
    allocator.Allocate(1015, 16); // 1 + 1015 bytes would fit, padded to 16 they do not
    EXPECT_EQ(5u, allocator.GetBlockCount());

    // A stricter alignment than the heap's on an over-size request still fits the whole piece.
    char* aligned = static_cast<char*>(allocator.Allocate(8192, 4096));
    ASSERT_NE(nullptr, aligned);
    EXPECT_EQ(0u, Address(aligned) % 4096);
    memset(aligned, 0, 8192);
}

TEST(ChunkAllocatorTest, FreeAllBlocksEmptiesTheListAndRefusalsReturnNull)
{
    LogRecorder log;
    RefusingLabel label;
    ChunkAllocator allocator(256, label);
    allocator.Allocate(200, 4);
    allocator.Allocate(200, 4);
    EXPECT_EQ(2, label.live);

    allocator.FreeAllBlocks();
    EXPECT_FALSE(allocator.HasBlocks());
    EXPECT_EQ(0, label.live);

    label.refuse = true;
    EXPECT_EQ(nullptr, allocator.Allocate(8, 4));
    EXPECT_FALSE(allocator.HasBlocks());
    label.refuse = false;

    EXPECT_EQ(nullptr, allocator.Allocate(8, 3)); // not a power of two
    EXPECT_EQ(1u, log.entries().size());
    EXPECT_NE(nullptr, allocator.Allocate(8, 4));
    EXPECT_EQ(1u, allocator.GetBlockCount());
}

TEST(ChunkAllocatorTest, FrameAllocatorHasTwoMegabyteBlocks)
{
    ChunkAllocator& frame = GetFrameChunkAllocator();
    EXPECT_EQ(&frame, &GetFrameChunkAllocator());
    EXPECT_EQ(2097152u, frame.GetDefaultBlockSize());
    ASSERT_NE(nullptr, frame.Allocate(64, 16));
    EXPECT_EQ(2097152u, frame.GetBlockSize(0));
    frame.FreeAllBlocks();
    EXPECT_FALSE(frame.HasBlocks());
}
} // namespace
