#pragma once
// RenderSettings: the level manager (slot 18) of the scene's global look: fog, ambient light, the
// default skybox material, halo and flare strengths, the halo falloff texture and the default spot
// cookie; it owns the light manager. Fog reaches the passes through the built-in fog parameters
// and the global fog mode; ambient reaches the fixed-function device when a render path sets it up.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class Material;
class Texture2D;

enum RenderFogMode
{
    kRenderFogLinear = 1,
    kRenderFogExp = 2,
    kRenderFogExp2 = 3,
};

class RenderSettings : public LevelGameManager
{
    REGISTER_DERIVED_CLASS(RenderSettings, LevelGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    RenderSettings(MemoryLabel& label, CreationMode mode);

    // Registers "m_Ambient" as the former name of "m_AmbientLight".
    static void InitializeClass();
    static void CleanupClass() {}

    void Reset() override;
    // Global light and halo textures, fog, and the device's lights switched off. Lights that
    // stayed enabled from an earlier level enter this light manager; unless read from disk, every
    // light's halo and flare take the strengths.
    void AfterLoad(int loadMode) override;
    // Fog density and halo strength into [0, 1].
    void CheckConsistency() override;

    // The built-in fog vectors and the global fog mode (0 while fog is off).
    void ApplyFog();
    // The device's fixed-function ambient: half the ambient light.
    void SetupAmbient();
    // 1 - exp(-(density * distance)^2) with fog on, else 0, whatever the mode.
    float CalcFogFactor(float distance) const;
    // The spot cookie, else the built-in "Soft.psd".
    Texture2D* GetSpotCookie();
    // Every light, inactive ones too, sets its halo and flare up again (their sizes and
    // brightness follow the strengths).
    void UpdateAllLightHalosAndFlares();

    bool GetFog() const { return m_Fog; }
    void SetUseFog(bool fog);
    int GetFogMode() const { return m_FogMode; }
    void SetFogMode(int mode);
    const ColorRGBA& GetFogColor() const { return m_FogColor; }
    void SetFogColor(const ColorRGBA& color);
    float GetFogDensity() const { return m_FogDensity; }
    void SetFogDensity(float density);
    float GetLinearFogStart() const { return m_LinearFogStart; }
    void SetLinearFogStart(float start);
    float GetLinearFogEnd() const { return m_LinearFogEnd; }
    void SetLinearFogEnd(float end);
    const ColorRGBA& GetAmbientLight() const { return m_AmbientLight; }
    void SetAmbientLight(const ColorRGBA& color);
    float GetHaloStrength() const { return m_HaloStrength; }
    void SetHaloStrength(float strength);
    float GetFlareStrength() const { return m_FlareStrength; }
    void SetFlareStrength(float strength);
    Material* GetSkyboxMaterial() const;
    void SetSkyboxMaterial(Material* material);

    // The scene's lights; made and freed with the render settings.
    LightManager& GetLightManager() { return m_LightManager; }

private:
    LightManager m_LightManager;
    ColorRGBA m_AmbientLight{0.2f, 0.2f, 0.2f, 1.0f};
    float m_HaloStrength = 0.5f;
    float m_FlareStrength = 1.0f;
    bool m_Fog = false;
    int m_FogMode = kRenderFogExp2;
    ColorRGBA m_FogColor{0.5f, 0.5f, 0.5f, 1.0f};
    float m_LinearFogStart = 0.0f;
    float m_LinearFogEnd = 300.0f;
    float m_FogDensity = 0.01f;
    PPtr<Texture2D> m_SpotCookie;
    PPtr<Texture2D> m_HaloTexture;
    InstanceID m_SoftSpotCookie = 0;
    PPtr<Material> m_SkyboxMaterial;
};

template<class TransferFunction>
void RenderSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Fog, "m_Fog", kSettingsFieldFlag);
    transfer.Align();
    transfer.Transfer(m_FogColor, "m_FogColor", kSettingsFieldFlag);
    transfer.TransferWithTypeString(m_FogMode, "m_FogMode", "int", kSettingsFieldFlag);
    transfer.Transfer(m_FogDensity, "m_FogDensity", kSettingsFieldFlag);
    transfer.Transfer(m_LinearFogStart, "m_LinearFogStart", kSettingsFieldFlag);
    transfer.Transfer(m_LinearFogEnd, "m_LinearFogEnd", kSettingsFieldFlag);
    transfer.Transfer(m_AmbientLight, "m_AmbientLight", kSettingsFieldFlag);
    transfer.Transfer(m_SkyboxMaterial, "m_SkyboxMaterial", kSettingsFieldFlag);
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    transfer.Transfer(m_FlareStrength, "m_FlareStrength");
    transfer.Transfer(m_HaloTexture, "m_HaloTexture");
    transfer.Transfer(m_SpotCookie, "m_SpotCookie");
}

// The manager in slot 18, or null.
RenderSettings* GetRenderSettingsPtr();
