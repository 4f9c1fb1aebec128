// The managed members of the math value types (vectors, rotations, matrices, boxes, colours,
// rectangles, Mathf), run in the embedded runtime: each probe of KorvuTests.MathValueTypeProbes
// answers the checks that failed.

#include <gtest/gtest.h>

#include <string>

#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
std::string Probe(const char* method)
{
    EnsureMonoRuntime();
    MonoMethod* probe = FindTestMethod("MathValueTypeProbes", method);
    EXPECT_NE(probe, nullptr) << method;
    if (probe == nullptr)
        return "no probe";
    MonoObject* thrown = nullptr;
    MonoObject* result = InvokeTest(probe, nullptr, &thrown);
    EXPECT_EQ(thrown, nullptr) << method << " threw " << ExceptionClassName(thrown);
    return thrown == nullptr ? ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)) : "threw";
}
} // namespace

TEST(MathValueTypeTest, VectorsNormaliseClampAndStopAtTheirTargets)
{
    EXPECT_EQ(Probe("Vectors"), "");
}

TEST(MathValueTypeTest, QuaternionsRotateAsTheEngineDoesAndCompareByRotation)
{
    EXPECT_EQ(Probe("Rotations"), "");
}

TEST(MathValueTypeTest, MatricesBoxesColoursAndRectsKeepTheirLayoutsAndEdges)
{
    EXPECT_EQ(Probe("MatricesBoxesColoursRects"), "");
}

TEST(MathValueTypeTest, ScalarRoutinesWrapNegativesAndNeverOvershoot)
{
    EXPECT_EQ(Probe("ScalarRoutines"), "");
}

TEST(MathValueTypeTest, ValuesPrintWithTheEnginesFormatting)
{
    EXPECT_EQ(Probe("Formatting"), "(1.3, -2.0, 0.0)\n"
                                   "(1.0, 2.6)\n"
                                   "(0.0, 1.0, 2.0, 3.0)\n"
                                   "(0.0, 0.0, 0.0, 1.0)\n"
                                   "(1.260, -2.000, 0.040)\n"
                                   "RGBA(1.000, 0.000, 0.000, 1.000)\n"
                                   "Center: (1.0, 1.0, 1.0), Extents: (0.5, 0.5, 0.5)");
}
