/*
 * Records an object's layout by running its transfer function against a visitor that builds nodes
 * instead of moving data. BeginTransfer adds a child under m_Active and descends into it, the
 * field's own transfer fills it, and EndTransfer climbs back, adding the child's size to its
 * father. Each begin needs its matching end, or later fields land under the wrong node.
 */
#include "Runtime/Serialize/TransferFunctions/TypeTreeGenerator.h"

TypeTreeGenerator::TypeTreeGenerator(TypeTree& root, uint32_t options, const void* objectBase, size_t objectSize)
    : TransferBase(options), m_Root(root), m_ObjectBase(static_cast<const char*>(objectBase)), m_ObjectSize(objectSize)
{
}

void TypeTreeGenerator::BeginTransfer(const char* name, const char* typeName, const void* address, int32_t metaFlags)
{
    TypeTree* node;
    if (m_Active != nullptr)
    {
        node = &m_Active->AddChild();
        // Flags pass from father to child, so a flagged struct marks its whole subtree. The
        // any-child bit is masked out because it describes descendants and travels upwards only.
        node->m_MetaFlag = (uint32_t(metaFlags) | m_Active->m_MetaFlag) & ~uint32_t(kAnyChildUsesAlignBytesFlag);
    }
    else
    {
        node = &m_Root;
        node->m_Father = nullptr;
        node->m_MetaFlag = uint32_t(metaFlags);
    }
    node->m_Type = typeName != nullptr ? typeName : ""; // a default element may not know its type name
    node->m_Name = name;
    node->m_ByteSize = 0;

    // Numbers are given in preorder: a father comes before its fields.
    if ((node->m_MetaFlag & kIgnoreInTypeTreeIndexing) && (m_Flags & kIgnoreIndexingOfFlaggedNodes))
        node->m_Index = -1;
    else
        node->m_Index = m_NextIndex++;

    const char* field = static_cast<const char*>(address);
    // A field 12 bytes past m_ObjectBase gets offset 12. Temporaries such as array elements lie
    // outside the object and keep the node's default offset.
    if (m_ObjectBase != nullptr && field != nullptr && field >= m_ObjectBase && field < m_ObjectBase + m_ObjectSize)
        node->m_ByteOffset = int32_t(field - m_ObjectBase);
    node->m_DirectPtr = const_cast<void*>(address);
    m_Active = node;
}

void TypeTreeGenerator::EndTransfer()
{
    TypeTree* child = m_Active;
    TypeTree* father = child->m_Father;
    if (father == nullptr)
        return;
    m_Active = father;
    // -1 means variable size and sticks: fields of 4 and 4 bytes give 8, but one array among them
    // makes the father -1.
    if (father->m_ByteSize == -1 || child->m_ByteSize == -1)
        father->m_ByteSize = -1;
    else
        father->m_ByteSize += child->m_ByteSize;
    if (child->m_MetaFlag & kAnyChildUsesAlignBytesFlag)
        father->m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
}

void TypeTreeGenerator::EndVariableSizeTransfer()
{
    m_Active->m_ByteSize = -1;
    EndTransfer();
}

void TypeTreeGenerator::BeginArrayTransfer(const char* name, const char* typeName, int32_t& size, int32_t metaFlags)
{
    BeginTransfer(name, typeName, nullptr, metaFlags);
    m_Active->m_IsArray = 1;
    Transfer(size, "size");
}

void TypeTreeGenerator::Align()
{
    // Marks the child closed last, so this must follow that child's EndTransfer.
    if (!m_Active->m_Children.empty())
    {
        m_Active->m_Children.back().m_MetaFlag |= kAlignBytesFlag;
        m_Active->m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
    }
}

void TypeTreeGenerator::TransferPPtr(InstanceID&)
{
    // The zeros only supply the type; the reference itself is not read.
    int32_t fileID = 0, pathID = 0;
    Transfer(fileID, "m_FileID", kHiddenFieldFlag);
    Transfer(pathID, "m_PathID", kHiddenFieldFlag);
}

void TypeTreeGenerator::TransferColor32(Color32& color)
{
    // The node records the colour's own address; its four bytes are never read here. A colour may
    // sit at any byte offset, so no uint32_t reference to it is formed: the node is described as
    // a uint32_t's would be.
    uint32_t layout = 0;
    BeginTransfer("rgba", SerializeTraits<uint32_t>::GetTypeString(&layout), &color, kHiddenFieldFlag);
    TransferBasicData(layout);
    EndTransfer();
}

void TypeTreeGenerator::TransferBitField(BitField& bits)
{
    Transfer(bits.m_Bits, "m_Bits");
}

void TypeTreeGenerator::BeginTypelessData(const char* name, int32_t metaFlags)
{
    BeginTransfer(name, "TypelessData", nullptr, metaFlags);
    m_Active->m_IsArray = 1;
    int32_t size = 0;
    uint8_t element = 0;
    Transfer(size, "size");
    Transfer(element, "data");
    // Ending first makes the father active again, so Align marks this block and not its "data"
    // node.
    EndVariableSizeTransfer();
    Align();
}
