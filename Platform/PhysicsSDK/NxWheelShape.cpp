#include <algorithm>
#include <cmath>

#include <btBulletDynamicsCommon.h>

#include "Platform/PhysicsSDK/NxInternal.h"
#include "Platform/PhysicsSDK/NxPhysicsSDK.h"

namespace
{
// Finds the nearest solid shape of another actor along the suspension ray.
class GroundReport : public NxUserRaycastReport
{
public:
    explicit GroundReport(const NxActor& own) : m_Own(own) {}
    bool onHit(const NxRaycastHit& hit) override
    {
        NxShape* shape = hit.shape;
        if (shape == nullptr || &shape->getActor() == &m_Own || shape->getType() == NX_SHAPE_WHEEL ||
            (shape->getFlags() & (NX_TRIGGER_ENABLE | NX_SF_DISABLE_COLLISION)))
            return true;
        if (found == nullptr || hit.distance < nearest.distance)
        {
            nearest = hit;
            found = shape;
        }
        return true;
    }
    NxShape* found = nullptr;
    NxRaycastHit nearest;

private:
    const NxActor& m_Own;
};
}

bool NxTireFunctionDesc::isValid() const
{
    return NxNonNegativeFinite(extremumSlip) && NxNonNegativeFinite(extremumValue) && NxNonNegativeFinite(asymptoteSlip) &&
           NxNonNegativeFinite(asymptoteValue) && NxNonNegativeFinite(stiffnessFactor) && asymptoteSlip > extremumSlip;
}

NxReal NxTireFunctionDesc::evaluate(NxReal slip) const
{
    // Two cubic pieces, flat at the extremum and at the asymptote: (0, 0) to the extremum, then on
    // to the asymptote, level beyond it.
    auto ease = [](NxReal from, NxReal to, NxReal t) { return from + (to - from) * t * t * (3 - 2 * t); };
    const NxReal s = std::fabs(slip);
    NxReal value;
    if (s <= extremumSlip)
        value = extremumSlip > 0 ? ease(0, extremumValue, s / extremumSlip) : extremumValue;
    else if (s < asymptoteSlip)
        value = ease(extremumValue, asymptoteValue, (s - extremumSlip) / (asymptoteSlip - extremumSlip));
    else
        value = asymptoteValue;
    return (slip < 0 ? -value : value) * stiffnessFactor;
}

void NxWheelShapeDesc::setToDefault()
{
    NxShapeDesc::setToDefault();
    radius = 1;
    suspensionTravel = 1;
    suspension = NxSpringDesc();
    longitudalTireForceFunction = NxTireFunctionDesc();
    lateralTireForceFunction = NxTireFunctionDesc();
    inverseWheelMass = 1;
    wheelFlags = 0;
    motorTorque = 0;
    brakeTorque = 0;
    steerAngle = 0;
}

bool NxWheelShapeDesc::isValid() const
{
    return std::isfinite(radius) && radius > 0 && NxNonNegativeFinite(suspensionTravel) &&
           NxNonNegativeFinite(inverseWheelMass) && longitudalTireForceFunction.isValid() &&
           lateralTireForceFunction.isValid() && NxShapeDesc::isValid();
}

NxWheelShape::NxWheelShape(NxActor& actor, const NxWheelShapeDesc& desc) : NxShape(actor, desc), m_Desc(desc) {}

void NxWheelShape::setRadius(NxReal radius)
{
    if (std::isfinite(radius) && radius > 0)
        m_Desc.radius = radius;
}

void NxWheelShape::setSuspensionTravel(NxReal travel)
{
    if (NxNonNegativeFinite(travel))
        m_Desc.suspensionTravel = travel;
}

void NxWheelShape::setLongitudalTireForceFunction(const NxTireFunctionDesc& function)
{
    if (function.isValid())
        m_Desc.longitudalTireForceFunction = function;
}

void NxWheelShape::setLateralTireForceFunction(const NxTireFunctionDesc& function)
{
    if (function.isValid())
        m_Desc.lateralTireForceFunction = function;
}

void NxWheelShape::setInverseWheelMass(NxReal inverseMass)
{
    if (NxNonNegativeFinite(inverseMass))
        m_Desc.inverseWheelMass = inverseMass;
}

NxShape* NxWheelShape::getContact(NxWheelContactData& contact) const
{
    if (m_ContactShape != nullptr)
        contact = m_Contact;
    return m_ContactShape;
}

void NxWheelShape::getLocalBounds(const NxMat34& pose, NxBounds3& dest) const
{
    dest.setCenterExtents(pose.t, NxVec3(m_Desc.radius));
}

btCollisionShape* NxWheelShape::createBulletShape()
{
    // Only for the broad phase: a wheel touches the ground through its ray, never as a solid.
    return new btSphereShape(m_Desc.radius);
}

NxShape* NxWheelShape::castSuspensionRay(NxRaycastHit& hit)
{
    const NxMat34 pose = getGlobalPose();
    const NxVec3 down = -pose.M.getColumn(1);
    GroundReport report(*m_Actor);
    const NxReal length = m_Desc.suspensionTravel + m_Desc.radius;
    if (!(length > 0))
        return nullptr;
    m_Actor->getScene().raycastAllShapes(NxRay(pose.t, down), report, NX_ALL_SHAPES, 0xffffffff, length);
    if (report.found != nullptr)
        hit = report.nearest;
    return report.found;
}

bool NxWheelShape::touchesGround()
{
    NxRaycastHit hit;
    return castSuspensionRay(hit) != nullptr;
}

void NxWheelShape::simulate(NxReal dt, int groundedWheels)
{
    NxActor& actor = *m_Actor;
    const NxReal invMass = m_Desc.inverseWheelMass;
    // The motor turns the wheel; the brake, last in the step, holds it towards rest without
    // reversing it, so that a locked wheel stays locked against the ground turning it.
    m_AxleSpeed += m_Desc.motorTorque * invMass * dt;
    auto applyBrake = [&] {
        const NxReal brake = m_Desc.brakeTorque * invMass * dt;
        m_AxleSpeed = m_AxleSpeed > 0 ? std::max(0.0f, m_AxleSpeed - brake) : std::min(0.0f, m_AxleSpeed + brake);
    };

    NxRaycastHit hit;
    NxShape* ground = castSuspensionRay(hit);
    m_ContactShape = ground;
    if (ground == nullptr)
    {
        m_Compression = 0;
        applyBrake();
        return;
    }
    const NxMat34 pose = getGlobalPose();
    const NxReal length = m_Desc.suspensionTravel + m_Desc.radius;
    const NxReal compression = std::clamp(length - hit.distance, 0.0f, m_Desc.suspensionTravel);
    const NxReal compressionSpeed = (compression - m_Compression) / dt;
    m_Compression = compression;
    // The spring pushes with its compression, the damper against its change; never pulls.
    const NxReal normalForce =
        std::max(0.0f, m_Desc.suspension.spring * compression + m_Desc.suspension.damper * compressionSpeed);

    // The contact frame: forward along the steered wheel, flattened onto the ground.
    const NxVec3 normal = hit.worldNormal;
    NxQuat steer;
    steer.fromAngleAxisFast(m_Desc.steerAngle, NxVec3(0, 1, 0));
    NxVec3 forward = pose.M * steer.rot(NxVec3(0, 0, 1));
    forward = forward - normal * forward.dot(normal);
    if (forward.normalize() == 0)
    {
        applyBrake();
        return;
    }
    NxVec3 lateral = normal.cross(forward);
    lateral.normalize();

    const NxVec3 velocity = actor.getPointVelocity(hit.worldImpact);
    const NxReal forwardSpeed = velocity.dot(forward);
    const NxReal lateralSpeed = velocity.dot(lateral);
    const NxReal wheelSpeed = m_AxleSpeed * m_Desc.radius;
    // The tire functions read slip velocities (m/s) where the flags ask for them; otherwise the
    // slip ratio along the wheel and the slip angle (radians) across it.
    const NxReal reference = std::max(std::fabs(forwardSpeed), 1.0f);
    const NxReal longitudinalSlip = (m_Desc.wheelFlags & NX_WF_INPUT_LNG_SLIPVELOCITY)
                                        ? wheelSpeed - forwardSpeed
                                        : (wheelSpeed - forwardSpeed) / reference;
    const NxReal lateralSlip = (m_Desc.wheelFlags & NX_WF_INPUT_LAT_SLIPVELOCITY)
                                   ? lateralSpeed
                                   : std::atan2(lateralSpeed, std::fabs(forwardSpeed));

    // Each wheel carries its share of the body; no force may reverse the slip it acts on. Along
    // the wheel that slip is shared by the body and the wheel's own inertia.
    const NxReal share = actor.getMass() / NxReal(std::max(groundedWheels, 1));
    const NxReal inverseShare = share > 0 ? 1.0f / share : 0.0f;
    const NxReal slipSpeed = std::fabs(wheelSpeed - forwardSpeed);
    const NxReal tireForce = m_Desc.longitudalTireForceFunction.evaluate(longitudinalSlip);
    // A still wheel whose brake withstands the tire's torque stays locked: the body alone takes up
    // the slip. Otherwise the ground also turns the wheel.
    const NxReal lockedLimit = slipSpeed * share / dt;
    NxReal longitudinal = std::clamp(tireForce, -lockedLimit, lockedLimit);
    const bool locked = m_AxleSpeed == 0 && std::fabs(longitudinal) * m_Desc.radius <= m_Desc.brakeTorque;
    if (!locked)
    {
        const NxReal rolling = inverseShare + m_Desc.radius * m_Desc.radius * invMass;
        const NxReal longitudinalLimit = rolling > 0 ? slipSpeed / rolling / dt : 0.0f;
        longitudinal = std::clamp(tireForce, -longitudinalLimit, longitudinalLimit);
        m_AxleSpeed -= longitudinal * m_Desc.radius * invMass * dt;
        applyBrake();
    }
    const NxReal lateralLimit = std::fabs(lateralSpeed) * share / dt;
    NxReal side = -m_Desc.lateralTireForceFunction.evaluate(lateralSlip);
    side = std::clamp(side, -lateralLimit, lateralLimit);

    actor.addForceAtPos(normal * normalForce + forward * longitudinal + lateral * side, hit.worldImpact, NX_FORCE, true);

    m_Contact.contactPoint = hit.worldImpact;
    m_Contact.contactNormal = normal;
    m_Contact.longitudalDirection = forward;
    m_Contact.lateralDirection = lateral;
    m_Contact.contactForce = normalForce;
    m_Contact.longitudalSlip = longitudinalSlip;
    m_Contact.lateralSlip = lateralSlip;
    m_Contact.otherShapeMaterialIndex = ground->getMaterial();
    m_Contact.contactPosition = hit.distance - m_Desc.radius;
}
