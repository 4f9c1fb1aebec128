/*
 * Compiles shader text into ARB assembly programs or linked GLSL programs and feeds them their
 * constants and textures. Both kinds keep a base program in slot 0 and build variants for the
 * other fog modes from the kept source text on first request, falling back to the base when a
 * variant cannot be made. The fog mode comes from the device's shadow state, so the variant bound
 * and the one given parameters agree only while that mode stays unchanged between the two steps.
 * ARB programs read constants from a packed value buffer, whereas GLSL programs look them up by
 * name in a property sheet.
 */
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/GfxDevice/opengl/GLProgramPatches.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
enum
{
    kGLSLInfoLogSize = 4096,
    kGLSLNameSize = 1024,
    // Longer uniform arrays are cut to this many elements, so the numbers appended to element
    // names run from 0 to 98.
    kGLSLMaxArraySize = 99
};

// The renderer check is what makes the downcast valid. Callers must handle null: the cache reset
// is then skipped, and parameters are applied as if fog were off.
GfxDeviceGL* CurrentDeviceGL()
{
    if (!IsGfxDevicePresent() || GetGfxDevice().GetRenderer() != 0)
        return nullptr;
    return static_cast<GfxDeviceGL*>(&GetGfxDevice());
}

void ResetProgramStageCache(ShaderType stage)
{
    if (GfxDeviceGL* device = CurrentDeviceGL())
        device->ResetProgramStageCache(stage);
}

// Both GLSL stages are compiled from the same text, and this line selects which half is active.
// Its newline pushes the text down by one line, which ReportGLSLError takes back out.
const char* const kGLSLStageDefines[2] = {"#define VERTEX\n", "#define FRAGMENT\n"};
} // namespace

// Returns a new object even when compilation fails; the failure shows in its not-supported flag,
// not as a null pointer.
GpuProgram* CreateGpuProgramARB(const std::string& text, ShaderType stage)
{
    return new GpuProgramARB(text, stage);
}

GpuProgram* CreateGpuProgramGLSL(const std::string& text, ShaderErrors& errors)
{
    return new GpuProgramGLSL(text, errors);
}

// ---------------------------------------------------------------------------------------------
// ARB programs

GpuProgramARB::GpuProgramARB(const std::string& text, ShaderType stage)
    : GpuProgramGL(std::string()), m_Target(stage == kShaderVertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB), m_Stage(stage)
{
    m_Type = stage == kShaderVertex ? kGpuProgramVertex : kGpuProgramFragment;
    std::string source = text;
    // Programs above the device's shader level are unsupported without a log line: sub-shader
    // selection falls back quietly.
    if (BeginsWith(source, "3.0-!!"))
    {
        if (gGraphicsCaps.shaderCaps < 30)
        {
            m_NotSupported = true;
            return;
        }
        // Removes the four characters "3.0-", so that "3.0-!!ARBvp1.0" becomes "!!ARBvp1.0". The
        // "!!" header has to be the very first thing GL sees.
        source.erase(0, 4);
    }
    // The order of the tests matters: Compile calls glGenProgramsARB, so the entry point is
    // checked for null before it runs.
    const bool kindSupported = stage == kShaderVertex ? gGraphicsCaps.hasVertexPrograms : gGraphicsCaps.hasFragmentPrograms;
    if (!kindSupported || gGL.glGenProgramsARB == nullptr || !Compile(m_Programs[0], source, true))
    {
        m_NotSupported = true;
        return;
    }
    // Stored after the prefix is gone and only on success. Fog variants are patched from this
    // text, and an empty one makes GetARBProgramForFog stay with the base program.
    m_SourceText = source;
}

GpuProgramARB::~GpuProgramARB()
{
    for (GLuint& name : m_Programs)
    {
        if (name != 0)
            gGL.glDeleteProgramsARB(1, &name);
        name = 0;
    }
}

// Leaves the new program bound to m_Target on success. On failure the name is deleted and set to
// 0, which callers read as "not built".
bool GpuProgramARB::Compile(GLuint& name, const std::string& text, bool logErrors)
{
    name = 0;
    gGL.glGenProgramsARB(1, &name);
    gGL.glBindProgramARB(m_Target, name);
    // The bind above bypassed the device's shadow copy. Without this reset the device could
    // believe its former program is still bound and skip the next bind.
    ResetProgramStageCache(m_Stage);
    gGL.glProgramStringARB(m_Target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.c_str());
    // GL reports -1 here when the last program string loaded without error, otherwise the position
    // of the error in the text.
    GLint errorPosition = -1;
    gGL.glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    if (errorPosition == -1)
        return true;
    if (logErrors)
    {
        const GLubyte* message = gGL.glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        PrintLog("ARB shader compile error: %s for %s\n", message != nullptr ? reinterpret_cast<const char*>(message) : "", text.c_str());
        // Clears the error flags left by the failed load so later checks do not see them. The
        // limit of ten keeps a context that reports errors endlessly from hanging the loop.
        for (int i = 0; i < 10 && gGL.glGetError() != GL_NO_ERROR; ++i)
        {
        }
    }
    gGL.glDeleteProgramsARB(1, &name);
    name = 0;
    return false;
}

// Returns the program for a fog mode, compiling it on first use. That compile changes the current
// binding, so a caller must bind the returned name afterwards.
GLuint GpuProgramARB::GetARBProgramForFog(int fogMode)
{
    // The range tests come first because fogMode indexes the arrays that follow. A mode that
    // failed once is remembered, so patching and compiling are not repeated on every call.
    if (fogMode < 1 || fogMode >= kFogModeCount || m_SourceText.empty() || m_FogFailed[fogMode])
        return m_Programs[0];
    if (m_Programs[fogMode] != 0)
        return m_Programs[fogMode];
    std::string text = m_SourceText;
    // Only the fragment patch depends on the mode. A vertex program gets the same patch for each
    // mode but still keeps a separate program per slot.
    const bool patched = m_Stage == kShaderFragment ? PatchARBFragmentFog(text, fogMode) : PatchARBVertexFog(text);
    if (!patched || !Compile(m_Programs[fogMode], text, false))
    {
        m_FogFailed[fogMode] = true;
        return m_Programs[0];
    }
    return m_Programs[fogMode];
}

// Expects values to hold the vectors, then the matrices, then the textures, each group in table
// order. Local parameters go to whichever program is bound on m_Target, so the variant for the
// current fog mode must already be bound.
void GpuProgramARB::ApplyGpuProgram(const ProgramParameterTable& params, const uint8_t* values, const Tintwork::PropertySheet*)
{
    // Size of the constant block at the front of values; the texture data begins right after it.
    const size_t constantBytes = params.GetVectorParams().size() * ProgramParameterTable::kVectorBytes +
                                 params.GetMatrixParams().size() * ProgramParameterTable::kMatrixBytes;
    GfxDeviceGL* device = CurrentDeviceGL();
    const GLuint bound = GetARBProgramForFog(device != nullptr ? device->GetDeviceState().fogMode : 0);
    // A program without constants keeps an empty copy, whose data pointer may be null.
    if (bound != 0 && bound == m_UploadedName && m_UploadedValues.size() == constantBytes &&
        (constantBytes == 0 || std::memcmp(m_UploadedValues.data(), values, constantBytes) == 0))
    {
        // Local parameters are stored in the program object, so unchanged constants need no
        // resend. Textures are still applied, because texture units are shared with other programs
        // and may have changed since.
        values += constantBytes;
        UploadTextures(params, values);
        return;
    }
    m_UploadedName = bound;
    // Name and bytes are remembered together: switching to another fog variant forces a full
    // upload even when the constants are identical, since that program has its own parameters.
    m_UploadedValues.assign(values, values + constantBytes);
    for (const ProgramParameterTable::VectorParam& p : params.GetVectorParams())
    {
        float v[4];
        std::memcpy(v, values, sizeof(v));
        gGL.glProgramLocalParameter4fvARB(m_Target, GLuint(p.index), v);
        values += ProgramParameterTable::kVectorBytes;
    }
    for (const ProgramParameterTable::MatrixParam& p : params.GetMatrixParams())
    {
        float m[16];
        std::memcpy(m, values, sizeof(m));
        // The matrix is stored by columns, while each parameter takes one row. For r = 1,
        // parameter p.index + 1 receives m[1], m[5], m[9] and m[13].
        for (int r = 0; r < 4; ++r)
            gGL.glProgramLocalParameter4fARB(m_Target, GLuint(p.index + r), m[r], m[4 + r], m[8 + r], m[12 + r]);
        values += ProgramParameterTable::kMatrixBytes;
    }
    UploadTextures(params, values);
}

void GpuProgramARB::UploadTextures(const ProgramParameterTable& params, const uint8_t* values)
{
    // Texture data is consumed by the fragment stage alone; a vertex program ignores whatever
    // follows its constants.
    if (m_Stage != kShaderFragment)
        return;
    for (const ProgramParameterTable::TextureParam& p : params.GetTextureParams())
    {
        TexEnvData data;
        std::memcpy(&data, values, sizeof(data));
        // For ARB programs the parameter index is itself the texture unit.
        Tintwork::ApplyTexEnvToDevice(p.index, data);
        values += ProgramParameterTable::kTextureBytes;
    }
}

// ---------------------------------------------------------------------------------------------
// GLSL programs

void ReportGLSLError(const std::string& log, int kind, ShaderErrors& errors)
{
    static const char* const kPrefixes[3] = {"GLSL Error in Vertex Shader: ", "GLSL Error in Fragment Shader: ", "GLSL Error while linking: "};
    int line = 0;
    if (kind != 2)
    {
        // The stage's "#define" line sits before the program text, so a driver's "string:line"
        // names one line more than the text has.
        bool stringLine = false;
        line = ParseGLSLErrorLine(log, &stringLine);
        if (line > 0 && stringLine)
            --line;
        if (line < 0)
            line = 0;
    }
    errors.AddShaderError(kPrefixes[kind] + log, line, false);
}

// Returns 0 after reporting the error and deleting the shader; otherwise the caller owns the
// handle.
GLhandleARB CompileGLSLShader(GLenum type, const std::string& text, ShaderErrors& errors)
{
    GLhandleARB shader = gGL.glCreateShaderObjectARB(type);
    const GLcharARB* source = text.c_str();
    gGL.glShaderSourceARB(shader, 1, &source, nullptr);
    gGL.glCompileShaderARB(shader);
    GLint compiled = 0;
    gGL.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    if (compiled)
        return shader;
    // The extra zeroed byte keeps the log terminated even if the driver fills the whole allowed
    // length.
    std::vector<GLcharARB> log(kGLSLInfoLogSize + 1, 0);
    GLsizei length = 0;
    gGL.glGetInfoLogARB(shader, kGLSLInfoLogSize, &length, log.data());
    ReportGLSLError(std::string(log.data()), type == GL_VERTEX_SHADER_ARB ? 0 : 1, errors);
    gGL.glDeleteObjectARB(shader);
    return 0;
}

void BuildGLSLParameters(GLhandleARB program, ProgramParameterTable& table)
{
    GLint count = 0;
    gGL.glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
    for (GLint i = 0; i < count; ++i)
    {
        GLcharARB nameBuffer[kGLSLNameSize] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gGL.glGetActiveUniformARB(program, GLuint(i), kGLSLNameSize, &length, &size, &type, nameBuffer);
        const std::string name(nameBuffer);
        // Built-in uniforms are maintained by GL, and the two fog uniforms are set directly in
        // ApplyGLSLParameters, so none of them belongs in the property-driven table.
        if (BeginsWith(name, "gl_") || name == "_korvu_FogParams" || name == "_korvu_FogColor")
            continue;
        const GLint location = gGL.glGetUniformLocationARB(program, name.c_str());

        int dimension = 0;
        bool matrix = false;
        TextureDimension textureDim = kTexDimNone;
        switch (type)
        {
        case GL_FLOAT: dimension = 1; break;
        case GL_FLOAT_VEC2_ARB: dimension = 2; break;
        case GL_FLOAT_VEC3_ARB: dimension = 3; break;
        case GL_FLOAT_VEC4_ARB: dimension = 4; break;
        case GL_FLOAT_MAT4_ARB: matrix = true; break;
        case GL_SAMPLER_2D_ARB:
        case GL_SAMPLER_2D_SHADOW_ARB:
        case GL_SAMPLER_2D_RECT_ARB: textureDim = kTexDim2D; break;
        case GL_SAMPLER_3D_ARB: textureDim = kTexDim3D; break;
        case GL_SAMPLER_CUBE_ARB: textureDim = kTexDimCUBE; break;
        // This continues the uniform loop, not the switch: types not listed, such as integers or
        // 3x3 matrices, are left out of the table.
        default: continue;
        }
        // Samplers register once, under the name as read.
        if (textureDim != kTexDimNone)
        {
            table.AddTextureParam(location, name.c_str(), textureDim);
            continue;
        }
        if (size < 2)
        {
            if (matrix)
                table.AddMatrixParam(location, name.c_str(), 4, 4);
            else
                table.AddVectorParam(location, dimension, name.c_str());
            continue;
        }
        if (size > kGLSLMaxArraySize)
        {
            DebugStringToFile("GLSL: array sizes larger than 99 not supported", 0, "GpuProgramsGL", 325, kLogModeAssert);
            size = kGLSLMaxArraySize;
        }
        // Arrays are flattened into numbered names. A vec4 array reported as "_Lights[0]" with
        // size 3 gives "_Lights0", "_Lights1" and "_Lights2" at location, location + 1 and
        // location + 2. Names reported without "[0]" give the same result.
        std::string base = name;
        if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0)
            base.erase(base.size() - 3);
        for (int e = 0; e < size; ++e)
        {
            const std::string element = base + std::to_string(e);
            if (matrix)
                table.AddMatrixParam(location + e, element.c_str(), 4, 4);
            else
                table.AddVectorParam(location + e, dimension, element.c_str());
        }
    }
}

void BindGLSLAttributes(GLhandleARB program, Tintwork::ChannelBindings& channels)
{
    // Runs parallel to kEngineNames, and the position also determines the vertex component. The
    // placeholder at index 3 keeps the texture coordinates starting at index 4.
    static const char* const kBuiltinAttributes[12] = {"gl_Vertex",         "gl_Color",          "gl_Normal",         "gl__unused__",
                                                       "gl_MultiTexCoord0", "gl_MultiTexCoord1", "gl_MultiTexCoord2", "gl_MultiTexCoord3",
                                                       "gl_MultiTexCoord4", "gl_MultiTexCoord5", "gl_MultiTexCoord6", "gl_MultiTexCoord7"};
    static const char* const kEngineNames[12] = {"Vertex", "Color", "Normal", "", "TexCoord", "TexCoord1",
                                                 "TexCoord2", "TexCoord3", "TexCoord4", "TexCoord5", "TexCoord6", "TexCoord7"};
    GLint count = 0;
    gGL.glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_ATTRIBUTES_ARB, &count);
    for (GLint i = 0; i < count; ++i)
    {
        GLcharARB nameBuffer[kGLSLNameSize] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gGL.glGetActiveAttribARB(program, GLuint(i), kGLSLNameSize, &length, &size, &type, nameBuffer);
        std::string name(nameBuffer);
        int component = 0;
        if (!BeginsWith(name, "gl_"))
            component = kVertexCompAttrib0 + gGL.glGetAttribLocationARB(program, name.c_str());
        else
        {
            int match = -1;
            // Compares only the length of the table entry, so a reported name with a suffix after
            // it still matches.
            for (int k = 0; k < 12 && match < 0; ++k)
                if (name.compare(0, std::strlen(kBuiltinAttributes[k]), kBuiltinAttributes[k]) == 0)
                    match = k;
            if (match < 0)
                WriteLogEntryFromString("Unrecognized vertex attribute: " + name, 0, "GpuProgramsGL", 276, kLogModeError, 0, 0);
            else
            {
                // gl_Normal at index 2 gives component 3 and the name "Normal"; gl_MultiTexCoord0
                // at index 4 gives component 5 and "TexCoord".
                component = match + 1;
                name = kEngineNames[match];
            }
        }
        const int channel = GetShaderChannelFromName(name);
        if (channel >= 0)
            channels.Bind(channel, component);
    }
}

GpuProgramGLSL::GpuProgramGLSL(const std::string& text, ShaderErrors& errors) : GpuProgramGL(std::string())
{
    m_Type = kGpuProgramGLSL;
    m_Channels.Init();
    // Empty text yields an object whose variants hold no GL objects, and it returns without
    // raising the not-supported flag.
    if (text.empty())
        return;
    Variant& base = m_Variants[0];
    if (!gGraphicsCaps.hasGLSL || gGL.glCreateProgramObjectARB == nullptr || !CreateVariant(base, text, errors))
    {
        // CreateVariant may have stopped halfway, so whatever objects it did create are released
        // here.
        DeleteVariant(base);
        base.failed = true;
        m_NotSupported = true;
        return;
    }
    m_SourceText = text;
    BuildGLSLParameters(base.program, base.params);
    BindGLSLAttributes(base.program, m_Channels);
    // ApplyGLSLParameters gives each sampler its own texture unit, so a program with more samplers
    // than units cannot be run even though it linked.
    if (int(base.params.GetTextureParams().size()) > gGraphicsCaps.maxTexImageUnits)
        m_NotSupported = true;
}

GpuProgramGLSL::~GpuProgramGLSL()
{
    for (Variant& v : m_Variants)
        DeleteVariant(v);
}

// Zeroes the handles as it goes, so calling it again, or on a variant that was only partly built,
// does nothing further.
void GpuProgramGLSL::DeleteVariant(Variant& variant)
{
    for (GLhandleARB* object : {&variant.program, &variant.vertexShader, &variant.fragmentShader})
    {
        if (*object != 0)
            gGL.glDeleteObjectARB(*object);
        *object = 0;
    }
}

// On failure the handles created so far stay in the variant, and the caller must pass it to
// DeleteVariant.
bool GpuProgramGLSL::CreateVariant(Variant& variant, const std::string& text, ShaderErrors& errors)
{
    variant.program = gGL.glCreateProgramObjectARB();
    variant.vertexShader = CompileGLSLShader(GL_VERTEX_SHADER_ARB, kGLSLStageDefines[0] + text, errors);
    if (variant.vertexShader == 0)
        return false;
    variant.fragmentShader = CompileGLSLShader(GL_FRAGMENT_SHADER_ARB, kGLSLStageDefines[1] + text, errors);
    if (variant.fragmentShader == 0)
        return false;
    gGL.glAttachObjectARB(variant.program, variant.vertexShader);
    gGL.glAttachObjectARB(variant.program, variant.fragmentShader);
    gGL.glLinkProgramARB(variant.program);
    GLint linked = 0;
    gGL.glGetObjectParameterivARB(variant.program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (!linked)
    {
        std::vector<GLcharARB> log(kGLSLInfoLogSize + 1, 0);
        GLsizei length = 0;
        gGL.glGetInfoLogARB(variant.program, kGLSLInfoLogSize, &length, log.data());
        ReportGLSLError(std::string(log.data()), 2, errors);
        return false;
    }
    return true;
}

GLhandleARB GpuProgramGLSL::GetGLSLProgramForFog(int fogMode)
{
    if (fogMode < 1 || fogMode >= kFogModeCount || m_SourceText.empty() || m_Variants[fogMode].failed)
        return m_Variants[0].program;
    Variant& variant = m_Variants[fogMode];
    if (variant.program != 0)
        return variant.program;
    std::string text = m_SourceText;
    // Errors in a patched variant are dropped: the base program already compiled and takes over.
    ShaderErrors discarded;
    if (!PatchGLSLFog(text, fogMode) || !CreateVariant(variant, text, discarded))
    {
        // Besides freeing the objects, this sets program back to 0, which ApplyGLSLParameters
        // tests before choosing a variant.
        DeleteVariant(variant);
        variant.failed = true;
        return m_Variants[0].program;
    }
    // Uniform locations are assigned at link time, so each variant needs its own table rather than
    // the base program's.
    BuildGLSLParameters(variant.program, variant.params);
    variant.fogParamsLocation = gGL.glGetUniformLocationARB(variant.program, "_korvu_FogParams");
    variant.fogColorLocation = gGL.glGetUniformLocationARB(variant.program, "_korvu_FogColor");
    return variant.program;
}

// Writes uniforms into the program currently in use, so the matching variant must be bound first.
// It does not build variants: unless GetGLSLProgramForFog has already made one for the current
// mode, the base program's table is used. Returns the variant index applied.
int GpuProgramGLSL::ApplyGLSLParameters(const Tintwork::PropertySheet* props)
{
    int index = 0;
    GfxDeviceGL* device = CurrentDeviceGL();
    if (device != nullptr)
    {
        const GLDeviceState& state = device->GetDeviceState();
        const int fogMode = state.fogMode;
        if (fogMode > kFogDisabled && fogMode < kFogModeCount && m_Variants[fogMode].program != 0)
        {
            index = fogMode;
            const Vector4f params = ComputeGLSLFogParams(fogMode, state.fogDensity, state.fogStart, state.fogEnd);
            gGL.glUniform4fvARB(m_Variants[index].fogColorLocation, 1, state.fogColor);
            gGL.glUniform4fvARB(m_Variants[index].fogParamsLocation, 1, params.GetPtr());
        }
    }
    m_AppliedVariant = index;
    const ProgramParameterTable& params = m_Variants[index].params;
    for (const ProgramParameterTable::VectorParam& p : params.GetVectorParams())
    {
        if (p.dimension == 1)
        {
            const float value = Tintwork::GetFloatProperty(props, p.name);
            gGL.glUniform1fvARB(p.index, 1, &value);
            continue;
        }
        const Vector4f value = Tintwork::GetVectorProperty(props, p.name);
        if (p.dimension == 2)
            gGL.glUniform2fvARB(p.index, 1, value.GetPtr());
        else if (p.dimension == 3)
            gGL.glUniform3fvARB(p.index, 1, value.GetPtr());
        else
            gGL.glUniform4fvARB(p.index, 1, value.GetPtr());
    }
    for (const ProgramParameterTable::MatrixParam& p : params.GetMatrixParams())
    {
        const Matrix4x4f value = Tintwork::GetMatrixProperty(props, p.name);
        // No transpose is requested because the matrix is already stored by columns, as GL
        // expects.
        gGL.glUniformMatrix4fvARB(p.index, 1, GL_FALSE, value.GetPtr());
    }
    // Samplers take units in table order, so three samplers get 0, 1 and 2. The unit advances even
    // when no texture environment is found, which keeps the numbering independent of what the
    // property sheet holds.
    GLint unit = 0;
    for (const ProgramParameterTable::TextureParam& p : params.GetTextureParams())
    {
        gGL.glUniform1ivARB(p.index, 1, &unit);
        Tintwork::TexEnv* env = Tintwork::GetTexEnvForProperty(props, p.name, p.dimension);
        if (env != nullptr)
        {
            TexEnvData data;
            env->PrepareData(unit, props, data);
            Tintwork::ApplyTexEnvToDevice(unit, data);
        }
        ++unit;
    }
    return index;
}
