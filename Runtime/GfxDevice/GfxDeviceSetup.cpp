#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include "PlatformDependent/Win/StartupInfo.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceFrameService.h"
#include "Runtime/GfxDevice/GfxNullDevice.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Runtime/GfxDevice/d3d9/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr GfxDeviceBackends kDefaultBackends = {&CreateGfxDeviceD3D9, &CreateGfxDeviceD3D11, &CreateGfxDeviceNull,
                                                &CreateGfxDeviceGL,   &CreateGfxDeviceGLES,  &CreateGfxDeviceGLES20};
GfxDeviceBackends gBackends = kDefaultBackends;
unsigned int gAdapterIndex = 0;

template<class F>
void InstallIfSet(F& slot, F function)
{
    if (function != nullptr)
        slot = function;
}

// Makes a created device current; null leaves everything as it is.
void MakeCurrent(GfxDevice* device)
{
    if (device != nullptr)
        SetGfxDevice(device);
}
}

const GfxDeviceBackends& GetGfxDeviceBackends()
{
    return gBackends;
}

void SetGfxDeviceBackends(const GfxDeviceBackends& backends)
{
    InstallIfSet(gBackends.createD3D9, backends.createD3D9);
    InstallIfSet(gBackends.createD3D11, backends.createD3D11);
    InstallIfSet(gBackends.createNull, backends.createNull);
    InstallIfSet(gBackends.createOpenGL, backends.createOpenGL);
    InstallIfSet(gBackends.createGLES11, backends.createGLES11);
    InstallIfSet(gBackends.createGLES20, backends.createGLES20);
}

void ResetGfxDeviceBackends()
{
    gBackends = kDefaultBackends;
}

unsigned int GetGfxDeviceAdapterIndex()
{
    return gAdapterIndex;
}

GfxDevice* CreateGfxDeviceD3D9(bool referenceRasterizer)
{
    return CreateGfxDeviceD3D9Backend(referenceRasterizer);
}

GfxDevice* CreateGfxDeviceD3D11()
{
    return CreateGfxDeviceD3D11Backend();
}

bool InitializeGfxDevice()
{
    if (IsGfxDevicePresent())
    {
        ErrorString("InitializeGfxDevice: a graphics device exists already");
        return true;
    }
    const PlayerCommandLineOptions& options = GetPlayerCommandLineOptions();
    // Batch mode runs on the null device whatever was forced.
    const int32_t kind = GetStartupGfxDeviceKind(options);
    gAdapterIndex = static_cast<unsigned int>(options.adapterIndex);
    // Every OpenGL ES switch given asks for its entry points, whichever device is made; a
    // missing library shows when the device cannot be made.
    if (options.loadGLES11EntryPoints)
        LoadGLES11EntryPoints();
    if (options.loadGLES20EntryPoints)
        LoadGLES20EntryPoints();

    switch (kind)
    {
    case kGfxDeviceD3D11:
        PrintLog("Forcing Direct3D 11 graphics device\n");
        MakeCurrent(gBackends.createD3D11());
        break;
    case kGfxDeviceNull:
        PrintLog("Forcing null graphics device\n");
        MakeCurrent(gBackends.createNull());
        break;
    case kGfxDeviceGLES11:
        PrintLog("Forcing OpenGL ES 1.1 graphics device\n");
        MakeCurrent(gBackends.createGLES11());
        break;
    case kGfxDeviceGLES20:
        PrintLog("Forcing OpenGL ES 2.0 graphics device\n");
        MakeCurrent(gBackends.createGLES20());
        break;
    case kGfxDeviceOpenGL:
        PrintLog("Forcing OpenGL graphics device\n");
        MakeCurrent(gBackends.createOpenGL());
        break;
    default:
        break;
    }

    if (options.referenceRasterizer)
    {
        // The reference device takes the place of a forced device; that one goes first, so one
        // device exists at a time and none is left behind.
        DestroyGfxDevice();
        MakeCurrent(gBackends.createD3D9(true));
        if (!IsGfxDevicePresent())
        {
            LogStartupMessage("%s", "Failed to initialize Direct3D 9 REF device.\r\nMake sure you have DX9 SDK installed.");
            return false;
        }
    }
    else if (!IsGfxDevicePresent())
    {
        // No kind was forced, or the forced one could not be made.
        MakeCurrent(gBackends.createD3D9(false));
        if (!IsGfxDevicePresent())
        {
            PrintLog("D3D9 initialization failed, using OpenGL\n");
            MakeCurrent(gBackends.createOpenGL());
        }
    }

    if (!IsGfxDevicePresent())
        return false;
    InstallGfxDeviceFrameService();
    return true;
}

void ShutdownGfxDevice()
{
    RemoveGfxDeviceFrameService();
    DestroyGfxDevice();
}
