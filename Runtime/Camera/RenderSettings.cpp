/*
 * Keeps a scene's fog, ambient, halo and flare values and pushes them to the places that use them.
 * The fields are the source: the fog setters store a value and call ApplyFog, which rewrites the
 * shared shader parameters, while the halo and flare setters make the lights set themselves up
 * again. SetupAmbient instead reads its field at the moment it is called. AfterLoad does the fog
 * push once the fields are filled, and lets the current settings object take in lights that have
 * no manager slot yet.
 */
#include "Runtime/Camera/RenderSettings.h"

#include <cmath>

#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"
#include "External/tintwork/Library/PropertySheet.h"

IMPLEMENT_CLASS_HAS_INIT(RenderSettings)
IMPLEMENT_OBJECT_SERIALIZE(RenderSettings)

namespace
{
void SetBuiltinVector(const char* name, const Vector4f& value)
{
    // A name that is not a built-in parameter is passed over silently.
    int slot = -1;
    if (FindBuiltinVectorParam(name, &slot))
        Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(slot) = value;
}

void SetGlobalTexture(const char* name, Texture* texture)
{
    // A null texture leaves the earlier global binding in place.
    if (texture == nullptr)
        return;
    if (Tintwork::TexEnv* env = Tintwork::GetGlobalProperties().SetTexture(FastPropertyName(name), texture))
        env->ResetTransform();
}
}

RenderSettings* GetRenderSettingsPtr()
{
    // The cast is unchecked, so nothing but a RenderSettings may sit in this slot.
    return static_cast<RenderSettings*>(GetManagerBySlot(kRenderSettingsSlot));
}

RenderSettings::RenderSettings(MemoryLabel& label, CreationMode mode) : LevelGameManager(label, mode)
{
}

void RenderSettings::InitializeClass()
{
    RegisterOldFieldName("RenderSettings", "m_Ambient", "m_AmbientLight");
}

void RenderSettings::Reset()
{
    Super::Reset();
    // These lines set fields only. Shaders and lights keep their earlier values until AfterLoad or
    // a setter pushes the new ones.
    m_Fog = false;
    m_FogMode = kRenderFogExp2;
    m_FogColor = ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    m_LinearFogStart = 0.0f;
    m_LinearFogEnd = 300.0f;
    m_FogDensity = 0.01f;
    m_AmbientLight = ColorRGBA(0.2f, 0.2f, 0.2f, 1.0f);
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
}

void RenderSettings::CheckConsistency()
{
    Super::CheckConsistency();
    // Out-of-range values go to the nearer end, 1.7 to 1 and -0.2 to 0. NaN becomes 0, because
    // fmax returns its other argument.
    m_FogDensity = std::fmin(std::fmax(m_FogDensity, 0.0f), 1.0f);
    m_HaloStrength = std::fmin(std::fmax(m_HaloStrength, 0.0f), 1.0f);
}

void RenderSettings::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    SetGlobalTexture("_LightTextureB0", GetAttenuationTexture());
    ApplyFog();
    Texture2D* halo = m_HaloTexture.Resolve();
    SetGlobalTexture("_HaloFalloff", halo != nullptr ? halo : GetRadialFalloffTexture());
    if (IsGfxDevicePresent())
        GetGfxDevice().DisableLights(0);
    // Only the object in the manager slot collects lights. A light that counts as added but has
    // slot -1 is in no manager's list; testing the slot keeps a listed light from being added
    // twice.
    if (GetRenderSettingsPtr() == this)
    {
        std::vector<Object*> lights;
        Object::FindAllDerivedObjectPointers(ClassID::Light, &lights);
        for (Object* object : lights)
        {
            Light* light = static_cast<Light*>(object);
            if (light->IsAddedToManager() && light->GetManagerSlot() == -1)
                light->AddToManager();
        }
    }
    if ((loadMode & kAfterLoadFromDisk) == 0)
        UpdateAllLightHalosAndFlares();
}

void RenderSettings::UpdateAllLightHalosAndFlares()
{
    std::vector<Object*> lights;
    Object::FindAllDerivedObjectPointers(ClassID::Light, &lights);
    for (Object* object : lights)
    {
        Light* light = static_cast<Light*>(object);
        light->SetupHalo();
        light->SetupFlare();
    }
}

void RenderSettings::ApplyFog()
{
    // Each scalar fills all four components, so it reads the same from any of them.
    SetBuiltinVector("korvu_FogStart", Vector4f(m_LinearFogStart, m_LinearFogStart, m_LinearFogStart, m_LinearFogStart));
    SetBuiltinVector("korvu_FogEnd", Vector4f(m_LinearFogEnd, m_LinearFogEnd, m_LinearFogEnd, m_LinearFogEnd));
    SetBuiltinVector("korvu_FogDensity", Vector4f(m_FogDensity, m_FogDensity, m_FogDensity, m_FogDensity));
    SetBuiltinVector("korvu_FogColor", Vector4f(m_FogColor.r, m_FogColor.g, m_FogColor.b, m_FogColor.a));
    // The vectors above are written even with fog off; the mode alone switches it off.
    Tintwork::SetGlobalFogMode(m_Fog ? m_FogMode : kFogDisabled);
}

void RenderSettings::SetupAmbient()
{
    // The default ambient of 0.2 reaches the device as 0.1, and its alpha of 1 as 0.5.
    const float ambient[4] = {m_AmbientLight.r * 0.5f, m_AmbientLight.g * 0.5f, m_AmbientLight.b * 0.5f,
                              m_AmbientLight.a * 0.5f};
    GetGfxDevice().SetAmbient(ambient);
}

float RenderSettings::CalcFogFactor(float distance) const
{
    if (!m_Fog)
        return 0.0f;
    // Density 0.01 at distance 100 gives an exponent of -1 and a factor of about 0.63; distance 0
    // gives 0.
    return 1.0f - std::exp(-(m_FogDensity * m_FogDensity * distance * distance));
}

Texture2D* RenderSettings::GetSpotCookie()
{
    if (Texture2D* cookie = m_SpotCookie.Resolve())
        return cookie;
    // The id is kept after the first successful lookup. A failed one leaves 0, so the next call
    // tries again.
    if (m_SoftSpotCookie == 0)
    {
        Object* soft = GetBuiltinResourceManager().GetResource(ClassID::Texture2D, "Soft.psd");
        m_SoftSpotCookie = soft != nullptr ? soft->GetInstanceID() : 0;
    }
    return m_SoftSpotCookie != 0 ? dynamic_cast<Texture2D*>(Object::FindByInstanceID(m_SoftSpotCookie)) : nullptr;
}

void RenderSettings::SetUseFog(bool fog)
{
    m_Fog = fog;
    ApplyFog();
}

void RenderSettings::SetFogMode(int mode)
{
    // With fog off the mode is only remembered; it takes effect when fog is switched on.
    m_FogMode = mode;
    ApplyFog();
}

void RenderSettings::SetFogColor(const ColorRGBA& color)
{
    m_FogColor = color;
    ApplyFog();
}

void RenderSettings::SetFogDensity(float density)
{
    m_FogDensity = density;
    ApplyFog();
}

void RenderSettings::SetLinearFogStart(float start)
{
    m_LinearFogStart = start;
    ApplyFog();
}

void RenderSettings::SetLinearFogEnd(float end)
{
    m_LinearFogEnd = end;
    ApplyFog();
}

void RenderSettings::SetAmbientLight(const ColorRGBA& color)
{
    m_AmbientLight = color;
    ApplyFog();
}

void RenderSettings::SetHaloStrength(float strength)
{
    m_HaloStrength = strength;
    // Each call goes over all lights, so setting both strengths does that work twice.
    UpdateAllLightHalosAndFlares();
}

void RenderSettings::SetFlareStrength(float strength)
{
    m_FlareStrength = strength;
    UpdateAllLightHalosAndFlares();
}

Material* RenderSettings::GetSkyboxMaterial() const
{
    // Resolved on each call, so callers have to allow for null.
    return m_SkyboxMaterial.Resolve();
}

void RenderSettings::SetSkyboxMaterial(Material* material)
{
    m_SkyboxMaterial = PPtr<Material>(material);
}
