#pragma once
// The OpenGL device: the graphics device interface over OpenGL 1.x with ARB and EXT extensions,
// every call through the dispatch table gGL. It keeps a shadow copy of the GL state it set
// (GLDeviceState) and sends a call only when a value changes; an invalid entry forces the next
// call.

#include <cstdint>
#include <map>

#include "Platform/GLContext/GLDispatch.h"
#include "Runtime/GfxDevice/GfxDevice.h"


// Creates the master context, fills the capability record and makes the device; null (after
// logging why) when OpenGL cannot be used.
GfxDevice* CreateGfxDeviceGL();

struct DeviceBlendStateGL : DeviceBlendState
{
    GLenum alphaFunc = 0;
};
struct DeviceDepthStateGL : DeviceDepthState
{
    GLenum depthFunc = 0;
};
struct DeviceStencilStateGL : DeviceStencilState
{
    GLenum funcFront = 0, failFront = 0, zfailFront = 0, passFront = 0;
    GLenum funcBack = 0, failBack = 0, zfailBack = 0, passBack = 0;
};

enum
{
    kGLProgramARBVertex = 0,
    kGLProgramARBFragment = 1,
    kGLProgramGLSL = 2
};

enum
{
    kGLMaxTextureUnits = 16,
    kGLMaxLights = 8
};

struct TextureUnitStateGL
{
    int texture = -1;     // GL name; -1 invalid
    int enabledDim = -1;  // TextureDimension; -1 invalid
    int texGen = -1;      // TexGenMode; -1 invalid
    float bias = 1000000.0f;
    uint32_t combinerColor = 0xFFFFFFFFu; // last combiner words; all ones matches no word
    uint32_t combinerAlpha = 0xFFFFFFFFu;
    float envColor[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    void Invalidate() { *this = TextureUnitStateGL(); }
};

// The shadow copy of GL state. -1 (integers and colours) or the special values below mean invalid.
struct GLDeviceState
{
    int depthFunc = -1;
    int depthWrite = -1;
    int blending = -1;
    int blendFactors[4] = {-1, -1, -1, -1};
    int alphaFunc = -1;
    float alphaRef = -1.0f;
    int cullMode = -1;
    int normalization = -1;
    int scissor = -1;
    int lighting = -1;
    int separateSpecular = -1;
    int colorMask = -1;
    int colorMaterial = -1;
    float matAmbient[4], matDiffuse[4], matSpecular[4], matEmission[4];
    float shininess = -1.0f;
    float ambient[4];
    float offsetFactor = -1000.0f;
    float offsetUnits = -1000.0f;
    bool reverseBackfacing = false;
    bool mirrored = false;
    int programKind[3] = {-1, -1, -1}; // kGLProgram*; -1 invalid
    int programName[3] = {-1, -1, -1}; // 0 none bound; -1 invalid
    int lightEnabled[kGLMaxLights];
    float lightQuadAtten[kGLMaxLights];
    float lightSpotAngle[kGLMaxLights];
    int fogMode = -1;
    float fogColor[4];
    float fogStart = -1.0f, fogEnd = -1.0f, fogDensity = -1.0f;
    TextureUnitStateGL units[kGLMaxTextureUnits];
    int activeUnit = -1;

    void Invalidate();
};

class GfxDeviceGL : public GfxDevice
{
public:
    GfxDeviceGL();
    ~GfxDeviceGL() override;

    #include "Runtime/GfxDevice/GfxDeviceBackendOverrides.inc"
    void InvalidateMaterialState() override {}
    void SetProjectionFlip(bool) override {}
    bool GetProjectionFlip() override { return false; }
    const Matrix4x4f& GetWorldMatrix() override { return m_World; }
    const Matrix4x4f& GetViewMatrix() override { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() override;
    const Matrix4x4f& GetBackendProjectionMatrix() override { return GetProjectionMatrix(); }
    void SetColor(const float color[4]) override { gGL.glColor4fv(color); }
    bool IsScissorEnabled() override { return m_State.scissor == 1; }
    bool IsProgramBound(ShaderType type) override;
    void ForgetProgram(GpuProgram* program) override;
    RenderSurface GetCurrentColorSurface() override;
    RenderSurface GetCurrentDepthSurface() override;
    TextureID CreateTextureID() override;
    bool IsTextureValid(TextureID texture) override { return gGL.glIsTexture(texture.m_ID) == GL_TRUE; }
    void BeginFrame() override {}
    void EndFrame() override {}
    bool IsOutsideFrame() override { return false; }
    bool IsDeviceUsable() override { return true; }
    void WaitForGPU() override { gGL.glFinish(); }
    void ImmediateNormal(float x, float y, float z) override { gGL.glNormal3f(x, y, z); }
    void ImmediateColor(float r, float g, float b, float a) override { gGL.glColor4f(r, g, b, a); }
    bool NeedsPositionForTexGen() override { return false; }
    bool NeedsPositionForTexGenUnit(int) override { return false; }
    bool NeedsNormalForTexGen() override { return false; }
    bool NeedsNormalForTexGenUnit(int) override { return false; }

    // One fixed-function stage on a unit: the constant colour (sent every time), then the
    // combiner words (sent when they differ from the unit's cache). The unit stays active.
    void ApplyCombinerStage(int unit, uint32_t colorWord, uint32_t alphaWord, const float constantColor[4]);
    // Makes the program's variant for the current fog mode the stage's program; nothing is sent
    // when that variant is already bound. A GLSL program serves both stages through the vertex one.
    void BindGLProgram(ShaderType stage, GpuProgram* program);
    // Unbinds the stage's program (fixed function from then on); nothing is sent when none is bound.
    void UnbindGLProgram(ShaderType stage);
    // A program was bound behind the device's back (compiling binds it): the stage's binding
    // record becomes unknown so the next SetShaders binds again.
    void ResetProgramStageCache(ShaderType stage);
    // Every texture unit's target disabled (binding reset of a context switch).
    void DisableTextureUnits();
    const GLDeviceState& GetDeviceState() const { return m_State; }
    // Whether the active render target lets colour be written (false for a depth-format target).
    bool AreColorWritesAllowed() const;
    GLuint GetFramebufferObject() const { return m_Framebuffer; }
    // Bytes of the textures the device holds, for size fitting of uploads.
    int64_t GetTextureMemoryBytes() const { return m_TextureBytes; }

private:
    void FollowGLSLOnFragmentStage(GpuProgram* program, GLuint name);
    void ReleaseGLSLFromFragmentStage();
    void UploadARBObjectMatrices();
    // A matrix into four program-local parameters, one row each, from index on.
    void SetProgramMatrixParam(GLenum target, int index, const Matrix4x4f& matrix);
    void ApplyFrontFace();
    void ActivateUnit(int unit);
    void EnsureFramebuffer();
    void SetEnabled(GLenum cap, int& cache, bool on);
    // Records the bytes a texture takes (replacing what it took before).
    void SetTextureMemory(TextureID texture, int64_t bytes);

    GLDeviceState m_State;
    Matrix4x4f m_World, m_View, m_Projection;
    int m_Viewport[4] = {};
    int m_Scissor[4] = {};
    int m_ImmediateKind = 0;
    int m_ImmediateVertices = 0;
    GLuint m_Framebuffer = 0;
    TransientVertexBuffer* m_Transient = nullptr;
    int64_t m_TextureBytes = 0;
    std::map<int, int64_t> m_TextureSizes;
    const DeviceRasterState* m_CurrentRaster = nullptr;
    GpuProgram* m_BoundPrograms[kShaderTypeCount] = {};
};

inline GfxDeviceGL& GetGfxDeviceGL()
{
    return static_cast<GfxDeviceGL&>(GetGfxDevice());
}
