#pragma once
// Texture upload of the OpenGL device, and the decisions it shares with other back-ends: which
// formats go up decompressed and how far a texture is reduced to fit the texture size limit and
// the video memory.

#include <cstdint>

#include "Platform/GLContext/GLDispatch.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct GLTextureFormat
{
    GLint internalFormat = 0; // 0: no entry
    GLenum pixelFormat = 0;   // 0 for block formats
    GLenum type = 0;
    TextureFormat fallback = 0; // used when the driver has no BGRA textures
};
// The entry of a texture format (an empty one outside the table).
const GLTextureFormat& GetGLTextureFormat(TextureFormat format);

// Whether the format goes up decompressed; usageMode is updated (see the .cpp).
bool DecideTextureDecompression(TextureFormat format, int& usageMode);

struct TextureFitResult
{
    const uint8_t* data = nullptr; // first uploaded level of the source data
    int width = 0, height = 0;     // source size of that level
    int firstLevel = 0, lastLevel = 0;
    int uploadWidth = 0, uploadHeight = 0;
    int64_t neededBytes = 0;
    bool reduced = false;
};
// Skips the requested levels, then halves the upload size while it is above maxTextureSize or
// needs more than 40 percent of the free video memory, skipping one more source level per
// halving while levels remain. usedBytes: texture plus render-texture memory of the device.
TextureFitResult FitTextureUpload(int skipLevels, TextureFormat sourceFormat, TextureFormat uploadFormat, int mipCount, bool compressed,
                                  const uint8_t* data, int width, int height, int64_t usedBytes, int maxTextureSize, float videoMemoryMB);

// Converts one level of packed rows between two uncompressed formats with the image blitter;
// destination holds ImageByteSize of the level in its format.
void ConvertTextureLevel(int width, int height, TextureFormat sourceFormat, const uint8_t* source, TextureFormat destinationFormat,
                         uint8_t* destination);

// The top-left width by height pixels of a decoded block image, rows packed to width * 4 bytes,
// into buffer (which holds at least max(width,4) * max(height,4) * 4 bytes). A format the decoder
// does not handle leaves the level cleared.
void DecompressToRGBA32(int width, int height, TextureFormat format, const uint8_t* data, uint8_t* buffer);
