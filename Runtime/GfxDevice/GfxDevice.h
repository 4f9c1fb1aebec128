#pragma once
// The drawing device: the one abstract interface through which textures, shaders, the render
// loop, meshes and the GUI reach the graphics hardware. Exactly one device exists at a time;
// device creation installs it and GetGfxDevice reaches it. Back-ends derive from GfxDevice and
// implement its virtual operations; the base implements the few that are shared (state object
// creation, SetRenderTarget, IsTargetSizeSupported, texture IDs, vertex buffer deletion, the two
// reserved slots and the default render-texture format).
//
// The order of the virtual operations is fixed; do not insert new virtual operations.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

// Renderer kinds a device reports: the GfxDeviceKind values of
// PlatformDependent/WinPlayer/PlayerCommandLine.h (0 OpenGL, 1 Direct3D 9, 2 Direct3D 11,
// 4 null, 7 OpenGL ES 1.1, 8 OpenGL ES 2.0, 10 OpenGL ES 2.0 on desktop).
typedef int GfxDeviceRenderer;

enum ClearFlags
{
    kGfxClearColor = 1,
    kGfxClearDepth = 2,
    kGfxClearStencil = 4,
    kGfxClearDepthStencil = kGfxClearDepth | kGfxClearStencil,
    kGfxClearAll = kGfxClearColor | kGfxClearDepth | kGfxClearStencil
};

// Disabled maps to always for depth and stencil and switches alpha testing off.
enum CompareFunction
{
    kFuncDisabled = 0,
    kFuncNever = 1,
    kFuncLess = 2,
    kFuncEqual = 3,
    kFuncLEqual = 4,
    kFuncGreater = 5,
    kFuncNotEqual = 6,
    kFuncGEqual = 7,
    kFuncAlways = 8,
    kFuncCount = 9
};

enum BlendMode
{
    kBlendZero = 0,
    kBlendOne = 1,
    kBlendDstColor = 2,
    kBlendSrcColor = 3,
    kBlendOneMinusDstColor = 4,
    kBlendSrcAlpha = 5,
    kBlendOneMinusSrcColor = 6,
    kBlendDstAlpha = 7,
    kBlendOneMinusDstAlpha = 8,
    kBlendSrcAlphaSaturate = 9,
    kBlendOneMinusSrcAlpha = 10,
    kBlendCount = 11
};

enum StencilOp
{
    kStencilOpKeep = 0,
    kStencilOpZero = 1,
    kStencilOpReplace = 2,
    kStencilOpIncrSat = 3,
    kStencilOpDecrSat = 4,
    kStencilOpInvert = 5,
    kStencilOpIncrWrap = 6,
    kStencilOpDecrWrap = 7,
    kStencilOpCount = 8
};

enum CullMode
{
    kCullOff = 0,
    kCullFront = 1,
    kCullBack = 2,
    kCullCount = 3
};

enum ColorWriteMask
{
    kColorWriteA = 1,
    kColorWriteB = 2,
    kColorWriteG = 4,
    kColorWriteR = 8,
    kColorWriteAll = 15
};

enum FogMode
{
    kFogDisabled = 0,
    kFogLinear = 1,
    kFogExp = 2,
    kFogExp2 = 3,
    kFogModeCount = 4
};

enum ImmediatePrimitive
{
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3
};

enum ShaderType
{
    kShaderNone = 0,
    kShaderVertex = 1,
    kShaderFragment = 2,
    kShaderTypeCount = 3
};

// Modes 1, 4 and 5 read the vertex normal, 2 and 3 the position; 3 to 5 work in eye space.
enum TexGenMode
{
    kTexGenDisabled = 0,
    kTexGenSphereMap = 1,
    kTexGenObject = 2,
    kTexGenEyeLinear = 3,
    kTexGenCubeReflect = 4,
    kTexGenCubeNormal = 5,
    kTexGenCount = 6
};

// Flags of ReloadGraphicsResources.
enum
{
    kReloadReleaseRenderTextures = 1,
    kReloadShaders = 2,
    kReloadTextures = 4,
    kReloadAll = 7
};

// ---------------------------------------------------------------------------------------------
// State descriptors: plain records of 32-bit words that callers fill and hand to the create
// operations. Two descriptors are the same state when all their words are equal; bool fields
// sit in the first byte of a word whose other bytes stay zero.

struct BlendStateDesc
{
    int32_t srcBlend = kBlendOne;
    int32_t dstBlend = kBlendZero;
    int32_t srcBlendAlpha = kBlendOne;
    int32_t dstBlendAlpha = kBlendZero;
    uint32_t renderTargetWriteMask = kColorWriteAll; // ColorWriteMask; low byte used
    int32_t alphaTest = kFuncDisabled;                // CompareFunction; disabled = no alpha test
    bool alphaToMask = false;                         // no back-end applies it, but it is compared
    uint8_t padAlphaToMask[3] = {};

    // Blending is off when the factors are one, zero, one, zero.
    bool IsBlendingEnabled() const
    {
        return !(srcBlend == kBlendOne && dstBlend == kBlendZero && srcBlendAlpha == kBlendOne && dstBlendAlpha == kBlendZero);
    }
};

struct DepthStateDesc
{
    bool depthWrite = true;
    uint8_t padDepthWrite[3] = {};
    int32_t depthFunc = kFuncLEqual; // CompareFunction
};

struct StencilStateDesc
{
    bool stencilEnable = false;
    uint8_t readMask = 255;
    uint8_t writeMask = 255;
    uint8_t padMasks = 0;
    int32_t stencilFuncFront = kFuncAlways;
    int32_t stencilFailOpFront = kStencilOpKeep;
    int32_t depthFailOpFront = kStencilOpKeep;
    int32_t stencilPassOpFront = kStencilOpKeep;
    int32_t stencilFuncBack = kFuncAlways;
    int32_t stencilFailOpBack = kStencilOpKeep;
    int32_t depthFailOpBack = kStencilOpKeep;
    int32_t stencilPassOpBack = kStencilOpKeep;
};

struct RasterStateDesc
{
    int32_t cullMode = kCullBack;
    int32_t depthBias = 0;
    float slopeScaledDepthBias = 0.0f;
};

static_assert(sizeof(BlendStateDesc) == 28);
static_assert(sizeof(DepthStateDesc) == 8);
static_assert(sizeof(StencilStateDesc) == 36);
static_assert(sizeof(RasterStateDesc) == 12);

// Orders descriptors by an unsigned comparison of their 32-bit words, first word first.
// Descriptors compare equal exactly when all their words are equal.
template <class Desc>
struct StateDescWordLess
{
    bool operator()(const Desc& a, const Desc& b) const
    {
        static_assert(sizeof(Desc) % 4 == 0);
        for (size_t i = 0; i < sizeof(Desc) / 4; ++i)
        {
            uint32_t wa, wb;
            std::memcpy(&wa, reinterpret_cast<const char*>(&a) + i * 4, 4);
            std::memcpy(&wb, reinterpret_cast<const char*>(&b) + i * 4, 4);
            if (wa != wb)
                return wa < wb;
        }
        return false;
    }
};

template <class Desc>
inline bool StateDescEqual(const Desc& a, const Desc& b)
{
    return std::memcmp(&a, &b, sizeof(Desc)) == 0;
}

// Device state objects: each begins with a copy of its descriptor; a back-end derives its own
// object from these and appends the values it converted the descriptor into.
struct DeviceBlendState
{
    BlendStateDesc sourceState;
};

struct DeviceDepthState
{
    DepthStateDesc sourceState;
};

struct DeviceStencilState
{
    StencilStateDesc sourceState;
};

struct DeviceRasterState
{
    RasterStateDesc sourceState;
};

// The device's store of state objects of one kind: one object per distinct descriptor, kept
// until the device goes away, so callers may keep the returned pointers.
template <class Desc, class State>
class DeviceStateMap
{
public:
    DeviceStateMap() = default;
    DeviceStateMap(const DeviceStateMap&) = delete;
    DeviceStateMap& operator=(const DeviceStateMap&) = delete;

    State* Find(const Desc& desc) const
    {
        auto it = m_States.find(desc);
        return it == m_States.end() ? nullptr : it->second.get();
    }

    // The object for desc; when there is none, makes a Derived (a State or a class derived from
    // it), copies desc into it, lets init convert it and keeps it.
    template <class Derived = State, class Init>
    State* FindOrCreate(const Desc& desc, Init&& init)
    {
        if (State* existing = Find(desc))
            return existing;
        Derived* created = new Derived();
        created->sourceState = desc;
        init(*created);
        auto inserted = m_States.emplace(desc, Owned(created, [](State* s) { delete static_cast<Derived*>(s); }));
        return inserted.first->second.get();
    }

    State* FindOrCreate(const Desc& desc)
    {
        return FindOrCreate<State>(desc, [](State&) {});
    }

    size_t size() const { return m_States.size(); }

    template <class Fn>
    void ForEach(Fn&& fn) const
    {
        for (const auto& entry : m_States)
            fn(*entry.second);
    }

private:
    typedef std::unique_ptr<State, void (*)(State*)> Owned;
    std::map<Desc, Owned, StateDescWordLess<Desc>> m_States;
};

// ---------------------------------------------------------------------------------------------
// Records passed to lighting and fog.

struct GfxLight
{
    Vector4f position;      // world space; directional lights: the direction it shines in, w 0
    Vector4f spotDirection; // xyz; w unused
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float range = 0.0f;
    float quadAtten = 0.0f;
    float spotAngle = -1.0f; // degrees; -1 = not a spot light
    int type = 0;            // kLightDirectional for a directional light

    enum
    {
        kLightDirectional = 1
    };
};

struct GfxFogParams
{
    int mode = kFogDisabled; // FogMode
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float start = 0.0f;
    float end = 0.0f;
    float density = 0.0f;
};

// ---------------------------------------------------------------------------------------------
// Render surfaces: opaque handles to colour or depth surfaces. Each back-end derives its own
// surface object from RenderSurfaceBase. A null colour plus null depth pair is the back buffer.

struct RenderSurfaceBase
{
};

struct RenderSurface
{
    RenderSurfaceBase* object = nullptr;

    constexpr RenderSurface() = default;
    constexpr explicit RenderSurface(RenderSurfaceBase* o) : object(o) {}
    constexpr bool IsValid() const { return object != nullptr; }
    friend constexpr bool operator==(RenderSurface a, RenderSurface b) { return a.object == b.object; }
    friend constexpr bool operator!=(RenderSurface a, RenderSurface b) { return a.object != b.object; }
};

// Opaque handle to the fixed-function texture stages a back-end made for one pass.
struct FixedFunctionStagesHandle
{
    void* object = nullptr;

    constexpr FixedFunctionStagesHandle() = default;
    constexpr explicit FixedFunctionStagesHandle(void* o) : object(o) {}
    constexpr bool IsValid() const { return object != nullptr; }
};

// ---------------------------------------------------------------------------------------------
// Statistics.

// Per-frame counters. Drawing code touches them only while GfxDevice::IsFrameStatisticsEnabled.
struct DeviceFrameStatistics
{
    int32_t drawCalls = 0;
    int32_t triangles = 0;
    int32_t vertices = 0;
    int32_t vertexProgramChanges = 0;
    int32_t vertexProgramSameBinds = 0; // binds of the program already bound
    int32_t fragmentProgramChanges = 0;
    int32_t fragmentProgramSameBinds = 0;
    int32_t textureChanges = 0;
    int32_t textureSameBinds = 0;
    int32_t renderTargetChanges = 0;
    int32_t dynamicVertexBufferLocks = 0;
    int32_t dynamicVertexBufferLockedBytes = 0;
    int32_t dynamicIndexBufferLocks = 0;
    int32_t dynamicIndexBufferLockedBytes = 0;
    int32_t batchedDrawCalls = 0;  // batches drawn
    int32_t batchedObjects = 0;    // objects drawn in them
    int32_t batchedTriangles = 0;
    int32_t batchedVertices = 0;
    int64_t cameraClearTicks = 0;  // time spent in camera clears
    int64_t batchingTicks = 0;     // time spent building batches
    int32_t shadowCasters = 0;     // casters drawn into shadow maps

    void AddDrawCall(int tris, int verts)
    {
        ++drawCalls;
        triangles += tris;
        vertices += verts;
    }
    void AddBatch(int objects, int64_t ticks, int tris, int verts)
    {
        ++batchedDrawCalls;
        batchedObjects += objects;
        batchingTicks += ticks;
        batchedTriangles += tris;
        batchedVertices += verts;
    }
    // Zeroes every counter; the player loop calls it once per frame.
    void ResetFrame() { *this = DeviceFrameStatistics(); }

    bool operator==(const DeviceFrameStatistics&) const = default;
};

struct DeviceMemoryStatistics
{
    int32_t screenWidth = 64;
    int32_t screenHeight = 64;
    int32_t screenAntiAliasing = 0;
    int32_t screenBytes = 49152;
    int32_t renderTextureBytes = 0;

    // Stores the screen size and samples; screen bytes = width * height *
    // ((colorBytes + depthBytes) * max(samples, 1) + frontBufferBytes).
    void ComputeScreenMemory(int width, int height, int colorBytes, int depthBytes, int frontBufferBytes, int samples);
};

// ---------------------------------------------------------------------------------------------

class GfxDevice
{
public:
    GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // Base part of every device: renderer kind and conventions, set by the back-end constructor.
    GfxDeviceRenderer GetRenderer() const { return m_Renderer; }
    // True for the OpenGL family: clip-space depth -1..1, no y flip.
    bool UsesOpenGLTextureCoords() const { return m_UsesOpenGLTextureCoords; }
    // True only for Direct3D 9: pixel centres sit on integer coordinates.
    bool UsesHalfTexelOffset() const { return m_UsesHalfTexelOffset; }
    // -1 means no limit.
    int GetMaxBufferedFrames() const { return m_MaxBufferedFrames; }
    // Clamps to -1..10.
    void SetMaxBufferedFrames(int frames);

    BuiltinShaderParamValues& GetBuiltinParamValues() { return m_BuiltinParamValues; }
    const BuiltinShaderParamValues& GetBuiltinParamValues() const { return m_BuiltinParamValues; }
    // The GL-state matrix binding table in force for a shader type (none, vertex, fragment).
    // An invalid type answers the default table.
    const BuiltinMatrixBindingTable& GetBuiltinMatrixBindings(ShaderType type) const
    {
        return (type >= 0 && type < kShaderTypeCount) ? *m_BuiltinMatrixBindings[type] : m_DefaultBuiltinMatrixBindings;
    }
    // A bound program installs its own table; null goes back to the default table.
    void SetBuiltinMatrixBindings(ShaderType type, const BuiltinMatrixBindingTable* table);
    const BuiltinMatrixBindingTable& GetDefaultBuiltinMatrixBindings() const { return m_DefaultBuiltinMatrixBindings; }

    DeviceFrameStatistics& GetFrameStats() { return m_FrameStats; }
    bool IsFrameStatisticsEnabled() const { return m_FrameStatsEnabled; }
    void SetFrameStatisticsEnabled(bool enabled) { m_FrameStatsEnabled = enabled; }
    DeviceMemoryStatistics& GetMemoryStats() { return m_MemoryStats; }
    const DeviceMemoryStatistics& GetMemoryStats() const { return m_MemoryStats; }

    // ---- Virtual operations, in their fixed order ----

    // The base part releases the state objects.
    virtual ~GfxDevice();

    // Forgets every cached piece of device state so that the next setter re-applies it.
    virtual void InvalidateState() = 0;
    // Forgets cached state that depends on the material (only OpenGL ES 1.x does work).
    virtual void InvalidateMaterialState() = 0;

    virtual void Clear(uint32_t clearFlags, const float color[4], float depth, int stencil) = 0;
    virtual void SetProjectionFlip(bool flip) = 0;
    virtual bool GetProjectionFlip() = 0;

    // The device's object for an equal descriptor, else a new one that is kept for the device's
    // lifetime. The base versions keep plain objects (no converted values).
    virtual DeviceBlendState* CreateBlendState(const BlendStateDesc& state);
    virtual DeviceDepthState* CreateDepthState(const DepthStateDesc& state);
    virtual DeviceStencilState* CreateStencilState(const StencilStateDesc& state);
    virtual DeviceRasterState* CreateRasterState(const RasterStateDesc& state);

    // A null object does nothing; the same object (and reference) as last time does nothing.
    virtual void SetBlendState(const DeviceBlendState* state, float alphaRef) = 0;
    virtual void SetRasterState(const DeviceRasterState* state) = 0;
    virtual void SetDepthState(const DeviceDepthState* state) = 0;
    virtual void SetStencilState(const DeviceStencilState* state, int stencilRef) = 0;

    virtual void SetReverseBackfacing(bool reverse) = 0;

    virtual void SetWorldMatrix(const Matrix4x4f& matrix) = 0;
    // Also resets the world matrix to identity.
    virtual void SetViewMatrix(const Matrix4x4f& matrix) = 0;
    // An OpenGL-convention projection; the device derives its own form. The flag is not read.
    virtual void SetProjectionMatrix(const Matrix4x4f& matrix, bool unused) = 0;
    // World, then view.
    virtual void GetWorldViewMatrix(Matrix4x4f& outMatrix) = 0;
    virtual const Matrix4x4f& GetWorldMatrix() = 0;
    virtual const Matrix4x4f& GetViewMatrix() = 0;
    // As set.
    virtual const Matrix4x4f& GetProjectionMatrix() = 0;
    // As the device uses it.
    virtual const Matrix4x4f& GetBackendProjectionMatrix() = 0;

    // scaleKind: 0 no scale, 2 uniform, 4 non-uniform; invertWinding swaps front and back faces.
    virtual void SetNormalizationMode(int scaleKind, bool invertWinding) = 0;
    // colorMaterial: which material colour the vertex colour replaces (0 none).
    virtual void SetFixedFunctionLighting(bool on, bool separateSpecular, int colorMaterial) = 0;
    // shininess is clamped to 0..1.
    virtual void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4], float shininess) = 0;
    // The constant colour of fixed-function passes.
    virtual void SetColor(const float color[4]) = 0;

    virtual void SetViewport(int x, int y, int width, int height) = 0;
    virtual void GetViewport(int values[4]) = 0;
    // Also enables scissoring.
    virtual void SetScissorRect(int x, int y, int width, int height) = 0;
    virtual void DisableScissor() = 0;
    virtual bool IsScissorEnabled() = 0;
    virtual void GetScissorRect(int values[4]) = 0;

    // An invalid handle means the combination cannot be done on this device.
    virtual FixedFunctionStagesHandle CreateFixedFunctionStages(int count, const Tintwork::TextureStage* stages, const Tintwork::PropertySheet* props,
                                                                bool hasVertexColorOrLighting, bool separateSpecular) = 0;
    virtual void DeleteFixedFunctionStages(FixedFunctionStagesHandle& handle) = 0;
    virtual void ApplyFixedFunctionStages(FixedFunctionStagesHandle handle, const Tintwork::PropertySheet* props) = 0;

    virtual void SetTexture(int unit, TextureID texture, TextureDimension dim) = 0;
    // filter: 0 point, 1 bilinear, 2 trilinear; wrap: 0 repeat, 1 clamp.
    virtual void SetTextureParams(TextureID texture, TextureDimension dim, int filter, int wrap, int anisoLevel, bool hasMipMap) = 0;
    virtual void SetTextureBias(int unit, float bias) = 0;
    virtual void SetTextureTransform(int unit, TextureDimension dim, TexGenMode texGen, bool identity, const Matrix4x4f& matrix) = 0;

    // Null programs mean fixed function.
    virtual void SetShaders(const Tintwork::SubProgram* vertex, const Tintwork::SubProgram* fragment, const Tintwork::PropertySheet* props) = 0;
    virtual bool IsProgramBound(ShaderType type) = 0;
    // Drops a program from the device's records before it is freed.
    virtual void ForgetProgram(GpuProgram* program) = 0;

    // Switches off the fixed-function lights from startLight on.
    virtual void DisableLights(int startLight) = 0;
    virtual void SetLight(int light, const GfxLight& data) = 0;
    virtual void SetAmbient(const float ambient[4]) = 0;
    virtual void EnableFog(const GfxFogParams& fog) = 0;
    virtual void DisableFog() = 0;

    virtual VBO* CreateVertexBuffer() = 0;
    // Deletes the buffer (one body for every back-end).
    virtual void DeleteVertexBuffer(VBO* vbo);
    // Made on first use.
    virtual TransientVertexBuffer* GetTransientVertexBuffer() = 0;

    // Surfaces: outSizeBytes receives the size that the caller hands back to DestroySurface.
    // Back-ends add created sizes to the memory statistics (AddRenderSurfaceBytes) and remove
    // destroyed ones (RemoveRenderSurfaceBytes). Texture ID 0: the surface is not sampled.
    virtual RenderSurface CreateColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format, bool powerOfTwo, bool cubeMap,
                                             bool mipMap, int& outSizeBytes) = 0;
    // depthFormat: DepthBufferFormat.
    virtual RenderSurface CreateDepthSurface(TextureID textureID, int width, int height, int depthFormat, bool powerOfTwo, bool shadowMap,
                                             int& outSizeBytes) = 0;
    // Frees the surface and clears the handle.
    virtual void DestroySurface(RenderSurface& surface, int sizeBytes) = 0;
    // Calls SetRenderTargetFace with the first three arguments; flags are not used.
    virtual bool SetRenderTarget(RenderSurface color, RenderSurface depth, int face, int flags);
    // Makes the pair current (null pair = back buffer); true when the target changed.
    virtual bool SetRenderTargetFace(RenderSurface color, RenderSurface depth, int face) = 0;
    virtual RenderSurface GetCurrentColorSurface() = 0;
    virtual RenderSurface GetCurrentDepthSurface() = 0;
    // True when both sides are at most the maximum render-texture size; the last two are ignored.
    virtual bool IsTargetSizeSupported(int width, int height, int unused1, int unused2);

    // Reserved slots: nothing calls them.
    virtual void ReservedNoOp(int unused1, int unused2);
    virtual int ReservedReturnsZero(int unused);

    // The next ID of an atomic counter, first 1. Safe from any thread.
    virtual TextureID CreateTextureID();
    virtual void UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* srcData, int width, int height, TextureFormat format,
                                 int mipCount, bool newOrResized, int mipLevelsToSkip, int usageMode) = 0;
    virtual void UploadTexture2DRegion(TextureID texture, const uint8_t* srcData, int mipLevel, int x, int y, int width, int height, TextureFormat format) = 0;
    virtual void UploadTextureCube(TextureID texture, const uint8_t* srcData, int faceDataSize, int size, TextureFormat format, int mipCount,
                                   bool forceRecreate) = 0;
    virtual void UploadTexture3D(TextureID texture, const uint8_t* srcData, int width, int height, int depth, TextureFormat format, int mipCount,
                                 bool forceRecreate) = 0;
    virtual bool IsTextureValid(TextureID texture) = 0;
    virtual void DeleteTexture(TextureID texture) = 0;

    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual bool IsOutsideFrame() = 0;
    virtual void PresentFrame() = 0;
    // False while the device is lost.
    virtual bool IsDeviceUsable() = 0;
    virtual void WaitForGPU() = 0;

    virtual void ImmediateVertex(float x, float y, float z) = 0;
    virtual void ImmediateNormal(float x, float y, float z) = 0;
    virtual void ImmediateColor(float r, float g, float b, float a) = 0;
    virtual void ImmediateTexCoordAllUnits(float x, float y, float z) = 0;
    virtual void ImmediateTexCoord(int unit, float x, float y, float z) = 0;
    virtual void ImmediateBegin(ImmediatePrimitive type) = 0;
    virtual void ImmediateEnd() = 0;

    // 8-bit RGBA pixels, bottom row first.
    virtual bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) = 0;
    virtual bool ReadTargetIntoImage(ImageView& image, int left, int bottom, int width, int height, int destX, int destY) = 0;
    virtual void CopyTargetToSurface(RenderSurface color, RenderSurface depth, int x, int y, int width, int height) = 0;

    // Called by vertex buffers right before each draw.
    virtual void PrepareDraw(bool immediateMode) = 0;

    virtual bool NeedsPositionForTexGen() = 0;
    virtual bool NeedsPositionForTexGenUnit(int unit) = 0;
    virtual bool NeedsNormalForTexGen() = 0;
    virtual bool NeedsNormalForTexGenUnit(int unit) = 0;

    // What kRTFormatDefault stands for; ARGB32 in the base.
    virtual RenderTextureFormat GetDefaultRenderTextureFormat();

protected:
    // Memory statistics of render surfaces, for the back-ends' surface operations.
    void AddRenderSurfaceBytes(int bytes) { m_MemoryStats.renderTextureBytes += bytes; }
    // Only for a non-null handle.
    void RemoveRenderSurfaceBytes(RenderSurface surface, int bytes)
    {
        if (surface.IsValid())
            m_MemoryStats.renderTextureBytes -= bytes;
    }

    // Redundancy tracking for the state setters: what a setter must apply given the last
    // object and reference it applied. ForgetTrackedStates makes the next call apply all.
    enum StateApply
    {
        kApplyNothing = 0,
        kApplyReferenceOnly = 1, // same object, different reference value
        kApplyAll = 2
    };
    StateApply TrackBlendState(const DeviceBlendState* state, float alphaRef);
    bool TrackRasterState(const DeviceRasterState* state);
    bool TrackDepthState(const DeviceDepthState* state);
    StateApply TrackStencilState(const DeviceStencilState* state, int stencilRef);
    void ForgetTrackedStates();
    const DeviceBlendState* GetTrackedBlendState() const { return m_TrackedBlend; }
    const DeviceRasterState* GetTrackedRasterState() const { return m_TrackedRaster; }
    const DeviceDepthState* GetTrackedDepthState() const { return m_TrackedDepth; }
    const DeviceStencilState* GetTrackedStencilState() const { return m_TrackedStencil; }

    GfxDeviceRenderer m_Renderer = -1;
    bool m_UsesOpenGLTextureCoords = false;
    bool m_UsesHalfTexelOffset = false;
    int m_MaxBufferedFrames = -1;

    BuiltinShaderParamValues m_BuiltinParamValues;
    BuiltinMatrixBindingTable m_DefaultBuiltinMatrixBindings;
    const BuiltinMatrixBindingTable* m_BuiltinMatrixBindings[kShaderTypeCount];

    DeviceFrameStatistics m_FrameStats;
    bool m_FrameStatsEnabled = false;
    DeviceMemoryStatistics m_MemoryStats;

    std::atomic<int> m_TextureIDCounter{0};

    DeviceStateMap<BlendStateDesc, DeviceBlendState> m_BlendStates;
    DeviceStateMap<DepthStateDesc, DeviceDepthState> m_DepthStates;
    DeviceStateMap<StencilStateDesc, DeviceStencilState> m_StencilStates;
    DeviceStateMap<RasterStateDesc, DeviceRasterState> m_RasterStates;

private:
    const DeviceBlendState* m_TrackedBlend = nullptr;
    float m_TrackedAlphaRef = 0.0f;
    const DeviceRasterState* m_TrackedRaster = nullptr;
    const DeviceDepthState* m_TrackedDepth = nullptr;
    const DeviceStencilState* m_TrackedStencil = nullptr;
    int m_TrackedStencilRef = 0;
};

// The current device. Only valid while IsGfxDevicePresent.
GfxDevice& GetGfxDevice();
bool IsGfxDevicePresent();
// Installs the current device (device creation); null clears it without deleting. When the device
// changes, the shader system first lets go of what the outgoing device made for it (while that one
// is still current) and builds its shaders again on the incoming one.
void SetGfxDevice(GfxDevice* device);
// Deletes the current device (after the shader system let go of it) and clears the global.
void DestroyGfxDevice();

// Turns an OpenGL-convention projection into the device's form, in place. Nothing happens for
// OpenGL conventions; otherwise flipY negates the second row, and the third row becomes half
// itself plus half the fourth (depth -1..1 becomes 0..1).
void CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool usesOpenGLTextureCoords, bool flipY);

// Depth bits to DepthBufferFormat: 0 when bits <= 0, 1 when bits <= 16, else 2.
int DepthBitsToDepthFormat(int bits);

// Makes the subsystems give up or re-create their device resources; flags are the kReload* bits.
void ReloadGraphicsResources(int flags);
