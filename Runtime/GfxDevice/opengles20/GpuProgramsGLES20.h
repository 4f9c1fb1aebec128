#pragma once
// GLSL ES programs of the OpenGL ES 2.0 device: "!!GLES" texts hold both stages, cut apart by their
// "#ifdef VERTEX" and "#ifdef FRAGMENT" sections, bound to fixed attribute locations and linked.
// Uniforms with built-in names become the engine's built-in parameters; fogged variants are made
// on first use by patching the text. The compile, link and uniform routines here also serve the
// generated fixed-function programs (ShaderGeneratorGLES20.h).

#include <array>
#include <string>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Platform/GLContext/GLESDispatch.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"

// Made by the program factory for "!!GLES" texts on the OpenGL ES 2.0 renderers, with the token
// already removed.
GpuProgram* CreateGpuProgramGLES20(const std::string& text);

// One row of the fixed attribute table: the shader attribute, its location (-1 for none), the
// engine channel name that feeds it ("" for none) and the vertex component it stands for.
struct GLESAttribute
{
    const char* name;
    int location;
    const char* channelName;
    int component;
};
enum
{
    kGLESAttributeCount = 12
};
const GLESAttribute& GetGLESAttribute(int row);
// The attribute location of a vertex component (0 position, 1 colour, 2 normal, 3 + i texture
// coordinates i), or -1.
int GetGLESAttributeLocationForComponent(int component);

// The built-in uniforms: found by the name the shader uses or by the engine parameter name.
// Kind: 0 float, 1 four-vector, 2 4x4 matrix, 3 3x3 matrix.
struct GLESBuiltinUniform
{
    int index;
    std::string shaderName;
    std::string engineName;
    int kind;
};
enum
{
    kGLESBuiltinUniformCount = 48
};
const GLESBuiltinUniform* FindGLESBuiltinUniform(const std::string& name);

// The text of the first "#ifdef <name>" section up to its matching "#endif" (nested #if pairs
// stay inside); the section and its two lines of markers are cut out of text. Without the marker
// or its matching "#endif" the section is empty and text is unchanged.
std::string ExtractIfdefSection(const char* name, std::string& text);

// glShaderSource, glCompileShader; a failure prints the info log. True when compiled.
bool CompileGLSLShaderGLES20(GLuint shader, const std::string& text);
// Binds the attributes the source names in program (and maps them in channels), then compiles
// the prefixed source. False (logged) on too many attributes or a failed compile.
bool CompileGLSLVertexShaderGLES20(const std::string& source, Tintwork::ChannelBindings& channels, GLuint program, GLuint& outShader);
bool CompileGLSLFragmentShaderGLES20(const std::string& source, GLuint& outShader);
// kind: 0 vertex shader, 1 fragment shader, 2 program.
void PrintGLSLInfoLogGLES20(int kind, GLuint object);
// The program's active uniforms into the table (the program is made current first).
void CollectProgramUniformsGLES20(GLuint program, ProgramParameterTable& table);
// Links a generated shader pair with the fixed attribute locations and fills the table; the
// program name, or 0 (logged) when linking failed.
GLuint LinkFixedFunctionProgramGLES20(GLuint vertexShader, GLuint fragmentShader, ProgramParameterTable& table);
// The values one program object last received. Uniforms stay with their program object, so a
// value that did not change since is not sent again.
class UniformValueCacheGLES20
{
public:
    // One unknown slot per vector and matrix of the table and per built-in matrix entry.
    void Reset(const ProgramParameterTable& table);
    // True, and the slot takes the values, when they differ from the slot's (or it is unknown).
    bool Changed(size_t slot, const float* values, int count);
    size_t VectorSlot(size_t index) const { return index; }
    size_t MatrixSlot(size_t index) const { return m_VectorCount + index; }
    size_t BuiltinSlot(int entry) const { return m_VectorCount + m_MatrixCount + size_t(entry); }

private:
    size_t m_VectorCount = 0;
    size_t m_MatrixCount = 0;
    std::vector<std::array<float, 16>> m_Values;
    std::vector<bool> m_Known;
};

// Uploads the table's vector and matrix uniforms (values from the sheet and the built-in block)
// that changed since the current program last received them.
void UploadProgramValuesGLES20(const ProgramParameterTable& table, const Tintwork::PropertySheet* props, UniformValueCacheGLES20& cache);

class GpuProgramGLES20 : public GpuProgramGL
{
public:
    explicit GpuProgramGLES20(const std::string& text);
    ~GpuProgramGLES20() override;

    // GLSL ES programs apply through ApplyGLESProgram; the generic path does nothing.
    void ApplyGpuProgram(const ProgramParameterTable&, const uint8_t*, const Tintwork::PropertySheet*) override {}
    const Tintwork::ChannelBindings* GetChannelBindings() const override { return &m_Channels; }
    const ProgramParameterTable* GetUniformTable() const override { return &m_Variants[0].params; }

    // Builds the program from the text; true when the base variant linked.
    bool Create(const std::string& text);
    // Makes the variant for the device's fog mode current (building it on first use) and uploads
    // the uniforms and textures; answers the variant used (0 without fog or when it failed).
    int ApplyGLESProgram(const Tintwork::PropertySheet* props);
    const ProgramParameterTable& GetVariantParams(int variant) const { return m_Variants[variant].params; }
    UniformValueCacheGLES20& GetVariantUniforms(int variant) { return m_Variants[variant].uniforms; }
    GLuint GetVariantProgram(int variant) const { return m_Variants[variant].program; }
    bool HasVariantFailed(int variant) const { return m_Variants[variant].failed; }

private:
    struct Variant
    {
        GLuint program = 0;
        GLuint vertexShader = 0;
        GLuint fragmentShader = 0;
        ProgramParameterTable params;
        UniformValueCacheGLES20 uniforms;
        GLint fogColorLocation = -1;
        GLint fogParamsLocation = -1;
        bool failed = false;
    };
    bool BuildFogVariant(int fogMode);
    void DeleteVariant(Variant& variant);

    Variant m_Variants[kFogModeCount];
    Tintwork::ChannelBindings m_Channels;
    std::string m_VertexSource;
    std::string m_FragmentSource;
    bool m_BaseLinked = false;
};
