#pragma once
// CharacterController: moves its game object as an upright capsule that slides along walls,
// climbs steps and slopes up to a limit and reports what it touched, without being a Rigidbody.
// Each live component owns one capsule controller of the engine-wide controller manager; the
// controller's kinematic actor carries the component's shape.

#include <cstdint>
#include <vector>

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Utilities/IntrusiveList.h"

class NxController;
class CharacterController;

// One shape touched during a move (the collider by instance ID: a handler may destroy it).
struct ControllerHitRecord
{
    InstanceID collider;
    Vector3f point;
    Vector3f normal;
    Vector3f moveDirection;
    float moveLength;
};

// Makes the object that "OnControllerColliderHit" hands to scripts; installed by the bindings.
typedef void* (*ControllerHitConverter)(CharacterController& controller, const ControllerHitRecord& hit);
void SetControllerHitConverter(ControllerHitConverter converter);

enum CharacterCollisionFlags
{
    kCollidedSides = 1,
    kCollidedAbove = 2,
    kCollidedBelow = 4,
};

class CharacterController : public Collider
{
    REGISTER_DERIVED_CLASS(CharacterController, Collider)
    DECLARE_OBJECT_SERIALIZE()
public:
    CharacterController(MemoryLabel& label, CreationMode mode);
    // Releases the controller (the base then has no shape left to release).
    ~CharacterController() override;

    // The engine-wide controller manager, made and released with the physics SDK.
    static void CreateControllerManager();
    static void ReleaseControllerManager();
    // After the scripts' update: every controller's Transform goes to its controller.
    static void SyncAllTransforms();

    void AfterLoad(int loadMode) override;
    void Reset() override;
    // Fits the collider to the renderer's or mesh's bounds, through the setters.
    void ResetFromContext() override;

    void Create(const Rigidbody* ignoreRigidbody) override;
    void ScaleChanged() override;
    void Cleanup() override;
    void TransformChanged(int changeMask) override;

    // Moves by the motion; answers the collision flags and sends "OnControllerColliderHit" for
    // every shape touched.
    int Move(const Vector3f& motion);
    // Moves at the speed along the ground, falling with gravity; answers whether grounded.
    bool SimpleMove(const Vector3f& speed);
    bool IsGrounded() const { return (m_CollisionFlags & kCollidedBelow) != 0; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    int GetCollisionFlags() const { return int(m_CollisionFlags); }

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetSlopeLimit() const { return m_SlopeLimit; }
    void SetSlopeLimit(float degrees);
    float GetStepOffset() const { return m_StepOffset; }
    void SetStepOffset(float offset);
    bool GetDetectCollisions() const { return m_DetectCollisions; }
    void SetDetectCollisions(bool detect);
    float GetVerticalSpeed() const { return m_VerticalSpeed; }
    NxController* GetController() const { return m_Controller; }

    // SDK radius and cylinder height from the lossy scale (as the capsule collider).
    void GetScaledRadiusAndHeight(float& radius, float& height);

private:
    Vector3f GetWorldCenter();
    // The Transform's position that puts the capsule's centre at the point.
    void PlaceTransform(const Vector3f& centre, bool notify);
    void DeliverHits();

    NxController* m_Controller;
    float m_MinMoveDistance;
    float m_SkinWidth;
    float m_SlopeLimit;
    float m_StepOffset;
    float m_Height;
    float m_Radius;
    Vector3f m_Center;
    bool m_DetectCollisions;
    float m_VerticalSpeed;
    Vector3f m_Velocity;
    Vector3f m_LastHorizontalSpeed;
    uint32_t m_CollisionFlags;
    OwnedListNode<CharacterController> m_ListNode;
};

// Class version 2: the Component fields only (not the Collider fields), alignment, m_Height,
// m_Radius, m_SlopeLimit, m_StepOffset, m_SkinWidth (0x800 each), m_MinMoveDistance, m_Center.
// Version 1 data keeps the slope limit at 45 degrees at most.
template<class TransferFunction>
void CharacterController::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Align();
    transfer.Transfer(m_Height, "m_Height", 0x800);
    transfer.Transfer(m_Radius, "m_Radius", 0x800);
    transfer.Transfer(m_SlopeLimit, "m_SlopeLimit", 0x800);
    transfer.Transfer(m_StepOffset, "m_StepOffset", 0x800);
    transfer.Transfer(m_SkinWidth, "m_SkinWidth", 0x800);
    transfer.Transfer(m_MinMoveDistance, "m_MinMoveDistance");
    transfer.Transfer(m_Center, "m_Center");
    if (transfer.IsStoredVersionAtMost(1) && m_SlopeLimit > 45.0f)
        m_SlopeLimit = 45.0f;
}
