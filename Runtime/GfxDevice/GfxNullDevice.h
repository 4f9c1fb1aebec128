#pragma once
// The null device: the back-end of batch mode. It lets the whole engine run without a window or
// a GPU: every drawing operation is accepted and does nothing, queries answer fixed neutral
// values, and the few objects callers keep (state objects, vertex buffers, the transient vertex
// buffer) exist so that callers go through their normal paths, writing vertex data included.

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/Utilities/dynamic_array.h"

// Fills the capability record for the null device and logs its identification.
void InitNullGfxDeviceCaps();
// Fills the capability record, then makes the device. Never fails.
GfxDevice* CreateGfxDeviceNull();

// A vertex buffer without device memory. It remembers the last vertex and index data handed to
// it; with the own-copy flag it keeps an interleaved copy of the vertices that MapVertexStream
// hands out for writing, else it hands back the caller's own channel pointers.
class NullVBO : public VBO
{
public:
    ~NullVBO() override = default;

    void UpdateVertexData(const VertexBufferData& data) override;
    void UpdateIndexData(const VertexBufferData& data) override;
    void DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool strip, uint32_t triangleCount,
                 uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels, uint32_t uploadedChannels) override {}
    void DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip,
                           uint32_t triangleCount, uint32_t lowestVertex, uint32_t vertexEnd, uint32_t vertexCount,
                           uint32_t missingChannels, uint32_t uploadedChannels) override {}
    bool MapVertexStream(VertexBufferData& outData) override;
    void UnmapVertexStream() override { m_IsStreamMapped = false; }
    bool IsVertexBufferLost() const override { return false; }
    // No source data is kept for reading: the record is cleared and the answer is false.
    bool GetVertexDataSource(VertexBufferData& outData) override;
    bool GetIndexDataSource(VertexBufferData& outData) override;
    int GetRuntimeMemorySize() const override { return 0; }

    int GetStride() const { return m_Stride; }
    const VertexBufferData& GetData() const { return m_Data; }
    // The interleaved copy (own-copy flag only); its size is exactly what the last data needed.
    const uint8_t* GetOwnCopy() const { return m_OwnCopy.data(); }
    size_t GetOwnCopySize() const { return m_OwnCopy.size(); }

private:
    int m_Stride = 0;
    VertexBufferData m_Data;
    dynamic_array<uint8_t> m_OwnCopy;
};

// The dynamic vertex buffer of the null device: locks hand out memory that is never drawn. Both
// blocks only grow, to exactly the size the largest lock needed.
class NullTransientVertexBuffer : public TransientVertexBuffer
{
public:
    bool Lock(uint32_t channelMask, int maxVertices, int maxIndices, int primitive, void** outVertices,
              uint16_t** outIndices) override;
    void Unlock(int vertexCount, int indexCount) override { EndLock(vertexCount, indexCount); }
    void Draw(const ChannelAssigns& channels, int primitiveCount) override {}

    size_t GetVertexCapacity() const { return m_Vertices.capacity(); }
    size_t GetIndexCapacity() const { return m_Indices.capacity() * sizeof(uint16_t); }

private:
    dynamic_array<uint8_t> m_Vertices;
    dynamic_array<uint16_t> m_Indices;
};

class NullGfxDevice : public GfxDevice
{
public:
    NullGfxDevice();
    ~NullGfxDevice() override;
    // The kind the device reports; a window without a drawing device yet takes the null device
    // under the OpenGL kind.
    void SetRendererKind(GfxDeviceRenderer kind) { m_Renderer = kind; }

    void InvalidateState() override {}
    void InvalidateMaterialState() override {}
    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override {}
    void SetProjectionFlip(bool flip) override {}
    bool GetProjectionFlip() override { return false; }

    // The one default object of each kind, whatever the descriptor.
    DeviceBlendState* CreateBlendState(const BlendStateDesc& state) override;
    DeviceDepthState* CreateDepthState(const DepthStateDesc& state) override;
    DeviceStencilState* CreateStencilState(const StencilStateDesc& state) override;
    DeviceRasterState* CreateRasterState(const RasterStateDesc& state) override;
    void SetBlendState(const DeviceBlendState* state, float alphaRef) override {}
    void SetRasterState(const DeviceRasterState* state) override {}
    void SetDepthState(const DeviceDepthState* state) override {}
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override {}
    void SetReverseBackfacing(bool reverse) override {}

    // Matrices are not kept: every query answers the zero matrix.
    void SetWorldMatrix(const Matrix4x4f& matrix) override {}
    void SetViewMatrix(const Matrix4x4f& matrix) override {}
    void SetProjectionMatrix(const Matrix4x4f& matrix, bool unused) override {}
    void GetWorldViewMatrix(Matrix4x4f& outMatrix) override;
    const Matrix4x4f& GetWorldMatrix() override;
    const Matrix4x4f& GetViewMatrix() override;
    const Matrix4x4f& GetProjectionMatrix() override;
    const Matrix4x4f& GetBackendProjectionMatrix() override { return GetProjectionMatrix(); }

    void SetNormalizationMode(int scaleKind, bool invertWinding) override {}
    void SetFixedFunctionLighting(bool on, bool separateSpecular, int colorMaterial) override {}
    void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4],
                     float shininess) override {}
    void SetColor(const float color[4]) override {}

    // The viewport and scissor rectangle are not kept: both read (0, 0, 1, 1).
    void SetViewport(int x, int y, int width, int height) override {}
    void GetViewport(int values[4]) override;
    void SetScissorRect(int x, int y, int width, int height) override {}
    void DisableScissor() override {}
    bool IsScissorEnabled() override { return false; }
    void GetScissorRect(int values[4]) override;

    // Every stage combination is "supported": the handle is the device itself and owns nothing.
    FixedFunctionStagesHandle CreateFixedFunctionStages(int count, const Tintwork::TextureStage* stages,
                                                        const Tintwork::PropertySheet* props, bool hasVertexColorOrLighting,
                                                        bool separateSpecular) override;
    void DeleteFixedFunctionStages(FixedFunctionStagesHandle& handle) override { handle = FixedFunctionStagesHandle(); }
    void ApplyFixedFunctionStages(FixedFunctionStagesHandle handle, const Tintwork::PropertySheet* props) override {}

    void SetTexture(int unit, TextureID texture, TextureDimension dim) override {}
    void SetTextureParams(TextureID texture, TextureDimension dim, int filter, int wrap, int anisoLevel, bool hasMipMap) override {}
    void SetTextureBias(int unit, float bias) override {}
    void SetTextureTransform(int unit, TextureDimension dim, TexGenMode texGen, bool identity, const Matrix4x4f& matrix) override {}

    void SetShaders(const Tintwork::SubProgram* vertex, const Tintwork::SubProgram* fragment,
                    const Tintwork::PropertySheet* props) override {}
    bool IsProgramBound(ShaderType type) override { return false; }
    void ForgetProgram(GpuProgram* program) override {}

    void DisableLights(int startLight) override {}
    void SetLight(int light, const GfxLight& data) override {}
    void SetAmbient(const float ambient[4]) override {}
    void EnableFog(const GfxFogParams& fog) override {}
    void DisableFog() override {}

    VBO* CreateVertexBuffer() override { return new NullVBO(); }
    // Made on first request, kept until the device goes.
    TransientVertexBuffer* GetTransientVertexBuffer() override;

    // No surfaces exist: creation answers a null surface of 0 bytes.
    RenderSurface CreateColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format, bool powerOfTwo,
                                     bool cubeMap, bool mipMap, int& outSizeBytes) override;
    RenderSurface CreateDepthSurface(TextureID textureID, int width, int height, int depthFormat, bool powerOfTwo, bool shadowMap,
                                     int& outSizeBytes) override;
    void DestroySurface(RenderSurface& surface, int sizeBytes) override {}
    bool SetRenderTargetFace(RenderSurface color, RenderSurface depth, int face) override { return false; }
    RenderSurface GetCurrentColorSurface() override { return RenderSurface(); }
    RenderSurface GetCurrentDepthSurface() override { return RenderSurface(); }

    // No device textures: every ID is 0 and none is valid.
    TextureID CreateTextureID() override { return TextureID(); }
    void UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* srcData, int width, int height,
                         TextureFormat format, int mipCount, bool newOrResized, int mipLevelsToSkip, int usageMode) override {}
    void UploadTexture2DRegion(TextureID texture, const uint8_t* srcData, int mipLevel, int x, int y, int width, int height,
                               TextureFormat format) override {}
    void UploadTextureCube(TextureID texture, const uint8_t* srcData, int faceDataSize, int size, TextureFormat format, int mipCount,
                           bool forceRecreate) override {}
    void UploadTexture3D(TextureID texture, const uint8_t* srcData, int width, int height, int depth, TextureFormat format,
                         int mipCount, bool forceRecreate) override {}
    bool IsTextureValid(TextureID texture) override { return false; }
    void DeleteTexture(TextureID texture) override {}

    void BeginFrame() override {}
    void EndFrame() override {}
    bool IsOutsideFrame() override { return false; }
    void PresentFrame() override {}
    bool IsDeviceUsable() override { return true; }
    void WaitForGPU() override {}

    void ImmediateVertex(float x, float y, float z) override {}
    void ImmediateNormal(float x, float y, float z) override {}
    void ImmediateColor(float r, float g, float b, float a) override {}
    void ImmediateTexCoordAllUnits(float x, float y, float z) override {}
    void ImmediateTexCoord(int unit, float x, float y, float z) override {}
    void ImmediateBegin(ImmediatePrimitive type) override {}
    void ImmediateEnd() override {}

    // Nothing is ever drawn, so there are no pixels to read: both read-backs report failure and
    // leave the destination untouched, and the caller takes its failure path.
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override { return false; }
    bool ReadTargetIntoImage(ImageView& image, int left, int bottom, int width, int height, int destX, int destY) override
    {
        return false;
    }
    void CopyTargetToSurface(RenderSurface color, RenderSurface depth, int x, int y, int width, int height) override {}

    void PrepareDraw(bool immediateMode) override {}

    bool NeedsPositionForTexGen() override { return false; }
    bool NeedsPositionForTexGenUnit(int unit) override { return false; }
    bool NeedsNormalForTexGen() override { return false; }
    bool NeedsNormalForTexGenUnit(int unit) override { return false; }

    RenderTextureFormat GetDefaultRenderTextureFormat() override { return kRTFormatARGB32; }

private:
    NullTransientVertexBuffer* m_TransientVertexBuffer = nullptr;
};
