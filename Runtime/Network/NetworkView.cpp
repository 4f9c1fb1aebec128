/*
 * Moves the state of one observed component between peers and turns script calls into RPC
 * messages, using the manager for the peer, the player table and the scripting layer. SendState
 * sorts players by scope index into those due an initial state and those due an update, and packs
 * one message per group through PackState; UnpackState takes such a message in. Both directions
 * run through SerializeObserved, so they share one value order. In delta mode m_LastSentState and
 * m_LastReceivedState are the two ends of a chain: an update is coded against the record before
 * it, and an initial state restarts the chain. RPCs keep no such record; CanSendRPC must pass
 * before their code uses the manager and its scripts unchecked.
 */
#include "Runtime/Network/NetworkView.h"

#include <algorithm>

#include "Platform/NetworkKit/Borrowed.h"
#include "Platform/NetworkKit/MessageIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/Word.h"

using namespace NetKit;

IMPLEMENT_CLASS_HAS_INIT(NetworkView)
IMPLEMENT_OBJECT_SERIALIZE(NetworkView)

namespace
{
// Handed to the packer for positions, and also for velocities and scale. Writing and reading pass
// the same constants because they run the same Serialize calls.
constexpr float kPositionDelta = 0.00001f;
constexpr float kRotationDelta = 0.0001f;
constexpr float kAnimationDelta = 0.01f;

// Values of m_ActiveList. kNoList has to stay equal to the -1 the header initialises that field
// with, or a view that was not enabled yet would count as listed.
enum ActiveList
{
    kNoList = -1,
    kSynchronizedList = 0,
    kUnsynchronizedList = 1,
};


// Matches the callback's signature; the method pointer is dropped because RPCs are registered by
// name alone.
void RegisterScriptRPCMethod(const char* name, MonoMethod*)
{
    RegisterScriptRPC(name);
}
} // namespace

NetworkView::NetworkView(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}

void NetworkView::InitializeClass()
{
    SetScriptRPCRegistrationCallback(&RegisterScriptRPCMethod);
}

void NetworkView::CleanupClass()
{
    SetScriptRPCRegistrationCallback(nullptr);
}

NetworkView::~NetworkView()
{
    // The manager can be null here, for an unbound view when the engine has no manager; there is
    // then no list to leave.
    if (NetworkManager* manager = GetManager())
        manager->RemoveNetworkView(*this);
}

// The fallback is looked up on each call, so an unbound view follows whatever manager the engine
// has at that moment. The result may be null, and callers have to check it.
NetworkManager* NetworkView::GetManager() const
{
    return m_Manager != nullptr ? m_Manager : GetNetworkManagerPtr();
}

void NetworkView::SetManager(NetworkManager* manager)
{
    // Compares the managers in effect, not the stored pointer. Giving an unbound view the engine's
    // own manager therefore just pins it, without leaving and rejoining the lists.
    NetworkManager* previous = GetManager();
    if (previous == manager)
    {
        m_Manager = manager;
        return;
    }
    // Must come before m_Manager changes hands, so that the old manager drops its pointer to this
    // view and does not keep it beyond the view's lifetime.
    if (previous != nullptr)
        previous->RemoveNetworkView(*this);
    m_Manager = manager;
    // Asked again because a null argument means the engine's manager, which may exist even though
    // m_Manager is now null.
    NetworkManager* next = GetManager();
    if (next == nullptr)
        return;
    next->AddNetworkView(*this);
    // An enabled view goes back into the kind of list recorded when it was enabled, even if
    // m_StateSynchronization has been changed since.
    if (m_ActiveList != kNoList)
        next->AddActiveNetworkView(*this, m_ActiveList == kSynchronizedList);
}

void NetworkView::Reset()
{
    Super::Reset();
    // Resolving the pointer treats an unset reference and one to a component that is gone alike:
    // both give null and are replaced by the transform.
    Component* observed = m_Observed.Resolve();
    if (observed == nullptr && GetGameObjectPtr() != nullptr)
        m_Observed = GetGameObject().GetComponent<Transform>();
}

// Joins the manager, then repairs the ID, then stamps the level prefix. The repairs assign
// m_ViewID directly, so the owner's address is not worked out here as SetViewID would do.
void NetworkView::AfterLoad(int loadMode)
{
    NetworkManager* manager = GetManager();
    if (manager != nullptr)
        manager->AddNetworkView(*this);
    Super::AfterLoad(loadMode);
    if (manager == nullptr)
        return;
    // IDs are repaired just for active views while no simulation runs; in a running one, the
    // loaded ID is kept as it is.
    if (IsActive() && !IsSimulationRunning())
    {
        if (m_ViewID.IsUnassigned())
        {
            if (manager->GetDebugLevel() > 0)
                LogString("Allocating scene view ID to new object");
            m_ViewID = manager->GetNextSceneViewID();
        }
        else if (m_ViewID.IsSceneID() && m_ViewID.GetID() != 0)
        {
            // This view is in the list already, hence the test against itself. The view being
            // loaded gives way: the other one keeps the ID, so references to that one stay valid.
            // One match is enough, since the ID compared with has then been replaced.
            for (NetworkView* other : manager->GetAllViews())
            {
                if (other != this && other->GetViewID() == m_ViewID)
                {
                    LogString(Format("Fixing invalid scene view ID %s", m_ViewID.ToString().c_str()));
                    m_ViewID = manager->GetNextSceneViewID();
                    break;
                }
            }
        }
    }
    // Comes after the repairs so that the final ID is the one tested and stamped. It does not
    // depend on the simulation check above.
    if ((loadMode & kAfterLoadFromDisk) != 0 && m_ViewID.IsSceneID())
        m_ViewID.SetLevelPrefix(uint32_t(manager->GetLevelPrefix()));
}

// Records the list even when there is no manager, so that a later SetManager can still enter the
// view into the right one.
void NetworkView::RegisterForUpdates()
{
    m_ActiveList = m_StateSynchronization != kNetworkStateSyncOff ? kSynchronizedList : kUnsynchronizedList;
    if (NetworkManager* manager = GetManager())
        manager->AddActiveNetworkView(*this, m_ActiveList == kSynchronizedList);
}

void NetworkView::UnregisterFromUpdates()
{
    m_ActiveList = kNoList;
    if (NetworkManager* manager = GetManager())
        manager->RemoveActiveNetworkView(*this);
}

// Without a manager the ID is stored alone and the owner's address stays as it was. Otherwise the
// address is derived again from the new ID's owner, replacing that of the old one.
void NetworkView::SetViewID(const NetworkViewID& viewID)
{
    NetworkManager* manager = GetManager();
    if (manager == nullptr)
    {
        m_ViewID = viewID;
        return;
    }
    manager->FullLog(Format("Assigning a view ID: old view ID '%s', new view ID '%s'\n", m_ViewID.ToString().c_str(),
                            viewID.ToString().c_str()));
    const int owner = manager->GetOwner(viewID);
    // Cleared first, so that an owner matched by neither branch, such as another player seen from
    // a client, leaves the address unassigned and not that of the previous owner.
    m_OwnerAddress = SystemAddress();
    if (owner == manager->GetPlayerID() && manager->GetPeerType() != kDisconnected)
        m_OwnerAddress = manager->GetOwnAddress();
    else if (manager->IsServer())
    {
        if (PlayerTable* record = manager->GetPlayerEntry(owner))
            m_OwnerAddress = record->playerAddress;
    }
    // Gives the scope indices the manager has handed out so far an entry in both vectors; entries
    // that exist already keep their values.
    GrowScope(int(manager->m_UsedScopeIndices.size()));
    m_ViewID = viewID;
}

void NetworkView::SetGroup(int group)
{
    // The unsigned cast covers both ends with one comparison: -1 becomes 4294967295 and is refused
    // like 32. The limit lets a group select one bit of a 32-bit mask.
    if (uint32_t(group) >= 32)
    {
        ErrorString("Groups must be between 0 and 31.");
        return;
    }
    m_Group = group;
}

Component* NetworkView::GetObserved()
{
    return m_Observed.Resolve();
}

void NetworkView::SetObserved(Component* component)
{
    m_Observed = component;
}

// --- Scope ------------------------------------------------------------------------------------

void NetworkView::GrowScope(int scopeCount)
{
    // Grows and does not shrink. New entries start in scope with no initial state sent: going from
    // 2 to 4 adds true, true here and false, false below. The vectors are sized separately, as
    // either may be the shorter one.
    if (scopeCount > int(m_Scope.size()))
        m_Scope.resize(size_t(scopeCount), true);
    if (scopeCount > int(m_InitialStateSent.size()))
        m_InitialStateSent.resize(size_t(scopeCount), false);
}

void NetworkView::ResetScopeIndex(int scopeIndex)
{
    if (scopeIndex < 0)
        return;
    // Growing alone would not do: an index that was used before still holds its earlier player's
    // values, so both are overwritten.
    GrowScope(scopeIndex + 1);
    m_Scope[scopeIndex] = true;
    m_InitialStateSent[scopeIndex] = false;
}

// An index past the end reads as out of scope. SendState grows the vector before it looks, so
// there a new index counts as in scope.
bool NetworkView::IsInScope(int scopeIndex) const
{
    return scopeIndex >= 0 && size_t(scopeIndex) < m_Scope.size() && m_Scope[scopeIndex];
}

void NetworkView::SetInitialStateSent(int scopeIndex, bool sent)
{
    if (scopeIndex < 0)
        return;
    GrowScope(scopeIndex + 1);
    m_InitialStateSent[scopeIndex] = sent;
}

bool NetworkView::IsInitialStateSent(int scopeIndex) const
{
    return scopeIndex >= 0 && size_t(scopeIndex) < m_InitialStateSent.size() && m_InitialStateSent[scopeIndex];
}

bool NetworkView::SetScope(int player, bool inScope)
{
    NetworkManager* manager = GetManager();
    PlayerTable* record = manager != nullptr ? manager->GetPlayerEntry(player) : nullptr;
    // A record with a negative initIndex has no scope slot yet and is refused like an unknown
    // player.
    if (record == nullptr || record->initIndex < 0)
    {
        if (manager != nullptr)
            manager->ErrorLog(Format("Player index %d not found when setting scope in network view %s", player,
                                     m_ViewID.ToString().c_str()));
        return false;
    }
    const int index = record->initIndex;
    // Read before growing, as it would be false afterwards; it selects the log text.
    const bool grew = size_t(index) >= m_Scope.size();
    GrowScope(index + 1);
    m_Scope[index] = inScope;
    manager->InfoLog(Format(grew ? "New scope index %d is now %s scope for %s" : "Scope index %d is now %s scope for %s",
                            index, inScope ? "in" : "out of", m_ViewID.ToString().c_str()));
    return true;
}

// --- State ------------------------------------------------------------------------------------

bool NetworkView::SerializeObserved(BitstreamPacker& packer, const NetworkMessageInfo& info)
{
    // One path for both directions: current values are fetched first, the packer then writes them
    // or replaces them with received ones, and they are applied when reading. The order of the
    // Serialize calls is the message format, so a change to it has to reach both peers.
    Component* observed = GetObserved();
    if (observed == nullptr)
        return false;
    const EngineServices& services = GetEngineServices();
    RigidbodyStateValues body;
    // When the physics service has no state for the body, control falls through to the tests below
    // and usually ends in the unsupported result.
    if (observed->IsDerivedFrom(ClassID::Rigidbody) && services.physics->GetRigidbodyState(*observed, body))
    {
        packer.Serialize(body.position, kPositionDelta);
        packer.Serialize(body.rotation, kRotationDelta);
        packer.Serialize(body.velocity, kPositionDelta);
        packer.Serialize(body.angularVelocity, kPositionDelta);
        if (packer.IsReading())
            services.physics->SetRigidbodyState(*observed, body);
        return true;
    }
    if (observed->IsDerivedFrom(ClassID::Transform))
    {
        Transform& transform = static_cast<Transform&>(*observed);
        // Local values travel, so the object ends up at the same world position on both peers only
        // if its parents agree too.
        Vector3f position = transform.GetLocalPosition();
        Quaternionf rotation = transform.GetLocalRotation();
        Vector3f scale = transform.GetLocalScale();
        packer.Serialize(position, kPositionDelta);
        packer.Serialize(rotation, kRotationDelta);
        packer.Serialize(scale, kPositionDelta);
        if (packer.IsReading())
            transform.SetLocalTRS(position, rotation, scale);
        return true;
    }
    std::vector<AnimationStateValues> states;
    if (observed->IsDerivedFrom(ClassID::Animation) && services.animation->GetAnimationStates(*observed, states))
    {
        // Both peers hold the same clips in the same order: no count travels.
        for (AnimationStateValues& state : states)
        {
            packer.Serialize(state.enabled);
            packer.Serialize(state.weight, kAnimationDelta);
            packer.Serialize(state.time, kAnimationDelta);
        }
        if (packer.IsReading())
            services.animation->SetAnimationStates(*observed, states);
        return true;
    }
    if (observed->IsDerivedFrom(ClassID::MonoBehaviour))
    {
        NetworkManager* manager = GetManager();
        if (manager != nullptr && manager->Scripts() != nullptr)
            manager->Scripts()->SerializeState(*observed, packer, info);
        // True means that the type is supported, not that the script wrote anything; PackState
        // asks the packer about that.
        return true;
    }
    return false;
}

bool NetworkView::PackState(BitStream& stream, const uint8_t* previous, size_t previousSize,
                            std::vector<uint8_t>* newState, uint8_t messageID)
{
    NetworkManager* manager = GetManager();
    Component* observed = GetObserved();
    if (manager == nullptr || observed == nullptr)
        return false;
    // Message layout: an optional proxy byte, the time stamp ID and 64-bit peer time, the message
    // ID, the view ID, then the values. The proxy byte has to come first, ahead of the time stamp,
    // and is added just by clients that use a proxy.
    stream.Reset();
    if (manager->IsClient() && manager->GetUseProxy())
        stream.Write(uint8_t(ID_PROXY_CLIENT_MESSAGE));
    stream.Write(uint8_t(ID_TIMESTAMP));
    stream.Write(uint64_t(manager->GetPeerTime()));
    stream.Write(messageID);
    WriteViewID(stream, m_ViewID);

    // A newState vector selects the packer that compares with the previous record and collects the
    // new one. The caller decides when that record replaces the old one.
    BitstreamPacker packer = newState != nullptr ? BitstreamPacker(stream, newState, previous, previousSize, false)
                                                 : BitstreamPacker(stream, false);
    NetworkMessageInfo info;
    info.viewID = m_ViewID;
    if (!SerializeObserved(packer, info))
    {
        manager->ErrorLog(Format("Network View synchronization of  %s is not supported. Pack the state manually from a "
                                 "script.",
                                 observed->GetClassName().c_str()));
        return false;
    }
    return packer.HasChanged();
}

std::string NetworkView::UnpackState(BitStream& stream, double timestamp, int sender, uint8_t messageID)
{
    NetworkManager* manager = GetManager();
    if (manager == nullptr)
        return std::string();
    // The mode comes from this view's own setting, not from the message, so both peers need the
    // same m_StateSynchronization to read the values alike.
    const bool delta = m_StateSynchronization == kNetworkStateSyncReliableDeltaCompressed;
    if (messageID == ID_STATE_INITIAL)
    {
        // The sender packs an initial state against an empty record, so the record here has to be
        // emptied as well before decoding.
        m_InitialStateReceived = true;
        m_LastReceivedState.clear();
    }
    else if (delta && !m_InitialStateReceived)
    {
        // A delta has no base to apply to before the first initial state. Without delta
        // compression an update stands alone and is accepted.
        return Format("Received state update for view ID %s but no initial state has ever been sent. Ignoring message.",
                      m_ViewID.ToString().c_str());
    }
    std::vector<uint8_t> received;
    BitstreamPacker packer = delta ? BitstreamPacker(stream, &received, m_LastReceivedState.data(),
                                                     m_LastReceivedState.size(), true)
                                   : BitstreamPacker(stream, true);
    NetworkMessageInfo info;
    info.timestamp = timestamp;
    info.sender = sender;
    info.viewID = m_ViewID;
    Component* observed = GetObserved();
    if (observed == nullptr)
        return "Receiving state for an object whose network view exists but the observed object no longer exists";
    if (!SerializeObserved(packer, info))
        return "Network View synchronization error. Received packet but the observed class is not supported as a "
               "synchronization type";
    if (manager->LogsFull())
        manager->FullLog(Format("Received state update for view ID %s\n", m_ViewID.ToString().c_str()));
    // The record is adopted after the values were read, so the early returns above leave the
    // previous one in place as the base for the next update.
    if (delta)
        m_LastReceivedState.swap(received);
    return std::string();
}

void NetworkView::SendState(const SystemAddress& address, bool broadcast)
{
    NetworkManager* manager = GetManager();
    if (manager == nullptr)
        return;
    // Group 3 gives bit 8. An out-of-range group gives 0, which no player's mask matches, and
    // avoids a shift by 32 or more, which is undefined.
    const uint32_t groupBit = uint32_t(m_Group) < 32 ? 1u << m_Group : 0;
    // A copy, because updates and initials keep pointers to its records while scripts may run
    // during packing and change the manager's table.
    const std::vector<PlayerTable> players = manager->GetPlayerTable();
    std::vector<const PlayerTable*> updates, initials;
    for (const PlayerTable& record : players)
    {
        // These filters apply on a server. A client sends to the records of its table that have a
        // scope index and are in scope, whatever the address and broadcast arguments say.
        if (manager->IsServer())
        {
            const bool addressed = broadcast ? record.playerAddress != address : record.playerAddress == address;
            if (!addressed || (record.maskSend & groupBit) == 0 || record.isDisconnected)
                continue;
        }
        const int scope = record.initIndex;
        if (scope < 0)
            continue;
        // An index not met before becomes in scope with no initial state sent, so its player lands
        // among the initials below.
        if (size_t(scope) >= m_Scope.size())
            GrowScope(scope + 1);
        if (!m_Scope[scope])
            continue;
        if (IsInitialStateSent(scope))
            updates.push_back(&record);
        else
        {
            if (size_t(scope) < m_InitialStateSent.size())
                manager->InfoLog(Format("Initial state being sent to index %d", scope));
            SetInitialStateSent(scope, true);
            initials.push_back(&record);
        }
    }

    const bool delta = m_StateSynchronization == kNetworkStateSyncReliableDeltaCompressed;
    const char* broadcastText = broadcast ? "on" : "off";
    PeerInterface& peer = manager->GetPeer();
    // Relayed players cannot be reached directly and go through the manager. A failed send is
    // logged and the remaining targets are still served.
    auto sendTo = [&](const BitStream& message, const PlayerTable& target, PacketReliability reliability, bool initial) {
        if (target.relayed)
        {
            manager->FullLog(Format(initial ? "Sending initial state relay message through proxy, destination is %s"
                                            : "Sending state update relay message through proxy, destination is %s",
                                    target.playerAddress.ToString().c_str()));
            if (!manager->SendToProxied(message, target, reliability))
                manager->ErrorLog(initial ? "Failed to send relayed initial update" : "Failed to send relayed state update");
        }
        else if (!peer.Send(&message, HIGH_PRIORITY, reliability, 0, target.playerAddress, false))
            manager->ErrorLog(initial ? "Failed to send initial update" : "Failed to send state update");
    };

    // Updates go before initials: they must be coded against the record existing players hold, and
    // the initial pass replaces m_LastSentState.
    if (!updates.empty())
    {
        BitStream message;
        std::vector<uint8_t> record;
        const bool changed = delta ? PackState(message, m_LastSentState.data(), m_LastSentState.size(), &record,
                                               ID_STATE_UPDATE)
                                   : PackState(message, nullptr, 0, nullptr, ID_STATE_UPDATE);
        if (changed)
        {
            // A delta builds on the one before it, so it has to arrive, and in order. Without
            // deltas a lost message is made up for by the next, and sequencing drops late ones.
            for (const PlayerTable* target : updates)
                sendTo(message, *target, delta ? RELIABLE_ORDERED : UNRELIABLE_SEQUENCED, false);
            manager->FullLog(Format("Sending generic state update, broadcast %s, view ID '%s'\n", broadcastText,
                                    m_ViewID.ToString().c_str()));
            // Advances when an update went out; an unchanged state leaves the base untouched.
            if (delta)
                m_LastSentState.swap(record);
        }
    }
    if (!initials.empty())
    {
        BitStream message;
        std::vector<uint8_t> record;
        // No previous record is passed, which matches the record the receiver clears on
        // ID_STATE_INITIAL.
        PackState(message, nullptr, 0, delta ? &record : nullptr, ID_STATE_INITIAL);
        for (const PlayerTable* target : initials)
            sendTo(message, *target, RELIABLE_ORDERED, true);
        manager->FullLog(Format("Sending generic initial state update, broadcast %s, view ID '%s'\n", broadcastText,
                                m_ViewID.ToString().c_str()));
        if (delta)
            m_LastSentState.swap(record);
    }
}

// --- Remote procedure calls -------------------------------------------------------------------

bool NetworkView::CanSendRPC(const std::string& name)
{
    NetworkManager* manager = GetManager();
    if (manager == nullptr || manager->GetPeerType() == kDisconnected)
    {
        if (manager != nullptr)
            manager->ErrorLog("Can't send RPC function since no connection was started.");
        return false;
    }
    // Tests the range before shifting. For group 3 the sending mask must contain bit 8; a disabled
    // group is an ordinary condition and is logged as information, not as an error.
    if (uint32_t(m_Group) >= 32 || (manager->GetSendingGroupMask() & (1u << m_Group)) == 0)
    {
        manager->InfoLog(Format("RPC %s is ignored since the group of its network view is disabled.", name.c_str()));
        return false;
    }
    return manager->Scripts() != nullptr && GetGameObjectPtr() != nullptr;
}

// The message holds the view ID, three bits of mode and the packed arguments. Mode 6 is binary
// 110: target set 2 (all) plus the buffered bit. When packing fails, the call neither runs locally
// nor is sent.
void NetworkView::RPCCall(const std::string& name, int mode, const void* arguments)
{
    if (!CanSendRPC(name))
        return;
    NetworkManager& manager = *GetManager();
    NetworkScripts& scripts = *manager.Scripts();
    Borrowed<BitStream> streamBuffer(manager.m_SpareCallStream);
    BitStream& stream = *streamBuffer;
    stream.Reset();
    WriteViewID(stream, m_ViewID);
    stream.WriteLowBits(uint32_t(mode), 3);
    // Marks, in bits, where the arguments begin, so that the local call can skip the view ID and
    // mode.
    const BitSize argumentsStart = stream.GetNumberOfBitsUsed();
    if (!scripts.PackRPC(GetGameObject(), name.c_str(), stream, arguments, *this))
        return;
    // A call to all includes this peer, so it runs here directly, from the same packed arguments
    // that others receive, and before the message is sent.
    if ((mode & kRPCTargetMask) == kRPCModeAll)
    {
        stream.SetReadOffset(argumentsStart);
        NetworkMessageInfo info;
        // Peer time is in milliseconds and the info carries seconds: 2500 becomes 2.5.
        info.timestamp = double(manager.GetPeerTime()) / 1000.0;
        info.sender = manager.GetPlayerID();
        info.viewID = m_ViewID;
        scripts.InvokeRPC(GetGameObject(), name.c_str(), stream, info, *this);
    }
    manager.SendRPC(name, mode, stream, m_ViewID, uint32_t(m_Group));
}

// After the mode bits one more bit tells whether a player number follows. 0 means that the message
// goes straight to the player; 1 is followed by the 32-bit number of the player it is meant for.
void NetworkView::RPCCallToPlayer(const std::string& name, int player, const void* arguments)
{
    if (!CanSendRPC(name))
        return;
    NetworkManager& manager = *GetManager();
    Borrowed<BitStream> streamBuffer(manager.m_SpareCallStream);
    BitStream& stream = *streamBuffer;
    stream.Reset();
    WriteViewID(stream, m_ViewID);
    stream.WriteLowBits(kRPCModeTarget, 3);
    const PlayerTable* target = manager.GetPlayerEntry(player);
    if (target != nullptr)
        stream.Write0();
    else if (manager.IsServer())
    {
        manager.ErrorLog("Can't send RPC function because the target is not connected to the server.");
        return;
    }
    else
    {
        stream.Write1();
        stream.Write(int32_t(player));
        // A client without a record of the player sends to the first peer in its table instead,
        // leaving the number written above to name the real target. With an empty table the call
        // is dropped silently.
        target = manager.GetPlayerTable().empty() ? nullptr : &manager.GetPlayerTable().front();
        if (target == nullptr)
            return;
    }
    // The table may change while scripts pack: the target travels by copy.
    const PlayerTable targetCopy = *target;
    if (!manager.Scripts()->PackRPC(GetGameObject(), name.c_str(), stream, arguments, *this))
        return;
    manager.SendRPCToPlayer(name, targetCopy, stream, uint32_t(m_Group));
}
