#pragma once
// LightManager: the lights of the scene, owned by the render settings. Lights enter and leave it
// through their behaviour hooks; it keeps the main light (the most important directional light)
// and answers, per renderer, which lights reach it and how.

#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

class Light;
struct VisibleRecord;

// A growable byte buffer of records addressed by offset (so growth never invalidates them): when
// an append does not fit, the capacity doubles, or becomes twice the needed size when doubling is
// not enough. Records are kept at multiples of 8 bytes so the light pointers they hold stay
// aligned. The storage is kept between frames; only the used size is reset.
class LightListBuffer
{
public:
    explicit LightListBuffer(size_t capacity = 0);
    ~LightListBuffer();
    LightListBuffer(const LightListBuffer&) = delete;
    LightListBuffer& operator=(const LightListBuffer&) = delete;

    // Room for `bytes` more at the end; returns the offset of the new room.
    size_t Append(size_t bytes);
    void Resize(size_t used);
    void Clear() { m_Used = 0; }
    size_t GetUsed() const { return m_Used; }
    size_t GetCapacity() const { return m_Capacity; }
    template<class T>
    T* At(size_t offset) { return reinterpret_cast<T*>(m_Data + offset); }
    template<class T>
    const T* At(size_t offset) const { return reinterpret_cast<const T*>(m_Data + offset); }

private:
    uint8_t* m_Data = nullptr;
    size_t m_Capacity = 0;
    size_t m_Used = 0;
};

// An element of the scratch run that FindObjectLights sorts.
struct ActiveLight
{
    Light* light;
    float importance;
};

// The lights that reach one object in the forward path. The record is followed in its buffer by
// the pixel lights' pointers, then the vertex lights' pointers.
struct ForwardLightSet
{
    // Coefficient k of channel c (red 0, green 1, blue 2) at 3k + c.
    float sh[27];
    Light* mainLight;
    int32_t pixelLightCount;
    int32_t vertexLightCount;
    float lastPixelLightFade;
    float lastVertexLightFade;

    Light* const* GetLights() const { return reinterpret_cast<Light* const*>(this + 1); }
    Light** GetLights() { return reinterpret_cast<Light**>(this + 1); }
    Light* const* GetVertexLights() const { return GetLights() + pixelLightCount; }
    size_t GetTotalSize() const { return sizeof(ForwardLightSet) + sizeof(Light*) * size_t(pixelLightCount + vertexLightCount); }
};
static_assert(sizeof(ForwardLightSet) % alignof(Light*) == 0, "light pointers follow the record");

// The vertex lights of one object in the vertex-lit path, followed by `count` light pointers.
struct VertexLightList
{
    int32_t count;
    int32_t reserved; // keeps the pointers after it aligned

    Light* const* GetLights() const { return reinterpret_cast<Light* const*>(this + 1); }
    size_t GetTotalSize() const { return sizeof(VertexLightList) + sizeof(Light*) * size_t(count); }
};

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
    // The lights still entered forget their slots, so a manager made later can take them in.
    ~LightManager();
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

    // --- Selection ------------------------------------------------------------------------------
    // Appends an ActiveLight per light that reaches the object to the scratch buffer, sorted by
    // importance, highest first; returns their count.
    int FindObjectLights(const VisibleRecord& object, uint32_t layerMask, bool lightmapped, LightListBuffer& scratch) const;
    // Appends the object's ForwardLightSet to `out`; the scratch buffer's size is restored.
    void GetForwardLightsForObject(const VisibleRecord& object, bool lightmapped, bool vertexLit, int maxPixelLights,
                                   bool noPixelLights, const ColorRGBA& ambient, LightListBuffer& out,
                                   LightListBuffer& scratch) const;
    // Appends the object's VertexLightList (at most eight lights, fewer when the device has fewer).
    void GetVertexLightsForObject(const VisibleRecord& object, bool lightmapped, LightListBuffer& out,
                                  LightListBuffer& scratch) const;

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

// --- Pass set-up -------------------------------------------------------------------------------------
// The base pass: SH constants, the four vertex lights and the main light.
void SetupForwardBaseLights(const ForwardLightSet& lights);
// One additive pass's light, its color scaled by the fade.
void SetupForwardAddLight(Light& light, float fade);
// Device lights 0.. for the lights (as many as the device has), the rest switched off.
void SetupVertexLightsForObject(int count, Light* const* lights);
// korvu_SHAr .. korvu_SHC from 27 coefficients.
void SetSHConstants(const float sh[27]);
// The nine SH basis values of a unit direction.
void EvaluateSHBasis(float x, float y, float z, float out[9]);
