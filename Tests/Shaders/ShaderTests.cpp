// The shader asset without a parsed form: declared names, parsing on demand, the default shader
// and the engine service.

#include <gtest/gtest.h>

#include "Runtime/Misc/EngineServices.h"
#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderService.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"
#include "Tests/Shaders/ShaderTestSupport.h"

// Turns shader source text into objects that can draw, and checks each stage on the way. The
// declared name is read straight from the text, parsing can be put off until it is asked for, and
// text with nothing to run falls back to the error shader. The fixture's recording device lets the
// tests count state objects made, freed and applied by call name. Tests that need the default or
// error shader install the service and start the shader system first, because those shaders live
// outside the single Shader asset. The last test sends a text asset through serialization and
// back.
TEST(ParseShaderTest, ReadsTheDeclaredNameAndGivesNoParsedFormYet)
{
    struct Case
    {
        const char* text;
        const char* name;
    };
    // The keyword matches in whatever case and may follow whitespace and both comment styles.
    // Missing quotes, an unterminated name or a cut-off keyword yield no partial name:
    // "Unterminated" must not come back.
    const Case cases[] = {
        {"Shader \"Diffuse\" { }", "Diffuse"},
        {"  // comment\n/* block */ shader\t\"Hidden/Blit Copy\"{}", "Hidden/Blit Copy"},
        {"SHADER \"\" {}", ""},
        {"Shader \"Unterminated", ""},
        {"Shader Diffuse", ""},
        {"Shade", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        // Filled beforehand so that a parser which leaves the output argument untouched fails the
        // comparison; no row expects "stale".
        std::string name = "stale";
        EXPECT_EQ(ParseShader(c.text, strlen(c.text), name), nullptr) << c.text;
        EXPECT_EQ(name, c.name) << c.text;
    }
    // A null text with a nonzero length must be caught before the first character is read, and the
    // name is still overwritten.
    std::string name = "stale";
    EXPECT_EQ(ParseShader(nullptr, 4, name), nullptr);
    EXPECT_EQ(name, "");
}

TEST_F(ShaderTest, AShaderReadOnTheLoadingThreadParsesOnDemandAndReportsItselfUnsupported)
{
    Shader* shader = Keep(static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader)));
    PrintedLog output;
    // Nothing in it can run: it draws with the error shader.
    EXPECT_FALSE(shader->SetScript("Shader \"Test/OnDemand\" { }"));
    EXPECT_STREQ(shader->GetName(), "Test/OnDemand");
    EXPECT_FALSE(shader->IsSupported());
    EXPECT_EQ(shader->GetParsedForm(), nullptr);

    // This step only marks the shader as unparsed. The parse itself waits for EnsureParsed, which
    // is why NeedsParsing flips between the two calls.
    shader->AfterReadOnLoadingThread();
    EXPECT_TRUE(shader->NeedsParsing());
    shader->EnsureParsed();
    EXPECT_FALSE(shader->NeedsParsing());
    EXPECT_STREQ(shader->GetName(), "Test/OnDemand");
    // Two identical lines because the same text is parsed twice, first by SetScript and then by
    // EnsureParsed. The log therefore has to be opened before SetScript.
    EXPECT_EQ(output.Finish(), "Unsupported: Test/OnDemand\nUnsupported: Test/OnDemand\n");

    // The error shader's one magenta pass.
    EXPECT_EQ(shader->GetPassCount(0), 1);
    EXPECT_EQ(shader->GetSubShaderCount(), 1);
    EXPECT_NE(shader->ApplyPass(0, 0, nullptr), nullptr);
    EXPECT_EQ(shader->ApplyPass(0, 1, nullptr), nullptr);
    // The result is a subshader index, so 0 means that the single subshader matched, not that the
    // lookup failed.
    EXPECT_EQ(shader->GetSubShaderWithTagValue(Tintwork::RegisterShaderTag("ForceSupported"), Tintwork::RegisterShaderTag("true")), 0);
    EXPECT_EQ(shader->GetShadowCasterPass(), nullptr);
    EXPECT_EQ(shader->GetRenderQueue(), kGeometryRenderQueue);
}

TEST_F(ShaderTest, TheEngineServiceMakesTheDefaultShaderAndReloadsTheOthers)
{
    InstallShaderService();
    ShaderService& service = *GetEngineServices().shaders;
    service.StartShaderSystem();
    service.CreateDefaultShader();
    Shader* defaultShader = GetDefaultShader();
    ASSERT_NE(defaultShader, nullptr);
    // A second request returns the same object, so callers may keep the pointer instead of asking
    // again.
    EXPECT_EQ(GetDefaultShader(), defaultShader);
    EXPECT_STREQ(defaultShader->GetName(), "Default");
    EXPECT_EQ(defaultShader->GetHideFlags(), 13);

    Shader* shader = Keep(static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader)));
    {
        PrintedLog quiet;
        shader->SetScript("Shader \"Test/Reloaded\" { }");
        service.ReloadAllShaders();
        EXPECT_EQ(quiet.Finish().find("Unsupported: \n"), std::string::npos); // the default shader is left alone
    }
    EXPECT_STREQ(shader->GetName(), "Test/Reloaded");
    // Reloading parses at once; unlike the loading-thread path, it leaves nothing to be done on
    // demand.
    EXPECT_FALSE(shader->NeedsParsing());
    EXPECT_STREQ(defaultShader->GetName(), "Default");
    RemoveShaderService();
}

TEST_F(ShaderTest, ReplacingTheDeviceBuildsTheErrorShaderAndEveryShaderOnTheNewOne)
{
    InstallShaderService();
    struct Removal
    {
        // Runs when the scope ends, so the service is also removed when a failing ASSERT returns
        // from the test early.
        ~Removal() { RemoveShaderService(); }
    } removal;
    ShaderService& service = *GetEngineServices().shaders;
    service.StartShaderSystem();
    Shader* defaultShader = GetDefaultShader();
    Shader* shader = Keep(static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader)));
    ASSERT_TRUE(shader->SetScript("Shader \"Test/Replaced\" { SubShader { Pass { Color (0, 1, 0, 1) } } }"));
    Tintwork::IntShader* errorShader = GetErrorShader();
    ASSERT_NE(errorShader, nullptr);

    // The outgoing device frees what it made for both shaders while it is still current.
    RecordingGfxDevice next;
    // Drops the calls from the first build so that the counts below cover the swap alone.
    m_Device.ClearCalls();
    SetGfxDevice(&next);
    // Two rather than three: one for the error shader and one for the test's shader. The default
    // shader adds none of its own.
    EXPECT_EQ(m_Device.CountCalls("DeleteFixedFunctionStages"), 2);
    EXPECT_EQ(next.CountCalls("CreateFixedFunctionStages"), 2);

    // The error shader is the same object, now holding passes of the new device; the other
    // shader was parsed again.
    EXPECT_EQ(GetErrorShader(), errorShader);
    ASSERT_EQ(errorShader->GetSubShaderCount(), 1);
    EXPECT_TRUE(shader->IsSupported());
    next.ClearCalls();
    EXPECT_NE(defaultShader->ApplyPass(0, 0, nullptr), nullptr);
    EXPECT_NE(shader->ApplyPass(0, 0, nullptr), nullptr);
    EXPECT_EQ(next.CountCalls("ApplyFixedFunctionStages"), 2);
    EXPECT_EQ(m_Device.CountCalls("ApplyFixedFunctionStages"), 0);

    // Destroying the device goes the same way; the fixture's device takes over again.
    next.ClearCalls();
    // With no device there is nothing to hold passes for, so the error shader drops its subshader
    // and the parsed shader goes back to needing a parse.
    SetGfxDevice(nullptr);
    EXPECT_EQ(next.CountCalls("DeleteFixedFunctionStages"), 2);
    EXPECT_EQ(errorShader->GetSubShaderCount(), 0);
    EXPECT_TRUE(shader->NeedsParsing());
    // Setting a device is enough to rebuild both shaders; no EnsureParsed call is needed. It also
    // leaves the fixture's device current before the local one is destroyed.
    SetGfxDevice(&m_Device);
    EXPECT_EQ(errorShader->GetSubShaderCount(), 1);
    EXPECT_TRUE(shader->IsSupported());
}

TEST_F(ShaderTest, AProgramAssetIsAPlainTextAssetThatReadsBack)
{
    CGProgram* program = Keep(static_cast<CGProgram*>(Object::CreateByClassID(ClassID::CGProgram)));
    ASSERT_NE(program, nullptr);
    program->SetName("Program");
    program->SetScript("// program text");
    TypeTree tree = GenerateFixtureTypeTree(*program, "CGProgram");
    ASSERT_EQ(tree.m_Children.size(), 3u);
    EXPECT_EQ(tree.m_Children.back().m_Name, "m_PathName");

    std::vector<uint8_t> bytes = WriteFixtureBytes(*program);
    CGProgram* read = Keep(static_cast<CGProgram*>(Object::CreateByClassID(ClassID::CGProgram)));
    // The count read must equal the whole buffer, which shows that reading and writing agree on
    // the layout down to the last field.
    EXPECT_EQ(ReadFixtureBytes(*read, bytes), int64_t(bytes.size()));
    EXPECT_STREQ(read->GetName(), "Program");
    EXPECT_EQ(read->GetScript(), "// program text");
    EXPECT_EQ(read->GetScriptClassName(), "");
}
