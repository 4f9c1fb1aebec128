#pragma once
// The configuration dialog's banner: the game's "ScreenSelector.bmp" from its data folder (a
// Windows bitmap file) decoded into RGBA pixels, and where it shows in the dialog's picture area.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kConfigurationBannerFileName = "ScreenSelector.bmp";

// Four bytes per pixel (red, green, blue, 255), the top row first.
struct BannerImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

struct BannerRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Decodes a Windows bitmap file held in memory: core or info headers (up to version 5),
// uncompressed 1, 4, 8, 16, 24 and 32 bits per pixel, 16 and 32 bits with colour masks, rows
// bottom-up or top-down, run-length compressed 8 and 4 bits per pixel (bottom-up). False, with the
// reason in error, for other compressions, pictures of more than 8192 x 8192 pixels and damaged or
// truncated files.
bool DecodeWindowsBitmap(const uint8_t* data, size_t size, BannerImage& image, std::string& error);

// The banner of a data folder. False without a banner: an empty folder or a missing file
// silently, a file that cannot be read or decoded, or one larger than 8 MiB (left unread), with a
// logged error.
bool LoadConfigurationBanner(const std::string& dataFolder, BannerImage& image);

// Where a bitmap of that size shows in the picture control: on each side where the bitmap is
// smaller the control shrinks to it and stays centred on where it was; where it is larger the
// bitmap is cut (its top-left part shows).
BannerRect PlaceBanner(const BannerRect& control, int bitmapWidth, int bitmapHeight);
