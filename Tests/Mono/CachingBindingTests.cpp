// The script API's download cache and log writer, called from C# (KorvuTests.CachingProbes) on a
// cache under a temporary user cache folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/HttpServer/TestHttpServer.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
constexpr uint64_t kLargeFile = 3000000000ULL; // sparse: past 32 bits without taking the space

// Fixture that gives each test an empty cache root of its own. Tests lay out bundle folders on
// disk first, then call WaitUntilReady, and after that compare what the C# probes report with the
// native caching manager and the folders.
class CachingBindingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMonoRuntime();
        const std::string home = MakeTemporaryFolder("korvu_caching_bindings");
        ASSERT_FALSE(home.empty());
        // The variable is set before the old manager is dropped, so the manager created by the
        // next GetCachingManager() works out its folders under the temporary home.
        m_Environment.Set("XDG_CACHE_HOME", home.c_str());
        DeleteCachingManager();
        // Has to match the path the manager derives from the cache home; otherwise the bundles the
        // tests write would not be found.
        m_Root = home + "/Korvu/WebPlayer/Cache";
        m_Cache = m_Root + "/" + GetDefaultCacheName();
    }
    void TearDown() override { DeleteCachingManager(); }

    static std::string Probe(const char* method, std::vector<void*> arguments = {})
    {
        return ProbeString("CachingProbes", method, std::move(arguments));
    }

    // A bundle folder with one file of the size and an info file.
    static void MakeBundle(const std::string& folder, uint64_t size)
    {
        // A failed assertion in this helper leaves only the helper, not the test that called it.
        ASSERT_TRUE(CreateDirectoryRecursive(folder));
        // The file is created empty and then extended, so even the 3 GB one costs almost no disk
        // space or time where the file system supports sparse files.
        ASSERT_TRUE(WriteBytesToFile("", 0, folder + "/CustomAssetBundle"));
        std::filesystem::resize_file(folder + "/CustomAssetBundle", size);
        ASSERT_GT(WriteBundleInfoFile(folder, {"CustomAssetBundle"}, GetCacheTime()), 0);
    }

    static void WaitUntilReady()
    {
        // Reaching for the manager here is also what sets it to work on the folders, so bundles
        // have to be in place before this call for their size to be counted.
        while (!GetCachingManager().IsReady())
            Thread::Sleep(0.001);
    }

    EnvironmentOverride m_Environment;
    std::string m_Root;
    std::string m_Cache;
};
} // namespace

TEST_F(CachingBindingTest, SettingsAndSpaceCrossAs64BitValues)
{
    MakeBundle(m_Cache + "/large", kLargeFile);
    WaitUntilReady();
    // 3000000000 is above 2147483647, the largest signed 32-bit value; cut down to a signed int it
    // would read as -1294967296. The bundle's info file counts as occupied space too.
    EXPECT_EQ(GetCachingManager().GetSpaceOccupied(), int64_t(kLargeFile + GetFileLength(m_Cache + "/large/__info")));
    EXPECT_EQ(Probe("Settings"), "");
}

TEST_F(CachingBindingTest, VersionsAreAskedAndMarkedByURL)
{
    const std::string url = "http://127.0.0.1:1/bundles/hero.korvu";
    // The entry is made by hand in the folder that belongs to this URL and version 4, so the test
    // needs no server.
    MakeBundle(m_Cache + "/" + GetCachedBundleFolderName(url, 4), 10);
    WaitUntilReady();
    EXPECT_EQ(Probe("Versions", {NewManagedString(url.c_str())}), "");
}

TEST_F(CachingBindingTest, TheIndexListsEveryCacheAndCleaningStaysInsideTheRoot)
{
    MakeBundle(m_Root + "/Other/bundle", kLargeFile);
    // The first line is the expiration time, which the index has to report unchanged. 4102444800
    // does not fit into a signed 32-bit integer either.
    ASSERT_TRUE(WriteBytesToFile("4102444800\n1\n0\n", 16, m_Root + "/Other/__info"));
    MakeBundle(m_Cache + "/bundle", 10);
    const std::string outside = MakeTemporaryFolder("korvu_caching_outside");
    WaitUntilReady();

    // Each listed cache measures itself on its own thread; the index is filled once.
    for (int i = 0; i < 5000; i++)
    {
        // Counts the two expected caches that have a size already. For "Other" the size must
        // exceed the large file alone, since its info file adds some bytes. After 5000 tries the
        // loop gives up and the comparison below fails.
        int measured = 0;
        for (const CacheIndexEntry& entry : GetCachingManager().GetCacheIndex())
            measured += (entry.name == "Other" && entry.bytesUsed > int64_t(kLargeFile)) ||
                        (entry.name == GetDefaultCacheName() && entry.bytesUsed > 0);
        if (measured == 2)
            break;
        Thread::Sleep(0.001);
    }
    // The expected size is that of the bundle folder, so the __info file lying directly in the
    // cache folder is not part of it.
    const int64_t other = GetFolderSize(m_Root + "/Other/bundle");
    const std::string own = GetDefaultCacheName();
    const int64_t ownExpiration = GetCachingManager().GetCurrentCache()->GetExpirationTime();
    std::vector<std::string> expected = {"Other " + std::to_string(other) + " 4102444800",
                                         own + " " + std::to_string(GetFolderSize(m_Cache + "/bundle")) + " " +
                                             std::to_string(ownExpiration)};
    // Where the default cache name sorts relative to "Other" depends on that name, so the expected
    // lines are sorted to match the order of the probe's output.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Probe("Index"), expected[0] + "\n" + expected[1]);

    // Names that are no plain folder names, NUL included, are refused; a cache by its name goes.
    const std::vector<std::string> names = {"", "..", "../" + GetLastPathPart(outside), outside, "Other/bundle",
                                            "Other", "Other"};
    MonoArray* array = CreateManagedStringArray(names);
    LogRecorder log;
    // One digit for each name tried, 1 where a cache was deleted. "Other" succeeds once; its
    // repetition fails because the folder is gone by then.
    EXPECT_EQ(Probe("CleanNamed", {array}), "00000010");
    EXPECT_EQ(log.Count("Cannot delete cache folder"), 6);
    EXPECT_TRUE(DirectoryExists(outside));
    EXPECT_FALSE(DirectoryExists(m_Root + "/Other"));
    EXPECT_TRUE(DirectoryExists(m_Cache + "/bundle"));

    // Clean removes the folder of the current cache together with its bundles, but leaves the root
    // above it.
    EXPECT_TRUE(MonoBoolValue(InvokeProbe("CachingProbes", "Clean")));
    EXPECT_FALSE(DirectoryExists(m_Cache));
    EXPECT_EQ(GetCachingManager().GetSpaceOccupied(), 0);
    EXPECT_TRUE(DirectoryExists(m_Root));
}

TEST_F(CachingBindingTest, TheLogWriterWritesOneLineAndIgnoresNull)
{
    LogOutputCapture output;
    InvokeProbe("CachingProbes", "WriteLog", {NewManagedString("a line from a script")});
    // A null message adds nothing, not even an empty line, so the two texts end up on adjacent
    // lines.
    InvokeProbe("CachingProbes", "WriteLog", {nullptr});
    InvokeProbe("CachingProbes", "WriteLog", {NewManagedString("and a second")});
    EXPECT_EQ(output.Finish(), "a line from a script\nand a second\n");
}

TEST_F(CachingBindingTest, ASecondLoadFromCacheOrDownloadIsServedFromDiskWithTheServerStopped)
{
    std::unique_ptr<StandalonePersistentManager> persistent;
    // A persistent manager left by an earlier test is used as it is. Otherwise persistent owns a
    // new one, and the reset at the end destroys that one only; on an empty pointer it does
    // nothing.
    if (GetPersistentManagerPtr() == nullptr)
        persistent = std::make_unique<StandalonePersistentManager>(2);
    const std::vector<uint8_t> stream = TextBundleBytes(MakeTemporaryFolder("korvu_caching_bundle"));
    TestHttpServer server;
    ASSERT_TRUE(server.Start());
    TestHttpResponse bundle;
    bundle.body.assign(stream.begin(), stream.end());
    server.SetRoute("/bundle.korvu3d", bundle);
    const std::string url = server.Url("/bundle.korvu3d");
    MonoString* managedURL = NewManagedString(url.c_str());
    int32_t version = 6;
    WaitUntilReady();

    // The first call has to download the bundle, which accounts for the single request. The second
    // passes the same URL and version after the server has stopped, so the same answer can only
    // come from the cache.
    EXPECT_EQ(Probe("CachedBundle", {managedURL, &version}), "Notes:bundled text|1|");
    EXPECT_TRUE(GetCachingManager().IsVersionCached(url, 6));
    EXPECT_EQ(server.GetRequests().size(), 1u);
    server.Stop();
    EXPECT_EQ(Probe("CachedBundle", {managedURL, &version}), "Notes:bundled text|1|");

    LogRecorder log;
    EXPECT_EQ(Probe("OnlyTheBundle", {managedURL}), "");
    EXPECT_EQ(log.Count("WWWCached data can only be accessed using the assetBundle property!"), 2);
    DeletePreloadManager();
    persistent.reset();
}
