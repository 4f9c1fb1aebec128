#include "Runtime/Misc/EngineServices.h"

namespace
{
GraphicsFrameService gDefaultGraphics;
TextureService gDefaultTextures;
ShaderService gDefaultShaders;
RenderingService gDefaultRendering;
MeshService gDefaultMeshes;
GUIService gDefaultGUI;
AnimationService gDefaultAnimation;
AudioService gDefaultAudio;
DownloadService gDefaultDownloads;
ScriptingService gDefaultScripting;
ScreenService gDefaultScreen;
InputService gDefaultInput;
ScreenshotService gDefaultScreenshots;

EngineServices MakeDefaults()
{
    return EngineServices{&gDefaultGraphics, &gDefaultTextures,  &gDefaultShaders,  &gDefaultRendering,
                          &gDefaultMeshes,   &gDefaultGUI,       &gDefaultAnimation, &gDefaultAudio,
                          &gDefaultDownloads, &gDefaultScripting, &gDefaultScreen,   &gDefaultInput,
                          &gDefaultScreenshots};
}

EngineServices gServices = MakeDefaults();

template<class T>
void InstallIfSet(T*& slot, T* service)
{
    if (service != nullptr)
        slot = service;
}
}

const EngineServices& GetEngineServices()
{
    return gServices;
}

void SetEngineServices(const EngineServices& services)
{
    InstallIfSet(gServices.graphics, services.graphics);
    InstallIfSet(gServices.textures, services.textures);
    InstallIfSet(gServices.shaders, services.shaders);
    InstallIfSet(gServices.rendering, services.rendering);
    InstallIfSet(gServices.meshes, services.meshes);
    InstallIfSet(gServices.gui, services.gui);
    InstallIfSet(gServices.animation, services.animation);
    InstallIfSet(gServices.audio, services.audio);
    InstallIfSet(gServices.downloads, services.downloads);
    InstallIfSet(gServices.scripting, services.scripting);
    InstallIfSet(gServices.screen, services.screen);
    InstallIfSet(gServices.input, services.input);
    InstallIfSet(gServices.screenshots, services.screenshots);
}

void ResetEngineServices()
{
    gDefaultInput.SetShouldQuit(false);
    gServices = MakeDefaults();
}
