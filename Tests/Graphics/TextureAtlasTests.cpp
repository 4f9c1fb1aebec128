// The atlas packer: layout, block copies, colour blits, growth and shrinking, upload.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureAtlas.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Graphics/TextureTestSupport.h"

namespace
{
// Fixture for the atlas packer tests. The helpers make source textures with known contents, the
// packer runs on them, and the tests read back the atlas size, format, rects and pixels. The
// maximum texture size is a global that the packer obeys, so the fixture fixes it for each test
// and puts the old value back afterwards.
class TextureAtlasTest : public TextureTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the global limit is changed and
        // restored while the base state is in place.
        TextureTest::SetUp();
        m_SavedMaxTextureSize = gGraphicsCaps.maxTextureSize;
        // Above the largest size most tests ask for (2048), so the size argument is what limits
        // them; a test that wants the device limit to matter lowers this itself.
        gGraphicsCaps.maxTextureSize = 4096;
    }
    void TearDown() override
    {
        // A test may have changed the limit again, so the value saved in SetUp is restored here,
        // even after a failed ASSERT.
        gGraphicsCaps.maxTextureSize = m_SavedMaxTextureSize;
        TextureTest::TearDown();
    }

    // An ARGB32 texture of one colour, without mip maps.
    Texture2D* SolidTexture(int width, int height, Color32 color, bool mipMaps = false)
    {
        Texture2D* texture = NewTexture();
        // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, so it does not
        // compile in a function that returns a pointer.
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatARGB32, mipMaps ? Texture2D::kMipmapMask : 0, 1));
        ImageView image;
        EXPECT_TRUE(texture->GetWritableImage(image, 0, 0));
        image.ClearImage(color);
        // Only level 0 has been filled so far; the smaller levels are derived from it and
        // therefore hold the same colour.
        if (mipMaps)
            texture->RebuildMipMap();
        return texture;
    }

    // A block texture whose every byte of level L is `seed + L` (recognisable after a copy).
    Texture2D* BlockTexture(int width, int height, TextureFormat format, bool mipMaps, uint8_t seed)
    {
        Texture2D* texture = NewTexture();
        EXPECT_TRUE(texture->InitTexture(width, height, format, mipMaps ? Texture2D::kMipmapMask : 0, 1));
        uint8_t* data = texture->GetRawImageData();
        for (int level = 0; level < texture->CountDataMipmaps(); level++)
        {
            // Each side halves per level but stops at 1, as a chain goes on until both sides are
            // 1: a 32x8 texture has a level of 2x1.
            const int size = ImageByteSize(std::max(1, width >> level), std::max(1, height >> level), format, 1);
            // Filling by level offset gives every level its own byte value, so a block copied from
            // the wrong level shows up as a wrong value.
            std::memset(data + CalculateMipMapOffset(width, height, format, level), seed + level, size_t(size));
        }
        return texture;
    }

    // Reads one pixel of level 0 through the image's own format, so callers compare colours
    // without knowing the byte order. The atlas must still have its pixels.
    static Color32 AtlasPixel(Texture2D& atlas, int x, int y)
    {
        ImageView image;
        EXPECT_TRUE(atlas.GetWritableImage(image, 0, 0));
        return GetImagePixel(image.GetImageData(), image.GetWidth(), image.GetHeight(), image.GetFormat(), 1, x, y);
    }

    int m_SavedMaxTextureSize = 0;
};

TEST_F(TextureAtlasTest, TwoSquaresPackSideBySideWithHalfWidthRects)
{
    Texture2D* red = SolidTexture(64, 64, Color32(255, 0, 0, 255));
    Texture2D* blue = SolidTexture(64, 64, Color32(0, 0, 255, 128));
    Texture2D* atlas = NewTexture();
    Texture2D* textures[] = {red, blue};
    Rectf rects[2];
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, textures, rects, 0, false, false));

    // 2 * 64 * 64 = 8192 pixels; the root is about 90.5, so the width becomes 128, and 8192 / 128
    // = 64 is the height.
    EXPECT_EQ(128, atlas->GetDataWidth());
    EXPECT_EQ(64, atlas->GetDataHeight());
    EXPECT_EQ(kTexFormatARGB32, atlas->GetTextureFormat());
    EXPECT_FALSE(atlas->HasMipMap());
    for (const Rectf& rect : rects)
    {
        EXPECT_FLOAT_EQ(0.5f, rect.width);
        EXPECT_FLOAT_EQ(1.0f, rect.height);
        EXPECT_FLOAT_EQ(0.0f, rect.y);
    }
    // Which of the two goes left is left open, so the test only asks that they differ.
    EXPECT_NE(rects[0].x, rects[1].x);
    // Each texture's colour lies where its rect says.
    for (int i = 0; i < 2; i++)
    {
        // x is 0 or 0.5, so the sample column is 10 or 74, well inside the left or the right
        // 64-pixel half.
        const int x = int(rects[i].x * 128) + 10;
        EXPECT_EQ(i == 0 ? Color32(255, 0, 0, 255) : Color32(0, 0, 255, 128), AtlasPixel(*atlas, x, 20));
    }
    // Nothing was uploaded without the upload flag.
    EXPECT_TRUE(m_Device.uploads.empty());
}

TEST_F(TextureAtlasTest, RepeatedTextureSharesItsRectAndNullGetsZero)
{
    Texture2D* a = SolidTexture(32, 32, Color32(10, 20, 30, 255));
    Texture2D* b = SolidTexture(16, 16, Color32(40, 50, 60, 255));
    Texture2D* atlas = NewTexture();
    Texture2D* textures[] = {a, nullptr, b, a};
    Rectf rects[4];
    // Filled with junk first, so that the zero rect expected below must have been written by the
    // packer.
    rects[1] = Rectf(9, 9, 9, 9);
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 4, textures, rects, 0, false, false));
    EXPECT_EQ(rects[0], rects[3]);
    EXPECT_EQ(Rectf(0, 0, 0, 0), rects[1]);
    EXPECT_NE(rects[0], rects[2]);
    // Packed once: 32x32 + 16x16 = 1280 pixels, sqrt 35 -> 64 wide, 1280 / 64 = 20 -> 32 high.
    EXPECT_EQ(64, atlas->GetDataWidth());
    EXPECT_EQ(32, atlas->GetDataHeight());
}

TEST_F(TextureAtlasTest, NoTexturesLeavesTheAtlasAlone)
{
    // A small readable texture, so that a resize or a loss of its pixels would be noticed.
    Texture2D* atlas = SolidTexture(8, 8, Color32(1, 2, 3, 4));
    Texture2D* textures[] = {nullptr, nullptr};
    Rectf rects[2] = {Rectf(1, 1, 1, 1), Rectf(1, 1, 1, 1)};
    // Upload and dropping the pixels are both requested, yet with nothing to pack the call
    // succeeds before either happens, which is why the atlas is still readable.
    EXPECT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, textures, rects, 0, true, true));
    EXPECT_EQ(Rectf(0, 0, 0, 0), rects[0]);
    EXPECT_EQ(Rectf(0, 0, 0, 0), rects[1]);
    EXPECT_EQ(8, atlas->GetDataWidth());
    EXPECT_TRUE(atlas->GetIsReadable());
    // With a count of zero the arrays are not needed and may be null; with a positive count, null
    // arrays are an error.
    EXPECT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 0, nullptr, nullptr, 0, true, true));
}

TEST_F(TextureAtlasTest, OversizedDXTSourceIsHalvedIntoAColourAtlas)
{
    // 256x256 under a maximum of 64 halves twice; a reduced source cannot keep its blocks.
    Texture2D* big = NewTexture();
    ASSERT_TRUE(big->InitTexture(256, 256, kTexFormatDXT1, 0, 1));
    std::vector<uint8_t> green(256 * 256 * 4);
    for (size_t i = 0; i < green.size(); i += 4)
    {
        // Bytes 1 and 3 of each pixel are green and alpha, which gives opaque green; the other two
        // stay zero.
        green[i + 1] = 255;
        green[i + 3] = 255;
    }
    CompressImageDXT(256, 256, green.data(), big->GetRawImageData(), false, false);
    Texture2D* atlas = NewTexture();
    Texture2D* textures[] = {big};
    Rectf rect;
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 64, 1, textures, &rect, 0, false, false));
    EXPECT_EQ(64, atlas->GetDataWidth());
    EXPECT_EQ(64, atlas->GetDataHeight());
    EXPECT_EQ(kTexFormatARGB32, atlas->GetTextureFormat());
    EXPECT_EQ(Rectf(0, 0, 1, 1), rect);
    // An exact match is possible because channels of 0 and 255 survive the 5:6:5 endpoints of
    // DXT1, and averaging equal pixels while halving changes nothing.
    EXPECT_EQ(Color32(0, 255, 0, 255), AtlasPixel(*atlas, 31, 40));
}

TEST_F(TextureAtlasTest, DeviceLimitCapsTheAtlas)
{
    // The smaller of the requested size and the device limit counts: 2048 is asked for, but the
    // 64x64 source is halved once to fit 32.
    gGraphicsCaps.maxTextureSize = 32;
    Texture2D* a = SolidTexture(64, 64, Color32(255, 255, 255, 255));
    Texture2D* atlas = NewTexture();
    Texture2D* textures[] = {a};
    Rectf rect;
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 1, textures, &rect, 0, false, false));
    EXPECT_EQ(32, atlas->GetDataWidth());
    EXPECT_EQ(32, atlas->GetDataHeight());
}

TEST_F(TextureAtlasTest, DXTSourcesKeepTheirBlocks)
{
    struct Case
    {
        // The last member is the format expected of the atlas: DXT1 only when both sources are
        // DXT1, otherwise DXT5.
        TextureFormat first, second, atlasFormat;
    };
    const Case cases[] = {
        {kTexFormatDXT1, kTexFormatDXT1, kTexFormatDXT1},
        {kTexFormatDXT1, kTexFormatDXT5, kTexFormatDXT5},
        {kTexFormatDXT5, kTexFormatDXT5, kTexFormatDXT5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.second);
        // The seeds are far enough apart that the level values, 0x10 to 0x15 and 0x40 to 0x45,
        // never overlap, so a byte tells both its source and its level.
        Texture2D* a = BlockTexture(32, 32, c.first, true, 0x10);
        Texture2D* b = BlockTexture(32, 32, c.second, true, 0x40);
        Texture2D* atlas = NewTexture();
        Texture2D* textures[] = {a, b};
        Rectf rects[2];
        ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, textures, rects, 0, false, false));
        ASSERT_EQ(c.atlasFormat, atlas->GetTextureFormat());
        ASSERT_EQ(64, atlas->GetDataWidth());
        ASSERT_EQ(32, atlas->GetDataHeight());
        EXPECT_TRUE(atlas->HasMipMap());

        // Level by level, the first block of each source sits at its place in the atlas.
        const int atlasBlock = c.atlasFormat == kTexFormatDXT1 ? 8 : 16;
        const uint8_t* data = atlas->GetRawImageData();
        // At level 2 each 32x32 piece is down to 8x8 pixels, two blocks a side, so it still has a
        // last block row distinct from its first.
        for (int level = 0; level < 3; level++)
        {
            const uint8_t* levelData = data + CalculateMipMapOffset(64, 32, c.atlasFormat, level);
            const int blocksPerRow = std::max(1, (64 >> level) / 4);
            for (int i = 0; i < 2; i++)
            {
                // Division binds tighter than the shift: a piece at pixel 32 starts at block 8,
                // then at block 4 and 2 on the next levels. No row offset is needed, since the
                // atlas is as high as the pieces and both start at y 0.
                const int blockX = int(rects[i].x * 64) / 4 >> level;
                const uint8_t* block = levelData + blockX * atlasBlock;
                const uint8_t seed = uint8_t((i == 0 ? 0x10 : 0x40) + level);
                const TextureFormat source = i == 0 ? c.first : c.second;
                if (source == c.atlasFormat)
                {
                    EXPECT_EQ(seed, block[0]);
                    // The first and last bytes together show that the block was copied over its
                    // full length.
                    EXPECT_EQ(seed, block[atlasBlock - 1]);
                }
                else
                {
                    // A DXT1 block in a DXT5 atlas: an opaque alpha half, then the colour block.
                    EXPECT_EQ(0xFF, block[0]);
                    // Byte 7 ends the alpha half and byte 8 begins the colour half, so these two
                    // checks pin the boundary between them.
                    EXPECT_EQ(0xFF, block[7]);
                    EXPECT_EQ(seed, block[8]);
                }
                // The last block row of the piece is copied too.
                const int lastRow = (32 >> level) / 4 - 1;
                // For level 0, lastRow is 7 and a row has 16 blocks, so the piece at block 8 is
                // checked at block 7 * 16 + 8 = 120.
                EXPECT_EQ(source == c.atlasFormat ? seed : 0xFF, levelData[(lastRow * blocksPerRow + blockX) * atlasBlock]);
            }
        }
    }
}

TEST_F(TextureAtlasTest, MixedMipMapsOrFormatsFallBackToColour)
{
    Texture2D* withMips = BlockTexture(16, 16, kTexFormatDXT1, true, 1);
    Texture2D* withoutMips = BlockTexture(16, 16, kTexFormatDXT1, false, 1);
    Texture2D* colour = SolidTexture(16, 16, Color32(1, 2, 3, 4));
    Texture2D* atlas = NewTexture();
    Rectf rects[2];
    Texture2D* mixedMips[] = {withMips, withoutMips};
    // The formats agree here, but one source lacks the levels that the block copy would need, so
    // the atlas turns to colour. One source with mip maps is enough to give the atlas a chain.
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, mixedMips, rects, 0, false, false));
    EXPECT_EQ(kTexFormatARGB32, atlas->GetTextureFormat());
    EXPECT_TRUE(atlas->HasMipMap());
    Texture2D* mixedFormats[] = {withoutMips, colour};
    // The same atlas is packed again; losing its mip maps shows that each pack sets up the texture
    // afresh from its current sources.
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, mixedFormats, rects, 0, false, false));
    EXPECT_EQ(kTexFormatARGB32, atlas->GetTextureFormat());
    EXPECT_FALSE(atlas->HasMipMap());
}

TEST_F(TextureAtlasTest, PaddingKeepsPiecesApart)
{
    std::vector<Texture2D*> textures;
    // Mostly odd sizes, with each height 3 more than the width, so that pieces do not line up by
    // chance.
    const int sizes[] = {40, 33, 20, 20, 17, 9, 8, 5, 3};
    for (int size : sizes)
        textures.push_back(SolidTexture(size, size + 3, Color32(255, 255, 255, 255)));
    Texture2D* atlas = NewTexture();
    std::vector<Rectf> rects(textures.size());
    const int padding = 3;
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, int(textures.size()), textures.data(), rects.data(), padding, false, false));
    // Rects are fractions of the atlas, so they are scaled back to pixels before distances are
    // compared.
    const float w = float(atlas->GetDataWidth()), h = float(atlas->GetDataHeight());
    for (size_t i = 0; i < rects.size(); i++)
    {
        // The rect covers the texture without its padding, and an unchanged width also shows that
        // no piece was shrunk to fit. The tolerance absorbs float rounding.
        EXPECT_NEAR(textures[i]->GetDataWidth(), rects[i].width * w, 1e-3);
        EXPECT_LE(rects[i].GetXMax() * w, w + 1e-3);
        EXPECT_LE(rects[i].GetYMax() * h, h + 1e-3);
        for (size_t j = 0; j < i; j++)
        {
            // Apart by at least the padding along one axis.
            const float gapX = std::max(rects[j].x * w - rects[i].GetXMax() * w, rects[i].x * w - rects[j].GetXMax() * w);
            const float gapY = std::max(rects[j].y * h - rects[i].GetYMax() * h, rects[i].y * h - rects[j].GetYMax() * h);
            EXPECT_GE(std::max(gapX, gapY), padding - 1e-3) << i << " and " << j;
        }
    }
}

TEST_F(TextureAtlasTest, LeafTreeTakesCloseFitsWholeAndAlignsBlockCuts)
{
    struct Case
    {
        int leafW, leafH, w, h, padding;
        bool aligned;
        // The rect the returned leaf should have; a negative x stands for no leaf at all.
        Rectf expected;
    };
    const Case cases[] = {
        {20, 20, 16, 16, 2, false, Rectf(0, 0, 20, 20)},  // 4 = 2p spare both ways: taken whole
        {21, 20, 16, 16, 2, false, Rectf(0, 0, 18, 20)},  // 5 spare: cut at w + p
        {12, 12, 10, 10, 0, true, Rectf(0, 0, 12, 12)},   // under 4 spare, block aligned: whole
        {64, 32, 10, 32, 0, true, Rectf(0, 0, 10, 32)},
        {16, 16, 17, 4, 0, false, Rectf(-1, -1, -1, -1)}, // too wide
        {16, 16, 14, 4, 3, false, Rectf(-1, -1, -1, -1)}, // fits only without its padding
    };
    for (const Case& c : cases)
    {
        // A new tree for each case, so its root is one free leaf of exactly the given size.
        AtlasTree tree(float(c.leafW), float(c.leafH));
        const AtlasNode* leaf = tree.Insert(c.w, c.h, c.padding, c.aligned);
        if (c.expected.x < 0)
        {
            EXPECT_EQ(nullptr, leaf) << c.leafW << "x" << c.leafH;
            continue;
        }
        ASSERT_NE(nullptr, leaf) << c.leafW << "x" << c.leafH;
        EXPECT_EQ(c.expected, leaf->rect) << c.leafW << "x" << c.leafH;
    }

    // Block-aligned cuts: the second piece of a row starts at a multiple of 4.
    AtlasTree tree(64, 8);
    ASSERT_NE(nullptr, tree.Insert(10, 8, 0, true));
    const AtlasNode* second = tree.Insert(10, 8, 0, true);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(12.0f, second->rect.x);
    // An occupied leaf is never handed out twice.
    AtlasTree full(8, 8);
    // The piece fills the root exactly, so there is no remainder to split off and even a 1x1 piece
    // finds no room.
    ASSERT_NE(nullptr, full.Insert(8, 8, 0, false));
    EXPECT_EQ(nullptr, full.Insert(1, 1, 0, false));
}

TEST_F(TextureAtlasTest, GrowsThenShrinksAndGivesUpWhenNothingFits)
{
    // 40x40 and 10x100 (2600 pixels) start at 64x64; the tall piece needs three growth steps:
    // 64x128, 128x128, then 128x256.
    Texture2D* square = SolidTexture(40, 40, Color32(255, 0, 0, 255));
    Texture2D* tall = SolidTexture(10, 100, Color32(0, 255, 0, 255));
    Texture2D* atlas = NewTexture();
    Texture2D* pair[] = {square, tall};
    Rectf pairRects[2];
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, pair, pairRects, 0, false, false));
    EXPECT_EQ(128, atlas->GetDataWidth());
    EXPECT_EQ(256, atlas->GetDataHeight());
    // Row 90 of the tall piece lies beyond the 64 rows of the starting size, so this reads pixels
    // that needed the growth.
    EXPECT_EQ(Color32(0, 255, 0, 255), AtlasPixel(*atlas, int(pairRects[1].x * 128) + 5, int(pairRects[1].y * 256) + 90));

    // Nine 32x32 pieces at a largest size of 64 (room for four) shrink by 3/4 until they fit:
    // 32 -> 24 -> 18.
    std::vector<Texture2D*> nine;
    for (int i = 0; i < 9; i++)
        nine.push_back(SolidTexture(32, 32, Color32(uint8_t(i * 20), 0, 0, 255)));
    std::vector<Rectf> rects(nine.size());
    // The atlas is still 128x256 from the pack above, and this pack brings it down to 64x64.
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 64, 9, nine.data(), rects.data(), 0, false, false));
    EXPECT_EQ(64, atlas->GetDataWidth());
    EXPECT_EQ(64, atlas->GetDataHeight());
    // Nine equal squares need three in a row: 3 * 24 = 72 is still over 64, while 3 * 18 = 54
    // fits.
    EXPECT_NEAR(18.0f, rects[0].width * 64, 1e-3);

    // Pieces under 5 pixels never shrink: 17 of 4x4 cannot fit in 8x8 (room for 4), so the packer
    // gives up after its shrinking steps, leaving the rects as they were.
    std::vector<Texture2D*> tiny;
    for (int i = 0; i < 17; i++)
        tiny.push_back(SolidTexture(4, 4, Color32(0, 0, 0, 255)));
    // Marker values: rects are written only once a layout has succeeded, so a failed pack must
    // leave them as they are.
    std::vector<Rectf> tinyRects(tiny.size(), Rectf(7, 7, 7, 7));
    EXPECT_FALSE(PackTexturesIntoAtlas(*atlas, 8, int(tiny.size()), tiny.data(), tinyRects.data(), 0, false, false));
    EXPECT_EQ(Rectf(7, 7, 7, 7), tinyRects[0]);
}

TEST_F(TextureAtlasTest, NegativePaddingCountsAsNone)
{
    Texture2D* a = SolidTexture(16, 16, Color32(0, 0, 0, 255));
    Texture2D* b = SolidTexture(16, 16, Color32(0, 0, 0, 255));
    Texture2D* atlas = NewTexture();
    Texture2D* textures[] = {a, b};
    Rectf rects[2];
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, textures, rects, -5, false, false));
    // Two 16-pixel pieces fill 32 exactly. A negative padding used as given would alter the
    // spacing; treated as zero, it leaves the pieces edge to edge.
    EXPECT_EQ(32, atlas->GetDataWidth());
    EXPECT_FLOAT_EQ(0.5f, rects[0].width);
}

TEST_F(TextureAtlasTest, UploadBuildsMipMapsAndCanDropThePixels)
{
    Texture2D* a = SolidTexture(32, 32, Color32(200, 100, 50, 255), true);
    Texture2D* b = SolidTexture(32, 32, Color32(50, 100, 200, 255), true);
    Texture2D* atlas = NewTexture();
    Texture2D* textures[] = {a, b};
    Rectf rects[2];
    // Upload without dropping the pixels: the atlas goes to the device once and can still be read
    // below.
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, textures, rects, 0, true, false));
    ASSERT_EQ(1u, m_Device.uploads.size());
    EXPECT_EQ(64, m_Device.uploads[0].width);
    EXPECT_EQ(32, m_Device.uploads[0].height);
    // The whole chain is uploaded, from 64x32 down to 1x1.
    EXPECT_EQ(CalculateMipMapCount(64, 32, 1), m_Device.uploads[0].mipCount);
    // The mip chain was rebuilt: the smallest level of the left half is the left colour.
    ImageView level;
    ASSERT_TRUE(atlas->GetWritableImage(level, 0, 4));  // 4x2
    // Column 0 or 3, depending on which half the first texture was given. At this level each pixel
    // stands for 16x16 pixels of level 0, so the 32-pixel boundary falls between columns 1 and 2
    // and no pixel mixes the two colours.
    const int leftX = rects[0].x < 0.25f ? 0 : 3;
    EXPECT_EQ(Color32(200, 100, 50, 255),
              GetImagePixel(level.GetImageData(), level.GetWidth(), level.GetHeight(), level.GetFormat(), 1, leftX, 0));
    EXPECT_NE(nullptr, atlas->GetRawImageData());

    // Packing into the same atlas again works because its pixels were kept; this time they are
    // released after the upload, leaving the atlas unreadable.
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, textures, rects, 0, true, true));
    EXPECT_FALSE(atlas->GetIsReadable());
    EXPECT_EQ(nullptr, atlas->GetRawImageData());
    // The count covers both packs, so the second one uploaded exactly once as well.
    EXPECT_EQ(2u, m_Device.uploads.size());
}

// A source that is the atlas itself would be read while the atlas is re-initialised and written.
TEST_F(TextureAtlasTest, AtlasAmongItsSourcesIsRefused)
{
    // Runs the block copy and the colour blit in turn, as both would read from the texture they
    // write to.
    for (bool blocks : {true, false})
    {
        SCOPED_TRACE(blocks ? "DXT1" : "ARGB32");
        Texture2D* atlas = blocks ? BlockTexture(32, 32, kTexFormatDXT1, false, 0x10) : SolidTexture(32, 32, Color32(1, 2, 3, 4));
        Texture2D* other = blocks ? BlockTexture(32, 32, kTexFormatDXT1, false, 0x40) : SolidTexture(32, 32, Color32(5, 6, 7, 8));
        Texture2D* textures[] = {atlas, other};
        Rectf rects[2] = {Rectf(7, 7, 7, 7), Rectf(7, 7, 7, 7)};
        SourcedLogCapture log;
        EXPECT_FALSE(PackTexturesIntoAtlas(*atlas, 2048, 2, textures, rects, 0, false, false));
        EXPECT_EQ(1, log.Count("A texture atlas cannot be packed into itself"));
        // Packing two 32x32 textures would give a 64x32 atlas, so an unchanged width shows that
        // the refusal came before the atlas was set up again.
        EXPECT_EQ(32, atlas->GetDataWidth());
        EXPECT_EQ(Rectf(7, 7, 7, 7), rects[1]);
    }
}

// Bad lists are refused with an error; a source without pixels whose stored side is near the int
// limit (a texture whose data did not load) is halved and refused by the atlas's size check, without
// the growth overflowing or the placement running forever.
TEST_F(TextureAtlasTest, BadListsAndHugeSourcesAreRefused)
{
    Texture2D* atlas = NewTexture();
    Rectf rect;
    {
        // The capture lives only in this block, so the count below covers just these three calls,
        // one error each.
        SourcedLogCapture log;
        Texture2D* withNull[] = {nullptr};
        EXPECT_FALSE(PackAtlasLayout(*atlas, 64, -1, withNull, &rect, 0, 0));
        // A null entry is an error for the layout function, whereas PackTexturesIntoAtlas accepts
        // one and gives it a zero rect.
        EXPECT_FALSE(PackAtlasLayout(*atlas, 64, 1, withNull, &rect, 0, 0));
        EXPECT_FALSE(PackTexturesIntoAtlas(*atlas, 64, 3, nullptr, nullptr, 0, false, false));
        EXPECT_EQ(3u, log.entries().size());
    }

    Texture2D* source = NewTexture();
    // A valid 4x4 texture is written out first, so that the bytes differ from a good file only in
    // the width patched below.
    ASSERT_TRUE(source->InitTexture(4, 4, kTexFormatRGBA32, 0));
    std::vector<uint8_t> bytes = WriteFixtureBytes(*source);
    const int32_t hugeWidth = INT_MAX;
    std::memcpy(&bytes[4], &hugeWidth, 4); // m_Width follows the empty name
    Texture2D* pixelless = NewTexture();
    {
        // Loading the damaged bytes may log messages of its own; this separate capture keeps them
        // out of the one checked at the end.
        SourcedLogCapture log;
        ReadFixtureBytes(*pixelless, bytes);
    }
    // These two checks confirm the state the test depends on: no pixels, but the huge width still
    // stored. Without it the call below would prove nothing.
    ASSERT_EQ(nullptr, pixelless->GetRawImageData());
    ASSERT_EQ(INT_MAX, pixelless->GetDataWidth());
    Texture2D* textures[] = {pixelless};
    SourcedLogCapture log;
    // The size limit passed in is INT_MAX too, so the arithmetic on sizes is driven as close to
    // the int range as it can be.
    EXPECT_FALSE(PackAtlasLayout(*atlas, INT_MAX, 1, textures, &rect, 0, 0));
    EXPECT_FALSE(log.entries().empty());
    // The refusal came before any pixel storage was allocated for the atlas.
    EXPECT_EQ(nullptr, atlas->GetRawImageData());
}
}

