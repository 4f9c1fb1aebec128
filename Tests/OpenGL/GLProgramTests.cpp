// ARB and GLSL programs of the OpenGL device on a recording dispatch table: the fog patches of the
// program texts, compile failures, the uniform and attribute tables read from the driver, the fog
// uniforms, and the reports of compile errors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/GfxDevice/opengl/GLProgramPatches.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "Runtime/GfxDevice/opengl/RenderTextureGL.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Runtime/Shaders/ShaderBuilder.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/GpuProgramTestSupport.h"
#include "Tests/OpenGL/GLTestSupport.h"

namespace
{
// Writes the position one component at a time, so the vertex fog patch has to find the line for z
// and copy that one.
const char kVertexProgram[] = "!!ARBvp1.0\n"
                              "PARAM mvp[4] = { state.matrix.mvp };\n"
                              "DP4 result.position.x, mvp[0], vertex.position;\n"
                              "DP4 result.position.y, mvp[1], vertex.position;\n"
                              "DP4 result.position.z, mvp[2], vertex.position;\n"
                              "DP4 result.position.w, mvp[3], vertex.position;\n"
                              "MOV result.color, vertex.color;\n"
                              "END\n";

// Uses CRLF line ends to show that the patch finds the end of the header line and leaves the
// text's own line ends as they are.
const char kFragmentProgram[] = "!!ARBfp1.0\r\n"
                                "MOV result.color, fragment.color;\r\n"
                                "END\r\n";

// One uniform or attribute as the scripted driver reports it.
struct ScriptedVariable
{
    std::string name;
    GLint size;
    GLenum type;
    GLint location;
};
// The scripted driver's state lives in globals because GL entry points are plain function
// pointers: a lambda can stand in for one only if it captures nothing. SetUp resets these values
// before each test.
std::vector<ScriptedVariable> gUniforms;
std::vector<ScriptedVariable> gAttributes;
GLint gCompileStatus = 1;
GLint gLinkStatus = 1;
std::string gInfoLog;

// Compares whole names, so an array scripted as "_Lights[0]" is found under exactly that spelling.
// The returned pointer holds until the list is assigned again.
const ScriptedVariable* FindVariable(const std::vector<ScriptedVariable>& list, const char* name)
{
    for (const ScriptedVariable& v : list)
        if (v.name == name)
            return &v;
    return nullptr;
}

// Fixture that runs the device on a recording GL table with a scripted GLSL driver. A test fills
// gUniforms and gAttributes or sets a status first, then creates a program, since the device reads
// them while it builds the program.
class GLProgramTest : public GLRecordingTest
{
protected:
    void SetUp() override
    {
        // The base SetUp comes first because m_GL, used below, has to exist. StartDevice comes
        // last so that the device starts with the capabilities and the scripted entry points in
        // place.
        GLRecordingTest::SetUp();
        gGraphicsCaps.maxTexUnits = 4;
        // Two image units, fewer than the four texture units, let the tests with three textures
        // tell which of the two limits counts.
        gGraphicsCaps.maxTexImageUnits = 2;
        gGraphicsCaps.hasVertexPrograms = true;
        gGraphicsCaps.hasFragmentPrograms = true;
        gGraphicsCaps.hasGLSL = true;
        // 20 stands for shader level 2.0, so a program marked "3.0-" is refused until a test
        // raises this to 30.
        gGraphicsCaps.shaderCaps = 20;
        // -1 is GL's answer for a program string without errors. A test sets a position of 0 or
        // more to make ARB compiles fail.
        m_GL->Driver().integers[GL_PROGRAM_ERROR_POSITION_ARB] = -1;
        gUniforms.clear();
        gAttributes.clear();
        gCompileStatus = 1;
        gLinkStatus = 1;
        gInfoLog.clear();
        ScriptGLSLDriver();
        StartDevice();
    }

    // Replaces the entry points whose answers matter to the GLSL code. These lambdas record
    // nothing, so the call counts in the tests have to use other entry points, such as
    // glCompileShaderARB or glProgramStringARB.
    static void ScriptGLSLDriver()
    {
        // One counter serves program objects, shader objects and ARB programs and runs on across
        // tests. Names are therefore non-zero and distinct, which lets a test tell two variants
        // apart by name.
        static GLhandleARB next = 1;
        gGL.glCreateProgramObjectARB = []() -> GLhandleARB { return next++; };
        gGL.glGenProgramsARB = [](GLsizei n, GLuint* names) {
            for (GLsizei i = 0; i < n; ++i)
                names[i] = GLuint(next++);
        };
        gGL.glCreateShaderObjectARB = [](GLenum) -> GLhandleARB { return next++; };
        // The handle is ignored: a status set by a test applies to both stages and to each program
        // alike. Queries not listed here answer 0.
        gGL.glGetObjectParameterivARB = [](GLhandleARB, GLenum name, GLint* out) {
            switch (name)
            {
            case GL_OBJECT_COMPILE_STATUS_ARB: *out = gCompileStatus; break;
            case GL_OBJECT_LINK_STATUS_ARB: *out = gLinkStatus; break;
            case GL_OBJECT_ACTIVE_UNIFORMS_ARB: *out = GLint(gUniforms.size()); break;
            case GL_OBJECT_ACTIVE_ATTRIBUTES_ARB: *out = GLint(gAttributes.size()); break;
            default: *out = 0;
            }
        };
        gGL.glGetInfoLogARB = [](GLhandleARB, GLsizei max, GLsizei* length, GLcharARB* log) {
            // Leaves room for the terminating zero, so a log longer than the buffer is cut. The
            // length given back doesn't count that zero, as in GL.
            const size_t n = std::min(gInfoLog.size(), size_t(max - 1));
            std::memcpy(log, gInfoLog.data(), n);
            log[n] = 0;
            *length = GLsizei(n);
        };
        gGL.glGetActiveUniformARB = [](GLhandleARB, GLuint index, GLsizei max, GLsizei* length, GLint* size, GLenum* type, GLcharARB* name) {
            // The index is not checked, so the device may ask only for indices below the count
            // reported for active uniforms.
            const ScriptedVariable& v = gUniforms[index];
            std::strncpy(name, v.name.c_str(), size_t(max));
            *length = GLsizei(v.name.size());
            *size = v.size;
            *type = v.type;
        };
        gGL.glGetUniformLocationARB = [](GLhandleARB, const GLcharARB* name) -> GLint {
            const ScriptedVariable* v = FindVariable(gUniforms, name);
            // As in GL, -1 means that the program has no such uniform.
            return v != nullptr ? v->location : -1;
        };
        gGL.glGetActiveAttribARB = [](GLhandleARB, GLuint index, GLsizei max, GLsizei* length, GLint* size, GLenum* type, GLcharARB* name) {
            const ScriptedVariable& v = gAttributes[index];
            std::strncpy(name, v.name.c_str(), size_t(max));
            *length = GLsizei(v.name.size());
            *size = v.size;
            *type = v.type;
        };
        gGL.glGetAttribLocationARB = [](GLhandleARB, const GLcharARB* name) -> GLint {
            const ScriptedVariable* v = FindVariable(gAttributes, name);
            return v != nullptr ? v->location : -1;
        };
    }

    ShaderErrors m_Errors;
};
} // namespace

// ---- ARB fog patches ----

TEST(ARBFogPatchTest, FragmentProgramsGainTheFogOptionOfEachMode)
{
    // Indexed by fog mode. Mode 0 is no fog and has no patched text, and the loop starts at 1. The
    // added line ends in a bare line feed while its neighbours keep their CRLF.
    const char* const golden[4] = {nullptr,
                                   "!!ARBfp1.0\r\nOPTION ARB_fog_linear;\nMOV result.color, fragment.color;\r\nEND\r\n",
                                   "!!ARBfp1.0\r\nOPTION ARB_fog_exp;\nMOV result.color, fragment.color;\r\nEND\r\n",
                                   "!!ARBfp1.0\r\nOPTION ARB_fog_exp2;\nMOV result.color, fragment.color;\r\nEND\r\n"};
    for (int mode = 1; mode <= 3; ++mode)
    {
        // A fresh copy for each mode, since the patch edits the text in place and refuses one that
        // already has a fog option.
        std::string text = kFragmentProgram;
        ASSERT_TRUE(PatchARBFragmentFog(text, mode)) << mode;
        EXPECT_EQ(text, golden[mode]);
    }
}

TEST(ARBFogPatchTest, FragmentProgramsThatCannotBePatched)
{
    const char* const texts[] = {"!!ARBfp1.0\nOPTION ARB_fog_exp;\nMOV result.color, fragment.color;\nEND\n", // already fogged
                                 "!!ARBfp1.0\n",                                                          // header only
                                 "!!ARBfp1.0",
                                 "MOV result.color, fragment.color;\nEND\n"}; // no header
    for (const char* t : texts)
    {
        std::string text = t;
        EXPECT_FALSE(PatchARBFragmentFog(text, 2)) << t;
        // A refused text has to come back untouched, not half patched.
        EXPECT_EQ(text, t);
    }
}

// Two forms of position write are patched. For single components the z line is repeated with
// result.fogcoord as its target and the same operands. For a whole-vector MOV a second MOV takes
// the source's z.
TEST(ARBFogPatchTest, VertexProgramsCopyThePositionLineIntoTheFogCoordinate)
{
    std::string text = kVertexProgram;
    ASSERT_TRUE(PatchARBVertexFog(text));
    EXPECT_EQ(text, "!!ARBvp1.0\n"
                    "PARAM mvp[4] = { state.matrix.mvp };\n"
                    "DP4 result.position.x, mvp[0], vertex.position;\n"
                    "DP4 result.position.y, mvp[1], vertex.position;\n"
                    "DP4 result.position.z, mvp[2], vertex.position;\n"
                    "DP4 result.fogcoord, mvp[2], vertex.position;\n"
                    "DP4 result.position.w, mvp[3], vertex.position;\n"
                    "MOV result.color, vertex.color;\n"
                    "END\n");

    std::string whole = "!!ARBvp1.0\nTEMP r0;\nMOV result.position, r0;\nEND\n";
    ASSERT_TRUE(PatchARBVertexFog(whole));
    EXPECT_EQ(whole, "!!ARBvp1.0\nTEMP r0;\nMOV result.position, r0;\nMOV result.fogcoord, r0.z;\nEND\n");

    // A program that writes its own fog coordinate is refused, and so is one without a position
    // write, as there is no depth to copy.
    std::string fogged = "!!ARBvp1.0\nMOV result.position, r0;\nMOV result.fogcoord, r0.z;\nEND\n";
    EXPECT_FALSE(PatchARBVertexFog(fogged));
    std::string noPosition = "!!ARBvp1.0\nMOV result.color, r0;\nEND\n";
    EXPECT_FALSE(PatchARBVertexFog(noPosition));
}

// ---- GLSL fog patches ----

TEST(GLSLFogPatchTest, EachModeInsertsItsLinesAfterThePositionAndColourWrites)
{
    // The declarations go ahead of the #ifdef sections, so both stages see the same uniforms and
    // the same varying.
    const std::string header = "uniform vec4 _korvu_FogColor; uniform vec4 _korvu_FogParams;\nvarying float _korvu_FogVar;\n";
    // The vertex stage hands on gl_Position.z unchanged. The fog factor is worked out per
    // fragment, so this part is the same in the three modes.
    const std::string vertexPart = "\n#ifdef VERTEX\nvoid main() {\n  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                                   "_korvu_FogVar = gl_Position.z;\n}\n#endif\n#ifdef FRAGMENT\nuniform vec4 _Color;\nvoid main() {\n"
                                   "  gl_FragColor = _Color;\n";
    const std::string tail = "}\n#endif\n";
    const std::string mix = "gl_FragColor.rgb = mix (_korvu_FogColor.rgb, gl_FragColor.rgb, _patchFog);\n";
    // Each mode reads its own components of the parameters: linear z and w, exp y, exp2 x. The
    // exponential modes use exp2, a power of two, and so need a density scaled by
    // ComputeGLSLFogParams. The result is the share of the object colour that is kept.
    const std::string modeLines[4] = {
        "",
        "  float _patchFog = clamp (_korvu_FogParams.z * _korvu_FogVar + _korvu_FogParams.w, 0.0, 1.0);\n  ",
        "  float _patchFog = _korvu_FogParams.y * _korvu_FogVar;\n  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  ",
        "  float _patchFog = _korvu_FogParams.x * _korvu_FogVar;\n  _patchFog = _patchFog * _patchFog;\n"
        "  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  "};
    for (int mode = 1; mode <= 3; ++mode)
    {
        std::string text = kFlatColourGLSL;
        ASSERT_TRUE(PatchGLSLFog(text, mode));
        EXPECT_EQ(text, header + vertexPart + modeLines[mode] + mix + tail) << mode;
    }
}

TEST(GLSLFogPatchTest, FragDataIsPreferredAndMissingSectionsFail)
{
    // This shader writes gl_FragData[0] and not gl_FragColor. The mix has to read and write the
    // output that the shader itself uses.
    std::string text = "#ifdef VERTEX\nvoid main(){ gl_Position = vec4(0.0);\n}\n#endif\n#ifdef FRAGMENT\n"
                       "void main(){ gl_FragData[0] = vec4(1.0);\n}\n#endif\n";
    ASSERT_TRUE(PatchGLSLFog(text, 2));
    EXPECT_NE(text.find("gl_FragData[0].rgb = mix (_korvu_FogColor.rgb, gl_FragData[0].rgb, _patchFog);\n"), std::string::npos);

    // Has a position write but no VERTEX section, so the patch finds no place for the vertex line.
    // The next text has both sections, but its fragment part discards and writes no colour to mix.
    std::string noVertex = "void main(){ gl_Position = vec4(0.0);\n}\n#ifdef FRAGMENT\nvoid main(){ gl_FragColor = vec4(1.0);\n}\n";
    EXPECT_FALSE(PatchGLSLFog(noVertex, 1));
    std::string noColour = "#ifdef VERTEX\nvoid main(){ gl_Position = vec4(0.0);\n}\n#ifdef FRAGMENT\nvoid main(){ discard;\n}\n";
    EXPECT_FALSE(PatchGLSLFog(noColour, 1));
}

TEST(GLSLFogPatchTest, ESFragmentWritesAreRedirectedAndCopiedOnce)
{
    std::string vertex = "void main() {\n  gl_Position = vec4(1.0);\n}\n";
    std::string fragment = "void main() {\n  gl_FragColor = vec4(1.0);\n  gl_FragColor.a = 0.5;\n}\n";
    // The ES form takes the two stages as separate texts and patches both. The clamped factor is
    // worked out per vertex and passed on in the varying, so the fragment stage is left with just
    // the mix.
    ASSERT_TRUE(PatchGLSLESFog(vertex, fragment, 1));
    EXPECT_EQ(vertex, "uniform highp vec4 _korvu_FogParams;\nvarying lowp float _korvu_FogVar;\nvoid main() {\n  gl_Position = vec4(1.0);\n"
                      "  _korvu_FogVar = clamp (_korvu_FogParams.z * gl_Position.z + _korvu_FogParams.w, 0.0, 1.0);\n}\n");
    EXPECT_EQ(fragment, "uniform lowp vec4 _korvu_FogColor;\nvarying lowp float _korvu_FogVar;\nvoid main() {\n  "
                        "lowp vec4 _patchFragColor;\n_patchFragColor = vec4(1.0);\n"
                        "  _patchFragColor.rgb = mix (_korvu_FogColor.rgb, _patchFragColor.rgb, _korvu_FogVar); gl_FragColor = _patchFragColor;\n"
                        "  _patchFragColor.a = 0.5;\n}\n");
}

TEST(GLSLFogPatchTest, FogUniformsOfEachMode)
{
    // The shader raises 2 to a power, so the density is divided by ln 2 for exp (times 1.442695)
    // and by the square root of ln 2 for exp2 (times 1.2011224), which is squared later. For
    // density 0.5 this gives y = 0.7213 and x = 0.6006.
    const Vector4f exp = ComputeGLSLFogParams(kFogExp, 0.5f, 10.0f, 20.0f);
    EXPECT_FLOAT_EQ(exp.x, 0.5f * 1.2011224f);
    EXPECT_FLOAT_EQ(exp.y, 0.5f * 1.442695f);
    EXPECT_EQ(exp.z, 0.0f);
    EXPECT_EQ(exp.w, 0.0f);
    // z = -1 / (end - start) = -0.1 and w = end / (end - start) = 2. The factor z * depth + w is
    // then 1 at depth 10 and 0 at depth 20.
    const Vector4f linear = ComputeGLSLFogParams(kFogLinear, 0.0f, 10.0f, 20.0f);
    EXPECT_FLOAT_EQ(linear.z, -0.1f);
    EXPECT_FLOAT_EQ(linear.w, 2.0f);
    // A range this close to empty gives zeros in place of huge quotients. The linear factor is
    // then 0 at every depth, which means full fog.
    const Vector4f empty = ComputeGLSLFogParams(kFogLinear, 0.0f, 10.0f, 10.00001f);
    EXPECT_EQ(empty.z, 0.0f);
    EXPECT_EQ(empty.w, 0.0f);
}

TEST(GLSLErrorLineTest, DriverLogsGiveTheirLineOrNone)
{
    struct Case
    {
        const char* log;
        int line;
    };
    // The first three logs carry their line in different forms: after "0:" with a column in
    // parentheses, after "0:" with a colon, and alone in parentheses. The others have no line, and
    // the result is -1.
    const Case cases[] = {{"0:12(7): error: syntax error, unexpected '}'", 12},
                          {"ERROR: 0:5: 'foo' : undeclared identifier", 5},
                          {"(12) : error C0000: syntax error", 12},
                          {"error: no line here", -1},
                          {"error in function main() at the end", -1},  // empty parentheses: no number
                          {"error (see above) near )(", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(ParseGLSLErrorLine(c.log), c.line) << c.log;
}

// The second argument of ReportGLSLError picks the wording: 0 for the vertex shader, 1 for the
// fragment shader, 2 for linking.
TEST(GLSLErrorLineTest, ReportsCarryTheProgramTextLineAndTheWholeLog)
{
    ShaderErrors errors;
    ReportGLSLError("0:3(10): error: `foo' undeclared", 0, errors);
    ReportGLSLError("error (see above) near )(", 1, errors);
    ReportGLSLError("error: linking failed (4)", 2, errors);
    const auto list = ErrorList(errors);
    // The list does not keep the order of the reports: the two entries without a line come before
    // the vertex error, which was reported first.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].message, "GLSL Error in Fragment Shader: error (see above) near )(");
    EXPECT_EQ(list[0].line, 0);
    EXPECT_EQ(list[1].message, "GLSL Error while linking: error: linking failed (4)");
    // The 4 in parentheses in the link message is not taken for a line of the text.
    EXPECT_EQ(list[1].line, 0);
    EXPECT_EQ(list[2].message, "GLSL Error in Vertex Shader: 0:3(10): error: `foo' undeclared");
    EXPECT_EQ(list[2].line, 2); // the stage's #define line comes first
    for (const auto& e : list)
        EXPECT_FALSE(e.warning);
}

// ---- ARB programs on the device ----

TEST_F(GLProgramTest, ARBProgramsCompileOnceAndMakeEachFogVariantOnce)
{
    GpuProgram* program = CreateGpuProgram(kFragmentProgram, m_Errors);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsSupported());
    EXPECT_EQ(program->GetType(), kGpuProgramFragment);
    EXPECT_EQ(m_GL->Count("glProgramStringARB"), 1);
    auto* arb = static_cast<GpuProgramARB*>(program);
    // The first request compiles the exp variant and the second finds it ready. The request
    // without fog returns the program compiled at creation, so two compiles are expected in total.
    arb->GetARBProgramForFog(kFogExp);
    arb->GetARBProgramForFog(kFogExp);
    arb->GetARBProgramForFog(kFogDisabled);
    EXPECT_EQ(m_GL->Count("glProgramStringARB"), 2);
    // Argument 2 of glProgramStringARB is the length of the string. It shows that the second
    // compile got the original text plus just the option line.
    EXPECT_EQ(m_GL->Find("glProgramStringARB")[1].args[2], double(std::strlen(kFragmentProgram) + std::strlen("OPTION ARB_fog_exp;\n")));
    // An equal text returns the same object with its use count raised, so each creation needs its
    // own Release.
    EXPECT_EQ(CreateGpuProgram(kFragmentProgram, m_Errors), program);
    EXPECT_EQ(program->GetUseCount(), 2);
    program->Release();
    program->Release();
    // The last Release deletes both GL programs, the plain one and the exp variant.
    EXPECT_EQ(m_GL->Count("glDeleteProgramsARB"), 2);
}

TEST_F(GLProgramTest, ARBProgramAboveTheShaderLevelIsUnsupportedWithoutALogLine)
{
    PrintedLog log;
    // The "3.0-" prefix asks for shader level 30 while the device has 20. The program is marked
    // unsupported before any text reaches the driver, and as this is no error the log stays empty.
    GpuProgram* program = CreateGpuProgram("3.0-!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n", m_Errors);
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->IsSupported());
    EXPECT_EQ(m_GL->Count("glProgramStringARB"), 0);
    EXPECT_EQ(log.Finish(), "");
    program->Release();

    gGraphicsCaps.shaderCaps = 30;
    program = CreateGpuProgram("3.0-!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n", m_Errors);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsSupported());
    // The prefix is removed from the source, since the driver expects the text to begin with its
    // "!!ARB" header.
    EXPECT_EQ(static_cast<GpuProgramGL*>(program)->GetSourceText(), "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n");
    program->Release();
}

TEST_F(GLProgramTest, ARBCompileErrorIsLoggedAndTheFailureIsCached)
{
    // Any position other than -1 makes the device treat the next program string as failed.
    m_GL->Driver().integers[GL_PROGRAM_ERROR_POSITION_ARB] = 5;
    PrintedLog log;
    const std::string text = "!!ARBvp1.0\nBROKEN;\nEND\n";
    GpuProgram* program = CreateGpuProgram(text, m_Errors);
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->IsSupported());
    EXPECT_NE(log.Finish().find("ARB shader compile error:  for !!ARBvp1.0\nBROKEN;"), std::string::npos);
    // The GL name of the failed program is deleted at once, without waiting for the release of the
    // object.
    EXPECT_EQ(m_GL->Count("glDeleteProgramsARB"), 1);
    // The same text comes back from the cache: it is never compiled again.
    EXPECT_EQ(CreateGpuProgram(text, m_Errors), program);
    EXPECT_EQ(m_GL->Count("glProgramStringARB"), 1);
    // A program that failed has no fog variants: the answer is 0, and the count below shows that
    // no compile was tried.
    EXPECT_EQ(static_cast<GpuProgramARB*>(program)->GetARBProgramForFog(kFogLinear), 0u);
    EXPECT_EQ(m_GL->Count("glProgramStringARB"), 1);
    program->Release();
    program->Release();
}

// Each table entry is sent to the local parameter given by its index: the vector to 2 and the
// matrix to 4 through 7, one row per parameter.
TEST_F(GLProgramTest, ARBParametersUploadAsLocalParametersWithMatricesByRow)
{
    GpuProgram* program = CreateGpuProgram(kVertexProgram, m_Errors);
    ASSERT_NE(program, nullptr);
    ProgramParameterTable table;
    table.AddVectorParam(2, 4, "_Color");
    table.AddMatrixParam(4, "_MyMatrix", 4, 4);
    std::vector<uint8_t> values(size_t(table.GetValuesSize()));
    const float color[4] = {1, 2, 3, 4};
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    // The value block is laid out in the order the entries were added: 16 bytes for the vector,
    // then 64 for the matrix from offset 16.
    std::memcpy(values.data(), color, 16);
    std::memcpy(values.data() + 16, m, 64);
    // Drops the calls made while creating the program, so that what is found below comes from the
    // upload alone.
    m_GL->Clear();
    program->ApplyGpuProgram(table, values.data(), nullptr);
    const auto vectors = m_GL->Find("glProgramLocalParameter4fvARB");
    ASSERT_EQ(vectors.size(), 1u);
    EXPECT_EQ(vectors[0].args[0], double(GL_VERTEX_PROGRAM_ARB));
    EXPECT_EQ(vectors[0].args[1], 2.0);
    const auto rows = m_GL->Find("glProgramLocalParameter4fARB");
    ASSERT_EQ(rows.size(), 4u);
    for (int r = 0; r < 4; ++r)
    {
        EXPECT_EQ(rows[size_t(r)].args[1], double(4 + r));
        // The matrix is stored by columns, so row r gathers elements r, 4 + r, 8 + r and 12 + r.
        // Row 1, sent to parameter 5, is 1, 5, 9, 13.
        const std::vector<double> expected = {double(GL_VERTEX_PROGRAM_ARB), double(4 + r), double(r), double(4 + r), double(8 + r), double(12 + r)};
        EXPECT_EQ(rows[size_t(r)].args, expected);
    }
    program->Release();
}

// ---- GLSL programs on the device ----

TEST_F(GLProgramTest, GLSLUniformTableListsVectorsMatricesTexturesAndArrays)
{
    // Mixes the kinds the table has to sort: a GL built-in, a fog uniform and an integer, all to
    // be left out, one built-in matrix, and arrays named with and without "[0]".
    gUniforms = {{"gl_ModelViewMatrix", 1, GL_FLOAT_MAT4_ARB, 0},
                 {"_Color", 1, GL_FLOAT_VEC4_ARB, 3},
                 {"_Scale", 1, GL_FLOAT, 4},
                 {"_Dir", 1, GL_FLOAT_VEC3_ARB, 5},
                 {"_Off", 1, GL_FLOAT_VEC2_ARB, 6},
                 {"_MyMatrix", 1, GL_FLOAT_MAT4_ARB, 7},
                 {"glstate_matrix_mvp", 1, GL_FLOAT_MAT4_ARB, 8},
                 {"_MainTex", 1, GL_SAMPLER_2D_ARB, 9},
                 {"_Cube", 1, GL_SAMPLER_CUBE_ARB, 10},
                 {"_Lights[0]", 4, GL_FLOAT_VEC4_ARB, 20},
                 {"_Weights", 3, GL_FLOAT, 30},
                 {"_korvu_FogColor", 1, GL_FLOAT_VEC4_ARB, 40},
                 {"_Ignored", 1, GL_INT, 41}};
    GpuProgram* program = CreateGpuProgram(std::string("!!GLSL") + kFlatColourGLSL, m_Errors);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsSupported());
    const ProgramParameterTable& table = *program->GetUniformTable();
    // Each entry becomes name@location/dimension, so one comparison checks order, locations and
    // sizes together.
    std::vector<std::string> vectors;
    for (const auto& p : table.GetVectorParams())
        vectors.push_back(std::string(p.name.GetName()) + "@" + std::to_string(p.index) + "/" + std::to_string(p.dimension));
    // Array elements become separate vectors numbered from 0, with locations counted up from the
    // first: _Lights at 20 with four elements ends with _Lights3 at 23. The scripted driver knows
    // no location for the later elements.
    const std::vector<std::string> expectedVectors = {"_Color@3/4",   "_Scale@4/1",   "_Dir@5/3",     "_Off@6/2",     "_Lights0@20/4", "_Lights1@21/4",
                                                      "_Lights2@22/4", "_Lights3@23/4", "_Weights0@30/1", "_Weights1@31/1", "_Weights2@32/1"};
    EXPECT_EQ(vectors, expectedVectors);
    ASSERT_EQ(table.GetMatrixParams().size(), 1u);
    EXPECT_STREQ(table.GetMatrixParams()[0].name.GetName(), "_MyMatrix");
    // Entry 0 is the model-view-projection matrix, bound to the location the driver gave for
    // glstate_matrix_mvp.
    EXPECT_EQ(table.GetBuiltinMatrixBindings().entries[0].gpuIndex, 8);
    ASSERT_EQ(table.GetTextureParams().size(), 2u);
    EXPECT_EQ(table.GetTextureParams()[0].dimension, kTexDim2D);
    EXPECT_EQ(table.GetTextureParams()[1].dimension, kTexDimCUBE);
    EXPECT_TRUE(ErrorList(m_Errors).empty());
    program->Release();
}

TEST_F(GLProgramTest, GLSLArrayAboveNinetyNineAssertsOnceAndKeepsNinetyNine)
{
    gUniforms = {{"_Big[0]", 150, GL_FLOAT, 100}};
    SourcedLogCapture log;
    // The added comment makes the text unique. A cached program with an equal text would be
    // returned without reading the uniforms scripted here.
    GpuProgram* program = CreateGpuProgram(std::string("!!GLSL") + kFlatColourGLSL + "//big", m_Errors);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(log.Count("GLSL: array sizes larger than 99 not supported"), 1);
    const auto& vectors = program->GetUniformTable()->GetVectorParams();
    ASSERT_EQ(vectors.size(), 99u);
    // Index 9 is the last name with one digit and index 98 the last one kept, so both lengths of
    // number are checked. The location of the latter is 100 + 98 = 198.
    EXPECT_STREQ(vectors[9].name.GetName(), "_Big9");
    EXPECT_STREQ(vectors[98].name.GetName(), "_Big98");
    EXPECT_EQ(vectors[98].index, 198);
    program->Release();
}

TEST_F(GLProgramTest, GLSLAttributesMapOntoChannels)
{
    // Location -1 is what GL gives for its built-in attributes, so these have to be mapped by
    // name. The user's own attributes are mapped to the generic slot of their location, here 6 and
    // 7.
    gAttributes = {{"gl_Vertex", 1, GL_FLOAT_VEC4_ARB, -1},     {"gl_Normal", 1, GL_FLOAT_VEC3_ARB, -1},
                   {"gl_MultiTexCoord1", 1, GL_FLOAT_VEC4_ARB, -1}, {"gl_MultiTexCoord2", 1, GL_FLOAT_VEC4_ARB, -1},
                   {"tangent", 1, GL_FLOAT_VEC4_ARB, 6},         {"myInput", 1, GL_FLOAT_VEC4_ARB, 7},
                   {"gl_SecondaryColor", 1, GL_FLOAT_VEC4_ARB, -1}};
    SourcedLogCapture log;
    GpuProgram* program = CreateGpuProgram(std::string("!!GLSL") + kFlatColourGLSL + "//attributes", m_Errors);
    ASSERT_NE(program, nullptr);
    const Tintwork::ChannelBindings& channels = *program->GetChannelBindings();
    EXPECT_EQ(channels.GetSourceForTarget(kVertexCompVertex), kShaderChannelVertex);
    EXPECT_EQ(channels.GetSourceForTarget(kVertexCompNormal), kShaderChannelNormal);
    EXPECT_EQ(channels.GetSourceForTarget(kVertexCompTexCoord0 + 1), kShaderChannelTexCoord1);
    EXPECT_EQ(channels.GetSourceForTarget(kVertexCompTexCoord0 + 2), -1); // TexCoord2 is no channel
    EXPECT_EQ(channels.GetSourceForTarget(kVertexCompAttrib0 + 6), kShaderChannelTangent);
    // An attribute with a name the device doesn't know gets no source channel, even though it has
    // a valid location.
    EXPECT_EQ(channels.GetSourceForTarget(kVertexCompAttrib0 + 7), -1);
    EXPECT_EQ(log.Count("Unrecognized vertex attribute: gl_SecondaryColor"), 1);
    program->Release();
}

TEST_F(GLProgramTest, GLSLWithMoreSamplersThanUnitsIsUnsupported)
{
    // Three samplers would fit the four texture units but not the two image units, so it is the
    // image units that limit a GLSL program.
    gUniforms = {{"_A", 1, GL_SAMPLER_2D_ARB, 1}, {"_B", 1, GL_SAMPLER_2D_ARB, 2}, {"_C", 1, GL_SAMPLER_3D_ARB, 3}};
    GpuProgram* program = CreateGpuProgram(std::string("!!GLSL") + kFlatColourGLSL + "//samplers", m_Errors);
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->IsSupported());
    program->Release();
}

TEST_F(GLProgramTest, GLSLCompileFailureIsReportedOnceAndCached)
{
    gCompileStatus = 0;
    gInfoLog = "0:4(3): error: syntax error, unexpected NEW_IDENTIFIER";
    const std::string text = std::string("!!GLSL") + kFlatColourGLSL + "//broken";
    GpuProgram* program = CreateGpuProgram(text, m_Errors);
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->IsSupported());
    ASSERT_EQ(ErrorList(m_Errors).size(), 1u);
    EXPECT_EQ(ErrorList(m_Errors)[0].message, "GLSL Error in Vertex Shader: " + gInfoLog);
    EXPECT_EQ(ErrorList(m_Errors)[0].line, 3);
    // The count is remembered, not fixed, so the test doesn't depend on how many stages are
    // compiled before the failure ends the build.
    const int compiles = m_GL->Count("glCompileShaderARB");
    EXPECT_EQ(CreateGpuProgram(text, m_Errors), program);
    EXPECT_EQ(m_GL->Count("glCompileShaderARB"), compiles);
    EXPECT_EQ(ErrorList(m_Errors).size(), 1u);
    program->Release();
    program->Release();
}

TEST_F(GLProgramTest, GLSLFogUniformsTakeTheDeviceFog)
{
    // The uniforms are scripted with locations 40 and 41, so the uploads can be recognised below
    // by their first argument.
    gUniforms = {{"_korvu_FogColor", 1, GL_FLOAT_VEC4_ARB, 40}, {"_korvu_FogParams", 1, GL_FLOAT_VEC4_ARB, 41}};
    GpuProgram* program = CreateGpuProgram(std::string("!!GLSL") + kFlatColourGLSL + "//fog", m_Errors);
    ASSERT_NE(program, nullptr);
    auto* glsl = static_cast<GpuProgramGLSL*>(program);
    GfxFogParams fog;
    fog.mode = kFogLinear;
    fog.start = 2.0f;
    fog.end = 6.0f;
    fog.density = 0.25f;
    fog.color[0] = 0.5f;
    m_Device->EnableFog(fog);
    // Asking for the linear variant here also builds it, before the recording is cleared, so its
    // setup calls don't mix with the uploads counted next.
    EXPECT_NE(glsl->GetGLSLProgramForFog(kFogLinear), glsl->GetGLSLProgramForFog(kFogDisabled));
    m_GL->Clear();
    EXPECT_EQ(glsl->ApplyGLSLParameters(nullptr), kFogLinear);
    const auto uniforms = m_GL->Find("glUniform4fvARB");
    ASSERT_EQ(uniforms.size(), 2u);
    EXPECT_EQ(uniforms[0].args[0], 40.0);
    EXPECT_EQ(uniforms[1].args[0], 41.0);
    m_Device->DisableFog();
    // With the fog off the return value is 0, the mode without fog, so the caller can tell which
    // variant the parameters were meant for.
    EXPECT_EQ(glsl->ApplyGLSLParameters(nullptr), 0);
    program->Release();
}

// Checks the device's caching in steps: a first bind and upload, an exact repeat, a changed
// vector, and a switch of fog mode.
TEST_F(GLProgramTest, UnchangedProgramAndParametersIssueNoCalls)
{
    GpuProgram* program = CreateGpuProgram(kVertexProgram, m_Errors);
    ASSERT_NE(program, nullptr);
    ProgramParameterTable table;
    table.AddVectorParam(0, 4, "_Color");
    table.AddMatrixParam(1, "_MyMatrix", 4, 4);
    std::vector<uint8_t> values(size_t(table.GetValuesSize()), 0);
    m_GL->Clear();
    m_Device->BindGLProgram(kShaderVertex, program);
    program->ApplyGpuProgram(table, values.data(), nullptr);
    EXPECT_EQ(m_GL->Count("glBindProgramARB"), 1);
    EXPECT_EQ(m_GL->Count("glProgramLocalParameter4fvARB"), 1);
    EXPECT_EQ(m_GL->Count("glProgramLocalParameter4fARB"), 4);
    m_GL->Clear();
    m_Device->BindGLProgram(kShaderVertex, program);
    program->ApplyGpuProgram(table, values.data(), nullptr);
    // The whole record has to be empty, so an unneeded call of any kind fails the test, not just a
    // repeated bind or upload.
    EXPECT_TRUE(m_GL->Calls().empty());
    // Changing one byte is enough for the vector to count as changed and be sent again.
    values[0] = 1;
    program->ApplyGpuProgram(table, values.data(), nullptr);
    EXPECT_EQ(m_GL->Count("glProgramLocalParameter4fvARB"), 1);

    // A fog mode switches to the fogged variant, which gets its own parameters.
    GfxFogParams fog;
    fog.mode = kFogExp;
    fog.density = 1.0f;
    m_Device->EnableFog(fog);
    m_GL->Clear();
    m_Device->BindGLProgram(kShaderVertex, program);
    program->ApplyGpuProgram(table, values.data(), nullptr);
    EXPECT_EQ(m_GL->Count("glProgramStringARB"), 1);
    EXPECT_EQ(m_GL->Count("glBindProgramARB"), 2); // compiling binds, then the device binds
    EXPECT_EQ(m_GL->Count("glProgramLocalParameter4fvARB"), 1);

    // Freeing the program makes the device forget it: an equal name handed out later is bound.
    program->Release();
    // -1 differs from any real program name and also from 0, so the next bind can't be mistaken
    // for one already done.
    EXPECT_EQ(m_Device->GetDeviceState().programName[kShaderVertex], -1);
}

// ---- Passes built from shader text ----

namespace
{
// Adds shaders built from text to the recording fixture. A test calls Build first and then applies
// passes of m_Shader and looks at the recorded calls.
class GLPassProgramTest : public GLProgramTest
{
protected:
    void TearDown() override
    {
        m_Shader.reset(); // the passes release their programs while the device exists
        GLProgramTest::TearDown();
    }

    // Starts with an empty error list, so a test sees the errors of its latest build. The fixture
    // owns the shader, and the returned pointer holds until the next Build or reset. The parsed
    // form is dropped on return.
    Tintwork::IntShader* Build(const std::string& text)
    {
        std::unique_ptr<Tintwork::ParsedShader> parsed;
        m_Errors = ShaderErrors();
        m_Shader.reset(Tintwork::ParseAndBuildShader(text.data(), text.size(), m_Errors, parsed));
        return m_Shader.get();
    }
    // Needs a successful Build first, as m_Shader is not checked for null.
    Tintwork::Pass& FirstPass() { return *m_Shader->GetSubShader(0).GetPass(0); }
    const Tintwork::PropertySheet* Defaults() { return m_Shader->defaultProperties.get(); }
    std::vector<double> BoundARBNames(GLenum target)
    {
        std::vector<double> names;
        // Both stages bind through the same GL call, with the target as argument 0 and the program
        // name as argument 1, so the record is filtered by target.
        for (const RecordedGLCall& call : m_GL->Find("glBindProgramARB"))
            if (call.args[0] == double(target))
                names.push_back(call.args[1]);
        return names;
    }

    std::unique_ptr<Tintwork::IntShader> m_Shader;
};

// Sets the global keywords for one test and restores them.
class ScopedKeywords
{
public:
    // Keeps a full copy of the global set. The destructor puts it back even when a failed ASSERT
    // leaves the test early, so a keyword can't leak into the next test.
    ScopedKeywords() : m_Saved(GetGlobalShaderKeywordSet()) {}
    ~ScopedKeywords() { GetGlobalShaderKeywordSet() = m_Saved; }

private:
    ShaderKeywordSet m_Saved;
};

// An ARB pass: two vertex variants (the second for LIGHTMAP_ON) reading a colour and the
// object-to-world matrix, a fragment program reading one texture; a fixed-function sub-shader after
// it runs where the programs cannot.
std::string ARBPassText(const std::string& tag, const std::string& extraTextures = "")
{
    // The tag goes into the shader name and into a comment line of each program text. Texts with
    // different tags are different programs to the cache, so no case gets a program made by
    // another.
    return R"(Shader "Test/ARB )" + tag + R"(" {
    Properties { _Color ("Color", Color) = (0.25, 0.5, 0.75, 1) _MainTex ("Base", 2D) = "white" {} }
    SubShader {
        Pass {
            Program "vp" {
                SubProgram "opengl " { Bind "vertex" Vertex Vector 4 [_Color] Matrix 5 [_Object2World]
"!!ARBvp1.0
# )" + tag + R"( plain
MOV result.position, vertex.position;
END
" }
                SubProgram "opengl " { Keywords { "LIGHTMAP_ON" } Bind "vertex" Vertex Vector 4 [_Color]
"!!ARBvp1.0
# )" + tag + R"( lightmapped
MOV result.position, vertex.position;
END
" }
            }
            Program "fp" {
                SubProgram "opengl " { SetTexture 0 [_MainTex] 2D )" + extraTextures + R"(
"!!ARBfp1.0
# )" + tag + R"(
MOV result.color, fragment.color;
END
" }
            }
        }
    }
    SubShader { Pass { Color (1, 0, 0, 1) } }
})";
}
} // namespace

TEST_F(GLPassProgramTest, APassBindsItsARBProgramsAndFeedsThemFromTheProperties)
{
    ASSERT_NE(Build(ARBPassText("feeds")), nullptr) << ::testing::PrintToString(ErrorList(m_Errors).size());
    EXPECT_TRUE(ErrorList(m_Errors).empty());
    // Both sub-shaders are kept here. The first is usable on this device and the second remains as
    // the fallback.
    ASSERT_EQ(m_Shader->GetSubShaderCount(), 2);
    Tintwork::Pass& pass = FirstPass();
    Tintwork::ProgramVariants* vertex = pass.GetProgramSet(Tintwork::kVertexProgramSlot);
    ASSERT_NE(vertex, nullptr);
    ASSERT_EQ(vertex->GetCount(), 2);
    const Tintwork::SubProgram& plain = vertex->GetSubProgram(0);
    ASSERT_NE(plain.GetGpuProgram(), nullptr);
    EXPECT_EQ(plain.GetGpuProgram()->GetType(), kGpuProgramVertex);
    ASSERT_EQ(plain.GetParams().GetVectorParams().size(), 1u);
    EXPECT_EQ(plain.GetParams().GetVectorParams()[0].index, 4);
    // The object-to-world matrix is a built-in: it goes to the binding table, not the parameters.
    EXPECT_TRUE(plain.GetParams().GetMatrixParams().empty());
    EXPECT_EQ(plain.GetParams().GetBuiltinMatrixBindings().entries[kBuiltinMatrixObject2World].gpuIndex, 5);
    EXPECT_EQ(pass.GetProgramSet(Tintwork::kFragmentProgramSlot)->GetSubProgram(0).GetParams().GetTextureParams().size(), 1u);

    // Declared before a keyword is switched on, so that the set saved is the one from before the
    // test.
    ScopedKeywords keywords;
    m_GL->Clear();
    ASSERT_NE(pass.ApplyPass(Defaults()), nullptr);
    const std::vector<double> vertexBinds = BoundARBNames(GL_VERTEX_PROGRAM_ARB);
    // One bind shows that a single variant was chosen. Its name is kept for comparison with the
    // lightmapped variant further down.
    ASSERT_EQ(vertexBinds.size(), 1u);
    EXPECT_EQ(BoundARBNames(GL_FRAGMENT_PROGRAM_ARB).size(), 1u);
    ASSERT_EQ(m_GL->Count("glProgramLocalParameter4fvARB"), 1);
    EXPECT_EQ(m_GL->Find("glProgramLocalParameter4fvARB")[0].args[1], 4.0);
    EXPECT_TRUE(m_Device->IsProgramBound(kShaderVertex));
    EXPECT_TRUE(m_Device->IsProgramBound(kShaderFragment));
    EXPECT_EQ(m_GL->Count("glTexEnvi"), 0); // no fixed-function stages under a fragment program

    // Each draw gives the program the world matrix where it asked for it, row by row.
    Matrix4x4f world;
    world.SetTranslate(Vector3f(1, 2, 3));
    m_Device->SetWorldMatrix(world);
    m_GL->Clear();
    // The matrix is sent when a draw is prepared, not when it is set, so this call is needed
    // before the rows can be found.
    m_Device->PrepareDraw(false);
    const auto rows = m_GL->Find("glProgramLocalParameter4fARB");
    ASSERT_EQ(rows.size(), 4u);
    // The translation sits in the last column, so row 0 is (1, 0, 0, 1) in parameter 5, and row 2
    // is (0, 0, 1, 3) in parameter 7, two after the first.
    EXPECT_EQ(rows[0].args, (std::vector<double>{double(GL_VERTEX_PROGRAM_ARB), 5, 1, 0, 0, 1}));
    EXPECT_EQ(rows[2].args, (std::vector<double>{double(GL_VERTEX_PROGRAM_ARB), 7, 0, 0, 1, 3}));

    // The same pass again: nothing to bind, nothing changed to upload.
    m_GL->Clear();
    pass.ApplyPass(Defaults());
    EXPECT_EQ(m_GL->Count("glBindProgramARB"), 0);
    EXPECT_EQ(m_GL->Count("glProgramLocalParameter4fvARB"), 0);

    // The lightmapped variant wins once its keyword is on, and the plain one comes back after.
    EnableGlobalShaderKeyword(ShaderKeyword::Create("LIGHTMAP_ON"));
    m_GL->Clear();
    pass.ApplyPass(Defaults());
    ASSERT_EQ(BoundARBNames(GL_VERTEX_PROGRAM_ARB).size(), 1u);
    EXPECT_NE(BoundARBNames(GL_VERTEX_PROGRAM_ARB)[0], vertexBinds[0]);
    DisableGlobalShaderKeyword(ShaderKeyword::Create("LIGHTMAP_ON"));
    m_GL->Clear();
    pass.ApplyPass(Defaults());
    EXPECT_EQ(BoundARBNames(GL_VERTEX_PROGRAM_ARB), vertexBinds);

    // A fixed-function pass after it unbinds both stages and sets its texture stages up.
    m_GL->Clear();
    m_Shader->GetSubShader(1).GetPass(0)->ApplyPass(Defaults());
    EXPECT_FALSE(m_Device->IsProgramBound(kShaderVertex));
    EXPECT_FALSE(m_Device->IsProgramBound(kShaderFragment));
    // Counts the two program targets alone, since a fixed-function pass may disable other GL state
    // with the same call.
    int disabledTargets = 0;
    for (const RecordedGLCall& call : m_GL->Find("glDisable"))
        if (call.args[0] == double(GL_VERTEX_PROGRAM_ARB) || call.args[0] == double(GL_FRAGMENT_PROGRAM_ARB))
            ++disabledTargets;
    EXPECT_EQ(disabledTargets, 2);
}

TEST_F(GLPassProgramTest, ProgramsTheDeviceCannotRunLeaveTheFixedFunctionSubShader)
{
    struct Case
    {
        const char* name;
        bool vertexPrograms;
        std::string extraTextures; // the device has two texture image units
    };
    // The first case takes away a capability. The second adds two textures to the one already in
    // the fragment program, three against the limit of two image units.
    const Case cases[] = {
        {"no-vertex-programs", false, ""},
        {"three-textures", true, "SetTexture 1 [_MainTex] 2D SetTexture 2 [_MainTex] 2D"},
    };
    // Taken before the first build, so the comparison at the end is not disturbed by programs that
    // were already cached.
    const int cachedPrograms = GetGpuProgramCacheSize();
    for (const Case& c : cases)
    {
        // Has to be set before Build, because the unusable sub-shader is dropped while the shader
        // is built and not when a pass is applied.
        gGraphicsCaps.hasVertexPrograms = c.vertexPrograms;
        ASSERT_NE(Build(ARBPassText(c.name, c.extraTextures)), nullptr) << c.name;
        ASSERT_EQ(m_Shader->GetSubShaderCount(), 1) << c.name;
        EXPECT_EQ(FirstPass().GetProgramSet(Tintwork::kVertexProgramSlot), nullptr) << c.name;
        EXPECT_EQ(FirstPass().GetProgramSet(Tintwork::kFragmentProgramSlot), nullptr) << c.name;
        // Releases this shader's programs, so that the cache size after the loop shows just what
        // the builds left behind.
        m_Shader.reset();
    }
    // Every program made on the way was released with its set.
    EXPECT_EQ(GetGpuProgramCacheSize(), cachedPrograms);
}

TEST_F(GLPassProgramTest, AGLSLPassHoldsBothStagesAndReadsItsUniformsFromTheProperties)
{
    // The driver's answers are scripted before Build, as the tables are read when the program is
    // linked. _Color gets location 7 so that its upload can be recognised.
    gUniforms = {{"_Color", 1, GL_FLOAT_VEC4_ARB, 7}};
    gAttributes = {{"gl_Vertex", 1, GL_FLOAT_VEC4_ARB, 0}, {"gl_Normal", 1, GL_FLOAT_VEC3_ARB, 2}};
    // The "vp" block holds the code of both stages, and the "fp" block has nothing but the header.
    // One linked program object serves both slots.
    const std::string text = R"(Shader "Test/GLSL pass" {
        Properties { _Color ("Color", Color) = (0, 1, 0, 1) }
        SubShader {
            Pass {
                Program "vp" { SubProgram "opengl " { "!!GLSL
#ifdef VERTEX
void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
void main() { gl_FragColor = _Color; }
#endif
" } }
                Program "fp" { SubProgram "opengl " { "!!GLSL" } }
            }
            Pass { Color (1, 1, 1, 1) }
        }
    })";
    ASSERT_NE(Build(text), nullptr);
    EXPECT_TRUE(ErrorList(m_Errors).empty());
    Tintwork::Pass& pass = FirstPass();
    // The program's own attributes decide the vertex channels the pass reads.
    EXPECT_EQ(pass.channelBindings.GetSourceForTarget(kVertexCompNormal), kShaderChannelNormal);

    m_GL->Clear();
    pass.ApplyPass(Defaults());
    // One call covers both stages, and the fragment stage counts as bound too, as checked below.
    ASSERT_EQ(m_GL->Count("glUseProgramObjectARB"), 1);
    EXPECT_NE(m_GL->Find("glUseProgramObjectARB")[0].args[0], 0.0);
    ASSERT_EQ(m_GL->Count("glUniform4fvARB"), 1);
    EXPECT_EQ(m_GL->Find("glUniform4fvARB")[0].args[0], 7.0);
    EXPECT_TRUE(m_Device->IsProgramBound(kShaderFragment));
    EXPECT_EQ(m_GL->Count("glTexEnvi"), 0);
    m_GL->Clear();
    pass.ApplyPass(Defaults());
    EXPECT_EQ(m_GL->Count("glUseProgramObjectARB"), 0);

    // The fixed-function pass after it turns the program off once and sets up its stages.
    m_GL->Clear();
    m_Shader->GetSubShader(0).GetPass(1)->ApplyPass(Defaults());
    EXPECT_EQ(m_GL->Find("glUseProgramObjectARB").size(), 1u);
    // Using program 0 returns GL to fixed function. Since the two stages share the object, a
    // single call has to clear both.
    EXPECT_EQ(m_GL->Find("glUseProgramObjectARB")[0].args[0], 0.0);
    EXPECT_FALSE(m_Device->IsProgramBound(kShaderVertex));
    EXPECT_FALSE(m_Device->IsProgramBound(kShaderFragment));
}
