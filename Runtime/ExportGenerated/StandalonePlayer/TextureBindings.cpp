// The Graphics module's textures: KorvuEngine.Texture, Texture2D, Cubemap and RenderTexture. Pixel
// access checks the texture's readable flag before its read permission; every array length and
// block size from a script is checked before native code reads or writes with it.

#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.gen.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureAtlas.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Carries script calls on textures to the native Texture, Texture2D, Cubemap and RenderTexture
// objects. A call made on a managed object first resolves it to its native texture through one of
// the Self helpers, which only works once a creation call has attached the two. Pixel arrays from
// scripts are viewed as spans and handed to the native texture, while pixels that are read go back
// in newly allocated managed arrays. Bad arguments end in one of three ways: a raised exception, a
// logged error with the call carrying on or returning early, or a null result. This flag is shared
// by the whole process, starts as true, and is consulted by ReadPixels.
bool gScreenReadPermission = true;

// The result is dereferenced without a null test, so this helper and the three below rely on
// ResolveWrapperOrThrow raising, rather than returning null, for a wrapper with no native object.
Texture& SelfTexture(MonoObject* self)
{
    return *ResolveWrapperOrThrow<Texture>(self);
}

Texture2D& SelfTexture2D(MonoObject* self)
{
    return *ResolveWrapperOrThrow<Texture2D>(self);
}

Cubemap& SelfCubemap(MonoObject* self)
{
    return *ResolveWrapperOrThrow<Cubemap>(self);
}

RenderTexture& SelfRenderTexture(MonoObject* self)
{
    return *ResolveWrapperOrThrow<RenderTexture>(self);
}

// Guards writes as well as reads: SetPixel and Apply need the pixel memory just as GetPixel does.
// It raises instead of returning a result, so callers carry on without testing anything.
void CheckReadable(Texture2D& texture)
{
    if (!texture.GetIsReadable())
        RaiseKorvuException("Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can "
                            "make the texture readable in the Texture Import Settings.",
                            texture.GetName());
}

// A second condition, separate from the readable flag, for calls that hand pixel data back to a
// script, such as GetPixels and EncodeToPNG. The SetPixel family skips it because it only writes.
void CheckReadAllowed(Texture2D& texture)
{
    if (!texture.GetReadAllowed())
        RaiseSecurityException("No read access to the texture data: %s", texture.GetName());
}

// The side of a level: the size shifted right by the level, at least 1 (a negative level keeps
// the size; the pixel operations refuse it).
int LevelSide(int size, int mipLevel)
{
    if (mipLevel <= 0)
        return size;
    // Shifting a 32-bit int by 32 or more is undefined, so levels from 31 up are answered without
    // a shift. A size of 256 gives 32 at level 3; at level 9 the shift gives 0, which is raised to
    // 1.
    return mipLevel >= 31 ? 1 : std::max(size >> mipLevel, 1);
}

// Logs and returns false instead of raising, so the caller decides what a bad face leads to:
// Cubemap_GetPixels still returns its array, and Cubemap_SetPixels stops.
bool IsCubemapFace(int face)
{
    if (face >= 0 && face < 6)
        return true;
    ErrorString(Format("Cube map face %d does not exist (valid faces are 0 - 5)", face));
    return false;
}

// Rounds a bit count up to the next format and caps it at 24: 8 selects the 16-bit format, 17
// selects the 24-bit one, and so does 32. Zero and negative counts mean no depth buffer.
int DepthBitsToFormat(int bits)
{
    return bits <= 0 ? kDepthFormatNone : bits <= 16 ? kDepthFormat16 : kDepthFormat24;
}

// Builds the native half of a texture whose managed half already exists. The managed object is
// linked only after InitTexture has succeeded, so a failed creation never leaves a wrapper
// pointing at a deleted texture. The image count is 1 for a 2D texture and 6 for a cubemap.
template<class T>
void CreateTextureForScript(MonoObject* mono, int width, int height, int32_t format, bool mipmap, int imageCount)
{
    // Tested before anything is allocated, so a null object leaves no native texture behind to
    // clean up.
    if (mono == nullptr)
        ThrowNullReferenceEmpty();
    T* texture = static_cast<T*>(Object::CreateByClassID(T::kClassID));
    if (texture == nullptr)
        RaiseKorvuException("Failed to create texture because of invalid parameters.");
    // Reset has to come before InitTexture; run afterwards, it would act on a texture whose size
    // and format were already set.
    texture->Reset();
    // The script's format number is cast without a test, so a false result here is how unusable
    // sizes or formats are reported to the script.
    if (!texture->InitTexture(width, height, TextureFormat(format), mipmap ? Texture2D::kMipmapMask : 0, imageCount))
    {
        // The texture must be deleted before raising, since control does not come back here and
        // nothing else refers to the object yet.
        Object::DeleteObject(texture);
        RaiseKorvuException("Failed to create texture because of invalid parameters.");
    }
    // AfterLoad runs last, on a texture that already has both its storage and its managed peer.
    AttachManagedPeer(mono, *texture);
    texture->AfterLoad(kAfterLoadInstantiate);
}
}

bool GetScreenReadPermission()
{
    return gScreenReadPermission;
}

// Applies to every later ReadPixels call on any texture; it is not a property of one texture.
void SetScreenReadPermission(bool allowed)
{
    gScreenReadPermission = allowed;
}

// --- Texture --------------------------------------------------------------------------------------

int32_t Texture_get_masterTextureLimit() { return Texture::GetMasterTextureLimit(); }
void Texture_set_masterTextureLimit(int32_t value) { Texture::SetMasterTextureLimit(value, true); }
int32_t Texture_get_anisotropicFiltering() { return Texture::GetAnisotropicFilteringMode(); }
void Texture_set_anisotropicFiltering(int32_t value) { Texture::SetAnisotropicFilteringMode(value); }
int32_t Texture_Internal_GetWidth(MonoObject* mono) { return SelfTexture(mono).GetDataWidth(); }
int32_t Texture_Internal_GetHeight(MonoObject* mono) { return SelfTexture(mono).GetDataHeight(); }
int32_t Texture_get_filterMode(MonoObject* self) { return SelfTexture(self).GetFilterMode(); }
void Texture_set_filterMode(MonoObject* self, int32_t value) { SelfTexture(self).SetFilterMode(value); }
int32_t Texture_get_anisoLevel(MonoObject* self) { return SelfTexture(self).GetAnisoLevel(); }
void Texture_set_anisoLevel(MonoObject* self, int32_t value) { SelfTexture(self).SetAnisoLevel(value); }
int32_t Texture_get_wrapMode(MonoObject* self) { return SelfTexture(self).GetWrapMode(); }
void Texture_set_wrapMode(MonoObject* self, int32_t value) { SelfTexture(self).SetWrapMode(value); }
float Texture_get_mipMapBias(MonoObject* self) { return SelfTexture(self).GetMipMapBias(); }
void Texture_set_mipMapBias(MonoObject* self, float value) { SelfTexture(self).SetMipMapBias(value); }

void Texture_Internal_GetTexelSize(MonoObject* tex, Vector2f* output)
{
    Texture& texture = SelfTexture(tex);
    *output = Vector2f(texture.GetTexelSizeX(), texture.GetTexelSizeY());
}

int32_t Texture_GetNativeTextureID(MonoObject* self)
{
    return int32_t(SelfTexture(self).GetTextureID().m_ID);
}

// --- Texture2D ------------------------------------------------------------------------------------

int32_t Texture2D_get_mipmapCount(MonoObject* self) { return SelfTexture2D(self).CountDataMipmaps(); }

// A 2D texture is created with a single image, which is why the pixel calls below pass image index
// 0.
void Texture2D_Internal_Create(MonoObject* mono, int32_t width, int32_t height, int32_t format, ScriptingBool mipmap)
{
    CreateTextureForScript<Texture2D>(mono, width, height, format, mipmap != 0, 1);
}

int32_t Texture2D_get_format(MonoObject* self) { return SelfTexture2D(self).GetTextureFormat(); }

void Texture2D_INTERNAL_CALL_SetPixel(MonoObject* self, int32_t x, int32_t y, ColorRGBA* color)
{
    Texture2D& texture = SelfTexture2D(self);
    CheckReadable(texture);
    // The leading 0 is the image index, the place where the cubemap version passes its face.
    texture.SetPixel(0, x, y, *color);
}

// Both checks must pass before the pixel is fetched. A texture that fails both reports the
// readable error, because that check runs first.
ColorRGBA Texture2D_GetPixel(MonoObject* self, int32_t x, int32_t y)
{
    Texture2D& texture = SelfTexture2D(self);
    CheckReadable(texture);
    CheckReadAllowed(texture);
    return texture.GetPixel(0, x, y);
}

// The coordinates u and v go to the native sampler as they are; no clamping or wrapping is done
// here.
ColorRGBA Texture2D_GetPixelBilinear(MonoObject* self, float u, float v)
{
    Texture2D& texture = SelfTexture2D(self);
    CheckReadable(texture);
    CheckReadAllowed(texture);
    return texture.GetPixelBilinear(0, u, v);
}

void Texture2D_SetPixels(MonoObject* self, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, MonoArray* colors,
                         int32_t miplevel)
{
    Texture2D& texture = SelfTexture2D(self);
    CheckReadable(texture);
    std::span<ColorRGBA> values = BindingArrayElements<ColorRGBA>(colors);
    // The element count travels with the pointer because the block size comes from the script and
    // need not match the length of the array.
    texture.SetPixels(x, y, blockWidth, blockHeight, int(values.size()), values.data(), miplevel, 0);
}

// The native SetPixels32 receives a bare pointer with no count, so the array length has to be
// tested here, unlike in SetPixels above.
void Texture2D_SetPixels32(MonoObject* self, MonoArray* colors, int32_t miplevel)
{
    Texture2D& texture = SelfTexture2D(self);
    CheckReadable(texture);
    std::span<Color32> values = BindingArrayElements<Color32>(colors);
    // Computed in 64 bits because a 65536 by 65536 level has 4294967296 pixels, more than an int
    // can hold. A 256 by 128 texture at level 2 has sides 64 and 32 and needs 2048 elements.
    const int64_t needed =
        int64_t(LevelSide(texture.GetDataWidth(), miplevel)) * int64_t(LevelSide(texture.GetDataHeight(), miplevel));
    // A longer array is accepted and its extra elements are not required. A shorter one is logged
    // and leaves the texture unchanged, without raising in the script.
    if (int64_t(values.size()) < needed)
    {
        ErrorString("Array size must be at least width*height");
        return;
    }
    texture.SetPixels32(miplevel, values.data());
}

ScriptingBool Texture2D_LoadImage(MonoObject* self, MonoArray* data)
{
    Texture2D& texture = SelfTexture2D(self);
    std::span<uint8_t> bytes = BindingArrayElements<uint8_t>(data);
    const int format = texture.GetTextureFormat();
    // The mode follows the format the texture has before the load, so it must be worked out before
    // LoadImage runs. Formats 10, 11 and 12 pass 2 and all others pass 0.
    const int compressMode = format >= 10 && format <= 12 ? 2 : 0;
    return ToScriptingBool(texture.LoadImage(bytes.data(), bytes.size(), compressMode));
}

MonoArray* Texture2D_GetPixels(MonoObject* self, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t miplevel)
{
    Texture2D& texture = SelfTexture2D(self);
    CheckReadable(texture);
    CheckReadAllowed(texture);
    // Widened before multiplying: 65536 by 65536 in 32 bits would wrap to 0 and pass for an empty
    // block. The signs need their own test below, because -2 by -3 gives a harmless looking 6.
    const int64_t count = int64_t(blockWidth) * int64_t(blockHeight);
    // A product that does not fit 32 bits (or a negative size) allocates nothing.
    if (blockWidth < 0 || blockHeight < 0 || count > INT32_MAX)
        return nullptr;
    MonoArray* array = NewManagedArray(RequireCommonClass(kCommonClass_Color), uintptr_t(count));
    // An empty block skips the native call, so a zero width or height gives the script an empty
    // array and not null.
    if (count > 0)
        texture.GetPixels(x, y, blockWidth, blockHeight, miplevel, 0, static_cast<ColorRGBA*>(MonoArrayData(array)));
    return array;
}

MonoArray* Texture2D_GetPixels32(MonoObject* self, int32_t miplevel)
{
    Texture2D& texture = SelfTexture2D(self);
    CheckReadable(texture);
    CheckReadAllowed(texture);
    // LevelSide gives a usable size for any level, so the array can be allocated before the level
    // is validated. A negative level gets the full size.
    const int width = LevelSide(texture.GetDataWidth(), miplevel);
    const int height = LevelSide(texture.GetDataHeight(), miplevel);
    MonoArray* array = NewManagedArray(RequireCommonClass(kCommonClass_Color32), uintptr_t(width) * uintptr_t(height));
    // Keeps the native read to levels that exist. For a 64 by 64 texture with 7 levels, level 7
    // logs the error and returns a one-element array that was never filled, so the script sees
    // zeroed colours and not null.
    if (miplevel >= 0 && miplevel < texture.CountDataMipmaps())
        texture.GetPixels32(miplevel, static_cast<Color32*>(MonoArrayData(array)));
    else
        ErrorString("Invalid mip level");
    return array;
}

void Texture2D_Apply(MonoObject* self, ScriptingBool updateMipmaps, ScriptingBool makeNoLongerReadable)
{
    Texture2D& texture = SelfTexture2D(self);
    // Has to run before the flag is cleared below, or a call with makeNoLongerReadable would
    // reject itself.
    CheckReadable(texture);
    // Both flags are set before the apply call, so that call already sees them. Afterwards another
    // Apply, or any other call that goes through CheckReadable, raises.
    if (makeNoLongerReadable != 0)
    {
        texture.SetIsReadable(false);
        texture.SetIsUnreloadable(true);
    }
    // Compressed formats take the path without mipmaps even when the script asks for an update, so
    // their smaller levels are not rebuilt from the top one.
    if (IsCompressedTextureFormat(texture.GetTextureFormat()) || updateMipmaps == 0)
        texture.ApplyWithoutMipmaps();
    else
        texture.ApplyWithMipmaps();
}

ScriptingBool Texture2D_INTERNAL_CALL_Resize(MonoObject* self, int32_t width, int32_t height, int32_t format, ScriptingBool hasMipMap)
{
    return ToScriptingBool(SelfTexture2D(self).Resize(width, height, TextureFormat(format), hasMipMap != 0));
}

// Changes the size alone: the current format and the presence of mipmaps are read from the texture
// and passed back in.
ScriptingBool Texture2D_Internal_ResizeWH(MonoObject* self, int32_t width, int32_t height)
{
    Texture2D& texture = SelfTexture2D(self);
    CheckReadable(texture);
    return ToScriptingBool(texture.Resize(width, height, texture.GetTextureFormat(), texture.HasMipMap()));
}

void Texture2D_INTERNAL_CALL_Compress(MonoObject* self, ScriptingBool highQuality)
{
    SelfTexture2D(self).Compress(highQuality != 0);
}

// The texture the script calls this on becomes the atlas. The result holds one rectangle per input
// texture in input order, or is null when packing fails.
MonoArray* Texture2D_PackTextures(MonoObject* self, MonoArray* textures, int32_t padding, int32_t maximumAtlasSize,
                                  ScriptingBool makeNoLongerReadable)
{
    std::span<MonoObject*> wrappers = BindingArrayElements<MonoObject*>(textures);
    // One slot per input, starting as null. Unusable inputs stay as null entries and are not
    // removed, because removal would shift the later rectangles away from their textures.
    std::vector<Texture2D*> list(wrappers.size(), nullptr);
    for (size_t i = 0; i < wrappers.size(); ++i)
    {
        Texture2D* texture = ResolveArgument<Texture2D>(wrappers[i]);
        if (texture != nullptr && !texture->GetIsReadable())
        {
            // An unreadable texture is logged and dropped from the packing, and the remaining ones
            // are still processed.
            ErrorString("Texture atlas needs textures to have Readable flag set!");
            texture = nullptr;
        }
        list[i] = texture;
    }
    // Sized to match the list, since the packer gets a bare pointer and a single count that covers
    // both arrays.
    std::vector<Rectf> rects(list.size());
    Texture2D& atlas = SelfTexture2D(self);
    if (!PackTexturesIntoAtlas(atlas, maximumAtlasSize, int(list.size()), list.data(), rects.data(), padding, true,
                               makeNoLongerReadable != 0))
        return nullptr;
    return ValuesToManagedArray(rects.data(), rects.size(), kCommonClass_Rect);
}

void Texture2D_INTERNAL_CALL_ReadPixels(MonoObject* self, Rectf* source, int32_t destX, int32_t destY, ScriptingBool recalculateMipMaps)
{
    Texture2D& texture = SelfTexture2D(self);
    CheckReadable(texture);
    // This permission concerns the screen as the source, so it is the process-wide flag that
    // counts here, not the read permission of the destination texture.
    if (!gScreenReadPermission)
        RaiseSecurityException("Reading from the screen is not allowed when you have used a downloaded texture without "
                               "proper crossdomain.xml authorization");
    const bool flip = GetGfxDevice().GetProjectionFlip();
    // The casts cut the source rectangle towards zero, so an x of 10.7 becomes 10 and a width of
    // 99.9 becomes 99.
    texture.ReadPixels(0, int(source->x), int(source->y), int(source->width), int(source->height), destX, destY, flip,
                       recalculateMipMaps != 0);
}

MonoArray* Texture2D_EncodeToPNG(MonoObject* self)
{
    Texture2D& texture = SelfTexture2D(self);
    CheckReadable(texture);
    CheckReadAllowed(texture);
    std::vector<uint8_t> bytes;
    // A failed encode gives the script null. The bytes are gathered in a native vector first
    // because their number is not known until encoding is done.
    if (!texture.EncodeToPNG(bytes))
        return nullptr;
    return ValuesToManagedArray(bytes.data(), bytes.size(), kCommonClass_Byte);
}

// --- Cubemap --------------------------------------------------------------------------------------

void Cubemap_INTERNAL_CALL_SetPixel(MonoObject* self, int32_t face, int32_t x, int32_t y, ColorRGBA* color)
{
    SelfCubemap(self).SetPixel(face, x, y, *color);
}

ColorRGBA Cubemap_GetPixel(MonoObject* self, int32_t face, int32_t x, int32_t y)
{
    return SelfCubemap(self).GetPixel(face, x, y);
}

// Returns a full-sized array even for a bad face; its elements then keep the zeros of a new
// managed array.
MonoArray* Cubemap_GetPixels(MonoObject* self, int32_t face, int32_t miplevel)
{
    Cubemap& cubemap = SelfCubemap(self);
    // Faces are square, so the width serves for both sides. A 128 pixel cubemap at level 2 has
    // side 32 and returns 1024 colours.
    const int size = LevelSide(cubemap.GetDataWidth(), miplevel);
    MonoArray* array = NewManagedArray(RequireCommonClass(kCommonClass_Color), uintptr_t(size) * uintptr_t(size));
    if (IsCubemapFace(face))
        cubemap.GetPixels(0, 0, size, size, miplevel, face, static_cast<ColorRGBA*>(MonoArrayData(array)));
    return array;
}

void Cubemap_SetPixels(MonoObject* self, MonoArray* colors, int32_t face, int32_t miplevel)
{
    Cubemap& cubemap = SelfCubemap(self);
    // Tested before the array is touched, so a bad face writes nothing.
    if (!IsCubemapFace(face))
        return;
    const int size = LevelSide(cubemap.GetDataWidth(), miplevel);
    std::span<ColorRGBA> values = BindingArrayElements<ColorRGBA>(colors);
    // The side comes from the cubemap and the count from the script's array, so both are passed
    // for the native side to compare.
    cubemap.SetPixels(0, 0, size, size, int(values.size()), values.data(), miplevel, face);
}

void Cubemap_Apply(MonoObject* self, ScriptingBool updateMipmaps)
{
    Cubemap& cubemap = SelfCubemap(self);
    if (updateMipmaps != 0)
        cubemap.ApplyWithMipmaps();
    else
        cubemap.ApplyWithoutMipmaps();
}

int32_t Cubemap_get_format(MonoObject* self) { return SelfCubemap(self).GetTextureFormat(); }

// The one size is used as both width and height, and six images are made, one for each face.
void Cubemap_Internal_Create(MonoObject* mono, int32_t size, int32_t format, ScriptingBool mipmap)
{
    CreateTextureForScript<Cubemap>(mono, size, size, format, mipmap != 0, 6);
}

// --- RenderTexture --------------------------------------------------------------------------------

void RenderTexture_Internal_CreateRenderTexture(MonoObject* rt)
{
    // Only the object is made here. Width, height, depth and format are not arguments; they are
    // set through the setters below.
    if (rt == nullptr)
        ThrowNullReferenceEmpty();
    RenderTexture* texture = static_cast<RenderTexture*>(Object::CreateByClassID(ClassID::RenderTexture));
    if (texture == nullptr)
        RaiseKorvuException("Failed to create the render texture");
    // Set first, so that Reset and AfterLoad both run on a texture already marked as made by a
    // script.
    texture->SetCreatedFromScript(true);
    texture->Reset();
    // Linked before AfterLoad, the same order as in CreateTextureForScript.
    AttachManagedPeer(rt, *texture);
    texture->AfterLoad(kAfterLoadInstantiate);
}

// The texture comes from the render buffer manager, not from a new object made here, and is handed
// back with ReleaseTemporary. Depth is given in bits and rounded as in DepthBitsToFormat.
MonoObject* RenderTexture_GetTemporary(int32_t width, int32_t height, int32_t depthBuffer, int32_t format)
{
    RenderTexture* texture = GetRenderBufferManager().GetTempBuffer(width, height, DepthBitsToFormat(depthBuffer),
                                                                    RenderTextureFormat(format), false, false);
    return GetOrCreateManagedPeer(texture);
}

void RenderTexture_ReleaseTemporary(MonoObject* temp)
{
    // ResolveArgument can yield null where the Self helpers raise, and that null is passed on to
    // the manager.
    GetRenderBufferManager().ReleaseTempBuffer(ResolveArgument<RenderTexture>(temp));
}

int32_t RenderTexture_Internal_GetWidth(MonoObject* mono) { return SelfRenderTexture(mono).GetWidth(); }
void RenderTexture_Internal_SetWidth(MonoObject* mono, int32_t width) { SelfRenderTexture(mono).SetWidth(width); }
int32_t RenderTexture_Internal_GetHeight(MonoObject* mono) { return SelfRenderTexture(mono).GetHeight(); }
void RenderTexture_Internal_SetHeight(MonoObject* mono, int32_t width) { SelfRenderTexture(mono).SetHeight(width); }

// The reverse of DepthBitsToFormat, so the script sees the rounded depth and not the number it
// asked for: a request for 8 bits maps to the format reported as 16.
int32_t RenderTexture_get_depth(MonoObject* self)
{
    switch (SelfRenderTexture(self).GetDepthFormat())
    {
    case kDepthFormatNone: return 0;
    case kDepthFormat16: return 16;
    default: return 24;
    }
}

void RenderTexture_set_depth(MonoObject* self, int32_t value) { SelfRenderTexture(self).SetDepthFormat(DepthBitsToFormat(value)); }
ScriptingBool RenderTexture_get_isPowerOfTwo(MonoObject* self) { return ToScriptingBool(SelfRenderTexture(self).GetIsPowerOfTwo()); }

// A script-made texture derives the flag from its size when it is created.
void RenderTexture_set_isPowerOfTwo(MonoObject*, ScriptingBool) {}

int32_t RenderTexture_get_format(MonoObject* self) { return SelfRenderTexture(self).GetColorFormat(); }
void RenderTexture_set_format(MonoObject* self, int32_t value) { SelfRenderTexture(self).SetColorFormat(RenderTextureFormat(value)); }
ScriptingBool RenderTexture_get_useMipMap(MonoObject* self) { return ToScriptingBool(SelfRenderTexture(self).HasMipMap()); }
void RenderTexture_set_useMipMap(MonoObject* self, ScriptingBool value) { SelfRenderTexture(self).SetMipMap(value != 0); }
ScriptingBool RenderTexture_get_isCubemap(MonoObject* self) { return ToScriptingBool(SelfRenderTexture(self).GetIsCubemap()); }
void RenderTexture_set_isCubemap(MonoObject* self, ScriptingBool value) { SelfRenderTexture(self).SetIsCubemap(value != 0); }
ScriptingBool RenderTexture_INTERNAL_CALL_Create(MonoObject* self) { return ToScriptingBool(SelfRenderTexture(self).Create()); }
void RenderTexture_INTERNAL_CALL_Release(MonoObject* self) { SelfRenderTexture(self).Release(); }
ScriptingBool RenderTexture_INTERNAL_CALL_IsCreated(MonoObject* self) { return ToScriptingBool(SelfRenderTexture(self).IsCreated()); }
void RenderTexture_INTERNAL_CALL_DiscardContents(MonoObject* self) { SelfRenderTexture(self); }

void RenderTexture_SetGlobalShaderProperty(MonoObject* self, MonoString* propertyName)
{
    // Resolved before the name is converted, so a dead texture raises first.
    RenderTexture& texture = SelfRenderTexture(self);
    texture.SetGlobalShaderProperty(ManagedStringToPropertyName(propertyName).GetName());
}

MonoObject* RenderTexture_get_active() { return GetOrCreateManagedPeer(RenderTexture::GetActive()); }
// A null value does not raise here as a null self would; it reaches SetActive as a null texture.
void RenderTexture_set_active(MonoObject* value) { RenderTexture::SetActive(ResolveArgument<RenderTexture>(value)); }
ScriptingBool RenderTexture_get_enabled() { return ToScriptingBool(RenderTexture::IsEnabled()); }
void RenderTexture_set_enabled(ScriptingBool value) { RenderTexture::SetEnabled(value != 0); }

void RenderTexture_Internal_GetTexelOffset(MonoObject* tex, Vector2f* output)
{
    // The device test comes first so that GetGfxDevice is not asked when there is none. On this
    // path the texture is never resolved, so even a dead wrapper gets a zero offset without an
    // exception.
    if (!IsGfxDevicePresent() || !GetGfxDevice().UsesHalfTexelOffset())
    {
        *output = Vector2f(0.0f, 0.0f);
        return;
    }
    // The offset is half a texel on each axis: a texel size of 0.25 gives 0.125.
    RenderTexture& texture = SelfRenderTexture(tex);
    *output = Vector2f(texture.GetTexelSizeX() * 0.5f, texture.GetTexelSizeY() * 0.5f);
}
