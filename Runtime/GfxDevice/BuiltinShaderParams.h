#pragma once
// The values of the engine-provided shader parameters that every device carries: one vector
// per vector slot and one matrix per matrix slot of the built-in name tables, plus the table
// that says where a bound GPU program wants each of the 16 GL-state matrices.

#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

enum
{
    kShaderVecCount = 91, // value slots of the vector name table (aliases excluded)
    kShaderMatCount = 12, // value slots of the matrix name table (aliases excluded)
    kShaderTexEnvCount = 11,
    kBuiltinGLStateMatrixCount = 16
};

// Vector slots written by the device itself.
enum
{
    kShaderVecLightColor0 = 0,          // 0..3
    kShaderVecLightPosition0 = 4,       // 4..7
    kShaderVecLightSpotDirection0 = 8,  // 8..11
    kShaderVecLightAtten0 = 12,         // 12..15
    kShaderVecLightModelAmbient = 16,
    kShaderVecScale = 40, // "korvu_Scale": w is the uniform scale taken out of rescaled meshes
    // The OpenGL ES 2.0 device's fixed-function emulation.
    kShaderVecGLESFFColor = 74,
    kShaderVecGLESTextureEnvColor0 = 75, // 75..82
    kShaderVecGLESMaterialEmission = 83,
    kShaderVecGLESMaterialAmbient = 84,
    kShaderVecGLESMaterialDiffuse = 85,
    kShaderVecGLESMaterialSpecular = 86,
    kShaderVecGLESMaterialShininess = 87,
    kShaderVecGLESAlphaTestReference = 88,
    kShaderVecGLESFogColor = 89,
    kShaderVecGLESFogParams = 90,
};

// Positions of the GL-state matrices in a binding table.
enum
{
    kBuiltinMatrixMVP = 0,
    kBuiltinMatrixModelView = 1,
    kBuiltinMatrixObject2World = 2,
    kBuiltinMatrixProjection = 3,
    kBuiltinMatrixWorld2Object = 4,
    kBuiltinMatrixTransposeModelView = 5,
    kBuiltinMatrixInvTransModelView = 6,
    kBuiltinMatrixTexture0 = 7, // 7..14
    // The last entry has no GL-state name: the OpenGL ES 2.0 back-end keeps its 3x3 normal matrix
    // ("_glesNormalMatrix") there.
    kBuiltinMatrixNormal = 15
};

// Where a program reads one GL-state matrix: register -1 means it does not.
struct BuiltinMatrixBinding
{
    int16_t gpuIndex = -1;
    uint8_t rows = 0;
    uint8_t cols = 0;

    void Reset() { gpuIndex = -1; rows = 0; cols = 0; }
};

struct BuiltinMatrixBindingTable
{
    BuiltinMatrixBinding entries[kBuiltinGLStateMatrixCount];

    void Reset()
    {
        for (BuiltinMatrixBinding& e : entries)
            e.Reset();
    }
    // When the name is a GL-state matrix, records where the program reads it and returns true.
    bool FindBuiltinGLStateMatrix(const char* name, int gpuIndex, int rows, int cols);
};

// Current values of the built-in vectors and matrices. The texture slots (the default
// texture environments) belong to the shader run time and are not held here yet.
struct BuiltinShaderParamValues
{
    Vector4f vectors[kShaderVecCount];
    Matrix4x4f matrices[kShaderMatCount];

    // All zero except the four light positions, which start as (1, 0, 0, 0).
    BuiltinShaderParamValues()
    {
        for (int i = 0; i < 4; ++i)
            vectors[kShaderVecLightPosition0 + i].Set(1.0f, 0.0f, 0.0f, 0.0f);
    }

    Vector4f& GetVectorParam(int slot) { return vectors[slot]; }
    const Vector4f& GetVectorParam(int slot) const { return vectors[slot]; }
    Matrix4x4f& GetMatrixParam(int slot) { return matrices[slot]; }
    const Matrix4x4f& GetMatrixParam(int slot) const { return matrices[slot]; }
};
