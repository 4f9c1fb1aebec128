/*
 * Implements the out-of-line math of the SDK layer: vectors, quaternions, 3x3 matrices, poses made
 * of a matrix and a translation, and axis-aligned bounds. Quaternions and matrices convert both
 * ways through fromQuat and toQuat, and both turn column vectors the same way. Nothing here keeps
 * state between calls. The shortcuts for rotations, which invert by conjugate or transpose, do not
 * check their input, so callers must keep quaternions at unit length and pose matrices
 * orthonormal; getInverse is the general route and can fail.
 */
#include "Platform/PhysicsSDK/NxFoundation.h"

#include <cmath>

bool NxVec3::isFinite() const
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

NxReal NxVec3::magnitude() const
{
    return std::sqrt(magnitudeSquared());
}

NxReal NxVec3::normalize()
{
    const NxReal length = magnitude();
    // Guards the division: a zero vector is left as it is, and so is one whose length is NaN. (3,
    // 0, 4) becomes (0.6, 0, 0.8) and 5 is returned.
    if (length > 0)
    {
        const NxReal inverse = 1.0f / length;
        x *= inverse;
        y *= inverse;
        z *= inverse;
    }
    return length;
}

void NxQuat::fromAngleAxisFast(NxReal angleRadians, const NxVec3& axis)
{
    // A quaternion holds half the angle, since rotating a vector applies it twice. A quarter turn
    // about (0, 0, 1) gives s = w = 0.7071, hence (0, 0, 0.7071, 0.7071). The axis must have unit
    // length for the result to have it.
    const NxReal half = angleRadians * 0.5f;
    const NxReal s = std::sin(half);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(half);
}

void NxQuat::fromAngleAxis(NxReal angleDegrees, const NxVec3& axis)
{
    fromAngleAxisFast(angleDegrees * (3.14159265358979323846f / 180.0f), axis);
}

bool NxQuat::isFinite() const
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
}

NxReal NxQuat::magnitude() const
{
    return std::sqrt(x * x + y * y + z * z + w * w);
}

void NxQuat::normalize()
{
    const NxReal length = magnitude();
    if (length > 0)
    {
        const NxReal inverse = 1.0f / length;
        x *= inverse;
        y *= inverse;
        z *= inverse;
        w *= inverse;
    }
}

NxVec3 NxQuat::rot(const NxVec3& v) const
{
    // v + 2w (q x v) + 2 q x (q x v)
    const NxVec3 q(x, y, z);
    // The short form holds for unit quaternions only. With q = (0, 0, 0.7071), w = 0.7071 and v =
    // (1, 0, 0), t is (0, 1.4142, 0), t * w is (0, 1, 0) and q x t is (-1, 0, 0), so the sum is
    // (0, 1, 0).
    const NxVec3 t = q.cross(v) * 2.0f;
    return v + t * w + q.cross(t);
}

NxVec3 NxQuat::invRot(const NxVec3& v) const
{
    // The conjugate equals the inverse only at unit length; work on a copy, as conjugate changes
    // its object.
    NxQuat inverse = *this;
    inverse.conjugate();
    return inverse.rot(v);
}

void NxQuat::multiply(const NxQuat& a, const NxQuat& b)
{
    // All four parts are computed before any is stored, so this may be the same object as a or b.
    // The product rotates by b first, then by a.
    const NxReal rx = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    const NxReal ry = a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z;
    const NxReal rz = a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x;
    const NxReal rw = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    x = rx;
    y = ry;
    z = rz;
    w = rw;
}

NxMat33::NxMat33(const NxVec3& row0, const NxVec3& row1, const NxVec3& row2)
{
    setRow(0, row0);
    setRow(1, row1);
    setRow(2, row2);
}

void NxMat33::id()
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = r == c ? 1.0f : 0.0f;
}

void NxMat33::zero()
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = 0;
}

bool NxMat33::isIdentity() const
{
    // Exact comparison: a matrix that rounding has moved slightly off the identity gives false.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (m[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
    return true;
}

bool NxMat33::isFinite() const
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(m[r][c]))
                return false;
    return true;
}

bool NxMat33::isRotation(NxReal tolerance) const
{
    // Refused first, because a NaN difference would pass the tolerance test below.
    if (!isFinite())
        return false;
    const NxMat33 product = getTransposed() * *this;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(product.m[r][c] - (r == c ? 1.0f : 0.0f)) > tolerance)
                return false;
    // A mirror such as diag(1, 1, -1) also gives the identity as product; only the sign of the
    // determinant tells it from a rotation.
    return determinant() > 0;
}

void NxMat33::setRowMajor(const NxReal* v)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = v[r * 3 + c];
}

void NxMat33::setColumnMajor(const NxReal* v)
{
    // Consecutive input values run down a column, so v[1] lands in m[1][0].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = v[c * 3 + r];
}

void NxMat33::getRowMajor(NxReal* v) const
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            v[r * 3 + c] = m[r][c];
}

void NxMat33::getColumnMajor(NxReal* v) const
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            v[c * 3 + r] = m[r][c];
}

void NxMat33::fromQuat(const NxQuat& q)
{
    // Assumes a unit quaternion. For a quarter turn about z, zz and wz are 0.5, so m[0][0] = 0,
    // m[0][1] = -1 and m[1][0] = 1, which takes the x axis to the y axis.
    const NxReal xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const NxReal xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const NxReal wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    m[0][0] = 1 - 2 * (yy + zz);
    m[0][1] = 2 * (xy - wz);
    m[0][2] = 2 * (xz + wy);
    m[1][0] = 2 * (xy + wz);
    m[1][1] = 1 - 2 * (xx + zz);
    m[1][2] = 2 * (yz - wx);
    m[2][0] = 2 * (xz - wy);
    m[2][1] = 2 * (yz + wx);
    m[2][2] = 1 - 2 * (xx + yy);
}

void NxMat33::toQuat(NxQuat& q) const
{
    // For a rotation the trace is 4w² - 1. Each branch takes the root of a component that is at
    // least about 0.5 in size and divides by s, four times that component, so s stays well away
    // from 0. The identity has trace 3, s = 4 and w = 1.
    const NxReal trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0)
    {
        const NxReal s = std::sqrt(trace + 1.0f) * 2.0f;
        q.w = 0.25f * s;
        q.x = (m[2][1] - m[1][2]) / s;
        q.y = (m[0][2] - m[2][0]) / s;
        q.z = (m[1][0] - m[0][1]) / s;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        // Half turns end up in these branches, where w is near 0. diag(1, -1, -1) has trace -1 and
        // gives s = 4, x = 1, w = 0.
        const NxReal s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
        q.w = (m[2][1] - m[1][2]) / s;
        q.x = 0.25f * s;
        q.y = (m[0][1] + m[1][0]) / s;
        q.z = (m[0][2] + m[2][0]) / s;
    }
    else if (m[1][1] > m[2][2])
    {
        const NxReal s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
        q.w = (m[0][2] - m[2][0]) / s;
        q.x = (m[0][1] + m[1][0]) / s;
        q.y = 0.25f * s;
        q.z = (m[1][2] + m[2][1]) / s;
    }
    else
    {
        const NxReal s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
        q.w = (m[1][0] - m[0][1]) / s;
        q.x = (m[0][2] + m[2][0]) / s;
        q.y = (m[1][2] + m[2][1]) / s;
        q.z = 0.25f * s;
    }
}

NxMat33 NxMat33::getTransposed() const
{
    NxMat33 t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.m[r][c] = m[c][r];
    return t;
}

NxReal NxMat33::determinant() const
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

bool NxMat33::getInverse(NxMat33& dest) const
{
    const NxReal det = determinant();
    // dest is left untouched on failure. Only an exact 0 counts as singular, so a nearly singular
    // matrix still gives an inverse, with large entries.
    if (det == 0 || !std::isfinite(det))
        return false;
    const NxReal inv = 1.0f / det;
    // The transposed cofactors go into a local first, so dest may be this matrix.
    NxMat33 r;
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * inv;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * inv;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * inv;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
    dest = r;
    return true;
}

NxVec3 NxMat33::operator*(const NxVec3& v) const
{
    return NxVec3(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                  m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
}

NxMat33 NxMat33::operator*(const NxMat33& b) const
{
    NxMat33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
    return r;
}

void NxMat33::multiplyByTranspose(const NxVec3& v, NxVec3& dst) const
{
    // Reads the matrix by columns instead of building the transpose. The result is complete before
    // the assignment, so dst may be v.
    dst = NxVec3(m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                 m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z);
}

bool NxMat33::operator==(const NxMat33& b) const
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (m[r][c] != b.m[r][c])
                return false;
    return true;
}

bool NxMat34::getInverseRT(NxMat34& dest) const
{
    // From v' = M v + t follows v = M^T v' - M^T t. The transpose is a local, so dest may be this
    // pose. M is not tested, and the result is always true.
    const NxMat33 rt = M.getTransposed();
    dest.M = rt;
    dest.t = -(rt * t);
    return true;
}

bool NxMat34::getInverse(NxMat34& dest) const
{
    NxMat33 inverse;
    if (!M.getInverse(inverse))
        return false;
    dest.M = inverse;
    dest.t = -(inverse * t);
    return true;
}

void NxMat34::multiplyByInverseRT(const NxVec3& src, NxVec3& dst) const
{
    // Subtracts the translation before undoing the rotation, the reverse of the order in which the
    // pose applies them.
    M.multiplyByTranspose(src - t, dst);
}

void NxMat34::setColumnMajor44(const NxReal* v)
{
    // Elements 3, 7, 11 and 15, the bottom row of the 4x4 matrix, are ignored; getColumnMajor44
    // writes them as 0, 0, 0, 1.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            M.m[r][c] = v[c * 4 + r];
    t.set(v[12], v[13], v[14]);
}

void NxMat34::getColumnMajor44(NxReal* v) const
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            v[c * 4 + r] = M.m[r][c];
    v[3] = v[7] = v[11] = 0;
    v[12] = t.x;
    v[13] = t.y;
    v[14] = t.z;
    v[15] = 1;
}

void NxMat34::setRowMajor44(const NxReal* v)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            M.m[r][c] = v[r * 4 + c];
    // The translation closes each of the first three rows; elements 12 to 15 are not read.
    t.set(v[3], v[7], v[11]);
}

void NxMat34::getRowMajor44(NxReal* v) const
{
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            v[r * 4 + c] = M.m[r][c];
        v[r * 4 + 3] = t[r];
    }
    v[12] = v[13] = v[14] = 0;
    v[15] = 1;
}

void NxBounds3::setEmpty()
{
    // An inverted box, so that the first include sets both ends: adding (1, 2, 3) makes min and
    // max both (1, 2, 3).
    min.set(NX_MAX_REAL, NX_MAX_REAL, NX_MAX_REAL);
    max.set(-NX_MAX_REAL, -NX_MAX_REAL, -NX_MAX_REAL);
}

void NxBounds3::include(const NxVec3& v)
{
    // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not spoil
    // the box.
    min.set(std::fmin(min.x, v.x), std::fmin(min.y, v.y), std::fmin(min.z, v.z));
    max.set(std::fmax(max.x, v.x), std::fmax(max.y, v.y), std::fmax(max.z, v.z));
}

void NxBounds3::combine(const NxBounds3& b)
{
    // Without this, the inverted corners of an empty box would be included as points and stretch
    // this box over the whole float range.
    if (b.isEmpty())
        return;
    include(b.min);
    include(b.max);
}

bool NxBounds3::intersects(const NxBounds3& b) const
{
    // Boxes that only touch count as intersecting.
    return !(b.min.x > max.x || min.x > b.max.x || b.min.y > max.y || min.y > b.max.y || b.min.z > max.z ||
             min.z > b.max.z);
}

bool NxBounds3::contain(const NxVec3& v) const
{
    return v.x >= min.x && v.x <= max.x && v.y >= min.y && v.y <= max.y && v.z >= min.z && v.z <= max.z;
}
