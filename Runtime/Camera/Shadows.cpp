/*
 * Renders the shadow map of one light and computes the matrices that receivers sample it with.
 * RenderShadowMap drives the work: it sets splits and resolution, sizes the map to fit memory,
 * takes a temporary texture, collects casters and draws them per cube face, cascade tile or single
 * spot view. ShadowCullData carries the state between these steps. SetupShadowCullData fills it
 * from the camera, then CalculateShadowSplits adds the split data that sizing and the directional
 * set-up read, so this order must be kept.
 */
#include "Runtime/Camera/Shadows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/ShadowReceiving.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/Shader.h"
#include "External/tintwork/Library/PropertySheet.h"

namespace
{
// From this much video memory on, CalculateShadowMapSize allows maps twice as large on each side
// for every light type.
constexpr float kHighVideoMemoryMB = 480.0f;

const QualitySetting* CurrentQuality()
{
    // Null without quality settings. Callers then fall back to resolution 0, a single split and
    // projection kind 1.
    QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? &quality->GetCurrent() : nullptr;
}

void SetBuiltinVector(const char* name, const Vector4f& value)
{
    // A name that is not a built-in vector is ignored.
    int slot = -1;
    if (FindBuiltinVectorParam(name, &slot))
        Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(slot) = value;
}

// The map size from a screen extent in pixels: the next power of two at or above it, shifted
// right, within [minimum, limit]. The extent is clamped before it becomes an integer: past
// limit << shift every extent gives the limit, and a huge or invalid one must not overflow.
int ShadowSizeFromExtent(float extent, int shift, int minimum, int limit)
{
    // An extent of 900 with shift 1, minimum 16 and limit 1024 is below the cap of 2048, rounds up
    // to 1024 and is shifted to 512. The test written as !(extent > 0) also catches NaN, which
    // would slip through extent <= 0. In the last step the limit wins over the minimum.
    const float cap = float(std::max(limit, 1)) * float(1 << shift);
    if (!(extent > 0.0f))
        extent = 0.0f;
    if (extent > cap)
        extent = cap;
    const int size = int(NextPowerOfTwo(uint32_t(extent)) >> shift);
    return std::min(std::max(size, minimum), limit);
}

// The light's axes from its world-to-light matrix (rows: right, up, forward).
void GetLightAxes(const Light& light, Vector3f& right, Vector3f& up, Vector3f& forward)
{
    // The matrix is stored by columns, so row r sits at r, r + 4 and r + 8. The inverse of a
    // rotation is its transpose, which is why the rows of world-to-light are the light's axes in
    // world space.
    const Matrix4x4f& m = light.GetWorldToLightMatrix();
    right = Vector3f(m[0], m[4], m[8]);
    up = Vector3f(m[1], m[5], m[9]);
    forward = Vector3f(m[2], m[6], m[10]);
}

typedef dynamic_array<Vector3f> Polygon;

// Keeps the part of the polygon on the positive side of the plane.
void ClipPolygon(const Polygon& in, const Plane& plane, Polygon& out)
{
    // Walks the edges, keeping inside points and adding a point where an edge crosses the plane.
    // The output is emptied first, so it must not be the input polygon. An empty input gives an
    // empty output.
    out.resize_uninitialized(0);
    const size_t n = in.size();
    for (size_t i = 0; i < n; i++)
    {
        const Vector3f& a = in[i];
        const Vector3f& b = in[(i + 1) % n];
        const float da = plane.GetDistanceToPoint(a);
        const float db = plane.GetDistanceToPoint(b);
        if (da >= 0.0f)
            out.push_back(a);
        if ((da >= 0.0f) != (db >= 0.0f))
        {
            // The signs differ here, so da - db cannot be zero. With da = 1 and db = -3, t is 0.25
            // and the crossing lies a quarter of the way from a to b.
            const float t = da / (da - db);
            out.push_back(a + (b - a) * t);
        }
    }
}

// The eight corners of the part of a frustum (clip-to-world or camera space corners of the
// clip cube) between two depth fractions.
void GetFrustumSliceCorners(const Vector3f full[8], float nearFraction, float farFraction, Vector3f out[8])
{
    // full[0..3] near corners, full[4..7] the far corners in the same order.
    for (int i = 0; i < 4; i++)
    {
        // Depth grows linearly along these side edges, so one fraction on all four gives a cut
        // parallel to the near plane. Fractions 0 and 1 return the full frustum.
        const Vector3f edge = full[i + 4] - full[i];
        out[i] = full[i] + edge * nearFraction;
        out[i + 4] = full[i] + edge * farFraction;
    }
}

// Writes left-bottom, right-bottom, right-top, left-top, first at clip z -1 and then at +1. The
// slice, edge and face tables elsewhere index corners in this order, so it cannot change alone.
void GetClipCubeCorners(const Matrix4x4f& clipToSpace, Vector3f out[8])
{
    const float xs[4] = {-1, 1, 1, -1};
    const float ys[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; i++)
    {
        clipToSpace.PerspectiveMultiplyPoint3(Vector3f(xs[i], ys[i], -1.0f), out[i]);
        clipToSpace.PerspectiveMultiplyPoint3(Vector3f(xs[i], ys[i], 1.0f), out[i + 4]);
    }
}

// T: clip space to texture space (x, y and z scaled by 0.5 and moved by 0.5).
Matrix4x4f ClipToTextureMatrix()
{
    Matrix4x4f t;
    t.SetIdentity();
    t[0] = t[5] = t[10] = 0.5f;
    t[12] = t[13] = t[14] = 0.5f;
    return t;
}

Matrix4x4f Multiply(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    MultiplyMatrices4x4(a, b, out);
    return out;
}

void SetProjectionParams(float nearPlane, float farPlane)
{
    SetBuiltinVector("_ShadowProjectionParams", Vector4f(0.0f, nearPlane, farPlane, 0.0f));
}

void ClearShadowTarget()
{
    // Depth 1 and white are the largest values the target can hold, so texels that no caster
    // covers read as farthest from the light and therefore unshadowed.
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    GetGfxDevice().Clear(kGfxClearColor | kGfxClearDepth | kGfxClearStencil, white, 1.0f, 0);
}

// Sets each caster's skip flag unless its bounds meet the first four planes.
void SetCasterSkipFlags(ShadowCasters& casters, const Matrix4x4f& viewProjection)
{
    // Run again for each cube face or split before the casters are drawn, since the flags describe
    // only the view given here. Only bit 0 changes. A caster without a node is always skipped.
    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanes(viewProjection, planes);
    for (ShadowCasterRecord& caster : casters)
    {
        const bool inside = caster.node != nullptr && IntersectAABBPlanes(caster.node->worldAABB, planes, 4);
        caster.skipFlags = inside ? (caster.skipFlags & ~1u) : (caster.skipFlags | 1u);
    }
}
}

// --- Cull data ------------------------------------------------------------------------------------

float GetShadowDistanceForCamera(Camera& camera)
{
    // Shadows cannot reach past the far plane: far 30 with a shadow distance of 50 gives 30.
    return std::min(camera.GetFar(), GetShadowDistance());
}

void CalculateShadowRangeClipToWorld(Camera& camera, float shadowDistance, Matrix4x4f& out)
{
    // Rebuilds the camera's projection with the shadow distance as its far plane, so that the
    // inverse maps the clip cube's corners to the corners of the shadow range. It is built from
    // the field of view or orthographic size and the aspect. If the product cannot be inverted,
    // the result is the identity.
    Matrix4x4f projection;
    if (camera.GetOrthographic())
    {
        const float size = camera.GetOrthographicSize();
        const float aspect = camera.GetAspect();
        projection.SetOrtho(-size * aspect, size * aspect, -size, size, camera.GetNear(), shadowDistance);
    }
    else
    {
        projection.SetPerspective(camera.GetFieldOfView(), camera.GetAspect(), camera.GetNear(), shadowDistance);
    }
    const Matrix4x4f worldToClip = Multiply(projection, camera.GetWorldToCameraMatrix());
    if (!Matrix4x4f::Invert(worldToClip, out))
        out.SetIdentity();
}

void SetupShadowRangePlanes(Camera& camera, const Vector3f& eye, const Vector3f& viewDirection, float shadowDistance,
                            Plane out[6])
{
    ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), out);
    // The normal points back at the eye, so the inside is positive as for the other planes. For an
    // eye at the origin looking along +Z and a distance of 50, a point at z = 10 has distance 40
    // and one at z = 60 has -10.
    out[kPlaneFrustumFar].SetNormalAndPosition(-viewDirection, eye + viewDirection * shadowDistance);
}

void SetupShadowCullData(Camera& camera, const Vector3f& eye, ShadowCullData& out, bool excludeLightmapped)
{
    Transform* transform = camera.GetGameObject().GetComponent<Transform>();
    const Vector3f viewDirection =
        transform != nullptr ? NormalizeSafe(transform->TransformDirection(Vector3f(0, 0, 1))) : Vector3f(0, 0, 1);
    const Rectf rect = camera.GetPixelRect();
    // The camera and its list of one-frame renderers are kept as plain pointers, so the data must
    // not be used after the camera is gone.
    out.camera = &camera;
    out.oneFrameRenderers = &camera.GetIntermediateRenderers();
    out.eyePosition = eye;
    out.viewDirection = viewDirection;
    out.worldToClip = camera.GetWorldToClipMatrix();
    out.viewWidth = rect.width;
    out.viewHeight = rect.height;
    out.nearPlane = camera.GetNear();
    out.farPlane = camera.GetFar();
    out.shadowDistance = GetShadowDistanceForCamera(camera);
    camera.GetLayerCullDistanceOffsets(out.layerCullDistances);
    // This equals far + Dot(eye, viewDirection), the d of the plane that faces back along the view
    // at the camera's far distance.
    out.farPlaneOffset = camera.GetFar() - Dot(eye, -viewDirection);
    CalculateShadowRangeClipToWorld(camera, out.shadowDistance, out.shadowRangeClipToWorld);
    SetupShadowRangePlanes(camera, eye, viewDirection, out.shadowDistance, out.shadowRangePlanes);
    // The two plane sets differ only in the last plane: the shadow distance in shadowRangePlanes,
    // the camera's full far distance here.
    for (int i = 0; i < 5; i++)
        out.cameraCullPlanes[i] = out.shadowRangePlanes[i];
    out.cameraCullPlanes[5].SetNormalAndPosition(-viewDirection, eye + viewDirection * camera.GetFar());
    out.casterLayerMask = camera.GetCullingMask();
    out.excludeLightmapped = excludeLightmapped;
}

// --- Splits and sizes -----------------------------------------------------------------------------

void CalculateSplitDistances(float nearPlane, float shadowDistance, int splitCount, float fractions[kMaxShadowCascades + 1],
                             float distances[kMaxShadowCascades + 1])
{
    // Four splits cut the range in widths of 1, 2, 4 and 8 fifteenths, so near splits get more
    // texels per unit. With near 0.3 and a shadow distance of 150.3 the distances are 0.3, 10.3,
    // 30.3, 70.3 and 150.3. Two splits cut it at one third.
    splitCount = std::clamp(splitCount, 1, int(kMaxShadowCascades));
    for (int i = 0; i <= kMaxShadowCascades; i++)
        fractions[i] = 0.0f;
    fractions[splitCount] = 1.0f;
    if (splitCount == 2)
    {
        fractions[1] = 1.0f / 3.0f;
    }
    else if (splitCount == 4)
    {
        fractions[1] = 1.0f / 15.0f;
        fractions[2] = 3.0f / 15.0f;
        fractions[3] = 7.0f / 15.0f;
    }
    for (int i = 0; i <= splitCount; i++)
        distances[i] = nearPlane + (shadowDistance - nearPlane) * fractions[i];
    // Entries past the last split each grow by a tenth, so the unused ranges handed to the shaders
    // lie beyond the shadow distance. After a last distance of 30.3 come 33.33 and 36.663.
    for (int i = splitCount + 1; i <= kMaxShadowCascades; i++)
    {
        fractions[i] = fractions[i - 1] * 1.1f;
        distances[i] = distances[i - 1] * 1.1f;
    }
}

void CalculateShadowSplits(ShadowCullData& data, const Light& light, Matrix4x4f matrices[kMaxShadowCascades])
{
    const QualitySetting* quality = CurrentQuality();
    // Only a directional light seen by a perspective camera can get more than one split.
    const bool cascades = light.GetType() == kLightDirectional && data.camera != nullptr && !data.camera->GetOrthographic();
    int resolution = light.GetShadowSettings().m_Resolution;
    // A resolution of -1 on the light means that the quality setting decides.
    if (resolution == -1)
        resolution = quality != nullptr ? quality->shadowResolution : 0;
    // The map size is later shifted right by this: resolution 3 gives shift 0 and the full size,
    // resolution 0 gives shift 3 and an eighth of it on each side.
    data.resolutionShift = 3 - std::clamp(resolution, 0, 3);
    if (data.camera != nullptr)
        data.casterLayerMask = data.camera->GetCullingMask();
    data.splitCount = cascades && quality != nullptr ? std::clamp(quality->shadowCascades, 1, int(kMaxShadowCascades)) : 1;
    CalculateSplitDistances(data.nearPlane, data.shadowDistance, data.splitCount, data.splitFractions, data.splitDistances);
    // A squared radius of minus infinity contains no point, so splits that never get a sphere
    // match nothing. Only the stable fit overwrites these values, in
    // CalculateDirectionalSplitMatrices.
    for (int i = 0; i < kMaxShadowCascades; i++)
        data.splitSpheres[i].Set(0.0f, 0.0f, 0.0f, -std::numeric_limits<float>::infinity());
    // Clears the matrices of unused splits only. Those in use are written later by the spot or
    // directional set-up; a point light leaves entry 0 as the caller passed it.
    for (int i = data.splitCount; i < kMaxShadowCascades; i++)
        for (int e = 0; e < 16; e++)
            matrices[i][e] = 0.0f;
}

int CalculateShadowMapSize(const ShadowCullData& data, Light& light)
{
    const bool high = gGraphicsCaps.videoMemoryMB >= kHighVideoMemoryMB;
    const int shift = data.resolutionShift;
    switch (light.GetType())
    {
    case kLightSpot:
    {
        const int limit = std::min(high ? 2048 : 1024, gGraphicsCaps.maxRenderTextureSize);
        Rectf rect;
        CalculateLightScreenRect(data.worldToClip, light, rect);
        // A spot light covering half of a 1920 by 1080 view in each direction has an extent of 960
        // * 2 = 1920 pixels. With shift 1 that becomes 2048 and then 1024. A light wholly off
        // screen has an empty rectangle and gets the minimum of 16.
        const float extent = std::max(data.viewWidth * rect.width, data.viewHeight * rect.height) * 2.0f;
        return ShadowSizeFromExtent(extent, shift, 16, limit);
    }
    case kLightDirectional:
    {
        const int limit = std::min(high ? 4096 : 2048, gGraphicsCaps.maxRenderTextureSize);
        // The clamp comes before the cast because converting a float beyond the range of int is
        // undefined. A side of 1920 gives 7296, rounded to 8192; shift 1 makes it 4096 and shift 2
        // makes it 2048.
        const float side = std::clamp(std::max(data.viewWidth, data.viewHeight), 0.0f, 1.0e6f);
        return ShadowSizeFromExtent(float(int(side)) * 3.8f, shift, 32, limit);
    }
    case kLightPoint:
    {
        // The limit is lower than for the other lights, and the extent is not doubled, as this
        // size is paid for six faces.
        const int limit = std::min(high ? 1024 : 512, gGraphicsCaps.maxCubeMapSize);
        Rectf rect;
        CalculateLightScreenRect(data.worldToClip, light, rect);
        const float extent = std::max(data.viewWidth * rect.width, data.viewHeight * rect.height);
        return ShadowSizeFromExtent(extent, shift, 16, limit);
    }
    default:
        return 128;
    }
}

// Gives the bounding rectangle of the light's volume in viewport units, where 0 to 1 spans the
// view. Polygons around the volume are clipped at the near plane, projected and bounded. The
// result is not cut to the view, so a light that reaches past the edges yields a width or height
// above 1.
void CalculateLightScreenRect(const Matrix4x4f& worldToClip, Light& light, Rectf& out)
{
    const int type = light.GetType();
    if (type == kLightDirectional)
    {
        out = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
        return;
    }
    const Vector3f position = light.GetWorldPosition();
    const float range = light.GetRange();
    Vector3f right, up, forward;
    GetLightAxes(light, right, up, forward);

    // The light volume as polygons.
    std::vector<Polygon> polygons;
    auto addQuad = [&](const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& d) {
        polygons.emplace_back();
        Polygon& p = polygons.back();
        p.push_back(a);
        p.push_back(b);
        p.push_back(c);
        p.push_back(d);
    };
    if (type == kLightSpot)
    {
        const float cotan = light.GetCotanHalfSpotAngle();
        // Half the base of a pyramid that encloses the cone, range * tan(half angle): range 10
        // with a cotangent of 1 gives 10. A cotangent of 0 would divide by zero and gives a flat
        // volume instead.
        const float half = cotan != 0.0f ? range / cotan : 0.0f;
        const Vector3f center = position + forward * range;
        const Vector3f corners[4] = {center - right * half - up * half, center + right * half - up * half,
                                     center + right * half + up * half, center - right * half + up * half};
        for (int i = 0; i < 4; i++)
        {
            polygons.emplace_back();
            Polygon& p = polygons.back();
            p.push_back(position);
            p.push_back(corners[i]);
            p.push_back(corners[(i + 1) % 4]);
        }
        addQuad(corners[0], corners[1], corners[2], corners[3]);
    }
    else
    {
        Vector3f c[8];
        // Bit 0 of i selects x, bit 1 y and bit 2 z. The quads below list corners in order round
        // each face, since ClipPolygon treats neighbours in the list as edges.
        for (int i = 0; i < 8; i++)
            c[i] = position + Vector3f(i & 1 ? range : -range, i & 2 ? range : -range, i & 4 ? range : -range);
        addQuad(c[0], c[1], c[3], c[2]);
        addQuad(c[4], c[5], c[7], c[6]);
        addQuad(c[0], c[1], c[5], c[4]);
        addQuad(c[2], c[3], c[7], c[6]);
        addQuad(c[0], c[2], c[6], c[4]);
        addQuad(c[1], c[3], c[7], c[5]);
    }

    Plane nearPlane;
    ExtractNearPlane(worldToClip, nearPlane);
    // A slightly larger d keeps points that rounding puts just behind the plane.
    nearPlane.d += std::fabs(nearPlane.d) * 0.0001f;
    float minX = std::numeric_limits<float>::infinity(), minY = minX;
    float maxX = -minX, maxY = -minX;
    Polygon clipped;
    for (const Polygon& polygon : polygons)
    {
        // Clipping must come before the perspective division: a point behind the eye has a
        // negative w and would land mirrored on the wrong side of the rectangle.
        ClipPolygon(polygon, nearPlane, clipped);
        for (const Vector3f& p : clipped)
        {
            Vector3f projected;
            worldToClip.PerspectiveMultiplyPoint3(p, projected);
            minX = std::min(minX, projected.x);
            minY = std::min(minY, projected.y);
            maxX = std::max(maxX, projected.x);
            maxY = std::max(maxY, projected.y);
        }
    }
    // The bounds are still inverted only if no point survived the clipping, so the whole volume is
    // behind the near plane.
    if (minX > maxX)
    {
        out = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    // Maps -1..1 to 0..1. Bounds of -0.5 and 0.5 in x give a left edge of 0.25 and a width of 0.5.
    out = Rectf((minX + 1.0f) * 0.5f, (minY + 1.0f) * 0.5f, (maxX - minX) * 0.5f, (maxY - minY) * 0.5f);
}

int GetShadowMapFormat(int lightType)
{
    if (lightType == kLightPoint)
        return kRTFormatARGB32;
    return gGraphicsCaps.hasNativeShadowMap ? kRTFormatShadowMap : kRTFormatDepth;
}

// Colour bytes per pixel only. FitShadowMapToMemory adds the two bytes of the 16-bit depth buffer
// itself, so a depth format that needs no colour buffer counts as 0 here.
int GetShadowMapColorBytes(int format)
{
    switch (format)
    {
    case kRTFormatARGB32: return 4;
    case kRTFormatDepth: return gGraphicsCaps.depthRTNeedsColorBuffer ? 4 : 0;
    case kRTFormatARGBHalf: return 8;
    case kRTFormatShadowMap: return gGraphicsCaps.hasNativeShadowMap ? 0 : 2;
    default: return 4;
    }
}

bool FitShadowMapToMemory(int& width, int& height, int colorBytes, bool cube)
{
    int64_t inUse = 0;
    if (IsGfxDevicePresent())
        inUse = GetGfxDevice().GetMemoryStats().renderTextureBytes;
    // The map may use 30% of the video memory that render textures leave free, in kilobytes. With
    // 256 MB and nothing in use that is 78643. If more is in use than the card has, the budget is
    // negative and no size fits.
    const int64_t budget = int64_t(0.3 * double(int64_t(gGraphicsCaps.videoMemoryMB * 1024.0f) - inUse / 1024));
    for (;;)
    {
        // Tested before the memory use, so a side of 4 or less is refused even where it would fit,
        // and the halving is sure to end. Width and height stay reduced on failure.
        if (width <= 4 || height <= 4)
            return false;
        const int64_t pixels = int64_t(width) * int64_t(height);
        // Colour counts for six faces of a cube, depth once. A 4096 by 4096 map with 4 colour
        // bytes takes 98304 KB; against a budget of 78643 it is halved once to 2048 by 2048, which
        // takes 24576. Halving both sides keeps their ratio.
        const int64_t kilobytes = (int64_t(colorBytes) * pixels * (cube ? 6 : 1) + 2 * pixels) / 1024;
        if (kilobytes < budget)
            return true;
        width /= 2;
        height /= 2;
    }
}

// --- Caster culling -------------------------------------------------------------------------------

namespace
{
// Lives for one CullShadowCasters call and points into that caller's outputs. lightFrustum and
// lightClip are filled for spot lights only, and only the first cullPlaneCount entries of
// cullPlanes are valid.
struct CasterCullContext
{
    Light* light;
    int lightType;
    uint32_t layerMask;
    ShadowCullData* data;
    Plane cullPlanes[10];
    int cullPlaneCount;
    Plane lightFrustum[6];
    Matrix4x4f lightClip; // spot: clip matrix of the light volume
    Vector3f lightPosition;
    float lightRange;
    MinMaxAABB* castersBounds;
    ShadowCasters* casters;
    ShadowCasterPasses* passes;
};

// The shadow range planes the light's casters must meet, with silhouette planes through the edges
// between planes the light faces and planes it does not.
int CalculateShadowCasterCullingPlanes(const ShadowCullData& data, Light& light, Plane out[10])
{
    const int type = light.GetType();
    Vector3f right, up, forward;
    GetLightAxes(light, right, up, forward);
    const Vector3f position = light.GetWorldPosition();
    bool kept[6];
    bool usable[6];
    int count = 0;
    for (int i = 0; i < 6; i++)
    {
        Plane plane = data.shadowRangePlanes[i];
        usable[i] = true;
        if (type == kLightDirectional)
        {
            // The planes face into the shadow range. A caster outside one can be ruled out only if
            // its shadow moves further out. With light falling straight down, the bottom plane is
            // kept, as nothing below it can shadow the range, while the top plane is dropped
            // because casters above it can.
            kept[i] = Dot(plane.normal, forward) < 0.0f;
        }
        else
        {
            const float distance = plane.GetDistanceToPoint(position);
            kept[i] = distance > -0.01f;
            // A light up to 0.01 behind a plane still keeps it, but the plane is moved out to pass
            // through the light, so the light itself is not on the outer side.
            if (kept[i] && distance < 0.0f)
                plane.d -= distance;
            usable[i] = distance >= 0.01f;
        }
        if (kept[i])
            out[count++] = plane;
    }

    // Corners of the shadow range frustum: near 0..3, far 4..7 (left-bottom, right-bottom, right-top, left-top).
    Vector3f corners[8];
    GetClipCubeCorners(data.shadowRangeClipToWorld, corners);
    struct Edge
    {
        int planeA, planeB, cornerA, cornerB;
    };
    // Each row names two frustum planes and the corners at the ends of the edge where they meet,
    // in the order written by GetClipCubeCorners.
    const Edge edges[12] = {
        {kPlaneFrustumLeft, kPlaneFrustumBottom, 0, 4},  {kPlaneFrustumBottom, kPlaneFrustumRight, 1, 5},
        {kPlaneFrustumRight, kPlaneFrustumTop, 2, 6},    {kPlaneFrustumTop, kPlaneFrustumLeft, 3, 7},
        {kPlaneFrustumNear, kPlaneFrustumLeft, 3, 0},    {kPlaneFrustumNear, kPlaneFrustumBottom, 0, 1},
        {kPlaneFrustumNear, kPlaneFrustumRight, 1, 2},   {kPlaneFrustumNear, kPlaneFrustumTop, 2, 3},
        {kPlaneFrustumFar, kPlaneFrustumLeft, 7, 4},     {kPlaneFrustumFar, kPlaneFrustumBottom, 4, 5},
        {kPlaneFrustumFar, kPlaneFrustumRight, 5, 6},    {kPlaneFrustumFar, kPlaneFrustumTop, 6, 7},
    };
    Vector3f center(0, 0, 0);
    for (const Vector3f& c : corners)
        center = center + c * 0.125f;
    for (const Edge& edge : edges)
    {
        // The output array holds ten planes. Stopping early is harmless to the picture, because
        // fewer planes only let more casters through.
        if (count >= 10)
            break;
        if (kept[edge.planeA] == kept[edge.planeB] || !usable[edge.planeA] || !usable[edge.planeB])
            continue;
        const Vector3f a = corners[edge.cornerA];
        const Vector3f b = corners[edge.cornerB];
        const Vector3f toLight = type == kLightDirectional ? -forward : position - a;
        // The plane contains the edge and the direction to the light, so it follows the border of
        // the volume swept from the shadow range towards the light. If the edge runs along that
        // direction the cross product vanishes and no plane can be formed.
        Vector3f normal = Cross(b - a, toLight);
        const float length = Magnitude(normal);
        if (length < 1e-6f)
            continue;
        normal = normal * (1.0f / length);
        Plane plane;
        plane.SetNormalAndPosition(normal, a);
        // The sign of the cross product depends on the corner order, so the centre of the range
        // decides which side is the inside.
        if (plane.GetDistanceToPoint(center) < 0.0f)
            plane.SetNormalAndPosition(-normal, a);
        out[count++] = plane;
    }
    return count;
}

// Appends one pass per material whose shader has a shadow caster pass and records them as the
// range [first, end). A renderer with no such pass leaves no record. The records point to the
// node, the renderer and the material's properties, which must therefore outlive the drawing.
void AddShadowCaster(SceneNode& node, CasterCullContext& context, bool growBounds)
{
    BaseRenderer& renderer = *node.renderer;
    const int first = int(context.passes->size());
    const int materialCount = renderer.GetMaterialCount();
    for (int i = 0; i < materialCount; i++)
    {
        Material* material = renderer.GetMaterial(i).Resolve();
        Shader* shader = material != nullptr ? material->GetShader() : nullptr;
        if (shader == nullptr || shader->GetShadowCasterPass() == nullptr)
            continue;
        ShadowCasterPass pass;
        pass.subsetIndex = renderer.GetSubsetIndex(i);
        pass.materialIndex = i;
        pass.pass = shader->GetShadowCasterPass();
        pass.properties = &material->GetProperties();
        context.passes->push_back(pass);
    }
    const int end = int(context.passes->size());
    if (end == first)
        return;
    context.casters->push_back(ShadowCasterRecord{&node, &renderer, first, end, 0});
    if (growBounds)
        context.castersBounds->EncapsulateAABB(node.worldAABB);
}

void TestShadowCaster(CasterCullContext& context, SceneNode& node, bool dynamicNode)
{
    BaseRenderer* renderer = node.renderer;
    if (renderer == nullptr || !renderer->GetCastShadows())
        return;
    const int layer = renderer->GetLayer();
    // The range check comes first because shifting by a negative or too large layer number would
    // be undefined.
    if (layer < 0 || layer >= kShadowLayerCount || !(context.layerMask & (1u << layer)))
        return;
    ShadowCullData& data = *context.data;
    if (data.excludeLightmapped && renderer->HasLightmapIndex())
        return;
    const AABB& bounds = node.worldAABB;
    // Zero means the layer has no cull distance of its own. Other values are offsets from the far
    // plane: far 1000 with an offset of -900 drops casters lying wholly beyond 100 along the view
    // direction.
    if (data.layerCullDistances[layer] != 0.0f)
    {
        Plane layerPlane;
        layerPlane.SetNormalAndPosition(-data.viewDirection,
                                        data.eyePosition + data.viewDirection * (data.farPlane + data.layerCullDistances[layer]));
        if (!IntersectAABBPlanes(bounds, &layerPlane, 1))
            return;
    }
    switch (context.lightType)
    {
    case kLightPoint:
        if (!IntersectAABBSphere(bounds, Sphere(context.lightPosition, context.lightRange)) ||
            !IntersectAABBPlanes(bounds, context.cullPlanes, context.cullPlaneCount))
            return;
        AddShadowCaster(node, context, true);
        break;
    case kLightSpot:
    {
        if (!IntersectAABBFrustum(bounds, context.lightFrustum) ||
            !IntersectAABBPlanes(bounds, context.cullPlanes, context.cullPlaneCount))
            return;
        // The light frustum in the object's space against its local bounds.
        Matrix4x4f world, inverse;
        // A second, tighter test. The world box of a rotated object is larger than the object, so
        // it can touch the light frustum when the object does not. Planes taken from lightClip *
        // world are in object space and fit the local box directly.
        renderer->GetWorldMatrixAndInverse(world, inverse);
        Plane localPlanes[6];
        ExtractProjectionPlanes(Multiply(context.lightClip, world), localPlanes);
        AABB local;
        renderer->GetLocalAABB(local);
        if (!IntersectAABBFrustum(local, localPlanes))
            return;
        AddShadowCaster(node, context, dynamicNode);
        break;
    }
    default:
        if (!IntersectAABBPlanes(bounds, context.cullPlanes, context.cullPlaneCount))
            return;
        // A caster outside the shadow range that may still throw a shadow into it is recorded but
        // does not grow the bounds. The bounds can thus stay invalid although there are casters, a
        // case RenderShadowMap handles.
        AddShadowCaster(node, context, IntersectAABBFrustum(bounds, data.shadowRangePlanes));
        break;
    }
}
}

bool CullShadowCasters(Light& light, MinMaxAABB& castersBounds, ShadowCasters& casters, ShadowCasterPasses& passes,
                       ShadowCullData& data, int)
{
    // The outputs are emptied before the first return, so false always comes with empty lists. A
    // near plane at or past the shadow distance leaves no range to shadow.
    castersBounds = MinMaxAABB();
    casters.resize_uninitialized(0);
    passes.resize_uninitialized(0);
    if (data.nearPlane >= data.shadowDistance)
        return false;
    CasterCullContext context;
    context.light = &light;
    context.lightType = light.GetType();
    context.layerMask = data.casterLayerMask & light.GetCullingMask();
    context.data = &data;
    context.lightPosition = light.GetWorldPosition();
    context.lightRange = light.GetRange();
    context.castersBounds = &castersBounds;
    context.casters = &casters;
    context.passes = &passes;
    if (context.lightType == kLightSpot)
    {
        Matrix4x4f projection, flip;
        // The near plane is almost at the apex, so casters close to the light are not lost. The
        // flip is needed because the light looks along +Z and the projection expects -Z.
        projection.SetPerspectiveCotan(light.GetCotanHalfSpotAngle(), 0.0001f, light.GetRange());
        flip.SetScale(Vector3f(1, 1, -1));
        context.lightClip = Multiply(projection, Multiply(flip, light.GetWorldToLightMatrix()));
        ExtractProjectionPlanes(context.lightClip, context.lightFrustum);
    }
    context.cullPlaneCount = CalculateShadowCasterCullingPlanes(data, light, context.cullPlanes);

    if (Scene* scene = GetScene())
        scene->ForEachNode([&context](SceneNode& node, bool dynamicNode) { TestShadowCaster(context, node, dynamicNode); });
    // One-frame renderers are tested apart from the scene's nodes and count as dynamic.
    if (data.oneFrameRenderers != nullptr)
        for (IntermediateRenderer* renderer : *data.oneFrameRenderers)
            if (renderer != nullptr)
                TestShadowCaster(context, renderer->GetSceneNode(), true);
    return !casters.empty();
}

void RenderShadowCasters(const Vector3f&, ShadowCasters& casters, const ShadowCasterPasses& passes)
{
    GfxDevice& device = GetGfxDevice();
    int scaleSlot = -1;
    // Looked up once per call, since the slot is the same for all casters.
    FindBuiltinVectorParam("korvu_Scale", &scaleSlot);
    for (ShadowCasterRecord& caster : casters)
    {
        if (caster.skipFlags & 1u)
            continue;
        if (device.IsFrameStatisticsEnabled())
            device.GetFrameStats().shadowCasters++;
        if (scaleSlot >= 0)
            Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(scaleSlot).Set(0.0f, 0.0f, 0.0f, 1.0f);
        // The object's matrices replace these while it is drawn. They are put back after each
        // caster, so the next one starts from the light's view again.
        const Matrix4x4f view = device.GetViewMatrix();
        const Matrix4x4f world = device.GetWorldMatrix();
        VisibleRecord record{};
        caster.renderer->UpdateTransformInfo(record, VisibleRecord::kMatrixOutOfDate);
        SetupObjectMatrix(record.worldMatrix, record.transformType);
        for (int p = caster.firstPass; p < caster.endPass; p++)
        {
            const ShadowCasterPass& pass = passes[size_t(p)];
            // The renderer's own properties go in before ApplyPass, so that they are in place when
            // the pass is applied.
            caster.renderer->ApplyCustomProperties(pass.materialIndex);
            const ChannelAssigns* channels = pass.pass->ApplyPass(pass.properties);
            if (channels != nullptr)
                caster.renderer->Render(pass.subsetIndex, *channels);
        }
        device.SetViewMatrix(view);
        device.SetWorldMatrix(world);
    }
}

// --- Face, view and split set-ups ------------------------------------------------------------------

void SetupPointLightShadowFace(int face, const Vector3f& position, float range, Matrix4x4f& outViewProjection)
{
    // Right and up of each cube face as the cube-map faces are laid out, and the look direction.
    static const Vector3f kLook[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                      Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    // In each of the six rows right x up equals minus the look direction, so every view is a pure
    // rotation. Face 0 looks along +X with right -Z and up -Y. A single changed sign would mirror
    // the face.
    static const Vector3f kRight[6] = {Vector3f(0, 0, -1), Vector3f(0, 0, 1), Vector3f(1, 0, 0),
                                       Vector3f(1, 0, 0), Vector3f(1, 0, 0), Vector3f(-1, 0, 0)};
    static const Vector3f kUp[6] = {Vector3f(0, -1, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1),
                                    Vector3f(0, 0, -1), Vector3f(0, -1, 0), Vector3f(0, -1, 0)};
    face = std::clamp(face, 0, 5);
    Matrix4x4f basis, translate;
    basis.SetBasisTransposed(kRight[face], kUp[face], -kLook[face]);
    translate.SetTranslate(-position);
    const Matrix4x4f view = Multiply(basis, translate);
    // Range 10 gives near 0.01 and far 10.1; range 0.5 gives near 0.005. The extra hundredth at
    // the far end keeps geometry exactly at the light's range from being clipped.
    const float nearPlane = std::min(0.01f * range, 0.01f);
    const float farPlane = 1.01f * range;
    Matrix4x4f projection;
    // A square 90 degree view per face lets the six faces cover all directions without gaps.
    projection.SetPerspective(90.0f, 1.0f, nearPlane, farPlane);
    GfxDevice& device = GetGfxDevice();
    device.SetProjectionMatrix(projection, false);
    device.SetViewMatrix(view);
    outViewProjection = Multiply(projection, view);
    SetProjectionParams(nearPlane, farPlane);
}

void SetupSpotShadowMatrices(Light& light, Matrix4x4f& outWorldToShadow, Matrix4x4f& outViewProjection)
{
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1, 1, -1));
    const Matrix4x4f view = Multiply(flip, light.GetWorldToLightMatrix());
    // At 4% of the range the near plane lies further out than the one used for culling, which
    // leaves more depth precision for the rest: range 10 gives 0.4.
    const float nearPlane = 0.04f * light.GetRange();
    const float farPlane = light.GetRange();
    Matrix4x4f projection;
    projection.SetPerspectiveCotan(light.GetCotanHalfSpotAngle(), nearPlane, farPlane);
    GfxDevice& device = GetGfxDevice();
    device.SetProjectionMatrix(projection, false);
    device.SetViewMatrix(view);
    SetBuiltinVector("korvu_LightShadowBias", Vector4f(light.GetShadowSettings().m_Bias, 0.0f, 0.0f, 0.0f));
    outViewProjection = Multiply(projection, view);
    // Applied from right to left: world to light view, then to clip space, then to texture
    // coordinates from 0 to 1.
    outWorldToShadow = Multiply(ClipToTextureMatrix(), outViewProjection);
    SetProjectionParams(nearPlane, farPlane);
}

namespace
{
// The corners of the intersection of a frustum slice (corners near 0..3, far 4..7) with a box.
Polygon ClipSliceAgainstBox(const Vector3f slice[8], const MinMaxAABB& box)
{
    // The points are the slice's faces cut by the box plus the box corners inside the slice, which
    // together include every corner of the intersection. A slice wholly inside the box gives its
    // 24 face corners, a box strictly inside the slice gives its own eight. Repeated points do no
    // harm, as the caller only takes their bounds. An empty result means the two do not meet.
    static const int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 2, 6, 7}};
    const Plane boxPlanes[6] = {Plane(1, 0, 0, -box.m_Min.x), Plane(-1, 0, 0, box.m_Max.x), Plane(0, 1, 0, -box.m_Min.y),
                                Plane(0, -1, 0, box.m_Max.y), Plane(0, 0, 1, -box.m_Min.z), Plane(0, 0, -1, box.m_Max.z)};
    Vector3f center(0, 0, 0);
    for (int i = 0; i < 8; i++)
        center = center + slice[i] * 0.125f;
    Polygon points, face, clipped;
    Plane facePlanes[6];
    for (int f = 0; f < 6; f++)
    {
        face.resize_uninitialized(0);
        for (int k = 0; k < 4; k++)
            face.push_back(slice[kFaces[f][k]]);
        // The face's plane facing into the slice.
        Vector3f normal = Cross(face[1] - face[0], face[2] - face[0]);
        // If the first three corners do not span a triangle, the other half of the quad supplies
        // the normal.
        if (SqrMagnitude(normal) < 1e-20f)
            normal = Cross(face[2] - face[0], face[3] - face[0]);
        facePlanes[f].SetNormalAndPosition(NormalizeSafe(normal), face[0]);
        if (facePlanes[f].GetDistanceToPoint(center) < 0.0f)
            facePlanes[f].SetNormalAndPosition(-facePlanes[f].normal, face[0]);
        for (const Plane& plane : boxPlanes)
        {
            ClipPolygon(face, plane, clipped);
            face.swap(clipped);
        }
        for (const Vector3f& p : face)
            points.push_back(p);
    }
    for (int i = 0; i < 8; i++)
    {
        const Vector3f corner((i & 1) ? box.m_Max.x : box.m_Min.x, (i & 2) ? box.m_Max.y : box.m_Min.y,
                              (i & 4) ? box.m_Max.z : box.m_Min.z);
        bool inside = true;
        for (const Plane& plane : facePlanes)
            inside = inside && plane.GetDistanceToPoint(corner) >= 0.0f;
        if (inside)
            points.push_back(corner);
    }
    return points;
}

// Builds an orthographic light camera around one split. The slice of the view is bounded in light
// space according to the projection kind, the depth range comes from casters and receivers
// together, and the position is snapped to texels. On false no usable matrices are produced and
// the caller must not read them.
bool CalculateDirectionalSplitMatrices(const MinMaxAABB& castersBounds, ShadowCullData& data, int split, Light& light,
                                       const MinMaxAABB& receiversBounds, Matrix4x4f& outLightCamera,
                                       Matrix4x4f& outProjection, int tileWidth, int tileHeight)
{
    const QualitySetting* quality = CurrentQuality();
    const int projectionKind = quality != nullptr ? quality->shadowProjection : 1;
    const float s = data.shadowDistance;
    const float nearPlane = data.nearPlane;
    Camera* camera = data.camera;
    const bool stable = projectionKind == 1 && camera != nullptr && !camera->GetOrthographic();

    Matrix4x4f cameraProjection;
    float farFit = s;
    if (stable)
    {
        cameraProjection.SetPerspective(camera->GetFieldOfView(), camera->GetAspect(), nearPlane, s);
        Matrix4x4f clipToCamera;
        Matrix4x4f::Invert(cameraProjection, clipToCamera);
        Vector3f corner;
        clipToCamera.PerspectiveMultiplyPoint3(Vector3f(1, 1, 1), corner);
        // k is the length of the ray to a far corner per unit of depth. farFit is the depth at
        // which that ray leaves the sphere centred c * s ahead with radius (1 - c) * s, where
        // shadows have faded out. A square 90 degree view has k * k = 3 and c = 0.2, so farFit is
        // about 0.519 * s.
        const float k = Magnitude(corner) / s;
        const float c = GetShadowSphereOffsetFactor(*camera);
        farFit = s * (c + std::sqrt(c * c + k * k * ((1 - c) * (1 - c) - c * c))) / (k * k);
    }
    const float g = (farFit - nearPlane) / (s - nearPlane);
    // Written so that NaN is rejected too.
    if (!(g > 0.00001f))
        return false;

    // The split slice: under stable fit in camera space, else in world space.
    Vector3f full[8], slice[8];
    if (stable)
    {
        // Camera space keeps the slice's corners, and so its radius, free of rounding that changes
        // as the camera moves. The sphere's centre is taken to world space later.
        Matrix4x4f clipToCamera;
        Matrix4x4f::Invert(cameraProjection, clipToCamera);
        GetClipCubeCorners(clipToCamera, full);
    }
    else
    {
        GetClipCubeCorners(data.shadowRangeClipToWorld, full);
    }
    GetFrustumSliceCorners(full, data.splitFractions[split] * g, data.splitFractions[split + 1] * g, slice);
    const Matrix4x4f cameraToWorld = stable ? camera->GetCameraToWorldMatrix() : Matrix4x4f::identity;

    Vector3f right, up, forward;
    GetLightAxes(light, right, up, forward);
    const AABB casters = AABB::FromMinMaxAABB(castersBounds);
    // Placed behind the casters, further back than half the diagonal of their box, and used as the
    // zero point for light space.
    const Vector3f origin = casters.GetCenter() - forward * (Magnitude(casters.GetExtent()) * 1.2f);
    auto toLight = [&](const Vector3f& p) {
        const Vector3f d = p - origin;
        return Vector3f(Dot(d, right), Dot(d, up), Dot(d, forward));
    };
    // Depth range of casters and receivers.
    MinMaxAABB all = castersBounds;
    all.Encapsulate(receiversBounds.m_Min);
    all.Encapsulate(receiversBounds.m_Max);
    float minDepth = std::numeric_limits<float>::infinity(), maxDepth = -minDepth;
    for (int i = 0; i < 8; i++)
    {
        const Vector3f corner((i & 1) ? all.m_Max.x : all.m_Min.x, (i & 2) ? all.m_Max.y : all.m_Min.y,
                              (i & 4) ? all.m_Max.z : all.m_Min.z);
        const float z = toLight(corner).z;
        minDepth = std::min(minDepth, z);
        maxDepth = std::max(maxDepth, z);
    }
    // The floor keeps near and far apart when all bounds lie in one plane across the light.
    const float halfDepth = std::max((maxDepth - minDepth) * 0.5f, 0.0001f);
    const float depthCenter = (maxDepth + minDepth) * 0.5f;

    MinMaxAABB extents;
    if (projectionKind == 0)
    {
        // The slice clipped against the receivers' bounds: its faces clipped by the box, and the
        // box corners inside the slice.
        Vector3f world[8];
        for (int i = 0; i < 8; i++)
            world[i] = cameraToWorld.MultiplyPoint3(slice[i]);
        Polygon points = ClipSliceAgainstBox(world, receiversBounds);
        if (points.empty())
        {
            outLightCamera.SetIdentity();
            outProjection.SetOrtho(-1, 1, -1, 1, 0.1f, 10.0f);
            return false;
        }
        for (const Vector3f& p : points)
            extents.Encapsulate(toLight(p));
    }
    else if (projectionKind == 1)
    {
        // A sphere around the slice has the same size however the camera turns, so the texel size
        // stays constant and shadow edges do not crawl. Its squared radius also goes to the
        // receivers through splitSpheres, and the extents are a cube of side 2 * radius.
        Vector3f center(0, 0, 0);
        for (const Vector3f& c : slice)
            center = center + c * 0.125f;
        float radius = 0.0f;
        for (const Vector3f& c : slice)
            radius = std::max(radius, Magnitude(c - center));
        const Vector3f worldCenter = cameraToWorld.MultiplyPoint3(center);
        data.splitSpheres[split].Set(worldCenter.x, worldCenter.y, worldCenter.z, radius * radius);
        const Vector3f lightCenter = toLight(worldCenter);
        extents.Encapsulate(lightCenter - Vector3f(radius, radius, radius));
        extents.Encapsulate(lightCenter + Vector3f(radius, radius, radius));
    }
    else
    {
        for (const Vector3f& c : slice)
            extents.Encapsulate(toLight(cameraToWorld.MultiplyPoint3(c)));
    }
    const float width = extents.m_Max.x - extents.m_Min.x;
    const float height = extents.m_Max.y - extents.m_Min.y;
    // Rejects empty extents and NaN before they reach the projection.
    if (!(width > 0.0f) || !(height > 0.0f))
        return false;

    // Camera position: the extents' centre, snapped to whole texels, behind the depth range.
    const float cx = (extents.m_Max.x + extents.m_Min.x) * 0.5f;
    const float cy = (extents.m_Max.y + extents.m_Min.y) * 0.5f;
    Vector3f position = origin + right * cx + up * cy + forward * depthCenter;
    // Removes the part that is not a whole number of texels, so texels stay fixed to the world as
    // the camera moves. A width of 100 over 1024 texels makes steps of about 0.098 units. The move
    // along forward afterwards is at right angles to both axes and does not disturb this.
    position = position - right * std::fmod(Dot(position, right), width / float(std::max(tileWidth, 1)));
    position = position - up * std::fmod(Dot(position, up), height / float(std::max(tileHeight, 1)));
    position = position - forward * (1.1f * halfDepth);

    outLightCamera.SetPositionAndBasis(position, right, up, forward);
    // With halfDepth 50 the camera sits 55 before the middle of the depth range, near is 5 and far
    // 110. Casters and receivers then span depths 5 to 105, just inside both planes.
    const float nearClip = 0.1f * halfDepth;
    const float farClip = 2.2f * halfDepth;
    outProjection.SetOrtho(-width * 0.5f, width * 0.5f, -height * 0.5f, height * 0.5f, nearClip, farClip);
    SetProjectionParams(nearClip, farClip);
    return true;
}
}

// Turns one split's light camera into device matrices, bias and the matrix receivers use. A failed
// split gets the identity and leaves the device matrices as they were.
bool SetupDirectionalSplit(const MinMaxAABB& castersBounds, ShadowCullData& data, int split, Light& light,
                           const MinMaxAABB& receiversBounds, int tileWidth, int tileHeight, Matrix4x4f& outWorldToShadow,
                           Matrix4x4f& outViewProjection)
{
    Matrix4x4f lightCamera, projection;
    if (!CalculateDirectionalSplitMatrices(castersBounds, data, split, light, receiversBounds, lightCamera, projection,
                                           tileWidth, tileHeight))
    {
        outWorldToShadow.SetIdentity();
        return false;
    }
    // The light camera looks along its +Z; view space looks down -Z.
    Matrix4x4f inverse, flip;
    Matrix4x4f::Invert(lightCamera, inverse);
    flip.SetScale(Vector3f(1, 1, -1));
    const Matrix4x4f view = Multiply(flip, inverse);
    GfxDevice& device = GetGfxDevice();
    device.SetProjectionMatrix(projection, false);
    device.SetViewMatrix(view);
    // Read after SetProjectionMatrix, because it is the device's own form of the projection just
    // set. Element 10 scales depth, so the bias is converted from world units to the projection's
    // depth units.
    const Matrix4x4f& backend = device.GetBackendProjectionMatrix();
    SetBuiltinVector("korvu_LightShadowBias", Vector4f(-light.GetShadowSettings().m_Bias * backend[10], 1.0f, 0.0f, 0.0f));
    outViewProjection = Multiply(projection, view);
    outWorldToShadow = Multiply(ClipToTextureMatrix(), outViewProjection);
    return true;
}

// --- The shadow map -------------------------------------------------------------------------------

RenderTexture* RenderShadowMap(ShadowCullData& data, const MinMaxAABB& receiversBounds, Light& light,
                               Matrix4x4f outWorldToShadow[kMaxShadowCascades])
{
    // The returned texture comes from the temporary pool and the caller must give it back. Null
    // means there is nothing to sample: invalid receiver bounds, no cube support, too little
    // memory, no texture or no casters. Each of these paths returns what was taken before it.
    if (!receiversBounds.IsValid())
        return nullptr;
    // Has to run before the size is calculated, which uses resolutionShift, and before the height,
    // which uses splitCount.
    CalculateShadowSplits(data, light, outWorldToShadow);
    const int type = light.GetType();
    int width = CalculateShadowMapSize(data, light);
    // Two splits lie side by side, so half the height keeps each tile square: 2048 by 1024 holds
    // two tiles of 1024.
    int height = (type == kLightDirectional && data.splitCount == 2) ? width / 2 : width;
    const bool cube = type == kLightPoint;
    if (cube && !gGraphicsCaps.hasRenderToCubemap)
        return nullptr;
    const int format = GetShadowMapFormat(type);
    if (!FitShadowMapToMemory(width, height, GetShadowMapColorBytes(format), cube))
        return nullptr;

    RenderBufferManager* pool = &GetRenderBufferManager();
    RenderTexture* texture = pool->GetTempBuffer(width, height, kDepthFormat16, format, cube, true);
    if (texture == nullptr)
        return nullptr;
    if (!texture->IsCreated() && !texture->Create())
    {
        pool->ReleaseTempBuffer(texture);
        return nullptr;
    }

    IntermediateRenderers* oneFrame = data.oneFrameRenderers;
    // Remembers the length of the camera's list, so that only renderers appended for this light
    // are released. Both the path without casters and the normal end must do this, or they would
    // stay for later lights.
    const size_t oneFrameBefore = oneFrame != nullptr ? oneFrame->size() : 0;
    auto releaseAppended = [&] {
        if (oneFrame != nullptr && oneFrame->size() > oneFrameBefore)
            oneFrame->Release(oneFrameBefore);
    };
    // The terrains' mesh trees that cast shadows into the view join the one-frame renderers.
    GetEngineServices().scripting->CullAllTerrainsShadowCaster(light);

    MinMaxAABB castersBounds;
    ShadowCasters casters;
    ShadowCasterPasses passes;
    if (!CullShadowCasters(light, castersBounds, casters, passes, data, 0))
    {
        releaseAppended();
        pool->ReleaseTempBuffer(texture);
        return nullptr;
    }
    // Happens when no recorded caster grew the bounds. The directional set-up needs valid bounds,
    // so the receivers' stand in for them.
    if (!castersBounds.IsValid())
        castersBounds = receiversBounds;

    Vector3f right, up, forward;
    GetLightAxes(light, right, up, forward);
    Matrix4x4f viewProjection;
    if (type == kLightPoint)
    {
        const Vector3f position = light.GetWorldPosition();
        const float range = light.GetRange();
        SetBuiltinVector("_LightPositionRange", Vector4f(position.x, position.y, position.z, range != 0.0f ? 1.0f / range : 0.0f));
        for (int face = 0; face < 6; face++)
        {
            RenderTexture::SetActive(texture, face);
            ClearShadowTarget();
            SetupPointLightShadowFace(face, position, range, viewProjection);
            // Flags are set anew for each face, so a caster is drawn only into the faces whose
            // sides its bounds meet.
            SetCasterSkipFlags(casters, viewProjection);
            RenderShadowCasters(forward, casters, passes);
        }
    }
    else if (type == kLightDirectional)
    {
        RenderTexture::SetActive(texture);
        ClearShadowTarget();
        const int columns = data.splitCount >= 2 ? 2 : 1;
        const int rows = data.splitCount == 4 ? 2 : 1;
        const int tileWidth = width / columns;
        const int tileHeight = height / rows;
        for (int split = 0; split < data.splitCount; split++)
        {
            const int column = split % columns;
            const int row = split / columns;
            // A failed split is left out: its tile keeps the cleared value and the remaining
            // splits are still drawn.
            if (!SetupDirectionalSplit(castersBounds, data, split, light, receiversBounds, tileWidth, tileHeight,
                                       outWorldToShadow[split], viewProjection))
                continue;
            Matrix4x4f tile;
            tile.SetIdentity();
            // Shrinks and moves 0..1 texture coordinates into the split's tile. Split 3 of 4 is
            // column 1, row 1, so both scale and offset are 0.5 and coordinates land in 0.5 to 1.
            // Multiplying on the left applies this last.
            tile[0] = 1.0f / float(columns);
            tile[5] = 1.0f / float(rows);
            tile[12] = float(column) / float(columns);
            tile[13] = float(row) / float(rows);
            outWorldToShadow[split] = Multiply(tile, outWorldToShadow[split]);
            // A single split keeps a border one pixel wide at the cleared value, so no caster is
            // drawn at the very edge of the map. Tiles of several splits use their full area.
            const int inset = data.splitCount == 1 ? 1 : 0;
            GetGfxDevice().SetViewport(column * tileWidth + inset, row * tileHeight + inset, tileWidth - 2 * inset,
                                       tileHeight - 2 * inset);
            SetCasterSkipFlags(casters, viewProjection);
            RenderShadowCasters(forward, casters, passes);
        }
    }
    else
    {
        RenderTexture::SetActive(texture);
        ClearShadowTarget();
        // No skip flags are needed here: the casters were already tested against the light's
        // frustum, and their flags start at 0.
        SetupSpotShadowMatrices(light, outWorldToShadow[0], viewProjection);
        RenderShadowCasters(forward, casters, passes);
    }
    // Must follow the last draw, because caster records point into the renderers released here.
    releaseAppended();
    return texture;
}
