/*
 * Forwards the engine's per-frame graphics calls to whichever device is current, looking it up on
 * each call, so no device pointer is held here. Installing swaps one static object into the
 * engine's services and removal swaps the earlier one back.
 */
#include "Runtime/GfxDevice/GfxDeviceFrameService.h"

#include "Runtime/GfxDevice/GfxDevice.h"

namespace
{
GfxDeviceFrameService gFrameService;
// What was installed before ours, restored by the removal.
GraphicsFrameService* gReplacedService = nullptr;
}

bool GfxDeviceFrameService::IsDevicePresent()
{
    return IsGfxDevicePresent();
}

bool GfxDeviceFrameService::IsDeviceUsable()
{
    // The short circuit keeps GetGfxDevice from being reached without a device.
    return !IsGfxDevicePresent() || GetGfxDevice().IsDeviceUsable();
}

void GfxDeviceFrameService::BeginFrame()
{
    if (IsGfxDevicePresent())
        GetGfxDevice().BeginFrame();
}

void GfxDeviceFrameService::EndFrame()
{
    if (IsGfxDevicePresent())
        GetGfxDevice().EndFrame();
}

void GfxDeviceFrameService::PresentFrame()
{
    if (IsGfxDevicePresent())
        GetGfxDevice().PresentFrame();
}

void GfxDeviceFrameService::ResetFrameStatistics()
{
    if (IsGfxDevicePresent())
        GetGfxDevice().GetFrameStats().ResetFrame();
}

void GfxDeviceFrameService::InvalidateState()
{
    if (IsGfxDevicePresent())
        GetGfxDevice().InvalidateState();
}

GfxDeviceFrameService& GetGfxDeviceFrameService()
{
    return gFrameService;
}

void InstallGfxDeviceFrameService()
{
    // A second install would save gFrameService as its own predecessor, and removal would then put
    // it back.
    if (IsGfxDeviceFrameServiceInstalled())
        return;
    gReplacedService = GetEngineServices().graphics;
    EngineServices services = {};
    services.graphics = &gFrameService;
    SetEngineServices(services);
}

void RemoveGfxDeviceFrameService()
{
    // If another service has taken the slot since, it stays in place.
    if (!IsGfxDeviceFrameServiceInstalled())
        return;
    EngineServices services = {};
    services.graphics = gReplacedService;
    SetEngineServices(services);
    gReplacedService = nullptr;
}

bool IsGfxDeviceFrameServiceInstalled()
{
    // Compares addresses instead of keeping a flag, so replacement by other code is noticed.
    return GetEngineServices().graphics == &gFrameService;
}
