#pragma once
// Test-only writers of PNG and JPEG files, made with libpng's and libjpeg's own encoders so that
// the decoders are checked against files the reference libraries wrote.

#include <cstdint>
#include <vector>

struct PNGFixture
{
    int width = 0;
    int height = 0;
    int colorType = 0; // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bitDepth = 8;
    // Rows top first, each already packed in the file's sample layout.
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> palette;      // RGB triples
    std::vector<uint8_t> transparency; // tRNS: alpha per palette entry
    double gamma = 0.0;                // gAMA when above 0
    bool interlaced = false;
};

std::vector<uint8_t> WritePNGFixture(const PNGFixture& fixture);

// width x height pixels of `components` (3 RGB or 1 grey) bytes each, top row first.
std::vector<uint8_t> WriteJPEGFixture(int width, int height, int components, const std::vector<uint8_t>& pixels, bool progressive,
                                      int quality = 100);
