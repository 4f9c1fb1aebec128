#pragma once
// The curve records a clip keeps, one per animated target. The target transform is named by its
// path below the animated object; a float record also names the component class, the property
// and, for scripts, the script.

#include <cstdint>
#include <string>

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/MonoScript.h"

// The local rotation of one transform.
struct QuaternionCurve
{
    std::string path;
    AnimationCurveQuat curve;
    // Computed by the curve binding the first time it binds the record; 0 until then.
    uint32_t hash = 0;

    static const char* GetTypeString() { return "QuaternionCurve"; }
    // Merges a float curve into component 0..3 (x, y, z, w) of the rotation.
    void SetComponent(AnimationCurveFloat& source, int component);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "curve");
        transfer.Transfer(path, "path");
    }
};

// The local position or scale of one transform.
struct Vector3Curve
{
    std::string path;
    AnimationCurveVec3 curve;
    uint32_t hash = 0;

    static const char* GetTypeString() { return "Vector3Curve"; }
    // Merges a float curve into component 0..2 (x, y, z).
    void SetComponent(AnimationCurveFloat& source, int component);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "curve");
        transfer.Transfer(path, "path");
    }
};

// Any other animated property: a material property, a script field, a component's value.
struct FloatCurve
{
    std::string path;
    std::string attribute;
    int32_t classID = 0;
    PPtr<MonoScript> script;
    AnimationCurveFloat curve;
    uint32_t hash = 0;

    static const char* GetTypeString() { return "FloatCurve"; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "curve");
        transfer.Transfer(attribute, "attribute");
        transfer.Transfer(path, "path");
        transfer.TransferWithTypeString(classID, "classID", "int");
        transfer.Transfer(script, "script");
    }
};

// Flips keys onto the hemisphere of their predecessor (the first key onto the last key's) and
// smooths every slope again, so interpolating the components takes the short way round.
void EnsureQuaternionContinuity(AnimationCurveQuat& curve);

// Merges the float curve source into one component of target: keys of either curve become keys of
// target, component `component` of each target key takes the source's value and slopes there.
template<class T>
void SetCurveComponent(AnimationCurve<T>& target, AnimationCurveFloat& source, int component);
