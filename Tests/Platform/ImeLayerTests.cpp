// The input method context: SDL text editing in the translation table, and on the Null provider
// the message order of compositions and commits, the default WM_CHARs of a result and the
// candidate placement.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Windows/Ime.h"
#include "Platform/Windows/SDLEventTranslation.h"
#include "Platform/Windows/Window.h"

namespace
{
// What the window saw: "START", "COMP <composition> | <result>", "END", "CHAR <unit>", "REQUEST".
std::vector<std::string> gSeen;
// Answers WM_IME_REQUEST(IMR_QUERYCHARPOSITION) when set.
std::function<bool(IMECHARPOSITION*)> gAnswer;

// Reads one string of the window's input context as printable text. It first asks for the size in
// bytes with no buffer, then fetches that many bytes into UTF-16 units, so "ni" is 4 bytes and 2
// units. An empty string or a negative error result both give "".
std::string ReadString(HWND window, DWORD index)
{
    HIMC context = ImmGetContext(window);
    LONG bytes = ImmGetCompositionStringW(context, index, nullptr, 0);
    std::vector<uint16_t> units(bytes > 0 ? size_t(bytes) / 2 : 0);
    if (!units.empty())
    {
        EXPECT_EQ(ImmGetCompositionStringW(context, index, units.data(), DWORD(bytes)), bytes);
    }
    ImmReleaseContext(window, context);
    std::string text;
    // ASCII units are kept as they are and others are written as "U+" and the unit in decimal, not
    // hexadecimal: 0xD83D becomes "U+55357". This lets the expected lists show the two halves of a
    // surrogate pair separately.
    for (uint16_t unit : units)
        text += unit < 0x80 ? std::string(1, char(unit)) : "U+" + std::to_string(unit);
    return text;
}

// Records the input method messages in gSeen and passes all but WM_IME_REQUEST on to
// DefWindowProcW. That last step matters: the WM_CHARs expected after a result come from the
// default handling, so returning early from WM_IME_COMPOSITION would lose them.
LRESULT ImeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_IME_STARTCOMPOSITION:
        gSeen.push_back("START");
        break;
    case WM_IME_COMPOSITION:
        // The strings are read when the message is handled, not when it was queued. The result is
        // read only if lParam announces one; "-" marks an update without a result, which keeps it
        // apart from an empty result.
        gSeen.push_back("COMP " + ReadString(window, GCS_COMPSTR) + " | " +
                        ((lParam & GCS_RESULTSTR) ? ReadString(window, GCS_RESULTSTR) : std::string("-")));
        break;
    case WM_IME_ENDCOMPOSITION:
        gSeen.push_back("END");
        break;
    case WM_CHAR:
        gSeen.push_back("CHAR " + std::to_string(wParam));
        break;
    case WM_IME_REQUEST:
        gSeen.push_back("REQUEST");
        // Returning 1 tells the caller that the structure behind lParam was filled in. Without an
        // answer function, or when it returns false, the request is recorded but counts as
        // unanswered.
        if (wParam == IMR_QUERYCHARPOSITION && gAnswer && gAnswer(reinterpret_cast<IMECHARPOSITION*>(lParam)))
            return 1;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class ImeLayerTest : public ::testing::Test
{
protected:
    // The window layer, gSeen and gAnswer outlive a single test, so each is put back before the
    // class is registered again and a fresh window is made.
    void SetUp() override
    {
        ResetWindowLayer();
        gSeen.clear();
        gAnswer = nullptr;
        WNDCLASSEXW windowClass = {0, ImeProc, 0, GetModuleHandleW(nullptr), L"KorvuImeClass"};
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
        m_Window = CreateWindowExW(0, L"KorvuImeClass", L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(m_Window, nullptr);
    }
    void TearDown() override
    {
        gAnswer = nullptr;
        ResetWindowLayer();
    }

    // Dispatches what is queued, including messages posted while dispatching, and hands over the
    // record, leaving gSeen empty for the next step. Entries made by direct calls to ImeProc
    // before the drain, such as "REQUEST", come first in the result. The limit of 100 messages
    // keeps a window that posts endlessly from hanging the test.
    std::vector<std::string> Drain()
    {
        MSG message;
        for (int guard = 0; guard < 100 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++guard)
            DispatchMessageW(&message);
        std::vector<std::string> seen;
        seen.swap(gSeen);
        return seen;
    }

    HWND m_Window = nullptr;
};

// Builds the SDL event for a composition update. The event is zeroed and at most size - 1 bytes
// are copied, so the text stays terminated even when it is cut.
SDL_Event Editing(const char* text)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_TEXTEDITING;
    strncpy(event.edit.text, text, sizeof(event.edit.text) - 1);
    return event;
}

SDL_Event TextInput(const char* text)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_TEXTINPUT;
    strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    return event;
}
} // namespace

// Runs the translation alone, without a window. Input context messages and ordinary characters are
// told apart by their delivery kind, and a message of another kind fails the case.
TEST(ImeTranslation, EditingGoesToTheContextAndACommitGivesNoCharacters)
{
    SDLTranslationContext idle;
    SDLTranslationContext composing;
    composing.imeComposing = true;
    struct Case
    {
        const char* name;
        SDL_Event event;
        SDLTranslationContext context;
        std::vector<std::pair<UINT, LPARAM>> expected; // message, lParam; all kSDLImeComposition
        size_t chars;                                   // ordinary WM_CHAR messages
    };
    // Empty editing text depends on the context: it ends a running composition but gives nothing
    // when idle. A commit while composing gives a result message and no WM_CHAR, since the
    // window's default handling makes those later; translating them here too would enter the text
    // twice.
    const Case cases[] = {
        {"update", Editing("ni"), idle, {{WM_IME_COMPOSITION, GCS_COMPSTR}}, 0},
        {"update while composing", Editing("nih"), composing, {{WM_IME_COMPOSITION, GCS_COMPSTR}}, 0},
        {"empty while idle", Editing(""), idle, {}, 0},
        {"empty while composing cancels", Editing(""), composing, {{WM_IME_ENDCOMPOSITION, 0}}, 0},
        {"commit", TextInput("\xE6\x97\xA5"), composing, {{WM_IME_COMPOSITION, GCS_RESULTSTR}}, 0},
        {"ordinary typing", TextInput("ab"), idle, {}, 2},
    };
    for (const Case& c : cases)
    {
        std::vector<SDLTranslatedMessage> got;
        TranslateSDLEvent(c.event, c.context, got);
        std::vector<std::pair<UINT, LPARAM>> ime;
        size_t chars = 0;
        for (const SDLTranslatedMessage& m : got)
        {
            if (m.delivery == kSDLImeComposition)
                ime.emplace_back(m.message, m.lParam);
            else if (m.delivery == kSDLQueueInput && m.message == WM_CHAR)
                ++chars;
            else
                ADD_FAILURE() << c.name << ": unexpected message " << m.message;
        }
        EXPECT_EQ(ime, c.expected) << c.name;
        EXPECT_EQ(chars, c.chars) << c.name;
    }
}

TEST_F(ImeLayerTest, CompositionThenCommitComeInOrderAndTheDefaultTurnsTheResultIntoCharacters)
{
    SimulateImeComposition(m_Window, "n");
    SimulateImeComposition(m_Window, "ni");
    // The candidate list is asked for after each update, before the messages are taken.
    EXPECT_EQ(gSeen, (std::vector<std::string>{"REQUEST", "REQUEST"}));
    gSeen.clear();
    // Both updates read "ni" because the first message is handled only after the second update has
    // replaced the composition string. START comes once, as the second update continues the same
    // composition.
    EXPECT_EQ(Drain(), (std::vector<std::string>{"START", "COMP ni | -", "COMP ni | -"}));

    // The commit (a character outside the basic plane: two units) replaces the composition; the
    // default handling posts one WM_CHAR per unit, before the end of the composition.
    SimulateImeCommit(m_Window, "a\xF0\x9F\x98\x80");
    // The emoji is U+1F600, which UTF-16 stores as 0xD83D 0xDE00, or 55357 and 56832 in decimal.
    // With "a" that makes three units and so three WM_CHARs.
    EXPECT_EQ(Drain(), (std::vector<std::string>{"COMP  | aU+55357U+56832", "CHAR 97", "CHAR 55357",
                                                 "CHAR 56832", "END"}));
    EXPECT_EQ(ReadString(m_Window, GCS_COMPSTR), "");

    // Two commits queued before either is taken keep their own text.
    SimulateImeCommit(m_Window, "x");
    SimulateImeCommit(m_Window, "yz");
    // With no composition open, each simulated commit first goes through a request, a start and an
    // update. Those updates read as empty because both commits have cleared the composition string
    // before the queue is taken, while each result stays with its own message.
    EXPECT_EQ(Drain(), (std::vector<std::string>{"REQUEST", "REQUEST", "START", "COMP  | -", "COMP  | x", "CHAR 120",
                                                 "END", "START", "COMP  | -", "COMP  | yz", "CHAR 121", "CHAR 122",
                                                 "END"}));

    // Without a composition a commit is ordinary typing: nothing from the context.
    EXPECT_FALSE(WindowLayer::ImeCompositionCommitted(m_Window, "q"));
    EXPECT_EQ(Drain(), std::vector<std::string>{});
}

// Covers both ways to end a composition from the program: closing the context and then clearing
// it, or clearing alone.
TEST_F(ImeLayerTest, ClosingOrClearingEndsTheCompositionOnceWithoutAResult)
{
    for (bool close : {true, false})
    {
        SimulateImeComposition(m_Window, "ka");
        // Discards the start and update messages so that the later drain shows just the ending.
        Drain();
        HIMC context = ImmGetContext(m_Window);
        if (close)
        {
            EXPECT_TRUE(ImmSetOpenStatus(context, false));
        }
        // Setting an empty string cancels the composition. After a close there is nothing left to
        // cancel: the call still succeeds but must not queue a second END.
        EXPECT_TRUE(ImmSetCompositionStringW(context, SCS_SETSTR, u"", 0, nullptr, 0));
        ImmReleaseContext(m_Window, context);
        EXPECT_EQ(Drain(), std::vector<std::string>{"END"}) << close;
        EXPECT_EQ(ReadString(m_Window, GCS_COMPSTR), "");
        EXPECT_FALSE(WindowLayer::IsImeComposing());
    }
    // The next composition from the system starts again.
    SimulateImeComposition(m_Window, "a");
    EXPECT_EQ(Drain(), (std::vector<std::string>{"REQUEST", "START", "COMP a | -"}));
}

TEST_F(ImeLayerTest, CompositionStringReadsInBytesAndRefusesBadArguments)
{
    SimulateImeComposition(m_Window, "abc");
    HIMC context = ImmGetContext(m_Window);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), 6);
    uint16_t buffer[3] = {0, 0, 0};
    // Only whole units are copied.
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, buffer, 5), 4);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(buffer[1], 'b');
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(ImmGetCompositionStringW(context, 0x1234, buffer, sizeof(buffer)), IMM_ERROR_GENERAL);
    EXPECT_EQ(ImmGetCompositionStringW(nullptr, GCS_COMPSTR, buffer, sizeof(buffer)), IMM_ERROR_GENERAL);
    EXPECT_FALSE(ImmSetCompositionStringW(context, 0x1234, u"", 0, nullptr, 0));
    // A null string is refused when its length is not zero, here 4 bytes.
    EXPECT_FALSE(ImmSetCompositionStringW(context, SCS_SETSTR, nullptr, 4, nullptr, 0));
    EXPECT_EQ(ImmGetContext(nullptr), nullptr);
    ImmReleaseContext(m_Window, context);
}

TEST_F(ImeLayerTest, AnsweredCharPositionPlacesTheCandidates)
{
    POINT where = {};
    // The position is requested while the composition is being updated, so no queue needs draining
    // in this test. An answer function set afterwards takes effect with the next update.
    SimulateImeComposition(m_Window, "a");
    EXPECT_FALSE(GetImeCandidatePosition(&where)); // not answered

    gAnswer = [](IMECHARPOSITION* position) {
        EXPECT_EQ(position->dwSize, sizeof(IMECHARPOSITION));
        position->pt = POINT{120, 340};
        return true;
    };
    SimulateImeComposition(m_Window, "ab");
    ASSERT_TRUE(GetImeCandidatePosition(&where));
    EXPECT_EQ(where.x, 120);
    EXPECT_EQ(where.y, 340);
}
