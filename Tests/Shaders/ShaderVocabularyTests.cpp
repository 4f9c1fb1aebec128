// Property names, keywords and vertex channel bindings.

#include <gtest/gtest.h>

#include <string>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Fixtures/TransferFixtures.h"

// Checks the tables that turn names into small integers: property names into indices, keywords
// into bit numbers, and vertex channel names into the channel numbers that the binding table maps
// to targets. Built-in names have fixed places, while other names are numbered in the order they
// are first seen. The property and keyword tables outlive a single test, so the property tests
// measure against the count found at the start and the keyword fixture empties its table around
// each test. The binding tests use local tables and share nothing.
TEST(FastPropertyNameTest, BuiltinNamesGetTheirTaggedSlotAndAliasesReportTheCanonicalName)
{
    struct Case
    {
        const char* name;
        uint32_t index;
        const char* reportedName;
    };
    // The top two bits give the kind of value (0x40000000 vector, 0x80000000 matrix, 0xC0000000
    // texture) and the rest is the slot. So korvu_World2Shadow3 is matrix slot 5, three after slot
    // 2, where both spellings of the first shadow matrix land. An alias shares the slot of its
    // canonical name, so GetName cannot return the alias that was passed in.
    const Case cases[] = {
        {"korvu_LightColor0", 0x40000000u, "korvu_LightColor0"},
        {"glstate_light2_position", 0x40000006u, "korvu_LightPosition2"},
        {"glstate_light0_diffuse", 0x40000000u, "korvu_LightColor0"},
        {"glstate_light3_attenuation", 0x4000000Fu, "korvu_LightAtten3"},
        {"_glesFogParams", 0x4000005Au, "_glesFogParams"},
        {"_GUIClipTexture_TexelSize", 0x40000049u, "_GUIClipTexture_TexelSize"},
        {"_WorldToCamera", 0x80000000u, "_WorldToCamera"},
        {"korvu_World2Shadow", 0x80000002u, "_World2Shadow"},
        {"korvu_World2Shadow0", 0x80000002u, "_World2Shadow"},
        {"korvu_World2Shadow3", 0x80000005u, "_World2Shadow3"},
        {"_LightMatrix0", 0x8000000Bu, "_LightMatrix0"},
        {"white", 0xC0000000u, "white"},
        {"korvu_LightmapInd", 0xC000000Au, "korvu_LightmapInd"},
    };
    for (const Case& c : cases)
    {
        FastPropertyName name(c.name);
        // Compared as unsigned bits because the matrix and texture tags set the top bit, which
        // makes the signed index negative.
        EXPECT_EQ(uint32_t(name.index), c.index) << c.name;
        EXPECT_TRUE(name.IsBuiltin()) << c.name;
        EXPECT_STREQ(name.GetName(), c.reportedName) << c.name;
        // A second lookup hits the interned table and gives the same index.
        EXPECT_EQ(FastPropertyName(c.name).index, name.index) << c.name;
    }
}

TEST(FastPropertyNameTest, OrdinaryNamesAreCaseSensitiveAndNumberedInFirstInterningOrder)
{
    // Taken before any name is interned, since other tests in the process may already have added
    // names. The names below must be new to the table, or they would return older indices.
    const int before = GetFastPropertyNameCount();
    FastPropertyName first("_VocabularyTestFirst");
    FastPropertyName again("_VocabularyTestFirst");
    FastPropertyName second("_VocabularyTestSecond");
    FastPropertyName capital("White"); // "white" is built in; case matters

    EXPECT_EQ(first.index, before);
    EXPECT_EQ(again.index, first.index);
    EXPECT_EQ(second.index, first.index + 1);
    EXPECT_EQ(capital.index, first.index + 2);
    EXPECT_FALSE(capital.IsBuiltin());
    // Three new entries from four lookups: the repeated name adds none.
    EXPECT_EQ(GetFastPropertyNameCount(), before + 3);
    EXPECT_STREQ(second.GetName(), "_VocabularyTestSecond");

    FastPropertyName uninitialised;
    // As bits, -1 also carries the texture tag 0xC0000000, so the name lookup must recognise it
    // before treating it as a built-in slot.
    EXPECT_EQ(uninitialised.index, -1);
    EXPECT_STREQ(uninitialised.GetName(), "<noninit>");
    FastPropertyName neverHandedOut;
    // Has no tag bits, so it falls in the ordinary range but far past the count. GetName has to
    // check the bound instead of indexing the table.
    neverHandedOut.index = 0x3FFFFFF0;
    EXPECT_STREQ(neverHandedOut.GetName(), "<noninit>");
}

TEST(FastPropertyNameTest, IsStoredAsItsTextAndReadBackByInterning)
{
    FastPropertyName name("_StoredPropertyName");
    TypeTree tree = GenerateFixtureTypeTree(name, "FastPropertyName");
    // The text is the sole stored field. An index would be useless in a file, because it depends
    // on the order in which a process happened to intern its names.
    ASSERT_EQ(tree.m_Children.size(), 1u);
    EXPECT_EQ(tree.m_Children.front().m_Name, "name");
    EXPECT_EQ(tree.m_Children.front().m_Type, "string");

    std::vector<uint8_t> bytes = WriteFixtureBytes(name);
    // int32 length, the text, padding to 4.
    ASSERT_EQ(bytes.size(), 4u + 20u);
    // The text starts after the 4-byte length and has 19 characters, so one padding byte brings it
    // to 20.
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 4 + 19), "_StoredPropertyName");

    FastPropertyName read;
    EXPECT_EQ(ReadFixtureBytes(read, bytes), int64_t(bytes.size()));
    // Both were interned in the same process, so equal text gives an equal index.
    EXPECT_EQ(read, name);
    FastPropertyName checked;
    ReadFixtureBytesChecked(checked, "FastPropertyName", tree, bytes);
    EXPECT_EQ(checked, name);
}

TEST(BuiltinShaderParamNamesTest, EveryValueSlotInternsToItselfAndNamesBackTheSame)
{
    struct Table
    {
        int count;
        uint32_t tag;
        const char* (*name)(int);
    };
    // Pairs each count and tag with the function that names a slot. A new built-in value needs its
    // name in the matching slot, or the round trip below fails.
    const Table tables[] = {{kShaderVecCount, 0x40000000u, &GetBuiltinVectorParamName},
                            {kShaderMatCount, 0x80000000u, &GetBuiltinShaderMatrixParamName},
                            {kShaderTexEnvCount, 0xC0000000u, &GetBuiltinTexEnvParamName}};
    for (const Table& table : tables)
    {
        for (int slot = 0; slot < table.count; ++slot)
        {
            FastPropertyName name(table.name(slot));
            EXPECT_EQ(uint32_t(name.index), table.tag | uint32_t(slot)) << table.name(slot);
            EXPECT_STREQ(name.GetName(), table.name(slot));
        }
    }
    // These matrices have an index range of their own. _WorldToCamera is a built-in matrix too,
    // yet it is not among them and gives -1.
    EXPECT_EQ(FindBuiltinGLStateMatrixIndex("glstate_matrix_mvp"), 0);
    EXPECT_EQ(FindBuiltinGLStateMatrixIndex("glstate_matrix_texture7"), 14);
    EXPECT_EQ(FindBuiltinGLStateMatrixIndex("_WorldToCamera"), -1);
}

// --- Keywords ----------------------------------------------------------------------------------------

class ShaderKeywordTest : public testing::Test
{
protected:
    // The table is process-wide: each test starts from a fresh one and leaves none behind.
    void SetUp() override { CleanupShaderKeywords(); }
    void TearDown() override { CleanupShaderKeywords(); }
};

TEST_F(ShaderKeywordTest, TheFirstCreateBuildsTheBuiltinTableInItsOrder)
{
    // Nothing is stored until the first Create, which adds all the built-in names before it looks
    // up the one asked for.
    EXPECT_EQ(ShaderKeyword::Count(), 0);
    EXPECT_EQ(ShaderKeyword::Create("SPOT"), 0);
    EXPECT_EQ(ShaderKeyword::Count(), kBuiltinShaderKeywordCount);
    // The order is a contract, because the index is the bit number in a keyword set. LIGHTMAP_ON
    // is at position 13 and so owns bit 13; moving an entry would change the meaning of existing
    // masks.
    const char* builtins[] = {"SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT", "POINT_COOKIE", "SHADOWS_OFF",
                              "SHADOWS_DEPTH", "SHADOWS_SCREEN", "SHADOWS_CUBE", "SHADOWS_SOFT",
                              "SHADOWS_SPLIT_SPHERES", "SHADOWS_NATIVE", "LIGHTMAP_OFF", "LIGHTMAP_ON",
                              "VERTEXLIGHT_ON", "SOFTPARTICLES_ON"};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ShaderKeyword::Create(builtins[i]), i) << builtins[i];
    // Case matters: a different keyword.
    EXPECT_EQ(ShaderKeyword::Create("spot"), 16);
    EXPECT_EQ(ShaderKeyword::Create("spot"), 16);
}

TEST_F(ShaderKeywordTest, KeywordsPastThe31stShareIndex31AndAreNeverStored)
{
    // The first call also builds the 16 built-in keywords, so new names start at 16. These 15 fill
    // indices 16 to 30.
    for (int i = 16; i < 31; ++i)
        EXPECT_EQ(ShaderKeyword::Create(Format("KEYWORD_%d", i)), i);
    EXPECT_EQ(ShaderKeyword::Count(), 31);
    EXPECT_EQ(ShaderKeyword::Create("ONE_TOO_MANY"), 31);
    EXPECT_EQ(ShaderKeyword::Create("TWO_TOO_MANY"), 31);
    EXPECT_EQ(ShaderKeyword::Count(), 31);
    // Create answers 31 for an overflowing name, but Find shows that it was not stored. Such
    // keywords share one bit and cannot be switched separately.
    EXPECT_EQ(ShaderKeyword::Find("ONE_TOO_MANY"), -1);
    EXPECT_EQ(ShaderKeyword::Find("TWO_TOO_MANY"), -1);
    // Known names still answer.
    EXPECT_EQ(ShaderKeyword::Create("KEYWORD_30"), 30);
}

TEST_F(ShaderKeywordTest, TheGlobalSetSwitchesBitsModulo32)
{
    // A reference to the global set itself, so the calls below show through it and the assignments
    // reset the real state.
    ShaderKeywordSet& set = GetGlobalShaderKeywordSet();
    set = 0;
    EnableGlobalShaderKeyword(ShaderKeyword::Create("LIGHTMAP_ON"));
    EnableGlobalShaderKeyword(33);
    // LIGHTMAP_ON sets bit 13, and 33 modulo 32 sets bit 1.
    EXPECT_EQ(set, (1u << 13) | (1u << 1));
    EXPECT_TRUE(IsShaderKeywordEnabled(set, 13));
    DisableGlobalShaderKeyword(13);
    EXPECT_EQ(set, 1u << 1);
    set = 0;
}

// --- Channels and bindings --------------------------------------------------------------------------------

TEST(ShaderChannelTest, NamesMatchAfterUpperCasingAsciiLetters)
{
    struct Case
    {
        const char* name;
        int channel;
    };
    // Names are matched whole: a trailing space is not trimmed. There are two texture coordinate
    // channels, 3 and 4, so "TEXCOORD2" finds nothing.
    const Case cases[] = {{"VERTEX", 0}, {"normal", 1}, {"Color", 2}, {"texcoord", 3}, {"texcoord1", 4},
                          {"Tangent", 5}, {"TEXCOORD2", -1}, {"", -1}, {"VERTEX ", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(GetShaderChannelFromName(c.name), c.channel) << c.name;
}

TEST(ChannelBindingsTest, DefaultnessFollowsEachSourcesDefaultTarget)
{
    Tintwork::ChannelBindings bindings;
    EXPECT_TRUE(bindings.IsDefault());
    bindings.Bind(kShaderChannelNormal, kVertexCompNormal);
    EXPECT_TRUE(bindings.IsDefault());
    bindings.Bind(kShaderChannelTangent, kVertexCompTexCoord0);
    EXPECT_FALSE(bindings.IsDefault());
    // The two masks number different things. Bit 5 here is the target kVertexCompTexCoord0, while
    // bit 5 in the source mask is the tangent channel.
    EXPECT_EQ(bindings.GetTargetMask(), (1u << 3) | (1u << 5));
    EXPECT_EQ(bindings.GetSourceMask(), (1u << 1) | (1u << 5));

    bindings.Unbind(kVertexCompTexCoord0);
    EXPECT_TRUE(bindings.IsDefault());
    EXPECT_EQ(bindings.GetSourceForTarget(kVertexCompTexCoord0), -1);
    EXPECT_EQ(bindings.GetTargetMask(), 1u << 3);
    // The source mask keeps what was once bound.
    EXPECT_EQ(bindings.GetSourceMask(), (1u << 1) | (1u << 5));

    // Tangent's default target is texture coordinate set 2.
    bindings.Bind(kShaderChannelTangent, kVertexCompTexCoord0 + 2);
    EXPECT_TRUE(bindings.IsDefault());

    // Out-of-range arguments change nothing.
    bindings.Bind(6, 1);
    // The source is valid here and the target is one past the end, so this checks the target's
    // bound alone.
    bindings.Bind(0, kVertexCompCount);
    bindings.Unbind(-1);
    EXPECT_TRUE(bindings.IsDefault());
    EXPECT_EQ(bindings.GetTargetMask(), (1u << 3) | (1u << 7));
}

TEST(ChannelBindingsTest, MergeCopiesTheOtherTablesBoundTargetsOnly)
{
    Tintwork::ChannelBindings pass;
    pass.Bind(kShaderChannelVertex, kVertexCompVertex);
    pass.Bind(kShaderChannelColor, kVertexCompColor);
    Tintwork::ChannelBindings program;
    program.Bind(kShaderChannelTexCoord1, kVertexCompAttrib0);

    // Targets that the program leaves unbound keep the pass's sources. Copying the whole table
    // would lose the vertex and color bindings.
    pass.Merge(program);
    EXPECT_EQ(pass.GetSourceForTarget(kVertexCompVertex), kShaderChannelVertex);
    EXPECT_EQ(pass.GetSourceForTarget(kVertexCompColor), kShaderChannelColor);
    EXPECT_EQ(pass.GetSourceForTarget(kVertexCompAttrib0), kShaderChannelTexCoord1);
    // The union of both source masks: vertex 0 and color 2 from the pass, texcoord1 4 from the
    // program.
    EXPECT_EQ(pass.GetSourceMask(), (1u << 0) | (1u << 2) | (1u << 4));
    EXPECT_FALSE(pass.IsDefault());
}
