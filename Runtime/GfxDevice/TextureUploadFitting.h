#pragma once
// Texture upload decisions every back-end shares: which formats go up decompressed and how far a
// texture is reduced to fit the texture size limit and the video memory.

#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TextureFormat.h"

// Block formats no device samples (13 to 20, PVRTC, ETC, ATC).
bool IsOtherBlockTextureFormat(TextureFormat format);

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

// The top-left width by height pixels of a decoded block image, rows packed to width * 4 bytes,
// into buffer (which holds at least max(width,4) * max(height,4) * 4 bytes). A format the decoder
// does not handle leaves the level cleared.
void DecompressToRGBA32(int width, int height, TextureFormat format, const uint8_t* data, uint8_t* buffer);
