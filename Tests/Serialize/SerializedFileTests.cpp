/*
 * Builds small serialized files, either from fixed hex bytes or with SerializedFileWriter, opens
 * them with SerializedFile and compares the returned objects, table entries, result codes and log
 * entries with expected values. Many tests loop over a table of cases: the bytes are built,
 * sometimes damaged, written to a temporary path by Open, and then read back through ReadInto. The
 * fixture owns the objects and temporary paths until TearDown, so test bodies hand out raw
 * pointers freely. Where a LogRecorder is declared matters, because the error counts are meant to
 * cover just the step under test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// A fragment from the middle of the message, because the full text varies. It is matched with
// LogRecorder::Count, not with CountExact, which needs the text to start the entry.
const char kCorruptionMessage[] = "is corrupted! Remove it and launch korvu again!";

// Owns what a test creates. Objects made through Make or produced by ReadInto, and paths from
// TempPath, are released in TearDown, so a test must not delete those objects itself.
class SerializedFileTest : public testing::Test
{
protected:
    // Make and the reader both create objects by class ID, so the test classes have to be
    // registered before a test body runs.
    void SetUp() override { EnsureSerializedFileTestClasses(); }

    void TearDown() override
    {
        // The SerializedFile locals of a test body are already gone here, so no reader is still
        // using a path when it is deleted. Each object must be in the list once, or it would be
        // deleted twice.
        for (Object* object : m_Objects)
            Object::DeleteObject(object);
        for (const std::string& path : m_Paths)
            DeletePath(path);
    }

    std::string TempPath()
    {
        // The test name and process ID keep parallel test processes apart, and the number of paths
        // handed out so far keeps files of one test apart: the first path ends in _0, the next in
        // _1.
        std::string path = testing::TempDir() + "korvu_sfile_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(getpid()) + "_" + std::to_string(m_Paths.size());
        // Recorded before the file exists, so the path is cleaned up even when the test stops
        // early.
        m_Paths.push_back(path);
        return path;
    }

    // Opens the bytes as a file on disk.
    bool Open(SerializedFile& file, const std::vector<uint8_t>& bytes, uint32_t options = 0)
    {
        std::string path = TempPath();
        // A failed write is reported here as a test failure of its own. Otherwise the tests that
        // expect opening to fail could pass for the wrong reason.
        EXPECT_TRUE(WriteBytesToFile(bytes.data(), int64_t(bytes.size()), path));
        // Set before opening, because a refused file is the case in which a test needs the path to
        // build the expected message.
        m_LastPath = path;
        return file.InitializeRead(path, nullptr, nullptr, nullptr, 16384, 2, options);
    }

    // What one ReadObject call gave back. The stored tree is the file's own, as the tests compare
    // it by address with GetStoredTypeTree, so use it only while the SerializedFile lives.
    struct Read
    {
        ReadObjectResult result;
        Object* object;
        const TypeTree* storedTree;
        bool layoutDiffered;
    };
    // Reads into object (produced when null); the test deletes what was produced.
    Read ReadInto(SerializedFile& file, LocalIdentifierInFile pathID, Object* object = nullptr,
                  CreationMode mode = kCreateObjectDefault, InstanceID instanceID = 0)
    {
        Read read{kReadObjectSuccess, object, nullptr, false};
        // Remembers the caller's object so that a newly produced one can be told from it
        // afterwards.
        Object* before = object;
        read.result = file.ReadObject(pathID, instanceID, mode, true, &read.storedTree, &read.layoutDiffered, read.object);
        // A passed-in object normally came from Make and is already in m_Objects; adding it again
        // would delete it twice. A failed read may still leave a produced object behind, so the
        // test looks at the pointer and not at the result.
        if (read.object != nullptr && read.object != before)
            m_Objects.push_back(read.object);
        return read;
    }

    // The cast relies on T::kClassID being registered for exactly T, which SetUp arranges for the
    // test classes.
    template<class T>
    T* Make()
    {
        T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID));
        m_Objects.push_back(object);
        return object;
    }

    // A leaf takes 8 bytes in a file, a 4-byte integer and a 4-byte float. The size and offset
    // cases below are built on that number.
    SerializedFileTestLeaf* MakeLeaf(int32_t value, float scale = 1.5f)
    {
        SerializedFileTestLeaf* leaf = Make<SerializedFileTestLeaf>();
        leaf->m_Value = value;
        leaf->m_Scale = scale;
        return leaf;
    }

    // Path of the file opened last, for messages that quote it.
    std::string m_LastPath;

private:
    std::vector<Object*> m_Objects;
    std::vector<std::string> m_Paths;
};

// Counts the entries of type LogType_Error and ignores other types. Tests pair it with a message
// count to show that the expected message was the sole error.
int ErrorCount(const LogRecorder& log)
{
    int count = 0;
    for (const LogRecorder::Entry& entry : log.entries())
        count += entry.type == LogType_Error;
    return count;
}

// Entries whose message is exactly text (the log adds line ends after it).
int CountExact(const LogRecorder& log, const std::string& text)
{
    int count = 0;
    // The entry must begin with text, and from there on hold nothing but line ends. With text
    // "abc", the entries "abc" and "abc\n\n" count, while "abcd" and "ab" do not. When nothing
    // follows, find_first_not_of gives npos, which counts as a match.
    for (const LogRecorder::Entry& entry : log.entries())
        count += entry.text.compare(0, text.size(), text) == 0 && entry.text.find_first_not_of('\n', text.size()) == std::string::npos;
    return count;
}

// Overwrites four bytes in place, most significant first: 121 becomes 00 00 00 79. There is no
// range check, so the caller must make sure that offset + 3 lies inside the vector. The header
// tests use it because the header fields they patch are big-endian even in a file with
// little-endian metadata.
void PutBigEndian32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[offset + i] = uint8_t(value >> (24 - 8 * i));
}

// The counterpart for little-endian metadata fields: 1000 is 0x3E8 and becomes E8 03 00 00.
// Negative values are passed as their unsigned bit pattern, so 0xFFFFFFFF is read back as -1.
void PutLittleEndian32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

uint32_t GetBigEndian32(const std::vector<uint8_t>& bytes, size_t offset)
{
    // Each byte is widened to uint32_t before the shift. A plain uint8_t would be promoted to int,
    // and shifting a value of 0x80 or more left by 24 would reach the sign bit.
    return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 | uint32_t(bytes[offset + 2]) << 8 |
           bytes[offset + 3];
}
} // namespace

// The hand-built files check the reader against the format itself; the writer must produce the
// same bytes for the same content.
TEST_F(SerializedFileTest, HandBuiltFilesReadAndTheWriterReproducesThem)
{
    struct Leaf
    {
        LocalIdentifierInFile pathID;
        int32_t value;
        // Expected position from the start of the file, after the reader has added the data offset
        // where the format has one.
        int64_t byteStart;
    };
    struct Case
    {
        const char* name;
        const char* hex;
        // Fills a writer with the same content as the hex bytes. It runs when the case is tested,
        // so the leaves are made then and land in the fixture's object list.
        std::function<void(SerializedFileWriter&)> build;
        int version;
        bool bigEndian;
        bool typeTrees;
        std::vector<Leaf> leaves; // in path ID order
        std::vector<ExternalReference> references;
        std::string userInformation;
    };
    ExternalReference version9Reference{"ref.assets", 3, {}, ""};
    // Four different values, so that parts read in the wrong order would not compare equal.
    version9Reference.guid.data[0] = 1;
    version9Reference.guid.data[1] = 2;
    version9Reference.guid.data[2] = 3;
    version9Reference.guid.data[3] = 4;
    // The format 7 case adds the long ID first, so its data lies at 24 and that of ID 3 follows at
    // 32, while the table lists ID 3 first. Cut to 32 bits, 0x100000002 would become 2 and sort
    // before 3, so both the order and the ID would show the loss.
    const Case cases[] = {
        {"format 9: data offset 112 is added to the byte start", kHandBuiltVersion9Hex,
         [&](SerializedFileWriter& writer) {
             writer.userInformation = "ui";
             writer.externalReferences = {version9Reference};
             writer.AddObject(*MakeLeaf(7), 1);
         },
         9, false, false, {{1, 7, 112}}, {version9Reference}, "ui"},
        {"format 4: metadata at the end, big-endian; the reference has only a path name", kHandBuiltVersion4Hex,
         [&](SerializedFileWriter& writer) {
             writer.formatVersion = 4;
             writer.bigEndian = true;
             writer.storeTypeTrees = true;
             writer.externalReferences = {{"library/other", 0, {}, ""}};
             writer.AddObject(*MakeLeaf(7), 2);
         },
         4, true, true, {{2, 7, 24}}, {{"library/other", 0, {}, ""}}, ""},
        {"format 7: long path IDs keep all 64 bits and sort by them", kHandBuiltVersion7LongIDsHex,
         [&](SerializedFileWriter& writer) {
             writer.formatVersion = 7;
             writer.longPathIDs = true;
             writer.AddObject(*MakeLeaf(7), 0x100000002LL);
             writer.AddObject(*MakeLeaf(9), 3);
         },
         7, false, false, {{3, 9, 32}, {0x100000002LL, 7, 24}}, {}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = HexBytes(c.hex);
        SerializedFileWriter writer;
        c.build(writer);
        EXPECT_EQ(writer.Build(), bytes);

        SerializedFile file;
        // Opens the hand-built bytes and not the writer's output, so a mistake shared by the
        // writer and the reader cannot cancel itself out.
        ASSERT_TRUE(Open(file, bytes));
        EXPECT_EQ(file.GetFormatVersion(), c.version);
        EXPECT_EQ(file.IsBigEndian(), c.bigEndian);
        EXPECT_EQ(file.HasTypeTrees(), c.typeTrees);
        EXPECT_EQ(file.GetUserInformation(), c.userInformation);
        // The file was opened with options 0, so this bit is one the reader adds itself.
        EXPECT_EQ(file.GetOptions(), uint32_t(kSerializedFileOption));
        // Of the three cases the format 9 file reports platform 5. Formats 4 and 7 lie below 8 and
        // report -2.
        EXPECT_EQ(file.GetTargetPlatform(), c.version >= 8 ? 5 : -2);
        ASSERT_EQ(file.GetObjectTable().size(), c.leaves.size());
        // The table is compared by index, so this also checks that the entries are sorted by path
        // ID, whatever order they were added in.
        for (size_t i = 0; i < c.leaves.size(); i++)
        {
            const ObjectTableEntry& entry = file.GetObjectTable()[i];
            EXPECT_EQ(entry.pathID, c.leaves[i].pathID);
            EXPECT_EQ(entry.byteStart, c.leaves[i].byteStart);
            EXPECT_EQ(entry.byteSize, 8);
            EXPECT_EQ(entry.classID, SerializedFileTestLeaf::kClassID);
            Read read = ReadInto(file, c.leaves[i].pathID);
            ASSERT_EQ(read.result, kReadObjectSuccess);
            auto* leaf = static_cast<SerializedFileTestLeaf*>(read.object);
            EXPECT_EQ(leaf->m_Value, c.leaves[i].value);
            EXPECT_EQ(leaf->m_Scale, 1.5f);
            EXPECT_FALSE(read.layoutDiffered);
            // Compares addresses: the read must report the tree held by the file, not an equal
            // copy, and null when the file has no type trees.
            EXPECT_EQ(read.storedTree, c.typeTrees ? file.GetStoredTypeTree(SerializedFileTestLeaf::kClassID) : nullptr);
        }
        // The expected leaves are listed in path ID order, so the last one has the highest ID.
        EXPECT_EQ(file.GetHighestID(), c.leaves.back().pathID);
        ASSERT_EQ(file.GetExternalReferences().size(), c.references.size());
        for (size_t i = 0; i < c.references.size(); i++)
        {
            const ExternalReference& reference = file.GetExternalReferences()[i];
            EXPECT_EQ(reference.pathName, c.references[i].pathName);
            EXPECT_EQ(reference.assetPath, c.references[i].assetPath);
            EXPECT_EQ(reference.type, c.references[i].type);
            EXPECT_TRUE(reference.guid == c.references[i].guid);
        }
    }
}

TEST_F(SerializedFileTest, HeaderChecksRefuseTheFile)
{
    const std::vector<uint8_t> version9 = HexBytes(kHandBuiltVersion9Hex);
    SerializedFileWriter oldWriter;
    oldWriter.formatVersion = 8;
    oldWriter.AddObject(*MakeLeaf(1), 1);
    const std::vector<uint8_t> version8 = oldWriter.Build();
    // In format 8 the metadata sits at the end of the file and its size is stored big-endian at
    // offset 0. The file size minus that size is therefore the first metadata byte, which holds
    // the endianness.
    const size_t version8Marker = version8.size() - GetBigEndian32(version8, 0);
    // Confirms that the computed position really holds the little-endian marker, so the case that
    // writes a 2 there damages the intended byte.
    ASSERT_EQ(version8[version8Marker], 0);

    struct Case
    {
        const char* name;
        const std::vector<uint8_t>* base;
        std::function<void(std::vector<uint8_t>&)> corrupt;
        const char* message;
    };
    // The format 9 file has 120 bytes, and its header takes the first 20. Metadata of 101 bytes
    // would end at 121, one byte past the file, and a data offset of 121 is likewise one past the
    // end. Versions 1 and 10 are refused, while other tests here open 0, 2 and 4 to 9.
    const Case cases[] = {
        {"a 19-byte source", &version9, [](auto& b) { b.resize(19); }, "shorter than the 20-byte header"},
        {"format 9 file size short of the source end", &version9, [](auto& b) { b.push_back(0); },
         "a file size of 120 bytes but the data holds 121"},
        {"format 8 metadata larger than the file", &version8,
         [](auto& b) { PutBigEndian32(b, 0, uint32_t(b.size() + 1)); }, "does not fit in the file size"},
        {"format 8 metadata size 0", &version8, [](auto& b) { PutBigEndian32(b, 0, 0); }, "does not fit in the file size"},
        {"format 8 endianness byte 2", &version8, [&](auto& b) { b[version8Marker] = 2; }, "invalid endianness byte 2"},
        {"format 9 endianness byte 2", &version9, [](auto& b) { b[16] = 2; }, "invalid endianness byte 2"},
        {"format 1", &version9, [](auto& b) { PutBigEndian32(b, 8, 1); }, "unsupported format version 1"},
        {"format 10", &version9, [](auto& b) { PutBigEndian32(b, 8, 10); }, "unsupported format version 10"},
        {"metadata size 0xFFFFFFFF", &version9, [](auto& b) { PutBigEndian32(b, 0, 0xFFFFFFFFu); }, "invalid metadata size"},
        {"format 9 data offset past the file", &version9, [](auto& b) { PutBigEndian32(b, 12, 121); },
         "the data offset 121 lies past the file size 120"},
        {"format 9 metadata past the file", &version9, [](auto& b) { PutBigEndian32(b, 0, 101); },
         "does not fit in the file size"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, so the changes do not pile up in the shared base bytes.
        std::vector<uint8_t> bytes = *c.base;
        c.corrupt(bytes);
        LogRecorder log;
        SerializedFile file;
        EXPECT_FALSE(Open(file, bytes));
        // One error in total and one with the expected text: the reader has to stop at the first
        // failed check and not add follow-up errors.
        EXPECT_EQ(ErrorCount(log), 1);
        EXPECT_EQ(log.Count(c.message), 1);
    }
}

TEST_F(SerializedFileTest, ObjectsMustLieInTheObjectData)
{
    struct Case
    {
        const char* name;
        int version;
        uint32_t dataOffset;
        // Stored values that replace what the writer would put in the object table. The marker is
        // -2 because -1 is itself one of the tested values.
        int32_t storedStart; // -2: as written
        int32_t storedSize;  // -2: as written
        bool opens;
    };
    // A leaf has 8 bytes, so for the last object a size of 8 ends exactly at the limit and 9
    // passes it by one. In format 9 the limit is the end of the file; in format 8 the metadata
    // follows the objects, so the ninth byte would belong to it. The start 0x7FFFFFFF is the
    // largest 32-bit signed value, and adding a positive data offset to it no longer fits in 32
    // bits.
    const Case cases[] = {
        {"format 9, data offset 4096", 9, 4096, -2, -2, true},
        {"format 9, the last object ends exactly at the file end", 9, 0, -2, 8, true},
        {"format 9, an object ends past the file size", 9, 0, -2, 9, false},
        {"format 9, negative byte start", 9, 0, -1, -2, false},
        {"format 9, negative byte size", 9, 0, -2, -1, false},
        {"format 9, a byte start past 2 GB", 9, 0, 0x7FFFFFFF, -2, false},
        {"format 8, an object runs into the metadata", 8, 0, -2, 9, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SerializedFileWriter writer;
        writer.formatVersion = c.version;
        writer.dataOffset = c.dataOffset;
        writer.AddObject(*MakeLeaf(3), 1);
        // The changes below go to the table values of the last object only. Its bytes stay as
        // written, so the file itself remains well formed apart from the entry.
        SerializedFileWriter::ObjectRecord& last = writer.AddObject(*MakeLeaf(4), 2);
        if (c.storedStart != -2)
            last.storedStart = c.storedStart;
        if (c.storedSize != -2)
            last.storedSize = c.storedSize;
        LogRecorder log;
        SerializedFile file;
        // An assertion, because the checks below use the table and would go on with a file in the
        // wrong state.
        ASSERT_EQ(Open(file, writer.Build()), c.opens);
        if (!c.opens)
        {
            EXPECT_EQ(log.Count("lies outside the object data"), 1);
            continue;
        }
        // Stored starts are relative to the data offset. The first leaf lies at 4096 and the
        // second right behind its 8 bytes, at 4104.
        if (c.dataOffset != 0)
        {
            EXPECT_EQ(file.FindEntry(1)->byteStart, 4096);
            EXPECT_EQ(file.FindEntry(2)->byteStart, 4096 + 8);
        }
        Read read = ReadInto(file, 2);
        ASSERT_EQ(read.result, kReadObjectSuccess);
        EXPECT_EQ(static_cast<SerializedFileTestLeaf*>(read.object)->m_Value, 4);
    }
}

// Without type trees objects can only be read in this engine version's layout.
TEST_F(SerializedFileTest, EngineVersionMustMatchOnlyForObjectsWithoutTypeTrees)
{
    struct Case
    {
        bool typeTrees;
        bool objects;
        uint32_t options;
        bool opens;
    };
    // The third row has neither trees nor objects and still opens: with nothing to read, the
    // layout cannot matter. The last row repeats the refused one with the option that turns the
    // test off.
    const Case cases[] = {
        {true, true, 0, true},
        {false, true, 0, false},
        {false, false, 0, true},
        {false, true, kSkipEngineVersionAndHide, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "trees " << c.typeTrees << " objects " << c.objects << " options " << c.options);
        SerializedFileWriter writer;
        writer.engineVersion = "2.6.1f3";
        writer.storeTypeTrees = c.typeTrees;
        if (c.objects)
            writer.AddObject(*MakeLeaf(1), 1);
        LogRecorder log;
        SerializedFile file;
        EXPECT_EQ(Open(file, writer.Build(), c.options), c.opens);
        // The version is available even when opening failed, so a caller can still report it.
        EXPECT_EQ(file.GetEngineVersion(), "2.6.1f3");
        std::string message = "Invalid serialized file version. File: \"" + m_LastPath +
                              "\". Expected version: 3.4.0f5. Actual version: 2.6.1f3.";
        // The text contains the path, so it is built after Open has set m_LastPath. Rows that open
        // must log neither this message nor another error.
        EXPECT_EQ(log.Count(message), c.opens ? 0 : 1);
        EXPECT_EQ(ErrorCount(log), c.opens ? 0 : 1);
    }
}

TEST_F(SerializedFileTest, TargetPlatformMustBeSupported)
{
    // The range reaches beyond the supported numbers on both sides, so the gaps at 8 to 15 and at
    // 18 are covered as well as the ends.
    for (int platform = -1; platform <= 20; platform++)
    {
        SCOPED_TRACE(platform);
        bool supported = (platform >= 1 && platform <= 7) || platform == 16 || platform == 17 || platform == 19;
        EXPECT_EQ(IsSupportedTargetPlatform(platform), supported);
        // The full range goes through the plain function; files are opened just for one refused
        // platform, 8, and one accepted, 19.
        if (platform != 8 && platform != 19)
            continue;
        SerializedFileWriter writer;
        writer.targetPlatform = platform;
        writer.AddObject(*MakeLeaf(1), 1);
        LogRecorder log;
        SerializedFile file;
        EXPECT_EQ(Open(file, writer.Build()), supported);
        // The platform is readable after a refusal too. The message below ends in 8, so for
        // platform 19 it must not occur at all.
        EXPECT_EQ(file.GetTargetPlatform(), platform);
        std::string message = "The file can not be loaded because it was created for another build target that is not "
                              "compatible with this platform.\nPlease make sure to build asset bundles using the build "
                              "target platform that it is used by.\nFile's Build target is: 8\n";
        EXPECT_EQ(log.Count(message), supported ? 0 : 1);
    }
}

// Every kind of field reads back in every metadata layout, both byte orders, with and without
// type trees. Big-endian files are swapped copies of the little-endian bytes, value by value as
// the type tree describes them.
TEST_F(SerializedFileTest, EveryFieldReadsBackInEveryLayout)
{
    struct Case
    {
        int version;
        bool bigEndian;
        bool typeTrees;
        bool longPathIDs;
    };
    // Rows with format 7 or 9 vary the long path IDs. The two rows without stored type trees are
    // both format 9, one in each byte order.
    const Case cases[] = {
        {9, false, false, false}, {9, true, false, false}, {9, false, true, true}, {9, true, true, false},
        {8, true, true, false},   {7, false, true, true},  {6, true, true, false}, {5, false, true, false},
        {4, true, true, false},   {2, false, true, false}, {0, false, true, false},
    };
    // Not named again, so its effect comes from being alive. It has to exist before the object is
    // filled and stay until the last read has been compared.
    FixtureReferenceMapping references;
    SerializedFileTestObject* written = Make<SerializedFileTestObject>();
    written->Fill();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.version << (c.bigEndian ? " big" : " little") << "-endian"
                                        << (c.typeTrees ? " with" : " without") << " type trees");
        SerializedFileWriter writer;
        writer.formatVersion = c.version;
        writer.bigEndian = c.bigEndian;
        writer.storeTypeTrees = c.typeTrees;
        writer.longPathIDs = c.longPathIDs;
        writer.AddObject(*written, 5);
        writer.AddObject(*MakeLeaf(11), 6);
        std::vector<uint8_t> bytes = writer.Build();
        // The writer returns no bytes when the tree and the object's bytes disagree. Stopping here
        // points to the fixture and not to the reader.
        ASSERT_FALSE(bytes.empty()) << "the type tree does not describe the object's bytes";

        LogRecorder log;
        SerializedFile file;
        ASSERT_TRUE(Open(file, bytes));
        Read read = ReadInto(file, 5);
        ASSERT_EQ(read.result, kReadObjectSuccess);
        auto* object = static_cast<SerializedFileTestObject*>(read.object);
        EXPECT_TRUE(object->SameFields(*written));
        EXPECT_TRUE(object->IsPersistent());
        // Opened without kSkipEngineVersionAndHide, so no hide flags are set;
        // SkipVersionOptionHidesEveryObject checks the opposite.
        EXPECT_EQ(object->GetHideFlags(), 0);
        EXPECT_FALSE(read.layoutDiffered);
        EXPECT_EQ(read.storedTree != nullptr, c.typeTrees);

        // A second object behind the large one shows that its start was placed and read correctly
        // in the same layout.
        Read leaf = ReadInto(file, 6);
        ASSERT_EQ(leaf.result, kReadObjectSuccess);
        EXPECT_EQ(static_cast<SerializedFileTestLeaf*>(leaf.object)->m_Value, 11);
        // The options the leaf saw in its own Transfer. The swap bit is expected just for
        // big-endian files, so the test assumes a little-endian machine.
        EXPECT_EQ(static_cast<SerializedFileTestLeaf*>(leaf.object)->m_LastReadOptions,
                  kReadWriteFromSerializedFile | kSerializedFileOption | (c.bigEndian ? uint32_t(kSwapEndianess) : 0u));
        EXPECT_EQ(ErrorCount(log), 0);
    }
}

TEST_F(SerializedFileTest, LoadingThreadReadsAddTheirOption)
{
    SerializedFileWriter writer;
    writer.AddObject(*MakeLeaf(1), 1);
    SerializedFile file;
    ASSERT_TRUE(Open(file, writer.Build()));
    // Uses the two defaulted parameters of ReadInto: the creation mode for the loading thread, and
    // an instance ID chosen here so that the lookup below has a known number.
    Read read = ReadInto(file, 1, nullptr, kCreateObjectFromLoadingThread, 1234);
    ASSERT_EQ(read.result, kReadObjectSuccess);
    EXPECT_EQ(static_cast<SerializedFileTestLeaf*>(read.object)->m_LastReadOptions,
              kReadWriteFromSerializedFile | kSerializedFileOption | kProducedForIntegration);
    // Produced for the loading thread: not entered into the instance-ID map.
    EXPECT_EQ(read.object->GetInstanceID(), 1234);
    // The lookup finds nothing although the object exists and carries this ID. The fixture's list
    // is what deletes it.
    EXPECT_EQ(Object::FindByInstanceID(1234), nullptr);
}

TEST_F(SerializedFileTest, StreamedReadsCheckTheStoredSize)
{
    struct Case
    {
        const char* name;
        int32_t storedSize;
        bool padBytes; // the file holds the stored size
        ReadObjectResult result;
        const char* message;
    };
    // A streamed leaf consumes 8 bytes. A stored size of 12 leaves 4 unread and gives a size
    // mismatch; a stored size of 4 is passed by 4 bytes and gives out of range.
    const Case cases[] = {
        {"4 bytes short of the stored size", 12, true, kReadObjectSizeMismatch,
         "Mismatched serialization in the builtin class 'SerializedFileTestLeaf'. (Read 8 bytes but expected 12 bytes)"},
        {"past the stored size", 4, false, kReadObjectOutOfRange, kCorruptionMessage},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SerializedFileWriter writer;
        SerializedFileWriter::ObjectRecord& record = writer.AddObject(*MakeLeaf(7), 1);
        // Without the padding an object of 12 bytes would end past the file, and opening would
        // already refuse it. The smaller size needs no change, because the file then holds more
        // than the entry claims.
        if (c.padBytes)
            record.bytes.resize(size_t(c.storedSize), 0);
        record.storedSize = c.storedSize;
        SerializedFile file;
        ASSERT_TRUE(Open(file, writer.Build()));
        // Declared after Open, so it records messages of the read only.
        LogRecorder log;
        Read read = ReadInto(file, 1);
        EXPECT_EQ(read.result, c.result);
        EXPECT_EQ(log.Count(c.message), 1);
        // The object stays as read.
        ASSERT_NE(read.object, nullptr);
        // The value survives both failures. In the second case the bytes past the stored size are
        // still in the file, so the leaf is read in full and the size is judged separately.
        EXPECT_EQ(static_cast<SerializedFileTestLeaf*>(read.object)->m_Value, 7);
    }
}

TEST(SerializedFile, MismatchMessagesNameTheClass)
{
    // This test does not use the fixture, so it must register the classes itself for the class
    // name to be found.
    EnsureSerializedFileTestClasses();
    LogRecorder log;
    ReportMismatchedSerialization(114, 20, 24);
    ReportMismatchedSerialization(SerializedFileTestLeaf::kClassID, 8, 4);
    // The first call gives the script wording and the second names the builtin class. Two entries
    // in total means each report is a single entry, even the one with a line break in it.
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(CountExact(log,
                         "A script behaviour has a different serialization layout when loading. (Read 20 bytes but "
                         "expected 24 bytes)\nDid you #ifdef KORVU_EDITOR a section of your serialized properties in any "
                         "of your scripts?"),
              1);
    EXPECT_EQ(
        CountExact(log, "Mismatched serialization in the builtin class 'SerializedFileTestLeaf'. (Read 8 bytes but expected 4 bytes)"),
        1);
}

namespace
{
// An earlier layout of SerializedFileTestObject: fields in another order, one removed since, most
// not there yet.
struct OldTestObjectLayout
{
    std::string m_Name = "Old";
    // Has no place in the current layout. A checked reader must step over its 4 bytes to find
    // m_Int, while a streamed read would take them for another field.
    float m_Removed = 9.5f;
    int32_t m_Int = 42;
    std::string m_Text = "from the old layout";
    // The order of these calls is the stored order, and the strings are the names by which the
    // checked reader finds fields. The type tree and the bytes are both generated from this
    // struct, so they agree with each other and differ from the current class.
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_Removed, "m_Removed");
        transfer.Transfer(m_Int, "m_Int");
        transfer.Transfer(m_Text, "m_Text");
    }
};
} // namespace

// A class whose stored layout differs from the current one is read with the checked reader,
// after Reset; classes whose layout is unchanged are streamed.
TEST_F(SerializedFileTest, ChangedLayoutsAreReadWithTheCheckedReader)
{
    struct Case
    {
        const char* name;
        bool bigEndian;
        int sizeChange;        // stored size minus the bytes the old layout takes
        bool intoExisting;     // read into an object that has other values
        ReadObjectResult result;
        int errors;
    };
    // A stored size that is too large passes without a report here, unlike the streamed leaf with
    // 12 bytes, which gives a mismatch. A size that is too small is reported in both ways of
    // reading.
    const Case cases[] = {
        {"exact size", false, 0, false, kReadObjectSuccess, 0},
        {"exact size, big-endian", true, 0, false, kReadObjectSuccess, 0},
        {"into an existing object: missing fields get their reset values", false, 0, true, kReadObjectSuccess, 0},
        {"stored size 4 bytes larger: not reported", false, 4, false, kReadObjectSuccess, 0},
        {"stored size 4 bytes smaller: the read passes the size", false, -4, false, kReadObjectOutOfRange, 1},
    };
    OldTestObjectLayout old;
    // Stored under the current class name, so that only the fields differ and not the type itself.
    TypeTree oldTree = GenerateFixtureTypeTree(old, SerializedFileTestObject::GetClassStringStatic());
    std::vector<uint8_t> oldBytes = WriteFixtureBytes(old);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SerializedFileWriter writer;
        writer.storeTypeTrees = true;
        writer.bigEndian = c.bigEndian;
        // Replaces the tree the file stores for the class, which is what the reader compares with
        // the current layout.
        writer.SetTypeTree(SerializedFileTestObject::kClassID, oldTree);
        SerializedFileWriter::ObjectRecord& record =
            writer.AddObjectBytes(1, SerializedFileTestObject::kClassID, SerializedFileTestObject::kClassID, oldBytes, &oldTree);
        if (c.sizeChange > 0)
        {
            record.bytes.resize(oldBytes.size() + size_t(c.sizeChange), 0);
            record.layout.reset(); // the padding is no part of the layout; this row is little-endian
        }
        // Only the table entry shrinks and the bytes stay complete. The read therefore passes the
        // stored size without running out of file.
        if (c.sizeChange < 0)
            record.storedSize = int32_t(oldBytes.size()) + c.sizeChange;
        // An unchanged class in the same file, to show that the choice of reader is made per class
        // and not per file.
        writer.AddObject(*MakeLeaf(21), 2);
        SerializedFile file;
        ASSERT_TRUE(Open(file, writer.Build()));

        SerializedFileTestObject* existing = nullptr;
        if (c.intoExisting)
        {
            existing = Make<SerializedFileTestObject>();
            // Gives the object values other than the reset ones. Without this, a field that was
            // wrongly left alone would look the same as one that was reset.
            existing->Fill();
        }
        LogRecorder log;
        Read read = ReadInto(file, 1, existing);
        EXPECT_EQ(read.result, c.result);
        EXPECT_EQ(ErrorCount(log), c.errors);
        // Equal to the error count above, so the one error in the last row is the corruption
        // message.
        EXPECT_EQ(log.Count(kCorruptionMessage), c.errors);
        EXPECT_TRUE(read.layoutDiffered);
        EXPECT_EQ(read.storedTree, file.GetStoredTypeTree(SerializedFileTestObject::kClassID));
        auto* object = static_cast<SerializedFileTestObject*>(read.object);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetNameField(), "Old");
        // Only the name, the first stored field, is checked when the read fails. The later fields
        // are not promised once the stored size has been passed.
        if (c.result == kReadObjectSuccess)
        {
            EXPECT_EQ(object->m_Int, 42);
            EXPECT_EQ(object->m_Text, "from the old layout");
        }
        // Holds in the row with the filled object too, which shows that Reset ran before the
        // stored fields were applied.
        EXPECT_EQ(object->m_Float, 0.5f); // not stored: the reset value
        EXPECT_TRUE(object->m_Ints.empty());
        EXPECT_EQ(object->m_Reference.GetInstanceID(), 0);

        Read leaf = ReadInto(file, 2);
        ASSERT_EQ(leaf.result, kReadObjectSuccess);
        EXPECT_FALSE(leaf.layoutDiffered);
        EXPECT_EQ(static_cast<SerializedFileTestLeaf*>(leaf.object)->m_Value, 21);
    }
}

TEST_F(SerializedFileTest, AFileWithTypeTreesMustDescribeEveryObject)
{
    SerializedFileWriter writer;
    writer.storeTypeTrees = true;
    writer.AddObject(*MakeLeaf(1), 1);
    SerializedFileWriter::ObjectRecord& undescribed = writer.AddObject(*MakeLeaf(2), 2);
    // Changed after AddObject, so the object's type no longer has a tree. The layout is dropped as
    // well, so the writer has none to store for type 500.
    undescribed.typeID = 500;
    undescribed.layout.reset();
    SerializedFile file;
    // The missing tree does not stop the file from opening; it is found when the object is read.
    ASSERT_TRUE(Open(file, writer.Build()));

    LogRecorder log;
    Read read = ReadInto(file, 2);
    EXPECT_EQ(read.result, kReadObjectMissingTypeTree);
    // The read fails before an object is made, so there is nothing to clean up. Object 1 can still
    // be read from the same file afterwards.
    EXPECT_EQ(read.object, nullptr);
    EXPECT_EQ(log.Count("no type tree is stored for object 2 (type 500)"), 1);
    EXPECT_EQ(ReadInto(file, 1).result, kReadObjectSuccess);
}

TEST_F(SerializedFileTest, DestroyedAbsentAndUnproducibleEntries)
{
    // A class the build knows but cannot make: registered without a factory.
    const int noFactoryClassID = 189;
    // The check lets the test run again in the same process, where the class is registered
    // already.
    if (Object::GetClassRecord(noFactoryClassID) == nullptr)
        Object::RegisterClass(noFactoryClassID, ClassID::Object, "UnproducibleTestClass", int(sizeof(Object)), nullptr, false);
    // Guards the test's own setup: if this ID belonged to a class with a factory, object 4 could
    // be produced and the checks below would mean nothing.
    ASSERT_EQ(Object::GetClassRecord(noFactoryClassID)->factory, nullptr);
    const int unregisteredClassID = 196;
    ASSERT_EQ(Object::GetClassRecord(unregisteredClassID), nullptr);

    SerializedFileWriter writer;
    writer.AddObject(*MakeLeaf(1), 1);
    // The flag is set in the table entry and the object's bytes are still written, so the entry
    // keeps its class ID.
    writer.AddObject(*MakeLeaf(2), 2).isDestroyed = 1;
    writer.AddObjectBytes(3, ClassID::NamedObject, ClassID::NamedObject, {0, 0, 0, 0}, nullptr);
    writer.AddObjectBytes(4, noFactoryClassID, noFactoryClassID, {}, nullptr);
    writer.AddObjectBytes(5, unregisteredClassID, unregisteredClassID, {}, nullptr);
    SerializedFile file;
    ASSERT_TRUE(Open(file, writer.Build()));

    // Starts with a value that is not in the file, to show that GetAllPathIDs appends and does not
    // clear the vector.
    std::vector<LocalIdentifierInFile> pathIDs{77};
    file.GetAllPathIDs(pathIDs);
    // Object 2 is destroyed, class 189 has no factory and class 196 has no record, so 2, 4 and 5
    // are left out. Object 3 is listed although producing it fails below, so a listed ID is no
    // promise that a read succeeds.
    EXPECT_EQ(pathIDs, (std::vector<LocalIdentifierInFile>{77, 1, 3}));
    EXPECT_TRUE(file.IsAvailable(1));
    EXPECT_FALSE(file.IsAvailable(2));
    EXPECT_FALSE(file.IsAvailable(6));
    EXPECT_EQ(file.GetClassID(2), SerializedFileTestLeaf::kClassID);
    EXPECT_EQ(file.GetClassID(6), -1);
    // The highest ID counts entries that GetAllPathIDs leaves out: here it is 5, whose class is
    // not registered.
    EXPECT_EQ(file.GetHighestID(), 5);

    LogRecorder log;
    SerializedFileTestLeaf* existing = MakeLeaf(99, 2.5f);
    // A destroyed entry and an absent one must behave alike: no object is produced, a passed-in
    // object keeps its values, and nothing is logged as an error.
    for (LocalIdentifierInFile pathID : {2, 6})
    {
        Read intoNull = ReadInto(file, pathID);
        EXPECT_EQ(intoNull.result, kReadObjectNotAvailable);
        EXPECT_EQ(intoNull.object, nullptr);
        Read intoExisting = ReadInto(file, pathID, existing);
        EXPECT_EQ(intoExisting.result, kReadObjectNotAvailable);
        EXPECT_EQ(intoExisting.object, existing);
        EXPECT_EQ(existing->m_Value, 99);
        EXPECT_EQ(existing->m_Scale, 2.5f);
        EXPECT_FALSE(existing->IsPersistent());
    }
    EXPECT_EQ(ErrorCount(log), 0);

    for (LocalIdentifierInFile pathID : {3, 4, 5})
    {
        int classID = file.GetClassID(pathID);
        Read read = ReadInto(file, pathID);
        EXPECT_EQ(read.result, kReadObjectCreationFailed);
        EXPECT_EQ(read.object, nullptr);
        // The log covers the whole loop, but the three class IDs differ, so each message is
        // counted once under its own number.
        EXPECT_EQ(CountExact(log, "Could not produce class with ID " + std::to_string(classID)), 1);
    }

    // Marking destroyed: an existing entry, and a path ID the table did not have.
    file.MarkDestroyed(1);
    // ID 9 had no entry. Marking it creates one, so the highest ID rises from 5 to 9 while 9
    // itself stays unavailable.
    file.MarkDestroyed(9);
    EXPECT_FALSE(file.IsAvailable(1));
    EXPECT_FALSE(file.IsAvailable(9));
    EXPECT_EQ(file.GetHighestID(), 9);
    EXPECT_EQ(ReadInto(file, 1).result, kReadObjectNotAvailable);
}

TEST_F(SerializedFileTest, MemoryBlockFilesStartAtTheirOffset)
{
    FixtureReferenceMapping references;
    SerializedFileTestObject* written = Make<SerializedFileTestObject>();
    written->Fill();
    // The long text makes the file larger than the 400 bytes left in the first block, so the
    // object data has to be read across the block border.
    written->m_Text = std::string(300, 'x');
    SerializedFileWriter writer;
    writer.AddObject(*written, 1);
    writer.AddObject(*MakeLeaf(5), 2);
    std::vector<uint8_t> bytes = writer.Build();
    // The file begins in the first block and ends in the second.
    const int64_t startOffset = MemoryBlockListCacher::kBlockSize - 400;
    // Declared before the files, so the block memory is released after them. The blocks are raw
    // pointers and keep nothing alive.
    std::vector<std::vector<uint8_t>> storage;
    std::vector<uint8_t*> blocks = LayIntoMemoryBlocks(bytes, startOffset, storage);
    // If the file fitted into one block, the reads would pass without crossing a border, so the
    // setup is checked first.
    ASSERT_EQ(blocks.size(), 2u);
    // A position in the block stream, not a length: InitializeMemoryRead takes the end and the
    // start offset separately.
    const int64_t end = startOffset + int64_t(bytes.size());

    SerializedFile file;
    ASSERT_TRUE(file.InitializeMemoryRead("level0", blocks, end, startOffset, 0));
    EXPECT_TRUE(file.IsMemoryFile());
    // A memory file has no path on disk and reports this fixed name, not the "level0" passed in.
    EXPECT_EQ(file.GetPathName(), "none");
    Read read = ReadInto(file, 1);
    ASSERT_EQ(read.result, kReadObjectSuccess);
    EXPECT_TRUE(static_cast<SerializedFileTestObject*>(read.object)->SameFields(*written));
    Read leaf = ReadInto(file, 2);
    ASSERT_EQ(leaf.result, kReadObjectSuccess);
    EXPECT_EQ(static_cast<SerializedFileTestLeaf*>(leaf.object)->m_Value, 5);

    // The file must end where the stream's readable data ends.
    LogRecorder log;
    SerializedFile longer;
    // The end is moved by 4 while the header still gives the true file size, so the two no longer
    // agree.
    EXPECT_FALSE(longer.InitializeMemoryRead("level0", blocks, end + 4, startOffset, 0));
    SerializedFile pastTheData;
    // Just 10 bytes lie between this start and the end, fewer than the 20-byte header needs.
    EXPECT_FALSE(pastTheData.InitializeMemoryRead("level0", blocks, end, end - 10, 0));
    EXPECT_EQ(ErrorCount(log), 2);
}

TEST_F(SerializedFileTest, CorruptMetadataIsRefused)
{
    // Offsets in the hand-built format 9 file: the type tree count at 32, the object count at 40,
    // the object's byte start at 48 and size at 52, the external reference count at 64.
    const std::vector<uint8_t> base = HexBytes(kHandBuiltVersion9Hex);
    TypeTree deep;
    TypeTree* node = &deep;
    // The root is level 1 and the loop adds 50 nested children, which makes 51 levels. Each child
    // is added to the node that is last at that time, so the pointer moves down one level per
    // round.
    for (int level = 1; level < 51; level++)
    {
        node->m_Type = node->m_Name = "Level";
        node = &node->AddChild();
    }
    SerializedFileWriter deepWriter;
    deepWriter.storeTypeTrees = true;
    // The tree is stored without an object that uses it, so the refusal comes from reading the
    // tree itself.
    deepWriter.SetTypeTree(1, deep);
    const std::vector<uint8_t> tooDeep = deepWriter.Build();

    struct Case
    {
        const char* name;
        const std::vector<uint8_t>* file;
        std::function<void(std::vector<uint8_t>&)> corrupt;
        const char* message;
    };
    // Metadata starts at 20, so a size of 22 ends it at 42, in the middle of the object count at
    // 40 to 43. The start 0xFFFFFFF0 is -16; with the data offset 112 it gives 96, which is inside
    // the file but before the object data, so checking the sum for a negative value would not
    // catch it.
    const Case cases[] = {
        {"huge type tree count", &base, [](auto& b) { PutLittleEndian32(b, 32, 0x7FFFFFFF); },
         "the type tree count 2147483647 is more than the metadata can hold"},
        {"negative type tree count", &base, [](auto& b) { PutLittleEndian32(b, 32, 0xFFFFFFFF); },
         "the type tree count -1 is more than the metadata can hold"},
        {"object count beyond the metadata", &base, [](auto& b) { PutLittleEndian32(b, 40, 3); },
         "the object count 3 is more than the metadata can hold"},
        {"external reference count beyond the metadata", &base, [](auto& b) { PutLittleEndian32(b, 64, 1000); },
         "the external reference count 1000 is more than the metadata can hold"},
        {"negative byte size", &base, [](auto& b) { PutLittleEndian32(b, 52, 0xFFFFFFFF); }, "lies outside the object data"},
        {"negative byte start", &base, [](auto& b) { PutLittleEndian32(b, 48, 0xFFFFFFF0); }, "lies outside the object data"},
        {"metadata cut inside the object count", &base, [](auto& b) { PutBigEndian32(b, 0, 22); },
         "the metadata ends inside the object count"},
        {"a type tree 51 levels deep", &tooDeep, [](auto&) {}, "Fatal error while reading file. Header is invalid!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = *c.file;
        c.corrupt(bytes);
        LogRecorder log;
        SerializedFile file;
        EXPECT_FALSE(Open(file, bytes));
        EXPECT_EQ(ErrorCount(log), 1);
        EXPECT_EQ(log.Count(c.message), 1);
    }
}

// The default resources are read with kSkipEngineVersionAndHide: no version test, and every
// object gets all four hide flags.
TEST_F(SerializedFileTest, SkipVersionOptionHidesEveryObject)
{
    SerializedFileWriter writer;
    writer.engineVersion = "1.0.0";
    writer.AddObject(*MakeLeaf(1), 1);
    SerializedFile file;
    // The version differs and the file has an object but no option for type trees is set, so
    // without the option this open would fail as in the engine version test.
    ASSERT_TRUE(Open(file, writer.Build(), kSkipEngineVersionAndHide));
    EXPECT_EQ(file.GetOptions(), uint32_t(kSkipEngineVersionAndHide | kSerializedFileOption));
    Read read = ReadInto(file, 1);
    ASSERT_EQ(read.result, kReadObjectSuccess);
    // All four low bits are set.
    EXPECT_EQ(read.object->GetHideFlags(), 0xF);
    // The options given to Open are passed on to the object's Transfer, so a class can react to
    // them while it is being read.
    EXPECT_EQ(static_cast<SerializedFileTestLeaf*>(read.object)->m_LastReadOptions,
              kReadWriteFromSerializedFile | kSerializedFileOption | kSkipEngineVersionAndHide);
}

TEST_F(SerializedFileTest, LittleEndianStreamedReadsUseTheResourceImages)
{
    SerializedFileTestImageUser* written = Make<SerializedFileTestImageUser>();
    const float samples[] = {1.5f, 2.5f, 3.5f};
    written->m_Samples.assign(samples, samples + 3);
    SerializedFileWriter writer;
    // Three bytes in front of the samples make their offset nonzero. A reader that ignored the
    // offset would then point at the wrong data.
    writer.AddResourceImageBytes(kMainResourceImage, {1, 2, 3});
    // The returned offset goes into the object, which has to happen before AddObject because that
    // call already takes the object's bytes.
    written->m_ImageOffset = writer.AddResourceImageBytes(
        kMainResourceImage, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(samples),
                                                 reinterpret_cast<const uint8_t*>(samples) + sizeof(samples)));
    writer.AddObject(*written, 1);
    std::string path = TempPath();
    ASSERT_TRUE(writer.WriteFiles(path));
    // The file receives only a pointer to the image. Declared first, the image is destroyed after
    // the file that uses it.
    ResourceImage image(path + "." + SerializedFileWriter::ResourceImageSuffix(kMainResourceImage), false);
    // The samples are the last thing in the image, so its size is their offset plus 12 bytes for
    // three floats.
    ASSERT_EQ(image.GetSize(), int64_t(written->m_ImageOffset + sizeof(samples)));

    SerializedFile file;
    ASSERT_TRUE(file.InitializeRead(path, &image, nullptr, nullptr, 16384, 2, 0));
    Read read = ReadInto(file, 1);
    ASSERT_EQ(read.result, kReadObjectSuccess);
    auto* object = static_cast<SerializedFileTestImageUser*>(read.object);
    ASSERT_EQ(object->m_Samples.size(), 3u);
    // Compares addresses: the samples must lie directly in the image and not in a copy.
    EXPECT_EQ(static_cast<const void*>(object->m_Samples.data()), image.GetData() + written->m_ImageOffset);
    EXPECT_EQ(object->m_Samples[2], 3.5f);
    // TearDown deletes the paths from TempPath only. The image file has a suffix of its own and is
    // not in that list.
    DeletePath(path + "." + SerializedFileWriter::ResourceImageSuffix(kMainResourceImage));
}
