#pragma once
// Helpers shared by the platform layer's tests.

#include <cstdint>

// The address of a function's first instruction, as exception records and dumps report it.
inline uintptr_t CodeAddress(void (*function)())
{
    return reinterpret_cast<uintptr_t>(function);
}
