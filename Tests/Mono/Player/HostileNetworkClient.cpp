/*
 * Drives a bare network peer against a server player over local UDP, writing the engine's messages
 * itself. Join has to succeed first, because it stores the server address that the sends use and
 * the batches that FirstOwnID reads. Script calls and instantiations build a payload and leave
 * through Call, while transform states and the join message go through SendMessage. Sends share
 * one reliable ordered setting. Incoming calls are noted by callbacks registered in the
 * constructor, and after joining Drain has to be run to take them in.
 */
#include "Tests/Mono/Player/HostileNetworkClient.h"

#include <chrono>
#include <thread>

#include "Platform/NetworkKit/MessageIDs.h"
#include "Platform/NetworkKit/PeerFactory.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"

using namespace NetKit;

namespace
{
// The calls a player receives from a server.
const char* const kListenedCalls[] = {kNetworkInstantiateRPC, kNetworkDestroyRPC, "Note", "Blob", "Snapshot"};
} // namespace

HostileNetworkClient::HostileNetworkClient() : m_Peer(GetUdpPeerFactory().CreatePeer())
{
    // The callbacks hold this object's address. That works because the class cannot be copied and
    // the destructor gives up the peer.
    for (const char* name : kListenedCalls)
        m_Peer->RegisterAsRemoteProcedureCall(name, [this](RPCParameters* call) {
            m_ReceivedCalls.push_back(call->functionName);
        });
    // Counted apart from the other calls, so asking for a batch as a marker does not change the
    // list of received calls.
    m_Peer->RegisterAsRemoteProcedureCall("__RPCReceiveViewIDBatch", [this](RPCParameters*) { ++m_BatchReplies; });
}

HostileNetworkClient::~HostileNetworkClient()
{
    GetUdpPeerFactory().DestroyPeer(m_Peer);
}

bool HostileNetworkClient::Join(int port, double seconds)
{
    const SocketDescriptor socket(0, "");
    // A true result from Connect means only that the attempt has begun; the acceptance arrives
    // later as a packet in the loop below.
    if (!m_Peer->Startup(2, 1, &socket, 1) || !m_Peer->Connect("127.0.0.1", uint16_t(port), nullptr, 0))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline && m_PlayerIndex < 0)
    {
        // Takes everything that is waiting, even after the player index has been set, before the
        // outer condition is tested again.
        while (Packet* packet = m_Peer->Receive())
        {
            if (packet->length > 0 && packet->data[0] == ID_CONNECTION_REQUEST_ACCEPTED)
            {
                // The address must be stored before the reply, since SendMessage sends to it.
                m_Server = packet->systemAddress;
                BitStream init;
                WriteClientInit(init);
                SendMessage(init);
            }
            else if (packet->length > 0 && packet->data[0] == ID_SET_PLAYER_ID)
            {
                BitStream stream;
                stream.SetData(packet->data, packet->bitSize);
                SetPlayerIDMessage message;
                // A message without batches is ignored, so a successful Join also guarantees that
                // FirstOwnID has a batch to work from.
                if (ReadSetPlayerID(stream, message) && !message.batches.empty())
                {
                    m_PlayerIndex = message.playerIndex;
                    m_BatchSize = message.batchSize;
                    m_Batches = message.batches;
                }
            }
            // Reached whichever message it was; what is needed from the packet has been copied
            // into members by now.
            m_Peer->DeallocatePacket(packet);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_PlayerIndex >= 0;
}

NetworkViewID HostileNetworkClient::FirstOwnID() const
{
    // Batches are numbered, not given by their first ID: batch 3 with a size of 50 starts at ID
    // 150. Before a successful Join the answer is the unassigned ID.
    return m_Batches.empty() ? NetworkViewID::Unassigned() : NetworkViewID::Allocated(m_Batches[0] * uint32_t(m_BatchSize));
}

void HostileNetworkClient::SendBytes(const std::vector<uint8_t>& bytes)
{
    m_Peer->Send(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                 m_Server, false);
}

void HostileNetworkClient::SendMessage(const BitStream& message)
{
    m_Peer->Send(&message, HIGH_PRIORITY, RELIABLE_ORDERED, 0, m_Server, false);
}

void HostileNetworkClient::Call(const char* name, const BitStream& payload)
{
    const TimeMs now = m_Peer->GetTime();
    m_Peer->RPC(name, &payload, HIGH_PRIORITY, RELIABLE_ORDERED, 0, m_Server, false, &now, UNASSIGNED_NETWORK_ID,
                nullptr);
}

void HostileNetworkClient::ScriptCall(const char* name, const NetworkViewID& view, int mode,
                                      const std::vector<int32_t>& arguments)
{
    BitStream payload;
    WriteViewID(payload, view);
    // Only the low three bits of the mode are sent: 5 goes as 101, and 9 would arrive as 1. The
    // arguments follow without types or a count, so they have to match what the called method
    // declares.
    payload.WriteLowBits(uint32_t(mode), 3);
    for (int32_t argument : arguments)
        payload.Write(argument);
    Call(name, payload);
}

void HostileNetworkClient::Instantiate(const EngineGUID& prefab, const Vector3f& position,
                                       const std::vector<NetworkViewID>& ids, int32_t count, int32_t group)
{
    InstantiatePayload call;
    call.group = group;
    call.guid = prefab;
    call.position = position;
    // Any count other than -1 is passed on as it is, so the announced number can differ from the
    // IDs supplied, such as 1000 announced with two IDs.
    call.count = count == -1 ? int32_t(ids.size()) : count;
    call.viewIDs = ids;
    BitStream payload;
    WriteInstantiatePayload(payload, call);
    Call(kNetworkInstantiateRPC, payload);
}

void HostileNetworkClient::SendState(const NetworkViewID& view, uint8_t messageID, const Vector3f& position)
{
    BitStream message;
    // The timestamp marker and the time come before the actual message ID, and the packer below
    // appends to the same stream, so this order is the wire layout.
    message.Write(uint8_t(ID_TIMESTAMP));
    message.Write(uint64_t(m_Peer->GetTime()));
    message.Write(messageID);
    WriteViewID(message, view);
    // A delta-compressed transform: a changed bit before each value.
    BitstreamPacker packer(message, false);
    Vector3f at = position, scale(1, 1, 1);
    Quaternionf rotation;
    for (float* value : {&at.x, &at.y, &at.z, &rotation.x, &rotation.y, &rotation.z, &rotation.w, &scale.x, &scale.y,
                         &scale.z})
    {
        // All ten values are marked as changed, so each is present in the message and none relies
        // on an earlier state.
        message.Write1();
        packer.Serialize(*value);
    }
    SendMessage(message);
}

void HostileNetworkClient::Drain()
{
    // The packets themselves are dropped unread; what remains of them is what the callbacks noted.
    while (Packet* packet = m_Peer->Receive())
        m_Peer->DeallocatePacket(packet);
}

void HostileNetworkClient::RequestBatch()
{
    Call("__RPCRequestViewIDBatch", BitStream());
}

void HostileNetworkClient::Leave()
{
    // Shuts down the connection but keeps the peer until the destructor, so the recorded calls and
    // counts can still be read.
    m_Peer->Shutdown(100);
}
