/*
 * Turns a list of visible records into draw calls in two independent ways. RunRenderPath fills the
 * context's two entry lists and passes each to a RenderPath, which sorts and draws it;
 * RenderVisibleWithReplacement builds a local item list and draws it at once, without a context.
 * Entries and items hold raw pointers to visible records, so they are valid only while those
 * records live. A record whose node is null belongs to a renderer that has left the scene, and the
 * loops here test for that before they reach for the renderer.
 */
#include "Runtime/Camera/RenderQueue.h"

#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ForwardRenderPath.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/VertexLitRenderPath.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/Camera/PrePassRenderLoop.h"

namespace
{
// The material at the index, the default material for a missing one.
Material* ResolveMaterial(BaseRenderer& renderer, int index)
{
    Material* material = renderer.GetMaterial(index).Resolve();
    return material != nullptr ? material : GetDefaultMaterial();
}

// Draws the entry's passes; the renderer may have left the scene since the list was built.
void DrawEntryPasses(const RenderQueueEntry& entry)
{
    VisibleRecord* record = entry.visibleRecord;
    if (record->node == nullptr)
        return;
    BaseRenderer& renderer = *record->node->renderer;
    // Applied once per entry and ahead of the pass loop, so that each SetPass below runs with the
    // renderer's own properties already in.
    renderer.ApplyCustomProperties(entry.materialIndex);
    const int passCount = entry.material->GetPassCount();
    for (int pass = 0; pass < passCount; pass++)
    {
        // Null channels skip this pass only; later passes of the material still get their turn.
        const ChannelAssigns* channels = entry.material->SetPass(pass);
        if (channels == nullptr)
            continue;
        SetupObjectMatrix(record->worldMatrix, record->transformType);
        renderer.Render(entry.subset, *channels);
        // A renderer may take itself out of the scene while it draws.
        if (record->node == nullptr)
            return;
    }
}

// One material slot of one renderer, waiting to be drawn with a replacement shader. The passes
// come from shader at subShaderIndex, not from the material's own shader. The pointers are
// borrowed for the length of one RenderVisibleWithReplacement call.
struct ReplacementItem
{
    // Camera-space z of the bounds' center. It is negative in front of the camera, so the larger
    // of two values is the nearer one.
    float distance;
    int subShaderIndex;
    Material* material;
    VisibleRecord* visibleRecord;
    Shader* shader;
    int materialIndex;
};

// Decides whether a material takes part and with which sub-shader. With a tagID below 0 every
// material gets sub-shader 0. Otherwise the value the tag has in the first sub-shader of the
// material's own shader is looked up in the replacement; a material without the tag, or with a
// value the replacement does not offer, adds no item and is not drawn.
void AddReplacementItem(int tagID, Material* material, dynamic_array<ReplacementItem>& items, Shader& replacement,
                        VisibleRecord* record, float distance, int materialIndex)
{
    if (material == nullptr)
        material = GetDefaultMaterial();
    int subShader = 0;
    if (tagID >= 0)
    {
        Shader* shader = material->GetShader();
        Tintwork::IntShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
        if (parsed == nullptr || parsed->GetSubShaderCount() == 0)
            return;
        int value = Tintwork::FindTag(parsed->GetSubShader(0).tags, tagID);
        if (value < 0)
            return;
        subShader = replacement.GetSubShaderWithTagValue(tagID, value);
        if (subShader < 0)
            return;
    }
    items.push_back(ReplacementItem{distance, subShader, material, record, &replacement, materialIndex});
}

void DrawReplacementItems(const Matrix4x4f& worldToCamera, dynamic_array<ReplacementItem>& items)
{
    // Items that share a sub-shader are drawn together, and nearer ones go first within it: z -2
    // comes before z -10. std::sort is not stable, so items equal in both keys may come out in
    // either order.
    std::sort(items.begin(), items.end(), [](const ReplacementItem& a, const ReplacementItem& b) {
        if (a.subShaderIndex != b.subShaderIndex)
            return a.subShaderIndex < b.subShaderIndex;
        return a.distance > b.distance;
    });
    GfxDevice& device = GetGfxDevice();
    device.SetViewMatrix(worldToCamera);
    int scaleSlot = -1;
    // A slot still at -1 after the lookup turns off the write in the loop.
    FindBuiltinVectorParam("korvu_Scale", &scaleSlot);
    for (size_t i = 0; i < items.size(); i++)
    {
        ReplacementItem& item = items[i];
        if (item.visibleRecord->node == nullptr)
            continue;
        if (scaleSlot >= 0)
            device.GetBuiltinParamValues().GetVectorParam(scaleSlot).Set(0.0f, 0.0f, 0.0f, 1.0f);
        BaseRenderer& renderer = *item.visibleRecord->node->renderer;
        renderer.ApplyCustomProperties(item.materialIndex);
        const int passCount = item.shader->GetPassCount(item.subShaderIndex);
        for (int pass = 0; pass < passCount; pass++)
        {
            const ChannelAssigns* channels = item.material->SetPassWithShader(pass, item.shader, item.subShaderIndex);
            if (channels == nullptr)
                continue;
            SetupObjectMatrix(item.visibleRecord->worldMatrix, item.visibleRecord->transformType);
            renderer.Render(renderer.GetSubsetIndex(item.materialIndex), *channels);
            // Drawing can take the renderer out of the scene. The break drops its remaining passes
            // only; the items after it are still drawn.
            if (item.visibleRecord->node == nullptr)
                break;
        }
    }
}
}

// --- RenderPathContext ---------------------------------------------------------------------------------

RenderPathContext::RenderPathContext()
    : forwardPath(std::make_unique<ForwardRenderPath>()), vertexLitPath(std::make_unique<VertexLitRenderPath>())
{
}
RenderPathContext::~RenderPathContext() = default;

// Has to run before entries are added, since it empties both lists. Temporary textures are only
// forgotten here, not released, so ReleaseTempTextures has to come first while any are held.
void RenderPathContext::Setup(Camera& inCamera, bool skipCallbacks)
{
    camera = &inCamera;
    worldToCamera = inCamera.GetWorldToCameraMatrix();
    Transform* transform = inCamera.GetGameObject().GetComponent<Transform>();
    // A camera without a Transform counts as standing at the origin.
    cameraPosition = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    orthographic = inCamera.GetOrthographic();
    skipQueueCallbacks = skipCallbacks;
    ClearEntries();
    tempTextureCount = 0;
    // Made on the first Setup that finds none; a path installed earlier is kept.
    if (deferredPath == nullptr)
        deferredPath = std::make_unique<DeferredPrePassRenderPath>();
}

void RenderPathContext::ClearEntries()
{
    opaqueEntries.resize_uninitialized(0);
    transparentEntries.resize_uninitialized(0);
}

void RenderPathContext::AddTempTexture(RenderTexture* texture)
{
    if (tempTextureCount < kMaxTempTextures)
        tempTextures[tempTextureCount++] = texture;
}

void RenderPathContext::ReleaseTempTextures()
{
    // Clearing the slots and the count makes a second call harmless: no texture is released twice.
    for (int i = 0; i < tempTextureCount; i++)
    {
        GetRenderBufferManager().ReleaseTempBuffer(tempTextures[i]);
        tempTextures[i] = nullptr;
    }
    tempTextureCount = 0;
}

// --- Unlit path ------------------------------------------------------------------------------------------

void UnlitRenderPath::SortEntries(const RenderQueueEntries& entries, bool opaque, dynamic_array<int>& order)
{
    // Indices are sorted and the entries stay where they are; the comparators look the entries up
    // through data.
    order.resize_uninitialized(entries.size());
    for (size_t i = 0; i < entries.size(); i++)
        order[i] = int(i);
    const RenderQueueEntry* data = entries.begin();
    if (opaque)
    {
        std::stable_sort(order.begin(), order.end(), [data](int a, int b) {
            const RenderQueueEntry& ea = data[a];
            const RenderQueueEntry& eb = data[b];
            if (ea.queue != eb.queue)
                return ea.queue < eb.queue;
            // Comparing addresses puts equal materials side by side, but the order of the groups
            // means nothing and can differ between runs.
            if (ea.material != eb.material)
                return ea.material < eb.material;
            return ea.sortDistance > eb.sortDistance;
        });
    }
    else
    {
        std::stable_sort(order.begin(), order.end(), [data](int a, int b) {
            const RenderQueueEntry& ea = data[a];
            const RenderQueueEntry& eb = data[b];
            if (ea.queue != eb.queue)
                return ea.queue < eb.queue;
            // The material is no key here, because blending needs far to near across materials.
            // The stable sort matters too: the materials of one renderer share a distance, and
            // within a queue they keep their index order.
            return ea.sortDistance < eb.sortDistance;
        });
    }
}

void UnlitRenderPath::Run(RenderPathContext&, RenderQueueEntries& entries, bool opaque)
{
    SortEntries(entries, opaque, m_Order);
    for (size_t i = 0; i < m_Order.size(); i++)
        DrawEntryPasses(entries[size_t(m_Order[i])]);
}

// --- Dispatch ------------------------------------------------------------------------------------------

RenderPath& GetRenderPathFor(RenderPathContext& context, int renderingPath, bool opaque)
{
    RenderPath* path = nullptr;
    // Each test applies only while no path has been found, which makes a chain of fallbacks:
    // deferred for an opaque pre-pass list, then forward, then vertex-lit, and last the unlit
    // path, which is a plain member and so exists in each context. A transparent list under
    // pre-pass therefore starts at forward.
    if (renderingPath == kRenderPathPrePass && opaque)
        path = context.deferredPath.get();
    if (path == nullptr && (renderingPath == kRenderPathPrePass || renderingPath == kRenderPathForward))
        path = context.forwardPath.get();
    if (path == nullptr)
        path = context.vertexLitPath.get();
    return path != nullptr ? *path : context.unlitPath;
}

void RunRenderPath(Camera& camera, RenderPathContext& context, int renderingPath, VisibleNodeList& visibleList)
{
    // Comes first because the loop reads the matrix, position and projection kind it stores, and
    // appends to the lists it empties.
    context.Setup(camera, false);
    const Matrix4x4f& m = context.worldToCamera;
    for (size_t i = 0; i < visibleList.size(); i++)
    {
        VisibleRecord* record = visibleList[i];
        if (record->node == nullptr)
            continue;
        BaseRenderer& renderer = *record->node->renderer;
        // The record keeps bounds in the renderer's space; distances are measured in the world.
        const Vector3f& center = record->node->worldAABB.GetCenter();
        // The third row of the column-major matrix times the center. With an identity matrix a
        // center at z = -10 gives z -10 and a depth of 10.
        const float z = m[2] * center.x + m[6] * center.y + m[10] * center.z + m[14];
        // The minus sign makes larger mean nearer in both cases. The distance can stay squared
        // because only the order counts: 3 units away gives -9 and 5 units away -25, so the first
        // is nearer.
        const float sortDistance = context.orthographic ? z : -SqrMagnitude(context.cameraPosition - center);
        const int materialCount = renderer.GetMaterialCount();
        const int staticBatchIndex = renderer.GetStaticBatchIndex();
        for (int index = 0; index < materialCount; index++)
        {
            Material* material = ResolveMaterial(renderer, index);
            const int queue = material->GetRenderQueue();
            RenderQueueEntry entry;
            entry.material = material;
            entry.queue = int16_t(queue);
            entry.subset = uint16_t(renderer.GetSubsetIndex(index));
            entry.materialIndex = index;
            entry.staticBatchIndex = staticBatchIndex;
            entry.sortDistance = sortDistance;
            entry.depth = -z;
            entry.visibleRecord = record;
            entry.shader = material->GetShader();
            // The choice is made per material, so one renderer can have entries in both lists.
            // Queue 2500 still goes to the opaque list, 2501 to the transparent one.
            if (queue > kGeometryQueueIndexMax)
                context.transparentEntries.push_back(entry);
            else
                context.opaqueEntries.push_back(entry);
        }
    }

    context.queueRangeStart = 0;
    context.queueRangeEnd = kTransparentQueueIndexMin;
    // The opaque list is drawn before the skybox, and the transparent list after it, so that
    // transparent surfaces can blend over the sky.
    GetRenderPathFor(context, renderingPath, true).Run(context, context.opaqueEntries, true);

    camera.RenderSkybox();

    context.queueRangeStart = kTransparentQueueIndexMin;
    context.queueRangeEnd = kQueueIndexMax;
    GetRenderPathFor(context, renderingPath, false).Run(context, context.transparentEntries, false);
}

void RenderVisibleWithReplacement(VisibleNodeList& visibleList, Shader* shader, const std::string& tag)
{
    // The camera is the global current one, not a parameter; without it or without a shader
    // nothing is drawn.
    Camera* camera = GetCurrentCamera();
    if (shader == nullptr || camera == nullptr)
        return;
    const int tagID = tag.empty() ? -1 : Tintwork::RegisterShaderTag(tag);
    const Matrix4x4f& m = camera->GetWorldToCameraMatrix();
    dynamic_array<ReplacementItem> items;
    for (size_t i = 0; i < visibleList.size(); i++)
    {
        VisibleRecord* record = visibleList[i];
        if (record->node == nullptr)
            continue;
        BaseRenderer& renderer = *record->node->renderer;
        const Vector3f& center = record->node->worldAABB.GetCenter();
        // Plain z serves perspective cameras too, unlike the squared distance in RunRenderPath.
        const float z = m[2] * center.x + m[6] * center.y + m[10] * center.z + m[14];
        for (int index = 0; index < renderer.GetMaterialCount(); index++)
            AddReplacementItem(tagID, renderer.GetMaterial(index).Resolve(), items, *shader, record, z, index);
    }
    DrawReplacementItems(m, items);
}
