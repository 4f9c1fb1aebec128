#pragma once
// Actors: a pose and the shapes on it. An actor without a body is static; an actor created with
// an NxBodyDesc is a body that the scene simulates (dynamic, or kinematic with NX_BF_KINEMATIC).
// A body's pose is its actor frame; its mass frame (centre of mass and the principal axes of
// inertia) is massLocalPose within it.

#include <memory>

#include "Platform/PhysicsSDK/NxFoundation.h"
#include "Platform/PhysicsSDK/NxShapes.h"

class NxScene;
class btConvexShape;
class btTransform;
struct NxBodyInternals;
class NxRaycastHit;

// How a force or torque is applied (the script's force mode numbers).
enum NxForceMode
{
    NX_FORCE = 0,                   // mass times acceleration, over the next step
    NX_IMPULSE = 1,                 // mass times velocity change, at once
    NX_VELOCITY_CHANGE = 2,         // velocity change, at once, whatever the mass
    NX_SMOOTH_IMPULSE = 3,          // an impulse spread over the next step
    NX_SMOOTH_VELOCITY_CHANGE = 4,  // a velocity change spread over the next step
    NX_ACCELERATION = 5,            // acceleration over the next step, whatever the mass
};

enum NxSweepFlags
{
    NX_SF_STATICS = 1 << 0,
    NX_SF_DYNAMICS = 1 << 1,
    NX_SF_ASYNC = 1 << 2,
    NX_SF_ALL_HITS = 1 << 3,
};

// One hit of a sweep: the shape hit, the fraction of the motion travelled, the point and the
// normal of first contact (the normal points back against the motion).
class NxSweepQueryHit
{
public:
    NxReal t = 0;
    NxShape* hitShape = nullptr;
    NxShape* sweepShape = nullptr;
    void* userData = nullptr;
    NxU32 internalFaceID = 0;
    NxU32 faceID = 0;
    NxVec3 point;
    NxVec3 normal;
};

enum NxBodyFlag
{
    NX_BF_DISABLE_GRAVITY = 1 << 0,
    NX_BF_FROZEN_POS_X = 1 << 1,
    NX_BF_FROZEN_POS_Y = 1 << 2,
    NX_BF_FROZEN_POS_Z = 1 << 3,
    NX_BF_FROZEN_ROT_X = 1 << 4,
    NX_BF_FROZEN_ROT_Y = 1 << 5,
    NX_BF_FROZEN_ROT_Z = 1 << 6,
    NX_BF_KINEMATIC = 1 << 7,
    NX_BF_VISUALIZATION = 1 << 8,
    // With a sleep energy threshold of its own, the body sleeps by its kinetic energy per unit of
    // mass instead of by its speeds.
    NX_BF_ENERGY_SLEEP_TEST = 1 << 11,
};

enum NxActorFlag
{
    NX_AF_DISABLE_COLLISION = 1 << 0,
    NX_AF_DISABLE_RESPONSE = 1 << 1,
    NX_AF_LOCK_COM = 1 << 2,
    NX_AF_FLUID_DISABLE_COLLISION = 1 << 3,
    NX_AF_CONTACT_MODIFICATION = 1 << 4,
    NX_AF_FORCE_CONE_FRICTION = 1 << 5,
    NX_AF_USER_ACTOR_PAIR_FILTERING = 1 << 6,
};

class NxBodyDesc
{
public:
    NxMat34 massLocalPose;
    NxVec3 massSpaceInertia;
    NxReal mass;
    NxVec3 linearVelocity;
    NxVec3 angularVelocity;
    NxReal wakeUpCounter;
    NxReal linearDamping;
    NxReal angularDamping;
    NxReal maxAngularVelocity; // -1: the SDK's NX_MAX_ANGULAR_VELOCITY
    NxReal CCDMotionThreshold;
    NxU32 flags;
    NxReal sleepLinearVelocity;  // -1: the SDK's default
    NxReal sleepAngularVelocity; // -1: the SDK's default
    NxReal sleepEnergyThreshold; // -1: none, the body sleeps by its speeds
    NxU32 solverIterationCount;
    NxReal contactReportThreshold;

    NxBodyDesc() { setToDefault(); }
    void setToDefault();
    // Finite values, mass and inertia not negative, damping not negative, 1..255 iterations.
    bool isValid() const;
};

class NxActorDesc
{
public:
    NxArray<NxShapeDesc*> shapes;
    NxMat34 globalPose;
    const NxBodyDesc* body; // null: a static actor
    NxReal density;
    NxU32 flags;
    NxActorGroup group;
    NxU32 contactReportFlags;
    void* userData;
    const char* name;

    NxActorDesc() { setToDefault(); }
    // No shapes, identity pose, no body, density 0, no flags, group 0, no user data or name.
    void setToDefault();
    // Finite rigid pose, density not negative, a valid body when given, every shape valid, and a
    // static actor has at least one shape.
    bool isValid() const;
};

class NxActor
{
public:
    void* userData = nullptr;
    const char* name = nullptr;

    NxScene& getScene() const { return *m_Scene; }
    // A body (dynamic or kinematic).
    bool isDynamic() const { return m_Body != nullptr; }

    // Pose. A non-finite or non-rigid value is reported and ignored. The shapes move with it; a
    // body is teleported (its velocity is kept).
    void setGlobalPose(const NxMat34& pose);
    void setGlobalPosition(const NxVec3& position);
    void setGlobalOrientation(const NxMat33& orientation);
    void setGlobalOrientationQuat(const NxQuat& orientation);
    NxMat34 getGlobalPose() const { return m_Pose; }
    NxVec3 getGlobalPosition() const { return m_Pose.t; }
    NxMat33 getGlobalOrientation() const { return m_Pose.M; }
    NxQuat getGlobalOrientationQuat() const;
    // Kinematic bodies: the pose to reach during the next step (its velocity follows from the
    // move, so touching bodies are pushed). Reported and ignored on other actors.
    void moveGlobalPose(const NxMat34& pose);
    void moveGlobalPosition(const NxVec3& position);
    void moveGlobalOrientation(const NxMat33& orientation);
    void moveGlobalOrientationQuat(const NxQuat& orientation);

    // A shape from a valid description, or null (reported) for an invalid one.
    NxShape* createShape(const NxShapeDesc& desc);
    // Releases one shape of this actor; a shape of another actor is reported and ignored.
    void releaseShape(NxShape& shape);
    NxU32 getNbShapes() const { return static_cast<NxU32>(m_ShapeList.size()); }
    NxShape* const* getShapes() const { return m_ShapeList.data(); }

    // Actor group of the contact-report pair table.
    void setGroup(NxActorGroup group) { m_Group = group; }
    NxActorGroup getGroup() const { return m_Group; }
    void raiseActorFlag(NxActorFlag flag);
    void clearActorFlag(NxActorFlag flag);
    bool readActorFlag(NxActorFlag flag) const { return (m_Flags & flag) != 0; }
    void setContactReportFlags(NxU32 flags) { m_ContactReportFlags = flags; }
    NxU32 getContactReportFlags() const { return m_ContactReportFlags; }

    // --- Bodies. On a static actor the setters are reported and ignored and the getters answer
    // zero (identity poses, false).
    // Mass, centre of mass and inertia from the solid shapes (not triggers, not swept shapes):
    // each shape's mass is density times its volume (with density 0: the shape's own mass, or its
    // own density times its volume), then all are scaled so that they sum to totalMass when that
    // is above 0. False when no shape has a mass.
    bool updateMassFromShapes(NxReal density, NxReal totalMass);
    void setMass(NxReal mass);
    NxReal getMass() const;
    void setMassSpaceInertiaTensor(const NxVec3& inertia);
    NxVec3 getMassSpaceInertiaTensor() const;
    void setCMassOffsetLocalPose(const NxMat34& pose);
    void setCMassOffsetLocalPosition(const NxVec3& position);
    void setCMassOffsetLocalOrientation(const NxMat33& orientation);
    NxMat34 getCMassLocalPose() const;
    NxVec3 getCMassLocalPosition() const { return getCMassLocalPose().t; }
    NxMat33 getCMassLocalOrientation() const { return getCMassLocalPose().M; }
    NxMat34 getCMassGlobalPose() const { return m_Pose * getCMassLocalPose(); }
    NxVec3 getCMassGlobalPosition() const { return getCMassGlobalPose().t; }

    void setLinearVelocity(const NxVec3& velocity);
    NxVec3 getLinearVelocity() const;
    void setAngularVelocity(const NxVec3& velocity);
    NxVec3 getAngularVelocity() const;
    // The world velocity of a world point / of a point in the actor frame, moving with the body.
    NxVec3 getPointVelocity(const NxVec3& point) const;
    NxVec3 getLocalPointVelocity(const NxVec3& point) const;
    // Damping: velocities shrink by the factor max(0, 1 - damping * dt) in every step.
    void setLinearDamping(NxReal damping);
    NxReal getLinearDamping() const;
    void setAngularDamping(NxReal damping);
    NxReal getAngularDamping() const;
    // The largest angular speed (radians per second); the SDK's NX_MAX_ANGULAR_VELOCITY at first.
    void setMaxAngularVelocity(NxReal maxAngularVelocity);
    NxReal getMaxAngularVelocity() const;
    void setSleepLinearVelocity(NxReal threshold);
    NxReal getSleepLinearVelocity() const;
    void setSleepAngularVelocity(NxReal threshold);
    NxReal getSleepAngularVelocity() const;
    void setSolverIterationCount(NxU32 count);
    NxU32 getSolverIterationCount() const;
    // Continuous collision: with a CCD skeleton on a shape and NX_CONTINUOUS_CD set, a body that
    // moves further than this in a step is swept (0: always).
    void setCCDMotionThreshold(NxReal threshold);
    NxReal getCCDMotionThreshold() const;

    void raiseBodyFlag(NxBodyFlag flag);
    void clearBodyFlag(NxBodyFlag flag);
    bool readBodyFlag(NxBodyFlag flag) const;

    // Forces and torques (world or actor frame); kinematic bodies ignore them.
    void addForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addLocalForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addLocalTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true);
    void addForceAtPos(const NxVec3& force, const NxVec3& position, NxForceMode mode = NX_FORCE, bool wakeup = true);

    // Sleeping: a body sleeps after its velocities stayed below the sleep thresholds for the
    // wake-up counter's time (0.4 s); touching an awake body or a force wakes it.
    bool isSleeping() const;
    void wakeUp(NxReal wakeCounterValue = 20.0f * 0.02f);
    void putToSleep();

    // The body's state into a description (poses excepted), to recreate it elsewhere.
    bool saveBodyToDesc(NxBodyDesc& desc) const;

    // Sweeps all solid shapes of this body along motion against the scene (its own shapes
    // excepted); with NX_SF_ALL_HITS every hit shape up to the room given, else the first.
    // Returns the number of hits written, nearest first.
    NxU32 linearSweep(const NxVec3& motion, NxU32 flags, void* userData, NxU32 nbShapes, NxSweepQueryHit* shapes,
                      void* callback = nullptr, const void* sweepCache = nullptr);

    // The simulated state of a body (null on a static actor); for this layer's own use.
    NxBodyInternals* bodyInternals() const { return m_Body.get(); }

private:
    friend class NxScene;
    friend class NxShape;
    friend void NxSweepHitsAlong(NxScene&, const btConvexShape&, const btTransform&, const NxVec3&, NxU32,
                                 const NxActor*, NxU32, std::vector<NxSweepQueryHit>&);
    friend class NxSceneInternals;
    NxActor(NxScene& scene, const NxActorDesc& desc);
    ~NxActor();
    NxActor(const NxActor&) = delete;
    NxActor& operator=(const NxActor&) = delete;
    // Creates a shape without reporting; null when the description is invalid.
    NxShape* addShape(const NxShapeDesc& desc);
    void report(NxErrorCode code, const char* message) const;
    // False (reported) on a static actor.
    bool requireBody(const char* operation) const;

    // --- The world's side of a body
    // Rebuilds the rigid body's collision shape from the solid shapes (re-entering the world).
    void rebuildBodyShape();
    // Mass, inertia, gravity, flags, factors and sleeping thresholds into the rigid body.
    void applyBodyProperties();
    // The rigid body's transform from the actor pose (teleport; the velocity stays).
    void placeBody();
    // After a step: the actor pose from the rigid body, the trigger shapes' objects to it.
    void syncFromBody();
    // Before a step: damping, kinematic targets.
    void prepareStep(NxReal dt);
    // The world inertia tensor times v.
    NxVec3 worldInertiaTimes(const NxVec3& v) const;
    // Wheel, swept and trigger shapes have an object of their own; the others are compound
    // children of a body.
    bool ownsObject(const NxShape& shape) const;
    // Moves a shape between the compound and an object of its own when its role changed.
    void shapeRoleChanged(NxShape& shape);

    NxScene* m_Scene;
    NxMat34 m_Pose;
    NxActorGroup m_Group;
    NxU32 m_Flags;
    NxU32 m_ContactReportFlags;
    std::vector<NxShape*> m_ShapeList;
    std::unique_ptr<NxBodyInternals> m_Body;
};
