// Small routines that other subsystems use: the colour product of terrain and tree tints, the type
// tree generator's starting state, and what the shader system's shutdown clears.

#include <gtest/gtest.h>

#include <cstdlib>

#include "External/tintwork/Library/ParsedShader.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeGenerator.h"
#include "Runtime/Shaders/FastPropertyName.h"

TEST(MultiplyColorRGBA32Test, EachChannelIsTheProductDividedBy255RoundedDown)
{
    struct Case
    {
        uint8_t x, y, product;
    };
    const Case cases[] = {{255, 255, 255}, {255, 77, 77}, {0, 200, 0}, {128, 128, 64}, {200, 100, 78}, {254, 1, 0}, {1, 1, 0}, {255, 0, 0}};
    for (const Case& c : cases)
    {
        // The case's channel in each position, the other channels fixed, and the arguments both ways.
        for (int channel = 0; channel < 4; ++channel)
        {
            uint8_t xs[4] = {10, 20, 30, 40}, ys[4] = {255, 255, 255, 255};
            xs[channel] = c.x;
            ys[channel] = c.y;
            const Color32 x(xs[0], xs[1], xs[2], xs[3]), y(ys[0], ys[1], ys[2], ys[3]);
            for (const Color32& product : {MultiplyColorRGBA32(x, y), MultiplyColorRGBA32(y, x)})
            {
                const uint8_t got[4] = {product.r, product.g, product.b, product.a};
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(got[i], i == channel ? c.product : xs[i]) << int(c.x) << " x " << int(c.y) << " channel " << channel;
            }
        }
    }
}

namespace
{
struct Record
{
    int32_t before;
    int32_t inside;
    int32_t last;
};
}

TEST(TypeTreeGeneratorStartTest, TheFirstNodeIsTheRootAndOffsetsAreRecordedOnlyInsideTheObject)
{
    // The described object starts at "inside": "before" lies before it, "last" 4 bytes into it.
    struct Case
    {
        const char* what;
        bool withAddress;
        size_t size;
        int insideOffset;
        int lastOffset;
    };
    const Case cases[] = {
        {"both fields inside", true, 8, 0, 4},
        {"the last field at the end", true, 4, 0, -1},
        {"size 0", true, 0, -1, -1},
        {"no object address", false, 8, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Record record{};
        TypeTree tree;
        TypeTreeGenerator generator(tree, 0, c.withAddress ? &record.inside : nullptr, c.size);
        generator.BeginTransfer("Base", "Record", &record.inside, 0);
        generator.Transfer(record.before, "before");
        generator.Transfer(record.inside, "inside");
        generator.Transfer(record.last, "last");
        generator.EndTransfer();

        EXPECT_EQ(tree.m_Name, "Base");
        EXPECT_EQ(tree.m_Father, nullptr);
        EXPECT_EQ(tree.m_Index, 0);
        ASSERT_EQ(tree.m_Children.size(), 3u);
        auto child = tree.m_Children.begin();
        EXPECT_EQ(child->m_Index, 1);
        EXPECT_EQ(child->m_ByteOffset, -1);
        ++child;
        EXPECT_EQ(child->m_ByteOffset, c.insideOffset);
        ++child;
        EXPECT_EQ(child->m_Index, 3);
        EXPECT_EQ(child->m_ByteOffset, c.lastOffset);
    }
}

TEST(ShaderSystemShutdownTest, ShutdownForgetsTheTagsNamesAndKeywords)
{
    // In a child process: the shutdown renumbers the property names the rest of this program holds.
    EXPECT_EXIT(
        {
            Tintwork::InitShaderSystem();
            const int queue = Tintwork::RegisterShaderTag("Queue");
            const int opaque = Tintwork::RegisterShaderTag("Opaque");
            FastPropertyName grab("_GrabTexture");
            bool ok = Tintwork::GetShaderTagName(opaque) == "Opaque" && grab.IsValid() && GetFastPropertyNameCount() > 0;
            Tintwork::ShutdownShaderSystem();
            ok = ok && Tintwork::GetShaderTagName(queue) == "<unknown tag>" && Tintwork::GetShaderTagName(opaque) == "<unknown tag>";
            ok = ok && GetFastPropertyNameCount() == 0;
            // Numbering starts again.
            ok = ok && Tintwork::RegisterShaderTag("Transparent") == 0;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
