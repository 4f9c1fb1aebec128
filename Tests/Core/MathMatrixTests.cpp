// 3x3 and 4x4 matrices: layout, construction, projections, inverses, products and batch
// transforms.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/CPUInfo.h"
#include "Tests/Core/MathTestSupport.h"

namespace
{
// From rows, as matrices are written on paper.
Matrix4x4f FromRows(const float (&rows)[4][4])
{
    // Filling through Get(r, c) lets the tables below read row by row although storage is
    // column-major: rows[0][3] ends up in m[12].
    Matrix4x4f m;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            m.Get(r, c) = rows[r][c];
    return m;
}

// The comparison is by value, so a -0.0f passes too. The index goes into the failure message.
void ExpectAllZero(const Matrix4x4f& m)
{
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m[i], 0.0f) << i;
}

// Stricter than CompareMatrices: there is no tolerance, and 0.0f differs from -0.0f. A NaN equals
// another only when the bit patterns match.
bool SameBits(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return std::memcmp(a.m_Data, b.m_Data, sizeof(a.m_Data)) == 0;
}

// The elements run from 99 to 114, so none is 0 or 1. An inverse that leaves an element of its
// output unwritten then shows up in the checks that follow.
Matrix4x4f Garbage()
{
    Matrix4x4f m;
    for (int i = 0; i < 16; i++)
        m[i] = 99.0f + i;
    return m;
}

// The components as written have a squared length of 0.04 + 0.25 + 0.09 + 0.64 = 1.02, so they are
// normalized to give a pure rotation. They all differ in size, which makes a mixed-up axis
// visible.
const Quaternionf kTurn = QuaternionNormalize(Quaternionf(0.2f, -0.5f, 0.3f, 0.8f));
}

TEST(MathMatrix, ColumnMajorLayout)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(5, 6, 7));
    EXPECT_EQ(m[12], 5.0f);
    EXPECT_EQ(m[13], 6.0f);
    EXPECT_EQ(m[14], 7.0f);
    // Element (r, c) sits at index r + 4 * c: (2, 3) gives 14 and (3, 1) gives 7. Comparing
    // addresses proves the mapping whatever the values are.
    EXPECT_EQ(&m.Get(2, 3), &m[14]);
    EXPECT_EQ(&m.Get(3, 1), &m[7]);
    // A point takes the translation, (1, 2, 3) + (5, 6, 7), while a vector is a direction and
    // keeps its value.
    EXPECT_EQ(m.MultiplyPoint3(Vector3f(1, 2, 3)), Vector3f(6, 8, 10));
    EXPECT_EQ(m.MultiplyVector3(Vector3f(1, 2, 3)), Vector3f(1, 2, 3));

    Matrix3x3f m3;
    m3.SetRows(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    // The 3x3 matrix is column-major as well, with index r + 3 * c, so (0, 1) is element 3 and
    // holds the second value of the first row.
    EXPECT_EQ(&m3.Get(0, 1), &m3[3]);
    EXPECT_EQ(m3[3], 2.0f);
    EXPECT_EQ(m3.MultiplyVector3(Vector3f(1, 0, -1)), Vector3f(-2, -2, -2));
    Matrix3x3f columns;
    columns.SetColumns(Vector3f(1, 4, 7), Vector3f(2, 5, 8), Vector3f(3, 6, 9));
    // Comparing the whole objects by bytes works because Matrix3x3f is exactly nine floats with no
    // padding.
    EXPECT_EQ(std::memcmp(&columns, &m3, sizeof(m3)), 0);

    Matrix4x4f basis;
    // The three vectors become rows here, whereas SetPositionAndBasis below takes the same basis
    // as columns. The bit comparison also covers the last row and column.
    basis.SetBasisTransposed(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    EXPECT_TRUE(SameBits(basis, Matrix4x4f::FromMatrix3x3(m3)));
    Matrix4x4f placed;
    placed.SetPositionAndBasis(Vector3f(10, 11, 12), Vector3f(1, 4, 7), Vector3f(2, 5, 8), Vector3f(3, 6, 9));
    // The basis turns (1, 0, -1) into (-2, -2, -2), as m3 did above, and the position (10, 11, 12)
    // is then added.
    EXPECT_EQ(placed.MultiplyPoint3(Vector3f(1, 0, -1)), Vector3f(8, 9, 10));
    EXPECT_EQ(placed.Get(3, 3), 1.0f);
    Matrix3x3f upper = Matrix3x3f::FromMatrix4x4(placed);
    EXPECT_EQ(std::memcmp(&upper, &m3, sizeof(m3)), 0);
}

TEST(MathMatrix, PerspectiveAndOrthoElements)
{
    Matrix4x4f p;
    p.SetPerspective(90.0f, 2.0f, 1.0f, 101.0f);
    for (int r = 0; r < 4; r++)
    {
        for (int c = 0; c < 4; c++)
        {
            // Five elements of a perspective matrix may be non-zero: the first three on the
            // diagonal, (2, 3) and (3, 2). Element (3, 3) has to be 0, otherwise w would not be
            // just -z.
            bool used = (r == c && r < 3) || (r == 2 && c == 3) || (r == 3 && c == 2);
            if (!used)
            {
                EXPECT_EQ(p.Get(r, c), 0.0f) << r << "," << c;
            }
        }
    }
    // The cotangent of half of 90 degrees is 1, and x is that divided by the aspect of 2. With
    // near 1 and far 101 the depth terms are -(101 + 1) / 100 = -1.02 and -2 * 101 * 1 / 100 =
    // -2.02.
    EXPECT_FLOAT_EQ(p.Get(1, 1), 1.0f);
    EXPECT_EQ(p.Get(0, 0), p.Get(1, 1) / 2.0f);
    EXPECT_FLOAT_EQ(p.Get(2, 2), -1.02f);
    EXPECT_FLOAT_EQ(p.Get(2, 3), -2.02f);
    EXPECT_EQ(p.Get(3, 2), -1.0f);

    Matrix4x4f cotan;
    // This variant takes the cotangent itself and no aspect, so x and y get the same scale. The
    // depth terms depend on near and far alone and must match those of p.
    cotan.SetPerspectiveCotan(3.0f, 1.0f, 101.0f);
    EXPECT_EQ(cotan.Get(0, 0), 3.0f);
    EXPECT_EQ(cotan.Get(1, 1), 3.0f);
    EXPECT_EQ(cotan.Get(2, 2), p.Get(2, 2));

    // The near and far planes map to -1 and 1.
    Vector3f projected;
    // The camera looks down -z. At z = -1, clip z is 1.02 - 2.02 = -1 with w = 1; at z = -101 it
    // is 103.02 - 2.02 = 101 with w = 101, which divides to 1.
    ASSERT_TRUE(p.PerspectiveMultiplyPoint3(Vector3f(0, 0, -1), projected));
    EXPECT_FLOAT_EQ(projected.z, -1.0f);
    ASSERT_TRUE(p.PerspectiveMultiplyPoint3(Vector3f(0, 0, -101), projected));
    EXPECT_FLOAT_EQ(projected.z, 1.0f);

    Matrix4x4f o;
    o.SetOrtho(-2.0f, 6.0f, -1.0f, 3.0f, 0.5f, 10.5f);
    // Scales are 2 / 8, 2 / 4 and -2 / 10; offsets are -(6 - 2) / 8, -(3 - 1) / 4 and -(10.5 +
    // 0.5) / 10. SameBits also demands that the zeros be positive.
    const float expected[4][4] = {{0.25f, 0, 0, -0.5f}, {0, 0.5f, 0, -0.5f}, {0, 0, -0.2f, -1.1f}, {0, 0, 0, 1}};
    EXPECT_TRUE(SameBits(o, FromRows(expected)));
    // The right, top, far corner lands on (1, 1, 1); for z that is -0.2 * -10.5 - 1.1 = 1.
    ExpectNear(o.MultiplyPoint3(Vector3f(6, 3, -10.5f)), Vector3f(1, 1, 1), 1e-6f);
}

TEST(MathMatrix, PerspectiveDivide)
{
    Matrix4x4f p;
    p.SetPerspective(60.0f, 1.5f, 0.3f, 1000.0f);
    // The sevens show that a failed divide overwrites the output with zero and does not leave it
    // alone.
    Vector3f out(7, 7, 7);
    EXPECT_FALSE(p.PerspectiveMultiplyPoint3(Vector3f(3, 4, 0), out)); // on the camera plane: w = 0
    EXPECT_EQ(out, Vector3f::zero);
    EXPECT_FALSE(p.PerspectiveMultiplyPoint3(Vector3f(3, 4, 1e-8f), out)); // |w| not above 1e-7

    ASSERT_TRUE(p.PerspectiveMultiplyPoint3(Vector3f(1, 2, -5), out));
    // MultiplyPoint3 ignores w and returns the undivided x, y and z. Here w is -z = 5, so dividing
    // by 5 must give the projected point.
    Vector3f clip = p.MultiplyPoint3(Vector3f(1, 2, -5));
    ExpectNear(out, clip / 5.0f, 1e-6f);
}

TEST(MathMatrix, TRSAndItsInverses)
{
    const Vector3f t(1, -2, 3), s(2, 0.5f, 3);
    Matrix4x4f trs;
    trs.SetTRS(t, kTurn, s);
    const Vector3f p(0.7f, 1.1f, -0.4f);
    // The order is scale, then rotate, then translate. The scale is non-uniform, so swapping scale
    // and rotation would give another point.
    ExpectNear(trs.MultiplyPoint3(p), t + RotateVector(kTurn, Scale(s, p)));

    Matrix4x4f tr, trInverse, inverse, product;
    tr.SetTR(t, kTurn);
    // The directly built inverse is checked in two ways: its product with tr must be the identity,
    // and it must agree with the general inverse.
    trInverse.SetTRInverse(t, kTurn);
    MultiplyMatrices4x4(trInverse, tr, product);
    EXPECT_TRUE(product.IsIdentity(1e-5f));
    ASSERT_TRUE(Matrix4x4f::Invert(tr, inverse));
    EXPECT_TRUE(CompareMatrices(inverse, trInverse, 1e-5f));

    // trs has an affine bottom row, so both routines must accept it and meet the same checks.
    // Starting from Garbage shows that every element gets written.
    for (bool affine : {false, true})
    {
        Matrix4x4f inv = Garbage();
        ASSERT_TRUE(affine ? Matrix4x4f::InvertAffine(trs, inv) : Matrix4x4f::Invert(trs, inv));
        ExpectNear(inv.MultiplyPoint3(trs.MultiplyPoint3(p)), p);
        // The line above applies trs first and the inverse second; this product tests the opposite
        // order.
        MultiplyMatrices4x4(trs, inv, product);
        EXPECT_TRUE(product.IsIdentity(1e-5f)) << affine;
        // The bottom row is compared exactly, for the general inverse too, so the result can be
        // used as an affine matrix again.
        EXPECT_TRUE(inv.Get(3, 0) == 0 && inv.Get(3, 1) == 0 && inv.Get(3, 2) == 0 && inv.Get(3, 3) == 1);
    }

    // In place.
    Matrix4x4f same = trs;
    // Source and destination are the same object, so each routine has to finish reading before it
    // overwrites. Inverting twice leads back to trs, which tests both in one chain.
    ASSERT_TRUE(Matrix4x4f::InvertAffine(same, same));
    ASSERT_TRUE(Matrix4x4f::Invert(same, same));
    EXPECT_TRUE(CompareMatrices(same, trs, 1e-5f));
}

TEST(MathMatrix, InvertWithRowSwaps)
{
    // Zero in the first pivot position; the inverse has sevenths.
    const float rows[4][4] = {{0, 2, 1, 3}, {1, 0, 0, 1}, {0, 0, 2, 0}, {2, 1, 0, 0}};
    // As a check, row 0 of the matrix times column 0 of this table is 2 * 2/7 + 1 * 0 + 3 * 1/7 =
    // 1.
    const float inverseRows[4][4] = {{-1 / 7.f, 3 / 7.f, 1 / 14.f, 2 / 7.f},
                                     {2 / 7.f, -6 / 7.f, -1 / 7.f, 3 / 7.f},
                                     {0, 0, 0.5f, 0},
                                     {1 / 7.f, 4 / 7.f, -1 / 14.f, -2 / 7.f}};
    Matrix4x4f inverse;
    ASSERT_TRUE(Matrix4x4f::Invert(FromRows(rows), inverse));
    EXPECT_TRUE(CompareMatrices(inverse, FromRows(inverseRows), 1e-6f));

    // A permutation needs a swap at every column and inverts to its transpose exactly.
    const float permutation[4][4] = {{0, 0, 1, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}, {1, 0, 0, 0}};
    Matrix4x4f p = FromRows(permutation), pInverse, pTransposed;
    ASSERT_TRUE(Matrix4x4f::Invert(p, pInverse));
    TransposeMatrix4x4(p, pTransposed);
    // A tolerance of 1e-30 allows no rounding error next to values of 0 and 1, yet it still
    // accepts a -0.0f, which SameBits would refuse.
    EXPECT_TRUE(CompareMatrices(pInverse, pTransposed, 1e-30f));
}

TEST(MathMatrix, SingularInversesGiveZeros)
{
    const float singular[][4][4] = {
        {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {5, 0, 1, 0}}, // dependent rows
        {{0, 1, 2, 3}, {0, 4, 5, 6}, {0, 7, 8, 9}, {0, 1, 1, 1}}, // zero column
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}}, // last pivot zero
    };
    // Failure has to be reported and the whole output cleared, even when it is found only at the
    // last pivot, after most of the elimination is done.
    for (const auto& rows : singular)
    {
        Matrix4x4f dst = Garbage();
        EXPECT_FALSE(Matrix4x4f::Invert(FromRows(rows), dst));
        ExpectAllZero(dst);
    }

    // The affine inverse fails when det^2 < 1e-25: det 1e-13 fails, det 1e-12 succeeds.
    Matrix4x4f m, dst = Garbage();
    m.SetTRS(Vector3f(1, 2, 3), Quaternionf::identity, Vector3f(1e-13f, 1, 1));
    EXPECT_FALSE(Matrix4x4f::InvertAffine(m, dst));
    ExpectAllZero(dst);
    // The inverse translation is minus the position divided by the scale: -1 / 1e-12 = -1e12 in x,
    // and -2 / 1 = -2 in y.
    m.SetTRS(Vector3f(1, 2, 3), Quaternionf::identity, Vector3f(1e-12f, 1, 1));
    ASSERT_TRUE(Matrix4x4f::InvertAffine(m, dst));
    EXPECT_FLOAT_EQ(dst.Get(0, 0), 1e12f);
    EXPECT_FLOAT_EQ(dst.Get(0, 3), -1e12f);
    EXPECT_EQ(dst.Get(1, 3), -2.0f);

    // 3x3: through the 4x4 inverse.
    Matrix3x3f m3;
    // The first and third rows add up to twice the second, so this matrix is singular.
    m3.SetRows(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    EXPECT_FALSE(m3.Invert());
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(m3[i], 0.0f);
    m3.SetRows(Vector3f(2, 0, 0), Vector3f(0, 4, 1), Vector3f(0, 0, 0.5f));
    // The copy must be taken before Invert replaces m3, because InvertTranspose starts from the
    // original matrix.
    Matrix3x3f normal = m3;
    ASSERT_TRUE(m3.Invert());
    // Solving by hand: 2x = 2 gives x = 1, 0.5z = 1 gives z = 2, and 4y + z = 5 gives y = 0.75.
    // These values are exact in float.
    EXPECT_EQ(m3.MultiplyVector3(Vector3f(2, 5, 1)), Vector3f(1, 0.75f, 2));
    ASSERT_TRUE(normal.InvertTranspose());
    // Element (2, 1) of the inverse transpose is element (1, 2) of the inverse, which is -1 / (4 *
    // 0.5) = -0.5.
    EXPECT_EQ(normal.Get(2, 1), m3.Get(1, 2));
    EXPECT_EQ(normal.Get(2, 1), -0.5f);
}

TEST(MathMatrix, DeterminantInDouble)
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(4, 5, 6), kTurn, Vector3f(2, 3, 4));
    // Rotation and translation leave the determinant alone, so it is the product of the scales, 2
    // * 3 * 4.
    EXPECT_NEAR(m.GetDeterminant(), 24.0, 1e-5);
    // Products near 2^24 that float would round; the exact determinant is -1.
    const float rows[4][4] = {{4097, 4096, 0, 0}, {4096, 4095, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(FromRows(rows).GetDeterminant(), -1.0);
    EXPECT_EQ(Matrix4x4f::identity.GetDeterminant(), 1.0);
}

TEST(MathMatrix, ScaleTranslateAndComparisons)
{
    Matrix4x4f base, scale, translate, expected;
    base.SetTRS(Vector3f(1, 2, 3), kTurn, Vector3f(1, 2, 1));
    base.Get(3, 0) = 0.25f; // a non-affine bottom row shows that all four rows take part

    Matrix4x4f scaled = base;
    // Scaling the columns equals multiplying by a scale matrix on the right. That product only
    // adds zero terms to each scaled element, so the bits can match.
    scaled.ScaleColumns(Vector3f(2, 3, 4));
    MultiplyMatrices4x4(base, scale.SetScale(Vector3f(2, 3, 4)), expected);
    EXPECT_TRUE(SameBits(scaled, expected));

    Matrix4x4f translated = base;
    translated.Translate(Vector3f(-1, 5, 2));
    // SetTranslate returns the matrix, which lets it sit inside the call. Both translate and
    // expected are used again by the in-place product below.
    MultiplyMatrices4x4(base, translate.SetTranslate(Vector3f(-1, 5, 2)), expected);
    // Each element of the last column is a sum of several products, and the order of adding may
    // change the last bits, hence a tolerance.
    EXPECT_TRUE(CompareMatrices(translated, expected, 1e-5f));

    Matrix4x4f inPlace = base;
    // The argument is the right-hand factor: the result is base * translate, not translate * base.
    inPlace.MultiplyInPlace(translate);
    EXPECT_TRUE(SameBits(inPlace, expected));
    Matrix3x3f a3 = Matrix3x3f::FromMatrix4x4(base), b3;
    b3.SetAxisAngle(Normalize(Vector3f(1, 1, 0)), 0.7f);
    a3.MultiplyInPlace(b3);
    // The right-hand factor acts on the vector first, so a3 * b3 must equal applying b3 and then
    // the upper 3x3 part of base.
    ExpectNear(a3.MultiplyVector3(Vector3f(1, 2, 3)), base.MultiplyVector3(b3.MultiplyVector3(Vector3f(1, 2, 3))));

    // Strict thresholds.
    Matrix4x4f nearly = Matrix4x4f::identity;
    // 0.5 is exact in float, so a threshold of 0.5 tests the boundary itself: a difference equal
    // to the threshold is a failure.
    nearly[14] = 0.5f;
    EXPECT_TRUE(nearly.IsIdentity(0.51f));
    EXPECT_FALSE(nearly.IsIdentity(0.5f));
    EXPECT_TRUE(CompareMatrices(nearly, Matrix4x4f::identity, 0.75f));
    EXPECT_FALSE(CompareMatrices(nearly, Matrix4x4f::identity, 0.5f));
    Matrix4x4f transposed = nearly;
    transposed.Transpose();
    EXPECT_EQ(transposed.Get(3, 2), 0.5f);
    EXPECT_EQ(transposed[14], 0.0f);
}

TEST(MathMatrix, FourWideAndScalarProductsAgreeToTheBit)
{
    ASSERT_TRUE(CPUInfo::HasSSESupport()); // every x86-64 processor: the four-wide path is live

    // Mixed magnitudes (including denormal-range products and cancellations) over a million pairs.
    std::mt19937 random(20240601);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-70, 70);
    // Factors stay within 2^70 in size, so products can pass the float maximum near 2^128 or sink
    // to about 2^-140. Comparing bits covers any infinities and NaNs that result.
    auto fill = [&](Matrix4x4f& m) {
        for (float& e : m.m_Data)
            e = std::ldexp(mantissa(random), exponent(random));
    };
    Matrix4x4f a, b, wide, scalar;
    // Mismatches are counted and checked once after the loop, so a broken path gives one failure
    // and not a flood of messages.
    int mismatches = 0;
    for (int i = 0; i < 1000000; i++)
    {
        fill(a);
        fill(b);
        MultiplyMatrices4x4SSE(a, b, wide);
        MultiplyMatrices4x4Scalar(a, b, scalar);
        mismatches += !SameBits(wide, scalar);
    }
    EXPECT_EQ(mismatches, 0);

    // The dispatcher, and either operand as the output.
    fill(a);
    fill(b);
    // Copies of both operands are taken first, because each aliased call destroys the operand it
    // writes to while a and b are still needed.
    Matrix4x4f product, intoA = a, intoB = b;
    MultiplyMatrices4x4(a, b, product);
    MultiplyMatrices4x4Scalar(a, b, scalar);
    EXPECT_TRUE(SameBits(product, scalar));
    MultiplyMatrices4x4(intoA, b, intoA);
    MultiplyMatrices4x4(a, intoB, intoB);
    EXPECT_TRUE(SameBits(intoA, product));
    EXPECT_TRUE(SameBits(intoB, product));
    // intoA holds the product by now and must become the operand again before the scalar path is
    // tested in place.
    intoA = a;
    MultiplyMatrices4x4Scalar(intoA, b, intoA);
    EXPECT_TRUE(SameBits(intoA, product));

    // Scalar path when the processor reports no SSE.
    CPUInfo saved = gCPUInfo;
    gCPUInfo.hasSSE = false;
    Matrix4x4f withoutSSE;
    MultiplyMatrices4x4(a, b, withoutSSE);
    gCPUInfo = saved;
    EXPECT_TRUE(SameBits(withoutSSE, product));
}

TEST(MathMatrix, ArrayProductsAndBatchTransforms)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> u(-10.0f, 10.0f);
    // C++ leaves the evaluation order of the arguments open, so compilers may build different
    // matrices from one seed. The checks hold regardless, as they derive the expected values from
    // the same matrices.
    auto randomMatrix = [&] {
        Matrix4x4f m;
        m.SetTRS(Vector3f(u(random), u(random), u(random)),
                 QuaternionNormalize(Quaternionf(u(random), u(random), u(random), u(random))),
                 Vector3f(u(random), u(random), u(random)));
        return m;
    };

    Matrix4x4f base = randomMatrix();
    std::vector<Matrix4x4f> a(5), b(5), out(5);
    for (int i = 0; i < 5; i++)
    {
        a[i] = randomMatrix();
        b[i] = randomMatrix();
    }
    MultiplyMatrixArrayWithBase(base, a.data(), b.data(), out.data(), a.size());
    for (int i = 0; i < 5; i++)
    {
        // The grouping (base * a[i]) * b[i] is part of the contract: base * (a[i] * b[i]) is equal
        // on paper but rounds differently.
        Matrix4x4f baseA, expected;
        MultiplyMatrices4x4(base, a[i], baseA);
        MultiplyMatrices4x4(baseA, b[i], expected);
        EXPECT_TRUE(SameBits(out[i], expected)) << i;
    }

    // Every count from empty through two full batches plus a remainder, in place as well, on
    // the four-wide and on the scalar path: each point exactly as MultiplyPoint3 gives it.
    Matrix4x4f m = randomMatrix();
    const CPUInfo saved = gCPUInfo;
    for (bool sse : {true, false})
    {
        gCPUInfo.hasSSE = sse;
        // Eleven points make two batches of four and a remainder of three; counts below four have
        // no full batch at all.
        for (size_t count = 0; count <= 11; count++)
        {
            std::vector<Vector3f> in(count), points(count), directions(count), expectedPoints(count),
                expectedDirections(count);
            for (size_t i = 0; i < count; i++)
            {
                in[i] = Vector3f(u(random), u(random), u(random));
                expectedPoints[i] = m.MultiplyPoint3(in[i]);
                expectedDirections[i] = m.MultiplyVector3(in[i]);
            }
            TransformPointsAffine(m, in.data(), points.data(), count);
            TransformDirections3x3(m, in.data(), directions.data(), count);
            std::vector<Vector3f> inPlace = in;
            // In place, a batch has to be loaded completely before its results are stored, or
            // later points would be computed from overwritten input.
            TransformPointsAffine(m, inPlace.data(), inPlace.data(), count);
            auto sameBits = [count](const std::vector<Vector3f>& a, const std::vector<Vector3f>& b) {
                // Empty vectors may return a null data(), which memcmp must not be given even for
                // zero bytes.
                return count == 0 || std::memcmp(a.data(), b.data(), count * sizeof(Vector3f)) == 0;
            };
            EXPECT_TRUE(sameBits(points, expectedPoints)) << sse << " " << count;
            EXPECT_TRUE(sameBits(directions, expectedDirections)) << sse << " " << count;
            EXPECT_TRUE(sameBits(inPlace, expectedPoints)) << sse << " " << count;
        }
    }
    // The loop uses only EXPECT checks, which do not leave the test, so this restore is reached
    // even after failures.
    gCPUInfo = saved;
}
