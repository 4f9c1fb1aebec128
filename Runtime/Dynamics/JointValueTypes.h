#pragma once
// The value types of the joints, also the wheel collider's suspension spring. Each is a record of
// its type name in the stream, its fields in the order below.

#include <cstdint>
#include <limits>

struct JointSpring
{
    float spring = 0.0f;
    float damper = 0.0f;
    float targetPosition = 0.0f; // degrees for a hinge

    static const char* GetTypeString() { return "JointSpring"; }
    bool operator!=(const JointSpring& o) const
    {
        return spring != o.spring || damper != o.damper || targetPosition != o.targetPosition;
    }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(spring, "spring", 0x800);
        transfer.Transfer(damper, "damper", 0x800);
        transfer.Transfer(targetPosition, "targetPosition", 0x800);
    }
};

struct JointMotor
{
    float targetVelocity = 0.0f; // degrees per second
    float force = 0.0f;
    int32_t freeSpin = 0; // non-zero: the motor never brakes

    static const char* GetTypeString() { return "JointMotor"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(targetVelocity, "targetVelocity", 0x800);
        transfer.Transfer(force, "force");
        transfer.TransferWithTypeString(freeSpin, "freeSpin", "int", 0x100);
    }
};

// Angles in degrees. The two hardness values live in memory and in the script value only.
struct JointLimits
{
    float min = 0.0f;
    float minBounce = 0.0f;
    float minHardness = 0.0f;
    float max = 0.0f;
    float maxBounce = 0.0f;
    float maxHardness = 0.0f;

    static const char* GetTypeString() { return "JointLimits"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(min, "min", 0x800);
        transfer.Transfer(max, "max", 0x800);
        transfer.Transfer(minBounce, "minBounce", 0x800);
        transfer.Transfer(maxBounce, "maxBounce", 0x800);
    }
};

// The limit in degrees for angular limits, in distance units for the linear one.
struct SoftJointLimit
{
    float limit = 0.0f;
    float bounciness = 0.0f;
    float spring = 0.0f;
    float damper = 0.0f;

    static const char* GetTypeString() { return "SoftJointLimit"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(limit, "limit", 0x800);
        transfer.Transfer(bounciness, "bounciness");
        transfer.Transfer(spring, "spring");
        transfer.Transfer(damper, "damper");
    }
};

enum JointDriveModeBits
{
    kJointDrivePosition = 1,
    kJointDriveVelocity = 2,
};

// Version 2. A version 1 record of a position drive (mode 1) had no usable force limit: the
// checked reader gives it none.
struct JointDrive
{
    int32_t mode = 0; // JointDriveModeBits
    float positionSpring = 0.0f;
    float positionDamper = 0.0f;
    float maximumForce = std::numeric_limits<float>::max();

    static const char* GetTypeString() { return "JointDrive"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.TransferWithTypeString(mode, "mode", "int", 0x800);
        transfer.Transfer(positionSpring, "positionSpring");
        transfer.Transfer(positionDamper, "positionDamper");
        transfer.Transfer(maximumForce, "maximumForce");
        if (transfer.IsVersion(1) && mode == kJointDrivePosition)
            maximumForce = std::numeric_limits<float>::max();
    }
};
