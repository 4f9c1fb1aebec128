#include <gtest/gtest.h>

#include "Runtime/Utilities/CPUInfo.h"

TEST(CPUInfo, FlagsComeFromLeafOneEDX)
{
    EXPECT_TRUE(gCPUInfo.initialised); // detected before main
    EXPECT_TRUE(CPUInfo::HasSSESupport()); // every x86-64 processor has SSE and SSE2
    EXPECT_TRUE(CPUInfo::HasSSE2Support());

    CPUInfo info;
    ApplyCPUFeatureWord(info, 1, 1u << 25);
    EXPECT_TRUE(info.hasSSE);
    EXPECT_FALSE(info.hasSSE2);
    EXPECT_EQ(info.featureWord, 1u << 25);

    // Without leaf 1 the stored word is kept: a fresh record has no vector instructions.
    CPUInfo old;
    ApplyCPUFeatureWord(old, 0, 0xFFFFFFFF);
    EXPECT_TRUE(old.initialised);
    EXPECT_FALSE(old.hasSSE);
    EXPECT_FALSE(old.hasSSE2);
    EXPECT_EQ(old.featureWord, 0u);
}

TEST(CPUInfo, TicksSinceWrapAsUnsigned)
{
    uint64_t start = GetHighResTicks();
    uint64_t since = GetHighResTicksSince(start);
    EXPECT_LT(since, 1000000000ull); // a little count
    uint64_t future = GetHighResTicks() + 1000000ull;
    EXPECT_GT(GetHighResTicksSince(future), UINT64_MAX - 1000000ull);
}
