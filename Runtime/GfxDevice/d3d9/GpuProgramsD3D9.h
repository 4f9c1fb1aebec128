#pragma once
// Direct3D 9 GPU programs: shader assembly texts made into device shaders. Every shader text of
// the back-end (programs, generated fixed-function vertex shaders, combiner pixel shaders) goes
// through AssembleD3DShader. Shader model 3 programs keep their text so that fog variants
// (FogPatchD3D9.h) can be made on first use of a fog mode.

#include <string>

#include "Platform/Direct3D9/D3D9Interfaces.h"
#include "Platform/Direct3D9/D3D9ShaderAssembler.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"

// The assembled code (owned by the caller) or null after logging the assembler's error.
ID3DXBuffer* AssembleD3DShader(const std::string& text);

class D3D9VertexProgram : public GpuProgram
{
public:
    explicit D3D9VertexProgram(const std::string& text);
    ~D3D9VertexProgram() override;
    void ApplyGpuProgram(const ProgramParameterTable& params, const uint8_t* values, const Tintwork::PropertySheet* props) override;
    bool Create(const std::string& text);
    IDirect3DVertexShader9* GetShaderForFogMode(int fogMode);
    void Apply(const ProgramParameterTable& params, const uint8_t* values);

private:
    std::string m_Source; // "vs_3_0" texts only
    IDirect3DVertexShader9* m_Shaders[4] = {};
};

class D3D9PixelProgram : public GpuProgram
{
public:
    explicit D3D9PixelProgram(const std::string& text);
    ~D3D9PixelProgram() override;
    void ApplyGpuProgram(const ProgramParameterTable& params, const uint8_t* values, const Tintwork::PropertySheet* props) override;
    bool Create(const std::string& text);
    IDirect3DPixelShader9* GetShaderForFogMode(int fogMode, const ProgramParameterTable& params);
    void Apply(const ProgramParameterTable& params, const uint8_t* values);
    int GetFogRegister(int fogMode) const { return m_FogRegisters[fogMode & 3]; }

private:
    std::string m_Source; // "ps_3_0" texts only
    IDirect3DPixelShader9* m_Shaders[4] = {};
    int m_FogRegisters[4] = {};
};

// The program of a Direct3D 9 text for the program factory.
GpuProgram* CreateGpuProgramD3D9(const std::string& text, ShaderType stage);
