/*
 * Keeps pointer, size, capacity and label together so that an array can switch between owned and
 * borrowed storage. Growth by resizing, appending or inserting goes through reserve, the one place
 * where elements move to a new block; pointers and iterators into the old block are stale after
 * that. Elements are moved with memcpy and memmove and no destructor is run, which is why only
 * trivially copyable types are accepted.
 */
#pragma once
// The engine's growable array of plain records. Its storage comes from a memory label, or is
// borrowed: the top bit of the capacity word marks storage the array does not own (for example
// mesh or texture data pointing into a resource image). Growing borrowed storage copies it into
// owned storage first.

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "Runtime/Utilities/MemoryLabel.h"

template<class T>
class dynamic_array
{
    static_assert(std::is_trivially_copyable_v<T>, "dynamic_array holds plain records");

public:
    typedef T value_type;
    typedef T* iterator;
    typedef const T* const_iterator;

    dynamic_array() = default;
    explicit dynamic_array(MemoryLabel& label) : m_Label(&label) {}
    // The copy uses the label of the source but owns its elements, even when the source only
    // borrows them.
    dynamic_array(const dynamic_array& other) : m_Label(other.m_Label) { assign(other.begin(), other.end()); }
    dynamic_array(dynamic_array&& other) noexcept { swap(other); }
    dynamic_array& operator=(const dynamic_array& other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    // Swapping leaves the former contents in other, which frees them when it is destroyed or
    // reused.
    dynamic_array& operator=(dynamic_array&& other) noexcept
    {
        swap(other);
        return *this;
    }
    ~dynamic_array() { Deallocate(); }

    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    size_t capacity() const { return m_Capacity & ~kNotOwnedBit; }
    bool owns_data() const { return (m_Capacity & kNotOwnedBit) == 0; }
    T* data() { return m_Data; }
    const T* data() const { return m_Data; }
    T* begin() { return m_Data; }
    T* end() { return m_Data + m_Size; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + m_Size; }
    T& operator[](size_t i) { return m_Data[i]; }
    const T& operator[](size_t i) const { return m_Data[i]; }
    T& back() { return m_Data[m_Size - 1]; }

    void reserve(size_t count)
    {
        if (count <= capacity() && owns_data())
            return;
        // Taken even when count is small, because callers use reserve to get storage they may
        // write to. The capacity is at least m_Size, so no element is lost, and the borrowed block
        // is not freed.
        if (!owns_data())
        {
            // Borrowed storage: copy into owned storage of the wanted capacity.
            size_t newCapacity = count > m_Size ? count : m_Size;
            T* owned = Allocate(newCapacity);
            if (m_Size != 0)
                memcpy(owned, m_Data, m_Size * sizeof(T));
            m_Data = owned;
            m_Capacity = newCapacity;
            return;
        }
        T* grown = Allocate(count);
        if (m_Size != 0)
            memcpy(grown, m_Data, m_Size * sizeof(T));
        // Runs only after the elements are copied out. It resets the pointer and capacity but
        // leaves m_Size alone, so the size carries over to the new block.
        Deallocate();
        m_Data = grown;
        m_Capacity = count;
    }

    void resize_uninitialized(size_t count)
    {
        // Borrowed storage is copied even when shrinking. Owned storage grows to the larger of
        // count and twice the capacity: from 10, a count of 11 gives 20 and a count of 50 gives
        // 50. Shrinking keeps the block.
        if (!owns_data())
            reserve(count);
        else if (count > capacity())
            reserve(count > capacity() * 2 ? count : capacity() * 2);
        m_Size = count;
    }

    // New elements are zeroed.
    void resize_initialized(size_t count)
    {
        size_t old = m_Size;
        resize_uninitialized(count);
        if (count > old)
            memset(static_cast<void*>(m_Data + old), 0, (count - old) * sizeof(T));
    }

    void push_back(const T& value)
    {
        if (m_Size == capacity() || !owns_data())
            reserve(m_Size == 0 ? 4 : m_Size * 2);
        m_Data[m_Size++] = value;
    }

    // Inserts value before position index (0 .. size()); the capacity doubles when full.
    void insert(size_t index, const T& value)
    {
        // Must come before reserve, which may free the old block, and before memmove, which shifts
        // the elements.
        T copy = value; // value may lie in this array
        if (m_Size == capacity() || !owns_data())
            reserve(m_Size == 0 ? 1 : m_Size * 2);
        memmove(static_cast<void*>(m_Data + index + 1), m_Data + index, (m_Size - index) * sizeof(T));
        m_Data[index] = copy;
        m_Size++;
    }

    // Removes the elements of [first, last).
    void erase(size_t first, size_t last)
    {
        if (first >= last)
            return;
        // Copies borrowed elements first, so that closing the gap does not write into storage
        // owned by others. Erasing [1, 3) from five elements then moves two from index 3 to index
        // 1 and leaves three.
        if (!owns_data())
            reserve(m_Size);
        memmove(static_cast<void*>(m_Data + first), m_Data + last, (m_Size - last) * sizeof(T));
        m_Size -= last - first;
    }

    void clear()
    {
        // Borrowed storage is only forgotten, while an owned block stays for reuse.
        if (!owns_data())
        {
            m_Data = nullptr;
            m_Capacity = 0;
        }
        m_Size = 0;
    }

    void assign(const T* first, const T* last)
    {
        size_t count = size_t(last - first);
        // Drops the old elements first so that growing does not copy them. The range must lie
        // outside this array, because growing frees the old block before the memcpy.
        clear();
        resize_uninitialized(count);
        if (count != 0)
            memcpy(m_Data, first, count * sizeof(T));
    }

    // Points the array at storage it does not own.
    void assign_external(T* data, size_t count)
    {
        Deallocate();
        m_Data = data;
        m_Size = count;
        // Capacity equals the size. The caller keeps ownership of data and must keep it alive
        // while the array points at it.
        m_Capacity = count | kNotOwnedBit;
    }

    void swap(dynamic_array& other) noexcept
    {
        std::swap(m_Data, other.m_Data);
        // The label travels with the block, since Deallocate has to return memory to the label
        // that allocated it.
        std::swap(m_Label, other.m_Label);
        std::swap(m_Size, other.m_Size);
        std::swap(m_Capacity, other.m_Capacity);
    }

private:
    static constexpr size_t kNotOwnedBit = size_t(1) << (sizeof(size_t) * 8 - 1);

    T* Allocate(size_t count) { return static_cast<T*>(GetLabel().Allocate(count * sizeof(T), alignof(T))); }
    void Deallocate()
    {
        if (owns_data() && m_Data != nullptr)
            GetLabel().Free(m_Data);
        m_Data = nullptr;
        m_Capacity = 0;
    }
    MemoryLabel& GetLabel() const { return m_Label != nullptr ? *m_Label : DefaultMemoryLabel(); }

    T* m_Data = nullptr;
    MemoryLabel* m_Label = nullptr;
    size_t m_Size = 0;
    size_t m_Capacity = 0;
};
