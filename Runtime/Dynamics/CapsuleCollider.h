#pragma once
// CapsuleCollider: a capsule shape along the X, Y or Z axis of the transform. Its radius is
// m_Radius times the larger of the absolute X and Z scales and its height m_Height times the Y
// scale, whatever the direction; the SDK height is the segment between the two cap centres.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Quaternion.h"

class CapsuleCollider : public Collider
{
    REGISTER_DERIVED_CLASS(CapsuleCollider, Collider)
    DECLARE_OBJECT_SERIALIZE()
public:
    CapsuleCollider(MemoryLabel& label, CreationMode mode);

    // Re-applies radius, height and centre to a live shape and re-poses it, then the Collider
    // after-load step.
    void AfterLoad(int loadMode) override;
    // Radius 0.5, height 1, direction 1 (Y), centre 0; the shape is not touched.
    void Reset() override;
    // Fits the capsule to the renderer's (or mesh's) local bounds through the setters; the
    // direction stays.
    void ResetFromContext() override;

    // The box around both cap centres grown by the SDK radius.
    AABB GetWorldBounds() override;
    void Create(const Rigidbody* ignoreRigidbody) override;
    void ScaleChanged() override;
    bool GetRelativePose(Transform& colliderTransform, Transform& bodyTransform, Matrix4x4f& pose) override;
    void TransformChanged(int changeMask) override;
    void UpdateStaticPose() override;
    NxCCDSkeleton* CreateCCDSkeleton(float scale) override;

    const Vector3f& GetCenter() const { return m_Center; }
    float GetRadius() const { return m_Radius; }
    float GetHeight() const { return m_Height; }
    int GetDirection() const { return m_Direction; }
    // Store when different; a live shape is updated in place (never re-created).
    void SetCenter(const Vector3f& center);
    void SetRadius(float radius);
    void SetHeight(float height);
    void SetDirection(int direction);

    // The SDK radius and SDK height (segment length) of the scale rule.
    void GetScaledRadiusAndHeight(float& radius, float& height);
    // World pose of the capsule: transform rotation times the direction rotation, at the
    // transformed centre (no scale).
    Matrix4x4f GetGlobalPose();
    // The rotation that turns the SDK capsule (along Y) to the direction.
    static Quaternionf GetDirectionRotation(int direction);

private:
    float m_Radius;
    float m_Height;
    int32_t m_Direction;
    Vector3f m_Center;
};

// No class version: m_Radius (0x800), m_Height (0x800), m_Direction (int), m_Center.
template<class TransferFunction>
void CapsuleCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Radius, "m_Radius", 0x800);
    transfer.Transfer(m_Height, "m_Height", 0x800);
    transfer.TransferWithTypeString(m_Direction, "m_Direction", "int");
    transfer.Transfer(m_Center, "m_Center");
}
