#pragma once
// Joints: constraints between two actors of one scene, or between one actor and the world (a
// null second actor). Created by NxScene::createJoint from a description of one of the types
// below, released by NxScene::releaseJoint or with either of their actors.
//
// A joint's frame on each actor is given in that actor's frame: the anchor (localAnchor), the
// primary axis (localAxis) and a normal perpendicular to it (localNormal); the third axis is
// axis x normal. For an actor that is the world these are world values. Angles are radians.
//
// A joint breaks when the force its constraint needs in a step exceeds maxForce or the torque
// exceeds maxTorque. The scene then reports it to its user notify inside fetchResults; when the
// notify answers true the joint is released there, otherwise it stays in the scene, broken.

#include "Platform/PhysicsSDK/NxActor.h"
#include "Platform/PhysicsSDK/NxFoundation.h"
#include "Platform/PhysicsSDK/NxMaterial.h"

class NxScene;
class NxJointInternals;
class NxRevoluteJoint;
class NxFixedJoint;
class NxDistanceJoint;
class NxSphericalJoint;
class NxD6Joint;

enum NxJointType
{
    NX_JOINT_PRISMATIC = 0,
    NX_JOINT_REVOLUTE = 1,
    NX_JOINT_CYLINDRICAL = 2,
    NX_JOINT_SPHERICAL = 3,
    NX_JOINT_POINT_ON_LINE = 4,
    NX_JOINT_POINT_IN_PLANE = 5,
    NX_JOINT_DISTANCE = 6,
    NX_JOINT_PULLEY = 7,
    NX_JOINT_FIXED = 8,
    NX_JOINT_D6 = 9,
    NX_JOINT_COUNT = 10,
};

enum NxJointState
{
    NX_JS_UNBOUND = 0,
    NX_JS_SIMULATING = 1,
    NX_JS_BROKEN = 2,
};

enum NxJointFlag
{
    NX_JF_COLLISION_ENABLED = 1 << 0, // the two actors still collide with each other
    NX_JF_VISUALIZATION = 1 << 1,
};

// Projection (any mode but none): after each step a joint whose anchors are further apart than
// its projection distance (revolute, spherical, D6 with all linear motions locked), or whose
// held axes turned further than its projection angle (a revolute joint's axis, a D6 joint with
// all angular motions locked), moves actor 0 back onto it (actor 1 when actor 0 is not a movable
// body). Both modes project the same way. Motions and projection modes have an int type: any
// stored number converts to one, and a description with an unknown one is refused.
enum NxJointProjectionMode : int
{
    NX_JPM_NONE = 0,
    NX_JPM_POINT_MINDIST = 1,
    NX_JPM_LINEAR_MINDIST = 2,
};

// ---------------------------------------------------------------------------------------------
// Parts of descriptions

// A hard limit: the limit value, the restitution of a bounce off it (taken within 0..1) and its
// hardness (kept; limits are always hard).
class NxJointLimitDesc
{
public:
    NxReal value = 0;
    NxReal restitution = 0;
    NxReal hardness = 1;

    NxJointLimitDesc() {}
    NxJointLimitDesc(NxReal limitValue, NxReal limitRestitution = 0, NxReal limitHardness = 1)
        : value(limitValue), restitution(limitRestitution), hardness(limitHardness)
    {
    }
    // Finite values.
    bool isValid() const;
};

class NxJointLimitPairDesc
{
public:
    NxJointLimitDesc low;
    NxJointLimitDesc high;

    // Both limits valid and low not above high.
    bool isValid() const;
};

// A soft limit: past the value a spring and damper pull back (spring 0: a hard limit that
// bounces with the restitution).
class NxJointLimitSoftDesc
{
public:
    NxReal value = 0;
    NxReal restitution = 0;
    NxReal spring = 0;
    NxReal damping = 0;

    NxJointLimitSoftDesc() {}
    NxJointLimitSoftDesc(NxReal limitValue, NxReal limitRestitution = 0, NxReal limitSpring = 0, NxReal limitDamping = 0)
        : value(limitValue), restitution(limitRestitution), spring(limitSpring), damping(limitDamping)
    {
    }
    // Finite values, spring and damping not negative.
    bool isValid() const;
};

class NxJointLimitSoftPairDesc
{
public:
    NxJointLimitSoftDesc low;
    NxJointLimitSoftDesc high;

    bool isValid() const;
};

// A motor drives the relative angular velocity towards velTarget with at most maxForce; with
// freeSpin it only accelerates and never brakes a joint that turns faster.
class NxMotorDesc
{
public:
    NxReal velTarget = 0;
    NxReal maxForce = 0;
    bool freeSpin = false;

    NxMotorDesc() {}
    NxMotorDesc(NxReal velocityTarget, NxReal force = NX_MAX_REAL, bool spin = false)
        : velTarget(velocityTarget), maxForce(force), freeSpin(spin)
    {
    }
    // Finite target, maxForce not negative.
    bool isValid() const;
};

// NxSpringDesc (spring, damper, targetValue) is in NxMaterial.h.

enum NxD6JointMotion : int
{
    NX_D6JOINT_MOTION_LOCKED = 0,
    NX_D6JOINT_MOTION_LIMITED = 1,
    NX_D6JOINT_MOTION_FREE = 2,
};

enum NxD6JointDriveType
{
    NX_D6JOINT_DRIVE_POSITION = 1 << 0,
    NX_D6JOINT_DRIVE_VELOCITY = 1 << 1,
};

// A drive: force = spring * (target position - position) + damping * (target velocity -
// velocity), the position term with NX_D6JOINT_DRIVE_POSITION, the velocity term with
// NX_D6JOINT_DRIVE_VELOCITY; never more than forceLimit.
class NxJointDriveDesc
{
public:
    NxU32 driveType = 0;
    NxReal spring = 0;
    NxReal damping = 0;
    NxReal forceLimit = NX_MAX_REAL;

    // Finite, not negative.
    bool isValid() const;
};

enum NxD6JointFlag
{
    NX_D6JOINT_SLERP_DRIVE = 1 << 0, // the slerp drive turns the joint instead of swing and twist drives
    NX_D6JOINT_GEAR_ENABLED = 1 << 1, // actor 0 turns about its axis gearRatio times as fast as actor 1
};

enum NxRevoluteJointFlag
{
    NX_RJF_LIMIT_ENABLED = 1 << 0,
    NX_RJF_MOTOR_ENABLED = 1 << 1,
    NX_RJF_SPRING_ENABLED = 1 << 2,
};

enum NxDistanceJointFlag
{
    NX_DJF_MAX_DISTANCE_ENABLED = 1 << 0,
    NX_DJF_MIN_DISTANCE_ENABLED = 1 << 1,
    NX_DJF_SPRING_ENABLED = 1 << 2,
};

enum NxSphericalJointFlag
{
    NX_SJF_TWIST_LIMIT_ENABLED = 1 << 0,
    NX_SJF_SWING_LIMIT_ENABLED = 1 << 1,
    NX_SJF_TWIST_SPRING_ENABLED = 1 << 2,
    NX_SJF_SWING_SPRING_ENABLED = 1 << 3,
    NX_SJF_JOINT_SPRING_ENABLED = 1 << 4,
    NX_SJF_PERPENDICULAR_DIR_CONSTRAINTS = 1 << 5,
};

// ---------------------------------------------------------------------------------------------
// Descriptions

class NxJointDesc
{
public:
    NxActor* actor[2];       // actor[1] null: the world
    NxVec3 localNormal[2];   // perpendicular to localAxis
    NxVec3 localAxis[2];
    NxVec3 localAnchor[2];
    NxReal maxForce;         // break force (NX_MAX_REAL: unbreakable)
    NxReal maxTorque;        // break torque
    NxReal solverExtrapolationFactor;
    NxU32 useAccelerationSpring;
    void* userData;
    const char* name;
    NxU32 jointFlags;        // NxJointFlag

    virtual ~NxJointDesc() {}
    NxJointType getType() const { return m_Type; }
    // Actors (1, 0, 0) axes, (0, 1, 0) normals, zero anchors, unbreakable, flags NX_JF_VISUALIZATION.
    virtual void setToDefault();
    // An actor that is a body, dynamic or kinematic (the other one any actor, or null for the
    // world), two different actors of one scene, finite values, non-zero axes and normals not parallel to
    // them (both are normalised, the normal made perpendicular).
    virtual bool isValid() const;
    // The global anchor, axis or normal turned into each actor's frame from the actors' current
    // poses (set the actors first).
    void setGlobalAnchor(const NxVec3& anchor);
    void setGlobalAxis(const NxVec3& axis);

protected:
    explicit NxJointDesc(NxJointType type) : m_Type(type) { NxJointDesc::setToDefault(); }
    NxJointDesc(const NxJointDesc&) = default;
    NxJointDesc& operator=(const NxJointDesc&) = default;

private:
    NxJointType m_Type;
};

// Rotation about the axis only; limits on the angle, a motor and a spring.
class NxRevoluteJointDesc : public NxJointDesc
{
public:
    NxJointLimitPairDesc limit;
    NxMotorDesc motor;
    NxSpringDesc spring;
    NxReal projectionDistance;
    NxReal projectionAngle;
    NxU32 flags; // NxRevoluteJointFlag
    NxJointProjectionMode projectionMode;

    NxRevoluteJointDesc() : NxJointDesc(NX_JOINT_REVOLUTE) { setToDefault(); }
    // Limits 0 with hardness 1, no motor or spring, projection 1 and 0.0872 rad but off, no flags.
    void setToDefault() override;
    bool isValid() const override;
};

// The two actors keep their relative pose at creation.
class NxFixedJointDesc : public NxJointDesc
{
public:
    NxFixedJointDesc() : NxJointDesc(NX_JOINT_FIXED) { setToDefault(); }
};

// The anchors stay between minDistance and maxDistance apart (each bound when its flag is on).
// With NX_DJF_SPRING_ENABLED the bounds are springs that pull back only past them; with the
// spring on and neither bound, the spring pulls the distance towards spring.targetValue.
class NxDistanceJointDesc : public NxJointDesc
{
public:
    NxReal maxDistance;
    NxReal minDistance;
    NxSpringDesc spring;
    NxU32 flags; // NxDistanceJointFlag

    NxDistanceJointDesc() : NxJointDesc(NX_JOINT_DISTANCE) { setToDefault(); }
    void setToDefault() override;
    // Besides the base: distances finite and not negative, min not above max when both are on.
    bool isValid() const override;
};

// A ball joint: twist about the axis and swing of the axis, each with a limit and a spring. The
// swing limit is a cone about the axis (up to 179 degrees), the twist limited apart from it.
// With NX_SJF_JOINT_SPRING_ENABLED the anchors are not held but pulled together by jointSpring
// (its target value is not used).
class NxSphericalJointDesc : public NxJointDesc
{
public:
    NxVec3 swingAxis; // kept, not used: the joint's normal is the first swing axis
    NxReal projectionDistance;
    NxJointLimitPairDesc twistLimit;
    NxJointLimitDesc swingLimit;
    NxSpringDesc twistSpring;
    NxSpringDesc swingSpring;
    NxSpringDesc jointSpring;
    NxU32 flags; // NxSphericalJointFlag
    NxJointProjectionMode projectionMode;

    NxSphericalJointDesc() : NxJointDesc(NX_JOINT_SPHERICAL) { setToDefault(); }
    void setToDefault() override;
    bool isValid() const override;
};

// Six degrees of freedom, each locked, limited or free: moves along the joint frame's x, y, z and
// turns about x (twist), y (swing 1) and z (swing 2); drives push every one towards its target.
// A limited linear motion stays within linearLimit of the anchor along its axis. Limited swings
// stay in an elliptical cone with the swing 1 and swing 2 limits as half-axes (up to 179
// degrees; a locked swing counts as 0), or within their own limit when the other swing is free;
// the twist is limited apart from the swing. Limits with a spring give past their value.
class NxD6JointDesc : public NxJointDesc
{
public:
    NxD6JointMotion xMotion, yMotion, zMotion;
    NxD6JointMotion swing1Motion, swing2Motion, twistMotion;
    NxJointLimitSoftDesc linearLimit; // the limited linear motions stay within this distance
    NxJointLimitSoftDesc swing1Limit;
    NxJointLimitSoftDesc swing2Limit;
    NxJointLimitSoftPairDesc twistLimit;
    NxJointDriveDesc xDrive, yDrive, zDrive;
    NxJointDriveDesc swingDrive, twistDrive;
    NxJointDriveDesc slerpDrive;
    NxVec3 drivePosition;          // of actor 1's frame in actor 0's frame
    NxQuat driveOrientation;       // normalised when used; a zero quaternion is the identity
    NxVec3 driveLinearVelocity;
    NxVec3 driveAngularVelocity;
    NxJointProjectionMode projectionMode;
    NxReal projectionDistance;
    NxReal projectionAngle;
    NxReal gearRatio;
    NxU32 flags; // NxD6JointFlag

    NxD6JointDesc() : NxJointDesc(NX_JOINT_D6) { setToDefault(); }
    // Everything free, no limits or drives, identity targets, no projection (0.1, 0.0872 rad),
    // gear ratio 1, no flags.
    void setToDefault() override;
    bool isValid() const override;
};

// ---------------------------------------------------------------------------------------------
// Joints

class NxJoint
{
public:
    void* userData = nullptr;
    void* appData = nullptr;

    NxScene& getScene() const { return *m_Scene; }
    NxJointType getType() const { return m_Type; }
    // NX_JS_SIMULATING, or NX_JS_BROKEN once it broke (it then holds nothing).
    NxJointState getState() const;
    void getActors(NxActor** actor1, NxActor** actor2) const;

    // Break limits; NX_MAX_REAL means never.
    void setBreakable(NxReal maxForce, NxReal maxTorque);
    void getBreakable(NxReal& maxForce, NxReal& maxTorque) const;

    // The anchor and axis in world space; setting them changes both actors' frames from their
    // current poses.
    void setGlobalAnchor(const NxVec3& anchor);
    void setGlobalAxis(const NxVec3& axis);
    NxVec3 getGlobalAnchor() const;
    NxVec3 getGlobalAxis() const;

    void setSolverExtrapolationFactor(NxReal factor);
    NxReal getSolverExtrapolationFactor() const;
    void setUseAccelerationSpring(bool value);
    bool getUseAccelerationSpring() const;
    void setName(const char* name) { m_Name = name; }
    const char* getName() const { return m_Name; }

    // The joint as its own type, or null.
    void* is(NxJointType type) { return type == m_Type ? this : nullptr; }
    NxRevoluteJoint* isRevoluteJoint();
    NxFixedJoint* isFixedJoint();
    NxDistanceJoint* isDistanceJoint();
    NxSphericalJoint* isSphericalJoint();
    NxD6Joint* isD6Joint();

    // For this layer's own use.
    NxJointInternals& internals() const { return *m_Internals; }

protected:
    friend class NxScene;
    friend class NxJointInternals;
    NxJoint(NxScene& scene, NxJointType type);
    virtual ~NxJoint();
    NxJoint(const NxJoint&) = delete;
    NxJoint& operator=(const NxJoint&) = delete;
    // Base description fields in and out; load refuses (reported) a description that is not valid.
    bool loadBase(const NxJointDesc& desc, const char* operation);
    void saveBase(NxJointDesc& desc) const;
    void report(NxErrorCode code, const char* message) const;

    NxScene* m_Scene;
    NxJointType m_Type;
    const char* m_Name = nullptr;
    NxJointInternals* m_Internals;
};

class NxRevoluteJoint : public NxJoint
{
public:
    // Refuses (reported, joint unchanged) a description that is not valid.
    bool loadFromDesc(const NxRevoluteJointDesc& desc);
    void saveToDesc(NxRevoluteJointDesc& desc) const;

    void setLimits(const NxJointLimitPairDesc& pair);
    bool getLimits(NxJointLimitPairDesc& pair) const;
    void setMotor(const NxMotorDesc& motor);
    bool getMotor(NxMotorDesc& motor) const;
    void setSpring(const NxSpringDesc& spring);
    bool getSpring(NxSpringDesc& spring) const;
    void setFlags(NxU32 flags);
    NxU32 getFlags() const;
    void setProjectionMode(NxJointProjectionMode mode);
    NxJointProjectionMode getProjectionMode() const;
    // The angle of actor 0 turned against actor 1 about the axis since creation (radians,
    // -pi..pi) and its rate; limits, spring and motor act on this angle.
    NxReal getAngle() const;
    NxReal getVelocity() const;

private:
    friend class NxScene;
    explicit NxRevoluteJoint(NxScene& scene) : NxJoint(scene, NX_JOINT_REVOLUTE) {}
};

class NxFixedJoint : public NxJoint
{
public:
    bool loadFromDesc(const NxFixedJointDesc& desc);
    void saveToDesc(NxFixedJointDesc& desc) const;

private:
    friend class NxScene;
    explicit NxFixedJoint(NxScene& scene) : NxJoint(scene, NX_JOINT_FIXED) {}
};

class NxDistanceJoint : public NxJoint
{
public:
    bool loadFromDesc(const NxDistanceJointDesc& desc);
    void saveToDesc(NxDistanceJointDesc& desc) const;

private:
    friend class NxScene;
    explicit NxDistanceJoint(NxScene& scene) : NxJoint(scene, NX_JOINT_DISTANCE) {}
};

class NxSphericalJoint : public NxJoint
{
public:
    bool loadFromDesc(const NxSphericalJointDesc& desc);
    void saveToDesc(NxSphericalJointDesc& desc) const;
    void setFlags(NxU32 flags);
    NxU32 getFlags() const;
    void setProjectionMode(NxJointProjectionMode mode);
    NxJointProjectionMode getProjectionMode() const;

private:
    friend class NxScene;
    explicit NxSphericalJoint(NxScene& scene) : NxJoint(scene, NX_JOINT_SPHERICAL) {}
};

class NxD6Joint : public NxJoint
{
public:
    bool loadFromDesc(const NxD6JointDesc& desc);
    void saveToDesc(NxD6JointDesc& desc) const;

    // Drive targets: the position of actor 1's frame in actor 0's frame, its orientation there,
    // and the relative linear and angular velocities (in actor 0's joint frame).
    void setDrivePosition(const NxVec3& position);
    void setDriveOrientation(const NxQuat& orientation);
    void setDriveLinearVelocity(const NxVec3& velocity);
    void setDriveAngularVelocity(const NxVec3& velocity);

private:
    friend class NxScene;
    explicit NxD6Joint(NxScene& scene) : NxJoint(scene, NX_JOINT_D6) {}
};
