#pragma once
// Character controllers: upright capsules moved by collide-and-slide along convex sweeps, with a
// step offset and a slope limit, reporting the shapes they touch. Each controller owns a
// kinematic actor with one capsule shape, so that bodies collide with it.

#include <vector>

#include "Platform/PhysicsSDK/NxScene.h"

class NxController;

// A position in double precision (controllers keep theirs so).
struct NxExtendedVec3
{
    double x = 0, y = 0, z = 0;
    NxExtendedVec3() {}
    NxExtendedVec3(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
};

enum NxControllerFlag
{
    NXCC_COLLISION_SIDES = 1 << 0,
    NXCC_COLLISION_UP = 1 << 1,
    NXCC_COLLISION_DOWN = 1 << 2,
};

enum NxControllerAction
{
    NX_ACTION_NONE = 0,
    NX_ACTION_PUSH = 1,
};

enum NxCapsuleClimbingMode
{
    CLIMB_EASY = 0,
    CLIMB_CONSTRAINED = 1,
};

enum NxHeightFieldAxis2
{
    NX_Y_UP = 1,
};

// A shape touched during a move.
struct NxControllerShapeHit
{
    NxController* controller = nullptr;
    NxShape* shape = nullptr;
    NxExtendedVec3 worldPos;
    NxVec3 worldNormal;
    NxU32 id = 0;
    NxVec3 dir;
    NxReal length = 0;
};

struct NxControllersHit
{
    NxController* controller = nullptr;
    NxController* other = nullptr;
};

class NxUserControllerHitReport
{
public:
    virtual ~NxUserControllerHitReport() {}
    virtual NxControllerAction onShapeHit(const NxControllerShapeHit& hit) = 0;
    virtual NxControllerAction onControllerHit(const NxControllersHit& hit) = 0;
};

class NxCapsuleControllerDesc
{
public:
    NxExtendedVec3 position;
    int upDirection = NX_Y_UP;
    NxReal slopeLimit = 0.707f; // cosine of the steepest walkable slope
    NxReal skinWidth = 0.1f;
    NxReal stepOffset = 0.5f;
    NxUserControllerHitReport* callback = nullptr;
    NxU32 interactionFlag = 0;
    void* userData = nullptr;
    NxReal radius = 0.5f;
    NxReal height = 1.0f; // the cylindrical part
    NxCapsuleClimbingMode climbingMode = CLIMB_EASY;

    // Finite, positive radius, height not negative, skin width and step offset not negative.
    bool isValid() const;
};

class NxController
{
public:
    // Moves by the displacement against shapes of the active groups; flags receive
    // NxControllerFlag bits. Moves shorter than minDist do nothing.
    void move(const NxVec3& displacement, NxU32 activeGroups, NxF32 minDist, NxU32& collisionFlags,
              NxF32 sharpness = 1.0f, const NxGroupsMask* groupsMask = nullptr);
    // Teleports (the actor follows).
    bool setPosition(const NxExtendedVec3& position);
    const NxExtendedVec3& getPosition() const { return m_Position; }
    const NxExtendedVec3& getDebugPosition() const { return m_Position; }
    const NxExtendedVec3& getFilteredPosition() const { return m_Filtered; }
    NxActor* getActor() const { return m_Actor; }
    void setStepOffset(NxF32 offset);
    void setCollision(bool enabled);
    // Drops what the controller cached of its surroundings (nothing is cached here).
    void reportSceneChanged() {}
    void* getUserData() const { return m_UserData; }
    NxScene& getScene() const { return *m_Scene; }

    // Capsule dimensions (the SDK's radius and cylinder height).
    bool setRadius(NxF32 radius);
    bool setHeight(NxF32 height);
    NxF32 getRadius() const { return m_Radius; }
    NxF32 getHeight() const { return m_Height; }

private:
    friend class NxControllerManager;
    NxController(NxScene& scene, const NxCapsuleControllerDesc& desc);
    ~NxController();
    NxController(const NxController&) = delete;
    NxController& operator=(const NxController&) = delete;

    // One collide-and-slide pass along the motion; returns the NxControllerFlag bit of what it
    // hit (with the given flag for hits), or 0.
    NxU32 slide(const NxVec3& motion, NxU32 activeGroups, bool constrainSlopes, NxU32 hitFlag, bool& walkableHit);
    void placeActor();

    NxScene* m_Scene;
    NxActor* m_Actor = nullptr;
    NxExtendedVec3 m_Position;
    NxExtendedVec3 m_Filtered;
    NxReal m_Radius;
    NxReal m_Height;
    NxReal m_SlopeLimit;
    NxReal m_SkinWidth;
    NxReal m_StepOffset;
    NxReal m_StepTop = 0; // the highest point a move may climb, the feet plus the step offset
    NxUserControllerHitReport* m_Callback;
    void* m_UserData;
    std::vector<NxControllerShapeHit> m_Hits;
};

typedef NxController NxCapsuleController;

class NxControllerManager
{
public:
    // Null (reported) for an invalid description or when the scene refuses the actor.
    NxController* createController(NxScene* scene, const NxCapsuleControllerDesc& desc);
    void releaseController(NxController& controller);
    NxU32 getNbControllers() const { return NxU32(m_Controllers.size()); }
    // Every controller's filtered position becomes its position.
    void updateControllers();

private:
    friend NxControllerManager* NxCreateControllerManager(NxUserAllocator*);
    friend void NxReleaseControllerManager(NxControllerManager*);
    NxControllerManager() = default;
    ~NxControllerManager();

    std::vector<NxController*> m_Controllers;
};

NxControllerManager* NxCreateControllerManager(NxUserAllocator* allocator);
void NxReleaseControllerManager(NxControllerManager* manager);
