/*
 * Checks that a cube map's faces are square with power-of-two sides, lets Texture2D set up six of
 * them, and sends them to the device as one cube texture. UploadTexture tests the buffer, sides
 * and face count again before the device reads m_TexData, and marks the texture uploaded only at
 * the end.
 */
#include "Runtime/Graphics/CubemapTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(Cubemap)

namespace
{
const char kCubemapTextureLogSource[] = "Runtime/Graphics/CubemapTexture";
}

Cubemap::Cubemap(MemoryLabel& label, CreationMode mode)
    : Texture2D(label, mode)
{
}

bool Cubemap::InitTexture(int width, int height, TextureFormat format, int flags, int)
{
    // Sides below 1 are refused before the casts, since -2147483648 would turn into 2^31, a power
    // of two.
    if (width < 1 || height < 1 || !IsPowerOfTwo(uint32_t(width)) || !IsPowerOfTwo(uint32_t(height)))
    {
        DebugStringToFile("Texture has non-power of two size", 0, kCubemapTextureLogSource, __LINE__, kLogModeError, GetInstanceID());
        return false;
    }
    if (width != height)
    {
        DebugStringToFile("Cubemap faces must be square", 0, kCubemapTextureLogSource, __LINE__, kLogModeError, GetInstanceID());
        return false;
    }
    return Texture2D::InitTexture(width, width, format, flags, 6);
}

void Cubemap::UploadTexture(bool dontUseSubImage)
{
    if (!gGraphicsCaps.hasCubeMaps || !IsGfxDevicePresent())
        return;
    if (m_TexData == nullptr)
    {
        DebugStringToFile("No Texture memory available to upload", 0, kCubemapTextureLogSource, __LINE__, kLogModeError, GetInstanceID());
        return;
    }
    if (GetGLWidth() != GetGLHeight() || m_ImageCount != 6)
    {
        DebugStringToFile("GetGLWidth() != GetGLHeight() || m_ImageCount != 6", 0, kCubemapTextureLogSource, __LINE__, kLogModeError, GetInstanceID());
        // The device reads six faces: fewer would be read past the buffer's end.
        if (m_ImageCount < 6)
            return;
    }
    GetGfxDevice().UploadTextureCube(m_TexID, m_TexData, m_CompleteImageSize, GetGLWidth(), m_TextureFormat, CountMipmaps(),
                                     dontUseSubImage);
    // Every upload overwrites the wrap mode, so one set earlier does not last; ApplySettings has
    // to come after the change to take it into account.
    m_TextureSettings.m_WrapMode = 1;
    ApplySettings();
    m_Uploaded = true;
}
