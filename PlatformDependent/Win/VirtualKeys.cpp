#include "PlatformDependent/Win/VirtualKeys.h"

#include <array>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
constexpr int kVirtualKeyCount = 256;

constexpr std::array<int32_t, kVirtualKeyCount> MakeVirtualKeyTable()
{
    std::array<int32_t, kVirtualKeyCount> table{};
    auto set = [&table](int virtualKey, int code) { table[size_t(virtualKey)] = code; };
    set(0x08, 8);   // backspace
    set(0x09, 9);   // tab
    set(0x0D, 13);  // return
    set(0x11, 306); // control: left unless the message says otherwise
    set(0x13, 19);  // pause
    set(0x14, 301); // caps lock
    set(0x1B, 27);  // escape
    set(0x20, 32);  // space
    set(0x21, 280); // page up
    set(0x22, 281); // page down
    set(0x23, 279); // end
    set(0x24, 278); // home
    set(0x25, 276); // left
    set(0x26, 273); // up
    set(0x27, 275); // right
    set(0x28, 274); // down
    set(0x2C, 317); // print screen reports "sys req"
    set(0x2D, 277); // insert
    set(0x2E, 127); // delete
    for (int i = 0; i < 10; i++)
        set(0x30 + i, 48 + i); // digits
    for (int i = 0; i < 26; i++)
        set(0x41 + i, 97 + i); // letters, lower case
    set(0x5B, 310); // left Windows key
    set(0x5C, 309); // right Windows key
    set(0x5D, 319); // applications
    for (int i = 0; i < 10; i++)
        set(0x60 + i, 256 + i); // keypad digits
    set(0x6A, 268); // keypad multiply
    set(0x6B, 270); // keypad add
    set(0x6D, 269); // keypad subtract
    set(0x6E, 266); // keypad decimal
    set(0x6F, 267); // keypad divide
    for (int i = 0; i < 15; i++)
        set(0x70 + i, 282 + i); // F1 to F15
    set(0x90, 300); // num lock
    set(0x91, 302); // scroll lock
    set(0xA0, 304); // left shift
    set(0xA1, 303); // right shift
    set(0xA2, 306); // left control
    set(0xA3, 305); // right control
    set(0xA4, 308); // left alt
    set(0xA5, 307); // right alt
    set(0xBA, 59);  // ;
    set(0xBB, 61);  // =
    set(0xBC, 44);  // ,
    set(0xBD, 45);  // -
    set(0xBE, 46);  // .
    set(0xBF, 47);  // /
    set(0xC0, 96);  // `
    set(0xDB, 91);  // [
    set(0xDC, 92);  // backslash
    set(0xDD, 93);  // ]
    set(0xDE, 39);  // '
    set(0xDF, 96);  // `
    set(0xE2, 92);  // backslash of the extra key on 102-key keyboards
    return table;
}

constexpr std::array<int32_t, kVirtualKeyCount> kVirtualKeyTable = MakeVirtualKeyTable();
}

int VirtualKeyToKeyCode(int virtualKey)
{
    if (virtualKey < 0 || virtualKey >= kVirtualKeyCount)
    {
        ErrorString(Format("Virtual key %d is outside the virtual-key table (0 to 255).", virtualKey));
        return 0;
    }
    return kVirtualKeyTable[size_t(virtualKey)];
}

int KeyMessageToKeyCode(uint64_t virtualKey, uint32_t keyData)
{
    const bool extended = (keyData & kKeyDataExtendedBit) != 0;
    switch (virtualKey)
    {
    case 0x0D:
        return extended ? 271 : 13;
    case 0x11:
        return extended ? 305 : 306;
    case 0x12:
        return extended ? 307 : 308;
    case kVirtualKeyShift:
        return 0;
    default:
        return virtualKey < kVirtualKeyCount ? kVirtualKeyTable[size_t(virtualKey)] : 0;
    }
}
