#pragma once
// Vertex and pixel programs of the Direct3D 11 device: "vs_dx11" and "ps_dx11" texts carry the
// platform's precompiled bytecode, two letters 'a'..'p' per byte, which is decoded and handed to
// the device. Constants reach the programs through the device's built-in constant buffer.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Direct3D11/D3D11Interfaces.h"
#include "Runtime/GfxDevice/GpuProgram.h"

// The bytes of a program text after its seven-character token: each byte is two letters 'a'..'p',
// high nibble first; characters below 'a' between pairs (blanks, line breaks, digits, upper-case
// letters) are skipped. A letter left without its partner at the end is dropped.
std::vector<uint8_t> DecodeD3D11ProgramBytecode(const std::string& text);

class D3D11VertexProgram : public GpuProgram
{
public:
    explicit D3D11VertexProgram(const std::string& text);
    ~D3D11VertexProgram() override;
    // Makes its bytecode the current vertex bytecode (the input-layout signature).
    void ApplyGpuProgram(const ProgramParameterTable& params, const uint8_t* values, const Tintwork::PropertySheet* props) override;
    ID3D11VertexShader* GetShader() const { return m_Shader; }
    const std::vector<uint8_t>& GetBytecode() const { return m_Bytecode; }

private:
    ID3D11VertexShader* m_Shader = nullptr;
    std::vector<uint8_t> m_Bytecode;
};

class D3D11PixelProgram : public GpuProgram
{
public:
    explicit D3D11PixelProgram(const std::string& text);
    ~D3D11PixelProgram() override;
    void ApplyGpuProgram(const ProgramParameterTable&, const uint8_t*, const Tintwork::PropertySheet*) override {}
    ID3D11PixelShader* GetShader() const { return m_Shader; }

private:
    ID3D11PixelShader* m_Shader = nullptr;
};
