/*
 * Drives a fixed-function OpenGL ES 1.1 context through gGLES: state objects, matrices, lights,
 * texture stages and immediate vertices become GL calls. m_State mirrors what GL holds, and most
 * setters compare with it and skip calls that would change nothing, so a GL call made around the
 * mirror must also update or invalidate it. InvalidateState brings GL and mirror back to one known
 * start. Texture transforms are only recorded when set and reach GL in PrepareDraw, just before
 * drawing. Texture uploads and read-back are shared with the OpenGL ES 2.0 code.
 * CreateGfxDeviceGLES needs the entry points loaded beforehand.
 */
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "External/tintwork/Library/ParsedShader.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/CombinerGLES.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"
#include "Runtime/GfxDevice/opengles/RenderTextureGLES.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/GfxDevice/glcommon/GLFixedFunctionState.h"

using GLState::ClampIndex;
using GLState::CompareFunc;
using GLState::InvalidateColor;
using GLState::SameColor;
using GLState::SameMatrix;

namespace
{
// A factor OpenGL ES 1.1 does not have on that side of the blend function.
constexpr GLenum kNoFactor = 0xFFFFFFFFu;
// Indexed by the engine's blend mode, in the same order as the destination table below. OpenGL ES
// 1.1 takes the source colour only as a destination factor and the destination colour only as a
// source factor, so index 3 is GL_SRC_COLOR there and kNoFactor here.
const GLenum kSourceFactors[kBlendCount] = {GL_ZERO, GL_ONE, GL_DST_COLOR, kNoFactor, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, kNoFactor, GL_DST_ALPHA,
                                           GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA};
// The holes mirror those of the source table: indices 2 and 4 (destination colour) and 9
// (saturate) exist only on the source side.
const GLenum kDestinationFactors[kBlendCount] = {GL_ZERO, GL_ONE, kNoFactor, GL_SRC_COLOR, kNoFactor, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA,
                                                GL_ONE_MINUS_DST_ALPHA, kNoFactor, GL_ONE_MINUS_SRC_ALPHA};
// Kept as floats because the mode is sent with glFogf. Entry 0 is a placeholder: EnableFog turns a
// disabled mode into DisableFog before it reads this table.
const GLfloat kFogModesGLES[kFogModeCount] = {0.0f, GLfloat(GL_LINEAR), GLfloat(GL_EXP), GLfloat(GL_EXP2)};

int MaxUnits()
{
    // The driver's count is held to the number of units this device tracks, so loops and range
    // tests built on it stay inside the tracked units. With a count of 0 the loops do nothing and
    // unit setters return at once.
    return std::clamp(gGraphicsCaps.maxTexUnits, 0, int(kGLESMaxTextureUnits));
}
}

// Forgets what GL holds without calling GL. Values that a setter compares with are given ones no
// real request matches, so the next set is sent instead of being skipped as equal.
void GLESDeviceState::Invalidate()
{
    *this = GLESDeviceState();
    InvalidateColor(matAmbient);
    InvalidateColor(matDiffuse);
    InvalidateColor(matSpecular);
    InvalidateColor(matEmission);
    InvalidateColor(ambient);
    InvalidateColor(color);
    InvalidateColor(fogColor);
    for (int i = 0; i < kGLESMaxLights; ++i)
    {
        // -1 is neither off (0) nor on, so DisableLights, which tests for anything but 0, still
        // switches off a light whose state is unknown. The two values below likewise lie outside
        // what a real light uses.
        lightEnabled[i] = -1;
        lightQuadAtten[i] = -1.0f;
        lightSpotAngle[i] = -1000.0f;
    }
}

GfxDeviceGLES* GetCurrentGfxDeviceGLES()
{
    // Presence is tested first, since the device may only be asked for its renderer once it
    // exists. The renderer test is what makes the downcast below valid: the GfxDeviceGLES
    // constructor sets that value.
    if (!IsGfxDevicePresent() || GetGfxDevice().GetRenderer() != kGfxDeviceGLES11)
        return nullptr;
    return static_cast<GfxDeviceGLES*>(&GetGfxDevice());
}

// Issues GL calls through InvalidateState, so a context must be current and gGraphicsCaps filled
// in before a device is constructed.
GfxDeviceGLES::GfxDeviceGLES()
{
    PrintLog("Creating OpenGLES1.x graphics device\n");
    m_Renderer = kGfxDeviceGLES11;
    m_UsesOpenGLTextureCoords = true;
    m_UsesHalfTexelOffset = false;
    m_World.SetIdentity();
    m_View.SetIdentity();
    m_Projection.SetIdentity();
    // The current normal and colour start as OpenGL's do.
    m_ImmediateVertex = ImmediateVertexGLES();
    m_ImmediateVertex.normal = Vector3f(0.0f, 0.0f, 1.0f);
    std::fill(m_ImmediateVertex.color, m_ImmediateVertex.color + 4, uint8_t(255));
    m_ImmediateVertices.reserve(GLState::kImmediateSplitVertices + 5);
    GLState::FillQuadIndices(m_QuadIndices);
    m_FrameStats.ResetFrame();
    // Comes after the member setup because it reads gGraphicsCaps through MaxUnits and records the
    // first known GL state in m_State.
    InvalidateState();
}

// Whatever may still call GL goes first and the context goes last, since GL names can only be
// deleted while their context is current.
GfxDeviceGLES::~GfxDeviceGLES()
{
    delete m_Transient;
    m_Transient = nullptr;
    // The framebuffer entries are optional on OpenGL ES 1.1, so the pointer is tested as well as
    // the name.
    if (m_Framebuffer != 0 && gGLES.glDeleteFramebuffersOES != nullptr)
        gGLES.glDeleteFramebuffersOES(1, &m_Framebuffer);
    m_Framebuffer = 0;
    // The surfaces were attached to the framebuffer that just went: none of them is the target any
    // more, and a device made later starts on the window.
    ResetRenderSurfaceStateGLES();
    ResetGLESClientArrayCache();
    RemoveGLESContextService();
    DestroyContextGLES();
}

void GfxDeviceGLES::SetEnabled(GLenum cap, int& cache, bool on)
{
    GLState::SetEnabled(gGLES, cap, cache, on);
}

void GfxDeviceGLES::ActivateUnit(int unit)
{
    GLState::ActivateUnit(gGLES, m_State, unit);
}

// glLoadMatrixf and glLoadIdentity act on the stack selected last, so code that loads a matrix
// calls this first and does not rely on the mode another method left.
void GfxDeviceGLES::MatrixMode(GLenum mode)
{
    if (m_State.matrixMode != mode)
    {
        gGLES.glMatrixMode(mode);
        m_State.matrixMode = mode;
    }
}

void GfxDeviceGLES::LoadModelView(const Matrix4x4f& matrix)
{
    // modelViewKnown is tested as well as the matrix: after an invalidation loadedModelView says
    // nothing about GL, and a chance match must not skip the load.
    if (m_State.modelViewKnown && SameMatrix(matrix, m_State.loadedModelView))
        return;
    MatrixMode(GL_MODELVIEW);
    gGLES.glLoadMatrixf(matrix.GetPtr());
    m_State.loadedModelView = matrix;
    m_State.modelViewKnown = true;
}

// First makes the mirror unknown, then sends a baseline and records it. The world, view and
// projection matrices are reset to identity too, so a caller in the middle of a frame has to set
// them again before drawing.
void GfxDeviceGLES::InvalidateState()
{
    ForgetTrackedStates();
    // Cleared before ApplyFrontFace runs below; with a raster state still held, that call could
    // apply the old one again.
    m_CurrentRaster = nullptr;
    m_State.Invalidate();
    ResetGLESClientArrayCache();
    BindGLESArrayBuffer(0);
    gGLES.glHint(GL_FOG_HINT, GL_NICEST);
    // The GL_TEXTURE_2D switch belongs to the active unit, so each unit is selected in turn. The
    // walk ends with unit 0 active.
    for (int unit = 0; unit < MaxUnits(); ++unit)
    {
        ActivateUnit(unit);
        gGLES.glDisable(GL_TEXTURE_2D);
    }
    ActivateUnit(0);
    for (int light = 0; light < kGLESMaxLights; ++light)
    {
        gGLES.glDisable(GL_LIGHT0 + GLenum(light));
        m_State.lightEnabled[light] = 0;
    }
    gGLES.glDisable(GL_LIGHTING);
    m_State.lighting = 0;
    gGLES.glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
    ApplyFrontFace();
    m_World.SetIdentity();
    m_View.SetIdentity();
    m_Projection.SetIdentity();
    // Both stacks are loaded with identity to match the members reset above. The model-view comes
    // last, so that it is left as the current mode.
    MatrixMode(GL_PROJECTION);
    gGLES.glLoadIdentity();
    MatrixMode(GL_MODELVIEW);
    gGLES.glLoadIdentity();
    m_State.loadedModelView = Matrix4x4f::identity;
    m_State.modelViewKnown = true;
    // Fog ends off with density 0.
    GLState::DisableFixedFunctionFog(gGLES, m_State, true);
    m_ImmediateVertices.clear();
}

void GfxDeviceGLES::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    // A target that does not allow colour writes loses only the colour flag; depth and stencil are
    // still cleared.
    if (!AreColorWritesAllowed())
        clearFlags &= ~kGfxClearColor;
    // OpenGL ES has only the float form of the clear depth call, so the shared clearing code gets
    // it as a callback.
    GLState::ClearBuffers(
        gGLES, m_State, clearFlags, color, depth, stencil, false, [this] { ForgetTrackedStates(); }, [](float value) { gGLES.glClearDepthf(value); });
}

// ---------------------------------------------------------------------------------------------
// State objects

DeviceBlendState* GfxDeviceGLES::CreateBlendState(const BlendStateDesc& state)
{
    // The GL values are worked out here and kept in the state object, so SetBlendState can use
    // them without going back to the tables.
    return m_BlendStates.FindOrCreate<DeviceBlendStateGLES>(state, [](DeviceBlendState& base) {
        auto& s = static_cast<DeviceBlendStateGLES&>(base);
        const BlendStateDesc& d = s.sourceState;
        s.srcFactor = kSourceFactors[ClampIndex(d.srcBlend, int(kBlendCount))];
        s.dstFactor = kDestinationFactors[ClampIndex(d.dstBlend, int(kBlendCount))];
        // The destination is checked first, so a state with both factors missing is reported as a
        // destination problem. For example, srcBlend 3 with dstBlend 2 gives kNoFactor twice and
        // ends as kGLESBlendDestinationUnsupported.
        if (s.dstFactor == kNoFactor)
            s.unsupported = kGLESBlendDestinationUnsupported;
        else if (s.srcFactor == kNoFactor)
            s.unsupported = kGLESBlendSourceUnsupported;
        // 0 stands for no alpha test. It cannot be mistaken for a comparison, because GL's
        // comparison values start at GL_NEVER, which is 0x0200.
        s.alphaFunc = d.alphaTest == kFuncDisabled ? 0 : CompareFunc(d.alphaTest);
    });
}

DeviceDepthState* GfxDeviceGLES::CreateDepthState(const DepthStateDesc& state)
{
    return m_DepthStates.FindOrCreate<DeviceDepthStateGLES>(state, [](DeviceDepthState& base) {
        auto& s = static_cast<DeviceDepthStateGLES&>(base);
        // As with the alpha test, 0 stands for a disabled depth function and is passed on to
        // ApplyDepth as it is.
        s.depthFunc = s.sourceState.depthFunc == kFuncDisabled ? 0 : CompareFunc(s.sourceState.depthFunc);
    });
}

DeviceStencilState* GfxDeviceGLES::CreateStencilState(const StencilStateDesc& state)
{
    // OpenGL ES 1.1 has one stencil state for both faces, so only the front values of the
    // description are used.
    return m_StencilStates.FindOrCreate<DeviceStencilStateGLES>(state, [](DeviceStencilState& base) {
        auto& s = static_cast<DeviceStencilStateGLES&>(base);
        const StencilStateDesc& d = s.sourceState;
        s.func = CompareFunc(d.stencilFuncFront);
        s.fail = GLState::StencilOp(d.stencilFailOpFront, false);
        s.zfail = GLState::StencilOp(d.depthFailOpFront, false);
        s.pass = GLState::StencilOp(d.stencilPassOpFront, false);
    });
}

DeviceRasterState* GfxDeviceGLES::CreateRasterState(const RasterStateDesc& state)
{
    return m_RasterStates.FindOrCreate(state);
}

void GfxDeviceGLES::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
    if (TrackBlendState(state, alphaRef) == kApplyNothing)
        return;
    const auto* s = static_cast<const DeviceBlendStateGLES*>(state);
    const BlendStateDesc& d = s->sourceState;
    // The mask depends on the current target as well as on the state object: a target without
    // colour writes forces it to 0. The same state can therefore need another mask after a target
    // change, which is why SetRenderTargetFace forgets the tracked states.
    const int mask = AreColorWritesAllowed() ? int(d.renderTargetWriteMask & kColorWriteAll) : 0;
    GLState::ApplyColorMask(gGLES, m_State, mask);
    if (s->unsupported == kGLESBlendDestinationUnsupported)
        AssertString("Blend mode not supported by OpenGLES! Check destination factor");
    else if (s->unsupported == kGLESBlendSourceUnsupported)
        AssertString("Blend mode not supported by OpenGLES! Check source factor");
    // One and zero simply replace the destination, so that pair is drawn with blending off. A
    // state with an unsupported factor is also drawn unblended, after the assertion.
    const bool blending = s->unsupported == kGLESBlendSupported && !(s->srcFactor == GL_ONE && s->dstFactor == GL_ZERO);
    if (blending)
    {
        // The factors are compared only while blending is on. Switching blending off leaves them
        // in GL, so going back to the same pair costs just the enable.
        if (m_State.blendFactors[0] != int(s->srcFactor) || m_State.blendFactors[1] != int(s->dstFactor))
        {
            gGLES.glBlendFunc(s->srcFactor, s->dstFactor);
            m_State.blendFactors[0] = int(s->srcFactor);
            m_State.blendFactors[1] = int(s->dstFactor);
        }
    }
    SetEnabled(GL_BLEND, m_State.blending, blending);

    int func = int(s->alphaFunc);
    // That renderer draws faster without a test that keeps nearly everything.
    if (gGraphicsCaps.isPowerVR && d.alphaTest == kFuncGreater && alphaRef <= 0.01f)
        func = 0;
    // The alphaFunc cache does two jobs: above 0 it is the comparison in use, 0 means the test is
    // off and -1 unknown. On a PowerVR renderer, a greater-than test with a reference of 0.01
    // lands here, while one of 0.02 keeps the test.
    if (func == 0)
    {
        SetEnabled(GL_ALPHA_TEST, m_State.alphaFunc, false);
        return;
    }
    if (func != m_State.alphaFunc || alphaRef != m_State.alphaRef)
    {
        gGLES.glAlphaFunc(GLenum(func), alphaRef);
        // Must read the cache before it is overwritten below: 0 or less means the test was off or
        // unknown and has to be switched on, while a change of function or reference alone needs
        // no enable.
        if (m_State.alphaFunc <= 0)
            gGLES.glEnable(GL_ALPHA_TEST);
        m_State.alphaFunc = func;
        m_State.alphaRef = alphaRef;
    }
}

void GfxDeviceGLES::SetRasterState(const DeviceRasterState* state)
{
    if (state == nullptr)
        return;
    // Remembered even when tracking finds nothing to apply, because ApplyFrontFace later needs the
    // raster state in force.
    m_CurrentRaster = state;
    if (!TrackRasterState(state))
        return;
    GLState::ApplyRaster(gGLES, m_State, state->sourceState, GLState::kEnableWhenOff);
}

void GfxDeviceGLES::SetDepthState(const DeviceDepthState* state)
{
    if (!TrackDepthState(state))
        return;
    const auto* s = static_cast<const DeviceDepthStateGLES*>(state);
    GLState::ApplyDepth(gGLES, m_State, int(s->depthFunc), s->sourceState.depthWrite, GLState::kEnableWhenOff);
}

void GfxDeviceGLES::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    // This is the only filter for stencil state. Unlike depth and raster there is no comparison
    // with m_State below, so whatever passes is sent in full.
    if (TrackStencilState(state, stencilRef) == kApplyNothing)
        return;
    const auto* s = static_cast<const DeviceStencilStateGLES*>(state);
    const StencilStateDesc& d = s->sourceState;
    if (d.stencilEnable)
        gGLES.glEnable(GL_STENCIL_TEST);
    else
        gGLES.glDisable(GL_STENCIL_TEST);
    gGLES.glStencilFunc(s->func, stencilRef, d.readMask);
    gGLES.glStencilOp(s->fail, s->zfail, s->pass);
    // Sent even when the test is off, since glClear obeys the stencil write mask as well.
    gGLES.glStencilMask(d.writeMask);
}

void GfxDeviceGLES::ApplyFrontFace()
{
    // The two flags cancel each other. Neither set gives GL_CW, either one alone gives GL_CCW, and
    // both together give GL_CW again.
    gGLES.glFrontFace(m_State.reverseBackfacing == m_State.mirrored ? GL_CW : GL_CCW);
    // With culling on, the current raster state is applied again under the new winding. The cached
    // cull mode and the tracked states are dropped first, as otherwise SetRasterState would see
    // the same object and return early.
    if (m_State.cullMode > kCullOff && m_CurrentRaster != nullptr)
    {
        const DeviceRasterState* raster = m_CurrentRaster;
        m_State.cullMode = -1;
        ForgetTrackedStates();
        SetRasterState(raster);
    }
}

void GfxDeviceGLES::SetReverseBackfacing(bool reverse)
{
    if (GLState::ChangeWinding(m_State, reverse, m_State.mirrored))
        ApplyFrontFace();
}

// ---------------------------------------------------------------------------------------------
// Matrices, lighting, material

void GfxDeviceGLES::SetWorldMatrix(const Matrix4x4f& matrix)
{
    // GL keeps a single model-view matrix, so world and view are kept apart here and their product
    // is loaded. The world matrix is applied first, then the view.
    m_World = matrix;
    Matrix4x4f worldView;
    MultiplyMatrices4x4(m_View, m_World, worldView);
    LoadModelView(worldView);
}

void GfxDeviceGLES::SetViewMatrix(const Matrix4x4f& matrix)
{
    // Setting the view resets the world matrix to identity, so the world matrix has to be set
    // after it. GL then holds the view alone, which is what SetLight relies on.
    m_View = matrix;
    m_World.SetIdentity();
    LoadModelView(m_View);
}

void GfxDeviceGLES::SetProjectionMatrix(const Matrix4x4f& matrix, bool)
{
    // Sent each time without a comparison. It leaves the projection stack selected, which is
    // harmless because the other loads go through MatrixMode.
    m_Projection = matrix;
    MatrixMode(GL_PROJECTION);
    gGLES.glLoadMatrixf(matrix.GetPtr());
}

void GfxDeviceGLES::GetWorldViewMatrix(Matrix4x4f& outMatrix)
{
    MultiplyMatrices4x4(m_View, m_World, outMatrix);
}

void GfxDeviceGLES::SetNormalizationMode(int scaleKind, bool invertWinding)
{
    GLState::ApplyNormalization(gGLES, m_State, GLState::NormalizationMode(scaleKind), true);
    // Only the mirrored half of the winding changes here; the reverse flag is passed back as it
    // stands. SetReverseBackfacing does the opposite.
    if (GLState::ChangeWinding(m_State, m_State.reverseBackfacing, invertWinding))
        ApplyFrontFace();
}

void GfxDeviceGLES::SetFixedFunctionLighting(bool on, bool, int colorMaterial)
{
    SetEnabled(GL_LIGHTING, m_State.lighting, on);
    if (colorMaterial == m_State.colorMaterial)
        return;
    // GL_COLOR_MATERIAL of OpenGL ES 1.1 always tracks ambient and diffuse.
    if (colorMaterial != 0 && colorMaterial != 2)
        AssertString("Unsupported color material mode (only AmbientAndDiffuse is supported by OpenGLES)!");
    if (colorMaterial != 0)
        gGLES.glEnable(GL_COLOR_MATERIAL);
    else
    {
        gGLES.glDisable(GL_COLOR_MATERIAL);
        // While colour tracking was on, vertex colours overwrote ambient and diffuse in GL.
        // Dropping both cached values makes the next SetMaterial send them again.
        InvalidateColor(m_State.matAmbient);
        InvalidateColor(m_State.matDiffuse);
    }
    m_State.colorMaterial = colorMaterial;
}

void GfxDeviceGLES::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4], float shininess)
{
    // Only diffuse keeps its own alpha, because GL takes the alpha of a lit vertex from the
    // diffuse material. The other three are given 1, which also keeps a stray alpha from causing a
    // needless update.
    const float ambientOpaque[4] = {ambient[0], ambient[1], ambient[2], 1.0f};
    const float specularOpaque[4] = {specular[0], specular[1], specular[2], 1.0f};
    const float emissiveOpaque[4] = {emissive[0], emissive[1], emissive[2], 1.0f};
    // Each row ties a GL name to the value wanted and to its slot in m_State, so the loop can
    // compare, send and record all four alike.
    struct
    {
        GLenum name;
        const float* value;
        float* cache;
    } colors[4] = {{GL_AMBIENT, ambientOpaque, m_State.matAmbient},
                   {GL_DIFFUSE, diffuse, m_State.matDiffuse},
                   {GL_SPECULAR, specularOpaque, m_State.matSpecular},
                   {GL_EMISSION, emissiveOpaque, m_State.matEmission}};
    for (auto& c : colors)
    {
        if (!SameColor(c.value, c.cache))
        {
            // OpenGL ES 1.1 accepts no face argument but GL_FRONT_AND_BACK here.
            gGLES.glMaterialfv(GL_FRONT_AND_BACK, c.name, c.value);
            std::memcpy(c.cache, c.value, sizeof(float) * 4);
        }
    }
    if (shininess != m_State.shininess)
    {
        // The engine's 0 to 1 becomes GL's 0 to 128: 0.5 is sent as 64, and 1.5 is clamped and
        // sent as 128. The cache below keeps the value as it was passed in, since that is what the
        // next call is compared with.
        gGLES.glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(shininess, 0.0f, 1.0f) * 128.0f);
        m_State.shininess = shininess;
    }
    // Under GL_COLOR_MATERIAL the vertex colour overwrites ambient and diffuse: the cache cannot
    // know them.
    if (m_State.colorMaterial > 0)
    {
        InvalidateColor(m_State.matAmbient);
        InvalidateColor(m_State.matDiffuse);
    }
}

void GfxDeviceGLES::SetColor(const float color[4])
{
    if (!SameColor(color, m_State.color))
    {
        gGLES.glColor4f(color[0], color[1], color[2], color[3]);
        std::memcpy(m_State.color, color, sizeof(float) * 4);
    }
    // Stays outside the comparison: ImmediateColor may have been called by itself since, changing
    // the immediate colour but not m_State.color.
    ImmediateColor(color[0], color[1], color[2], color[3]);
}

void GfxDeviceGLES::DisableLights(int startLight)
{
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const int count = std::min(gGraphicsCaps.maxLights, int(kGLESMaxLights));
    // Switches off the lights from startLight upwards and leaves those below it alone. With
    // startLight 2 and a count of 8, lights 2 to 7 are visited; a negative start counts as 0.
    for (int i = std::max(startLight, 0); i < count; ++i)
    {
        if (m_State.lightEnabled[i] != 0)
        {
            gGLES.glLightfv(GL_LIGHT0 + GLenum(i), GL_DIFFUSE, black);
            gGLES.glDisable(GL_LIGHT0 + GLenum(i));
            m_State.lightEnabled[i] = 0;
        }
    }
}

void GfxDeviceGLES::SetLight(int light, const GfxLight& data)
{
    if (light < 0 || light >= kGLESMaxLights)
        return;
    // Positions and directions go through the model-view GL holds (the view, when the renderer sets
    // lights).
    GLState::ApplyFixedFunctionLight(gGLES, m_State, light, data, true);
}

void GfxDeviceGLES::SetAmbient(const float ambient[4])
{
    GLState::ApplyAmbient(gGLES, m_State, ambient);
}

void GfxDeviceGLES::EnableFog(const GfxFogParams& fog)
{
    // An unknown mode is treated like no fog, which also keeps the table lookup below in range.
    if (fog.mode <= kFogDisabled || fog.mode >= kFogModeCount)
    {
        DisableFog();
        return;
    }
    if (fog.mode != m_State.fogMode)
    {
        gGLES.glFogf(GL_FOG_MODE, kFogModesGLES[fog.mode]);
        // Read before the cache changes: fog that was off or unknown needs the enable, while a
        // switch between two modes does not.
        if (m_State.fogMode <= kFogDisabled)
            gGLES.glEnable(GL_FOG);
        m_State.fogMode = fog.mode;
    }
    GLState::ApplyFogValues(gGLES, m_State, fog);
}

void GfxDeviceGLES::DisableFog()
{
    GLState::DisableFixedFunctionFog(gGLES, m_State, false);
}

// ---------------------------------------------------------------------------------------------
// Viewport and scissor

void GfxDeviceGLES::SetViewport(int x, int y, int width, int height)
{
    GLState::SetViewport(gGLES, m_Viewport, x, y, width, height);
}

void GfxDeviceGLES::GetViewport(int values[4])
{
    // Answered from the device's own copy, so GL does not have to be queried.
    std::memcpy(values, m_Viewport, sizeof(m_Viewport));
}

void GfxDeviceGLES::SetScissorRect(int x, int y, int width, int height)
{
    GLState::SetScissorRect(gGLES, m_State, m_Scissor, x, y, width, height);
}

void GfxDeviceGLES::DisableScissor()
{
    SetEnabled(GL_SCISSOR_TEST, m_State.scissor, false);
}

void GfxDeviceGLES::GetScissorRect(int values[4])
{
    std::memcpy(values, m_Scissor, sizeof(m_Scissor));
}

// ---------------------------------------------------------------------------------------------
// Texture stages and units

FixedFunctionStagesHandle GfxDeviceGLES::CreateFixedFunctionStages(int count, const Tintwork::TextureStage* stages,
                                                                   const Tintwork::PropertySheet* props, bool, bool)
{
    return GLState::CreateCombinerStages(count, stages, props, CanCreateCombinerStagesGLES);
}

void GfxDeviceGLES::DeleteFixedFunctionStages(FixedFunctionStagesHandle& handle)
{
    GLState::DeleteStages(handle);
}

// glTexEnvfv acts on the active unit, so the caller must have activated this unit already. The
// unit is not range-checked here; ApplyFixedFunctionStages stays below MaxUnits.
void GfxDeviceGLES::ApplyStageConstantColor(int unit, const float color[4])
{
    float* cached = m_State.units[unit].envColor;
    if (SameColor(color, cached))
        return;
    gGLES.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
    std::memcpy(cached, color, sizeof(float) * 4);
}

// A handle without an object leaves the units as they are. Otherwise the stages claim units from 0
// upwards and the remaining units are switched off: 2 stages on 4 units set up units 0 and 1 and
// disable 2 and 3. Stages beyond the unit count are not applied.
void GfxDeviceGLES::ApplyFixedFunctionStages(FixedFunctionStagesHandle handle, const Tintwork::PropertySheet* props)
{
    const auto* object = static_cast<const GLState::FixedFunctionStages*>(handle.object);
    if (object == nullptr)
        return;
    const int units = MaxUnits();
    int i = 0;
    for (; i < object->count && i < units; ++i)
    {
        const Tintwork::TextureStage& stage = object->stages[i];
        GLState::ApplyStageTexture(i, stage, props);
        // The constant colour and combiner calls below act on the active unit, so it is selected
        // here whatever ApplyStageTexture left active.
        ActivateUnit(i);
        if (stage.constantColorGiven)
        {
            float constant[4];
            Tintwork::EvaluateVectorVal(stage.constantColor, props, constant);
            ApplyStageConstantColor(i, constant);
        }
        TextureUnitStateGLES& unit = m_State.units[i];
        ApplyGLESCombiner(unit.combinerColor, unit.combinerAlpha, stage.colorCombiner, stage.alphaCombiner);
    }
    for (; i < units; ++i)
        DisableUnit(i);
    ActivateUnit(0);
}

void GfxDeviceGLES::DisableUnit(int unit)
{
    TextureUnitStateGLES& state = m_State.units[unit];
    if (!state.enabled)
        return;
    ActivateUnit(unit);
    gGLES.glDisable(GL_TEXTURE_2D);
    // Only the enable is cleared. GL keeps the texture bound to a disabled unit, so bound and
    // texture stay valid and switching the unit on again with the same texture needs no new bind.
    state.enabled = false;
    RefreshTexGenMasks(unit);
}

// Keeps one bit per unit in step with the unit's flags: for unit 2 the bit is 4, so a mask of 1
// becomes 5 when that unit starts to need positions. Has to run after each change to enabled,
// needsPosition or needsNormal.
void GfxDeviceGLES::RefreshTexGenMasks(int unit)
{
    const uint32_t bit = 1u << unit;
    const TextureUnitStateGLES& state = m_State.units[unit];
    const bool position = state.enabled && state.needsPosition;
    const bool normal = state.enabled && state.needsNormal;
    m_State.texGenPositionMask = position ? (m_State.texGenPositionMask | bit) : (m_State.texGenPositionMask & ~bit);
    m_State.texGenNormalMask = normal ? (m_State.texGenNormalMask | bit) : (m_State.texGenNormalMask & ~bit);
}

void GfxDeviceGLES::SetTexture(int unit, TextureID texture, TextureDimension dim)
{
    if (unit < 0 || unit >= MaxUnits())
        return;
    if (dim == kTexDimNone)
    {
        DisableUnit(unit);
        return;
    }
    ActivateUnit(unit);
    TextureUnitStateGLES& state = m_State.units[unit];
    if (!state.enabled)
    {
        gGLES.glEnable(GL_TEXTURE_2D);
        state.enabled = true;
    }
    // The name alone is not enough. DeleteTexture clears bound but leaves the old name in place,
    // and GL may hand that name out again, so a new texture with the same number must still be
    // bound.
    if (!state.bound || state.texture != texture.m_ID)
    {
        gGLES.glBindTexture(GL_TEXTURE_2D, GLuint(texture.m_ID));
        state.texture = texture.m_ID;
        state.bound = true;
        if (m_FrameStatsEnabled)
            ++m_FrameStats.textureChanges;
    }
    else if (m_FrameStatsEnabled)
        ++m_FrameStats.textureSameBinds;
    RefreshTexGenMasks(unit);
}

void GfxDeviceGLES::SetTextureParams(TextureID texture, TextureDimension dim, int filter, int wrap, int anisoLevel, bool hasMipMap)
{
    if (dim != kTexDim2D)
        return;
    // Texture parameters belong to the bound texture, so it has to be bound first. As a side
    // effect unit 0 is left active and enabled with this texture.
    SetTexture(0, texture, kTexDim2D);
    if (gGraphicsCaps.hasAnisoFilter)
        gGLES.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(std::clamp(anisoLevel, 1, gGraphicsCaps.maxAnisoLevel)));
    const GLint wrapMode = wrap == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode);
    gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode);
    // Trilinear filtering needs mipmaps; without them 2 falls back to 1, and both filters end up
    // as GL_LINEAR.
    if (filter == 2 && !hasMipMap)
        filter = 1;
    const GLint mag = filter == 0 ? GL_NEAREST : GL_LINEAR;
    static const GLint kMipMin[3] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
    // A texture without mipmaps must not get a mipmap filter, since GL would regard it as
    // incomplete and draw as if the unit were off. With mipmaps, filter 1 gives
    // GL_LINEAR_MIPMAP_NEAREST and 2 gives GL_LINEAR_MIPMAP_LINEAR.
    const GLint min = hasMipMap ? kMipMin[std::clamp(filter, 0, 2)] : mag;
    gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
}

void GfxDeviceGLES::SetTextureBias(int unit, float bias)
{
    if (unit < 0 || unit >= MaxUnits() || m_State.units[unit].bias == bias)
        return;
    if (gGraphicsCaps.hasMipLevelBias)
    {
        ActivateUnit(unit);
        gGLES.glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, bias);
    }
    // Recorded even when the extension is absent, so a repeated call with the same bias returns at
    // the first test.
    m_State.units[unit].bias = bias;
}

// Makes no GL call. It records the mode and matrix, and which vertex data must be fed in as
// texture coordinates: positions for object and eye-linear modes, normals for sphere maps.
void GfxDeviceGLES::SetTextureTransform(int unit, TextureDimension, TexGenMode texGen, bool identity, const Matrix4x4f& matrix)
{
    if (unit < 0 || unit >= MaxUnits())
        return;
    TextureUnitStateGLES& state = m_State.units[unit];
    state.texGen = texGen;
    state.needsPosition = texGen == kTexGenObject || texGen == kTexGenEyeLinear;
    state.needsNormal = texGen == kTexGenSphereMap;
    state.identity = identity;
    state.matrix = identity ? Matrix4x4f::identity : matrix;
    RefreshTexGenMasks(unit);
}

bool GfxDeviceGLES::NeedsPositionForTexGenUnit(int unit)
{
    if (unit < 0 || unit >= MaxUnits())
        return false;
    const TextureUnitStateGLES& state = m_State.units[unit];
    return state.enabled && state.needsPosition;
}

bool GfxDeviceGLES::NeedsNormalForTexGenUnit(int unit)
{
    if (unit < 0 || unit >= MaxUnits())
        return false;
    const TextureUnitStateGLES& state = m_State.units[unit];
    return state.enabled && state.needsNormal;
}

// OpenGL ES 1.1 has no general texture coordinate generation. Instead the positions or normals are
// supplied as texture coordinates, and the matrix built here does the work of the generator.
// Object mode takes the default case, since object-space positions need only the unit's own
// matrix.
Matrix4x4f GfxDeviceGLES::CalculateTextureMatrix(int unit) const
{
    const TextureUnitStateGLES& state = m_State.units[unit];
    Matrix4x4f worldView;
    MultiplyMatrices4x4(m_View, m_World, worldView);
    Matrix4x4f result;
    switch (state.texGen)
    {
    case kTexGenSphereMap:
    {
        // Normals come in as texture coordinates: into eye space (without scale), then onto the
        // sphere map's square.
        Matrix4x4f rotation = worldView;
        rotation.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
        // The length of the first column is taken as the scale of the whole matrix. With an object
        // scale of 2, s is 0.25: a unit normal's x reaches -2 to 2, becomes -0.5 to 0.5, and the
        // 0.5 offset moves it to 0 to 1. A zero length gives s = 0, which puts all coordinates in
        // the middle of the map.
        const float length = GLState::Length3(rotation[0], rotation[1], rotation[2]);
        const float s = length > 0.0f ? 0.5f / length : 0.0f;
        Matrix4x4f square = Matrix4x4f::identity;
        square.Get(0, 0) = s;
        square.Get(1, 1) = s;
        square.Get(2, 2) = 0.0f;
        square.Get(0, 3) = 0.5f;
        square.Get(1, 3) = 0.5f;
        Matrix4x4f mapped;
        // The right-hand matrix acts first: normals are rotated into eye space, then mapped onto
        // the square, and the unit's own matrix is applied last.
        MultiplyMatrices4x4(square, rotation, mapped);
        MultiplyMatrices4x4(state.matrix, mapped, result);
        return result;
    }
    case kTexGenEyeLinear:
        MultiplyMatrices4x4(state.matrix, worldView, result);
        return result;
    case kTexGenCubeReflect:
    case kTexGenCubeNormal: return Matrix4x4f::identity;
    default: return state.matrix;
    }
}

void GfxDeviceGLES::ApplyTextureMatrices()
{
    for (int unit = 0; unit < MaxUnits(); ++unit)
    {
        TextureUnitStateGLES& state = m_State.units[unit];
        // A disabled unit keeps its old loadedMatrix. It is compared again at the first draw after
        // the unit is switched on, so nothing is lost by skipping it.
        if (!state.enabled)
            continue;
        if (state.texGen == kTexGenCubeReflect || state.texGen == kTexGenCubeNormal)
            AssertString("TexGen cube modes are not supported by OpenGLES!");
        const Matrix4x4f matrix = CalculateTextureMatrix(unit);
        if (state.loadedKnown && SameMatrix(matrix, state.loadedMatrix))
            continue;
        // Each unit has its own texture matrix stack, so both the unit and the mode must be
        // selected before the load.
        ActivateUnit(unit);
        MatrixMode(GL_TEXTURE);
        if (SameMatrix(matrix, Matrix4x4f::identity))
            gGLES.glLoadIdentity();
        else
            gGLES.glLoadMatrixf(matrix.GetPtr());
        state.loadedMatrix = matrix;
        state.loadedKnown = true;
    }
    // Puts the model-view stack back as the current mode, even when no matrix was loaded.
    MatrixMode(GL_MODELVIEW);
}

void GfxDeviceGLES::PrepareDraw(bool)
{
    // Left until the draw because eye-linear and sphere-map matrices contain the world and view
    // matrices, which may change after SetTextureTransform was called.
    ApplyTextureMatrices();
}

// ---------------------------------------------------------------------------------------------
// Programs

void GfxDeviceGLES::SetShaders(const Tintwork::SubProgram* vertex, const Tintwork::SubProgram* fragment, const Tintwork::PropertySheet*)
{
    // A sub-program object without a GPU program behind it is accepted silently; only a real
    // program raises the assertion.
    const bool vertexProgram = vertex != nullptr && vertex->GetGpuProgram() != nullptr;
    const bool fragmentProgram = fragment != nullptr && fragment->GetGpuProgram() != nullptr;
    if (vertexProgram || fragmentProgram)
        AssertString("Shaders are not supported by OpenGLES!");
}

// ---------------------------------------------------------------------------------------------
// Immediate mode

void GfxDeviceGLES::ImmediateBegin(ImmediatePrimitive type)
{
    // ClampIndex takes a count, so the + 1 keeps kPrimitiveLines itself a valid type.
    m_ImmediatePrimitive = ClampIndex(int(type), int(kPrimitiveLines) + 1);
    m_ImmediateVertices.clear();
}

void GfxDeviceGLES::ImmediateVertex(float x, float y, float z)
{
    GLState::AddImmediateVertex(*this, m_ImmediateVertices, m_ImmediatePrimitive, m_ImmediateVertex, x, y, z);
}

void GfxDeviceGLES::ImmediateNormal(float x, float y, float z)
{
    m_ImmediateVertex.normal = Vector3f(x, y, z);
}

void GfxDeviceGLES::ImmediateColor(float r, float g, float b, float a)
{
    m_ImmediateVertex.color[0] = NormalizedFloatToByte(r);
    m_ImmediateVertex.color[1] = NormalizedFloatToByte(g);
    m_ImmediateVertex.color[2] = NormalizedFloatToByte(b);
    m_ImmediateVertex.color[3] = NormalizedFloatToByte(a);
}

void GfxDeviceGLES::ImmediateTexCoordAllUnits(float x, float y, float)
{
    // Immediate vertices carry two coordinates per unit, so the third argument is dropped.
    for (auto& pair : m_ImmediateVertex.texCoords)
    {
        pair[0] = x;
        pair[1] = y;
    }
}

void GfxDeviceGLES::ImmediateTexCoord(int unit, float x, float y, float)
{
    GLState::SetImmediateTexCoord(m_ImmediateVertex, unit, x, y);
}

void GfxDeviceGLES::ImmediateEnd()
{
    if (m_ImmediateVertices.empty())
        return;
    // The arrays lie in client memory. With a buffer still bound, GL would read the pointers as
    // offsets into that buffer.
    BindGLESArrayBuffer(0);
    ApplyGLESImmediateArrays(m_ImmediateVertices.data());
    PrepareDraw(true);
    GLState::DrawImmediateList(gGLES, m_ImmediatePrimitive, int(m_ImmediateVertices.size()), m_QuadIndices, *this);
    m_ImmediateVertices.clear();
}

// ---------------------------------------------------------------------------------------------
// Buffers, surfaces, textures, frames

VBO* GfxDeviceGLES::CreateVertexBuffer()
{
    return new VBOGLES();
}

TransientVertexBuffer* GfxDeviceGLES::GetTransientVertexBuffer()
{
    // Made on first use and kept for the life of the device, which owns it and deletes it in its
    // destructor.
    if (m_Transient == nullptr)
        m_Transient = new DynamicVBOGLES();
    return m_Transient;
}

void GfxDeviceGLES::EnsureFramebuffer()
{
    // One framebuffer object serves all render targets and is made when first needed. Without
    // render texture support the name stays 0.
    if (m_Framebuffer == 0 && gGraphicsCaps.hasRenderToTexture)
        gGLES.glGenFramebuffersOES(1, &m_Framebuffer);
}

RenderSurface GfxDeviceGLES::CreateColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format, bool powerOfTwo,
                                                bool cubeMap, bool mipMap, int& outSizeBytes)
{
    EnsureFramebuffer();
    RenderSurface surface = CreateRenderColorSurfaceGLES(textureID, width, height, format, powerOfTwo, cubeMap, mipMap, outSizeBytes);
    // Only a surface that was really created is counted, so that DestroySurface, which skips
    // invalid surfaces, takes off the same amount.
    if (surface.IsValid())
        AddRenderSurfaceBytes(outSizeBytes);
    return surface;
}

RenderSurface GfxDeviceGLES::CreateDepthSurface(TextureID textureID, int width, int height, int depthFormat, bool powerOfTwo, bool,
                                                int& outSizeBytes)
{
    EnsureFramebuffer();
    RenderSurface surface = CreateRenderDepthSurfaceGLES(textureID, width, height, depthFormat, powerOfTwo, outSizeBytes);
    if (surface.IsValid())
        AddRenderSurfaceBytes(outSizeBytes);
    return surface;
}

void GfxDeviceGLES::DestroySurface(RenderSurface& surface, int sizeBytes)
{
    if (!surface.IsValid())
        return;
    DestroyRenderSurfaceGLES(surface);
    // Still needs the surface's description, so it runs before the caller's copy is blanked below.
    RemoveRenderSurfaceBytes(surface, sizeBytes);
    surface = RenderSurface();
    // Deleting the surface may unbind objects the mirror still lists as bound, so everything is
    // reset, including the world, view and projection matrices.
    InvalidateState();
}

bool GfxDeviceGLES::SetRenderTargetFace(RenderSurface color, RenderSurface depth, int face)
{
    EnsureFramebuffer();
    const bool changed = SetRenderSurfaceGLES(color, depth, face, m_Framebuffer);
    // The colour write mask follows the target.
    if (changed)
        ForgetTrackedStates();
    return changed;
}

RenderSurface GfxDeviceGLES::GetCurrentColorSurface()
{
    return GetActiveColorSurfaceGLES();
}

RenderSurface GfxDeviceGLES::GetCurrentDepthSurface()
{
    return GetActiveDepthSurfaceGLES();
}

bool GfxDeviceGLES::AreColorWritesAllowed() const
{
    return AreColorWritesAllowedGLES();
}

RenderTextureFormat GfxDeviceGLES::GetDefaultRenderTextureFormat()
{
    const RenderTextureFormat format = GetGLESRenderTargetFormat();
    return gGraphicsCaps.SupportsRenderTextureFormat(format) ? format : kRTFormatARGB32;
}

void GfxDeviceGLES::UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* srcData, int width, int height,
                                    TextureFormat format, int mipCount, bool, int mipLevelsToSkip, int)
{
    // The upload of the OpenGL ES 2.0 device uses only calls both versions have.
    const bool refused = format >= 0 && format < kTexFormatTotalCount && m_RefusedFormats[format];
    bool compressed = false, decompress = false;
    // A refused or unsupported format leaves compressed false and takes the plain path below,
    // without an error check.
    if (!refused && gGraphicsCaps.SupportsTextureFormat(format))
        GetUploadFormatGLES20(format, compressed, decompress);
    if (!compressed)
    {
        // -1 means upload with the capabilities as they are; a refused format is named so that its
        // capability is hidden during the call.
        UploadWithoutNativeFormat(refused ? format : -1, [&] {
            UploadTexture2DGLES20(texture, dimension, srcData, width, height, format, mipCount, mipLevelsToSkip);
        });
        return;
    }
    // GL keeps errors until they are read. An old GL_INVALID_ENUM left by another call would
    // otherwise be taken for a refusal of this format.
    GLState::DrainErrors(gGLES);
    UploadTexture2DGLES20(texture, dimension, srcData, width, height, format, mipCount, mipLevelsToSkip);
    // Only this error counts as a refusal of the format; any other leaves the format in use for
    // later textures.
    if (gGLES.glGetError() != GL_INVALID_ENUM)
        return;
    // A driver may name a compressed format in its extensions and still refuse it: such textures
    // go up decompressed, this one and every later one.
    m_RefusedFormats[format] = true;
    // The first refused texture is thus uploaded twice, while later ones of that format find the
    // flag set and go straight to the decompressed path.
    UploadWithoutNativeFormat(format, [&] { UploadTexture2DGLES20(texture, dimension, srcData, width, height, format, mipCount, mipLevelsToSkip); });
}

template <class Upload>
void GfxDeviceGLES::UploadWithoutNativeFormat(int format, Upload&& upload)
{
    if (format < 0)
    {
        upload();
        return;
    }
    // The capability stays what the driver's extensions say; only this upload goes without it.
    const bool supported = gGraphicsCaps.supportsTextureFormat[format];
    // The shared upload code takes no argument for this and consults the global table, so the
    // entry is switched off around the call.
    gGraphicsCaps.supportsTextureFormat[format] = false;
    upload();
    gGraphicsCaps.supportsTextureFormat[format] = supported;
}

void GfxDeviceGLES::UploadTexture2DRegion(TextureID texture, const uint8_t* srcData, int mipLevel, int x, int y, int width, int height,
                                          TextureFormat format)
{
    UploadTexture2DRegionGLES20(texture, srcData, mipLevel, x, y, width, height, format);
}

void GfxDeviceGLES::UploadTextureCube(TextureID, const uint8_t*, int, int, TextureFormat, int, bool)
{
    ErrorString("Cube textures are not supported by OpenGLES!");
}

void GfxDeviceGLES::UploadTexture3D(TextureID, const uint8_t*, int, int, int, TextureFormat, int, bool)
{
    ErrorString("3D textures are not supported by OpenGLES!");
}

bool GfxDeviceGLES::IsTextureValid(TextureID texture)
{
    // GL reports a name as a texture only once it has been bound for the first time, so a name
    // that was merely generated gives false.
    return gGLES.glIsTexture(GLuint(texture.m_ID)) == GL_TRUE;
}

void GfxDeviceGLES::DeleteTexture(TextureID texture)
{
    const GLuint name = GLuint(texture.m_ID);
    gGLES.glDeleteTextures(1, &name);
    // A deleted texture that was bound leaves 0 bound.
    for (TextureUnitStateGLES& unit : m_State.units)
        if (unit.bound && unit.texture == texture.m_ID)
            unit.bound = false;
}

void GfxDeviceGLES::PresentFrame()
{
    PresentContextGLES();
}

void GfxDeviceGLES::WaitForGPU()
{
    // Blocks until GL has completed all the commands issued so far.
    gGLES.glFinish();
}

bool GfxDeviceGLES::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    return GLState::ReadScreenRGBA(gGLES, left, bottom, width, height, rgba32);
}

bool GfxDeviceGLES::ReadTargetIntoImage(ImageView& image, int left, int bottom, int width, int height, int destX, int destY)
{
    return ReadPixelsGLES20(left, bottom, width, height, image, destX, destY);
}

void GfxDeviceGLES::CopyTargetToSurface(RenderSurface color, RenderSurface, int x, int y, int width, int height)
{
    EnsureFramebuffer();
    CopyTargetToSurfaceGLES20(color, x, y, width, height);
}

void GfxDeviceGLES::ReloadAfterContextLoss()
{
    VBO::RecreateAllVBOs();
    ReloadGraphicsResources(kReloadAll);
    // Comes last because recreating buffers and reloading textures changes bindings, and the state
    // recorded for the lost context no longer holds.
    InvalidateState();
}

// ---------------------------------------------------------------------------------------------

namespace
{
// The first EGL, common or OpenGL ES 1.1 entry the device may call that the libraries lacked. The
// framebuffer extension's entries are optional: without them there are no render textures.
const char* MissingGLES11EntryPoint()
{
    // Tied to the order of the entry table: indices 0 to 176 are checked and the first null one is
    // reported. An entry inserted before that point has to move this number.
    const int kFirstGLES20 = 177;
    for (int i = 0; i < kFirstGLES20; ++i)
        if (GetGLESEntryPoint(gGLES, i) == nullptr)
            return GetGLESEntryPointName(i);
    return nullptr;
}
}

// Returns null, with nothing left to free here, when an entry is missing or the context cannot be
// made. The entry check comes first because making a context already calls EGL.
GfxDevice* CreateGfxDeviceGLES()
{
    if (const char* missing = MissingGLES11EntryPoint())
    {
        PrintLog("OpenGL ES 1.1: the OpenGL ES and EGL libraries lack %s\n", missing);
        return nullptr;
    }
    if (!InitContextGLES())
        return nullptr;
    // An extension string fetched under an earlier context must not describe this one, so the
    // cache is emptied once the new context exists and before the capabilities are filled in.
    ResetGLESExtensionCache();
    InitGLESCaps(gGraphicsCaps);
    // Only now are both the context and the capabilities ready, which the constructor needs for
    // its first GL calls.
    auto* device = new GfxDeviceGLES();
    InstallGLESContextService();
    return device;
}
