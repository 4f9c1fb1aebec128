/*
 * Checks the values that a freshly constructed GraphicsCapabilities holds, the format and
 * image-effect queries that read them, and the whole-word search of HasExtensionInString. The
 * first test reads a local record and then the global gGraphicsCaps, so a test that fills the
 * global has to put it back afterwards. The query test works on a local record and changes it
 * between checks, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GraphicsCaps.h"

TEST(GraphicsCapabilities, StartsFromConservativeDefaults)
{
    const GraphicsCapabilities caps;
    EXPECT_EQ(caps.shaderCaps, 5);
    EXPECT_EQ(caps.videoMemoryMB, 16.0f);
    EXPECT_EQ(caps.maxLights, 8);
    EXPECT_EQ(caps.maxAnisoLevel, 1);
    EXPECT_EQ(caps.maxTexImageUnits, 1);
    EXPECT_EQ(caps.maxTexCoords, 1);
    EXPECT_EQ(caps.maxTexUnits, 1);
    EXPECT_EQ(caps.maxTextureSize, 256);
    EXPECT_EQ(caps.maxCubeMapSize, 64);
    EXPECT_EQ(caps.maxRenderTextureSize, 128);
    EXPECT_EQ(caps.npotRT, 0);
    EXPECT_TRUE(caps.hasFixedFunction);
    EXPECT_TRUE(caps.hasNativeLightmapDecode);
    EXPECT_FALSE(caps.hasRenderToTexture);
    EXPECT_FALSE(caps.hasFragmentPrograms);
    EXPECT_FALSE(caps.hasMultiSample);
    EXPECT_FALSE(caps.usesBGRAVertexColors);
    EXPECT_TRUE(caps.rendererString.empty());
    EXPECT_EQ(caps.vendorID, 0u);

    // Texture formats 0 to 12 start supported and the later ones do not. Of the render texture
    // formats only kRTFormatDefault starts supported. The streamed index names the failing entry.
    for (int format = 0; format < kTexFormatTotalCount; ++format)
        EXPECT_EQ(caps.supportsTextureFormat[format], format <= 12) << format;
    for (int format = 0; format < kRTFormatCount; ++format)
        EXPECT_EQ(caps.supportsRenderTextureFormat[format], format == kRTFormatDefault) << format;

    // The global record is constructed the same way.
    EXPECT_EQ(gGraphicsCaps.shaderCaps, 5);
    EXPECT_EQ(gGraphicsCaps.videoMemoryMB, 16.0f);
    EXPECT_EQ(gGraphicsCaps.maxRenderTextureSize, 128);
}

TEST(GraphicsCapabilities, FormatQueriesNeedRenderTexturesAndStayInTheTables)
{
    GraphicsCapabilities caps;
    EXPECT_FALSE(caps.SupportsRenderTextureFormat(kRTFormatDefault)); // no render textures yet
    // The table entry for kRTFormatDefault is true from the start, so this flag alone turns the
    // answer from false to true.
    caps.hasRenderToTexture = true;
    EXPECT_TRUE(caps.SupportsRenderTextureFormat(kRTFormatDefault));
    EXPECT_FALSE(caps.SupportsRenderTextureFormat(kRTFormatARGB32));
    // The values lie just below the table, just past its last entry and far outside. The flag is
    // on by now, so a refusal here comes from the range check.
    for (int outside : {-1, int(kRTFormatCount), 1000})
        EXPECT_FALSE(caps.SupportsRenderTextureFormat(outside)) << outside;

    EXPECT_TRUE(caps.SupportsTextureFormat(kTexFormatDXT5));
    EXPECT_FALSE(caps.SupportsTextureFormat(kTexFormatATC_RGBA8));
    for (int outside : {-1, int(kTexFormatTotalCount)})
        EXPECT_FALSE(caps.SupportsTextureFormat(outside)) << outside;

    // hasRenderToTexture was set above, so what is still lacking is npotRT, which starts at 0.
    EXPECT_FALSE(caps.SupportsImageEffects());
    caps.npotRT = 1;
    EXPECT_TRUE(caps.SupportsImageEffects());
}

TEST(HasExtensionInString, MatchesWholeWordsOnly)
{
    const struct
    {
        const char* list;
        const char* name;
        bool found;
    } cases[] = {
        {"GL_ARB_a GL_ARB_b GL_ARB_c", "GL_ARB_a", true},       // first
        {"GL_ARB_a GL_ARB_b GL_ARB_c", "GL_ARB_b", true},       // middle
        {"GL_ARB_a GL_ARB_b GL_ARB_c", "GL_ARB_c", true},       // last
        {"GL_ARB_a", "GL_ARB_a", true},                         // the whole list
        {"GL_ARB_a ", "GL_ARB_a", true},                        // trailing blank
        {"GL_ARB_ab GL_ARB_b", "GL_ARB_a", false},              // prefix of a longer name
        {"xGL_ARB_a GL_ARB_b", "GL_ARB_a", false},              // suffix of a longer name
        {"GL_ARB_ab GL_xARB_a GL_ARB_a", "GL_ARB_a", true},     // found after partial matches
        {"GL_ARB_a_GL_ARB_b", "GL_ARB_b", false},
        {"GL_ARB_a", "", false},                                // empty name
        {"GL_ARB_a GL_ARB_b", "GL_ARB_a GL_ARB_b", false},      // name with a blank
        {"", "GL_ARB_a", false},
        {nullptr, "GL_ARB_a", false},
        {"GL_ARB_a", nullptr, false},
    };
    // The table holds null pointers, so the message puts a readable text in their place.
    for (const auto& c : cases)
        EXPECT_EQ(HasExtensionInString(c.list, c.name), c.found)
            << (c.list ? c.list : "(null)") << " / " << (c.name ? c.name : "(null)");
}
