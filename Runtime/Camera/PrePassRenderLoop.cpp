/*
 * Draws a camera's queue in three stages: a base pass fills a normals buffer and tags pixels in
 * the stencil, a lighting stage draws the lights into a screen buffer, and a final pass redraws
 * the same objects with that buffer bound. The stencil links the first two stages: it records
 * lightmapping, shadow distance and layer, and each light picks its pixels by a read mask. The
 * order is fixed, because later stages rely on the camera's depth and stencil and on member
 * buffers that Run resets. Entries without a pre-pass sub-shader are set aside and drawn forward
 * at the end.
 */
#include "Runtime/Camera/PrePassRenderLoop.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/ForwardRenderPath.h"
#include "Runtime/Camera/ImageBlits.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowReceiving.h"
#include "Runtime/Camera/Shadows.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateShapes.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "External/tintwork/Library/PropertySheet.h"

namespace
{
// Covers bits 0 to 6, the three flags and four layer bits of CalculateDeferredStencilValue:
// 1+2+4+8+16+32+64 = 127. Base-pass draws leave bit 7 as it was.
constexpr uint8_t kBaseStencilWriteMask = 0x7F;
// The layers take bits 3 to 6, so a fifth layer would need bit 7, which kBaseStencilWriteMask
// leaves out.
constexpr int kMaxStencilLayers = 4;
constexpr int kFirstLayerStencilBit = 3;
// The camera's depth-texture mode bit asking for the depth-normals texture.
constexpr int kDepthNormalsTextureBit = 2;

// Names with a built-in slot go straight into the device's parameter block; others fall back to
// the global property sheet.
void SetGlobalVector(const char* name, const Vector4f& value)
{
    int slot = -1;
    if (FindBuiltinVectorParam(name, &slot))
        Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(slot) = value;
    else
        Tintwork::GetGlobalProperties().SetVector(FastPropertyName(name), value);
}

// Unlike SetGlobalVector this has no property-sheet fallback: a name without a built-in slot is
// ignored, so pass built-in matrix names.
void SetGlobalMatrix(const char* name, const Matrix4x4f& value)
{
    int slot = -1;
    if (FindBuiltinMatrixParam(name, &slot))
        Tintwork::GetBuiltinParamValuesForShaders().GetMatrixParam(slot) = value;
}

// Half the size of a world-space box along the view's depth axis. Elements 2, 6 and 10 are the
// matrix's third row, and the absolute values pick the box corner that reaches furthest. A row of
// (0.707, 0, 0.707) with extent (1, 1, 1) gives about 1.41.
float ProjectedHalfDepth(const Matrix4x4f& m, const Vector3f& extent)
{
    return std::fabs(m[2]) * extent.x + std::fabs(m[6]) * extent.y + std::fabs(m[10]) * extent.z;
}

// Depth within the shadow distance, or the near half of the bounds within it.
bool IsWithinShadowDistance(const RenderPathContext& context, const RenderQueueEntry& entry, float shadowDistance)
{
    if (entry.depth <= shadowDistance)
        return true;
    const SceneNode* node = entry.visibleRecord->node;
    const Vector3f extent = node != nullptr ? node->worldAABB.GetExtent() : Vector3f(0, 0, 0);
    // With a shadow distance of 40, an entry at depth 42 with a half depth of 3 starts at 39 and
    // still counts as within. Without a node the extent is zero and the depth alone decides.
    return entry.depth - ProjectedHalfDepth(context.worldToCamera, extent) <= shadowDistance;
}

// Returns -1 when there is no shader, no parsed form or no pre-pass sub-shader. The base and final
// passes both ask this, so they agree on which entries belong to the pre-pass and which are left
// over.
int PrePassSubShader(const RenderQueueEntry& entry)
{
    Tintwork::IntShader* parsed = entry.shader != nullptr ? entry.shader->GetParsedForm() : nullptr;
    return parsed != nullptr ? parsed->GetSubShaderForPassType(Tintwork::kPassTypePrePass) : -1;
}

// May be null; callers then use a shadow distance of 0 and draw no shadows.
const QualitySetting* CurrentQuality()
{
    QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? &quality->GetCurrent() : nullptr;
}

// The state that lets consecutive statically batched objects share their pass set-up.
struct PassState
{
    int transformType = -1;
    Material* material = nullptr;
    Shader* shader = nullptr;
    int subShader = -1;
    float invScale = 0.0f;
    // A default PassState has subShader -1 while drawn entries have 0 or more, so the first drawn
    // entry never matches. Inverse scales within 0.000001 of each other count as equal.
    bool Matches(const PassState& o) const
    {
        return transformType == o.transformType && material == o.material && shader == o.shader && subShader == o.subShader &&
               std::fabs(invScale - o.invScale) <= 0.000001f;
    }
};

// Front and back faces share one test and one pass operation; whatever is not set here keeps the
// descriptor's defaults.
DeviceStencilState* CreateStencil(bool enabled, uint8_t readMask, uint8_t writeMask, int func, int passOp)
{
    StencilStateDesc desc;
    desc.stencilEnable = enabled;
    desc.readMask = readMask;
    desc.writeMask = writeMask;
    desc.stencilFuncFront = desc.stencilFuncBack = func;
    desc.stencilPassOpFront = desc.stencilPassOpBack = passOp;
    return GetGfxDevice().CreateStencilState(desc);
}

void SetScale(float invScale)
{
    SetGlobalVector("korvu_Scale", Vector4f(0.0f, 0.0f, 0.0f, invScale));
}
}

// --- Stencil bits and ordering ------------------------------------------------------------------

uint32_t GetLightExcludedLayers(const LightManager& lights)
{
    // Intersects the culling masks, so the complement holds the layers that at least one light
    // leaves out. Lights with an empty mask are skipped, as RenderLight never draws them and they
    // would otherwise mark all 32 layers. With no lights the result is 0.
    uint32_t all = ~0u;
    lights.ForEachLight([&](Light& light) {
        if (light.GetCullingMask() != 0)
            all &= light.GetCullingMask();
    });
    return ~all;
}

// Gives the lowest-numbered excluded layers a stencil bit each. For excludedLayers 0x300, layer 8
// gets bit 3 and layer 9 gets bit 4.
void BuildStencilLayerMap(uint32_t excludedLayers, StencilLayerMap& out)
{
    out = StencilLayerMap();
    out.mask = excludedLayers;
    for (int layer = 0; layer < 32; layer++)
    {
        if (!(excludedLayers & (1u << layer)))
            continue;
        if (out.count < kMaxStencilLayers)
            out.bits[layer] = int8_t(kFirstLayerStencilBit + out.count);
        // Counts on past the limit, so count is the number of excluded layers and can exceed the
        // number of bits handed out.
        out.count++;
    }
}

// Builds the value the base pass writes per object: bit 0 marks a pre-pass pixel, bit 1 not
// lightmapped, bit 2 beyond the shadow distance, and bits 3 to 6 an excluded layer. An object
// without lightmaps, within the distance, on a layer mapped to bit 3 gets 1+2+8 = 11.
// CalculateLightStencilReadMask must keep to the same layout.
int CalculateDeferredStencilValue(bool lightmapped, bool beyondShadowDistance, int layer, const StencilLayerMap& map)
{
    int value = 1;
    if (!lightmapped)
        value |= 2;
    if (beyondShadowDistance)
        value |= 4;
    if (layer >= 0 && layer < 32 && map.bits[layer] >= 0)
        value |= 1 << map.bits[layer];
    return value;
}

// Chooses the bits a light tests. The reference value has no layer bits, so adding the bit of a
// layer the light leaves out makes that layer's pixels fail. For a light that skips a layer mapped
// to bit 3, the first-pass mask is 0x03 | 0x08 = 0x0B; a pixel of value 11 gives 11 there, not the
// reference 3, and stays unlit.
uint32_t CalculateLightStencilReadMask(uint32_t cullingMask, bool realtimeOnly, bool secondPass, const StencilLayerMap& map)
{
    uint32_t mask = realtimeOnly ? 0x01u : 0x03u;
    // Testing bit 2 as well restricts the second pass to pixels within the shadow distance, since
    // its reference leaves that bit clear.
    if (secondPass)
        mask |= 0x04u;
    for (int layer = 0; layer < 32; layer++)
        if (map.bits[layer] >= 0 && !(cullingMask & (1u << layer)))
            mask |= 1u << map.bits[layer];
    return mask;
}

// Queue order comes first because it must hold on screen. Higher batch indices follow, which puts
// index 0, the entries that are not statically batched, after positive ones, and then equal
// materials sit together so that the loops can share pass set-up. Ties go to the larger
// sortDistance.
bool CompareDeferredEntries(const RenderQueueEntry& a, const RenderQueueEntry& b)
{
    if (a.queue != b.queue)
        return a.queue < b.queue;
    if (a.staticBatchIndex != b.staticBatchIndex)
        return a.staticBatchIndex > b.staticBatchIndex;
    const InstanceID ma = a.material != nullptr ? a.material->GetInstanceID() : 0;
    const InstanceID mb = b.material != nullptr ? b.material->GetInstanceID() : 0;
    if (ma != mb)
        return ma < mb;
    return a.sortDistance > b.sortDistance;
}

// --- The path -------------------------------------------------------------------------------------

DeferredPrePassRenderPath::DeferredPrePassRenderPath() : m_Batcher(128)
{
}

DeferredPrePassRenderPath::~DeferredPrePassRenderPath() = default;

Material* DeferredPrePassRenderPath::GetLightingMaterial()
{
    return GetHiddenShaderMaterial("Hidden/Internal-PrePassLighting", "Internal-PrePassLighting.shader");
}

// Returns null when no buffer can be had. The buffer has no depth of its own, and the context is
// told of it, so callers must not release it themselves.
RenderTexture* DeferredPrePassRenderPath::TakeScreenBuffer(RenderPathContext& context, int width, int height)
{
    RenderTexture* texture = GetRenderBufferManager().GetTempBuffer(width, height, kDepthFormatNone, kRTFormatARGB32, false, false);
    if (texture == nullptr)
        return nullptr;
    texture->SetFilterMode(0);
    if (!texture->IsCreated())
        texture->Create();
    context.AddTempTexture(texture);
    return texture;
}

// Pairs a colour buffer with the camera target's own depth surface. This is how the lighting stage
// sees the depth and stencil that the base pass wrote. Without a camera target a default depth
// surface is passed.
void DeferredPrePassRenderPath::BindWithCameraDepth(RenderPathContext& context, RenderTexture* texture)
{
    RenderTexture* target = context.camera != nullptr ? context.camera->GetCurrentTargetTexture() : nullptr;
    const RenderSurface depth = target != nullptr ? target->GetDepthSurface() : RenderSurface();
    SetRenderTargetSurfaces(texture->GetColorSurface(), depth, texture, texture->GetWidth(), texture->GetHeight(), -1, 0);
}

// Runs the stages in their required order and then hands the leftovers to the forward path. The
// entries are sorted in place, so the caller's list is reordered.
void DeferredPrePassRenderPath::Run(RenderPathContext& context, RenderQueueEntries& entries, bool)
{
    // The members describe a single run. A stale m_LightBuffer would stop RenderLight from taking
    // and clearing a new one.
    m_Leftovers.resize_uninitialized(0);
    m_NormalsBuffer = m_LightBuffer = m_MainShadowTexture = m_DepthNormalsTexture = nullptr;
    m_LightsDrawn = 0;
    std::sort(entries.begin(), entries.end(), &CompareDeferredEntries);
    Camera& camera = *context.camera;

    Vector4f fade, fadeCenter;
    SetShadowFadeParams(camera, 1.0f, fade, fadeCenter);
    SetGlobalVector("korvu_LightmapFade", fade);
    SetGlobalVector("korvu_ShadowFadeCenterAndType", fadeCenter);
    RenderSettings* settings = GetRenderSettingsPtr();
    if (settings != nullptr)
    {
        const ColorRGBA& ambient = settings->GetAmbientLight();
        SetGlobalVector("korvu_Ambient", Vector4f(ambient.r, ambient.g, ambient.b, ambient.a));
    }

    // Without render settings the map stays at its default, as no lights will be drawn.
    StencilLayerMap map;
    if (settings != nullptr)
        BuildStencilLayerMap(GetLightExcludedLayers(settings->GetLightManager()), map);
    // Grows in the base pass to hold the objects that may receive shadows, and then steers shadow
    // rendering in the lighting stage. If nothing is added it stays invalid, which turns shadows
    // off.
    MinMaxAABB bounds;
    m_NormalsBuffer = RenderBasePass(context, entries, map, bounds);
    m_LightBuffer = RenderLighting(context, fade, map, bounds);
    RenderFinalPass(context, entries);
    GetGfxDevice().SetViewMatrix(context.worldToCamera);
    GetGfxDevice().SetNormalizationMode(0, false);

    if ((camera.GetDepthTextureMode() & kDepthNormalsTextureBit) != 0)
    {
        m_DepthNormalsTexture = CombineDepthNormals(context);
        // CombineDepthNormals leaves its own texture active, and the leftovers must be drawn into
        // the camera's target.
        RenderTexture::SetActive(camera.GetCurrentTargetTexture());
    }

    // Objects without a pre-pass sub-shader go forward, after the pre-pass objects, receiving the
    // main light's collected shadows.
    if (!m_Leftovers.empty())
    {
        // An absent or different forward path gives null here; the fallback then draws the
        // leftovers without the main light's shadow texture.
        if (auto* forward = dynamic_cast<ForwardRenderPath*>(context.forwardPath.get()))
            forward->RunAfterPrePass(context, m_Leftovers, true, m_MainShadowTexture);
        else
            GetRenderPathFor(context, kRenderPathForward, true).Run(context, m_Leftovers, true);
    }
}

RenderTexture* DeferredPrePassRenderPath::RenderBasePass(RenderPathContext& context, RenderQueueEntries& entries,
                                                          const StencilLayerMap& map, MinMaxAABB& bounds)
{
    GfxDevice& device = GetGfxDevice();
    Camera& camera = *context.camera;
    device.SetNormalizationMode(0, false);
    // The test passes for any stored value, and the object's value replaces bits 0 to 6 wherever
    // its pixels are drawn.
    DeviceStencilState* stencil = CreateStencil(true, 0xFF, kBaseStencilWriteMask, kFuncAlways, kStencilOpReplace);

    const Rectf rect = camera.GetPixelRect();
    RenderTexture* normals = TakeScreenBuffer(context, int(rect.width), int(rect.height));
    if (normals != nullptr)
        BindWithCameraDepth(context, normals);
    const float clear[4] = {0, 0, 0, 0};
    // A camera that does not clear keeps the depth already in its target, but the normals buffer
    // still needs its colour cleared.
    const uint32_t clearFlags = camera.GetClearFlags() == kCameraClearDontClear ? kGfxClearColor : kGfxClearAll;
    device.Clear(clearFlags, clear, 1.0f, 0);
    device.SetViewMatrix(context.worldToCamera);

    const QualitySetting* quality = CurrentQuality();
    const float shadowDistance = quality != nullptr ? quality->shadowDistance : 0.0f;
    PassState previous;
    // Counts how many entries in a row have matched the one before; 0 means fresh pass set-up is
    // needed.
    int reuse = 0;
    Tintwork::Pass* lastPass = nullptr;
    int lastStencil = -1;
    for (const RenderQueueEntry& entry : entries)
    {
        VisibleRecord* record = entry.visibleRecord;
        if (record->node == nullptr)
            continue;
        BaseRenderer& renderer = *record->node->renderer;
        const bool withinShadowDistance = IsWithinShadowDistance(context, entry, shadowDistance);
        const int subShader = PrePassSubShader(entry);
        if (subShader < 0)
        {
            // Leftovers can still take the main light's shadows in the forward path, so those that
            // receive them widen the bounds used for the shadow map.
            if (withinShadowDistance && renderer.GetReceiveShadows())
                bounds.EncapsulateAABB(record->node->worldAABB);
            m_Leftovers.push_back(entry);
            continue;
        }
        PassState state;
        state.transformType = record->transformType;
        state.material = entry.material;
        state.shader = entry.shader;
        state.subShader = subShader;
        state.invScale = record->invScale;
        if (entry.staticBatchIndex != 0 && state.Matches(previous))
        {
            reuse++;
        }
        else
        {
            // What is queued must be drawn before SetScale and the material below change the state
            // it was queued under.
            m_Batcher.Flush();
            previous = state;
            reuse = 0;
        }
        SetScale(record->invScale);
        if (renderer.ApplyCustomProperties(entry.materialIndex))
        {
            m_Batcher.Flush();
            // A null material matches no drawn entry, so the next object cannot share set-up that
            // carries this renderer's own properties.
            previous.material = nullptr;
            reuse = 0;
        }
        Tintwork::SubShader& sub = entry.shader->GetParsedForm()->GetSubShader(subShader);
        for (int p = 0; p < sub.GetPassCount(); p++)
        {
            Tintwork::Pass* pass = sub.GetPass(p);
            if (pass->GetLightMode() != Tintwork::kLightModePrePassBase)
                continue;
            const int value = CalculateDeferredStencilValue(renderer.IsLightmapped(), !withinShadowDistance, renderer.GetLayer(), map);
            const ChannelAssigns* channels = nullptr;
            // In a run of matching static objects with one pass and one stencil value, the first
            // (reuse 0) and second (reuse 1) set the pass; from the third on, the channels already
            // pending in the batcher are used.
            if (pass != lastPass || value != lastStencil || reuse <= 1)
            {
                if (pass != lastPass || value != lastStencil)
                {
                    // The pending geometry belongs to the old pass or stencil value and must be
                    // drawn before either changes.
                    m_Batcher.Flush();
                    reuse = 0;
                }
                device.SetStencilState(stencil, value);
                channels = entry.material->SetPassWithShader(p, entry.shader, subShader);
                lastPass = pass;
                lastStencil = value;
            }
            else
            {
                channels = m_Batcher.GetPendingChannels();
                // With nothing pending there are no channels to share, so the pass is set up
                // again.
                if (channels == nullptr)
                    channels = entry.material->SetPassWithShader(p, entry.shader, subShader);
            }
            bounds.EncapsulateAABB(record->node->worldAABB);
            if (channels != nullptr)
                m_Batcher.Add(renderer, entry.subset, channels, record->worldMatrix, record->transformType);
        }
    }
    // Draws the last batch while the normals buffer is still bound.
    m_Batcher.Flush();
    return normals;
}

// Draws the lights one by one and returns the light buffer, or null if not even the small
// substitute could be made. RenderLight takes the real buffer when the first light needs it, so a
// view without visible lights never pays for a full-size one.
RenderTexture* DeferredPrePassRenderPath::RenderLighting(RenderPathContext& context, const Vector4f& fade,
                                                          const StencilLayerMap& map, MinMaxAABB& bounds)
{
    Camera& camera = *context.camera;
    GfxDevice& device = GetGfxDevice();
    ShadowCullData cullData;
    SetupShadowCullData(camera, context.cameraPosition, cullData, false);
    if (bounds.IsValid())
    {
        // Pads the bounds so that flat geometry has some thickness: a level plane of height 0
        // becomes 0.02 high.
        bounds.m_Min = bounds.m_Min - Vector3f(0.01f, 0.01f, 0.01f);
        bounds.m_Max = bounds.m_Max + Vector3f(0.01f, 0.01f, 0.01f);
    }
    DeviceMatrices saved;
    SaveDeviceMatrices(saved);
    SetCameraDepthTexture(context);
    if (m_NormalsBuffer != nullptr)
        m_NormalsBuffer->SetGlobalShaderProperty("_CameraNormalsTexture");
    device.SetNormalizationMode(0, false);
    // RenderLight draws light shapes at world positions, so no object transform may remain from
    // the base pass.
    device.SetWorldMatrix(Matrix4x4f::identity);

    RenderSettings* settings = GetRenderSettingsPtr();
    if (settings != nullptr)
    {
        LightManager& lights = settings->GetLightManager();
        Light* main = lights.GetMainLight();
        lights.ForEachLight([&](Light& light) {
            // The main light is held back and drawn last; the shadow textures of the other lights
            // are released inside RenderLight.
            if (&light != main)
                RenderLight(context, light, false, fade, map, bounds, cullData);
        });
        if (main != nullptr)
        {
            m_MainShadowTexture = RenderLight(context, *main, true, fade, map, bounds, cullData);
            // The forward path may still read this texture after lighting, so it goes to the
            // context instead of being released here.
            if (m_MainShadowTexture != nullptr)
                context.AddTempTexture(m_MainShadowTexture);
        }
    }
    ClearShadowKeywords();
    SetGlobalVector("korvu_LightmapFade", fade);
    // Turns the stencil test off; otherwise the last light's mask and reference would also
    // restrict the final pass.
    device.SetStencilState(CreateStencil(false, 0xFF, 0xFF, kFuncAlways, kStencilOpKeep), 0);

    if (m_LightBuffer == nullptr)
    {
        // Nothing lit: a small buffer of full light.
        m_LightBuffer = TakeScreenBuffer(context, 16, 16);
        if (m_LightBuffer != nullptr)
        {
            // White is also what RenderLight clears the full-size buffer to before its first
            // light, so both cases start from the same value.
            RenderTexture::SetActive(m_LightBuffer);
            const float white[4] = {1, 1, 1, 1};
            device.Clear(kGfxClearColor, white, 1.0f, 0);
        }
    }
    RestoreDeviceMatrices(saved);
    return m_LightBuffer;
}

// Draws one light into m_LightBuffer, with shadows where they apply. Lights that cannot affect the
// picture return before the buffer is taken. The result is the main light's shadow texture, which
// the caller then owns, and null for other lights or when there are no shadows.
RenderTexture* DeferredPrePassRenderPath::RenderLight(RenderPathContext& context, Light& light, bool mainLight,
                                                       const Vector4f& fade, const StencilLayerMap& map,
                                                       const MinMaxAABB& bounds, ShadowCullData& cullData)
{
    const int lightmapping = light.GetEffectiveLightmapping();
    if (lightmapping == kLightmappingBakedOnly || light.GetCullingMask() == 0)
        return nullptr;
    Camera& camera = *context.camera;
    GfxDevice& device = GetGfxDevice();
    const int type = light.GetType();
    const Vector3f position = light.GetWorldPosition();
    const float range = light.GetRange();
    const Matrix4x4f& w2c = context.worldToCamera;
    // Distance along the view direction. Camera space looks down negative z, hence the sign:
    // positive is in front of the camera and negative behind it.
    const float distance = -(w2c[2] * position.x + w2c[6] * position.y + w2c[10] * position.z + w2c[14]);

    const QualitySetting* quality = CurrentQuality();
    const float shadowDistance = quality != nullptr ? quality->shadowDistance : 0.0f;
    bool beyond = false;
    if (type != kLightDirectional)
    {
        Plane frustum[6];
        ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), frustum);
        if (!IntersectSphereFrustum(position, range, frustum))
            return nullptr;
        // Nearest depth the light can reach. At distance 60 with range 15 that is 45, so with a
        // shadow distance of 40 the light is beyond it: an auto-lightmapped light is dropped,
        // others are drawn without shadows.
        const float nearest = distance - range;
        beyond = nearest > shadowDistance;
        if (nearest > camera.GetFar())
            return nullptr;
        if (lightmapping == kLightmappingAuto && beyond)
            return nullptr;
    }
    int shadowType = light.GetShadows();
    // Invalid bounds mean the base pass found nothing that could receive a shadow.
    if (beyond || !bounds.IsValid())
        shadowType = kShadowNone;

    Rectf rect;
    CalculateLightScreenRect(camera.GetWorldToClipMatrix(), light, rect);
    if (rect.width <= 0.00001f || rect.height <= 0.00001f)
        return nullptr;
    // Without the lighting shader there is nothing to draw the light with.
    Material* material = GetLightingMaterial();
    if (material == nullptr)
        return nullptr;

    if (m_LightBuffer == nullptr)
    {
        const Rectf pixels = camera.GetPixelRect();
        m_LightBuffer = TakeScreenBuffer(context, int(pixels.width), int(pixels.height));
        if (m_LightBuffer == nullptr)
            return nullptr;
        // Later lights draw to this same binding, so whatever switches targets in between has to
        // bind the buffer again.
        BindWithCameraDepth(context, m_LightBuffer);
        const float white[4] = {1, 1, 1, 1};
        // Clears colour alone: the attached depth and stencil are the base pass's and are needed
        // by the light tests.
        device.Clear(kGfxClearColor, white, 1.0f, 0);
    }
    m_LightsDrawn++;

    light.SetLightKeyword();
    const ColorRGBA& color = light.GetColor();
    const float intensity = light.GetIntensity();
    Tintwork::PropertySheet& globals = Tintwork::GetGlobalProperties();
    // Colour is scaled by intensity and then doubled, alpha included: a channel of 0.5 at
    // intensity 1.5 becomes 1.5.
    globals.SetVector(FastPropertyName("_LightColor"),
                      Vector4f(color.r * intensity * 2, color.g * intensity * 2, color.b * intensity * 2, color.a * intensity * 2));
    Matrix4x4f lightMatrix;
    light.GetLightMatrix(light.GetWorldToLightMatrix(), lightMatrix);
    if (type == kLightSpot || light.GetCookie() != nullptr)
        SetGlobalMatrix("_LightMatrix0", lightMatrix);
    Texture* cookie = light.GetCookie();
    // A spot light without its own cookie takes the one from the render settings. Other lights set
    // a null texture, which replaces the previous light's cookie.
    if (cookie == nullptr && type == kLightSpot)
    {
        RenderSettings* settings = GetRenderSettingsPtr();
        cookie = settings != nullptr ? settings->GetSpotCookie() : nullptr;
    }
    globals.SetTexture(FastPropertyName("_LightTexture0"), cookie);
    // The w component is the inverse squared range, so squared distance times w reaches 1 at the
    // edge of the range. A range of 10 gives 0.01; a zero range gives 0 and avoids the division.
    globals.SetVector(FastPropertyName("_LightPos"), Vector4f(position.x, position.y, position.z, range != 0.0f ? 1.0f / (range * range) : 0.0f));
    const Vector3f forward = light.GetForwardDirection();
    globals.SetVector(FastPropertyName("_LightDir"), Vector4f(forward.x, forward.y, forward.z, 0.0f));
    material->SetTexture(FastPropertyName("_LightTextureB0"), GetAttenuationTexture());

    // Shadows: spot and point lights sample their map, directional lights the map collected into
    // screen space.
    RenderTexture* shadowTexture = nullptr;
    const bool shadowsOn = quality != nullptr && quality->shadows != 0 && shadowDistance > 0.0f;
    if (shadowType != kShadowNone && shadowsOn && AreShadowsSupported())
    {
        SetShadowKeywords(type, shadowType, false, true);
        // Rendering and collecting the shadow map load their own matrices, while the light shapes
        // below need the camera's.
        DeviceMatrices matrices;
        SaveDeviceMatrices(matrices);
        Matrix4x4f worldToShadow[kMaxShadowCascades];
        shadowTexture = RenderShadowMap(cullData, bounds, light, worldToShadow);
        if (shadowTexture == nullptr)
        {
            // No map was rendered, so the light is drawn with the unshadowed shader variant.
            ClearShadowKeywords();
        }
        else
        {
            const ShadowSettings& shadows = light.GetShadowSettings();
            // Strength 0.8 gives 0.2 in x. CollectShadows reads the globals before the pass loop
            // below replaces this value with one that carries the fade terms.
            SetGlobalVector("_LightShadowData", Vector4f(1.0f - shadows.m_Strength, 0, 0, 0));
            if (type == kLightDirectional)
            {
                SetGlobalMatrix("_World2Shadow", worldToShadow[0]);
                SetShadowSplitParams(worldToShadow, cullData.splitDistances, cullData.splitSpheres);
                // Hands the map over: CollectShadows releases it or returns it, so the old pointer
                // is dropped here. The result can be null when the collecting shader is missing.
                shadowTexture = CollectShadows(context, shadowTexture, shadows.m_Softness, shadows.m_SoftnessFade,
                                               shadowType == kShadowSoft);
            }
            else if (type == kLightSpot)
            {
                SetGlobalMatrix("_World2Shadow", worldToShadow[0]);
            }
            if (shadowTexture != nullptr)
            {
                // Offsets of half a texel towards the four diagonals, for taking several samples
                // around a point. For a texture 1024 wide, 0.5 / 1024 is about 0.00049.
                const float w = float(shadowTexture->GetWidth());
                const float h = float(shadowTexture->GetHeight());
                SetGlobalVector("_ShadowOffsets0", Vector4f(-0.5f / w, -0.5f / h, 0, 0));
                SetGlobalVector("_ShadowOffsets1", Vector4f(0.5f / w, -0.5f / h, 0, 0));
                SetGlobalVector("_ShadowOffsets2", Vector4f(-0.5f / w, 0.5f / h, 0, 0));
                SetGlobalVector("_ShadowOffsets3", Vector4f(0.5f / w, 0.5f / h, 0, 0));
                material->SetTexture(FastPropertyName("_ShadowMapTexture"), shadowTexture);
            }
            // Shadow rendering switched the render target. The buffer is bound again without a
            // clear so that earlier lights stay in it.
            BindWithCameraDepth(context, m_LightBuffer);
        }
        RestoreDeviceMatrices(matrices);
        device.SetNormalizationMode(0, false);
    }
    else
    {
        ClearShadowKeywords();
    }

    // One pass with stencil base 2 and one with base 0, fewer for lights that are real-time only
    // or lightmapped without lightmaps in use.
    const bool realtimeOnly = lightmapping == kLightmappingRealtimeOnly;
    // References are these bases plus 1. The first pass tests mask 0x03 for 3, which selects
    // pixels that are not lightmapped; the second tests 0x07 for 1, which selects lightmapped
    // pixels within the shadow distance. A real-time only light needs one pass with mask 0x01 for
    // 1, which takes both kinds.
    int bases[2] = {2, 0};
    int passCount = 2;
    if (realtimeOnly)
    {
        bases[0] = 0;
        passCount = 1;
    }
    const float strength = light.GetShadowSettings().m_Strength;
    // 1.7321 is about the square root of three, the ratio of a cube's half diagonal to its half
    // side. With range 10 and near plane 0.3 the threshold is about 17.62; closer lights use a
    // screen quad, as the camera could be inside the shape or cut it with its near plane.
    const float threshold = range * 1.7321f + camera.GetNear() * 1.001f;
    for (int i = 0; i < passCount; i++)
    {
        const bool second = i == 1;
        if (!second || realtimeOnly)
        {
            SetGlobalVector("korvu_LightmapFade", Vector4f(fade.x, fade.y, 0, 0));
            SetGlobalVector("_LightShadowData", Vector4f(1.0f - strength, fade.y, fade.z, fade.w));
        }
        else
        {
            // Lightmapped pixels get the full fade in korvu_LightmapFade and none in the shadow
            // data; the first pass does the reverse with the z and w terms.
            SetGlobalVector("korvu_LightmapFade", fade);
            SetGlobalVector("_LightShadowData", Vector4f(1.0f - strength, fade.y, 0, 0));
        }
        // Set anew for each pass, after the fade constants that differ between the two.
        material->SetPass(0);
        const uint8_t readMask = uint8_t(CalculateLightStencilReadMask(light.GetCullingMask(), realtimeOnly, second, map));
        // The keep operation leaves the base pass's values intact for the second pass and for the
        // lights that follow.
        device.SetStencilState(CreateStencil(true, readMask, 0xFF, kFuncEqual, kStencilOpKeep), bases[i] + 1);

        // Distance is negative for a light behind the camera, so such lights take the quad as
        // well.
        if (type == kLightDirectional || distance <= threshold)
        {
            // A quad over the light's screen rectangle, each corner carrying its view ray.
            DeviceMatrices view;
            SaveDeviceMatrices(view);
            LoadFullScreenOrthoMatrix(0.0f, camera.GetFar(), true);
            // Slightly past the near plane; the same factor appears in the threshold above.
            const float nearDistance = camera.GetNear() * 1.001f;
            const float corners[4][2] = {{rect.x, rect.y}, {rect.x, rect.y + rect.height}, {rect.x + rect.width, rect.y + rect.height},
                                         {rect.x + rect.width, rect.y}};
            device.ImmediateBegin(kPrimitiveQuads);
            for (const auto& corner : corners)
            {
                const Vector3f ray = camera.ViewportToCameraPoint(corner[0], corner[1], nearDistance);
                device.ImmediateNormal(ray.x, ray.y, ray.z);
                device.ImmediateVertex(corner[0], corner[1], 0.0f);
            }
            device.ImmediateEnd();
            RestoreDeviceMatrices(view);
        }
        else
        {
            // The shape is centred on the light and scaled by its range, which relies on the
            // identity world matrix set in RenderLighting.
            DrawImmediateShape(position.x, position.y, position.z, range, type == kLightPoint ? kImmediateShapeSphere : kImmediateShapeCube);
        }
    }

    if (shadowTexture != nullptr && !mainLight)
    {
        GetRenderBufferManager().ReleaseTempBuffer(shadowTexture);
        return nullptr;
    }
    return mainLight ? shadowTexture : nullptr;
}

// Walks the same sorted entries as the base pass and draws their final passes into the camera's
// target. Batching follows the base pass, but the lightmap index and tiling must match too, while
// the stencil plays no part.
void DeferredPrePassRenderPath::RenderFinalPass(RenderPathContext& context, RenderQueueEntries& entries)
{
    GfxDevice& device = GetGfxDevice();
    device.SetNormalizationMode(0, false);
    RenderTexture::SetActive(context.camera->GetCurrentTargetTexture());
    if (m_LightBuffer != nullptr)
        m_LightBuffer->SetGlobalShaderProperty("_LightBuffer");
    else
        Tintwork::GetGlobalProperties().SetTexture(FastPropertyName("_LightBuffer"), GetWhiteTexture());
    // Restores the camera's view before the objects are drawn again with their own world matrices.
    device.SetViewMatrix(context.worldToCamera);

    LightmapSettings* lightmaps = GetLightmapSettingsPtr();
    PassState previous;
    int previousLightmap = -2;
    Vector4f previousTiling;
    int reuse = 0;
    Tintwork::Pass* lastPass = nullptr;
    for (const RenderQueueEntry& entry : entries)
    {
        VisibleRecord* record = entry.visibleRecord;
        if (record->node == nullptr)
            continue;
        const int subShader = PrePassSubShader(entry);
        // These entries are already in m_Leftovers, and drawing them here too would show them
        // twice.
        if (subShader < 0)
            continue;
        BaseRenderer& renderer = *record->node->renderer;
        PassState state;
        state.transformType = record->transformType;
        state.material = entry.material;
        state.shader = entry.shader;
        state.subShader = subShader;
        state.invScale = record->invScale;
        const int lightmapIndex = renderer.GetLightmapIndexSigned();
        // Statically batched objects use a neutral tiling of scale 1 and offset 0, so differences
        // between their own tilings do not split a batch.
        const Vector4f tiling = entry.staticBatchIndex != 0 ? Vector4f(1, 1, 0, 0) : renderer.GetLightmapTilingOffset();
        if (entry.staticBatchIndex != 0 && state.Matches(previous) && lightmapIndex == previousLightmap && tiling == previousTiling)
        {
            reuse++;
        }
        else
        {
            m_Batcher.Flush();
            previous = state;
            previousLightmap = lightmapIndex;
            previousTiling = tiling;
            reuse = 0;
        }
        SetScale(record->invScale);
        if (renderer.ApplyCustomProperties(entry.materialIndex))
        {
            m_Batcher.Flush();
            previous.material = nullptr;
            reuse = 0;
        }
        Tintwork::SubShader& sub = entry.shader->GetParsedForm()->GetSubShader(subShader);
        for (int p = 0; p < sub.GetPassCount(); p++)
        {
            Tintwork::Pass* pass = sub.GetPass(p);
            if (pass->GetLightMode() != Tintwork::kLightModePrePassFinal)
                continue;
            const ChannelAssigns* channels = m_Batcher.GetPendingChannels();
            // As in the base pass, sharing starts with the third matching object. It also needs
            // pending channels, and these are gone after a flush.
            if (pass != lastPass || reuse <= 1 || channels == nullptr)
            {
                if (pass != lastPass)
                    m_Batcher.Flush();
                // Lightmap state is set before the pass that uses it. Objects that skip this step
                // match the previous index and tiling, so the values in place still fit them.
                if (lightmaps != nullptr)
                    SetupObjectLightmaps(*lightmaps, lightmapIndex, tiling, false);
                channels = entry.material->SetPassWithShader(p, entry.shader, subShader);
                lastPass = pass;
            }
            if (channels != nullptr)
                m_Batcher.Add(renderer, entry.subset, channels, record->worldMatrix, record->transformType);
        }
    }
    m_Batcher.Flush();
}

// Turns a directional light's shadow map into a screen-space texture, using a full-screen quad. It
// takes over shadowMap: the map is released once collected, or returned unchanged if no target can
// be had. It leaves orthographic matrices and its own render target in place, so the caller must
// restore both.
RenderTexture* DeferredPrePassRenderPath::CollectShadows(RenderPathContext& context, RenderTexture* shadowMap, float softness,
                                                         float softnessFade, bool soft)
{
    Camera& camera = *context.camera;
    Material* material = GetHiddenShaderMaterial("Hidden/Internal-PrePassCollectShadows", "Internal-PrePassCollectShadows.shader");
    if (material == nullptr)
    {
        // Nothing can collect the map: the light goes unshadowed.
        GetRenderBufferManager().ReleaseTempBuffer(shadowMap);
        ClearShadowKeywords();
        return nullptr;
    }
    SetShadowKeywords(kLightDirectional, kShadowSoft, false, false);
    const Rectf pixels = camera.GetPixelRect();
    RenderTexture* collected = GetRenderBufferManager().GetTempBuffer(int(pixels.width), int(pixels.height), kDepthFormatNone,
                                                                      kRTFormatARGB32, false, false);
    // Ownership goes back to the caller along with the map.
    if (collected == nullptr)
        return shadowMap;
    RenderTexture::SetActive(collected);
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f, false);
    material->SetTexture(FastPropertyName("_ShadowMapTexture"), shadowMap);
    material->SetPass(0);
    // Each corner carries the camera-space point of that viewport corner on the far plane.
    Transform* transform = camera.GetGameObject().GetComponent<Transform>();
    // Takes the far-plane points from world into camera space. Scale is left out, so a scaled
    // camera object does not stretch the rays; without a Transform the points stay in world space.
    const Matrix4x4f worldToLocal = transform != nullptr ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
    GfxDevice& device = GetGfxDevice();
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    device.ImmediateBegin(kPrimitiveQuads);
    for (const auto& c : corners)
    {
        const Vector3f world = camera.ViewportToWorldPoint(Vector3f(c[0], c[1], camera.GetFar()));
        const Vector3f ray = worldToLocal.MultiplyPoint3(world);
        device.ImmediateTexCoord(0, c[0], c[1], 0.0f);
        device.ImmediateNormal(ray.x, ray.y, ray.z);
        // A depth of 0.1 lies inside the -1 to 100 range loaded above.
        device.ImmediateVertex(c[0], c[1], 0.1f);
    }
    device.ImmediateEnd();
    // The quad has been drawn by now, so the map is no longer needed.
    GetRenderBufferManager().ReleaseTempBuffer(shadowMap);
    SetShadowKeywords(kLightDirectional, kShadowSoft, true, true);
    // Hard shadows skip the blur and return the collected texture as it is.
    if (soft)
        return BlurScreenSpaceShadows(collected, camera.GetFar(), softness, softnessFade);
    return collected;
}

void DeferredPrePassRenderPath::SetCameraDepthTexture(RenderPathContext& context)
{
    // The base pass filled the camera target's depth; where the device keeps it as a texture the
    // lighting shaders read it back.
    RenderTexture* target = context.camera->GetCurrentTargetTexture();
    // Where the depth cannot be read as a texture, _CameraDepthTexture keeps whatever it was set
    // to before.
    if (!gGraphicsCaps.hasNativeDepthTexture || target == nullptr || !target->IsDepthTextureCreated())
        return;
    const int w = target->GetWidth(), h = target->GetHeight();
    // Passes the size together with its inverse, the step from one texel to the next: a width of
    // 1920 gives about 0.00052.
    Tintwork::GetGlobalProperties().SetTextureID(FastPropertyName("_CameraDepthTexture"), target->GetSecondaryTextureID(), w, h,
                                                 1.0f / float(w), 1.0f / float(h), 1.0f, 1.0f);
}

// Must come after the lighting stage, which publishes the normals buffer and, where available, the
// depth as global textures. Returns null if the shader or a buffer is missing, and on success
// leaves the new texture active, so the caller has to bind its own target again.
RenderTexture* DeferredPrePassRenderPath::CombineDepthNormals(RenderPathContext& context)
{
    Material* material = GetHiddenShaderMaterial("Hidden/Internal-CombineDepthNormals", "Internal-CombineDepthNormals.shader");
    if (material == nullptr)
        return nullptr;
    const Rectf pixels = context.camera->GetPixelRect();
    RenderTexture* texture = GetRenderBufferManager().GetTempBuffer(int(pixels.width), int(pixels.height), kDepthFormatNone,
                                                                    kRTFormatARGB32, false, false);
    if (texture == nullptr)
        return nullptr;
    RenderTexture::SetActive(texture);
    const float clear[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    GetGfxDevice().Clear(kGfxClearColor, clear, 1.0f, 0);
    // No source texture is passed; the material has to find its inputs elsewhere, such as in the
    // global textures.
    BlitWithMaterial(nullptr, texture, *material, 0);
    context.AddTempTexture(texture);
    texture->SetGlobalShaderProperty("_CameraDepthNormalsTexture");
    return texture;
}
