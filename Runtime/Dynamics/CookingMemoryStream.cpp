/*
 * Gives the physics SDK a byte stream in memory, with one position for reading and a separate
 * length for writing. The typed reads and stores hand the address and size of one value to
 * readBuffer and storeBuffer, which do the bounds checks and the growing. A finished stream goes
 * to CreateCollisionMeshFromCookedStream, which lets the SDK build a mesh from it.
 */
#include "Runtime/Dynamics/CookingMemoryStream.h"

#include <cstdlib>
#include <cstring>

#include "Platform/PhysicsSDK/NxPhysicsSDK.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Utilities/LogAssert.h"

CookingMemoryStream::CookingMemoryStream(const uint8_t* buffer, uint32_t size)
    : m_OwnsBuffer(buffer == nullptr), m_ReadPosition(0), m_Length(0), m_Capacity(size), m_Buffer(nullptr)
{
    // The cast is only for storage in m_Buffer: storeBuffer moves to a buffer of its own before it
    // writes.
    if (buffer != nullptr)
        m_Buffer = const_cast<uint8_t*>(buffer);
    else if (size > 0)
    {
        m_Buffer = static_cast<uint8_t*>(std::malloc(size));
        // With capacity 0, reads of one byte or more are refused and the next store tries to
        // allocate again.
        if (m_Buffer == nullptr)
            m_Capacity = 0;
    }
}

CookingMemoryStream::~CookingMemoryStream()
{
    if (m_OwnsBuffer)
        std::free(m_Buffer);
}

void CookingMemoryStream::readBuffer(void* destination, NxU32 size) const
{
    // Added in 64 bits because a 32-bit sum could wrap: 4294967290 + 10 would give 4 and pass the
    // test.
    if (uint64_t(m_ReadPosition) + size > m_Capacity)
        return;
    if (size > 0)
        std::memcpy(destination, m_Buffer + m_ReadPosition, size);
    m_ReadPosition += size;
}

NxU8 CookingMemoryStream::readByte() const
{
    NxU8 value = 0;
    readBuffer(&value, sizeof(value));
    return value;
}

NxU16 CookingMemoryStream::readWord() const
{
    NxU16 value = 0;
    readBuffer(&value, sizeof(value));
    return value;
}

NxU32 CookingMemoryStream::readDword() const
{
    NxU32 value = 0;
    readBuffer(&value, sizeof(value));
    return value;
}

NxF32 CookingMemoryStream::readFloat() const
{
    NxF32 value = 0;
    readBuffer(&value, sizeof(value));
    return value;
}

NxF64 CookingMemoryStream::readDouble() const
{
    NxF64 value = 0;
    readBuffer(&value, sizeof(value));
    return value;
}

NxStream& CookingMemoryStream::storeBuffer(const void* source, NxU32 size)
{
    // Reaching the capacity exactly also grows the buffer: at length 4092 of 4096, a store of 4
    // bytes raises the capacity to 8192.
    if (uint64_t(m_Length) + size >= m_Capacity || !m_OwnsBuffer)
    {
        // Either growth is at least the size of the store, so one step is enough. A store of 10000
        // bytes adds 20000.
        const uint64_t growth = size <= 4096 ? 4096 : 2 * uint64_t(size);
        const uint64_t capacity = uint64_t(m_Capacity) + growth;
        uint8_t* grown = capacity <= UINT32_MAX ? static_cast<uint8_t*>(std::malloc(capacity)) : nullptr;
        // Buffer, length and capacity are still the old ones here, so a failed store drops its own
        // bytes and keeps the earlier ones.
        if (grown == nullptr)
        {
            ErrorString("Cooking stream: out of memory growing to hold the cooked data");
            return *this;
        }
        // A caller's buffer is kept whole for reading; an own buffer holds what was written.
        const uint32_t keep = m_OwnsBuffer ? m_Length : m_Capacity;
        if (keep > 0)
            std::memcpy(grown, m_Buffer, keep);
        if (m_OwnsBuffer)
            std::free(m_Buffer);
        m_Buffer = grown;
        m_Capacity = uint32_t(capacity);
        m_OwnsBuffer = true;
    }
    if (size > 0)
        std::memcpy(m_Buffer + m_Length, source, size);
    m_Length += size;
    return *this;
}

NxStream& CookingMemoryStream::storeByte(NxU8 value)
{
    return storeBuffer(&value, sizeof(value));
}

NxStream& CookingMemoryStream::storeWord(NxU16 value)
{
    return storeBuffer(&value, sizeof(value));
}

NxStream& CookingMemoryStream::storeDword(NxU32 value)
{
    return storeBuffer(&value, sizeof(value));
}

NxStream& CookingMemoryStream::storeFloat(NxF32 value)
{
    return storeBuffer(&value, sizeof(value));
}

NxStream& CookingMemoryStream::storeDouble(NxF64 value)
{
    return storeBuffer(&value, sizeof(value));
}

void* CreateCollisionMeshFromCookedStream(bool convex, const CookingMemoryStream& stream)
{
    NxPhysicsSDK* sdk = GetPhysicsSDK();
    if (sdk == nullptr)
        return nullptr;
    if (convex)
        return sdk->createConvexMesh(stream);
    return sdk->createTriangleMesh(stream);
}
