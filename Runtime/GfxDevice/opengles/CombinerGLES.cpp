/*
 * Turns packed stage words into GL_COMBINE state on the active texture unit of gGLES.
 * CanCreateCombinerStagesGLES vets a shader's stages once, and ApplyGLESCombiner later programs
 * them without checking again, so stages it refused must not reach it. Each word splits into two
 * arguments and an operation byte, and two name tables let one routine serve the colour and alpha
 * halves.
 */
#include "Runtime/GfxDevice/opengles/CombinerGLES.h"

#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/glcommon/GLFixedFunctionState.h"

namespace
{
using namespace GLCombinerWord;

struct CombinerNamesGLES
{
    GLenum combine;
    GLenum source[3];
    GLenum operand[3];
    GLenum scale;
};
const CombinerNamesGLES kColorNamesGLES = {GL_COMBINE_RGB, {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB}, {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB},
                                   GL_RGB_SCALE};
const CombinerNamesGLES kAlphaNamesGLES = {GL_COMBINE_ALPHA, {GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA},
                                   {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA}, GL_ALPHA_SCALE};

void SetArgumentGLES(const CombinerNamesGLES& names, int slot, int source, int operandCode, bool alpha)
{
    GLCombinerWord::SetArgument(gGLES, names.source[slot], names.operand[slot], source, operandCode, alpha);
}

void ProgramHalfGLES(const CombinerNamesGLES& names, uint32_t word, bool alpha)
{
    const auto [src1, operand1, operation, src0, operand0] = Fields(word);
    // The mode belongs to the whole unit, so only the colour half sets it; an alpha-only change
    // relies on the mode an earlier colour half left.
    if (!alpha)
        gGLES.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    SetArgumentGLES(names, 0, src0, operand0, alpha);
    SetArgumentGLES(names, 1, src1, operand1, alpha);
    if ((operation & kThreeArgBit) == 0)
    {
        gGLES.glTexEnvi(GL_TEXTURE_ENV, names.combine, kTwoArgOps[operation & 7]);
        return;
    }
    // Creation let only lerp through: the third argument weighs the first two.
    gGLES.glTexEnvi(GL_TEXTURE_ENV, names.combine, GL_INTERPOLATE);
    // The weight is read from alpha in both halves. Low bits 0x9, for example, pick kSources[1]
    // with GL_ONE_MINUS_SRC_ALPHA: a source alpha of 0.25 then gives 0.75 of argument 0 plus 0.25
    // of argument 1.
    gGLES.glTexEnvi(GL_TEXTURE_ENV, names.source[2], kSources[operation & 3]);
    gGLES.glTexEnvi(GL_TEXTURE_ENV, names.operand[2], (operation & 8) != 0 ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA);
}
}

bool CanCreateCombinerStagesGLES(int count, const uint32_t* colorWords, const TextureDimension* dimensions)
{
    if (count > gGraphicsCaps.maxTexUnits || count > kGLESMaxTextureUnits)
        return false;
    for (int i = 0; i < count; ++i)
    {
        // Bits 8 to 15 hold the operation, and bits 5 and 6 of that byte hold the three-argument
        // variant.
        const int operation = int((colorWords[i] >> 8) & 0xFF);
        if ((operation & kThreeArgBit) != 0 && ((operation >> 5) & 3) != kVariantLerp)
            return false;
        if (!Tintwork::IsTexDimensionSupported(dimensions[i]))
            return false;
    }
    return true;
}

void ApplyGLESCombiner(uint32_t& cachedColor, uint32_t& cachedAlpha, uint32_t color, uint32_t alpha)
{
    ApplyWords(gGLES, cachedColor, cachedAlpha, color, alpha,
               [](uint32_t word, bool isAlpha) { ProgramHalfGLES(isAlpha ? kAlphaNamesGLES : kColorNamesGLES, word, isAlpha); });
}
