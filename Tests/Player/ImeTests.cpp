// The input method in the game window: compositions driven through the window layer's input
// context (Null provider) into a window procedure with the game window's default path, the GUI's
// events recorded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Windows/Ime.h"
#include "PlatformDependent/Win/Ime.h"
#include "PlatformDependent/WinPlayer/MessageLoop.h"
#include "PlatformDependent/WinPlayer/PlayerShell.h"
#include "Tests/Player/InputTestSupport.h"

namespace
{
// The game window's default path, running.
LRESULT GameWindowPath(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PlayerWindowDefaultPath(window, message, wParam, lParam);
}

struct ScreenWithFullscreen : ScreenManager
{
    bool fullscreen = false;
    bool IsFullscreen() override { return fullscreen; }
};

class ImeTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        EngineServices services = {};
        services.gui = &m_GUI;
        SetEngineServices(services);
        m_Screen = new ScreenWithFullscreen();
        SetScreenManager(m_Screen);

        WNDCLASSEXW windowClass = {};
        windowClass.lpfnWndProc = &GameWindowPath;
        windowClass.lpszClassName = L"ImeTestWindow";
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
        m_Game = CreateWindowExW(0, L"ImeTestWindow", L"", WS_POPUP, 100, 50, kWidth, kHeight, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(m_Game, nullptr);
        m_Input->SetTextFieldInput(true);
        GetPlayerShellState().running = true;
    }
    void TearDown() override
    {
        ResetPlayerShellState();
        InputFixture::TearDown();
    }

    void Pump()
    {
        MSG message;
        for (int guard = 0; guard < 200 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++guard)
            DispatchMessageW(&message);
    }

    // The GUI's typed characters so far (key-down events with a character), then forgotten.
    std::vector<uint16_t> TakeCharacters()
    {
        std::vector<uint16_t> characters;
        for (const InputEvent& event : m_GUI.events)
        {
            if (event.type == InputEvent::kKeyDown && event.character != 0)
                characters.push_back(event.character);
        }
        m_GUI.events.clear();
        return characters;
    }

    RecordingGUIEvents m_GUI;
    ScreenWithFullscreen* m_Screen = nullptr;
    HWND m_Game = nullptr;
};
} // namespace

TEST_F(ImeTest, CommittedTextReachesTheGUIOncePerUnitAndTheCompositionStaysUntilTheEnd)
{
    SimulateImeComposition(m_Game, "\xE3\x81\xAB"); // に
    Pump();
    EXPECT_EQ(m_Input->GetCompositionString(), "\xE3\x81\xAB");
    EXPECT_TRUE(TakeCharacters().empty());

    // The commit carries 日 and a character outside the basic plane (two units).
    SimulateImeCommit(m_Game, "\xE6\x97\xA5\xF0\x9F\x98\x80");
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(message.message, UINT(WM_IME_COMPOSITION));
    DispatchMessageW(&message);
    // The composition string is kept until the end of the composition; the characters came
    // once (the default handling's WM_CHARs were not made) and the typed text is not touched.
    EXPECT_EQ(m_Input->GetCompositionString(), "\xE3\x81\xAB");
    Pump();
    EXPECT_EQ(TakeCharacters(), (std::vector<uint16_t>{0x65E5, 0xD83D, 0xDE00}));
    EXPECT_EQ(m_Input->GetCompositionString(), "");
    EXPECT_EQ(m_Input->GetInputString(), "");
}

TEST_F(ImeTest, AClickCommitsTheCompositionBeforeTheClickGoesOn)
{
    SimulateImeComposition(m_Game, "ka");
    Pump();
    m_GUI.events.clear();
    SendMessageW(m_Game, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    std::vector<int32_t> types;
    for (const InputEvent& event : m_GUI.events)
        types.push_back(event.type);
    // The composed text as typed characters, then the click's own event (which may take the
    // keyboard focus away from the text field).
    EXPECT_EQ(types, (std::vector<int32_t>{InputEvent::kKeyDown, InputEvent::kKeyDown, InputEvent::kMouseDown}));
    EXPECT_EQ(TakeCharacters(), (std::vector<uint16_t>{'k', 'a'}));
    EXPECT_EQ(m_Input->GetCompositionString(), "ka"); // until the end message arrives
    Pump();
    EXPECT_EQ(m_Input->GetCompositionString(), "");
    EXPECT_FALSE(WindowLayer::IsImeComposing());
    EXPECT_TRUE(TakeCharacters().empty()); // nothing committed twice

    // A click without a composition commits nothing.
    SendMessageW(m_Game, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
    EXPECT_TRUE(TakeCharacters().empty());
}

TEST_F(ImeTest, CandidateNotificationsAreSwallowedOnlyInFullScreen)
{
    for (bool fullscreen : {false, true})
    {
        m_Screen->fullscreen = fullscreen;
        for (WPARAM notification : {WPARAM(IMN_CHANGECANDIDATE), WPARAM(IMN_CLOSECANDIDATE),
                                    WPARAM(IMN_OPENCANDIDATE), WPARAM(2), WPARAM(6)})
        {
            LRESULT result = -1;
            bool candidate = notification >= 3 && notification <= 5;
            EXPECT_EQ(HandleIMEMessages(m_Game, WM_IME_NOTIFY, notification, 0, result), fullscreen && candidate)
                << fullscreen << " " << notification;
        }
    }
}

TEST_F(ImeTest, TheCharPositionIsTheTextFieldCursorBelowTheLine)
{
    m_Input->SetTextFieldCursorPos(Vector2f(12.9f, 20.5f));
    IMECHARPOSITION position = {};
    position.dwSize = sizeof(position);
    LRESULT result = 0;
    ASSERT_TRUE(HandleIMEMessages(m_Game, WM_IME_REQUEST, IMR_QUERYCHARPOSITION, reinterpret_cast<LPARAM>(&position),
                                  result));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(position.pt.x, 100 + 12); // window left edge, truncated cursor
    EXPECT_EQ(position.pt.y, 50 + 20 + 30);

    // The layer asks after a composition update and keeps the answer for the candidate list.
    SimulateImeComposition(m_Game, "a");
    POINT placed = {};
    ASSERT_TRUE(GetImeCandidatePosition(&placed));
    EXPECT_EQ(placed.x, 112);
    EXPECT_EQ(placed.y, 100);

    // Other requests and a cursor out of range are answered safely.
    EXPECT_FALSE(HandleIMEMessages(m_Game, WM_IME_REQUEST, 7, reinterpret_cast<LPARAM>(&position), result));
    m_Input->SetTextFieldCursorPos(Vector2f(1e30f, -1e30f));
    EXPECT_TRUE(HandleIMEMessages(m_Game, WM_IME_REQUEST, IMR_QUERYCHARPOSITION, reinterpret_cast<LPARAM>(&position),
                                  result));
    EXPECT_EQ(position.pt.x, INT32_MAX);
    EXPECT_EQ(position.pt.y, INT32_MIN + 80);
}

TEST_F(ImeTest, WithoutATextFieldEveryMessagePassesAndTheTextArrivesAsTyping)
{
    m_Input->SetTextFieldInput(false);
    m_Screen->fullscreen = true;
    IMECHARPOSITION position = {};
    const std::pair<UINT, WPARAM> messages[] = {
        {WM_IME_STARTCOMPOSITION, 0}, {WM_IME_COMPOSITION, 0},   {WM_IME_ENDCOMPOSITION, 0},
        {WM_IME_NOTIFY, IMN_OPENCANDIDATE}, {WM_IME_REQUEST, IMR_QUERYCHARPOSITION},
    };
    for (const auto& [message, wParam] : messages)
    {
        LRESULT result = 0;
        EXPECT_FALSE(HandleIMEMessages(m_Game, message, wParam, reinterpret_cast<LPARAM>(&position), result)) << message;
    }

    // The system's default turns the committed text into WM_CHARs: typed text, one GUI event each.
    SimulateImeCommit(m_Game, "ab");
    Pump();
    EXPECT_EQ(TakeCharacters(), (std::vector<uint16_t>{'a', 'b'}));
    EXPECT_EQ(m_Input->GetInputString(), "ab");
    EXPECT_EQ(m_Input->GetCompositionString(), "");

    // No input manager: nothing is handled.
    SetManagerSlot(kInputManagerSlot, nullptr);
    LRESULT result = 0;
    EXPECT_FALSE(HandleIMEMessages(m_Game, WM_IME_STARTCOMPOSITION, 0, 0, result));
    SetManagerSlot(kInputManagerSlot, m_Input);
}
