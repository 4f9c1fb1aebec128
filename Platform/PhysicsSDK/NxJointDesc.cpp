/*
 * Sets the default values of the joint descriptions, decides whether a filled-in one is
 * acceptable, and turns world-space anchors and axes into the local frames of the two actors. Each
 * derived setToDefault and isValid runs the NxJointDesc version first and then handles its own
 * fields. The validity checks only return a bool; they report and change nothing. Actors have to
 * be assigned before setGlobalAnchor or setGlobalAxis, since both read the actors' current poses.
 */
#include <cmath>

#include "Platform/PhysicsSDK/NxJoint.h"
#include "Platform/PhysicsSDK/NxScene.h"

namespace
{
bool IsFinite(NxReal v)
{
    return std::isfinite(v);
}

bool IsNonNegative(NxReal v)
{
    return IsFinite(v) && v >= 0;
}

// A non-zero axis and a normal that is not parallel to it.
bool IsFrame(const NxVec3& axis, const NxVec3& normal)
{
    if (!axis.isFinite() || !normal.isFinite())
        return false;
    const NxReal axisLength = axis.magnitude(), normalLength = normal.magnitude();
    if (!(axisLength > 1e-6f) || !(normalLength > 1e-6f))
        return false;
    // The cross product's length is |axis| * |normal| * sin(angle), so scaling the threshold by
    // both lengths tests the angle alone: (2, 0, 0) and (0, 3, 0) give 6 against 0.0006. Neither
    // vector has to be unit length.
    return axis.cross(normal).magnitude() > 1e-4f * axisLength * normalLength;
}

// Break limits may be NX_MAX_REAL or infinity (never); below 0 or NaN is not a limit.
bool IsBreakLimit(NxReal v)
{
    return v >= 0;
}

// The unsigned cast turns a negative value into a huge one, so one comparison rejects both ends of
// the range.
bool IsMotion(NxD6JointMotion motion)
{
    return static_cast<NxU32>(motion) <= NX_D6JOINT_MOTION_FREE;
}

bool IsProjectionMode(NxJointProjectionMode mode)
{
    return static_cast<NxU32>(mode) <= NX_JPM_LINEAR_MINDIST;
}

bool IsSpring(const NxSpringDesc& spring)
{
    return IsNonNegative(spring.spring) && IsNonNegative(spring.damper) && IsFinite(spring.targetValue);
}
}

bool NxJointLimitDesc::isValid() const
{
    return IsFinite(value) && IsFinite(restitution) && IsFinite(hardness);
}

bool NxJointLimitPairDesc::isValid() const
{
    return low.isValid() && high.isValid() && low.value <= high.value;
}

bool NxJointLimitSoftDesc::isValid() const
{
    return IsFinite(value) && IsFinite(restitution) && IsNonNegative(spring) && IsNonNegative(damping);
}

bool NxJointLimitSoftPairDesc::isValid() const
{
    return low.isValid() && high.isValid() && low.value <= high.value;
}

bool NxMotorDesc::isValid() const
{
    return IsFinite(velTarget) && maxForce >= 0;
}

bool NxJointDriveDesc::isValid() const
{
    return (driveType & ~NxU32(NX_D6JOINT_DRIVE_POSITION | NX_D6JOINT_DRIVE_VELOCITY)) == 0 && IsNonNegative(spring) &&
           IsNonNegative(damping) && forceLimit >= 0;
}

// ---------------------------------------------------------------------------------------------

void NxJointDesc::setToDefault()
{
    // Both actors start null, so a default description fails isValid until a dynamic actor is
    // assigned. The axis and normal are perpendicular, so the frame check already passes.
    for (int i = 0; i < 2; ++i)
    {
        actor[i] = nullptr;
        localAxis[i].set(1, 0, 0);
        localNormal[i].set(0, 1, 0);
        localAnchor[i].zero();
    }
    maxForce = NX_MAX_REAL;
    maxTorque = NX_MAX_REAL;
    solverExtrapolationFactor = 1;
    useAccelerationSpring = 0;
    userData = nullptr;
    name = nullptr;
    jointFlags = NX_JF_VISUALIZATION;
}

bool NxJointDesc::isValid() const
{
    if (actor[0] == nullptr && actor[1] == nullptr)
        return false;
    if (actor[0] == actor[1])
        return false;
    // At least one body (a kinematic one may turn dynamic later); the other may be a body, a
    // static actor or the world.
    if (!(actor[0] != nullptr && actor[0]->isDynamic()) && !(actor[1] != nullptr && actor[1]->isDynamic()))
        return false;
    // Scenes are compared by address, and only when both actors exist, because a null actor stands
    // for the world and has no scene to ask.
    if (actor[0] != nullptr && actor[1] != nullptr && &actor[0]->getScene() != &actor[1]->getScene())
        return false;
    for (int i = 0; i < 2; ++i)
        if (!localAnchor[i].isFinite() || !IsFrame(localAxis[i], localNormal[i]))
            return false;
    return IsBreakLimit(maxForce) && IsBreakLimit(maxTorque) && IsFinite(solverExtrapolationFactor) &&
           solverExtrapolationFactor >= 0;
}

namespace
{
// A world value in the frame of an actor (the world for null).
NxVec3 PointInActor(const NxActor* actor, const NxVec3& point)
{
    if (actor == nullptr)
        return point;
    NxVec3 local;
    // The inverse pose removes the translation, then the rotation: with an unrotated actor at (1,
    // 0, 0), the world point (3, 0, 0) becomes (2, 0, 0).
    actor->getGlobalPose().multiplyByInverseRT(point, local);
    return local;
}

// Uses the orientation alone, because a direction must not shift with the actor's position. The
// transpose of a rotation matrix is its inverse.
NxVec3 DirectionInActor(const NxActor* actor, const NxVec3& direction)
{
    if (actor == nullptr)
        return direction;
    NxVec3 local;
    actor->getGlobalOrientation().multiplyByTranspose(direction, local);
    return local;
}

// Any unit vector perpendicular to a unit axis.
NxVec3 Perpendicular(const NxVec3& axis)
{
    // Crossing with a coordinate axis nearly parallel to the input would leave almost nothing to
    // normalize. When |x| is at least 0.57, |y| is at most about 0.82, so the y axis is far enough
    // away; (1, 0, 0) yields (0, 0, -1).
    NxVec3 n = std::fabs(axis.x) < 0.57f ? NxVec3(1, 0, 0).cross(axis) : NxVec3(0, 1, 0).cross(axis);
    n.normalize();
    return n;
}
}

// The same world point is stored once per actor, so the two local anchors coincide in the current
// poses. Moving or replacing an actor afterwards does not update them.
void NxJointDesc::setGlobalAnchor(const NxVec3& anchor)
{
    for (int i = 0; i < 2; ++i)
        localAnchor[i] = PointInActor(actor[i], anchor);
}

void NxJointDesc::setGlobalAxis(const NxVec3& axis)
{
    NxVec3 unit = axis;
    // normalize returns the length it found; a zero vector has no direction, so the earlier axes
    // and normals stay.
    if (unit.normalize() == 0)
        return;
    // One world normal serves both actors, so their local frames line up in the world for the
    // current poses.
    const NxVec3 normal = Perpendicular(unit);
    for (int i = 0; i < 2; ++i)
    {
        localAxis[i] = DirectionInActor(actor[i], unit);
        localNormal[i] = DirectionInActor(actor[i], normal);
    }
}

// ---------------------------------------------------------------------------------------------

void NxRevoluteJointDesc::setToDefault()
{
    NxJointDesc::setToDefault();
    limit.low = NxJointLimitDesc();
    limit.high = NxJointLimitDesc();
    motor = NxMotorDesc();
    spring = NxSpringDesc();
    projectionDistance = 1;
    projectionAngle = 0.0872f;
    flags = 0;
    projectionMode = NX_JPM_NONE;
}

bool NxRevoluteJointDesc::isValid() const
{
    if (!NxJointDesc::isValid())
        return false;
    if (!limit.low.isValid() || !limit.high.isValid() || !motor.isValid() || !IsSpring(spring))
        return false;
    // The order of the ends counts only while the limit is enabled: low 1 with high -1 passes with
    // the flag clear and fails with it set. NxJointLimitPairDesc::isValid would demand the order
    // in both cases.
    if ((flags & NX_RJF_LIMIT_ENABLED) && limit.low.value > limit.high.value)
        return false;
    return IsNonNegative(projectionDistance) && IsNonNegative(projectionAngle) && IsProjectionMode(projectionMode);
}

void NxDistanceJointDesc::setToDefault()
{
    NxJointDesc::setToDefault();
    maxDistance = 0;
    minDistance = 0;
    spring = NxSpringDesc();
    flags = 0;
}

bool NxDistanceJointDesc::isValid() const
{
    if (!NxJointDesc::isValid() || !IsNonNegative(maxDistance) || !IsNonNegative(minDistance) || !IsSpring(spring))
        return false;
    const NxU32 both = NX_DJF_MAX_DISTANCE_ENABLED | NX_DJF_MIN_DISTANCE_ENABLED;
    // Minimum 3 with maximum 2 is rejected only when both limits are enabled, as a single active
    // limit cannot conflict with the other.
    return (flags & both) != both || minDistance <= maxDistance;
}

void NxSphericalJointDesc::setToDefault()
{
    NxJointDesc::setToDefault();
    swingAxis.set(0, 0, 1);
    projectionDistance = 1;
    twistLimit.low = NxJointLimitDesc();
    twistLimit.high = NxJointLimitDesc();
    swingLimit = NxJointLimitDesc();
    twistSpring = NxSpringDesc();
    swingSpring = NxSpringDesc();
    jointSpring = NxSpringDesc();
    flags = NX_SJF_PERPENDICULAR_DIR_CONSTRAINTS;
    projectionMode = NX_JPM_NONE;
}

bool NxSphericalJointDesc::isValid() const
{
    if (!NxJointDesc::isValid() || !swingAxis.isFinite())
        return false;
    if (!twistLimit.low.isValid() || !twistLimit.high.isValid() || !swingLimit.isValid())
        return false;
    if ((flags & NX_SJF_TWIST_LIMIT_ENABLED) && twistLimit.low.value > twistLimit.high.value)
        return false;
    if ((flags & NX_SJF_SWING_LIMIT_ENABLED) && swingLimit.value < 0)
        return false;
    return IsSpring(twistSpring) && IsSpring(swingSpring) && IsSpring(jointSpring) && IsNonNegative(projectionDistance) &&
           IsProjectionMode(projectionMode);
}

void NxD6JointDesc::setToDefault()
{
    NxJointDesc::setToDefault();
    // All six motions start free, so no axis is locked or limited until the caller changes one.
    xMotion = yMotion = zMotion = NX_D6JOINT_MOTION_FREE;
    swing1Motion = swing2Motion = twistMotion = NX_D6JOINT_MOTION_FREE;
    linearLimit = NxJointLimitSoftDesc();
    swing1Limit = NxJointLimitSoftDesc();
    swing2Limit = NxJointLimitSoftDesc();
    twistLimit.low = NxJointLimitSoftDesc();
    twistLimit.high = NxJointLimitSoftDesc();
    xDrive = yDrive = zDrive = NxJointDriveDesc();
    swingDrive = twistDrive = slerpDrive = NxJointDriveDesc();
    drivePosition.zero();
    driveOrientation.id();
    driveLinearVelocity.zero();
    driveAngularVelocity.zero();
    projectionMode = NX_JPM_NONE;
    projectionDistance = 0.1f;
    projectionAngle = 0.0872f;
    gearRatio = 1;
    flags = 0;
}

bool NxD6JointDesc::isValid() const
{
    if (!NxJointDesc::isValid())
        return false;
    for (NxD6JointMotion motion : {xMotion, yMotion, zMotion, swing1Motion, swing2Motion, twistMotion})
        if (!IsMotion(motion))
            return false;
    if (!linearLimit.isValid() || !swing1Limit.isValid() || !swing2Limit.isValid() || !twistLimit.low.isValid() ||
        !twistLimit.high.isValid())
        return false;
    // Unlike the twist pair, whose order matters only when twistMotion is limited, these three
    // must be non-negative whatever the motions are.
    if (linearLimit.value < 0 || swing1Limit.value < 0 || swing2Limit.value < 0)
        return false;
    if (twistMotion == NX_D6JOINT_MOTION_LIMITED && twistLimit.low.value > twistLimit.high.value)
        return false;
    for (const NxJointDriveDesc* drive : {&xDrive, &yDrive, &zDrive, &swingDrive, &twistDrive, &slerpDrive})
        if (!drive->isValid())
            return false;
    if (!drivePosition.isFinite() || !driveOrientation.isFinite() || !driveLinearVelocity.isFinite() || !driveAngularVelocity.isFinite())
        return false;
    // gearRatio may be zero or negative; it only has to be finite. Unknown flag bits are refused.
    return IsProjectionMode(projectionMode) && IsNonNegative(projectionDistance) && IsNonNegative(projectionAngle) &&
           IsFinite(gearRatio) && (flags & ~NxU32(NX_D6JOINT_SLERP_DRIVE | NX_D6JOINT_GEAR_ENABLED)) == 0;
}
