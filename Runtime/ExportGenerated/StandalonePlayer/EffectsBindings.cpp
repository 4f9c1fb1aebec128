// The Graphics module's KorvuEngine.Projector (the projection settings, ignored layers and material,
// stored as given; a new material moves the projector to its queue at the next enable) and
// KorvuEngine.OcclusionArea (its box).

#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.gen.h"

#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// Each accessor resolves its wrapper again through this helper and nothing is cached between
// calls. A wrapper that does not resolve raises here, so the accessors can use the reference
// without a test.
Projector& SelfProjector(MonoObject* self)
{
    return *ResolveWrapperOrThrow<Projector>(self);
}
}

float Projector_get_nearClipPlane(MonoObject* self) { return SelfProjector(self).GetNearClipPlane(); }
void Projector_set_nearClipPlane(MonoObject* self, float value) { SelfProjector(self).SetNearClipPlane(value); }
float Projector_get_farClipPlane(MonoObject* self) { return SelfProjector(self).GetFarClipPlane(); }
void Projector_set_farClipPlane(MonoObject* self, float value) { SelfProjector(self).SetFarClipPlane(value); }
float Projector_get_fieldOfView(MonoObject* self) { return SelfProjector(self).GetFieldOfView(); }
void Projector_set_fieldOfView(MonoObject* self, float value) { SelfProjector(self).SetFieldOfView(value); }
float Projector_get_aspectRatio(MonoObject* self) { return SelfProjector(self).GetAspectRatio(); }
void Projector_set_aspectRatio(MonoObject* self, float value) { SelfProjector(self).SetAspectRatio(value); }
ScriptingBool Projector_get_orthographic(MonoObject* self) { return SelfProjector(self).GetOrthographic(); }
// Any nonzero flag from the script counts as true.
void Projector_set_orthographic(MonoObject* self, ScriptingBool value) { SelfProjector(self).SetOrthographic(value != 0); }
float Projector_get_orthographicSize(MonoObject* self) { return SelfProjector(self).GetOrthographicSize(); }
void Projector_set_orthographicSize(MonoObject* self, float value) { SelfProjector(self).SetOrthographicSize(value); }
// Scripts see the mask as a signed int and the engine as 32 unsigned bits. The casts keep the bit
// pattern, so a mask with all bits set reads as -1, and writing -1 sets all 32 bits again.
int Projector_get_ignoreLayers(MonoObject* self) { return int(SelfProjector(self).GetIgnoreLayers()); }
void Projector_set_ignoreLayers(MonoObject* self, int value) { SelfProjector(self).SetIgnoreLayers(uint32_t(value)); }
MonoObject* Projector_get_material(MonoObject* self) { return GetOrCreateManagedPeer(SelfProjector(self).GetMaterial()); }
void Projector_set_material(MonoObject* self, MonoObject* value)
{
    // The projector must resolve or the call raises, while the material goes through
    // ResolveArgument, whose result may be null and is passed on as it is.
    SelfProjector(self).SetMaterial(ResolveArgument<Material>(value));
}

// --- OcclusionArea -----------------------------------------------------------------------------------

void OcclusionArea_INTERNAL_get_center(MonoObject* self, Vector3f* value) { *value = ResolveWrapperOrThrow<OcclusionArea>(self)->GetCenter(); }
// Vectors cross the boundary by pointer and are copied here. The pointer is dereferenced without a
// test, so the caller must supply valid storage.
void OcclusionArea_INTERNAL_set_center(MonoObject* self, Vector3f* value) { ResolveWrapperOrThrow<OcclusionArea>(self)->SetCenter(*value); }
// The output is written only after the wrapper has resolved, so a call that raises leaves the
// caller's vector as it was.
void OcclusionArea_INTERNAL_get_size(MonoObject* self, Vector3f* value) { *value = ResolveWrapperOrThrow<OcclusionArea>(self)->GetSize(); }
void OcclusionArea_INTERNAL_set_size(MonoObject* self, Vector3f* value) { ResolveWrapperOrThrow<OcclusionArea>(self)->SetSize(*value); }

// The lens flare accessors have no helper like SelfProjector; each resolves its own wrapper and
// raises if that fails.
MonoObject* LensFlare_get_flare(MonoObject* self) { return GetOrCreateManagedPeer(ResolveWrapperOrThrow<LensFlare>(self)->GetFlare()); }
void LensFlare_set_flare(MonoObject* self, MonoObject* value)
{
    // As with the projector's material, only self is required to resolve; a null result for the
    // flare is handed on to SetFlare.
    ResolveWrapperOrThrow<LensFlare>(self)->SetFlare(ResolveArgument<Flare>(value));
}
float LensFlare_get_brightness(MonoObject* self) { return ResolveWrapperOrThrow<LensFlare>(self)->GetBrightness(); }
void LensFlare_set_brightness(MonoObject* self, float value) { ResolveWrapperOrThrow<LensFlare>(self)->SetBrightness(value); }
// Colours use the same pointer convention as the vectors above: the getter fills the caller's
// storage and the setter copies out of it.
void LensFlare_INTERNAL_get_color(MonoObject* self, ColorRGBA* value) { *value = ResolveWrapperOrThrow<LensFlare>(self)->GetColor(); }
void LensFlare_INTERNAL_set_color(MonoObject* self, ColorRGBA* value) { ResolveWrapperOrThrow<LensFlare>(self)->SetColor(*value); }
