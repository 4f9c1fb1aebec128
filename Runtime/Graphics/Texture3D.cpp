#include "Runtime/Graphics/Texture3D.h"

#include <algorithm>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(Texture3D)

Texture3D::Texture3D(MemoryLabel& label, CreationMode mode)
    : Texture2D(label, mode)
{
}

bool Texture3D::InitTexture(int width, int height, TextureFormat format, int flags, int depth)
{
    if (width < 1 || height < 1 || depth < 1 || !IsPowerOfTwo(uint32_t(width)) || !IsPowerOfTwo(uint32_t(height)) ||
        !IsPowerOfTwo(uint32_t(depth)))
    {
        DebugStringToFile("Texture has non-power of two size", 0, "Runtime/Graphics/Texture3D", __LINE__, kLogModeError, GetInstanceID());
        return false;
    }
    return Texture2D::InitTexture(width, height, format, flags, depth);
}

void Texture3D::UploadTexture(bool dontUseSubImage)
{
    if (m_TexData == nullptr || !IsGfxDevicePresent())
        return;
    const int mipCount = m_MipMap ? CalculateMipMapCount(GetGLWidth(), GetGLHeight(), m_ImageCount) : 1;
    // The device reads a volume chain (each level halves the depth too). A volume deeper than it is
    // wide has more of those levels than its slices' own chains hold bytes for: refuse rather than
    // let the device read past the buffer.
    int64_t volumeBytes = 0;
    for (int level = 0; level < mipCount; level++)
        volumeBytes += int64_t(ImageByteSize(std::max(1, m_Width >> level), std::max(1, m_Height >> level), m_TextureFormat, 1)) *
                       std::max(1, m_ImageCount >> level);
    if (volumeBytes > int64_t(GetRawImageDataSize()))
    {
        DebugStringToFile("Texture3D mip chain is larger than its pixel data", 0, "Runtime/Graphics/Texture3D", __LINE__, kLogModeError,
                          GetInstanceID());
        return;
    }
    GetGfxDevice().UploadTexture3D(m_TexID, m_TexData, GetGLWidth(), GetGLHeight(), m_ImageCount, m_TextureFormat, mipCount,
                                   dontUseSubImage);
    ApplySettings();
    m_Uploaded = true;
}
