#pragma once
// The OpenGL device's rendering contexts: one hidden master context made with the device, and one
// context per window (re-made on every resolution switch) that shares its objects with the master,
// so textures, buffers and programs survive the switch. The platform side (EGL pbuffers or SDL
// windows) is Platform/GLContext.

#include <set>

struct GLPlatformContext;

struct GraphicsContextHandle
{
    GLPlatformContext* context = nullptr;
    void* window = nullptr; // the engine window (HWND) it draws into; null for the master
};

GraphicsContextHandle* GetMasterGraphicsContext();
void SetMasterGraphicsContext(GraphicsContextHandle* handle);
// The context that presents frames; the master until a window context exists.
GraphicsContextHandle* GetCurrentGraphicsContext();
void SetCurrentGraphicsContext(GraphicsContextHandle* handle);
const std::set<GraphicsContextHandle*>& GetGLContexts();

// Chooses the platform: SDL windows when the window layer runs on SDL with a display, else EGL
// surfaceless. Keeps an installed platform. False (logged) when neither can start.
bool SelectGLContextPlatform();
bool CreateMasterGraphicsContext();
// A context for the window at the size (antialiasing: the quality level's sample count);
// outSamples receives the samples the drawable has. Null (logged) on failure.
GraphicsContextHandle* CreateGraphicsContext(void* window, int width, int height, int antialiasing, int& outSamples);
enum
{
    kActivateSwitchOnly = 1 // no binding reset and no device invalidation
};
bool ActivateGraphicsContext(GraphicsContextHandle* handle, int flags = 0);
bool ActivateMasterGraphicsContext();
bool ActivateCurrentGraphicsContext();
void DestroyGraphicsContext(GraphicsContextHandle*& handle);
void DestroyCurrentGraphicsContext();
void DestroyMasterGraphicsContext();
// The live handle whose context is current, or null.
GraphicsContextHandle* QueryActiveGLContext();
// 0 on success or for a null handle.
int PresentGraphicsContext(GraphicsContextHandle* handle);
// Every texture unit disabled, no programs, no buffer objects bound.
void ResetGLBindings();

// Installs the screen manager's hooks (master current, window context per resolution).
void InstallGLContextService();
void RemoveGLContextService();
