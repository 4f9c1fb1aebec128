#pragma once
// CharacterJoint: the ragdoll joint, a ball-and-socket joint whose rotation is limited by a twist
// range about the axis and two swing ranges, one about the swing axis and one about the axis
// perpendicular to both. Built as a six-degree-of-freedom joint with the linear motions locked and
// the angular ones limited. It also hands a rotation drive, a target rotation and a target angular
// velocity to the SDK joint; they are not stored in files, and every creation sets the target
// rotation to the current world rotation.

#include "Runtime/Dynamics/Joint.h"

class CharacterJoint : public Joint
{
    REGISTER_DERIVED_CLASS(CharacterJoint, Joint)
    DECLARE_OBJECT_SERIALIZE()
public:
    CharacterJoint(MemoryLabel& label, CreationMode mode);

    // The base reset, then the rotation drive (spring 50, damper 5, force 20) and the limits
    // (twist -20 to 70, swing 1 40, swing 2 0).
    void Reset() override;
    // Loaded twist limits are kept within -180..180 and swing limits within 0..180.
    void CheckConsistency() override;
    void Create() override;
    // The axis and swing axis (made perpendicular) define the frame; the frame rotation follows.
    void GetWorldAnchorAndAxis(Vector3f& anchor, Vector3f& axis, Vector3f& normal) override;
    virtual void SetSwingAxis(const Vector3f& axis);

    const Vector3f& GetSwingAxis() const { return m_SwingAxis; }
    const SoftJointLimit& GetLowTwistLimit() const { return m_LowTwistLimit; }
    void SetLowTwistLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetHighTwistLimit() const { return m_HighTwistLimit; }
    void SetHighTwistLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetSwing1Limit() const { return m_Swing1Limit; }
    void SetSwing1Limit(const SoftJointLimit& limit);
    const SoftJointLimit& GetSwing2Limit() const { return m_Swing2Limit; }
    void SetSwing2Limit(const SoftJointLimit& limit);
    const Quaternionf& GetTargetRotation() const { return m_TargetRotation; }
    // Normalised (a near-zero quaternion is the identity).
    void SetTargetRotation(const Quaternionf& rotation);
    const Vector3f& GetTargetAngularVelocity() const { return m_TargetAngularVelocity; }
    void SetTargetAngularVelocity(const Vector3f& velocity);
    const JointDrive& GetRotationDrive() const { return m_RotationDrive; }
    void SetRotationDrive(const JointDrive& drive);

protected:
    void ApplyFrames(int mask) override;

private:
    template<class Change>
    void ChangeAngularLimits(Change change);

    Quaternionf m_TargetRotation;
    Vector3f m_TargetAngularVelocity;
    // Turns the world into the joint frame: expresses the target rotation for the SDK.
    Quaternionf m_FrameRotation;
    Vector3f m_SwingAxis;
    JointDrive m_RotationDrive;
    SoftJointLimit m_LowTwistLimit;
    SoftJointLimit m_HighTwistLimit;
    SoftJointLimit m_Swing1Limit;
    SoftJointLimit m_Swing2Limit;
};

// m_ConnectedBody, m_Anchor, m_Axis, m_SwingAxis, m_LowTwistLimit, m_HighTwistLimit,
// m_Swing1Limit, m_Swing2Limit, m_BreakForce, m_BreakTorque.
template<class TransferFunction>
void CharacterJoint::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    TransferConnectedBody(transfer);
    TransferAnchor(transfer);
    TransferAxis(transfer);
    transfer.Transfer(m_SwingAxis, "m_SwingAxis");
    transfer.Transfer(m_LowTwistLimit, "m_LowTwistLimit");
    transfer.Transfer(m_HighTwistLimit, "m_HighTwistLimit");
    transfer.Transfer(m_Swing1Limit, "m_Swing1Limit");
    transfer.Transfer(m_Swing2Limit, "m_Swing2Limit");
    TransferBreakLimits(transfer);
}
