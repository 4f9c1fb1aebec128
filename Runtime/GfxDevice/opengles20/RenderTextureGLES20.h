#pragma once
// Render surfaces of the OpenGL ES 2.0 device: a texture, a renderbuffer or both. All targets
// share the device's one framebuffer object; switching targets attaches the surfaces to it again.

#include "Platform/GLContext/GLESDispatch.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/glcommon/GLRenderSurface.h"

using RenderSurfaceGLES20 = GLRenderSurface;

// Null (nothing made) when render textures are off, the size needs non-power-of-two support the
// device lacks, or the format is not supported. outSizeBytes receives the bytes allocated.
RenderSurface CreateColorSurfaceGLES20(TextureID textureID, int width, int height, bool powerOfTwo, bool cubeMap, bool mipMap,
                                       RenderTextureFormat format, int& outSizeBytes);
RenderSurface CreateDepthSurfaceGLES20(TextureID textureID, int width, int height, int depthFormat, bool powerOfTwo, int& outSizeBytes);
// Frees the surface; a current one first gives the target back to the window (logged).
void DestroyRenderSurfaceGLES20(RenderSurface surface);
// Attaches the pair to the framebuffer (or goes back to the window for a null pair); false when
// the pair and face are current already.
bool SetRenderTargetGLES20(RenderSurface color, RenderSurface depth, int face, GLuint framebuffer);
// Copies the rectangle of the current target into level 0 of the surface's texture.
void CopyTargetToSurfaceGLES20(RenderSurface surface, int x, int y, int width, int height);
RenderSurface GetCurrentColorSurfaceGLES20();
RenderSurface GetCurrentDepthSurfaceGLES20();
// False while a depth-format colour surface is the target.
bool IsColorWriteAllowedGLES20();
// The current colour surface's format, else the bound renderbuffer's.
RenderTextureFormat GetCurrentRenderFormatGLES20();
// The window is the target; no OpenGL call (the framebuffer the surfaces were attached to is gone).
void ResetRenderSurfaceStateGLES20();
// Bytes per pixel of a renderbuffer or depth storage format (0 for others).
int GetRenderbufferBytesPerPixelGLES20(GLenum internalFormat);
