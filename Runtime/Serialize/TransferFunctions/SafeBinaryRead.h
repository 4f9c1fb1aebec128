#pragma once
// The checked reader: reads an object whose stored layout differs from the running code's. It
// walks the stored TypeTree; every field the transfer function asks for is looked up among the
// stored children by name (or a former name), positioned by the stored sizes of the fields
// before it, read when its stored type matches (or is an accepted alias), converted when a
// converter is registered for the two type names, and left at its value when it is missing.
// Stored fields that the code no longer asks for are skipped.
//
// Every count and size taken from the stored data or tree is tested against the bytes left in
// the object's range before it is used. The first failure (a count or size that cannot fit, a
// value that runs past the range) is reported once by the block reader, which is then out of
// bounds: the value being read is zero and no further field is found, so the remaining fields
// keep their values.

#include <cstring>
#include <forward_list>
#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Runtime/Serialize/TypeTree.h"

// Results of SafeBinaryRead::BeginTransfer.
enum
{
    kNotFoundInStream = 0,      // not stored (or filtered out): nothing pushed, no EndTransfer
    kMatchesType = 1,           // stored with a compatible type: read it, then EndTransfer
    kFastPathMatchesType = 2,   // as 1, with a fixed size and no alignment: readable as one block
    kNeedConversion = -1,       // stored with another type: convert (or leave it), then EndTransfer
};

class SafeBinaryRead : public TransferBase
{
public:
    explicit SafeBinaryRead(uint32_t options);

    // storedRoot: the stored tree of the object's class; the object's bytes are
    // [basePosition, basePosition + byteSize). nodeFilter, when given, is indexed by stored
    // node index: nodes whose bit is clear are not read. The caller then starts the block
    // reader on the same range (GetReader().InitRead).
    void Init(const TypeTree& storedRoot, int64_t basePosition, int64_t byteSize, const std::vector<bool>* nodeFilter);
    BlockCacheReader& GetReader() { return m_Reader; }

    bool IsReading() const { return true; }
    bool IsWritingPPtr() const { return true; }

    void SetVersion(int version);
    bool IsCurrentVersion() const;
    bool IsVersion(int version) const;
    bool IsStoredVersionAtMost(int version) const;
    // The key for former field names of the current entry's children (a script component sets
    // its script class name).
    void OverrideOwnerTypeName(const char* typeName);

    template<class T>
    void Transfer(T& data, const char* name, int32_t metaFlags = kNoTransferFlags)
    {
        TransferWithTypeString(data, name, SerializeTraits<T>::GetTypeString(&data), metaFlags);
    }

    template<class T>
    void TransferWithTypeString(T& data, const char* name, const char* typeName, int32_t = kNoTransferFlags)
    {
        ConversionFunction converter = nullptr;
        int result = BeginTransfer(name, typeName, &converter);
        if (result == kNotFoundInStream)
            return;
        if (result > 0)
            SerializeTraits<T>::Transfer(data, *this);
        else if (converter != nullptr)
            converter(&data, *this);
        EndTransfer();
    }

    // A basic value at the current entry's position, byte-swapped with kSwapEndianess.
    template<class T>
    void TransferBasicData(T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            uint8_t byte = 0;
            ReadBasicBytes(&byte, 1);
            data = byte != 0;
        }
        else
        {
            ReadBasicBytes(&data, sizeof(T));
            if (ConvertEndianess())
                SwapEndianBytes(data);
        }
    }

    // The checked reader aligns from the stored flags, not from the code's align steps.
    void Align() {}

    template<class Container>
    void TransferSTLStyleArray(Container& data, int32_t = kNoTransferFlags)
    {
        typedef typename ContainerElement<Container>::type Element;
        int32_t size = int32_t(data.size());
        if (!BeginArrayTransfer("Array", "Array", size))
            return;
        // The count is tested against the stored element size, which may differ from the
        // element's size in memory (converted or aliased elements).
        if (!CheckArraySize(size))
        {
            EndArrayTransfer();
            return;
        }
        ResizeContainer(data, size_t(size));
        if (size != 0)
        {
            auto it = data.begin();
            int result = BeginArrayElement(SerializeTraits<Element>::GetTypeString(&*it));
            if (result == kFastPathMatchesType && SerializeTraits<Element>::kIsBasicType)
            {
                // Every element is read directly at data start + i * element size.
                for (size_t i = 0; it != data.end(); ++it, ++i)
                {
                    SetArrayElementPosition(i);
                    SerializeTraits<Element>::Transfer(*it, *this);
                }
                EndTransfer();
            }
            else
            {
                if (result != kNotFoundInStream)
                    EndTransfer();
                ResetArrayElementCounter();
                for (it = data.begin(); it != data.end(); ++it)
                    Transfer(*it, "data");
            }
        }
        EndArrayTransfer();
    }

    template<class Map>
    void TransferSTLStyleMap(Map& data, int32_t metaFlags = kNoTransferFlags)
    {
        typedef typename ContainerElement<Map>::type Element;
        std::vector<Element> elements;
        int32_t size = 0;
        if (!BeginArrayTransfer("Array", "Array", size))
            return;
        if (!CheckArraySize(size))
        {
            EndArrayTransfer();
            return;
        }
        elements.resize(size_t(size));
        for (Element& element : elements)
            Transfer(element, "data", metaFlags);
        EndArrayTransfer();
        data.clear();
        for (Element& element : elements)
            data.insert(std::move(element));
    }

    // "m_FileID" and "m_PathID" by name (each 0 when missing); with file-form references the
    // pair is mapped to an instance ID, otherwise m_FileID is the instance ID.
    void TransferPPtr(InstanceID& id);
    void TransferColor32(Color32& color);
    void TransferBitField(BitField& bits);

    template<class ByteContainer>
    void TransferTypelessData(ByteContainer& data, const char* name, int32_t = kNoTransferFlags)
    {
        int32_t size = 0;
        int64_t dataPosition = 0;
        if (!TransferTypelessDataSize(name, size, dataPosition))
            return;
        ResizeContainer(data, size_t(size));
        if (size != 0)
            ReadRawBytesAt(dataPosition, &*data.begin(), size_t(size));
    }

    // --- The reader's steps (transfer functions of unusual types call these) -----------------
    int BeginTransfer(const char* name, const char* typeName, ConversionFunction* converter);
    void EndTransfer();
    // Begins the array node, reads its "size" into size (kept when missing) and pushes the array
    // entry; false when the array is not stored or its elements are filtered out.
    bool BeginArrayTransfer(const char* name, const char* typeName, int32_t& size);
    void EndArrayTransfer();

    // The stored byte count of a "TypelessData" field and where its bytes begin; false (size 0)
    // when it is missing or its count is impossible.
    bool TransferTypelessDataSize(const char* name, int32_t& size, int64_t& dataPosition);
    void ReadRawBytesAt(int64_t position, void* buffer, size_t count);

    // The stored node and positions of the current entry (for converters).
    const TypeTree* GetActiveNode() const;
    int64_t GetActivePosition() const;
    int64_t GetRangeEnd() const { return m_RangeEnd; }
    const std::vector<bool>* GetNodeFilter() const { return m_NodeFilter; }

    // Stored nodes skipped so far, nested ones included: the cost of positioning fields.
    int64_t GetSkippedNodeCount() const { return m_SkippedNodeCount; }

private:
    struct PositionEntry
    {
        const TypeTree* node;
        // Key of the former field names of the node's children. Points at the type name the
        // caller passed (alive until the entry ends) or into m_OverriddenOwnerNames.
        const char* ownerTypeName;
        int64_t startPosition;
        int expectedVersion;
        int64_t currentPosition;
        TypeTree::TypeTreeList::const_iterator nextChild; // where the next search begins
    };
    struct ArrayEntry
    {
        int32_t elementCounter;  // index of the next "data" element
        int64_t cachedPosition;  // the element last positioned by walking
        int32_t cachedIndex;
        int64_t dataStart;       // position of the first element
    };

    // Reading marks the block reader out of bounds at the first error; from then on nothing
    // more is found and every value reads as zero.
    bool HasFailed() const { return m_Reader.IsOutOfBounds(); }
    void Fail();
    void PushEntry(const TypeTree& node, const char* ownerTypeName, int64_t position);
    // Inline so that the copy of a basic value is a move of its fixed size.
    void ReadBytesAt(int64_t position, void* destination, size_t count)
    {
        // Consecutive values need no repositioning.
        if (m_Reader.GetPosition() != position && !m_Reader.IsOutOfBounds())
            m_Reader.SetPosition(position);
        if (m_Reader.IsOutOfBounds())
            memset(destination, 0, count);
        else
            m_Reader.Read(destination, count);
    }
    void ReadBasicBytes(void* destination, size_t count)
    {
        if (m_PositionStack.empty())
            memset(destination, 0, count);
        else
            ReadBytesAt(m_PositionStack.back().currentPosition, destination, count);
    }
    bool CheckArraySize(int32_t size);
    int BeginArrayElement(const char* typeName);
    void SetArrayElementPosition(size_t index);
    void ResetArrayElementCounter();
    bool IsInFilter(const TypeTree& node) const;
    int64_t PositionArrayElement(const TypeTree& element, int64_t dataStart);
    int64_t SkipStoredNode(const TypeTree& node, int64_t position);
    int64_t SkipStoredElements(const TypeTree& element, int64_t position, int64_t count);
    int64_t Advance(int64_t position, int64_t count);
    int32_t ReadStoredCount(int64_t position);

    template<class Container>
    static void ResizeContainer(Container& data, size_t count)
    {
        if constexpr (requires { data.resize_initialized(count); })
            data.resize_initialized(count);
        else
            data.resize(count);
    }

    BlockCacheReader m_Reader;
    int64_t m_BasePosition = 0;
    int64_t m_ByteSize = 0;
    int64_t m_RangeEnd = 0;
    const TypeTree* m_StoredRoot = nullptr;
    std::vector<PositionEntry> m_PositionStack;
    std::vector<ArrayEntry> m_ArrayStack;
    const std::vector<bool>* m_NodeFilter = nullptr;
    std::forward_list<std::string> m_OverriddenOwnerNames;
    int64_t m_SkippedNodeCount = 0;
};
