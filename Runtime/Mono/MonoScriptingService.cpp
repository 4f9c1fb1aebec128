/*
 * Carries the engine's scripting requests over to the Mono runtime, the manager and the
 * behaviours. InstallMonoScriptingService puts one shared object in place, and the engine then
 * calls through it. The object holds no state here: methods that need the runtime ask whether it
 * is loaded on each call, so they can still be called after Cleanup.
 */
#include "Runtime/Mono/MonoScriptingService.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"

// Every call does nothing once the runtime is unloaded, as the service's defaults do.

void MonoScriptingService::CallStaticMethod(const char* className, const char* methodName)
{
    if (IsMonoLoaded())
        CallStaticManagedMethod(className, methodName);
}

void MonoScriptingService::CullAllTerrains(int cullingMask)
{
    MonoManager* manager = IsMonoLoaded() ? GetMonoManagerPtr() : nullptr;
    MonoMethod* cull = manager != nullptr ? manager->GetCommonMethod(kCommonMethod_CullAllTerrains) : nullptr;
    if (cull == nullptr)
        return;
    // The runtime takes a value argument by address. The local stays alive for the whole call, so
    // its address can be passed directly.
    void* arguments[] = {&cullingMask};
    InvokeStaticMethodWithArguments(cull, arguments);
}

void MonoScriptingService::CullAllTerrainsShadowCaster(Object& light)
{
    MonoManager* manager = IsMonoLoaded() ? GetMonoManagerPtr() : nullptr;
    MonoMethod* cull = manager != nullptr ? manager->GetCommonMethod(kCommonMethod_CullAllTerrainsShadowCaster) : nullptr;
    if (cull == nullptr)
        return;
    // A reference argument is passed as the object pointer itself, not by address as the culling
    // mask is. The light's managed object is made here if it has none yet.
    void* arguments[] = {GetOrCreateManagedPeer(&light)};
    InvokeStaticMethodWithArguments(cull, arguments);
}

void MonoScriptingService::CollectGarbage()
{
    // Asking for the highest generation makes this a full collection, not just one of the young
    // objects.
    if (IsMonoLoaded())
        MonoEntryPoints.mono_gc_collect(MonoEntryPoints.mono_gc_max_generation());
}

void MonoScriptingService::Cleanup()
{
    // Objects destroyed after the runtime has shut down must not free their handles in it.
    RemoveManagedPeerRuntime();
    CleanupMono();
}

// Answers with the calling thread's domain, untyped so that callers need no Mono types.
// AttachThread ignores a null domain, so the result can be passed to it unchecked.
void* MonoScriptingService::GetCurrentDomain()
{
    return IsMonoLoaded() ? MonoEntryPoints.mono_domain_get() : nullptr;
}

void MonoScriptingService::AttachThread(void* domain)
{
    if (IsMonoLoaded() && domain != nullptr)
        MonoEntryPoints.mono_thread_attach(static_cast<MonoDomain*>(domain));
}

void MonoScriptingService::DetachThread()
{
    // A thread the runtime does not know has no domain, and asking it for its managed thread would
    // stop the runtime.
    if (!IsMonoLoaded() || MonoEntryPoints.mono_domain_get() == nullptr)
        return;
    if (MonoThread* thread = MonoEntryPoints.mono_thread_current())
        MonoEntryPoints.mono_thread_detach(thread);
}

// Objects that are not behaviours are left alone, and the type test must come before the cast,
// which checks nothing itself.
void MonoScriptingService::RecreateScriptInstance(Object& script)
{
    if (script.IsDerivedFrom(ClassID::MonoBehaviour))
        static_cast<MonoBehaviour&>(script).RebuildMonoInstance(nullptr);
}

bool MonoScriptingService::CanUnloadOrphanScript(Object& script)
{
    // A ScriptableObject gets its OnDisable first, and may destroy itself meanwhile.
    if (!script.IsDerivedFrom(ClassID::MonoBehaviour))
        return true;
    return static_cast<MonoBehaviour&>(script).WillUnloadScriptableObject();
}

// Both outputs are written only on success; after false they still hold what the caller put in
// them.
bool MonoScriptingService::FindScriptClass(const std::string& className, const std::string& nameSpace,
                                           const std::string& assemblyName, uint32_t& propertiesHash,
                                           std::string& fullName)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (!IsMonoLoaded() || manager == nullptr)
        return false;
    MonoScript* script = manager->FindScriptForClass(manager->GetScriptClass(assemblyName, nameSpace, className));
    if (script == nullptr)
        return false;
    propertiesHash = script->GetPropertiesHash();
    fullName = script->GetScriptFullClassName();
    return true;
}

void InstallMonoScriptingService()
{
    // Static, because the engine is given a pointer to the service that must stay valid after this
    // function returns.
    static MonoScriptingService service;
    EngineServices services = {};
    services.scripting = &service;
    SetEngineServices(services);
}
