#pragma once
// Shadow maps: for one shadow-casting light and one camera, the map size the device memory
// allows, the cascaded splits of directional lights, the casters that can throw shadows into the
// visible part of the scene, and drawing them with their shadow caster passes into a temporary
// render texture (six cube faces for point lights, one to four tiles for directional lights, one
// view for spot lights). The world-to-shadow matrices go to the receiving side (ShadowReceiving).

#include <cstdint>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"

class BaseRenderer;
class Camera;
class IntermediateRenderers;
class Light;
class RenderTexture;
struct SceneNode;
namespace Tintwork
{
class Pass;
class PropertySheet;
}

enum
{
    kMaxShadowCascades = 4,
    kShadowLayerCount = 32,
};

// The per-camera shadow record the render paths fill before rendering any shadow map.
struct ShadowCullData
{
    Matrix4x4f shadowRangeClipToWorld; // inverse of (projection with far at the shadow distance x world-to-camera)
    Matrix4x4f worldToClip;
    Vector3f eyePosition;
    Vector3f viewDirection; // the camera transform's +Z in world space
    Camera* camera = nullptr;
    IntermediateRenderers* oneFrameRenderers = nullptr;
    float layerCullDistances[kShadowLayerCount] = {}; // relative to the far plane; 0: none
    float farPlaneOffset = 0.0f;
    // Camera frustum with the far plane at the shadow distance, then planes 0..4 again and the
    // plane at the camera's far clip.
    Plane shadowRangePlanes[6];
    Plane cameraCullPlanes[6];
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    float shadowDistance = 0.0f;
    int32_t splitCount = 1;
    float splitDistances[kMaxShadowCascades + 1] = {};
    float splitFractions[kMaxShadowCascades + 1] = {};
    Vector4f splitSpheres[kMaxShadowCascades];
    float viewWidth = 0.0f;
    float viewHeight = 0.0f;
    int32_t resolutionShift = 0; // 3 - resolution (0 very high .. 3 low)
    uint32_t casterLayerMask = 0;
    bool excludeLightmapped = false;
};

// A renderer that casts into the map, with its range of the caster pass list.
struct ShadowCasterRecord
{
    SceneNode* node;
    BaseRenderer* renderer;
    int32_t firstPass;
    int32_t endPass;
    uint32_t skipFlags; // bit 0: not drawn into the current face or split
};

struct ShadowCasterPass
{
    int32_t subsetIndex;
    int32_t materialIndex;
    Tintwork::Pass* pass;
    const Tintwork::PropertySheet* properties;
};

typedef dynamic_array<ShadowCasterRecord> ShadowCasters;
typedef dynamic_array<ShadowCasterPass> ShadowCasterPasses;

// min(camera far, the quality level's shadow distance).
float GetShadowDistanceForCamera(Camera& camera);
// Inverse of (the camera's projection with its far plane at the distance x world-to-camera).
void CalculateShadowRangeClipToWorld(Camera& camera, float shadowDistance, Matrix4x4f& out);
// The camera's frustum planes with the far plane replaced by one facing back along the view
// direction at the shadow distance from the eye.
void SetupShadowRangePlanes(Camera& camera, const Vector3f& eye, const Vector3f& viewDirection, float shadowDistance,
                            Plane out[6]);
void SetupShadowCullData(Camera& camera, const Vector3f& eye, ShadowCullData& out, bool excludeLightmapped);

// Split fractions and distances for the split count (fractions 0 and 1 at the ends; counts 2
// and 4 have fixed inner fractions); entries past the count up to index 4 grow by 1.1.
void CalculateSplitDistances(float nearPlane, float shadowDistance, int splitCount, float fractions[kMaxShadowCascades + 1],
                             float distances[kMaxShadowCascades + 1]);
// Resolution shift, caster mask, split count, distances and fractions, reset split spheres; the
// world-to-shadow matrices from the split count on are zeroed.
void CalculateShadowSplits(ShadowCullData& data, const Light& light, Matrix4x4f matrices[kMaxShadowCascades]);
// Width of the light's shadow map in pixels before the memory fit.
int CalculateShadowMapSize(const ShadowCullData& data, Light& light);
// The light's volume on the screen in viewport units (directional lights cover the whole view).
void CalculateLightScreenRect(const Matrix4x4f& worldToClip, Light& light, Rectf& out);

// The render-texture format of the light's map: 0 (colour-encoded cube) for point lights, else 3
// (native shadow map) when the device has them, else 1 (depth).
int GetShadowMapFormat(int lightType);
// Bytes per pixel of the format's colour buffer as the memory fit counts them.
int GetShadowMapColorBytes(int format);
// Halves width and height while the map does not fit 30 % of the video memory left; false when a
// side reaches 4 pixels or less.
bool FitShadowMapToMemory(int& width, int& height, int colorBytes, bool cube);

// The renderers that can cast into the light's map; false when there are none.
bool CullShadowCasters(Light& light, MinMaxAABB& castersBounds, ShadowCasters& casters, ShadowCasterPasses& passes,
                       ShadowCullData& data, int frame);
void RenderShadowCasters(const Vector3f& direction, ShadowCasters& casters, const ShadowCasterPasses& passes);

// Renders the light's shadow map for the camera; null when the light casts no shadow this frame.
// The texture comes from the temporary pool and goes back through the caller.
RenderTexture* RenderShadowMap(ShadowCullData& data, const MinMaxAABB& receiversBounds, Light& light,
                               Matrix4x4f outWorldToShadow[kMaxShadowCascades]);

// Face set-ups; each returns the view-projection used for culling.
void SetupPointLightShadowFace(int face, const Vector3f& position, float range, Matrix4x4f& outViewProjection);
void SetupSpotShadowMatrices(Light& light, Matrix4x4f& outWorldToShadow, Matrix4x4f& outViewProjection);
bool SetupDirectionalSplit(const MinMaxAABB& castersBounds, ShadowCullData& data, int split, Light& light,
                           const MinMaxAABB& receiversBounds, int tileWidth, int tileHeight, Matrix4x4f& outWorldToShadow,
                           Matrix4x4f& outViewProjection);
