/*
 * Draws a list of render queue entries with per-object vertex lights, in two stages. Run makes one
 * record per entry and one item per usable pass, sorts the items, and calls DrawPassItems, which
 * walks them in order and hands geometry to the batcher. Items refer to entries and records by
 * index, and records refer to light lists by offset, so these arrays must stay unchanged between
 * the two stages. Pending batches are flushed before the draw state or the queue changes.
 */
#include "Runtime/Camera/VertexLitRenderPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
constexpr int kVertexLitBufferSize = 8192;
constexpr size_t kInitialObjectRecords = 256;
constexpr size_t kInitialBatchRecords = 128;
}

// The bounds test has to come before the array access: with three lightmaps, index 3 counts as not
// lightmapped.
bool IsVertexLitLightmapped(const BaseRenderer& renderer)
{
    LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr || !renderer.HasLightmapIndex())
        return false;
    const size_t index = size_t(renderer.GetLightmapIndex());
    const dynamic_array<LightmapData>& lightmaps = settings->GetLightmaps();
    return index < lightmaps.size() && lightmaps[index].m_Lightmap.GetInstanceID() != 0;
}

// Compares the light pointers in order, so lists {A, B} and {B, A} differ even though they hold
// the same lights. Two empty lists are equal, as no bytes are compared.
bool SameLightList(const VertexLightList* a, const VertexLightList* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || a->count != b->count)
        return false;
    return memcmp(a->GetLights(), b->GetLights(), sizeof(Light*) * size_t(a->count)) == 0;
}

// Lights are compared by content because Run writes a separate list for each object, so the list
// pointers of two objects differ even when their lights match. The inverse scale has a tolerance
// of 0.000001; the lightmap tiling goes through the vector's own comparison.
bool SameVertexLitDrawState(const VertexLitDrawState& a, const VertexLitDrawState& b)
{
    return a.transformType == b.transformType && a.material == b.material && a.shader == b.shader &&
           a.subShaderIndex == b.subShaderIndex && a.passIndex == b.passIndex && SameLightList(a.lights, b.lights) &&
           std::fabs(a.invScale - b.invScale) < 0.000001f && a.lightmapIndex == b.lightmapIndex &&
           a.lightmapST == b.lightmapST;
}

VertexLitRenderPath::VertexLitRenderPath()
    : m_LightLists(kVertexLitBufferSize), m_Scratch(kVertexLitBufferSize), m_Batcher(kInitialBatchRecords)
{
    m_Objects.reserve(kInitialObjectRecords);
}

void VertexLitRenderPath::Run(RenderPathContext& context, RenderQueueEntries& entries, bool opaque)
{
    GetGfxDevice().InvalidateMaterialState();
    m_Context = &context;
    m_Entries = &entries;
    m_Objects.resize_uninitialized(0);
    m_Items.resize_uninitialized(0);
    m_LightLists.Clear();
    m_Scratch.Clear();
    const int options = GetCurrentPassOptions();
    const bool rgbm = UseRGBMLightmapPasses();
    LightManager* lights = GetLightManagerPtr();

    for (size_t i = 0; i < entries.size(); i++)
    {
        const RenderQueueEntry& entry = entries[i];
        // Pushed before any of the skips below, so that m_Objects[i] belongs to entries[i]. A
        // skipped entry keeps these defaults and gets no items, so its -1 values are not used for
        // drawing.
        m_Objects.push_back(ForwardObjectRecord{1.0f, -1, -1});
        const VisibleRecord& visible = *entry.visibleRecord;
        if (visible.node == nullptr || entry.shader == nullptr)
            continue;
        entry.shader->EnsureParsed();
        Tintwork::IntShader* form = entry.shader->GetRunTimeForm();
        if (form == nullptr)
            continue;
        const bool lightmapped = IsVertexLitLightmapped(*visible.node->renderer);
        const int subShaderIndex = form->GetSubShaderForPassType(lightmapped ? Tintwork::kPassTypeVertexLitLightmapped
                                                                             : Tintwork::kPassTypeVertexLit);
        if (subShaderIndex < 0)
            continue;
        ForwardObjectRecord& object = m_Objects.back();
        object.subShaderIndex = subShaderIndex;
        // Read before the list is appended, so it marks where this object's list starts. It is
        // kept as an offset and becomes a pointer only in DrawPassItems, when all lists have been
        // written.
        object.lightListOffset = int32_t(m_LightLists.GetUsed());
        if (lights != nullptr)
            lights->GetVertexLightsForObject(visible, lightmapped, m_LightLists, m_Scratch);
        else
        {
            // Without a light manager the object still gets a list with a count of zero, because
            // DrawPassItems reads a list for each item without checking.
            VertexLightList& none = *m_LightLists.At<VertexLightList>(m_LightLists.Append(sizeof(VertexLightList)));
            none.count = 0;
            none.reserved = 0;
        }
        object.invScale = visible.invScale;

        Tintwork::SubShader& subShader = form->GetSubShader(subShaderIndex);
        const int passCount = entry.shader->GetPassCount(subShaderIndex);
        int accepted = 0;
        // The multi-pass flag goes into the first key already, so the usable passes are counted
        // ahead of the loop that builds the keys. Counting stops at two, since only one versus
        // several matters.
        for (int p = 0; p < passCount && accepted < 2; p++)
        {
            const Tintwork::Pass& pass = *subShader.GetPass(p);
            if (IsVertexLitPassUsed(pass.GetLightMode(), pass.GetRequiredOptions(), options, lightmapped, rgbm))
                accepted++;
        }
        bool first = true;
        for (int p = 0; p < passCount; p++)
        {
            const Tintwork::Pass& pass = *subShader.GetPass(p);
            if (!IsVertexLitPassUsed(pass.GetLightMode(), pass.GetRequiredOptions(), options, lightmapped, rgbm))
                continue;
            // The pass index sits in the low byte, where DrawPassItems reads it back with a 0xFF
            // mask, so it must stay below 256. If passes 0 and 2 are used, the keys are 0 with
            // both flags and 2 with the multi-pass flag only.
            uint32_t key = uint32_t(p);
            if (accepted >= 2)
                key |= kVertexLitKeyMultiPass;
            if (first)
                key |= kVertexLitKeyFirstPass;
            first = false;
            m_Items.push_back(RenderPassItem{int32_t(i), key});
        }
    }

    SortPassItems(m_Items, entries.begin(), opaque, kVertexLitKeyFirstPass);
    DrawPassItems();
}

void VertexLitRenderPath::DrawPassItems()
{
    GfxDevice& device = GetGfxDevice();
    RenderPathContext& context = *m_Context;
    RenderQueueEntries& entries = *m_Entries;
    RenderSettings* settings = GetRenderSettingsPtr();
    LightmapSettings* lightmaps = GetLightmapSettingsPtr();
    int scaleSlot = -1;
    FindBuiltinVectorParam("korvu_Scale", &scaleSlot);
    device.SetViewMatrix(context.worldToCamera);

    // The default state has a null shader, and Run queues only entries that have one, so the first
    // item never matches and gets a full set-up.
    VertexLitDrawState previous;
    int reuseCount = 0;
    const ChannelAssigns* channels = nullptr;
    int lastQueue = context.queueRangeStart;
    m_Callbacks.Begin(context.queueRangeStart, context.queueRangeEnd, context.skipQueueCallbacks);

    for (size_t n = 0; n < m_Items.size(); n++)
    {
        const RenderPassItem& item = m_Items[n];
        const RenderQueueEntry& entry = entries[size_t(item.entryIndex)];
        const ForwardObjectRecord& object = m_Objects[size_t(item.entryIndex)];
        // Geometry of earlier queues must reach the device before the callbacks for the new queue
        // run, hence the flush first. This happens before the check for a vanished renderer, so
        // the callbacks run even if the item itself is dropped.
        if (entry.queue > lastQueue)
        {
            m_Batcher.Flush();
            reuseCount = 0;
            m_Callbacks.RunUpTo(entry.queue);
            lastQueue = entry.queue;
        }
        VisibleRecord& visible = *entry.visibleRecord;
        // A renderer may leave the scene while an earlier one draws.
        if (visible.node == nullptr)
            continue;
        BaseRenderer& renderer = *visible.node->renderer;
        const bool staticBatched = renderer.GetStaticBatchIndex() != 0;
        const VertexLightList& lightList = *m_LightLists.At<VertexLightList>(size_t(object.lightListOffset));

        VertexLitDrawState state;
        state.transformType = visible.transformType;
        state.invScale = object.invScale;
        state.material = entry.material;
        state.shader = entry.shader;
        state.subShaderIndex = object.subShaderIndex;
        state.passIndex = int(item.key & 0xFFu);
        state.lights = &lightList;
        state.lightmapIndex = renderer.GetLightmapIndexSigned();
        // Statically batched renderers share the neutral tiling of scale 1 and offset 0, so their
        // own tiling values cannot break up a run of otherwise equal items.
        state.lightmapST = staticBatched ? Vector4f(1, 1, 0, 0) : renderer.GetLightmapTilingOffset();

        if (state.lightmapIndex != previous.lightmapIndex)
            device.InvalidateMaterialState();
        // An item of a multi-pass object that is not statically batched starts afresh even when
        // its state matches. For three matching single-pass items, reuseCount goes 0, 1, 2 and
        // only the first is set up.
        if ((!staticBatched && (item.key & kVertexLitKeyMultiPass) != 0) || !SameVertexLitDrawState(state, previous))
        {
            m_Batcher.Flush();
            previous = state;
            reuseCount = 0;
        }
        else
            reuseCount++;

        // The object's own matrix is passed to the batcher in Add instead.
        device.SetWorldMatrix(Matrix4x4f::identity);
        if (settings != nullptr)
            settings->SetupAmbient();
        if (scaleSlot >= 0)
            device.GetBuiltinParamValues().GetVectorParam(scaleSlot).Set(0.0f, 0.0f, 0.0f, object.invScale);

        bool setUp = reuseCount == 0;
        if (renderer.ApplyCustomProperties(entry.materialIndex))
        {
            m_Batcher.Flush();
            // Clearing the material keeps the next item from matching, so it gets its own set-up
            // and does not draw with this renderer's properties.
            previous.material = nullptr;
            reuseCount = 0;
            setUp = true;
        }
        if (setUp)
        {
            if (lightmaps != nullptr)
                SetupObjectLightmaps(*lightmaps, state.lightmapIndex, state.lightmapST, true);
            SetupVertexLightsForObject(lightList.count, lightList.GetLights());
            channels = entry.material->SetPassWithShader(state.passIndex, entry.shader, object.subShaderIndex);
        }
        // Matching items reuse the channels of the last set-up. If that pass could not be set, the
        // items that share its state are skipped with it.
        if (channels != nullptr)
            m_Batcher.Add(renderer, entry.subset, channels, visible.worldMatrix, visible.transformType);
    }

    // The last batch must be drawn before the remaining callbacks run, as no later item will flush
    // it.
    m_Batcher.Flush();
    device.SetViewMatrix(context.worldToCamera);
    m_Callbacks.RunRest();
}
