#pragma once
// The streamed readers: fields are read in the order the transfer function lists them, from a
// block reader, in native byte order (DirectBinaryRead) or with every value byte-swapped
// (DirectBinaryReadSwapped). Reads never fail by themselves: a read past the object's range is
// reported once by the block reader and yields zeros, and the caller compares the end position
// with the stored size. Counts read from the stream are checked against the bytes that remain
// before anything is allocated.

#include <algorithm>
#include <string>
#include <type_traits>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeGenerator.h"

// Which of a file's companion resource images an array's elements are kept in.
enum ResourceImageKind
{
    kNoResourceImage = -1,
    kMainResourceImage = 0,
    kGPUResourceImage = 1,
    kStreamingResourceImage = 2,
    kResourceImageCount = 3,
};

// Where a streamed resource (audio data) lies, to be read from its image later.
struct StreamedResource
{
    std::string path;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// Reports a count that cannot be satisfied by the bytes left in the object's range; shared by the
// streamed and the checked readers.
bool CheckStreamedCount(BlockCacheReader& reader, int32_t count, size_t minimumElementSize);

// The fewest bytes one stored element of the type takes, from the layout of a default element
// (worked out once per type); at least 1, so that elements stored in no bytes cannot be counted
// without limit. Elements of bulk-copyable types are stored as they are in memory.
template<class Element>
size_t MinimumStoredElementSize()
{
    if constexpr (SerializeTraits<Element>::kIsBulkCopyable)
        return sizeof(Element);
    else
    {
        static const size_t size = [] {
            TypeTree tree;
            TypeTreeGenerator generator(tree, kReadWriteFromSerializedFile);
            Element element{};
            generator.Transfer(element, "data");
            return size_t(std::max<int64_t>(MinimumStoredSize(tree), 1));
        }();
        return size;
    }
}

// The minimum stored size of one element of the container. A container whose elements' layout is
// known only at run time tells it with GetMinimumStoredElementSize().
template<class Container>
size_t MinimumStoredElementSize(const Container& container)
{
    if constexpr (requires { container.GetMinimumStoredElementSize(); })
        return std::max<size_t>(container.GetMinimumStoredElementSize(), 1);
    else
        return MinimumStoredElementSize<typename ContainerElement<Container>::type>();
}

template<bool kSwap>
class StreamedBinaryRead : public TransferBase
{
public:
    explicit StreamedBinaryRead(uint32_t options) : TransferBase(options) {}

    BlockCacheReader& GetReader() { return m_Reader; }
    bool IsReading() const { return true; }
    bool IsWritingPPtr() const { return true; }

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
        if constexpr (std::is_same_v<T, bool>)
        {
            uint8_t byte = 0;
            m_Reader.Read(&byte, 1);
            data = byte != 0;
        }
        else
        {
            m_Reader.Read(&data, sizeof(T));
            if constexpr (kSwap)
                SwapEndianBytes(data);
        }
    }

    void Align() { m_Reader.Align(); }

    template<class Container>
    void TransferSTLStyleArray(Container& data, int32_t = kNoTransferFlags)
    {
        typedef typename ContainerElement<Container>::type Element;
        int32_t count = ReadCount();
        if (IsDynamicArray<Container>::value && m_ActiveImage != kNoResourceImage)
        {
            if constexpr (IsDynamicArray<Container>::value)
                ReadArrayFromResourceImage(data, count);
            return;
        }
        if (!CheckStreamedCount(m_Reader, count, MinimumStoredElementSize(data)))
        {
            data.clear();
            return;
        }
        if constexpr (SerializeTraits<Element>::kIsBulkCopyable)
        {
            ResizeContainer(data, size_t(count));
            if (count != 0)
                ReadDirect(&*data.begin(), size_t(count) * sizeof(Element));
            if constexpr (kSwap)
            {
                for (auto& element : data)
                    SwapElement(element);
            }
        }
        else
        {
            data.clear();
            ResizeContainer(data, size_t(count));
            for (auto& element : data)
                Transfer(element, "data");
        }
    }

    template<class Map>
    void TransferSTLStyleMap(Map& data, int32_t = kNoTransferFlags)
    {
        typedef typename ContainerElement<Map>::type Element;
        int32_t count = ReadCount();
        data.clear();
        if (!CheckStreamedCount(m_Reader, count, MinimumStoredElementSize(data)))
            return;
        for (int32_t i = 0; i < count; i++)
        {
            Element element{};
            Transfer(element, "data");
            data.insert(std::move(element));
        }
    }

    // An object reference: with file-form references the pair is mapped to an instance ID;
    // otherwise the first word is the instance ID and the second is dropped.
    void TransferPPtr(InstanceID& id)
    {
        int32_t fileID = 0, pathID = 0;
        TransferBasicData(fileID);
        TransferBasicData(pathID);
        id = NeedsInstanceIDRemapping() ? InstanceIDFromFileAndPathID(fileID, pathID) : fileID;
    }

    // The four colour bytes are kept in the order the stream stores them.
    void TransferColor32(Color32& color) { m_Reader.Read(&color, 4); }
    void TransferBitField(BitField& bits) { TransferBasicData(bits.m_Bits); }

    // A count, the bytes, then alignment.
    template<class ByteContainer>
    void TransferTypelessData(ByteContainer& data, const char*, int32_t = kNoTransferFlags)
    {
        int32_t count = ReadCount();
        if (!CheckStreamedCount(m_Reader, count, 1))
        {
            data.clear();
            return;
        }
        ResizeContainer(data, size_t(count));
        if (count != 0)
            m_Reader.Read(&*data.begin(), size_t(count));
        m_Reader.Align();
    }

    // --- Resource images ---------------------------------------------------------------------
    void SetResourceImages(ResourceImage* main, ResourceImage* gpu, ResourceImage* streaming)
    {
        m_Images[kMainResourceImage] = main;
        m_Images[kGPUResourceImage] = gpu;
        m_Images[kStreamingResourceImage] = streaming;
    }
    // Set immediately before a dynamic array whose elements are kept in that image; the next
    // array read consumes it.
    void SetActiveResourceImage(ResourceImageKind kind) { m_ActiveImage = kind; }
    bool HasResourceImage(ResourceImageKind kind) const { return m_Images[kind] != nullptr; }
    ResourceImageKind GetActiveResourceImage() const { return m_ActiveImage; }

    // The address of [offset, offset + size) of the active image, or null (logged).
    const void* GetResourceImageData(int64_t offset, int64_t size);
    // Whether an address inside that image was handed out (the object read points into it).
    bool HasLentFrom(ResourceImageKind kind) const { return (m_LentImages & (1u << kind)) != 0; }
    // Reads (offset, size) of a resource kept in the active image; false and nothing read without one.
    bool MakeStreamedResource(StreamedResource& resource);

    void ReadDirect(void* destination, size_t count) { m_Reader.Read(destination, count); }
    void ReadRawBytes(size_t count, void* buffer)
    {
        if (count != 0 && buffer != nullptr)
            m_Reader.Read(buffer, count);
    }

private:
    template<class C>
    struct IsDynamicArray : std::false_type
    {
    };
    template<class T>
    struct IsDynamicArray<dynamic_array<T>> : std::true_type
    {
    };

    int32_t ReadCount()
    {
        int32_t count = 0;
        TransferBasicData(count);
        return count;
    }

    template<class Container>
    static void ResizeContainer(Container& data, size_t count)
    {
        if constexpr (IsDynamicArray<Container>::value)
            data.resize_initialized(count);
        else
            data.resize(count);
    }

    template<class Element>
    static void SwapElement(Element& element)
    {
        if constexpr (SerializeTraits<Element>::kIsBasicType)
            SwapEndianBytes(element);
        else if constexpr (SerializeTraits<Element>::kSwapsAsFloats)
        {
            // Records of plain floats: swap each float.
            static_assert(sizeof(Element) % sizeof(float) == 0);
            float* floats = reinterpret_cast<float*>(&element);
            for (size_t i = 0; i < sizeof(Element) / sizeof(float); i++)
                SwapEndianBytes(floats[i]);
        }
    }

    // The stream holds the element count and the byte offset of the elements in the image; the
    // array then points at the image's data without owning it.
    template<class T>
    void ReadArrayFromResourceImage(dynamic_array<T>& data, int32_t count)
    {
        uint32_t offset = 0;
        TransferBasicData(offset);
        const void* elements = count >= 0 ? GetResourceImageData(offset, int64_t(count) * int64_t(sizeof(T))) : nullptr;
        m_ActiveImage = kNoResourceImage;
        if (elements == nullptr)
        {
            data.clear();
            return;
        }
        data.assign_external(static_cast<T*>(const_cast<void*>(elements)), size_t(count));
    }

    BlockCacheReader m_Reader;
    ResourceImage* m_Images[kResourceImageCount] = {nullptr, nullptr, nullptr};
    ResourceImageKind m_ActiveImage = kNoResourceImage;
    uint32_t m_LentImages = 0; // bit per ResourceImageKind
};

typedef StreamedBinaryRead<false> DirectBinaryRead;
typedef StreamedBinaryRead<true> DirectBinaryReadSwapped;

extern template class StreamedBinaryRead<false>;
extern template class StreamedBinaryRead<true>;
