#pragma once
// The Direct3D 9 device on the recording runtime: a fixture that registers the runtime with
// adapter profiles, makes the back-end and its device at a size, and leaves nothing behind.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Direct3D9/D3D9Recording.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d9/D3D9Caps.h"
#include "Runtime/GfxDevice/d3d9/D3D9Context.h"
#include "Runtime/GfxDevice/d3d9/GfxDeviceD3D9.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"

// What the log printed while it lived, with a count of a text's occurrences so far.
class PrintedD3D9Log
{
public:
    PrintedD3D9Log() : m_Log(std::make_unique<PrintedLog>()) {}
    int Count(const std::string& what)
    {
        const std::string& text = Text();
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    const std::string& Text()
    {
        m_Text += m_Log->Finish();
        m_Log.reset();
        m_Log = std::make_unique<PrintedLog>();
        return m_Text;
    }

private:
    std::unique_ptr<PrintedLog> m_Log;
    std::string m_Text;
};

// The video memory of the first registered adapter, named as the DXGI source would be.
inline int gD3D9TestVideoMemoryMB = 256;
inline int TestVideoMemory(void*, const char** source)
{
    if (source != nullptr)
        *source = "DXGI";
    return gD3D9TestVideoMemoryMB;
}

class D3D9Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps = GraphicsCapabilities();
        SetD3D9VideoMemoryQuery(&TestVideoMemory);
    }
    void TearDown() override
    {
        if (IsGfxDevicePresent())
            DestroyGfxDevice();
        ResetEngineServices();
        UnregisterRecordingD3D9Library();
        SetD3D9VideoMemoryQuery(nullptr);
        ResetPlayerCommandLineOptions();
        gGraphicsCaps = m_SavedCaps;
    }
    // Registers the adapters; the back-end reads them when it loads.
    void Register(const std::vector<D3D9AdapterProfile>& adapters)
    {
        gD3D9TestVideoMemoryMB = adapters.empty() ? 256 : adapters[0].videoMemoryMB;
        RegisterRecordingD3D9Library(adapters);
    }
    // Loads the back-end and fills the capability record (no device object, no device).
    bool LoadOnly(const D3D9AdapterProfile& profile, bool reference = false)
    {
        Register({profile});
        if (!LoadD3D9(reference ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL))
            return false;
        gGraphicsCaps = GraphicsCapabilities();
        InitD3D9Caps(gGraphicsCaps);
        return true;
    }
    // The device object made current, the Direct3D device made at the size (with the
    // anti-aliasing samples asked for), the calls so far forgotten.
    void StartDevice(const D3D9AdapterProfile& profile = D3D9AdapterProfile::ShaderModel3(), int width = 64, int height = 32,
                     int antiAliasing = 0)
    {
        Register({profile});
        GfxDevice* device = CreateGfxDeviceD3D9(false);
        ASSERT_NE(device, nullptr);
        SetGfxDevice(device);
        m_Device = static_cast<GfxDeviceD3D9*>(device);
        D3D9PresentChoice choice;
        ASSERT_TRUE(InitializeD3D9Device(nullptr, width, height, 0, false, 0, antiAliasing, choice));
        m_D3D = GetLastRecordingD3D9Device();
        ASSERT_NE(m_D3D, nullptr);
        m_Device->InvalidateState();
        m_D3D->ClearCalls();
    }

    GraphicsCapabilities m_SavedCaps;
    GfxDeviceD3D9* m_Device = nullptr;
    RecordingDevice9* m_D3D = nullptr;
};
