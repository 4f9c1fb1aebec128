/*
 * Keeps the scene's entered lights in a slot array, picks the main directional light, sorts out
 * which lights reach an object, and writes the shader values for the lit passes. FindObjectLights
 * culls and sorts candidates into a scratch buffer; GetForwardLightsForObject then splits them
 * into main, per-pixel, per-vertex and spherical harmonics lights, while GetVertexLightsForObject
 * keeps a plain list. The results are packed into a growing byte buffer, so records are addressed
 * by offset and pointers into it must be fetched again after an Append. The set-up functions at
 * the end turn a finished record into global shader parameters, keywords and device lights, which
 * persist until overwritten.
 */
#include "Runtime/Camera/LightManager.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Sphere.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "External/tintwork/Library/PropertySheet.h"

namespace
{
constexpr float kDirectionalHalfSize = 1000000.0f;

// Weights add up to 1, so white has luminance 1 and the importance of a white light is simply its
// intensity.
float Luminance(const ColorRGBA& c)
{
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}
}

// Returns null while there are no render settings, so callers have to check the result.
LightManager* GetLightManagerPtr()
{
    RenderSettings* settings = GetRenderSettingsPtr();
    return settings != nullptr ? &settings->GetLightManager() : nullptr;
}

// --- Upkeep ------------------------------------------------------------------------------------------------

LightManager::~LightManager()
{
    // Lights can outlive the manager. Resetting their slot to -1 makes a later RemoveLight or
    // UpdateLight with that slot return at once.
    for (const LightManagerEntry& entry : m_Entries)
        if (entry.light != nullptr)
            entry.light->ForgetManagerSlot();
}

void LightManager::FillEntry(LightManagerEntry& entry, Light& light)
{
    entry.light = &light;
    if (light.GetType() == kLightDirectional)
    {
        // A directional light has no position or range, so it gets a huge box around the origin.
        // FindObjectLights does not test this box; it runs the overlap test for spot and point
        // lights only.
        entry.centre = Vector3f(0.0f, 0.0f, 0.0f);
        entry.halfSize = Vector3f(kDirectionalHalfSize, kDirectionalHalfSize, kDirectionalHalfSize);
        return;
    }
    const float range = light.GetRange();
    entry.centre = light.GetWorldPosition();
    // The box encloses the full sphere of the range, for spot lights too, so it is a coarse bound
    // that SpotLightReaches and PointLightReaches refine.
    entry.halfSize = Vector3f(range, range, range);
}

// Takes the first free slot before growing, because lights hold on to their index and entries
// therefore must not move to other slots. The returned index is what RemoveLight and UpdateLight
// expect.
int LightManager::AddLight(Light& light)
{
    size_t index = 0;
    while (index < m_Entries.size() && m_Entries[index].light != nullptr)
        index++;
    if (index == m_Entries.size())
    {
        if (m_Entries.size() == m_Entries.capacity())
            m_Entries.reserve(m_Entries.capacity() == 0 ? 1 : m_Entries.capacity() * 2);
        // The new entry holds garbage until FillEntry runs, so nothing may walk m_Entries between
        // these two steps.
        m_Entries.resize_uninitialized(index + 1);
    }
    FillEntry(m_Entries[index], light);
    UpdateMainLight(light);
    return int(index);
}

void LightManager::RemoveLight(Light& light, int index)
{
    // A light keeps the slot of the manager it entered; a manager made since does not hold it.
    if (index < 0 || size_t(index) >= m_Entries.size() || m_Entries[index].light != &light)
        return;
    // The slot is emptied before the main light is recalculated; otherwise the leaving light would
    // still be in the list and could be chosen again.
    m_Entries[index].light = nullptr;
    if (m_MainLight == &light)
        RecalculateMainLight();
}

// Refreshes the stored box after the light moved or changed type or range. It does not re-evaluate
// the main light; that takes a separate UpdateMainLight call.
void LightManager::UpdateLight(Light& light, int index)
{
    if (index < 0 || size_t(index) >= m_Entries.size() || m_Entries[index].light != &light)
        return;
    FillEntry(m_Entries[index], light);
}

// Zero means the light cannot be the main light. Shadows count sixteenfold: a white shadowed light
// of intensity 0.5 scores 8 and beats an unshadowed one of intensity 2.
float LightManager::GetMainLightImportance(const Light& light)
{
    if (light.GetType() != kLightDirectional || light.GetRenderMode() == kLightRenderModeNotImportant ||
        light.GetEffectiveLightmapping() == kLightmappingBakedOnly)
        return 0.0f;
    float importance = Luminance(light.GetColor()) * light.GetIntensity();
    if (light.GetShadows() != kShadowNone)
        importance *= 16.0f;
    return importance;
}

// Compares one changed light with the current main light, which avoids a full scan unless the main
// light itself got weaker.
void LightManager::UpdateMainLight(Light& light)
{
    const float importance = GetMainLightImportance(light);
    // When the main light loses importance, some other light may now be stronger, and only a scan
    // of the entries can tell. The scan clears m_MainLight first, so it does not come back into
    // this branch.
    if (m_MainLight == &light && m_MainLightImportance > importance)
    {
        RecalculateMainLight();
        return;
    }
    // The comparison is strict, so on a tie the current main light stays and the choice does not
    // flip between equal lights.
    if (m_MainLight != nullptr && !(importance > m_MainLightImportance))
        return;
    // Written as a negated test so that NaN is rejected along with zero.
    if (!(importance > 0.0f))
        return;
    m_MainLight = &light;
    m_MainLightImportance = importance;
}

void LightManager::RecalculateMainLight()
{
    m_MainLight = nullptr;
    m_MainLightImportance = 0.0f;
    for (const LightManagerEntry& entry : m_Entries)
        if (entry.light != nullptr)
            UpdateMainLight(*entry.light);
}

// --- Buffers -----------------------------------------------------------------------------------------------

LightListBuffer::LightListBuffer(size_t capacity)
{
    // A zero capacity allocates nothing; the first Resize to a non-zero size then does.
    if (capacity != 0)
    {
        m_Data = static_cast<uint8_t*>(DefaultMemoryLabel().Allocate(capacity, alignof(std::max_align_t)));
        m_Capacity = capacity;
    }
}

LightListBuffer::~LightListBuffer()
{
    if (m_Data != nullptr)
        DefaultMemoryLabel().Free(m_Data);
}

// Sets the used size and grows the storage when needed. Shrinking keeps the memory, which lets
// callers drop their temporary records by resizing back to an earlier size. Growing moves the
// bytes and makes pointers into the buffer stale.
void LightListBuffer::Resize(size_t used)
{
    if (used > m_Capacity)
    {
        size_t capacity = m_Capacity * 2;
        // Doubling may not be enough: with capacity 64, a request for 100 gives 128, but a request
        // for 200 gives 400. This also covers a capacity of 0, which doubling would leave at 0.
        if (capacity < used)
            capacity = used * 2;
        uint8_t* grown = static_cast<uint8_t*>(DefaultMemoryLabel().Allocate(capacity, alignof(std::max_align_t)));
        // Contents move as raw bytes, so only trivially copyable records may be stored here.
        if (m_Used != 0)
            memcpy(grown, m_Data, m_Used);
        if (m_Data != nullptr)
            DefaultMemoryLabel().Free(m_Data);
        m_Data = grown;
        m_Capacity = capacity;
    }
    m_Used = used;
}

// Returns an offset rather than a pointer because the offset stays valid when the buffer moves.
// The added bytes are not initialised.
size_t LightListBuffer::Append(size_t bytes)
{
    const size_t offset = m_Used;
    Resize(m_Used + bytes);
    return offset;
}

// --- Selection -----------------------------------------------------------------------------------------------

namespace
{
// Makes a light added by AddLightToSH come back at its exact channel value along its own
// direction: SetSHConstants weights the three bands by 1, 2/3 and 1/4, and (1 + 3 * 2/3 + 5 * 1/4)
// / (4 pi) is 17 / (16 pi).
constexpr float kSHProjectionScale = 2.956793f; // 16 pi / 17
// Cancels the constant basis factor 0.2820948: an ambient of 0.2 is stored as about 0.709 and
// SetSHConstants turns it back into 0.2.
constexpr float kAmbientSHScale = 3.5449078f;   // 2 sqrt(pi)
constexpr int kMaxForwardVertexLights = 4;
constexpr int kMaxVertexLights = 8;

// The offset is meant to outweigh ordinary importances, so sorting puts important lights first and
// unimportant ones last. GetLightFade also uses the 1000 gap to recognise neighbours from
// different modes.
float RenderModeBias(int mode)
{
    if (mode == kLightRenderModeImportant)
        return 1000.0f;
    if (mode == kLightRenderModeNotImportant)
        return -1000.0f;
    return 0.0f;
}

// Ranks a light for one object. For a white point light of intensity 1 and range 10, an object
// centre 10 units away gives 1 / (1 + 0.25 * 100), about 0.038.
float GetLightImportance(const Light& light, const Vector3f& objectCenter)
{
    const float base = Luminance(light.GetColor()) * light.GetIntensity();
    if (light.GetType() == kLightDirectional)
        return light.GetShadows() != kShadowNone ? base * 16.0f : base;
    return base * AttenuateApprox(SqrMagnitude(objectCenter - light.GetWorldPosition()), light.GetRange());
}

// Rᵀ(p - t) for the rotation and translation of a rigid object-to-world matrix; the axes are
// normalised first, so a uniformly scaled matrix gives the unscaled rotation.
Vector3f InverseTransformPointNoScale(const Matrix4x4f& m, const Vector3f& p)
{
    const Vector3f d = p - m.GetPosition();
    const Vector3f x = NormalizeSafe(m.GetAxisX());
    const Vector3f y = NormalizeSafe(m.GetAxisY());
    const Vector3f z = NormalizeSafe(m.GetAxisZ());
    return Vector3f(Dot(x, d), Dot(y, d), Dot(z, d));
}

bool BoxesOverlap(const AABB& bounds, const LightManagerEntry& entry)
{
    const Vector3f d = bounds.m_Center - entry.centre;
    const Vector3f e = bounds.m_Extent + entry.halfSize;
    // Strict comparison: boxes that merely touch do not overlap, and a light with range 0 still
    // overlaps a box that contains its position.
    return std::fabs(d.x) < e.x && std::fabs(d.y) < e.y && std::fabs(d.z) < e.z;
}

// Builds the chain object to world to light to clip space, so the extracted planes lie in the
// object's local space and its local bounds can be tested untransformed. FindObjectLights calls
// IsValidToRender first, which keeps the range above the near distance of 0.0001.
bool SpotLightReaches(const Light& light, const VisibleRecord& object)
{
    Matrix4x4f projection;
    projection.SetPerspectiveCotan(light.GetCotanHalfSpotAngle(), 0.0001f, light.GetRange());
    Matrix4x4f flip;
    // The light shines along its +Z axis while the projection looks down -Z, hence the mirrored Z.
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    Matrix4x4f a, b, full;
    MultiplyMatrices4x4(projection, flip, a);
    MultiplyMatrices4x4(a, light.GetWorldToLightMatrix(), b);
    MultiplyMatrices4x4(b, object.worldMatrix, full);
    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanes(full, planes);
    return IntersectAABBFrustum(object.bounds, planes);
}

// Tests in the object's local space. For an object scaled by 2, invScale is 0.5, so a light 6
// units away with range 4 becomes a sphere 3 units away with radius 2.
bool PointLightReaches(const Light& light, const VisibleRecord& object)
{
    const Vector3f center = InverseTransformPointNoScale(object.worldMatrix, light.GetWorldPosition()) * object.invScale;
    return IntersectAABBSphere(object.bounds, Sphere(center, light.GetRange() * object.invScale));
}

Vector3f DirectionTowardsLight(const Light& light)
{
    return -light.GetCachedForwardDirection();
}

// Gives one colour for the whole object, as spherical harmonics cannot vary over its surface by
// distance.
void ComputeLightColorForObject(const Light& light, const VisibleRecord& object, ColorRGBA& out)
{
    const ColorRGBA& color = light.GetColor();
    if (light.GetType() == kLightDirectional)
    {
        const float k = light.GetIntensity();
        out = ColorRGBA(color.r * k, color.g * k, color.b * k, color.a * k);
        return;
    }
    const Vector3f extent = object.bounds.m_Extent / object.invScale;
    const float r2 = SqrMagnitude(extent);
    const float range = light.GetRange();
    float k = light.GetIntensity();
    // Objects larger than the light's range are dimmed, since the light reaches only part of them.
    // With range 10 and a squared radius of 400, the factor is 100 / 400 = 0.25.
    if (r2 > range * range)
        k *= range * range / r2;
    // The distance is taken as no less than the object's radius, so a light inside the bounds does
    // not light the entire object at full strength.
    const float d2 = SqrMagnitude(object.node->worldAABB.GetCenter() - light.GetWorldPosition());
    k *= AttenuateApprox(std::max(r2, d2), range);
    out = ColorRGBA(color.r * k, color.g * k, color.b * k, color.a * k);
}

// Adds the light, scaled by weight, to the 27 coefficients, stored as three colour channels for
// each of nine basis functions. A weight below 1 is used for the part a fading pixel light gives
// up.
void AddLightToSH(const Light& light, const VisibleRecord& object, ForwardLightSet& set, float weight)
{
    Vector3f direction;
    if (light.GetType() == kLightDirectional)
        direction = DirectionTowardsLight(light);
    else
    {
        const Vector3f toLight = light.GetWorldPosition() - object.node->worldAABB.GetCenter();
        const float length = Magnitude(toLight);
        // A light at the object's centre has no usable direction. The zero vector avoids a
        // division by zero and cancels the linear terms.
        direction = length > 0.00001f ? toLight / length : Vector3f(0.0f, 0.0f, 0.0f);
    }
    ColorRGBA color;
    ComputeLightColorForObject(light, object, color);
    const float channels[3] = {color.r * 2.0f * weight, color.g * 2.0f * weight, color.b * 2.0f * weight};
    float basis[9];
    EvaluateSHBasis(direction.x, direction.y, direction.z, basis);
    for (int k = 0; k < 9; k++)
        for (int c = 0; c < 3; c++)
            set.sh[3 * k + c] += basis[k] * channels[c] * kSHProjectionScale;
}

// Whether importance i fades against its neighbours, and how far.
bool GetLightFade(int i, const ActiveLight* lights, int count, float& fade)
{
    // Both neighbours are needed, so the first and last lights do not fade. An index of -1,
    // meaning no candidate, is also rejected here.
    if (!(i > 0 && i < count - 1))
        return false;
    if (!(lights[i - 1].importance - lights[i + 1].importance < 1000.0f))
        return false;
    // Places the light between its neighbours: importances 3, 2, 1 give 1 / 2.001, about 0.5. As
    // it nears the next light the fade goes to 0, which hides the switch when the two trade
    // places. The 0.001 avoids dividing by zero for equal importances.
    const float f = (lights[i].importance - lights[i + 1].importance) /
                    (lights[i - 1].importance - lights[i + 1].importance + 0.001f);
    fade = std::min(std::max(f, 0.0f), 1.0f);
    return true;
}
}

// Appends the lights that affect the object to scratch, sorted by falling importance, and returns
// their number. The run starts at the used size on entry; the caller reads it from there and then
// resizes scratch back.
int LightManager::FindObjectLights(const VisibleRecord& object, uint32_t layerMask, bool lightmapped,
                                   LightListBuffer& scratch) const
{
    const size_t start = scratch.GetUsed();
    const AABB& worldBounds = object.node->worldAABB;
    int count = 0;
    for (const LightManagerEntry& entry : m_Entries)
    {
        Light* light = entry.light;
        if (light == nullptr)
            continue;
        const int mode = light->GetEffectiveLightmapping();
        // Fully baked lights are skipped everywhere; auto lights are skipped only for lightmapped
        // objects, whose lightmap already holds them.
        if (mode == kLightmappingBakedOnly || (lightmapped && mode == kLightmappingAuto))
            continue;
        if ((light->GetCullingMask() & layerMask) == 0 || !light->IsValidToRender())
            continue;
        const int type = light->GetType();
        // The cheap box test runs first, so the frustum or sphere test is done only for lights
        // near the object.
        if (type == kLightSpot && !(BoxesOverlap(worldBounds, entry) && SpotLightReaches(*light, object)))
            continue;
        if (type == kLightPoint && !(BoxesOverlap(worldBounds, entry) && PointLightReaches(*light, object)))
            continue;
        const size_t offset = scratch.Append(sizeof(ActiveLight));
        *scratch.At<ActiveLight>(offset) =
            ActiveLight{light, GetLightImportance(*light, worldBounds.GetCenter()) + RenderModeBias(light->GetRenderMode())};
        count++;
    }
    // Fetched only after the loop, because the appends may have moved the buffer.
    ActiveLight* run = scratch.At<ActiveLight>(start);
    std::sort(run, run + count, [](const ActiveLight& a, const ActiveLight& b) { return a.importance > b.importance; });
    return count;
}

// Appends one ForwardLightSet to out, followed by the pixel light pointers and then the vertex
// light pointers. out and scratch must be different buffers, since scratch is cut back to its old
// size at the end.
void LightManager::GetForwardLightsForObject(const VisibleRecord& object, bool lightmapped, bool vertexLit,
                                             int maxPixelLights, bool noPixelLights, const ColorRGBA& ambient,
                                             LightListBuffer& out, LightListBuffer& scratch) const
{
    const size_t scratchStart = scratch.GetUsed();
    const int found = FindObjectLights(object, 1u << uint32_t(object.node->layer & 31), lightmapped, scratch);
    const size_t setOffset = out.Append(sizeof(ForwardLightSet));
    {
        ForwardLightSet& set = *out.At<ForwardLightSet>(setOffset);
        memset(set.sh, 0, sizeof(set.sh));
        set.mainLight = nullptr;
        set.pixelLightCount = 0;
        set.vertexLightCount = 0;
        set.lastPixelLightFade = 1.0f;
        set.lastVertexLightFade = 1.0f;
    }
    const ActiveLight* lights = scratch.At<ActiveLight>(scratchStart);

    if (vertexLit)
    {
        // Vertex-lit objects get just the most important lights the device can take; main light,
        // ambient and harmonics stay empty in the record.
        const int n = std::min(std::min(kMaxVertexLights, gGraphicsCaps.maxLights), found);
        const size_t pointers = out.Append(sizeof(Light*) * size_t(n));
        for (int i = 0; i < n; i++)
            out.At<Light*>(pointers)[i] = lights[i].light;
        out.At<ForwardLightSet>(setOffset)->vertexLightCount = n;
        scratch.Resize(scratchStart);
        return;
    }

    const uint32_t layerMask = 1u << uint32_t(object.node->layer & 31);
    Light* mainLight = nullptr;
    // A main light with a cookie is not used here, so it goes through the loop like the other
    // lights.
    if (m_MainLight != nullptr && (m_MainLight->GetCullingMask() & layerMask) != 0 && m_MainLight->GetCookie() == nullptr)
        mainLight = m_MainLight;
    ForwardLightSet* set = out.At<ForwardLightSet>(setOffset);
    set->sh[0] = ambient.r * kAmbientSHScale;
    set->sh[1] = ambient.g * kAmbientSHScale;
    set->sh[2] = ambient.b * kAmbientSHScale;

    // Pixel lights go straight after the record; vertex lights wait until the pixel lights are known.
    Light* vertexLights[kMaxForwardVertexLights + 1];
    int vertexCount = 0;
    int pixelCount = 0;
    int lastPixelIndex = -1;
    for (int i = 0; i < found; i++)
    {
        Light* light = lights[i].light;
        const int mode = light->GetRenderMode();
        if (light == mainLight)
            continue;
        // Without a usable scene-wide main light, the first suitable directional light takes its
        // place. The list is sorted, so that is the most important one for this object.
        if (mainLight == nullptr && light->GetType() == kLightDirectional && mode != kLightRenderModeNotImportant &&
            light->GetCookie() == nullptr)
        {
            mainLight = light;
            continue;
        }
        // Important lights ignore the limit but still count towards it: with a limit of 2, three
        // important lights all become pixel lights and a following auto light does not.
        if ((mode == kLightRenderModeImportant || (mode != kLightRenderModeNotImportant && pixelCount < maxPixelLights)) &&
            !noPixelLights)
        {
            const size_t slot = out.Append(sizeof(Light*));
            *out.At<Light*>(slot) = light;
            pixelCount++;
            // Only an auto light that fills the last slot can fade; an important one must stay at
            // full strength.
            if (pixelCount == maxPixelLights && mode != kLightRenderModeImportant)
                lastPixelIndex = i;
            continue;
        }
        // Lightmapped objects get no vertex or harmonics lights, so what is left over is dropped.
        if (lightmapped)
            continue;
        // Directional lights have no position for the vertex light slots, and lights beyond the
        // fourth have no slot left; both go into the harmonics at full weight.
        if (light->GetType() == kLightDirectional || vertexCount >= kMaxForwardVertexLights)
            AddLightToSH(*light, object, *out.At<ForwardLightSet>(setOffset), 1.0f);
        else
            vertexLights[vertexCount++] = light;
    }
    // The appends in the loop may have moved the buffer, so the record is fetched again.
    set = out.At<ForwardLightSet>(setOffset);
    set->mainLight = mainLight;
    set->pixelLightCount = pixelCount;

    // Fades: the last pixel light fades out against the next light, which then fades in as the
    // first vertex light (or into the SH when directional).
    int lastIndex = pixelCount + vertexCount - 1;
    float fade = 1.0f;
    if (GetLightFade(lastPixelIndex, lights, found, fade))
    {
        set->lastPixelLightFade = fade;
        if (!lightmapped)
        {
            Light* light = lights[lastPixelIndex].light;
            if (light->GetType() == kLightDirectional)
                AddLightToSH(*light, object, *set, 1.0f - fade);
            else
            {
                // The array has one spare element, so four lights can be shifted before the count
                // is cut back to four. The least important one falls out.
                memmove(vertexLights + 1, vertexLights, sizeof(Light*) * size_t(vertexCount));
                vertexLights[0] = light;
                vertexCount++;
                if (vertexCount > kMaxForwardVertexLights)
                {
                    vertexCount = kMaxForwardVertexLights;
                    lastIndex--;
                }
            }
        }
    }
    if (vertexCount > 0)
    {
        set->lastVertexLightFade = 1.0f;
        if (GetLightFade(lastIndex, lights, found, fade))
            set->lastVertexLightFade = fade;
    }
    set->vertexLightCount = vertexCount;
    // This append may move the record, so set must not be used after it.
    const size_t pointers = out.Append(sizeof(Light*) * size_t(vertexCount));
    for (int i = 0; i < vertexCount; i++)
        out.At<Light*>(pointers)[i] = vertexLights[i];
    scratch.Resize(scratchStart);
}

void LightManager::GetVertexLightsForObject(const VisibleRecord& object, bool lightmapped, LightListBuffer& out,
                                            LightListBuffer& scratch) const
{
    const size_t scratchStart = scratch.GetUsed();
    const int found = FindObjectLights(object, 1u << uint32_t(object.node->layer & 31), lightmapped, scratch);
    const int n = std::min(std::min(kMaxVertexLights, gGraphicsCaps.maxLights), found);
    // Header and pointers are reserved in one step, so both can be addressed directly without
    // another append moving them.
    const size_t offset = out.Append(sizeof(VertexLightList) + sizeof(Light*) * size_t(n));
    VertexLightList& list = *out.At<VertexLightList>(offset);
    list.count = n;
    list.reserved = 0;
    const ActiveLight* lights = scratch.At<ActiveLight>(scratchStart);
    Light** pointers = out.At<Light*>(offset + sizeof(VertexLightList));
    for (int i = 0; i < n; i++)
        pointers[i] = lights[i].light;
    scratch.Resize(scratchStart);
}

// --- Pass set-up ------------------------------------------------------------------------------------------

namespace
{
// Parameter slots looked up by name once, so that per-object set-up needs no string search.
// lightColor is the first of four consecutive slots, one per vertex light.
struct BuiltinSlots
{
    int shA[3], shB[3], shC;
    int lightPosX, lightPosY, lightPosZ, lightAtten, lightColor;
    int worldSpaceLightPos, lightColor0;
    int lightMatrix;
    int vertexLightKeyword;

    BuiltinSlots()
    {
        const char* shANames[3] = {"korvu_SHAr", "korvu_SHAg", "korvu_SHAb"};
        const char* shBNames[3] = {"korvu_SHBr", "korvu_SHBg", "korvu_SHBb"};
        for (int c = 0; c < 3; c++)
        {
            shA[c] = Vector(shANames[c]);
            shB[c] = Vector(shBNames[c]);
        }
        shC = Vector("korvu_SHC");
        lightPosX = Vector("korvu_4LightPosX0");
        lightPosY = Vector("korvu_4LightPosY0");
        lightPosZ = Vector("korvu_4LightPosZ0");
        lightAtten = Vector("korvu_4LightAtten0");
        lightColor = Vector("korvu_LightColor0");
        worldSpaceLightPos = Vector("_WorldSpaceLightPos0");
        lightColor0 = Vector("_LightColor0");
        FindBuiltinMatrixParam("_LightMatrix0", &lightMatrix);
        vertexLightKeyword = ShaderKeyword::Create("VERTEXLIGHT_ON");
    }
    static int Vector(const char* name)
    {
        int slot = -1;
        FindBuiltinVectorParam(name, &slot);
        return slot;
    }
};

const BuiltinSlots& Slots()
{
    // Built on the first call rather than at program start, so the lookups do not depend on static
    // initialisation order.
    static const BuiltinSlots slots;
    return slots;
}

Vector4f& BuiltinVector(int slot)
{
    return Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(slot);
}

void SetLightPositionAndMatrix(const Light& light, bool directional)
{
    const BuiltinSlots& slots = Slots();
    if (directional)
    {
        const Vector3f d = DirectionTowardsLight(light);
        // w tells shaders the kind of light: 0 means xyz is a direction towards the light, 1 means
        // it is a position.
        BuiltinVector(slots.worldSpaceLightPos) = Vector4f(d.x, d.y, d.z, 0.0f);
    }
    else
    {
        const Vector3f& p = light.GetWorldPosition();
        BuiltinVector(slots.worldSpaceLightPos) = Vector4f(p.x, p.y, p.z, 1.0f);
    }
    light.GetLightMatrix(light.GetWorldToLightMatrix(),
                         Tintwork::GetBuiltinParamValuesForShaders().GetMatrixParam(slots.lightMatrix));
    light.SetLightKeyword();
}
}

// Expects a unit vector. Order and signs must match SetSHConstants, which negates terms 1, 3, 5
// and 7 again.
void EvaluateSHBasis(float x, float y, float z, float out[9])
{
    out[0] = 0.2820948f;
    out[1] = -0.48860252f * y;
    out[2] = 0.48860252f * z;
    out[3] = -0.48860252f * x;
    out[4] = 1.0925485f * x * y;
    out[5] = -1.0925485f * y * z;
    out[6] = 0.9461747f * (z * z - 0.33333334f);
    out[7] = -1.0925485f * x * z;
    out[8] = 0.54627424f * (x * x - y * y);
}

// Packs the coefficients so that a shader can evaluate them with dot products: A holds the linear
// and constant terms, B and C the quadratic ones.
void SetSHConstants(const float sh[27])
{
    static const float s = std::sqrt(3.1415927f);
    static const float c0 = 1.0f / (2.0f * s);
    static const float c1 = std::sqrt(3.0f) / (3.0f * s);
    static const float c2 = std::sqrt(15.0f) / (8.0f * s);
    static const float c3 = std::sqrt(5.0f) / (16.0f * s);
    static const float c4 = c2 * 0.5f;
    const BuiltinSlots& slots = Slots();
    for (int c = 0; c < 3; c++)
    {
        const auto L = [&](int k) { return sh[3 * k + c]; };
        // The z squared basis function contains 3 * z * z - 1. Its -1 part is folded into the
        // constant here, and the factor 3 is in the matching term of B.
        BuiltinVector(slots.shA[c]) = Vector4f(-c1 * L(3), -c1 * L(1), c1 * L(2), c0 * L(0) - c3 * L(6));
        BuiltinVector(slots.shB[c]) = Vector4f(c2 * L(4), -c2 * L(5), 3.0f * c3 * L(6), -c2 * L(7));
    }
    BuiltinVector(slots.shC) = Vector4f(c4 * sh[24], c4 * sh[25], c4 * sh[26], 1.0f);
}

void SetupForwardBaseLights(const ForwardLightSet& set)
{
    const BuiltinSlots& slots = Slots();
    SetSHConstants(set.sh);

    const int vertexCount = std::min(set.vertexLightCount, kMaxForwardVertexLights);
    if (vertexCount > 0)
    {
        Light* const* vertexLights = set.GetVertexLights();
        Vector4f posX(0, 0, 0, 0), posY(0, 0, 0, 0), posZ(0, 0, 0, 0), atten(1, 1, 1, 1);
        for (int i = 0; i < kMaxForwardVertexLights; i++)
        {
            Vector4f& color = BuiltinVector(slots.lightColor + i);
            if (i >= vertexCount)
            {
                // These values are global, so unused slots must be set to black or lights of the
                // previous object would remain.
                color = Vector4f(0, 0, 0, 0);
                continue;
            }
            const Light& light = *vertexLights[i];
            float factor = 2.0f * light.GetIntensity();
            // The first vertex light may be the fading pixel light and takes the remainder: at a
            // fade of 0.25 the pixel pass gives 0.25 and this slot 0.75.
            if (i == 0 && set.lastPixelLightFade != 1.0f)
                factor *= 1.0f - set.lastPixelLightFade;
            else if (i == vertexCount - 1)
                factor *= set.lastVertexLightFade;
            // Positions are stored by component across the four lights. The attenuation factor is
            // the one AttenuateApprox uses: range 10 gives 0.25.
            const Vector3f& p = light.GetWorldPosition();
            (&posX.x)[i] = p.x;
            (&posY.x)[i] = p.y;
            (&posZ.x)[i] = p.z;
            (&atten.x)[i] = 25.0f / (light.GetRange() * light.GetRange());
            const ColorRGBA& c = light.GetColor();
            color = Vector4f(c.r * factor, c.g * factor, c.b * factor, c.a * factor);
        }
        BuiltinVector(slots.lightPosX) = posX;
        BuiltinVector(slots.lightPosY) = posY;
        BuiltinVector(slots.lightPosZ) = posZ;
        BuiltinVector(slots.lightAtten) = atten;
        EnableGlobalShaderKeyword(slots.vertexLightKeyword);
    }
    else
        DisableGlobalShaderKeyword(slots.vertexLightKeyword);

    if (set.mainLight != nullptr)
    {
        SetLightPositionAndMatrix(*set.mainLight, true);
        set.mainLight->SetLightColorAndTexture(1.0f);
    }
    else
        BuiltinVector(slots.lightColor0) = Vector4f(0, 0, 0, 0);
}

// Sets up one pixel light for its own pass; fade scales its colour, with 1 meaning full strength.
void SetupForwardAddLight(Light& light, float fade)
{
    SetLightPositionAndMatrix(light, light.GetType() == kLightDirectional);
    light.SetLightColorAndTexture(fade);
}

// Uses the fixed-function device lights. Lights past the device limit are ignored, and the
// remaining device lights are switched off so none carry over from the previous object.
void SetupVertexLightsForObject(int count, Light* const* lights)
{
    const int n = std::min(gGraphicsCaps.maxLights, count);
    for (int i = 0; i < n; i++)
        lights[i]->SetupVertexLight(i);
    GetGfxDevice().DisableLights(n);
}
