#pragma once
// Scenes: actors, materials, the collision-group and pair tables, the report callbacks and the
// ray casts. Created by NxPhysicsSDK::createScene.

#include <memory>

#include "Platform/PhysicsSDK/NxActor.h"
#include "Platform/PhysicsSDK/NxFoundation.h"
#include "Platform/PhysicsSDK/NxMaterial.h"
#include "Platform/PhysicsSDK/NxShapes.h"

class NxCloth;
class NxClothDesc;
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

// One contact point of a pair: the shapes of actor 0 and actor 1 that touch, the world point, the
// normal (pointing from shape 1 towards shape 0) and the separation (negative: penetration).
class NxContactPoint
{
public:
    NxShape* shapes[2] = {nullptr, nullptr};
    NxVec3 point;
    NxVec3 normal;
    NxReal separation = 0;
};

// A pair of touching actors reported to the contact report, with its contact points (none for
// the end of a touch).
class NxContactPair
{
public:
    NxActor* actors[2] = {nullptr, nullptr};
    NxVec3 sumNormalForce;
    NxVec3 sumFrictionForce;
    bool isDeletedActor[2] = {false, false};
    const NxContactPoint* points = nullptr;
    NxU32 numPoints = 0;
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

// Receives the entities a query found, in batches; answer false to stop.
template <class T>
class NxUserEntityReport
{
public:
    virtual ~NxUserEntityReport() {}
    virtual bool onEvent(NxU32 nbEntities, T* entities) = 0;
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

    // Actors. createActor answers null (reported) for an invalid description. A body whose
    // description has a density computes its mass from its shapes; one with a mass but no inertia
    // takes the distribution of its shapes with that mass.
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

    // Cloths (NxCloth.h), stepped after the bodies by simulate; their receive buffers are written
    // by fetchResults. createCloth answers null (reported) for an invalid description, a mesh of
    // another SDK, or receive buffers too small for the cloth.
    NxCloth* createCloth(const NxClothDesc& desc);
    void releaseCloth(NxCloth& cloth);
    NxU32 getNbCloths() const { return static_cast<NxU32>(m_Cloths.size()); }
    NxCloth** getCloths() { return m_Cloths.data(); }

    // Stepping. simulate advances the bodies on the calling thread (by exactly the time given with
    // NX_TIMESTEP_VARIABLE, in steps of maxTimestep otherwise) and finds the contacts and trigger
    // overlaps; fetchResults then calls the trigger and contact reports, in the order the pairs
    // were found. A time of 0 only finds the pairs.
    void simulate(NxReal elapsedTime);
    bool flushStream() { return true; }
    bool fetchResults(NxSimulationStatus status, bool block = false, NxU32* errorState = nullptr);
    bool checkResults(NxSimulationStatus status, bool block = false);

    // Ray casts against the scene's shapes, through the broad phase. groups: bit i selects shapes
    // of collision group i. maxDist must be above 0 (else reported, no hit); the direction is
    // normalised. Shapes with NX_SF_DISABLE_RAYCASTING are skipped. cache is accepted and not used.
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

    // Overlaps (shapes with NX_SF_DISABLE_SCENE_QUERIES are skipped). overlapSphereShapes reports
    // the shapes whose world bounds meet the sphere's bounds (exactly overlapping ones only with
    // accurateCollision), to the array (up to nbShapes) or the report; it returns their number.
    NxU32 overlapSphereShapes(const NxSphere& worldSphere, NxShapesType shapeType, NxU32 nbShapes, NxShape** shapes,
                              NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups = 0xffffffff,
                              const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false);
    bool checkOverlapSphere(const NxSphere& worldSphere, NxShapesType shapeType = NX_ALL_SHAPES,
                            NxU32 activeGroups = 0xffffffff, const NxGroupsMask* groupsMask = nullptr);
    bool checkOverlapCapsule(const NxCapsule& worldCapsule, NxShapesType shapeType = NX_ALL_SHAPES,
                             NxU32 activeGroups = 0xffffffff, const NxGroupsMask* groupsMask = nullptr);
    // Sweeps a capsule along motion (NxSweepFlags: statics, dynamics, all hits). Hits are written
    // nearest first, up to nbShapes; the number written is returned.
    NxU32 linearCapsuleSweep(const NxCapsule& worldCapsule, const NxVec3& motion, NxU32 flags, void* userData,
                             NxU32 nbShapes, NxSweepQueryHit* shapes, NxUserEntityReport<NxSweepQueryHit>* callback,
                             NxU32 activeGroups = 0xffffffff, const NxGroupsMask* groupsMask = nullptr);

private:
    friend class NxPhysicsSDK;
    friend class NxActor;
    friend class NxShape;
    friend void NxSweepHitsAlong(NxScene&, const btConvexShape&, const btTransform&, const NxVec3&, NxU32,
                                 const NxActor*, NxU32, std::vector<NxSweepQueryHit>&);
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
    // The pairs found by the last simulate, compared with those of the one before.
    void findReports(NxReal elapsedTime);
    template <class Visit>
    void visitShapesAlongRay(const NxVec3& orig, const NxVec3& dir, NxReal maxDist, const NxVec3& grow, Visit visit);
    template <class Visit>
    void visitShapesInBounds(const NxBounds3& bounds, Visit visit);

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
    std::vector<NxCloth*> m_Cloths;
};
