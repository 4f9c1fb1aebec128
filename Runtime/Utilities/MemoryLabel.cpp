#include "Runtime/Utilities/MemoryLabel.h"

#include <cstdlib>

void* MemoryLabel::Allocate(size_t size, size_t alignment)
{
    if (alignment <= alignof(std::max_align_t))
        return malloc(size);
    // aligned_alloc wants the size to be a multiple of the alignment.
    return aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void MemoryLabel::Free(void* memory)
{
    free(memory);
}

MemoryLabel& DefaultMemoryLabel()
{
    static MemoryLabel label("Default");
    return label;
}
