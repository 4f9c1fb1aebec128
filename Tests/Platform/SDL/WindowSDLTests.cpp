// The SDL provider against a real display (a virtual X server under ctest).

#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "Platform/Windows/VirtualKeys.h"
#include "Platform/Windows/Window.h"

// SDL's video start opens a D-Bus connection; libdbus keeps buffers that only dbus_shutdown
// frees, which SDL never calls. Not ours to free: the leak checker of sanitized builds skips it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace
{
// Mesa's software driver, loaded for the windows and unloaded with SDL's video, keeps a buffer
// reachable only from its own data: kept loaded, the leak checker sees the buffer as reachable
// (where the driver is elsewhere or missing, nothing happens).
void* const gKeptGLDriver = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);

struct Seen
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> gSeen;

LRESULT SmokeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    gSeen.push_back(Seen{window, message, wParam, lParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

bool SawMessage(UINT message, WPARAM wParam = WPARAM(-1), LPARAM lParam = LPARAM(-1))
{
    for (const Seen& seen : gSeen)
    {
        if (seen.message == message && (wParam == WPARAM(-1) || seen.wParam == wParam) &&
            (lParam == LPARAM(-1) || seen.lParam == lParam))
            return true;
    }
    return false;
}

// Dispatches messages until the condition holds; the deadline only guards against a hang.
bool PumpUntil(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class WindowSDL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "no display";
        ResetWindowLayer();
        gSeen.clear();
        ASSERT_TRUE(SelectWindowProvider(kWindowProviderSDL)) << GetWindowProviderError();
        WNDCLASSEXW windowClass = {CS_DBLCLKS, SmokeProc, 0, GetModuleHandleW(nullptr), L"KorvuSmokeClass"};
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
    }
    void TearDown() override { ResetWindowLayer(); }
};

TEST_F(WindowSDL, NativeWindowFollowsTheLayerAndEventsComeBackAsMessages)
{
    ASSERT_EQ(GetWindowProvider(), kWindowProviderSDL);
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    HWND window = CreateWindowExW(0, L"KorvuSmokeClass", L"Korvu", style, 40, 50, 416, 339, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr) << FormatWindowsErrorText(GetLastError());
    SDL_Window* native = static_cast<SDL_Window*>(GetNativeWindow(window));
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(native) & SDL_WINDOW_HIDDEN);
    int w = 0, h = 0;
    SDL_GetWindowSize(native, &w, &h);
    EXPECT_EQ(w, 400); // the client area: the frame is the layer's
    EXPECT_EQ(h, 300);
    ASSERT_TRUE(SetWindowTextW(window, L"Korvu \u00e9"));
    EXPECT_STREQ(SDL_GetWindowTitle(native), "Korvu \xC3\xA9");

    // Shown and activated at once; the expose comes back as WM_PAINT.
    ShowWindow(window, SW_SHOWNORMAL);
    EXPECT_FALSE(SDL_GetWindowFlags(native) & SDL_WINDOW_HIDDEN);
    EXPECT_TRUE(SawMessage(WM_ACTIVATE, WA_ACTIVE));
    EXPECT_EQ(GetActiveWindow(), window);
    EXPECT_TRUE(PumpUntil([] { return SawMessage(WM_PAINT); }));

    // Our own size change reaches SDL; SDL's echo of it sends no second WM_SIZE.
    gSeen.clear();
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 516, 439, SWP_NOMOVE | SWP_NOZORDER));
    EXPECT_TRUE(SawMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(500, 400)));
    SDL_GetWindowSize(native, &w, &h);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 400);
    // A size change made by the system comes back as WM_SIZE.
    SDL_SetWindowSize(native, 320, 240);
    EXPECT_TRUE(PumpUntil([] { return SawMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 240)); }));
    int ownSizes = 0;
    for (const Seen& seen : gSeen)
        ownSizes += seen.message == WM_SIZE && seen.lParam == MAKELPARAM(500, 400);
    EXPECT_EQ(ownSizes, 1);
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);

    // Input events of the window arrive as messages for the focus window.
    Uint32 id = SDL_GetWindowID(native);
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_KEYDOWN;
    event.key.windowID = id;
    event.key.keysym.scancode = SDL_SCANCODE_A;
    event.key.keysym.sym = 'a';
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    SDL_zero(event);
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = id;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = SDL_PRESSED;
    event.button.clicks = 2;
    event.button.x = 7;
    event.button.y = 8;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    EXPECT_TRUE(PumpUntil([] { return SawMessage(WM_KEYDOWN, 'A') && SawMessage(WM_LBUTTONDBLCLK); }));

    // A post from another thread wakes a blocked GetMessageW.
    std::atomic<bool> received{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostMessageW(window, WM_USER, 1, 2);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!received && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!received)
            PostMessageW(window, WM_USER + 1, 0, 0); // rescue: the first post did not wake it
    });
    MSG message;
    do
    {
        ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), 1);
        DispatchMessageW(&message);
    } while (message.message != WM_USER && message.message != WM_USER + 1);
    received = true;
    poster.join();
    EXPECT_EQ(message.message, WM_USER);

    // Display modes of display 0.
    DEVMODEA mode = {};
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 0, &mode));
    EXPECT_GT(mode.dmPelsWidth, 0u);
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_TEST), DISP_CHANGE_SUCCESSFUL);
    DEVMODEA bogus = mode;
    bogus.dmPelsWidth = 12345;
    EXPECT_EQ(ChangeDisplaySettingsA(&bogus, CDS_TEST), DISP_CHANGE_BADMODE);
    DEVMODEA current = {};
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), int(current.dmPelsWidth));
    EXPECT_GE(GetSystemMetrics(SM_CMONITORS), 1);
    EXPECT_GE(GetSystemMetrics(SM_CXVIRTUALSCREEN), int(current.dmPelsWidth));

    // Full screen the Windows way: a listed mode, then a topmost popup window; restoring leaves it.
    ASSERT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_FALSE(SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN);
    SetWindowLongPtrW(window, GWL_STYLE, intptr_t(WS_POPUP));
    ASSERT_TRUE(SetWindowPos(window, HWND_TOPMOST, 0, 0, int(mode.dmPelsWidth), int(mode.dmPelsHeight),
                             SWP_FRAMECHANGED | SWP_SHOWWINDOW));
    EXPECT_TRUE(SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN);
    EXPECT_TRUE(SDL_GetWindowFlags(native) & SDL_WINDOW_BORDERLESS);
    ASSERT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_FALSE(SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN);

    // The cursor: hidden by the counter, pinned by a one-point clip.
    EXPECT_EQ(ShowCursor(false), -1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(ShowCursor(true), 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    RECT clientArea;
    GetWindowRect(window, &clientArea);
    POINT centre = {(clientArea.left + clientArea.right) / 2, (clientArea.top + clientArea.bottom) / 2};
    RECT pin = {centre.x, centre.y, centre.x, centre.y};
    ASSERT_TRUE(ClipCursor(&pin));
    POINT cursor;
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, centre.x);
    EXPECT_EQ(cursor.y, centre.y);
    ASSERT_TRUE(ClipCursor(nullptr));
    EXPECT_FALSE(SDL_GetRelativeMouseMode());

    // Losing the focus deactivates; the close button takes the default close path.
    SDL_zero(event);
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = id;
    event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    EXPECT_TRUE(PumpUntil([] { return GetActiveWindow() == nullptr; }));
    EXPECT_TRUE(SawMessage(WM_ACTIVATE, WA_INACTIVE));
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
    EXPECT_TRUE(SawMessage(WM_DESTROY));
    EXPECT_EQ(GetNativeWindow(window), nullptr);

    ResetWindowLayer();
    EXPECT_EQ(GetWindowProvider(), kWindowProviderNull);
}

} // namespace
