/*
 * Compares the key tables with fixed expected values: key names with key codes in both directions,
 * and Windows virtual keys and key messages with key codes. The lookups share a convention that
 * the tests lean on: code 0 means no key, and an unnamed code gives an empty name. The last test
 * stands apart and holds the reported executable path against the file system.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>

#include "PlatformDependent/Win/ExecutablePath.h"
#include "PlatformDependent/Win/VirtualKeys.h"
#include "Runtime/Input/KeyCodes.h"
#include "Tests/Core/CoreTestSupport.h"

TEST(KeyNames, CodesAndNamesMapBothWays)
{
    struct Case
    {
        int code;
        const char* name;
    };
    // Most rows sit at the edges of a range, where an offset slip would show. Buttons come in
    // blocks of 20: "joystick button 19" is 330 + 19 = 349, joystick 1 starts at 350, and joystick
    // 9 ends at 350 + 8 * 20 + 19 = 529.
    const Case kCases[] = {
        {8, "backspace"},    {9, "tab"},          {12, "clear"},        {13, "return"},
        {19, "pause"},       {27, "escape"},      {32, "space"},        {33, "!"},
        {34, "\""},          {36, "$"},           {38, "&"},            {39, "'"},
        {48, "0"},           {57, "9"},           {64, "@"},            {91, "["},
        {92, "\\"},          {96, "`"},           {97, "a"},            {122, "z"},
        {127, "delete"},     {160, "world 0"},    {255, "world 95"},    {256, "[0]"},
        {265, "[9]"},        {266, "[.]"},        {267, "[/]"},         {268, "[*]"},
        {269, "[-]"},        {270, "[+]"},        {271, "enter"},       {272, "equals"},
        {273, "up"},         {276, "left"},       {281, "page down"},   {282, "f1"},
        {296, "f15"},        {300, "numlock"},    {302, "scroll lock"}, {303, "right shift"},
        {308, "left alt"},   {310, "left cmd"},   {311, "left super"},  {312, "right super"},
        {313, "alt gr"},     {316, "print screen"}, {317, "sys req"},   {322, "undo"},
        {323, "mouse 0"},    {329, "mouse 6"},    {330, "joystick button 0"},
        {349, "joystick button 19"},              {350, "joystick 1 button 0"},
        {369, "joystick 1 button 19"},            {370, "joystick 2 button 0"},
        {529, "joystick 9 button 19"},
    };
    for (const Case& c : kCases)
    {
        EXPECT_EQ(KeyCodeToName(c.code), c.name) << c.code;
        EXPECT_EQ(KeyNameToCode(c.name), c.code) << c.name;
    }
    // Joystick 0 selects the names without a joystick number, the block that starts at 330.
    for (int button = 0; button < kJoystickButtonCount; button++)
        EXPECT_EQ(KeyNameToCode("joystick button " + std::to_string(button)), JoystickButtonKeyCode(0, button));
    EXPECT_EQ(kFirstMouseButtonKeyCode + 2, KeyNameToCode("mouse 2"));
}

TEST(KeyNames, CodesWithoutNamesAndUnknownNamesGiveNothing)
{
    // Upper-case letters (65, 90) have no name because letter keys use the lower-case codes 97 to
    // 122. 37, 128, 159, 297 and 299 lie in gaps between named ranges, and 530 is one past the
    // last button.
    for (int code : {0, 1, 37, 65, 90, 128, 159, 297, 299, -1, 530, 100000})
        EXPECT_EQ(KeyCodeToName(code), "") << code;
    // Names must match exactly: case and stray spaces count. The numbered ones lie just outside
    // their range, such as "mouse 7" after "mouse 6", or "joystick 0", as numbered joysticks start
    // at 1.
    for (const char* name : {"", "Space", "A", "Z", "%", "mouse 7", "joystick 10 button 0", "joystick 1 button 20",
                             "joystick 0 button 0", "f16", "world 96", " space", "space "})
        EXPECT_EQ(KeyNameToCode(name), 0) << name;
}

TEST(KeyNames, EveryNameIsUniqueAndEveryCodeIsValid)
{
    InitKeyNames();
    InitKeyNames(); // later calls change nothing
    const KeyNamesByCode& byCode = GetKeyNamesByCode();
    const KeyCodesByName& byName = GetKeyCodesByName();
    // 7 control keys, 63 printable characters, delete, 96 world keys, 17 keypad keys, 9 navigation
    // keys, 15 function keys, 3 locks, 20 modifiers and special keys, 7 mouse and 200 joystick buttons.
    EXPECT_EQ(byCode.size(), 438u);
    EXPECT_EQ(byName.size(), byCode.size());
    for (const auto& [code, name] : byCode)
    {
        EXPECT_TRUE(IsValidKeyCode(code)) << code;
        // Zero is the answer for an unknown name, so a key with that code could not be told from a
        // failed lookup.
        EXPECT_NE(code, 0);
        // The round trip proves uniqueness: a name shared by two codes could lead back to only one
        // of them, and the other would fail here.
        EXPECT_EQ(KeyNameToCode(name), code) << name;
    }
}

TEST(VirtualKeys, TheTableAndTheAmbiguousKeys)
{
    struct Case
    {
        int virtualKey;
        int code;
    };
    // Plain Shift (0x10) and Alt (0x12) give 0, while plain Control (0x11) gives the left Control
    // code, 306. Two virtual keys may share a code: 0xC0 and 0xDF both give 96, 0xDC and 0xE2 both
    // give 92.
    const Case kCases[] = {
        {0x08, 8},    {0x09, 9},    {0x0C, 0},    {0x0D, 13},   {0x10, 0},    {0x11, 306},  {0x12, 0},
        {0x13, 19},   {0x14, 301},  {0x1B, 27},   {0x20, 32},   {0x21, 280},  {0x22, 281},  {0x23, 279},
        {0x24, 278},  {0x25, 276},  {0x26, 273},  {0x27, 275},  {0x28, 274},  {0x2C, 317},  {0x2D, 277},
        {0x2E, 127},  {0x30, 48},   {0x39, 57},   {0x41, 97},   {0x5A, 122},  {0x5B, 310},  {0x5C, 309},
        {0x5D, 319},  {0x60, 256},  {0x69, 265},  {0x6A, 268},  {0x6B, 270},  {0x6C, 0},    {0x6D, 269},
        {0x6E, 266},  {0x6F, 267},  {0x70, 282},  {0x7E, 296},  {0x7F, 0},    {0x90, 300},  {0x91, 302},
        {0xA0, 304},  {0xA1, 303},  {0xA2, 306},  {0xA3, 305},  {0xA4, 308},  {0xA5, 307},  {0xBA, 59},
        {0xBB, 61},   {0xBC, 44},   {0xBD, 45},   {0xBE, 46},   {0xBF, 47},   {0xC0, 96},   {0xDB, 91},
        {0xDC, 92},   {0xDD, 93},   {0xDE, 39},   {0xDF, 96},   {0xE2, 92},   {0xFF, 0},    {0x00, 0},
    };
    int mapped = 0;
    for (const Case& c : kCases)
        EXPECT_EQ(VirtualKeyToKeyCode(c.virtualKey), c.code) << std::hex << c.virtualKey;
    // Counts the virtual keys with a code over the whole table, so an entry gained or lost outside
    // the rows above is noticed too.
    for (int virtualKey = 0; virtualKey < 256; virtualKey++)
        mapped += VirtualKeyToKeyCode(virtualKey) != 0;
    EXPECT_EQ(mapped, 109);

    LogRecorder log;
    // The table covers 0 to 255; the nearest value on each side gives 0 and logs one line.
    EXPECT_EQ(VirtualKeyToKeyCode(256), 0);
    EXPECT_EQ(VirtualKeyToKeyCode(-1), 0);
    EXPECT_EQ(log.Count("outside the virtual-key table"), 2);

    // Key messages: the extended bit tells keypad Enter and the right Control and Alt apart.
    struct Message
    {
        uint64_t virtualKey;
        uint32_t keyData;
        int code;
    };
    // A release (0x41 with the transition bit) maps to the same code as the press. The last row is
    // 0x1000000031: cut to 32 bits it would be 0x31, which lies inside the table, so the range
    // check has to see the full 64-bit value.
    const Message kMessages[] = {
        {0x0D, 0, 13},     {0x0D, kKeyDataExtendedBit, 271}, {0x11, 0, 306},   {0x11, kKeyDataExtendedBit, 305},
        {0x12, 0, 308},    {0x12, kKeyDataExtendedBit, 307}, {0x10, 0, 0},     {0x2C, 0, 317},
        {0x41, kKeyDataTransitionBit, 97},                   {0x100, 0, 0},    {0xFFFFFFFF0ull + 0x41, 0, 0},
    };
    for (const Message& m : kMessages)
        EXPECT_EQ(KeyMessageToKeyCode(m.virtualKey, m.keyData), m.code) << std::hex << m.virtualKey << " " << m.keyData;
    // Only the transition bit marks a release; the extended bit and the repeat count in the low
    // bits do not.
    EXPECT_FALSE(IsKeyMessageRelease(kKeyDataExtendedBit | 0x1));
    EXPECT_TRUE(IsKeyMessageRelease(kKeyDataTransitionBit | 0x1));
}

TEST(ExecutablePath, NamesThisProgramAndItsFolder)
{
    std::string path = GetExecutablePath();
    // This must stop the test, since front() on an empty string is undefined.
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
    EXPECT_TRUE(S_ISREG(status.st_mode));
    std::string folder = GetApplicationFolder();
    // The folder comes without a trailing slash, and the test binary has to be called PlayerTests
    // for this to hold.
    EXPECT_EQ(folder + "/PlayerTests", path);
}
