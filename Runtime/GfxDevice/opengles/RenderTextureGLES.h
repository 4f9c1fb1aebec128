#pragma once
// Render surfaces of the OpenGL ES 1.1 device over the OES framebuffer extension: a colour texture
// (or renderbuffer) and a depth renderbuffer, attached to the device's one framebuffer at each
// switch. The surface record is shared with the OpenGL ES 2.0 device (glcommon/GLRenderSurface.h),
// and so is copying the target into a surface.

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles20/RenderTextureGLES20.h"

using RenderSurfaceGLES = GLRenderSurface;

// Null (nothing made) without render textures, for a size that needs non-power-of-two support the
// device lacks, for cube maps and for formats it does not support. outSizeBytes receives the bytes.
RenderSurface CreateRenderColorSurfaceGLES(TextureID textureID, int width, int height, RenderTextureFormat format, bool powerOfTwo, bool cubeMap,
                                           bool mipMap, int& outSizeBytes);
// depthFormat 0 makes no storage; OpenGL ES 1.1 has no depth textures, so the texture ID is kept
// but never attached.
RenderSurface CreateRenderDepthSurfaceGLES(TextureID textureID, int width, int height, int depthFormat, bool powerOfTwo, int& outSizeBytes);
// Frees the surface; an active one first gives the target back to the window (with an assertion).
void DestroyRenderSurfaceGLES(RenderSurface surface);
// Attaches the pair to the framebuffer, or goes back to the window when either is missing; false
// when the pair and face are the active ones already.
bool SetRenderSurfaceGLES(RenderSurface color, RenderSurface depth, int face, GLuint framebuffer);
RenderSurface GetActiveColorSurfaceGLES();
RenderSurface GetActiveDepthSurfaceGLES();
// False while a depth-format colour surface is active.
bool AreColorWritesAllowedGLES();
// The active colour surface's format, else the bound renderbuffer's (0 when it is none of the
// 16-bit formats).
RenderTextureFormat GetGLESRenderTargetFormat();
// The window is the target again, without a GL call: for when the framebuffer the surfaces were
// attached to is gone.
void ResetRenderSurfaceStateGLES();
