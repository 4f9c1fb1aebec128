/*
 * Translates the engine's render state into Direct3D 9 calls and filters out many calls whose
 * value the device already holds. Blend, depth, stencil and raster descriptions become state
 * objects with device values worked out at creation; the setters compare these with the shadow
 * copy in m_State before writing. Matrices, lights, material and texture-stage choices gather in
 * m_FF, whose 64-bit key packs small fields at fixed bit positions. PrepareDraw comes last before
 * a draw, because it turns the gathered data into vertex setup. A shadow value has to change
 * together with the device state it mirrors, or a later call is wrongly skipped.
 */
#include "Runtime/GfxDevice/d3d9/GfxDeviceD3D9.h"

#include "Runtime/GfxDevice/d3d9/CombinerD3D9.h"
#include "Runtime/GfxDevice/d3d9/FixedFunctionD3D9.h"
#include "Runtime/GfxDevice/d3d9/GpuProgramsD3D9.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ProgramVariants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d9/D3D9Context.h"
#include "Runtime/GfxDevice/d3d9/D3D9Lost.h"
#include "Runtime/GfxDevice/d3d9/TexturesD3D9.h"
#include "Runtime/GfxDevice/d3d9/VBOD3D9.h"
#include "External/tintwork/Library/ChannelBindings.h"

namespace
{
// Indexed by the engine's blend mode, so the entries have to stay in the order of that
// enumeration. The values go straight into the D3DRS_SRCBLEND and D3DRS_DESTBLEND family of
// states.
const int kBlendToD3D[kBlendCount] = {1, 2, 9, 3, 10, 5, 4, 7, 8, 11, 6};
// The first and the last entry both give 8, which is also what Compare returns for a function
// outside the table.
const int kCompareToD3D[kFuncCount] = {8, 1, 2, 3, 4, 5, 6, 7, 8};
// Engine operation n becomes device value n + 1, so operation 0 gives 1, the same as the fallback
// in StencilOpD3D.
const int kStencilOpToD3D[kStencilOpCount] = {1, 2, 3, 4, 5, 6, 7, 8};

// A mode outside the table yields 1 instead of reading past the array.
int Blend(int mode)
{
    return mode >= 0 && mode < kBlendCount ? kBlendToD3D[mode] : 1;
}
int Compare(int func)
{
    return func >= 0 && func < kFuncCount ? kCompareToD3D[func] : 8;
}
int StencilOpD3D(int op)
{
    return op >= 0 && op < kStencilOpCount ? kStencilOpToD3D[op] : 1;
}

// SetRenderState and SetSamplerState take a DWORD even for settings that are floats, and expect
// the raw bits: 1.0f has to arrive as 0x3F800000, not as 1. Copying the bytes avoids both a
// numeric conversion and an aliasing violation.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

IDirect3DDevice9* Dev()
{
    return GetD3DDevice();
}

// Drops the write when there is no device, so the setters need no check of their own.
void SetRS(D3DRENDERSTATETYPE state, DWORD value)
{
    if (IDirect3DDevice9* device = Dev())
        device->SetRenderState(state, value);
}

}

// Clamping keeps a channel within its eight bits, so a value above 1 can't spill into its
// neighbour. Adding 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, and the colour (1, 0.5,
// 0, 1) packs to 0xFFFF8000.
DWORD ColorToD3DARGB(const float color[4])
{
    auto channel = [](float v) { return DWORD(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return (channel(color[3]) << 24) | (channel(color[0]) << 16) | (channel(color[1]) << 8) | channel(color[2]);
}

DeviceBlendState* GfxDeviceD3D9::CreateBlendState(const BlendStateDesc& state)
{
    // The callback fills in the device values from the new object's own sourceState, so
    // SetBlendState has no tables to consult for the write mask and the alpha function.
    return m_BlendStates.FindOrCreate<DeviceBlendStateD3D9>(state, [](DeviceBlendState& created) {
        auto& s = static_cast<DeviceBlendStateD3D9&>(created);
        // The engine's channel bits are remapped one by one, because the device wants red as 1,
        // green as 2, blue as 4 and alpha as 8. A mask with red and alpha gives 9.
        const uint32_t mask = s.sourceState.renderTargetWriteMask;
        s.colorWriteMask = ((mask & kColorWriteR) ? 1 : 0) | ((mask & kColorWriteG) ? 2 : 0) | ((mask & kColorWriteB) ? 4 : 0) |
                           ((mask & kColorWriteA) ? 8 : 0);
        s.alphaFunc = Compare(s.sourceState.alphaTest);
    });
}

DeviceDepthState* GfxDeviceD3D9::CreateDepthState(const DepthStateDesc& state)
{
    return m_DepthStates.FindOrCreate<DeviceDepthStateD3D9>(state, [](DeviceDepthState& created) {
        auto& s = static_cast<DeviceDepthStateD3D9&>(created);
        s.depthFunc = Compare(s.sourceState.depthFunc);
    });
}

// Front and back faces are translated separately, since SetStencilState feeds them to two separate
// groups of render states.
DeviceStencilState* GfxDeviceD3D9::CreateStencilState(const StencilStateDesc& state)
{
    return m_StencilStates.FindOrCreate<DeviceStencilStateD3D9>(state, [](DeviceStencilState& created) {
        auto& s = static_cast<DeviceStencilStateD3D9&>(created);
        const StencilStateDesc& d = s.sourceState;
        s.funcFront = Compare(d.stencilFuncFront);
        s.failFront = StencilOpD3D(d.stencilFailOpFront);
        s.zfailFront = StencilOpD3D(d.depthFailOpFront);
        s.passFront = StencilOpD3D(d.stencilPassOpFront);
        s.funcBack = Compare(d.stencilFuncBack);
        s.failBack = StencilOpD3D(d.stencilFailOpBack);
        s.zfailBack = StencilOpD3D(d.depthFailOpBack);
        s.passBack = StencilOpD3D(d.stencilPassOpBack);
    });
}

// Nothing is translated here: the device's cull value depends on the current winding, so
// SetRasterState looks it up when the state is set.
DeviceRasterState* GfxDeviceD3D9::CreateRasterState(const RasterStateDesc& state)
{
    return m_RasterStates.FindOrCreate(state);
}

void GfxDeviceD3D9::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
    // Identity of the state object stands for equality of its contents, which is why a changed
    // alpha reference has to be tested beside the pointer.
    if (state == nullptr || (state == m_CurrentBlend && alphaRef == m_CurrentAlphaRef))
        return;
    m_CurrentBlend = state;
    m_CurrentAlphaRef = alphaRef;
    const auto& s = static_cast<const DeviceBlendStateD3D9&>(*state);
    const BlendStateDesc& d = s.sourceState;
    // A colour target that can't be rendered to gets a write mask of 0, whatever the state asks
    // for.
    const int mask = IsColorTargetRenderable() ? int(s.colorWriteMask) : 0;
    if (mask != m_State.colorWrite)
    {
        SetRS(D3DRS_COLORWRITEENABLE, DWORD(mask));
        m_State.colorWrite = mask;
    }
    // With blending off the factors are neither sent nor recorded. The shadow still matches what
    // the device holds, so the comparisons stay right when blending is turned on again.
    if (!d.IsBlendingEnabled())
    {
        if (m_State.blending != 0)
        {
            SetRS(D3DRS_ALPHABLENDENABLE, 0);
            m_State.blending = 0;
        }
    }
    else
    {
        const int src = Blend(d.srcBlend), dst = Blend(d.dstBlend), srcA = Blend(d.srcBlendAlpha), dstA = Blend(d.dstBlendAlpha);
        if (src != m_State.srcBlend)
        {
            SetRS(D3DRS_SRCBLEND, DWORD(src));
            m_State.srcBlend = src;
        }
        if (dst != m_State.dstBlend)
        {
            SetRS(D3DRS_DESTBLEND, DWORD(dst));
            m_State.dstBlend = dst;
        }
        if (gGraphicsCaps.hasSeparateAlphaBlend && (srcA != m_State.srcBlendAlpha || dstA != m_State.dstBlendAlpha))
        {
            SetRS(D3DRS_SEPARATEALPHABLENDENABLE, (srcA == src && dstA == dst) ? 0 : 1);
            SetRS(D3DRS_SRCBLENDALPHA, DWORD(srcA));
            SetRS(D3DRS_DESTBLENDALPHA, DWORD(dstA));
            m_State.srcBlendAlpha = srcA;
            m_State.dstBlendAlpha = dstA;
        }
        if (m_State.blending != 1)
        {
            SetRS(D3DRS_ALPHABLENDENABLE, 1);
            m_State.blending = 1;
        }
    }
    // The cast truncates, so a reference of 0.5 gives 127.
    const int ref = int(alphaRef * 255.0f);
    // The value -2 records a disabled alpha test. Compare returns 1 to 8, so it can't be confused
    // with a real function.
    const int func = d.alphaTest == kFuncDisabled ? -2 : s.alphaFunc;
    if (func != m_State.alphaFunc || ref != m_State.alphaRef)
    {
        // While the test is off the reference is recorded but not sent. Nothing is lost, because
        // turning the test on changes func, and this block then sends the function and the
        // reference together.
        if (func == -2)
            SetRS(D3DRS_ALPHATESTENABLE, 0);
        else
        {
            SetRS(D3DRS_ALPHATESTENABLE, 1);
            SetRS(D3DRS_ALPHAFUNC, DWORD(func));
            SetRS(D3DRS_ALPHAREF, DWORD(ref));
        }
        m_State.alphaFunc = func;
        m_State.alphaRef = ref;
    }
}

void GfxDeviceD3D9::SetDepthState(const DeviceDepthState* state)
{
    if (state == nullptr || state == m_CurrentDepthState)
        return;
    m_CurrentDepthState = state;
    const auto& s = static_cast<const DeviceDepthStateD3D9&>(*state);
    // Two different state objects may share a value, so each field is compared as well. States
    // that differ just in depthWrite cost one device call.
    if (s.depthFunc != m_State.depthFunc)
    {
        SetRS(D3DRS_ZFUNC, DWORD(s.depthFunc));
        m_State.depthFunc = s.depthFunc;
    }
    const int write = s.sourceState.depthWrite ? 1 : 0;
    if (write != m_State.depthWrite)
    {
        SetRS(D3DRS_ZWRITEENABLE, DWORD(write));
        m_State.depthWrite = write;
    }
}

void GfxDeviceD3D9::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    // Unlike the blend and depth setters, this one sends the whole group as soon as the object or
    // the reference changes, without comparing single fields.
    if (state == nullptr || (state == m_CurrentStencil && stencilRef == m_State.stencilRef))
        return;
    m_CurrentStencil = state;
    m_State.stencilRef = stencilRef;
    const auto& s = static_cast<const DeviceStencilStateD3D9&>(*state);
    const StencilStateDesc& d = s.sourceState;
    SetRS(D3DRS_STENCILENABLE, d.stencilEnable ? 1 : 0);
    // In two-sided mode the device applies the plain stencil states to clockwise triangles and the
    // CCW_ states to counter-clockwise ones. Without it the CCW_ group below would be ignored.
    SetRS(D3DRS_TWOSIDEDSTENCILMODE, 1);
    SetRS(D3DRS_STENCILMASK, d.readMask);
    SetRS(D3DRS_STENCILWRITEMASK, d.writeMask);
    SetRS(D3DRS_STENCILFUNC, DWORD(s.funcFront));
    SetRS(D3DRS_STENCILFAIL, DWORD(s.failFront));
    SetRS(D3DRS_STENCILZFAIL, DWORD(s.zfailFront));
    SetRS(D3DRS_STENCILPASS, DWORD(s.passFront));
    SetRS(D3DRS_CCW_STENCILFUNC, DWORD(s.funcBack));
    SetRS(D3DRS_CCW_STENCILFAIL, DWORD(s.failBack));
    SetRS(D3DRS_CCW_STENCILZFAIL, DWORD(s.zfailBack));
    SetRS(D3DRS_CCW_STENCILPASS, DWORD(s.passBack));
    SetRS(D3DRS_STENCILREF, DWORD(stencilRef));
}

void GfxDeviceD3D9::SetRasterState(const DeviceRasterState* state)
{
    // A null state forgets the current object but leaves the device and the shadow values as they
    // were.
    if (state == nullptr)
    {
        m_CurrentRaster = nullptr;
        return;
    }
    m_CurrentRaster = state;
    const RasterStateDesc& d = state->sourceState;
    // The clamp keeps the index inside the three-entry cull table. The index is stored in m_State,
    // so that ApplyCullTable can look the mode up again after the winding has changed, without a
    // new raster state.
    const int index = std::clamp(d.cullMode, 0, 2);
    const int value = m_CullTable[index];
    m_State.cullIndex = index;
    if (value != m_State.cullValue)
    {
        SetRS(D3DRS_CULLMODE, DWORD(value));
        m_State.cullValue = value;
    }
    const float bias = float(d.depthBias);
    // Both biases are recorded even if the device lacks the capability for one of them, so an
    // unsupported value isn't examined again on the next call. They travel as float bits; a
    // depthBias of -1 is sent as -1.44e-6.
    if (d.slopeScaledDepthBias != m_State.slopeBias || bias != m_State.depthBias)
    {
        m_State.slopeBias = d.slopeScaledDepthBias;
        m_State.depthBias = bias;
        const DWORD raster = gGraphicsCaps.d3d.d3dcaps.RasterCaps;
        if (raster & D3DPRASTERCAPS_DEPTHBIAS)
            SetRS(D3DRS_DEPTHBIAS, FloatBits(bias * 1.44e-6f));
        if (raster & D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS)
            SetRS(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(d.slopeScaledDepthBias));
    }
}

// Odd negative scale, reversed backfacing and a flipped projection each reverse the winding, so
// what counts is whether an odd number of them is set. With none set, e is true and differs from
// the flip flag, so kCullFront means CW. With just one set, e equals the flip flag and the two
// entries swap; with two set they are back as before. The table's third entry isn't touched here.
void GfxDeviceD3D9::RecomputeCullTable()
{
    const bool e = m_OddNegativeScale == m_ReverseBackfacing;
    if (e == m_ProjectionFlip)
    {
        m_CullTable[kCullFront] = D3DCULL_CCW;
        m_CullTable[kCullBack] = D3DCULL_CW;
    }
    else
    {
        m_CullTable[kCullFront] = D3DCULL_CW;
        m_CullTable[kCullBack] = D3DCULL_CCW;
    }
    ApplyCullTable();
}

void GfxDeviceD3D9::ApplyCullTable()
{
    // A negative index means that no cull mode has been recorded yet. SetRasterState will read the
    // updated table itself.
    if (m_State.cullIndex < 0)
        return;
    const int value = m_CullTable[m_State.cullIndex];
    if (value != m_State.cullValue)
    {
        SetRS(D3DRS_CULLMODE, DWORD(value));
        m_State.cullValue = value;
    }
}

void GfxDeviceD3D9::SetReverseBackfacing(bool reverse)
{
    if (reverse == m_ReverseBackfacing)
        return;
    // The flag has to be stored first, because RecomputeCullTable reads the member.
    m_ReverseBackfacing = reverse;
    RecomputeCullTable();
}

void GfxDeviceD3D9::SetNormalizationMode(int scaleKind, bool invertWinding)
{
    if (scaleKind != m_FF.normalization)
    {
        m_FF.normalization = scaleKind;
        // The key holds a single bit, set for kind 4 alone; the full kind stays in
        // m_FF.normalization. The bit is cleared before it is written so that an old 1 can't
        // survive.
        m_FF.key = (m_FF.key & ~(uint64_t(1) << kFFKeyNormalizeBit)) | (uint64_t(scaleKind == 4) << kFFKeyNormalizeBit);
    }
    if (invertWinding != m_OddNegativeScale)
    {
        m_OddNegativeScale = invertWinding;
        RecomputeCullTable();
    }
}

void GfxDeviceD3D9::WriteProjectionTransform()
{
    if (IDirect3DDevice9* device = Dev())
        SetD3D9FixedFunctionProjection(device, m_FF.deviceProjection);
}

// Keeps the matrix as given in m_Projection and lets CalculateDeviceProjectionMatrix adjust a copy
// in place, taking the current flip into account. The device gets the copy at once, without
// waiting for PrepareDraw.
void GfxDeviceD3D9::SetProjectionMatrix(const Matrix4x4f& matrix, bool)
{
    m_Projection = matrix;
    m_FF.deviceProjection = matrix;
    CalculateDeviceProjectionMatrix(m_FF.deviceProjection, false, m_ProjectionFlip);
    WriteProjectionTransform();
    // In m_DirtyMatrices 1 stands for world, 2 for view and 4 for projection. UpdateWorldView
    // clears the first two and leaves this one.
    m_DirtyMatrices |= 4;
}

void GfxDeviceD3D9::SetProjectionFlip(bool flip)
{
    if (flip == m_ProjectionFlip)
        return;
    m_ProjectionFlip = flip;
    // Turning the image upside down reverses the winding of the triangles on screen, so the cull
    // table has to follow the flag or the wrong faces would disappear.
    RecomputeCullTable();
    float* m = m_FF.deviceProjection.GetPtr();
    m[5] = -m[5];
    m[13] = -m[13];
    m_DirtyMatrices |= 4;
    WriteProjectionTransform();
}

void GfxDeviceD3D9::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_FF.world = matrix;
    m_DirtyMatrices |= 1;
}

// Setting the view also resets the world matrix to identity, so SetWorldMatrix has to come after
// it. SetLight transforms with this view too and likewise belongs after it.
void GfxDeviceD3D9::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_FF.view = matrix;
    m_DirtyMatrices |= 2;
    m_FF.world.SetIdentity();
    m_DirtyMatrices |= 1;
}

// The product is formed when needed and not on each setter call, so several matrix changes before
// one draw cost one multiplication. The view is the left operand: the world transform applies to a
// vertex first.
void GfxDeviceD3D9::UpdateWorldView()
{
    if ((m_DirtyMatrices & 3) == 0)
        return;
    MultiplyMatrices4x4(m_FF.view, m_FF.world, m_FF.worldView);
    m_DirtyMatrices &= ~3u;
}

void GfxDeviceD3D9::GetWorldViewMatrix(Matrix4x4f& outMatrix)
{
    // Brings the product up to date first, so callers may ask for it before PrepareDraw has run.
    UpdateWorldView();
    outMatrix = m_FF.worldView;
}

// Replaces three fields of the key: lighting in bit 48, separate specular in bit 49 and the colour
// material in bits 40 to 42. Lighting on with colour material 3 sets bits 48, 41 and 40. The masks
// keep neighbouring fields intact.
void GfxDeviceD3D9::SetFixedFunctionLighting(bool on, bool separateSpecular, int colorMaterial)
{
    m_FF.key &= ~((uint64_t(1) << 48) | (uint64_t(1) << 49) | (uint64_t(7) << 40));
    m_FF.key |= (uint64_t(on) << 48) | (uint64_t(separateSpecular) << 49) | (uint64_t(colorMaterial & 7) << 40);
}

void GfxDeviceD3D9::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4], float shininess)
{
    // The rows are stored with diffuse first and ambient second, which differs from the parameter
    // order.
    std::memcpy(m_FF.material[0], diffuse, sizeof(float) * 4);
    std::memcpy(m_FF.material[1], ambient, sizeof(float) * 4);
    std::memcpy(m_FF.material[2], specular, sizeof(float) * 4);
    std::memcpy(m_FF.material[3], emissive, sizeof(float) * 4);
    // Shininess from 0 to 1 maps to an exponent from 0 to 128, so 0.5 gives 64.
    m_FF.specularPower = std::clamp(shininess, 0.0f, 1.0f) * 128.0f;
}

void GfxDeviceD3D9::SetColor(const float color[4])
{
    const DWORD argb = ColorToD3DARGB(color);
    // Any DWORD is a valid colour, so no value could mark the factor as unknown; the separate flag
    // makes the first call go through.
    if (!m_State.textureFactorKnown || argb != m_State.textureFactor)
    {
        SetRS(D3DRS_TEXTUREFACTOR, argb);
        m_State.textureFactor = argb;
        m_State.textureFactorKnown = true;
    }
    // Generated combiner shaders read the pass color from c4 when there are no vertex colors.
    IDirect3DDevice9* device = Dev();
    // The comparison is on the floats, not on the packed colour, so a change too small to alter
    // the texture factor still reaches c4. The same shadow array serves the constants in
    // ApplyFixedFunctionStages.
    if (gGraphicsCaps.d3d.hasPixelShadersNewerThan10 && device != nullptr && std::memcmp(color, m_PixelConstants[4], sizeof(float) * 4) != 0)
    {
        std::memcpy(m_PixelConstants[4], color, sizeof(float) * 4);
        device->SetPixelShaderConstantF(4, color, 1);
    }
}

void GfxDeviceD3D9::SetViewport(int x, int y, int width, int height)
{
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
    // The device structure is unsigned, and a negative number would turn into a huge one, so it is
    // raised to 0. The stored copy keeps the caller's numbers: after x = -10 the device has 0
    // while GetViewport returns -10.
    D3DVIEWPORT9 viewport = {DWORD(std::max(x, 0)), DWORD(std::max(y, 0)), DWORD(std::max(width, 0)), DWORD(std::max(height, 0)), 0.0f, 1.0f};
    if (IDirect3DDevice9* device = Dev())
        device->SetViewport(&viewport);
}

void GfxDeviceD3D9::GetViewport(int values[4])
{
    std::memcpy(values, m_Viewport, sizeof(m_Viewport));
}

void GfxDeviceD3D9::SetScissorRect(int x, int y, int width, int height)
{
    // The shadow value is updated even when the device has no scissor test, which keeps the
    // capability check from being repeated on each call.
    if (m_State.scissor != 1)
    {
        if (gGraphicsCaps.d3d.d3dcaps.RasterCaps & D3DPRASTERCAPS_SCISSORTEST)
            SetRS(D3DRS_SCISSORTESTENABLE, 1);
        m_State.scissor = 1;
    }
    m_Scissor[0] = x;
    m_Scissor[1] = y;
    m_Scissor[2] = width;
    m_Scissor[3] = height;
    // A RECT holds edges, not sizes: x = 10 with width = 100 gives a right edge of 110.
    const RECT rect = {x, y, x + width, y + height};
    if (IDirect3DDevice9* device = Dev())
        device->SetScissorRect(&rect);
}

void GfxDeviceD3D9::DisableScissor()
{
    if (m_State.scissor != 0)
    {
        if (gGraphicsCaps.d3d.d3dcaps.RasterCaps & D3DPRASTERCAPS_SCISSORTEST)
            SetRS(D3DRS_SCISSORTESTENABLE, 0);
        m_State.scissor = 0;
    }
}

void GfxDeviceD3D9::GetScissorRect(int values[4])
{
    std::memcpy(values, m_Scissor, sizeof(m_Scissor));
}

// The combiner state belongs to the returned handle and lives until DeleteFixedFunctionStages
// frees it.
FixedFunctionStagesHandle GfxDeviceD3D9::CreateFixedFunctionStages(int count, const Tintwork::TextureStage* stages,
                                                                  const Tintwork::PropertySheet* props, bool hasVertexColorOrLighting,
                                                                  bool separateSpecular)
{
    return FixedFunctionStagesHandle(CreateD3D9CombinerState(count, stages, props, hasVertexColorOrLighting, separateSpecular));
}

void GfxDeviceD3D9::DeleteFixedFunctionStages(FixedFunctionStagesHandle& handle)
{
    delete static_cast<D3D9CombinerState*>(handle.object);
    // Clears the caller's handle so that it no longer refers to the freed object.
    handle = FixedFunctionStagesHandle();
}

// Binds the stages' textures, then either the combiner's pixel shader with the stages' constant
// colors in c0 upwards, or the texture-stage rows with the constant color as texture factor.
void GfxDeviceD3D9::ApplyFixedFunctionStages(FixedFunctionStagesHandle handle, const Tintwork::PropertySheet* props)
{
    const D3D9CombinerState* state = static_cast<const D3D9CombinerState*>(handle.object);
    IDirect3DDevice9* device = Dev();
    if (state == nullptr || device == nullptr)
        return;
    // Units past the stages' textures are unbound, and no longer count for the fixed-function key.
    for (int unit = state->stageCount; unit < std::min(gGraphicsCaps.maxTexUnits, 16); ++unit)
    {
        // The loop runs upwards, so the count drops to the first unit past the stages and then
        // stays. With three units in use and one stage, unit 1 sets the count to 1 and unit 2
        // changes nothing. The count in the key has to match, being part of what describes the
        // fixed-function setup.
        if (m_UnitsInUse > unit)
        {
            m_UnitsInUse = unit;
            m_FF.key = (m_FF.key & ~(uint64_t(15) << kFFKeyUnitCountShift)) | (uint64_t(unit) << kFFKeyUnitCountShift);
        }
        if (m_Units[unit].texture != 0)
        {
            device->SetTexture(DWORD(unit), nullptr);
            m_Units[unit].texture = 0;
        }
    }
    for (int k = 0; k < state->stageCount; ++k)
    {
        const Tintwork::TextureStage& stage = state->stages[k];
        FastPropertyName name;
        name.index = stage.textureProperty;
        // A stage whose property yields no texture environment is passed over, and its unit keeps
        // what it had.
        if (Tintwork::TexEnv* env = Tintwork::GetTexEnvForProperty(props, name, kTexDimAny))
        {
            TexEnvData data;
            env->PrepareData(k, props, data);
            Tintwork::ApplyTexEnvToDevice(k, data);
        }
    }
    if (state->pixelShader != nullptr)
    {
        for (int k = 0; k < state->stageCount; ++k)
        {
            float constant[4];
            Tintwork::EvaluateVectorVal(state->stages[k].constantColor, props, constant);
            // Stage k owns constant register k. The shadow saves an upload when a material repeats
            // the same colour.
            if (std::memcmp(constant, m_PixelConstants[k], sizeof(constant)) != 0)
            {
                std::memcpy(m_PixelConstants[k], constant, sizeof(constant));
                device->SetPixelShaderConstantF(UINT(k), constant, 1);
            }
        }
        // SetShaders resets the combiner id when it binds a different pixel shader, so after a
        // programmed pass this test sees a difference and binds the combiner's shader again.
        if (state->uniqueId != m_LastCombinerId || m_BoundPixelShader != state->pixelShader)
        {
            device->SetPixelShader(state->pixelShader);
            m_BoundPixelShader = state->pixelShader;
        }
        m_LastCombinerId = state->uniqueId;
        return;
    }
    // The device ignores texture-stage operations while a pixel shader is bound, so it has to go
    // before the rows below can take effect.
    if (m_BoundPixelShader != nullptr)
    {
        device->SetPixelShader(nullptr);
        m_BoundPixelShader = nullptr;
    }
    m_LastCombinerId = state->uniqueId;
    if (state->constantColorGiven)
    {
        float constant[4];
        Tintwork::EvaluateVectorVal(state->constantColor, props, constant);
        // Going through SetColor keeps the texture factor and its shadow in step, and the pass
        // colour in c4 as well where that is in use.
        SetColor(constant);
    }
    // The order has to match the columns of state->rows, since entry i of a row is sent to state i
    // of this list.
    static const D3DTEXTURESTAGESTATETYPE kRowStates[8] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_COLORARG0,
                                                           D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_ALPHAARG0};
    for (int k = 0; k < state->appliedCount; ++k)
        for (int i = 0; i < 8; ++i)
            device->SetTextureStageState(DWORD(k), kRowStates[i], state->rows[k][i]);
    // The row after the last applied one contributes its colour operation alone. With eight stages
    // applied there is no further stage on the device, hence the check.
    if (state->appliedCount < 8)
        device->SetTextureStageState(DWORD(state->appliedCount), D3DTSS_COLOROP, state->rows[state->appliedCount][0]);
}

void GfxDeviceD3D9::SetTexture(int unit, TextureID texture, TextureDimension)
{
    if (unit < 0 || unit >= kD3D9TextureUnits)
        return;
    // Counts the highest unit below 8 plus one: binding unit 2 when one unit was in use makes it
    // 3. This runs before the same-texture test, so the count rises even when the bind itself is
    // skipped.
    if (unit < 8 && unit >= m_UnitsInUse)
    {
        m_UnitsInUse = unit + 1;
        m_FF.key = (m_FF.key & ~(uint64_t(15) << kFFKeyUnitCountShift)) | (uint64_t(m_UnitsInUse) << kFFKeyUnitCountShift);
    }
    if (m_Units[unit].texture == texture.m_ID)
    {
        if (m_FrameStatsEnabled)
            ++m_FrameStats.textureSameBinds;
        return;
    }
    // The record changes only after a successful bind, so a failed one is tried again on the next
    // call with the same texture.
    if (m_Textures->Bind(Dev(), unit, texture))
    {
        m_Units[unit].texture = texture.m_ID;
        if (m_FrameStatsEnabled)
            ++m_FrameStats.textureChanges;
    }
}

void GfxDeviceD3D9::SetTextureBias(int unit, float bias)
{
    if (unit < 0 || unit >= kD3D9TextureUnits || !gGraphicsCaps.hasMipLevelBias || bias == m_Units[unit].bias)
        return;
    m_Units[unit].bias = bias;
    // Units from 16 upwards are vertex texture samplers, which the device numbers from
    // D3DVERTEXTEXTURESAMPLER0: unit 17 becomes that constant plus 1.
    if (IDirect3DDevice9* device = Dev())
        device->SetSamplerState(unit >= 16 ? DWORD(D3DVERTEXTEXTURESAMPLER0 + unit - 16) : DWORD(unit), D3DSAMP_MIPMAPLODBIAS, FloatBits(bias));
}

void GfxDeviceD3D9::SetTextureTransform(int unit, TextureDimension dim, TexGenMode texGen, bool identity, const Matrix4x4f& matrix)
{
    if (unit < 0 || unit >= 8)
        return;
    m_NeedsSoftwareVP &= ~2u;
    Matrix4x4f m = matrix;
    float* e = m.GetPtr();
    // On the device's own pipeline these generated coordinates get their third output component
    // negated. An identity matrix is no longer one afterwards, so the flag is dropped; otherwise
    // the mode would stay 0 despite the changed matrix.
    if (!gGraphicsCaps.d3d.fixedFunctionThroughVertexShaders && texGen >= kTexGenEyeLinear && texGen <= kTexGenCubeNormal)
    {
        e[2] = -e[2];
        e[6] = -e[6];
        e[10] = -e[10];
        e[14] = -e[14];
        identity = false;
    }
    int mode = 0;
    bool projected = false;
    if (!identity)
    {
        if (dim == kTexDim3D || dim == kTexDimCUBE)
            mode = 2;
        else
        {
            // Elements 3, 7, 11 and 15 produce the fourth output component. Unless they are 0, 0,
            // 0, 1, that component can differ from 1 and a divide is needed.
            projected = e[3] != 0.0f || e[7] != 0.0f || e[11] != 0.0f || e[15] != 1.0f;
            const bool canProject = gGraphicsCaps.hasProjectedTextures || gGraphicsCaps.hasCubeMaps;
            if (IsD3D9MixedVertexProcessing() && gGraphicsCaps.d3d.projectedTexCoordsNeedSoftwareVP && projected && texGen >= 2 && canProject)
                m_NeedsSoftwareVP |= 2u;
            if (projected)
                mode = gGraphicsCaps.hasProjectedTextures && !gGraphicsCaps.d3d.projectedTexMatricesUnusable ? 3 : 2;
            else if (texGen == kTexGenDisabled || texGen == kTexGenSphereMap || !canProject)
            {
                // The device extends a two-component coordinate with its 1 in third place, not
                // fourth, so the translation has to move from elements 12 to 15 into elements 8 to
                // 11. An offset of 0.25 in u sits in element 12 and would have no effect without
                // the copy.
                std::memcpy(e + 8, e + 12, sizeof(float) * 4);
                mode = 1;
            }
            else
                mode = 2;
        }
    }
    m_FF.textureMatrices[unit] = m;
    // Each unit has two bits for its mode, from bit 0 upwards, so unit 3 uses bits 6 and 7 and the
    // eight units fill bits 0 to 15.
    m_FF.key = (m_FF.key & ~(uint64_t(3) << (2 * unit))) | (uint64_t(mode) << (2 * unit));
    m_FF.projectedBits = (m_FF.projectedBits & ~(1u << unit)) | (uint32_t(projected) << unit);
    // The coordinate source takes three bits per unit from bit 16, so unit 2 uses bits 22 to 24. A
    // disabled generator writes 0, which RefreshKeyFromChannels may later change to 1; it leaves
    // larger values alone.
    const uint64_t source = texGen == kTexGenDisabled ? 0 : uint64_t(texGen) + 1;
    m_FF.key = (m_FF.key & ~(uint64_t(7) << (16 + 3 * unit))) | (source << (16 + 3 * unit));
    if (texGen == kTexGenSphereMap && IsD3D9MixedVertexProcessing() &&
        (gGraphicsCaps.d3d.d3dcaps.VertexProcessingCaps & D3DVTXPCAPS_TEXGEN_SPHEREMAP) == 0)
        m_NeedsSoftwareVP |= 2u;
}

// Each stage binds the shader of its program for the current fog mode (none without a program),
// then uploads the program's parameters.
void GfxDeviceD3D9::SetShaders(const Tintwork::SubProgram* vertex, const Tintwork::SubProgram* fragment, const Tintwork::PropertySheet* props)
{
    m_NeedsSoftwareVP &= ~1u;
    IDirect3DDevice9* device = Dev();
    // The recorded fog mode can be negative while it is unknown, and that counts as no fog.
    // Because the shader variant is picked from this record, fog has to be set before the shaders.
    const int fogMode = std::max(m_State.fogMode, 0);
    const Tintwork::SubProgram* subPrograms[kShaderTypeCount] = {nullptr, vertex, fragment};
    for (int stage = kShaderVertex; stage <= kShaderFragment; ++stage)
    {
        const Tintwork::SubProgram* subProgram = subPrograms[stage];
        GpuProgram* program = subProgram != nullptr ? subProgram->GetGpuProgram() : nullptr;
        // A program of the wrong kind counts as none. The casts below are unchecked, so this test
        // has to come before them.
        if (program != nullptr && program->GetType() != (stage == kShaderVertex ? kGpuProgramVertex : kGpuProgramFragment))
            program = nullptr;
        m_BoundPrograms[stage] = program;
        if (stage == kShaderVertex)
        {
            IDirect3DVertexShader9* shader = program != nullptr ? static_cast<D3D9VertexProgram*>(program)->GetShaderForFogMode(fogMode) : nullptr;
            if (program != nullptr && shader != m_BoundVertexShader && device != nullptr)
            {
                // Coming from the device's own pipeline, the stages may still generate
                // coordinates or transform them: the program's outputs go through unchanged.
                if (m_BoundVertexShader == nullptr)
                    for (DWORD unit = 0; unit < 8; ++unit)
                    {
                        device->SetTextureStageState(unit, D3DTSS_TEXCOORDINDEX, unit);
                        device->SetTextureStageState(unit, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
                    }
                device->SetVertexShader(shader);
                m_BoundVertexShader = shader;
                // The stage states were just changed without the fixed-function code knowing, so
                // its memory of what it last sent is discarded and the next setup sends it afresh.
                m_FFPrevious = D3D9FixedFunctionPrevious();
            }
            else if (program == nullptr && m_BoundVertexShader != nullptr && !gGraphicsCaps.d3d.fixedFunctionThroughVertexShaders &&
                     device != nullptr)
            {
                // Where fixed function runs through generated vertex shaders, the old shader stays
                // bound at this point, and PrepareDraw hands its pointer on to that setup.
                device->SetVertexShader(nullptr);
                m_BoundVertexShader = nullptr;
            }
        }
        else
        {
            IDirect3DPixelShader9* shader =
                program != nullptr ? static_cast<D3D9PixelProgram*>(program)->GetShaderForFogMode(fogMode, subProgram->GetParams()) : nullptr;
            if (shader != m_BoundPixelShader && device != nullptr)
            {
                device->SetPixelShader(shader);
                m_BoundPixelShader = shader;
                // The combiner's shader is no longer the bound one, so its id must not match in
                // ApplyFixedFunctionStages.
                m_LastCombinerId = 0;
            }
        }
        if (program == nullptr)
        {
            // Without a program the stage must not keep the matrix bindings of the one before.
            SetBuiltinMatrixBindings(ShaderType(stage), nullptr);
            continue;
        }
        subProgram->ApplyParameters(props);
        SetBuiltinMatrixBindings(ShaderType(stage), &subProgram->GetParams().GetBuiltinMatrixBindings());
    }
}

bool GfxDeviceD3D9::IsProgramBound(ShaderType type)
{
    // The type is tested before it is used as an index, and any other stage reports false.
    return (type == kShaderVertex || type == kShaderFragment) && m_BoundPrograms[type] != nullptr;
}

void GfxDeviceD3D9::ForgetProgram(GpuProgram* program)
{
    for (GpuProgram*& bound : m_BoundPrograms)
        if (bound == program)
            bound = nullptr;
    // The shader records are dropped whichever program was bound. A stale pointer could equal the
    // address of a shader created later, and SetShaders would then skip a bind that is needed.
    m_BoundVertexShader = nullptr;
    m_BoundPixelShader = nullptr;
    m_LastCombinerId = 0;
}

// startLight is the number of lights that stay on; SetLight doesn't change the count.
// DisableLights(1) also blacks out the built-in colours of lights 1 to 3, so that programs which
// add up four lights get nothing from them.
void GfxDeviceD3D9::DisableLights(int startLight)
{
    m_FF.lightCount = std::clamp(startLight, 0, 8);
    for (int i = m_FF.lightCount; i < 4; ++i)
        m_BuiltinParamValues.GetVectorParam(kShaderVecLightColor0 + i).Set(0.0f, 0.0f, 0.0f, 0.0f);
}

// The light goes into its slot in view space, as both fixed-function paths read it; programs
// read the first four from the built-in parameters.
void GfxDeviceD3D9::SetLight(int light, const GfxLight& data)
{
    if (light < 0 || light >= 8)
        return;
    D3D9FixedFunctionLight& slot = m_FF.lights[light];
    // Starts from a default slot, so that no field of the light held there before survives.
    slot = D3D9FixedFunctionLight();
    std::memcpy(slot.color, data.color, sizeof(slot.color));
    slot.range = data.range;
    slot.quadAtten = data.quadAtten;
    slot.spotAngle = data.spotAngle;
    Vector4f builtinPosition;
    if (data.type == GfxLight::kLightDirectional)
    {
        // The position field holds the direction the light shines in.
        slot.kind = D3D9FixedFunctionLight::kDirectional;
        const Vector3f direction = m_FF.view.MultiplyVector3(Vector3f(data.position.x, data.position.y, data.position.z));
        slot.direction[0] = direction.x, slot.direction[1] = direction.y, slot.direction[2] = direction.z;
        // Programs get the direction towards the light, hence the minus signs, and w = 0 tells it
        // apart from a position, which has w = 1.
        builtinPosition.Set(-direction.x, -direction.y, -direction.z, 0.0f);
    }
    else
    {
        // A positive spot angle is what makes a spot light here; the light's type was compared
        // with directional alone.
        slot.kind = data.spotAngle > 0.0f ? D3D9FixedFunctionLight::kSpot : D3D9FixedFunctionLight::kPoint;
        const Vector3f position = m_FF.view.MultiplyPoint3(Vector3f(data.position.x, data.position.y, data.position.z));
        const Vector3f direction = m_FF.view.MultiplyVector3(Vector3f(data.spotDirection.x, data.spotDirection.y, data.spotDirection.z));
        slot.position[0] = position.x, slot.position[1] = position.y, slot.position[2] = position.z, slot.position[3] = 1.0f;
        slot.direction[0] = direction.x, slot.direction[1] = direction.y, slot.direction[2] = direction.z;
        builtinPosition.Set(position.x, position.y, position.z, 1.0f);
    }
    if (light < 4)
    {
        m_BuiltinParamValues.GetVectorParam(kShaderVecLightColor0 + light).Set(data.color[0], data.color[1], data.color[2], data.color[3]);
        m_BuiltinParamValues.GetVectorParam(kShaderVecLightPosition0 + light) = builtinPosition;
        m_BuiltinParamValues.GetVectorParam(kShaderVecLightAtten0 + light).Set(1.0f, 0.0f, data.quadAtten, 0.0f);
    }
}

void GfxDeviceD3D9::SetAmbient(const float ambient[4])
{
    if (std::memcmp(ambient, m_FF.ambient, sizeof(m_FF.ambient)) == 0)
        return;
    std::memcpy(m_FF.ambient, ambient, sizeof(m_FF.ambient));
    // The fixed-function data keeps a copy limited to 0 to 1 beside the original, while programs
    // receive the unlimited value: 1.5 stays 1.5 for them and is 1.0 in the copy.
    for (int i = 0; i < 4; ++i)
        m_FF.ambientClamped[i] = std::clamp(ambient[i], 0.0f, 1.0f);
    m_BuiltinParamValues.GetVectorParam(kShaderVecLightModelAmbient).Set(ambient[0], ambient[1], ambient[2], ambient[3]);
}

void GfxDeviceD3D9::EnableFog(const GfxFogParams& fog)
{
    // Mode, distances, density and colour are compared one by one, so animating the density costs
    // a single device call. The float parameters travel as raw bits.
    if (fog.mode != m_State.fogMode)
    {
        const DWORD table[] = {D3DFOG_NONE, D3DFOG_LINEAR, D3DFOG_EXP, D3DFOG_EXP2};
        SetRS(D3DRS_FOGTABLEMODE, fog.mode >= 0 && fog.mode < 4 ? table[fog.mode] : DWORD(D3DFOG_NONE));
        SetRS(D3DRS_FOGENABLE, 1);
        m_State.fogMode = fog.mode;
    }
    if (fog.start != m_State.fogStart)
    {
        SetRS(D3DRS_FOGSTART, FloatBits(fog.start));
        m_State.fogStart = fog.start;
    }
    if (fog.end != m_State.fogEnd)
    {
        SetRS(D3DRS_FOGEND, FloatBits(fog.end));
        m_State.fogEnd = fog.end;
    }
    if (fog.density != m_State.fogDensity)
    {
        SetRS(D3DRS_FOGDENSITY, FloatBits(fog.density));
        m_State.fogDensity = fog.density;
    }
    if (std::memcmp(fog.color, m_State.fogColor, sizeof(fog.color)) != 0)
    {
        SetRS(D3DRS_FOGCOLOR, ColorToD3DARGB(fog.color));
        std::memcpy(m_State.fogColor, fog.color, sizeof(fog.color));
    }
}

void GfxDeviceD3D9::DisableFog()
{
    // Distances, density and colour stay on the device and in the shadow. The recorded 0 makes the
    // next EnableFog with another mode switch fog on again.
    if (m_State.fogMode != 0)
    {
        SetRS(D3DRS_FOGENABLE, 0);
        m_State.fogMode = 0;
    }
}

void GfxDeviceD3D9::RefreshKeyFromChannels(const ChannelAssigns& channels)
{
    for (int unit = 0; unit < gGraphicsCaps.maxTexCoords && unit < 8; ++unit)
    {
        const int shift = 16 + 3 * unit;
        const uint64_t source = (m_FF.key >> shift) & 7;
        // Values above 1 are generated coordinates chosen by SetTextureTransform and don't depend
        // on the vertex channels.
        if (source > 1)
            continue;
        const int channel = channels.GetSourceForTarget(kVertexCompTexCoord0 + unit);
        // If the unit is fed by neither of the first two coordinate sets, its source stays as it
        // was. Feeding unit 1 from kVertexChannelTexCoord0 clears bits 19 to 21 to 0.
        uint64_t next = source;
        if (channel == kVertexChannelTexCoord0)
            next = 0;
        else if (channel == kVertexChannelTexCoord1)
            next = 1;
        m_FF.key = (m_FF.key & ~(uint64_t(7) << shift)) | (next << shift);
    }
    // Bit 47 of the key records whether the mesh supplies vertex colours.
    const bool color = (channels.GetSourceMask() & (1u << kVertexChannelColor)) != 0;
    m_FF.key = (m_FF.key & ~(uint64_t(1) << 47)) | (uint64_t(color) << 47);
}

void GfxDeviceD3D9::PrepareDraw(bool immediateMode)
{
    // Has to come first, because the setup functions below receive m_FF along with its world-view
    // matrix.
    UpdateWorldView();
    IDirect3DDevice9* device = Dev();
    if (device == nullptr)
        return;
    const bool programBound = m_BoundPrograms[kShaderVertex] != nullptr;
    // Path 1 builds vertex shaders that stand in for fixed function, path 2 uses the device's own
    // pipeline. Immediate-mode draws take path 2 on any device.
    const int path = gGraphicsCaps.d3d.fixedFunctionThroughVertexShaders && !immediateMode ? 1 : 2;
    if (path != m_FFPath)
    {
        // The other path left the device in a state this one does not know: send everything.
        m_FFPrevious = D3D9FixedFunctionPrevious();
        m_FFPath = path;
    }
    if (path == 1)
        SetupD3D9FixedFunctionVertex(device, m_FF, m_FFPrevious, m_VertexConstants, m_BoundVertexShader, programBound);
    else
    {
        SetupD3D9DeviceFixedFunction(device, m_FF, m_FFPrevious, programBound, immediateMode);
        // A shader left over from an earlier draw would override the device's pipeline, so it is
        // removed once the program is gone.
        if (!programBound && m_BoundVertexShader != nullptr)
        {
            device->SetVertexShader(nullptr);
            m_BoundVertexShader = nullptr;
        }
    }
    if (IsD3D9MixedVertexProcessing())
    {
        // SetShaders and SetTextureTransform each manage their own bit in m_NeedsSoftwareVP, and
        // either bit is enough to ask for software processing. The switch is made just on a
        // change.
        const bool software = m_NeedsSoftwareVP != 0;
        if (software != m_SoftwareVP)
        {
            device->SetSoftwareVertexProcessing(software);
            m_SoftwareVP = software;
        }
    }
}

IDirect3DVertexDeclaration9* GfxDeviceD3D9::GetVertexDeclaration(uint32_t channelMask)
{
    return m_Declarations.Get(Dev(), channelMask);
}

void GfxDeviceD3D9::UnbindTextureEverywhere(TextureID texture)
{
    IDirect3DDevice9* device = Dev();
    for (int unit = 0; unit < kD3D9TextureUnits; ++unit)
    {
        if (m_Units[unit].texture != texture.m_ID)
            continue;
        // Vertex samplers need the same renumbering as in SetTextureBias. The record is cleared
        // even without a device.
        if (device != nullptr)
            device->SetTexture(unit >= 16 ? DWORD(D3DVERTEXTEXTURESAMPLER0 + unit - 16) : DWORD(unit), nullptr);
        m_Units[unit].texture = 0;
    }
}

// Resets the records without touching the device, so the next SetTexture with this id binds again
// and isn't taken for a repeat. The unit's recorded bias returns to its default as well.
void GfxDeviceD3D9::ForgetTextureInUnits(TextureID texture)
{
    for (D3D9TextureUnit& unit : m_Units)
        if (unit.texture == texture.m_ID)
            unit = D3D9TextureUnit();
}
