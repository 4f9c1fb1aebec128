/*
 * Finds out which modifier keys are down by asking the X server. QueryX11KeyboardState fills a
 * snapshot with the key bitmap and the keycode of each modifier, and IsX11ModifierDown then judges
 * that snapshot without contacting the server. GetX11KeyboardQuery hands out the function to call,
 * which a test can replace. The connection and the test query are plain globals without a lock.
 */
#include "Platform/Windows/X11KeyState.h"

#include "Platform/Windows/VirtualKeys.h"
#include "Platform/Windows/Window.h"

// After the layer's headers: Xlib defines macros (None, Bool, Status) that would clash with them.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace
{
// Keysyms in the order of X11ModifierKey.
const KeySym kModifierKeysyms[kX11ModifierKeyCount] = {
    XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R, XK_ISO_Level3_Shift, XK_Super_L, XK_Super_R,
};

X11KeyboardQuery gTestQuery = nullptr;
Display* gDisplay = nullptr;
bool gDisplayTried = false;

bool Down(const X11KeyboardState& state, X11ModifierKey key)
{
    // Keycode 50 is bit 2 of byte 6, since 50 = 6 * 8 + 2. Keycode 0 marks a key the keyboard
    // lacks and counts as up.
    const uint8_t keycode = state.keycodes[key];
    return keycode != 0 && (state.keymap[keycode / 8] & (1u << (keycode % 8))) != 0;
}
} // namespace

// Keep this list in step with the switch in IsX11ModifierDown, whose false cannot tell an unknown
// key from one that is up.
bool IsX11ModifierVirtualKey(int virtualKey)
{
    switch (virtualKey)
    {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
        return true;
    default:
        return false;
    }
}

bool IsX11ModifierDown(const X11KeyboardState& state, int virtualKey)
{
    const bool leftShift = Down(state, kX11ShiftLeft), rightShift = Down(state, kX11ShiftRight);
    const bool leftControl = Down(state, kX11ControlLeft), rightControl = Down(state, kX11ControlRight);
    const bool leftAlt = Down(state, kX11AltLeft);
    const bool rightAlt = Down(state, kX11AltRight) || Down(state, kX11AltGr);
    switch (virtualKey)
    {
    case VK_SHIFT:
        return leftShift || rightShift;
    case VK_LSHIFT:
        return leftShift;
    case VK_RSHIFT:
        return rightShift;
    case VK_CONTROL:
        return leftControl || rightControl;
    case VK_LCONTROL:
        return leftControl;
    case VK_RCONTROL:
        return rightControl;
    case VK_MENU:
        return leftAlt || rightAlt;
    case VK_LMENU:
        return leftAlt;
    case VK_RMENU:
        return rightAlt;
    case VK_LWIN:
        return Down(state, kX11SuperLeft);
    case VK_RWIN:
        return Down(state, kX11SuperRight);
    default:
        return false;
    }
}

// When the result is false the caller's state has not been touched.
bool QueryX11KeyboardState(X11KeyboardState* state)
{
    if (state == nullptr)
        return false;
    // A connection of our own: SDL's is not there before the first window, and a failed open is
    // not retried on every key query.
    if (!gDisplayTried)
    {
        gDisplayTried = true;
        gDisplay = XOpenDisplay(nullptr);
    }
    if (gDisplay == nullptr)
        return false;
    char keymap[32];
    XQueryKeymap(gDisplay, keymap);
    for (int i = 0; i < 32; ++i)
        state->keymap[i] = uint8_t(keymap[i]);
    // XKeysymToKeycode gives 0 for a keysym that no key carries, which Down reads as not pressed.
    for (int key = 0; key < kX11ModifierKeyCount; ++key)
        state->keycodes[key] = uint8_t(XKeysymToKeycode(gDisplay, kModifierKeysyms[key]));
    return true;
}

void SetX11KeyboardQueryForTests(X11KeyboardQuery query)
{
    gTestQuery = query;
}

X11KeyboardQuery GetX11KeyboardQuery()
{
    if (gTestQuery != nullptr)
        return gTestQuery;
    // The provider is asked on each call, so a switch of provider counts from the next query on.
    return GetWindowProvider() == kWindowProviderSDL ? &QueryX11KeyboardState : nullptr;
}
