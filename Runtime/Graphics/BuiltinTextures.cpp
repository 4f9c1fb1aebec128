/*
 * Builds the small textures the engine supplies itself: plain colours, a ramp, two light lookup
 * tables and a grey default per texture dimension. CreateBuiltinTextures makes each object, fills
 * its pixels through a callback, applies it, and then records it in a Tintwork slot, a global ID
 * or the default table. The getters read those globals, so they give null or an empty ID before
 * creation and after CleanupBuiltinTextures. The graphics capabilities must be known before
 * creation, because they decide the attenuation format and whether the volume and cube defaults
 * exist.
 */
#include "Runtime/Graphics/BuiltinTextures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
// Hidden in every listing and never saved or unloaded.
const int kBuiltinHideFlags = 13;

// Slots of the built-in texture environments.
enum
{
    // These values go straight to GetBuiltinTexEnv as slot numbers, so a name inserted in the
    // middle would renumber all those after it.
    kSlotWhite = 0,
    kSlotBlack,
    kSlotRed,
    kSlotGray,
    kSlotGrey,
    kSlotGrayscaleRamp,
    kSlotGreyscaleRamp,
    kSlotBump,
    kSlotLightmap,
    kSlotKorvuLightmap,
    kSlotKorvuLightmapInd,
};

bool gCreated = false;
// Kept as instance IDs rather than pointers, so each getter looks the object up afresh; 0 means
// not created.
InstanceID gWhiteTexture = 0;
InstanceID gAttenuationTexture = 0;
InstanceID gRadialFalloffTexture = 0;
TextureID gBlackTextureID;
// Indexed by TextureDimension. Entries for dimensions the device does not support keep an empty
// ID.
TextureID gDefaultTextureIDs[kTexDimCount];
// Everything CleanupBuiltinTextures has to delete; a new built-in must be added here too.
std::vector<InstanceID> gAllBuiltins;

Texture2D* FindTexture2D(InstanceID id)
{
    if (id == 0)
        return nullptr;
    Object* object = Object::FindByInstanceID(id);
    if (object == nullptr)
        object = Object::LoadByInstanceID(id);
    // The cast also turns a missing object, or one of another class, into null.
    return dynamic_cast<Texture2D*>(object);
}

template<class T>
T* CreateTextureObject(int classID, int loadMode)
{
    // The cast is unchecked, so classID must name T's own class; the three Create...Object
    // wrappers keep the pairs together.
    T* texture = static_cast<T*>(Object::CreateByClassID(classID));
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    texture->AfterLoad(loadMode);
    return texture;
}

void BindToSlot(int slot, Texture2D& texture)
{
    Tintwork::GetBuiltinTexEnv(slot).SetTexture(texture.GetTextureID(), texture.GetDimension(), &texture, nullptr);
}

// 2D built-in of width x height, filled with one RGBA32 colour or by `fill`.
template<class Fill>
Texture2D* MakeTexture2D(int width, int height, TextureFormat format, bool mipMap, Fill fill)
{
    // Storage must be set up before the fill, which writes straight into level 0, and the apply
    // call comes last so that it sees the finished pixels. The fill must write exactly the bytes
    // per pixel of the format: four for RGBA32, two for Alpha16, one for Alpha8.
    Texture2D* texture = CreateTexture2DObject(kAfterLoadInstantiate);
    texture->SetHideFlags(kBuiltinHideFlags);
    texture->InitTexture(width, height, format, mipMap ? Texture2D::kMipmapMask : 0, 1);
    texture->GetSettings().m_Aniso = 0;
    FillTexture2D(*texture, fill);
    if (mipMap)
        texture->ApplyWithMipmaps();
    else
        texture->ApplyWithoutMipmaps();
    gAllBuiltins.push_back(texture->GetInstanceID());
    return texture;
}

void Clamp(Texture2D& texture)
{
    texture.GetSettings().m_WrapMode = 1;
    // MakeTexture2D has already applied the texture by now, so the changed wrap mode needs its own
    // call.
    texture.ApplySettings();
}

// The colour sits in the template arguments, so each colour is a plain function that fits the fill
// signature without carrying state.
template<uint8_t R, uint8_t G, uint8_t B, uint8_t A>
void FillColor(Texture2D&, uint8_t* pixel, int, int, int, int)
{
    pixel[0] = R;
    pixel[1] = G;
    pixel[2] = B;
    pixel[3] = A;
}

void FillRamp(Texture2D&, uint8_t* pixel, int x, int, int, int)
{
    // The ramp is 256 pixels wide, so x runs from 0 to 255 and is itself the value of all four
    // channels.
    std::fill(pixel, pixel + 4, uint8_t(x));
}

void FillRadialFalloff(Texture2D&, uint8_t* pixel, int x, int y, int, int)
{
    // Falls with the squared distance from pixel (32, 32): 255 there, 191 at (48, 32) where dx is
    // 0.5, and 0 from a distance of 32 pixels on. The min keeps the corners from going negative.
    const float dx = float(x - 32) / 32.0f;
    const float dy = float(y - 32) / 32.0f;
    *pixel = uint8_t((1.0f - std::min(1.0f, dx * dx + dy * dy)) * 255.0f + 0.5f);
}

void FillAttenuation16(Texture2D&, uint8_t* pixel, int x, int, int, int)
{
    // Pixel 512 stands for x = 0.5, where the attenuation is 1 / 13.5, stored as 4854; the 8-bit
    // variant stores 19. The copy goes through memcpy because the pixel pointer is only known to
    // be byte-aligned.
    const uint16_t value = uint16_t(LightAttenuation(float(x) / 1024.0f) * 65535.0f + 0.5f);
    memcpy(pixel, &value, 2);
}

void FillAttenuation8(Texture2D&, uint8_t* pixel, int x, int, int, int)
{
    *pixel = uint8_t(LightAttenuation(float(x) / 1024.0f) * 255.0f + 0.5f);
}

void FillGrey3D(uint8_t* pixel, int, int, int, int, int, int)
{
    std::fill(pixel, pixel + 4, uint8_t(128));
}

void FillGreyCube(uint8_t* pixel, float, float, float)
{
    std::fill(pixel, pixel + 4, uint8_t(128));
}

TextureID DefaultTextureIDQuery(TextureDimension dimension)
{
    return GetDefaultTextureIDForDimension(dimension);
}
}

float LightAttenuation(float x)
{
    // The next float above 0.64, so that 0.64 itself still takes the plain branch below.
    const float fadeStart = std::nextafter(0.64f, 1.0f);
    if (x > 1.0f)
        return 0.0f;
    const float attenuation = 1.0f / (1.0f + 25.0f * x);
    if (x < fadeStart)
        return attenuation;
    // A linear fade multiplies the curve so that it reaches exactly 0 at x = 1 without a jump at
    // the start. At 0.64 the value is still 1 / 17, about 0.059; at 0.82 the fade is half done and
    // 1 / 21.5 becomes about 0.023.
    return attenuation * (1.0f - (x - fadeStart) / (1.0f - fadeStart));
}

Texture2D* CreateTexture2DObject(int loadMode)
{
    return CreateTextureObject<Texture2D>(ClassID::Texture2D, loadMode);
}

Texture3D* CreateTexture3DObject(int loadMode)
{
    return CreateTextureObject<Texture3D>(ClassID::Texture3D, loadMode);
}

Cubemap* CreateCubemapObject(int loadMode)
{
    return CreateTextureObject<Cubemap>(ClassID::Cubemap, loadMode);
}

// Writes level 0 only, row by row, and uploads nothing: the caller must apply the texture
// afterwards. Without a buffer or a whole-byte pixel size it leaves the texture untouched.
void FillTexture2D(Texture2D& texture, Texture2DFill fill)
{
    uint8_t* pixel = texture.GetRawImageData(0);
    const int bytesPerPixel = BytesPerPixelOfFormat(texture.GetTextureFormat());
    if (pixel == nullptr || bytesPerPixel == 0)
        return;
    // The pixels of the buffer's level 0: its data size, which a non-power-of-two device size would
    // exceed.
    const int width = texture.GetDataWidth();
    const int height = texture.GetDataHeight();
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++, pixel += bytesPerPixel)
            fill(texture, pixel, x, y, width, height);
}

void FillTexture3D(Texture3D& texture, Texture3DFill fill)
{
    const int bytesPerPixel = BytesPerPixelOfFormat(texture.GetTextureFormat());
    const int width = texture.GetDataWidth();
    const int height = texture.GetDataHeight();
    const int depth = texture.GetImageCount();
    for (int z = 0; z < depth; z++)
    {
        // Each depth slice is a separate image, so the pointer is fetched again per slice.
        uint8_t* pixel = texture.GetRawImageData(z);
        if (pixel == nullptr || bytesPerPixel == 0)
            return;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++, pixel += bytesPerPixel)
                fill(pixel, x, y, z, width, height, depth);
    }
}

void FillCubemap(Cubemap& cubemap, CubemapFill fill)
{
    const int bytesPerPixel = BytesPerPixelOfFormat(cubemap.GetTextureFormat());
    const int width = cubemap.GetDataWidth();
    const int height = cubemap.GetDataHeight();
    for (int face = 0; face < 6; face++)
    {
        uint8_t* pixel = cubemap.GetRawImageData(face);
        if (pixel == nullptr || bytesPerPixel == 0)
            return;
        for (int y = 0; y < height; y++)
        {
            for (int x = 0; x < width; x++, pixel += bytesPerPixel)
            {
                // Maps pixel positions to -1 and up, measured at the pixel's low edge: a width of
                // 4 gives -1, -0.5, 0 and 0.5.
                const float u = 2.0f * float(x) / float(width) - 1.0f;
                const float v = 2.0f * float(y) / float(height) - 1.0f;
                // Faces run +X, -X, +Y, -Y, +Z, -Z. The direction has one component of 1 or -1 and
                // is not normalised; pixel (0, 0) of face 0 gets (1, 1, 1).
                switch (face)
                {
                    case 0: fill(pixel, 1.0f, -v, -u); break;
                    case 1: fill(pixel, -1.0f, -v, u); break;
                    case 2: fill(pixel, u, 1.0f, v); break;
                    case 3: fill(pixel, u, -1.0f, -v); break;
                    case 4: fill(pixel, u, -v, 1.0f); break;
                    default: fill(pixel, -u, -v, -1.0f); break;
                }
            }
        }
    }
}

void CreateBuiltinTextures()
{
    if (gCreated)
        return;
    gCreated = true;

    // A flat normal: with the usual 2c - 1 unpacking, 127 gives about 0 and 255 gives 1. Alpha is
    // 127 as well, so x reads as about 0 from either red or alpha.
    Texture2D* bump = MakeTexture2D(4, 4, kTexFormatRGBA32, false, &FillColor<127, 127, 255, 127>);
    BindToSlot(kSlotBump, *bump);

    Texture2D* white = MakeTexture2D(4, 4, kTexFormatRGBA32, false, &FillColor<255, 255, 255, 255>);
    BindToSlot(kSlotWhite, *white);
    gWhiteTexture = white->GetInstanceID();

    // Alpha is 0 too. One texture serves all four slots.
    Texture2D* black = MakeTexture2D(4, 4, kTexFormatRGBA32, false, &FillColor<0, 0, 0, 0>);
    for (int slot : {kSlotBlack, kSlotLightmap, kSlotKorvuLightmap, kSlotKorvuLightmapInd})
        BindToSlot(slot, *black);
    gBlackTextureID = black->GetTextureID();

    Texture2D* red = MakeTexture2D(4, 4, kTexFormatRGBA32, true, &FillColor<255, 0, 0, 0>);
    BindToSlot(kSlotRed, *red);

    // Both spellings share this 127 texture; the per-dimension default further down is a separate
    // one of 128.
    Texture2D* gray = MakeTexture2D(4, 4, kTexFormatRGBA32, false, &FillColor<127, 127, 127, 127>);
    BindToSlot(kSlotGray, *gray);
    BindToSlot(kSlotGrey, *gray);

    Texture2D* ramp = MakeTexture2D(256, 2, kTexFormatRGBA32, false, &FillRamp);
    Clamp(*ramp);
    BindToSlot(kSlotGrayscaleRamp, *ramp);
    BindToSlot(kSlotGreyscaleRamp, *ramp);

    Texture2D* falloff = MakeTexture2D(64, 64, kTexFormatAlpha8, false, &FillRadialFalloff);
    Clamp(*falloff);
    gRadialFalloffTexture = falloff->GetInstanceID();

    // The format and the fill function have to be chosen together, since each fill writes a fixed
    // number of bytes.
    const bool sixteenBit = gGraphicsCaps.SupportsTextureFormat(kTexFormatAlpha16);
    Texture2D* attenuation = sixteenBit ? MakeTexture2D(1024, 1, kTexFormatAlpha16, false, &FillAttenuation16)
                                        : MakeTexture2D(1024, 1, kTexFormatAlpha8, false, &FillAttenuation8);
    Clamp(*attenuation);
    gAttenuationTexture = attenuation->GetInstanceID();

    Texture2D* grey = MakeTexture2D(16, 16, kTexFormatRGBA32, false, &FillColor<128, 128, 128, 128>);
    gDefaultTextureIDs[kTexDim2D] = grey->GetTextureID();
    gDefaultTextureIDs[kTexDimAny] = grey->GetTextureID();

    if (gGraphicsCaps.has3DTextures)
    {
        Texture3D* volume = CreateTexture3DObject(kAfterLoadInstantiate);
        volume->SetHideFlags(kBuiltinHideFlags);
        volume->Texture2D::InitTexture(1, 1, kTexFormatRGBA32, 0, 1);
        FillTexture3D(*volume, &FillGrey3D);
        volume->ApplyWithoutMipmaps();
        gDefaultTextureIDs[kTexDim3D] = volume->GetTextureID();
        gAllBuiltins.push_back(volume->GetInstanceID());
    }
    if (gGraphicsCaps.hasCubeMaps)
    {
        Cubemap* cube = CreateCubemapObject(kAfterLoadInstantiate);
        cube->SetHideFlags(kBuiltinHideFlags);
        // The qualified call picks Texture2D's own InitTexture, here with six images, one for each
        // face FillCubemap writes.
        cube->Texture2D::InitTexture(1, 1, kTexFormatRGBA32, 0, 6);
        FillCubemap(*cube, &FillGreyCube);
        cube->ApplyWithoutMipmaps();
        Clamp(*cube);
        gDefaultTextureIDs[kTexDimCUBE] = cube->GetTextureID();
        gAllBuiltins.push_back(cube->GetInstanceID());
    }
    // Registered last, when the table it reads is complete.
    Tintwork::SetDefaultTextureIDQuery(&DefaultTextureIDQuery);
}

void CleanupBuiltinTextures()
{
    // Unregistered first, so that no query is answered with the ID of a texture being deleted.
    Tintwork::SetDefaultTextureIDQuery(nullptr);
    // Looks up without loading, so a texture that is already gone is skipped instead of being
    // brought back just to be deleted.
    for (InstanceID id : gAllBuiltins)
        if (Object* object = Object::FindByInstanceID(id))
            Object::DeleteObject(object);
    gAllBuiltins.clear();
    gWhiteTexture = gAttenuationTexture = gRadialFalloffTexture = 0;
    gBlackTextureID = TextureID();
    for (TextureID& id : gDefaultTextureIDs)
        id = TextureID();
    // Lets CreateBuiltinTextures build the whole set again.
    gCreated = false;
}

Texture2D* GetWhiteTexture()
{
    return FindTexture2D(gWhiteTexture);
}

Texture2D* GetAttenuationTexture()
{
    return FindTexture2D(gAttenuationTexture);
}

Texture2D* GetRadialFalloffTexture()
{
    return FindTexture2D(gRadialFalloffTexture);
}

TextureID GetBlackTextureID()
{
    return gBlackTextureID;
}

TextureID GetDefaultTextureIDForDimension(TextureDimension dimension)
{
    // A dimension outside the table gets an empty ID, the same answer as an unsupported one.
    if (dimension < 0 || dimension >= kTexDimCount)
        return TextureID();
    return gDefaultTextureIDs[dimension];
}
