/*
 * Computes how surface data is laid out from the bit size of a format and from whether it is
 * stored in 4x4 blocks. Row bytes times row count gives the tightly packed size of one level.
 */
#include "Platform/Direct3D9/D3D9Types.h"

// For block formats this is the average: DXT1 has 8 bytes for 16 pixels, hence 4 bits. Unlisted
// formats give 0, and so a row size of 0.
int D3DFormatBitsPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_R32F:
    case D3DFMT_INDEX32:
    case D3DFMT_DF24:
    case D3DFMT_INTZ:
    case D3DFMT_RAWZ:
        return 32;
    case D3DFMT_R8G8B8:
        return 24;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_D16:
    case D3DFMT_L16:
    case D3DFMT_INDEX16:
    case D3DFMT_R16F:
    case D3DFMT_DF16:
        return 16;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_DXT3:
    case D3DFMT_DXT5:
        return 8;
    case D3DFMT_A16B16G16R16F:
        return 64;
    case D3DFMT_A32B32G32R32F:
        return 128;
    case D3DFMT_DXT1:
        return 4;
    default:
        return 0;
    }
}

bool IsD3DBlockFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
}

int D3DFormatRowBytes(D3DFORMAT format, int width)
{
    if (width <= 0)
        return 0;
    // Partial blocks count as whole: a DXT1 row 5 pixels wide needs 2 blocks, 16 bytes. Blocks
    // must be handled before the division below, which would turn 4 bits into 0 bytes.
    if (IsD3DBlockFormat(format))
        return ((width + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
    return width * (D3DFormatBitsPerPixel(format) / 8);
}

int D3DFormatRowCount(D3DFORMAT format, int height)
{
    if (height <= 0)
        return 0;
    // Rows of blocks, not of pixels: height 10 gives 3.
    return IsD3DBlockFormat(format) ? (height + 3) / 4 : height;
}
