/*
 * Drives a capsule controller of the physics SDK for each live component. Create turns the stored
 * dimensions and the Transform into an SDK descriptor, Move sends one motion to the controller and
 * writes the result back to the Transform silently, and TransformChanged carries outside edits the
 * other way. The manager, the hit report and the list of live controllers are shared by all
 * components, so the manager must exist before Create can build anything. Touched shapes collect
 * in the shared report during a move and reach script handlers after it, when the component may be
 * destroyed or rebuilt under Move's feet.
 */
#include "Runtime/Dynamics/CharacterController.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsSDK/NxController.h"
#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(CharacterController)
IMPLEMENT_OBJECT_SERIALIZE(CharacterController)

namespace
{
// Floor for the sizes given to the SDK, so that a zero scale still yields a positive radius and
// height.
constexpr float kMinDimension = 0.00001f;
constexpr float kDegreesToRadians = 2.0f * 3.1415927f / 360.0f;

// Hits of the running move, appended by the SDK's hit report and delivered after the move.
class ControllerHitReport : public NxUserControllerHitReport
{
public:
    // Runs inside the SDK's move, so it merely records; DeliverHits sends the messages once the
    // move has returned.
    NxControllerAction onShapeHit(const NxControllerShapeHit& hit) override
    {
        // Create stores the component in the controller's user data, which is what this cast
        // relies on.
        CharacterController* controller =
            hit.controller != nullptr ? static_cast<CharacterController*>(hit.controller->getUserData()) : nullptr;
        GameObject* gameObject = controller != nullptr ? controller->GetGameObjectPtr() : nullptr;
        // Without a receiver for the message no record is made, and DeliverHits then returns
        // early.
        if (gameObject == nullptr || !gameObject->HasMessageReceiver(kOnControllerColliderHit))
            return NX_ACTION_NONE;
        Collider* collider = hit.shape != nullptr ? static_cast<Collider*>(hit.shape->userData) : nullptr;
        // A shape without a collider is recorded with instance ID 0.
        records.push_back({collider != nullptr ? collider->GetInstanceID() : InstanceID(0),
                           Vector3f(float(hit.worldPos.x), float(hit.worldPos.y), float(hit.worldPos.z)),
                           ToVector3f(hit.worldNormal), ToVector3f(hit.dir), hit.length});
        return NX_ACTION_NONE;
    }
    NxControllerAction onControllerHit(const NxControllersHit&) override { return NX_ACTION_NONE; }

    std::vector<ControllerHitRecord> records;
};

NxControllerManager* gControllerManager = nullptr;
ControllerHitReport gHitReport;
// Create adds a component once its controller exists and Cleanup takes it out; SyncAllTransforms
// walks this list.
IntrusiveList<CharacterController> gControllers;
ControllerHitConverter gHitConverter = nullptr;
// While the transforms are synchronised the controllers ignore their own moves.
bool gSyncingTransforms = false;
}

void SetControllerHitConverter(ControllerHitConverter converter)
{
    // With no converter installed the message is still sent, carrying a null object.
    gHitConverter = converter;
}

void CharacterController::CreateControllerManager()
{
    if (gControllerManager == nullptr)
        gControllerManager = NxCreateControllerManager(nullptr);
}

void CharacterController::ReleaseControllerManager()
{
    // Pending hits and the list go before the manager does. A component cleaned up after this
    // finds no manager and just drops its pointers.
    gHitReport.records.clear();
    gControllers.Clear();
    if (gControllerManager != nullptr)
        NxReleaseControllerManager(gControllerManager);
    gControllerManager = nullptr;
}

CharacterController::CharacterController(MemoryLabel& label, CreationMode mode)
    : Collider(label, mode),
      m_Controller(nullptr),
      m_MinMoveDistance(0.0f),
      m_SkinWidth(0.08f),
      m_SlopeLimit(45.0f),
      m_StepOffset(0.3f),
      m_Height(2.0f),
      m_Radius(0.3f),
      m_Center(0.0f, 0.0f, 0.0f),
      m_DetectCollisions(true),
      m_VerticalSpeed(0.0f),
      m_Velocity(0.0f, 0.0f, 0.0f),
      m_LastHorizontalSpeed(0.0f, 0.0f, 0.0f),
      m_CollisionFlags(0),
      m_ListNode(this)
{
}

CharacterController::~CharacterController()
{
    CharacterController::Cleanup();
}

// Restores the serialized settings alone. Collision detection, speeds and flags stay, and the
// fields are written directly rather than through the setters.
void CharacterController::Reset()
{
    Super::Reset();
    m_MinMoveDistance = 0.0f;
    m_SkinWidth = 0.08f;
    m_SlopeLimit = 45.0f;
    m_StepOffset = 0.3f;
    m_Height = 2.0f;
    m_Radius = 0.3f;
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

void CharacterController::ResetFromContext()
{
    Super::ResetFromContext();
    GameObject* gameObject = GetGameObjectPtr();
    AABB bounds;
    if (gameObject != nullptr && GetColliderSourceBounds(*gameObject, bounds))
    {
        // The far side of the bounds from the pivot, not the extents alone; the centre is kept.
        const Vector3f& center = bounds.GetCenter();
        const Vector3f& extent = bounds.GetExtent();
        // With bounds centred at (0.2, 1, 0) and extents (0.5, 1, 0.4), the radius is max(0.4,
        // 0.7) = 0.7 and the height is (1 + 1) * 2 = 4.
        SetRadius(std::max(extent.z + center.z, extent.x + center.x));
        SetHeight((extent.y + center.y) * 2.0f);
    }
    else
    {
        // Without source bounds the radius becomes 0.5, not the 0.3 that Reset gives.
        SetRadius(0.5f);
        SetHeight(2.0f);
    }
}

void CharacterController::AfterLoad(int loadMode)
{
    // Create first cleans up whatever controller is there, so loading over a live component
    // replaces it with one built from the new values.
    if (IsActive())
        Create(nullptr);
    Super::AfterLoad(loadMode);
}

Vector3f CharacterController::GetWorldCenter()
{
    Transform* transform = GetTransformPtr();
    return transform != nullptr ? transform->TransformPoint(m_Center) : m_Center;
}

// The larger horizontal scale widens the capsule, and the SDK height leaves out the two round
// caps. Radius 0.3 and height 2 under scale (1, 1, 2) give radius 0.6 and height 2 - 1.2 = 0.8.
void CharacterController::GetScaledRadiusAndHeight(float& radius, float& height)
{
    const Vector3f scale = GetLossyScaleOrOne();
    const float unclamped = m_Radius * std::max(std::fabs(scale.x), std::fabs(scale.z));
    radius = std::max(unclamped, kMinDimension);
    const float full = std::max(std::fabs(m_Height * scale.y), kMinDimension);
    // A capsule no taller than its diameter would come out at zero or below, so it is clamped and
    // ends up practically a sphere.
    height = std::max(full - 2.0f * unclamped, kMinDimension);
}

// Builds the controller anew from the current fields. When the manager, scene or game object is
// missing it returns before Cleanup, leaving an existing controller in place.
void CharacterController::Create(const Rigidbody*)
{
    NxScene* scene = GetPhysicsScene();
    GameObject* gameObject = GetGameObjectPtr();
    if (gControllerManager == nullptr || scene == nullptr || gameObject == nullptr)
        return;
    NxCapsuleControllerDesc desc;
    const Vector3f centre = GetWorldCenter();
    desc.position = NxExtendedVec3(centre.x, centre.y, centre.z);
    // The SDK takes the cosine of the limit: 45 degrees becomes about 0.707, and anything past 90
    // degrees is held at 0.
    desc.slopeLimit = std::max(0.0f, std::cos(m_SlopeLimit * kDegreesToRadians));
    desc.skinWidth = m_SkinWidth;
    desc.stepOffset = m_StepOffset;
    desc.callback = &gHitReport;
    desc.interactionFlag = 2;
    desc.userData = this;
    GetScaledRadiusAndHeight(desc.radius, desc.height);
    desc.climbingMode = CLIMB_CONSTRAINED;
    // The old controller has to be released before m_Controller is overwritten, and its list node
    // unlinked before it is added again below.
    CharacterController::Cleanup();
    m_Controller = gControllerManager->createController(scene, desc);
    // A description the SDK refuses (a negative skin width or step offset from data) leaves the
    // component without a controller; moves then do nothing.
    if (m_Controller == nullptr)
        return;
    NxActor* actor = m_Controller->getActor();
    // The shape belongs to the controller's actor, which is why Cleanup forgets it without
    // releasing it separately.
    m_Shape = actor->getShapes()[0];
    // Lets onShapeHit find this component as the collider when another controller runs into it.
    m_Shape->userData = this;
    m_Shape->setGroup(NxCollisionGroup(gameObject->GetLayer()));
    // The descriptor carries no such setting, so every new controller needs it applied again.
    m_Controller->setCollision(m_DetectCollisions);
    gControllers.PushBack(m_ListNode);
}

// Leaves the component without controller, shape or list entry; a second call changes nothing
// further.
void CharacterController::Cleanup()
{
    m_ListNode.RemoveFromList();
    if (m_Controller != nullptr && gControllerManager != nullptr)
        gControllerManager->releaseController(*m_Controller);
    m_Controller = nullptr;
    m_Shape = nullptr;
}

void CharacterController::ScaleChanged()
{
    if (m_Controller == nullptr)
        return;
    float radius, height;
    GetScaledRadiusAndHeight(radius, height);
    m_Controller->setRadius(radius);
    m_Controller->setHeight(height);
}

void CharacterController::TransformChanged(int changeMask)
{
    // Without this guard the notified writes of SyncAllTransforms would come back here and zero
    // the vertical speed, so a fall would never gather speed.
    if (gSyncingTransforms)
        return;
    Super::TransformChanged(changeMask);
    if (m_Controller == nullptr)
        return;
    if (changeMask & kColliderScaleChanged)
        ScaleChanged();
    if (changeMask & kColliderPositionChanged)
    {
        // An outside change of position counts as a teleport: the capsule is put there directly
        // and a fall starts again from rest.
        const Vector3f centre = GetWorldCenter();
        m_Controller->setPosition(NxExtendedVec3(centre.x, centre.y, centre.z));
        m_VerticalSpeed = 0.0f;
    }
}

void CharacterController::PlaceTransform(const Vector3f& centre, bool notify)
{
    Transform* transform = GetTransformPtr();
    if (transform == nullptr)
        return;
    // The bracket is the world offset from pivot to capsule centre. With the pivot at (0, 5, 0)
    // and an offset of (0, 1, 0), a target centre of (3, 7, 0) gives position (3, 6, 0).
    const Vector3f position = centre - (transform->TransformPoint(m_Center) - transform->GetPosition());
    if (notify)
        transform->SetPosition(position);
    else
    {
        transform->SetPositionSilently(position);
        transform->InvalidateTransformCache();
    }
}

void CharacterController::DeliverHits()
{
    // The records are taken out first: a Move from a handler fills and empties the shared array
    // without touching the ones being delivered.
    std::vector<ControllerHitRecord> hits;
    hits.swap(gHitReport.records);
    if (hits.empty())
        return;
    // The previous state is restored rather than cleared, so a nested delivery, from a handler
    // that calls Move, does not lift the ban while the outer loop still runs.
    const bool wasForbidden = IsImmediateDestructionForbidden();
    SetImmediateDestructionForbidden(true);
    const InstanceID self = GetInstanceID();
    for (const ControllerHitRecord& hit : hits)
    {
        // A handler may have destroyed this component, so it is looked up by ID before its members
        // are used again.
        if (Object::FindByInstanceID(self) == nullptr)
            break;
        void* managed = gHitConverter != nullptr ? gHitConverter(*this, hit) : nullptr;
        SendMessageToGameObject(kOnControllerColliderHit,
                                MessagePayload::FromRecord(MessageIdentifier::kControllerHitParameter, managed));
    }
    SetImmediateDestructionForbidden(wasForbidden);
}

int CharacterController::Move(const Vector3f& motion)
{
    // Without a controller nothing changes, and the flags and velocity of the last move remain.
    if (m_Controller == nullptr)
        return 0;
    const NxExtendedVec3 start = m_Controller->getDebugPosition();
    m_Controller->reportSceneChanged();
    GameObject* gameObject = GetGameObjectPtr();
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // The layer's row of the collision matrix selects what the move collides with; a layer outside
    // the matrix collides with every group.
    NxU32 groups = 0xFFFFFFFFu;
    if (gameObject != nullptr && manager != nullptr && gameObject->GetLayer() < manager->GetLayerCollisionMatrix().size())
        groups = manager->GetLayerCollisionMatrix()[gameObject->GetLayer()];
    NxU32 flags = 0;
    m_Controller->move(ToNxVec3(motion), groups, m_MinMoveDistance, flags, 1.0f);
    // The controller may be gone after the handlers ran; its results are read first.
    NxController* controller = m_Controller;
    const NxExtendedVec3 end = controller->getDebugPosition();
    const InstanceID self = GetInstanceID();
    DeliverHits();
    // Once the component is gone only locals may be used, so the flags are returned and no member
    // is written.
    if (Object::FindByInstanceID(self) == nullptr)
        return int(flags);
    // Stored after delivery: a handler that asks IsGrounded still gets the answer of the previous
    // move.
    m_CollisionFlags = flags;
    // Landing ends the fall, so speed does not build up while standing; an upward speed is kept.
    if ((flags & kCollidedBelow) && m_VerticalSpeed < 0.0f)
        m_VerticalSpeed = 0.0f;
    TimeManager* time = GetTimeManagerPtr();
    const float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
    // A displacement of 0.1 in 0.02 seconds gives a velocity of 5. With a delta time near zero the
    // raw displacement is stored instead of dividing.
    const float inverse = dt > 0.00001f ? 1.0f / dt : 1.0f;
    m_Velocity = Vector3f(float(end.x - start.x), float(end.y - start.y), float(end.z - start.z)) * inverse;
    // If a handler released or rebuilt the controller, for example through SetCenter, the end
    // position belongs to the old one and the Transform is left alone.
    if (m_Controller == controller)
        PlaceTransform(Vector3f(float(end.x), float(end.y), float(end.z)), false);
    return int(flags);
}

// The vertical part of the speed is ignored. Steering counts on the ground alone: in the air the
// last grounded horizontal speed carries on.
bool CharacterController::SimpleMove(const Vector3f& speed)
{
    TimeManager* time = GetTimeManagerPtr();
    PhysicsManager* manager = GetPhysicsManagerPtr();
    const float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
    const float gravity = manager != nullptr ? manager->GetGravity().y : -9.81f;
    // Added even while grounded, which presses the capsule down so that Move keeps reporting
    // ground contact. From rest, at -9.81 and 0.02 seconds, the speed becomes -0.1962 and the step
    // -0.003924.
    m_VerticalSpeed += gravity * dt;
    // This reads the flags of the previous move, while the return value below reflects the new
    // one.
    if (IsGrounded())
        m_LastHorizontalSpeed = Vector3f(speed.x, m_VerticalSpeed, speed.z);
    Move(Vector3f(m_LastHorizontalSpeed.x, m_VerticalSpeed, m_LastHorizontalSpeed.z) * dt);
    return IsGrounded();
}

void CharacterController::SyncAllTransforms()
{
    if (gControllerManager == nullptr)
        return;
    gSyncingTransforms = true;
    // The controllers are updated first, so that the filtered positions read below are current.
    gControllerManager->updateControllers();
    for (CharacterController* controller : gControllers)
    {
        if (controller->m_Controller == nullptr)
            continue;
        const NxExtendedVec3& p = controller->m_Controller->getFilteredPosition();
        // Move wrote its positions silently; this write notifies, so others can react to the
        // movement.
        controller->PlaceTransform(Vector3f(float(p.x), float(p.y), float(p.z)), true);
    }
    gSyncingTransforms = false;
}

void CharacterController::SetRadius(float radius)
{
    m_Radius = radius;
    // A new radius changes the SDK height too: at height 2, going from 0.3 to 0.5 shrinks the
    // cylinder from 1.4 to 1.
    ScaleChanged();
}

void CharacterController::SetHeight(float height)
{
    m_Height = height;
    ScaleChanged();
}

void CharacterController::SetCenter(const Vector3f& center)
{
    m_Center = center;
    // The Transform stays put while the capsule shifts, so a live controller is rebuilt at the new
    // world centre.
    if (m_Controller != nullptr)
        Create(nullptr);
}

void CharacterController::SetSlopeLimit(float degrees)
{
    m_SlopeLimit = degrees;
    // The limit is passed in the descriptor, so a live controller has to be rebuilt to take it.
    if (m_Controller != nullptr)
        Create(nullptr);
}

void CharacterController::SetStepOffset(float offset)
{
    m_StepOffset = offset;
    if (m_Controller != nullptr)
        m_Controller->setStepOffset(offset);
}

void CharacterController::SetDetectCollisions(bool detect)
{
    // Kept in the field as well, because Create applies it to each new controller; it is not
    // serialized.
    m_DetectCollisions = detect;
    if (m_Controller != nullptr)
        m_Controller->setCollision(detect);
}
