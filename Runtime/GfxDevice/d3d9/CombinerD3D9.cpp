/*
 * Turns packed combiner words into a form Direct3D 9 can run: a ps_1_1 shader where possible,
 * otherwise rows of texture-stage operations. CreateD3D9CombinerState drives the work: it marks
 * the operations the device lacks, checks texture dimensions, asks BuildD3D9CombinerShader for a
 * shader and, on null, fills rows through CombinerToTextureOp. Shaders stay in a file-wide cache
 * until ReleaseD3D9CombinerShaders. The filtered operation table is file-wide too, so
 * CombinerToTextureOp refuses two-operand words until a first state has been requested. Nothing
 * here locks, so calls must not overlap.
 */
#include "Runtime/GfxDevice/d3d9/CombinerD3D9.h"

#include <cstring>
#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d9/D3D9Context.h"
#include "Runtime/GfxDevice/d3d9/GpuProgramsD3D9.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
enum : DWORD
{
    kCombinerTopDisable = 1,
    kCombinerTopSelectArg1 = 2,
    kCombinerTopMultiplyAdd = 25,
    kCombinerTopLerp = 26,
    kCombinerArgCurrent = 1,
    kCombinerArgTexture = 2,
    kCombinerArgFactor = 3,
    kCombinerArgComplement = 0x10,
    kCombinerArgAlphaReplicate = 0x20,
};

// Texture operation by scale index and operation byte (0: unsupported), and the capability bit
// each needs.
const DWORD kCombinerAllTextureOps[3][8] = {
    {2, 4, 7, 8, 10, 0, 24, 24},
    {7, 5, 0, 9, 0, 0, 0, 0},
    {0, 6, 0, 0, 0, 0, 0, 0},
};
DWORD gCombinerTextureOps[3][8];
// The bit for operation n is 1 << (n - 1): operation 7 needs 0x40. An operation without its bit
// here would be masked out on every device.
const DWORD kCombinerTextureOpCaps[3][8] = {
    {0x2, 0x8, 0x40, 0x80, 0x200, 0, 0x800000, 0x800000},
    {0x40, 0x10, 0, 0x100, 0, 0, 0, 0},
    {0, 0x20, 0, 0, 0, 0, 0, 0},
};
bool gCombinerOpsMarked = false;
// Incremented before use, so the first state gets 2; a state that fails afterwards still uses up
// its number.
int gCombinerUniqueId = 1;
int gCombinerBuildCount = 0;

// One remembered build. Only as many words as the list's stage count are filled and compared.
struct CombinerCacheEntry
{
    uint32_t colors[4] = {};
    uint32_t alphas[4] = {};
    IDirect3DPixelShader9* shader = nullptr;
    bool separateSpecular = false;
};
// Indexed by (stage count - 1) * 2 + vertex colours, so entries store neither: three stages with
// vertex colours use list 5.
std::vector<CombinerCacheEntry> gCombinerCache[8];

// Starts from the full table each time, so operations dropped for an earlier device can come back.
void MarkUnsupportedTextureOps()
{
    const DWORD caps = gGraphicsCaps.d3d.d3dcaps.TextureOpCaps;
    std::memcpy(gCombinerTextureOps, kCombinerAllTextureOps, sizeof(gCombinerTextureOps));
    for (int s = 0; s < 3; ++s)
        for (int op = 0; op < 8; ++op)
            if (gCombinerTextureOps[s][op] != 0 && (caps & kCombinerTextureOpCaps[s][op]) == 0)
                gCombinerTextureOps[s][op] = 0;
}

int CombinerScaleIndex(uint32_t word)
{
    const uint32_t scale = word >> 24;
    return scale == 4 ? 2 : scale == 2 ? 1 : 0;
}

// Reads only the low two bits; callers handle the alpha and complement flags. Stage 0 has no
// previous result, so kind 0 means the primary colour there. Stage constants cannot collide with
// c4, because BuildD3D9CombinerShader accepts at most four stages.
std::string CombinerSourceRegister(int kind, int stage, bool vertexColors)
{
    switch (kind & 3)
    {
    case 0: return stage > 0 ? "r0" : (vertexColors ? "v0" : "c4");
    case 1: return "t" + std::to_string(stage);
    case 2: return "c" + std::to_string(stage);
    default: return vertexColors ? "v0" : "c4";
    }
}

// The preparatory move of a constant into r1 for ps_1_1's operand rules.
void CombinerConstantFixup(std::string& operand, bool alpha, bool dotProduct, std::string& preLines)
{
    const char* prep = alpha ? "+mov_sat r1.a, c" : "mov_sat r1.rgb, c";
    // A constant register takes no complement in ps_1_1. In the colour half, 1-c2.a becomes the
    // line "mov_sat r1.rgb, c2.a" and the operand 1-r1.
    if (operand.size() > 3 && operand.compare(0, 3, "1-c") == 0)
    {
        preLines += prep + operand.substr(3) + "\n";
        operand = "1-r1";
    }
    else if (dotProduct && operand.size() > 1 && operand[0] == 'c')
    {
        // Dot products append _bx2, which a constant cannot take either, so a plain constant also
        // goes through r1.
        preLines += prep + operand.substr(1) + "\n";
        operand = "r1";
    }
}

// In a source byte the low two bits pick the base, 4 asks for replicated alpha and 8 for the
// complement: 0x0D in the colour half gives 2 | 0x10 | 0x20 = 0x32. forceAlpha serves the third
// operand, a scalar factor even for colour.
DWORD CombinerArgument(int source, bool alpha, DWORD primary, bool forceAlpha)
{
    static const DWORD kKinds[4] = {kCombinerArgCurrent, kCombinerArgTexture, kCombinerArgFactor, 0};
    DWORD arg = (source & 3) == 3 ? primary : kKinds[source & 3];
    if (source & 8)
        arg |= kCombinerArgComplement;
    if (!alpha && ((source & 4) || forceAlpha))
        arg |= kCombinerArgAlphaReplicate;
    return arg;
}
} // namespace

// Appends one half of a stage to instruction and any constant moves to preLines; neither is
// cleared, so colour and alpha can share them. Bits 24-31 hold the scale, 16-23 source A, 8-15 the
// operation and 0-7 source B: 0x02010102 at stage 0 gives "mul_x2 r0.rgb, t0, c0" for colour.
void CombinerToPS11Instruction(uint32_t word, int stage, bool vertexColors, bool alpha, std::string& preLines, std::string& instruction,
                               bool& saturatePrevious, bool& skipAlpha)
{
    saturatePrevious = false;
    skipAlpha = false;
    const int a = int((word >> 16) & 0xFF), b = int(word & 0xFF), op = int((word >> 8) & 0xFF);
    const int c = op & 0x0F;
    // With bit 0x80 set, the operation byte holds a third source in its low four bits and the form
    // in bits 5 and 6: 0x85 is a lerp by the stage's texture alpha.
    const bool threeOperand = (op & 0x80) != 0;
    const int kind3 = (op >> 5) & 3;
    const int scale = CombinerScaleIndex(word);

    std::string A = std::string((a & 8) ? "1-" : "") + CombinerSourceRegister(a, stage, vertexColors) + (((a & 4) && !alpha) ? ".a" : "");
    std::string B = std::string((b & 8) ? "1-" : "") + CombinerSourceRegister(b, stage, vertexColors);
    // Kept apart from B because a modifier must come before the selector, as in r0_bias.a.
    const std::string bSelector = ((b & 4) && !alpha) ? ".a" : "";
    std::string C = std::string((c & 8) ? "1-" : "") + CombinerSourceRegister(c, stage, vertexColors) + (alpha ? "" : ".a");

    static const char* const kDotDest[3] = {" r0", "_x2 r0", "_x4 r0"};
    static const char* const kColorDest[3] = {" r0.rgb", "_x2 r0.rgb", "_x4 r0.rgb"};
    static const char* const kAlphaDest[3] = {" r0.a", "_x2 r0.a", "_x4 r0.a"};
    // Operation 7 writes r0 without a mask, so its dp3 fills alpha too and skipAlpha is set.
    const std::string D = !threeOperand && op == 7 ? kDotDest[scale] : alpha ? kAlphaDest[scale] : kColorDest[scale];

    const bool dotProduct = !threeOperand && (op == 6 || op == 7);
    CombinerConstantFixup(A, alpha, dotProduct, preLines);
    CombinerConstantFixup(B, alpha, dotProduct, preLines);
    if (threeOperand)
        CombinerConstantFixup(C, alpha, false, preLines);
    const char* prep = alpha ? "+mov_sat r1.a, c" : "mov_sat r1.rgb, c";

    bool saturate = false;
    std::string R;
    if (!threeOperand)
    {
        switch (op)
        {
        case 0: R = "mov" + D + ", " + A; break;
        case 1: R = "mul" + D + ", " + A + ", " + B + bSelector; break;
        case 2: R = "add" + D + ", " + A + ", " + B + bSelector; break;
        case 3:
            if (!B.empty() && B[0] == 'c')
            {
                preLines += prep + B.substr(1) + "\n";
                B = "r1";
            }
            R = "add" + D + ", " + A + ", " + B + "_bias" + bSelector;
            // _bias expects input from 0 to 1, but r0 can leave that range in ps_1_1, so the stage
            // that wrote it must clamp.
            saturate = (b & 3) == 0;
            break;
        case 4: R = "sub" + D + ", " + A + ", " + B + bSelector; break;
        case 6:
            R = alpha ? "mov" + D + ", " + A : "dp3" + D + ", " + A + "_bx2, " + B + "_bx2" + bSelector;
            break;
        case 7:
            R = "dp3" + D + ", " + A + "_bx2, " + B + "_bx2" + bSelector;
            skipAlpha = true;
            break;
        default: break;
        }
    }
    else
    {
        switch (kind3)
        {
        case 0:
            R = "lrp" + D + ", " + C + ", " + A + ", " + B + bSelector;
            // An unclamped factor from r0 would push the lerp outside A and B.
            saturate = (c & 3) == 0;
            break;
        case 1: R = "mad" + D + ", " + A + ", " + C + ", " + B + bSelector; break;
        case 2:
            if (!B.empty() && B[0] == 'c')
            {
                preLines += prep + B.substr(1) + "\n";
                B = "r1";
            }
            R = "mad" + D + ", " + A + ", " + C + ", " + B + "_bias" + bSelector;
            saturate = (b & 3) == 0;
            break;
        default: R = "mad" + D + ", " + A + ", " + C + ", -" + B + bSelector; break;
        }
    }
    // At stage 0 there is no earlier instruction to clamp.
    saturatePrevious = saturate && stage > 0;
    instruction += std::string(alpha ? "+" : "") + R + "\n";
}

// Relies on gCombinerTextureOps being filtered already. On failure neither operation nor args is
// written.
bool CombinerToTextureOp(uint32_t word, bool alpha, DWORD primary, DWORD& operation, DWORD args[3])
{
    const int a = int((word >> 16) & 0xFF), b = int(word & 0xFF), op = int((word >> 8) & 0xFF);
    const int scale = CombinerScaleIndex(word);
    if ((op & 0x80) == 0)
    {
        if (op > 7 || gCombinerTextureOps[scale][op] == 0)
            return false;
        operation = gCombinerTextureOps[scale][op];
        args[0] = CombinerArgument(a, alpha, primary, false);
        // Repeating A matters at scale 2, where the table holds 7, an add, for operation 0: A + A
        // gives the doubled value.
        args[1] = op == 0 ? args[0] : CombinerArgument(b, alpha, primary, false);
        args[2] = kCombinerArgCurrent;
        return true;
    }
    const int kind = (op >> 5) & 3;
    const int c = op & 0x0F;
    const DWORD caps = gGraphicsCaps.d3d.d3dcaps.TextureOpCaps;
    // Only unscaled words qualify, as this operation has no scaled form. The factor belongs in
    // argument 0, hence args[2].
    if (kind == 0 && scale == 0 && (caps & 0x2000000))
    {
        operation = kCombinerTopLerp;
        args[0] = CombinerArgument(a, alpha, primary, false);
        args[1] = CombinerArgument(b, alpha, primary, false);
        args[2] = CombinerArgument(c & 0xB, alpha, primary, true);
        return true;
    }
    if (kind == 1 && scale == 0 && (caps & 0x1000000))
    {
        operation = kCombinerTopMultiplyAdd;
        args[0] = CombinerArgument(b, alpha, primary, false);
        args[1] = CombinerArgument(a, alpha, primary, false);
        args[2] = CombinerArgument(c & 0xB, alpha, primary, true);
        return true;
    }
    // Biased, subtracting and scaled three-operand words end here, as do those whose capability
    // bit is missing.
    return false;
}

// One stage with both words 0x00010103 and vertex colours gives the lines "ps_1_1", "tex t0", "mul
// r0.rgb, t0, v0" and "+mul r0.a, t0, v0".
std::string GenerateD3D9CombinerShaderText(int count, const Tintwork::TextureStage* stages, bool vertexColors, bool separateSpecular)
{
    std::string text = "ps_1_1\n";
    // ps_1_1 requires texture instructions ahead of the arithmetic ones.
    for (int k = 0; k < count; ++k)
        text += "tex t" + std::to_string(k) + "\n";
    size_t previousStart = std::string::npos, previousLast = std::string::npos;
    for (int k = 0; k < count; ++k)
    {
        std::string pre, inst;
        bool sat1 = false, skipAlpha = false, sat2 = false, dummy = false;
        CombinerToPS11Instruction(stages[k].colorCombiner, k, vertexColors, false, pre, inst, sat1, skipAlpha);
        const size_t colorLength = inst.size();
        bool inserted = false;
        if (sat1 && previousStart != std::string::npos)
        {
            // The first blank ends the opcode and its modifiers, so "mul_x2 r0.rgb" becomes
            // "mul_x2_sat r0.rgb".
            const size_t blank = text.find(' ', previousStart);
            if (blank != std::string::npos)
            {
                text.insert(blank, "_sat");
                inserted = true;
            }
        }
        if (!skipAlpha)
        {
            CombinerToPS11Instruction(stages[k].alphaCombiner, k, vertexColors, true, pre, inst, sat2, dummy);
            if (sat2 && previousLast != std::string::npos)
            {
                // A _sat put into the colour instruction has moved the alpha one along by four
                // characters.
                const size_t blank = text.find(' ', previousLast + (inserted ? 4 : 0));
                if (blank != std::string::npos)
                    text.insert(blank, "_sat");
            }
        }
        // Moves are added before the offset is taken, so a later _sat lands on the stage's own
        // instruction and not on a move.
        text += pre;
        previousStart = text.size();
        previousLast = previousStart + (skipAlpha ? 0 : colorLength);
        text += inst;
    }
    if (separateSpecular)
        text += "add r0.rgb, r0, v1";
    return text;
}

// Returns the cached pointer without adding a reference, so callers must not release it.
IDirect3DPixelShader9* BuildD3D9CombinerShader(int count, const Tintwork::TextureStage* stages, bool vertexColors, bool separateSpecular)
{
    if (!gGraphicsCaps.d3d.hasPixelShadersNewerThan10 || count > 4 || count < 1)
        return nullptr;
    std::vector<CombinerCacheEntry>& list = gCombinerCache[(count - 1) * 2 + (vertexColors ? 1 : 0)];
    // A match is returned even when its shader is null, so a stage list that failed is not
    // assembled again.
    for (const CombinerCacheEntry& entry : list)
    {
        if (entry.separateSpecular != separateSpecular)
            continue;
        bool same = true;
        for (int k = 0; k < count && same; ++k)
            same = entry.colors[k] == stages[k].colorCombiner && entry.alphas[k] == stages[k].alphaCombiner;
        if (same)
            return entry.shader;
    }
    const std::string text = GenerateD3D9CombinerShaderText(count, stages, vertexColors, separateSpecular);
    ++gCombinerBuildCount;
    IDirect3DPixelShader9* shader = nullptr;
    if (ID3DXBuffer* code = AssembleD3DShader(text))
    {
        IDirect3DDevice9* device = GetD3DDevice();
        if (device == nullptr || FAILED(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader)))
        {
            shader = nullptr;
            WriteLogEntryFromString("D3D9 Combiners: failed to create pixel shader representation: " + text, 0,
                                    "Runtime/GfxDevice/d3d/CombinerD3D", 494, kLogModeError, 0, 0);
        }
        code->Release();
    }
    CombinerCacheEntry entry;
    for (int k = 0; k < count; ++k)
    {
        entry.colors[k] = stages[k].colorCombiner;
        entry.alphas[k] = stages[k].alphaCombiner;
    }
    entry.shader = shader;
    entry.separateSpecular = separateSpecular;
    list.push_back(entry);
    return shader;
}

// The caller owns the returned state. It keeps stages as a bare pointer, so that array must
// outlive it.
D3D9CombinerState* CreateD3D9CombinerState(int count, const Tintwork::TextureStage* stages, const Tintwork::PropertySheet* props,
                                           bool vertexColors, bool separateSpecular)
{
    if (!gCombinerOpsMarked)
    {
        MarkUnsupportedTextureOps();
        gCombinerOpsMarked = true;
    }
    if (count < 0 || count > 8)
        return nullptr;
    for (int k = 0; k < count; ++k)
    {
        int dimension = -1, texGen = -1;
        FastPropertyName name;
        name.index = stages[k].textureProperty;
        Tintwork::QueryTexEnvDimension(props, name, dimension, texGen);
        if (!Tintwork::IsTexDimensionSupported(TextureDimension(dimension)))
            return nullptr;
    }
    // 0 is the diffuse vertex colour; without vertex colours the primary colour comes from the
    // texture factor.
    const DWORD primary = vertexColors ? 0u : DWORD(kCombinerArgFactor);
    D3D9CombinerState* state = new D3D9CombinerState();
    state->stageCount = count;
    state->stages = stages;
    state->uniqueId = ++gCombinerUniqueId;
    // Passes the primary colour through. One row is still applied, so appliedCount is 1 while
    // stageCount stays 0.
    if (count == 0)
    {
        DWORD* row = state->rows[0];
        row[0] = kCombinerTopSelectArg1;
        row[1] = row[2] = row[3] = primary;
        row[4] = kCombinerTopSelectArg1;
        row[5] = row[6] = row[7] = primary;
        state->rows[1][0] = kCombinerTopDisable;
        state->appliedCount = 1;
        return state;
    }
    state->pixelShader = BuildD3D9CombinerShader(count, stages, vertexColors, separateSpecular);
    if (state->pixelShader != nullptr)
    {
        state->appliedCount = count;
        return state;
    }
    if (DWORD(count) > gGraphicsCaps.d3d.d3dcaps.MaxSimultaneousTextures)
    {
        delete state;
        return nullptr;
    }
    for (int k = 0; k < count; ++k)
    {
        DWORD* row = state->rows[k];
        uint32_t alphaWord = stages[k].alphaCombiner;
        // Beside a colour-only dot product, alpha just selects source A: 0x00010603 becomes
        // 0x00010003. The shader route emits a mov for the same case.
        if (((stages[k].colorCombiner >> 8) & 0xFF) == 6)
            alphaWord &= ~0xFF00u;
        DWORD colorArgs[3], alphaArgs[3];
        if (!CombinerToTextureOp(stages[k].colorCombiner, false, primary, row[0], colorArgs) ||
            !CombinerToTextureOp(alphaWord, true, primary, row[4], alphaArgs))
        {
            delete state;
            return nullptr;
        }
        row[1] = colorArgs[0];
        row[2] = colorArgs[1];
        row[3] = colorArgs[2];
        row[5] = alphaArgs[0];
        row[6] = alphaArgs[1];
        row[7] = alphaArgs[2];
        // The state has room for one constant colour, so the last stage that gives one decides it.
        if (stages[k].constantColorGiven)
        {
            state->constantColor = stages[k].constantColor;
            state->constantColorGiven = true;
        }
    }
    // Ends the chain after the last stage. With eight stages this is rows[8], hence the ninth row.
    state->rows[count][0] = kCombinerTopDisable;
    state->appliedCount = count;
    return state;
}

// States made earlier still hold their pixelShader pointers and must not be drawn with afterwards.
// The id and build counters run on.
void ReleaseD3D9CombinerShaders()
{
    for (std::vector<CombinerCacheEntry>& list : gCombinerCache)
    {
        for (CombinerCacheEntry& entry : list)
            if (entry.shader != nullptr)
                entry.shader->Release();
        list.clear();
    }
    // The next device may sit on another adapter: its operations are marked anew.
    gCombinerOpsMarked = false;
}

int GetD3D9CombinerShaderBuildCount()
{
    return gCombinerBuildCount;
}
