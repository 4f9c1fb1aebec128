#pragma once
// PNG encoding of images through libpng.

#include <cstdint>
#include <vector>

class ImageView;

// Encodes an RGB24 or RGBA32 image (rows bottom row first, as images keep them) as a PNG byte
// stream, top row first as PNG stores it, into out. False, with out emptied, for other formats,
// an image without pixels, or when libpng fails.
bool EncodeImagePNG(const ImageView& image, std::vector<uint8_t>& out);
