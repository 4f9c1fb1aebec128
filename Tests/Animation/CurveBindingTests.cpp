/*
 * Checks how an animated property is identified: the string hash and the key hash built from it,
 * and how a material attribute such as "[1]._Color.b" is split into material index, property name,
 * kind and component. The last step packs the parsed parts into one word and reads them back
 * through its accessors.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "Runtime/Animation/CurveBinding.h"
#include "Runtime/Shaders/FastPropertyName.h"

TEST(CurveBinding, KeyHashes)
{
    EXPECT_EQ(ElfHash(""), 0u);
    EXPECT_EQ(ElfHash("a"), 97u);
    // Each character shifts the hash up by 4 bits before it is added: 97 * 16 + 98 = 1650.
    EXPECT_EQ(ElfHash("ab"), 97u * 16u + 98u);
    // Bytes are signed, and the top nibble folds back in.
    EXPECT_EQ(ElfHash("\xE9"), 0x0FFFFF19u);
    EXPECT_LT(ElfHash("a fairly long path/with/several/children"), 0x10000000u);

    // The xor of two empty-string hashes and the class number would be 0 here, so reserved results
    // are replaced by 2.
    EXPECT_EQ(CurveKeyHash("", "", 0), 2u) << "0 marks empty map entries";
    EXPECT_EQ(CurveKeyHash("", "", 1), 2u) << "1 marks deleted map entries";
    EXPECT_EQ(CurveKeyHash("", "", 4), 4u);
    EXPECT_EQ(CurveKeyHash("Arm", "m_LocalPosition", 4), ElfHash("Arm") ^ ElfHash("m_LocalPosition") ^ 4u);
}

TEST(CurveBinding, MaterialAttributes)
{
    // An index prefix takes its leading digits, so "[3x]" is 3, and a number too large is held at
    // INT_MAX. Without a prefix the index is 0. Scale and offset share one four-part value: scale
    // is components 0 and 1, offset 2 and 3.
    struct Case
    {
        const char* attribute;
        bool ok;
        int index;
        const char* name;
        uint32_t kind;
        int component;
    } cases[] = {
        {"_Shininess", true, 0, "_Shininess", kBindMaterialFloat, 0},
        {"_Color.r", true, 0, "_Color", kBindMaterialColor, 0},
        {"_Color.g", true, 0, "_Color", kBindMaterialColor, 1},
        {"_Color.b", true, 0, "_Color", kBindMaterialColor, 2},
        {"_Color.a", true, 0, "_Color", kBindMaterialColor, 3},
        {"_Axis.x", true, 0, "_Axis", kBindMaterialColor, 0},
        {"_Axis.w", true, 0, "_Axis", kBindMaterialColor, 3},
        {"_MainTex.rotation", true, 0, "_MainTex", kBindMaterialTexture, 0},
        {"_MainTex.offset.x", true, 0, "_MainTex", kBindMaterialScaleOffset, 2},
        {"_MainTex.offset.y", true, 0, "_MainTex", kBindMaterialScaleOffset, 3},
        {"_MainTex.scale.x", true, 0, "_MainTex", kBindMaterialScaleOffset, 0},
        {"_MainTex.scale.y", true, 0, "_MainTex", kBindMaterialScaleOffset, 1},
        {"[2]._Color.a", true, 2, "_Color", kBindMaterialColor, 3},
        {"[12]._Glow", true, 12, "_Glow", kBindMaterialFloat, 0},
        {"[3x]._Glow", true, 3, "_Glow", kBindMaterialFloat, 0},
        {"[99999999999999999999999]._Glow", true, INT_MAX, "_Glow", kBindMaterialFloat, 0},
        {"[1]_Color", false, 0, "", 0, 0},
        {"_Color.q", false, 0, "", 0, 0},
        {"_Color.", false, 0, "", 0, 0},
    };
    for (const Case& c : cases)
    {
        // The starting values differ from every expected index and component, so an output that is
        // not written shows up.
        int index = -5;
        std::string name;
        uint32_t kind = 0;
        int component = -1;
        const bool ok = ParseMaterialCurveAttribute(c.attribute, index, name, kind, component);
        // A failed parse promises nothing about the outputs, so they are compared just for the
        // accepted attributes.
        ASSERT_EQ(ok, c.ok) << c.attribute;
        if (!ok)
            continue;
        EXPECT_EQ(index, c.index) << c.attribute;
        EXPECT_EQ(name, c.name) << c.attribute;
        EXPECT_EQ(kind, c.kind) << c.attribute;
        EXPECT_EQ(component, c.component) << c.attribute;
    }

    int index = 0;
    uint32_t kindWord = 0;
    // Kind, component and property name ID share one 32-bit word; the material index is returned
    // separately.
    ASSERT_TRUE(BindMaterialCurveTarget("[1]._Color.b", index, kindWord));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(GetBindingKind(kindWord), kBindMaterialColor);
    EXPECT_EQ(GetBindingComponent(kindWord), 2);
    EXPECT_EQ(GetBindingPropertyNameID(kindWord), FastPropertyName("_Color").index);
}
