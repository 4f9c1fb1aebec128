#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Filters/Misc/TextMeshLayout.h"
#include "Tests/GUI/FontTestSupport.h"

namespace
{
struct LayoutResult
{
    std::vector<TextVertex> vertices;
    std::vector<uint16_t> indices;
    int vertexCount = 0;
    int indexCount = 0;
    AABB bounds;
};

LayoutResult Lay(TextMeshLayout& layout)
{
    LayoutResult result;
    result.vertices.resize(layout.text.size() * 4 + 1);
    result.indices.resize(layout.text.size() * 6 + 1);
    layout.Generate(result.vertices.data(), result.indices.data(), result.vertexCount, result.indexCount, result.bounds);
    return result;
}

class TextMeshLayoutTest : public FontTest
{
protected:
    // 'a' to 'h' and 'A', 'B', 'V', ' ': width 10 + code & 7, quad (1, -2, width, -10); line spacing 12.
    Font* NewLayoutFont()
    {
        std::vector<CharacterInfo> records;
        for (UTF16 c : {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'A', 'B', 'V'})
            records.push_back(MakeRecord(c, 10.0f + float(c & 7)));
        records.push_back(MakeRecord(' ', 4.0f));
        Font* font = NewRectangleFont(records);
        font->SetLineSpacing(12.0f);
        return font;
    }
    TextMeshLayout MakeLayout(Font* font, const std::string& text)
    {
        TextMeshLayout layout;
        layout.SetFont(font);
        layout.SetText(text);
        layout.lineSpacing = 1.0f;
        return layout;
    }
};
} // namespace

TEST_F(TextMeshLayoutTest, EmptyTextGivesNothingAndAZeroBoxAtTheAnchorPoint)
{
    TextMeshLayout layout = MakeLayout(NewLayoutFont(), "");
    layout.anchor = 8;
    layout.offsetZ = 3.0f;
    LayoutResult r = Lay(layout);
    EXPECT_EQ(r.vertexCount, 0);
    EXPECT_EQ(r.indexCount, 0);
    EXPECT_EQ(r.bounds, AABB(Vector3f(0, 0, 3), Vector3f(0, 0, 0)));
}

TEST_F(TextMeshLayoutTest, TwoGlyphsGiveTwoQuadsWithTheirTextureCorners)
{
    TextMeshLayout layout = MakeLayout(NewLayoutFont(), "AB");
    layout.characterSize = 2.0f;
    layout.offsetZ = 0.5f;
    LayoutResult r = Lay(layout);
    ASSERT_EQ(r.vertexCount, 8);
    ASSERT_EQ(r.indexCount, 12);
    // 'A' (width 11): quad (1, -2, 11, -10) times 2 from the pen at the origin.
    EXPECT_EQ(r.vertices[0].position, Vector3f(2, -4, 0.5f));
    EXPECT_EQ(r.vertices[1].position, Vector3f(24, -4, 0.5f));
    EXPECT_EQ(r.vertices[2].position, Vector3f(24, -24, 0.5f));
    EXPECT_EQ(r.vertices[3].position, Vector3f(2, -24, 0.5f));
    // 'B' starts after the advance 11 * 2.
    EXPECT_EQ(r.vertices[4].position, Vector3f(24, -4, 0.5f));
    const uint16_t expected[12] = {1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(r.indices[i], expected[i]);
    // uv of 'A' (0.1, 0.5, 0.1, -0.1): n = top left (x, y + h), n + 1 (x + w, y + h), n + 2 (x + w, y), n + 3 (x, y).
    EXPECT_FLOAT_EQ(r.vertices[0].uv.x, 0.1f);
    EXPECT_FLOAT_EQ(r.vertices[0].uv.y, 0.4f);
    EXPECT_FLOAT_EQ(r.vertices[1].uv.x, 0.2f);
    EXPECT_FLOAT_EQ(r.vertices[2].uv.y, 0.5f);
    EXPECT_FLOAT_EQ(r.vertices[3].uv.x, 0.1f);
    // Bounds: W = (11 + 12) * 2, one line of 12 * 2.
    EXPECT_EQ(r.bounds, AABB(Vector3f(23, -12, 0.5f), Vector3f(23, 12, 0)));
}

TEST_F(TextMeshLayoutTest, LinesAlignWithinTheWidestLineAndAnchorsPlaceTheBlock)
{
    Font* font = NewLayoutFont();
    TextMeshLayout layout = MakeLayout(font, "a\nbc");
    layout.alignment = 2;
    LayoutResult r = Lay(layout);
    ASSERT_EQ(r.vertexCount, 16);
    EXPECT_EQ(r.indexCount, 18);
    // W = b + c = 12 + 13; 'a' (width 11) is pushed right by 14; the newline's quad sits at the new pen.
    EXPECT_FLOAT_EQ(r.vertices[0].position.x, 14 + 1);
    EXPECT_EQ(r.vertices[4].position, Vector3f(0, -12, 0));
    EXPECT_FLOAT_EQ(r.vertices[8].position.y, -12 - 2); // the second line is a line height lower
    EXPECT_FLOAT_EQ(r.vertices[12].position.x, 12 + 1);
    EXPECT_EQ(r.bounds, AABB(Vector3f(12.5f, -12, 0), Vector3f(12.5f, 12, 0)));

    layout.anchor = 4;
    EXPECT_EQ(layout.GetBounds(), AABB(Vector3f(0, 0, 0), Vector3f(12.5f, 12, 0)));
    layout.anchor = 8;
    EXPECT_EQ(layout.GetBounds(), AABB(Vector3f(-12.5f, 12, 0), Vector3f(12.5f, 12, 0)));

    // Trailing spaces and a final newline add nothing.
    TextMeshLayout trailing = MakeLayout(font, "ab \n");
    EXPECT_EQ(trailing.GetBounds(), AABB(Vector3f(11.5f, -6, 0), Vector3f(11.5f, 6, 0)));
    EXPECT_EQ(Lay(trailing).vertexCount, 16);
}

TEST_F(TextMeshLayoutTest, TabsMoveThePenToTheNextStopFromTheLineOrigin)
{
    Font* font = NewLayoutFont();
    TextMeshLayout layout = MakeLayout(font, "\ta\t");
    layout.tabWidth = 16.0f;
    LayoutResult r = Lay(layout);
    EXPECT_FLOAT_EQ(r.vertices[0].position.x, 16.0f);     // the tab's own quad
    EXPECT_FLOAT_EQ(r.vertices[4].position.x, 16.0f + 1); // 'a' at the stop
    EXPECT_FLOAT_EQ(r.vertices[8].position.x, 32.0f);     // 16 + 11 goes on to 32
    // A tab exactly on a stop moves on to the next one.
    TextMeshLayout onStop = MakeLayout(font, "\t\t");
    onStop.tabWidth = 16.0f;
    EXPECT_FLOAT_EQ(Lay(onStop).vertices[4].position.x, 32.0f);
    // Without a tab width a tab leaves the pen where it is.
    TextMeshLayout noWidth = MakeLayout(font, "a\tb");
    LayoutResult n = Lay(noWidth);
    EXPECT_FLOAT_EQ(n.vertices[4].position.x, 11.0f);
    EXPECT_TRUE(std::isfinite(noWidth.GetBounds().m_Extent.x));
}

TEST_F(TextMeshLayoutTest, PixelCorrectionSnapsRectangleFontsButNotGridFonts)
{
    Font* font = NewLayoutFont();
    TextMeshLayout layout = MakeLayout(font, "abc");
    layout.characterSize = 0.37f;
    layout.pixelCorrect = true;
    LayoutResult r = Lay(layout);
    for (int i = 0; i < r.vertexCount; i++)
    {
        EXPECT_EQ(r.vertices[i].position.x, std::floor(r.vertices[i].position.x));
        EXPECT_EQ(r.vertices[i].position.y, std::floor(r.vertices[i].position.y));
    }
    Font* grid = NewFont();
    grid->AfterLoad(1);
    TextMeshLayout gridLayout = MakeLayout(grid, "ab");
    gridLayout.characterSize = 0.37f;
    gridLayout.pixelCorrect = true;
    LayoutResult g = Lay(gridLayout);
    EXPECT_FLOAT_EQ(g.vertices[1].position.x, 0.37f);
    EXPECT_FLOAT_EQ(g.vertices[5].position.x, 0.74f);
}

TEST_F(TextMeshLayoutTest, FlippedGlyphsKerningAndMissingCharacters)
{
    std::vector<CharacterInfo> records = {MakeRecord('A', 10.0f), MakeRecord('V', 10.0f)};
    records[1].flipped = true;
    Font* font = NewRectangleFont(records);
    font->GetKerningValues().push_back({{'A', 'V'}, -3.0f});
    font->GetKerningValues().push_back({{'V', 'A'}, -5.0f});
    font->AfterLoad(1);
    TextMeshLayout layout;
    layout.SetFont(font);
    layout.SetText("VAVx");
    layout.lineSpacing = 1.0f;
    layout.characterSize = 2.0f;
    LayoutResult r = Lay(layout);
    EXPECT_EQ(r.vertexCount, 16);
    EXPECT_EQ(r.indexCount, 24);
    EXPECT_FLOAT_EQ(r.vertices[0].position.x, 2.0f); // the first unit never gets kerning
    EXPECT_FLOAT_EQ(r.vertices[4].position.x, 20 - 10 + 2);
    EXPECT_FLOAT_EQ(r.vertices[8].position.x, 20 - 10 + 20 - 6 + 2);
    // The flipped 'V' (uv 0.6, 0.5, 0.1, -0.1) exchanges the texture corners of n and n + 2.
    EXPECT_EQ(r.vertices[0].uv, Vector2f(0.6f + 0.1f, 0.5f));
    EXPECT_EQ(r.vertices[2].uv, Vector2f(0.6f, 0.4f));
    EXPECT_EQ(r.vertices[4].uv, Vector2f(0.1f, 0.4f)); // 'A' (0.1, 0.5, 0.1, -0.1) is not flipped
    EXPECT_EQ(r.vertices[6].uv, Vector2f(0.2f, 0.5f));
    // 'x' is missing: collapsed onto the pen, which does not move.
    const Vector3f pen(20 - 10 + 20 - 6 + 20, 0, 0);
    for (int k = 12; k < 16; k++)
        EXPECT_EQ(r.vertices[k].position, pen);
}

TEST_F(TextMeshLayoutTest, MalformedUTF8GivesAnEmptyText)
{
    TextMeshLayout layout;
    layout.SetText("ab\xC3\x28");
    EXPECT_TRUE(layout.text.empty());
    layout.SetText("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(layout.text.size(), 3u);
}
