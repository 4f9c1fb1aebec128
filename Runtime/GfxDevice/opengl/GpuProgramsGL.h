#pragma once
// The OpenGL device's GPU programs: ARB assembly vertex and fragment programs, and GLSL programs
// (one text, both stages). Both make per-fog-mode variants on demand by patching their text, since
// fixed-function fog does not reach programs.

#include <memory>
#include <string>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Platform/GLContext/GLDispatch.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/opengl/GLProgramPatches.h"

class ShaderErrors;

// Made by the program factory for "!!ARBvp1.0"/"!!ARBfp1.0" texts (with or without "3.0-").
GpuProgram* CreateGpuProgramARB(const std::string& text, ShaderType stage);
// Made by the program factory for "!!GLSL" texts, with the token already removed.
GpuProgram* CreateGpuProgramGLSL(const std::string& text, ShaderErrors& errors);

class GpuProgramARB : public GpuProgramGL
{
public:
    GpuProgramARB(const std::string& text, ShaderType stage);
    ~GpuProgramARB() override;

    // Vector and matrix parameters as local parameters (a matrix as four rows), sent only when they
    // differ from what the bound variant last received (local parameters live with each program
    // object); a fragment program also binds its textures to their units.
    void ApplyGpuProgram(const ProgramParameterTable& params, const uint8_t* values, const Tintwork::PropertySheet* props) override;
    // The program name for the fog mode: the fogged variant, made on first use, or the unfogged
    // program when fog is off or the variant could not be made.
    GLuint GetARBProgramForFog(int fogMode);
    GLenum GetTarget() const { return m_Target; }

private:
    bool Compile(GLuint& name, const std::string& text, bool logErrors);
    void UploadTextures(const ProgramParameterTable& params, const uint8_t* values);

    GLenum m_Target;
    ShaderType m_Stage;
    GLuint m_Programs[kFogModeCount] = {};
    bool m_FogFailed[kFogModeCount] = {};
    GLuint m_UploadedName = 0; // the variant that received m_UploadedValues
    std::vector<uint8_t> m_UploadedValues;
};

class GpuProgramGLSL : public GpuProgramGL
{
public:
    GpuProgramGLSL(const std::string& text, ShaderErrors& errors);
    ~GpuProgramGLSL() override;

    // GLSL programs upload through ApplyGLSLParameters; the generic path does nothing.
    void ApplyGpuProgram(const ProgramParameterTable&, const uint8_t*, const Tintwork::PropertySheet*) override {}
    const Tintwork::ChannelBindings* GetChannelBindings() const override { return &m_Channels; }
    const ProgramParameterTable* GetUniformTable() const override { return &m_Variants[0].params; }

    GLhandleARB GetGLSLProgramForFog(int fogMode);
    // Uploads the fog uniforms (fogged variant), the vector, matrix and texture uniforms for the
    // device's current fog mode; answers the variant used.
    int ApplyGLSLParameters(const Tintwork::PropertySheet* props);
    const ProgramParameterTable& GetVariantParams(int variant) const { return m_Variants[variant].params; }
    // The variant the last ApplyGLSLParameters used.
    int GetAppliedVariant() const { return m_AppliedVariant; }
    GLint GetFogColorLocation(int variant) const { return m_Variants[variant].fogColorLocation; }
    GLint GetFogParamsLocation(int variant) const { return m_Variants[variant].fogParamsLocation; }

private:
    struct Variant
    {
        GLhandleARB program = 0;
        GLhandleARB vertexShader = 0;
        GLhandleARB fragmentShader = 0;
        ProgramParameterTable params;
        GLint fogColorLocation = -1;
        GLint fogParamsLocation = -1;
        bool failed = false;
    };
    bool CreateVariant(Variant& variant, const std::string& text, ShaderErrors& errors);
    void DeleteVariant(Variant& variant);

    Variant m_Variants[kFogModeCount];
    Tintwork::ChannelBindings m_Channels;
    int m_AppliedVariant = 0;
};

// Reports one GLSL log to the error list. kind: 0 vertex, 1 fragment, 2 linking. The line is the
// program text's line where the log gives one, else 0.
void ReportGLSLError(const std::string& log, int kind, ShaderErrors& errors);

// Compiles one GLSL stage; 0 (reported) on failure.
GLhandleARB CompileGLSLShader(GLenum type, const std::string& text, ShaderErrors& errors);
// The uniforms of a linked program into the table.
void BuildGLSLParameters(GLhandleARB program, ProgramParameterTable& table);
// The attributes of a linked program onto engine vertex channels.
void BindGLSLAttributes(GLhandleARB program, Tintwork::ChannelBindings& channels);
