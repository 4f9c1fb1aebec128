// The SDL provider feeds SDL's text editing into the input context: a composition and its commit
// give the IME messages and, through the default handling, the text once.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Windows/Ime.h"
#include "Platform/Windows/Window.h"

namespace
{
// ImeProc appends here and PumpUntilSeen counts the entries, so their order is the order in which
// the window received the messages.
std::vector<std::string> gImeMessages;

// One WM_IME_COMPOSITION message can mean an update or a commit; GCS_RESULTSTR tells them apart.
// Logging comes before DefWindowProcW, whose default handling turns the result into WM_CHAR, so
// "RESULT" stands ahead of "CHAR".
LRESULT ImeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_IME_STARTCOMPOSITION)
        gImeMessages.push_back("START");
    else if (message == WM_IME_COMPOSITION)
        gImeMessages.push_back((lParam & GCS_RESULTSTR) ? "RESULT" : "COMP");
    else if (message == WM_IME_ENDCOMPOSITION)
        gImeMessages.push_back("END");
    else if (message == WM_CHAR)
        gImeMessages.push_back("CHAR " + std::to_string(wParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

// Counts logged entries, not dispatched messages. It empties the queue, sleeps briefly and tries
// again, and returns false if the limit passes first.
bool PumpUntilSeen(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (gImeMessages.size() < count && std::chrono::steady_clock::now() < deadline)
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return gImeMessages.size() >= count;
}
} // namespace

TEST(ImeSDL, TextEditingAndItsCommitGiveImeMessagesAndTheTextOnce)
{
    if (!HasDisplay())
        GTEST_SKIP() << "no display";
    ResetWindowLayer();
    ASSERT_TRUE(SelectWindowProvider(kWindowProviderSDL)) << GetWindowProviderError();
    WNDCLASSEXW windowClass = {0, ImeProc, 0, GetModuleHandleW(nullptr), L"KorvuImeSDLClass"};
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    HWND window = CreateWindowExW(0, L"KorvuImeSDLClass", L"Ime", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(GetNativeWindow(window)));
    // Drops anything logged while the window was being created, so the counts below start from
    // zero.
    gImeMessages.clear();

    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_TEXTEDITING;
    event.edit.windowID = id;
    strcpy(event.edit.text, "n");
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    // Waits for "START" and "COMP", so that the commit meets an open composition.
    ASSERT_TRUE(PumpUntilSeen(2));
    SDL_zero(event);
    event.type = SDL_TEXTINPUT;
    event.text.windowID = id;
    // These three UTF-8 bytes encode U+306B, which is 12395 in decimal, the number expected after
    // "CHAR".
    strcpy(event.text.text, "\xE3\x81\xAB");
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    EXPECT_TRUE(PumpUntilSeen(5));
    // This wait normally times out, so its result is ignored; a sixth entry would fail the
    // comparison below.
    PumpUntilSeen(6, std::chrono::milliseconds(100)); // anything more would be a duplicate
    EXPECT_EQ(gImeMessages, (std::vector<std::string>{"START", "COMP", "RESULT", "CHAR 12395", "END"}));

    ResetWindowLayer();
}
