// Web stream caching: streams decompressed into the download cache's folders, the folder names,
// the space check and the clean-up after failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "PlatformDependent/CommonWebPlugin/CachingManagerInterface.h"
#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "PlatformDependent/CommonWebPlugin/WebStreamCacheWriter.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/WebStreamWriter.h"

namespace
{
std::string HashOf(const std::string& text)
{
    return GenerateHash(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string ReadFile(const std::string& path)
{
    std::string data;
    ReadStringFromFile(data, path);
    return data;
}

PlayerLogSetting LogToStdout()
{
    return kPlayerLogOff;
}

// What the engine prints while it lives, with the log output open as loaded player settings open it.
class PrintedLog : public StdoutCapture
{
public:
    PrintedLog() { SetPlayerLogSettingQuery(&LogToStdout); }
};

std::string AsString(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The names in a folder, without the folder.
std::set<std::string> Contents(const std::string& folder)
{
    std::set<std::string> paths, names;
    GetFolderContents(folder, paths);
    for (const std::string& path : paths)
        names.insert(path.substr(path.rfind('/') + 1));
    return names;
}

// A cache root of its own for each test, with a caching manager on it whose current cache is
// "Tests".
class WebStreamCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = MakeTemporaryFolder("korvu_cache");
        ASSERT_FALSE(m_Root.empty());
        m_Manager = std::make_unique<CachingManager>(m_Root);
        ASSERT_TRUE(m_Manager->SetCurrentCache("Tests", INT64_MAX));
        while (!m_Manager->IsReady())
            Thread::Sleep(0.001);
        m_CacheFolder = m_Root + "/Tests";
        SetWebStreamCacheStore(m_Manager.get());
    }
    void TearDown() override
    {
        SetWebStreamCacheStore(nullptr);
        m_Manager.reset();
        DeletePath(m_Root);
    }

    // Feeds the bytes in pieces of pieceSize and waits for the decompression to end. The caller
    // releases the stream.
    static WebStream* CacheStream(const std::vector<uint8_t>& bytes, const std::string& name, uint32_t version,
                                  size_t pieceSize = 50000)
    {
        WebStream* stream = new WebStream(name.c_str(), version);
        stream->Retain();
        for (size_t offset = 0; offset < bytes.size(); offset += pieceSize)
        {
            size_t count = std::min(pieceSize, bytes.size() - offset);
            stream->AddData(bytes.data() + offset, count, offset + count == bytes.size());
        }
        stream->WaitForDecompressionAndUpdate();
        return stream;
    }

    std::string TemporaryFolders() const
    {
        std::string listing;
        for (const std::string& name : Contents(m_Root + "/Temp"))
            listing += name + " ";
        return listing;
    }

    std::string m_Root;
    std::string m_CacheFolder;
    std::unique_ptr<CachingManager> m_Manager;
};

// A cache store whose steps can be made to fail; the rest goes to a caching manager.
class FailingCacheStore : public WebStreamCacheStore
{
public:
    explicit FailingCacheStore(CachingManager& manager) : m_Manager(manager) {}
    int64_t GetMaximumDiskSpace() override { return m_Manager.GetMaximumDiskSpace(); }
    int64_t GetUsedDiskSpace() override { return m_Manager.GetUsedDiskSpace(); }
    bool MakeRoom(int64_t byteCount) override { return m_Manager.MakeRoom(byteCount); }
    std::string CreateTemporaryFolder() override
    {
        return failTemporaryFolder ? std::string() : m_Manager.CreateTemporaryFolder();
    }
    int64_t WriteInfoFile(const std::string& folder, const std::vector<std::string>& names) override
    {
        return failInfoFile ? 0 : m_Manager.WriteInfoFile(folder, names);
    }
    std::string GetFinalFolder(const std::string& name, uint32_t version) override
    {
        return m_Manager.GetFinalFolder(name, version);
    }
    void RegisterFolder(const std::string& folder, int64_t byteCount) override
    {
        m_Manager.RegisterFolder(folder, byteCount);
    }

    bool failTemporaryFolder = false;
    bool failInfoFile = false;

private:
    CachingManager& m_Manager;
};
}

TEST(GenerateHashTest, GivesTheSha1DigestInLowerCaseHex)
{
    struct Case
    {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {std::string("\0\xff", 2), "aa3e5dcdd77b153f2e59bd0d8794fde33cb4e486"},
    };
    for (const Case& c : cases)
    {
        std::string hash = HashOf(c.input);
        EXPECT_EQ(hash.size(), 40u);
        EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << hash;
        EXPECT_EQ(hash, c.digest);
    }
}

TEST(GenerateHashTest, WithoutAHashProviderGivesAnEmptyString)
{
    // A crypto library configured with nothing but the null provider has no SHA-1.
    const std::string config = MakeTemporaryFolder("null_provider") + "/korvu_null_provider.cnf";
    const std::string text = "openssl_conf = openssl_init\n[openssl_init]\nproviders = provider_sect\n"
                             "[provider_sect]\nnull = null_sect\n[null_sect]\nactivate = 1\n";
    ASSERT_TRUE(WriteBytesToFile(text.data(), int64_t(text.size()), config));
    setenv("OPENSSL_CONF", config.c_str(), 1);
    EXPECT_IN_FRESH_PROCESS({
        PrintedLog log;
        std::string hash = HashOf("abc");
        return hash.empty() && log.Finish().find("GenerateHash: failed to create hasher, err=") != std::string::npos;
    });
    unsetenv("OPENSSL_CONF");
}

TEST(GenerateHashTest, URLsLoseUserInformationQueryAndFragmentInTheLog)
{
    struct Case
    {
        const char* url;
        const char* logged;
    };
    const Case cases[] = {
        {"http://user:secret@example.com/a/b.korvu?token=1", "http://example.com/a/b.korvu"},
        {"https://example.com/b.korvu#part", "https://example.com/b.korvu"},
        {"https://example.com/mail@home/b.korvu", "https://example.com/mail@home/b.korvu"},
        {"file:///data/b.korvu", "file:///data/b.korvu"},
        {"<unknown>", "<unknown>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetURLForLog(c.url), c.logged) << c.url;
}

TEST_F(WebStreamCacheTest, FilesAreWrittenAcrossDeliveriesAndMovedIntoTheNamedFolder)
{
    // Two small files meet inside the first delivery; the third spans several deliveries (each at
    // most 262144 bytes); an empty file lies at the end.
    WebStreamFixture fixture;
    fixture.files = {{"CustomAssetBundle", MakeWebStreamPayload(3000, 1)},
                     {"second", MakeWebStreamPayload(5000, 2)},
                     {"large", MakeWebStreamPayload(700000, 3)},
                     {"empty", {}}};
    const std::string url = "http://user:secret@example.com/bundle.korvu?session=42";
    PrintedLog log;
    WebStream* stream = CacheStream(BuildWebStream(fixture), url, 0);
    const std::string printed = log.Finish();
    ASSERT_EQ(stream->GetError(), nullptr) << stream->GetError();
    EXPECT_TRUE(stream->IsComplete());
    EXPECT_EQ(stream->GetLevelsReady(), 1);
    EXPECT_TRUE(stream->GetDecompressor()->WritesIntoCache());
    // Every entry is kept, not only completed ones.
    ASSERT_EQ(stream->GetDirectory().size(), 4u);

    // Version 0: the hash of the URL without its credentials and query, without a version suffix.
    const std::string folder = m_CacheFolder + "/" + HashOf("http://example.com/bundle.korvu");
    auto* writer = static_cast<WebStreamCacheWriter*>(stream->GetDecompressor());
    EXPECT_EQ(writer->GetFinalFolder(), folder);
    EXPECT_EQ(Contents(folder), (std::set<std::string>{"CustomAssetBundle", "second", "large", "empty", "__info"}));
    for (const WebStreamFixtureFile& file : fixture.files)
        EXPECT_EQ(ReadFile(folder + "/" + file.name), AsString(file.data)) << file.name;

    const std::string info = ReadFile(folder + "/__info");
    std::vector<std::string> lines = SplitString(info, '\n');
    ASSERT_EQ(lines.size(), 7u) << info;
    EXPECT_EQ(lines[0], "-1");
    EXPECT_TRUE(IsStringNumber(lines[1]));
    EXPECT_EQ(lines[2], "4");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{"CustomAssetBundle", "second", "large", "empty"}));

    // The data files and the info file are counted, the temporary folder is gone, and the log
    // names the download without its secrets.
    EXPECT_EQ(writer->GetBytesWritten(), int64_t(3000 + 5000 + 700000 + info.size()));
    EXPECT_EQ(m_Manager->GetSpaceOccupied(), writer->GetBytesWritten());
    EXPECT_EQ(TemporaryFolders(), "");
    EXPECT_EQ(printed, "http://example.com/bundle.korvu cached to " + folder + "\n");
    stream->Release();
    EXPECT_TRUE(DirectoryExists(folder));
}

TEST_F(WebStreamCacheTest, WhileWritingTheTemporaryFolderHoldsTheOpenLockFile)
{
    WebStreamFixture fixture;
    fixture.files = {{"CustomAssetBundle", MakeWebStreamPayload(600000, 4)}};
    const std::vector<uint8_t> bytes = BuildWebStream(fixture);
    WebStream* stream = new WebStream("http://example.com/locked.korvu", 0);
    stream->Retain();
    // Half the data, as a download would deliver it, then wait for the thread to decode some.
    const size_t half = bytes.size() / 2;
    stream->AddData(bytes.data(), half, false);
    while (stream->GetDecompressor()->GetDecodedBytes() == 0 && stream->GetError() == nullptr)
        Thread::Sleep(0.01);

    const std::string temporary = static_cast<WebStreamCacheWriter*>(stream->GetDecompressor())->GetTemporaryFolder();
    EXPECT_EQ(RemoveLastPathPart(temporary), m_Root + "/Temp");
    EXPECT_TRUE(Contents(temporary).count("__lock"));
    EXPECT_TRUE(IsPathInUse(temporary + "/__lock"));

    stream->AddData(bytes.data() + half, bytes.size() - half, true);
    stream->WaitForDecompressionAndUpdate();
    EXPECT_EQ(stream->GetError(), nullptr);
    EXPECT_FALSE(DirectoryExists(temporary));
    EXPECT_EQ(Contents(m_CacheFolder + "/" + HashOf("http://example.com/locked.korvu")),
              (std::set<std::string>{"CustomAssetBundle", "__info"}));
    stream->Release();
}

TEST_F(WebStreamCacheTest, VersionsGetTheirOwnFoldersAndCachingAgainReplacesTheFolder)
{
    const std::string name = "http://example.com/versions.korvu";
    WebStreamFixture first;
    first.files = {{"CustomAssetBundle", MakeWebStreamPayload(1000, 5)}, {"stale", MakeWebStreamPayload(100, 6)}};
    WebStreamFixture second;
    second.files = {{"CustomAssetBundle", MakeWebStreamPayload(2000, 7)}};

    for (uint32_t version : {0u, 3u})
    {
        WebStream* stream = CacheStream(BuildWebStream(first), name, version);
        EXPECT_EQ(stream->GetError(), nullptr);
        stream->Release();
    }
    const std::string folder0 = m_CacheFolder + "/" + HashOf(name);
    const std::string folder3 = folder0 + "@3";
    EXPECT_EQ(Contents(folder0), (std::set<std::string>{"CustomAssetBundle", "stale", "__info"}));
    EXPECT_EQ(Contents(folder3), Contents(folder0));

    // The same name and version again: the new folder takes the old one's place.
    WebStream* stream = CacheStream(BuildWebStream(second), name, 3);
    EXPECT_EQ(stream->GetError(), nullptr);
    stream->Release();
    EXPECT_EQ(Contents(folder3), (std::set<std::string>{"CustomAssetBundle", "__info"}));
    EXPECT_EQ(ReadFile(folder3 + "/CustomAssetBundle"), AsString(second.files[0].data));
    EXPECT_EQ(Contents(folder0).count("stale"), 1u);
    EXPECT_EQ(TemporaryFolders(), "");
}

TEST_F(WebStreamCacheTest, AFullCacheMakesRoomOrRefusesBeforeWritingAnything)
{
    WebStreamFixture fixture;
    fixture.files = {{"CustomAssetBundle", MakeWebStreamPayload(40000, 8)}};
    const std::vector<uint8_t> bytes = BuildWebStream(fixture);
    const int64_t size = int64_t(BuildWebStreamData(fixture.files).size());

    // Room for one entry: the second name takes the place of the first.
    m_Manager->SetMaximumDiskSpace(size + size / 2);
    WebStream* stream = CacheStream(bytes, "first", 0);
    EXPECT_EQ(stream->GetError(), nullptr);
    stream->Release();
    stream = CacheStream(bytes, "second", 0);
    EXPECT_EQ(stream->GetError(), nullptr);
    stream->Release();
    EXPECT_FALSE(DirectoryExists(m_CacheFolder + "/" + HashOf("first")));
    EXPECT_TRUE(DirectoryExists(m_CacheFolder + "/" + HashOf("second")));

    // No room at all: a bundle larger than the maximum deletes nothing to make room.
    m_Manager->SetMaximumDiskSpace(size - 1);
    stream = CacheStream(bytes, "third", 0);
    EXPECT_STREQ(stream->GetError(), "Not enough space in cache to write file.");
    const std::string temporary = static_cast<WebStreamCacheWriter*>(stream->GetDecompressor())->GetTemporaryFolder();
    EXPECT_EQ(Contents(temporary), (std::set<std::string>{"__lock"}));
    stream->Release();
    EXPECT_EQ(TemporaryFolders(), "");
    EXPECT_FALSE(DirectoryExists(m_CacheFolder + "/" + HashOf("third")));
    EXPECT_TRUE(DirectoryExists(m_CacheFolder + "/" + HashOf("second")));
}

TEST_F(WebStreamCacheTest, AFailedStreamLeavesNoFolderBehind)
{
    WebStreamFixture good;
    good.files = {{"CustomAssetBundle", MakeWebStreamPayload(20000, 9)}};
    std::vector<uint8_t> corrupt = BuildWebStream(good);
    corrupt.resize(corrupt.size() - 100); // cut short: the decoded total misses the size

    FailingCacheStore failing(*m_Manager);
    struct Case
    {
        const char* label;
        std::vector<uint8_t> bytes;
        bool failTemporaryFolder;
        bool failInfoFile;
        bool fileInTheWay; // a file has the final folder's name
        const char* error;
    };
    const Case cases[] = {
        {"cut short", corrupt, false, false, false, "Bad file length."},
        {"no temporary folder", BuildWebStream(good), true, false, false, "Couldn't write to cache file!"},
        {"no info file", BuildWebStream(good), false, true, false, "Couldn't write cache header file."},
        {"file in the way", BuildWebStream(good), false, false, true, "Couldn't move cache data into place."},
    };
    const std::string finalFolder = m_CacheFolder + "/" + HashOf("failing");
    for (const Case& c : cases)
    {
        failing.failTemporaryFolder = c.failTemporaryFolder;
        failing.failInfoFile = c.failInfoFile;
        if (c.fileInTheWay)
        {
            ASSERT_TRUE(CreateDirectoryRecursive(m_CacheFolder) && WriteBytesToFile("x", 1, finalFolder));
        }
        SetWebStreamCacheStore(&failing);
        WebStream* stream = CacheStream(c.bytes, "failing", 0);
        EXPECT_STREQ(stream->GetError(), c.error) << c.label;
        stream->Release();
        SetWebStreamCacheStore(m_Manager.get());
        EXPECT_EQ(TemporaryFolders(), "") << c.label;
        EXPECT_FALSE(DirectoryExists(finalFolder)) << c.label;
        DeletePath(finalFolder);
    }
}

TEST_F(WebStreamCacheTest, DirectoriesThatCouldEscapeOrOverlapAreRefused)
{
    const std::vector<uint8_t> payload = MakeWebStreamPayload(200, 10);
    struct Case
    {
        const char* label;
        std::vector<WebStreamFixtureEntry> entries; // offsets relative to the end of the directory
    };
    const Case cases[] = {
        {"parent folder", {{"..", 0, 10}}},
        {"this folder", {{".", 0, 10}}},
        {"empty name", {{"", 0, 10}}},
        {"path with separator", {{"../escaped", 0, 10}}},
        {"backslash", {{"..\\escaped", 0, 10}}},
        {"absolute path", {{"/tmp/escaped", 0, 10}}},
        {"the info file", {{"__info", 0, 10}}},
        {"the lock file", {{"__LOCK", 0, 10}}},
        {"same name twice", {{"a", 0, 10}, {"A", 10, 10}}},
        {"out of data order", {{"b", 100, 10}, {"a", 0, 10}}},
        {"overlapping", {{"a", 0, 50}, {"b", 40, 10}}},
    };
    for (const Case& c : cases)
    {
        // The directory's own size is known once its entries are: offsets are moved past it.
        std::vector<WebStreamFixtureEntry> entries = c.entries;
        const uint32_t directorySize = uint32_t(BuildWebStreamDirectory(entries).size());
        for (WebStreamFixtureEntry& entry : entries)
            entry.offset += directorySize;
        std::vector<uint8_t> data = BuildWebStreamDirectory(entries);
        data.insert(data.end(), payload.begin(), payload.end());
        WebStreamFixture fixture;
        fixture.data = data;

        WebStream* stream = CacheStream(BuildWebStream(fixture), "refused", 0);
        EXPECT_STREQ(stream->GetError(), "Invalid Korvu Web File (Can't read Directory).") << c.label;
        stream->Release();
        EXPECT_EQ(TemporaryFolders(), "") << c.label;
        EXPECT_EQ(Contents(m_Root), (std::set<std::string>{"Temp"})) << c.label;
    }
    EXPECT_FALSE(FileExists(testing::TempDir() + "/escaped"));
}
