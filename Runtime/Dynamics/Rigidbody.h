#pragma once
// Rigidbody: makes its game object a dynamic or kinematic body of the physics scene. It owns one
// SDK actor; the colliders on its game object and on descendants without a nearer Rigidbody put
// their shapes on that actor. It keeps the actor and the Transform in step both ways: the fixed
// step writes the actor's pose into the Transform, a Transform moved by a script or an animation
// moves the actor. While its game object is inactive the actor waits in the inactive scene.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

class NxActor;
class Rigidbody;
class Transform;
struct RaycastHit;

// The previous pose of an interpolated body (owned by the body, listed by the PhysicsManager).
struct RigidbodyInterpolation
{
    OwnedListNode<RigidbodyInterpolation> node;
    Vector3f previousPosition;
    Quaternionf previousRotation;
    Rigidbody* body = nullptr;
    // Set when a script or a Transform change moved the body: the next interpolation is skipped.
    int32_t skip = 1;

    RigidbodyInterpolation() : node(this), previousPosition(0, 0, 0), previousRotation(0, 0, 0, 1) {}
};

enum RigidbodyInterpolationMode
{
    kRigidbodyInterpolateNone = 0,
    kRigidbodyInterpolate = 1,
    kRigidbodyExtrapolate = 2,
};

class Rigidbody : public Component
{
    REGISTER_DERIVED_CLASS(Rigidbody, Component)
    DECLARE_OBJECT_SERIALIZE()
public:
    // The freeze bits the constraints keep (position and rotation, each axis).
    static constexpr int kConstraintsMask = 0x7E;
    static constexpr int kFreezeRotation = 0x70;

    Rigidbody(MemoryLabel& label, CreationMode mode);
    // Releases the actor (its colliders lose their shapes without re-creating them).
    ~Rigidbody() override;

    // Registers the handler of "OnTransformChanged".
    static void InitializeClass();
    static void CleanupClass() {}

    void AfterLoad(int loadMode) override;
    void Reset() override;
    // The actor's contact-report group from the scripts' collision messages.
    void OnMessageMaskChanged(int newMask) override;
    // Moves the actor to the inactive scene (unless the game object is being destroyed).
    void Deactivate(int mode) override;

    // --- Engine operations ------------------------------------------------------------------
    // Creates the actor, or moves it to the requested scene keeping its body state.
    void Create(bool inMainScene);
    // Releases the actor; with recreateColliders its colliders attach to another body or become
    // static.
    void ReleaseActor(bool recreateColliders);
    // Mass, centre of mass and inertia from the solid shapes (only while the distribution is
    // automatic).
    void UpdateMassDistribution();
    void UpdateInterpolationRecord();
    // Links the body into the manager's depth list of its Transform's depth.
    void UpdateDepthOrder();
    void SetActorPoseFromTransform();
    // "OnTransformChanged": a Transform moved by a script or an animation moves the actor.
    void TransformChanged(int changeMask);

    NxActor* GetActor() const { return m_Actor; }
    bool IsInMainScene() const { return m_InMainScene; }
    bool GetKinematicMoveMark() const { return m_KinematicMoveMark != 0; }
    RigidbodyInterpolation* GetInterpolationRecord() const { return m_Interpolation; }
    OwnedListNode<Rigidbody>& GetDepthNode() { return m_DepthNode; }

    // --- Script properties ------------------------------------------------------------------
    Vector3f GetVelocity() const;
    void SetVelocity(const Vector3f& velocity);
    Vector3f GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3f& velocity);
    float GetDrag() const;
    void SetDrag(float drag);
    float GetAngularDrag() const;
    void SetAngularDrag(float drag);
    float GetMass() const;
    void SetMass(float mass);
    void SetDensity(float density);
    bool GetUseGravity() const;
    void SetUseGravity(bool useGravity);
    bool GetIsKinematic() const;
    void SetIsKinematic(bool kinematic);
    bool GetFreezeRotation() const;
    void SetFreezeRotation(bool freeze);
    int GetConstraints() const;
    void SetConstraints(int constraints);
    int GetCollisionDetectionMode() const { return m_CollisionDetection; }
    void SetCollisionDetectionMode(int mode);
    Vector3f GetCenterOfMass() const;
    void SetCenterOfMass(const Vector3f& centre);
    Vector3f GetWorldCenterOfMass() const;
    Vector3f GetInertiaTensor() const;
    void SetInertiaTensor(const Vector3f& inertia);
    Quaternionf GetInertiaTensorRotation() const;
    void SetInertiaTensorRotation(const Quaternionf& rotation);
    bool GetDetectCollisions() const;
    void SetDetectCollisions(bool detect);
    bool GetUseConeFriction() const;
    void SetUseConeFriction(bool cone);
    Vector3f GetPosition() const;
    void SetPosition(const Vector3f& position);
    Quaternionf GetRotation() const;
    void SetRotation(const Quaternionf& rotation);
    void MovePosition(const Vector3f& position);
    void MoveRotation(const Quaternionf& rotation);
    int GetInterpolation() const { return m_Interpolate; }
    void SetInterpolation(int mode);
    int GetSolverIterationCount() const;
    void SetSolverIterationCount(int count);
    float GetSleepVelocity() const;
    void SetSleepVelocity(float velocity);
    float GetSleepAngularVelocity() const;
    void SetSleepAngularVelocity(float velocity);
    float GetMaxAngularVelocity() const;
    void SetMaxAngularVelocity(float velocity);
    void Sleep();
    void WakeUp();
    bool IsSleeping() const;

    // Forces (force mode numbers of the scripts); a kinematic body ignores them.
    void AddForce(const Vector3f& force, int mode = 0);
    void AddRelativeForce(const Vector3f& force, int mode = 0);
    void AddTorque(const Vector3f& torque, int mode = 0);
    void AddRelativeTorque(const Vector3f& torque, int mode = 0);
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode = 0);
    void AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode = 0);
    // The closest point of the shapes' world bounds (the world centre of mass without shapes).
    Vector3f ClosestPointOnBounds(const Vector3f& point, float& squaredDistance) const;
    Vector3f GetPointVelocity(const Vector3f& worldPoint) const;
    Vector3f GetRelativePointVelocity(const Vector3f& localPoint) const;

    // Sweeps of all the body's shapes (its own shapes are never hit).
    bool SweepTest(const Vector3f& direction, float distance, RaycastHit& hit);
    const std::vector<RaycastHit>& SweepTestAll(const Vector3f& direction, float distance);

    static void TransformChangedMessage(Object* receiver, int messageID, const MessagePayload& payload);

private:
    Transform* GetTransformPtr();
    bool IsKinematicActor() const;
    // A dynamic body moved by a script skips its next interpolation.
    void SkipInterpolation();

    OwnedListNode<Rigidbody> m_DepthNode;
    NxActor* m_Actor;
    float m_Mass;
    float m_Drag;
    float m_AngularDrag;
    bool m_InMainScene;
    bool m_AutomaticMassDistribution;
    bool m_UseGravity;
    bool m_IsKinematic;
    int32_t m_Constraints;
    int32_t m_CollisionDetection;
    int32_t m_AppliedCollisionDetection;
    uint8_t m_Interpolate;
    int32_t m_KinematicMoveMark;
    RigidbodyInterpolation* m_Interpolation;
};

// Class version 2: m_Mass, m_Drag, m_AngularDrag, m_UseGravity (0x800 each), m_IsKinematic,
// m_Interpolate, alignment, m_Constraints (meta flag 1), m_CollisionDetection. Version 1 stored
// m_FreezeRotation where m_Constraints stands.
template<class TransferFunction>
void Rigidbody::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Mass, "m_Mass", 0x800);
    transfer.Transfer(m_Drag, "m_Drag", 0x800);
    transfer.Transfer(m_AngularDrag, "m_AngularDrag", 0x800);
    transfer.Transfer(m_UseGravity, "m_UseGravity", 0x800);
    transfer.Transfer(m_IsKinematic, "m_IsKinematic");
    transfer.Transfer(m_Interpolate, "m_Interpolate");
    transfer.Align();
    if (transfer.IsVersion(1))
    {
        bool freezeRotation = false;
        transfer.Transfer(freezeRotation, "m_FreezeRotation");
        m_Constraints = freezeRotation ? kFreezeRotation : 0;
    }
    else
        transfer.TransferWithTypeString(m_Constraints, "m_Constraints", "int", 1);
    transfer.TransferWithTypeString(m_CollisionDetection, "m_CollisionDetection", "int");
}
