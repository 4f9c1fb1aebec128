/*
 * Adds up the wind that zones exert on a box at one moment. Zones link themselves into a shared
 * list while registered, and SumWindForces walks it, handing the same time to ComputeWindForce for
 * each zone. That derives a pulse from time and place and scales the zone's strength and
 * turbulence by it, with a distance falloff as well unless the zone is directional.
 */
#include "Runtime/Terrain/WindZone.h"

#include <cmath>

#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(WindZone)
IMPLEMENT_OBJECT_SERIALIZE(WindZone)

WindZoneList& GetWindZoneList()
{
    static WindZoneList* list = new WindZoneList();
    return *list;
}

WindZone::WindZone(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode)
{
}

WindZone::~WindZone()
{
    m_Node.RemoveFromList();
}

void WindZone::RegisterForUpdates()
{
    GetWindZoneList().PushBack(m_Node);
}

void WindZone::UnregisterFromUpdates()
{
    m_Node.RemoveFromList();
}

Vector4f WindZone::SumWindForces(const AABB& box)
{
    TimeManager* time = GetTimeManagerPtr();
    float now = time != nullptr ? float(time->GetTimeSinceLevelLoad()) : 0.0f;
    Vector4f sum(0.0f, 0.0f, 0.0f, 0.0f);
    for (WindZone* zone : GetWindZoneList())
    {
        Vector4f force = ComputeWindForce(*zone, box, now);
        // Opposed zones cancel out in x, y and z, while their positive turbulence still adds up in
        // w.
        sum.x += force.x;
        sum.y += force.y;
        sum.z += force.z;
        sum.w += force.w;
    }
    return sum;
}

Vector4f WindZone::ComputeWindForce(WindZone& zone, const AABB& box, float time)
{
    const Vector3f& center = box.GetCenter();
    const Vector3f& extent = box.GetExtent();
    // Half way up the upper half of the box: where a tree's crown catches the wind.
    Vector3f sample(center.x, center.y + ((center.y + extent.y) - (center.y - extent.y)) * 0.25f, center.z);

    // The x and z terms shift the phase, so boxes apart from each other need not pulse in step. At
    // the default frequency 0.01, cos(phase) repeats every 200 seconds.
    float phase = zone.m_WindPulseFrequency * time * 3.14159265f + 0.1f * sample.x + 0.1f * sample.z;
    // The pulse swings around 1: the default magnitude 0.5 keeps it between about 0.5 and 1.5.
    float pulse = (std::cos(0.375f * phase) + std::cos(phase) + std::cos(0.05f * phase)) * 0.333f * zone.m_WindPulseMagnitude + 1.0f;

    GameObject* gameObject = zone.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
    if (transform == nullptr)
        return Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    if (zone.m_Mode == kDirectional)
    {
        Vector3f direction = NormalizeSafeOrDefault(transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)));
        float strength = zone.m_WindMain * pulse;
        return Vector4f(direction.x * strength, direction.y * strength, direction.z * strength,
                        zone.m_WindTurbulence * pulse);
    }

    // A sphere of no size reaches nothing; the attenuation would divide by zero.
    float radiusSqr = zone.m_Radius * zone.m_Radius;
    if (!(radiusSqr > 0.0f))
        return Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    Vector3f position = transform->GetPosition();
    // Distance counts to the nearest point of the box, not to the sample: radius 20 and a box 10
    // away give 1 - 100 / 400 = 0.75.
    float attenuation = 1.0f - SqrDistancePointAABB(position, box) / radiusSqr;
    if (!(attenuation > 0.0f))
        return Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    float scale = attenuation * pulse;
    // A sample on the zone's own position has no direction away from it: only the turbulence acts.
    Vector3f direction = NormalizeSafeOrDefault(sample - position);
    float strength = zone.m_WindMain * scale;
    return Vector4f(direction.x * strength, direction.y * strength, direction.z * strength, zone.m_WindTurbulence * scale);
}
