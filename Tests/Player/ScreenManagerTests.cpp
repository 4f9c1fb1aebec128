// The screen manager: requests applied between frames, the display-mode choice, the switch with
// its fallbacks on the null window layer's scripted display, the cursor rules and the
// preferences written after a switch.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Windows/Registry.h"
#include "Platform/Windows/Window.h"
#include "PlatformDependent/Win/PlayerPrefs.h"
#include "PlatformDependent/Win/StartupInfo.h"
#include "PlatformDependent/WinPlayer/DisplayModes.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "PlatformDependent/WinPlayer/ScreenManagerWin.h"
#include "Runtime/GfxDevice/GfxNullDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// ---- The base class's requests ---------------------------------------------------------------

// Records the switches the base class asks for and answers as a window of the stored size.
class RecordingScreenManager : public ScreenManager
{
public:
    // Reports success without touching the stored size or the full-screen state, so after a
    // recorded switch the base class still sees a 640x480 window. The flag prints as 0 or 1
    // because std::to_string promotes the bool to int.
    bool SetResolutionImmediate(int width, int height, bool fullscreen, int refreshRate) override
    {
        calls.push_back(std::to_string(width) + "x" + std::to_string(height) + " fs=" + std::to_string(fullscreen) + " hz=" +
                        std::to_string(refreshRate));
        return true;
    }
    std::vector<std::string> calls;
};

TEST(ScreenManagerBase, PendingChangesApplyTheLastRequestOnce)
{
    gGraphicsCaps.disableFullscreen = false;
    RecordingScreenManager screen;
    screen.SetCurrentSize(640, 480);

    screen.RequestResolution(800, 600, true, 60);
    // Overwrites the first request completely, including its full-screen flag and rate; requests
    // are not queued.
    screen.RequestResolution(1024, 768, false, 75);
    screen.ApplyPendingChanges();
    // The second call finds nothing pending, because the first one set the requested width and
    // height back to -1. A repeated call must not switch again.
    screen.ApplyPendingChanges();
    EXPECT_EQ(screen.calls, std::vector<std::string>({"1024x768 fs=0 hz=75"}));
    EXPECT_EQ(screen.GetRequestedWidth(), -1);
    EXPECT_EQ(screen.GetRequestedHeight(), -1);
    EXPECT_EQ(screen.GetRequestedRefreshRate(), 75); // kept with the full-screen flag

    // A full-screen change switches at the current size with no refresh rate; asking for the
    // state already in force does nothing.
    screen.calls.clear();
    screen.RequestSetFullscreen(false);
    screen.ApplyPendingChanges();
    // Only this request differs from the windowed state, so it accounts for the single recorded
    // call. The earlier request for windowed mode is dropped without a switch.
    screen.RequestSetFullscreen(true);
    screen.ApplyPendingChanges();
    EXPECT_EQ(screen.calls, std::vector<std::string>({"640x480 fs=1 hz=0"}));
    EXPECT_EQ(screen.GetRequestedFullscreenChange(), -1);

    // Capabilities that forbid full screen turn the request into the current (windowed) state.
    screen.calls.clear();
    gGraphicsCaps.disableFullscreen = true;
    // The capability flag is global and shared with the other tests, so it is put back directly
    // after this call, before the result is checked.
    screen.SetFullscreen(true);
    gGraphicsCaps.disableFullscreen = false;
    EXPECT_TRUE(screen.calls.empty());
}

TEST(ScreenManagerBase, ClosestResolutionAndAutorotation)
{
    dynamic_array<Resolution> list;
    // An empty list has no closest entry, and -1 says so; callers have to test for it before
    // indexing.
    EXPECT_EQ(ScreenManager::FindClosestResolution(list, 800, 600), -1);
    for (Resolution r : {Resolution{640, 480, 0}, Resolution{800, 600, 0}, Resolution{1024, 768, 0}, Resolution{900, 500, 0}})
        list.push_back(r);
    struct Case
    {
        int width, height, expected;
    };
    // The distance is the sum of the width and height differences. For 850x550 both 800x600 and
    // 900x500 give 50 + 50 = 100, and the earlier entry wins. For 2000x2000 the entry 1024x768
    // gives 976 + 1232 = 2208, less than the 2600 of 800x600 or 900x500. A request of 0x0 simply
    // ends at the smallest size.
    for (const Case& c : {Case{800, 600, 1}, Case{850, 550, 1} /* tie 100 with 900x500: the first */, Case{2000, 2000, 2}, Case{0, 0, 0}})
        EXPECT_EQ(ScreenManager::FindClosestResolution(list, c.width, c.height), c.expected) << c.width << "x" << c.height;

    RecordingScreenManager screen;
    screen.SetAllowedAutorotation(ScreenManager::kAutorotatePortrait, true);
    screen.SetAllowedAutorotation(ScreenManager::kAutorotateLandscapeRight, true);
    // The orientations are bits of one mask: clearing portrait must leave the landscape bit set by
    // the previous call.
    screen.SetAllowedAutorotation(ScreenManager::kAutorotatePortrait, false);
    EXPECT_EQ(screen.GetAllowedAutorotation(), ScreenManager::kAutorotateLandscapeRight);
}

// ---- The Windows class on the null window layer ------------------------------------------------

std::vector<std::string>& Events()
{
    // All the fakes below append to this one list, so a comparison with an expected vector checks
    // the order across services and not only that each was called. It outlives a test, which is
    // why SetUp clears it.
    static std::vector<std::string> events;
    return events;
}

class ScreenTestTextures : public TextureService
{
public:
    void ReleaseAllRenderTextures() override { Events().push_back("ReleaseRenderTextures"); }
    void ReloadAllTextures() override { Events().push_back("ReloadTextures"); }
};
class ScreenTestShaders : public ShaderService
{
public:
    void ReloadAllShaders() override { Events().push_back("ReloadShaders"); }
};
class ScreenTestGraphics : public GraphicsFrameService
{
public:
    void InvalidateState() override { Events().push_back("InvalidateState"); }
};
// Stands in for the OpenGL context and lets a test script its failures through the two result
// flags. Each call is recorded before the result is returned, so failed attempts show up in the
// event list too.
class RecordingGLContext : public GLContextService
{
public:
    void MakeMainContextCurrent() override { Events().push_back("MakeMainContextCurrent"); }
    bool CreateWindowContext(void* window, int width, int height, int antialiasing) override
    {
        Events().push_back("CreateWindowContext " + std::to_string(width) + "x" + std::to_string(height));
        return contextResult;
    }
    bool RecreateSurface(void* window) override
    {
        Events().push_back("RecreateSurface");
        return surfaceResult;
    }
    void ResetProgramCache() override { Events().push_back("ResetProgramCache"); }
    bool contextResult = true;
    bool surfaceResult = true;
};

// A null device that reports another renderer kind and records the projection flip.
class KindDevice : public NullGfxDevice
{
public:
    // Writes the renderer kind straight into the base class, which is enough to steer the screen
    // manager into that kind's branch while the device itself still draws nothing.
    explicit KindDevice(int renderer) { m_Renderer = renderer; }
    void SetProjectionFlip(bool flip) override { Events().push_back(std::string("SetProjectionFlip ") + (flip ? "1" : "0")); }
};

std::vector<std::string>& FatalMessages()
{
    static std::vector<std::string> messages;
    return messages;
}
// Takes the place of the fatal exit. It returns to its caller, so a test can go on and check both
// the message and the false result of the switch.
void RecordFatal(const char* message)
{
    FatalMessages().push_back(message);
}

LRESULT TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// The display's visibility counter (ShowCursor's result) without changing it.
int CursorCount()
{
    // ShowCursor returns the counter after its change, so the value before the call is one less.
    // With the cursor hidden once the counter is -1: showing gives 0, hiding brings back -1, and
    // the function returns 0 - 1 = -1.
    int count = ShowCursor(true);
    ShowCursor(false);
    return count - 1;
}

// Builds a display for the null window layer. A virtual screen whose right edge is 0 counts as not
// given and becomes a single monitor of the desktop's size, so a test with several monitors must
// pass a rectangle with a non-zero right edge.
NullDisplaySetup Display(NullDisplayMode desktop, std::vector<NullDisplayMode> modes, RECT virtualScreen = {0, 0, 0, 0})
{
    NullDisplaySetup setup;
    setup.desktop = desktop;
    setup.modes = std::move(modes);
    setup.virtualScreen = virtualScreen.right == 0 ? RECT{0, 0, desktop.width, desktop.height} : virtualScreen;
    return setup;
}

// Joins the sizes in list order with single spaces, so one string comparison checks filtering,
// merging and sorting together.
std::string SizeList(const DisplayModes& modes)
{
    std::string text;
    for (const DisplayModeSize& size : modes.GetSizes())
        text += (text.empty() ? "" : " ") + std::to_string(size.width) + "x" + std::to_string(size.height);
    return text;
}

std::string CurrentDisplayMode()
{
    DEVMODEA mode = {};
    // The structure has to carry its own size before the call; Windows uses it to tell which
    // version of DEVMODE the caller passed.
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return std::to_string(mode.dmPelsWidth) + "x" + std::to_string(mode.dmPelsHeight);
}

// Gives each test a fresh null window layer, a private preference store and recording services.
// Much of what the screen manager uses is global, such as capabilities, display hooks, the device
// and the engine services, so SetUp brings it to a known state and TearDown undoes it. Tests pick
// a device with UseDevice and call MakeScreen when they need a real window.
class ScreenManagerWinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        ResetWindowLayer();
        ResetPlayerCommandLineOptions();
        gGraphicsCaps.disableFullscreen = false;
        gGraphicsCaps.disableFullscreenToggle = false;
        GetD3DDisplayHooks() = D3DDisplayHooks();
        Events().clear();
        FatalMessages().clear();
        SetScreenFatalErrorHandler(&RecordFatal);

        m_Sandbox = MakeTemporaryFolder("korvu-screen");
        ASSERT_FALSE(m_Sandbox.empty());
        // Points the registry's user store into the temporary folder, so stored values stay out of
        // the real user's settings and disappear with the folder in TearDown.
        RegistrySetUserStoreRoot(m_Sandbox + "/store");
        m_Settings = std::make_unique<PlayerSettings>(DefaultMemoryLabel(), kCreateObjectDefault);
        m_Settings->SetCompanyName("Acme");
        m_Settings->SetProductName("Screens");
        // The slot holds a plain pointer while m_Settings keeps ownership, so TearDown clears the
        // slot before it frees the object.
        SetManagerSlot(kPlayerSettingsSlot, m_Settings.get());

        m_Services = {};
        // The service table points at members of this fixture. It must be removed again before the
        // fixture is destroyed, or the engine would be left with dangling pointers.
        m_Services.textures = &m_Textures;
        m_Services.shaders = &m_Shaders;
        m_Services.graphics = &m_Graphics;
        m_Services.glContext = &m_GLContext;
        m_Services.rendering = &m_Rendering;
        SetEngineServices(m_Services);
    }

    void TearDown() override
    {
        // The screen manager goes first, while the device, the services and the settings it works
        // with still exist. Some tests have released it already or never made one, so this call
        // also runs with none left.
        ReleaseScreenManager();
        // The global device pointer is cleared before the object it refers to is destroyed.
        SetGfxDevice(nullptr);
        m_Device.reset();
        RemoveEngineServices(m_Services);
        SetScreenFatalErrorHandler(nullptr);
        gGraphicsCaps.disableFullscreen = false;
        gGraphicsCaps.disableFullscreenToggle = false;
        GetD3DDisplayHooks() = D3DDisplayHooks();
        SetManagerSlot(kPlayerSettingsSlot, nullptr);
        m_Settings.reset();
        RegistrySetUserStoreRoot("");
        ResetPlayerCommandLineOptions();
        ResetWindowLayer();
        std::error_code ec;
        // This overload reports errors through ec instead of throwing, so a folder that cannot be
        // deleted does not fail the test.
        std::filesystem::remove_all(m_Sandbox, ec);
    }

    void UseDevice(int renderer)
    {
        // Assigning m_Device below destroys the previous device, so it is unregistered first.
        // Tests call this in mid-run to change the kind under a living screen manager.
        SetGfxDevice(nullptr);
        m_Device = std::make_unique<KindDevice>(renderer);
        SetGfxDevice(m_Device.get());
    }

    // A captioned game window as start-up makes it, with a screen manager that uses it.
    ScreenManagerWin& MakeScreen()
    {
        WNDCLASSEXW windowClass = {};
        windowClass.lpfnWndProc = &TestWindowProc;
        windowClass.lpszClassName = L"ScreenTestClass";
        windowClass.hInstance = GetModuleHandleW(nullptr);
        RegisterClassExW(&windowClass);
        m_Window = CreateWindowExW(0, L"ScreenTestClass", L"", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT,
                                   320, 240, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // This is an EXPECT because the ASSERT macros return without a value and so cannot be used
        // in a function that returns a reference.
        EXPECT_NE(m_Window, nullptr);
        CreateScreenManager();
        // The reference is to the global screen manager and is valid until ReleaseScreenManager
        // runs.
        ScreenManagerWin& screen = *GetScreenManagerWinPtr();
        EXPECT_TRUE(screen.SetWindow(m_Window));
        return screen;
    }

    // A client rectangle starts at 0, 0, so its right and bottom are the client width and height.
    RECT ClientRect()
    {
        RECT rect = {};
        GetClientRect(m_Window, &rect);
        return rect;
    }

    std::string m_Sandbox;
    std::unique_ptr<PlayerSettings> m_Settings;
    std::unique_ptr<KindDevice> m_Device;
    HWND m_Window = nullptr;
    ScreenTestTextures m_Textures;
    ScreenTestShaders m_Shaders;
    ScreenTestGraphics m_Graphics;
    RecordingGLContext m_GLContext;
    RenderingService m_Rendering;
    EngineServices m_Services = {};
};

TEST_F(ScreenManagerWinTest, BestSizeScoresFavourSizesWithinTheDesktop)
{
    SetNullDisplay(Display({1280, 1024, 32, 60}, {{800, 600, 32, 60}, {1024, 768, 32, 60}, {1280, 1024, 32, 60}, {1600, 1200, 32, 60},
                                                  {768, 1024, 32, 60}}));
    DisplayModes modes;
    EXPECT_EQ(modes.FindBestSizeIndex(800, 600, true), -1); // nothing enumerated yet
    modes.Enumerate();
    // Landscape sizes come first in ascending order and the portrait size last, although 768x1024
    // has fewer pixels than 1280x1024.
    ASSERT_EQ(SizeList(modes), "800x600 1024x768 1280x1024 1600x1200 768x1024");

    struct Case
    {
        int width, height;
        bool fullscreen;
        const char* expected;
    };
    // The score is the sum of both differences, raised by penalties, and the lowest wins. For
    // 1500x1150 the size 1280x1024 scores 220 + 126 = 346, while 1600x1200 scores (100 + 50) * 8 =
    // 1200 for exceeding the desktop. The window of 1280x1024 picks 1024x768 at 256 + 256 = 512
    // although the desktop size is at distance 0, so that penalty cannot be a mere factor.
    const Case cases[] = {
        {1000, 700, true, "1024x768"},   // 92 against 300 for 800x600
        {1000, 700, false, "1024x768"},
        {1500, 1150, true, "1280x1024"}, // 346 against 150 * 8 for the size above the desktop
        {1600, 1200, true, "1600x1200"}, // an exact match above the desktop still wins
        {1280, 1024, false, "1024x768"}, // a window as large as the desktop is penalised
        {800, 1000, true, "800x600"},    // 400 against 56 * 16 for the portrait size
        {768, 1024, true, "768x1024"},
    };
    for (const Case& c : cases)
    {
        int index = modes.FindBestSizeIndex(c.width, c.height, c.fullscreen);
        ASSERT_GE(index, 0);
        const DisplayModeSize& size = modes.GetSizes()[index];
        EXPECT_EQ(std::to_string(size.width) + "x" + std::to_string(size.height), c.expected)
            << c.width << "x" << c.height << " fs=" << c.fullscreen;
    }
}

TEST_F(ScreenManagerWinTest, RefreshRateNeverExceedsTheDesktopUnlessAsked)
{
    SetNullDisplay(Display({1280, 1024, 32, 60}, {{1024, 768, 32, 60}, {1024, 768, 32, 75}, {1024, 768, 32, 85}, {800, 600, 32, 0},
                                                  {1600, 1200, 32, 60}, {1280, 1024, 32, 50}}));
    DisplayModes modes;
    modes.Enumerate();
    ASSERT_EQ(SizeList(modes), "800x600 1024x768 1280x1024 1600x1200");
    struct Case
    {
        int index, preferred, expected;
    };
    // The index refers to the sorted list above, not to the order of the display setup. Without a
    // listed preference the highest rate that does not exceed the desktop's 60 is taken: 1024x768
    // offers 60, 75 and 85, so a preference of 70 ends at 60. Indices -1 and 4 lie outside the
    // four sizes and give 0, which stands for no particular rate.
    const Case cases[] = {
        {1, 0, 60},  {1, 85, 85}, // a listed rate is taken even above the desktop's
        {1, 70, 60}, {3, 60, 60}, // listed, though the size exceeds the desktop
        {3, 0, 0},                // more pixels than the desktop
        {0, 0, 0},                // the size lists no rate
        {2, 0, 50},  {-1, 60, 0}, {4, 60, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modes.ChooseRefreshRate(c.index, c.preferred), c.expected) << c.index << " " << c.preferred;
}

TEST_F(ScreenManagerWinTest, EnumerationFiltersMergesAndSorts)
{
    // Switching off 16:9 removes 1280x720 from the list; the remaining sizes have other shapes.
    m_Settings->GetSupportedAspectRatios().m_16_9 = false;
    SetNullDisplay(Display({1280, 1024, 32, 1}, // a frequency of 1 counts as none
                           {{1280, 1024, 32, 60}, {320, 200, 32, 60}, {800, 600, 8, 60}, {1024, 768, 16, 60}, {600, 800, 32, 60},
                            {1280, 720, 32, 60}, {1024, 768, 32, 75}, {640, 480, 32, 1}, {512, 384, 15, 60}}));
    CreateScreenManager();
    ScreenManagerWin& screen = *GetScreenManagerWinPtr();
    DisplayModes& modes = screen.GetDisplayModes();
    modes.Enumerate();
    // Besides the 16:9 size, 320x200 and the 8-bit 800x600 are missing. The 15-bit 512x384 is
    // kept, and the two 1024x768 modes have become one entry.
    EXPECT_EQ(SizeList(modes), "512x384 640x480 1024x768 1280x1024 600x800");
    EXPECT_EQ(modes.GetDesktopRefreshRate(), 0);
    const DisplayModeSize& merged = modes.GetSizes()[2];
    ASSERT_EQ(merged.rates.size(), 2u);
    EXPECT_EQ(merged.rates[0].refreshRate, 60);
    // A merged size keeps the colour depth of each rate: 60 came from the 16-bit mode and 75 from
    // the 32-bit one.
    EXPECT_EQ(merged.rates[0].bitsPerPixel, 16);
    EXPECT_EQ(merged.rates[1].refreshRate, 75);
    // The listed frequency of 1 is stored as 0, by the same rule as the desktop's own rate.
    EXPECT_EQ(modes.GetSizes()[1].rates[0].refreshRate, 0);

    // What scripts see: every size, each with its rate for the preference.
    dynamic_array<Resolution> list = screen.GetResolutions(75);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[2].width, 1024);
    EXPECT_EQ(list[2].refreshRate, 75);
    EXPECT_EQ(list[3].refreshRate, 0); // 60 is above the desktop's (none)
    // No switch has taken place, so the current resolution is the desktop's.
    Resolution current = screen.GetCurrentResolution();
    EXPECT_EQ(current.width, 1280);
    EXPECT_EQ(current.height, 1024);
}

TEST_F(ScreenManagerWinTest, WithoutUsableModesTheListHoldsTheDesktopSize)
{
    SetNullDisplay(Display({1152, 864, 32, 70}, {{320, 240, 32, 60}, {500, 400, 32, 60}, {1024, 300, 32, 60}}));
    DisplayModes modes;
    modes.Enumerate();
    // Colour depth and rate are fine for all three modes, and 320x240 and 500x400 have the shapes
    // of the accepted 1024x768 and 1280x1024, so it is their size that rules those two out. The
    // list still ends up with one entry to choose from.
    ASSERT_EQ(SizeList(modes), "1152x864");
    ASSERT_EQ(modes.GetSizes()[0].rates.size(), 1u);
    // The substitute entry carries no rate, although the desktop runs at 70 and reports that
    // separately.
    EXPECT_EQ(modes.GetSizes()[0].rates[0].refreshRate, 0);
    EXPECT_EQ(modes.GetSizes()[0].rates[0].bitsPerPixel, 32);
    EXPECT_EQ(modes.GetDesktopRefreshRate(), 70);
    EXPECT_EQ(modes.FindBestSizeIndex(4000, 3000, true), 0);
}

TEST_F(ScreenManagerWinTest, Direct3D9EnumeratesTheAdapterFormats)
{
    UseDevice(kGfxDeviceD3D9);
    std::vector<int> formatsAsked;
    // Answers for two of the formats and leaves the list empty for the others, which shows that an
    // empty answer does not stop the enumeration.
    GetD3DDisplayHooks().enumerateAdapterModes = [&](int adapter, int format, std::vector<D3DAdapterMode>& out) {
        formatsAsked.push_back(format);
        if (format == 22)
            out.push_back({1024, 768, 60, 22});
        if (format == 23)
        {
            out.push_back({1024, 768, 70, 23});
            out.push_back({400, 300, 60, 23});
        }
    };
    GetD3DDisplayHooks().getAdapterDisplayMode = [](int, D3DAdapterMode& mode) {
        mode = {1280, 1024, 75, 22};
        return true;
    };
    DisplayModes modes;
    modes.Enumerate();
    // The formats are asked for in a fixed order, and each exactly once.
    EXPECT_EQ(formatsAsked, std::vector<int>({22, 24, 23, 35}));
    // 400x300 is filtered out here as well, so modes from the adapter pass the same size rule as
    // those from the window layer.
    ASSERT_EQ(SizeList(modes), "1024x768");
    ASSERT_EQ(modes.GetSizes()[0].rates.size(), 2u);
    EXPECT_EQ(modes.GetSizes()[0].rates[1].refreshRate, 70);
    EXPECT_EQ(modes.GetSizes()[0].rates[1].bitsPerPixel, 16);
    EXPECT_EQ(modes.GetDesktopWidth(), 1280);
    EXPECT_EQ(modes.GetDesktopRefreshRate(), 75);

    // An adapter without modes offers its desktop size.
    GetD3DDisplayHooks().enumerateAdapterModes = nullptr;
    // The hook for the adapter's display mode is still set, so the size offered comes from there
    // and not from the null display.
    DisplayModes empty;
    empty.Enumerate();
    EXPECT_EQ(SizeList(empty), "1280x1024");
}

TEST_F(ScreenManagerWinTest, WindowModeClampsStylesAndCentres)
{
    struct Case
    {
        const char* name;
        NullDisplaySetup display;
        bool fullscreen;
        int width, height;
        RECT client;   // expected client size in right/bottom
        RECT window;   // expected window rectangle
    };
    // The window rectangles include a frame of 6 by 29 pixels. For "clamp" the window is 1823 + 6
    // = 1829 wide, so its left edge is (1920 - 1829) / 2 = 45 and its top (1080 - 1054) / 2 = 13,
    // both rounded down. For "virtual" the centre lies at x = 0, which puts the edges at -1203 and
    // 1203. Full screen has no frame at all.
    const Case cases[] = {
        // At or above the virtual screen: 0.95 of it, truncated in single precision.
        {"clamp", Display({1920, 1080, 32, 60}, {{1920, 1080, 32, 60}}), false, 1920, 1200, {0, 0, 1823, 1025}, {45, 13, 1874, 1067}},
        // Wider than the desktop: centred on the virtual screen of two monitors.
        {"virtual", Display({1920, 1080, 32, 60}, {{1920, 1080, 32, 60}}, {-1920, 0, 1920, 1080}), false, 2400, 900, {0, 0, 2400, 900},
         {-1203, 75, 1203, 1004}},
        {"fullscreen", Display({1024, 768, 32, 60}, {{1024, 768, 32, 60}}), true, 1024, 768, {0, 0, 1024, 768}, {0, 0, 1024, 768}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Discards the window and display of the previous pass, so each case starts from an empty
        // layer.
        ResetWindowLayer();
        SetNullDisplay(c.display);
        ScreenManagerWin& screen = MakeScreen();
        screen.GetDisplayModes().ApplyWindowMode(c.fullscreen, c.width, c.height, true);
        // The manager's own size must agree with the real client area checked below, even when the
        // request was cut down.
        EXPECT_EQ(screen.GetWidth(), c.client.right);
        EXPECT_EQ(screen.GetHeight(), c.client.bottom);
        RECT client = ClientRect();
        EXPECT_EQ(client.right, c.client.right);
        EXPECT_EQ(client.bottom, c.client.bottom);
        RECT window = {};
        GetWindowRect(m_Window, &window);
        EXPECT_EQ(window.left, c.window.left);
        EXPECT_EQ(window.top, c.window.top);
        EXPECT_EQ(window.right, c.window.right);
        EXPECT_EQ(window.bottom, c.window.bottom);
        DWORD style = (DWORD)GetWindowLongPtrW(m_Window, GWL_STYLE);
        DWORD exStyle = (DWORD)GetWindowLongPtrW(m_Window, GWL_EXSTYLE);
        EXPECT_EQ((style & WS_POPUP) != 0, c.fullscreen);
        // WS_CAPTION consists of two bits, so the test compares against the whole mask; a non-zero
        // result could come from a border alone.
        EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, !c.fullscreen);
        EXPECT_EQ((exStyle & WS_EX_TOPMOST) != 0, c.fullscreen);
        EXPECT_TRUE(IsWindowVisible(m_Window));
        // The manager is global and MakeScreen creates one in each pass, so it has to be released
        // before the next.
        ReleaseScreenManager();
    }
}

TEST_F(ScreenManagerWinTest, OpenGLSwitchRunsTheDeviceStepsAndStoresPreferences)
{
    UseDevice(kGfxDeviceOpenGL);
    ScreenManagerWin& screen = MakeScreen();
    ASSERT_TRUE(screen.SetResolutionImmediate(800, 600, false, 0));

    // Render textures are released before the context is replaced, and textures and shaders are
    // reloaded only once the new context exists, since their device copies belong to a context.
    // The cached state is invalidated after that.
    EXPECT_EQ(Events(), std::vector<std::string>({"ReleaseRenderTextures", "MakeMainContextCurrent", "CreateWindowContext 800x600",
                                                  "ReloadTextures", "ReloadShaders", "InvalidateState", "SetProjectionFlip 0"}));
    EXPECT_TRUE(screen.IsResolutionSet());
    EXPECT_FALSE(screen.IsFullscreen());
    EXPECT_EQ(ClientRect().right, 800);
    float rect[4];
    m_Rendering.GetWindowRect(rect);
    EXPECT_EQ(rect[2], 800.0f);
    EXPECT_EQ(rect[3], 600.0f);
    const DeviceMemoryStatistics& stats = m_Device->GetMemoryStats();
    EXPECT_EQ(stats.screenWidth, 800);
    EXPECT_EQ(stats.screenBytes, 800 * 600 * 12); // (4 + 4) * 1 sample + 4
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width"), 800);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Height"), 600);
    // The default of -1 separates a stored 0 for windowed mode from a preference that was never
    // written.
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode", -1), 0);

    // Full screen switches the display mode; focus moves to the game window.
    ASSERT_TRUE(screen.SetResolutionImmediate(640, 480, true, 0));
    EXPECT_TRUE(screen.IsFullscreen());
    EXPECT_EQ(CurrentDisplayMode(), "640x480");
    EXPECT_EQ(GetFocus(), m_Window);
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode"), 1);
    EXPECT_EQ(screen.GetCurrentResolution().width, 640);

    // Leaving the game window restores the desktop.
    screen.SetWindow(nullptr);
    // Giving up the window ends full screen as well, so the desktop is not left in the game's
    // display mode.
    EXPECT_FALSE(screen.IsFullscreen());
    EXPECT_EQ(CurrentDisplayMode(), "1024x768");
    EXPECT_TRUE(FatalMessages().empty());
}

TEST_F(ScreenManagerWinTest, FullScreenFallsBackToLowerModesThenToAWindow)
{
    NullDisplaySetup display = Display({1024, 768, 32, 60}, {{640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}});
    // These two modes are listed but refuse to switch, so the request has to step down twice
    // before 640x480 works.
    display.failingModes = {{1024, 768}, {800, 600}};
    SetNullDisplay(display);
    UseDevice(kGfxDeviceOpenGL);
    ScreenManagerWin& screen = MakeScreen();
    size_t logStart = GetStartupInfoText().size();

    ASSERT_TRUE(screen.SetResolutionImmediate(1024, 768, true, 0));
    EXPECT_TRUE(screen.IsFullscreen());
    // The size recorded is the one reached, not the 1024x768 that was asked for.
    EXPECT_EQ(screen.GetWidth(), 640);
    EXPECT_EQ(CurrentDisplayMode(), "640x480");
    std::string log = GetStartupInfoText().substr(logStart);
    EXPECT_NE(log.find("Switching to resolution 1024x768 failed, trying lower one"), std::string::npos);
    EXPECT_NE(log.find("Switching to resolution 800x600 failed, trying lower one"), std::string::npos);

    // Nothing switches: a window at the requested size on the desktop mode.
    display.failingModes = {{1024, 768}, {800, 600}, {640, 480}};
    SetNullDisplay(display);
    ASSERT_TRUE(screen.SetResolutionImmediate(1000, 700, true, 0));
    EXPECT_FALSE(screen.IsFullscreen());
    // The fallback window takes the requested 1000x700 and not the size of a display mode that was
    // tried.
    EXPECT_EQ(screen.GetWidth(), 1000);
    EXPECT_EQ(screen.GetHeight(), 700);
    EXPECT_EQ(CurrentDisplayMode(), "1024x768");
    // The caption must be back: the previous switch had left the window in full-screen style.
    EXPECT_EQ((GetWindowLongPtrW(m_Window, GWL_STYLE) & WS_CAPTION), (intptr_t)WS_CAPTION);
}

TEST_F(ScreenManagerWinTest, Direct3DResetFallsBackAndFailsFatally)
{
    SetNullDisplay(Display({1920, 1080, 32, 60}, {{1920, 1080, 32, 60}}));
    std::vector<std::string> resets;
    bool windowSucceeds = true;
    // Serves as the reset hook for both Direct3D versions. It refuses full screen and obeys
    // windowSucceeds for windows. Both variables are captured by reference, so the test can change
    // the outcome later without installing the hook again.
    auto reset = [&](const D3DPresentRequest& r, D3DPresentResult& out) {
        resets.push_back(std::to_string(r.width) + "x" + std::to_string(r.height) + " fs=" + std::to_string(r.fullscreen) +
                         " hz=" + std::to_string(r.refreshRate));
        if (r.fullscreen || !windowSucceeds)
            return false;
        out.colorBytes = 2;
        out.samples = 4;
        return true;
    };
    GetD3DDisplayHooks().enumerateAdapterModes = [](int, int format, std::vector<D3DAdapterMode>& out) {
        if (format == 22)
            out = {{800, 600, 60, 22}, {1024, 768, 60, 22}, {1920, 1080, 60, 22}};
    };
    GetD3DDisplayHooks().resetD3D9 = reset;
    GetD3DDisplayHooks().resetD3D11 = reset;
    GetD3DDisplayHooks().releaseBeforeReset = [] { Events().push_back("ReleaseBeforeReset"); };
    UseDevice(kGfxDeviceD3D9);
    ScreenManagerWin& screen = MakeScreen();
    size_t logStart = GetStartupInfoText().size();

    ASSERT_TRUE(screen.SetResolutionImmediate(1024, 768, true, 0));
    // After both full-screen attempts fail, the window uses the last size tried, 800x600, unlike
    // the OpenGL path, which returns to the requested size. The rate drops to 0 because a window
    // has none of its own.
    EXPECT_EQ(resets, std::vector<std::string>({"1024x768 fs=1 hz=60", "800x600 fs=1 hz=60", "800x600 fs=0 hz=0"}));
    EXPECT_EQ(Events()[0], "ReleaseBeforeReset");
    EXPECT_EQ(Events()[1], "ReleaseRenderTextures");
    EXPECT_FALSE(screen.IsFullscreen());
    EXPECT_EQ(screen.GetWidth(), 800);
    // The hook's 2 colour bytes and 4 samples enter the sum: (2 + 4) * 4 + 4 = 28 bytes per pixel.
    EXPECT_EQ(m_Device->GetMemoryStats().screenBytes, 800 * 600 * ((2 + 4) * 4 + 4));
    EXPECT_NE(GetStartupInfoText().find("Switching to resolution 800x600 failed, trying lower one", logStart), std::string::npos);

    // A window as large as the virtual screen: the popup start keeps it for Direct3D 9; Direct3D 11
    // always cuts it to 0.95.
    static const char* const kPopup[] = {"/games/Player", "-popupwindow"};
    // The parsed option stays in force for the rest of the test, so the Direct3D 11 switch below
    // runs with it as well and still cuts the window.
    ParsePlayerCommandLine(2, kPopup);
    resets.clear();
    ASSERT_TRUE(screen.SetResolutionImmediate(1920, 1200, false, 0));
    UseDevice(kGfxDeviceD3D11);
    ASSERT_TRUE(screen.SetResolutionImmediate(1920, 1200, false, 0));
    // Direct3D 9 only limits the height, from 1200 to the 1080 of the virtual screen. Direct3D 11
    // takes 0.95 of both sides and truncates, giving 1823 and 1025.
    EXPECT_EQ(resets, std::vector<std::string>({"1920x1080 fs=0 hz=0", "1823x1025 fs=0 hz=0"}));

    // Nothing works: logged, then the fatal exit.
    LogRecorder log;
    windowSucceeds = false;
    // Marks the end of the log so far, because the earlier switches already wrote similar lines
    // that would satisfy the searches below.
    logStart = GetStartupInfoText().size();
    EXPECT_FALSE(screen.SetResolutionImmediate(1024, 768, false, 0));
    EXPECT_NE(GetStartupInfoText().find("Switching D3D11 to resolution 1024x768 failed, trying lower one", logStart), std::string::npos);
    EXPECT_NE(GetStartupInfoText().find("All resolution switches have failed", logStart), std::string::npos);
    EXPECT_EQ(log.Count("Screen: DX11 could not switch resolution (1024x768 fs=0 hz=0)"), 1);
    EXPECT_EQ(FatalMessages(), std::vector<std::string>({"Couldn't switch to requested monitor resolution"}));
}

TEST_F(ScreenManagerWinTest, DeviceKindsAndCapabilityWorkarounds)
{
    ScreenManagerWin& screen = MakeScreen();
    // Remembers the client size the window was created with; the null device must leave it alone.
    const RECT before = ClientRect();

    // The null device switches nothing but still records the result.
    UseDevice(kGfxDeviceNull);
    ASSERT_TRUE(screen.SetResolutionImmediate(800, 600, true, 0));
    EXPECT_EQ(ClientRect().right, before.right);
    EXPECT_FALSE(screen.IsFullscreen());
    // The preference stores what is in force after the switch, here the unchanged client width
    // instead of the requested 800.
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width"), before.right);
    EXPECT_EQ(Events(), std::vector<std::string>({"InvalidateState", "SetProjectionFlip 0"}));

    // An unknown kind is logged and the remaining steps run.
    {
        LogRecorder log;
        // No branch exists for this kind. The switch still counts as successful, in contrast to a
        // known device that fails.
        UseDevice(10);
        EXPECT_TRUE(screen.SetResolutionImmediate(800, 600, false, 0));
        EXPECT_EQ(log.Count("Unknown graphics device?"), 1);
    }

    // OpenGL ES 2.0 re-creates its surface; a surface that cannot be made is a failed switch.
    UseDevice(kGfxDeviceGLES20);
    Events().clear();
    ASSERT_TRUE(screen.SetResolutionImmediate(640, 480, false, 0));
    // No window context is created on this path. The program cache is reset before the shaders are
    // reloaded.
    EXPECT_EQ(Events(), std::vector<std::string>({"RecreateSurface", "ResetProgramCache", "ReloadTextures", "ReloadShaders",
                                                  "InvalidateState", "SetProjectionFlip 0"}));
    EXPECT_FALSE(screen.IsResolutionSet());
    m_GLContext.surfaceResult = false;
    EXPECT_FALSE(screen.SetResolutionImmediate(640, 480, false, 0));
    EXPECT_EQ(FatalMessages(), std::vector<std::string>({"Couldn't switch to requested monitor resolution"}));

    // OpenGL: a context that cannot be made ends the player.
    FatalMessages().clear();
    UseDevice(kGfxDeviceOpenGL);
    // From here the OpenGL branch fails at context creation. It has its own fatal message,
    // distinct from the one for a failed resolution switch.
    m_GLContext.contextResult = false;
    {
        LogRecorder log;
        EXPECT_FALSE(screen.SetResolutionImmediate(640, 480, false, 0));
        EXPECT_EQ(log.Count("Screen: could not setup GL for resolution (640x480 fs=0 hz=0 window="), 1);
    }
    EXPECT_EQ(FatalMessages(), std::vector<std::string>({"Couldn't setup OpenGL for the requested monitor resolution"}));

    // Forbidden full screen becomes a window; a forbidden toggle refuses every switch after the
    // first.
    m_GLContext.contextResult = true;
    gGraphicsCaps.disableFullscreen = true;
    // Succeeds because the request is turned into a windowed one; the capability does not make the
    // call fail.
    EXPECT_TRUE(screen.SetResolutionImmediate(640, 480, true, 0));
    EXPECT_FALSE(screen.IsFullscreen());
    gGraphicsCaps.disableFullscreenToggle = true;
    // The manager has switched before, so the toggle rule now refuses even a plain window resize,
    // and the size stays at the 640 of the last switch.
    EXPECT_FALSE(screen.SetResolutionImmediate(800, 600, false, 0));
    EXPECT_EQ(screen.GetWidth(), 640);
}

TEST_F(ScreenManagerWinTest, CursorVisibilityFollowsWindowAndHideRules)
{
    UseDevice(kGfxDeviceOpenGL);
    ScreenManagerWin& screen = MakeScreen();
    // Windows shows the cursor while this counter is 0 or higher, so 0 means visible and -1 hidden
    // once.
    ASSERT_EQ(CursorCount(), 0);

    // In a window the cursor stays visible until hiding is allowed.
    screen.SetShowCursor(false);
    // The request is remembered although it has no effect yet; the steps below act on it without
    // asking again.
    EXPECT_FALSE(screen.GetShowCursor());
    EXPECT_EQ(CursorCount(), 0);
    screen.SetAllowCursorHide(true);
    EXPECT_EQ(CursorCount(), -1);
    screen.SetAllowCursorHide(true); // no second hide: the counter stays balanced
    EXPECT_EQ(CursorCount(), -1);
    screen.SetAllowCursorHide(false);
    EXPECT_EQ(CursorCount(), 0);

    // Going full screen re-applies the request.
    ASSERT_TRUE(screen.SetResolutionImmediate(640, 480, true, 0));
    // Hiding is not allowed at this point, yet the cursor disappears: that permission restricts
    // windows only, and full screen follows the stored request directly.
    EXPECT_EQ(CursorCount(), -1);
    EXPECT_FALSE(screen.IsCursorShown());
    ASSERT_TRUE(screen.SetResolutionImmediate(640, 480, false, 0));
    // Back in a window the permission counts again, so the cursor returns and the counter is
    // balanced.
    EXPECT_EQ(CursorCount(), 0);
}

TEST_F(ScreenManagerWinTest, LockingClipsTheCursorToTheWindowCentre)
{
    SetNullDisplay(Display({1920, 1080, 32, 60}, {{1920, 1080, 32, 60}}, {-1920, 0, 1920, 1080}));
    ScreenManagerWin& screen = MakeScreen();
    SetWindowPos(m_Window, HWND_TOP, -301, 11, 401, 189, SWP_NOZORDER); // rectangle (-301, 11, 100, 200)

    // While locking is not allowed, the request is ignored, as the check two lines down shows.
    screen.SetAllowCursorLock(false);
    screen.SetLockCursor(true);
    EXPECT_FALSE(screen.GetLockCursor());

    screen.SetAllowCursorLock(true);
    screen.SetLockCursor(true);
    // A repeated lock must not hide the cursor again, or a single unlock could not bring the
    // counter back to 0.
    screen.SetLockCursor(true);
    EXPECT_TRUE(screen.GetLockCursor());
    POINT cursor = {};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, -100); // (-301 + 100) / 2 rounds toward zero
    // The vertical centre is (11 + 200) / 2 = 105, rounded toward zero like the horizontal one.
    // The virtual screen begins at -1920, so negative positions are valid here.
    EXPECT_EQ(cursor.y, 105);
    RECT clip = {};
    GetClipCursor(&clip);
    // Clip and cursor share the same point, which holds the pointer at the centre of the window.
    EXPECT_EQ(clip.left, -100);
    EXPECT_EQ(clip.top, 105);
    EXPECT_EQ(CursorCount(), -1);
    EXPECT_TRUE(screen.IsMouseOverGameWindow());

    // Forbidding the lock unlocks.
    screen.SetAllowCursorLock(false);
    EXPECT_FALSE(screen.GetLockCursor());
    GetClipCursor(&clip);
    // With the clip removed, the cursor may move over the entire virtual screen again, both
    // monitors included.
    EXPECT_EQ(clip.left, -1920);
    EXPECT_EQ(clip.right, 1920);
    EXPECT_EQ(CursorCount(), 0);
}

TEST_F(ScreenManagerWinTest, TheServiceForwardsToTheGlobalScreenManager)
{
    // Installing the service does not create a screen manager, so until CreateScreenManager is
    // called its answers must come from defaults: no refresh rate, and focused.
    InstallScreenManagerService();
    ScreenService& service = *GetEngineServices().screen;
    EXPECT_EQ(service.GetRefreshRate(), 0);
    EXPECT_TRUE(service.IsFocused());
    service.ApplyPendingChanges(); // nothing exists yet: no effect

    service.CreateScreenManager();
    ASSERT_NE(GetScreenManagerWinPtr(), nullptr);
    // The answer now comes from the manager, which reports the rate of the null layer's display.
    EXPECT_EQ(service.GetRefreshRate(), 60);
    UseDevice(kGfxDeviceNull);
    GetScreenManager().RequestResolution(800, 600, false, 0);
    service.ApplyPendingChanges();
    // The request has been used up, which shows that the service reached the same manager that
    // GetScreenManager returns.
    EXPECT_EQ(GetScreenManager().GetRequestedWidth(), -1);
    // This manager was never given a window, so it stores a width of 0. The default of -1 would
    // come back if the switch had not written the preference at all.
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width", -1), 0);
    service.ReleaseScreenManager();
    EXPECT_EQ(GetScreenManagerPtr(), nullptr);
    UninstallScreenManagerService();
    // Only the address of the old service is compared. The reference is not used to call anything
    // once the service is uninstalled.
    EXPECT_NE(GetEngineServices().screen, &service);
}
} // namespace
