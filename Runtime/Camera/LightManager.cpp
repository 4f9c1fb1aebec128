#include "Runtime/Camera/LightManager.h"

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"

namespace
{
constexpr float kDirectionalHalfSize = 1000000.0f;

float Luminance(const ColorRGBA& c)
{
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}
}

LightManager* GetLightManagerPtr()
{
    RenderSettings* settings = GetRenderSettingsPtr();
    return settings != nullptr ? &settings->GetLightManager() : nullptr;
}

// --- Upkeep ------------------------------------------------------------------------------------------------

void LightManager::FillEntry(LightManagerEntry& entry, Light& light)
{
    entry.light = &light;
    if (light.GetType() == kLightDirectional)
    {
        entry.centre = Vector3f(0.0f, 0.0f, 0.0f);
        entry.halfSize = Vector3f(kDirectionalHalfSize, kDirectionalHalfSize, kDirectionalHalfSize);
        return;
    }
    const float range = light.GetRange();
    entry.centre = light.GetWorldPosition();
    entry.halfSize = Vector3f(range, range, range);
}

int LightManager::AddLight(Light& light)
{
    size_t index = 0;
    while (index < m_Entries.size() && m_Entries[index].light != nullptr)
        index++;
    if (index == m_Entries.size())
    {
        if (m_Entries.size() == m_Entries.capacity())
            m_Entries.reserve(m_Entries.capacity() == 0 ? 1 : m_Entries.capacity() * 2);
        m_Entries.resize_uninitialized(index + 1);
    }
    FillEntry(m_Entries[index], light);
    UpdateMainLight(light);
    return int(index);
}

void LightManager::RemoveLight(Light& light, int index)
{
    // A light keeps the slot of the manager it entered; a manager made since does not hold it.
    if (index < 0 || size_t(index) >= m_Entries.size() || m_Entries[index].light != &light)
        return;
    m_Entries[index].light = nullptr;
    if (m_MainLight == &light)
        RecalculateMainLight();
}

void LightManager::UpdateLight(Light& light, int index)
{
    if (index < 0 || size_t(index) >= m_Entries.size() || m_Entries[index].light != &light)
        return;
    FillEntry(m_Entries[index], light);
}

float LightManager::GetMainLightImportance(const Light& light)
{
    if (light.GetType() != kLightDirectional || light.GetRenderMode() == kLightRenderModeNotImportant ||
        light.GetEffectiveLightmapping() == kLightmappingBakedOnly)
        return 0.0f;
    float importance = Luminance(light.GetColor()) * light.GetIntensity();
    if (light.GetShadows() != kShadowNone)
        importance *= 16.0f;
    return importance;
}

void LightManager::UpdateMainLight(Light& light)
{
    const float importance = GetMainLightImportance(light);
    if (m_MainLight == &light && m_MainLightImportance > importance)
    {
        RecalculateMainLight();
        return;
    }
    if (m_MainLight != nullptr && !(importance > m_MainLightImportance))
        return;
    if (!(importance > 0.0f))
        return;
    m_MainLight = &light;
    m_MainLightImportance = importance;
}

void LightManager::RecalculateMainLight()
{
    m_MainLight = nullptr;
    m_MainLightImportance = 0.0f;
    for (const LightManagerEntry& entry : m_Entries)
        if (entry.light != nullptr)
            UpdateMainLight(*entry.light);
}
