/*
 * Converts six physics value types between script records and engine values through overloads of
 * one name, so the argument's type alone picks the direction. Towards the engine, a value is
 * filled member by member. Towards scripts, the record is brace-initialised by position, so those
 * functions depend on the order of the record's members. The functions keep no state and check no
 * ranges; numbers pass through as given, and only the motor's flag is normalised.
 */
#pragma once
// The physics members' script records and the engine's value types of the same names: their
// layouts differ (a script's flag is one byte, the engine's a stored int), so values are copied
// field by field.

#include <cstdint>
#include <cstring>

#include "Runtime/Dynamics/JointValueTypes.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BindingRecords.gen.h"

inline JointMotor Converted(const ScriptRecords::JointMotor& record)
{
    // The flag byte is read as a byte: a script may have put any value there.
    uint8_t freeSpin = 0;
    // Reading a C++ bool whose byte is neither 0 nor 1 is undefined behaviour, while copying the
    // byte out is not.
    std::memcpy(&freeSpin, &record.freeSpin, 1);
    JointMotor motor;
    motor.targetVelocity = record.targetVelocity;
    motor.force = record.force;
    // The stored int is brought to exactly 0 or 1: a byte of 2 or 255 becomes 1, and 0 stays 0.
    motor.freeSpin = freeSpin != 0 ? 1 : 0;
    return motor;
}

inline ScriptRecords::JointMotor Converted(const JointMotor& motor)
{
    // The comparison yields a real bool; passing the int itself would be a narrowing conversion,
    // which brace initialisation rejects.
    return ScriptRecords::JointMotor{motor.targetVelocity, motor.force, motor.freeSpin != 0};
}

inline JointLimits Converted(const ScriptRecords::JointLimits& record)
{
    JointLimits limits;
    limits.min = record.min;
    limits.minBounce = record.minBounce;
    limits.minHardness = record.minHardness;
    limits.max = record.max;
    limits.maxBounce = record.maxBounce;
    limits.maxHardness = record.maxHardness;
    return limits;
}

inline ScriptRecords::JointLimits Converted(const JointLimits& limits)
{
    // The record holds the whole min group before the max group. Members are matched by position,
    // so reordering like-typed ones in the record would still compile and would swap values
    // silently.
    return ScriptRecords::JointLimits{limits.min, limits.minBounce, limits.minHardness,
                                      limits.max, limits.maxBounce, limits.maxHardness};
}

inline JointSpring Converted(const ScriptRecords::JointSpring& record)
{
    JointSpring spring;
    spring.spring = record.spring;
    spring.damper = record.damper;
    spring.targetPosition = record.targetPosition;
    return spring;
}

inline ScriptRecords::JointSpring Converted(const JointSpring& spring)
{
    return ScriptRecords::JointSpring{spring.spring, spring.damper, spring.targetPosition};
}

inline SoftJointLimit Converted(const ScriptRecords::SoftJointLimit& record)
{
    SoftJointLimit limit;
    limit.limit = record.limit;
    limit.bounciness = record.bounciness;
    limit.spring = record.spring;
    limit.damper = record.damper;
    return limit;
}

inline ScriptRecords::SoftJointLimit Converted(const SoftJointLimit& limit)
{
    return ScriptRecords::SoftJointLimit{limit.limit, limit.bounciness, limit.spring, limit.damper};
}

inline JointDrive Converted(const ScriptRecords::JointDrive& record)
{
    JointDrive drive;
    // The mode is copied as it stands, with no check that it is a known one.
    drive.mode = record.mode;
    drive.positionSpring = record.positionSpring;
    drive.positionDamper = record.positionDamper;
    drive.maximumForce = record.maximumForce;
    return drive;
}

inline ScriptRecords::JointDrive Converted(const JointDrive& drive)
{
    return ScriptRecords::JointDrive{drive.mode, drive.positionSpring, drive.positionDamper, drive.maximumForce};
}

inline WheelFrictionCurve Converted(const ScriptRecords::WheelFrictionCurve& record)
{
    WheelFrictionCurve curve;
    curve.extremumSlip = record.extremumSlip;
    curve.extremumValue = record.extremumValue;
    curve.asymptoteSlip = record.asymptoteSlip;
    curve.asymptoteValue = record.asymptoteValue;
    curve.stiffness = record.stiffness;
    return curve;
}

inline ScriptRecords::WheelFrictionCurve Converted(const WheelFrictionCurve& curve)
{
    // Order matters here too: each slip is followed by its value, first for the extremum and then
    // for the asymptote, with stiffness last.
    return ScriptRecords::WheelFrictionCurve{curve.extremumSlip, curve.extremumValue, curve.asymptoteSlip,
                                             curve.asymptoteValue, curve.stiffness};
}
