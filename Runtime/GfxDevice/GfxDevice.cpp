/*
 * Holds the parts of the drawing device that back-ends share, and the global functions around the
 * current device. State descriptors become shared objects through the create operations, and the
 * Track functions compare those objects by pointer to tell a setter how much it must apply.
 * SetGfxDevice is the one place that installs a device, and it keeps the shader service in step
 * with each change. ReloadGraphicsResources passes a reset on to textures, shaders and physics in
 * a fixed order.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include <algorithm>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
GfxDevice* gGfxDevice = nullptr;
}

void DeviceMemoryStatistics::ComputeScreenMemory(int width, int height, int colorBytes, int depthBytes, int frontBufferBytes, int samples)
{
    screenWidth = width;
    screenHeight = height;
    screenAntiAliasing = samples;
    // Computed in 64 bits so a huge screen saturates instead of overflowing.
    int64_t perPixel = int64_t(colorBytes + depthBytes) * std::max(samples, 1) + frontBufferBytes;
    // For 1920 x 1080 with 4 bytes each for colour, depth and front buffer and 0 samples, a pixel
    // takes (4 + 4) * 1 + 4 = 12 bytes, 24883200 in all.
    int64_t bytes = int64_t(width) * int64_t(height) * perPixel;
    screenBytes = int32_t(std::clamp<int64_t>(bytes, INT32_MIN, INT32_MAX));
}

GfxDevice::GfxDevice()
{
    m_DefaultBuiltinMatrixBindings.Reset();
    // Starting every shader type on the default table means no entry is ever null, so
    // GetBuiltinMatrixBindings can dereference it unchecked.
    for (int i = 0; i < kShaderTypeCount; ++i)
        m_BuiltinMatrixBindings[i] = &m_DefaultBuiltinMatrixBindings;
    m_FrameStats.ResetFrame();
}

GfxDevice::~GfxDevice()
{
    // Deleting a device that is not the current one leaves the current one installed.
    if (gGfxDevice == this)
        gGfxDevice = nullptr;
}

void GfxDevice::SetMaxBufferedFrames(int frames)
{
    m_MaxBufferedFrames = std::clamp(frames, -1, 10);
}

void GfxDevice::SetBuiltinMatrixBindings(ShaderType type, const BuiltinMatrixBindingTable* table)
{
    if (type < 0 || type >= kShaderTypeCount)
    {
        ErrorStringMsg("Invalid shader type %d for built-in matrix bindings", int(type));
        return;
    }
    // Only the pointer is kept, so a program's table must stay alive until another table or null
    // replaces it.
    m_BuiltinMatrixBindings[type] = table ? table : &m_DefaultBuiltinMatrixBindings;
}

DeviceBlendState* GfxDevice::CreateBlendState(const BlendStateDesc& state)
{
    // Equal descriptors yield the same object, which is what allows TrackBlendState to compare
    // pointers instead of contents.
    return m_BlendStates.FindOrCreate(state);
}

DeviceDepthState* GfxDevice::CreateDepthState(const DepthStateDesc& state)
{
    return m_DepthStates.FindOrCreate(state);
}

DeviceStencilState* GfxDevice::CreateStencilState(const StencilStateDesc& state)
{
    return m_StencilStates.FindOrCreate(state);
}

DeviceRasterState* GfxDevice::CreateRasterState(const RasterStateDesc& state)
{
    return m_RasterStates.FindOrCreate(state);
}

void GfxDevice::DeleteVertexBuffer(VBO* vbo)
{
    delete vbo;
}

bool GfxDevice::SetRenderTarget(RenderSurface color, RenderSurface depth, int face, int flags)
{
    return SetRenderTargetFace(color, depth, face);
}

bool GfxDevice::IsTargetSizeSupported(int width, int height, int unused1, int unused2)
{
    const int maxSize = gGraphicsCaps.maxRenderTextureSize;
    return width <= maxSize && height <= maxSize;
}

void GfxDevice::ReservedNoOp(int unused1, int unused2)
{
}

int GfxDevice::ReservedReturnsZero(int unused)
{
    return 0;
}

TextureID GfxDevice::CreateTextureID()
{
    // fetch_add returns the old value, so adding 1 makes the first ID 1 and leaves 0 free to mean
    // no texture. Relaxed order is enough because only uniqueness matters.
    return TextureID(m_TextureIDCounter.fetch_add(1, std::memory_order_relaxed) + 1);
}

RenderTextureFormat GfxDevice::GetDefaultRenderTextureFormat()
{
    return kRTFormatARGB32;
}

GfxDevice::StateApply GfxDevice::TrackBlendState(const DeviceBlendState* state, float alphaRef)
{
    if (!state)
        return kApplyNothing;
    if (state != m_TrackedBlend)
    {
        m_TrackedBlend = state;
        m_TrackedAlphaRef = alphaRef;
        return kApplyAll;
    }
    if (alphaRef != m_TrackedAlphaRef)
    {
        m_TrackedAlphaRef = alphaRef;
        return kApplyReferenceOnly;
    }
    return kApplyNothing;
}

bool GfxDevice::TrackRasterState(const DeviceRasterState* state)
{
    if (!state || state == m_TrackedRaster)
        return false;
    m_TrackedRaster = state;
    return true;
}

bool GfxDevice::TrackDepthState(const DeviceDepthState* state)
{
    if (!state || state == m_TrackedDepth)
        return false;
    m_TrackedDepth = state;
    return true;
}

GfxDevice::StateApply GfxDevice::TrackStencilState(const DeviceStencilState* state, int stencilRef)
{
    if (!state)
        return kApplyNothing;
    if (state != m_TrackedStencil)
    {
        m_TrackedStencil = state;
        m_TrackedStencilRef = stencilRef;
        return kApplyAll;
    }
    if (stencilRef != m_TrackedStencilRef)
    {
        m_TrackedStencilRef = stencilRef;
        return kApplyReferenceOnly;
    }
    return kApplyNothing;
}

void GfxDevice::ForgetTrackedStates()
{
    // No setter gets past its null check with a null state, so a null record differs from whatever
    // comes next and forces a full apply.
    m_TrackedBlend = nullptr;
    m_TrackedAlphaRef = 0.0f;
    m_TrackedRaster = nullptr;
    m_TrackedDepth = nullptr;
    m_TrackedStencil = nullptr;
    m_TrackedStencilRef = 0;
}

GfxDevice& GetGfxDevice()
{
    if (!gGfxDevice)
        AssertString("GetGfxDevice called without a graphics device");
    return *gGfxDevice;
}

bool IsGfxDevicePresent()
{
    return gGfxDevice != nullptr;
}

void SetGfxDevice(GfxDevice* device)
{
    // Installing the current device again must not release and rebuild its shaders.
    if (device == gGfxDevice)
        return;
    ShaderService& shaders = *GetEngineServices().shaders;
    if (gGfxDevice != nullptr)
        shaders.ReleaseDeviceResources();
    gGfxDevice = device;
    if (device != nullptr)
        shaders.GfxDeviceCreated();
}

void DestroyGfxDevice()
{
    // The pointer is saved because SetGfxDevice clears the global. Deleting last keeps the device
    // alive while the shaders let go of it; without a device both steps do nothing.
    GfxDevice* device = gGfxDevice;
    SetGfxDevice(nullptr);
    delete device;
}

void CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool usesOpenGLTextureCoords, bool flipY)
{
    if (usesOpenGLTextureCoords)
        return;
    if (flipY)
    {
        // The matrix is stored column by column, so elements 1, 5, 9 and 13 form the second row.
        m[1] = -m[1];
        m[5] = -m[5];
        m[9] = -m[9];
        m[13] = -m[13];
    }
    for (int column = 0; column < 4; ++column)
    {
        float& z = m[column * 4 + 2];
        // With w = 1, depth -1 becomes -0.5 + 0.5 = 0 and depth 1 stays 1. The step is not
        // idempotent, so m must still be in OpenGL form on entry.
        z = z * 0.5f + m[column * 4 + 3] * 0.5f;
    }
}

int DepthBitsToDepthFormat(int bits)
{
    if (bits <= 0)
        return kDepthFormatNone;
    if (bits <= 16)
        return kDepthFormat16;
    return kDepthFormat24;
}

void ReloadGraphicsResources(int flags)
{
    // In order: the back buffer becomes the target and render textures go, then shaders, then
    // textures are made again; then physics drops the skinned buffers its cloths write into.
    const EngineServices& services = GetEngineServices();
    if (flags & kReloadReleaseRenderTextures)
    {
        // Without a device there is no target to switch, but the render textures are still
        // released.
        if (IsGfxDevicePresent())
            GetGfxDevice().SetRenderTarget(RenderSurface(), RenderSurface(), -1, 0);
        services.textures->ReleaseAllRenderTextures();
    }
    if (flags & kReloadShaders)
        services.shaders->ReloadAllShaders();
    if (flags & kReloadTextures)
        services.textures->ReloadAllTextures();
    // Physics is told whatever the flags are, even when none is set.
    if (GameManager* physics = GetManagerBySlot(kPhysicsManagerSlot))
        physics->AfterGraphicsReset();
}
