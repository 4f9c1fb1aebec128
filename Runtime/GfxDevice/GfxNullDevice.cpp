/*
 * Stands in for a GPU: it fills the global capability record with fixed low limits and makes a
 * device whose queries answer constants. CreateGfxDeviceNull writes the record first and then
 * constructs the device. Vertex data is the part that really moves: NullVBO remembers or copies
 * the caller's channels, and the transient buffer hands out real memory to write into, which no
 * draw reads. The state objects and zero matrices are statics shared by the null devices, while a
 * transient buffer belongs to one device and dies with it.
 */
#include "Runtime/GfxDevice/GfxNullDevice.h"

#include <climits>

#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// The state objects every create operation answers, whatever the descriptor; shared by every
// null device and never freed, so callers may keep them.
constinit DeviceBlendState gDefaultBlendState;     // one, zero, one, zero; write mask 15; no alpha test
constinit DeviceStencilState gDefaultStencilState; // disabled, masks 255, always / keep on both faces
constinit DeviceRasterState gDefaultRasterState;   // cull back, no depth bias
// Being constexpr lets gDefaultDepthState be initialised at compile time; constinit rejects the
// build if this function stops being a constant expression.
constexpr DeviceDepthState MakeDefaultDepthState()
{
    DeviceDepthState state;
    state.sourceState.depthWrite = true;
    state.sourceState.depthFunc = kFuncLess;
    return state;
}
constinit DeviceDepthState gDefaultDepthState = MakeDefaultDepthState(); // write on, less

// World, view and projection: the device keeps no matrices, so every query answers zeros.
const Matrix4x4f kZeroMatrices[3];

// Replaces the block with one of exactly size elements (its old contents are dropped).
template<class T>
void ReallocateExactly(dynamic_array<T>& block, size_t size)
{
    // The new block is complete before the swap, and the old one is freed when fresh goes out of
    // scope, so pointers into the old block are dead on return. Reserving before resizing keeps
    // the capacity at the requested size, which the capacity tests in Lock rely on. Size 0 leaves
    // an empty array.
    dynamic_array<T> fresh;
    if (size != 0)
    {
        fresh.reserve(size);
        fresh.resize_uninitialized(size);
    }
    block.swap(fresh);
}

// The largest lock the transient buffer accepts, in bytes of either block.
constexpr int64_t kMaxTransientBytes = INT32_MAX;
}

void InitNullGfxDeviceCaps()
{
    // The record is global, so the fields below are assigned even when the value is 0 or false:
    // that overwrites whatever an earlier device left in them.
    GraphicsCapabilities& caps = gGraphicsCaps;
    caps.rendererString = "Null Device";
    caps.vendorString = "Korvu";
    caps.versionString = "1.0";
    caps.fullVersionString = "NULL 1.0 [1.0]";
    caps.driverString = "(null)";
    caps.videoMemoryMB = 64.0f;
    caps.vendorID = 0;
    caps.rendererID = 0;

    // The log lines read the strings back from the record, so they have to follow the assignments
    // above.
    PrintLog("NullGfxDevice:\n");
    PrintLog("    Version:  %s\n", caps.fullVersionString.c_str());
    PrintLog("    Renderer: %s\n", caps.rendererString.c_str());
    PrintLog("    Vendor:   %s\n", caps.vendorString.c_str());

    caps.shaderCaps = 5;
    caps.maxLights = 8;
    caps.maxTexImageUnits = 2;
    caps.maxTexCoords = 2;
    caps.maxTexUnits = 2;
    caps.hasMultitexture = true;
    caps.maxTextureSize = 1024;
    caps.maxCubeMapSize = 0;
    caps.maxRenderTextureSize = 0;
    caps.maxAnisoLevel = 0;
    caps.npotRT = 0;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = false;

    // GpuProgram::IsSupported reads these two flags when the reported renderer is OpenGL, a kind
    // that SetRendererKind can give this device; false then turns vertex and fragment programs
    // down.
    caps.hasVertexPrograms = false;
    caps.hasFragmentPrograms = false;
    caps.hasAnisoFilter = false;
    caps.hasMipLevelBias = false;
    caps.hasMultiSample = false;
    caps.hasBlendSquare = false;
    caps.hasSeparateAlphaBlend = false;
    caps.hasEdgeClamp = false;
    caps.hasS3TCCompression = false;
    caps.hasProjectedTextures = false;
    caps.hasAutoMipMapGeneration = false;
    caps.hasCubeMaps = false;
    caps.has3DTextures = false;
    caps.hasRenderToTexture = false;
    caps.hasRenderToCubemap = false;
    caps.hasPackedDepthStencil = false;
    caps.hasNativeDepthTexture = false;
    caps.hasStencilInDepthTexture = false;
    caps.hasNativeShadowMap = false;
    caps.hasTwoSidedStencil = false;
    caps.hasNativeLightmapDecode = false;
    caps.usesBGRAVertexColors = false;

    GraphicsCapsD3D9& d3d = caps.d3d;
    d3d.projectedTexCoordsNeedSoftwareVP = false;
    d3d.projectedTexMatricesUnusable = false;
    d3d.slowINTZSampling = false;
    d3d.renderToCubemapBroken = false;
    d3d.fullscreenAABroken = false;
    d3d.tangentsPreventBatching = false;
}

GfxDevice* CreateGfxDeviceNull()
{
    InitNullGfxDeviceCaps();
    return new NullGfxDevice();
}

// --- NullVBO -----------------------------------------------------------------------------------

void NullVBO::UpdateVertexData(const VertexBufferData& data)
{
    // Copies the whole record, index fields included, so a vertex update also replaces the index
    // data remembered before. Without the own-copy flag the work ends here and the channel
    // pointers still refer to the caller's memory, which must outlive their use through
    // MapVertexStream.
    m_Data = data;
    if (!m_KeepOwnCopy)
        return;

    const size_t size = CalculateVertexDataSize(data);
    // An update of unchanged size reuses the block, so pointers handed out by an earlier
    // MapVertexStream stay valid; another size moves the copy and ends them.
    if (size != m_OwnCopy.size())
        ReallocateExactly(m_OwnCopy, size);
    // m_Data must still hold the source pointers here. The loop below redirects them into the
    // copy, so it can run only after the copying is done.
    m_Stride = CopyInterleavedVertexData(m_Data, m_OwnCopy.data());

    // The record now describes the copy: each present channel points at the first vertex's
    // field, consecutive vertices one stride apart. Without vertices there is nothing to point at.
    uint8_t* copy = m_OwnCopy.data();
    // Offset of the next present channel inside one vertex, in channel order. If channel 0 takes
    // 12 bytes and channel 1 is absent, channel 2 starts at byte 12, because absent channels add
    // nothing. This has to match the layout CopyInterleavedVertexData writes.
    int offset = 0;
    for (int channel = 0; channel < kVertexChannelCount; channel++)
    {
        if (m_Data.channels[channel] == nullptr || copy == nullptr)
        {
            m_Data.channels[channel] = nullptr;
            continue;
        }
        m_Data.channels[channel] = copy + offset;
        offset += GetChannelByteSize(channel);
    }
}

void NullVBO::UpdateIndexData(const VertexBufferData& data)
{
    // Touches the index fields alone, so channel pointers into the own copy survive. The indices
    // themselves are not copied: the record keeps the caller's pointer.
    m_Data.indices = data.indices;
    m_Data.indexElementSize = data.indexElementSize;
    m_Data.indexCount = data.indexCount;
}

bool NullVBO::MapVertexStream(VertexBufferData& outData)
{
    m_IsStreamMapped = true;
    outData = m_Data;
    return true;
}

bool NullVBO::GetVertexDataSource(VertexBufferData& outData)
{
    // The answer is false even when an own copy exists; callers that want to write vertices get at
    // it through MapVertexStream.
    outData = VertexBufferData();
    return false;
}

bool NullVBO::GetIndexDataSource(VertexBufferData& outData)
{
    outData = VertexBufferData();
    return false;
}

// --- NullTransientVertexBuffer -----------------------------------------------------------------

bool NullTransientVertexBuffer::Lock(uint32_t channelMask, int maxVertices, int maxIndices, int primitive, void** outVertices,
                                     uint16_t** outIndices)
{
    // Sizes are worked out in 64 bits so that the limit test sees the true product: 100,000,000
    // vertices of 32 bytes make 3,200,000,000, which is above INT32_MAX and is refused instead of
    // wrapping. A vertex count of 0 with a stride of 24 asks for 8 * 24 = 192 bytes.
    const int stride = VBO::CalculateStride(channelMask);
    // With no vertex count given, room for 8 vertices.
    const int64_t vertexBytes = int64_t(maxVertices == 0 ? 8 : maxVertices) * stride;
    const bool wantsIndices = maxIndices > 0 && UsesIndices(primitive);
    const int64_t indexBytes = wantsIndices ? int64_t(maxIndices) * int64_t(sizeof(uint16_t)) : 0;
    // Negative counts must be turned away before the casts to size_t below, where they would
    // become huge sizes. The refusal also comes before BeginLock, so a failed lock records nothing
    // and leaves the output pointers unwritten.
    if (maxVertices < 0 || maxIndices < 0 || vertexBytes > kMaxTransientBytes || indexBytes > kMaxTransientBytes)
    {
        ErrorStringMsg("Transient vertex buffer lock refused: %d vertices of %d bytes and %d indices", maxVertices, stride,
                       maxIndices);
        return false;
    }

    BeginLock(channelMask, primitive);
    // Capacity is compared, not the current need of earlier locks, so a smaller lock reuses the
    // larger block. Growing drops the old contents and ends pointers from earlier locks.
    if (m_Vertices.capacity() < size_t(vertexBytes))
        ReallocateExactly(m_Vertices, size_t(vertexBytes));
    if (outVertices != nullptr)
        *outVertices = m_Vertices.data();

    // When the primitive uses no indices, or none were asked for, outIndices is left as the caller
    // set it.
    if (wantsIndices)
    {
        const size_t indexCount = size_t(maxIndices);
        if (m_Indices.capacity() < indexCount)
            ReallocateExactly(m_Indices, indexCount);
        if (outIndices != nullptr)
            *outIndices = m_Indices.data();
    }
    return true;
}

// --- NullGfxDevice -----------------------------------------------------------------------------

NullGfxDevice::NullGfxDevice()
{
    // This is just the starting kind: SetRendererKind can replace it later without changing
    // anything else in the device.
    m_Renderer = kGfxDeviceNull;
    m_UsesOpenGLTextureCoords = false;
    m_UsesHalfTexelOffset = false;
    m_MaxBufferedFrames = -1;
    m_FrameStats.ResetFrame();
}

NullGfxDevice::~NullGfxDevice()
{
    // Deleting null does nothing, so a device whose transient buffer was never requested needs no
    // test. Pointers obtained from GetTransientVertexBuffer end here.
    delete m_TransientVertexBuffer;
}

DeviceBlendState* NullGfxDevice::CreateBlendState(const BlendStateDesc& state)
{
    // Different descriptors give the same pointer, so equal pointers do not mean equal
    // descriptors. The object has static storage and must not be deleted by the caller.
    return &gDefaultBlendState;
}

DeviceDepthState* NullGfxDevice::CreateDepthState(const DepthStateDesc& state)
{
    return &gDefaultDepthState;
}

DeviceStencilState* NullGfxDevice::CreateStencilState(const StencilStateDesc& state)
{
    return &gDefaultStencilState;
}

DeviceRasterState* NullGfxDevice::CreateRasterState(const RasterStateDesc& state)
{
    return &gDefaultRasterState;
}

void NullGfxDevice::GetWorldViewMatrix(Matrix4x4f& outMatrix)
{
    outMatrix = Matrix4x4f();
}

const Matrix4x4f& NullGfxDevice::GetWorldMatrix()
{
    // The reference is to a static and outlives the device. World, view and projection each have
    // their own element, so their addresses differ although their contents are equal.
    return kZeroMatrices[0];
}

const Matrix4x4f& NullGfxDevice::GetViewMatrix()
{
    return kZeroMatrices[1];
}

const Matrix4x4f& NullGfxDevice::GetProjectionMatrix()
{
    return kZeroMatrices[2];
}

void NullGfxDevice::GetViewport(int values[4])
{
    // Width and height are 1 rather than 0, so a caller that divides by them, for an aspect ratio
    // for example, gets a finite result.
    values[0] = 0;
    values[1] = 0;
    values[2] = 1;
    values[3] = 1;
}

void NullGfxDevice::GetScissorRect(int values[4])
{
    // Shares the viewport's answer, so a change to GetViewport changes the scissor rectangle as
    // well.
    GetViewport(values);
}

FixedFunctionStagesHandle NullGfxDevice::CreateFixedFunctionStages(int count, const Tintwork::TextureStage* stages,
                                                                   const Tintwork::PropertySheet* props,
                                                                   bool hasVertexColorOrLighting, bool separateSpecular)
{
    // The handle wraps the device pointer, so it is not null and reads as a supported combination.
    // DeleteFixedFunctionStages merely resets the handle; treating it as an owning pointer would
    // destroy the device.
    return FixedFunctionStagesHandle(this);
}

TransientVertexBuffer* NullGfxDevice::GetTransientVertexBuffer()
{
    // Repeated calls return the same object, so a caller may fetch it anew for the lock, the
    // unlock and the draw.
    if (m_TransientVertexBuffer == nullptr)
        m_TransientVertexBuffer = new NullTransientVertexBuffer();
    return m_TransientVertexBuffer;
}

RenderSurface NullGfxDevice::CreateColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format,
                                                bool powerOfTwo, bool cubeMap, bool mipMap, int& outSizeBytes)
{
    // The size is written although nothing was made, so a caller that adds it to a memory total
    // adds 0 instead of an uninitialised value.
    outSizeBytes = 0;
    return RenderSurface();
}

RenderSurface NullGfxDevice::CreateDepthSurface(TextureID textureID, int width, int height, int depthFormat, bool powerOfTwo,
                                                bool shadowMap, int& outSizeBytes)
{
    outSizeBytes = 0;
    return RenderSurface();
}
