/*
 * Keeps a two-way mapping between the place of a stored object (file index and path ID) and its
 * instance ID, in two maps that have to change together. New IDs come from one counter that goes
 * up in steps of two and is not lowered here, so a removed ID is not handed out again. One file at
 * a time can instead own a reserved block, whose IDs are computed from the path ID and never enter
 * the maps. Map nodes come from pools chosen by block size.
 */
#include "Runtime/Serialize/Remapper.h"

#include <limits>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/LogAssert.h"

// The pools are held by pointer, so a returned reference stays valid when a later size makes the
// vector grow.
MemoryPool& NodePoolSet::PoolForSize(size_t blockSize)
{
    for (const std::unique_ptr<MemoryPool>& pool : m_Pools)
    {
        if (pool->GetBlockSize() == blockSize)
            return *pool;
    }
    m_Pools.push_back(std::make_unique<MemoryPool>(true, m_Name, uint32_t(blockSize), m_ChunkSize));
    return *m_Pools.back();
}

Remapper::Remapper()
    : m_Pools("Remapper pool", kPoolChunkSize),
      m_IdentifierToInstanceID(IdentifierToInstanceIDMap::allocator_type(m_Pools)),
      m_InstanceIDToIdentifier(InstanceIDToIdentifierMap::allocator_type(m_Pools))
{
}

Remapper::~Remapper()
{
    // The maps give their nodes back before the pools (declared first) free the chunks.
    m_IdentifierToInstanceID.clear();
    m_InstanceIDToIdentifier.clear();
}

InstanceID Remapper::GetOrCreateInstanceID(const SerializedObjectIdentifier& identifier)
{
    // Only the block's own path range is computed: any other path ID would land on IDs that the
    // map hands out after the block.
    if (m_BlockFileIndex != -1 && identifier.serializedFileIndex == m_BlockFileIndex &&
        identifier.localIdentifierInFile >= 0 && identifier.localIdentifierInFile <= m_BlockHighestPathID)
        return InstanceID(m_BlockFirstID + 2 * identifier.localIdentifierInFile);

    // Inserting a placeholder 0 finds an existing entry or claims the place for a new one in a
    // single lookup.
    auto [entry, inserted] = m_IdentifierToInstanceID.insert({identifier, 0});
    if (!inserted)
        return entry->second;

    if (m_HighestInstanceID > std::numeric_limits<InstanceID>::max() - 2)
    {
        ErrorString("The instance IDs of serialized objects are exhausted");
        // Without this the placeholder would stay, and the next call would return 0 as a known ID.
        m_IdentifierToInstanceID.erase(entry);
        return 0;
    }
    m_HighestInstanceID += 2;
    entry->second = m_HighestInstanceID;
    m_InstanceIDToIdentifier.insert({m_HighestInstanceID, identifier});
    return m_HighestInstanceID;
}

bool Remapper::InstanceIDToSerializedObjectIdentifier(InstanceID id, SerializedObjectIdentifier& identifier) const
{
    // Block IDs have no map entry, so the path ID is computed back: with a first ID of 102, ID 108
    // gives (108 - 102) / 2 = 3.
    if (m_BlockFileIndex != -1 && id >= m_BlockFirstID && id <= m_BlockLastID)
    {
        identifier.serializedFileIndex = m_BlockFileIndex;
        identifier.localIdentifierInFile = (id - m_BlockFirstID) / 2;
        return true;
    }
    auto found = m_InstanceIDToIdentifier.find(id);
    if (found == m_InstanceIDToIdentifier.end())
    {
        identifier.serializedFileIndex = -1;
        identifier.localIdentifierInFile = 0;
        return false;
    }
    identifier = found->second;
    return true;
}

void Remapper::RemoveInstanceID(InstanceID id)
{
    auto found = m_InstanceIDToIdentifier.find(id);
    if (found == m_InstanceIDToIdentifier.end())
        return;
    // This erase reads its key from the other map's node, so that node has to go last.
    m_IdentifierToInstanceID.erase(found->second);
    m_InstanceIDToIdentifier.erase(found);
}

Remapper::IdentifierToInstanceIDMap::const_iterator Remapper::FileBegin(int32_t serializedFileIndex) const
{
    // Starts at the smallest value because path IDs can be negative; the range relies on keys
    // sorting by file index before path ID.
    return m_IdentifierToInstanceID.lower_bound(
        SerializedObjectIdentifier(serializedFileIndex, std::numeric_limits<LocalIdentifierInFile>::min()));
}

Remapper::IdentifierToInstanceIDMap::const_iterator Remapper::FileEnd(int32_t serializedFileIndex) const
{
    return m_IdentifierToInstanceID.upper_bound(
        SerializedObjectIdentifier(serializedFileIndex, std::numeric_limits<LocalIdentifierInFile>::max()));
}

void Remapper::RemoveFile(int32_t serializedFileIndex, std::vector<InstanceID>& removed)
{
    auto begin = FileBegin(serializedFileIndex);
    auto end = FileEnd(serializedFileIndex);
    for (auto i = begin; i != end; ++i)
    {
        AssertIf(i->first.serializedFileIndex != serializedFileIndex);
        // The reverse entries go first, while the range still holds the IDs needed to find them.
        m_InstanceIDToIdentifier.erase(i->second);
        removed.push_back(i->second);
    }
    m_IdentifierToInstanceID.erase(begin, end);
}

void Remapper::GetLoadedInstanceIDsOfFile(int32_t serializedFileIndex, std::set<InstanceID>& loaded) const
{
    for (auto i = FileBegin(serializedFileIndex), end = FileEnd(serializedFileIndex); i != end; ++i)
    {
        if (Object::FindByInstanceID(i->second) != nullptr)
            loaded.insert(i->second);
    }
}

bool Remapper::ReserveBlock(int32_t serializedFileIndex, LocalIdentifierInFile highestPathID)
{
    if (m_BlockFileIndex != -1)
    {
        AssertString("Only one block of instance IDs can be reserved at a time");
        return false;
    }
    // first + 2 x highestPathID must stay a valid instance ID.
    const int64_t room = (int64_t(std::numeric_limits<InstanceID>::max()) - m_HighestInstanceID - 2) / 2;
    if (highestPathID < 0 || highestPathID > room)
    {
        AssertString("The block of instance IDs to reserve is out of range");
        return false;
    }
    // With a highest ID of 100 and a highest path ID of 3, the block runs from 102 to 108 and the
    // next ordinary ID is 110.
    m_BlockFirstID = m_HighestInstanceID + 2;
    m_BlockLastID = InstanceID(m_BlockFirstID + 2 * highestPathID);
    m_HighestInstanceID = m_BlockLastID;
    m_BlockFileIndex = serializedFileIndex;
    m_BlockHighestPathID = highestPathID;
    return true;
}

// The counter stays past the block, so objects that still carry its IDs cannot collide with later
// ones, but those IDs no longer resolve to a file.
void Remapper::ReleaseBlock()
{
    m_BlockFirstID = 0;
    m_BlockLastID = 0;
    m_BlockFileIndex = -1;
    m_BlockHighestPathID = 0;
}

void Remapper::RaiseInstanceIDFloor(InstanceID floor)
{
    // Only ever raises the counter: a floor of 10000 makes the next ID 10002, unless higher IDs
    // were already given out.
    if (m_HighestInstanceID < floor)
        m_HighestInstanceID = floor;
}
