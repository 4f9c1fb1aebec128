#pragma once
// Helpers of the checked-reader tests: stored type trees built by hand (as a file's metadata
// would give them) and a checked read that reports how it went.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TypeTree.h"

// A stored node; byteSize -1 for variable size.
inline TypeTree StoredNode(const char* type, const char* name, int32_t byteSize, std::initializer_list<TypeTree> children = {},
                           uint32_t metaFlags = 0, int32_t version = 1)
{
    TypeTree node;
    node.m_Type = type;
    node.m_Name = name;
    node.m_ByteSize = byteSize;
    node.m_MetaFlag = metaFlags;
    node.m_Version = version;
    for (const TypeTree& child : children)
        node.AddChild().CopyFrom(child);
    return node;
}

// A container: the node holding an "Array" node with "size" and one "data" element.
inline TypeTree StoredArray(const char* type, const char* name, const TypeTree& element, uint32_t arrayFlags = 0)
{
    TypeTree data = element;
    data.m_Name = "data";
    TypeTree array = StoredNode("Array", "Array", -1, {StoredNode("SInt32", "size", 4), data}, arrayFlags);
    array.m_IsArray = 1;
    uint32_t flags = (arrayFlags & kAlignBytesFlag) ? kAnyChildUsesAlignBytesFlag : 0;
    return StoredNode(type, name, -1, {array}, flags);
}

inline TypeTree StoredString(const char* name)
{
    return StoredArray("string", name, StoredNode("char", "data", 1), kAlignBytesFlag);
}

// Gives every node its pre-order index, root 0.
inline void NumberStoredNodes(TypeTree& root)
{
    int32_t next = 0;
    auto number = [&next](auto& self, TypeTree& node) -> void {
        node.m_Index = next++;
        for (TypeTree& child : node.m_Children)
            self(self, child);
    };
    number(number, root);
}

struct CheckedReadResult
{
    int64_t endPosition;
    int64_t skippedNodes;
    bool outOfBounds;
};

// Reads data from bytes with the checked reader against the stored tree, as an object root.
template<class T>
CheckedReadResult CheckedRead(T& data, const char* typeName, const TypeTree& storedTree, std::vector<uint8_t> bytes,
                              uint32_t options = 0, const std::vector<bool>* nodeFilter = nullptr)
{
    MemoryStreamCacher stream(bytes);
    SafeBinaryRead reader(options);
    reader.Init(storedTree, 0, int64_t(bytes.size()), nodeFilter);
    reader.GetReader().InitRead(stream, 0, int64_t(bytes.size()));
    TransferObjectRoot(data, typeName, reader);
    bool outOfBounds = reader.GetReader().IsOutOfBounds();
    int64_t skipped = reader.GetSkippedNodeCount();
    return {reader.GetReader().EndRead(), skipped, outOfBounds};
}
