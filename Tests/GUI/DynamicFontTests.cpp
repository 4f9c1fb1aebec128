/*
 * Checks glyph rendering in two layers. The FontRasterTest cases open faces from memory or from
 * installed files and render single glyphs, without a device. The FontTest cases build dynamic
 * fonts with the fixture, cache text into them, and then read back the character records, the
 * packing state and the calls recorded by the device. Caching has to come first, since asking for
 * a width renders nothing. The last three cases overfill the texture to reach the rebuild, growth
 * and failure paths. The expected metrics need the Liberation fonts installed on the host.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Platform/FontRaster/FontRaster.h"
#include "Tests/GUI/FontTestSupport.h"

namespace
{
// The length test comes first because the subtraction after it is unsigned and would wrap around
// for a text shorter than the ending.
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The glyph's stored size in texture pixels.
void StoredSize(const Font& font, const CharacterInfo& info, int& w, int& h)
{
    // The uv rectangle is a fraction of the texture, so a width of 11/256 on a 256-pixel texture
    // rounds back to 11.
    w = int(std::lround(info.uv.width * float(font.GetTextureWidth())));
    // Records store a negative uv height, since the rectangle runs from its upper y value down, so
    // the sign is turned to get a pixel count.
    h = int(std::lround(-info.uv.height * float(font.GetTextureHeight())));
}

// Finds the first record of a code whatever its size or style. The pointer leads into the font's
// own records, so use it before further caching can change them.
const CharacterInfo* RecordOf(Font& font, UTF16 code)
{
    for (const CharacterInfo& info : font.GetCharacterRects())
        if (info.index == code)
            return &info;
    return nullptr;
}
} // namespace

TEST(FontRasterTest, EmbeddedBytesLoadFromMemoryAndBadDataIsRefusedWithAReason)
{
    // A missing font file reads as an empty vector, so the assertion stops the test here rather
    // than at a confusing open failure.
    const std::vector<char> bytes = ReadFontFile("LiberationSans-Regular.ttf");
    ASSERT_FALSE(bytes.empty());
    std::string error;
    auto face = FontRaster::Face::OpenMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, &error);
    ASSERT_TRUE(face) << error;
    EXPECT_EQ(face->GetFamilyName(), "Liberation Sans");
    EXPECT_TRUE(face->HasGlyph('A'));
    // A CJK ideograph, which the Liberation Sans file does not cover.
    EXPECT_FALSE(face->HasGlyph(0x4E00));

    std::vector<uint8_t> garbage(4096, 0x5A);
    EXPECT_FALSE(FontRaster::Face::OpenMemory(garbage.data(), garbage.size(), 0, &error));
    EXPECT_NE(error.find("not a font"), std::string::npos);
    // Truncated data may open (tables are read lazily) but never reads past its end.
    if (auto cut = FontRaster::Face::OpenMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() / 3, 0))
    {
        // The results of RenderGlyph are ignored on purpose: with two thirds of the file gone a
        // glyph may render or fail, and only staying inside the buffer matters.
        FontRaster::GlyphBitmap glyph;
        for (uint32_t code : {uint32_t('A'), uint32_t('g'), 0x2014u})
            cut->RenderGlyph(code, 24, FontRaster::kStyleBold | FontRaster::kStyleItalic, glyph);
    }
    // The file holds a single face, so index 5 is out of range although the data itself is good.
    EXPECT_FALSE(FontRaster::Face::OpenMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 5, &error));

    // Oversized data is refused before the rasteriser reads it.
    std::vector<uint8_t> huge(FontRaster::kMaxFontDataSize + 1, 0);
    // A real font is placed at the front, so the size, one byte over the limit, is the only reason
    // left for refusing the data.
    memcpy(huge.data(), bytes.data(), bytes.size());
    EXPECT_FALSE(FontRaster::Face::OpenMemory(huge.data(), huge.size(), 0, &error));
    EXPECT_NE(error.find("larger than"), std::string::npos);
}

TEST(FontRasterTest, GlyphsRenderAtTheRequestedSizeAndStyleAsScaledCoverage)
{
    FontRaster::InstalledFont installed;
    ASSERT_TRUE(FontRaster::FindInstalledFontByFullName("Liberation Sans", installed));
    auto face = FontRaster::Face::OpenFile(installed.path, installed.faceIndex);
    ASSERT_TRUE(face);
    FontRaster::GlyphBitmap small, large, bold, italic, space;
    ASSERT_TRUE(face->RenderGlyph('H', 16, 0, small));
    ASSERT_TRUE(face->RenderGlyph('H', 64, 0, large));
    ASSERT_TRUE(face->RenderGlyph('H', 64, FontRaster::kStyleBold, bold));
    ASSERT_TRUE(face->RenderGlyph('H', 64, FontRaster::kStyleItalic, italic));
    // Four times the pixel size gives about four times the height. The slack of 4 covers rounding:
    // half a pixel gained at size 16 counts as two pixels at size 64.
    EXPECT_NEAR(large.height, small.height * 4, 4);
    EXPECT_GT(large.advance, small.advance * 3);
    EXPECT_GT(bold.width, large.width);
    EXPECT_GT(italic.width, large.width);
    EXPECT_GT(large.originY, 0);
    // Rows are padded to a multiple of four bytes, so code that walks the bitmap must step by
    // pitch and not by width.
    EXPECT_EQ(large.pitch % 4, 0);
    EXPECT_GE(large.pitch, large.width);
    int full = 0;
    for (uint8_t value : large.coverage)
    {
        // Coverage comes in steps of four, except that full coverage is 255 because 256 does not
        // fit a byte. So 252 passes and 254 does not.
        EXPECT_TRUE(value == 255 || value % 4 == 0) << int(value);
        full += value == 255;
    }
    EXPECT_GT(full, 0);
    // A blank glyph is a success with an empty bitmap and a real advance, which differs from the
    // failures for sizes out of range below.
    ASSERT_TRUE(face->RenderGlyph(' ', 16, 0, space));
    EXPECT_EQ(space.width * space.height, 0);
    EXPECT_GT(space.advance, 0);
    EXPECT_FALSE(face->RenderGlyph('H', 0, 0, space));
    EXPECT_FALSE(face->RenderGlyph('H', FontRaster::kMaxPixelSize + 1, 0, space));
}

TEST(FontRasterTest, InstalledFontsAreFoundByFullNameOrAsTheirDeclaredReplacementsOnly)
{
    FontRaster::InstalledFont font;
    // The full name is matched without regard to case.
    ASSERT_TRUE(FontRaster::FindInstalledFontByFullName("liberation sans bold", font));
    EXPECT_TRUE(EndsWith(font.path, "LiberationSans-Bold.ttf")) << font.path;
    // Replacements apply to family lookups only: the full name "Arial" finds nothing, while the
    // family of that name gives Liberation Sans. This presumes a host on which Arial itself is not
    // installed.
    EXPECT_FALSE(FontRaster::FindInstalledFontByFullName("Arial", font));
    ASSERT_TRUE(FontRaster::FindInstalledFontByFamily("Arial", font));
    EXPECT_EQ(font.family, "Liberation Sans");
    ASSERT_TRUE(FontRaster::FindInstalledFontByFamily("Courier New", font));
    EXPECT_EQ(font.family, "Liberation Mono");
    // Unknown names get no stand-in, and names are never read as pattern text or file names.
    const char* const refused[] = {
        "No Such Face", "Liberation Sans:weight=200", "Liberation Sans:file=/etc/passwd",
        "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf", ":family=Liberation Mono", "",
    };
    for (const char* name : refused)
    {
        EXPECT_FALSE(FontRaster::FindInstalledFontByFamily(name, font)) << name;
        EXPECT_FALSE(FontRaster::FindInstalledFontByFullName(name, font)) << name;
    }
    ASSERT_TRUE(FontRaster::FindInstalledFontForCharacter(0x2192, "Liberation Sans", font)); // an arrow
    EXPECT_FALSE(font.path.empty());
}

TEST_F(FontTest, DynamicFontRendersGlyphsIntoItsTextureFirstAtTheOrigin)
{
    Font* font = NewDynamicFont({"Arial"});
    // Drops the calls made while the font and its texture were set up, so that the counts below
    // cover glyph uploads only.
    m_Device.ClearCalls();
    const std::vector<UTF16> text = ToUTF16("AB");
    ASSERT_TRUE(font->CacheFontForText(text.data(), int(text.size())));
    const CharacterInfo* a = RecordOf(*font, 'A');
    const CharacterInfo* b = RecordOf(*font, 'B');
    ASSERT_TRUE(a && b);
    int w = 0, h = 0;
    StoredSize(*font, *a, w, h);
    EXPECT_FLOAT_EQ(a->uv.x, 0.0f);
    // The glyph fills rows 0 to h, and its uv rectangle starts at the far edge and runs back to 0.
    // A glyph 12 pixels high has y = 12/256 and height -12/256.
    EXPECT_FLOAT_EQ(a->uv.y, float(h) / 256.0f);
    EXPECT_GT(w, 0);
    EXPECT_FALSE(a->flipped);
    // A glyph at the font's own size is filed under size 0, not under 16.
    EXPECT_EQ(a->size, 0);
    EXPECT_GT(a->width, 5.0f);
    EXPECT_FLOAT_EQ(a->vert.height, float(-h));
    // One upload for each new glyph.
    EXPECT_EQ(m_Device.GetCalls().size(), 2u);
    EXPECT_NE(m_Device.GetCalls()[0].find(Format(" 0 0 0 %d %d 1", w, h)), std::string::npos) << m_Device.GetCalls()[0];
    // The first glyph leaves the corners right of and below it, padding included; B took one.
    EXPECT_EQ(font->GetPackedRects().size(), 2u);
    // Packing reserves one more pixel in each direction than the glyph's stored size, which keeps
    // neighbours apart.
    EXPECT_EQ(font->GetPackedRects()[0].width, w + 1);
    EXPECT_EQ(font->GetPackedRects()[0].height, h + 1);
    EXPECT_EQ(font->GetFreeCorners().count(std::make_pair(0, h + 1)), 1u);

    // Cached glyphs are found again without rendering; sizes and styles are glyphs of their own.
    m_Device.ClearCalls();
    // Size 16 is the font's own size, so it means the same glyphs as size 0 and nothing is
    // rendered.
    EXPECT_TRUE(font->CacheFontForText(text.data(), int(text.size()), 16, 0));
    EXPECT_TRUE(m_Device.GetCalls().empty());
    EXPECT_TRUE(font->CacheFontForText(text.data(), 1, 32, Font::kStyleBold));
    EXPECT_EQ(m_Device.GetCalls().size(), 1u);
    // Twice the size should give about twice the width, and 1.9 leaves room for rounding.
    EXPECT_GT(font->GetCharacterWidth('A', 32, Font::kStyleBold), font->GetCharacterWidth('A') * 1.9f);
    // This size and style were never cached. The query answers 0 instead of rendering the glyph.
    EXPECT_EQ(font->GetCharacterWidth('A', 32, Font::kStyleItalic), 0.0f);
}

TEST_F(FontTest, DynamicFontNeverRendersControlCodes)
{
    Font* font = NewDynamicFont({"Liberation Sans"});
    for (UTF16 code : {UTF16(9), UTF16(10), UTF16(128), UTF16(140), UTF16(158)})
        EXPECT_FALSE(font->HasCharacter(code)) << code;
    EXPECT_TRUE(font->HasCharacter(159 + 1));
    const std::vector<UTF16> text = {9, 10, 'x', 130};
    // Control codes in a text are skipped without failing the call, so only 'x' gets a record.
    EXPECT_TRUE(font->CacheFontForText(text.data(), 4));
    EXPECT_EQ(font->GetCharacterRects().size(), 1u);
}

TEST_F(FontTest, WideGlyphsAreStoredTransposedAndMarkedFlipped)
{
    Font* font = NewDynamicFont({"Liberation Sans"}, 32);
    const UTF16 dash = 0x2014; // an em dash: wide and thin
    ASSERT_TRUE(font->CacheFontForText(&dash, 1));
    const CharacterInfo* info = RecordOf(*font, dash);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->flipped);
    int w = 0, h = 0;
    StoredSize(*font, *info, w, h);
    // Stored width and height are swapped against the quad. A dash 32 wide and 3 high is stored 3
    // wide and 32 high, yet its quad stays 32 by -3.
    EXPECT_FLOAT_EQ(info->vert.width, float(h)); // the quad keeps the glyph's own shape
    EXPECT_FLOAT_EQ(info->vert.height, float(-w));
    EXPECT_LT(w, h);
}

TEST_F(FontTest, EmbeddedFontDataIsChosenByFaceNameAndBadDataFallsBackToInstalledFonts)
{
    // The first name matches nothing, so the font has to go on to the second, which names the
    // embedded face. Equal widths for 'i' and 'M' then show that a fixed-width face is in use.
    Font* mono = NewDynamicFont({"Misspelled Face", "Liberation Mono"}, 16, ReadFontFile("LiberationMono-Regular.ttf"));
    const std::vector<UTF16> text = ToUTF16("iM");
    ASSERT_TRUE(mono->CacheFontForText(text.data(), 2));
    EXPECT_GT(mono->GetCharacterWidth('i'), 0.0f);
    EXPECT_FLOAT_EQ(mono->GetCharacterWidth('i'), mono->GetCharacterWidth('M'));

    SourcedLogCapture log;
    std::vector<char> garbage(2048, 7);
    Font* fallback = NewDynamicFont({"Liberation Sans"}, 16, garbage);
    EXPECT_EQ(log.Count("Cannot add font resource"), 1);
    ASSERT_TRUE(fallback->CacheFontForText(text.data(), 2));
    // Different widths show that the proportional installed face took the place of the unreadable
    // data.
    EXPECT_LT(fallback->GetCharacterWidth('i'), fallback->GetCharacterWidth('M'));

    Font* unknown = NewDynamicFont({"No Such Face"});
    EXPECT_EQ(log.Count("Failed to find fonts for font asset"), 1);
    EXPECT_TRUE(unknown->HasCharacter('A')); // the Arial stand-in

    Font* grid = NewFont();
    grid->SetFontNames({"Arial"});
    EXPECT_EQ(log.Count("Font.names can only be set for dynamic fonts."), 1);
    EXPECT_TRUE(grid->GetFontNames().empty());
}

TEST_F(FontTest, AFullTextureRebuildsWithThisFramesGlyphsThenGrows)
{
    Font* font = NewDynamicFont({"Liberation Sans"}, 100);
    int rebuilds = 0, flushes = 0;
    // The listeners are lambdas that capture nothing, so they reach the local counters through
    // static pointers. TearDown resets the listeners, which keeps them from using these pointers
    // after the test.
    static int* rebuildCount;
    static int* flushCount;
    rebuildCount = &rebuilds;
    flushCount = &flushes;
    Font::TextureRebuildListeners listeners;
    listeners.rebuildAllTextMeshes = [] { ++*rebuildCount; };
    listeners.flushGUITextMeshes = [] { ++*flushCount; };
    Font::SetTextureRebuildListeners(listeners);

    const std::vector<UTF16> first = ToUTF16("ABCDEFGH");
    ASSERT_TRUE(font->CacheFontForText(first.data(), int(first.size())));
    EXPECT_EQ(font->GetTextureWidth(), 256);
    EXPECT_EQ(rebuilds, 0);

    // A later frame: the first text is not used any more, the new one overflows the texture.
    IncrementFontFrameCounter();
    const std::vector<UTF16> second = ToUTF16("KMNOPQRS");
    ASSERT_TRUE(font->CacheFontForText(second.data(), int(second.size())));
    // Dropping the glyphs of the earlier frame frees enough room, so a single rebuild is enough
    // here.
    EXPECT_EQ(rebuilds, 1);
    EXPECT_GE(flushes, 1);
    EXPECT_EQ(RecordOf(*font, 'A'), nullptr);
    EXPECT_NE(RecordOf(*font, 'K'), nullptr);

    // Text that does not fit even alone grows the texture: 256 x 512, 512 x 512, 512 x 1024 ...
    const std::vector<UTF16> more = ToUTF16("abcdefghijklmnopqrstuvwxyzUVWXYZ0123456789");
    ASSERT_TRUE(font->CacheFontForText(more.data(), int(more.size())));
    const int w = font->GetTextureWidth(), h = font->GetTextureHeight();
    // Height doubles first and width follows, so the texture is either square or twice as high as
    // wide.
    EXPECT_TRUE(w == h || h == 2 * w) << w << " x " << h;
    EXPECT_GT(w * h, 256 * 256);
    for (UTF16 c : more)
        EXPECT_NE(RecordOf(*font, c), nullptr) << char(c);
    // The Texture2D object must have been resized along with the font's own idea of its size, or
    // every uv would be scaled wrongly.
    Texture2D* texture = static_cast<Texture2D*>(font->GetTexture().Resolve());
    EXPECT_EQ(texture->GetDataWidth(), w);
    EXPECT_EQ(texture->GetDataHeight(), h);
    EXPECT_TRUE(texture->GetIsUnreloadable());
}

TEST_F(FontTest, GlyphsBeyondTheLargestTextureFailTheCallAndKeepTheSizeLimit)
{
    Font* font = NewDynamicFont({"Liberation Sans"}, 1000);
    SourcedLogCapture log;
    std::vector<UTF16> distinct = ToUTF16("ABCDEFGHKMNOPQRSUVWXYZ@#%&abdghkmnopqw");
    EXPECT_FALSE(font->CacheFontForText(distinct.data(), int(distinct.size())));
    EXPECT_EQ(log.Count("Failed to generate dynamic font texture"), 1);
    // Growth stops at the largest side, and the texture keeps that size after the call has failed.
    EXPECT_EQ(font->GetTextureWidth(), Font::kMaxDynamicTextureSide);
    EXPECT_EQ(font->GetTextureHeight(), Font::kMaxDynamicTextureSide);
}

TEST_F(FontTest, AnOverflowWhileTextMeshesRebuildDoesNotRebuildThemRecursively)
{
    Font* font = NewDynamicFont({"Liberation Sans"}, 100);
    static Font* sFont;
    static int sDepth, sMaxDepth, sCalls;
    sFont = font;
    // Statics outlive the test body, so they are cleared here for runs that repeat the test in one
    // process.
    sDepth = sMaxDepth = sCalls = 0;
    Font::TextureRebuildListeners listeners;
    // Each "text mesh" lays out text of its own, which overflows the texture again the first times.
    listeners.rebuildAllTextMeshes = [] {
        sDepth++;
        sCalls++;
        sMaxDepth = std::max(sMaxDepth, sDepth);
        // Moving to a new frame makes the glyphs cached so far count as unused, so the nested call
        // may drop them.
        IncrementFontFrameCounter();
        // Two texts alternate, the lower-case one on odd calls, so each round asks for glyphs the
        // round before did not use.
        const std::vector<UTF16> other = ToUTF16(sCalls % 2 ? "abdeghmnopqw" : "ABCDEGHKMNOQ");
        sFont->CacheFontForText(other.data(), int(other.size()));
        sDepth--;
    };
    Font::SetTextureRebuildListeners(listeners);
    const std::vector<UTF16> text = ToUTF16("0123456789@#%&");
    EXPECT_TRUE(font->CacheFontForText(text.data(), int(text.size())));
    // The listener was never entered while it was already running, even though it causes overflows
    // itself.
    EXPECT_EQ(sMaxDepth, 1);
    EXPECT_GE(sCalls, 1);
    // The rounds are bounded as well: text that overflows every time must not keep the rebuild
    // going forever.
    EXPECT_LE(sCalls, 4);
}
