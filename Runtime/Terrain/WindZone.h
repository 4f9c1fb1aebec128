#pragma once
// WindZone: wind over the whole scene along the zone's forward direction, or in a sphere around the
// zone. Every registered zone (enabled on an active game object) is in one global list, and
// SumWindForces adds up their wind at a box: the tree renderer bends mesh trees with it and the
// Tree component hands it to its own renderer.
//
// A wind force is four floats: x, y and z a direction times the main strength, w the turbulence,
// all scaled by the pulse and, in a sphere, by the attenuation.

#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/IntrusiveList.h"

class WindZone;
typedef IntrusiveList<WindZone> WindZoneList;

class WindZone : public Behaviour
{
    REGISTER_DERIVED_CLASS(WindZone, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum Mode
    {
        kDirectional = 0,
        // Any other stored value is spherical as well.
        kSpherical = 1,
    };

    WindZone(MemoryLabel& label, CreationMode mode);
    // Leaves the global list.
    ~WindZone() override;

    // The wind of every zone in the list (in list order) at the box, at the time since the level
    // was loaded; (0, 0, 0, 0) without zones.
    static Vector4f SumWindForces(const AABB& box);
    // One zone's wind at the box and time.
    static Vector4f ComputeWindForce(WindZone& zone, const AABB& box, float time);

    // Script properties: stored as given, without checks.
    int GetMode() const { return m_Mode; }
    void SetMode(int mode) { m_Mode = mode; }
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius) { m_Radius = radius; }
    float GetWindMain() const { return m_WindMain; }
    void SetWindMain(float value) { m_WindMain = value; }
    float GetWindTurbulence() const { return m_WindTurbulence; }
    void SetWindTurbulence(float value) { m_WindTurbulence = value; }
    float GetWindPulseMagnitude() const { return m_WindPulseMagnitude; }
    void SetWindPulseMagnitude(float value) { m_WindPulseMagnitude = value; }
    float GetWindPulseFrequency() const { return m_WindPulseFrequency; }
    void SetWindPulseFrequency(float value) { m_WindPulseFrequency = value; }

protected:
    // Appends the zone to the end of the global list; unlinks it.
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;

private:
    int32_t m_Mode = kDirectional;
    float m_Radius = 20.0f;
    float m_WindMain = 1.0f;
    float m_WindTurbulence = 1.0f;
    float m_WindPulseMagnitude = 0.5f;
    float m_WindPulseFrequency = 0.01f;
    OwnedListNode<WindZone> m_Node{this};
};

// The registered zones in the order they were added; made empty on first use, kept for the life of
// the program.
WindZoneList& GetWindZoneList();

template<class TransferFunction>
void WindZone::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.TransferWithTypeString(m_Mode, "m_Mode", "int");
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_WindMain, "m_WindMain");
    transfer.Transfer(m_WindTurbulence, "m_WindTurbulence");
    transfer.Transfer(m_WindPulseMagnitude, "m_WindPulseMagnitude");
    transfer.Transfer(m_WindPulseFrequency, "m_WindPulseFrequency");
}
