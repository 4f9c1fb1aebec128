#pragma once
// 4x4 float matrix, column-major: element (row, column) at index column * 4 + row, the
// translation in elements 12, 13, 14; serialized as "Matrix4x4f". Matrices multiply column
// vectors: A times B applies B first. A matrix whose bottom row is (0, 0, 0, 1) is affine.

#include <cstddef>

#include "Runtime/Math/Vector3.h"

struct Matrix3x3f;
struct Quaternionf;

struct Matrix4x4f
{
    float m_Data[16];

    // All zeros.
    constexpr Matrix4x4f() : m_Data{} {}

    float& Get(int row, int column) { return m_Data[column * 4 + row]; }
    const float& Get(int row, int column) const { return m_Data[column * 4 + row]; }
    float& operator[](int index) { return m_Data[index]; }
    const float& operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
    Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }
    Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }
    void SetPosition(const Vector3f& p) { m_Data[12] = p.x; m_Data[13] = p.y; m_Data[14] = p.z; }

    // Upper 3x3 from m, zero translation, bottom row (0, 0, 0, 1).
    static Matrix4x4f FromMatrix3x3(const Matrix3x3f& m);

    Matrix4x4f& SetIdentity();
    Matrix4x4f& SetZero();
    // Rows 0, 1, 2 are a, b, c; no translation; bottom row (0, 0, 0, 1).
    Matrix4x4f& SetBasisTransposed(const Vector3f& a, const Vector3f& b, const Vector3f& c);
    // Columns 0, 1, 2 are x, y, z; column 3 is (p, 1).
    Matrix4x4f& SetPositionAndBasis(const Vector3f& p, const Vector3f& x, const Vector3f& y, const Vector3f& z);
    // Diagonal (s, 1).
    Matrix4x4f& SetScale(const Vector3f& s);
    // Identity with translation t.
    Matrix4x4f& SetTranslate(const Vector3f& t);
    // Rotation q with translation t.
    Matrix4x4f& SetTR(const Vector3f& t, const Quaternionf& q);
    // Translation t times rotation q times scale s.
    Matrix4x4f& SetTRS(const Vector3f& t, const Quaternionf& q, const Vector3f& s);
    // The inverse of SetTR(t, q): rotation by the conjugate, then Translate(-t).
    Matrix4x4f& SetTRInverse(const Vector3f& t, const Quaternionf& q);
    // Projection for a vertical field of view in degrees.
    Matrix4x4f& SetPerspective(float fieldOfView, float aspect, float zNear, float zFar);
    // SetPerspective with m00 = m11 = cotangent.
    Matrix4x4f& SetPerspectiveCotan(float cotangent, float zNear, float zFar);
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);

    // this becomes this times scale(s): columns 0, 1, 2 multiplied by s.x, s.y, s.z.
    Matrix4x4f& ScaleColumns(const Vector3f& s);
    // this becomes this times translation(t).
    Matrix4x4f& Translate(const Vector3f& t);
    // this becomes this times other.
    Matrix4x4f& MultiplyInPlace(const Matrix4x4f& other);
    Matrix4x4f& Transpose();

    // Upper 3x4 times (p, 1), no division.
    Vector3f MultiplyPoint3(const Vector3f& p) const;
    // Upper 3x3 times v.
    Vector3f MultiplyVector3(const Vector3f& v) const;
    // (Upper 3x4 times (p, 1)) / w with w = row 3 times (p, 1). When |w| <= 1e-7 out is
    // (0, 0, 0) and the result false.
    bool PerspectiveMultiplyPoint3(const Vector3f& p, Vector3f& out) const;

    // True when every element differs from the identity's by less than epsilon.
    bool IsIdentity(float epsilon = 0.00001f) const;
    // Cofactor expansion in double precision.
    double GetDeterminant() const;

    // General inverse (Gauss-Jordan with partial pivoting). On a singular matrix dst becomes
    // all zeros and the result is false. src and dst may be the same matrix.
    static bool Invert(const Matrix4x4f& src, Matrix4x4f& dst);
    // Inverse of an affine matrix. Fails (dst all zeros, false) when the square of the upper
    // 3x3 determinant is below 1e-25. src and dst may be the same matrix.
    static bool InvertAffine(const Matrix4x4f& src, Matrix4x4f& dst);

    static const Matrix4x4f identity;
};

inline constexpr Matrix4x4f Matrix4x4f::identity = [] {
    Matrix4x4f m;
    m.m_Data[0] = m.m_Data[5] = m.m_Data[10] = m.m_Data[15] = 1.0f;
    return m;
}();

inline void CopyMatrix4x4(const Matrix4x4f& src, Matrix4x4f& dst) { dst = src; }
void TransposeMatrix4x4(const Matrix4x4f& src, Matrix4x4f& dst);

// out = a times b. Column j of out is a.col0 b[4j] + a.col1 b[4j+1] + a.col2 b[4j+2] + a.col3 b[4j+3],
// summed left to right with every product and sum rounded to float, so the four-wide and the
// scalar implementations give identical bits. The four-wide one runs when the processor reports
// SSE. out may be a or b (the product then goes through a temporary).
void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
void MultiplyMatrices4x4Scalar(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
void MultiplyMatrices4x4SSE(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
// out[i] = (base times a[i]) times b[i].
void MultiplyMatrixArrayWithBase(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b,
                                 Matrix4x4f* out, size_t count);

// out[i] = m.MultiplyPoint3(in[i]); in and out may be the same array.
void TransformPointsAffine(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, size_t count);
// out[i] = m.MultiplyVector3(in[i]); in and out may be the same array.
void TransformDirections3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, size_t count);

// True when all 16 absolute differences are below epsilon.
bool CompareMatrices(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon);
