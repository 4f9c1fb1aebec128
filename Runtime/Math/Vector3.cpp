/*
 * Builds perpendicular frames and moves or turns vectors by limited steps or by a fraction. The
 * turning functions split a vector into direction and length, rotate the direction with an
 * axis-angle matrix and scale it by a separately computed length. Lengths near zero and almost
 * parallel directions fall back to straight-line movement, because no dependable rotation axis
 * exists there.
 */
#include "Runtime/Math/Vector3.h"

#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Matrix3x3.h"

Vector3f OrthoNormalVector(const Vector3f& n)
{
    const float kHalfSqrt2 = 0.70710677f;
    // For unit n, the chosen pair of components has a squared sum of about 0.5 or more, so the
    // root never nears zero. For example, (0, 0, 1) gives (0, -1, 0).
    if (std::fabs(n.z) > kHalfSqrt2)
    {
        // Perpendicular in the y-z plane.
        float k = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        return Vector3f(0.0f, -n.z * k, n.y * k);
    }
    // Perpendicular in the x-y plane.
    float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
    return Vector3f(-n.y * k, n.x * k, 0.0f);
}

namespace
{
// a to unit length, or +X when it is too short; b to unit length and perpendicular to a.
// The two callers differ in whether a remainder of exactly 0.00001 still counts.
void OrthoNormalizeFirstPair(Vector3f& a, Vector3f& b, bool keepBAtThreshold)
{
    float magA = Magnitude(a);
    if (magA > 0.00001f)
        a = a / magA;
    else
        a = Vector3f::xAxis;

    // Works only because a is already unit length: with a = (1, 0, 0), b = (3, 4, 0) becomes (0,
    // 4, 0), then (0, 1, 0).
    b = b - a * Dot(a, b);
    float magB = Magnitude(b);
    bool normalizeB = keepBAtThreshold ? magB >= 0.00001f : magB > 0.00001f;
    if (normalizeB)
        b = b / magB;
    else
        b = OrthoNormalVector(a);
}
}

void OrthoNormalize2(Vector3f& a, Vector3f& b)
{
    OrthoNormalizeFirstPair(a, b, true);
}

void OrthoNormalize3(Vector3f& a, Vector3f& b, Vector3f& c)
{
    OrthoNormalizeFirstPair(a, b, false);

    float dotA = Dot(a, c);
    float dotB = Dot(b, c);
    // c keeps its own side of the a-b plane, so the frame may be left-handed; only the cross
    // product fallback is sure to be right-handed.
    c = c - (a * dotA + b * dotB);
    float magC = Magnitude(c);
    if (magC > 0.00001f)
        c = c / magC;
    else
        c = Cross(a, b);
}

Vector3f MoveTowards(const Vector3f& from, const Vector3f& to, float maxDistance)
{
    Vector3f delta = to - from;
    float sqrDistance = SqrMagnitude(delta);
    // Comparing squares avoids a root when the target is within reach, and then to is returned
    // exactly.
    if (maxDistance * maxDistance < sqrDistance)
    {
        float distance = std::sqrt(sqrDistance);
        if (distance > 0.00001f)
            return from + delta / distance * maxDistance;
        return from;
    }
    return to;
}

float MoveTowardsFloat(float a, float b, float maxDelta)
{
    float d = b - a;
    if (d > 0.0f)
        return a + MinFloatRef(d, maxDelta);
    // Moves downward by a positive distance: 5 toward 2 with maxDelta 1 gives 4.
    float back = -d;
    return a - MinFloatRef(back, maxDelta);
}

Vector3f RotateTowards(const Vector3f& from, const Vector3f& to, float maxAngle, float maxMagnitudeDelta)
{
    float lengthFrom = Magnitude(from);
    float lengthTo = Magnitude(to);
    // The negated comparisons also send not-a-number lengths down this path.
    if (!(lengthFrom > 0.00001f) || !(lengthTo > 0.00001f))
        return MoveTowards(from, to, maxMagnitudeDelta);

    Vector3f a = from / lengthFrom;
    Vector3f b = to / lengthTo;
    float d = Dot(a, b);
    if (d > 0.99999f)
        return MoveTowards(from, to, maxMagnitudeDelta);

    Vector3f axis;
    float turn;
    if (d < -0.99999f)
    {
        // Opposite directions: any perpendicular axis will do.
        axis = OrthoNormalVector(a);
        turn = maxAngle;
    }
    else
    {
        axis = Normalize(Cross(a, b));
        // The checks above keep d inside acos's domain despite rounding.
        float angle = std::acos(d);
        turn = angle < maxAngle ? angle : maxAngle;
    }
    Matrix3x3f rotation;
    rotation.SetAxisAngle(axis, turn);
    // Length changes independently of the turn: from 2 toward 5 with a limit of 1 gives 3.
    return rotation.MultiplyVector3(a) * MoveTowardsFloat(lengthFrom, lengthTo, maxMagnitudeDelta);
}

Vector3f Slerp(const Vector3f& a, const Vector3f& b, float t)
{
    float lengthA = Magnitude(a);
    float lengthB = Magnitude(b);
    if (lengthA < 0.00001f || lengthB < 0.00001f)
        return Lerp(a, b, t);

    float length = lengthA * (1.0f - t) + lengthB * t;
    // The inputs are not normalised, so dividing by both lengths yields the cosine.
    float d = Dot(a, b) / (lengthA * lengthB);
    if (d > 0.99999f)
        return Lerp(a, b, t);

    Vector3f n = a / lengthA;
    Matrix3x3f rotation;
    if (d < -0.99999f)
    {
        // Opposite directions: half a turn about any perpendicular axis.
        rotation.SetAxisAngle(OrthoNormalVector(n), t * kPI);
    }
    else
    {
        Vector3f axis = Normalize(Cross(a, b));
        rotation.SetAxisAngle(axis, std::acos(d) * t);
    }
    // n is unit length, so the interpolated length sets the result's size: lengths 2 and 4 at t =
    // 0.25 give 2.5.
    return rotation.MultiplyVector3(n) * length;
}
