#pragma once
// SphereCollider: a sphere shape of radius m_Radius times the largest absolute lossy-scale
// component, centred on m_Center in the transform's local space.

#include "Runtime/Dynamics/Collider.h"

class SphereCollider : public Collider
{
    REGISTER_DERIVED_CLASS(SphereCollider, Collider)
    DECLARE_OBJECT_SERIALIZE()
public:
    SphereCollider(MemoryLabel& label, CreationMode mode);

    // Re-applies radius and centre to a live shape, then the Collider after-load step.
    void AfterLoad(int loadMode) override;
    // Radius 0.5, centre 0; the shape is not touched.
    void Reset() override;
    // Fits the sphere to the renderer's (or mesh's) local bounds through the setters.
    void ResetFromContext() override;

    // The sphere's box: the transformed centre with the scaled radius as extents (with or
    // without a shape).
    AABB GetWorldBounds() override;
    void Create(const Rigidbody* ignoreRigidbody) override;
    void ScaleChanged() override;
    bool GetRelativePose(Transform& colliderTransform, Transform& bodyTransform, Matrix4x4f& pose) override;
    void TransformChanged(int changeMask) override;
    void UpdateStaticPose() override;
    NxCCDSkeleton* CreateCCDSkeleton(float scale) override;

    const Vector3f& GetCenter() const { return m_Center; }
    float GetRadius() const { return m_Radius; }
    // Store when different; a live shape is updated in place (never re-created).
    void SetCenter(const Vector3f& center);
    void SetRadius(float radius);

    // |m_Radius * largest |scale| component|, at least 0.00001.
    float GetScaledRadius();

private:
    float m_Radius;
    Vector3f m_Center;
};

// Class version 2: m_Radius (0x800), m_Center.
template<class TransferFunction>
void SphereCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Radius, "m_Radius", 0x800);
    transfer.Transfer(m_Center, "m_Center");
}
