#pragma once
// The forward path: one list of queue entries drawn with per-pixel lights. Each entry gets a
// sub-shader (the forward one, else the vertex-lit one as a fallback), the lights that reach it
// (Light manager), and one pass item per pass that applies; the items are sorted and drawn: base
// passes with the main light, SH and vertex lights, one additive pass per further pixel light.
//
// The pieces the vertex-lit path shares live here too: object records, pass items with their
// orders, and the walk over the render manager's queue callbacks.

#include <cstdint>

#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/Camera/Shadows.h"
#include "Runtime/Filters/Mesh/DynamicBatcher.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector4.h"

class RenderTexture;

struct ForwardObjectRecord
{
    float invScale;
    int32_t lightListOffset; // into the path's light buffer; -1 when the entry is not drawn
    int32_t subShaderIndex;
};

// One pass of one entry. Forward keys: bits 0-7 pass, 8-15 light mode, 24 first accepted pass of
// the entry, 25 the entry has two or more accepted passes. Vertex-lit keys use bits 16 and 17 for
// the last two.
struct RenderPassItem
{
    int32_t entryIndex;
    uint32_t key;
};

enum
{
    kForwardKeyFirstPass = 1u << 24,
    kForwardKeyMultiPass = 1u << 25,
    kVertexLitKeyFirstPass = 1u << 16,
    kVertexLitKeyMultiPass = 1u << 17,
};

// The pass item orders, first difference decides; `firstPassBit` is the key's first-pass bit.
// Opaque: queue, first passes first, static batch, material index (unbatched), material, pass,
// nearer first, entry. Transparent: queue, farther first, then the opaque order without distance.
bool ComparePassItemsOpaque(const RenderQueueEntry* entries, const RenderPassItem& a, const RenderPassItem& b,
                            uint32_t firstPassBit);
bool ComparePassItemsTransparent(const RenderQueueEntry* entries, const RenderPassItem& a, const RenderPassItem& b,
                                 uint32_t firstPassBit);
// Sorts a path's pass items in the opaque or the transparent order.
void SortPassItems(dynamic_array<RenderPassItem>& items, const RenderQueueEntry* entries, bool opaque,
                   uint32_t firstPassBit);

// Whether a forward-path pass is drawn (in forward or in vertex-lit fallback mode).
bool IsForwardPassUsed(int lightMode, int requiredOptions, int currentOptions, bool lightmapped, bool rgbmLightmaps,
                       bool vertexLitFallback, bool hasPixelLights);
// Whether a vertex-lit pass is drawn.
bool IsVertexLitPassUsed(int lightMode, int requiredOptions, int currentOptions, bool lightmapped, bool rgbmLightmaps);
// The device decodes RGBM lightmaps in its texture stages.
bool UseRGBMLightmapPasses();
// Bit 0: soft vegetation is on in the current quality level.
int GetCurrentPassOptions();

// Runs the render manager's queue callbacks (projectors, halos ...) between the queues of a list.
class QueueCallbackWalker
{
public:
    // From the first callback; `skip` makes every call do nothing.
    void Begin(int rangeStart, int rangeEnd, bool skip);
    // Runs each callback not yet passed whose queue is at most `queue` (and in the range).
    void RunUpTo(int queue);
    // Runs the callbacks left whose queue lies in the range.
    void RunRest();

private:
    const RenderManager::CustomRenderables* m_Callbacks = nullptr;
    RenderManager::CustomRenderables::const_iterator m_Position;
    int m_RangeStart = 0;
    int m_RangeEnd = 0;
};

struct ForwardDrawState
{
    int transformType = -1;
    float invScale = 0.0f;
    Material* material = nullptr;
    Shader* shader = nullptr;
    int subShaderIndex = -1;
    int lightMode = 10;
    int passIndex = -1;
    const ForwardLightSet* lightSet = nullptr;
    int receivesShadows = -1;
    int lightmapIndex = -1;
    Vector4f lightmapST{0, 0, 0, 0};
};

// A shadow-casting pixel light of the objects drawn: the bounds of its receivers, then its map.
struct ShadowedLightRecord
{
    Matrix4x4f worldToShadow;
    MinMaxAABB receiverBounds;
    Light* light;
    RenderTexture* texture; // null until rendered
};

// _World2Shadow, _ShadowMapTexture, the shadow data and fade vectors and the four sample offsets
// of a shadow texture for the receivers' passes.
void SetupShadowReceiverParams(const Matrix4x4f& worldToShadow, RenderTexture* texture, Camera& camera, float strength,
                               bool dualLightmapsInForward);
// Spot and point lights whose whole range lies beyond the shadow distance cast no shadows here.
bool IsLightBeyondShadowDistance(const Matrix4x4f& worldToCamera, float shadowDistance, const Light& light);

bool SameForwardLightSet(const ForwardLightSet* a, const ForwardLightSet* b);
bool SameForwardDrawState(const ForwardDrawState& a, const ForwardDrawState& b);
// |m[2]| ex + |m[6]| ey + |m[10]| ez: the half depth of a box seen by the camera.
float ProjectedDepthExtent(const Matrix4x4f& worldToCamera, const Vector3f& extent);

class ForwardRenderPath : public RenderPath
{
public:
    ForwardRenderPath();

    void Run(RenderPathContext& context, RenderQueueEntries& entries, bool opaque) override;
    // The entries the deferred path leaves, drawn after its lighting with its shadow texture.
    void RunAfterPrePass(RenderPathContext& context, RenderQueueEntries& entries, bool opaque,
                         RenderTexture* prePassShadowTexture);

    // Inspection for tests: the items of the last run in draw order, and the light sets.
    const dynamic_array<RenderPassItem>& GetPassItems() const { return m_Items; }
    const dynamic_array<ForwardObjectRecord>& GetObjectRecords() const { return m_Objects; }
    const ForwardLightSet* GetLightSet(int entryIndex) const;

    const dynamic_array<ShadowedLightRecord>& GetShadowedLights() const { return m_ShadowedLights; }
    Light* GetMainShadowedLight() const { return m_MainShadowedLight; }
    const MinMaxAABB& GetReceiverBounds() const { return m_ReceiverBounds; }

private:
    void Build(RenderPathContext& context, RenderQueueEntries& entries, bool opaque);
    void DrawPassItems(RenderTexture* prePassShadowTexture, bool afterPrePass);
    void DrawThroughBatcher(const RenderQueueEntry& entry, int passIndex, int subShaderIndex);
    void AddShadowedPixelLights(const ForwardLightSet& lights, const AABB& bounds);
    // The texture a receiver samples for the light: a screen-space one for directional lights, the
    // map itself for others; null when the light casts no shadow this frame.
    RenderTexture* RenderLightShadow(ShadowCullData& cullData, Light& light, Matrix4x4f& outWorldToShadow,
                                     const MinMaxAABB& receiverBounds, bool softAllowed, bool dualLightmapsInForward);
    RenderTexture* CollectScreenSpaceShadows(RenderTexture* shadowMap, Light& light,
                                             const Matrix4x4f matrices[kMaxShadowCascades],
                                             const ShadowCullData& cullData, bool softAllowed, bool dualLightmapsInForward);

    RenderPathContext* m_Context = nullptr;
    RenderQueueEntries* m_Entries = nullptr;
    dynamic_array<ForwardObjectRecord> m_Objects;
    LightListBuffer m_LightSets;
    LightListBuffer m_Scratch;
    dynamic_array<RenderPassItem> m_Items;
    QueueCallbackWalker m_Callbacks;
    DynamicBatcher m_Batcher;
    float m_ShadowDistance = 0.0f;
    int m_QualityShadows = 0;
    bool m_ShadowsOn = false;
    dynamic_array<ShadowedLightRecord> m_ShadowedLights;
    MinMaxAABB m_ReceiverBounds;
    dynamic_array<int> m_ReceivingEntries;
    Light* m_MainShadowedLight = nullptr;
};
