// Remote procedure calls: sending by mode, relaying through the server, the buffer of calls that
// later players receive, and the internal calls that move view ID batches.
//
// Payload of a script call: view ID (compact), mode (3 low bits: target set, buffered), for the
// target set 3 a relay bit and, when it is set, a 32-bit player, then the arguments. Going to the
// server the player is the target the server forwards to; coming from the server it is the player
// who made the call. The server forwards every call a client made in this form, so its receivers
// learn the real caller.

#include <algorithm>

#include "Platform/NetworkKit/Borrowed.h"
#include "Platform/NetworkKit/MessageIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/Word.h"

using namespace NetKit;

namespace
{
// These names travel with the call and pick the handler at the other end, so client and server
// must register the same strings.
const char* const kRequestViewIDBatch = "__RPCRequestViewIDBatch";
const char* const kReceiveViewIDBatch = "__RPCReceiveViewIDBatch";

// Shifting a 32-bit value by 32 or more is undefined in C++, so such a group gets 0, which matches
// no mask: the mask tests below then treat the group as disabled.
uint32_t GroupBit(uint32_t group)
{
    return group < 32 ? 1u << group : 0;
}

// The names every manager's peer routes to the script handler.
std::vector<std::string>& ScriptRPCNames()
{
    // A function-local static is built on first use, so names can be registered before any manager
    // exists, and they stay listed when a manager goes away.
    static std::vector<std::string> names;
    return names;
}

// The relay form of a call the server forwards: the caller in the player field.
void WriteRelayedCall(BitStream& out, const NetworkViewID& viewID, int mode, int caller, BitStream& arguments)
{
    // Keeps the buffered bit but replaces the target set, because only the target form has a
    // player field. A buffered call to all others thus leaves as a buffered target call that
    // carries its caller. The arguments are taken from the stream's read position on, so the
    // caller must have read exactly the header before this.
    WriteViewID(out, viewID);
    out.WriteLowBits(uint32_t((mode & kRPCModeBuffered) | kRPCModeTarget), 3);
    out.Write1();
    out.Write(int32_t(caller));
    out.Write(arguments, arguments.GetNumberOfUnreadBits());
}
} // namespace

// Without a manager the name only joins the list, and RegisterInternalRPCs hands it to the peer
// later. A null name is ignored.
void RegisterScriptRPC(const char* name)
{
    if (name == nullptr)
        return;
    if (NetworkManager* manager = GetNetworkManagerPtr())
        manager->RegisterScriptRPC(name);
    else if (std::find(ScriptRPCNames().begin(), ScriptRPCNames().end(), name) == ScriptRPCNames().end())
        ScriptRPCNames().push_back(name);
}

void NetworkManager::RegisterScriptRPC(const char* name)
{
    // The list holds each name once, but the registration with the peer below is made even for a
    // name already listed.
    if (std::find(ScriptRPCNames().begin(), ScriptRPCNames().end(), name) == ScriptRPCNames().end())
        ScriptRPCNames().push_back(name);
    // Without a peer the name waits in the list for RegisterInternalRPCs. The handler captures
    // this, so the peer must not deliver calls once the manager is destroyed.
    if (m_Peer != nullptr)
        m_Peer->RegisterAsRemoteProcedureCall(name, [this](RPCParameters* parameters) { ScriptRPCHandler(parameters); });
}

// Needs m_Peer to be set. It also registers the script names collected so far, so a new peer knows
// those announced before it existed.
void NetworkManager::RegisterInternalRPCs()
{
    m_Peer->RegisterAsRemoteProcedureCall(kNetworkInstantiateRPC,
                                          [this](RPCParameters* parameters) { NetworkInstantiateHandler(parameters); });
    m_Peer->RegisterAsRemoteProcedureCall(kReceiveViewIDBatch,
                                          [this](RPCParameters* parameters) { ReceiveViewIDBatchHandler(parameters); });
    m_Peer->RegisterAsRemoteProcedureCall(kRequestViewIDBatch,
                                          [this](RPCParameters* parameters) { RequestViewIDBatchHandler(parameters); });
    m_Peer->RegisterAsRemoteProcedureCall(kNetworkDestroyRPC,
                                          [this](RPCParameters* parameters) { NetworkDestroyHandler(parameters); });
    for (const std::string& name : ScriptRPCNames())
        m_Peer->RegisterAsRemoteProcedureCall(name.c_str(),
                                              [this](RPCParameters* parameters) { ScriptRPCHandler(parameters); });
}

// Chooses the route for one receiver. A player behind the proxy is reached through it, with the
// player's address for the proxy to deliver to. A client that uses the proxy sends to it with no
// address, since its calls go to the server. Otherwise the call goes directly to the player's
// address. It logs nothing on failure; the callers report a false result in their own words.
bool NetworkManager::SendRPCTo(const std::string& name, const BitStream& stream, const PlayerTable& target,
                               const TimeMs* timestamp)
{
    PeerInterface& peer = GetPeer();
    if (target.relayed)
        return peer.RelayedRPC(ID_PROXY_SERVER_MESSAGE, target.playerAddress, name.c_str(), &stream, HIGH_PRIORITY,
                               RELIABLE_ORDERED, 0, m_ProxyAddress, timestamp);
    if (IsClient() && m_UseProxy)
        return peer.RelayedRPC(ID_PROXY_CLIENT_MESSAGE, UNASSIGNED_SYSTEM_ADDRESS, name.c_str(), &stream,
                               HIGH_PRIORITY, RELIABLE_ORDERED, 0, m_ProxyAddress, timestamp);
    return peer.RPC(name.c_str(), &stream, HIGH_PRIORITY, RELIABLE_ORDERED, 0, target.playerAddress, false, timestamp,
                    UNASSIGNED_NETWORK_ID, nullptr);
}

// A client sends to the server alone, whatever the mode says; the server reads the mode from the
// payload and forwards the call from ScriptRPCHandler. The server sends to the players itself and
// then buffers the call if the mode asks for it. When the manager is neither client nor server
// nothing is sent.
void NetworkManager::SendRPC(const std::string& name, int mode, BitStream& stream, const NetworkViewID& viewID,
                             uint32_t group)
{
    const TimeMs now = GetPeer().GetTime();
    if (IsClient())
    {
        // On a client the first record of the table stands for the server, and its send mask
        // decides for the proxied call.
        PlayerTable* server = m_Players.empty() ? nullptr : &m_Players.front();
        if (m_UseProxy)
        {
            if (server == nullptr || (server->maskSend & GroupBit(group)) == 0)
                return;
            if (LogsFull())
                FullLog(Format("Performing proxied RPC '%s' to server %s", name.c_str(),
                               m_ServerAddress.ToString().c_str()));
            if (!GetPeer().RelayedRPC(ID_PROXY_CLIENT_MESSAGE, UNASSIGNED_SYSTEM_ADDRESS, name.c_str(), &stream,
                                      HIGH_PRIORITY, RELIABLE_ORDERED, 0, m_ProxyAddress, &now))
                ErrorLog(Format("Couldn't send proxied RPC function '%s' to proxy server\n", name.c_str()));
            return;
        }
        if (!GetPeer().RPC(name.c_str(), &stream, HIGH_PRIORITY, RELIABLE_ORDERED, 0, m_ServerAddress, false, &now,
                           UNASSIGNED_NETWORK_ID, nullptr))
            ErrorLog(Format("Couldn't send RPC function '%s' to server\n", name.c_str()));
    }
    else if (IsServer())
    {
        SendRPCToAll(name, stream, nullptr, &now, group);
        if (LogsInfo())
            InfoLog(Format("Sent RPC call '%s' to all connected clients\n", name.c_str()));
        // The server's own calls go into the buffer under its own index without passing MayBuffer,
        // as the limits apply to the other players only.
        if (mode & kRPCModeBuffered)
            AddRPCToBuffer(name, m_PlayerID, viewID, group, stream);
    }
}

void NetworkManager::SendRPCToAll(const std::string& name, const BitStream& stream, const SystemAddress* excluded,
                                  const TimeMs* timestamp, uint32_t group)
{
    // The table is copied: nothing sent here may change it, but scripts run between sends elsewhere.
    Borrowed<std::vector<PlayerTable>> playersCopy(m_SparePlayers);
    std::vector<PlayerTable>& players = *playersCopy;
    // assign replaces whatever the spare vector still held from an earlier use.
    players.assign(m_Players.begin(), m_Players.end());
    for (const PlayerTable& record : players)
    {
        if (excluded != nullptr && record.playerAddress == *excluded)
            continue;
        // A record can stay in the table while marked disconnected, so the flag has to be tested
        // as well as the group.
        if ((record.maskSend & GroupBit(group)) == 0 || record.isDisconnected)
            continue;
        // A failed send is logged and the loop goes on, so one bad connection does not keep the
        // call from the remaining players.
        if (SendRPCTo(name, stream, record, timestamp))
            continue;
        if (record.relayed)
            ErrorLog(Format("Couldn't send RPC function '%s' through proxy\n", name.c_str()));
        else
            ErrorLog(Format("Couldn't send RPC function '%s'\n", name.c_str()));
    }
}

void NetworkManager::SendRPCToPlayer(const std::string& name, const PlayerTable& target, BitStream& stream,
                                     uint32_t group)
{
    // The record is looked up again by address, so the table's current mask and route are used and
    // not those of the record passed in, which may be an outdated copy.
    PlayerTable* record = GetPlayerEntry(target.playerAddress);
    if (record == nullptr)
    {
        InfoLog(Format("NetworkPlayer instance not found for address %s, probably not connected",
                       target.playerAddress.ToString().c_str()));
        return;
    }
    if ((record->maskSend & GroupBit(group)) == 0)
        return;
    if (IsClient() && m_UseProxy)
        FullLog(Format("Client sending specific target RPC '%s' to %s", name.c_str(),
                       record->playerAddress.ToString().c_str()));
    else if (IsServer() && record->relayed)
        FullLog(Format("Server sending specific target RPC '%s' to %s", name.c_str(),
                       record->playerAddress.ToString().c_str()));
    const TimeMs now = GetPeer().GetTime();
    if (!SendRPCTo(name, stream, *record, &now))
        ErrorLog(Format("Couldn't send RPC function '%s'\n", name.c_str()));
}

// The stream must already be in the relay form that WriteRelayedCall builds, because it is sent on
// unchanged. The call gets the present time as its time stamp, not the one it arrived with.
void NetworkManager::RelayRPCToPlayer(const std::string& name, BitStream& stream, int player)
{
    PlayerTable* record = GetPlayerEntry(player);
    if (record == nullptr)
    {
        ErrorLog(Format("Couldn't relay RPC call '%s' because the player %d is not connected", name.c_str(), player));
        return;
    }
    if (record->relayed)
        FullLog(Format("Server sending proxied relay specific target RPC '%s' to %s", name.c_str(),
                       record->playerAddress.ToString().c_str()));
    const TimeMs now = GetPeer().GetTime();
    if (!SendRPCTo(name, stream, *record, &now))
        ErrorLog(Format("Couldn't relay RPC call '%s'", name.c_str()));
}

// Passes a received call on to the other players and keeps it for later ones; on a client it does
// nothing. The sender is left out because it made the call. The original time stamp is kept for
// the receivers. Limits are not checked here: a buffered call of another player must have passed
// MayBuffer first.
void NetworkManager::RelayAndBufferRPC(const std::string& name, int mode, const NetworkViewID& viewID, uint32_t group,
                                       TimeMs timestamp, const SystemAddress& sender, BitStream& stream)
{
    if (LogsFull())
        FullLog(Format("Relay RPC - name: %s - mode %d - sender %s", name.c_str(), mode & kRPCTargetMask,
                       sender.ToString().c_str()));
    if (!IsServer())
        return;
    // The other target sets send nothing from here, but their buffered bit still counts below.
    const int target = mode & kRPCTargetMask;
    if (target == kRPCModeOthers || target == kRPCModeAll)
        SendRPCToAll(name, stream, &sender, &timestamp, group);
    if (mode & kRPCModeBuffered)
        AddRPCToBuffer(name, GetIndexFromSystemAddress(sender), viewID, group, stream);
}

// Appends the call at the end, since the buffer's order is the order in which later players
// receive it. The entry is filled in completely before Bytes() is counted, so that
// UncountBufferedCall later subtracts the same amount.
void NetworkManager::AddRPCToBuffer(const std::string& name, int player, const NetworkViewID& viewID, uint32_t group,
                                    const BitStream& stream)
{
    auto entry = std::make_unique<RPCBufferEntry>();
    entry->name = name;
    entry->player = player;
    entry->viewID = viewID;
    entry->group = group;
    // All bits used are taken, not just the unread ones, so the read position of the stream does
    // not matter.
    entry->stream.SetData(stream.GetData(), stream.GetNumberOfBitsUsed());
    if (name == kNetworkInstantiateRPC)
        ReadInstantiatedViewIDs(entry->stream, entry->objectIDs);
    // operator[] creates an empty share for a player's first buffered call; UncountBufferedCall
    // erases it again with the last one.
    for (BufferShare* count : BufferCountsOf(player, m_BufferShares[player]))
        if (count != nullptr)
        {
            ++count->calls;
            count->bytes += entry->Bytes();
        }
    m_RPCBuffer.push_back(std::move(entry));
    InfoLog(Format("Added RPC '%s' to buffer.", name.c_str()));
}

// Decides whether a received call may be buffered, and must run before AddRPCToBuffer. The
// player's own share is tested first because MakeBufferRoom may delete calls of players who left;
// a player over its share must not cause that.
bool NetworkManager::MayBuffer(const std::string& name, int player, size_t bytes, const SystemAddress& sender)
{
    // The server's own calls come from its own scripts.
    if (player == m_PlayerID)
        return true;
    const BufferShare limit = PlayerBufferShare();
    auto found = m_BufferShares.find(player);
    // find is used instead of operator[] so that a refused call leaves no empty share behind.
    const BufferShare share = found != m_BufferShares.end() ? found->second : BufferShare();
    // The call count is tested before the new call is added and the bytes with it included. With a
    // limit of 100 calls a player holding 99 may add one and a player holding 100 may not; landing
    // exactly on the byte limit is allowed.
    if (share.calls >= limit.calls || share.bytes + bytes > limit.bytes)
    {
        RefusePacket(sender, Format("Buffered RPC '%s' of player %d refused: the player's buffered calls would exceed "
                                    "%d calls or %d bytes",
                                    name.c_str(), player, limit.calls, int(limit.bytes)));
        return false;
    }
    if (!MakeBufferRoom(bytes))
    {
        RefusePacket(sender, Format("Buffered RPC '%s' of player %d refused: the buffer holds %d calls of %d bytes of "
                                    "connected players, and takes no more than %d calls or %d bytes",
                                    name.c_str(), player, m_BufferTotal.calls - m_BufferDeparted.calls,
                                    int(m_BufferTotal.bytes - m_BufferDeparted.bytes), kMaxBufferedCalls,
                                    int(kMaxBufferedBytes)));
        return false;
    }
    return true;
}

NetworkManager::BufferShare NetworkManager::PlayerBufferShare() const
{
    // Takes the larger of the allowed and the present number of players, and at least 1 to avoid a
    // division by zero. With 10 connections allowed and 3 players present, each gets a tenth of
    // the buffer, or the fixed limit per player if that is lower. The division rounds down, so ten
    // such shares fit into the whole.
    const int players = std::max({m_MaxConnections, int(m_Players.size()), 1});
    BufferShare share;
    share.calls = std::min(kMaxBufferedCallsPerPlayer, kMaxBufferedCalls / players);
    share.bytes = std::min(kMaxBufferedBytesPerPlayer, kMaxBufferedBytes / size_t(players));
    return share;
}

// Returns true when a call of this size fits, deleting calls of departed players, oldest first, if
// that is needed. It first works out whether deleting all of them would be enough, so a false
// return leaves the buffer untouched.
bool NetworkManager::MakeBufferRoom(size_t bytes)
{
    auto fits = [&](const BufferShare& held) {
        return held.calls < kMaxBufferedCalls && held.bytes + bytes <= kMaxBufferedBytes;
    };
    if (fits(m_BufferTotal))
        return true;
    BufferShare connected;
    connected.calls = m_BufferTotal.calls - m_BufferDeparted.calls;
    // The bytes are unsigned, so the min keeps the difference from wrapping round to a huge
    // number.
    connected.bytes = m_BufferTotal.bytes - std::min(m_BufferTotal.bytes, m_BufferDeparted.bytes);
    if (!fits(connected))
        return false;
    // The entries before m_BufferKeptPrefix are known to be of connected players or the server, so
    // that a buffer full of them is not walked again for each call.
    int removed = 0;
    // The walk starts behind the known prefix, clipped to the present size, and stops as soon as
    // the call fits, so no more calls are deleted than needed.
    for (size_t i = std::min(m_BufferKeptPrefix, m_RPCBuffer.size()); i < m_RPCBuffer.size() && !fits(m_BufferTotal);
         ++i)
    {
        std::unique_ptr<RPCBufferEntry>& entry = m_RPCBuffer[i];
        auto share = m_BufferShares.find(entry->player);
        if (share == m_BufferShares.end() || !share->second.departed)
        {
            // The prefix grows only until the first removal, since later entries move down when
            // the gaps are closed. If entries 0 and 1 are kept, 2 is removed and 3 is kept, the
            // prefix stays at 2, and old entry 3, now at index 2, is looked at again next time.
            if (removed == 0)
                m_BufferKeptPrefix = i + 1;
            continue;
        }
        // Has to come before the reset, as it reads the entry. It may erase the player's share, so
        // the iterator found above must not be used after it.
        UncountBufferedCall(*entry);
        // Leaves a null slot so that the indices hold during the walk; the slots are dropped in
        // one pass afterwards.
        entry.reset();
        ++removed;
    }
    // std::remove keeps the remaining calls in their order, which later players depend on.
    m_RPCBuffer.erase(std::remove(m_RPCBuffer.begin(), m_RPCBuffer.end(), nullptr), m_RPCBuffer.end());
    InfoLog(Format("%d buffered RPCs of players who left were removed to make room in the RPC buffer.", removed));
    if (!m_DepartedBatches.empty())
        m_CheckDepartedBatches = true;
    return true;
}

// Names the counts a call belongs to: the player's share, the total unless the server made it, and
// the departed total if the player has left. Adding and removing both go through here, which keeps
// the three in step. A 200-byte call of a connected player changes its share and the total by 1
// call and 200 bytes; once the player is marked departed, removing it lowers the departed total
// too.
std::array<NetworkManager::BufferShare*, 3> NetworkManager::BufferCountsOf(int player, BufferShare& share)
{
    return {&share, player != m_PlayerID ? &m_BufferTotal : nullptr, share.departed ? &m_BufferDeparted : nullptr};
}

// Takes a call out of the counts. Call it once per entry, while the entry still exists and before
// its share is marked otherwise.
void NetworkManager::UncountBufferedCall(const RPCBufferEntry& entry)
{
    auto share = m_BufferShares.find(entry.player);
    if (share == m_BufferShares.end())
        return;
    const size_t bytes = entry.Bytes();
    for (BufferShare* count : BufferCountsOf(entry.player, share->second))
        if (count != nullptr)
        {
            --count->calls;
            // Clamped at zero because the byte counts are unsigned.
            count->bytes -= std::min(count->bytes, bytes);
        }
    // Erasing the empty share also drops its departed flag, so a later call under the same index
    // starts with a fresh share.
    if (share->second.calls <= 0)
        m_BufferShares.erase(share);
}

// Keeps the calls of a player who left for later players, but makes them the first to go when room
// is short. The departed test makes a second call harmless: the share would otherwise be added to
// the departed total twice. The server's calls are never marked, so MakeBufferRoom does not delete
// them.
void NetworkManager::MarkBufferedCallsDeparted(int player)
{
    auto share = m_BufferShares.find(player);
    if (player == m_PlayerID || share == m_BufferShares.end() || share->second.departed)
        return;
    if (share->second.calls <= 0)
    {
        m_BufferShares.erase(share);
        return;
    }
    share->second.departed = true;
    // Entries in the known prefix may belong to this player, so the next walk has to start at the
    // beginning.
    m_BufferKeptPrefix = 0;
    m_BufferDeparted.calls += share->second.calls;
    m_BufferDeparted.bytes += share->second.bytes;
}

int NetworkManager::CountBufferedCallsOf(int player) const
{
    // A player without a share has nothing buffered, hence the 0; operator[] would insert one and
    // cannot be used in a const method.
    auto found = m_BufferShares.find(player);
    return found != m_BufferShares.end() ? found->second.calls : 0;
}

size_t NetworkManager::CountBufferedBytesOf(int player) const
{
    auto found = m_BufferShares.find(player);
    return found != m_BufferShares.end() ? found->second.bytes : 0;
}

void NetworkManager::SendBufferedRPCs(const PlayerTable& player)
{
    const TimeMs now = GetPeer().GetTime();
    // Goes from oldest to newest over the reliable ordered channel, so a call that creates an
    // object arrives before later calls that use it. The calls carry the time of this sending, not
    // that of the original call.
    for (const std::unique_ptr<RPCBufferEntry>& entry : m_RPCBuffer)
    {
        if (SendRPCTo(entry->name, entry->stream, player, &now))
            continue;
        ErrorString(player.relayed ? "Couldn't send buffered RPCs to proxied client" : "Couldn't send buffered RPCs to client");
    }
}

// The buffer that counts is the server's, so a client only sends the request and leaves its own
// m_RPCBuffer alone.
void NetworkManager::RemoveRPCs(int player, const NetworkViewID& viewID, uint32_t groupMask)
{
    if (IsClient())
    {
        BitStream message;
        WriteRemoveRPCs(message, player, viewID, groupMask);
        if (GetPeer().Send(&message, HIGH_PRIORITY, RELIABLE_ORDERED, 0, m_ServerAddress, false))
            InfoLog("Sent remove RPCs player command to server");
        else
            ErrorLog("Failed to send remove RPCs command to network");
        return;
    }
    RemoveRPCsOf(player, viewID, groupMask);
}

void NetworkManager::RemoveRPCsOf(int player, const NetworkViewID& viewID, uint32_t groupMask)
{
    int removed = 0;
    for (auto it = m_RPCBuffer.begin(); it != m_RPCBuffer.end();)
    {
        const RPCBufferEntry& entry = **it;
        // All three filters must match. An unassigned view ID and kNoPlayerIndex let everything
        // through, but the mask has no such value: 0 removes nothing. A mask of 4 matches an entry
        // of group 2 (1 << 2) and not one of group 3.
        if ((groupMask & GroupBit(entry.group)) != 0 && (viewID.IsUnassigned() || entry.viewID == viewID) &&
            (player == kNoPlayerIndex || entry.player == player))
        {
            InfoLog(Format("RPC %s with %s, player ID %d and group %d, removed from RPC buffer.", entry.name.c_str(),
                           entry.viewID.ToString().c_str(), entry.player, int(entry.group)));
            // entry refers into the vector's element, so it must be uncounted before erase
            // destroys it.
            UncountBufferedCall(entry);
            it = m_RPCBuffer.erase(it);
            ++removed;
        }
        else
            ++it;
    }
    // Erasing shifts the entries behind it. With a prefix of 5 and entry 1 removed, index 4 would
    // hold an entry that was never looked at, so the prefix starts over.
    if (removed > 0)
        m_BufferKeptPrefix = 0;
    InfoLog(Format("%d RPC function were removed with RemoveRPC", removed));
    if (removed > 0 && !m_DepartedBatches.empty())
        m_CheckDepartedBatches = true;
}

// Handles each script call that arrives, on server and client. It reads the header, and on the
// server sends a call for one named player straight on. Other calls need a view, a known sender
// and an enabled group, and arguments that the declaring script can read. Only then is the call
// forwarded or buffered, and last it runs on the local object. This order keeps a refused call
// from reaching other players.
void NetworkManager::ScriptRPCHandler(RPCParameters* parameters)
{
    Borrowed<std::string> nameBuffer(m_SpareCallName);
    Borrowed<BitStream> streamBuffer(m_SpareReceivedCall);
    std::string& name = *nameBuffer;
    BitStream& stream = *streamBuffer;
    name.assign(parameters->functionName != nullptr ? parameters->functionName : "");
    const SystemAddress sender = parameters->sender;
    stream.SetData(parameters->input, parameters->numberOfBitsOfData);

    NetworkViewID viewID;
    uint32_t mode = 0;
    const bool headerRead = ReadViewID(stream, viewID);
    // The compact view ID varies in length, so its size is noted here for the size of the relay
    // form below.
    const BitSize viewIDBits = stream.GetReadOffset();
    if (!headerRead || !stream.ReadLowBits(mode, 3))
    {
        RefusePacket(sender, Format("Received RPC '%s' without a view ID and mode", name.c_str()));
        return;
    }
    if (LogsFull())
        FullLog(Format("Received RPC '%s'- mode %d - sender %s", name.c_str(), int(mode & kRPCTargetMask),
                       sender.ToString().c_str()));
    const int senderIndex = GetIndexFromSystemAddress(sender);
    // The caller is the sender unless the server names another player in a forwarded call.
    int caller = senderIndex;
    if ((mode & kRPCTargetMask) == kRPCModeTarget)
    {
        bool relay = false;
        int32_t player = kNoPlayerIndex;
        // The player is present only behind a set relay bit; without the bit the arguments follow
        // at once.
        if (!stream.ReadBit(relay) || (relay && !stream.Read(player)))
        {
            RefusePacket(sender, Format("Received RPC '%s' with an incomplete target", name.c_str()));
            return;
        }
        // On the server the player field is the target. The call is neither run nor buffered here,
        // even when the target is the server's own index.
        if (relay && IsServer())
        {
            if (LogsFull())
                FullLog(Format("Relay RPC to specifc target - player ID %s", std::to_string(player).c_str()));
            // Tested before the call is rebuilt, so that the refusal is put down to the sender;
            // RelayRPCToPlayer would only log an error.
            if (GetPlayerEntry(player) == nullptr)
            {
                RefusePacket(sender, Format("Couldn't relay RPC call '%s' because the player %d is not connected",
                                            name.c_str(), player));
                return;
            }
            Borrowed<BitStream> relayed(m_SpareRelayedCall);
            relayed->Reset();
            // The player field changes its meaning here: when player 2 sends a call for player 5,
            // it arrives with 5 in the field and leaves for player 5 with 2 in it.
            WriteRelayedCall(*relayed, viewID, int(mode), senderIndex, stream);
            RelayRPCToPlayer(name, *relayed, player);
            return;
        }
        if (relay)
        {
            // Only the server names the caller of a call it forwards.
            if (sender != m_ServerAddress)
            {
                RefusePacket(sender, Format("RPC '%s' names its caller but does not come from the server; ignored",
                                            name.c_str()));
                return;
            }
            caller = player;
        }
    }

    // Comes before any forwarding, so a call for a view that is not found here reaches neither the
    // other players nor the buffer.
    NetworkView* view = FindActiveView(viewID);
    if (view == nullptr)
    {
        RefusePacket(sender, Format("Could't invoke RPC function '%s' because the networkView '%s' doesn't exist",
                                    name.c_str(), viewID.ToString().c_str()));
        return;
    }
    PlayerTable* record = GetPlayerEntry(sender);
    if (record == nullptr)
    {
        RefusePacket(sender, Format("RPC '%s' ignored: the sender is no player", name.c_str()));
        return;
    }
    // Returning here also stops the forwarding: a group disabled for this sender is cut off for
    // everyone behind the server.
    if ((record->maskReceive & GroupBit(uint32_t(view->GetGroup()))) == 0)
    {
        InfoLog(Format("RPC %s is ignored since the group of the network view is disabled.", name.c_str()));
        return;
    }

    // The arguments are checked before the call goes on to other players or into the buffer. A call
    // that no script of this object declares still goes on (other players may have the script),
    // counted in the buffer's share like any other, but does not run here.
    const BitSize arguments = stream.GetReadOffset();
    // Without a script system the call counts as missing, so it can still be forwarded; it ends at
    // the second test of Scripts() below.
    const NetworkScripts::RPCCheck check =
        Scripts() != nullptr ? Scripts()->CheckRPC(view->GetGameObject(), name.c_str(), stream) : NetworkScripts::kRPCMissing;
    if (check == NetworkScripts::kRPCUnreadable)
    {
        RefusePacket(sender, Format("RPC '%s' ignored: a script of '%s' declares it with other arguments than it carries",
                                    name.c_str(), view->GetGameObject().GetName()));
        return;
    }
    // Back to the first argument, since the check was given the same stream to read and the
    // forwarding copies from the read position.
    stream.SetReadOffset(arguments);
    // Only calls that go on to other players or into the buffer need the form naming their caller.
    const int target = int(mode) & kRPCTargetMask;
    const bool forwarded = target == kRPCModeOthers || target == kRPCModeAll || (mode & kRPCModeBuffered) != 0;
    // The server's own calls, and calls that go no further, keep the form they came in. On a
    // client the other branch is taken and RelayAndBufferRPC returns at once.
    if (IsServer() && senderIndex != m_PlayerID && forwarded)
    {
        // The share is checked before the call is copied: the relay form adds the mode, the relay
        // bit and the caller to the view ID and the arguments.
        const BitSize relayedBits = viewIDBits + 3 + 1 + 32 + stream.GetNumberOfUnreadBits();
        // Adding 7 before dividing rounds up to whole bytes. A 16-bit view ID and 40 bits of
        // arguments give 16 + 3 + 1 + 32 + 40 = 92 bits, so 12 bytes, plus the length of the name.
        // A refused call is not forwarded or run here either.
        if ((mode & kRPCModeBuffered) != 0 && !MayBuffer(name, senderIndex, name.size() + (relayedBits + 7) / 8, sender))
            return;
        Borrowed<BitStream> relayed(m_SpareRelayedCall);
        relayed->Reset();
        WriteRelayedCall(*relayed, viewID, int(mode), senderIndex, stream);
        RelayAndBufferRPC(name, int(mode), viewID, uint32_t(view->GetGroup()), parameters->remoteTimestamp, sender,
                          *relayed);
    }
    else
        RelayAndBufferRPC(name, int(mode), viewID, uint32_t(view->GetGroup()), parameters->remoteTimestamp, sender,
                          stream);
    // Writing the relay form may have moved the read position, and the script must start at its
    // first argument.
    stream.SetReadOffset(arguments);

    // The view may have gone while the call was forwarded.
    view = FindNetworkView(viewID);
    if (view == nullptr || Scripts() == nullptr)
        return;
    if (check == NetworkScripts::kRPCMissing)
    {
        RefusePacket(sender, Format("RPC call failed because the function '%s' does not exist in any script attached "
                                    "to'%s'",
                                    name.c_str(), view->GetGameObject().GetName()));
        return;
    }
    NetworkMessageInfo info;
    // Milliseconds become seconds; the conversion to double comes first so that the fraction
    // survives: 2500 gives 2.5.
    info.timestamp = double(parameters->remoteTimestamp) / 1000.0;
    // Scripts see the player who made the call, which for a forwarded call is not the server that
    // delivered it.
    info.sender = caller;
    info.viewID = viewID;
    Scripts()->InvokeRPC(view->GetGameObject(), name.c_str(), stream, info, *view);
}

// The server's half of the batch exchange: it assigns a batch to the asking player and sends its
// number back, where ReceiveViewIDBatchHandler takes it. A sender without a player record gets
// none.
void NetworkManager::RequestViewIDBatchHandler(RPCParameters* parameters)
{
    const int player = GetIndexFromSystemAddress(parameters->sender);
    PlayerTable* record = GetPlayerEntry(parameters->sender);
    if (!IsServer() || record == nullptr)
    {
        RefusePacket(parameters->sender, "Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    // The signed 64-bit result leaves room for a negative refusal beside the unsigned 32-bit batch
    // numbers.
    const int64_t batch = m_Allocator.AssignBatch(player);
    if (batch < 0)
    {
        RefusePacket(parameters->sender,
                     Format("Player %d asked for more view ID batches than a player may hold; refused", player));
        return;
    }
    BitStream reply;
    // Must stay a 32-bit unsigned value, as the receiving handler reads exactly that.
    reply.Write(uint32_t(batch));
    if (SendRPCTo(kReceiveViewIDBatch, reply, *record, nullptr))
        FullLog(Format("Sent batch %d of size %d to %d\n", int(batch), m_Allocator.GetBatchSize(), player));
    else
        ErrorLog("Failed to send RPC batch to client!");
}

void NetworkManager::ReceiveViewIDBatchHandler(RPCParameters* parameters)
{
    BitStream stream;
    stream.SetData(parameters->input, parameters->numberOfBitsOfData);
    uint32_t batch = 0;
    // The order matters: AddOwnBatch changes the allocator, so it comes last and runs only for a
    // complete message that comes from the server and answers an open request.
    if (!stream.Read(batch) || !IsClient() || parameters->sender != m_ServerAddress ||
        m_Allocator.GetOutstandingRequests() <= 0 || !m_Allocator.AddOwnBatch(batch))
    {
        RefusePacket(parameters->sender, "Failed receiving RPC batch index");
        return;
    }
    // The request is closed only after the batch was accepted, so a refused message leaves it open
    // for the real answer.
    m_Allocator.TakeOutstandingRequest();
}
