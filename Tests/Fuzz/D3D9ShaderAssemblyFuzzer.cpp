// Fuzz target of the Direct3D 9 shader assembler: the input is a shader text. Checked: a refused
// text has an error naming its line and no tokens; an accepted one disassembles, its canonical
// text assembles to the same tokens, and the stream measures to its full length.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Direct3D9/D3D9ShaderAssembler.h"

namespace
{
void AsmFuzzCheck(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<DWORD> tokens;
    std::string error;
    if (!AssembleD3D9ShaderText(text, size, tokens, error))
    {
        AsmFuzzCheck(tokens.empty() && error.rfind("(line ", 0) == 0);
        return 0;
    }
    std::string canonical;
    AsmFuzzCheck(DisassembleD3D9Shader(tokens.data(), tokens.size(), canonical, error));
    AsmFuzzCheck(MeasureD3D9ShaderTokens(tokens.data(), tokens.size()) == tokens.size());
    std::vector<DWORD> again;
    AsmFuzzCheck(AssembleD3D9ShaderText(canonical.data(), canonical.size(), again, error));
    AsmFuzzCheck(again == tokens);
    return 0;
}
