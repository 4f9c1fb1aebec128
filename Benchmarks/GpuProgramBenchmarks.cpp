// GPU programs on the OpenGL device: binding an unchanged program and uploading unchanged
// parameters each draw (GL calls issued and the device's CPU time, on a dispatch table that
// executes nothing), and making the same program twice on Mesa: compiled the first time, from
// the program cache the second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "External/tintwork/Library/ParsedShader.h"
#include "RatioReporter.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "Tests/OpenGL/RecordingGL.h"

namespace
{
// Measures what a GPU program costs when nothing about it changes, and what the program cache
// saves when the same text is requested again. The first benchmark swaps the global dispatch table
// for one that only counts, with a device of its own, and puts the table back before it returns.
// The compile and cache benchmarks share one real device, made on first use and destroyed by main,
// which then has both timings to print as ratios.
const char kVertexProgram[] = "!!ARBvp1.0\n"
                              "PARAM mvp[4] = { state.matrix.mvp };\n"
                              "PARAM tint = program.local[0];\n"
                              "DP4 result.position.x, mvp[0], vertex.position;\n"
                              "DP4 result.position.y, mvp[1], vertex.position;\n"
                              "DP4 result.position.z, mvp[2], vertex.position;\n"
                              "DP4 result.position.w, mvp[3], vertex.position;\n"
                              "MUL result.color, vertex.color, tint;\n"
                              "END\n";

const char kGLSL[] = "!!GLSL\n"
                     "#ifdef VERTEX\n"
                     "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n"
                     "#endif\n"
                     "#ifdef FRAGMENT\n"
                     "uniform vec4 _Color;\n"
                     "void main() { gl_FragColor = _Color; }\n"
                     "#endif\n";

// The replacement GL functions are lambdas stored as plain function pointers, so they cannot
// capture the benchmark's local counter and reach it through this pointer. It is set only while
// that benchmark runs.
long long* gCallCounter = nullptr;

void BM_BindUnchangedProgramAndParameters(benchmark::State& state)
{
    long long calls = 0;
    const GLDispatch saved = gGL;
    gGraphicsCaps = GraphicsCapabilities();
    gGraphicsCaps.hasVertexPrograms = true;
    gGraphicsCaps.hasFragmentPrograms = true;
    gGL = MakeNonExecutingGLDispatch(&calls);
    gCallCounter = &calls;
    // The assembler accepts every program, and program names are handed out.
    gGL.glGetIntegerv = [](GLenum name, GLint* out) {
        // This replaces the table's own counting entry, so it has to count for itself. An error
        // position of -1 is how the ARB extension reports that a program string loaded without
        // error.
        ++*gCallCounter;
        *out = name == GL_PROGRAM_ERROR_POSITION_ARB ? -1 : 0;
    };
    gGL.glGenProgramsARB = [](GLsizei n, GLuint* names) {
        // Starts at 1 because name 0 stands for the default program object, and is static so that
        // names stay distinct across calls and repeated runs.
        static GLuint next = 1;
        ++*gCallCounter;
        for (GLsizei i = 0; i < n; ++i)
            names[i] = next++;
    };
    // Made after the table is replaced, so GL calls the device issues through gGL while starting
    // up reach the stubs.
    GfxDeviceGL* device = new GfxDeviceGL();
    SetGfxDevice(device);
    {
        ShaderErrors errors;
        GpuProgram* program = CreateGpuProgram(kVertexProgram, errors);
        ProgramParameterTable table;
        // The vectors take indices 0 to 3 and the matrices start at 4 and 8 with four rows each,
        // so the parameters fill indices 0 to 11 without overlap.
        for (int i = 0; i < 4; ++i)
            table.AddVectorParam(i, 4, ("_Vector" + std::to_string(i)).c_str());
        table.AddMatrixParam(4, "_MatrixA", 4, 4);
        table.AddMatrixParam(8, "_MatrixB", 4, 4);
        std::vector<uint8_t> values(size_t(table.GetValuesSize()), 1);
        // The first bind and upload are real changes. Doing them here, before the counter is read,
        // keeps them out of the per-draw figure; the loop then repeats them with the same program
        // and a values buffer that is not written again.
        device->BindGLProgram(kShaderVertex, program);
        program->ApplyGpuProgram(table, values.data(), nullptr);
        const long long before = calls;
        for (auto _ : state)
        {
            device->BindGLProgram(kShaderVertex, program);
            program->ApplyGpuProgram(table, values.data(), nullptr);
            benchmark::ClobberMemory();
        }
        // Only the difference counts, as calls already includes the setup: going from 40 to 60
        // over 10 iterations would report 2.
        state.counters["GLCallsPerDraw"] = benchmark::Counter(double(calls - before) / double(state.iterations()));
        // The program is released while its device and the stub table are still in place; both go
        // away just below.
        program->Release();
    }
    DestroyGfxDevice();
    gGL = saved;
    gCallCounter = nullptr;
    gGraphicsCaps = GraphicsCapabilities();
}
BENCHMARK(BM_BindUnchangedProgramAndParameters);

// ---- Compiling on Mesa ----

GfxDeviceGL* gMesaDevice = nullptr;

// Returns the shared device, or null when none could be created. A failure is not remembered, so
// the next caller tries again. Callers ask for it before their timed loop, which keeps driver
// start-up out of the results.
GfxDeviceGL* MesaDevice()
{
    if (gMesaDevice == nullptr)
    {
        // The last argument, 0, keeps a value the user has already set. This comes before the
        // device is created so that the driver can see it when it starts.
        setenv("LP_NUM_THREADS", "2", 0);
        gMesaDevice = static_cast<GfxDeviceGL*>(CreateGfxDeviceGL());
        if (gMesaDevice != nullptr)
            SetGfxDevice(gMesaDevice);
    }
    return gMesaDevice;
}

const char* ProgramText(int kind)
{
    return kind == 0 ? kVertexProgram : kGLSL;
}

// Every iteration makes a text the cache has not seen (a different trailing comment), so the
// driver compiles it.
void BM_CreateProgramCompiled(benchmark::State& state)
{
    if (MesaDevice() == nullptr)
    {
        state.SkipWithError("no OpenGL through EGL");
        return;
    }
    ShaderErrors errors;
    long long serial = 0;
    const bool arb = state.range(0) == 0;
    for (auto _ : state)
    {
        // The two languages mark comments differently, so the first text ends in "# 0" for ARB and
        // "// 0" for GLSL. The serial changes the text but not the program's meaning.
        const std::string text = std::string(ProgramText(int(state.range(0)))) + (arb ? "# " : "// ") + std::to_string(serial++) + "\n";
        GpuProgram* program = CreateGpuProgram(text, errors);
        if (program == nullptr || !program->IsSupported())
        {
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            state.SkipWithError("the program did not compile");
            break;
        }
        program->Release();
    }
}
BENCHMARK(BM_CreateProgramCompiled)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same text while an earlier request still holds it: answered from the program cache.
void BM_CreateProgramFromCache(benchmark::State& state)
{
    if (MesaDevice() == nullptr)
    {
        state.SkipWithError("no OpenGL through EGL");
        return;
    }
    ShaderErrors errors;
    const std::string text = ProgramText(int(state.range(0)));
    // Keeps a reference for the whole loop, so the Release in each iteration never gives up the
    // last one.
    GpuProgram* held = CreateGpuProgram(text, errors);
    for (auto _ : state)
    {
        GpuProgram* again = CreateGpuProgram(text, errors);
        benchmark::DoNotOptimize(again);
        again->Release();
    }
    held->Release();
}
BENCHMARK(BM_CreateProgramFromCache)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names must match the registered function name plus its argument: /0 is the ARB text
    // and /1 the GLSL text, as ProgramText chooses.
    reporter.PrintRatio("ARB program: compiled / from the cache", "BM_CreateProgramCompiled/0", "BM_CreateProgramFromCache/0");
    reporter.PrintRatio("GLSL program: compiled / from the cache", "BM_CreateProgramCompiled/1", "BM_CreateProgramFromCache/1");
    if (gMesaDevice != nullptr)
        DestroyGfxDevice();
    benchmark::Shutdown();
    return 0;
}
