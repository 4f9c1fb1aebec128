/*
 * Configures the SDK joint behind the ragdoll joint. Create fills a complete descriptor from the
 * fields, while the setters store their value first and then patch a live joint through
 * ChangeAngularLimits, so values set without one wait in the fields. GetWorldAnchorAndAxis also
 * leaves the frame rotation behind, and SetTargetRotation depends on it, so the axes have to be
 * worked out before a target can be converted correctly.
 */
#include "Runtime/Dynamics/CharacterJoint.h"

#include <algorithm>

#include "Runtime/Dynamics/JointInternal.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(CharacterJoint)
IMPLEMENT_OBJECT_SERIALIZE(CharacterJoint)

namespace
{
// Sets the angle alone; the other members keep the defaults of SoftJointLimit.
SoftJointLimit LimitOf(float degrees)
{
    SoftJointLimit limit;
    limit.limit = degrees;
    return limit;
}

JointDrive DefaultRotationDrive()
{
    JointDrive drive;
    drive.positionSpring = 50.0f;
    drive.positionDamper = 5.0f;
    drive.maximumForce = 20.0f;
    return drive;
}

void LimitAngularMotions(NxD6JointDesc& desc)
{
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = NX_D6JOINT_MOTION_LIMITED;
}
}

CharacterJoint::CharacterJoint(MemoryLabel& label, CreationMode mode)
    : Joint(label, mode),
      m_TargetRotation(0.0f, 0.0f, 0.0f, 1.0f),
      m_TargetAngularVelocity(0.0f, 0.0f, 0.0f),
      m_FrameRotation(0.0f, 0.0f, 0.0f, 1.0f),
      m_SwingAxis(0.0f, 1.0f, 0.0f),
      m_RotationDrive(DefaultRotationDrive()),
      m_LowTwistLimit(LimitOf(-20.0f)),
      m_HighTwistLimit(LimitOf(70.0f)),
      m_Swing1Limit(LimitOf(40.0f)),
      m_Swing2Limit(LimitOf(0.0f))
{
}

// The swing axis, target rotation and target velocity are not touched here.
void CharacterJoint::Reset()
{
    Super::Reset();
    m_RotationDrive.positionSpring = 50.0f;
    m_RotationDrive.positionDamper = 5.0f;
    m_RotationDrive.maximumForce = 20.0f;
    m_LowTwistLimit = LimitOf(-20.0f);
    m_HighTwistLimit = LimitOf(70.0f);
    m_Swing1Limit = LimitOf(40.0f);
    m_Swing2Limit = LimitOf(0.0f);
}

// Each limit is clamped by itself: a twist of 200 becomes 180 and a swing of -10 becomes 0.
void CharacterJoint::CheckConsistency()
{
    Super::CheckConsistency();
    m_LowTwistLimit.limit = std::clamp(m_LowTwistLimit.limit, -180.0f, 180.0f);
    m_HighTwistLimit.limit = std::clamp(m_HighTwistLimit.limit, -180.0f, 180.0f);
    m_Swing1Limit.limit = std::clamp(m_Swing1Limit.limit, 0.0f, 180.0f);
    m_Swing2Limit.limit = std::clamp(m_Swing2Limit.limit, 0.0f, 180.0f);
}

void CharacterJoint::GetWorldAnchorAndAxis(Vector3f& anchor, Vector3f& axis, Vector3f& normal)
{
    // The frame comes out in world space. Without a Transform the method stops after this and the
    // earlier frame rotation stays.
    LocalToWorldFrame(m_Axis, m_SwingAxis, false, anchor, axis, normal);
    Transform* transform = GetTransformPtr();
    if (transform == nullptr)
        return;
    // The rotation carrying the axis onto +x, the swing axis onto +y and their cross product onto
    // +z, taken relative to the body's rotation.
    Matrix3x3f frame;
    // The rows are perpendicular unit vectors, so multiplying the matrix by the axis gives (1, 0,
    // 0). An axis along +x with a normal along +y makes it the identity.
    frame.SetRows(axis, normal, Cross(axis, normal));
    m_FrameRotation = QuaternionMultiply(MatrixToQuaternion(frame), Conjugate(transform->GetRotation()));
}

void CharacterJoint::Create()
{
    NxD6JointDesc desc;
    // This comes first, so that the assignments below override whatever it puts into the
    // descriptor.
    ReadBack<NxD6Joint>(desc);
    desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
    LimitAngularMotions(desc);
    desc.twistLimit = ToSoftLimitPair(m_LowTwistLimit, m_HighTwistLimit);
    desc.swing1Limit = ToSoftLimit(m_Swing1Limit, true);
    desc.swing2Limit = ToSoftLimit(m_Swing2Limit, true);
    // All three drives get the same values, but with the slerp flag set below the SDK turns the
    // joint by the slerp drive in place of separate swing and twist drives.
    desc.swingDrive = desc.twistDrive = desc.slerpDrive = ToDrive(m_RotationDrive, 0);
    desc.driveAngularVelocity = ToNxVec3(m_TargetAngularVelocity);
    desc.flags |= NX_D6JOINT_SLERP_DRIVE;
    Apply<NxD6Joint>(desc);
    // Has to follow Apply, because SetTargetRotation reaches the SDK through a live joint.
    if (Transform* transform = GetTransformPtr())
        SetTargetRotation(transform->GetRotation());
}

template<class Change>
void CharacterJoint::ChangeAngularLimits(Change change)
{
    // The motions are set to limited again on every edit, and the caller's change runs last, on
    // the same descriptor.
    ChangeLiveJoint<NxD6Joint, NxD6JointDesc>([&](NxD6JointDesc& desc) {
        LimitAngularMotions(desc);
        change(desc);
    });
}

void CharacterJoint::ApplyFrames(int mask)
{
    ChangeAngularLimits([&](NxD6JointDesc& desc) { SetupAxes(desc, mask); });
}

void CharacterJoint::SetSwingAxis(const Vector3f& axis)
{
    m_SwingAxis = axis;
    // Otherwise the axis is just stored.
    if (GetNxJoint() != nullptr && IsActive())
        ApplyFrames(kFrameAxes);
}

void CharacterJoint::SetLowTwistLimit(const SoftJointLimit& limit)
{
    m_LowTwistLimit = limit;
    // The SDK takes both twist ends together, so the other one comes from its field: a low limit
    // of -30 beside a high of 70 sends -30 to 70.
    ChangeAngularLimits([&](NxD6JointDesc& desc) { desc.twistLimit = ToSoftLimitPair(m_LowTwistLimit, m_HighTwistLimit); });
}

void CharacterJoint::SetHighTwistLimit(const SoftJointLimit& limit)
{
    m_HighTwistLimit = limit;
    ChangeAngularLimits([&](NxD6JointDesc& desc) { desc.twistLimit = ToSoftLimitPair(m_LowTwistLimit, m_HighTwistLimit); });
}

void CharacterJoint::SetSwing1Limit(const SoftJointLimit& limit)
{
    m_Swing1Limit = limit;
    ChangeAngularLimits([&](NxD6JointDesc& desc) { desc.swing1Limit = ToSoftLimit(m_Swing1Limit, true); });
}

void CharacterJoint::SetSwing2Limit(const SoftJointLimit& limit)
{
    m_Swing2Limit = limit;
    ChangeAngularLimits([&](NxD6JointDesc& desc) { desc.swing2Limit = ToSoftLimit(m_Swing2Limit, true); });
}

void CharacterJoint::SetRotationDrive(const JointDrive& drive)
{
    m_RotationDrive = drive;
    // Mirrors Create by giving all three drives the same values.
    ChangeAngularLimits(
        [&](NxD6JointDesc& desc) { desc.swingDrive = desc.twistDrive = desc.slerpDrive = ToDrive(m_RotationDrive, 0); });
}

void CharacterJoint::SetTargetRotation(const Quaternionf& rotation)
{
    m_TargetRotation = QuaternionNormalizeSafe(rotation);
    if (NxD6Joint* joint = LiveJoint<NxD6Joint>())
    {
        // Carries the inverse of the target into the joint frame. If the frame was taken with the
        // body unrotated, a target of 30 degrees about the joint axis becomes -30 degrees about
        // +x; an identity target stays the identity.
        const Quaternionf local = QuaternionMultiply(QuaternionMultiply(m_FrameRotation, Conjugate(m_TargetRotation)),
                                                     Conjugate(m_FrameRotation));
        joint->setDriveOrientation(ToNxQuat(local));
    }
}

void CharacterJoint::SetTargetAngularVelocity(const Vector3f& velocity)
{
    m_TargetAngularVelocity = velocity;
    // With no live joint the stored value waits for Create.
    if (NxD6Joint* joint = LiveJoint<NxD6Joint>())
        joint->setDriveAngularVelocity(ToNxVec3(velocity));
}
