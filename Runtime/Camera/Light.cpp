/*
 * Holds a light's settings and keeps what is derived from them up to date: the device light for
 * vertex lighting, the light texture, matrix kind and keyword for shaders, and the entries in the
 * light, halo and flare managers. Setters such as SetColor store the value, mark the cached device
 * light stale and run SetupCookieAndKind, which also refreshes halo and flare. A manager slot of
 * -1 means the light is not entered, and manager updates are then skipped. SetLightKeyword,
 * GetLightMatrix and SetLightColorAndTexture only read derived state, so SetupCookieAndKind must
 * have run before them.
 */
#include "Runtime/Camera/Light.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/LogAssert.h"
#include "External/tintwork/Library/PropertySheet.h"

IMPLEMENT_CLASS_HAS_INIT(Light)
IMPLEMENT_OBJECT_SERIALIZE(Light)

namespace
{
void HandleLightTransformChanged(Object* receiver, int, const MessagePayload&)
{
    // The callback is registered for ClassID::Light in InitializeClass, which is what makes this
    // downcast valid.
    static_cast<Light*>(receiver)->OnTransformChanged();
}

int BuiltinVectorSlot(const char* name)
{
    // Stays -1 unless the lookup writes it, and callers test for a negative slot.
    int slot = -1;
    FindBuiltinVectorParam(name, &slot);
    return slot;
}

// Gives null for a light without a game object or without a Transform; callers then fall back to a
// default or to the cached values.
Transform* TransformOf(Light& light)
{
    GameObject* gameObject = light.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
}

float Clamp(float value, float lo, float hi)
{
    return std::min(std::max(value, lo), hi);
}
}

Light::Light(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode)
{
    m_CullingMask.m_Bits = 0xFFFFFFFFu;
    m_WorldToLightMatrix.SetIdentity();
}

Light::~Light()
{
    // A light destroyed while entered still leaves the manager.
    if (m_ManagerSlot != -1)
        RemoveFromManager();
}

void Light::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(ClassID::Light, kOnTransformChanged, &HandleLightTransformChanged,
                                                MessageIdentifier::kIntParameter);
}

// --- Object operations ---------------------------------------------------------------------------------

void Light::Reset()
{
    Super::Reset();
    m_Shadows = ShadowSettings();
    m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    m_Intensity = 1.0f;
    m_Lightmapping = kLightmappingAuto;
    m_Range = 10.0f;
    m_SpotAngle = 30.0f;
    m_CookieSize = 10.0f;
    // Derived from the spot angle, so it has to follow that assignment: 30 degrees gives the
    // cotangent of 15 degrees, about 3.732.
    ComputeCotanHalfSpotAngle();
    m_RenderMode = kLightRenderModeAuto;
    m_DrawHalo = false;
    m_ActuallyLightmapped = false;
    m_Type = kLightPoint;
    m_CullingMask.m_Bits = 0xFFFFFFFFu;
}

void Light::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // Only a light that is already live and entered has to tell the manager about new values. The
    // transform is cached first, so the manager is called with the current position and matrix.
    if ((loadMode & kAfterLoadFromDisk) == 0 && GetEnabled() && IsActive())
    {
        RefreshCachedTransform();
        if (LightManager* manager = GetLightManagerPtr(); manager != nullptr && m_ManagerSlot != -1)
        {
            manager->UpdateLight(*this, m_ManagerSlot);
            manager->UpdateMainLight(*this);
        }
    }
    // Done after every kind of load, since any setting may have changed. Refreshing the derived
    // state also updates or removes the halo and flare.
    m_GfxLightValid = false;
    SetupCookieAndKind();
}

void Light::CheckConsistency()
{
    Super::CheckConsistency();
    // The cookie has to fit the light type: a point light takes a cubemap, a spot or directional
    // light takes anything but one. On a mismatch the cookie is dropped and the type stays.
    if (Texture* cookie = GetCookie())
    {
        const bool isCube = cookie->IsDerivedFrom(ClassID::Cubemap);
        if ((m_Type == kLightPoint && !isCube) || ((m_Type == kLightSpot || m_Type == kLightDirectional) && isCube))
            m_Cookie = PPtr<Texture>();
    }
    if (m_Type == kLightSpot)
    {
        // Resolved again, because the check above may just have cleared it.
        Texture* cookie = GetCookie();
        if (cookie != nullptr && cookie->GetDataWidth() != cookie->GetDataHeight())
        {
            ErrorStringObject("Spotlight cookies must be square (width and height must be equal)", GetInstanceID());
            m_Cookie = PPtr<Texture>();
        }
    }
    m_Range = std::max(m_Range, 0.0f);
    // Keeps the half angle between 0.5 and 89.5 degrees, where sine and cosine are both above
    // zero. ComputeCotanHalfSpotAngle divides by the sine and GetLightMatrix by the resulting
    // cotangent. An angle of 200 becomes 179.
    m_SpotAngle = std::max(std::min(m_SpotAngle, 179.0f), 1.0f);
    m_CookieSize = std::max(m_CookieSize, 0.0f);
    m_Shadows.m_Bias = Clamp(m_Shadows.m_Bias, 0.0f, 10.0f);
    m_Shadows.m_Softness = Clamp(m_Shadows.m_Softness, 1.0f, 8.0f);
    m_Shadows.m_SoftnessFade = Clamp(m_Shadows.m_SoftnessFade, 0.1f, 5.0f);
}

void Light::OnTransformChanged()
{
    if (m_ManagerSlot != -1)
    {
        // Must come first: the halo, and the flare of a light that is not directional, are placed
        // at the cached position. A light that is not entered skips this and catches up in
        // AddToManager.
        RefreshCachedTransform();
        if (LightManager* manager = GetLightManagerPtr())
            manager->UpdateLight(*this, m_ManagerSlot);
        SetupCookieAndKind();
    }
    // Applies to lights that are not entered too, because ComputeGfxLight reads the transform and
    // its result is now stale.
    m_GfxLightValid = false;
}

// --- Settings --------------------------------------------------------------------------------------------

void Light::UpdateMainLightIfAdded()
{
    if (m_ManagerSlot == -1)
        return;
    if (LightManager* manager = GetLightManagerPtr())
        manager->UpdateMainLight(*this);
}

void Light::SetType(int type)
{
    m_Type = type;
    // Only marks the device light; SetupVertexLight recomputes it at its next call, so several
    // setters in a row cost one computation.
    m_GfxLightValid = false;
    SetupCookieAndKind();
    UpdateMainLightIfAdded();
}

void Light::SetColor(const ColorRGBA& color)
{
    m_Color = color;
    m_GfxLightValid = false;
    // The colour changes neither texture nor keyword, but halo and flare take their colour from it
    // and are refreshed in here.
    SetupCookieAndKind();
    UpdateMainLightIfAdded();
}

void Light::SetIntensity(float intensity)
{
    // Intensity is limited to 0..8, so 12 is stored as 8.
    m_Intensity = Clamp(intensity, 0.0f, 8.0f);
    m_GfxLightValid = false;
    SetupCookieAndKind();
    UpdateMainLightIfAdded();
}

void Light::SetShadows(int type)
{
    m_Shadows.m_Type = type;
    // Neither the device light nor the halo or flare depends on the shadow type, so only the
    // choice of the main light is made again. The same holds for the render mode and the two
    // lightmapping setters below.
    UpdateMainLightIfAdded();
}

void Light::SetRenderMode(int mode)
{
    m_RenderMode = mode;
    UpdateMainLightIfAdded();
}

void Light::SetLightmappingMode(int mode)
{
    m_Lightmapping = mode;
    UpdateMainLightIfAdded();
}

void Light::SetActuallyLightmapped(bool lightmapped)
{
    m_ActuallyLightmapped = lightmapped;
    UpdateMainLightIfAdded();
}

void Light::SetRange(float range)
{
    m_GfxLightValid = false;
    m_Range = std::max(range, 0.0f);
    // The halo's size is the range times the halo strength, so the halo has to be updated as well.
    SetupCookieAndKind();
}

void Light::SetSpotAngle(float angle)
{
    m_SpotAngle = angle;
    // Clamps the new angle before SetupCookieAndKind computes the cotangent from it.
    CheckConsistency();
    m_GfxLightValid = false;
    SetupCookieAndKind();
}

void Light::SetFlareInstanceID(InstanceID flare)
{
    if (m_Flare.m_InstanceID == flare)
        return;
    m_Flare.m_InstanceID = flare;
    // An inactive or disabled light just stores the ID; AddToManager sets up the flare when the
    // light is entered.
    if (GetEnabled() && IsActive())
        SetupFlare();
}

Texture* Light::GetCookie() const
{
    return m_Cookie.Resolve();
}

void Light::SetCookie(Texture* cookie)
{
    if (PPtr<Texture>(cookie) == m_Cookie)
        return;
    m_Cookie = PPtr<Texture>(cookie);
    // May drop the new cookie at once, for example a 256 by 128 texture on a spot light.
    // SetupCookieAndKind then picks what the light uses without a cookie.
    CheckConsistency();
    SetupCookieAndKind();
}

bool Light::IsValidToRender() const
{
    // The setters allow a range of 0, but ComputeGfxLight and GetLightMatrix divide by the range
    // for spot and point lights. This test tells such lights apart. A directional light is not
    // attenuated by range and always passes.
    if (m_Type == kLightSpot)
        return !(m_Range < 0.001f || m_SpotAngle < 0.001f);
    if (m_Type == kLightPoint)
        return !(m_Range < 1e-8f);
    return true;
}

// --- Derived state ----------------------------------------------------------------------------------------

Vector3f Light::GetForwardDirection()
{
    Transform* transform = TransformOf(*this);
    return transform != nullptr ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)) : Vector3f(0.0f, 0.0f, 1.0f);
}

void Light::RefreshCachedTransform()
{
    if (Transform* transform = TransformOf(*this))
    {
        // Taken without scale, so scaling the game object does not stretch distances in light
        // space. If there is no Transform, the earlier cached values stay.
        m_WorldToLightMatrix = transform->GetWorldToLocalMatrixNoScale();
        m_WorldPosition = transform->GetPosition();
    }
}

void Light::ComputeCotanHalfSpotAngle()
{
    // Half the angle, converted from degrees to radians: 90 degrees gives h of about 0.785 and a
    // cotangent of 1.
    const float h = m_SpotAngle * 0.5f * (2.0f * 3.1415927f / 360.0f);
    m_CotanHalfSpotAngle = std::cos(h) / std::sin(h);
}

void Light::SetupCookieAndKind()
{
    Texture* cookie = GetCookie();
    switch (m_Type)
    {
    case kLightSpot:
    {
        Texture* texture = cookie;
        // A spot light without its own cookie borrows the one from the render settings. If that is
        // missing too, the ID is 0 and SetLightColorAndTexture binds no texture.
        if (texture == nullptr)
            if (RenderSettings* settings = GetRenderSettingsPtr())
                texture = settings->GetSpotCookie();
        m_LightTexture = texture != nullptr ? texture->GetInstanceID() : 0;
        m_TextureMatrixKind = kLightMatrixSpot;
        m_KeywordIndex = kLightKeywordSpot;
        break;
    }
    case kLightDirectional:
        m_LightTexture = cookie != nullptr ? cookie->GetInstanceID() : 0;
        // Without a cookie there is nothing to project, so GetLightMatrix writes no matrix for
        // this kind.
        m_TextureMatrixKind = cookie != nullptr ? kLightMatrixDirectionalCookie : kLightMatrixNone;
        m_KeywordIndex = cookie != nullptr ? kLightKeywordDirectionalCookie : kLightKeywordDirectional;
        break;
    case kLightPoint:
        if (cookie != nullptr)
        {
            m_LightTexture = cookie->GetInstanceID();
            m_KeywordIndex = kLightKeywordPointCookie;
        }
        else
        {
            // Without a cookie the attenuation texture takes the light texture's place. The matrix
            // kind is the same either way; only the keyword tells the shader which one is bound.
            Texture2D* attenuation = GetAttenuationTexture();
            m_LightTexture = attenuation != nullptr ? attenuation->GetInstanceID() : 0;
            m_KeywordIndex = kLightKeywordPoint;
        }
        m_TextureMatrixKind = kLightMatrixPoint;
        break;
    // An unknown type keeps the texture, matrix kind and keyword it had before.
    default: break;
    }
    // Runs for every type, so the cotangent already matches the angle when the light is switched
    // to a spot light.
    ComputeCotanHalfSpotAngle();
    SetupHalo();
    SetupFlare();
}

// --- Device set-up ----------------------------------------------------------------------------------------

void Light::ComputeGfxLight(GfxLight& out)
{
    Transform* transform = TransformOf(*this);
    // Reads the live transform, so the result is right even for a light whose cached position was
    // not refreshed.
    const Vector3f position = transform != nullptr ? transform->GetPosition() : m_WorldPosition;
    switch (m_Type)
    {
    case kLightSpot:
    {
        const Vector3f forward = GetForwardDirection();
        // A w of 1 marks a position; the directional case stores its direction in the same field
        // with a w of 0.
        out.position.Set(position.x, position.y, position.z, 1.0f);
        out.spotDirection.Set(forward.x, forward.y, forward.z, 0.0f);
        // Scaled so that the factor times the squared distance is 25 at the edge of any range:
        // range 10 gives 0.25, and 0.25 times 100 is 25.
        out.quadAtten = 25.0f / (m_Range * m_Range);
        out.spotAngle = m_SpotAngle;
        break;
    }
    case kLightDirectional:
    {
        const Vector3f forward = GetForwardDirection();
        out.position.Set(forward.x, forward.y, forward.z, 0.0f);
        out.spotDirection.Set(1.0f, 0.0f, 0.0f, 0.0f);
        out.quadAtten = 0.0f;
        // A spot angle of -1 stands for no cone, in the point case as well.
        out.spotAngle = -1.0f;
        break;
    }
    case kLightPoint:
        out.position.Set(position.x, position.y, position.z, 1.0f);
        out.spotDirection.Set(1.0f, 0.0f, 0.0f, 0.0f);
        out.quadAtten = 25.0f / (m_Range * m_Range);
        out.spotAngle = -1.0f;
        break;
    default: ErrorStringObject("Unsupported light type", GetInstanceID()); break;
    }
    out.color[0] = m_Color.r * m_Intensity;
    out.color[1] = m_Color.g * m_Intensity;
    out.color[2] = m_Color.b * m_Intensity;
    out.color[3] = m_Color.a * m_Intensity;
    out.range = m_Range;
    out.type = m_Type;
}

void Light::SetupVertexLight(int index)
{
    // The cached light does not depend on the device index, so one result serves whatever slot the
    // light is given.
    if (!m_GfxLightValid)
        ComputeGfxLight(m_GfxLight);
    m_GfxLightValid = true;
    GetGfxDevice().SetLight(index, m_GfxLight);
}

void Light::SetLightKeyword() const
{
    ShaderKeywordSet& keywords = GetGlobalShaderKeywordSet();
    // The low five bits hold the light keywords, of which exactly one may be set; the higher bits
    // are kept. With index 2, a set of 0x21 becomes 0x24. The index must lie in 0..4, or the bit
    // would land outside the cleared group.
    keywords = (keywords & ~0x1Fu) | (1u << uint32_t(m_KeywordIndex));
}

void Light::GetLightMatrix(const Matrix4x4f& worldToLight, Matrix4x4f& out) const
{
    switch (m_TextureMatrixKind)
    {
    case kLightMatrixSpot:
    {
        Matrix4x4f projection;
        projection.SetIdentity();
        // Makes w grow with depth, so the divide by w brings the cone's edge to 0.5. With a 90
        // degree angle and range 10, the light-space point (5, 0, 5) scales to (0.5, 0, 0.5); w is
        // 2 times 0.5, which is 1, and x over w is 0.5.
        projection.Get(3, 2) = 2.0f / m_CotanHalfSpotAngle;
        projection.Get(3, 3) = 0.0f;
        Matrix4x4f scale;
        const float inverseRange = 1.0f / m_Range;
        scale.SetScale(Vector3f(inverseRange, inverseRange, inverseRange));
        Matrix4x4f scaled;
        MultiplyMatrices4x4(projection, scale, scaled);
        MultiplyMatrices4x4(scaled, worldToLight, out);
        break;
    }
    case kLightMatrixPoint:
    {
        Matrix4x4f scale;
        const float inverseRange = 1.0f / m_Range;
        scale.SetScale(Vector3f(inverseRange, inverseRange, inverseRange));
        // Dividing by the range puts points at the edge of the range at distance 1 from the
        // origin.
        MultiplyMatrices4x4(scale, worldToLight, out);
        break;
    }
    case kLightMatrixDirectionalCookie:
    {
        Matrix4x4f translate;
        translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
        Matrix4x4f scale;
        const float inverseSize = 1.0f / m_CookieSize;
        scale.SetScale(Vector3f(inverseSize, inverseSize, 0.0f));
        Matrix4x4f tiled;
        // Scales first, then shifts, so the light's axis falls on the cookie's centre. With a
        // cookie size of 10, x of -5 maps to 0 and x of 5 maps to 1; depth is flattened to 0.
        MultiplyMatrices4x4(translate, scale, tiled);
        MultiplyMatrices4x4(tiled, worldToLight, out);
        break;
    }
    // Leaves the output untouched, so the caller's matrix keeps its earlier content.
    default: break;
    }
}

void Light::SetLightColorAndTexture(float factor) const
{
    // Looked up once, at the first call, and shared by all lights.
    static const int colorSlot = BuiltinVectorSlot("_LightColor0");
    const float scale = m_Intensity * factor;
    if (colorSlot >= 0)
        Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(colorSlot) =
            Vector4f(m_Color.r * scale, m_Color.g * scale, m_Color.b * scale, m_Color.a * scale);
    if (m_LightTexture == 0)
        return;
    // Only the ID is stored, so a texture destroyed since SetupCookieAndKind resolves to null here
    // and is not bound.
    if (Texture* texture = ResolveInstanceIDAs<Texture>(m_LightTexture))
    {
        static const FastPropertyName lightTexture("_LightTexture0");
        if (Tintwork::TexEnv* env = Tintwork::GetGlobalProperties().SetTexture(lightTexture, texture))
            env->ResetTransform();
    }
}

// --- Light manager ----------------------------------------------------------------------------------------

void Light::AddToManager()
{
    // The position must be cached before the manager, halo and flare are set up from it. Without a
    // manager the slot is not assigned.
    RefreshCachedTransform();
    if (LightManager* manager = GetLightManagerPtr())
        m_ManagerSlot = manager->AddLight(*this);
    SetupHalo();
    SetupFlare();
}

void Light::RemoveFromManager()
{
    // Each handle is tested on its own and then reset to its empty value, -1 for the slot and the
    // flare but 0 for the halo. A second call therefore does nothing.
    if (m_ManagerSlot != -1)
    {
        if (LightManager* manager = GetLightManagerPtr())
            manager->RemoveLight(*this, m_ManagerSlot);
        m_ManagerSlot = -1;
    }
    if (m_HaloHandle != 0)
    {
        if (HaloManager* halos = GetHaloManager())
            halos->DeleteHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
    if (m_FlareHandle != -1)
    {
        GetFlareManager().DeleteFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}

void Light::SetupHalo()
{
    HaloManager* halos = GetHaloManager();
    if (m_DrawHalo && GetEnabled() && IsActive() && halos != nullptr)
    {
        RenderSettings* settings = GetRenderSettingsPtr();
        const float strength = settings != nullptr ? settings->GetHaloStrength() : 0.5f;
        if (m_HaloHandle == 0)
            m_HaloHandle = halos->AddHalo();
        // No halo could be added; the handle stays 0, so the next call tries again.
        if (m_HaloHandle == 0)
            return;
        // Alpha is part of the factor, so a fainter colour also dims the halo. Strength 0.5,
        // intensity 2 and alpha 0.5 give a factor of 0.5.
        const ColorRGBA color = m_Color * (strength * m_Intensity * m_Color.a);
        halos->UpdateHalo(m_HaloHandle, m_WorldPosition, Color32::FromColorRGBA(color), m_Range * strength,
                          1 << GetGameObject().GetLayer());
    }
    else if (m_HaloHandle != 0)
    {
        if (halos != nullptr)
            halos->DeleteHalo(m_HaloHandle);
        // Cleared even without a halo manager, so that a stale handle is never passed on later.
        m_HaloHandle = 0;
    }
}

void Light::SetupFlare()
{
    // Resolved on each call: once the flare asset is gone this gives null, and the branch below
    // removes the entry.
    Flare* flare = ResolveInstanceIDAs<Flare>(m_Flare.m_InstanceID);
    if (flare != nullptr && GetEnabled() && IsActive())
    {
        FlareManager& flares = GetFlareManager();
        const bool directional = m_Type == kLightDirectional;
        // A directional light has no meaningful position, so its direction is passed in the same
        // argument and the flag tells the two apart.
        const Vector3f position = directional ? GetForwardDirection() : m_WorldPosition;
        RenderSettings* settings = GetRenderSettingsPtr();
        const float brightness = settings != nullptr ? settings->GetFlareStrength() : 1.0f;
        if (m_FlareHandle == -1)
            m_FlareHandle = flares.AddFlare();
        flares.UpdateFlare(m_FlareHandle, flare, position, directional, brightness, m_Color * m_Intensity,
                           1 << GetGameObject().GetLayer(), 6);
    }
    else if (m_FlareHandle != -1)
    {
        GetFlareManager().DeleteFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}

void SetupVertexLights(Light* const* lights, int count)
{
    GfxDevice& device = GetGfxDevice();
    if (RenderSettings* settings = GetRenderSettingsPtr())
    {
        const ColorRGBA& ambient = settings->GetAmbientLight();
        // Only red, green and blue are halved: an ambient red of 0.4 is set as 0.2, while alpha
        // goes through unchanged.
        const float halved[4] = {ambient.r * 0.5f, ambient.g * 0.5f, ambient.b * 0.5f, ambient.a};
        device.SetAmbient(halved);
    }
    // Counts device slots apart from list positions, so null entries leave no gap. For a first
    // light, a null and a second light, the two go to slots 0 and 1 and used ends at 2.
    int used = 0;
    for (int i = 0; i < count; ++i)
    {
        if (lights[i] == nullptr)
            continue;
        lights[i]->SetupVertexLight(used);
        used++;
    }
    // Gets the number of slots filled, not count, so that lights left from an earlier set-up do
    // not stay on in the slots behind them.
    device.DisableLights(used);
}
