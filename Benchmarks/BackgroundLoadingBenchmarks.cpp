// Loading 50,000 small objects in the background while the main thread runs simulated frames (one
// UpdateLoading call, then 1 ms for the rest of the frame), against loading the same objects
// synchronously on the main thread. Two background forms:
// - BM_BackgroundPreload/<priority>: the objects are an asset file's preload list, integrated a
//   share per frame within the budget of the loading thread's priority;
// - BM_BackgroundLevel: the objects are an additive level, integrated at once in the frame of the
//   level's main-thread step.
// Each reports the time UpdateLoading takes per frame (percentiles and maximum, in ms) as counters,
// and a histogram of those frame times is printed after the run, with the ratio of each
// background load's total time to the synchronous load's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Benchmarks/RatioReporter.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Fixtures/SerializedFileWriter.h"

namespace
{
constexpr int kObjects = 50000;
constexpr double kRestOfFrameSeconds = 0.001;

// While the fixture files are written: every reference names an object of the file itself, ID =
// 2 x path ID.
class SameFileReferences : public ObjectPersistence
{
public:
    SameFileReferences() { SetObjectPersistence(this); }
    ~SameFileReferences() override { SetObjectPersistence(nullptr); }
    Object* LoadFromDisk(InstanceID) override { return nullptr; }
    Object* LoadFromDiskThreaded(InstanceID) override { return nullptr; }
    void ForgetObject(InstanceID, int) override {}
    bool IsObjectAvailable(InstanceID) override { return false; }
    InstanceID LocalIdentifierToInstanceID(int, LocalIdentifierInFile pathID) override { return InstanceID(2 * pathID); }
    void InstanceIDToLocalIdentifier(InstanceID id, int& fileID, LocalIdentifierInFile& pathID) override
    {
        fileID = 0;
        pathID = id / 2;
    }
};

// Writes "assets" (a preload list at path ID 1 naming the objects at path IDs 2 ...) and "level"
// (the objects at path IDs 1 ...) once into a temporary folder, the base folder of relative paths.
void EnsureFixtureFiles()
{
    static bool done = [] {
        EnsureSerializedFileTestClasses();
        std::string pattern = "/tmp/korvu_bgload_bench_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        static std::string folder = mkdtemp(buffer.data());
        SetBaseFolder(folder);
        atexit([] { DeletePath(folder); });

        SameFileReferences mapping;
        SerializedFileTestLeaf leaf(DefaultMemoryLabel(), kCreateObjectDefault);
        SerializedFileWriter assets;
        PreloadData preload(DefaultMemoryLabel(), kCreateObjectDefault);
        for (int i = 0; i < kObjects; i++)
            preload.m_Assets.push_back(PPtr<Object>(2 * (i + 2)));
        assets.AddObject(preload, 1);
        SerializedFileWriter level;
        for (int i = 0; i < kObjects; i++)
        {
            leaf.m_Value = i;
            assets.AddObject(leaf, i + 2);
            level.AddObject(leaf, i + 1);
        }
        assets.WriteFiles(folder + "/assets");
        level.WriteFiles(folder + "/level");
        return true;
    }();
    (void)done;
}

// Frame times per benchmark, in milliseconds, over all iterations.
std::map<std::string, std::vector<double>>& FrameTimes()
{
    static std::map<std::string, std::vector<double>> times;
    return times;
}

// Frames until the operation is done; the one after it completes the operation.
void RunFrames(AsyncOperation& operation, int priority, std::vector<double>& frames, int& frameCount)
{
    PreloadManager& preload = GetPreloadManager();
    for (bool first = true; !operation.IsDone(); first = false)
    {
        auto start = std::chrono::steady_clock::now();
        preload.UpdateLoading();
        frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        frameCount++;
        // The loading thread starts at below-normal priority; the game may raise it afterwards.
        if (first)
            preload.SetThreadPriority(priority);
        Thread::Sleep(kRestOfFrameSeconds);
    }
    preload.UpdateLoading();
}

void DeleteLoadedObjects()
{
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(ClassID::Object, &objects);
    for (Object* object : objects)
        Object::DeleteObject(object);
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5))];
}

void ReportFrames(benchmark::State& state, const std::string& name, const std::vector<double>& frames, int frameCount)
{
    state.counters["frames"] = benchmark::Counter(double(frameCount), benchmark::Counter::kAvgIterations);
    state.counters["frame_p50_ms"] = Percentile(frames, 0.50);
    state.counters["frame_p90_ms"] = Percentile(frames, 0.90);
    state.counters["frame_p99_ms"] = Percentile(frames, 0.99);
    state.counters["frame_max_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    FrameTimes()[name] = frames;
}

template<class Load>
void RunBackgroundLoad(benchmark::State& state, const std::string& name, int priority, Load load)
{
    EnsureFixtureFiles();
    std::vector<double> frames;
    int frameCount = 0;
    bool incomplete = false;
    for (auto _ : state)
    {
        {
            StandalonePersistentManager manager(2);
            AsyncOperation* operation = load();
            RunFrames(*operation, priority, frames, frameCount);
            operation->Release();
            state.PauseTiming();
            if (Object::FindAllDerivedObjects(SerializedFileTestLeaf::kClassID, nullptr) != kObjects)
                incomplete = true;
            DeletePreloadManager();
        }
        DeleteLoadedObjects();
        state.ResumeTiming();
    }
    if (incomplete)
        state.SkipWithError("not every object was loaded");
    ReportFrames(state, name, frames, frameCount);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_BackgroundPreload(benchmark::State& state)
{
    int priority = int(state.range(0));
    RunBackgroundLoad(state, "BM_BackgroundPreload/" + std::to_string(priority), priority, [] { return LoadLevelAsync("", "assets", -1, 0, false); });
}
BENCHMARK(BM_BackgroundPreload)
    ->Arg(Thread::kLowestPriority)
    ->Arg(Thread::kBelowNormalPriority)
    ->Arg(Thread::kHighestPriority)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_BackgroundLevel(benchmark::State& state)
{
    RunBackgroundLoad(state, "BM_BackgroundLevel", Thread::kBelowNormalPriority,
                      [] { return LoadLevelAsync("level", "", 1, LevelLoadOperation::kLoadAdditive, false); });
}
BENCHMARK(BM_BackgroundLevel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SynchronousLoad(benchmark::State& state)
{
    EnsureFixtureFiles();
    bool incomplete = false;
    for (auto _ : state)
    {
        {
            StandalonePersistentManager manager(2);
            for (int i = 1; i <= kObjects; i++)
                benchmark::DoNotOptimize(Object::LoadByInstanceID(manager.GetInstanceIDFromPath("level", i)));
            state.PauseTiming();
            if (Object::FindAllDerivedObjects(SerializedFileTestLeaf::kClassID, nullptr) != kObjects)
                incomplete = true;
        }
        DeleteLoadedObjects();
        state.ResumeTiming();
    }
    if (incomplete)
        state.SkipWithError("not every object was loaded");
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_SynchronousLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Frame counts per bucket: < 1 ms, 1-2, 2-4, ... 32-64, >= 64.
void PrintHistogram(const std::string& name, const std::vector<double>& frames)
{
    const double edges[] = {1, 2, 4, 8, 16, 32, 64};
    int counts[8] = {};
    for (double ms : frames)
        counts[std::upper_bound(std::begin(edges), std::end(edges), ms) - std::begin(edges)]++;
    printf("%s frame times:", name.c_str());
    const char* labels[] = {"<1", "1-2", "2-4", "4-8", "8-16", "16-32", "32-64", ">=64"};
    for (int i = 0; i < 8; i++)
        printf(" %s ms: %d", labels[i], counts[i]);
    printf("\n");
}
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, frames] : FrameTimes())
        PrintHistogram(name, frames);
    for (const char* name : {"BM_BackgroundPreload/0/iterations:3/real_time", "BM_BackgroundPreload/1/iterations:3/real_time",
                             "BM_BackgroundPreload/4/iterations:3/real_time", "BM_BackgroundLevel/iterations:3/real_time"})
        reporter.PrintRatio((std::string(name) + " / synchronous load").c_str(), name,
                            "BM_SynchronousLoad/iterations:3/real_time");
    benchmark::Shutdown();
    return 0;
}
