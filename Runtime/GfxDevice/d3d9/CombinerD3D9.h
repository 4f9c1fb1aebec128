#pragma once
// Direct3D 9 texture combiners: a fixed-function pass's texture stages become a generated ps_1_1
// pixel shader (made once per distinct stage list and shared), or, where that is not possible,
// rows of texture-stage states. A null state means the pass cannot run on this device.

#include <cstdint>
#include <string>

#include "External/tintwork/Library/ParsedShader.h"
#include "Platform/Direct3D9/D3D9Interfaces.h"

namespace Tintwork
{
class PropertySheet;
}

struct D3D9CombinerState
{
    // Per stage: color operation, color arguments 1, 2, 0, alpha operation, alpha arguments 1, 2, 0.
    DWORD rows[9][8] = {};
    int stageCount = 0;
    int appliedCount = 0;
    IDirect3DPixelShader9* pixelShader = nullptr; // owned by the shader cache
    const Tintwork::TextureStage* stages = nullptr;
    VectorVal constantColor;
    bool constantColorGiven = false;
    int uniqueId = 0;
};

D3D9CombinerState* CreateD3D9CombinerState(int count, const Tintwork::TextureStage* stages, const Tintwork::PropertySheet* props,
                                           bool hasVertexColorOrLighting, bool separateSpecular);
IDirect3DPixelShader9* BuildD3D9CombinerShader(int count, const Tintwork::TextureStage* stages, bool hasVertexColorOrLighting,
                                               bool separateSpecular);
// The ps_1_1 text of a stage list (what BuildD3D9CombinerShader assembles).
std::string GenerateD3D9CombinerShaderText(int count, const Tintwork::TextureStage* stages, bool hasVertexColorOrLighting,
                                           bool separateSpecular);
void CombinerToPS11Instruction(uint32_t word, int stage, bool vertexColors, bool alpha, std::string& preLines, std::string& instruction,
                               bool& saturatePrevious, bool& skipAlpha);
// The stage-state form of one combiner: operation and arguments 1, 2, 0; false when unsupported.
bool CombinerToTextureOp(uint32_t word, bool alpha, DWORD primaryArgument, DWORD& operation, DWORD args[3]);
void ReleaseD3D9CombinerShaders();
// How many combiner shaders were assembled so far (cached failures included).
int GetD3D9CombinerShaderBuildCount();
