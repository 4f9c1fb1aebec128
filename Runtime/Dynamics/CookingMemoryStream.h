#pragma once
// The physics SDK's byte stream over a growable block of memory: cooking writes collision meshes
// into it and mesh creation reads them back. Values are stored in the machine's byte order.
//
// Reads are bounded by the capacity (not by the length written): a read that would pass the
// capacity copies nothing, leaves its destination untouched and does not move the read position;
// the typed reads then return 0.
//
// A stream over a caller's buffer only reads that buffer. Writing to it first moves the contents
// into a buffer of the stream's own (the caller's memory is never written or freed).

#include <cstdint>

#include "Platform/PhysicsSDK/NxFoundation.h"

class CookingMemoryStream : public NxStream
{
public:
    // With a buffer: reads it, capacity = size, not owned. Without: allocates size bytes (may be
    // 0) and owns them. Read position and length start at 0.
    CookingMemoryStream(const uint8_t* buffer, uint32_t size);
    explicit CookingMemoryStream(uint32_t size = 0) : CookingMemoryStream(nullptr, size) {}
    ~CookingMemoryStream() override;
    CookingMemoryStream(const CookingMemoryStream&) = delete;
    CookingMemoryStream& operator=(const CookingMemoryStream&) = delete;

    NxU8 readByte() const override;
    NxU16 readWord() const override;
    NxU32 readDword() const override;
    NxF32 readFloat() const override;
    NxF64 readDouble() const override;
    void readBuffer(void* destination, NxU32 size) const override;

    NxStream& storeByte(NxU8 value) override;
    NxStream& storeWord(NxU16 value) override;
    NxStream& storeDword(NxU32 value) override;
    NxStream& storeFloat(NxF32 value) override;
    NxStream& storeDouble(NxF64 value) override;
    // Grows first when length + size would reach the capacity: by 4096 bytes for stores of up to
    // 4096 bytes, else by twice the store's size.
    NxStream& storeBuffer(const void* source, NxU32 size) override;

    bool OwnsBuffer() const { return m_OwnsBuffer; }
    uint32_t GetReadPosition() const { return m_ReadPosition; }
    uint32_t GetLength() const { return m_Length; }
    uint32_t GetCapacity() const { return m_Capacity; }
    const uint8_t* GetBuffer() const { return m_Buffer; }

private:
    bool m_OwnsBuffer;
    mutable uint32_t m_ReadPosition;
    uint32_t m_Length;
    uint32_t m_Capacity;
    uint8_t* m_Buffer;
};

// Creates an SDK mesh through the physics SDK from the stream's cooked data, read from its read
// position: an NxConvexMesh* when convex, else an NxTriangleMesh*. Null without an SDK or when the
// stream holds no such mesh (the SDK reports why).
void* CreateCollisionMeshFromCookedStream(bool convex, const CookingMemoryStream& stream);
