// The video texture base (sizes, the list the player loop walks), MovieTexture with its sound on
// an audio source, movies from a download that is still arriving, and bad movie data.

#include <chrono>
#include <cstring>

#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/Movies/MovieTestSupport.h"

namespace MovieTest
{
namespace
{
class VideoTextureTest : public MovieFixture
{
};

// Each side grows to the next power of two and the UV scale is the part the picture fills: 320 of
// 512 is 0.625, 240 of 256 is 0.9375. In these cases the buffer gains an edge column or row only
// on a side that was enlarged, so 320 becomes 321 while 256 stays 256.
TEST_F(VideoTextureTest, PictureSizesGivePowerOfTwoTexturesABufferWithEdgesAndOpaqueBlack)
{
    struct Case
    {
        int width, height, textureWidth, textureHeight, bufferWidth, bufferHeight;
        float scaleX, scaleY;
    };
    const Case cases[] = {
        {320, 240, 512, 256, 321, 241, 0.625f, 0.9375f},
        {256, 256, 256, 256, 256, 256, 1.0f, 1.0f},
        {16, 17, 16, 32, 16, 18, 1.0f, 17.0f / 32.0f},
    };
    for (const Case& c : cases)
    {
        MovieTexture& texture = NewMovie({});
        // Until a size is set, a movie reports a width of 16 and has no buffer. The refusal tests
        // rely on the same default.
        EXPECT_EQ(texture.GetDataWidth(), 16);
        EXPECT_EQ(texture.GetImageBuffer(), nullptr);
        texture.InitVideoMemory(c.width, c.height);
        EXPECT_EQ(texture.GetTextureWidth(), c.textureWidth);
        EXPECT_EQ(texture.GetTextureHeight(), c.textureHeight);
        EXPECT_EQ(texture.GetPaddedWidth(), c.bufferWidth);
        EXPECT_EQ(texture.GetPaddedHeight(), c.bufferHeight);
        EXPECT_FLOAT_EQ(texture.GetUVScaleX(), c.scaleX);
        EXPECT_FLOAT_EQ(texture.GetUVScaleY(), c.scaleY);
        EXPECT_EQ(texture.GetMemorySize(), c.textureWidth * c.textureHeight * 4);
        const uint32_t* buffer = texture.GetImageBuffer();
        ASSERT_NE(buffer, nullptr);
        const size_t count = size_t(c.bufferWidth) * c.bufferHeight;
        // On a little-endian machine 255u is stored as the bytes 255, 0, 0, 0: full alpha first,
        // then black.
        EXPECT_EQ(size_t(std::count(buffer, buffer + count, 255u)), count) << "opaque black";
    }
}

TEST_F(VideoTextureTest, AnOverflowingSizeIsRefusedWithoutABuffer)
{
    MovieTexture& texture = NewMovie({});
    // A valid size comes first, so that the null buffer below shows the old one was dropped rather
    // than never made.
    texture.InitVideoMemory(16, 16);
    ASSERT_NE(texture.GetImageBuffer(), nullptr);
    // Even 60001 x 60001 pixels of 4 bytes are about 14.4 billion bytes, far more than 32 bits can
    // count.
    texture.InitVideoMemory(60000, 60000);
    EXPECT_EQ(texture.GetImageBuffer(), nullptr);
    EXPECT_TRUE(LogContains("integer overflow in multiplication"));
    // Uploading without a buffer has to return without reading any pixels.
    texture.UploadTextureData();
}

TEST_F(VideoTextureTest, ThePlayerLoopAdvancesPlayingTexturesAndPausesAndStopsThemAll)
{
    const std::vector<uint8_t> bytes = MakeOggMovie(VideoMovie(4));
    MovieTexture& first = NewMovie(bytes);
    MovieTexture& second = NewMovie(bytes);
    MovieTexture& third = NewMovie(bytes);
    for (MovieTexture* movie : {&first, &second, &third})
        movie->AfterLoad(kAfterLoadFromDisk);
    // The list is shared by all video textures, so positions are counted from the first of these
    // three instead of from zero.
    const int base = BaseVideoTexture::GetVideoTextureCount() - 3;
    ASSERT_GE(base, 0);
    first.Play();
    third.Play();
    Advance(0.025);
    // The updates fall at 0.025, 0.075 and 0.125 s. Frame 0 is due at 0.1 s, so only the third one
    // shows it.
    for (int step = 0; step < 3; ++step)
    {
        UpdateVideoTextures();
        Advance(0.05);
    }
    EXPECT_EQ(ShownFrame(first, 4), 0);
    EXPECT_EQ(ShownFrame(second, 4), -1) << "not playing: not advanced";
    EXPECT_EQ(ShownFrame(third, 4), 0);

    // The player loop reaches them through the texture service: a level switch pauses, quitting stops.
    InstallTextureService();
    TextureService& service = *GetEngineServices().textures;
    service.UpdateVideoTextures();
    service.PauseAllVideoTextures();
    EXPECT_FALSE(first.IsPlaying());
    EXPECT_FALSE(third.IsPlaying());
    // The second movie joins here and the third stays paused, so the stop is tried on a resumed
    // movie and on one that had not played before.
    first.Play();
    second.Play();
    service.StopAllVideoTextures();
    RemoveTextureService();
    EXPECT_FALSE(first.IsPlaying());
    EXPECT_FALSE(second.IsPlaying());

    // Destroying one removes only it; the others keep their order.
    Object::DeleteObject(&second);
    // The count drops by one and the third movie moves up into the gap. The teardown later finds
    // no object for the second movie's ID.
    ASSERT_EQ(BaseVideoTexture::GetVideoTextureCount(), base + 2);
    EXPECT_EQ(BaseVideoTexture::GetVideoTexture(base), &first);
    EXPECT_EQ(BaseVideoTexture::GetVideoTexture(base + 1), &third);
}

class MovieSoundTest : public MovieFixture
{
protected:
    // Gives the clip a source on a game object of its own. Only the game object is recorded for
    // the teardown, not the source. Play on awake is off, so the sound starts when the test calls
    // Play.
    AudioSource& SourceFor(AudioClip& clip)
    {
        GameObject& gameObject = CreateGameObject("Movie Sound", "Transform", nullptr);
        m_Objects.push_back(gameObject.GetInstanceID());
        AudioSource* source = static_cast<AudioSource*>(AddComponent(gameObject, ClassID::AudioSource));
        source->SetPlayOnAwake(false);
        source->SetAudioClip(&clip);
        return *source;
    }
    // Outlives the movies, which the fixture destroys first.
    MovieTestDownload m_Download;
};

TEST_F(MovieSoundTest, TheSoundPlaysThroughTheClipAndTheFramesFollowItWithinAFrame)
{
    OggMovieDescription d = VideoMovie(40, 10);
    d.audioRate = 44100;
    d.audioChannels = 2;
    d.audioSeconds = 4.0;
    d.toneHz = 441.0;
    d.vorbisComments = {"DURATION=4"};
    MovieTexture& movie = NewMovie(MakeOggMovie(d));
    AudioClip& clip = NewClip();
    clip.Set3D(false);
    movie.SetMovieAudioClip(&clip);
    movie.AfterLoad(kAfterLoadFromDisk);
    ASSERT_TRUE(movie.GetPlayback().IsLoaded());
    EXPECT_FLOAT_EQ(clip.GetLength(), 4.0f);
    // The count covers both channels: 4 s x 44100 x 2 = 352800. The length of 4 s matches the
    // duration tag.
    EXPECT_EQ(clip.GetSampleCount(), 352800u);
    AudioSource& source = SourceFor(clip);
    source.SetPitch(5.0f);
    EXPECT_FLOAT_EQ(source.GetPitch(), 3.0f) << "a movie's pitch is clamped";
    source.SetPitch(1.0f);
    source.Play();
    // The audio update comes between starting the source and asking the playback for its channel.
    // The two must name the same channel, or the times compared below would belong to different
    // sounds.
    m_Audio->Update();
    ASSERT_EQ(movie.GetPlayback().GetAudioChannel(), source.GetChannel());
    movie.Play();
    // Frames and sound advance together: the engine pulls 1/20 s per step.
    const unsigned framesPerStep = 44100 / 20;
    double worst = 0.0;
    double sum = 0.0;
    int measured = 0;
    double energy = 0.0;
    // Sixty steps of 0.05 s cover 3 s of the 4 s movie, so neither the sound nor the frames run
    // out while the clocks are compared.
    for (int step = 0; step < 60; ++step)
    {
        movie.UpdateFrame();
        const std::vector<float> out = Pull(framesPerStep);
        // A sum of squares stays at zero for silence, so the check after the loop fails if no
        // sound reaches the output.
        for (float sample : out)
            energy += double(sample) * sample;
        unsigned heard = 0;
        source.GetChannel()->getPosition(&heard, FMOD_TIMEUNIT_PCM);
        const double soundTime = double(heard) / 44100.0;
        const double movieTime = movie.GetPlayback().GetMovieTime(true);
        // The first 31 steps give the two clocks time to settle; the remaining 29 are measured.
        if (step > 30)
        {
            worst = std::max(worst, std::fabs(movieTime - soundTime));
            sum += std::fabs(movieTime - soundTime);
            ++measured;
        }
        Advance(0.05);
    }
    EXPECT_GT(energy, 100.0) << "the tone was heard";
    // What the audio engine's streaming thread holds ahead varies by up to one decode buffer
    // (0.09 s here) with its timing: on average the clock stays well within one frame.
    EXPECT_LT(sum / measured, 0.1) << "within one frame of the sound";
    EXPECT_LT(worst, 0.2);
    std::printf("movie clock against the sound heard: %.3f s apart on average, at most %.3f s\n", sum / measured,
                worst);
    // By now the picture must be one of the known frame colours. A black picture (-1) or an
    // unknown colour (-2) fails, but the exact frame is left open because the sound's timing
    // varies.
    const int frame = ShownFrame(movie, 40);
    EXPECT_GE(frame, 0);
}

TEST_F(MovieSoundTest, AClipCarriesOneMoviesSoundAndItsDestructionReachesThatMovie)
{
    OggMovieDescription d = VideoMovie(3);
    d.audioRate = 22050;
    d.audioSeconds = 0.3;
    const std::vector<uint8_t> bytes = MakeOggMovie(d);
    AudioClip& clip = NewClip();
    clip.SetName("Shared Sound");
    MovieTexture& first = NewMovie(bytes);
    MovieTexture& second = NewMovie(bytes);
    // Both movies are given the clip before either loads. Binding happens at load, so the load
    // order decides which one gets it.
    first.SetMovieAudioClip(&clip);
    second.SetMovieAudioClip(&clip);
    first.AfterLoad(kAfterLoadFromDisk);
    second.AfterLoad(kAfterLoadFromDisk);
    EXPECT_EQ(clip.GetMovie(), &first.GetPlayback());
    EXPECT_EQ(first.GetPlayback().GetMovieAudioClip(), &clip);
    EXPECT_EQ(second.GetPlayback().GetMovieAudioClip(), nullptr) << "the second binding is refused";
    EXPECT_TRUE(LogContains("The audio clip 'Shared Sound' already plays the sound of another movie"));
    ASSERT_TRUE(second.GetPlayback().IsLoaded()) << "the second movie plays without sound";

    // Neither movie keeps the destroyed clip: stopping rewinds and reloads, which would bind it again.
    Object::DeleteObject(&clip);
    // The clip was deleted while the first movie was bound to it, so the movie must have been
    // told; a pointer left here would dangle.
    EXPECT_EQ(first.GetPlayback().GetMovieAudioClip(), nullptr);
    for (MovieTexture* movie : {&first, &second})
    {
        movie->Play();
        movie->UpdateFrame();
        movie->Stop();
    }
    Object::DeleteObject(&first);
    Object::DeleteObject(&second);
}

// The fake clock plus the real time since the clock was installed: a step that waits for a frame
// to come due on the sound's clock ends once real time catches up, instead of never.
std::chrono::steady_clock::time_point gRealClockStart;
double FakeAndRealClock()
{
    return FakeNow() + std::chrono::duration<double>(std::chrono::steady_clock::now() - gRealClockStart).count();
}

TEST_F(MovieSoundTest, StepsOfAMovieWithSoundReturnPromptlyToItsEndAndShowItsLastFrame)
{
    struct Case
    {
        int fps, fpsDenominator, frames;
        bool ends;
    };
    // At 1 frame per second the last frame comes due some 1.5 s after the last sound is decoded;
    // at 1/100000 the first one never does.
    const Case cases[] = {{1, 1, 3, true}, {10, 1, 30, true}, {1, 100000, 2, false}};
    // The start is taken just before the clock is installed, so the new clock begins at the fake
    // time with almost nothing added. Left at its default, it would add the steady clock's whole
    // reading.
    gRealClockStart = std::chrono::steady_clock::now();
    TimeManager::SetRealTimeFunctions(&FakeAndRealClock, &FakeSleep);
    for (const Case& c : cases)
    {
        // The rate is fps over denominator. With 1 over 100000 the first frame is due after 100000
        // s, so that movie is still playing when the steps run out.
        OggMovieDescription d = VideoMovie(c.frames, c.fps);
        d.framesPerSecondDenominator = c.fpsDenominator;
        d.audioRate = 22050;
        d.audioSeconds = 3.0;
        MovieTexture& movie = NewMovie(MakeOggMovie(d));
        AudioClip& clip = NewClip();
        clip.Set3D(false);
        movie.SetMovieAudioClip(&clip);
        movie.AfterLoad(kAfterLoadFromDisk);
        AudioSource& source = SourceFor(clip);
        source.Play();
        m_Audio->Update();
        // The case is about movies whose sound is playing, so a missing channel ends the test
        // here.
        ASSERT_NE(movie.GetPlayback().GetAudioChannel(), nullptr);
        movie.Play();
        // At most 120 steps of 0.05 s, 6 s of fake time, twice the length of the two movies that
        // end. The limit also gets the endless one out of the loop.
        for (int step = 0; step < 120 && movie.IsPlaying(); ++step)
        {
            const auto before = std::chrono::steady_clock::now();
            movie.UpdateFrame();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            // A step takes milliseconds; one that waited for the frame would take over a second.
            // Fatal: the next case would wait without end.
            ASSERT_LT(seconds, 0.4) << c.fps << "/" << c.fpsDenominator << " fps, step " << step;
            Pull(22050 / 20);
            Advance(0.05);
        }
        // The loop ends either because the movie stopped or because the steps ran out; this tells
        // the two apart.
        EXPECT_EQ(!movie.IsPlaying(), c.ends) << c.fps << "/" << c.fpsDenominator << " fps";
        if (c.ends)
        {
            EXPECT_EQ(ShownFrame(movie, c.frames), (c.frames - 1) % 8) << "the last frame is shown on a later step";
        }
        source.Stop();
        movie.Stop();
    }
}

TEST_F(MovieSoundTest, AMovieFromADownloadStillArrivingWaitsForEnoughBytesThenPlaysAsTheyArrive)
{
    OggMovieDescription d = VideoMovie(30, 10, 64, 64);
    d.detailed = true;
    d.audioRate = 22050;
    d.audioSeconds = 8.0;
    const std::vector<uint8_t> bytes = MakeOggMovie(d);
    // The file must be well over the 20000 bytes handed out below, or nothing would be left to
    // arrive later.
    ASSERT_GT(bytes.size(), 24000u);
    MovieTestDownload& download = m_Download;
    download.bytes.assign(bytes.begin(), bytes.begin() + 16000);
    download.progress = 16000.0f / float(bytes.size());
    download.eta = 100.0;
    MovieTexture& movie = NewMovie({});
    movie.SetMovieStream(&download);
    EXPECT_EQ(download.references, 1);
    // Setting the stream gave the movie a clip that the test did not create through NewClip. It is
    // recorded here so that the teardown deletes it.
    AudioClip* clip = movie.GetMovieAudioClip();
    ASSERT_NE(clip, nullptr);
    m_Objects.push_back(clip->GetInstanceID());
    // 16000 bytes are under the 16384 needed, so this Play has no effect and the test has to call
    // it again once more have arrived.
    movie.Play();
    EXPECT_FALSE(movie.IsPlaying()) << "fewer than 16384 bytes";
    EXPECT_FALSE(movie.IsReadyToPlay());

    // Replacing the bytes may move them in memory, so a pointer obtained from the download before
    // this no longer holds.
    download.bytes.assign(bytes.begin(), bytes.begin() + 20000);
    movie.Play();
    EXPECT_TRUE(movie.IsPlaying());
    EXPECT_EQ(movie.GetDataWidth(), 64);
    EXPECT_EQ(clip->GetMovie(), &movie.GetPlayback());
    Advance(0.025);
    // Forty steps are 2 s. Running out of the bytes so far must leave the movie playing, with some
    // frames decoded but not the last.
    for (int step = 0; step < 40; ++step)
    {
        movie.UpdateFrame();
        Advance(0.05);
    }
    EXPECT_TRUE(movie.IsPlaying()) << "the end of the bytes so far is not the end of the movie";
    const double before = movie.GetPlayback().GetFrameTime();
    EXPECT_GT(before, 0.0);
    EXPECT_LT(before, 3.0);
    download.bytes = bytes;
    download.done = true;
    download.progress = 1.0f;
    for (int step = 0; step < 80 && movie.IsPlaying(); ++step)
    {
        movie.UpdateFrame();
        Advance(0.05);
    }
    EXPECT_FALSE(movie.IsPlaying());
    // Frame k has the time (k + 1) / 10 s, so the last of the 30 frames, k = 29, has 3.0.
    EXPECT_DOUBLE_EQ(movie.GetPlayback().GetFrameTime(), 3.0) << "the last frame came with the rest";
    EXPECT_GT(download.locks, 0);
    // The movie is deleted by hand so that its release of the download can be checked. The front
    // entry of m_Objects is the movie's ID, as it was created first; the clip's stays for the
    // teardown.
    Object::DeleteObject(&movie);
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), m_Objects.front()));
    EXPECT_EQ(download.references, 0);
}

TEST_F(MovieSoundTest, ADownloadedMovieIsReadyOnceTheRestArrivesBeforePlaybackWouldReachIt)
{
    // No duration tag, video of target bit rate 0, no sound: 1000000 bytes at progress 0.5 make
    // 2000000 bytes at 500000 / 8 bytes per second, 32 seconds.
    std::vector<uint8_t> bytes = MakeOggMovie(VideoMovie(3));
    // The zeros only add size. The real movie stays at the front, so its headers still parse.
    bytes.resize(1000000, 0);
    MovieTestDownload& download = m_Download;
    download.bytes = bytes;
    download.progress = 0.5f;
    MovieTexture& movie = NewMovie({});
    movie.SetMovieStream(&download);
    m_Objects.push_back(movie.GetMovieAudioClip()->GetInstanceID());
    EXPECT_EQ(movie.GetPlayback().GetBitrate(), 0) << "not parsed yet";
    // The bytes arrive in time if the wait is not much longer than the playing time. The two
    // values enclose the limit: 32 s and a tenth more make 35.2, so 35.1 is ready and 35.3 is not.
    download.eta = 35.1;
    EXPECT_TRUE(movie.IsReadyToPlay());
    // Asking whether the movie is ready is what parsed the headers. With a target rate of 0 in the
    // file, the bit rate now reads 500000.
    EXPECT_EQ(movie.GetPlayback().GetBitrate(), 500000);
    download.eta = 35.3;
    EXPECT_FALSE(movie.IsReadyToPlay());
    // A stored movie is ready once its headers parse.
    MovieTexture& stored = NewMovie(MakeOggMovie(VideoMovie(2)));
    // Neither AfterLoad nor Play was called on this movie, so the question itself has to load the
    // headers.
    EXPECT_TRUE(stored.IsReadyToPlay());
    movie.SetMovieStream(nullptr);
}

class MovieBadInputTest : public MovieFixture
{
protected:
    // Rewrites one page of a movie and fixes its checksum.
    static std::vector<uint8_t> EditPage(const std::vector<uint8_t>& file, int serialBeginning, int pageOfStream,
                                         const std::function<void(std::vector<uint8_t>& body)>& edit)
    {
        // A stream is chosen by the order of its beginning pages, counted from 0, and its page by
        // its place among pages with the same serial number. Stream 1, page 1 is thus the second
        // page of the second stream, however the streams are interleaved.
        std::vector<OggPageBytes> pages = SplitOggPages(file);
        int seen = 0;
        std::vector<uint8_t> out;
        int serial = 0;
        for (OggPageBytes& page : pages)
            if (page.beginning && seen++ == serialBeginning)
                serial = page.serial;
        int index = 0;
        for (OggPageBytes& page : pages)
        {
            if (page.serial == serial && index++ == pageOfStream)
            {
                // An Ogg page header has 27 fixed bytes, the last of them the number of segments,
                // then one length byte per segment. With 3 segments the body starts at byte 30.
                const size_t headerLength = 27 + page.bytes[26];
                std::vector<uint8_t> body(page.bytes.begin() + long(headerLength), page.bytes.end());
                // The edit must keep the body's length, because the segment lengths in the header
                // are not rewritten.
                edit(body);
                std::vector<uint8_t> header(page.bytes.begin(), page.bytes.begin() + long(headerLength));
                ogg_page rewritten;
                rewritten.header = header.data();
                rewritten.header_len = long(header.size());
                rewritten.body = body.data();
                rewritten.body_len = long(body.size());
                // The checksum covers header and body and is written into the header, so the
                // header is copied back only after this call. With the old checksum, the Ogg layer
                // would discard the page and the decoder would not meet the edited bytes.
                ogg_page_checksum_set(&rewritten);
                page.bytes = header;
                page.bytes.insert(page.bytes.end(), body.begin(), body.end());
            }
            out.insert(out.end(), page.bytes.begin(), page.bytes.end());
        }
        return out;
    }
};

TEST_F(MovieBadInputTest, BrokenMoviesAreRefusedWithTheirMessages)
{
    OggMovieDescription d = VideoMovie(3);
    d.audioRate = 22050;
    d.audioSeconds = 0.3;
    const std::vector<uint8_t> good = MakeOggMovie(d);
    // Cut after the first page that is no beginning page: the streams are found, their headers not.
    const std::vector<OggPageBytes> pages = SplitOggPages(good);
    // The sum includes that first non-beginning page. The truncated case keeps 10 bytes more,
    // which ends the file inside the next page's header.
    size_t cut = 0;
    for (const OggPageBytes& page : pages)
    {
        cut += page.bytes.size();
        if (!page.beginning)
            break;
    }
    // The plain log goes to the standard output once the player's log setting is known.
    SetPlayerLogSettingQuery([] { return kPlayerLogOff; });
    // Computed filler rather than real random numbers, so each run tests the same bytes.
    std::vector<uint8_t> random(5000);
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = uint8_t(i * 2654435761u >> 13);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* stdoutText;
        const char* stderrText;
        const char* logText;
    };
    // A null text means that this output is not checked, not that it must be empty. The refusal
    // checks in the loop apply to every case.
    const std::vector<Case> cases = {
        {"empty", {}, nullptr, nullptr, nullptr},
        {"not ogg", random, nullptr, nullptr, nullptr},
        {"truncated in the headers", std::vector<uint8_t>(good.begin(), good.begin() + long(cut) + 10), nullptr,
         "End of file while searching for codec headers.", nullptr},
        // The Theora comment header's packet type 0x81 becomes 0x83.
        {"wrong Theora header", EditPage(good, 0, 1, [](std::vector<uint8_t>& b) { b[0] = 0x83; }),
         "Error parsing Theora stream headers; corrupt stream?", nullptr, nullptr},
        {"wrong Vorbis header", EditPage(good, 1, 1, [](std::vector<uint8_t>& b) { b[0] = 0x05; }),
         "Error parsing Vorbis stream headers; corrupt stream?", nullptr, nullptr},
        // A frame of 65535 x 65535 macroblocks with a picture just as large.
        {"absurd picture", EditPage(good, 0, 0,
                                    [](std::vector<uint8_t>& b) {
                                        // In the Theora identification header, bytes 10 to 13 are
                                        // the frame's width and height in macroblocks, followed by
                                        // the picture's width and height as 24-bit big-endian
                                        // numbers. 0x0FFFF0 is 1048560 = 65535 x 16, so the
                                        // picture fits its frame and only the sheer size is left
                                        // to object to.
                                        b[10] = b[11] = b[12] = b[13] = 0xFF;
                                        const uint8_t side[3] = {0x0F, 0xFF, 0xF0};
                                        std::memcpy(&b[14], side, 3);
                                        std::memcpy(&b[17], side, 3);
                                    }),
         nullptr, nullptr, "is not supported; the movie is refused"},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, so that a message from an earlier one cannot satisfy this case's
        // check.
        CapturedLogs().clear();
        MovieTexture& movie = NewMovie(c.bytes);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        movie.AfterLoad(kAfterLoadFromDisk);
        // Play is tried after the failed load as well: it must not start the movie, and its output
        // is captured with the load's.
        movie.Play();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(movie.GetPlayback().IsLoaded()) << c.name;
        EXPECT_FALSE(movie.IsPlaying()) << c.name;
        EXPECT_FALSE(movie.IsReadyToPlay()) << c.name;
        EXPECT_EQ(movie.GetImageBuffer(), nullptr) << c.name;
        // The size is still the default 16, so the refused picture's size was not taken over.
        EXPECT_EQ(movie.GetDataWidth(), 16) << c.name;
        if (c.stdoutText != nullptr)
        {
            EXPECT_NE(out.find(c.stdoutText), std::string::npos) << c.name << ": " << out;
        }
        if (c.stderrText != nullptr)
        {
            EXPECT_NE(err.find(c.stderrText), std::string::npos) << c.name << ": " << err;
        }
        if (c.logText != nullptr)
        {
            EXPECT_TRUE(LogContains(c.logText)) << c.name;
        }
    }
    // The setting is global, so it is taken back before other tests run.
    SetPlayerLogSettingQuery(nullptr);
}

TEST_F(MovieBadInputTest, CorruptDataPacketsAndATruncatedBodyPlayToTheEndWithoutHarm)
{
    const std::vector<uint8_t> good = MakeOggMovie(VideoMovie(6));
    // The mask changes from byte to byte, starting at 0x5A, and leaves a byte as it was only where
    // its low 8 bits are zero, first at index 166. EditPage renews the checksum, so the damaged
    // page still gets through to the decoder.
    std::vector<uint8_t> damaged = EditPage(good, 0, 5, [](std::vector<uint8_t>& b) {
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = uint8_t(b[i] ^ (0x5A + i));
    });
    // Without its last forty bytes the file has no intact closing page, so the movie has to finish
    // without one.
    damaged.resize(damaged.size() - 40);
    MovieTexture& movie = NewMovie(damaged);
    movie.AfterLoad(kAfterLoadFromDisk);
    ASSERT_TRUE(movie.GetPlayback().IsLoaded());
    movie.Play();
    // Six frames last 0.6 s and the steps cover 2 s, so a movie still playing afterwards has
    // missed its end.
    for (int step = 0; step < 40 && movie.IsPlaying(); ++step)
    {
        movie.UpdateFrame();
        Advance(0.05);
    }
    EXPECT_FALSE(movie.IsPlaying());
}
} // namespace
} // namespace MovieTest
