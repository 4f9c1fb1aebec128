// Fuzz target of the checked reader: the input is the byte range of one object stored with a
// fixed layout; it is read with that layout and with a changed one (fields reordered, renamed,
// missing, aliased and converted). The first input byte selects the options: byte-swapping (bit
// 0), a node filter (bit 1), and (bit 2) a stored layout of the input's own ahead of the object's
// bytes, as a serialized file's metadata holds it (format 9, in the object's byte order), so that
// stored layouts of every shape are read into both records. The reader must never read outside
// the input, allocate for counts the input cannot hold, or take time out of proportion to the
// input's size.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Fuzz/SafeBinaryReadRecord.h"

namespace
{
using SafeBinaryReadFuzz::Inner;
using SafeBinaryReadFuzz::StoredRecord;

// The running code's layout: another order, a renamed field, converted and aliased types.
struct CurrentRecord
{
    int32_t tail = 0;
    std::vector<Inner> inners;
    double f = 0;
    int64_t unused = 0;
    uint8_t small = 0;
    bool big = false;
    Vector2f position;
    std::string renamed;
    std::vector<std::vector<uint8_t>> nested;
    std::vector<std::string> strings;
    std::vector<uint8_t> blob;

    static const char* GetTypeString() { return "FuzzRecord"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(tail, "m_Tail");
        transfer.Transfer(inners, "m_Inners");
        transfer.Transfer(f, "m_F");
        transfer.Transfer(small, "m_Small");
        transfer.Transfer(big, "m_Big");
        transfer.Transfer(position, "m_Position");
        transfer.Transfer(renamed, "m_Renamed");
        transfer.Transfer(nested, "m_Nested");
        transfer.Transfer(strings, "m_Strings");
        transfer.TransferTypelessData(blob, "m_Blob");
    }
};

struct Setup
{
    TypeTree tree;
    Setup()
    {
        RegisterTypeConverters();
        RegisterOldFieldName("FuzzRecord", "m_Text", "m_Renamed");
        StoredRecord record;
        TypeTreeGenerator generator(tree, 0, &record, sizeof(record));
        TransferObjectRoot(record, "FuzzRecord", generator);
    }
};

template<class Record>
void Read(const TypeTree& tree, std::vector<uint8_t>& bytes, uint32_t options, const std::vector<bool>* filter)
{
    MemoryStreamCacher stream(bytes);
    SafeBinaryRead reader(options);
    reader.Init(tree, 0, int64_t(bytes.size()), filter);
    reader.GetReader().InitRead(stream, 0, int64_t(bytes.size()));
    Record record;
    TransferObjectRoot(record, "FuzzRecord", reader);
    reader.GetReader().EndRead();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 2)
        return 0;
    uint32_t options = (data[0] & 1) ? kSwapEndianess : 0;
    std::vector<bool> filter;
    if (data[0] & 2)
    {
        // Clears the nodes whose index matches the second byte's pattern.
        filter.assign(64, true);
        for (size_t i = 0; i < filter.size(); i++)
            filter[i] = ((i * 7 + data[1]) % 5) != 0;
    }
    const uint8_t* cursor = data + 2;
    const uint8_t* end = data + size;
    TypeTree inputTree;
    if (data[0] & 4)
    {
        const bool read = (data[0] & 1) ? ReadTypeTreeNodeSwapped(inputTree, cursor, end, 9)
                                        : ReadTypeTreeNode(inputTree, cursor, end, 9);
        if (!read)
            return 0;
    }
    const TypeTree& tree = (data[0] & 4) ? inputTree : setup.tree;
    std::vector<uint8_t> bytes(cursor, end);
    const std::vector<bool>* nodeFilter = filter.empty() ? nullptr : &filter;
    Read<StoredRecord>(tree, bytes, options, nodeFilter);
    Read<CurrentRecord>(tree, bytes, options, nodeFilter);
    return 0;
}
