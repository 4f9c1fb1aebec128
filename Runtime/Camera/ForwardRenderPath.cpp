/*
 * Draws a queue of renderer entries with forward lighting in two stages. Build walks the entries,
 * picks a subshader and a light set for each drawable one, notes which lights need shadows, and
 * sorts one item per accepted pass. DrawPassItems then renders the shadow maps, replays the sorted
 * items through a batcher, and runs queue callbacks between queues. The stages share member lists
 * in which the entry index links an entry, its object record and its items, so Build must run
 * before DrawPassItems and the entries must not be reordered in between. The free functions at the
 * top hold the ordering, pass filtering and state comparison rules.
 */
#include "Runtime/Camera/ForwardRenderPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowReceiving.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/Shader.h"
#include "External/tintwork/Library/PropertySheet.h"

namespace
{
constexpr int kForwardLightSetBufferSize = 8192;
constexpr size_t kInitialBatchRecords = 128;

// The low byte of an item key is the pass index within the subshader and the next byte is the
// light mode, with flag bits above. Pass 2 with light mode 4 gives 0x0402. Build does not mask the
// index, so an index of 256 or more would spill into the light mode.
int PassIndexOf(uint32_t key)
{
    return int(key & 0xFFu);
}

int LightModeOf(uint32_t key)
{
    return int((key >> 8) & 0xFFu);
}

// The parameter slot is looked up once and kept in a static, since this runs for each drawn item.
// The scale goes into w; x, y and z are zero.
void SetObjectScale(float invScale)
{
    static int slot = -1;
    if (slot < 0)
        FindBuiltinVectorParam("korvu_Scale", &slot);
    GetGfxDevice().GetBuiltinParamValues().GetVectorParam(slot).Set(0.0f, 0.0f, 0.0f, invScale);
}

// Returns a reference into the shared parameter table, so assigning to the result sets the shader
// value. The name has to be a known built-in vector, because the slot is used as an index straight
// away.
Vector4f& BuiltinVector(const char* name)
{
    int slot = -1;
    FindBuiltinVectorParam(name, &slot);
    return Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(slot);
}

void GrowBounds(MinMaxAABB& bounds, float amount)
{
    // An empty box stays empty: no receiver was added to it, and growing it would not give a
    // meaningful volume.
    if (!bounds.IsValid())
        return;
    bounds.m_Min -= Vector3f(amount, amount, amount);
    bounds.m_Max += Vector3f(amount, amount, amount);
}

// The light set of an object that no light manager serves: the ambient term only.
void AppendAmbientOnlyLightSet(LightListBuffer& out, const ColorRGBA& ambient, bool vertexLit)
{
    ForwardLightSet& set = *out.At<ForwardLightSet>(out.Append(sizeof(ForwardLightSet)));
    // Zeroing leaves no main light and zero pixel and vertex light counts, so the light loops and
    // the comparison of sets see an empty list.
    memset(&set, 0, sizeof(set));
    set.lastPixelLightFade = 1.0f;
    set.lastVertexLightFade = 1.0f;
    // One coefficient per colour channel is filled and the rest stay zero; an ambient red of 0.2
    // gives about 0.709 in sh[0]. A vertex-lit set keeps zeros here, and DrawPassItems sets the
    // ambient light through SetupAmbient before each item.
    if (!vertexLit)
    {
        set.sh[0] = ambient.r * 3.5449078f;
        set.sh[1] = ambient.g * 3.5449078f;
        set.sh[2] = ambient.b * 3.5449078f;
    }
}

// Later keys of equal rank: material order, then pass and distance.
int CompareMaterialOrder(const RenderQueueEntry& ea, const RenderQueueEntry& eb, uint32_t ka, uint32_t kb,
                         uint32_t firstPassBit)
{
    // First passes come before later ones. With the opaque order, object A with two passes and
    // object B with one in the same queue draw as A0, B0, A1.
    const bool firstA = (ka & firstPassBit) != 0;
    const bool firstB = (kb & firstPassBit) != 0;
    if (firstA != firstB)
        return firstA ? -1 : 1;
    if (ea.staticBatchIndex != eb.staticBatchIndex)
        return ea.staticBatchIndex < eb.staticBatchIndex ? -1 : 1;
    // The material slot matters only outside static batches. Inside one, entries go straight on to
    // the material comparison, so equal materials from different slots end up next to each other
    // and can be batched.
    if (ea.staticBatchIndex == 0 && ea.materialIndex != eb.materialIndex)
        return ea.materialIndex < eb.materialIndex ? -1 : 1;
    // Ordering by instance ID groups entries by material without depending on pointer values.
    if (ea.material != eb.material)
        return ea.material->GetInstanceID() < eb.material->GetInstanceID() ? -1 : 1;
    return 0;
}
}

// --- Shared pieces -------------------------------------------------------------------------------------

bool ComparePassItemsOpaque(const RenderQueueEntry* entries, const RenderPassItem& a, const RenderPassItem& b,
                            uint32_t firstPassBit)
{
    // Compares queue first, then material state, then pass, and distance near the end, so that
    // items which can share a batch lie together. Larger sortDistance values come first.
    const RenderQueueEntry& ea = entries[a.entryIndex];
    const RenderQueueEntry& eb = entries[b.entryIndex];
    if (ea.queue != eb.queue)
        return ea.queue < eb.queue;
    if (const int order = CompareMaterialOrder(ea, eb, a.key, b.key, firstPassBit))
        return order < 0;
    if (PassIndexOf(a.key) != PassIndexOf(b.key))
        return PassIndexOf(a.key) < PassIndexOf(b.key);
    if (ea.sortDistance != eb.sortDistance)
        return ea.sortDistance > eb.sortDistance;
    // The entry index settles remaining ties. Two items of one entry already differ in pass index,
    // so no two distinct items compare equal and the result does not depend on how std::sort
    // treats ties.
    return a.entryIndex < b.entryIndex;
}

bool ComparePassItemsTransparent(const RenderQueueEntry* entries, const RenderPassItem& a, const RenderPassItem& b,
                                 uint32_t firstPassBit)
{
    // Distance ranks above material here, because blending depends on draw order; state grouping
    // only applies between entries at the same distance. The direction is the reverse of the
    // opaque one: smaller sortDistance values come first.
    const RenderQueueEntry& ea = entries[a.entryIndex];
    const RenderQueueEntry& eb = entries[b.entryIndex];
    if (ea.queue != eb.queue)
        return ea.queue < eb.queue;
    if (ea.sortDistance != eb.sortDistance)
        return ea.sortDistance < eb.sortDistance;
    if (const int order = CompareMaterialOrder(ea, eb, a.key, b.key, firstPassBit))
        return order < 0;
    if (PassIndexOf(a.key) != PassIndexOf(b.key))
        return PassIndexOf(a.key) < PassIndexOf(b.key);
    return a.entryIndex < b.entryIndex;
}

// The entries are only read through their index; the items move and the entries stay in place,
// which keeps the entry indices held elsewhere valid.
void SortPassItems(dynamic_array<RenderPassItem>& items, const RenderQueueEntry* entries, bool opaque,
                   uint32_t firstPassBit)
{
    if (opaque)
        std::sort(items.begin(), items.end(), [=](const RenderPassItem& a, const RenderPassItem& b) {
            return ComparePassItemsOpaque(entries, a, b, firstPassBit);
        });
    else
        std::sort(items.begin(), items.end(), [=](const RenderPassItem& a, const RenderPassItem& b) {
            return ComparePassItemsTransparent(entries, a, b, firstPassBit);
        });
}

bool IsForwardPassUsed(int lightMode, int requiredOptions, int currentOptions, bool lightmapped, bool rgbmLightmaps,
                       bool vertexLitFallback, bool hasPixelLights)
{
    // Every required option bit must be present in the current ones. A pass that requires 1 is
    // rejected when the current options are 0, while a pass that requires nothing passes this
    // test.
    if ((requiredOptions & currentOptions) != requiredOptions)
        return false;
    // A shader without a forward subshader is drawn with its vertex-lit passes, so the vertex-lit
    // rules decide instead.
    if (vertexLitFallback)
        return IsVertexLitPassUsed(lightMode, requiredOptions, currentOptions, lightmapped, rgbmLightmaps);
    switch (lightMode)
    {
    case Tintwork::kLightModeAlways:
    case Tintwork::kLightModeForwardBase: return true;
    // The additive pass draws once per pixel light, so without pixel lights it would put an item
    // in the list that draws nothing.
    case Tintwork::kLightModeForwardAdd: return hasPixelLights;
    default: return false;
    }
}

bool IsVertexLitPassUsed(int lightMode, int requiredOptions, int currentOptions, bool lightmapped, bool rgbmLightmaps)
{
    if ((requiredOptions & currentOptions) != requiredOptions)
        return false;
    // Exactly one of the three vertex modes matches an object: Vertex without a lightmap, VertexLM
    // with a plain one, VertexLMRGBM when RGBM passes are in use. This keeps a subshader that
    // offers all three from lighting the object several times.
    switch (lightMode)
    {
    case Tintwork::kLightModeAlways: return true;
    case Tintwork::kLightModeVertex: return !lightmapped;
    case Tintwork::kLightModeVertexLM: return lightmapped && !rgbmLightmaps;
    case Tintwork::kLightModeVertexLMRGBM: return lightmapped && rgbmLightmaps;
    default: return false;
    }
}

bool UseRGBMLightmapPasses()
{
    return gGraphicsCaps.maxTexUnits >= 3 && gGraphicsCaps.hasNativeLightmapDecode;
}

int GetCurrentPassOptions()
{
    return IsSoftVegetationEnabled() ? Tintwork::kPassOptionSoftVegetation : 0;
}

// Binds the walker to the callback list for the queue range [rangeStart, rangeEnd). With skip set
// or no render manager the list pointer is null, which turns the later Run calls into no-ops. Call
// it before RunUpTo or RunRest.
void QueueCallbackWalker::Begin(int rangeStart, int rangeEnd, bool skip)
{
    RenderManager* manager = GetRenderManagerPtr();
    m_Callbacks = skip || manager == nullptr ? nullptr : &manager->GetCustomRenderables();
    if (m_Callbacks != nullptr)
        m_Position = m_Callbacks->begin();
    m_RangeStart = rangeStart;
    m_RangeEnd = rangeEnd;
}

// Advances through the list and draws callbacks whose queue is at most the given one. The position
// is kept between calls, so a callback runs once per Begin, and the queues passed in should not
// decrease.
void QueueCallbackWalker::RunUpTo(int queue)
{
    if (m_Callbacks == nullptr)
        return;
    while (m_Position != m_Callbacks->end() && m_Position->first <= queue)
    {
        // Moved past first: a callback may take itself out of the list while it draws.
        RenderManager::CustomRenderables::const_iterator current = m_Position++;
        // Callbacks below the range start are stepped over without drawing, so they do not hold up
        // the ones behind them.
        if (current->first >= m_RangeStart)
            current->second->Render(current->first);
    }
}

void QueueCallbackWalker::RunRest()
{
    // The range end is exclusive: with a range of 2000 to 2500 the last queue served is 2499.
    RunUpTo(m_RangeEnd - 1);
}

// Publishes what a shader needs to sample a shadow texture: the matrix, the texture, the fade
// values and four sample offsets. These are global values, so a later call for another light
// overwrites them; call it just before the pass that uses them is applied.
void SetupShadowReceiverParams(const Matrix4x4f& worldToShadow, RenderTexture* texture, Camera& camera, float strength,
                               bool dualLightmapsInForward)
{
    int slot = -1;
    if (FindBuiltinMatrixParam("_World2Shadow", &slot))
        Tintwork::GetBuiltinParamValuesForShaders().GetMatrixParam(slot) = worldToShadow;
    static const FastPropertyName shadowMapTexture("_ShadowMapTexture");
    Tintwork::GetGlobalProperties().SetTexture(shadowMapTexture, texture);
    Vector4f shadowData, fadeCenter;
    SetShadowFadeParams(camera, strength, shadowData, fadeCenter);
    BuiltinVector("korvu_LightmapFade") = shadowData;
    Vector4f lightShadowData = shadowData;
    // With dual lightmaps in forward, z and w are cleared in the light's own shadow data only;
    // korvu_LightmapFade has already received the unchanged values.
    if (dualLightmapsInForward)
        lightShadowData.z = lightShadowData.w = 0.0f;
    BuiltinVector("_LightShadowData") = lightShadowData;
    BuiltinVector("korvu_ShadowFadeCenterAndType") = fadeCenter;
    // The offsets are half a texel in each diagonal direction; a 1024 wide texture gives about
    // 0.000488 in x. Without a texture a size of 1 stands in, so the divisions stay defined.
    const float w = texture != nullptr ? float(texture->GetWidth()) : 1.0f;
    const float h = texture != nullptr ? float(texture->GetHeight()) : 1.0f;
    BuiltinVector("_ShadowOffsets0") = Vector4f(-0.5f / w, -0.5f / h, 0.0f, 0.0f);
    BuiltinVector("_ShadowOffsets1") = Vector4f(0.5f / w, -0.5f / h, 0.0f, 0.0f);
    BuiltinVector("_ShadowOffsets2") = Vector4f(-0.5f / w, 0.5f / h, 0.0f, 0.0f);
    BuiltinVector("_ShadowOffsets3") = Vector4f(0.5f / w, 0.5f / h, 0.0f, 0.0f);
}

bool IsLightBeyondShadowDistance(const Matrix4x4f& worldToCamera, float shadowDistance, const Light& light)
{
    // A directional light has no position to measure from, so it is never beyond the distance.
    if (light.GetType() == kLightDirectional)
        return false;
    // The camera looks along negative z, so -z is the depth and subtracting the range gives the
    // nearest depth the light reaches. A light at depth 60 with range 10 starts at 50, which is
    // beyond a shadow distance of 40 but not beyond 50.
    const float z = worldToCamera.MultiplyPoint3(light.GetWorldPosition()).z;
    return shadowDistance < -z - light.GetRange();
}

bool SameForwardLightSet(const ForwardLightSet* a, const ForwardLightSet* b)
{
    // A missing set matches nothing, not even another missing one, so state without a light set
    // cannot be merged into a batch.
    if (a == nullptr || b == nullptr)
        return false;
    if (a == b)
        return true;
    if (a->mainLight != b->mainLight || a->pixelLightCount != b->pixelLightCount ||
        a->vertexLightCount != b->vertexLightCount)
        return false;
    // Pixel and vertex light pointers lie in one array, so a single compare covers both. Order
    // counts: the same lights in another order make the sets differ. The counts were found equal
    // above, which keeps the compare within both arrays.
    const int lights = a->pixelLightCount + a->vertexLightCount;
    if (memcmp(a->GetLights(), b->GetLights(), sizeof(Light*) * size_t(lights)) != 0)
        return false;
    if (memcmp(a->sh, b->sh, sizeof(a->sh)) != 0)
        return false;
    return std::fabs(a->lastPixelLightFade - b->lastPixelLightFade) < 0.000001f &&
           std::fabs(a->lastVertexLightFade - b->lastVertexLightFade) < 0.000001f;
}

// Decides whether an item may join the batch that is pending. Any per-object value that
// DrawPassItems sets and that can change the result has to be compared here; otherwise objects
// would be drawn with the values of a neighbour.
bool SameForwardDrawState(const ForwardDrawState& a, const ForwardDrawState& b)
{
    return a.transformType == b.transformType && a.material == b.material && a.shader == b.shader &&
           a.subShaderIndex == b.subShaderIndex && a.lightMode == b.lightMode && a.passIndex == b.passIndex &&
           SameForwardLightSet(a.lightSet, b.lightSet) && std::fabs(a.invScale - b.invScale) < 0.000001f &&
           a.receivesShadows == b.receivesShadows && a.lightmapIndex == b.lightmapIndex && a.lightmapST == b.lightmapST;
}

// Gives the half depth of a world-aligned box as seen by the camera, using the z row of the
// column-major matrix. Absolute values pick the corner farthest along the view axis. For extents
// (1, 2, 3) and a z row of (0.707, 0, 0.707) the result is about 2.83.
float ProjectedDepthExtent(const Matrix4x4f& m, const Vector3f& e)
{
    return std::fabs(m[2]) * e.x + std::fabs(m[6]) * e.y + std::fabs(m[10]) * e.z;
}

// --- Forward path ----------------------------------------------------------------------------------------

ForwardRenderPath::ForwardRenderPath()
    : m_LightSets(kForwardLightSetBufferSize), m_Scratch(kForwardLightSetBufferSize), m_Batcher(kInitialBatchRecords)
{
}

// Returns null for an index out of range or for an entry Build skipped, whose offset is still -1.
// The pointer refers to the buffer that the next Build clears, so it should not be kept across
// runs.
const ForwardLightSet* ForwardRenderPath::GetLightSet(int entryIndex) const
{
    if (entryIndex < 0 || size_t(entryIndex) >= m_Objects.size() || m_Objects[size_t(entryIndex)].lightListOffset < 0)
        return nullptr;
    return m_LightSets.At<ForwardLightSet>(size_t(m_Objects[size_t(entryIndex)].lightListOffset));
}

void ForwardRenderPath::Run(RenderPathContext& context, RenderQueueEntries& entries, bool opaque)
{
    Build(context, entries, opaque);
    DrawPassItems(nullptr, false);
}

// Passing afterPrePass makes non-static objects break the batch before each item, and a given
// shadow texture replaces rendering the main light's shadow map. The texture stays with the caller
// and is not released here.
void ForwardRenderPath::RunAfterPrePass(RenderPathContext& context, RenderQueueEntries& entries, bool opaque,
                                        RenderTexture* prePassShadowTexture)
{
    Build(context, entries, opaque);
    DrawPassItems(prePassShadowTexture, true);
}

void ForwardRenderPath::Build(RenderPathContext& context, RenderQueueEntries& entries, bool opaque)
{
    // Both are kept as pointers for DrawPassItems, so the context and the entries must stay alive
    // until the run ends.
    m_Context = &context;
    m_Entries = &entries;
    QualitySettings* quality = GetQualitySettingsPtr();
    const int pixelLightCount = quality != nullptr ? quality->GetCurrent().pixelLightCount : 0;
    m_ShadowDistance = quality != nullptr ? quality->GetCurrent().shadowDistance : 0.0f;
    m_QualityShadows = quality != nullptr ? quality->GetCurrent().shadows : 0;
    // Shadows are gathered for the opaque run only. Otherwise the main shadowed light stays null
    // and the list of shadowed lights stays empty, and DrawPassItems skips all shadow map work.
    // Missing quality settings count as no shadows and no pixel lights.
    m_ShadowsOn = opaque && m_QualityShadows != 0 && m_ShadowDistance > 0.0f && AreShadowsSupported();
    const bool rgbm = UseRGBMLightmapPasses();
    const int options = GetCurrentPassOptions();
    m_Objects.resize_uninitialized(0);
    m_Items.resize_uninitialized(0);
    m_LightSets.Clear();
    m_Scratch.Clear();
    m_ShadowedLights.resize_uninitialized(0);
    m_ReceivingEntries.resize_uninitialized(0);
    m_ReceiverBounds.Init();
    m_MainShadowedLight = nullptr;

    LightManager* lights = GetLightManagerPtr();
    RenderSettings* settings = GetRenderSettingsPtr();
    const ColorRGBA ambient = settings != nullptr ? settings->GetAmbientLight() : ColorRGBA(0, 0, 0, 0);

    for (size_t i = 0; i < entries.size(); i++)
    {
        const RenderQueueEntry& entry = entries[i];
        // A record is added before any test can skip the entry, so record i belongs to entry i.
        // The defaults mark an entry with no subshader and no light set; a skipped entry gets no
        // items, so the draw loop does not meet these values.
        m_Objects.push_back(ForwardObjectRecord{1.0f, -1, -1});
        const VisibleRecord& visible = *entry.visibleRecord;
        if (visible.node == nullptr || entry.shader == nullptr)
            continue;
        entry.shader->EnsureParsed();
        Tintwork::IntShader* form = entry.shader->GetRunTimeForm();
        if (form == nullptr)
            continue;
        const bool lightmapped = visible.node->renderer->IsLightmapped();
        bool fallback = false;
        int subShaderIndex = form->GetSubShaderForPassType(Tintwork::kPassTypeForward);
        if (subShaderIndex < 0)
        {
            // Without a forward subshader the vertex-lit one is tried, chosen by whether the
            // object is lightmapped. If that is missing too, the entry is not drawn.
            fallback = true;
            subShaderIndex = form->GetSubShaderForPassType(lightmapped ? Tintwork::kPassTypeVertexLitLightmapped
                                                                       : Tintwork::kPassTypeVertexLit);
            if (subShaderIndex < 0)
                continue;
        }
        Tintwork::SubShader& subShader = form->GetSubShader(subShaderIndex);
        // This reference stays valid for the rest of the iteration, since the list grows only at
        // the top of the loop.
        ForwardObjectRecord& object = m_Objects.back();
        object.subShaderIndex = subShaderIndex;
        // The light set is appended next, so the space used so far is its offset. Taking it after
        // the call would point past the set.
        object.lightListOffset = int32_t(m_LightSets.GetUsed());
        // A forward subshader without an additive pass has nowhere to draw extra pixel lights, so
        // the light manager is told to assign none.
        const bool noPixelLights = !fallback && !subShader.hasForwardAddPass;
        if (lights != nullptr)
            lights->GetForwardLightsForObject(visible, lightmapped, fallback, pixelLightCount, noPixelLights, ambient,
                                              m_LightSets, m_Scratch);
        else
            AppendAmbientOnlyLightSet(m_LightSets, ambient, fallback);
        const ForwardLightSet& lightSet = *m_LightSets.At<ForwardLightSet>(size_t(object.lightListOffset));
        const bool hasPixelLights = lightSet.pixelLightCount != 0;
        const AABB& worldBounds = visible.node->worldAABB;
        // An object counts as within the distance as long as its nearest depth is. With a shadow
        // distance of 50 and a half depth of 8, depth 55 is within (47) and depth 60 is not (52).
        // Depths up to the distance skip the projection.
        const bool withinShadowDistance =
            !(entry.depth > m_ShadowDistance &&
              entry.depth - ProjectedDepthExtent(context.worldToCamera, worldBounds.m_Extent) > m_ShadowDistance);
        if (m_ShadowsOn && withinShadowDistance)
        {
            // Entries that do not receive shadows are listed as well and take part in the
            // collector pass; they only add nothing to the receiver bounds.
            m_ReceivingEntries.push_back(int(i));
            if (visible.node->renderer->GetReceiveShadows())
            {
                Light* main = lightSet.mainLight;
                if (main != nullptr && main->GetShadows() != kShadowNone)
                {
                    // The first shadowed main light met in entry order becomes the one for the
                    // whole run. Objects with another main light do not extend its bounds, and
                    // their base pass draws without its shadows.
                    if (m_MainShadowedLight == nullptr)
                        m_MainShadowedLight = main;
                    if (main == m_MainShadowedLight)
                        m_ReceiverBounds.EncapsulateAABB(worldBounds);
                }
                if (subShader.forwardAddUsesShadows)
                    AddShadowedPixelLights(lightSet, worldBounds);
            }
        }
        object.invScale = visible.invScale;

        const int passCount = entry.shader->GetPassCount(subShaderIndex);
        int accepted = 0;
        // Only the difference between one and several accepted passes matters, so counting stops
        // at two. The count has to be complete before the keys are made, because the multi-pass
        // flag goes on the first item too.
        for (int p = 0; p < passCount && accepted < 2; p++)
        {
            const Tintwork::Pass& pass = *subShader.GetPass(p);
            if (IsForwardPassUsed(pass.GetLightMode(), pass.GetRequiredOptions(), options, lightmapped, rgbm, fallback,
                                  hasPixelLights))
                accepted++;
        }
        bool first = true;
        for (int p = 0; p < passCount; p++)
        {
            const Tintwork::Pass& pass = *subShader.GetPass(p);
            const int mode = pass.GetLightMode();
            if (!IsForwardPassUsed(mode, pass.GetRequiredOptions(), options, lightmapped, rgbm, fallback, hasPixelLights))
                continue;
            uint32_t key = uint32_t(p) | uint32_t(mode) << 8;
            if (accepted >= 2)
                key |= kForwardKeyMultiPass;
            if (first)
                key |= kForwardKeyFirstPass;
            first = false;
            m_Items.push_back(RenderPassItem{int32_t(i), key});
        }
    }

    SortPassItems(m_Items, entries.begin(), opaque, kForwardKeyFirstPass);
}

// Applies the pass and queues the draw; the geometry may go out later, at a flush. State that the
// pending draws depend on must therefore not change before Flush. A null result from applying the
// pass means there is nothing to draw.
void ForwardRenderPath::DrawThroughBatcher(const RenderQueueEntry& entry, int passIndex, int subShaderIndex)
{
    const ChannelAssigns* channels = entry.material->SetPassWithShader(passIndex, entry.shader, subShaderIndex);
    if (channels == nullptr)
        return;
    VisibleRecord& visible = *entry.visibleRecord;
    m_Batcher.Add(*visible.node->renderer, entry.subset, channels, visible.worldMatrix, visible.transformType);
}

// Keeps one record per shadowed pixel light, however many objects it touches, and grows its
// receiver bounds by each of them. The distance test is made only for lights not yet recorded, and
// those beyond the shadow distance get no record, so they draw unshadowed.
void ForwardRenderPath::AddShadowedPixelLights(const ForwardLightSet& lights, const AABB& bounds)
{
    for (int j = 0; j < lights.pixelLightCount; j++)
    {
        Light* light = lights.GetLights()[j];
        if (light->GetShadows() == kShadowNone)
            continue;
        ShadowedLightRecord* found = nullptr;
        for (ShadowedLightRecord& record : m_ShadowedLights)
            if (record.light == light)
                found = &record;
        if (found != nullptr)
        {
            found->receiverBounds.EncapsulateAABB(bounds);
            continue;
        }
        if (IsLightBeyondShadowDistance(m_Context->worldToCamera, m_ShadowDistance, *light))
            continue;
        ShadowedLightRecord record;
        record.worldToShadow.SetIdentity();
        record.receiverBounds.Init();
        record.receiverBounds.EncapsulateAABB(bounds);
        record.light = light;
        record.texture = nullptr;
        m_ShadowedLights.push_back(record);
    }
}

// Returns the texture that receivers sample: a screen-space result for a directional light, the
// shadow map itself for other types, or null when no map was made. A returned texture belongs to
// the caller, which must release it. Keywords may still be set on return, so the caller clears
// them after its last light.
RenderTexture* ForwardRenderPath::RenderLightShadow(ShadowCullData& cullData, Light& light, Matrix4x4f& outWorldToShadow,
                                                    const MinMaxAABB& receiverBounds, bool softAllowed,
                                                    bool dualLightmapsInForward)
{
    SetShadowKeywords(light.GetType(), light.GetShadows(), false, softAllowed);
    GetGfxDevice().SetViewMatrix(m_Context->worldToCamera);
    Matrix4x4f matrices[kMaxShadowCascades];
    // Identity is the starting value, so a matrix that rendering leaves untouched still holds
    // something defined.
    for (Matrix4x4f& matrix : matrices)
        matrix.SetIdentity();
    RenderTexture* shadowMap = RenderShadowMap(cullData, receiverBounds, light, matrices);
    outWorldToShadow = matrices[0];
    if (shadowMap != nullptr && light.GetType() == kLightDirectional)
    {
        // The keywords are set again after the map is rendered, so that the collector pass runs
        // with those of this light.
        SetShadowKeywords(kLightDirectional, light.GetShadows(), false, softAllowed);
        return CollectScreenSpaceShadows(shadowMap, light, matrices, cullData, softAllowed, dualLightmapsInForward);
    }
    ClearShadowKeywords();
    return shadowMap;
}

// Draws the receivers with their collector pass into a screen-sized buffer that samples the shadow
// map. It takes over the shadow map and releases it on both ways out.
RenderTexture* ForwardRenderPath::CollectScreenSpaceShadows(RenderTexture* shadowMap, Light& light,
                                                            const Matrix4x4f matrices[kMaxShadowCascades],
                                                            const ShadowCullData& cullData, bool softAllowed,
                                                            bool dualLightmapsInForward)
{
    RenderQueueEntries& entries = *m_Entries;
    const RenderQueueEntry* data = entries.begin();
    // The order matches the distance rule of the opaque sort. Indices are sorted, not entries, so
    // m_Objects can still be looked up with them.
    std::sort(m_ReceivingEntries.begin(), m_ReceivingEntries.end(),
              [data](int a, int b) { return data[a].sortDistance > data[b].sortDistance; });

    Camera& camera = *m_Context->camera;
    GfxDevice& device = GetGfxDevice();
    // The screen-space shadows share the depth of the camera's target when it has one.
    RenderTexture* target = camera.GetCurrentTargetTexture();
    if (target != nullptr && target->GetDepthFormat() != kDepthFormatNone && !target->IsCreated())
        target->Create();
    const bool shareDepth = target != nullptr && target->GetDepthFormat() != kDepthFormatNone && target->GetDepthSurface().IsValid();
    // The buffer gets its own depth only when the target's depth cannot be shared.
    RenderTexture* screen = GetRenderBufferManager().GetTempBuffer(-1, -1, shareDepth ? kDepthFormatNone : kDepthFormat24,
                                                                   kRTFormatARGB32, false, false);
    if (screen == nullptr)
    {
        GetRenderBufferManager().ReleaseTempBuffer(shadowMap);
        return nullptr;
    }
    if (!screen->IsCreated())
        screen->Create();
    const float white[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    if (shareDepth)
    {
        SetRenderTargetSurfaces(screen->GetColorSurface(), target->GetDepthSurface(), screen, screen->GetWidth(),
                                screen->GetHeight(), -1, 0);
        // Only colour is cleared, because the depth belongs to the camera's target and has to
        // survive. With a depth buffer of its own, the other branch clears both.
        device.Clear(kGfxClearColor, white, 1.0f, 0);
    }
    else
    {
        RenderTexture::SetActive(screen, -1, 0);
        device.Clear(kGfxClearAll, white, 1.0f, 0);
    }

    camera.PrepareForRender(0);
    SetupShadowReceiverParams(matrices[0], shadowMap, camera, light.GetShadowSettings().m_Strength, dualLightmapsInForward);
    SetShadowSplitParams(matrices, cullData.splitDistances, cullData.splitSpheres);
    light.SetLightColorAndTexture(1.0f);
    device.SetViewMatrix(m_Context->worldToCamera);

    for (int index : m_ReceivingEntries)
    {
        const RenderQueueEntry& entry = entries[size_t(index)];
        VisibleRecord& visible = *entry.visibleRecord;
        // The node is tested again because a renderer may have gone since Build; an entry without
        // a collector pass adds nothing to the buffer.
        if (visible.node == nullptr || entry.shader == nullptr || entry.shader->GetShadowCollectorPass() == nullptr)
            continue;
        BaseRenderer& renderer = *visible.node->renderer;
        SetObjectScale(m_Objects[size_t(index)].invScale);
        renderer.ApplyCustomProperties(entry.materialIndex);
        const ChannelAssigns* channels = entry.shader->ApplyShadowCollectorPass(&entry.material->GetProperties());
        if (channels == nullptr)
            continue;
        SetupObjectMatrix(visible.worldMatrix, visible.transformType);
        renderer.Render(entry.subset, *channels);
    }

    // The collector draws have been issued, so the shadow map is no longer needed. On the soft
    // path the blurred result is returned in place of the collected buffer.
    GetRenderBufferManager().ReleaseTempBuffer(shadowMap);
    if (light.GetShadows() == kShadowSoft && softAllowed)
    {
        const ShadowSettings& settings = light.GetShadowSettings();
        return BlurScreenSpaceShadows(screen, camera.GetFar(), settings.m_Softness, settings.m_SoftnessFade);
    }
    return screen;
}

void ForwardRenderPath::DrawPassItems(RenderTexture* prePassShadowTexture, bool afterPrePass)
{
    GfxDevice& device = GetGfxDevice();
    RenderPathContext& context = *m_Context;
    RenderQueueEntries& entries = *m_Entries;
    RenderSettings* settings = GetRenderSettingsPtr();
    LightmapSettings* lightmaps = GetLightmapSettingsPtr();
    Camera& camera = *context.camera;

    // Shadow maps first: they change the render target and the matrices.
    ClearShadowKeywords();
    // Soft shadows need a shadow quality of at least 2; at 1, a light set to soft is handled
    // without them.
    const bool softAllowed = m_QualityShadows >= 2 && m_ShadowDistance > 0.0f;
    const bool dualLightmapsInForward = lightmaps != nullptr && lightmaps->GetUseDualLightmapsInForward();
    Light* mainLight = m_MainShadowedLight;
    RenderTexture* mainShadowTexture = nullptr;
    Matrix4x4f mainWorldToShadow;
    mainWorldToShadow.SetIdentity();
    if (mainLight != nullptr || !m_ShadowedLights.empty())
    {
        ShadowCullData cullData;
        SetupShadowCullData(camera, context.cameraPosition, cullData, !dualLightmapsInForward);
        if (mainLight != nullptr)
        {
            // With a texture from the pre-pass no map is rendered for the main light, and its
            // matrix stays identity.
            if (prePassShadowTexture != nullptr)
                mainShadowTexture = prePassShadowTexture;
            else
            {
                // The small margin gives flat receivers some thickness: a floor with equal minimum
                // and maximum y becomes 0.02 thick.
                GrowBounds(m_ReceiverBounds, 0.01f);
                mainShadowTexture = RenderLightShadow(cullData, *mainLight, mainWorldToShadow, m_ReceiverBounds, softAllowed,
                                                      dualLightmapsInForward);
            }
        }
        for (ShadowedLightRecord& record : m_ShadowedLights)
        {
            GrowBounds(record.receiverBounds, 0.01f);
            record.texture = RenderLightShadow(cullData, *record.light, record.worldToShadow, record.receiverBounds,
                                               softAllowed, false);
        }
        // Shadow rendering switched the target, so the camera's own target is set up again before
        // the first visible draw.
        camera.PrepareForRender(kRenderFlagSetRenderTarget);
        ClearShadowKeywords();
    }

    device.SetViewMatrix(context.worldToCamera);
    ForwardDrawState previous;
    int lastQueue = context.queueRangeStart;
    m_Callbacks.Begin(context.queueRangeStart, context.queueRangeEnd, context.skipQueueCallbacks);

    for (size_t n = 0; n < m_Items.size(); n++)
    {
        const RenderPassItem& item = m_Items[n];
        const RenderQueueEntry& entry = entries[size_t(item.entryIndex)];
        const ForwardObjectRecord& object = m_Objects[size_t(item.entryIndex)];
        if (entry.queue > lastQueue)
        {
            // Pending draws belong to the queue being left, so they go out before any callback
            // draws.
            m_Batcher.Flush();
            m_Callbacks.RunUpTo(entry.queue);
            lastQueue = entry.queue;
        }
        VisibleRecord& visible = *entry.visibleRecord;
        // A renderer may leave the scene while an earlier one draws.
        if (visible.node == nullptr)
            continue;
        BaseRenderer& renderer = *visible.node->renderer;
        const ForwardLightSet& lightSet = *m_LightSets.At<ForwardLightSet>(size_t(object.lightListOffset));
        const bool withinShadowDistance =
            !(entry.depth > m_ShadowDistance &&
              entry.depth - ProjectedDepthExtent(context.worldToCamera, visible.node->worldAABB.m_Extent) > m_ShadowDistance);
        const bool receives = renderer.GetReceiveShadows() && withinShadowDistance;
        const bool staticBatched = renderer.GetStaticBatchIndex() != 0;
        const int passIndex = PassIndexOf(item.key);
        const int lightMode = LightModeOf(item.key);

        ForwardDrawState state;
        state.transformType = visible.transformType;
        state.invScale = object.invScale;
        state.material = entry.material;
        state.shader = entry.shader;
        state.subShaderIndex = object.subShaderIndex;
        state.lightMode = lightMode;
        state.passIndex = passIndex;
        state.lightSet = &lightSet;
        state.receivesShadows = receives ? 1 : 0;
        state.lightmapIndex = renderer.GetLightmapIndexSigned();
        // Static-batched renderers use a neutral scale and offset in place of their own, so a
        // differing tiling offset does not split their batch.
        state.lightmapST = staticBatched ? Vector4f(1, 1, 0, 0) : renderer.GetLightmapTilingOffset();
        // A flush is forced even for equal state in a few cases: non-static objects that have
        // several passes, follow a pre-pass, or cast shadows while a main shadowed light exists,
        // and additive items, which are drawn directly and must not overtake pending draws.
        if ((!staticBatched && ((item.key & kForwardKeyMultiPass) != 0 || afterPrePass)) ||
            lightMode == Tintwork::kLightModeForwardAdd || (!staticBatched && mainLight != nullptr && renderer.GetCastShadows()) ||
            !SameForwardDrawState(state, previous))
        {
            m_Batcher.Flush();
            previous = state;
        }

        if (settings != nullptr)
            settings->SetupAmbient();
        SetObjectScale(object.invScale);
        if (renderer.ApplyCustomProperties(entry.materialIndex))
        {
            m_Batcher.Flush();
            // Clearing the material makes the next item compare as different, so it cannot join a
            // batch that carries these custom properties.
            previous.material = nullptr;
        }

        switch (lightMode)
        {
        case Tintwork::kLightModeAlways:
            device.DisableLights(0);
            if (lightmaps != nullptr)
                SetupObjectLightmaps(*lightmaps, state.lightmapIndex, state.lightmapST, false);
            DrawThroughBatcher(entry, passIndex, object.subShaderIndex);
            break;
        case Tintwork::kLightModeVertex:
        case Tintwork::kLightModeVertexLM:
        case Tintwork::kLightModeVertexLMRGBM:
            // Identity replaces whatever matrix an earlier draw left, so the light setup does not
            // depend on it. The object's own matrix goes to the batcher with the draw.
            device.SetWorldMatrix(Matrix4x4f::identity);
            if (lightmaps != nullptr)
                SetupObjectLightmaps(*lightmaps, state.lightmapIndex, state.lightmapST, true);
            SetupVertexLightsForObject(lightSet.vertexLightCount, lightSet.GetVertexLights());
            DrawThroughBatcher(entry, passIndex, object.subShaderIndex);
            break;
        case Tintwork::kLightModeForwardBase:
        {
            device.SetWorldMatrix(Matrix4x4f::identity);
            SetupForwardBaseLights(lightSet);
            if (lightmaps != nullptr)
                SetupObjectLightmaps(*lightmaps, state.lightmapIndex, state.lightmapST, false);
            // The main shadow texture fits only objects lit by that same main light. Receiving
            // must be enabled and within the shadow distance, and the texture may be missing if
            // its rendering failed.
            const bool shadowed = mainLight != nullptr && lightSet.mainLight == mainLight && receives && mainShadowTexture != nullptr;
            if (shadowed)
            {
                SetupShadowReceiverParams(mainWorldToShadow, mainShadowTexture, camera, mainLight->GetShadowSettings().m_Strength,
                                          false);
                SetShadowKeywords(mainLight->GetType(), mainLight->GetShadows(), true, softAllowed);
            }
            DrawThroughBatcher(entry, passIndex, object.subShaderIndex);
            if (shadowed)
            {
                // Pending batched draws use the keywords of their pass, set up already.
                ClearShadowKeywords();
            }
            break;
        }
        case Tintwork::kLightModeForwardAdd:
            for (int j = 0; j < lightSet.pixelLightCount; j++)
            {
                Light& light = *lightSet.GetLights()[j];
                // Only the last pixel light is faded. With three lights and a last fade of 0.4,
                // the lights are applied at 1, 1 and 0.4.
                const float fade = j == lightSet.pixelLightCount - 1 ? lightSet.lastPixelLightFade : 1.0f;
                SetupForwardAddLight(light, fade);
                bool shadowed = false;
                if (receives && light.GetShadows() != kShadowNone)
                {
                    for (const ShadowedLightRecord& record : m_ShadowedLights)
                    {
                        // A light without a usable texture, or without a record because it was too
                        // far away, is still drawn, just without shadows.
                        if (record.light != &light || record.texture == nullptr)
                            continue;
                        SetupShadowReceiverParams(record.worldToShadow, record.texture, camera,
                                                  light.GetShadowSettings().m_Strength, false);
                        SetShadowKeywords(light.GetType(), light.GetShadows(), light.GetType() == kLightDirectional,
                                          softAllowed);
                        shadowed = true;
                        break;
                    }
                }
                const ChannelAssigns* channels = entry.material->SetPassWithShader(passIndex, entry.shader, object.subShaderIndex);
                if (channels != nullptr)
                {
                    // Drawn at once and not batched, because the light state changes with each
                    // turn of the loop.
                    SetupObjectMatrix(visible.worldMatrix, visible.transformType);
                    renderer.Render(entry.subset, *channels);
                }
                if (shadowed)
                    ClearShadowKeywords();
                // Drawing can remove the renderer from the scene, after which the remaining lights
                // must not touch it.
                if (visible.node == nullptr)
                    break;
            }
            break;
        default: break;
        }
    }

    // Pending draws may still sample the shadow textures, so the flush has to come before these
    // are released.
    m_Batcher.Flush();
    ClearShadowKeywords();
    // A texture handed in from the pre-pass is left alone; only one rendered in this run is given
    // back.
    if (mainShadowTexture != nullptr && mainShadowTexture != prePassShadowTexture)
        GetRenderBufferManager().ReleaseTempBuffer(mainShadowTexture);
    for (ShadowedLightRecord& record : m_ShadowedLights)
    {
        if (record.texture != nullptr)
            GetRenderBufferManager().ReleaseTempBuffer(record.texture);
        record.texture = nullptr;
    }
    // Callbacks behind the last drawn queue run here, also when there were no items at all. The
    // view matrix is set once more afterwards, as a callback may have changed it.
    m_Callbacks.RunRest();
    device.SetViewMatrix(context.worldToCamera);
}
