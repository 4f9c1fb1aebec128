#pragma once
// Transform: the component that places a game object in the scene. It holds a position, rotation
// and scale relative to its parent, the parent and the ordered list of children. World-space
// queries walk up the parent chain; only the local-to-world matrix is cached, per transform. Every
// notified change sends "OnTransformChanged" with a change mask to the components of the game
// object and of all descendants, and invalidates their cached matrices.

#include <cstdint>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

class Transform : public Component
{
    REGISTER_DERIVED_CLASS(Transform, Component)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Scale mode of one transform (derived from m_LocalScale) and, ORed up the parent chain, the
    // transform type that the matrix queries return.
    enum TransformType
    {
        kNoScaleTransform = 1,
        kUniformScaleTransform = 2,
        kNonUniformScaleTransform = 4,
        kOddNegativeScaleTransform = 8, // the scale may mirror
    };

    // The integer payload of "OnTransformChanged". Bit 4 is not used.
    enum ChangeMask
    {
        kPositionChanged = 1,
        kRotationChanged = 2,
        kScaleChanged = 8,
        kAnimatePhysics = 16, // set by the animation component for physics-driven animation
        kParentingChanged = 32,
    };

    // The bit of the game object's supported-messages mask that asks for "OnTransformChanged".
    static constexpr int kSupportsTransformChanged = 8;
    // Path lookups nested deeper than this return null (deep or cyclic recursion ends there).
    static constexpr int kMaxFindNesting = 2000;

    typedef dynamic_array<LazyObjectRef<Transform>> TransformComList;

    Transform(MemoryLabel& label, CreationMode mode);
    // Frees the children array; the parent is left alone (destruction detaches first).
    ~Transform() override;

    // Rotation identity, position zero, scale one.
    void Reset() override;
    // Invalidates the caches of the subtree, sends mask 11 unless bit 0 of the load mode is set,
    // recomputes the scale mode.
    void AfterLoad(int loadMode) override;
    // Repairs a transform after reading: non-finite values, rotation length, the parent link and
    // the children list.
    void CheckConsistency() override;
    // kSupportsTransformChanged when the game object has a receiver for "OnTransformChanged".
    int GetSupportedMessages() override;

    // --- Local values -------------------------------------------------------------------------
    const Vector3f& GetLocalPosition() const { return m_LocalPosition; }
    const Quaternionf& GetLocalRotation() const { return m_LocalRotation; }
    const Vector3f& GetLocalScale() const { return m_LocalScale; }
    void SetLocalPosition(const Vector3f& position);
    // Stored normalised (QuaternionNormalizeSafe).
    void SetLocalRotation(const Quaternionf& rotation);
    void SetLocalScale(const Vector3f& scale);
    void SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    void SetLocalEulerAngles(const Vector3f& degrees);
    Vector3f GetLocalEulerAngles() const;

    // Scale mode of m_LocalScale; one of 1, 2, 4 or 12.
    static int CalculateScaleMode(const Vector3f& scale);
    void UpdateScaleMode() { m_InternalTransformType = CalculateScaleMode(m_LocalScale); }
    int GetScaleMode() const { return m_InternalTransformType; }

    // --- World values -------------------------------------------------------------------------
    Vector3f GetPosition();
    Quaternionf GetRotation();
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation);
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    void SetRotationUnnormalized(const Quaternionf& rotation);
    // One notification with mask 3.
    void SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation);
    // Set the same local values as their notifying twins, but send nothing and leave the matrix
    // cache alone (physics writes poses this way).
    void SetPositionSilently(const Vector3f& position);
    void SetPositionAndRotationSilently(const Vector3f& position, const Quaternionf& rotation);

    Vector3f TransformPoint(const Vector3f& point);
    Vector3f InverseTransformPoint(const Vector3f& point);
    // Directions ignore scale.
    Vector3f TransformDirection(const Vector3f& direction);
    Vector3f InverseTransformDirection(const Vector3f& direction);

    // Angles in radians; the world axis, or the axis in the parent's space.
    void RotateAround(const Vector3f& worldAxis, float angle);
    void RotateAroundLocal(const Vector3f& localAxis, float angle);

    Matrix3x3f GetWorldRotationAndScale();
    // The world scale with the world rotation removed.
    Matrix3x3f GetWorldScale();
    Vector3f GetLossyScale();
    // Sets the local scale whose world rotation-and-scale comes closest to worldRotationAndScale;
    // shear the diagonal cannot express is dropped.
    void SetWorldRotationAndScale(const Matrix3x3f& worldRotationAndScale);

    // --- Matrices -----------------------------------------------------------------------------
    // Cached; returns the transform type.
    int CalculateLocalToWorldMatrix(Matrix4x4f& matrix);
    Matrix4x4f GetLocalToWorldMatrix();
    Matrix4x4f GetWorldToLocalMatrix();
    Matrix4x4f GetLocalToWorldMatrixNoScale();
    Matrix4x4f GetWorldToLocalMatrixNoScale();
    // Uncached. Either the full matrix with the product of the x scales in uniformScale, or, when
    // the scale is non-uniform somewhere, the rotation-translation matrix with uniformScale 1.
    int CalculateTransformMatrix(Matrix4x4f& matrix, float& uniformScale);
    int CalculateTransformMatrixNoScale(Matrix4x4f& matrix);
    int GetWorldScaleMatrix(Matrix4x4f& matrix);
    int GetWorldNonUniformScaleMatrix(Matrix4x4f& matrix);

    bool IsTransformCacheValid() const { return m_HasCachedTransformMatrix; }

    // --- Hierarchy ----------------------------------------------------------------------------
    Transform* GetParent() { return m_Father.Resolve(); }
    int GetChildrenCount() const { return int(m_Children.size()); }
    // 0 <= index < GetChildrenCount(); the caller checks.
    Transform* GetChild(int index) { return m_Children[index].Resolve(); }
    TransformComList& GetChildrenInternal() { return m_Children; }
    // False, changing nothing, when newParent is this transform or a descendant of it, or when
    // either is a prefab object.
    bool SetParent(Transform* newParent, bool keepWorldPose = true);
    // Takes this transform out of its father's children; m_Father stays as it is.
    void RemoveFromParent();
    Transform* GetRoot();
    // True when other is this transform or one of its ancestors.
    bool IsChildOf(const Transform* other);
    int CountAncestors();

    // A descendant by a "/"-separated path of game-object names, ".." for the parent; a leading
    // "/" searches from the roots of the scene.
    Transform* Find(const char* path);
    static Transform* FindFromRoot(const char* path);

    // To this transform's game object, then depth first in child order to every descendant's. A
    // receiver may change the hierarchy or destroy any of it.
    void SendMessageToHierarchy(const MessageIdentifier& message, const MessagePayload& payload);
    // Invalidates this transform's cache, sends "OnTransformChanged" with the mask, and the mask
    // with bit 1 added to every child. A receiver may change the hierarchy or destroy any of it:
    // false when that destroyed this transform, which the caller must not touch again.
    bool SendTransformChanged(int mask);
    void InvalidateTransformCache();

private:
    // Sends the message to the game object's components; false when that destroyed this transform.
    bool SendToGameObject(const MessageIdentifier& message, const MessagePayload& payload);
    // Calls call(child) for each child in order. A call may add, remove or destroy children, or
    // destroy this transform: the list is re-read after each call, a child that went away during
    // its own call lets the next one take its index, and the walk stops when this transform was
    // destroyed. False then: the caller must not touch it again.
    template<class Call>
    bool WalkChildren(Call call);
    Transform* FindInternal(const char* path, size_t length);
    Matrix4x4f GetLocalMatrix() const;
    // Clears bit 2 when bit 4 is set; keeps bit 8 only for an odd count of negative diagonal
    // elements of the world scale.
    int PostProcessTransformType(int type);
    // The local rotation that gives this world rotation under the current parent.
    Quaternionf WorldToLocalRotation(const Quaternionf& rotation);
    void RemoveChild(Transform* child);

    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;
    int m_InternalTransformType;
    TransformComList m_Children;
    LazyObjectRef<Transform> m_Father;
    Matrix4x4f m_CachedTransformMatrix;
    int m_CachedTransformType;
    bool m_HasCachedTransformMatrix;
};

// Meta flags of the serialized fields.
constexpr int32_t kTransformPoseFieldFlags = 0x800;
constexpr int32_t kTransformChildrenFlags = 0x10061;
constexpr int32_t kTransformFatherFlags = 0x10081;

template<class TransferFunction>
void Transform::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_LocalRotation, "m_LocalRotation", kTransformPoseFieldFlags);
    transfer.Transfer(m_LocalPosition, "m_LocalPosition", kTransformPoseFieldFlags);
    transfer.Transfer(m_LocalScale, "m_LocalScale", kTransformPoseFieldFlags);
    transfer.Transfer(m_Children, "m_Children", kTransformChildrenFlags);
    transfer.Transfer(m_Father, "m_Father", kTransformFatherFlags);
    UpdateScaleMode();
}
