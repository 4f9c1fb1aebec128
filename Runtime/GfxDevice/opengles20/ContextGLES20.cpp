/*
 * Keeps the single EGL record of the OpenGL ES 2.0 device and hands it to the shared EGL helpers,
 * so that callers need not hold a context themselves. A service object wraps the surface switch
 * and is offered to the rest of the engine through the engine services between install and
 * removal.
 */
#include "Runtime/GfxDevice/opengles20/ContextGLES20.h"

#include "Platform/GLContext/GLContextPlatform.h"
#include "Runtime/Misc/EngineServices.h"

namespace
{
ContextGLES20 gContextGLES20(2);

class GLContextServiceGLES20 : public GLContextService
{
public:
    bool RecreateSurface(void* window) override { return RecreateContextGLES20(window); }
    // The context outlives every surface, and its programs with it: nothing to forget.
    void ResetProgramCache() override {}
};
GLContextServiceGLES20 gServiceGLES20;
}

const ContextGLES20& GetContextGLES20()
{
    return gContextGLES20;
}

bool InitContextGLES20()
{
    return CreateEGLContextGLES(gContextGLES20);
}

bool RecreateContextGLES20(void* window)
{
    return SwapEGLWindowSurfaceGLES(gContextGLES20, window);
}

void DestroyContextGLES20()
{
    DestroyEGLContextGLES(gContextGLES20);
}

void PresentContextGLES20()
{
    PresentEGLContextGLES(gContextGLES20);
}

void InstallGLES20ContextService()
{
    // Value initialisation leaves the other services empty: only the context hook is offered.
    EngineServices services{};
    services.glContext = &gServiceGLES20;
    SetEngineServices(services);
}

void RemoveGLES20ContextService()
{
    EngineServices services{};
    services.glContext = &gServiceGLES20;
    RemoveEngineServices(services);
}
