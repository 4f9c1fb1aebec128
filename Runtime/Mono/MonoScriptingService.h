#pragma once
// The engine's scripting service (EngineServices.h) over the managed runtime: static calls into
// scripts, full collections, shutdown, the domain the background loading thread attaches to, and
// the script components' part in the unused-asset collection.

#include "Runtime/Misc/EngineServices.h"

class MonoScriptingService : public ScriptingService
{
public:
    void CallStaticMethod(const char* className, const char* methodName) override;
    void CullAllTerrains(int cullingMask) override;
    void CullAllTerrainsShadowCaster(Object& light) override;
    void CollectGarbage() override;
    void Cleanup() override;
    void* GetCurrentDomain() override;
    void AttachThread(void* domain) override;
    void DetachThread() override;
    void RecreateScriptInstance(Object& script) override;
    bool CanUnloadOrphanScript(Object& script) override;
    // The script asset of the class in the loaded assemblies answers for it.
    bool FindScriptClass(const std::string& className, const std::string& nameSpace, const std::string& assemblyName,
                         uint32_t& propertiesHash, std::string& fullName) override;
};

// Installs the service with SetEngineServices; the runtime must be loaded.
void InstallMonoScriptingService();
