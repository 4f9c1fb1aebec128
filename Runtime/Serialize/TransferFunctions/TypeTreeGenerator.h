#pragma once
// Builds the TypeTree of a transfer function: one node per field with its type name, byte size,
// index, version and meta flags, and the field's byte offset inside the described object.

#include <cstddef>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Serialize/TypeTree.h"

class TypeTreeGenerator : public TransferBase
{
public:
    // objectBase and objectSize give the memory of the described object, for byte offsets.
    TypeTreeGenerator(TypeTree& root, uint32_t options, const void* objectBase = nullptr, size_t objectSize = 0);

    template<class T>
    void Transfer(T& data, const char* name, int32_t metaFlags = kNoTransferFlags)
    {
        TransferWithTypeString(data, name, SerializeTraits<T>::GetTypeString(&data), metaFlags);
    }

    template<class T>
    void TransferWithTypeString(T& data, const char* name, const char* typeName, int32_t metaFlags = kNoTransferFlags)
    {
        BeginTransfer(name, typeName, &data, metaFlags);
        SerializeTraits<T>::Transfer(data, *this);
        EndTransfer();
    }

    template<class T>
    void TransferBasicData(T&)
    {
        m_Active->m_ByteSize = int32_t(sizeof(T));
    }

    template<class Container>
    void TransferSTLStyleArray(Container&, int32_t metaFlags = kNoTransferFlags)
    {
        int32_t size = 0;
        BeginArrayTransfer("Array", "Array", size, metaFlags);
        typename ContainerElement<Container>::type element{};
        Transfer(element, "data");
        EndArrayTransfer();
    }

    template<class Map>
    void TransferSTLStyleMap(Map& data, int32_t metaFlags = kNoTransferFlags)
    {
        TransferSTLStyleArray(data, metaFlags);
    }

    // An object reference: "m_FileID" and "m_PathID".
    void TransferPPtr(InstanceID& id);
    void TransferColor32(Color32& color);
    void TransferBitField(BitField& bits);
    // A block of raw bytes: a count, the bytes, then alignment.
    template<class ByteContainer>
    void TransferTypelessData(ByteContainer&, const char* name, int32_t metaFlags = kNoTransferFlags)
    {
        BeginTypelessData(name, metaFlags);
    }
    void BeginTypelessData(const char* name, int32_t metaFlags);

    void BeginTransfer(const char* name, const char* typeName, const void* address, int32_t metaFlags);
    void EndTransfer();
    void EndVariableSizeTransfer();
    void BeginArrayTransfer(const char* name, const char* typeName, int32_t& size, int32_t metaFlags);
    void EndArrayTransfer() { EndVariableSizeTransfer(); }

    void SetVersion(int version) { m_Active->m_Version = version; }
    void AddMetaFlag(int32_t flags) { m_Active->m_MetaFlag |= uint32_t(flags); }
    void Align();

private:
    TypeTree& m_Root;
    TypeTree* m_Active = nullptr;
    const char* m_ObjectBase;
    size_t m_ObjectSize;
    int32_t m_NextIndex = 0;
};
