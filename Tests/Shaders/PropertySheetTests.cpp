// Property sheets: values, texture entries with their derived vectors, copies, blending and the
// lookup order built-in block -> sheet -> global sheet.

#include <gtest/gtest.h>

#include "External/tintwork/Library/PropertySheet.h"
#include "Tests/Shaders/ShaderTestSupport.h"

using Tintwork::PropertySheet;
using Tintwork::TexEnv;

namespace
{
// Captures log entries in addition to the base fixture's device, so a test can check both that a
// message was written and that none was.
class PropertySheetTest : public ShaderTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first and the list is cleared last, so whatever was logged before
        // the test body doesn't count. TearDown goes the other way round and removes the hook
        // before the base fixture is taken down.
        ShaderTest::SetUp();
        SetLogEntryHook(&CaptureLog);
        CapturedLogs().clear();
    }
    void TearDown() override
    {
        SetLogEntryHook(nullptr);
        ShaderTest::TearDown();
    }
};

FastPropertyName Name(const char* text)
{
    return FastPropertyName(text);
}
}

TEST_F(PropertySheetTest, SettersCreateOrOverwriteAndVectorComponentsStartFromZero)
{
    PropertySheet sheet;
    sheet.SetFloat(Name("_Shininess"), 0.5f);
    sheet.SetFloat(Name("_Shininess"), 0.25f);
    sheet.SetVectorXYZW(Name("_Color"), 1, 2, 3, 4);
    sheet.SetVectorComponent(Name("_Color"), 1, 9);
    // The name has no vector yet. Setting one component creates it with the others at 0, while the
    // same call on "_Color" changes only y and keeps the rest.
    sheet.SetVectorComponent(Name("_Fresh"), 2, 5);
    sheet.SetVectorComponent(Name("_Fresh"), 4, 7); // no such component: ignored
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 3) = 3;
    sheet.SetMatrix(Name("_Projected"), m);

    EXPECT_EQ(*sheet.FindFloat(Name("_Shininess")), 0.25f);
    ExpectVector(*sheet.FindVector(Name("_Color")), 1, 9, 3, 4);
    ExpectVector(*sheet.FindVector(Name("_Fresh")), 0, 0, 5, 0);
    EXPECT_EQ(sheet.FindMatrix(Name("_Projected"))->Get(0, 3), 3);
    for (const char* name : {"_Shininess", "_Color", "_Projected"})
        EXPECT_TRUE(sheet.HasProperty(Name(name))) << name;
    EXPECT_FALSE(sheet.HasProperty(Name("_Missing")));
    // Names are looked up by kind of value: a name that holds a vector isn't found as a texture.
    EXPECT_EQ(sheet.FindTexEnv(Name("_Color")), nullptr);
}

TEST_F(PropertySheetTest, ATextureWritesItsScaleOffsetAndTexelSizeVectorsAndNullResetsThem)
{
    FakeTexture texture(kTexDim2D, 128, 64);
    texture.SetUVScale(0.5f, 0.75f);
    PropertySheet sheet;
    TexEnv* env = sheet.SetTexture(Name("_MainTex"), &texture);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->textureID, texture.GetTextureID());
    EXPECT_EQ(env->boundDimension, kTexDim2D);
    // The first two components are the sheet's scale times the texture's UV scale, here 1 * 0.5
    // and 1 * 0.75; the last two are the offset. The texel size holds the inverse width and
    // height, then the width and height themselves.
    ExpectVector(*sheet.FindVector(Name("_MainTex_ST")), 0.5f, 0.75f, 0, 0);
    ExpectVector(*sheet.FindVector(Name("_MainTex_TexelSize")), 1.0f / 128, 1.0f / 64, 128, 64);

    // The texture pushes a later UV-scale change into "_ST" through its user list.
    sheet.SetTextureScale(Name("_MainTex"), 2, 3);
    texture.SetUVScale(1, 1);
    // Without this call the sheet would keep the product with the old UV scale, (1, 2.25). The
    // notification makes it recompute from its own scale of 2 and 3.
    texture.NotifyUVScaleChanged();
    ExpectVector(*sheet.FindVector(Name("_MainTex_ST")), 2, 3, 0, 0);

    sheet.SetTexture(Name("_MainTex"), nullptr);
    // The environment object stays in the sheet when the texture goes, so the pointer taken
    // earlier is still good. The scale of 2 and 3 is lost: both derived vectors return to their
    // neutral values.
    EXPECT_FALSE(env->textureID.IsValid());
    EXPECT_EQ(texture.GetTextureUserCount(), 0u);
    ExpectVector(*sheet.FindVector(Name("_MainTex_ST")), 1, 1, 0, 0);
    ExpectVector(*sheet.FindVector(Name("_MainTex_TexelSize")), 1, 1, 1, 1);
    EXPECT_TRUE(CapturedLogs().empty());
}

TEST_F(PropertySheetTest, ADimensionMismatchIsLoggedAndTheTextureStaysBound)
{
    struct Case
    {
        TextureDimension declared;
        TextureDimension texture;
        const char* message;
    };
    // Only a declared dimension that differs from the texture's is reported, and a property
    // declared as any dimension takes every texture tried here. In all cases boundDimension
    // follows the texture, not the declaration.
    const Case cases[] = {
        {kTexDim2D, kTexDimCUBE, "Error assigning cubemap texture to 2D texture property '_Cube': Dimensions must match"},
        {kTexDimAny, kTexDimCUBE, nullptr},
        {kTexDimAny, kTexDim3D, nullptr},
        {kTexDim3D, kTexDim3D, nullptr},
    };
    for (const Case& c : cases)
    {
        CapturedLogs().clear();
        FakeTexture texture(c.texture);
        PropertySheet sheet;
        sheet.AddTexEnv(Name("_Cube"), new TexEnv("", "", c.declared, kTexGenDisabled));
        TexEnv* env = sheet.SetTexture(Name("_Cube"), &texture);
        EXPECT_EQ(env->textureID, texture.GetTextureID());
        EXPECT_EQ(env->boundDimension, c.texture);
        if (c.message == nullptr)
            EXPECT_TRUE(CapturedLogs().empty()) << c.declared << " " << c.texture;
        else
        {
            ASSERT_EQ(CapturedLogs().size(), 1u);
            EXPECT_EQ(CapturedLogs()[0].message, c.message);
        }
    }
}

TEST_F(PropertySheetTest, AnExistingScaleOffsetVectorSurvivesAndOffsetsWriteOnlyItsLastTwoComponents)
{
    PropertySheet sheet;
    sheet.SetVectorXYZW(Name("_Detail_ST"), 2, 3, 4, 5);
    // There is no texture entry yet, so this call creates one. It must adopt the 2 and 3 already
    // in the vector as its scale instead of overwriting them with 1.
    sheet.SetTextureOffset(Name("_Detail"), 0.25f, 0.5f);
    ExpectVector(*sheet.FindVector(Name("_Detail_ST")), 2, 3, 0.25f, 0.5f);
    EXPECT_EQ(sheet.FindTexEnv(Name("_Detail"))->GetOffset().x, 0.25f);

    sheet.SetTextureTransformComponent(Name("_Detail"), 1, 7);
    ExpectVector(*sheet.FindVector(Name("_Detail_ST")), 2, 7, 0.25f, 0.5f);
    // The rotation is kept in the environment only; the scale and offset vector has no place for
    // it and must not change.
    sheet.SetTextureRotation(Name("_Detail"), 45);
    ExpectVector(*sheet.FindVector(Name("_Detail_ST")), 2, 7, 0.25f, 0.5f);
    EXPECT_EQ(sheet.FindTexEnv(Name("_Detail"))->GetRotation(), 45);
}

TEST_F(PropertySheetTest, ABuiltinTexelSizeNameIsWrittenIntoTheDevicesBuiltinBlock)
{
    FakeTexture texture(kTexDim2D, 16, 8);
    PropertySheet sheet;
    sheet.SetTexture(Name("_GUIClipTexture"), &texture);
    // The texel size goes to the device block in place of the sheet, so looking for it in the
    // sheet finds nothing. The scale and offset vector is still an ordinary sheet value.
    ExpectVector(m_Device.GetBuiltinParamValues().vectors[73], 1.0f / 16, 1.0f / 8, 16, 8);
    EXPECT_EQ(sheet.FindVector(Name("_GUIClipTexture_TexelSize")), nullptr);

    // With a bare ID there is no texture object to ask, so size, texel size and UV scale are
    // passed in. The texel size is used as given: 0.5 stays 0.5 although 1 / 32 would follow from
    // the width.
    sheet.SetTextureID(Name("_GUIClipTexture"), TextureID(77), 32, 4, 0.5f, 0.25f, 0.5f, 1.0f);
    ExpectVector(m_Device.GetBuiltinParamValues().vectors[73], 0.5f, 0.25f, 32, 4);
    ExpectVector(*sheet.FindVector(Name("_GUIClipTexture_ST")), 0.5f, 1, 0, 0);
    EXPECT_EQ(sheet.FindTexEnv(Name("_GUIClipTexture"))->boundDimension, kTexDim2D);
}

TEST_F(PropertySheetTest, ACopyClonesEnvironmentsWithTheirOwnVectors)
{
    FakeTexture texture(kTexDim2D);
    texture.SetUVScale(0.5f, 0.5f);
    PropertySheet source;
    source.SetFloat(Name("_Cutoff"), 0.3f);
    source.SetTextureWithTransform(Name("_MainTex"), &texture, 2, 2, 0.1f, 0.2f, 0.5f, 0.5f, 0);

    PropertySheet copy(source);
    TexEnv* copied = copy.FindTexEnv(Name("_MainTex"));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, source.FindTexEnv(Name("_MainTex")));
    EXPECT_EQ(copied->textureID, texture.GetTextureID());
    EXPECT_EQ(copied->GetPivot().x, 0.5f);
    EXPECT_EQ(*copy.FindFloat(Name("_Cutoff")), 0.3f);
    // The source's environment and its clone are each registered with the texture. That
    // registration is how a later UV-scale change reaches both sheets.
    EXPECT_EQ(texture.GetTextureUserCount(), 2u);

    // The copy's "_ST" is its own, and the texture reaches both.
    copy.SetTextureOffset(Name("_MainTex"), 0.9f, 0.9f);
    // The source still shows 2 * 0.5 = 1 and its own offset. If the clone shared the source's
    // vector, the 0.9 written through the copy would appear here.
    ExpectVector(*source.FindVector(Name("_MainTex_ST")), 1, 1, 0.1f, 0.2f);
    texture.SetUVScale(1, 1);
    texture.NotifyUVScaleChanged();
    ExpectVector(*source.FindVector(Name("_MainTex_ST")), 2, 2, 0.1f, 0.2f);
    ExpectVector(*copy.FindVector(Name("_MainTex_ST")), 2, 2, 0.9f, 0.9f);
}

TEST_F(PropertySheetTest, LerpBlendsFloatsAndVectorsOfTheFirstSheetAgainstZeroForMissingOnes)
{
    PropertySheet from;
    from.SetFloat(Name("_A"), 0);
    from.SetFloat(Name("_OnlyFrom"), 4);
    from.SetVectorXYZW(Name("_V"), 0, 4, 8, 12);
    from.SetVectorXYZW(Name("_OnlyFromV"), 4, 4, 4, 4);
    from.SetMatrix(Name("_M"), Matrix4x4f());
    PropertySheet to;
    to.SetFloat(Name("_A"), 8);
    to.SetFloat(Name("_OnlyTo"), 100);
    to.SetVectorXYZW(Name("_V"), 4, 4, 4, 4);

    PropertySheet result;
    // At 0.25 each result is three quarters of the first sheet plus one quarter of the second:
    // "_A" is 0 + 2 = 2 and the last component of "_V" is 9 + 1 = 10. "_OnlyFrom" blends towards 0
    // and gives 3. Names found only in the second sheet, and matrices, are left out.
    result.LerpProperties(from, to, 0.25f);
    EXPECT_EQ(*result.FindFloat(Name("_A")), 2.0f);
    EXPECT_EQ(*result.FindFloat(Name("_OnlyFrom")), 3.0f);
    EXPECT_EQ(result.FindFloat(Name("_OnlyTo")), nullptr);
    ExpectVector(*result.FindVector(Name("_V")), 1, 4, 7, 10);
    ExpectVector(*result.FindVector(Name("_OnlyFromV")), 3, 3, 3, 3);
    EXPECT_EQ(result.FindMatrix(Name("_M")), nullptr);
}

TEST_F(PropertySheetTest, LookupsPreferBuiltinsThenTheSheetThenTheGlobalSheet)
{
    PropertySheet& global = Tintwork::GetGlobalProperties();
    const FastPropertyName globalOnly("_LookupGlobalOnly");
    global.SetFloat(globalOnly, 3);
    global.SetVectorXYZW(globalOnly, 1, 2, 3, 4);
    PropertySheet sheet;
    EXPECT_EQ(Tintwork::GetFloatProperty(&sheet, globalOnly), 3);
    sheet.SetFloat(globalOnly, 5);
    EXPECT_EQ(Tintwork::GetFloatProperty(&sheet, globalOnly), 5);
    // The search runs separately for each kind of value: the sheet's float of this name doesn't
    // hide the global vector.
    ExpectVector(Tintwork::GetVectorProperty(&sheet, globalOnly), 1, 2, 3, 4);
    EXPECT_EQ(Tintwork::GetFloatProperty(nullptr, Name("_LookupNowhere")), 0);
    EXPECT_EQ(Tintwork::GetFloatProperty(&sheet, FastPropertyName()), 0);

    // Built-in names read the device block, whatever the sheets hold.
    m_Device.GetBuiltinParamValues().vectors[48].Set(7, 8, 9, 10); // _Time
    sheet.SetVectorXYZW(Name("_Time"), 0, 0, 0, 0);
    ExpectVector(Tintwork::GetVectorProperty(&sheet, Name("_Time")), 7, 8, 9, 10);
    // Asking for a built-in vector as a float gives its first component, here the 7 set in the
    // device block.
    EXPECT_EQ(Tintwork::GetFloatProperty(&sheet, Name("_Time")), 7);
    m_Device.GetBuiltinParamValues().matrices[7].Get(2, 1) = 6; // _Projector
    EXPECT_EQ(Tintwork::GetMatrixProperty(&sheet, Name("_Projector")).Get(2, 1), 6);
    // An invalid name and an unknown one both give a matrix with 1 on the diagonal, whereas a
    // missing float gives 0.
    EXPECT_EQ(Tintwork::GetMatrixProperty(&sheet, FastPropertyName()).Get(3, 3), 1);
    EXPECT_EQ(Tintwork::GetMatrixProperty(&sheet, Name("_LookupNoMatrix")).Get(0, 0), 1);
}

TEST_F(PropertySheetTest, TextureLookupFallsBackThroughTheDefaultNameAndTheGlobalSheet)
{
    TexEnv& white = Tintwork::GetBuiltinTexEnv(0);
    white.SetTexture(TextureID(901), kTexDim2D, nullptr, nullptr);
    PropertySheet sheet;
    // The sheet owns the new environment; the pointer is kept only to compare against. It has no
    // texture so far, so lookups have to go past it.
    TexEnv* own = sheet.AddTexEnv(Name("_LookupTex"), new TexEnv("white", "", kTexDim2D, kTexGenDisabled)).texEnv;

    // No texture of its own: the default name's environment.
    EXPECT_EQ(Tintwork::GetTexEnvForProperty(&sheet, Name("_LookupTex"), kTexDim2D), &white);
    // A cube lookup fits neither: the default cube environment.
    EXPECT_EQ(Tintwork::GetTexEnvForProperty(&sheet, Name("_LookupTex"), kTexDimCUBE), &Tintwork::GetDefaultTexEnv(kTexDimCUBE));

    FakeTexture texture(kTexDim2D);
    sheet.SetTexture(Name("_LookupTex"), &texture);
    // Once the sheet's entry has a texture, it wins over its default name. A lookup for any
    // dimension accepts it too.
    EXPECT_EQ(Tintwork::GetTexEnvForProperty(&sheet, Name("_LookupTex"), kTexDimAny), own);

    const FastPropertyName globalName("_LookupGlobalTex");
    Tintwork::GetGlobalProperties().SetTexture(globalName, &texture);
    EXPECT_EQ(Tintwork::GetTexEnvForProperty(&sheet, globalName, kTexDim2D),
              Tintwork::GetGlobalProperties().FindTexEnv(globalName));
    // A default texture name also works as a property name, without an entry in either sheet.
    EXPECT_EQ(Tintwork::GetTexEnvForProperty(&sheet, Name("white"), kTexDim2D), &white);

    int dimension = 0;
    int texGen = 0;
    Tintwork::QueryTexEnvDimension(&sheet, Name("_LookupTex"), dimension, texGen);
    EXPECT_EQ(dimension, kTexDim2D);
    EXPECT_EQ(texGen, 0);
    // The variables still hold the results of the previous query, so the -1 values prove that an
    // unknown name overwrites both outputs.
    Tintwork::QueryTexEnvDimension(&sheet, Name("_LookupNone"), dimension, texGen);
    EXPECT_EQ(dimension, -1);
    EXPECT_EQ(texGen, -1);

    // The global sheet and the shared white environment outlive this test, while the texture is a
    // local. Both are emptied so that no later lookup finds what this test bound.
    Tintwork::GetGlobalProperties().SetTexture(globalName, nullptr);
    white.SetTexture(TextureID(), kTexDimNone, nullptr, nullptr);
}
