#pragma once
// Texture upload and pixel read-back of the OpenGL ES 2.0 device. Each format goes up as itself
// when the context supports it, else converted (or decompressed) on the processor to its fallback.

#include <cstdint>

#include "Platform/GLContext/GLESDispatch.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct GLES20TextureFormat
{
    GLenum internalFormat = 0; // 0: no entry
    GLenum externalFormat = 0; // 0 for block formats
    GLenum type = 0;
    TextureFormat fallback = 0; // 0: RGBA32
};
// The entry of a texture format (an empty one outside the table).
const GLES20TextureFormat& GetGLES20TextureFormat(TextureFormat format);

// The format a texture goes up in: compressed when it goes up as a block format, decompressed
// when a block format is not supported (a warning names the DXT, ETC, PVRTC and ATC families).
TextureFormat GetUploadFormatGLES20(TextureFormat format, bool& outCompressed, bool& outDecompress);
// The byte size of a compressed level, and the format's internal format.
int CompressedImageSizeGLES20(TextureFormat format, int width, int height, GLenum& outInternalFormat);

void UploadTexture2DGLES20(TextureID texture, TextureDimension dimension, const uint8_t* data, int width, int height, TextureFormat format,
                           int mipCount, int mipLevelsToSkip);
void UploadTexture2DRegionGLES20(TextureID texture, const uint8_t* data, int mipLevel, int x, int y, int width, int height, TextureFormat format);
void UploadTextureCubeGLES20(TextureID texture, const uint8_t* data, int bytesPerFace, int size, TextureFormat format, int mipCount);

class ImageView;
// The rectangle of the current target into the image at (destX, destY); false for image formats
// other than Alpha8, RGB24, RGBA32 and ARGB32, or a rectangle outside the image.
bool ReadPixelsGLES20(int x, int y, int width, int height, ImageView& image, int destX, int destY);
