/*
 * Turns shader assembly text into Direct3D 9 vertex and pixel shaders and sends their parameters
 * to the device. A program's constructor assembles the text and creates the plain shader in slot
 * 0; slots 1 to 3 take the fog variants, which GetShaderForFogMode builds on demand from the kept
 * text. Apply walks one packed block of values in a fixed order, vectors, then matrices, then
 * texture bindings, and compares vectors with the device's constant cache. For a pixel program
 * under fog, GetShaderForFogMode has to run for that mode before Apply, because it records the
 * registers Apply writes the fog constants to.
 */
#include "Runtime/GfxDevice/d3d9/GpuProgramsD3D9.h"

#include <cmath>
#include <cstring>

#include "External/tintwork/Library/ParsedShader.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d9/D3D9Context.h"
#include "Runtime/GfxDevice/d3d9/FogPatchD3D9.h"
#include "Runtime/GfxDevice/d3d9/GfxDeviceD3D9.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// GetGfxDeviceD3D9 is an unchecked static_cast, so the renderer is tested first. With no device,
// or with another back-end, the result is null and the callers work without a constant cache.
GfxDeviceD3D9* GpuProgramD3D9Device()
{
    return IsGfxDevicePresent() && GetGfxDevice().GetRenderer() == 1 ? &GetGfxDeviceD3D9() : nullptr;
}

// Vector parameters go through the constant cache (registers past its end are always uploaded);
// matrices are uploaded as rows and make their cache entries unknown. Returns the values behind.
template <class SetConstants>
const uint8_t* GpuProgramD3D9UploadConstants(const ProgramParameterTable& params, const uint8_t* values, float (*cache)[4], int cacheSize,
                                            SetConstants set)
{
    for (const ProgramParameterTable::VectorParam& p : params.GetVectorParams())
    {
        float v[4];
        std::memcpy(v, values, sizeof(v));
        values += ProgramParameterTable::kVectorBytes;
        const int r = p.index;
        // A parameter without a register is skipped only after values has moved past it, so the
        // ones behind it are still read from their own place.
        if (r < 0)
            continue;
        if (r >= cacheSize || cache == nullptr)
        {
            set(r, v, 1);
            continue;
        }
        // The minus infinity of an unknown entry differs from any finite first float, so such a
        // register is uploaded whatever the other three floats hold.
        if (cache[r][0] != v[0] || cache[r][1] != v[1] || cache[r][2] != v[2] || cache[r][3] != v[3])
        {
            std::memcpy(cache[r], v, sizeof(v));
            set(r, v, 1);
        }
    }
    for (const ProgramParameterTable::MatrixParam& p : params.GetMatrixParams())
    {
        float m[16], rows[16];
        std::memcpy(m, values, sizeof(m));
        values += ProgramParameterTable::kMatrixBytes;
        // The block stores a matrix column by column, while each constant register takes one row.
        // Element 12, the top of the last column, therefore lands in rows[3], the end of the first
        // register.
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                rows[row * 4 + col] = m[col * 4 + row];
        if (p.index < 0)
            continue;
        set(p.index, rows, 4);
        // Marking the first float is enough to make the next comparison fail. The range is cut at
        // the end of the cache: a matrix at register 62 with 64 entries marks 62 and 63 only.
        for (int r = p.index; r < p.index + 4 && r < cacheSize && cache != nullptr; ++r)
            cache[r][0] = -INFINITY;
    }
    // The pointer now stands at the first texture binding, where both Apply methods go on reading.
    return values;
}
} // namespace

// Takes the text with its explicit length and leaves at most one live buffer behind, the returned
// code; the message buffer is released on either outcome.
ID3DXBuffer* AssembleD3DShader(const std::string& text)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    // Validation is skipped here, so a text can assemble and still be refused when the device
    // creates the shader; the callers test that result separately.
    const HRESULT hr = D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, D3DXSHADER_SKIPVALIDATION, &code, &errors);
    if (SUCCEEDED(hr) && code != nullptr)
    {
        if (errors != nullptr)
            errors->Release();
        return code;
    }
    if (errors != nullptr)
    {
        if (errors->GetBufferSize() > 0)
        {
            const char* message = static_cast<const char*>(errors->GetBufferPointer());
            // The length is bounded by the buffer size, so a message without a terminating zero is
            // not read past its end.
            const std::string errorText(message, strnlen(message, errors->GetBufferSize()));
            WriteLogEntryFromString("Shader error in '" + Tintwork::GetCurrentShaderName() + "': D3D shader assembly failed with: " + errorText +
                                        "\nShader Assembly: " + text,
                                    0, "Runtime/GfxDevice/d3d/GpuProgramsD3D", 79, kLogModeError, 0, 0);
        }
        errors->Release();
    }
    if (code != nullptr)
        code->Release();
    return nullptr;
}

// ---- Shaders of both stages ----

namespace
{
// Releases every variant of a program's shader; the device forgets the program first.
template <class Shader>
void ReleaseD3D9Shaders(GpuProgram* program, Shader* (&shaders)[4])
{
    for (Shader*& shader : shaders)
    {
        if (shader == nullptr)
            continue;
        // The device has to drop its references while the shader is still alive. The test covers a
        // program destroyed after the device is gone, when only the release is left to do.
        if (IsGfxDevicePresent())
            GetGfxDevice().ForgetProgram(program);
        shader->Release();
        shader = nullptr;
    }
}

// The two overloads differ in the type of the shader pointer, which lets the templates below pick
// the create call of the stage from their Shader argument.
HRESULT CreateD3D9ShaderOfStage(IDirect3DDevice9* device, const DWORD* code, IDirect3DVertexShader9** shader)
{
    return device->CreateVertexShader(code, shader);
}

HRESULT CreateD3D9ShaderOfStage(IDirect3DDevice9* device, const DWORD* code, IDirect3DPixelShader9** shader)
{
    return device->CreatePixelShader(code, shader);
}

// Assembles the text and makes its shader through the device's create call of the stage.
template <class Shader>
bool CreateD3D9Shader(const std::string& text, Shader*& shader)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr)
        return false;
    ID3DXBuffer* code = AssembleD3DShader(text);
    if (code == nullptr)
        return false;
    const HRESULT hr = CreateD3D9ShaderOfStage(device, static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    // The runtime keeps its own copy of the shader code, so the buffer can go whether or not the
    // creation succeeded.
    code->Release();
    if (FAILED(hr))
    {
        shader = nullptr;
        PrintLog("D3D shader create error for shader %s\n", text.c_str());
        return false;
    }
    return true;
}

// The plain shader of a program whose stage the device supports. Shader model 3 texts need a
// model 3 device and are kept for their fog variants.
template <class Shader>
bool CreateD3D9Program(const std::string& text, bool stageSupported, const char* model3Version, Shader*& shader,
                       std::string& source)
{
    if (!stageSupported)
        return false;
    const bool model3 = BeginsWith(text, model3Version);
    if (model3 && gGraphicsCaps.shaderCaps < 30)
        return false;
    if (!CreateD3D9Shader(text, shader))
        return false;
    // The text is stored only once the plain shader exists. A non-empty source therefore means
    // both that the program is shader model 3 and that slot 0 is filled.
    if (model3)
        source = text;
    return true;
}

// The fog variant of a patched program text, made once; the plain shader stands in while it
// cannot be made.
template <class Shader>
Shader* CreateD3D9FogVariant(const std::string& patched, int fogMode, Shader* (&shaders)[4], const char* stageName)
{
    ID3DXBuffer* code = AssembleD3DShader(patched);
    IDirect3DDevice9* device = GetD3DDevice();
    if (code == nullptr || device == nullptr)
    {
        if (code != nullptr)
            code->Release();
        // The slot of the fog mode stays null here, so the next request for this mode tries again.
        return shaders[0];
    }
    const HRESULT hr = CreateD3D9ShaderOfStage(device, static_cast<const DWORD*>(code->GetBufferPointer()), &shaders[fogMode]);
    code->Release();
    if (FAILED(hr))
    {
        shaders[fogMode] = nullptr;
        PrintLog("D3D %s shader create error for patched fog mode %d shader %s\n", stageName, fogMode, patched.c_str());
        return shaders[0];
    }
    return shaders[fogMode];
}
} // namespace

// ---- Vertex programs ----

D3D9VertexProgram::D3D9VertexProgram(const std::string& text)
{
    m_Type = kGpuProgramVertex;
    // A failure does not throw: the object stays usable as a GpuProgram with empty shader slots,
    // and m_NotSupported tells the outside.
    if (!Create(text))
        m_NotSupported = true;
}

D3D9VertexProgram::~D3D9VertexProgram()
{
    ReleaseD3D9Shaders(this, m_Shaders);
}

bool D3D9VertexProgram::Create(const std::string& text)
{
    return CreateD3D9Program(text, gGraphicsCaps.hasVertexPrograms, "vs_3_0", m_Shaders[0], m_Source);
}

IDirect3DVertexShader9* D3D9VertexProgram::GetShaderForFogMode(int fogMode)
{
    // No fog, an unknown mode or a program without kept text gets the plain shader, which is null
    // if the creation failed.
    if (fogMode < 1 || fogMode > 3 || m_Source.empty())
        return m_Shaders[0];
    if (m_Shaders[fogMode] != nullptr)
        return m_Shaders[fogMode];
    std::string patched = m_Source;
    if (!PatchVertexShaderFog(patched))
        return m_Shaders[fogMode];
    return CreateD3D9FogVariant(patched, fogMode, m_Shaders, "vertex");
}

void D3D9VertexProgram::ApplyGpuProgram(const ProgramParameterTable& params, const uint8_t* values, const Tintwork::PropertySheet*)
{
    Apply(params, values);
}

void D3D9VertexProgram::Apply(const ProgramParameterTable& params, const uint8_t* values)
{
    IDirect3DDevice9* device = GetD3DDevice();
    GfxDeviceD3D9* gfx = GpuProgramD3D9Device();
    float(*cache)[4] = gfx != nullptr ? gfx->GetVertexConstantCache() : nullptr;
    values = GpuProgramD3D9UploadConstants(params, values, cache, kD3D9VertexConstants, [device](int r, const float* v, int count) {
        if (device != nullptr)
            device->SetVertexShaderConstantF(UINT(r), v, UINT(count));
    });
    // The bindings are the last part of the block, so leaving them unread upsets nothing else.
    if (!gGraphicsCaps.hasVertexTextures)
        return;
    for (const ProgramParameterTable::TextureParam& p : params.GetTextureParams())
    {
        TexEnvData binding;
        // The block is a plain byte stream with no promise of alignment, so the binding is copied
        // out instead of being read through a cast pointer.
        std::memcpy(static_cast<void*>(&binding), values, sizeof(binding));
        values += ProgramParameterTable::kTextureBytes;
        // Units 0 to 15 belong to the pixel samplers, so vertex sampler 2 is set as unit 18. The
        // low four bits of the flags carry the texture dimension.
        if (IsGfxDevicePresent())
            GetGfxDevice().SetTexture(p.index + 16, binding.textureID, TextureDimension(binding.flags & 0xF));
    }
}

// ---- Pixel programs ----

D3D9PixelProgram::D3D9PixelProgram(const std::string& text)
{
    m_Type = kGpuProgramFragment;
    if (!Create(text))
        m_NotSupported = true;
}

D3D9PixelProgram::~D3D9PixelProgram()
{
    ReleaseD3D9Shaders(this, m_Shaders);
}

bool D3D9PixelProgram::Create(const std::string& text)
{
    return CreateD3D9Program(text, gGraphicsCaps.hasFragmentPrograms, "ps_3_0", m_Shaders[0], m_Source);
}

IDirect3DPixelShader9* D3D9PixelProgram::GetShaderForFogMode(int fogMode, const ProgramParameterTable& params)
{
    if (fogMode < 1 || fogMode > 3 || m_Source.empty())
        return m_Shaders[0];
    if (m_Shaders[fogMode] != nullptr)
        return m_Shaders[fogMode];
    std::string patched = m_Source;
    // The fog needs two neighbouring registers, r for the colour and r + 1 for the factors. The
    // number is kept per mode because Apply has to find the same pair again.
    const int r = FindFogConstantRegister(params, patched);
    m_FogRegisters[fogMode] = r;
    if (!PatchPixelShaderFog(patched, fogMode, r, r + 1))
        return m_Shaders[fogMode];
    return CreateD3D9FogVariant(patched, fogMode, m_Shaders, "pixel");
}

void D3D9PixelProgram::ApplyGpuProgram(const ProgramParameterTable& params, const uint8_t* values, const Tintwork::PropertySheet*)
{
    Apply(params, values);
}

void D3D9PixelProgram::Apply(const ProgramParameterTable& params, const uint8_t* values)
{
    IDirect3DDevice9* device = GetD3DDevice();
    GfxDeviceD3D9* gfx = GpuProgramD3D9Device();
    float(*cache)[4] = gfx != nullptr ? gfx->GetPixelConstantCache() : nullptr;
    auto upload = [device](int r, const float* v, int count) {
        if (device != nullptr)
            device->SetPixelShaderConstantF(UINT(r), v, UINT(count));
    };
    values = GpuProgramD3D9UploadConstants(params, values, cache, kD3D9PixelConstants, upload);
    for (const ProgramParameterTable::TextureParam& p : params.GetTextureParams())
    {
        TexEnvData binding;
        std::memcpy(static_cast<void*>(&binding), values, sizeof(binding));
        values += ProgramParameterTable::kTextureBytes;
        Tintwork::ApplyTexEnvToDevice(p.index, binding);
    }
    // Only programs with kept text can have a fog variant, so the others are done once their
    // parameters are set.
    if (m_Source.empty() || gfx == nullptr)
        return;
    const D3D9DeviceState& state = gfx->GetState();
    const int mode = state.fogMode;
    if (mode < 1 || mode > 3)
        return;
    const int r = m_FogRegisters[mode];
    // The fog values go to the device without passing through the cache. The entry is made unknown
    // so that a later program using this register does not take its old value for current.
    if (cache != nullptr && r >= 0 && r < kD3D9PixelConstants)
        cache[r][0] = -INFINITY;
    upload(r, state.fogColor, 1);
    float fog[4] = {state.fogDensity * 1.2011224f, state.fogDensity * 1.442695f, 0.0f, 0.0f};
    // Mode 1 adds a linear ramp, fog[2] * z + fog[3]. With start 10 and end 60, f is 0.02 and the
    // pair is -0.02 and 1.2, which gives 1 at 10 and 0 at 60. When start and end nearly meet, both
    // become 0 instead of dividing by zero.
    if (mode == 1)
    {
        const float d = state.fogEnd - state.fogStart;
        const float f = std::fabs(d) > 0.0001f ? 1.0f / d : 0.0f;
        fog[2] = -f;
        fog[3] = f * state.fogEnd;
    }
    if (cache != nullptr && r + 1 >= 0 && r + 1 < kD3D9PixelConstants)
        cache[r + 1][0] = -INFINITY;
    upload(r + 1, fog, 1);
}

GpuProgram* CreateGpuProgramD3D9(const std::string& text, ShaderType stage)
{
    // Any stage other than vertex becomes a pixel program. The result is a new object even when
    // the text fails, so the caller has to look at its not-supported flag.
    if (stage == kShaderVertex)
        return new D3D9VertexProgram(text);
    return new D3D9PixelProgram(text);
}
