/*
 * Pins down the edge behaviour of the string helpers: length limits, rejected formats, ASCII-only
 * case handling, exact comparison results and number parsing. Tables of cases run in loops, and
 * most loops stream the input into the failure message so the failing row can be found. The tests
 * share no state, so they can run in any order.
 */
#include "Runtime/Utilities/Word.h"

#include <gtest/gtest.h>

#include <climits>

TEST(Word, FormatCutsToBuffer)
{
    EXPECT_EQ(Format("%d-%s", 7, "x"), "7-x");
    std::string longText(20000, 'a');
    // 20000 characters are cut to 10239, and the next check shows that exactly 10239 still pass
    // whole.
    EXPECT_EQ(Format("%s", longText.c_str()).size(), 10239u);
    EXPECT_EQ(Format("%s", std::string(10239, 'b').c_str()).size(), 10239u);
}

TEST(Word, FormatIntAcceptsOnlyOneIntConversion)
{
    EXPECT_EQ(FormatInt(42, "%05d"), "00042");
    EXPECT_EQ(FormatInt(255, "0x%X%%"), "0xFF%");
    EXPECT_EQ(FormatInt(-3, "[%-4i]"), "[-3  ]");
    // The width asks for 300 characters, but the result stops at 254.
    EXPECT_EQ(FormatInt(1, "%300d").size(), 254u);
    // Only one int is passed, so formats that would read a long, a pointer or a second argument
    // give an empty string, as do unfinished ones.
    for (const char* bad : {"%s", "%d %d", "no conversion", "%ld", "%*d", "%n", "%", "%5"})
        EXPECT_EQ(FormatInt(1, bad), "") << bad;
    EXPECT_EQ(FormatInt(1, nullptr), "");
}

TEST(Word, CaseChangesTouchOnlyAsciiLetters)
{
    // The characters @ [ ` { border the letter ranges in ASCII, so an off-by-one range check would
    // change them.
    EXPECT_EQ(ToLower("AbZ@[`{\xC3\x89"), "abz@[`{\xC3\x89");
    EXPECT_EQ(ToUpper("azA@[`{\xC3\xA9"), "AZA@[`{\xC3\xA9");
    std::string s = "mixed Case 9";
    ToUpperInPlace(s);
    EXPECT_EQ(s, "MIXED CASE 9");
}

TEST(Word, CompareStringsNoCase)
{
    // The exact byte difference is expected, not just its sign: \xC3 is -61 as a signed char, so
    // against 'a' it gives -61 - 97 = -158.
    struct Case { const char* a; const char* b; int expected; };
    const Case cases[] = {
        {"Hello", "hELLO", 0},
        {"", "", 0},
        {"a", "b", -1},
        {"B", "a", 1},
        {"ab", "a", 'b'},          // the shorter string ends with a 0 byte
        {"a", "ab", -'b'},
        {"\xC3", "a", -61 - 97},   // bytes above 127 count as negative
        {"[", "a", '[' - 'a'},     // only letters are lowered
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareStringsNoCase(c.a, c.b), c.expected) << c.a << " / " << c.b;
    // A comparison that stopped at the embedded 0 byte would call these equal.
    EXPECT_NE(CompareStringsNoCase(std::string("a\0b", 3), "a"), 0);
}

TEST(Word, BeginsWithAndConcat)
{
    EXPECT_TRUE(BeginsWith("prefix.rest", "prefix"));
    EXPECT_TRUE(BeginsWith("abc", ""));
    EXPECT_FALSE(BeginsWith("ab", "abc"));
    EXPECT_FALSE(BeginsWith("Abc", "a"));
    EXPECT_EQ(ConcatCStrings("ab", "cd"), "abcd");
    EXPECT_EQ(ConcatCStrings(nullptr, "cd"), "cd");
}

TEST(Word, ReplaceStringNeverRematchesReplacement)
{
    // Searching resumes behind the inserted text; restarting from the front would turn "abab" into
    // "bbaa" instead of "baba".
    struct Case { const char* s; const char* search; const char* replacement; size_t start; const char* expected; };
    const Case cases[] = {
        {"aaa", "a", "aa", 0, "aaaaaa"},
        {"a.b.c", ".", "", 0, "abc"},
        {"x-x-x", "x", "y", 1, "x-y-y"},
        {"abc", "", "z", 0, "abc"},
        {"abc", "c", "z", 10, "abc"},
        {"abab", "ab", "ba", 0, "baba"},
    };
    for (const Case& c : cases)
    {
        std::string s = c.s;
        ReplaceString(s, c.search, c.replacement, c.start);
        EXPECT_EQ(s, c.expected) << c.s << " " << c.search;
    }
}

TEST(Word, SplitStringDropsEmptyParts)
{
    EXPECT_EQ(SplitString("/a//bc/", '/'), (std::vector<std::string>{"a", "bc"}));
    EXPECT_EQ(SplitString("one", ','), (std::vector<std::string>{"one"}));
    EXPECT_TRUE(SplitString("", ',').empty());
    EXPECT_TRUE(SplitString(",,,", ',').empty());
}

TEST(Word, IsStringNumber)
{
    // One dot or comma in total is accepted, next to at least one digit; signs, spaces and
    // exponents are not.
    for (const char* yes : {"0", "42", "3,5", "3.5", ".5", "5."})
        EXPECT_TRUE(IsStringNumber(yes)) << yes;
    for (const char* no : {"", ".", "1.2.3", "1,2.3", "-1", "+1", " 1", "1e5", "12a"})
        EXPECT_FALSE(IsStringNumber(no)) << no;
}

TEST(Word, StringToIntIsAtol)
{
    struct Case { const char* text; int expected; };
    // Out-of-range values clamp to the int limits, even where a 64-bit long could hold them, as
    // with -99999999999.
    const Case cases[] = {
        {"123", 123}, {"  \t-12abc", -12}, {"+7", 7}, {"abc", 0}, {"", 0}, {"- 5", 0},
        {"2147483647", INT_MAX}, {"99999999999999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(StringToIntC(c.text), c.expected) << c.text;
        EXPECT_EQ(StringToInt(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(StringToIntC(nullptr), 0);
}

TEST(Word, ReplaceNonAlphanumericKeepsUtf8)
{
    // The 0 byte is appended separately; like each punctuation byte it becomes one underscore, so
    // the length stays 16.
    std::string s = std::string("My Co./Ltd\t\xC3\xA9!", 14) + std::string(1, '\0') + "x";
    ReplaceNonAlphanumeric(s);
    EXPECT_EQ(s, "My Co__Ltd\t\xC3\xA9__x");
}
