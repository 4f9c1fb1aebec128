// OnGUI from C# on the OpenGL device (Mesa llvmpipe, no display): one frame of the GUI (the layout
// pass and the repaint pass) of a script with 100 labels and 100 buttons, and of a script with a
// GUILayout window of 100 controls; time per frame and the native heap allocations per frame. The
// same frames also run over a GL dispatch table that executes nothing, which leaves the engine's and
// the scripts' own CPU time (the driver's work left out); that time is printed against the 1 ms a
// frame of 200 controls may cost.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "Benchmarks/AllocationCounter.h"
#include "Benchmarks/RatioReporter.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/IMGUI/GUIClip.h"
#include "Runtime/IMGUI/GUIEventDispatcher.h"
#include "Runtime/IMGUI/TextMeshGenerator2.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/ShaderService.h"
#include "Tests/Fixtures/BuiltinResourcesWriter.h"
#include "Tests/Fixtures/ManagedTestRuntime.h"
#include "Tests/OpenGL/RecordingGL.h"

namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 600;
// What one frame of 200 controls may cost on the table that executes nothing.
constexpr double kFrameGoalMilliseconds = 1.0;

// The runtime, the device, the built-in resources and the dispatcher, made once.
void StartGUI()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    setenv("EGL_PLATFORM", "surfaceless", 0);
    RegisterAllClasses();
    Object::InitializeClassRegistry();
    GetMessageHandler().InitializeMessageIDs();
    char pattern[] = "/tmp/korvu_gui_bench_XXXXXX";
    static const std::string data = mkdtemp(pattern);
    // The data folder goes when the program ends.
    atexit([] { DeletePath(data); });
    LayOutManagedTestDataFolder(data, KORVU_BENCH_MANAGED_DIR, KORVU_BENCH_MONO_SHIM);
    if (StartManagedTestRuntime(data) == nullptr)
        abort();
    MonoBehaviour::InitializeClass();
    GetMessageHandler().BuildTables();
    CreateBehaviourUpdateLists();

    GfxDevice* device = CreateGfxDeviceGL();
    if (device == nullptr)
        abort();
    SetGfxDevice(device);
    if (!GetEngineServices().glContext->CreateWindowContext(nullptr, kWidth, kHeight, 0))
        abort();
    CreateBuiltinTextures();
    InstallShaderService();
    ScreenManager* screen = new ScreenManager();
    SetScreenManager(screen);
    screen->SetCurrentSize(kWidth, kHeight);

    new StandalonePersistentManager(2);
    const std::string resources = data + "/korvu default resources";
    if (!WriteBuiltinResources(resources))
        abort();
    GetPersistentManager().SetPathRemap("library/korvu default resources", resources);
    GetBuiltinResourceManager().InitializeResources();
    CreateGUIEventDispatcher();
    CreateGUIClipState();
}

// A game object whose only script is the class; the other benchmark's object is switched off.
void ShowOnly(const char* className)
{
    static GameObject* current = nullptr;
    if (current != nullptr)
        current->Deactivate(0);
    MonoManager* manager = GetMonoManagerPtr();
    MonoScript* script = static_cast<MonoScript*>(Object::CreateByClassID(ClassID::MonoScript));
    script->Reset();
    script->SetClassName(className);
    script->SetNameSpace("KorvuTests");
    script->SetAssemblyName("KorvuTests.dll");
    manager->AddScript(script);
    script->AfterLoad(kAfterLoadDefault);
    current = &CreateGameObject(className, "Transform", nullptr);
    if (AddComponent(*current, ClassID::MonoBehaviour, script, nullptr) == nullptr)
        abort();
}

// Frames of the class's OnGUI, each a layout pass and a repaint pass. Without a driver the device
// runs over a table that executes nothing for the timed frames (its state cache is dropped after, as
// the real driver never saw those calls).
void RunGUIFrames(benchmark::State& state, const char* className, bool driver)
{
    StartGUI();
    ShowOnly(className);
    GUIEventDispatcher& dispatcher = *GetGUIEventDispatcher();
    const float black[4] = {0, 0, 0, 1};
    // Warm up: fonts render their glyphs, text meshes are made.
    for (int i = 0; i < 3; i++)
        dispatcher.Repaint();
    long long calls = 0;
    const GLDispatch saved = gGL;
    if (!driver)
    {
        gGL = MakeNonExecutingGLDispatch(&calls);
        dispatcher.Repaint();
        calls = 0;
    }
    long allocations = 0;
    int frame = 10;
    for (auto _ : state)
    {
        GetGfxDevice().Clear(kGfxClearAll, black, 1.0f, 0);
        TextMeshGenerator2::SetFrameOverrideForTests(frame++);
        long before = gAllocations.load();
        {
            CountAllocations counting;
            dispatcher.Repaint();
        }
        allocations += gAllocations.load() - before;
        TextMeshGenerator2::GarbageCollect();
        // Reading a pixel back waits for the frame's drawing.
        if (driver)
        {
            uint8_t pixel[4];
            static_cast<GfxDeviceGL&>(GetGfxDevice()).CaptureScreenshot(0, 0, 1, 1, pixel);
        }
    }
    if (!driver)
    {
        gGL = saved;
        GetGfxDevice().InvalidateState();
        state.counters["GLCalls/frame"] = double(calls) / double(state.iterations());
    }
    state.counters["allocations/frame"] = double(allocations) / double(state.iterations());
}

void BM_OnGUI200LabelsAndButtons(benchmark::State& state)
{
    RunGUIFrames(state, "GUIManyControls", true);
}
BENCHMARK(BM_OnGUI200LabelsAndButtons)->Unit(benchmark::kMillisecond);

void BM_GUILayoutWindowOf100Controls(benchmark::State& state)
{
    RunGUIFrames(state, "GUILayoutWindowOf100", true);
}
BENCHMARK(BM_GUILayoutWindowOf100Controls)->Unit(benchmark::kMillisecond);

void BM_OnGUI200LabelsAndButtonsWithoutDriver(benchmark::State& state)
{
    RunGUIFrames(state, "GUIManyControls", false);
}
BENCHMARK(BM_OnGUI200LabelsAndButtonsWithoutDriver)->Unit(benchmark::kMillisecond);

void BM_GUILayoutWindowOf100ControlsWithoutDriver(benchmark::State& state)
{
    RunGUIFrames(state, "GUILayoutWindowOf100", false);
}
BENCHMARK(BM_GUILayoutWindowOf100ControlsWithoutDriver)->Unit(benchmark::kMillisecond);
} // namespace

// Keeps each run's CPU time as well: the goal is CPU time, which other work on a shared core does
// not inflate the way it inflates the wall-clock time.
class GUIFrameReporter : public RatioReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            cpuTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
        RatioReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpuTimes;
};

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GUIFrameReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The goal is a fixed time, so the ratio is taken to it directly (times are in milliseconds).
    for (const char* name : {"BM_OnGUI200LabelsAndButtonsWithoutDriver",
                             "BM_OnGUI200LabelsAndButtonsWithoutDriver_mean"})
    {
        auto it = reporter.cpuTimes.find(name);
        if (it != reporter.cpuTimes.end())
            printf("%s CPU time / %.0f ms goal: %.3f\n", name, kFrameGoalMilliseconds,
                   it->second / kFrameGoalMilliseconds);
    }
    benchmark::Shutdown();
    return 0;
}
