/*
 * Turns an object into a plain run of bytes: field names, type strings and meta flags are ignored,
 * so a reader must ask for the same fields in the same order and with the same reference form.
 * Transfer hands each value to its SerializeTraits, and containers write a 32-bit count and then
 * send their elements back through Transfer or copy them in one block. All output collects in the
 * one block writer, which the caller reaches through GetWriter.
 */
#pragma once
// The streamed writer: fields in the order the transfer function lists them, native byte order,
// through a block writer. Used for in-memory copies of objects and the download cache.

#include <type_traits>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class DirectBinaryWrite : public TransferBase
{
public:
    explicit DirectBinaryWrite(uint32_t options) : TransferBase(options) {}

    BlockCacheWriter& GetWriter() { return m_Writer; }
    bool IsWriting() const { return true; }

    template<class T>
    void Transfer(T& data, const char*, int32_t = kNoTransferFlags)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }

    template<class T>
    void TransferWithTypeString(T& data, const char*, const char*, int32_t = kNoTransferFlags)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }

    template<class T>
    void TransferBasicData(T& data)
    {
        // A bool goes out as exactly one byte, 0 or 1, whatever its size in memory.
        if constexpr (std::is_same_v<T, bool>)
        {
            uint8_t byte = data ? 1 : 0;
            m_Writer.Write(&byte, 1);
        }
        else
            m_Writer.Write(&data, sizeof(T));
    }

    void Align() { m_Writer.Align(); }

    template<class Container>
    void TransferSTLStyleArray(Container& data, int32_t = kNoTransferFlags)
    {
        typedef typename ContainerElement<Container>::type Element;
        int32_t count = int32_t(data.size());
        TransferBasicData(count);
        if constexpr (SerializeTraits<Element>::kIsBulkCopyable)
        {
            // The block copy needs elements that lie contiguously in memory. Three 4-byte elements
            // give 4 count bytes and then 12 data bytes. An empty container stops after its count,
            // because begin() must not be dereferenced then.
            if (count != 0)
                m_Writer.Write(&*data.begin(), size_t(count) * sizeof(Element));
        }
        else
        {
            for (auto& element : data)
                Transfer(element, "data");
        }
    }

    template<class Map>
    void TransferSTLStyleMap(Map& data, int32_t = kNoTransferFlags)
    {
        typedef typename ContainerElement<Map>::type Element;
        int32_t count = int32_t(data.size());
        TransferBasicData(count);
        for (const auto& entry : data)
        {
            // The map's keys are const but Transfer takes a mutable reference, so each pair is
            // copied into an Element first.
            Element element(entry.first, entry.second);
            Transfer(element, "data");
        }
    }

    // With file-form references the instance ID is written as (file ID, path ID); otherwise the
    // instance ID and a 0 word.
    void TransferPPtr(InstanceID& id)
    {
        int fileID = id;
        // Stays 0 when references are not remapped, which gives the second word its 0.
        LocalIdentifierInFile pathID = 0;
        if (NeedsInstanceIDRemapping())
            InstanceIDToFileAndPathID(id, fileID, pathID);
        // The stream keeps 32 bits of the path ID.
        int32_t fileWord = fileID, pathWord = int32_t(pathID);
        TransferBasicData(fileWord);
        TransferBasicData(pathWord);
    }

    void TransferColor32(Color32& color) { m_Writer.Write(&color, 4); }
    void TransferBitField(BitField& bits) { TransferBasicData(bits.m_Bits); }

    template<class ByteContainer>
    void TransferTypelessData(ByteContainer& data, const char*, int32_t = kNoTransferFlags)
    {
        int32_t count = int32_t(data.size());
        TransferBasicData(count);
        if (count != 0)
            m_Writer.Write(&*data.begin(), size_t(count));
        // Runs for empty data too, so the alignment step does not depend on the count.
        m_Writer.Align();
    }

private:
    BlockCacheWriter m_Writer;
};
