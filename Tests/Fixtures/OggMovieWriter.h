#pragma once
// Ogg movies for tests, benchmarks and the fuzz corpus, written with libtheora's and libvorbis's own
// encoders: frames of one known Y'CbCr colour each (or a pattern), and a sine tone.

#include <cstdint>
#include <string>
#include <vector>

struct MovieFrameColour
{
    uint8_t y, cb, cr;
};

struct OggMovieDescription
{
    // Video: a picture of width x height (0 x 0: no video stream), the frames at the rate.
    int width = 32;
    int height = 16;
    int framesPerSecond = 10;
    // The rate is framesPerSecond / framesPerSecondDenominator.
    int framesPerSecondDenominator = 1;
    std::vector<MovieFrameColour> frames;
    // When set, every frame's top picture row pair is this colour instead (the picture's
    // orientation shows).
    bool markTopRows = false;
    MovieFrameColour topRowsColour{0, 128, 128};
    // When set, frames carry a moving gradient with noise instead of flat colours (the decoder
    // works as on real footage).
    bool detailed = false;
    // Sound: a tone of the frequency and amplitude (rate 0: no sound stream).
    int audioRate = 0;
    int audioChannels = 1;
    double audioSeconds = 0.0;
    double toneHz = 440.0;
    double toneAmplitude = 0.5;
    // Comments such as "DURATION=12.5".
    std::vector<std::string> theoraComments;
    std::vector<std::string> vorbisComments;
    int videoBitrate = 0;
};

std::vector<uint8_t> MakeOggMovie(const OggMovieDescription& description);
// The pages of one stream of a movie only (for tests that break the structure).
struct OggPageBytes
{
    std::vector<uint8_t> bytes;
    int serial = 0;
    bool beginning = false;
};
std::vector<OggPageBytes> SplitOggPages(const std::vector<uint8_t>& file);
