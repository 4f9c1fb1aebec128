/*
 * Programs the active texture unit's combiner from packed 32-bit words, and tells beforehand
 * whether the hardware can run them. CanCreateCombinerStagesGL is the gate: it weighs the colour
 * words and texture dimensions against the capability flags and sends nothing to GL.
 * ApplyGLCombiner hands its words to ApplyWords, which calls back into ProgramHalf for a half, and
 * a table of GL names makes the same code serve colour or alpha. ProgramHalf does not report
 * failure, so unsupported operations have to be refused at the gate.
 */
#include "Runtime/GfxDevice/opengl/CombinerGL.h"

#include "External/tintwork/Library/TexEnv.h"
#include "Platform/GLContext/GLDispatch.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/glcommon/GLFixedFunctionState.h"

namespace
{
// The operation byte as the device reads it.
enum
{
    kVariantMultiplySignedAdd = 2,
    kVariantMultiplySubtract = 3
};
using namespace GLCombinerWord;
// Indexed by bits 5-6 of a three-argument operation byte, so the order must follow the variant
// numbers: entry 0 is lerp, entry 3 multiply-subtract.
const GLint kThreeArgOps[4] = {GL_INTERPOLATE, GL_MODULATE_ADD_ATI, GL_MODULATE_SIGNED_ADD_ATI, GL_MODULATE_SUBTRACT_ATI};

// The GL names of one half (colour or alpha) of the combiner.
struct CombinerNames
{
    GLenum combine;
    GLenum source[4];
    GLenum operand[4];
    GLenum scale;
    GLint zeroOperand; // the fourth operand of the NV path
};
const CombinerNames kColorNames = {GL_COMBINE_RGB,
                                   {GL_SOURCE0_RGB, GL_SOURCE1_RGB, GL_SOURCE2_RGB, GL_SOURCE3_RGB_NV},
                                   {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB, GL_OPERAND3_RGB_NV},
                                   GL_RGB_SCALE,
                                   GL_ONE_MINUS_SRC_COLOR};
const CombinerNames kAlphaNames = {GL_COMBINE_ALPHA,
                                   {GL_SOURCE0_ALPHA, GL_SOURCE1_ALPHA, GL_SOURCE2_ALPHA, GL_SOURCE3_ALPHA_NV},
                                   {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA, GL_OPERAND3_ALPHA_NV},
                                   GL_ALPHA_SCALE,
                                   GL_ONE_MINUS_SRC_ALPHA};

void SetArgument(const CombinerNames& names, int slot, int source, int operandCode, bool alpha)
{
    GLCombinerWord::SetArgument(gGL, names.source[slot], names.operand[slot], source, operandCode, alpha);
}

// Byte 0xA9 as an example: bit 7 makes it a three-argument operation, bits 5-6 give variant 1
// (multiply-add), bits 0-1 give source 1 for the third argument, and bit 3 selects one minus
// source alpha as its operand.
void ProgramHalf(const CombinerNames& names, uint32_t word, bool alpha)
{
    const auto [src1, operand1, operation, src0, operand0] = Fields(word);
    if ((operation & kThreeArgBit) == 0)
    {
        // The environment mode belongs to the whole unit, not to one half, so the alpha half
        // leaves it as it stands here.
        if (!alpha)
            gGL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        gGL.glTexEnvi(GL_TEXTURE_ENV, names.combine, kTwoArgOps[operation & 7]);
        SetArgument(names, 0, src0, operand0, alpha);
        SetArgument(names, 1, src1, operand1, alpha);
        return;
    }
    // Bit 4 of a three-argument byte has no meaning here and is ignored.
    const int variant = (operation >> 5) & 3;
    const int src2 = operation & 3;
    const GLint operand2 = (operation & 8) != 0 ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    if (!alpha)
        gGL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    // Lerp stays out of this branch because the basic combiner already has an interpolate
    // operation.
    if (variant != kVariantLerp && !gGraphicsCaps.hasTextureEnvCombine3)
    {
        // NV combine4 computes arg0 * arg1 + arg2 * arg3: the third argument becomes the second
        // factor and argument 1 is added through arg2 * (1 - 0).
        gGL.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV);
        SetArgument(names, 0, src0, operand0, alpha);
        SetArgument(names, 2, src1, operand1, alpha);
        // This path can express add and add-signed but no subtraction; a multiply-subtract would
        // come out as a plain add, which is why the gate refuses it when combine3 is absent.
        gGL.glTexEnvi(GL_TEXTURE_ENV, names.combine, variant == kVariantMultiplySignedAdd ? GL_ADD_SIGNED : GL_ADD);
        gGL.glTexEnvi(GL_TEXTURE_ENV, names.source[1], kSources[src2]);
        gGL.glTexEnvi(GL_TEXTURE_ENV, names.operand[1], operand2);
        gGL.glTexEnvi(GL_TEXTURE_ENV, names.source[3], GL_ZERO);
        gGL.glTexEnvi(GL_TEXTURE_ENV, names.operand[3], names.zeroOperand);
        return;
    }
    SetArgument(names, 0, src0, operand0, alpha);
    SetArgument(names, 1, src1, operand1, alpha);
    gGL.glTexEnvi(GL_TEXTURE_ENV, names.combine, kThreeArgOps[variant]);
    gGL.glTexEnvi(GL_TEXTURE_ENV, names.source[2], kSources[src2]);
    gGL.glTexEnvi(GL_TEXTURE_ENV, names.operand[2], operand2);
}
} // namespace

bool CanCreateCombinerStagesGL(int count, const uint32_t* colorWords, const TextureDimension* dimensions)
{
    if (count > gGraphicsCaps.maxTexUnits)
        return false;
    for (int i = 0; i < count; ++i)
    {
        // Colour word 0x0000E000 gives operation 0xE0, a multiply-subtract: it passes with
        // combine3 and is refused with combine4 alone.
        const int operation = int((colorWords[i] >> 8) & 0xFF);
        if ((operation & kThreeArgBit) == 0)
        {
            if ((operation == kOpDot3RGB || operation == kOpDot3RGBA) && !gGraphicsCaps.hasDot3)
                return false;
        }
        else
        {
            const int variant = (operation >> 5) & 3;
            if (variant != kVariantLerp && !gGraphicsCaps.hasTextureEnvCombine3 &&
                (!gGraphicsCaps.hasTextureEnvCombine4 || variant == kVariantMultiplySubtract))
                return false;
        }
        if (!Tintwork::IsTexDimensionSupported(dimensions[i]))
            return false;
    }
    return true;
}

// The cached words describe the unit that is active at the call, so the caller has to activate the
// unit first and pass that unit's own pair.
void ApplyGLCombiner(uint32_t& cachedColor, uint32_t& cachedAlpha, uint32_t color, uint32_t alpha)
{
    ApplyWords(gGL, cachedColor, cachedAlpha, color, alpha,
               [](uint32_t word, bool isAlpha) { ProgramHalf(isAlpha ? kAlphaNames : kColorNames, word, isAlpha); });
}
