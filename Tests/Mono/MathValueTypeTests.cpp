// The managed members of the math value types (vectors, rotations, matrices, boxes, colours,
// rectangles, Mathf), run in the embedded runtime: each probe of KorvuTests.MathValueTypeProbes
// answers the checks that failed.

#include <gtest/gtest.h>

#include <string>

#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
std::string MathProbe(const char* method)
{
    EnsureMonoRuntime();
    return ProbeString("MathValueTypeProbes", method);
}
} // namespace

TEST(MathValueTypeTest, VectorsNormaliseClampAndStopAtTheirTargets)
{
    EXPECT_EQ(MathProbe("Vectors"), "");
}

TEST(MathValueTypeTest, QuaternionsRotateAsTheEngineDoesAndCompareByRotation)
{
    EXPECT_EQ(MathProbe("Rotations"), "");
}

TEST(MathValueTypeTest, MatricesBoxesColoursAndRectsKeepTheirLayoutsAndEdges)
{
    EXPECT_EQ(MathProbe("MatricesBoxesColoursRects"), "");
}

TEST(MathValueTypeTest, ScalarRoutinesWrapNegativesAndNeverOvershoot)
{
    EXPECT_EQ(MathProbe("ScalarRoutines"), "");
}

TEST(MathValueTypeTest, ValuesPrintWithTheEnginesFormatting)
{
    EXPECT_EQ(MathProbe("Formatting"), "(1.3, -2.0, 0.0)\n"
                                       "(1.0, 2.6)\n"
                                       "(0.0, 1.0, 2.0, 3.0)\n"
                                       "(0.0, 0.0, 0.0, 1.0)\n"
                                       "(1.260, -2.000, 0.040)\n"
                                       "RGBA(1.000, 0.000, 0.000, 1.000)\n"
                                       "Center: (1.0, 1.0, 1.0), Extents: (0.5, 0.5, 0.5)");
}
