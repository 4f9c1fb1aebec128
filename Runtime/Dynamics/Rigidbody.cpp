/*
 * Ties a component to one SDK actor, which lives either in the main scene or in the inactive one.
 * Serialized fields seed the actor in Create; from then on most getters read the actor, while
 * setters write both the field, where there is one, and the actor. Transform changes are pushed to
 * the actor by TransformChanged, which teleports dynamic bodies and gives kinematic ones a target
 * to move to. Moving between scenes means a new actor: the body state is saved, the old actor
 * released and its colliders created anew. Without an actor, getters return the field or a neutral
 * value.
 */
#include "Runtime/Dynamics/Rigidbody.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(Rigidbody)
IMPLEMENT_OBJECT_SERIALIZE(Rigidbody)

namespace
{
constexpr float kWakeCounter = 0.4f;
constexpr float kBodyInfiniteSweep = 1000000.0f;

// Scripts' collision messages choose the contact-report group: 2 every touching step, 1 start
// and end only, 0 none.
NxActorGroup ContactGroupFromMessageMask(int mask)
{
    // This bit is tested first, so a mask with both bits, 3, gives group 2.
    if (mask & 1)
        return 2;
    if (mask & 2)
        return 1;
    return 0;
}

Quaternionf ToQuaternion(const NxQuat& q)
{
    return Quaternionf(q.x, q.y, q.z, q.w);
}

bool ColliderHandlingOff()
{
    // Without a manager the handling counts as on, so Transform changes still reach the actor.
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager != nullptr && !manager->GetColliderTransformMessagesEnabled();
}

// Shared by all bodies: SweepTestAll returns a reference to it, so a result holds only until the
// next call, whichever body makes it. Callers that need it longer must copy it.
std::vector<RaycastHit> gSweepTestAllHits;
}

Rigidbody::Rigidbody(MemoryLabel& label, CreationMode mode)
    : Component(label, mode),
      m_DepthNode(this),
      m_Actor(nullptr),
      m_Mass(1.0f),
      m_Drag(0.0f),
      m_AngularDrag(0.05f),
      m_InMainScene(false),
      m_AutomaticMassDistribution(true),
      m_UseGravity(true),
      m_IsKinematic(false),
      m_Constraints(0),
      m_CollisionDetection(0),
      m_AppliedCollisionDetection(0),
      m_Interpolate(0),
      m_KinematicMoveMark(0),
      m_Interpolation(nullptr)
{
}

Rigidbody::~Rigidbody()
{
    // With false the colliders lose their shapes and are not built again for a body that is going
    // away.
    ReleaseActor(false);
    m_DepthNode.RemoveFromList();
}

void Rigidbody::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(ClassID::Rigidbody, kOnTransformChanged, &TransformChangedMessage,
                                                kOnTransformChanged.parameterClassID);
}

void Rigidbody::TransformChangedMessage(Object* receiver, int, const MessagePayload& payload)
{
    static_cast<Rigidbody*>(receiver)->TransformChanged(payload.GetInt());
}

Transform* Rigidbody::GetTransformPtr()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
}

bool Rigidbody::IsKinematicActor() const
{
    // Asks the actor, not m_IsKinematic, so the answer is false while there is no actor.
    return m_Actor != nullptr && m_Actor->readBodyFlag(NX_BF_KINEMATIC);
}

void Rigidbody::SkipInterpolation()
{
    if (m_Interpolation != nullptr)
        m_Interpolation->skip = 1;
}

// --- Life cycle ----------------------------------------------------------------------------------

void Rigidbody::Create(bool inMainScene)
{
    NxScene* scene = inMainScene ? GetPhysicsScene() : GetInactivePhysicsScene();
    if (scene == nullptr)
        return;
    // Already in the wanted scene: the actor, its shapes and its joints are kept. AfterLoad relies
    // on this when it runs again on a live body.
    if (m_Actor != nullptr && m_InMainScene == inMainScene)
        return;

    NxBodyDesc body;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // Only a starting value: for a scene move, the saved body state is written into the same
    // descriptor below.
    body.solverIterationCount = NxU32(manager != nullptr ? manager->GetSolverIterationCount() : 6);
    if (m_Actor != nullptr)
    {
        // The body state (velocities, mass, flags ...) survives the move between scenes.
        m_Actor->saveBodyToDesc(body);
        // The state must be saved before this call, since it destroys the actor. It also clears
        // m_Actor, so the colliders are created again while this body has none.
        ReleaseActor(true);
    }
    else
    {
        // The new actor has no shapes to derive mass properties from, so mass and a unit inertia
        // are given outright and the density below stays 0. UpdateMassDistribution replaces the
        // inertia once there are solid shapes.
        body.massSpaceInertia = NxVec3(1, 1, 1);
        body.mass = m_Mass;
        body.linearDamping = m_Drag;
        body.angularDamping = m_AngularDrag;
        if (!m_UseGravity)
            body.flags |= NX_BF_DISABLE_GRAVITY;
        if (m_IsKinematic)
            body.flags |= NX_BF_KINEMATIC;
        // Constraint bits have the same values as the SDK's body flags and can be merged directly.
        // The mask keeps a stray bit in the field from switching on some other flag.
        body.flags |= NxU32(m_Constraints & kConstraintsMask);
        // The descriptor's default flags; without an energy threshold bodies sleep by their speeds.
        body.flags |= NX_BF_ENERGY_SLEEP_TEST;
    }
    NxActorDesc desc;
    desc.body = &body;
    desc.density = 0;
    // The way back from an SDK actor to its component.
    desc.userData = this;
    m_Actor = scene->createActor(desc);
    m_InMainScene = inMainScene;
    if (m_Actor != nullptr && inMainScene)
    {
        GameObject* gameObject = GetGameObjectPtr();
        if (gameObject != nullptr)
        {
            // -1 stands for a mask that has not been collected yet; it is collected now, as the
            // contact group depends on it.
            int mask = gameObject->GetSupportedMessages();
            if (mask == -1)
                mask = gameObject->CollectSupportedMessages();
            OnMessageMaskChanged(mask);
        }
    }
    // ReleaseActor dropped the record along with the old actor, so a body that interpolates gets a
    // new one here, provided it is in the main scene.
    UpdateInterpolationRecord();
}

void Rigidbody::ReleaseActor(bool recreateColliders)
{
    if (m_Actor != nullptr)
    {
        // The colliders are gathered before the first Cleanup, so that the actor's shape array is
        // not walked while shapes are being taken away.
        std::vector<Collider*> colliders;
        for (NxU32 i = 0; i < m_Actor->getNbShapes(); ++i)
            if (Collider* collider = ColliderOfShape(m_Actor->getShapes()[i]))
                colliders.push_back(collider);
        for (Collider* collider : colliders)
            collider->Cleanup();
        NxActor* actor = m_Actor;
        // Cleared before joints, actor and colliders are dealt with: whatever asks this body in
        // the meantime finds no actor instead of a dying one.
        m_Actor = nullptr;
        // Joints on the actor would go with it behind their components' backs.
        Joint::ReleaseJointsOfActor(*actor);
        actor->getScene().releaseActor(*actor);
        if (recreateColliders)
        {
            // Only colliders that are enabled and active get a shape again. This body is passed as
            // the one to ignore, so they do not attach themselves to it.
            for (Collider* collider : colliders)
                if (collider->GetEnabled() && collider->IsActive())
                    collider->Create(this);
        }
        delete m_Interpolation;
        m_Interpolation = nullptr;
        // The old shapes are gone, so the wanted mode counts as applied. SetCollisionDetectionMode
        // with the same mode then returns early instead of rebuilding the colliders.
        m_AppliedCollisionDetection = m_CollisionDetection;
    }
    // Outside the block, so that a body without an actor leaves the depth list as well.
    m_DepthNode.RemoveFromList();
}

void Rigidbody::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    GameObject* gameObject = GetGameObjectPtr();
    const bool active = gameObject != nullptr && gameObject->IsActive();
    // An inactive body gets an actor too, in the inactive scene, so its properties can be set
    // before it is activated.
    Create(active);
    if (m_Actor == nullptr)
        return;
    // On a load from disk Create has filled a new actor from the fields. In the other cases the
    // actor may be older than the field values, so each one is pushed to it again.
    if ((loadMode & kAfterLoadFromDisk) == 0)
    {
        if (m_IsKinematic)
            m_Actor->raiseBodyFlag(NX_BF_KINEMATIC);
        else
            m_Actor->clearBodyFlag(NX_BF_KINEMATIC);
        UpdateInterpolationRecord();
        m_KinematicMoveMark = 0;
        if (m_AutomaticMassDistribution)
            UpdateMassDistribution();
        else
            m_Actor->setMass(m_Mass);
        m_Actor->setLinearDamping(m_Drag);
        m_Actor->setAngularDamping(m_AngularDrag);
        SetUseGravity(m_UseGravity);
        SetCollisionDetectionMode(m_CollisionDetection);
        SetConstraints(m_Constraints);
    }
    UpdateInterpolationRecord();
    // Comes after the kinematic flag is settled, because SetActorPoseFromTransform also sets a
    // move target and the mark for a kinematic actor.
    if (active)
        SetActorPoseFromTransform();
    if (!m_IsKinematic)
        m_KinematicMoveMark = 0;
    // Colliders already on the hierarchy join a body that is activated or added at run time.
    if (loadMode & (kAfterLoadActivate | kAfterLoadInstantiate))
    {
        if (Transform* transform = GetTransformPtr())
            transform->SendMessageToHierarchy(kForceRecreateCollider, MessagePayload());
    }
    // Last, since the order needs both an actor in the main scene and the Transform.
    UpdateDepthOrder();
}

void Rigidbody::Deactivate(int mode)
{
    // Unless the mode is 3, the actor moves to the inactive scene, and its velocities and mass
    // come back with it on activation.
    Super::Deactivate(mode);
    if (mode != 3)
        Create(false);
    // Create takes the body off the list only when it really moves the actor. This covers mode 3
    // and a body that was already inactive.
    m_DepthNode.RemoveFromList();
}

void Rigidbody::Reset()
{
    Super::Reset();
    // Without an actor the defaults go straight into the fields, and a later Create picks them up.
    // With one, the setters below keep field and actor equal.
    if (m_Actor == nullptr)
    {
        m_Mass = 1.0f;
        m_Drag = 0.0f;
        m_AngularDrag = 0.05f;
        m_UseGravity = true;
        m_IsKinematic = false;
        m_Constraints = 0;
        m_CollisionDetection = 0;
        m_Interpolate = 0;
        return;
    }
    SetMass(1.0f);
    SetAngularDrag(0.05f);
    SetDrag(0.0f);
    SetConstraints(0);
    SetIsKinematic(false);
    m_KinematicMoveMark = 0;
    SetUseGravity(true);
    SetCollisionDetectionMode(0);
    m_Interpolate = 0;
    UpdateInterpolationRecord();
}

void Rigidbody::UpdateMassDistribution()
{
    if (m_Actor == nullptr || !m_AutomaticMassDistribution)
        return;
    // Looks for one shape that may carry mass. One is enough, because the SDK call then works over
    // the whole actor: with a trigger first and a box second, the box is found on the second turn
    // and the call is made once.
    for (NxU32 i = 0; i < m_Actor->getNbShapes(); ++i)
    {
        NxShape* shape = m_Actor->getShapes()[i];
        Collider* collider = ColliderOfShape(shape);
        if ((shape->getFlags() & NX_TRIGGER_ENABLE) != 0 ||
            (collider != nullptr && collider->GetClassID() == ClassID::RaycastCollider))
            continue;
        // Density 0 with a total mass makes the SDK scale the shapes' mass to m_Mass and derive
        // centre and inertia from their form.
        m_Actor->updateMassFromShapes(0, m_Mass);
        return;
    }
    // Only triggers: the mass sits at the body's origin.
    m_Actor->setMass(m_Mass);
    // Also reached with no shapes at all or with nothing but raycast colliders. Centre and inertia
    // are set too, so that values from shapes now gone do not linger.
    m_Actor->setCMassOffsetLocalPosition(NxVec3(0, 0, 0));
    m_Actor->setMassSpaceInertiaTensor(NxVec3(1, 1, 1));
}

void Rigidbody::UpdateInterpolationRecord()
{
    // A record exists only for an interpolating body with an actor in the main scene. Whenever one
    // of these conditions ends, this method has to run again to drop it.
    if (m_Interpolate == kRigidbodyInterpolateNone || m_Actor == nullptr || !m_InMainScene)
    {
        delete m_Interpolation;
        m_Interpolation = nullptr;
        return;
    }
    // The record does not store the mode, so switching from one interpolating mode to another
    // keeps it.
    if (m_Interpolation != nullptr)
        return;
    // This body owns the record and deletes it; the manager is only given a reference.
    m_Interpolation = new RigidbodyInterpolation();
    m_Interpolation->body = this;
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->AddInterpolatedBody(*m_Interpolation);
}

void Rigidbody::UpdateDepthOrder()
{
    // Taken off first, as the body may still be listed under the depth of an earlier parent.
    m_DepthNode.RemoveFromList();
    Transform* transform = GetTransformPtr();
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // The key is the number of ancestors: 0 for a root, 2 for a grandchild. A body in the inactive
    // scene stays unlisted.
    if (m_Actor != nullptr && m_InMainScene && transform != nullptr && manager != nullptr)
        manager->AddBodyByDepth(transform->CountAncestors(), m_DepthNode);
}

void Rigidbody::SetActorPoseFromTransform()
{
    Transform* transform = GetTransformPtr();
    if (m_Actor == nullptr || transform == nullptr)
        return;
    const NxMat34 pose = ToNxMat34(transform->GetRotation(), transform->GetPosition());
    // For a kinematic actor the jump alone is not enough: a target left from an earlier move would
    // pull it back on the next step, so the target is set to the same pose.
    m_Actor->setGlobalPose(pose);
    if (IsKinematicActor())
    {
        m_Actor->moveGlobalPose(pose);
        // The mark is 1 when the last target came from the Transform. Moves made through the
        // script properties set it to 0.
        m_KinematicMoveMark = 1;
    }
}

void Rigidbody::OnMessageMaskChanged(int newMask)
{
    // The group is stored on the actor and lost with it; Create calls this again for a new actor
    // in the main scene.
    if (m_Actor != nullptr)
        m_Actor->setGroup(ContactGroupFromMessageMask(newMask));
}

void Rigidbody::TransformChanged(int changeMask)
{
    if (m_Actor == nullptr)
        return;
    // Kinematic and sleeping bodies pass the test below even while handling is off, so a Transform
    // moved by a parent still carries them along.
    const bool kinematic = IsKinematicActor();
    // During the write-back and the interpolation an awake dynamic body sees its own writes.
    if (ColliderHandlingOff() && !kinematic && !m_Actor->isSleeping())
        return;
    Transform* transform = GetTransformPtr();
    if (transform == nullptr)
        return;
    // An animated kinematic body is given only a target. The SDK then moves it there during the
    // step and it pushes what it meets, where a jump would pass through.
    const bool animated = (changeMask & Transform::kAnimatePhysics) != 0;
    // Position and rotation together, or a scale change, write the whole pose. The narrower
    // branches write only the part that changed and leave the other as the simulation has it.
    if (((changeMask & Transform::kPositionChanged) && (changeMask & Transform::kRotationChanged)) ||
        (changeMask & Transform::kScaleChanged))
    {
        const NxMat34 pose = ToNxMat34(transform->GetRotation(), transform->GetPosition());
        if (kinematic)
        {
            if (!animated)
                m_Actor->setGlobalPose(pose);
            m_Actor->moveGlobalPose(pose);
            m_KinematicMoveMark = 1;
            // Kinematic bodies leave before SkipInterpolation, so their motion is still smoothed.
            return;
        }
        m_Actor->setGlobalPose(pose);
    }
    else if (changeMask & Transform::kRotationChanged)
    {
        const NxQuat rotation = ToNxQuat(transform->GetRotation());
        if (kinematic)
        {
            if (!animated)
                m_Actor->setGlobalOrientationQuat(rotation);
            m_Actor->moveGlobalOrientationQuat(rotation);
            m_KinematicMoveMark = 1;
            return;
        }
        m_Actor->setGlobalOrientationQuat(rotation);
    }
    else if (changeMask & Transform::kPositionChanged)
    {
        const NxVec3 position = ToNxVec3(transform->GetPosition());
        if (kinematic)
        {
            if (!animated)
                m_Actor->setGlobalPosition(position);
            m_Actor->moveGlobalPosition(position);
            m_KinematicMoveMark = 1;
            return;
        }
        m_Actor->setGlobalPosition(position);
    }
    else
        return;
    // Reached only by a non-kinematic body that was really moved; a mask without pose bits has
    // returned above.
    SkipInterpolation();
}

// --- Script properties ---------------------------------------------------------------------------
// Every loaded body has an actor; the checks keep a body that is being destroyed safe.

Vector3f Rigidbody::GetVelocity() const
{
    return m_Actor != nullptr ? ToVector3f(m_Actor->getLinearVelocity()) : Vector3f(0.0f, 0.0f, 0.0f);
}

void Rigidbody::SetVelocity(const Vector3f& velocity)
{
    if (m_Actor != nullptr)
        m_Actor->setLinearVelocity(ToNxVec3(velocity));
}

Vector3f Rigidbody::GetAngularVelocity() const
{
    return m_Actor != nullptr ? ToVector3f(m_Actor->getAngularVelocity()) : Vector3f(0.0f, 0.0f, 0.0f);
}

void Rigidbody::SetAngularVelocity(const Vector3f& velocity)
{
    if (m_Actor != nullptr)
        m_Actor->setAngularVelocity(ToNxVec3(velocity));
}

float Rigidbody::GetDrag() const
{
    // The actor's value wins; the field answers only until there is an actor.
    return m_Actor != nullptr ? m_Actor->getLinearDamping() : m_Drag;
}

void Rigidbody::SetDrag(float drag)
{
    m_Drag = drag;
    if (m_Actor != nullptr)
        m_Actor->setLinearDamping(drag);
}

float Rigidbody::GetAngularDrag() const
{
    return m_Actor != nullptr ? m_Actor->getAngularDamping() : m_AngularDrag;
}

void Rigidbody::SetAngularDrag(float drag)
{
    m_AngularDrag = drag;
    if (m_Actor != nullptr)
        m_Actor->setAngularDamping(drag);
}

float Rigidbody::GetMass() const
{
    return m_Actor != nullptr ? m_Actor->getMass() : m_Mass;
}

void Rigidbody::SetMass(float mass)
{
    // Stored first, because UpdateMassDistribution takes the mass from the field and not from an
    // argument.
    m_Mass = mass;
    if (m_Actor == nullptr)
        return;
    if (m_AutomaticMassDistribution)
        UpdateMassDistribution();
    else
        m_Actor->setMass(mass);
}

void Rigidbody::SetDensity(float density)
{
    // A total mass of 0 tells the SDK to work the mass out from the density and the volumes of the
    // shapes. GetMass sees the result, as it reads the actor.
    if (m_Actor != nullptr)
        m_Actor->updateMassFromShapes(density, 0);
}

bool Rigidbody::GetUseGravity() const
{
    return m_Actor != nullptr ? !m_Actor->readBodyFlag(NX_BF_DISABLE_GRAVITY) : m_UseGravity;
}

void Rigidbody::SetUseGravity(bool useGravity)
{
    m_UseGravity = useGravity;
    if (m_Actor == nullptr)
        return;
    if (useGravity)
    {
        m_Actor->clearBodyFlag(NX_BF_DISABLE_GRAVITY);
        // A sleeping body is not simulated and would hang in the air until touched, so it is
        // woken. Switching gravity off needs no wake.
        m_Actor->wakeUp(kWakeCounter);
    }
    else
        m_Actor->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
}

bool Rigidbody::GetIsKinematic() const
{
    return m_Actor != nullptr ? IsKinematicActor() : m_IsKinematic;
}

void Rigidbody::SetIsKinematic(bool kinematic)
{
    m_IsKinematic = kinematic;
    if (m_Actor != nullptr)
    {
        if (kinematic)
            m_Actor->raiseBodyFlag(NX_BF_KINEMATIC);
        else
            m_Actor->clearBodyFlag(NX_BF_KINEMATIC);
    }
    UpdateInterpolationRecord();
    m_KinematicMoveMark = 0;
}

bool Rigidbody::GetFreezeRotation() const
{
    // Each bit of kFreezeRotation has to be set; a body with only some rotation axes frozen gives
    // false.
    return (GetConstraints() & kFreezeRotation) == kFreezeRotation;
}

void Rigidbody::SetFreezeRotation(bool freeze)
{
    // 0x0E keeps bits 2, 4 and 8, the position axes, and drops the rotation axes. From 18 (2 +
    // 16), freeze false leaves 2, so a single frozen rotation axis is lost as well.
    int constraints = GetConstraints() & 0x0E;
    if (freeze)
        constraints |= kFreezeRotation;
    SetConstraints(constraints);
}

int Rigidbody::GetConstraints() const
{
    if (m_Actor == nullptr)
        return m_Constraints;
    int constraints = 0;
    // Walks the six flags 2, 4, 8, 16, 32 and 64. Their values match the constraint bits, so the
    // result needs no translation.
    for (int bit = 2; bit <= 64; bit <<= 1)
        if (m_Actor->readBodyFlag(NxBodyFlag(bit)))
            constraints |= bit;
    return constraints;
}

void Rigidbody::SetConstraints(int constraints)
{
    m_Constraints = constraints & kConstraintsMask;
    if (m_Actor == nullptr)
        return;
    // Bits that are absent are cleared, so the call replaces the old set: 18 raises 2 and 16 and
    // clears 4, 8, 32 and 64.
    for (int bit = 2; bit <= 64; bit <<= 1)
    {
        if (m_Constraints & bit)
            m_Actor->raiseBodyFlag(NxBodyFlag(bit));
        else
            m_Actor->clearBodyFlag(NxBodyFlag(bit));
    }
}

void Rigidbody::SetCollisionDetectionMode(int mode)
{
    // Compared with the mode the shapes were built for, not with m_CollisionDetection, which
    // loading can change without touching the shapes.
    if (mode == m_AppliedCollisionDetection)
        return;
    m_CollisionDetection = mode;
    m_AppliedCollisionDetection = mode;
    if (m_Actor == nullptr)
        return;
    // The colliders build or drop their continuous-collision skeletons.
    std::vector<Collider*> colliders;
    // Gathered first, because ReCreate replaces the shapes in the array being read.
    for (NxU32 i = 0; i < m_Actor->getNbShapes(); ++i)
        if (Collider* collider = ColliderOfShape(m_Actor->getShapes()[i]))
            colliders.push_back(collider);
    for (Collider* collider : colliders)
        collider->ReCreate();
}

Vector3f Rigidbody::GetCenterOfMass() const
{
    return m_Actor != nullptr ? ToVector3f(m_Actor->getCMassLocalPosition()) : Vector3f(0.0f, 0.0f, 0.0f);
}

void Rigidbody::SetCenterOfMass(const Vector3f& centre)
{
    if (m_Actor == nullptr)
        return;
    m_Actor->setCMassOffsetLocalPosition(ToNxVec3(centre));
    // From now on UpdateMassDistribution returns at once, so the centre set here is not
    // overwritten when the shapes or the mass change. SetMass then changes the mass alone.
    m_AutomaticMassDistribution = false;
}

Vector3f Rigidbody::GetWorldCenterOfMass() const
{
    return m_Actor != nullptr ? ToVector3f(m_Actor->getCMassGlobalPosition()) : Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f Rigidbody::GetInertiaTensor() const
{
    return m_Actor != nullptr ? ToVector3f(m_Actor->getMassSpaceInertiaTensor()) : Vector3f(0.0f, 0.0f, 0.0f);
}

void Rigidbody::SetInertiaTensor(const Vector3f& inertia)
{
    if (m_Actor == nullptr)
        return;
    // As with the centre of mass, a value set by hand ends the automatic distribution.
    m_AutomaticMassDistribution = false;
    m_Actor->setMassSpaceInertiaTensor(ToNxVec3(inertia));
}

Quaternionf Rigidbody::GetInertiaTensorRotation() const
{
    if (m_Actor == nullptr)
        return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    NxQuat q;
    m_Actor->getCMassLocalOrientation().toQuat(q);
    return ToQuaternion(q);
}

void Rigidbody::SetInertiaTensorRotation(const Quaternionf& rotation)
{
    if (m_Actor == nullptr)
        return;
    m_AutomaticMassDistribution = false;
    // Normalized first, as a quaternion that is not of unit length would give a matrix that is no
    // pure rotation.
    m_Actor->setCMassOffsetLocalOrientation(NxMat33(ToNxQuat(QuaternionNormalizeSafe(rotation))));
}

bool Rigidbody::GetDetectCollisions() const
{
    // The SDK flag switches collisions off, hence the negation. Without an actor the answer is the
    // default, true.
    return m_Actor == nullptr || !m_Actor->readActorFlag(NX_AF_DISABLE_COLLISION);
}

void Rigidbody::SetDetectCollisions(bool detect)
{
    if (m_Actor == nullptr)
        return;
    if (detect)
        m_Actor->clearActorFlag(NX_AF_DISABLE_COLLISION);
    else
        m_Actor->raiseActorFlag(NX_AF_DISABLE_COLLISION);
}

bool Rigidbody::GetUseConeFriction() const
{
    return m_Actor == nullptr || !m_Actor->readActorFlag(NX_AF_FORCE_CONE_FRICTION);
}

void Rigidbody::SetUseConeFriction(bool cone)
{
    if (m_Actor == nullptr)
        return;
    if (cone)
        m_Actor->clearActorFlag(NX_AF_FORCE_CONE_FRICTION);
    else
        m_Actor->raiseActorFlag(NX_AF_FORCE_CONE_FRICTION);
}

Vector3f Rigidbody::GetPosition() const
{
    return m_Actor != nullptr ? ToVector3f(m_Actor->getGlobalPosition()) : Vector3f(0.0f, 0.0f, 0.0f);
}

void Rigidbody::SetPosition(const Vector3f& position)
{
    if (m_Actor == nullptr)
        return;
    if (IsKinematicActor())
    {
        // Jump and target together: with the jump alone, an older target would drag the body away
        // again on the next step.
        m_Actor->setGlobalPosition(ToNxVec3(position));
        m_Actor->moveGlobalPosition(ToNxVec3(position));
        m_KinematicMoveMark = 0;
        return;
    }
    // The body is placed, not moved, so it must not be drawn gliding from its old position.
    SkipInterpolation();
    m_Actor->setGlobalPosition(ToNxVec3(position));
}

Quaternionf Rigidbody::GetRotation() const
{
    return m_Actor != nullptr ? ToQuaternion(m_Actor->getGlobalOrientationQuat()) : Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
}

void Rigidbody::SetRotation(const Quaternionf& rotation)
{
    if (m_Actor == nullptr)
        return;
    // Same scheme as SetPosition: a kinematic body gets both jump and target, a dynamic one jumps
    // and skips interpolation.
    if (IsKinematicActor())
    {
        m_Actor->setGlobalOrientationQuat(ToNxQuat(rotation));
        m_Actor->moveGlobalOrientationQuat(ToNxQuat(rotation));
        m_KinematicMoveMark = 0;
        return;
    }
    SkipInterpolation();
    m_Actor->setGlobalOrientationQuat(ToNxQuat(rotation));
}

void Rigidbody::MovePosition(const Vector3f& position)
{
    if (m_Actor == nullptr)
        return;
    if (IsKinematicActor())
    {
        // Only the target is set, so the body travels there during the step and pushes others on
        // its way. SetPosition would make it jump.
        m_Actor->moveGlobalPosition(ToNxVec3(position));
        m_KinematicMoveMark = 0;
    }
    else
        m_Actor->setGlobalPosition(ToNxVec3(position));
}

void Rigidbody::MoveRotation(const Quaternionf& rotation)
{
    if (m_Actor == nullptr)
        return;
    // Scripts may pass a quaternion that has drifted from unit length; it is normalized before it
    // becomes a matrix.
    const NxMat33 matrix(ToNxQuat(QuaternionNormalizeSafe(rotation)));
    if (IsKinematicActor())
    {
        m_Actor->moveGlobalOrientation(matrix);
        m_KinematicMoveMark = 0;
    }
    else
        m_Actor->setGlobalOrientation(matrix);
}

void Rigidbody::SetInterpolation(int mode)
{
    // Stored before the update, which decides from the field whether a record is needed.
    m_Interpolate = uint8_t(mode);
    UpdateInterpolationRecord();
}

int Rigidbody::GetSolverIterationCount() const
{
    return m_Actor != nullptr ? int(m_Actor->getSolverIterationCount()) : 0;
}

void Rigidbody::SetSolverIterationCount(int count)
{
    // Zero and negative counts are ignored. Cast to unsigned, -1 would become 4294967295
    // iterations.
    if (m_Actor != nullptr && count > 0)
        m_Actor->setSolverIterationCount(NxU32(count));
}

float Rigidbody::GetSleepVelocity() const
{
    return m_Actor != nullptr ? m_Actor->getSleepLinearVelocity() : 0.0f;
}

void Rigidbody::SetSleepVelocity(float velocity)
{
    // Kept on the actor alone, with no field behind it: without an actor the value is dropped. The
    // maximum angular velocity works the same way.
    if (m_Actor != nullptr)
        m_Actor->setSleepLinearVelocity(velocity);
}

float Rigidbody::GetSleepAngularVelocity() const
{
    return m_Actor != nullptr ? m_Actor->getSleepAngularVelocity() : 0.0f;
}

void Rigidbody::SetSleepAngularVelocity(float velocity)
{
    if (m_Actor != nullptr)
        m_Actor->setSleepAngularVelocity(velocity);
}

float Rigidbody::GetMaxAngularVelocity() const
{
    return m_Actor != nullptr ? m_Actor->getMaxAngularVelocity() : 0.0f;
}

void Rigidbody::SetMaxAngularVelocity(float velocity)
{
    if (m_Actor != nullptr)
        m_Actor->setMaxAngularVelocity(velocity);
}

void Rigidbody::Sleep()
{
    if (m_Actor != nullptr)
        m_Actor->putToSleep();
}

void Rigidbody::WakeUp()
{
    if (m_Actor != nullptr)
        m_Actor->wakeUp(kWakeCounter);
}

bool Rigidbody::IsSleeping() const
{
    return m_Actor != nullptr && m_Actor->isSleeping();
}

// --- Forces --------------------------------------------------------------------------------------

void Rigidbody::AddForce(const Vector3f& force, int mode)
{
    // Kinematic bodies follow their targets and take no forces, so the call is skipped for them.
    // The mode is cast unchanged and must be a valid NxForceMode value; the last argument wakes a
    // sleeping body. The other force methods follow the same rules.
    if (m_Actor != nullptr && !IsKinematicActor())
        m_Actor->addForce(ToNxVec3(force), NxForceMode(mode), true);
}

void Rigidbody::AddRelativeForce(const Vector3f& force, int mode)
{
    if (m_Actor != nullptr && !IsKinematicActor())
        m_Actor->addLocalForce(ToNxVec3(force), NxForceMode(mode), true);
}

void Rigidbody::AddTorque(const Vector3f& torque, int mode)
{
    if (m_Actor != nullptr && !IsKinematicActor())
        m_Actor->addTorque(ToNxVec3(torque), NxForceMode(mode), true);
}

void Rigidbody::AddRelativeTorque(const Vector3f& torque, int mode)
{
    if (m_Actor != nullptr && !IsKinematicActor())
        m_Actor->addLocalTorque(ToNxVec3(torque), NxForceMode(mode), true);
}

void Rigidbody::AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode)
{
    if (m_Actor != nullptr && !IsKinematicActor())
        m_Actor->addForceAtPos(ToNxVec3(force), ToNxVec3(position), NxForceMode(mode), true);
}

Vector3f Rigidbody::ClosestPointOnBounds(const Vector3f& point, float& squaredDistance) const
{
    // With no shapes there are no bounds, and the centre of mass stands in for them; without an
    // actor that is the origin.
    if (m_Actor == nullptr || m_Actor->getNbShapes() == 0)
    {
        const Vector3f centre = GetWorldCenterOfMass();
        squaredDistance = SqrMagnitude(centre - point);
        return centre;
    }
    // Starts at infinity so that the first shape's box is taken. The test is strict, so of two
    // boxes at equal distance the earlier one wins.
    squaredDistance = std::numeric_limits<float>::infinity();
    Vector3f best = point;
    for (NxU32 i = 0; i < m_Actor->getNbShapes(); ++i)
    {
        NxBounds3 bounds;
        // World-aligned boxes are used, not the shapes themselves, so for a turned or round shape
        // the point may lie off its surface.
        m_Actor->getShapes()[i]->getWorldBounds(bounds);
        Vector3f closest;
        float distance;
        ClosestPointOnAABB(point, ToAABB(bounds), closest, distance);
        if (distance < squaredDistance)
        {
            squaredDistance = distance;
            best = closest;
        }
    }
    return best;
}

void Rigidbody::AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode)
{
    // Lowering the centre tilts the push upward: with a modifier of 2 the force acts as if the
    // blast were 2 units further down.
    const Vector3f adjusted = position - Vector3f(0.0f, upwardsModifier, 0.0f);
    float squaredDistance;
    // The distance for the falloff is measured from the true centre. The lowered centre affects
    // only the direction and the point of attack, which is why the second distance is thrown away.
    Vector3f closest = ClosestPointOnBounds(position, squaredDistance);
    if (upwardsModifier != 0.0f)
    {
        float ignored;
        closest = ClosestPointOnBounds(adjusted, ignored);
    }
    // Falls linearly to 0 at the radius: a squared distance of 16 with radius 10 gives 1 - 4 / 10
    // = 0.6, so a force of 100 acts with 60. A radius of practically 0 means full force at any
    // distance.
    const float falloff = radius > 0.00001f ? 1.0f - std::clamp(std::sqrt(squaredDistance) / radius, 0.0f, 1.0f) : 1.0f;
    Vector3f direction = closest - adjusted;
    const float length = Magnitude(direction);
    // A centre inside the bounds gives no direction to normalize; the body is then pushed straight
    // up.
    direction = length > 0.00001f ? direction / length : Vector3f(0.0f, 1.0f, 0.0f);
    if (m_Actor != nullptr && !IsKinematicActor())
        m_Actor->addForceAtPos(ToNxVec3(direction * (falloff * force)), ToNxVec3(closest), NxForceMode(mode), true);
}

Vector3f Rigidbody::GetPointVelocity(const Vector3f& worldPoint) const
{
    return m_Actor != nullptr ? ToVector3f(m_Actor->getPointVelocity(ToNxVec3(worldPoint))) : Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f Rigidbody::GetRelativePointVelocity(const Vector3f& localPoint) const
{
    return m_Actor != nullptr ? ToVector3f(m_Actor->getLocalPointVelocity(ToNxVec3(localPoint)))
                              : Vector3f(0.0f, 0.0f, 0.0f);
}

// --- Sweeps --------------------------------------------------------------------------------------

bool Rigidbody::SweepTest(const Vector3f& direction, float distance, RaycastHit& hit)
{
    if (m_Actor == nullptr)
        return false;
    // Infinity has to become a finite length: multiplied by a zero component of the direction it
    // would give NaN.
    const float length = distance == std::numeric_limits<float>::infinity() ? kBodyInfiniteSweep : distance;
    NxSweepQueryHit sweep;
    // The SDK takes the whole motion as one vector, so distance is in world units only if
    // direction has unit length. One hit slot is enough, as the all-hits flag is not set.
    if (m_Actor->linearSweep(ToNxVec3(direction * length), NX_SF_STATICS | NX_SF_DYNAMICS, nullptr, 1, &sweep) == 0)
        return false;
    // The SDK reports how far along the motion the hit lies as a fraction, so the length is needed
    // to get a distance.
    hit = RaycastHitFromSweep(sweep, length);
    return true;
}

const std::vector<RaycastHit>& Rigidbody::SweepTestAll(const Vector3f& direction, float distance)
{
    // Cleared before the actor check, so a body without an actor returns an empty list and not the
    // hits of an earlier sweep.
    gSweepTestAllHits.clear();
    if (m_Actor == nullptr)
        return gSweepTestAllHits;
    const float length = distance == std::numeric_limits<float>::infinity() ? kBodyInfiniteSweep : distance;
    // At most 128 hits are returned; the buffer size is passed to the SDK as its limit.
    NxSweepQueryHit sweeps[128];
    const NxU32 count = m_Actor->linearSweep(ToNxVec3(direction * length), NX_SF_STATICS | NX_SF_DYNAMICS | NX_SF_ALL_HITS,
                                             nullptr, 128, sweeps);
    for (NxU32 i = 0; i < count; ++i)
        gSweepTestAllHits.push_back(RaycastHitFromSweep(sweeps[i], length));
    return gSweepTestAllHits;
}
