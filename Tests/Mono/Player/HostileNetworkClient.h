#pragma once
// A client of a server player on the network kit over UDP that writes the engine's messages byte
// by byte, so that it can send what an honest player never would: forged ownership, senders and
// removals, instantiations it has no IDs for, floods and malformed packets. It also serves as a
// late joiner that records the buffered calls a server hands a new player.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/PeerInterface.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkViewID.h"

class HostileNetworkClient
{
public:
    HostileNetworkClient();
    ~HostileNetworkClient();
    HostileNetworkClient(const HostileNetworkClient&) = delete;
    HostileNetworkClient& operator=(const HostileNetworkClient&) = delete;

    // Connects to the server on 127.0.0.1 and registers as a player; false when no player ID came
    // within the seconds.
    bool Join(int port, double seconds);
    int GetPlayerIndex() const { return m_PlayerIndex; }
    // The first view ID of the batches the server gave us.
    NetworkViewID FirstOwnID() const;

    void SendBytes(const std::vector<uint8_t>& bytes);
    void SendMessage(const NetKit::BitStream& message);
    void Call(const char* name, const NetKit::BitStream& payload);
    // A script call on the view with the mode and the 32-bit arguments.
    void ScriptCall(const char* name, const NetworkViewID& view, int mode, const std::vector<int32_t>& arguments);
    // An instantiation of the prefab; count -1 announces the IDs' number.
    void Instantiate(const EngineGUID& prefab, const Vector3f& position, const std::vector<NetworkViewID>& ids,
                     int32_t count = -1, int32_t group = 0);
    // A transform state (initial or update) for the view, placing it at position.
    void SendState(const NetworkViewID& view, uint8_t messageID, const Vector3f& position);

    // Takes what arrived, running the calls the client listens to.
    void Drain();
    // The names of the calls received since joining, in order.
    const std::vector<std::string>& GetReceivedCalls() const { return m_ReceivedCalls; }
    // Asks the server for a view ID batch; the reply comes after everything the server sent before.
    void RequestBatch();
    int CountBatchReplies() const { return m_BatchReplies; }
    void Leave();

private:
    NetKit::PeerInterface* m_Peer = nullptr;
    NetKit::SystemAddress m_Server;
    int m_PlayerIndex = -1;
    int32_t m_BatchSize = 0;
    std::vector<uint32_t> m_Batches;
    std::vector<std::string> m_ReceivedCalls;
    int m_BatchReplies = 0;
};

