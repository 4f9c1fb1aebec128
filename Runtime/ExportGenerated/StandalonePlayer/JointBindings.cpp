// The joint members of the NewDynamics module: Joint, HingeJoint, SpringJoint, CharacterJoint and
// ConfigurableJoint. Records cross by pointer and are copied whole, converted field by field
// (DynamicsRecordConversions.h).

#include <cstdint>

#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Export/BindingHelpers.h"
#include "Runtime/ExportGenerated/StandalonePlayer/DynamicsRecordConversions.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsBindings.gen.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Turns the managed wrapper passed as self into the native joint of type T. Every accessor goes
// through here first, so a wrapper that can't be resolved throws before anything is read or
// changed: a getter's output record keeps its old contents and a setter never reaches the joint.
// The result is a reference and needs no null check, but it is meant for the one call it is used
// in and is not to be stored.
template<class T>
T& SelfJoint(MonoObject* self)
{
    return *ResolveWrapperOrThrow<T>(self);
}

// Vectors and quaternions have the same layout on both sides.
const Vector3f& Converted(const Vector3f& value)
{
    // Passes the argument through so that CONFIGURABLE_JOINT_RECORD can call Converted for vectors
    // as well as records. The result refers to the argument itself; if that is a temporary it
    // lives until the end of the full expression, which is long enough for the copy the accessors
    // make.
    return value;
}

// The quaternion counterpart, needed by the targetRotation pair that the record macro generates
// for ConfigurableJoint.
const Quaternionf& Converted(const Quaternionf& value)
{
    return value;
}
} // namespace

// --- KorvuEngine.Joint ---------------------------------------------------------------------------

MonoObject* Joint_get_connectedBody(MonoObject* self)
{
    // The native body is turned into its managed object, which may be created at this moment, so
    // reading the property can allocate.
    return GetOrCreateManagedPeer(SelfJoint<Joint>(self).GetConnectedBody());
}

// Only self has to resolve. The new body is not resolved here, so a wrapper whose native body is
// gone does not raise; null is passed on as ID 0.
void Joint_set_connectedBody(MonoObject* self, MonoObject* value)
{
    // The body is kept by its ID; a dead wrapper's ID resolves to nothing later.
    SelfJoint<Joint>(self).SetConnectedBody(value != nullptr ? GetWrapperInstanceID(value) : 0);
}

// Vectors come back through a pointer instead of a return value. The caller owns the storage, and
// it is written only after the joint has been found.
void Joint_INTERNAL_get_axis(MonoObject* self, Vector3f* value)
{
    *value = SelfJoint<Joint>(self).GetAxis();
}

void Joint_INTERNAL_get_anchor(MonoObject* self, Vector3f* value)
{
    *value = SelfJoint<Joint>(self).GetAnchor();
}

// The vector is handed on exactly as the script gave it. This layer neither normalises it nor
// rejects a zero axis.
void Joint_INTERNAL_set_axis(MonoObject* self, Vector3f* value)
{
    SelfJoint<Joint>(self).SetAxis(*value);
}

void Joint_INTERNAL_set_anchor(MonoObject* self, Vector3f* value)
{
    SelfJoint<Joint>(self).SetAnchor(*value);
}

// Plain floats are returned by value, unlike the vectors and records, which use an output pointer.
float Joint_get_breakForce(MonoObject* self)
{
    return SelfJoint<Joint>(self).GetBreakForce();
}

// No range check is made at this level: a negative number or infinity reaches SetBreakForce
// unchanged.
void Joint_set_breakForce(MonoObject* self, float value)
{
    SelfJoint<Joint>(self).SetBreakForce(value);
}

float Joint_get_breakTorque(MonoObject* self)
{
    return SelfJoint<Joint>(self).GetBreakTorque();
}

// Independent of the break force: setting one does not touch the other here.
void Joint_set_breakTorque(MonoObject* self, float value)
{
    SelfJoint<Joint>(self).SetBreakTorque(value);
}

// --- KorvuEngine.HingeJoint ----------------------------------------------------------------------

void HingeJoint_INTERNAL_get_motor(MonoObject* self, ScriptRecords::JointMotor* value)
{
    *value = Converted(SelfJoint<HingeJoint>(self).GetMotor());
}

// Replaces the whole motor. To change a single field a script has to read the record, edit its
// copy and set it again, because writing to the copy alone never reaches the joint.
void HingeJoint_INTERNAL_set_motor(MonoObject* self, ScriptRecords::JointMotor* value)
{
    // The overload of Converted follows from the argument's type: a script record yields the
    // native one here, and the getter above goes the opposite way.
    SelfJoint<HingeJoint>(self).SetMotor(Converted(*value));
}

void HingeJoint_INTERNAL_get_limits(MonoObject* self, ScriptRecords::JointLimits* value)
{
    *value = Converted(SelfJoint<HingeJoint>(self).GetLimits());
}

// The limits travel as one record, so they change together in a single SetLimits call. Whether
// they are in use is a separate switch, set by HingeJoint_set_useLimits.
void HingeJoint_INTERNAL_set_limits(MonoObject* self, ScriptRecords::JointLimits* value)
{
    SelfJoint<HingeJoint>(self).SetLimits(Converted(*value));
}

void HingeJoint_INTERNAL_get_spring(MonoObject* self, ScriptRecords::JointSpring* value)
{
    *value = Converted(SelfJoint<HingeJoint>(self).GetSpring());
}

// Takes a JointSpring record, unlike SpringJoint_set_spring further down, which takes a single
// float.
void HingeJoint_INTERNAL_set_spring(MonoObject* self, ScriptRecords::JointSpring* value)
{
    SelfJoint<HingeJoint>(self).SetSpring(Converted(*value));
}

// The switch is stored apart from the motor record: this accessor pair neither reads nor writes
// the motor's values, and setting a motor does not turn the switch on at this level.
ScriptingBool HingeJoint_get_useMotor(MonoObject* self)
{
    return ToScriptingBool(SelfJoint<HingeJoint>(self).GetUseMotor());
}

void HingeJoint_set_useMotor(MonoObject* self, ScriptingBool value)
{
    // Any non-zero value counts as true, so the native side receives a real bool even if the
    // managed byte is not exactly 1.
    SelfJoint<HingeJoint>(self).SetUseMotor(value != 0);
}

ScriptingBool HingeJoint_get_useLimits(MonoObject* self)
{
    return ToScriptingBool(SelfJoint<HingeJoint>(self).GetUseLimits());
}

void HingeJoint_set_useLimits(MonoObject* self, ScriptingBool value)
{
    SelfJoint<HingeJoint>(self).SetUseLimits(value != 0);
}

ScriptingBool HingeJoint_get_useSpring(MonoObject* self)
{
    return ToScriptingBool(SelfJoint<HingeJoint>(self).GetUseSpring());
}

void HingeJoint_set_useSpring(MonoObject* self, ScriptingBool value)
{
    SelfJoint<HingeJoint>(self).SetUseSpring(value != 0);
}

// Velocity and angle are results of the joint and have no setters among these bindings.
float HingeJoint_get_velocity(MonoObject* self)
{
    return SelfJoint<HingeJoint>(self).GetVelocity();
}

float HingeJoint_get_angle(MonoObject* self)
{
    return SelfJoint<HingeJoint>(self).GetAngle();
}

// --- KorvuEngine.SpringJoint ---------------------------------------------------------------------

float SpringJoint_get_spring(MonoObject* self)
{
    return SelfJoint<SpringJoint>(self).GetSpring();
}

// One float for the strength alone; damper and the two distances have accessors of their own, and
// each setter changes just its own value.
void SpringJoint_set_spring(MonoObject* self, float value)
{
    SelfJoint<SpringJoint>(self).SetSpring(value);
}

float SpringJoint_get_damper(MonoObject* self)
{
    return SelfJoint<SpringJoint>(self).GetDamper();
}

void SpringJoint_set_damper(MonoObject* self, float value)
{
    SelfJoint<SpringJoint>(self).SetDamper(value);
}

float SpringJoint_get_minDistance(MonoObject* self)
{
    return SelfJoint<SpringJoint>(self).GetMinDistance();
}

// Not compared with the maximum distance, so a script may set the two in either order, even if the
// minimum is briefly the larger: going from 1..2 to 5..8 can pass through 5..2.
void SpringJoint_set_minDistance(MonoObject* self, float value)
{
    SelfJoint<SpringJoint>(self).SetMinDistance(value);
}

float SpringJoint_get_maxDistance(MonoObject* self)
{
    return SelfJoint<SpringJoint>(self).GetMaxDistance();
}

void SpringJoint_set_maxDistance(MonoObject* self, float value)
{
    SelfJoint<SpringJoint>(self).SetMaxDistance(value);
}

// --- KorvuEngine.CharacterJoint ------------------------------------------------------------------

void CharacterJoint_INTERNAL_get_swingAxis(MonoObject* self, Vector3f* value)
{
    *value = SelfJoint<CharacterJoint>(self).GetSwingAxis();
}

// The second axis of a character joint; the first comes from the base accessor
// Joint_INTERNAL_set_axis.
void CharacterJoint_INTERNAL_set_swingAxis(MonoObject* self, Vector3f* value)
{
    SelfJoint<CharacterJoint>(self).SetSwingAxis(*value);
}

void CharacterJoint_INTERNAL_get_lowTwistLimit(MonoObject* self, ScriptRecords::SoftJointLimit* value)
{
    *value = Converted(SelfJoint<CharacterJoint>(self).GetLowTwistLimit());
}

// The low and high twist limits are two separate records with a setter each. Neither is checked
// against the other here, so the order of setting them is free.
void CharacterJoint_INTERNAL_set_lowTwistLimit(MonoObject* self, ScriptRecords::SoftJointLimit* value)
{
    SelfJoint<CharacterJoint>(self).SetLowTwistLimit(Converted(*value));
}

void CharacterJoint_INTERNAL_get_highTwistLimit(MonoObject* self, ScriptRecords::SoftJointLimit* value)
{
    *value = Converted(SelfJoint<CharacterJoint>(self).GetHighTwistLimit());
}

void CharacterJoint_INTERNAL_set_highTwistLimit(MonoObject* self, ScriptRecords::SoftJointLimit* value)
{
    SelfJoint<CharacterJoint>(self).SetHighTwistLimit(Converted(*value));
}

void CharacterJoint_INTERNAL_get_swing1Limit(MonoObject* self, ScriptRecords::SoftJointLimit* value)
{
    *value = Converted(SelfJoint<CharacterJoint>(self).GetSwing1Limit());
}

// Swing 1 and swing 2 use the same SoftJointLimit record as the twist limits and go through the
// same conversion, so a change to that record's layout affects all four limits and the five of
// ConfigurableJoint.
void CharacterJoint_INTERNAL_set_swing1Limit(MonoObject* self, ScriptRecords::SoftJointLimit* value)
{
    SelfJoint<CharacterJoint>(self).SetSwing1Limit(Converted(*value));
}

void CharacterJoint_INTERNAL_get_swing2Limit(MonoObject* self, ScriptRecords::SoftJointLimit* value)
{
    *value = Converted(SelfJoint<CharacterJoint>(self).GetSwing2Limit());
}

void CharacterJoint_INTERNAL_set_swing2Limit(MonoObject* self, ScriptRecords::SoftJointLimit* value)
{
    SelfJoint<CharacterJoint>(self).SetSwing2Limit(Converted(*value));
}

void CharacterJoint_INTERNAL_get_targetRotation(MonoObject* self, Quaternionf* value)
{
    *value = SelfJoint<CharacterJoint>(self).GetTargetRotation();
}

// Assigned without Converted, since Quaternionf is the same type on both sides. The quaternion is
// not normalised here.
void CharacterJoint_INTERNAL_set_targetRotation(MonoObject* self, Quaternionf* value)
{
    SelfJoint<CharacterJoint>(self).SetTargetRotation(*value);
}

void CharacterJoint_INTERNAL_get_targetAngularVelocity(MonoObject* self, Vector3f* value)
{
    *value = SelfJoint<CharacterJoint>(self).GetTargetAngularVelocity();
}

// The vector is passed on with no change of unit or frame at this level.
void CharacterJoint_INTERNAL_set_targetAngularVelocity(MonoObject* self, Vector3f* value)
{
    SelfJoint<CharacterJoint>(self).SetTargetAngularVelocity(*value);
}

void CharacterJoint_INTERNAL_get_rotationDrive(MonoObject* self, ScriptRecords::JointDrive* value)
{
    *value = Converted(SelfJoint<CharacterJoint>(self).GetRotationDrive());
}

// The drive is replaced as a whole record, as with the hinge motor; target rotation and target
// angular velocity are set separately.
void CharacterJoint_INTERNAL_set_rotationDrive(MonoObject* self, ScriptRecords::JointDrive* value)
{
    SelfJoint<CharacterJoint>(self).SetRotationDrive(Converted(*value));
}

// --- KorvuEngine.ConfigurableJoint ---------------------------------------------------------------

void ConfigurableJoint_INTERNAL_get_secondaryAxis(MonoObject* self, Vector3f* value)
{
    *value = SelfJoint<ConfigurableJoint>(self).GetSecondaryAxis();
}

// The same pair of bodies CONFIGURABLE_JOINT_RECORD would generate, except that the vector is
// passed directly and not through Converted.
void ConfigurableJoint_INTERNAL_set_secondaryAxis(MonoObject* self, Vector3f* value)
{
    SelfJoint<ConfigurableJoint>(self).SetSecondaryAxis(*value);
}

// Accessors of one stored value: the getter returns it, the setter hands it to the set operation.
#define CONFIGURABLE_JOINT_VALUE(Property, Name, Type)                                  \
    Type ConfigurableJoint_get_##Property(MonoObject* self)                              \
    {                                                                                    \
        return SelfJoint<ConfigurableJoint>(self).Get##Name();                           \
    }                                                                                    \
    void ConfigurableJoint_set_##Property(MonoObject* self, Type value)                  \
    {                                                                                    \
        SelfJoint<ConfigurableJoint>(self).Set##Name(value);                             \
    }

// Records and vectors, by pointer.
#define CONFIGURABLE_JOINT_RECORD(Property, Name, Type)                                 \
    void ConfigurableJoint_INTERNAL_get_##Property(MonoObject* self, Type* value)        \
    {                                                                                    \
        *value = Converted(SelfJoint<ConfigurableJoint>(self).Get##Name());              \
    }                                                                                    \
    void ConfigurableJoint_INTERNAL_set_##Property(MonoObject* self, Type* value)        \
    {                                                                                    \
        SelfJoint<ConfigurableJoint>(self).Set##Name(Converted(*value));                 \
    }

// Each line generates one getter and one setter. xMotion with XMotion gives
// ConfigurableJoint_get_xMotion, which calls GetXMotion(), and ConfigurableJoint_set_xMotion,
// which calls SetXMotion(value). The first name forms the exported function and must match the
// registration; the second must match the native class. Motions and modes cross as plain int32_t
// with no range check. A RECORD line also needs Converted overloads in both directions, or it
// won't compile. The macros define whole functions, so no semicolon follows.
CONFIGURABLE_JOINT_VALUE(xMotion, XMotion, int32_t)
CONFIGURABLE_JOINT_VALUE(yMotion, YMotion, int32_t)
CONFIGURABLE_JOINT_VALUE(zMotion, ZMotion, int32_t)
CONFIGURABLE_JOINT_VALUE(angularXMotion, AngularXMotion, int32_t)
CONFIGURABLE_JOINT_VALUE(angularYMotion, AngularYMotion, int32_t)
CONFIGURABLE_JOINT_VALUE(angularZMotion, AngularZMotion, int32_t)
CONFIGURABLE_JOINT_RECORD(linearLimit, LinearLimit, ScriptRecords::SoftJointLimit)
CONFIGURABLE_JOINT_RECORD(lowAngularXLimit, LowAngularXLimit, ScriptRecords::SoftJointLimit)
CONFIGURABLE_JOINT_RECORD(highAngularXLimit, HighAngularXLimit, ScriptRecords::SoftJointLimit)
CONFIGURABLE_JOINT_RECORD(angularYLimit, AngularYLimit, ScriptRecords::SoftJointLimit)
CONFIGURABLE_JOINT_RECORD(angularZLimit, AngularZLimit, ScriptRecords::SoftJointLimit)
CONFIGURABLE_JOINT_RECORD(targetPosition, TargetPosition, Vector3f)
CONFIGURABLE_JOINT_RECORD(targetVelocity, TargetVelocity, Vector3f)
CONFIGURABLE_JOINT_RECORD(targetRotation, TargetRotation, Quaternionf)
CONFIGURABLE_JOINT_RECORD(targetAngularVelocity, TargetAngularVelocity, Vector3f)
CONFIGURABLE_JOINT_RECORD(xDrive, XDrive, ScriptRecords::JointDrive)
CONFIGURABLE_JOINT_RECORD(yDrive, YDrive, ScriptRecords::JointDrive)
CONFIGURABLE_JOINT_RECORD(zDrive, ZDrive, ScriptRecords::JointDrive)
CONFIGURABLE_JOINT_RECORD(angularXDrive, AngularXDrive, ScriptRecords::JointDrive)
CONFIGURABLE_JOINT_RECORD(angularYZDrive, AngularYZDrive, ScriptRecords::JointDrive)
CONFIGURABLE_JOINT_RECORD(slerpDrive, SlerpDrive, ScriptRecords::JointDrive)
CONFIGURABLE_JOINT_VALUE(rotationDriveMode, RotationDriveMode, int32_t)
CONFIGURABLE_JOINT_VALUE(projectionMode, ProjectionMode, int32_t)
CONFIGURABLE_JOINT_VALUE(projectionDistance, ProjectionDistance, float)
CONFIGURABLE_JOINT_VALUE(projectionAngle, ProjectionAngle, float)

ScriptingBool ConfigurableJoint_get_configuredInWorldSpace(MonoObject* self)
{
    // Written by hand because CONFIGURABLE_JOINT_VALUE passes its type straight through, while a
    // bool needs ToScriptingBool on the way out and a comparison with 0 on the way in.
    return ToScriptingBool(SelfJoint<ConfigurableJoint>(self).GetConfiguredInWorldSpace());
}

void ConfigurableJoint_set_configuredInWorldSpace(MonoObject* self, ScriptingBool value)
{
    // As with the hinge switches, any non-zero value becomes true.
    SelfJoint<ConfigurableJoint>(self).SetConfiguredInWorldSpace(value != 0);
}

#undef CONFIGURABLE_JOINT_VALUE
#undef CONFIGURABLE_JOINT_RECORD
