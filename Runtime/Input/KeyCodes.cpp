/*
 * Keeps the two-way mapping between key codes and key names. One builder fills the code-to-name
 * map from literal lists and formatted ranges, then derives the name-to-code map from it, so the
 * two directions agree. All access goes through one lazily built static pair, which makes an
 * explicit initialisation call optional: it only moves the cost of building to a chosen moment.
 */
#include "Runtime/Input/KeyCodes.h"

#include "Runtime/Utilities/Word.h"

namespace
{
struct KeyNameTables
{
    KeyNamesByCode byCode;
    KeyCodesByName byName;
};

// Gives consecutive codes to the list in order, so inserting or moving an entry shifts the code of
// everything after it. The count must equal the list's length: a larger one reads past the array.
void AddRange(KeyNamesByCode& names, int firstCode, const char* const* list, int count)
{
    for (int i = 0; i < count; i++)
        names[firstCode + i] = list[i];
}

// Codes whose name is the one character with that code.
void AddCharacterNames(KeyNamesByCode& names, int firstCode, int lastCode)
{
    for (int code = firstCode; code <= lastCode; code++)
        names[code] = std::string(1, char(code));
}

KeyNameTables BuildKeyNameTables()
{
    KeyNameTables tables;
    KeyNamesByCode& names = tables.byCode;
    names[8] = "backspace";
    names[9] = "tab";
    names[12] = "clear";
    names[13] = "return";
    names[19] = "pause";
    names[27] = "escape";
    names[32] = "space";
    // 37 ("%") and the upper-case letters have no name.
    AddCharacterNames(names, 33, 36);
    AddCharacterNames(names, 38, 64);
    // 91 to 122 covers the punctuation from "[" to "`" and then the lower-case letters, leaving
    // out 65 to 90.
    AddCharacterNames(names, 91, 122);
    names[127] = "delete";
    for (int i = 0; i < 96; i++)
        names[160 + i] = Format("world %d", i);
    for (int i = 0; i < 10; i++)
        names[256 + i] = Format("[%d]", i);
    static const char* const kKeypad[] = {"[.]", "[/]", "[*]", "[-]", "[+]", "enter", "equals"};
    AddRange(names, 266, kKeypad, 7);
    static const char* const kNavigation[] = {"up",   "down", "right",   "left",     "insert",
                                              "home", "end",  "page up", "page down"};
    AddRange(names, 273, kNavigation, 9);
    // "f1" is at 282 and "f15" at 296; 297 to 299 stay without a name.
    for (int i = 0; i < 15; i++)
        names[282 + i] = Format("f%d", i + 1);
    static const char* const kLocks[] = {"numlock", "caps lock", "scroll lock"};
    AddRange(names, 300, kLocks, 3);
    static const char* const kModifiers[] = {"right shift", "left shift", "right ctrl", "left ctrl",
                                             "right alt",   "left alt",   "right cmd",  "left cmd",
                                             "left super",  "right super"};
    AddRange(names, 303, kModifiers, 10);
    static const char* const kSpecial[] = {"alt gr",  "compose", "help",  "print screen", "sys req",
                                           "break",   "menu",    "power", "euro",         "undo"};
    AddRange(names, 313, kSpecial, 10);
    for (int i = 0; i < kMouseButtonCount; i++)
        names[kFirstMouseButtonKeyCode + i] = Format("mouse %d", i);
    for (int row = 0; row < kJoystickRowCount; row++)
    {
        for (int button = 0; button < kJoystickButtonCount; button++)
        {
            // Row 0 has no joystick number in its name. Button 3 is "joystick button 3" at 333 for
            // row 0, and "joystick 2 button 3" at 330 + 20 * 2 + 3 = 373 for row 2.
            names[JoystickButtonKeyCode(row, button)] =
                row == 0 ? Format("joystick button %d", button) : Format("joystick %d button %d", row, button);
        }
    }

    // In ascending code order, so a later code would win over an earlier one of the same name.
    for (const auto& [code, name] : names)
        tables.byName[name] = code;
    return tables;
}

const KeyNameTables& GetTables()
{
    // Built on first use; the initialisation of a function-local static is thread-safe, and the
    // tables never change afterwards.
    static const KeyNameTables tables = BuildKeyNameTables();
    return tables;
}
}

void InitKeyNames()
{
    GetTables();
}

const KeyNamesByCode& GetKeyNamesByCode()
{
    return GetTables().byCode;
}

const KeyCodesByName& GetKeyCodesByName()
{
    return GetTables().byName;
}

int KeyNameToCode(std::string_view name)
{
    // The map's transparent comparator lets find take the string view without building a temporary
    // string.
    const KeyCodesByName& byName = GetTables().byName;
    auto found = byName.find(name);
    // 0 can stand for an unknown name because the lowest code in the table is 8.
    return found != byName.end() ? found->second : 0;
}

std::string KeyCodeToName(int code)
{
    const KeyNamesByCode& byCode = GetTables().byCode;
    auto found = byCode.find(code);
    return found != byCode.end() ? found->second : std::string();
}
