/*
 * Carries out the device's state changes, resource creation and immediate-mode drawing through
 * OpenGL, for fixed-function, ARB assembly and GLSL rendering. Many setters compare a request with
 * m_State, a record of what GL was last told, send only the difference and then update the record;
 * InvalidateState drops that record and puts GL back to a known base. Which program is recorded
 * per stage decides how textures, texture generation and matrices are handled, so programs are
 * bound before the textures and transforms that go with them. Matrices that programs cannot read
 * from GL are sent just before a draw by PrepareDraw.
 */
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/GLContext/GLContextPlatform.h"
#include "PlatformDependent/Win/StartupInfo.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/GfxDevice/opengl/CombinerGL.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Runtime/GfxDevice/opengl/GLCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "Runtime/GfxDevice/opengl/RenderTextureGL.h"
#include "Runtime/GfxDevice/opengl/VBOGL.h"
#include "Runtime/GfxDevice/glcommon/GLFixedFunctionState.h"

namespace
{
// Indexed by the colorMaterial value of SetFixedFunctionLighting: 1 lets the vertex colour replace
// emission, 2 ambient and diffuse. SetMaterial tests the same two numbers, so the order here and
// the tests there must change together.
const GLenum kColorMaterialModes[3] = {0, GL_EMISSION, GL_AMBIENT_AND_DIFFUSE};
// Indexed by TextureDimension, so the order must follow that enum. The 0 in front means no target,
// and SetTexture tests for it before it enables or binds.
const GLenum kTexDimTargets[5] = {0, GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP};
const GLenum kFogModesGL[kFogModeCount] = {0, GL_LINEAR, GL_EXP, GL_EXP2};
const GLenum kImmediatePrimitives[4] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_QUADS, GL_LINES};
}

using GLState::ClampIndex;
using GLState::CompareFunc;
using GLState::InvalidateColor;
using GLState::SameColor;

// Resets the record to its declared defaults, then replaces the values that a real request could
// equal by chance. A light marked -1 is neither off (0) nor on, so DisableLights, which skips only
// lights recorded as 0, still sends the glDisable for it.
void GLDeviceState::Invalidate()
{
    *this = GLDeviceState();
    InvalidateColor(matAmbient);
    InvalidateColor(matDiffuse);
    InvalidateColor(matSpecular);
    InvalidateColor(matEmission);
    InvalidateColor(ambient);
    InvalidateColor(fogColor);
    for (int i = 0; i < kGLMaxLights; ++i)
    {
        lightEnabled[i] = -1;
        lightQuadAtten[i] = -1.0f;
        lightSpotAngle[i] = -1000.0f;
    }
}

// Calls GL at once through InvalidateState, so a context must be current, the entry points loaded
// and gGraphicsCaps filled in before a device is constructed. CreateGfxDeviceGL does these steps
// in that order.
GfxDeviceGL::GfxDeviceGL()
{
    m_Renderer = 0;
    m_UsesOpenGLTextureCoords = true;
    m_UsesHalfTexelOffset = false;
    m_FrameStats.ResetFrame();
    m_World.SetIdentity();
    m_View.SetIdentity();
    m_Projection.SetIdentity();
    m_State.Invalidate();
    InvalidateState();
}

// The framebuffer object and the transient buffer are released while the context still exists; the
// context itself goes last, since GL calls have nothing to act on after it.
GfxDeviceGL::~GfxDeviceGL()
{
    ResetRenderSurfaceStateGL();
    if (m_Framebuffer != 0 && gGL.glDeleteFramebuffersEXT != nullptr)
        gGL.glDeleteFramebuffersEXT(1, &m_Framebuffer);
    delete m_Transient;
    RemoveGLContextService();
    DestroyMasterGraphicsContext();
}

void GfxDeviceGL::SetEnabled(GLenum cap, int& cache, bool on)
{
    GLState::SetEnabled(gGL, cap, cache, on);
}

// Brings GL and the record back into step. The tracked state objects are forgotten first so that
// the next Set call for each is sent again, and m_CurrentRaster is cleared so that ApplyFrontFace
// below sends only the winding and does not reapply an old raster state.
void GfxDeviceGL::InvalidateState()
{
    ForgetTrackedStates();
    m_CurrentRaster = nullptr;
    m_State.Invalidate();
    ResetGLClientArrayCache();
    if (gGraphicsCaps.hasGLSL && gGL.glUseProgramObjectARB != nullptr)
        gGL.glUseProgramObjectARB(0);
    if (gGraphicsCaps.hasVertexPrograms)
        gGL.glDisable(GL_VERTEX_PROGRAM_ARB);
    if (gGraphicsCaps.hasFragmentPrograms)
        gGL.glDisable(GL_FRAGMENT_PROGRAM_ARB);
    gGL.glHint(GL_FOG_HINT, GL_NICEST);
    gGL.glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 1.0f);
    // Acts on whichever matrix mode is current. SetProjectionMatrix and SetTextureTransform both
    // go back to GL_MODELVIEW when done, so this resets the modelview matrix, in step with the two
    // identity matrices stored next.
    gGL.glLoadIdentity();
    m_World.SetIdentity();
    m_View.SetIdentity();
    // GL transforms an eye plane by the inverse of the modelview matrix current at the time of the
    // call, so this has to follow glLoadIdentity. With identity the plane (0, 0, 1, 0) makes the
    // generated R coordinate the plain eye-space z.
    const float rPlane[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    for (int unit = 0; unit < gGraphicsCaps.maxTexUnits && unit < kGLMaxTextureUnits; ++unit)
    {
        ActivateUnit(unit);
        gGL.glTexGenfv(GL_R, GL_EYE_PLANE, rPlane);
    }
    ApplyFrontFace();
    UnbindGLBufferObjects();
    m_ImmediateKind = 0;
    m_ImmediateVertices = 0;
    // Fog ends off with density 0.
    GLState::DisableFixedFunctionFog(gGL, m_State, true);
}

// Texture binding, enables, environment, coordinate generation and the texture matrix all act on
// GL's active unit, so callers choose the unit here first. With a single unit, or without the
// entry point, there is nothing to choose and the call does nothing.
void GfxDeviceGL::ActivateUnit(int unit)
{
    if (gGraphicsCaps.maxTexUnits > 1 && gGL.glActiveTextureARB != nullptr && m_State.activeUnit != unit)
    {
        gGL.glActiveTextureARB(GL_TEXTURE0 + unit);
        m_State.activeUnit = unit;
    }
}

void GfxDeviceGL::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    // With colour writes off, the colour bit is dropped and depth and stencil are still cleared as
    // asked.
    if (!AreColorWritesAllowed())
        clearFlags &= ~kGfxClearColor;
    // glClear obeys the colour, depth and stencil write masks. ForgetTrackedStates is passed in so
    // that state objects tracked before the clear need not be taken as still in force after it.
    GLState::ClearBuffers(
        gGL, m_State, clearFlags, color, depth, stencil, true, [this] { ForgetTrackedStates(); }, [](float value) { gGL.glClearDepth(value); });
}

DeviceBlendState* GfxDeviceGL::CreateBlendState(const BlendStateDesc& state)
{
    return m_BlendStates.FindOrCreate<DeviceBlendStateGL>(state, [](DeviceBlendState& s) {
        // 0 is free to mean that the alpha test is off, because GL's comparison names start at
        // 0x200. SetBlendState relies on this when it tests func for 0.
        static_cast<DeviceBlendStateGL&>(s).alphaFunc = s.sourceState.alphaTest == kFuncDisabled ? 0 : CompareFunc(s.sourceState.alphaTest);
    });
}

DeviceDepthState* GfxDeviceGL::CreateDepthState(const DepthStateDesc& state)
{
    return m_DepthStates.FindOrCreate<DeviceDepthStateGL>(
        state, [](DeviceDepthState& s) { static_cast<DeviceDepthStateGL&>(s).depthFunc = CompareFunc(s.sourceState.depthFunc); });
}

DeviceStencilState* GfxDeviceGL::CreateStencilState(const StencilStateDesc& state)
{
    return m_StencilStates.FindOrCreate<DeviceStencilStateGL>(state, [](DeviceStencilState& base) {
        auto& s = static_cast<DeviceStencilStateGL&>(base);
        GLState::TranslateStencil(s);
    });
}

DeviceRasterState* GfxDeviceGL::CreateRasterState(const RasterStateDesc& state)
{
    return m_RasterStates.FindOrCreate(state);
}

void GfxDeviceGL::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
    if (TrackBlendState(state, alphaRef) == kApplyNothing)
        return;
    const auto* gl = static_cast<const DeviceBlendStateGL*>(state);
    const BlendStateDesc& d = gl->sourceState;
    // The low four bits are the colour channels. While colour writes are not allowed the mask is 0
    // whatever the state object says.
    const int mask = AreColorWritesAllowed() ? int(d.renderTargetWriteMask & 15) : 0;
    GLState::ApplyColorMask(gGL, m_State, mask);
    if (d.IsBlendingEnabled())
    {
        const int factors[4] = {int(GLState::BlendFactor(d.srcBlend)), int(GLState::BlendFactor(d.dstBlend)), int(GLState::BlendFactor(d.srcBlendAlpha)),
                                int(GLState::BlendFactor(d.dstBlendAlpha))};
        // The factors stay valid in GL while blending is disabled, so going from blended to opaque
        // and back with the same factors sends only the two GL_BLEND switches. All four are
        // compared even when just the first two can be sent; without separate alpha blending, a
        // change in the alpha pair merely repeats glBlendFunc.
        if (std::memcmp(factors, m_State.blendFactors, sizeof(factors)) != 0)
        {
            if (gGraphicsCaps.hasSeparateAlphaBlend && gGL.glBlendFuncSeparateEXT != nullptr)
                gGL.glBlendFuncSeparateEXT(factors[0], factors[1], factors[2], factors[3]);
            else
                gGL.glBlendFunc(factors[0], factors[1]);
            std::memcpy(m_State.blendFactors, factors, sizeof(factors));
        }
        SetEnabled(GL_BLEND, m_State.blending, true);
    }
    else
        SetEnabled(GL_BLEND, m_State.blending, false);

    // In the record 0 means the test is known to be off and a negative value that its state is
    // unknown. Going from 0 to GL_GREATER sends the function and the enable; changing only the
    // reference from 0.5 to 0.3 sends glAlphaFunc alone; an unknown state gets an explicit enable
    // or disable.
    const int func = int(gl->alphaFunc);
    if (func == m_State.alphaFunc && alphaRef == m_State.alphaRef)
        return;
    if (func == 0)
    {
        if (m_State.alphaFunc != 0)
            gGL.glDisable(GL_ALPHA_TEST);
    }
    else
    {
        gGL.glAlphaFunc(func, alphaRef);
        if (m_State.alphaFunc <= 0)
            gGL.glEnable(GL_ALPHA_TEST);
    }
    m_State.alphaFunc = func;
    m_State.alphaRef = alphaRef;
}

void GfxDeviceGL::SetRasterState(const DeviceRasterState* state)
{
    if (state == nullptr)
        return;
    // Stored before the tracking check because ApplyFrontFace needs the latest raster state to
    // send it again when the winding changes. A null state is ignored and leaves the previous one
    // current.
    m_CurrentRaster = state;
    if (!TrackRasterState(state))
        return;
    GLState::ApplyRaster(gGL, m_State, state->sourceState, GLState::kEnableAlways);
}

void GfxDeviceGL::SetDepthState(const DeviceDepthState* state)
{
    if (!TrackDepthState(state))
        return;
    const auto* gl = static_cast<const DeviceDepthStateGL*>(state);
    // As with the alpha test, 0 stands for a depth test that is off and cannot clash with a GL
    // comparison name.
    const int func = gl->sourceState.depthFunc == kFuncDisabled ? 0 : int(gl->depthFunc);
    GLState::ApplyDepth(gGL, m_State, func, gl->sourceState.depthWrite, GLState::kEnableWhenOff);
}

void GfxDeviceGL::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    if (TrackStencilState(state, stencilRef) == kApplyNothing)
        return;
    // Separate front and back stencil settings are used only if the capability is set and both
    // entry points were found; one entry point alone would leave the two faces half set.
    GLState::ApplyStencil(gGL, *static_cast<const DeviceStencilStateGL*>(state), stencilRef,
                          gGraphicsCaps.hasTwoSidedStencil && gGL.glStencilFuncSeparate != nullptr && gGL.glStencilOpSeparate != nullptr);
}

void GfxDeviceGL::ApplyFrontFace()
{
    // Two flips cancel out. With neither flag set front faces are clockwise, with just one set
    // they are counter-clockwise, and with both set they are clockwise again.
    gGL.glFrontFace(m_State.reverseBackfacing == m_State.mirrored ? GL_CW : GL_CCW);
    if (m_State.cullMode > kCullOff && m_CurrentRaster != nullptr)
    {
        const DeviceRasterState* raster = m_CurrentRaster;
        // A culling raster state is applied again after the winding changes. The recorded cull
        // mode is made unknown and the tracked states are forgotten, since otherwise
        // SetRasterState would be handed the object it already tracks and could return without
        // sending anything.
        m_State.cullMode = -1;
        ForgetTrackedStates();
        SetRasterState(raster);
    }
}

void GfxDeviceGL::SetReverseBackfacing(bool reverse)
{
    if (GLState::ChangeWinding(m_State, reverse, m_State.mirrored))
        ApplyFrontFace();
}

// Loads view times world into the modelview matrix. It selects no matrix mode, so GL_MODELVIEW
// must be current on entry, and it uses the view stored by SetViewMatrix, so the view has to be
// set first.
void GfxDeviceGL::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    gGL.glLoadMatrixf(m_View.GetPtr());
    gGL.glMultMatrixf(matrix.GetPtr());
}

void GfxDeviceGL::SetViewMatrix(const Matrix4x4f& matrix)
{
    gGL.glMatrixMode(GL_MODELVIEW);
    gGL.glLoadMatrixf(matrix.GetPtr());
    // The modelview matrix now holds the view alone, so the stored world matrix returns to
    // identity to match. After view V and world W, GL holds V times W; setting view V2 leaves just
    // V2, and the world matrix must be given again.
    m_World.SetIdentity();
    m_View = matrix;
}

void GfxDeviceGL::SetProjectionMatrix(const Matrix4x4f& matrix, bool)
{
    gGL.glMatrixMode(GL_PROJECTION);
    gGL.glLoadMatrixf(matrix.GetPtr());
    // SetWorldMatrix loads its matrices without choosing a mode, so leaving GL_PROJECTION selected
    // would make it overwrite the projection.
    gGL.glMatrixMode(GL_MODELVIEW);
}

void GfxDeviceGL::GetWorldViewMatrix(Matrix4x4f& outMatrix)
{
    gGL.glGetFloatv(GL_MODELVIEW_MATRIX, outMatrix.GetPtr());
}

// The projection is read back from GL on each call, since SetProjectionMatrix does not store it.
// The reference is to a member that the next call overwrites, so a caller that needs the old value
// afterwards must copy it.
const Matrix4x4f& GfxDeviceGL::GetProjectionMatrix()
{
    gGL.glGetFloatv(GL_PROJECTION_MATRIX, m_Projection.GetPtr());
    return m_Projection;
}

void GfxDeviceGL::SetNormalizationMode(int scaleKind, bool invertWinding)
{
    GLState::ApplyNormalization(gGL, m_State, GLState::NormalizationMode(scaleKind), gGraphicsCaps.hasRescaleNormal);
    // The current reverse flag is passed back unchanged, so only the mirrored flag can differ
    // here; SetReverseBackfacing does the opposite. The two settings therefore do not disturb each
    // other.
    if (GLState::ChangeWinding(m_State, m_State.reverseBackfacing, invertWinding))
        ApplyFrontFace();
}

void GfxDeviceGL::SetFixedFunctionLighting(bool on, bool separateSpecular, int colorMaterial)
{
    SetEnabled(GL_LIGHTING, m_State.lighting, on);
    if (gGraphicsCaps.hasSeparateSpecular && int(separateSpecular) != m_State.separateSpecular)
    {
        gGL.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, separateSpecular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
        // GL_LIGHT_MODEL_COLOR_CONTROL splits the specular part off in fixed-function lighting.
        // When lighting is off or a vertex program runs, GL adds the secondary colour only if
        // GL_COLOR_SUM is enabled, so both are switched together.
        if (separateSpecular)
            gGL.glEnable(GL_COLOR_SUM_EXT);
        else
            gGL.glDisable(GL_COLOR_SUM_EXT);
        m_State.separateSpecular = separateSpecular;
    }
    if (colorMaterial != m_State.colorMaterial)
    {
        if (colorMaterial != 0)
        {
            // The mode is chosen before the enable. Once GL_COLOR_MATERIAL is on, GL copies the
            // current colour into the selected properties at once, and with the old mode that
            // would overwrite the wrong ones.
            gGL.glColorMaterial(GL_FRONT_AND_BACK, kColorMaterialModes[ClampIndex(colorMaterial, 3)]);
            gGL.glEnable(GL_COLOR_MATERIAL);
        }
        else
        {
            gGL.glDisable(GL_COLOR_MATERIAL);
            // While colour material was on, vertex colours wrote into GL's material without
            // passing through SetMaterial, so the recorded colours may not match. Making them
            // unknown has the next SetMaterial send them all.
            InvalidateColor(m_State.matAmbient);
            InvalidateColor(m_State.matDiffuse);
            InvalidateColor(m_State.matSpecular);
            InvalidateColor(m_State.matEmission);
        }
        m_State.colorMaterial = colorMaterial;
    }
}

void GfxDeviceGL::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4], float shininess)
{
    struct
    {
        GLenum name;
        const float* value;
        float* cache;
    } colors[4] = {{GL_AMBIENT, ambient, m_State.matAmbient},
                   {GL_DIFFUSE, diffuse, m_State.matDiffuse},
                   {GL_SPECULAR, specular, m_State.matSpecular},
                   {GL_EMISSION, emissive, m_State.matEmission}};
    for (auto& c : colors)
    {
        if (!SameColor(c.value, c.cache))
        {
            gGL.glMaterialfv(GL_FRONT, c.name, c.value);
            std::memcpy(c.cache, c.value, sizeof(float) * 4);
        }
    }
    if (shininess != m_State.shininess)
    {
        // Shininess from 0 to 1 maps to GL's exponent range of 0 to 128: 0.5 becomes 64, and 2 is
        // clamped to 128. The record keeps the value as given, before clamping.
        gGL.glMaterialf(GL_FRONT, GL_SHININESS, std::clamp(shininess, 0.0f, 1.0f) * 128.0f);
        m_State.shininess = shininess;
    }
    // Colours that follow the vertex colour are not known to the cache.
    if (m_State.colorMaterial == 1)
        InvalidateColor(m_State.matEmission);
    else if (m_State.colorMaterial == 2)
    {
        InvalidateColor(m_State.matAmbient);
        InvalidateColor(m_State.matDiffuse);
    }
}

void GfxDeviceGL::SetViewport(int x, int y, int width, int height)
{
    GLState::SetViewport(gGL, m_Viewport, x, y, width, height);
}

void GfxDeviceGL::GetViewport(int values[4])
{
    std::memcpy(values, m_Viewport, sizeof(m_Viewport));
}

void GfxDeviceGL::SetScissorRect(int x, int y, int width, int height)
{
    GLState::SetScissorRect(gGL, m_State, m_Scissor, x, y, width, height);
}

void GfxDeviceGL::DisableScissor()
{
    SetEnabled(GL_SCISSOR_TEST, m_State.scissor, false);
}

void GfxDeviceGL::GetScissorRect(int values[4])
{
    std::memcpy(values, m_Scissor, sizeof(m_Scissor));
}

FixedFunctionStagesHandle GfxDeviceGL::CreateFixedFunctionStages(int count, const Tintwork::TextureStage* stages, const Tintwork::PropertySheet* props,
                                                                 bool, bool)
{
    return GLState::CreateCombinerStages(count, stages, props, CanCreateCombinerStagesGL);
}

void GfxDeviceGL::DeleteFixedFunctionStages(FixedFunctionStagesHandle& handle)
{
    GLState::DeleteStages(handle);
}

// Sets texture, combiner words and constant colour for each stage that has a unit; stages beyond
// the last usable unit are dropped. A handle without an object changes nothing.
void GfxDeviceGL::ApplyFixedFunctionStages(FixedFunctionStagesHandle handle, const Tintwork::PropertySheet* props)
{
    const auto* object = static_cast<const GLState::FixedFunctionStages*>(handle.object);
    if (object == nullptr)
        return;
    const int units = std::min(gGraphicsCaps.maxTexUnits, int(kGLMaxTextureUnits));
    int i = 0;
    for (; i < object->count && i < units; ++i)
    {
        const Tintwork::TextureStage& stage = object->stages[i];
        GLState::ApplyStageTexture(i, stage, props);
        float constant[4];
        Tintwork::EvaluateVectorVal(stage.constantColor, props, constant);
        ApplyCombinerStage(i, stage.colorCombiner, stage.alphaCombiner, constant);
    }
    // Units past the last stage are switched off, or textures left from an earlier draw would
    // still be blended in. With two stages and four units, units 0 and 1 are set up and 2 and 3
    // are cleared.
    for (; i < units; ++i)
        SetTexture(i, TextureID(), kTexDimNone);
    if (units > 1)
        ActivateUnit(0);
}

void GfxDeviceGL::SetTexture(int unit, TextureID texture, TextureDimension dim)
{
    if (unit < 0 || unit >= kGLMaxTextureUnits || dim < kTexDimNone || dim > kTexDimCUBE)
        return;
    ActivateUnit(unit);
    TextureUnitStateGL& state = m_State.units[unit];
    const GLenum target = kTexDimTargets[dim];
    // GL ignores the texture enables while a fragment program runs, so they are not kept up to
    // date. Marking them unknown makes the first fixed-function use of the unit afterwards switch
    // all targets off before enabling its own.
    if (IsProgramBound(kShaderFragment))
        state.enabledDim = -1;
    else if (state.enabledDim != dim)
    {
        // If several targets are enabled on a unit, GL samples the one with the highest priority,
        // cube map first and 1D last. A forgotten cube map enable would hide a 2D texture, so an
        // unknown state clears every supported target.
        if (state.enabledDim == -1)
        {
            gGL.glDisable(GL_TEXTURE_1D);
            gGL.glDisable(GL_TEXTURE_2D);
            if (gGraphicsCaps.has3DTextures)
                gGL.glDisable(GL_TEXTURE_3D);
            if (gGraphicsCaps.hasCubeMaps)
                gGL.glDisable(GL_TEXTURE_CUBE_MAP);
        }
        else if (state.enabledDim != kTexDimNone)
            gGL.glDisable(kTexDimTargets[state.enabledDim]);
        if (target != 0)
            gGL.glEnable(target);
        state.enabledDim = dim;
    }
    if (state.texture != texture.m_ID)
    {
        if (target != 0)
            gGL.glBindTexture(target, texture.m_ID);
        state.texture = texture.m_ID;
        if (m_FrameStatsEnabled)
            ++m_FrameStats.textureChanges;
    }
    else if (m_FrameStatsEnabled)
        ++m_FrameStats.textureSameBinds;
}

void GfxDeviceGL::DisableTextureUnits()
{
    for (int unit = 0; unit < gGraphicsCaps.maxTexUnits && unit < kGLMaxTextureUnits; ++unit)
    {
        TextureUnitStateGL& state = m_State.units[unit];
        // Only units known to be off are skipped; a unit marked -1 gets all its targets disabled.
        // The texture bindings themselves stay, and so does their record.
        if (state.enabledDim == kTexDimNone)
            continue;
        ActivateUnit(unit);
        gGL.glDisable(GL_TEXTURE_1D);
        gGL.glDisable(GL_TEXTURE_2D);
        if (gGraphicsCaps.has3DTextures)
            gGL.glDisable(GL_TEXTURE_3D);
        if (gGraphicsCaps.hasCubeMaps)
            gGL.glDisable(GL_TEXTURE_CUBE_MAP);
        state.enabledDim = kTexDimNone;
    }
}

void GfxDeviceGL::SetTextureParams(TextureID texture, TextureDimension dim, int filter, int wrap, int anisoLevel, bool hasMipMap)
{
    if (dim < kTexDim1D || dim > kTexDimCUBE)
        return;
    // glTexParameter works on the texture bound to the active unit, so the texture is first bound
    // to unit 0. It stays there after the call and replaces what that unit held.
    SetTexture(0, texture, dim);
    const GLenum target = kTexDimTargets[dim];
    if (gGraphicsCaps.hasAnisoFilter && dim != kTexDim3D)
        gGL.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(std::min(anisoLevel, gGraphicsCaps.maxAnisoLevel)));
    const GLint wrapMode = wrap == 0 ? GL_REPEAT : (gGraphicsCaps.hasEdgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP);
    gGL.glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapMode);
    gGL.glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapMode);
    if (dim == kTexDim3D || dim == kTexDimCUBE)
        gGL.glTexParameteri(target, GL_TEXTURE_WRAP_R, wrapMode);
    // Trilinear filtering needs mip levels to blend between, so without them 2 falls back to 1.
    if (filter == 2 && !hasMipMap)
        filter = 1;
    const GLint mag = filter == 0 ? GL_NEAREST : GL_LINEAR;
    static const GLint kMipMin[3] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
    // A mipmapped minification filter on a texture that has no mip chain makes it incomplete, and
    // GL then treats it as absent. Filter 2 with mipmaps gives GL_LINEAR_MIPMAP_LINEAR; filter 2
    // without them has become 1 above and gives GL_LINEAR.
    const GLint min = hasMipMap ? kMipMin[std::clamp(filter, 0, 2)] : mag;
    gGL.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
    gGL.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min);
}

void GfxDeviceGL::SetTextureBias(int unit, float bias)
{
    if (unit < 0 || unit >= kGLMaxTextureUnits || m_State.units[unit].bias == bias)
        return;
    if (gGraphicsCaps.hasMipLevelBias)
    {
        ActivateUnit(unit);
        gGL.glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, bias);
    }
    // Recorded even when the hardware has no bias, so repeated requests for the same value end at
    // the first test.
    m_State.units[unit].bias = bias;
}

void GfxDeviceGL::SetTextureTransform(int unit, TextureDimension, TexGenMode texGen, bool, const Matrix4x4f& matrix)
{
    if (unit < 0 || unit >= gGraphicsCaps.maxTexUnits || unit >= kGLMaxTextureUnits)
        return;
    ActivateUnit(unit);
    gGL.glMatrixMode(GL_TEXTURE);
    gGL.glLoadMatrixf(matrix.GetPtr());
    gGL.glMatrixMode(GL_MODELVIEW);
    // Coordinate generation has no effect while a vertex program runs, so it is turned off and
    // recorded as off. The texture matrix above is still loaded, since programs can read it;
    // PrepareDraw passes it on to GLSL programs.
    if (IsProgramBound(kShaderVertex))
        texGen = kTexGenDisabled;
    TextureUnitStateGL& state = m_State.units[unit];
    if (state.texGen == texGen)
        return;
    state.texGen = texGen;
    switch (texGen)
    {
    case kTexGenDisabled:
        gGL.glDisable(GL_TEXTURE_GEN_S);
        gGL.glDisable(GL_TEXTURE_GEN_T);
        gGL.glDisable(GL_TEXTURE_GEN_R);
        break;
    case kTexGenSphereMap:
        gGL.glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        gGL.glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        gGL.glEnable(GL_TEXTURE_GEN_S);
        gGL.glEnable(GL_TEXTURE_GEN_T);
        // GL_SPHERE_MAP is defined for S and T only, so R generation has to be off.
        gGL.glDisable(GL_TEXTURE_GEN_R);
        break;
    default:
    {
        GLint mode = GL_EYE_LINEAR;
        if (texGen == kTexGenObject)
            mode = GL_OBJECT_LINEAR;
        else if (texGen == kTexGenCubeReflect)
            mode = GL_REFLECTION_MAP;
        else if (texGen == kTexGenCubeNormal)
            mode = GL_NORMAL_MAP;
        gGL.glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
        gGL.glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
        gGL.glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, mode);
        if (texGen == kTexGenObject)
        {
            // GL's default object planes already give x for S and y for T, but the one for R is
            // all zero. Setting it to (0, 0, 1, 0) makes the generated coordinates the
            // object-space x, y and z.
            const float plane[4] = {0.0f, 0.0f, 1.0f, 0.0f};
            gGL.glTexGenfv(GL_R, GL_OBJECT_PLANE, plane);
        }
        gGL.glEnable(GL_TEXTURE_GEN_S);
        gGL.glEnable(GL_TEXTURE_GEN_T);
        gGL.glEnable(GL_TEXTURE_GEN_R);
        break;
    }
    }
}

void GfxDeviceGL::SetShaders(const Tintwork::SubProgram* vertex, const Tintwork::SubProgram* fragment, const Tintwork::PropertySheet* props)
{
    GpuProgram* vertexProgram = vertex != nullptr ? vertex->GetGpuProgram() : nullptr;
    // The type of the vertex program decides the path. A GLSL program covers both stages in one
    // bind, while assembly programs are bound, or unbound when missing, stage by stage. In both
    // paths the program is bound before its parameters are applied, because GLSL uniforms are
    // written to the program object in use.
    if (vertexProgram != nullptr && vertexProgram->GetType() == kGpuProgramGLSL)
    {
        // One GLSL program object serves both stages: the fragment sub-program adds nothing.
        BindGLProgram(kShaderVertex, vertexProgram);
        GpuProgramGLSL* glsl = static_cast<GpuProgramGLSL*>(vertexProgram);
        const int variant = glsl->ApplyGLSLParameters(props);
        // Uniform locations belong to a linked program, and each fog variant is a program of its
        // own, so the matrix table must come from the variant that was just applied.
        SetBuiltinMatrixBindings(kShaderVertex, &glsl->GetVariantParams(variant).GetBuiltinMatrixBindings());
        SetBuiltinMatrixBindings(kShaderFragment, nullptr);
        return;
    }
    const Tintwork::SubProgram* subPrograms[kShaderTypeCount] = {};
    subPrograms[kShaderVertex] = vertex;
    subPrograms[kShaderFragment] = fragment;
    for (int stage = kShaderVertex; stage <= kShaderFragment; ++stage)
    {
        const Tintwork::SubProgram* subProgram = subPrograms[stage];
        GpuProgram* program = subProgram != nullptr ? subProgram->GetGpuProgram() : nullptr;
        if (program == nullptr)
        {
            UnbindGLProgram(ShaderType(stage));
            SetBuiltinMatrixBindings(ShaderType(stage), nullptr);
            continue;
        }
        BindGLProgram(ShaderType(stage), program);
        subProgram->ApplyParameters(props);
        SetBuiltinMatrixBindings(ShaderType(stage), &subProgram->GetParams().GetBuiltinMatrixBindings());
    }
}

// In programName 0 means that nothing is bound, -1 that the state is unknown, and any other value
// is the GL name. Nothing bound needs no GL call, unknown switches off both the program object and
// the stage's assembly target, and a known program switches off only its own kind.
void GfxDeviceGL::UnbindGLProgram(ShaderType stage)
{
    const GLenum arbTarget = stage == kShaderVertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
    const bool arbSupported = stage == kShaderVertex ? gGraphicsCaps.hasVertexPrograms : gGraphicsCaps.hasFragmentPrograms;
    int& kind = m_State.programKind[stage];
    int& name = m_State.programName[stage];
    m_BoundPrograms[stage] = nullptr;
    if (name == 0)
    {
        if (m_FrameStatsEnabled)
            ++(stage == kShaderVertex ? m_FrameStats.vertexProgramSameBinds : m_FrameStats.fragmentProgramSameBinds);
        return;
    }
    if (name == -1)
    {
        if (gGraphicsCaps.hasGLSL && gGL.glUseProgramObjectARB != nullptr)
            gGL.glUseProgramObjectARB(0);
        if (arbSupported)
            gGL.glDisable(arbTarget);
    }
    else if (kind == kGLProgramGLSL)
        gGL.glUseProgramObjectARB(0);
    else if (kind >= 0)
        gGL.glDisable(kind == kGLProgramARBVertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB);
    // Worked out before the two lines below, because kind and name are references into m_State and
    // lose the old values there. Only the vertex stage passes the release on, as that is where a
    // GLSL program is bound for both stages.
    const bool programObjectOff = name == -1 || kind == kGLProgramGLSL;
    kind = -1;
    name = 0;
    if (stage == kShaderVertex && programObjectOff)
        ReleaseGLSLFromFragmentStage();
}

void GfxDeviceGL::ReleaseGLSLFromFragmentStage()
{
    // The program object that held the fragment stage was just switched off through the vertex
    // stage, and no assembly fragment program is enabled under it: nothing is bound there now.
    if (m_State.programKind[kShaderFragment] != kGLProgramGLSL)
        return;
    m_State.programKind[kShaderFragment] = -1;
    m_State.programName[kShaderFragment] = 0;
    m_BoundPrograms[kShaderFragment] = nullptr;
}

void GfxDeviceGL::ApplyCombinerStage(int unit, uint32_t colorWord, uint32_t alphaWord, const float constantColor[4])
{
    if (unit < 0 || unit >= kGLMaxTextureUnits || gGL.glTexEnvi == nullptr)
        return;
    ActivateUnit(unit);
    TextureUnitStateGL& state = m_State.units[unit];
    std::memcpy(state.envColor, constantColor, sizeof(state.envColor));
    gGL.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constantColor);
    ApplyGLCombiner(state.combinerColor, state.combinerAlpha, colorWord, alphaWord);
}

void GfxDeviceGL::ResetProgramStageCache(ShaderType stage)
{
    // Only the name becomes unknown; the kind stays. The next bind then cannot match the record
    // and is sent, and it also takes the -1 branches that clear whatever may be active.
    if (stage >= kShaderVertex && stage <= kShaderFragment)
        m_State.programName[stage] = -1;
}

void GfxDeviceGL::ForgetProgram(GpuProgram* program)
{
    // The program's GL names are about to be freed and may be handed out again: the stage's
    // record becomes unknown so the next bind is sent.
    for (int stage = kShaderVertex; stage <= kShaderFragment; ++stage)
    {
        // A GLSL program is recorded for both stages by FollowGLSLOnFragmentStage, so both are
        // checked. Without this, a new program given the same GL name would look already bound.
        if (m_BoundPrograms[stage] == program)
        {
            m_BoundPrograms[stage] = nullptr;
            m_State.programName[stage] = -1;
        }
    }
}

void GfxDeviceGL::PrepareDraw(bool)
{
    // GLSL programs read the GL-state matrices as uniforms where their binding table says;
    // assembly programs read GL's own matrices.
    GpuProgram* program = m_BoundPrograms[kShaderVertex];
    if (program == nullptr || program->GetType() != kGpuProgramGLSL || m_State.programKind[kShaderVertex] != kGLProgramGLSL)
    {
        UploadARBObjectMatrices();
        return;
    }
    const GpuProgramGLSL* glsl = static_cast<const GpuProgramGLSL*>(program);
    const BuiltinMatrixBindingTable& bindings = glsl->GetVariantParams(glsl->GetAppliedVariant()).GetBuiltinMatrixBindings();
    Matrix4x4f modelView, projection;
    gGL.glGetFloatv(GL_MODELVIEW_MATRIX, modelView.GetPtr());
    gGL.glGetFloatv(GL_PROJECTION_MATRIX, projection.GetPtr());
    for (int i = 0; i < kBuiltinGLStateMatrixCount; ++i)
    {
        // A negative location means that the program does not use this matrix, which saves the
        // work of deriving and sending it.
        const int location = bindings.entries[i].gpuIndex;
        if (location < 0)
            continue;
        Matrix4x4f m;
        switch (i)
        {
        case kBuiltinMatrixMVP: MultiplyMatrices4x4(projection, modelView, m); break;
        case kBuiltinMatrixModelView: m = modelView; break;
        case kBuiltinMatrixObject2World: m = m_World; break;
        case kBuiltinMatrixProjection: m = projection; break;
        case kBuiltinMatrixWorld2Object: Matrix4x4f::Invert(m_World, m); break;
        case kBuiltinMatrixTransposeModelView: TransposeMatrix4x4(modelView, m); break;
        // Normals need the inverse transpose to stay perpendicular to the surface under uneven
        // scaling: where the model is stretched by 2 along x, the normal's x is multiplied by 0.5.
        case kBuiltinMatrixInvTransModelView:
        {
            Matrix4x4f inverse;
            Matrix4x4f::Invert(modelView, inverse);
            TransposeMatrix4x4(inverse, m);
            break;
        }
        default:
        {
            const int unit = i - kBuiltinMatrixTexture0;
            // This continues the loop over the matrices, not the switch, so the upload below is
            // skipped and the unfilled m is never sent.
            if (unit >= gGraphicsCaps.maxTexUnits)
                continue;
            ActivateUnit(unit);
            gGL.glGetFloatv(GL_TEXTURE_MATRIX, m.GetPtr());
            break;
        }
        }
        gGL.glUniformMatrix4fvARB(location, 1, GL_FALSE, m.GetPtr());
    }
}

void GfxDeviceGL::UploadARBObjectMatrices()
{
    // Assembly programs read GL's own matrices, except the object-to-world transform and its
    // inverse, which GL does not keep: those go to the registers the programs name.
    Matrix4x4f worldToObject;
    bool inverted = false;
    for (int stage = kShaderVertex; stage <= kShaderFragment; ++stage)
    {
        const int kind = m_State.programKind[stage];
        if (kind != kGLProgramARBVertex && kind != kGLProgramARBFragment)
            continue;
        const GLenum target = kind == kGLProgramARBVertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
        const BuiltinMatrixBindingTable& bindings = GetBuiltinMatrixBindings(ShaderType(stage));
        if (const int index = bindings.entries[kBuiltinMatrixObject2World].gpuIndex; index >= 0)
            SetProgramMatrixParam(target, index, m_World);
        const int inverseIndex = bindings.entries[kBuiltinMatrixWorld2Object].gpuIndex;
        if (inverseIndex < 0)
            continue;
        // The inverse is computed at most once per call, the first time a stage asks for it, and
        // shared by the vertex and fragment stages.
        if (!inverted)
        {
            // With uniform-scale rescaling the mesh was scaled down: the inverse undoes the
            // world matrix with that scale taken out.
            Matrix4x4f world = m_World;
            if (m_State.normalization == 2)
            {
                const float scale = m_BuiltinParamValues.GetVectorParam(kShaderVecScale).w;
                // Only the three axis columns are scaled; the translation in column 3 stays. With
                // w at 0.5, a world matrix that scales by 2 becomes one of scale 1, so its inverse
                // no longer changes sizes.
                for (int column = 0; column < 3; ++column)
                    for (int row = 0; row < 3; ++row)
                        world.Get(row, column) *= scale;
            }
            Matrix4x4f::Invert(world, worldToObject);
            inverted = true;
        }
        SetProgramMatrixParam(target, inverseIndex, worldToObject);
    }
}

// The matrix is stored by columns, but each register receives a row: register index + r gets
// elements r, 4 + r, 8 + r and 12 + r, so for row 0 the last component is the x translation in
// element 12. Four registers in a row, from index to index + 3, are overwritten.
void GfxDeviceGL::SetProgramMatrixParam(GLenum target, int index, const Matrix4x4f& matrix)
{
    const float* m = matrix.GetPtr();
    for (int r = 0; r < 4; ++r)
        gGL.glProgramLocalParameter4fARB(target, GLuint(index + r), m[r], m[4 + r], m[8 + r], m[12 + r]);
}

void GfxDeviceGL::BindGLProgram(ShaderType stage, GpuProgram* program)
{
    if (stage < kShaderVertex || stage > kShaderFragment || program == nullptr)
        return;
    // An unknown fog mode is negative and counts as no fog. The variant is picked here, at bind
    // time; EnableFog rebinds nothing itself, so fog should be set before the programs that depend
    // on it.
    const int fogMode = std::max(m_State.fogMode, 0);
    int kind;
    GLuint name;
    if (program->GetType() == kGpuProgramGLSL)
    {
        kind = kGLProgramGLSL;
        name = static_cast<GpuProgramGLSL*>(program)->GetGLSLProgramForFog(fogMode);
    }
    else
    {
        kind = program->GetType() == kGpuProgramVertex ? kGLProgramARBVertex : kGLProgramARBFragment;
        name = static_cast<GpuProgramARB*>(program)->GetARBProgramForFog(fogMode);
    }
    m_BoundPrograms[stage] = program;
    // Done before the test for an unchanged bind, so the fragment stage is claimed by the program
    // even when the vertex stage already has it and the function returns early.
    if (kind == kGLProgramGLSL && stage == kShaderVertex)
        FollowGLSLOnFragmentStage(program, name);
    int& boundKind = m_State.programKind[stage];
    int& boundName = m_State.programName[stage];
    const bool vertex = stage == kShaderVertex;
    if (boundKind == kind && boundName == int(name))
    {
        if (m_FrameStatsEnabled)
            ++(vertex ? m_FrameStats.vertexProgramSameBinds : m_FrameStats.fragmentProgramSameBinds);
        return;
    }
    if (kind == kGLProgramGLSL)
    {
        // Once the record says GLSL, unbinding only clears the program object. An assembly target
        // left enabled here would come back into force at that moment with no record of it, so it
        // is disabled now.
        if (boundKind == kGLProgramARBVertex || boundKind == kGLProgramARBFragment || boundName == -1)
            gGL.glDisable(vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB);
        gGL.glUseProgramObjectARB(name);
    }
    else
    {
        const GLenum target = vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
        if (boundKind == kGLProgramGLSL || boundName == -1)
        {
            if (gGL.glUseProgramObjectARB != nullptr && gGraphicsCaps.hasGLSL)
                gGL.glUseProgramObjectARB(0);
            if (vertex)
                ReleaseGLSLFromFragmentStage();
        }
        // The enable is skipped if a program of the same kind is already known to be active: going
        // from assembly program 5 to 7 sends only glBindProgramARB. After a GLSL program, an
        // unbind or an unknown state it is sent as well.
        if (boundKind != kind || boundName <= 0)
            gGL.glEnable(target);
        gGL.glBindProgramARB(target, name);
    }
    boundKind = kind;
    boundName = int(name);
    if (m_FrameStatsEnabled)
        ++(vertex ? m_FrameStats.vertexProgramChanges : m_FrameStats.fragmentProgramChanges);
}

void GfxDeviceGL::FollowGLSLOnFragmentStage(GpuProgram* program, GLuint name)
{
    // The GLSL program object holds the fragment stage too: an assembly fragment program bound
    // there goes off, and the stage counts as bound, so no fixed-function texture stages are set
    // up under the program.
    m_BoundPrograms[kShaderFragment] = program;
    int& kind = m_State.programKind[kShaderFragment];
    int& boundName = m_State.programName[kShaderFragment];
    if (kind == kGLProgramGLSL && boundName == int(name))
        return;
    if ((kind == kGLProgramARBFragment || boundName == -1) && gGraphicsCaps.hasFragmentPrograms)
        gGL.glDisable(GL_FRAGMENT_PROGRAM_ARB);
    kind = kGLProgramGLSL;
    boundName = int(name);
}

bool GfxDeviceGL::IsProgramBound(ShaderType type)
{
    if (type < kShaderVertex || type > kShaderFragment)
        return false;
    // Goes by the recorded kind, where -1 means fixed function, and not by m_BoundPrograms.
    // SetTexture and SetTextureTransform use it to tell whether the fixed-function enables matter.
    return m_State.programKind[type] != -1;
}

void GfxDeviceGL::DisableLights(int startLight)
{
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const int count = std::min(gGraphicsCaps.maxLights, int(kGLMaxLights));
    for (int i = std::max(startLight, 0); i < count; ++i)
    {
        if (m_State.lightEnabled[i] != 0)
        {
            // Assembly programs can read a light's colour from GL state even when the light is
            // disabled, so the diffuse colour is made black as well.
            gGL.glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, black);
            gGL.glDisable(GL_LIGHT0 + i);
            m_State.lightEnabled[i] = 0;
        }
    }
    // Programs read the first four lights from the built-in parameters.
    for (int i = std::max(startLight, 0); i < 4; ++i)
    {
        // Zeroed whatever the fixed-function record says. A start of 2 clears lights 2 and 3, and
        // a start of 4 or more leaves these parameters alone.
        m_BuiltinParamValues.GetVectorParam(kShaderVecLightColor0 + i).Set(0.0f, 0.0f, 0.0f, 0.0f);
        m_BuiltinParamValues.GetVectorParam(kShaderVecLightPosition0 + i).Set(0.0f, 0.0f, 0.0f, 0.0f);
        m_BuiltinParamValues.GetVectorParam(kShaderVecLightAtten0 + i).Set(0.0f, 0.0f, 0.0f, 0.0f);
    }
}

void GfxDeviceGL::SetLight(int light, const GfxLight& data)
{
    if (light < 0 || light >= kGLMaxLights)
        return;
    GLState::ApplyFixedFunctionLight(gGL, m_State, light, data, false);
    if (light <= 3)
    {
        m_BuiltinParamValues.GetVectorParam(kShaderVecLightColor0 + light).Set(data.color[0], data.color[1], data.color[2], data.color[3]);
        const Vector3f xyz(data.position.x, data.position.y, data.position.z);
        // A w of 0 marks a directional light. Its direction is turned into eye space and negated
        // so that it points towards the light: (0, 0, -1) under an identity view is stored as (0,
        // 0, 1, 0). Other lights store their eye-space position with w 1. Both use m_View, so the
        // view must be set before the lights.
        if (data.position.w == 0.0f)
        {
            const Vector3f direction = m_View.MultiplyVector3(xyz);
            m_BuiltinParamValues.GetVectorParam(kShaderVecLightPosition0 + light).Set(-direction.x, -direction.y, -direction.z, 0.0f);
        }
        else
        {
            const Vector3f position = m_View.MultiplyPoint3(xyz);
            m_BuiltinParamValues.GetVectorParam(kShaderVecLightPosition0 + light).Set(position.x, position.y, position.z, 1.0f);
        }
        m_BuiltinParamValues.GetVectorParam(kShaderVecLightAtten0 + light).Set(1.0f, 0.0f, data.quadAtten, 0.0f);
    }
}

void GfxDeviceGL::SetAmbient(const float ambient[4])
{
    GLState::ApplyAmbient(gGL, m_State, ambient);
}

void GfxDeviceGL::EnableFog(const GfxFogParams& fog)
{
    // A mode outside the table turns fog off, which also keeps the kFogModesGL index below in
    // range. For a valid mode, the mode and enable are sent only on a change, while the values are
    // passed on each time.
    if (fog.mode <= kFogDisabled || fog.mode >= kFogModeCount)
    {
        DisableFog();
        return;
    }
    if (fog.mode != m_State.fogMode)
    {
        gGL.glFogi(GL_FOG_MODE, kFogModesGL[fog.mode]);
        gGL.glEnable(GL_FOG);
        m_State.fogMode = fog.mode;
    }
    GLState::ApplyFogValues(gGL, m_State, fog);
}

void GfxDeviceGL::DisableFog()
{
    GLState::DisableFixedFunctionFog(gGL, m_State, false);
}

TextureID GfxDeviceGL::CreateTextureID()
{
    return GfxDevice::CreateTextureID();
}

void GfxDeviceGL::DeleteTexture(TextureID texture)
{
    const GLuint name = texture.m_ID;
    gGL.glDeleteTextures(1, &name);
    // Takes the texture out of the memory total. A texture without a recorded size has nothing to
    // subtract.
    auto size = m_TextureSizes.find(texture.m_ID);
    if (size != m_TextureSizes.end())
    {
        m_TextureBytes -= size->second;
        m_TextureSizes.erase(size);
    }
    for (TextureUnitStateGL& unit : m_State.units)
    {
        // GL may hand the freed name out again. A unit that still recorded it would take the new
        // texture for the one already bound and skip the bind.
        if (unit.texture == texture.m_ID)
            unit.Invalidate();
    }
}

void GfxDeviceGL::PresentFrame()
{
    PresentGraphicsContext(GetCurrentGraphicsContext());
}

void GfxDeviceGL::ImmediateVertex(float x, float y, float z)
{
    gGL.glVertex3f(x, y, z);
    ++m_ImmediateVertices;
}

void GfxDeviceGL::ImmediateTexCoordAllUnits(float x, float y, float z)
{
    if (gGraphicsCaps.hasMultitexture && gGL.glMultiTexCoord3fARB != nullptr)
    {
        for (int unit = std::min(gGraphicsCaps.maxTexCoords, int(kGLMaxTextureUnits)) - 1; unit >= 0; --unit)
        {
            // Units that generate their coordinates are left out, since GL would replace whatever
            // is sent. An unknown mode is negative and counts as not generating.
            if (m_State.units[unit].texGen <= 0)
                gGL.glMultiTexCoord3fARB(GL_TEXTURE0 + unit, x, y, z);
        }
    }
    else
        gGL.glTexCoord3f(x, y, z);
}

void GfxDeviceGL::ImmediateTexCoord(int unit, float x, float y, float z)
{
    if (gGraphicsCaps.hasMultitexture && gGL.glMultiTexCoord3fARB != nullptr)
        gGL.glMultiTexCoord3fARB(GL_TEXTURE0 + unit, x, y, z);
}

// All state work comes before glBegin, because GL accepts little more than vertex data until
// glEnd. Buffer objects and client arrays are released first, and the program matrices are sent by
// PrepareDraw.
void GfxDeviceGL::ImmediateBegin(ImmediatePrimitive type)
{
    UnbindGLBufferObjects();
    ClearPendingGLClientArrays();
    ApplyGLClientArrays();
    PrepareDraw(true);
    m_ImmediateVertices = 0;
    m_ImmediateKind = ClampIndex(int(type), 4);
    gGL.glBegin(kImmediatePrimitives[m_ImmediateKind]);
}

void GfxDeviceGL::ImmediateEnd()
{
    gGL.glEnd();
    const int n = m_ImmediateVertices;
    int primitives = 0;
    switch (m_ImmediateKind)
    {
    // Counts for the frame statistics, with quads as two triangles each: 12 vertices make 4
    // triangles, a strip of 5 makes 3, 8 quad vertices make 4, and 8 line vertices make 4 lines. A
    // strip of fewer than two vertices gives 0, not a negative number.
    case kPrimitiveTriangles: primitives = n / 3; break;
    case kPrimitiveTriangleStrip: primitives = std::max(n - 2, 0); break;
    case kPrimitiveQuads: primitives = n / 4 * 2; break;
    default: primitives = n / 2; break;
    }
    if (m_FrameStatsEnabled)
        m_FrameStats.AddDrawCall(primitives, n);
}

bool GfxDeviceGL::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    // Alignment 1 and row length 0 make GL write the rows without padding, so rgba32 needs room
    // for width * height * 4 bytes. The rows arrive from bottom to top.
    gGL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gGL.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gGL.glReadPixels(left, bottom, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba32);
    return true;
}

void GfxDeviceGL::EnsureFramebuffer()
{
    // Created on first need. Without render-to-texture support the name stays 0, which the
    // destructor takes as nothing to delete.
    if (m_Framebuffer == 0 && gGraphicsCaps.hasRenderToTexture && gGL.glGenFramebuffersEXT != nullptr)
        gGL.glGenFramebuffersEXT(1, &m_Framebuffer);
}

// Returns a new object on each call, unlike GetTransientVertexBuffer, whose single buffer is made
// on first use, belongs to the device and is deleted with it.
VBO* GfxDeviceGL::CreateVertexBuffer()
{
    if (gGraphicsCaps.hasVBO && gGL.glGenBuffersARB != nullptr)
        return new VBOBufferObjectGL();
    return new VBOVertexArrayGL();
}

TransientVertexBuffer* GfxDeviceGL::GetTransientVertexBuffer()
{
    if (m_Transient == nullptr)
        m_Transient = new DynamicVBOGL();
    return m_Transient;
}

GfxDevice* CreateGfxDeviceGL()
{
    if (!CreateMasterGraphicsContext())
        return nullptr;
    GraphicsContextHandle* master = GetMasterGraphicsContext();
    if (master == nullptr)
        return nullptr;
    // The context must be current before the entry points are looked up, as some platforms resolve
    // them only for a current context. The capabilities are then read through those entry points.
    SetCurrentGraphicsContext(master);
    ActivateGraphicsContext(master, 0);
    GLContextPlatform* platform = GetGLContextPlatform();
    const char* missing = nullptr;
    if (!LoadGLDispatch([](const char* name) { return GetGLContextPlatform()->GetProcAddress(name); }, &missing))
    {
        LogStartupMessage("GL: the OpenGL library lacks %s", missing ? missing : "?");
        DestroyMasterGraphicsContext();
        return nullptr;
    }
    (void)platform;
    // Must come before the device is constructed, since its InvalidateState reads gGraphicsCaps to
    // decide which calls it may make and how many texture units to set up.
    InitGLCaps(gGraphicsCaps);
    if (gGraphicsCaps.brokenOpenGL)
    {
        PrintLog("GL: OpenGL implementation totally broken, disable\n");
        DestroyMasterGraphicsContext();
        return nullptr;
    }
    auto* device = new GfxDeviceGL();
    // Installed once the device exists; the destructor removes the service again before it
    // destroys the context.
    InstallGLContextService();
    return device;
}
