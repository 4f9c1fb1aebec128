// Movie decoding: CPU per frame of a 640 x 360 Theora movie, decoded with libtheora's legacy
// interface alone, converted from Y'CbCr to ARGB32 alone, and both as the movie playback does them.
// The conversion is table look-ups two rows and two columns at a time; it should cost no more than
// 1.5 times the decode of the same frame. Prints the ratios after the run.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <ogg/ogg.h>
#include <theora/theora.h>

#include "Benchmarks/RatioReporter.h"
#include "Runtime/Graphics/MoviePlayback.h"
#include "Tests/Fixtures/OggMovieWriter.h"

namespace
{
constexpr int kMovieBenchWidth = 640;
constexpr int kMovieBenchHeight = 360;

// The Theora packets of a generated movie: three headers, then one per frame.
struct MovieBenchPackets
{
    std::vector<std::vector<uint8_t>> packets;
    std::vector<int64_t> granules;

    MovieBenchPackets()
    {
        OggMovieDescription d;
        d.width = kMovieBenchWidth;
        d.height = kMovieBenchHeight;
        d.framesPerSecond = 30;
        d.detailed = true;
        d.videoBitrate = 1500000;
        for (int i = 0; i < 60; ++i)
            d.frames.push_back({0, 128, 128});
        const std::vector<uint8_t> file = MakeOggMovie(d);
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        char* buffer = ogg_sync_buffer(&sync, long(file.size()));
        std::memcpy(buffer, file.data(), file.size());
        ogg_sync_wrote(&sync, long(file.size()));
        ogg_stream_state stream;
        bool streamReady = false;
        ogg_page page;
        while (ogg_sync_pageout(&sync, &page) > 0)
        {
            if (!streamReady)
            {
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                streamReady = true;
            }
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            while (ogg_stream_packetout(&stream, &packet) > 0)
            {
                packets.emplace_back(packet.packet, packet.packet + packet.bytes);
                granules.push_back(packet.granulepos);
            }
        }
        if (streamReady)
            ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }

    ogg_packet Packet(size_t index) const
    {
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char*>(packets[index].data());
        packet.bytes = long(packets[index].size());
        packet.b_o_s = index == 0;
        packet.granulepos = granules[index];
        packet.packetno = int64_t(index);
        return packet;
    }
};

const MovieBenchPackets& MovieBenchData()
{
    static const MovieBenchPackets data;
    return data;
}

// A legacy decoder over the packets, restarted (outside the timing) at the end of the movie.
class MovieBenchDecoder
{
public:
    MovieBenchDecoder() { Start(); }
    ~MovieBenchDecoder() { Stop(); }

    // Decodes the next frame into yuv; false when the movie ended (the decoder restarted).
    bool Next(yuv_buffer& yuv)
    {
        const MovieBenchPackets& data = MovieBenchData();
        if (m_Next >= data.packets.size())
            return false;
        ogg_packet packet = data.Packet(m_Next++);
        theora_decode_packetin(&m_State, &packet);
        return theora_decode_YUVout(&m_State, &yuv) == 0;
    }
    void Restart()
    {
        Stop();
        Start();
    }
    const theora_info& Info() const { return m_Info; }

private:
    void Start()
    {
        const MovieBenchPackets& data = MovieBenchData();
        theora_info_init(&m_Info);
        theora_comment_init(&m_Comment);
        for (size_t i = 0; i < 3; ++i)
        {
            ogg_packet packet = data.Packet(i);
            theora_decode_header(&m_Info, &m_Comment, &packet);
        }
        theora_decode_init(&m_State, &m_Info);
        m_Next = 3;
    }
    void Stop()
    {
        theora_clear(&m_State);
        theora_comment_clear(&m_Comment);
        theora_info_clear(&m_Info);
    }

    theora_info m_Info;
    theora_comment m_Comment;
    theora_state m_State;
    size_t m_Next = 3;
};

struct MovieBenchBuffer
{
    // The pixel buffer of a 640 x 360 picture: 641 x 361 pixels with a spare row in front.
    std::vector<uint32_t> storage = std::vector<uint32_t>(size_t(kMovieBenchWidth + 1) * (kMovieBenchHeight + 2), 255u);
    uint8_t* Pixels() { return reinterpret_cast<uint8_t*>(storage.data() + kMovieBenchWidth + 1); }
};

void ConvertMovieBenchFrame(const yuv_buffer& yuv, const theora_info& info, MovieBenchBuffer& buffer)
{
    MoviePlayback::ConvertPicture(yuv, int(info.frame_width), int(info.frame_height), int(info.offset_x),
                                  int(info.offset_y), buffer.Pixels(), (kMovieBenchWidth + 1) * 4, kMovieBenchWidth + 1);
}

void BM_TheoraDecodeFrame(benchmark::State& state)
{
    MovieBenchDecoder decoder;
    yuv_buffer yuv;
    for (auto _ : state)
    {
        if (!decoder.Next(yuv))
        {
            state.PauseTiming();
            decoder.Restart();
            state.ResumeTiming();
            decoder.Next(yuv);
        }
        benchmark::DoNotOptimize(yuv.y);
    }
}
BENCHMARK(BM_TheoraDecodeFrame)->Unit(benchmark::kMicrosecond);

void BM_MovieConvertFrame(benchmark::State& state)
{
    MovieBenchDecoder decoder;
    yuv_buffer yuv;
    decoder.Next(yuv);
    MovieBenchBuffer buffer;
    for (auto _ : state)
    {
        ConvertMovieBenchFrame(yuv, decoder.Info(), buffer);
        benchmark::DoNotOptimize(buffer.storage.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MovieConvertFrame)->Unit(benchmark::kMicrosecond);

void BM_MovieDecodeAndConvertFrame(benchmark::State& state)
{
    MovieBenchDecoder decoder;
    yuv_buffer yuv;
    MovieBenchBuffer buffer;
    for (auto _ : state)
    {
        if (!decoder.Next(yuv))
        {
            state.PauseTiming();
            decoder.Restart();
            state.ResumeTiming();
            decoder.Next(yuv);
        }
        ConvertMovieBenchFrame(yuv, decoder.Info(), buffer);
        benchmark::DoNotOptimize(buffer.storage.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MovieDecodeAndConvertFrame)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("colour conversion / libtheora decode (per 640x360 frame)", "BM_MovieConvertFrame",
                        "BM_TheoraDecodeFrame");
    reporter.PrintRatio("decode and convert / libtheora decode", "BM_MovieDecodeAndConvertFrame", "BM_TheoraDecodeFrame");
    benchmark::Shutdown();
    return 0;
}
