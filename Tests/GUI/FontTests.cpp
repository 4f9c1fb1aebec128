/*
 * Checks how fonts answer for widths, quads, kerning and line spacing, and how they are stored.
 * Grid fonts compute each cell from the character code, while rectangle fonts look up records that
 * AfterLoad files. The later cases write a font to bytes and read it back, plainly or against a
 * type tree, sometimes after patching the bytes or the tree to imitate other data. Lookups are
 * checked after AfterLoad, and log captures count the messages expected on the way.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/GUI/FontTestSupport.h"

namespace
{
const char* kOverrideError = "Font size and style overrides are only supported for dynamic fonts.";

void ExpectRect(const Rectf& r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.width, w);
    EXPECT_FLOAT_EQ(r.height, h);
}
} // namespace

TEST_F(FontTest, GridFontMapsCharactersToCellsInCharacterOrder)
{
    Font* font = NewFont();
    // The first cell stands for code 32, so 'A' (65) has index 33.
    font->SetAsciiStartOffset(32);
    font->SetKerning(2.0f);
    font->GetPerCharacterKerning().push_back({'A', 0.5f});
    font->GetPerCharacterKerning().push_back({'A', 9.0f}); // a later duplicate is ignored
    font->AfterLoad(1);
    SourcedLogCapture log;

    Rectf vert, uv;
    // Starts as true so that the call is seen to clear it.
    bool flipped = true;
    font->GetCharacterRenderInfo('A', 40, 3, vert, uv, flipped); // grid fonts ignore size and style
    // Index 33 in 16 columns is column 1, row 2. So x = 1/16 = 0.0625, and as rows count down from
    // the top, y = 1 - 3/16 = 0.8125.
    ExpectRect(uv, 0.0625f, 0.8125f, 0.0625f, 0.0625f);
    ExpectRect(vert, 0, 0, 1, -1);
    EXPECT_FALSE(flipped);
    // The per-character factor scales the kerning: 2.0 * 0.5 = 1.0. 'B' has no entry and keeps the
    // full 2.0.
    EXPECT_FLOAT_EQ(font->GetCharacterWidth('A', 40, 3), 1.0f);
    EXPECT_FLOAT_EQ(font->GetCharacterWidth('B'), 2.0f);
    EXPECT_TRUE(font->HasCharacter('A'));
    EXPECT_FALSE(font->HasCharacter(32 + 256)); // index 256 is past the 16 x 16 cells
    EXPECT_FLOAT_EQ(font->GetTabWidth(), 2.0f);
    EXPECT_EQ(log.Count(kOverrideError), 0);
}

TEST_F(FontTest, GridFontWithoutCellsOrWithATextureNarrowerThanItsCellsIsRefused)
{
    Font* empty = NewFont();
    SourcedLogCapture log;
    // Zero columns leave no cell to compute, so the queries below must give empty rectangles and
    // not divide by zero.
    empty->SetGridSize(0, 16);
    empty->AfterLoad(1);
    EXPECT_EQ(log.Count("has no cells"), 1);
    Rectf vert, uv;
    bool flipped = false;
    empty->GetCharacterRenderInfo('A', 0, 0, vert, uv, flipped);
    ExpectRect(uv, 0, 0, 0, 0);
    ExpectRect(vert, 0, 0, 0, 0);
    EXPECT_FALSE(empty->HasCharacter('A'));

    Texture2D* narrow = Make<Texture2D>(ClassID::Texture2D);
    // 8 pixels over 16 columns leave no whole pixel per cell, so the scale falls back to 1.
    narrow->InitTexture(8, 8, kTexFormatAlpha8, 0, 1);
    Font* font = NewFont(); // 16 columns
    font->SetTexture(PPtr<Texture>(narrow));
    font->AfterLoad(1);
    EXPECT_FLOAT_EQ(font->GetGridPixelScale(), 1.0f);
    EXPECT_EQ(log.Count("narrower than its 16 grid columns"), 1);

    Texture2D* wide = Make<Texture2D>(ClassID::Texture2D);
    wide->InitTexture(256, 8, kTexFormatAlpha8, 0, 1);
    font->SetTexture(PPtr<Texture>(wide));
    // 256 pixels over 16 columns make 16 pixels per cell, hence 1/16. The new texture counts
    // without another AfterLoad.
    EXPECT_FLOAT_EQ(font->GetGridPixelScale(), 1.0f / 16.0f);

    font->SetTexture(PPtr<Texture>());
    EXPECT_FLOAT_EQ(font->GetGridPixelScale(), 1.0f);
    EXPECT_EQ(log.Count("Unable to find texture for font"), 1);
}

TEST_F(FontTest, RectangleFontFilesRecordsInTheTableOrTheSortedLookup)
{
    std::vector<CharacterInfo> records;
    // Gives 'a' to 'g' the widths 10 to 16. The eighth record has index -1 and width 17.
    for (int i = 0; i < 8; i++)
        records.push_back(MakeRecord(i == 7 ? -1 : 'a' + i, 10.0f + float(i)));
    records.push_back(MakeRecord('a', 99.0f));       // a later table entry replaces the earlier one
    records.push_back(MakeRecord(-23, 5.0f));        // 0xE9 taken as a signed byte under case conversion
    records.push_back(MakeRecord(0x141, 7.0f));      // above the table
    records.push_back(MakeRecord(0x141, 8.0f));      // the first of equal lookup keys stays
    records.push_back(MakeRecord('b', 3.0f, 32, 0)); // a size of its own
    Font* font = NewRectangleFont(records);

    EXPECT_FLOAT_EQ(font->GetCharacterWidth('a'), 99.0f);
    EXPECT_FLOAT_EQ(font->GetCharacterWidth(7), 17.0f); // the record at position 7 was filed as index 7
    EXPECT_FLOAT_EQ(font->GetCharacterWidth(0x141), 7.0f);
    // Without case conversion the record stored as -23 is not found under 0xE9.
    EXPECT_FLOAT_EQ(font->GetCharacterWidth(0xE9), 0.0f);
    EXPECT_FLOAT_EQ(font->GetCharacterWidth('z'), 0.0f);
    EXPECT_FALSE(font->HasCharacter('z'));

    font->SetConvertCase(Font::kConvertUpperCase);
    // With conversion on, the code is taken as a signed byte: 0xE9 is 233, and 233 - 256 = -23,
    // the index of the record of width 5.
    EXPECT_FLOAT_EQ(font->GetCharacterWidth(0xE9), 5.0f);
    font->SetConvertCase(Font::kConvertLowerCase);
    // 'A' is turned into 'a' before the lookup, which finds the replaced entry of width 99.
    EXPECT_FLOAT_EQ(font->GetCharacterWidth('A'), 99.0f);
    font->SetConvertCase(Font::kConvertNone);

    SourcedLogCapture log;
    EXPECT_FLOAT_EQ(font->GetCharacterWidth('b', 16, 0), 11.0f); // its own size counts as 0
    EXPECT_EQ(log.Count(kOverrideError), 0);
    // The record of width 3 made for size 32 is passed over, because a font that is not dynamic
    // drops the size override and reports it.
    EXPECT_FLOAT_EQ(font->GetCharacterWidth('b', 32, 0), 11.0f); // answered for size 0
    Rectf vert, uv;
    bool flipped = false;
    font->GetCharacterRenderInfo('b', 0, 2, vert, uv, flipped);
    // One message for the size override above and one for the style override in the call just
    // made.
    EXPECT_EQ(log.Count(kOverrideError), 2);
    ExpectRect(vert, 1, -2, 11, -10);
}

TEST_F(FontTest, LineSpacingScalesWithTheRequestedSize)
{
    Font* font = NewRectangleFont({});
    font->SetLineSpacing(19.0f);
    EXPECT_FLOAT_EQ(font->GetLineSpacing(0), 19.0f);
    EXPECT_FLOAT_EQ(font->GetLineSpacing(16), 19.0f);
    // 19 * 32 / 16 = 38. A request for size 0 means the font's own size and is not scaled.
    EXPECT_FLOAT_EQ(font->GetLineSpacing(32), 38.0f);
    // With no size of its own the font has no ratio to scale by, so the spacing comes back
    // unchanged.
    font->SetFontSize(0);
    EXPECT_FLOAT_EQ(font->GetLineSpacing(32), 19.0f);
}

TEST_F(FontTest, KerningPairsAreFoundByTheirFullCodesWhateverTheStoredOrder)
{
    Font* font = NewFont();
    // An empty table answers with null.
    EXPECT_EQ(font->FindKerningPair('A', 'V'), nullptr);
    std::vector<KerningEntry>& pairs = font->GetKerningValues();
    pairs.push_back({{'T', 'o'}, -2.0f});
    // 0x141 has the same low byte as 'A' (0x41), so a lookup that cut codes to a byte would
    // confuse this pair with 'A', 'V'.
    pairs.push_back({{0x141, 'V'}, 3.0f});
    pairs.push_back({{'A', 'V'}, -1.0f});
    pairs.push_back({{'A', 'V'}, -9.0f}); // a later duplicate is not found
    pairs.push_back({{'A', 0x3A9}, 0.5f});
    font->AfterLoad(1);
    ASSERT_TRUE(font->HasKerningPairs());
    struct Case
    {
        UTF16 left, right;
        bool found;
        float amount;
    };
    // The misses cover a reversed pair, a neighbouring code, and 0x2A9, which differs from 0x3A9
    // in the high byte only.
    const Case cases[] = {
        {'A', 'V', true, -1.0f}, {0x141, 'V', true, 3.0f}, {'T', 'o', true, -2.0f},
        {'A', 0x3A9, true, 0.5f}, {'V', 'A', false, 0}, {0x142, 'V', false, 0}, {'A', 0x3A9 - 0x100, false, 0},
    };
    for (const Case& c : cases)
    {
        const KerningEntry* entry = font->FindKerningPair(c.left, c.right);
        EXPECT_EQ(entry != nullptr, c.found) << c.left << " " << c.right;
        // A failed expectation does not end the test, so the null check is still needed before the
        // amount is read.
        if (entry != nullptr && c.found)
        {
            EXPECT_FLOAT_EQ(entry->amount, c.amount);
        }
    }
}

TEST_F(FontTest, TheStoredLayoutNamesTypesAndFlagsEveryField)
{
    Font* font = NewFont();
    TypeTree tree = GenerateFixtureTypeTree(*font, "Font");
    EXPECT_EQ(tree.m_Version, 3);
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t flags;
    };
    // The order matters, because the loop below compares the tree's children one by one in stored
    // order.
    const Field fields[] = {
        {"m_Name", "string", 1},          {"m_AsciiStartOffset", "int", 0},   {"m_FontCountX", "int", 0},
        {"m_FontCountY", "int", 0},       {"m_Kerning", "float", 0},          {"m_LineSpacing", "float", 0},
        {"m_PerCharacterKerning", "vector", 0x40000}, {"m_ConvertCase", "int", 0}, {"m_DefaultMaterial", "PPtr<Material>", 0},
        {"m_CharacterRects", "vector", 1}, {"m_Texture", "PPtr<Texture>", 1}, {"m_KerningValues", "map", 1},
        {"m_GridFont", "bool", 1},        {"m_FontData", "vector", 1},        {"m_FontSize", "float", 1},
        {"m_Ascent", "float", 1},         {"m_DefaultStyle", "unsigned int", 1}, {"m_FontNames", "vector", 1},
    };
    // Has to be an assertion: the loop advances node once per entry and would run off the end of a
    // shorter tree.
    ASSERT_EQ(tree.m_Children.size(), std::size(fields));
    auto node = tree.m_Children.begin();
    for (const Field& field : fields)
    {
        EXPECT_EQ(node->m_Name, field.name);
        EXPECT_EQ(node->m_Type, field.type) << field.name;
        // Only the two bits in the mask are compared, so other flags on a field go unnoticed here.
        EXPECT_EQ(node->m_MetaFlag & 0x40001u, field.flags) << field.name;
        ++node;
    }
    // The element records: (int, float) pairs, CharacterInfo version 2, ((UInt16, UInt16), float).
    auto find = [&](const char* name) -> const TypeTree& {
        for (const TypeTree& child : tree.m_Children)
            if (child.m_Name == name)
                return child;
        // A missing name gives the whole tree back, as a reference is needed. The type checks that
        // follow would then fail.
        return tree;
    };
    // The path runs from the field to its array node and on to that node's last child, which
    // describes one element.
    const TypeTree& pair = find("m_PerCharacterKerning").m_Children.front().m_Children.back();
    EXPECT_EQ(pair.m_Type, "pair");
    EXPECT_EQ(pair.m_Children.front().m_Type, "int");
    const TypeTree& info = find("m_CharacterRects").m_Children.front().m_Children.back();
    EXPECT_EQ(info.m_Type, "CharacterInfo");
    EXPECT_EQ(info.m_Version, 2);
    EXPECT_EQ(info.m_Children.front().m_Type, "unsigned int");
    const TypeTree& kerning = find("m_KerningValues").m_Children.front().m_Children.back();
    EXPECT_EQ(kerning.m_Children.front().m_Children.front().m_Type, "UInt16");
}

TEST_F(FontTest, ReadingKeepsTheDataAndDropsTheGlyphRecordsOfDynamicFonts)
{
    Font* font = NewFont();
    font->SetName("Sample");
    font->SetGridFont(false);
    font->SetFontSize(16);
    font->SetAscent(12.5f);
    font->GetCharacterRects().push_back(MakeRecord('x', 6.0f));
    font->GetKerningValues().push_back({{'B', 'A'}, 1.5f});
    font->GetKerningValues().push_back({{'A', 'B'}, -0.5f});
    font->GetPerCharacterKerning().push_back({'q', 0.25f});
    font->SetFontNamesField({"Liberation Sans", "Arial"});
    font->GetFontData() = {'a', 'b', 'c'};

    for (bool checked : {false, true})
    {
        std::vector<uint8_t> bytes = WriteFixtureBytes(*font);
        Font* copy = NewFont();
        // The checked reader follows the type tree. The plain one relies on the byte order alone,
        // so it must use up exactly what was written.
        if (checked)
            ReadFixtureBytesChecked(*copy, "Font", GenerateFixtureTypeTree(*font, "Font"), bytes);
        else
            EXPECT_EQ(ReadFixtureBytes(*copy, bytes), int64_t(bytes.size()));
        // Widths are looked up in what AfterLoad files, so this has to come before the width
        // check.
        copy->AfterLoad(1);
        EXPECT_STREQ(copy->GetName(), "Sample");
        EXPECT_EQ(copy->GetFontSize(), 16);
        EXPECT_FLOAT_EQ(copy->GetAscent(), 12.5f);
        EXPECT_FLOAT_EQ(copy->GetCharacterWidth('x'), 6.0f);
        ASSERT_EQ(copy->GetKerningValues().size(), 2u);
        EXPECT_EQ(copy->GetKerningValues()[0].codes.first, 'B'); // kept in the stored order
        EXPECT_EQ(copy->GetFontNames().size(), 2u);
        EXPECT_EQ(copy->GetFontData().size(), 3u);
    }

    // A dynamic font writes no records and drops those it reads.
    std::vector<uint8_t> withRecords = WriteFixtureBytes(*font);
    font->SetConvertCase(Font::kDynamicFont);
    std::vector<uint8_t> dynamicBytes = WriteFixtureBytes(*font);
    // The single record of 'x' accounts for the whole difference of 40 bytes.
    EXPECT_EQ(withRecords.size() - dynamicBytes.size(), 40u);
    Font* copy = NewFont();
    copy->SetConvertCase(Font::kDynamicFont);
    // A record already in the copy must vanish too, not only those read from the data.
    copy->GetCharacterRects().push_back(MakeRecord('y', 1.0f));
    font->SetConvertCase(Font::kConvertNone);
    std::vector<uint8_t> patched = withRecords;
    // m_ConvertCase follows name, offset, counts, kerning, spacing and the per-character pairs.
    const size_t convertCaseOffset = 4 + 8 + 4 * 5 + 4 + 8;
    const int32_t dynamic = Font::kDynamicFont;
    // Makes data that calls itself dynamic and still holds a record, which writing a dynamic font
    // does not produce.
    memcpy(patched.data() + convertCaseOffset, &dynamic, 4);
    // The dropped record must still be read past, or the fields after it would be taken from the
    // wrong place.
    EXPECT_EQ(ReadFixtureBytes(*copy, patched), int64_t(patched.size()));
    EXPECT_EQ(copy->GetConvertCase(), Font::kDynamicFont);
    EXPECT_TRUE(copy->GetCharacterRects().empty());
}

TEST_F(FontTest, OlderLayoutsAddTheLeadingLineAndTakeTheAdvanceFromTheQuad)
{
    Font* font = NewFont();
    font->SetGridFont(false);
    font->SetLineSpacing(0.2f);
    CharacterInfo record = MakeRecord('k', 4.0f);
    // The quad's width of 7 differs from the advance of 4, so the result tells which of them was
    // used.
    record.vert.width = 7.0f;
    font->GetCharacterRects().push_back(record);
    std::vector<uint8_t> bytes = WriteFixtureBytes(*font);
    TypeTree tree = GenerateFixtureTypeTree(*font, "Font");

    Font* current = NewFont();
    ReadFixtureBytesChecked(*current, "Font", tree, bytes);
    current->AfterLoad(1);
    EXPECT_FLOAT_EQ(current->GetRawLineSpacing(), 0.2f);
    EXPECT_FLOAT_EQ(current->GetCharacterWidth('k'), 4.0f);

    // Only the version numbers in the tree change. The bytes stay as they are, so any difference
    // in the results comes from the conversion.
    tree.m_Version = 1;
    for (TypeTree& field : tree.m_Children)
        if (field.m_Name == "m_CharacterRects")
            field.m_Children.front().m_Children.back().m_Version = 1;
    Font* old = NewFont();
    ReadFixtureBytesChecked(*old, "Font", tree, bytes);
    old->AfterLoad(1);
    // The older font layout gets one full line added: 0.2 + 1 = 1.2.
    EXPECT_FLOAT_EQ(old->GetRawLineSpacing(), 1.2f);
    // For a version 1 record the advance is taken from the quad, so 7 replaces the stored 4.
    EXPECT_FLOAT_EQ(old->GetCharacterWidth('k'), 7.0f);
}

TEST_F(FontTest, AStoredFontSizeIsTruncatedAndOutOfRangeSizesBecomeZero)
{
    Font* font = NewFont();
    // The size is stored as a float and kept as an integer. Converting NaN or 1e30 to int is
    // undefined in C++, so such values have to be caught before the cast.
    const float sizes[] = {17.9f, -3.0f, NAN, 1e30f};
    const int expected[] = {17, 0, 0, 0};
    for (size_t i = 0; i < std::size(sizes); i++)
    {
        std::vector<uint8_t> bytes = WriteFixtureBytes(*font);
        // m_FontSize sits before m_Ascent, m_DefaultStyle and the empty name list at the end.
        memcpy(bytes.data() + bytes.size() - 16, &sizes[i], 4);
        Font* copy = NewFont();
        EXPECT_EQ(ReadFixtureBytes(*copy, bytes), int64_t(bytes.size()));
        EXPECT_EQ(copy->GetFontSize(), expected[i]) << sizes[i];
    }
}
