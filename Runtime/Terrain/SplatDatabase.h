#pragma once
// The texture layers painted onto a terrain ("splats"): the layers themselves, the alpha maps that
// weigh every layer at every point (alpha texture k holds layers 4k .. 4k + 3 in r, g, b, a) and
// the base map, one texture blended from the layers and weights for distant patches.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/dynamic_array.h"

class TerrainData;

struct SplatPrototype
{
    PPtr<Texture2D> texture;
    Vector2f tileSize = Vector2f(15.0f, 15.0f); // world size of one tile (x along x, y along z)
    Vector2f tileOffset = Vector2f(0.0f, 0.0f);

    static const char* GetTypeString() { return "SplatPrototype"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(texture, "texture");
        transfer.Transfer(tileSize, "tileSize");
        transfer.Transfer(tileOffset, "tileOffset");
    }
};

class SplatDatabase
{
public:
    // Bounds of both resolutions (the sides of the alpha maps and of the base map).
    static constexpr int kMinResolution = 16;
    static constexpr int kMaxResolution = 2048;
    static constexpr int kDefaultResolution = 512;
    static constexpr int kLayersPerAlphaTexture = 4;
    // The materials draw at most this many layers (32 passes of four).
    static constexpr int kMaxLayers = 128;

    explicit SplatDatabase(TerrainData* owner);
    ~SplatDatabase();
    SplatDatabase(const SplatDatabase&) = delete;
    SplatDatabase& operator=(const SplatDatabase&) = delete;

    // Creates the alpha textures that are missing for the layers and marks the base map dirty;
    // nothing after a read on the loading thread (mode bit 2), whose after-read step already
    // computed the base map.
    void AfterLoad(int loadMode);
    // Blends the base map from the layers and weights; upload hands it to the graphics device.
    // Without upload it touches only its own unregistered texture (loading thread).
    void RecalculateBasemap(bool upload);
    bool RecalculateBasemapIfDirty();
    void UploadBasemap();

    const std::vector<SplatPrototype>& GetSplatPrototypes() const { return m_Splats; }
    // Adds or deletes alpha textures to match the layers, then recomputes the base map. More than
    // kMaxLayers layers are refused with an error (false), leaving the layers as they were.
    bool SetSplatPrototypes(const std::vector<SplatPrototype>& prototypes);

    // Weights of the block at (x, y), width x height, as floats 0..1: element
    // (j * width + i) * layers + layer. The block must lie inside the alpha maps and the buffer hold
    // width x height x layers floats; otherwise false with an error and nothing read or written.
    bool GetAlphamaps(int x, int y, int width, int height, float* out, size_t outCount);
    bool SetAlphamaps(int x, int y, int width, int height, const float* values, size_t valueCount);

    int GetAlphamapResolution() const { return m_AlphamapResolution; }
    // Clamped to 16..2048; every alpha texture is resized and reset to full weight on layer 0.
    void SetAlphamapResolution(int resolution);
    int GetBaseMapResolution() const { return m_BaseMapResolution; }
    // Clamped to 16..2048; recomputes the base map.
    void SetBaseMapResolution(int resolution);

    int GetDepth() const { return int(m_Splats.size()); }
    int GetAlphaTextureCount() const { return int(m_AlphaTextures.size()); }
    // Null for a null, missing or unloadable texture and for an index outside the array.
    Texture2D* GetAlphamapTexture(int index);
    // Null until the base map is first computed.
    Texture2D* GetBasemap() const { return m_BaseMap; }
    bool GetBasemapDirty() const { return m_BaseMapDirty; }
    void SetBasemapDirty(bool dirty) { m_BaseMapDirty = dirty; }

    TerrainData* GetTerrainData() const { return m_TerrainData; }

    static const char* GetTypeString() { return "SplatDatabase"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Splats, "m_Splats");
        transfer.Transfer(m_AlphaTextures, "m_AlphaTextures");
        transfer.TransferWithTypeString(m_AlphamapResolution, "m_AlphamapResolution", "int");
        transfer.TransferWithTypeString(m_BaseMapResolution, "m_BaseMapResolution", "int");
    }

private:
    // A new registered alpha texture of the alpha-map resolution filled with colour; null on failure.
    Texture2D* AddAlphaTexture(const ColorRGBA& colour);
    int GetOwnerInstanceID() const;
    // False, with an error, for a block outside the alpha maps or a buffer too small for it.
    bool CheckAlphamapBlock(int x, int y, int width, int height, size_t bufferCount) const;
    // Mip 0 of alpha texture index as resolution x resolution colours; zeros where it has none.
    void ReadAlphaTexturePixels(int index, int resolution, dynamic_array<Color32>& pixels);

    std::vector<SplatPrototype> m_Splats;
    std::vector<PPtr<Texture2D>> m_AlphaTextures;
    Texture2D* m_BaseMap = nullptr; // owned; registered on first upload
    TerrainData* m_TerrainData;
    int m_AlphamapResolution = kDefaultResolution;
    int m_BaseMapResolution = kDefaultResolution;
    bool m_BaseMapDirty = true;
};
