#pragma once
// What the OpenGL, OpenGL ES 1.1 and OpenGL ES 2.0 devices share of turning state records into GL
// calls: the translation tables and the redundant-state filtering against each device's cache of
// GL state. The devices reach GL through different dispatch tables (gGL, gGLES) whose members carry
// the same names, so the pieces are templates over the table; the cached-state structs are
// templates too, with the members named alike in all three devices. Where the devices' call
// streams differ, the difference is a parameter.
//
// Include the API's GL header (through its dispatch table) first: the enum names have the same
// values in all three APIs.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "External/tintwork/Library/ParsedShader.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/FastPropertyName.h"

#if !defined(GL_ALWAYS)
#error "include the OpenGL or OpenGL ES header before GLStateFilter.h"
#endif

namespace GLState
{
// Immediate mode of the OpenGL ES devices: quads are drawn through an index list of 256 quads, so a
// longer list goes out at the next primitive boundary after this many vertices.
inline constexpr int kImmediateSplitVertices = 251;
inline constexpr int kImmediateQuads = 256;

// The triangle indices of kImmediateQuads quads (1 2 0, 2 3 0 each).
inline void FillQuadIndices(std::vector<uint16_t>& indices)
{
    indices.resize(kImmediateQuads * 6);
    for (int q = 0; q < kImmediateQuads; ++q)
    {
        const uint16_t a = uint16_t(q * 4);
        const uint16_t quad[6] = {uint16_t(a + 1), uint16_t(a + 2), a, uint16_t(a + 2), uint16_t(a + 3), a};
        std::copy(quad, quad + 6, indices.begin() + q * 6);
    }
}

// Takes pending errors off the queue (at most a bounded number: a lost context reports forever), so
// that a check after the next call sees that call's error.
template <class GL>
void DrainErrors(GL& gl)
{
    for (int i = 0; i < 32 && gl.glGetError() != GL_NO_ERROR; ++i)
    {
    }
}

// Counts a draw in the frame statistics when they are on.
inline void CountDraw(int triangles, int vertices)
{
    GfxDevice& device = GetGfxDevice();
    if (device.IsFrameStatisticsEnabled())
        device.GetFrameStats().AddDrawCall(triangles, vertices);
}

// Draws 16-bit indexed triangles or a strip and counts it; a primitive count of 0 or less counts
// the triangles from the indices.
template <class GL>
void DrawIndexedAndCount(GL& gl, bool strip, uint32_t indexCount, const void* indices, uint32_t primitiveCount, uint32_t vertexCount)
{
    gl.glDrawElements(strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_SHORT, indices);
    int triangles = int(primitiveCount);
    if (triangles <= 0)
        triangles = strip ? std::max(int(indexCount) - 2, 0) : int(indexCount / 3);
    CountDraw(triangles, int(vertexCount));
}

// An out-of-range index reads entry 0 of a table.
template <class T>
T ClampIndex(int value, T count)
{
    return value < 0 || value >= int(count) ? T(0) : T(value);
}

// Function 0 switches a test off; it never reaches GL.
inline constexpr GLenum kCompareFuncs[kFuncCount] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
inline constexpr GLenum kStencilOps[kStencilOpCount] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, 0x8507 /* INCR_WRAP */,
                                                        0x8508 /* DECR_WRAP */};
// OpenGL ES 1.1 has no wrapping increment or decrement: they saturate there.
inline constexpr GLenum kStencilOpsSaturating[kStencilOpCount] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR, GL_DECR};
inline constexpr GLenum kBlendFactors[kBlendCount] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
                                                      GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE,
                                                      GL_ONE_MINUS_SRC_ALPHA};

inline GLenum CompareFunc(int func)
{
    return kCompareFuncs[ClampIndex(func, int(kFuncCount))];
}

inline GLenum StencilOp(int op, bool wrapping = true)
{
    return (wrapping ? kStencilOps : kStencilOpsSaturating)[ClampIndex(op, int(kStencilOpCount))];
}

inline GLenum BlendFactor(int factor)
{
    return kBlendFactors[ClampIndex(factor, int(kBlendCount))];
}

inline bool SameColor(const float a[4], const float b[4])
{
    return std::memcmp(a, b, sizeof(float) * 4) == 0;
}

// A colour no setting equals, so that the next one is sent.
inline void InvalidateColor(float c[4])
{
    c[0] = c[1] = c[2] = c[3] = -1.0f;
}

inline bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return std::memcmp(a.GetPtr(), b.GetPtr(), sizeof(float) * 16) == 0;
}

inline float Length3(float x, float y, float z)
{
    return std::sqrt(x * x + y * y + z * z);
}

inline FastPropertyName StagePropertyName(int index)
{
    FastPropertyName name;
    name.index = index;
    return name;
}

// Binds the texture a stage's property names to the stage's unit.
inline void ApplyStageTexture(int unit, const Tintwork::TextureStage& stage, const Tintwork::PropertySheet* props)
{
    if (Tintwork::TexEnv* env = Tintwork::GetTexEnvForProperty(props, StagePropertyName(stage.textureProperty), kTexDimAny))
    {
        TexEnvData data;
        env->PrepareData(unit, props, data);
        Tintwork::ApplyTexEnvToDevice(unit, data);
    }
}

// The stages of one fixed-function pass; the records stay owned by the pass.
struct FixedFunctionStages
{
    int count = 0;
    const Tintwork::TextureStage* stages = nullptr;
};

// The stages of a pass for a device whose combiners may refuse them: canCreate(count, colorWords,
// dimensions) decides. A null handle when refused.
template <class CanCreate>
FixedFunctionStagesHandle CreateCombinerStages(int count, const Tintwork::TextureStage* stages, const Tintwork::PropertySheet* props,
                                               CanCreate&& canCreate)
{
    if (count < 0 || (count > 0 && stages == nullptr))
        return FixedFunctionStagesHandle();
    std::vector<uint32_t> colorWords(static_cast<size_t>(count));
    std::vector<TextureDimension> dimensions(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        colorWords[size_t(i)] = stages[i].colorCombiner;
        int texGen = 0;
        Tintwork::QueryTexEnvDimension(props, StagePropertyName(stages[i].textureProperty), dimensions[size_t(i)], texGen);
    }
    if (!canCreate(count, colorWords.data(), dimensions.data()))
        return FixedFunctionStagesHandle();
    return FixedFunctionStagesHandle(new FixedFunctionStages{count, stages});
}

inline void DeleteStages(FixedFunctionStagesHandle& handle)
{
    delete static_cast<FixedFunctionStages*>(handle.object);
    handle = FixedFunctionStagesHandle();
}

template <class GL>
void SetEnabled(GL& gl, GLenum cap, int& cache, bool on)
{
    if (cache == int(on))
        return;
    if (on)
        gl.glEnable(cap);
    else
        gl.glDisable(cap);
    cache = on;
}

// Whether the winding changes: GL treats clockwise as front unless exactly one of reversed
// backfacing and a mirroring transform holds.
template <class State>
bool ChangeWinding(State& state, bool reverseBackfacing, bool mirrored)
{
    if (reverseBackfacing == state.reverseBackfacing && mirrored == state.mirrored)
        return false;
    state.reverseBackfacing = reverseBackfacing;
    state.mirrored = mirrored;
    return true;
}

// How normals reach lighting: 0 as they are, 1 normalized, 2 rescaled by the uniform scale.
inline int NormalizationMode(int scaleKind)
{
    return scaleKind == 0 ? 0 : (scaleKind == 2 ? 2 : 1);
}

// The OpenGL ES devices select a texture unit only when it changes.
template <class GL, class State>
void ActivateUnit(GL& gl, State& state, int unit)
{
    if (state.activeUnit != unit)
    {
        gl.glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        state.activeUnit = unit;
    }
}

// The viewport and the scissor rectangle are kept for reading back.
inline void StoreRect(int rect[4], int x, int y, int width, int height)
{
    rect[0] = x;
    rect[1] = y;
    rect[2] = width;
    rect[3] = height;
}

template <class GL>
void SetViewport(GL& gl, int viewport[4], int x, int y, int width, int height)
{
    StoreRect(viewport, x, y, width, height);
    gl.glViewport(x, y, width, height);
}

template <class GL, class State>
void SetScissorRect(GL& gl, State& state, int scissor[4], int x, int y, int width, int height)
{
    SetEnabled(gl, GL_SCISSOR_TEST, state.scissor, true);
    StoreRect(scissor, x, y, width, height);
    gl.glScissor(x, y, width, height);
}

template <class GL, class State>
void ApplyColorMask(GL& gl, State& state, int mask)
{
    if (mask == state.colorMask)
        return;
    gl.glColorMask((mask & kColorWriteR) != 0, (mask & kColorWriteG) != 0, (mask & kColorWriteB) != 0, (mask & kColorWriteA) != 0);
    state.colorMask = mask;
}

// How a device sends a change of an on/off test: OpenGL ES 1.1 (and desktop depth testing) enables
// a test only when it was off; the others enable it with every change of its function.
enum EnableCall
{
    kEnableAlways,
    kEnableWhenOff
};

// Culling and depth bias of a raster state.
template <class GL, class State>
void ApplyRaster(GL& gl, State& state, const RasterStateDesc& d, EnableCall enableCull)
{
    if (d.cullMode != state.cullMode)
    {
        if (d.cullMode == kCullOff)
            gl.glDisable(GL_CULL_FACE);
        else
        {
            gl.glCullFace(d.cullMode == kCullFront ? GL_FRONT : GL_BACK);
            if (enableCull == kEnableAlways || state.cullMode <= kCullOff)
                gl.glEnable(GL_CULL_FACE);
        }
        state.cullMode = d.cullMode;
    }
    const float units = float(d.depthBias);
    if (d.slopeScaledDepthBias != state.offsetFactor || units != state.offsetUnits)
    {
        gl.glPolygonOffset(d.slopeScaledDepthBias, units);
        if (d.slopeScaledDepthBias != 0.0f || units != 0.0f)
            gl.glEnable(GL_POLYGON_OFFSET_FILL);
        else
            gl.glDisable(GL_POLYGON_OFFSET_FILL);
        state.offsetFactor = d.slopeScaledDepthBias;
        state.offsetUnits = units;
    }
}

// Depth test (function 0: off) and depth writes.
template <class GL, class State>
void ApplyDepth(GL& gl, State& state, int func, bool write, EnableCall enableTest)
{
    if (func != state.depthFunc)
    {
        if (func == 0)
            gl.glDisable(GL_DEPTH_TEST);
        else
        {
            gl.glDepthFunc(GLenum(func));
            if (enableTest == kEnableAlways || state.depthFunc <= 0)
                gl.glEnable(GL_DEPTH_TEST);
        }
        state.depthFunc = func;
    }
    const int writeValue = write ? 1 : 0;
    if (writeValue != state.depthWrite)
    {
        gl.glDepthMask(write ? GL_TRUE : GL_FALSE);
        state.depthWrite = writeValue;
    }
}

// A two-sided stencil record (funcFront ... passBack); separate: the driver takes both sides.
template <class GL, class Stencil>
void ApplyStencil(GL& gl, const Stencil& s, int stencilRef, bool separate)
{
    const StencilStateDesc& d = s.sourceState;
    if (d.stencilEnable)
        gl.glEnable(GL_STENCIL_TEST);
    else
        gl.glDisable(GL_STENCIL_TEST);
    if (separate)
    {
        gl.glStencilFuncSeparate(GL_FRONT, s.funcFront, stencilRef, d.readMask);
        gl.glStencilOpSeparate(GL_FRONT, s.failFront, s.zfailFront, s.passFront);
        gl.glStencilFuncSeparate(GL_BACK, s.funcBack, stencilRef, d.readMask);
        gl.glStencilOpSeparate(GL_BACK, s.failBack, s.zfailBack, s.passBack);
    }
    else
    {
        gl.glStencilFunc(s.funcFront, stencilRef, d.readMask);
        gl.glStencilOp(s.failFront, s.zfailFront, s.passFront);
    }
    gl.glStencilMask(d.writeMask);
}

// Translates the stencil description into a two-sided record.
template <class Stencil>
void TranslateStencil(Stencil& s)
{
    const StencilStateDesc& d = s.sourceState;
    s.funcFront = CompareFunc(d.stencilFuncFront);
    s.failFront = StencilOp(d.stencilFailOpFront);
    s.zfailFront = StencilOp(d.depthFailOpFront);
    s.passFront = StencilOp(d.stencilPassOpFront);
    s.funcBack = CompareFunc(d.stencilFuncBack);
    s.failBack = StencilOp(d.stencilFailOpBack);
    s.zfailBack = StencilOp(d.depthFailOpBack);
    s.passBack = StencilOp(d.stencilPassOpBack);
}

// Clears the buffers the flags name. Clearing colour opens the colour mask and clearing depth opens
// depth writes, so the device's tracked state records are forgotten (forget()); clearDepth sends
// the API's depth clear value call.
template <class GL, class State, class Forget, class ClearDepth>
void ClearBuffers(GL& gl, State& state, uint32_t clearFlags, const float color[4], float depth, int stencil, bool depthMaskWhenOpen,
                  Forget&& forget, ClearDepth&& clearDepth)
{
    GLbitfield bits = 0;
    if (clearFlags & kGfxClearColor)
    {
        ApplyColorMask(gl, state, kColorWriteAll);
        forget();
        gl.glClearColor(color[0], color[1], color[2], color[3]);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (clearFlags & kGfxClearDepth)
    {
        if (depthMaskWhenOpen || state.depthWrite != 1)
            gl.glDepthMask(GL_TRUE);
        state.depthWrite = 1;
        forget();
        clearDepth(depth);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (clearFlags & kGfxClearStencil)
    {
        gl.glClearStencil(stencil);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    if (bits != 0)
        gl.glClear(bits);
}
}
