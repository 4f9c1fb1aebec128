/*
 * Carries the joint's stored fields into an SDK D6 joint and keeps a live joint in step when they
 * change. FillDescriptor is the one place where the fields become descriptor values; Create uses
 * it to build or reload the joint, and ApplySettings uses it after a setter has stored its value.
 * Axis changes take a separate path through ApplyFrames, and the four drive targets go straight to
 * the live joint. Setters store the value first, so it is kept even when there is no joint to
 * receive it.
 */
#include "Runtime/Dynamics/ConfigurableJoint.h"

#include "Runtime/Dynamics/JointInternal.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(ConfigurableJoint)
IMPLEMENT_OBJECT_SERIALIZE(ConfigurableJoint)

namespace
{
// Motions outside the three known values are handed over as free.
NxD6JointMotion ToMotion(int motion)
{
    return motion == kMotionLocked ? NX_D6JOINT_MOTION_LOCKED
           : motion == kMotionLimited ? NX_D6JOINT_MOTION_LIMITED
                                      : NX_D6JOINT_MOTION_FREE;
}

// Modes the SDK does not know are handed over as none.
NxJointProjectionMode ToProjectionMode(int mode)
{
    return mode == NX_JPM_POINT_MINDIST || mode == NX_JPM_LINEAR_MINDIST ? NxJointProjectionMode(mode) : NX_JPM_NONE;
}
}

// The limits and drives are not in the list and start from their own default constructors. The
// values given here repeat those in Reset, so a changed default belongs in both places.
ConfigurableJoint::ConfigurableJoint(MemoryLabel& label, CreationMode mode)
    : Joint(label, mode),
      m_XMotion(kMotionFree),
      m_YMotion(kMotionFree),
      m_ZMotion(kMotionFree),
      m_AngularXMotion(kMotionFree),
      m_AngularYMotion(kMotionFree),
      m_AngularZMotion(kMotionFree),
      m_ProjectionMode(0),
      m_ProjectionDistance(0.1f),
      m_ProjectionAngle(5.0f),
      m_RotationDriveMode(0),
      m_ConfiguredInWorldSpace(false),
      m_TargetPosition(0.0f, 0.0f, 0.0f),
      m_TargetRotation(0.0f, 0.0f, 0.0f, 1.0f),
      m_TargetVelocity(0.0f, 0.0f, 0.0f),
      m_TargetAngularVelocity(0.0f, 0.0f, 0.0f),
      m_SecondaryAxis(0.0f, 1.0f, 0.0f)
{
}

// Assigns the fields directly instead of going through the setters, so these assignments push
// nothing to a live joint.
void ConfigurableJoint::Reset()
{
    Super::Reset();
    m_XMotion = m_YMotion = m_ZMotion = kMotionFree;
    m_AngularXMotion = m_AngularYMotion = m_AngularZMotion = kMotionFree;
    m_LinearLimit = m_LowAngularXLimit = m_HighAngularXLimit = m_AngularYLimit = m_AngularZLimit = SoftJointLimit();
    m_XDrive = m_YDrive = m_ZDrive = m_AngularYZDrive = m_AngularXDrive = m_SlerpDrive = JointDrive();
    m_ProjectionMode = 0;
    m_ProjectionDistance = 0.1f;
    m_ProjectionAngle = 5.0f;
    m_RotationDriveMode = 0;
    m_ConfiguredInWorldSpace = false;
    m_TargetPosition = m_TargetVelocity = m_TargetAngularVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    m_TargetRotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    m_SecondaryAxis = Vector3f(0.0f, 1.0f, 0.0f);
}

void ConfigurableJoint::GetWorldAnchorAndAxis(Vector3f& anchor, Vector3f& axis, Vector3f& normal)
{
    LocalToWorldFrame(m_Axis, m_SecondaryAxis, m_ConfiguredInWorldSpace, anchor, axis, normal);
}

// Angular X maps to twist, Y to swing1 and Z to swing2. Twist takes a low and a high limit, while
// each swing has a single one, and both swings share the YZ drive.
void ConfigurableJoint::FillDescriptor(NxD6JointDesc& desc) const
{
    desc.xMotion = ToMotion(m_XMotion);
    desc.yMotion = ToMotion(m_YMotion);
    desc.zMotion = ToMotion(m_ZMotion);
    desc.twistMotion = ToMotion(m_AngularXMotion);
    desc.swing1Motion = ToMotion(m_AngularYMotion);
    desc.swing2Motion = ToMotion(m_AngularZMotion);
    desc.linearLimit = ToSoftLimit(m_LinearLimit, false);
    desc.swing1Limit = ToSoftLimit(m_AngularYLimit, true);
    desc.swing2Limit = ToSoftLimit(m_AngularZLimit, true);
    desc.twistLimit = ToSoftLimitPair(m_LowAngularXLimit, m_HighAngularXLimit);
    desc.xDrive = ToDrive(m_XDrive, NxU32(m_XDrive.mode));
    desc.yDrive = ToDrive(m_YDrive, NxU32(m_YDrive.mode));
    desc.zDrive = ToDrive(m_ZDrive, NxU32(m_ZDrive.mode));
    desc.swingDrive = ToDrive(m_AngularYZDrive, NxU32(m_AngularYZDrive.mode));
    desc.twistDrive = ToDrive(m_AngularXDrive, NxU32(m_AngularXDrive.mode));
    desc.slerpDrive = ToDrive(m_SlerpDrive, NxU32(m_SlerpDrive.mode));
    desc.projectionMode = ToProjectionMode(m_ProjectionMode);
    desc.projectionDistance = m_ProjectionDistance;
    // Stored in degrees, handed over in radians: the default 5 becomes about 0.087.
    desc.projectionAngle = JointDegreesToRadians(m_ProjectionAngle);
    // Assigned, not or-ed, so flag bits already in the descriptor are dropped. Any nonzero mode
    // selects the slerp drive.
    desc.flags = m_RotationDriveMode != 0 ? NX_D6JOINT_SLERP_DRIVE : 0;
    desc.drivePosition = ToNxVec3(m_TargetPosition);
    desc.driveOrientation = ToNxQuat(m_TargetRotation);
    desc.driveLinearVelocity = ToNxVec3(m_TargetVelocity);
    desc.driveAngularVelocity = ToNxVec3(m_TargetAngularVelocity);
}

void ConfigurableJoint::Create()
{
    NxD6JointDesc desc;
    // Has to come before FillDescriptor, so that the component's own fields win over whatever this
    // puts into the descriptor.
    ReadBack<NxD6Joint>(desc);
    FillDescriptor(desc);
    // On failure nothing below runs: a joint that already exists is neither reloaded nor released
    // here.
    if (!FinalizeDescriptor(desc))
        return;
    NxScene* scene = GetPhysicsScene();
    // An existing joint is reloaded in place and kept unless it is broken after the load. A broken
    // one is released, and control falls through to createJoint with the same descriptor.
    if (NxD6Joint* joint = LiveJoint<NxD6Joint>())
    {
        joint->loadFromDesc(desc);
        if (joint->getState() != NX_JS_BROKEN)
            return;
        ReleaseJoint();
    }
    // Without a scene no joint is made, even if a broken one was released just above.
    if (scene != nullptr)
        SetJoint(scene->createJoint(desc));
}

void ConfigurableJoint::ApplySettings()
{
    // Refills all the settings whichever one changed. FillDescriptor does not write actors, frames
    // or break limits, so a new limit or drive leaves the joint's axes alone.
    ChangeLiveJoint<NxD6Joint, NxD6JointDesc>([&](NxD6JointDesc& desc) { FillDescriptor(desc); });
}

void ConfigurableJoint::ApplyFrames(int mask)
{
    // The counterpart of ApplySettings: only the frame parts chosen by the mask are set up, and
    // motions, limits and drives are not refilled from the fields.
    ChangeLiveJoint<NxD6Joint, NxD6JointDesc>([&](NxD6JointDesc& desc) { SetupAxes(desc, mask); });
}

void ConfigurableJoint::SetSecondaryAxis(const Vector3f& axis)
{
    m_SecondaryAxis = axis;
    // Only the axes are requested, since the anchor does not depend on this field. When the test
    // fails the axis is still stored, and GetWorldAnchorAndAxis uses it on its next call.
    if (GetNxJoint() != nullptr && IsActive())
        ApplyFrames(kFrameAxes);
}

// Setters store, then a live joint that is not broken gets all the settings again.
#define CONFIGURABLE_JOINT_SETTER(Name, Type, Field) \
    void ConfigurableJoint::Set##Name(Type value)    \
    {                                                \
        Field = value;                               \
        ApplySettings();                             \
    }

// Values are stored unchecked: SetXMotion(7) makes GetXMotion return 7, while ToMotion hands the
// SDK a free motion. Every call refills the whole descriptor, so a run of setters on a live joint
// repeats that work each time.
CONFIGURABLE_JOINT_SETTER(XMotion, int, m_XMotion)
CONFIGURABLE_JOINT_SETTER(YMotion, int, m_YMotion)
CONFIGURABLE_JOINT_SETTER(ZMotion, int, m_ZMotion)
CONFIGURABLE_JOINT_SETTER(AngularXMotion, int, m_AngularXMotion)
CONFIGURABLE_JOINT_SETTER(AngularYMotion, int, m_AngularYMotion)
CONFIGURABLE_JOINT_SETTER(AngularZMotion, int, m_AngularZMotion)
CONFIGURABLE_JOINT_SETTER(LinearLimit, const SoftJointLimit&, m_LinearLimit)
CONFIGURABLE_JOINT_SETTER(LowAngularXLimit, const SoftJointLimit&, m_LowAngularXLimit)
CONFIGURABLE_JOINT_SETTER(HighAngularXLimit, const SoftJointLimit&, m_HighAngularXLimit)
CONFIGURABLE_JOINT_SETTER(AngularYLimit, const SoftJointLimit&, m_AngularYLimit)
CONFIGURABLE_JOINT_SETTER(AngularZLimit, const SoftJointLimit&, m_AngularZLimit)
CONFIGURABLE_JOINT_SETTER(XDrive, const JointDrive&, m_XDrive)
CONFIGURABLE_JOINT_SETTER(YDrive, const JointDrive&, m_YDrive)
CONFIGURABLE_JOINT_SETTER(ZDrive, const JointDrive&, m_ZDrive)
CONFIGURABLE_JOINT_SETTER(AngularXDrive, const JointDrive&, m_AngularXDrive)
CONFIGURABLE_JOINT_SETTER(AngularYZDrive, const JointDrive&, m_AngularYZDrive)
CONFIGURABLE_JOINT_SETTER(SlerpDrive, const JointDrive&, m_SlerpDrive)
CONFIGURABLE_JOINT_SETTER(RotationDriveMode, int, m_RotationDriveMode)
CONFIGURABLE_JOINT_SETTER(ProjectionMode, int, m_ProjectionMode)
CONFIGURABLE_JOINT_SETTER(ProjectionDistance, float, m_ProjectionDistance)
CONFIGURABLE_JOINT_SETTER(ProjectionAngle, float, m_ProjectionAngle)
#undef CONFIGURABLE_JOINT_SETTER

void ConfigurableJoint::SetTargetPosition(const Vector3f& position)
{
    m_TargetPosition = position;
    // Targets skip the descriptor and use the joint's own setter, which avoids reloading all the
    // settings for a value that may change often. The stored field keeps later FillDescriptor
    // calls from bringing back an old target.
    NxD6Joint* joint = LiveJoint<NxD6Joint>();
    if (joint != nullptr && joint->getState() != NX_JS_BROKEN)
        joint->setDrivePosition(ToNxVec3(position));
}

void ConfigurableJoint::SetTargetRotation(const Quaternionf& rotation)
{
    m_TargetRotation = rotation;
    NxD6Joint* joint = LiveJoint<NxD6Joint>();
    if (joint != nullptr && joint->getState() != NX_JS_BROKEN)
        joint->setDriveOrientation(ToNxQuat(rotation));
}

void ConfigurableJoint::SetTargetVelocity(const Vector3f& velocity)
{
    m_TargetVelocity = velocity;
    NxD6Joint* joint = LiveJoint<NxD6Joint>();
    if (joint != nullptr && joint->getState() != NX_JS_BROKEN)
        joint->setDriveLinearVelocity(ToNxVec3(velocity));
}

void ConfigurableJoint::SetTargetAngularVelocity(const Vector3f& velocity)
{
    m_TargetAngularVelocity = velocity;
    // The vector passes through the same conversion as a position, with no step from degrees to
    // radians as the projection angle has.
    NxD6Joint* joint = LiveJoint<NxD6Joint>();
    if (joint != nullptr && joint->getState() != NX_JS_BROKEN)
        joint->setDriveAngularVelocity(ToNxVec3(velocity));
}

void ConfigurableJoint::SetConfiguredInWorldSpace(bool inWorldSpace)
{
    m_ConfiguredInWorldSpace = inWorldSpace;
    NxJoint* joint = GetNxJoint();
    // A broken joint must stop here: going on to Create would replace it with a working one merely
    // because this flag was set.
    if (joint == nullptr || joint->getState() == NX_JS_BROKEN)
        return;
    // Released first because Create would otherwise find the live joint and reload it in place
    // instead of building a new one.
    ReleaseJoint();
    Create();
}
