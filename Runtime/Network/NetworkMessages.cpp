// The dispatch of received packets: the peer's connection events and the engine's messages
// 127 to 136 (layouts in NetworkMessages.h).

#include <algorithm>

#include "Platform/NetworkKit/MessageIDs.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerReplies.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/Word.h"

using namespace NetKit;

namespace
{
// Offset in a 135 message of the relayed client's own message.
constexpr unsigned kRelayedMessageOffset = unsigned(kProxiedMessageOffset);
} // namespace

// True means the event has already been logged and the caller must drop it. The check reads
// m_Packet, so it works only while the packet in question is the current one.
bool NetworkManager::IsSpoofedEvent(uint8_t messageID)
{
    // The kit reports the start of a connection and refusals of our own connection attempts before
    // the other system is a player; a system we are connected to as a player has no business
    // sending them, nor NAT results while we do not punch through.
    const bool natResult = messageID == ID_NAT_TARGET_NOT_CONNECTED || messageID == ID_NAT_CONNECTION_TO_TARGET_LOST ||
                           messageID == ID_NAT_PUNCHTHROUGH_FAILED;
    // Example: ID_INVALID_PASSWORD from an address without a player record passes, as it answers
    // our own attempt to connect; the same event from a registered player is refused. A NAT result
    // is refused from anyone while m_UseNat is off.
    if ((natResult && !m_UseNat) || GetPlayerEntry(m_Packet->systemAddress) != nullptr)
    {
        RefusePacket(m_Packet->systemAddress,
                     Format("Connection event %d ignored: it does not come from the network kit", int(messageID)));
        return true;
    }
    return false;
}

// Works in two passes: the first switch drops connection events that cannot be genuine, the second
// hands the packet to its handler. The handlers read m_Packet and share m_Stream, so the packet
// must stay current until this returns. The ID is passed in because a time-stamped packet starts
// with ID_TIMESTAMP and carries its real ID further on.
void NetworkManager::ProcessPacket(uint8_t messageID)
{
    Packet& packet = *m_Packet;
    const SystemAddress sender = packet.systemAddress;
    switch (messageID)
    {
    case ID_CONNECTION_REQUEST_ACCEPTED:
    case ID_NEW_INCOMING_CONNECTION:
    case ID_PONG:
    case ID_CONNECTION_ATTEMPT_FAILED:
    case ID_ALREADY_CONNECTED:
    case ID_NO_FREE_INCOMING_CONNECTIONS:
    case ID_RSA_PUBLIC_KEY_MISMATCH:
    case ID_CONNECTION_BANNED:
    case ID_INVALID_PASSWORD:
    case ID_NAT_TARGET_NOT_CONNECTED:
    case ID_NAT_CONNECTION_TO_TARGET_LOST:
    case ID_NAT_PUNCHTHROUGH_FAILED:
        if (IsSpoofedEvent(messageID))
            return;
        break;
    case ID_NAT_PUNCHTHROUGH_SUCCEEDED:
    {
        // The punch-through plug-in reports from the punched address. Its initiator connects there
        // next, so the address has no connection yet; the target only logs the report, which the
        // initiator's connection may well overtake.
        const bool initiated = packet.length > 1 && packet.data[1] != 0;
        // With NAT off both kinds of report are refused. With NAT on, only an initiator's report
        // from an already connected address is; a report of a single byte counts as the target's,
        // since the length is tested before byte 1 is read.
        if (!m_UseNat || (initiated && GetPeer().IsConnected(sender, true)))
        {
            RefusePacket(sender, Format("Connection event %d ignored: it does not come from the network kit",
                                        int(messageID)));
            return;
        }
        break;
    }
    default:
        break;
    }
    switch (messageID)
    {
    case ID_CONNECTED_PING:
        break;
    case ID_RPC:
        // The registered RPC handlers run inside this call. It returns null when the packet was
        // handled and otherwise the reason for the refusal.
        if (const char* error = GetPeer().HandleRPCPacket(reinterpret_cast<const char*>(packet.data), int(packet.length),
                                                          sender))
            RefusePacket(sender, error);
        break;
    case ID_CONNECTION_REQUEST_ACCEPTED:
        OnConnectionAccepted();
        break;
    case ID_CONNECTION_ATTEMPT_FAILED:
        ErrorString(Format("The connection request to %s failed. Are you sure the server can be connected to?",
                           sender.ToString().c_str()));
        SendScriptMessage(kOnFailedToConnect, kConnectionAttemptFailed);
        break;
    case ID_ALREADY_CONNECTED:
        ErrorLog(Format("Failed to connect to %s because this system is already connected. This can occur when the "
                        "network connection is disconnected too quickly for the remote system to receive the "
                        "disconnect notification, for example when using Network.Disconnect(0).",
                        sender.ToString().c_str()));
        SendScriptMessage(kOnFailedToConnect, kAlreadyConnectedToServer);
        break;
    case ID_NEW_INCOMING_CONNECTION:
        // The test for a zero address keeps an unset tester address from matching a sender. The
        // result is recorded before the role is looked at, so the test succeeds even on a peer
        // that is no server and closes the connection just below.
        if (m_ConnectionTester != nullptr && m_ConnTesterAddress.binaryAddress != 0 && sender == m_ConnTesterAddress)
        {
            // The tester reached our game port from outside.
            m_ConnectionTesterStatus = kPublicIPIsConnectable;
            m_ConnectionTester->ReportConnectable();
        }
        if (IsServer())
            InfoLog(Format("New connection established (%s)", sender.ToString().c_str()));
        else
        {
            // Only a server takes players, so in any other state the connection is ended here
            // instead of being left open without a player record.
            GetPeer().CloseConnection(sender, true, 0, LOW_PRIORITY);
            RefusePacket(sender, "New incoming connection but not a server.");
        }
        break;
    case ID_NO_FREE_INCOMING_CONNECTIONS:
        ErrorString("The system we attempted to connect to is not accepting new connections.");
        SendScriptMessage(kOnFailedToConnect, kTooManyConnectedPlayers);
        break;
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST:
        OnConnectionClosed();
        break;
    case ID_RSA_PUBLIC_KEY_MISMATCH:
        ErrorString("We preset an RSA public key which does not match what the system we connected to is using.");
        SendScriptMessage(kOnFailedToConnect, kRSAPublicKeyMismatch);
        break;
    case ID_CONNECTION_BANNED:
        ErrorString("We are banned from the system we attempted to connect to.");
        SendScriptMessage(kOnFailedToConnect, kConnectionBanned);
        break;
    case ID_INVALID_PASSWORD:
        // Proxy and game server refuse with the same event. Only the log text tells them apart;
        // scripts get kInvalidPassword either way.
        if (IsProxy(sender))
            ErrorString("The proxy server is using a password and has refused our connection because we did not set "
                        "it correctly.");
        else
            ErrorString("The remote system is using a password and has refused our connection because we did not "
                        "set the correct password.");
        SendScriptMessage(kOnFailedToConnect, kInvalidPassword);
        break;
    case ID_MODIFIED_PACKET:
        RefusePacket(sender, "A packet has been tampered with in transit.");
        break;
    case ID_PONG:
        OnPong();
        break;
    case ID_NAT_TARGET_NOT_CONNECTED:
    case ID_NAT_CONNECTION_TO_TARGET_LOST:
    {
        // The target's GUID follows the ID byte, which is skipped first.
        m_Stream.SetData(packet.data, packet.bitSize);
        m_Stream.IgnoreBytes(1);
        PeerGUID target;
        m_Stream.Read(target);
        if (messageID == ID_NAT_TARGET_NOT_CONNECTED)
        {
            ErrorString(Format("NAT target %s not connected to NAT facilitator %s\n", target.ToString().c_str(),
                               m_FacilitatorAddress.ToString().c_str()));
            SendScriptMessage(kOnFailedToConnect, kNATTargetNotConnected);
        }
        else
        {
            ErrorString(Format("Connection to target %s lost\n", target.ToString().c_str()));
            SendScriptMessage(kOnFailedToConnect, kNATTargetConnectionLost);
        }
        break;
    }
    case ID_NAT_PUNCHTHROUGH_FAILED:
    {
        m_Stream.SetData(packet.data, packet.bitSize);
        m_Stream.IgnoreBytes(1);
        bool initiated = false;
        // One bit after the ID says which side this peer was on. Only the initiator was trying to
        // connect, so only there do scripts hear of a failure; the target side just logs it.
        m_Stream.ReadBit(initiated);
        if (initiated)
        {
            ErrorString(Format("Initiating NAT punchthrough attempt to target %s failed\n", packet.guid.ToString().c_str()));
            SendScriptMessage(kOnFailedToConnect, kNATPunchthroughFailed);
        }
        else
            ErrorString(Format("Receiving NAT punchthrough attempt from target %s failed\n", packet.guid.ToString().c_str()));
        break;
    }
    case ID_NAT_PUNCHTHROUGH_SUCCEEDED:
        OnNatPunchthroughSucceeded();
        break;
    case ID_STATE_UPDATE:
    case ID_STATE_INITIAL:
        // The stream is left at the very first byte, because OnStateUpdateMessage reads the
        // optional time stamp and the message ID itself.
        m_Stream.SetData(packet.data, packet.bitSize);
        OnStateUpdateMessage(sender);
        break;
    case ID_SET_PLAYER_ID:
        OnSetPlayerIDMessage();
        break;
    case ID_REMOVE_RPCS:
        OnRemoveRPCsMessage();
        break;
    case ID_REQUEST_CLIENT_INIT:
        m_Stream.SetData(packet.data, packet.bitSize);
        // Skips the ID so that the protocol version comes next, where OnClientInitMessage expects
        // it. The null address marks a client connected directly, not through the proxy.
        m_Stream.IgnoreBytes(1);
        OnClientInitMessage(nullptr);
        break;
    case ID_PROXY_MESSAGE:
        OnProxyMessage();
        break;
    case ID_PROXY_INIT_SERVER:
        OnProxyServerInit();
        break;
    default:
        RefusePacket(sender, Format("Unhandled message %d from %s", int(packet.data[0]), sender.ToString().c_str()));
        break;
    }
}

// Sorts an accepted outgoing connection by who accepted it: the facilitator, the proxy of a
// server, or the server (or proxy) a client is joining. For a client this is only the first half
// of joining: it sends its init message here and stays kDisconnected until OnSetPlayerIDMessage
// handles the answer.
void NetworkManager::OnConnectionAccepted()
{
    const SystemAddress sender = m_Packet->systemAddress;
    const bool fromFacilitator = m_FacilitatorAddress.binaryAddress != 0 && sender == m_FacilitatorAddress;
    // A peer that is neither a server nor using NAT falls through even when the address is the
    // facilitator's, and treats the sender like any other system it joined.
    if (fromFacilitator && (m_UseNat || IsServer()))
    {
        InfoLog(Format("Connected to facilitator at %s\n", sender.ToString().c_str()));
        if (IsServer() || !m_UseNat)
            return;
        // A client that punches through asks the facilitator to open the way to its target.
        if (!m_HasNatTarget || m_NatPunchthrough == nullptr)
            return;
        if (LogsInfo())
            InfoLog(Format("Doing NAT punch through to %s using %s\n", m_NatTarget.ToString().c_str(),
                           sender.ToString().c_str()));
        // This only sends the request. The outcome arrives later as one of the NAT result packets
        // that ProcessPacket handles.
        if (!m_NatPunchthrough->OpenNAT(m_NatTarget, sender))
            ErrorString(Format("Failed to ask the facilitator at %s for NAT punchthrough", sender.ToString().c_str()));
        return;
    }
    if (IsServer())
    {
        // Once the facilitator is dealt with, the proxy is the one system whose acceptance a
        // server acts on here.
        if (sender != m_ProxyAddress)
        {
            RefusePacket(sender, "Connection acceptance ignored: this server did not connect to that system");
            return;
        }
        if (!m_UseProxy)
        {
            ErrorString("Connected to proxy server but proxy support not enabled.");
            return;
        }
        BitStream init;
        WriteProxyServerInit(init);
        // The proxy answers with ID_PROXY_INIT_SERVER. OnProxyServerInit then stores the relay
        // port and tells scripts that the server is initialized.
        if (!GetPeer().Send(&init, HIGH_PRIORITY, RELIABLE_ORDERED, 0, sender, false))
            ErrorString("Failed to send server init to proxy server.");
        InfoLog(Format("Sending init req. to proxy server at %s", sender.ToString().c_str()));
        return;
    }

    BitStream init;
    bool sent;
    if (m_UseProxy)
    {
        // The accepting system is the proxy, so m_ServerAddress must still hold the real server:
        // the proxy learns from this message where to relay. OnSetPlayerIDMessage replaces it with
        // the proxy's address later.
        WriteProxyClientInit(init, m_ServerAddress, m_ConnectPassword, m_UseNat);
        sent = GetPeer().Send(&init, HIGH_PRIORITY, RELIABLE_ORDERED, 0, sender, false);
        InfoLog(Format("Sending init req. to %s, relayed through proxy", m_ServerAddress.ToString().c_str()));
    }
    else
    {
        // Has to be set before the answer arrives, because OnSetPlayerIDMessage takes a player ID
        // only from this address.
        m_ServerAddress = sender;
        WriteClientInit(init);
        sent = GetPeer().Send(&init, HIGH_PRIORITY, RELIABLE_ORDERED, 0, sender, false);
    }
    if (!sent)
        ErrorString("Failed to send client init to server.");
    InfoLog(Format("Connected to %s\n", sender.ToString().c_str()));
}

// Checks the helper connections (facilitator, tester, proxy) before the role, so that losing one
// of them is not mistaken for the loss of a player or of the game server. Those branches return
// early and skip the closing step at the end.
void NetworkManager::OnConnectionClosed()
{
    const SystemAddress sender = m_Packet->systemAddress;
    // Scripts get the message ID as the reason. In a time-stamped packet the first byte is
    // ID_TIMESTAMP, which is no reason, so such a closing counts as a lost connection.
    const int reason = m_Packet->data[0] == ID_TIMESTAMP ? int(ID_CONNECTION_LOST) : int(m_Packet->data[0]);
    if (m_FacilitatorAddress.binaryAddress != 0 && sender == m_FacilitatorAddress)
    {
        // Only a server reconnects to the facilitator; any other peer lets the connection go.
        if (!IsServer())
            return;
        const std::string facilitator = m_FacilitatorAddress.ToString(false);
        if (GetPeer().Connect(facilitator.c_str(), m_FacilitatorAddress.port, nullptr, 0, 0, 12, 500))
            LogString("Connection lost to NAT facilitator, reconnecting.\n");
        else
            ErrorString(Format("Failed to reconnect to NAT facilitator at %s\n", m_FacilitatorAddress.ToString().c_str()));
        return;
    }
    if (m_ConnTesterAddress.binaryAddress != 0 && sender == m_ConnTesterAddress)
        return;
    if (IsProxy(sender))
    {
        FullLog(Format("Lost connection to proxy server at %s", sender.ToString().c_str()));
        // For a client the proxy is its link to the game, so losing it counts as losing the
        // server. A server only logs the loss and goes on running.
        if (IsClient())
            OnServerDisconnected(reason);
        return;
    }
    if (IsClient())
    {
        // Only the server's going ends the game; other systems' closings are theirs.
        if (sender != m_ServerAddress)
            return;
        LogString("The server has disconnected from the client. Most likely the server has shut down.");
        OnServerDisconnected(reason);
    }
    else if (IsServer())
    {
        // Logged before the handler runs, because OnPlayerDisconnected erases the record that the
        // player index is looked up from.
        InfoLog(Format("A client has disconnected from this server. Player ID %d, IP %s",
                       GetIndexFromSystemAddress(sender), sender.ToString().c_str()));
        OnPlayerDisconnected(sender);
    }
    else
        return;
    // A closing that a connected system only wrote ends its connection for real.
    if (GetPeer().IsConnected(sender))
        GetPeer().CloseConnection(sender, false, 0, LOW_PRIORITY);
}

void NetworkManager::OnPong()
{
    const SystemAddress sender = m_Packet->systemAddress;
    // Anyone may send pongs, from any port: they are told of a few a second per address.
    LogLeftOutRefusals();
    bool last = false;
    if (m_Refusals.Admit(sender, NetKit::RefusalLog::Sender::Address, GetRealtime(), last))
        LogString(Format("Received pong from %s%s", sender.ToString().c_str(),
                         last ? "; further pongs from this address are not logged for a second" : ""));
    if (!m_DoesInternalConnect)
        return;
    // Cleared before connecting so that the first pong wins: when several addresses were pinged,
    // later pongs are logged at most and start no second connection.
    m_DoesInternalConnect = false;
    ConnectPeer(sender.ToString(false), sender.port, m_ConnectPassword);
}

// Scripts are told first, while the peer type and the server's record are still in place for them
// to query; only then is the state reset.
void NetworkManager::OnServerDisconnected(int reason)
{
    SendScriptMessage(kOnDisconnectedFromServer, reason);
    m_PeerType = kDisconnected;
    m_Players.clear();
}

// Marks the record, lets scripts react while the player can still be looked up, then erases it and
// releases what the player held. An address without a record changes nothing.
void NetworkManager::OnPlayerDisconnected(const SystemAddress& address)
{
    PlayerTable* record = GetPlayerEntry(address);
    if (record == nullptr)
    {
        ErrorString("A client which was not in the connected player list disconnected. ???");
        return;
    }
    record->isDisconnected = true;
    // Copied out because the record pointer may dangle once the script callback has changed the
    // table.
    const int player = record->playerIndex;
    SendScriptMessage(kOnPlayerDisconnected, player);
    // Scripts may have changed the table meanwhile: look the record up again.
    auto found = std::find_if(m_Players.begin(), m_Players.end(),
                              [&](const PlayerTable& entry) { return entry.playerIndex == player; });
    if (found != m_Players.end())
    {
        // The scope index becomes free for a later player, and the range test skips an index that
        // was never assigned (-1). The player index is not handed back: OnClientInitMessage takes
        // each new one from a rising counter.
        if (found->initIndex >= 0 && size_t(found->initIndex) < m_UsedScopeIndices.size())
            m_UsedScopeIndices[found->initIndex] = false;
        m_Players.erase(found);
    }
    // Its objects and buffered calls stay until the game removes them, or its calls make room in a
    // full buffer; its batches follow them.
    if (IsServer())
    {
        // The role is asked only after the script callback, which may itself have shut the server
        // down.
        MarkBufferedCallsDeparted(player);
        ReleaseBatchesOf(player);
    }
}

// Expects m_Stream at the first byte of the message, either ID_TIMESTAMP or the state ID. The
// sender is a parameter because a relayed update belongs to the client, not to the proxy that
// delivered the packet. The view is touched only after every check has passed.
void NetworkManager::OnStateUpdateMessage(const SystemAddress& sender)
{
    // Stays -1 when the message carries no time stamp, and UnpackState receives it like that.
    double timestamp = -1.0;
    uint8_t messageID = 0;
    if (!m_Stream.Read(messageID))
        return;
    if (messageID == ID_TIMESTAMP)
    {
        uint64_t time = 0;
        if (!m_Stream.Read(time) || !m_Stream.Read(messageID))
        {
            RefusePacket(sender, "Received a state update whose time stamp is cut short");
            return;
        }
        // The wire carries milliseconds and the view gets seconds: 12500 becomes 12.5.
        timestamp = double(time) / 1000.0;
    }
    NetworkViewID viewID;
    if (!ReadViewID(m_Stream, viewID))
    {
        RefusePacket(sender, "Received a state update without a view ID");
        return;
    }
    const int senderIndex = GetIndexFromSystemAddress(sender);
    // FindNetworkView would log an error of its own for an unknown ID. This lookup is silent, so
    // the only line is the refusal below, which is limited per sender.
    NetworkView* view = FindActiveView(viewID);
    if (view == nullptr)
    {
        RefusePacket(sender, Format("Received state update for view id' %s' but the NetworkView doesn't exist",
                                    viewID.ToString().c_str()));
        return;
    }
    PlayerTable* record = GetPlayerEntry(sender);
    if (record == nullptr)
    {
        RefusePacket(sender, Format("State update for view '%s' ignored: the sender is no player", viewID.ToString().c_str()));
        return;
    }
    // The cast turns a negative group into a huge number, so one comparison rejects both ends of
    // the range before the shift, which is undefined for 32 and more. Group 5 tests bit 0x20 of
    // the player's receive mask. A masked group is a setting and no offence, hence an info line
    // and not a refusal.
    if (uint32_t(view->GetGroup()) >= 32 || (record->maskReceive & (1u << view->GetGroup())) == 0)
    {
        InfoLog(Format("Received state update for view '%s' and ignored it because the channel %d is disabled.\n",
                       viewID.ToString().c_str(), view->GetGroup()));
        return;
    }
    if (IsClient())
    {
        if (view->GetOwnerAddress() != UNASSIGNED_SYSTEM_ADDRESS)
        {
            RefusePacket(sender, "State update for an object this players owns has been received. Packet was ignored.");
            return;
        }
        // The server relays the state of other players' views, so a client checks who delivered
        // the update, not who owns the view. Behind a proxy m_ServerAddress holds the proxy's
        // address by now, so relayed updates pass too.
        if (sender != m_ServerAddress)
        {
            RefusePacket(sender, Format("State update was received from someone else than the server. Packet was "
                                        "ignored. Sender was %s",
                                        sender.ToString().c_str()));
            return;
        }
    }
    else if (IsServer() && GetOwner(viewID) != senderIndex)
    {
        // Example: an update from player 3 for a view whose ID the allocator assigns to player 2
        // ends here, so no client can move another's objects.
        RefusePacket(sender, Format("State update for view '%s' from player %d, who does not own it. Packet was ignored.",
                                    viewID.ToString().c_str(), senderIndex));
        return;
    }
    else if (!IsServer())
        return;
    // Reads on from behind the view ID. messageID is by now the ID found after any time stamp,
    // which lets the view tell an initial state from an update. An empty string means the state
    // was accepted.
    const std::string refusal = view->UnpackState(m_Stream, timestamp, senderIndex, messageID);
    if (!refusal.empty())
        RefusePacket(sender, refusal);
}

// Turns a connected system into a player: record, view ID batches, reply, buffered calls, script
// message, in that order. The stream must stand at the protocol version. For a relayed client the
// given address identifies the player, while replies still go to the sender, which is the proxy.
void NetworkManager::OnClientInitMessage(const SystemAddress* relayedAddress)
{
    const SystemAddress sender = m_Packet->systemAddress;
    const SystemAddress address = relayedAddress != nullptr ? *relayedAddress : sender;
    if (!IsServer())
    {
        RefusePacket(address, "Client initialization ignored: this peer is no server.");
        return;
    }
    // Without this check a repeated request would give one system a second player index and a
    // further set of view ID batches.
    if (GetPlayerEntry(address) != nullptr)
    {
        RefusePacket(address, "Client initialization ignored: the player is registered already.");
        return;
    }
    int32_t version = 0;
    // The version is only logged; no client is turned away because of it.
    m_Stream.Read(version);
    FullLog(Format("Network protocol version %d connected", version));

    PlayerTable record;
    // Incremented before use, so when the counter stands at its initial 0 the first client becomes
    // player 1.
    record.playerIndex = ++m_HighestPlayerID;
    record.initIndex = AllocateScopeIndex();
    record.guid = GetPeer().GetGuidFromSystemAddress(sender).ToString();
    record.playerAddress = address;
    BitStream reply;
    if (relayedAddress != nullptr)
    {
        record.relayed = true;
        InfoLog(Format("Registering new proxied client %s", address.ToString().c_str()));
        // This header tells the proxy which client the reply is for. It must be written before
        // WriteSetPlayerID appends the actual message to the same stream.
        reply.Write(uint8_t(ID_PROXY_SERVER_MESSAGE));
        reply.Write(address);
    }
    // The table gets a copy. The code below keeps using the local record, which stays valid even
    // if the table grows or shrinks.
    m_Players.push_back(record);

    const int batchSize = m_Allocator.GetBatchSize();
    // Rounds up to whole batches: with a minimum of 100 and batches of 50, 99 / 50 + 1 gives 2; a
    // minimum of 101 gives 3. A batch size of 0 asks for none and avoids dividing by zero.
    const int wanted = batchSize > 0 ? (m_MinimumAllocatableViewIDs - 1) / batchSize + 1 : 0;
    std::vector<uint32_t> batches;
    for (int i = 0; i < wanted; ++i)
    {
        // The wider signed type leaves room for a negative result beside the full range of batch
        // numbers. On a negative result the loop stops and the client is sent the batches gathered
        // so far, perhaps none.
        const int64_t batch = m_Allocator.AssignBatch(record.playerIndex);
        if (batch < 0)
            break;
        batches.push_back(uint32_t(batch));
    }
    WriteSetPlayerID(reply, m_PlayerID, record.playerIndex, batchSize, batches);
    FullLog(Format("Allocated %d batches of size %d for player %d", int(batches.size()), batchSize, record.playerIndex));
    if (GetPeer().Send(&reply, HIGH_PRIORITY, RELIABLE_ORDERED, 0, sender, false))
        InfoLog(Format("Sent initalization to player %d", record.playerIndex));
    else
        ErrorString("Failed to send initialization message to new client");

    // The buffered calls follow the reply because the client has no player ID or server record
    // until it has processed that. Scripts hear of the player last, when its record and batches
    // exist and the earlier calls have been handed to it.
    SendBufferedRPCs(record);
    SendScriptMessage(kOnPlayerConnected, record.playerIndex);
}

// Completes the join that OnConnectionAccepted began. Nothing changes until the whole message has
// been read, so a refused one leaves the peer as it was.
void NetworkManager::OnSetPlayerIDMessage()
{
    const SystemAddress sender = m_Packet->systemAddress;
    const SystemAddress expected = m_UseProxy ? m_ProxyAddress : m_ServerAddress;
    // Setting m_PeerType to kClient below is what makes a second player ID fail this test. Through
    // a proxy the message arrives from the proxy's address, so that is the one expected.
    if (m_PeerType != kDisconnected || sender != expected)
    {
        RefusePacket(sender, "Player ID ignored: it is not the server we are connecting to.");
        return;
    }
    m_Stream.SetData(m_Packet->data, m_Packet->bitSize);
    SetPlayerIDMessage message;
    if (!ReadSetPlayerID(m_Stream, message))
    {
        RefusePacket(sender, "Player ID ignored: the message is incomplete or its batch size is not positive.");
        return;
    }
    // The allocator is reset with the server's batch size and both player indices before the
    // batches are added, since they are only meaningful at that size.
    m_Allocator.Clear(message.batchSize, m_MinimumAllocatableViewIDs, message.serverIndex, message.playerIndex);
    for (uint32_t batch : message.batches)
        m_Allocator.AddOwnBatch(batch);
    m_PlayerID = message.playerIndex;

    PlayerTable server;
    server.playerIndex = message.serverIndex;
    server.initIndex = 0;
    server.playerAddress = sender;
    server.guid = GetPeer().GetGuidFromSystemAddress(sender).ToString();
    m_Players.push_back(server);
    m_PeerType = kClient;
    // Sending starts out enabled for all 32 groups.
    m_SendingEnabled = 0xFFFFFFFFu;
    // From here on packets from the server are recognized by comparing their sender with
    // m_ServerAddress, and relayed ones come from the proxy. The real address was needed only for
    // the init message.
    if (m_UseProxy)
        m_ServerAddress = m_ProxyAddress;
    // Sent last so that scripts find the player ID, the server's record and the view IDs ready to
    // use in this callback.
    SendScriptMessage(kOnConnectedToServer, 0);
    InfoLog(Format("Set player ID to %d\n", m_PlayerID));
}

void NetworkManager::OnRemoveRPCsMessage()
{
    const SystemAddress sender = m_Packet->systemAddress;
    m_Stream.SetData(m_Packet->data, m_Packet->bitSize);
    m_Stream.IgnoreBytes(1);
    RemoveRPCsMessage message;
    if (!IsServer())
    {
        RefusePacket(sender, "Remove RPCs message ignored: this peer is no server");
        return;
    }
    if (!ReadRemoveRPCs(m_Stream, message))
    {
        RefusePacket(sender, "Remove RPCs message ignored: it is incomplete");
        return;
    }
    const int senderIndex = GetIndexFromSystemAddress(sender);
    // A message naming player -1 means the sender's own calls: player 3 may send -1 or 3, but 2 is
    // refused. The first test turns away senders without a record, whose index of -1 would
    // otherwise match.
    if (senderIndex == kNoPlayerIndex || (message.player != kNoPlayerIndex && message.player != senderIndex))
    {
        RefusePacket(sender, Format("Player %d may remove only its own buffered RPCs, not those of player %d",
                                    senderIndex, message.player));
        return;
    }
    // Passes the index looked up from the address, not the one in the message, so the removal is
    // tied to the actual sender.
    RemoveRPCsOf(senderIndex, message.viewID, message.groupMask);
}

// Unwraps a client's message from the proxy's and runs it through the same handlers as a direct
// one, with the client's address as sender, so that ownership checks apply to the client.
void NetworkManager::OnProxyMessage()
{
    const Packet& packet = *m_Packet;
    if (!IsServer() || !IsProxy(packet.systemAddress))
    {
        RefusePacket(packet.systemAddress, "Relayed message ignored: it is not our proxy server.");
        return;
    }
    SystemAddress client;
    size_t idOffset = 0;
    // idOffset locates the client's message ID, which may lie behind a time stamp, whereas
    // kRelayedMessageOffset is where the client's message itself begins. The cases below choose
    // between the two.
    if (!ReadProxiedMessage(packet.data, packet.length, client, idOffset))
    {
        RefusePacket(packet.systemAddress, "Relayed message is too short");
        return;
    }
    m_Stream.SetData(packet.data, packet.bitSize);
    // The proxy speaks only for the clients it relays: an address of a directly connected player
    // would let it pass messages off as that player's.
    if (const PlayerTable* record = GetPlayerEntry(client); record != nullptr && !record->relayed)
    {
        RefusePacket(packet.systemAddress, Format("Relayed message for %s ignored: that player is not connected "
                                                  "through the proxy.",
                                                  client.ToString().c_str()));
        return;
    }
    const uint8_t inner = packet.data[idOffset];
    switch (inner)
    {
    case ID_RPC:
        // Pointer and length both skip the proxy's header, so the peer sees exactly the bytes the
        // client wrote.
        if (const char* error = GetPeer().HandleRPCPacket(reinterpret_cast<const char*>(packet.data) + kRelayedMessageOffset,
                                                          int(packet.length - kRelayedMessageOffset), client))
            RefusePacket(client, Format("Error receiving proxy RPC: %s", error));
        break;
    case ID_DISCONNECTION_NOTIFICATION:
        InfoLog(Format("A proxied client has disconnected from this server. Player ID %d, IP %s",
                       GetIndexFromSystemAddress(client), client.ToString(false).c_str()));
        OnPlayerDisconnected(client);
        break;
    case ID_STATE_UPDATE:
    case ID_STATE_INITIAL:
        FullLog(Format("State update from client %s, through proxy", client.ToString().c_str()));
        // The read offset counts bits. It points at the start of the client's message and not at
        // its ID, because OnStateUpdateMessage reads a leading time stamp itself.
        m_Stream.SetReadOffset(kRelayedMessageOffset * 8);
        OnStateUpdateMessage(client);
        break;
    case ID_REQUEST_CLIENT_INIT:
    {
        // The proxy's own version follows the ID and must be read first; that leaves the stream at
        // the client's version, which OnClientInitMessage reads next.
        m_Stream.SetReadOffset((idOffset + 1) * 8);
        int32_t proxyVersion = 0;
        m_Stream.Read(proxyVersion);
        FullLog(Format("Proxy version %d", proxyVersion));
        OnClientInitMessage(&client);
        break;
    }
    default:
        RefusePacket(packet.systemAddress,
                     Format("Unhandled relayed message %d from %s", int(inner), packet.systemAddress.ToString().c_str()));
        break;
    }
}

// Handles the proxy's answer to the init message a server sends from OnConnectionAccepted. Scripts
// get kOnServerInitialized in both outcomes and tell them apart by the payload: -2 when the relay
// works, -1 when it does not.
void NetworkManager::OnProxyServerInit()
{
    const Packet& packet = *m_Packet;
    if (!IsServer() || !IsProxy(packet.systemAddress))
    {
        RefusePacket(packet.systemAddress, "Proxy answer ignored: it is not our proxy server.");
        return;
    }
    m_Stream.SetData(packet.data, packet.bitSize);
    m_Stream.IgnoreBytes(1);
    int32_t version = 0;
    uint16_t port = 0;
    m_Stream.Read(version);
    m_Stream.Read(port);
    FullLog(Format("Proxy version %d", version));
    // Port 0 is how the proxy reports that it has no port to give. m_RelayPort then keeps its
    // former value.
    if (port == 0)
    {
        FullLog("Failed to initialize relay service from proxy server. No available ports reported.");
        SendScriptMessage(kOnServerInitialized, kNoPlayerIndex);
        return;
    }
    m_RelayPort = port;
    FullLog(Format("Successfully initialized relay service from proxy server. Using port %u.", unsigned(port)));
    SendScriptMessage(kOnServerInitialized, kProxiedServerIndex);
}
