// Decompressing a 50 MB web stream: BM_WebStreamDecompress feeds the whole stream to a WebStream
// at once and runs simulated frames on the main thread (UpdateWebStreams, then 1 ms for the rest
// of the frame) until the stream is complete and its level ready; BM_XzDecompress runs
// `xz --format=lzma -d` on the same compressed body (a valid .lzma file), output to /dev/null.
// The ratio of the two times is printed after the run; the web stream's frame times (the time
// UpdateWebStreams takes per frame) are reported as counters, to show that decoding on the
// stream's own thread leaves the main thread's frames unaffected.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Benchmarks/RatioReporter.h"
#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Fixtures/WebStreamWriter.h"

extern char** environ;

namespace
{
constexpr size_t kPayloadSize = 50u << 20;
constexpr double kRestOfFrameSeconds = 0.001;

struct Fixture
{
    std::vector<uint8_t> stream;
    size_t headerSize = 0;
    std::string bodyPath; // the compressed body alone, for xz
};

const Fixture& GetFixture()
{
    static Fixture fixture = [] {
        Fixture f;
        WebStreamFixture description;
        description.files = {{"BuildPlayer-payload", MakeWebStreamPayload(kPayloadSize, 11)}};
        description.body.preset = 1;
        f.stream = BuildWebStream(description);
        WebStreamHeader header;
        ParseWebStreamHeader(header, f.stream.data(), f.stream.data() + f.stream.size());
        f.headerSize = header.headerSize;

        char path[] = "/tmp/korvu_webstream_bench_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0 || write(fd, f.stream.data() + f.headerSize, f.stream.size() - f.headerSize) !=
                          ssize_t(f.stream.size() - f.headerSize))
        {
            fprintf(stderr, "could not write the body file\n");
            exit(1);
        }
        close(fd);
        f.bodyPath = path;
        static std::string removeAtExit = path;
        atexit([] { unlink(removeAtExit.c_str()); });
        return f;
    }();
    return fixture;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void BM_WebStreamDecompress(benchmark::State& state)
{
    const Fixture& fixture = GetFixture();
    std::vector<double> frames;
    bool failed = false;
    for (auto _ : state)
    {
        WebStream* stream = new WebStream(nullptr, 0);
        stream->Retain();
        stream->AddData(fixture.stream.data(), fixture.stream.size(), true);
        while (stream->GetLevelsReady() < 1 && stream->GetError() == nullptr)
        {
            const auto start = std::chrono::steady_clock::now();
            UpdateWebStreams();
            frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            Thread::Sleep(kRestOfFrameSeconds);
        }
        failed |= stream->GetError() != nullptr;
        stream->Release();
    }
    if (failed)
        state.SkipWithError("the web stream failed to decompress");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadSize));
    state.counters["frame_p50_ms"] = Percentile(frames, 0.50);
    state.counters["frame_p99_ms"] = Percentile(frames, 0.99);
    state.counters["frame_max_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
}
BENCHMARK(BM_WebStreamDecompress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_XzDecompress(benchmark::State& state)
{
    const Fixture& fixture = GetFixture();
    bool failed = false;
    for (auto _ : state)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::string path = fixture.bodyPath;
        char* argv[] = {const_cast<char*>("xz"), const_cast<char*>("--format=lzma"), const_cast<char*>("-d"),
                        const_cast<char*>("-c"), path.data(), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, "xz", &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = true;
        posix_spawn_file_actions_destroy(&actions);
    }
    if (failed)
        state.SkipWithError("xz failed (is xz-utils installed?)");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadSize));
}
BENCHMARK(BM_XzDecompress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("web stream / xz --format=lzma -d", "BM_WebStreamDecompress/iterations:3/real_time",
                        "BM_XzDecompress/iterations:3/real_time");
    benchmark::Shutdown();
    return 0;
}
