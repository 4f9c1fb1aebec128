// Component and GameObject: the component list and its lookups by class, activation, the
// per-game-object message mask, message sending to components and the repair after loading.

#include "Runtime/BaseClasses/GameObject.h"

#include <cstring>
#include <optional>

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/BaseClasses/ObjectSurvival.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(Component)
IMPLEMENT_OBJECT_SERIALIZE(Component)
IMPLEMENT_CLASS(GameObject)
IMPLEMENT_OBJECT_SERIALIZE(GameObject)

namespace
{
// Hide flags a component gets when it claims another game object than the one listing it.
constexpr int kOrphanedComponentHideFlags = 13;

// Removes one entry; later entries move down and keep their order.
void EraseComponentEntry(GameObject::Container& components, size_t index)
{
    size_t count = components.size();
    if (index + 1 < count)
        memmove(static_cast<void*>(components.data() + index), components.data() + index + 1,
                (count - index - 1) * sizeof(GameObject::ComponentPair));
    components.resize_uninitialized(count - 1);
}

bool AnyClass(int)
{
    return true;
}
}

// --- Component ----------------------------------------------------------------------------------

Component::~Component()
{
    // Before the notification manager exists nothing can have registered for the notification.
    if (NotificationManager* notifications = GetNotificationManager())
        notifications->PostNotification(kOnDestroyedComponent, this);
}

const char* Component::GetName() const
{
    // Resolving only replaces the stored ID by the pointer: the reference stays the same.
    GameObject* gameObject = const_cast<LazyObjectRef<GameObject>&>(m_GameObject).Resolve();
    return gameObject != nullptr ? gameObject->GetName() : GetClassName().c_str();
}

void Component::SetName(const char* name)
{
    if (GameObject* gameObject = m_GameObject.Resolve())
        gameObject->SetName(name);
}

void Component::ClearFlagsAndReferences()
{
    SetHideFlags(0);
    m_GameObject.SetObject(nullptr);
}

bool Component::IsActive()
{
    GameObject* gameObject = m_GameObject.Resolve();
    return gameObject != nullptr && gameObject->IsActive();
}

void Component::SendMessageToGameObject(const MessageIdentifier& message, const MessagePayload& payload)
{
    if (GameObject* gameObject = m_GameObject.Resolve())
        gameObject->SendMessageToComponents(message, payload);
}

// --- GameObject: life -----------------------------------------------------------------------------

GameObject::GameObject(MemoryLabel& label, CreationMode mode)
    : EditorExtension(label, mode), m_Component(label), m_TagListNode(this)
{
}

GameObject::~GameObject()
{
    // The components are destroyed before their game object; only the list storage goes here.
    m_TagListNode.RemoveFromList();
}

void GameObject::Reset()
{
    Super::Reset();
    m_Layer = 0;
    m_Tag = 0;
}

void GameObject::ClearFlagsAndReferences()
{
    // Only this object's flags: after a copy the list still names the source's components.
    Object::SetHideFlags(0);
    m_Component.clear();
}

void GameObject::SetHideFlags(int flags)
{
    Object::SetHideFlags(flags);
    WalkComponents(AnyClass, [flags](Component& component, int) { component.SetHideFlags(flags); });
}

IntrusiveList<GameObject>& GameObject::GetTaggedList()
{
    // Never destroyed: game objects may outlive static destruction and unlink themselves then.
    static IntrusiveList<GameObject>* list = new IntrusiveList<GameObject>();
    return *list;
}

IntrusiveList<GameObject>& GameObject::GetUntaggedList()
{
    static IntrusiveList<GameObject>* list = new IntrusiveList<GameObject>();
    return *list;
}

void GameObject::UpdateTagListNode()
{
    m_TagListNode.RemoveFromList();
    if (IsActive())
        (m_Tag != 0 ? GetTaggedList() : GetUntaggedList()).PushBack(m_TagListNode);
}

template<class Wants, class Call>
bool GameObject::WalkComponents(Wants wants, Call call)
{
    // Set up before the first call only: most walks call nobody.
    std::optional<ObjectSurvivalCheck> self;
    for (size_t i = 0; i < m_Component.size();)
    {
        const int classID = m_Component[i].first;
        Component* component = wants(classID) ? m_Component[i].second.Resolve() : nullptr;
        if (component == nullptr)
        {
            i++;
            continue;
        }
        if (!self)
            self.emplace(*this);
        call(*component, classID);
        if (!self->Alive())
            return false;
        // Unless the entry still holds the component just called, that one went away and the
        // next entry moved into its index.
        if (i < m_Component.size() && m_Component[i].second.GetWord() == reinterpret_cast<uintptr_t>(component))
            i++;
    }
    return true;
}

// --- GameObject: components -------------------------------------------------------------------------

Component* GameObject::GetComponentOfClass(int classID)
{
    // The stored class IDs are tested first, so components of other classes are never looked up.
    for (size_t i = 0; i < m_Component.size(); i++)
    {
        if (!Object::IsClassDerivedFrom(m_Component[i].first, classID))
            continue;
        // Callers cast the result to the class: an entry whose stored class a damaged file got
        // wrong (and that no repair after loading has corrected yet) must not hand out another.
        Component* component = m_Component[i].second.Resolve();
        return component != nullptr && component->IsDerivedFrom(classID) ? component : nullptr;
    }
    return nullptr;
}

int GameObject::CountDerivedComponents(int classID) const
{
    int count = 0;
    for (size_t i = 0; i < m_Component.size(); i++)
        count += Object::IsClassDerivedFrom(m_Component[i].first, classID) ? 1 : 0;
    return count;
}

int GameObject::GetComponentIndex(Component* component)
{
    for (size_t i = 0; i < m_Component.size(); i++)
    {
        if (m_Component[i].second.Resolve() == component)
            return int(i);
    }
    return -1;
}

void GameObject::AddComponentInternal(Component* component)
{
    if (component == nullptr)
    {
        AssertString("A null component cannot be added to a game object");
        return;
    }
    ComponentPair pair;
    pair.first = component->GetClassID();
    pair.second.SetObject(component);
    m_Component.push_back(pair);

    component->SetHideFlags(GetHideFlags());
    component->m_GameObject.SetObject(this);
    // The new component's after-load call (its wake-up when active) may destroy it or this game
    // object: nothing is announced for a component that is gone, nothing touched when this is.
    const ObjectSurvivalCheck self(*this), added(*component);
    component->AfterLoad(IsActive() ? kAfterLoadActivate : kAfterLoadDefault);
    if (!self.Alive())
        return;
    if (added.Alive())
    {
        SendMessageToComponents(kOnDidAddComponent, MessagePayload::FromObject(ClassID::Component, component));
        if (!self.Alive())
            return;
    }
    UpdateSupportedMessages();
}

void GameObject::RemoveComponentAtIndex(int index)
{
    if (index < 0 || size_t(index) >= m_Component.size())
    {
        AssertString(Format("Component index %d is out of range (%d components)", index, GetComponentCount()));
        return;
    }
    Component* component = m_Component[index].second.Resolve();
    EraseComponentEntry(m_Component, size_t(index));
    if (component != nullptr)
        component->m_GameObject.SetObject(nullptr);
    UpdateSupportedMessages();
}

// --- GameObject: state --------------------------------------------------------------------------------

void GameObject::Activate()
{
    if (IsActive())
        return;
    if (IsPrefabObject())
    {
        ErrorStringObject(Format("Prefab GameObject's can not be made active! (%s)", GetName()), GetInstanceID());
        return;
    }
    m_IsActive = 1;

    // A component may add, remove or destroy components, or destroy the game object, while it
    // wakes up.
    const bool alive = WalkComponents(AnyClass, [this](Component& component, int) {
        component.m_GameObject.SetObject(this);
        component.AfterLoad(kAfterLoadActivate);
    });
    if (!alive)
        return;

    // A component may have deactivated the game object again.
    UpdateTagListNode();
}

void GameObject::Deactivate(int mode)
{
    DeactivateComponents(mode);
}

bool GameObject::DeactivateComponents(int mode)
{
    if (!IsActive())
        return true;
    m_IsActive = 0;
    if (!WalkComponents(AnyClass, [mode](Component& component, int) { component.Deactivate(mode); }))
        return false;
    m_TagListNode.RemoveFromList();
    return true;
}

void GameObject::PrepareForDestroy()
{
    m_IsDestroying = 1;
    if (!DeactivateComponents(3))
        return;
    WalkComponents(AnyClass, [](Component& component, int) { component.BeforeGameObjectDestroyed(); });
}

void GameObject::SetLayer(uint32_t layer)
{
    if (layer >= 32)
    {
        ErrorStringObject("A game object can only be in one layer. The layer needs to be in the range [0...31]",
                          GetInstanceID());
        return;
    }
    m_Layer = layer;
    SendMessageToComponents(kOnLayersChanged, MessagePayload());
}

void GameObject::SetTag(uint16_t tag)
{
    m_Tag = tag;
    UpdateTagListNode();
    SendMessageToComponents(kOnLayersChanged, MessagePayload());
}

void GameObject::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    UpdateSupportedMessages();
    UpdateTagListNode();
}

void GameObject::CheckConsistency()
{
    Super::CheckConsistency();
    const InstanceID instanceID = GetInstanceID();

    // Entries whose component is neither loaded nor loadable, decided without loading anything.
    for (size_t i = 0; i < m_Component.size();)
    {
        if (IsInstanceIDAvailable(m_Component[i].second.GetInstanceID()))
        {
            i++;
            continue;
        }
        ErrorStringObject(Format("Component %s could not be loaded when loading game object. Cleaning up!",
                                 Object::ClassNameFromID(m_Component[i].first).c_str()),
                          instanceID);
        EraseComponentEntry(m_Component, i);
    }

    for (size_t i = 0; i < m_Component.size(); i++)
        m_Component[i].second.Resolve();

    for (size_t i = 0; i < m_Component.size();)
    {
        Component* component = m_Component[i].second.Resolve();
        if (component == nullptr)
        {
            ErrorStringObject("Failed to load component (" + Object::ClassNameFromID(m_Component[i].first) +
                                  ")! Removing it!",
                              instanceID);
            EraseComponentEntry(m_Component, i);
        }
        else if (component->m_GameObject.Resolve() != this)
        {
            // The component belongs to another game object: drop the entry, leave the component.
            ErrorStringObject("Failed to load component (" + component->GetClassName() + ")! Removing it!",
                              instanceID);
            component->SetHideFlags(kOrphanedComponentHideFlags);
            EraseComponentEntry(m_Component, i);
        }
        else
        {
            // Lookups and message dispatch trust the stored class, and callers cast to it: an
            // entry a damaged file lists under another class gets the component's own.
            const int actualClassID = component->GetClassID();
            if (m_Component[i].first != actualClassID)
            {
                ErrorStringObject(Format("Component (%s) is listed with the class ID %d of another class! "
                                         "Correcting it.",
                                         component->GetClassName().c_str(), m_Component[i].first),
                                  instanceID);
                m_Component[i].first = actualClassID;
            }
            i++;
        }
    }

    bool hasTransform = false;
    for (size_t i = 0; i < m_Component.size(); i++)
        hasTransform |= m_Component[i].first == ClassID::Transform;
    if (!hasTransform)
    {
        ErrorStringObject("Transform component could not be found on game object. Adding one!", instanceID);
        AddComponentToGameObject(*this, ClassID::Transform);
    }

    UpdateSupportedMessages();
}

// --- GameObject: messages -------------------------------------------------------------------------------

void GameObject::SendMessageToComponents(const MessageIdentifier& message, const MessagePayload& payload)
{
    // Notifications are numbered apart from the other messages: their IDs mean other messages here.
    if (message.options & MessageIdentifier::kUseNotificationManager)
        return;
    const MessageHandler& handler = GetMessageHandler();
    const int messageID = message.messageID;
    // A receiver may add, remove or destroy components, or destroy the game object.
    WalkComponents([&handler, messageID](int classID) { return handler.HasMessageCallback(classID, messageID); },
                   [&handler, messageID, &payload](Component& component, int classID) {
                       handler.HandleMessage(&component, classID, messageID, payload);
                   });
}

bool GameObject::HasMessageReceiver(const MessageIdentifier& message)
{
    if (message.options & MessageIdentifier::kUseNotificationManager)
        return false;
    const MessageHandler& handler = GetMessageHandler();
    const int messageID = message.messageID;
    for (size_t i = 0; i < m_Component.size(); i++)
    {
        const int classID = m_Component[i].first;
        if (!handler.HasMessageCallback(classID, messageID))
            continue;
        Component* component = m_Component[i].second.Resolve();
        if (component != nullptr && handler.HasHandler(component, classID, messageID))
            return true;
    }
    return false;
}

int GameObject::CollectSupportedMessages()
{
    int mask = 0;
    for (size_t i = 0; i < m_Component.size(); i++)
    {
        if (Component* component = m_Component[i].second.Resolve())
            mask |= component->GetSupportedMessages();
    }
    m_SupportedMessages = mask;
    return mask;
}

void GameObject::UpdateSupportedMessages()
{
    const int oldMask = m_SupportedMessages;
    m_SupportedMessages = -1;
    if (IsBeingDestroyed() || !IsActive())
        return;
    const int newMask = CollectSupportedMessages();
    if (newMask == oldMask)
        return;
    WalkComponents(AnyClass, [newMask](Component& component, int) { component.OnMessageMaskChanged(newMask); });
}
