/*
 * Drives a revolute SDK joint from limits, motor and spring settings that are kept in degrees.
 * Three converters turn the settings into SDK descriptors in radians. Create fills a whole
 * descriptor with them, while each setter stores its value and sends it to the joint only if one
 * is live; otherwise the value waits for the next Create. The use flags are separate from the
 * values, so a motor can be set up while it is switched off.
 */
#include "Runtime/Dynamics/HingeJoint.h"

#include "Runtime/Dynamics/JointInternal.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(HingeJoint)
IMPLEMENT_OBJECT_SERIALIZE(HingeJoint)

namespace
{
NxMotorDesc ToMotor(const JointMotor& motor)
{
    // Any nonzero freeSpin counts as true. A target of 90 degrees per second becomes about 1.571
    // radians per second.
    return NxMotorDesc(JointDegreesToRadians(motor.targetVelocity), motor.force, motor.freeSpin != 0);
}

NxSpringDesc ToSpring(const JointSpring& spring)
{
    NxSpringDesc desc;
    desc.spring = spring.spring;
    desc.damper = spring.damper;
    desc.targetValue = JointDegreesToRadians(spring.targetPosition);
    return desc;
}

// Each end keeps its own bounce and hardness when the two change places.
NxJointLimitPairDesc ToLimitPair(const JointLimits& limits)
{
    NxJointLimitPairDesc pair;
    pair.low = NxJointLimitDesc(JointDegreesToRadians(limits.min), limits.minBounce, limits.minHardness);
    pair.high = NxJointLimitDesc(JointDegreesToRadians(limits.max), limits.maxBounce, limits.maxHardness);
    // The low end must not lie above the high end. With min 90 and max -30 the two are swapped, so
    // low becomes about -0.524 with the bounce and hardness given for max.
    if (pair.high.value < pair.low.value)
        std::swap(pair.low, pair.high);
    return pair;
}
}

HingeJoint::HingeJoint(MemoryLabel& label, CreationMode mode)
    : Joint(label, mode), m_UseLimits(false), m_UseMotor(false), m_UseSpring(false)
{
}

void HingeJoint::Create()
{
    NxRevoluteJointDesc desc;
    ReadBack<NxRevoluteJoint>(desc);
    desc.motor = ToMotor(m_Motor);
    desc.limit = ToLimitPair(m_Limits);
    desc.spring = ToSpring(m_Spring);
    // Replaces the descriptor's flags as a whole: limits and spring without a motor give 1 | 4 =
    // 5.
    desc.flags = (m_UseLimits ? kUseLimits : 0) | (m_UseMotor ? kUseMotor : 0) | (m_UseSpring ? kUseSpring : 0);
    Apply<NxRevoluteJoint>(desc);
}

void HingeJoint::ApplyFrames(int mask)
{
    ChangeLiveJoint<NxRevoluteJoint, NxRevoluteJointDesc>([&](NxRevoluteJointDesc& desc) { SetupAxes(desc, mask); });
}

void HingeJoint::SetFlag(int flag, bool on)
{
    if (NxRevoluteJoint* joint = LiveJoint<NxRevoluteJoint>())
    {
        const NxU32 flags = joint->getFlags();
        // Changes one bit and keeps the others: from flags 5, switching the motor on gives 7 and
        // switching the limits off gives 4.
        joint->setFlags(on ? flags | NxU32(flag) : flags & ~NxU32(flag));
    }
}

void HingeJoint::SetUseLimits(bool use)
{
    m_UseLimits = use;
    SetFlag(kUseLimits, use);
}

void HingeJoint::SetUseMotor(bool use)
{
    m_UseMotor = use;
    SetFlag(kUseMotor, use);
}

void HingeJoint::SetUseSpring(bool use)
{
    m_UseSpring = use;
    SetFlag(kUseSpring, use);
}

void HingeJoint::SetMotor(const JointMotor& motor)
{
    m_Motor = motor;
    if (NxRevoluteJoint* joint = LiveJoint<NxRevoluteJoint>())
        joint->setMotor(ToMotor(m_Motor));
}

void HingeJoint::SetSpring(const JointSpring& spring)
{
    m_Spring = spring;
    if (NxRevoluteJoint* joint = LiveJoint<NxRevoluteJoint>())
        joint->setSpring(ToSpring(m_Spring));
}

void HingeJoint::SetLimits(const JointLimits& limits)
{
    m_Limits = limits;
    if (NxRevoluteJoint* joint = LiveJoint<NxRevoluteJoint>())
    {
        joint->setLimits(ToLimitPair(m_Limits));
        joint->setMotor(ToMotor(m_Motor));
    }
}

float HingeJoint::GetVelocity() const
{
    NxRevoluteJoint* joint = LiveJoint<NxRevoluteJoint>();
    return joint != nullptr ? JointRadiansToDegrees(joint->getVelocity()) : 0.0f;
}

float HingeJoint::GetAngle() const
{
    NxRevoluteJoint* joint = LiveJoint<NxRevoluteJoint>();
    return joint != nullptr ? JointRadiansToDegrees(joint->getAngle()) : 0.0f;
}
