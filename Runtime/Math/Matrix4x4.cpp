/*
 * Builds, combines, inverts and applies 4x4 float matrices. The Set methods overwrite all sixteen
 * elements and return *this so that calls can be chained; SetTranslate, SetTR and SetTRS write the
 * translation last, because the step before it resets column 3. Products go through
 * MultiplyMatrices4x4, which picks the SSE or the scalar path on every call, while the array
 * transforms pick once per array. Both paths do the same arithmetic in the same order and must be
 * changed together. The inversions and the perspective point transform report failure with a false
 * result and zeroed output.
 */
#include "Runtime/Math/Matrix4x4.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/CPUInfo.h"

Matrix4x4f Matrix4x4f::FromMatrix3x3(const Matrix3x3f& m)
{
    Matrix4x4f r;
    for (int column = 0; column < 3; column++)
        for (int row = 0; row < 3; row++)
            r.Get(row, column) = m.Get(row, column);
    // The constructor already zeroed r, so the corner is the only element outside the 3x3 block
    // that needs a value.
    r.Get(3, 3) = 1.0f;
    return r;
}

Matrix4x4f& Matrix4x4f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetZero()
{
    for (float& e : m_Data)
        e = 0.0f;
    return *this;
}

// Writing the vectors as rows gives the transpose of the matrix that has them as columns. For
// orthonormal a, b and c that is the inverse rotation: it takes a to the X axis, b to Y and c to
// Z.
Matrix4x4f& Matrix4x4f::SetBasisTransposed(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    SetIdentity();
    for (int column = 0; column < 3; column++)
    {
        Get(0, column) = a[column];
        Get(1, column) = b[column];
        Get(2, column) = c[column];
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPositionAndBasis(const Vector3f& p, const Vector3f& x, const Vector3f& y,
                                            const Vector3f& z)
{
    const Vector3f* columns[4] = {&x, &y, &z, &p};
    for (int column = 0; column < 4; column++)
    {
        for (int row = 0; row < 3; row++)
            Get(row, column) = (*columns[column])[row];
        // Row 3 is written too, so nothing of the previous contents survives and no SetIdentity
        // call is needed first.
        Get(3, column) = column == 3 ? 1.0f : 0.0f;
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& s)
{
    SetIdentity();
    Get(0, 0) = s.x;
    Get(1, 1) = s.y;
    Get(2, 2) = s.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& t)
{
    SetIdentity();
    SetPosition(t);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& t, const Quaternionf& q)
{
    // This fills all sixteen elements and zeroes column 3, so the position has to be set
    // afterwards. q must have unit length, otherwise the 3x3 block is not a pure rotation.
    QuaternionToMatrix4x4(q, *this);
    SetPosition(t);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& t, const Quaternionf& q, const Vector3f& s)
{
    QuaternionToMatrix4x4(q, *this);
    // Scaling the columns puts the scale to the right of the rotation, so points are scaled along
    // their own axes before they are turned. Row 3 can be left out because its first three
    // elements are zero here.
    for (int row = 0; row < 3; row++)
    {
        Get(row, 0) *= s.x;
        Get(row, 1) *= s.y;
        Get(row, 2) *= s.z;
    }
    SetPosition(t);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& t, const Quaternionf& q)
{
    // For a unit quaternion the conjugate is the inverse rotation. Translate then multiplies on
    // the right, so a point is first moved by -t and then rotated back, the reverse of the order
    // in SetTR.
    QuaternionToMatrix4x4(Conjugate(q), *this);
    Translate(-t);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fieldOfView, float aspect, float zNear, float zFar)
{
    float halfFov = fieldOfView / 2.0f;
    // Half the field of view, converted from degrees to radians. For 90 degrees: 45 / 360 * 2 * pi
    // = pi / 4, whose cotangent is 1.
    float angle = halfFov / 360.0f * 2.0f * kPI;
    float cotangent = std::cos(angle) / std::sin(angle);
    SetPerspectiveCotan(cotangent, zNear, zFar);
    // Replaces the value SetPerspectiveCotan has just stored, so it must follow that call. With a
    // cotangent of 1 and an aspect of 2 the horizontal factor is 0.5.
    Get(0, 0) = cotangent / aspect;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotangent, float zNear, float zFar)
{
    // Negative when zFar is larger than zNear. The planes must differ, since two elements are
    // divided by this.
    float depth = zNear - zFar;
    SetZero();
    Get(0, 0) = cotangent;
    Get(1, 1) = cotangent;
    // The view looks down -z, and depth ends up in -1 to 1 after the division by w = -z. With
    // zNear 1 and zFar 3 the two elements are -2 and -3: z = -1 gives (2 - 3) / 1 = -1, and z = -3
    // gives (6 - 3) / 3 = 1.
    Get(2, 2) = (zNear + zFar) / depth;
    Get(2, 3) = 2.0f * zNear * zFar / depth;
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    // All three extents are divisors and must not be zero.
    float width = right - left;
    float height = top - bottom;
    float depth = zFar - zNear;
    SetZero();
    // Each axis is scaled to a length of 2 and shifted so that its middle lands on 0. With left 0
    // and right 4 the factor is 0.5 and the offset -1, so x = 0 gives -1 and x = 4 gives 1.
    Get(0, 0) = 2.0f / width;
    Get(0, 3) = -(right + left) / width;
    Get(1, 1) = 2.0f / height;
    Get(1, 3) = -(top + bottom) / height;
    // The minus sign turns the view direction -z into increasing depth. With zNear 1 and zFar 3, z
    // = -1 gives 1 - 2 = -1 and z = -3 gives 3 - 2 = 1.
    Get(2, 2) = -2.0f / depth;
    Get(2, 3) = -(zFar + zNear) / depth;
    Get(3, 3) = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::ScaleColumns(const Vector3f& s)
{
    // Row 3 is included, so the result is the full product for a projection matrix as well.
    for (int row = 0; row < 4; row++)
    {
        Get(row, 0) *= s.x;
        Get(row, 1) *= s.y;
        Get(row, 2) *= s.z;
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::Translate(const Vector3f& t)
{
    // Only column 3 changes, and each row reads just its own first three elements, so the update
    // can be done in place. Row 3 takes part because it is not zero in a projection.
    for (int row = 0; row < 4; row++)
        Get(row, 3) += Get(row, 0) * t.x + Get(row, 1) * t.y + Get(row, 2) * t.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::MultiplyInPlace(const Matrix4x4f& other)
{
    // The product is built in a local, so other may be this matrix itself.
    Matrix4x4f r;
    MultiplyMatrices4x4(*this, other, r);
    *this = r;
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    // Only the elements above the diagonal are visited. Running over all sixteen would swap each
    // pair twice and leave the matrix as it was.
    for (int row = 0; row < 4; row++)
        for (int column = row + 1; column < 4; column++)
            std::swap(Get(row, column), Get(column, row));
    return *this;
}

// Row 3 is ignored, so this is the complete transform only for affine matrices; projections need
// PerspectiveMultiplyPoint3.
Vector3f Matrix4x4f::MultiplyPoint3(const Vector3f& p) const
{
    const float* m = m_Data;
    return Vector3f(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
                    m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                    m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
}

// Leaves out elements 12 to 14, so translation has no effect. The result is not normalised and
// keeps any scale in the matrix.
Vector3f Matrix4x4f::MultiplyVector3(const Vector3f& v) const
{
    const float* m = m_Data;
    return Vector3f(m[0] * v.x + m[4] * v.y + m[8] * v.z,
                    m[1] * v.x + m[5] * v.y + m[9] * v.z,
                    m[2] * v.x + m[6] * v.y + m[10] * v.z);
}

bool Matrix4x4f::PerspectiveMultiplyPoint3(const Vector3f& p, Vector3f& out) const
{
    const float* m = m_Data;
    float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    // The sign of w is not reported: with a SetPerspective matrix w is -z, so a point behind the
    // viewer still returns true. A not-a-number w fails the comparison and takes the zero path.
    if (std::fabs(w) > 1.0e-7f)
    {
        float inverseW = 1.0f / w;
        // The right side is complete before out is assigned, so out may be the same vector as p.
        out = MultiplyPoint3(p) * inverseW;
        return true;
    }
    out = Vector3f::zero;
    return false;
}

bool Matrix4x4f::IsIdentity(float epsilon) const
{
    for (int i = 0; i < 16; i++)
        if (!(std::fabs(m_Data[i] - identity.m_Data[i]) < epsilon))
            return false;
    return true;
}

double Matrix4x4f::GetDeterminant() const
{
    // Expansion along row 0 into 3x3 minors, every element widened to double.
    double e[4][4];
    // The product of two floats fits a double exactly, so the first multiplications in the minors
    // do not round.
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++)
            e[row][column] = Get(row, column);

    // Determinant of rows 1 to 3 with one column left out. For skipColumn 1 the remaining columns
    // c are 0, 2 and 3.
    auto minor3 = [&e](int skipColumn) {
        int c[3];
        for (int i = 0, n = 0; i < 4; i++)
            if (i != skipColumn)
                c[n++] = i;
        return e[1][c[0]] * (e[2][c[1]] * e[3][c[2]] - e[3][c[1]] * e[2][c[2]]) -
               e[1][c[1]] * (e[2][c[0]] * e[3][c[2]] - e[3][c[0]] * e[2][c[2]]) +
               e[1][c[2]] * (e[2][c[0]] * e[3][c[1]] - e[3][c[0]] * e[2][c[1]]);
    };
    // Cofactor signs alternate along the row, starting with plus.
    return e[0][0] * minor3(0) - e[0][1] * minor3(1) + e[0][2] * minor3(2) - e[0][3] * minor3(3);
}

bool Matrix4x4f::Invert(const Matrix4x4f& src, Matrix4x4f& dst)
{
    // Four rows of [matrix row | identity row], reduced to [identity | inverse].
    float rows[4][8];
    // src is copied completely before dst is written, which is what allows both to be the same
    // matrix.
    for (int r = 0; r < 4; r++)
    {
        for (int c = 0; c < 4; c++)
        {
            rows[r][c] = src.Get(r, c);
            rows[r][4 + c] = r == c ? 1.0f : 0.0f;
        }
    }
    // Row exchanges swap these pointers instead of eight floats. From here on the rows must be
    // reached through row, because rows keeps the unswapped order.
    float* row[4] = {rows[0], rows[1], rows[2], rows[3]};

    // Stops after pivot 2, since the last column has no rows below it to reduce. Its pivot is
    // tested separately after the loop.
    for (int pivot = 0; pivot < 3; pivot++)
    {
        // Pairwise from the bottom up, so the largest magnitude reaches the pivot row.
        for (int r = 3; r > pivot; r--)
            if (std::fabs(row[r][pivot]) > std::fabs(row[r - 1][pivot]))
                std::swap(row[r], row[r - 1]);
        // Only an exact zero counts as singular. A nearly singular matrix passes and yields very
        // large elements.
        if (row[pivot][pivot] == 0.0f)
        {
            dst.SetZero();
            return false;
        }

        float multipliers[4];
        // The pivot has the largest magnitude in its column, so these factors stay within -1 to 1
        // and rounding errors are not amplified.
        for (int r = pivot + 1; r < 4; r++)
            multipliers[r] = row[r][pivot] / row[pivot][pivot];
        // Starts right of the pivot: the entries below it are not cleared, because nothing reads
        // them again.
        for (int c = pivot + 1; c < 4; c++)
        {
            float s = row[pivot][c];
            for (int r = pivot + 1; r < 4; r++)
                row[r][c] -= multipliers[r] * s;
        }
        // Identity half: zero entries of the pivot row contribute nothing and are skipped.
        for (int c = 4; c < 8; c++)
        {
            float s = row[pivot][c];
            if (s != 0.0f)
                for (int r = pivot + 1; r < 4; r++)
                    row[r][c] -= multipliers[r] * s;
        }
    }
    if (row[3][3] == 0.0f)
    {
        dst.SetZero();
        return false;
    }

    // Back substitution: scale each row by its pivot, then remove it from the rows above.
    for (int r = 3; r >= 0; r--)
    {
        float s = 1.0f / row[r][r];
        for (int c = 4; c < 8; c++)
            row[r][c] = s * row[r][c];
        // Rows are finished from the bottom up, so row r already holds its final inverse values
        // when it is subtracted here.
        for (int above = r - 1; above >= 0; above--)
        {
            // The left half is not updated during back substitution, so this is still the factor
            // left by the elimination.
            float m = row[above][r];
            for (int c = 4; c < 8; c++)
                row[above][c] -= row[r][c] * m;
        }
    }

    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            dst.Get(r, c) = row[r][4 + c];
    return true;
}

bool Matrix4x4f::InvertAffine(const Matrix4x4f& src, Matrix4x4f& dst)
{
    const Matrix4x4f in = src; // dst may be src
    auto m = [&in](int r, int c) { return in.Get(r, c); };

    // Determinant from its six triple products, positive and negative ones summed apart.
    float positive = 0.0f, negative = 0.0f;
    const float products[6] = {
        m(0, 0) * m(1, 1) * m(2, 2),
        m(1, 0) * m(2, 1) * m(0, 2),
        m(2, 0) * m(0, 1) * m(1, 2),
        -m(2, 0) * m(1, 1) * m(0, 2),
        -m(1, 0) * m(0, 1) * m(2, 2),
        -m(0, 0) * m(2, 1) * m(1, 2),
    };
    for (float p : products)
    {
        if (p >= 0.0f)
            positive += p;
        else
            negative += p;
    }
    float det = positive + negative;

    const double kPrecisionLimit = 1.0e-25;
    // The limit corresponds to a determinant of about 3.2e-13 in magnitude. A uniform scale of
    // 1e-4 has determinant 1e-12, whose square 1e-24 passes; 5e-5 gives about 1.6e-26 and fails.
    if (det * det < kPrecisionLimit)
    {
        dst.SetZero();
        return false;
    }

    float inverseDet = 1.0f / det;
    // Transposed cofactors divided by the determinant: element (r, c) of the inverse comes from
    // the minor without row c and column r.
    dst.Get(0, 0) = (m(1, 1) * m(2, 2) - m(2, 1) * m(1, 2)) * inverseDet;
    dst.Get(0, 1) = -(m(0, 1) * m(2, 2) - m(2, 1) * m(0, 2)) * inverseDet;
    dst.Get(0, 2) = (m(0, 1) * m(1, 2) - m(1, 1) * m(0, 2)) * inverseDet;
    dst.Get(1, 0) = -(m(1, 0) * m(2, 2) - m(2, 0) * m(1, 2)) * inverseDet;
    dst.Get(1, 1) = (m(0, 0) * m(2, 2) - m(2, 0) * m(0, 2)) * inverseDet;
    dst.Get(1, 2) = -(m(0, 0) * m(1, 2) - m(1, 0) * m(0, 2)) * inverseDet;
    dst.Get(2, 0) = (m(1, 0) * m(2, 1) - m(2, 0) * m(1, 1)) * inverseDet;
    dst.Get(2, 1) = -(m(0, 0) * m(2, 1) - m(2, 0) * m(0, 1)) * inverseDet;
    dst.Get(2, 2) = (m(0, 0) * m(1, 1) - m(1, 0) * m(0, 1)) * inverseDet;

    // The inverse translation is the original one negated and taken through the inverse 3x3, so
    // that block must be finished first. A scale of 2 with x translation 6 inverts to 0.5 and -3.
    for (int r = 0; r < 3; r++)
        dst.Get(r, 3) = -(dst.Get(r, 0) * m(0, 3) + dst.Get(r, 1) * m(1, 3) + dst.Get(r, 2) * m(2, 3));
    // Row 3 of src is never read, so a projection matrix gives a wrong inverse here and belongs in
    // Invert.
    dst.Get(3, 0) = 0.0f;
    dst.Get(3, 1) = 0.0f;
    dst.Get(3, 2) = 0.0f;
    dst.Get(3, 3) = 1.0f;
    return true;
}

void TransposeMatrix4x4(const Matrix4x4f& src, Matrix4x4f& dst)
{
    const Matrix4x4f in = src; // dst may be src
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++)
            dst.Get(row, column) = in.Get(column, row);
}

void MultiplyMatrices4x4Scalar(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    // Same operations, order and rounding as each lane of the four-wide version.
    const float* l = a.m_Data;
    const float* r = b.m_Data;
    // Collects the whole product before out is touched, since l and r may point into out.
    float result[16];
    for (int column = 0; column < 4; column++)
    {
        const float* rc = r + column * 4;
        for (int row = 0; row < 4; row++)
            result[column * 4 + row] = l[row] * rc[0] + l[4 + row] * rc[1] + l[8 + row] * rc[2] + l[12 + row] * rc[3];
    }
    std::memcpy(out.m_Data, result, sizeof(result));
}

void MultiplyMatrices4x4SSE(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    // a is read whole before anything is written, and column j of b before column j of out, so
    // out may be a or b.
    const __m128 a0 = _mm_loadu_ps(a.m_Data + 0);
    const __m128 a1 = _mm_loadu_ps(a.m_Data + 4);
    const __m128 a2 = _mm_loadu_ps(a.m_Data + 8);
    const __m128 a3 = _mm_loadu_ps(a.m_Data + 12);
    for (int column = 0; column < 4; column++)
    {
        const float* bc = b.m_Data + column * 4;
        // Each lane is one row of the result. Column j of out is the sum of the columns of a,
        // weighted by the four elements of column j of b.
        __m128 sum = _mm_mul_ps(a0, _mm_set1_ps(bc[0]));
        sum = _mm_add_ps(sum, _mm_mul_ps(a1, _mm_set1_ps(bc[1])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_set1_ps(bc[2])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a3, _mm_set1_ps(bc[3])));
        _mm_storeu_ps(out.m_Data + column * 4, sum);
    }
}

void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    if (CPUInfo::HasSSESupport())
        MultiplyMatrices4x4SSE(a, b, out);
    else
        MultiplyMatrices4x4Scalar(a, b, out);
}

void MultiplyMatrixArrayWithBase(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b,
                                 Matrix4x4f* out, size_t count)
{
    for (size_t i = 0; i < count; i++)
    {
        // The intermediate product lives in a local, so out[i] may be a[i] or b[i]. base is read
        // again on every pass and must not be overwritten through out.
        Matrix4x4f baseTimesA;
        MultiplyMatrices4x4(base, a[i], baseTimesA);
        MultiplyMatrices4x4(baseTimesA, b[i], out[i]);
    }
}

namespace
{
// Transforms four points (or directions) at once: the twelve floats are rearranged into x, y
// and z lanes, each lane computes ((m0 x + m4 y) + m8 z) + m12 exactly as MultiplyPoint3 does,
// and the results are rearranged back. All four are read before any is written.
template <bool kTranslate>
void TransformFourSSE(const Matrix4x4f& m, const Vector3f* in, Vector3f* out)
{
    // Reads twelve consecutive floats from the first vector, which requires Vector3f to be exactly
    // three packed floats.
    const float* src = in->GetPtr();
    __m128 v0 = _mm_loadu_ps(src);     // x0 y0 z0 x1
    __m128 v1 = _mm_loadu_ps(src + 4); // y1 z1 x2 y2
    __m128 v2 = _mm_loadu_ps(src + 8); // z2 x3 y3 z3

    // The inner shuffle gathers x2 x2 x3 x3; the outer one takes x0 and x1 from v0 and one of each
    // pair, giving x0 x1 x2 x3.
    __m128 x = _mm_shuffle_ps(v0, _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
    __m128 y = _mm_shuffle_ps(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 1, 1)),
                              _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    __m128 z = _mm_shuffle_ps(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 1, 2, 2)), v2, _MM_SHUFFLE(3, 0, 2, 0));

    __m128 r[3];
    for (int row = 0; row < 3; row++)
    {
        __m128 sum = _mm_mul_ps(_mm_set1_ps(m.m_Data[row]), x);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(m.m_Data[4 + row]), y));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(m.m_Data[8 + row]), z));
        if (kTranslate)
            sum = _mm_add_ps(sum, _mm_set1_ps(m.m_Data[12 + row]));
        r[row] = sum;
    }

    // Interleaves the three result lanes back into memory order: o0 is x0 y0 z0 x1, o1 is y1 z1 x2
    // y2 and o2 is z2 x3 y3 z3.
    __m128 o0 = _mm_shuffle_ps(_mm_shuffle_ps(r[0], r[1], _MM_SHUFFLE(0, 0, 0, 0)),
                               _mm_shuffle_ps(r[2], r[0], _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    __m128 o1 = _mm_shuffle_ps(_mm_shuffle_ps(r[1], r[2], _MM_SHUFFLE(1, 1, 1, 1)),
                               _mm_shuffle_ps(r[0], r[1], _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
    __m128 o2 = _mm_shuffle_ps(_mm_shuffle_ps(r[2], r[0], _MM_SHUFFLE(3, 3, 2, 2)),
                               _mm_shuffle_ps(r[1], r[2], _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    float* dst = out->GetPtr();
    _mm_storeu_ps(dst, o0);
    _mm_storeu_ps(dst + 4, o1);
    _mm_storeu_ps(dst + 8, o2);
}

template <bool kTranslate>
void TransformFourScalar(const Matrix4x4f& m, const Vector3f* in, Vector3f* out)
{
    // All four inputs are copied first, so overlapping arrays behave as they do in the SSE
    // version.
    Vector3f p0 = in[0], p1 = in[1], p2 = in[2], p3 = in[3];
    if (kTranslate)
    {
        out[0] = m.MultiplyPoint3(p0);
        out[1] = m.MultiplyPoint3(p1);
        out[2] = m.MultiplyPoint3(p2);
        out[3] = m.MultiplyPoint3(p3);
    }
    else
    {
        out[0] = m.MultiplyVector3(p0);
        out[1] = m.MultiplyVector3(p1);
        out[2] = m.MultiplyVector3(p2);
        out[3] = m.MultiplyVector3(p3);
    }
}

// Four per iteration, then the rest one by one.
template <bool kTranslate>
void TransformArray(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, size_t count)
{
    size_t i = 0;
    if (CPUInfo::HasSSESupport())
    {
        // Written as i + 4 <= count because count - 4 would wrap around for an unsigned count
        // below 4.
        for (; i + 4 <= count; i += 4)
            TransformFourSSE<kTranslate>(m, in + i, out + i);
    }
    else
    {
        for (; i + 4 <= count; i += 4)
            TransformFourScalar<kTranslate>(m, in + i, out + i);
    }
    // Continues where the groups stopped: for a count of 10 they cover 0 to 7 and this loop
    // handles 8 and 9.
    for (; i < count; i++)
        out[i] = kTranslate ? m.MultiplyPoint3(in[i]) : m.MultiplyVector3(in[i]);
}
}

void TransformPointsAffine(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, size_t count)
{
    TransformArray<true>(m, in, out, count);
}

void TransformDirections3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, size_t count)
{
    TransformArray<false>(m, in, out, count);
}

bool CompareMatrices(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon)
{
    // As in IsIdentity, a not-a-number difference counts as unequal, so a matrix holding one does
    // not even match itself. Equal infinities fail too, because their difference is not a number.
    for (int i = 0; i < 16; i++)
        if (!(std::fabs(a.m_Data[i] - b.m_Data[i]) < epsilon))
            return false;
    return true;
}
