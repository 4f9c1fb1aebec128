#pragma once
// The texture whose pixels a decoder produces on the CPU, one frame at a time: an ARGB32 buffer a
// column and a row larger than the picture (when the power-of-two device texture has room), copied
// into the device texture whenever a new frame is ready. Every live video texture is listed so that
// the player loop can advance the playing ones each frame and pause or stop them all at once.

#include <cstdint>

#include "Runtime/Graphics/Texture.h"

class BaseVideoTexture : public Texture
{
public:
    BaseVideoTexture(MemoryLabel& label, CreationMode mode);
    ~BaseVideoTexture() override;

    bool SkipReferencesInAssetGC() const override { return true; }
    int GetMemorySize() const override;
    TextureDimension GetDimension() const override { return kTexDim2D; }
    bool ExtractImage(ImageView& image, int imageIndex = 0) const override;
    int GetDataWidth() const override { return m_VideoWidth; }
    int GetDataHeight() const override { return m_VideoHeight; }
    bool HasMipMap() const override { return false; }
    void ReloadToGfxDevice() override {}

    // Advances the video and uploads a new frame when there is one.
    virtual void UpdateFrame() = 0;
    virtual void Play() { m_IsPlaying = true; }
    virtual void Pause() { m_IsPlaying = false; }
    virtual void Stop() { m_IsPlaying = false; }
    virtual bool IsPlaying() const { return m_IsPlaying; }
    // This layer's own flag, which the player loop's update looks at.
    bool IsPlayingFlagSet() const { return m_IsPlaying; }

    // Sizes the pixel buffer and the device texture for a picture of width x height; a size whose
    // buffer would overflow is refused with a logged error and leaves no buffer, and an empty
    // picture has no buffer, no device texture contents and a UV scale of 0.
    void InitVideoMemory(int width, int height);
    // Copies the pixel buffer into the device texture (one region of the buffer's size).
    void UploadTextureData();

    uint32_t* GetImageBuffer() const { return m_ImageBuffer; }
    int GetTextureWidth() const { return m_TextureWidth; }
    int GetTextureHeight() const { return m_TextureHeight; }
    int GetPaddedWidth() const { return m_PaddedWidth; }
    int GetPaddedHeight() const { return m_PaddedHeight; }

    // Every live video texture, in construction order.
    static int GetVideoTextureCount();
    static BaseVideoTexture* GetVideoTexture(int index);

private:
    void FreeImageBuffer();

protected:
    void SetPlayingFlag(bool playing) { m_IsPlaying = playing; }

private:

    int32_t m_VideoWidth = 16;
    int32_t m_VideoHeight = 16;
    int32_t m_TextureWidth = 16;
    int32_t m_TextureHeight = 16;
    int32_t m_PaddedWidth = 0;
    int32_t m_PaddedHeight = 0;
    // Points one buffer row past the start of the allocation: the spare row in front receives the
    // extra row that the pairwise colour conversion writes for an odd picture height.
    uint32_t* m_ImageBuffer = nullptr;
    uint32_t* m_ImageAllocation = nullptr;
    bool m_IsPlaying = false;
};

// The player loop's steps: advance every playing video texture (before the cameras render), pause
// every one (level switch), stop every one (quit).
void UpdateVideoTextures();
void PauseVideoTextures();
void StopVideoTextures();
