// Movie playback: the colour conversion, frames at their times on the real-time movie clock (late
// frames skipped, stalls limited to 0.1-second steps), durations from the streams' tags, looping,
// stopping and pausing, sound-only and video-only movies, and movies from a download that is still
// arriving.

#include <cmath>

#include "Tests/Movies/MovieTestSupport.h"

namespace MovieTest
{
namespace
{
// A yuv_buffer over planes of one colour each (4:2:0), with a picture offset.
struct MovieConversionPlanes
{
    std::vector<uint8_t> y, u, v;
    yuv_buffer buffer{};

    MovieConversionPlanes(int width, int height, MovieFrameColour colour)
        : y(size_t(width) * height, colour.y), u(size_t(width / 2) * (height / 2), colour.cb), v(u.size(), colour.cr)
    {
        buffer.y_width = width;
        buffer.y_height = height;
        buffer.y_stride = width;
        buffer.uv_width = width / 2;
        buffer.uv_height = height / 2;
        buffer.uv_stride = width / 2;
        buffer.y = y.data();
        buffer.u = u.data();
        buffer.v = v.data();
    }
};

TEST(MovieConversionTest, KnownColoursConvertToTheirRGB)
{
    struct Case
    {
        MovieFrameColour yuv;
        MovieRGB rgb;
    };
    const Case cases[] = {
        {{16, 128, 128}, {0, 0, 0}},
        {{235, 128, 128}, {254, 254, 254}},
        {{255, 128, 128}, {255, 255, 255}},
        {{81, 90, 240}, {254, 0, 0}},
    };
    for (const Case& c : cases)
    {
        MovieConversionPlanes planes(16, 16, c.yuv);
        std::vector<uint32_t> out(16 * 16, 255u);
        MoviePlayback::ConvertPicture(planes.buffer, 16, 16, 0, 0, reinterpret_cast<uint8_t*>(out.data()), 16 * 4, 16);
        const uint8_t* pixel = reinterpret_cast<const uint8_t*>(&out[5 * 16 + 7]);
        EXPECT_EQ(pixel[0], 255) << "alpha stays";
        EXPECT_EQ(pixel[1], c.rgb.r) << int(c.yuv.y);
        EXPECT_EQ(pixel[2], c.rgb.g) << int(c.yuv.y);
        EXPECT_EQ(pixel[3], c.rgb.b) << int(c.yuv.y);
    }
}

TEST(MovieConversionTest, PictureRowsAreFlippedAndAnOddPictureWritesOnlyTheSpareRowAndEdgeColumn)
{
    // A 5 x 3 picture at offset (2, 2) of 16 x 16 planes whose rows carry their own luma.
    MovieConversionPlanes planes(16, 16, {16, 128, 128});
    for (int row = 0; row < 16; ++row)
        std::fill(planes.y.begin() + row * 16, planes.y.begin() + row * 16 + 16, uint8_t(16 + row * 10));
    // The buffer of a 5 x 3 picture: 6 x 4 with one spare row in front; canary everywhere.
    const int bufferWidth = 6, bufferHeight = 4;
    std::vector<uint32_t> storage(size_t(bufferWidth) * (bufferHeight + 1), 0xDEADBEEFu);
    uint8_t* buffer = reinterpret_cast<uint8_t*>(storage.data() + bufferWidth);
    MoviePlayback::ConvertPicture(planes.buffer, 5, 3, 2, 2, buffer, bufferWidth * 4, bufferWidth);
    auto lumaOf = [&](int bufferRow, int column) {
        return reinterpret_cast<const uint8_t*>(storage.data() + (bufferRow + 1) * bufferWidth + column)[1];
    };
    auto grey = [](int planeRow) { return std::clamp((298 * (16 + planeRow * 10) - 4768) >> 8, 0, 255); };
    // Picture row 0 (plane row 2) is the top: buffer row 2.
    EXPECT_EQ(lumaOf(2, 0), grey(2));
    EXPECT_EQ(lumaOf(1, 0), grey(3));
    EXPECT_EQ(lumaOf(0, 0), grey(4));
    // The odd height's extra row lands in the spare row, the odd width's extra pixel in the edge column.
    EXPECT_EQ(lumaOf(-1, 0), grey(5));
    EXPECT_NE(storage[size_t(bufferWidth) * 3 + 5], 0xDEADBEEFu);
    // The row above the picture (buffer row 3, the edge row) is left to the edge copy.
    EXPECT_EQ(storage[size_t(bufferWidth) * 4], 0xDEADBEEFu);
}

class MoviePlaybackTest : public MovieFixture
{
};

TEST_F(MoviePlaybackTest, FramesAppearAtTheirTimesOnTheMovieClock)
{
    MovieTexture& movie = NewMovie(MakeOggMovie(VideoMovie(6)));
    movie.AfterLoad(kAfterLoadFromDisk);
    ASSERT_TRUE(movie.GetPlayback().IsLoaded());
    ASSERT_EQ(movie.GetDataWidth(), 32);
    ASSERT_EQ(movie.GetDataHeight(), 16);
    movie.Play();
    // Frame k is due at (k + 1) / 10 s. Readings at 0.025, 0.075, 0.125 ... (off the frame times).
    Advance(0.025);
    std::vector<int> shown;
    for (int step = 0; step < 16; ++step)
    {
        movie.UpdateFrame();
        shown.push_back(ShownFrame(movie, 6));
        Advance(0.05);
    }
    const std::vector<int> expected = {-1, -1, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 5, 5};
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(movie.IsPlaying()) << "stopped at its end";
}

TEST_F(MoviePlaybackTest, ALateMovieSkipsFramesAndAStallAdvancesTheClockByOneStep)
{
    // 20 frames per second read every 0.1 s: frames whose time passed are decoded, never shown.
    MovieTexture& movie = NewMovie(MakeOggMovie(VideoMovie(8, 20)));
    movie.AfterLoad(kAfterLoadFromDisk);
    movie.Play();
    Advance(0.025);
    std::vector<int> shown;
    for (int step = 0; step < 5; ++step)
    {
        movie.UpdateFrame();
        shown.push_back(ShownFrame(movie, 8));
        Advance(0.1);
    }
    EXPECT_EQ(shown, (std::vector<int>{-1, 0, 0, 4, 4}));

    MoviePlayback& playback = movie.GetPlayback();
    const double before = playback.GetMovieTime(false);
    Advance(2.0);
    const double afterStall = playback.GetMovieTime(false);
    EXPECT_NEAR(afterStall - before, 0.1, 1e-9);
    Advance(0.04);
    EXPECT_NEAR(playback.GetMovieTime(false) - afterStall, 0.04, 1e-9) << "the clock goes on from where it was";
}

TEST_F(MoviePlaybackTest, TheDurationComesFromEitherStreamsTagAndVorbisWins)
{
    struct Case
    {
        std::vector<std::string> theora, vorbis;
        float duration;
    };
    const Case cases[] = {
        {{"DURATION=3.5"}, {}, 3.5f},
        {{}, {"DURATION=12.5"}, 12.5f},
        {{"DURATION=3.5"}, {"DURATION=12.5"}, 12.5f},
        {{}, {"duration=12.5"}, -1.0f},
        {{"TITLE=x"}, {"DURATIONS=2"}, -1.0f},
    };
    for (const Case& c : cases)
    {
        OggMovieDescription d = VideoMovie(2);
        d.audioRate = 22050;
        d.audioSeconds = 0.2;
        d.theoraComments = c.theora;
        d.vorbisComments = c.vorbis;
        MoviePlayback playback;
        const std::vector<uint8_t> bytes = MakeOggMovie(d);
        ASSERT_TRUE(playback.LoadMoveData(bytes.data(), int(bytes.size())));
        EXPECT_FLOAT_EQ(playback.GetDuration(), c.duration);
    }
}

TEST_F(MoviePlaybackTest, AMovieLoopsOrStopsAtItsEndAndStopRewinds)
{
    MovieTexture& looping = NewMovie(MakeOggMovie(VideoMovie(3)), true);
    looping.AfterLoad(kAfterLoadFromDisk);
    MovieTexture& once = NewMovie(MakeOggMovie(VideoMovie(3)), false);
    once.AfterLoad(kAfterLoadFromDisk);
    looping.Play();
    once.Play();
    Advance(0.025);
    std::vector<int> loopShown, onceShown;
    for (int step = 0; step < 20; ++step)
    {
        UpdateVideoTextures();
        loopShown.push_back(ShownFrame(looping, 3));
        onceShown.push_back(ShownFrame(once, 3));
        Advance(0.05);
    }
    EXPECT_TRUE(looping.IsPlaying());
    EXPECT_FALSE(once.IsPlaying());
    // The looping movie shows its first frame again after its last one.
    const auto lastFrame = std::find(loopShown.begin(), loopShown.end(), 2);
    ASSERT_NE(lastFrame, loopShown.end());
    EXPECT_NE(std::find(lastFrame, loopShown.end(), 0), loopShown.end());
    EXPECT_EQ(onceShown.back(), 2) << "the last frame stays";
    // A finished movie played again finds its end at once; stopped and played it starts over.
    once.Play();
    once.UpdateFrame();
    EXPECT_FALSE(once.IsPlaying());
    once.Stop();
    once.Play();
    std::vector<int> again;
    for (int step = 0; step < 4; ++step)
    {
        Advance(0.05);
        once.UpdateFrame();
        again.push_back(ShownFrame(once, 3));
    }
    EXPECT_EQ(again[0], 2) << "the texture keeps its last picture until the first frame is due";
    EXPECT_EQ(again[2], 0);
}

TEST_F(MoviePlaybackTest, APausedMovieResumesWhereItPaused)
{
    MovieTexture& movie = NewMovie(MakeOggMovie(VideoMovie(8)));
    movie.AfterLoad(kAfterLoadFromDisk);
    movie.Play();
    Advance(0.025);
    for (int step = 0; step < 5; ++step)
    {
        movie.UpdateFrame();
        Advance(0.05);
    }
    ASSERT_EQ(ShownFrame(movie, 8), 1);
    movie.Pause();
    EXPECT_FALSE(movie.IsPlaying());
    Advance(5.0);
    movie.UpdateFrame();
    EXPECT_EQ(ShownFrame(movie, 8), 1) << "nothing moves while paused";
    movie.Play();
    std::vector<int> shown;
    for (int step = 0; step < 4; ++step)
    {
        movie.UpdateFrame();
        shown.push_back(ShownFrame(movie, 8));
        Advance(0.05);
    }
    // The clock moves by one 0.1-s step across the pause, not by the five seconds: the frame due
    // within that step passes as a late one would, and the next follows.
    EXPECT_EQ(shown, (std::vector<int>{1, 1, 3, 3}));
}

TEST_F(MoviePlaybackTest, AVideoOnlyMovieRunsWithoutAClipAndASoundOnlyMovieNeverReportsAFrame)
{
    OggMovieDescription d;
    d.width = 0;
    d.height = 0;
    d.audioRate = 22050;
    d.audioSeconds = 1.0;
    const std::vector<uint8_t> bytes = MakeOggMovie(d);
    MovieTexture& movie = NewMovie(bytes);
    AudioClip& clip = NewClip();
    movie.SetMovieAudioClip(&clip);
    movie.AfterLoad(kAfterLoadFromDisk);
    MoviePlayback& playback = movie.GetPlayback();
    ASSERT_TRUE(playback.IsLoaded());
    EXPECT_FALSE(playback.HasVideo());
    EXPECT_EQ(playback.GetMovieWidth(), 0);
    EXPECT_EQ(clip.GetMovie(), &playback);
    EXPECT_EQ(clip.GetFrequency(), 22050);
    EXPECT_EQ(clip.GetChannelCount(), 1);
    EXPECT_NE(clip.GetSound(), nullptr);
    // The texture is sized from the picture, 0 x 0 without one, with nothing to hold or sample.
    EXPECT_EQ(movie.GetImageBuffer(), nullptr) << "no picture, no buffer";
    EXPECT_EQ(movie.GetDataWidth(), 0);
    EXPECT_EQ(movie.GetDataHeight(), 0);
    EXPECT_EQ(movie.GetMemorySize(), 0);
    EXPECT_EQ(movie.GetUVScaleX(), 0.0f);
    EXPECT_EQ(movie.GetUVScaleY(), 0.0f);
    movie.UploadTextureData();
    movie.Play();
    for (int step = 0; step < 10; ++step)
    {
        EXPECT_FALSE(playback.Update());
        Advance(0.05);
    }
}

TEST_F(MoviePlaybackTest, ThePicturesTopIsTheBuffersTopRowAndTheEdgesRepeatTheLastColumnAndRow)
{
    OggMovieDescription d = VideoMovie(2, 10, 21, 13);
    d.markTopRows = true;
    d.topRowsColour = {235, 128, 128};
    MovieTexture& movie = NewMovie(MakeOggMovie(d));
    movie.AfterLoad(kAfterLoadFromDisk);
    ASSERT_EQ(movie.GetPaddedWidth(), 22);
    ASSERT_EQ(movie.GetPaddedHeight(), 14);
    movie.Play();
    Advance(0.025);
    for (int step = 0; step < 3; ++step)
    {
        movie.UpdateFrame();
        Advance(0.05);
    }
    const MovieRGB top = Pixel(movie, 3, 12);
    EXPECT_NEAR(top.r, 254, 3);
    EXPECT_NEAR(top.g, 254, 3);
    const MovieRGB bottom = Pixel(movie, 3, 0);
    const MovieRGB expected = ExpectedRGB(FrameColour(0));
    EXPECT_NEAR(bottom.r, expected.r, 4);
    EXPECT_NEAR(bottom.b, expected.b, 4);
    // The edge row (13) repeats the top row, the edge column (21) the last column, in every row.
    const uint32_t* buffer = movie.GetImageBuffer();
    for (int x = 0; x < 22; ++x)
        EXPECT_EQ(buffer[13 * 22 + x], buffer[12 * 22 + x]) << x;
    for (int y = 0; y < 14; ++y)
        EXPECT_EQ(buffer[y * 22 + 21], buffer[y * 22 + 20]) << y;
}
} // namespace
} // namespace MovieTest
