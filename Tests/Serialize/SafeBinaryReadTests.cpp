// The checked reader: fields found by name in the stored layout, skipped, converted or kept.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Serialize/BlockCacheTestSupport.h"
#include "Tests/Serialize/SafeBinaryReadTestSupport.h"

namespace
{
// An object reference with a type name chosen per field.
struct Ref
{
    InstanceID id = 0;
    static const char* GetTypeString() { return "PPtr<Object>"; }
    // The reference is moved through TransferPPtr as a whole, so the ID is not transferred as a
    // named field here.
    template<class T>
    void Transfer(T& transfer) { transfer.TransferPPtr(id); }
};

struct EveryType
{
    bool flag = false;
    uint8_t byte = 0;
    int16_t shortValue = 0;
    uint64_t longValue = 0;
    double doubleValue = 0;
    std::string text;
    std::vector<std::string> strings;
    std::map<std::string, int32_t> map;
    std::vector<float> floats;
    Vector3f v3;
    Quaternionf q;
    ColorRGBA color;
    Color32 color32;
    Rectf rect;
    Matrix4x4f matrix;
    BitField bits;
    std::vector<Vector3f> points;
    Ref ref;
    std::vector<std::vector<int32_t>> nested;

    static const char* GetTypeString() { return "EveryType"; }
    // The same method describes the layout, writes the bytes and reads them back, so the order of
    // fields and the Align calls hold for all three.
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(flag, "m_Flag");
        transfer.Transfer(byte, "m_Byte");
        // The two single bytes end at offset 2, so this pads to 4. The short then ends at 6, and
        // the next Align brings the 64-bit value to offset 8.
        transfer.Align();
        transfer.Transfer(shortValue, "m_Short");
        transfer.Align();
        transfer.Transfer(longValue, "m_Long");
        transfer.Transfer(doubleValue, "m_Double");
        transfer.Transfer(text, "m_Text");
        transfer.Transfer(strings, "m_Strings");
        transfer.Transfer(map, "m_Map");
        transfer.Transfer(floats, "m_Floats");
        transfer.Transfer(v3, "m_V3");
        transfer.Transfer(q, "m_Q");
        transfer.Transfer(color, "m_Color");
        transfer.Transfer(color32, "m_Color32");
        transfer.Transfer(rect, "m_Rect");
        transfer.Transfer(matrix, "m_Matrix");
        transfer.Transfer(bits, "m_Bits");
        transfer.Transfer(points, "m_Points");
        transfer.Transfer(ref, "m_Ref");
        transfer.Transfer(nested, "m_Nested");
    }
};

// Two layouts of one class: the current one asks for the fields in another order, misses two
// stored ones and adds one that is not stored.
struct StoredLayout
{
    int32_t a = 11;
    std::string name = "stored";
    float f = 2.5f;
    std::vector<std::string> extra = {"x", "yy", "zzz"};
    std::vector<int32_t> ints = {4, 5, 6};
    int32_t tail = 99;

    static const char* GetTypeString() { return "Layout"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(a, "m_A");
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(f, "m_F");
        transfer.Transfer(extra, "m_Extra");
        transfer.Transfer(ints, "m_Ints");
        transfer.Transfer(tail, "m_Tail");
    }
};

struct CurrentLayout
{
    // These defaults differ from the stored values, so each result tells whether the field was
    // read. The single 7 in ints also shows that a read replaces the elements instead of adding to
    // them.
    int32_t tail = -1;
    std::vector<int32_t> ints = {7};
    int32_t added = 42;
    std::string name = "default";
    float f = -1;

    static const char* GetTypeString() { return "Layout"; }
    template<class T>
    void Transfer(T& transfer)
    {
        // The last stored field is asked for first and the one stored before it next, so the
        // reader has to go forward over strings and arrays and then back again.
        transfer.Transfer(tail, "m_Tail");
        transfer.Transfer(ints, "m_Ints");
        transfer.Transfer(added, "m_Added");
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(f, "m_F");
    }
};

// Layout and bytes both come from the Stored object, while only the Current type decides which
// fields are asked for. Both are handled under one type name, so differences show up in the fields
// and not at the root.
template<class Stored, class Current>
CheckedReadResult ReadAsCurrent(Stored& stored, Current& current, const char* typeName, uint32_t options = 0)
{
    TypeTree tree = GenerateFixtureTypeTree(stored, typeName);
    return CheckedRead(current, typeName, tree, WriteFixtureBytes(stored), options);
}

// Written with one vector type and read with another. The float behind the vector shows whether
// the reader moved on by the stored size instead of the size of the type it read into.
template<class Vector>
struct VectorThenFloat
{
    Vector v;
    float after = -1;
    static const char* GetTypeString() { return "Holder"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(v, "m_V");
        transfer.Transfer(after, "m_After");
    }
};

// The array counterpart of VectorThenFloat: the integer after the elements reveals a wrong
// position once the array has been read or skipped.
template<class Element>
struct VectorHolder
{
    std::vector<Element> values;
    int32_t after = -1;
    static const char* GetTypeString() { return "Holder"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(values, "m_Values");
        transfer.Transfer(after, "m_After");
    }
};

// An element without fields takes no bytes, so the length of the data sets no natural limit on how
// many of them a stored count may claim.
struct Empty
{
    static const char* GetTypeString() { return "Empty"; }
    template<class T>
    void Transfer(T&) {}
};

// The fields of the corrupt-input fixtures; each fixture stores some of them.
struct CorruptTarget
{
    // The defaults are distinct from anything the corrupt fixtures store, so a field that was
    // cleared, resized or partly filled before the failure would be noticed.
    std::string text = "keep";
    std::vector<int32_t> ints = {1, 2};
    std::vector<Empty> empties;
    std::vector<uint8_t> blob = {9};
    int32_t after = 77;

    static const char* GetTypeString() { return "Target"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(text, "m_Text");
        transfer.Transfer(ints, "m_Ints");
        transfer.Transfer(empties, "m_Empties");
        transfer.TransferTypelessData(blob, "m_Blob");
        transfer.Transfer(after, "m_After");
    }
};

// Shares its type name with CorruptTarget but asks for the last field alone, which makes the
// reader skip everything stored before it.
struct OnlyAfter
{
    int32_t after = -1;
    static const char* GetTypeString() { return "Target"; }
    template<class T>
    void Transfer(T& transfer) { transfer.Transfer(after, "m_After"); }
};

// Counts entries, not occurrences: an entry containing the text twice still adds one, and the text
// may stand anywhere in the message.
int CountLogged(const std::string& text)
{
    int count = 0;
    for (const LogCapture::Entry& entry : LogCapture::Entries())
        count += entry.message.find(text) != std::string::npos;
    return count;
}
} // namespace

TEST(SafeBinaryRead, ReadsEveryTypeOfTheSameLayout)
{
    EveryType written;
    written.flag = true;
    written.byte = 0xAB;
    written.shortValue = -1234;
    // All eight bytes differ, so a swapped or truncated value cannot compare equal.
    written.longValue = 0x0123456789ABCDEFull;
    // One third has no exact binary form and is compared for equality, so a detour through float
    // would lose digits and fail.
    written.doubleValue = -1.0 / 3.0;
    written.text = "hello";
    // The empty string here and the empty inner vector in nested cover elements that store only a
    // count.
    written.strings = {"a", "", "abcde"};
    written.map = {{"one", 1}, {"two", 2}};
    written.floats = {0.5f, -8.0f};
    written.v3 = Vector3f(3, 4, 5);
    written.q = Quaternionf(0.5f, -0.5f, 0.25f, 1);
    written.color = ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f);
    written.color32 = Color32(1, 2, 3, 4);
    written.rect = Rectf(10, 20, 30, 40);
    for (int i = 0; i < 16; i++)
        written.matrix.m_Data[i] = float(i + 1);
    // The highest and the lowest bit are set, so losing either end of the mask shows.
    written.bits.m_Bits = 0x80000001u;
    written.points = {Vector3f(1, 1, 1), Vector3f(-2, 0.5f, 7)};
    written.ref.id = 1234;
    written.nested = {{1}, {}, {2, 3}};

    EveryType read;
    std::vector<uint8_t> bytes = WriteFixtureBytes(written);
    CheckedReadResult result = CheckedRead(read, "EveryType", GenerateFixtureTypeTree(written, "EveryType"), bytes);

    EXPECT_FALSE(result.outOfBounds);
    EXPECT_EQ(read.flag, written.flag);
    EXPECT_EQ(read.byte, written.byte);
    EXPECT_EQ(read.shortValue, written.shortValue);
    EXPECT_EQ(read.longValue, written.longValue);
    EXPECT_EQ(read.doubleValue, written.doubleValue);
    EXPECT_EQ(read.text, written.text);
    EXPECT_EQ(read.strings, written.strings);
    EXPECT_EQ(read.map, written.map);
    EXPECT_EQ(read.floats, written.floats);
    EXPECT_EQ(read.v3, written.v3);
    EXPECT_EQ(read.q, written.q);
    // Compared as raw bytes, like rect and matrix below, so each float has to come back bit for
    // bit.
    EXPECT_EQ(memcmp(&read.color, &written.color, sizeof(ColorRGBA)), 0);
    EXPECT_EQ(read.color32, written.color32);
    EXPECT_EQ(memcmp(&read.rect, &written.rect, sizeof(Rectf)), 0);
    EXPECT_EQ(memcmp(&read.matrix, &written.matrix, sizeof(Matrix4x4f)), 0);
    EXPECT_EQ(read.bits.m_Bits, written.bits.m_Bits);
    EXPECT_EQ(read.points, written.points);
    EXPECT_EQ(read.ref.id, written.ref.id);
    EXPECT_EQ(read.nested, written.nested);
}

TEST(SafeBinaryRead, FindsFieldsInAnyOrderSkipsExtraOnesAndKeepsMissingOnes)
{
    StoredLayout stored;
    CurrentLayout current;
    CheckedReadResult result = ReadAsCurrent(stored, current, "Layout");
    EXPECT_FALSE(result.outOfBounds);
    EXPECT_EQ(current.tail, 99);
    EXPECT_EQ(current.ints, (std::vector<int32_t>{4, 5, 6}));
    // "m_Added" is not in the stored layout, so its default stays. The stored "m_A" and "m_Extra"
    // are never asked for and are passed over.
    EXPECT_EQ(current.added, 42);
    EXPECT_EQ(current.name, "stored");
    EXPECT_EQ(current.f, 2.5f);
}

namespace
{
struct FormerNameHolder
{
    int32_t value = -1;
    const char* overrideOwner = nullptr;
    static const char* GetTypeString() { return "Holder"; }
    template<class T>
    void Transfer(T& transfer)
    {
        // The override is called for the checked reader alone. With a plain if, the call would
        // also have to compile for every other transfer type this template is used with.
        if constexpr (std::is_same_v<T, SafeBinaryRead>)
        {
            // Set before the field is transferred, since the owner name decides which former names
            // apply to it.
            if (overrideOwner != nullptr)
                transfer.OverrideOwnerTypeName(overrideOwner);
        }
        transfer.Transfer(value, "m_Current");
    }
};
} // namespace

TEST(SafeBinaryRead, FormerFieldNamesApplyOnlyUnderTheirOwnerType)
{
    RegisterOldFieldName("RenamedOwner", "m_Former", "m_Current");
    // The field is asked for as "m_Current", which is not stored. "m_Former" holds 0x2A = 42 and
    // "m_Before" holds 1, so taking the wrong field would give 1 and finding none leaves -1.
    TypeTree tree = StoredNode("Holder", "Base", -1, {StoredNode("SInt32", "m_Before", 4), StoredNode("SInt32", "m_Former", 4)});
    std::vector<uint8_t> bytes = HexBytes("01000000 2A000000");

    struct Case
    {
        const char* ownerType;
        const char* overrideOwner;
        int32_t expected;
    };
    // The last two rows show that an override replaces the owner type in both directions: it can
    // make the former name apply, and it can stop it from applying.
    const Case cases[] = {
        {"RenamedOwner", nullptr, 42},
        {"OtherOwner", nullptr, -1},
        // A script component names its script class as the owner of its fields.
        {"OtherOwner", "RenamedOwner", 42},
        {"RenamedOwner", "OtherOwner", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.ownerType) + " / " + (c.overrideOwner ? c.overrideOwner : "-"));
        FormerNameHolder holder;
        holder.overrideOwner = c.overrideOwner;
        // The stored root is of type "Holder" in all cases. The owner used for the former names is
        // the type name passed in here, not the stored one.
        CheckedRead(holder, c.ownerType, tree, bytes);
        EXPECT_EQ(holder.value, c.expected);
    }
}

TEST(SafeBinaryRead, Vector3fReadAsVector2fOrVector4f)
{
    // Registered before the first read, so that a stored Vector3f can be converted when another
    // vector type is asked for.
    RegisterTypeConverters();
    VectorThenFloat<Vector3f> stored;
    stored.v = Vector3f(1, 2, 3);
    stored.after = 4;

    VectorThenFloat<Vector2f> asVector2;
    ReadAsCurrent(stored, asVector2, "Holder");
    EXPECT_EQ(asVector2.v, Vector2f(1, 2));
    EXPECT_EQ(asVector2.after, 4); // positioned past the stored z

    VectorThenFloat<Vector4f> asVector4;
    // No w is stored, so the 9 put there beforehand must survive while x, y and z are overwritten.
    asVector4.v = Vector4f(9, 9, 9, 9);
    ReadAsCurrent(stored, asVector4, "Holder");
    EXPECT_EQ(asVector4.v, Vector4f(1, 2, 3, 9));
    EXPECT_EQ(asVector4.after, 4);

    VectorHolder<Vector3f> storedArray;
    // Each stored element is 12 bytes and only 8 are used. The second element must start at 4;
    // stepping by the size of Vector2f would start it at 3.
    storedArray.values = {Vector3f(1, 2, 3), Vector3f(4, 5, 6)};
    storedArray.after = 7;
    VectorHolder<Vector2f> arrayAsVector2;
    ReadAsCurrent(storedArray, arrayAsVector2, "Holder");
    EXPECT_EQ(arrayAsVector2.values, (std::vector<Vector2f>{Vector2f(1, 2), Vector2f(4, 5)}));
    EXPECT_EQ(arrayAsVector2.after, 7);
}

namespace
{
struct RefHolder
{
    Ref ref;
    // The type name is a value here, so one holder can ask for the same stored reference under a
    // different type in each case.
    const char* wantedType = "PPtr<Object>";
    static const char* GetTypeString() { return "Holder"; }
    template<class T>
    void Transfer(T& transfer) { transfer.TransferWithTypeString(ref, "m_Ref", wantedType); }
};

// Maps (file ID, path ID) to 1000 * file + path.
class PairPersistence : public ObjectPersistence
{
public:
    // The object installs itself as the current persistence and its destructor clears that again,
    // so it has to live as long as the reads that map references. The destructor sets null, it
    // does not restore a persistence installed earlier.
    PairPersistence() { SetObjectPersistence(this); }
    ~PairPersistence() override { SetObjectPersistence(nullptr); }
    Object* LoadFromDisk(InstanceID) override { return nullptr; }
    Object* LoadFromDiskThreaded(InstanceID) override { return nullptr; }
    void ForgetObject(InstanceID, int) override {}
    bool IsObjectAvailable(InstanceID) override { return false; }
    InstanceID LocalIdentifierToInstanceID(int fileID, LocalIdentifierInFile pathID) override
    {
        // File 5 and path 7 become 5 * 1000 + 7 = 5007, a result that neither stored word could
        // give by itself.
        return InstanceID(fileID * 1000 + pathID);
    }
    void InstanceIDToLocalIdentifier(InstanceID, int& fileID, LocalIdentifierInFile& pathID) override
    {
        // The way back answers (0, 0) for every ID, so this class supports reading references but
        // not writing them.
        fileID = 0;
        pathID = 0;
    }
};
} // namespace

TEST(SafeBinaryRead, ReferencesByStoredTypeNameAndFileForm)
{
    RegisterTypeConverters();
    PairPersistence persistence;
    std::vector<uint8_t> bytes = HexBytes("05000000 07000000");

    struct Case
    {
        const char* storedType;
        const char* wantedType;
        uint32_t options;
        InstanceID expected;
    };
    // The option alone separates the first two rows: without it the word 5 is taken as the ID,
    // with it (5, 7) goes through the persistence. In the last two rows the stored type does not
    // fit the wanted one, so the bytes are not used at all.
    const Case cases[] = {
        {"PPtr<Object>", "PPtr<Object>", 0, 5},                              // the first word is the ID
        {"PPtr<Object>", "PPtr<Object>", kReadWriteFromSerializedFile, 5007}, // the pair is mapped
        {"PPtr<MonoBehaviour>", "PPtr<$Mover>", 0, 5},                       // any class for a script class
        {"PPtr<FileTexture>", "PPtr<Texture2D>", 0, 5},                      // a registered alias
        {"PPtr<MonoBehaviour>", "PPtr<Texture2D>", 0, -3},                   // incompatible: kept
        {"SInt32", "PPtr<$Mover>", 0, -3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.storedType) + " as " + c.wantedType);
        TypeTree tree = StoredNode("Holder", "Base", -1,
                                   {StoredNode(c.storedType, "m_Ref", 8, {StoredNode("SInt32", "m_FileID", 4), StoredNode("SInt32", "m_PathID", 4)})});
        RefHolder holder;
        // A value that neither reading of the bytes produces, so an unchanged reference can be
        // told from one that was read.
        holder.ref.id = -3;
        holder.wantedType = c.wantedType;
        CheckedRead(holder, "Holder", tree, bytes, c.options);
        EXPECT_EQ(holder.ref.id, c.expected);
    }
}

TEST(SafeBinaryRead, ArrayOfStringsWalksEachElementOnce)
{
    // Large enough to separate the two behaviours clearly: walking from the start each time would
    // skip about 1,000,000 nodes, while the limit below is 6,010.
    const int kCount = 1000;
    VectorHolder<std::string> stored;
    // Lengths run from 0 to 6, so the elements differ in stored size and their positions cannot be
    // computed from the index. For i = 8 the string is "i", and every seventh one is empty.
    for (int i = 0; i < kCount; i++)
        stored.values.push_back(std::string(size_t(i % 7), char('a' + i % 26)));
    stored.after = 5;
    VectorHolder<std::string> read;
    CheckedReadResult result = ReadAsCurrent(stored, read, "Holder");
    EXPECT_EQ(read.values, stored.values);
    EXPECT_EQ(read.after, 5);
    // Walking from the start for every element would skip about kCount * kCount nodes. Reading in
    // order skips each element once while positioning it and once more to reach "m_After", two
    // nodes ("string" and its "Array") each time, and the "size" of each string twice.
    EXPECT_LE(result.skippedNodes, 6 * kCount + 10);
}

TEST(SafeBinaryRead, NodeFilterLeavesFilteredFieldsAndContainersUnchanged)
{
    VectorHolder<int32_t> stored;
    stored.values = {1, 2, 3};
    stored.after = 5;
    TypeTree tree = GenerateFixtureTypeTree(stored, "Holder");
    std::vector<uint8_t> bytes = WriteFixtureBytes(stored);
    // Pre-order indices: Base 0, m_Values 1, Array 2, size 3, data 4, m_After 5.
    ASSERT_EQ(FindTypeTreeNodeByPath(tree, "m_Values.Array.data")->m_Index, 4);
    ASSERT_EQ(FindTypeTreeNodeByPath(tree, "m_After")->m_Index, 5);

    struct Case
    {
        int clearedIndex;
        std::vector<int32_t> values;
        int32_t after;
    };
    // Clearing 4 or 1 leaves the container alone but "m_After" is still read as 5, so filtered
    // nodes are passed over and not just ignored. Clearing 5 leaves the default -1.
    const Case cases[] = {
        {-1, {1, 2, 3}, 5},
        {4, {9, 9}, 5}, // "size" is stored and read, but the elements are not: the container stays
        {1, {9, 9}, 5},
        {5, {1, 2, 3}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.clearedIndex);
        // One flag for each of the six nodes, looked up by the node's index. All start as wanted,
        // and -1 in a case clears none of them.
        std::vector<bool> filter(6, true);
        if (c.clearedIndex >= 0)
            filter[size_t(c.clearedIndex)] = false;
        VectorHolder<int32_t> read;
        // Two elements against three stored ones, so both a resize and an overwrite of the
        // container would show.
        read.values = {9, 9};
        CheckedRead(read, "Holder", tree, bytes, 0, &filter);
        EXPECT_EQ(read.values, c.values);
        EXPECT_EQ(read.after, c.after);
    }
}

namespace
{
struct Versioned
{
    int32_t value = -1;
    int32_t oldValue = -1;
    bool isCurrent = false;
    bool atMostOne = false;
    static const char* GetTypeString() { return "Versioned"; }
    template<class T>
    void Transfer(T& transfer)
    {
        // States the version of this code before the queries below, which compare the stored
        // version with it or with a given number.
        transfer.SetVersion(2);
        isCurrent = transfer.IsCurrentVersion();
        atMostOne = transfer.IsStoredVersionAtMost(1);
        // Both versions store the field under the same name, so only the version decides which
        // member receives it.
        if (transfer.IsVersion(1))
            transfer.Transfer(oldValue, "m_Value");
        else
            transfer.Transfer(value, "m_Value");
    }
};

struct BitFieldHolder
{
    BitField bits;
    static const char* GetTypeString() { return "Holder"; }
    template<class T>
    void Transfer(T& transfer) { transfer.Transfer(bits, "m_Layers"); }
};
} // namespace

TEST(SafeBinaryRead, StoredVersionsSelectTheReading)
{
    // The same four bytes are read both times. Stored version 1 gives oldValue 42 and leaves value
    // at -1; stored version 2 does the reverse.
    for (int storedVersion : {1, 2})
    {
        SCOPED_TRACE(storedVersion);
        TypeTree tree = StoredNode("Versioned", "Base", 4, {StoredNode("SInt32", "m_Value", 4)}, 0, storedVersion);
        Versioned read;
        CheckedRead(read, "Versioned", tree, HexBytes("2A000000"));
        EXPECT_EQ(read.isCurrent, storedVersion == 2);
        EXPECT_EQ(read.atMostOne, storedVersion == 1);
        EXPECT_EQ(read.oldValue, storedVersion == 1 ? 42 : -1);
        EXPECT_EQ(read.value, storedVersion == 2 ? 42 : -1);
    }
}

TEST(SafeBinaryRead, BitFieldOfLayoutVersionOneWidensBitFive)
{
    struct Case
    {
        int storedVersion;
        uint32_t stored;
        uint32_t expected;
    };
    // 0x20 is bit 5. Stored as version 1 it also sets the upper 16 bits, giving 0xFFFF0020, while
    // version 2 keeps it as it is. 0x11 has bits 0 and 4 but not 5, so version 1 leaves it
    // unchanged.
    const Case cases[] = {
        {1, 0x20, 0xFFFF0020u},
        {2, 0x20, 0x20},
        {1, 0x11, 0x11},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.storedVersion);
        TypeTree tree = StoredNode("Holder", "Base", 4, {StoredNode("BitField", "m_Layers", 4, {StoredNode("UInt32", "m_Bits", 4)}, 0, c.storedVersion)});
        std::vector<uint8_t> bytes(4);
        // Copied in the machine's own byte order, which fits because the read below does not ask
        // for swapping.
        memcpy(bytes.data(), &c.stored, 4);
        BitFieldHolder read;
        CheckedRead(read, "Holder", tree, bytes);
        EXPECT_EQ(read.bits.m_Bits, c.expected);
    }
}

namespace
{
struct HandWritten
{
    int16_t shortValue = 0;
    uint8_t byte = 0;
    float floatValue = 0;
    std::string text;
    std::vector<uint16_t> shorts;
    Color32 color;
    uint64_t longValue = 0;
    static const char* GetTypeString() { return "HandWritten"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(shortValue, "m_Short");
        transfer.Transfer(byte, "m_Byte");
        // The short and the byte take three bytes, so one byte of padding follows. The stored tree
        // says the same through the align flag on "m_Byte".
        transfer.Align();
        transfer.Transfer(floatValue, "m_Float");
        transfer.Transfer(text, "m_Text");
        transfer.Transfer(shorts, "m_Shorts");
        transfer.Transfer(color, "m_Color");
        transfer.Transfer(longValue, "m_Long");
    }
};

// The layout is spelled out by hand, so together with the hex bytes it tests the reader without
// relying on the code that generates trees or writes fixtures.
TypeTree HandWrittenTree()
{
    TypeTree tree = StoredNode("HandWritten", "Base", -1,
                               {StoredNode("SInt16", "m_Short", 2), StoredNode("UInt8", "m_Byte", 1, {}, kAlignBytesFlag),
                                StoredNode("float", "m_Float", 4), StoredString("m_Text"),
                                StoredArray("vector", "m_Shorts", StoredNode("UInt16", "data", 2)),
                                StoredNode("ColorRGBA", "m_Color", 4, {StoredNode("UInt32", "rgba", 4)}, 0, 2),
                                StoredNode("UInt64", "m_Long", 8)},
                               kAnyChildUsesAlignBytesFlag);
    // Numbered only once the tree is complete, because the indices run in pre-order over the whole
    // tree and StoredNode does not set them.
    NumberStoredNodes(tree);
    return tree;
}
} // namespace

TEST(SafeBinaryRead, HandWrittenLittleAndBigEndianFixtures)
{
    // SInt16 -2, UInt8 7 + padding, float 1.5, string "ab" + padding, vector<UInt16> {1, 0x0203},
    // colour bytes r g b a = 1 2 3 4 in stored order, UInt64 0x0102030405060708.
    struct Case
    {
        const char* name;
        uint32_t options;
        const char* hex;
    };
    // Both rows are 36 bytes long with the same offsets. Numbers, including the length and count
    // words, are reversed in the second, while the text, the padding and the four colour bytes
    // stay in the same order.
    const Case cases[] = {
        {"little-endian", 0,
         "FEFF 07 00  0000C03F  02000000 6162 0000  02000000 0100 0302  01020304  0807060504030201"},
        {"big-endian", kSwapEndianess,
         "FFFE 07 00  3FC00000  00000002 6162 0000  00000002 0001 0203  01020304  0102030405060708"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = HexBytes(c.hex);
        HandWritten read;
        CheckedReadResult result = CheckedRead(read, "HandWritten", HandWrittenTree(), bytes, c.options);
        EXPECT_FALSE(result.outOfBounds);
        EXPECT_EQ(read.shortValue, -2);
        EXPECT_EQ(read.byte, 7);
        EXPECT_EQ(read.floatValue, 1.5f);
        EXPECT_EQ(read.text, "ab");
        EXPECT_EQ(read.shorts, (std::vector<uint16_t>{1, 0x0203}));
        EXPECT_EQ(read.color, Color32(1, 2, 3, 4));
        EXPECT_EQ(read.longValue, 0x0102030405060708ull);
    }
}

TEST(SafeBinaryRead, WrongRootNameIsReportedAndTheReadGoesOn)
{
    LogCapture log;
    // The root is called "Root" where the reader expects another name. No version is given, so it
    // is stored as version 1 and the value ends up in oldValue.
    TypeTree tree = StoredNode("Versioned", "Root", 4, {StoredNode("SInt32", "m_Value", 4)});
    Versioned read;
    CheckedRead(read, "Versioned", tree, HexBytes("2A000000"));
    EXPECT_EQ(read.oldValue, 42);
    // Must stop the test when nothing was logged, because the next line takes the first entry of
    // the list.
    ASSERT_EQ(CountLogged("name != m_OldBaseType->m_Name"), 1);
    EXPECT_EQ(GetLogTypeFromMode(LogCapture::Entries()[0].mode), LogType_Assert);
}

TEST(SafeBinaryRead, TypelessDataIsReadAndSkippedByItsStoredCount)
{
    CorruptTarget written;
    // Five bytes need three more to reach a multiple of four. A reader that forgot the padding
    // would find "m_After" in the wrong place.
    written.blob = {1, 2, 3, 4, 5};
    written.after = 6;
    CorruptTarget read;
    CheckedReadResult result = ReadAsCurrent(written, read, "Target");
    EXPECT_FALSE(result.outOfBounds);
    EXPECT_EQ(read.blob, written.blob);
    EXPECT_EQ(read.after, 6); // positioned past the five bytes and their padding

    // Nothing but "m_After" is requested, so the blob has to be skipped by its stored count, along
    // with the text and the arrays before it.
    OnlyAfter onlyAfter;
    ReadAsCurrent(written, onlyAfter, "Target");
    EXPECT_EQ(onlyAfter.after, 6);
}

TEST(SafeBinaryRead, CorruptCountsAndSizesFailWithoutLargeWork)
{
    // Size 0 says up front that elements take no bytes. The -1 of the next node says the size
    // varies, so that it is zero follows only from the node having no children.
    const TypeTree empty = StoredNode("Empty", "data", 0);
    const TypeTree variableEmpty = StoredNode("Empty", "data", -1);
    const TypeTree after = StoredNode("SInt32", "m_After", 4);
    // Typeless data is an array node placed directly under its owner. The inner "Array" node is
    // therefore taken out of the container built here and given the field's own name and type.
    TypeTree blob = StoredArray("TypelessData", "m_Blob", StoredNode("UInt8", "data", 1)).m_Children.front();
    blob.m_Name = "m_Blob";
    blob.m_Type = "TypelessData";
    blob.m_MetaFlag = kAlignBytesFlag;

    struct Case
    {
        const char* name;
        TypeTree tree;
        const char* hex;
        // Tells whether both signs of failure are expected, the out-of-bounds flag and a single
        // "is corrupted" message.
        bool fails;
        int32_t after;
    };
    // The hex words are little-endian. FFFFFF7F is 2^31 - 1, F0FFFFFF is -16 and F0FFFF7F is 2^31
    // - 16. The count 00000040 is 2^30, which at 4 bytes per element makes 2^32 and would wrap to
    // 0 in 32 bits, passing a size check done at that width. An expected 77 means "m_After" kept
    // its default after the failure; 42 means the reader got past the array and read it.
    const Case cases[] = {
        {"string longer than the data", StoredNode("Target", "Base", -1, {StoredString("m_Text"), after}), "FFFFFF7F 61626364 01000000", true, 77},
        {"negative string length", StoredNode("Target", "Base", -1, {StoredString("m_Text"), after}), "FFFFFFFF 01000000", true, 77},
        {"element count overflowing 32 bits", StoredNode("Target", "Base", -1, {StoredArray("vector", "m_Ints", StoredNode("SInt32", "data", 4)), after}),
         "00000040 01000000 02000000", true, 77},
        {"skipped array longer than the data", StoredNode("Target", "Base", -1, {StoredArray("vector", "m_Other", StoredString("data")), after}),
         "FFFFFF7F 00000000 01000000", true, 77},
        {"skipped array with a negative count", StoredNode("Target", "Base", -1, {StoredArray("vector", "m_Other", StoredNode("SInt32", "data", 4)), after}),
         "F0FFFFFF 01000000", true, 77},
        {"fixed size past the range", StoredNode("Target", "Base", -1, {StoredNode("Blob", "m_Big", 0x7FFFFFFF), after}), "00000000 01000000", true, 77},
        {"negative byte size", StoredNode("Target", "Base", -1, {StoredNode("Weird", "m_Weird", -8), after}), "00000000 01000000", true, 77},
        {"typeless data longer than the data", StoredNode("Target", "Base", -1, {blob, after}), "F0FFFF7F 01000000", true, 77},
        {"stored layout longer than the data", StoredNode("Target", "Base", -1, {StoredNode("SInt32", "m_Other", 4), after}), "01000000 0102", true, 77},
        // 2^31 - 1 elements stored in no bytes at all: skipped at once, whatever their layout.
        {"skipped zero-size elements", StoredNode("Target", "Base", -1, {StoredArray("vector", "m_Other", empty), after}), "FFFFFF7F 2A000000", false, 42},
        {"skipped variable zero-size elements", StoredNode("Target", "Base", -1, {StoredArray("vector", "m_Other", variableEmpty), after}),
         "FFFFFF7F 2A000000", false, 42},
        // Read into a container, such a count is refused before anything is allocated.
        {"read zero-size elements", StoredNode("Target", "Base", -1, {StoredArray("vector", "m_Empties", variableEmpty), after}), "FFFFFF7F 2A000000", true, 77},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that the count of messages is checked for each case
        // separately.
        LogCapture log;
        // The cases are const, so the tree is copied before the nodes are numbered.
        TypeTree tree = c.tree;
        NumberStoredNodes(tree);
        CorruptTarget read;
        CheckedReadResult result = CheckedRead(read, "Target", tree, HexBytes(c.hex));
        EXPECT_EQ(result.outOfBounds, c.fails);
        EXPECT_EQ(CountLogged("is corrupted"), c.fails ? 1 : 0);
        // These fields keep their defaults in every case, whether the read fails or not, since a
        // bad count must be refused before the target is touched.
        EXPECT_EQ(read.text, "keep");
        EXPECT_EQ(read.ints, (std::vector<int32_t>{1, 2}));
        EXPECT_TRUE(read.empties.empty());
        EXPECT_EQ(read.blob, std::vector<uint8_t>{9});
        EXPECT_EQ(read.after, c.after);
    }

    // A value that runs past the end of the data reads as zero.
    LogCapture log;
    // The same tree and bytes left 77 in the table above. CorruptTarget first asks for fields that
    // are not stored, while OnlyAfter goes straight to "m_After", where two of its four bytes are
    // left. The result is 0, neither the default -1 nor a value made from the two bytes.
    OnlyAfter onlyAfter;
    TypeTree tree = StoredNode("Target", "Base", -1, {StoredNode("SInt32", "m_Other", 4), after});
    EXPECT_TRUE(CheckedRead(onlyAfter, "Target", tree, HexBytes("01000000 0102")).outOfBounds);
    EXPECT_EQ(onlyAfter.after, 0);
    EXPECT_EQ(CountLogged("is corrupted"), 1);
}
