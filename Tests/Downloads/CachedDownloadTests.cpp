// Cached downloads against the loopback server: a bundle downloaded once into the download cache
// and served from disk afterwards, plain downloads when caching is off or the cache not ready, no
// second download when the cache cannot take a bundle that has arrived, a plain one when the cache
// fails while the bundle arrives, and the refusals and errors on the way.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/CommonWebPlugin/CachingManagerInterface.h"
#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Misc/WWWCached.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/GameFileWriter.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/WebStreamWriter.h"
#include "Tests/HttpServer/TestHttpServer.h"

namespace
{
// What the engine prints while it lives, with the log output open as loaded player settings open it.
class PrintedLog : public StdoutCapture
{
public:
    // The query is one global setting, installed here and cleared by the destructor. Two of these
    // objects alive at once would not nest: the first to go clears the query for both.
    PrintedLog() { SetPlayerLogSettingQuery(&LogToStdout); }
    ~PrintedLog() { SetPlayerLogSettingQuery(nullptr); }

private:
    static PlayerLogSetting LogToStdout() { return kPlayerLogOff; }
};

// Knows one script class, with a properties hash of 7.
class ScriptHost : public AssetBundleHost
{
public:
    // The outputs are written only for "Mover"; for another class they keep the caller's values
    // and the result is false. A bundle built against hash 7 would match, which is why the
    // mismatch test builds one with 8.
    bool FindScriptClass(const AssetBundleScriptInfo& info, uint32_t& propertiesHash, std::string& fullName) override
    {
        if (info.className != "Mover")
            return false;
        propertiesHash = 7;
        fullName = "Mover";
        return true;
    }
};

// Gives each test its own temporary folder, cache, persistent manager and loopback server. The
// managers and the host are also registered globally as raw pointers, so SetUp and TearDown must
// stay mirror images: what is registered here has to be unregistered before it is destroyed.
class CachedDownloadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureSerializedFileTestClasses();
        // Message IDs are process-wide and outlive a single test, so they are initialized only
        // when no earlier test has done it.
        if (GetMessageHandler().GetMessageCount() == 0)
            GetMessageHandler().InitializeMessageIDs();
        m_Folder = MakeTemporaryFolder("korvu_cached_download");
        ASSERT_FALSE(m_Folder.empty());
        SetBaseFolder(m_Folder);
        m_Persistent = std::make_unique<StandalonePersistentManager>(2);
        SetAssetBundleHost(&m_Host);
        m_Caching = std::make_unique<CachingManager>(m_Folder + "/cache");
        ASSERT_TRUE(m_Caching->SetCurrentCache("Game", INT64_MAX));
        // SetCurrentCache does not make the cache ready at once. Without this wait a test could
        // start too early and get a plain download, as the "not ready" case shows.
        while (!m_Caching->IsReady())
            Thread::Sleep(0.001);
        m_Caching->SetEnabled(true);
        SetWebStreamCacheStore(m_Caching.get());
        ASSERT_TRUE(m_Server.Start());
        Serve("/hero.korvu", BundleStream(0));
    }

    void TearDown() override
    {
        // Downloads go first, while the server, the cache they hold a reference to and the
        // persistent manager still exist. Cancel is called on finished ones too, and it also
        // unloads a bundle nobody took.
        for (WWW* download : m_Downloads)
        {
            download->Cancel();
            download->Release();
        }
        // The first test has already stopped the server by itself, so Stop has to accept a second
        // call.
        m_Server.Stop();
        DeletePreloadManager();
        // The store is a raw pointer to m_Caching, so it is cleared before the cache is destroyed;
        // the host pointer is cleared for the same reason before m_Host goes.
        SetWebStreamCacheStore(nullptr);
        m_Caching.reset();
        SetAssetBundleHost(nullptr);
        m_Persistent.reset();
    }

    // A web stream of one bundle file: the bundle object (built against script hash scriptHash when
    // it is not 0) and the text "notes"; with padding, a second text of that many bytes.
    std::vector<uint8_t> BundleStream(uint32_t scriptHash, size_t padding = 0)
    {
        // The objects exist only to be serialized: they are written to a scratch file, read back
        // as bytes and wrapped in a web stream. They stay alive until the file is written, because
        // the container entry points to notes.
        AssetBundle* bundle = static_cast<AssetBundle*>(Object::CreateByClassID(ClassID::AssetBundle));
        bundle->Reset();
        TextAsset* notes = static_cast<TextAsset*>(Object::CreateByClassID(ClassID::TextAsset));
        notes->Reset();
        notes->SetName("notes");
        notes->SetScript("cached notes");
        AssetInfo info;
        info.asset = PPtr<Object>(notes);
        bundle->m_Container.emplace("notes", info);
        if (scriptHash != 0)
            bundle->m_ScriptCompatibility.push_back({"Mover", "", "Scripts.dll", scriptHash});
        GameFileWriter writer;
        writer.Add(*bundle, 1);
        writer.Add(*notes, 2);
        TextAsset* filler = nullptr;
        if (padding != 0)
        {
            filler = static_cast<TextAsset*>(Object::CreateByClassID(ClassID::TextAsset));
            filler->Reset();
            const std::vector<uint8_t> noise = MakeWebStreamPayload(padding, 5);
            filler->SetScript(std::string(noise.begin(), noise.end()));
            // The filler gets an identifier in the file but no container entry, so it adds bulk
            // without being loadable by name.
            writer.Add(*filler, 3);
        }
        const std::string path = m_Folder + "/scratch";
        EXPECT_TRUE(writer.Write(path));
        Object::DeleteObject(bundle);
        Object::DeleteObject(notes);
        if (filler != nullptr)
            Object::DeleteObject(filler);
        std::string bytes;
        ReadStringFromFile(bytes, path);
        DeletePath(path);
        WebStreamFixture fixture;
        // Every stream names its file "CustomAssetBundle". Two bundles from this helper can
        // therefore not be loaded together, and the tests unload one before they load the next
        // unless they want that conflict.
        fixture.files = {{"CustomAssetBundle", std::vector<uint8_t>(bytes.begin(), bytes.end())}};
        fixture.body.literalsOnly = padding != 0; // as large as its content, and written in a moment
        return BuildWebStream(fixture);
    }

    void Serve(const std::string& path, const std::vector<uint8_t>& body)
    {
        TestHttpResponse response;
        response.body.assign(body.begin(), body.end());
        m_Server.SetRoute(path, response);
    }

    WWWCached& Cached(const std::string& url, int version)
    {
        // The Retain is paired with the Release in TearDown, so the returned reference stays valid
        // for the whole test and the caller must not release it.
        WWWCached* download = new WWWCached(*m_Caching, url, version);
        download->Retain();
        m_Downloads.push_back(download);
        return *download;
    }

    // The text of the bundle's "notes", empty without a bundle.
    static std::string Notes(AssetBundle* bundle)
    {
        if (bundle == nullptr)
            return std::string();
        // The text is returned as a string of its own, so it can still be compared after the
        // bundle and its assets are unloaded.
        Object* notes = LoadAssetFromAssetBundle(*bundle, "notes", AssetTypeOfClass(ClassID::TextAsset));
        return notes != nullptr ? static_cast<TextAsset*>(notes)->GetScript() : std::string();
    }

    std::string m_Folder;
    std::unique_ptr<StandalonePersistentManager> m_Persistent;
    std::unique_ptr<CachingManager> m_Caching;
    ScriptHost m_Host;
    TestHttpServer m_Server;
    std::vector<WWW*> m_Downloads;
};
} // namespace

TEST_F(CachedDownloadTest, TheFirstLoadDownloadsIntoTheCacheAndTheNextComesFromDiskWithTheServerStopped)
{
    const std::string url = m_Server.Url("/hero.korvu");
    // Credentials and query name the same bundle and stay out of the log.
    const std::string secretURL = "http://player:hunter2@" + url.substr(7) + "?ticket=abc";
    {
        PrintedLog output;
        WWWCached& first = Cached(secretURL, 3);
        // Nothing polls the download before this call, so the call itself has to wait until the
        // bundle has arrived and is loaded.
        AssetBundle* bundle = first.GetCachedAssetBundle();
        EXPECT_EQ(Notes(bundle), "cached notes");
        EXPECT_TRUE(first.IsDone());
        EXPECT_EQ(first.GetError(), nullptr);
        EXPECT_EQ(first.GetProgress(), 1.0f);
        EXPECT_EQ(first.GetETA(), 0.0);
        const std::string printed = output.Finish();
        EXPECT_NE(printed.find("starting www download: " + url), std::string::npos) << printed;
        // Expected on the first load as well: the downloaded bundle is written to the cache and
        // then opened from there, not from the bytes in memory.
        EXPECT_NE(printed.find("loading from cache: " + url), std::string::npos) << printed;
        EXPECT_EQ(printed.find("hunter2"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("ticket"), std::string::npos) << printed;
        ASSERT_NE(bundle, nullptr);
        UnloadAssetBundle(*bundle, true);
    }
    EXPECT_EQ(m_Server.GetRequests().size(), 1u);
    // Asked with the plain address although the download used the one with credentials and query.
    // The cache key must leave both out, or the second load below would miss. The version is part
    // of the key, so 4 is not found.
    EXPECT_TRUE(m_Caching->IsVersionCached(url, 3));
    EXPECT_FALSE(m_Caching->IsVersionCached(url, 4));
    const std::string folder = m_Caching->GetBundleFolder(url, 3);
    std::set<std::string> files;
    GetFolderContents(folder, files);
    // The sets must be equal, so a temporary file left behind by the cache writer would fail the
    // test too. The __info file counts towards the occupied space.
    EXPECT_EQ(files, (std::set<std::string>{folder + "/CustomAssetBundle", folder + "/__info"}));
    EXPECT_EQ(m_Caching->GetSpaceOccupied(), GetFolderSize(folder));

    // With the server gone, the disk is the only source left for the second load.
    m_Server.Stop();
    WWWCached& second = Cached(url, 3);
    AssetBundle* bundle = second.GetCachedAssetBundle();
    EXPECT_EQ(Notes(bundle), "cached notes");
    EXPECT_EQ(second.GetError(), nullptr);
    if (bundle != nullptr)
        UnloadAssetBundle(*bundle, true);
}

TEST_F(CachedDownloadTest, PlainDownloadsWhenCachingIsOffOrTheCacheNotReady)
{
    const std::string url = m_Server.Url("/hero.korvu");
    struct Case
    {
        const char* label;
        bool enabled;
        bool noCurrentCache; // a manager without a current cache is never ready
    };
    const Case cases[] = {{"caching off", false, false}, {"not ready", true, true}};
    for (const Case& c : cases)
    {
        std::unique_ptr<CachingManager> bare;
        if (c.noCurrentCache)
        {
            // No SetCurrentCache follows, so this manager never becomes ready even though caching
            // is enabled on it. That separates the "not ready" case from the "caching off" one.
            bare = std::make_unique<CachingManager>(m_Folder + "/bare");
            bare->SetEnabled(true);
        }
        m_Caching->SetEnabled(c.enabled);
        WWWCached* download = new WWWCached(bare != nullptr ? *bare : *m_Caching, url, 1);
        download->Retain();
        AssetBundle* bundle = download->GetCachedAssetBundle();
        EXPECT_EQ(Notes(bundle), "cached notes") << c.label;
        EXPECT_EQ(download->GetError(), nullptr) << c.label;
        if (bundle != nullptr)
            UnloadAssetBundle(*bundle, true);
        // Released by hand and not through Cached, because the download refers to bare, which is
        // destroyed at the end of this round, long before TearDown.
        download->Release();
        EXPECT_FALSE(m_Caching->IsVersionCached(url, 1)) << c.label;
    }
    // One request for each case: the first plain download left nothing on disk that could have
    // served the second.
    EXPECT_EQ(m_Server.GetRequests().size(), 2u);
}

TEST_F(CachedDownloadTest, ABundleTheCacheCannotTakeComesFromTheBytesAtHandWithoutASecondDownload)
{
    // Not a web stream at all: the same single request, and the stream's error.
    TestHttpResponse text;
    text.body = "not a bundle";
    m_Server.SetRoute("/text", text);
    struct Case
    {
        const char* label;
        std::string path;
        int64_t maximum;
        std::string notes;
        const char* error; // the start of the error, null for none
    };
    const Case cases[] = {
        {"cache too small", "/hero.korvu", 10, "cached notes", nullptr},
        {"no web stream", "/text", INT64_MAX, "", "Invalid Korvu Web File (Can't parse header)."},
    };
    for (const Case& c : cases)
    {
        // Requests are counted per case, so the list is emptied first. The limit is also set in
        // each round, which lifts the 10 bytes of the first case again for the second.
        m_Server.ClearRequests();
        m_Caching->SetMaximumDiskSpace(c.maximum);
        const std::string url = m_Server.Url(c.path);
        WWWCached& download = Cached(url, 1);
        AssetBundle* bundle = download.GetCachedAssetBundle();
        EXPECT_EQ(Notes(bundle), c.notes) << c.label;
        if (c.error == nullptr)
        {
            EXPECT_EQ(download.GetError(), nullptr) << c.label;
        }
        else
        {
            // ASSERT, because building a std::string from a null pointer in the next check is
            // undefined.
            ASSERT_NE(download.GetError(), nullptr) << c.label;
            EXPECT_EQ(std::string(download.GetError()), std::string(c.error) + " URL: " + url) << c.label;
        }
        // The cache refused the bundle only after it had arrived, so the bytes already in memory
        // are used and the server sees no second request.
        EXPECT_EQ(m_Server.GetRequests().size(), 1u) << c.label;
        EXPECT_FALSE(m_Caching->IsVersionCached(url, 1)) << c.label;
        if (bundle != nullptr)
            UnloadAssetBundle(*bundle, true);
    }
}

TEST_F(CachedDownloadTest, ACacheThatFailsWhileTheBundleArrivesLeavesItToAPlainDownload)
{
    // Larger than the cache: the cache writer fails at its first block. The first answer pauses
    // long before its last bytes, so that the failure comes while the transfer runs; later answers
    // come whole.
    const std::vector<uint8_t> stream = BundleStream(0, 1000000);
    ASSERT_GT(stream.size(), 2u * kWebStreamChunkSize + 1000); // the stream decodes before the pause
    std::atomic<int> answers{0};
    m_Server.SetHandler("/large.korvu", [&](const TestHttpRequest&) {
        TestHttpResponse response;
        response.body.assign(stream.begin(), stream.end());
        // The old value is compared, so only the first request sees 0 and gets the slow answer.
        if (answers++ == 0)
        {
            // The first chunk holds all but the last 1000 bytes, and those follow after ten
            // seconds. The cache writer meets its limit of 10 bytes during that pause, while the
            // transfer is still open.
            response.chunkSize = stream.size() - 1000;
            response.delayMilliseconds = 10000;
        }
        return response;
    });
    m_Caching->SetMaximumDiskSpace(10);
    const std::string url = m_Server.Url("/large.korvu");
    WWWCached& download = Cached(url, 1);
    // Polled as scripts poll it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!download.IsDone())
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        // Loading moves forward in this call, which a running game makes regularly; a loop that
        // only asked IsDone would leave it out.
        GetPreloadManager().UpdateLoading();
        Thread::Sleep(0.001);
    }
    EXPECT_EQ(download.GetError(), nullptr) << download.GetError();
    AssetBundle* bundle = download.GetCachedAssetBundle();
    EXPECT_EQ(Notes(bundle), "cached notes");
    // One request for the cached attempt and one for the plain download that replaced it. In the
    // test before, the bundle was already complete and a single request was enough.
    EXPECT_EQ(answers.load(), 2);
    EXPECT_FALSE(m_Caching->IsVersionCached(url, 1));
    if (bundle != nullptr)
        UnloadAssetBundle(*bundle, true);
}

TEST_F(CachedDownloadTest, FailuresFinishWithTheirErrorAndNoBundle)
{
    const std::string url = m_Server.Url("/hero.korvu");
    // Cached and loaded once: a second load of the same files conflicts with it.
    WWWCached& first = Cached(url, 2);
    AssetBundle* loaded = first.GetCachedAssetBundle();
    ASSERT_NE(loaded, nullptr);
    Serve("/mismatch.korvu", BundleStream(8));

    struct Case
    {
        const char* label;
        std::string url;
        std::string error;
    };
    // An expected text is compared only over its own length. The empty one for the refused
    // connection thus matches any message, and the null check before it is what demands an error.
    const Case cases[] = {
        {"files already loaded", url,
         "Cannot load cached AssetBundle. A file of the same name is already loaded from another AssetBundle."},
        {"refused connection", "http://127.0.0.1:1/none.korvu", ""}, // libcurl's own text
    };
    for (const Case& c : cases)
    {
        WWWCached& download = Cached(c.url, 2);
        EXPECT_EQ(download.GetCachedAssetBundle(), nullptr) << c.label;
        ASSERT_NE(download.GetError(), nullptr) << c.label;
        EXPECT_EQ(std::string(download.GetError()).substr(0, c.error.size()), c.error) << c.label;
        // Created after the error exists, so the count covers only what HasDownloadedOrMayBlock
        // prints: asking a failed download for its result returns false and logs once.
        LogRecorder log;
        EXPECT_FALSE(download.HasDownloadedOrMayBlock()) << c.label;
        EXPECT_EQ(log.Count("which had the following error when downloading"), 1) << c.label;
    }
    // Only the first load reached this server: the conflicting one found version 2 on disk, and
    // the refused one went to another port.
    EXPECT_EQ(m_Server.GetRequests().size(), 1u);
    // Unloaded before the next part, or the mismatching bundle would fail over its file name and
    // never get as far as the script check.
    UnloadAssetBundle(*loaded, true);

    // Built against another version of a loaded script: refused and unloaded again.
    const std::string mismatch = m_Server.Url("/mismatch.korvu");
    WWWCached& download = Cached(mismatch, 1);
    EXPECT_EQ(download.GetCachedAssetBundle(), nullptr);
    EXPECT_EQ(std::string(download.GetError() != nullptr ? download.GetError() : ""),
              "The asset bundle '" + mismatch + "' couldn't be loaded because it references scripts that are not "
              "compatible with the currently loaded ones. Rebuild the AssetBundle to fix this error.");
    // The file had to be opened to read the script hashes, so a refusal must close it again or it
    // would block later bundles of the same file name.
    EXPECT_FALSE(m_Persistent->IsStreamLoaded("CustomAssetBundle"));
}

TEST_F(CachedDownloadTest, OnlyTheBundleIsAResultAndCancellingUnloadsABundleNobodyTook)
{
    const std::string url = m_Server.Url("/hero.korvu");
    WWWCached& first = Cached(url, 1);
    first.SetThreadPriority(0);
    // The priority set above has no effect: 0 goes in and 2 is still read.
    EXPECT_EQ(first.GetThreadPriority(), 2);
    EXPECT_EQ(first.GetType(), kWWWTypeCached);
    EXPECT_EQ(first.GetWebStream(), nullptr);
    {
        LogRecorder log;
        EXPECT_EQ(first.GetData(), nullptr);
        EXPECT_EQ(first.GetSize(), 0u);
        EXPECT_EQ(first.GetPartialData(), nullptr);
        EXPECT_EQ(first.GetPartialSize(), 0u);
        // Four accessors, four messages: each refused access logs once, and none of them keeps the
        // bundle from being delivered below.
        EXPECT_EQ(log.Count("WWWCached data can only be accessed using the assetBundle property!"), 4);
    }
    AssetBundle* bundle = first.GetCachedAssetBundle();
    ASSERT_NE(bundle, nullptr);
    UnloadAssetBundle(*bundle, true);

    // From the cache, cancelled before anyone took the bundle: it is unloaded, so that the next load
    // finds its files free.
    WWWCached& cancelled = Cached(url, 1);
    cancelled.Cancel();
    EXPECT_TRUE(cancelled.IsDone());
    // If the cancelled download kept the file open, the load after it would fail with the "already
    // loaded" error of the test above.
    EXPECT_FALSE(m_Persistent->IsStreamLoaded("CustomAssetBundle"));
    WWWCached& again = Cached(url, 1);
    bundle = again.GetCachedAssetBundle();
    EXPECT_EQ(Notes(bundle), "cached notes");
    if (bundle != nullptr)
        UnloadAssetBundle(*bundle, true);
    // Only the first download reached the server; the cancelled one and the last one both used the
    // cached version 1.
    EXPECT_EQ(m_Server.GetRequests().size(), 1u);
}
