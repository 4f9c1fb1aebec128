#pragma once
// A TypeTree describes the serialized layout of a class: one node per field with its name, type
// name, stream byte size (-1 when variable), layout version and meta flags, and its members as
// children. Serialized files store one tree per class; the reader compares it with the tree that
// the running code generates to choose between the streamed and the checked reader.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class TypeTree
{
public:
    typedef std::list<TypeTree> TypeTreeList;

    TypeTreeList m_Children;
    TypeTree* m_Father = nullptr; // not owned; null for a root
    std::string m_Type;
    std::string m_Name;
    int32_t m_ByteSize = -1;
    int32_t m_Index = -1;
    int32_t m_IsArray = 0;
    int32_t m_Version = 1;
    uint32_t m_MetaFlag = 0;
    // Offset of the field inside the described object, -1 when it does not lie in the object's
    // memory; and the field's address. Both only in generated trees.
    int32_t m_ByteOffset = -1;
    void* m_DirectPtr = nullptr;

    TypeTree() = default;
    TypeTree(const TypeTree& other);
    TypeTree& operator=(const TypeTree& other);

    void Clear();
    // Deep copy of names, sizes, index, array flag, version, flags and children; this node's byte
    // offset and direct pointer are kept.
    void CopyFrom(const TypeTree& other);
    // Appends an empty child whose father is this node.
    TypeTree& AddChild();

    // Equal byte size, field name, type name, version, alignment flag and children, recursively;
    // index, array flag, other meta flags, offsets and pointers do not count.
    static bool Equals(const TypeTree& a, const TypeTree& b);
};

// Reads one stored node and its children from a serialized file's metadata (integers in the
// file's byte order, names NUL-terminated) for a metadata format version. Logs and fails on a
// tree nested deeper than 50 levels, more than 5000 children or data running past the end.
bool ReadTypeTreeNode(TypeTree& node, const uint8_t*& cursor, const uint8_t* end, int formatVersion);
bool ReadTypeTreeNodeSwapped(TypeTree& node, const uint8_t*& cursor, const uint8_t* end, int formatVersion);

// The fewest bytes a stored node can take: its size when fixed, the count word of an array,
// else the sum over its children. Never negative.
int64_t MinimumStoredSize(const TypeTree& node);

// Follows the children named by each "."-separated part of the path; null when one is missing.
const TypeTree* FindTypeTreeNodeByPath(const TypeTree& root, const std::string& path);

// The stored and the current tree of one class inside a serialized file.
class TypeTreePair
{
public:
    void SetStored(std::unique_ptr<TypeTree> tree);
    void SetCurrent(std::unique_ptr<TypeTree> tree);
    const TypeTree* GetStored() const { return m_Stored.get(); }
    const TypeTree* GetCurrent() const { return m_Current.get(); }
    // True only when both trees are present and equal.
    bool IsEqual() const { return m_Equal; }

private:
    void UpdateEqual();
    std::unique_ptr<TypeTree> m_Stored;
    std::unique_ptr<TypeTree> m_Current;
    bool m_Equal = false;
};
