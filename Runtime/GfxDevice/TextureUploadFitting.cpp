/*
 * Decides how a texture goes up to the device and unpacks block formats for it. The decompression
 * choice reads gGraphicsCaps, so that record must be filled first. Fitting copies no pixels: it
 * steps a pointer through source levels stored largest first, so the result points into the
 * caller's memory.
 */
#include "Runtime/GfxDevice/TextureUploadFitting.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

bool IsOtherBlockTextureFormat(TextureFormat format)
{
    return (format >= 13 && format <= 20) || (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatATC_RGBA8);
}

bool DecideTextureDecompression(TextureFormat format, int& usageMode)
{
    // Mode 2 asks for the lightmap decode, which the combiners do when there are enough stages.
    if (usageMode != 2)
        usageMode = 0;
    else if (gGraphicsCaps.maxTexUnits >= 3 && gGraphicsCaps.hasNativeLightmapDecode)
        usageMode = 0;
    // A mode still 2 here means the combiners cannot do the decode, so DXT is decompressed even on
    // a device that samples it.
    if (IsDXTTextureFormat(format))
        return !gGraphicsCaps.hasS3TCCompression || usageMode != 0;
    return IsOtherBlockTextureFormat(format);
}

TextureFitResult FitTextureUpload(int skipLevels, TextureFormat sourceFormat, TextureFormat uploadFormat, int mipCount, bool compressed,
                                  const uint8_t* data, int width, int height, int64_t usedBytes, int maxTextureSize, float videoMemoryMB)
{
    TextureFitResult r;
    int skip = std::max(skipLevels, 0);
    // A compressed 16x8 texture with skip 2 would start at 4x2, so skip drops to 1 and it starts
    // at 8x4.
    if (compressed)
    {
        // Compressed levels below one block are not skipped to.
        while (skip > 0 && ((width >> skip) < 4 || (height >> skip) < 4))
            --skip;
    }
    r.lastLevel = std::max(mipCount - 1, 0);
    skip = std::min(skip, r.lastLevel);
    for (int i = 0; i < skip; ++i)
    {
        data += ImageByteSize(width, height, sourceFormat, 1);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    r.firstLevel = skip;
    int64_t needed = ImageByteSize(width, height, uploadFormat, 1);
    if (mipCount > 1)
        needed += needed / 3;
    int64_t neededKB = needed / 1024;
    const int64_t usedKB = usedBytes / 1024;
    // With 128 MB and 28 MB used, 40 percent of 102400 KB gives 40960 KB. The floor of 1 KB covers
    // usage at or above the total.
    const int64_t allowedKB = std::max<int64_t>(int64_t((int64_t(videoMemoryMB * 1024.0f) - usedKB) * 0.4), 1);
    r.uploadWidth = width;
    r.uploadHeight = height;
    // Alpha8 sources are reduced for the size limit only, and halving ends once both sides are at
    // most 4, even if still over budget.
    while ((r.uploadWidth > maxTextureSize || r.uploadHeight > maxTextureSize || (neededKB > allowedKB && sourceFormat != kTexFormatAlpha8)) &&
           !(r.uploadWidth <= 4 && r.uploadHeight <= 4))
    {
        PrintLog("Texture2D %ix%i won't fit, reducing size (needed mem=%i used mem=%i allowedmem=%i)\n", r.uploadWidth, r.uploadHeight,
                 int(neededKB), int(usedKB), int(allowedKB));
        // One source level per halving, while levels remain.
        if (r.firstLevel < r.lastLevel)
        {
            data += ImageByteSize(width, height, sourceFormat, 1);
            width = std::max(width / 2, 1);
            height = std::max(height / 2, 1);
            ++r.firstLevel;
        }
        // With a single 4096x4096 level and a limit of 1024, width stays 4096 while uploadWidth
        // ends at 1024.
        r.uploadWidth = std::max(r.uploadWidth / 2, 1);
        r.uploadHeight = std::max(r.uploadHeight / 2, 1);
        needed /= 4;
        neededKB /= 4;
        r.reduced = true;
    }
    r.data = data;
    r.width = width;
    r.height = height;
    r.neededBytes = needed;
    return r;
}

void DecompressToRGBA32(int width, int height, TextureFormat format, const uint8_t* data, uint8_t* buffer)
{
    // Blocks cover 4x4 pixels, so a 6x2 level decodes into 8x4, and the row copy below drops the
    // padding.
    const int paddedWidth = (std::max(width, 4) + 3) & ~3;
    const int paddedHeight = (std::max(height, 4) + 3) & ~3;
    std::vector<uint8_t> decoded(size_t(paddedWidth) * paddedHeight * 4, 0);
    DecompressBlockFormatImage(format, width, height, data, paddedWidth, paddedHeight, decoded.data());
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer + size_t(y) * width * 4, decoded.data() + size_t(y) * paddedWidth * 4, size_t(width) * 4);
}
