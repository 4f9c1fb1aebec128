#pragma once
// GameObject: the unit of the scene, a named, layered, tagged, activatable list of components.
// Component: anything that lives on a game object.

#include <string>

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class GameObject;

// Meta flags of the links between a game object and its components (strong references).
constexpr int32_t kGameObjectComponentLinkFlags = 0x10061;

class Component : public EditorExtension
{
    REGISTER_DERIVED_CLASS(Component, EditorExtension)
    DECLARE_OBJECT_SERIALIZE()
public:
    Component(MemoryLabel& label, CreationMode mode) : EditorExtension(label, mode) {}
    // Posts "OnDestroyedComponent" with this component as sender.
    ~Component() override;

    // Message bits this component wants its game object to advertise.
    virtual int GetSupportedMessages() { return 0; }
    virtual void OnMessageMaskChanged(int newMask) {}
    virtual void BeforeGameObjectDestroyed() {}
    virtual void Deactivate(int mode) {}

    // The game object's name; the class name without a game object.
    const char* GetName() const override;
    void SetName(const char* name) override;
    void ClearFlagsAndReferences() override;

    GameObject* GetGameObjectPtr() { return m_GameObject.Resolve(); }
    GameObject& GetGameObject() { return *m_GameObject.Resolve(); }
    InstanceID GetGameObjectInstanceID() const { return m_GameObject.GetInstanceID(); }
    // True when the component has a game object and it is active.
    bool IsActive();
    void SendMessageToGameObject(const MessageIdentifier& message, const MessagePayload& payload);

private:
    friend class GameObject;
    LazyObjectRef<GameObject> m_GameObject;
};

class GameObject : public EditorExtension
{
    REGISTER_DERIVED_CLASS(GameObject, EditorExtension)
    DECLARE_OBJECT_SERIALIZE()
public:
    // One entry of the component list: the component's class ID when it was added, and the
    // component. The class ID lets message sending and lookups test the class before resolving.
    struct ComponentPair
    {
        int32_t first = 0;
        LazyObjectRef<Component> second;

        static const char* GetTypeString() { return "pair"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(first, "first");
            transfer.Transfer(second, "second");
        }
    };
    typedef dynamic_array<ComponentPair> Container;

    GameObject(MemoryLabel& label, CreationMode mode);
    ~GameObject() override;

    void AfterLoad(int loadMode) override;
    void CheckConsistency() override;
    void Reset() override;
    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override { m_Name = name; }
    void ClearFlagsAndReferences() override;
    void SetHideFlags(int flags) override;

    // --- Components ----------------------------------------------------------------------------
    int GetComponentCount() const { return int(m_Component.size()); }
    int GetComponentClassIDAtIndex(int index) const { return m_Component[index].first; }
    Component* GetComponentAtIndex(int index) { return m_Component[index].second.Resolve(); }
    // The first entry whose class derives from classID, resolved (null included).
    Component* GetComponentOfClass(int classID);
    template<class T>
    T* GetComponent() { return static_cast<T*>(GetComponentOfClass(T::kClassID)); }
    int CountDerivedComponents(int classID) const;
    int GetComponentIndex(Component* component);
    void AddComponentInternal(Component* component);
    void RemoveComponentAtIndex(int index);
    Container& GetComponentContainer() { return m_Component; }

    // --- State --------------------------------------------------------------------------------
    bool IsActive() const { return m_IsActive != 0; }
    void Activate();
    void Deactivate(int mode);
    void PrepareForDestroy();
    bool IsBeingDestroyed() const { return m_IsDestroying != 0; }
    // Used while cloning and loading: sets the flag without activating.
    void SetActiveFlag(bool active) { m_IsActive = active ? 1 : 0; }

    uint32_t GetLayer() const { return m_Layer; }
    uint32_t GetLayerMask() const { return 1u << m_Layer; }
    void SetLayer(uint32_t layer);
    uint16_t GetTag() const { return m_Tag; }
    void SetTag(uint16_t tag);

    // --- Messages ------------------------------------------------------------------------------
    void SendMessageToComponents(const MessageIdentifier& message, const MessagePayload& payload);
    bool HasMessageReceiver(const MessageIdentifier& message);
    int GetSupportedMessages() const { return m_SupportedMessages; }
    int CollectSupportedMessages();
    void UpdateSupportedMessages();

    // The game objects that are active, by whether they are tagged.
    static IntrusiveList<GameObject>& GetTaggedList();
    static IntrusiveList<GameObject>& GetUntaggedList();

private:
    // Links the tag-list node into the list the tag asks for, when active.
    void UpdateTagListNode();
    // Calls call(component, entry class ID) for the components of the entries whose class ID
    // passes wants (tested before resolving), in list order. Component code may add, remove or
    // destroy components, or destroy this game object: the list is re-read after each call, an
    // entry that went away during its own call lets the next one take its index, and the walk
    // stops when this game object was destroyed. False then: the caller must not touch it again.
    template<class Wants, class Call>
    bool WalkComponents(Wants wants, Call call);
    // Deactivate's work; false when a component destroyed this game object meanwhile.
    bool DeactivateComponents(int mode);

    Container m_Component;
    uint32_t m_Layer = 0;
    uint16_t m_Tag = 0;
    uint8_t m_IsActive = 0;
    uint8_t m_IsDestroying = 0;
    int m_SupportedMessages = -1;
    std::string m_Name;
    OwnedListNode<GameObject> m_TagListNode;
};

template<class TransferFunction>
void Component::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_GameObject, "m_GameObject", kGameObjectComponentLinkFlags);
}

template<class TransferFunction>
void GameObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Component, "m_Component", kGameObjectComponentLinkFlags);
    transfer.Transfer(m_Layer, "m_Layer");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Tag, "m_Tag");
    transfer.Transfer(m_IsActive, "m_IsActive", kHiddenFieldFlag);
}
