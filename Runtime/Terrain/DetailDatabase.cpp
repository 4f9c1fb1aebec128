#include "Runtime/Terrain/DetailDatabase.h"

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// The limits of DetailDatabase::SetDetailResolution; stored grids are held to them too.
constexpr int kMaxPatchCount = 10000;
constexpr int kMaxPatchSamples = 1000;
}

DetailDatabase::DetailDatabase(TerrainData* owner, TreeDatabase* trees) : m_TerrainData(owner), m_TreeDatabase(trees)
{
}

DetailDatabase::~DetailDatabase()
{
    if (m_AtlasTexture != nullptr)
        Object::DeleteObject(m_AtlasTexture);
}

void DetailDatabase::RefreshIfDirty()
{
    // The prototype caches and the atlas are prepared by the detail renderer's database work;
    // until then a refresh only takes the request.
    m_IsPrototypesDirty = false;
}

void DetailDatabase::SetupPreloadedAtlas()
{
    m_PreloadedAtlasRects.clear();
}

bool DetailDatabase::CheckAfterRead(std::string& reason)
{
    if (m_PatchSamples < 1 || m_PatchSamples > kMaxPatchSamples || m_PatchCount < 0 || m_PatchCount > kMaxPatchCount ||
        m_Patches.size() != size_t(m_PatchCount) * size_t(m_PatchCount))
    {
        reason = Format("%zu patches stored for %d x %d patches of %d samples; the details were emptied",
                        m_Patches.size(), m_PatchCount, m_PatchCount, m_PatchSamples);
        m_Patches.clear();
        m_PatchCount = 0;
        if (m_PatchSamples < 1 || m_PatchSamples > kMaxPatchSamples)
            m_PatchSamples = 8;
        return false;
    }

    size_t samplesPerLayer = size_t(m_PatchSamples) * size_t(m_PatchSamples);
    size_t prototypeCount = m_DetailPrototypes.size();
    int emptiedPatches = 0;
    int removedLayers = 0;
    for (DetailPatch& patch : m_Patches)
    {
        std::vector<uint8_t>& layers = patch.layerIndices.bytes;
        std::vector<uint8_t>& counts = patch.numberOfObjects.bytes;
        if (counts.size() != layers.size() * samplesPerLayer)
        {
            layers.clear();
            counts.clear();
            emptiedPatches++;
            continue;
        }
        for (size_t slot = layers.size(); slot-- > 0;)
        {
            if (layers[slot] < prototypeCount)
                continue;
            layers.erase(layers.begin() + ptrdiff_t(slot));
            counts.erase(counts.begin() + ptrdiff_t(slot * samplesPerLayer),
                         counts.begin() + ptrdiff_t((slot + 1) * samplesPerLayer));
            removedLayers++;
        }
    }
    if (emptiedPatches == 0 && removedLayers == 0)
        return true;
    reason = Format("%d patches hold object counts that do not match their layers and were emptied; %d layers name "
                    "missing prototypes (of %zu) and were removed",
                    emptiedPatches, removedLayers, prototypeCount);
    return false;
}
