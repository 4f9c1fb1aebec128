#pragma once
// Fog variants of shader model 3 programs. Under shader model 3 the device applies no fog of its
// own, so the programs get it by editing their assembly text before it is assembled: the vertex
// shader writes the clip-space depth into a fog output, the pixel shader reads it, sends its
// color to a temporary and blends it towards the fog color with a factor computed from two
// constant registers (fog color in C, parameters in C + 1). Texts of other models pass unchanged.

#include <cstdint>
#include <string>

class ProgramParameterTable;

// The highest register number declared ("dcl_<usage> <letter><n>") with the letter, or -1.
int FindHighestDeclaredRegister(const std::string& text, char letter);
// Inserts "dcl_fog <operand>" as the second line; false when there is no second line.
bool InsertFogDeclaration(std::string& text, const std::string& operand);
// The temporaries read on lines that write oC0, and the position of the first "oC0" (0 when none).
uint32_t CollectColorOutputTemps(const std::string& text, size_t& firstPosition);
int LowestSetBit(uint32_t value);
// Sends the color output into the lowest temporary not read on a color-writing line; answers it
// and the mask of temporaries still free.
int RedirectColorOutput(std::string& text, uint32_t& freeMask);

bool PatchVertexShaderFog(std::string& text);
bool PatchPixelShaderFog(std::string& text, int fogMode, int colorRegister, int paramsRegister);
// The first constant register above every constant the program reads: its parameters, its
// built-in matrices and its "def c" lines.
int FindFogConstantRegister(const ProgramParameterTable& params, const std::string& text);
