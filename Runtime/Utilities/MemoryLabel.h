#pragma once
// A memory label is the allocator object that engine objects are allocated through and
// freed through again. The default label wraps malloc and free.

#include <cstddef>

class MemoryLabel
{
public:
    explicit MemoryLabel(const char* name) : m_Name(name) {}
    virtual ~MemoryLabel() = default;

    virtual void* Allocate(size_t size, size_t alignment);
    virtual void Free(void* memory);

    const char* GetName() const { return m_Name; }

private:
    const char* m_Name;
};

MemoryLabel& DefaultMemoryLabel();
