/*
 * Turns GLSL ES text into linked OpenGL ES 2.0 programs and feeds them their uniforms. The
 * constructor cuts the text into two stages, compiles and links them as variant 0, then reads the
 * active uniforms into a parameter table that later uploads walk. ApplyGLESProgram picks a variant
 * by fog mode, builds it from the stored sources if needed, makes it current and sends changed
 * values, textures and fog. Attribute locations must be bound before a link, and sampler units set
 * while the program is current, which fixes the order of the calls. Two static tables tie shader
 * names to attribute locations and to engine parameters.
 */
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLProgramPatches.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
enum
{
    kInfoLogSize = 4096,
    kUniformNameSize = 1024,
    kAttributeNameSize = 256,
    // The largest element count taken from a uniform array; indices start at 0, so the last suffix
    // is 98.
    kMaxArraySize = 99
};

const char kShaderPrefix[] = "#define IN_HIGHP\n#define IN_MEDIUMP\n#define IN_LOWP\n";
// GLSL ES gives the fragment stage no default float precision, so without this line a source that
// declares plain floats fails to compile. The vertex stage has a default and does not get the
// line.
const char kFragmentPrecision[] = "precision mediump float;\n";

// The row with location -1 keeps its place but is never bound: LinkFixedFunctionProgramGLES20
// skips it, and CompileGLSLVertexShaderGLES20 stops if a source names it. kGLESAttributeCount must
// match the rows, since a missing one would be left with a null name that the text search then
// reads.
const GLESAttribute kAttributes[kGLESAttributeCount] = {
    {"_glesVertex", 0, "Vertex", kVertexCompVertex},
    {"_glesColor", 1, "Color", kVertexCompColor},
    {"_glesNormal", 2, "Normal", kVertexCompNormal},
    {"_gles_unused__", -1, "", kVertexCompTexCoord},
    {"_glesMultiTexCoord0", 3, "TexCoord", kVertexCompTexCoord0},
    {"_glesMultiTexCoord1", 4, "TexCoord1", kVertexCompTexCoord0 + 1},
    {"_glesMultiTexCoord2", 5, "TexCoord2", kVertexCompTexCoord0 + 2},
    {"_glesMultiTexCoord3", 6, "TexCoord3", kVertexCompTexCoord0 + 3},
    {"_glesMultiTexCoord4", 7, "TexCoord4", kVertexCompTexCoord0 + 4},
    {"_glesMultiTexCoord5", 8, "TexCoord5", kVertexCompTexCoord0 + 5},
    {"_glesMultiTexCoord6", 9, "TexCoord6", kVertexCompTexCoord0 + 6},
    {"_glesMultiTexCoord7", 10, "TexCoord7", kVertexCompTexCoord0 + 7},
};

// The rows in table order; engine names come from the device layer's built-in name tables.
std::vector<GLESBuiltinUniform> MakeBuiltinUniforms()
{
    std::vector<GLESBuiltinUniform> rows;
    // The index is the row count before the push, so it equals the row's position:
    // gl_ProjectionMatrix gets 0 and _glesNormalMatrix gets 1.
    auto add = [&](const std::string& shaderName, const std::string& engineName, int kind) {
        rows.push_back({int(rows.size()), shaderName, engineName, kind});
    };
    add("gl_ProjectionMatrix", GetBuiltinMatrixParamName(kBuiltinMatrixProjection), 2);
    add("_glesNormalMatrix", "_glesNormalMatrix", 3);
    add("gl_ModelViewProjectionMatrix", GetBuiltinMatrixParamName(kBuiltinMatrixMVP), 2);
    add("gl_ModelViewMatrixTranspose", GetBuiltinMatrixParamName(kBuiltinMatrixTransposeModelView), 2);
    add("gl_ModelViewMatrixInverseTranspose", GetBuiltinMatrixParamName(kBuiltinMatrixInvTransModelView), 2);
    add("gl_ModelViewMatrix", GetBuiltinMatrixParamName(kBuiltinMatrixModelView), 2);
    // Relies on consecutive texture matrix enumerators: i = 3 pairs gl_TextureMatrix3 with
    // kBuiltinMatrixTexture0 + 3.
    for (int i = 0; i < 8; ++i)
        add("gl_TextureMatrix" + std::to_string(i), GetBuiltinMatrixParamName(kBuiltinMatrixTexture0 + i), 2);
    add("_glesAlphaTestReference", "_glesAlphaTestReference", 0);
    // The two arrays are read with the same index, so an entry added or moved in one must be
    // matched in the other.
    static const char* const kLightFields[4] = {"diffuse", "position", "spotDirection", "atten"};
    static const int kLightSlots[4] = {kShaderVecLightColor0, kShaderVecLightPosition0, kShaderVecLightSpotDirection0, kShaderVecLightAtten0};
    // The field is the outer loop, so the four diffuse rows come before the first position row.
    // With field = 1 and i = 2 the row is _glesLightSource[2].position, fed by
    // kShaderVecLightPosition0 + 2.
    for (int field = 0; field < 4; ++field)
        for (int i = 0; i < 4; ++i)
            add("_glesLightSource[" + std::to_string(i) + "]." + kLightFields[field], GetBuiltinVectorParamName(kLightSlots[field] + i), 1);
    add("_glesLightModel.ambient", GetBuiltinVectorParamName(kShaderVecLightModelAmbient), 1);
    for (const char* name : {"_glesFrontMaterial.emission", "_glesFrontMaterial.ambient", "_glesFrontMaterial.diffuse", "_glesFrontMaterial.specular"})
        add(name, name, 1);
    add("_glesFrontMaterial.shininess", "_glesFrontMaterial.shininess", 0);
    for (const char* name : {"_glesFogColor", "_glesFogParams", "_glesFFColor"})
        add(name, name, 1);
    for (int i = 0; i < 8; ++i)
        add("_glesTextureEnvColor" + std::to_string(i), "_glesTextureEnvColor" + std::to_string(i), 1);
    return rows;
}

const std::vector<GLESBuiltinUniform>& BuiltinUniforms()
{
    // Built on the first call and never changed afterwards, so the row pointers that
    // FindGLESBuiltinUniform returns stay valid.
    static const std::vector<GLESBuiltinUniform> rows = MakeBuiltinUniforms();
    return rows;
}

void UseProgram(GLuint program)
{
    if (GfxDeviceGLES20* device = GetCurrentGfxDeviceGLES20())
        device->UseProgram(program);
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t length = std::char_traits<char>::length(suffix);
    // The length test comes first because the subtraction would wrap around for a text shorter
    // than the suffix.
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// A float, vector or matrix uniform into the table; false for other types.
bool AddUniform(ProgramParameterTable& table, GLenum type, GLint location, const std::string& name)
{
    switch (type)
    {
    case GL_FLOAT: table.AddVectorParam(location, 1, name.c_str()); return true;
    case GL_FLOAT_VEC2: table.AddVectorParam(location, 2, name.c_str()); return true;
    case GL_FLOAT_VEC3: table.AddVectorParam(location, 3, name.c_str()); return true;
    case GL_FLOAT_VEC4: table.AddVectorParam(location, 4, name.c_str()); return true;
    // The normal matrix is registered as a built-in matrix and not by name.
    // UploadProgramValuesGLES20 reads only the vector and matrix lists.
    case GL_FLOAT_MAT3:
        if (name == "_glesNormalMatrix")
            table.SetBuiltinMatrixBinding(kBuiltinMatrixNormal, location, 3, 3);
        else
            table.AddMatrixParam(location, name.c_str(), 3, 3);
        return true;
    case GL_FLOAT_MAT4: table.AddMatrixParam(location, name.c_str(), 4, 4); return true;
    // Samplers, integers and 2x2 matrices end here and leave the table untouched. The array loop
    // in CollectProgramUniformsGLES20 takes false as its cue to stop.
    default: return false;
    }
}

// The engine's name of a uniform: the built-in parameter it stands for, else its own.
std::string ParameterName(const std::string& uniform)
{
    const GLESBuiltinUniform* builtin = FindGLESBuiltinUniform(uniform);
    return builtin != nullptr ? builtin->engineName : uniform;
}

struct ActiveUniform
{
    std::string name;
    GLint size = 0;
    GLenum type = 0;
};

ActiveUniform GetActiveUniform(GLuint program, GLint index)
{
    char buffer[kUniformNameSize] = {};
    GLsizei length = 0;
    ActiveUniform u;
    gGLES.glGetActiveUniform(program, GLuint(index), kUniformNameSize, &length, &u.size, &u.type, buffer);
    // The reported length leaves out the terminator. Clamping it to 0..1023 keeps the copy inside
    // the buffer whatever the driver answers.
    u.name.assign(buffer, size_t(std::clamp<GLsizei>(length, 0, kUniformNameSize - 1)));
    return u;
}

GLint ActiveUniformCount(GLuint program)
{
    GLint count = 0;
    gGLES.glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    return count;
}

bool LinkStatus(GLuint program)
{
    GLint linked = 0;
    gGLES.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked != 0;
}

// The vertex program attribute table's components: location 3 + i for texture coordinates i.
int LocationOfComponent(int component)
{
    for (const GLESAttribute& row : kAttributes)
        if (row.component == component)
            return row.location;
    return -1;
}

std::string ReadShaderSource(GLuint shader)
{
    GLint length = 0;
    gGLES.glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    if (length <= 0)
        return std::string();
    // The spare zeroed byte ends the text even if the driver fills all of length, because the
    // string is built up to the first zero.
    std::vector<char> text(size_t(length) + 1, 0);
    GLsizei written = 0;
    gGLES.glGetShaderSource(shader, length, &written, text.data());
    return std::string(text.data());
}
} // namespace

GpuProgram* CreateGpuProgramGLES20(const std::string& text)
{
    return new GpuProgramGLES20(text);
}

const GLESAttribute& GetGLESAttribute(int row)
{
    // Rows out of range are clamped, not rejected: -1 gives row 0 and 40 gives row 11.
    return kAttributes[std::clamp(row, 0, kGLESAttributeCount - 1)];
}

int GetGLESAttributeLocationForComponent(int component)
{
    return LocationOfComponent(component);
}

// A linear search that returns the first row whose shader name or engine name matches. Null means
// the uniform is not built in, and ParameterName then keeps the shader's own name.
const GLESBuiltinUniform* FindGLESBuiltinUniform(const std::string& name)
{
    for (const GLESBuiltinUniform& row : BuiltinUniforms())
        if (row.shaderName == name || row.engineName == name)
            return &row;
    return nullptr;
}

// Walks from one directive to the next with a depth count that starts at 1 for the opening marker.
// For the lines A, #ifdef VERTEX, B, #endif, C it returns B with the line breaks around it and
// leaves A and C in text.
std::string ExtractIfdefSection(const char* name, std::string& text)
{
    const std::string marker = std::string("#ifdef ") + name;
    const size_t start = text.find(marker);
    if (start == std::string::npos)
        return std::string();
    const size_t sectionStart = start + marker.size();
    size_t pos = sectionStart;
    int depth = 1;
    while (true)
    {
        const size_t endif = text.find("#endif", pos);
        if (endif == std::string::npos)
            return std::string();
        const size_t nestedIf = text.find("#if", pos);
        // An opening found before the next #endif raises the depth, and that #endif is then looked
        // at again. Searching for "#if" also catches #ifdef and #ifndef, but not #endif.
        if (nestedIf != std::string::npos && nestedIf < endif)
        {
            ++depth;
            pos = nestedIf + 3;
            continue;
        }
        // An inner #endif only lowers the depth: with one nested pair the count runs 1, 2, 1, 0,
        // and the section ends at the second #endif.
        if (--depth == 0)
        {
            std::string section = text.substr(sectionStart, endif - sectionStart);
            // The character right after "#endif" (normally its line break) goes with it.
            const size_t rest = std::min(endif + 7, text.size());
            text = text.substr(0, start) + text.substr(rest);
            return section;
        }
        pos = endif + 6;
    }
}

bool CompileGLSLShaderGLES20(GLuint shader, const std::string& text)
{
    const GLchar* source = text.c_str();
    // The null length array tells GL that the source is zero-terminated, which c_str() guarantees.
    gGLES.glShaderSource(shader, 1, &source, nullptr);
    gGLES.glCompileShader(shader);
    GLint compiled = 0;
    gGLES.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled)
        return true;
    // Kind 0 serves both stages here, since kinds 0 and 1 read the log through the same call.
    PrintGLSLInfoLogGLES20(0, shader);
    return false;
}

// Finds attributes by plain text search, so a name in a comment or a disabled branch counts as
// used too. The bindings made in program take effect at the caller's next glLinkProgram. On
// failure outShader can still hold a shader object that the caller must delete; GpuProgramGLES20
// does so through DeleteVariant.
bool CompileGLSLVertexShaderGLES20(const std::string& source, Tintwork::ChannelBindings& channels, GLuint program, GLuint& outShader)
{
    outShader = gGLES.glCreateShader(GL_VERTEX_SHADER);
    for (const GLESAttribute& row : kAttributes)
    {
        if (source.find(row.name) == std::string::npos)
            continue;
        // With maxVertexAttribs at 8, locations 0 to 7 fit: _glesMultiTexCoord4 at 7 passes and
        // _glesMultiTexCoord5 at 8 ends the compile.
        if (row.location < 0 || row.location >= gGraphicsCaps.maxVertexAttribs)
        {
            ErrorString("Shader uses too many vertex attributes for this platform");
            return false;
        }
        gGLES.glBindAttribLocation(program, GLuint(row.location), row.name);
        const int channel = GetShaderChannelFromName(row.channelName);
        // A negative channel means that no engine channel feeds the attribute; its location stays
        // bound all the same.
        if (channel >= 0)
            channels.Bind(channel, row.component);
    }
    // The tangent has no row in kAttributes. The word must occur at least twice, so a source that
    // mentions it once gets no tangent channel.
    size_t first = source.find("TANGENT");
    if (first != std::string::npos && source.find("TANGENT", first + 1) != std::string::npos)
    {
        // The tangent travels in a spare texture coordinate: the first of 2 to 6 that has no
        // source yet. If 2 and 3 are taken, it goes into 4. This has to follow the loop above,
        // which marks the coordinates that the source uses itself.
        for (int component = kVertexCompTexCoord0 + 2; component <= kVertexCompTexCoord0 + 6; ++component)
        {
            if (channels.GetSourceForTarget(component) != -1)
                continue;
            channels.Bind(kShaderChannelTangent, component);
            gGLES.glBindAttribLocation(program, GLuint(component - 2), "_glesTANGENT");
            break;
        }
    }
    const std::string text = kShaderPrefix + source;
    if (CompileGLSLShaderGLES20(outShader, text))
        return true;
    PrintLog("GLES20: failed to compile vertex shader:\n%s\n", text.c_str());
    return false;
}

bool CompileGLSLFragmentShaderGLES20(const std::string& source, GLuint& outShader)
{
    outShader = gGLES.glCreateShader(GL_FRAGMENT_SHADER);
    const std::string text = std::string(kShaderPrefix) + kFragmentPrecision + source;
    if (CompileGLSLShaderGLES20(outShader, text))
        return true;
    PrintLog("GLES20: failed to compile fragment shader:\n%s\n", text.c_str());
    return false;
}

void PrintGLSLInfoLogGLES20(int kind, GLuint object)
{
    char log[kInfoLogSize] = {};
    GLsizei length = 0;
    if (kind == 0 || kind == 1)
        gGLES.glGetShaderInfoLog(object, kInfoLogSize, &length, log);
    else if (kind == 2)
        gGLES.glGetProgramInfoLog(object, kInfoLogSize, &length, log);
    else
    {
        ErrorString("Unknown error type");
        return;
    }
    log[kInfoLogSize - 1] = 0;
    if (log[0] != 0)
        PrintLog("-------- GLSL info log: %s\n\n", log);
}

// Sorts the active uniforms into samplers, single values and arrays. Sampler units are numbered by
// the texture parameters already in the table, so the first sampler gets unit 0 and the second
// unit 1, and ApplyGLESProgram counts in the same order when it binds textures. The table should
// start out empty, since earlier texture entries would shift the units.
void CollectProgramUniformsGLES20(GLuint program, ProgramParameterTable& table)
{
    // glUniform1i below writes to the current program, so the switch must come first.
    UseProgram(program);
    const GLint count = ActiveUniformCount(program);
    for (GLint i = 0; i < count; ++i)
    {
        const ActiveUniform uniform = GetActiveUniform(program, i);
        // ApplyGLESProgram sets these two directly from the device's fog state; in the table they
        // would be looked up in the property sheet instead.
        if (uniform.name == "_korvu_FogParams" || uniform.name == "_korvu_FogColor")
            continue;
        std::string name = ParameterName(uniform.name);
        // Tested after the mapping, so that a gl_ uniform with a built-in row can still get in
        // under its engine name.
        if (name.compare(0, 3, "gl_") == 0)
            continue;
        const bool sampler = uniform.type == GL_SAMPLER_2D || uniform.type == GL_SAMPLER_CUBE;
        if (sampler)
        {
            // GL knows the uniform only by the shader's name, so the location is asked for with
            // that one while the table stores the mapped name.
            const GLint location = gGLES.glGetUniformLocation(program, uniform.name.c_str());
            const GLint unit = GLint(table.GetTextureParams().size());
            gGLES.glUniform1i(location, unit);
            table.AddTextureParam(unit, name.c_str(), uniform.type == GL_SAMPLER_2D ? kTexDim2D : kTexDimCUBE);
            continue;
        }
        if (uniform.size < 2)
        {
            AddUniform(table, uniform.type, gGLES.glGetUniformLocation(program, uniform.name.c_str()), name);
            continue;
        }
        int size = uniform.size;
        if (size >= 100)
        {
            ErrorString("GLSL: array sizes larger than 99 not supported");
            size = kMaxArraySize;
        }
        // Both names lose the [0] that GL reports for an array. A uniform _Colors[0] of size 3 is
        // then queried as _Colors[0], _Colors[1] and _Colors[2] and stored as _Colors0, _Colors1
        // and _Colors2, each a parameter of its own.
        std::string base = uniform.name;
        if (EndsWith(base, "[0]"))
            base.erase(base.size() - 3);
        if (EndsWith(name, "[0]"))
            name.erase(name.size() - 3);
        for (int element = 0; element < size; ++element)
        {
            const std::string index = std::to_string(element);
            const GLint location = gGLES.glGetUniformLocation(program, (base + "[" + index + "]").c_str());
            // The elements share one type, so when the first is refused the rest would be too.
            if (!AddUniform(table, uniform.type, location, name + index))
                break;
        }
    }
}

// The two shader objects stay the caller's: nothing here deletes them, even on failure. A failed
// link deletes the new program and returns before the table is touched.
GLuint LinkFixedFunctionProgramGLES20(GLuint vertexShader, GLuint fragmentShader, ProgramParameterTable& table)
{
    if (!gGraphicsCaps.hasGLES20Shaders)
        return 0;
    const GLuint program = gGLES.glCreateProgram();
    // The sources are not searched here. GL ignores a binding for a name that the shader lacks, so
    // each row that fits the device is bound.
    for (const GLESAttribute& row : kAttributes)
        if (row.location >= 0 && row.location < gGraphicsCaps.maxVertexAttribs)
            gGLES.glBindAttribLocation(program, GLuint(row.location), row.name);
    gGLES.glAttachShader(program, vertexShader);
    gGLES.glAttachShader(program, fragmentShader);
    gGLES.glLinkProgram(program);
    if (!LinkStatus(program))
    {
        PrintGLSLInfoLogGLES20(2, program);
        gGLES.glDeleteProgram(program);
        return 0;
    }
    UseProgram(program);
    for (int unit = 0; unit < kGLES20MaxTextureUnits; ++unit)
    {
        const GLint location = gGLES.glGetUniformLocation(program, ("u_sampler" + std::to_string(unit)).c_str());
        // A location of -1 means that the program has no active sampler of that name. Otherwise
        // the number in the name is the unit: u_sampler2 reads unit 2.
        if (location >= 0)
            gGLES.glUniform1i(location, unit);
    }
    const GLint count = ActiveUniformCount(program);
    for (GLint i = 0; i < count; ++i)
    {
        const ActiveUniform uniform = GetActiveUniform(program, i);
        // Samplers show up in this walk as well, but AddUniform refuses their type and the ignored
        // result drops them.
        AddUniform(table, uniform.type, gGLES.glGetUniformLocation(program, uniform.name.c_str()), ParameterName(uniform.name));
    }
    return program;
}

// The slots lie in one array: vectors, matrices, then built-in entries. With 5 vectors and 2
// matrices, MatrixSlot(1) is 6 and BuiltinSlot(0) is 7. It must run again when the table changes,
// because the slot bases come from its counts.
void UniformValueCacheGLES20::Reset(const ProgramParameterTable& table)
{
    m_VectorCount = table.GetVectorParams().size();
    m_MatrixCount = table.GetMatrixParams().size();
    const size_t slots = m_VectorCount + m_MatrixCount + kBuiltinGLStateMatrixCount;
    m_Values.assign(slots, {});
    m_Known.assign(slots, false);
}

bool UniformValueCacheGLES20::Changed(size_t slot, const float* values, int count)
{
    // A slot or count that the cache cannot hold counts as changed, so the value is sent each time
    // and not lost. 16 floats make a full 4x4 matrix.
    if (slot >= m_Values.size() || count < 0 || count > 16)
        return true;
    float* cached = m_Values[slot].data();
    // This compares bits, not numbers: 0.0 and -0.0 differ and cause an upload, while a repeated
    // NaN with the same bits does not.
    if (m_Known[slot] && std::memcmp(cached, values, sizeof(float) * size_t(count)) == 0)
        return false;
    std::memcpy(cached, values, sizeof(float) * size_t(count));
    m_Known[slot] = true;
    return true;
}

// Writes to whichever program is current, so the caller must first switch to the one that table
// and cache belong to. Otherwise the cache would record values that its program never received,
// and later calls would skip them.
void UploadProgramValuesGLES20(const ProgramParameterTable& table, const Tintwork::PropertySheet* props, UniformValueCacheGLES20& cache)
{
    const std::vector<ProgramParameterTable::VectorParam>& vectors = table.GetVectorParams();
    for (size_t i = 0; i < vectors.size(); ++i)
    {
        const ProgramParameterTable::VectorParam& p = vectors[i];
        Vector4f value;
        if (p.dimension == 1)
            value.Set(Tintwork::GetFloatProperty(props, p.name), 0.0f, 0.0f, 0.0f);
        else
            value = Tintwork::GetVectorProperty(props, p.name);
        // Only the components that the uniform has are compared, so for a two-component vector a
        // change in z or w causes no upload.
        if (!cache.Changed(cache.VectorSlot(i), value.GetPtr(), std::clamp(p.dimension, 1, 4)))
            continue;
        switch (p.dimension)
        {
        case 1: gGLES.glUniform1fv(p.index, 1, value.GetPtr()); break;
        case 2: gGLES.glUniform2fv(p.index, 1, value.GetPtr()); break;
        case 3: gGLES.glUniform3fv(p.index, 1, value.GetPtr()); break;
        default: gGLES.glUniform4fv(p.index, 1, value.GetPtr()); break;
        }
    }
    const std::vector<ProgramParameterTable::MatrixParam>& matrices = table.GetMatrixParams();
    for (size_t i = 0; i < matrices.size(); ++i)
    {
        const ProgramParameterTable::MatrixParam& p = matrices[i];
        const Matrix4x4f value = Tintwork::GetMatrixProperty(props, p.name);
        if (p.rows == 3 && p.cols == 3)
        {
            const float* m = value.GetPtr();
            // Keeps the upper left 3x3 part by leaving out the fourth float of each column
            // (indices 3, 7 and 11) and the whole last column. GL reads the nine floats column by
            // column, as GL_FALSE for transpose says.
            const float upper[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
            if (cache.Changed(cache.MatrixSlot(i), upper, 9))
                gGLES.glUniformMatrix3fv(p.index, 1, GL_FALSE, upper);
        }
        else if (cache.Changed(cache.MatrixSlot(i), value.GetPtr(), 16))
            gGLES.glUniformMatrix4fv(p.index, 1, GL_FALSE, value.GetPtr());
    }
}

// ---------------------------------------------------------------------------------------------

GpuProgramGLES20::GpuProgramGLES20(const std::string& text) : GpuProgramGL(std::string())
{
    m_Type = kGpuProgramGLSL;
    m_Channels.Init();
    // An empty text leaves variant 0 without a program, and ApplyGLESProgram then returns 0 at
    // once.
    if (text.empty())
        return;
    const bool created = Create(text);
    if (created)
    {
        CollectProgramUniformsGLES20(m_Variants[0].program, m_Variants[0].params);
        // Reset sizes the cache from the table, so it has to follow the collection of the
        // uniforms.
        m_Variants[0].uniforms.Reset(m_Variants[0].params);
    }
    // Each sampler takes a unit of its own, so a program with more textures than the device has
    // image units is marked as not supported even though it linked.
    if (!created || int(m_Variants[0].params.GetTextureParams().size()) > gGraphicsCaps.maxTexImageUnits)
        m_NotSupported = true;
}

GpuProgramGLES20::~GpuProgramGLES20()
{
    for (Variant& variant : m_Variants)
        DeleteVariant(variant);
}

// Also runs on half-built variants, so each name is tested by itself, and zeroing them makes a
// second call do nothing. The device forgets the program before the delete, because GL may hand
// out the same name again and the new program could then pass for the one already current.
void GpuProgramGLES20::DeleteVariant(Variant& variant)
{
    if (variant.vertexShader != 0)
        gGLES.glDeleteShader(variant.vertexShader);
    if (variant.fragmentShader != 0)
        gGLES.glDeleteShader(variant.fragmentShader);
    if (variant.program != 0)
    {
        if (GfxDeviceGLES20* device = GetCurrentGfxDeviceGLES20())
            device->ForgetProgramName(variant.program);
        gGLES.glDeleteProgram(variant.program);
    }
    variant.vertexShader = variant.fragmentShader = variant.program = 0;
}

// Text outside the two sections is shared and goes in front of each: shared text S with sections V
// and F gives the sources S + V and S + F. On failure the GL objects stay in variant 0 until the
// destructor deletes them.
bool GpuProgramGLES20::Create(const std::string& text)
{
    if (!gGraphicsCaps.hasGLES20Shaders)
        return false;
    Variant& base = m_Variants[0];
    base.program = gGLES.glCreateProgram();
    std::string rest = text;
    const std::string vertexSection = ExtractIfdefSection("VERTEX", rest);
    const std::string fragmentSection = ExtractIfdefSection("FRAGMENT", rest);
    const std::string vertexSource = rest + vertexSection;
    const std::string fragmentSource = rest + fragmentSection;
    if (!CompileGLSLVertexShaderGLES20(vertexSource, m_Channels, base.program, base.vertexShader))
        return false;
    if (!CompileGLSLFragmentShaderGLES20(fragmentSource, base.fragmentShader))
        return false;
    gGLES.glAttachShader(base.program, base.vertexShader);
    gGLES.glAttachShader(base.program, base.fragmentShader);
    gGLES.glLinkProgram(base.program);
    if (LinkStatus(base.program))
    {
        // Stored only after a good link; BuildFogVariant patches copies of them.
        m_VertexSource = vertexSource;
        m_FragmentSource = fragmentSource;
        m_BaseLinked = true;
        return true;
    }
    PrintGLSLInfoLogGLES20(2, base.program);
    // No debugger output here: the sources go to the log.
    PrintLog("Vertex Shader:\n%s\n", ReadShaderSource(base.vertexShader).c_str());
    PrintLog("Fragment Shader:\n%s\n", ReadShaderSource(base.fragmentShader).c_str());
    return false;
}

// Fills a table, a cache and fog locations of the variant's own, because uniform locations can
// differ between programs. A false return can leave GL objects in the variant, which
// ApplyGLESProgram then deletes.
bool GpuProgramGLES20::BuildFogVariant(int fogMode)
{
    Variant& variant = m_Variants[fogMode];
    std::string vertex = m_VertexSource;
    std::string fragment = m_FragmentSource;
    if (!PatchGLSLESFog(vertex, fragment, fogMode))
        return false;
    variant.program = gGLES.glCreateProgram();
    if (!CompileGLSLVertexShaderGLES20(vertex, m_Channels, variant.program, variant.vertexShader) ||
        !CompileGLSLFragmentShaderGLES20(fragment, variant.fragmentShader))
        return false;
    // The variant reads its attributes where the base program does.
    const GLuint base = m_Variants[0].program;
    GLint attributes = 0;
    gGLES.glGetProgramiv(base, GL_ACTIVE_ATTRIBUTES, &attributes);
    for (GLint i = 0; i < attributes; ++i)
    {
        char name[kAttributeNameSize] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gGLES.glGetActiveAttrib(base, GLuint(i), kAttributeNameSize, &length, &size, &type, name);
        name[kAttributeNameSize - 1] = 0;
        const GLint location = gGLES.glGetAttribLocation(base, name);
        // This comes after the vertex compile, so where both bind the same name, this later call
        // counts at the link. The tangent can need it: m_Channels already holds its coordinate
        // from the base build, so the search for a spare one can move on to another.
        if (location >= 0)
            gGLES.glBindAttribLocation(variant.program, GLuint(location), name);
    }
    gGLES.glAttachShader(variant.program, variant.vertexShader);
    gGLES.glAttachShader(variant.program, variant.fragmentShader);
    gGLES.glLinkProgram(variant.program);
    if (!LinkStatus(variant.program))
        return false;
    CollectProgramUniformsGLES20(variant.program, variant.params);
    variant.uniforms.Reset(variant.params);
    variant.fogParamsLocation = gGLES.glGetUniformLocation(variant.program, "_korvu_FogParams");
    variant.fogColorLocation = gGLES.glGetUniformLocation(variant.program, "_korvu_FogColor");
    return true;
}

int GpuProgramGLES20::ApplyGLESProgram(const Tintwork::PropertySheet* props)
{
    if (m_Variants[0].program == 0)
        return 0;
    GfxDeviceGLES20* device = GetCurrentGfxDeviceGLES20();
    const GfxFogParams fog = device != nullptr ? device->GetFogParams() : GfxFogParams();
    int index = 0;
    // The fog mode doubles as the variant index. A mode out of range, a variant that failed before
    // or a base that did not link falls back to variant 0.
    if (fog.mode > kFogDisabled && fog.mode < kFogModeCount && !m_Variants[fog.mode].failed && m_BaseLinked)
    {
        index = fog.mode;
        if (m_Variants[index].program == 0 && !BuildFogVariant(index))
        {
            // Clears the half-built variant and marks it failed, so patching and compiling are
            // tried once per mode and not again on each call. This call goes on with variant 0.
            DeleteVariant(m_Variants[index]);
            m_Variants[index].params = ProgramParameterTable();
            m_Variants[index].failed = true;
            index = 0;
        }
    }
    Variant& variant = m_Variants[index];
    // Building a variant switches programs as well, so the chosen one is made current here, right
    // before the uploads.
    UseProgram(variant.program);
    UploadProgramValuesGLES20(variant.params, props, variant.uniforms);
    int unit = 0;
    for (const ProgramParameterTable::TextureParam& p : variant.params.GetTextureParams())
    {
        if (Tintwork::TexEnv* env = Tintwork::GetTexEnvForProperty(props, p.name, p.dimension))
        {
            TexEnvData data;
            env->PrepareData(unit, props, data);
            Tintwork::ApplyTexEnvToDevice(unit, data);
        }
        // The unit advances even when no texture environment was found, because each sampler got
        // its unit from its position in this list.
        ++unit;
    }
    // Fog values bypass the cache and are sent on each call that uses a fog variant.
    if (index > 0)
    {
        if (variant.fogColorLocation >= 0)
            gGLES.glUniform4fv(variant.fogColorLocation, 1, fog.color);
        if (variant.fogParamsLocation >= 0)
            gGLES.glUniform4fv(variant.fogParamsLocation, 1, ComputeGLSLFogParams(fog.mode, fog.density, fog.start, fog.end).GetPtr());
    }
    return index;
}
