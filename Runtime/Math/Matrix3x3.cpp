/*
 * Builds, multiplies, transposes and inverts 3x3 matrices in place. The mutating methods return
 * the matrix itself so that calls can be chained, except the two inversions, which report success
 * instead. Most code addresses elements by row and column, which hides the column-major storage;
 * inversion takes a detour through the 4x4 type.
 */
#include "Runtime/Math/Matrix3x3.h"

#include <utility>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

Matrix3x3f Matrix3x3f::FromMatrix4x4(const Matrix4x4f& m)
{
    Matrix3x3f r;
    for (int column = 0; column < 3; column++)
        for (int row = 0; row < 3; row++)
            r.Get(row, column) = m.Get(row, column);
    return r;
}

Matrix3x3f& Matrix3x3f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetZero()
{
    for (float& e : m_Data)
        e = 0.0f;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetColumns(const Vector3f& c0, const Vector3f& c1, const Vector3f& c2)
{
    const Vector3f* columns[3] = {&c0, &c1, &c2};
    for (int column = 0; column < 3; column++)
        for (int row = 0; row < 3; row++)
            Get(row, column) = (*columns[column])[row];
    return *this;
}

Matrix3x3f& Matrix3x3f::SetRows(const Vector3f& r0, const Vector3f& r1, const Vector3f& r2)
{
    const Vector3f* rows[3] = {&r0, &r1, &r2};
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++)
            Get(row, column) = (*rows[row])[column];
    return *this;
}

Matrix3x3f& Matrix3x3f::SetScale(const Vector3f& s)
{
    // Clears the off-diagonal elements first: the scale replaces the previous contents and is not
    // multiplied into them.
    SetZero();
    Get(0, 0) = s.x;
    Get(1, 1) = s.y;
    Get(2, 2) = s.z;
    return *this;
}

// The axis is used as given, without normalising, so another length yields a matrix that is not a
// rotation. A quarter turn about (0, 0, 1) has c = 0, s = 1 and t = 1, which puts 1 at (1, 0) and
// -1 at (0, 1): x turns into y.
Matrix3x3f& Matrix3x3f::SetAxisAngle(const Vector3f& axis, float angle)
{
    float c = std::cos(angle);
    float s = std::sin(angle);
    float t = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;

    Get(0, 0) = c + x * x * t;
    Get(1, 0) = x * y * t + z * s;
    Get(2, 0) = x * z * t - y * s;

    Get(0, 1) = x * y * t - z * s;
    Get(1, 1) = c + y * y * t;
    Get(2, 1) = y * z * t + x * s;

    Get(0, 2) = x * z * t + y * s;
    Get(1, 2) = y * z * t - x * s;
    Get(2, 2) = c + z * z * t;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
    // The helper fills a row-major array, so the elements are copied by index. A raw memory copy
    // would store the transpose, which is the opposite rotation.
    float rowMajor[3][3];
    FromToRotationMatrix(from, to, rowMajor);
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++)
            Get(row, column) = rowMajor[row][column];
    return *this;
}

Matrix3x3f& Matrix3x3f::MultiplyInPlace(const Matrix3x3f& other)
{
    // The product is collected separately because each element needs old values of this matrix;
    // that also keeps multiplying a matrix by itself correct.
    Matrix3x3f r;
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++)
            r.Get(row, column) = Get(row, 0) * other.Get(0, column) + Get(row, 1) * other.Get(1, column) +
                                 Get(row, 2) * other.Get(2, column);
    *this = r;
    return *this;
}

Vector3f Matrix3x3f::MultiplyVector3(const Vector3f& v) const
{
    // Elements 0, 3 and 6 form the first row in column-major storage.
    return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                    m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                    m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
}

Matrix3x3f& Matrix3x3f::Transpose()
{
    std::swap(Get(0, 1), Get(1, 0));
    std::swap(Get(0, 2), Get(2, 0));
    std::swap(Get(1, 2), Get(2, 1));
    return *this;
}

// The matrix is overwritten even when the result is false, so a caller that still needs the old
// values must keep a copy.
bool Matrix3x3f::Invert()
{
    Matrix4x4f m = Matrix4x4f::FromMatrix3x3(*this);
    bool ok = Matrix4x4f::Invert(m, m);
    *this = FromMatrix4x4(m);
    return ok;
}

// Keeps normals perpendicular under uneven scale: a diagonal of (2, 1, 1) becomes (0.5, 1, 1).
bool Matrix3x3f::InvertTranspose()
{
    bool ok = Invert();
    Transpose();
    return ok;
}
