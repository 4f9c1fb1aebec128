#include "Runtime/Shaders/ShaderService.h"

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
class ShaderLibraryService : public ShaderService
{
public:
    void StartShaderSystem() override
    {
        Tintwork::InitShaderSystem();
        CreateErrorShader();
    }
    // Runs after the objects (the default shader among them) were destroyed.
    void CleanupShaderSystem() override { DestroyErrorShader(); }
    void CreateDefaultShader() override { GetDefaultShader(); }
    // The device's current pass state belongs to the passes, which the parsed forms own.
    void ClearCurrentShaderState() override {}
    void ReloadAllShaders() override { Shader::ReloadAllShaders(); }
};

ShaderLibraryService gShaderService;
ShaderService* gReplacedShaderService = nullptr;
}

void InstallShaderService()
{
    if (GetEngineServices().shaders == &gShaderService)
        return;
    gReplacedShaderService = GetEngineServices().shaders;
    EngineServices services = {};
    services.shaders = &gShaderService;
    SetEngineServices(services);
}

void RemoveShaderService()
{
    if (GetEngineServices().shaders != &gShaderService)
        return;
    EngineServices services = {};
    services.shaders = gReplacedShaderService;
    if (services.shaders != nullptr)
        SetEngineServices(services);
    else
    {
        services.shaders = &gShaderService;
        RemoveEngineServices(services);
    }
    gReplacedShaderService = nullptr;
}
