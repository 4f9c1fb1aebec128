#pragma once
// Hands out allocated view IDs from batches of consecutive IDs. The server keeps which player
// owns each batch and takes back the batches of players who left once nothing uses them; a client
// keeps the batches it was given and frees IDs from them.

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "Runtime/Network/NetworkViewID.h"

class NetworkViewIDAllocator
{
public:
    // A player may hold at most this many batches: a client asking for more is refused, so a
    // hostile one cannot exhaust the ID space or the owner table.
    static constexpr int kMaxBatchesPerPlayer = 1024;
    static constexpr int kNoPlayer = -1;

    // Forgets every batch and range. A batch size below 1 is refused (false) and leaves the
    // allocator empty, with nothing to allocate.
    bool Clear(int batchSize, int minimumAvailable, int sceneOwner, int ownPlayer);

    // Server: a batch index now owned by the player, the lowest returned one first; -1 when the
    // player holds kMaxBatchesPerPlayer batches already or the ID space is exhausted.
    int64_t AssignBatch(int player);
    // Server: the batches the player holds, in index order.
    std::vector<uint32_t> BatchesOf(int player) const;
    // Server: the batch belongs to nobody again and may be assigned anew; false when it was not
    // assigned.
    bool ReturnBatch(uint32_t batch);
    // Server: the batch that holds the allocated ID.
    uint32_t BatchOf(const NetworkViewID& id) const { return m_BatchSize > 0 ? id.GetID() / uint32_t(m_BatchSize) : 0; }
    // Client: a batch the server gave us; false (and nothing added) when its IDs cannot be
    // encoded or it was added before.
    bool AddOwnBatch(uint32_t batch);
    // Server: one of its own batches; batch 0 starts at ID 1, so ID 0 is never handed out.
    bool AddServerBatch(uint32_t batch);

    // The first free ID, or the unassigned ID when none is left.
    NetworkViewID Allocate();
    // Batches to ask for so that the free IDs plus those already requested reach the minimum.
    int BatchesNeeded() const;

    // The player that owns the ID: the scene owner for scene IDs; on the server the batch's owner
    // (-1 when unknown); on a client ourselves for our own batches, else the scene owner.
    int FindOwner(const NetworkViewID& id) const;
    int CountBatchesOf(int player) const;

    void SetMinimumAvailable(int minimum) { m_MinimumAvailable = minimum; }
    int GetBatchSize() const { return m_BatchSize; }
    int GetOwnPlayer() const { return m_OwnPlayer; }
    int GetSceneOwner() const { return m_SceneOwner; }
    int GetOutstandingRequests() const { return m_OutstandingRequests; }
    void AddOutstandingRequests(int count) { m_OutstandingRequests += count; }
    // A requested batch arrived; false when none was requested.
    bool TakeOutstandingRequest();
    int64_t CountFreeIDs() const;

private:
    struct Range
    {
        uint32_t first;
        uint32_t count;
    };
    bool BatchFits(uint32_t batch) const;

    std::vector<int> m_BatchOwners;     // server: player index by batch index (kNoPlayer: returned)
    std::set<uint32_t> m_ReturnedBatches; // server: returned batch indices, below m_BatchOwners' size
    std::unordered_map<int, int> m_BatchCounts; // server: batches held, by player
    std::vector<uint32_t> m_OwnBatches; // client: batch indices given to us
    std::vector<Range> m_FreeRanges;    // in the order added
    int m_BatchSize = 0;
    int m_MinimumAvailable = 0;
    int m_OutstandingRequests = 0;
    int m_OwnPlayer = kNoPlayer;
    int m_SceneOwner = 0;
};
