// The terrain's base map blended from eight 512 x 512 layers with 512 x 512 alpha maps, at the
// default base-map side and at the largest. Nothing is uploaded: no graphics device runs here.

#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Fixtures/SerializedFileWriter.h"

namespace
{
// Argument: the base-map side.
void BM_RecalculateBasemap(benchmark::State& state)
{
    EnsureSerializedFileTestClasses();
    TerrainData* terrain = TerrainData::CreateForScript();
    terrain->GetHeightmap().SetSize(Vector3f(1000.0f, 600.0f, 1000.0f));
    SplatDatabase& splats = terrain->GetSplatDatabase();

    constexpr int kLayers = 8, kSide = 512;
    std::vector<Color32> pixels(size_t(kSide) * kSide);
    // The channels change at different rates: red wraps every 256 pixels, green every 2,048 (4
    // rows) and blue every 16,384 (32 rows), so neighbouring texels and rows differ.
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = Color32(uint8_t(i), uint8_t(i >> 3), uint8_t(i >> 6), 255);
    std::vector<SplatPrototype> layers(kLayers);
    std::vector<Texture2D*> textures;
    for (int l = 0; l < kLayers; l++)
    {
        Texture2D* texture = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D));
        texture->InitTexture(kSide, kSide, kTexFormatRGBA32, Texture2D::kMipmapMask);
        texture->SetPixels32(0, pixels.data());
        texture->RebuildMipMap();
        textures.push_back(texture);
        layers[size_t(l)].texture = texture;
        // Tile widths run from 10 to 17, so the layers repeat at different rates over the
        // 1000-wide terrain: 100 times for the first, about 59 times for the last.
        layers[size_t(l)].tileSize = Vector2f(10.0f + float(l), 15.0f);
    }
    splats.SetAlphamapResolution(kSide);
    splats.SetBaseMapResolution(int(state.range(0)));
    splats.SetSplatPrototypes(layers);
    // Every layer gets some weight everywhere.
    std::vector<float> weights(size_t(kSide) * kSide * kLayers, 1.0f / kLayers);
    splats.SetAlphamaps(0, 0, kSide, kSide, weights.data(), weights.size());

    for (auto _ : state)
        splats.RecalculateBasemap(false);
    // One item is one base-map texel: 262,144 per iteration at side 512 and 4,194,304 at 2048.
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));

    // The alpha textures are reached through the splat database, so they are deleted while the
    // terrain still exists. The layer textures go last, after the terrain that refers to them.
    for (int k = 0; k < splats.GetAlphaTextureCount(); k++)
        Object::DeleteObject(splats.GetAlphamapTexture(k));
    Object::DeleteObject(terrain);
    for (Texture2D* texture : textures)
        Object::DeleteObject(texture);
}
BENCHMARK(BM_RecalculateBasemap)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);
}
