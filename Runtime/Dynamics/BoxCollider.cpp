/*
 * Keeps a box's size and centre and passes them on to its physics shape. Size and transform scale
 * together give the shape's dimensions, while the centre only affects its pose. Create builds a
 * new shape from the fields; after that the setters, ScaleChanged and TransformChanged update the
 * live one.
 */
#include "Runtime/Dynamics/BoxCollider.h"

#include <cmath>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(BoxCollider)
IMPLEMENT_OBJECT_SERIALIZE(BoxCollider)

BoxCollider::BoxCollider(MemoryLabel& label, CreationMode mode)
    : Collider(label, mode), m_Size(1.0f, 1.0f, 1.0f), m_Center(0.0f, 0.0f, 0.0f)
{
}

void BoxCollider::Reset()
{
    Super::Reset();
    m_Size = Vector3f(1.0f, 1.0f, 1.0f);
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

void BoxCollider::ResetFromContext()
{
    Super::ResetFromContext();
    GameObject* gameObject = GetGameObjectPtr();
    AABB bounds;
    if (gameObject != nullptr && GetColliderSourceBounds(*gameObject, bounds))
    {
        SetSize(bounds.GetExtent() * 2.0f);
        SetCenter(bounds.GetCenter());
    }
    else
    {
        SetSize(Vector3f(1.0f, 1.0f, 1.0f));
        SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
    }
}

// Loading writes the fields directly, which leaves a live shape out of date. The setters help even
// though the values are equal, because they update the shape outside their equality test.
void BoxCollider::AfterLoad(int loadMode)
{
    if (m_Shape != nullptr)
    {
        SetSize(m_Size);
        SetCenter(m_Center);
    }
    Super::AfterLoad(loadMode);
}

// The absolute value keeps mirrored scales from giving negative dimensions: size (2, 1, 1) with
// scale (-3, 1, 1) gives (3, 0.5, 0.5).
Vector3f BoxCollider::GetScaledHalfExtents()
{
    return Abs(Scale(m_Size, GetLossyScaleOrOne())) * 0.5f;
}

void BoxCollider::Create(const Rigidbody* ignoreRigidbody)
{
    if (m_Shape != nullptr)
        Cleanup();
    NxBoxShapeDesc desc;
    desc.dimensions = ToNxVec3(GetScaledHalfExtents());
    FinalizeCreate(desc, true, ignoreRigidbody);
}

void BoxCollider::ScaleChanged()
{
    if (m_Shape != nullptr)
        static_cast<NxBoxShape*>(m_Shape)->setDimensions(ToNxVec3(GetScaledHalfExtents()));
}

bool BoxCollider::GetRelativePose(Transform& colliderTransform, Transform& bodyTransform, Matrix4x4f& pose)
{
    return GetRelativePoseOfPoint(colliderTransform, m_Center, bodyTransform, pose);
}

void BoxCollider::UpdateStaticPose()
{
    UpdateStaticPoseFromCenter(m_Center);
}

void BoxCollider::TransformChanged(int changeMask)
{
    Super::TransformChanged(changeMask);
    UpdateShapeAfterTransformChange(changeMask);
}

void BoxCollider::SetCenter(const Vector3f& center)
{
    if (center != m_Center)
        m_Center = center;
    if (m_Shape != nullptr)
        TransformChanged(int(kColliderForceUpdate | kColliderPositionChanged | kColliderRotationChanged));
}

// The dimensions are set before the mass update, so that the body's mass is worked out from the
// new box.
void BoxCollider::SetSize(const Vector3f& size)
{
    if (size != m_Size)
        m_Size = size;
    if (m_Shape != nullptr)
    {
        static_cast<NxBoxShape*>(m_Shape)->setDimensions(ToNxVec3(GetScaledHalfExtents()));
        UpdateAttachedBodyMass();
    }
}

NxCCDSkeleton* BoxCollider::CreateCCDSkeleton(float scale)
{
    const Vector3f half = m_Size * 0.5f * scale;
    Vector3f points[8];
    for (int i = 0; i < 8; i++)
    {
        // Bit 4 selects -x, bit 2 +y and bit 1 +z, so corner 5 is (-x, -y, +z) from the centre.
        // The scale argument shrinks or grows the box around m_Center without moving it.
        points[i] = m_Center + Vector3f((i & 4) ? -half.x : half.x, (i & 2) ? half.y : -half.y,
                                        (i & 1) ? half.z : -half.z);
    }
    // Two triangles per face; the first pair uses corners 0 to 3, the +x face. The indices depend
    // on the bit order above, so both must change together.
    static const uint32_t kTriangles[12 * 3] = {0, 1, 3, 0, 3, 2, 3, 7, 6, 3, 6, 2, 1, 5, 7, 1, 7, 3,
                                                4, 6, 7, 4, 7, 5, 1, 0, 4, 5, 1, 4, 4, 0, 2, 4, 2, 6};
    return CreateCCDSkeletonFromMesh(points, 8, kTriangles, 12);
}
