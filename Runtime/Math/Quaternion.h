#pragma once
// Rotation quaternion, vector part first and scalar last; serialized as "Quaternionf".
// Default construction gives the identity (0, 0, 0, 1). Euler angles are radians and apply
// Z, then X, then Y to a vector.

#include "Runtime/Math/Vector3.h"

struct Matrix3x3f;
struct Matrix4x4f;

struct Quaternionf
{
    float x, y, z, w;

    constexpr Quaternionf() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr Quaternionf(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    void Set(float inX, float inY, float inZ, float inW) { x = inX; y = inY; z = inZ; w = inW; }

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    const float* GetPtr() const { return &x; }
    float* GetPtr() { return &x; }

    // this becomes this times other.
    void MultiplyInPlace(const Quaternionf& other);

    bool operator==(const Quaternionf& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternionf& q) const { return !(*this == q); }

    static const Quaternionf identity;
};

inline constexpr Quaternionf Quaternionf::identity{0.0f, 0.0f, 0.0f, 1.0f};

// Component-wise sum, difference, negation and product with a scalar (not rotations).
inline Quaternionf operator+(const Quaternionf& a, const Quaternionf& b) { return Quaternionf(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline Quaternionf operator-(const Quaternionf& a, const Quaternionf& b) { return Quaternionf(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline Quaternionf operator-(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, -q.w); }
inline Quaternionf operator*(const Quaternionf& q, float s) { return Quaternionf(q.x * s, q.y * s, q.z * s, q.w * s); }
inline Quaternionf operator*(float s, const Quaternionf& q) { return Quaternionf(q.x * s, q.y * s, q.z * s, q.w * s); }

inline float Dot(const Quaternionf& a, const Quaternionf& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float SqrMagnitude(const Quaternionf& q) { return Dot(q, q); }
inline float Magnitude(const Quaternionf& q) { return std::sqrt(SqrMagnitude(q)); }
inline Quaternionf Conjugate(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, q.w); }

// Hamilton product a times b: the rotation b, then a.
inline Quaternionf QuaternionMultiply(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.x * b.w + b.x * a.w + a.y * b.z - a.z * b.y,
                       b.y * a.w + a.y * b.w + a.z * b.x - b.z * a.x,
                       a.z * b.w + b.z * a.w + b.y * a.x - a.y * b.x,
                       a.w * b.w - a.x * b.x - b.y * a.y - a.z * b.z);
}

inline void Quaternionf::MultiplyInPlace(const Quaternionf& other) { *this = QuaternionMultiply(*this, other); }

// Each component divided by s.
inline Quaternionf QuaternionDivide(const Quaternionf& q, float s) { return Quaternionf(q.x / s, q.y / s, q.z / s, q.w / s); }
// q divided by its magnitude, unguarded.
inline Quaternionf QuaternionNormalize(const Quaternionf& q) { return QuaternionDivide(q, Magnitude(q)); }
// q divided by its magnitude; the identity when the magnitude is below 0.00001.
inline Quaternionf QuaternionNormalizeSafe(const Quaternionf& q)
{
    float mag = Magnitude(q);
    if (mag < 0.00001f)
        return Quaternionf::identity;
    return QuaternionDivide(q, mag);
}

// v rotated by the unit quaternion q; the same arithmetic as QuaternionToMatrix3x3 followed by
// Matrix3x3f::MultiplyVector3.
Vector3f RotateVector(const Quaternionf& q, const Vector3f& v);

// Normalised linear interpolation along the shorter arc; t is not clamped.
Quaternionf QuaternionLerp(const Quaternionf& a, const Quaternionf& b, float t);
// Spherical interpolation along the shorter arc (normalised lerp when the two are within
// dot 0.95); t is not clamped.
Quaternionf Slerp(const Quaternionf& a, const Quaternionf& b, float t);

// Euler angles in radians, applied Z, then X, then Y.
Quaternionf EulerToQuaternion(const Vector3f& euler);
// Euler angles in [0, 2 pi) (up to 0.0001 margins) of a unit quaternion.
Vector3f QuaternionToEuler(const Quaternionf& q);

// Rotation whose Z axis is along forward and whose Y axis lies in the plane of forward and up.
// Returns false and leaves out unchanged when forward is (nearly) zero or parallel to up.
bool LookRotation(const Vector3f& forward, const Vector3f& up, Quaternionf& out);
// The rotation turning from into to; the identity when either is shorter than 0.00001.
Quaternionf FromToRotation(const Vector3f& from, const Vector3f& to);

// Quaternion of a 3x3 rotation matrix (normalised, unguarded).
Quaternionf MatrixToQuaternion(const Matrix3x3f& m);
// MatrixToQuaternion of the upper 3x3 part.
Quaternionf Matrix4x4fToQuaternion(const Matrix4x4f& m);
void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3f& m);
// Rotation with zero translation and bottom row (0, 0, 0, 1).
void QuaternionToMatrix4x4(const Quaternionf& q, Matrix4x4f& m);

// Euler angles (radians, wrapped) of a rotation matrix. Returns false near the poles
// (|m12| >= 0.999), where z is 0.
bool MatrixToEuler(const Matrix3x3f& m, Vector3f& euler);
// Each angle below -0.0001 gets 2 pi added, else one above 6.2830853 gets 2 pi subtracted.
Vector3f WrapEulerAngles(const Vector3f& euler);
// Matrix with columns x, y, z of LookRotation; false when there is none.
bool LookRotationMatrix(const Vector3f& forward, const Vector3f& up, Matrix3x3f& m);
// Row-major rotation turning the unit vector from into the unit vector to.
void FromToRotationMatrix(const Vector3f& from, const Vector3f& to, float rowMajor[3][3]);
