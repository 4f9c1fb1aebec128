#pragma once
// Shared internals of the physics SDK layer (not for the engine).

#include <map>
#include <memory>
#include <utility>

#include "Platform/PhysicsSDK/NxPhysics.h"

class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btCollisionWorld;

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

// The collision world kept beside a scene: one collision object per shape at its world pose, so
// that contact generation can be added over it.
class NxSceneInternals
{
public:
    NxSceneInternals();
    ~NxSceneInternals();

    void addObject(NxShape& shape);
    void removeObject(NxShape& shape);
    void updateObject(NxShape& shape);

    template <class T>
    static std::pair<T*, T*> orderedPair(T* a, T* b)
    {
        return std::less<T*>()(a, b) ? std::make_pair(a, b) : std::make_pair(b, a);
    }

    std::map<std::pair<NxShape*, NxShape*>, NxU32> shapePairFlags;
    std::map<std::pair<NxActor*, NxActor*>, NxU32> actorPairFlags;
    std::map<std::pair<NxActorGroup, NxActorGroup>, NxU32> actorGroupPairFlags;

private:
    std::unique_ptr<btDefaultCollisionConfiguration> m_Configuration;
    std::unique_ptr<btCollisionDispatcher> m_Dispatcher;
    std::unique_ptr<btBroadphaseInterface> m_Broadphase;
    std::unique_ptr<btCollisionWorld> m_World;
};

// Pose checks shared by actors and shapes.
inline bool NxIsRigidPose(const NxMat34& pose)
{
    return pose.t.isFinite() && pose.M.isRotation(1e-3f);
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
