// The download cache of asset bundles: folder names, info files, measuring, expiry, eviction, lock
// files, deletion and the start-up of the process's caching manager.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PlatformDependent/CommonWebPlugin/WebStreamCacheWriter.h"
#include "PlatformDependent/Linux/File.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Core/CoreTestSupport.h"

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

bool WriteText(const std::string& path, const std::string& text)
{
    return WriteBytesToFile(text.data(), int64_t(text.size()), path);
}

std::set<std::string> Contents(const std::string& folder)
{
    std::set<std::string> paths, names;
    GetFolderContents(folder, paths);
    for (const std::string& path : paths)
        names.insert(GetLastPathPart(path));
    return names;
}

void WaitUntilReady(CachingManager& manager)
{
    while (!manager.IsReady())
        Thread::Sleep(0.001);
}

// A root of its own per test, a manager over it and the cache "Game" in it.
class CachingManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = MakeTemporaryFolder("korvu_caching");
        ASSERT_FALSE(m_Root.empty());
        m_Folder = m_Root + "/Game";
        ASSERT_TRUE(CreateDirectoryRecursive(m_Folder));
        m_Manager = std::make_unique<CachingManager>(m_Root);
    }
    void TearDown() override { m_Manager.reset(); }

    void Open(int64_t maximum = INT64_MAX)
    {
        ASSERT_TRUE(m_Manager->SetCurrentCache("Game", maximum));
        WaitUntilReady(*m_Manager);
    }

    // A bundle folder of the cache with files of the given sizes and an info file with the time.
    std::string MakeBundle(const std::string& name, int64_t time, const std::map<std::string, size_t>& files)
    {
        const std::string folder = m_Folder + "/" + name;
        EXPECT_TRUE(CreateDirectoryRecursive(folder));
        std::vector<std::string> names;
        for (const auto& [file, size] : files)
        {
            EXPECT_TRUE(WriteText(folder + "/" + file, std::string(size, 'x')));
            names.push_back(file);
        }
        EXPECT_GT(WriteBundleInfoFile(folder, names, time), 0);
        return folder;
    }

    std::vector<std::string> EntryNames()
    {
        std::vector<std::string> names;
        for (const CacheEntry& entry : m_Manager->GetCurrentCache()->GetEntries())
            names.push_back(GetLastPathPart(entry.path));
        return names;
    }

    std::string m_Root;
    std::string m_Folder;
    std::unique_ptr<CachingManager> m_Manager;
};
} // namespace

TEST(CachedBundleFolderNameTest, TheWholeURLWithoutCredentialsAndQueryNamesTheFolder)
{
    struct Case
    {
        const char* url;
        int32_t version;
        std::string expected;
    };
    const Case cases[] = {
        {"http://a.example/x/b.korvu", 0, HashOf("http://a.example/x/b.korvu")},
        {"http://a.example/x/b.korvu?session=9", 0, HashOf("http://a.example/x/b.korvu")},
        {"http://user:secret@a.example/x/b.korvu#part", 0, HashOf("http://a.example/x/b.korvu")},
        {"http://a.example/x/b.korvu", 5, HashOf("http://a.example/x/b.korvu") + "@5"},
        {"http://a.example/x/b.korvu", -1, HashOf("http://a.example/x/b.korvu") + "@4294967295"},
        // Other sites and folders with the same file name, and a trailing "/", get folders of their own.
        {"http://b.example/x/b.korvu", 0, HashOf("http://b.example/x/b.korvu")},
        {"http://a.example/y/b.korvu", 0, HashOf("http://a.example/y/b.korvu")},
        {"http://a.example/x/", 0, HashOf("http://a.example/x/")},
    };
    std::set<std::string> distinct;
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetCachedBundleFolderName(c.url, c.version), c.expected) << c.url << " " << c.version;
        distinct.insert(c.expected);
    }
    EXPECT_EQ(distinct.size(), 6u);
}

TEST(CachingStartUpTest, TheProcessCacheLivesUnderTheUsersCacheFolderNamedAfterTheGame)
{
    const std::string home = MakeTemporaryFolder("korvu_xdg");
    EnvironmentOverride environment;
    environment.Set("XDG_CACHE_HOME", home.c_str());

    // Only the older folder exists: it is used; otherwise the current one.
    ASSERT_TRUE(CreateDirectoryRecursive(home + "/Korvu/Web Player/Cache"));
    EXPECT_EQ(GetCacheRootFolder(), home + "/Korvu/Web Player/Cache");
    ASSERT_TRUE(CreateDirectoryRecursive(home + "/Korvu/WebPlayer/Cache"));
    const std::string root = home + "/Korvu/WebPlayer/Cache";
    EXPECT_EQ(GetCacheRootFolder(), root);

    // Left behind by earlier runs: an expired cache, an abandoned temporary folder.
    ASSERT_TRUE(CreateDirectoryRecursive(root + "/Expired") && CreateDirectoryRecursive(root + "/Temp/abandoned"));
    ASSERT_TRUE(WriteText(root + "/Expired/__info", Format("%lld\n1\n0\n", (long long)(GetCacheTime() - 10))));
    ASSERT_TRUE(WriteText(root + "/Temp/abandoned/__lock", ""));

    EnsureClassRegistry();
    PlayerSettings* settings = static_cast<PlayerSettings*>(Object::CreateByClassID(ClassID::PlayerSettings));
    ASSERT_NE(settings, nullptr);
    settings->Reset();
    settings->SetCompanyName("Acme/Games");
    settings->SetProductName("Run: 2 ..");
    GameManager* previous = GetManagerBySlot(kPlayerSettingsSlot);
    SetManagerSlot(kPlayerSettingsSlot, settings);
    EXPECT_EQ(GetDefaultCacheName(), "Acme_Games_Run_ 2 __");

    DeleteCachingManager();
    CachingManager& manager = GetCachingManager();
    EXPECT_EQ(manager.GetRootFolder(), root);
    EXPECT_EQ(manager.GetCurrentCache()->GetName(), "Acme_Games_Run_ 2 __");
    EXPECT_EQ(manager.GetMaximumDiskSpace(), INT64_MAX);
    EXPECT_TRUE(manager.IsEnabled());
    EXPECT_EQ(Contents(root), (std::set<std::string>{"Temp"}));
    EXPECT_EQ(Contents(root + "/Temp"), std::set<std::string>());
    DeleteCachingManager();

    SetManagerSlot(kPlayerSettingsSlot, previous);
    Object::DeleteObject(settings);
}

TEST(BundleInfoFileTest, OnlyACompleteInfoFileWithPlainNamesCountsAsCached)
{
    const std::string folder = MakeTemporaryFolder("korvu_info");
    struct Case
    {
        const char* label;
        std::string text;
        bool complete;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"complete", "-1\n1700000000\n2\na\nb\n", true, {"a", "b"}},
        {"64-bit time", "-1\n4102444800\n1\na\n", true, {"a"}},
        {"empty lines skipped", "-1\n\n5\n1\n\na\n", true, {"a"}},
        {"more names than counted", "-1\n5\n1\na\nb\n", true, {"a"}},
        {"fewer names than counted", "-1\n5\n3\na\nb\n", false, {}},
        {"count beyond memory", "-1\n5\n99999999999999\na\n", false, {}},
        {"count 0 without a further line", "-1\n5\n0\n", false, {}},
        {"count 0 with a further line", "-1\n5\n0\nx\n", true, {}},
        {"positive marker", "1\n5\n1\na\n", false, {}},
        {"no time", "-1\n", false, {}},
        {"time is no number", "-1\nsoon\n1\na\n", false, {}},
        {"empty", "", false, {}},
        {"parent folder", "-1\n5\n1\n..\n", false, {}},
        {"path", "-1\n5\n1\n../../escaped\n", false, {}},
        {"absolute path", "-1\n5\n1\n/etc/passwd\n", false, {}},
        {"backslash", "-1\n5\n1\na\\b\n", false, {}},
        {"NUL", std::string("-1\n5\n1\na\0b\n", 12), false, {}},
        {"the info file itself", "-1\n5\n1\n__INFO\n", false, {}},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(WriteText(folder + "/__info", c.text));
        std::vector<std::string> names{"stale"};
        EXPECT_EQ(ReadBundleInfoFile(folder, nullptr, &names), c.complete) << c.label;
        EXPECT_EQ(names, c.names) << c.label;
    }

    // The time alone needs no file list; it reads back as written, past 32 bits.
    int64_t time = 0;
    ASSERT_GT(WriteBundleInfoFile(folder, {}, 4102444800LL), 0);
    EXPECT_EQ(ReadFile(folder + "/__info"), "-1\n4102444800\n0\n");
    EXPECT_TRUE(ReadBundleInfoFile(folder, &time, nullptr));
    EXPECT_EQ(time, 4102444800LL);
}

TEST_F(CachingManagerTest, OpeningMeasuresTheBundlesLeastRecentlyUsedFirstAndDropsExpiredOnes)
{
    const int64_t now = GetCacheTime();
    MakeBundle("newest@7", now - 10, {{"a", 100}});
    MakeBundle("oldest", now - 1000, {{"a", 300}, {"b", 20}});
    MakeBundle("unknown time", 0, {{"a", 5}});
    const std::string expired = MakeBundle("expired", now - kCacheDefaultExpirationDelay - 100, {{"a", 1000}});
    ASSERT_TRUE(WriteText(m_Folder + "/stray file", "not a bundle"));

    Open();
    EXPECT_FALSE(DirectoryExists(expired));
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"unknown time", "oldest", "newest@7"}));
    int64_t total = 0;
    for (const CacheEntry& entry : m_Manager->GetCurrentCache()->GetEntries())
    {
        EXPECT_EQ(entry.size, GetFolderSize(entry.path)) << entry.path;
        EXPECT_EQ(entry.version, GetLastPathPart(entry.path) == "newest@7" ? 7 : 0) << entry.path;
        total += entry.size;
    }
    EXPECT_EQ(m_Manager->GetSpaceOccupied(), total);
    EXPECT_EQ(m_Manager->GetSpaceFree(), INT64_MAX - total);

    // The scan leaves the cache info: its expiration, the format, the oldest use.
    const std::vector<std::string> lines = SplitString(ReadFile(m_Folder + "/__info"), '\n');
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], Format("%lld", (long long)m_Manager->GetCurrentCache()->GetExpirationTime()));
    EXPECT_EQ(lines[1], "1");
    EXPECT_EQ(lines[2], "0");

    // A maximum below what is used gives a negative free space, never an overflow.
    m_Manager->SetMaximumDiskSpace(INT64_MIN);
    EXPECT_EQ(m_Manager->GetSpaceFree(), INT64_MIN);
}

TEST_F(CachingManagerTest, WholeCachesExpireUnlessOpenedAndTheIndexListsTheRest)
{
    const int64_t now = GetCacheTime();
    struct Case
    {
        const char* name;
        const char* info; // null: no info file
        bool kept;
    };
    const std::string past = Format("%lld\n1\n0\n", (long long)(now - 60));
    const std::string future = Format("%lld\n1\n0\n", (long long)(now + 5000000000LL));
    const Case cases[] = {
        {"Past", past.c_str(), false},
        {"Future", future.c_str(), true},
        {"NoInfo", nullptr, true},
        {"OneLine", "1\n", false},
        {"Game", past.c_str(), true}, // the current cache: opening moved its expiration forward
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(CreateDirectoryRecursive(m_Root + "/" + c.name));
        if (c.info != nullptr)
        {
            ASSERT_TRUE(WriteText(m_Root + "/" + c.name + "/__info", c.info));
        }
    }
    MakeBundle("b", now, {{"a", 1234}});
    ASSERT_TRUE(CreateDirectoryRecursive(m_Root + "/Temp/writing"));
    Open();
    EXPECT_GE(m_Manager->GetCurrentCache()->GetExpirationTime(), now + kCacheDefaultExpirationDelay);

    m_Manager->PurgeExpiredCaches();
    for (const Case& c : cases)
        EXPECT_EQ(DirectoryExists(m_Root + "/" + c.name), c.kept) << c.name;

    std::vector<CacheIndexEntry> index = m_Manager->GetCacheIndex();
    std::map<std::string, CacheIndexEntry> byName;
    for (const CacheIndexEntry& entry : index)
        byName[entry.name] = entry;
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_EQ(byName["Future"].expirationTime, now + 5000000000LL);
    EXPECT_GE(byName["NoInfo"].expirationTime, now + kCacheDefaultExpirationDelay);
    // Each listed cache measures itself on its own thread.
    const int64_t size = GetFolderSize(m_Folder + "/b");
    for (int i = 0; i < 5000 && byName["Game"].bytesUsed != size; i++)
    {
        Thread::Sleep(0.001);
        for (const CacheIndexEntry& entry : m_Manager->GetCacheIndex())
            byName[entry.name] = entry;
    }
    EXPECT_EQ(byName["Game"].bytesUsed, size);
}

TEST_F(CachingManagerTest, ExpirationDelaysAreCutToTheLimitAndRewriteTheInfoFile)
{
    Open();
    struct Case
    {
        int32_t requested;
        int32_t stored;
        bool error;
    };
    const Case cases[] = {
        {20000000, 12960000, true},
        {100, 100, false},
        {0, 0, false},
        {-5, 0, true}, // refused: the previous delay stays
    };
    for (const Case& c : cases)
    {
        LogRecorder log;
        const int64_t before = GetCacheTime();
        m_Manager->SetExpirationDelay(c.requested);
        EXPECT_EQ(m_Manager->GetExpirationDelay(), c.stored) << c.requested;
        EXPECT_EQ(log.Count("Cache expiration may not be"), c.error ? 1 : 0) << c.requested;
        const int64_t expiration = m_Manager->GetCurrentCache()->GetExpirationTime();
        if (c.requested >= 0)
        {
            EXPECT_GE(expiration, before + c.stored) << c.requested;
        }
        EXPECT_EQ(SplitString(ReadFile(m_Folder + "/__info"), '\n').front(), Format("%lld", (long long)expiration));
    }
}

TEST_F(CachingManagerTest, FreeSpaceEvictsLeastRecentlyUsedFoldersNotInUse)
{
    const int64_t now = GetCacheTime();
    const std::string oldest = MakeBundle("oldest", now - 300, {{"a", 1000}});
    const std::string inUse = MakeBundle("in use", now - 200, {{"a", 1000}});
    const std::string middle = MakeBundle("middle", now - 100, {{"a", 1000}});
    const std::string newest = MakeBundle("newest", now, {{"a", 1000}});
    Open();
    const int64_t used = m_Manager->GetSpaceOccupied();
    const int64_t one = GetFolderSize(oldest);
    m_Manager->SetMaximumDiskSpace(used);

    File held;
    ASSERT_TRUE(held.Open(inUse + "/a", kReadWritePermission));
    // Room for two bundles: the oldest goes, the one in use stays, the middle one goes.
    EXPECT_TRUE(m_Manager->MakeRoom(2 * one));
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"in use", "newest"}));
    EXPECT_FALSE(DirectoryExists(oldest));
    EXPECT_FALSE(DirectoryExists(middle));
    EXPECT_EQ(m_Manager->GetSpaceOccupied(), used - 2 * one);

    // More than the maximum can never fit: nothing is deleted for it.
    EXPECT_FALSE(m_Manager->MakeRoom(used + 1));
    EXPECT_TRUE(DirectoryExists(newest));
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"in use", "newest"}));

    // Everything that is not in use, and still not enough.
    EXPECT_FALSE(m_Manager->MakeRoom(used));
    EXPECT_EQ(EntryNames(), std::vector<std::string>{"in use"});
    held.Close();
    EXPECT_TRUE(m_Manager->MakeRoom(used));
    EXPECT_EQ(m_Manager->GetSpaceOccupied(), 0);
}

TEST_F(CachingManagerTest, TemporaryFoldersSurviveOnlyWhileTheirWriterHoldsTheLock)
{
    const std::string temp = m_Root + "/Temp";
    for (const char* name : {"held", "released", "no lock"})
        ASSERT_TRUE(CreateDirectoryRecursive(temp + "/" + name));
    File lock;
    ASSERT_TRUE(lock.Open(temp + "/held/__lock", kWritePermission));
    ASSERT_TRUE(WriteText(temp + "/released/__lock", ""));

    m_Manager->CleanTempFolder();
    EXPECT_EQ(Contents(temp), std::set<std::string>{"held"});
    lock.Close();
    m_Manager->CleanTempFolder();
    EXPECT_EQ(Contents(temp), std::set<std::string>());

    // New temporary folders are GUID-named under "Temp".
    const std::string folder = m_Manager->CreateTemporaryFolder();
    EXPECT_EQ(RemoveLastPathPart(folder), temp);
    EXPECT_EQ(GetLastPathPart(folder).size(), 32u);
    EXPECT_TRUE(DirectoryExists(folder));
}

TEST_F(CachingManagerTest, DeletingACacheRefusesNamesOutsideTheRootAndFoldersInUse)
{
    ASSERT_TRUE(CreateDirectoryRecursive(m_Root + "/Other/bundle"));
    ASSERT_TRUE(WriteText(m_Root + "/Other/bundle/a", "x"));
    const std::string outside = MakeTemporaryFolder("korvu_outside");
    ASSERT_TRUE(WriteText(outside + "/precious", "x"));
    const std::string escape = "../" + GetLastPathPart(outside);
    struct Case
    {
        std::string name;
    };
    const Case refused[] = {{""}, {"."}, {".."}, {escape}, {"Other/bundle"}, {outside}, {"Other\\bundle"},
                            {std::string("Other\0x", 7)}};
    for (const Case& c : refused)
    {
        LogRecorder log;
        EXPECT_FALSE(m_Manager->DeleteCacheFolder(c.name)) << c.name;
        EXPECT_EQ(log.Count("Cannot delete cache folder"), 1) << c.name;
    }
    EXPECT_TRUE(FileExists(outside + "/precious"));
    EXPECT_TRUE(FileExists(m_Root + "/Other/bundle/a"));

    {
        File held;
        ASSERT_TRUE(held.Open(m_Root + "/Other/bundle/a", kReadPermission));
        LogRecorder log;
        EXPECT_FALSE(m_Manager->DeleteCacheFolder("Other"));
        EXPECT_EQ(log.Count("Cannot delete cache folder, because it is in use."), 1);
    }
    EXPECT_TRUE(m_Manager->DeleteCacheFolder("Other"));
    EXPECT_FALSE(DirectoryExists(m_Root + "/Other"));
    EXPECT_FALSE(m_Manager->DeleteCacheFolder("Other"));

    // Cleaning the current cache empties it.
    MakeBundle("b", GetCacheTime(), {{"a", 10}});
    Open();
    EXPECT_GT(m_Manager->GetSpaceOccupied(), 0);
    EXPECT_TRUE(m_Manager->CleanCache());
    EXPECT_FALSE(DirectoryExists(m_Folder));
    EXPECT_EQ(m_Manager->GetSpaceOccupied(), 0);
    EXPECT_TRUE(m_Manager->GetCurrentCache()->GetEntries().empty());
    EXPECT_TRUE(DirectoryExists(m_Root));
}

TEST_F(CachingManagerTest, VersionsAreCachedPerURLAndAUseMovesTheBundleToTheBack)
{
    const std::string url = "http://example.com/b.korvu";
    const int64_t old = GetCacheTime() - 500;
    MakeBundle(GetCachedBundleFolderName(url, 3), old, {{"CustomAssetBundle", 10}});
    MakeBundle("other", old + 1, {{"a", 10}});
    Open();
    EXPECT_EQ(EntryNames().front(), GetCachedBundleFolderName(url, 3));

    struct Case
    {
        std::string url;
        int32_t version;
        bool cached;
    };
    const Case cases[] = {
        {url, 3, true}, {url + "?ticket=1", 3, true}, {url, 0, false}, {url, 4, false}, {"http://other.example/b.korvu", 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_Manager->IsVersionCached(c.url, c.version), c.cached) << c.url << " " << c.version;

    EXPECT_FALSE(m_Manager->MarkAsUsed(url, 4));
    EXPECT_TRUE(m_Manager->MarkAsUsed(url, 3));
    int64_t time = 0;
    std::vector<std::string> names;
    EXPECT_TRUE(ReadBundleInfoFile(m_Manager->GetBundleFolder(url, 3), &time, &names));
    EXPECT_GE(time, old + 500);
    EXPECT_EQ(names, std::vector<std::string>{"CustomAssetBundle"});
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"other", GetCachedBundleFolderName(url, 3)}));
}
