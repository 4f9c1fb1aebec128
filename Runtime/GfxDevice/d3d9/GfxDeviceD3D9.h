#pragma once
// The Direct3D 9 device: the graphics device interface over the IDirect3DDevice9 of the context
// (D3D9Context.h). It keeps a cache of every render state it wrote and writes a state only when
// its value changes; an unknown entry (-1) forces the next write. The state side lives in
// GfxDeviceD3D9.cpp, frames, the lost device, immediate mode, clearing and read-back in
// FrameD3D9.cpp, buffers in VBOD3D9.cpp, textures in TexturesD3D9.cpp and render surfaces in
// RenderTextureD3D9.cpp; GPU programs in GpuProgramsD3D9.cpp, combiners in CombinerD3D9.cpp, the
// generated fixed-function vertex shaders in FixedFunctionD3D9.cpp, the per-draw fixed-function
// set-up of both paths in FixedFunctionSetupD3D9.cpp and the vertex declarations in
// VertexDeclarationsD3D9.cpp.

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "Platform/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/d3d9/FixedFunctionD3D9.h"
#include "Runtime/GfxDevice/d3d9/VertexDeclarationsD3D9.h"

class TexturesD3D9;
class D3D9VBO;
class D3D9TransientVertexBuffer;
class ChannelAssigns;

struct DeviceBlendStateD3D9 : DeviceBlendState
{
    DWORD colorWriteMask = 0;
    int alphaFunc = 0; // D3DCMP value
};
struct DeviceDepthStateD3D9 : DeviceDepthState
{
    int depthFunc = 0;
};
struct DeviceStencilStateD3D9 : DeviceStencilState
{
    int funcFront = 0, failFront = 0, zfailFront = 0, passFront = 0;
    int funcBack = 0, failBack = 0, zfailBack = 0, passBack = 0;
};

enum
{
    kD3D9TextureUnits = 20, // 16 pixel samplers, then 4 vertex-texture samplers
    kD3D9VertexConstants = 256,
    kD3D9PixelConstants = 64,
    kD3D9ImmediateVertexSize = 124,
    kD3D9ImmediateQuads = 8192,
    kD3D9ImmediateSplit = 8188,
};

// The render-state cache; -1 is unknown.
struct D3D9DeviceState
{
    int blending = -1;
    int srcBlend = -1, dstBlend = -1, srcBlendAlpha = -1, dstBlendAlpha = -1;
    int alphaFunc = -1;
    int alphaRef = -1;
    int colorWrite = -1;
    int depthFunc = -1;
    int depthWrite = -1;
    int cullIndex = -1;
    int cullValue = 0x7FFFFFFF;
    float depthBias = -1000.0f;
    float slopeBias = -1000.0f;
    int stencilRef = -1;
    int scissor = -1;
    int fogMode = -1;
    float fogColor[4] = {-1, -1, -1, -1};
    float fogStart = -1.0f, fogEnd = -1.0f, fogDensity = -1.0f;
    DWORD textureFactor = 0;
    bool textureFactorKnown = false;
};

struct D3D9TextureUnit
{
    int texture = -1;
    float bias = 1000000.0f;
};

class GfxDeviceD3D9 : public GfxDevice
{
public:
    GfxDeviceD3D9();
    ~GfxDeviceD3D9() override;

    #include "Runtime/GfxDevice/GfxDeviceBackendOverrides.inc"
    void InvalidateMaterialState() override {}
    void SetProjectionFlip(bool flip) override;
    bool GetProjectionFlip() override { return m_ProjectionFlip; }
    const Matrix4x4f& GetWorldMatrix() override { return m_FF.world; }
    const Matrix4x4f& GetViewMatrix() override { return m_FF.view; }
    const Matrix4x4f& GetProjectionMatrix() override { return m_Projection; }
    const Matrix4x4f& GetBackendProjectionMatrix() override { return m_FF.deviceProjection; }
    void SetColor(const float color[4]) override;
    bool IsScissorEnabled() override { return m_State.scissor == 1; }
    bool IsProgramBound(ShaderType type) override;
    void ForgetProgram(GpuProgram* program) override;
    RenderSurface GetCurrentColorSurface() override { return m_CurrentColor; }
    RenderSurface GetCurrentDepthSurface() override { return m_CurrentDepth; }
    bool IsTextureValid(TextureID texture) override;
    void BeginFrame() override;
    void EndFrame() override;
    bool IsOutsideFrame() override;
    bool IsDeviceUsable() override;
    void WaitForGPU() override {}
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    // Copies the multisampled depth buffer into a depth texture on drivers that offer the RESZ
    // format (the caller checks the capability): the texture is bound on unit 0, a point is drawn
    // and the RESZ code is written to the point size.
    void ResolveDepthRESZ(TextureID depthTexture);
    bool NeedsPositionForTexGen() override { return false; }
    bool NeedsPositionForTexGenUnit(int) override { return false; }
    bool NeedsNormalForTexGen() override { return false; }
    bool NeedsNormalForTexGenUnit(int) override { return false; }

    // ---- Shared with the other files of the back-end ----
    const D3D9DeviceState& GetState() const { return m_State; }
    // The last values uploaded to each constant register; a first float of minus infinity marks an
    // unknown entry.
    float (*GetVertexConstantCache())[4] { return m_VertexConstants; }
    float (*GetPixelConstantCache())[4] { return m_PixelConstants; }
    uint64_t GetFixedFunctionKey() const { return m_FF.key; }
    uint32_t GetNeedsSoftwareVP() const { return m_NeedsSoftwareVP; }
    const D3D9TextureUnit& GetTextureUnit(int unit) const { return m_Units[unit]; }
    TexturesD3D9& GetTextures() { return *m_Textures; }
    // The cached declaration for the channels of a mask (made on first use).
    IDirect3DVertexDeclaration9* GetVertexDeclaration(uint32_t channelMask);
    // Refreshes the texture-coordinate sources and the color bit of the key from the pass's
    // channel assignments (fixed function only).
    void RefreshKeyFromChannels(const ChannelAssigns& channels);
    // The shared custom index buffer of DrawCustomIndexed.
    struct CustomIndexBuffer
    {
        IDirect3DIndexBuffer9* buffer = nullptr;
        int size = 0;
        int offset = 0;
    };
    CustomIndexBuffer& GetCustomIndexBuffer() { return m_CustomIndices; }
    void ReleaseSharedCustomIndexBuffer();
    // Dynamic vertex buffers lose their Direct3D buffers when the device is lost.
    void RegisterDynamicVBO(D3D9VBO* vbo);
    void UnregisterDynamicVBO(D3D9VBO* vbo);
    // Releases every default-pool resource the device itself holds and the dynamic buffers'.
    void ReleaseDefaultPoolResources();
    // Every unit that holds the texture is unbound (SetTexture null) and its cache cleared.
    void UnbindTextureEverywhere(TextureID texture);
    // Every unit cache entry that holds the texture becomes unknown.
    void ForgetTextureInUnits(TextureID texture);
    // Whether the current colour target can be written (false for a plain depth-only target).
    bool IsColorTargetRenderable() const;
    // The colour target's Direct3D format for read-back and the target height.
    void ResetRenderStateCaches();
    void ForgetCurrentBlendState() { m_CurrentBlend = nullptr; }
    void ForgetCurrentTargets();

private:
    void ApplyCullTable();
    void RecomputeCullTable();
    void WriteProjectionTransform();
    void UpdateWorldView();
    bool ReadBack(int left, int bottom, int width, int height, std::vector<uint8_t>& pixels, int& pitch, D3DFORMAT& format);

    D3D9DeviceState m_State;
    D3D9TextureUnit m_Units[kD3D9TextureUnits];
    int m_CullTable[3] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    bool m_OddNegativeScale = false;
    bool m_ReverseBackfacing = false;
    bool m_ProjectionFlip = false;
    Matrix4x4f m_Projection; // as set; the device projection is in m_FF
    uint32_t m_DirtyMatrices = 0;
    // The fixed-function inputs and what the last draw's set-up sent; which path that was
    // (0 none yet, 1 generated shaders, 2 the device's own pipeline).
    D3D9FixedFunctionState m_FF;
    D3D9FixedFunctionPrevious m_FFPrevious;
    int m_FFPath = 0;
    uint32_t m_NeedsSoftwareVP = 0;
    bool m_SoftwareVP = false;
    int m_Viewport[4] = {};
    int m_Scissor[4] = {};
    const DeviceBlendState* m_CurrentBlend = nullptr;
    float m_CurrentAlphaRef = 0.0f;
    const DeviceDepthState* m_CurrentDepthState = nullptr;
    const DeviceStencilState* m_CurrentStencil = nullptr;
    const DeviceRasterState* m_CurrentRaster = nullptr;
    float m_VertexConstants[kD3D9VertexConstants][4];
    float m_PixelConstants[kD3D9PixelConstants][4];
    int m_UnitsInUse = 0;
    GpuProgram* m_BoundPrograms[kShaderTypeCount] = {};
    IDirect3DVertexShader9* m_BoundVertexShader = nullptr;
    IDirect3DPixelShader9* m_BoundPixelShader = nullptr;
    int m_LastCombinerId = 0;

    TexturesD3D9* m_Textures = nullptr;
    D3D9TransientVertexBuffer* m_Transient = nullptr;
    D3D9VertexDeclarationCache m_Declarations;
    std::list<D3D9VBO*> m_DynamicVBOs;
    CustomIndexBuffer m_CustomIndices;
    std::list<IDirect3DQuery9*> m_FrameQueries;

    RenderSurface m_CurrentColor, m_CurrentDepth;
    int m_CurrentFace = 0;

    // Immediate mode.
    struct ImmediateVertexD3D9
    {
        float position[3];
        float normal[3];
        DWORD color;
        float texCoords[8][3];
    };
    static_assert(sizeof(ImmediateVertexD3D9) == kD3D9ImmediateVertexSize);
    int m_ImmediateKind = kPrimitiveTriangles;
    ImmediateVertexD3D9 m_ImmediateCurrent = {};
    std::vector<ImmediateVertexD3D9> m_ImmediateVertices;
    std::vector<uint16_t> m_ImmediateQuadIndices;
    IDirect3DVertexDeclaration9* m_ImmediateDeclaration = nullptr;
};

inline GfxDeviceD3D9& GetGfxDeviceD3D9()
{
    return static_cast<GfxDeviceD3D9&>(GetGfxDevice());
}

// 8-bit ARGB of a colour: each channel clamped to 0..1, times 255, plus 0.5, truncated.
DWORD ColorToD3DARGB(const float color[4]);

// Creates the Direct3D 9 back-end: loads the runtime, fills the capability record and makes the
// device object (the Direct3D device itself comes with the first resolution set). Null after
// logging why.
GfxDevice* CreateGfxDeviceD3D9Backend(bool referenceRasterizer);
// Installs the screen manager's hooks for the Direct3D 9 device (reset, release before reset,
// adapter modes).
void InstallD3D9DisplayHooks();
