#pragma once
// Six quality levels, "Fastest" (0) to "Fantastic" (5), each a record of rendering switches, and
// the index of the level in force. The level comes from the preference "KorvuGraphicsQuality"; the
// texture switches apply at once, the rest is read by the renderer, the device and the frame-rate
// limiter. Every value is clamped into its range after load and in the setters, never refused.

#include <string>

#include "Runtime/BaseClasses/GameManager.h"

// One quality level.
struct QualitySetting
{
    enum
    {
        kFieldFlags = 0x800,
    };

    int pixelLightCount = 0;
    int shadows = 0;
    int shadowResolution = 0;
    int shadowProjection = 1;
    int shadowCascades = 1;
    float shadowDistance = 15.0f;
    int blendWeights = 1;
    int textureQuality = 0;
    int anisotropicTextures = 0;
    int antiAliasing = 0;
    bool softParticles = false;
    bool softVegetation = false;
    int vSyncCount = 0;

    // Clamps every field into its range.
    void CheckConsistency();

    static const char* GetTypeString() { return "QualitySetting"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(pixelLightCount, "pixelLightCount", kFieldFlags);
        transfer.Transfer(shadows, "shadows", kFieldFlags);
        transfer.Transfer(shadowResolution, "shadowResolution", kFieldFlags);
        transfer.Transfer(shadowProjection, "shadowProjection", kFieldFlags);
        transfer.Transfer(shadowCascades, "shadowCascades", kFieldFlags);
        transfer.Transfer(shadowDistance, "shadowDistance", kFieldFlags);
        transfer.Transfer(blendWeights, "blendWeights", kFieldFlags);
        transfer.Transfer(textureQuality, "textureQuality", kFieldFlags);
        transfer.Transfer(anisotropicTextures, "anisotropicTextures", kFieldFlags);
        transfer.Transfer(antiAliasing, "antiAliasing", kFieldFlags);
        transfer.Transfer(softParticles, "softParticles", kFieldFlags);
        transfer.Transfer(softVegetation, "softVegetation", kFieldFlags | 0x1);
        transfer.Align();
        transfer.Transfer(vSyncCount, "vSyncCount", kFieldFlags);
        transfer.Align();
    }
};

// What the quality settings need of the rest of the player: the stored preference, the texture
// switches and a device reset. The default host reads and writes the player preferences and asks
// the screen manager for the device reset; the texture switches wait for the textures.
class QualitySettingsHost
{
public:
    virtual ~QualitySettingsHost() = default;
    virtual int GetPreferenceInt(const std::string& key, int defaultValue) = 0;
    virtual void SetPreferenceInt(const std::string& key, int value) = 0;
    virtual void SetAnisotropicFilteringMode(int mode) = 0;
    virtual void SetMasterTextureLimit(int limit, bool reloadTextures) = 0;
    // Asks for the current size, full-screen flag and refresh rate again, so the device is reset at
    // the next frame with the new anti-aliasing or vSync.
    virtual void RequestResolutionRefresh() = 0;
};

// Installs the host; null restores the default one. The caller keeps it alive while installed.
void SetQualitySettingsHost(QualitySettingsHost* host);
QualitySettingsHost& GetQualitySettingsHost();

class QualitySettings : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(QualitySettings, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum
    {
        kFastest = 0,
        kFast,
        kSimple,
        kGood,
        kBeautiful,
        kFantastic,
        kLevelCount,
    };
    // The preference that keeps the chosen level.
    static const char* const kQualityPreferenceKey; // "KorvuGraphicsQuality"

    QualitySettings(MemoryLabel& label, CreationMode mode);

    // The defaults: standalone, web player and current level 3, mobile 2, and the six levels' table.
    void Reset() override;
    // Clamps every level, then the current index into 0..5.
    void CheckConsistency() override;
    // Clamps, then takes the level from the preference (default the stored one) and applies the
    // texture switches.
    void AfterLoad(int loadMode) override;

    int GetCurrentIndex() const { return m_CurrentQuality; }
    // Clamps the index into 0..5; a new level is stored in the preference and applied.
    void SetCurrentIndex(int index, bool applyExpensiveChanges);
    // Applies the current level's texture switches; with expensive changes, a level whose
    // anti-aliasing or vSync differs from the previous one's (-1: none) refreshes the resolution.
    void ApplySettings(int previousIndex, bool applyExpensiveChanges);

    const QualitySetting& GetCurrent() const { return m_Levels[CurrentSlot()]; }
    const QualitySetting& GetLevel(int index) const { return m_Levels[index]; }
    QualitySetting& GetLevel(int index) { return m_Levels[index]; }
    static const char* GetLevelName(int index);

    int GetDefaultStandaloneQuality() const { return m_DefaultStandaloneQuality; }
    int GetDefaultWebPlayerQuality() const { return m_DefaultWebPlayerQuality; }
    int GetDefaultMobileQuality() const { return m_DefaultMobileQuality; }

    // Setters of the current level.
    void SetPixelLightCount(int count);          // stored as given
    void SetShadowProjection(int projection);    // outside 0..1: positive gives 1, negative 0
    void SetShadowCascades(int cascades);        // 1, 2 or 4
    void SetShadowDistance(float distance);      // negative gives 0
    void SetSoftVegetation(bool soft);
    // A changed value is clamped and refreshes the resolution.
    void SetVSyncCount(int count);
    void SetAntiAliasing(int samples);

private:
    void ApplyTextureSettings();
    // The current index kept inside the table, also between a read and the after-load step.
    int CurrentSlot() const { return m_CurrentQuality < 0 ? 0 : m_CurrentQuality >= kLevelCount ? kLevelCount - 1 : m_CurrentQuality; }

    int m_DefaultStandaloneQuality;
    int m_DefaultWebPlayerQuality;
    int m_DefaultMobileQuality;
    int m_CurrentQuality; // stored as "m_EditorQuality"
    QualitySetting m_Levels[kLevelCount];
};

template<class TransferFunction>
void QualitySettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_DefaultStandaloneQuality, "m_DefaultStandaloneQuality");
    transfer.Transfer(m_DefaultWebPlayerQuality, "m_DefaultWebPlayerQuality");
    transfer.Transfer(m_DefaultMobileQuality, "m_DefaultMobileQuality");
    transfer.Transfer(m_CurrentQuality, "m_EditorQuality");
    for (int i = 0; i < kLevelCount; i++)
        transfer.Transfer(m_Levels[i], GetLevelName(i), QualitySetting::kFieldFlags);
}

// The manager of slot 13; null before the managers are loaded.
QualitySettings* GetQualitySettingsPtr();
// The caller knows the managers are loaded.
QualitySettings& GetQualitySettings();
// The current level's shadow distance; 0 when there are no quality settings.
float GetShadowDistance();
