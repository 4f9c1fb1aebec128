#pragma once
// The global game manager that owns the script side of the player: the script assemblies and
// their loaded images, the table mapping every engine class ID to its managed class, the managed
// classes and methods the engine uses often, and the set of script assets. The root domain is
// created before any manager exists (CreateRootDomain, called by LoadMono).

#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoScript.h"

// The classes and methods looked up once the assemblies are loaded, in slot order.
enum CommonClass
{
    kCommonClass_MonoBehaviour = 0,
    kCommonClass_Component,
    kCommonClass_ScriptableObject,
    kCommonClass_Vector2,
    kCommonClass_Vector3,
    kCommonClass_Vector4,
    kCommonClass_Rect,
    kCommonClass_Quaternion,
    kCommonClass_Matrix4x4,
    kCommonClass_Resolution,
    kCommonClass_Particle,
    kCommonClass_Color,
    kCommonClass_Color32,
    kCommonClass_RaycastHit,
    kCommonClass_AnimationState,
    kCommonClass_Collider,
    kCommonClass_Camera,
    kCommonClass_RenderTexture,
    kCommonClass_LayerMask,
    kCommonClass_SerializeField,
    kCommonClass_Enum,
    kCommonClass_IEnumerator,
    kCommonClass_UInt16,
    kCommonClass_UInt32,
    kCommonClass_Int16,
    kCommonClass_Int32,
    kCommonClass_Byte,
    kCommonClass_String,
    kCommonClass_Single,
    kCommonClass_Double,
    kCommonClass_WaitForSeconds,
    kCommonClass_WaitForFixedUpdate,
    kCommonClass_WaitForEndOfFrame,
    kCommonClass_WWW,
    kCommonClass_Unused,
    kCommonClass_Mesh,
    kCommonClass_Coroutine,
    kCommonClass_Collision,
    kCommonClass_ContactPoint,
    kCommonClass_ControllerColliderHit,
    kCommonClass_Event,
    kCommonClass_Object,
    kCommonClass_HideInInspector,
    kCommonClass_SerializePrivateVariables,
    kCommonClass_RPC,
    kCommonClass_HostData,
    kCommonClass_BitStream,
    kCommonClass_NetworkPlayer,
    kCommonClass_NetworkViewID,
    kCommonClass_NetworkMessageInfo,
    kCommonClass_GUIStyle,
    kCommonClass_AnimationCurve,
    kCommonClass_Keyframe,
    kCommonClass_BoneWeight,
    kCommonMethodsStart, // the methods follow
    kCommonClass_DetailPrototype = kCommonMethodsStart + 18,
    kCommonClass_TreePrototype,
    kCommonClass_TreeInstance,
    kCommonClass_SplatPrototype,
    kCommonClass_AnimationEvent,
    kCommonClass_AssetBundleRequest,
    kCommonClass_AssetBundleCreateRequest,
    kCommonClass_AsyncOperation,
    kCommonClass_CacheIndex,
    kCommonClass_CachedFile,
    kCommonClass_IDList,
    kCommonClass_NativeEvent,
    kCommonClass_ProceduralPropertyDescription,
    kCommonSlotCount,
};

enum CommonMethod
{
    kCommonMethod_InvokeMember = kCommonMethodsStart,
    kCommonMethod_InvokeStatic,
    kCommonMethod_GetRequiredComponents,
    kCommonMethod_CheckIsEditorScript,
    kCommonMethod_ExtractStackTrace,
    kCommonMethod_ExtractStringFromExceptionInternal,
    kCommonMethod_PostprocessStacktrace,
    kCommonMethod_BeginGUI,
    kCommonMethod_EndGUI,
    kCommonMethod_BeginTabControlSearch,
    kCommonMethod_EndTabControlSearch,
    kCommonMethod_GetKeyboardControl,
    kCommonMethod_SetKeyboardControl,
    kCommonMethod_BeginWindows,
    kCommonMethod_EndWindows,
    kCommonMethod_CullAllTerrains,
    kCommonMethod_CullAllTerrainsShadowCaster,
    kCommonMethod_CallLogCallback,
};

static_assert(kCommonSlotCount == 85, "the common slots");

class MonoManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(MonoManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Creates the root domain "Korvu Root Domain" and registers every internal call.
    static bool CreateRootDomain(const std::vector<std::string>& assemblyFolders, const std::string& configFolder,
                                 int argc, const char* const* argv);

    MonoManager(MemoryLabel& label, CreationMode mode);
    ~MonoManager() override;

    // Loads the script assemblies that exist in "Managed" and installs the log hook.
    void AfterLoad(int loadMode) override;

    // mask: bit i loads m_AssemblyNames[i]. 0 when all loaded, 1 when one failed, 2 without the
    // engine assembly.
    int LoadAssemblies(const std::vector<bool>& mask);
    static MonoAssembly* LoadAssembly(const std::string& path);

    int GetAssemblyIndex(MonoImage* image) const;
    const std::vector<MonoImage*>& GetImages() const { return m_Images; }
    MonoImage* GetEngineImage() const { return m_Images.empty() ? nullptr : m_Images[0]; }
    std::vector<std::string>& GetAssemblyNames() { return m_AssemblyNames; }

    MonoClass* GetManagedClassOfClassID(int classID) const { return m_ClassIDToClass[classID]; }
    MonoVTable* GetManagedVTableOfClassID(int classID) const { return m_ClassIDToVTable[classID]; }
    MonoClass* GetCommonClass(CommonClass slot) const { return static_cast<MonoClass*>(m_CommonSlots[slot]); }
    MonoMethod* GetCommonMethod(CommonMethod slot) const { return static_cast<MonoMethod*>(m_CommonSlots[slot]); }

    // A class in namespace "KorvuEngine" of the engine image; null (logged unless optional).
    MonoClass* GetEngineClass(const char* name, bool optional = false) const;
    // A method of a "KorvuEngine" class found in any image; null, logged.
    MonoMethod* GetEngineMethod(const char* className, const char* methodName) const;
    MonoClass* FindClassInAssemblies(const char* className, const char* nameSpace) const;
    MonoClass* GetScriptClass(const std::string& assemblyName, const std::string& nameSpace,
                              const std::string& className) const;

    // Engine class IDs to managed classes: a class without its own maps to its nearest base's.
    void RebuildClassIDTables(MonoImage* engineImage);

    // The script assets the game ships, and those made at run time.
    std::set<PPtr<MonoScript>>& GetScripts() { return m_Scripts; }
    void AddScript(MonoScript* script) { m_Scripts.insert(PPtr<MonoScript>(script)); }
    // The loaded script whose class has this name (namespace ignored), or null.
    MonoScript* FindScriptByClassName(const std::string& className);
    // The loaded script whose resolved class is this class, or null; dead entries are dropped.
    MonoScript* FindScriptForClass(MonoClass* klass);

private:
    void LookupCommonClasses();
    void ClearCommonSlots();

    std::vector<MonoImage*> m_Images;
    std::vector<std::string> m_AssemblyNames;
    std::vector<MonoClass*> m_ClassIDToClass;
    std::vector<MonoVTable*> m_ClassIDToVTable;
    void* m_CommonSlots[kCommonSlotCount];
    std::set<PPtr<MonoScript>> m_Scripts;
};

template<class TransferFunction>
void MonoManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Scripts, "m_Scripts");
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
    if (transfer.IsVersion(1))
    {
        // Older data kept the game's extra assemblies apart and named the first two otherwise.
        if (m_AssemblyNames.size() >= 2)
        {
            m_AssemblyNames[0] = "KorvuEngine.dll";
            m_AssemblyNames[1].clear();
        }
        std::set<std::string> customDlls;
        transfer.Transfer(customDlls, "m_CustomDlls");
        for (const std::string& name : customDlls)
        {
            bool known = false;
            for (const std::string& existing : m_AssemblyNames)
                known |= existing == name;
            if (!known)
                m_AssemblyNames.push_back(name);
        }
    }
}

// The manager of slot 5; null before the global managers are loaded.
MonoManager* GetMonoManagerPtr();

// The published class tables (null when no manager exists).
extern MonoClass* const* gManagedClassByClassID;
extern MonoVTable* const* gManagedVTableByClassID;

// Method search from a class through its bases.
MonoMethod* FindMethodInClassHierarchy(MonoClass* klass, const char* name, bool wantStatic);
MonoMethod* FindInstanceMethodBySuffix(MonoClass* klass, const char* suffix);
MonoMethod* FindInstanceMethodWithoutParameters(MonoClass* klass, const char* name);
bool MethodReturnsEnumerator(MonoMethod* method);
// The method of the first class of that name in "KorvuEngine", "KorvuEditor" or "KorvuEditorInternal".
MonoMethod* FindMethodInEngineNamespaces(const char* className, const char* methodName);

// Static calls whose exceptions are logged and never reach the caller.
MonoObject* InvokeStaticMethodWithArguments(MonoMethod* method, void** arguments);
MonoObject* InvokeStaticMethodByName(const char* className, const char* methodName, void** arguments,
                                     MonoException** exception);
MonoObject* CallStaticManagedMethod(const char* className, const char* methodName, void** arguments = nullptr);

struct MonoMethodCall
{
    MonoClass* klass = nullptr;
    MonoObject* instance = nullptr;
    MonoMethod* method = nullptr;
    MonoObject* argument = nullptr;
    InstanceID engineObject = 0;
};
MonoObject* CallMonoMethodChecked(const MonoMethodCall& call);
MonoObject* CallMonoMethodOnInstance(MonoObject* instance, const char* methodName, MonoObject* argument,
                                     InstanceID engineObject);
// A new object of the class constructed with the native pointer, held by a strong handle.
uint32_t CreateManagedObjectForNativePointer(void* nativePointer, MonoClass* klass);
