#pragma once
// What the capability records of the OpenGL ES 1.1 and 2.0 devices share: the strings, the
// compressed formats the extensions name, and the probe of render-texture colour formats. OpenGL ES
// 1.1 reaches framebuffers through the OES extension, OpenGL ES 2.0 has them in core: the entries
// carry other names in gGLES but take the same enum values, so the probe (and the render target's
// format query) goes through a table of the entries to call.

#include "Platform/GLContext/GLESDispatch.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct GraphicsCapabilities;
struct GLRenderTarget;

struct GLESFramebufferCalls
{
    using Table = GLESEntryPointTable;
    decltype(Table::glGenFramebuffers) Table::*genFramebuffers;
    decltype(Table::glBindFramebuffer) Table::*bindFramebuffer;
    decltype(Table::glDeleteFramebuffers) Table::*deleteFramebuffers;
    decltype(Table::glGenRenderbuffers) Table::*genRenderbuffers;
    decltype(Table::glBindRenderbuffer) Table::*bindRenderbuffer;
    decltype(Table::glRenderbufferStorage) Table::*renderbufferStorage;
    decltype(Table::glDeleteRenderbuffers) Table::*deleteRenderbuffers;
    decltype(Table::glFramebufferTexture2D) Table::*framebufferTexture2D;
    decltype(Table::glFramebufferRenderbuffer) Table::*framebufferRenderbuffer;
    decltype(Table::glCheckFramebufferStatus) Table::*checkFramebufferStatus;
    decltype(Table::glGetRenderbufferParameteriv) Table::*getRenderbufferParameteriv;
};
extern const GLESFramebufferCalls kGLESFramebufferCallsOES;
extern const GLESFramebufferCalls kGLESFramebufferCallsCore;

// Renderer, vendor and version (a string the driver does not give becomes the fallback), logged
// with the extensions.
void ReadGLESStrings(GraphicsCapabilities& caps, const char* rendererFallback, const char* versionFallback);
// The texture formats OpenGL ES never takes natively, and the compressed ones its extensions name.
void SetGLESTextureFormats(GraphicsCapabilities& caps);
// Which of the 16-bit colour formats a small framebuffer with a 16-bit depth buffer completes with.
void ProbeGLESRenderTextureFormats(GraphicsCapabilities& caps, const GLESFramebufferCalls& calls);
// The target's colour format, else the format of the renderbuffer bound (the window's): ARGB32
// unless it is one of the 16-bit formats.
RenderTextureFormat RenderTargetFormatGLES(const GLRenderTarget& target, const GLESFramebufferCalls& calls);
