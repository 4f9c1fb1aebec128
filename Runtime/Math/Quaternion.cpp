/*
 * Converts rotations between quaternions, matrices and Euler angles in radians, interpolates them
 * and builds them from directions. Quaternions turn into matrices through RotationElements, and
 * the way back goes through MatrixToQuaternion, which the look and from-to constructions also use
 * for their final step. The conversions expect unit quaternions and matrices without scale.
 */
#include "Runtime/Math/Quaternion.h"

#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
// The rotation matrix of a unit quaternion, column-major 3x3. Shared by the matrix conversions
// and RotateVector so that all of them round alike.
void RotationElements(const Quaternionf& q, float m[9])
{
    float x = q.x * 2.0f;
    float y = q.y * 2.0f;
    float z = q.z * 2.0f;
    float xx = q.x * x;
    float yy = q.y * y;
    float zz = q.z * z;
    float xy = q.x * y;
    float xz = q.x * z;
    float yz = q.y * z;
    float wx = q.w * x;
    float wy = q.w * y;
    float wz = q.w * z;

    // A quarter turn about Z has z = w = 0.7071, so zz and wz are both 1. That gives m[0] = 0 and
    // m[1] = 1: the X axis lands on Y.
    m[0] = 1.0f - (yy + zz);
    m[1] = xy + wz;
    m[2] = xz - wy;

    m[3] = xy - wz;
    m[4] = 1.0f - (xx + zz);
    m[5] = yz + wx;

    m[6] = xz + wy;
    m[7] = yz - wx;
    m[8] = 1.0f - (xx + yy);
}
}

// Expands the quaternion into a matrix on every call. To rotate many vectors by the same q,
// converting once and reusing the matrix saves that work.
Vector3f RotateVector(const Quaternionf& q, const Vector3f& v)
{
    float m[9];
    RotationElements(q, m);
    return Vector3f(m[0] * v.x + m[3] * v.y + m[6] * v.z,
                    m[1] * v.x + m[4] * v.y + m[7] * v.z,
                    m[2] * v.x + m[5] * v.y + m[8] * v.z);
}

void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3f& m)
{
    RotationElements(q, m.m_Data);
}

void QuaternionToMatrix4x4(const Quaternionf& q, Matrix4x4f& m)
{
    float r[9];
    RotationElements(q, r);
    // Every element of m is written, so callers need not clear it, but any translation must be set
    // after this call.
    for (int column = 0; column < 3; column++)
    {
        for (int row = 0; row < 3; row++)
            m.Get(row, column) = r[column * 3 + row];
        m.Get(3, column) = 0.0f;
    }
    m.Get(0, 3) = 0.0f;
    m.Get(1, 3) = 0.0f;
    m.Get(2, 3) = 0.0f;
    m.Get(3, 3) = 1.0f;
}

Quaternionf QuaternionLerp(const Quaternionf& a, const Quaternionf& b, float t)
{
    Quaternionf r;
    // q and -q describe the same rotation. A negative dot product means b lies on the far side,
    // and blending towards it directly would turn the long way round.
    if (Dot(a, b) < 0.0f)
    {
        // Toward -b: the shorter arc.
        r.x = a.x + t * (-b.x - a.x);
        r.y = a.y + t * (-b.y - a.y);
        r.z = a.z + t * (-b.z - a.z);
        r.w = a.w + t * (-b.w - a.w);
    }
    else
    {
        r.x = a.x + t * (b.x - a.x);
        r.y = a.y + t * (b.y - a.y);
        r.z = a.z + t * (b.z - a.z);
        r.w = a.w + t * (b.w - a.w);
    }
    // The straight blend cuts inside the unit sphere: halfway between two perpendicular
    // quaternions its length is only about 0.71.
    return QuaternionNormalize(r);
}

Quaternionf Slerp(const Quaternionf& a, const Quaternionf& b, float t)
{
    Quaternionf target = b;
    float d = Dot(a, b);
    if (d < 0.0f)
    {
        target = -b;
        d = -d;
    }
    // 0.95 corresponds to about 18 degrees between the quaternions, or 36 degrees of rotation.
    if (d < 0.95f)
    {
        float angle = std::acos(d);
        float inverseSine = 1.0f / std::sin(angle);
        // The weights keep the angular speed constant. For d = 0 and t = 0.5 both are sin(45
        // degrees) = 0.7071 and the sine is 1, so unit inputs give a unit result without
        // normalising.
        float weightA = std::sin((1.0f - t) * angle);
        float weightB = std::sin(t * angle);
        return Quaternionf((a.x * weightA + target.x * weightB) * inverseSine,
                           (a.y * weightA + target.y * weightB) * inverseSine,
                           (a.z * weightA + target.z * weightB) * inverseSine,
                           (a.w * weightA + target.w * weightB) * inverseSine);
    }
    // Close together: the normalised lerp is accurate and avoids dividing by a tiny sine.
    return QuaternionLerp(a, target, t);
}

Quaternionf EulerToQuaternion(const Vector3f& euler)
{
    // A quaternion stores the sine and cosine of half the rotation angle.
    float halfX = euler.x * 0.5f;
    float halfY = euler.y * 0.5f;
    float halfZ = euler.z * 0.5f;
    Quaternionf qx(std::sin(halfX), 0.0f, 0.0f, std::cos(halfX));
    Quaternionf qy(0.0f, std::sin(halfY), 0.0f, std::cos(halfY));
    Quaternionf qz(0.0f, 0.0f, std::sin(halfZ), std::cos(halfZ));
    // Z first, then X, then Y.
    return QuaternionMultiply(QuaternionMultiply(qy, qx), qz);
}

Vector3f QuaternionToEuler(const Quaternionf& q)
{
    Matrix3x3f m;
    QuaternionToMatrix3x3(q, m);
    Vector3f euler;
    // The returned flag is dropped, so callers cannot tell when the angles are only one of many
    // solutions.
    MatrixToEuler(m, euler);
    return euler;
}

// Shifts each angle by one turn at most, which is enough for the -pi to pi range of atan2. The
// small tolerance keeps a rounding error just below 0 from jumping to almost a full turn; -pi / 2
// becomes 3 pi / 2.
Vector3f WrapEulerAngles(const Vector3f& euler)
{
    Vector3f r = euler;
    for (int i = 0; i < 3; i++)
    {
        if (r[i] < -0.0001f)
            r[i] += kTwoPI;
        else if (r[i] > 6.2830853f)
            r[i] -= kTwoPI;
    }
    return r;
}

bool MatrixToEuler(const Matrix3x3f& m, Vector3f& euler)
{
    bool unique;
    // For the Y, X, Z order used by EulerToQuaternion this element is -sin(x). Beyond 0.999, about
    // 87 degrees, the Y and Z axes nearly coincide and cannot be separated reliably.
    float s = m.Get(1, 2);
    if (s < 0.999f)
    {
        if (s > -0.999f)
        {
            euler.x = std::asin(-s);
            // Both arguments carry the same positive factor cos(x), which cancels in atan2.
            euler.y = std::atan2(m.Get(0, 2), m.Get(2, 2));
            euler.z = std::atan2(m.Get(1, 0), m.Get(1, 1));
            unique = true;
        }
        else
        {
            // Looking straight up: only y - z is defined, so z is 0.
            euler.x = kHalfPI;
            euler.y = std::atan2(m.Get(0, 1), m.Get(0, 0));
            euler.z = 0.0f;
            unique = false;
        }
    }
    else
    {
        // Looking straight down.
        euler.x = -kHalfPI;
        // At this pole the elements depend only on y + z, and all of it is assigned to y.
        euler.y = std::atan2(-m.Get(0, 1), m.Get(0, 0));
        euler.z = 0.0f;
        unique = false;
    }
    euler = WrapEulerAngles(euler);
    return unique;
}

Quaternionf MatrixToQuaternion(const Matrix3x3f& m)
{
    Quaternionf q;
    float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    if (trace > 0.0f)
    {
        // The trace of a rotation is 4 w^2 - 1, so root is 2 |w| and each difference below is 4 w
        // times a component. The identity has trace 3, root 2 and w = 1.
        float root = std::sqrt(trace + 1.0f);
        q.w = 0.5f * root;
        float f = 0.5f / root;
        q.x = (m.Get(2, 1) - m.Get(1, 2)) * f;
        q.y = (m.Get(0, 2) - m.Get(2, 0)) * f;
        q.z = (m.Get(1, 0) - m.Get(0, 1)) * f;
    }
    else
    {
        // Solve for the largest diagonal term, which keeps the root away from zero.
        static const int kNext[3] = {1, 2, 0};
        int i = 0;
        if (m.Get(0, 0) < m.Get(1, 1))
            i = 1;
        if (m.Get(i, i) < m.Get(2, 2))
            i = 2;
        // i, j and k stay in cyclic order, which keeps the sign of w right. A half turn about X
        // has diagonal 1, -1, -1, so i = 0, root = 2, v[0] = 1 and w = 0.
        int j = kNext[i];
        int k = kNext[j];
        float root = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
        float v[3];
        v[i] = 0.5f * root;
        float f = 0.5f / root;
        q.w = (m.Get(k, j) - m.Get(j, k)) * f;
        v[j] = (m.Get(j, i) + m.Get(i, j)) * f;
        v[k] = (m.Get(k, i) + m.Get(i, k)) * f;
        q.x = v[0];
        q.y = v[1];
        q.z = v[2];
    }
    return QuaternionNormalize(q);
}

Quaternionf Matrix4x4fToQuaternion(const Matrix4x4f& m)
{
    return MatrixToQuaternion(Matrix3x3f::FromMatrix4x4(m));
}

// Forward becomes the Z axis exactly, while up only fixes the roll around it. On failure m is left
// untouched.
bool LookRotationMatrix(const Vector3f& forward, const Vector3f& up, Matrix3x3f& m)
{
    float lengthForward = Magnitude(forward);
    if (lengthForward < 0.00001f)
        return false;
    Vector3f z = forward / lengthForward;

    Vector3f x = Cross(up, z);
    float lengthX = Magnitude(x);
    // The length is that of up times the sine of the angle to forward, so a parallel or a very
    // short up vector ends here.
    if (lengthX < 0.00001f)
        return false;
    x = x / lengthX;

    Vector3f y = Cross(z, x);
    // Rejects not-a-number input as well.
    if (!(std::fabs(SqrMagnitude(y) - 1.0f) < 1e-6f))
        return false;

    m.SetColumns(x, y, z);
    return true;
}

bool LookRotation(const Vector3f& forward, const Vector3f& up, Quaternionf& out)
{
    Matrix3x3f m;
    if (!LookRotationMatrix(forward, up, m))
        return false;
    out = MatrixToQuaternion(m);
    return true;
}

// from and to must be unit vectors: e is then the cosine of the angle between them, and v has its
// sine as length. mtx is indexed row first.
void FromToRotationMatrix(const Vector3f& from, const Vector3f& to, float mtx[3][3])
{
    Vector3f v = Cross(from, to);
    float e = Dot(from, to);
    if (e > 0.999999f)
    {
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                mtx[r][c] = r == c ? 1.0f : 0.0f;
    }
    else if (e < -0.999999f)
    {
        // Nearly opposite: a half turn about an axis l perpendicular to from, built from the
        // orthonormal basis (l, from, u).
        Vector3f u(0.0f, from.z, -from.y);
        // The first choice of u vanishes when from lies along X, so a second perpendicular vector
        // takes over.
        if (u.y * u.y + u.z * u.z < 1e-6f)
            u = Vector3f(-from.z, 0.0f, from.x);
        u = Normalize(u);
        Vector3f l = Cross(u, from);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                mtx[r][c] = l[r] * l[c] - from[r] * from[c] - u[r] * u[c];
    }
    else
    {
        // Rodrigues' formula with h = (1 - cos) / sin^2; products taken left to right.
        float h = (1.0f - e) / Dot(v, v);
        float hvx = h * v.x;
        float hvy = h * v.y;
        float hvz = h * v.z;
        // For from = X and to = Y, v is (0, 0, 1), e is 0 and h is 1, which gives mtx[1][0] = 1
        // and mtx[0][1] = -1: a quarter turn about Z.
        mtx[0][0] = e + hvx * v.x;
        mtx[0][1] = hvx * v.y - v.z;
        mtx[0][2] = hvx * v.z + v.y;

        mtx[1][0] = hvx * v.y + v.z;
        mtx[1][1] = e + hvy * v.y;
        mtx[1][2] = hvy * v.z - v.x;

        mtx[2][0] = hvx * v.z - v.y;
        mtx[2][1] = hvy * v.z + v.x;
        mtx[2][2] = e + hvz * v.z;
    }
}

Quaternionf FromToRotation(const Vector3f& from, const Vector3f& to)
{
    float lengthFrom = Magnitude(from);
    float lengthTo = Magnitude(to);
    // A vector this short has no usable direction, and the check also keeps the divisions below
    // away from zero.
    if (lengthFrom < 0.00001f || lengthTo < 0.00001f)
        return Quaternionf::identity;
    Matrix3x3f m;
    m.SetFromToRotation(from / lengthFrom, to / lengthTo);
    return MatrixToQuaternion(m);
}
