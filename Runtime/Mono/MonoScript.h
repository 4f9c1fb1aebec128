#pragma once
// MonoScript: the asset that names one managed script class (class name, namespace, assembly),
// with its execution order and the hash of its serialized layout. Once loaded it resolves its
// class and builds the method cache: one verified method per script callback and per engine
// message, so that behaviours call scripts through one array read and never look names up while
// the game runs.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Mono/MonoTypes.h"

// What a script's class turned out to be once its cache was built.
enum MonoScriptType
{
    kScriptTypeUninitialized = -1,
    kScriptTypeMonoBehaviour = 0,     // derives from the managed MonoBehaviour
    kScriptTypeScriptableObject = 1,  // derives from ScriptableObject
    kScriptTypeInvalidBase = 2,       // neither, or an editor script that is no ScriptableObject
    kScriptTypeEditorScript = 3,      // a ScriptableObject marked as editor script
    kScriptTypeClassNotFound = 4,
    kScriptTypeAbstractClass = 5,
};

// The fixed slots of the method cache; the message slots follow at kScriptMessageSlotsStart + ID.
enum ScriptMethodSlot
{
    kSlotUpdate = 0,
    kSlotLateUpdate,
    kSlotFixedUpdate,
    kSlotAwake,
    kSlotStartPlain,    // "Start" unless it is a coroutine
    kSlotMainPlain,     // "Main" unless it is a coroutine
    kSlotOnRenderObject,
    kSlotOnEnable,
    kSlotOnDisable,
    kSlotOnDisableInternal,
    kSlotStart,         // "Start", plain or coroutine
    kSlotMain,          // "Main", plain or coroutine
    kSlotOnRenderImage,
    kSlotOnDrawGizmos,
    kSlotOnGUI,
    kSlotOnValidate,
    kSlotOnSerializeNetworkView,
    kSlotOnNetworkInstantiate,
    kSlotOnDestroy,
    kScriptMessageSlotsStart,
};
static_assert(kScriptMessageSlotsStart == 19, "the fixed slots of the method cache");

// Every instance method of a script class and its bases below MonoBehaviour, by name.
typedef std::map<std::string, MonoMethod*> ScriptMethodMap;
typedef std::vector<MonoMethod*> ScriptMethodCache;

// The network subsystem's registration of methods marked as remote calls (name, method).
typedef void (*ScriptRPCRegistrationCallback)(const char* methodName, MonoMethod* method);
void SetScriptRPCRegistrationCallback(ScriptRPCRegistrationCallback callback);

class MonoScript : public TextAsset
{
    REGISTER_DERIVED_CLASS(MonoScript, TextAsset)
    DECLARE_OBJECT_SERIALIZE()
public:
    MonoScript(MemoryLabel& label, CreationMode mode);
    // Every behaviour that runs this script loses its instance and its queued calls first.
    ~MonoScript() override;

    // Rebuilds the cache unless the object came from the loading thread (built there already).
    void AfterLoad(int loadMode) override;
    void AfterReadOnLoadingThread() override;
    const std::string& GetScriptClassName() const override { return m_ClassName; }

    // Resolves the class through the manager and builds the cache with it.
    void Rebuild();
    // False when the class is missing, abstract or of no script base.
    bool BuildMethodCache(MonoClass* klass);
    // Names the class of a script made at run time.
    void InitFromClass(MonoClass* klass);

    MonoClass* GetClass() const { return m_Class; }
    MonoScriptType GetScriptType() const { return m_ScriptType; }
    const ScriptMethodCache& GetMethodCache() const { return m_MethodCache; }
    const ScriptMethodMap& GetMethodMap() const { return m_MethodMap; }
    // The cached method of a slot, or null.
    MonoMethod* GetMethod(int slot) const
    {
        return size_t(slot) < m_MethodCache.size() ? m_MethodCache[size_t(slot)] : nullptr;
    }

    const std::string& GetNameSpace() const { return m_Namespace; }
    const std::string& GetAssemblyName() const { return m_AssemblyName; }
    // "Namespace.Class", or the class name alone without a namespace.
    std::string GetScriptFullClassName() const;
    int32_t GetExecutionOrder() const { return m_ExecutionOrder; }
    uint32_t GetPropertiesHash() const { return m_PropertiesHash; }
    bool IsEditorScript() const { return m_IsEditorScript; }

    void SetClassName(const std::string& name) { m_ClassName = name; }
    void SetNameSpace(const std::string& nameSpace) { m_Namespace = nameSpace; }
    void SetAssemblyName(const std::string& name) { m_AssemblyName = name; }
    void SetExecutionOrder(int32_t order) { m_ExecutionOrder = order; }
    void SetEditorScript(bool editorScript) { m_IsEditorScript = editorScript; }

private:
    void ClearCache();
    void FillMethodMap(MonoClass* klass);
    void RegisterRemoteCalls();
    void FillFixedSlots();
    void FillMessageSlots();
    void LogScriptError(const std::string& message) const;

    int32_t m_ExecutionOrder = 0;
    uint32_t m_PropertiesHash = 0;
    MonoClass* m_Class = nullptr;
    ScriptMethodCache m_MethodCache;
    ScriptMethodMap m_MethodMap;
    std::string m_ClassName;
    std::string m_Namespace;
    std::string m_AssemblyName;
    MonoScriptType m_ScriptType = kScriptTypeUninitialized;
    bool m_IsEditorScript = false;
};

// Stored version 4: the name, the order and hash, the three names, the editor flag. Version 1 and
// older also held an assembly identifier, mapped to today's assembly names.
template<class TransferFunction>
void MonoScript::Transfer(TransferFunction& transfer)
{
    // The text of the text asset is not stored for scripts.
    NamedObject::Transfer(transfer);
    transfer.SetVersion(4);
    constexpr int32_t kScriptFieldFlags = 1 << 4;
    transfer.Transfer(m_ExecutionOrder, "m_ExecutionOrder", kScriptFieldFlags);
    transfer.Transfer(m_PropertiesHash, "m_PropertiesHash", kScriptFieldFlags);
    transfer.Transfer(m_ClassName, "m_ClassName", kScriptFieldFlags);
    transfer.Transfer(m_Namespace, "m_Namespace", kScriptFieldFlags);
    transfer.Transfer(m_AssemblyName, "m_AssemblyName", kScriptFieldFlags);
    transfer.Transfer(m_IsEditorScript, "m_IsEditorScript", kHiddenFieldFlag);
    if (transfer.IsStoredVersionAtMost(1))
    {
        std::string identifier;
        transfer.Transfer(identifier, "m_AssemblyIdentifier");
        if (identifier == "Korvu Engine Special")
        {
            m_AssemblyName = "KorvuEngine.dll";
            m_Namespace = "KorvuEngine";
        }
        else if (identifier == "Korvu Editor Special")
        {
            m_AssemblyName = "KorvuEditor.dll";
            m_Namespace = "KorvuEditor";
        }
        else
            m_AssemblyName = "Assembly - " + identifier + ".dll";
    }
}

// A script made at run time for a class that no script asset names: new instance ID, reset,
// named after the class, entered into the manager's script set, cache built (load mode 4).
MonoScript* CreateMonoScriptForClass(MonoClass* klass);

// The checks of a method's parameters against the classes the engine will pass; each logs its
// script error and answers false when the method will be ignored.
bool CheckMethodParameter(MonoMethod* method, MonoClass* expected, InstanceID script = 0);
bool CheckMethodParameters(MonoMethod* method, MonoClass* first, MonoClass* second, InstanceID script = 0);
bool CheckMessageMethodParameter(MonoMethod* method, int messageID, InstanceID script = 0);
