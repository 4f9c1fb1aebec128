// Fuzz target of the Font reader and of the rasteriser's embedded font data. An input whose first
// byte is even is read as a font's serialized data (streamed, byte-swapped streamed and checked
// readers); each font read is loaded (its glyph tables filed, a dynamic font set up from its
// embedded bytes and names) and asked for characters, widths, kerning pairs, line spacing and the
// grid scale, and has text cached. An input whose first byte is odd is the rest handed to the
// rasteriser as embedded TrueType bytes, rendered in every style. Bad data must be refused with a
// message, never read or written outside the buffers, divided by zero, nor hang.
//
// Seeds: with KORVU_FONT_FUZZER_SEEDS set to a folder, the target writes a grid, a rectangle and a
// dynamic font there at start-up.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/FontRaster/FontRaster.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
enum ReadKind
{
    kStreamed,
    kStreamedSwapped,
    kChecked,
};

constexpr int kMaxRenderedFontSize = 128;

Font* NewFont()
{
    Font* font = static_cast<Font*>(Object::CreateByClassID(ClassID::Font));
    font->Reset();
    return font;
}

void WriteSeed(const char* folder, const char* name, Font& font)
{
    std::vector<uint8_t> bytes = WriteFixtureBytes(font);
    bytes.insert(bytes.begin(), 0);
    const std::string path = std::string(folder) + "/" + name;
    if (FILE* file = fopen(path.c_str(), "wb"))
    {
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
}

void WriteSeeds(const char* folder)
{
    Font* grid = NewFont();
    grid->GetPerCharacterKerning().push_back({'A', 0.5f});
    WriteSeed(folder, "grid", *grid);
    Font* rectangle = NewFont();
    rectangle->SetGridFont(false);
    for (int i = 0; i < 4; i++)
    {
        CharacterInfo info;
        info.index = i == 3 ? -1 : 'a' + i;
        info.vert = Rectf(0, 0, 5, -7);
        info.width = 6;
        rectangle->GetCharacterRects().push_back(info);
    }
    rectangle->GetKerningValues().push_back({{'a', 'b'}, -1.0f});
    WriteSeed(folder, "rectangle", *rectangle);
    Font* dynamic = NewFont();
    dynamic->SetGridFont(false);
    dynamic->SetConvertCase(Font::kDynamicFont);
    dynamic->SetFontSize(16);
    dynamic->SetFontNamesField({"Liberation Sans"});
    WriteSeed(folder, "dynamic", *dynamic);
    Object::DeleteObject(grid);
    Object::DeleteObject(rectangle);
    Object::DeleteObject(dynamic);
}

struct Setup
{
    RecordingGfxDevice device;
    TypeTree tree;
    Texture2D* texture = nullptr;
    Setup()
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        SetGfxDevice(&device);
        Font* font = NewFont();
        tree = GenerateFixtureTypeTree(*font, "Font");
        Object::DeleteObject(font);
        texture = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D));
        texture->InitTexture(64, 64, kTexFormatAlpha8, 0, 1);
        if (const char* seeds = getenv("KORVU_FONT_FUZZER_SEEDS"))
            WriteSeeds(seeds);
    }
};

void Exercise(const Setup& setup, ReadKind kind, std::vector<uint8_t> bytes)
{
    Font* font = NewFont();
    if (kind == kChecked)
        ReadFixtureBytesChecked(*font, "Font", setup.tree, bytes);
    else
        ReadFixtureBytes(*font, bytes, kind == kStreamedSwapped ? uint32_t(kSwapEndianess) : 0u);
    // Every character is rendered at the font's own size. Sizes from 128 pixels to the rasteriser's
    // limit reach no further code, only cost time in proportion to the glyphs' area, and become
    // 128 (which still makes the 256 x 256 texture grow); sizes the rasteriser refuses stay.
    if (font->GetFontSize() > kMaxRenderedFontSize && font->GetFontSize() <= FontRaster::kMaxPixelSize)
        font->SetFontSize(kMaxRenderedFontSize);
    // References from the stream name nothing here; the texture is the target's own.
    font->SetTexture(PPtr<Texture>(setup.texture));
    font->SetMaterial(PPtr<Material>());
    font->AfterLoad(1);
    const UTF16 codes[] = {0, 9, 32, 'A', 'a', 0xE9, 0x141, 0x2014, 0xFFFF};
    for (UTF16 c : codes)
    {
        Rectf vert, uv;
        bool flipped = false;
        for (int size : {0, font->GetFontSize(), 13})
        {
            font->GetCharacterRenderInfo(c, size, 0, vert, uv, flipped);
            font->GetCharacterWidth(c, size, Font::kStyleBold);
            font->HasCharacter(c, size, 0);
            font->GetLineSpacing(size);
        }
        font->FindKerningPair(c, 'V');
    }
    font->GetTabWidth();
    font->GetGridPixelScale();
    font->CacheFontForText(codes, int(sizeof(codes) / sizeof(codes[0])), 0, Font::kStyleItalic);
    std::vector<uint8_t> written = WriteFixtureBytes(*font);
    Font* copy = NewFont();
    ReadFixtureBytes(*copy, written);
    Object::DeleteObject(copy);
    Object::DeleteObject(font);
}

void ExerciseEmbeddedBytes(const uint8_t* data, size_t size)
{
    std::string error;
    std::unique_ptr<FontRaster::Face> face = FontRaster::Face::OpenMemory(data, size, 0, &error);
    if (!face)
        return;
    FontRaster::GlyphBitmap glyph;
    for (uint32_t code : {uint32_t('A'), uint32_t('g'), uint32_t(' '), 0x2014u, 0x4E00u})
    {
        face->HasGlyph(code);
        for (int style = 0; style < 4; style++)
            face->RenderGlyph(code, 12 + style * 9, style, glyph);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size == 0)
        return 0;
    if (data[0] & 1)
    {
        ExerciseEmbeddedBytes(data + 1, size - 1);
        return 0;
    }
    const std::vector<uint8_t> bytes(data + 1, data + size);
    for (ReadKind kind : {kStreamed, kStreamedSwapped, kChecked})
        Exercise(setup, kind, bytes);
    // The recorded uploads would otherwise pile up: memory that outlives an input makes libFuzzer
    // run a full leak check after it.
    setup.device.ClearCalls();
    return 0;
}
