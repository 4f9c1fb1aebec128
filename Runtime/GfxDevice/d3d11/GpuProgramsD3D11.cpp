/*
 * Decodes letter-coded program texts into bytecode and creates shader objects from it. When
 * creation fails the program object still exists, with a null shader, a log line and a mark as not
 * supported. The vertex program keeps its bytes, because applying it publishes a pointer to them
 * that the vertex buffer's draw uses to get an input layout; the pixel program needs them only
 * during construction.
 */
#include "Runtime/GfxDevice/d3d11/GpuProgramsD3D11.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/Utilities/LogAssert.h"

std::vector<uint8_t> DecodeD3D11ProgramBytecode(const std::string& text)
{
    std::vector<uint8_t> bytes;
    const size_t kTokenLength = 7;
    if (text.size() <= kTokenLength)
        return bytes;
    const size_t n = text.size() - kTokenLength;
    bytes.reserve(n / 2);
    for (size_t i = 0; i < n;)
    {
        // Read as signed, so bytes above 127 turn negative and are skipped like blanks.
        const signed char c = static_cast<signed char>(text[kTokenLength + i]);
        if (c < 'a')
        {
            ++i;
            continue;
        }
        // A lone last letter has no partner to pair with.
        if (i + 1 >= n)
            break;
        // The second letter is taken without a test, so skippable characters may stand between
        // pairs but not inside one. The pair "bp" gives 1 * 16 + 15 = 31.
        const int low = static_cast<unsigned char>(text[kTokenLength + i + 1]) - 'a';
        bytes.push_back(uint8_t(((c - 'a') * 16 + low) & 0xFF));
        i += 2;
    }
    return bytes;
}

D3D11VertexProgram::D3D11VertexProgram(const std::string& text)
{
    m_Type = kGpuProgramVertex;
    m_Bytecode = DecodeD3D11ProgramBytecode(text);
    ID3D11Device* device = GetD3D11Device();
    if (device == nullptr || FAILED(device->CreateVertexShader(m_Bytecode.data(), m_Bytecode.size(), nullptr, &m_Shader)) || m_Shader == nullptr)
    {
        PrintLog("D3D shader create error for shader %s\n", text.c_str());
        m_Shader = nullptr;
        MarkNotSupported();
    }
}

D3D11VertexProgram::~D3D11VertexProgram()
{
    // Even a program whose shader failed may have been applied: never leave the current
    // bytecode pointing at freed bytes.
    D3D11VertexBytecode& current = GetD3D11CurrentVertexBytecode();
    if (current.data == m_Bytecode.data())
        current = D3D11VertexBytecode();
    if (m_Shader != nullptr)
    {
        // The device is told before the shader goes, and only while one is present, since a
        // program may be destroyed after it.
        if (IsGfxDevicePresent())
            GetGfxDevice().ForgetProgram(this);
        m_Shader->Release();
    }
}

void D3D11VertexProgram::ApplyGpuProgram(const ProgramParameterTable&, const uint8_t*, const Tintwork::PropertySheet*)
{
    D3D11VertexBytecode& current = GetD3D11CurrentVertexBytecode();
    // Only the address is published, not a copy. It stays valid because m_Bytecode does not change
    // after construction and the destructor withdraws it.
    current.data = m_Bytecode.data();
    current.size = m_Bytecode.size();
}

D3D11PixelProgram::D3D11PixelProgram(const std::string& text)
{
    m_Type = kGpuProgramFragment;
    const std::vector<uint8_t> bytecode = DecodeD3D11ProgramBytecode(text);
    ID3D11Device* device = GetD3D11Device();
    if (device == nullptr || FAILED(device->CreatePixelShader(bytecode.data(), bytecode.size(), nullptr, &m_Shader)) || m_Shader == nullptr)
    {
        PrintLog("D3D shader create error for shader %s\n", text.c_str());
        m_Shader = nullptr;
        MarkNotSupported();
    }
}

D3D11PixelProgram::~D3D11PixelProgram()
{
    if (m_Shader != nullptr)
    {
        if (IsGfxDevicePresent())
            GetGfxDevice().ForgetProgram(this);
        m_Shader->Release();
    }
}
