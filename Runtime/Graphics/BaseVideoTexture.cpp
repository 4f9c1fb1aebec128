/*
 * Owns the pixel memory of video textures and the shared list of live ones. The constructor adds
 * each object to that list and the destructor takes it out, and the free functions at the end walk
 * it to update, pause or stop. InitVideoMemory must have succeeded before UploadTextureData or
 * ExtractImage can do anything, since it allocates the buffer both read.
 */
#include "Runtime/Graphics/BaseVideoTexture.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Main thread only.
std::vector<BaseVideoTexture*>& VideoTextureList()
{
    static std::vector<BaseVideoTexture*> list;
    return list;
}

// Copies the highest set bit of value - 1 into every lower bit, then adds 1: 100 becomes 99, 127,
// 128. Subtracting first keeps 64 at 64. 0 wraps round and comes back as 0.
int VideoTextureNextPowerOfTwo(int value)
{
    uint32_t v = uint32_t(value) - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return int(v + 1);
}

void VideoTextureLogError(const char* message, int line)
{
    DebugStringToFile(message, 0, "Runtime/Graphics/BaseVideoTexture", line, kLogModeError);
}
} // namespace

BaseVideoTexture::BaseVideoTexture(MemoryLabel& label, CreationMode mode) : Texture(label, mode)
{
    VideoTextureList().push_back(this);
}

BaseVideoTexture::~BaseVideoTexture()
{
    FreeImageBuffer();
    std::vector<BaseVideoTexture*>& list = VideoTextureList();
    auto found = std::find(list.begin(), list.end(), this);
    if (found != list.end())
        list.erase(found);
    if (IsGfxDevicePresent())
        GetGfxDevice().DeleteTexture(m_TexID);
}

void BaseVideoTexture::FreeImageBuffer()
{
    delete[] m_ImageAllocation;
    m_ImageAllocation = nullptr;
    m_ImageBuffer = nullptr;
}

int BaseVideoTexture::GetMemorySize() const
{
    return m_TextureWidth * m_TextureHeight * 4;
}

void BaseVideoTexture::InitVideoMemory(int width, int height)
{
    m_VideoWidth = width;
    m_VideoHeight = height;
    m_TextureWidth = VideoTextureNextPowerOfTwo(width);
    m_TextureHeight = VideoTextureNextPowerOfTwo(height);
    // The spare column and row exist only where they fit: 100 x 60 gets a 128 x 64 texture and a
    // 101 x 61 buffer, but 128 x 64 stays 128 x 64.
    m_PaddedWidth = std::min(width + 1, m_TextureWidth);
    m_PaddedHeight = std::min(height + 1, m_TextureHeight);

    // The old buffer goes first: it no longer matches the sizes above, refused or not.
    FreeImageBuffer();
    // An empty picture (a movie with only sound) has nothing to hold, upload or sample.
    if (width <= 0 || height <= 0)
    {
        SetUVScale(0.0f, 0.0f);
        NotifyUVScaleChanged();
        return;
    }
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    const int64_t rows = int64_t(m_PaddedHeight) + 1;
    if (rows > kMax)
    {
        VideoTextureLogError("integer overflow in addition", 60);
        return;
    }
    const int64_t pixels = rows * m_PaddedWidth;
    // A side above 2^30 rounds up to 2^31, which is negative as an int and can make the product
    // negative, so both signs are refused.
    if (pixels > kMax || pixels < 0)
    {
        VideoTextureLogError("integer overflow in multiplication", 67);
        return;
    }
    if (pixels * 4 > kMax)
    {
        VideoTextureLogError("integer overflow in multiplication", 75);
        return;
    }
    m_ImageAllocation = new uint32_t[size_t(pixels)];
    // For 100 x 60 the allocation is 62 rows of 101 pixels and the picture starts at pixel 101.
    // Freeing must go through m_ImageAllocation, not this pointer.
    m_ImageBuffer = m_ImageAllocation + m_PaddedWidth;
    // 255 in memory order A, R, G, B: opaque black. The decoder never writes the alpha bytes.
    std::fill(m_ImageBuffer, m_ImageBuffer + size_t(m_PaddedWidth) * size_t(m_PaddedHeight), 255u);

    if (IsGfxDevicePresent())
    {
        GfxDevice& device = GetGfxDevice();
        // Only the buffer's area is ever sampled, so the scratch contents do not matter.
        std::vector<uint8_t> scratch(size_t(m_TextureWidth) * size_t(m_TextureHeight) * 4);
        // Gives the device texture its full power-of-two size; UploadTextureData later replaces
        // only a region of it.
        device.UploadTexture2D(m_TexID, kTexDim2D, scratch.data(), m_TextureWidth, m_TextureHeight, kTexFormatARGB32, 1,
                               true, 0, 0);
        device.SetTextureParams(m_TexID, kTexDim2D, 1, 1, 1, false);
    }
    // The part of the texture the picture covers: 100 / 128 = 0.78125 across and 60 / 64 = 0.9375
    // down.
    m_UVScaleX = float(m_VideoWidth) / float(m_TextureWidth);
    m_UVScaleY = float(m_VideoHeight) / float(m_TextureHeight);
    NotifyUVScaleChanged();
}

void BaseVideoTexture::UploadTextureData()
{
    if (m_ImageBuffer == nullptr || !IsGfxDevicePresent())
        return;
    GetGfxDevice().UploadTexture2DRegion(m_TexID, reinterpret_cast<const uint8_t*>(m_ImageBuffer), 0, 0, 0,
                                         m_PaddedWidth, m_PaddedHeight, kTexFormatARGB32);
}

bool BaseVideoTexture::ExtractImage(ImageView& image, int) const
{
    if (m_ImageBuffer == nullptr)
        return false;
    // The picture's size with the buffer's row pitch, so the blit steps over the spare column.
    ImageView source(m_VideoWidth, m_VideoHeight, m_PaddedWidth * 4, kTexFormatARGB32, m_ImageBuffer);
    image.BlitImage(source, kImageBlitCopy);
    return true;
}

int BaseVideoTexture::GetVideoTextureCount()
{
    return int(VideoTextureList().size());
}

// The index must be below GetVideoTextureCount(). Destroying a texture moves the later ones down
// by one.
BaseVideoTexture* BaseVideoTexture::GetVideoTexture(int index)
{
    return VideoTextureList()[size_t(index)];
}

void UpdateVideoTextures()
{
    // Index by index: a texture's update may create or destroy other video textures.
    std::vector<BaseVideoTexture*>& list = VideoTextureList();
    for (size_t i = 0; i < list.size(); ++i)
    {
        // Reads the flag itself, so an override of IsPlaying has no say here.
        if (list[i]->IsPlayingFlagSet())
            list[i]->UpdateFrame();
    }
}

void PauseVideoTextures()
{
    std::vector<BaseVideoTexture*>& list = VideoTextureList();
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->Pause();
}

void StopVideoTextures()
{
    std::vector<BaseVideoTexture*>& list = VideoTextureList();
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->Stop();
}
