// The download script API (KorvuEngine.WWW) called from C# (KorvuTests.WWWProbes) against the
// loopback HTTP server: text, bytes and headers, failures, forms and raw bodies, disposal at any
// moment, coroutines that yield a download, and textures, audio clips and asset bundles made from
// downloads.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameTime.h"
#include "Runtime/ExportGenerated/StandalonePlayer/WWWBindingSupport.h"
#include "Runtime/Export/BindingHelpers.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/OggVorbisWriter.h"
#include "Tests/HttpServer/TestHttpServer.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
// Gives each test its own running HTTP server and short ways to call the managed WWWProbes class.
// Invoke returns the raw managed object, Probe the string a method answers, which is empty when a
// checking probe found nothing wrong.
class WWWBindingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMonoRuntime();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(m_Server.Start());
    }
    void TearDown() override
    {
        // The downloads the scripts left behind go with the garbage collector, their transfers
        // ended by the stopped server.
        m_Server.Stop();
        InvokeProbe("CoroutineProbe", "CollectGarbage");
    }

    // Passing an exception slot lets a test expect a throw and look at it, as the null texture
    // case does.
    static MonoObject* Invoke(const char* method, std::vector<void*> arguments, MonoObject** exception = nullptr)
    {
        return InvokeProbe("WWWProbes", method, std::move(arguments), exception);
    }
    static std::string Probe(const char* method, std::vector<void*> arguments = {})
    {
        return ProbeString("WWWProbes", method, std::move(arguments));
    }
    // The path may carry a query that shapes the reply of the generated /bytes/N route: cut ends
    // it early, stall holds it back, chunk and delay spread it out.
    MonoString* Url(const std::string& path) const { return NewManagedString(m_Server.Url(path).c_str()); }
    // A finished download of the path, as its managed object.
    MonoObject* Finished(const std::string& path) { return Invoke("Finished", {Url(path)}); }

    TestHttpServer m_Server;
};

TEST_F(WWWBindingTest, TextBytesAndHeadersReachTheScript)
{
    TestHttpResponse text;
    // The body starts with a three-byte UTF-8 byte order mark. It counts towards the 19 downloaded
    // bytes but is not part of the 16-byte text the script must see.
    text.body = "\xEF\xBB\xBFK\xC3\xB6rvu downloads";
    m_Server.SetRoute("/text", text);
    struct Case
    {
        const char* path;
        int size;
        const char* text; // null: not compared
    };
    const Case cases[] = {{"/text", int(text.body.size()), "K\xC3\xB6rvu downloads"}, {"/bytes/70000", 70000, nullptr}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Value type arguments go to the managed call as a pointer to the value, strings and
        // objects as the reference itself. The case is const, so a local copy supplies the
        // address.
        int size = c.size;
        EXPECT_EQ(Probe("Whole", {Url(c.path), &size, c.text != nullptr ? NewManagedString(c.text) : nullptr}), "");
    }
    MonoArray* bytes = reinterpret_cast<MonoArray*>(Invoke("Bytes", {Url("/bytes/3000")}));
    const std::span<uint8_t> elements = BindingArrayElements<uint8_t>(bytes);
    // Comparing inside EXPECT_TRUE keeps 3000 raw bytes out of the failure message.
    EXPECT_TRUE(std::string(elements.begin(), elements.end()) == TestHttpServer::GeneratedBytes(3000));
    EXPECT_EQ(Probe("Escaping"), "");
}

TEST_F(WWWBindingTest, FailuresGiveAnErrorAndNoData)
{
    // A server that is started and stopped again yields an address on which nothing listens any
    // more, so the connection is refused.
    TestHttpServer closed;
    ASSERT_TRUE(closed.Start());
    const std::string refused = closed.Url("/refused");
    closed.Stop();
    LogRecorder log;
    // The reply breaks off after 1000 of its 100000 bytes, so the download fails although data had
    // already arrived.
    EXPECT_EQ(Probe("Failed", {Url("/bytes/100000?cut=1000")}), "");
    EXPECT_EQ(Probe("Failed", {NewManagedString(refused.c_str())}), "");
    // The recorder was made before both Failed probes, so the four messages are the total for the
    // two downloads.
    EXPECT_EQ(log.Count("You are trying to load data from a www stream which had the following error when downloading."), 4);
    EXPECT_EQ(Probe("Refused", {Url("/echo")}), "");
}

TEST_F(WWWBindingTest, FormsAndRawBodiesGoOutWithTheirHeaders)
{
    // Here it only matters that a reply came back; what was really sent is checked below on the
    // requests the server recorded.
    EXPECT_NE(Probe("PostForm", {Url("/echo")}), "");
    EXPECT_NE(Probe("PostMultipart", {Url("/echo")}), "");
    EXPECT_NE(Probe("PostRaw", {Url("/echo")}), "");
    // A header array read in pairs: an odd last element is left out.
    MonoArray* headers = CreateManagedStringArray({"X-A", "1", "X-B", "2", "X-C"});
    EXPECT_NE(Probe("PostWithHeaderArray", {Url("/echo"), headers}), "");

    const std::vector<TestHttpRequest> requests = m_Server.GetRequests();
    // The calls above ran one after another, so the index of a request is the index of its call.
    // The size check is fatal because the indexing below relies on it.
    ASSERT_EQ(requests.size(), 4u);
    for (const TestHttpRequest& request : requests)
    {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.Header("Content-Length"), std::to_string(request.body.size()));
    }
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    // The name is "Körvu & co" in form encoding: each UTF-8 byte of the ö becomes lower-case hex,
    // a space becomes a plus and the ampersand becomes %26, so that it does not end the field.
    EXPECT_EQ(requests[0].body, "name=K%c3%b6rvu+%26+co&score=42");

    const std::string multipart = requests[1].Header("Content-Type");
    const size_t boundaryAt = multipart.find("boundary=\"");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    ASSERT_EQ(multipart.rfind("multipart/form-data; ", 0), 0u) << multipart;
    ASSERT_NE(boundaryAt, std::string::npos);
    // The boundary differs between requests and is cut out of the header. The marker is 10
    // characters long and a closing quote follows the value, hence 11. With the marker at 21 and
    // the boundary AB the header has 34 characters, and 34 - 21 - 11 leaves 2.
    const std::string boundary = multipart.substr(boundaryAt + 10, multipart.size() - boundaryAt - 11);
    // The whole body is compared, including the line break before the first boundary and the two
    // dashes that close the last one. The file bytes need an explicit length of 4, because they
    // begin with a zero that would end a C string.
    EXPECT_EQ(requests[1].body, "\r\n--" + boundary +
                                    "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\nContent-Disposition: form-data; "
                                    "name=\"name\"\r\n\r\nvalue\r\n--" +
                                    boundary +
                                    "\r\nContent-Type: application/x-test\r\nContent-Disposition: form-data; "
                                    "name=\"file\"; filename=\"data.bin\"\r\n\r\n" +
                                    std::string("\x00\x01\x02\xFF", 4) + "\r\n--" + boundary + "--\r\n");

    EXPECT_EQ(requests[2].Header("X-Korvu-Test"), "raw");
    EXPECT_EQ(requests[2].Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(requests[2].body, "raw body");

    EXPECT_EQ(requests[3].Header("X-A"), "1");
    EXPECT_EQ(requests[3].Header("X-B"), "2");
    // The name without a value was not sent at all.
    EXPECT_EQ(requests[3].Header("X-C"), "");
}

TEST_F(WWWBindingTest, ADisposedDownloadAnswersOnlyItsErrorWhenEverItIsDisposed)
{
    EXPECT_EQ(Probe("Disposed", {Url("/bytes/100000?stall=1")}), "");
    // Disposed while connecting, arriving, stalled and after the end.
    for (const char* path : {"/bytes/3000000?chunk=4096", "/bytes/100000?chunk=1000&delay=1", "/bytes/1000?stall=1", "/bytes/10"})
        for (int wait : {0, 2, 10})
        {
            // Four replies with three waits make twelve downloads, each disposed at a different
            // point of its life.
            MonoObject* www = Invoke("Start", {Url(path)});
            // The wait only varies the stage that disposal hits. The expected error is the same at
            // every stage, so the test does not depend on exact timing.
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            Invoke("Dispose", {www});
            // This also holds for the ten-byte reply, which may have finished successfully before
            // it was disposed.
            EXPECT_EQ(ManagedText(Invoke("Error", {www})), "WWW request was cancelled");
        }
}

// --- Coroutines --------------------------------------------------------------------------------

class WWWCoroutineTest : public WWWBindingTest
{
protected:
    void SetUp() override
    {
        // The base comes first because it starts the managed runtime that the probe call below
        // needs.
        WWWBindingTest::SetUp();
        SetGameTimeSource(&m_Time);
        m_Manager = static_cast<DelayedCallManager*>(Object::CreateByClassID(ClassID::DelayedCallManager));
        m_Owner = static_cast<GameObject*>(Object::CreateByClassID(ClassID::GameObject));
        SetManagerSlot(kDelayedCallManagerSlot, m_Manager);
        // The managed step list outlives a test, so entries of the previous one are dropped here.
        InvokeProbe("CoroutineProbe", "Clear");
    }
    void TearDown() override
    {
        // Stopping removes the calls the waiting coroutines have in the manager, so it has to
        // happen while the manager is still in its slot and the owner still exists.
        StopAllCoroutinesOf(m_Owner->GetInstanceID(), m_Active);
        SetManagerSlot(kDelayedCallManagerSlot, nullptr);
        Object::DeleteObject(m_Manager);
        Object::DeleteObject(m_Owner);
        SetGameTimeSource(nullptr);
        WWWBindingTest::TearDown();
    }
    static std::string Steps() { return ProbeString("CoroutineProbe", "Joined"); }
    // Starting runs the coroutine up to its first yield at once, so its start entry is in the list
    // before any frame has run.
    void StartYielding(const char* name, MonoObject* www)
    {
        MonoObject* enumerator = Invoke("YieldDownload", {NewManagedString(name), www});
        Coroutine* running = nullptr;
        // A fatal check in a helper leaves only the helper; the test goes on and fails at its next
        // look at the steps.
        ASSERT_TRUE(StartCoroutineRecord(*m_Owner, m_Active, enumerator, nullptr, running));
    }
    void Frame()
    {
        // The clock moves before the update, so calls that are due by time see the new frame.
        m_Time.NextFrame(0.02);
        m_Manager->Update(DelayedCallManager::kRunDynamicFrameRate);
    }

    ManualGameTime m_Time;
    DelayedCallManager* m_Manager = nullptr;
    GameObject* m_Owner = nullptr;
    // The running coroutines of m_Owner; the same list must be given to the start and the stop.
    CoroutineList m_Active;
};

TEST_F(WWWCoroutineTest, AYieldedDownloadResumesItsCoroutineOnceWhenItEnds)
{
    // 3000 bytes in chunks of 300 arrive as ten delayed pieces, so the coroutine has to wait over
    // several frames.
    MonoObject* slow = Invoke("Start", {Url("/bytes/3000?chunk=300&delay=10")});
    // The connection ends after 100 of 3000 bytes, so this coroutine has to be resumed by an
    // error.
    MonoObject* failing = Invoke("Start", {Url("/bytes/3000?cut=100")});
    StartYielding("slow", slow);
    StartYielding("failing", failing);
    EXPECT_EQ(Steps(), "slow:start failing:start");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The transfer runs in real time while the game clock is manual, so frames are repeated with
    // short sleeps until the entry appears. The deadline turns a download that hangs into a
    // failure.
    while (Steps().find("slow:done") == std::string::npos)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The extra frames give the failing download time to report and would reveal a coroutine that
    // is resumed twice.
    for (int i = 0; i < 3; ++i)
        Frame();
    const std::string steps = Steps();
    EXPECT_NE(steps.find("slow:done:3000"), std::string::npos) << steps;
    EXPECT_NE(steps.find("failing:done:error"), std::string::npos) << steps;
    // The two downloads may end in either order, so the text cannot be compared directly. With
    // both entries found, a length equal to the expected 58 characters shows that nothing was
    // added twice.
    EXPECT_EQ(steps.size(), std::string("slow:start failing:start slow:done:3000 failing:done:error").size()) << steps;
    // No waiting call may stay behind once both coroutines have ended.
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
}

TEST_F(WWWCoroutineTest, StoppingTheCoroutinesLetsTheDownloadGoWithoutResuming)
{
    // A stalled reply does not end during the test, so the coroutine is surely still waiting when
    // it is stopped.
    MonoObject* stalled = Invoke("Start", {Url("/bytes/10?stall=1")});
    StartYielding("stopped", stalled);
    Frame();
    StopAllCoroutinesOf(m_Owner->GetInstanceID(), m_Active);
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
    // Disposal ends the download, which would resume a coroutine still waiting for it. The frame
    // after it shows that none is.
    Invoke("Dispose", {stalled});
    Frame();
    EXPECT_EQ(Steps(), "stopped:start");
}

// --- Textures, audio clips and asset bundles -------------------------------------------------------

TEST_F(WWWBindingTest, TexturesAreDecodedFromTheDownloadedImage)
{
    Texture2D* source = CreateTexture2DObject(kAfterLoadInstantiate);
    ASSERT_TRUE(source->InitTexture(4, 2, kTexFormatARGB32, 0));
    // Each pixel gets its own colour, so a flipped or shifted image would show; the corner checked
    // later is (0.75, 0.5, 1, 1).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            source->SetPixel(0, x, y, ColorRGBA(x / 4.0f, y / 2.0f, 1.0f, 1.0f));
    std::vector<uint8_t> png;
    ASSERT_TRUE(source->EncodeToPNG(png));
    // Read back from the texture instead of taken from the formula, because eight-bit storage
    // rounds 0.75 to a nearby step and the comparisons below are exact.
    const ColorRGBA corner = source->GetPixel(0, 3, 1);
    Object::DeleteObject(source);
    TestHttpResponse image;
    image.body.assign(png.begin(), png.end());
    m_Server.SetRoute("/image.png", image);

    MonoObject* www = Finished("/image.png");
    Texture2D* texture = ResolveWrapperOrThrow<Texture2D>(Invoke("TextureOf", {www}));
    EXPECT_EQ(texture->GetDataWidth(), 4);
    EXPECT_EQ(texture->GetDataHeight(), 2);
    EXPECT_EQ(texture->GetPixel(0, 3, 1), corner);
    EXPECT_TRUE(texture->GetReadAllowed());
    // The managed bool comes back boxed, so the value is read through the unboxed pointer.
    EXPECT_EQ(*reinterpret_cast<bool*>(mono.mono_object_unbox(Invoke("SameTextureTwice", {www}))), false);

    Texture2D* target = CreateTexture2DObject(kAfterLoadInstantiate);
    // Starts with another size and format than the download, so a width of 4 afterwards proves
    // that the image replaced it.
    ASSERT_TRUE(target->InitTexture(16, 16, kTexFormatRGB24, 0));
    Invoke("LoadInto", {www, GetOrCreateManagedPeer(target)});
    EXPECT_EQ(target->GetDataWidth(), 4);
    EXPECT_EQ(target->GetPixel(0, 3, 1), corner);
    MonoObject* exception = nullptr;
    Invoke("LoadInto", {www, nullptr}, &exception);
    EXPECT_EQ(ExceptionClassName(exception), "System.NullReferenceException");

    // Not done yet: the error is logged and the texture holds the stand-in image.
    MonoObject* stalled = Invoke("Start", {Url("/image.png?stall=1")});
    LogRecorder log;
    Texture2D* early = ResolveWrapperOrThrow<Texture2D>(Invoke("TextureOf", {stalled}));
    EXPECT_EQ(early->GetDataWidth(), 8);
    EXPECT_EQ(log.Count("which has not completed the download yet"), 1);
    Invoke("Dispose", {stalled});
    // Textures made through script calls are native objects that the test has to delete, just like
    // the one it created itself.
    Object::DeleteObject(texture);
    Object::DeleteObject(target);
    Object::DeleteObject(early);
}

class WWWAudioTest : public WWWBindingTest
{
protected:
    void SetUp() override
    {
        WWWBindingTest::SetUp();
        // The default output is a global FMOD setting. It is chosen before the manager loads, and
        // TearDown sets it back for later tests.
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_BUFFER);
        m_Manager = static_cast<AudioManager*>(Object::CreateByClassID(ClassID::AudioManager));
        SetManagerSlot(kAudioManagerSlot, m_Manager);
        m_Manager->Reset();
        m_Manager->AfterLoad(kAfterLoadFromDisk);
    }
    void TearDown() override
    {
        // Clips hold their downloads; they go first.
        for (AudioClip* clip : m_Clips)
            Object::DeleteObject(clip);
        Object::DeleteObject(m_Manager);
        SetManagerSlot(kAudioManagerSlot, nullptr);
        FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_AUTODETECT);
        WWWBindingTest::TearDown();
    }
    // Hands the clip to the fixture, which deletes it before the audio manager. A null wrapper
    // gives null and is not recorded, so the caller can check for it.
    AudioClip* Keep(MonoObject* wrapper)
    {
        AudioClip* clip = wrapper != nullptr ? ResolveWrapperOrThrow<AudioClip>(wrapper) : nullptr;
        if (clip != nullptr)
            m_Clips.push_back(clip);
        return clip;
    }

    AudioManager* m_Manager = nullptr;
    std::vector<AudioClip*> m_Clips;
};

TEST_F(WWWAudioTest, ClipsPlayFromDownloadsOfAKnownType)
{
    // 4410 mono samples of two bytes, a tenth of a second at 44100 Hz.
    std::vector<uint8_t> pcm(4410 * 2, 0);
    // Only the high byte of each little-endian sample is set: i = 2 writes 2 into byte 3, which
    // makes sample 1 equal to 512.
    for (size_t i = 0; i < pcm.size(); i += 2)
        pcm[i + 1] = uint8_t(i % 64);
    const std::vector<uint8_t> wav = WrapPCMInWAV(pcm.data(), pcm.size(), 1, 44100);
    TestHttpResponse sound;
    sound.body.assign(wav.begin(), wav.end());
    m_Server.SetRoute("/sound.wav", sound);
    // The same bytes under an unknown extension show that the type is taken from the address and
    // not from the content.
    m_Server.SetRoute("/sound.xyz", sound);
    std::vector<float> samples(22050);
    // A repeating ramp from 0 to 0.495; 22050 samples at 22050 Hz last one second, the length
    // expected of the Ogg clip.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i % 100) / 200.0f;
    const std::vector<uint8_t> ogg = MakeOggVorbis(samples, 22050);
    TestHttpResponse vorbis;
    vorbis.body.assign(ogg.begin(), ogg.end());
    m_Server.SetRoute("/music/theme.ogg", vorbis);

    for (bool stream : {false, true})
    {
        SCOPED_TRACE(stream);
        MonoObject* www = Finished("/sound.wav");
        AudioClip* clip = Keep(Invoke("ClipOf", {www, &stream}));
        ASSERT_NE(clip, nullptr);
        // The clip must hold the very download behind the wrapper, not a second one.
        EXPECT_EQ(clip->GetDownload(), GetWWWOfWrapper(www));
        EXPECT_FALSE(clip->Is3D());
        EXPECT_EQ(clip->GetType(), FMOD_SOUND_TYPE_WAV);
        EXPECT_TRUE(clip->ReadyToPlay());
        EXPECT_EQ(clip->GetFrequency(), 44100);
    }

    LogRecorder log;
    bool stream = false;
    EXPECT_EQ(Invoke("ClipOf", {Finished("/sound.xyz"), &stream}), nullptr);
    EXPECT_EQ(log.Count("Streaming of 'xyz' on this platform is not supported"), 1);

    AudioClip* theme = Keep(Invoke("OggOf", {Finished("/music/theme.ogg")}));
    ASSERT_NE(theme, nullptr);
    // The clip is named after the last part of the path, extension included.
    EXPECT_EQ(theme->GetName(), std::string("theme.ogg"));
    EXPECT_EQ(theme->GetType(), FMOD_SOUND_TYPE_OGGVORBIS);
    EXPECT_FALSE(theme->Is3D());
    EXPECT_NEAR(theme->GetLength(), 1.0f, 0.01f);
}

TEST_F(WWWBindingTest, AnAssetBundleLoadsFromTheWebStreamItArrivesIn)
{
    const std::string folder = MakeTemporaryFolder("korvu_www_bundle");
    ASSERT_FALSE(folder.empty());
    // Made only if the process has no persistent manager yet. Otherwise the pointer stays empty
    // and the reset at the end leaves the existing manager alone.
    std::unique_ptr<StandalonePersistentManager> persistent;
    if (GetPersistentManagerPtr() == nullptr)
        persistent = std::make_unique<StandalonePersistentManager>(2);
    const std::vector<uint8_t> stream = TextBundleBytes(folder);
    TestHttpResponse bundle;
    bundle.body.assign(stream.begin(), stream.end());
    // Small chunks make the bundle arrive in many pieces, so the web stream has to be put together
    // across their borders.
    bundle.chunkSize = 64;
    m_Server.SetRoute("/bundle.korvu3d", bundle);

    MonoObject* www = Finished("/bundle.korvu3d");
    MonoObject* wrapper = Invoke("BundleOf", {www});
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(ProbeString("MiscBindingProbes", "BundleText", {wrapper}), "Notes:bundled text");
    // The same bundle for every read.
    EXPECT_EQ(Invoke("BundleOf", {www}), wrapper);
    bool all = true;
    // The bundle is unloaded while the managers it was loaded with still exist.
    InvokeProbe("MiscBindingProbes", "UnloadBundle", {wrapper, &all});

    // Plain data is no bundle.
    LogRecorder log;
    EXPECT_EQ(Invoke("BundleOf", {Finished("/bytes/100")}), nullptr);
    // The preload manager goes before the persistent manager, and the folder the bundle was built
    // in goes last.
    DeletePreloadManager();
    persistent.reset();
    DeletePath(folder);
}
} // namespace
