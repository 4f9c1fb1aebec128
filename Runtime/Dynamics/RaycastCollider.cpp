/*
 * Keeps a downward ray in step with its Transform by posing and sizing a capsule shape, and looks
 * up texture coordinates for hits. Centre and length are kept in local space; GetGlobalPose and
 * GetScaledLength turn them into the world pose and height given to the SDK. The setters store the
 * value first and touch the shape only if there is one, so they also work before Create.
 */
#include "Runtime/Dynamics/RaycastCollider.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(RaycastCollider)
IMPLEMENT_OBJECT_SERIALIZE(RaycastCollider)

namespace
{
constexpr float kMinLength = 0.00001f;
// A ray has no width; as a trigger it gets a little so that overlaps can be found.
constexpr float kRayRadius = 0.00001f;
constexpr float kTriggerRayRadius = 0.05f;
}

RaycastCollider::RaycastCollider(MemoryLabel& label, CreationMode mode)
    : Collider(label, mode), m_Center(0.0f, 0.0f, 0.0f), m_Length(1.0f)
{
}

void RaycastCollider::Reset()
{
    Super::Reset();
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    m_Length = 1.0f;
}

void RaycastCollider::ResetFromContext()
{
    Super::ResetFromContext();
    GameObject* gameObject = GetGameObjectPtr();
    AABB bounds;
    if (gameObject != nullptr && GetColliderSourceBounds(*gameObject, bounds))
    {
        SetLength(bounds.GetExtent().y);
        SetCenter(bounds.GetCenter());
    }
    else
    {
        SetLength(1.0f);
        SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
    }
}

void RaycastCollider::AfterLoad(int loadMode)
{
    if (m_Shape != nullptr)
    {
        // The fields already hold the loaded values. The setters are called for their effect on
        // the shape, which they apply even when the value is unchanged.
        SetLength(m_Length);
        SetCenter(m_Center);
    }
    Super::AfterLoad(loadMode);
}

float RaycastCollider::GetScaledLength()
{
    // A mirrored or zero scale still gives a positive height: length 3 at scale -2 gives 6, and at
    // scale 0 it gives 0.00001.
    return std::max(std::fabs(m_Length * GetLossyScaleOrOne().y), kMinLength);
}

Matrix4x4f RaycastCollider::GetGlobalPose()
{
    // Half a turn about X puts the capsule's +Y axis along the Transform's -Y.
    const float half = 1.5707963705062866f;
    // The constant is already half the angle, so the quaternion is about (1, 0, 0, 0), a turn of
    // 180 degrees.
    const Quaternionf flip(std::sin(half), 0.0f, 0.0f, std::cos(half));
    // Worked out in local space, so that the Transform scales and turns it: centre y 1 and length
    // 4 put the middle at y -1, with the ray running from 1 down to -3.
    const Vector3f middle(m_Center.x, m_Center.y - m_Length * 0.5f, m_Center.z);
    Matrix4x4f pose;
    Transform* transform = GetTransformPtr();
    if (transform == nullptr)
        pose.SetTR(middle, flip);
    else
        pose.SetTR(transform->TransformPoint(middle), QuaternionMultiply(transform->GetRotation(), flip));
    return pose;
}

void RaycastCollider::Create(const Rigidbody* ignoreRigidbody)
{
    if (m_Shape != nullptr)
        Cleanup();
    NxCapsuleShapeDesc desc;
    desc.radius = m_IsTrigger ? kTriggerRayRadius : kRayRadius;
    desc.height = GetScaledLength();
    // The SDK treats such a capsule as a sphere moving along its +Y axis, so the turn in
    // GetGlobalPose decides which way the ray points.
    desc.flags |= NX_SWEPT_SHAPE;
    FinalizeCreate(desc, true, ignoreRigidbody);
}

void RaycastCollider::ScaleChanged()
{
    if (m_Shape != nullptr)
        static_cast<NxCapsuleShape*>(m_Shape)->setHeight(GetScaledLength());
}

bool RaycastCollider::GetRelativePose(Transform&, Transform& bodyTransform, Matrix4x4f& pose)
{
    return GetPoseRelativeToBody(GetGlobalPose(), bodyTransform, pose);
}

void RaycastCollider::UpdateStaticPose()
{
    if (m_Shape == nullptr)
        return;
    const Matrix4x4f pose = GetGlobalPose();
    m_Shape->getActor().setGlobalPose(ToNxMat34(pose));
}

void RaycastCollider::TransformChanged(int changeMask)
{
    if (m_Shape == nullptr)
        return;
    // Placing handles the moved middle; the height is separate and changes only with the scale.
    PlaceShapeAfterTransformChange();
    if (changeMask & kColliderScaleChanged)
        ScaleChanged();
}

void RaycastCollider::SetCenter(const Vector3f& center)
{
    if (center != m_Center)
        m_Center = center;
    if (m_Shape != nullptr)
        TransformChanged(int(kColliderPositionChanged | kColliderRotationChanged));
}

void RaycastCollider::SetLength(float length)
{
    if (length != m_Length)
        m_Length = length;
    if (m_Shape == nullptr)
        return;
    // Set directly, because the call below passes no scale bit and so does not reach ScaleChanged.
    static_cast<NxCapsuleShape*>(m_Shape)->setHeight(GetScaledLength());
    // The capsule's middle moves with the length: it is placed again, so that the ray still
    // starts at the centre.
    TransformChanged(int(kColliderPositionChanged | kColliderRotationChanged));
}

Vector2f CalculateRaycastTexCoord(Collider* collider, const Vector2f& barycentric, const Vector3f& point,
                                  uint32_t triangle, int textureSet)
{
    const Vector2f none(0.0f, 0.0f);
    if (collider == nullptr)
        return none;
    if (!collider->IsDerivedFrom(ClassID::MeshCollider))
    {
        // A terrain's coordinate is where the point lies over it.
        Vector2f coordinate;
        return collider->GetTextureCoordinateOfPoint(point, coordinate) ? coordinate : none;
    }
    Mesh* mesh = static_cast<MeshCollider*>(collider)->GetSharedMesh();
    if (mesh == nullptr)
        return none;
    int32_t indices[3];
    if (!mesh->GetTriangleVertexIndices(triangle, indices))
        return none;
    const dynamic_array<Vector2f>* uv = &mesh->GetUV();
    // Set 1 falls back to the first set when the mesh has no second one; other values of
    // textureSet read the first set.
    if (textureSet == 1 && !mesh->GetUV1().empty())
        uv = &mesh->GetUV1();
    if (uv->empty())
        return none;
    // Indices past the coordinates (a mesh whose channels disagree) give no coordinate.
    for (int32_t index : indices)
        if (index < 0 || size_t(index) >= uv->size())
            return none;
    // The weight of the first corner. Barycentric (0.25, 0.5) leaves 0.25 for it, and corners (0,
    // 0), (1, 0), (0, 1) then give (0.25, 0.5).
    const float w = 1.0f - barycentric.x - barycentric.y;
    const Vector2f& a = (*uv)[size_t(indices[0])];
    const Vector2f& b = (*uv)[size_t(indices[1])];
    const Vector2f& c = (*uv)[size_t(indices[2])];
    return Vector2f(a.x * w + b.x * barycentric.x + c.x * barycentric.y,
                    a.y * w + b.y * barycentric.x + c.y * barycentric.y);
}
