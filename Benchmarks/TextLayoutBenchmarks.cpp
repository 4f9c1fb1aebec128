// Laying out 10,000 characters of text (80-character lines of words, kerning pairs present) into
// quads: time per layout and heap allocations per layout (goal: none; the caller's buffers are
// sized beforehand), with a rectangle font and with a dynamic font whose glyphs are already cached.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Benchmarks/AllocationCounter.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshLayout.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
constexpr int kCharacters = 10000;

std::string SampleText()
{
    // "AVAVA " contains four kerned pairs, AV and VA in turn, so the kerning lookup finds matches
    // throughout the text.
    const std::string words[] = {"The ", "quick ", "brown ", "fox ", "jumps ", "over ", "AVAVA ", "lazy ", "dogs. "};
    std::string text;
    int column = 0;
    for (int i = 0; text.size() < size_t(kCharacters); i++)
    {
        const std::string& word = words[i % 9];
        // The line is broken before a word that would pass column 80. The trailing space counts
        // towards the word's width.
        if (column + int(word.size()) > 80)
        {
            text += '\n';
            column = 0;
        }
        text += word;
        column += int(word.size());
    }
    // The loop can overshoot by part of a word; the cut makes the length exactly kCharacters, line
    // breaks included.
    text.resize(kCharacters);
    return text;
}

// Makes one of two fonts with the same size, spacing and kerning. The dynamic one gets a texture
// and a font name to take glyphs from, the other a fixed rectangle per character. AfterLoad comes
// last, when the fields are set.
Font* NewFont(bool dynamic)
{
    Font* font = static_cast<Font*>(Object::CreateByClassID(ClassID::Font));
    font->Reset();
    font->SetGridFont(false);
    font->SetFontSize(16);
    font->SetLineSpacing(18.0f);
    font->GetKerningValues().push_back({{'A', 'V'}, -1.0f});
    font->GetKerningValues().push_back({{'V', 'A'}, -1.0f});
    if (dynamic)
    {
        Texture2D* texture = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D));
        texture->InitTexture(256, 256, kTexFormatAlpha8, 0, 1);
        font->SetTexture(PPtr<Texture>(texture));
        font->SetConvertCase(Font::kDynamicFont);
        font->SetAscent(14.0f);
        font->SetFontNamesField({"Liberation Sans"});
    }
    else
    {
        for (int c = 32; c < 128; c++)
        {
            CharacterInfo info;
            info.index = c;
            info.vert = Rectf(0.5f, -1.0f, 7.0f, -12.0f);
            // The glyphs lie in a grid of 16 columns and 8 rows. 'A' is 65, so column 1 and row 4,
            // which gives the corner (0.0625, 0.5).
            info.uv = Rectf(float(c % 16) / 16.0f, float(c / 16) / 8.0f, 1.0f / 16.0f, -1.0f / 8.0f);
            info.width = 7.5f;
            font->GetCharacterRects().push_back(info);
        }
    }
    font->AfterLoad(1);
    return font;
}

void BM_LayOutTenThousandCharacters(benchmark::State& state)
{
    RegisterAllClasses();
    Object::InitializeClassRegistry();
    RecordingGfxDevice device;
    SetGfxDevice(&device);
    Font* font = NewFont(state.range(0) != 0);
    TextMeshLayout layout;
    layout.SetFont(font);
    layout.SetText(SampleText());
    layout.lineSpacing = 1.0f;
    layout.characterSize = 0.1f;
    layout.alignment = 1;
    layout.anchor = 4;
    layout.tabWidth = 4.0f;
    // Room for a full quad per character, 40,000 vertices and 60,000 indices, so Generate can
    // write without growing anything. The highest vertex number, 39,999, fits the 16-bit indices.
    std::vector<TextVertex> vertices(layout.text.size() * 4);
    std::vector<uint16_t> indices(layout.text.size() * 6);
    int vertexCount = 0, indexCount = 0;
    AABB bounds;
    layout.Generate(vertices.data(), indices.data(), vertexCount, indexCount, bounds); // caches the glyphs
    // Read after the first layout, so that what it allocated stays out of the difference.
    const long before = gAllocations.load();
    for (auto _ : state)
    {
        CountAllocations counting;
        layout.Generate(vertices.data(), indices.data(), vertexCount, indexCount, bounds);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
    state.counters["allocations/layout"] = benchmark::Counter(double(gAllocations.load() - before) / double(state.iterations()));
    state.counters["indices"] = benchmark::Counter(double(indexCount));
    // Fetched while the font still exists. Only the dynamic font is given a texture here, hence
    // the null check.
    Object* texture = font->GetTexture().Resolve();
    Object::DeleteObject(font);
    if (texture != nullptr)
        Object::DeleteObject(texture);
    // The recording device is local and ends with this function, so the global pointer must not
    // keep its address.
    SetGfxDevice(nullptr);
}
BENCHMARK(BM_LayOutTenThousandCharacters)->ArgName("dynamic")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
