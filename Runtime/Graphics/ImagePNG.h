#pragma once
// PNG encoding of images through libpng.

#include <cstdint>
#include <string>
#include <vector>

class ImageView;

// Encodes an image (rows bottom row first, as images keep them) as a PNG byte stream, top row first
// as PNG stores it, at the fastest zlib level. RGB24 and RGB565 images become RGB PNGs, every other
// viewable format RGBA (through a blit into RGB24 or RGBA32). False, with out emptied, for an image
// without pixels or when libpng fails.
bool EncodeImageToPNG(const ImageView& image, std::vector<uint8_t>& out);
// Encodes and writes the bytes to the file; false when either step fails.
bool EncodeImageToPNGFile(const ImageView& image, const std::string& path);
