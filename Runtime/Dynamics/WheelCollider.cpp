/*
 * Drives an SDK wheel shape from stored settings and reads its motion and ground contact back.
 * Centre, radius, suspension, mass and friction live in fields and are pushed to the shape by
 * their setters; torques and steering go straight to the shape and are read from it. Lengths are
 * scaled by the transform's y scale when pushed, so a scale change pushes them again. Changes made
 * to a live wheel through the setters end by waking the body, since a sleeping one would not react
 * to them.
 */
#include "Runtime/Dynamics/WheelCollider.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(WheelCollider)
IMPLEMENT_OBJECT_SERIALIZE(WheelCollider)

namespace
{
// The floor for the scaled radius, the scaled suspension travel and the wheel mass.
constexpr float kMinimum = 0.00001f;
// The wake counter after every change (one unit below the float nearest 0.4).
constexpr float kWheelWakeCounter = 0.39999998f;
constexpr double kPi = 3.1415927f;
// The scene's friction-free material: tires make their own friction.
constexpr NxMaterialIndex kWheelMaterial = 2;

NxTireFunctionDesc ToTireFunction(const WheelFrictionCurve& curve)
{
    NxTireFunctionDesc desc;
    desc.extremumSlip = curve.extremumSlip;
    desc.extremumValue = curve.extremumValue;
    desc.asymptoteSlip = curve.asymptoteSlip;
    desc.asymptoteValue = curve.asymptoteValue;
    desc.stiffnessFactor = curve.stiffness;
    return desc;
}

NxSpringDesc ToSpring(const JointSpring& spring)
{
    NxSpringDesc desc;
    desc.spring = spring.spring;
    desc.damper = spring.damper;
    desc.targetValue = spring.targetPosition;
    return desc;
}

// Unlike a joint's spring, the suspension starts with some stiffness.
JointSpring ResetSpring()
{
    JointSpring spring;
    spring.spring = 1;
    return spring;
}

// These differ from the defaults in WheelFrictionCurve, which a newly constructed collider holds
// until a reset or load. Value times stiffness is the same in both: 20000 * 1 here against 0.02 *
// 1000000 there, and 10000 * 1 against 0.01 * 1000000.
WheelFrictionCurve ResetCurve()
{
    WheelFrictionCurve curve;
    curve.extremumSlip = 1;
    curve.extremumValue = 20000;
    curve.asymptoteSlip = 2;
    curve.asymptoteValue = 10000;
    curve.stiffness = 1;
    return curve;
}
}

WheelCollider::WheelCollider(MemoryLabel& label, CreationMode mode)
    : Collider(label, mode), m_Center(0.0f, 0.0f, 0.0f), m_SuspensionSpring(ResetSpring()), m_Radius(1.0f),
      m_SuspensionDistance(0.1f), m_Mass(1.0f)
{
}

void WheelCollider::Reset()
{
    Super::Reset();
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    m_SuspensionSpring = ResetSpring();
    m_ForwardFriction = ResetCurve();
    m_SidewaysFriction = ResetCurve();
    m_Radius = 1.0f;
    m_SuspensionDistance = 0.1f;
    m_Mass = 1.0f;
}

void WheelCollider::ResetFromContext()
{
    Super::ResetFromContext();
    GameObject* gameObject = GetGameObjectPtr();
    AABB bounds;
    if (gameObject != nullptr && GetColliderSourceBounds(*gameObject, bounds))
    {
        SetCenter(bounds.GetCenter());
        // The y extent is half the height, so a mesh 0.8 high gives radius 0.4 and suspension
        // travel 0.04. The fallback below keeps the same ratio of ten to one.
        SetRadius(bounds.GetExtent().y);
        SetSuspensionDistance(bounds.GetExtent().y * 0.1f);
    }
    else
    {
        SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
        SetRadius(1.0f);
        SetSuspensionDistance(0.1f);
    }
    // The curves do not depend on the bounds, so both branches share this step.
    SetForwardFriction(ResetCurve());
    SetSidewaysFriction(ResetCurve());
}

NxWheelShape* WheelCollider::Wheel() const
{
    // isWheel returns the shape as a wheel, or null when it is of another kind, so callers need
    // just one null test.
    return m_Shape != nullptr ? m_Shape->isWheel() : nullptr;
}

void WheelCollider::WakeBody()
{
    // Sleeping applies to dynamic actors only, hence the test before wakeUp.
    if (m_Shape != nullptr && m_Shape->getActor().isDynamic())
        m_Shape->getActor().wakeUp(kWheelWakeCounter);
}

float WheelCollider::GetScaledRadius()
{
    // Only the y scale counts, unlike a sphere's largest component: radius 0.5 under scale (3, -2,
    // 1) gives 1. The absolute value keeps a mirrored transform from producing a negative radius.
    return std::max(std::fabs(m_Radius * GetLossyScaleOrOne().y), kMinimum);
}

float WheelCollider::GetScaledSuspensionDistance()
{
    return std::max(std::fabs(m_SuspensionDistance * GetLossyScaleOrOne().y), kMinimum);
}

void WheelCollider::AfterLoad(int loadMode)
{
    if (m_Shape != nullptr)
    {
        // Each setter receives its own field and so stores nothing new, but still pushes the
        // value, because the push does not depend on the comparison.
        SetCenter(m_Center);
        SetRadius(m_Radius);
        SetSuspensionDistance(m_SuspensionDistance);
        SetSuspensionSpring(m_SuspensionSpring);
        SetForwardFriction(m_ForwardFriction);
        SetSidewaysFriction(m_SidewaysFriction);
        SetMass(m_Mass);
    }
    Super::AfterLoad(loadMode);
    // The base step re-applies the collider's material; a wheel keeps the friction-free one.
    if (m_Shape != nullptr)
        m_Shape->setMaterial(kWheelMaterial);
}

void WheelCollider::Create(const Rigidbody* ignoreRigidbody)
{
    // The old shape takes its motor torque, brake torque and steering angle with it; the
    // descriptor below does not carry them over.
    if (m_Shape != nullptr)
        Cleanup();
    NxWheelShapeDesc desc;
    desc.radius = GetScaledRadius();
    desc.suspensionTravel = GetScaledSuspensionDistance();
    desc.suspension = ToSpring(m_SuspensionSpring);
    desc.longitudalTireForceFunction = ToTireFunction(m_ForwardFriction);
    desc.lateralTireForceFunction = ToTireFunction(m_SidewaysFriction);
    // A mass of 0 is treated as 0.00001, giving an inverse of about 100000 rather than a division
    // by zero.
    desc.inverseWheelMass = 1.0f / std::max(m_Mass, kMinimum);
    // With these flags the tire functions take slip velocities as input, in place of the slip
    // angle and slip ratio.
    desc.wheelFlags = NX_WF_INPUT_LAT_SLIPVELOCITY | NX_WF_INPUT_LNG_SLIPVELOCITY;
    desc.materialIndex = kWheelMaterial;
    m_IsTrigger = false;
    // Checked after the cleanup, so a wheel that has lost its body ends up with no shape at all.
    // The setters then keep working on the fields alone, and a later Create picks the values up.
    if (FindNewAttachedRigidbody(ignoreRigidbody) == nullptr)
    {
        ErrorStringObject("WheelCollider requires an attached Rigidbody to function.", GetInstanceID());
        return;
    }
    FinalizeCreate(desc, false, ignoreRigidbody);
}

void WheelCollider::ScaleChanged()
{
    if (NxWheelShape* wheel = Wheel())
    {
        wheel->setRadius(GetScaledRadius());
        wheel->setSuspensionTravel(GetScaledSuspensionDistance());
    }
}

bool WheelCollider::GetRelativePose(Transform& colliderTransform, Transform& bodyTransform, Matrix4x4f& pose)
{
    return GetRelativePoseOfPoint(colliderTransform, m_Center, bodyTransform, pose);
}

void WheelCollider::UpdateStaticPose()
{
    UpdateStaticPoseFromCenter(m_Center);
}

void WheelCollider::TransformChanged(int changeMask)
{
    if (m_Shape == nullptr)
        return;
    // The pose is refreshed whatever the mask says; only the radius and travel wait for the scale
    // flag.
    PlaceShapeAfterTransformChange();
    if (changeMask & kColliderScaleChanged)
        ScaleChanged();
    WakeBody();
}

void WheelCollider::SetCenter(const Vector3f& center)
{
    if (center != m_Center)
        m_Center = center;
    // No scale flag is passed, as moving the centre leaves the radius and travel unchanged.
    if (m_Shape != nullptr)
        TransformChanged(int(kColliderPositionChanged | kColliderRotationChanged));
}

void WheelCollider::SetRadius(float radius)
{
    if (radius != m_Radius)
        m_Radius = radius;
    if (NxWheelShape* wheel = Wheel())
    {
        wheel->setRadius(GetScaledRadius());
        WakeBody();
    }
}

void WheelCollider::SetSuspensionDistance(float distance)
{
    if (distance != m_SuspensionDistance)
        m_SuspensionDistance = distance;
    if (NxWheelShape* wheel = Wheel())
    {
        wheel->setSuspensionTravel(GetScaledSuspensionDistance());
        WakeBody();
    }
}

void WheelCollider::SetSuspensionSpring(const JointSpring& spring)
{
    if (spring != m_SuspensionSpring)
        m_SuspensionSpring = spring;
    if (NxWheelShape* wheel = Wheel())
    {
        wheel->setSuspension(ToSpring(m_SuspensionSpring));
        WakeBody();
    }
}

void WheelCollider::SetMass(float mass)
{
    if (mass != m_Mass)
        m_Mass = std::max(mass, kMinimum);
    if (NxWheelShape* wheel = Wheel())
    {
        wheel->setInverseWheelMass(1.0f / m_Mass);
        WakeBody();
    }
}

void WheelCollider::SetForwardFriction(const WheelFrictionCurve& curve)
{
    if (curve != m_ForwardFriction)
        m_ForwardFriction = curve;
    if (NxWheelShape* wheel = Wheel())
    {
        wheel->setLongitudalTireForceFunction(ToTireFunction(m_ForwardFriction));
        WakeBody();
    }
}

void WheelCollider::SetSidewaysFriction(const WheelFrictionCurve& curve)
{
    if (curve != m_SidewaysFriction)
        m_SidewaysFriction = curve;
    if (NxWheelShape* wheel = Wheel())
    {
        wheel->setLateralTireForceFunction(ToTireFunction(m_SidewaysFriction));
        WakeBody();
    }
}

float WheelCollider::GetMotorTorque() const
{
    return Wheel() != nullptr ? Wheel()->getMotorTorque() : 0.0f;
}

void WheelCollider::SetMotorTorque(float torque)
{
    if (NxWheelShape* wheel = Wheel())
    {
        wheel->setMotorTorque(torque);
        WakeBody();
    }
}

float WheelCollider::GetBrakeTorque() const
{
    return Wheel() != nullptr ? Wheel()->getBrakeTorque() : 0.0f;
}

void WheelCollider::SetBrakeTorque(float torque)
{
    if (NxWheelShape* wheel = Wheel())
    {
        wheel->setBrakeTorque(torque);
        WakeBody();
    }
}

float WheelCollider::GetSteerAngle() const
{
    // The shape holds radians: 1.5708 * 0.5 / pi * 360 is about 90 degrees. SetSteerAngle does the
    // inverse, and both must use the same kPi for a set angle to read back closely.
    return Wheel() != nullptr ? float(double(Wheel()->getSteerAngle()) * 0.5 / kPi * 360.0) : 0.0f;
}

void WheelCollider::SetSteerAngle(float degrees)
{
    if (NxWheelShape* wheel = Wheel())
    {
        // 90 degrees becomes 90 / 360 * 2 * pi, about 1.5708 radians.
        wheel->setSteerAngle(float(double(degrees) / 360.0 * 2.0 * kPi));
        WakeBody();
    }
}

float WheelCollider::GetRpm() const
{
    // Radians per second divided by two pi are turns per second, and times 60 turns per minute: an
    // axle speed of 10 gives about 95.5.
    return Wheel() != nullptr ? float(double(Wheel()->getAxleSpeed()) / 6.2831854820251465 * 60.0) : 0.0f;
}

bool WheelCollider::IsGrounded() const
{
    NxWheelContactData contact;
    // The contact data is required by the call but dropped; a non-null shape is the answer.
    return Wheel() != nullptr && Wheel()->getContact(contact) != nullptr;
}

bool WheelCollider::GetGroundHit(WheelHit& hit) const
{
    NxWheelContactData contact;
    NxShape* ground = Wheel() != nullptr ? Wheel()->getContact(contact) : nullptr;
    // Without a contact the caller's hit is left as it was.
    if (ground == nullptr)
        return false;
    hit.point = ToVector3f(contact.contactPoint);
    hit.normal = ToVector3f(contact.contactNormal);
    hit.forwardDir = ToVector3f(contact.longitudalDirection);
    hit.sidewaysDir = ToVector3f(contact.lateralDirection);
    hit.force = contact.contactForce;
    hit.forwardSlip = contact.longitudalSlip;
    hit.sidewaysSlip = contact.lateralSlip;
    // userData is an untyped pointer, so this cast holds only while shapes store exactly a
    // Collider pointer there; storing a derived or other type would break it unnoticed.
    hit.collider = static_cast<Collider*>(ground->userData);
    return true;
}
