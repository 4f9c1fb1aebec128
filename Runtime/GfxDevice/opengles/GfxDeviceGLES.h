#pragma once
// The OpenGL ES 1.1 device: the graphics device interface over the fixed-function pipeline of
// OpenGL ES 1.1 with the OES framebuffer extension, every call through gGLES. It behaves as the
// desktop OpenGL device where OpenGL ES 1.1 allows and differs where it lacks features: one blend
// function, one-sided stencil, no programs, cube maps or 3D textures, and texgen done by feeding
// positions or normals as texture coordinates through a texture matrix computed at each draw.
// State is cached as on the desktop: a call goes out only when a value changes.

#include <cstdint>
#include <vector>

#include "Platform/GLContext/GLESDispatch.h"
// OpenGL ES 1.1 names; GLESDispatch.h switched the prototypes off.
#include <GLES/gl.h>
#include <GLES/glext.h>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/GfxDevice/glcommon/GLImmediateMode.h"

struct GraphicsCapabilities;
class DynamicVBOGLES;

// Makes the EGL context, fills the capability record from it and makes the device; null (logged)
// when the OpenGL ES entry points were not loaded or no context can be made.
GfxDevice* CreateGfxDeviceGLES();
// Fills the capability record from the current OpenGL ES 1.1 context.
void InitGLESCaps(GraphicsCapabilities& caps);

class GfxDeviceGLES;
// The current device when it is the OpenGL ES 1.1 one, else null.
GfxDeviceGLES* GetCurrentGfxDeviceGLES();

enum
{
    kGLESMaxTextureUnits = 16,
    kGLESMaxLights = 8
};

// A blend factor OpenGL ES 1.1 lacks on its side of the blend function.
enum
{
    kGLESBlendSupported = 0,
    kGLESBlendSourceUnsupported = 1,
    kGLESBlendDestinationUnsupported = 2
};

struct DeviceBlendStateGLES : DeviceBlendState
{
    GLenum srcFactor = GL_ONE;
    GLenum dstFactor = GL_ZERO;
    int unsupported = kGLESBlendSupported;
    GLenum alphaFunc = 0; // 0: no alpha test
};
struct DeviceDepthStateGLES : DeviceDepthState
{
    GLenum depthFunc = 0; // 0: no depth test
};
struct DeviceStencilStateGLES : DeviceStencilState
{
    GLenum func = 0, fail = 0, zfail = 0, pass = 0; // the front side's
};

struct TextureUnitStateGLES
{
    int texture = 0;
    bool bound = false;   // texture holds what GL has bound
    bool enabled = false; // GL_TEXTURE_2D is on
    int texGen = kTexGenDisabled;
    bool needsPosition = false; // object linear and eye linear
    bool needsNormal = false;   // sphere map
    Matrix4x4f matrix = Matrix4x4f::identity;
    bool identity = true;
    // The texture matrix GL holds for the unit, so that an equal one is not loaded again.
    Matrix4x4f loadedMatrix = Matrix4x4f::identity;
    bool loadedKnown = false;
    float bias = 1000000.0f; // unset
    uint32_t combinerColor = 0xFFFFFFFFu;
    uint32_t combinerAlpha = 0xFFFFFFFFu;
    float envColor[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
};

// One immediate-mode vertex as the arrays read it.
using ImmediateVertexGLES = GLState::ImmediateVertex;

// The cached GL state; -1 (or the special values noted) is unknown, so the next setting is sent.
struct GLESDeviceState
{
    int depthFunc = -1;
    int depthWrite = -1;
    int blending = -1;
    int blendFactors[2] = {-1, -1};
    int alphaFunc = -1; // 0 off
    float alphaRef = -1.0f;
    int cullMode = -1;
    int normalization = -1;
    int scissor = -1;
    int lighting = -1;
    int colorMask = -1;
    int colorMaterial = -1;
    float matAmbient[4], matDiffuse[4], matSpecular[4], matEmission[4];
    float shininess = -1.0f;
    float ambient[4];
    float color[4];
    float offsetFactor = -1000.0f;
    float offsetUnits = -1000.0f;
    bool reverseBackfacing = false;
    bool mirrored = false;
    int lightEnabled[kGLESMaxLights];
    float lightQuadAtten[kGLESMaxLights];
    float lightSpotAngle[kGLESMaxLights];
    int fogMode = -1;
    float fogColor[4];
    float fogStart = -1.0f, fogEnd = -1.0f, fogDensity = -1.0f;
    TextureUnitStateGLES units[kGLESMaxTextureUnits];
    int activeUnit = -1;
    GLenum matrixMode = 0; // 0 unknown
    uint32_t texGenPositionMask = 0; // enabled units whose texgen reads positions
    uint32_t texGenNormalMask = 0;   // enabled units whose texgen reads normals
    Matrix4x4f loadedModelView;      // the model-view GL holds
    bool modelViewKnown = false;

    void Invalidate();
};

class GfxDeviceGLES : public GfxDevice
{
public:
    GfxDeviceGLES();
    ~GfxDeviceGLES() override;

    #include "Runtime/GfxDevice/GfxDeviceBackendOverrides.inc"
    // Stages are applied in full each time (their combiner words are cached per unit): nothing to
    // forget.
    void InvalidateMaterialState() override {}
    void SetProjectionFlip(bool) override {}
    bool GetProjectionFlip() override { return false; }
    const Matrix4x4f& GetWorldMatrix() override { return m_World; }
    const Matrix4x4f& GetViewMatrix() override { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() override { return m_Projection; }
    const Matrix4x4f& GetBackendProjectionMatrix() override { return m_Projection; }
    void SetColor(const float color[4]) override;
    bool IsScissorEnabled() override { return m_State.scissor == 1; }
    bool IsProgramBound(ShaderType) override { return false; }
    void ForgetProgram(GpuProgram*) override {}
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
    bool NeedsPositionForTexGen() override { return m_State.texGenPositionMask != 0; }
    bool NeedsPositionForTexGenUnit(int unit) override;
    bool NeedsNormalForTexGen() override { return m_State.texGenNormalMask != 0; }
    bool NeedsNormalForTexGenUnit(int unit) override;
    RenderTextureFormat GetDefaultRenderTextureFormat() override;

    // After the context was lost: every vertex buffer, texture, shader and render texture is made
    // again and the state is invalidated.
    void ReloadAfterContextLoss();

    const GLESDeviceState& GetDeviceState() const { return m_State; }
    GLuint GetFramebufferObject() const { return m_Framebuffer; }
    // Whether the active render target lets colour be written.
    bool AreColorWritesAllowed() const;
    const std::vector<ImmediateVertexGLES>& GetImmediateVertices() const { return m_ImmediateVertices; }
    // The texture matrix a unit gets for the next draw (texgen included).
    Matrix4x4f CalculateTextureMatrix(int unit) const;

private:
    void SetEnabled(GLenum cap, int& cache, bool on);
    void ActivateUnit(int unit);
    void MatrixMode(GLenum mode);
    void LoadModelView(const Matrix4x4f& matrix);
    void ApplyFrontFace();
    void EnsureFramebuffer();
    void DisableUnit(int unit);
    void RefreshTexGenMasks(int unit);
    void ApplyTextureMatrices();
    void ApplyStageConstantColor(int unit, const float color[4]);
    // Runs the upload with the format's capability off (format -1: as it is).
    template <class Upload>
    void UploadWithoutNativeFormat(int format, Upload&& upload);

    GLESDeviceState m_State;
    Matrix4x4f m_World, m_View, m_Projection;
    int m_Viewport[4] = {};
    int m_Scissor[4] = {};
    GLuint m_Framebuffer = 0;
    DynamicVBOGLES* m_Transient = nullptr;
    const DeviceRasterState* m_CurrentRaster = nullptr;

    ImmediateVertexGLES m_ImmediateVertex;
    std::vector<ImmediateVertexGLES> m_ImmediateVertices;
    int m_ImmediatePrimitive = kPrimitiveTriangles;
    std::vector<uint16_t> m_QuadIndices; // 256 quads
    // Compressed formats the driver refused although its extensions name them.
    bool m_RefusedFormats[kTexFormatTotalCount] = {};
};
