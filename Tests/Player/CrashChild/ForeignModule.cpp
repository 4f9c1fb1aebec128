// A shared library named like one of the modules whose crashes are not reported.

#include <cstdint>

extern "C" __attribute__((visibility("default"), noinline)) int KorvuForeignModuleNullRead(uintptr_t address)
{
    int value;
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(address) : "memory");
    return value;
}
