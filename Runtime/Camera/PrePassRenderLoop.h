#pragma once
// The deferred pre-pass lighting path: a base pass writes every opaque object's normals (and
// depth) into a screen-size buffer with stencil bits, a light pass accumulates every real-time
// light into a light buffer by drawing one screen-space shape per light, and a final pass draws
// the objects again reading the light buffer. Objects without a pre-pass sub-shader are handed to
// the forward path afterwards.
//
// Stencil bits written by the base pass: bit 0 a pre-pass object covers the pixel, bit 1 it is
// not lightmapped, bit 2 it lies beyond the shadow distance, bits 3 to 6 the first four layers
// that some light leaves out. Each light tests the bits so that it skips lightmapped pixels,
// pixels beyond the shadow distance and layers outside its culling mask.
//
// The normals buffer holds world-space normals as n * 0.5 + 0.5 with the shininess in alpha; the
// light buffer holds exp2(-light), so lights multiply into it and (1, 1, 1, 1) means no light.
// The hidden shaders and the objects' pre-pass passes agree on these encodings.

#include <cstdint>

#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/Filters/Mesh/DynamicBatcher.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector4.h"

class Light;
class LightManager;
class Material;
class RenderTexture;

// The layers that at least one light leaves out, with a stencil bit for each of the first four.
struct StencilLayerMap
{
    uint32_t mask = 0;
    int8_t bits[32];
    int count = 0;

    StencilLayerMap()
    {
        for (int8_t& bit : bits)
            bit = -1;
    }
};

// The complement of the AND of every light's non-zero culling mask.
uint32_t GetLightExcludedLayers(const LightManager& lights);
// Walking the mask from layer 0 up, the first four layers get stencil bits 3 to 6.
void BuildStencilLayerMap(uint32_t excludedLayers, StencilLayerMap& out);
// The base pass's stencil value of an object.
int CalculateDeferredStencilValue(bool lightmapped, bool beyondShadowDistance, int layer, const StencilLayerMap& map);
// The read mask of a light's stencil test: 0x01 (0x03 unless real-time only), 0x04 on the second
// pass, and the bits of the mapped layers outside the light's culling mask.
uint32_t CalculateLightStencilReadMask(uint32_t cullingMask, bool realtimeOnly, bool secondPass, const StencilLayerMap& map);
// Queue ascending, static batch index descending, material instance ID ascending, nearer first.
bool CompareDeferredEntries(const RenderQueueEntry& a, const RenderQueueEntry& b);

class DeferredPrePassRenderPath : public RenderPath
{
public:
    DeferredPrePassRenderPath();
    ~DeferredPrePassRenderPath() override;

    // Draws the opaque list through the three passes, then the leftovers through the forward path
    // of the context.
    void Run(RenderPathContext& context, RenderQueueEntries& entries, bool opaque) override;

    // What the last run left: the entries without a pre-pass sub-shader, the buffers (temporaries
    // of the camera render) and the main light's shadow texture.
    const RenderQueueEntries& GetLeftovers() const { return m_Leftovers; }
    RenderTexture* GetNormalsBuffer() const { return m_NormalsBuffer; }
    RenderTexture* GetLightBuffer() const { return m_LightBuffer; }
    RenderTexture* GetMainShadowTexture() const { return m_MainShadowTexture; }
    RenderTexture* GetDepthNormalsTexture() const { return m_DepthNormalsTexture; }
    int GetLightsDrawn() const { return m_LightsDrawn; }

    // The materials made from the hidden shaders, found by name; null without the shader.
    static Material* GetLightingMaterial();

private:
    RenderTexture* RenderBasePass(RenderPathContext& context, RenderQueueEntries& entries, const StencilLayerMap& map,
                                  MinMaxAABB& bounds);
    RenderTexture* RenderLighting(RenderPathContext& context, const Vector4f& fade, const StencilLayerMap& map,
                                  MinMaxAABB& bounds);
    RenderTexture* RenderLight(RenderPathContext& context, Light& light, bool mainLight, const Vector4f& fade,
                               const StencilLayerMap& map, const MinMaxAABB& bounds, struct ShadowCullData& cullData);
    void RenderFinalPass(RenderPathContext& context, RenderQueueEntries& entries);
    // The directional light's map collected into a screen-size texture (blurred for soft shadows);
    // the map goes back to the pool.
    RenderTexture* CollectShadows(RenderPathContext& context, RenderTexture* shadowMap, float softness, float softnessFade,
                                  bool soft);
    // Takes a screen-size temporary of the camera render and binds it with the camera target's depth.
    // The camera depth and normals of the base pass into one texture ("_CameraDepthNormalsTexture");
    // null without the combine shader.
    RenderTexture* CombineDepthNormals(RenderPathContext& context);
    // "_CameraDepthTexture": the camera target's depth, where the device keeps it as a texture.
    void SetCameraDepthTexture(RenderPathContext& context);
    RenderTexture* TakeScreenBuffer(RenderPathContext& context, int width, int height);
    void BindWithCameraDepth(RenderPathContext& context, RenderTexture* texture);

    DynamicBatcher m_Batcher;
    RenderQueueEntries m_Leftovers;
    RenderTexture* m_NormalsBuffer = nullptr;
    RenderTexture* m_LightBuffer = nullptr;
    RenderTexture* m_MainShadowTexture = nullptr;
    RenderTexture* m_DepthNormalsTexture = nullptr;
    int m_LightsDrawn = 0;
};
