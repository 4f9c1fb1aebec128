#pragma once
// The Direct3D 11 device on the recording runtime: a fixture that registers the runtime with an
// adapter profile, makes the back-end and its swap chain at a size, and checks that nothing of
// the runtime is left alive afterwards.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "External/tintwork/Library/ParsedShader.h"
#include "Platform/Direct3D11/D3D11Recording.h"
#include "PlatformDependent/WinPlayer/DisplayModes.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d11/D3D11Caps.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"

// A program text carrying bytecode: the container code "DXBC" and the given bytes, two letters
// per byte.
inline std::string D3D11ProgramText(const char* token, const std::string& payload)
{
    std::string text = token;
    for (unsigned char byte : std::string("DXBC") + payload)
    {
        text += char('a' + (byte >> 4));
        text += char('a' + (byte & 15));
    }
    return text;
}

inline float D3D11TestFloat(int64_t bits)
{
    uint32_t b = uint32_t(bits);
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

class D3D11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps = GraphicsCapabilities();
        m_LiveBefore = GetLiveRecordingD3D11Objects();
    }
    void TearDown() override
    {
        if (IsGfxDevicePresent())
            DestroyGfxDevice();
        ResetEngineServices();
        UnregisterRecordingD3D11Library();
        ResetPlayerCommandLineOptions();
        gGraphicsCaps = m_SavedCaps;
        EXPECT_EQ(GetLiveRecordingD3D11Objects(), m_LiveBefore) << "objects of the runtime were not released";
    }
    // The device object made current with its swap chain at the size; the calls so far forgotten.
    void StartDevice(const D3D11AdapterProfile& profile = D3D11AdapterProfile::FeatureLevel11(), int width = 8, int height = 4)
    {
        RegisterRecordingD3D11Library(profile);
        PrintedLog log;
        GfxDevice* device = CreateGfxDeviceD3D11();
        m_Printed = log.Finish();
        ASSERT_NE(device, nullptr) << m_Printed;
        SetGfxDevice(device);
        m_Device = static_cast<GfxDeviceD3D11*>(device);
        int back = 0, display = 0, depth = 0, samples = -1;
        ASSERT_TRUE(InitializeD3D11SwapChain(nullptr, width, height, 0, false, 0, 0, back, display, depth, samples));
        m_D3D = GetLastRecordingD3D11Device();
        ASSERT_NE(m_D3D, nullptr);
        m_D3D->ClearCalls();
    }
    // The bytes of a resource of the recording runtime.
    std::vector<uint8_t>& Memory(ID3D11Resource* resource) { return GetRecordingD3D11Memory(resource)->bytes; }
    ID3D11Resource* BackBuffer()
    {
        ID3D11Resource* resource = nullptr;
        GetD3D11BackBufferView()->GetResource(&resource);
        resource->Release(); // the view keeps it alive
        return resource;
    }
    ID3D11Resource* DepthBuffer()
    {
        ID3D11Resource* resource = nullptr;
        GetD3D11DepthStencilView()->GetResource(&resource);
        resource->Release();
        return resource;
    }

    GraphicsCapabilities m_SavedCaps;
    GfxDeviceD3D11* m_Device = nullptr;
    RecordingDevice11* m_D3D = nullptr;
    std::string m_Printed;
    int m_LiveBefore = 0;
};
