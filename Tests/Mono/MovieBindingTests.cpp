// The MovieTexture script API called from C#: KorvuTests.MovieProbes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Fixtures/OggMovieWriter.h"
#include "Tests/Mono/PhysicsScriptTestSupport.h"

namespace
{
// Adds nothing to the shared script fixture; the name only groups the movie tests.
class MovieBindingTest : public PhysicsScriptTest
{
};

TEST_F(MovieBindingTest, ScriptsPlayPauseStopAndReadAStoredMovie)
{
    OggMovieDescription d;
    d.width = 32;
    d.height = 16;
    // The frames differ only in their first component, which is 60, 100 and 140.
    for (int i = 0; i < 3; ++i)
        d.frames.push_back({uint8_t(60 + 40 * i), 128, 128});
    d.audioRate = 11025;
    d.audioSeconds = 0.3;
    d.vorbisComments = {"DURATION=2.5"};
    const std::vector<uint8_t> bytes = MakeOggMovie(d);
    MovieTexture* movie = static_cast<MovieTexture*>(Object::CreateByClassID(ClassID::MovieTexture));
    AudioClip* clip = static_cast<AudioClip*>(Object::CreateByClassID(ClassID::AudioClip));
    // Data and clip are both set before AfterLoad, the order a movie read from disk would have.
    movie->SetMovieData(bytes.data(), bytes.size());
    movie->SetMovieAudioClip(clip);
    movie->AfterLoad(kAfterLoadFromDisk);
    // An empty string is the result wanted from the probe. The native checks below then read the
    // state it leaves: playing and looping.
    EXPECT_EQ(Probe("MovieProbes", "Control", {GetOrCreateManagedPeer(movie)}), "");
    EXPECT_TRUE(movie->IsPlaying());
    EXPECT_TRUE(movie->GetLoop());
    Object::DeleteObject(movie);
    Object::DeleteObject(clip);
}
} // namespace
