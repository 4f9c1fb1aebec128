#pragma once
// Ogg Vorbis files for tests and benchmarks, encoded with libvorbisenc.

#include <cstdint>
#include <vector>

// One logical stream of mono samples at the rate (variable bit rate, quality 0.5); empty when the
// encoder refuses the rate.
std::vector<uint8_t> MakeOggVorbis(const std::vector<float>& mono, int rate);
