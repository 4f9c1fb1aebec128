// The SDL provider hands relative mouse motion and wheel steps to the mouse tap.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Platform/Windows/InputDevices.h"
#include "Platform/Windows/Window.h"

namespace
{
// One {x, y, wheel} triple per call of Listen, in order of arrival.
std::vector<std::vector<int>> gTapped;

void Listen(int x, int y, int wheel, void*)
{
    gTapped.push_back({x, y, wheel});
}

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// Dispatching the queue is what lets SDL's events reach the tap. The loop ends once enough calls
// were recorded, or with false after ten seconds.
bool PumpUntilTapped(size_t tapped)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gTapped.size() < tapped && std::chrono::steady_clock::now() < deadline)
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return gTapped.size() >= tapped;
}
} // namespace

TEST(MouseTapSDL, MotionAndWheelEventsReachTheTap)
{
    if (!HasDisplay())
        GTEST_SKIP() << "no display";
    ResetWindowLayer();
    ASSERT_TRUE(SelectWindowProvider(kWindowProviderSDL)) << GetWindowProviderError();
    WNDCLASSEXW windowClass = {0, PlainProc, 0, GetModuleHandleW(nullptr), L"KorvuTapClass"};
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    HWND window = CreateWindowExW(0, L"KorvuTapClass", L"Tap", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    // The events carry SDL's own window id, so it is taken from the native window behind the
    // handle.
    Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(GetNativeWindow(window)));
    // Emptied before the listener is added, so that only the events pushed below are counted.
    gTapped.clear();
    AddMouseTapListener(&Listen, nullptr);

    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = id;
    event.motion.x = 10;
    event.motion.y = 10;
    // The position and the relative motion differ on purpose: the tap must report 5 and -3, not 10
    // and 10.
    event.motion.xrel = 5;
    event.motion.yrel = -3;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    SDL_zero(event);
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = id;
    event.wheel.y = 1;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    // SDL_PushEvent copies the event, so the same variable can be changed and pushed again.
    // wheel.y is still 1, and the flipped direction alone makes the tap report -1.
    event.wheel.direction = SDL_MOUSEWHEEL_FLIPPED; // natural scrolling: the steps turn round
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    EXPECT_TRUE(PumpUntilTapped(3));
    // Motion leaves the wheel at 0 and wheel steps leave the motion at 0, so three events give
    // three separate triples.
    EXPECT_EQ(gTapped, (std::vector<std::vector<int>>{{5, -3, 0}, {0, 0, 1}, {0, 0, -1}}));

    ResetInputDevices();
    ResetWindowLayer();
}
