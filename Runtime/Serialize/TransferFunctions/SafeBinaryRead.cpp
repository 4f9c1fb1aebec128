#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// A node whose stream bytes are its byte size and need no alignment: arrays of it are positioned
// by multiplication and can be read in one piece.
bool HasFixedLayout(const TypeTree& node)
{
    return node.m_ByteSize >= 0 && (node.m_MetaFlag & (kAlignBytesFlag | kAnyChildUsesAlignBytesFlag)) == 0;
}

// Same length, same bytes; the C-string name is compared without measuring its length first.
bool NameEquals(const std::string& stored, const char* name)
{
    const char* a = stored.data();
    size_t size = stored.size();
    for (size_t i = 0; i < size; i++)
    {
        if (a[i] != name[i] || name[i] == '\0')
            return false;
    }
    return name[size] == '\0';
}

// Stored type names that a field of the wanted type reads as it is.
bool IsCompatibleType(const std::string& stored, const char* wanted)
{
    if (NameEquals(stored, wanted))
        return true;
    // A reference to a script class accepts a reference stored under any class name.
    if (strncmp(wanted, "PPtr<$", 6) == 0 && stored.starts_with("PPtr<"))
        return true;
    return IsTypeNameAlias(stored, wanted);
}

int64_t AlignUp4(int64_t position)
{
    return (position + 3) & ~int64_t(3);
}

// Ranges are kept far below the int64 limit so that position arithmetic cannot overflow.
constexpr int64_t kMaxPosition = INT64_MAX / 4;
} // namespace

SafeBinaryRead::SafeBinaryRead(uint32_t options) : TransferBase(options)
{
    m_PositionStack.reserve(16);
    m_ArrayStack.reserve(4);
}

void SafeBinaryRead::Init(const TypeTree& storedRoot, int64_t basePosition, int64_t byteSize, const std::vector<bool>* nodeFilter)
{
    m_StoredRoot = &storedRoot;
    m_BasePosition = basePosition;
    m_ByteSize = byteSize;
    bool validRange = basePosition >= 0 && byteSize >= 0 && basePosition <= kMaxPosition && byteSize <= kMaxPosition - basePosition;
    // An invalid range reads nothing: the block reader refuses it when it is started on it.
    m_RangeEnd = validRange ? basePosition + byteSize : std::clamp<int64_t>(basePosition, 0, kMaxPosition);
    m_NodeFilter = nodeFilter;
    m_PositionStack.clear();
    m_ArrayStack.clear();
    m_SkippedNodeCount = 0;
}

void SafeBinaryRead::Fail()
{
    // A count of -1 never fits: logs the corruption message once and marks the reader.
    m_Reader.CheckRange(m_Reader.GetPosition(), -1);
}

// --- Versions and owner names ------------------------------------------------------------------

void SafeBinaryRead::SetVersion(int version)
{
    if (!m_PositionStack.empty())
        m_PositionStack.back().expectedVersion = version;
}

bool SafeBinaryRead::IsCurrentVersion() const
{
    if (m_PositionStack.empty())
        return true;
    const PositionEntry& entry = m_PositionStack.back();
    return entry.node->m_Version == entry.expectedVersion;
}

bool SafeBinaryRead::IsVersion(int version) const
{
    return !m_PositionStack.empty() && m_PositionStack.back().node->m_Version == version;
}

bool SafeBinaryRead::IsStoredVersionAtMost(int version) const
{
    return !m_PositionStack.empty() && m_PositionStack.back().node->m_Version <= version;
}

void SafeBinaryRead::OverrideOwnerTypeName(const char* typeName)
{
    if (m_PositionStack.empty())
        return;
    // The list keeps the names in place while more are added.
    m_OverriddenOwnerNames.emplace_front(typeName);
    m_PositionStack.back().ownerTypeName = m_OverriddenOwnerNames.front().c_str();
}

// --- Finding fields ----------------------------------------------------------------------------

bool SafeBinaryRead::IsInFilter(const TypeTree& node) const
{
    int32_t index = node.m_Index;
    return index >= 0 && size_t(index) < m_NodeFilter->size() && (*m_NodeFilter)[size_t(index)];
}

int SafeBinaryRead::BeginTransfer(const char* name, const char* typeName, ConversionFunction* converter)
{
    if (converter != nullptr)
        *converter = nullptr;
    if (m_StoredRoot == nullptr || HasFailed())
        return kNotFoundInStream;
    // The object's root: its type name is not compared.
    if (m_PositionStack.empty())
    {
        if (!NameEquals(m_StoredRoot->m_Name, name))
            AssertString("name != m_OldBaseType->m_Name");
        PushEntry(*m_StoredRoot, typeName, m_BasePosition);
        return kMatchesType;
    }

    PositionEntry& parent = m_PositionStack.back();
    const TypeTree& node = *parent.node;
    const TypeTree::TypeTreeList& children = node.m_Children;

    // Fields are usually asked for in stored order: search on from the last one found.
    int64_t position = parent.currentPosition;
    TypeTree::TypeTreeList::const_iterator child = parent.nextChild;
    for (; child != children.end(); ++child)
    {
        if (NameEquals(child->m_Name, name))
            break;
        position = SkipStoredNode(*child, position);
        if (HasFailed())
            return kNotFoundInStream;
    }

    // Out of order or renamed: search all children again, accepting the former names too.
    if (child == children.end())
    {
        const auto* formerNames = GetOldFieldNames(parent.ownerTypeName, name);
        position = parent.startPosition;
        for (child = children.begin(); child != children.end(); ++child)
        {
            if (NameEquals(child->m_Name, name) || (formerNames != nullptr && formerNames->count(child->m_Name) != 0))
                break;
            position = SkipStoredNode(*child, position);
            if (HasFailed())
                return kNotFoundInStream;
        }
        if (child == children.end())
            return kNotFoundInStream;
    }

    parent.nextChild = child;
    parent.currentPosition = position;

    // An element of an array: positioned by the array's element counter.
    if (node.m_IsArray && child != children.begin())
    {
        position = PositionArrayElement(*child, position);
        if (HasFailed())
            return kNotFoundInStream;
    }

    const TypeTree& found = *child;
    // Invalidates parent.
    PushEntry(found, typeName, position);

    if (m_NodeFilter != nullptr && !IsInFilter(found))
    {
        m_PositionStack.pop_back();
        return kNotFoundInStream;
    }

    if (IsCompatibleType(found.m_Type, typeName))
        return HasFixedLayout(found) && m_NodeFilter == nullptr ? kFastPathMatchesType : kMatchesType;

    if (converter != nullptr)
        *converter = FindTypeConverter(found.m_Type, typeName);
    return kNeedConversion;
}

void SafeBinaryRead::PushEntry(const TypeTree& node, const char* ownerTypeName, int64_t position)
{
    // Filled in place: a whole entry copied from a temporary made every push stall.
    PositionEntry& entry = m_PositionStack.emplace_back();
    entry.node = &node;
    entry.ownerTypeName = ownerTypeName;
    entry.startPosition = position;
    entry.expectedVersion = 1;
    entry.currentPosition = position;
    entry.nextChild = node.m_Children.begin();
}

void SafeBinaryRead::EndTransfer()
{
    if (!m_PositionStack.empty())
        m_PositionStack.pop_back();
}

int64_t SafeBinaryRead::PositionArrayElement(const TypeTree& element, int64_t dataStart)
{
    if (element.m_ByteSize < -1)
    {
        Fail();
        return dataStart;
    }
    // Without an array entry (a "data" field begun outside an array transfer) it is element 0.
    if (m_ArrayStack.empty())
        return dataStart;
    ArrayEntry& array = m_ArrayStack.back();
    int32_t index = array.elementCounter;
    if (array.elementCounter < INT32_MAX)
        array.elementCounter++;

    if (HasFixedLayout(element))
        return Advance(dataStart, int64_t(index) * element.m_ByteSize);

    // Variable-size elements are walked, going on from the element positioned last when it
    // lies before this one, so that reading in order walks every element once.
    int64_t position = dataStart;
    int32_t walked = 0;
    if (index >= array.cachedIndex)
    {
        position = array.cachedPosition;
        walked = array.cachedIndex;
    }
    while (walked < index)
    {
        int64_t next = SkipStoredNode(element, position);
        if (HasFailed())
            return position;
        // An element that took no bytes read no count: every further one takes none either.
        if (next == position)
            break;
        position = next;
        walked++;
    }
    array.cachedIndex = index;
    array.cachedPosition = position;
    return position;
}

// --- Skipping stored fields --------------------------------------------------------------------

int64_t SafeBinaryRead::Advance(int64_t position, int64_t count)
{
    if (count < 0 || position > m_RangeEnd || count > m_RangeEnd - position)
    {
        // The stored layout points past the object's bytes.
        Fail();
        return m_RangeEnd;
    }
    return position + count;
}

int32_t SafeBinaryRead::ReadStoredCount(int64_t position)
{
    int32_t count = 0;
    ReadBytesAt(position, &count, sizeof(count));
    if (ConvertEndianess())
        SwapEndianBytes(count);
    return count;
}

int64_t SafeBinaryRead::SkipStoredNode(const TypeTree& node, int64_t position)
{
    if (HasFailed())
        return position;
    m_SkippedNodeCount++;
    if (node.m_ByteSize < -1)
    {
        Fail();
        return position;
    }

    if (node.m_ByteSize != -1 && (node.m_MetaFlag & kAnyChildUsesAlignBytesFlag) == 0)
        position = Advance(position, node.m_ByteSize);
    else if (node.m_IsArray)
    {
        int32_t count = ReadStoredCount(position);
        position = Advance(position, 4);
        if (count < 0)
            Fail();
        else if (count > 0 && !node.m_Children.empty() && !HasFailed())
        {
            const TypeTree& element = node.m_Children.back();
            if (HasFixedLayout(element))
                position = Advance(position, int64_t(count) * element.m_ByteSize);
            else
                position = SkipStoredElements(element, position, count);
        }
    }
    else
    {
        for (const TypeTree& child : node.m_Children)
        {
            position = SkipStoredNode(child, position);
            if (HasFailed())
                return position;
        }
    }

    if (node.m_MetaFlag & kAlignBytesFlag)
        position = m_BasePosition + AlignUp4(position - m_BasePosition); // counted from the object's start
    return position;
}

int64_t SafeBinaryRead::SkipStoredElements(const TypeTree& element, int64_t position, int64_t count)
{
    // A count the remaining bytes cannot hold is refused before anything is walked.
    int64_t minimum = MinimumStoredSize(element);
    if (minimum > 0 && count > std::max<int64_t>(m_RangeEnd - position, 0) / minimum)
    {
        Fail();
        return position;
    }
    for (int64_t i = 0; i < count; i++)
    {
        int64_t next = SkipStoredNode(element, position);
        if (HasFailed())
            return next;
        // An element that took no bytes read no count: every further one takes none either.
        if (next == position)
            break;
        position = next;
    }
    return position;
}

// --- Reading values ----------------------------------------------------------------------------

void SafeBinaryRead::ReadRawBytesAt(int64_t position, void* buffer, size_t count)
{
    if (count != 0 && buffer != nullptr)
        ReadBytesAt(position, buffer, count);
}

// --- Arrays ------------------------------------------------------------------------------------

bool SafeBinaryRead::BeginArrayTransfer(const char* name, const char* typeName, int32_t& size)
{
    int result = BeginTransfer(name, typeName, nullptr);
    if (result == kNotFoundInStream)
        return false;
    if (result == kNeedConversion)
    {
        EndTransfer();
        return false;
    }

    Transfer(size, "size");

    // The elements begin after every child but the last ("data").
    const PositionEntry& entry = m_PositionStack.back();
    const TypeTree::TypeTreeList& children = entry.node->m_Children;
    int64_t dataStart = entry.startPosition;
    if (!children.empty())
    {
        for (auto child = children.begin(); child != std::prev(children.end()) && !HasFailed(); ++child)
            dataStart = SkipStoredNode(*child, dataStart);
    }
    m_ArrayStack.push_back({0, -1, INT32_MAX, dataStart});

    if (HasFailed() || (m_NodeFilter != nullptr && (children.empty() || !IsInFilter(children.back()))))
    {
        EndArrayTransfer();
        return false;
    }
    return true;
}

void SafeBinaryRead::EndArrayTransfer()
{
    if (!m_ArrayStack.empty())
        m_ArrayStack.pop_back();
    EndTransfer();
}

bool SafeBinaryRead::CheckArraySize(int32_t size)
{
    if (m_ArrayStack.empty() || m_PositionStack.empty())
        return false;
    if (size < 0)
    {
        Fail();
        return false;
    }
    if (size == 0)
        return true;
    // Every element takes at least one byte here, so a count beyond the remaining bytes is
    // refused even for elements that are stored in no bytes at all.
    const TypeTree::TypeTreeList& children = m_PositionStack.back().node->m_Children;
    int64_t minimum = children.empty() ? 1 : std::max<int64_t>(MinimumStoredSize(children.back()), 1);
    int64_t remaining = std::max<int64_t>(m_RangeEnd - m_ArrayStack.back().dataStart, 0);
    if (int64_t(size) > remaining / minimum)
    {
        Fail();
        return false;
    }
    return true;
}

int SafeBinaryRead::BeginArrayElement(const char* typeName)
{
    return BeginTransfer("data", typeName, nullptr);
}

void SafeBinaryRead::SetArrayElementPosition(size_t index)
{
    // Element 0 was positioned by BeginArrayElement; the size check keeps this in the range.
    PositionEntry& entry = m_PositionStack.back();
    entry.currentPosition = entry.startPosition + int64_t(index) * entry.node->m_ByteSize;
}

void SafeBinaryRead::ResetArrayElementCounter()
{
    if (!m_ArrayStack.empty())
        m_ArrayStack.back().elementCounter = 0;
}

// --- Special types -----------------------------------------------------------------------------

void SafeBinaryRead::TransferPPtr(InstanceID& id)
{
    if (NeedsInstanceIDRemapping())
    {
        int32_t fileID = 0, pathID = 0;
        Transfer(fileID, "m_FileID", kHiddenFieldFlag);
        Transfer(pathID, "m_PathID", kHiddenFieldFlag);
        id = InstanceIDFromFileAndPathID(fileID, pathID);
    }
    else
    {
        int32_t instanceID = id, dropped = 0;
        Transfer(instanceID, "m_FileID", kHiddenFieldFlag);
        Transfer(dropped, "m_PathID", kHiddenFieldFlag);
        id = instanceID;
    }
}

void SafeBinaryRead::TransferColor32(Color32& color)
{
    // The bytes r, g, b, a are taken in the order the file stores them: a swapped read is
    // swapped back. The value is swapped before as well, so a missing field keeps the colour.
    uint32_t rgba = uint32_t(color.r) | uint32_t(color.g) << 8 | uint32_t(color.b) << 16 | uint32_t(color.a) << 24;
    if (ConvertEndianess())
        SwapEndianBytes(rgba);
    Transfer(rgba, "rgba", kHiddenFieldFlag);
    if (ConvertEndianess())
        SwapEndianBytes(rgba);
    color = Color32(uint8_t(rgba), uint8_t(rgba >> 8), uint8_t(rgba >> 16), uint8_t(rgba >> 24));
}

void SafeBinaryRead::TransferBitField(BitField& bits)
{
    Transfer(bits.m_Bits, "m_Bits");
    // Layout version 1 kept bit 5 for what bits 16 to 31 mean now.
    if (IsVersion(1) && (bits.m_Bits & 0x20) != 0)
        bits.m_Bits |= 0xFFFF0000u;
}

bool SafeBinaryRead::TransferTypelessDataSize(const char* name, int32_t& size, int64_t& dataPosition)
{
    size = 0;
    int result = BeginTransfer(name, "TypelessData", nullptr);
    if (result == kNotFoundInStream)
        return false;
    bool found = false;
    if (result != kNeedConversion)
    {
        ConversionFunction converter = nullptr;
        int32_t count = 0;
        int sizeResult = BeginTransfer("size", "SInt32", &converter);
        if (sizeResult != kNotFoundInStream)
        {
            if (sizeResult != kNeedConversion)
                TransferBasicData(count);
            else if (converter != nullptr)
                converter(&count, *this);
            int64_t bytesStart = GetActivePosition() + 4;
            EndTransfer();
            if (count < 0 || bytesStart > m_RangeEnd || int64_t(count) > m_RangeEnd - bytesStart)
                Fail();
            else
            {
                size = count;
                dataPosition = bytesStart;
                found = true;
            }
        }
    }
    EndTransfer();
    return found;
}

const TypeTree* SafeBinaryRead::GetActiveNode() const
{
    return m_PositionStack.empty() ? nullptr : m_PositionStack.back().node;
}

int64_t SafeBinaryRead::GetActivePosition() const
{
    return m_PositionStack.empty() ? m_BasePosition : m_PositionStack.back().currentPosition;
}
