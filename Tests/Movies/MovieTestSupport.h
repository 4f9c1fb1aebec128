#pragma once
// Fixtures of the movie tests: a fake real-time clock behind the time manager, the audio manager on
// the buffer output, the log captured, generated movies and a download whose bytes arrive when the
// test says.

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/OggMovieWriter.h"

namespace MovieTest
{
inline double& FakeNow()
{
    static double now = 100.0;
    return now;
}
inline double FakeClock() { return FakeNow(); }
inline void FakeSleep(double) {}

// Colours that survive the encoder exactly enough and convert to distinct RGB.
inline MovieFrameColour FrameColour(int index)
{
    static const MovieFrameColour colours[] = {
        {81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}, {170, 166, 16}, {106, 202, 222},
        {60, 128, 128}, {200, 128, 128},
    };
    return colours[index % 8];
}

// The ARGB32 bytes R, G, B the conversion gives a colour.
struct MovieRGB
{
    int r, g, b;
};
MovieRGB ExpectedRGB(MovieFrameColour colour);

// A download whose bytes the test hands over piece by piece.
class MovieTestDownload : public WWW
{
public:
    MovieTestDownload() : WWW() {}
    void Retain() override { ++references; }
    void Release() override { --references; }
    const uint8_t* GetData() override { return bytes.data(); }
    const uint8_t* GetPartialData() const override { return bytes.data(); }
    size_t GetSize() override { return bytes.size(); }
    size_t GetPartialSize() const override { return reportedSize != 0 ? reportedSize : bytes.size(); }
    double GetETA() const override { return eta; }
    void LockPartialData() override
    {
        lock.lock();
        ++locks;
    }
    void UnlockPartialData() override { lock.unlock(); }
    void Cancel() override {}
    bool IsDone() const override { return done; }
    float GetProgress() const override { return progress; }
    float GetUploadProgress() const override { return 1.0f; }
    const char* GetError() override { return nullptr; }
    std::string GetUrl() const override { return "http://127.0.0.1/movie.ogv"; }
    bool HasDownloadedOrMayBlock() override { return done; }
    void BlockUntilDone() override {}
    WWWType GetType() const override { return kWWWTypeDirect; }

    std::vector<uint8_t> bytes;
    size_t reportedSize = 0;
    float progress = 0.0f;
    double eta = 0.0;
    bool done = false;
    int references = 0;
    int locks = 0;
    std::mutex lock;
};

class MovieFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Advances the fake clock.
    void Advance(double seconds) { FakeNow() += seconds; }
    double Now() const { return FakeNow() - 100.0; }
    MovieTexture& NewMovie(const std::vector<uint8_t>& bytes, bool loop = false);
    AudioClip& NewClip();
    // The pixel (x, y) of the movie's buffer (row 0 the bottom of the picture).
    MovieRGB Pixel(const MovieTexture& movie, int x, int y) const;
    // Index of the frame colour the pixel shows; -1 for black, -2 for anything else.
    int ShownFrame(const MovieTexture& movie, int frameCount) const;
    bool LogContains(const std::string& text) const;
    std::vector<float> Pull(unsigned frames);

    TimeManager* m_Time = nullptr;
    AudioManager* m_Audio = nullptr;
    std::vector<InstanceID> m_Objects;
};

OggMovieDescription VideoMovie(int frames, int fps = 10, int width = 32, int height = 16);
} // namespace MovieTest
