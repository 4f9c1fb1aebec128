#pragma once
// NetworkView: the component that gives a game object its network identity. Its view ID names the
// object in state messages and RPCs on every peer, its group selects the send and receive masks
// that apply to it, and it may observe one component whose state it keeps equal on every peer:
// the owner sends it at the manager's send rate, the server forwards it to the other players.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Network/NetworkViewID.h"

class NetworkManager;

enum NetworkStateSynchronization
{
    kNetworkStateSyncOff = 0,
    kNetworkStateSyncReliableDeltaCompressed = 1,
    kNetworkStateSyncUnreliable = 2,
};

class NetworkView : public Behaviour
{
    REGISTER_DERIVED_CLASS(NetworkView, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    NetworkView(MemoryLabel& label, CreationMode mode);
    // Script methods with the RPC attribute are routed to the network from now on (until cleanup).
    static void InitializeClass();
    static void CleanupClass();
    // Leaves every list of its manager.
    ~NetworkView() override;

    // Observes the game object's transform unless it observes a live component already.
    void Reset() override;
    // Joins the manager's list of all views; outside a running simulation, gives an unassigned or
    // duplicate scene ID a fresh one; a level load stamps the current level prefix into scene IDs.
    void AfterLoad(int loadMode) override;

    // The manager the view belongs to: the engine's unless one was given (tests run several).
    NetworkManager* GetManager() const;
    // Binds the view before it is loaded or enabled; null goes back to the engine's manager.
    void SetManager(NetworkManager* manager);

    const NetworkViewID& GetViewID() const { return m_ViewID; }
    // Stores the ID and works out the owner's address from it.
    void SetViewID(const NetworkViewID& viewID);
    // Stores the ID as it is; the scene ID fixes after load use it.
    void SetViewIDRaw(const NetworkViewID& viewID) { m_ViewID = viewID; }

    int GetGroup() const { return m_Group; }
    // Groups are 0 to 31; others are refused with an error.
    void SetGroup(int group);

    // Takes effect in the manager's lists when the view is next enabled.
    int GetStateSynchronization() const { return m_StateSynchronization; }
    void SetStateSynchronization(int mode) { m_StateSynchronization = mode; }
    Component* GetObserved();
    void SetObserved(Component* component);

    // The owner's address: ours for our own views, the owner's on a server, else unassigned.
    const NetKit::SystemAddress& GetOwnerAddress() const { return m_OwnerAddress; }
    void SetOwnerAddress(const NetKit::SystemAddress& address) { m_OwnerAddress = address; }

    // --- Scope and initial state (by scope index) -----------------------------------------------
    // Puts a player in or out of scope; false (with an error) when the player has no record.
    bool SetScope(int player, bool inScope);
    bool IsInScope(int scopeIndex) const;
    void SetInitialStateSent(int scopeIndex, bool sent);
    bool IsInitialStateSent(int scopeIndex) const;
    void ClearInitialStateSent() { m_InitialStateSent.assign(m_InitialStateSent.size(), false); }
    // A scope index taken for a new player: in scope and no initial state sent.
    void ResetScopeIndex(int scopeIndex);
    void GrowScope(int scopeCount);

    // --- State --------------------------------------------------------------------------------
    // Writes a state message (with its time stamp prefix) of the observed component; true when a
    // value went into it. With newState, against the previous record.
    bool PackState(NetKit::BitStream& stream, const uint8_t* previous, size_t previousSize,
                   std::vector<uint8_t>* newState, uint8_t messageID);
    // Reads a state message's values (the stream positioned after the view ID) into the observed
    // component. Empty when the state was taken, else why it was not.
    std::string UnpackState(NetKit::BitStream& stream, double timestamp, int sender, uint8_t messageID);
    // broadcast: to every player but the one at address; else only to that player.
    void SendState(const NetKit::SystemAddress& address, bool broadcast);
    void SendStateToAllButOwner() { SendState(m_OwnerAddress, true); }
    bool HasInitialStateReceived() const { return m_InitialStateReceived; }

    // --- Remote procedure calls (the arguments are the scripting layer's) ------------------------
    // mode: bits 0-1 target set (0 server, 1 others, 2 all), bit 2 buffered.
    void RPCCall(const std::string& name, int mode, const void* arguments);
    void RPCCallToPlayer(const std::string& name, int player, const void* arguments);

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;

private:
    friend class NetworkManager;
    // Connected, the group enabled and scripts to pack for; logs why not.
    bool CanSendRPC(const std::string& name);
    // The state of the observed component through the packer; false when nothing could be
    // serialized.
    bool SerializeObserved(class BitstreamPacker& packer, const struct NetworkMessageInfo& info);

    NetworkViewID m_ViewID;
    PPtr<Component> m_Observed;
    int m_StateSynchronization = kNetworkStateSyncReliableDeltaCompressed;
    int m_Group = 0;
    NetKit::SystemAddress m_OwnerAddress;
    std::vector<bool> m_Scope;
    std::vector<bool> m_InitialStateSent;
    std::vector<uint8_t> m_LastSentState;
    std::vector<uint8_t> m_LastReceivedState;
    bool m_InitialStateReceived = false;
    NetworkManager* m_Manager = nullptr;
    // The list of the manager this view is in while enabled (-1: none).
    int m_ActiveList = -1;
};

template<class TransferFunction>
void NetworkView::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.TransferWithTypeString(m_StateSynchronization, "m_StateSynchronization", "int");
    transfer.Transfer(m_Observed, "m_Observed");
    transfer.Transfer(m_ViewID, "m_ViewID");
}
