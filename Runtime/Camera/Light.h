#pragma once
// Light: the scene component that lights renderers (class 108). It holds its stored settings,
// keeps values derived from them and from its transform (the world-to-light matrix, the position,
// the texture its pixel passes sample, the light-kind keyword), and puts itself on the device: as
// a fixed-function light, or as the per-pixel light parameters of the forward passes
// (_LightColor0, _LightTexture0, _LightMatrix0 and the light-kind keyword).
//
// While it is enabled on an active game object the light is entered in the light manager of the
// render settings, which the per-object light selection and the shadow code read.

#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class Texture;

enum LightType
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
};

enum LightShadows
{
    kShadowNone = 0,
    kShadowHard = 1,
    kShadowSoft = 2,
};

enum LightRenderMode
{
    kLightRenderModeAuto = 0,
    kLightRenderModeImportant = 1,
    kLightRenderModeNotImportant = 2,
};

enum LightmappingMode
{
    kLightmappingRealtimeOnly = 0,
    kLightmappingAuto = 1,
    kLightmappingBakedOnly = 2,
};

// How _LightMatrix0 maps world space into the light texture.
enum LightTextureMatrixKind
{
    kLightMatrixSpot = 0,             // cookie projected from the light
    kLightMatrixPoint = 1,            // attenuation lookup by distance over range
    kLightMatrixDirectionalCookie = 2,
    kLightMatrixNone = 3,             // directional without cookie: no matrix
};

// The light-kind keywords are the first five built-in keywords: index i is keyword bit i.
enum LightKeyword
{
    kLightKeywordSpot = 0,
    kLightKeywordDirectional = 1,
    kLightKeywordDirectionalCookie = 2,
    kLightKeywordPoint = 3,
    kLightKeywordPointCookie = 4,
};

struct ShadowSettings
{
    int m_Type = kShadowNone;
    int m_Resolution = -1; // -1 = the quality level's shadow resolution, else 0 (low) .. 3 (very high)
    float m_Strength = 1.0f;
    float m_Bias = 0.05f;
    float m_Softness = 4.0f;
    float m_SoftnessFade = 1.0f;

    static const char* GetTypeString() { return "ShadowSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(m_Type, "m_Type", "int", kSettingsFieldFlag);
        transfer.TransferWithTypeString(m_Resolution, "m_Resolution", "int");
        transfer.Transfer(m_Strength, "m_Strength");
        transfer.Transfer(m_Bias, "m_Bias");
        transfer.Transfer(m_Softness, "m_Softness");
        transfer.Transfer(m_SoftnessFade, "m_SoftnessFade");
    }
};

// The stored reference to the light's flare asset. Flares are drawn by the flare manager; the
// light only keeps the reference.
struct LightFlareRef
{
    InstanceID m_InstanceID = 0;

    static const char* GetTypeString() { return "PPtr<Flare>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferPPtr(m_InstanceID); }
};

// 1 / (1 + (25 / range^2) * d^2): the attenuation without the fade to zero at the range.
inline float AttenuateApprox(float squaredDistance, float range)
{
    return 1.0f / (1.0f + (25.0f / (range * range)) * squaredDistance);
}

class Light : public Behaviour
{
    REGISTER_DERIVED_CLASS(Light, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    Light(MemoryLabel& label, CreationMode mode);
    ~Light() override;

    // Registers "OnTransformChanged" for class 108.
    static void InitializeClass();
    static void CleanupClass() {}

    // --- Object operations -----------------------------------------------------------------------
    void Reset() override;
    void AfterLoad(int loadMode) override;
    // Drops cookies of the wrong kind and non-square spot cookies, then clamps range, spot angle,
    // cookie size and the shadow bias, softness and softness fade.
    void CheckConsistency() override;
    void OnTransformChanged();

    // --- Settings --------------------------------------------------------------------------------
    int GetType() const { return m_Type; }
    void SetType(int type);
    const ColorRGBA& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA& color);
    float GetIntensity() const { return m_Intensity; }
    // Clamped into [0, 8].
    void SetIntensity(float intensity);
    float GetRange() const { return m_Range; }
    // Negative ranges become 0.
    void SetRange(float range);
    float GetSpotAngle() const { return m_SpotAngle; }
    void SetSpotAngle(float angle);
    float GetCookieSize() const { return m_CookieSize; }
    void SetCookieSize(float size) { m_CookieSize = size; }
    int GetShadows() const { return m_Shadows.m_Type; }
    void SetShadows(int type);
    const ShadowSettings& GetShadowSettings() const { return m_Shadows; }
    ShadowSettings& GetShadowSettings() { return m_Shadows; }
    uint32_t GetCullingMask() const { return m_CullingMask.m_Bits; }
    void SetCullingMask(uint32_t mask) { m_CullingMask.m_Bits = mask; }
    int GetRenderMode() const { return m_RenderMode; }
    // The render and lightmapping modes decide whether the light may be the main light, so the
    // setters re-evaluate it.
    void SetRenderMode(int mode);
    int GetLightmappingMode() const { return m_Lightmapping; }
    void SetLightmappingMode(int mode);
    bool GetActuallyLightmapped() const { return m_ActuallyLightmapped; }
    void SetActuallyLightmapped(bool lightmapped);
    bool GetDrawHalo() const { return m_DrawHalo; }
    void SetDrawHalo(bool drawHalo) { m_DrawHalo = drawHalo; }
    InstanceID GetFlareInstanceID() const { return m_Flare.m_InstanceID; }
    // Unchanged references are left alone.
    void SetFlareInstanceID(InstanceID flare);

    // The cookie resolved; null when unset or unloadable.
    Texture* GetCookie() const;
    // Unchanged cookies are left alone; the new one passes the consistency checks.
    void SetCookie(Texture* cookie);

    // m_Lightmapping when the light was actually baked, else real-time only.
    int GetEffectiveLightmapping() const { return m_ActuallyLightmapped ? m_Lightmapping : kLightmappingRealtimeOnly; }
    // False for spot lights with range or spot angle below 0.001 and point lights with a range
    // below 1e-8.
    bool IsValidToRender() const;

    // --- Derived state ---------------------------------------------------------------------------
    const Matrix4x4f& GetWorldToLightMatrix() const { return m_WorldToLightMatrix; }
    const Vector3f& GetWorldPosition() const { return m_WorldPosition; }
    float GetCotanHalfSpotAngle() const { return m_CotanHalfSpotAngle; }
    InstanceID GetLightTextureInstanceID() const { return m_LightTexture; }
    int GetTextureMatrixKind() const { return m_TextureMatrixKind; }
    int GetKeywordIndex() const { return m_KeywordIndex; }
    int GetManagerSlot() const { return m_ManagerSlot; }
    // The transform's +Z axis in world space.
    Vector3f GetForwardDirection();
    // The same from the cached world-to-light matrix (current while the light is entered).
    Vector3f GetCachedForwardDirection() const
    {
        return Vector3f(m_WorldToLightMatrix.Get(2, 0), m_WorldToLightMatrix.Get(2, 1), m_WorldToLightMatrix.Get(2, 2));
    }

    void ComputeCotanHalfSpotAngle();
    // Light texture, texture matrix kind and keyword by type and cookie; then the cotangent.
    void SetupCookieAndKind();
    // The light's entry in the halo manager and in the flare manager while it is added and wants one.
    void SetupHalo();
    void SetupFlare();

    // --- Device set-up ---------------------------------------------------------------------------
    void ComputeGfxLight(GfxLight& out);
    // Builds the cached device light when needed and sets it as device light `index`.
    void SetupVertexLight(int index);
    // Switches the global keyword set to this light's kind.
    void SetLightKeyword() const;
    // _LightMatrix0 for the light's texture matrix kind; nothing for directional lights without a
    // cookie.
    void GetLightMatrix(const Matrix4x4f& worldToLight, Matrix4x4f& out) const;
    // _LightColor0 = color * intensity * factor; _LightTexture0 = the light texture when it resolves.
    void SetLightColorAndTexture(float factor) const;
    void InvalidateGfxLight() { m_GfxLightValid = false; }

    // --- Light manager ---------------------------------------------------------------------------
    void AddToManager();
    void RemoveFromManager();
    // The manager that held the light is going away.
    void ForgetManagerSlot() { m_ManagerSlot = -1; }

protected:
    void RegisterForUpdates() override { AddToManager(); }
    void UnregisterFromUpdates() override { RemoveFromManager(); }

private:
    void RefreshCachedTransform();
    // Re-evaluates the main light when the light is entered in the manager.
    void UpdateMainLightIfAdded();

    Matrix4x4f m_WorldToLightMatrix;
    Vector3f m_WorldPosition;
    ShadowSettings m_Shadows;
    ColorRGBA m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    LightFlareRef m_Flare;
    PPtr<Texture> m_Cookie;
    BitField m_CullingMask;
    float m_Intensity = 1.0f;
    float m_Range = 10.0f;
    float m_SpotAngle = 30.0f;
    float m_CookieSize = 10.0f;
    float m_CotanHalfSpotAngle = 0.0f;
    int m_RenderMode = kLightRenderModeAuto;
    int m_Lightmapping = kLightmappingAuto;
    int m_Type = kLightPoint;
    bool m_DrawHalo = false;
    bool m_ActuallyLightmapped = false;
    InstanceID m_LightTexture = 0;
    int m_TextureMatrixKind = kLightMatrixPoint;
    int m_KeywordIndex = kLightKeywordDirectional;
    int m_ManagerSlot = -1;
    // The halo and flare managers' handles ("none" is 0 and -1).
    int m_HaloHandle = 0;
    int m_FlareHandle = -1;
    GfxLight m_GfxLight;
    bool m_GfxLightValid = false;
};

template<class TransferFunction>
void Light::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.TransferWithTypeString(m_Type, "m_Type", "int", kSettingsFieldFlag);
    transfer.Transfer(m_Color, "m_Color", kSettingsFieldFlag);
    transfer.Transfer(m_Intensity, "m_Intensity");
    transfer.Transfer(m_Range, "m_Range", kSettingsFieldFlag);
    transfer.Transfer(m_SpotAngle, "m_SpotAngle", kSettingsFieldFlag);
    if (transfer.IsStoredVersionAtMost(2))
        m_CookieSize = 2.0f * m_SpotAngle;
    else
        transfer.Transfer(m_CookieSize, "m_CookieSize");
    transfer.Transfer(m_Shadows, "m_Shadows");
    transfer.Transfer(m_Cookie, "m_Cookie");
    transfer.Transfer(m_DrawHalo, "m_DrawHalo", kSettingsFieldFlag);
    transfer.Transfer(m_ActuallyLightmapped, "m_ActuallyLightmapped");
    transfer.Align();
    transfer.Transfer(m_Flare, "m_Flare");
    transfer.TransferWithTypeString(m_RenderMode, "m_RenderMode", "int");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
    transfer.TransferWithTypeString(m_Lightmapping, "m_Lightmapping", "int");
}

// Engine side of Graphics.SetupVertexLights: half the ambient light as the device ambient, the
// non-null lights as device lights 0.., the rest switched off.
void SetupVertexLights(Light* const* lights, int count);
