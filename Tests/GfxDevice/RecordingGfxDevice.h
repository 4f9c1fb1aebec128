#pragma once
// A GfxDevice for tests: it records what it does as text lines ("SetViewport 0 0 640 480")
// and keeps its state like a real device (matrices, viewport and scissor, the current render
// target, live surfaces with their sizes, uploaded textures, state objects).
//
// State setters record only what they apply, as a device that skips redundant work does:
// a null or unchanged blend, raster, depth or stencil state records nothing; a blend state
// whose object is unchanged but whose alpha reference differs records "SetAlphaTest".
//
// Line formats: the operation's name, then its arguments separated by blanks; ints as
// decimals, floats with %g, bools 0/1, texture IDs by number, surfaces by their serial number
// (0 = null, -1 = not made by this device), matrices as their 16 elements, programs and property sheets as 0/1 (present).

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/GfxDevice/VertexBuffer.h"

class RecordingGfxDevice;

// A render surface of the recording device: its serial number (1, 2, ... in creation order)
// and what it was made with.
struct RecordingRenderSurface : RenderSurfaceBase
{
    int serial = 0;
    bool isColor = true;
    TextureID textureID;
    int width = 0;
    int height = 0;
    int format = 0; // RenderTextureFormat for colour, DepthBufferFormat for depth
    bool cubeMap = false;
    int sizeBytes = 0;
};

// A vertex buffer that keeps the data handed to it in memory and records its draws in the
// device's call list.
class RecordingVBO : public VBO
{
public:
    explicit RecordingVBO(RecordingGfxDevice& device) : m_Device(device) {}
    ~RecordingVBO() override;

    void UpdateVertexData(const VertexBufferData& data) override;
    void UpdateIndexData(const VertexBufferData& data) override;
    void DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool strip, uint32_t triangleCount,
                 uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels, uint32_t uploadedChannels) override;
    void DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip, uint32_t triangleCount,
                           uint32_t lowestVertex, uint32_t vertexEnd, uint32_t vertexCount, uint32_t missingChannels,
                           uint32_t uploadedChannels) override;
    bool MapVertexStream(VertexBufferData& outData) override;
    void UnmapVertexStream() override;
    bool IsVertexBufferLost() const override { return m_Vertices.empty(); }
    bool GetVertexDataSource(VertexBufferData& outData) override;
    bool GetIndexDataSource(VertexBufferData& outData) override;
    void ReleaseIndexDataSource() override;
    int GetRuntimeMemorySize() const override { return int(m_Vertices.size() + m_Indices.size() * sizeof(uint16_t)); }

    // The interleaved vertex bytes and the indices last uploaded.
    const std::vector<uint8_t>& GetVertexBytes() const { return m_Vertices; }
    const std::vector<uint16_t>& GetIndices() const { return m_Indices; }
    int GetStride() const { return m_Stride; }

private:
    RecordingGfxDevice& m_Device;
    VertexBufferData m_Source;
    uint32_t m_ChannelMask = 0;
    int m_Stride = 0;
    int m_VertexCount = 0;
    std::vector<uint8_t> m_Vertices;
    std::vector<uint16_t> m_Indices;
};

class RecordingTransientVertexBuffer : public TransientVertexBuffer
{
public:
    explicit RecordingTransientVertexBuffer(RecordingGfxDevice& device) : m_Device(device) {}

    bool Lock(uint32_t channelMask, int maxVertices, int maxIndices, int primitive, void** outVertices, uint16_t** outIndices) override;
    void Unlock(int vertexCount, int indexCount) override;
    void Draw(const ChannelAssigns& channels, int primitiveCount) override;

    const std::vector<uint8_t>& GetVertexBytes() const { return m_Vertices; }
    const std::vector<uint16_t>& GetIndices() const { return m_Indices; }

private:
    RecordingGfxDevice& m_Device;
    std::vector<uint8_t> m_Vertices;
    std::vector<uint16_t> m_Indices;
    bool m_Drawable = false;
};

class RecordingGfxDevice : public GfxDevice
{
public:
    // usesOpenGLTextureCoords decides the backend projection (see CalculateDeviceProjectionMatrix).
    explicit RecordingGfxDevice(GfxDeviceRenderer renderer = 4, bool usesOpenGLTextureCoords = false, bool usesHalfTexelOffset = false);
    ~RecordingGfxDevice() override;
    // The renderer kind the device reports from now on.
    void SetRendererKind(GfxDeviceRenderer renderer) { m_Renderer = renderer; }

    // ---- Recording ----
    const std::vector<std::string>& GetCalls() const { return m_Calls; }
    void ClearCalls() { m_Calls.clear(); }
    // The last line, or "" when none.
    std::string LastCall() const { return m_Calls.empty() ? std::string() : m_Calls.back(); }
    // Lines that start with prefix.
    int CountCalls(const std::string& prefix) const;
    void Record(std::string line) { m_Calls.push_back(std::move(line)); }

    // ---- Failure injection ----
    // Makes IsDeviceUsable answer false (a lost device).
    void SetDeviceLost(bool lost) { m_DeviceLost = lost; }

    // ---- Inspection ----
    int GetLiveSurfaceCount() const { return int(m_Surfaces.size()); }
    int GetLiveVBOCount() const { return m_LiveVBOs; }
    bool IsInsideFrame() const { return m_InsideFrame; }
    const GfxFogParams& GetFog() const { return m_Fog; }
    size_t GetBlendStateCount() const { return m_BlendStates.size(); }
    size_t GetDepthStateCount() const { return m_DepthStates.size(); }
    size_t GetStencilStateCount() const { return m_StencilStates.size(); }
    size_t GetRasterStateCount() const { return m_RasterStates.size(); }
    void NoteVBODestroyed() { --m_LiveVBOs; }

    // ---- GfxDevice ----
    void InvalidateState() override;
    void InvalidateMaterialState() override;
    void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) override;
    void SetProjectionFlip(bool flip) override;
    bool GetProjectionFlip() override { return m_ProjectionFlip; }
    void SetBlendState(const DeviceBlendState* state, float alphaRef) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetReverseBackfacing(bool reverse) override;
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix, bool unused) override;
    void GetWorldViewMatrix(Matrix4x4f& outMatrix) override;
    const Matrix4x4f& GetWorldMatrix() override { return m_World; }
    const Matrix4x4f& GetViewMatrix() override { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() override { return m_Projection; }
    const Matrix4x4f& GetBackendProjectionMatrix() override { return m_BackendProjection; }
    void SetNormalizationMode(int scaleKind, bool invertWinding) override;
    void SetFixedFunctionLighting(bool on, bool separateSpecular, int colorMaterial) override;
    void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4], float shininess) override;
    void SetColor(const float color[4]) override;
    void SetViewport(int x, int y, int width, int height) override;
    void GetViewport(int values[4]) override;
    void SetScissorRect(int x, int y, int width, int height) override;
    void DisableScissor() override;
    bool IsScissorEnabled() override { return m_ScissorEnabled; }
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
    RenderSurface GetCurrentColorSurface() override { return m_CurrentColor; }
    RenderSurface GetCurrentDepthSurface() override { return m_CurrentDepth; }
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
    void BeginFrame() override;
    void EndFrame() override;
    bool IsOutsideFrame() override { return !m_InsideFrame; }
    void PresentFrame() override;
    bool IsDeviceUsable() override { return !m_DeviceLost; }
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
    bool NeedsPositionForTexGen() override { return false; }
    bool NeedsPositionForTexGenUnit(int unit) override { return false; }
    bool NeedsNormalForTexGen() override { return false; }
    bool NeedsNormalForTexGenUnit(int unit) override { return false; }

private:
    RecordingRenderSurface* FindSurface(RenderSurface surface) const;
    // The surface's serial; 0 for null, -1 for a surface this device does not own.
    int GetSurfaceSerial(RenderSurface surface) const;
    void RecordUpload(const char* name, TextureID texture, const std::string& arguments);

    std::vector<std::string> m_Calls;
    bool m_DeviceLost = false;
    bool m_InsideFrame = false;
    bool m_ProjectionFlip = false;
    bool m_ScissorEnabled = false;
    int m_Viewport[4] = {0, 0, 0, 0};
    int m_Scissor[4] = {0, 0, 0, 0};
    Matrix4x4f m_World = Matrix4x4f::identity;
    Matrix4x4f m_View = Matrix4x4f::identity;
    Matrix4x4f m_Projection = Matrix4x4f::identity;
    Matrix4x4f m_BackendProjection = Matrix4x4f::identity;
    GfxFogParams m_Fog;
    bool m_VertexProgramBound = false;
    bool m_FragmentProgramBound = false;

    int m_NextSurfaceSerial = 1;
    std::vector<std::unique_ptr<RecordingRenderSurface>> m_Surfaces;
    RenderSurface m_CurrentColor;
    RenderSurface m_CurrentDepth;

    std::set<int> m_ValidTextures;
    std::set<int*> m_Stages; // live fixed-function stage handles (each holds the stage count)
    std::unique_ptr<RecordingTransientVertexBuffer> m_TransientVB;
    int m_LiveVBOs = 0;
};
