/*
 * Keeps the table of quality levels and carries a change of level from the index in memory to the
 * stored preference, the texture switches and, where needed, a resolution request. Preferences,
 * texture switches and resolution requests go through one process-wide host pointer, so a replaced
 * host receives them instead of the player's own systems. The constructor fills the table with
 * defaults, and the after-load step then clamps what was read and lets the preference override the
 * index. The single-value setters edit the record of the level in force and leave the other levels
 * and the preference alone.
 */
#include "Runtime/Misc/QualitySettings.h"

#include <algorithm>

#include "PlatformDependent/Win/PlayerPrefs.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(QualitySettings)
IMPLEMENT_OBJECT_SERIALIZE(QualitySettings)

const char* const QualitySettings::kQualityPreferenceKey = "KorvuGraphicsQuality";

namespace
{
// The player preferences, the texture library's process-wide settings and the screen manager.
class DefaultQualitySettingsHost : public QualitySettingsHost
{
public:
    int GetPreferenceInt(const std::string& key, int defaultValue) override
    {
        return PlayerPrefs::GetInt(key, defaultValue);
    }
    void SetPreferenceInt(const std::string& key, int value) override { PlayerPrefs::SetInt(key, value); }
    void SetAnisotropicFilteringMode(int mode) override { Texture::SetAnisotropicFilteringMode(mode); }
    void SetMasterTextureLimit(int limit, bool reloadTextures) override { Texture::SetMasterTextureLimit(limit, reloadTextures); }
    void RequestResolutionRefresh() override
    {
        // Without a screen manager there is no resolution to ask for again, so the request is
        // dropped.
        ScreenManager* screen = GetScreenManagerPtr();
        if (screen != nullptr)
            screen->RequestResolution(screen->GetWidth(), screen->GetHeight(), screen->IsFullscreen(),
                                      screen->GetCurrentResolution().refreshRate);
    }
};

DefaultQualitySettingsHost s_DefaultHost;
QualitySettingsHost* s_Host = &s_DefaultHost;

// Indexed by the level enum, so the order must match it. Transfer also uses these strings as the
// field names of the stored levels, so renaming one changes the name its record is read and
// written under.
const char* const kLevelNames[QualitySettings::kLevelCount] = {"Fastest", "Fast",      "Simple",
                                                               "Good",    "Beautiful", "Fantastic"};

// 1, 2 or 4: for shadow cascades and blend weights.
int ClampOneTwoFour(int value)
{
    // Rounds down between the allowed values: 0 gives 1, 3 gives 2 and 9 gives 4.
    value = std::clamp(value, 1, 4);
    return value == 3 ? 2 : value;
}

// 0, 2, 4 or 8 samples.
int ClampAntiAliasing(int samples)
{
    // Each test rounds down to the next allowed count: 1 and negative values give 0, 3 gives 2, 7
    // gives 4 and 16 gives 8.
    if (samples < 2)
        return 0;
    if (samples < 4)
        return 2;
    if (samples < 8)
        return 4;
    return 8;
}

int ClampLevelIndex(int index)
{
    return std::clamp(index, 0, QualitySettings::kLevelCount - 1);
}

// The arguments are positional and mostly plain ints, so the compiler does not notice two swapped
// values. The order also differs from the struct's: vSync comes before the two soft flags here.
QualitySetting MakeLevel(int pixelLights, int shadows, int shadowResolution, int projection, int cascades,
                         float distance, int blendWeights, int textureQuality, int aniso, int antiAliasing,
                         int vSync, bool softParticles, bool softVegetation)
{
    QualitySetting level;
    level.pixelLightCount = pixelLights;
    level.shadows = shadows;
    level.shadowResolution = shadowResolution;
    level.shadowProjection = projection;
    level.shadowCascades = cascades;
    level.shadowDistance = distance;
    level.blendWeights = blendWeights;
    level.textureQuality = textureQuality;
    level.anisotropicTextures = aniso;
    level.antiAliasing = antiAliasing;
    level.vSyncCount = vSync;
    level.softParticles = softParticles;
    level.softVegetation = softVegetation;
    return level;
}
}

void SetQualitySettingsHost(QualitySettingsHost* host)
{
    // Only the pointer changes. The new host receives no texture settings until the next load or
    // level change applies them.
    s_Host = host != nullptr ? host : &s_DefaultHost;
}

QualitySettingsHost& GetQualitySettingsHost()
{
    return *s_Host;
}

// The light count and shadow distance have a lower bound only. The two soft flags need no
// clamping.
void QualitySetting::CheckConsistency()
{
    pixelLightCount = std::max(pixelLightCount, 0);
    shadows = std::clamp(shadows, 0, 2);
    shadowResolution = std::clamp(shadowResolution, 0, 3);
    shadowProjection = std::clamp(shadowProjection, 0, 1);
    shadowCascades = ClampOneTwoFour(shadowCascades);
    shadowDistance = std::max(shadowDistance, 0.0f);
    blendWeights = ClampOneTwoFour(blendWeights);
    textureQuality = std::clamp(textureQuality, 0, 3);
    anisotropicTextures = std::clamp(anisotropicTextures, 0, 3);
    antiAliasing = ClampAntiAliasing(antiAliasing);
    vSyncCount = std::clamp(vSyncCount, 0, 2);
}

QualitySettings::QualitySettings(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode)
{
    // The index and default-level fields have no initialisers of their own, so this call gives
    // them their first values.
    QualitySettings::Reset();
}

const char* QualitySettings::GetLevelName(int index)
{
    return index >= 0 && index < kLevelCount ? kLevelNames[index] : "";
}

void QualitySettings::Reset()
{
    Super::Reset();
    m_DefaultStandaloneQuality = kGood;
    m_DefaultWebPlayerQuality = kGood;
    m_DefaultMobileQuality = kSimple;
    m_CurrentQuality = kGood;
    // Columns follow MakeLevel's parameters. The kGood row, for example, reads 2 pixel lights,
    // shadows 2, resolution 1, projection 1, 2 cascades, distance 40, 2 blend weights, texture
    // quality 0, anisotropic 1, no anti-aliasing, vSync 1, no soft particles, soft vegetation.
    m_Levels[kFastest] = MakeLevel(0, 0, 0, 1, 1, 15.0f, 1, 1, 0, 0, 0, false, false);
    m_Levels[kFast] = MakeLevel(0, 0, 0, 1, 1, 20.0f, 2, 0, 0, 0, 0, false, false);
    m_Levels[kSimple] = MakeLevel(1, 1, 0, 1, 1, 20.0f, 2, 0, 1, 0, 0, false, false);
    m_Levels[kGood] = MakeLevel(2, 2, 1, 1, 2, 40.0f, 2, 0, 1, 0, 1, false, true);
    m_Levels[kBeautiful] = MakeLevel(3, 2, 2, 1, 2, 70.0f, 4, 0, 2, 2, 1, true, true);
    m_Levels[kFantastic] = MakeLevel(4, 2, 2, 1, 4, 150.0f, 4, 0, 2, 2, 1, true, true);
}

void QualitySettings::CheckConsistency()
{
    Super::CheckConsistency();
    for (QualitySetting& level : m_Levels)
        level.CheckConsistency();
    m_CurrentQuality = ClampLevelIndex(m_CurrentQuality);
}

void QualitySettings::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // Runs before the preference is read, so that the stored index is in range when it serves as
    // the default.
    CheckConsistency();
    // The preference is clamped separately because it comes from outside the loaded data: a stored
    // 9 selects level 5. The clamped value is not written back.
    m_CurrentQuality = ClampLevelIndex(GetQualitySettingsHost().GetPreferenceInt(kQualityPreferenceKey, m_CurrentQuality));
    ApplyTextureSettings();
}

void QualitySettings::ApplyTextureSettings()
{
    const QualitySetting& current = GetCurrent();
    QualitySettingsHost& host = GetQualitySettingsHost();
    host.SetAnisotropicFilteringMode(current.anisotropicTextures);
    host.SetMasterTextureLimit(current.textureQuality, true);
}

void QualitySettings::SetCurrentIndex(int index, bool applyExpensiveChanges)
{
    index = ClampLevelIndex(index);
    // Compares after clamping, so asking for 7 while level 5 is in force writes no preference and
    // applies nothing.
    if (index == CurrentSlot())
        return;
    // Must be taken before the index is overwritten, since ApplySettings compares the old level's
    // record with the new one.
    int previous = CurrentSlot();
    m_CurrentQuality = index;
    GetQualitySettingsHost().SetPreferenceInt(kQualityPreferenceKey, index);
    ApplySettings(previous, applyExpensiveChanges);
}

void QualitySettings::ApplySettings(int previousIndex, bool applyExpensiveChanges)
{
    // Happens even when expensive changes are declined; only the resolution request depends on
    // that flag.
    ApplyTextureSettings();
    if (!applyExpensiveChanges || previousIndex < 0 || previousIndex >= kLevelCount)
        return;
    const QualitySetting& previous = m_Levels[previousIndex];
    const QualitySetting& current = GetCurrent();
    // With the default table, going from kGood to kBeautiful raises anti-aliasing from 0 to 2 and
    // asks for a refresh, while kBeautiful to kFantastic keeps 2 samples and vSync 1 and asks for
    // none.
    if (previous.antiAliasing != current.antiAliasing || previous.vSyncCount != current.vSyncCount)
        GetQualitySettingsHost().RequestResolutionRefresh();
}

void QualitySettings::SetPixelLightCount(int count)
{
    m_Levels[CurrentSlot()].pixelLightCount = count;
}

void QualitySettings::SetShadowProjection(int projection)
{
    if (projection < 0 || projection > 1)
        projection = projection > 0 ? 1 : 0;
    m_Levels[CurrentSlot()].shadowProjection = projection;
}

void QualitySettings::SetShadowCascades(int cascades)
{
    m_Levels[CurrentSlot()].shadowCascades = ClampOneTwoFour(cascades);
}

void QualitySettings::SetShadowDistance(float distance)
{
    m_Levels[CurrentSlot()].shadowDistance = std::max(distance, 0.0f);
}

void QualitySettings::SetSoftVegetation(bool soft)
{
    m_Levels[CurrentSlot()].softVegetation = soft;
}

void QualitySettings::SetVSyncCount(int count)
{
    if (m_Levels[CurrentSlot()].vSyncCount == count)
        return;
    m_Levels[CurrentSlot()].vSyncCount = count;
    // Brings the value just stored into range, so a count of 5 becomes 2 before the refresh is
    // requested. The call covers the whole table, so it also clamps the other fields and levels.
    CheckConsistency();
    GetQualitySettingsHost().RequestResolutionRefresh();
}

void QualitySettings::SetAntiAliasing(int samples)
{
    if (m_Levels[CurrentSlot()].antiAliasing == samples)
        return;
    m_Levels[CurrentSlot()].antiAliasing = samples;
    // Rounds the stored sample count down to a supported one before the refresh: 3 becomes 2.
    CheckConsistency();
    GetQualitySettingsHost().RequestResolutionRefresh();
}

QualitySettings* GetQualitySettingsPtr()
{
    // The cast is unchecked, so it relies on this slot holding nothing but a QualitySettings.
    return static_cast<QualitySettings*>(GetManagerBySlot(kQualitySettingsSlot));
}

QualitySettings& GetQualitySettings()
{
    return *GetQualitySettingsPtr();
}

float GetShadowDistance()
{
    // Uses the pointer form because GetQualitySettings dereferences without testing for null.
    QualitySettings* settings = GetQualitySettingsPtr();
    return settings != nullptr ? settings->GetCurrent().shadowDistance : 0.0f;
}
