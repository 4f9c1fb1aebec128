// The lifecycle side of the Direct3D 9 device: construction, frames with their throttling
// queries, presentation, the lost device and its recovery, state invalidation, immediate mode,
// clearing and read-back; and the back-end's creation.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "PlatformDependent/WinPlayer/DisplayModes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d9/D3D9Caps.h"
#include "Runtime/GfxDevice/d3d9/D3D9Context.h"
#include "Runtime/GfxDevice/d3d9/D3D9Lost.h"
#include "Runtime/GfxDevice/d3d9/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d9/CombinerD3D9.h"
#include "Runtime/GfxDevice/d3d9/FixedFunctionD3D9.h"
#include "Runtime/GfxDevice/d3d9/RenderTextureD3D9.h"
#include "Runtime/GfxDevice/d3d9/TexturesD3D9.h"
#include "Runtime/GfxDevice/d3d9/VBOD3D9.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// EndFrame, PresentFrame and InvalidateState leave out their device calls while this is set;
// BeginFrame uses it to start the recovery.
bool gDeviceLost = false;

template <class T>
void SafeReleaseFrame(T*& object)
{
    if (object != nullptr)
    {
        object->Release();
        object = nullptr;
    }
}
}

void SetD3D9DeviceLost(bool lost)
{
    gDeviceLost = lost;
}

bool IsD3D9DeviceLost()
{
    return gDeviceLost;
}

GfxDeviceD3D9::GfxDeviceD3D9()
{
    m_Textures = new TexturesD3D9();
    m_ImmediateQuadIndices.resize(size_t(kD3D9ImmediateQuads) * 6);
    // Quad q owns vertices 4q to 4q + 3 and becomes two triangles that share its first corner: q =
    // 1 gives 5, 6, 4 and 6, 7, 4. The indices are 16 bits wide, so kD3D9ImmediateQuads must not
    // exceed 16384.
    for (int q = 0; q < kD3D9ImmediateQuads; ++q)
    {
        const uint16_t v = uint16_t(q * 4);
        const uint16_t quad[6] = {uint16_t(v + 1), uint16_t(v + 2), v, uint16_t(v + 2), uint16_t(v + 3), v};
        std::memcpy(&m_ImmediateQuadIndices[size_t(q) * 6], quad, sizeof(quad));
    }
    // Must come before InvalidateState, which makes no device calls while the flag is set.
    gDeviceLost = false;
    m_Projection.SetIdentity();
    InvalidateState();
    m_FrameStats.ResetFrame();
    m_UsesOpenGLTextureCoords = false;
    m_Renderer = 1;
    m_UsesHalfTexelOffset = true;
    m_MaxBufferedFrames = -1;
}

// Objects made from the device are released before the device itself, and that before UnloadD3D9.
// The display hooks are emptied at the end, so that no callback of this back-end stays installed.
GfxDeviceD3D9::~GfxDeviceD3D9()
{
    ReleaseSharedCustomIndexBuffer();
    for (IDirect3DQuery9* query : m_FrameQueries)
        query->Release();
    m_FrameQueries.clear();
    delete m_Transient;
    m_Transient = nullptr;
    SafeReleaseFrame(m_ImmediateDeclaration);
    m_Declarations.ReleaseAll();
    delete m_Textures;
    m_Textures = nullptr;
    ReleaseD3D9CombinerShaders();
    ReleaseFixedFunctionVertexShaders();
    CleanupD3DDevice();
    UnloadD3D9();
    GetD3DDisplayHooks() = D3DDisplayHooks();
}

// Puts the cached state back to its defaults without calling the device; of m_State, only
// textureFactor is carried over.
void GfxDeviceD3D9::ResetRenderStateCaches()
{
    const DWORD factor = m_State.textureFactor;
    m_State = D3D9DeviceState();
    m_State.textureFactor = factor;
    for (D3D9TextureUnit& unit : m_Units)
        unit = D3D9TextureUnit();
    m_SoftwareVP = false;
    m_NeedsSoftwareVP = 0;
}

// Brings the caches and the device back to one known state. The caches are reset even when the
// device is absent or lost and only the device calls are left out, so this can run before a device
// exists.
void GfxDeviceD3D9::InvalidateState()
{
    IDirect3DDevice9* device = GetD3DDevice();
    InvalidateD3D9FixedFunctionState(gDeviceLost ? nullptr : device, m_FF, m_FFPrevious);
    m_UnitsInUse = 0; // the key's unit count starts again from 0
    ResetRenderStateCaches();
    if (device != nullptr && !gDeviceLost)
    {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        // Set after ResetRenderStateCaches, which replaces the whole m_State and would drop the
        // index again.
        m_State.cullIndex = kCullBack;
        ApplyCullTable();
        if (IsD3D9MixedVertexProcessing())
            device->SetSoftwareVertexProcessing(false);
        device->SetRenderState(D3DRS_LOCALVIEWER, 1);
    }
    m_BoundVertexShader = nullptr;
    m_BoundPixelShader = nullptr;
    m_LastCombinerId = 0;
    m_ImmediateVertices.clear();
    m_ImmediateCurrent = ImmediateVertexD3D9();
    // No finite value equals -infinity, so spoiling the first component is enough to make a
    // comparison with the cached register fail.
    for (auto& r : m_VertexConstants)
        r[0] = -INFINITY;
    for (auto& r : m_PixelConstants)
        r[0] = -INFINITY;
    m_CurrentBlend = nullptr;
    m_CurrentDepthState = nullptr;
    m_CurrentStencil = nullptr;
    m_CurrentRaster = nullptr;
}

VBO* GfxDeviceD3D9::CreateVertexBuffer()
{
    return new D3D9VBO();
}

// Created on first use, and again after ReleaseDefaultPoolResources has deleted it, so a pointer
// from here must not be kept across a device reset.
TransientVertexBuffer* GfxDeviceD3D9::GetTransientVertexBuffer()
{
    if (m_Transient == nullptr)
        m_Transient = new D3D9TransientVertexBuffer();
    return m_Transient;
}

// The list does not own its entries. A buffer has to unregister before it is destroyed, because
// ReleaseDefaultPoolResources calls each entry.
void GfxDeviceD3D9::RegisterDynamicVBO(D3D9VBO* vbo)
{
    m_DynamicVBOs.push_back(vbo);
}

void GfxDeviceD3D9::UnregisterDynamicVBO(D3D9VBO* vbo)
{
    m_DynamicVBOs.remove(vbo);
}

void GfxDeviceD3D9::ReleaseSharedCustomIndexBuffer()
{
    SafeReleaseFrame(m_CustomIndices.buffer);
    m_CustomIndices.size = 0;
    m_CustomIndices.offset = 0;
}

// Direct3D 9 refuses to reset a device while default-pool resources are alive, so this has to run
// before a reset. The transient buffer and the queries are made again when next needed; the
// dynamic vertex buffers stay registered.
void GfxDeviceD3D9::ReleaseDefaultPoolResources()
{
    delete m_Transient;
    m_Transient = nullptr;
    for (IDirect3DQuery9* query : m_FrameQueries)
        query->Release();
    m_FrameQueries.clear();
    for (D3D9VBO* vbo : m_DynamicVBOs)
        vbo->ReleaseBufferForReset();
    ReleaseSharedCustomIndexBuffer();
}

void GfxDeviceD3D9::BeginFrame()
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr)
        return;
    if (gDeviceLost)
    {
        // A lost device comes back in steps. While it cannot be reset yet, the test fails and the
        // frame is skipped. On D3DERR_DEVICENOTRESET the resources are released, the device is
        // reset and this frame is skipped too. Once the test succeeds, the back buffer is fetched
        // again, the flag is cleared and drawing resumes in the same call.
        HRESULT hr = device->TestCooperativeLevel();
        if (hr == D3DERR_DEVICENOTRESET)
        {
            ReleaseDefaultPoolResources();
            ReloadGraphicsResources(kReloadReleaseRenderTextures);
            ResetD3D9Device();
            InvalidateState();
            return;
        }
        if (FAILED(hr))
            return;
        ReacquireBackbufferD3D();
        gDeviceLost = false;
        ResetRenderStateCaches();
    }
    device->BeginScene();
    SetD3D9InScene(true);
}

void GfxDeviceD3D9::EndFrame()
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (gDeviceLost || device == nullptr)
        return;
    device->EndScene();
    SetD3D9InScene(false);
    // Limits how far the CPU runs ahead: each frame ends with an event query, and the loop below
    // waits on the oldest until fewer than n are pending. With n = 2 one frame may still be
    // pending on return; with n = 1 or 0 even the frame just ended is waited for. A negative n
    // turns this off.
    const int n = m_MaxBufferedFrames;
    if (n < 0)
        return;
    IDirect3DQuery9* query = nullptr;
    if (SUCCEEDED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) && query != nullptr)
    {
        if (FAILED(query->Issue(D3DISSUE_END)))
            query->Release();
        else
            m_FrameQueries.push_back(query);
    }
    while (!m_FrameQueries.empty() && int(m_FrameQueries.size()) >= n)
    {
        IDirect3DQuery9* oldest = m_FrameQueries.front();
        for (;;)
        {
            // S_FALSE means that the GPU has not reached the query yet. The flush flag gets the
            // query sent to the GPU, without which the loop might never end. An error, such as a
            // lost device, ends the wait just as success does.
            HRESULT hr = oldest->GetData(nullptr, 0, D3DGETDATA_FLUSH);
            if (hr != S_FALSE)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        oldest->Release();
        m_FrameQueries.pop_front();
    }
}

bool GfxDeviceD3D9::IsOutsideFrame()
{
    return !IsD3D9InScene();
}

void GfxDeviceD3D9::PresentFrame()
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (gDeviceLost || device == nullptr)
        return;
    HRESULT hr = device->Present(nullptr, nullptr, nullptr, nullptr);
    // The loss is only noted here; recovery waits for the next BeginFrame.
    if (hr == D3DERR_DEVICELOST || hr == D3DERR_DRIVERINTERNALERROR)
        gDeviceLost = true;
}

bool GfxDeviceD3D9::IsDeviceUsable()
{
    return !gDeviceLost;
}

void GfxDeviceD3D9::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr)
        return;
    // Direct3D 9 fails the Clear when a flag names a depth or stencil buffer that is not there, so
    // such flags are removed first. Asking for color, depth and stencil with a D3DFMT_D16 buffer
    // leaves color and depth.
    const D3D9DepthState& depthState = GetD3D9DepthState();
    if (!depthState.hasDepthBuffer)
        clearFlags &= ~uint32_t(kGfxClearDepthStencil);
    if (!IsColorTargetRenderable())
        clearFlags &= ~uint32_t(kGfxClearColor);
    if (GetStencilBitsD3D(depthState.depthFormat) <= 0)
        clearFlags &= ~uint32_t(kGfxClearStencil);
    DWORD flags = 0;
    if (clearFlags & kGfxClearColor)
        flags |= D3DCLEAR_TARGET;
    if (clearFlags & kGfxClearDepth)
        flags |= D3DCLEAR_ZBUFFER;
    if (clearFlags & kGfxClearStencil)
        flags |= D3DCLEAR_STENCIL;
    if (flags == 0)
        return;
    // With no rectangles passed, the clear covers the current viewport, which can be smaller than
    // the target.
    device->Clear(0, nullptr, flags, ColorToD3DARGB(color), depth, DWORD(stencil));
}

// Only the collected vertices are dropped. m_ImmediateCurrent keeps the last normal, color and
// texture coordinates, so they carry over into the next batch.
void GfxDeviceD3D9::ImmediateBegin(ImmediatePrimitive type)
{
    m_ImmediateKind = type;
    m_ImmediateVertices.clear();
}

void GfxDeviceD3D9::ImmediateVertex(float x, float y, float z)
{
    const size_t count = m_ImmediateVertices.size();
    // A long batch is drawn in pieces, for triangles and quads cut at a whole primitive. If
    // kD3D9ImmediateSplit were 256, quads would split at 256 vertices and triangles at 258, the
    // next multiple of 3. The limit must stay within the kD3D9ImmediateQuads * 4 vertices that the
    // index table covers.
    if (count >= size_t(kD3D9ImmediateSplit) && count % (m_ImmediateKind == kPrimitiveTriangles ? 3 : 4) == 0)
    {
        const int kind = m_ImmediateKind;
        ImmediateEnd();
        ImmediateBegin(ImmediatePrimitive(kind));
    }
    m_ImmediateCurrent.position[0] = x;
    m_ImmediateCurrent.position[1] = y;
    m_ImmediateCurrent.position[2] = z;
    m_ImmediateVertices.push_back(m_ImmediateCurrent);
}

void GfxDeviceD3D9::ImmediateNormal(float x, float y, float z)
{
    m_ImmediateCurrent.normal[0] = x;
    m_ImmediateCurrent.normal[1] = y;
    m_ImmediateCurrent.normal[2] = z;
}

void GfxDeviceD3D9::ImmediateColor(float r, float g, float b, float a)
{
    const float color[4] = {r, g, b, a};
    m_ImmediateCurrent.color = ColorToD3DARGB(color);
}

void GfxDeviceD3D9::ImmediateTexCoordAllUnits(float x, float y, float z)
{
    for (auto& t : m_ImmediateCurrent.texCoords)
    {
        t[0] = x;
        t[1] = y;
        t[2] = z;
    }
}

void GfxDeviceD3D9::ImmediateTexCoord(int unit, float x, float y, float z)
{
    // The eight units match TEXCOORD0 to TEXCOORD7 in the vertex declaration; a bad unit leaves
    // the current vertex unchanged.
    if (unit < 0 || unit > 7)
    {
        ErrorString("Invalid unit for texcoord");
        return;
    }
    m_ImmediateCurrent.texCoords[unit][0] = x;
    m_ImmediateCurrent.texCoords[unit][1] = y;
    m_ImmediateCurrent.texCoords[unit][2] = z;
}

void GfxDeviceD3D9::ImmediateEnd()
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (m_ImmediateVertices.empty() || device == nullptr)
    {
        m_ImmediateVertices.clear();
        return;
    }
    // Made once and kept until the destructor. The offsets must match ImmediateVertexD3D9:
    // position at 0, normal at 12, color at 24, then eight sets of 12 bytes from 28, the last at
    // 112. A vertex thus takes 124 bytes, which kD3D9ImmediateVertexSize has to equal.
    if (m_ImmediateDeclaration == nullptr)
    {
        D3DVERTEXELEMENT9 elements[12];
        elements[0] = {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0};
        elements[1] = {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0};
        elements[2] = {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0};
        for (int n = 0; n < 8; ++n)
            elements[3 + n] = {0, uint16_t(28 + 12 * n), D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TEXCOORD, uint8_t(n)};
        elements[11] = D3DDECL_END_ELEMENT;
        if (FAILED(device->CreateVertexDeclaration(elements, &m_ImmediateDeclaration)))
            m_ImmediateDeclaration = nullptr;
    }
    device->SetVertexDeclaration(m_ImmediateDeclaration);
    PrepareDraw(true);
    const UINT count = UINT(m_ImmediateVertices.size());
    const void* vertices = m_ImmediateVertices.data();
    int primitives = 0;
    // Integer division drops vertices that complete no primitive: 7 vertices make 2 triangles in a
    // list, and 10 make 2 quads, which are 4 indexed triangles. A strip of 5 makes 3 triangles.
    switch (m_ImmediateKind)
    {
    case kPrimitiveTriangles:
        primitives = int(count / 3);
        if (primitives > 0)
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(primitives), vertices, kD3D9ImmediateVertexSize);
        break;
    case kPrimitiveTriangleStrip:
        primitives = count >= 3 ? int(count - 2) : 0;
        if (primitives > 0)
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, UINT(primitives), vertices, kD3D9ImmediateVertexSize);
        break;
    case kPrimitiveQuads:
        primitives = int(count / 4) * 2;
        if (primitives > 0)
            device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, count, UINT(primitives), m_ImmediateQuadIndices.data(), D3DFMT_INDEX16, vertices,
                                           kD3D9ImmediateVertexSize);
        break;
    case kPrimitiveLines:
        primitives = int(count / 2);
        if (primitives > 0)
            device->DrawPrimitiveUP(D3DPT_LINELIST, UINT(primitives), vertices, kD3D9ImmediateVertexSize);
        break;
    }
    if (m_FrameStatsEnabled && primitives > 0)
        m_FrameStats.AddDrawCall(primitives, int(count));
    m_ImmediateVertices.clear();
}

// Render target 0 read into system memory: the rectangle (origin bottom left) as rows from the
// bottom up, in the target's format.
bool GfxDeviceD3D9::ReadBack(int left, int bottom, int width, int height, std::vector<uint8_t>& pixels, int& pitch, D3DFORMAT& format)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr)
        return false;
    // GetRenderTarget adds a reference, so every exit after its success has to release the target.
    IDirect3DSurface9* target = nullptr;
    if (FAILED(device->GetRenderTarget(0, &target)) || target == nullptr)
        return false;
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    format = desc.Format;
    const int bytes = D3DFormatBitsPerPixel(format) / 8;
    // DecodePixel can take these formats apart, at 4 or 2 bytes a pixel. A rectangle that is empty
    // or partly outside fails without a message.
    if ((format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8 && format != D3DFMT_R5G6B5 && format != D3DFMT_X1R5G5B5 &&
         format != D3DFMT_A1R5G5B5) ||
        left < 0 || bottom < 0 || width <= 0 || height <= 0 || left + width > int(desc.Width) || bottom + height > int(desc.Height))
    {
        target->Release();
        return false;
    }
    IDirect3DSurface9* resolved = nullptr;
    IDirect3DSurface9* source = target;
    // GetRenderTargetData cannot read a multisampled surface, so the samples are first resolved
    // into a plain target of the same size and format.
    if (desc.MultiSampleType != D3DMULTISAMPLE_NONE)
    {
        if (FAILED(device->CreateRenderTarget(desc.Width, desc.Height, format, D3DMULTISAMPLE_NONE, 0, false, &resolved, nullptr)) ||
            FAILED(device->StretchRect(target, nullptr, resolved, nullptr, D3DTEXF_NONE)))
        {
            SafeReleaseFrame(resolved);
            target->Release();
            return false;
        }
        source = resolved;
    }
    IDirect3DSurface9* system = nullptr;
    // The system surface has to match the source in size and format, so the whole target is copied
    // and the lock below cuts out the rectangle.
    bool ok = SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, format, D3DPOOL_SYSTEMMEM, &system, nullptr)) &&
              SUCCEEDED(device->GetRenderTargetData(source, system));
    if (ok)
    {
        const int H = int(desc.Height);
        // Turns the bottom-left origin into Direct3D's top-left one: in a target 600 high, bottom
        // 100 and height 50 become rows 450 to 500.
        const RECT rect = {left, H - bottom - height, left + width, H - bottom};
        D3DLOCKED_RECT locked;
        ok = SUCCEEDED(system->LockRect(&locked, &rect, D3DLOCK_READONLY));
        if (ok)
        {
            // The output rows are packed, while locked.Pitch may be wider than a row, hence the
            // copy row by row.
            pitch = width * bytes;
            pixels.resize(size_t(pitch) * height);
            // The locked rows run top down; the output runs bottom up.
            for (int row = 0; row < height; ++row)
                std::memcpy(&pixels[size_t(row) * pitch], static_cast<const uint8_t*>(locked.pBits) + size_t(height - 1 - row) * locked.Pitch,
                            size_t(pitch));
            system->UnlockRect();
        }
    }
    SafeReleaseFrame(system);
    SafeReleaseFrame(resolved);
    target->Release();
    return ok;
}

namespace
{
// One pixel of a read-back format as 8-bit r, g, b, a.
void DecodePixel(D3DFORMAT format, const uint8_t* p, uint8_t rgba[4])
{
    // The pixel is a little-endian 32-bit value, so its bytes lie in memory as blue, green, red,
    // alpha.
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8)
    {
        rgba[0] = p[2];
        rgba[1] = p[1];
        rgba[2] = p[0];
        rgba[3] = p[3];
        return;
    }
    const uint16_t v = uint16_t(p[0] | (p[1] << 8));
    if (format == D3DFMT_R5G6B5)
    {
        // The channels are shifted up with zeros in the low bits, so a full red of 31 becomes 248
        // and a full green of 63 becomes 252.
        rgba[0] = uint8_t(((v >> 11) & 31) << 3);
        rgba[1] = uint8_t(((v >> 5) & 63) << 2);
        rgba[2] = uint8_t((v & 31) << 3);
        rgba[3] = 255;
        return;
    }
    rgba[0] = uint8_t(((v >> 10) & 31) << 3);
    rgba[1] = uint8_t(((v >> 5) & 31) << 3);
    rgba[2] = uint8_t((v & 31) << 3);
    rgba[3] = (v & 0x8000) ? 128 : 0;
}
}

// rgba32 must hold width * height * 4 bytes and is filled without padding from the bottom row up.
// On failure nothing is written to it.
bool GfxDeviceD3D9::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    std::vector<uint8_t> pixels;
    int pitch = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (rgba32 == nullptr || !ReadBack(left, bottom, width, height, pixels, pitch, format))
        return false;
    const int bytes = D3DFormatBitsPerPixel(format) / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            DecodePixel(format, &pixels[size_t(y) * pitch + size_t(x) * bytes], rgba32 + (size_t(y) * width + x) * 4);
    return true;
}

bool GfxDeviceD3D9::ReadTargetIntoImage(ImageView& image, int left, int bottom, int width, int height, int destX, int destY)
{
    IDirect3DSurface9* target = nullptr;
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr || FAILED(device->GetRenderTarget(0, &target)) || target == nullptr)
        return false;
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    target->Release();
    // ReadBack makes the same check but fails silently; doing it here first gets the mistake
    // logged.
    if (width <= 0 || left < 0 || left + width > int(desc.Width) || height <= 0 || bottom < 0 || bottom + height > int(desc.Height))
    {
        ErrorString("Trying to read pixel out of bounds");
        return false;
    }
    const TextureFormat imageFormat = image.GetFormat();
    if ((imageFormat != kTexFormatARGB32 && imageFormat != kTexFormatRGB24) || image.GetImageData() == nullptr)
        return false;
    // The image must hold the rectangle at the destination.
    if (destX < 0 || destY < 0 || destX + width > image.GetWidth() || destY + height > image.GetHeight())
    {
        ErrorString("Trying to read pixel out of bounds");
        return false;
    }
    std::vector<uint8_t> pixels;
    int pitch = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (!ReadBack(left, bottom, width, height, pixels, pitch, format))
        return false;
    const int bytes = D3DFormatBitsPerPixel(format) / 8;
    const int outBytes = imageFormat == kTexFormatARGB32 ? 4 : 3;
    for (int y = 0; y < height; ++y)
    {
        // Row r of the read-back lands in image row destY + r: with height 3 and destY 10, y = 0
        // copies source row 2 to image row 12, and y = 2 copies row 0 to row 10.
        uint8_t* row = image.GetRowPtr(destY + height - 1 - y) + size_t(destX) * outBytes;
        // Source rows are bottom up; image rows run from destY + height - 1 downwards.
        const uint8_t* source = &pixels[size_t(height - 1 - y) * pitch];
        for (int x = 0; x < width; ++x)
        {
            uint8_t rgba[4];
            DecodePixel(format, source + size_t(x) * bytes, rgba);
            if (outBytes == 4)
            {
                row[4 * x + 0] = rgba[3];
                row[4 * x + 1] = rgba[0];
                row[4 * x + 2] = rgba[1];
                row[4 * x + 3] = rgba[2];
            }
            else
            {
                row[3 * x + 0] = rgba[0];
                row[3 * x + 1] = rgba[1];
                row[3 * x + 2] = rgba[2];
            }
        }
    }
    return true;
}

GfxDevice* CreateGfxDeviceD3D9Backend(bool referenceRasterizer)
{
    // Null means that loading failed. The Direct3D device may still be absent when the constructor
    // runs, which InvalidateState allows for; the resetD3D9 hook calls InvalidateState again once
    // it has set up the device.
    if (!LoadD3D9(referenceRasterizer ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL))
        return nullptr;
    InitD3D9Caps(gGraphicsCaps);
    GfxDeviceD3D9* device = new GfxDeviceD3D9();
    InstallD3D9DisplayHooks();
    return device;
}

void InstallD3D9DisplayHooks()
{
    D3DDisplayHooks& hooks = GetD3DDisplayHooks();
    hooks.resetD3D9 = [](const D3DPresentRequest& request, D3DPresentResult& result) {
        D3D9PresentChoice choice;
        const bool ok = InitializeD3D9Device(request.window, request.width, request.height, request.refreshRate, request.fullscreen,
                                             request.vSyncCount, request.antiAliasing, choice);
        result.colorBytes = choice.backBufferBytes;
        result.frontBytes = choice.displayBytes;
        result.depthBytes = choice.depthBytes;
        result.samples = choice.multiSample;
        // A reset puts the device's states back to their defaults, so the cached ones must be
        // thrown away. There may be no GfxDevice yet to tell.
        if (ok && IsGfxDevicePresent())
            GetGfxDevice().InvalidateState();
        return ok;
    };
    hooks.releaseBeforeReset = [] {
        // The constructor sets renderer number 1; without this check the cast could be applied to
        // another back-end's device.
        if (IsGfxDevicePresent() && GetGfxDevice().GetRenderer() == 1)
            static_cast<GfxDeviceD3D9&>(GetGfxDevice()).ReleaseDefaultPoolResources();
    };
    hooks.enumerateAdapterModes = [](int adapter, int format, std::vector<D3DAdapterMode>& modes) {
        IDirect3D9* d3d = GetD3DObject();
        if (d3d == nullptr)
            return;
        const UINT count = d3d->GetAdapterModeCount(UINT(adapter), D3DFORMAT(format));
        for (UINT i = 0; i < count; ++i)
        {
            D3DDISPLAYMODE mode;
            // Modes are appended to what the list already holds, and one that cannot be read is
            // left out.
            if (SUCCEEDED(d3d->EnumAdapterModes(UINT(adapter), D3DFORMAT(format), i, &mode)))
                modes.push_back({int(mode.Width), int(mode.Height), int(mode.RefreshRate), int(mode.Format)});
        }
    };
    hooks.getAdapterDisplayMode = [](int adapter, D3DAdapterMode& out) {
        IDirect3D9* d3d = GetD3DObject();
        D3DDISPLAYMODE mode;
        if (d3d == nullptr || FAILED(d3d->GetAdapterDisplayMode(UINT(adapter), &mode)))
            return false;
        out = {int(mode.Width), int(mode.Height), int(mode.RefreshRate), int(mode.Format)};
        return true;
    };
}
