#pragma once
// Shared internals of the physics SDK layer (not for the engine).

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/PhysicsSDK/NxPhysics.h"

class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;
class btCollisionObject;
class btCollisionShape;
class btRigidBody;
class btTransform;
class btConvexShape;
class btDynamicsWorld;
class btPersistentManifold;
struct btOverlapFilterCallback;
struct btSolverBody;
template <typename T>
class btAlignedObjectArray;

// A hit in a shape's own frame: the ray parameter, the outward surface normal, and for meshes the
// triangle and its barycentric coordinates.
struct NxLocalRayHit
{
    NxReal t = 0;
    NxVec3 normal;
    NxU32 faceID = 0;
    NxReal u = 0;
    NxReal v = 0;
};

// What a collision object of the world stands for (its user index): one shape with an object of
// its own (every shape of a static actor, and trigger shapes of bodies), or the whole solid part
// of a body, whose shapes are the children of one compound.
enum NxObjectKind
{
    kNxShapeObject = 1,
    kNxBodyObject = 2,
};

// A body's recent motion for its sleep test: how far it moved and turned in slices of time, so
// that its mean velocities over a fixed time are the same however the steps are cut. The motion is
// read from the poses, not from the velocities: the solver shakes a body at rest, a step this way
// and the next that, and what it leaves in a body's velocity at the end of a step is not always
// what moves the body.
class NxMotionWindow
{
public:
    // Forgets the past at the pose: until the window fills again, its mean counts the time before
    // the first new step as spent at that step's velocities (a woken body is judged by how it
    // moves from then on).
    void restart(const NxVec3& position, const NxQuat& orientation);
    // The step of `seconds` that ended at the pose.
    void add(NxReal seconds, const NxVec3& position, const NxQuat& orientation);
    // The mean velocities over the last `seconds`.
    void mean(NxReal seconds, NxVec3& linear, NxVec3& angular) const;

private:
    struct Slice
    {
        NxReal seconds;
        NxVec3 moved, turned; // displacement and rotation vector
    };
    static constexpr int kSlices = 8;
    Slice m_Slices[kSlices] = {};
    int m_Newest = 0, m_Count = 0;
    NxVec3 m_Position;
    NxQuat m_Orientation;
};

// The simulated state of a body. The actor frame is what the SDK's users see; the rigid body of
// the world lives in the centre-of-mass frame (actor pose times massLocalPose).
struct NxBodyInternals
{
    NxMat34 massLocalPose;
    NxVec3 massSpaceInertia;
    NxReal mass = 0;
    NxReal linearDamping = 0;
    NxReal angularDamping = 0;
    NxReal maxAngularVelocity = -1;
    NxReal sleepLinearVelocity = -1;
    NxReal sleepAngularVelocity = -1;
    NxReal sleepEnergyThreshold = -1;
    NxReal ccdMotionThreshold = 0;
    NxU32 flags = 0;
    NxU32 solverIterationCount = 4;
    bool hasKinematicTarget = false;
    // Continuous collision of the running step: the sphere swept from the start transform.
    float ccdRadius = 0;
    bool ccdAgainstBodies = false;
    float ccdStart[7] = {};
    NxMat34 kinematicTarget;
    // The body's recent motion for its sleep test, which reads its mean velocities over a short
    // time; restartMotion forgets it from the present pose on (a body woken or given a velocity),
    // recordMotion adds the step of that many seconds that ended at the present pose.
    NxMotionWindow recentMotion;
    void restartMotion();
    void recordMotion(NxReal seconds);
    btRigidBody* rigidBody = nullptr;
    btCollisionShape* collisionShape = nullptr; // a compound of the solid shapes, or an empty shape
    std::vector<NxShape*> children;             // the compound's children in order
};

// A touching pair as last seen, for the differences between steps.
struct NxActorPairState
{
    NxActor* actors[2];
};
struct NxTriggerPairState
{
    NxShape* trigger;
    NxShape* other;
};

// The dynamics world kept beside a scene: static shapes and trigger shapes are collision objects
// of their own, each body one rigid body over a compound of its solid shapes.
class NxSceneInternals
{
public:
    explicit NxSceneInternals(NxScene& scene);
    ~NxSceneInternals();

    btDiscreteDynamicsWorld& world() { return *m_World; }
    btBroadphaseInterface& broadphase() { return *m_Broadphase; }

    void addObject(NxShape& shape);
    void removeObject(NxShape& shape);
    void updateObject(NxShape& shape);
    void addBody(NxActor& actor);
    void removeBody(NxActor& actor);

    // Pairs that touched (or overlapped a trigger) after the last step, in the order found.
    std::vector<NxActorPairState> touchingActors;
    std::vector<NxTriggerPairState> triggerOverlaps;

    // Reports found by simulate, handed out by fetchResults.
    struct PendingContact
    {
        NxContactPair pair;
        std::vector<NxContactPoint> points;
        NxU32 events = 0;
    };
    struct PendingTrigger
    {
        NxShape* trigger;
        NxShape* other;
        NxU32 status;
    };
    std::vector<PendingContact> pendingContacts;
    std::vector<PendingTrigger> pendingTriggers;

    template <class T>
    static std::pair<T*, T*> orderedPair(T* a, T* b)
    {
        return std::less<T*>()(a, b) ? std::make_pair(a, b) : std::make_pair(b, a);
    }

    std::map<std::pair<NxShape*, NxShape*>, NxU32> shapePairFlags;
    std::map<std::pair<NxActor*, NxActor*>, NxU32> actorPairFlags;
    std::map<std::pair<NxActorGroup, NxActorGroup>, NxU32> actorGroupPairFlags;

    // Joints: the immovable body that stands for the world and for static actors, the breaks
    // found by simulate for fetchResults, and the number of joints without collision between a
    // body and a static actor (the world's own pair test does not see those).
    btRigidBody& worldBody() { return *m_WorldBody; }
    struct PendingBreak
    {
        NxJoint* joint;
        NxReal impulse;
    };
    std::vector<PendingBreak> pendingBreaks;
    std::map<std::pair<NxActor*, NxActor*>, NxU32> jointedStaticPairs;

    static NxSceneInternals& of(NxScene& scene);
    static const std::vector<NxJoint*>& jointsOf(const NxScene& scene);

private:
    std::unique_ptr<btDefaultCollisionConfiguration> m_Configuration;
    std::unique_ptr<btCollisionDispatcher> m_Dispatcher;
    std::unique_ptr<btBroadphaseInterface> m_Broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> m_Solver;
    std::unique_ptr<btDiscreteDynamicsWorld> m_World;
    std::unique_ptr<btOverlapFilterCallback> m_Filter;
    std::unique_ptr<btRigidBody> m_WorldBody;
};

// Joints, for the scene (NxJoint.cpp).
// Whether the joint holds the actor.
bool NxJointUsesActor(const NxJoint& joint, const NxActor& actor);
// Before a simulate: the joints' frames follow changed mass frames and moved static actors; bodies
// that motors drive stay awake, and sleeping bodies held by moving ones wake.
void NxJointsBeforeSimulate(const std::vector<NxJoint*>& joints);
// Into how many equal parts a step of dt is cut so that no jointed body turns further in one part
// than the anchor trees follow: the anchors move on arcs, and a step moves them along lines.
int NxJointStepParts(const std::vector<NxJoint*>& joints, float dt);
// The world's tick callbacks: before each step the anchors of jointed bodies are solved together;
// after it joints past their break limits break.
void NxJointsBeforeWorldStep(btDynamicsWorld* world, float timeStep);
// After each of the solver's iterations over a group of bodies: their anchors are solved again
// together with what the solver did.
void NxJointsSolverIteration(btAlignedObjectArray<btSolverBody>& pool, btPersistentManifold* const* manifolds, int count);
void NxJointsAfterWorldStep(btDynamicsWorld* world, float timeStep);

// Whether two shapes may collide by their groups, flags and pair flags (not by their actors).
bool NxShapesMayCollide(const NxShape& a, const NxShape& b);
// Whether two objects of the world may collide now: bodies and statics, triggers, kinematic
// state, actor flags and pair flags, and for two single shapes their groups and flags.
bool NxObjectsMayCollide(const btCollisionObject& a, const btCollisionObject& b);
// The actor of an object; the shape of an object (a body's compound child by its index).
NxActor* NxActorOfObject(const btCollisionObject& object);
NxShape* NxShapeOfObject(const btCollisionObject& object, int childIndex);

// Sweeps a convex shape from start along motion against the scene's shapes of the sweep flags
// and groups (the ignored actor's excepted); hits nearest first.
void NxSweepHitsAlong(NxScene& scene, const btConvexShape& shape, const btTransform& start, const NxVec3& motion,
                      NxU32 flags, const NxActor* ignore, NxU32 groups, std::vector<NxSweepQueryHit>& hits);

// Conversions to and from the world's math.
btTransform NxToBullet(const NxMat34& pose);
NxMat34 NxFromBullet(const btTransform& transform);

// Pose checks shared by actors and shapes.
inline bool NxIsRigidPose(const NxMat34& pose)
{
    return pose.t.isFinite() && pose.M.isRotation(1e-3f);
}

// Descriptor checks shared by shapes, wheels and controllers.
inline bool NxNonNegativeFinite(NxReal v)
{
    return std::isfinite(v) && v >= 0;
}

// Element i of a strided user array (vertices, triangles, particles).
inline const NxU8* NxElementAt(const void* base, NxU32 stride, NxU32 i)
{
    return static_cast<const NxU8*>(base) + size_t(stride) * i;
}
inline NxU8* NxElementAt(void* base, NxU32 stride, NxU32 i)
{
    return static_cast<NxU8*>(base) + size_t(stride) * i;
}

// The ray parameter interval [t0, t1] of a ray within a box (double precision); false when the
// ray misses it within [0, maxT].
bool NxClipRayToBounds(const NxVec3& orig, const NxVec3& dir, NxReal maxT, const NxBounds3& bounds, double& t0, double& t1);

// Cooked stream layout, shared by cooking and mesh creation.
namespace NxCookedFormat
{
const NxU32 kTriangleMeshMagic = 0x534D544B; // "KTMS"
const NxU32 kConvexMeshMagic = 0x5358434B;   // "KCXS"
const NxU32 kVersion = 1;
const NxU32 kEndMagic = 0x444E454B;          // "KEND"
const NxU32 kMaxTrianglePoints = 1u << 22;
const NxU32 kMaxTriangles = 1u << 22;
const NxU32 kMaxConvexPoints = 1u << 16;
const NxU32 kMaxConvexPolygons = 1u << 16;

// FNV-1a over the bytes written or read so far.
class Checksum
{
public:
    void add(const void* data, size_t size);
    NxU32 value() const { return m_Value; }

private:
    NxU32 m_Value = 2166136261u;
};
}
