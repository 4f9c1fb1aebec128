/*
 * Keeps the SDK shape of a collider in step with its game object, from creation through pose,
 * material and trigger changes to release. FinalizeCreate takes a filled shape description and
 * either adds the shape to the actor of the nearest active rigidbody or gives it a static actor of
 * its own. The actor's user data tells the two cases apart later: it is the Rigidbody, or null for
 * the collider's own actor. A null m_Shape means that there is no shape now, and the methods that
 * update the shape then leave the SDK alone.
 */
#include "Runtime/Dynamics/Collider.h"

#include <cmath>
#include <limits>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS_HAS_INIT(Collider)
IMPLEMENT_OBJECT_SERIALIZE(Collider)

namespace
{
const char* const kIllegalParametersMessage =
    "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.";
const char* const kCouldNotCreateActorMessage =
    "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?";
const char* const kInvalidPoseMessage = "Invalid parameter because it was infinity or nan.";

// True when each of the twelve elements of the affine part is finite.
bool IsAffinePartFinite(const Matrix4x4f& m)
{
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 4; column++)
            if (!std::isfinite(m.Get(row, column)))
                return false;
    return true;
}

bool RaycastsHitTriggers()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // Without a manager, triggers count as hit, so they keep raycasting enabled.
    return manager == nullptr || manager->GetRaycastsHitTriggers();
}
}

Collider::Collider(MemoryLabel& label, CreationMode mode)
    : Component(label, mode), m_Shape(nullptr), m_IsTrigger(false), m_Enabled(true)
{
}

Collider::~Collider()
{
    // The call names the class because a destructor no longer reaches overrides in derived
    // classes.
    Collider::Cleanup();
}

// Callbacks are registered for the class as a whole; the static handlers get the collider
// concerned as their receiver.
void Collider::InitializeClass()
{
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(ClassID::Collider, kOnLayersChanged, &OnLayersChangedMessage,
                                    kOnLayersChanged.parameterClassID);
    handler.RegisterMessageCallback(ClassID::Collider, kForceRecreateCollider, &ForceRecreateColliderMessage,
                                    kForceRecreateCollider.parameterClassID);
    handler.RegisterMessageCallback(ClassID::Collider, kOnTransformChanged, &TransformChangedMessage,
                                    kOnTransformChanged.parameterClassID);
}

// --- Messages ------------------------------------------------------------------------------------

void Collider::OnLayersChangedMessage(Object* receiver, int, const MessagePayload&)
{
    Collider& collider = *static_cast<Collider*>(receiver);
    GameObject* gameObject = collider.GetGameObjectPtr();
    // The game object's layer doubles as the shape's collision group, the same value
    // FinalizeCreate gives a new shape.
    if (collider.m_Shape != nullptr && gameObject != nullptr)
        collider.m_Shape->setGroup(NxCollisionGroup(gameObject->GetLayer()));
}

void Collider::ForceRecreateColliderMessage(Object* receiver, int, const MessagePayload&)
{
    // Only colliders that may have a shape get one: enabled, on an active game object, as
    // everywhere else a shape is created.
    Collider& collider = *static_cast<Collider*>(receiver);
    if (collider.m_Enabled && collider.IsActive())
        collider.Create(nullptr);
}

void Collider::TransformChangedMessage(Object* receiver, int, const MessagePayload& payload)
{
    // Off while the physics writes its own poses back.
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager != nullptr && !manager->GetColliderTransformMessagesEnabled())
        return;
    static_cast<Collider*>(receiver)->TransformChanged(payload.GetInt());
}

// --- Life cycle ----------------------------------------------------------------------------------

void Collider::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    GameObject* gameObject = GetGameObjectPtr();
    // Loading can turn a live collider into a disabled or inactive one, so an existing shape is
    // released here.
    if (gameObject == nullptr || !gameObject->IsActive() || !m_Enabled)
    {
        Cleanup();
        return;
    }
    if (m_Shape != nullptr)
    {
        // The stored reference is re-applied as it is, so a material that does not resolve yet
        // keeps its reference.
        m_Shape->setMaterial(NxMaterialIndex(GetMaterialIndex()));
        SetIsTrigger(m_IsTrigger);
        // SetIsTrigger can lead to an update of the attached body's mass, so the shape is looked
        // at again, and only a collider without one goes on to Create.
        if (m_Shape != nullptr)
            return;
    }
    Create(nullptr);
}

void Collider::Deactivate(int mode)
{
    Super::Deactivate(mode);
    Cleanup();
}

void Collider::SetEnabled(bool enabled)
{
    if (m_Enabled == enabled)
        return;
    m_Enabled = enabled;
    // Releasing first covers both directions: disabling ends here, and enabling starts without an
    // old shape.
    Cleanup();
    if (m_Shape == nullptr && m_Enabled && IsActive())
        Create(nullptr);
}

void Collider::Cleanup()
{
    if (m_Shape == nullptr)
        return;
    // Skeleton and actor are fetched while the shape still exists, since they can only be reached
    // through it.
    NxCCDSkeleton* skeleton = m_Shape->getCCDSkeleton();
    NxActor& actor = m_Shape->getActor();
    // An actor with user data belongs to a Rigidbody and may carry other shapes, so only this
    // shape is removed. Otherwise the actor was made for this collider alone and goes together
    // with its shape.
    if (actor.userData != nullptr)
        actor.releaseShape(*m_Shape);
    else
        actor.getScene().releaseActor(actor);
    // The skeleton is released after the shape that refers to it, as releasing a shape does not
    // free its skeleton.
    if (skeleton != nullptr)
    {
        if (NxPhysicsSDK* sdk = GetPhysicsSDK())
            sdk->releaseCCDSkeleton(*skeleton);
    }
    m_Shape = nullptr;
}

// Does nothing without a shape, so a disabled or inactive collider does not gain one by being
// rebuilt.
void Collider::ReCreate()
{
    if (m_Shape == nullptr)
        return;
    Cleanup();
    Create(nullptr);
}

// Can still return null: for a disabled or inactive collider, or when the creation fails.
NxShape* Collider::GetShapeCreatingIfNeeded()
{
    if (m_Shape == nullptr && m_Enabled && IsActive())
        Create(nullptr);
    return m_Shape;
}

// --- Creation ------------------------------------------------------------------------------------

Rigidbody* Collider::FindNewAttachedRigidbody(const Rigidbody* ignoreRigidbody)
{
    // The search starts at the collider's own game object and climbs through the parents, so the
    // nearest body wins. Bodies on inactive objects are passed over, and so is ignoreRigidbody,
    // which lets a collider be built as if that body were not there.
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return nullptr;
    Rigidbody* own = gameObject->GetComponent<Rigidbody>();
    if (own != nullptr && own != ignoreRigidbody && gameObject->IsActive())
        return own;
    Transform* transform = gameObject->GetComponent<Transform>();
    for (Transform* parent = transform != nullptr ? transform->GetParent() : nullptr; parent != nullptr;
         parent = parent->GetParent())
    {
        GameObject* parentObject = parent->GetGameObjectPtr();
        if (parentObject == nullptr)
            continue;
        Rigidbody* body = parentObject->GetComponent<Rigidbody>();
        if (body != nullptr && body != ignoreRigidbody && parentObject->IsActive())
            return body;
    }
    return nullptr;
}

Rigidbody* Collider::GetAttachedRigidbody()
{
    if (m_Shape == nullptr)
        return nullptr;
    // Null for a static collider, whose actor carries no user data.
    return static_cast<Rigidbody*>(m_Shape->getActor().userData);
}

// Completes the description, validates it and creates the shape; true means that m_Shape is set.
// The caller must have filled in the geometry. With setMaterial false the material index already
// in the description is kept.
bool Collider::FinalizeCreate(NxShapeDesc& desc, bool setMaterial, const Rigidbody* ignoreRigidbody)
{
    NxScene* scene = GetPhysicsScene();
    GameObject* gameObject = GetGameObjectPtr();
    if (scene == nullptr || gameObject == nullptr)
        return false;

    if (m_IsTrigger)
    {
        desc.shapeFlags |= NX_TRIGGER_ENABLE;
        if (!RaycastsHitTriggers())
            desc.shapeFlags |= NX_SF_DISABLE_RAYCASTING;
    }
    Rigidbody* body = FindNewAttachedRigidbody(ignoreRigidbody);
    // The way back from an SDK shape to its collider; Raycast reads it to fill in the hit.
    desc.userData = this;
    if (setMaterial)
        desc.materialIndex = NxMaterialIndex(GetMaterialIndex());
    desc.group = NxCollisionGroup(gameObject->GetLayer());

    // Validated before a body or an actor is touched, so bad geometry leaves nothing to undo.
    if (!desc.isValid())
    {
        ErrorStringObject(kIllegalParametersMessage, GetInstanceID());
        return false;
    }

    if (body != nullptr)
        return AttachToBody(desc, *body);

    NxActorDesc actorDesc;
    // An actor without a body description is static. It is created at the identity pose, and
    // UpdateStaticPose then moves the shape to the Transform.
    actorDesc.body = nullptr;
    actorDesc.globalPose.id();
    actorDesc.density = 0.0f;
    actorDesc.shapes.pushBack(&desc);
    NxActor* actor = scene->createActor(actorDesc);
    // An actor that came out without shapes is released again, so that it does not stay behind in
    // the scene.
    if (actor == nullptr || actor->getNbShapes() == 0)
    {
        if (actor != nullptr)
            scene->releaseActor(*actor);
        ErrorStringObject(kCouldNotCreateActorMessage, GetInstanceID());
        return false;
    }
    m_Shape = actor->getShapes()[0];
    UpdateStaticPose();
    int mask = gameObject->GetSupportedMessages();
    // A mask of -1 means that there is no collected value to use, so it is gathered now. The
    // contact group set from it decides which touches the actor reports.
    if (mask == -1)
        mask = gameObject->CollectSupportedMessages();
    OnMessageMaskChanged(mask);
    return true;
}

// Adds the shape to the body's actor at its pose relative to the body. Continuous collision needs
// a skeleton on the description before the shape is created. Triggers and raycast colliders do not
// change how the body's mass is distributed.
bool Collider::AttachToBody(NxShapeDesc& desc, Rigidbody& body)
{
    NxCCDSkeleton* skeleton = nullptr;
    if (body.GetCollisionDetectionMode() != 0)
    {
        // Mode 2 also sweeps against other moving shapes; the other nonzero modes only get the
        // skeleton.
        if (body.GetCollisionDetectionMode() == 2)
            desc.shapeFlags |= NX_SF_DYNAMIC_DYNAMIC_CCD;
        skeleton = CreateCCDSkeleton(0.5f);
        desc.ccdSkeleton = skeleton;
    }
    // No shape refers to the skeleton until createShape succeeds, so the failure paths have to
    // release it here or it would leak.
    auto fail = [&]() {
        if (skeleton != nullptr)
            if (NxPhysicsSDK* sdk = GetPhysicsSDK())
                sdk->releaseCCDSkeleton(*skeleton);
        return false;
    };
    // The body's actor must exist before a shape can be added to it.
    body.Create(true);
    NxActor* actor = body.GetActor();
    if (actor == nullptr)
    {
        ErrorStringObject(kCouldNotCreateActorMessage, GetInstanceID());
        return fail();
    }
    Transform* own = GetTransformPtr();
    GameObject* bodyObject = body.GetGameObjectPtr();
    Transform* bodyTransform = bodyObject != nullptr ? bodyObject->GetComponent<Transform>() : nullptr;
    Matrix4x4f pose;
    if (own == nullptr || bodyTransform == nullptr || !GetRelativePose(*own, *bodyTransform, pose))
        return fail();
    desc.localPose = ToNxMat34(pose);
    m_Shape = actor->createShape(desc);
    if (m_Shape == nullptr)
        return fail();
    // The body keeps its total mass; its distribution follows the shapes.
    if (!m_IsTrigger && GetClassID() != ClassID::RaycastCollider)
        actor->updateMassFromShapes(0, actor->getMass());
    return true;
}

// --- Poses ---------------------------------------------------------------------------------------

Transform* Collider::GetTransformPtr()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
}

bool Collider::GetRelativePose(Transform& colliderTransform, Transform& bodyTransform, Matrix4x4f& pose)
{
    // A collider on the body's own object needs no matrix product, and the exact identity keeps
    // rounding errors out of its pose.
    if (&colliderTransform == &bodyTransform)
    {
        pose.SetIdentity();
        return true;
    }
    Matrix4x4f world;
    // Only position and rotation go in, because an SDK pose has no scale. With neither rotated, a
    // collider at x = 3 on a body at x = 1 gets a local x of 2.
    world.SetTR(colliderTransform.GetPosition(), colliderTransform.GetRotation());
    return GetPoseRelativeToBody(world, bodyTransform, pose);
}

// For shapes centred on a point other than the Transform's origin. TransformPoint applies the
// scale to that offset, while the orientation comes from the rotation alone.
bool Collider::GetRelativePoseOfPoint(Transform& colliderTransform, const Vector3f& localPoint,
                                      Transform& bodyTransform, Matrix4x4f& pose)
{
    Matrix4x4f world;
    world.SetTR(colliderTransform.TransformPoint(localPoint), colliderTransform.GetRotation());
    return GetPoseRelativeToBody(world, bodyTransform, pose);
}

// The result must not be used when this returns false, although pose has been written by then. The
// test keeps infinities and NaN from reaching the SDK.
bool Collider::GetPoseRelativeToBody(const Matrix4x4f& worldPose, Transform& bodyTransform, Matrix4x4f& pose)
{
    MultiplyMatrices4x4(bodyTransform.GetWorldToLocalMatrixNoScale(), worldPose, pose);
    if (!IsAffinePartFinite(pose))
    {
        ErrorStringObject(kInvalidPoseMessage, GetInstanceID());
        return false;
    }
    return true;
}

void Collider::UpdateStaticPose()
{
    Transform* transform = GetTransformPtr();
    if (m_Shape == nullptr || transform == nullptr)
        return;
    m_Shape->setGlobalPose(ToNxMat34(transform->GetRotation(), transform->GetPosition()));
}

// Like UpdateStaticPose, but for an off-centre shape. A centre of (0, 1, 0) under a scale of 2,
// without rotation, lies 2 units above the Transform's position.
void Collider::UpdateStaticPoseFromCenter(const Vector3f& localCenter)
{
    Transform* transform = GetTransformPtr();
    if (m_Shape == nullptr || transform == nullptr)
        return;
    m_Shape->setGlobalPose(ToNxMat34(transform->GetRotation(), transform->TransformPoint(localCenter)));
}

// A new parent matters only if it leads to a different body. A shape cannot move between actors,
// so it is then rebuilt; when the body is the same, the shape stays.
void Collider::TransformChanged(int changeMask)
{
    if (m_Shape == nullptr || (changeMask & kColliderParentChanged) == 0)
        return;
    if (FindNewAttachedRigidbody(nullptr) != GetAttachedRigidbody())
        ReCreate();
}

// Returns the attached body, null for a static collider, so the caller can decide about the mass.
// When the relative pose cannot be computed the shape keeps its previous one.
Rigidbody* Collider::PlaceShapeAfterTransformChange()
{
    Rigidbody* body = GetAttachedRigidbody();
    if (body == nullptr)
        UpdateStaticPose();
    else
    {
        // A shape on a body's actor sits where the collider is relative to the body.
        Transform* own = GetTransformPtr();
        GameObject* bodyObject = body->GetGameObjectPtr();
        Transform* bodyTransform = bodyObject != nullptr ? bodyObject->GetComponent<Transform>() : nullptr;
        Matrix4x4f pose;
        if (own != nullptr && bodyTransform != nullptr && GetRelativePose(*own, *bodyTransform, pose))
            m_Shape->setLocalPose(ToNxMat34(pose));
    }
    return body;
}

// The order matters: the shape is placed and rescaled before the mass, which depends on both. A
// plain move without the force or scale bit skips the mass update.
void Collider::UpdateShapeAfterTransformChange(int changeMask)
{
    if (m_Shape == nullptr)
        return;
    Rigidbody* body = PlaceShapeAfterTransformChange();
    if (changeMask & kColliderScaleChanged)
        ScaleChanged();
    if (body != nullptr && (changeMask & (kColliderForceUpdate | kColliderScaleChanged)) != 0)
        UpdateAttachedBodyMass();
}

// A scale of one leaves sizes unchanged when they are multiplied by it, so callers need no case
// for a missing Transform.
Vector3f Collider::GetLossyScaleOrOne()
{
    Transform* transform = GetTransformPtr();
    return transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
}

// The mesh description only points at the caller's arrays, which must stay alive during the call.
// The points are packed Vector3f values, and each triangle is three 32-bit indices, 12 bytes
// apart. The caller has to release the returned skeleton, and null is possible.
NxCCDSkeleton* Collider::CreateCCDSkeletonFromMesh(const Vector3f* points, int pointCount, const uint32_t* triangles,
                                                   int triangleCount)
{
    NxPhysicsSDK* sdk = GetPhysicsSDK();
    if (sdk == nullptr)
        return nullptr;
    NxSimpleTriangleMesh mesh;
    mesh.numVertices = NxU32(pointCount);
    mesh.numTriangles = NxU32(triangleCount);
    mesh.pointStrideBytes = sizeof(Vector3f);
    mesh.triangleStrideBytes = 3 * sizeof(uint32_t);
    mesh.points = points;
    mesh.triangles = triangles;
    // Without the 16-bit flag the SDK reads the triangle indices as 32-bit values.
    mesh.flags = 0;
    return sdk->createCCDSkeleton(mesh);
}

void Collider::UpdateAttachedBodyMass()
{
    if (Rigidbody* body = GetAttachedRigidbody())
        body->UpdateMassDistribution();
}

// By default a collider has no skeleton, whatever size is asked for. AttachToBody accepts null and
// creates the shape without one.
NxCCDSkeleton* Collider::CreateCCDSkeleton(float)
{
    return nullptr;
}

// By default there are no texture coordinates, and the output is left untouched.
bool Collider::GetTextureCoordinateOfPoint(const Vector3f&, Vector2f&)
{
    return false;
}

// --- Material, trigger, groups ----------------------------------------------------------------

PhysicMaterial* Collider::GetSharedMaterial() const
{
    return m_Material.Resolve();
}

int Collider::GetMaterialIndex()
{
    PhysicMaterial* material = m_Material.Resolve();
    // Index 0 is the SDK's default material.
    if (material == nullptr)
        return 0;
    // A material whose SDK material could not be made uses the default.
    const int index = material->GetMaterialIndex();
    return index > 0 ? index : 0;
}

// The reference is stored even without a shape, and GetMaterialIndex resolves it when a shape is
// created.
void Collider::SetMaterial(PhysicMaterial* material)
{
    m_Material = PPtr<PhysicMaterial>(material);
    if (m_Shape != nullptr)
        m_Shape->setMaterial(NxMaterialIndex(GetMaterialIndex()));
}

void Collider::SetIsTrigger(bool trigger)
{
    m_IsTrigger = trigger;
    if (m_Shape == nullptr)
        return;
    // These three flags together are the NX_TRIGGER_ENABLE that FinalizeCreate sets, so a changed
    // shape ends up like a newly created one.
    m_Shape->setFlag(NX_TRIGGER_ON_ENTER, trigger);
    m_Shape->setFlag(NX_TRIGGER_ON_LEAVE, trigger);
    m_Shape->setFlag(NX_TRIGGER_ON_STAY, trigger);
    // The manager's setting is read at this moment; a shape does not follow a later change of it
    // by itself.
    m_Shape->setFlag(NX_SF_DISABLE_RAYCASTING, trigger && !RaycastsHitTriggers());
    // Triggers do not count for a body's mass.
    if (GetAttachedRigidbody() != nullptr)
        UpdateAttachedBodyMass();
}

// The contact-report actor groups: 0 no report, 1 start and end of touch, 2 also every touching
// step.
int Collider::ContactGroupFromMessageMask(int mask)
{
    // Bit 0 is tested first because it asks for the most: masks 1 and 3 give group 2, mask 2 gives
    // 1, and mask 4 gives 0.
    if (mask & 1)
        return 2;
    if (mask & 2)
        return 1;
    return 0;
}

void Collider::OnMessageMaskChanged(int newMask)
{
    if (m_Shape == nullptr)
        return;
    NxActor& actor = m_Shape->getActor();
    // The group belongs to the whole actor, so a collider sets it only on its own static actor and
    // leaves a body's actor alone.
    if (actor.userData == nullptr)
        actor.setGroup(NxActorGroup(ContactGroupFromMessageMask(newMask)));
}

// --- Bounds and queries --------------------------------------------------------------------------

AABB Collider::GetWorldBounds()
{
    if (m_Shape != nullptr)
    {
        NxBounds3 bounds;
        m_Shape->getWorldBounds(bounds);
        return ToAABB(bounds);
    }
    // Without a shape the bounds are a box of zero size at the Transform's position.
    Transform* transform = GetTransformPtr();
    return AABB(transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f),
                Vector3f(0.0f, 0.0f, 0.0f));
}

Vector3f Collider::ClosestPointOnBounds(const Vector3f& point, float& squaredDistance)
{
    if (m_Shape != nullptr)
    {
        NxBounds3 bounds;
        m_Shape->getWorldBounds(bounds);
        Vector3f closest;
        ClosestPointOnAABB(point, ToAABB(bounds), closest, squaredDistance);
        return closest;
    }
    Transform* transform = GetTransformPtr();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    // Without a shape the position itself is the closest point. For a collider at the origin and
    // the point (3, 4, 0) the squared distance is 25.
    squaredDistance = SqrMagnitude(position - point);
    return position;
}

// Tests the ray against this shape alone. The hit is written only when the result is true.
bool Collider::Raycast(const Ray& ray, float distance, RaycastHit& hit)
{
    if (m_Shape == nullptr)
        return false;
    // The largest finite float stands in for infinity, so the SDK gets a finite length.
    if (distance == std::numeric_limits<float>::infinity())
        distance = 3.4028235e38f;
    NxRaycastHit sdkHit;
    // The SDK fills in only the fields asked for, so a field copied below needs its hint here.
    const NxU32 allHints = NX_RAYCAST_SHAPE | NX_RAYCAST_IMPACT | NX_RAYCAST_NORMAL | NX_RAYCAST_FACE_INDEX |
                           NX_RAYCAST_DISTANCE | NX_RAYCAST_UV | NX_RAYCAST_FACE_NORMAL | NX_RAYCAST_MATERIAL;
    // The final false asks for the nearest hit rather than the first one found.
    if (!m_Shape->raycast(NxRay(ToNxVec3(ray.GetOrigin()), ToNxVec3(ray.GetDirection())), distance, allHints, sdkHit,
                          false))
        return false;
    hit.point = ToVector3f(sdkHit.worldImpact);
    hit.normal = ToVector3f(sdkHit.worldNormal);
    hit.faceID = sdkHit.faceID;
    hit.distance = sdkHit.distance;
    hit.u = sdkHit.u;
    hit.v = sdkHit.v;
    hit.collider = static_cast<Collider*>(sdkHit.shape != nullptr ? sdkHit.shape->userData : nullptr);
    return true;
}
