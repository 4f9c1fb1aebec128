// Shaders found by name (visible and hidden shaders, legacy names), fallbacks and dependencies
// resolved through that lookup, and the shader asset answering from a run-time form.

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"
#include "Tests/Shaders/RuntimeShaderTestSupport.h"

// The shader library's names are used unqualified here only: the tests sit in a namespace of
// their own.
namespace ShaderLookupTests
{
using namespace Tintwork;

namespace
{
// Puts a fresh mapper in the global manager slot for each test, since fallbacks and dependencies
// are resolved by name through it. The slot is emptied before the base class cleans up.
class ShaderLookupTest : public ShaderTest
{
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        m_Mapper = Keep(static_cast<ScriptMapper*>(Object::CreateByClassID(ClassID::ScriptMapper)));
        ASSERT_NE(m_Mapper, nullptr);
        SetManagerSlot(kScriptMapperSlot, m_Mapper);
    }
    void TearDown() override
    {
        SetManagerSlot(kScriptMapperSlot, nullptr);
        ShaderTest::TearDown();
    }

    // A shader registered under the name, with the hide flags.
    Shader* AddShader(const std::string& name, int hideFlags = 0)
    {
        Shader* shader = Keep(static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader)));
        shader->SetHideFlags(hideFlags);
        // The name is given to the mapper alone. The asset gets no script text, which a lookup
        // does not need.
        m_Mapper->AddShader(shader, name);
        return shader;
    }

    ScriptMapper* m_Mapper = nullptr;
};
}

// A visible shader is preferred wherever it stands: "Diffuse" finds the visible one although a
// hidden one was added after it. Among visible entries the last wins, among hidden ones the first.
TEST_F(ShaderLookupTest, TheLastVisibleShaderWinsElseTheFirstHiddenOne)
{
    Shader* visible = AddShader("Diffuse");
    // 13 is 1 + 4 + 8, all three bits that together hide a shader. 15 contains them as well, so it
    // hides too.
    Shader* hidden = AddShader("Diffuse", 13);
    EXPECT_EQ(m_Mapper->FindShader("Diffuse"), visible);

    Shader* firstHidden = AddShader("Hidden/Blit", 13);
    AddShader("Hidden/Blit", 15);
    EXPECT_EQ(m_Mapper->FindShader("Hidden/Blit"), firstHidden);

    // Flags that lack one of 1, 4 and 8 count as visible.
    AddShader("Partly", 13);
    // 5 is 1 + 4 without 8, so this shader is visible, but the next one is visible too and wins as
    // the later.
    Shader* partly = AddShader("Partly", 5);
    Shader* later = AddShader("Partly", 0);
    EXPECT_EQ(m_Mapper->FindShader("Partly"), later);
    (void)partly;
    (void)hidden;

    // Unlike tag names, shader names are matched with case.
    EXPECT_EQ(m_Mapper->FindShader("diffuse"), nullptr);
    EXPECT_EQ(m_Mapper->FindShader("Nothing"), nullptr);
}

// An old name is translated only after the plain lookup has failed. The leading space belongs to
// some old names: " Glossy" finds "Specular", while "Glossy" finds nothing.
TEST_F(ShaderLookupTest, LegacyNamesFindTheirCurrentNamesOnlyWhenNothingHasTheOldName)
{
    Shader* specular = AddShader("Specular");
    Shader* transparentSpecular = AddShader("Transparent/Specular");
    Shader* legacyDiffuseFast = AddShader("Legacy Shaders/Diffuse Fast");
    EXPECT_EQ(m_Mapper->FindShader(" Glossy"), specular);
    EXPECT_EQ(m_Mapper->FindShader("Glossy"), nullptr);
    EXPECT_EQ(m_Mapper->FindShader("Alpha/Glossy"), transparentSpecular);
    EXPECT_EQ(m_Mapper->FindShader(" Diffuse (fast)"), legacyDiffuseFast);
    EXPECT_EQ(m_Mapper->FindShader("Diffuse Fast"), legacyDiffuseFast);
    EXPECT_EQ(m_Mapper->FindShader(" Decal"), nullptr);

    // The same name found "Transparent/Specular" a moment ago; a shader registered under it now
    // takes precedence over the translation.
    Shader* alphaGlossy = AddShader("Alpha/Glossy");
    EXPECT_EQ(m_Mapper->FindShader("Alpha/Glossy"), alphaGlossy);
}

TEST_F(ShaderLookupTest, EntriesThatCannotBeLoadedAreSkippedAndDestroyedShadersForgotten)
{
    Shader* shader = AddShader("Unlit");
    // A reference to an object that does not exist.
    NameToObjectMap& shaders = const_cast<NameToObjectMap&>(m_Mapper->GetShaders());
    PPtr<Shader> missing;
    missing.SetInstanceID(shader->GetInstanceID() + 1000000);
    // Only the object-to-name side is written by hand. Rebuild then derives the name-to-object
    // side from it, and the lookup must pass over the entry that leads to no object.
    shaders.m_ObjectToName[missing] = "Unlit";
    shaders.Rebuild();
    EXPECT_EQ(m_Mapper->FindShader("Unlit"), shader);

    // The shader is taken off the fixture's list before it is deleted, so that the clean-up does
    // not meet a dead pointer.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), shader));
    Object::DeleteObject(shader);
    EXPECT_EQ(m_Mapper->FindShader("Unlit"), nullptr);
    // The deleted shader is gone from both sides of the map. The one entry left is the reference
    // to the missing object.
    EXPECT_EQ(m_Mapper->GetShaders().m_ObjectToName.size(), 1u);
    EXPECT_EQ(m_Mapper->GetShaders().m_NameToObject.size(), 1u);

    // A shader from a file stays listed when it is unloaded.
    Shader* stored = AddShader("Stored");
    stored->SetIsPersistent(true);
    // The ID is read before the deletion, because the pointer cannot be used afterwards.
    const InstanceID storedID = stored->GetInstanceID();
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), stored));
    Object::DeleteObject(stored);
    EXPECT_EQ(m_Mapper->GetShaders().m_ObjectToName.count(PPtr<Shader>(storedID)), 1u);
}

TEST_F(ShaderLookupTest, AFallbackLendsItsSubShadersAndStaysLoaded)
{
    Shader* fallback = AddShader("Test/Fallback");
    IntShader* fallbackForm = new IntShader();
    AddSubShader(*fallbackForm, {"Vertex"});
    AddSubShader(*fallbackForm, {"ForwardBase", "ShadowCaster"});
    fallback->SetParsedForm(fallbackForm);
    ASSERT_TRUE(fallback->IsSupported());
    Shader* dependency = AddShader("Test/Dependency");

    IntShader shader;
    AddSubShader(shader, {"ForwardBase"});
    shader.fallbackName = "Test/Fallback";
    shader.dependencies = {{"BaseMapShader", "Test/Dependency"}, {"Details", "Test/Nowhere"}};
    PrintedLog output;
    // The fallback is resolved first, so its ID comes before the dependency's in dependentShaders.
    // The dependency that is not found adds a message but no ID.
    shader.ResolveFallback("Test/Main");
    shader.ResolveDependencies("Test/Main");
    std::string printed = output.Finish();

    // One sub-shader of its own and two from the fallback, appended after it.
    ASSERT_EQ(shader.GetSubShaderCount(), 3);
    // Copies share the fallback's passes.
    EXPECT_EQ(shader.GetSubShader(2).GetPass(1), fallbackForm->GetSubShader(1).GetPass(1));
    // One reference is held by the fallback's own sub-shader and one by the copy.
    EXPECT_EQ(shader.GetSubShader(2).GetPass(1)->refCount, 2);
    EXPECT_EQ(shader.dependentShaders, (std::vector<InstanceID>{fallback->GetInstanceID(), dependency->GetInstanceID()}));
    EXPECT_NE(printed.find("Shader 'Test/Main': dependency 'Details' shader 'Test/Nowhere' not found\n"), std::string::npos) << printed;

    shader.UpdateCachedState();
    // The forward type is served by the shader's own sub-shader 0 and vertex-lit by the fallback's
    // first, now at index 1. The shadow caster is found further on, in sub-shader 2.
    EXPECT_EQ(shader.passTypeSubShader[kPassTypeForward], 0);
    EXPECT_EQ(shader.passTypeSubShader[kPassTypeVertexLit], 1);
    EXPECT_EQ(shader.FindPassByLightMode(kLightModeShadowCaster), fallbackForm->GetSubShader(1).GetPass(1));

    IntShader orphan;
    orphan.fallbackName = "Test/Missing";
    PrintedLog missing;
    orphan.ResolveFallback("Test/Orphan");
    EXPECT_NE(missing.Finish().find("Shader 'Test/Orphan': fallback shader 'Test/Missing' not found\n"), std::string::npos);
    EXPECT_TRUE(orphan.dependentShaders.empty());
}

TEST_F(ShaderTest, TheShaderAssetAnswersFromItsRunTimeForm)
{
    Shader* shader = Keep(static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader)));
    IntShader* parsed = new IntShader();
    SubShader& first = AddSubShader(*parsed, {"ForwardBase", "ShadowCaster", "ShadowCollector"});
    first.lod = 200;
    SetTag(first.tags, "Queue", "AlphaTest+1");
    SetTag(first.tags, "RenderType", "TransparentCutout");
    AddSubShader(*parsed, {"Vertex"}).lod = 100;
    // From here on the asset answers from this form. It also brings the cached state up to date:
    // the queue below is right, 2450 + 1, without a call to UpdateCachedState.
    shader->SetParsedForm(parsed);

    EXPECT_TRUE(shader->IsSupported());
    EXPECT_EQ(shader->GetParsedForm(), parsed);
    EXPECT_EQ(shader->GetRenderQueue(), 2451);
    EXPECT_EQ(shader->GetSubShaderCount(), 2);
    EXPECT_EQ(shader->GetPassCount(0), 3);
    EXPECT_EQ(shader->GetShadowCasterPass(), first.GetPass(1));
    EXPECT_EQ(shader->GetShadowCollectorPass(), first.GetPass(2));
    std::string value;
    // The tag name is matched without regard to case, but the value comes back with its capitals.
    EXPECT_TRUE(shader->GetTag("rendertype", false, value));
    EXPECT_EQ(value, "TransparentCutout");
    EXPECT_EQ(shader->GetSubShaderWithTagValue(RegisterShaderTag("RenderType"), RegisterShaderTag("transparentcutout")), 0);

    m_Device.ClearCalls();
    EXPECT_EQ(shader->ApplyShadowCasterPass(nullptr), &first.GetPass(1)->channelBindings);
    EXPECT_EQ(m_Device.CountCalls("SetShaders"), 1);
    // Indices one past the end give null: the first sub-shader has passes 0 to 2, and the
    // sub-shaders are 0 and 1.
    EXPECT_EQ(shader->ApplyPass(0, 3, nullptr), nullptr);
    EXPECT_EQ(shader->ApplyPass(2, 0, nullptr), nullptr);

    // The shader's own limit, then the global one.
    shader->SetMaxLOD(150);
    EXPECT_EQ(shader->GetMaxLOD(), 150);
    // A limit of 150 rules out the first sub-shader, lod 200, which alone has a forward pass. The
    // second, lod 100, still serves vertex-lit.
    EXPECT_EQ(parsed->passTypeSubShader[kPassTypeForward], -1);
    EXPECT_EQ(parsed->passTypeSubShader[kPassTypeVertexLit], 1);
    // The shader's own limit is cleared first, so that the global one decides.
    shader->SetMaxLOD(-1);
    const int savedLOD = GetGlobalMaximumLOD();
    // The global maximum is shared by the whole process, so the old value is saved and restored.
    // Changing it updates existing shaders at once; the choices are read below without any other
    // call.
    SetGlobalMaximumLOD(50);
    for (int t = 0; t < kPassTypeCount; ++t)
        EXPECT_EQ(parsed->passTypeSubShader[t], -1);
    SetGlobalMaximumLOD(savedLOD);
    EXPECT_EQ(parsed->passTypeSubShader[kPassTypeForward], 0);
}

TEST_F(ShaderTest, AShaderWithNoSubShaderLeftUsesTheErrorShader)
{
    Shader* shader = Keep(static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader)));
    {
        PrintedLog output;
        // The script gives the asset the name that the later message quotes. The inner scope ends
        // the print capture before the log capture starts.
        shader->SetScript("Shader \"Test/Nothing Runs\" { }");
    }
    SourcedLogCapture log;
    shader->SetParsedForm(new IntShader());
    EXPECT_FALSE(shader->IsSupported());
    // A form with no sub-shader to run is not kept: the asset reports itself unsupported and
    // returns null for its form.
    EXPECT_EQ(shader->GetParsedForm(), nullptr);
    const SourcedLogCapture::Entry* entry = log.Find("No valid subshaders in 'Test/Nothing Runs'.shader");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->instanceID, shader->GetInstanceID());
    EXPECT_EQ(log.Count("No valid subshaders"), 1);

    // A very long name is cut to the message's room.
    Shader* longNamed = Keep(static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader)));
    {
        PrintedLog output;
        longNamed->SetScript("Shader \"" + std::string(400, 'x') + "\" { }");
    }
    longNamed->SetParsedForm(new IntShader());
    const SourcedLogCapture::Entry* cut = log.Find("No valid subshaders in 'xxx");
    ASSERT_NE(cut, nullptr);
    // The name alone has 400 characters, so the message stops at 255 in all.
    EXPECT_EQ(cut->message.size(), 255u);
}

TEST_F(ShaderLookupTest, TheNameMapReadsBackAndRebuildsItsNameSide)
{
    Shader* diffuse = AddShader("Diffuse");
    Shader* specular = AddShader("Specular");
    TypeTree tree = GenerateFixtureTypeTree(*m_Mapper, "ScriptMapper");
    ASSERT_EQ(tree.m_Children.size(), 1u);
    const TypeTree& shaders = tree.m_Children.front();
    EXPECT_EQ(shaders.m_Name, "m_Shaders");
    EXPECT_EQ(shaders.m_Type, "NameToObjectMap");
    // Only the object-to-name side is part of the stored data; the name-to-object side has no node
    // here.
    ASSERT_EQ(shaders.m_Children.size(), 1u);
    const TypeTree& map = shaders.m_Children.front();
    EXPECT_EQ(map.m_Name, "m_ObjectToName");
    EXPECT_EQ(map.m_Type, "map");
    // Under the map node comes its array, whose last child is the element type, here a pair of
    // reference and name.
    const TypeTree& pair = map.m_Children.front().m_Children.back();
    EXPECT_EQ(pair.m_Type, "pair");
    EXPECT_EQ(pair.m_Children.front().m_Type, "PPtr<Shader>");
    EXPECT_EQ(pair.m_Children.back().m_Type, "string");

    std::vector<uint8_t> bytes = WriteFixtureBytes(*m_Mapper);
    ScriptMapper* read = Keep(static_cast<ScriptMapper*>(Object::CreateByClassID(ClassID::ScriptMapper)));
    // The reader must use up exactly the bytes that were written.
    EXPECT_EQ(ReadFixtureBytes(*read, bytes), int64_t(bytes.size()));
    EXPECT_EQ(read->GetShaders().m_ObjectToName.size(), 2u);
    // The name side was not stored, so finding a shader by name shows that it was rebuilt after
    // reading. The references resolve to the same live shaders.
    EXPECT_EQ(read->FindShader("Diffuse"), diffuse);
    EXPECT_EQ(read->FindShader("Specular"), specular);
}

TEST_F(ShaderLookupTest, AShaderReportsTheShadersItBorrowsFrom)
{
    Shader* fallback = AddShader("Test/Fallback");
    IntShader* fallbackForm = new IntShader();
    AddSubShader(*fallbackForm, {"Vertex"});
    fallback->SetParsedForm(fallbackForm);
    Shader* dependency = AddShader("Test/Dependency");

    Shader* shader = Keep(static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader)));
    IntShader* parsed = new IntShader();
    AddSubShader(*parsed, {"ForwardBase"});
    parsed->fallbackName = "Test/Fallback";
    parsed->dependencies = {{"BaseMapShader", "Test/Dependency"}};
    // Both lists are resolved before the asset takes the form, so dependentShaders already holds
    // the fallback and then the dependency when the transfer runs.
    parsed->ResolveFallback("Test/Borrower");
    parsed->ResolveDependencies("Test/Borrower");
    shader->SetParsedForm(parsed);

    // Records the IDs in the order the transfer visits them, and returns a changed ID so that any
    // write-back would show.
    struct Recorder : ReferenceRemapFunctor
    {
        std::vector<InstanceID> ids;
        InstanceID Remap(InstanceID id, int32_t) override
        {
            ids.push_back(id);
            return id + 1; // never written back into the shader's records
        }
    } recorder;
    ReferenceRemapTransfer transfer(recorder, 0, true);
    shader->VirtualTransfer(transfer);
    // The fallback's ID is visited a second time, after the two dependent shaders.
    EXPECT_EQ(recorder.ids, (std::vector<InstanceID>{fallback->GetInstanceID(), dependency->GetInstanceID(), fallback->GetInstanceID()}));
    EXPECT_EQ(parsed->dependentShaders, (std::vector<InstanceID>{fallback->GetInstanceID(), dependency->GetInstanceID()}));
}
} // namespace ShaderLookupTests
