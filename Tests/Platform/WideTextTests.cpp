#include <gtest/gtest.h>

#include "Platform/Windows/WideText.h"

TEST(WideText, ConvertsBothWaysAndHandlesInvalidUnits)
{
    const std::string text = "Korvu \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE"; // e-acute, euro, a 4-byte code point
    const std::wstring wide = UTF8ToWideText(text);
    ASSERT_EQ(wide.size(), 9u);
    EXPECT_EQ(uint32_t(wide[8]), 0x1F3AEu);
    std::string back;
    ASSERT_TRUE(WideTextToUTF8(wide.c_str(), back));
    EXPECT_EQ(back, text);

    // A surrogate pair left in two wide characters is one code point.
    const wchar_t pair[] = {wchar_t(0xD83C), wchar_t(0xDFAE), 0};
    ASSERT_TRUE(WideTextToUTF8(pair, back));
    EXPECT_EQ(back, "\xF0\x9F\x8E\xAE");

    // Lone surrogates and values beyond Unicode: refused, or replaced for display.
    const wchar_t lone[] = {L'a', wchar_t(0xDC00), L'b', wchar_t(0x110000), 0};
    EXPECT_FALSE(WideTextToUTF8(lone, back));
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(WideTextToUTF8Replacing(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_FALSE(WideTextToUTF8(nullptr, back));
    EXPECT_EQ(WideTextToUTF8Replacing(nullptr), "");

    // Invalid UTF-8 (a stray continuation byte, a truncated sequence, an overlong form) becomes U+FFFD.
    const std::wstring repaired = UTF8ToWideText("x\x80y\xE2\x82" "\xC0\xAF");
    EXPECT_EQ(repaired, std::wstring({L'x', wchar_t(0xFFFD), L'y', wchar_t(0xFFFD), wchar_t(0xFFFD),
                                      wchar_t(0xFFFD), wchar_t(0xFFFD)}));
}
