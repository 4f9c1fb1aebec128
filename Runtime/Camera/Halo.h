#pragma once
// Halos: glowing discs facing the camera around a Halo component's game object (or a light that
// draws one). The level's HaloManager (manager slot 19) keeps every halo in one list and draws them
// all in one batch when a camera's queues reach 3000; a halo fades in between one and two radii in
// front of the camera and is not drawn closer.

#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Utilities/dynamic_array.h"

class Camera;

struct HaloEntry
{
    Vector3f position;
    Color32 color;
    float size;
    int32_t handle;
    int32_t layerMask;
};

class HaloManager : public LevelGameManager, public CustomRenderable
{
    REGISTER_DERIVED_CLASS(HaloManager, LevelGameManager)
public:
    // Entries past this many are not drawn: 21 vertices each stay within 16-bit indices.
    static constexpr int kMaxDrawnHalos = 3120;

    HaloManager(MemoryLabel& label, CreationMode mode) : LevelGameManager(label, mode) {}
    ~HaloManager() override;
    // Registers the batch at queue 3000 and makes the shared halo material when it does not exist.
    void AfterLoad(int loadMode) override;

    // 1 for an empty list, else the last entry's handle + 1; never 0.
    int AddHalo();
    // Unknown handles are ignored.
    void UpdateHalo(int handle, const Vector3f& position, const Color32& color, float size, int layerMask);
    void DeleteHalo(int handle);
    const dynamic_array<HaloEntry>& GetHalos() const { return m_Halos; }

    // Draws every halo for the render manager's current camera.
    void Render(int queue) override;
    // The batch for one camera; false when nothing was drawn (no halos, no material, no buffer).
    bool RenderHalos(Camera& camera);

private:
    dynamic_array<HaloEntry> m_Halos;
    bool m_Registered = false;
};

// The halo manager of the loaded level, or null.
HaloManager* GetHaloManager();

class Halo : public Behaviour
{
    REGISTER_DERIVED_CLASS(Halo, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    Halo(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}
    static void InitializeClass();
    void Reset() override;
    void AfterLoad(int loadMode) override;

    const Color32& GetColor() const { return m_Color; }
    void SetColor(const Color32& color) { m_Color = color; UpdateHalo(); }
    float GetSize() const { return m_Size; }
    void SetSize(float size) { m_Size = size; UpdateHalo(); }
    int GetHandle() const { return m_Handle; }
    // Follows the transform: position, colour, size and layer into the manager's entry.
    void UpdateHalo();

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;

private:
    Color32 m_Color{128, 128, 128, 255};
    float m_Size = 5.0f;
    int m_Handle = 0;
};

template<class TransferFunction>
void Halo::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_Color, "m_Color", kSettingsFieldFlag);
    transfer.Transfer(m_Size, "m_Size", kSettingsFieldFlag);
}

// A camera component without fields; halos draw without it.
class HaloLayer : public Behaviour
{
    REGISTER_DERIVED_CLASS(HaloLayer, Behaviour)
public:
    HaloLayer(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}

protected:
    void RegisterForUpdates() override {}
    void UnregisterFromUpdates() override {}
};
