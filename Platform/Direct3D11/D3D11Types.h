/*
 * Fixes the values and record layouts that pass between the back-end and the runtime, so numbers,
 * field order and field widths matter here. Flags sit in unnamed enums based on UINT, which lets
 * them be combined and stored in UINT fields without a cast, while single choices have enum types
 * of their own. The records have no default values, so a local one is indeterminate until it is
 * zeroed or filled. Zeroing alone is not enough for state descriptions, because blend factors,
 * comparisons, fill and cull modes have no member with value 0.
 */
#pragma once
// The values and records the Direct3D 11 back-end exchanges with the runtime and DXGI: result
// codes, feature levels, formats, usages, bind and access flags, state values and the
// description records the calls take. Only what the back-end uses is here; the numbers are the
// runtime's own.

#include <cstdint>

#include "Platform/Windows/Com.h"
#include "Platform/Windows/Library.h"
#include "Platform/Windows/Window.h"

// An int and not a C++ bool, so each flag in the records below takes four bytes.
typedef int BOOL;
typedef uint8_t UINT8;
typedef uint64_t SIZE_T;

// The set top bit makes these codes negative as signed values, which is how a failed HRESULT is
// told from success. The casts are needed because the unsigned literals lie above the signed
// 32-bit range.
enum : HRESULT
{
    DXGI_ERROR_INVALID_CALL = (HRESULT)0x887A0001u,
    DXGI_ERROR_NOT_FOUND = (HRESULT)0x887A0002u,
    DXGI_ERROR_DEVICE_REMOVED = (HRESULT)0x887A0005u,
    DXGI_ERROR_UNSUPPORTED = (HRESULT)0x887A0004u,
};

enum : UINT
{
    D3D11_SDK_VERSION = 7,
    D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1,
};

enum D3D_DRIVER_TYPE
{
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
    D3D_DRIVER_TYPE_REFERENCE = 2,
};

// The top hex digit is the major version and the next one the minor: 0xA100 is 10.1 and 0x9300 is
// 9.3. Numeric order is thus also order of capability, and levels can be compared with < and >=.
enum D3D_FEATURE_LEVEL
{
    D3D_FEATURE_LEVEL_9_1 = 0x9100,
    D3D_FEATURE_LEVEL_9_2 = 0x9200,
    D3D_FEATURE_LEVEL_9_3 = 0x9300,
    D3D_FEATURE_LEVEL_10_0 = 0xA000,
    D3D_FEATURE_LEVEL_10_1 = 0xA100,
    D3D_FEATURE_LEVEL_11_0 = 0xB000,
};

enum DXGI_FORMAT
{
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
    DXGI_FORMAT_R32G32B32_FLOAT = 6,
    DXGI_FORMAT_R32G32_FLOAT = 16,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
    DXGI_FORMAT_R16_UINT = 57,
};

// The usage limits the other fields: immutable resources need their data at creation, dynamic ones
// are written by the CPU through a map, and staging ones can be read back but take no bind flags.
enum D3D11_USAGE
{
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};

// Several independent flag sets share this enum and their values overlap: 0x1 is both the vertex
// buffer bind flag and the depth clear flag. The compiler does not notice when a flag goes into
// the wrong field.
enum : UINT
{
    D3D11_BIND_VERTEX_BUFFER = 0x1,
    D3D11_BIND_INDEX_BUFFER = 0x2,
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_DEPTH_STENCIL = 0x40,

    D3D11_CPU_ACCESS_WRITE = 0x10000,
    D3D11_CPU_ACCESS_READ = 0x20000,

    D3D11_CLEAR_DEPTH = 0x1,
    D3D11_CLEAR_STENCIL = 0x2,

    DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20,
};

// Not a bit set, although 3 equals 1 | 2. Write-no-overwrite is 5, so testing bit 1 for read
// access would wrongly match it; compare whole values.
enum D3D11_MAP
{
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};

// The factors that use a colour (3, 4, 9 and 10) are not accepted in the alpha slots of a blend
// description; the matching alpha factors go there.
enum D3D11_BLEND
{
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
    D3D11_BLEND_SRC_ALPHA_SAT = 11,
};

enum D3D11_BLEND_OP
{
    D3D11_BLEND_OP_ADD = 1,
};

// Each value is one more than a mask of less = 1, equal = 2 and greater = 4. LESS_EQUAL is (1 | 2)
// + 1 = 4 and NOT_EQUAL is (1 | 4) + 1 = 6.
enum D3D11_COMPARISON_FUNC
{
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
};

enum D3D11_DEPTH_WRITE_MASK
{
    D3D11_DEPTH_WRITE_MASK_ZERO = 0,
    D3D11_DEPTH_WRITE_MASK_ALL = 1,
};

enum D3D11_STENCIL_OP
{
    D3D11_STENCIL_OP_ZERO_VALUE_UNSET = 0, // what a zeroed description holds
    D3D11_STENCIL_OP_KEEP = 1,
};

enum D3D11_FILL_MODE
{
    D3D11_FILL_WIREFRAME = 2,
    D3D11_FILL_SOLID = 3,
};

enum D3D11_CULL_MODE
{
    D3D11_CULL_NONE = 1,
    D3D11_CULL_FRONT = 2,
    D3D11_CULL_BACK = 3,
};

enum D3D11_PRIMITIVE_TOPOLOGY
{
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};

enum D3D11_INPUT_CLASSIFICATION
{
    D3D11_INPUT_PER_VERTEX_DATA = 0,
};

// Has to agree with the sample count of the texture viewed: TEXTURE2D for one sample, TEXTURE2DMS
// for more.
enum D3D11_DSV_DIMENSION
{
    D3D11_DSV_DIMENSION_UNKNOWN = 0,
    D3D11_DSV_DIMENSION_TEXTURE2D = 3,
    D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
};

enum DXGI_SWAP_EFFECT
{
    DXGI_SWAP_EFFECT_DISCARD = 0,
};

enum D3D11_RESOURCE_DIMENSION
{
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
};

struct D3D11_BUFFER_DESC
{
    // In bytes. A constant buffer needs a multiple of 16, so a block of 100 bytes is rounded up to
    // 112.
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};

struct D3D11_SUBRESOURCE_DATA
{
    const void* pSysMem;
    // Distance in bytes between the starts of two rows; it has no meaning for buffers.
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

struct D3D11_MAPPED_SUBRESOURCE
{
    void* pData;
    // May be larger than the texels of a row need, so copy row by row. A row of 100 four-byte
    // texels is 400 bytes, but with a pitch of 512 the second row starts at byte 512.
    UINT RowPitch;
    UINT DepthPitch;
};

struct DXGI_SAMPLE_DESC
{
    // 1 means no multisampling; 0 is not a valid count, so a zeroed description must still set it.
    UINT Count;
    UINT Quality;
};

struct D3D11_TEXTURE2D_DESC
{
    UINT Width;
    UINT Height;
    // 0 asks for the full chain down to 1x1.
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_TEX2D_DSV
{
    UINT MipSlice;
};

struct D3D11_DEPTH_STENCIL_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D11_DSV_DIMENSION ViewDimension;
    UINT Flags;
    // Read for the single-sample dimension; a multisampled texture has no further mip levels to
    // choose from.
    D3D11_TEX2D_DSV Texture2D;
};

struct D3D11_RENDER_TARGET_VIEW_DESC; // only ever passed as null

struct D3D11_INPUT_ELEMENT_DESC
{
    // A borrowed pointer: the string must outlive the use of this record.
    const char* SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    // In bytes from the start of the vertex: after a three-float position at 0 the next element
    // can start at 12.
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
};

struct D3D11_RENDER_TARGET_BLEND_DESC
{
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend;
    D3D11_BLEND DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha;
    D3D11_BLEND DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    // One bit per channel in the low four bits: 0xF writes all of them, and a zeroed description
    // writes no colour.
    UINT8 RenderTargetWriteMask;
};

struct D3D11_BLEND_DESC
{
    BOOL AlphaToCoverageEnable;
    // While this is 0, RenderTarget[0] applies to every target and the other seven entries are
    // ignored.
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

struct D3D11_DEPTH_STENCILOP_DESC
{
    D3D11_STENCIL_OP StencilFailOp;
    D3D11_STENCIL_OP StencilDepthFailOp;
    D3D11_STENCIL_OP StencilPassOp;
    D3D11_COMPARISON_FUNC StencilFunc;
};

struct D3D11_DEPTH_STENCIL_DESC
{
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    UINT8 StencilReadMask;
    UINT8 StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
};

struct D3D11_RASTERIZER_DESC
{
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    int DepthBias;
    float DepthBiasClamp;
    float SlopeScaledDepthBias;
    // A zeroed description turns depth clipping off, which differs from the runtime's default
    // state.
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
};

struct D3D11_VIEWPORT
{
    float TopLeftX;
    float TopLeftY;
    float Width;
    float Height;
    float MinDepth;
    float MaxDepth;
};

struct DXGI_RATIONAL
{
    UINT Numerator;
    UINT Denominator;
};

struct DXGI_MODE_DESC
{
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    UINT ScanlineOrdering;
    UINT Scaling;
};

struct DXGI_SWAP_CHAIN_DESC
{
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage;
    UINT BufferCount;
    HWND OutputWindow;
    BOOL Windowed;
    DXGI_SWAP_EFFECT SwapEffect;
    UINT Flags;
};

struct DXGI_ADAPTER_DESC
{
    wchar_t Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
};

// Interface identifiers of the objects the back-end asks for by interface.
inline constexpr IID IID_IDXGIObject = {0x4B6D1100, 0x0001, 0x4B31, {0x9A, 0x11, 0, 0, 0, 0, 0, 1}};
// The six identifiers differ only in their second field and last byte, which both run from 1 to 6,
// so a comparison of the first field alone would take them all as equal.
inline constexpr IID IID_IDXGIDevice = {0x4B6D1100, 0x0002, 0x4B31, {0x9A, 0x11, 0, 0, 0, 0, 0, 2}};
inline constexpr IID IID_IDXGIAdapter = {0x4B6D1100, 0x0003, 0x4B31, {0x9A, 0x11, 0, 0, 0, 0, 0, 3}};
inline constexpr IID IID_IDXGIFactory = {0x4B6D1100, 0x0004, 0x4B31, {0x9A, 0x11, 0, 0, 0, 0, 0, 4}};
inline constexpr IID IID_ID3D11Texture2D = {0x4B6D1100, 0x0005, 0x4B31, {0x9A, 0x11, 0, 0, 0, 0, 0, 5}};
inline constexpr IID IID_ID3D11Device = {0x4B6D1100, 0x0006, 0x4B31, {0x9A, 0x11, 0, 0, 0, 0, 0, 6}};
