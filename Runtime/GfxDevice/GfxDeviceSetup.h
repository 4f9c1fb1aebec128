#pragma once
// Device creation at start-up: the player shell calls InitializeGfxDevice once, before any
// window exists, and stops with "Failed to initialize graphics" when it returns false. The
// back-end comes from the command line (PlatformDependent/WinPlayer/PlayerCommandLine.h): batch
// mode uses the null device, a forcing switch names a kind, and without one the player tries
// Direct3D 9 and falls back to OpenGL. A forced kind that cannot be created falls back the same
// way. Creation installs the device's frame service (GfxDeviceFrameService.h) for the player loop.

class GfxDevice;

// Creates the graphics device from the command-line settings and makes it current; true when a
// device exists afterwards. A device that exists already is kept (an error is logged).
bool InitializeGfxDevice();
// Removes the device's frame service and destroys the device; nothing when there is none.
void ShutdownGfxDevice();

// The Direct3D adapter the command line chose for the Direct3D 9 context; an index not below
// the number of adapters counts as 0 there.
unsigned int GetGfxDeviceAdapterIndex();

// The back-end constructors that device creation calls. Each returns the new device (with the
// capability record filled) or null after logging why. A back-end that lives elsewhere
// installs its constructor here; tests install stand-ins.
struct GfxDeviceBackends
{
    GfxDevice* (*createD3D9)(bool referenceRasterizer);
    GfxDevice* (*createD3D11)();
    GfxDevice* (*createNull)();
    GfxDevice* (*createOpenGL)();
    GfxDevice* (*createGLES11)();
    GfxDevice* (*createGLES20)();
};
const GfxDeviceBackends& GetGfxDeviceBackends();
// Installs the non-null members; null members keep what is installed.
void SetGfxDeviceBackends(const GfxDeviceBackends& backends);
// Back to the constructors below.
void ResetGfxDeviceBackends();

// The Direct3D 9 back-end (Runtime/GfxDevice/d3d9): loads "d3d9.dll" through the Windows layer,
// fills the capability record from the adapter and makes the device; null after logging why.
GfxDevice* CreateGfxDeviceD3D9(bool referenceRasterizer);
// The same for "d3d11.dll" and "D3D11CreateDevice".
GfxDevice* CreateGfxDeviceD3D11();
// The OpenGL device (Runtime/GfxDevice/opengl): null when no OpenGL context can be made.
GfxDevice* CreateGfxDeviceGL();
// The OpenGL ES devices: not part of this player; each logs that and gives null.
GfxDevice* CreateGfxDeviceGLES();
GfxDevice* CreateGfxDeviceGLES20();
