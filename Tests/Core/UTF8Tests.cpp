#include "Runtime/Utilities/UTF8.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
std::vector<UTF16> Units(std::initializer_list<UTF16> units)
{
    return std::vector<UTF16>(units);
}

const UTF8* Bytes(const char* s)
{
    return reinterpret_cast<const UTF8*>(s);
}
} // namespace

TEST(UTF8, IsLegalUTF8)
{
    struct Case { const char* bytes; int length; bool legal; };
    const Case cases[] = {
        {"A", 1, true},
        {"\x80", 1, false},           // stray trailing byte
        {"\xC3", 1, false},           // lead byte alone
        {"\xC3\xA9", 2, true},
        {"\xC0\x80", 2, false},       // overlong
        {"\xC1\xBF", 2, false},
        {"\xC3\xC3", 2, false},
        {"\xE0\x9F\xBF", 3, false},   // overlong 3-byte form
        {"\xE0\xA0\x80", 3, true},
        {"\xED\x9F\xBF", 3, true},    // U+D7FF
        {"\xED\xA0\x80", 3, false},   // encoded surrogate
        {"\xED\x3C\x80", 3, false},   // an ASCII byte is never a trailing byte
        {"\xF4\x3C\x80\x80", 4, false},
        {"\xE2\x82\x41", 3, false},
        {"\xF0\x8F\xBF\xBF", 4, false},
        {"\xF0\x9F\x98\x80", 4, true},
        {"\xF4\x8F\xBF\xBF", 4, true}, // U+10FFFF
        {"\xF4\x90\x80\x80", 4, false},
        {"\xF5\x80\x80\x80", 4, false},
        {"\xF8\x88\x80\x80\x80", 5, false},
        {"A", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLegalUTF8(Bytes(c.bytes), c.length), c.legal) << testing::PrintToString(c.bytes);
}

TEST(UTF8, UTF8ToUTF16Vector)
{
    std::vector<UTF16> out;
    EXPECT_TRUE(UTF8ToUTF16Vector("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", out));
    EXPECT_EQ(out, Units({0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF}));

    EXPECT_TRUE(UTF8ToUTF16Vector("", out));
    EXPECT_TRUE(out.empty());

    // A sequence cut off by the end of the text ends the conversion without an error.
    EXPECT_TRUE(UTF8ToUTF16Vector("ab\xE2\x82", out));
    EXPECT_EQ(out, Units({'a', 'b'}));
}

TEST(UTF8, IllegalUTF8GivesFalseAndEmpty)
{
    const char* illegal[] = {
        "\xC0\x80", "a\xED\xA0\x80z", "\x80", "\xF8\x88\x80\x80\x80", "\xE0\x80\x80", "\xF4\x90\x80\x80",
        "\xC3" "A", "\xED<\x80",
    };
    for (const char* text : illegal)
    {
        std::vector<UTF16> out = {1, 2, 3};
        EXPECT_FALSE(UTF8ToUTF16Vector(text, out)) << testing::PrintToString(text);
        EXPECT_TRUE(out.empty());

        UTF16 buffer[16];
        int count = 99;
        EXPECT_FALSE(ConvertUTF8ToUTF16Buffer(text, static_cast<int>(strlen(text)), buffer, count));
        EXPECT_EQ(count, 0);
    }
}

TEST(UTF8, ConvertUTF8ToUTF16Statuses)
{
    const char text[] = "A\xF0\x9F\x98\x80";
    const UTF8* source = Bytes(text);
    UTF16 target[2] = {0, 0};
    UTF16* out = target;
    // The pair does not fit behind "A": the source stays at the lead byte.
    EXPECT_EQ(ConvertUTF8ToUTF16(&source, source + 5, &out, target + 2, kLenientConversion), kTargetExhausted);
    EXPECT_EQ(source, Bytes(text) + 1);
    EXPECT_EQ(out, target + 1);
    EXPECT_EQ(target[0], 'A');

    source = Bytes(text);
    out = target;
    EXPECT_EQ(ConvertUTF8ToUTF16(&source, source + 4, &out, target + 2, kLenientConversion), kSourceExhausted);
    EXPECT_EQ(source, Bytes(text) + 1);
    EXPECT_EQ(out, target + 1);

    source = Bytes(text);
    out = target;
    EXPECT_EQ(ConvertUTF8ToUTF16(&source, source + 1, &out, target, kLenientConversion), kTargetExhausted);
    EXPECT_EQ(source, Bytes(text));

    const char illegal[] = "ab\xC0\x80";
    source = Bytes(illegal);
    out = target;
    EXPECT_EQ(ConvertUTF8ToUTF16(&source, source + 4, &out, target + 2, kLenientConversion), kSourceIllegal);
    EXPECT_EQ(source, Bytes(illegal) + 2);

    UTF16 buffer[8];
    int count = 0;
    EXPECT_TRUE(ConvertUTF8ToUTF16Buffer("\xF0\x9F\x98\x80", 4, buffer, count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(buffer[0], 0xD83D);
    EXPECT_EQ(buffer[1], 0xDE00);
    EXPECT_FALSE(ConvertUTF8ToUTF16Buffer("x", -1, buffer, count));
    EXPECT_TRUE(ConvertUTF8ToUTF16Buffer(nullptr, 0, buffer, count));
    EXPECT_EQ(count, 0);
}

TEST(UTF8, UTF16ToUTF8String)
{
    std::string out;
    EXPECT_TRUE(UTF16ToUTF8String(Units({0x41, 0x7FF, 0x800, 0xFFFF, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF}), out));
    EXPECT_EQ(out, "A\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
    EXPECT_TRUE(UTF16ToUTF8String({}, out));
    EXPECT_EQ(out, "");
}

// An unpaired surrogate is written as U+FFFD, so reading the result back keeps every other
// character instead of rejecting the whole text.
TEST(UTF8, StraySurrogateBecomesReplacementCharacter)
{
    struct Case { std::vector<UTF16> units; const char* utf8; };
    const Case cases[] = {
        {{'A', 0xD800}, "A\xEF\xBF\xBD"},                       // high surrogate at the end
        {{'A', 0xD800, 'B'}, "A\xEF\xBF\xBD" "B"},
        {{0xDC00, 'x'}, "\xEF\xBF\xBDx"},                       // low surrogate alone
        {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},         // pair in the wrong order
        {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
    {
        std::string utf8;
        EXPECT_TRUE(UTF16ToUTF8String(c.units, utf8));
        EXPECT_EQ(utf8, c.utf8);

        std::vector<UTF16> back;
        EXPECT_TRUE(UTF8ToUTF16Vector(utf8, back));
        std::vector<UTF16> expected = c.units;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            bool high = expected[i] >= 0xD800 && expected[i] <= 0xDBFF;
            bool low = expected[i] >= 0xDC00 && expected[i] <= 0xDFFF;
            bool pairedHigh = high && i + 1 < expected.size() && expected[i + 1] >= 0xDC00 && expected[i + 1] <= 0xDFFF;
            bool pairedLow = low && i > 0 && expected[i - 1] >= 0xD800 && expected[i - 1] <= 0xDBFF;
            if ((high && !pairedHigh) || (low && !pairedLow))
                expected[i] = 0xFFFD;
        }
        EXPECT_EQ(back, expected);
    }
}

TEST(UTF8, ConvertUTF16ToUTF8Statuses)
{
    const UTF16 text[] = {'A', 0xD83D, 0xDE00};
    UTF8 target[4] = {};
    const UTF16* source = text;
    UTF8* out = target;
    // Four bytes needed, three left after "A": stop before the pair.
    EXPECT_EQ(ConvertUTF16ToUTF8(&source, text + 3, &out, target + 4, kLenientConversion), kTargetExhausted);
    EXPECT_EQ(source, text + 1);
    EXPECT_EQ(out, target + 1);

    const UTF16 stray[] = {'A', 0xDC00};
    source = stray;
    out = target;
    EXPECT_EQ(ConvertUTF16ToUTF8(&source, stray + 2, &out, target + 4, kStrictConversion), kSourceIllegal);
    EXPECT_EQ(source, stray + 1);
    source = stray;
    out = target;
    EXPECT_EQ(ConvertUTF16ToUTF8(&source, stray + 2, &out, target + 4, kLenientConversion), kConversionOK);
    EXPECT_EQ(out, target + 4);
}

// Random byte strings: no conversion reads or writes out of bounds (checked under ASan), and
// every text accepted as UTF-8 converts back to itself up to a cut-off last sequence.
TEST(UTF8, RandomBytesRoundTrip)
{
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    int accepted = 0;
    for (int round = 0; round < 20000; ++round)
    {
        std::string text(next() % 12, '\0');
        for (char& c : text)
        {
            uint32_t r = next();
            // Bias towards ASCII and well-formed lead/trailing bytes so that many texts are legal.
            c = static_cast<char>(r < 64 ? r : r < 128 ? 0x80 | (r & 0x3F) : r < 200 ? 0xC2 + (r & 0x32) : r);
        }
        std::vector<UTF16> units;
        if (!UTF8ToUTF16Vector(text, units))
        {
            EXPECT_TRUE(units.empty());
            continue;
        }
        ++accepted;
        std::string back;
        ASSERT_TRUE(UTF16ToUTF8String(units, back));
        ASSERT_LE(back.size(), text.size());
        ASSERT_EQ(text.compare(0, back.size(), back), 0) << testing::PrintToString(text);
        ASSERT_LE(text.size() - back.size(), 5u); // a lead byte announces at most 5 trailing bytes
    }
    EXPECT_GT(accepted, 1000);
}
