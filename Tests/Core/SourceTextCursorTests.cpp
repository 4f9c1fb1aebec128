#include "Runtime/Utilities/SourceTextCursors.h"

#include <gtest/gtest.h>

TEST(SourceTextCursors, SkipToNextStatement)
{
    size_t pos = 0;
    EXPECT_TRUE(SkipToNextStatement(pos, "a;\r\nb"));
    EXPECT_EQ(pos, 4u);

    pos = 0;
    EXPECT_FALSE(SkipToNextStatement(pos, "no statement end"));
    EXPECT_EQ(pos, 16u);

    pos = 0;
    EXPECT_FALSE(SkipToNextStatement(pos, "x;\n\n"));
    EXPECT_EQ(pos, 4u);

    pos = 0;
    EXPECT_TRUE(SkipToNextStatement(pos, "a; b"));
    EXPECT_EQ(pos, 2u); // only line breaks are skipped

    pos = 99;
    EXPECT_FALSE(SkipToNextStatement(pos, "a;b"));
    EXPECT_EQ(pos, 99u);
}

TEST(SourceTextCursors, SkipBackToStatementStart)
{
    struct Case { const char* text; size_t start; size_t expected; };
    const Case cases[] = {
        {"a = 1;\n\t b = 2;", 12, 9},  // back to the ";", then over the white space
        {"void f() {  x; }", 12, 12},  // "{" at 9, then the spaces
        {"ab;c", 2, 3},                // starting on the ";" itself
        {"ab;c", 3, 3},
        {"abc", 2, 1},                 // no ";" or "{": stops at 0 and steps over the first character
        {"abc", 0, 1},
        {"x;", 2, 2},                  // at the end: the scan starts from the last character
        {"x; y", 100, 3},
        {"", 0, 0},
        {"", 5, 0},
    };
    for (const Case& c : cases)
    {
        size_t pos = c.start;
        SkipBackToStatementStart(pos, c.text);
        EXPECT_EQ(pos, c.expected) << "'" << c.text << "' from " << c.start;
    }
}

TEST(SourceTextCursors, FindLineAfter)
{
    struct Case { const char* pattern; const char* text; int expected; };
    const Case cases[] = {
        {"main", "void main()\r\n{\n}", 13},
        {"{", "void main()\r\n{\n}", 15},
        {"}", "void main()\r\n{\n}", -1},   // pattern on the last line
        {"x", "a x\n\n", -1},               // only line breaks follow
        {"missing", "a\nb", -1},
        {"", "a\nb", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindLineAfter(c.pattern, c.text), c.expected) << c.pattern;
}
