/*
 * Routes input-method messages of a window to the input manager and the GUI event queue while a
 * text field takes keyboard input. HandleIMEMessages obtains the context and releases it after
 * Handle returns, so Handle may return from any case without cleaning up. Composed text goes to
 * the input manager as UTF-8, while committed text is queued as WM_CHAR events. A false return
 * lets the window procedure continue, even where a case has already changed state.
 */
#include "PlatformDependent/Win/Ime.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "PlatformDependent/Win/InputMessages.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
// Below the text field's cursor, where the candidate list does not cover the line.
constexpr LONG kCandidateOffsetY = 30;

// Truncated toward zero and kept in range (NaN gives 0): the cursor comes from scripts.
LONG ToCoordinate(double value)
{
    // Only NaN differs from itself; clamp would let it through, and converting it to an integer is
    // undefined.
    if (!(value == value))
        return 0;
    return LONG(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

// The context's string of the index as UTF-16 units (empty when there is none).
std::vector<UTF16> ReadCompositionString(HIMC context, DWORD index)
{
    std::vector<UTF16> units;
    // With no buffer the call returns the size in bytes, not units: 6 bytes make 3 units. Error
    // codes are negative, so the check below covers them too.
    LONG bytes = ImmGetCompositionStringW(context, index, nullptr, 0);
    if (bytes <= 0)
        return units;
    units.resize(size_t(bytes) / sizeof(UTF16));
    LONG copied = ImmGetCompositionStringW(context, index, units.data(), DWORD(units.size() * sizeof(UTF16)));
    // Trims to what the second call really copied; a failure there yields an empty result.
    units.resize(copied > 0 ? size_t(copied) / sizeof(UTF16) : 0);
    return units;
}

// Each unit as a typed character for the GUI, in order.
void QueueCharacters(HWND window, const std::vector<UTF16>& units)
{
    // A character outside the basic plane arrives as two events, its surrogates in order.
    for (UTF16 unit : units)
        QueueGUIInputEvent(window, WM_CHAR, unit, 0);
}

bool Handle(HWND window, HIMC context, InputManager& input, UINT message, WPARAM wParam, LPARAM lParam,
            LRESULT& result)
{
    switch (message)
    {
    case WM_IME_STARTCOMPOSITION:
        result = 0;
        return true;
    case WM_IME_COMPOSITION:
    {
        std::vector<UTF16> composition = ReadCompositionString(context, GCS_COMPSTR);
        if (!composition.empty())
        {
            std::string utf8;
            UTF16ToUTF8String(composition, utf8);
            input.SetCompositionString(utf8);
        }
        // One message can carry both a composition and a result, so this is tested independently
        // of the block above.
        if (DWORD(lParam) & GCS_RESULTSTR)
            QueueCharacters(window, ReadCompositionString(context, GCS_RESULTSTR));
        result = 0;
        return true;
    }
    case WM_IME_ENDCOMPOSITION:
        // Clears the text the GUI draws, yet still lets the default handling see the message.
        input.SetCompositionString(std::string());
        return false;
    case WM_IME_NOTIFY:
        if (wParam == IMN_CHANGECANDIDATE || wParam == IMN_CLOSECANDIDATE || wParam == IMN_OPENCANDIDATE)
        {
            // No candidate window over a full-screen game.
            ScreenManager* screen = GetScreenManagerPtr();
            if (screen != nullptr && screen->IsFullscreen())
            {
                result = 0;
                return true;
            }
        }
        return false;
    case WM_IME_REQUEST:
    {
        if (wParam != IMR_QUERYCHARPOSITION)
            return false;
        IMECHARPOSITION* position = reinterpret_cast<IMECHARPOSITION*>(lParam);
        RECT rect;
        if (position == nullptr || !GetWindowRect(window, &rect))
            return false;
        const Vector2f& cursor = input.GetTextFieldCursorPos();
        // The cursor is truncated before the window edge is added: 10.7 with a left edge of -100
        // gives -90, not -89. Adding as doubles avoids integer overflow before the outer clamp.
        position->pt.x = ToCoordinate(double(ToCoordinate(cursor.x)) + rect.left);
        position->pt.y = ToCoordinate(double(ToCoordinate(cursor.y)) + rect.top + kCandidateOffsetY);
        // Nonzero tells the input method that the position was filled in.
        result = 1;
        return true;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    {
        // A click ends the composition: what was composed is committed as typed first.
        std::vector<UTF16> composition = ReadCompositionString(context, GCS_COMPSTR);
        if (!composition.empty())
        {
            // Uses the copy read above, so closing the input method and emptying its string
            // afterwards cannot lose text. The click itself still goes on to the window procedure.
            QueueCharacters(window, composition);
            ImmSetOpenStatus(context, false);
            ImmSetCompositionStringW(context, SCS_SETSTR, u"", 0, nullptr, 0);
        }
        return false;
    }
    default:
        return false;
    }
}
} // namespace

bool HandleIMEMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    HIMC context = ImmGetContext(window);
    InputManager* input = GetInputManagerPtr();
    bool handled = false;
    if (input != nullptr && input->GetTextFieldInput())
        handled = Handle(window, context, *input, message, wParam, lParam, result);
    if (context != nullptr)
        ImmReleaseContext(window, context);
    return handled;
}
