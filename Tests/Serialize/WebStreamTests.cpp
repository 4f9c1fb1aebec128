// Web streams: header parsing, decompression on the stream's thread as chunks arrive, per-level
// readiness and progress, the directory, failures and the stream's lifetime.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/WebStreamWriter.h"

namespace
{
// Waits for a condition that the decompression thread brings about; fails after a generous limit.
bool WaitUntil(const std::function<bool()>& condition)
{
    // The steady clock is not moved by changes to the system time, so the 30-second limit holds.
    // The condition is tested before the clock is read, so a condition that is already true
    // returns at once, even after the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Sleeping between tests leaves the processor to the decompression thread instead of
        // spinning against it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A stream with one reference, released when the holder goes.
class StreamHolder
{
public:
    explicit StreamHolder(bool decodeOnCaller = false) : m_Stream(new WebStream(nullptr, 0, decodeOnCaller))
    {
        // A new stream starts with a count of zero, so the holder has to take the reference it
        // later gives up. The count of 2 after one further Retain, checked in the last stream
        // test, rests on this.
        m_Stream->Retain();
    }
    ~StreamHolder()
    {
        // The pointer is null once Release() has been called on the holder, which keeps the same
        // reference from being given back twice.
        if (m_Stream != nullptr)
            m_Stream->Release();
    }
    WebStream* operator->() const { return m_Stream; }
    WebStream& operator*() const { return *m_Stream; }
    // Gives up the reference before the holder goes out of scope, for tests that check what
    // happens when the last one is dropped. Call it at most once, and do not reach the stream
    // through the holder afterwards, because the pointer is then null. Note the difference between
    // stream.Release(), which is this method, and stream->Release(), which only lowers the
    // stream's own count.
    void Release()
    {
        m_Stream->Release();
        m_Stream = nullptr;
    }

private:
    WebStream* m_Stream;
};

// Hands the bytes over in pieces of at most pieceSize, which must not be zero or the loop would
// not advance. The end flag goes only with the final piece: 10 bytes in pieces of 4 arrive as 4, 4
// and 2, and only at offset 8 does 8 + 2 equal the size. With last set to false the stream keeps
// waiting for more.
void Feed(WebStream& stream, const std::vector<uint8_t>& bytes, size_t pieceSize, bool last = true)
{
    // The loop below does not run for empty input, so the end flag has to be sent by a call of its
    // own; otherwise a wait for the end of the stream would have nothing to end it.
    if (bytes.empty())
        stream.AddData(nullptr, 0, last);
    for (size_t offset = 0; offset < bytes.size(); offset += pieceSize)
    {
        const size_t count = std::min(pieceSize, bytes.size() - offset);
        stream.AddData(bytes.data() + offset, count, last && offset + count == bytes.size());
    }
}

// The bytes of a directory entry, gathered from the memory blocks.
std::vector<uint8_t> ReadEntry(const WebStreamDirectoryEntry& entry)
{
    std::vector<uint8_t> out;
    // Offsets count from the start of the decompressed data and the end is exclusive. A file may
    // start in the middle of one block and run on into others, so every byte is located
    // separately: with 102400-byte blocks, position 150000 is byte 47600 of block 1.
    for (uint32_t position = entry.startOffset; position < entry.endOffset; position++)
        out.push_back((*entry.blocks)[position / kWebStreamBlockSize][position % kWebStreamBlockSize]);
    return out;
}

// The payloads add up to 462000 bytes, so the decompressed data needs at least five blocks, and
// the second file alone must cross block borders.
std::vector<WebStreamFixtureFile> ThreeFiles()
{
    // Large enough to span several 131072-byte chunks and 102400-byte blocks.
    return {{"BuildPlayer-first", MakeWebStreamPayload(150000, 1)},
            {"second.assets", MakeWebStreamPayload(310000, 2)},
            {"third", MakeWebStreamPayload(2000, 3)}};
}

// The numbers all differ, so a parser that swaps two fields or reads them in the wrong order gives
// a visible mismatch. Each level is a pair of compressed end and uncompressed end, both measured
// cumulatively, which is why the second pair is larger than the first.
WebStreamHeaderFields TwoLevelHeader(uint32_t version)
{
    WebStreamHeaderFields fields;
    fields.streamVersion = version;
    fields.unusedValue = 77;
    fields.levelsNeeded = 1;
    fields.levels = {{100, 200}, {300, 400}};
    fields.completeSize = 12345;
    return fields;
}
} // namespace

// --- Header ------------------------------------------------------------------------------------

TEST(WebStreamHeader, ParsesEveryFieldOfEachVersion)
{
    for (uint32_t version : {1u, 2u, 3u})
    {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bytes = BuildWebStreamHeader(TwoLevelHeader(version));
        WebStreamHeader header;
        ASSERT_EQ(kWebStreamHeaderComplete, ParseWebStreamHeader(header, bytes.data(), bytes.data() + bytes.size()));
        EXPECT_TRUE(header.parsed);
        EXPECT_EQ(version, header.streamVersion);
        EXPECT_EQ("fusion-1.0", header.firstVersion);
        EXPECT_EQ("3.4.0f5", header.secondVersion);
        EXPECT_EQ(77u, header.unusedValue);
        // The builder returns the header alone, without a body, so the stored header size must
        // equal the length of the whole vector.
        EXPECT_EQ(bytes.size(), header.headerSize);
        EXPECT_EQ(1u, header.levelsNeeded);
        // Stops the test before levels[1] is read from a table that is too short.
        ASSERT_EQ(2u, header.levels.size());
        EXPECT_EQ(300u, header.levels[1].compressedEnd);
        EXPECT_EQ(400u, header.levels[1].uncompressedEnd);
        // The complete size is stored from version 2 on.
        EXPECT_EQ(version >= 2 ? 12345u : 0u, header.completeSize);
    }
}

// Tries each prefix from zero bytes up to one byte short. A short header must be reported as
// incomplete and not as invalid, because the rest may still arrive. The bytes behind the cut are
// still in the vector, so a parser that ignored its end pointer could report a complete header,
// which the result check would catch.
TEST(WebStreamHeader, EveryCutOfAValidHeaderIsIncomplete)
{
    const std::vector<uint8_t> bytes = BuildWebStreamHeader(TwoLevelHeader(2));
    for (size_t length = 0; length < bytes.size(); length++)
    {
        WebStreamHeader header;
        ASSERT_EQ(kWebStreamHeaderIncomplete, ParseWebStreamHeader(header, bytes.data(), bytes.data() + length))
            << "cut at " << length;
        EXPECT_FALSE(header.parsed);
    }
}

// Each case changes one field of an otherwise valid two-level header, so the result can be traced
// to that field.
TEST(WebStreamHeader, BadHeadersGiveTheirResults)
{
    struct Case
    {
        const char* name;
        std::function<void(WebStreamHeaderFields&)> change;
        int result;
    };
    // Two limits are worth noting. Levels needed may equal the level count of 2 but not exceed it.
    // A header size of 4096 is larger than the data, which more data could still cure, so it is
    // incomplete; a size of 20 ends before the fields do, which no further data can cure, so it is
    // invalid.
    const Case cases[] = {
        {"other signature", [](WebStreamHeaderFields& f) { f.signature = "KorvuWeX"; }, kWebStreamHeaderInvalid},
        {"longer signature", [](WebStreamHeaderFields& f) { f.signature = "KorvuWebs"; }, kWebStreamHeaderInvalid},
        {"shorter signature", [](WebStreamHeaderFields& f) { f.signature = "Korvu"; }, kWebStreamHeaderInvalid},
        {"levels needed above level count", [](WebStreamHeaderFields& f) { f.levelsNeeded = 3; }, kWebStreamHeaderInvalid},
        {"levels needed equal to level count", [](WebStreamHeaderFields& f) { f.levelsNeeded = 2; }, kWebStreamHeaderComplete},
        {"header size beyond the data", [](WebStreamHeaderFields& f) { f.headerSize = 4096; }, kWebStreamHeaderIncomplete},
        {"header size inside the fields", [](WebStreamHeaderFields& f) { f.headerSize = 20; }, kWebStreamHeaderInvalid},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WebStreamHeaderFields fields = TwoLevelHeader(2);
        c.change(fields);
        const std::vector<uint8_t> bytes = BuildWebStreamHeader(fields);
        WebStreamHeader header;
        EXPECT_EQ(c.result, ParseWebStreamHeader(header, bytes.data(), bytes.data() + bytes.size()));
        // The parsed flag must agree with the result: it is set for a complete header and stays
        // false for both other outcomes.
        EXPECT_EQ(c.result == kWebStreamHeaderComplete, header.parsed);
    }
}

// A count read from the stream must be compared with the bytes that are left before a table is
// sized from it. At two 32-bit ends per level, 4294967295 levels would ask for about 34 GB.
TEST(WebStreamHeader, HugeLevelCountIsIncompleteWithoutAllocating)
{
    WebStreamHeaderFields fields = TwoLevelHeader(2);
    // With no levels needed, the comparison of levels needed with the level count cannot be what
    // decides the result.
    fields.levelsNeeded = 0;
    std::vector<uint8_t> bytes = BuildWebStreamHeader(fields);
    // The level count sits after the levels-needed word; make it claim 4 billion levels.
    const size_t countAt = 9 + 4 + fields.firstVersion.size() + 1 + fields.secondVersion.size() + 1 + 4 + 4 + 4;
    // With the default version strings of 10 and 7 characters the offset is 9 + 4 + 11 + 8 + 12 =
    // 44. It must follow any change to the header layout. Four equal bytes give the same number in
    // either byte order.
    std::memset(&bytes[countAt], 0xFF, 4);
    WebStreamHeader header;
    EXPECT_EQ(kWebStreamHeaderIncomplete, ParseWebStreamHeader(header, bytes.data(), bytes.data() + bytes.size()));
}

// --- Decompression -----------------------------------------------------------------------------

struct FeedCase
{
    const char* name;
    // The largest number of bytes passed in one AddData call; a value above the stream's size
    // delivers everything in a single call.
    size_t pieceSize;
    uint32_t streamVersion;
    bool endMarker;
    size_t trailingBytes; // after the compressed data
    // These two have defaults so that the rows below can leave them out. Fields added later need a
    // default as well and belong at the end, since the rows are filled by position.
    bool decodeOnCaller = false;
    bool literalsOnly = false; // the fixture's own literal-only encoder
};

// GoogleTest finds this function through the namespace of FeedCase and prints the case name
// instead of the raw bytes of the structure. It has to stay in the same namespace as the type.
void PrintTo(const FeedCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebStreamFeedTest : public ::testing::TestWithParam<FeedCase>
{
};

// The same three files go through each way of cutting, ending and decoding the stream, and the
// outcome must be the same: no error, both levels ready and every file intact.
TEST_P(WebStreamFeedTest, DecompressesIntoBlocksThatHoldEveryFile)
{
    const FeedCase& c = GetParam();
    WebStreamFixture fixture;
    fixture.files = ThreeFiles();
    // Level 0 ends with the first file and level 1 with the other two, so the level ends do not
    // coincide with every file end.
    fixture.filesPerLevel = {1, 2};
    fixture.levelsNeeded = 1;
    fixture.header.streamVersion = c.streamVersion;
    fixture.body.endMarker = c.endMarker;
    fixture.body.preset = 1;
    fixture.body.literalsOnly = c.literalsOnly;
    std::vector<uint8_t> bytes = BuildWebStream(fixture);
    // These bytes lie behind the compressed body. They must not disturb decoding, yet they count
    // as received body bytes; the checks below subtract them from the complete size but not from
    // the received size.
    bytes.insert(bytes.end(), c.trailingBytes, 0xA5);

    StreamHolder stream(c.decodeOnCaller);
    Feed(*stream, bytes, c.pieceSize);
    // With a thread, either it is still running or it has already finished. When decoding on the
    // caller both must be false: no thread exists, and AddData has not completed the stream by
    // itself.
    EXPECT_EQ(!c.decodeOnCaller, stream->GetThread().IsRunning() || stream->IsComplete());
    // Besides waiting for the thread, this brings levels and directory up to date. For a stream
    // that decodes on the caller, this is the call that brings it to completion.
    stream->WaitForDecompressionAndUpdate();

    EXPECT_EQ(nullptr, stream->GetError());
    EXPECT_TRUE(stream->IsComplete());
    EXPECT_EQ(2, stream->GetLevelsReady());
    EXPECT_TRUE(stream->IsReadyToStart());
    EXPECT_EQ(c.streamVersion >= 2 ? uint32_t(bytes.size() - c.trailingBytes) : 0u, stream->GetHeader().completeSize);
    EXPECT_EQ(bytes.size() - stream->GetHeader().headerSize, stream->GetBodyBytesReceived());
    // Trailing bytes push the received count past the last level's compressed end, and progress
    // must still be exactly 1.
    EXPECT_FLOAT_EQ(1.0f, stream->GetProgress());

    const std::vector<WebStreamDirectoryEntry>& directory = stream->GetDirectory();
    // Has to be an ASSERT, because the loop uses one index for both the directory and the
    // fixture's files.
    ASSERT_EQ(fixture.files.size(), directory.size());
    for (size_t i = 0; i < directory.size(); i++)
    {
        SCOPED_TRACE(fixture.files[i].name);
        EXPECT_EQ(fixture.files[i].name, directory[i].name);
        EXPECT_EQ(GetWebStreamFileEnds(fixture.files)[i], directory[i].endOffset);
        ASSERT_NE(nullptr, directory[i].blocks);
        EXPECT_TRUE(ReadEntry(directory[i]) == fixture.files[i].data);
    }
}

// The names become part of the test names, so they must be unique and consist of letters, digits
// and underscores. A piece of 131072 + 17 bytes is slightly longer than a chunk, so the chunk
// borders fall at a different place in each successive piece.
INSTANTIATE_TEST_SUITE_P(Pieces, WebStreamFeedTest,
                         ::testing::Values(FeedCase{"AllAtOnce", 1u << 30, 2, false, 0},
                                           FeedCase{"SmallPieces", 1000, 3, false, 0},
                                           FeedCase{"PiecesAcrossChunks", 131072 + 17, 2, false, 0},
                                           FeedCase{"Version1", 65536, 1, false, 0},
                                           FeedCase{"EndMarker", 4096, 2, true, 0},
                                           FeedCase{"TrailingBytes", 4096, 2, false, 300},
                                           FeedCase{"DecodedOnTheCaller", 4096, 2, false, 0, true},
                                           FeedCase{"LiteralsOnlyBody", 70000, 2, false, 0, true, true}),
                         [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

TEST(WebStream, LevelsBecomeReadyInOrderAsTheirDataArrives)
{
    // Level 0: one file; level 1: a file of noise that compresses barely, so holding back the end
    // of the stream holds back the end of level 1.
    WebStreamFixture fixture;
    fixture.files = {{"BuildPlayer-level0", MakeWebStreamPayload(200000, 4)}, {"level1", std::vector<uint8_t>(600000)}};
    uint32_t noise = 99;
    // A linear congruential generator with a fixed start value gives the same noise on every run.
    // Unsigned arithmetic wraps at 32 bits by definition, and the top byte is taken because the
    // low bits of such a generator repeat after short periods.
    for (uint8_t& byte : fixture.files[1].data)
        byte = uint8_t((noise = noise * 1664525u + 1013904223u) >> 24);
    fixture.filesPerLevel = {1, 1};
    fixture.levelsNeeded = 1;
    fixture.body.preset = 1;
    const std::vector<uint8_t> bytes = BuildWebStream(fixture);
    const uint32_t level0End = GetWebStreamFileEnds(fixture.files)[0];

    StreamHolder stream;
    // About half of the 600000 noise bytes, which hardly shrink. The part sent first therefore
    // contains all of level 0 and some of level 1, but not the end of level 1.
    const size_t heldBack = 300000;
    stream->AddData(bytes.data(), bytes.size() - heldBack, false);
    // Waits for decoded bytes rather than received ones, since a level can become ready only when
    // its data has been decompressed. The thread only decodes; the Update call that follows turns
    // the decoded amount into ready levels and directory entries.
    ASSERT_TRUE(WaitUntil([&] { return stream->GetDecompressor()->GetDecodedBytes() >= level0End; }));
    stream->Update();

    EXPECT_EQ(nullptr, stream->GetError());
    EXPECT_EQ(1, stream->GetLevelsReady());
    EXPECT_TRUE(stream->IsReadyToStart());
    EXPECT_FALSE(stream->IsComplete());
    // Only the file whose data is decoded is listed.
    ASSERT_EQ(1u, stream->GetDirectory().size());
    EXPECT_EQ("BuildPlayer-level0", stream->GetDirectory()[0].name);
    EXPECT_TRUE(ReadEntry(stream->GetDirectory()[0]) == fixture.files[0].data);
    EXPECT_FLOAT_EQ(1.0f, stream->GetProgressForLevel(0));
    const float partial = stream->GetProgressForLevel(1);
    EXPECT_GT(partial, 0.0f);
    EXPECT_LT(partial, 1.0f);
    // Progress of an unready level follows the bytes received, not the bytes decoded, so it does
    // not depend on how far the thread has come.
    EXPECT_FLOAT_EQ(float(stream->GetBodyBytesReceived()) / float(stream->GetHeader().levels[1].compressedEnd), partial);

    stream->AddData(bytes.data() + bytes.size() - heldBack, heldBack, true);
    stream->WaitForDecompressionAndUpdate();
    EXPECT_EQ(2, stream->GetLevelsReady());
    ASSERT_EQ(2u, stream->GetDirectory().size());
    EXPECT_TRUE(ReadEntry(stream->GetDirectory()[1]) == fixture.files[1].data);
}

TEST(WebStream, ProgressIsBodyBytesOverTheLevelsCompressedEnd)
{
    WebStreamFixture fixture;
    fixture.files = {{"BuildPlayer-a", MakeWebStreamPayload(300000, 5)}};
    // Makes the fixture keep the level table set below instead of deriving one from the files.
    fixture.levelsGiven = true;
    fixture.header.levels = {{1000, 0xFFFFFFF0u}}; // never decoded: the level stays unready
    const std::vector<uint8_t> bytes = BuildWebStream(fixture);
    const size_t headerSize = BuildWebStreamHeader(fixture.header).size();

    struct Case
    {
        size_t bodyBytes;
        float progress;
    };
    // The level's compressed end is 1000, so 250 body bytes give 0.25 and 500 give 0.5. 1500 bytes
    // would give 1.5 and must be capped at 1.
    for (const Case& c : {Case{250, 0.25f}, Case{500, 0.5f}, Case{1500, 1.0f}})
    {
        SCOPED_TRACE(c.bodyBytes);
        StreamHolder stream;
        EXPECT_EQ(0.0f, stream->GetProgress()); // no header yet
        // The body is cut short and marked as the end, which is why the bad length error is
        // expected. The failure must not reset the progress made until then.
        stream->AddData(bytes.data(), headerSize + c.bodyBytes, true);
        stream->WaitForDecompressionAndUpdate();
        EXPECT_STREQ(kWebStreamBadLengthError, stream->GetError());
        EXPECT_EQ(c.bodyBytes, stream->GetBodyBytesReceived());
        EXPECT_FLOAT_EQ(c.progress, stream->GetProgressForLevel(0));
        // There is only one level, so the progress of the whole stream equals that of level 0.
        EXPECT_FLOAT_EQ(c.progress, stream->GetProgress());
    }
}

TEST(WebStream, ProgressForALevelOutsideTheTableIsAnError)
{
    WebStreamFixture fixture;
    fixture.files = {{"BuildPlayer-a", {1, 2, 3}}};
    // Two levels, the second without files: indexes 0 and 1 are valid, and -1 and 2 are the
    // nearest ones outside.
    fixture.filesPerLevel = {1, 0};
    StreamHolder stream;
    Feed(*stream, BuildWebStream(fixture), 1u << 20);
    stream->WaitForDecompressionAndUpdate();
    for (int index : {-1, 2})
    {
        // A new recorder for each index, so that exactly one message is expected from each call.
        LogRecorder log;
        EXPECT_EQ(0.0f, stream->GetProgressForLevel(index));
        EXPECT_EQ(1, log.Count("GetProgressForLevel level index is out of range"));
    }
}

// Each case damages one stage of an otherwise good stream, in the order the stages run: header,
// LZMA properties, compressed data, length, directory.
TEST(WebStream, FailuresLeaveTheirMessage)
{
    WebStreamFixture good;
    good.files = ThreeFiles();
    good.body.preset = 1;
    const std::vector<uint8_t> stream = BuildWebStream(good);
    // Finds the header size by compressing the same body again and subtracting its length. This
    // holds only as long as the encoder gives the same output for the same input and settings.
    const size_t headerSize = stream.size() - CompressWebStreamBody(BuildWebStreamData(good.files), good.body).size();

    // Wraps arbitrary bytes as the decompressed data of a one-level stream. Its level ends exactly
    // at the data's end, so decoding succeeds and only the directory can be at fault.
    auto withData = [&](const std::vector<uint8_t>& data) {
        WebStreamFixture f;
        f.data = data;
        f.levelsGiven = true;
        f.header.levels = {{100, uint32_t(data.size())}};
        return BuildWebStream(f);
    };
    // The file occupies bytes 40 to 43 (exclusive), so the data is padded to 60 bytes to contain
    // it.
    std::vector<uint8_t> directoryFile = BuildWebStreamDirectory({{"a", 40, 3}});
    directoryFile.resize(60);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"no data", {}, kWebStreamHeaderError});
    {
        std::vector<uint8_t> bytes = stream;
        bytes[3] = 'X';
        cases.push_back({"signature", bytes, kWebStreamHeaderError});
    }
    // The body starts with 5 bytes of LZMA properties and 8 bytes of size, 13 in all; 12 is one
    // too few.
    cases.push_back({"12 body bytes", std::vector<uint8_t>(stream.begin(), stream.begin() + headerSize + 12),
                     kWebStreamPropertiesError});
    {
        std::vector<uint8_t> bytes = stream;
        bytes[headerSize] = 0xFF; // lc/lp/pb out of range
        cases.push_back({"properties", bytes, kWebStreamPropertiesError});
    }
    {
        // The header ends 5 bytes before the first chunk does: too few body bytes in it.
        WebStreamFixture f = good;
        f.header.headerSize = kWebStreamChunkSize - 5;
        cases.push_back({"header filling the first chunk", BuildWebStream(f), kWebStreamPropertiesError});
    }
    {
        std::vector<uint8_t> bytes = stream;
        bytes[headerSize + 13] = 0xFF; // the range coder's first byte must be 0
        cases.push_back({"LZMA data", bytes, kWebStreamDecompressionError});
    }
    cases.push_back({"truncated", std::vector<uint8_t>(stream.begin(), stream.end() - 100), kWebStreamBadLengthError});
    {
        WebStreamFixture f = good;
        // The body is intact but promises 100 bytes more than it holds, so the decoder runs out of
        // input before reaching the stated size.
        f.body.sizeField = BuildWebStreamData(good.files).size() + 100;
        cases.push_back({"size above the data", BuildWebStream(f), kWebStreamBadLengthError});
    }
    {
        std::vector<uint8_t> directory = BuildWebStreamDirectory({{"a", 0, 0}});
        // The count is stored with its highest byte first, so byte 3 is the lowest one and the
        // count changes from 1 to 2.
        directory[3] = 2; // claims two files
        cases.push_back({"directory shorter than its count", withData(directory), kWebStreamDirectoryError});
    }
    cases.push_back({"name without NUL", withData({0, 0, 0, 1, 'a', 'b', 'c'}), kWebStreamDirectoryError});
    cases.push_back({"file beyond the data", withData(BuildWebStreamDirectory({{"a", 10, 100}})), kWebStreamDirectoryError});
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps round to 0x10, an end that lies before its own start.
    cases.push_back({"offset + size overflows", withData(BuildWebStreamDirectory({{"a", 0xFFFFFFF0u, 0x20}})),
                     kWebStreamDirectoryError});
    // The control case: it shows that streams made by withData are accepted when their directory
    // is sound.
    cases.push_back({"valid directory", withData(directoryFile), nullptr});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StreamHolder s;
        Feed(*s, c.bytes, 50000);
        s->WaitForDecompressionAndUpdate();
        // A failed stream counts as complete too, so completion alone does not mean success;
        // GetError has to be checked as well.
        EXPECT_TRUE(s->IsComplete());
        if (c.error == nullptr)
            EXPECT_EQ(nullptr, s->GetError());
        else
            EXPECT_STREQ(c.error, s->GetError());
        EXPECT_EQ(c.error == nullptr ? 1 : 0, s->GetLevelsReady());
        EXPECT_FALSE(s->IsReadyToStart() && c.error != nullptr);
    }
}

// --- Lifetime ----------------------------------------------------------------------------------

TEST(WebStream, ReleasingWhileDecodingStopsTheThreadFirst)
{
    WebStreamFixture fixture;
    fixture.files = {{"BuildPlayer-big", MakeWebStreamPayload(3u << 20, 6)}};
    fixture.body.preset = 0;
    const std::vector<uint8_t> bytes = BuildWebStream(fixture);

    // Taken as a starting value, so the checks compare differences and do not depend on streams
    // that exist elsewhere.
    const size_t before = GetUpdatedWebStreamCount();
    StreamHolder stream;
    EXPECT_EQ(before + 1, GetUpdatedWebStreamCount());
    // The end is held back, so the thread is still running (decoding or waiting for data) when
    // the last reference goes.
    stream->AddData(bytes.data(), bytes.size() - 1000, false);
    // Makes sure that decoding has really begun and that there are blocks being written when the
    // stream is released.
    ASSERT_TRUE(WaitUntil([&] { return stream->GetDecompressor()->GetDecodedBytes() > 0; }));
    EXPECT_FALSE(stream->IsComplete());
    // The blocks are freed only after the thread has stopped writing into them (checked by the
    // address sanitizer build).
    stream.Release();
    EXPECT_EQ(before, GetUpdatedWebStreamCount());
    // The queued chunk buffers went back to the pool, which keeps at most four.
    EXPECT_LE(GetSpareWebStreamChunkCount(), size_t(kWebStreamMaxSpareChunks));
    // At least one buffer must have come back; without this the upper limit above would also hold
    // for an empty pool.
    EXPECT_GT(GetSpareWebStreamChunkCount(), 0u);
}

TEST(WebStream, UpdateWebStreamsUpdatesUntilEveryLevelIsReady)
{
    WebStreamFixture fixture;
    fixture.files = {{"BuildPlayer-a", MakeWebStreamPayload(1000, 7)}};
    const std::vector<uint8_t> bytes = BuildWebStream(fixture);

    const size_t before = GetUpdatedWebStreamCount();
    StreamHolder stream;
    stream->Retain();
    EXPECT_EQ(2, stream->GetReferenceCount());
    stream->Release();
    EXPECT_EQ(1, stream->GetReferenceCount());

    Feed(*stream, bytes, 1u << 20);
    // Completion comes from the thread alone. The next checks show that it changes neither the
    // ready levels nor the list; only an update on the calling side does.
    ASSERT_TRUE(WaitUntil([&] { return stream->IsComplete(); }));
    EXPECT_EQ(before + 1, GetUpdatedWebStreamCount());
    EXPECT_EQ(0, stream->GetLevelsReady());
    UpdateWebStreams();
    EXPECT_EQ(1, stream->GetLevelsReady());
    EXPECT_EQ(1u, stream->GetDirectory().size());
    // Every level ready: the stream has left the list.
    EXPECT_EQ(before, GetUpdatedWebStreamCount());
}
