#pragma once
// Shader assembly of our own for the Direct3D 9 shader models 1.1 to 3.0, as far as the engine's
// generated and shipped programs use them: registers (with relative addressing), source and
// result modifiers, write masks, swizzles, co-issue, predication ("(!p0.x) add ...", shader
// models 2.x and 3.0), constant definitions (def, defi, defb) and declarations. Text in, the
// runtime's shader token stream out, or an error text that names the line. The disassembler
// turns a token stream of the same subset back into a canonical text (one instruction per line,
// operands separated by ", ") and refuses streams it cannot read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Direct3D9/D3D9Types.h"

// Assembles text[0, length). On failure tokens is empty and error reads
// "(line N): error: <what>".
bool AssembleD3D9ShaderText(const char* text, size_t length, std::vector<DWORD>& tokens, std::string& error);

// The canonical text of a token stream; false (and an error text) for a stream that is truncated,
// lacks the end token or holds tokens outside the subset.
bool DisassembleD3D9Shader(const DWORD* tokens, size_t count, std::string& text, std::string& error);

// Number of tokens of a well-formed stream up to and including the end token; 0 when the stream
// within maxCount tokens is not one.
size_t MeasureD3D9ShaderTokens(const DWORD* tokens, size_t maxCount);

// The assembler's result buffer, reference counted like the runtime's.
struct ID3DXBuffer : IUnknown
{
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

enum : DWORD
{
    D3DXSHADER_SKIPVALIDATION = 2,
};

// The assembler entry with the runtime's signature: macro definitions and include handlers are not
// supported (must be null). On success *shader holds the token stream; on failure *errors (when
// asked for) holds the error text with its terminating zero.
HRESULT D3DXAssembleShader(const char* source, UINT length, const void* defines, void* include, DWORD flags, ID3DXBuffer** shader,
                           ID3DXBuffer** errors);
