// What exists before main: the shared math constants (constant-initialised, so usable from any
// static initialiser) and the time-seeded script random generator. The processor flags are
// checked with CPUInfo.

#include <gtest/gtest.h>

#include <ctime>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"

// Constant initialisation happens before any dynamic initialiser of any file, so these hold
// whatever order the files' initialisers run in.
static_assert(Matrix4x4f::identity.m_Data[0] == 1.0f && Matrix4x4f::identity.m_Data[5] == 1.0f &&
              Matrix4x4f::identity.m_Data[10] == 1.0f && Matrix4x4f::identity.m_Data[15] == 1.0f);
static_assert(Matrix4x4f::identity.m_Data[1] == 0.0f && Matrix4x4f::identity.m_Data[12] == 0.0f &&
              Matrix4x4f::identity.m_Data[14] == 0.0f);
static_assert(kInfinity > 3.4e38f && kInfinity == Vector3f::infinityVec.x);
static_assert(MinMaxAABB().m_Min.x == kInfinity && MinMaxAABB().m_Min.z == kInfinity &&
              MinMaxAABB().m_Max.y == -kInfinity);
static_assert(AABB::zero.m_Center.x == 0.0f && AABB::zero.m_Center.z == 0.0f && AABB::zero.m_Extent.y == 0.0f);
static_assert(Rectf::zero.x == 0.0f && Rectf::zero.y == 0.0f && Rectf::zero.width == 0.0f && Rectf::zero.height == 0.0f);

namespace
{
// What this file's own static initialiser sees: the script generator is seeded on first use, so
// it is usable here whichever file's initialisers run first.
struct SeenBeforeMain
{
    uint32_t timeBefore, timeAfter;
    XorshiftRandom scriptRandom;

    SeenBeforeMain()
    {
        timeBefore = uint32_t(std::time(nullptr));
        scriptRandom = GetScriptRandom();
        timeAfter = uint32_t(std::time(nullptr));
    }
};
const SeenBeforeMain gSeenBeforeMain;
}

TEST(GlobalInitializers, ScriptRandomIsSeededWithTheStartUpTimeInSeconds)
{
    const XorshiftRandom& seen = gSeenBeforeMain.scriptRandom;
    // The seed was taken at start-up, no later than this file's initialiser read it.
    EXPECT_LE(seen.x, gSeenBeforeMain.timeAfter);
    EXPECT_GE(seen.x + 60u, gSeenBeforeMain.timeBefore);
    XorshiftRandom expected(seen.x);
    EXPECT_EQ(seen.y, expected.y);
    EXPECT_EQ(seen.z, expected.z);
    EXPECT_EQ(seen.w, expected.w);
    // Re-seeding the engine generators at a level switch leaves the script generator alone.
    SeedScriptRandom(77);
    ReseedEngineRandoms();
    EXPECT_EQ(GetScriptRandom().x, 77u);
}
