#pragma once
// The textures the engine generates in code when rendering starts: the defaults that shaders get
// for texture properties named after them ("white", "black", "bump" ...), the light attenuation
// ramp, the radial falloff, and the grey fallback texture of each dimension that an unbound
// texture unit receives. Created once, hidden and kept until shutdown.

#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class Cubemap;
class Texture2D;
class Texture3D;

// Builds every built-in texture on the current device, binds them to the built-in texture
// environments and installs the default-texture query of the texture environments. Later calls
// do nothing.
void CreateBuiltinTextures();
// Deletes the built-in textures and forgets the handles, so that CreateBuiltinTextures builds them
// again (engine shutdown and tests).
void CleanupBuiltinTextures();

// A new texture object with a fresh instance ID, reset, then AfterLoad(loadMode).
Texture2D* CreateTexture2DObject(int loadMode);
Texture3D* CreateTexture3DObject(int loadMode);
Cubemap* CreateCubemapObject(int loadMode);

// Calls fill for every pixel of level 0 of image 0 in row order (y, then x), the pointer advancing
// by the format's bytes per pixel.
typedef void (*Texture2DFill)(Texture2D& texture, uint8_t* pixel, int x, int y, int width, int height);
void FillTexture2D(Texture2D& texture, Texture2DFill fill);
// Every slice (z), then y, then x.
typedef void (*Texture3DFill)(uint8_t* pixel, int x, int y, int z, int width, int height, int depth);
void FillTexture3D(Texture3D& texture, Texture3DFill fill);
// Every face 0-5 and pixel, with the direction the pixel stands for (u = 2x / width - 1,
// v = 2y / height - 1, no half-pixel shift).
typedef void (*CubemapFill)(uint8_t* pixel, float x, float y, float z);
void FillCubemap(Cubemap& cubemap, CubemapFill fill);

// Null before creation.
Texture2D* GetWhiteTexture();
Texture2D* GetAttenuationTexture();
Texture2D* GetRadialFalloffTexture();
TextureID GetBlackTextureID();
// The grey fallback of a dimension (2 and 5: 16 x 16, 3: the volume, 4: the cube map); 0 for the
// others and for those the device could not take.
TextureID GetDefaultTextureIDForDimension(TextureDimension dimension);

// The lights' attenuation over the squared distance divided by the squared range:
// 1 / (1 + 25x), faded linearly to 0 from just above 0.64 to 1, and 0 beyond.
float LightAttenuation(float x);
