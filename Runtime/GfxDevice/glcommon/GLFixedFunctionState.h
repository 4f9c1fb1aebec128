#pragma once
// The fixed-function lighting and fog state that the OpenGL and OpenGL ES 1.1 devices share (OpenGL
// ES 2.0 draws them with generated programs), filtered against the device's cache as in
// GLStateFilter.h.

#include "Runtime/GfxDevice/glcommon/GLStateFilter.h"

namespace GLState
{
// The fixed-function normalization of a mode; where GL cannot rescale, rescaled normals are
// normalized.
template <class GL, class State>
void ApplyNormalization(GL& gl, State& state, int mode, bool hasRescale)
{
    if (mode == state.normalization)
        return;
    if (mode == 0)
    {
        gl.glDisable(GL_NORMALIZE);
        if (hasRescale)
            gl.glDisable(GL_RESCALE_NORMAL);
    }
    else if (mode == 1 || !hasRescale)
    {
        gl.glEnable(GL_NORMALIZE);
        if (hasRescale)
            gl.glDisable(GL_RESCALE_NORMAL);
    }
    else
    {
        gl.glEnable(GL_RESCALE_NORMAL);
        gl.glDisable(GL_NORMALIZE);
    }
    state.normalization = mode;
}

// A fixed-function light (OpenGL and OpenGL ES 1.1); positions and directions go through the
// model-view GL holds. clampSpot keeps the cutoff and exponent in OpenGL ES 1.1's ranges.
template <class GL, class State>
void ApplyFixedFunctionLight(GL& gl, State& state, int light, const GfxLight& data, bool clampSpot)
{
    const GLenum name = GL_LIGHT0 + GLenum(light);
    SetEnabled(gl, name, state.lightEnabled[light], true);
    if (data.position.w == 0.0f)
    {
        const float direction[4] = {-data.position.x, -data.position.y, -data.position.z, 0.0f};
        gl.glLightfv(name, GL_POSITION, direction);
    }
    else
    {
        const float position[4] = {data.position.x, data.position.y, data.position.z, data.position.w};
        gl.glLightfv(name, GL_POSITION, position);
    }
    if (data.spotAngle != -1.0f)
    {
        const float direction[4] = {data.spotDirection.x, data.spotDirection.y, data.spotDirection.z, 0.0f};
        gl.glLightfv(name, GL_SPOT_DIRECTION, direction);
    }
    gl.glLightfv(name, GL_DIFFUSE, data.color);
    gl.glLightfv(name, GL_SPECULAR, data.color);
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    gl.glLightfv(name, GL_AMBIENT, black);
    if (data.quadAtten != state.lightQuadAtten[light])
    {
        gl.glLightf(name, GL_CONSTANT_ATTENUATION, 1.0f);
        gl.glLightf(name, GL_QUADRATIC_ATTENUATION, data.quadAtten);
        state.lightQuadAtten[light] = data.quadAtten;
    }
    if (data.spotAngle != state.lightSpotAngle[light])
    {
        if (data.spotAngle == -1.0f)
            gl.glLightf(name, GL_SPOT_CUTOFF, 180.0f);
        else
        {
            const float cutoff = data.spotAngle * 0.5f;
            const float exponent = 18.0f - data.spotAngle * 0.1f;
            gl.glLightf(name, GL_SPOT_CUTOFF, clampSpot ? std::min(cutoff, 90.0f) : cutoff);
            gl.glLightf(name, GL_SPOT_EXPONENT, clampSpot ? std::clamp(exponent, 0.0f, 128.0f) : exponent);
        }
        state.lightSpotAngle[light] = data.spotAngle;
    }
}

template <class GL, class State>
void ApplyAmbient(GL& gl, State& state, const float ambient[4])
{
    if (SameColor(ambient, state.ambient))
        return;
    gl.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    std::memcpy(state.ambient, ambient, sizeof(float) * 4);
}

// The fixed-function fog values after the mode (which the devices send each in their own way).
template <class GL, class State>
void ApplyFogValues(GL& gl, State& state, const GfxFogParams& fog)
{
    if (fog.start != state.fogStart)
    {
        gl.glFogf(GL_FOG_START, fog.start);
        state.fogStart = fog.start;
    }
    if (fog.end != state.fogEnd)
    {
        gl.glFogf(GL_FOG_END, fog.end);
        state.fogEnd = fog.end;
    }
    if (fog.density != state.fogDensity)
    {
        gl.glFogf(GL_FOG_DENSITY, fog.density);
        state.fogDensity = fog.density;
    }
    if (!SameColor(fog.color, state.fogColor))
    {
        gl.glFogfv(GL_FOG_COLOR, fog.color);
        std::memcpy(state.fogColor, fog.color, sizeof(float) * 4);
    }
}

// Fog off with density 0; force: also when the cache says it is off already.
template <class GL, class State>
void DisableFixedFunctionFog(GL& gl, State& state, bool force)
{
    if (!force && state.fogMode == kFogDisabled)
        return;
    gl.glFogf(GL_FOG_DENSITY, 0.0f);
    gl.glDisable(GL_FOG);
    state.fogDensity = 0.0f;
    state.fogMode = kFogDisabled;
}
}

// The combiner word of a texture stage as the OpenGL and OpenGL ES 1.1 combiners read it: the
// operation byte, the sources and operands of its arguments.
namespace GLCombinerWord
{
enum
{
    kThreeArgBit = 0x80,
    kVariantLerp = 0,
    kOpDot3RGB = 6,
    kOpDot3RGBA = 7
};
inline constexpr GLint kSources[4] = {GL_PREVIOUS, GL_TEXTURE, GL_CONSTANT, GL_PRIMARY_COLOR};
inline constexpr GLint kOperands[4] = {GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA};
inline constexpr GLint kTwoArgOps[8] = {GL_REPLACE, GL_MODULATE, GL_ADD, GL_ADD_SIGNED, GL_SUBTRACT, GL_INTERPOLATE, GL_DOT3_RGB, GL_DOT3_RGBA};

// The fields of one combiner word.
struct Fields
{
    explicit Fields(uint32_t word)
        : src1(int(word & 3)), operand1(int((word >> 2) & 0x3F)), operation(int((word >> 8) & 0xFF)), src0(int((word >> 16) & 3)),
          operand0(int((word >> 18) & 0x3F))
    {
    }
    int src1, operand1, operation, src0, operand0;
};

// One argument of a half; the alpha half reads alpha operands only.
template <class GL>
void SetArgument(GL& gl, GLenum sourceName, GLenum operandName, int source, int operandCode, bool alpha)
{
    if (alpha)
        operandCode |= 1;
    gl.glTexEnvi(GL_TEXTURE_ENV, sourceName, kSources[source & 3]);
    gl.glTexEnvi(GL_TEXTURE_ENV, operandName, kOperands[operandCode & 3]);
}

// Programs the halves of a unit's combiner whose words differ from the cached ones, each with its
// scale (the word's top byte). A two-argument dot3 colour operation writes alpha too: the alpha
// word is then taken into the cache without programming it.
template <class GL, class ProgramHalf>
void ApplyWords(GL& gl, uint32_t& cachedColor, uint32_t& cachedAlpha, uint32_t color, uint32_t alpha, ProgramHalf&& programHalf)
{
    if (color != cachedColor)
    {
        programHalf(color, false);
        gl.glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, float(color >> 24));
        cachedColor = color;
        const int operation = Fields(color).operation;
        if ((operation & kThreeArgBit) == 0 && ((operation & 7) == kOpDot3RGB || (operation & 7) == kOpDot3RGBA))
        {
            cachedAlpha = alpha;
            return;
        }
    }
    if (alpha != cachedAlpha)
    {
        programHalf(alpha, true);
        gl.glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, float(alpha >> 24));
        cachedAlpha = alpha;
    }
}
}
