#pragma once
// BoxCollider: a box shape sized by m_Size times the transform's lossy scale, centred on m_Center
// in the transform's local space.

#include "Runtime/Dynamics/Collider.h"

class BoxCollider : public Collider
{
    REGISTER_DERIVED_CLASS(BoxCollider, Collider)
    DECLARE_OBJECT_SERIALIZE()
public:
    BoxCollider(MemoryLabel& label, CreationMode mode);

    // Re-applies size and centre to a live shape, then the Collider after-load step.
    void AfterLoad(int loadMode) override;
    // Size (1, 1, 1), centre 0; the shape is not touched.
    void Reset() override;
    // Fits the box to the renderer's (or mesh's) local bounds through the setters.
    void ResetFromContext() override;

    void Create(const Rigidbody* ignoreRigidbody) override;
    void ScaleChanged() override;
    bool GetRelativePose(Transform& colliderTransform, Transform& bodyTransform, Matrix4x4f& pose) override;
    void TransformChanged(int changeMask) override;
    void UpdateStaticPose() override;
    NxCCDSkeleton* CreateCCDSkeleton(float scale) override;

    const Vector3f& GetCenter() const { return m_Center; }
    const Vector3f& GetSize() const { return m_Size; }
    // Store when different; a live shape is updated in place (never re-created).
    void SetCenter(const Vector3f& center);
    void SetSize(const Vector3f& size);

    // |m_Size * lossy scale| * 0.5, component by component; no minimum.
    Vector3f GetScaledHalfExtents();

private:
    Vector3f m_Size;
    Vector3f m_Center;
};

// Class version 2: m_Size (0x800), m_Center. Older stored data keeps the half size in m_Extents.
template<class TransferFunction>
void BoxCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    if (!transfer.IsCurrentVersion())
    {
        Vector3f extents = m_Size * 0.5f;
        transfer.Transfer(extents, "m_Extents", 0x800);
        m_Size = extents * 2.0f;
    }
    else
        transfer.Transfer(m_Size, "m_Size", 0x800);
    transfer.Transfer(m_Center, "m_Center");
}
