/*
 * Checks stored counts against the bytes left in the object's range, and resolves data kept in the
 * active resource image, either as a pointer into it or as a path, offset and size.
 */
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryRead.h"

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

bool CheckStreamedCount(BlockCacheReader& reader, int32_t count, size_t minimumElementSize)
{
    if (count < 0)
    {
        // No range holds this length, so a negative count is reported too.
        reader.CheckRange(reader.GetPosition(), INT64_MAX / 2);
        return false;
    }
    // Widened to 64 bits against overflow: 5 elements of 4 bytes pass with 20 bytes left, not with
    // 19.
    if (int64_t(count) * int64_t(minimumElementSize) <= reader.GetBytesRemaining())
        return true;
    // Logs the corruption message (once per reader) and marks the reader out of bounds.
    reader.CheckRange(reader.GetPosition(), int64_t(count) * int64_t(minimumElementSize));
    return false;
}

template<bool kSwap>
const void* StreamedBinaryRead<kSwap>::GetResourceImageData(int64_t offset, int64_t size)
{
    ResourceImage* image = m_ActiveImage != kNoResourceImage ? m_Images[m_ActiveImage] : nullptr;
    if (image == nullptr || image->GetData() == nullptr)
    {
        std::string path = m_Reader.GetSource() != nullptr ? m_Reader.GetSource()->GetPathName() : std::string();
        ErrorString("Resource image for '" + path + "' couldn't be loaded!");
        return nullptr;
    }
    const void* data = image->GetDataAt(offset, size);
    // HasLentFrom tests this bit, which is 4 for the streaming image.
    if (data != nullptr)
        m_LentImages |= 1u << m_ActiveImage;
    if (data == nullptr)
        ErrorString(Format("Resource image data at offset %lld with %lld bytes lies outside the image '%s'",
                           (long long)offset, (long long)size, image->GetPath().c_str()));
    return data;
}

template<bool kSwap>
bool StreamedBinaryRead<kSwap>::MakeStreamedResource(StreamedResource& resource)
{
    if (m_ActiveImage == kNoResourceImage)
        return false;
    ResourceImage* image = m_Images[m_ActiveImage];
    // Both words are consumed even when the image is null, which keeps later fields in step.
    TransferBasicData(resource.offset);
    TransferBasicData(resource.size);
    resource.path = image != nullptr ? image->GetPath() : std::string();
    // Left set, it would divert the next dynamic array to the image.
    m_ActiveImage = kNoResourceImage;
    return true;
}

template class StreamedBinaryRead<false>;
template class StreamedBinaryRead<true>;
