/*
 * Fills one global record with CPUID feature bits during static initialisation, which the support
 * queries then only read. The tick functions are independent of it and read the monotonic clock.
 */
#include "Runtime/Utilities/CPUInfo.h"

#include <cpuid.h>
#include <ctime>

CPUInfo gCPUInfo;

bool CPUInfo::HasSSESupport()
{
    return gCPUInfo.hasSSE;
}

bool CPUInfo::HasSSE2Support()
{
    return gCPUInfo.hasSSE2;
}

void ApplyCPUFeatureWord(CPUInfo& info, uint32_t highestLeaf, uint32_t leaf1EDX)
{
    // When leaf 1 does not exist, the word keeps its earlier value, 0 by default.
    if (highestLeaf >= 1)
        info.featureWord = leaf1EDX;
    // A word of 0x02000000 sets only hasSSE; 0x06000000 sets both flags.
    info.hasSSE = (info.featureWord >> 25) & 1;
    info.hasSSE2 = (info.featureWord >> 26) & 1;
    info.initialised = true;
}

void InitCPUFeatureFlags()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    unsigned int highestLeaf = __get_cpuid_max(0, nullptr);
    if (highestLeaf >= 1)
        __cpuid(1, eax, ebx, ecx, edx);
    ApplyCPUFeatureWord(gCPUInfo, highestLeaf, edx);
}

uint64_t GetHighResTicks()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds combine into one count: 2 s and 5 ns give 2000000005.
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

uint64_t GetHighResTicksSince(uint64_t start)
{
    return GetHighResTicks() - start;
}

namespace
{
// Detection runs during static initialisation, before any code can multiply matrices.
struct CPUFeatureFlagsInitializer
{
    CPUFeatureFlagsInitializer() { InitCPUFeatureFlags(); }
} gCPUFeatureFlagsInitializer;
}
