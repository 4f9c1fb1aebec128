#pragma once
// Shared by the texture tests: a recording device that also keeps the level-0 pixels of every 2D
// upload, a log capture that keeps each entry's source file and object, and a fixture that
// installs the device and restores the process-wide texture settings afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

class CapturingGfxDevice : public RecordingGfxDevice
{
public:
    struct Upload
    {
        int texture;
        int width;
        int height;
        TextureFormat format;
        int mipCount;
        std::vector<uint8_t> level0;
    };

    void UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* srcData, int width, int height, TextureFormat format,
                         int mipCount, bool newOrResized, int mipLevelsToSkip, int usageMode) override
    {
        const size_t size = size_t(ImageByteSize(width, height, format, 1));
        uploads.push_back({texture.m_ID, width, height, format, mipCount, std::vector<uint8_t>(srcData, srcData + size)});
        RecordingGfxDevice::UploadTexture2D(texture, dimension, srcData, width, height, format, mipCount, newOrResized, mipLevelsToSkip,
                                            usageMode);
    }

    std::vector<Upload> uploads;
};

class TextureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        SetGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            Object::DeleteObject(object);
        m_Objects.clear();
        SetGfxDevice(nullptr);
        Texture::SetMasterTextureLimit(0, false);
        Texture::SetAnisotropicFilteringMode(1);
        TextureSettings::SetAnisoLimits(1, 16);
    }

    // A registered texture (found by the loaded-texture walks), deleted in TearDown.
    Texture2D* NewTexture()
    {
        Texture2D* texture = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D));
        m_Objects.push_back(texture);
        return texture;
    }

    CapturingGfxDevice m_Device;
    std::vector<Object*> m_Objects;
};
