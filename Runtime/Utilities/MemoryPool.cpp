#include "Runtime/Utilities/MemoryPool.h"

#include <cstring>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Blocks need not be pointer-aligned (a 20-byte block size is legal), so the link word is
// copied bytewise; this compiles to one plain load or store.
inline void* ReadLink(const void* block)
{
    void* next;
    memcpy(&next, block, sizeof(next));
    return next;
}

inline void WriteLink(void* block, void* next)
{
    memcpy(block, &next, sizeof(next));
}
} // namespace

MemoryPool::MemoryPool(bool flag, const char* name, uint32_t blockSize, uint32_t allocationSize,
                       MemoryLabel& label)
    : m_BlockSize(blockSize < kMinBlockSize ? (uint32_t)kMinBlockSize : blockSize)
    , m_AllocationSize(allocationSize)
    , m_BlocksPerChunk(0)
    , m_FreeList(nullptr)
    , m_AllowGrowth(true)
    , m_Name(name)
    , m_Label(&label)
{
    (void)flag;
    if (m_AllocationSize < m_BlockSize)
    {
        // A chunk without a whole block could never serve an allocation.
        AssertString("MemoryPool allocation size must hold at least one block");
        m_AllocationSize = m_BlockSize;
    }
    m_BlocksPerChunk = m_AllocationSize / m_BlockSize;
    AllocNewChunk();
}

MemoryPool::~MemoryPool()
{
    DeallocateAll();
}

void MemoryPool::AllocNewChunk()
{
    if (!m_AllowGrowth)
        return;

    char* chunk = static_cast<char*>(m_Label->Allocate(m_AllocationSize, alignof(std::max_align_t)));
    if (chunk == nullptr)
    {
        ErrorString("out of memory!");
        return;
    }
    m_Chunks.push_back(chunk);

    // Thread the blocks in address order so that consecutive allocations are adjacent.
    char* block = chunk;
    for (uint32_t i = 0; i + 1 < m_BlocksPerChunk; ++i, block += m_BlockSize)
        WriteLink(block, block + m_BlockSize);
    WriteLink(block, m_FreeList);
    m_FreeList = chunk;
}

void* MemoryPool::Allocate(size_t size)
{
    if (size > m_BlockSize)
    {
        ErrorString("requested larger amount than block size!");
        return nullptr;
    }
    return AllocateBlock();
}

void* MemoryPool::AllocateBlock()
{
    if (m_FreeList == nullptr)
    {
        AllocNewChunk();
        if (m_FreeList == nullptr)
            return nullptr;
    }
    void* block = m_FreeList;
    m_FreeList = ReadLink(block);
    return block;
}

void MemoryPool::Deallocate(void* block)
{
    if (block == nullptr)
        return;
    WriteLink(block, m_FreeList);
    m_FreeList = block;
}

void MemoryPool::DeallocateAll()
{
    for (void* chunk : m_Chunks)
        m_Label->Free(chunk);
    m_Chunks.clear(); // keeps the array's storage for the next chunks
    m_FreeList = nullptr;
}
