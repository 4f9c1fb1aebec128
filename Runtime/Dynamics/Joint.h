#pragma once
// Joint: the base of the joint components. A joint ties the Rigidbody of its own game object to a
// second Rigidbody (the connected body) or, without one, to a fixed point of the world. It owns one
// SDK joint in the main scene, built from a descriptor: the subclass fills the descriptor of its
// joint type in Create and finishes it with FinalizeDescriptor, which adds the break limits, the
// two actors and, when the joint is new, the per-body frames:
//
//   void FixedJoint::Create()
//   {
//       NxD6JointDesc desc;
//       ReadBack<NxD6Joint>(desc);  // the live joint's settings while it simulates
//       desc.xMotion = ...;
//       Apply<NxD6Joint>(desc);     // FinalizeDescriptor, then loadFromDesc or createJoint
//   }
//
// The connected body is kept by instance ID and looked up at each use, so a body destroyed
// meanwhile counts as none. An SDK joint goes with either of its actors: a Rigidbody releasing its
// actor first releases the joints on it (ReleaseJointsOfActor), so no component is left holding a
// joint the SDK has freed.
//
// Angles are kept in degrees and handed to the SDK in radians; an infinite break limit reaches the
// SDK as the largest float.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/JointValueTypes.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

class NxActor;
class NxJoint;
class NxJointDesc;
class Rigidbody;
class Transform;

// Degrees to the SDK's radians and back, in double precision as the stored values were made.
float JointDegreesToRadians(float degrees);
float JointRadiansToDegrees(float radians);

// --- Joint ----------------------------------------------------------------------------------------

class Joint : public Component
{
    REGISTER_DERIVED_ABSTRACT_CLASS(Joint, Component)
public:
    // Bits of the frame mask of SetupAxes.
    enum
    {
        kFrameAxes = 1,
        kFrameAnchors = 2,
    };

    Joint(MemoryLabel& label, CreationMode mode);
    // Releases the live joint.
    ~Joint() override;

    // Anchor at the origin and the axis along x; break limits and connected body stay.
    void Reset() override;
    // The anchor at the top of the collider source bounds (through SetAnchor).
    void ResetFromContext() override;
    // Creates the joint on an active game object, releases it on an inactive one.
    void AfterLoad(int loadMode) override;
    // A connected body that is the joint's own body is cleared.
    void CheckConsistency() override;
    // Releases the live joint.
    void Deactivate(int mode) override;

    // --- Virtual operations, in slot order ------------------------------------------------------
    // Store the value; on an active game object a live joint gets new axes or anchors.
    virtual void SetAxis(const Vector3f& axis);
    virtual void SetAnchor(const Vector3f& anchor);
    // The joint frame in world space (anchor, axis and a normal perpendicular to the axis).
    virtual void GetWorldAnchorAndAxis(Vector3f& anchor, Vector3f& axis, Vector3f& normal);
    // Builds the descriptor of the subclass's joint type and loads it into the live joint or
    // creates one.
    virtual void Create() = 0;

    // --- Engine operations ------------------------------------------------------------------
    const Vector3f& GetAxis() const { return m_Axis; }
    const Vector3f& GetAnchor() const { return m_Anchor; }
    // The connected body looked up by its instance ID; null when none or gone.
    Rigidbody* GetConnectedBody() const;
    InstanceID GetConnectedBodyInstanceID() const { return m_ConnectedBody.GetInstanceID(); }
    // Stores it; on an active game object the joint is built again (a new one when the actors
    // changed).
    void SetConnectedBody(InstanceID body);
    float GetBreakForce() const { return m_BreakForce; }
    void SetBreakForce(float force);
    float GetBreakTorque() const { return m_BreakTorque; }
    void SetBreakTorque(float torque);

    NxJoint* GetNxJoint() const { return m_Joint; }
    // The break report: the SDK releases the broken joint itself.
    void ForgetBrokenJoint();
    // Releases every live joint on the actor, before the actor goes.
    static void ReleaseJointsOfActor(const NxActor& actor);

protected:
    // The world frame of the joint from a local axis (the x axis when it is too short) and a second
    // local direction, made orthonormal to it: the anchor, axis and normal through the transform
    // (as given without one; in world space already when directionsInWorld).
    void LocalToWorldFrame(Vector3f localAxis, Vector3f localNormal, bool directionsInWorld, Vector3f& anchor,
                           Vector3f& axis, Vector3f& normal);
    // The per-body frames from the world frame: mask kFrameAxes writes axes and normals,
    // kFrameAnchors the anchors. The second frame belongs to the descriptor's second actor (the
    // world without one).
    void SetupAxes(NxJointDesc& desc, int mask);
    // Break limits, user data and actors; a live joint whose actors changed is released; a new
    // joint gets its frames. False without a body to attach to.
    bool FinalizeDescriptor(NxJointDesc& desc);
    // Releases the live joint through its scene.
    void ReleaseJoint();
    // The live joint as the SDK type, or null.
    template<class SDKJoint>
    SDKJoint* LiveJoint() const;
    // The live joint's settings into desc while it simulates; false otherwise.
    template<class SDKJoint, class Desc>
    bool ReadBack(Desc& desc) const;
    // FinalizeDescriptor, then loads the descriptor into the live joint or creates one.
    template<class SDKJoint, class Desc>
    void Apply(Desc& desc);
    // Reads a live joint back, lets change edit the descriptor, and loads it again.
    template<class SDKJoint, class Desc, class Change>
    void ChangeLiveJoint(Change change);
    // SetAxis/SetAnchor's update of a live joint, for the subclass's joint type.
    virtual void ApplyFrames(int mask) = 0;
    void SetJoint(NxJoint* joint);
    Transform* GetTransformPtr();

    // Serialized pieces: every subclass writes the Component fields, the connected body, the
    // joint fields it uses, its own fields and last the break limits.
    template<class TransferFunction>
    void TransferConnectedBody(TransferFunction& transfer)
    {
        transfer.Transfer(m_ConnectedBody, "m_ConnectedBody", 0x800);
    }
    template<class TransferFunction>
    void TransferAnchor(TransferFunction& transfer)
    {
        transfer.Transfer(m_Anchor, "m_Anchor", 0x800);
    }
    template<class TransferFunction>
    void TransferAxis(TransferFunction& transfer)
    {
        transfer.Transfer(m_Axis, "m_Axis", 0x800);
    }
    template<class TransferFunction>
    void TransferBreakLimits(TransferFunction& transfer)
    {
        transfer.Transfer(m_BreakForce, "m_BreakForce");
        transfer.Transfer(m_BreakTorque, "m_BreakTorque");
    }

    Vector3f m_Anchor;
    Vector3f m_Axis;

private:
    NxJoint* m_Joint;
    bool m_FramesComputed;
    float m_BreakForce;
    float m_BreakTorque;
    PPtr<Rigidbody> m_ConnectedBody;
    // In the list of components with a live joint.
    OwnedListNode<Joint> m_LiveNode;
};
