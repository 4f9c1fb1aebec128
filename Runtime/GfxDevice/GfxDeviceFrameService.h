#pragma once
// The graphics device as the player loop and the level switch see it: the engine's frame service
// over the current device (GetGfxDevice). Device creation installs it; without a device every
// call answers as the engine's default service does (no device, usable, nothing to do).

#include "Runtime/Misc/EngineServices.h"

class GfxDeviceFrameService : public GraphicsFrameService
{
public:
    bool IsDevicePresent() override;
    bool IsDeviceUsable() override;
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    // Zeroes the device's per-frame counters.
    void ResetFrameStatistics() override;
    void InvalidateState() override;
};

// The one service of the process.
GfxDeviceFrameService& GetGfxDeviceFrameService();
// Makes it the engine's graphics service; the service it replaces is kept for the removal.
void InstallGfxDeviceFrameService();
// Puts back the service that was installed before; nothing when it is not installed.
void RemoveGfxDeviceFrameService();
bool IsGfxDeviceFrameServiceInstalled();
