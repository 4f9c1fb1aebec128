#pragma once
// Axis-aligned boxes in the two forms the engine keeps: centre and half size (AABB, the
// serialized form) and min/max corners (MinMaxAABB, the form that grows point by point), with
// their conversions and the transforms that bound a transformed box.

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

class MinMaxAABB;

// Box as centre and extent (half size).
class AABB
{
public:
    Vector3f m_Center;
    Vector3f m_Extent;

    // The zero box: centre and extent (0, 0, 0).
    static const AABB zero;

    constexpr AABB() : m_Center(), m_Extent() {}
    constexpr AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}

    static const char* GetTypeString() { return "AABB"; }
    // Serialized as "m_Center" then "m_Extent".
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Center, "m_Center");
        transfer.Transfer(m_Extent, "m_Extent");
    }

    Vector3f& GetCenter() { return m_Center; }
    Vector3f& GetExtent() { return m_Extent; }
    const Vector3f& GetCenter() const { return m_Center; }
    const Vector3f& GetExtent() const { return m_Extent; }
    void SetCenterAndExtent(const Vector3f& center, const Vector3f& extent)
    {
        m_Center = center;
        m_Extent = extent;
    }
    Vector3f CalculateMin() const { return m_Center - m_Extent; }
    Vector3f CalculateMax() const { return m_Center + m_Extent; }

    // centre = (min + max) * 0.5, extent = (max - min) * 0.5.
    static AABB FromMinMaxAABB(const MinMaxAABB& box);

    // Grows the box to contain p, through the min/max form and back.
    void Encapsulate(const Vector3f& p);

    // True when centre - extent <= p <= centre + extent on every axis (faces count as inside).
    bool IsInside(const Vector3f& p) const;

    bool operator==(const AABB& o) const { return m_Center == o.m_Center && m_Extent == o.m_Extent; }
    bool operator!=(const AABB& o) const { return !(*this == o); }
};

inline constexpr AABB AABB::zero{Vector3f::zero, Vector3f::zero};

// Box as min and max corners. The empty box has min = +infinity and max = -infinity on every
// axis, so that the first encapsulated point becomes both corners.
class MinMaxAABB
{
public:
    Vector3f m_Min;
    Vector3f m_Max;

    // Constructs the empty box.
    constexpr MinMaxAABB() : m_Min(Vector3f::infinityVec), m_Max(Vector3f::negativeInfinityVec) {}
    constexpr MinMaxAABB(const Vector3f& min, const Vector3f& max) : m_Min(min), m_Max(max) {}

    // min = centre - extent, max = centre + extent.
    static MinMaxAABB FromAABB(const AABB& box);

    const Vector3f& GetMin() const { return m_Min; }
    const Vector3f& GetMax() const { return m_Max; }
    Vector3f GetCenter() const { return (m_Min + m_Max) * 0.5f; }
    Vector3f GetExtent() const { return (m_Max - m_Min) * 0.5f; }

    // Makes the box empty.
    void Init()
    {
        m_Min = Vector3f::infinityVec;
        m_Max = Vector3f::negativeInfinityVec;
    }

    // False only when min is exactly (+inf, +inf, +inf) or max exactly (-inf, -inf, -inf); a box
    // with min above max on some axis but not all still counts as valid.
    bool IsValid() const { return !(m_Min == Vector3f::infinityVec || m_Max == Vector3f::negativeInfinityVec); }

    // min = Vector3Min(min, p), max = Vector3Max(max, p).
    void Encapsulate(const Vector3f& p)
    {
        m_Min = Vector3Min(m_Min, p);
        m_Max = Vector3Max(m_Max, p);
    }
    // Encapsulates centre + extent, then centre - extent.
    void EncapsulateAABB(const AABB& box);

    // The empty box, then a when a is valid, then b's max and min when b is valid.
    static MinMaxAABB Combine(const MinMaxAABB& a, const MinMaxAABB& b);

    // The eight corners: min, (max.x min.y min.z), (max.x max.y min.z), (min.x max.y min.z), then
    // the same four at max.z.
    void GetCorners(Vector3f out[8]) const;

    bool operator==(const MinMaxAABB& o) const { return m_Min == o.m_Min && m_Max == o.m_Max; }
    bool operator!=(const MinMaxAABB& o) const { return !(*this == o); }
};

// Per row r: |m(r,0)| v.x + |m(r,1)| v.y + |m(r,2)| v.z, summed left to right. This is the
// extent of a box with extent v after the linear part m.
Vector3f AbsMatrix3x3TimesVector(const Matrix3x3f& m, const Vector3f& v);
// The same over the upper 3x3 of a 4x4 matrix.
Vector3f AbsMatrix4x4TimesVector(const Matrix4x4f& m, const Vector3f& v);

// Bounding boxes of transformed boxes. Each writes result only after reading box, so result may
// be the same object as box.
// Centre through MultiplyPoint3 (translation included), extent through abs of the upper 3x3.
void TransformAABB(const AABB& box, const Matrix4x4f& m, AABB& result);
// Centre and extent through m and abs(m); no translation.
void TransformAABBByMatrix3x3(const AABB& box, const Matrix3x3f& m, AABB& result);
// Centre = R(q) centre + p, extent = abs(R(q)) extent.
void TransformAABBByRotationPosition(const AABB& box, const Quaternionf& q, const Vector3f& p, AABB& result);
// Into the local space of rotation q at position p: centre = R(conj q) (centre - p),
// extent = abs(R(conj q)) extent.
void InverseTransformAABB(const AABB& box, const Quaternionf& q, const Vector3f& p, AABB& result);
