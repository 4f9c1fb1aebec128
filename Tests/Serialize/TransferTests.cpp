/*
 * Tests the transfer functions by writing small structs to bytes and reading them back, or by
 * comparing the bytes with hand-written ones. Each fixture lists its fields once in a templated
 * Transfer, and the same list then serves writers, readers, reference remapping and type tree
 * generation, so the order of calls there is the stored layout. FakePersistence puts itself in the
 * global persistence slot for the length of a test and counts load requests. Tests of bad input
 * start from containers that already hold data, so an empty result shows that the failed read
 * cleared them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// Every basic and math type, with the align steps a transfer function makes.
struct AllTypes
{
    // These defaults differ from the values Fill sets, so a field that a read skips makes the
    // final comparison fail instead of passing by accident.
    bool flag = false;
    uint8_t byte = 0;
    int8_t signedByte = 0;
    char character = 0;
    int16_t shortValue = 0;
    uint16_t ushortValue = 0;
    int32_t intValue = 0;
    uint32_t uintValue = 0;
    uint64_t longValue = 0;
    float floatValue = 0;
    double doubleValue = 0;
    std::string text;
    std::vector<int32_t> ints;
    std::vector<std::string> strings;
    std::map<std::string, int32_t> map;
    Vector2f v2;
    Vector3f v3;
    Vector4f v4;
    Quaternionf q;
    ColorRGBA color;
    Color32 color32;
    Rectf rect;
    Matrix4x4f matrix;
    BitField bits;
    std::vector<Vector3f> points;

    static const char* GetTypeString() { return "AllTypes"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(flag, "m_Flag");
        transfer.Transfer(byte, "m_Byte");
        transfer.Transfer(signedByte, "m_SignedByte");
        transfer.Transfer(character, "m_Char");
        // The four one-byte fields above fill offsets 0 to 3, so this step adds no padding and the
        // short starts at offset 4. The two 16-bit values then fill 4 to 7, which puts the int at
        // offset 8 without another align step.
        transfer.Align();
        transfer.Transfer(shortValue, "m_Short");
        transfer.Transfer(ushortValue, "m_UShort");
        transfer.Transfer(intValue, "m_Int");
        transfer.Transfer(uintValue, "m_UInt");
        transfer.Transfer(longValue, "m_Long");
        transfer.Transfer(floatValue, "m_Float");
        transfer.Transfer(doubleValue, "m_Double");
        transfer.Transfer(text, "m_Text");
        transfer.Transfer(ints, "m_Ints");
        transfer.Transfer(strings, "m_Strings");
        transfer.Transfer(map, "m_Map");
        transfer.Transfer(v2, "m_V2");
        transfer.Transfer(v3, "m_V3");
        transfer.Transfer(v4, "m_V4");
        transfer.Transfer(q, "m_Q");
        transfer.Transfer(color, "m_Color");
        transfer.Transfer(color32, "m_Color32");
        transfer.Transfer(rect, "m_Rect");
        transfer.Transfer(matrix, "m_Matrix");
        transfer.Transfer(bits, "m_Bits");
        transfer.Transfer(points, "m_Points");
    }

    void Fill()
    {
        flag = true;
        byte = 0xAB;
        signedByte = -5;
        character = 'k';
        shortValue = -1234;
        ushortValue = 54321;
        intValue = -123456789;
        // The top bit is set, so a detour through a narrower or floating type on the way would
        // change the value.
        uintValue = 0xDEADBEEF;
        longValue = 0x0123456789ABCDEFull;
        floatValue = 3.25f;
        // One third has no exact binary form. Narrowing to float and back would change the low
        // bits, and the exact comparison in operator== would notice.
        doubleValue = -1.0 / 3.0;
        text = "hello";
        ints = {1, -2, 3};
        // The empty string covers an element that stores a length and no characters. The five
        // characters of the last one are not a multiple of four, so padding inside an array is
        // covered too.
        strings = {"a", "", "abcde"};
        map = {{"one", 1}, {"two", 2}};
        v2 = Vector2f(1, 2);
        v3 = Vector3f(3, 4, 5);
        v4 = Vector4f(6, 7, 8, 9);
        q = Quaternionf(0.5f, 0.5f, 0.5f, 0.5f);
        color = ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f);
        color32 = Color32(1, 2, 3, 4);
        rect = Rectf(10, 20, 30, 40);
        for (int i = 0; i < 16; i++)
            matrix.m_Data[i] = float(i + 1);
        // Sets the highest and the lowest bit, so losing either end of the 32-bit word shows up.
        bits.m_Bits = 0x80000001u;
        points = {Vector3f(1, 1, 1), Vector3f(-2, 0.5f, 7)};
    }

    // A round trip must keep the exact bits, so the scalar floats are compared without tolerance,
    // and the quaternion, colours, rectangle and matrix are compared byte by byte. A field added
    // to Transfer must be added here as well, or its loss goes unnoticed.
    bool operator==(const AllTypes& o) const
    {
        return flag == o.flag && byte == o.byte && signedByte == o.signedByte && character == o.character &&
               shortValue == o.shortValue && ushortValue == o.ushortValue && intValue == o.intValue &&
               uintValue == o.uintValue && longValue == o.longValue && floatValue == o.floatValue &&
               doubleValue == o.doubleValue && text == o.text && ints == o.ints && strings == o.strings &&
               map == o.map && v2 == o.v2 && v3 == o.v3 && v4 == o.v4 && memcmp(&q, &o.q, sizeof(q)) == 0 &&
               memcmp(&color, &o.color, sizeof(color)) == 0 && memcmp(&color32, &o.color32, 4) == 0 &&
               memcmp(&rect, &o.rect, sizeof(rect)) == 0 && memcmp(&matrix, &o.matrix, sizeof(matrix)) == 0 &&
               bits.m_Bits == o.bits.m_Bits && points == o.points;
    }
};

// Maps instance IDs to (file ID, path ID) and back: ID = 1000 * file + 2 * path.
class FakePersistence : public ObjectPersistence
{
public:
    // The slot is global, and the destructor sets it to null instead of restoring an earlier
    // value. Two of these must therefore not overlap in lifetime: when the inner one ends, the
    // outer one is no longer installed.
    FakePersistence() { SetObjectPersistence(this); }
    ~FakePersistence() override { SetObjectPersistence(nullptr); }
    Object* LoadFromDisk(InstanceID id) override
    {
        // Counts the request and then reports failure, so a test can tell a reference that was
        // never looked up from one that was looked up in vain.
        loads++;
        return nullptr;
    }
    Object* LoadFromDiskThreaded(InstanceID) override { return nullptr; }
    void ForgetObject(InstanceID, int) override {}
    bool IsObjectAvailable(InstanceID) override { return false; }
    InstanceID LocalIdentifierToInstanceID(int fileID, LocalIdentifierInFile pathID) override
    {
        // Path 0 is the null reference whatever the file ID is. Otherwise file 3 and path 7 give 3
        // * 1000 + 7 * 2 = 3014.
        return pathID == 0 ? 0 : fileID * 1000 + pathID * 2;
    }
    void InstanceIDToLocalIdentifier(InstanceID id, int& fileID, LocalIdentifierInFile& pathID) override
    {
        // Undoes the mapping above: 3014 / 1000 is file 3, and 3014 % 1000 is 14, which halves to
        // path 7. This only inverts exactly for even, non-negative IDs with paths below 500; an
        // odd ID would lose its lowest bit.
        fileID = id / 1000;
        pathID = id % 1000 / 2;
    }
    int loads = 0;
};

struct References
{
    PPtr<Object> plain;
    LazyObjectRef<Object> lazy;
    static const char* GetTypeString() { return "References"; }
    template<class T>
    void Transfer(T& transfer)
    {
        // The first reference goes without flags and the second with the strong mask, so the
        // remapping test can check that each one arrives with its own flags.
        transfer.Transfer(plain, "m_Plain");
        transfer.Transfer(lazy, "m_Lazy", kStrongPPtrMask);
    }
};

struct MatrixHolder
{
    // Not owned. Transfer dereferences it without a check, so it must point to a matrix that
    // outlives the holder's use.
    Matrix4x4f* m;
    template<class T>
    void Transfer(T& transfer) { transfer.Transfer(*m, "m_Matrix"); }
};

struct SwappedRecord
{
    int32_t a = 0;
    float b = 0;
    uint16_t c = 0;
    std::vector<int32_t> v;
    std::string s;
    Color32 color;
    Vector3f p;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(a, "a");
        transfer.Transfer(b, "b");
        transfer.Transfer(c, "c");
        // The fields before this end at 4 + 4 + 2 = 10 bytes, so two padding bytes are skipped and
        // the vector's count is read from offset 12. Without this step every later field would be
        // read two bytes too early.
        transfer.Align();
        transfer.Transfer(v, "v");
        transfer.Transfer(s, "s");
        transfer.Transfer(color, "color");
        transfer.Transfer(p, "p");
    }
};

// Puts an element type made of single bytes beside one made of floats, because a byte-swapped read
// must treat the two arrays differently.
struct RecordArrays
{
    std::vector<Color32> colors;
    std::vector<Vector3f> points;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(colors, "colors");
        transfer.Transfer(points, "points");
    }
};

struct AlignHolder
{
    std::string s = std::string(255, 'x');
    int32_t after = 0x01020304;
    template<class T>
    void Transfer(T& transfer)
    {
        // There is no align step here: the padding after the string comes from the string transfer
        // itself, and the test relies on that to find the next word at a multiple of four.
        transfer.Transfer(s, "s");
        transfer.Transfer(after, "after");
    }
};

struct CountHolder
{
    // The braces make one element with the value 9, not nine elements. It is there so that a
    // refused count can be seen to empty the vector.
    std::vector<int32_t> v{9};
    template<class T>
    void Transfer(T& transfer) { transfer.Transfer(v, "v"); }
};

struct ImageHolder
{
    dynamic_array<float> inImage;
    dynamic_array<float> inline_;
    template<class T>
    void Transfer(T& transfer)
    {
        // Must come directly before the array it is meant for. It is not repeated for the second
        // array, whose elements are then read from the stream itself.
        transfer.SetActiveResourceImage(kMainResourceImage);
        transfer.Transfer(inImage, "m_InImage");
        transfer.Transfer(inline_, "m_Inline");
    }
};

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
// The caller must make sure that four bytes exist at the offset.
float FloatAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    float value;
    memcpy(&value, &bytes[offset], 4);
    return value;
}
}

TEST(StreamedTransfer, EveryTypeRoundTrips)
{
    AllTypes written;
    written.Fill();
    std::vector<uint8_t> bytes = WriteFixtureBytes(written);
    AllTypes read;
    // Comparing the returned position with the full length catches a reader that leaves bytes
    // behind, which the field comparison alone could miss.
    EXPECT_EQ(ReadFixtureBytes(read, bytes), int64_t(bytes.size()));
    EXPECT_TRUE(read == written);

    // Both 1-byte fields and the char take 4 bytes with the align step.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0xAB);
    int16_t shortValue;
    memcpy(&shortValue, &bytes[4], 2);
    EXPECT_EQ(shortValue, -1234);
}

// Expected values come from Get, so the test does not depend on how m_Data is arranged in memory.
// Row 1, column 2, for example, must be float number 1 * 4 + 2 = 6, at byte 24. The size is
// asserted first because FloatAt does not check its offset.
TEST(StreamedTransfer, MatrixIsStoredRowByRow)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; i++)
        m.m_Data[i] = float(i);
    MatrixHolder holder{&m};
    std::vector<uint8_t> bytes = WriteFixtureBytes(holder);
    ASSERT_EQ(bytes.size(), 64u);
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++)
            EXPECT_EQ(FloatAt(bytes, size_t(row * 4 + column) * 4), m.Get(row, column));
}

TEST(StreamedTransfer, BigEndianFixtureReadsSwapped)
{
    // int32 7, float 1.5, uint16 0x0102 + align, vector<int32> {-1, 2}, string "ab" + align,
    // the colour bytes 11 22 33 44 in stored order, a Vector3f (1, 2, 3).
    std::vector<uint8_t> bytes = HexBytes(
        "00 00 00 07  3F C0 00 00  01 02 00 00  00 00 00 02  FF FF FF FF  00 00 00 02"
        "00 00 00 02  61 62 00 00  11 22 33 44  3F 80 00 00  40 00 00 00  40 40 00 00");
    SwappedRecord value;
    EXPECT_EQ(ReadFixtureBytes(value, bytes, kSwapEndianess), int64_t(bytes.size()));
    EXPECT_EQ(value.a, 7);
    EXPECT_EQ(value.b, 1.5f);
    EXPECT_EQ(value.c, 0x0102);
    EXPECT_EQ(value.v, (std::vector<int32_t>{-1, 2}));
    EXPECT_EQ(value.s, "ab");
    // Red staying 0x11 shows that the colour was not swapped as one 32-bit word, since that would
    // put 0x44 here.
    EXPECT_EQ(value.color.r, 0x11);
    EXPECT_EQ(value.color.a, 0x44);
    EXPECT_EQ(value.p, Vector3f(1, 2, 3));
}

TEST(StreamedTransfer, BigEndianRecordArraysSwapFloatsButKeepColourBytes)
{
    // Count 2 and two colours of four bytes, then count 1 and one point of three floats: 4 + 8 + 4
    // + 12 = 28 bytes. The counts are big-endian as well, so they are swapped even where the
    // elements are not.
    std::vector<uint8_t> bytes = HexBytes("00000002 01020304 05060708  00000001 3F800000 40000000 40400000");
    RecordArrays arrays;
    EXPECT_EQ(ReadFixtureBytes(arrays, bytes, kSwapEndianess), int64_t(bytes.size()));
    ASSERT_EQ(arrays.colors.size(), 2u);
    EXPECT_EQ(arrays.colors[0].r, 1);
    EXPECT_EQ(arrays.colors[0].a, 4);
    EXPECT_EQ(arrays.colors[1].g, 6);
    ASSERT_EQ(arrays.points.size(), 1u);
    EXPECT_EQ(arrays.points[0], Vector3f(1, 2, 3));
}

TEST(StreamedTransfer, AlignmentIsCountedFromTheSourceStart)
{
    // A 255-byte string ends one byte before a 256-byte block boundary; the align step then
    // crosses into the next block, and the following word starts at 4 + 255 + 1 = 260.
    AlignHolder written;
    std::vector<uint8_t> bytes = WriteFixtureBytes(written);
    ASSERT_EQ(bytes.size(), 264u);
    int32_t after;
    memcpy(&after, &bytes[260], 4);
    EXPECT_EQ(after, 0x01020304);
    AlignHolder read;
    // A default AlignHolder already holds the expected values, so both fields are reset first.
    // Otherwise a read that did nothing would pass.
    read.s.clear();
    read.after = 0;
    EXPECT_EQ(ReadFixtureBytes(read, bytes), 264);
    EXPECT_EQ(read.s, written.s);
    EXPECT_EQ(read.after, written.after);
}

TEST(StreamedTransfer, ReferencesUseTheFileFormOnlyWithTheFileOption)
{
    FakePersistence persistence;
    References written;
    written.plain.SetInstanceID(3014); // file 3, path 7
    written.lazy.SetInstanceID(1010);  // file 1, path 5

    // In file form each reference is a file ID word followed by a path ID word, both obtained from
    // the persistence object, so 3014 becomes 3 and 7.
    std::vector<uint8_t> fileForm = WriteFixtureBytes(written, kReadWriteFromSerializedFile);
    EXPECT_EQ(fileForm, HexBytes("03000000 07000000 01000000 05000000"));
    // In raw form the first word is the instance ID and the second is 0: 3014 is 0xBC6, stored as
    // C6 0B 00 00. Both forms take eight bytes, so the data does not reveal which one it is, and
    // reader and writer must be given the same option.
    std::vector<uint8_t> rawForm = WriteFixtureBytes(written);
    EXPECT_EQ(rawForm, HexBytes("C60B0000 00000000 F2030000 00000000"));

    References read;
    ReadFixtureBytes(read, fileForm, kReadWriteFromSerializedFile);
    EXPECT_EQ(read.plain.GetInstanceID(), 3014);
    EXPECT_EQ(read.lazy.GetInstanceID(), 1010);
    EXPECT_FALSE(read.lazy.IsResolved()); // read as ID | 1, nothing resolved

    // Without the option the first word is the ID even when the second is not 0.
    std::vector<uint8_t> noisy = HexBytes("C60B0000 FFFFFFFF F2030000 12345678");
    References raw;
    ReadFixtureBytes(raw, noisy);
    EXPECT_EQ(raw.plain.GetInstanceID(), 3014);
    EXPECT_EQ(raw.lazy.GetInstanceID(), 1010);
    EXPECT_EQ(persistence.loads, 0);
}

TEST(LazyObjectRef, ResolvesOnceAndAWordOfOneIsNull)
{
    FakePersistence persistence;
    LazyObjectRef<Object> ref;
    ref.SetInstanceID(0);
    // An unresolved reference keeps its ID with the lowest bit set, so ID 0 is stored as 0 | 1 =
    // 1. Resolving it gives the null word 0 without asking the persistence object.
    EXPECT_EQ(ref.GetWord(), 1u);
    EXPECT_EQ(ref.Resolve(), nullptr);
    EXPECT_EQ(ref.GetWord(), 0u);
    EXPECT_EQ(persistence.loads, 0);

    // An ID that is neither in memory nor loadable becomes null for good.
    ref.SetInstanceID(40);
    EXPECT_EQ(ref.Resolve(), nullptr);
    EXPECT_EQ(ref.Resolve(), nullptr);
    // Two calls but one load: the first failure already turned the word into null, so the second
    // call has no ID left to look up.
    EXPECT_EQ(persistence.loads, 1);
    EXPECT_EQ(ref.GetInstanceID(), 0);

    // A negative ID of a destroyed object never touches the disk.
    PPtr<Object> plain(-12);
    EXPECT_EQ(plain.Resolve(), nullptr);
    EXPECT_EQ(persistence.loads, 1);
}

TEST(ReferenceRemapTransfer, VisitsReferencesWithTheirMetaFlags)
{
    struct Functor : ReferenceRemapFunctor
    {
        std::vector<std::pair<InstanceID, int32_t>> seen;
        InstanceID Remap(InstanceID id, int32_t flags) override
        {
            seen.push_back({id, flags});
            return id + 100;
        }
    } functor;
    References refs;
    refs.plain.SetInstanceID(2);
    refs.lazy.SetInstanceID(4);

    // With false as the last argument the functor is still asked about each reference, but its
    // answers are dropped, so the object keeps its IDs.
    ReferenceRemapTransfer readOnly(functor, 0, false);
    refs.Transfer(readOnly);
    EXPECT_EQ(refs.plain.GetInstanceID(), 2);
    ASSERT_EQ(functor.seen.size(), 2u);
    EXPECT_EQ(functor.seen[0], std::make_pair(2, 0));
    EXPECT_EQ(functor.seen[1], std::make_pair(4, int32_t(kStrongPPtrMask)));

    // With true the answers are stored, so 2 becomes 102 and 4 becomes 104. The lazy reference
    // receives a new ID and stays unresolved.
    ReferenceRemapTransfer writeBack(functor, 0, true);
    refs.Transfer(writeBack);
    EXPECT_EQ(refs.plain.GetInstanceID(), 102);
    EXPECT_EQ(refs.lazy.GetInstanceID(), 104);
    EXPECT_FALSE(refs.lazy.IsResolved());
}

TEST(StreamedTransfer, ImpossibleCountsFailWithoutAllocating)
{
    LogRecorder log;
    // A vector claiming 2^30 ints with 8 bytes left, then a negative count.
    std::vector<uint8_t> bytes = HexBytes("00000040 01000000 02000000");
    // The count 0x40000000 times four bytes is 2^32, which wraps to 0 in 32-bit arithmetic. A size
    // check must not multiply that way, or this count would seem to fit.
    CountHolder holder;
    ReadFixtureBytes(holder, bytes);
    EXPECT_TRUE(holder.v.empty());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_NE(log.entries()[0].text.find("is corrupted!"), std::string::npos);

    std::vector<uint8_t> negative = HexBytes("FFFFFFFF");
    CountHolder other;
    ReadFixtureBytes(other, negative);
    EXPECT_TRUE(other.v.empty());
}

namespace
{
// A record stored in at least 12 bytes (two ints and the length of its name), far more in memory.
struct NamedRecord
{
    int32_t first = 0;
    std::string name;
    int32_t second = 0;
    static const char* GetTypeString() { return "NamedRecord"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(name, "name");
        transfer.Transfer(second, "second");
    }
};

struct RecordsAndMap
{
    std::vector<NamedRecord> records;
    std::map<int32_t, int32_t> map;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(records, "records");
        transfer.Transfer(map, "map");
    }
};

// Appends the word in the byte order of the machine and without padding, which is what a read
// without the swap option expects.
void AppendWord(std::vector<uint8_t>& bytes, int32_t word)
{
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&word);
    bytes.insert(bytes.end(), raw, raw + 4);
}
}

// A count is refused when the bytes left cannot hold that many elements at their smallest stored
// size, before the container is sized: a corrupt count of records must not make a million of them
// (each far bigger in memory than in the file) nor walk a map through a million insertions.
TEST(StreamedTransfer, CountsAreBoundByTheSmallestStoredSizeOfAnElement)
{
    // The name counts with its length word alone, since an empty string stores no characters: 4 +
    // 4 + 4 = 12. In the same way the string and the vector in the pair below count four bytes
    // each.
    EXPECT_EQ(MinimumStoredElementSize<NamedRecord>(), 12u);
    EXPECT_EQ((MinimumStoredElementSize<std::pair<int32_t, int32_t>>()), 8u);
    EXPECT_EQ((MinimumStoredElementSize<std::pair<std::string, std::vector<float>>>()), 8u);
    EXPECT_EQ(MinimumStoredElementSize<Vector3f>(), 12u);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        // 2^20 records claimed, 1 MiB left: one byte each would fit, twelve do not.
        std::vector<uint8_t> bytes;
        AppendWord(bytes, 1 << 20);
        // Twelve zero bytes form a valid record with an empty name, so nothing but the count is
        // wrong here. The bytes left could hold at most 87381 records.
        bytes.resize(bytes.size() + (1 << 20), 0);
        cases.push_back({"records", bytes});
    }
    {
        // No records; then 1000 map entries claimed and 600 distinct ones stored (8 bytes each).
        std::vector<uint8_t> bytes;
        AppendWord(bytes, 0);
        // At eight bytes each, 1000 entries need 8000 bytes and only 4800 follow, so the map must
        // be refused before its first insertion.
        AppendWord(bytes, 1000);
        for (int32_t key = 0; key < 600; key++)
        {
            AppendWord(bytes, key);
            AppendWord(bytes, key * 2);
        }
        cases.push_back({"map", bytes});
    }
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        RecordsAndMap read;
        // Both containers start with content, so finding them empty shows that they were cleared.
        // In the records case the map is read after the refusal and must come out empty without a
        // second log entry.
        read.records.resize(1);
        read.map[7] = 7;
        ReadFixtureBytes(read, c.bytes);
        EXPECT_TRUE(read.records.empty());
        EXPECT_TRUE(read.map.empty());
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_NE(log.entries()[0].text.find("is corrupted!"), std::string::npos);
    }

    // Counts the bytes can hold still read.
    RecordsAndMap written;
    written.records = {{1, "one", 2}, {3, "", 4}};
    // These two entries need 16 bytes, and exactly 16 are left when their count is read, so the
    // check must accept an exact fit.
    written.map = {{5, 6}, {7, 8}};
    std::vector<uint8_t> bytes = WriteFixtureBytes(written);
    RecordsAndMap read;
    ReadFixtureBytes(read, bytes);
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].name, "one");
    EXPECT_EQ(read.records[1].second, 4);
    EXPECT_EQ(read.map, written.map);
}

TEST(StreamedTransfer, ArraysInAResourceImagePointIntoIt)
{
    std::string path = testing::TempDir() + "/korvu_resource_image_test.resS";
    {
        // The inner scope closes the stream, so the values are flushed to disk before the image is
        // opened.
        std::ofstream out(path, std::ios::binary);
        float values[6] = {0, 0, 1.5f, 2.5f, 3.5f, 0};
        out.write(reinterpret_cast<const char*>(values), sizeof(values));
    }
    // Declared before the holder and so destroyed after it, because the holder's first array ends
    // up pointing into this image's memory.
    ResourceImage image(path, false);
    ImageHolder holder;
    // Three floats at byte 8 of the image, then an inline array of one float.
    std::vector<uint8_t> bytes = HexBytes("03000000 08000000 01000000 0000803F");
    MemoryStreamCacher stream(bytes);
    DirectBinaryRead reader(0);
    // Must be set before the transfer, since the first array stores only a count and an offset and
    // needs the image to find its elements.
    reader.SetResourceImages(&image, nullptr, nullptr);
    reader.GetReader().InitRead(stream, 0, int64_t(bytes.size()));
    holder.Transfer(reader);
    EXPECT_EQ(reader.GetReader().EndRead(), int64_t(bytes.size()));
    ASSERT_EQ(holder.inImage.size(), 3u);
    EXPECT_FALSE(holder.inImage.owns_data());
    EXPECT_EQ(static_cast<const void*>(holder.inImage.data()), image.GetData() + 8);
    // The image floats at indexes 2 to 4 start at byte 8. The zeros around them would show up here
    // if the offset were taken wrongly.
    EXPECT_EQ(holder.inImage[2], 3.5f);
    ASSERT_EQ(holder.inline_.size(), 1u); // the active image was consumed by the first array
    EXPECT_EQ(holder.inline_[0], 1.0f);
    EXPECT_TRUE(holder.inline_.owns_data());
    remove(path.c_str());
}

// A named asset as the subclasses write it: the name first, then its own fields.
class TestAsset : public NamedObject
{
public:
    TestAsset() : NamedObject(DefaultMemoryLabel(), kCreateObjectDefault) {}
    int32_t m_Value = 0;
    template<class T>
    void Transfer(T& transfer)
    {
        // Calling the base class first puts the name ahead of the subclass fields, both in the
        // bytes and in the type tree.
        NamedObject::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
    }
    const std::string& Name() const { return m_Name; }
};

TEST(NamedObject, NameComesFirstAndEqualNamesAreNotReassigned)
{
    TestAsset asset;
    asset.SetName("Rock");
    const char* storage = asset.Name().c_str();
    asset.SetName("Rock");
    EXPECT_EQ(asset.Name().c_str(), storage);
    EXPECT_STREQ(asset.GetName(), "Rock");

    TypeTree tree = GenerateFixtureTypeTree(asset, "TestAsset");
    // The base class adds its field directly to the asset's node, so the name and the value are
    // siblings and there is no nested node for NamedObject.
    ASSERT_EQ(tree.m_Children.size(), 2u);
    EXPECT_EQ(tree.m_Children.front().m_Name, "m_Name");
    EXPECT_EQ(tree.m_Children.front().m_Type, "string");
    // Masks out the one flag under test, so other flags on the node do not matter.
    EXPECT_EQ(tree.m_Children.front().m_MetaFlag & kHiddenFieldFlag, uint32_t(kHiddenFieldFlag));
    EXPECT_EQ(tree.m_Children.back().m_Name, "m_Value");

    asset.m_Value = 5;
    std::vector<uint8_t> bytes = WriteFixtureBytes(asset);
    // Length 4, the characters of "Rock", then the value 5. Four characters already end on a word
    // boundary, so no padding appears.
    EXPECT_EQ(bytes, HexBytes("04000000 526F636B 05000000"));
}

// A colour after a byte field sits at an odd offset; its tree node still describes four bytes of
// "UInt32" at the colour's own address.
struct ColourAfterAByte
{
    uint8_t flag = 0;
    Color32 color;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(flag, "flag");
        transfer.Transfer(color, "color");
    }
};

TEST(TypeTreeGenerator, ColourAtAnOddOffsetIsDescribedAsFourBytes)
{
    ColourAfterAByte record;
    TypeTree tree = GenerateFixtureTypeTree(record, "ColourAfterAByte");
    ASSERT_EQ(tree.m_Children.size(), 2u);
    const TypeTree& color = tree.m_Children.back();
    ASSERT_EQ(color.m_Children.size(), 1u);
    const TypeTree& rgba = color.m_Children.front();
    EXPECT_EQ(rgba.m_Name, "rgba");
    EXPECT_EQ(rgba.m_Type, "UInt32");
    EXPECT_EQ(rgba.m_ByteSize, 4);
    // The node points into the record itself, so the record must stay alive and in place for as
    // long as the tree's pointers are used.
    EXPECT_EQ(rgba.m_DirectPtr, static_cast<void*>(&record.color));
}
