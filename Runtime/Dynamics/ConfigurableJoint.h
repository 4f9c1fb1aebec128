#pragma once
// ConfigurableJoint: the six-degree-of-freedom joint almost field for field. Each linear and
// angular motion is locked, limited or free; there is one linear limit, a pair of twist limits,
// two swing limits, six drives with position, rotation and velocity targets, projection, and a
// choice between a frame attached to the body and axes given in world space.

#include "Runtime/Dynamics/Joint.h"

class NxD6JointDesc;

enum ConfigurableJointMotion
{
    kMotionLocked = 0,
    kMotionLimited = 1,
    kMotionFree = 2,
};

class ConfigurableJoint : public Joint
{
    REGISTER_DERIVED_CLASS(ConfigurableJoint, Joint)
    DECLARE_OBJECT_SERIALIZE()
public:
    ConfigurableJoint(MemoryLabel& label, CreationMode mode);

    // The base reset, then every motion free, limits 0, drives off, no projection (distance 0.1,
    // angle 5), identity targets, secondary axis along y.
    void Reset() override;
    // A live joint that the new settings leave broken is replaced by a new one.
    void Create() override;
    // With configuredInWorldSpace the axes are world directions; the anchor follows the body.
    void GetWorldAnchorAndAxis(Vector3f& anchor, Vector3f& axis, Vector3f& normal) override;
    virtual void SetSecondaryAxis(const Vector3f& axis);

    const Vector3f& GetSecondaryAxis() const { return m_SecondaryAxis; }
    int GetXMotion() const { return m_XMotion; }
    void SetXMotion(int motion);
    int GetYMotion() const { return m_YMotion; }
    void SetYMotion(int motion);
    int GetZMotion() const { return m_ZMotion; }
    void SetZMotion(int motion);
    int GetAngularXMotion() const { return m_AngularXMotion; }
    void SetAngularXMotion(int motion);
    int GetAngularYMotion() const { return m_AngularYMotion; }
    void SetAngularYMotion(int motion);
    int GetAngularZMotion() const { return m_AngularZMotion; }
    void SetAngularZMotion(int motion);

    const SoftJointLimit& GetLinearLimit() const { return m_LinearLimit; }
    void SetLinearLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetLowAngularXLimit() const { return m_LowAngularXLimit; }
    void SetLowAngularXLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetHighAngularXLimit() const { return m_HighAngularXLimit; }
    void SetHighAngularXLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetAngularYLimit() const { return m_AngularYLimit; }
    void SetAngularYLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetAngularZLimit() const { return m_AngularZLimit; }
    void SetAngularZLimit(const SoftJointLimit& limit);

    const JointDrive& GetXDrive() const { return m_XDrive; }
    void SetXDrive(const JointDrive& drive);
    const JointDrive& GetYDrive() const { return m_YDrive; }
    void SetYDrive(const JointDrive& drive);
    const JointDrive& GetZDrive() const { return m_ZDrive; }
    void SetZDrive(const JointDrive& drive);
    const JointDrive& GetAngularXDrive() const { return m_AngularXDrive; }
    void SetAngularXDrive(const JointDrive& drive);
    const JointDrive& GetAngularYZDrive() const { return m_AngularYZDrive; }
    void SetAngularYZDrive(const JointDrive& drive);
    const JointDrive& GetSlerpDrive() const { return m_SlerpDrive; }
    void SetSlerpDrive(const JointDrive& drive);
    // 0: twist and swing drives; otherwise the slerp drive.
    int GetRotationDriveMode() const { return m_RotationDriveMode; }
    void SetRotationDriveMode(int mode);

    int GetProjectionMode() const { return m_ProjectionMode; }
    void SetProjectionMode(int mode);
    float GetProjectionDistance() const { return m_ProjectionDistance; }
    void SetProjectionDistance(float distance);
    // Degrees.
    float GetProjectionAngle() const { return m_ProjectionAngle; }
    void SetProjectionAngle(float angle);

    const Vector3f& GetTargetPosition() const { return m_TargetPosition; }
    void SetTargetPosition(const Vector3f& position);
    const Quaternionf& GetTargetRotation() const { return m_TargetRotation; }
    void SetTargetRotation(const Quaternionf& rotation);
    const Vector3f& GetTargetVelocity() const { return m_TargetVelocity; }
    void SetTargetVelocity(const Vector3f& velocity);
    const Vector3f& GetTargetAngularVelocity() const { return m_TargetAngularVelocity; }
    void SetTargetAngularVelocity(const Vector3f& velocity);

    bool GetConfiguredInWorldSpace() const { return m_ConfiguredInWorldSpace; }
    // A live joint is built again with frames from the current poses.
    void SetConfiguredInWorldSpace(bool inWorldSpace);

protected:
    void ApplyFrames(int mask) override;

private:
    // The fields into the descriptor (not the actors, frames or break limits).
    void FillDescriptor(NxD6JointDesc& desc) const;
    // A live joint that is not broken gets the fields.
    void ApplySettings();

    int32_t m_XMotion;
    int32_t m_YMotion;
    int32_t m_ZMotion;
    int32_t m_AngularXMotion;
    int32_t m_AngularYMotion;
    int32_t m_AngularZMotion;
    SoftJointLimit m_LinearLimit;
    SoftJointLimit m_LowAngularXLimit;
    SoftJointLimit m_HighAngularXLimit;
    SoftJointLimit m_AngularYLimit;
    SoftJointLimit m_AngularZLimit;
    JointDrive m_XDrive;
    JointDrive m_YDrive;
    JointDrive m_ZDrive;
    JointDrive m_AngularYZDrive;
    JointDrive m_AngularXDrive;
    JointDrive m_SlerpDrive;
    int32_t m_ProjectionMode;
    float m_ProjectionDistance;
    float m_ProjectionAngle;
    int32_t m_RotationDriveMode;
    bool m_ConfiguredInWorldSpace;
    Vector3f m_TargetPosition;
    Quaternionf m_TargetRotation;
    Vector3f m_TargetVelocity;
    Vector3f m_TargetAngularVelocity;
    Vector3f m_SecondaryAxis;
};

// The base fields, then this class's own (meta flag 0) in an order of their own, the flag followed by
// alignment, and the break limits.
template<class TransferFunction>
void ConfigurableJoint::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    TransferConnectedBody(transfer);
    TransferAnchor(transfer);
    TransferAxis(transfer);
    transfer.Transfer(m_SecondaryAxis, "m_SecondaryAxis");
    transfer.TransferWithTypeString(m_XMotion, "m_XMotion", "int");
    transfer.TransferWithTypeString(m_YMotion, "m_YMotion", "int");
    transfer.TransferWithTypeString(m_ZMotion, "m_ZMotion", "int");
    transfer.TransferWithTypeString(m_AngularXMotion, "m_AngularXMotion", "int");
    transfer.TransferWithTypeString(m_AngularYMotion, "m_AngularYMotion", "int");
    transfer.TransferWithTypeString(m_AngularZMotion, "m_AngularZMotion", "int");
    transfer.Transfer(m_LinearLimit, "m_LinearLimit");
    transfer.Transfer(m_LowAngularXLimit, "m_LowAngularXLimit");
    transfer.Transfer(m_HighAngularXLimit, "m_HighAngularXLimit");
    transfer.Transfer(m_AngularYLimit, "m_AngularYLimit");
    transfer.Transfer(m_AngularZLimit, "m_AngularZLimit");
    transfer.Transfer(m_TargetPosition, "m_TargetPosition");
    transfer.Transfer(m_TargetVelocity, "m_TargetVelocity");
    transfer.Transfer(m_XDrive, "m_XDrive");
    transfer.Transfer(m_YDrive, "m_YDrive");
    transfer.Transfer(m_ZDrive, "m_ZDrive");
    transfer.Transfer(m_TargetRotation, "m_TargetRotation");
    transfer.Transfer(m_TargetAngularVelocity, "m_TargetAngularVelocity");
    transfer.TransferWithTypeString(m_RotationDriveMode, "m_RotationDriveMode", "int");
    transfer.Transfer(m_AngularXDrive, "m_AngularXDrive");
    transfer.Transfer(m_AngularYZDrive, "m_AngularYZDrive");
    transfer.Transfer(m_SlerpDrive, "m_SlerpDrive");
    transfer.TransferWithTypeString(m_ProjectionMode, "m_ProjectionMode", "int");
    transfer.Transfer(m_ProjectionDistance, "m_ProjectionDistance");
    transfer.Transfer(m_ProjectionAngle, "m_ProjectionAngle");
    transfer.Transfer(m_ConfiguredInWorldSpace, "m_ConfiguredInWorldSpace");
    transfer.Align();
    TransferBreakLimits(transfer);
}
