#pragma once
// The Remapper gives every object stored in a serialized file a stable instance ID for the run
// and answers which file and path ID an instance ID stands for. File objects get positive even
// IDs (2, 4, ...); run-time objects count down from negative IDs, so the two never meet.
//
// One block of IDs can be reserved for a whole file: while it is reserved, path ID p of that
// file is first + 2 x p without any map entry.
//
// The Remapper has no lock of its own: its owner, the persistent manager, calls it only under its
// file-table lock. The pool behind the maps is not thread-safe for the same reason.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Utilities/MemoryPool.h"

// The key of a stored object: the file's index in the persistent manager's path table and the
// object's path ID inside that file.
struct SerializedObjectIdentifier
{
    int32_t serializedFileIndex = -1;
    LocalIdentifierInFile localIdentifierInFile = 0;

    SerializedObjectIdentifier() = default;
    SerializedObjectIdentifier(int32_t fileIndex, LocalIdentifierInFile pathID)
        : serializedFileIndex(fileIndex), localIdentifierInFile(pathID)
    {
    }

    bool operator<(const SerializedObjectIdentifier& other) const
    {
        if (serializedFileIndex != other.serializedFileIndex)
            return serializedFileIndex < other.serializedFileIndex;
        return localIdentifierInFile < other.localIdentifierInFile;
    }
    bool operator==(const SerializedObjectIdentifier& other) const = default;
};

// Fixed-size pools for the nodes of node-based containers: one MemoryPool per node size, made
// on first use. Not thread-safe.
class NodePoolSet
{
public:
    NodePoolSet(const char* name, uint32_t chunkSize) : m_Name(name), m_ChunkSize(chunkSize) {}
    NodePoolSet(const NodePoolSet&) = delete;
    NodePoolSet& operator=(const NodePoolSet&) = delete;

    MemoryPool& PoolForSize(size_t blockSize);
    size_t GetPoolCount() const { return m_Pools.size(); }
    const MemoryPool& GetPool(size_t index) const { return *m_Pools[index]; }

private:
    const char* m_Name;
    uint32_t m_ChunkSize;
    std::vector<std::unique_ptr<MemoryPool>> m_Pools;
};

// A std allocator that takes single nodes from a NodePoolSet; anything larger than one element
// (std::map never asks for it) goes to the heap.
template<class T>
class NodePoolAllocator
{
public:
    typedef T value_type;

    explicit NodePoolAllocator(NodePoolSet& pools) : m_Pools(&pools) {}
    template<class U>
    NodePoolAllocator(const NodePoolAllocator<U>& other) : m_Pools(other.m_Pools)
    {
    }

    T* allocate(size_t count)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t), "pool blocks are max_align_t aligned chunks");
        if (count != 1)
            return std::allocator<T>().allocate(count);
        // Blocks are cut at multiples of sizeof(T) from aligned chunks, so each is aligned for T.
        void* block = m_Pools->PoolForSize(sizeof(T)).AllocateBlock();
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* pointer, size_t count)
    {
        if (count != 1)
            std::allocator<T>().deallocate(pointer, count);
        else
            m_Pools->PoolForSize(sizeof(T)).Deallocate(pointer);
    }

    template<class U>
    bool operator==(const NodePoolAllocator<U>& other) const
    {
        return m_Pools == other.m_Pools;
    }

private:
    template<class U>
    friend class NodePoolAllocator;
    NodePoolSet* m_Pools;
};

class Remapper
{
public:
    enum
    {
        kPoolChunkSize = 16384,
    };

    Remapper();
    ~Remapper();
    Remapper(const Remapper&) = delete;
    Remapper& operator=(const Remapper&) = delete;

    // The ID of a stored object, made on first request. Inside the reserved block's file and
    // path range the ID is computed and no entry is made.
    InstanceID GetOrCreateInstanceID(const SerializedObjectIdentifier& identifier);
    // False with (-1, 0) when the ID stands for no stored object known here.
    bool InstanceIDToSerializedObjectIdentifier(InstanceID id, SerializedObjectIdentifier& identifier) const;
    // Forgets one object; IDs of the reserved block have no entries and are not affected.
    void RemoveInstanceID(InstanceID id);
    // Forgets every object of the file and appends their IDs.
    void RemoveFile(int32_t serializedFileIndex, std::vector<InstanceID>& removed);
    // Adds the IDs of the file whose objects are in memory. Reads the instance-ID map without
    // ObjectCreationLock: the caller's file-table lock is the guard.
    void GetLoadedInstanceIDsOfFile(int32_t serializedFileIndex, std::set<InstanceID>& loaded) const;

    // Reserves first = highest + 2 ... first + 2 x highestPathID for the file. Refused (false, with
    // an assertion) when a block is already reserved, when highestPathID is negative, or when the
    // block would pass the largest instance ID.
    bool ReserveBlock(int32_t serializedFileIndex, LocalIdentifierInFile highestPathID);
    // The block's IDs are never handed out again: the highest ID stays past them.
    void ReleaseBlock();
    bool IsBlockReserved() const { return m_BlockFileIndex != -1; }
    InstanceID GetBlockFirstID() const { return m_BlockFirstID; }
    InstanceID GetBlockLastID() const { return m_BlockLastID; }

    // Raises the highest handed-out ID to floor when it is below.
    void RaiseInstanceIDFloor(InstanceID floor);
    InstanceID GetHighestInstanceID() const { return m_HighestInstanceID; }

    // Number of map entries (objects known outside the reserved block).
    size_t GetEntryCount() const { return m_IdentifierToInstanceID.size(); }
    const NodePoolSet& GetPools() const { return m_Pools; }

private:
    typedef std::map<SerializedObjectIdentifier, InstanceID, std::less<SerializedObjectIdentifier>,
                     NodePoolAllocator<std::pair<const SerializedObjectIdentifier, InstanceID>>>
        IdentifierToInstanceIDMap;
    typedef std::map<InstanceID, SerializedObjectIdentifier, std::less<InstanceID>,
                     NodePoolAllocator<std::pair<const InstanceID, SerializedObjectIdentifier>>>
        InstanceIDToIdentifierMap;

    // Range [begin, end) of the file's entries in the identifier map.
    IdentifierToInstanceIDMap::const_iterator FileBegin(int32_t serializedFileIndex) const;
    IdentifierToInstanceIDMap::const_iterator FileEnd(int32_t serializedFileIndex) const;

    // Declared first so that it outlives both maps.
    NodePoolSet m_Pools;
    IdentifierToInstanceIDMap m_IdentifierToInstanceID;
    InstanceIDToIdentifierMap m_InstanceIDToIdentifier;

    InstanceID m_HighestInstanceID = 0;
    InstanceID m_BlockFirstID = 0;
    InstanceID m_BlockLastID = 0;
    int32_t m_BlockFileIndex = -1;
    LocalIdentifierInFile m_BlockHighestPathID = 0;
};
