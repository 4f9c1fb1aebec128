// Parsing a Tintwork shader text of about 500 lines: properties, fixed-function state and 20
// program blocks (a vertex and a fragment block in each of 10 passes, with parameter lines and
// multi-line program texts), under the OpenGL renderer kind.

#include <benchmark/benchmark.h>

#include <string>

#include "External/tintwork/Library/ParsedShader.h"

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
    text += "}\nFallback \"VertexLit\"\n}\n";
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
        if (!shader || shader->subShaders.size() != 1 || shader->subShaders[0]->passes.size() != 10)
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
