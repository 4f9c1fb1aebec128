/*
 * Opens a serialized file from disk or from memory blocks, checks and parses its tables, and reads
 * single objects out of it. Both initializers set the source and options and end in ReadHeader,
 * which finds the metadata and passes it to ReadMetadata in the file's byte order. That fills the
 * type trees, the object table and the external references, so an initializer must have succeeded
 * before objects are read. The object table stays sorted by path ID, since lookups by path ID are
 * binary searches. ReadObject picks one of three readers by layout and byte order.
 */
#include "Runtime/Serialize/SerializedFile.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/Word.h"

namespace
{
const char kEngineVersion[] = "3.4.0f5";
constexpr uint32_t kInvalidMetadataSize = 0xFFFFFFFFu;

// The fewest metadata bytes each record can take, to refuse counts the metadata cannot hold
// before anything is allocated for them. A stored tree is a type ID and a node of at least four
// words (two empty names may end at the metadata end).
constexpr int64_t kMinTypeTreeBytes = 4 + 16;

// Gives 1 up to format 4, 21 for format 5 and 22 from format 6. A value larger than a real record
// would refuse good files, and the result is used as a divisor, so it must stay above zero.
int64_t MinExternalReferenceBytes(int version)
{
    // The path name's NUL; from format 5 the GUID and type; from format 6 the asset path's NUL.
    return 1 + (version >= 5 ? 20 : 0) + (version >= 6 ? 1 : 0);
}

bool RefuseFile(const std::string& path, const std::string& reason)
{
    ErrorString(Format("Invalid serialized file \"%s\": %s.", path.c_str(), reason.c_str()));
    return false;
}

// Reads the metadata's integers (in the file's byte order) and strings, bounded by its end.
template<bool kSwap>
class MetadataReader
{
public:
    MetadataReader(const uint8_t* begin, const uint8_t* end) : m_Cursor(begin), m_End(end) {}

    template<class T>
    bool Read(T& value)
    {
        // The bytes left are compared, rather than an advanced pointer, so no pointer past the end
        // is formed. On failure both value and cursor stay as they were.
        if (m_End - m_Cursor < int64_t(sizeof(T)))
            return false;
        memcpy(&value, m_Cursor, sizeof(T));
        if constexpr (kSwap)
            SwapEndianBytes(value);
        m_Cursor += sizeof(T);
        return true;
    }

    // A string ends at its NUL byte or at the metadata end; the cursor moves past the NUL.
    void ReadCString(std::string& text)
    {
        const uint8_t* start = m_Cursor;
        while (m_Cursor < m_End && *m_Cursor != 0)
            m_Cursor++;
        text.assign(reinterpret_cast<const char*>(start), size_t(m_Cursor - start));
        if (m_Cursor < m_End)
            m_Cursor++;
    }

    int64_t Remaining() const { return m_End - m_Cursor; }
    // A reference, so that the type tree readers can move this reader's own position and the next
    // Read carries on behind the tree.
    const uint8_t*& Cursor() { return m_Cursor; }
    const uint8_t* End() const { return m_End; }

private:
    const uint8_t* m_Cursor;
    const uint8_t* m_End;
};
} // namespace

// The four header words are swapped whatever the endianness byte says; that byte, which needs no
// swap itself, governs the metadata and the objects.
void SerializedFileHeader::SwapBytes()
{
    m_MetadataSize = __builtin_bswap32(m_MetadataSize);
    m_FileSize = __builtin_bswap32(m_FileSize);
    m_Version = __builtin_bswap32(m_Version);
    m_DataOffset = __builtin_bswap32(m_DataOffset);
}

bool IsSupportedTargetPlatform(int platform)
{
    return (platform >= 1 && platform <= 7) || platform == 16 || platform == 17 || platform == 19;
}

void ReportMismatchedSerialization(int classID, int64_t bytesRead, int64_t bytesExpected)
{
    if (classID == ClassID::MonoBehaviour)
        ErrorString(Format("A script behaviour has a different serialization layout when loading. (Read %lld bytes but "
                           "expected %lld bytes)\nDid you #ifdef KORVU_EDITOR a section of your serialized properties "
                           "in any of your scripts?",
                           (long long)bytesRead, (long long)bytesExpected));
    else
        ErrorString(Format("Mismatched serialization in the builtin class '%s'. (Read %lld bytes but expected %lld bytes)",
                           Object::ClassNameFromID(classID).c_str(), (long long)bytesRead, (long long)bytesExpected));
}

SerializedFile::SerializedFile() = default;
SerializedFile::~SerializedFile() = default;

// The images are kept as given and may be null. When false comes back, the source and options are
// already set, but the tables may be empty or partly filled.
bool SerializedFile::InitializeRead(const std::string& path, ResourceImage* mainImage, ResourceImage* gpuImage,
                                    ResourceImage* streamingImage, int blockSize, int maxCachedBlocks, uint32_t options)
{
    m_Source = std::make_unique<FileBlockCacher>(path, blockSize, maxCachedBlocks);
    m_MainImage = mainImage;
    m_GPUImage = gpuImage;
    m_StreamingImage = streamingImage;
    m_Options = options | kSerializedFileOption;
    m_StartOffset = 0;
    m_IsMemoryFile = false;
    return ReadHeader();
}

// The length counts all the data, including what lies before startOffset, where the header begins.
// With a length of 5000 and a start offset of 1000, the header must give a file size of 4000. The
// resource images are not set here.
bool SerializedFile::InitializeMemoryRead(const std::string& path, const std::vector<uint8_t*>& blocks, int64_t length,
                                          int64_t startOffset, uint32_t options)
{
    m_Source = std::make_unique<MemoryBlockListCacher>(blocks, length);
    m_Options = options | kSerializedFileOption;
    m_StartOffset = startOffset;
    m_IsMemoryFile = true;
    return ReadHeader();
}

std::string SerializedFile::GetPathName() const
{
    return m_Source != nullptr ? m_Source->GetPathName() : std::string();
}

bool SerializedFile::ReadHeader()
{
    const std::string path = GetPathName();
    const int64_t sourceLength = m_Source->GetFileLength();
    // The range of the start offset is tested first, so the subtraction cannot go negative and the
    // header read below stays inside the data.
    if (m_StartOffset < 0 || m_StartOffset > sourceLength || sourceLength - m_StartOffset < SerializedFileHeader::kSize)
        return RefuseFile(path, "the data is shorter than the 20-byte header");

    SerializedFileHeader header;
    m_Source->DirectRead(&header, m_StartOffset, SerializedFileHeader::kSize);
    header.SwapBytes();

    if (header.m_Version == 1 || header.m_Version > kCurrentSerializedFileVersion)
        return RefuseFile(path, Format("unsupported format version %u", header.m_Version));
    if (header.m_MetadataSize == kInvalidMetadataSize)
        return RefuseFile(path, "invalid metadata size");

    const int64_t fileSize = header.m_FileSize;
    if (m_StartOffset + fileSize != sourceLength)
        return RefuseFile(path, Format("the header gives a file size of %lld bytes but the data holds %lld", (long long)fileSize,
                                       (long long)(sourceLength - m_StartOffset)));

    // metadataStart counts from the beginning of the source, but dataOffset and objectEnd count
    // from the header; ReadObject adds the start offset when it reads.
    int64_t metadataStart, metadataSize, dataOffset, objectEnd;
    uint8_t endianess = 0;
    // Format 9 puts the metadata right after the header and counts object positions from the data
    // offset. The other formats put the metadata last and count object positions from the start of
    // the header.
    if (header.m_Version == 9)
    {
        if (header.m_DataOffset > header.m_FileSize)
            return RefuseFile(path, Format("the data offset %u lies past the file size %u", header.m_DataOffset, header.m_FileSize));
        if (int64_t(header.m_MetadataSize) > fileSize - SerializedFileHeader::kSize)
            return RefuseFile(path, Format("the metadata size %u does not fit in the file size %u", header.m_MetadataSize,
                                           header.m_FileSize));
        metadataStart = m_StartOffset + SerializedFileHeader::kSize;
        metadataSize = header.m_MetadataSize;
        endianess = header.m_Endianess;
        dataOffset = header.m_DataOffset;
        objectEnd = fileSize;
    }
    else
    {
        // Zero is refused because the byte-order byte is counted in this size. With a file size of
        // 1000 and a metadata size of 200, that byte is at 800, the metadata proper is the 199
        // bytes from 801, and objects must end by 800.
        if (header.m_MetadataSize == 0 || header.m_MetadataSize > header.m_FileSize)
            return RefuseFile(path, Format("the metadata size %u does not fit in the file size %u", header.m_MetadataSize,
                                           header.m_FileSize));
        // The metadata is the end of the file; its first byte tells the byte order.
        const int64_t endianessPosition = m_StartOffset + fileSize - header.m_MetadataSize;
        m_Source->DirectRead(&endianess, endianessPosition, 1);
        metadataStart = endianessPosition + 1;
        metadataSize = int64_t(header.m_MetadataSize) - 1;
        dataOffset = 0;
        objectEnd = fileSize - header.m_MetadataSize;
    }
    if (endianess > 1)
        return RefuseFile(path, Format("invalid endianness byte %d", endianess));

    m_FormatVersion = int(header.m_Version);
    m_Endianess = endianess;

    // The metadata size was checked against the real length of the data, so the buffer is no
    // larger than the file.
    std::vector<uint8_t> metadata(static_cast<size_t>(metadataSize));
    if (metadataSize > 0)
        m_Source->DirectRead(metadata.data(), metadataStart, size_t(metadataSize));
    const uint8_t* begin = metadata.data();
    const uint8_t* end = begin + metadata.size();
    if (m_Endianess == 1)
        return ReadMetadata<true>(begin, end, dataOffset, objectEnd);
    return ReadMetadata<false>(begin, end, dataOffset, objectEnd);
}

// Parses the sections in their stored order; none has an offset of its own, so a section read with
// the wrong length shifts all that follow. Results go into the members as they are parsed, so a
// failure leaves the earlier ones filled.
template<bool kSwap>
bool SerializedFile::ReadMetadata(const uint8_t* begin, const uint8_t* end, int64_t dataOffset, int64_t objectEnd)
{
    const std::string path = GetPathName();
    const int version = m_FormatVersion;
    MetadataReader<kSwap> in(begin, end);
    auto truncated = [&path](const char* what) {
        return RefuseFile(path, Format("the metadata ends inside %s", what));
    };
    auto tooMany = [&path](const char* what, int32_t count) {
        return RefuseFile(path, Format("the %s count %d is more than the metadata can hold", what, count));
    };

    // Formats below 7 carry no engine version, so nothing fills the string that is compared after
    // the object table; such files, if they hold objects, depend on their type trees or on the
    // skip option.
    if (version >= 7)
        in.ReadCString(m_EngineVersion);

    if (version >= 8)
    {
        int32_t platform = 0;
        if (!in.Read(platform))
            return truncated("the target platform");
        m_TargetPlatform = platform;
        if (!IsSupportedTargetPlatform(platform))
        {
            ErrorString(Format("The file can not be loaded because it was created for another build target that is not "
                               "compatible with this platform.\nPlease make sure to build asset bundles using the build "
                               "target platform that it is used by.\nFile's Build target is: %d\n",
                               platform));
            return false;
        }
    }

    // Stored type trees.
    int32_t typeTreeCount = 0;
    if (!in.Read(typeTreeCount))
        return truncated("the type tree count");
    // Dividing the remaining bytes avoids a product that could overflow. With 1000 bytes left at
    // most 50 trees of 20 bytes fit, so a count of 51 is refused.
    if (typeTreeCount < 0 || typeTreeCount > in.Remaining() / kMinTypeTreeBytes)
        return tooMany("type tree", typeTreeCount);
    for (int32_t i = 0; i < typeTreeCount; i++)
    {
        int32_t typeID = 0;
        if (!in.Read(typeID))
            return truncated("a type tree");
        auto tree = std::make_unique<TypeTree>();
        bool read = kSwap ? ReadTypeTreeNodeSwapped(*tree, in.Cursor(), in.End(), version)
                          : ReadTypeTreeNode(*tree, in.Cursor(), in.End(), version);
        if (!read)
            return false;
        m_TypeTrees[typeID].SetStored(std::move(tree));
    }
    m_HasTypeTrees = typeTreeCount > 0;

    // The object table.
    int32_t longPathIDs = 0;
    if (version >= 7 && !in.Read(longPathIDs))
        return truncated("the long path IDs flag");
    int32_t objectCount = 0;
    if (!in.Read(objectCount))
        return truncated("the object count");
    // 20 bytes with short path IDs, 24 with long ones: the ID, three 4-byte fields and two 2-byte
    // ones. It has to match the reads in the loop, or the limit on the count is wrong.
    const int64_t entryBytes = (longPathIDs != 0 ? 8 : 4) + 4 * 3 + 2 * 2;
    if (objectCount < 0 || objectCount > in.Remaining() / entryBytes)
        return tooMany("object", objectCount);
    m_Objects.clear();
    m_Objects.reserve(size_t(objectCount));
    for (int32_t i = 0; i < objectCount; i++)
    {
        ObjectTableEntry entry;
        int32_t byteStart = 0, byteSize = 0;
        bool read;
        if (longPathIDs != 0)
        {
            int64_t pathID = 0;
            read = in.Read(pathID);
            entry.pathID = pathID;
        }
        else
        {
            int32_t pathID = 0;
            read = in.Read(pathID);
            entry.pathID = pathID;
        }
        read = read && in.Read(byteStart) && in.Read(byteSize) && in.Read(entry.typeID) && in.Read(entry.classID) &&
               in.Read(entry.isDestroyed);
        if (!read)
            return truncated("the object table");
        // 64-bit sums: the data offset (up to 4 GB) plus a byte start cannot overflow.
        entry.byteStart = dataOffset + byteStart;
        entry.byteSize = byteSize;
        // The raw start is tested for a negative value as well, because the data offset could hide
        // it: offset 4096 and start -16 give 4080, inside the file but before the object data. An
        // object may end exactly at objectEnd and may be empty.
        if (byteStart < 0 || byteSize < 0 || entry.byteStart + entry.byteSize > objectEnd)
            return RefuseFile(path, Format("object %lld at bytes %lld to %lld lies outside the object data (which ends at %lld)",
                                           (long long)entry.pathID, (long long)entry.byteStart,
                                           (long long)(entry.byteStart + entry.byteSize), (long long)objectEnd));
        m_Objects.push_back(entry);
    }
    // Sorted by path ID; of entries sharing a path ID the first stored is kept.
    std::stable_sort(m_Objects.begin(), m_Objects.end(),
                     [](const ObjectTableEntry& a, const ObjectTableEntry& b) { return a.pathID < b.pathID; });
    m_Objects.erase(std::unique(m_Objects.begin(), m_Objects.end(),
                                [](const ObjectTableEntry& a, const ObjectTableEntry& b) { return a.pathID == b.pathID; }),
                    m_Objects.end());

    // Without type trees the objects can only be read in the layout of this engine version.
    if (!m_Objects.empty() && !m_HasTypeTrees && (m_Options & kSkipEngineVersionAndHide) == 0 &&
        m_EngineVersion != kEngineVersion)
    {
        ErrorString(Format("Invalid serialized file version. File: \"%s\". Expected version: %s. Actual version: %s.",
                           path.c_str(), kEngineVersion, m_EngineVersion.c_str()));
        return false;
    }

    // External references.
    int32_t referenceCount = 0;
    if (!in.Read(referenceCount))
        return truncated("the external reference count");
    if (referenceCount < 0 || referenceCount > in.Remaining() / MinExternalReferenceBytes(version))
        return tooMany("external reference", referenceCount);
    m_ExternalReferences.clear();
    for (int32_t i = 0; i < referenceCount; i++)
    {
        // ReadCString cannot fail, so before format 5, where a reference is nothing but a string,
        // this test is what catches a table that ends too early.
        if (in.Remaining() == 0)
            return truncated("the external references");
        ExternalReference reference;
        if (version >= 6)
            in.ReadCString(reference.assetPath);
        if (version >= 5)
        {
            bool read = true;
            for (uint32_t& word : reference.guid.data)
                read = read && in.Read(word);
            if (!read || !in.Read(reference.type))
                return truncated("the external references");
        }
        in.ReadCString(reference.pathName);
        m_ExternalReferences.push_back(std::move(reference));
    }

    if (version >= 5)
        in.ReadCString(m_UserInformation);
    return true;
}

// Also finds destroyed entries, so callers that need a live object test isDestroyed themselves.
// The pointer goes into m_Objects and can become invalid when MarkDestroyed inserts an entry.
const ObjectTableEntry* SerializedFile::FindEntry(LocalIdentifierInFile pathID) const
{
    auto it = std::lower_bound(m_Objects.begin(), m_Objects.end(), pathID,
                               [](const ObjectTableEntry& entry, LocalIdentifierInFile id) { return entry.pathID < id; });
    return it != m_Objects.end() && it->pathID == pathID ? &*it : nullptr;
}

bool SerializedFile::IsAvailable(LocalIdentifierInFile pathID) const
{
    const ObjectTableEntry* entry = FindEntry(pathID);
    return entry != nullptr && entry->isDestroyed == 0;
}

int SerializedFile::GetClassID(LocalIdentifierInFile pathID) const
{
    const ObjectTableEntry* entry = FindEntry(pathID);
    return entry != nullptr ? entry->classID : -1;
}

// The table is sorted, so the last entry has the highest ID. Destroyed entries count, and an empty
// table gives 0.
LocalIdentifierInFile SerializedFile::GetHighestID() const
{
    return m_Objects.empty() ? 0 : m_Objects.back().pathID;
}

// An ID not in the table gets an entry that is already destroyed, so that later lookups treat it
// as gone. Inserting at the lower bound keeps the order: marking 4 among 1, 2, 5 puts it before 5.
// Only the table in memory changes.
void SerializedFile::MarkDestroyed(LocalIdentifierInFile pathID)
{
    auto it = std::lower_bound(m_Objects.begin(), m_Objects.end(), pathID,
                               [](const ObjectTableEntry& entry, LocalIdentifierInFile id) { return entry.pathID < id; });
    if (it != m_Objects.end() && it->pathID == pathID)
    {
        it->isDestroyed = 1;
        return;
    }
    ObjectTableEntry entry;
    entry.pathID = pathID;
    entry.isDestroyed = 1;
    m_Objects.insert(it, entry);
}

void SerializedFile::GetAllPathIDs(std::vector<LocalIdentifierInFile>& pathIDs) const
{
    for (const ObjectTableEntry& entry : m_Objects)
    {
        if (entry.isDestroyed != 0)
            continue;
        // Classes that are unknown or have no factory are left out, since no object of them could
        // be made.
        const ClassRecord* record = Object::GetClassRecord(entry.classID);
        if (record != nullptr && record->factory != nullptr)
            pathIDs.push_back(entry.pathID);
    }
}

const TypeTree* SerializedFile::GetStoredTypeTree(int32_t typeID) const
{
    auto it = m_TypeTrees.find(typeID);
    return it != m_TypeTrees.end() ? it->second.GetStored() : nullptr;
}

// Reads one stored object into object, creating it first when it is null. If the transfer ends in
// an error, object stays set and holds whatever was read, so the caller has to deal with it. The
// optional outputs are written once the transfer has run, whatever its result; the earlier returns
// leave them untouched.
ReadObjectResult SerializedFile::ReadObject(LocalIdentifierInFile pathID, InstanceID instanceID, CreationMode mode,
                                            bool isPersistent, const TypeTree** storedTree, bool* layoutDiffered,
                                            Object*& object)
{
    const ObjectTableEntry* entry = FindEntry(pathID);
    if (entry == nullptr || entry->isDestroyed != 0)
        return kReadObjectNotAvailable;

    // A file with type trees must describe every object it stores: without its tree an object
    // cannot be read safely.
    TypeTreePair* pair = nullptr;
    if (m_HasTypeTrees)
    {
        auto found = m_TypeTrees.find(entry->typeID);
        if (found == m_TypeTrees.end() || found->second.GetStored() == nullptr)
        {
            ErrorString(Format("Invalid serialized file \"%s\": no type tree is stored for object %lld (type %d).",
                               GetPathName().c_str(), (long long)pathID, entry->typeID));
            return kReadObjectMissingTypeTree;
        }
        pair = &found->second;
    }

    if (object == nullptr)
    {
        object = Object::CreateByClassID(entry->classID, instanceID, nullptr, mode);
        if (object == nullptr)
        {
            ErrorString(Format("Could not produce class with ID %d", int(entry->classID)));
            return kReadObjectCreationFailed;
        }
    }

    // The current layout is generated once per type; script instances never cache one, so they
    // are always read with the checked reader.
    if (pair != nullptr && pair->GetCurrent() == nullptr && !object->IsScriptInstance())
    {
        // Made before IsEqual is asked below, so that both trees are there when the reader is
        // chosen. The tree goes into the pair, so later objects of the type skip this step.
        auto current = std::make_unique<TypeTree>();
        GenerateTypeTreeOfObject(*object, *current, m_Options | kGenerateCurrentLayoutForCompare);
        pair->SetCurrent(std::move(current));
    }

    uint32_t options = m_Options | kReadWriteFromSerializedFile;
    if (m_Endianess == 1)
        options |= kSwapEndianess;
    if (mode == kCreateObjectFromLoadingThread)
        options |= kProducedForIntegration;

    object->SetIsPersistent(isPersistent);

    // Table positions count from the header. With a start offset of 1000 and an entry at 4160, the
    // bytes are read at 5160 of the source.
    const int64_t position = entry->byteStart + m_StartOffset;
    const int64_t size = entry->byteSize;
    int64_t bytesRead = 0;
    bool outOfRange = false;
    bool mismatch = false;
    bool differed = false;
    // The checked reader follows the stored tree and is told of swapped data through the option
    // flag. The two direct readers below take the data to be in the current layout, because the
    // trees are equal or the file stores none.
    if (pair != nullptr && !pair->IsEqual())
    {
        SafeBinaryRead reader(options);
        reader.Init(*pair->GetStored(), position, size, nullptr);
        reader.GetReader().InitRead(*m_Source, position, size);
        // A stored layout that differs may lack fields the code transfers; without the reset these
        // could keep what a passed-in object held before.
        object->Reset();
        object->VirtualTransfer(reader);
        // The bounds flag is asked before and after EndRead and the answers are combined, so an
        // overrun noticed at either point counts.
        outOfRange = reader.GetReader().IsOutOfBounds();
        bytesRead = reader.GetReader().EndRead() - position;
        outOfRange = outOfRange || reader.GetReader().IsOutOfBounds();
        // Fields the code no longer reads may be left at the end: only reading past the size is
        // a mismatch.
        mismatch = bytesRead > size;
        // Script instances come this way even when nothing changed, so for them the branch says
        // nothing about a different layout.
        differed = !object->IsScriptInstance();
    }
    else if (m_Endianess == 1)
    {
        DirectBinaryReadSwapped reader(options);
        reader.GetReader().InitRead(*m_Source, position, size);
        object->VirtualTransfer(reader);
        outOfRange = reader.GetReader().IsOutOfBounds();
        bytesRead = reader.GetReader().EndRead() - position;
        outOfRange = outOfRange || reader.GetReader().IsOutOfBounds();
        // With equal layouts a short read is an error too: 44 of 48 bytes is a mismatch here,
        // while the checked reader above accepts that and objects to 52.
        mismatch = bytesRead != size;
    }
    else
    {
        DirectBinaryRead reader(options);
        reader.GetReader().InitRead(*m_Source, position, size);
        // Only this branch passes the images on, and it does so before the transfer: arrays can
        // point straight at stored bytes only when neither layout nor byte order needs converting.
        reader.SetResourceImages(m_MainImage, m_GPUImage, m_StreamingImage);
        object->VirtualTransfer(reader);
        // Arrays of the object now point into the images, which must outlive it.
        ResourceImage* const images[kResourceImageCount] = {m_MainImage, m_GPUImage, m_StreamingImage};
        for (int kind = 0; kind < kResourceImageCount; kind++)
        {
            if (images[kind] != nullptr && reader.HasLentFrom(ResourceImageKind(kind)))
                images[kind]->AddBorrower(object->GetInstanceID());
        }
        outOfRange = reader.GetReader().IsOutOfBounds();
        bytesRead = reader.GetReader().EndRead() - position;
        outOfRange = outOfRange || reader.GetReader().IsOutOfBounds();
        mismatch = bytesRead != size;
    }
    if (mismatch)
        ReportMismatchedSerialization(object->GetClassID(), bytesRead, size);

    if (layoutDiffered != nullptr)
        *layoutDiffered = differed;
    if (storedTree != nullptr)
        *storedTree = pair != nullptr ? pair->GetStored() : nullptr;
    if (m_Options & kSkipEngineVersionAndHide)
        object->SetHideFlags(object->GetHideFlags() | 0xF);

    // Tested before the mismatch because a read that leaves the object's range can set both flags,
    // and the caller should then get the out-of-range result.
    if (outOfRange)
        return kReadObjectOutOfRange;
    return mismatch ? kReadObjectSizeMismatch : kReadObjectSuccess;
}
