#pragma once
// Block-compressed texture data: DXT1/DXT5 encoding of RGBA32 pixels and software decoding of
// DXT1, DXT3, DXT5 and ETC1 blocks into RGBA32 pixels.

#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// Encodes width x height RGBA32 pixels (rows of width x 4 bytes) into DXT1 (8 bytes per 4x4 block)
// or DXT5 (16 bytes per block); partial blocks at the edges repeat their pixels. `destination`
// holds ImageByteSize(width, height, DXT1 or DXT5, 1) bytes.
void CompressImageDXT(int width, int height, const uint8_t* source, uint8_t* destination, bool isDXT5, bool dither);

// Decodes the blocks of a width x height image into RGBA32 pixels of a destination whose rows are
// destinationWidth pixels long and which has destinationHeight rows. Whole 4x4 blocks are written,
// so the destination sides must be at least width and height rounded up to 4. True for DXT1,
// DXT3, DXT5 and ETC_RGB4; false, writing nothing, for every other format.
bool DecompressBlockFormatImage(TextureFormat format, int width, int height, const uint8_t* source,
                                int destinationWidth, int destinationHeight, uint8_t* destination);

// Decodes one 4x4 block (8 bytes for DXT1 and ETC_RGB4, 16 for DXT3 and DXT5) into 16 RGBA32
// pixels, row by row.
// False, writing nothing, for other formats.
bool DecompressBlock(TextureFormat format, const uint8_t* block, uint8_t rgba[64]);

// Bytes of one block of the formats decoded here (DXT1 and ETC_RGB4 8, DXT3 and DXT5 16); 0 for others.
int DecodableBlockSize(TextureFormat format);
