#pragma once
// PhysicsManager: owns the physics world. It creates the physics SDK once at start-up (class
// initialise callback), creates and recreates the scenes, carries the project-wide physics
// settings (gravity, default material, sleep and bounce thresholds, solver iterations, whether ray
// casts hit triggers, the layer collision matrix) and pushes them into the SDK. The player loop
// reaches it through the GameManager hooks.
//
// The SDK, the main scene and the inactive scene are process-wide objects reached through
// GetPhysicsSDK, GetPhysicsScene and GetInactivePhysicsScene; they are null when the SDK could not
// be created, and every user checks for that.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Collider;
class NxPhysicsSDK;
class NxScene;
class PhysicMaterial;
class Ray;
struct RaycastHit;

// A trigger event of the last step: the SDK's status (1 enter, 2 leave, 4 stay) and the two
// colliders by instance ID, so that a record never points at a collider destroyed meanwhile.
struct TriggerRecord
{
    uint32_t kind;
    InstanceID triggerCollider;
    InstanceID otherCollider;
};

// One contact point of a contact record (colliders by instance ID; 0 when none).
struct ContactPointRecord
{
    InstanceID collider0;
    InstanceID collider1;
    Vector3f point;
    Vector3f normal;
};

// A contact event of the last step between two actors (bodies and colliders by instance ID;
// 0 for a static actor's missing body). The scripts' Collision is built from it.
struct ContactRecord
{
    uint32_t events;
    uint8_t side;
    InstanceID body0;
    InstanceID body1;
    InstanceID collider0;
    InstanceID collider1;
    Vector3f sumNormalForce;
    Vector3f sumFrictionForce;
    Vector3f relativeVelocity;
    std::vector<ContactPointRecord> points;
};

// A joint that broke in the last step: the breaking impulse and the Joint component.
struct JointBreakRecord
{
    float impulse;
    InstanceID joint;
};

// The SDK's global parameters that the manager reads and writes (the SDK's enumeration values).
enum PhysicsParameter
{
    kPhysicsSkinWidth = 1,              // NX_SKIN_WIDTH
    kPhysicsSleepLinearVelocitySq = 2,  // NX_DEFAULT_SLEEP_LIN_VEL_SQUARED
    kPhysicsSleepAngularVelocitySq = 3, // NX_DEFAULT_SLEEP_ANG_VEL_SQUARED
    kPhysicsBounceThreshold = 4,        // NX_BOUNCE_THRESHOLD
    kPhysicsMaxAngularVelocity = 7,     // NX_MAX_ANGULAR_VELOCITY
    kPhysicsContinuousCD = 8,           // NX_CONTINUOUS_CD
    kPhysicsCCDEpsilon = 73,            // NX_CCD_EPSILON
    kPhysicsImprovedSpringSolver = 98,  // NX_IMPROVED_SPRING_SOLVER
};

class PhysicsManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(PhysicsManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    static constexpr int kLayerCount = 32;

    PhysicsManager(MemoryLabel& label, CreationMode mode);
    ~PhysicsManager() override;

    // Class callbacks: InitializePhysics creates the SDK, cooking and the scenes once at start-up;
    // CleanupPhysics releases them at shut-down.
    static void InitializeClass() { InitializePhysics(); }
    static void CleanupClass() { CleanupPhysics(); }
    static void InitializePhysics();
    static void CleanupPhysics();
    // Creates the inactive scene when missing and a new main scene.
    static void CreateScene();

    void Reset() override;
    // Pushes gravity and the layer matrix into the main scene and applies the default material.
    void AfterLoad(int loadMode) override;

    // For every pair i <= j of layers: the main scene's group collision flag from bit j of word i.
    void ApplyLayerCollisionMatrix();
    // Material 0 of the main scene from the default PhysicMaterial, or the built-in values.
    void ApplyDefaultMaterial();
    // Rebuilds the main scene after a level's objects were destroyed (nothing while anything is
    // left in it).
    void ReleaseWorld();

    void IgnoreLayerCollision(int layerA, int layerB, bool ignore);
    bool GetIgnoreLayerCollision(int layerA, int layerB);
    void IgnoreCollision(Collider& a, Collider& b, bool ignore);

    // --- Settings (the script properties of the Physics class) -----------------------------
    const Vector3f& GetGravity() const { return m_Gravity; }
    void SetGravity(const Vector3f& gravity);
    float GetBounceThreshold() const;
    void SetBounceThreshold(float value);
    float GetSleepVelocity() const;
    void SetSleepVelocity(float value);
    float GetSleepAngularVelocity() const;
    void SetSleepAngularVelocity(float value);
    float GetMaxAngularVelocity() const;
    void SetMaxAngularVelocity(float value);
    float GetMinPenetrationForPenalty() const;
    void SetMinPenetrationForPenalty(float value);
    int GetSolverIterationCount() const { return m_SolverIterationCount; }
    // Nothing without an SDK; otherwise clamped to 1..100.
    void SetSolverIterationCount(int count);
    float GetPenetrationPenaltyForce() const { return 0.0f; }
    void SetPenetrationPenaltyForce(float) {}
    bool GetRaycastsHitTriggers() const { return m_RaycastsHitTriggers; }
    void SetRaycastsHitTriggers(bool value) { m_RaycastsHitTriggers = value; }

    PPtr<PhysicMaterial> GetDefaultMaterialReference() const { return m_DefaultMaterial; }
    void SetDefaultMaterial(PhysicMaterial* material);
    // The resolved default material (cached); null when none.
    PhysicMaterial* GetDefaultMaterial();

    const std::vector<uint32_t>& GetLayerCollisionMatrix() const { return m_LayerCollisionMatrix; }

    // Whether the collider classes currently handle "OnTransformChanged" (switched off while the
    // fixed step writes the bodies back).
    bool GetColliderTransformMessagesEnabled() const { return m_ColliderTransformMessagesEnabled; }
    // The non-abstract classes derived from Collider, collected at construction.
    const std::vector<int>& GetColliderClasses() const { return m_ColliderClasses; }

    // --- GameManager hooks ------------------------------------------------------------------
    void AfterBehaviourUpdate() override;
    void BeforeFixedSteps() override;
    // Steps the cloth scenes as jobs and waits for them.
    void BeforeRendering() override;
    void FixedStep() override { FixedUpdate(); }
    void AfterFixedSteps() override;
    void AfterSceneDestroyed() override { ReleaseWorld(); }
    bool Query(const Ray& ray, float maxDistance, int layerMask) override { return RaycastAny(ray, maxDistance, layerMask); }
    void ZeroTimeStep() override;

    // One fixed step: simulate, write the bodies back parents first, then send the trigger,
    // contact and joint-break messages.
    void FixedUpdate();
    // Interpolated bodies at dt seconds after the last fixed step (of fixedDelta seconds).
    void InterpolateBodies(float dt, float fixedDelta);
    // Links a body node into the depth list min(depth, 63).
    void AddBodyByDepth(int depth, ListNode& node);
    void AddInterpolatedBody(RigidbodyInterpolation& record) { m_InterpolatedBodies.PushBack(record.node); }

    // --- Cloth scenes (skinned cloths only) ----------------------------------------------------
    // The cloth scene holding the fewest cloth particles (the first on a tie, empty slots filled
    // first, created when needed); null without an SDK.
    static NxScene* PickClothScene();
    // The slots (null where no scene was needed yet).
    static const std::vector<NxScene*>& GetClothScenes();
    // Smooths the frame time, skins the cloth-driving meshes and submits one job per cloth scene
    // (releasing scenes whose last cloth went); BeforeRendering waits for them.
    void ScheduleClothScenes();
    // After a graphics-device reset: every skinned cloth forgets the renderer's buffers until the
    // renderer hands new ones.
    void RefreshSkinnedClothBuffers();
    void AfterGraphicsReset() override { RefreshSkinnedClothBuffers(); }
    float GetSmoothedFrameTime() const { return m_SmoothedFrameTime; }
    // What one cloth job reads: its scene, the step length, the factor of the fixed step's
    // accelerations, the gravity. Kept until the group was waited for.
    struct ClothSceneJob
    {
        NxScene* scene;
        float stepTime;
        float scale;
        Vector3f gravity;
    };
    // The job: simulate the scene, then write the skinned cloths back.
    static int StepClothScene(void* job);

    // The records the reports append to (between steps only those of a zero-time step).
    std::vector<TriggerRecord>& GetTriggerRecords() { return m_TriggerRecords; }
    std::vector<ContactRecord>& GetContactRecords() { return m_ContactRecords; }
    std::vector<JointBreakRecord>& GetJointBreakRecords() { return m_JointBreakRecords; }

    // --- Scene queries ----------------------------------------------------------------------
    bool Raycast(const Ray& ray, float distance, RaycastHit& hit, int layerMask);
    bool RaycastTest(const Ray& ray, float distance, int layerMask);
    bool RaycastAny(const Ray& ray, float distance, int layerMask) { return RaycastTest(ray, distance, layerMask); }
    // Emptied at the start of the next call; in the SDK's order.
    const std::vector<RaycastHit>& RaycastAll(const Ray& ray, float distance, int layerMask);
    bool CapsuleCast(const Vector3f& point1, const Vector3f& point2, float radius, const Vector3f& direction,
                     RaycastHit& hit, float distance, int layerMask);
    const std::vector<RaycastHit>& CapsuleCastAll(const Vector3f& point1, const Vector3f& point2, float radius,
                                                  const Vector3f& direction, float distance, int layerMask);
    const std::vector<Collider*>& OverlapSphere(const Vector3f& centre, float radius, int layerMask);
    bool CheckSphere(const Vector3f& centre, float radius, int layerMask);
    bool CheckCapsule(const Vector3f& point1, const Vector3f& point2, float radius, int layerMask);

private:
    // The collider classes' handling of "OnTransformChanged" off during the write-back and the
    // interpolation, so that the physics' own writes are not taken for script moves.
    void SetColliderTransformMessagesEnabled(bool enabled) { m_ColliderTransformMessagesEnabled = enabled; }
    void SendTriggerMessages();
    void SendContactMessages();
    // "OnJointBreak" with the impulse to each broken joint's active game object, then the joint
    // component is destroyed at once.
    void SendJointBreakMessages();
    void InstallReports();
    void ReleaseReports();

    // The matrix brought to exactly 32 words, missing words all ones.
    void ResizeLayerCollisionMatrix();

    Vector3f m_Gravity;
    bool m_RaycastsHitTriggers;
    bool m_ColliderTransformMessagesEnabled;
    PPtr<PhysicMaterial> m_DefaultMaterial;
    PhysicMaterial* m_CachedDefaultMaterial;
    int32_t m_SolverIterationCount;
    std::vector<int> m_ColliderClasses;
    std::vector<uint32_t> m_LayerCollisionMatrix;
    std::vector<TriggerRecord> m_TriggerRecords;
    std::vector<ContactRecord> m_ContactRecords;
    std::vector<JointBreakRecord> m_JointBreakRecords;
    std::vector<Collider*> m_OverlapResults;
    IntrusiveList<RigidbodyInterpolation> m_InterpolatedBodies;
    IntrusiveList<Rigidbody> m_DepthLists[64];
    // Cloth-scene step length: the frame time, smoothed.
    float m_SmoothedFrameTime = 0.0f;
    JobGroupID m_ClothJobGroup = kInvalidJobGroupID;
    std::vector<ClothSceneJob> m_ClothJobs;
};

// The collider of a shape (its user data); null for none.
Collider* ColliderOfShape(const class NxShape* shape);

// Manager slot 10; null before it is loaded.
PhysicsManager* GetPhysicsManagerPtr();
// The caller knows it exists.
PhysicsManager& GetPhysicsManager();
// The process-wide SDK objects; null without an SDK.
NxPhysicsSDK* GetPhysicsSDK();
NxScene* GetPhysicsScene();
NxScene* GetInactivePhysicsScene();

// A sweep hit as a script hit: the distance is the fraction of the swept distance.
RaycastHit RaycastHitFromSweep(const class NxSweepQueryHit& sweep, float distance);
