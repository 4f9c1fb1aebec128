#pragma once
// WheelCollider: a vehicle wheel, a ray-cast wheel shape of the physics SDK with a suspension
// spring and travel, a wheel mass and two tire friction curves, driven by motor torque, brake
// torque and a steering angle. It exists only on the actor of an attached Rigidbody.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/JointValueTypes.h"

// A tire force function: extremum slip and value, asymptote slip and value, stiffness factor.
struct WheelFrictionCurve
{
    float extremumSlip = 1.0f;
    float extremumValue = 0.02f;
    float asymptoteSlip = 2.0f;
    float asymptoteValue = 0.01f;
    float stiffness = 1000000.0f;

    static const char* GetTypeString() { return "WheelFrictionCurve"; }
    bool operator!=(const WheelFrictionCurve& o) const
    {
        return extremumSlip != o.extremumSlip || extremumValue != o.extremumValue || asymptoteSlip != o.asymptoteSlip ||
               asymptoteValue != o.asymptoteValue || stiffness != o.stiffness;
    }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(extremumSlip, "extremumSlip", 0x800);
        transfer.Transfer(extremumValue, "extremumValue", 0x800);
        transfer.Transfer(asymptoteSlip, "asymptoteSlip", 0x800);
        transfer.Transfer(asymptoteValue, "asymptoteValue", 0x800);
        transfer.Transfer(stiffness, "stiffness", 0x800);
    }
};

// The ground under a wheel.
struct WheelHit
{
    Vector3f point;
    Vector3f normal;
    Vector3f forwardDir;
    Vector3f sidewaysDir;
    float force = 0;
    float forwardSlip = 0;
    float sidewaysSlip = 0;
    Collider* collider = nullptr;
};

class WheelCollider : public Collider
{
    REGISTER_DERIVED_CLASS(WheelCollider, Collider)
    DECLARE_OBJECT_SERIALIZE()
public:
    WheelCollider(MemoryLabel& label, CreationMode mode);

    // Pushes every field through its setter when a shape exists, then the Collider step.
    void AfterLoad(int loadMode) override;
    void Reset() override;
    // Fits the collider to the renderer's or mesh's bounds, through the setters.
    void ResetFromContext() override;

    void Create(const Rigidbody* ignoreRigidbody) override;
    void ScaleChanged() override;
    bool GetRelativePose(Transform& colliderTransform, Transform& bodyTransform, Matrix4x4f& pose) override;
    void TransformChanged(int changeMask) override;
    void UpdateStaticPose() override;

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetSuspensionDistance() const { return m_SuspensionDistance; }
    void SetSuspensionDistance(float distance);
    const JointSpring& GetSuspensionSpring() const { return m_SuspensionSpring; }
    void SetSuspensionSpring(const JointSpring& spring);
    float GetMass() const { return m_Mass; }
    void SetMass(float mass);
    const WheelFrictionCurve& GetForwardFriction() const { return m_ForwardFriction; }
    void SetForwardFriction(const WheelFrictionCurve& curve);
    const WheelFrictionCurve& GetSidewaysFriction() const { return m_SidewaysFriction; }
    void SetSidewaysFriction(const WheelFrictionCurve& curve);

    // Live in the shape only: lost without one.
    float GetMotorTorque() const;
    void SetMotorTorque(float torque);
    float GetBrakeTorque() const;
    void SetBrakeTorque(float torque);
    float GetSteerAngle() const; // degrees
    void SetSteerAngle(float degrees);
    float GetRpm() const;
    bool IsGrounded() const;
    bool GetGroundHit(WheelHit& hit) const;

    float GetScaledRadius();
    float GetScaledSuspensionDistance();

private:
    class NxWheelShape* Wheel() const;
    void WakeBody();

    Vector3f m_Center;
    JointSpring m_SuspensionSpring;
    WheelFrictionCurve m_ForwardFriction;
    WheelFrictionCurve m_SidewaysFriction;
    float m_Radius;
    float m_SuspensionDistance;
    float m_Mass;
};

// The Component fields only (not the Collider fields), then m_Center, m_Radius,
// m_SuspensionDistance, m_SuspensionSpring, m_Mass, m_ForwardFriction, m_SidewaysFriction.
template<class TransferFunction>
void WheelCollider::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_Radius, "m_Radius", 0x800);
    transfer.Transfer(m_SuspensionDistance, "m_SuspensionDistance", 0x800);
    transfer.Transfer(m_SuspensionSpring, "m_SuspensionSpring", 0x800);
    transfer.Transfer(m_Mass, "m_Mass", 0x800);
    transfer.Transfer(m_ForwardFriction, "m_ForwardFriction");
    transfer.Transfer(m_SidewaysFriction, "m_SidewaysFriction");
}
