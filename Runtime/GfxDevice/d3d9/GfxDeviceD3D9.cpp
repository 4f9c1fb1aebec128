#include "Runtime/GfxDevice/d3d9/GfxDeviceD3D9.h"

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
const int kBlendToD3D[kBlendCount] = {1, 2, 9, 3, 10, 5, 4, 7, 8, 11, 6};
const int kCompareToD3D[kFuncCount] = {8, 1, 2, 3, 4, 5, 6, 7, 8};
const int kStencilOpToD3D[kStencilOpCount] = {1, 2, 3, 4, 5, 6, 7, 8};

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

void SetRS(D3DRENDERSTATETYPE state, DWORD value)
{
    if (IDirect3DDevice9* device = Dev())
        device->SetRenderState(state, value);
}

void ToD3DMatrix(const Matrix4x4f& m, D3DMATRIX& out)
{
    // Engine matrices are column major; Direct3D's transforms are row-vector matrices, the same
    // sixteen floats in the same order.
    std::memcpy(out.m, m.GetPtr(), sizeof(out.m));
}
}

DWORD ColorToD3DARGB(const float color[4])
{
    auto channel = [](float v) { return DWORD(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return (channel(color[3]) << 24) | (channel(color[0]) << 16) | (channel(color[1]) << 8) | channel(color[2]);
}

DeviceBlendState* GfxDeviceD3D9::CreateBlendState(const BlendStateDesc& state)
{
    return m_BlendStates.FindOrCreate<DeviceBlendStateD3D9>(state, [](DeviceBlendState& created) {
        auto& s = static_cast<DeviceBlendStateD3D9&>(created);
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

DeviceRasterState* GfxDeviceD3D9::CreateRasterState(const RasterStateDesc& state)
{
    return m_RasterStates.FindOrCreate(state);
}

void GfxDeviceD3D9::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
    if (state == nullptr || (state == m_CurrentBlend && alphaRef == m_CurrentAlphaRef))
        return;
    m_CurrentBlend = state;
    m_CurrentAlphaRef = alphaRef;
    const auto& s = static_cast<const DeviceBlendStateD3D9&>(*state);
    const BlendStateDesc& d = s.sourceState;
    const int mask = IsColorTargetRenderable() ? int(s.colorWriteMask) : 0;
    if (mask != m_State.colorWrite)
    {
        SetRS(D3DRS_COLORWRITEENABLE, DWORD(mask));
        m_State.colorWrite = mask;
    }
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
    const int ref = int(alphaRef * 255.0f);
    const int func = d.alphaTest == kFuncDisabled ? -2 : s.alphaFunc;
    if (func != m_State.alphaFunc || ref != m_State.alphaRef)
    {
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
    if (state == nullptr || (state == m_CurrentStencil && stencilRef == m_State.stencilRef))
        return;
    m_CurrentStencil = state;
    m_State.stencilRef = stencilRef;
    const auto& s = static_cast<const DeviceStencilStateD3D9&>(*state);
    const StencilStateDesc& d = s.sourceState;
    SetRS(D3DRS_STENCILENABLE, d.stencilEnable ? 1 : 0);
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
    if (state == nullptr)
    {
        m_CurrentRaster = nullptr;
        return;
    }
    m_CurrentRaster = state;
    const RasterStateDesc& d = state->sourceState;
    const int index = std::clamp(d.cullMode, 0, 2);
    const int value = m_CullTable[index];
    m_State.cullIndex = index;
    if (value != m_State.cullValue)
    {
        SetRS(D3DRS_CULLMODE, DWORD(value));
        m_State.cullValue = value;
    }
    const float bias = float(d.depthBias);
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
    m_ReverseBackfacing = reverse;
    RecomputeCullTable();
}

void GfxDeviceD3D9::SetNormalizationMode(int scaleKind, bool invertWinding)
{
    if (scaleKind != m_ScaleKind)
    {
        m_ScaleKind = scaleKind;
        m_Key = (m_Key & ~(uint64_t(1) << 53)) | (uint64_t(scaleKind == 4) << 53);
    }
    if (invertWinding != m_OddNegativeScale)
    {
        m_OddNegativeScale = invertWinding;
        RecomputeCullTable();
    }
}

void GfxDeviceD3D9::WriteProjectionTransform()
{
    Matrix4x4f fixedFunction = m_DeviceProjection;
    float* m = fixedFunction.GetPtr();
    for (int i = 8; i < 12; ++i)
        m[i] = -m[i];
    D3DMATRIX d3d;
    ToD3DMatrix(fixedFunction, d3d);
    if (IDirect3DDevice9* device = Dev())
        device->SetTransform(D3DTS_PROJECTION, &d3d);
}

void GfxDeviceD3D9::SetProjectionMatrix(const Matrix4x4f& matrix, bool)
{
    m_Projection = matrix;
    m_DeviceProjection = matrix;
    CalculateDeviceProjectionMatrix(m_DeviceProjection, false, m_ProjectionFlip);
    WriteProjectionTransform();
    m_DirtyMatrices |= 4;
}

void GfxDeviceD3D9::SetProjectionFlip(bool flip)
{
    if (flip == m_ProjectionFlip)
        return;
    m_ProjectionFlip = flip;
    RecomputeCullTable();
    float* m = m_DeviceProjection.GetPtr();
    m[5] = -m[5];
    m[13] = -m[13];
    m_DirtyMatrices |= 4;
    WriteProjectionTransform();
}

void GfxDeviceD3D9::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    m_DirtyMatrices |= 1;
}

void GfxDeviceD3D9::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    m_DirtyMatrices |= 2;
    m_World.SetIdentity();
    m_DirtyMatrices |= 1;
}

void GfxDeviceD3D9::UpdateWorldView()
{
    if ((m_DirtyMatrices & 3) == 0)
        return;
    MultiplyMatrices4x4(m_View, m_World, m_WorldView);
    m_DirtyMatrices &= ~3u;
}

void GfxDeviceD3D9::GetWorldViewMatrix(Matrix4x4f& outMatrix)
{
    UpdateWorldView();
    outMatrix = m_WorldView;
}

void GfxDeviceD3D9::SetFixedFunctionLighting(bool on, bool separateSpecular, int colorMaterial)
{
    m_Key &= ~((uint64_t(1) << 48) | (uint64_t(1) << 49) | (uint64_t(7) << 40));
    m_Key |= (uint64_t(on) << 48) | (uint64_t(separateSpecular) << 49) | (uint64_t(colorMaterial & 7) << 40);
}

void GfxDeviceD3D9::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4], float shininess)
{
    std::memcpy(m_MaterialColors[0], diffuse, sizeof(float) * 4);
    std::memcpy(m_MaterialColors[1], ambient, sizeof(float) * 4);
    std::memcpy(m_MaterialColors[2], specular, sizeof(float) * 4);
    std::memcpy(m_MaterialColors[3], emissive, sizeof(float) * 4);
    m_MaterialPower = std::clamp(shininess, 0.0f, 1.0f) * 128.0f;
}

void GfxDeviceD3D9::SetColor(const float color[4])
{
    const DWORD argb = ColorToD3DARGB(color);
    if (!m_State.textureFactorKnown || argb != m_State.textureFactor)
    {
        SetRS(D3DRS_TEXTUREFACTOR, argb);
        m_State.textureFactor = argb;
        m_State.textureFactorKnown = true;
    }
}

void GfxDeviceD3D9::SetViewport(int x, int y, int width, int height)
{
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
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

// Combiners as pixel shaders and texture environments are not part of this device yet: a pass
// with fixed-function stages gets no stages object and draws with the runtime's defaults.
FixedFunctionStagesHandle GfxDeviceD3D9::CreateFixedFunctionStages(int, const Tintwork::TextureStage*, const Tintwork::PropertySheet*, bool, bool)
{
    return FixedFunctionStagesHandle();
}

void GfxDeviceD3D9::DeleteFixedFunctionStages(FixedFunctionStagesHandle& handle)
{
    handle = FixedFunctionStagesHandle();
}

void GfxDeviceD3D9::ApplyFixedFunctionStages(FixedFunctionStagesHandle, const Tintwork::PropertySheet*)
{
}

void GfxDeviceD3D9::SetTexture(int unit, TextureID texture, TextureDimension)
{
    if (unit < 0 || unit >= kD3D9TextureUnits)
        return;
    if (unit < 8 && unit >= m_UnitsInUse)
    {
        m_UnitsInUse = unit + 1;
        m_Key = (m_Key & ~(uint64_t(15) << 43)) | (uint64_t(m_UnitsInUse) << 43);
    }
    if (m_Units[unit].texture == texture.m_ID)
    {
        if (m_FrameStatsEnabled)
            ++m_FrameStats.textureSameBinds;
        return;
    }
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
            projected = e[3] != 0.0f || e[7] != 0.0f || e[11] != 0.0f || e[15] != 1.0f;
            const bool canProject = gGraphicsCaps.hasProjectedTextures || gGraphicsCaps.hasCubeMaps;
            if (IsD3D9MixedVertexProcessing() && gGraphicsCaps.d3d.projectedTexCoordsNeedSoftwareVP && projected && texGen >= 2 && canProject)
                m_NeedsSoftwareVP |= 2u;
            if (projected)
                mode = gGraphicsCaps.hasProjectedTextures && !gGraphicsCaps.d3d.projectedTexMatricesUnusable ? 3 : 2;
            else if (texGen == kTexGenDisabled || texGen == kTexGenSphereMap || !canProject)
            {
                std::memcpy(e + 8, e + 12, sizeof(float) * 4);
                mode = 1;
            }
            else
                mode = 2;
        }
    }
    m_TextureMatrices[unit] = m;
    m_Key = (m_Key & ~(uint64_t(3) << (2 * unit))) | (uint64_t(mode) << (2 * unit));
    m_ProjectedBits = (m_ProjectedBits & ~(1u << unit)) | (uint32_t(projected) << unit);
    const uint64_t source = texGen == kTexGenDisabled ? 0 : uint64_t(texGen) + 1;
    m_Key = (m_Key & ~(uint64_t(7) << (16 + 3 * unit))) | (source << (16 + 3 * unit));
    if (texGen == kTexGenSphereMap && IsD3D9MixedVertexProcessing() &&
        (gGraphicsCaps.d3d.d3dcaps.VertexProcessingCaps & D3DVTXPCAPS_TEXGEN_SPHEREMAP) == 0)
        m_NeedsSoftwareVP |= 2u;
}

// GPU programs are not part of this device yet: every pass runs fixed function.
void GfxDeviceD3D9::SetShaders(const Tintwork::SubProgram*, const Tintwork::SubProgram*, const Tintwork::PropertySheet*)
{
    SetBuiltinMatrixBindings(kShaderVertex, nullptr);
    SetBuiltinMatrixBindings(kShaderFragment, nullptr);
    m_NeedsSoftwareVP &= ~1u;
}

bool GfxDeviceD3D9::IsProgramBound(ShaderType)
{
    return false;
}

void GfxDeviceD3D9::ForgetProgram(GpuProgram*)
{
}

void GfxDeviceD3D9::DisableLights(int startLight)
{
    m_EnabledLights = std::clamp(startLight, 0, 8);
}

void GfxDeviceD3D9::SetLight(int light, const GfxLight& data)
{
    if (light < 0 || light >= 8)
        return;
    m_Lights[light] = data;
}

void GfxDeviceD3D9::SetAmbient(const float ambient[4])
{
    if (std::memcmp(ambient, m_Ambient, sizeof(m_Ambient)) == 0)
        return;
    std::memcpy(m_Ambient, ambient, sizeof(m_Ambient));
}

void GfxDeviceD3D9::EnableFog(const GfxFogParams& fog)
{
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
        const uint64_t source = (m_Key >> shift) & 7;
        if (source > 1)
            continue;
        const int channel = channels.GetSourceForTarget(kVertexCompTexCoord0 + unit);
        uint64_t next = source;
        if (channel == kVertexChannelTexCoord0)
            next = 0;
        else if (channel == kVertexChannelTexCoord1)
            next = 1;
        m_Key = (m_Key & ~(uint64_t(7) << shift)) | (next << shift);
    }
    const bool color = (channels.GetSourceMask() & (1u << kVertexChannelColor)) != 0;
    m_Key = (m_Key & ~(uint64_t(1) << 47)) | (uint64_t(color) << 47);
}

void GfxDeviceD3D9::PrepareDraw(bool)
{
    UpdateWorldView();
    IDirect3DDevice9* device = Dev();
    if (device == nullptr)
        return;
    // The runtime's own fixed-function pipeline: world, view and the texture matrices.
    if (m_DirtyMatrices & 8)
        m_DirtyMatrices &= ~8u;
    D3DMATRIX d3d;
    ToD3DMatrix(m_WorldView, d3d);
    device->SetTransform(D3DTS_WORLD, &d3d);
    if (IsD3D9MixedVertexProcessing())
    {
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
    auto it = m_Declarations.find(channelMask);
    if (it != m_Declarations.end())
        return it->second;
    IDirect3DDevice9* device = Dev();
    if (device == nullptr)
        return nullptr;
    static const struct
    {
        uint8_t type, usage, usageIndex;
    } kChannels[kVertexChannelCount] = {
        {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0}, {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
        {D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},  {D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
        {D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1}, {D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TANGENT, 0},
    };
    D3DVERTEXELEMENT9 elements[kVertexChannelCount + 1];
    int count = 0;
    uint16_t offset = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((channelMask & (1u << channel)) == 0)
            continue;
        elements[count++] = {0, offset, kChannels[channel].type, 0, kChannels[channel].usage, kChannels[channel].usageIndex};
        offset = uint16_t(offset + VBO::GetChannelByteSize(channel));
    }
    elements[count] = D3DDECL_END_ELEMENT;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(device->CreateVertexDeclaration(elements, &declaration)))
        declaration = nullptr;
    m_Declarations[channelMask] = declaration;
    return declaration;
}

void GfxDeviceD3D9::UnbindTextureEverywhere(TextureID texture)
{
    IDirect3DDevice9* device = Dev();
    for (int unit = 0; unit < kD3D9TextureUnits; ++unit)
    {
        if (m_Units[unit].texture != texture.m_ID)
            continue;
        if (device != nullptr)
            device->SetTexture(unit >= 16 ? DWORD(D3DVERTEXTEXTURESAMPLER0 + unit - 16) : DWORD(unit), nullptr);
        m_Units[unit].texture = 0;
    }
}

void GfxDeviceD3D9::ForgetTextureInUnits(TextureID texture)
{
    for (D3D9TextureUnit& unit : m_Units)
        if (unit.texture == texture.m_ID)
            unit = D3D9TextureUnit();
}
