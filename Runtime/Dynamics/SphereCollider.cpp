/*
 * Keeps an SDK sphere shape in step with an unscaled radius and a local centre, which also hold
 * their values while no shape exists. The setters store first and then push to a live shape. Each
 * radius push goes through GetScaledRadius, which reads the transform's scale at that moment, so
 * ScaleChanged has to push again when the scale changes. Centre changes travel through
 * TransformChanged instead.
 */
#include "Runtime/Dynamics/SphereCollider.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(SphereCollider)
IMPLEMENT_OBJECT_SERIALIZE(SphereCollider)

namespace
{
// The smallest radius handed to the SDK.
constexpr float kMinSphereRadius = 0.00001f;
}

SphereCollider::SphereCollider(MemoryLabel& label, CreationMode mode)
    : Collider(label, mode), m_Radius(0.5f), m_Center(0.0f, 0.0f, 0.0f)
{
}

void SphereCollider::Reset()
{
    Super::Reset();
    m_Radius = 0.5f;
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

void SphereCollider::ResetFromContext()
{
    Super::ResetFromContext();
    GameObject* gameObject = GetGameObjectPtr();
    AABB bounds;
    if (gameObject != nullptr && GetColliderSourceBounds(*gameObject, bounds))
    {
        const Vector3f& extent = bounds.GetExtent();
        // Extents (1, 2, 0.5) give radius 2: the sphere spans the longest axis, and the box's
        // corners stay outside it.
        SetRadius(std::max(std::max(extent.x, extent.y), extent.z));
        SetCenter(bounds.GetCenter());
    }
    else
    {
        SetRadius(0.5f);
        SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
    }
}

void SphereCollider::AfterLoad(int loadMode)
{
    // The setters are handed their own fields, so they have nothing to store; they still update
    // the shape because that step is outside their comparison.
    if (m_Shape != nullptr)
    {
        SetRadius(m_Radius);
        SetCenter(m_Center);
    }
    Super::AfterLoad(loadMode);
}

float SphereCollider::GetScaledRadius()
{
    // With radius 0.5 and scale (1, -3, 2) the largest component is 3 and the result 1.5. A zero
    // scale gives kMinSphereRadius instead of 0.
    const Vector3f scale = Abs(GetLossyScaleOrOne());
    const float largest = std::max(std::max(scale.x, scale.y), scale.z);
    return std::max(std::fabs(m_Radius * largest), kMinSphereRadius);
}

AABB SphereCollider::GetWorldBounds()
{
    Transform* transform = GetTransformPtr();
    const Vector3f center = transform != nullptr ? transform->TransformPoint(m_Center) : m_Center;
    const float radius = GetScaledRadius();
    return AABB(center, Vector3f(radius, radius, radius));
}

void SphereCollider::Create(const Rigidbody* ignoreRigidbody)
{
    if (m_Shape != nullptr)
        Cleanup();
    NxSphereShapeDesc desc;
    desc.radius = GetScaledRadius();
    FinalizeCreate(desc, true, ignoreRigidbody);
}

void SphereCollider::ScaleChanged()
{
    if (m_Shape != nullptr)
        static_cast<NxSphereShape*>(m_Shape)->setRadius(GetScaledRadius());
}

bool SphereCollider::GetRelativePose(Transform& colliderTransform, Transform& bodyTransform, Matrix4x4f& pose)
{
    return GetRelativePoseOfPoint(colliderTransform, m_Center, bodyTransform, pose);
}

void SphereCollider::UpdateStaticPose()
{
    UpdateStaticPoseFromCenter(m_Center);
}

void SphereCollider::TransformChanged(int changeMask)
{
    Super::TransformChanged(changeMask);
    UpdateShapeAfterTransformChange(changeMask);
}

void SphereCollider::SetCenter(const Vector3f& center)
{
    if (center != m_Center)
        m_Center = center;
    if (m_Shape != nullptr)
        TransformChanged(int(kColliderForceUpdate | kColliderPositionChanged | kColliderRotationChanged));
}

void SphereCollider::SetRadius(float radius)
{
    if (radius != m_Radius)
        m_Radius = radius;
    if (m_Shape != nullptr)
    {
        static_cast<NxSphereShape*>(m_Shape)->setRadius(GetScaledRadius());
        UpdateAttachedBodyMass();
    }
}

NxCCDSkeleton* SphereCollider::CreateCCDSkeleton(float scale)
{
    const float r = m_Radius * scale;
    const Vector3f points[6] = {
        m_Center + Vector3f(0.0f, -r, 0.0f), m_Center + Vector3f(-r, 0.0f, 0.0f), m_Center + Vector3f(0.0f, 0.0f, -r),
        m_Center + Vector3f(r, 0.0f, 0.0f),  m_Center + Vector3f(0.0f, 0.0f, r),  m_Center + Vector3f(0.0f, r, 0.0f),
    };
    // An octahedron: point 0 is the bottom, 5 the top, and 1 to 4 the ring between them in order.
    // Neighbouring triangles run along their shared edge in opposite directions, so reordering the
    // points or indices can break the consistent winding.
    static const uint32_t kTriangles[8 * 3] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4};
    return CreateCCDSkeletonFromMesh(points, 6, kTriangles, 8);
}
