/*
 * Turns a packed bit stream into one contiguous block and answers visibility queries from it.
 * DecodePVSData reads the header, lays the arrays out behind a PVSData, then pulls groups, table,
 * matrix, bounds and trees through one shared bit reader, so the order of reads is the stream
 * format itself. Indices are checked after decoding, which lets the queries follow them directly.
 * A query finds a cell by walking the cell tree, then tests the bit at the row of the cell's group
 * and the column of the object's group.
 */
#include "Runtime/Camera/OcclusionData.h"

#include <cstring>
#include <new>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Reads bits least significant first out of a byte stream; a read past the end yields zeros and
// marks the reader failed.
class PVSBitReader
{
public:
    PVSBitReader(const uint8_t* bytes, size_t size) : m_Bytes(bytes), m_Size(size) {}

    // The count may be at most 32. A count of 0 returns 0 and leaves the stream alone. With a
    // first byte of 0x05, Read(3) gives 5 and a following Read(5) gives 0.
    uint32_t Read(int count)
    {
        uint32_t result = 0;
        for (int i = 0; i < count; i++)
        {
            // A byte is fetched only when one of its bits is needed, so a stream that ends exactly
            // with its last value does not count as failed.
            if (m_Bit == 0)
            {
                if (m_Next >= m_Size)
                {
                    m_Failed = true;
                    return 0;
                }
                m_Current = m_Bytes[m_Next++];
            }
            result |= uint32_t((m_Current >> m_Bit) & 1u) << i;
            m_Bit = (m_Bit + 1) & 7;
        }
        return result;
    }
    bool Failed() const { return m_Failed; }

private:
    const uint8_t* m_Bytes;
    size_t m_Size;
    size_t m_Next = 0;
    int m_Bit = 0;
    uint8_t m_Current = 0;
    bool m_Failed = false;
};

// The counts are 64 bits wide so that the size sums and products made from them cannot overflow.
struct PVSHeader
{
    uint64_t columns, rows, objectCount, cellCount, tableCount, cellNodeCount, objectNodeCount;
};

// False for another version, a truncated header or counts that do not fit their signed fields.
bool ReadHeader(PVSBitReader& reader, PVSHeader& header)
{
    // Read only to move past it; the value is not used.
    reader.Read(32);
    if (reader.Read(16) != uint32_t(kPVSDataVersion))
        return false;
    // Five bits give a width of at most 31, so the next four counts fit an int32_t and only the
    // three 32-bit counts need the range check below.
    const int width = int(reader.Read(5));
    header.columns = reader.Read(width);
    header.rows = reader.Read(width);
    header.objectCount = reader.Read(width);
    header.cellCount = reader.Read(width);
    header.tableCount = reader.Read(32);
    header.cellNodeCount = reader.Read(32);
    reader.Read(32);
    header.objectNodeCount = reader.Read(32);
    const uint64_t counts[] = {header.tableCount, header.cellNodeCount, header.objectNodeCount};
    for (uint64_t count : counts)
        if (count > 0x7FFFFFFFu)
            return false;
    return !reader.Failed();
}

// Rounds up to whole bytes, as rows are packed without padding between them: 10 columns by 3 rows
// are 30 bits, hence 4 bytes.
uint64_t MatrixBytes(const PVSHeader& header)
{
    return (header.columns * header.rows + 7) / 8;
}

// These terms must match the cursor steps in DecodePVSData, or the arrays would run past the
// block.
uint64_t DecodedSize(const PVSHeader& header)
{
    return sizeof(PVSData) + 4 * header.cellCount + 4 * header.objectCount + 12 * header.cellNodeCount +
           12 * header.objectNodeCount + 4 * header.tableCount + MatrixBytes(header);
}

// One prefix-code tree: inner nodes take the first child on bit 1, the second on bit 0.
struct CodeTree
{
    // Enough for every 8-bit symbol: a binary tree with 256 leaves has 255 inner nodes, 511 in
    // all.
    static constexpr int kMaxNodes = 511;
    struct Node
    {
        int16_t first;
        int16_t second;
        uint8_t symbol;
        bool leaf;
    };
    Node nodes[512];
    int count = 0;
};

// Expands the bit matrix from a quadtree of square blocks whose symbols are prefix-coded, with
// separate trees for blocks of 2, of 4 and of 8 or more. ReadTrees has to run before DecodeBlock
// because the trees precede the symbols in the stream.
class PVSDecoder
{
public:
    PVSDecoder(PVSBitReader& reader, PVSData& data) : m_Reader(reader), m_Data(data) {}

    bool ReadTrees()
    {
        for (CodeTree& tree : m_Trees)
        {
            tree.count = 0;
            // A clear bit means the tree is absent. That is no error until a block of its size
            // asks for a symbol.
            if (m_Reader.Read(1) != 0 && ReadTreeNode(tree) < 0)
                return false;
        }
        return !m_Reader.Failed();
    }

    // The size is a power of two, at least 2, and halves with each recursion. The matrix must be
    // zeroed beforehand, since decoding only sets bits.
    bool DecodeBlock(uint64_t x, uint64_t y, uint64_t size)
    {
        // A block that starts outside the matrix has no symbol in the stream, so reading one here
        // would put all later reads out of step.
        if (x >= uint64_t(m_Data.columns) || y >= uint64_t(m_Data.rows))
            return true;
        const int symbol = DecodeSymbol(m_Trees[size == 2 ? 0 : size == 4 ? 1 : 2]);
        if (symbol < 0)
            return false;
        if (size == 2)
        {
            // Bits 0 to 3 stand for (x, y), (x+1, y), (x, y+1) and (x+1, y+1); symbol 9 sets the
            // two cells on the diagonal.
            for (int i = 0; i < 4; i++)
                if ((symbol >> i) & 1)
                    SetCell(x + uint64_t(i & 1), y + uint64_t(i >> 1));
            return true;
        }
        const uint64_t h = size / 2;
        const uint64_t quadrants[4][2] = {{x + h, y + h}, {x, y + h}, {x + h, y}, {x, y}};
        int digits = symbol;
        for (const uint64_t* q : quadrants)
        {
            // The symbol holds one base-3 digit per quadrant, lowest first: 0 leaves it empty, 1
            // fills it, 2 reads a nested block. Symbol 5 is 2 + 1*3, so the quadrant at (x+h, y+h)
            // is nested, the one at (x, y+h) is full and the other two are empty.
            const int digit = digits % 3;
            digits /= 3;
            if (digit == 1)
                FillRect(q[0], q[1], h);
            else if (digit == 2 && !DecodeBlock(q[0], q[1], h))
                return false;
        }
        return true;
    }

private:
    // The node's index, or -1 for a tree of more than 511 nodes or a truncated stream.
    int ReadTreeNode(CodeTree& tree)
    {
        if (tree.count >= CodeTree::kMaxNodes || m_Reader.Failed())
            return -1;
        // The index is taken before the children are read, so the root is 0 and children come
        // after their parent. A walk down the tree therefore always ends.
        const int index = tree.count++;
        CodeTree::Node& node = tree.nodes[index];
        if (m_Reader.Read(1) == 0)
        {
            node.leaf = true;
            node.symbol = uint8_t(m_Reader.Read(8));
            return index;
        }
        node.leaf = false;
        const int first = ReadTreeNode(tree);
        if (first < 0)
            return -1;
        const int second = ReadTreeNode(tree);
        if (second < 0)
            return -1;
        tree.nodes[index].first = int16_t(first);
        tree.nodes[index].second = int16_t(second);
        return index;
    }

    // -1 when the tree is absent or the stream ends.
    int DecodeSymbol(const CodeTree& tree)
    {
        if (tree.count == 0)
            return -1;
        // When the root itself is a leaf, its symbol costs no bits.
        const CodeTree::Node* node = &tree.nodes[0];
        while (!node->leaf)
        {
            const uint32_t bit = m_Reader.Read(1);
            // Past the end the reader supplies zeros, which would otherwise be followed as real
            // branches to a made-up symbol.
            if (m_Reader.Failed())
                return -1;
            node = &tree.nodes[bit != 0 ? node->first : node->second];
        }
        return node->symbol;
    }

    void SetCell(uint64_t column, uint64_t row)
    {
        // A 2 by 2 block can hang over the edge. With 5 columns, the block at x = 4 also covers
        // column 5, whose bit would land in column 0 of the next row.
        if (column >= uint64_t(m_Data.columns) || row >= uint64_t(m_Data.rows))
            return;
        const uint64_t bit = row * uint64_t(m_Data.columns) + column;
        m_Data.matrix[bit / 8] |= uint8_t(1u << (bit % 8));
    }

    // Whole bytes of a row are filled at once: a full top block covers the matrix, up to 2^28 bits.
    void FillRect(uint64_t x, uint64_t y, uint64_t size)
    {
        const uint64_t columns = uint64_t(m_Data.columns);
        const uint64_t endX = x + size < columns ? x + size : columns;
        const uint64_t endY = y + size < uint64_t(m_Data.rows) ? y + size : uint64_t(m_Data.rows);
        if (x >= endX)
            return;
        for (uint64_t row = y; row < endY; row++)
        {
            uint64_t begin = row * columns + x;
            uint64_t end = row * columns + endX;
            // Single bits are set up to a byte boundary from both ends. With 20 columns, filling
            // 16 cells of row 1 from x = 0 covers bits 20 to 35: 20-23 and 32-35 go one by one,
            // and 24-31 as one byte.
            for (; begin < end && begin % 8 != 0; begin++)
                m_Data.matrix[begin / 8] |= uint8_t(1u << (begin % 8));
            for (; end > begin && end % 8 != 0; end--)
                m_Data.matrix[(end - 1) / 8] |= uint8_t(1u << ((end - 1) % 8));
            if (end > begin)
                std::memset(m_Data.matrix + begin / 8, 0xFF, size_t((end - begin) / 8));
        }
    }

    PVSBitReader& m_Reader;
    PVSData& m_Data;
    CodeTree m_Trees[3];
};

// Optional values: a 5-bit width, then per entry a presence bit and the value; absent is -1.
bool ReadOptionalValues(PVSBitReader& reader, int32_t* out, int32_t count)
{
    // A width of at most 31 keeps present values non-negative, so none can be mistaken for the -1
    // of an absent one.
    const int width = int(reader.Read(5));
    for (int32_t i = 0; i < count && !reader.Failed(); i++)
        out[i] = reader.Read(1) != 0 ? int32_t(reader.Read(width)) : -1;
    return !reader.Failed();
}

bool ReadValues(PVSBitReader& reader, int32_t* out, int32_t count)
{
    // Six bits can express widths up to 63, but the reader's result holds only 32.
    const int width = int(reader.Read(6));
    if (width > 32)
        return false;
    if (width == 0)
    {
        // Values of no bits are all 0 and take nothing from the stream, however many there are.
        std::memset(out, 0, size_t(count > 0 ? count : 0) * sizeof(int32_t));
        return !reader.Failed();
    }
    for (int32_t i = 0; i < count && !reader.Failed(); i++)
        out[i] = int32_t(reader.Read(width));
    return !reader.Failed();
}

// Copies the bit pattern instead of converting the number.
float ReadFloat(PVSBitReader& reader)
{
    const uint32_t bits = reader.Read(32);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

bool ReadNodes(PVSBitReader& reader, PVSNode* nodes, int32_t count)
{
    for (int32_t i = 0; i < count && !reader.Failed(); i++)
    {
        PVSNode& node = nodes[i];
        if (reader.Read(1) != 0)
        {
            // Axis bits 3 mark the leaf, with no first child.
            node.word0 = 0xC0000000u;
            node.word1 = int32_t(reader.Read(32));
            node.split = 0.0f;
            continue;
        }
        // The axis follows the second child in the stream, so it is merged in afterwards: first
        // child 5 on axis 1 becomes 0x40000005. A stored axis of 3 makes the node a leaf, and
        // TreeIsSound then checks it as one.
        node.word0 = reader.Read(32) & 0x3FFFFFFFu;
        node.word1 = int32_t(reader.Read(32));
        node.word0 |= reader.Read(2) << 30;
        node.split = ReadFloat(reader);
    }
    return !reader.Failed();
}

// Children inside the tree, leaves naming an existing cell or object.
bool TreeIsSound(const PVSNode* nodes, int32_t count, int32_t leafCount)
{
    // Only index ranges are checked. Cycles pass, which is why the tree queries limit their steps.
    for (int32_t i = 0; i < count; i++)
    {
        const PVSNode& node = nodes[i];
        if (node.IsLeaf())
        {
            if (node.word1 < 0 || node.word1 >= leafCount)
                return false;
        }
        else if (node.GetFirstChild() >= uint32_t(count) || node.word1 < 0 || node.word1 >= count)
            return false;
    }
    return true;
}

// With cell groups below the row count and object groups below the column count, each bit index a
// query forms lies inside the matrix.
bool GroupsAreSound(const int32_t* groups, int32_t count, int32_t limit)
{
    for (int32_t i = 0; i < count; i++)
        if (groups[i] < -1 || groups[i] >= limit)
            return false;
    return true;
}

bool CorruptData()
{
    ErrorString("The level's occlusion data is corrupt and is ignored");
    return false;
}
} // namespace

// The size limit is not applied here; DecodePVSData refuses blocks above it.
uint64_t GetPVSDecodedSize(const uint8_t* bytes, size_t size)
{
    PVSBitReader reader(bytes, size);
    PVSHeader header;
    if (!ReadHeader(reader, header))
        return sizeof(PVSData);
    return DecodedSize(header);
}

// An unreadable header returns false without a log. After any later failure the block may be
// partly filled and must not be queried.
bool DecodePVSData(const uint8_t* bytes, size_t size, void* block, uint64_t blockSize)
{
    PVSBitReader reader(bytes, size);
    PVSHeader header;
    if (!ReadHeader(reader, header))
        return false;
    const uint64_t decodedSize = DecodedSize(header);
    // Checked before the first write, so a refused stream leaves the block untouched.
    if (decodedSize > kMaxPVSDecodedSize || decodedSize > blockSize)
        return CorruptData();

    PVSData& data = *new (block) PVSData{};
    data.columns = int32_t(header.columns);
    data.rows = int32_t(header.rows);
    data.objectCount = int32_t(header.objectCount);
    data.cellCount = int32_t(header.cellCount);
    data.tableCount = int32_t(header.tableCount);
    data.cellNodeCount = int32_t(header.cellNodeCount);
    data.objectNodeCount = int32_t(header.objectNodeCount);
    // For 3 cells and 5 objects the object groups start 12 bytes after the header and the cell
    // tree 32 bytes after it. The matrix comes last because bytes need no alignment.
    uint8_t* cursor = static_cast<uint8_t*>(block) + sizeof(PVSData);
    data.cellGroups = reinterpret_cast<int32_t*>(cursor);
    cursor += 4 * header.cellCount;
    data.objectGroups = reinterpret_cast<int32_t*>(cursor);
    cursor += 4 * header.objectCount;
    data.cellTree = reinterpret_cast<PVSNode*>(cursor);
    cursor += 12 * header.cellNodeCount;
    data.objectTree = reinterpret_cast<PVSNode*>(cursor);
    cursor += 12 * header.objectNodeCount;
    data.objectTable = reinterpret_cast<int32_t*>(cursor);
    cursor += 4 * header.tableCount;
    data.matrix = cursor;

    if (!ReadOptionalValues(reader, data.cellGroups, data.cellCount) ||
        !ReadOptionalValues(reader, data.objectGroups, data.objectCount) ||
        !ReadValues(reader, data.objectTable, data.tableCount))
        return CorruptData();

    const uint64_t matrixBytes = MatrixBytes(header);
    if (matrixBytes > 0)
    {
        std::memset(data.matrix, 0, size_t(matrixBytes));
        PVSDecoder decoder(reader, data);
        // The top block is the smallest power of two, at least 2, that covers the longer side: 5
        // columns by 3 rows start from a block of 8.
        uint64_t extent = 2;
        const uint64_t largest = header.columns > header.rows ? header.columns : header.rows;
        while (extent < largest)
            extent *= 2;
        if (!decoder.ReadTrees() || !decoder.DecodeBlock(0, 0, extent))
            return CorruptData();
    }

    data.boundsMin.x = ReadFloat(reader);
    data.boundsMin.y = ReadFloat(reader);
    data.boundsMin.z = ReadFloat(reader);
    data.boundsMax.x = ReadFloat(reader);
    data.boundsMax.y = ReadFloat(reader);
    data.boundsMax.z = ReadFloat(reader);
    if (!ReadNodes(reader, data.cellTree, data.cellNodeCount) ||
        !ReadNodes(reader, data.objectTree, data.objectNodeCount) || reader.Failed())
        return CorruptData();
    // Runs once both trees are complete, as a node may name a child stored after it.
    if (!TreeIsSound(data.cellTree, data.cellNodeCount, data.cellCount) ||
        !TreeIsSound(data.objectTree, data.objectNodeCount, data.objectCount) ||
        !GroupsAreSound(data.cellGroups, data.cellCount, data.rows) ||
        !GroupsAreSound(data.objectGroups, data.objectCount, data.columns))
        return CorruptData();
    return true;
}

int PVSGetCell(const PVSData& data, const Vector3f& p)
{
    if (data.cellNodeCount <= 0)
        return -1;
    // Written as a negated test so that a NaN coordinate also ends up outside.
    if (!(data.boundsMin.x <= p.x && p.x <= data.boundsMax.x && data.boundsMin.y <= p.y && p.y <= data.boundsMax.y &&
          data.boundsMin.z <= p.z && p.z <= data.boundsMax.z))
        return -1;
    uint32_t index = 0;
    // A walk longer than the tree has nodes went round a cycle.
    for (int32_t steps = 0; steps <= data.cellNodeCount; steps++)
    {
        const PVSNode& node = data.cellTree[index];
        if (node.IsLeaf())
            return node.word1;
        // With a split of -10 on the x axis, p.x = 7 gives -3 and takes the first child; p.x = 12
        // gives 2 and takes the second.
        const float s = p[node.GetAxis()] + node.split;
        index = s <= 0.0f ? node.GetFirstChild() : uint32_t(node.word1);
        // Index 0 stands for a missing child, so the point lies in no cell.
        if (index == 0)
            return -1;
    }
    return -1;
}

bool PVSIsObjectVisible(const PVSData& data, int object, int cell)
{
    if (object < 0 || object >= data.objectCount || cell < 0 || cell >= data.cellCount)
        return false;
    const int32_t cellGroup = data.cellGroups[cell];
    const int32_t objectGroup = data.objectGroups[object];
    if (cellGroup < 0 || objectGroup < 0)
        return false;
    // With 10 columns, cell group 2 and object group 3 give bit 23, which is bit 7 of byte 2.
    const uint64_t bit = uint64_t(cellGroup) * uint64_t(data.columns) + uint64_t(objectGroup);
    return (data.matrix[bit / 8] >> (bit % 8)) & 1;
}

namespace
{
// Calls visit(i) for every table position i whose object the valid cell sees. Positions at or past
// the object count see nothing, nor does a cell without a group.
template <typename Visit>
void ForEachVisibleTablePosition(const PVSData& data, int cell, Visit visit)
{
    const int32_t cellGroup = data.cellGroups[cell];
    if (cellGroup < 0)
        return;
    const uint64_t rowStart = uint64_t(cellGroup) * uint64_t(data.columns);
    // A position indexes both the table and objectGroups, so the loop stops at the shorter of the
    // two.
    const int32_t end = data.tableCount < data.objectCount ? data.tableCount : data.objectCount;
    for (int32_t i = 0; i < end; i++)
    {
        const int32_t objectGroup = data.objectGroups[i];
        if (objectGroup < 0)
            continue;
        const uint64_t bit = rowStart + uint64_t(objectGroup);
        if ((data.matrix[bit / 8] >> (bit % 8)) & 1)
            visit(i);
    }
}
} // namespace

// Uses the same walk as PVSGetVisibleObjects, so the count is exactly the room that function
// fills.
int PVSCountVisibleObjects(const PVSData& data, int cell)
{
    if (cell < 0 || cell >= data.cellCount)
        return data.tableCount;
    int count = 0;
    ForEachVisibleTablePosition(data, cell, [&count](int32_t) { count++; });
    return count;
}

void PVSGetVisibleObjects(const PVSData& data, int cell, int32_t* out)
{
    if (cell < 0 || cell >= data.cellCount)
    {
        if (data.tableCount > 0)
            std::memcpy(out, data.objectTable, size_t(data.tableCount) * sizeof(int32_t));
        return;
    }
    ForEachVisibleTablePosition(data, cell, [&out, &data](int32_t i) { *out++ = data.objectTable[i]; });
}

// Unknown cases answer visible: an invalid cell, an empty tree, or a box reaching outside the
// bounds. False needs a finished search that met no visible object.
bool PVSIsBoundsVisible(const PVSData& data, int cell, const Vector3f& minimum, const Vector3f& maximum)
{
    if (cell < 0 || cell >= data.cellCount || data.cellNodeCount <= 0 || data.objectNodeCount <= 0)
        return true;
    if (data.boundsMin.x > minimum.x || data.boundsMin.y > minimum.y || data.boundsMin.z > minimum.z ||
        data.boundsMax.x < maximum.x || data.boundsMax.y < maximum.y || data.boundsMax.z < maximum.z)
        return true;
    const Vector3f centre = (minimum + maximum) * 0.5f;
    const Vector3f extent = maximum - centre;
    // Depth-first without recursion; a search that outgrows the stack or visits more nodes than the
    // tree has (a cycle) gives up and answers visible.
    constexpr int kStackSize = 256;
    uint32_t stack[kStackSize];
    int top = 0;
    stack[top++] = 0;
    int32_t budget = data.objectNodeCount;
    while (top > 0)
    {
        if (budget-- <= 0)
            return true;
        const PVSNode& node = data.objectTree[stack[--top]];
        if (node.IsLeaf())
        {
            if (PVSIsObjectVisible(data, node.word1, cell))
                return true;
            continue;
        }
        const int axis = node.GetAxis();
        // The signed distance of the box centre from the plane, compared with the half size on
        // that axis. With a split of -10 and a half size of 2, a centre at 4 gives -6 and only the
        // first side is searched; a centre at 9 gives -1 and both are.
        const float b = centre[axis] + node.split;
        const uint32_t first = node.GetFirstChild();
        const uint32_t second = uint32_t(node.word1);
        // Both children may be pushed, so room for two is required.
        if (top + 2 > kStackSize)
            return true;
        // The first child is searched first: pushed last.
        if (b > -extent[axis] && second != 0)
            stack[top++] = second;
        if (extent[axis] > b && first != 0)
            stack[top++] = first;
    }
    return false;
}
