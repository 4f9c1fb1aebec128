#pragma once
// 3x3 float matrix, column-major: element (row, column) at index column * 3 + row. Matrices
// multiply column vectors.

#include "Runtime/Math/Vector3.h"

struct Matrix4x4f;

struct Matrix3x3f
{
    float m_Data[9];

    // All zeros.
    constexpr Matrix3x3f() : m_Data{} {}

    float& Get(int row, int column) { return m_Data[column * 3 + row]; }
    const float& Get(int row, int column) const { return m_Data[column * 3 + row]; }
    float& operator[](int index) { return m_Data[index]; }
    const float& operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    // The upper-left 3x3 of a 4x4 matrix.
    static Matrix3x3f FromMatrix4x4(const Matrix4x4f& m);

    Matrix3x3f& SetIdentity();
    Matrix3x3f& SetZero();
    Matrix3x3f& SetColumns(const Vector3f& c0, const Vector3f& c1, const Vector3f& c2);
    Matrix3x3f& SetRows(const Vector3f& r0, const Vector3f& r1, const Vector3f& r2);
    // Diagonal scale.
    Matrix3x3f& SetScale(const Vector3f& s);
    // Rotation by angle radians about the unit axis.
    Matrix3x3f& SetAxisAngle(const Vector3f& axis, float angle);
    // Rotation turning the unit vector from into the unit vector to.
    Matrix3x3f& SetFromToRotation(const Vector3f& from, const Vector3f& to);

    // this becomes this times other.
    Matrix3x3f& MultiplyInPlace(const Matrix3x3f& other);
    Vector3f MultiplyVector3(const Vector3f& v) const;
    Matrix3x3f& Transpose();
    // Inverse through the 4x4 Gauss-Jordan inverse; a singular matrix becomes all zeros and
    // the result is false.
    bool Invert();
    // The normal matrix: invert, then transpose.
    bool InvertTranspose();

    static const Matrix3x3f identity;
};

inline constexpr Matrix3x3f Matrix3x3f::identity = [] {
    Matrix3x3f m;
    m.m_Data[0] = m.m_Data[4] = m.m_Data[8] = 1.0f;
    return m;
}();
