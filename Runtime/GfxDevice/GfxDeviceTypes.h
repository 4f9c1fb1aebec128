#pragma once
// Types the graphics device shares with the texture and shader subsystems. The device needs
// only their values or their names, so they are kept here in their smallest form: the texture
// enumerations as ints with named values, the texture handle as a wrapped int, and the shader
// run-time records as forward declarations.

#include <cstdint>

// Names one device texture. 0 is "no texture".
struct TextureID
{
    int m_ID = 0;

    constexpr TextureID() = default;
    constexpr explicit TextureID(int id) : m_ID(id) {}
    constexpr bool IsValid() const { return m_ID != 0; }
    friend constexpr bool operator==(TextureID a, TextureID b) { return a.m_ID == b.m_ID; }
    friend constexpr bool operator!=(TextureID a, TextureID b) { return a.m_ID != b.m_ID; }
    friend constexpr bool operator<(TextureID a, TextureID b) { return a.m_ID < b.m_ID; }
};

// Dimension of a texture or of a texture property.
typedef int TextureDimension;
enum
{
    kTexDimNone = 0,
    kTexDim1D = 1,
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCUBE = 4,
    kTexDimAny = 5, // a property that accepts every dimension
    kTexDimCount = 6
};

// Pixel layout of textures, images and device uploads. Values not listed are invalid.
typedef int TextureFormat;
enum
{
    kTexFormatAlpha8 = 1,
    kTexFormatARGB4444 = 2,
    kTexFormatRGB24 = 3,
    kTexFormatRGBA32 = 4,
    kTexFormatARGB32 = 5,
    kTexFormatARGBFloat = 6,
    kTexFormatRGB565 = 7,
    kTexFormatBGR24 = 8,
    kTexFormatAlpha16 = 9,
    kTexFormatDXT1 = 10,
    kTexFormatDXT3 = 11,
    kTexFormatDXT5 = 12,
    // 13 to 20: block formats that no device uploads.
    kTexFormatPVRTC_RGB2 = 30,
    kTexFormatPVRTC_RGBA2 = 31,
    kTexFormatPVRTC_RGB4 = 32,
    kTexFormatPVRTC_RGBA4 = 33,
    kTexFormatETC_RGB4 = 34,
    kTexFormatATC_RGB4 = 35,
    kTexFormatATC_RGBA8 = 36,
    kTexFormatTotalCount = 37 // size of tables indexed by format (0 to 36)
};

// Colour format of a render texture.
typedef int RenderTextureFormat;
enum
{
    kRTFormatARGB32 = 0,
    kRTFormatDepth = 1,
    kRTFormatARGBHalf = 2,
    kRTFormatShadowMap = 3,
    kRTFormatRGB565 = 4,
    kRTFormatARGB4444 = 5,
    kRTFormatARGB1555 = 6,
    kRTFormatDefault = 7, // stands for GfxDevice::GetDefaultRenderTextureFormat
    kRTFormatCount = 8
};

// Depth buffer format of a render surface (see DepthBitsToDepthFormat).
enum DepthBufferFormat
{
    kDepthFormatNone = 0,
    kDepthFormat16 = 1,
    kDepthFormat24 = 2 // 24-bit with stencil
};

// Shader run-time records owned by the shader subsystem.
namespace Tintwork
{
struct TextureStage;
class PropertySheet;
class SubProgram;
}

class GpuProgram;
class ImageView;
class VBO;
class TransientVertexBuffer;
