// Materials: the stored layout, reading from files, the saved properties against the run-time
// sheet, creation and instancing, render queues.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "External/tintwork/Library/PropertySheet.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Shaders/ShaderTestSupport.h"

namespace
{
// One line per node: indentation, type, name, and the version when it is not 1.
void DescribeTree(const TypeTree& node, int depth, std::string& out)
{
    // Two spaces for each level, so the root at depth 0 starts its line without any.
    out += std::string(size_t(depth) * 2, ' ') + node.m_Type + " " + node.m_Name;
    if (node.m_Version != 1)
        out += Format(" v%d", node.m_Version);
    out += "\n";
    // Depth first, each parent before its children, which keeps the lines in the order of the
    // stored fields.
    for (const TypeTree& child : node.m_Children)
        DescribeTree(child, depth + 1, out);
}
}

// Compares the whole type tree as text, so a field that is added, renamed, retyped or moved
// changes the result. Stored files depend on this layout.
TEST(MaterialLayoutTest, TheStoredLayoutNamesEveryFieldInOrder)
{
    // This is a plain TEST without the fixture's SetUp, so it sees to the class registry itself
    // before making a material.
    EnsureClassRegistry();
    Material material(DefaultMemoryLabel(), kCreateObjectDefault);
    std::string text;
    DescribeTree(GenerateFixtureTypeTree(material, "Material"), 0, text);
    // The key's subtree, shared by the three maps. Its first line has no indentation because each
    // place of use puts ten spaces before it; the other lines carry their full depth.
    const std::string name = "FastPropertyName first\n"
                             "            string name\n"
                             "              Array Array\n"
                             "                SInt32 size\n"
                             "                char data\n";
    // The versions v3 and v2 matter when reading: OlderStoredLayoutsLeaveTheSavedPropertiesEmpty
    // lowers each of them in turn, and the saved properties are then not read.
    const std::string expected = "Material Base v3\n"
                                 "  string m_Name\n"
                                 "    Array Array\n"
                                 "      SInt32 size\n"
                                 "      char data\n"
                                 "  PPtr<Shader> m_Shader\n"
                                 "    SInt32 m_FileID\n"
                                 "    SInt32 m_PathID\n"
                                 "  KorvuPropertySheet m_SavedProperties v2\n"
                                 "    map m_TexEnvs\n"
                                 "      Array Array\n"
                                 "        SInt32 size\n"
                                 "        pair data\n"
                                 "          " + name +
                                 "          KorvuTexEnv second\n"
                                 "            PPtr<Texture> m_Texture\n"
                                 "              SInt32 m_FileID\n"
                                 "              SInt32 m_PathID\n"
                                 "            Vector2f m_Scale\n"
                                 "              float x\n"
                                 "              float y\n"
                                 "            Vector2f m_Offset\n"
                                 "              float x\n"
                                 "              float y\n"
                                 "    map m_Floats\n"
                                 "      Array Array\n"
                                 "        SInt32 size\n"
                                 "        pair data\n"
                                 "          " + name +
                                 "          float second\n"
                                 "    map m_Colors\n"
                                 "      Array Array\n"
                                 "        SInt32 size\n"
                                 "        pair data\n"
                                 "          " + name +
                                 "          ColorRGBA second\n"
                                 "            float r\n"
                                 "            float g\n"
                                 "            float b\n"
                                 "            float a\n";
    EXPECT_EQ(text, expected);
}

namespace
{
const FastPropertyName kColor("_Color");
const FastPropertyName kMainTex("_MainTex");
const FastPropertyName kShininess("_Shininess");

// Adds log capture to the shader fixture, so that tests can check for silence or for one
// particular message. The log list is cleared after the base set-up, which leaves only entries
// made by the test itself.
class MaterialTest : public ShaderTest
{
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        SetLogEntryHook(&CaptureLog);
        CapturedLogs().clear();
    }
    void TearDown() override
    {
        // The hook goes first, so messages logged during the base tear-down are no longer
        // captured.
        SetLogEntryHook(nullptr);
        ShaderTest::TearDown();
    }

    // A run-time shader named by its text. With `declare`, it declares _Color (1, 1, 1, 1),
    // _Shininess 0.7 and a 2D _MainTex defaulting to "white" with scale (2, 3) and offset (0.5, 0.25).
    Shader* NewShader(const char* name, bool declare)
    {
        Shader* shader = Keep(static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader)));
        shader->SetScript(Format("Shader \"%s\" { SubShader { Pass { } } }", name));
        if (declare)
        {
            // The script has no Properties block, so the declarations are written straight into
            // the shader's declared sheet. With `declare` false the shader declares no names at
            // all.
            Tintwork::PropertySheet& defaults = shader->EditDeclaredProperties();
            defaults.SetVectorXYZW(kColor, 1, 1, 1, 1);
            defaults.SetFloat(kShininess, 0.7f);
            Tintwork::TexEnv* env = defaults.AddTexEnv(kMainTex, new Tintwork::TexEnv("white", "", kTexDim2D, kTexGenDisabled)).texEnv;
            env->SetScale(2, 3);
            env->SetOffset(0.5f, 0.25f);
        }
        return shader;
    }

    // Creation from a shader also fills the saved properties with the shader's defaults. Later
    // setter calls on declared names therefore find a saved entry to update.
    Material* NewMaterial(Shader* shader)
    {
        Material* material = Keep(Material::CreateMaterialFromShader(shader, 0));
        return material;
    }
};

// Compares exactly, without a tolerance, so it suits only values that are stored and read back
// without arithmetic. All four components are checked even after one fails.
void ExpectColor(const ColorRGBA& c, float r, float g, float b, float a)
{
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
    EXPECT_EQ(c.a, a);
}
}

TEST_F(MaterialTest, SavedValuesApplyOnlyToNamesTheShaderDeclaresAndSurviveShaderChanges)
{
    Shader* declaring = NewShader("Test/Declaring", true);
    Shader* bare = NewShader("Test/Bare", false);
    Material* material = NewMaterial(declaring);
    ExpectColor(material->GetColor(kColor), 1, 1, 1, 1);
    EXPECT_EQ(material->GetFloat(kShininess), 0.7f);

    material->SetColor(kColor, ColorRGBA(1, 0, 0, 1));
    // The new sheet follows the bare shader, which declares nothing, so _Color is gone from it and
    // reads as zeros. The red stays in the saved properties.
    material->SetShader(bare);
    ExpectColor(material->GetColor(kColor), 0, 0, 0, 0);
    EXPECT_FALSE(material->HasProperty(kColor));
    ExpectColor(material->GetSavedProperties().m_Colors[kColor], 1, 0, 0, 1);

    // Back on the declaring shader, the sheet starts from the declared white and the saved red is
    // written over it.
    material->SetShader(declaring);
    ExpectColor(material->GetColor(kColor), 1, 0, 0, 1);
    EXPECT_TRUE(material->HasProperty(kMainTex));
}

TEST_F(MaterialTest, SettersUpdateExistingSavedEntriesButNewNamesLiveOnlyInTheSheet)
{
    Material* material = NewMaterial(NewShader("Test/Setters", true));
    const FastPropertyName undeclared("_Undeclared");
    const FastPropertyName looseTexture("_LooseTex");
    FakeTexture* texture = Keep(FakeTexture::Create(kTexDim2D));

    // No saved entry exists for this name, so the colour goes into the sheet alone and can be read
    // only until the next rebuild.
    material->SetColor(undeclared, ColorRGBA(0.5f, 0.5f, 0.5f, 1));
    material->SetFloat(kShininess, 0.2f);
    // Index 1 is the green component: the declared (1, 1, 1, 1) becomes (1, 0.25, 1, 1).
    material->SetColorIndexed(kColor, 1, 0.25f);
    material->SetTexture(looseTexture, texture);
    material->SetTexture(kMainTex, texture);
    material->SetTextureOffset(kMainTex, Vector2f(0.1f, 0.2f));
    // Index 1 changes only the y scale, from 3 to 4. The x scale keeps the shader's 2, as the
    // checks after the rebuild show.
    material->SetTextureScaleOffsetIndexed(kMainTex, 1, 4);
    material->SetTextureRotation(kMainTex, 30);

    ExpectColor(material->GetColor(undeclared), 0.5f, 0.5f, 0.5f, 1);
    // Uses count because operator[] would insert the very entry whose absence is being checked.
    EXPECT_EQ(material->GetSavedProperties().m_Colors.count(undeclared), 0u);
    // GetTexture answers from the saved entries, unlike GetColor, so a texture set under an
    // unsaved name cannot be read back even before the rebuild.
    EXPECT_EQ(material->GetTexture(looseTexture), nullptr);
    EXPECT_EQ(material->GetTexture(kMainTex), texture);
    const KorvuTexEnv& saved = material->GetSavedProperties().m_TexEnvs[kMainTex];
    EXPECT_EQ(saved.m_Offset.x, 0.1f);
    EXPECT_EQ(saved.m_Scale.y, 4);
    EXPECT_EQ(saved.rotation, 30);

    // Rebuilding keeps what was saved and loses the rest.
    material->AfterLoad(kAfterLoadFromDisk);
    // Has to come before the other reads, since reading a property builds the sheet again.
    EXPECT_FALSE(material->HasBuiltProperties());
    EXPECT_FALSE(material->HasProperty(undeclared));
    EXPECT_FALSE(material->HasProperty(looseTexture));
    EXPECT_EQ(material->GetFloat(kShininess), 0.2f);
    ExpectColor(material->GetColor(kColor), 1, 0.25f, 1, 1);
    EXPECT_EQ(material->GetTextureOffset(kMainTex).y, 0.2f);
    EXPECT_EQ(material->GetTextureScale(kMainTex).x, 2);
    EXPECT_EQ(material->GetTextureScale(kMainTex).y, 4);
    EXPECT_EQ(material->GetProperties().FindTexEnv(kMainTex)->GetRotation(), 30);
    // The rebuilt sheet holds the device ID of the saved texture, not only its scale, offset and
    // rotation.
    EXPECT_EQ(material->GetProperties().FindTexEnv(kMainTex)->textureID, texture->GetTextureID());

    // Defaults of what the sheet lacks.
    const FastPropertyName missing("_Missing");
    // Each kind has its own neutral value: zero for colours, floats, offsets and pivots, the
    // identity for matrices, one for scales and null for textures. A missing name also logs
    // nothing, as the last check shows.
    ExpectColor(material->GetColor(missing), 0, 0, 0, 0);
    EXPECT_EQ(material->GetFloat(missing), 0);
    EXPECT_EQ(material->GetMatrix(missing).Get(2, 2), 1);
    EXPECT_EQ(material->GetMatrix(missing).Get(0, 1), 0);
    EXPECT_EQ(material->GetTexture(missing), nullptr);
    EXPECT_EQ(material->GetTextureOffset(missing).x, 0);
    EXPECT_EQ(material->GetTextureScale(missing).y, 1);
    EXPECT_EQ(material->GetTexturePivot(missing).x, 0);
    EXPECT_TRUE(CapturedLogs().empty());
}

TEST_F(MaterialTest, ShaderDefaultsMergeIntoMissingSavedEntriesOnly)
{
    Shader* shader = NewShader("Test/Merge", true);
    // Made without a shader, so its saved properties hold nothing from one and the merge below is
    // the only source of defaults.
    Material* material = Keep(Material::Create(kAfterLoadInstantiate));
    // Set before the merge, so the shader's default of 0.7 must not replace it.
    material->GetSavedProperties().m_Floats[kShininess] = 0.1f;
    material->MergeShaderDefaults(shader->GetDefaultProperties());

    // The const reference forces the use of at(), which throws for a missing key, where operator[]
    // would quietly add an empty entry.
    const KorvuPropertySheet& saved = material->GetSavedProperties();
    EXPECT_EQ(saved.m_Floats.at(kShininess), 0.1f);
    ExpectColor(saved.m_Colors.at(kColor), 1, 1, 1, 1);
    // The texture's derived vectors are not colours.
    EXPECT_EQ(saved.m_Colors.size(), 1u);
    const KorvuTexEnv& texEnv = saved.m_TexEnvs.at(kMainTex);
    EXPECT_EQ(texEnv.m_Scale.x, 2);
    EXPECT_EQ(texEnv.m_Scale.y, 3);
    EXPECT_EQ(texEnv.m_Offset.x, 0.5f);
    EXPECT_EQ(texEnv.m_Offset.y, 0.25f);
    // The default texture "white" is only a name in the shader. The saved entry takes the scale
    // and offset but refers to no texture object.
    EXPECT_EQ(texEnv.m_Texture.GetInstanceID(), 0);
}

TEST_F(MaterialTest, RenderQueueFollowsTheShaderUnlessCustom)
{
    Shader* transparent = NewShader("Test/Transparent", false);
    transparent->SetDeclaredRenderQueue(kTransparentRenderQueue);
    Shader* overlay = NewShader("Test/Overlay", false);
    overlay->SetDeclaredRenderQueue(kOverlayRenderQueue);

    Material* following = NewMaterial(transparent);
    Material* custom = NewMaterial(transparent);
    // A custom queue is marked by the top bit of the raw value, with the queue in the lower bits:
    // 2500 is stored as 0x800009C4. GetRenderQueue returns it without the mark, and a change of
    // shader leaves it alone.
    custom->SetCustomRenderQueue(2500);
    EXPECT_EQ(following->GetRenderQueue(), kTransparentRenderQueue);
    EXPECT_EQ(custom->GetRenderQueue(), 2500);
    EXPECT_EQ(uint32_t(custom->GetRawRenderQueue()), 0x80000000u | 2500u);

    following->SetShader(overlay);
    custom->SetShader(overlay);
    EXPECT_EQ(following->GetRenderQueue(), kOverlayRenderQueue);
    EXPECT_EQ(custom->GetRenderQueue(), 2500);

    // No shader: the default shader's queue, the sheet is kept.
    following->SetShader(nullptr);
    EXPECT_TRUE(following->HasBuiltProperties());
    EXPECT_EQ(following->GetRenderQueue(), kGeometryRenderQueue);

    // A global LOD change refreshes the queues of the shader's users.
    overlay->SetDeclaredRenderQueue(kBackgroundRenderQueue);
    Material* user = NewMaterial(overlay);
    overlay->SetDeclaredRenderQueue(kAlphaTestRenderQueue);
    const int lod = GetGlobalMaximumLOD();
    // Setting the limit it already has counts as no change, so no queue is refreshed. The step to
    // 300 does refresh, which relies on the limit not having been 300 before.
    SetGlobalMaximumLOD(lod);
    EXPECT_EQ(user->GetRawRenderQueue(), kBackgroundRenderQueue);
    SetGlobalMaximumLOD(300);
    EXPECT_EQ(user->GetRawRenderQueue(), kAlphaTestRenderQueue);
    EXPECT_EQ(custom->GetRenderQueue(), 2500);
    // The limit is global, so it is put back for the tests that follow. The checks above are
    // EXPECTs, which do not return early, so this line is reached even if one fails.
    SetGlobalMaximumLOD(lod);
}

TEST_F(MaterialTest, AnOwnerGetsOneInstanceNamedAfterTheSharedMaterial)
{
    Shader* shader = NewShader("Test/Instanced", true);
    Material* shared = NewMaterial(shader);
    shared->SetName("Shared");
    shared->SetColor(kColor, ColorRGBA(0, 1, 0, 1));
    shared->SetCustomRenderQueue(2100);
    Material* owner = NewMaterial(shader); // any object can own an instance
    // Counted after both `shared` and `owner` were made with this shader, so the instance alone
    // accounts for the one extra user.
    const size_t users = shader->GetMaterialUserCount();

    Material* instance = Keep(Material::GetInstantiatedMaterial(shared, owner, false));
    ASSERT_NE(instance, shared);
    EXPECT_STREQ(instance->GetName(), "Shared (Instance)");
    EXPECT_EQ(instance->GetInstanceOwner(), owner->GetInstanceID());
    EXPECT_EQ(instance->GetShaderPPtr(), shared->GetShaderPPtr());
    EXPECT_EQ(instance->GetRawRenderQueue(), shared->GetRawRenderQueue());
    ExpectColor(instance->GetColor(kColor), 0, 1, 0, 1);
    ExpectColor(instance->GetSavedProperties().m_Colors[kColor], 0, 1, 0, 1);
    EXPECT_EQ(shader->GetMaterialUserCount(), users + 1);

    // The material's instance owner already equals the given owner, so it is returned as it is and
    // no second copy is made.
    EXPECT_EQ(Material::GetInstantiatedMaterial(instance, owner, false), instance);
    // The copy is the owner's own: changing it leaves the shared one.
    instance->SetColor(kColor, ColorRGBA(0, 0, 1, 1));
    ExpectColor(shared->GetColor(kColor), 0, 1, 0, 1);
    // A material made without an owner already counts as the copy of "no owner".
    EXPECT_EQ(Material::GetInstantiatedMaterial(shared, nullptr, false), shared);
    EXPECT_TRUE(CapturedLogs().empty());
}

TEST_F(MaterialTest, ARendererAskedTwiceForItsOwnMaterialKeepsOneCopyWithOneSuffix)
{
    Material* shared = NewMaterial(NewShader("Test/RendererInstance", true));
    shared->SetName("Stone");
    MeshRenderer* renderer = Keep(static_cast<MeshRenderer*>(Object::CreateByClassID(ClassID::MeshRenderer)));
    renderer->SetMaterialCount(1);
    renderer->SetMaterialAt(PPtr<Material>(shared), 0);

    // The first call makes the copy and also puts it into slot 0 of the renderer. The second call
    // then finds a material the renderer already owns and returns it.
    Material* first = Keep(renderer->GetMaterialInstance(0));
    ASSERT_NE(first, shared);
    EXPECT_EQ(renderer->GetMaterial(0), PPtr<Material>(first));
    EXPECT_EQ(renderer->GetMaterialInstance(0), first);
    // Checked after the second call: another copy made from the first would be named "Stone
    // (Instance) (Instance)".
    EXPECT_STREQ(first->GetName(), "Stone (Instance)");
    EXPECT_EQ(first->GetInstanceOwner(), renderer->GetInstanceID());
    EXPECT_TRUE(CapturedLogs().empty()); // the player's simulation always runs
}

TEST_F(MaterialTest, MaterialsMadeFromShadersAndFromOtherMaterials)
{
    Shader* shader = NewShader("Test/Made", true);
    Material* made = Keep(Material::CreateMaterialFromShader(shader, 13));
    EXPECT_STREQ(made->GetName(), "Test/Made");
    EXPECT_EQ(made->GetHideFlags(), 13);
    EXPECT_EQ(made->GetShader(), shader);
    EXPECT_TRUE(made->HasBuiltProperties());
    EXPECT_EQ(made->GetSavedProperties().m_Floats.at(kShininess), 0.7f);

    made->SetFloat(kShininess, 0.4f);
    // Unlike GetInstantiatedMaterial, a plain copy keeps the name without a suffix, and it takes
    // the hide flags given here instead of those of its source.
    Material* copy = Keep(Material::CreateMaterialCopy(*made, 1));
    EXPECT_STREQ(copy->GetName(), "Test/Made");
    EXPECT_EQ(copy->GetHideFlags(), 1);
    EXPECT_EQ(copy->GetShader(), shader);
    EXPECT_EQ(copy->GetFloat(kShininess), 0.4f);

    Material* other = NewMaterial(NewShader("Test/Other", false));
    // Copies the values but not the shader. Test/Other does not declare _Shininess, yet 0.4 can be
    // read, so the copied value is in the sheet itself and was not filtered by the shader's
    // declarations.
    other->CopyPropertiesFromMaterial(*made);
    EXPECT_EQ(other->GetFloat(kShininess), 0.4f);
    EXPECT_STREQ(other->GetShader()->GetName(), "Test/Other");

    Material* blend = Keep(Material::CreateMaterialCopy(*made, 0));
    Material* to = Keep(Material::CreateMaterialCopy(*made, 0));
    to->SetFloat(kShininess, 1.4f);
    // Without the clamp, a factor of 2 would give 0.4 + 2 x (1.4 - 0.4) = 2.4 instead of the end
    // value 1.4.
    blend->Lerp(*made, *to, 2.0f); // clamped to 1
    EXPECT_EQ(blend->GetFloat(kShininess), 1.4f);
    blend->Lerp(*made, *to, 0.5f);
    // Half way is 0.4 + 0.5 x 1.0 = 0.9. The tolerance is there because the interpolation rounds
    // in float.
    EXPECT_NEAR(blend->GetFloat(kShininess), 0.9f, 1e-6f);

    Material* fromText = Keep(Material::CreateWithString("Shader \"Test/FromText\" { }", 4));
    EXPECT_STREQ(fromText->GetName(), "Test/FromText");
    // The hide flags passed in also go to the shader that is made from the text, not only to the
    // material.
    EXPECT_EQ(fromText->GetShader()->GetHideFlags(), 4);
}

TEST_F(MaterialTest, TheDefaultMaterialUsesTheDefaultShaderWhichDrawsTheErrorShader)
{
    Material* material = GetDefaultMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(GetDefaultMaterial(), material);
    EXPECT_EQ(material->GetHideFlags(), 13);
    // The material stores no shader reference. GetShader supplies the default shader in its place,
    // so the two calls give different answers on purpose.
    EXPECT_EQ(material->GetShaderPPtr().GetInstanceID(), 0);
    Shader* shader = material->GetShader();
    EXPECT_EQ(shader, GetDefaultShader());
    EXPECT_STREQ(shader->GetName(), "Default");
    EXPECT_EQ(shader->GetHideFlags(), 13);
    EXPECT_FALSE(shader->IsSupported());
    EXPECT_EQ(material->GetRenderQueue(), kGeometryRenderQueue);
    // The tag is not found, so the given default comes back. Its odd spelling keeps it apart from
    // a real "Opaque" tag.
    EXPECT_EQ(material->GetTag("RenderType", false, "Opaque?"), "Opaque?");
    EXPECT_EQ(shader->GetMaterialUserCount(), 0u); // materials without a shader are no users
    // One magenta pass: constant colour, no culling.
    EXPECT_EQ(material->GetPassCount(), 1);
    m_Device.ClearCalls();
    EXPECT_NE(material->SetPass(0), nullptr);
    const std::vector<std::string>& calls = m_Device.GetCalls();
    // Guards the index below: the size is unsigned, so size() - 2 would wrap around to a huge
    // number with fewer than two calls.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "SetRasterState 0 0 0");
    EXPECT_EQ(calls.back(), "ApplyFixedFunctionStages 1 1");
    EXPECT_EQ(material->SetPass(1), nullptr);

    // A reload parses every shader again but leaves the default shader as it is.
    Shader::ReloadAllShaders();
    EXPECT_STREQ(GetDefaultShader()->GetName(), "Default");
}

// --- Files ---------------------------------------------------------------------------------------------------------

namespace
{
// Adds a temporary folder that serves as the base folder, so files can be addressed by name alone,
// as in "materials.assets".
class MaterialFileTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        m_Folder = MakeTemporaryFolder("korvu_material");
        // A fatal failure in SetUp makes the test framework skip the test body, so no test writes
        // files under an empty folder path.
        ASSERT_FALSE(m_Folder.empty());
        SetBaseFolder(m_Folder);
    }
    void TearDown() override
    {
        MaterialTest::TearDown();
        DeletePath(m_Folder);
    }

    // Shader at path 1, texture at path 2, material at path 3 referring to both. The objects are made
    // under the instance IDs that stand for those paths while writing, then deleted.
    void WriteFile(bool typeTrees)
    {
        // By this formula paths 1, 2 and 3 of file 0 stand for instance IDs 2, 4 and 6, the IDs
        // given to the three objects below. The mapping has to stay alive until WriteFiles has
        // turned the references into file form.
        FixtureReferenceMapping mapping; // file-form references: ID = 1000 x file + 2 x path
        SerializedFileWriter writer;
        writer.storeTypeTrees = typeTrees;
        Shader* shader = static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader, InstanceID(2)));
        shader->SetScript("// stored\nShader \"Stored/Shader\" { SubShader { Pass { } } }");
        Texture2D* texture = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D, InstanceID(4)));
        EXPECT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, 0));
        Material* material = static_cast<Material*>(Object::CreateByClassID(ClassID::Material, InstanceID(6)));
        material->SetName("Stored Material");
        material->SetShader(shader);
        // The saved properties are filled directly because the shader declares no names; each
        // value differs from the declared defaults used elsewhere.
        KorvuPropertySheet& saved = material->GetSavedProperties();
        KorvuTexEnv& texEnv = saved.m_TexEnvs[kMainTex];
        texEnv.m_Texture = PPtr<Texture>(texture);
        texEnv.m_Scale = Vector2f(2, 2);
        texEnv.m_Offset = Vector2f(0.5f, 0);
        saved.m_Floats[kShininess] = 0.3f;
        saved.m_Colors[kColor] = ColorRGBA(0.25f, 0.5f, 0.75f, 1);
        writer.AddObject(*shader, 1);
        writer.AddObject(*texture, 2);
        writer.AddObject(*material, 3);
        EXPECT_TRUE(writer.WriteFiles(m_Folder + "/materials.assets"));
        // The material goes first, while the shader and texture it refers to still exist. With all
        // three gone, a later load has to take its objects from the file.
        Object::DeleteObject(material);
        Object::DeleteObject(texture);
        Object::DeleteObject(shader);
    }

    std::string m_Folder;
};
}

TEST_F(MaterialFileTest, AStoredMaterialReadsBackWithItsShaderTextureAndSavedValues)
{
    // Both forms must read back alike: with type trees stored in the file, and without them. Each
    // round writes the same file again and opens it with a manager of its own.
    for (bool typeTrees : {false, true})
    {
        SCOPED_TRACE(typeTrees ? "with type trees" : "without type trees");
        WriteFile(typeTrees);
        StandalonePersistentManager manager(2);
        Object* object = Object::LoadByInstanceID(manager.GetInstanceIDFromPath("materials.assets", 3));
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->GetClassID(), ClassID::Material);
        Material* material = static_cast<Material*>(object);
        EXPECT_STREQ(material->GetName(), "Stored Material");
        // Comes before the property reads below, which would build the sheet.
        EXPECT_FALSE(material->HasBuiltProperties());

        Shader* shader = material->GetShader();
        // A reference that failed to load would show up as the default shader, since GetShader
        // falls back to it.
        ASSERT_NE(shader, GetDefaultShader());
        EXPECT_EQ(shader->GetInstanceID(), manager.GetInstanceIDFromPath("materials.assets", 1));
        // Loading parsed the stored text.
        EXPECT_STREQ(shader->GetName(), "Stored/Shader");
        EXPECT_FALSE(shader->NeedsParsing());
        EXPECT_TRUE(shader->IsSupported());

        KorvuPropertySheet& saved = material->GetSavedProperties();
        EXPECT_EQ(saved.m_Floats.size(), 1u);
        EXPECT_EQ(saved.m_Floats[kShininess], 0.3f);
        ExpectColor(saved.m_Colors[kColor], 0.25f, 0.5f, 0.75f, 1);
        // The texture comes from the saved entry, so it is available although the shader does not
        // declare _MainTex yet.
        Texture* texture = material->GetTexture(kMainTex);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetInstanceID(), manager.GetInstanceIDFromPath("materials.assets", 2));
        EXPECT_EQ(saved.m_TexEnvs[kMainTex].m_Offset.x, 0.5f);

        // The stored shader declares nothing yet; once it does, the saved values apply.
        EXPECT_FALSE(material->HasProperty(kColor));
        Tintwork::PropertySheet& declared = shader->EditDeclaredProperties();
        declared.SetVectorXYZW(kColor, 1, 1, 1, 1);
        declared.AddTexEnv(kMainTex, new Tintwork::TexEnv("white", "", kTexDim2D, kTexGenDisabled));
        // Declaring names on the shader does not touch a sheet that was already built, so the
        // material is told to build it again.
        material->BuildProperties();
        ExpectColor(material->GetColor(kColor), 0.25f, 0.5f, 0.75f, 1);
        EXPECT_EQ(material->GetProperties().FindTexEnv(kMainTex)->textureID, texture->GetTextureID());
        // The sheet derives this vector from the texture entry: scale in x and y, offset in z and
        // w, here (2, 2) and (0.5, 0).
        ExpectVector(*material->GetProperties().FindVector(FastPropertyName("_MainTex_ST")), 2, 2, 0.5f, 0);
        EXPECT_EQ(shader->GetMaterialUserCount(), 1u);

        // Deleted in each round so that the next one loads new objects, again with the material
        // before the two objects it uses.
        Object::DeleteObject(material);
        Object::DeleteObject(shader);
        Object::DeleteObject(texture);
    }
}

TEST_F(MaterialFileTest, OlderStoredLayoutsLeaveTheSavedPropertiesEmpty)
{
    Material* written = NewMaterial(NewShader("Test/Versions", true));
    written->SetFloat(kShininess, 0.9f);
    // One set of bytes, in the current layout, serves every case. Only the version in the stored
    // type tree differs, so any difference in the result comes from the version check.
    std::vector<uint8_t> bytes = WriteFixtureBytes(*written);
    const TypeTree current = GenerateFixtureTypeTree(*written, "Material");

    struct Case
    {
        const char* node; // "" for the material itself
        int storedVersion;
        size_t floatsRead;
    };
    // The current versions read the single float _Shininess. A material of version 2, or a
    // property sheet of version 1, leaves the map empty.
    const Case cases[] = {{"", 3, 1}, {"", 2, 0}, {"m_SavedProperties", 1, 0}};
    for (const Case& c : cases)
    {
        TypeTree stored = current;
        TypeTree* node = &stored;
        // An empty path keeps the pointer at the root, which is the material itself. Otherwise the
        // named node is found inside the local copy, so changing it leaves `current` intact for
        // the next case.
        if (c.node[0] != '\0')
            node = const_cast<TypeTree*>(FindTypeTreeNodeByPath(stored, c.node));
        ASSERT_NE(node, nullptr);
        node->m_Version = c.storedVersion;
        Material read(DefaultMemoryLabel(), kCreateObjectDefault);
        ReadFixtureBytesChecked(read, "Material", stored, bytes);
        EXPECT_EQ(read.GetSavedProperties().m_Floats.size(), c.floatsRead) << c.node << " v" << c.storedVersion;
        // The shader reference is read in every case: an old version drops the saved properties,
        // not the fields stored before them.
        EXPECT_EQ(read.GetShaderPPtr(), written->GetShaderPPtr());
    }
}

// Damaged bytes: every reader reports the corruption, stays inside the data and allocates nothing
// for counts the bytes cannot hold.
TEST_F(MaterialTest, DamagedStoredBytesAreReportedByEveryReader)
{
    Material written(DefaultMemoryLabel(), kCreateObjectDefault);
    written.SetName("M");
    written.GetSavedProperties().m_Floats[kShininess] = 0.5f;
    const std::vector<uint8_t> bytes = WriteFixtureBytes(written);
    const TypeTree tree = GenerateFixtureTypeTree(written, "Material");
    // Name length, 'M' and padding, the shader reference, the texture count, the float count, the
    // key's length and text "_Shininess" with padding, the float, the colour count.
    ASSERT_EQ(bytes.size(), 48u);
    // The key "_Shininess" has 10 characters. Finding the 10 in the first byte of the length also
    // shows that the low byte is stored first.
    ASSERT_EQ(bytes[24], 10);
    // Text and its padding are the same in either byte order, so these offsets are left out when
    // the numbers are reversed.
    const auto isText = [](size_t offset) { return offset == 4 || (offset >= 28 && offset < 40); };

    enum Reader { kPlain, kSwapped, kChecked };
    // Takes the data by value because the swapped case changes it. The result is true only for
    // exactly one log entry that reports corruption, so silence and repeated reports both give
    // false.
    const auto read = [&](std::vector<uint8_t> data, Reader reader) {
        if (reader == kSwapped)
        {
            // Reverses whole 4-byte words only. When a cut leaves two bytes at the end, they stay
            // as they are.
            for (size_t offset = 0; offset + 4 <= data.size(); offset += 4)
            {
                if (!isText(offset))
                    std::reverse(data.begin() + long(offset), data.begin() + long(offset) + 4);
            }
        }
        CapturedLogs().clear();
        Material material(DefaultMemoryLabel(), kCreateObjectDefault);
        int64_t end = reader == kChecked ? ReadFixtureBytesChecked(material, "Material", tree, data)
                                         : ReadFixtureBytes(material, data, reader == kSwapped ? uint32_t(kSwapEndianess) : 0u);
        // Whatever the damage, the reader's final position must not lie beyond the data.
        EXPECT_LE(end, int64_t(data.size()));
        return CapturedLogs().size() == 1 && CapturedLogs()[0].message.find("is corrupted") != std::string::npos;
    };

    for (Reader reader : {kPlain, kSwapped, kChecked})
    {
        SCOPED_TRACE(reader);
        // The intact bytes come first: if they were reported too, the reports for damaged bytes
        // would prove nothing.
        ASSERT_FALSE(read(bytes, reader));
        // Cuts at every even length from 0 to 46, so they fall both between fields and in the
        // middle of a number. The last field ends at byte 48, so each of these prefixes is
        // incomplete.
        for (size_t cut = 0; cut < bytes.size(); cut += 2)
            EXPECT_TRUE(read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)), reader)) << "cut at " << cut;

        struct Damage
        {
            const char* what;
            size_t offset;
            uint32_t value;
        };
        // Each value claims far more than 48 bytes can hold, and some also test the arithmetic:
        // 0xFFFFFFFB is -5 as a signed number, and 0x40000000 times 4 wraps to 0 in 32 bits.
        const Damage damages[] = {
            {"name length", 0, 0x7FFFFFFF},     {"texture count", 16, 0x40000000}, {"float count", 20, 0xFFFFFFFB},
            {"key length", 24, 0x10000000},     {"colour count", 44, 0x7FFFFFFF},
        };
        for (const Damage& damage : damages)
        {
            // A new copy each time, so exactly one field is wrong and the report can be traced to
            // it.
            std::vector<uint8_t> damaged = bytes;
            // Every damaged offset is a multiple of 4 outside the text, so the swapped reader's
            // reversal covers the new value just like the original numbers.
            memcpy(&damaged[damage.offset], &damage.value, 4);
            EXPECT_TRUE(read(damaged, reader)) << damage.what;
        }
    }
}
