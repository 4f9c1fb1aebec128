#pragma once
// The OpenGL ES 2.0 device. OpenGL ES 2.0 has no fixed-function pipeline, but the engine still
// drives one (matrices, lights, material, fog, alpha test, combiner stages, texgen, immediate
// mode): the device keeps that state and, at every draw, feeds it as uniforms to the bound GLSL ES
// program or to a program generated for exactly that state (ShaderGeneratorGLES20.h). OpenGL state
// is cached so that repeated settings cost nothing; every call goes through gGLES.

#include <cstdint>
#include <vector>

#include "Platform/GLContext/GLESDispatch.h"
#include "Runtime/GfxDevice/DeviceMatrixState.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/GfxDevice/glcommon/GLImmediateMode.h"

struct GraphicsCapabilities;
class GpuProgramGLES20;
class DynamicVBOGLES20;
class UniformValueCacheGLES20;

// Fills the capability record from the current context (the context set-up made one), then makes
// the device; null (logged) when the OpenGL ES entry points were not loaded or no context can be
// made.
GfxDevice* CreateGfxDeviceGLES20();
// Fills the capability record from the current OpenGL ES 2.0 context.
void InitGLES20Caps(GraphicsCapabilities& caps);

class GfxDeviceGLES20;
// The current device when it is the OpenGL ES 2.0 one, else null.
GfxDeviceGLES20* GetCurrentGfxDeviceGLES20();

struct DeviceBlendStateGLES20 : DeviceBlendState
{
    GLenum factors[4] = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO}; // source, destination, source alpha, destination alpha
    bool blending = false;
};
struct DeviceDepthStateGLES20 : DeviceDepthState
{
    GLenum depthFunc = 0; // 0: no depth test
};
struct DeviceStencilStateGLES20 : DeviceStencilState
{
    GLenum funcFront = 0, failFront = 0, zfailFront = 0, passFront = 0;
    GLenum funcBack = 0, failBack = 0, zfailBack = 0, passBack = 0;
};

struct TextureUnitStateGLES20
{
    int texture = -1;        // -1 unset
    int dimension = 0;       // kTexDim2D or kTexDimCUBE
    uint32_t colorCombiner = 0xFFFFFFFFu;
    uint32_t alphaCombiner = 0xFFFFFFFFu;
    float constantColor[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    int texGen = -1;         // TexGenMode; -1 unset
    Matrix4x4f matrix = Matrix4x4f::identity;
    float bias = 1000000.0f; // unset
    bool identity = true;
    bool needsPosition = false; // texgen modes 2 and 3
    bool needsNormal = false;   // texgen modes 1, 4 and 5
};

// Immediate-mode vertices are drawn from client memory in this layout.
using ImmediateVertexGLES20 = GLState::ImmediateVertex;

// The cached OpenGL state; -1 (or the special values noted) is unset, so the next setting is sent.
struct GLES20DeviceState
{
    int depthFunc = -1;
    int depthWrite = -1;
    int blending = -1;
    int blendFactors[4] = {-1, -1, -1, -1};
    int alphaFunc = -1;       // CompareFunction of the shader's alpha test
    float alphaRef = -1.0f;
    int cullMode = -1;
    bool mirrored = false;          // set with the normalization mode
    bool reverseBackfacing = false;
    int normalization = -1;   // 0 none, 1 normalize, 2 rescale
    int scissor = -1;
    bool lighting = false;
    bool separateSpecular = false;
    float matDiffuse[4], matAmbient[4], matSpecular[4], matEmission[4];
    float ambient[4];
    float shininess = -1.0f;
    int colorMaterial = -1;   // 0 none, 1 emission, 2 ambient and diffuse
    float offsetFactor = -1000.0f;
    float offsetUnits = -1000.0f;
    int colorMask = -1;
    float constantColor[4];
    TextureUnitStateGLES20 units[kGLES20MaxTextureUnits];
    int activeStages = 0;
    int activeUnit = -1;
    uint32_t texGenPositionMask = 0;
    uint32_t texGenNormalMask = 0;
    int lightCount = 0;
    int lightTypes[8];
    GLuint program = 0;       // the program in use
    bool programKnown = false;

    void Invalidate();
};

class GfxDeviceGLES20 : public GfxDevice
{
public:
    GfxDeviceGLES20();
    ~GfxDeviceGLES20() override;

    #include "Runtime/GfxDevice/GfxDeviceBackendOverrides.inc"
    void InvalidateMaterialState() override {}
    void SetProjectionFlip(bool) override {}
    bool GetProjectionFlip() override { return false; }
    const Matrix4x4f& GetWorldMatrix() override { return m_Matrices.world; }
    const Matrix4x4f& GetViewMatrix() override { return m_Matrices.view; }
    const Matrix4x4f& GetProjectionMatrix() override { return m_Matrices.projection; }
    const Matrix4x4f& GetBackendProjectionMatrix() override { return m_Matrices.deviceProjection; }
    void SetColor(const float color[4]) override;
    bool IsScissorEnabled() override { return m_State.scissor == 1; }
    bool IsProgramBound(ShaderType type) override;
    void ForgetProgram(GpuProgram* program) override;
    RenderSurface GetCurrentColorSurface() override;
    RenderSurface GetCurrentDepthSurface() override;
    bool IsTextureValid(TextureID texture) override;
    void BeginFrame() override {}
    void EndFrame() override {}
    bool IsOutsideFrame() override { return false; }
    bool IsDeviceUsable() override { return true; }
    void WaitForGPU() override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    bool NeedsPositionForTexGen() override;
    bool NeedsPositionForTexGenUnit(int unit) override;
    bool NeedsNormalForTexGen() override;
    bool NeedsNormalForTexGenUnit(int unit) override;
    RenderTextureFormat GetDefaultRenderTextureFormat() override;

    // After the context was lost: every vertex buffer, shader, texture and generated program is
    // made again and the state is invalidated.
    void ReloadAfterContextLoss();

    // glUseProgram through the cache.
    void UseProgram(GLuint program);
    // A program name about to be deleted leaves the cache (names are handed out again).
    void ForgetProgramName(GLuint program);
    // Whether the vertices of the next draw carry a colour (else the constant colour stands in).
    void SetVertexColorEnabled(bool enabled) { m_VertexColor = enabled; }
    const GfxFogParams& GetFogParams() const { return m_Fog; }
    const GLES20DeviceState& GetDeviceState() const { return m_State; }
    const DeviceMatrixState& GetMatrixState() const { return m_Matrices; }
    GLuint GetFramebufferObject() const { return m_Framebuffer; }
    // The key of the fixed-function program the last draw without a GLSL ES program used.
    const FixedFunctionStateGLES20& GetLastFixedFunctionKey() const { return m_LastKey; }
    // The texture matrix of a unit for the draw (texgen emulation included).
    Matrix4x4f CalculateTextureMatrix(int unit) const;
    // Fills the key from the device state and fog mode.
    void FillFixedFunctionState(FixedFunctionStateGLES20& key) const;

    const std::vector<ImmediateVertexGLES20>& GetImmediateVertices() const { return m_ImmediateVertices; }
    const ImmediateVertexGLES20& GetImmediateVertexInProgress() const { return m_ImmediateVertex; }

private:
    void ActivateUnit(int unit);
    void EnsureFramebuffer();
    // Deletes the render-target framebuffer; the window becomes the target.
    void DeleteFramebuffer();
    void ApplyFrontFace();
    void SetEnabled(GLenum cap, int& cache, bool on);
    void RefreshTexGenMasks(int unit);
    void UploadBuiltinMatrices();
    void DrawImmediatePrimitive();

    GLES20DeviceState m_State;
    DeviceMatrixState m_Matrices;
    GfxFogParams m_Fog;
    GLuint m_Framebuffer = 0;
    DynamicVBOGLES20* m_Transient = nullptr;
    bool m_VertexColor = true;
    int m_Viewport[4] = {};
    int m_Scissor[4] = {};
    GpuProgramGLES20* m_BoundProgram = nullptr;
    const Tintwork::PropertySheet* m_BoundProps = nullptr;
    const DeviceStencilState* m_CurrentStencil = nullptr;
    int m_StencilRef = -1;

    // The program of the coming draw: its uniform table and the values it last received.
    const ProgramParameterTable* m_CurrentParams = nullptr;
    UniformValueCacheGLES20* m_CurrentUniforms = nullptr;
    FixedFunctionStateGLES20 m_LastKey;
    const FixedFunctionProgramGLES20* m_LastFixedFunctionProgram = nullptr;

    std::vector<ImmediateVertexGLES20> m_ImmediateVertices;
    ImmediateVertexGLES20 m_ImmediateVertex;
    int m_ImmediatePrimitive = kPrimitiveTriangles;
    std::vector<uint16_t> m_QuadIndices; // 256 quads
};
