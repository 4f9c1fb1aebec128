#pragma once
// The Direct3D 11 device: the graphics device interface over the process-wide device and
// context of D3D11Context.h. It covers the core of drawing: clearing the back buffer and the
// depth buffer, the viewport, blend, depth and raster state objects (one per distinct
// descriptor, kept for the device's life), the matrices with the built-in ones delivered through
// one constant buffer, precompiled vertex and pixel programs, static vertex and index buffers
// with cached input layouts (VBOD3D11.cpp), indexed drawing and presentation. Textures, render
// surfaces, fixed-function stages, immediate mode, dynamic geometry and read-back are inert
// here: they do nothing and answer null, false or 0.

#include <cstdint>
#include <map>

#include "Platform/Direct3D11/D3D11Interfaces.h"
#include "Runtime/GfxDevice/DeviceMatrixState.h"
#include "Runtime/GfxDevice/GfxDevice.h"

class D3D11TransientVertexBuffer;
class D3D11InputLayoutCache;

struct DeviceBlendStateD3D11 : DeviceBlendState
{
    ID3D11BlendState* deviceState = nullptr;
};
struct DeviceDepthStateD3D11 : DeviceDepthState
{
    ID3D11DepthStencilState* deviceState = nullptr;
};
struct DeviceRasterStateD3D11 : DeviceRasterState
{
    ID3D11RasterizerState* deviceState = nullptr;
};

enum
{
    kD3D11ConstantBufferCount = 3,
    kD3D11BuiltinConstantBuffer = 1, // the 1024-byte buffer of the built-in matrices
};

class GfxDeviceD3D11 : public GfxDevice
{
public:
    GfxDeviceD3D11();
    ~GfxDeviceD3D11() override;

    void InvalidateState() override;
    void InvalidateMaterialState() override {}
    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override;
    void SetProjectionFlip(bool) override {}
    bool GetProjectionFlip() override { return false; }
    DeviceBlendState* CreateBlendState(const BlendStateDesc& state) override;
    DeviceDepthState* CreateDepthState(const DepthStateDesc& state) override;
    DeviceStencilState* CreateStencilState(const StencilStateDesc&) override { return nullptr; }
    DeviceRasterState* CreateRasterState(const RasterStateDesc& state) override;
    void SetBlendState(const DeviceBlendState*, float) override {}
    void SetRasterState(const DeviceRasterState*) override {}
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState*, int) override {}
    void SetReverseBackfacing(bool) override {}
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix, bool unused) override;
    void GetWorldViewMatrix(Matrix4x4f& outMatrix) override;
    const Matrix4x4f& GetWorldMatrix() override { return m_Matrices.world; }
    const Matrix4x4f& GetViewMatrix() override { return m_Matrices.view; }
    const Matrix4x4f& GetProjectionMatrix() override { return m_Matrices.projection; }
    const Matrix4x4f& GetBackendProjectionMatrix() override { return m_Matrices.deviceProjection; }
    void SetNormalizationMode(int, bool) override {}
    void SetFixedFunctionLighting(bool, bool, int) override {}
    void SetMaterial(const float[4], const float[4], const float[4], const float[4], float) override {}
    void SetColor(const float[4]) override {}
    void SetViewport(int x, int y, int width, int height) override;
    // The rectangle SetViewport set last (zeros before any), so callers that save and restore
    // it get what is in force.
    void GetViewport(int values[4]) override;
    void SetScissorRect(int, int, int, int) override {}
    void DisableScissor() override {}
    bool IsScissorEnabled() override { return false; }
    // Scissoring is never on: zeros.
    void GetScissorRect(int values[4]) override;
    FixedFunctionStagesHandle CreateFixedFunctionStages(int, const Tintwork::TextureStage*, const Tintwork::PropertySheet*, bool, bool) override
    {
        return FixedFunctionStagesHandle(this);
    }
    void DeleteFixedFunctionStages(FixedFunctionStagesHandle&) override {}
    void ApplyFixedFunctionStages(FixedFunctionStagesHandle, const Tintwork::PropertySheet*) override {}
    void SetTexture(int, TextureID, TextureDimension) override {}
    void SetTextureParams(TextureID, TextureDimension, int, int, int, bool) override {}
    void SetTextureBias(int, float) override {}
    void SetTextureTransform(int, TextureDimension, TexGenMode, bool, const Matrix4x4f&) override {}
    void SetShaders(const Tintwork::SubProgram* vertex, const Tintwork::SubProgram* fragment, const Tintwork::PropertySheet* props) override;
    bool IsProgramBound(ShaderType) override { return false; }
    void ForgetProgram(GpuProgram*) override {}
    void DisableLights(int) override {}
    void SetLight(int, const GfxLight&) override {}
    void SetAmbient(const float[4]) override {}
    void EnableFog(const GfxFogParams&) override {}
    void DisableFog() override {}
    VBO* CreateVertexBuffer() override;
    TransientVertexBuffer* GetTransientVertexBuffer() override;
    RenderSurface CreateColorSurface(TextureID, int, int, RenderTextureFormat, bool, bool, bool, int& outSizeBytes) override
    {
        outSizeBytes = 0;
        return RenderSurface();
    }
    RenderSurface CreateDepthSurface(TextureID, int, int, int, bool, bool, int& outSizeBytes) override
    {
        outSizeBytes = 0;
        return RenderSurface();
    }
    void DestroySurface(RenderSurface&, int) override {}
    bool SetRenderTargetFace(RenderSurface, RenderSurface, int) override { return false; }
    RenderSurface GetCurrentColorSurface() override { return RenderSurface(); }
    RenderSurface GetCurrentDepthSurface() override { return RenderSurface(); }
    TextureID CreateTextureID() override { return TextureID(); }
    void UploadTexture2D(TextureID, TextureDimension, const uint8_t*, int, int, TextureFormat, int, bool, int, int) override {}
    void UploadTexture2DRegion(TextureID, const uint8_t*, int, int, int, int, int, TextureFormat) override {}
    void UploadTextureCube(TextureID, const uint8_t*, int, int, TextureFormat, int, bool) override {}
    void UploadTexture3D(TextureID, const uint8_t*, int, int, int, TextureFormat, int, bool) override {}
    bool IsTextureValid(TextureID) override { return false; }
    void DeleteTexture(TextureID) override {}
    void BeginFrame() override {}
    void EndFrame() override {}
    bool IsOutsideFrame() override { return false; }
    void PresentFrame() override;
    bool IsDeviceUsable() override { return true; }
    void WaitForGPU() override {}
    void ImmediateVertex(float, float, float) override {}
    void ImmediateNormal(float, float, float) override {}
    void ImmediateColor(float, float, float, float) override {}
    void ImmediateTexCoordAllUnits(float, float, float) override {}
    void ImmediateTexCoord(int, float, float, float) override {}
    void ImmediateBegin(ImmediatePrimitive) override {}
    void ImmediateEnd() override {}
    bool CaptureScreenshot(int, int, int, int, uint8_t*) override { return false; }
    bool ReadTargetIntoImage(ImageView&, int, int, int, int, int, int) override { return false; }
    void CopyTargetToSurface(RenderSurface, RenderSurface, int, int, int, int) override {}
    void PrepareDraw(bool immediateMode) override;
    bool NeedsPositionForTexGen() override { return false; }
    bool NeedsPositionForTexGenUnit(int) override { return false; }
    bool NeedsNormalForTexGen() override { return false; }
    bool NeedsNormalForTexGenUnit(int) override { return false; }
    RenderTextureFormat GetDefaultRenderTextureFormat() override { return RenderTextureFormat(0); }

    // ---- Shared with the other files of the back-end ----
    D3D11InputLayoutCache& GetInputLayoutCache() { return *m_InputLayouts; }
    // The constant buffer of a slot (sizes 0, 1024 and 256 bytes), made on first request; null
    // when it cannot be made.
    ID3D11Buffer* GetConstantBuffer(int slot);
    const DeviceMatrixState& GetMatrixState() const { return m_Matrices; }

private:
    DeviceMatrixState m_Matrices;
    int m_Viewport[4] = {};
    // The fog cache every device keeps; this device draws no fog.
    struct FogCacheD3D11
    {
        int mode = -1;
        float color[4] = {-1, -1, -1, -1};
        float start = -1.0f, end = -1.0f, density = -1.0f;
    } m_Fog;
    D3D11InputLayoutCache* m_InputLayouts = nullptr;
    ID3D11Buffer* m_ConstantBuffers[kD3D11ConstantBufferCount] = {};
    D3D11TransientVertexBuffer* m_Transient = nullptr;
};

// Creates the Direct3D 11 back-end: loads the runtime, fills the capability record and makes the
// device object (the swap chain comes with the first resolution set). Null when the runtime
// cannot be loaded (device creation then tries Direct3D 9).
GfxDevice* CreateGfxDeviceD3D11Backend();
// Installs the screen manager's hook that makes the swap chain for a resolution.
void InstallD3D11DisplayHooks();
