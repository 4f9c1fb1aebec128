/*
 * Deals out view IDs in batches, where batch n covers the IDs from n times the batch size upward.
 * On the server AssignBatch and ReturnBatch keep an owner table and a per-player count in step,
 * while AddServerBatch and AddOwnBatch turn batches into the free ranges that Allocate consumes.
 * Clear has to set a batch size first, since with size 0 no batch fits.
 */
#include "Runtime/Network/NetworkViewIDAllocator.h"

#include <algorithm>

bool NetworkViewIDAllocator::Clear(int batchSize, int minimumAvailable, int sceneOwner, int ownPlayer)
{
    m_BatchOwners.clear();
    m_ReturnedBatches.clear();
    m_BatchCounts.clear();
    m_OwnBatches.clear();
    m_FreeRanges.clear();
    m_OutstandingRequests = 0;
    m_MinimumAvailable = minimumAvailable;
    m_SceneOwner = sceneOwner;
    m_OwnPlayer = ownPlayer;
    // Size 0 is the state the other methods test for before they divide by the size.
    m_BatchSize = batchSize > 0 ? batchSize : 0;
    return batchSize > 0;
}

bool NetworkViewIDAllocator::BatchFits(uint32_t batch) const
{
    // Computed in 64 bits because batch + 1 and the product can pass 32 bits. With size 100, batch
    // 5368708 ends at 536870900 and fits; the next would end at 536871000 and does not.
    return m_BatchSize > 0 && (uint64_t(batch) + 1) * uint64_t(m_BatchSize) <= NetworkViewID::kMaxAllocatedID;
}

int64_t NetworkViewIDAllocator::AssignBatch(int player)
{
    if (player == kNoPlayer || CountBatchesOf(player) >= kMaxBatchesPerPlayer)
        return -1;
    uint32_t batch = 0;
    if (!m_ReturnedBatches.empty())
    {
        // A returned index fitted when it was first assigned, so only a new index needs BatchFits.
        batch = *m_ReturnedBatches.begin();
        m_ReturnedBatches.erase(m_ReturnedBatches.begin());
        m_BatchOwners[batch] = player;
    }
    else
    {
        batch = uint32_t(m_BatchOwners.size());
        if (!BatchFits(batch))
            return -1;
        m_BatchOwners.push_back(player);
    }
    ++m_BatchCounts[player];
    return batch;
}

std::vector<uint32_t> NetworkViewIDAllocator::BatchesOf(int player) const
{
    std::vector<uint32_t> batches;
    if (CountBatchesOf(player) == 0)
        return batches;
    for (size_t batch = 0; batch < m_BatchOwners.size(); ++batch)
    {
        if (m_BatchOwners[batch] == player)
            batches.push_back(uint32_t(batch));
    }
    return batches;
}

bool NetworkViewIDAllocator::ReturnBatch(uint32_t batch)
{
    if (batch >= m_BatchOwners.size() || m_BatchOwners[batch] == kNoPlayer)
        return false;
    // The owner must be read before its slot is cleared below. The slot itself stays, so later
    // batch indices do not shift.
    auto count = m_BatchCounts.find(m_BatchOwners[batch]);
    if (count != m_BatchCounts.end() && --count->second <= 0)
        m_BatchCounts.erase(count);
    m_BatchOwners[batch] = kNoPlayer;
    m_ReturnedBatches.insert(batch);
    return true;
}

bool NetworkViewIDAllocator::AddOwnBatch(uint32_t batch)
{
    if (!BatchFits(batch) || std::find(m_OwnBatches.begin(), m_OwnBatches.end(), batch) != m_OwnBatches.end() ||
        int(m_OwnBatches.size()) >= kMaxBatchesPerPlayer)
        return false;
    m_OwnBatches.push_back(batch);
    m_FreeRanges.push_back({batch * uint32_t(m_BatchSize), uint32_t(m_BatchSize)});
    return true;
}

bool NetworkViewIDAllocator::AddServerBatch(uint32_t batch)
{
    if (!BatchFits(batch))
        return false;
    if (batch == 0)
    {
        // With size 100 this adds IDs 1 to 99. With size 1 nothing is left to add, since a range
        // of count 0 would make Allocate's decrement wrap.
        if (m_BatchSize > 1)
            m_FreeRanges.push_back({1, uint32_t(m_BatchSize - 1)});
    }
    else
        m_FreeRanges.push_back({batch * uint32_t(m_BatchSize), uint32_t(m_BatchSize)});
    return true;
}

NetworkViewID NetworkViewIDAllocator::Allocate()
{
    if (m_FreeRanges.empty())
        return NetworkViewID::Unassigned();
    Range& range = m_FreeRanges.front();
    const NetworkViewID id = NetworkViewID::Allocated(range.first);
    ++range.first;
    if (--range.count == 0)
        m_FreeRanges.erase(m_FreeRanges.begin());
    return id;
}

int64_t NetworkViewIDAllocator::CountFreeIDs() const
{
    int64_t free = 0;
    for (const Range& range : m_FreeRanges)
        free += range.count;
    return free;
}

int NetworkViewIDAllocator::BatchesNeeded() const
{
    if (m_BatchSize <= 0)
        return 0;
    const int64_t available = CountFreeIDs() + int64_t(m_BatchSize) * m_OutstandingRequests;
    if (available >= m_MinimumAvailable)
        return 0;
    // Rounds up: minimum 250, 30 free, one request outstanding and size 100 give 130 available, so
    // 119 / 100 + 1 = 2 batches.
    const int64_t needed = (m_MinimumAvailable - available - 1) / m_BatchSize + 1;
    return int(std::min<int64_t>(needed, kMaxBatchesPerPlayer));
}

bool NetworkViewIDAllocator::TakeOutstandingRequest()
{
    if (m_OutstandingRequests <= 0)
        return false;
    --m_OutstandingRequests;
    return true;
}

int NetworkViewIDAllocator::FindOwner(const NetworkViewID& id) const
{
    if (id.IsSceneID())
        return m_SceneOwner;
    if (m_BatchSize <= 0)
        return kNoPlayer;
    const uint32_t batch = id.GetID() / uint32_t(m_BatchSize);
    // Having no own batches selects the owner table, which is why AddServerBatch leaves
    // m_OwnBatches alone. A returned batch yields kNoPlayer from its slot.
    if (m_OwnBatches.empty())
        return batch < m_BatchOwners.size() ? m_BatchOwners[batch] : kNoPlayer;
    return std::find(m_OwnBatches.begin(), m_OwnBatches.end(), batch) != m_OwnBatches.end() ? m_OwnPlayer
                                                                                              : m_SceneOwner;
}

int NetworkViewIDAllocator::CountBatchesOf(int player) const
{
    auto found = m_BatchCounts.find(player);
    return found != m_BatchCounts.end() ? found->second : 0;
}
