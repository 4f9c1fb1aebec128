/*
 * Keeps a capsule's radius, full height, axis and centre, and turns them into what the physics SDK
 * takes: a radius, a segment length and a pose. GetScaledRadiusAndHeight supplies the dimensions
 * for creation, updates and bounds, and GetDirectionRotation supplies the turn from the SDK's Y
 * axis wherever a pose is built. The setters store a value and then update the live shape, so
 * changes do not need a new one.
 */
#include "Runtime/Dynamics/CapsuleCollider.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(CapsuleCollider)
IMPLEMENT_OBJECT_SERIALIZE(CapsuleCollider)

namespace
{
// The smallest radius and segment length handed to the SDK.
constexpr float kMinCapsuleDimension = 0.00001f;

// These values are stored in m_Direction and serialized as an int, so renumbering them would
// change the meaning of saved data.
enum CapsuleDirection
{
    kCapsuleAlongX = 0,
    kCapsuleAlongY = 1,
    kCapsuleAlongZ = 2,
};

// The axis must have unit length, as the result is not normalised. A quarter turn about X gives
// about (0.7071, 0, 0, 0.7071).
Quaternionf AxisAngle(const Vector3f& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}
}

CapsuleCollider::CapsuleCollider(MemoryLabel& label, CreationMode mode)
    : Collider(label, mode), m_Radius(0.5f), m_Height(1.0f), m_Direction(kCapsuleAlongY), m_Center(0.0f, 0.0f, 0.0f)
{
}

void CapsuleCollider::Reset()
{
    Super::Reset();
    m_Radius = 0.5f;
    m_Height = 1.0f;
    m_Direction = kCapsuleAlongY;
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

// The fit assumes an upright capsule: extents (0.5, 1, 0.25) give radius 0.5 and height 2. Taking
// the larger of X and Z keeps the radius from falling short of the wider side.
void CapsuleCollider::ResetFromContext()
{
    Super::ResetFromContext();
    GameObject* gameObject = GetGameObjectPtr();
    AABB bounds;
    if (gameObject != nullptr && GetColliderSourceBounds(*gameObject, bounds))
    {
        const Vector3f& extent = bounds.GetExtent();
        SetRadius(std::max(extent.x, extent.z));
        SetHeight(extent.y * 2.0f);
        SetCenter(bounds.GetCenter());
    }
    else
    {
        SetRadius(0.5f);
        SetHeight(1.0f);
        SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
    }
}

void CapsuleCollider::AfterLoad(int loadMode)
{
    if (m_Shape != nullptr)
    {
        SetRadius(m_Radius);
        SetHeight(m_Height);
        SetCenter(m_Center);
        // No SetDirection call is made above, so this forced change, coming after all fields are
        // in place, makes sure the pose reflects the loaded direction.
        TransformChanged(int(kColliderForceUpdate));
    }
    Super::AfterLoad(loadMode);
}

// A quarter turn about X takes +Y to +Z, and one about Z takes +Y to -X, which is as good as +X
// because a capsule is symmetric end to end. The default half turn leaves the capsule along Y, and
// values outside 0 to 2 land there too.
Quaternionf CapsuleCollider::GetDirectionRotation(int direction)
{
    switch (direction)
    {
        case kCapsuleAlongZ:
            return AxisAngle(Vector3f(1.0f, 0.0f, 0.0f), 1.5707964f);
        case kCapsuleAlongX:
            return AxisAngle(Vector3f(0.0f, 0.0f, 1.0f), 1.5707964f);
        default:
            return AxisAngle(Vector3f(1.0f, 0.0f, 0.0f), 3.1415927f);
    }
}

// The stored height includes both caps, while the SDK wants only the segment between their
// centres, so two radii come off. Radius 0.5 and height 2 under scale (1, 2, 3) give radius 1.5,
// full height 4 and segment 1. If the radii use up the whole height, the segment stays at the
// minimum and the shape is nearly a sphere.
void CapsuleCollider::GetScaledRadiusAndHeight(float& radius, float& height)
{
    // The height always follows the Y scale and the radius the larger of the X and Z scales,
    // whatever the direction.
    const Vector3f scale = GetLossyScaleOrOne();
    const float unclampedRadius = m_Radius * std::max(std::fabs(scale.x), std::fabs(scale.z));
    radius = std::max(unclampedRadius, kMinCapsuleDimension);
    const float fullHeight = std::max(std::fabs(m_Height * scale.y), kMinCapsuleDimension);
    height = std::max(fullHeight - 2.0f * unclampedRadius, kMinCapsuleDimension);
}

Matrix4x4f CapsuleCollider::GetGlobalPose()
{
    Matrix4x4f pose;
    Transform* transform = GetTransformPtr();
    if (transform == nullptr)
    {
        pose.SetTR(m_Center, GetDirectionRotation(m_Direction));
        return pose;
    }
    // The direction rotation stands on the right so that it acts first, in the capsule's own
    // space, before the transform's rotation.
    pose.SetTR(transform->TransformPoint(m_Center),
               QuaternionMultiply(transform->GetRotation(), GetDirectionRotation(m_Direction)));
    return pose;
}

// Worked out from the fields and the transform, so it needs no live shape. For an unrotated Y
// capsule with radius 0.5 and segment 1, the cap centres lie 0.5 above and below the centre, and
// the box extents are (0.5, 1, 0.5).
AABB CapsuleCollider::GetWorldBounds()
{
    float radius, height;
    GetScaledRadiusAndHeight(radius, height);
    const Matrix4x4f pose = GetGlobalPose();
    const Vector3f top = pose.MultiplyPoint3(Vector3f(0.0f, height * 0.5f, 0.0f));
    const Vector3f bottom = pose.MultiplyPoint3(Vector3f(0.0f, -height * 0.5f, 0.0f));
    // The component-wise minimum and maximum are needed because the rotation can put top below
    // bottom, as the half turn for the Y direction does.
    const Vector3f minimum = Vector3Min(top, bottom) - Vector3f(radius, radius, radius);
    const Vector3f maximum = Vector3Max(top, bottom) + Vector3f(radius, radius, radius);
    return AABB((minimum + maximum) * 0.5f, (maximum - minimum) * 0.5f);
}

void CapsuleCollider::Create(const Rigidbody* ignoreRigidbody)
{
    if (m_Shape != nullptr)
        Cleanup();
    NxCapsuleShapeDesc desc;
    GetScaledRadiusAndHeight(desc.radius, desc.height);
    FinalizeCreate(desc, true, ignoreRigidbody);
}

// Both values are pushed because the segment length depends on all three scale axes through the
// radius. The body's mass is not updated here; SetRadius does that itself afterwards.
void CapsuleCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    float radius, height;
    GetScaledRadiusAndHeight(radius, height);
    NxCapsuleShape* capsule = static_cast<NxCapsuleShape*>(m_Shape);
    capsule->setRadius(radius);
    capsule->setHeight(height);
}

bool CapsuleCollider::GetRelativePose(Transform&, Transform& bodyTransform, Matrix4x4f& pose)
{
    return GetPoseRelativeToBody(GetGlobalPose(), bodyTransform, pose);
}

// Moves the actor that owns the shape, not the shape within it. Position and rotation follow the
// same formula as GetGlobalPose, so a change to one belongs in the other.
void CapsuleCollider::UpdateStaticPose()
{
    Transform* transform = GetTransformPtr();
    if (m_Shape == nullptr || transform == nullptr)
        return;
    NxActor& actor = m_Shape->getActor();
    actor.setGlobalPosition(ToNxVec3(transform->TransformPoint(m_Center)));
    actor.setGlobalOrientationQuat(
        ToNxQuat(QuaternionMultiply(transform->GetRotation(), GetDirectionRotation(m_Direction))));
}

void CapsuleCollider::TransformChanged(int changeMask)
{
    Super::TransformChanged(changeMask);
    UpdateShapeAfterTransformChange(changeMask);
}

void CapsuleCollider::SetCenter(const Vector3f& center)
{
    if (center != m_Center)
        m_Center = center;
    if (m_Shape != nullptr)
        TransformChanged(int(kColliderForceUpdate | kColliderPositionChanged | kColliderRotationChanged));
}

void CapsuleCollider::SetRadius(float radius)
{
    if (radius != m_Radius)
        m_Radius = radius;
    if (m_Shape != nullptr)
    {
        // The segment length depends on the radius too.
        ScaleChanged();
        UpdateAttachedBodyMass();
    }
}

void CapsuleCollider::SetHeight(float height)
{
    if (height != m_Height)
        m_Height = height;
    if (m_Shape != nullptr)
    {
        float sdkRadius, sdkHeight;
        GetScaledRadiusAndHeight(sdkRadius, sdkHeight);
        // The radius does not depend on m_Height, so only the segment length has to be sent.
        static_cast<NxCapsuleShape*>(m_Shape)->setHeight(sdkHeight);
        UpdateAttachedBodyMass();
    }
}

// The direction affects only the pose, never the radius or segment length, so a forced transform
// change is enough and no dimensions are sent.
void CapsuleCollider::SetDirection(int direction)
{
    if (direction != m_Direction)
        m_Direction = direction;
    TransformChanged(int(kColliderForceUpdate));
}

NxCCDSkeleton* CapsuleCollider::CreateCCDSkeleton(float scale)
{
    const float r = m_Radius * scale;
    const float h = m_Height * 0.5f * scale;
    // Point 0 is the lower tip, 1 to 4 the lower ring, 5 to 8 the upper ring and 9 the upper tip,
    // all laid out along Y around the origin.
    Vector3f points[10] = {
        Vector3f(0.0f, -(r + h), 0.0f), Vector3f(-r, -h, 0.0f), Vector3f(0.0f, -h, -r), Vector3f(r, -h, 0.0f),
        Vector3f(0.0f, -h, r),          Vector3f(-r, h, 0.0f),  Vector3f(0.0f, h, -r),  Vector3f(r, h, 0.0f),
        Vector3f(0.0f, h, r),           Vector3f(0.0f, r + h, 0.0f),
    };
    Matrix4x4f placement;
    // Turns the Y-aligned points to the capsule's direction and moves them to its centre. They
    // stay in the transform's local space, with no transform scale applied.
    placement.SetTR(m_Center, GetDirectionRotation(m_Direction));
    for (Vector3f& point : points)
        point = placement.MultiplyPoint3(point);
    // Four triangles close the lower end, eight form the sides and four close the upper end, 16 in
    // all. They rely on the point order above.
    static const uint32_t kTriangles[16 * 3] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 1, 5, 6, 1, 6, 2,
                                                2, 6, 7, 2, 7, 3, 3, 7, 8, 3, 8, 4, 4, 8, 5, 4, 5, 1,
                                                9, 6, 5, 9, 7, 6, 9, 8, 7, 9, 5, 8};
    return CreateCCDSkeletonFromMesh(points, 10, kTriangles, 16);
}
