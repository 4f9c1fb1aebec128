#pragma once
// Counts heap allocations for benchmarks whose goal is none per call. It replaces the global
// allocation functions, so exactly one file of a benchmark program includes it. Only allocations
// made while a CountAllocations lives on the thread are counted, not the framework's own.

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> gAllocations{0};
inline thread_local bool gCountingAllocations = false;

struct CountAllocations
{
    CountAllocations() { gCountingAllocations = true; }
    ~CountAllocations() { gCountingAllocations = false; }
};

// The replacements pair malloc with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    if (gCountingAllocations)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop
