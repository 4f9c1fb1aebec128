#pragma once
// LightManager: the lights of the scene, owned by the render settings. Lights enter and leave it
// through their behaviour hooks; it keeps the main light (the most important directional light)
// and answers, per renderer, which lights reach it and how.

#include <cstddef>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

class Light;

struct LightManagerEntry
{
    Vector3f centre;   // the light's position; the origin for directional lights
    Vector3f halfSize; // the range on every axis; 1000000 for directional lights
    Light* light;      // null marks a free entry
};

class LightManager
{
public:
    LightManager() = default;
    LightManager(const LightManager&) = delete;
    LightManager& operator=(const LightManager&) = delete;

    // Takes the first free entry or appends one, fills it and considers the light as main light.
    int AddLight(Light& light);
    // Frees the entry (when it is the light's) and recounts the main light when it was this one.
    void RemoveLight(Light& light, int index);
    // Refills the entry from the light's cached position and range.
    void UpdateLight(Light& light, int index);
    // Takes the light as main light when it is now the most important one; recounts when the main
    // light lost importance.
    void UpdateMainLight(Light& light);
    void RecalculateMainLight();

    Light* GetMainLight() const { return m_MainLight; }
    float GetMainLightImportance() const { return m_MainLightImportance; }
    const dynamic_array<LightManagerEntry>& GetEntries() const { return m_Entries; }
    // Calls fn for every entered light, in entry order.
    template<class Fn>
    void ForEachLight(Fn&& fn) const
    {
        for (const LightManagerEntry& entry : m_Entries)
            if (entry.light != nullptr)
                fn(*entry.light);
    }

    // 0 unless the light is a directional light that may be a pixel light and is not baked only;
    // else its luminance times intensity, 16 times that when it casts shadows.
    static float GetMainLightImportance(const Light& light);

private:
    void FillEntry(LightManagerEntry& entry, Light& light);

    dynamic_array<LightManagerEntry> m_Entries;
    Light* m_MainLight = nullptr;
    float m_MainLightImportance = 0.0f;
};

// The light manager of the render settings in slot 18, or null when there are none.
LightManager* GetLightManagerPtr();
