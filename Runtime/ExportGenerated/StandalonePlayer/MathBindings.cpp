// KorvuEngine.Vector3, Quaternion, Matrix4x4, Bounds and Mathf: the math routines the managed
// structures leave to the engine. Structures cross by pointer; results go through the trailing
// out pointer.

#include <algorithm>
#include <cmath>

#include "Runtime/ExportGenerated/StandalonePlayer/MathBindings.gen.h"
#include "Runtime/Export/BindingHelpers.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Takes the angle in radians and an axis of any length, because dividing the sine by the length
// normalises the axis in the same step. Axis (0, 2, 0) with angle pi has length 2, so s is 0.5 and
// the result is about (0, 1, 0, 0).
Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle)
{
    float length = Magnitude(axis);
    // An axis this short has no usable direction, and dividing by its length would blow up, so the
    // result is no rotation.
    if (length <= 0.000001f)
        return Quaternionf::identity;
    float s = std::sin(angle * 0.5f) / length;
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// Expects a unit quaternion and returns radians from 0 to 2 pi. For (0, 0.7071, 0, 0.7071) the
// angle is 2 * acos(0.7071), about 1.5708, and the scale is about 1.4142, which gives the axis (0,
// 1, 0).
void QuaternionToAxisAngle(const Quaternionf& q, Vector3f& axis, float& angle)
{
    // A normalised quaternion may carry a w a hair beyond 1, which has no arc cosine.
    float w = std::min(std::max(q.w, -1.0f), 1.0f);
    angle = 2.0f * std::acos(w);
    // At w = 1 there is no rotation and the division below would be by zero. Any axis would do, so
    // the x axis is reported.
    if (std::fabs(angle) < 0.000001f)
    {
        axis = Vector3f(1.0f, 0.0f, 0.0f);
        return;
    }
    // The root is the sine of the half angle, which is the length of the vector part of a unit
    // quaternion, so this scale makes the axis unit length.
    float div = 1.0f / std::sqrt(1.0f - w * w);
    axis = Vector3f(q.x * div, q.y * div, q.z * div);
}
}

// --- Vector3 -------------------------------------------------------------------------------------

void Vector3_INTERNAL_CALL_Slerp(Vector3f* a, Vector3f* b, float t, Vector3f* value)
{
    *value = Slerp(*a, *b, Clamp01(t));
}

void Vector3_INTERNAL_CALL_Internal_OrthoNormalize2(Vector3f* a, Vector3f* b)
{
    // Both vectors are changed in place; there is no out pointer.
    OrthoNormalize2(*a, *b);
}

void Vector3_INTERNAL_CALL_Internal_OrthoNormalize3(Vector3f* a, Vector3f* b, Vector3f* c)
{
    OrthoNormalize3(*a, *b, *c);
}

void Vector3_INTERNAL_CALL_RotateTowards(Vector3f* current, Vector3f* target, float maxRadiansDelta,
                                         float maxMagnitudeDelta, Vector3f* value)
{
    *value = RotateTowards(*current, *target, maxRadiansDelta, maxMagnitudeDelta);
}

// --- Quaternion ----------------------------------------------------------------------------------

void Quaternion_INTERNAL_CALL_AngleAxis(float angle, Vector3f* axis, Quaternionf* value)
{
    *value = AxisAngleToQuaternion(*axis, angle / 360.0f * 2.0f * 3.1415927f);
}

void Quaternion_INTERNAL_CALL_FromToRotation(Vector3f* fromDirection, Vector3f* toDirection, Quaternionf* value)
{
    *value = FromToRotation(*fromDirection, *toDirection);
}

void Quaternion_INTERNAL_CALL_LookRotation(Vector3f* forward, Vector3f* upwards, Quaternionf* value)
{
    // Starts as identity so that the zero-vector path below has a result to hand back.
    Quaternionf result = Quaternionf::identity;
    // Failure does not have to mean a zero forward vector, so the fallback measures the length
    // before it gives up.
    if (!LookRotation(*forward, *upwards, result))
    {
        float length = Magnitude(*forward);
        if (length > 0.00001f)
        {
            Matrix3x3f m;
            // Rotates +Z onto the normalised forward direction. The up vector plays no part in
            // this fallback, so the roll is whatever the shortest construction yields.
            m.SetFromToRotation(Vector3f(0.0f, 0.0f, 1.0f), *forward / length);
            result = MatrixToQuaternion(m);
        }
        else
        {
            DebugStringToFile("Look rotation viewing vector is zero", 0, __FILE__, __LINE__, kLogModeLog);
        }
    }
    *value = result;
}

void Quaternion_INTERNAL_CALL_Slerp(Quaternionf* from, Quaternionf* to, float t, Quaternionf* value)
{
    *value = Slerp(*from, *to, Clamp01(t));
}

void Quaternion_INTERNAL_CALL_Lerp(Quaternionf* from, Quaternionf* to, float t, Quaternionf* value)
{
    *value = QuaternionLerp(*from, *to, Clamp01(t));
}

// Passes t on as it is, so values outside 0 to 1 reach Slerp; Quaternion_INTERNAL_CALL_Slerp
// clamps them first.
void Quaternion_INTERNAL_CALL_UnclampedSlerp(Quaternionf* from, Quaternionf* to, float t, Quaternionf* value)
{
    *value = Slerp(*from, *to, t);
}

// The conjugate equals the inverse only for unit quaternions, and nothing is normalised here. For
// a quaternion of length 2 the result is four times the true inverse.
void Quaternion_INTERNAL_CALL_Inverse(Quaternionf* rotation, Quaternionf* value)
{
    *value = Conjugate(*rotation);
}

void Quaternion_INTERNAL_CALL_Internal_ToEulerRad(Quaternionf* rotation, Vector3f* value)
{
    *value = QuaternionToEuler(QuaternionNormalizeSafe(*rotation));
}

void Quaternion_INTERNAL_CALL_Internal_FromEulerRad(Vector3f* euler, Quaternionf* value)
{
    *value = EulerToQuaternion(*euler);
}

void Quaternion_INTERNAL_CALL_Internal_ToAxisAngleRad(Quaternionf* q, Vector3f* axis, float* angle)
{
    // QuaternionToAxisAngle needs a unit quaternion, and script can pass one of any length, so it
    // is normalised first.
    QuaternionToAxisAngle(QuaternionNormalizeSafe(*q), *axis, *angle);
}

void Quaternion_INTERNAL_CALL_AxisAngle(Vector3f* axis, float angle, Quaternionf* value)
{
    *value = AxisAngleToQuaternion(*axis, angle);
}

// --- Matrix4x4 -----------------------------------------------------------------------------------

void Matrix4x4_INTERNAL_CALL_Inverse(Matrix4x4f* m, Matrix4x4f* value)
{
    // Works on a copy, so the caller's matrix stays unchanged. Invert then reads and writes the
    // same object, and its success flag is dropped; Matrix4x4_INTERNAL_CALL_Invert is the variant
    // that reports it.
    Matrix4x4f inverse = *m;
    Matrix4x4f::Invert(inverse, inverse);
    *value = inverse;
}

void Matrix4x4_INTERNAL_CALL_Transpose(Matrix4x4f* m, Matrix4x4f* value)
{
    Matrix4x4f transposed = *m;
    transposed.Transpose();
    *value = transposed;
}

ScriptingBool Matrix4x4_INTERNAL_CALL_Invert(Matrix4x4f* inMatrix, Matrix4x4f* dest)
{
    Matrix4x4f inverse;
    // The destination is written whether or not the inversion succeeds, so the return value is the
    // caller's only sign that the matrix can be used.
    bool inverted = Matrix4x4f::Invert(*inMatrix, inverse);
    *dest = inverse;
    return inverted;
}

ScriptingBool Matrix4x4_get_isIdentity(Matrix4x4f* self)
{
    // Compares with a tolerance of 0.00001, so small rounding errors still count as identity.
    return self->IsIdentity(0.00001f);
}

void Matrix4x4_INTERNAL_CALL_TRS(Vector3f* pos, Quaternionf* q, Vector3f* s, Matrix4x4f* value)
{
    Matrix4x4f m;
    m.SetTRS(*pos, *q, *s);
    *value = m;
}

// Returns the matrix by value, as does Matrix4x4_Perspective, where the other matrix results go
// through an out pointer.
Matrix4x4f Matrix4x4_Ortho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    Matrix4x4f m;
    m.SetOrtho(left, right, bottom, top, zNear, zFar);
    return m;
}

Matrix4x4f Matrix4x4_Perspective(float fov, float aspect, float zNear, float zFar)
{
    Matrix4x4f m;
    m.SetPerspective(fov, aspect, zNear, zFar);
    return m;
}

// --- Bounds --------------------------------------------------------------------------------------

ScriptingBool Bounds_INTERNAL_CALL_Internal_Contains(AABB* bounds, Vector3f* point)
{
    return bounds->IsInside(*point);
}

float Bounds_INTERNAL_CALL_Internal_SqrDistance(AABB* bounds, Vector3f* point)
{
    // The distance stays squared: a point 3 units away gives 9, so compare it with a squared
    // radius.
    return SqrDistancePointAABB(*point, *bounds);
}

ScriptingBool Bounds_INTERNAL_CALL_Internal_IntersectRay(Ray* ray, AABB* bounds, float* distance)
{
    // The distance is written on a miss as well; starting at 0 gives it a defined value if the
    // test leaves it alone.
    float entry = 0.0f;
    bool hit = IntersectRayAABB(*ray, *bounds, entry);
    *distance = entry;
    return hit;
}

// --- Mathf ---------------------------------------------------------------------------------------

int32_t Mathf_ClosestPowerOfTwo(int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    uint32_t next = NextPowerOfTwo(v);
    uint32_t previous = next >> 1;
    // The nearer neighbour wins and a tie goes up. For 5 the neighbours are 4 and 8, with gaps 1
    // and 3, so the result is 4; for 6 both gaps are 2, so the result is 8.
    return static_cast<int32_t>(v - previous < next - v ? previous : next);
}

ScriptingBool Mathf_IsPowerOfTwo(int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    // Subtracting 1 flips the lowest set bit and the zeros below it, so the AND is zero when no
    // higher bit is set: 8 & 7 is 0, but 12 & 11 is 8. An input of 0 also yields true.
    return (v & (v - 1)) == 0;
}

int32_t Mathf_NextPowerOfTwo(int32_t value)
{
    return static_cast<int32_t>(NextPowerOfTwo(static_cast<uint32_t>(value)));
}

float Mathf_PerlinNoise(float x, float y)
{
    // Shifts and scales the noise so that -0.69 maps to 0 and 0.793 to 1; a noise value of 0 gives
    // about 0.465. The result is not clamped.
    return static_cast<float>((static_cast<double>(PerlinNoise2D(x, y)) + 0.6899999976158142) / 1.4830000400543213);
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/MathRegistration.gen.h"
