#pragma once
// Scenes: actors, materials, the collision-group and pair tables, the report callbacks and the
// ray casts. Created by NxPhysicsSDK::createScene.

#include <memory>

#include "Platform/PhysicsSDK/NxActor.h"
#include "Platform/PhysicsSDK/NxFoundation.h"
#include "Platform/PhysicsSDK/NxMaterial.h"
#include "Platform/PhysicsSDK/NxShapes.h"

class NxPhysicsSDK;
class NxSceneInternals;
class NxJoint;

enum NxSceneFlags
{
    NX_SF_DISABLE_SSE = 1 << 0,
    NX_SF_DISABLE_COLLISIONS = 1 << 1,
    NX_SF_SIMULATE_SEPARATE_THREAD = 1 << 2,
    NX_SF_ENABLE_MULTITHREAD = 1 << 3,
    NX_SF_ENABLE_ACTIVETRANSFORMS = 1 << 4,
    NX_SF_RESTRICTED_SCENE = 1 << 5,
    NX_SF_DISABLE_SCENE_MUTEX = 1 << 6,
    NX_SF_FORCE_CONE_FRICTION = 1 << 7,
    NX_SF_SEQUENTIAL_PRIMARY = 1 << 8,
    NX_SF_FLUID_PERFORMANCE_HINT = 1 << 9,
};

enum NxTimeStepMethod
{
    NX_TIMESTEP_FIXED = 0,    // sub-steps of maxTimestep
    NX_TIMESTEP_VARIABLE = 1, // each simulate advances by exactly the time passed
    NX_TIMESTEP_INHERIT = 2,
};

enum NxSimulationStatus
{
    NX_RIGID_BODY_FINISHED = 1 << 0,
    NX_ALL_FINISHED = NX_RIGID_BODY_FINISHED,
};

enum NxShapesType
{
    NX_STATIC_SHAPES = 1 << 0,
    NX_DYNAMIC_SHAPES = 1 << 1,
    NX_ALL_SHAPES = NX_STATIC_SHAPES | NX_DYNAMIC_SHAPES,
};

// Flags of the actor-group pair table and of actor and shape pairs.
enum NxContactPairFlag
{
    NX_IGNORE_PAIR = 1 << 0,
    NX_NOTIFY_ON_START_TOUCH = 1 << 1,
    NX_NOTIFY_ON_END_TOUCH = 1 << 2,
    NX_NOTIFY_ON_TOUCH = 1 << 3,
    NX_NOTIFY_ON_IMPACT = 1 << 4,
    NX_NOTIFY_ON_ROLL = 1 << 5,
    NX_NOTIFY_ON_SLIDE = 1 << 6,
    NX_NOTIFY_FORCES = 1 << 7,
    NX_NOTIFY_ALL = NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_ON_IMPACT |
                    NX_NOTIFY_ON_ROLL | NX_NOTIFY_ON_SLIDE | NX_NOTIFY_FORCES,
};

// Trigger events: the NX_TRIGGER_ON_* shape flags.
typedef NxShapeFlag NxTriggerFlag;

// A pair of touching actors reported to the contact report.
class NxContactPair
{
public:
    NxActor* actors[2] = {nullptr, nullptr};
    NxVec3 sumNormalForce;
    NxVec3 sumFrictionForce;
    bool isDeletedActor[2] = {false, false};
};

class NxUserTriggerReport
{
public:
    virtual ~NxUserTriggerReport() {}
    virtual void onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) = 0;
};

class NxUserContactReport
{
public:
    virtual ~NxUserContactReport() {}
    virtual void onContactNotify(NxContactPair& pair, NxU32 events) = 0;
};

class NxUserNotify
{
public:
    virtual ~NxUserNotify() {}
    // Answer true to have the SDK release the broken joint.
    virtual bool onJointBreak(NxReal breakingImpulse, NxJoint& brokenJoint) = 0;
    virtual void onWake(NxActor** actors, NxU32 count) = 0;
    virtual void onSleep(NxActor** actors, NxU32 count) = 0;
};

// Receives the hits of NxScene::raycastAllShapes, one at a time; answer false to stop.
class NxUserRaycastReport
{
public:
    virtual ~NxUserRaycastReport() {}
    virtual bool onHit(const NxRaycastHit& hit) = 0;
};

// Extended group filtering; not supported by this layer: queries given one report an error and
// find nothing.
class NxGroupsMask
{
public:
    NxU32 bits0 = 0, bits1 = 0, bits2 = 0, bits3 = 0;
};

class NxSceneDesc
{
public:
    NxVec3 gravity;
    NxUserNotify* userNotify;
    NxUserTriggerReport* userTriggerReport;
    NxUserContactReport* userContactReport;
    NxReal maxTimestep;
    NxU32 maxIter;
    NxTimeStepMethod timeStepMethod;
    NxU32 flags;
    void* userData;

    NxSceneDesc() { setToDefault(); }
    // Gravity 0, no reports, 1/60 s steps, 8 iterations, fixed stepping, flags
    // NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_DISABLE_SCENE_MUTEX (68).
    void setToDefault();
    // Finite gravity, a positive finite maximum step, 1..128 iterations, a known step method.
    bool isValid() const;
};

class NxScene
{
public:
    void* userData = nullptr;

    NxPhysicsSDK& getPhysicsSDK() const { return *m_SDK; }

    void setGravity(const NxVec3& gravity);
    void getGravity(NxVec3& gravity) const { gravity = m_Gravity; }
    void setTiming(NxReal maxTimestep = 1.0f / 60.0f, NxU32 maxIter = 8, NxTimeStepMethod method = NX_TIMESTEP_FIXED);
    void getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method, NxU32* numSubSteps = nullptr) const;

    // Actors. createActor answers null (reported) for an invalid description and for a body,
    // which this layer does not simulate yet.
    NxActor* createActor(const NxActorDesc& desc);
    void releaseActor(NxActor& actor);
    NxU32 getNbActors() const { return static_cast<NxU32>(m_Actors.size()); }
    NxActor** getActors() { return m_Actors.data(); }
    NxU32 getNbStaticShapes() const;
    NxU32 getNbDynamicShapes() const;
    NxU32 getNbJoints() const { return 0; }

    // Materials. Index 0 is the scene's default material; it cannot be released.
    NxMaterial* createMaterial(const NxMaterialDesc& desc);
    void releaseMaterial(NxMaterial& material);
    NxMaterial* getMaterialFromIndex(NxMaterialIndex index);
    NxU32 getNbMaterials() const;
    NxMaterialIndex getHighestMaterialIndex() const;

    // Group collision table (groups 0..31; all pairs collide at first).
    void setGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2, bool enable);
    bool getGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2) const;
    // Actor-group pair flags (NxContactPairFlag), symmetric; 0 at first.
    void setActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2, NxU32 flags);
    NxU32 getActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2) const;
    // Flags of one shape pair (NX_IGNORE_PAIR), symmetric; forgotten when either shape goes.
    void setShapePairFlags(NxShape& shape1, NxShape& shape2, NxU32 flags);
    NxU32 getShapePairFlags(NxShape& shape1, NxShape& shape2) const;
    void setActorPairFlags(NxActor& actor1, NxActor& actor2, NxU32 flags);
    NxU32 getActorPairFlags(NxActor& actor1, NxActor& actor2) const;

    void setUserTriggerReport(NxUserTriggerReport* report) { m_TriggerReport = report; }
    NxUserTriggerReport* getUserTriggerReport() const { return m_TriggerReport; }
    void setUserContactReport(NxUserContactReport* report) { m_ContactReport = report; }
    NxUserContactReport* getUserContactReport() const { return m_ContactReport; }
    void setUserNotify(NxUserNotify* notify) { m_Notify = notify; }
    NxUserNotify* getUserNotify() const { return m_Notify; }

    // Stepping. simulate runs on the calling thread; with static actors only nothing moves.
    void simulate(NxReal elapsedTime);
    bool flushStream() { return true; }
    bool fetchResults(NxSimulationStatus status, bool block = false, NxU32* errorState = nullptr);
    bool checkResults(NxSimulationStatus status, bool block = false);

    // Ray casts against the scene's shapes. groups: bit i selects shapes of collision group i.
    // maxDist must be above 0 (else reported, no hit); the direction is normalised. Shapes with
    // NX_SF_DISABLE_RAYCASTING are skipped. cache is accepted and not used.
    NxShape* raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit,
                                 NxU32 groups = 0xffffffff, NxReal maxDist = NX_MAX_F32, NxU32 hintFlags = 0xffffffff,
                                 const NxGroupsMask* groupsMask = nullptr, NxShape** cache = nullptr);
    bool raycastAnyShape(const NxRay& worldRay, NxShapesType shapeType, NxU32 groups = 0xffffffff,
                         NxReal maxDist = NX_MAX_F32, const NxGroupsMask* groupsMask = nullptr,
                         NxShape** cache = nullptr);
    // Every hit shape once (its nearest hit), in broad-phase order; returns the number reported.
    NxU32 raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapeType,
                           NxU32 groups = 0xffffffff, NxReal maxDist = NX_MAX_F32, NxU32 hintFlags = 0xffffffff,
                           const NxGroupsMask* groupsMask = nullptr);

private:
    friend class NxPhysicsSDK;
    friend class NxActor;
    friend class NxShape;
    friend class NxSceneInternals;
    NxScene(NxPhysicsSDK& sdk, const NxSceneDesc& desc);
    ~NxScene();
    NxScene(const NxScene&) = delete;
    NxScene& operator=(const NxScene&) = delete;
    void report(NxErrorCode code, const char* message) const;
    // False (reported with the query's message) for a ray or distance a query refuses.
    bool checkRay(const NxRay& ray, NxReal maxDist, const NxGroupsMask* groupsMask, const char* query) const;
    void forgetShape(NxShape& shape);
    void forgetActor(NxActor& actor);

    NxPhysicsSDK* m_SDK;
    NxVec3 m_Gravity;
    NxReal m_MaxTimestep;
    NxU32 m_MaxIter;
    NxTimeStepMethod m_TimeStepMethod;
    NxU32 m_Flags;
    NxUserTriggerReport* m_TriggerReport;
    NxUserContactReport* m_ContactReport;
    NxUserNotify* m_Notify;
    std::vector<NxActor*> m_Actors;
    std::vector<NxMaterial*> m_Materials; // by index; null where released
    NxU32 m_GroupCollision[32];
    std::unique_ptr<NxSceneInternals> m_Internals;
};
