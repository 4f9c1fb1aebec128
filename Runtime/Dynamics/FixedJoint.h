#pragma once
// FixedJoint: glues its body to the connected body (or the world) in the relative pose they have
// when the joint is created: a six-degree-of-freedom joint with every motion locked. The axis and
// anchor only place the joint frame.

#include "Runtime/Dynamics/Joint.h"

class FixedJoint : public Joint
{
    REGISTER_DERIVED_CLASS(FixedJoint, Joint)
    DECLARE_OBJECT_SERIALIZE()
public:
    FixedJoint(MemoryLabel& label, CreationMode mode) : Joint(label, mode) {}

    void Create() override;

protected:
    void ApplyFrames(int mask) override;
};

// m_ConnectedBody, m_BreakForce, m_BreakTorque.
template<class TransferFunction>
void FixedJoint::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    TransferConnectedBody(transfer);
    TransferBreakLimits(transfer);
}
