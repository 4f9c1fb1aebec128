#pragma once
// The translation of SDL events into window messages: one table of event handlers and one table
// of keys (SDL scancode -> virtual key, PC set-1 scan code, extended bit). It needs no video and
// keeps no state, so it is tested with synthetic SDL_Event structs.
//
// Keys: WM_KEYDOWN/WM_KEYUP, or WM_SYSKEYDOWN/WM_SYSKEYUP while Alt is held without Ctrl, for
// the Alt keys themselves and for F10. wParam is the virtual key (VK_SHIFT, VK_CONTROL, VK_MENU
// for the modifiers, told apart by scan code and extended bit as Windows does; the keypad gives
// the navigation keys while Num Lock is off). lParam: repeat count 1, scan code in bits 16-23,
// KF_EXTENDED_BIT, KF_ALTDOWN_BIT while Alt is held (the event's modifiers include the key itself
// on a press, as SDL reports them), KF_REPEAT_BIT for an SDL repeat and for every release,
// KF_UP_BIT for a release.
// Text input: one WM_CHAR per UTF-16 unit (a surrogate pair gives two); control characters are
// left out, as the key-downs give them (TranslateMessage).
// Mouse: WM_MOUSEMOVE and the button messages with MK_* flags in wParam (the buttons held after
// the event, MK_SHIFT and MK_CONTROL) and client x, y in lParam; an even click count on a press
// gives the ...DBLCLK message when the window's class asks for double clicks; the wheel gives
// WM_MOUSEWHEEL / WM_MOUSEHWHEEL with the delta (120 per notch) in the high word of wParam and
// the cursor's screen position in lParam.
// Text editing (the system's input method, Ime.h): a non-empty SDL_TEXTEDITING is a composition
// update, an empty one while composing a cancel (WM_IME_ENDCOMPOSITION), and SDL_TEXTINPUT while
// composing the commit (WM_IME_COMPOSITION with GCS_RESULTSTR) instead of WM_CHAR messages; all
// delivered as kSDLImeComposition with the text left in the event.
// Window events: see SDLDelivery. Joysticks, game controllers and everything else translate to
// nothing.

#include <SDL_events.h>

#include <vector>

#include "Platform/Windows/Ime.h"
#include "Platform/Windows/Window.h"

// What the provider does with a translated message.
enum SDLDelivery
{
    kSDLQueueInput,     // input message queued for the target window (keyboard: the focus window)
    kSDLPostMessage,    // PostMessageW to the event's window (WM_CLOSE)
    kSDLActivate,       // SetWindowActivation(window, true)  (message WM_ACTIVATE, WA_ACTIVE)
    kSDLDeactivate,     // SetWindowActivation(window, false) (message WM_ACTIVATE, WA_INACTIVE)
    kSDLInvalidate,     // InvalidateRect(window, whole)      (message WM_PAINT)
    kSDLClientResized,  // the native client area now has this size / state: the provider updates
                        // the window rectangle and sends WM_SIZE (wParam SIZE_*, lParam size)
                        // when it differs from what the window has
    kSDLClientMoved,    // the native client area's screen origin is lParam (x, y); the provider
                        // updates the window rectangle and sends nothing (message WM_MOVE)
    kSDLImeComposition, // the event's text goes to the input context: an update (WM_IME_COMPOSITION,
                        // GCS_COMPSTR), a cancel (WM_IME_ENDCOMPOSITION) or the commit
                        // (WM_IME_COMPOSITION, GCS_RESULTSTR); sent to the focus window
};

struct SDLTranslatedMessage
{
    SDLDelivery delivery;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the translation needs to know besides the event.
struct SDLTranslationContext
{
    bool doubleClicks = false;    // the target window's class has CS_DBLCLKS
    uint32_t mouseButtons = 0;    // SDL_BUTTON() mask of the buttons held besides the event's own
    uint16_t keyModifiers = 0;    // SDL_Keymod of mouse events (MK_SHIFT, MK_CONTROL)
    POINT clientOrigin = {0, 0};  // screen position of the window's client area (wheel lParam)
    POINT clientSize = {0, 0};    // client width and height (a restore reports them in WM_SIZE)
    bool imeComposing = false;    // a composition of the input method is in progress
};

// Appends the event's messages to out (nothing for events the shell does not use).
void TranslateSDLEvent(const SDL_Event& event, const SDLTranslationContext& context,
                       std::vector<SDLTranslatedMessage>& out);

// The key table: the virtual key, set-1 scan code and extended bit of an SDL key (keycode used for
// letters and digits so that the layout decides them, as on Windows). False for keys without a
// virtual key.
struct SDLKeyTranslation
{
    UINT virtualKey;
    uint8_t scanCode;
    bool extended;
};
bool TranslateSDLKey(SDL_Scancode scancode, SDL_Keycode keycode, uint16_t modifiers, SDLKeyTranslation* key);

// Decodes UTF-8 into UTF-16 units (malformed sequences give U+FFFD).
std::vector<uint16_t> UTF8ToUTF16Units(const char* text);
