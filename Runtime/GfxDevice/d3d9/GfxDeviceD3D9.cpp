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
    // Generated combiner shaders read the pass color from c4 when there are no vertex colors.
    IDirect3DDevice9* device = Dev();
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

FixedFunctionStagesHandle GfxDeviceD3D9::CreateFixedFunctionStages(int count, const Tintwork::TextureStage* stages,
                                                                  const Tintwork::PropertySheet* props, bool hasVertexColorOrLighting,
                                                                  bool separateSpecular)
{
    return FixedFunctionStagesHandle(CreateD3D9CombinerState(count, stages, props, hasVertexColorOrLighting, separateSpecular));
}

void GfxDeviceD3D9::DeleteFixedFunctionStages(FixedFunctionStagesHandle& handle)
{
    delete static_cast<D3D9CombinerState*>(handle.object);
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
    for (int k = 0; k < state->stageCount; ++k)
    {
        const Tintwork::TextureStage& stage = state->stages[k];
        FastPropertyName name;
        name.index = stage.textureProperty;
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
            if (std::memcmp(constant, m_PixelConstants[k], sizeof(constant)) != 0)
            {
                std::memcpy(m_PixelConstants[k], constant, sizeof(constant));
                device->SetPixelShaderConstantF(UINT(k), constant, 1);
            }
        }
        if (state->uniqueId != m_LastCombinerId || m_BoundPixelShader != state->pixelShader)
        {
            device->SetPixelShader(state->pixelShader);
            m_BoundPixelShader = state->pixelShader;
        }
        m_LastCombinerId = state->uniqueId;
        return;
    }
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
        SetColor(constant);
    }
    static const D3DTEXTURESTAGESTATETYPE kRowStates[8] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_COLORARG0,
                                                           D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_ALPHAARG0};
    for (int k = 0; k < state->appliedCount; ++k)
        for (int i = 0; i < 8; ++i)
            device->SetTextureStageState(DWORD(k), kRowStates[i], state->rows[k][i]);
    if (state->appliedCount < 8)
        device->SetTextureStageState(DWORD(state->appliedCount), D3DTSS_COLOROP, state->rows[state->appliedCount][0]);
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

// Each stage binds the shader of its program for the current fog mode (none without a program),
// then uploads the program's parameters.
void GfxDeviceD3D9::SetShaders(const Tintwork::SubProgram* vertex, const Tintwork::SubProgram* fragment, const Tintwork::PropertySheet* props)
{
    m_NeedsSoftwareVP &= ~1u;
    IDirect3DDevice9* device = Dev();
    const int fogMode = std::max(m_State.fogMode, 0);
    const Tintwork::SubProgram* subPrograms[kShaderTypeCount] = {nullptr, vertex, fragment};
    for (int stage = kShaderVertex; stage <= kShaderFragment; ++stage)
    {
        const Tintwork::SubProgram* subProgram = subPrograms[stage];
        GpuProgram* program = subProgram != nullptr ? subProgram->GetGpuProgram() : nullptr;
        if (program != nullptr && program->GetType() != (stage == kShaderVertex ? kGpuProgramVertex : kGpuProgramFragment))
            program = nullptr;
        m_BoundPrograms[stage] = program;
        if (stage == kShaderVertex)
        {
            IDirect3DVertexShader9* shader = program != nullptr ? static_cast<D3D9VertexProgram*>(program)->GetShaderForFogMode(fogMode) : nullptr;
            if (program != nullptr && shader != m_BoundVertexShader && device != nullptr)
            {
                device->SetVertexShader(shader);
                m_BoundVertexShader = shader;
            }
            else if (program == nullptr && m_BoundVertexShader != nullptr && !gGraphicsCaps.d3d.fixedFunctionThroughVertexShaders &&
                     device != nullptr)
            {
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
                m_LastCombinerId = 0;
            }
        }
        if (program == nullptr)
        {
            SetBuiltinMatrixBindings(ShaderType(stage), nullptr);
            continue;
        }
        subProgram->ApplyParameters(props);
        SetBuiltinMatrixBindings(ShaderType(stage), &subProgram->GetParams().GetBuiltinMatrixBindings());
    }
}

bool GfxDeviceD3D9::IsProgramBound(ShaderType type)
{
    return (type == kShaderVertex || type == kShaderFragment) && m_BoundPrograms[type] != nullptr;
}

void GfxDeviceD3D9::ForgetProgram(GpuProgram* program)
{
    for (GpuProgram*& bound : m_BoundPrograms)
        if (bound == program)
            bound = nullptr;
    m_BoundVertexShader = nullptr;
    m_BoundPixelShader = nullptr;
    m_LastCombinerId = 0;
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

void GfxDeviceD3D9::PrepareDraw(bool immediateMode)
{
    UpdateWorldView();
    IDirect3DDevice9* device = Dev();
    if (device == nullptr)
        return;
    if (m_DirtyMatrices & 8)
        m_DirtyMatrices &= ~8u;
    D3DMATRIX d3d;
    ToD3DMatrix(m_WorldView, d3d);
    device->SetTransform(D3DTS_WORLD, &d3d);
    if (gGraphicsCaps.d3d.fixedFunctionThroughVertexShaders && !immediateMode)
        SetupFixedFunctionVertexShader(device);
    else if (m_BoundPrograms[kShaderVertex] == nullptr && m_BoundVertexShader != nullptr)
    {
        // The device's own pipeline draws without a vertex shader.
        device->SetVertexShader(nullptr);
        m_BoundVertexShader = nullptr;
    }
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

namespace
{
void DeviceD3D9UploadIfChanged(IDirect3DDevice9* device, float (*cache)[4], int reg, const float value[4])
{
    if (std::memcmp(cache[reg], value, sizeof(float) * 4) == 0)
        return;
    std::memcpy(cache[reg], value, sizeof(float) * 4);
    device->SetVertexShaderConstantF(UINT(reg), value, 1);
}

void DeviceD3D9UploadRows(IDirect3DDevice9* device, float (*cache)[4], int reg, const Matrix4x4f& m)
{
    float rows[16];
    const float* e = m.GetPtr();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r * 4 + c] = e[c * 4 + r];
    device->SetVertexShaderConstantF(UINT(reg), rows, 4);
    for (int i = reg; i < reg + 4 && i < kD3D9VertexConstants; ++i)
        cache[i][0] = -INFINITY;
}
} // namespace

// The fixed-function vertex pipeline through a generated vertex shader: the shader of the key,
// the matrices, the material and the light block.
void GfxDeviceD3D9::SetupFixedFunctionVertexShader(IDirect3DDevice9* device)
{
    if (m_BoundPrograms[kShaderVertex] != nullptr)
        return;
    const bool lighting = (m_Key >> 48) & 1;
    uint64_t kinds = 0;
    int lightsOfKind[3][8], countOfKind[3] = {};
    for (int i = 0; i < m_EnabledLights && lighting; ++i)
    {
        const GfxLight& light = m_Lights[i];
        const int kind = light.type == GfxLight::kLightDirectional ? 1 : light.spotAngle > 0.0f ? 0 : 2;
        lightsOfKind[kind][countOfKind[kind]++] = i;
        kinds |= uint64_t(1) << (50 + kind);
    }
    m_Key = (m_Key & ~(uint64_t(7) << 50)) | kinds;
    uint32_t flags = 0;
    IDirect3DVertexShader9* shader = GetFixedFunctionVertexShader(m_Key, flags);
    if (shader != m_BoundVertexShader)
    {
        device->SetVertexShader(shader);
        m_BoundVertexShader = shader;
    }
    Matrix4x4f clip;
    MultiplyMatrices4x4(m_DeviceProjection, m_WorldView, clip);
    DeviceD3D9UploadRows(device, m_VertexConstants, 0, clip);
    Matrix4x4f worldViewRows;
    TransposeMatrix4x4(m_WorldView, worldViewRows);
    DeviceD3D9UploadRows(device, m_VertexConstants, 4, worldViewRows);
    if (flags & 0x4)
    {
        Matrix4x4f inverse, normal;
        Matrix4x4f::Invert(m_WorldView, inverse);
        TransposeMatrix4x4(inverse, normal);
        if (m_ScaleKind == 2)
        {
            const float* w = m_World.GetPtr();
            const float scale = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    normal.GetPtr()[c * 4 + r] *= scale;
        }
        Matrix4x4f normalRows;
        TransposeMatrix4x4(normal, normalRows);
        for (int r = 0; r < 4; ++r)
            DeviceD3D9UploadIfChanged(device, m_VertexConstants, 8 + r, normalRows.GetPtr() + 4 * r);
    }
    const float c45[4] = {0.0f, 4.0f, 1.0f, 0.5f};
    DeviceD3D9UploadIfChanged(device, m_VertexConstants, 45, c45);
    if (lighting)
    {
        const int colorMaterial = int((m_Key >> 40) & 7);
        float ambient[4], c44[4];
        for (int i = 0; i < 4; ++i)
            ambient[i] = std::clamp(m_Ambient[i], 0.0f, 1.0f);
        for (int i = 0; i < 4; ++i)
            c44[i] = colorMaterial == 2 ? m_MaterialColors[3][i]
                     : colorMaterial == 1 ? ambient[i] * m_MaterialColors[1][i]
                                          : ambient[i] * m_MaterialColors[1][i] + m_MaterialColors[3][i];
        if (colorMaterial == 2)
            DeviceD3D9UploadIfChanged(device, m_VertexConstants, 57, ambient);
        DeviceD3D9UploadIfChanged(device, m_VertexConstants, 44, c44);
        DeviceD3D9UploadIfChanged(device, m_VertexConstants, 46, m_MaterialColors[0]);
        if (flags & 0x100)
        {
            const float c47[4] = {m_MaterialColors[2][0], m_MaterialColors[2][1], m_MaterialColors[2][2], m_MaterialPower};
            DeviceD3D9UploadIfChanged(device, m_VertexConstants, 47, c47);
        }
        float block[8 * 16] = {};
        int packed = 0, first[3] = {};
        for (int kind = 0; kind < 3; ++kind)
        {
            first[kind] = packed * 4;
            for (int n = 0; n < countOfKind[kind]; ++n, ++packed)
            {
                const GfxLight& light = m_Lights[lightsOfKind[kind][n]];
                float* r = block + packed * 16;
                r[0] = light.position.x, r[1] = light.position.y, r[2] = light.position.z, r[3] = 1.0f;
                r[4] = -light.spotDirection.x, r[5] = -light.spotDirection.y, r[6] = -light.spotDirection.z, r[7] = 0.0f;
                r[8] = light.color[0], r[9] = light.color[1], r[10] = light.color[2], r[11] = 1.0f;
                if (kind == 0)
                {
                    const float a = light.spotAngle / 360.0f * 2.0f * 3.1415927f;
                    const float outer = std::cos(a / 2.0f), inner = std::cos(a / 4.0f);
                    r[12] = inner - outer != 0.0f ? 1.0f / (inner - outer) : 0.0f;
                    r[13] = outer;
                }
                r[14] = light.range * light.range;
                r[15] = light.quadAtten;
            }
        }
        const int counts[12] = {countOfKind[0], 0, 0, 0, countOfKind[1], 0, 0, 0, countOfKind[2], 0, 0, 0};
        device->SetVertexShaderConstantI(0, counts, 3);
        if (packed > 0)
        {
            device->SetVertexShaderConstantF(60, block, UINT(packed * 4));
            for (int i = 60; i < 60 + packed * 4 && i < kD3D9VertexConstants; ++i)
                m_VertexConstants[i][0] = -INFINITY;
        }
        const float c48[4] = {float(first[0]), float(first[1]), float(first[2]), 0.0f};
        DeviceD3D9UploadIfChanged(device, m_VertexConstants, 48, c48);
    }
    const int units = int((m_Key >> 43) & 15);
    for (int u = 0; u < units && u < 8; ++u)
    {
        if ((m_Key >> (2 * u)) & 3)
            DeviceD3D9UploadRows(device, m_VertexConstants, 12 + 4 * u, m_TextureMatrices[u]);
        device->SetTextureStageState(DWORD(u), D3DTSS_TEXCOORDINDEX, DWORD(u));
        device->SetTextureStageState(DWORD(u), D3DTSS_TEXTURETRANSFORMFLAGS, (m_ProjectedBits >> u) & 1 ? 256u : 0u);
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
