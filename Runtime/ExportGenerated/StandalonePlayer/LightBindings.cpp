// KorvuEngine.Light: kind, colour, range, shadows, cookie and flare; the lights of a kind on a
// layer; the pixel light count of the current quality level.

#include "Runtime/ExportGenerated/StandalonePlayer/LightBindings.gen.h"

#include <vector>

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/QualitySettings.h"

namespace
{
// Resolves the wrapper for the light properties below. They dereference the result at once, so a
// wrapper without a light has to end in an exception inside ResolveWrapperOrThrow.
Light& SelfLight(MonoObject* self)
{
    return *ResolveWrapperOrThrow<Light>(self);
}

// The object of the ID (loaded when needed) when it is of the class, else null.
Object* ResolveObjectOfClass(InstanceID id, int classID)
{
    // ID 0 stands for no object, so neither lookup is tried.
    if (id == 0)
        return nullptr;
    // Objects already in memory are found first; loading is only the fallback.
    Object* object = Object::FindByInstanceID(id);
    if (object == nullptr)
        object = Object::LoadByInstanceID(id);
    // An ID can name an object of another class. The test comes after the load, so such an object
    // may have been loaded even though the caller gets null.
    return object != nullptr && object->IsDerivedFrom(classID) ? object : nullptr;
}

// Used by both pixel light count bindings. RaiseKorvuException must not return, since the pointer
// is dereferenced right after the test.
QualitySettings& Quality()
{
    QualitySettings* settings = GetQualitySettingsPtr();
    if (settings == nullptr)
        RaiseKorvuException("No quality settings are loaded");
    return *settings;
}
}

int32_t Light_get_type(MonoObject* self) { return SelfLight(self).GetType(); }
// The integer from script is handed on as it is; this layer does not check that it names a known
// kind.
void Light_set_type(MonoObject* self, int32_t value) { SelfLight(self).SetType(value); }
void Light_INTERNAL_get_color(MonoObject* self, ColorRGBA* value) { *value = SelfLight(self).GetColor(); }
void Light_INTERNAL_set_color(MonoObject* self, ColorRGBA* value) { SelfLight(self).SetColor(*value); }
float Light_get_intensity(MonoObject* self) { return SelfLight(self).GetIntensity(); }
void Light_set_intensity(MonoObject* self, float value) { SelfLight(self).SetIntensity(value); }
int32_t Light_get_shadows(MonoObject* self) { return SelfLight(self).GetShadows(); }
void Light_set_shadows(MonoObject* self, int32_t value) { SelfLight(self).SetShadows(value); }
float Light_get_shadowStrength(MonoObject* self) { return SelfLight(self).GetShadowSettings().m_Strength; }
// The shadow setters write straight into the settings structure that GetShadowSettings returns by
// reference. No Light setter runs, and the value is stored without clamping.
void Light_set_shadowStrength(MonoObject* self, float value) { SelfLight(self).GetShadowSettings().m_Strength = value; }
float Light_get_shadowBias(MonoObject* self) { return SelfLight(self).GetShadowSettings().m_Bias; }
void Light_set_shadowBias(MonoObject* self, float value) { SelfLight(self).GetShadowSettings().m_Bias = value; }
float Light_get_shadowSoftness(MonoObject* self) { return SelfLight(self).GetShadowSettings().m_Softness; }
void Light_set_shadowSoftness(MonoObject* self, float value) { SelfLight(self).GetShadowSettings().m_Softness = value; }
float Light_get_shadowSoftnessFade(MonoObject* self) { return SelfLight(self).GetShadowSettings().m_SoftnessFade; }
void Light_set_shadowSoftnessFade(MonoObject* self, float value) { SelfLight(self).GetShadowSettings().m_SoftnessFade = value; }
float Light_get_range(MonoObject* self) { return SelfLight(self).GetRange(); }

// 0, negative ranges and NaN all store 0.
void Light_set_range(MonoObject* self, float value) { SelfLight(self).SetRange(value > 0.0f ? value : 0.0f); }

float Light_get_spotAngle(MonoObject* self) { return SelfLight(self).GetSpotAngle(); }
// Unlike the range, the angle is passed on unclamped.
void Light_set_spotAngle(MonoObject* self, float value) { SelfLight(self).SetSpotAngle(value); }
MonoObject* Light_get_cookie(MonoObject* self) { return GetOrCreateManagedPeer(SelfLight(self).GetCookie()); }
void Light_set_cookie(MonoObject* self, MonoObject* value) { SelfLight(self).SetCookie(ResolveArgument<Texture>(value)); }

MonoObject* Light_get_flare(MonoObject* self)
{
    // The light holds its flare as an instance ID, so reading the property can load the flare. An
    // ID of 0, or one naming another class, gives null to GetOrCreateManagedPeer.
    return GetOrCreateManagedPeer(ResolveObjectOfClass(SelfLight(self).GetFlareInstanceID(), ClassID::Flare));
}

void Light_set_flare(MonoObject* self, MonoObject* value)
{
    Light& light = SelfLight(self);
    Object* flare = ResolveWrapper(value, ClassID::Flare);
    // Clearing the flare stores 0, which ResolveObjectOfClass turns back into null when the
    // property is read.
    light.SetFlareInstanceID(flare != nullptr ? flare->GetInstanceID() : 0);
}

int32_t Light_get_renderMode(MonoObject* self) { return SelfLight(self).GetRenderMode(); }

void Light_set_renderMode(MonoObject* self, int32_t value)
{
    Light& light = SelfLight(self);
    light.SetRenderMode(value);
    // Comes after the new mode is stored, so whatever is rebuilt from the light sees that mode.
    // This is the only setter here that invalidates explicitly.
    light.InvalidateGfxLight();
}

// The mask is 32 unsigned bits but crosses as a signed integer, so a mask with every layer set
// reads as -1 in script, and writing -1 sets every bit again.
int32_t Light_get_cullingMask(MonoObject* self) { return int32_t(SelfLight(self).GetCullingMask()); }
void Light_set_cullingMask(MonoObject* self, int32_t value) { SelfLight(self).SetCullingMask(uint32_t(value)); }
int32_t Light_get_pixelLightCount() { return Quality().GetCurrent().pixelLightCount; }
// Takes no light: the count belongs to the quality settings, and the matching getter reads it from
// the current level.
void Light_set_pixelLightCount(int32_t value) { Quality().SetPixelLightCount(value); }

MonoArray* Light_GetLights(int32_t type, int32_t layer)
{
    std::vector<Object*> lights;
    // Masking with 31 keeps the shift defined for any input. Layer 8 gives 0x100, layer 35 wraps
    // to bit 3, and -1 wraps to bit 31.
    const uint32_t bit = 1u << (uint32_t(layer) & 31u);
    // With no render settings loaded the list stays empty, and the conversion below still runs on
    // it.
    if (RenderSettings* settings = GetRenderSettingsPtr())
        settings->GetLightManager().ForEachLight([&](Light& light) {
            // A light is listed when its kind is exactly the requested one and its culling mask
            // includes the layer's bit.
            if (light.GetType() == type && (light.GetCullingMask() & bit) != 0)
                lights.push_back(&light);
        });
    return ObjectsToManagedArray(lights, ClassID::Light);
}

#include "Runtime/ExportGenerated/StandalonePlayer/LightRegistration.gen.h"
