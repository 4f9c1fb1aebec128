#pragma once
// The fixed names of the engine-provided shader parameters: GL-state matrices, vector and matrix
// parameters (each with a few aliases), and the built-in textures. A name found here is interned
// with its table slot (FastPropertyName), and its value lives in the device's built-in block.

#include "Runtime/GfxDevice/BuiltinShaderParams.h"

enum
{
    kShaderVecNameCount = 103, // 91 value slots, then 12 aliases
    kShaderMatNameCount = 17,  // 12 value slots, then 5 aliases
    kShaderTexEnvNameCount = 11,
    kShaderVecFirstAlias = 91,
    kShaderMatFirstAlias = 12,
};

// The GL-state matrix name at position 0..15 ("glstate_matrix_mvp" ...).
const char* GetBuiltinMatrixParamName(int index);
// Names at a position of the vector (0..102), matrix (0..16) and texture (0..10) tables.
const char* GetBuiltinVectorParamName(int index);
const char* GetBuiltinShaderMatrixParamName(int index);
const char* GetBuiltinTexEnvParamName(int index);

// Exact, case-sensitive search in table order. On a hit stores the value slot (an alias gives the
// slot it stands for) and returns true.
bool FindBuiltinVectorParam(const char* name, int* outSlot);
bool FindBuiltinMatrixParam(const char* name, int* outSlot);
bool FindBuiltinTextureParam(const char* name, int* outSlot);
// The position of a GL-state matrix name, or -1.
int FindBuiltinGLStateMatrixIndex(const char* name);
