/*
 * Tests a shared cache that turns a text request into a mesh, a rectangle and cursor positions.
 * The fixture builds a font with known widths and pins the frame number, so layout results and
 * cache ages can be worked out by hand. Requests go through the fixture's helper or straight to
 * the static Get, and the returned reference is then queried or compared by address to see whether
 * two requests shared a generator. Cache age depends on the order within a frame: set the frame,
 * ask for texts, then sweep.
 */
#include <gtest/gtest.h>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/IMGUI/TextMeshGenerator2.h"
#include "Tests/GUI/FontTestSupport.h"

namespace
{
class TextMeshGeneratorTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        TextMeshGenerator2::SetFrameOverrideForTests(0);
        // 'a' 5, 'b' 6, 'x' 11, ' ' 3 wide; quads (1, -2, width, -10); line height 12.
        std::vector<CharacterInfo> records = {MakeRecord('a', 5), MakeRecord('b', 6), MakeRecord('x', 11), MakeRecord(' ', 3)};
        m_Font = NewRectangleFont(records);
        m_Font->SetLineSpacing(12.0f);
    }
    void TearDown() override
    {
        // The cache is static, so generators left here would be counted by the next test's
        // GetCachedCount.
        TextMeshGenerator2::Flush();
        TextMeshGenerator2::SetFrameOverrideForTests(-1);
        FontTest::TearDown();
    }
    // Converts into m_Units, which the next call overwrites. The two trailing zeros mean no font
    // size or style override.
    TextMeshGenerator2& Get(const std::string& text, int alignment = 0, float wrapWidth = 0, float tabSize = 16)
    {
        m_Units = ToUTF16(text);
        return TextMeshGenerator2::Get(UTF16String(m_Units.data(), int(m_Units.size())), m_Font, alignment, wrapWidth,
                                       tabSize, 0, 0);
    }
    // Index i is the position before character i, so a text of n units has n + 1 valid indices.
    // The index isn't checked.
    Vector2f Cursor(TextMeshGenerator2& generator, int index) { return generator.GetCursorPositions()[size_t(index)]; }

    Font* m_Font = nullptr;
    std::vector<UTF16> m_Units;
};
} // namespace

TEST_F(TextMeshGeneratorTest, RequestsShareGeneratorsWhichTheSweepFreesAfterFiveUnusedFrames)
{
    TextMeshGenerator2& first = Get("ab");
    EXPECT_EQ(&Get("ab"), &first);
    EXPECT_NE(&Get("ab", 1), &first);
    EXPECT_NE(&Get("ab", 0, 40), &first);
    EXPECT_EQ(TextMeshGenerator2::GetCachedCount(), 3);
    EXPECT_EQ(first.GetMesh()->GetVertexCount(), 12u);
    EXPECT_EQ(first.GetMesh()->GetTotalIndexCount(), 12u);

    // "ab" is asked for every frame, "xx" twice in frame 1 only; the two variants made in frame 0
    // were never asked for again (a new generator carries frame 0 until it is asked for or drawn).
    const int expected[8] = {0, 4, 4, 4, 4, 4, 2, 1};
    for (int frame = 1; frame <= 7; frame++)
    {
        TextMeshGenerator2::SetFrameOverrideForTests(frame);
        Get("ab");
        if (frame == 1)
        {
            // The first call makes the generator with frame 0 and the second marks it as used in
            // frame 1. It therefore survives frame 6 (6 - 1 = 5) and goes in frame 7; with one
            // call it would already go in frame 6.
            Get("xx");
            Get("xx");
        }
        TextMeshGenerator2::GarbageCollect();
        EXPECT_EQ(TextMeshGenerator2::GetCachedCount(), expected[frame]) << frame;
    }
    EXPECT_EQ(&Get("ab"), &first);
    TextMeshGenerator2::Flush();
    EXPECT_EQ(TextMeshGenerator2::GetCachedCount(), 0);
}

TEST_F(TextMeshGeneratorTest, EveryRequestFieldSelectsItsOwnGeneratorBeforeAndAfterASweep)
{
    struct Request
    {
        const char* text;
        int alignment;
        float wrapWidth;
        float tabSize;
    };
    // The later entries each differ from the first in one field; the texts cover the same letters
    // in another order, a longer text with the same start, and an empty one.
    const Request requests[] = {{"ab", 0, 0, 16}, {"ba", 0, 0, 16}, {"abb", 0, 0, 16}, {"ab", 2, 0, 16},
                                {"ab", 0, 30, 16}, {"ab", 0, 0, 8},  {"", 0, 0, 16}};
    std::vector<TextMeshGenerator2*> made;
    for (const Request& r : requests)
        made.push_back(&Get(r.text, r.alignment, r.wrapWidth, r.tabSize));
    for (size_t i = 0; i < made.size(); i++)
    {
        const Request& r = requests[i];
        EXPECT_EQ(&Get(r.text, r.alignment, r.wrapWidth, r.tabSize), made[i]) << i;
        for (size_t j = 0; j < i; j++)
            EXPECT_NE(made[i], made[j]) << i << " " << j;
    }
    // A wrap width of -0 is the same request as 0.
    EXPECT_EQ(&Get("ab", 0, -0.0f, 16), made[0]);

    // The even requests stay in use; the odd ones are swept and made anew when asked again.
    for (int frame = 1; frame <= TextMeshGenerator2::kMaxUnusedFrames + 1; frame++)
    {
        // The loop ends at the first frame where a generator last used in frame 0 is over the
        // limit.
        TextMeshGenerator2::SetFrameOverrideForTests(frame);
        for (size_t i = 0; i < made.size(); i += 2)
            Get(requests[i].text, requests[i].alignment, requests[i].wrapWidth, requests[i].tabSize);
        TextMeshGenerator2::GarbageCollect();
    }
    const int kept = int(made.size() + 1) / 2;
    EXPECT_EQ(TextMeshGenerator2::GetCachedCount(), kept);
    for (size_t i = 0; i < made.size(); i += 2)
        EXPECT_EQ(&Get(requests[i].text, requests[i].alignment, requests[i].wrapWidth, requests[i].tabSize), made[i]);
    // The old odd pointers are stale after the sweep, so only the count is checked for these.
    for (size_t i = 1; i < made.size(); i += 2)
        Get(requests[i].text, requests[i].alignment, requests[i].wrapWidth, requests[i].tabSize);
    EXPECT_EQ(TextMeshGenerator2::GetCachedCount(), int(made.size()));
    // The remade ones are found again: asking twice more makes nothing new.
    for (int round = 0; round < 2; round++)
        for (const Request& r : requests)
            Get(r.text, r.alignment, r.wrapWidth, r.tabSize);
    EXPECT_EQ(TextMeshGenerator2::GetCachedCount(), int(made.size()));
}

TEST_F(TextMeshGeneratorTest, WordsWrapAtTheWidthAndLongWordsBreak)
{
    // "ab " ends at 14 and the next 'a' would reach 19, past 15, so the whole second word moves
    // down.
    TextMeshGenerator2& words = Get("ab ab", 0, 15);
    EXPECT_EQ(Cursor(words, 3), Vector2f(0, 12)); // the second word starts the second line
    EXPECT_EQ(Cursor(words, 4), Vector2f(5, 12));
    EXPECT_FLOAT_EQ(words.GetRect().height, 24.0f);
    EXPECT_FLOAT_EQ(words.GetMesh()->GetVertices()[12].x, 0 + 1.0f); // its first quad moved along

    // Two 'a' reach 10 and a third would reach 15, past 12. There is no space to break at, so the
    // word itself is split.
    TextMeshGenerator2& longWord = Get("aaaa", 0, 12);
    EXPECT_EQ(Cursor(longWord, 2), Vector2f(0, 12)); // broken at the character that would cross
    EXPECT_EQ(Cursor(longWord, 3), Vector2f(5, 12));
    EXPECT_FLOAT_EQ(longWord.GetRect().height, 24.0f);
}

TEST_F(TextMeshGeneratorTest, TabsEmptyTextCentringAndCursorQueries)
{
    // "xb" ends at 17, so the tab goes to the stop at 32. With a wrap width of 20 that is too far:
    // the tab moves to the second line and runs from 0 to 16.
    EXPECT_EQ(Cursor(Get("xb\t"), 3), Vector2f(32, 0));
    EXPECT_EQ(Cursor(Get("xb\t", 0, 20), 3), Vector2f(16, 12));

    TextMeshGenerator2& empty = Get("");
    // Even an empty text has one cursor position and the height of one line.
    ASSERT_EQ(empty.GetCursorPositions().size(), 1u);
    EXPECT_EQ(Cursor(empty, 0), Vector2f(0, 0));
    EXPECT_FLOAT_EQ(empty.GetRect().height, 12.0f);

    TextMeshGenerator2& centred = Get("x", 1);
    // Half of 11 is 5.5, and the left edge lands on the whole number -6.
    EXPECT_FLOAT_EQ(centred.GetRect().x, -6.0f);
    EXPECT_FLOAT_EQ(centred.GetRect().width, 11.0f);
    // Alignment 1 anchors at the middle of the top edge: 10 + 100 / 2 = 60. Alignment 8 below uses
    // the bottom right corner, less the text height: 20 + 50 - 12 = 58.
    EXPECT_EQ(centred.GetTextOffset(Rectf(10, 20, 100, 50)), Vector2f(60, 20));
    EXPECT_EQ(Get("x", 8).GetTextOffset(Rectf(10, 20, 100, 50)), Vector2f(110, 58));

    TextMeshGenerator2& lines = Get("ab\nab");
    const Rectf rect(0, 0, 100, 100);
    // Indices 0 to 2 lie on the first line, with the break at 2, and 3 to 5 on the second. Points
    // outside the text give the nearest index, and an index past the end, such as 99, is taken as
    // the last one.
    EXPECT_EQ(lines.GetCursorIndex(rect, Vector2f(15, 2)), 2); // right of the first line: before its break
    EXPECT_EQ(lines.GetCursorIndex(rect, Vector2f(6, 14)), 4);
    EXPECT_EQ(lines.GetCursorIndex(rect, Vector2f(-50, -50)), 0);
    EXPECT_EQ(lines.GetCursorPosition(rect, 99), Vector2f(11, 12));
}

TEST_F(TextMeshGeneratorTest, KerningAppliesBetweenNeighboursOnly)
{
    m_Font->GetKerningValues().push_back({{'a', 'b'}, -2.0f});
    m_Font->AfterLoad(1);
    // Vertex 4 is the first of the second character's quad. In "a b" the space separates the pair,
    // so the -2 isn't applied.
    EXPECT_FLOAT_EQ(Get("ab").GetMesh()->GetVertices()[4].x, 5 - 2 + 1);
    EXPECT_FLOAT_EQ(Get("a b").GetMesh()->GetVertices()[8].x, 5 + 3 + 1);
}

TEST_F(TextMeshGeneratorTest, SizeOverridesOnAFontThatIsNotDynamicAreDroppedAndLoggedWhenMade)
{
    SourcedLogCapture log;
    m_Units = ToUTF16("ab");
    const UTF16String text(m_Units.data(), 2);
    TextMeshGenerator2& made = TextMeshGenerator2::Get(text, m_Font, 0, 0, 16, 20, 1);
    EXPECT_EQ(&TextMeshGenerator2::Get(text, m_Font, 0, 0, 16, 20, 1), &made);
    // The overrides are dropped before the lookup, so a request without them finds the same
    // generator. The message is logged once because the repeated request is served from the cache.
    EXPECT_EQ(&TextMeshGenerator2::Get(text, m_Font, 0, 0, 16, 0, 0), &made);
    EXPECT_EQ(log.Count("Font size and style overrides are only supported for dynamic fonts."), 1);
}

TEST_F(TextMeshGeneratorTest, ADynamicFontRebuildDropsTheCachedMeshes)
{
    Font* font = NewDynamicFont({"Liberation Sans"}, 100);
    m_Units = ToUTF16("ABCDEFGH");
    TextMeshGenerator2::Get(UTF16String(m_Units.data(), int(m_Units.size())), font, 0, 0, 16, 0, 0);
    EXPECT_EQ(TextMeshGenerator2::GetCachedCount(), 1);
    IncrementFontFrameCounter();
    const std::vector<UTF16> other = ToUTF16("KMNOPQRS");
    // None of these letters were in the first text, so the font needs new glyphs. The frame stays
    // 0 and no sweep runs, so the empty cache below comes from the font's rebuild, not from age.
    ASSERT_TRUE(font->CacheFontForText(other.data(), int(other.size())));
    EXPECT_EQ(TextMeshGenerator2::GetCachedCount(), 0);
}
