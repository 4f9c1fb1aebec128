/*
 * Carries out the engine's device calls on OpenGL ES 2.0, which has no fixed-function pipeline of
 * its own. Many setters only record values in the state, matrix and fog members; others compare
 * with a cached value first and call OpenGL for a difference. At each draw PrepareDraw turns the
 * records into built-in shader values, applies the bound program or one generated from a key of
 * the fixed-function state, and uploads the matrices that program uses. State therefore has to be
 * set before the draw that needs it. InvalidateState drops the caches when they may no longer
 * match the context, and the factory at the end brings up context, capabilities and device in that
 * order.
 */
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "External/tintwork/Library/ParsedShader.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLProgramPatches.h"
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"
#include "Runtime/GfxDevice/opengles20/ContextGLES20.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/GfxDevice/opengles20/RenderTextureGLES20.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"
#include "Runtime/GfxDevice/glcommon/GLStateFilter.h"

using GLState::ClampIndex;
using GLState::CompareFunc;

namespace
{
void SetColor4(float out[4], const float in[4])
{
    std::memcpy(out, in, sizeof(float) * 4);
}

// The upper 3x3 of a matrix, column by column.
void Upper3x3(const Matrix4x4f& m, float out[9])
{
    // Each column takes four floats, so elements 3, 7 and 11, the bottom row, are left out. The
    // result has the column order that glUniformMatrix3fv expects.
    const float* p = m.GetPtr();
    const float values[9] = {p[0], p[1], p[2], p[4], p[5], p[6], p[8], p[9], p[10]};
    std::memcpy(out, values, sizeof(values));
}
}

// ---------------------------------------------------------------------------------------------

void GLES20DeviceState::Invalidate()
{
    *this = GLES20DeviceState();
    // The colours are marked after the assignment above, which would otherwise overwrite the marks
    // with the defaults.
    GLState::InvalidateColor(matDiffuse);
    GLState::InvalidateColor(matAmbient);
    GLState::InvalidateColor(matSpecular);
    GLState::InvalidateColor(matEmission);
    GLState::InvalidateColor(ambient);
    GLState::InvalidateColor(constantColor);
    for (int& type : lightTypes)
        type = GfxLight::kLightDirectional;
}

GfxDeviceGLES20* GetCurrentGfxDeviceGLES20()
{
    // static_cast checks nothing, so the renderer kind is tested first; another device would be
    // read as the wrong class. Callers have to expect null.
    if (!IsGfxDevicePresent() || GetGfxDevice().GetRenderer() != kGfxDeviceGLES20)
        return nullptr;
    return static_cast<GfxDeviceGLES20*>(&GetGfxDevice());
}

GfxDeviceGLES20::GfxDeviceGLES20()
{
    m_Renderer = kGfxDeviceGLES20;
    m_UsesOpenGLTextureCoords = true;
    m_UsesHalfTexelOffset = false;
    GLState::FillQuadIndices(m_QuadIndices);
    m_ImmediateVertex = ImmediateVertexGLES20();
    PrintLog("Creating OpenGLES2.0 graphics device\n");
    // This already makes OpenGL calls, so the context must be current before a device is
    // constructed; CreateGfxDeviceGLES20 sees to that.
    InvalidateState();
    m_FrameStats.ResetFrame();
}

GfxDeviceGLES20::~GfxDeviceGLES20()
{
    delete m_Transient;
    m_Transient = nullptr;
    ResetRenderSurfaceStateGLES20();
    if (m_Framebuffer != 0 && gGLES.glDeleteFramebuffers != nullptr)
        gGLES.glDeleteFramebuffers(1, &m_Framebuffer);
    // Generated programs belong to the context that goes with the device.
    ClearFixedFunctionProgramsGLES20();
    RemoveGLES20ContextService();
    // The context goes last, because the deletions of the framebuffer and the generated programs
    // above still need it.
    DestroyContextGLES20();
}

void GfxDeviceGLES20::SetEnabled(GLenum cap, int& cache, bool on)
{
    GLState::SetEnabled(gGLES, cap, cache, on);
}

void GfxDeviceGLES20::InvalidateState()
{
    // Runs at construction, after a surface is destroyed and after a context loss. It does more
    // than clear caches: it sets the front face, deletes the framebuffer and resets the matrices
    // and built-in values, so callers have to set matrices, viewport, textures and programs again
    // before they draw.
    ForgetTrackedStates();
    m_CurrentStencil = nullptr;
    m_StencilRef = -1;
    // Minus one means not set yet; FillFixedFunctionState turns it into 0 for the key.
    m_Fog.mode = -1;
    GLState::InvalidateColor(m_Fog.color);
    m_Fog.start = m_Fog.end = m_Fog.density = -1.0f;
    m_State.Invalidate();
    m_Matrices = DeviceMatrixState();
    // The same winding that ApplyFrontFace picks whenever its two flags agree.
    gGLES.glFrontFace(GL_CW);
    // The transient buffer draws from client memory, so it holds nothing of the context; it stays,
    // since a caller may hold it between its lock and its draw while a surface goes.
    std::fill(m_Viewport, m_Viewport + 4, 0);
    // Only the remembered rectangle is cleared here; no scissor call is made.
    std::fill(m_Scissor, m_Scissor + 4, 0);
    m_BoundProgram = nullptr;
    m_BoundProps = nullptr;
    m_VertexColor = true;
    m_CurrentParams = nullptr;
    m_CurrentUniforms = nullptr;
    // With this pointer null, PrepareDraw looks the program up again instead of relying on the
    // last key. That matters after ReloadAfterContextLoss, which has just cleared the programs it
    // could point at.
    m_LastFixedFunctionProgram = nullptr;
    m_LastKey.Reset();
    DeleteFramebuffer();
    ResetVertexStateCacheGLES20();
    DisableVertexAttribsGLES20();

    // The loop walks the slots from emission to shininess, so the material slots must stay next to
    // each other in the enumeration. PrepareDraw counts up from the emission slot in the same way.
    BuiltinShaderParamValues& values = m_BuiltinParamValues;
    for (int slot = kShaderVecGLESMaterialEmission; slot <= kShaderVecGLESMaterialShininess; ++slot)
        values.GetVectorParam(slot).Set(1.0f, 1.0f, 1.0f, 1.0f);
    for (int slot : {kShaderVecGLESAlphaTestReference, kShaderVecGLESFogColor, kShaderVecGLESFogParams})
        values.GetVectorParam(slot).Set(0.0f, 0.0f, 0.0f, 0.0f);
    values.GetVectorParam(kShaderVecGLESFFColor).Set(1.0f, 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < 8; ++i)
        values.GetVectorParam(kShaderVecGLESTextureEnvColor0 + i).Set(0.0f, 0.0f, 0.0f, 0.0f);
}

void GfxDeviceGLES20::DeleteFramebuffer()
{
    if (m_Framebuffer != 0 && gGLES.glDeleteFramebuffers != nullptr)
        gGLES.glDeleteFramebuffers(1, &m_Framebuffer);
    // Zero makes EnsureFramebuffer generate a new name on the next use.
    m_Framebuffer = 0;
    // A deleted framebuffer leaves OpenGL drawing into the window: the surfaces that were attached
    // to it are no longer the target, so the next switch back to them attaches them again.
    ResetRenderSurfaceStateGLES20();
}

void GfxDeviceGLES20::EnsureFramebuffer()
{
    // Generated on first need and kept until DeleteFramebuffer clears the name. Without
    // render-to-texture it stays 0, which is the window's own framebuffer.
    if (m_Framebuffer == 0 && gGraphicsCaps.hasRenderToTexture)
        gGLES.glGenFramebuffers(1, &m_Framebuffer);
}

void GfxDeviceGLES20::ActivateUnit(int unit)
{
    GLState::ActivateUnit(gGLES, m_State, unit);
}

void GfxDeviceGLES20::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    // A target that takes no colour gets only its depth and stencil cleared.
    if (!IsColorWriteAllowedGLES20())
        clearFlags &= ~kGfxClearColor;
    // The stencil state is not tracked by the base: it is forgotten with the tracked ones.
    auto forget = [this] {
        ForgetTrackedStates();
        m_CurrentStencil = nullptr;
    };
    // OpenGL ES has glClearDepthf where desktop OpenGL takes a double, so the shared helper
    // receives the depth call as a function. It also gets the means to forget the tracked states,
    // since a clear can change write masks behind them.
    GLState::ClearBuffers(gGLES, m_State, clearFlags, color, depth, stencil, true, forget, [](float value) { gGLES.glClearDepthf(value); });
}

// ---------------------------------------------------------------------------------------------
// State objects

DeviceBlendState* GfxDeviceGLES20::CreateBlendState(const BlendStateDesc& state)
{
    // The factors are translated ahead of the draws, so SetBlendState can compare and send them
    // without converting anything.
    return m_BlendStates.FindOrCreate<DeviceBlendStateGLES20>(state, [](DeviceBlendState& base) {
        auto& s = static_cast<DeviceBlendStateGLES20&>(base);
        const BlendStateDesc& d = s.sourceState;
        s.factors[0] = GLState::BlendFactor(d.srcBlend);
        s.factors[1] = GLState::BlendFactor(d.dstBlend);
        s.factors[2] = GLState::BlendFactor(d.srcBlendAlpha);
        s.factors[3] = GLState::BlendFactor(d.dstBlendAlpha);
        // One and Zero for both colour and alpha write the source unchanged, so blending can stay
        // off. If only the alpha source factor is GL_SRC_ALPHA, factors[2] differs from factors[0]
        // and blending is on.
        s.blending = !(s.factors[0] == GL_ONE && s.factors[1] == GL_ZERO && s.factors[2] == s.factors[0] && s.factors[3] == GL_ZERO);
    });
}

DeviceDepthState* GfxDeviceGLES20::CreateDepthState(const DepthStateDesc& state)
{
    return m_DepthStates.FindOrCreate<DeviceDepthStateGLES20>(state, [](DeviceDepthState& base) {
        auto& s = static_cast<DeviceDepthStateGLES20&>(base);
        // Zero marks a disabled test; it cannot be mistaken for a comparison function, as those
        // OpenGL values start at GL_NEVER, 0x0200.
        s.depthFunc = s.sourceState.depthFunc == kFuncDisabled ? 0 : CompareFunc(s.sourceState.depthFunc);
    });
}

DeviceStencilState* GfxDeviceGLES20::CreateStencilState(const StencilStateDesc& state)
{
    return m_StencilStates.FindOrCreate<DeviceStencilStateGLES20>(state, [](DeviceStencilState& base) {
        GLState::TranslateStencil(static_cast<DeviceStencilStateGLES20&>(base));
    });
}

DeviceRasterState* GfxDeviceGLES20::CreateRasterState(const RasterStateDesc& state)
{
    // There is nothing to translate: SetRasterState reads the source description directly.
    return m_RasterStates.FindOrCreate(state);
}

void GfxDeviceGLES20::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
    // Nothing below runs when the base finds the state already applied. Code that changes what the
    // result depends on must therefore call ForgetTrackedStates, as Clear and SetRenderTargetFace
    // do.
    if (TrackBlendState(state, alphaRef) == kApplyNothing)
        return;
    const auto* s = static_cast<const DeviceBlendStateGLES20*>(state);
    const BlendStateDesc& d = s->sourceState;
    // The mask depends on the current target as well as on the state object, so it is worked out
    // here and not stored in the object: one state can be used with both kinds of target.
    const int mask = IsColorWriteAllowedGLES20() ? int(d.renderTargetWriteMask & kColorWriteAll) : 0;
    GLState::ApplyColorMask(gGLES, m_State, mask);
    if (s->blending)
    {
        const int factors[4] = {int(s->factors[0]), int(s->factors[1]), int(s->factors[2]), int(s->factors[3])};
        if (std::memcmp(factors, m_State.blendFactors, sizeof(factors)) != 0)
        {
            gGLES.glBlendFuncSeparate(s->factors[0], s->factors[1], s->factors[2], s->factors[3]);
            // Updated only along with the call. While blending is off the factors are not sent,
            // and the cache goes on describing what OpenGL last received.
            std::memcpy(m_State.blendFactors, factors, sizeof(factors));
        }
        SetEnabled(GL_BLEND, m_State.blending, true);
    }
    else
        SetEnabled(GL_BLEND, m_State.blending, false);

    // OpenGL ES 2.0 has no alpha test to switch on, so function and reference are only recorded:
    // the function becomes part of the program key and the reference a built-in value. On PowerVR,
    // Greater with 0.005 is recorded as disabled, while Greater with 0.5 is kept.
    int func = d.alphaTest;
    // That driver gains from dropping a test that keeps nearly everything.
    if (gGraphicsCaps.isPowerVR && func == kFuncGreater && alphaRef <= 0.01f)
        func = kFuncDisabled;
    m_State.alphaFunc = func;
    m_State.alphaRef = alphaRef;
}

void GfxDeviceGLES20::SetRasterState(const DeviceRasterState* state)
{
    if (!TrackRasterState(state))
        return;
    GLState::ApplyRaster(gGLES, m_State, state->sourceState, GLState::kEnableAlways);
}

void GfxDeviceGLES20::SetDepthState(const DeviceDepthState* state)
{
    if (!TrackDepthState(state))
        return;
    const auto* s = static_cast<const DeviceDepthStateGLES20*>(state);
    GLState::ApplyDepth(gGLES, m_State, int(s->depthFunc), s->sourceState.depthWrite, GLState::kEnableAlways);
}

void GfxDeviceGLES20::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    // The reference is compared along with the object, because the same state with another
    // reference has to be sent again. A null state leaves the current one in force.
    if (state == nullptr || (state == m_CurrentStencil && stencilRef == m_StencilRef))
        return;
    m_CurrentStencil = state;
    m_StencilRef = stencilRef;
    GLState::ApplyStencil(gGLES, *static_cast<const DeviceStencilStateGLES20*>(state), stencilRef, gGraphicsCaps.hasTwoSidedStencil);
}

void GfxDeviceGLES20::ApplyFrontFace()
{
    // The two flags cancel out: none or both set gives GL_CW, exactly one gives GL_CCW.
    gGLES.glFrontFace(m_State.reverseBackfacing == m_State.mirrored ? GL_CW : GL_CCW);
}

void GfxDeviceGLES20::SetReverseBackfacing(bool reverse)
{
    // Only the reverse flag changes here; the mirrored flag is passed back as it stands.
    // SetNormalizationMode does the opposite, so neither setter undoes the other.
    if (GLState::ChangeWinding(m_State, reverse, m_State.mirrored))
        ApplyFrontFace();
}

// ---------------------------------------------------------------------------------------------
// Matrices, lighting, material

void GfxDeviceGLES20::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_Matrices.SetWorld(matrix);
}

void GfxDeviceGLES20::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_Matrices.SetView(matrix);
}

void GfxDeviceGLES20::SetProjectionMatrix(const Matrix4x4f& matrix, bool)
{
    // The matrix goes in unchanged for both arguments, as this renderer applies no correction for
    // its clip space.
    m_Matrices.SetProjection(matrix, matrix);
}

void GfxDeviceGLES20::GetWorldViewMatrix(Matrix4x4f& outMatrix)
{
    // The product has to be refreshed before it is read, as world and view are set separately and
    // it may still belong to an older pair.
    m_Matrices.UpdateWorldView();
    outMatrix = m_Matrices.worldView;
}

void GfxDeviceGLES20::SetNormalizationMode(int scaleKind, bool invertWinding)
{
    // UploadBuiltinMatrices tests this for 2, the mode in which the uniform scale has to be taken
    // out of the normal and inverse matrices.
    m_State.normalization = GLState::NormalizationMode(scaleKind);
    if (GLState::ChangeWinding(m_State, m_State.reverseBackfacing, invertWinding))
        ApplyFrontFace();
}

void GfxDeviceGLES20::SetFixedFunctionLighting(bool on, bool separateSpecular, int colorMaterial)
{
    // Nothing is sent: these values select the generated program through its key. A colour
    // material of 1 takes emission from the vertex colour, 2 takes ambient and diffuse, 0 takes
    // none.
    m_State.lighting = on;
    m_State.separateSpecular = separateSpecular;
    m_State.colorMaterial = colorMaterial;
}

void GfxDeviceGLES20::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4], float shininess)
{
    // Only diffuse keeps the caller's alpha; the other three colours get 1. The values reach the
    // shaders in PrepareDraw, and only while lighting is on.
    m_State.matAmbient[0] = ambient[0];
    m_State.matAmbient[1] = ambient[1];
    m_State.matAmbient[2] = ambient[2];
    m_State.matAmbient[3] = 1.0f;
    SetColor4(m_State.matDiffuse, diffuse);
    m_State.matSpecular[0] = specular[0];
    m_State.matSpecular[1] = specular[1];
    m_State.matSpecular[2] = specular[2];
    m_State.matSpecular[3] = 1.0f;
    m_State.matEmission[0] = emissive[0];
    m_State.matEmission[1] = emissive[1];
    m_State.matEmission[2] = emissive[2];
    m_State.matEmission[3] = 1.0f;
    // Maps 0..1 to an exponent of 0..128: 0.25 becomes 32, and 2.0 is clamped first and becomes
    // 128.
    m_State.shininess = std::clamp(shininess, 0.0f, 1.0f) * 128.0f;
}

void GfxDeviceGLES20::SetColor(const float color[4])
{
    // Kept in two places: as floats for programs that use a constant colour, and as clamped bytes
    // in the current immediate vertex, where it colours the vertices added next.
    SetColor4(m_State.constantColor, color);
    ImmediateColor(color[0], color[1], color[2], color[3]);
}

void GfxDeviceGLES20::DisableLights(int startLight)
{
    // A negative start gives no lights, and a start above the limit gives the limit.
    m_State.lightCount = std::clamp(startLight, 0, std::min(gGraphicsCaps.maxLights, int(kGLES20MaxLights)));
    for (int i = m_State.lightCount; i < kGLES20MaxLights; ++i)
    {
        // Slots past the count turn black, so a program that loops over more lights than are in
        // use gets nothing from them. The w of 0 in the position makes them directional.
        m_BuiltinParamValues.GetVectorParam(kShaderVecLightColor0 + i).Set(0.0f, 0.0f, 0.0f, 0.0f);
        m_BuiltinParamValues.GetVectorParam(kShaderVecLightPosition0 + i).Set(0.0f, 0.0f, 1.0f, 0.0f);
    }
}

void GfxDeviceGLES20::SetLight(int light, const GfxLight& data)
{
    if (light < 0 || light >= kGLES20MaxLights)
        return;
    // SetLight does not raise the number of lights in use; DisableLights sets that count.
    m_State.lightTypes[light] = data.type;
    // Lights are converted to view space with the view matrix of this moment. The view has to be
    // set before the lights, since a later SetViewMatrix leaves the stored vectors as they are.
    const Matrix4x4f& view = m_Matrices.view;
    Vector4f& spot = m_BuiltinParamValues.GetVectorParam(kShaderVecLightSpotDirection0 + light);
    if (data.spotAngle > 0.0f)
    {
        const Vector3f d = view.MultiplyVector3(Vector3f(data.spotDirection.x, data.spotDirection.y, data.spotDirection.z));
        // Negated so that it points back towards the light, the same sense as the directional
        // vector below.
        spot.Set(-d.x, -d.y, -d.z, 0.0f);
    }
    else
        spot.Set(0.0f, 0.0f, 1.0f, 0.0f);
    const Vector3f xyz(data.position.x, data.position.y, data.position.z);
    Vector4f& position = m_BuiltinParamValues.GetVectorParam(kShaderVecLightPosition0 + light);
    if (data.type == GfxLight::kLightDirectional)
    {
        const Vector3f d = view.MultiplyVector3(xyz);
        // A directional light is stored as the vector towards the light with w 0; other lights
        // store a view-space point with w 1. A shader can thus form the light vector as position
        // minus vertex times w.
        position.Set(-d.x, -d.y, -d.z, 0.0f);
    }
    else
    {
        const Vector3f p = view.MultiplyPoint3(xyz);
        position.Set(p.x, p.y, p.z, 1.0f);
    }
    m_BuiltinParamValues.GetVectorParam(kShaderVecLightColor0 + light).Set(data.color[0], data.color[1], data.color[2], data.color[3]);
    // x is the cosine at the edge of the cone and y a scale for the fade inside it. Without a spot
    // angle they are -1 and 1: no cosine lies below -1, so no direction falls outside.
    Vector4f& atten = m_BuiltinParamValues.GetVectorParam(kShaderVecLightAtten0 + light);
    if (data.spotAngle > 0.0f)
    {
        const float radians = data.spotAngle * float(M_PI) / 180.0f;
        const float outer = std::cos(radians * 0.5f);
        const float inner = std::cos(radians * 0.25f);
        // For a 60 degree spot, outer is cos 30 = 0.866 and inner is cos 15 = 0.966, so the scale
        // is about 10. A cosine minus outer, times that scale, runs from 0 at the edge to 1 at
        // half the way in.
        const float difference = inner - outer;
        // For very narrow cones both cosines can round to the same value; a scale of 1 then avoids
        // a division by zero.
        atten.Set(outer, difference != 0.0f ? 1.0f / difference : 1.0f, data.quadAtten, 0.0f);
    }
    else
        atten.Set(-1.0f, 1.0f, data.quadAtten, 0.0f);
}

void GfxDeviceGLES20::SetAmbient(const float ambient[4])
{
    SetColor4(m_State.ambient, ambient);
    m_BuiltinParamValues.GetVectorParam(kShaderVecLightModelAmbient).Set(ambient[0], ambient[1], ambient[2], ambient[3]);
}

void GfxDeviceGLES20::EnableFog(const GfxFogParams& fog)
{
    // Only stored: PrepareDraw derives the shader parameters, and the mode goes into the program
    // key.
    m_Fog = fog;
}

void GfxDeviceGLES20::DisableFog()
{
    // Colour and distances stay as they were, since nothing reads them while the mode is disabled.
    if (m_Fog.mode != kFogDisabled)
    {
        m_Fog.mode = kFogDisabled;
        m_Fog.density = 0.0f;
    }
}

// ---------------------------------------------------------------------------------------------
// Viewport and scissor

void GfxDeviceGLES20::SetViewport(int x, int y, int width, int height)
{
    GLState::SetViewport(gGLES, m_Viewport, x, y, width, height);
}

void GfxDeviceGLES20::GetViewport(int values[4])
{
    std::copy(m_Viewport, m_Viewport + 4, values);
}

void GfxDeviceGLES20::SetScissorRect(int x, int y, int width, int height)
{
    GLState::SetScissorRect(gGLES, m_State, m_Scissor, x, y, width, height);
}

void GfxDeviceGLES20::DisableScissor()
{
    // The remembered rectangle is kept, so GetScissorRect still returns the last one after the
    // test is switched off.
    SetEnabled(GL_SCISSOR_TEST, m_State.scissor, false);
}

void GfxDeviceGLES20::GetScissorRect(int values[4])
{
    std::copy(m_Scissor, m_Scissor + 4, values);
}

// ---------------------------------------------------------------------------------------------
// Texture stages

FixedFunctionStagesHandle GfxDeviceGLES20::CreateFixedFunctionStages(int count, const Tintwork::TextureStage* stages, const Tintwork::PropertySheet*,
                                                                     bool, bool)
{
    // No stages with a null pointer is a valid request; an empty handle tells the caller that the
    // stages cannot be made.
    if (count < 0 || (count > 0 && stages == nullptr))
        return FixedFunctionStagesHandle();
    // The texture coordinates of every stage take an attribute after position, colour and normal.
    if (count + 3 >= gGraphicsCaps.maxVertexAttribs)
        return FixedFunctionStagesHandle();
    // With 16 vertex attributes, 12 stages get here (12 + 3 = 15) and 13 are refused.
    return FixedFunctionStagesHandle(new GLState::FixedFunctionStages{count, stages});
}

void GfxDeviceGLES20::DeleteFixedFunctionStages(FixedFunctionStagesHandle& handle)
{
    GLState::DeleteStages(handle);
}

void GfxDeviceGLES20::ApplyFixedFunctionStages(FixedFunctionStagesHandle handle, const Tintwork::PropertySheet* props)
{
    const auto* object = static_cast<const GLState::FixedFunctionStages*>(handle.object);
    // An empty handle changes nothing: the earlier stages and the bound program remain.
    if (object == nullptr)
        return;
    const int count = std::min(object->count, int(kGLES20MaxTextureUnits));
    // Sets the count outright, so it can drop; SetTexture only raises it.
    m_State.activeStages = count;
    for (int i = 0; i < count; ++i)
    {
        const Tintwork::TextureStage& stage = object->stages[i];
        GLState::ApplyStageTexture(i, stage, props);
        TextureUnitStateGLES20& unit = m_State.units[i];
        unit.colorCombiner = stage.colorCombiner;
        unit.alphaCombiner = stage.alphaCombiner;
        Tintwork::EvaluateVectorVal(stage.constantColor, props, unit.constantColor);
    }
    // For two stages this is binary 11, which clears the texgen bits of the units no longer in
    // use. A shift by 32 is undefined for a 32-bit value, hence the separate case.
    const uint32_t below = count >= 32 ? 0xFFFFFFFFu : ((1u << count) - 1u);
    m_State.texGenPositionMask &= below;
    m_State.texGenNormalMask &= below;
    // Without a bound program PrepareDraw takes the fixed-function path. A later SetShaders can
    // bind one again, so the last of the two calls decides.
    m_BoundProgram = nullptr;
    ActivateUnit(0);
}

void GfxDeviceGLES20::RefreshTexGenMasks(int unit)
{
    // The masks gather the needs of all units, one bit each (unit 2 is bit value 4), so that
    // NeedsPositionForTexGen and NeedsNormalForTexGen answer without a loop.
    const uint32_t bit = 1u << unit;
    const TextureUnitStateGLES20& state = m_State.units[unit];
    m_State.texGenPositionMask = state.needsPosition ? (m_State.texGenPositionMask | bit) : (m_State.texGenPositionMask & ~bit);
    m_State.texGenNormalMask = state.needsNormal ? (m_State.texGenNormalMask | bit) : (m_State.texGenNormalMask & ~bit);
}

void GfxDeviceGLES20::SetTexture(int unit, TextureID texture, TextureDimension dim)
{
    if (unit < 0 || unit >= kGLES20MaxTextureUnits)
        return;
    // The unit is activated before the early return too: SetTextureParams relies on it, because
    // glTexParameter works on the texture of the active unit.
    ActivateUnit(unit);
    TextureUnitStateGLES20& state = m_State.units[unit];
    // A repeated bind is skipped only below the active count. A unit above it may still remember
    // its texture after the count dropped, but it has to go on and raise the count again.
    if (unit < m_State.activeStages && state.texture == texture.m_ID)
    {
        if (m_FrameStatsEnabled)
            ++m_FrameStats.textureSameBinds;
        return;
    }
    if (dim == kTexDim2D)
        gGLES.glBindTexture(GL_TEXTURE_2D, GLuint(texture.m_ID));
    else if (dim == kTexDimCUBE)
        gGLES.glBindTexture(GL_TEXTURE_CUBE_MAP, GLuint(texture.m_ID));
    if (m_FrameStatsEnabled)
        ++m_FrameStats.textureChanges;
    // Binding unit 3 while one stage is active makes four stages active.
    m_State.activeStages = std::max(m_State.activeStages, unit + 1);
    state.texture = texture.m_ID;
    state.dimension = dim;
    // Minus one means no mode was chosen for this unit yet; the program key needs a real one.
    if (state.texGen == -1)
        state.texGen = kTexGenDisabled;
    RefreshTexGenMasks(unit);
}

void GfxDeviceGLES20::SetTextureParams(TextureID texture, TextureDimension dim, int filter, int wrap, int anisoLevel, bool hasMipMap)
{
    if (dim != kTexDim2D && dim != kTexDimCUBE)
        return;
    // Parameters belong to the bound texture, so this replaces whatever unit 0 held. The unit's
    // record follows, and the next SetTexture for unit 0 binds its own texture again if it
    // differs.
    SetTexture(0, texture, dim);
    const GLenum target = dim == kTexDimCUBE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    if (gGraphicsCaps.hasAnisoFilter)
        gGLES.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(std::min(anisoLevel, gGraphicsCaps.maxAnisoLevel)));
    const GLint wrapMode = wrap == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    gGLES.glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapMode);
    gGLES.glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapMode);
    // Trilinear filtering needs mip levels; without them it falls back to bilinear.
    if (filter == 2 && !hasMipMap)
        filter = 1;
    const GLint mag = filter == 0 ? GL_NEAREST : GL_LINEAR;
    static const GLint kFilters[3] = {GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
    // A mipmapping filter on a texture without a full mip chain makes it incomplete, and it then
    // samples as black, so such textures reuse the magnification filter. With mips, filter 2 gives
    // GL_LINEAR_MIPMAP_LINEAR here and GL_LINEAR for magnification.
    const GLint min = hasMipMap ? kFilters[std::clamp(filter, 0, 2)] : mag;
    gGLES.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
    gGLES.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min);
}

void GfxDeviceGLES20::SetTextureBias(int unit, float bias)
{
    if (unit >= 0 && unit < kGLES20MaxTextureUnits && m_State.units[unit].bias != bias)
        m_State.units[unit].bias = bias;
}

void GfxDeviceGLES20::SetTextureTransform(int unit, TextureDimension, TexGenMode texGen, bool identity, const Matrix4x4f& matrix)
{
    if (unit < 0 || unit >= kGLES20MaxTextureUnits)
        return;
    TextureUnitStateGLES20& state = m_State.units[unit];
    // The needs are stored with the unit because SetTexture refreshes the masks as well, without
    // knowing the mode that was passed here.
    state.texGen = texGen;
    state.needsPosition = texGen == kTexGenObject || texGen == kTexGenEyeLinear;
    state.needsNormal = texGen == kTexGenSphereMap || texGen == kTexGenCubeReflect || texGen == kTexGenCubeNormal;
    state.matrix = identity ? Matrix4x4f::identity : matrix;
    state.identity = identity;
    RefreshTexGenMasks(unit);
}

// ---------------------------------------------------------------------------------------------
// Programs

void GfxDeviceGLES20::SetShaders(const Tintwork::SubProgram* vertex, const Tintwork::SubProgram*, const Tintwork::PropertySheet* props)
{
    // The vertex subprogram brings the whole program, so the fragment argument is not used. Null,
    // or a program of another kind, leaves none bound and selects the fixed-function path.
    GpuProgram* program = vertex != nullptr ? vertex->GetGpuProgram() : nullptr;
    // On this renderer the program factory makes only GLSL ES programs of this kind.
    m_BoundProgram = program != nullptr && program->GetType() == kGpuProgramGLSL ? static_cast<GpuProgramGLES20*>(program) : nullptr;
    // Only the pointer is kept, and PrepareDraw reads through it, so the sheet has to live until
    // the draws that use it are done.
    m_BoundProps = props;
}

bool GfxDeviceGLES20::IsProgramBound(ShaderType)
{
    // The shader type does not matter, as one linked program covers both stages.
    return m_BoundProgram != nullptr;
}

void GfxDeviceGLES20::ForgetProgram(GpuProgram* program)
{
    // The program is about to be freed: a draw must not reach it through the binding.
    if (program == m_BoundProgram)
    {
        // The other two pointers may refer to parameters and uniforms inside the freed program, so
        // they go with it.
        m_BoundProgram = nullptr;
        m_CurrentParams = nullptr;
        m_CurrentUniforms = nullptr;
    }
}

void GfxDeviceGLES20::UseProgram(GLuint program)
{
    if (m_State.programKnown && m_State.program == program)
    {
        if (m_FrameStatsEnabled)
            ++m_FrameStats.vertexProgramSameBinds;
        return;
    }
    // The cache is updated right after the call, so that name and known flag describe the program
    // OpenGL really uses.
    gGLES.glUseProgram(program);
    m_State.program = program;
    m_State.programKnown = true;
    if (m_FrameStatsEnabled)
        ++m_FrameStats.vertexProgramChanges;
}

void GfxDeviceGLES20::ForgetProgramName(GLuint program)
{
    // OpenGL may give a deleted program's name to a new one. UseProgram would then take the new
    // program for the current one and skip the call.
    if (m_State.program == program)
        m_State.programKnown = false;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void GfxDeviceGLES20::FillFixedFunctionState(FixedFunctionStateGLES20& key) const
{
    // The key holds what changes the text of a generated program, such as counts, modes and
    // combiners. Colours and other plain values stay out of it, so changing them needs no new
    // program.
    if (m_State.lighting)
    {
        key.lighting = 1;
        key.lightCount = int8_t(m_State.lightCount);
        bool directional = true;
        for (int i = 0; i < m_State.lightCount && i < 8; ++i)
            directional = directional && m_State.lightTypes[i] == GfxLight::kLightDirectional;
        key.allLightsDirectional = directional;
        // Once a light is not directional the count is rounded up to a multiple of four: 1 and 3
        // lights both give 4 and share a program. DisableLights has blackened the slots this adds.
        if (!directional)
            key.lightCount = int8_t((key.lightCount + 3) / 4 * 4);
        key.specular = m_State.separateSpecular;
        // Any other nonzero mode is logged, and the key then takes no colour from the vertices.
        if (m_State.colorMaterial == 1)
            key.emissionFromVertex = 1;
        else if (m_State.colorMaterial == 2)
            key.ambientAndDiffuseFromVertex = 1;
        else if (m_State.colorMaterial != 0)
            ErrorString("Unsupported color material mode");
    }
    else
    {
        key.lighting = 0;
        key.lightCount = 0;
    }
    // Meshes without colours need a program that reads the constant colour instead of the
    // attribute.
    key.constantColor = !m_VertexColor;
    key.stageCount = m_State.activeStages;
    for (int i = 0; i < m_State.activeStages && i < kGLES20MaxTextureUnits; ++i)
    {
        const TextureUnitStateGLES20& unit = m_State.units[i];
        key.cubeMap[i] = unit.dimension == kTexDimCUBE;
        key.colorCombiners[i] = unit.colorCombiner;
        key.alphaCombiners[i] = unit.alphaCombiner;
        key.texGen[i] = unit.texGen;
    }
    // The cut to a signed byte keeps an unset mode of -1 negative, and the next line makes it 0,
    // the same as no fog.
    const int fog = int8_t(m_Fog.mode & 0xFF);
    key.fogMode = int8_t(fog < 0 ? 0 : fog);
    const int alpha = m_State.alphaFunc;
    // Unset, disabled and always-pass all become 0, so that they share one program without a test.
    key.alphaFunc = int8_t(alpha == -1 || alpha == kFuncDisabled || alpha == kFuncAlways ? 0 : alpha);
}

Matrix4x4f GfxDeviceGLES20::CalculateTextureMatrix(int unit) const
{
    // The matrix is applied to what the vertex stage feeds in: positions for the object and eye
    // modes, normals for the sphere and cube modes, otherwise the mesh's own coordinates.
    const TextureUnitStateGLES20& state = m_State.units[unit];
    const Matrix4x4f& w = m_Matrices.worldView;
    Matrix4x4f result;
    switch (state.texGen)
    {
    case kTexGenSphereMap:
    {
        // The length of the first column is the uniform scale. Dividing 0.5 by it, then adding
        // 0.5, maps a view-space normal component from -1..1 to 0..1: at scale 2 the factor is
        // 0.25, and a normal along x becomes 2 * 0.25 + 0.5 = 1. A zero length gives a factor of 0
        // instead of dividing by zero.
        const float length = GLState::Length3(w[0], w[1], w[2]);
        const float s = length > 0.0f ? 0.5f / length : 0.0f;
        Matrix4x4f scale;
        scale.SetIdentity();
        scale.Get(0, 0) = s;
        scale.Get(1, 1) = s;
        scale.Get(2, 2) = 0.0f;
        scale.Get(0, 3) = 0.5f;
        scale.Get(1, 3) = 0.5f;
        Matrix4x4f rotation = w;
        // Normals are directions, so the translation is removed before the product; the stage's
        // own matrix is applied last.
        rotation.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
        Matrix4x4f st;
        MultiplyMatrices4x4(scale, rotation, st);
        MultiplyMatrices4x4(state.matrix, st, result);
        return result;
    }
    case kTexGenEyeLinear:
        // Takes the object position to view space first, then through the stage's matrix.
        MultiplyMatrices4x4(state.matrix, w, result);
        return result;
    case kTexGenCubeReflect:
    case kTexGenCubeNormal:
    {
        const Matrix4x4f& world = m_Matrices.world;
        // The scale is measured on the world matrix alone, which treats the view as adding none.
        // Axes of length 2 are multiplied by 0.5, so the normals come out in view space at their
        // own length. The stage's matrix is not used in these modes.
        const float length = GLState::Length3(world[0], world[1], world[2]);
        const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
        result = w;
        result.ScaleColumns(Vector3f(inverse, inverse, inverse));
        result.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
        return result;
    }
    default:
        // Modes past the last known one are logged and get the identity; disabled and object modes
        // use the stage's matrix as it is.
        if (state.texGen > kTexGenCubeNormal)
        {
            ErrorString(Format("Unknown TexGen mode %d", state.texGen));
            return Matrix4x4f::identity;
        }
        return state.identity ? Matrix4x4f::identity : state.matrix;
    }
}

void GfxDeviceGLES20::PrepareDraw(bool)
{
    // The order matters: the built-in values are written first because applying a program reads
    // them, and the matrices go last because glUniform calls act on the program in use and need
    // its locations.
    m_Matrices.UpdateWorldView();
    BuiltinShaderParamValues& values = m_BuiltinParamValues;
    if (m_State.lighting)
    {
        // These must stand in the order of the slots: emission, ambient, diffuse, specular.
        const float* colors[4] = {m_State.matEmission, m_State.matAmbient, m_State.matDiffuse, m_State.matSpecular};
        for (int i = 0; i < 4; ++i)
            values.GetVectorParam(kShaderVecGLESMaterialEmission + i).Set(colors[i][0], colors[i][1], colors[i][2], colors[i][3]);
        const float s = m_State.shininess;
        values.GetVectorParam(kShaderVecGLESMaterialShininess).Set(s, s, s, s);
    }
    if (m_Fog.mode > kFogDisabled)
    {
        values.GetVectorParam(kShaderVecGLESFogColor).Set(m_Fog.color[0], m_Fog.color[1], m_Fog.color[2], m_Fog.color[3]);
        // The mode and distances are reduced to one vector here, so the shader need not work them
        // out for each vertex.
        values.GetVectorParam(kShaderVecGLESFogParams) = ComputeGLSLFogParams(m_Fog.mode, m_Fog.density, m_Fog.start, m_Fog.end);
    }
    const float ref = m_State.alphaRef;
    values.GetVectorParam(kShaderVecGLESAlphaTestReference).Set(ref, ref, ref, ref);

    if (m_BoundProgram != nullptr)
    {
        // The property sheet takes part in choosing the variant. Each variant has its own uniform
        // locations and value cache, so both pointers are fetched for the one that was applied.
        const int variant = m_BoundProgram->ApplyGLESProgram(m_BoundProps);
        m_CurrentParams = &m_BoundProgram->GetVariantParams(variant);
        m_CurrentUniforms = &m_BoundProgram->GetVariantUniforms(variant);
    }
    else
    {
        // A bound program does not need this part: the constant and stage colours serve the
        // generated ones.
        const float* c = m_State.constantColor;
        values.GetVectorParam(kShaderVecGLESFFColor).Set(c[0], c[1], c[2], c[3]);
        for (int i = 0; i < m_State.activeStages && i < 8; ++i)
        {
            const float* e = m_State.units[i].constantColor;
            values.GetVectorParam(kShaderVecGLESTextureEnvColor0 + i).Set(e[0], e[1], e[2], e[3]);
        }
        FixedFunctionStateGLES20 key;
        FillFixedFunctionState(key);
        // Most draws repeat the last key: comparing it whole is cheaper than the cache's lookup.
        if (m_LastFixedFunctionProgram == nullptr || std::memcmp(&key, &m_LastKey, sizeof(key)) != 0)
        {
            // The address is remembered between draws, so whoever clears the generated programs
            // has to follow with InvalidateState, as ReloadAfterContextLoss does.
            m_LastFixedFunctionProgram = &GetFixedFunctionProgramGLES20(key);
            m_LastKey = key;
        }
        // Generated programs read only built-in values: no property sheet is needed (the last
        // one stored may belong to a material that is gone).
        m_LastFixedFunctionProgram->ApplyFixedFunctionProgram(nullptr);
        m_CurrentParams = &m_LastFixedFunctionProgram->GetParams();
        m_CurrentUniforms = &m_LastFixedFunctionProgram->GetUniforms();
    }
    UploadBuiltinMatrices();
}

void GfxDeviceGLES20::UploadBuiltinMatrices()
{
    if (m_CurrentParams == nullptr || m_CurrentUniforms == nullptr)
        return;
    const BuiltinMatrixBindingTable& table = m_CurrentParams->GetBuiltinMatrixBindings();
    UniformValueCacheGLES20& cache = *m_CurrentUniforms;
    const Matrix4x4f& worldView = m_Matrices.worldView;
    // Rescaled meshes were scaled down by the uniform scale: the inverses take it out again.
    const float scale = m_State.normalization == 2 ? m_BuiltinParamValues.GetVectorParam(kShaderVecScale).w : 1.0f;
    for (int entry = 0; entry < kBuiltinGLStateMatrixCount; ++entry)
    {
        // A negative index means the program does not use this matrix; skipping it here also saves
        // the products and inverses below.
        const int location = table.entries[entry].gpuIndex;
        if (location < 0)
            continue;
        if (entry == kBuiltinMatrixNormal)
        {
            float normal[9];
            // Under rotation and uniform scale the upper 3x3 keeps the direction of normals, so no
            // inverse is needed here.
            Upper3x3(worldView, normal);
            if (m_State.normalization == 2)
                for (float& v : normal)
                    v *= scale;
            // Uniform values stay with their program in OpenGL, so the comparison is made with
            // that program's own cache and unchanged matrices are not sent again.
            if (cache.Changed(cache.BuiltinSlot(entry), normal, 9))
                gGLES.glUniformMatrix3fv(location, 1, GL_FALSE, normal);
            continue;
        }
        Matrix4x4f m;
        switch (entry)
        {
        // Built from the device projection, the same one that the projection entry hands out.
        case kBuiltinMatrixMVP: MultiplyMatrices4x4(m_Matrices.deviceProjection, worldView, m); break;
        case kBuiltinMatrixModelView: m = worldView; break;
        case kBuiltinMatrixProjection: m = m_Matrices.deviceProjection; break;
        case kBuiltinMatrixTransposeModelView: TransposeMatrix4x4(worldView, m); break;
        case kBuiltinMatrixInvTransModelView:
        {
            Matrix4x4f inverse;
            // Inverted before transposing: the affine inverse relies on a bottom row of 0, 0, 0,
            // 1, which the transposed matrix would not have.
            Matrix4x4f::InvertAffine(worldView, inverse);
            TransposeMatrix4x4(inverse, m);
            break;
        }
        case kBuiltinMatrixObject2World: m = m_Matrices.world; break;
        case kBuiltinMatrixWorld2Object:
        {
            // Works on a copy, since the world matrix is still needed for other entries and draws.
            // Only the three axes are scaled and the translation is left alone: axes of length 2
            // with a scale value of 0.5 become unit axes before the inversion.
            Matrix4x4f world = m_Matrices.world;
            if (m_State.normalization == 2)
                for (int column = 0; column < 3; ++column)
                    for (int row = 0; row < 3; ++row)
                        world.Get(row, column) *= scale;
            Matrix4x4f::InvertAffine(world, m);
            break;
        }
        default:
        {
            // Every entry not named above is taken as a texture matrix, so a new built-in matrix
            // needs its own case. Units without an active stage get the identity.
            const int unit = entry - kBuiltinMatrixTexture0;
            m = unit < m_State.activeStages ? CalculateTextureMatrix(unit) : Matrix4x4f::identity;
            break;
        }
        }
        // The transpose argument has to be GL_FALSE, as OpenGL ES 2.0 accepts nothing else.
        if (cache.Changed(cache.BuiltinSlot(entry), m.GetPtr(), 16))
            gGLES.glUniformMatrix4fv(location, 1, GL_FALSE, m.GetPtr());
    }
}

bool GfxDeviceGLES20::NeedsPositionForTexGen()
{
    // With a program bound, texture coordinates are the program's own affair and the recorded
    // modes do not count.
    return m_BoundProgram == nullptr && m_State.texGenPositionMask != 0;
}

bool GfxDeviceGLES20::NeedsNormalForTexGen()
{
    return m_BoundProgram == nullptr && m_State.texGenNormalMask != 0;
}

bool GfxDeviceGLES20::NeedsPositionForTexGenUnit(int unit)
{
    // The range is checked before the unit is indexed; units past the active stages need nothing,
    // even if they still hold an old mode.
    if (unit < 0 || unit >= m_State.activeStages || unit >= kGLES20MaxTextureUnits || m_BoundProgram != nullptr)
        return false;
    const int mode = m_State.units[unit].texGen;
    return mode == kTexGenObject || mode == kTexGenEyeLinear;
}

bool GfxDeviceGLES20::NeedsNormalForTexGenUnit(int unit)
{
    if (unit < 0 || unit >= m_State.activeStages || unit >= kGLES20MaxTextureUnits || m_BoundProgram != nullptr)
        return false;
    // The three modes are the ones SetTextureTransform marks as needing normals, so this answer
    // agrees with the mask.
    const int mode = m_State.units[unit].texGen;
    return mode == kTexGenSphereMap || mode == kTexGenCubeReflect || mode == kTexGenCubeNormal;
}

// ---------------------------------------------------------------------------------------------
// Immediate mode

void GfxDeviceGLES20::ImmediateBegin(ImmediatePrimitive type)
{
    m_ImmediatePrimitive = type;
    // Only the list is emptied; the current normal, colour and texture coordinates carry over from
    // earlier calls.
    m_ImmediateVertices.clear();
}

void GfxDeviceGLES20::ImmediateVertex(float x, float y, float z)
{
    // The new vertex takes the normal, colour and coordinates that are current now, so those have
    // to be set before the position.
    GLState::AddImmediateVertex(*this, m_ImmediateVertices, m_ImmediatePrimitive, m_ImmediateVertex, x, y, z);
}

void GfxDeviceGLES20::ImmediateNormal(float x, float y, float z)
{
    m_ImmediateVertex.normal = Vector3f(x, y, z);
}

void GfxDeviceGLES20::ImmediateColor(float r, float g, float b, float a)
{
    const float components[4] = {r, g, b, a};
    // Clamped first, because converting an out-of-range float to a byte is undefined. The fraction
    // is cut off: 0.5 gives 127.5 and is stored as 127.
    for (int i = 0; i < 4; ++i)
        m_ImmediateVertex.color[i] = uint8_t(std::clamp(components[i], 0.0f, 1.0f) * 255.0f);
}

void GfxDeviceGLES20::ImmediateTexCoordAllUnits(float x, float y, float)
{
    // The vertex record holds eight pairs, whatever the number of units.
    const int units = std::min(gGraphicsCaps.maxTexCoords, int(ImmediateVertexGLES20::kTexCoordPairs));
    for (int unit = 0; unit < units; ++unit)
    {
        m_ImmediateVertex.texCoords[unit][0] = x;
        m_ImmediateVertex.texCoords[unit][1] = y;
    }
}

void GfxDeviceGLES20::ImmediateTexCoord(int unit, float x, float y, float)
{
    GLState::SetImmediateTexCoord(m_ImmediateVertex, unit, x, y);
}

void GfxDeviceGLES20::ImmediateEnd()
{
    // Nothing was added, so no state is touched and no program is applied.
    if (m_ImmediateVertices.empty())
        return;
    DrawImmediatePrimitive();
}

void GfxDeviceGLES20::DrawImmediatePrimitive()
{
    // With buffer 0 bound, OpenGL reads the pointers below as addresses in client memory; with
    // another buffer bound it would take them as offsets.
    BindArrayBufferGLES20(0);
    BindElementBufferGLES20(0);
    const GLsizei stride = sizeof(ImmediateVertexGLES20);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(m_ImmediateVertices.data());
    // The attribute numbers are fixed: 0 position, 1 colour, 2 normal, and texture coordinates
    // from 3 on. Programs drawn this way have to use the same ones.
    EnableVertexAttribGLES20(0, true);
    gGLES.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(ImmediateVertexGLES20, position));
    EnableVertexAttribGLES20(2, true);
    gGLES.glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(ImmediateVertexGLES20, normal));
    EnableVertexAttribGLES20(1, true);
    // GL_TRUE has the colour bytes normalised, so 255 arrives in the shader as 1.0.
    gGLES.glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(ImmediateVertexGLES20, color));
    const int units = std::min(gGraphicsCaps.maxTexCoords, int(ImmediateVertexGLES20::kTexCoordPairs));
    // The loop also stops at the attribute limit: with 8 attributes only units 0 to 4 fit, in
    // attributes 3 to 7.
    for (int unit = 0; unit < units && 3 + unit < gGraphicsCaps.maxVertexAttribs; ++unit)
    {
        EnableVertexAttribGLES20(GLuint(3 + unit), true);
        gGLES.glVertexAttribPointer(GLuint(3 + unit), 2, GL_FLOAT, GL_FALSE, stride,
                                    base + offsetof(ImmediateVertexGLES20, texCoords) + size_t(unit) * sizeof(float) * 2);
    }
    // Immediate vertices always carry their colour.
    m_VertexColor = true;
    // Comes after the vertex colour flag is set, since the flag goes into the key of the generated
    // program.
    PrepareDraw(true);

    GLState::DrawImmediateList(gGLES, m_ImmediatePrimitive, int(m_ImmediateVertices.size()), m_QuadIndices, *this);
    // The enabled arrays still point into the vertex list, which the next primitive refills, so
    // none of them may stay on for a later draw.
    DisableVertexAttribsGLES20();
}

// ---------------------------------------------------------------------------------------------
// Buffers, textures, surfaces, frames

VBO* GfxDeviceGLES20::CreateVertexBuffer()
{
    // The caller takes ownership; the device keeps no pointer to the buffer.
    return new VBOGLES20();
}

TransientVertexBuffer* GfxDeviceGLES20::GetTransientVertexBuffer()
{
    // Made on first use and then shared. The device deletes it in its destructor, so callers must
    // not.
    if (m_Transient == nullptr)
        m_Transient = new DynamicVBOGLES20();
    return m_Transient;
}

RenderSurface GfxDeviceGLES20::CreateColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format, bool powerOfTwo,
                                                   bool cubeMap, bool mipMap, int& outSizeBytes)
{
    EnsureFramebuffer();
    // Cleared first, so a creation that fails leaves no stale size with the caller.
    outSizeBytes = 0;
    RenderSurface surface = CreateColorSurfaceGLES20(textureID, width, height, powerOfTwo, cubeMap, mipMap, format, outSizeBytes);
    // Only surfaces that were really made are counted. The caller has to keep the size, because
    // DestroySurface needs it to take the same amount off again.
    if (surface.IsValid())
        AddRenderSurfaceBytes(outSizeBytes);
    return surface;
}

RenderSurface GfxDeviceGLES20::CreateDepthSurface(TextureID textureID, int width, int height, int depthFormat, bool powerOfTwo, bool,
                                                   int& outSizeBytes)
{
    EnsureFramebuffer();
    outSizeBytes = 0;
    RenderSurface surface = CreateDepthSurfaceGLES20(textureID, width, height, depthFormat, powerOfTwo, outSizeBytes);
    // Counted like the colour surfaces, into the same total.
    if (surface.IsValid())
        AddRenderSurfaceBytes(outSizeBytes);
    return surface;
}

void GfxDeviceGLES20::DestroySurface(RenderSurface& surface, int sizeBytes)
{
    if (!surface.IsValid())
        return;
    DestroyRenderSurfaceGLES20(surface);
    // The surface is still passed on here, so the caller's handle may only be emptied afterwards.
    RemoveRenderSurfaceBytes(surface, sizeBytes);
    surface = RenderSurface();
    // The destroyed surface may have been the target or a bound texture. This also deletes the
    // framebuffer, which is made anew for the next target.
    InvalidateState();
}

bool GfxDeviceGLES20::SetRenderTargetFace(RenderSurface color, RenderSurface depth, int face)
{
    // The name is passed to the call below, so it has to exist by then.
    EnsureFramebuffer();
    const bool changed = SetRenderTargetGLES20(color, depth, face, m_Framebuffer);
    if (changed)
    {
        // The colour write mask follows the target (a depth target writes no colour).
        ForgetTrackedStates();
        m_CurrentStencil = nullptr;
    }
    return changed;
}

RenderSurface GfxDeviceGLES20::GetCurrentColorSurface()
{
    return GetCurrentColorSurfaceGLES20();
}

RenderSurface GfxDeviceGLES20::GetCurrentDepthSurface()
{
    return GetCurrentDepthSurfaceGLES20();
}

RenderTextureFormat GfxDeviceGLES20::GetDefaultRenderTextureFormat()
{
    const RenderTextureFormat format = GetCurrentRenderFormatGLES20();
    // Falls back to ARGB32, the format the capability record turns on without asking for an
    // extension.
    return gGraphicsCaps.SupportsRenderTextureFormat(format) ? format : kRTFormatARGB32;
}

void GfxDeviceGLES20::UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* srcData, int width, int height,
                                      TextureFormat format, int mipCount, bool, int mipLevelsToSkip, int)
{
    UploadTexture2DGLES20(texture, dimension, srcData, width, height, format, mipCount, mipLevelsToSkip);
}

void GfxDeviceGLES20::UploadTexture2DRegion(TextureID texture, const uint8_t* srcData, int mipLevel, int x, int y, int width, int height,
                                            TextureFormat format)
{
    UploadTexture2DRegionGLES20(texture, srcData, mipLevel, x, y, width, height, format);
}

void GfxDeviceGLES20::UploadTextureCube(TextureID texture, const uint8_t* srcData, int faceDataSize, int size, TextureFormat format,
                                        int mipCount, bool)
{
    UploadTextureCubeGLES20(texture, srcData, faceDataSize, size, format, mipCount);
}

void GfxDeviceGLES20::UploadTexture3D(TextureID, const uint8_t*, int, int, int, TextureFormat, int, bool)
{
    // The capability record says that there are no 3D textures, so a caller that checks it does
    // not come here.
    ErrorString("3D textures are not supported by OpenGLES!");
}

bool GfxDeviceGLES20::IsTextureValid(TextureID texture)
{
    // A name that was generated but not yet bound is not a texture to OpenGL, so it gives false.
    return gGLES.glIsTexture(GLuint(texture.m_ID)) == GL_TRUE;
}

void GfxDeviceGLES20::DeleteTexture(TextureID texture)
{
    const GLuint name = GLuint(texture.m_ID);
    gGLES.glDeleteTextures(1, &name);
    // OpenGL may hand the name out again. A unit still remembering it would make SetTexture skip
    // the bind of the new texture.
    for (TextureUnitStateGLES20& unit : m_State.units)
        if (unit.texture == texture.m_ID)
            unit = TextureUnitStateGLES20();
}

void GfxDeviceGLES20::PresentFrame()
{
    PresentContextGLES20();
}

void GfxDeviceGLES20::WaitForGPU()
{
    // Blocks until the context has finished all commands given so far, so it is costly within a
    // frame.
    gGLES.glFinish();
}

bool GfxDeviceGLES20::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    return GLState::ReadScreenRGBA(gGLES, left, bottom, width, height, rgba32);
}

bool GfxDeviceGLES20::ReadTargetIntoImage(ImageView& image, int left, int bottom, int width, int height, int destX, int destY)
{
    return ReadPixelsGLES20(left, bottom, width, height, image, destX, destY);
}

void GfxDeviceGLES20::CopyTargetToSurface(RenderSurface color, RenderSurface, int x, int y, int width, int height)
{
    EnsureFramebuffer();
    CopyTargetToSurfaceGLES20(color, x, y, width, height);
}

void GfxDeviceGLES20::ReloadAfterContextLoss()
{
    // Buffers and resources are made again first. The state is forgotten last, because the reload
    // itself binds textures and fills the caches, and because the generated programs have just
    // been cleared.
    VBO::RecreateAllVBOs();
    ReloadGraphicsResources(kReloadAll);
    ClearFixedFunctionProgramsGLES20();
    InvalidateState();
}

// ---------------------------------------------------------------------------------------------

namespace
{
// The first EGL, common or OpenGL ES 2.0 entry the device may call that the libraries lacked; the
// OpenGL ES 1.1 and extension entries are not needed.
const char* MissingGLES20EntryPoint()
{
    // Positions in the entry table: 91 to 176 are skipped, and the check ends before 261. They
    // depend on the table's order, so adding or moving an entry there means changing them here.
    const int kFirstGLES11 = 91, kFirstGLES20 = 177, kFirstExtension = 261;
    for (int i = 0; i < kFirstExtension; ++i)
    {
        // The jump happens before the lookup, so entry 91 is not tested and entry 177 is tested in
        // the same pass.
        if (i == kFirstGLES11)
            i = kFirstGLES20;
        if (GetGLESEntryPoint(gGLES, i) == nullptr)
            return GetGLESEntryPointName(i);
    }
    return nullptr;
}
}

GfxDevice* CreateGfxDeviceGLES20()
{
    // Checked before the context is made, so a library without the needed entries is refused by
    // name instead of failing at a null call later.
    if (const char* missing = MissingGLES20EntryPoint())
    {
        PrintLog("OpenGL ES 2.0: the OpenGL ES and EGL libraries lack %s\n", missing);
        return nullptr;
    }
    if (!InitContextGLES20())
        return nullptr;
    // The cache may still hold the answers of an earlier context, and the capability record asks
    // it for extensions, so it is emptied in between.
    ResetGLESExtensionCache();
    InitGLES20Caps(gGraphicsCaps);
    // The capabilities are filled before this, as the device's methods read them. The caller owns
    // the device, whose destructor removes the service installed next and destroys the context.
    auto* device = new GfxDeviceGLES20();
    InstallGLES20ContextService();
    return device;
}
