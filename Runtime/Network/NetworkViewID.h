#pragma once
// The identity of a network view on every peer: scene IDs are saved with their level and shared by
// every peer that loads it; allocated IDs come from the batches the server hands to each player.

#include <cstdint>
#include <string>

class NetworkViewID
{
public:
    enum Type : uint32_t
    {
        kAllocated = 0,
        kScene = 1,
    };

    // The wire encoding holds at most these; larger IDs are never written.
    static constexpr uint32_t kMaxSceneID = 16384;
    static constexpr uint32_t kMaxLevelPrefix = 32768;
    static constexpr uint32_t kMaxAllocatedID = 536870912;

    NetworkViewID() = default;
    NetworkViewID(uint32_t levelPrefix, uint32_t id, uint32_t type) : m_LevelPrefix(levelPrefix), m_ID(id), m_Type(type) {}
    static NetworkViewID Allocated(uint32_t id) { return NetworkViewID(0, id, kAllocated); }
    static NetworkViewID Scene(uint32_t id, uint32_t levelPrefix = 0) { return NetworkViewID(levelPrefix, id, kScene); }
    static NetworkViewID Unassigned() { return NetworkViewID(); }

    uint32_t GetLevelPrefix() const { return m_LevelPrefix; }
    uint32_t GetID() const { return m_ID; }
    uint32_t GetType() const { return m_Type; }
    bool IsSceneID() const { return m_Type == kScene; }
    bool IsUnassigned() const { return m_LevelPrefix == 0 && m_ID == 0 && m_Type == 0; }
    void SetLevelPrefix(uint32_t prefix) { m_LevelPrefix = prefix; }

    // Whether the compact encoding can carry it.
    bool IsEncodable() const;

    bool operator==(const NetworkViewID& other) const = default;

    // "SceneID: <id> Level Prefix: <prefix>" or "AllocatedID: <id>".
    std::string ToString() const;

    static const char* GetTypeString() { return "NetworkViewID"; }
    // Saved with its level: the ID and the type; the prefix is the one current at load.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ID, "m_ID");
        transfer.Transfer(m_Type, "m_Type");
    }

private:
    uint32_t m_LevelPrefix = 0;
    uint32_t m_ID = 0;
    uint32_t m_Type = kAllocated;
};
