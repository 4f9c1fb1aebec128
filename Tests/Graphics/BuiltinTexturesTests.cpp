// The built-in textures: sizes, formats, texels, bindings and the default IDs by dimension.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Tests/Graphics/TextureTestSupport.h"

namespace
{
// Runs each test with known device capabilities. The tests change the global capabilities before
// CreateBuiltinTextures, since the textures made depend on them, and TearDown undoes both.
class BuiltinTexturesTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // Saved after the base SetUp, so that TearDown puts back the values the base fixture left.
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.hasCubeMaps = true;
        gGraphicsCaps.has3DTextures = true;
        // With 16-bit alpha off the attenuation ramp is made as Alpha8; the sixteen-bit test turns
        // it on again.
        gGraphicsCaps.supportsTextureFormat[kTexFormatAlpha16] = false;
    }
    void TearDown() override
    {
        // Teardown mirrors SetUp in reverse: the textures go first, while the base fixture is
        // still set up.
        CleanupBuiltinTextures();
        gGraphicsCaps = m_SavedCaps;
        TextureTest::TearDown();
    }

    // The built-in texture whose device ID the environment of `slot` holds.
    Texture2D* TextureOfSlot(int slot)
    {
        // A slot's environment holds just a device ID, so the object is found by comparing that ID
        // with each live texture's. The result is null if none matches.
        const TextureID id = Tintwork::GetBuiltinTexEnv(slot).textureID;
        std::vector<Object*> textures;
        Object::FindAllDerivedObjectPointers(ClassID::Texture2D, &textures);
        for (Object* object : textures)
            if (static_cast<Texture2D*>(object)->GetTextureID() == id)
                return static_cast<Texture2D*>(object);
        return nullptr;
    }

    GraphicsCapabilities m_SavedCaps;
};

// Copies one texel's raw bytes. Rows are GetDataWidth() texels long, so (1, 1) of a 4 wide RGBA32
// texture starts at byte (1 x 4 + 1) x 4 = 20. The position must lie inside the image; for a cube
// map `frame` picks the face.
std::vector<uint8_t> TexelBytes(Texture2D& texture, int x, int y, int frame = 0)
{
    const int bpp = BytesPerPixelOfFormat(texture.GetTextureFormat());
    const uint8_t* p = texture.GetRawImageData(frame) + (size_t(y) * texture.GetDataWidth() + x) * bpp;
    return std::vector<uint8_t>(p, p + bpp);
}
}

TEST_F(BuiltinTexturesTest, TheNamedTexturesHaveTheirSizesFormatsAndTexels)
{
    CreateBuiltinTextures();
    struct Case
    {
        const char* slotName;
        int width, height;
        TextureFormat format;
        std::vector<uint8_t> texel; // at (1, 1)
        bool mipMap;
    };
    // A row's index is its slot number, so the order matters; the name only labels failures.
    const Case cases[] = {
        {"white", 4, 4, kTexFormatRGBA32, {255, 255, 255, 255}, false},
        {"black", 4, 4, kTexFormatRGBA32, {0, 0, 0, 0}, false},
        {"red", 4, 4, kTexFormatRGBA32, {255, 0, 0, 0}, true},
        {"gray", 4, 4, kTexFormatRGBA32, {127, 127, 127, 127}, false},
        {"grey", 4, 4, kTexFormatRGBA32, {127, 127, 127, 127}, false},
        {"grayscaleRamp", 256, 2, kTexFormatRGBA32, {1, 1, 1, 1}, false},
        {"greyscaleRamp", 256, 2, kTexFormatRGBA32, {1, 1, 1, 1}, false},
        {"bump", 4, 4, kTexFormatRGBA32, {127, 127, 255, 127}, false},
        {"lightmap", 4, 4, kTexFormatRGBA32, {0, 0, 0, 0}, false},
        {"korvu_Lightmap", 4, 4, kTexFormatRGBA32, {0, 0, 0, 0}, false},
        {"korvu_LightmapInd", 4, 4, kTexFormatRGBA32, {0, 0, 0, 0}, false},
    };
    for (int slot = 0; slot < 11; slot++)
    {
        const Case& c = cases[slot];
        SCOPED_TRACE(c.slotName);
        Texture2D* texture = TextureOfSlot(slot);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetDataWidth(), c.width);
        EXPECT_EQ(texture->GetDataHeight(), c.height);
        EXPECT_EQ(texture->GetTextureFormat(), c.format);
        EXPECT_EQ(texture->HasMipMap(), c.mipMap);
        EXPECT_EQ(TexelBytes(*texture, 1, 1), c.texel);
        EXPECT_EQ(texture->GetHideFlags(), 13);
        EXPECT_EQ(texture->GetAnisoLevel(), 0);
        EXPECT_TRUE(texture->IsUploaded());
    }
    // Slot 5 is the grey ramp, where the value equals x: 1 at x = 1 above and 200 at x = 200 here.
    Texture2D* ramp = TextureOfSlot(5);
    EXPECT_EQ(TexelBytes(*ramp, 200, 0), (std::vector<uint8_t>{200, 200, 200, 200}));
    EXPECT_EQ(ramp->GetWrapMode(), 1);
    EXPECT_EQ(GetWhiteTexture(), TextureOfSlot(0));
    EXPECT_EQ(GetBlackTextureID(), TextureOfSlot(1)->GetTextureID());
    // The shared slots hold one texture.
    EXPECT_EQ(TextureOfSlot(1), TextureOfSlot(10));
    EXPECT_EQ(TextureOfSlot(3), TextureOfSlot(4));
}

TEST_F(BuiltinTexturesTest, RadialFalloffAndAttenuationRampsAtNamedTexels)
{
    CreateBuiltinTextures();
    Texture2D* falloff = GetRadialFalloffTexture();
    ASSERT_NE(falloff, nullptr);
    EXPECT_EQ(falloff->GetDataWidth(), 64);
    EXPECT_EQ(falloff->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_EQ(falloff->GetWrapMode(), 1);
    // 255 at the centre (32, 32), falling to 0 at distance 32. Halfway out, at distance 16, 191
    // matches 1 - 0.5 x 0.5 = 0.75 of 255.
    EXPECT_EQ(TexelBytes(*falloff, 32, 32)[0], 255);
    EXPECT_EQ(TexelBytes(*falloff, 0, 32)[0], 0);
    EXPECT_EQ(TexelBytes(*falloff, 48, 32)[0], 191);
    EXPECT_EQ(TexelBytes(*falloff, 32, 16)[0], 191);

    Texture2D* attenuation = GetAttenuationTexture();
    ASSERT_NE(attenuation, nullptr);
    EXPECT_EQ(attenuation->GetDataWidth(), 1024);
    EXPECT_EQ(attenuation->GetDataHeight(), 1);
    EXPECT_EQ(attenuation->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_EQ(attenuation->GetWrapMode(), 1);
    // The expected values follow 1 / (1 + 25x) with x = texel / 1024, multiplied from x = 0.64 on
    // by a linear fade that reaches 0 at x = 1.
    EXPECT_EQ(TexelBytes(*attenuation, 0, 0)[0], 255);
    // x = 512 / 1024 = 0.5: 1 / 13.5 of 255 is 18.9.
    EXPECT_EQ(TexelBytes(*attenuation, 512, 0)[0], 19);
    // x = 0.75 lies in the fade: 1 / 19.75 x (1 - 0.11 / 0.36) = 0.0351 -> 9.
    EXPECT_EQ(TexelBytes(*attenuation, 768, 0)[0], 9);
    EXPECT_EQ(TexelBytes(*attenuation, 1023, 0)[0], 0);

    EXPECT_FLOAT_EQ(LightAttenuation(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(LightAttenuation(0.5f), 1.0f / 13.5f);
    // Without the fade 1 / 26 would remain at the end of the range; from 1 on the result must be
    // exactly 0.
    EXPECT_EQ(LightAttenuation(1.0f), 0.0f);
    EXPECT_EQ(LightAttenuation(1.5f), 0.0f);
}

TEST_F(BuiltinTexturesTest, SixteenBitAttenuationOnDevicesThatTakeIt)
{
    // Has to be set before the textures are created, because the format is chosen then.
    gGraphicsCaps.supportsTextureFormat[kTexFormatAlpha16] = true;
    CreateBuiltinTextures();
    Texture2D* attenuation = GetAttenuationTexture();
    ASSERT_NE(attenuation, nullptr);
    EXPECT_EQ(attenuation->GetTextureFormat(), kTexFormatAlpha16);
    uint16_t first, half;
    memcpy(&first, attenuation->GetRawImageData(), 2);
    // Byte 1024 is texel 512 at two bytes each, so x = 0.5 as in the 8-bit test. The value is
    // 65535 / 13.5 = 4854.4, rounded to 4854.
    memcpy(&half, attenuation->GetRawImageData() + 1024, 2);
    EXPECT_EQ(first, 65535);
    EXPECT_EQ(half, uint16_t(65535.0f / 13.5f + 0.5f));
}

TEST_F(BuiltinTexturesTest, EveryDimensionHasItsDefaultID)
{
    CreateBuiltinTextures();
    const TextureID grey2D = GetDefaultTextureIDForDimension(kTexDim2D);
    EXPECT_TRUE(grey2D.IsValid());
    EXPECT_EQ(GetDefaultTextureIDForDimension(kTexDimAny), grey2D);
    EXPECT_TRUE(GetDefaultTextureIDForDimension(kTexDim3D).IsValid());
    EXPECT_TRUE(GetDefaultTextureIDForDimension(kTexDimCUBE).IsValid());
    // Dimensions without a default give an invalid ID, not the 2D grey.
    EXPECT_FALSE(GetDefaultTextureIDForDimension(kTexDimNone).IsValid());
    EXPECT_FALSE(GetDefaultTextureIDForDimension(kTexDim1D).IsValid());
    // The texture environments resolve unbound units through the same IDs.
    for (TextureDimension d : {kTexDim2D, kTexDim3D, kTexDimCUBE, kTexDimAny})
        EXPECT_EQ(Tintwork::GetDefaultTextureIDForDimension(d), GetDefaultTextureIDForDimension(d));

    // The grey 16 x 16 and the one-texel volume and cube.
    EXPECT_NE(m_Device.CountCalls("UploadTexture3D " + std::to_string(GetDefaultTextureIDForDimension(kTexDim3D).m_ID) + " 1 1 1 4 1"), 0);
    EXPECT_NE(m_Device.CountCalls("UploadTextureCube " + std::to_string(GetDefaultTextureIDForDimension(kTexDimCUBE).m_ID) + " 4 1 4 1"), 0);
    std::vector<Object*> cubes;
    Object::FindAllDerivedObjectPointers(ClassID::Cubemap, &cubes);
    // Exactly one cube map may exist, which makes cubes[0] the default one.
    ASSERT_EQ(cubes.size(), 1u);
    Cubemap& cube = *static_cast<Cubemap*>(cubes[0]);
    // The frame argument selects the face. The grey here is 128, unlike the 127 of the "gray"
    // slot.
    for (int face = 0; face < 6; face++)
        EXPECT_EQ(TexelBytes(cube, 0, 0, face), (std::vector<uint8_t>{128, 128, 128, 128}));
    EXPECT_EQ(cube.GetWrapMode(), 1);
}

TEST_F(BuiltinTexturesTest, WithoutCubeMapsOrVolumesThoseDefaultsAreZeroAndASecondCallCreatesNothing)
{
    gGraphicsCaps.hasCubeMaps = false;
    gGraphicsCaps.has3DTextures = false;
    CreateBuiltinTextures();
    EXPECT_FALSE(GetDefaultTextureIDForDimension(kTexDimCUBE).IsValid());
    EXPECT_FALSE(GetDefaultTextureIDForDimension(kTexDim3D).IsValid());
    std::vector<InstanceID> before;
    Object::FindAllDerivedObjects(ClassID::Texture, &before);
    // Fewer than the slots suggest, because several slots share a texture. Nine fits six textures
    // for the eleven slots plus the falloff, the attenuation ramp and the 2D default.
    EXPECT_EQ(before.size(), 9u);
    CreateBuiltinTextures();
    std::vector<InstanceID> after;
    Object::FindAllDerivedObjects(ClassID::Texture, &after);
    // Compares the IDs themselves and not just their number, so textures replaced by new ones with
    // other IDs would fail too.
    EXPECT_EQ(after, before);
}

TEST_F(BuiltinTexturesTest, FillCubemapHandsEachFaceItsDirections)
{
    Cubemap* cube = CreateCubemapObject(kAfterLoadInstantiate);
    m_Objects.push_back(cube);
    ASSERT_TRUE(cube->InitTexture(2, 2, kTexFormatRGBA32, 0));
    // Static, so that the lambda below can use it without a capture; cleared because it keeps its
    // contents if the test runs again in the same process.
    static std::vector<std::array<float, 3>> directions;
    directions.clear();
    FillCubemap(*cube, [](uint8_t* pixel, float x, float y, float z) { directions.push_back({x, y, z}); });
    // One call per pixel: 6 faces x 2 x 2.
    ASSERT_EQ(directions.size(), 24u);
    // Pixel (1, 0) of each face: u = 0, v = -1.
    const std::array<float, 3> expected[6] = {{1, 1, -0.0f}, {-1, 1, 0}, {0, 1, -1}, {0, -1, 1}, {0, 1, 1}, {-0.0f, 1, -1}};
    // Calls come face by face and row by row, so pixel (1, 0) of face 2 is entry 2 x 4 + 1 = 9.
    // The directions are not normalised, and -0.0f compares equal to 0, so the sign of a zero does
    // not matter.
    for (int face = 0; face < 6; face++)
        EXPECT_EQ(directions[face * 4 + 1], expected[face]) << face;
}
