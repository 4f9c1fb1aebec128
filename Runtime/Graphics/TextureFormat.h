#pragma once
// Size arithmetic of the texture formats (the TextureFormat values are in GfxDeviceTypes.h).
//
// Every texture keeps its images one after another, each with its mip chain from the largest level
// down; levels are tightly packed, rows bottom to top without padding. Level L of a W x H image is
// max(1, W >> L) x max(1, H >> L). All functions are pure.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

bool IsValidTextureFormat(TextureFormat format);      // 1-20, 30-36
bool IsCompressedTextureFormat(TextureFormat format); // 10-20, 30-36
bool IsATCTextureFormat(TextureFormat format);        // 35, 36
bool HasAlphaTextureFormat(TextureFormat format);

// The side to which compressed mip levels are rounded before they are decompressed.
int GetMinimumTextureSize(TextureFormat format);

// Bytes of one pixel; 0 for block formats and values outside 0-20.
int BytesPerPixelOfFormat(TextureFormat format);
int RowByteSize(int width, TextureFormat format);
// Bytes of one level of that size. Depth multiplies only the block formats.
int ImageByteSize(int width, int height, TextureFormat format, int depth);
int CalculateMipMapCount(int width, int height, int depth);
// Offset of mip `level` from the start of an image (the size of levels 0 to level - 1).
int CalculateMipMapOffset(int width, int height, TextureFormat format, int level);
// Bytes of one image with its complete mip chain.
int CalculateImageMipMapSize(int width, int height, TextureFormat format);
// Formats 13-20: both sides rounded up to their block size; other formats unchanged.
void RoundToBlockSize(TextureFormat format, int& width, int& height);
// Every image buffer of a texture is allocated this many bytes longer than its data.
int GetImagePaddingBytes(TextureFormat format);

inline bool IsDXTTextureFormat(TextureFormat format) // 10-12
{
    return format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5;
}
