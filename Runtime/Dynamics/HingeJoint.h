#pragma once
// HingeJoint: a revolute joint about the axis through the anchor, with an optional spring, motor
// and angle limits, and read-back of the current angle and angular velocity.

#include "Runtime/Dynamics/Joint.h"

class HingeJoint : public Joint
{
    REGISTER_DERIVED_CLASS(HingeJoint, Joint)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Bits of the revolute joint's flags.
    enum
    {
        kUseLimits = 1,
        kUseMotor = 2,
        kUseSpring = 4,
    };

    HingeJoint(MemoryLabel& label, CreationMode mode);

    void Create() override;

    const JointMotor& GetMotor() const { return m_Motor; }
    void SetMotor(const JointMotor& motor);
    const JointLimits& GetLimits() const { return m_Limits; }
    // A live joint also gets the motor again.
    void SetLimits(const JointLimits& limits);
    const JointSpring& GetSpring() const { return m_Spring; }
    void SetSpring(const JointSpring& spring);
    bool GetUseMotor() const { return m_UseMotor; }
    void SetUseMotor(bool use);
    bool GetUseLimits() const { return m_UseLimits; }
    void SetUseLimits(bool use);
    bool GetUseSpring() const { return m_UseSpring; }
    void SetUseSpring(bool use);
    // Degrees per second and degrees; 0 without a live joint.
    float GetVelocity() const;
    float GetAngle() const;

protected:
    void ApplyFrames(int mask) override;

private:
    void SetFlag(int flag, bool on);

    JointLimits m_Limits;
    JointSpring m_Spring;
    JointMotor m_Motor;
    bool m_UseLimits;
    bool m_UseMotor;
    bool m_UseSpring;
};

// m_ConnectedBody, m_Anchor, m_Axis, m_UseSpring, m_Spring, m_UseMotor, m_Motor, m_UseLimits,
// m_Limits (each flag followed by alignment), m_BreakForce, m_BreakTorque.
template<class TransferFunction>
void HingeJoint::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    TransferConnectedBody(transfer);
    TransferAnchor(transfer);
    TransferAxis(transfer);
    transfer.Transfer(m_UseSpring, "m_UseSpring");
    transfer.Align();
    transfer.Transfer(m_Spring, "m_Spring");
    transfer.Transfer(m_UseMotor, "m_UseMotor");
    transfer.Align();
    transfer.Transfer(m_Motor, "m_Motor");
    transfer.Transfer(m_UseLimits, "m_UseLimits");
    transfer.Align();
    transfer.Transfer(m_Limits, "m_Limits");
    TransferBreakLimits(transfer);
}
