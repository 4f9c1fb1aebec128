#pragma once
// Collider: the base of every collider component. Each live collider owns exactly one SDK shape.
// The shape lives on the actor of the nearest Rigidbody of an active game object on the
// collider's game object or up its hierarchy (a compound body), or, without one, on the
// collider's own static actor in the main scene. The base owns what all colliders share:
// material, trigger flag, enabled flag, the layer as collision group, world bounds, the closest
// point on the bounds and the ray cast against the one shape.
//
// A subclass fills its shape descriptor in Create and ends it with FinalizeCreate:
//
//   void BoxCollider::Create(const Rigidbody* ignoreRigidbody)
//   {
//       if (m_Shape != nullptr)
//           Cleanup();
//       NxBoxShapeDesc desc;
//       desc.dimensions = ...;
//       FinalizeCreate(desc, true, ignoreRigidbody);
//   }

#include <cstdint>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class NxShape;
class NxShapeDesc;
class NxCCDSkeleton;
class Ray;
class Rigidbody;
class Transform;

// One hit of a ray cast or sweep.
struct RaycastHit
{
    Vector3f point;
    Vector3f normal;
    uint32_t faceID = 0;
    float distance = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    class Collider* collider = nullptr;
};

// Bits of the "OnTransformChanged" change mask that colliders look at.
enum ColliderTransformChangeBits : uint32_t
{
    kColliderPositionChanged = 1,
    kColliderRotationChanged = 2,
    kColliderScaleChanged = 8,
    kColliderParentChanged = 32,
    // Added by the colliders themselves: re-pose and update the body's mass whatever changed.
    kColliderForceUpdate = 0x80000000u,
};

class Collider : public Component
{
    REGISTER_DERIVED_ABSTRACT_CLASS(Collider, Component)
    DECLARE_OBJECT_SERIALIZE()
public:
    Collider(MemoryLabel& label, CreationMode mode);
    // Releases the shape.
    ~Collider() override;

    // Registers the messages the collider classes handle ("OnLayersChanged",
    // "ForceRecreateCollider", "OnTransformChanged").
    static void InitializeClass();
    static void CleanupClass() {}

    // Releases the shape when the game object is missing or inactive or the collider disabled;
    // otherwise re-applies material and trigger to a live shape, or creates one.
    void AfterLoad(int loadMode) override;
    // Contact-report group of the collider's own static actor from the message mask.
    void OnMessageMaskChanged(int newMask) override;
    // Releases the shape.
    void Deactivate(int mode) override;

    // --- Virtual operations, in slot order ------------------------------------------------------
    // Nothing when unchanged; otherwise stores it, releases the shape and builds a new one when
    // the collider is enabled on an active game object.
    virtual void SetEnabled(bool enabled);
    // The shape's world bounds; without a shape the transform's position with zero extents.
    virtual AABB GetWorldBounds();
    // Builds the shape descriptor and calls FinalizeCreate. The ignored body is not attached to.
    virtual void Create(const Rigidbody* ignoreRigidbody) = 0;
    // Applies the transform's new scale to the live shape.
    virtual void ScaleChanged() = 0;
    // Releases the shape (and the static actor it lives on).
    virtual void Cleanup();
    // With a shape: Cleanup, then Create with no ignored body.
    virtual void ReCreate();
    // The pose of the collider relative to the body's transform (no scale). False with an error
    // logged when an element is not finite.
    virtual bool GetRelativePose(Transform& colliderTransform, Transform& bodyTransform, Matrix4x4f& pose);
    // The base part re-creates the shape when the parent changed and the attached body with it.
    virtual void TransformChanged(int changeMask);
    // Places the shape on the static actor at the transform's world pose.
    virtual void UpdateStaticPose();
    // The continuous-collision skeleton of the shape; null in the base.
    virtual NxCCDSkeleton* CreateCCDSkeleton(float scale);
    // The texture coordinate of a ray-cast hit at the world point, for colliders whose coordinate
    // follows from the point alone; false in the base.
    virtual bool GetTextureCoordinateOfPoint(const Vector3f& point, Vector2f& coordinate);

    // --- Engine operations ------------------------------------------------------------------
    // The common end of every Create: trigger flags, attached body, material index, group,
    // validity, then the shape on the body's actor or on a new static actor. False without a shape.
    bool FinalizeCreate(NxShapeDesc& desc, bool setMaterial, const Rigidbody* ignoreRigidbody);
    // The Rigidbody of an active game object on this game object or up the hierarchy that is not
    // the ignored one, or null (the collider is then static).
    Rigidbody* FindNewAttachedRigidbody(const Rigidbody* ignoreRigidbody);
    // The owning body of the shape's actor; null without a shape or on the static actor.
    Rigidbody* GetAttachedRigidbody();
    // The contact-report group of an actor for a game object's message mask: 2 with bit 0 set,
    // else 1 with bit 1 set, else 0.
    static int ContactGroupFromMessageMask(int mask);

    bool GetEnabled() const { return m_Enabled; }
    bool GetIsTrigger() const { return m_IsTrigger; }
    void SetIsTrigger(bool trigger);

    // The shared material reference (null: the scene's default material).
    PhysicMaterial* GetSharedMaterial() const;
    PPtr<PhysicMaterial> GetSharedMaterialReference() const { return m_Material; }
    // Stores the reference and, with a shape, gives the shape the material's index (0 when it
    // does not resolve).
    void SetMaterial(PhysicMaterial* material);
    // The collider's own copy of its material: made on first use (named after the shared material
    // with " (Instance)", or "Default (Instance)") and assigned with SetMaterial.
    PhysicMaterial* GetMaterial();
    // SDK material index of m_Material; 0 when it does not resolve.
    int GetMaterialIndex();

    NxShape* GetShape() const { return m_Shape; }
    // The shape; created first when there is none and the collider is enabled on an active game
    // object.
    NxShape* GetShapeCreatingIfNeeded();

    // As GetRelativePose with the world position of the local point in place of the transform's.
    bool GetRelativePoseOfPoint(Transform& colliderTransform, const Vector3f& localPoint, Transform& bodyTransform,
                                Matrix4x4f& pose);
    // Shape global pose = world rotation at the transformed local centre.
    void UpdateStaticPoseFromCenter(const Vector3f& localCenter);
    // The attached body's mass distribution follows the shapes (nothing while no body).
    void UpdateAttachedBodyMass();

    // The closest point of the world bounds (or of the transform's position without a shape) and
    // its squared distance.
    Vector3f ClosestPointOnBounds(const Vector3f& point, float& squaredDistance);
    // Ray cast against this collider's shape alone; false without a shape or a hit.
    bool Raycast(const Ray& ray, float distance, RaycastHit& hit);

    // The game object's transform, or null.
    Transform* GetTransformPtr();

    // Message handlers (registered for class 56 and inherited by every collider class).
    static void OnLayersChangedMessage(Object* receiver, int messageID, const MessagePayload& payload);
    static void ForceRecreateColliderMessage(Object* receiver, int messageID, const MessagePayload& payload);
    static void TransformChangedMessage(Object* receiver, int messageID, const MessagePayload& payload);

protected:
    // The shape on the body's actor at the collider's pose relative to the body; false (the
    // skeleton released) when that fails.
    bool AttachToBody(NxShapeDesc& desc, Rigidbody& body);
    // The part of the transform-change handling that the primitive colliders share, after the
    // base step: re-pose the live shape, apply a new scale, update the body's mass.
    void UpdateShapeAfterTransformChange(int changeMask);
    // Places the shape after a move: on its own static actor, or relative to the attached body
    // (returned, null for none).
    Rigidbody* PlaceShapeAfterTransformChange();
    // pose = the body's world-to-local matrix (no scale) times the world pose; false with an error
    // logged when an element of the result is not finite.
    bool GetPoseRelativeToBody(const Matrix4x4f& worldPose, Transform& bodyTransform, Matrix4x4f& pose);
    // The transform's lossy scale; (1, 1, 1) without a transform.
    Vector3f GetLossyScaleOrOne();
    // Hands a closed triangle mesh (32-bit indices) to the SDK as a CCD skeleton; null on failure.
    static NxCCDSkeleton* CreateCCDSkeletonFromMesh(const Vector3f* points, int pointCount, const uint32_t* triangles,
                                                    int triangleCount);

    PPtr<PhysicMaterial> m_Material;
    NxShape* m_Shape;
    bool m_IsTrigger;
    bool m_Enabled;
};

// After the Component fields: m_Material (0x800), m_IsTrigger (bool, 0x800), m_Enabled (bool,
// 0x101), then alignment to 4 bytes; subclasses append their fields after it.
template<class TransferFunction>
void Collider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Material, "m_Material", 0x800);
    transfer.Transfer(m_IsTrigger, "m_IsTrigger", 0x800);
    transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
    transfer.Align();
}
