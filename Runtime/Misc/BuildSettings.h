#pragma once
// What the build wrote about the game: the list of its levels, the engine version that built the
// data and two build switches. After loading it derives each level's file name and a numeric form
// of the version.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"

class BuildSettings : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(BuildSettings, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    BuildSettings(MemoryLabel& label, CreationMode mode);

    // Derives the level file names ("mainData", "level0", ...) and the numeric version. Data without
    // levels gets one level of empty name stored in "mainData", so level 0 always exists.
    void AfterLoad(int loadMode) override;

    int GetLevelCount() const { return int(levels.size()); }
    // The file name of a build index; empty out of range.
    std::string GetLevelPath(int index) const;
    // The level's source name without folder and extension; empty out of range.
    std::string GetLevelName(int index) const;
    // The first index whose level name equals the name without ASCII case; -1 when none.
    int GetLevelIndexByName(const std::string& name) const;

    const std::vector<std::string>& GetLevels() const { return levels; }
    const std::vector<std::string>& GetLevelPaths() const { return m_LevelPaths; }
    const std::string& GetVersion() const { return m_Version; }
    int32_t GetIntVersion() const { return m_IntVersion; }
    bool GetEnableDynamicBatching() const { return enableDynamicBatching; }
    bool GetIsDebugBuild() const { return isDebugBuild; }

    // Serialized fields, in stored order.
    std::vector<std::string> levels;
    bool m_UnusedBool1 = true; // read and ignored
    bool m_UnusedBool2 = true;
    bool m_UnusedBool3 = false;
    bool m_UnusedBool4 = true;
    bool m_UnusedBool5 = true;
    bool m_UnusedBool6 = true;
    bool enableDynamicBatching = true;
    bool isDebugBuild = true;
    std::string m_Version = "1.6.0";
    std::string m_UnusedString; // read and ignored

private:
    std::vector<std::string> m_LevelPaths;
    int32_t m_IntVersion;
};

template<class TransferFunction>
void BuildSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(levels, "levels");
    transfer.Transfer(m_UnusedBool1, "m_UnusedBool1");
    transfer.Transfer(m_UnusedBool2, "m_UnusedBool2");
    transfer.Transfer(m_UnusedBool3, "m_UnusedBool3");
    transfer.Transfer(m_UnusedBool4, "m_UnusedBool4");
    transfer.Transfer(m_UnusedBool5, "m_UnusedBool5");
    transfer.Transfer(m_UnusedBool6, "m_UnusedBool6");
    transfer.Transfer(enableDynamicBatching, "enableDynamicBatching");
    transfer.Transfer(isDebugBuild, "isDebugBuild");
    transfer.Align();
    transfer.Transfer(m_Version, "m_Version");
    transfer.Align();
    transfer.Transfer(m_UnusedString, "m_UnusedString");
    transfer.Align();
}

// The manager of slot 11; null before the managers are loaded.
BuildSettings* GetBuildSettingsPtr();
// The caller knows the managers are loaded.
BuildSettings& GetBuildSettings();

// A version text such as "3.4.0f5" packed as binary-coded decimal digits so versions compare as
// integers: bits 28-31 and 24-27 the major version's tens and units, 20-23 minor, 16-19 revision,
// 13-15 the release type (1 "d", 2 "a", 3 "b", 4 "f" or "r", 0 any other letter; none counts as
// "r"), 8-11, 4-7 and 0-3 the build number's hundreds, tens and units. An empty text gives 0.
int32_t GetNumericVersion(const std::string& version);

// Byte-wise comparison without ASCII case: negative, 0 or positive.
int CompareStringsIgnoreCase(const std::string& a, const std::string& b);
