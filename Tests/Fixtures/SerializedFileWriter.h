#pragma once
// Test-only writer of serialized files: the header, the metadata (after the header in format 9,
// at the end of the file before it), little- or big-endian, with or without type trees, short or
// long path IDs, the external references of every format's layout, the engine version, target
// platform and user information; plus the companion resource image files. Objects are written
// with the engine's own streamed writer and described with the type-tree generator. A big-endian
// file gets each object's bytes swapped value by value as its type tree describes them, which
// also proves the tree describes the bytes.
//
// The test classes below are written into fixture files; a few hand-built byte fixtures check the
// reader against the format and not only against this writer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/dynamic_array.h"

// --- Test classes ------------------------------------------------------------------------------

// Class 199: a named object with a field of every kind. Reset gives the values that fields
// missing from a stored layout keep.
class SerializedFileTestObject : public NamedObject
{
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef NamedObject Super;
    static constexpr bool kIsAbstract = false;
    static Object* Produce(MemoryLabel& label, CreationMode mode)
    {
        return ProduceObjectOfClass<SerializedFileTestObject>(label, mode);
    }
    static constexpr int kClassID = 199;
    static const char* GetClassStringStatic() { return "SerializedFileTestObject"; }
    int GetClassID() const override { return kClassID; }

    SerializedFileTestObject(MemoryLabel& label, CreationMode mode) : NamedObject(label, mode) { Reset(); }
    void Reset() override;
    // Distinct values in every field.
    void Fill();
    bool SameFields(const SerializedFileTestObject& other) const;
    void SetNameField(const std::string& name) { m_Name = name; }
    const std::string& GetNameField() const { return m_Name; }

    bool m_Flag;
    uint8_t m_Byte;
    int16_t m_Short;
    int32_t m_Int;
    uint64_t m_Long;
    float m_Float;
    double m_Double;
    std::string m_Text;
    std::vector<int32_t> m_Ints;
    std::vector<std::string> m_Strings;
    std::map<std::string, int32_t> m_Map;
    Vector3f m_Position;
    ColorRGBA m_Color;
    Color32 m_Color32;
    std::vector<Vector3f> m_Points;
    std::vector<uint8_t> m_Blob; // typeless data
    PPtr<Object> m_Reference;
};

// Class 198: two fixed-size fields, for hand-built files.
class SerializedFileTestLeaf : public EditorExtension
{
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef EditorExtension Super;
    static constexpr bool kIsAbstract = false;
    static Object* Produce(MemoryLabel& label, CreationMode mode)
    {
        return ProduceObjectOfClass<SerializedFileTestLeaf>(label, mode);
    }
    static constexpr int kClassID = 198;
    static const char* GetClassStringStatic() { return "SerializedFileTestLeaf"; }
    int GetClassID() const override { return kClassID; }

    SerializedFileTestLeaf(MemoryLabel& label, CreationMode mode) : EditorExtension(label, mode) {}

    int32_t m_Value = 0;
    float m_Scale = 0;
    uint32_t m_LastReadOptions = 0; // the option word of the last reader that ran
    // Called whenever a reader runs the transfer function (lets tests look at locks held then).
    static void (*s_OnRead)();
};

// Class 197: an array whose elements are kept in the file's main resource image. The streamed
// writer stores the element count and m_ImageOffset, the elements' offset in the image.
class SerializedFileTestImageUser : public EditorExtension
{
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef EditorExtension Super;
    static constexpr bool kIsAbstract = false;
    static Object* Produce(MemoryLabel& label, CreationMode mode)
    {
        return ProduceObjectOfClass<SerializedFileTestImageUser>(label, mode);
    }
    static constexpr int kClassID = 197;
    static const char* GetClassStringStatic() { return "SerializedFileTestImageUser"; }
    int GetClassID() const override { return kClassID; }

    SerializedFileTestImageUser(MemoryLabel& label, CreationMode mode) : EditorExtension(label, mode) {}

    dynamic_array<float> m_Samples;
    uint32_t m_ImageOffset = 0;
};

// Registers every engine class and the test classes, and builds the class registry; once per
// process.
void EnsureSerializedFileTestClasses();

// Maps instance IDs to (file ID, path ID) and back while it lives: ID = 1000 x file ID + 2 x path ID.
class FixtureReferenceMapping : public ObjectPersistence
{
public:
    FixtureReferenceMapping();
    ~FixtureReferenceMapping() override;
    Object* LoadFromDisk(InstanceID) override { return nullptr; }
    Object* LoadFromDiskThreaded(InstanceID) override { return nullptr; }
    void ForgetObject(InstanceID, int) override {}
    bool IsObjectAvailable(InstanceID) override { return false; }
    InstanceID LocalIdentifierToInstanceID(int fileID, LocalIdentifierInFile pathID) override;
    void InstanceIDToLocalIdentifier(InstanceID id, int& fileID, LocalIdentifierInFile& pathID) override;
};

// --- The writer --------------------------------------------------------------------------------

// Swaps, in place, every value of an object's little-endian stream bytes as the tree describes
// them (counts included; chars, bytes, typeless data and 4-byte colours stay as they are). False
// when the tree does not describe exactly these bytes (they run out or are left over, or a leaf
// has an odd size).
bool SwapObjectBytesByTypeTree(const TypeTree& tree, std::vector<uint8_t>& bytes);

// A type tree as the metadata of a serialized file of the format version stores it.
std::vector<uint8_t> WriteTypeTreeBytes(const TypeTree& tree, int formatVersion, bool bigEndian);

class SerializedFileWriter
{
public:
    struct ObjectRecord
    {
        LocalIdentifierInFile pathID = 0;
        int32_t typeID = 0;
        int16_t classID = 0;
        int16_t isDestroyed = 0;
        std::vector<uint8_t> bytes;        // little-endian stream bytes
        std::optional<TypeTree> layout;    // describes the bytes (needed for big-endian files)
        std::optional<int32_t> storedSize; // stored in place of the real size (corrupt fixtures)
        std::optional<int32_t> storedStart; // stored in place of the real byte start
    };

    // Format 9, little-endian, this engine's version string, platform 5, no type trees.
    int formatVersion = kCurrentSerializedFileVersion;
    bool bigEndian = false;
    bool storeTypeTrees = false;
    bool longPathIDs = false; // format 7 and later
    std::string engineVersion = "3.4.0f5";
    int32_t targetPlatform = 5;
    std::string userInformation;
    // Format 9: where the object data begins; 0 puts it right after the metadata, 16-aligned.
    uint32_t dataOffset = 0;
    // Options of the streamed writer and the tree generator; file-form references by default.
    uint32_t writeOptions = kReadWriteFromSerializedFile;
    std::vector<ExternalReference> externalReferences;

    // Writes the object and records its current layout; type ID = class ID.
    ObjectRecord& AddObject(Object& object, LocalIdentifierInFile pathID);
    // Stored bytes as given, described by layout (may be null); the layout becomes the stored
    // tree of the type ID when trees are stored and the type has none yet.
    ObjectRecord& AddObjectBytes(LocalIdentifierInFile pathID, int classID, int32_t typeID, std::vector<uint8_t> bytes,
                                 const TypeTree* layout);
    // Replaces the stored tree of a type ID.
    void SetTypeTree(int32_t typeID, const TypeTree& tree);
    std::vector<ObjectRecord>& Objects() { return m_Objects; }

    // Bytes of the companion image of that kind (kMainResourceImage ...); returns their offset.
    uint32_t AddResourceImageBytes(ResourceImageKind kind, const std::vector<uint8_t>& bytes);

    // The whole file; empty when a big-endian object's layout does not describe its bytes.
    std::vector<uint8_t> Build() const;
    // The file at path, and each non-empty companion image beside it as path + "." + suffix
    // ("resourceImage", "gpuResourceImage", "streamingResourceImage").
    bool WriteFiles(const std::string& path) const;
    static const char* ResourceImageSuffix(ResourceImageKind kind);

private:
    std::vector<uint8_t> BuildMetadata(const std::vector<int64_t>& byteStarts) const;

    std::vector<ObjectRecord> m_Objects;
    std::vector<std::pair<int32_t, TypeTree>> m_TypeTrees;
    std::vector<uint8_t> m_Images[kResourceImageCount];
};

// Lays a file into a web stream's 102400-byte memory blocks at startOffset (the bytes before it
// are zero). storage owns the blocks; the result points into it.
std::vector<uint8_t*> LayIntoMemoryBlocks(const std::vector<uint8_t>& file, int64_t startOffset,
                                          std::vector<std::vector<uint8_t>>& storage);

// --- Hand-built files --------------------------------------------------------------------------

// Format 9, little-endian, no type trees, version "3.4.0f5", platform 5, user information "ui":
// one SerializedFileTestLeaf (path ID 1, m_Value 7, m_Scale 1.5) and one external reference
// ("ref.assets", asset path "", GUID 1 2 3 4, type 3).
extern const char kHandBuiltVersion9Hex[];
// Format 4, big-endian (metadata at the end): one SerializedFileTestLeaf (path ID 2, m_Value 7,
// m_Scale 1.5) described by a stored tree, and one external reference "library/other".
extern const char kHandBuiltVersion4Hex[];
// Format 7, little-endian, long path IDs, no type trees, version "3.4.0f5": leaves with path IDs
// 0x100000002 (m_Value 7) and 3 (m_Value 9), stored in that order; no external references.
extern const char kHandBuiltVersion7LongIDsHex[];
