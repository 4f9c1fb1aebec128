/*
 * Creates or updates an SDK joint whose three linear and three angular motions are all locked.
 */
#include "Runtime/Dynamics/FixedJoint.h"

#include "Runtime/Dynamics/JointInternal.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(FixedJoint)
IMPLEMENT_OBJECT_SERIALIZE(FixedJoint)

void FixedJoint::Create()
{
    NxD6JointDesc desc;
    ReadBack<NxD6Joint>(desc);
    desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = NX_D6JOINT_MOTION_LOCKED;
    Apply<NxD6Joint>(desc);
}

void FixedJoint::ApplyFrames(int mask)
{
    // Only the frame parts named by the mask change; the locked motions stay as Create set them.
    ChangeLiveJoint<NxD6Joint, NxD6JointDesc>([&](NxD6JointDesc& desc) { SetupAxes(desc, mask); });
}
