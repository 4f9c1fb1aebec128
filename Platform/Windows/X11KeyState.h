#pragma once
// The modifier keys as the X server sees them. Windows answers GetAsyncKeyState from the
// physical keyboard; the layer's own key state only knows keys from messages to its windows, and
// at start-up (the configuration dialog's check) there is none yet. The X server knows which keys
// are down whatever window has the focus.
//
// Owning thread of the window layer only.

#include <cstdint>

// Modifier keys of the X server, in the order of the keycodes in X11KeyboardState.
enum X11ModifierKey
{
    kX11ShiftLeft,
    kX11ShiftRight,
    kX11ControlLeft,
    kX11ControlRight,
    kX11AltLeft,
    kX11AltRight,
    kX11AltGr, // ISO level-3 shift: the right Alt of layouts that have an AltGr key
    kX11SuperLeft,
    kX11SuperRight,
    kX11ModifierKeyCount
};

struct X11KeyboardState
{
    // XQueryKeymap: bit (k % 8) of byte k / 8 is set while keycode k is down.
    uint8_t keymap[32] = {};
    // The keycode of each modifier key's keysym on this server (0 when the keyboard has none).
    uint8_t keycodes[kX11ModifierKeyCount] = {};
};

// Whether the virtual key is down by the state: VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
// VK_LMENU, VK_RMENU (Alt or AltGr), VK_LWIN, VK_RWIN and the generic VK_SHIFT, VK_CONTROL,
// VK_MENU (either side). False for every other key.
bool IsX11ModifierDown(const X11KeyboardState& state, int virtualKey);
// Whether the virtual key is one that IsX11ModifierDown answers.
bool IsX11ModifierVirtualKey(int virtualKey);

// Reads the state from the X server named by DISPLAY on a connection of the layer's own (opened
// at the first query, kept for the process). False when no X server can be reached.
bool QueryX11KeyboardState(X11KeyboardState* state);

// Tests: the query GetAsyncKeyState uses for the modifier keys, whatever the window provider
// (null restores the X server, asked only while the SDL provider is selected).
typedef bool (*X11KeyboardQuery)(X11KeyboardState* state);
void SetX11KeyboardQueryForTests(X11KeyboardQuery query);
// The query GetAsyncKeyState uses now: the test's, else the X server's while the SDL provider is
// selected, else none (null): without a display only the layer's own key state counts.
X11KeyboardQuery GetX11KeyboardQuery();
