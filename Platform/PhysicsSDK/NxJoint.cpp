#include "Platform/PhysicsSDK/NxJoint.h"

#include "Platform/PhysicsSDK/NxPhysicsSDK.h"
#include "Platform/PhysicsSDK/NxScene.h"

NxJoint::NxJoint(NxScene& scene, NxJointType type) : m_Scene(&scene), m_Type(type), m_Internals(nullptr) {}
NxJoint::~NxJoint() {}
NxJointState NxJoint::getState() const { return NX_JS_UNBOUND; }
void NxJoint::getActors(NxActor** actor1, NxActor** actor2) const
{
    if (actor1 != nullptr)
        *actor1 = nullptr;
    if (actor2 != nullptr)
        *actor2 = nullptr;
}
void NxJoint::setBreakable(NxReal, NxReal) {}
void NxJoint::getBreakable(NxReal& maxForce, NxReal& maxTorque) const { maxForce = maxTorque = NX_MAX_REAL; }
void NxJoint::setGlobalAnchor(const NxVec3&) {}
void NxJoint::setGlobalAxis(const NxVec3&) {}
NxVec3 NxJoint::getGlobalAnchor() const { return NxVec3(); }
NxVec3 NxJoint::getGlobalAxis() const { return NxVec3(1, 0, 0); }
void NxJoint::setSolverExtrapolationFactor(NxReal) {}
NxReal NxJoint::getSolverExtrapolationFactor() const { return 1; }
void NxJoint::setUseAccelerationSpring(bool) {}
bool NxJoint::getUseAccelerationSpring() const { return false; }
NxRevoluteJoint* NxJoint::isRevoluteJoint() { return m_Type == NX_JOINT_REVOLUTE ? static_cast<NxRevoluteJoint*>(this) : nullptr; }
NxFixedJoint* NxJoint::isFixedJoint() { return m_Type == NX_JOINT_FIXED ? static_cast<NxFixedJoint*>(this) : nullptr; }
NxDistanceJoint* NxJoint::isDistanceJoint() { return m_Type == NX_JOINT_DISTANCE ? static_cast<NxDistanceJoint*>(this) : nullptr; }
NxSphericalJoint* NxJoint::isSphericalJoint() { return m_Type == NX_JOINT_SPHERICAL ? static_cast<NxSphericalJoint*>(this) : nullptr; }
NxD6Joint* NxJoint::isD6Joint() { return m_Type == NX_JOINT_D6 ? static_cast<NxD6Joint*>(this) : nullptr; }
bool NxJoint::loadBase(const NxJointDesc&, const char*) { return false; }
void NxJoint::saveBase(NxJointDesc&) const {}
void NxJoint::report(NxErrorCode code, const char* message) const { m_Scene->getPhysicsSDK().report(code, message, __FILE__, __LINE__); }

bool NxRevoluteJoint::loadFromDesc(const NxRevoluteJointDesc&) { return false; }
void NxRevoluteJoint::saveToDesc(NxRevoluteJointDesc&) const {}
void NxRevoluteJoint::setLimits(const NxJointLimitPairDesc&) {}
bool NxRevoluteJoint::getLimits(NxJointLimitPairDesc&) const { return false; }
void NxRevoluteJoint::setMotor(const NxMotorDesc&) {}
bool NxRevoluteJoint::getMotor(NxMotorDesc&) const { return false; }
void NxRevoluteJoint::setSpring(const NxSpringDesc&) {}
bool NxRevoluteJoint::getSpring(NxSpringDesc&) const { return false; }
void NxRevoluteJoint::setFlags(NxU32) {}
NxU32 NxRevoluteJoint::getFlags() const { return 0; }
void NxRevoluteJoint::setProjectionMode(NxJointProjectionMode) {}
NxJointProjectionMode NxRevoluteJoint::getProjectionMode() const { return NX_JPM_NONE; }
NxReal NxRevoluteJoint::getAngle() const { return 0; }
NxReal NxRevoluteJoint::getVelocity() const { return 0; }
bool NxFixedJoint::loadFromDesc(const NxFixedJointDesc&) { return false; }
void NxFixedJoint::saveToDesc(NxFixedJointDesc&) const {}
bool NxDistanceJoint::loadFromDesc(const NxDistanceJointDesc&) { return false; }
void NxDistanceJoint::saveToDesc(NxDistanceJointDesc&) const {}
bool NxSphericalJoint::loadFromDesc(const NxSphericalJointDesc&) { return false; }
void NxSphericalJoint::saveToDesc(NxSphericalJointDesc&) const {}
void NxSphericalJoint::setFlags(NxU32) {}
NxU32 NxSphericalJoint::getFlags() const { return 0; }
void NxSphericalJoint::setProjectionMode(NxJointProjectionMode) {}
NxJointProjectionMode NxSphericalJoint::getProjectionMode() const { return NX_JPM_NONE; }
bool NxD6Joint::loadFromDesc(const NxD6JointDesc&) { return false; }
void NxD6Joint::saveToDesc(NxD6JointDesc&) const {}
void NxD6Joint::setDrivePosition(const NxVec3&) {}
void NxD6Joint::setDriveOrientation(const NxQuat&) {}
void NxD6Joint::setDriveLinearVelocity(const NxVec3&) {}
void NxD6Joint::setDriveAngularVelocity(const NxVec3&) {}

NxJoint* NxScene::createJoint(const NxJointDesc&)
{
    report(NXE_INVALID_OPERATION, "NxScene::createJoint: joints are not available yet");
    return nullptr;
}

void NxScene::releaseJoint(NxJoint&)
{
    report(NXE_INVALID_OPERATION, "NxScene::releaseJoint: not a joint of this scene");
}
