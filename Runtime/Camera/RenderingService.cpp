/*
 * Connects the player loop's rendering calls to the scene, the renderer update list, the cullers
 * and the render manager. One static service object forwards each call, and the calls that need a
 * scene or a render manager do nothing while there is none. Installing swaps this object into the
 * engine's service table and remembers the one it displaced, which removal puts back.
 */
#include "Runtime/Camera/RenderingService.h"

#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Misc/EngineServices.h"

namespace
{
class SceneRenderingService : public RenderingService
{
public:
    void BeginSceneFrame(int32_t loopFrame) override
    {
        // Records whose last visible frame differs from loopFrame are destroyed. The comparison is
        // on 16 bits, so frame 65537 matches records stamped 1.
        if (Scene* scene = GetScene())
            scene->EndFrameVisibility(loopFrame);
    }
    void UpdateQueuedRenderers() override { Renderer::UpdateQueuedRenderers(); }
    void DeleteOneFrameRenderers() override
    {
        if (Scene* scene = GetScene())
            scene->ReleaseOneFrameRenderers();
    }
    void RenderCamerasWithTargets() override
    {
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->RenderCamerasWithTargets();
    }
    void RenderScreenCameras() override
    {
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->RenderScreenCameras();
    }
    void FlushCuller() override { FlushAllCullers(); }
    // The render manager learns the window's size too; the service keeps it for the times when
    // there is no render manager (before the global managers load).
    void SetWindowRect(float x, float y, float width, float height) override
    {
        RenderingService::SetWindowRect(x, y, width, height);
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->SetWindowRect(Rectf(x, y, width, height));
    }
};

SceneRenderingService gRenderingService;
RenderingService* gReplacedRenderingService = nullptr;
}

void InstallRenderingService()
{
    // Without this check a second call would record the service as its own predecessor, and
    // removal would then reinstall it.
    if (GetEngineServices().rendering == &gRenderingService)
        return;
    gReplacedRenderingService = GetEngineServices().rendering;
    // The window rectangle set so far carries over.
    float rect[4];
    gReplacedRenderingService->GetWindowRect(rect);
    // This runs the override above, so a render manager that already exists receives the rectangle
    // as well.
    gRenderingService.SetWindowRect(rect[0], rect[1], rect[2], rect[3]);
    EngineServices services = {};
    services.rendering = &gRenderingService;
    SetEngineServices(services);
}

void RemoveRenderingService()
{
    // If another service has since taken the slot, it stays in place and the remembered
    // predecessor is kept.
    if (GetEngineServices().rendering != &gRenderingService)
        return;
    EngineServices services = {};
    if (gReplacedRenderingService != nullptr)
    {
        services.rendering = gReplacedRenderingService;
        SetEngineServices(services);
    }
    else
    {
        services.rendering = &gRenderingService;
        RemoveEngineServices(services);
    }
    gReplacedRenderingService = nullptr;
}
