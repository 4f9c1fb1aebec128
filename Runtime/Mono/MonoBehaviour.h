#pragma once
// MonoBehaviour: the component that binds a game object to an instance of a script class. It makes
// and owns the managed instance, runs the script's Awake, OnEnable, Start, OnDisable and OnDestroy
// at their moments, joins the update lists for the callbacks the script has, and delivers engine
// messages to script methods. Without a game object it carries a ScriptableObject instance.
//
// Every step that calls into the script tests the instance again afterwards: a script may destroy
// its own object (which clears the wrapper's native pointer) or even delete this component.

#include <string>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Mono/MonoScript.h"

struct InputEvent;
class IDList;
// The control IDs of one GUI owner, read by the managed GUI code through its IDList.
typedef IDList GUIControlIDList;

// Whether a message sent by a script must find a receiver (the managed SendMessageOptions).
enum SendMessageOptions
{
    kSendMessageRequireReceiver = 0,
    kSendMessageDontRequireReceiver = 1,
};

class MonoBehaviour : public Behaviour
{
    REGISTER_DERIVED_CLASS(MonoBehaviour, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    MonoBehaviour(MemoryLabel& label, CreationMode mode);
    ~MonoBehaviour() override;

    // Registers the handler of every script message for this class.
    static void InitializeClass();
    static void CleanupClass() {}

    void AfterLoad(int loadMode) override;
    void ResetFromContext() override;
    const char* GetName() const override;
    void SetName(const char* name) override;
    bool IsScriptInstance() const override { return true; }
    int GetSupportedMessages() override;
    void BeforeGameObjectDestroyed() override;
    void Deactivate(int mode) override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;

    // Stores the script and builds the instance of its class (existing: a managed object that
    // becomes the instance instead of a new one), re-registering around the change.
    void SetScript(const PPtr<MonoScript>& script, MonoObject* existing = nullptr);
    const PPtr<MonoScript>& GetScriptReference() const { return m_Script; }
    // Stores the reference alone, building nothing: for tools that write behaviours to files.
    void SetScriptReferenceForWriting(const PPtr<MonoScript>& script) { m_Script = script; }
    MonoScript* GetScript() const { return m_Script.Resolve(); }
    void RebuildMonoInstance(MonoObject* existing);
    void ReleaseMonoInstance();
    // Drops the queued calls of this behaviour, then its instance.
    void ReleaseManagedInstanceAndCalls();

    // The managed instance while it is bound to this object, else null.
    MonoObject* GetInstance() const;
    MonoClass* GetScriptClass() const { return m_ScriptClass; }
    MonoScriptType GetScriptType() const { return m_ScriptType; }
    MonoMethod* GetMethod(int slot) const
    {
        return m_MethodCache != nullptr && size_t(slot) < m_MethodCache->size() ? (*m_MethodCache)[size_t(slot)]
                                                                                : nullptr;
    }
    const ScriptMethodMap* GetMethodMap() const { return m_MethodMap; }
    std::string GetScriptClassName() const;
    std::string GetScriptFullClassName() const;

    void CallAwake();
    void CallStart();
    // Invokes the method on the instance without arguments; an exception is logged. Returns the
    // method's result.
    MonoObject* CallMethod(MonoMethod* method);
    // CallMethod of the slot's method when there is one and the game object is active.
    void CallMethodIfActive(int slot);

    // --- Calls by name, Invoke, coroutines and OnGUI (MonoBehaviourCalls.cpp) ---
    // The script's instance method of that name; null without an instance.
    MonoMethod* FindMethod(const char* name) const;
    // Calls the method with the argument (null: none), converting or matching it to the parameter;
    // the record of the coroutine the call started when it still runs, else null.
    Coroutine* CallMethodByName(MonoMethod* method, MonoObject* argument);
    // The instance method of that name without parameters; false when there is none.
    bool CallMethodWithoutParametersByName(const char* name);
    // Starts a coroutine from what method returned when it is declared to return an enumerator;
    // its first step runs at once. The record when it still runs, else null.
    Coroutine* StartCoroutineFromResult(MonoMethod* method, MonoObject* returned);
    // The script API's starts: a managed Coroutine handle, or null when the coroutine ended at once
    // or could not start.
    MonoObject* StartCoroutineFromEnumerator(MonoObject* enumerator);
    Coroutine* StartCoroutineByName(const char* name, MonoObject* argument);
    MonoObject* StartCoroutineByNameManaged(const char* name, MonoObject* argument);
    // Stops the coroutines started by the method of that name (not those started from an
    // enumerator object).
    void StopCoroutine(const char* name);
    // Stops every coroutine of this behaviour.
    void StopAllCoroutines();
    // Calls the method of that name after delay seconds, then every repeatRate seconds (0: once).
    // A repeat rate that is neither 0 nor above 0.00001 raises KorvuException.
    void InvokeDelayed(MonoString* name, float delay, float repeatRate);
    void CancelInvoke(const char* name);
    void CancelInvoke();
    bool IsInvoking(const char* name) const;
    bool IsInvoking() const;
    // OnGUI for one event; true when the script used the event.
    virtual bool DoGUI(const InputEvent& event, bool begin, bool end1, bool end2, int mode);
    // The managed control-ID list of this behaviour's GUI, made on first use.
    MonoObject* GetGUIIDList();

    // A ScriptableObject about to be unloaded gets OnDisable first; true when it may go.
    bool WillUnloadScriptableObject();

    bool IsAwakeCalled() const { return m_AwakeCalled; }
    bool IsStartCalled() const { return m_StartCalled; }
    bool IsBeingDestroyed() const { return m_IsDestroying; }
    bool GetUseGUILayout() const { return m_UseGUILayout; }
    void SetUseGUILayout(bool use) { m_UseGUILayout = use; }

    // The general script-message handler and its test (registered for class 114).
    static void HandleMessage(Object* receiver, int messageID, const MessagePayload& payload);
    static bool CanHandleMessage(Object* receiver, int messageID, const MessagePayload& payload);

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;

private:
    // True while this object still exists under its ID and its instance is bound; checked after
    // every call into the script.
    bool StillValid(InstanceID self) const;
    void ReportUnusableScript(MonoScript* script);

    PPtr<MonoScript> m_Script;
    std::string m_Name;
    MonoClass* m_ScriptClass = nullptr;
    const ScriptMethodCache* m_MethodCache = nullptr;
    const ScriptMethodMap* m_MethodMap = nullptr;
    // Drops the managed ID list (its native pointer cleared); the native list too when asked.
    void ReleaseGUIIDList(bool freeNativeList);

    CoroutineList m_ActiveCoroutines;
    GUIControlIDList* m_GUIIDList = nullptr;
    uint32_t m_GUIIDListHandle = 0;
    BehaviourListNode m_UpdateNode{this};
    BehaviourListNode m_FixedUpdateNode{this};
    BehaviourListNode m_LateUpdateNode{this};
    BehaviourListNode m_GUINode{this};
    BehaviourListNode m_RenderObjectNode{this};
    MonoScriptType m_ScriptType = kScriptTypeUninitialized;
    bool m_AwakeCalled = false;
    bool m_StartCalled = false;
    bool m_UseGUILayout = true;
    bool m_IsDestroying = false;
};

// The engine part (game object, enabled flag, script, name), then, on reading, the script is set
// (building the instance) and the instance's own fields follow.
template<class TransferFunction>
void MonoBehaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    PPtr<MonoScript> script = m_Script;
    constexpr int32_t kScriptReferenceFlags = 0x20 | kKeepReferenceOnRemap;
    transfer.Transfer(script, "m_Script", kScriptReferenceFlags);
    transfer.Transfer(m_Name, "m_Name", kHiddenFieldFlag);
    transfer.Align();
    if (transfer.IsReading() || transfer.IsWritingPPtr())
        SetScript(script);
    if (MonoObject* instance = GetInstance())
        TransferScriptFields(instance, m_ScriptClass, transfer);
}

// The script component with that instance ID (loaded when needed), or null.
MonoBehaviour* GetMonoBehaviourFromInstanceID(InstanceID id);

// ScriptableObject creation for the managed API; each logs why it refuses and answers null.
MonoObject* CreateScriptableObjectByName(const std::string& className);
MonoObject* CreateScriptableObjectFromType(MonoReflectionType* type);
MonoScript* FindScriptableObjectScript(MonoClass* klass);
void BindConstructedScriptableObject(MonoObject* object);

// Messages that scripts send to the scripts of game objects: every script component of the game
// object (enabled or not) with a method of that name is called with the argument; true when one
// was found. An inactive game object has no receivers. Broadcast goes on to the children, depth
// first; Upwards to the parents, up to the root.
bool SendMessageToGameObjectScripts(GameObject& gameObject, const char* name, MonoObject* argument);
bool BroadcastMessageToScripts(GameObject& gameObject, const char* name, MonoObject* argument);
bool SendMessageUpwardsToScripts(GameObject& gameObject, const char* name, MonoObject* argument);
// The script API's forms: a missing receiver is an error unless options is
// kSendMessageDontRequireReceiver.
void ScriptingSendMessage(GameObject& gameObject, MonoString* name, MonoObject* argument, int options);
void ScriptingBroadcastMessage(GameObject& gameObject, MonoString* name, MonoObject* argument, int options);
void ScriptingSendMessageUpwards(GameObject& gameObject, MonoString* name, MonoObject* argument, int options);

// A managed Event (the second common Event slot) pointing at a copy of the native event; copy
// receives the copy, which the caller deletes.
MonoObject* CreateManagedEvent(const InputEvent& event, InputEvent*& copy);
// Calls a GUI method between the managed GUI's begin and end steps; true when the event was used.
// Without a behaviour the method is static.
bool CallGUIMethod(MonoBehaviour* behaviour, MonoMethod* method, const InputEvent& event, int mode, void** arguments,
                   bool begin, bool end1, bool end2);
// The managed IDList of the in-game windows (the GUI state's windows ID list), made when missing.
MonoObject* GetInGameWindowsIDListObject();
// Connects the GUI event dispatcher to the behaviours' "OnGUI" and the managed GUI's entry points.
void InstallGUIScriptCalls();

// Turns a collision record (the payload of the collision messages) into the managed object the
// scripts receive; installed by the physics bindings.
typedef MonoObject* (*CollisionArgumentConverter)(void* record);
void SetCollisionArgumentConverter(CollisionArgumentConverter converter);
