#pragma once
// Key codes and key names. Every key, mouse button and joystick button the input system knows has
// one code below 530 (0 means no key); most codes also have a lower-case name, which is what the
// stored axis table and the script API's queries by name use.
//
//   8 to 322    keyboard keys (the printable ones at their character codes)
//   323 + n     mouse button n (0 to 6)
//   330 + b     button b (0 to 19) of any joystick
//   330 + 20 J + b   button b of joystick J (1 to 9)

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

constexpr int kKeyCodeCount = 530;
constexpr int kFirstMouseButtonKeyCode = 323;
constexpr int kMouseButtonCount = 7;
constexpr int kFirstJoystickButtonKeyCode = 330;
constexpr int kJoystickButtonCount = 20;
// Joystick "row" 0 stands for all joysticks together, rows 1 to 9 for one joystick each.
constexpr int kJoystickRowCount = 10;

inline constexpr bool IsValidKeyCode(int code)
{
    return code >= 0 && code < kKeyCodeCount;
}

// Button b of joystick row J (0: any joystick).
inline constexpr int JoystickButtonKeyCode(int joystickRow, int button)
{
    return kFirstJoystickButtonKeyCode + kJoystickButtonCount * joystickRow + button;
}

typedef std::map<int, std::string> KeyNamesByCode;
typedef std::map<std::string, int, std::less<>> KeyCodesByName;

// Builds both tables once per process; later calls return at once. The lookups below build them
// on first use as well.
void InitKeyNames();
const KeyNamesByCode& GetKeyNamesByCode();
const KeyCodesByName& GetKeyCodesByName();

// The code of the name (exact, case-sensitive); 0 when the name is not in the table.
int KeyNameToCode(std::string_view name);
// The name of the code; empty when the code has none (also for codes outside 0 to 529).
std::string KeyCodeToName(int code);
