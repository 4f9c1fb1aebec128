// The SDL event translation, checked with synthetic events (no video).

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Windows/SDLEventTranslation.h"
#include "Platform/Windows/VirtualKeys.h"

namespace
{
// Builds a synthetic key event. The event is zeroed first, so fields a case doesn't set reach the
// translator as 0 rather than as stack contents, which keeps each case repeatable.
SDL_Event Key(Uint32 type, SDL_Scancode scancode, SDL_Keycode keycode, Uint16 modifiers = 0, Uint8 repeat = 0)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    // Derived from the type, so an event can't say key-down in one field and released in the
    // other.
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = keycode;
    event.key.keysym.mod = modifiers;
    return event;
}
// The keycode defaults to 0. Cases that leave it out, such as escape or the arrows, therefore show
// that the scancode alone is enough to find the virtual key.
SDL_Event Down(SDL_Scancode scancode, SDL_Keycode keycode = 0, Uint16 modifiers = 0)
{
    return Key(SDL_KEYDOWN, scancode, keycode, modifiers);
}
SDL_Event Up(SDL_Scancode scancode, SDL_Keycode keycode = 0, Uint16 modifiers = 0)
{
    return Key(SDL_KEYUP, scancode, keycode, modifiers);
}

// Copies at most one byte less than the field holds. Since the event was zeroed, the text stays
// terminated even when the source is cut off.
SDL_Event Text(const char* text)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_TEXTINPUT;
    strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    return event;
}

// The held buttons travel in the event itself as an SDL button mask. The "move" case relies on
// this: its context holds no buttons, yet MK_LBUTTON is expected.
SDL_Event Motion(int x, int y, Uint32 state)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.state = state;
    return event;
}

// The click count is what SDL reports for a run of clicks: 2 marks the second press of a double
// click. Whether it matters depends on the context's doubleClicks flag.
SDL_Event Button(Uint32 type, Uint8 button, Uint8 clicks, int x, int y)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = clicks;
    event.button.x = x;
    event.button.y = y;
    return event;
}

// Takes whole notches and precise notches separately, so a case can make them differ, as "half a
// notch" does with 0 and 0.5.
SDL_Event Wheel(int x, int y, float preciseX, float preciseY, Uint32 direction = SDL_MOUSEWHEEL_NORMAL)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_MOUSEWHEEL;
    event.wheel.x = x;
    event.wheel.y = y;
    event.wheel.preciseX = preciseX;
    event.wheel.preciseY = preciseY;
    event.wheel.direction = direction;
    // A fixed pointer position in window coordinates. Wheel cases expect it in lParam with the
    // context's client origin added: 5 + 100 and 6 + 200 give MAKELPARAM(105, 206).
    event.wheel.mouseX = 5;
    event.wheel.mouseY = 6;
    return event;
}

// The meaning of data1 and data2 depends on the window event: width and height for a size change,
// x and y for a move. Events without such data leave them at 0.
SDL_Event Window(Uint8 windowEvent, int data1 = 0, int data2 = 0)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_WINDOWEVENT;
    event.window.event = windowEvent;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

SDL_Event OfType(Uint32 type)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    return event;
}

// One row of a table test: the event, the translation state around it and the messages it must
// give. The context comes last with a default, so most rows can leave it out; inserting a field
// earlier would shift the positional initializers of the tables.
struct Case
{
    const char* name;
    SDL_Event event;
    std::vector<SDLTranslatedMessage> expected;
    SDLTranslationContext context = {};
};

SDLTranslatedMessage In(UINT message, WPARAM wParam, LPARAM lParam)
{
    return SDLTranslatedMessage{kSDLQueueInput, message, wParam, lParam};
}
// Takes lParam as an unsigned 32-bit value, so a release such as 0xC01E0001, with bit 31 set, is
// widened with zeros and not sign-extended when LPARAM is wider.
SDLTranslatedMessage KeyMessage(UINT message, UINT virtualKey, uint32_t lParam)
{
    return In(message, virtualKey, LPARAM(lParam));
}

// Formats messages for a failure report. The delivery kind is printed in decimal and the rest in
// hex, so the stream is switched back with std::dec before the next message.
std::string Show(const std::vector<SDLTranslatedMessage>& messages)
{
    std::ostringstream out;
    for (const SDLTranslatedMessage& m : messages)
        out << "{" << m.delivery << ", 0x" << std::hex << m.message << ", 0x" << m.wParam << ", 0x" << m.lParam
            << std::dec << "} ";
    return out.str();
}

// Two lists match when they have the same length and agree in the four fields at each position.
// Order counts: a surrogate pair with its halves swapped is a mismatch.
bool Same(const std::vector<SDLTranslatedMessage>& a, const std::vector<SDLTranslatedMessage>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].delivery != b[i].delivery || a[i].message != b[i].message || a[i].wParam != b[i].wParam ||
            a[i].lParam != b[i].lParam)
            return false;
    }
    return true;
}

// Runs each row through TranslateSDLEvent with a fresh output vector, so messages can't carry over
// between rows. EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the
// row's name identifies it.
void Check(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
    {
        std::vector<SDLTranslatedMessage> got;
        TranslateSDLEvent(c.event, c.context, got);
        EXPECT_TRUE(Same(got, c.expected)) << c.name << "\n  got:      " << Show(got)
                                           << "\n  expected: " << Show(c.expected);
    }
}

// The expected lParam follows the Windows layout: repeat count in bits 0-15, scan code in 16-23,
// extended key in 24, Alt context in 29, previously down in 30, released in 31. For "left arrow
// up", 0xC14B0001 is released and previously down (0xC0), extended (0x01), scan code 0x4B and
// count 1.
TEST(SDLEventTranslation, KeysGiveVirtualKeysScanCodesAndLParamBits)
{
    const Uint16 lalt = KMOD_LALT, ralt = KMOD_RALT, lctrl = KMOD_LCTRL, rctrl = KMOD_RCTRL;
    // Letters follow the keycode while the scan code stays physical: the Q position producing 'a'
    // gives virtual key 'A' with scan code 0x10. The digit row goes by position, so '&' on the 1
    // key still gives '1'. Keypad 7 depends on KMOD_NUM. Alt turns a key into a system key, but
    // not together with Ctrl, where the context bit remains and the message is a plain WM_KEYDOWN.
    Check({
        {"letter", Down(SDL_SCANCODE_A, 'a'), {KeyMessage(WM_KEYDOWN, 'A', 0x001E0001)}},
        {"letter up", Up(SDL_SCANCODE_A, 'a'), {KeyMessage(WM_KEYUP, 'A', 0xC01E0001)}},
        {"repeat", Key(SDL_KEYDOWN, SDL_SCANCODE_A, 'a', 0, 1), {KeyMessage(WM_KEYDOWN, 'A', 0x401E0001)}},
        {"layout decides letters", Down(SDL_SCANCODE_Q, 'a'), {KeyMessage(WM_KEYDOWN, 'A', 0x00100001)}},
        {"digit", Down(SDL_SCANCODE_1, '1'), {KeyMessage(WM_KEYDOWN, '1', 0x00020001)}},
        {"digit row on another layout", Down(SDL_SCANCODE_1, '&'), {KeyMessage(WM_KEYDOWN, '1', 0x00020001)}},
        {"return", Down(SDL_SCANCODE_RETURN, SDLK_RETURN), {KeyMessage(WM_KEYDOWN, VK_RETURN, 0x001C0001)}},
        {"keypad enter", Down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), {KeyMessage(WM_KEYDOWN, VK_RETURN, 0x011C0001)}},
        {"escape", Down(SDL_SCANCODE_ESCAPE), {KeyMessage(WM_KEYDOWN, VK_ESCAPE, 0x00010001)}},
        {"space", Down(SDL_SCANCODE_SPACE, ' '), {KeyMessage(WM_KEYDOWN, VK_SPACE, 0x00390001)}},
        {"tab", Down(SDL_SCANCODE_TAB), {KeyMessage(WM_KEYDOWN, VK_TAB, 0x000F0001)}},
        {"backspace", Down(SDL_SCANCODE_BACKSPACE), {KeyMessage(WM_KEYDOWN, VK_BACK, 0x000E0001)}},
        {"F1", Down(SDL_SCANCODE_F1), {KeyMessage(WM_KEYDOWN, VK_F1, 0x003B0001)}},
        {"F12", Down(SDL_SCANCODE_F12), {KeyMessage(WM_KEYDOWN, VK_F12, 0x00580001)}},
        {"F24", Down(SDL_SCANCODE_F24), {KeyMessage(WM_KEYDOWN, VK_F24, 0x00760001)}},
        {"up arrow", Down(SDL_SCANCODE_UP), {KeyMessage(WM_KEYDOWN, VK_UP, 0x01480001)}},
        {"left arrow up", Up(SDL_SCANCODE_LEFT), {KeyMessage(WM_KEYUP, VK_LEFT, 0xC14B0001)}},
        {"delete", Down(SDL_SCANCODE_DELETE), {KeyMessage(WM_KEYDOWN, VK_DELETE, 0x01530001)}},
        {"page down", Down(SDL_SCANCODE_PAGEDOWN), {KeyMessage(WM_KEYDOWN, VK_NEXT, 0x01510001)}},
        {"keypad 7, Num Lock on", Down(SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM),
         {KeyMessage(WM_KEYDOWN, VK_NUMPAD7, 0x00470001)}},
        {"keypad 7, Num Lock off", Down(SDL_SCANCODE_KP_7, SDLK_HOME), {KeyMessage(WM_KEYDOWN, VK_HOME, 0x00470001)}},
        {"keypad divide", Down(SDL_SCANCODE_KP_DIVIDE), {KeyMessage(WM_KEYDOWN, VK_DIVIDE, 0x01350001)}},
        {"keypad minus", Down(SDL_SCANCODE_KP_MINUS), {KeyMessage(WM_KEYDOWN, VK_SUBTRACT, 0x004A0001)}},
        {"OEM minus", Down(SDL_SCANCODE_MINUS, '-'), {KeyMessage(WM_KEYDOWN, VK_OEM_MINUS, 0x000C0001)}},
        {"OEM 102", Down(SDL_SCANCODE_NONUSBACKSLASH, '<'), {KeyMessage(WM_KEYDOWN, VK_OEM_102, 0x00560001)}},
        {"left shift", Down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), {KeyMessage(WM_KEYDOWN, VK_SHIFT, 0x002A0001)}},
        {"right shift", Down(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT), {KeyMessage(WM_KEYDOWN, VK_SHIFT, 0x00360001)}},
        {"left ctrl", Down(SDL_SCANCODE_LCTRL, SDLK_LCTRL, lctrl), {KeyMessage(WM_KEYDOWN, VK_CONTROL, 0x001D0001)}},
        {"right ctrl", Down(SDL_SCANCODE_RCTRL, SDLK_RCTRL, rctrl), {KeyMessage(WM_KEYDOWN, VK_CONTROL, 0x011D0001)}},
        // Alt: system keys with the context bit while held; the release has no context bit.
        {"left alt", Down(SDL_SCANCODE_LALT, SDLK_LALT, lalt), {KeyMessage(WM_SYSKEYDOWN, VK_MENU, 0x20380001)}},
        {"left alt up", Up(SDL_SCANCODE_LALT, SDLK_LALT), {KeyMessage(WM_SYSKEYUP, VK_MENU, 0xC0380001)}},
        {"right alt", Down(SDL_SCANCODE_RALT, SDLK_RALT, ralt), {KeyMessage(WM_SYSKEYDOWN, VK_MENU, 0x21380001)}},
        {"alt+F4", Down(SDL_SCANCODE_F4, SDLK_F4, lalt), {KeyMessage(WM_SYSKEYDOWN, VK_F4, 0x203E0001)}},
        {"alt+enter", Down(SDL_SCANCODE_RETURN, SDLK_RETURN, lalt), {KeyMessage(WM_SYSKEYDOWN, VK_RETURN, 0x201C0001)}},
        {"alt+enter held", Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, lalt, 1),
         {KeyMessage(WM_SYSKEYDOWN, VK_RETURN, 0x601C0001)}},
        {"alt+enter up", Up(SDL_SCANCODE_RETURN, SDLK_RETURN, lalt), {KeyMessage(WM_SYSKEYUP, VK_RETURN, 0xE01C0001)}},
        {"ctrl+alt is no system key", Down(SDL_SCANCODE_A, 'a', lctrl | ralt),
         {KeyMessage(WM_KEYDOWN, 'A', 0x201E0001)}},
        {"F10", Down(SDL_SCANCODE_F10), {KeyMessage(WM_SYSKEYDOWN, VK_F10, 0x00440001)}},
        {"F10 up", Up(SDL_SCANCODE_F10), {KeyMessage(WM_SYSKEYUP, VK_F10, 0xC0440001)}},
        {"unknown key", Down(SDL_SCANCODE_UNKNOWN), {}},
        {"key without a virtual key", Down(SDL_SCANCODE_LANG1), {}},
    });
}

// Covers how UTF-8 from SDL is split into UTF-16 units, with one WM_CHAR for each unit and a
// repeat count of 1 in lParam.
TEST(SDLEventTranslation, TextBecomesOneCharPerUTF16Unit)
{
    // The surrogate row is U+1F600: less 0x10000 it is 0xF600, whose upper bits give 0xD800 + 0x3D
    // and whose lower ten bits give 0xDC00 + 0x200. In the malformed row the cut-off C3 doesn't
    // swallow the 'a' after it, and the sequences C0 80 and ED A0 80 give one U+FFFD each, not one
    // per byte.
    Check({
        {"ascii and BMP", Text("a\xE2\x82\xAC"), {In(WM_CHAR, 'a', 1), In(WM_CHAR, 0x20AC, 1)}},
        {"surrogate pair", Text("\xF0\x9F\x98\x80"), {In(WM_CHAR, 0xD83D, 1), In(WM_CHAR, 0xDE00, 1)}},
        {"malformed", Text("\xC3" "a\xC0\x80\xED\xA0\x80"),
         {In(WM_CHAR, 0xFFFD, 1), In(WM_CHAR, 'a', 1), In(WM_CHAR, 0xFFFD, 1), In(WM_CHAR, 0xFFFD, 1)}},
        {"empty", Text(""), {}},
        // The key-downs give these (TranslateMessage): a text event carrying them adds nothing.
        {"control characters", Text("\b\t\r\n\x1B" "a\x7F"), {In(WM_CHAR, 'a', 1)}},
    });
    // A full, unterminated text field is read up to its end only.
    SDL_Event full = Text("");
    // Overwrites the terminating zero as well, so a reader that looks for the terminator alone
    // would run past the field. Each 'x' is one unit, so the message count must equal the field
    // size.
    memset(full.text.text, 'x', sizeof(full.text.text));
    std::vector<SDLTranslatedMessage> got;
    TranslateSDLEvent(full, SDLTranslationContext(), got);
    EXPECT_EQ(got.size(), sizeof(full.text.text));
}

// Checks three sources of wParam flags: the buttons in a motion event, the buttons held according
// to the context, and the keyboard modifiers, which come from the context.
TEST(SDLEventTranslation, MouseGivesButtonFlagsClientPointsAndWheelDeltas)
{
    SDLTranslationContext shift;
    shift.keyModifiers = KMOD_LSHIFT;
    SDLTranslationContext doubleClicks;
    doubleClicks.doubleClicks = true;
    // Left and right are both marked as held before the event. The "left up, right held" row
    // expects MK_RBUTTON without MK_LBUTTON, so a released button must be taken out of the held
    // set.
    SDLTranslationContext held;
    held.mouseButtons = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK;
    held.keyModifiers = KMOD_RCTRL;
    // A client origin away from 0,0 makes a wheel message that lacks the conversion to screen
    // coordinates show up as a mismatch.
    SDLTranslationContext screen;
    screen.clientOrigin = POINT{100, 200};
    screen.mouseButtons = SDL_BUTTON_MMASK;
    // One notch toward the user in the high word of wParam: -120 is 0xFF88 in 16 bits, giving
    // 0xFF880000. Going through unsigned types avoids shifting a negative number and setting bits
    // above 31.
    const uint32_t negative = uint32_t(uint16_t(-120)) << 16;

    // The double-click message needs both a click count of 2 and the doubleClicks flag; a third
    // click is a plain press again. Wheel deltas are precise notches times 120, so 0.5 gives 60
    // and a flipped 1 gives -120. The result is limited to the signed 16-bit range, as 1.0e9 shows
    // with 32767.
    Check({
        {"move", Motion(10, 20, SDL_BUTTON_LMASK), {In(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, MAKELPARAM(10, 20))}, shift},
        {"move outside", Motion(-5, 7, 0), {In(WM_MOUSEMOVE, 0, MAKELPARAM(-5, 7))}},
        {"left down", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 3, 4), {In(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4))}},
        {"second click without CS_DBLCLKS", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 3, 4),
         {In(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4))}},
        {"double click", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 3, 4),
         {In(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 4))}, doubleClicks},
        {"third click", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3, 3, 4),
         {In(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4))}, doubleClicks},
        {"release after double click", Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 2, 3, 4),
         {In(WM_RBUTTONUP, 0, MAKELPARAM(3, 4))}, doubleClicks},
        {"left up, right held", Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 0, 0),
         {In(WM_LBUTTONUP, MK_RBUTTON | MK_CONTROL, 0)}, held},
        {"right down", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1, 1), {In(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(1, 1))}},
        {"middle double", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 2, 1, 1),
         {In(WM_MBUTTONDBLCLK, MK_MBUTTON, MAKELPARAM(1, 1))}, doubleClicks},
        {"x1 down", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 1, 1),
         {In(WM_XBUTTONDOWN, MK_XBUTTON1 | (XBUTTON1 << 16), MAKELPARAM(1, 1))}},
        {"x2 up", Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_X2, 1, 1, 1), {In(WM_XBUTTONUP, XBUTTON2 << 16, MAKELPARAM(1, 1))}},
        {"unknown button", Button(SDL_MOUSEBUTTONDOWN, 9, 1, 1, 1), {}},
        {"wheel away", Wheel(0, 1, 0.0f, 1.0f), {In(WM_MOUSEWHEEL, MK_MBUTTON | (120u << 16), MAKELPARAM(105, 206))}, screen},
        {"wheel toward, two notches", Wheel(0, -2, 0.0f, -2.0f),
         {In(WM_MOUSEWHEEL, uint32_t(uint16_t(-240)) << 16, MAKELPARAM(5, 6))}},
        {"flipped", Wheel(0, 1, 0.0f, 1.0f, SDL_MOUSEWHEEL_FLIPPED), {In(WM_MOUSEWHEEL, negative, MAKELPARAM(5, 6))}},
        {"half a notch", Wheel(0, 0, 0.0f, 0.5f), {In(WM_MOUSEWHEEL, 60u << 16, MAKELPARAM(5, 6))}},
        {"horizontal", Wheel(1, 0, 1.0f, 0.0f), {In(WM_MOUSEHWHEEL, 120u << 16, MAKELPARAM(5, 6))}},
        {"huge delta is clamped", Wheel(0, 0, 0.0f, 1.0e9f), {In(WM_MOUSEWHEEL, 32767u << 16, MAKELPARAM(5, 6))}},
    });
}

// Window events carry a delivery kind telling the provider what to do, instead of going in as
// queued input. The last rows pin down event types that must give no message.
TEST(SDLEventTranslation, WindowEventsBecomeProviderActionsAndOtherEventsNothing)
{
    // The "restored" event has no size of its own, so the translator must take 320 x 240 from the
    // context to fill the WM_SIZE lParam.
    SDLTranslationContext sized;
    sized.clientSize = POINT{320, 240};
    // Closing is handled through the window event, which asks for a posted WM_CLOSE; SDL_QUIT
    // gives nothing. "moved" uses a negative x to check that the coordinate survives being packed
    // into 16 bits.
    Check({
        {"focus gained", Window(SDL_WINDOWEVENT_FOCUS_GAINED), {{kSDLActivate, WM_ACTIVATE, WA_ACTIVE, 0}}},
        {"focus lost", Window(SDL_WINDOWEVENT_FOCUS_LOST), {{kSDLDeactivate, WM_ACTIVATE, WA_INACTIVE, 0}}},
        {"close", Window(SDL_WINDOWEVENT_CLOSE), {{kSDLPostMessage, WM_CLOSE, 0, 0}}},
        {"exposed", Window(SDL_WINDOWEVENT_EXPOSED), {{kSDLInvalidate, WM_PAINT, 0, 0}}},
        {"size changed", Window(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600),
         {{kSDLClientResized, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600)}}},
        {"minimized", Window(SDL_WINDOWEVENT_MINIMIZED), {{kSDLClientResized, WM_SIZE, SIZE_MINIMIZED, 0}}},
        {"restored", Window(SDL_WINDOWEVENT_RESTORED), {{kSDLClientResized, WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 240)}},
         sized},
        {"moved", Window(SDL_WINDOWEVENT_MOVED, -10, 20), {{kSDLClientMoved, WM_MOVE, 0, MAKELPARAM(-10, 20)}}},
        {"shown", Window(SDL_WINDOWEVENT_SHOWN), {}},
        {"resized (a size change follows)", Window(SDL_WINDOWEVENT_RESIZED, 1, 1), {}},
        {"joystick", OfType(SDL_JOYAXISMOTION), {}},
        {"controller", OfType(SDL_CONTROLLERBUTTONDOWN), {}},
        {"text editing", OfType(SDL_TEXTEDITING), {}},
        {"quit", OfType(SDL_QUIT), {}},
    });
}

} // namespace
