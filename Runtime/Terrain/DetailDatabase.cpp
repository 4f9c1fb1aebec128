/*
 * Keeps a terrain's detail counts in a square grid of patches, together with the detail prototypes
 * and the atlas their textures share. A patch holds a list of layer indices and, in the same slot
 * order, one block of counts per layer, so both must be changed together. Reads and writes of a
 * sample rectangle go patch by patch through TouchedPatches and LocalSpan. RefreshPrototypes
 * rebuilds the prototypes' geometry, packs the atlas or adopts the one SetupPreloadedAtlas made,
 * and then moves the texture coordinates into it.
 */
#include "Runtime/Terrain/DetailDatabase.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureAtlas.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// The limits of DetailDatabase::SetDetailResolution; stored grids are held to them too.
constexpr int kMaxPatchCount = 10000;
constexpr int kMaxPatchSamples = 1000;
constexpr int kMinPatchSamples = 8;
// Layer indices are stored as bytes.
constexpr int kMaxLayerIndex = 255;
constexpr int kMaxAtlasSize = 2048;

// The patches a sample rectangle touches, and within one patch the part of the rectangle it holds
// (local samples lo..hi - 1 on each axis). Arithmetic is 64-bit: script rectangles may be huge.
struct PatchSpan
{
    int first = 0;
    // The default range 0 to -1 makes the callers' loops run zero times, which is the answer for
    // an empty grid or rectangle.
    int last = -1;
};

// Divides both ends by the patch size and clamps the results to the grid: position 10 and size 10
// with 8 samples give patches 10 / 8 = 1 to 20 / 8 = 2. The range can be too wide: a rectangle
// from 0 to 8 also names patch 1, and one beyond the grid names the border patch. Callers
// therefore skip patches for which LocalSpan comes out empty. samples must be at least 1.
PatchSpan TouchedPatches(int position, int size, int patchCount, int samples)
{
    PatchSpan span;
    if (patchCount <= 0 || size <= 0)
        return span;
    int64_t end = int64_t(position) + int64_t(size);
    span.first = int(std::clamp<int64_t>(int64_t(position) / samples, 0, patchCount - 1));
    span.last = int(std::clamp<int64_t>(end / samples, 0, patchCount - 1));
    return span;
}

// The part of [position, position + size) inside patch p; empty (hi <= lo) when they do not meet.
// Cut to the patch rather than clamped into it, so that a rectangle lying beyond the grid never
// maps onto samples outside itself.
void LocalSpan(int position, int size, int p, int samples, int& lo, int& hi)
{
    // For position 10, size 10 and 8 samples, patch 1 starts at 8 and yields 2 to 8, patch 2
    // starts at 16 and yields 0 to 4: 6 + 4 samples, the whole rectangle.
    int64_t origin = int64_t(p) * samples;
    lo = int(std::clamp<int64_t>(int64_t(position) - origin, 0, samples));
    hi = int(std::clamp<int64_t>(int64_t(position) + int64_t(size) - origin, 0, samples));
}

const char* const kZeroDetailResolution = "Terrain has zero detail resolution";
}

DetailDatabase::DetailDatabase(TerrainData* owner, TreeDatabase* trees) : m_TerrainData(owner), m_TreeDatabase(trees)
{
}

// The atlas belongs to this database, whether it was made in RefreshPrototypes or in
// SetupPreloadedAtlas, so it is deleted here.
DetailDatabase::~DetailDatabase()
{
    if (m_AtlasTexture != nullptr)
        Object::DeleteObject(m_AtlasTexture);
}

// RefreshPrototypes clears the flag at its end, so repeated calls do no work until it is set
// again.
void DetailDatabase::RefreshIfDirty()
{
    if (m_IsPrototypesDirty)
        RefreshPrototypes();
}

// Brings stored data into a shape the other methods can index: first the grid as a whole, then
// each patch. Returns true and leaves reason alone when nothing had to change; otherwise returns
// false, with reason telling what was dropped.
bool DetailDatabase::CheckAfterRead(std::string& reason)
{
    // The range tests come before the size comparison, so no negative count is converted to
    // size_t.
    if (m_PatchSamples < 1 || m_PatchSamples > kMaxPatchSamples || m_PatchCount < 0 || m_PatchCount > kMaxPatchCount ||
        m_Patches.size() != size_t(m_PatchCount) * size_t(m_PatchCount))
    {
        reason = Format("%zu patches stored for %d x %d patches of %d samples; the details were emptied",
                        m_Patches.size(), m_PatchCount, m_PatchCount, m_PatchSamples);
        m_Patches.clear();
        m_PatchCount = 0;
        // A sample count within the limits is kept even though the grid is emptied; otherwise a
        // valid one is put in, since the patch arithmetic divides by it.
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
        // Three layers of 8 x 8 samples need 192 counts. With any other number the blocks cannot
        // be matched to their layers, so the whole patch is emptied.
        if (counts.size() != layers.size() * samplesPerLayer)
        {
            layers.clear();
            counts.clear();
            emptiedPatches++;
            continue;
        }
        // Runs from the last slot down, so that an erase shifts only slots already checked. The
        // index and its block of counts go together; otherwise the later slots would read another
        // layer's counts.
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

// --- Layers ---------------------------------------------------------------------------------

int DetailDatabase::GetSupportedLayers(int x, int y, int width, int height, int* out) const
{
    if (m_PatchCount <= 0)
    {
        ErrorString(kZeroDetailResolution);
        return 0;
    }
    // One flag for each value a byte can hold: a layer found in several patches is reported once,
    // and the result comes out in ascending order.
    bool present[kMaxLayerIndex + 1] = {};
    const size_t prototypeCount = m_DetailPrototypes.size();
    const PatchSpan columns = TouchedPatches(x, width, m_PatchCount, m_PatchSamples);
    const PatchSpan rows = TouchedPatches(y, height, m_PatchCount, m_PatchSamples);
    for (int py = rows.first; py <= rows.last; py++)
        for (int px = columns.first; px <= columns.last; px++)
        {
            int x0, x1, y0, y1;
            LocalSpan(x, width, px, m_PatchSamples, x0, x1);
            LocalSpan(y, height, py, m_PatchSamples, y0, y1);
            if (x1 <= x0 || y1 <= y0)
                continue;
            // SetDetailPrototypes can shorten the prototype list without touching the patches, so
            // stored indices are compared with the current count.
            for (uint8_t layer : GetPatch(px, py).layerIndices.bytes)
                if (layer < prototypeCount)
                    present[layer] = true;
        }
    int count = 0;
    for (int layer = 0; layer <= kMaxLayerIndex; layer++)
    {
        if (!present[layer])
            continue;
        // With a null out the layers are only counted, so a caller can learn the size it needs
        // first.
        if (out != nullptr)
            out[count] = layer;
        count++;
    }
    return count;
}

// Copies one layer's counts into out, row by row with width entries per row. Only cells whose
// patch holds the layer are written: those in other patches or outside the grid keep what the
// caller put there, so the caller has to fill out beforehand.
void DetailDatabase::GetLayer(int x, int y, int width, int height, int layer, int* out) const
{
    if (m_PatchCount <= 0)
    {
        ErrorString(kZeroDetailResolution);
        return;
    }
    const int S = m_PatchSamples;
    const size_t samplesPerLayer = size_t(S) * size_t(S);
    const PatchSpan columns = TouchedPatches(x, width, m_PatchCount, S);
    const PatchSpan rows = TouchedPatches(y, height, m_PatchCount, S);
    for (int py = rows.first; py <= rows.last; py++)
        for (int px = columns.first; px <= columns.last; px++)
        {
            int x0, x1, y0, y1;
            LocalSpan(x, width, px, S, x0, x1);
            LocalSpan(y, height, py, S, y0, y1);
            if (x1 <= x0 || y1 <= y0)
                continue;
            const DetailPatch& patch = GetPatch(px, py);
            const std::vector<uint8_t>& layers = patch.layerIndices.bytes;
            for (size_t slot = 0; slot < layers.size(); slot++)
            {
                if (layers[slot] != layer)
                    continue;
                // Blocks follow one another in slot order: with 8 x 8 samples, slot 2 starts at
                // byte 2 * 64 = 128.
                const uint8_t* counts = patch.numberOfObjects.bytes.data() + slot * samplesPerLayer;
                for (int ly = y0; ly < y1; ly++)
                {
                    // Turns the local row back into a row of the rectangle: for y = 10, patch 1 of
                    // 8 samples and ly = 2 it is 8 + 2 - 10 = 0. The 64-bit type also keeps row *
                    // width from overflowing an int.
                    int64_t row = int64_t(py) * S + ly - y;
                    for (int lx = x0; lx < x1; lx++)
                        out[row * width + (int64_t(px) * S + lx - x)] = counts[ly * S + lx];
                }
            }
        }
}

// Returns the layer's slot in the patch, appending the layer with a zeroed block when it is not
// there yet. The resize may move the counts, so pointers into them must be taken after this call.
// The layer has to fit in a byte, which SetLayer checks beforehand.
size_t DetailDatabase::FindOrAddPatchLayer(DetailPatch& patch, int layer)
{
    std::vector<uint8_t>& layers = patch.layerIndices.bytes;
    for (size_t slot = 0; slot < layers.size(); slot++)
        if (layers[slot] == layer)
            return slot;
    layers.push_back(uint8_t(layer));
    patch.numberOfObjects.bytes.resize(layers.size() * size_t(m_PatchSamples) * size_t(m_PatchSamples), 0);
    return layers.size() - 1;
}

void DetailDatabase::SetLayer(int x, int y, int width, int height, int layer, const int* values, size_t valueCount)
{
    // Keeps out indices that have no prototype or that would be cut short when stored as a byte.
    if (layer < 0 || size_t(layer) >= m_DetailPrototypes.size() || layer > kMaxLayerIndex)
    {
        ErrorString("Detail index out of bounds in DetailDatabase.SetLayers");
        return;
    }
    if (m_PatchCount <= 0)
    {
        ErrorString(kZeroDetailResolution);
        return;
    }
    // The sign tests come first because a negative size would become a huge unsigned number, and
    // the product is formed in 64 bits so that it cannot wrap. An empty block passes even with
    // null values.
    if (width < 0 || height < 0 || (values == nullptr && width != 0 && height != 0) ||
        uint64_t(valueCount) < uint64_t(width) * uint64_t(height))
    {
        ErrorStringMsg("Setting a detail layer block of %d x %d samples needs as many counts, %zu were given", width,
                       height, valueCount);
        return;
    }

    const int S = m_PatchSamples;
    const size_t samplesPerLayer = size_t(S) * size_t(S);
    const PatchSpan columns = TouchedPatches(x, width, m_PatchCount, S);
    const PatchSpan rows = TouchedPatches(y, height, m_PatchCount, S);
    for (int py = rows.first; py <= rows.last; py++)
        for (int px = columns.first; px <= columns.last; px++)
        {
            int x0, x1, y0, y1;
            LocalSpan(x, width, px, S, x0, x1);
            LocalSpan(y, height, py, S, y0, y1);
            if (x1 <= x0 || y1 <= y0)
                continue;
            DetailPatch& patch = m_Patches[size_t(py) * size_t(m_PatchCount) + size_t(px)];
            // The layer is added even if only zeros follow; the test after the loops then takes it
            // out again, and the patch is not marked dirty.
            const size_t slot = FindOrAddPatchLayer(patch, layer);
            uint8_t* counts = patch.numberOfObjects.bytes.data() + slot * samplesPerLayer;
            for (int ly = y0; ly < y1; ly++)
            {
                int64_t row = int64_t(py) * S + ly - y;
                for (int lx = x0; lx < x1; lx++)
                {
                    // Counts are stored as bytes, so 300 becomes 255 and -5 becomes 0.
                    uint8_t value = uint8_t(std::clamp(values[row * width + (int64_t(px) * S + lx - x)], 0, 255));
                    uint8_t& stored = counts[ly * S + lx];
                    // Compared after clamping, so writing the counts a patch already holds does
                    // not mark it as changed.
                    if (stored != value)
                        patch.dirty = true;
                    stored = value;
                }
            }
            // A layer without objects leaves the patch.
            if (std::all_of(counts, counts + samplesPerLayer, [](uint8_t c) { return c == 0; }))
            {
                // The block and its index leave from the same slot, which keeps the later layers
                // paired with their counts. The counts pointer must not be used after the erase.
                std::vector<uint8_t>& all = patch.numberOfObjects.bytes;
                all.erase(all.begin() + ptrdiff_t(slot * samplesPerLayer), all.begin() + ptrdiff_t((slot + 1) * samplesPerLayer));
                patch.layerIndices.bytes.erase(patch.layerIndices.bytes.begin() + ptrdiff_t(slot));
            }
        }

    // The changed flags are there for the users to read while they hear the change.
    m_TerrainData->NotifyUsers(kTerrainDetailLayersChanged);
    ResetDirtyDetails();
}

// Returns an empty string when the resolution is accepted, otherwise the message to show. A value
// below 1 per patch is let through here only to avoid the division; SetDetailResolution refuses it
// itself.
std::string DetailDatabase::CheckDetailResolution(int resolution, int resolutionPerPatch)
{
    if (resolutionPerPatch < 1 || resolution / resolutionPerPatch <= kMaxNewPatchCount)
        return std::string();
    return Format("Detail resolution %d with %d per patch needs %d x %d detail patches; a terrain holds at most %d x %d",
                  resolution, resolutionPerPatch, resolution / resolutionPerPatch, resolution / resolutionPerPatch,
                  kMaxNewPatchCount, kMaxNewPatchCount);
}

void DetailDatabase::SetDetailResolution(int resolution, int resolutionPerPatch)
{
    if (resolutionPerPatch < 1)
    {
        ErrorStringMsg("Detail resolution per patch must be at least 1, not %d", resolutionPerPatch);
        return;
    }
    const std::string refusal = CheckDetailResolution(resolution, resolutionPerPatch);
    if (!refusal.empty())
    {
        ErrorString(refusal);
        return;
    }
    // The division drops the remainder: 1000 with 16 per patch gives 62 patches a side. A negative
    // resolution ends as an empty grid.
    m_PatchCount = std::max(resolution / resolutionPerPatch, 0);
    m_PatchSamples = std::clamp(resolutionPerPatch, kMinPatchSamples, kMaxPatchSamples);
    // Clearing before the resize makes every patch a fresh one. Old blocks were sized for the
    // former sample count, so all painted details are discarded.
    m_Patches.clear();
    m_Patches.resize(size_t(m_PatchCount) * size_t(m_PatchCount));
}

void DetailDatabase::ResetDirtyDetails()
{
    for (DetailPatch& patch : m_Patches)
        patch.dirty = false;
}

// --- Prototypes -----------------------------------------------------------------------------

void DetailDatabase::SetDetailPrototypes(const std::vector<DetailPrototype>& prototypes)
{
    m_DetailPrototypes = prototypes;
    // The caches and the atlas are rebuilt before the users are told, so that they find the new
    // geometry when they react.
    RefreshPrototypes();
    m_TerrainData->NotifyUsers(kTerrainPrototypesChanged);
}

// Reports an error and leaves prototypes and patches as they are.
void DetailDatabase::RemoveDetailPrototype(int)
{
    ErrorString("only implemented in editor");
}

namespace
{
// The quad every grass prototype without a mesh is made of.
const Vector3f kGrassQuadVertices[4] = {Vector3f(-0.5f, 0, 0), Vector3f(-0.5f, 1, 0), Vector3f(0.5f, 1, 0),
                                        Vector3f(0.5f, 0, 0)};
const Vector2f kGrassQuadUVs[4] = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
// Vertices, texture coordinates and colours share one order: lower left, upper left, upper right,
// lower right. The lower two are grey with zero alpha, the upper two white with full alpha.
const Color32 kGrassQuadColors[4] = {Color32(160, 160, 160, 0), Color32(255, 255, 255, 255),
                                     Color32(255, 255, 255, 255), Color32(160, 160, 160, 0)};
// Two triangles that share the diagonal from vertex 0 to vertex 2.
const uint16_t kGrassQuadTriangles[6] = {0, 1, 2, 2, 3, 0};

// Normals are cleared too, since the grass quad sets none: a prototype changed from mesh to grass
// would otherwise keep those of its old mesh.
void ClearCache(DetailPrototype& prototype)
{
    prototype.vertices.clear();
    prototype.normals.clear();
    prototype.uvs.clear();
    prototype.colors.clear();
    prototype.triangles.clear();
}

// A mesh detail's cache from its prefab; the texture of its one material, or null when the prefab
// cannot be used (the cache then stays empty).
Texture2D* CacheMeshPrototype(DetailPrototype& prototype)
{
    GameObject* gameObject = prototype.prototype.Resolve();
    if (gameObject == nullptr)
        return nullptr;
    Renderer* renderer = static_cast<Renderer*>(gameObject->GetComponentOfClass(ClassID::Renderer));
    // Exactly one material is required because each prototype contributes a single texture to the
    // atlas.
    if (renderer == nullptr || renderer->GetMaterialCount() != 1)
        return nullptr;
    Material* material = renderer->GetMaterial(0).Resolve();
    if (material == nullptr)
        return nullptr;
    static const FastPropertyName kMainTex("_MainTex");
    Texture* texture = material->GetTexture(kMainTex);
    // This type check is what permits the cast to Texture2D at the end.
    if (texture == nullptr || !texture->IsDerivedFrom(ClassID::Texture2D))
        return nullptr;
    MeshFilter* filter = static_cast<MeshFilter*>(gameObject->GetComponentOfClass(ClassID::MeshFilter));
    Mesh* mesh = filter != nullptr ? filter->GetSharedMesh() : nullptr;
    if (mesh == nullptr || mesh->GetVertexCount() == 0 || mesh->GetUV().empty())
        return nullptr;
    std::vector<int32_t> triangles;
    mesh->GetTriangles(triangles);
    if (triangles.empty())
        return nullptr;

    // All checks are done before the first array is filled, so a refused prefab leaves no partial
    // cache.
    const size_t count = mesh->GetVertexCount();
    prototype.vertices.assign(mesh->GetVertices().begin(), mesh->GetVertices().end());
    // A mesh without normals gets an upward one for each vertex, and one without colours gets
    // white, so these arrays still match the vertex count.
    if (mesh->GetNormals().empty())
        prototype.normals.assign(count, Vector3f(0, 1, 0));
    else
        prototype.normals.assign(mesh->GetNormals().begin(), mesh->GetNormals().end());
    prototype.uvs.assign(mesh->GetUV().begin(), mesh->GetUV().end());
    if (mesh->GetColors().empty())
        prototype.colors.assign(count, Color32(255, 255, 255, 255));
    else
        prototype.colors.assign(mesh->GetColors().begin(), mesh->GetColors().end());
    // A mesh holds at most 65000 vertices, and its indices lie below its vertex count.
    prototype.triangles.assign(triangles.begin(), triangles.end());
    return static_cast<Texture2D*>(texture);
}
}

// Fills textures with one entry per prototype, null where the prototype cannot be used. The null
// entries keep the list in step with the prototypes, so that index i means the same one in the
// atlas rectangles. The texture coordinates written here still refer to the single texture, not to
// the atlas.
void DetailDatabase::UpdatePrototypeCaches(std::vector<Texture2D*>& textures)
{
    textures.assign(m_DetailPrototypes.size(), nullptr);
    for (size_t i = 0; i < m_DetailPrototypes.size(); i++)
    {
        DetailPrototype& prototype = m_DetailPrototypes[i];
        ClearCache(prototype);
        if (prototype.usePrototypeMesh != 0)
        {
            textures[i] = CacheMeshPrototype(prototype);
            if (textures[i] == nullptr)
                ClearCache(prototype);
            continue;
        }
        textures[i] = prototype.prototypeTexture.Resolve();
        if (textures[i] == nullptr)
            continue;
        prototype.vertices.assign(std::begin(kGrassQuadVertices), std::end(kGrassQuadVertices));
        prototype.uvs.assign(std::begin(kGrassQuadUVs), std::end(kGrassQuadUVs));
        prototype.colors.assign(std::begin(kGrassQuadColors), std::end(kGrassQuadColors));
        prototype.triangles.assign(std::begin(kGrassQuadTriangles), std::end(kGrassQuadTriangles));
    }
}

// Rebuilds caches, atlas and texture coordinates in that order. The caches have to be made anew
// each time, because the last step changes the coordinates in place and a second pass over the
// same ones would shrink them into the atlas rectangle twice.
void DetailDatabase::RefreshPrototypes()
{
    std::vector<Texture2D*> textures;
    UpdatePrototypeCaches(textures);

    std::vector<Rectf> rects(textures.size(), Rectf(0, 0, 0, 0));
    // An instance ID of 0 marks an atlas from SetupPreloadedAtlas that has not joined the objects
    // yet. In the other cases the textures are packed here, into the existing atlas if there is
    // one, so the texture object stays the same over later refreshes.
    if (m_AtlasTexture == nullptr || m_AtlasTexture->GetInstanceID() != 0)
    {
        if (m_AtlasTexture == nullptr)
        {
            m_AtlasTexture = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D));
            if (m_AtlasTexture != nullptr)
            {
                m_AtlasTexture->Reset();
                m_AtlasTexture->InitTexture(2, 2, kTexFormatARGB32, Texture2D::kMipmapMask);
                m_AtlasTexture->SetHideFlags(kTerrainRuntimeHideFlags);
                m_AtlasTexture->SetWrapMode(kTexWrapClamp);
            }
        }
        // The atlas goes to the device at once: the detail renderer draws with it.
        if (m_AtlasTexture != nullptr &&
            !PackTexturesIntoAtlas(*m_AtlasTexture, kMaxAtlasSize, int(textures.size()), textures.data(), rects.data(), 0,
                                   true, false))
            std::fill(rects.begin(), rects.end(), Rectf(0, 0, 0, 0));
    }
    else
    {
        // The atlas packed on the loading thread joins the objects now, with its stored places.
        Object::AssignNewInstanceID(m_AtlasTexture);
        m_AtlasTexture->SetHideFlags(kTerrainRuntimeHideFlags);
        m_AtlasTexture->SetWrapMode(kTexWrapClamp);
        m_AtlasTexture->ApplyWithMipmaps();
        // The stored atlas list and the prototypes may differ in length, so both bounds are
        // tested; prototypes past the stored places keep the zero rectangle.
        for (size_t i = 0; i < rects.size() && i < m_PreloadedAtlasRects.size(); i++)
            rects[i] = m_PreloadedAtlasRects[i];
    }

    for (size_t i = 0; i < m_DetailPrototypes.size(); i++)
    {
        const Rectf& rect = rects[i];
        // Maps 0..1 coordinates into the prototype's place: with a rectangle at (0.5, 0) of size
        // 0.25 x 0.5, the corner (1, 1) becomes (0.75, 0.5). A zero rectangle sends every
        // coordinate to (0, 0).
        for (Vector2f& uv : m_DetailPrototypes[i].uvs)
            uv = Vector2f(rect.x + rect.width * uv.x, rect.y + rect.height * uv.y);
    }
    m_IsPrototypesDirty = false;
}

// Packs the stored list of textures ahead of time and keeps their places in m_PreloadedAtlasRects
// until RefreshPrototypes takes them over.
void DetailDatabase::SetupPreloadedAtlas()
{
    std::vector<Texture2D*> textures;
    textures.reserve(m_PreloadTextureAtlasData.size());
    for (const PPtr<Texture2D>& stored : m_PreloadTextureAtlasData)
    {
        Texture2D* texture = stored.Resolve();
        // One unresolved texture ends the attempt before any atlas is touched. If there is none by
        // then, RefreshPrototypes packs its own.
        if (texture == nullptr)
            return;
        textures.push_back(texture);
    }
    // An atlas that already joined the objects stays; one from an earlier read is replaced.
    if (m_AtlasTexture != nullptr)
    {
        if (m_AtlasTexture->GetInstanceID() != 0)
            return;
        Object::DeleteObject(m_AtlasTexture);
        m_AtlasTexture = nullptr;
    }
    // Made without an instance ID: this may run on the loading thread, and the atlas becomes an
    // object of its own when the prototypes are refreshed on the main thread.
    const ClassRecord* record = Object::GetClassRecord(ClassID::Texture2D);
    // Giving up here leaves the atlas null, which RefreshPrototypes handles by creating one.
    if (record == nullptr || record->factory == nullptr)
        return;
    m_AtlasTexture = static_cast<Texture2D*>(record->factory(DefaultMemoryLabel(), kCreateObjectFromLoadingThread));
    if (m_AtlasTexture == nullptr)
        return;
    m_AtlasTexture->Reset();
    m_AtlasTexture->InitTexture(2, 2, kTexFormatARGB32, Texture2D::kMipmapMask);
    m_PreloadedAtlasRects.assign(textures.size(), Rectf(0, 0, 0, 0));
    // As in RefreshPrototypes, a failed packing leaves zero rectangles, so no half-filled places
    // are used later.
    if (!PackTexturesIntoAtlas(*m_AtlasTexture, kMaxAtlasSize, int(textures.size()), textures.data(),
                               m_PreloadedAtlasRects.data(), 0, false, false))
        std::fill(m_PreloadedAtlasRects.begin(), m_PreloadedAtlasRects.end(), Rectf(0, 0, 0, 0));
}
