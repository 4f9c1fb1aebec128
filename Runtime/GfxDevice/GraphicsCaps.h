#pragma once
// What the current graphics device can do. The record exists from program start with
// conservative defaults; the back-end that device creation picks fills it once, before the
// window exists, and it is read everywhere afterwards (device code, texture upload, render
// textures, shader selection, SystemInfo).

#include <string>

#include "Platform/Direct3D9/D3D9Caps.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// Fields only the Direct3D 9 back-end fills and reads.
struct GraphicsCapsD3D9
{
    // The adapter's capabilities as the runtime reported them.
    D3DCAPS9 d3dcaps;
    // TextureFormat used when a format is unsupported.
    int defaultTextureFormat = kTexFormatARGB32;
    // Fixed-function combiners are compiled to pixel shaders; the constant colour is mirrored
    // into a pixel-shader constant.
    bool hasPixelShadersNewerThan10 = false;
    // TextureFormat 0 to 12 as Direct3D textures.
    bool hasTextureFormat[13] = {};
    bool hasTextureFormatA8 = false;
    bool hasTextureFormatL8 = false;
    bool hasTextureFormatA8L8 = false;
    bool hasTextureFormatL16 = false;
    bool hasDepthFormatDF16 = false;
    bool hasDepthFormatDF24 = false;
    bool hasDepthFormatINTZ = false;
    bool hasDepthFormatRAWZ = false;
    bool hasNULLFormat = false;
    bool hasRESZ = false;
    // No hardware transform and lighting, or vertex shader 2.0.
    bool fixedFunctionThroughVertexShaders = false;

    // Driver workarounds.
    bool projectedTexCoordsNeedSoftwareVP = false;
    bool projectedTexMatricesUnusable = false;
    bool slowINTZSampling = false;
    bool renderToCubemapBroken = false;
    bool fullscreenAABroken = false;
    bool tangentsPreventBatching = false;
};

struct GraphicsCapabilities
{
    GraphicsCapabilities();

    // Identification.
    std::string rendererString;    // graphicsDeviceName
    std::string vendorString;      // from the vendor ID, or "Unknown (ID=%x)"
    std::string versionString;     // driver name and version
    std::string fullVersionString; // graphicsDeviceVersion
    std::string driverString;      // a second copy of the driver name and version
    unsigned int vendorID = 0;     // PCI vendor ID
    unsigned int rendererID = 0;   // PCI device ID
    // 5 fixed function with one texture, 6 with combiners, 7 with four or more stages,
    // 10 shader model 1, 20 shader model 2, 30 shader model 3.
    int shaderCaps = 5;
    float videoMemoryMB = 16.0f;

    // Limits.
    int maxLights = 8;
    int maxAnisoLevel = 1;
    int maxTexImageUnits = 1;        // texture image units of fragment programs
    int maxTexCoords = 1;            // fixed-function texture coordinate sets, at most 8
    int maxTexUnits = 1;             // fixed-function combiner stages; drives per-unit loops
    int maxTextureSize = 256;
    int maxCubeMapSize = 64;
    int maxRenderTextureSize = 128;  // never above maxTextureSize after filling

    // Feature flags.
    bool hasAnisoFilter = false;
    bool hasMipLevelBias = false;
    bool hasMipMaxLevel = false;     // set only by the OpenGL ES back-ends; nothing reads it
    bool hasFixedFunction = true;    // cleared by Direct3D 11: passes without programs need emulation
    bool hasVertexPrograms = false;
    bool hasFragmentPrograms = false;
    bool hasMultiSample = false;     // multisampled back buffers
    bool hasBlendSquare = false;     // source-colour and destination-colour blend factors
    bool hasSeparateAlphaBlend = false;
    bool hasEdgeClamp = false;
    bool hasS3TCCompression = false; // DXT1, DXT3 and DXT5 all supported
    bool hasProjectedTextures = false;
    bool hasVertexTextures = false;
    bool hasAutoMipMapGeneration = false; // of render textures
    bool hasMultitexture = false;    // more than one texture stage

    // Indexed by TextureFormat 0 to 36; formats 0 to 12 supported by default.
    bool supportsTextureFormat[kTexFormatTotalCount];
    // Indexed by RenderTextureFormat 0 to 7; only kRTFormatDefault supported by default.
    bool supportsRenderTextureFormat[kRTFormatCount];

    bool hasCubeMaps = false;
    bool has3DTextures = false;
    // Non-power-of-two textures: 0 none, 1 restricted (no mip maps, clamp only), 2 full.
    int npotRT = 0;
    bool hasRenderToTexture = false;
    bool hasRenderToCubemap = false;
    bool hasPackedDepthStencil = false;    // a render texture's depth buffer can carry stencil
    bool hasNativeDepthTexture = false;
    bool hasStencilInDepthTexture = false; // depth textures of the INTZ kind
    bool hasNativeShadowMap = false;
    bool hasTwoSidedStencil = false;
    // Cleared by the OpenGL ES, Direct3D 11 and null back-ends; the forward and vertex-lit
    // render paths need it together with at least 3 combiner stages.
    bool hasNativeLightmapDecode = true;
    bool usesBGRAVertexColors = false;     // vertex colours stored blue-green-red-alpha

    // Driver workarounds the screen manager reads: the window never goes full screen, and a
    // resolution cannot be switched again once one was set.
    bool disableFullscreen = false;
    bool disableFullscreenToggle = false;

    // Fields of the OpenGL family (the OpenGL ES back-ends share the names).
    bool hasVBO = false;                  // vertex buffer objects
    bool hasGLSL = false;
    bool hasTextureEnvCombine3 = false;
    bool hasTextureEnvCombine4 = false;
    bool hasDot3 = false;
    bool hasSeparateSpecular = false;
    bool hasWGLPixelFormat = false;       // the platform can choose multisampled pixel formats
    bool hasWGLSwapControl = false;       // the platform can set the swap interval
    bool hasBGRATextures = false;
    bool hasRescaleNormal = false;
    bool hasFramebufferBlit = false;
    int maxVertexProgramAttributes = 0;
    int maxVertexProgramInstructions = 0;
    int maxFragmentProgramInstructions = 0;
    int maxFragmentProgramTexInstructions = 0;
    int maxFragmentProgramALUInstructions = 0;
    int maxFragmentProgramTemporaries = 0;
    // OpenGL driver workarounds (cleared by every pass before it applies its rules).
    bool depthRTNeedsColorBuffer = false; // a depth-only render target still needs a colour buffer
    bool oldIntelDriver = false;
    bool brokenOpenGL = false;            // the device gives up and the next fallback is tried
    bool workaroundsEnabled = false;      // the workaround pass ran

    GraphicsCapsD3D9 d3d;

    bool SupportsRenderTextures() const { return hasRenderToTexture; }
    // Render textures and a non-power-of-two level above 0.
    bool SupportsImageEffects() const { return hasRenderToTexture && npotRT > 0; }
    // Render textures and the table entry; false for values outside the table.
    bool SupportsRenderTextureFormat(int format) const;
    // False for values outside the table.
    bool SupportsTextureFormat(int format) const;
};

extern GraphicsCapabilities gGraphicsCaps;

// True when name (non-empty, without blanks) occurs in the blank-separated list as a whole
// word. False for a null list or name.
bool HasExtensionInString(const char* extensions, const char* name);
