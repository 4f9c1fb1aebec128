#include <gtest/gtest.h>

#include <functional>

#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
struct Inner
{
    int32_t a = 0;
    std::string name;
    static const char* GetTypeString() { return "Inner"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(a, "a");
        transfer.Transfer(name, "name");
    }
};

struct Outer
{
    uint8_t flag = 0;
    float value = 0;
    Inner inner;
    std::vector<Vector3f> points;
    int32_t hidden = 0;
    static const char* GetTypeString() { return "Outer"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(flag, "m_Flag", kHiddenFieldFlag);
        transfer.Align();
        transfer.Transfer(value, "m_Value");
        transfer.Transfer(inner, "m_Inner");
        transfer.Transfer(points, "m_Points");
        transfer.Transfer(hidden, "m_Hidden", kIgnoreInTypeTreeIndexing);
    }
};

const TypeTree& Child(const TypeTree& node, size_t index)
{
    auto it = node.m_Children.begin();
    std::advance(it, index);
    return *it;
}

TypeTree& Child(TypeTree& node, size_t index)
{
    auto it = node.m_Children.begin();
    std::advance(it, index);
    return *it;
}

int gErrors = 0;
void CountErrors(LogType type, const char* format, va_list)
{
    if (type == LogType_Error)
        gErrors++;
}

// Writes a stored node in the metadata layout of format version 9 (all fields present).
void WriteNode(std::vector<uint8_t>& out, const char* type, const char* name, int32_t byteSize, int32_t childCount,
               bool bigEndian = false)
{
    auto word = [&](int32_t value) {
        uint32_t v = uint32_t(value);
        if (bigEndian)
            v = __builtin_bswap32(v);
        out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
    };
    out.insert(out.end(), type, type + strlen(type) + 1);
    out.insert(out.end(), name, name + strlen(name) + 1);
    word(byteSize);
    word(0); // index
    word(0); // is-array
    word(1); // version
    word(0); // meta flags
    word(childCount);
}
}

TEST(TypeTreeGenerator, SizesFlagsIndicesAndOffsets)
{
    Outer outer;
    TypeTree tree = GenerateFixtureTypeTree(outer, "Outer");
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "Outer");
    EXPECT_EQ(tree.m_ByteSize, -1);
    EXPECT_EQ(tree.m_Index, 0);
    EXPECT_EQ(tree.m_ByteOffset, 0);
    ASSERT_EQ(tree.m_Children.size(), 5u);

    const TypeTree& flag = Child(tree, 0);
    EXPECT_EQ(flag.m_Type, "UInt8");
    EXPECT_EQ(flag.m_ByteSize, 1);
    EXPECT_EQ(flag.m_MetaFlag, uint32_t(kHiddenFieldFlag | kAlignBytesFlag)); // the align step marks it
    EXPECT_EQ(flag.m_ByteOffset, int32_t(offsetof(Outer, flag)));
    EXPECT_EQ(Child(tree, 1).m_ByteOffset, int32_t(offsetof(Outer, value)));

    // A structure holding a string has no fixed size and carries 0x8000 up to the root.
    const TypeTree& inner = Child(tree, 2);
    EXPECT_EQ(inner.m_ByteSize, -1);
    EXPECT_TRUE(inner.m_MetaFlag & kAnyChildUsesAlignBytesFlag);
    EXPECT_TRUE(tree.m_MetaFlag & kAnyChildUsesAlignBytesFlag);
    const TypeTree& name = Child(inner, 1);
    EXPECT_EQ(name.m_Type, "string");
    EXPECT_EQ(name.m_ByteSize, -1);
    const TypeTree& array = Child(name, 0);
    EXPECT_EQ(array.m_Name, "Array");
    EXPECT_EQ(array.m_IsArray, 1);
    EXPECT_TRUE(array.m_MetaFlag & kAlignBytesFlag);
    EXPECT_EQ(Child(array, 0).m_Name, "size");
    EXPECT_EQ(Child(array, 1).m_Type, "char");

    // Array elements are described from a temporary: no byte offset.
    const TypeTree& data = Child(Child(Child(tree, 3), 0), 1);
    EXPECT_EQ(data.m_Type, "Vector3f");
    EXPECT_EQ(data.m_ByteSize, 12);
    EXPECT_EQ(data.m_ByteOffset, -1);
    EXPECT_TRUE(data.m_MetaFlag & kTransferUsingFlowMappingStyle);
    EXPECT_EQ(Child(Child(tree, 3), 0).m_ByteOffset, -1);

    // Pre-order numbering.
    std::vector<int32_t> indices;
    std::function<void(const TypeTree&)> walk = [&](const TypeTree& node) {
        indices.push_back(node.m_Index);
        for (const TypeTree& child : node.m_Children)
            walk(child);
    };
    walk(tree);
    for (size_t i = 0; i < indices.size(); i++)
        EXPECT_EQ(indices[i], int32_t(i));

    // With the option, flagged nodes get -1 and the numbering of the others stays consecutive.
    TypeTree ignoring = GenerateFixtureTypeTree(outer, "Outer", kIgnoreIndexingOfFlaggedNodes);
    EXPECT_EQ(Child(ignoring, 4).m_Index, -1);
    EXPECT_EQ(Child(ignoring, 3).m_Index, Child(tree, 3).m_Index);
}

TEST(TypeTree, EqualsComparesOnlyTheLayout)
{
    Outer outer;
    TypeTree a = GenerateFixtureTypeTree(outer, "Outer");
    TypeTree b = a;
    EXPECT_EQ(Child(b, 0).m_Father, &b); // copies re-parent their children
    Child(b, 1).m_Index = 77;
    Child(b, 1).m_IsArray = 1;
    Child(b, 1).m_MetaFlag |= kHiddenFieldFlag | kAnyChildUsesAlignBytesFlag;
    Child(b, 1).m_ByteOffset = 3;
    EXPECT_TRUE(TypeTree::Equals(a, b));

    TypeTree aligned = a;
    Child(aligned, 1).m_MetaFlag |= kAlignBytesFlag;
    EXPECT_FALSE(TypeTree::Equals(a, aligned));
    TypeTree versioned = a;
    Child(versioned, 2).m_Version = 2;
    EXPECT_FALSE(TypeTree::Equals(a, versioned));
    TypeTree renamed = a;
    Child(renamed, 4).m_Name = "m_Other";
    EXPECT_FALSE(TypeTree::Equals(a, renamed));

    TypeTreePair pair;
    pair.SetStored(std::make_unique<TypeTree>(a));
    EXPECT_FALSE(pair.IsEqual());
    pair.SetCurrent(std::make_unique<TypeTree>(b));
    EXPECT_TRUE(pair.IsEqual());
    pair.SetCurrent(std::make_unique<TypeTree>(aligned));
    EXPECT_FALSE(pair.IsEqual());
}

TEST(TypeTree, FindNodeByPath)
{
    Outer outer;
    TypeTree tree = GenerateFixtureTypeTree(outer, "Outer");
    const TypeTree* a = FindTypeTreeNodeByPath(tree, "m_Inner.a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_ByteOffset, int32_t(offsetof(Outer, inner) + offsetof(Inner, a)));
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Inner.b"), nullptr);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Inne.a"), nullptr);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Value"), &Child(tree, 1));
}

TEST(TypeTree, StoredNodesReadInEveryFormat)
{
    // Format 9 (all fields) little- and big-endian; format 3 has no index and no flags; format 2
    // has an extra dropped word before the index.
    for (bool bigEndian : {false, true})
    {
        std::vector<uint8_t> bytes;
        WriteNode(bytes, "Outer", "Base", -1, 1, bigEndian);
        WriteNode(bytes, "SInt32", "m_A", 4, 0, bigEndian);
        TypeTree tree;
        const uint8_t* cursor = bytes.data();
        bool ok = bigEndian ? ReadTypeTreeNodeSwapped(tree, cursor, bytes.data() + bytes.size(), 9)
                            : ReadTypeTreeNode(tree, cursor, bytes.data() + bytes.size(), 9);
        ASSERT_TRUE(ok);
        EXPECT_EQ(cursor, bytes.data() + bytes.size());
        ASSERT_EQ(tree.m_Children.size(), 1u);
        EXPECT_EQ(tree.m_Children.front().m_Type, "SInt32");
        EXPECT_EQ(tree.m_Children.front().m_ByteSize, 4);
        EXPECT_EQ(tree.m_Children.front().m_Father, &tree);
    }

    std::vector<uint8_t> v3 = HexBytes("41 00 42 00  04000000 00000000 02000000 00000000");
    TypeTree old;
    const uint8_t* cursor = v3.data();
    ASSERT_TRUE(ReadTypeTreeNode(old, cursor, v3.data() + v3.size(), 3));
    EXPECT_EQ(old.m_Type, "A");
    EXPECT_EQ(old.m_Version, 2);
    EXPECT_EQ(old.m_Index, -1);

    std::vector<uint8_t> v2 = HexBytes("41 00 42 00  04000000 99999999 05000000 01000000 01000000 40000000 00000000");
    TypeTree older;
    cursor = v2.data();
    ASSERT_TRUE(ReadTypeTreeNode(older, cursor, v2.data() + v2.size(), 2));
    EXPECT_EQ(older.m_Index, 5);
    EXPECT_EQ(older.m_IsArray, 1);
    EXPECT_EQ(older.m_MetaFlag, 0x40u);
}

TEST(TypeTree, StoredTreeLimits)
{
    AddLogListener(&CountErrors);
    auto chain = [](int depth) {
        std::vector<uint8_t> bytes;
        for (int level = 1; level <= depth; level++)
            WriteNode(bytes, "T", "n", 4, level < depth ? 1 : 0);
        return bytes;
    };
    auto read = [](const std::vector<uint8_t>& bytes) {
        TypeTree tree;
        const uint8_t* cursor = bytes.data();
        return ReadTypeTreeNode(tree, cursor, bytes.data() + bytes.size(), 9);
    };
    auto wide = [](int32_t children) {
        std::vector<uint8_t> bytes;
        WriteNode(bytes, "T", "root", -1, children);
        for (int32_t i = 0; i < children && i < 6000; i++)
            WriteNode(bytes, "SInt32", "x", 4, 0);
        return bytes;
    };

    EXPECT_TRUE(read(chain(50)));
    EXPECT_EQ(gErrors, 0);
    EXPECT_FALSE(read(chain(51)));
    EXPECT_EQ(gErrors, 1);
    EXPECT_TRUE(read(wide(5000)));
    EXPECT_FALSE(read(wide(5001)));
    EXPECT_FALSE(read(wide(-1)));
    EXPECT_EQ(gErrors, 3);

    // Truncated metadata fails instead of reading past its end.
    std::vector<uint8_t> truncated = chain(3);
    truncated.resize(truncated.size() - 2);
    EXPECT_FALSE(read(truncated));
    ClearLogListeners();
}

TEST(TypeTree, InvalidHeaderMessage)
{
    struct Capture
    {
        static std::string& Text()
        {
            static std::string text;
            return text;
        }
        static void Listen(LogType, const char* format, va_list args)
        {
            char buffer[512];
            vsnprintf(buffer, sizeof(buffer), format, args);
            Text() = buffer;
        }
    };
    AddLogListener(&Capture::Listen);
    std::vector<uint8_t> bytes;
    WriteNode(bytes, "T", "root", -1, 5001);
    TypeTree tree;
    const uint8_t* cursor = bytes.data();
    EXPECT_FALSE(ReadTypeTreeNode(tree, cursor, bytes.data() + bytes.size(), 9));
    EXPECT_EQ(Capture::Text(), "Fatal error while reading file. Header is invalid!\n\n");
    ClearLogListeners();
}
