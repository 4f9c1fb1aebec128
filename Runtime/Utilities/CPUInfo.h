#pragma once
// The processor's vector-instruction support, detected once before the program's entry point,
// and a raw high-resolution tick counter without a unit.

#include <cstdint>

struct CPUInfo
{
    bool initialised = false;
    bool hasSSE = false;
    bool hasSSE2 = false;
    uint32_t featureWord = 0; // CPUID leaf 1, EDX

    static bool HasSSESupport();
    static bool HasSSE2Support();
};

extern CPUInfo gCPUInfo;

// Reads the feature bits; the global initialisers run it before any matrix product.
void InitCPUFeatureFlags();
// Applies what a processor answered: its highest information leaf and, when that is at least 1,
// the EDX register of leaf 1.
void ApplyCPUFeatureWord(CPUInfo& info, uint32_t highestLeaf, uint32_t leaf1EDX);

uint64_t GetHighResTicks();
// The counter now minus start, as an unsigned 64-bit difference.
uint64_t GetHighResTicksSince(uint64_t start);
