// The download transfer against the loopback server and file:// URLs: refusals, whole answers of
// every shape, failures, request bodies and headers, cancelling and releasing at any moment (without
// waiting for a stalled server), bodies past the size limit, web streams recognised while they
// arrive, and the per-frame completion call.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameTime.h"
#include "Runtime/Misc/WWWCurl.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/WebStreamWriter.h"
#include "Tests/HttpServer/TestHttpServer.h"

namespace
{
// Log lines from any thread (the transfer threads log too).
class DownloadLog
{
public:
    DownloadLog()
    {
        Lines().clear();
        SetLogEntryHook(&Hook);
    }
    ~DownloadLog() { SetLogEntryHook(nullptr); }
    int Count(const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(Lock());
        int n = 0;
        for (const std::string& line : Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Hook(const char* message, std::string&, std::string&, int, std::string&, int&, uint32_t, int)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Lines().push_back(message);
    }
};

std::string DataOf(WWW& download)
{
    const uint8_t* data = download.GetData();
    return std::string(reinterpret_cast<const char*>(data), download.GetSize());
}

class WWWTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Server.Start()); }
    void TearDown() override
    {
        for (WWW* download : m_Downloads)
        {
            download->Cancel();
            download->Release();
        }
        m_Server.Stop();
    }

    WWW& Get(const std::string& url) { return Start(url, nullptr, -1, {}); }
    WWW& Start(const std::string& url, const void* body, int64_t length, const WWWHeaders& headers)
    {
        WWW* download = WWW::Create(url.c_str(), body, length, headers);
        download->Retain();
        m_Downloads.push_back(download);
        return *download;
    }
    // Guards against a hang only; downloads from the loopback server end in milliseconds.
    static void WaitUntilDone(WWW& download)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!download.IsDone())
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "download never ended: " << download.GetUrl();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Waits until the server has answered count requests (a stalled answer is under way).
    void WaitForRequests(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_Server.GetRequests().size() < count)
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // A port on which nothing listens.
    static uint16_t ClosedPort()
    {
        TestHttpServer probe;
        probe.Start();
        const uint16_t port = probe.GetPort();
        probe.Stop();
        return port;
    }

    TestHttpServer m_Server;
    std::vector<WWW*> m_Downloads;
};

TEST_F(WWWTest, RequestsAreRefusedOrSentByTheirBodyAndHeaders)
{
    static const char kBody[] = "abc";
    struct Case
    {
        const char* body;
        int64_t length;
        bool withHeader;
        const char* refusal; // null: sent
        const char* method;
    };
    const Case cases[] = {
        {nullptr, 5, false, "Internal error when creating request. Post data is NULL but length is larger than 0", nullptr},
        {nullptr, -1, true, "Error when creating request. GET request with custom headers is not supported.", nullptr},
        {kBody, 0, false, "Error when creating request. POST request with a zero-sized post buffer is not supported.", nullptr},
        {kBody, 0, true, "Error when creating request. POST request with a zero-sized post buffer is not supported.", nullptr},
        {nullptr, -1, false, nullptr, "GET"},
        {nullptr, 0, true, nullptr, "GET"}, // a zero length without a body is no body; its headers go out
        {kBody, 3, false, nullptr, "POST"},
        {kBody, 3, true, nullptr, "POST"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "length " << c.length << (c.body ? " with body" : "") << (c.withHeader ? " with header" : ""));
        m_Server.ClearRequests();
        WWWHeaders headers;
        if (c.withHeader)
            headers["X-Test"] = "1";
        WWW& download = Start(m_Server.Url("/echo"), c.body, c.length, headers);
        if (c.refusal != nullptr)
        {
            EXPECT_TRUE(download.IsDone());
            EXPECT_EQ(download.GetProgress(), 1.0f);
            ASSERT_NE(download.GetError(), nullptr);
            EXPECT_STREQ(download.GetError(), c.refusal);
            EXPECT_EQ(download.GetETA(), 0.0);
            EXPECT_EQ(m_Server.GetConnectionCount(), 0u);
            continue;
        }
        WaitUntilDone(download);
        EXPECT_EQ(download.GetError(), nullptr);
        const std::vector<TestHttpRequest> requests = m_Server.GetRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, c.method);
        EXPECT_EQ(requests[0].Header("X-Test"), c.withHeader ? "1" : "");
        EXPECT_EQ(requests[0].body, c.length > 0 ? "abc" : "");
    }
}

TEST_F(WWWTest, AnswersOfEveryShapeArriveWhole)
{
    struct Case
    {
        const char* path;
        uint64_t size;
    };
    const Case cases[] = {
        {"/bytes/100000", 100000},
        {"/bytes/100000?chunked=1&chunk=1000", 100000},
        {"/bytes/6000?chunk=1000&delay=5", 6000},      // slow
        {"/redirect?to=/bytes/3000", 3000},
        {"/bytes/2000?status=404", 2000},               // the status plays no part
        {"/bytes/2500?status=500&chunked=1", 2500},
        {"/bytes/4000?nolength=1&chunk=100", 4000},     // ends when the connection closes
        {"/bytes/0", 0},
        {"/bytes/3000000", 3000000},
        {"/bytes/6000000", 6000000},                    // reserved in mapped memory at once
        {"/bytes/9000000?nolength=1", 9000000},         // grown from the heap into mapped memory
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        WWW& download = Get(m_Server.Url(c.path));
        WaitUntilDone(download);
        EXPECT_EQ(download.GetError(), nullptr);
        EXPECT_EQ(download.GetProgress(), 1.0f);
        EXPECT_EQ(download.GetUploadProgress(), 1.0f);
        EXPECT_EQ(download.GetETA(), 0.0);
        EXPECT_TRUE(download.HasDownloadedOrMayBlock());
        EXPECT_EQ(download.GetWebStream(), nullptr);
        EXPECT_TRUE(DataOf(download) == TestHttpServer::GeneratedBytes(c.size));
    }
}

TEST_F(WWWTest, FailedTransfersAreDoneWithLibcurlsError)
{
    const std::string cases[] = {
        m_Server.Url("/bytes/100000?cut=5000"),
        m_Server.Url("/bytes/100000?chunked=1&chunk=4000&cut=6000"),
        "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/refused",
        "file:///nonexistent/korvu-download-test/missing.bin",
    };
    for (const std::string& url : cases)
    {
        SCOPED_TRACE(url);
        WWW& download = Get(url);
        WaitUntilDone(download);
        ASSERT_NE(download.GetError(), nullptr);
        EXPECT_NE(std::string(download.GetError()), "");
        EXPECT_NE(static_cast<WWWCurl&>(download).GetResultCode(), 0);
        EXPECT_EQ(download.GetProgress(), 1.0f);
        DownloadLog log;
        EXPECT_FALSE(download.HasDownloadedOrMayBlock());
        EXPECT_EQ(log.Count("You are trying to load data from a www stream which had the following error when downloading.\n" +
                            std::string(download.GetError())),
                  1);
    }
}

TEST_F(WWWTest, ProgressAndTheTimeLeftFollowTheAnnouncedLength)
{
    // Half of the announced bytes, then nothing.
    WWW& download = Get(m_Server.Url("/bytes/100000?cut=50000&stall=1"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (download.GetProgress() != 0.5f)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << download.GetProgress();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(download.IsDone());
    EXPECT_EQ(download.GetUploadProgress(), 1.0f);
    download.LockPartialData();
    EXPECT_EQ(download.GetPartialSize(), 50000u);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(download.GetPartialData()), 50000) ==
                TestHttpServer::GeneratedBytes(50000));
    download.UnlockPartialData();
    const double left = download.GetETA();
    EXPECT_GT(left, 0.0);
    EXPECT_TRUE(std::isfinite(left));
}

TEST_F(WWWTest, PostBodiesGoOutWithTheirHeadersSortedByNameAndTheirLength)
{
    // Large enough for the client to ask the server to continue first.
    const std::string body = TestHttpServer::GeneratedBytes(2 << 20);
    WWWHeaders headers{{"Zeta", "last"}, {"Alpha", "first"}, {"Content-Length", "1"}, {"Middle", "m"}};
    WWW& download = Start(m_Server.Url("/echo"), body.data(), int64_t(body.size()), headers);
    WaitUntilDone(download);
    ASSERT_EQ(download.GetError(), nullptr);
    EXPECT_EQ(download.GetUploadProgress(), 1.0f);

    const std::vector<TestHttpRequest> requests = m_Server.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body == body);
    EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(body.size()));
    std::vector<std::string> order;
    for (const auto& [name, value] : requests[0].headers)
        if (name == "Alpha" || name == "Content-Length" || name == "Middle" || name == "Zeta")
            order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "Content-Length", "Middle", "Zeta"}));
    EXPECT_EQ(requests[0].Header("User-Agent"), kWWWUserAgent);
}

TEST_F(WWWTest, ResponseHeaderLinesEachGainALineEnd)
{
    TestHttpResponse response;
    response.body = "hello";
    response.headers = {{"X-Korvu", "yes"}};
    m_Server.SetRoute("/headers", response);
    WWW& download = Get(m_Server.Url("/headers"));
    WaitUntilDone(download);
    const std::string text = download.GetResponseHeaders();
    EXPECT_EQ(text.rfind("HTTP/1.1 200 OK\r\n\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nX-Korvu: yes\r\n\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nContent-Length: 5\r\n\r\n"), std::string::npos) << text;
    EXPECT_EQ(DataOf(download), "hello");
}

TEST_F(WWWTest, CancelEndsARunningTransferAndLeavesAFinishedOne)
{
    WWW& stalled = Get(m_Server.Url("/bytes/100000?stall=1"));
    WWW& finished = Get(m_Server.Url("/bytes/10"));
    WaitUntilDone(finished);
    WaitForRequests(2);
    EXPECT_FALSE(stalled.IsDone());

    stalled.Cancel();
    finished.Cancel();
    WaitUntilDone(stalled);
    EXPECT_NE(stalled.GetError(), nullptr);
    EXPECT_NE(static_cast<WWWCurl&>(stalled).GetResultCode(), 0);
    EXPECT_EQ(stalled.GetProgress(), 1.0f);
    EXPECT_EQ(finished.GetError(), nullptr);
    EXPECT_EQ(DataOf(finished), TestHttpServer::GeneratedBytes(10));
}

TEST_F(WWWTest, TheLastReleaseAtAnyMomentEndsTheTransfer)
{
    // Released while connecting, while headers or data arrive, while stalled, after the end; with
    // and without a cancel first.
    const std::string paths[] = {"/bytes/4000000?chunk=4096", "/bytes/50000?chunk=1000&delay=1", "/bytes/100000?stall=1",
                                 "/bytes/100"};
    for (const std::string& path : paths)
        for (int wait : {0, 1, 5, 20})
            for (bool cancel : {true, false})
            {
                WWW* download = WWW::Create(m_Server.Url(path).c_str(), nullptr, -1, {});
                download->Retain();
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
                if (cancel)
                    download->Cancel();
                download->Release();
            }
}

// The web stream of one file of generated content.
std::vector<uint8_t> StreamOf(size_t size)
{
    WebStreamFixture fixture;
    fixture.files = {{"CustomAssetBundle", MakeWebStreamPayload(size, 7)}};
    return BuildWebStream(fixture);
}

// Stops the server after a while unless dismissed first: a test whose transfers would otherwise wait
// for the server fails instead of hanging.
class ServerWatchdog
{
public:
    ServerWatchdog(TestHttpServer& server, std::chrono::seconds patience)
        : m_Thread([this, &server, patience] {
              std::unique_lock<std::mutex> guard(m_Lock);
              if (!m_Dismissed.wait_for(guard, patience, [this] { return m_Done; }))
                  server.Stop();
          })
    {
    }
    ~ServerWatchdog()
    {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Done = true;
        }
        m_Dismissed.notify_all();
        m_Thread.join();
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Dismissed;
    bool m_Done = false;
    std::thread m_Thread;
};

TEST_F(WWWTest, TheLastReleaseOfARunningTransferReturnsWithoutWaitingForTheServer)
{
    // Before the body, within it, between the pieces of a slow one, and with a web stream decoding.
    const std::vector<uint8_t> stream = StreamOf(400000);
    TestHttpResponse response;
    response.body.assign(stream.begin(), stream.end());
    m_Server.SetRoute("/stream", response);
    const std::string paths[] = {"/bytes/100000?stall=1", "/bytes/100000?cut=50000&stall=1",
                                 "/bytes/100000?chunk=1000&delay=3000",
                                 "/stream?stall=1&cut=" + std::to_string(stream.size() / 2)};
    ServerWatchdog watchdog(m_Server, std::chrono::seconds(10));
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        WWW* download = WWW::Create(m_Server.Url(path).c_str(), nullptr, -1, {});
        download->Retain();
        const bool webStream = path.rfind("/stream", 0) == 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((download->GetPartialSize() == 0 && path.find("cut") != std::string::npos) ||
               (webStream && download->GetWebStream() == nullptr))
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (m_Server.GetRequests().empty())
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_Server.ClearRequests();
        EXPECT_FALSE(download->IsDone());
        EXPECT_EQ(download->GetWebStream() != nullptr, webStream);
        const auto start = std::chrono::steady_clock::now();
        download->Release();
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
        if (HasFailure())
            break; // the watchdog may have stopped the server
    }
}

TEST_F(WWWTest, ABodyPastTheLimitFailsTheTransferAndFreesItsData)
{
    constexpr size_t kLimit = size_t(1) << 20;
    struct Case
    {
        std::string path;
        bool fails;
    };
    const Case cases[] = {
        {"/bytes/1000000000000?chunked=1", true},  // never ends
        {"/bytes/1000000000000?nolength=1", true}, // never ends
        {"/bytes/" + std::to_string(kLimit + 1) + "?chunked=1", true},
        {"/bytes/" + std::to_string(kLimit + 1), true}, // announced: fails before the body
        {"/bytes/" + std::to_string(kLimit) + "?chunked=1", false},
        {"/bytes/" + std::to_string(kLimit), false},
    };
    const std::string expected = "WWW: the download is larger than " + std::to_string(kLimit) +
                                 " bytes, the most a download may hold, and was stopped";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        WWWCurl* download = new WWWCurl(false, 0);
        download->Retain();
        m_Downloads.push_back(download);
        download->SetMaxBodySizeForTests(kLimit);
        DownloadLog log;
        ASSERT_TRUE(download->StartDownload(m_Server.Url(c.path).c_str(), nullptr, -1, {}));
        WaitUntilDone(*download);
        if (!c.fails)
        {
            EXPECT_EQ(download->GetError(), nullptr);
            EXPECT_TRUE(DataOf(*download) == TestHttpServer::GeneratedBytes(kLimit));
            continue;
        }
        ASSERT_NE(download->GetError(), nullptr);
        EXPECT_EQ(download->GetError(), expected);
        EXPECT_EQ(log.Count(expected), 1);
        EXPECT_NE(download->GetResultCode(), 0);
        download->LockPartialData();
        EXPECT_EQ(download->GetPartialData(), nullptr);
        EXPECT_EQ(download->GetPartialSize(), 0u);
        download->UnlockPartialData();
    }
}

// The largest body is the largest byte array a script can hold, 2^31 - 1 bytes: a server that
// announces one byte more is refused at its headers, one that announces exactly that is not (it
// then sends nothing and the transfer fails as cut short).
TEST_F(WWWTest, TheLargestBodyIsTheLargestScriptByteArray)
{
    const std::string tooLarge =
        "WWW: the download is larger than 2147483647 bytes, the most a download may hold, and was stopped";
    struct Case
    {
        const char* path;
        bool refused;
    };
    for (const Case& c : {Case{"/bytes/2147483648?cut=0", true}, Case{"/bytes/2147483647?cut=0", false}})
    {
        SCOPED_TRACE(c.path);
        DownloadLog log;
        WWW& download = Get(m_Server.Url(c.path));
        WaitUntilDone(download);
        ASSERT_NE(download.GetError(), nullptr);
        EXPECT_EQ(download.GetError() == tooLarge, c.refused) << download.GetError();
        EXPECT_EQ(log.Count(tooLarge), c.refused ? 1 : 0);
    }
}

TEST_F(WWWTest, OnlyFilesMayBeReadBeforeTheTransferEnds)
{
    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "korvu-www-file.bin";
    const std::string content = TestHttpServer::GeneratedBytes(300000);
    std::ofstream(file, std::ios::binary).write(content.data(), std::streamsize(content.size()));

    WWW& local = Get("file://" + file.string());
    EXPECT_TRUE(local.HasDownloadedOrMayBlock());
    EXPECT_TRUE(DataOf(local) == content);
    EXPECT_TRUE(local.IsDone());
    EXPECT_EQ(local.GetProgress(), 1.0f);

    WWW& remote = Get(m_Server.Url("/bytes/1000?stall=1"));
    WaitForRequests(1);
    DownloadLog log;
    EXPECT_FALSE(remote.HasDownloadedOrMayBlock());
    EXPECT_EQ(log.Count("You are trying to load data from a www stream which has not completed the download yet.\nYou "
                        "need to yield the download or wait until isDone returns true."),
              1);
    std::filesystem::remove(file);
}

TEST_F(WWWTest, AnnouncedLengthsReserveBoundedMemory)
{
    // A length far beyond memory: the transfer gets the bytes really sent and then fails, short.
    TestHttpResponse response;
    response.body = "tiny";
    response.omitContentLength = true;
    response.headers = {{"Content-Length", "1099511627776"}};
    m_Server.SetRoute("/liar", response);
    WWW& download = Get(m_Server.Url("/liar"));
    WaitUntilDone(download);
    EXPECT_NE(download.GetError(), nullptr);
}

TEST_F(WWWTest, AWebStreamIsRecognisedOnceAndDecodesWhileItArrives)
{
    const std::vector<uint8_t> stream = StreamOf(60000);
    TestHttpResponse response;
    response.body.assign(stream.begin(), stream.end());
    m_Server.SetRoute("/stream", response);
    // Larger than the stream's input chunks, so that half of it already reaches the decoder.
    const std::vector<uint8_t> large = StreamOf(3000000);
    ASSERT_GT(large.size(), 4u * kWebStreamChunkSize);
    response.body.assign(large.begin(), large.end());
    m_Server.SetRoute("/large", response);

    // Whole, and with the header arriving in pieces of three bytes.
    for (const char* query : {"", "?chunk=3"})
    {
        SCOPED_TRACE(query);
        WWW& download = Get(m_Server.Url("/stream") + query);
        WaitUntilDone(download);
        ASSERT_EQ(download.GetError(), nullptr);
        WebStream* webStream = download.GetWebStream();
        ASSERT_NE(webStream, nullptr);
        EXPECT_TRUE(webStream->IsComplete());
        EXPECT_EQ(webStream->GetReferenceCount(), 1);
        download.BlockUntilDone();
        ASSERT_EQ(webStream->GetDirectory().size(), 1u);
        EXPECT_EQ(webStream->GetDirectory()[0].name, "CustomAssetBundle");
        EXPECT_EQ(download.GetSize(), stream.size());
    }

    // Half of it, then nothing: the stream is there and decoding before the transfer ends.
    WWW& half = Get(m_Server.Url("/large?stall=1&cut=" + std::to_string(large.size() / 2)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (half.GetWebStream() == nullptr || half.GetWebStream()->GetBodyBytesReceived() == 0)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(half.IsDone());
    half.Cancel();
    WaitUntilDone(half);
    EXPECT_NE(half.GetError(), nullptr);
}

TEST_F(WWWTest, AWebStreamThatFailsEndsTheDownloadWithItsErrorAndURL)
{
    std::vector<uint8_t> stream = StreamOf(20000);
    WebStreamHeader header;
    ASSERT_EQ(ParseWebStreamHeader(header, stream.data(), stream.data() + stream.size()), kWebStreamHeaderComplete);
    // Properties that no decoder takes.
    std::memset(stream.data() + header.headerSize, 0xFF, 5);
    TestHttpResponse response;
    response.body.assign(stream.begin(), stream.end());
    const std::string longPath = "/broken/" + std::string(300, 'x');
    m_Server.SetRoute("/broken", response);
    m_Server.SetRoute(longPath, response);

    // The URL without its query or user information, the whole text cut to 255 characters.
    const std::string prefix = std::string(kWebStreamPropertiesError) + " URL: ";
    struct Case
    {
        std::string url;
        std::string expected;
    };
    const Case cases[] = {
        {m_Server.Url("/broken?key=secret"), prefix + m_Server.Url("/broken")},
        {"http://user:secret@127.0.0.1:" + std::to_string(m_Server.GetPort()) + "/broken", prefix + m_Server.Url("/broken")},
        {m_Server.Url(longPath), (prefix + m_Server.Url(longPath)).substr(0, 255)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        WWW& download = Get(c.url);
        WaitUntilDone(download);
        ASSERT_NE(download.GetError(), nullptr);
        EXPECT_EQ(download.GetError(), c.expected);
        EXPECT_EQ(static_cast<WWWCurl&>(download).GetResultCode(), 0);
    }
}

TEST_F(WWWTest, AProxyFromTheEnvironmentIsUsedAndLoggedWithoutItsCredentials)
{
    // The loopback server stands in for the proxy: it receives the absolute URL and answers 404.
    const std::string proxy = "http://agent:hunter2@127.0.0.1:" + std::to_string(m_Server.GetPort());
    setenv("KORVU_PROXYSERVER", proxy.c_str(), 1);
    // The line goes to the log output, opened as loaded player settings open it.
    SetPlayerLogSettingQuery([] { return kPlayerLogOff; });
    StdoutCapture output;
    WWW& download = Get("http://127.0.0.1:9/through-the-proxy");
    WaitUntilDone(download);
    const std::string printed = output.Finish();
    unsetenv("KORVU_PROXYSERVER");
    EXPECT_EQ(download.GetError(), nullptr);
    EXPECT_NE(printed.find("Setting up proxyserver from KORVU_PROXYSERVER environment variable. Setting to: http://127.0.0.1:" +
                           std::to_string(m_Server.GetPort()) + "\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("hunter2"), std::string::npos);
    const std::vector<TestHttpRequest> requests = m_Server.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "http://127.0.0.1:9/through-the-proxy");
    EXPECT_FALSE(requests[0].Header("Proxy-Authorization").empty());
}

TEST(WWWEstimate, TheTimeLeftFollowsTheMeanRateSinceTheStart)
{
    struct Case
    {
        double done, total, elapsed, expected;
    };
    const Case cases[] = {
        {50, 100, 1.0, 1.0},
        {100, 100, 1.0, 0.0},
        {10, 100, 0.01, 0.9}, // the elapsed time counts as at least 0.1 s
        {120, 100, 2.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EstimateDownloadTimeLeft(c.done, c.total, 5.0, 5.0 + c.elapsed), c.expected, 1e-6);
    EXPECT_TRUE(std::isinf(EstimateDownloadTimeLeft(0, 100, 5.0, 6.0)));
}

// --- The per-frame completion call -----------------------------------------------------------------

std::vector<std::string>& DoneEvents()
{
    static std::vector<std::string> events;
    return events;
}

void RecordDone(Object*, void* userData)
{
    DoneEvents().push_back(static_cast<const char*>(userData));
}

void RecordCleanup(void* userData)
{
    DoneEvents().push_back(std::string("~") + static_cast<const char*>(userData));
}

class WWWCallWhenDoneTest : public WWWTest
{
protected:
    void SetUp() override
    {
        WWWTest::SetUp();
        EnsureMessageTables();
        SetGameTimeSource(&m_Time);
        m_Manager = static_cast<DelayedCallManager*>(Object::CreateByClassID(ClassID::DelayedCallManager));
        SetManagerSlot(kDelayedCallManagerSlot, m_Manager);
        m_Target = static_cast<GameObject*>(Object::CreateByClassID(ClassID::GameObject));
        DoneEvents().clear();
    }
    void TearDown() override
    {
        SetManagerSlot(kDelayedCallManagerSlot, nullptr);
        Object::DeleteObject(m_Manager);
        Object::DeleteObject(m_Target);
        SetGameTimeSource(nullptr);
        WWWTest::TearDown();
    }
    void Frame()
    {
        m_Time.NextFrame(0.02);
        m_Manager->Update(DelayedCallManager::kRunDynamicFrameRate);
    }

    ManualGameTime m_Time;
    DelayedCallManager* m_Manager = nullptr;
    GameObject* m_Target = nullptr;
};

TEST_F(WWWCallWhenDoneTest, TheCallRunsOnceInTheFirstFrameAfterTheEndAndHoldsTheDownloadTillThen)
{
    WWW& stalled = Get(m_Server.Url("/bytes/10?stall=1"));
    WWW& finished = Get(m_Server.Url("/bytes/10"));
    WaitUntilDone(finished);
    WaitForRequests(2);
    stalled.CallWhenDone(&RecordDone, m_Target, const_cast<char*>("stalled"), &RecordCleanup);
    finished.CallWhenDone(&RecordDone, m_Target, const_cast<char*>("finished"), &RecordCleanup);
    // Not in the frame in which it was asked for.
    m_Manager->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_TRUE(DoneEvents().empty());
    Frame();
    EXPECT_EQ(DoneEvents(), (std::vector<std::string>{"finished", "~finished"}));
    Frame();
    EXPECT_EQ(DoneEvents().size(), 2u);

    // The waiting call holds the download: the script's release leaves it alive until the end.
    m_Downloads.erase(std::find(m_Downloads.begin(), m_Downloads.end(), &stalled));
    stalled.Cancel();
    stalled.Release();
    WaitUntilDone(stalled);
    Frame();
    EXPECT_EQ(DoneEvents(), (std::vector<std::string>{"finished", "~finished", "stalled", "~stalled"}));
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
}

TEST_F(WWWCallWhenDoneTest, CancellingTheObjectsCallsRunsOnlyTheCleanUp)
{
    WWW& stalled = Get(m_Server.Url("/bytes/10?stall=1"));
    stalled.CallWhenDone(&RecordDone, m_Target, const_cast<char*>("a"), &RecordCleanup);
    stalled.CallWhenDone(&RecordDone, m_Target, const_cast<char*>("b"), &RecordCleanup);
    WWW::CancelCallsWhenDone(m_Target->GetInstanceID(), &RecordDone,
                             [](void* userData, void*) { return std::strcmp(static_cast<char*>(userData), "a") == 0; });
    EXPECT_EQ(DoneEvents(), (std::vector<std::string>{"~a"}));
    m_Manager->CancelAllDelayedCalls(m_Target->GetInstanceID());
    EXPECT_EQ(DoneEvents(), (std::vector<std::string>{"~a", "~b"}));
    stalled.Cancel();
    WaitUntilDone(stalled);
    Frame();
    EXPECT_EQ(DoneEvents().size(), 2u);
}
} // namespace
