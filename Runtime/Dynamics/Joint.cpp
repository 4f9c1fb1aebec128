/*
 * Ties a component to its SDK joint and prepares the descriptors from which derived classes create
 * that joint. FinalizeDescriptor makes sure the bodies have actors posed like their transforms,
 * releases the joint when its actors change, and has SetupAxes compute the joint frames. SetJoint
 * keeps a shared list of the components with a live joint, which ReleaseJointsOfActor searches.
 * Setters store their value first and touch the SDK joint only if there is one, while
 * SetConnectedBody runs Create again on an active component.
 */
#include "Runtime/Dynamics/Joint.h"

#include <vector>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/JointInternal.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(Joint)

namespace
{
// Pi as a float, widened: the conversions match values made with the float constant.
constexpr double kPi = 3.1415927f;
// Compared with a squared length, so an axis shorter than about 0.0032, the square root of
// 0.00001, counts as zero.
constexpr float kJointMinimumAxis = 0.00001f;

// The components that hold a live joint.
IntrusiveList<Joint>& LiveJoints()
{
    static IntrusiveList<Joint> joints;
    return joints;
}

Transform* TransformOf(Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
}
}

float JointDegreesToRadians(float degrees)
{
    // 180 / 360 * 2 * pi gives pi, and 90 gives about 1.571. The sum is done in double and rounded
    // to float once, at the end.
    return float(double(degrees) / 360.0 * 2.0 * kPi);
}

float JointRadiansToDegrees(float radians)
{
    return float(double(radians) * 0.5 / kPi * 360.0);
}

Joint::Joint(MemoryLabel& label, CreationMode mode)
    : Component(label, mode),
      m_Anchor(0.0f, 0.0f, 0.0f),
      m_Axis(1.0f, 0.0f, 0.0f),
      m_Joint(nullptr),
      m_FramesComputed(false),
      m_BreakForce(std::numeric_limits<float>::infinity()),
      m_BreakTorque(std::numeric_limits<float>::infinity()),
      m_LiveNode(this)
{
}

Joint::~Joint()
{
    // This also takes the component off the live list, so ReleaseJointsOfActor cannot meet a
    // destroyed one.
    ReleaseJoint();
}

void Joint::Reset()
{
    Super::Reset();
    m_Anchor = Vector3f(0.0f, 0.0f, 0.0f);
    m_Axis = Vector3f(1.0f, 0.0f, 0.0f);
}

void Joint::ResetFromContext()
{
    Super::ResetFromContext();
    GameObject* gameObject = GetGameObjectPtr();
    AABB bounds;
    // The anchor goes to the top of the bounds: a centre at y 1 with an extent of 0.5 gives (0,
    // 1.5, 0). Without bounds it stays as it was.
    if (gameObject != nullptr && GetColliderSourceBounds(*gameObject, bounds))
        SetAnchor(Vector3f(0.0f, bounds.GetCenter().y + bounds.GetExtent().y, 0.0f));
}

void Joint::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // An active component builds its joint from the loaded values; an inactive one must not hold a
    // joint.
    if (IsActive())
        Create();
    else
        ReleaseJoint();
}

void Joint::CheckConsistency()
{
    Super::CheckConsistency();
    const InstanceID connected = m_ConnectedBody.GetInstanceID();
    GameObject* gameObject = connected != 0 ? GetGameObjectPtr() : nullptr;
    if (gameObject == nullptr)
        return;
    // Compared by ID: the body need not be loaded for this.
    GameObject::Container& components = gameObject->GetComponentContainer();
    // A body cannot be joined to itself, so a reference to a Rigidbody on the joint's own game
    // object is cleared.
    for (const GameObject::ComponentPair& pair : components)
    {
        if (Object::IsClassDerivedFrom(pair.first, ClassID::Rigidbody) && pair.second.GetInstanceID() == connected)
        {
            m_ConnectedBody = PPtr<Rigidbody>();
            return;
        }
    }
}

void Joint::Deactivate(int mode)
{
    Super::Deactivate(mode);
    ReleaseJoint();
}

Transform* Joint::GetTransformPtr()
{
    return TransformOf(*this);
}

// --- Properties ----------------------------------------------------------------------------------

void Joint::SetAxis(const Vector3f& axis)
{
    m_Axis = axis;
    // Without a live joint the stored axis is enough, because SetupAxes reads it when the next
    // joint is made.
    if (m_Joint != nullptr && IsActive())
        ApplyFrames(kFrameAxes);
}

void Joint::SetAnchor(const Vector3f& anchor)
{
    m_Anchor = anchor;
    if (m_Joint != nullptr && IsActive())
        ApplyFrames(kFrameAnchors);
}

Rigidbody* Joint::GetConnectedBody() const
{
    return m_ConnectedBody.Resolve();
}

void Joint::SetConnectedBody(InstanceID body)
{
    m_ConnectedBody.SetInstanceID(body);
    if (IsActive())
        Create();
}

void Joint::SetBreakForce(float force)
{
    m_BreakForce = force;
    // setBreakable takes both limits at once, so the unchanged one is sent along. Both may be
    // infinite, which is their default, and pass through FiniteBreakLimit first.
    if (m_Joint != nullptr)
        m_Joint->setBreakable(FiniteBreakLimit(m_BreakForce), FiniteBreakLimit(m_BreakTorque));
}

void Joint::SetBreakTorque(float torque)
{
    m_BreakTorque = torque;
    if (m_Joint != nullptr)
        m_Joint->setBreakable(FiniteBreakLimit(m_BreakForce), FiniteBreakLimit(m_BreakTorque));
}

// --- The live joint ------------------------------------------------------------------------------

void Joint::SetJoint(NxJoint* joint)
{
    // A component is in the live list exactly while m_Joint is set. ReleaseJointsOfActor relies on
    // this when it uses m_Joint without a null test, so m_Joint should change only through here.
    m_Joint = joint;
    if (joint != nullptr)
    {
        // The node is already listed when one live joint directly replaces another.
        if (!m_LiveNode.IsInList())
            LiveJoints().PushBack(m_LiveNode);
    }
    else
        m_LiveNode.RemoveFromList();
}

void Joint::ForgetBrokenJoint()
{
    // Unlike ReleaseJoint, this drops the pointer without calling releaseJoint on the scene.
    SetJoint(nullptr);
}

void Joint::ReleaseJoint()
{
    // Held in a local because SetJoint clears m_Joint before the scene releases the joint.
    NxJoint* joint = m_Joint;
    if (joint == nullptr)
        return;
    SetJoint(nullptr);
    joint->getScene().releaseJoint(*joint);
}

void Joint::ReleaseJointsOfActor(const NxActor& actor)
{
    // Collected first and released afterwards, because ReleaseJoint takes nodes out of the list
    // that the first loop walks.
    std::vector<Joint*> attached;
    for (Joint* joint : LiveJoints())
    {
        NxActor* actors[2] = {nullptr, nullptr};
        joint->m_Joint->getActors(&actors[0], &actors[1]);
        if (actors[0] == &actor || actors[1] == &actor)
            attached.push_back(joint);
    }
    for (Joint* joint : attached)
        joint->ReleaseJoint();
}

// --- Frames and descriptors ----------------------------------------------------------------------

void Joint::LocalToWorldFrame(Vector3f localAxis, Vector3f localNormal, bool directionsInWorld, Vector3f& anchor,
                              Vector3f& axis, Vector3f& normal)
{
    if (SqrMagnitude(localAxis) < kJointMinimumAxis)
        localAxis = Vector3f(1.0f, 0.0f, 0.0f);
    OrthoNormalize2(localAxis, localNormal);
    Transform* transform = GetTransformPtr();
    anchor = transform != nullptr ? transform->TransformPoint(m_Anchor) : m_Anchor;
    if (transform == nullptr || directionsInWorld)
    {
        axis = localAxis;
        normal = localNormal;
        return;
    }
    axis = transform->TransformDirection(localAxis);
    normal = transform->TransformDirection(localNormal);
}

void Joint::GetWorldAnchorAndAxis(Vector3f& anchor, Vector3f& axis, Vector3f& normal)
{
    // The fallback axis is chosen before the cross product, so that the normal fits the axis
    // really used. Anchor (0, 1, 0) and axis (1, 0, 0) give the normal (0, 0, 1).
    const Vector3f localAxis = SqrMagnitude(m_Axis) < kJointMinimumAxis ? Vector3f(1.0f, 0.0f, 0.0f) : m_Axis;
    LocalToWorldFrame(localAxis, Cross(-m_Anchor, localAxis), false, anchor, axis, normal);
}

void Joint::SetupAxes(NxJointDesc& desc, int mask)
{
    Vector3f anchor, axis, normal;
    GetWorldAnchorAndAxis(anchor, axis, normal);
    // Rotation only: an actor's frame has no scale.
    auto toBody = [&](Transform& body, int index) {
        if (mask & kFrameAxes)
        {
            desc.localAxis[index] = ToNxVec3(body.InverseTransformDirection(axis));
            desc.localNormal[index] = ToNxVec3(body.InverseTransformDirection(normal));
        }
        // An anchor of (0, 1, 0) on an unrotated object at (5, 0, 0) with scale 2 lies at (5, 2,
        // 0) in the world and becomes (0, 2, 0) for the actor.
        if (mask & kFrameAnchors)
            desc.localAnchor[index] = ToNxVec3(body.InverseTransformDirection(anchor - body.GetPosition()));
    };
    if (Transform* own = GetTransformPtr())
        toBody(*own, 0);
    Rigidbody* other = desc.actor[1] != nullptr ? static_cast<Rigidbody*>(desc.actor[1]->userData) : nullptr;
    if (Transform* otherTransform = other != nullptr ? TransformOf(*other) : nullptr)
        toBody(*otherTransform, 1);
    else
    {
        // With no second body the second frame is the world itself, so the world values go in
        // unchanged.
        if (mask & kFrameAxes)
        {
            desc.localAxis[1] = ToNxVec3(axis);
            desc.localNormal[1] = ToNxVec3(normal);
        }
        if (mask & kFrameAnchors)
            desc.localAnchor[1] = ToNxVec3(anchor);
    }
}

bool Joint::FinalizeDescriptor(NxJointDesc& desc)
{
    desc.maxForce = FiniteBreakLimit(m_BreakForce);
    desc.maxTorque = FiniteBreakLimit(m_BreakTorque);
    desc.userData = this;

    GameObject* gameObject = GetGameObjectPtr();
    Rigidbody* body = gameObject != nullptr ? gameObject->GetComponent<Rigidbody>() : nullptr;
    if (body == nullptr)
    {
        ErrorStringObject("A joint needs a Rigidbody on its game object.", GetInstanceID());
        return false;
    }
    // The actor has to exist and stand where the transform does, because SetupAxes works from
    // transforms while the SDK applies the result to actors. The connected body is treated the
    // same way below.
    body->Create(true);
    body->SetActorPoseFromTransform();
    NxActor* own = body->GetActor();
    if (own == nullptr)
        return false;
    bool actorsChanged = desc.actor[0] != own;
    desc.actor[0] = own;

    NxActor* other = nullptr;
    Rigidbody* connected = GetConnectedBody();
    // An inactive connected body counts as none, and a null second actor joins the body to the
    // world.
    if (connected != nullptr && connected->IsActive())
    {
        connected->Create(true);
        connected->SetActorPoseFromTransform();
        other = connected->GetActor();
    }
    actorsChanged |= desc.actor[1] != other;
    desc.actor[1] = other;

    // A live joint cannot take other actors, so it is released and a new one has to be made.
    if (actorsChanged)
        ReleaseJoint();
    // A live joint with the same actors keeps its frames, so changing some other setting does not
    // turn the present pose into the new rest pose. After a release above, m_Joint is null and the
    // frames are computed afresh.
    if (!m_FramesComputed || m_Joint == nullptr)
    {
        SetupAxes(desc, kFrameAxes | kFrameAnchors);
        m_FramesComputed = true;
    }
    return true;
}
