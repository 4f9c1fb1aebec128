#include "Runtime/Shaders/ShaderService.h"

#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Shaders/GrabPass.h"
#include "Runtime/Shaders/Material.h"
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
    // Runs in the scene clean-up, right after the temporary render-texture pool was emptied: the
    // grabbed textures are gone with it, and every material drops its sheet (rebuilt on first use).
    // The device's current pass state belongs to the passes, which the parsed forms own.
    void ClearCurrentShaderState() override
    {
        GrabPass::ForgetGrabTextures();
        std::vector<Object*> materials;
        Object::FindAllDerivedObjectPointers(ClassID::Material, &materials);
        for (Object* material : materials)
            static_cast<Material*>(material)->ClearProperties();
    }
    void ReloadAllShaders() override { Shader::ReloadAllShaders(); }
    void ReleaseDeviceResources() override { Shader::ReleaseAllDeviceResources(); }
    void GfxDeviceCreated() override
    {
        RebuildErrorShader();
        Shader::ReloadAllShaders();
    }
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
