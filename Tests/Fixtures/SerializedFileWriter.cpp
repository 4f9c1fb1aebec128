/*
 * Builds serialized files of several format versions in memory or on disk, with the test classes
 * and the reference mapping needed to fill them. Objects are first written to bytes together with
 * a type tree of their layout; Build then places them, writes the metadata that points at them
 * and, for big-endian files, swaps each object's bytes by walking its tree. Test classes have to
 * be registered before objects of them are used, and references need a live mapping to turn
 * instance IDs into file and path IDs. The hex strings at the end are files laid out by hand,
 * independent of the writer.
 */
#include "Tests/Fixtures/SerializedFileWriter.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"

// --- Test classes ------------------------------------------------------------------------------

template<class T>
void SerializedFileTestObject::Transfer(T& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Flag, "m_Flag");
    transfer.Transfer(m_Byte, "m_Byte");
    // The two one-byte fields before this would leave m_Short off a four-byte boundary. The
    // position and order of these calls are part of the stored layout, since reading and writing
    // run the same function.
    transfer.Align();
    transfer.Transfer(m_Short, "m_Short");
    transfer.Align();
    transfer.Transfer(m_Int, "m_Int");
    transfer.Transfer(m_Long, "m_Long");
    transfer.Transfer(m_Float, "m_Float");
    transfer.Transfer(m_Double, "m_Double");
    transfer.Transfer(m_Text, "m_Text");
    transfer.Transfer(m_Ints, "m_Ints");
    transfer.Transfer(m_Strings, "m_Strings");
    transfer.Transfer(m_Map, "m_Map");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Color, "m_Color");
    transfer.Transfer(m_Color32, "m_Color32");
    transfer.Transfer(m_Points, "m_Points");
    transfer.TransferTypelessData(m_Blob, "m_Blob");
    transfer.Transfer(m_Reference, "m_Reference");
}
IMPLEMENT_OBJECT_SERIALIZE(SerializedFileTestObject)

void SerializedFileTestObject::Reset()
{
    // Each value set here differs from the one Fill sets, so a field that a read leaves out shows
    // up in SameFields. m_Name is not touched.
    m_Flag = false;
    m_Byte = 0;
    m_Short = 0;
    m_Int = -1;
    m_Long = 0;
    m_Float = 0.5f;
    m_Double = 0;
    m_Text = "reset";
    m_Ints.clear();
    m_Strings.clear();
    m_Map.clear();
    m_Position = Vector3f(0, 0, 0);
    m_Color = ColorRGBA(0, 0, 0, 0);
    m_Color32 = Color32(0, 0, 0, 0);
    m_Points.clear();
    m_Blob.clear();
    m_Reference = PPtr<Object>();
}

void SerializedFileTestObject::Fill()
{
    // Multi-byte numbers such as 0x0123456789ABCDEF have distinct bytes, so a wrong byte order
    // changes them. The empty string, the five-character string and the five-byte blob exercise
    // lengths that are not multiples of four.
    m_Name = "Filled";
    m_Flag = true;
    m_Byte = 0xAB;
    m_Short = -1234;
    m_Int = -123456789;
    m_Long = 0x0123456789ABCDEFull;
    m_Float = 3.25f;
    m_Double = -1.0 / 3.0;
    m_Text = "hello";
    m_Ints = {1, -2, 0x01020304};
    m_Strings = {"a", "", "abcde"};
    m_Map = {{"one", 1}, {"two", 0x0A0B0C0D}};
    m_Position = Vector3f(1.5f, -2.25f, 1e20f);
    m_Color = ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f);
    m_Color32 = Color32(1, 2, 3, 4);
    m_Points = {Vector3f(1, 2, 3), Vector3f(-4, 0.5f, 7)};
    m_Blob = {9, 8, 7, 6, 5};
    m_Reference = PPtr<Object>(1000 * 1 + 2 * 17); // file ID 1, path ID 17
}

bool SerializedFileTestObject::SameFields(const SerializedFileTestObject& o) const
{
    // m_Float and m_Double are compared exactly, so a round trip has to keep every bit of values
    // such as -1.0 / 3.0.
    return m_Name == o.m_Name && m_Flag == o.m_Flag && m_Byte == o.m_Byte && m_Short == o.m_Short && m_Int == o.m_Int &&
           m_Long == o.m_Long && m_Float == o.m_Float && m_Double == o.m_Double && m_Text == o.m_Text &&
           m_Ints == o.m_Ints && m_Strings == o.m_Strings && m_Map == o.m_Map && m_Position == o.m_Position &&
           m_Color == o.m_Color && m_Color32 == o.m_Color32 && m_Points == o.m_Points && m_Blob == o.m_Blob &&
           m_Reference == o.m_Reference;
}

// Shared by all leaves and called in the middle of a read; it stays set until someone clears it,
// so a test that installs it should put null back.
void (*SerializedFileTestLeaf::s_OnRead)() = nullptr;

template<class T>
void SerializedFileTestLeaf::Transfer(T& transfer)
{
    Super::Transfer(transfer);
    // The flags are recorded before the hook runs, and at that moment m_Value and m_Scale still
    // hold their values from before the read.
    if (transfer.IsReading())
    {
        m_LastReadOptions = transfer.GetFlags();
        if (s_OnRead != nullptr)
            s_OnRead();
    }
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_Scale, "m_Scale");
}
IMPLEMENT_OBJECT_SERIALIZE(SerializedFileTestLeaf)

template<class T>
void SerializedFileTestImageUser::Transfer(T& transfer)
{
    Super::Transfer(transfer);
    // The stored form differs by direction. A direct write emits only the sample count and
    // m_ImageOffset, so the samples have to be put into the main resource image separately and the
    // offset set beforehand. A direct read selects that image before transferring m_Samples. Other
    // transfers see m_Samples as an ordinary field.
    if constexpr (std::is_same_v<T, DirectBinaryRead> || std::is_same_v<T, DirectBinaryReadSwapped>)
    {
        transfer.SetActiveResourceImage(kMainResourceImage);
        transfer.Transfer(m_Samples, "m_Samples");
    }
    else if constexpr (std::is_same_v<T, DirectBinaryWrite>)
    {
        int32_t count = int32_t(m_Samples.size());
        transfer.Transfer(count, "size");
        transfer.Transfer(m_ImageOffset, "offset");
    }
    else
        transfer.Transfer(m_Samples, "m_Samples");
}
IMPLEMENT_OBJECT_SERIALIZE(SerializedFileTestImageUser)

void EnsureSerializedFileTestClasses()
{
    // Later calls return at once, so each test can call this without registering the classes
    // twice.
    static bool done = false;
    if (done)
        return;
    RegisterAllClasses();
    RegisterClassCallbacks(SerializedFileTestObject::kClassID, &RegisterClassOfType<SerializedFileTestObject>, nullptr,
                           nullptr);
    RegisterClassCallbacks(SerializedFileTestLeaf::kClassID, &RegisterClassOfType<SerializedFileTestLeaf>, nullptr, nullptr);
    RegisterClassCallbacks(SerializedFileTestImageUser::kClassID, &RegisterClassOfType<SerializedFileTestImageUser>, nullptr,
                           nullptr);
    // Runs last so that the callbacks of the test classes are already registered when the registry
    // is set up.
    Object::InitializeClassRegistry();
    done = true;
}

FixtureReferenceMapping::FixtureReferenceMapping()
{
    // The mapping installs itself for the whole process, so it must outlive the reads and writes
    // that resolve references through it.
    SetObjectPersistence(this);
}

FixtureReferenceMapping::~FixtureReferenceMapping()
{
    // Clears the persistence instead of restoring an earlier one: when two mappings overlap, the
    // end of either leaves none installed.
    SetObjectPersistence(nullptr);
}

InstanceID FixtureReferenceMapping::LocalIdentifierToInstanceID(int fileID, LocalIdentifierInFile pathID)
{
    // Path ID 0 is the null reference in any file. Otherwise file 1 and path 17 give 1000 + 34 =
    // 1034. Path IDs must stay below 500, since 500 * 2 would already carry into the file part.
    return pathID == 0 ? 0 : InstanceID(fileID * 1000 + pathID * 2);
}

void FixtureReferenceMapping::InstanceIDToLocalIdentifier(InstanceID id, int& fileID, LocalIdentifierInFile& pathID)
{
    // Undoes the formula above: 1034 / 1000 is file 1, and the remainder 34 / 2 is path 17.
    // Instance ID 0 gives file 0 and path 0.
    fileID = id / 1000;
    pathID = id % 1000 / 2;
}

// --- Byte swapping by type tree ----------------------------------------------------------------

namespace
{
// Walks the tree and the bytes in step, reversing each scalar in place and moving position past
// it. Returns false as soon as the layout and the bytes disagree, which can leave the buffer
// partly swapped.
bool SwapNode(const TypeTree& node, std::vector<uint8_t>& bytes, size_t& position)
{
    if (node.m_IsArray)
    {
        // The subtraction is unsigned but cannot wrap, because a node returns true only while
        // position is within the buffer.
        if (bytes.size() - position < 4 || node.m_Children.size() != 2)
            return false;
        int32_t count;
        // The count is read before its bytes are reversed, since the loop below needs it in host
        // order. A negative count runs no iterations.
        memcpy(&count, &bytes[position], 4);
        std::reverse(bytes.begin() + position, bytes.begin() + position + 4);
        position += 4;
        // The array's first child describes the count, which is handled above; only the last
        // child, the element, is walked.
        const TypeTree& element = node.m_Children.back();
        for (int32_t i = 0; i < count; i++)
        {
            if (!SwapNode(element, bytes, position))
                return false;
        }
    }
    else if (node.m_Type == "ColorRGBA" && node.m_Children.size() == 1 && node.m_Children.front().m_Name == "rgba")
    {
        // The four colour bytes are stored in their own order in either byte order.
        if (bytes.size() - position < 4)
            return false;
        position += 4;
    }
    else if (node.m_Children.empty())
    {
        // A size of 0 passes and moves nothing. A negative size turns into a huge unsigned number
        // and is refused like any other odd width.
        size_t size = size_t(node.m_ByteSize);
        if ((size != 0 && size != 1 && size != 2 && size != 4 && size != 8) || bytes.size() - position < size)
            return false;
        std::reverse(bytes.begin() + position, bytes.begin() + position + size);
        position += size;
    }
    else
    {
        for (const TypeTree& child : node.m_Children)
        {
            if (!SwapNode(child, bytes, position))
                return false;
        }
    }
    // Padding is counted from the start of the object, so position 5 moves to 8. The step can go
    // past the end of the buffer, which the return below reports as a failure.
    if (node.m_MetaFlag & kAlignBytesFlag)
        position = (position + 3) & ~size_t(3);
    return position <= bytes.size();
}

// Integers and strings of the metadata in the file's byte order.
class MetadataSink
{
public:
    MetadataSink(std::vector<uint8_t>& out, bool bigEndian) : m_Out(out), m_BigEndian(bigEndian) {}

    template<class T>
    void Put(T value)
    {
        uint8_t raw[sizeof(T)];
        memcpy(raw, &value, sizeof(T));
        // The copied bytes are in host order, so reversing them gives big-endian output on a
        // little-endian host.
        if (m_BigEndian)
            std::reverse(raw, raw + sizeof(T));
        m_Out.insert(m_Out.end(), raw, raw + sizeof(T));
    }
    void PutString(const std::string& text)
    {
        m_Out.insert(m_Out.end(), text.begin(), text.end());
        // Strings end with a zero byte and have no length or padding, so an empty one takes one
        // byte.
        m_Out.push_back(0);
    }

private:
    std::vector<uint8_t>& m_Out;
    bool m_BigEndian;
};

// The stored-node layout of a format version.
void WriteTypeTreeNode(MetadataSink& out, const TypeTree& node, int version)
{
    // Nodes are stored depth first: a node, its child count, then each child's whole subtree.
    // After the two strings come 24 bytes in version 4; version 2 has an extra zero word and so
    // 28, and version 3 leaves out the index and the flags and so has 16.
    out.PutString(node.m_Type);
    out.PutString(node.m_Name);
    out.Put<int32_t>(node.m_ByteSize);
    if (version == 2)
        out.Put<int32_t>(0);
    if (version != 3)
        out.Put<int32_t>(node.m_Index);
    out.Put<int32_t>(node.m_IsArray);
    out.Put<int32_t>(node.m_Version);
    if (version != 3)
        out.Put<uint32_t>(node.m_MetaFlag);
    out.Put<int32_t>(int32_t(node.m_Children.size()));
    for (const TypeTree& child : node.m_Children)
        WriteTypeTreeNode(out, child, version);
}

// Overwrites four bytes that must already exist in the buffer.
void PutBigEndian32(std::vector<uint8_t>& out, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out[offset + i] = uint8_t(value >> (24 - 8 * i));
}

// Rounds a non-negative value up to a multiple: 20 with alignment 8 gives 24, and 24 stays 24.
int64_t Align(int64_t value, int64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}
} // namespace

std::vector<uint8_t> WriteTypeTreeBytes(const TypeTree& tree, int formatVersion, bool bigEndian)
{
    std::vector<uint8_t> bytes;
    MetadataSink out(bytes, bigEndian);
    WriteTypeTreeNode(out, tree, formatVersion);
    return bytes;
}

bool SwapObjectBytesByTypeTree(const TypeTree& tree, std::vector<uint8_t>& bytes)
{
    size_t position = 0;
    // Leftover bytes count as a failure too, so a tree that describes only the start of an object
    // is refused.
    return SwapNode(tree, bytes, position) && position == bytes.size();
}

// --- The writer --------------------------------------------------------------------------------

SerializedFileWriter::ObjectRecord& SerializedFileWriter::AddObject(Object& object, LocalIdentifierInFile pathID)
{
    // The bytes and the layout come from the same object, so they match when Build later swaps one
    // by the other.
    std::vector<uint8_t> bytes;
    MemoryStreamCacher stream(bytes);
    DirectBinaryWrite writer(writeOptions);
    writer.GetWriter().Init(stream, writeOptions);
    object.VirtualTransfer(writer);
    // Completes the cached writing before the bytes are moved into the record.
    writer.GetWriter().CompleteWriting();

    TypeTree layout;
    GenerateTypeTreeOfObject(object, layout, 0);
    return AddObjectBytes(pathID, object.GetClassID(), object.GetClassID(), std::move(bytes), &layout);
}

SerializedFileWriter::ObjectRecord& SerializedFileWriter::AddObjectBytes(LocalIdentifierInFile pathID, int classID,
                                                                         int32_t typeID, std::vector<uint8_t> bytes,
                                                                         const TypeTree* layout)
{
    // Without a layout the bytes go into the file unchanged, even a big-endian one, and the object
    // adds no type tree. The returned record lets the caller adjust the stored fields before
    // Build.
    ObjectRecord record;
    record.pathID = pathID;
    record.classID = int16_t(classID);
    record.typeID = typeID;
    record.bytes = std::move(bytes);
    if (layout != nullptr)
        record.layout = *layout;
    m_Objects.push_back(std::move(record));
    return m_Objects.back();
}

void SerializedFileWriter::SetTypeTree(int32_t typeID, const TypeTree& tree)
{
    // Keeps one tree per type, the latest. It affects only the metadata: swapping still uses each
    // object's own layout, so the stored tree can differ from the bytes on purpose.
    for (auto& entry : m_TypeTrees)
    {
        if (entry.first == typeID)
        {
            entry.second = tree;
            return;
        }
    }
    m_TypeTrees.emplace_back(typeID, tree);
}

uint32_t SerializedFileWriter::AddResourceImageBytes(ResourceImageKind kind, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t>& image = m_Images[kind];
    // Each addition starts at a multiple of 16: after 5 bytes the next one begins at 16, with
    // zeros between. The returned offset is what an object stores to find its data.
    uint32_t offset = uint32_t(Align(int64_t(image.size()), 16));
    image.resize(offset);
    image.insert(image.end(), bytes.begin(), bytes.end());
    return offset;
}

const char* SerializedFileWriter::ResourceImageSuffix(ResourceImageKind kind)
{
    switch (kind)
    {
    case kMainResourceImage: return "resourceImage";
    case kGPUResourceImage: return "gpuResourceImage";
    case kStreamingResourceImage: return "streamingResourceImage";
    default: return "";
    }
}

// Expects one start per object, in the order of m_Objects. The version checks follow the format's
// growth, so each field appears only in the versions that have it.
std::vector<uint8_t> SerializedFileWriter::BuildMetadata(const std::vector<int64_t>& byteStarts) const
{
    std::vector<uint8_t> metadata;
    MetadataSink out(metadata, bigEndian);
    const int version = formatVersion;
    if (version >= 7)
        out.PutString(engineVersion);
    if (version >= 8)
        out.Put<int32_t>(targetPlatform);

    // The stored trees: the one set for a type, else the layout of its first object.
    std::vector<std::pair<int32_t, const TypeTree*>> trees;
    if (storeTypeTrees)
    {
        auto add = [&trees](int32_t typeID, const TypeTree* tree) {
            for (auto& entry : trees)
            {
                if (entry.first == typeID)
                    return;
            }
            // The list holds pointers into m_TypeTrees and m_Objects, which stay unchanged during
            // this const method.
            trees.emplace_back(typeID, tree);
        };
        for (const auto& entry : m_TypeTrees)
            add(entry.first, &entry.second);
        for (const ObjectRecord& object : m_Objects)
        {
            if (object.layout)
                add(object.typeID, &*object.layout);
        }
    }
    // Written even when no trees are stored, as a count of 0.
    out.Put<int32_t>(int32_t(trees.size()));
    for (const auto& entry : trees)
    {
        out.Put<int32_t>(entry.first);
        WriteTypeTreeNode(out, *entry.second, version);
    }

    // Formats before 7 have no flag for long IDs, so they get 32-bit IDs whatever longPathIDs
    // says. The narrowing drops the high half: 0x100000002 would be stored as 2.
    const bool writeLongIDs = longPathIDs && version >= 7;
    if (version >= 7)
        out.Put<int32_t>(writeLongIDs ? 1 : 0);
    out.Put<int32_t>(int32_t(m_Objects.size()));
    for (size_t i = 0; i < m_Objects.size(); i++)
    {
        const ObjectRecord& object = m_Objects[i];
        if (writeLongIDs)
            out.Put<int64_t>(object.pathID);
        else
            out.Put<int32_t>(int32_t(object.pathID));
        // storedStart and storedSize change only what the metadata claims; the bytes still go to
        // byteStarts[i], so a test can describe an object wrongly without moving it.
        out.Put<int32_t>(object.storedStart ? *object.storedStart : int32_t(byteStarts[i]));
        out.Put<int32_t>(object.storedSize ? *object.storedSize : int32_t(object.bytes.size()));
        out.Put<int32_t>(object.typeID);
        out.Put<int16_t>(object.classID);
        out.Put<int16_t>(object.isDestroyed);
    }

    out.Put<int32_t>(int32_t(externalReferences.size()));
    for (const ExternalReference& reference : externalReferences)
    {
        if (version >= 6)
            out.PutString(reference.assetPath);
        if (version >= 5)
        {
            for (uint32_t word : reference.guid.data)
                out.Put<uint32_t>(word);
            out.Put<int32_t>(reference.type);
        }
        out.PutString(reference.pathName);
    }
    if (version >= 5)
        out.PutString(userInformation);
    return metadata;
}

std::vector<uint8_t> SerializedFileWriter::Build() const
{
    // Format 9 is laid out as header, metadata, objects; older formats as header, objects, a
    // byte-order marker, metadata. Positions are settled before the metadata because it records
    // them, and in format 9 they are relative to the data offset, so they do not depend on the
    // metadata's size.
    const bool version9 = formatVersion >= 9;
    // Objects start 8-aligned: in format 9 from the data offset, else from the file start after
    // the header.
    std::vector<int64_t> byteStarts;
    int64_t position = version9 ? 0 : SerializedFileHeader::kSize;
    for (const ObjectRecord& object : m_Objects)
    {
        position = Align(position, 8);
        byteStarts.push_back(position);
        position += int64_t(object.bytes.size());
    }
    const int64_t dataEnd = position;
    const std::vector<uint8_t> metadata = BuildMetadata(byteStarts);

    std::vector<uint8_t> file(SerializedFileHeader::kSize, 0);
    int64_t dataStart;
    uint32_t metadataSize;
    if (version9)
    {
        metadataSize = uint32_t(metadata.size());
        file.insert(file.end(), metadata.begin(), metadata.end());
        // With 83 bytes of metadata after a 20-byte header, 103 rounds up to 112. A dataOffset set
        // by the caller is used as it is, so a value inside the metadata makes the objects
        // overwrite it.
        dataStart = dataOffset != 0 ? int64_t(dataOffset) : Align(int64_t(file.size()), 16);
        file[16] = bigEndian ? 1 : 0;
    }
    else
    {
        // The extra byte is the byte-order marker that precedes the metadata.
        metadataSize = uint32_t(metadata.size() + 1);
        dataStart = 0;
    }
    // Makes room for the objects before they are copied in, with zeros in the gaps. Taking the
    // larger size keeps the metadata whole when dataOffset is small.
    file.resize(size_t(std::max<int64_t>(int64_t(file.size()), dataStart + dataEnd)), 0);
    for (size_t i = 0; i < m_Objects.size(); i++)
    {
        // Works on a copy, so the writer's records stay in host order and Build can run again.
        std::vector<uint8_t> bytes = m_Objects[i].bytes;
        if (bigEndian && m_Objects[i].layout && !SwapObjectBytesByTypeTree(*m_Objects[i].layout, bytes))
            return {};
        std::copy(bytes.begin(), bytes.end(), file.begin() + dataStart + byteStarts[i]);
    }
    if (!version9)
    {
        file.push_back(bigEndian ? 1 : 0);
        file.insert(file.end(), metadata.begin(), metadata.end());
    }

    // The header is filled last, when the total size is known, and is big-endian even in
    // little-endian files.
    PutBigEndian32(file, 0, metadataSize);
    PutBigEndian32(file, 4, uint32_t(file.size()));
    PutBigEndian32(file, 8, uint32_t(formatVersion));
    PutBigEndian32(file, 12, version9 ? uint32_t(dataStart) : 0);
    return file;
}

bool SerializedFileWriter::WriteFiles(const std::string& path) const
{
    std::vector<uint8_t> file = Build();
    if (!WriteBytesToFile(file.data(), int64_t(file.size()), path))
        return false;
    for (int kind = 0; kind < kResourceImageCount; kind++)
    {
        // An image without bytes gets no file. When a later write fails, the files already written
        // stay on disk.
        const std::vector<uint8_t>& image = m_Images[kind];
        if (!image.empty() &&
            !WriteBytesToFile(image.data(), int64_t(image.size()),
                              path + "." + ResourceImageSuffix(ResourceImageKind(kind))))
            return false;
    }
    return true;
}

std::vector<uint8_t*> LayIntoMemoryBlocks(const std::vector<uint8_t>& file, int64_t startOffset,
                                          std::vector<std::vector<uint8_t>>& storage)
{
    // The returned pointers refer to storage, so the caller must keep it alive and unresized while
    // they are in use; its earlier contents are replaced. Bytes before startOffset are zero. A
    // two-byte file starting at blockSize - 1 takes two blocks, with one byte in each.
    const int64_t blockSize = MemoryBlockListCacher::kBlockSize;
    const int64_t total = startOffset + int64_t(file.size());
    storage.assign(size_t((total + blockSize - 1) / blockSize), std::vector<uint8_t>(size_t(blockSize), 0));
    for (size_t i = 0; i < file.size(); i++)
    {
        int64_t at = startOffset + int64_t(i);
        storage[size_t(at / blockSize)][size_t(at % blockSize)] = file[i];
    }
    std::vector<uint8_t*> blocks;
    for (std::vector<uint8_t>& block : storage)
        blocks.push_back(block.data());
    return blocks;
}

// --- Hand-built files --------------------------------------------------------------------------

const char kHandBuiltVersion9Hex[] =
    // header: metadata size 83, file size 120, format 9, data offset 112, little-endian
    "00000053 00000078 00000009 00000070 00 000000"
    // engine version "3.4.0f5", platform 5, no type trees, short path IDs
    "332E342E 30663500 05000000 00000000 00000000"
    // one object: path ID 1, byte start 0, size 8, type 198, class 198, not destroyed
    "01000000 01000000 00000000 08000000 C6000000 C600 0000"
    // one external reference: asset path "", GUID 1 2 3 4, type 3, "ref.assets"
    "01000000 00 01000000 02000000 03000000 04000000 03000000 7265662E 61737365 747300"
    // user information "ui"
    "756900"
    // padding to the data offset, then the leaf: m_Value 7, m_Scale 1.5
    "00000000 00000000 00"
    "07000000 0000C03F";

// The sizes add up as 20 bytes of header, 4 of padding, 8 for the leaf and 180 of metadata
// including the marker: 212.
const char kHandBuiltVersion4Hex[] =
    // header: metadata size 180, file size 212, format 4, data offset 0, reserved
    "000000B4 000000D4 00000004 00000000 00000000"
    // padding, then the leaf at byte 24 (big-endian): m_Value 7, m_Scale 1.5
    "00000000 00000007 3FC00000"
    // metadata: big-endian marker, one type tree for type 198
    "01 00000001 000000C6"
    // "SerializedFileTestLeaf" "Base": size 8, index 0, not an array, version 1, flags 0, 2 children
    "53657269 616C697A 65644669 6C655465 73744C65 616600 42617365 00"
    "00000008 00000000 00000000 00000001 00000000 00000002"
    // "SInt32" "m_Value": size 4, index 1, version 1, no children
    "53496E74 333200 6D5F5661 6C756500 00000004 00000001 00000000 00000001 00000000 00000000"
    // "float" "m_Scale": size 4, index 2, version 1, no children
    "666C6F61 7400 6D5F5363 616C6500 00000004 00000002 00000000 00000001 00000000 00000000"
    // one object: path ID 2, byte start 24, size 8, type 198, class 198, not destroyed
    "00000001 00000002 00000018 00000008 000000C6 00C6 0000"
    // one external reference: "library/other"
    "00000001 6C696272 6172792F 6F746865 7200";

// The sizes add up as 20 + 4 + 16 + 74 = 114. The first path ID needs more than 32 bits, so a
// reader that keeps only the low half would see 2.
const char kHandBuiltVersion7LongIDsHex[] =
    // header: metadata size 74, file size 114, format 7, data offset 0, reserved
    "0000004A 00000072 00000007 00000000 00000000"
    // padding, then two leaves at bytes 24 and 32: (7, 1.5) and (9, 1.5)
    "00000000 07000000 0000C03F 09000000 0000C03F"
    // metadata: little-endian marker, engine version "3.4.0f5", no type trees, long path IDs
    "00 332E342E 30663500 00000000 01000000"
    // two objects: path ID 0x100000002 at byte 24 and path ID 3 at byte 32, size 8, type and class 198
    "02000000 02000000 01000000 18000000 08000000 C6000000 C600 0000"
    "03000000 00000000 20000000 08000000 C6000000 C600 0000"
    // no external references, empty user information
    "00000000 00";
