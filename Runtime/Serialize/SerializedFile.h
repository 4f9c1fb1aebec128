#pragma once
// SerializedFile reads one serialized file: the format of every game data file. A file is a
// 20-byte header, a metadata block (engine version, target platform, the stored type trees, the
// object table, the external references, a user information string) and the object data.
// The file is opened over a block source (a file on disk, or the memory blocks of a web stream),
// its header and metadata are checked once, and single objects are read on request: the
// object's class is produced, the streamed reader is used when the stored layout equals the
// running code's (or no layout is stored), else the checked reader walks the stored tree, and
// the number of bytes read is checked against the stored size.
//
// Placement by format version:
// - 9: the metadata follows the header; the endianness is header byte 16; object byte starts are
//   relative to the header's data offset and objects end by the file size.
// - 0 and 2 to 8: the metadata is the last (metadata size) bytes of the file, its first byte
//   being the endianness; byte starts are relative to the file start and objects end where the
//   metadata begins.
//
// A SerializedFile has no lock: its owner (the persistent manager) serialises every call.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/LogAssert.h"

class BlockCacher;
class ResourceImage;

// The first 20 bytes of a file. The four words are stored big-endian whatever the file's byte
// order; SwapBytes turns them into host order after the bytes were copied in.
struct SerializedFileHeader
{
    enum { kSize = 20 };

    uint32_t m_MetadataSize = 0;
    uint32_t m_FileSize = 0;
    uint32_t m_Version = 0;
    uint32_t m_DataOffset = 0;
    uint8_t m_Endianess = 0; // format 9 only: 0 little-endian, 1 big-endian
    uint8_t m_Reserved[3] = {0, 0, 0};

    void SwapBytes();
};
static_assert(sizeof(SerializedFileHeader) == SerializedFileHeader::kSize);

// The newest format version; 1 and everything above it are refused.
enum { kCurrentSerializedFileVersion = 9 };

// One entry of the object table. Positions and sizes are kept 64-bit so that files past 2 GB
// read; the file stores them as 32-bit words.
struct ObjectTableEntry
{
    LocalIdentifierInFile pathID = 0;
    int64_t byteStart = 0; // in the file, the data offset already added
    int64_t byteSize = 0;
    int32_t typeID = 0;    // key of the file's type trees
    int16_t classID = 0;
    int16_t isDestroyed = 0;
};

// A file that objects of this file refer to: file ID k names entry k - 1.
struct ExternalReference
{
    std::string pathName;
    int32_t type = 0;
    EngineGUID guid;
    std::string assetPath;
};

// The build targets whose files this player reads.
bool IsSupportedTargetPlatform(int platform);

// Logs that an object read a different number of bytes than its file stores for it.
void ReportMismatchedSerialization(int classID, int64_t bytesRead, int64_t bytesExpected);

enum ReadObjectResult
{
    kReadObjectSuccess = 0,
    kReadObjectNotAvailable,    // no such path ID, or its entry is destroyed: nothing was done
    kReadObjectCreationFailed,  // the class could not be produced (logged)
    kReadObjectMissingTypeTree, // the file stores type trees but none for the object's type (logged)
    kReadObjectSizeMismatch,    // the object read another number of bytes than stored (logged; kept as read)
    kReadObjectOutOfRange,      // a read left the object's bytes or the file (logged; kept as read)
};

class SerializedFile
{
public:
    SerializedFile();
    ~SerializedFile();
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    // Opens the file at path through a block cache of blockSize-byte blocks, at most
    // maxCachedBlocks of them kept, and reads its header and metadata; false (logged) when they
    // are not valid. The resource images are the file's companion bulk-data files (any may be
    // null); they are not owned. The file's option word is options with kSerializedFileOption.
    bool InitializeRead(const std::string& path, ResourceImage* mainImage, ResourceImage* gpuImage,
                        ResourceImage* streamingImage, int blockSize, int maxCachedBlocks, uint32_t options);
    // Opens a file that lies in a web stream's memory blocks at startOffset; length is where the
    // file ends in the stream. The blocks must outlive this file.
    bool InitializeMemoryRead(const std::string& path, const std::vector<uint8_t*>& blocks, int64_t length,
                              int64_t startOffset, uint32_t options);

    // Reads the object stored under pathID into object, producing it first (with instanceID and
    // mode) when object is null. storedTree (optional) receives the stored tree the object was
    // read against (null without type trees); layoutDiffered (optional) tells whether the stored
    // layout differed from the current one. A mismatch or an out-of-range read keeps the object
    // as read and reports the failure.
    ReadObjectResult ReadObject(LocalIdentifierInFile pathID, InstanceID instanceID, CreationMode mode, bool isPersistent,
                                const TypeTree** storedTree, bool* layoutDiffered, Object*& object);

    // Appends, in table order, every path ID whose entry is not destroyed and whose class is
    // registered with a factory.
    void GetAllPathIDs(std::vector<LocalIdentifierInFile>& pathIDs) const;
    bool IsAvailable(LocalIdentifierInFile pathID) const;
    // The stored class ID; -1 when the path ID is not in the table.
    int GetClassID(LocalIdentifierInFile pathID) const;
    // The highest stored path ID, 0 for an empty table.
    LocalIdentifierInFile GetHighestID() const;
    const ObjectTableEntry* FindEntry(LocalIdentifierInFile pathID) const;
    // Sorted by path ID.
    const std::vector<ObjectTableEntry>& GetObjectTable() const { return m_Objects; }
    // Marks the entry destroyed, adding a destroyed entry when the table has none, so the object
    // is never read again.
    void MarkDestroyed(LocalIdentifierInFile pathID);

    const std::vector<ExternalReference>& GetExternalReferences() const { return m_ExternalReferences; }
    void AddExternalReference(const ExternalReference& reference) { m_ExternalReferences.push_back(reference); }

    int GetFormatVersion() const { return m_FormatVersion; }
    const std::string& GetEngineVersion() const { return m_EngineVersion; }
    // -2 until read (and for files older than format 8).
    int GetTargetPlatform() const { return m_TargetPlatform; }
    const std::string& GetUserInformation() const { return m_UserInformation; }
    uint32_t GetOptions() const { return m_Options; }
    bool IsBigEndian() const { return m_Endianess == 1; }
    bool IsMemoryFile() const { return m_IsMemoryFile; }
    bool HasTypeTrees() const { return m_HasTypeTrees; }
    // The stored tree of a type ID, or null.
    const TypeTree* GetStoredTypeTree(int32_t typeID) const;
    // The block source's path name (the absolute path of a disk file; "none" for memory blocks).
    std::string GetPathName() const;

private:
    bool ReadHeader();
    // Parses the metadata buffer in the file's byte order (kSwap for a big-endian file).
    template<bool kSwap>
    bool ReadMetadata(const uint8_t* begin, const uint8_t* end, int64_t dataOffset, int64_t objectEnd);
    bool InsertObjectEntry(const ObjectTableEntry& entry);

    std::unique_ptr<BlockCacher> m_Source;
    int64_t m_StartOffset = 0;
    int m_FormatVersion = 0;
    uint8_t m_Endianess = 0;
    bool m_IsMemoryFile = false;
    bool m_HasTypeTrees = false;
    uint32_t m_Options = 0;
    int m_TargetPlatform = -2;
    std::string m_EngineVersion;
    std::string m_UserInformation;
    std::map<int32_t, TypeTreePair> m_TypeTrees;
    std::vector<ObjectTableEntry> m_Objects;
    std::vector<ExternalReference> m_ExternalReferences;
    ResourceImage* m_MainImage = nullptr;
    ResourceImage* m_GPUImage = nullptr;
    ResourceImage* m_StreamingImage = nullptr;
};
