#include "Runtime/BaseClasses/Behaviour.h"

#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(Behaviour)
IMPLEMENT_OBJECT_SERIALIZE(Behaviour)

namespace
{
// The four global lists, in creation order.
enum
{
    kUpdateList,
    kFixedUpdateList,
    kLateUpdateList,
    kExtraUpdateList,
    kListCount
};
BehaviourUpdateList* gUpdateLists[kListCount] = {};

template<void (Behaviour::*Operation)()>
class BehaviourUpdateListOf final : public BehaviourUpdateList
{
public:
    void Tick() override { TickWith<Operation>(); }
};

// Cameras are behaviours: a camera counts as enabled by its own flag.
bool IsCameraBehaviourEnabled(Component& camera)
{
    if (!camera.IsDerivedFrom(ClassID::Behaviour))
        return true;
    return static_cast<Behaviour&>(camera).GetEnabled();
}
}

// --- Behaviour -----------------------------------------------------------------------------------

void Behaviour::InitializeClass()
{
    CreateBehaviourUpdateLists();
    SetCameraEnabledQuery(&IsCameraBehaviourEnabled);
}

void Behaviour::CleanupClass()
{
    SetCameraEnabledQuery(nullptr);
    DestroyBehaviourUpdateLists();
}

bool Behaviour::ShouldBeRegistered()
{
    // A game object that cannot be resolved counts as inactive.
    return m_Enabled != 0 && IsActive();
}

void Behaviour::SetRegistered(bool registered)
{
    // The flag changes before the call, so a subclass sees the side it is moving to.
    m_IsAdded = registered;
    if (registered)
        RegisterForUpdates();
    else
        UnregisterFromUpdates();
}

void Behaviour::SetEnabled(bool enable)
{
    if (GetEnabled() == enable)
        return;
    m_Enabled = enable ? 1 : 0;
    bool shouldBeRegistered = ShouldBeRegistered();
    if (shouldBeRegistered != m_IsAdded)
        SetRegistered(shouldBeRegistered);
}

void Behaviour::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    bool shouldBeRegistered = ShouldBeRegistered();
    if (shouldBeRegistered != m_IsAdded)
        SetRegistered(shouldBeRegistered);
}

void Behaviour::Deactivate(int mode)
{
    Super::Deactivate(mode);
    if (m_IsAdded)
        SetRegistered(false);
}

// --- BehaviourUpdateList -------------------------------------------------------------------------

BehaviourUpdateList::~BehaviourUpdateList()
{
    for (auto& entry : m_Lists)
    {
        entry.second.active.Clear();
        entry.second.pending.Clear();
    }
}

void BehaviourUpdateList::AddBehaviour(BehaviourListNode& node, int32_t executionOrder)
{
    m_Lists[executionOrder].pending.PushBack(node);
}

void BehaviourUpdateList::IntegratePending()
{
    for (auto& entry : m_Lists)
        entry.second.active.AppendAll(entry.second.pending);
}

size_t BehaviourUpdateList::CountActive() const
{
    size_t count = 0;
    for (const auto& entry : m_Lists)
        count += entry.second.active.Count();
    return count;
}

size_t BehaviourUpdateList::CountPending() const
{
    size_t count = 0;
    for (const auto& entry : m_Lists)
        count += entry.second.pending.Count();
    return count;
}

template<void (Behaviour::*Operation)()>
void BehaviourUpdateList::TickWith()
{
    IntegratePending();
    // Orders added during the pass get an entry with an empty active list, so the walk may meet
    // them without running anything; entries are never erased while the lists live.
    for (auto& entry : m_Lists)
    {
        IntrusiveList<Behaviour>& active = entry.second.active;
        IntrusiveList<Behaviour> pass;
        pass.Swap(active);
        // Each node goes back to the active list before its behaviour runs: a behaviour removed
        // by an earlier call has left the pass list and is skipped, and one that removes itself
        // stays out of the active list.
        while (!pass.IsEmpty())
        {
            BehaviourListNode& node = static_cast<BehaviourListNode&>(*pass.First());
            active.PushBack(node);
            (node.GetOwner()->*Operation)();
        }
    }
}

// --- The global lists ----------------------------------------------------------------------------

BehaviourUpdateList& GetUpdateList()
{
    return *gUpdateLists[kUpdateList];
}

BehaviourUpdateList& GetFixedUpdateList()
{
    return *gUpdateLists[kFixedUpdateList];
}

BehaviourUpdateList& GetLateUpdateList()
{
    return *gUpdateLists[kLateUpdateList];
}

BehaviourUpdateList& GetExtraUpdateList()
{
    return *gUpdateLists[kExtraUpdateList];
}

void CreateBehaviourUpdateLists()
{
    if (gUpdateLists[kUpdateList] != nullptr)
        return;
    gUpdateLists[kUpdateList] = new BehaviourUpdateListOf<&Behaviour::Update>();
    gUpdateLists[kFixedUpdateList] = new BehaviourUpdateListOf<&Behaviour::FixedUpdate>();
    gUpdateLists[kLateUpdateList] = new BehaviourUpdateListOf<&Behaviour::LateUpdate>();
    gUpdateLists[kExtraUpdateList] = new BehaviourUpdateListOf<&Behaviour::Update>();
}

void DestroyBehaviourUpdateLists()
{
    for (BehaviourUpdateList*& list : gUpdateLists)
    {
        delete list;
        list = nullptr;
    }
}
