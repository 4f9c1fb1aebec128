#pragma once
// The OpenGL ES 2.0 device has no fixed-function pipeline: a draw without a GLSL ES program uses a
// program generated for the fixed-function state in effect. The state is condensed into a key;
// vertex shaders, fragment shaders and linked programs are cached per key (a vertex shader is
// shared by the keys that agree on the vertex part, a fragment shader by those that agree on the
// fragment part). The generated texts read the device's built-in uniforms by name.

#include <cstdint>
#include <string>

#include "Platform/GLContext/GLESDispatch.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"

namespace Tintwork
{
class PropertySheet;
}

enum
{
    kGLES20MaxTextureUnits = 16,
    kGLES20MaxLights = 4
};

// The fixed-function state that selects a generated program. Copied whole into the caches.
struct FixedFunctionStateGLES20
{
    uint32_t colorCombiners[kGLES20MaxTextureUnits];
    uint32_t alphaCombiners[kGLES20MaxTextureUnits];
    uint8_t cubeMap[kGLES20MaxTextureUnits];
    int32_t texGen[kGLES20MaxTextureUnits]; // TexGenMode
    int32_t stageCount;
    uint8_t lighting;
    uint8_t specular;
    uint8_t allLightsDirectional;
    int8_t lightCount;
    int8_t fogMode;   // 0 none, 1 linear, 2 exp, 3 exp2
    int8_t alphaFunc; // CompareFunction; 0 no test
    uint8_t constantColor;               // vertices carry no colour: _glesFFColor stands in
    uint8_t ambientAndDiffuseFromVertex; // colour material
    uint8_t emissionFromVertex;          // colour material
    uint8_t spare;

    FixedFunctionStateGLES20() { Reset(); }
    // Combiners all ones, no cube maps or texgen, no stages, no lighting with specular on, no fog,
    // no alpha test, no colour flags.
    void Reset();
};

// Orderings of the three caches (see the .cpp for the fields each compares).
struct FixedFunctionStateLess
{
    bool operator()(const FixedFunctionStateGLES20& a, const FixedFunctionStateGLES20& b) const;
};
struct FixedFunctionVertexStateLess
{
    bool operator()(const FixedFunctionStateGLES20& a, const FixedFunctionStateGLES20& b) const;
};
struct FixedFunctionFragmentStateLess
{
    bool operator()(const FixedFunctionStateGLES20& a, const FixedFunctionStateGLES20& b) const;
};

std::string GenerateGLESFixedFunctionShader(const FixedFunctionStateGLES20& key);
std::string GenerateGLESFixedFunctionFragmentShader(const FixedFunctionStateGLES20& key);

// One linked generated program with the table of its uniforms (built-in matrices in the table's
// binding entries). The program name is 0 when linking failed: such a program draws nothing.
class FixedFunctionProgramGLES20
{
public:
    FixedFunctionProgramGLES20(GLuint vertexShader, GLuint fragmentShader);
    ~FixedFunctionProgramGLES20();
    FixedFunctionProgramGLES20(const FixedFunctionProgramGLES20&) = delete;
    FixedFunctionProgramGLES20& operator=(const FixedFunctionProgramGLES20&) = delete;

    // Makes the program current (through the device's cache) and uploads its vector and matrix
    // uniforms from the values the sheet and the device's built-in block give.
    void ApplyFixedFunctionProgram(const Tintwork::PropertySheet* props) const;

    GLuint GetProgram() const { return m_Program; }
    GLuint GetVertexShader() const { return m_VertexShader; }
    GLuint GetFragmentShader() const { return m_FragmentShader; }
    const ProgramParameterTable& GetParams() const { return m_Params; }
    UniformValueCacheGLES20& GetUniforms() const { return m_Uniforms; }

private:
    GLuint m_Program = 0;
    GLuint m_VertexShader = 0;
    GLuint m_FragmentShader = 0;
    ProgramParameterTable m_Params;
    mutable UniformValueCacheGLES20 m_Uniforms;
};

// The program for the key: cached, or generated, compiled and linked now. Never null.
const FixedFunctionProgramGLES20& GetFixedFunctionProgramGLES20(const FixedFunctionStateGLES20& key);
// Deletes every cached shader and program and empties the caches (after the context is lost).
void ClearFixedFunctionProgramsGLES20();

struct FixedFunctionCacheSizesGLES20
{
    size_t programs = 0;
    size_t vertexShaders = 0;
    size_t fragmentShaders = 0;
};
FixedFunctionCacheSizesGLES20 GetFixedFunctionCacheSizesGLES20();
