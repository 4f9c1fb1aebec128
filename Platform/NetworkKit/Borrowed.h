#pragma once
// Lends an owner's spare buffer (a vector, string or bit stream kept between calls) to one call, so
// that a busy path reuses the buffer's room instead of allocating. The buffer goes back to its
// owner when the loan ends. A call that starts while the buffer is out (re-entered from a handler)
// gets an empty one of its own, so nested calls never share one buffer.
//
// What is lent keeps its old content: the borrower clears or overwrites it first.

#include <utility>

namespace NetKit
{

template <class Buffer>
class Borrowed
{
public:
    explicit Borrowed(Buffer& spare) : m_Spare(spare), m_Value(std::move(spare)) {}
    ~Borrowed() { m_Spare = std::move(m_Value); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    Buffer& operator*() { return m_Value; }
    Buffer* operator->() { return &m_Value; }

private:
    Buffer& m_Spare;
    Buffer m_Value;
};

}  // namespace NetKit
