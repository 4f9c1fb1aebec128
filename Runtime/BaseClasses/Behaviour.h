#pragma once
// Behaviour: a component that can be switched on and off and that takes part in the frame's
// update passes.
//
// A behaviour is registered while its game object is active and it is enabled: it has linked its
// list nodes into the update lists it needs (RegisterForUpdates) and unlinks them when either
// condition ends (UnregisterFromUpdates). Each is called exactly once per transition; the
// registered flag says which side the behaviour is on.
//
// BehaviourUpdateList: one of the global lists ticked by the player loop. Behaviours are grouped
// by execution order (lowest first) and run within one order in the order they were added. A
// behaviour added while the list ticks first runs in the next tick; a behaviour may unregister
// itself or any other during its call.
//
//   class Light : public Behaviour                     // an engine component
//   {
//       void RegisterForUpdates() override { GetUpdateList().AddBehaviour(m_UpdateNode, -1); }
//       void UnregisterFromUpdates() override { BehaviourUpdateList::RemoveBehaviour(m_UpdateNode); }
//       BehaviourListNode m_UpdateNode{this};
//   };

#include <cstdint>
#include <map>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Behaviour;

// A behaviour's node in one update list; its owner is the behaviour. A node is in at most one list
// at a time; linking it anywhere unlinks it from where it was. A behaviour owns one per list it may
// join, so registering allocates nothing, and the node unlinks itself when the behaviour dies.
typedef OwnedListNode<Behaviour> BehaviourListNode;

// The execution order of engine components; scripts use their script's order.
constexpr int32_t kEngineComponentExecutionOrder = -1;

class Behaviour : public Component
{
    REGISTER_DERIVED_ABSTRACT_CLASS(Behaviour, Component)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Starts enabled and not registered.
    Behaviour(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}

    // Create and destroy the update lists (class callbacks); initialise also installs the
    // camera-enabled query of the tag queries.
    static void InitializeClass();
    static void CleanupClass();

    // The pass operations; each does nothing unless overridden.
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}

    // Stores the flag and registers or unregisters when the behaviour's should-be-registered state
    // changes. Setting the current value does nothing.
    virtual void SetEnabled(bool enable);
    bool GetEnabled() const { return m_Enabled != 0; }
    // True while the behaviour is registered for updates.
    bool IsAddedToManager() const { return m_IsAdded; }

    // Registers or unregisters to match the game object's activity and the enabled flag
    // (activation of the game object calls this on every component).
    void AfterLoad(int loadMode) override;
    // Unregisters when registered; the enabled flag is kept.
    void Deactivate(int mode) override;

protected:
    // The subclass links its nodes into the lists it needs, with its execution order.
    virtual void RegisterForUpdates() = 0;
    // The subclass unlinks its nodes again.
    virtual void UnregisterFromUpdates() = 0;

private:
    // Moves to the given side and makes the one matching call.
    void SetRegistered(bool registered);
    bool ShouldBeRegistered();

    uint8_t m_Enabled = 1;
    bool m_IsAdded = false;
};

// Serialized as the Component part, then "m_Enabled" (UInt8, meta flags 0x101) and padding to
// 4 bytes.
template<class TransferFunction>
void Behaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", kHiddenFieldFlag | 0x100);
    transfer.Align();
}

class BehaviourUpdateList
{
public:
    BehaviourUpdateList() = default;
    BehaviourUpdateList(const BehaviourUpdateList&) = delete;
    BehaviourUpdateList& operator=(const BehaviourUpdateList&) = delete;
    // Unlinks every node of every order.
    virtual ~BehaviourUpdateList();

    // Integrates the pending nodes, then calls the list's operation on every active behaviour, by
    // ascending execution order.
    virtual void Tick() = 0;

    // Appends the node to the pending list of the order (created on first use); it joins the active
    // list at the next integration. The node is first unlinked from wherever it is.
    void AddBehaviour(BehaviourListNode& node, int32_t executionOrder);
    // Unlinks the node from whatever list holds it; an unlinked node is left alone.
    static void RemoveBehaviour(BehaviourListNode& node) { node.RemoveFromList(); }
    // Moves, per order, every pending node to the end of the active list, keeping their order.
    void IntegratePending();

    // Inspection: the number of execution orders in use and the nodes linked in total.
    size_t GetOrderCount() const { return m_Lists.size(); }
    size_t CountActive() const;
    size_t CountPending() const;

protected:
    // One pass over all orders, calling Operation on each behaviour.
    template<void (Behaviour::*Operation)()>
    void TickWith();

private:
    struct Lists
    {
        IntrusiveList<Behaviour> active;
        IntrusiveList<Behaviour> pending;
    };
    // Ordered by signed execution order. Map nodes never move, so the list heads stay put.
    std::map<int32_t, Lists> m_Lists;
};

// The global lists; valid between the initialise and cleanup callbacks of Behaviour.
BehaviourUpdateList& GetUpdateList();
BehaviourUpdateList& GetFixedUpdateList();
BehaviourUpdateList& GetLateUpdateList();
// A fourth list of the update kind that the player loop ticks after the frame's passes.
BehaviourUpdateList& GetExtraUpdateList();

// Create, in order, the update, fixed-update, late-update and extra lists; destroy them in the
// same order. Creating again while they exist does nothing; destroying unlinks every node.
void CreateBehaviourUpdateLists();
void DestroyBehaviourUpdateLists();
