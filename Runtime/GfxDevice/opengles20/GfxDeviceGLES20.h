#pragma once
// The OpenGL ES 2.0 device. OpenGL ES 2.0 has no fixed-function pipeline, but the engine still
// drives one (matrices, lights, material, fog, alpha test, combiner stages, texgen, immediate
// mode): the device keeps that state and, at every draw, feeds it as uniforms to the bound GLSL ES
// program or to a program generated for exactly that state (ShaderGeneratorGLES20.h). OpenGL state
// is cached so that repeated settings cost nothing; every call goes through gGLES.

#include <cstdint>
#include <vector>

#include "Platform/GLContext/GLESDispatch.h"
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

// World, view and projection, with world-view computed when a draw needs it.
struct DeviceMatrixStateGLES20
{
    enum
    {
        kDirtyWorld = 1,
        kDirtyView = 2,
        kDirtyProjection = 4
    };
    Matrix4x4f world = Matrix4x4f::identity;
    Matrix4x4f view = Matrix4x4f::identity;
    Matrix4x4f projection = Matrix4x4f::identity;
    Matrix4x4f projectionAsSet = Matrix4x4f::identity;
    Matrix4x4f worldView = Matrix4x4f::identity;
    int dirty = kDirtyWorld | kDirtyView | kDirtyProjection;

    // worldView = view * world; clears the world and view bits.
    void UpdateWorldView();
};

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

    void InvalidateState() override;
    void InvalidateMaterialState() override {}
    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override;
    void SetProjectionFlip(bool) override {}
    bool GetProjectionFlip() override { return false; }
    DeviceBlendState* CreateBlendState(const BlendStateDesc& state) override;
    DeviceDepthState* CreateDepthState(const DepthStateDesc& state) override;
    DeviceStencilState* CreateStencilState(const StencilStateDesc& state) override;
    DeviceRasterState* CreateRasterState(const RasterStateDesc& state) override;
    void SetBlendState(const DeviceBlendState* state, float alphaRef) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetReverseBackfacing(bool reverse) override;
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix, bool unused) override;
    void GetWorldViewMatrix(Matrix4x4f& outMatrix) override;
    const Matrix4x4f& GetWorldMatrix() override { return m_Matrices.world; }
    const Matrix4x4f& GetViewMatrix() override { return m_Matrices.view; }
    const Matrix4x4f& GetProjectionMatrix() override { return m_Matrices.projection; }
    const Matrix4x4f& GetBackendProjectionMatrix() override { return m_Matrices.projectionAsSet; }
    void SetNormalizationMode(int scaleKind, bool invertWinding) override;
    void SetFixedFunctionLighting(bool on, bool separateSpecular, int colorMaterial) override;
    void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4], float shininess) override;
    void SetColor(const float color[4]) override;
    void SetViewport(int x, int y, int width, int height) override;
    void GetViewport(int values[4]) override;
    void SetScissorRect(int x, int y, int width, int height) override;
    void DisableScissor() override;
    bool IsScissorEnabled() override { return m_State.scissor == 1; }
    void GetScissorRect(int values[4]) override;
    FixedFunctionStagesHandle CreateFixedFunctionStages(int count, const Tintwork::TextureStage* stages, const Tintwork::PropertySheet* props,
                                                        bool hasVertexColorOrLighting, bool separateSpecular) override;
    void DeleteFixedFunctionStages(FixedFunctionStagesHandle& handle) override;
    void ApplyFixedFunctionStages(FixedFunctionStagesHandle handle, const Tintwork::PropertySheet* props) override;
    void SetTexture(int unit, TextureID texture, TextureDimension dim) override;
    void SetTextureParams(TextureID texture, TextureDimension dim, int filter, int wrap, int anisoLevel, bool hasMipMap) override;
    void SetTextureBias(int unit, float bias) override;
    void SetTextureTransform(int unit, TextureDimension dim, TexGenMode texGen, bool identity, const Matrix4x4f& matrix) override;
    void SetShaders(const Tintwork::SubProgram* vertex, const Tintwork::SubProgram* fragment, const Tintwork::PropertySheet* props) override;
    bool IsProgramBound(ShaderType type) override;
    void ForgetProgram(GpuProgram* program) override;
    void DisableLights(int startLight) override;
    void SetLight(int light, const GfxLight& data) override;
    void SetAmbient(const float ambient[4]) override;
    void EnableFog(const GfxFogParams& fog) override;
    void DisableFog() override;
    VBO* CreateVertexBuffer() override;
    TransientVertexBuffer* GetTransientVertexBuffer() override;
    RenderSurface CreateColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format, bool powerOfTwo, bool cubeMap,
                                     bool mipMap, int& outSizeBytes) override;
    RenderSurface CreateDepthSurface(TextureID textureID, int width, int height, int depthFormat, bool powerOfTwo, bool shadowMap,
                                     int& outSizeBytes) override;
    void DestroySurface(RenderSurface& surface, int sizeBytes) override;
    bool SetRenderTargetFace(RenderSurface color, RenderSurface depth, int face) override;
    RenderSurface GetCurrentColorSurface() override;
    RenderSurface GetCurrentDepthSurface() override;
    void UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* srcData, int width, int height, TextureFormat format,
                         int mipCount, bool newOrResized, int mipLevelsToSkip, int usageMode) override;
    void UploadTexture2DRegion(TextureID texture, const uint8_t* srcData, int mipLevel, int x, int y, int width, int height,
                               TextureFormat format) override;
    void UploadTextureCube(TextureID texture, const uint8_t* srcData, int faceDataSize, int size, TextureFormat format, int mipCount,
                           bool forceRecreate) override;
    void UploadTexture3D(TextureID texture, const uint8_t* srcData, int width, int height, int depth, TextureFormat format, int mipCount,
                         bool forceRecreate) override;
    bool IsTextureValid(TextureID texture) override;
    void DeleteTexture(TextureID texture) override;
    void BeginFrame() override {}
    void EndFrame() override {}
    bool IsOutsideFrame() override { return false; }
    void PresentFrame() override;
    bool IsDeviceUsable() override { return true; }
    void WaitForGPU() override;
    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAllUnits(float x, float y, float z) override;
    void ImmediateTexCoord(int unit, float x, float y, float z) override;
    void ImmediateBegin(ImmediatePrimitive type) override;
    void ImmediateEnd() override;
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override;
    bool ReadTargetIntoImage(ImageView& image, int left, int bottom, int width, int height, int destX, int destY) override;
    void CopyTargetToSurface(RenderSurface color, RenderSurface depth, int x, int y, int width, int height) override;
    void PrepareDraw(bool immediateMode) override;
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
    const DeviceMatrixStateGLES20& GetMatrixState() const { return m_Matrices; }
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
    DeviceMatrixStateGLES20 m_Matrices;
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
