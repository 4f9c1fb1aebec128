/*
 * Converts boxes between centre/extent and min/max form, grows them, and bounds them after a
 * transform. Growth happens in min/max form, so the centre/extent version converts there and back.
 * The transforms move the centre as a point and derive the new extent from absolute matrix
 * entries, without visiting corners.
 */
#include "Runtime/Geometry/AABB.h"

#include <cmath>

// The box must not be empty: infinite corners of opposite sign give a NaN centre and an extent of
// minus infinity.
AABB AABB::FromMinMaxAABB(const MinMaxAABB& box)
{
    return AABB((box.m_Min + box.m_Max) * 0.5f, (box.m_Max - box.m_Min) * 0.5f);
}

// Centre 0 and extent 1 on an axis, grown to 3, spans -1 to 3 and becomes centre 1, extent 2.
void AABB::Encapsulate(const Vector3f& p)
{
    MinMaxAABB box = MinMaxAABB::FromAABB(*this);
    box.Encapsulate(p);
    *this = FromMinMaxAABB(box);
}

bool AABB::IsInside(const Vector3f& p) const
{
    Vector3f min = m_Center - m_Extent;
    Vector3f max = m_Center + m_Extent;
    return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z;
}

MinMaxAABB MinMaxAABB::FromAABB(const AABB& box)
{
    return MinMaxAABB(box.m_Center - box.m_Extent, box.m_Center + box.m_Extent);
}

// Two opposite corners suffice, since each axis takes its minimum and maximum independently.
void MinMaxAABB::EncapsulateAABB(const AABB& box)
{
    Encapsulate(box.m_Center + box.m_Extent);
    Encapsulate(box.m_Center - box.m_Extent);
}

MinMaxAABB MinMaxAABB::Combine(const MinMaxAABB& a, const MinMaxAABB& b)
{
    MinMaxAABB result;
    if (a.IsValid())
        result = a;
    // An empty b must be skipped: encapsulating its corners would stretch the result to infinity.
    if (b.IsValid())
    {
        result.Encapsulate(b.m_Max);
        result.Encapsulate(b.m_Min);
    }
    return result;
}

void MinMaxAABB::GetCorners(Vector3f out[8]) const
{
    out[0] = Vector3f(m_Min.x, m_Min.y, m_Min.z);
    out[1] = Vector3f(m_Max.x, m_Min.y, m_Min.z);
    out[2] = Vector3f(m_Max.x, m_Max.y, m_Min.z);
    out[3] = Vector3f(m_Min.x, m_Max.y, m_Min.z);
    out[4] = Vector3f(m_Min.x, m_Min.y, m_Max.z);
    out[5] = Vector3f(m_Max.x, m_Min.y, m_Max.z);
    out[6] = Vector3f(m_Max.x, m_Max.y, m_Max.z);
    out[7] = Vector3f(m_Min.x, m_Max.y, m_Max.z);
}

// Absolute values pick, per axis, the corner reaching furthest. Extent (1, 1, 0) turned 45 degrees
// about z gives 0.707 + 0.707 = 1.414 on x and y.
Vector3f AbsMatrix3x3TimesVector(const Matrix3x3f& m, const Vector3f& v)
{
    Vector3f r;
    for (int row = 0; row < 3; ++row)
        r[row] = std::fabs(m.Get(row, 0)) * v.x + std::fabs(m.Get(row, 1)) * v.y + std::fabs(m.Get(row, 2)) * v.z;
    return r;
}

Vector3f AbsMatrix4x4TimesVector(const Matrix4x4f& m, const Vector3f& v)
{
    Vector3f r;
    for (int row = 0; row < 3; ++row)
        r[row] = std::fabs(m.Get(row, 0)) * v.x + std::fabs(m.Get(row, 1)) * v.y + std::fabs(m.Get(row, 2)) * v.z;
    return r;
}

// The result bounds the transformed box, not its contents, so chained calls can grow it: two 45
// degree turns take extent (1, 1, 0) to (2, 2, 0).
void TransformAABB(const AABB& box, const Matrix4x4f& m, AABB& result)
{
    Vector3f center = m.MultiplyPoint3(box.m_Center);
    Vector3f extent = AbsMatrix4x4TimesVector(m, box.m_Extent);
    result.m_Center = center;
    result.m_Extent = extent;
}

void TransformAABBByMatrix3x3(const AABB& box, const Matrix3x3f& m, AABB& result)
{
    Vector3f center = m.MultiplyVector3(box.m_Center);
    Vector3f extent = AbsMatrix3x3TimesVector(m, box.m_Extent);
    result.m_Center = center;
    result.m_Extent = extent;
}

void TransformAABBByRotationPosition(const AABB& box, const Quaternionf& q, const Vector3f& p, AABB& result)
{
    Matrix3x3f rotation;
    QuaternionToMatrix3x3(q, rotation);
    Vector3f center = rotation.MultiplyVector3(box.m_Center) + p;
    Vector3f extent = AbsMatrix3x3TimesVector(rotation, box.m_Extent);
    result.m_Center = center;
    result.m_Extent = extent;
}

void InverseTransformAABB(const AABB& box, const Quaternionf& q, const Vector3f& p, AABB& result)
{
    Matrix3x3f rotation;
    // The conjugate is the inverse rotation only for a unit q.
    QuaternionToMatrix3x3(Conjugate(q), rotation);
    Vector3f center = rotation.MultiplyVector3(box.m_Center - p);
    Vector3f extent = AbsMatrix3x3TimesVector(rotation, box.m_Extent);
    result.m_Center = center;
    result.m_Extent = extent;
}
