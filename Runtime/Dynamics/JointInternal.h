/*
 * Turns the component's limits and drives into SDK descriptor records and defines the member
 * templates that move a descriptor into and out of an SDK joint. ReadBack starts from the
 * simulating joint's settings; Apply finishes the descriptor, then loads it or creates the joint.
 * ChangeLiveJoint makes the round trip for an existing joint and creates none.
 */
#pragma once
// The joint classes' shared work with SDK joints and descriptors (for the joint sources only).

#include <cmath>
#include <limits>
#include <utility>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Dynamics/PhysicsManager.h"

// The SDK's largest float stands for "never" where the component keeps infinity.
inline NxReal FiniteBreakLimit(float value)
{
    return value == std::numeric_limits<float>::infinity() ? NX_MAX_REAL : value;
}

inline NxJointLimitSoftDesc ToSoftLimit(const SoftJointLimit& limit, bool angular)
{
    // Only the limit itself can be an angle, so bounciness, spring and damper pass unconverted in
    // both cases.
    return NxJointLimitSoftDesc(angular ? JointDegreesToRadians(limit.limit) : limit.limit, limit.bounciness, limit.spring,
                                limit.damper);
}

// Low from low, high from high; the whole records change places when high is below low.
inline NxJointLimitSoftPairDesc ToSoftLimitPair(const SoftJointLimit& low, const SoftJointLimit& high)
{
    NxJointLimitSoftPairDesc pair;
    pair.low = ToSoftLimit(low, true);
    pair.high = ToSoftLimit(high, true);
    // A low of 30 and a high of -20 degrees come out as low -20 and high 30, each still with its
    // own bounciness, spring and damper.
    if (pair.high.value < pair.low.value)
        std::swap(pair.low, pair.high);
    return pair;
}

inline NxJointDriveDesc ToDrive(const JointDrive& drive, NxU32 driveType)
{
    NxJointDriveDesc desc;
    desc.driveType = driveType;
    desc.spring = drive.positionSpring;
    desc.damping = drive.positionDamper;
    desc.forceLimit = drive.maximumForce;
    return desc;
}

template<class SDKJoint>
SDKJoint* JointAs(NxJoint* joint);
template<>
inline NxRevoluteJoint* JointAs<NxRevoluteJoint>(NxJoint* joint)
{
    return joint != nullptr ? joint->isRevoluteJoint() : nullptr;
}
template<>
inline NxD6Joint* JointAs<NxD6Joint>(NxJoint* joint)
{
    return joint != nullptr ? joint->isD6Joint() : nullptr;
}
template<>
inline NxDistanceJoint* JointAs<NxDistanceJoint>(NxJoint* joint)
{
    return joint != nullptr ? joint->isDistanceJoint() : nullptr;
}

template<class SDKJoint>
SDKJoint* Joint::LiveJoint() const
{
    return JointAs<SDKJoint>(m_Joint);
}

template<class SDKJoint, class Desc>
bool Joint::ReadBack(Desc& desc) const
{
    SDKJoint* joint = LiveJoint<SDKJoint>();
    // On false, desc stays as the caller constructed it.
    if (joint == nullptr || joint->getState() != NX_JS_SIMULATING)
        return false;
    joint->saveToDesc(desc);
    return true;
}

template<class SDKJoint, class Desc>
void Joint::Apply(Desc& desc)
{
    // Must run before the joint is looked up: it releases a live joint whose actors changed, and
    // the lookup then finds null, so a new joint is created.
    if (!FinalizeDescriptor(desc))
        return;
    if (SDKJoint* joint = LiveJoint<SDKJoint>())
    {
        joint->loadFromDesc(desc);
        return;
    }
    if (NxScene* scene = GetPhysicsScene())
        SetJoint(scene->createJoint(desc));
}

template<class SDKJoint, class Desc, class Change>
void Joint::ChangeLiveJoint(Change change)
{
    SDKJoint* joint = LiveJoint<SDKJoint>();
    if (joint == nullptr || joint->getState() == NX_JS_BROKEN)
        return;
    // Saving first keeps the settings that change leaves alone.
    Desc desc;
    joint->saveToDesc(desc);
    change(desc);
    joint->loadFromDesc(desc);
}
