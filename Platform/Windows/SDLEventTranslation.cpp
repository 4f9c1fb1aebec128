/*
 * Turns one SDL event at a time into the Windows messages it corresponds to, appending them to a
 * list the caller owns. Dispatch goes through a table of event types. Each translator packs wParam
 * and lParam as Windows lays them out and tags the message with a delivery kind that tells the
 * receiver how to handle it. Keys pass through a second table that supplies the virtual key, scan
 * code and extended bit, while text passes through a UTF-8 decoder. The translators keep no state
 * between events: held buttons, modifiers, composition state and window geometry come from the
 * read-only context, so the caller has to keep that context current.
 */
#include "Platform/Windows/SDLEventTranslation.h"

#include <cmath>
#include <cstring>

#include "Platform/Windows/VirtualKeys.h"

namespace
{
// One key of the table: the virtual key, its set-1 scan code and extended bit, and for the keypad
// digits the navigation key sent while Num Lock is off (0 for the others).
struct KeyEntry
{
    SDL_Scancode scancode;
    uint8_t virtualKey;
    uint8_t scanCode;
    // Separates keys that share a set-1 code: Home and keypad 7 are both 0x47, and only this bit
    // tells them apart.
    bool extended;
    uint8_t virtualKeyWithoutNumLock;
};

// Different scancodes may share a virtual key. The two Shift keys are both VK_SHIFT and differ by
// scan code (0x2A and 0x36), while the two Ctrl keys share 0x1D and differ by the extended bit. A
// scancode should have one row only, because a later row would replace an earlier one in the index
// that FindKey builds.
const KeyEntry kKeyTable[] = {
    {SDL_SCANCODE_A, 'A', 0x1E, false, 0},
    {SDL_SCANCODE_B, 'B', 0x30, false, 0},
    {SDL_SCANCODE_C, 'C', 0x2E, false, 0},
    {SDL_SCANCODE_D, 'D', 0x20, false, 0},
    {SDL_SCANCODE_E, 'E', 0x12, false, 0},
    {SDL_SCANCODE_F, 'F', 0x21, false, 0},
    {SDL_SCANCODE_G, 'G', 0x22, false, 0},
    {SDL_SCANCODE_H, 'H', 0x23, false, 0},
    {SDL_SCANCODE_I, 'I', 0x17, false, 0},
    {SDL_SCANCODE_J, 'J', 0x24, false, 0},
    {SDL_SCANCODE_K, 'K', 0x25, false, 0},
    {SDL_SCANCODE_L, 'L', 0x26, false, 0},
    {SDL_SCANCODE_M, 'M', 0x32, false, 0},
    {SDL_SCANCODE_N, 'N', 0x31, false, 0},
    {SDL_SCANCODE_O, 'O', 0x18, false, 0},
    {SDL_SCANCODE_P, 'P', 0x19, false, 0},
    {SDL_SCANCODE_Q, 'Q', 0x10, false, 0},
    {SDL_SCANCODE_R, 'R', 0x13, false, 0},
    {SDL_SCANCODE_S, 'S', 0x1F, false, 0},
    {SDL_SCANCODE_T, 'T', 0x14, false, 0},
    {SDL_SCANCODE_U, 'U', 0x16, false, 0},
    {SDL_SCANCODE_V, 'V', 0x2F, false, 0},
    {SDL_SCANCODE_W, 'W', 0x11, false, 0},
    {SDL_SCANCODE_X, 'X', 0x2D, false, 0},
    {SDL_SCANCODE_Y, 'Y', 0x15, false, 0},
    {SDL_SCANCODE_Z, 'Z', 0x2C, false, 0},
    {SDL_SCANCODE_1, '1', 0x02, false, 0},
    {SDL_SCANCODE_2, '2', 0x03, false, 0},
    {SDL_SCANCODE_3, '3', 0x04, false, 0},
    {SDL_SCANCODE_4, '4', 0x05, false, 0},
    {SDL_SCANCODE_5, '5', 0x06, false, 0},
    {SDL_SCANCODE_6, '6', 0x07, false, 0},
    {SDL_SCANCODE_7, '7', 0x08, false, 0},
    {SDL_SCANCODE_8, '8', 0x09, false, 0},
    {SDL_SCANCODE_9, '9', 0x0A, false, 0},
    {SDL_SCANCODE_0, '0', 0x0B, false, 0},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false, 0},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false, 0},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false, 0},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false, 0},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false, 0},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false, 0},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false, 0},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false, 0},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false, 0},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false, 0},
    {SDL_SCANCODE_NONUSHASH, VK_OEM_5, 0x2B, false, 0},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false, 0},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false, 0},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false, 0},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false, 0},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false, 0},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false, 0},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 0x56, false, 0},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false, 0},
    {SDL_SCANCODE_F1, VK_F1, 0x3B, false, 0},
    {SDL_SCANCODE_F2, VK_F2, 0x3C, false, 0},
    {SDL_SCANCODE_F3, VK_F3, 0x3D, false, 0},
    {SDL_SCANCODE_F4, VK_F4, 0x3E, false, 0},
    {SDL_SCANCODE_F5, VK_F5, 0x3F, false, 0},
    {SDL_SCANCODE_F6, VK_F6, 0x40, false, 0},
    {SDL_SCANCODE_F7, VK_F7, 0x41, false, 0},
    {SDL_SCANCODE_F8, VK_F8, 0x42, false, 0},
    {SDL_SCANCODE_F9, VK_F9, 0x43, false, 0},
    {SDL_SCANCODE_F10, VK_F10, 0x44, false, 0},
    {SDL_SCANCODE_F11, VK_F11, 0x57, false, 0},
    {SDL_SCANCODE_F12, VK_F12, 0x58, false, 0},
    {SDL_SCANCODE_F13, VK_F13, 0x64, false, 0},
    {SDL_SCANCODE_F14, VK_F14, 0x65, false, 0},
    {SDL_SCANCODE_F15, VK_F15, 0x66, false, 0},
    {SDL_SCANCODE_F16, VK_F16, 0x67, false, 0},
    {SDL_SCANCODE_F17, VK_F17, 0x68, false, 0},
    {SDL_SCANCODE_F18, VK_F18, 0x69, false, 0},
    {SDL_SCANCODE_F19, VK_F19, 0x6A, false, 0},
    {SDL_SCANCODE_F20, VK_F20, 0x6B, false, 0},
    {SDL_SCANCODE_F21, VK_F21, 0x6C, false, 0},
    {SDL_SCANCODE_F22, VK_F22, 0x6D, false, 0},
    {SDL_SCANCODE_F23, VK_F23, 0x6E, false, 0},
    {SDL_SCANCODE_F24, VK_F24, 0x76, false, 0},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x37, true, 0},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46, false, 0},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false, 0},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45, true, 0},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true, 0},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true, 0},
    {SDL_SCANCODE_HOME, VK_HOME, 0x47, true, 0},
    {SDL_SCANCODE_END, VK_END, 0x4F, true, 0},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true, 0},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true, 0},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true, 0},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true, 0},
    {SDL_SCANCODE_UP, VK_UP, 0x48, true, 0},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true, 0},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true, 0},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false, 0},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false, 0},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false, 0},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true, 0},
    {SDL_SCANCODE_KP_1, VK_NUMPAD1, 0x4F, false, VK_END},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, 0x50, false, VK_DOWN},
    {SDL_SCANCODE_KP_3, VK_NUMPAD3, 0x51, false, VK_NEXT},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, 0x4B, false, VK_LEFT},
    {SDL_SCANCODE_KP_5, VK_NUMPAD5, 0x4C, false, VK_CLEAR},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, 0x4D, false, VK_RIGHT},
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, 0x47, false, VK_HOME},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, 0x48, false, VK_UP},
    {SDL_SCANCODE_KP_9, VK_NUMPAD9, 0x49, false, VK_PRIOR},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52, false, VK_INSERT},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53, false, VK_DELETE},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 0x5D, true, 0},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D, false, 0},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true, 0},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false, 0},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36, false, 0},
    {SDL_SCANCODE_LALT, VK_MENU, 0x38, false, 0},
    {SDL_SCANCODE_RALT, VK_MENU, 0x38, true, 0},
    {SDL_SCANCODE_LGUI, VK_LWIN, 0x5B, true, 0},
    {SDL_SCANCODE_RGUI, VK_RWIN, 0x5C, true, 0},
    {SDL_SCANCODE_MUTE, VK_VOLUME_MUTE, 0x20, true, 0},
    {SDL_SCANCODE_VOLUMEDOWN, VK_VOLUME_DOWN, 0x2E, true, 0},
    {SDL_SCANCODE_VOLUMEUP, VK_VOLUME_UP, 0x30, true, 0},
    {SDL_SCANCODE_AUDIONEXT, VK_MEDIA_NEXT_TRACK, 0x19, true, 0},
    {SDL_SCANCODE_AUDIOPREV, VK_MEDIA_PREV_TRACK, 0x10, true, 0},
    {SDL_SCANCODE_AUDIOSTOP, VK_MEDIA_STOP, 0x24, true, 0},
    {SDL_SCANCODE_AUDIOPLAY, VK_MEDIA_PLAY_PAUSE, 0x22, true, 0},
};

// Returns the table row of a scancode, or null when the scancode is out of range or has no row.
// The pointer refers to static data and stays valid.
const KeyEntry* FindKey(SDL_Scancode scancode)
{
    // The table indexed by scancode, built once.
    static const KeyEntry* const* const index = [] {
        // Static storage lets the array outlive the lambda and starts it zeroed, so scancodes
        // without a row read as null.
        static const KeyEntry* byScancode[SDL_NUM_SCANCODES] = {};
        for (const KeyEntry& entry : kKeyTable)
            byScancode[entry.scancode] = &entry;
        return byScancode;
    }();
    // Has to come before the lookup, since the index holds exactly SDL_NUM_SCANCODES entries.
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES)
        return nullptr;
    return index[scancode];
}

// Builds the MK_ flags of a mouse message from an SDL button mask and SDL modifiers. The mask
// cannot be passed through unchanged because the bit orders differ: SDL has middle as 2 and right
// as 4, Windows has right as 2 and middle as 0x10. Left and right held with Shift is mask 5 and
// becomes 1 | 2 | 4 = 7.
uint32_t MouseKeyFlags(uint32_t sdlButtons, uint16_t modifiers)
{
    uint32_t flags = 0;
    if (sdlButtons & SDL_BUTTON_LMASK)
        flags |= MK_LBUTTON;
    if (sdlButtons & SDL_BUTTON_RMASK)
        flags |= MK_RBUTTON;
    if (sdlButtons & SDL_BUTTON_MMASK)
        flags |= MK_MBUTTON;
    if (sdlButtons & SDL_BUTTON_X1MASK)
        flags |= MK_XBUTTON1;
    if (sdlButtons & SDL_BUTTON_X2MASK)
        flags |= MK_XBUTTON2;
    if (modifiers & KMOD_SHIFT)
        flags |= MK_SHIFT;
    if (modifiers & KMOD_CTRL)
        flags |= MK_CONTROL;
    return flags;
}

// Appends without clearing, so messages already in out keep their place ahead of the new one.
void Add(std::vector<SDLTranslatedMessage>& out, SDLDelivery delivery, UINT message, WPARAM wParam, LPARAM lParam)
{
    out.push_back(SDLTranslatedMessage{delivery, message, wParam, lParam});
}

// Produces one key message, with the key data in lParam: repeat count in the low word, scan code
// from bit 16, state flags above it. A first press of A without modifiers gives 1 | 0x1E << 16 =
// 0x001E0001. The characters are not produced here.
void TranslateKey(const SDL_Event& event, const SDLTranslationContext&, std::vector<SDLTranslatedMessage>& out)
{
    const SDL_KeyboardEvent& keyEvent = event.key;
    SDLKeyTranslation key;
    // A key with no virtual key is dropped without a message.
    if (!TranslateSDLKey(keyEvent.keysym.scancode, keyEvent.keysym.sym, keyEvent.keysym.mod, &key))
        return;
    bool down = event.type == SDL_KEYDOWN;
    // Either Alt key counts. The system test below also checks for VK_MENU itself, because the
    // modifier state may no longer include Alt when the Alt key is being released.
    bool altHeld = (keyEvent.keysym.mod & KMOD_ALT) != 0;
    bool ctrlHeld = (keyEvent.keysym.mod & KMOD_CTRL) != 0;
    // System keys: anything while Alt is held (not with Ctrl: AltGr and Ctrl+Alt combinations are
    // ordinary keys), the Alt keys themselves, and F10.
    bool system = key.virtualKey == VK_F10 || ((altHeld || key.virtualKey == VK_MENU) && !ctrlHeld);
    uint32_t bits = 1u | (uint32_t(key.scanCode) << 16);
    if (key.extended)
        bits |= KF_EXTENDED_BIT;
    if (altHeld)
        bits |= KF_ALTDOWN_BIT;
    // This bit means the key was down before the message, which holds for auto-repeat and for each
    // release.
    if (!down || keyEvent.repeat)
        bits |= KF_REPEAT_BIT;
    if (!down)
        bits |= KF_UP_BIT;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    Add(out, kSDLQueueInput, message, key.virtualKey, LPARAM(bits));
}

// Sends text either as one composition result or as one WM_CHAR per UTF-16 unit, never both. A
// character above U+FFFF therefore arrives as two WM_CHAR messages, high surrogate first.
void TranslateText(const SDL_Event& event, const SDLTranslationContext& context, std::vector<SDLTranslatedMessage>& out)
{
    // The text field is a fixed array: never read past it even when SDL left it unterminated.
    char text[sizeof(event.text.text) + 1];
    memcpy(text, event.text.text, sizeof(event.text.text));
    text[sizeof(event.text.text)] = '\0';
    if (context.imeComposing)
    {
        // The commit of the composition: its text arrives through the input context only.
        Add(out, kSDLImeComposition, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
        // Going on to the loop would deliver the committed text a second time as characters.
        return;
    }
    // Control characters come from the key-downs through TranslateMessage; one that a text event
    // carried as well would be typed twice.
    for (uint16_t unit : UTF8ToUTF16Units(text))
    {
        // Drops the C0 controls and DEL: "a", tab, "b" yields WM_CHAR for a and b only. The lParam
        // of 1 is a repeat count of one with no scan code.
        if (unit >= 0x20 && unit != 0x7F)
            Add(out, kSDLQueueInput, WM_CHAR, unit, 1);
    }
}

// Reports a change or the end of a composition; the message says only that the text changed and
// does not carry it. Empty text ends a composition only if the context says one is running, so an
// empty event outside a composition sends nothing.
void TranslateEditing(const SDL_Event& event, const SDLTranslationContext& context,
                      std::vector<SDLTranslatedMessage>& out)
{
    if (event.edit.text[0] != '\0')
        Add(out, kSDLImeComposition, WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    else if (context.imeComposing)
        Add(out, kSDLImeComposition, WM_IME_ENDCOMPOSITION, 0, 0);
}

// The held buttons come from the event itself, but SDL motion events carry no modifiers, so those
// come from the context. Positions are relative to the window and packed as two 16-bit halves:
// (10, 20) becomes 0x0014000A. A negative coordinate survives only if the receiver reads its half
// as signed.
void TranslateMotion(const SDL_Event& event, const SDLTranslationContext& context,
                     std::vector<SDLTranslatedMessage>& out)
{
    Add(out, kSDLQueueInput, WM_MOUSEMOVE, MouseKeyFlags(event.motion.state, context.keyModifiers),
        MAKELPARAM(event.motion.x, event.motion.y));
}

// Finds the button's row and sends one message for the press or release. A button without a row
// sends nothing.
void TranslateButton(const SDL_Event& event, const SDLTranslationContext& context,
                     std::vector<SDLTranslatedMessage>& out)
{
    const SDL_MouseButtonEvent& button = event.button;
    struct ButtonMessages
    {
        uint8_t sdlButton;
        UINT down, up, doubleClick;
        // Goes into the high word of wParam to tell the two X buttons apart, as they share their
        // messages; 0 for the other buttons.
        WPARAM xButton;
    };
    static const ButtonMessages kButtons[] = {
        {SDL_BUTTON_LEFT, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, 0},
        {SDL_BUTTON_RIGHT, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, 0},
        {SDL_BUTTON_MIDDLE, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, 0},
        {SDL_BUTTON_X1, WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK, XBUTTON1},
        {SDL_BUTTON_X2, WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK, XBUTTON2},
    };
    for (const ButtonMessages& entry : kButtons)
    {
        if (entry.sdlButton != button.button)
            continue;
        bool pressed = event.type == SDL_MOUSEBUTTONDOWN;
        // Windows counts the button in the flags of its own press and leaves it out on its
        // release. Setting or clearing the bit here gives that result whether or not the context
        // already reflects this event. With left held (1), pressing right gives 1 | 4 = 5.
        uint32_t held = context.mouseButtons;
        if (pressed)
            held |= SDL_BUTTON(button.button);
        else
            held &= ~uint32_t(SDL_BUTTON(button.button));
        // Windows reports every second click of a series as a double click.
        bool doubleClick = pressed && context.doubleClicks && button.clicks >= 2 && button.clicks % 2 == 0;
        // A double click replaces the down message and does not follow it. Click counts 1, 2, 3, 4
        // give down, double, down, double; the test for at least 2 keeps a count of 0 from passing
        // as even.
        UINT message = !pressed ? entry.up : doubleClick ? entry.doubleClick : entry.down;
        WPARAM wParam = MouseKeyFlags(held, context.keyModifiers) | (entry.xButton << 16);
        Add(out, kSDLQueueInput, message, wParam, MAKELPARAM(button.x, button.y));
        return;
    }
}

// Sends up to two messages, vertical before horizontal, with the same flags and position.
void TranslateWheel(const SDL_Event& event, const SDLTranslationContext& context,
                    std::vector<SDLTranslatedMessage>& out)
{
    const SDL_MouseWheelEvent& wheel = event.wheel;
    // A flipped direction means SDL reports the amounts with opposite sign, so negating them
    // restores the usual one.
    float sign = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    // The precise amount keeps fractions of a notch that the integer loses; the integer is the
    // fallback when the precise field is zero. Half a notch becomes 0.5 * 120 = 60.
    float notchesY = wheel.preciseY != 0.0f ? wheel.preciseY : float(wheel.y);
    float notchesX = wheel.preciseX != 0.0f ? wheel.preciseX : float(wheel.x);
    WPARAM flags = MouseKeyFlags(context.mouseButtons, context.keyModifiers);
    // Wheel messages carry screen coordinates, unlike the other mouse messages, so the client
    // origin is added to the window position.
    LPARAM position = MAKELPARAM(context.clientOrigin.x + wheel.mouseX, context.clientOrigin.y + wheel.mouseY);
    auto add = [&](UINT message, float notches) {
        // The range check has to precede the cast below, because converting an out-of-range float
        // to int16_t is undefined. 300 notches would be 36000 and are held at 32767.
        float delta = std::round(sign * notches * float(WHEEL_DELTA));
        if (!(delta >= -32768.0f && delta <= 32767.0f)) // also refuses NaN
            delta = delta < 0.0f ? -32768.0f : 32767.0f;
        int16_t value = int16_t(delta);
        // Movement too small to round to one unit sends nothing. The uint16_t cast keeps a
        // negative delta from spreading its sign into the bits above the high word: -120 becomes
        // 0xFF88 and lands as 0xFF880000.
        if (value != 0)
            Add(out, kSDLQueueInput, message, flags | (WPARAM(uint16_t(value)) << 16), position);
    };
    add(WM_MOUSEWHEEL, notchesY);
    add(WM_MOUSEHWHEEL, notchesX);
}

// Sends at most one message. Gaining and losing focus share WM_ACTIVATE and differ in wParam and
// in the delivery kind.
void TranslateWindowEvent(const SDL_Event& event, const SDLTranslationContext& context,
                          std::vector<SDLTranslatedMessage>& out)
{
    const SDL_WindowEvent& window = event.window;
    switch (window.event)
    {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Add(out, kSDLActivate, WM_ACTIVATE, WA_ACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Add(out, kSDLDeactivate, WM_ACTIVATE, WA_INACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Add(out, kSDLPostMessage, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        Add(out, kSDLInvalidate, WM_PAINT, 0, 0);
        break;
    // SDL sends this for each size change, whether the user or the program caused it.
    // SDL_WINDOWEVENT_RESIZED may accompany it and falls to the default, so that one resize is not
    // reported twice.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        Add(out, kSDLClientResized, WM_SIZE, SIZE_RESTORED, MAKELPARAM(window.data1, window.data2));
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        Add(out, kSDLClientResized, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    // The restore event carries no size, so the size comes from the context.
    case SDL_WINDOWEVENT_RESTORED:
        Add(out, kSDLClientResized, WM_SIZE, SIZE_RESTORED, MAKELPARAM(context.clientSize.x, context.clientSize.y));
        break;
    case SDL_WINDOWEVENT_MOVED:
        Add(out, kSDLClientMoved, WM_MOVE, 0, MAKELPARAM(window.data1, window.data2));
        break;
    default:
        // Shown, hidden, enter, leave, maximized (a size change follows) ...: the layer keeps
        // that state itself.
        break;
    }
}

// The shared signature lets the table hold all the translators, which is why TranslateKey accepts
// a context it does not use.
typedef void (*EventTranslator)(const SDL_Event&, const SDLTranslationContext&, std::vector<SDLTranslatedMessage>&);
struct EventEntry
{
    Uint32 type;
    EventTranslator translate;
};
// The key and button translators are listed for both press and release and read event.type to tell
// them apart. An event type gets a translation by adding a row here.
const EventEntry kEventTable[] = {
    {SDL_KEYDOWN, TranslateKey},
    {SDL_KEYUP, TranslateKey},
    {SDL_TEXTINPUT, TranslateText},
    {SDL_TEXTEDITING, TranslateEditing},
    {SDL_MOUSEMOTION, TranslateMotion},
    {SDL_MOUSEBUTTONDOWN, TranslateButton},
    {SDL_MOUSEBUTTONUP, TranslateButton},
    {SDL_MOUSEWHEEL, TranslateWheel},
    {SDL_WINDOWEVENT, TranslateWindowEvent},
};

} // namespace

// Picks the virtual key from layout, position and Num Lock, and takes scan code and extended bit
// from the position alone. On a French layout the key in the Q position has keycode 'a', so it
// gives virtual key 'A' with scan code 0x10. Returns false, leaving *key untouched, if key is null
// or no virtual key is found.
bool TranslateSDLKey(SDL_Scancode scancode, SDL_Keycode keycode, uint16_t modifiers, SDLKeyTranslation* key)
{
    if (key == nullptr)
        return false;
    const KeyEntry* entry = FindKey(scancode);
    UINT virtualKey = entry ? entry->virtualKey : 0;
    // True for the rows of letters and digits, whose virtual keys equal their ASCII codes, and for
    // scancodes without a row, where the keycode is the only source. A digit key whose keycode is
    // a symbol, such as '&', matches neither range below and keeps the digit of its position.
    bool mainBlock = entry == nullptr || (entry->virtualKey >= '0' && entry->virtualKey <= 'Z');
    // Letters and digits follow the layout (the keycode), other keys their position.
    if (mainBlock && keycode >= 'a' && keycode <= 'z')
        virtualKey = UINT(keycode - 'a' + 'A');
    else if (mainBlock && keycode >= '0' && keycode <= '9')
        virtualKey = UINT(keycode);
    else if (entry && entry->virtualKeyWithoutNumLock != 0 && !(modifiers & KMOD_NUM))
        virtualKey = entry->virtualKeyWithoutNumLock;
    if (virtualKey == 0)
        return false;
    key->virtualKey = virtualKey;
    // A key known only by its keycode has no scan code to report. Keypad 7 without Num Lock
    // becomes VK_HOME but keeps extended false, which still distinguishes it from the Home key.
    key->scanCode = entry ? entry->scanCode : 0;
    key->extended = entry ? entry->extended : false;
    return true;
}

// Decodes NUL-terminated UTF-8 and replaces malformed input with U+FFFD instead of failing; null
// gives an empty result. For C3 A9, the lead byte leaves 3, and (3 << 6) | 0x29 = 0xE9.
std::vector<uint16_t> UTF8ToUTF16Units(const char* text)
{
    std::vector<uint16_t> units;
    if (text == nullptr)
        return units;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p)
    {
        uint32_t c = *p;
        // The number of continuation bytes the lead byte calls for. A stray continuation byte or a
        // byte from 0xF8 up gives -1 and costs one U+FFFD for that byte alone.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t codePoint = 0xFFFD;
        int used = 1;
        if (extra >= 0)
        {
            // The shifted mask keeps the payload bits of the lead byte: 0x1F, 0x0F and 0x07 for
            // one, two and three continuation bytes.
            uint32_t value = extra == 0 ? c : (c & (0x3F >> extra));
            int i = 1;
            for (; i <= extra; ++i)
            {
                // The terminator is not a continuation byte, so a sequence cut off by the end of
                // the string stops here before anything beyond it is read.
                if ((p[i] & 0xC0) != 0x80)
                    break;
                value = (value << 6) | (p[i] & 0x3F);
            }
            // The smallest code point each length may encode. Longer-than-needed forms are
            // refused, so C0 80 yields U+FFFD and not a zero unit.
            static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
            if (i > extra)
            {
                // A complete but invalid sequence is consumed whole and gives a single U+FFFD.
                used = extra + 1;
                bool valid = value >= kMinimum[extra] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
                codePoint = valid ? value : 0xFFFD;
            }
            else
                used = i; // a truncated sequence: skip what was read, never the terminator
        }
        // At least 1 in each case, so the loop advances. E2 82 41 uses two bytes for one U+FFFD,
        // then reads 41 as 'A'.
        p += used;
        if (codePoint >= 0x10000)
        {
            // Splits the 20 bits left after the subtraction into a surrogate pair: U+1F600 leaves
            // 0xF600, giving 0xD83D and 0xDE00.
            codePoint -= 0x10000;
            units.push_back(uint16_t(0xD800 + (codePoint >> 10)));
            units.push_back(uint16_t(0xDC00 + (codePoint & 0x3FF)));
        }
        else
            units.push_back(uint16_t(codePoint));
    }
    return units;
}

// Entry point for events: runs the translator of the matching row and stops. An event type without
// a row leaves out as it was, and so may a listed one whose translator finds nothing to send.
void TranslateSDLEvent(const SDL_Event& event, const SDLTranslationContext& context,
                       std::vector<SDLTranslatedMessage>& out)
{
    for (const EventEntry& entry : kEventTable)
    {
        if (entry.type == event.type)
        {
            entry.translate(event, context, out);
            return;
        }
    }
}
