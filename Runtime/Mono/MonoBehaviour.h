#pragma once
// MonoBehaviour: the component that binds a game object to an instance of a script class. It makes
// and owns the managed instance, runs the script's Awake, OnEnable, Start, OnDisable and OnDestroy
// at their moments, joins the update lists for the callbacks the script has, and delivers engine
// messages to script methods. Without a game object it carries a ScriptableObject instance.
//
// Every step that calls into the script tests the instance again afterwards: a script may destroy
// its own object (which clears the wrapper's native pointer) or even delete this component.

#include <string>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Mono/MonoScript.h"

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

    // Runs a coroutine from what a script method returned (an enumerator); its first step runs at
    // once, the coroutine scheduler takes the rest over.
    void StartCoroutineFromResult(MonoObject* result);
    // Stops every coroutine of this behaviour.
    void StopAllCoroutines();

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
    CoroutineList m_ActiveCoroutines;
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
