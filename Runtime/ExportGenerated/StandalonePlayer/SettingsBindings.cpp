// The Graphics module's settings: KorvuEngine.RenderSettings (fog, ambient light, halos, flares,
// skybox of the loaded level), QualitySettings (the current level and its values) and Screen
// (resolution, full screen, cursor, orientation). All static; none takes an engine object.

#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.gen.h"

#include <algorithm>

#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// The number of frames the device may queue ahead; -1 leaves it to the driver.
int gMaxQueuedFrames = -1;

// Each RenderSettings binding fetches the object anew through this function, so no pointer is kept
// from one call to the next. When none is loaded, the script gets an exception in place of a null
// access.
RenderSettings& Settings()
{
    RenderSettings* settings = GetRenderSettingsPtr();
    if (settings == nullptr)
        RaiseKorvuException("No render settings are loaded");
    return *settings;
}

// The same rule for quality settings. The texture limit, anisotropic filtering and queued frame
// bindings do not pass through here, so they work without a loaded object.
QualitySettings& Quality()
{
    QualitySettings* settings = GetQualitySettingsPtr();
    if (settings == nullptr)
        RaiseKorvuException("No quality settings are loaded");
    return *settings;
}

// Gives the screen bindings a reference that is known to exist, or raises.
ScreenManager& Screen()
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        RaiseKorvuException("The screen manager does not exist");
    return *screen;
}

// One bit for each orientation, so that several fit in one mask: portrait with landscape left is 1
// + 4 = 5. The values must stay distinct powers of two for the tests below to keep them apart.
enum
{
    kAutorotatePortrait = 1,
    kAutorotatePortraitUpsideDown = 2,
    kAutorotateLandscapeLeft = 4,
    kAutorotateLandscapeRight = 8,
};
}

// --- RenderSettings -------------------------------------------------------------------------------

ScriptingBool RenderSettings_get_fog() { return ToScriptingBool(Settings().GetFog()); }
// The 16-bit script boolean is compared with 0, so each nonzero value turns fog on.
void RenderSettings_set_fog(ScriptingBool value) { Settings().SetUseFog(value != 0); }
int32_t RenderSettings_get_fogMode() { return Settings().GetFogMode(); }
void RenderSettings_set_fogMode(int32_t value) { Settings().SetFogMode(value); }
// Colors cross through a pointer to the caller's storage: the getter writes it, the setter reads
// it.
void RenderSettings_INTERNAL_get_fogColor(ColorRGBA* value) { *value = Settings().GetFogColor(); }
void RenderSettings_INTERNAL_set_fogColor(ColorRGBA* value) { Settings().SetFogColor(*value); }
float RenderSettings_get_fogDensity() { return Settings().GetFogDensity(); }
void RenderSettings_set_fogDensity(float value) { Settings().SetFogDensity(value); }
float RenderSettings_get_fogStartDistance() { return Settings().GetLinearFogStart(); }
void RenderSettings_set_fogStartDistance(float value) { Settings().SetLinearFogStart(value); }
float RenderSettings_get_fogEndDistance() { return Settings().GetLinearFogEnd(); }
void RenderSettings_set_fogEndDistance(float value) { Settings().SetLinearFogEnd(value); }
void RenderSettings_INTERNAL_get_ambientLight(ColorRGBA* value) { *value = Settings().GetAmbientLight(); }
void RenderSettings_INTERNAL_set_ambientLight(ColorRGBA* value) { Settings().SetAmbientLight(*value); }
float RenderSettings_get_haloStrength() { return Settings().GetHaloStrength(); }
void RenderSettings_set_haloStrength(float value) { Settings().SetHaloStrength(value); }
float RenderSettings_get_flareStrength() { return Settings().GetFlareStrength(); }
void RenderSettings_set_flareStrength(float value) { Settings().SetFlareStrength(value); }
// The native material is turned into its managed object on the way out, and the setter resolves
// the wrapper back into a material.
MonoObject* RenderSettings_get_skybox() { return GetOrCreateManagedPeer(Settings().GetSkyboxMaterial()); }
void RenderSettings_set_skybox(MonoObject* value) { Settings().SetSkyboxMaterial(ResolveArgument<Material>(value)); }

// --- QualitySettings ------------------------------------------------------------------------------

int32_t QualitySettings_get_currentLevel() { return Quality().GetCurrentIndex(); }
// Passes true as the second argument, where the two stepping functions below pass false.
void QualitySettings_set_currentLevel(int32_t value) { Quality().SetCurrentIndex(value, true); }

// Moves one level up from the current index, so level 2 asks for 3. No limit is applied here: the
// bare sum goes to SetCurrentIndex.
void QualitySettings_IncreaseLevel()
{
    QualitySettings& quality = Quality();
    quality.SetCurrentIndex(quality.GetCurrentIndex() + 1, false);
}

// The mirror of the step up: at level 0 it asks for -1, again without a limit of its own.
void QualitySettings_DecreaseLevel()
{
    QualitySettings& quality = Quality();
    quality.SetCurrentIndex(quality.GetCurrentIndex() - 1, false);
}

// The values are read straight from the current level's record but written through a setter of
// QualitySettings, not into the record. Keep new properties to that pattern, so the settings
// object learns of each change.
int32_t QualitySettings_get_pixelLightCount() { return Quality().GetCurrent().pixelLightCount; }
void QualitySettings_set_pixelLightCount(int32_t value) { Quality().SetPixelLightCount(value); }
int32_t QualitySettings_get_shadowProjection() { return Quality().GetCurrent().shadowProjection; }
void QualitySettings_set_shadowProjection(int32_t value) { Quality().SetShadowProjection(value); }
int32_t QualitySettings_get_shadowCascades() { return Quality().GetCurrent().shadowCascades; }
void QualitySettings_set_shadowCascades(int32_t value) { Quality().SetShadowCascades(value); }
float QualitySettings_get_shadowDistance() { return Quality().GetCurrent().shadowDistance; }
void QualitySettings_set_shadowDistance(float value) { Quality().SetShadowDistance(value); }
// This limit is held statically by Texture, not in the quality level's record, so reading it needs
// no loaded quality settings.
int32_t QualitySettings_get_masterTextureLimit() { return Texture::GetMasterTextureLimit(); }
void QualitySettings_set_masterTextureLimit(int32_t value) { Texture::SetMasterTextureLimit(value, true); }
// Also state of Texture as a whole, passed on as a plain integer.
int32_t QualitySettings_get_anisotropicFiltering() { return Texture::GetAnisotropicFilteringMode(); }
void QualitySettings_set_anisotropicFiltering(int32_t value) { Texture::SetAnisotropicFilteringMode(value); }
ScriptingBool QualitySettings_get_softVegetation() { return ToScriptingBool(Quality().GetCurrent().softVegetation != 0); }
void QualitySettings_set_softVegetation(ScriptingBool value) { Quality().SetSoftVegetation(value != 0); }
// Answers from the variable in this file, so it returns the value after clamping.
int32_t QualitySettings_get_maxQueuedFrames() { return gMaxQueuedFrames; }
// Held to the range -1 to 10: 25 is stored as 10, -7 as -1, and -1 itself passes unchanged.
void QualitySettings_set_maxQueuedFrames(int32_t value) { gMaxQueuedFrames = std::clamp(value, -1, 10); }
int32_t QualitySettings_get_vSyncCount() { return Quality().GetCurrent().vSyncCount; }
void QualitySettings_set_vSyncCount(int32_t value) { Quality().SetVSyncCount(value); }
int32_t QualitySettings_get_antiAliasing() { return Quality().GetCurrent().antiAliasing; }
void QualitySettings_set_antiAliasing(int32_t value) { Quality().SetAntiAliasing(value); }

// --- Screen ---------------------------------------------------------------------------------------

MonoArray* Screen_get_resolutions()
{
    dynamic_array<Resolution> resolutions = Screen().GetResolutions(0);
    // The list is a local that ends with this call, so its values must be in the managed array
    // before the return.
    return ValuesToManagedArray(resolutions.data(), resolutions.size(), kCommonClass_Resolution);
}

Resolution Screen_get_currentResolution() { return Screen().GetCurrentResolution(); }

// Hands the size, mode and refresh rate to the screen manager as a request. Nothing here waits for
// the change or reports whether it took place.
void Screen_SetResolution(int32_t width, int32_t height, ScriptingBool fullscreen, int32_t preferredRefreshRate)
{
    Screen().RequestResolution(width, height, fullscreen != 0, preferredRefreshRate);
}

ScriptingBool Screen_get_showCursor() { return ToScriptingBool(Screen().GetShowCursor()); }
void Screen_set_showCursor(ScriptingBool value) { Screen().SetShowCursor(value != 0); }
ScriptingBool Screen_get_lockCursor() { return ToScriptingBool(Screen().GetLockCursor()); }
void Screen_set_lockCursor(ScriptingBool value) { Screen().SetLockCursor(value != 0); }
int32_t Screen_get_width() { return Screen().GetWidth(); }
int32_t Screen_get_height() { return Screen().GetHeight(); }
ScriptingBool Screen_get_fullScreen() { return ToScriptingBool(Screen().IsFullscreen()); }
// Also a request, like SetResolution, while the getter asks for the state the screen is in.
void Screen_set_fullScreen(ScriptingBool value) { Screen().RequestSetFullscreen(value != 0); }
// Masks out one bit of the allowed set. With a set of 5, 5 & 1 is 1 and portrait is allowed, while
// 5 & 2 is 0 and upside down is not. The comparison with 0 turns the bit into a plain boolean.
ScriptingBool Screen_get_autorotateToPortrait() { return ToScriptingBool((Screen().GetAllowedAutorotation() & kAutorotatePortrait) != 0); }
// Names a single bit and whether it is to be on, so a script can switch one orientation without
// reading the others first.
void Screen_set_autorotateToPortrait(ScriptingBool value) { Screen().SetAllowedAutorotation(kAutorotatePortrait, value != 0); }

ScriptingBool Screen_get_autorotateToPortraitUpsideDown()
{
    return ToScriptingBool((Screen().GetAllowedAutorotation() & kAutorotatePortraitUpsideDown) != 0);
}

void Screen_set_autorotateToPortraitUpsideDown(ScriptingBool value)
{
    // The same call as for portrait with bit 2; the flag says whether to allow or forbid it.
    Screen().SetAllowedAutorotation(kAutorotatePortraitUpsideDown, value != 0);
}

ScriptingBool Screen_get_autorotateToLandscapeLeft()
{
    // Tests bit 4, which in a set of 12 (4 + 8) is present together with landscape right.
    return ToScriptingBool((Screen().GetAllowedAutorotation() & kAutorotateLandscapeLeft) != 0);
}

void Screen_set_autorotateToLandscapeLeft(ScriptingBool value) { Screen().SetAllowedAutorotation(kAutorotateLandscapeLeft, value != 0); }

ScriptingBool Screen_get_autorotateToLandscapeRight()
{
    // Bit 8 gives 8 when set, not 1, hence the comparison before the conversion.
    return ToScriptingBool((Screen().GetAllowedAutorotation() & kAutorotateLandscapeRight) != 0);
}

void Screen_set_autorotateToLandscapeRight(ScriptingBool value) { Screen().SetAllowedAutorotation(kAutorotateLandscapeRight, value != 0); }
// The orientation crosses as a plain integer in both directions, with no check of its range here.
int32_t Screen_get_orientation() { return Screen().GetScreenOrientation(); }
void Screen_set_orientation(int32_t value) { Screen().SetScreenOrientation(value); }
float Screen_get_sleepTimeout() { return Screen().GetSleepTimeout(); }
void Screen_set_sleepTimeout(float value) { Screen().SetSleepTimeout(value); }
