// GLSL ES programs on a recording table: how a "!!GLES" text is cut into its stages, which
// attributes are bound where, how uniforms become engine parameters, and how fog variants are made.
#include <gtest/gtest.h>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Tests/OpenGLES/GLESTestSupport.h"

namespace
{
// The device runs on a table that records GL calls instead of drawing, so these tests check which
// calls were made, with which arguments and text. A test sets the driver's answers through
// Driver() before the code asks for them, and calls Clear() to leave out the calls made during
// setup.
class GLES20ProgramTest : public GLES20RecordingTest
{
protected:
    void SetUp() override
    {
        GLES20RecordingTest::SetUp();
        StartDevice();
    }

    // The names bound with glBindAttribLocation, as "location name", in order.
    std::vector<std::string> BoundAttributes() const
    {
        std::vector<std::string> bound;
        // The arguments of glBindAttribLocation are program, location and name, so args[1] is the
        // location. Arguments are recorded as doubles, and the cast to int makes the text "0
        // _glesVertex" and not "0.000000 _glesVertex".
        for (const RecordedGLESCall& call : m_GL->Find("glBindAttribLocation"))
            bound.push_back(std::to_string(int(call.args[1])) + " " + call.text);
        return bound;
    }
};

// A small text with both stages. Its write to gl_Position matters to the fog variant test, where a
// text without one cannot be patched.
constexpr char kVertexAndFragment[] = "#ifdef VERTEX\n"
                                      "attribute vec4 _glesVertex;\n"
                                      "void main() { gl_Position = _glesVertex; }\n"
                                      "#endif\n"
                                      "#ifdef FRAGMENT\n"
                                      "void main() { gl_FragColor = vec4(1.0); }\n"
                                      "#endif\n";
}

TEST(GLES20IfdefSections, SectionsAreCutOutWithTheirMarkers)
{
    // section is what the function returns, and rest is what it leaves in the text it was given.
    // In the first row the line break after the name stays with the section, while the one after
    // #endif goes away with the marker, so "a\n" and "b" join as "a\nb". Nested #if and #ifdef
    // blocks are counted, so their #endif does not close the section. A section that is never
    // closed returns nothing and leaves the text as it was.
    struct Case
    {
        const char* text;
        const char* name;
        const char* section;
        const char* rest;
    } cases[] = {
        {"a\n#ifdef VERTEX\nv\n#endif\nb", "VERTEX", "\nv\n", "a\nb"},
        {"#ifdef VERTEX\n#if X\nx\n#endif\nv\n#endif\nrest", "VERTEX", "\n#if X\nx\n#endif\nv\n", "rest"},
        {"#ifdef VERTEX\n#ifdef Y\n#else\n#endif\n#endif", "VERTEX", "\n#ifdef Y\n#else\n#endif\n", ""},
        {"no section here", "VERTEX", "", "no section here"},
        {"#ifdef FRAGMENT\nnever closed", "FRAGMENT", "", "#ifdef FRAGMENT\nnever closed"},
        {"#ifdef FRAGMENT\nf\n#endif", "FRAGMENT", "\nf\n", ""},
    };
    for (const Case& c : cases)
    {
        // The function edits its argument in place, so each case works on its own copy, and that
        // copy is compared after the call.
        std::string text = c.text;
        EXPECT_EQ(ExtractIfdefSection(c.name, text), c.section) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST_F(GLES20ProgramTest, StagesGetTheSharedTextAndTheirSectionAfterTheirPrefixes)
{
    // The constructor alone compiles and links the base program, so the recorded calls can be
    // examined without applying it.
    GpuProgramGLES20 program(std::string("uniform vec4 shared;\n") + kVertexAndFragment);
    EXPECT_FALSE(program.IsMarkedNotSupported());
    const std::vector<RecordedGLESCall> sources = m_GL->Find("glShaderSource");
    ASSERT_EQ(sources.size(), 2u);
    // The three names are defined as nothing, so a source may write them in its declarations
    // without any effect here.
    const std::string prefix = "#define IN_HIGHP\n#define IN_MEDIUMP\n#define IN_LOWP\n";
    // The shared text ends with a line break and the cut-out section begins with one, which is
    // where the empty line between them comes from.
    EXPECT_EQ(sources[0].text, prefix + "uniform vec4 shared;\n\nattribute vec4 _glesVertex;\nvoid main() { gl_Position = _glesVertex; }\n");
    // GLSL ES gives floats no default precision in a fragment shader, so the precision line must
    // come before the shared text, which already declares a vec4.
    EXPECT_EQ(sources[1].text, prefix + "precision mediump float;\nuniform vec4 shared;\n\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    EXPECT_EQ(m_GL->Count("glLinkProgram"), 1);
}

TEST_F(GLES20ProgramTest, AttributesTheSourceNamesAreBoundToTheirLocationsAndChannels)
{
    // bound lists the expected calls in order. They follow the locations and not the source: the
    // first row names the normal before the colour, yet the colour's location 1 is bound first.
    // Texture coordinate n takes location 3 + n, so coordinate 2 is at 5 and coordinate 7 at 10.
    struct Case
    {
        const char* source;
        int maxVertexAttribs;
        std::vector<std::string> bound;
        bool compiled;
    };
    const Case cases[] = {
        {"_glesVertex _glesNormal _glesMultiTexCoord1 _glesColor _glesMultiTexCoord2", 16,
         {"0 _glesVertex", "1 _glesColor", "2 _glesNormal", "4 _glesMultiTexCoord1", "5 _glesMultiTexCoord2"}, true},
        // Texture coordinates 7 take location 10, beyond a driver with 8 attributes.
        {"_glesVertex _glesMultiTexCoord7", 8, {"0 _glesVertex"}, false},
        {"_glesVertex _gles_unused__", 16, {"0 _glesVertex"}, false},
        // Named twice, the tangent takes the first component of texture coordinates 2 to 6 that no
        // channel feeds.
        {"_glesVertex TANGENT _glesTANGENT", 16, {"0 _glesVertex", "5 _glesTANGENT"}, true},
        {"_glesVertex TANGENT", 16, {"0 _glesVertex"}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        // The limit comes from the global caps, so it has to be in place before the compile. With
        // 8 attributes the last usable location is 7.
        gGraphicsCaps.maxVertexAttribs = c.maxVertexAttribs;
        // Drops the calls of the previous case, so the bindings and compile counts below belong to
        // this case alone.
        m_GL->Clear();
        Tintwork::ChannelBindings channels;
        GLuint shader = 0;
        LogRecorder errors;
        // Attributes are bound as part of compiling because glBindAttribLocation only takes effect
        // at the next link.
        EXPECT_EQ(CompileGLSLVertexShaderGLES20(c.source, channels, 7, shader), c.compiled);
        EXPECT_EQ(BoundAttributes(), c.bound);
        // A source that is refused never reaches the driver's compiler, though _glesVertex has
        // been bound by then.
        EXPECT_EQ(m_GL->Count("glCompileShader"), c.compiled ? 1 : 0);
        EXPECT_EQ(errors.Count("Shader uses too many vertex attributes for this platform"), c.compiled ? 0 : 1);
        if (c.compiled)
        {
            EXPECT_EQ(channels.GetSourceForTarget(kVertexCompVertex), kShaderChannelVertex);
            // Texture coordinates 2 to 7 feed no channel.
            const bool tangent = std::string(c.source).find("_glesTANGENT") != std::string::npos;
            // The tangent travels in the slot of texture coordinate 2, which matches its location
            // 5 in the table above. -1 means that no channel feeds the target.
            EXPECT_EQ(channels.GetSourceForTarget(kVertexCompTexCoord0 + 2), tangent ? kShaderChannelTangent : -1);
        }
    }
}

TEST_F(GLES20ProgramTest, UniformsBecomeEngineParametersThroughTheBuiltinTable)
{
    // Each row is a name, an array size and a type, in the form glGetActiveUniform reports them.
    // The recording driver uses the row's place as its location, so _MainTex is at 4 and _Cube at
    // 8.
    m_GL->Driver().uniforms = {
        {"_Color", 1, GL_FLOAT_VEC4},
        {"glstate_matrix_mvp", 1, GL_FLOAT_MAT4},
        {"_glesNormalMatrix", 1, GL_FLOAT_MAT3},
        {"_glesLightSource[1].position", 1, GL_FLOAT_VEC4},
        {"_MainTex", 1, GL_SAMPLER_2D},
        {"_Offsets[0]", 3, GL_FLOAT_VEC2},
        {"gl_DepthRange.near", 1, GL_FLOAT},
        {"_korvu_FogParams", 1, GL_FLOAT_VEC4},
        {"_Cube", 1, GL_SAMPLER_CUBE},
        {"_Count", 1, GL_INT},
        {"_Bones[0]", 150, GL_FLOAT_MAT4},
    };
    ProgramParameterTable table;
    LogRecorder errors;
    CollectProgramUniformsGLES20(9, table);
    EXPECT_EQ(errors.Count("GLSL: array sizes larger than 99 not supported"), 1);
    std::vector<std::string> vectors;
    for (const ProgramParameterTable::VectorParam& p : table.GetVectorParams())
        vectors.push_back(std::string(p.name.GetName()) + "@" + std::to_string(p.index) + "/" + std::to_string(p.dimension));
    // Entries read name@location/components. The light uniform appears under its engine name. An
    // array becomes one entry per element with locations counting up from its own, so _Offsets at
    // 5 fills 5, 6 and 7. gl_DepthRange.near, _korvu_FogParams and the integer _Count add nothing
    // to this list.
    EXPECT_EQ(vectors, std::vector<std::string>({"_Color@0/4", "korvu_LightPosition1@3/4", "_Offsets0@5/2", "_Offsets1@6/2", "_Offsets2@7/2"}));
    // The 150 bones are cut to 99 with a single error, leaving elements 0 to 98. The count also
    // shows that the two built-in matrices are kept out of this list; they are checked in the
    // binding table below.
    ASSERT_EQ(table.GetMatrixParams().size(), 99u);
    EXPECT_STREQ(table.GetMatrixParams()[98].name.GetName(), "_Bones98");
    const BuiltinMatrixBindingTable& builtins = table.GetBuiltinMatrixBindings();
    EXPECT_EQ(builtins.entries[kBuiltinMatrixMVP].gpuIndex, 1);
    EXPECT_EQ(builtins.entries[kBuiltinMatrixNormal].gpuIndex, 2);
    EXPECT_EQ(builtins.entries[kBuiltinMatrixNormal].rows, 3);
    // A built-in matrix the program does not declare keeps the index -1.
    EXPECT_EQ(builtins.entries[kBuiltinMatrixModelView].gpuIndex, -1);
    // Samplers take units 0, 1 ... in the driver's order.
    ASSERT_EQ(table.GetTextureParams().size(), 2u);
    EXPECT_STREQ(table.GetTextureParams()[0].name.GetName(), "_MainTex");
    EXPECT_EQ(table.GetTextureParams()[0].dimension, kTexDim2D);
    EXPECT_EQ(table.GetTextureParams()[1].dimension, kTexDimCUBE);
    const std::vector<RecordedGLESCall> units = m_GL->Find("glUniform1i");
    ASSERT_EQ(units.size(), 2u);
    // The arguments are location, then texture unit: _MainTex at location 4 gets unit 0 and _Cube
    // at location 8 gets unit 1.
    EXPECT_EQ(units[0].args, std::vector<double>({4, 0}));
    EXPECT_EQ(units[1].args, std::vector<double>({8, 1}));
}

TEST(GLES20BuiltinUniforms, RowsAreFoundByShaderOrEngineName)
{
    // name is what is looked up, and it may be either the shader's name or the engine's. Among
    // these rows, kind 0 goes with single floats, 1 with vectors, 2 with 4 by 4 matrices and 3
    // with the 3 by 3 normal matrix.
    struct Case
    {
        const char* name;
        int index;
        const char* engineName;
        int kind;
    } cases[] = {
        {"gl_ProjectionMatrix", 0, "glstate_matrix_projection", 2},
        {"_glesNormalMatrix", 1, "_glesNormalMatrix", 3},
        {"glstate_matrix_mvp", 2, "glstate_matrix_mvp", 2},
        {"gl_TextureMatrix7", 13, "glstate_matrix_texture7", 2},
        {"_glesAlphaTestReference", 14, "_glesAlphaTestReference", 0},
        {"_glesLightSource[0].diffuse", 15, "korvu_LightColor0", 1},
        {"glstate_light3_spotDirection", 26, "glstate_light3_spotDirection", 1},
        {"_glesLightSource[3].atten", 30, "korvu_LightAtten3", 1},
        {"_glesLightModel.ambient", 31, "glstate_lightmodel_ambient", 1},
        {"_glesFrontMaterial.shininess", 36, "_glesFrontMaterial.shininess", 0},
        {"_glesFFColor", 39, "_glesFFColor", 1},
        {"_glesTextureEnvColor7", 47, "_glesTextureEnvColor7", 1},
    };
    for (const Case& c : cases)
    {
        const GLESBuiltinUniform* row = FindGLESBuiltinUniform(c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->index, c.index) << c.name;
        EXPECT_EQ(row->engineName, c.engineName) << c.name;
        EXPECT_EQ(row->kind, c.kind) << c.name;
    }
    // An ordinary material property has no row, and the null result is how a caller can tell it
    // from a built-in.
    EXPECT_EQ(FindGLESBuiltinUniform("_Color"), nullptr);
    // The device's built-in vector slots carry these names.
    EXPECT_STREQ(GetBuiltinVectorParamName(kShaderVecGLESFFColor), "_glesFFColor");
    // Adding 7 to the first slot only works while the eight texture colour slots stay next to each
    // other and in order.
    EXPECT_STREQ(GetBuiltinVectorParamName(kShaderVecGLESTextureEnvColor0 + 7), "_glesTextureEnvColor7");
    EXPECT_STREQ(GetBuiltinVectorParamName(kShaderVecGLESMaterialShininess), "_glesFrontMaterial.shininess");
    EXPECT_STREQ(GetBuiltinVectorParamName(kShaderVecGLESFogParams), "_glesFogParams");
}

TEST_F(GLES20ProgramTest, AFailedLinkReportsAndMarksTheProgramNotSupported)
{
    // The failure must be set up before the program is constructed, because the constructor does
    // the linking.
    m_GL->Driver().linkStatus = GL_FALSE;
    m_GL->Driver().infoLog = "link failed here";
    std::string log;
    // Declared outside the lambda so that the program outlives the log capture and its state can
    // be checked afterwards.
    std::unique_ptr<GpuProgramGLES20> program;
    log = CaptureGLESLog([&] { program = std::make_unique<GpuProgramGLES20>(kVertexAndFragment); });
    EXPECT_TRUE(program->IsMarkedNotSupported());
    // The report holds the driver's message and both stage sources, each under its own heading.
    EXPECT_NE(log.find("-------- GLSL info log: link failed here\n\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Vertex Shader:\n"), std::string::npos);
    EXPECT_NE(log.find("Fragment Shader:\n"), std::string::npos);
    // Without a base program it draws nothing.
    m_GL->Clear();
    // Clear() comes before the construction, so the zero below covers the constructor as well as
    // the apply. The return value 0 is also what an unfogged draw gives.
    EXPECT_EQ(GpuProgramGLES20(std::string()).ApplyGLESProgram(nullptr), 0);
    EXPECT_EQ(m_GL->Count("glUseProgram"), 0);
}

TEST_F(GLES20ProgramTest, AFogVariantIsMadeOnceOnFirstUseAndAFailedOneIsNotRetried)
{
    // expectedVariant is the fog mode of the program that draws, with 0 for the unfogged base.
    struct Case
    {
        const char* text;
        int expectedVariant;
    } cases[] = {
        {kVertexAndFragment, kFogExp},
        // No position is written: the fog cannot be patched in, and the unfogged program draws.
        {"#ifdef VERTEX\nvoid main() {}\n#endif\n#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Built before fog is enabled, and its calls are cleared below, so the count of created
        // programs covers the variants only.
        GpuProgramGLES20 program(c.text);
        GfxFogParams fog;
        fog.mode = kFogExp;
        fog.density = 0.5f;
        m_Device->EnableFog(fog);
        m_GL->Clear();
        // The first apply with fog on makes the variant. When the patch fails, no GL program is
        // created and the base program is used.
        EXPECT_EQ(program.ApplyGLESProgram(nullptr), c.expectedVariant);
        const int made = m_GL->Count("glCreateProgram");
        EXPECT_EQ(made, c.expectedVariant != 0 ? 1 : 0);
        EXPECT_EQ(program.ApplyGLESProgram(nullptr), c.expectedVariant);
        EXPECT_EQ(program.ApplyGLESProgram(nullptr), c.expectedVariant);
        // Two more applies leave the count where it was: at 1 the variant was reused, at 0 the
        // failure was remembered and the patch not tried again.
        EXPECT_EQ(m_GL->Count("glCreateProgram"), made);
        EXPECT_EQ(program.HasVariantFailed(kFogExp), c.expectedVariant == 0);
    }
}

TEST_F(GLES20ProgramTest, UniformsUnchangedSinceTheLastDrawAreNotSentAgain)
{
    // Set before the construction, since the constructor asks the driver for the uniforms.
    m_GL->Driver().uniforms = {{"_Color", 1, GL_FLOAT_VEC4}, {"glstate_matrix_mvp", 1, GL_FLOAT_MAT4}};
    GpuProgramGLES20 program(kVertexAndFragment);
    Tintwork::PropertySheet props;
    props.SetVector(FastPropertyName("_Color"), Vector4f(1, 0, 0, 1));
    ProgramParameterTable::VectorParam p = program.GetVariantParams(0).GetVectorParams().at(0);
    EXPECT_EQ(p.index, 0);
    m_GL->Clear();
    program.ApplyGLESProgram(&props);
    // The counts below add up, as nothing is cleared between the applies: one upload for the first
    // value, none for the same value again, and a second once the colour changes. The matrix goes
    // through glUniformMatrix4fv and does not disturb the count.
    EXPECT_EQ(m_GL->Count("glUniform4fv"), 1);
    program.ApplyGLESProgram(&props);
    EXPECT_EQ(m_GL->Count("glUniform4fv"), 1);
    props.SetVector(FastPropertyName("_Color"), Vector4f(0, 1, 0, 1));
    program.ApplyGLESProgram(&props);
    EXPECT_EQ(m_GL->Count("glUniform4fv"), 2);
    // The program became current through the device's cache while its uniforms were collected.
    EXPECT_EQ(m_GL->Count("glUseProgram"), 0);
}
