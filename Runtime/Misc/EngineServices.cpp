/*
 * Keeps one process-wide table of service pointers that starts out filled with do-nothing
 * defaults. Installing overwrites single slots, removing puts a default back, and resetting
 * replaces the whole table. The table stores plain pointers and deletes none of them, so an
 * installed service must stay alive until its slot is changed. Nothing here takes a lock.
 */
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
ScriptingService gDefaultScripting;
ScreenService gDefaultScreen;
InputService gDefaultInput;
ScreenshotService gDefaultScreenshots;
GLContextService gDefaultGLContext;
PhysicsService gDefaultPhysics;
ProceduralTextureService gDefaultProcedural;

// The initializer is positional: its order must match the member order of EngineServices, and a
// member added there without an entry here would start as null.
EngineServices MakeDefaults()
{
    return EngineServices{&gDefaultGraphics,  &gDefaultTextures, &gDefaultShaders, &gDefaultRendering,
                          &gDefaultMeshes,    &gDefaultGUI,      &gDefaultAnimation, &gDefaultAudio,
                          &gDefaultScripting, &gDefaultScreen,   &gDefaultInput,   &gDefaultScreenshots,
                          &gDefaultGLContext, &gDefaultPhysics,  &gDefaultProcedural};
}

EngineServices gServices = MakeDefaults();

template<class T>
void InstallIfSet(T*& slot, T* service)
{
    if (service != nullptr)
        slot = service;
}

// The slot is restored only while it still holds this very service. If A was installed and B
// replaced it, removing A leaves B in place, so subsystems can shut down in either order.
template<class T>
void RestoreIfInstalled(T*& slot, T* service, T* fallback)
{
    if (service != nullptr && slot == service)
        slot = fallback;
}
}

// The reference is to the live table, so a caller that keeps it sees later installs and removals.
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
    InstallIfSet(gServices.scripting, services.scripting);
    InstallIfSet(gServices.screen, services.screen);
    InstallIfSet(gServices.input, services.input);
    InstallIfSet(gServices.screenshots, services.screenshots);
    InstallIfSet(gServices.glContext, services.glContext);
    InstallIfSet(gServices.physics, services.physics);
    InstallIfSet(gServices.procedural, services.procedural);
}

// Removing does not bring back a service that was installed earlier: after A and then B, removing
// B gives the default, not A.
void RemoveEngineServices(const EngineServices& services)
{
    const EngineServices defaults = MakeDefaults();
    RestoreIfInstalled(gServices.graphics, services.graphics, defaults.graphics);
    RestoreIfInstalled(gServices.textures, services.textures, defaults.textures);
    RestoreIfInstalled(gServices.shaders, services.shaders, defaults.shaders);
    RestoreIfInstalled(gServices.rendering, services.rendering, defaults.rendering);
    RestoreIfInstalled(gServices.meshes, services.meshes, defaults.meshes);
    RestoreIfInstalled(gServices.gui, services.gui, defaults.gui);
    RestoreIfInstalled(gServices.animation, services.animation, defaults.animation);
    RestoreIfInstalled(gServices.audio, services.audio, defaults.audio);
    RestoreIfInstalled(gServices.scripting, services.scripting, defaults.scripting);
    RestoreIfInstalled(gServices.screen, services.screen, defaults.screen);
    RestoreIfInstalled(gServices.input, services.input, defaults.input);
    RestoreIfInstalled(gServices.screenshots, services.screenshots, defaults.screenshots);
    RestoreIfInstalled(gServices.glContext, services.glContext, defaults.glContext);
    RestoreIfInstalled(gServices.physics, services.physics, defaults.physics);
    RestoreIfInstalled(gServices.procedural, services.procedural, defaults.procedural);
}

void ResetEngineServices()
{
    // The default input service stores the quit request in itself and is reused after the reset,
    // so the flag has to be cleared separately; restoring the pointers alone would let an old
    // request survive.
    gDefaultInput.SetShouldQuit(false);
    gServices = MakeDefaults();
}
