/*
 * Reads layout trees from serialized metadata and copies, compares and searches them. A node holds
 * its children by value and they point back through m_Father, so each copy has to relink them to
 * their new owner. Reading recurses through ReadNode with one shared cursor, with limits on depth
 * and child count. TypeTreePair keeps a stored tree beside the current one and caches whether they
 * are equal.
 */
#include "Runtime/Serialize/TypeTree.h"

#include <cstring>

#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Direct children are enough: each child was itself copied by the constructor or assignment below,
// which relinked its own children.
void Reparent(TypeTree& node)
{
    for (TypeTree& child : node.m_Children)
        child.m_Father = &node;
}

// Levels count from 1, so a node at level 50 is accepted and one at level 51 fails the read, even
// without children.
constexpr int kMaxTypeTreeDepth = 50;
constexpr uint32_t kMaxTypeTreeChildren = 5000;

// Reads the metadata's integers and names with bounds; any overrun marks the read as failed.
class MetadataCursor
{
public:
    MetadataCursor(const uint8_t*& cursor, const uint8_t* end, bool swap) : m_Cursor(cursor), m_End(end), m_Swap(swap) {}

    // On failure neither the value nor the cursor changes. memcpy is needed because names of any
    // length leave the integers unaligned.
    bool ReadInt(int32_t& value)
    {
        if (m_End - m_Cursor < 4)
            return false;
        uint32_t raw;
        memcpy(&raw, m_Cursor, 4);
        if (m_Swap)
            raw = __builtin_bswap32(raw);
        value = int32_t(raw);
        m_Cursor += 4;
        return true;
    }

    // A name ends at its NUL byte or at the end of the metadata.
    void ReadCString(std::string& text)
    {
        const uint8_t* start = m_Cursor;
        while (m_Cursor < m_End && *m_Cursor != 0)
            m_Cursor++;
        text.assign(reinterpret_cast<const char*>(start), size_t(m_Cursor - start));
        if (m_Cursor < m_End)
            m_Cursor++;
    }

private:
    // A reference to the caller's pointer, so the caller continues after the bytes consumed here.
    const uint8_t*& m_Cursor;
    const uint8_t* m_End;
    bool m_Swap;
};

bool ReportInvalidHeader()
{
    ErrorString("Fatal error while reading file. Header is invalid!");
    return false;
}

// The nesting level is passed down the recursion, so concurrent readers never share it.
bool ReadNode(TypeTree& node, MetadataCursor& in, int formatVersion, int level)
{
    in.ReadCString(node.m_Type);
    in.ReadCString(node.m_Name);
    // The integers after the two names depend on the format: version 2 has seven (28 bytes, one of
    // them discarded), version 3 has four (16 bytes, without index and meta flags), and other
    // versions have six (24 bytes).
    int32_t metaFlag = 0, childCount = 0, dropped = 0;
    if (!in.ReadInt(node.m_ByteSize))
        return ReportInvalidHeader();
    if (formatVersion == 2 && !in.ReadInt(dropped))
        return ReportInvalidHeader();
    if (formatVersion != 3 && !in.ReadInt(node.m_Index))
        return ReportInvalidHeader();
    if (!in.ReadInt(node.m_IsArray) || !in.ReadInt(node.m_Version))
        return ReportInvalidHeader();
    if (formatVersion != 3 && !in.ReadInt(metaFlag))
        return ReportInvalidHeader();
    node.m_MetaFlag = uint32_t(metaFlag);
    if (!in.ReadInt(childCount))
        return ReportInvalidHeader();
    // The cast also rejects negative counts: -1 becomes 4294967295, far above the limit.
    if (level > kMaxTypeTreeDepth || uint32_t(childCount) > kMaxTypeTreeChildren)
        return ReportInvalidHeader();
    for (int32_t i = 0; i < childCount; i++)
    {
        TypeTree& child = node.AddChild();
        if (!ReadNode(child, in, formatVersion, level + 1))
            return false;
    }
    return true;
}
}

// The copy keeps the source's m_Father. When it is made as part of a child list, the new owner's
// Reparent then corrects that pointer.
TypeTree::TypeTree(const TypeTree& other)
    : m_Children(other.m_Children), m_Father(other.m_Father), m_Type(other.m_Type), m_Name(other.m_Name),
      m_ByteSize(other.m_ByteSize), m_Index(other.m_Index), m_IsArray(other.m_IsArray), m_Version(other.m_Version),
      m_MetaFlag(other.m_MetaFlag), m_ByteOffset(other.m_ByteOffset), m_DirectPtr(other.m_DirectPtr)
{
    Reparent(*this);
}

TypeTree& TypeTree::operator=(const TypeTree& other)
{
    if (this != &other)
    {
        m_Children = other.m_Children;
        m_Father = other.m_Father;
        m_Type = other.m_Type;
        m_Name = other.m_Name;
        m_ByteSize = other.m_ByteSize;
        m_Index = other.m_Index;
        m_IsArray = other.m_IsArray;
        m_Version = other.m_Version;
        m_MetaFlag = other.m_MetaFlag;
        m_ByteOffset = other.m_ByteOffset;
        m_DirectPtr = other.m_DirectPtr;
        Reparent(*this);
    }
    return *this;
}

// Empties only the children and the two names; sizes, index, flags and father keep their values.
void TypeTree::Clear()
{
    m_Children.clear();
    m_Type.clear();
    m_Name.clear();
}

// Unlike assignment, this leaves the node's own m_Father, m_ByteOffset and m_DirectPtr alone, so
// it can replace the contents of a node that stays in its place in a tree.
void TypeTree::CopyFrom(const TypeTree& other)
{
    if (this == &other)
        return;
    m_Children = other.m_Children;
    m_Type = other.m_Type;
    m_Name = other.m_Name;
    m_ByteSize = other.m_ByteSize;
    m_Index = other.m_Index;
    m_IsArray = other.m_IsArray;
    m_Version = other.m_Version;
    m_MetaFlag = other.m_MetaFlag;
    Reparent(*this);
}

TypeTree& TypeTree::AddChild()
{
    m_Children.emplace_back();
    TypeTree& child = m_Children.back();
    child.m_Father = this;
    return child;
}

// Compares what affects the stored bytes and the matching of fields; index, byte offset and meta
// flags other than kAlignBytesFlag are ignored. Children are compared in order, so the same fields
// in another order are unequal.
bool TypeTree::Equals(const TypeTree& a, const TypeTree& b)
{
    if (a.m_ByteSize != b.m_ByteSize || a.m_Version != b.m_Version || a.m_Name != b.m_Name || a.m_Type != b.m_Type)
        return false;
    if ((a.m_MetaFlag & kAlignBytesFlag) != (b.m_MetaFlag & kAlignBytesFlag))
        return false;
    // The loop below tests only the end of a's list, so the counts must match first.
    if (a.m_Children.size() != b.m_Children.size())
        return false;
    for (auto i = a.m_Children.begin(), j = b.m_Children.begin(); i != a.m_Children.end(); ++i, ++j)
    {
        if (!Equals(*i, *j))
            return false;
    }
    return true;
}

// On failure the node keeps what was read so far, and the cursor stays where reading stopped.
bool ReadTypeTreeNode(TypeTree& node, const uint8_t*& cursor, const uint8_t* end, int formatVersion)
{
    MetadataCursor in(cursor, end, false);
    return ReadNode(node, in, formatVersion, 1);
}

bool ReadTypeTreeNodeSwapped(TypeTree& node, const uint8_t*& cursor, const uint8_t* end, int formatVersion)
{
    MetadataCursor in(cursor, end, true);
    return ReadNode(node, in, formatVersion, 1);
}

// The path starts below the root, whose own name is not part of it: "a.b" takes the root's child
// "a" and then its child "b". Among children with equal names the first wins. A trailing dot asks
// for a child with an empty name.
const TypeTree* FindTypeTreeNodeByPath(const TypeTree& root, const std::string& path)
{
    const TypeTree* current = &root;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t dot = path.find('.', start);
        size_t end = dot == std::string::npos ? path.size() : dot;
        const TypeTree* found = nullptr;
        for (const TypeTree& child : current->m_Children)
        {
            if (child.m_Name.size() == end - start && path.compare(start, end - start, child.m_Name) == 0)
            {
                found = &child;
                break;
            }
        }
        if (found == nullptr)
            return nullptr;
        current = found;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return current;
}

void TypeTreePair::SetStored(std::unique_ptr<TypeTree> tree)
{
    m_Stored = std::move(tree);
    UpdateEqual();
}

void TypeTreePair::SetCurrent(std::unique_ptr<TypeTree> tree)
{
    m_Current = std::move(tree);
    UpdateEqual();
}

// Runs only when a tree is set, so changing a tree in place later does not refresh the result. A
// missing tree on either side counts as unequal.
void TypeTreePair::UpdateEqual()
{
    m_Equal = m_Stored != nullptr && m_Current != nullptr && TypeTree::Equals(*m_Stored, *m_Current);
}

// Gives a lower bound, with padding left out and each array counted as empty. A struct of a 4-byte
// integer and an array has size -1, so its children are summed: 4 + 4 = 8.
int64_t MinimumStoredSize(const TypeTree& node)
{
    if (node.m_ByteSize >= 0 && (node.m_MetaFlag & kAnyChildUsesAlignBytesFlag) == 0)
        return node.m_ByteSize;
    // An empty array still stores its 4-byte count.
    if (node.m_IsArray)
        return 4;
    int64_t sum = 0;
    for (const TypeTree& child : node.m_Children)
        sum += MinimumStoredSize(child);
    return sum;
}
