#pragma once
// RaycastCollider: a collider that is a ray, a downward segment of m_Length from m_Center, given
// to the physics SDK as a swept capsule of almost no radius. It never adds mass to a body.
// Also the texture coordinate of a ray-cast hit on a mesh collider.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Vector2.h"

class RaycastCollider : public Collider
{
    REGISTER_DERIVED_CLASS(RaycastCollider, Collider)
    DECLARE_OBJECT_SERIALIZE()
public:
    RaycastCollider(MemoryLabel& label, CreationMode mode);

    // Re-applies length and centre to a live shape, then the Collider after-load step.
    void AfterLoad(int loadMode) override;
    // Centre 0, length 1.
    void Reset() override;
    // Fits the collider to the renderer's or mesh's bounds, through the setters.
    void ResetFromContext() override;

    void Create(const Rigidbody* ignoreRigidbody) override;
    void ScaleChanged() override;
    bool GetRelativePose(Transform& colliderTransform, Transform& bodyTransform, Matrix4x4f& pose) override;
    // Re-poses the shape (and applies a new scale); the body is neither changed nor re-found.
    void TransformChanged(int changeMask) override;
    void UpdateStaticPose() override;

    const Vector3f& GetCenter() const { return m_Center; }
    float GetLength() const { return m_Length; }
    void SetCenter(const Vector3f& center);
    void SetLength(float length);

    // |m_Length * lossy scale y|, at least 0.00001.
    float GetScaledLength();
    // The capsule's pose: halfway down the ray, its axis along the Transform's -Y.
    Matrix4x4f GetGlobalPose();

private:
    Vector3f m_Center;
    float m_Length;
};

// The Collider fields, alignment, m_Center (0x800), m_Length (0x800).
template<class TransferFunction>
void RaycastCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Center, "m_Center", 0x800);
    transfer.Transfer(m_Length, "m_Length", 0x800);
}

// The texture coordinate of a hit (collider, barycentric coordinate, point, triangle, set 0 or 1):
// interpolated over the triangle of a mesh collider's mesh; on a terrain collider where the point
// lies over the terrain; (0, 0) for any other collider and for every missing piece (mesh,
// triangle, coordinates, an index past the coordinates).
Vector2f CalculateRaycastTexCoord(Collider* collider, const Vector2f& barycentric, const Vector3f& point,
                                  uint32_t triangle, int textureSet);
