#pragma once
// Conversions between the engine's math types and the physics SDK's.

#include "Platform/PhysicsSDK/NxFoundation.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

inline NxVec3 ToNxVec3(const Vector3f& v)
{
    return NxVec3(v.x, v.y, v.z);
}

inline Vector3f ToVector3f(const NxVec3& v)
{
    return Vector3f(v.x, v.y, v.z);
}

inline NxQuat ToNxQuat(const Quaternionf& q)
{
    NxQuat result;
    result.setXYZW(q.x, q.y, q.z, q.w);
    return result;
}

// The rotation and translation part of an affine matrix (no scale expected).
inline NxMat34 ToNxMat34(const Matrix4x4f& m)
{
    NxMat34 result;
    result.setColumnMajor44(m.GetPtr());
    return result;
}

// Rotation at a position.
inline NxMat34 ToNxMat34(const Quaternionf& rotation, const Vector3f& position)
{
    return NxMat34(NxMat33(ToNxQuat(rotation)), ToNxVec3(position));
}

inline AABB ToAABB(const NxBounds3& bounds)
{
    NxVec3 center, extents;
    bounds.getCenter(center);
    bounds.getExtents(extents);
    return AABB(ToVector3f(center), ToVector3f(extents));
}
