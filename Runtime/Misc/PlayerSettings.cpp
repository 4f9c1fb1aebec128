/*
 * Keeps the player settings within valid values and answers questions about them. Loading reads
 * the stored fields and then clamps the rendering path, as the setter also does. While at least
 * one settings object lives, the log output can ask whether to write the player log, and that
 * answer is looked up through the manager slot, not through the object that installed the query.
 */
#include "Runtime/Misc/PlayerSettings.h"

#include <atomic>
#include <cmath>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS_HAS_INIT(PlayerSettings)
IMPLEMENT_OBJECT_SERIALIZE(PlayerSettings)

namespace
{
// Player settings objects alive; the log query stays installed while there is one.
std::atomic<int> s_LivePlayerSettings{0};

int ClampRenderingPath(int path)
{
    if (path < PlayerSettings::kRenderPathVertexLit)
        return PlayerSettings::kRenderPathVertexLit;
    if (path > PlayerSettings::kRenderPathPrePass)
        return PlayerSettings::kRenderPathPrePass;
    return path;
}
}

PlayerSettings::PlayerSettings(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode)
{
    s_LivePlayerSettings.fetch_add(1);
    SetPlayerLogSettingQuery(&QueryPlayerLogSetting);
}

PlayerSettings::~PlayerSettings()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last object.
    if (s_LivePlayerSettings.fetch_sub(1) == 1)
        SetPlayerLogSettingQuery(nullptr);
}

void PlayerSettings::InitializeClass()
{
    RegisterOldFieldName("PlayerSettings", "defaultWebScreenWidth", "defaultScreenWidthWeb");
    RegisterOldFieldName("PlayerSettings", "defaultWebScreenHeight", "defaultScreenHeightWeb");
}

void PlayerSettings::CheckConsistency()
{
    Super::CheckConsistency();
    m_RenderingPath = ClampRenderingPath(m_RenderingPath);
}

void PlayerSettings::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // Stored data may hold a path outside 0..2; a stored 7, for example, becomes 2 here.
    CheckConsistency();
}

void PlayerSettings::SetRenderingPath(int path)
{
    m_RenderingPath = ClampRenderingPath(path);
}

bool PlayerSettings::IsAspectRatioSupported(int width, int height) const
{
    struct NamedRatio
    {
        float ratio;
        bool supported;
    };
    const NamedRatio ratios[] = {
        {4.0f / 3.0f, m_SupportedAspectRatios.m_4_3},
        {5.0f / 4.0f, m_SupportedAspectRatios.m_5_4},
        {16.0f / 10.0f, m_SupportedAspectRatios.m_16_10},
        {16.0f / 9.0f, m_SupportedAspectRatios.m_16_9},
    };
    // A zero height would divide by zero below, so such a size counts as near none of the ratios.
    if (width == 0 || height == 0)
        return m_SupportedAspectRatios.m_Others;
    float aspect = float(width) / float(height);
    bool matched = false;
    for (const NamedRatio& named : ratios)
    {
        // The ranges of 5:4 and 4:3 overlap: 1290x1000 gives 1.29, within 0.05 of both 1.25 and
        // 1.333. The search therefore goes on after a match that is not set, and either ratio
        // being set is enough.
        if (std::fabs(aspect - named.ratio) < 0.05f)
        {
            matched = true;
            if (named.supported)
                return true;
        }
    }
    return matched ? false : m_SupportedAspectRatios.m_Others;
}

PlayerSettings* GetPlayerSettingsPtr()
{
    return static_cast<PlayerSettings*>(GetManagerBySlot(kPlayerSettingsSlot));
}

PlayerSettings& GetPlayerSettings()
{
    return *GetPlayerSettingsPtr();
}

PlayerLogSetting QueryPlayerLogSetting()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
        return kPlayerSettingsMissing;
    return settings->GetUsePlayerLog() ? kPlayerLogOn : kPlayerLogOff;
}
