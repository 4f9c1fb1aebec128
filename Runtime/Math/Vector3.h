#pragma once
// Three-component float vector; serialized as "Vector3f". The arithmetic is plain float: each
// product and sum rounds to float in the order written.
//
// Named constants (read-only globals):
//   Vector3f::zero                (0, 0, 0)
//   Vector3f::one                 (1, 1, 1)
//   Vector3f::xAxis, yAxis, zAxis unit axes
//   Vector3f::infinityVec         (+inf, +inf, +inf), e.g. the minimum of an empty box
//   Vector3f::negativeInfinityVec (-inf, -inf, -inf), e.g. the maximum of an empty box

#include <cmath>
#include <limits>

struct Vector3f
{
    float x, y, z;

    constexpr Vector3f() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}
    explicit Vector3f(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

    void Set(float inX, float inY, float inZ) { x = inX; y = inY; z = inZ; }

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    const float* GetPtr() const { return &x; }
    float* GetPtr() { return &x; }

    Vector3f& operator+=(const Vector3f& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vector3f& operator-=(const Vector3f& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vector3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3f& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }

    bool operator==(const Vector3f& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3f& v) const { return !(*this == v); }

    static const Vector3f zero;
    static const Vector3f one;
    static const Vector3f xAxis;
    static const Vector3f yAxis;
    static const Vector3f zAxis;
    static const Vector3f infinityVec;
    static const Vector3f negativeInfinityVec;
};

inline constexpr Vector3f Vector3f::zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3f Vector3f::one{1.0f, 1.0f, 1.0f};
inline constexpr Vector3f Vector3f::xAxis{1.0f, 0.0f, 0.0f};
inline constexpr Vector3f Vector3f::yAxis{0.0f, 1.0f, 0.0f};
inline constexpr Vector3f Vector3f::zAxis{0.0f, 0.0f, 1.0f};
inline constexpr Vector3f Vector3f::infinityVec{std::numeric_limits<float>::infinity(),
                                                std::numeric_limits<float>::infinity(),
                                                std::numeric_limits<float>::infinity()};
inline constexpr Vector3f Vector3f::negativeInfinityVec{-std::numeric_limits<float>::infinity(),
                                                        -std::numeric_limits<float>::infinity(),
                                                        -std::numeric_limits<float>::infinity()};

// Component-wise sum, difference, negation; product and quotient with a scalar.
inline Vector3f operator+(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector3f operator-(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vector3f operator-(const Vector3f& v) { return Vector3f(-v.x, -v.y, -v.z); }
inline Vector3f operator*(const Vector3f& v, float s) { return Vector3f(v.x * s, v.y * s, v.z * s); }
inline Vector3f operator*(float s, const Vector3f& v) { return Vector3f(v.x * s, v.y * s, v.z * s); }
inline Vector3f operator/(const Vector3f& v, float s) { return Vector3f(v.x / s, v.y / s, v.z / s); }

inline float Dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline float SqrMagnitude(const Vector3f& v) { return Dot(v, v); }
inline float Magnitude(const Vector3f& v) { return std::sqrt(SqrMagnitude(v)); }

// Component-wise product.
inline Vector3f Scale(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z); }
inline Vector3f Abs(const Vector3f& v) { return Vector3f(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }

// Component-wise minimum and maximum; on a tie (or an unordered pair) the first operand's component.
inline Vector3f Vector3Min(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(b.x < a.x ? b.x : a.x, b.y < a.y ? b.y : a.y, b.z < a.z ? b.z : a.z);
}
inline Vector3f Vector3Max(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(b.x > a.x ? b.x : a.x, b.y > a.y ? b.y : a.y, b.z > a.z ? b.z : a.z);
}

// t b + (1 - t) a, each product rounded first; t is not clamped.
inline Vector3f Lerp(const Vector3f& a, const Vector3f& b, float t)
{
    float s = 1.0f - t;
    return Vector3f(t * b.x + s * a.x, t * b.y + s * a.y, t * b.z + s * a.z);
}

// v divided by its magnitude, unguarded: the zero vector gives not-a-number components.
inline Vector3f Normalize(const Vector3f& v) { return v / Magnitude(v); }

// v times 1 / magnitude; the zero vector (squared magnitude exactly 0) stays zero.
inline Vector3f NormalizeSafe(const Vector3f& v)
{
    float sqrMag = SqrMagnitude(v);
    if (sqrMag == 0.0f)
        return Vector3f::zero;
    return v * (1.0f / std::sqrt(sqrMag));
}

// v / magnitude when the magnitude exceeds 0.00001, else the default.
inline Vector3f NormalizeSafeOrDefault(const Vector3f& v, const Vector3f& defaultValue = Vector3f::zero)
{
    float mag = Magnitude(v);
    if (mag > 0.00001f)
        return v / mag;
    return defaultValue;
}

// A unit vector perpendicular to the unit vector n.
Vector3f OrthoNormalVector(const Vector3f& n);

// a becomes unit length (or +X when shorter than 0.00001); b becomes unit length and
// perpendicular to a (or OrthoNormalVector(a) when nothing of it is left).
void OrthoNormalize2(Vector3f& a, Vector3f& b);
// As OrthoNormalize2 for a and b; c becomes perpendicular to both (or a cross b).
void OrthoNormalize3(Vector3f& a, Vector3f& b, Vector3f& c);

// from moved toward to by at most maxDistance.
Vector3f MoveTowards(const Vector3f& from, const Vector3f& to, float maxDistance);
// a moved toward b by at most maxDelta.
float MoveTowardsFloat(float a, float b, float maxDelta);
// from turned toward to by at most maxAngle radians, its length moved by at most maxMagnitudeDelta.
Vector3f RotateTowards(const Vector3f& from, const Vector3f& to, float maxAngle, float maxMagnitudeDelta);
// Spherical interpolation of direction and linear interpolation of length; t is not clamped.
Vector3f Slerp(const Vector3f& a, const Vector3f& b, float t);
