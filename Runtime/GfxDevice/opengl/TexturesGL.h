#pragma once
// Texture upload of the OpenGL device; the decisions it shares with the other back-ends are in
// TextureUploadFitting.h.

#include <cstdint>

#include "Platform/GLContext/GLDispatch.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/TextureUploadFitting.h"

struct GLTextureFormat
{
    GLint internalFormat = 0; // 0: no entry
    GLenum pixelFormat = 0;   // 0 for block formats
    GLenum type = 0;
    TextureFormat fallback = 0; // used when the driver has no BGRA textures
};
// The entry of a texture format (an empty one outside the table).
const GLTextureFormat& GetGLTextureFormat(TextureFormat format);
