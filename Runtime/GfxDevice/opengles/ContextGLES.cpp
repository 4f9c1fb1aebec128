/*
 * Keeps the one EGL record of this device and passes it to the shared EGL helpers. The installed
 * service lets a resolution switch reach RecreateContextGLES, which needs the context
 * InitContextGLES made.
 */
#include "Runtime/GfxDevice/opengles/ContextGLES.h"

#include "Platform/GLContext/GLContextPlatform.h"
#include "Runtime/Misc/EngineServices.h"

namespace
{
ContextGLES gContextGLES(1);

class GLContextServiceGLES : public GLContextService
{
public:
    bool RecreateSurface(void* window) override { return RecreateContextGLES(window); }
};
// Static, so the pointer handed to the engine services stays valid between install and remove.
GLContextServiceGLES gServiceGLES;
}

const ContextGLES& GetContextGLES()
{
    return gContextGLES;
}

bool InitContextGLES()
{
    return CreateEGLContextGLES(gContextGLES);
}

bool RecreateContextGLES(void* window)
{
    return SwapEGLWindowSurfaceGLES(gContextGLES, window);
}

void DestroyContextGLES()
{
    DestroyEGLContextGLES(gContextGLES);
}

void PresentContextGLES()
{
    PresentEGLContextGLES(gContextGLES);
}

void InstallGLESContextService()
{
    EngineServices services{};
    services.glContext = &gServiceGLES;
    SetEngineServices(services);
}

void RemoveGLESContextService()
{
    // Names the same object as the install, with the other hooks null.
    EngineServices services{};
    services.glContext = &gServiceGLES;
    RemoveEngineServices(services);
}
