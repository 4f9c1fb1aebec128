#pragma once
// Test-only helpers that run a transfer function with each visitor over an in-memory stream:
// generate a type tree, write bytes with the streamed writer, read them back with the streamed
// readers or the checked reader. A record is transferred as a root node "Base" of the given type
// name, as objects are.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TypeTree.h"

template<class T>
TypeTree GenerateFixtureTypeTree(T& data, const char* typeName, uint32_t options = 0)
{
    TypeTree tree;
    TypeTreeGenerator generator(tree, options, &data, sizeof(T));
    TransferObjectRoot(data, typeName, generator);
    return tree;
}

template<class T>
std::vector<uint8_t> WriteFixtureBytes(T& data, uint32_t options = 0)
{
    std::vector<uint8_t> bytes;
    MemoryStreamCacher stream(bytes);
    DirectBinaryWrite writer(options);
    writer.GetWriter().Init(stream, options);
    data.Transfer(writer);
    writer.GetWriter().CompleteWriting();
    return bytes;
}

// Reads with the streamed reader (byte-swapped with kSwapEndianess); returns the end position.
template<class T>
int64_t ReadFixtureBytes(T& data, std::vector<uint8_t>& bytes, uint32_t options = 0)
{
    MemoryStreamCacher stream(bytes);
    if (options & kSwapEndianess)
    {
        DirectBinaryReadSwapped reader(options);
        reader.GetReader().InitRead(stream, 0, int64_t(bytes.size()));
        data.Transfer(reader);
        return reader.GetReader().EndRead();
    }
    DirectBinaryRead reader(options);
    reader.GetReader().InitRead(stream, 0, int64_t(bytes.size()));
    data.Transfer(reader);
    return reader.GetReader().EndRead();
}

// Reads with the checked reader against a stored tree.
template<class T>
int64_t ReadFixtureBytesChecked(T& data, const char* typeName, const TypeTree& storedTree, std::vector<uint8_t>& bytes,
                                uint32_t options = 0, const std::vector<bool>* nodeFilter = nullptr)
{
    MemoryStreamCacher stream(bytes);
    SafeBinaryRead reader(options);
    reader.Init(storedTree, 0, int64_t(bytes.size()), nodeFilter);
    reader.GetReader().InitRead(stream, 0, int64_t(bytes.size()));
    TransferObjectRoot(data, typeName, reader);
    return reader.GetReader().EndRead();
}

// Bytes from a hex text ("01 00 00 00 ..."); spaces and line breaks are ignored.
std::vector<uint8_t> HexBytes(const std::string& text);
