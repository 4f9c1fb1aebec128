/*
 * Keeps one record per virtual key in a fixed table that NoteKeyMessage fills and the two query
 * calls read. A message that names a modifier is first resolved to its left or right key, then
 * stored for that side and for the generic code. GetAsyncKeyState also consumes a flag, so it
 * changes the table, while GetKeyState leaves it alone.
 */
#include "Platform/Windows/KeyState.h"

#include "Platform/Windows/VirtualKeys.h"
#include "Platform/Windows/X11KeyState.h"

namespace
{
constexpr int kKeyCount = 256;
constexpr uint8_t kScanCodeRightShift = 0x36;

struct KeyRecord
{
    bool down = false;
    bool toggled = false;
    bool pressedSinceQuery = false;
};
KeyRecord gKeys[kKeyCount];

// The flags change only when the key goes from up to down, so the repeated WM_KEYDOWN messages of
// a held key do not flip them again. The index is not checked here; callers pass 0..255.
void SetKey(uint32_t virtualKey, bool down)
{
    KeyRecord& key = gKeys[virtualKey];
    if (down && !key.down)
    {
        key.toggled = !key.toggled;
        key.pressedSinceQuery = true;
    }
    key.down = down;
}

// A side key and the generic key of the pair (down while either side is).
void SetSide(uint32_t side, uint32_t left, uint32_t right, uint32_t generic, bool down)
{
    SetKey(side, down);
    // The side has to be stored first, as the generic state is derived from both sides: with both
    // Shifts held, releasing the left one leaves VK_SHIFT down.
    SetKey(generic, gKeys[left].down || gKeys[right].down);
}
} // namespace

SHORT GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey >= kKeyCount)
        return 0;
    const KeyRecord& key = gKeys[virtualKey];
    return SHORT((key.down ? 0x8000 : 0) | (key.toggled ? 1 : 0));
}

SHORT GetAsyncKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey >= kKeyCount)
        return 0;
    KeyRecord& key = gKeys[virtualKey];
    SHORT state = SHORT((key.down ? 0x8000 : 0) | (key.pressedSinceQuery ? 1 : 0));
    // Cleared for the queried code alone: asking for VK_SHIFT leaves the flag of VK_LSHIFT set.
    key.pressedSinceQuery = false;
    // A modifier held before any of our windows had the focus (the start-up dialog's check) is
    // known only to the display server.
    if (!key.down && IsX11ModifierVirtualKey(virtualKey))
    {
        X11KeyboardState server;
        X11KeyboardQuery query = GetX11KeyboardQuery();
        if (query != nullptr && query(&server) && IsX11ModifierDown(server, virtualKey))
            state = SHORT(state | 0x8000);
    }
    return state;
}

void NoteKeyMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    bool down;
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
        down = true;
    else if (message == WM_KEYUP || message == WM_SYSKEYUP)
        down = false;
    else
        return;
    // Tested before the narrowing below, so a wide value cannot shrink into a valid index.
    if (wParam >= WPARAM(kKeyCount))
        return;
    const uint32_t virtualKey = uint32_t(wParam);
    const bool extended = (uint32_t(lParam) & KF_EXTENDED_BIT) != 0;
    switch (virtualKey)
    {
    case VK_SHIFT:
    {
        // The scan code sits in bits 16 to 23: an lParam of 0x00360001 yields 0x36, the right
        // Shift.
        const bool right = ((uint32_t(lParam) >> 16) & 0xFF) == kScanCodeRightShift;
        SetSide(right ? VK_RSHIFT : VK_LSHIFT, VK_LSHIFT, VK_RSHIFT, VK_SHIFT, down);
        break;
    }
    case VK_LSHIFT:
    case VK_RSHIFT:
        SetSide(virtualKey, VK_LSHIFT, VK_RSHIFT, VK_SHIFT, down);
        break;
    case VK_CONTROL:
        SetSide(extended ? VK_RCONTROL : VK_LCONTROL, VK_LCONTROL, VK_RCONTROL, VK_CONTROL, down);
        break;
    case VK_LCONTROL:
    case VK_RCONTROL:
        SetSide(virtualKey, VK_LCONTROL, VK_RCONTROL, VK_CONTROL, down);
        break;
    case VK_MENU:
        SetSide(extended ? VK_RMENU : VK_LMENU, VK_LMENU, VK_RMENU, VK_MENU, down);
        break;
    case VK_LMENU:
    case VK_RMENU:
        SetSide(virtualKey, VK_LMENU, VK_RMENU, VK_MENU, down);
        break;
    default:
        SetKey(virtualKey, down);
        break;
    }
}

void ResetKeyState()
{
    for (KeyRecord& key : gKeys)
        key = KeyRecord();
}
