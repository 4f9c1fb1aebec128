// A Tintwork shader text of about 500 lines: properties, fixed-function state and 20 program blocks
// (a vertex and a fragment block in each of 10 passes, with parameter lines and multi-line program
// texts), then a fixed-function sub-shader. Parsed alone under the OpenGL renderer kind, and parsed
// and built into the run-time shader on the null device: the run-time structure (sub-shaders,
// passes with their device states, program variant sets) is made once per shader, so this is what
// loading one costs. The null device runs no program kind, so the programmed sub-shader is built,
// found unable to run and dropped, and the fixed-function one is kept.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GfxDevice/GfxNullDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ShaderBuilder.h"

namespace
{
std::string MakeShaderText()
{
    std::string text = "Shader \"Bench/Programs\" {\nProperties {\n";
    text += "    _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n";
    text += "    _SpecColor (\"Specular\", Color) = (0.5, 0.5, 0.5, 1)\n";
    text += "    _Shininess (\"Shininess\", Range (0.01, 1)) = 0.078125\n";
    text += "    _MainTex (\"Base (RGB)\", 2D) = \"white\" {}\n";
    text += "    _BumpMap (\"Normal\", 2D) = \"bump\" {}\n";
    text += "}\nSubShader {\n    Tags { \"Queue\"=\"Geometry\" \"RenderType\"=\"Opaque\" }\n    LOD 300\n";
    for (int pass = 0; pass < 10; ++pass)
    {
        text += "    Pass {\n        Name \"PASS" + std::to_string(pass) + "\"\n";
        text += "        Tags { \"LightMode\"=\"ForwardBase\" }\n        ZWrite On\n        Blend SrcAlpha OneMinusSrcAlpha\n";
        for (const char* type : {"vp", "fp"})
        {
            text += std::string("        Program \"") + type + "\" {\n";
            text += "            SubProgram \"opengl \" {\n";
            text += "                Keywords { \"DIRECTIONAL\" \"SHADOWS_OFF\" }\n";
            text += "                Bind \"vertex\" Vertex\n";
            text += "                Vector 0 [_Color]\n                Vector 1 [_SpecColor]\n";
            text += "                Float 2 [_Shininess] Matrix 4 [_Object2World]\n";
            text += "                SetTexture 0 [_MainTex] 2D\n";
            text += "                \"!!ARBvp1.0\nPARAM c[8] = { program.local[0..7] };\n"
                    "DP4 result.position.x, vertex.position, c[4];\n"
                    "DP4 result.position.y, vertex.position, c[5];\nEND\n\"\n";
            text += "            }\n";
            text += "            SubProgram \"d3d9 \" {\n                Vector 0 [_Color]\n"
                    "                \"vs_2_0\ndp4 oPos.x, v0, c4\n\"\n            }\n";
            text += "        }\n";
        }
        text += "    }\n";
    }
    text += "}\nSubShader {\n    Pass {\n        Name \"FIXED\"\n        Material { Diffuse [_Color] }\n        Lighting On\n"
            "        SetTexture [_MainTex] { combine texture * primary }\n    }\n}\n}\n";
    return text;
}

size_t CountLines(const std::string& text)
{
    size_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    return lines;
}
}

static void BM_ParseShaderWith20ProgramBlocks(benchmark::State& state)
{
    const std::string text = MakeShaderText();
    for (auto _ : state)
    {
        ShaderErrors errors;
        auto shader = Tintwork::ParseShaderText(text.data(), text.size(), 0, errors);
        if (!shader || shader->subShaders.size() != 2 || shader->subShaders[0]->passes.size() != 10)
        {
            state.SkipWithError("the benchmark shader did not parse");
            break;
        }
        benchmark::DoNotOptimize(shader.get());
    }
    state.counters["lines"] = double(CountLines(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseShaderWith20ProgramBlocks)->Unit(benchmark::kMicrosecond);

static void BM_ParseAndBuildShaderOnTheNullDevice(benchmark::State& state)
{
    RegisterAllClasses();
    Object::InitializeClassRegistry();
    std::unique_ptr<GfxDevice> device(CreateGfxDeviceNull());
    SetGfxDevice(device.get());
    const std::string text = MakeShaderText();
    const int cachedPrograms = GetGpuProgramCacheSize();
    for (auto _ : state)
    {
        ShaderErrors errors;
        std::unique_ptr<Tintwork::ParsedShader> parsed;
        std::unique_ptr<Tintwork::IntShader> shader(Tintwork::ParseAndBuildShader(text.data(), text.size(), errors, parsed));
        if (!shader || shader->GetSubShaderCount() != 1 || shader->GetSubShader(0).GetPass(0)->name != "FIXED")
        {
            state.SkipWithError("the benchmark shader did not build into its fixed-function sub-shader");
            break;
        }
        benchmark::DoNotOptimize(shader.get());
    }
    // Nothing of a built shader outlives it.
    if (GetGpuProgramCacheSize() != cachedPrograms)
        state.SkipWithError("programs were left in the program cache");
    SetGfxDevice(nullptr);
    state.counters["lines"] = double(CountLines(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseAndBuildShaderOnTheNullDevice)->Unit(benchmark::kMicrosecond);
