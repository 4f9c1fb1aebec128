// The window layer's keyboard state, mouse capture and system settings that the input code
// reads (Null provider).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Windows/KeyState.h"
#include "Platform/Windows/SystemParameters.h"
#include "Platform/Windows/VirtualKeys.h"
#include "Platform/Windows/Window.h"
#include "Platform/Windows/WindowInternal.h"

namespace
{
struct CaptureChange
{
    HWND window;
    HWND newCapture;
};
std::vector<CaptureChange> gCaptureChanges;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CAPTURECHANGED)
        gCaptureChanges.push_back({window, HWND(lParam)});
    return DefWindowProcW(window, message, wParam, lParam);
}

class WindowInputState : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetWindowLayer();
        gCaptureChanges.clear();
        WNDCLASSEXW windowClass = {};
        windowClass.lpfnWndProc = &RecordingProc;
        windowClass.lpszClassName = L"InputStateWindow";
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
        m_A = Create();
        m_B = Create();
    }
    void TearDown() override { ResetWindowLayer(); }

    HWND Create()
    {
        return CreateWindowExW(0, L"InputStateWindow", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    }
    // A key message as a provider queues it.
    void Key(UINT message, WPARAM virtualKey, uint8_t scanCode = 0, bool extended = false)
    {
        uint32_t data = 1u | (uint32_t(scanCode) << 16) | (extended ? uint32_t(KF_EXTENDED_BIT) : 0u);
        if (message == WM_KEYUP || message == WM_SYSKEYUP)
            data |= KF_UP_BIT | KF_REPEAT_BIT;
        WindowLayer::QueueInputMessage(m_A, message, virtualKey, LPARAM(data));
    }
    static bool Down(int virtualKey) { return GetKeyState(virtualKey) < 0; }

    HWND m_A = nullptr;
    HWND m_B = nullptr;
};
} // namespace

TEST_F(WindowInputState, TheCaptureMovesBetweenWindowsAndAnnouncesEachChange)
{
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(SetCapture(m_A), nullptr);
    EXPECT_EQ(SetCapture(m_A), m_A); // again: no change, no message
    EXPECT_TRUE(gCaptureChanges.empty());
    EXPECT_EQ(SetCapture(m_B), m_A);
    ASSERT_EQ(gCaptureChanges.size(), 1u);
    EXPECT_EQ(gCaptureChanges[0].window, m_A);
    EXPECT_EQ(gCaptureChanges[0].newCapture, m_B);
    EXPECT_EQ(GetCapture(), m_B);

    EXPECT_TRUE(ReleaseCapture());
    ASSERT_EQ(gCaptureChanges.size(), 2u);
    EXPECT_EQ(gCaptureChanges[1].window, m_B);
    EXPECT_EQ(gCaptureChanges[1].newCapture, nullptr);
    EXPECT_TRUE(ReleaseCapture()); // nothing captured: no message
    EXPECT_EQ(gCaptureChanges.size(), 2u);

    // A window that does not exist cannot take it; destroying the capture window ends it quietly.
    SetCapture(m_A);
    EXPECT_EQ(SetCapture(reinterpret_cast<HWND>(uintptr_t(0x10))), m_A);
    EXPECT_EQ(GetCapture(), m_A);
    DestroyWindow(m_A);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(gCaptureChanges.size(), 2u);
    SetCapture(m_B);
    ResetWindowLayer();
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowInputState, QueuedKeyMessagesSetTheKeyStateWithTheSidesOfTheModifiers)
{
    Key(WM_KEYDOWN, VK_SHIFT, 0x36); // right Shift by its scan code
    EXPECT_TRUE(Down(VK_SHIFT));
    EXPECT_TRUE(Down(VK_RSHIFT));
    EXPECT_FALSE(Down(VK_LSHIFT));
    Key(WM_KEYDOWN, VK_SHIFT, 0x2A);
    Key(WM_KEYUP, VK_SHIFT, 0x36);
    EXPECT_TRUE(Down(VK_SHIFT)); // the left one is still held
    Key(WM_KEYUP, VK_SHIFT, 0x2A);
    EXPECT_FALSE(Down(VK_SHIFT));

    Key(WM_KEYDOWN, VK_CONTROL, 0x1D, true);
    EXPECT_TRUE(Down(VK_RCONTROL) && Down(VK_CONTROL) && !Down(VK_LCONTROL));
    Key(WM_SYSKEYDOWN, VK_MENU, 0x38, false);
    EXPECT_TRUE(Down(VK_LMENU) && Down(VK_MENU) && !Down(VK_RMENU));
    Key(WM_SYSKEYUP, VK_MENU, 0x38, false);
    EXPECT_FALSE(Down(VK_MENU));
    Key(WM_CHAR, 'A');       // not a key message
    Key(WM_KEYDOWN, 0x1FF);  // beyond the virtual keys
    EXPECT_FALSE(Down('A'));
    EXPECT_EQ(GetKeyState(-1), 0);
    EXPECT_EQ(GetKeyState(256), 0);

    // Every press toggles; the asynchronous state also tells a press since the last query.
    Key(WM_KEYDOWN, VK_CAPITAL);
    Key(WM_KEYUP, VK_CAPITAL);
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
    EXPECT_EQ(GetAsyncKeyState(VK_CAPITAL), 1);
    EXPECT_EQ(GetAsyncKeyState(VK_CAPITAL), 0);
    Key(WM_KEYDOWN, VK_CAPITAL);
    EXPECT_EQ(uint16_t(GetKeyState(VK_CAPITAL)), 0x8000);
    EXPECT_EQ(uint16_t(GetAsyncKeyState(VK_CAPITAL)), 0x8001);
    EXPECT_EQ(uint16_t(GetAsyncKeyState(VK_CAPITAL)), 0x8000);

    ResetWindowLayer();
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
    EXPECT_FALSE(Down(VK_CONTROL));
}

TEST(SystemParameters, MouseTrailsAreAStoredSetting)
{
    int trails = -1;
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETMOUSETRAILS, 7, nullptr, 0));
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETMOUSETRAILS, 0, &trails, 0));
    EXPECT_EQ(trails, 7);
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETMOUSETRAILS, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER_WINDOW);
    EXPECT_FALSE(SystemParametersInfoW(SPI_SETMOUSETRAILS, 0x80000000u, nullptr, 0));
    EXPECT_FALSE(SystemParametersInfoW(0x1234, 0, &trails, 0));
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETMOUSETRAILS, 0, nullptr, 0));
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETMOUSETRAILS, 0, &trails, 0));
    EXPECT_EQ(trails, 0);
}
