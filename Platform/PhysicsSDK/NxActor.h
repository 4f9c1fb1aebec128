#pragma once
// Actors: a pose and the shapes on it. An actor without a body is static. Bodies (dynamic actors)
// are described by NxBodyDesc; this layer does not simulate them yet and refuses to create them.

#include <memory>

#include "Platform/PhysicsSDK/NxFoundation.h"
#include "Platform/PhysicsSDK/NxShapes.h"

class NxScene;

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
    NxU32 solverIterationCount;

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
    bool isDynamic() const { return false; }

    // Pose. A non-finite or non-rigid value is reported and ignored. The shapes move with it.
    void setGlobalPose(const NxMat34& pose);
    void setGlobalPosition(const NxVec3& position);
    void setGlobalOrientation(const NxMat33& orientation);
    void setGlobalOrientationQuat(const NxQuat& orientation);
    NxMat34 getGlobalPose() const { return m_Pose; }
    NxVec3 getGlobalPosition() const { return m_Pose.t; }
    NxMat33 getGlobalOrientation() const { return m_Pose.M; }
    NxQuat getGlobalOrientationQuat() const;

    // A shape from a valid description, or null (reported) for an invalid one.
    NxShape* createShape(const NxShapeDesc& desc);
    // Releases one shape of this actor; a shape of another actor is reported and ignored.
    void releaseShape(NxShape& shape);
    NxU32 getNbShapes() const { return static_cast<NxU32>(m_ShapeList.size()); }
    NxShape* const* getShapes() const { return m_ShapeList.data(); }

    // Actor group of the contact-report pair table.
    void setGroup(NxActorGroup group) { m_Group = group; }
    NxActorGroup getGroup() const { return m_Group; }
    void raiseActorFlag(NxActorFlag flag) { m_Flags |= flag; }
    void clearActorFlag(NxActorFlag flag) { m_Flags &= ~NxU32(flag); }
    bool readActorFlag(NxActorFlag flag) const { return (m_Flags & flag) != 0; }
    void setContactReportFlags(NxU32 flags) { m_ContactReportFlags = flags; }
    NxU32 getContactReportFlags() const { return m_ContactReportFlags; }

    // Mass follows the shapes on a body; a static actor has none, so this does nothing and
    // answers false.
    bool updateMassFromShapes(NxReal density, NxReal totalMass);

private:
    friend class NxScene;
    friend class NxShape;
    NxActor(NxScene& scene, const NxActorDesc& desc);
    ~NxActor();
    NxActor(const NxActor&) = delete;
    NxActor& operator=(const NxActor&) = delete;
    // Creates a shape without reporting; null when the description is invalid.
    NxShape* addShape(const NxShapeDesc& desc);
    void report(NxErrorCode code, const char* message) const;

    NxScene* m_Scene;
    NxMat34 m_Pose;
    NxActorGroup m_Group;
    NxU32 m_Flags;
    NxU32 m_ContactReportFlags;
    std::vector<NxShape*> m_ShapeList;
};
