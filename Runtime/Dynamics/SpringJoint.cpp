/*
 * Maps a distance range, a spring and a damper onto an SDK distance joint. Create fills a whole
 * descriptor and applies it, while the setters store their field first and then edit just their
 * part of the live joint's descriptor. Both routes order the distances through SetDistances.
 */
#include "Runtime/Dynamics/SpringJoint.h"

#include "Runtime/Dynamics/JointInternal.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(SpringJoint)
IMPLEMENT_OBJECT_SERIALIZE(SpringJoint)

namespace
{
// Sorts on the way out only, so the fields keep what the caller set. With a maximum of 0.5,
// setting the minimum to 3 gives the range 0.5 to 3; setting the maximum to 5 afterwards gives 3
// to 5.
void SetDistances(NxDistanceJointDesc& desc, float a, float b)
{
    desc.minDistance = b > a ? a : b;
    desc.maxDistance = b > a ? b : a;
}
}

SpringJoint::SpringJoint(MemoryLabel& label, CreationMode mode)
    : Joint(label, mode), m_MinDistance(0.0f), m_MaxDistance(0.5f), m_Spring(2.0f), m_Damper(0.2f)
{
}

void SpringJoint::Reset()
{
    Super::Reset();
    m_MinDistance = 0.0f;
    m_MaxDistance = 0.5f;
    m_Spring = 2.0f;
    m_Damper = 0.2f;
}

void SpringJoint::Create()
{
    NxDistanceJointDesc desc;
    ReadBack<NxDistanceJoint>(desc);
    desc.spring.spring = m_Spring;
    desc.spring.damper = m_Damper;
    SetDistances(desc, m_MinDistance, m_MaxDistance);
    // Added with OR, so flags already in the descriptor survive.
    desc.flags |= NX_DJF_MAX_DISTANCE_ENABLED | NX_DJF_MIN_DISTANCE_ENABLED | NX_DJF_SPRING_ENABLED;
    Apply<NxDistanceJoint>(desc);
}

void SpringJoint::ApplyFrames(int mask)
{
    ChangeLiveJoint<NxDistanceJoint, NxDistanceJointDesc>([&](NxDistanceJointDesc& desc) { SetupAxes(desc, mask); });
}

void SpringJoint::SetSpring(float spring)
{
    m_Spring = spring;
    ChangeLiveJoint<NxDistanceJoint, NxDistanceJointDesc>([&](NxDistanceJointDesc& desc) { desc.spring.spring = m_Spring; });
}

void SpringJoint::SetDamper(float damper)
{
    m_Damper = damper;
    ChangeLiveJoint<NxDistanceJoint, NxDistanceJointDesc>([&](NxDistanceJointDesc& desc) { desc.spring.damper = m_Damper; });
}

void SpringJoint::SetMinDistance(float distance)
{
    m_MinDistance = distance;
    ApplyDistances();
}

void SpringJoint::SetMaxDistance(float distance)
{
    m_MaxDistance = distance;
    ApplyDistances();
}

void SpringJoint::ApplyDistances()
{
    ChangeLiveJoint<NxDistanceJoint, NxDistanceJointDesc>(
        [&](NxDistanceJointDesc& desc) { SetDistances(desc, m_MinDistance, m_MaxDistance); });
}
