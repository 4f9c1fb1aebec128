#pragma once
// Decoding of PNG and JPEG files held in memory into a Texture2D (through libpng and libjpeg).
// The texture is re-initialised to the file's size in the decoded format unless it has them
// already; rows are stored bottom row first, as textures keep them.
//
// With compress set, the pixels go as RGBA32 (with room for the mip chain when the texture has
// mip maps) into a buffer allocated with malloc and returned in *buffer, which the caller frees
// (also after a failure); the texture takes DXT1 (JPEG) or DXT5 (PNG) for the caller to fill.
// Without it they go straight into the texture's level 0 as RGB24 (JPEG) or ARGB32 (PNG).
//
// Files that cannot be decoded, and sizes the texture cannot take, are refused with false.

#include <cstddef>
#include <cstdint>

class Texture2D;
struct jpeg_decompress_struct;

bool DecodeJPEG(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t** buffer);
bool DecodePNG(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t** buffer);

// A libjpeg source reading the bytes from memory; running past their end supplies an end-of-image
// marker (with the library's premature-end warning), so truncated files decode as far as they go.
void jpeg_memory_src(jpeg_decompress_struct* cinfo, const uint8_t* data, size_t size);
