/*
 * Stores how strongly each terrain layer shows at each point, one layer per colour channel of a
 * list of alpha textures, and blends the layer textures by those weights into a single base map.
 * Layer n lives in texture n / kLayersPerAlphaTexture, so the list must keep its order and its
 * length must follow the layer count. Changing the layers or a resolution rebuilds the base map at
 * once, while loading and SetAlphamaps only mark it dirty for RecalculateBasemapIfDirty. The
 * rebuild computes pixels first and uploads them as a separate step, so the two can run at
 * different times.
 */
#include "Runtime/Terrain/SplatDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Heightmap/Heightmap.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
const char kSplatDatabaseLogSource[] = "Runtime/Terrain/SplatDatabase";
// Red is channel 0 and so the first layer of a texture: a terrain filled with this shows layer 0
// everywhere.
const ColorRGBA kFirstLayerWeight(1.0f, 0.0f, 0.0f, 0.0f);
const ColorRGBA kNoWeight(0.0f, 0.0f, 0.0f, 0.0f);
// Hidden and not saved: the unused-asset collection spares it, and the terrain deletes it itself.

// Works on the loading thread too, where the base map of a freshly read terrain is computed.
Texture2D* ResolveTexture(InstanceID id)
{
    if (id == 0)
        return nullptr;
    // An ID may name a deleted object or one of another class; both give null, as ID 0 does.
    Object* object = Object::FindByInstanceIDThreadSafe(id);
    if (object == nullptr || !object->IsDerivedFrom(ClassID::Texture2D))
        return nullptr;
    return static_cast<Texture2D*>(object);
}

int ClampResolution(int resolution)
{
    return std::clamp(resolution, SplatDatabase::kMinResolution, SplatDatabase::kMaxResolution);
}

int AlphaTexturesForLayers(size_t layers)
{
    // Rounds up, so a partly used texture counts in full, and no layers need no texture.
    return int((layers + SplatDatabase::kLayersPerAlphaTexture - 1) / SplatDatabase::kLayersPerAlphaTexture);
}

// The 16.16 arithmetic wraps by its masks, so a value only needs its low 32 bits; a tile size of 0
// (or a non-finite one) makes the step 0, which samples one texel of the smallest level.
uint32_t ToFixed(float value)
{
    if (!std::isfinite(value))
        return 0;
    // Just below 2^63, so the cast to int64_t stays defined. Negative values keep their two's
    // complement low bits: -98304, which is -1.5 in 16.16, becomes 0xFFFE8000.
    const float kLimit = 9.0e18f;
    return uint32_t(int64_t(std::clamp(value, -kLimit, kLimit)));
}

int SaturatingInt(float value)
{
    if (std::isnan(value))
        return 0;
    // As a float the largest int rounds up to 2^31, which no longer fits an int, so the comparison
    // has to include equality.
    if (value >= float(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= float(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

// Writes four bytes per pixel in A, R, G, B order, so the texture must already be in
// kTexFormatARGB32; both callers resize it to that format first.
void FillAlphaTexture(const ColorRGBA& colour, Texture2D& texture)
{
    ImageView image;
    if (!texture.GetWritableImage(image, 0, 0))
    {
        // Carries no object: the texture may not be the terrain's own.
        DebugStringToFile("Unable to retrieve image reference", 0, kSplatDatabaseLogSource, __LINE__, kLogModeError);
        return;
    }
    const uint8_t argb[4] = {NormalizedFloatToByte(colour.a), NormalizedFloatToByte(colour.r), NormalizedFloatToByte(colour.g),
                             NormalizedFloatToByte(colour.b)};
    for (int y = 0; y < image.GetHeight(); y++)
    {
        uint8_t* pixel = image.GetRowPtr(y);
        for (int x = 0; x < image.GetWidth(); x++, pixel += 4)
            memcpy(pixel, argb, 4);
    }
    texture.ApplyWithMipmaps();
}

// One layer's nearest-pixel walk over its texture in 16.16 fixed point.
struct LayerSampler
{
    dynamic_array<Color32> pixels;
    int width = 1;
    uint32_t xMask = 0, zMask = 0;
    uint32_t xStep = 0, zStep = 0;
    uint32_t xOffset = 0;
    uint32_t z = 0;
    uint32_t x = 0;
    size_t rowStart = 0;

    void StartRow()
    {
        // The upper 16 bits of z and x are the whole texel and the lower 16 the fraction. Starting
        // half a step in samples at the middle of a base-map pixel rather than at its edge.
        rowStart = size_t(z >> 16) * size_t(width);
        x = (HalfStep(xStep) + xOffset) & xMask;
    }
    uint32_t Next()
    {
        uint32_t texel;
        memcpy(&texel, &pixels[rowStart + (x >> 16)], 4);
        // The masked value never exceeds the mask, so the texel index stays below the width; for a
        // power-of-two width the mask repeats the texture exactly.
        x = (x + xStep) & xMask;
        return texel;
    }
    void EndRow() { z = (z + zStep) & zMask; }
    // Steps are signed: a negative tile size walks backwards.
    static uint32_t HalfStep(uint32_t step) { return uint32_t(int32_t(step) / 2); }
};

// The sampler of one layer: its texture at the mip level whose texel count best matches the base-map
// pixels that one tile covers, or a white texel when the texture is missing.
void PrepareLayerSampler(const SplatPrototype& splat, int layer, const Vector3f& terrainSize, int baseSize, int ownerID,
                         LayerSampler& sampler)
{
    // The caller reuses one sampler for all layers, so what the last layer left is cleared first.
    sampler = LayerSampler();
    Texture2D* texture = ResolveTexture(splat.texture.GetInstanceID());
    if (texture == nullptr)
    {
        DebugStringToFile(Format("Terrain splat %d is null.", layer), 0, kSplatDatabaseLogSource, __LINE__, kLogModeError, ownerID);
        sampler.pixels.resize_uninitialized(1);
        sampler.pixels[0] = Color32(0xFF, 0xFF, 0xFF, 0xFF);
        return;
    }
    const float base = float(baseSize);
    const float tilesX = terrainSize.x / splat.tileSize.x;
    const float tilesZ = terrainSize.z / splat.tileSize.y;
    // The lower bound of 1 keeps the division below from dividing by zero when the tile size is
    // zero, negative or not finite. A terrain of size 0 gives an infinite quotient, which
    // saturates; the product of two such values still fits 64 bits.
    const int64_t pixelsPerTileX = std::max(1, SaturatingInt(base / tilesX));
    const int64_t pixelsPerTileZ = std::max(1, SaturatingInt(base / tilesZ));
    const int fullWidth = std::max(texture->GetDataWidth(), 1), fullHeight = std::max(texture->GetDataHeight(), 1);
    const int64_t texelsPerPixel = int64_t(fullWidth) * fullHeight / (pixelsPerTileX * pixelsPerTileZ);
    // Each level quarters the texel count, hence half the log2. A 512 x 512 texture tiled 16 times
    // over a 1024 base map has 64 x 64 pixels per tile: 262144 / 4096 = 64 texels per pixel, log2
    // is 6, and level 3, which is 64 x 64, is chosen.
    int mip = texelsPerPixel > 0 ? int(std::log2(double(texelsPerPixel)) * 0.5) : 0;
    mip = std::clamp(mip, 0, std::max(texture->CountDataMipmaps() - 1, 0));
    const int minimumSize = GetMinimumTextureSize(texture->GetTextureFormat());
    const int width = std::max({fullWidth >> mip, minimumSize, 1});
    const int height = std::max({fullHeight >> mip, minimumSize, 1});

    // Initialised because a texture without pixel data is only reported: the walk still samples
    // this buffer.
    sampler.pixels.resize_initialized(size_t(width) * size_t(height));
    if (texture->GetRawImageData() == nullptr)
        DebugStringToFile("Failed to get pixels of splat texture", 0, kSplatDatabaseLogSource, __LINE__, kLogModeError, ownerID);
    else
        texture->GetPixels32(mip, sampler.pixels.data());

    sampler.width = width;
    sampler.xMask = uint32_t(width) * 65536u - 1u;
    sampler.zMask = uint32_t(height) * 65536u - 1u;
    // Texels to advance per base-map pixel. A level 64 texels wide, tiled 16 times over 1024
    // pixels, moves 64 * 16 / 1024 = 1 texel, or 65536 in fixed point.
    sampler.xStep = ToFixed(float(width) * tilesX / base * 65536.0f);
    sampler.zStep = ToFixed(float(height) * tilesZ / base * 65536.0f);
    sampler.xOffset = ToFixed(float(width) * (splat.tileOffset.x / splat.tileSize.x) * 65536.0f);
    const uint32_t zOffset = ToFixed(float(height) * (splat.tileOffset.y / splat.tileSize.y) * 65536.0f);
    // The z offset goes into the start value once, since z runs on from row to row; x restarts on
    // each row and so needs its offset kept.
    sampler.z = (LayerSampler::HalfStep(sampler.zStep) + zOffset) & sampler.zMask;
}

// Scales three packed bytes by weight / 256 and leaves the top byte, alpha, at 0. Bytes 0 and 2
// share one multiplication, which cannot spill from one to the other because 255 * 255 is below
// 65536. Full weight turns 255 into 254. Sums over the layers stay within their bytes while the
// weights of a pixel total at most 255.
uint32_t WeighTexel(uint32_t texel, uint32_t weight)
{
    return ((((texel & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu) | ((((texel >> 8) & 0xFFu) * weight) & 0xFF00u);
}
} // namespace

// Usable only inside SplatDatabase methods, since it calls GetOwnerInstanceID; the free functions
// above take the owner's ID as a parameter. Being a macro, it logs the line of its use.
#define SPLAT_ERROR(message) DebugStringToFile(message, 0, kSplatDatabaseLogSource, __LINE__, kLogModeError, GetOwnerInstanceID())

SplatDatabase::SplatDatabase(TerrainData* owner) : m_TerrainData(owner)
{
}

SplatDatabase::~SplatDatabase()
{
    // Only the base map is deleted here. The alpha textures are separate objects held by reference
    // and are left alone.
    Object::DeleteObject(m_BaseMap);
    m_BaseMap = nullptr;
}

int SplatDatabase::GetOwnerInstanceID() const
{
    return m_TerrainData != nullptr ? m_TerrainData->GetInstanceID() : 0;
}

// Returns the new texture without putting it in the list; the callers store its ID. On failure it
// returns null, which they store as reference 0.
Texture2D* SplatDatabase::AddAlphaTexture(const ColorRGBA& colour)
{
    Texture2D* texture = CreateTexture2DObject(kAfterLoadInstantiate);
    if (texture == nullptr)
        return nullptr;
    if (!texture->Resize(ClampResolution(m_AlphamapResolution), ClampResolution(m_AlphamapResolution), kTexFormatARGB32, true))
    {
        Object::DeleteObject(texture);
        return nullptr;
    }
    texture->SetWrapMode(kTexWrapClamp);
    FillAlphaTexture(colour, *texture);
    texture->SetName(Format("SplatAlpha %u", unsigned(m_AlphaTextures.size())).c_str());
    return texture;
}

void SplatDatabase::AfterLoad(int loadMode)
{
    if (loadMode & kAfterLoadEngineFinished)
        return;
    // Layers past kMaxLayers (only a damaged file has them) are never drawn and get no weights.
    const int needed = AlphaTexturesForLayers(std::min(m_Splats.size(), size_t(kMaxLayers)));
    // Replaces missing textures in place and appends the rest, so textures that still resolve keep
    // both their index and their weights. Only a new first texture gives its weight to layer 0; a
    // full weight in later ones would add further layers on top.
    for (int k = 0; k < needed; k++)
    {
        if (k < int(m_AlphaTextures.size()) && ResolveTexture(m_AlphaTextures[k].GetInstanceID()) != nullptr)
            continue;
        Texture2D* texture = AddAlphaTexture(k == 0 ? kFirstLayerWeight : kNoWeight);
        PPtr<Texture2D> reference(texture != nullptr ? texture->GetInstanceID() : 0);
        if (k < int(m_AlphaTextures.size()))
            m_AlphaTextures[k] = reference;
        else
            m_AlphaTextures.push_back(reference);
    }
    // The base map is not computed here, only marked for the next rebuild.
    m_BaseMapDirty = true;
}

bool SplatDatabase::SetSplatPrototypes(const std::vector<SplatPrototype>& prototypes)
{
    // Checked before anything changes, so a refused call leaves the layers and textures as they
    // were.
    if (prototypes.size() > size_t(kMaxLayers))
    {
        SPLAT_ERROR(Format("A terrain takes at most %d splat prototypes, %zu were given", kMaxLayers, prototypes.size()));
        return false;
    }
    const int needed = AlphaTexturesForLayers(prototypes.size());
    while (int(m_AlphaTextures.size()) < needed)
    {
        Texture2D* texture = AddAlphaTexture(m_AlphaTextures.empty() ? kFirstLayerWeight : kNoWeight);
        // A texture that could not be made still takes its slot as a null reference. That ends the
        // loop and keeps later textures at the index their layers expect.
        m_AlphaTextures.push_back(PPtr<Texture2D>(texture != nullptr ? texture->GetInstanceID() : 0));
    }
    if (int(m_AlphaTextures.size()) > needed)
    {
        // Surplus textures are deleted along with their weights, so adding the layers again later
        // starts them from zero.
        for (size_t k = size_t(needed); k < m_AlphaTextures.size(); k++)
            Object::DeleteObject(Object::FindByInstanceID(m_AlphaTextures[k].GetInstanceID()));
        m_AlphaTextures.resize(size_t(needed));
    }
    m_Splats = prototypes;
    RecalculateBasemap(true);
    return true;
}

Texture2D* SplatDatabase::GetAlphamapTexture(int index)
{
    if (index < 0 || index >= int(m_AlphaTextures.size()))
        return nullptr;
    return ResolveTexture(m_AlphaTextures[index].GetInstanceID());
}

// Discards painted weights: each texture that resizes is refilled, leaving layer 0 at full weight
// and the others at none.
void SplatDatabase::SetAlphamapResolution(int resolution)
{
    m_AlphamapResolution = ClampResolution(resolution);
    for (size_t k = 0; k < m_AlphaTextures.size(); k++)
    {
        Texture2D* texture = ResolveTexture(m_AlphaTextures[k].GetInstanceID());
        if (texture == nullptr)
            continue;
        if (texture->Resize(m_AlphamapResolution, m_AlphamapResolution, kTexFormatARGB32, true))
            FillAlphaTexture(k == 0 ? kFirstLayerWeight : kNoWeight, *texture);
    }
    RecalculateBasemap(true);
}

void SplatDatabase::SetBaseMapResolution(int resolution)
{
    m_BaseMapResolution = ClampResolution(resolution);
    RecalculateBasemap(true);
}

bool SplatDatabase::CheckAlphamapBlock(int x, int y, int width, int height, size_t bufferCount) const
{
    // In 64 bits x + width cannot overflow, so a huge width is refused instead of wrapping to a
    // small sum. Negative values are refused here too, before the unsigned product below. An empty
    // block passes.
    const int64_t resolution = m_AlphamapResolution;
    if (x < 0 || y < 0 || width < 0 || height < 0 || int64_t(x) + width > resolution || int64_t(y) + height > resolution)
    {
        SPLAT_ERROR(Format("The alphamap block (%d, %d) of %d x %d lies outside the %d x %d alphamaps", x, y, width, height,
                           m_AlphamapResolution, m_AlphamapResolution));
        return false;
    }
    const uint64_t needed = uint64_t(width) * uint64_t(height) * uint64_t(m_Splats.size());
    if (bufferCount < needed)
    {
        SPLAT_ERROR(Format("The alphamap block of %d x %d with %d layers needs %llu values, %llu were given", width, height, GetDepth(),
                           (unsigned long long)needed, (unsigned long long)bufferCount));
        return false;
    }
    return true;
}

bool SplatDatabase::GetAlphamaps(int x, int y, int width, int height, float* out, size_t outCount)
{
    if (!CheckAlphamapBlock(x, y, width, height, outCount))
        return false;
    const size_t layers = m_Splats.size();
    const size_t pixels = size_t(width) * size_t(height);
    if (pixels == 0 || layers == 0)
        return true;
    dynamic_array<ColorRGBA> block;
    block.resize_uninitialized(pixels);
    // The output holds all layers of one pixel together: with 6 layers, layer 5 of pixel 2 is at 2
    // * 6 + 5 = 17. Each texture fills only its own layers, and the last may use fewer channels.
    for (int k = 0; k < AlphaTexturesForLayers(layers); k++)
    {
        const size_t first = size_t(k) * kLayersPerAlphaTexture;
        const size_t count = std::min<size_t>(kLayersPerAlphaTexture, layers - first);
        Texture2D* texture = GetAlphamapTexture(k);
        if (texture == nullptr)
            SPLAT_ERROR(Format("splatdatabase alphamap %d is null", k));
        // A texture that is missing or cannot be read gives zero weights, and the call still
        // returns true.
        if (texture == nullptr || !texture->GetPixels(x, y, width, height, 0, 0, block.data()))
            std::fill(block.begin(), block.end(), kNoWeight);
        for (size_t p = 0; p < pixels; p++)
            for (size_t c = 0; c < count; c++)
                out[p * layers + first + c] = block[p][int(c)];
    }
    return true;
}

bool SplatDatabase::SetAlphamaps(int x, int y, int width, int height, const float* values, size_t valueCount)
{
    if (!CheckAlphamapBlock(x, y, width, height, valueCount))
        return false;
    const size_t layers = m_Splats.size();
    const size_t pixels = size_t(width) * size_t(height);
    if (pixels != 0 && layers != 0)
    {
        dynamic_array<ColorRGBA> block;
        block.resize_uninitialized(pixels);
        for (int k = 0; k < AlphaTexturesForLayers(layers); k++)
        {
            Texture2D* texture = GetAlphamapTexture(k);
            if (texture == nullptr)
            {
                SPLAT_ERROR(Format("splatdatabase alphamap %d is null", k));
                continue;
            }
            const size_t first = size_t(k) * kLayersPerAlphaTexture;
            const size_t count = std::min<size_t>(kLayersPerAlphaTexture, layers - first);
            // The block is reused for each texture, so it is cleared to keep the channels without
            // a layer at 0 instead of carrying over values from the texture before.
            std::fill(block.begin(), block.end(), kNoWeight);
            for (size_t p = 0; p < pixels; p++)
                for (size_t c = 0; c < count; c++)
                    block[p][int(c)] = values[p * layers + first + c];
            texture->SetPixels(x, y, width, height, int(pixels), block.data(), 0, 0);
            texture->ApplyWithMipmaps();
        }
    }
    // Several writes before the next RecalculateBasemapIfDirty cost one rebuild. The values are
    // stored as given, without being normalised across layers.
    m_BaseMapDirty = true;
    return true;
}

void SplatDatabase::ReadAlphaTexturePixels(int index, int resolution, dynamic_array<Color32>& pixels)
{
    // Clearing first makes every element new, so the resize initialises them all; otherwise
    // weights of the previous texture would remain where this one supplies none. The result always
    // has resolution * resolution pixels, which lets the caller index it without checks.
    pixels.clear();
    pixels.resize_initialized(size_t(resolution) * size_t(resolution));
    Texture2D* texture = GetAlphamapTexture(index);
    if (texture == nullptr)
    {
        SPLAT_ERROR(Format("splatdatabase alphamap %d is null", index));
        return;
    }
    const int width = texture->GetDataWidth(), height = texture->GetDataHeight();
    if (width == resolution && height == resolution)
    {
        texture->GetPixels32(0, pixels.data());
        return;
    }
    // A texture of another size (only a damaged file has one) gives the weights it covers.
    if (width < 1 || height < 1)
        return;
    dynamic_array<Color32> own;
    own.resize_initialized(size_t(width) * size_t(height));
    texture->GetPixels32(0, own.data());
    // Copies the overlap from the corner at (0, 0), row by row because the two row lengths differ;
    // pixels outside it keep no weight.
    for (int y = 0; y < std::min(height, resolution); y++)
        memcpy(&pixels[size_t(y) * resolution], &own[size_t(y) * width], sizeof(Color32) * size_t(std::min(width, resolution)));
}

// Computes the base map on the CPU by adding up every layer's weighted texels. With upload false
// the pixels stay in the texture's data until UploadBasemap is called.
void SplatDatabase::RecalculateBasemap(bool upload)
{
    // Stored resolutions outside the bounds come only from damaged files, which the terrain data
    // refuses; they are bounded here all the same.
    const int baseSize = ClampResolution(m_BaseMapResolution);
    const int alphaSize = ClampResolution(m_AlphamapResolution);
    if (m_BaseMap == nullptr)
    {
        const ClassRecord* record = Object::GetClassRecord(ClassID::Texture2D);
        if (record == nullptr || record->factory == nullptr)
            return;
        // Created without an instance ID, which UploadBasemap assigns later and uses to recognise
        // the first upload.
        m_BaseMap = static_cast<Texture2D*>(record->factory(DefaultMemoryLabel(), kCreateObjectFromLoadingThread));
        m_BaseMap->Reset();
        m_BaseMap->InitTexture(baseSize, baseSize, kTexFormatRGBA32, Texture2D::kMipmapMask | Texture2D::kNoReleaseDataMask, 1);
    }
    else if (m_BaseMap->GetDataWidth() != baseSize || m_BaseMap->GetDataHeight() != baseSize ||
             m_BaseMap->GetTextureFormat() != kTexFormatRGBA32 || !m_BaseMap->HasMipMap())
    {
        m_BaseMap->Resize(baseSize, baseSize, kTexFormatRGBA32, true);
    }
    uint8_t* basePixels = m_BaseMap->GetRawImageData(0);
    if (basePixels == nullptr)
    {
        SPLAT_ERROR("Failed to allocate the terrain base map");
        return;
    }

    const size_t layers = m_Splats.size();
    const size_t basePixelCount = size_t(baseSize) * size_t(baseSize);
    if (layers == 0)
    {
        // Without layers the map is opaque white.
        memset(basePixels, 0xFF, basePixelCount * 4);
    }
    else
    {
        const Vector3f terrainSize = m_TerrainData != nullptr ? m_TerrainData->GetHeightmap().GetSize() : Vector3f(0.0f, 0.0f, 0.0f);
        dynamic_array<uint32_t> sum;
        sum.resize_initialized(basePixelCount);
        dynamic_array<Color32> weights;
        LayerSampler sampler;
        // Alpha-map pixels per base-map pixel in 16.16, taking the nearest weight without
        // blending. With 512 over 1024 the step is 32768, so column 3 reads weight 98304 >> 16 =
        // 1. Rounding the step down keeps the index below alphaSize.
        const uint32_t weightStep = uint32_t(alphaSize) * 65536u / uint32_t(baseSize);
        for (size_t layer = 0; layer < std::min(layers, size_t(kMaxLayers)); layer++)
        {
            const int group = int(layer / kLayersPerAlphaTexture);
            // Layers run in ascending order, so the weights read at the first layer of a group
            // serve the rest of it.
            if (layer % kLayersPerAlphaTexture == 0)
                ReadAlphaTexturePixels(group, alphaSize, weights);
            PrepareLayerSampler(m_Splats[layer], int(layer), terrainSize, baseSize, GetOwnerInstanceID(), sampler);
            const int channel = int(layer % kLayersPerAlphaTexture);
            uint32_t weightRow = 0;
            for (int row = 0; row < baseSize; row++, weightRow += weightStep)
            {
                sampler.StartRow();
                const Color32* weightLine = &weights[size_t(weightRow >> 16) * size_t(alphaSize)];
                uint32_t* out = &sum[size_t(row) * size_t(baseSize)];
                uint32_t weightColumn = 0;
                for (int column = 0; column < baseSize; column++, weightColumn += weightStep)
                {
                    const uint8_t* weight = reinterpret_cast<const uint8_t*>(&weightLine[weightColumn >> 16]);
                    // Adds packed channels as one integer, relying on the weight totals described
                    // at WeighTexel.
                    out[column] += WeighTexel(sampler.Next(), weight[channel]);
                }
                sampler.EndRow();
            }
        }
        memcpy(basePixels, sum.data(), basePixelCount * 4);
    }
    m_BaseMap->RebuildMipMap();
    if (upload)
        UploadBasemap();
    // The early returns above skip this, so a dirty map that could not be built stays dirty.
    m_BaseMapDirty = false;
}

void SplatDatabase::UploadBasemap()
{
    if (m_BaseMap == nullptr)
        return;
    // ID 0 marks the first upload: the object is registered and given its flags and wrap mode
    // once, before AfterLoad. Later uploads reuse the same object and ID.
    if (m_BaseMap->GetInstanceID() == 0)
    {
        Object::AssignNewInstanceID(m_BaseMap);
        m_BaseMap->SetHideFlags(kTerrainRuntimeHideFlags);
        m_BaseMap->SetWrapMode(kTexWrapClamp);
    }
    m_BaseMap->AfterLoad(kAfterLoadDefault);
}

// Returns whether a rebuild was run, not whether it succeeded.
bool SplatDatabase::RecalculateBasemapIfDirty()
{
    if (!m_BaseMapDirty)
        return false;
    RecalculateBasemap(true);
    return true;
}
