// The window layer's keyboard state, mouse capture and system settings that the input code
// reads (Null provider).

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "Platform/Windows/KeyState.h"
#include "Platform/Windows/SystemParameters.h"
#include "Platform/Windows/VirtualKeys.h"
#include "Platform/Windows/Window.h"
#include "Platform/Windows/WindowInternal.h"
#include "Platform/Windows/X11KeyState.h"

namespace
{
struct CaptureChange
{
    HWND window;
    HWND newCapture;
};
std::vector<CaptureChange> gCaptureChanges;

LRESULT CaptureRecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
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
        windowClass.lpfnWndProc = &CaptureRecordingProc;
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

namespace
{
// A server with the keycodes of a common PC keymap and no right Alt keysym (AltGr instead).
X11KeyboardState ServerState(std::initializer_list<X11ModifierKey> held)
{
    X11KeyboardState state;
    const uint8_t keycodes[kX11ModifierKeyCount] = {50, 62, 37, 105, 64, 0, 108, 133, 134};
    std::copy(std::begin(keycodes), std::end(keycodes), std::begin(state.keycodes));
    for (X11ModifierKey key : held)
        state.keymap[keycodes[key] / 8] |= uint8_t(1u << (keycodes[key] % 8));
    return state;
}

X11KeyboardState gServer;
bool gServerAnswers = true;
int gServerQueries = 0;
bool ScriptedServer(X11KeyboardState* state)
{
    ++gServerQueries;
    *state = gServer;
    return gServerAnswers;
}
} // namespace

TEST(X11KeyState, ServerKeysMapToTheVirtualKeysOfTheirSides)
{
    const int keys[] = {VK_SHIFT, VK_LSHIFT, VK_RSHIFT, VK_CONTROL, VK_LCONTROL, VK_RCONTROL,
                        VK_MENU,  VK_LMENU,  VK_RMENU,  VK_LWIN,    VK_RWIN};
    struct Case
    {
        std::initializer_list<X11ModifierKey> held;
        std::vector<int> down;
    };
    const Case cases[] = {
        {{}, {}},
        {{kX11ShiftLeft}, {VK_SHIFT, VK_LSHIFT}},
        {{kX11ShiftRight}, {VK_SHIFT, VK_RSHIFT}},
        {{kX11ControlLeft, kX11ControlRight}, {VK_CONTROL, VK_LCONTROL, VK_RCONTROL}},
        {{kX11AltLeft}, {VK_MENU, VK_LMENU}},
        {{kX11AltGr}, {VK_MENU, VK_RMENU}},
        {{kX11SuperLeft, kX11SuperRight}, {VK_LWIN, VK_RWIN}},
        // A keysym the keyboard lacks (keycode 0) is never down, even with bit 0 set.
        {{kX11AltRight}, {}},
    };
    for (const Case& c : cases)
    {
        X11KeyboardState state = ServerState(c.held);
        for (int key : keys)
        {
            const bool expected = std::find(c.down.begin(), c.down.end(), key) != c.down.end();
            EXPECT_EQ(IsX11ModifierDown(state, key), expected) << "key " << key << " with " << c.held.size() << " held";
            EXPECT_TRUE(IsX11ModifierVirtualKey(key));
        }
        EXPECT_FALSE(IsX11ModifierDown(state, 'A'));
        EXPECT_FALSE(IsX11ModifierVirtualKey('A'));
    }
}

TEST_F(WindowInputState, ModifiersHeldOnlyAtTheServerCountForTheAsynchronousState)
{
    // The Null provider has no display: nothing asks a server.
    EXPECT_EQ(GetX11KeyboardQuery(), nullptr);

    gServer = ServerState({kX11AltLeft, kX11ShiftRight});
    gServerAnswers = true;
    gServerQueries = 0;
    SetX11KeyboardQueryForTests(&ScriptedServer);
    EXPECT_EQ(uint16_t(GetAsyncKeyState(VK_MENU)), 0x8000);
    EXPECT_EQ(uint16_t(GetAsyncKeyState(VK_LMENU)), 0x8000);
    EXPECT_EQ(GetAsyncKeyState(VK_RMENU), 0);
    EXPECT_EQ(uint16_t(GetAsyncKeyState(VK_SHIFT)), 0x8000);
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
    EXPECT_EQ(GetKeyState(VK_MENU), 0); // the message state stays the messages'
    const int queries = gServerQueries;
    EXPECT_EQ(GetAsyncKeyState('A'), 0);
    EXPECT_EQ(gServerQueries, queries); // only modifiers are asked for

    // A key known from messages needs no server; the press bit stays the messages'.
    Key(WM_KEYDOWN, VK_CONTROL, 0x1D);
    EXPECT_EQ(uint16_t(GetAsyncKeyState(VK_CONTROL)), 0x8001);
    Key(WM_KEYUP, VK_CONTROL, 0x1D);
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);

    // A server that does not answer leaves today's state.
    gServerAnswers = false;
    EXPECT_EQ(GetAsyncKeyState(VK_MENU), 0);
    SetX11KeyboardQueryForTests(nullptr);
    EXPECT_EQ(GetX11KeyboardQuery(), nullptr);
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
