#pragma once
// Comparisons and descriptions of vectors and rotations shared by the math, geometry and transform
// tests.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

// Each component within the tolerance; what names the value in a failure.
inline void ExpectNear(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-5f,
                       const std::string& what = std::string())
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// q and -q are the same rotation.
inline void ExpectSameRotation(const Quaternionf& actual, const Quaternionf& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(std::fabs(Dot(actual, expected)), 1.0f, tolerance)
        << actual.x << " " << actual.y << " " << actual.z << " " << actual.w;
}

inline std::string Describe(const Vector3f& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}
