/*
 * Checks how a text asset takes in, stores and serializes its script. Each test gets its assets
 * from a small holder that creates them through the class registry and deletes them at scope end.
 * The first two tests set scripts and compare the stored bytes with the text view, covering
 * embedded zeros and malformed UTF-8. The last one fixes the exact byte layout, then feeds those
 * bytes back through the plain reader in both byte orders and through the checked reader with a
 * generated type tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// A text asset made through the class registry and deleted with it.
struct MadeTextAsset
{
    MadeTextAsset()
    {
        // The flag is shared by all instances, so registration runs once per process however many
        // assets the tests make.
        static bool registered = false;
        if (!registered)
        {
            RegisterAllClasses();
            Object::InitializeClassRegistry();
            registered = true;
        }
        asset = static_cast<TextAsset*>(Object::CreateByClassID(ClassID::TextAsset));
    }
    ~MadeTextAsset() { Object::DeleteObject(asset); }
    TextAsset* operator->() const { return asset; }
    TextAsset* asset;
};
}

TEST(TextAssetTests, TextStopsAtTheFirstZeroWhileBytesKeepEverything)
{
    MadeTextAsset asset;
    ASSERT_NE(asset.asset, nullptr);
    EXPECT_TRUE(asset->GetScript().empty());
    EXPECT_TRUE(asset->GetPathName().empty());
    EXPECT_EQ(asset->GetScriptClassName(), "");

    // The explicit length is needed because construction from a bare literal would end at the zero
    // and give just "ab". The 7 counts two letters, the zero, two letters and the two bytes of é.
    const std::string withZero("ab\0cd\xC3\xA9", 7);
    EXPECT_TRUE(asset->SetScript(withZero));
    EXPECT_EQ(asset->GetScript(), withZero);
    EXPECT_EQ(asset->GetScript().size(), 7u);
    EXPECT_EQ(asset->GetText(), "ab");

    // Invalid text after the zero does not matter to the managed string.
    const std::string invalidAfterZero("ok\0\xFF", 4);
    asset->SetScript(invalidAfterZero);
    EXPECT_EQ(asset->GetScript(), invalidAfterZero);
    EXPECT_EQ(asset->GetText(), "ok");
}

TEST(TextAssetTests, TextTheRuntimeRejectsKeepsOnlyItsLowBytesUnlessAsked)
{
    // Literals such as "a\xFF" "b" are split because a hex escape takes in every hex digit that
    // follows, so an unsplit b would become part of the number.
    const struct
    {
        std::string given;
        bool keepBytes;
        std::string stored;
    } cases[] = {
        {"plain \x7e text", false, "plain \x7e text"},
        {"caf\xC3\xA9 \xE2\x82\xAC", false, "caf\xC3\xA9 \xE2\x82\xAC"},  // valid UTF-8 stays
        {"a\xFF" "b\x7F" "c\x80", false, "abc"},                          // 127 and above go
        {"cut \xE2\x82", false, "cut "},                                  // a sequence cut off at the end
        {"a\xFF" "b", true, "a\xFF" "b"},
        {std::string("z\0\xFE", 3), false, std::string("z\0\xFE", 3)},  // valid up to the zero
    };
    for (const auto& c : cases)
    {
        MadeTextAsset asset;
        EXPECT_TRUE(asset->SetScriptWithFlag(c.given, c.keepBytes));
        EXPECT_EQ(asset->GetScript(), c.stored) << c.given;
    }
    MadeTextAsset asset;
    // C0 AF spells the slash in two bytes where one is enough. Both bytes are above 127, so only x
    // and y remain.
    asset->SetScript("x\xC0\xAFy");  // an over-long encoding is rejected too
    EXPECT_EQ(asset->GetScript(), "xy");
}

TEST(TextAssetTests, ScriptIsStoredBeforeThePathName)
{
    MadeTextAsset written;
    written->SetName("Notes");
    written->SetScriptWithFlag(std::string("he\0lo", 5), true);
    written->SetPathName("p/x");
    // Each string is a four-byte little-endian length, its characters, then zeros up to a multiple
    // of four. "Notes" takes 4 + 5 + 3 = 12 bytes, so the next length starts at offset 12 and the
    // last at 24.
    const std::vector<uint8_t> expected = HexBytes(
        "05 00 00 00 4E 6F 74 65 73 00 00 00"  // m_Name "Notes", 3 padding bytes
        "05 00 00 00 68 65 00 6C 6F 00 00 00"  // m_Script, 3 padding bytes
        "03 00 00 00 70 2F 78 00");            // m_PathName
    std::vector<uint8_t> bytes = WriteFixtureBytes(*written.asset);
    EXPECT_EQ(bytes, expected);

    for (uint32_t options : {0u, uint32_t(kSwapEndianess)})
    {
        std::vector<uint8_t> input = bytes;
        // Only the three lengths are reversed, 05 00 00 00 becoming 00 00 00 05, since single-byte
        // characters have no byte order.
        if (options & kSwapEndianess)
            for (size_t at : {0, 12, 24})
                std::swap(input[at], input[at + 3]), std::swap(input[at + 1], input[at + 2]);
        MadeTextAsset read;
        ASSERT_EQ(ReadFixtureBytes(*read.asset, input, options), int64_t(input.size()));
        EXPECT_STREQ(read->GetName(), "Notes");
        EXPECT_EQ(read->GetScript(), std::string("he\0lo", 5));
        EXPECT_EQ(read->GetPathName(), "p/x");
    }

    TypeTree tree = GenerateFixtureTypeTree(*written.asset, "TextAsset");
    EXPECT_EQ(tree.m_Type, "TextAsset");
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_Script", "m_PathName"}));
    for (const char* field : {"m_Script", "m_PathName"})
    {
        const TypeTree* node = FindTypeTreeNodeByPath(tree, field);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_Type, "string");
        EXPECT_TRUE(node->m_MetaFlag & kHiddenFieldFlag) << field;
    }

    // The checked reader follows a stored tree in which the fields stand in that order.
    MadeTextAsset checked;
    ReadFixtureBytesChecked(*checked.asset, "TextAsset", tree, bytes);
    EXPECT_EQ(checked->GetScript(), std::string("he\0lo", 5));
    EXPECT_EQ(checked->GetPathName(), "p/x");
}
