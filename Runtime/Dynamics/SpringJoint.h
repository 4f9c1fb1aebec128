#pragma once
// SpringJoint: keeps the anchor points of its body and the connected body (or a world point)
// between a minimum and a maximum distance, with a spring and a damper.

#include "Runtime/Dynamics/Joint.h"

class SpringJoint : public Joint
{
    REGISTER_DERIVED_CLASS(SpringJoint, Joint)
    DECLARE_OBJECT_SERIALIZE()
public:
    SpringJoint(MemoryLabel& label, CreationMode mode);

    // The base reset, then distances 0 and 0.5, spring 2, damper 0.2.
    void Reset() override;
    void Create() override;

    float GetSpring() const { return m_Spring; }
    void SetSpring(float spring);
    float GetDamper() const { return m_Damper; }
    void SetDamper(float damper);
    // Either order: the lesser is the minimum.
    float GetMinDistance() const { return m_MinDistance; }
    void SetMinDistance(float distance);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetMaxDistance(float distance);

protected:
    void ApplyFrames(int mask) override;

private:
    void ApplyDistances();

    float m_MinDistance;
    float m_MaxDistance;
    float m_Spring;
    float m_Damper;
};

// m_ConnectedBody, m_Anchor, m_Spring, m_Damper, m_MinDistance, m_MaxDistance, m_BreakForce,
// m_BreakTorque.
template<class TransferFunction>
void SpringJoint::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    TransferConnectedBody(transfer);
    TransferAnchor(transfer);
    transfer.Transfer(m_Spring, "m_Spring", 0x800);
    transfer.Transfer(m_Damper, "m_Damper", 0x800);
    transfer.Transfer(m_MinDistance, "m_MinDistance", 0x800);
    transfer.Transfer(m_MaxDistance, "m_MaxDistance", 0x800);
    TransferBreakLimits(transfer);
}
