#pragma once
// Windows virtual-key codes to key codes (Runtime/Input/KeyCodes.h), and the key code of a key
// message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP) for the keys that Windows reports
// ambiguously: Enter, Control and Alt are told apart by the extended-key bit of the key data.

#include <cstdint>

// The table entry of a virtual key (0 to 255); 0 for keys without a code, among them Shift (0x10),
// Alt (0x12) and Clear (0x0C). A virtual key outside the table is refused with an error and gives 0.
int VirtualKeyToKeyCode(int virtualKey);

// Bit 24 of a key message's key data: the key is an extended key (keypad Enter, right Control,
// right Alt ...).
constexpr uint32_t kKeyDataExtendedBit = 1u << 24;
// Bit 31 of a key message's key data: the transition bit, set for a release.
constexpr uint32_t kKeyDataTransitionBit = 1u << 31;

constexpr int kVirtualKeyShift = 0x10;

inline constexpr bool IsKeyMessageRelease(uint32_t keyData)
{
    return (keyData & kKeyDataTransitionBit) != 0;
}

// The key code of a key message: Enter 271 (keypad, extended) or 13, Control 305 or 306, Alt 307
// or 308; every other virtual key through the table. Virtual keys above 255 give 0, and so does
// Shift: which Shift changed is not in the message, so the back-end reads the state of both
// Shift keys instead (left 304, right 303).
int KeyMessageToKeyCode(uint64_t virtualKey, uint32_t keyData);
