// The splat database: alpha textures per layer count, weights in and out, the resolution setters,
// the base map blended from the layers, and the pass and base-map materials made from it.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/SplatMaterials.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Terrain/TerrainTestSupport.h"

namespace
{
// These names are the keys of the lookup: InstallShaders registers each shader in the mapper under
// its name, and the tests find the same shader again in m_Shaders.
const char kFirstPassName[] = "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass";
const char kAddPassName[] = "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass";

// Builds the text of both pass shaders. They declare the same properties and differ only in name
// and tags, so a difference in how the passes are set up comes from the "SplatCount" and "Queue"
// tags pasted into the SubShader.
std::string SplatShaderText(const char* name, const char* tags)
{
    return std::string("Shader \"") + name +
           "\" {\n"
           "Properties {\n"
           "  _Control (\"Control\", 2D) = \"red\" {}\n"
           "  _Splat0 (\"Layer 0\", 2D) = \"white\" {}\n"
           "  _Splat1 (\"Layer 1\", 2D) = \"white\" {}\n"
           "  _Splat2 (\"Layer 2\", 2D) = \"white\" {}\n"
           "  _Splat3 (\"Layer 3\", 2D) = \"white\" {}\n"
           "  _MainTex (\"Base\", 2D) = \"white\" {}\n"
           "}\n"
           "SubShader { Tags { " +
           tags + " } Pass { } }\n}\n";
}

// Gives each test a terrain of its own on a recording device. Tests change the layers through
// Splats(), then read the results back as pixels or through materials. Objects made by hand go
// through Keep; textures and materials the terrain code makes are swept up in TearDown.
class SplatDatabaseTest : public TerrainTest
{
protected:
    // Textures are uploaded and shaders parsed for a device.
    void SetUp() override
    {
        // The device is set before the terrain is made, so a texture created by the terrain data
        // already finds it.
        TerrainTest::SetUp();
        SetGfxDevice(&m_Device);
        m_Data = &MakeTerrain();
        // The terrain is 150 units wide and long, which fixes the tile counts expected below: a
        // tile size of 15 repeats 150 / 15 = 10 times, one of 30 repeats 5 times.
        m_Data->GetHeightmap().SetSize(Vector3f(150.0f, 600.0f, 150.0f));
    }
    void TearDown() override
    {
        // Emptied first, so nothing that runs later in the teardown reaches the mapper through its
        // slot.
        SetManagerSlot(kScriptMapperSlot, nullptr);
        TerrainTest::TearDown();
        // Alpha textures are assets of their own, which the terrain data leaves; materials and
        // shaders made on the way; the error shader whose passes hold this device's state.
        for (int classID : {int(ClassID::Material), int(ClassID::Shader), int(ClassID::Texture2D)})
        {
            // The objects are collected into a list before the first is deleted, so the search
            // does not run over a set that is shrinking. Materials go before the shaders and
            // textures they refer to.
            std::vector<Object*> left;
            Object::FindAllDerivedObjectPointers(classID, &left);
            for (Object* object : left)
                Object::DeleteObject(object);
        }
        // Has to happen while the device is still set, because the state held by the passes
        // belongs to it.
        DiscardErrorShader();
        // m_Device is a member and dies with the fixture; clearing the global pointer keeps the
        // next test from using a destroyed device.
        SetGfxDevice(nullptr);
    }

    template<class T>
    T* Keep(T* object)
    {
        // The instance ID is recorded, not the pointer: after a test has deleted the object, an ID
        // can still be looked up and gives null, while a pointer would dangle.
        m_Objects.push_back(object->GetInstanceID());
        return object;
    }

    // Goes through m_Data on each call, so it must not be used once a test has deleted the terrain
    // and set m_Data to null.
    SplatDatabase& Splats() { return m_Data->GetSplatDatabase(); }

    // A size x size RGBA32 texture whose texel (x, y) is (16 x, 16 y, 7, 255).
    Texture2D* GradientTexture(int size = 16)
    {
        // Size may be at most 16: the largest channel value is then 16 * 15 = 240, while a 17th
        // column would give 256 and wrap to 0 in a byte. The texture has no mip levels; a test
        // that needs them initialises it again.
        Texture2D* texture = Keep(static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D)));
        texture->InitTexture(size, size, kTexFormatRGBA32, 0);
        std::vector<Color32> pixels(size_t(size * size));
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                pixels[size_t(y * size + x)] = Color32(uint8_t(16 * x), uint8_t(16 * y), 7, 255);
        texture->SetPixels32(0, pixels.data());
        return texture;
    }

    // All layers share the one texture and keep the default tiling. Without a texture they count
    // as white, which is enough for tests that look only at weights and counts, though blending
    // the base map then logs an error.
    std::vector<SplatPrototype> Layers(int count, Texture2D* texture = nullptr)
    {
        std::vector<SplatPrototype> layers(static_cast<size_t>(count));
        for (SplatPrototype& layer : layers)
            layer.texture = texture;
        return layers;
    }

    std::vector<Color32> BaseMapPixels()
    {
        // Reads level 0 row by row, so pixel (column, row) is at row * width + column. The base
        // map is taken as it stands; nothing here recomputes a dirty one.
        Texture2D* base = Splats().GetBasemap();
        std::vector<Color32> pixels(size_t(base->GetDataWidth() * base->GetDataHeight()));
        base->GetPixels32(0, pixels.data());
        return pixels;
    }

    std::vector<Color32> AlphaPixels(int index)
    {
        // The channels r, g, b and a of texture k are the weights of layers 4k to 4k + 3. The
        // index must be in range, since GetAlphamapTexture gives null outside it and the result is
        // used at once.
        Texture2D* texture = Splats().GetAlphamapTexture(index);
        std::vector<Color32> pixels(size_t(texture->GetDataWidth() * texture->GetDataHeight()));
        texture->GetPixels32(0, pixels.data());
        return pixels;
    }

    // Registers the three terrain shaders under their names; the first pass takes the given tags.
    void InstallShaders(const char* firstPassTags = "\"SplatCount\" = \"4\"")
    {
        // Each call makes a new mapper and puts it in the slot, so a test may call this again to
        // start from undamaged shaders.
        ScriptMapper* mapper = Keep(static_cast<ScriptMapper*>(Object::CreateByClassID(ClassID::ScriptMapper)));
        SetManagerSlot(kScriptMapperSlot, mapper);
        // The add pass has a queue tag of its own, so the expected queue of an added pass must be
        // worked out from the add shader and not from the first one.
        const std::pair<std::string, std::string> shaders[] = {
            {"Diffuse", "Shader \"Diffuse\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } SubShader { Pass { } } }"},
            {kFirstPassName, SplatShaderText(kFirstPassName, firstPassTags)},
            {kAddPassName, SplatShaderText(kAddPassName, "\"SplatCount\" = \"4\" \"Queue\" = \"Geometry-99\"")},
        };
        for (const auto& [name, text] : shaders)
        {
            Shader* shader = Keep(static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader)));
            // The script is set between Reset and AfterLoad, so the shader has its text when it is
            // loaded.
            shader->Reset();
            shader->SetScript(text);
            shader->AfterLoad(kAfterLoadInstantiate);
            mapper->AddShader(shader, name);
            // A second call replaces the entries, so the map holds the shaders of the latest
            // installation. Tests compare these pointers with the shader a material uses.
            m_Shaders[name] = shader;
        }
    }

    RecordingGfxDevice m_Device;
    TerrainData* m_Data = nullptr;
    std::map<std::string, Shader*> m_Shaders;
};

// Interned on first use: the name table may not exist yet while statics are initialised.
FastPropertyName Property(const std::string& name)
{
    return FastPropertyName(name.c_str());
}
FastPropertyName Splat(int index)
{
    // Splat(2) is the property "_Splat2". The index is the layer's place within its pass, 0 to 3,
    // not its number in the terrain.
    return Property("_Splat" + std::to_string(index));
}
} // namespace

// With no layers there is nothing to blend and no weights to bind, yet the terrain must still be
// drawn: the first pass falls back to the base map in _MainTex.
TEST_F(SplatDatabaseTest, WithoutLayersTheBaseMapIsWhiteAndOnePassDrawsIt)
{
    InstallShaders();
    // Setting the resolution is enough to create the base map; no layers have to be set first.
    Splats().SetBaseMapResolution(32);
    ASSERT_NE(Splats().GetBasemap(), nullptr);
    // Alpha is 255 here, unlike in a base map blended from layers, where it is 0.
    for (const Color32& pixel : BaseMapPixels())
        ASSERT_EQ(pixel, Color32(255, 255, 255, 255));
    EXPECT_FALSE(Splats().GetBasemapDirty());

    SplatMaterials materials(m_Data);
    int passes = 0;
    Material* const* pass = materials.GetSplatMaterials(passes);
    ASSERT_EQ(passes, 1);
    EXPECT_EQ(pass[0]->GetShader(), m_Shaders[kFirstPassName]);
    EXPECT_EQ(pass[0]->GetTexture(Property("_Control")), nullptr);
    EXPECT_EQ(pass[0]->GetTexture(Property("_MainTex")), Splats().GetBasemap());
    EXPECT_EQ(pass[0]->GetHideFlags(), 13);
}

// One alpha texture and one pass serve four layers, so both counts are the layer count divided by
// 4 and rounded up. Zero layers is the exception, with no alpha texture but still one pass.
TEST_F(SplatDatabaseTest, AlphaTexturesAndPassesFollowTheLayerCount)
{
    InstallShaders();
    Texture2D* texture = GradientTexture();
    struct Case
    {
        int layers;
        int alphaTextures;
        int passes;
    };
    // The counts sit on both sides of each step: 4 layers fit one texture, 5 need two, 8 fit two,
    // 9 need three. The last case drops from 9 to 0 and so also covers shrinking on the same
    // database.
    const Case cases[] = {{1, 1, 1}, {4, 1, 1}, {5, 2, 2}, {8, 2, 2}, {9, 3, 3}, {0, 0, 1}};
    Splats().SetAlphamapResolution(16);
    Splats().SetBaseMapResolution(16);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layers);
        ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(c.layers, texture)));
        ASSERT_EQ(Splats().GetAlphaTextureCount(), c.alphaTextures);
        for (int k = 0; k < c.alphaTextures; k++)
        {
            Texture2D* alpha = Splats().GetAlphamapTexture(k);
            ASSERT_NE(alpha, nullptr);
            EXPECT_EQ(alpha->GetDataWidth(), 16);
            EXPECT_EQ(alpha->GetTextureFormat(), kTexFormatARGB32);
            EXPECT_TRUE(alpha->HasMipMap());
            EXPECT_EQ(alpha->GetWrapMode(), kTexWrapClamp);
            EXPECT_EQ(std::string(alpha->GetName()), "SplatAlpha " + std::to_string(k));
        }

        SplatMaterials materials(m_Data);
        int passes = 0;
        Material* const* pass = materials.GetSplatMaterials(passes);
        ASSERT_EQ(passes, c.passes);
        for (int p = 0; p < passes; p++)
        {
            // Only pass 0 uses the first-pass shader; later passes add their layers with the
            // add-pass shader.
            Shader* shader = m_Shaders[p == 0 ? kFirstPassName : kAddPassName];
            EXPECT_EQ(pass[p]->GetShader(), shader);
            EXPECT_TRUE(pass[p]->HasCustomRenderQueue());
            // The pass number is added to the shader's own queue, so add passes that share a
            // shader still get different queues. With nine layers, passes 1 and 2 get the add
            // shader's queue plus 1 and plus 2.
            EXPECT_EQ(pass[p]->GetRenderQueue(), shader->GetRenderQueue() + p);
            // Holds for zero layers too: index 0 is then out of range and gives null, and _Control
            // is null as well.
            EXPECT_EQ(pass[p]->GetTexture(Property("_Control")), Splats().GetAlphamapTexture(p));
        }
    }
}

// Six layers need two textures. Only the red channel of the first starts at 255, so the weights of
// each pixel add up to 1 from the start.
TEST_F(SplatDatabaseTest, TheFirstAlphaTextureGivesLayerZeroFullWeight)
{
    Splats().SetAlphamapResolution(16);
    ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(6)));
    for (const Color32& pixel : AlphaPixels(0))
        ASSERT_EQ(pixel, Color32(255, 0, 0, 0));
    for (const Color32& pixel : AlphaPixels(1))
        ASSERT_EQ(pixel, Color32(0, 0, 0, 0));
}

// Layer 4 is the only layer of the second pass and lands in _Splat0. The slots for layers 5 to 7
// have no layer and must be left untouched.
TEST_F(SplatDatabaseTest, TheSecondPassOfFiveLayersSetsOnlyItsFirstLayer)
{
    InstallShaders();
    // Three separate textures, because the checks compare pointers: each must show by itself which
    // texture was bound.
    Texture2D* first = GradientTexture();
    Texture2D* fifth = GradientTexture(8);
    Texture2D* sentinel = GradientTexture(4);
    std::vector<SplatPrototype> layers = Layers(5, first);
    layers[4].texture = fifth;
    // Scale is terrain size over tile size, 150 / 30 = 5 and 150 / 10 = 15. Offset is tile offset
    // over tile size, 15 / 30 = 0.5 and 3 / 10 = 0.3.
    layers[4].tileSize = Vector2f(30.0f, 10.0f);
    layers[4].tileOffset = Vector2f(15.0f, 3.0f);
    Splats().SetAlphamapResolution(16);
    Splats().SetBaseMapResolution(16);
    ASSERT_TRUE(Splats().SetSplatPrototypes(layers));

    SplatMaterials materials(m_Data);
    int passes = 0;
    Material* second = materials.GetSplatMaterials(passes)[1];
    ASSERT_EQ(passes, 2);
    // The sentinels go into the three unused slots after the first setup. If the next call wrote
    // to these slots, even with null, the sentinel would be gone.
    for (int i = 1; i < 4; i++)
        second->SetTexture(Splat(i), sentinel);
    // Sets the existing materials up again instead of making new ones, which is why the pointer in
    // second may still be used below.
    materials.GetSplatMaterials(passes);
    EXPECT_EQ(second->GetTexture(Splat(0)), fifth);
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(second->GetTexture(Splat(i)), sentinel);
    EXPECT_EQ(second->GetTextureScale(Splat(0)), Vector2f(5.0f, 15.0f));
    EXPECT_NEAR(second->GetTextureOffset(Splat(0)).x, 0.5f, 1e-6f);
    EXPECT_NEAR(second->GetTextureOffset(Splat(0)).y, 0.3f, 1e-6f);
}

// The first-pass shader is used for splatting only if its tags promise four splats a pass. Here
// the "SplatCount" tag is absent, so six layers, which would need two passes, are drawn as one
// pass with the base map.
TEST_F(SplatDatabaseTest, AShaderWithoutFourSplatsAPassDrawsOnlyTheBaseMap)
{
    InstallShaders("\"Queue\" = \"Geometry\"");
    ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(6, GradientTexture())));
    SplatMaterials materials(m_Data);
    int passes = 0;
    Material* first = materials.GetSplatMaterials(passes)[0];
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(first->GetTexture(Property("_MainTex")), Splats().GetBasemap());
    EXPECT_EQ(first->GetTexture(Property("_Control")), nullptr);
    EXPECT_EQ(first->GetTexture(Splat(0)), nullptr);
}

// The base map material is cached between calls, but only while it still has its texture;
// otherwise it is deleted and a new one is made.
TEST_F(SplatDatabaseTest, TheBaseMapMaterialIsRemadeWhenItLostItsTexture)
{
    InstallShaders();
    Splats().SetBaseMapResolution(16);
    SplatMaterials materials(m_Data);
    Material* material = materials.GetBasemapMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetShader(), m_Shaders["Diffuse"]);
    EXPECT_EQ(material->GetTexture(Property("_MainTex")), Splats().GetBasemap());
    EXPECT_EQ(materials.GetBasemapMaterial(), material);

    // Taken before the material is replaced: afterwards the pointer is dead, and only the ID can
    // show that the object was deleted.
    const InstanceID oldID = material->GetInstanceID();
    material->SetTexture(Property("_MainTex"), nullptr);
    Material* remade = materials.GetBasemapMaterial();
    EXPECT_EQ(Object::FindByInstanceID(oldID), nullptr);
    EXPECT_EQ(remade->GetTexture(Property("_MainTex")), Splats().GetBasemap());

    int passes = 0;
    const InstanceID passID = materials.GetSplatMaterials(passes)[0]->GetInstanceID();
    const InstanceID baseID = remade->GetInstanceID();
    // Cleanup must delete the pass materials as well as the base map material. Both IDs are read
    // beforehand for the same reason as above.
    materials.Cleanup();
    EXPECT_EQ(Object::FindByInstanceID(passID), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(baseID), nullptr);
}

// Ten repeats over 160 pixels leave 16 pixels a repeat, exactly one per texel of the 16 x 16
// gradient. The expected colours can therefore be computed without any filtering between texels.
TEST_F(SplatDatabaseTest, ALayerTiledTenTimesRepeatsTenTimesAcrossTheBaseMap)
{
    std::vector<SplatPrototype> layers = Layers(1, GradientTexture());
    layers[0].tileSize = Vector2f(15.0f, 15.0f);
    Splats().SetAlphamapResolution(16);
    Splats().SetBaseMapResolution(160);
    ASSERT_TRUE(Splats().SetSplatPrototypes(layers));
    const std::vector<Color32> base = BaseMapPixels();
    ASSERT_EQ(base.size(), 160u * 160u);
    // Full weight scales each channel by 255 / 256; the alpha byte stays empty.
    auto weighted = [](int v) { return uint8_t((v * 255) >> 8); };
    // Pixel column 17 shows texel 17 % 16 = 1, whose red is 16; weighted, that is 16 * 255 >> 8 =
    // 15. The largest value, 240, becomes 239.
    for (int row = 0; row < 160; row++)
        for (int column = 0; column < 160; column++)
        {
            const Color32 expected(weighted(16 * (column % 16)), weighted(16 * (row % 16)), weighted(7), 0);
            ASSERT_EQ(base[size_t(row * 160 + column)], expected) << column << ", " << row;
        }
}

// A bad layer texture does not make SetSplatPrototypes fail. It logs an error and blends a fixed
// colour: white for null, giving 255 * 255 >> 8 = 254, and black for a texture whose pixels cannot
// be read.
TEST_F(SplatDatabaseTest, MissingAndUnreadableLayerTexturesCountAsWhiteAndBlack)
{
    // Created but never given a size or pixels, so there is nothing to read from it.
    Texture2D* empty = Keep(static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D)));
    struct Case
    {
        Texture2D* texture;
        const char* message;
        Color32 pixel;
    };
    const Case cases[] = {
        {nullptr, "Terrain splat 0 is null.", Color32(254, 254, 254, 0)},
        {empty, "Failed to get pixels of splat texture", Color32(0, 0, 0, 0)},
    };
    Splats().SetAlphamapResolution(16);
    Splats().SetBaseMapResolution(16);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Must exist before the layers are set, because the setter itself blends the base map and
        // logs while doing so.
        SourcedLogCapture log;
        ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(1, c.texture)));
        const SourcedLogCapture::Entry* entry = log.Find(c.message);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->instanceID, m_Data->GetInstanceID());
        EXPECT_EQ(entry->file, "Runtime/Terrain/SplatDatabase");
        for (const Color32& pixel : BaseMapPixels())
            ASSERT_EQ(pixel, c.pixel);
    }
}

// Tile sizes from scripts: none of them may leave the fixed-point arithmetic undefined or divide by 0.
TEST_F(SplatDatabaseTest, ExtremeTileSizesGiveADefinedBaseMap)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        Vector2f tileSize;
        Vector2f tileOffset;
        bool uniform; // every base-map pixel the same
    };
    // Uniform cases stretch the texture until the map stays within one texel: 150 / 19200 is 1/128
    // of a repeat, or 16 / 128 = 0.125 texel across the whole map. The others repeat 10 times
    // backwards, have no valid number, or repeat about 1.5e32 times, far beyond any integer. For
    // these only a finished base map is required, not its colours.
    const Case cases[] = {
        {Vector2f(0.0f, 0.0f), Vector2f(0.0f, 0.0f), true},
        {Vector2f(0.0f, 0.0f), Vector2f(3.0f, 3.0f), true},
        {Vector2f(19200.0f, 19200.0f), Vector2f(0.0f, 0.0f), true},
        {Vector2f(1e30f, 1e30f), Vector2f(1e30f, -1e30f), true},
        {Vector2f(infinity, infinity), Vector2f(0.0f, 0.0f), true},
        {Vector2f(-15.0f, -15.0f), Vector2f(-1.0f, 2.0f), false},
        {Vector2f(nan, 15.0f), Vector2f(nan, nan), false},
        {Vector2f(1e-30f, 1e-30f), Vector2f(1e30f, 1e30f), false},
    };
    Texture2D* texture = GradientTexture();
    // GradientTexture makes no mip levels, so the texture is initialised again with them. Its
    // pixels are then filled in anew, and RebuildMipMap derives the smaller levels from level 0,
    // so it has to come last.
    texture->InitTexture(16, 16, kTexFormatRGBA32, Texture2D::kMipmapMask);
    std::vector<Color32> gradient(16 * 16);
    for (int i = 0; i < 256; i++)
        gradient[size_t(i)] = Color32(uint8_t(16 * (i % 16)), uint8_t(16 * (i / 16)), 7, 255);
    texture->SetPixels32(0, gradient.data());
    texture->RebuildMipMap();
    Splats().SetAlphamapResolution(16);
    Splats().SetBaseMapResolution(512);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.tileSize.x << " " << c.tileOffset.x);
        std::vector<SplatPrototype> layers = Layers(1, texture);
        layers[0].tileSize = c.tileSize;
        layers[0].tileOffset = c.tileOffset;
        ASSERT_TRUE(Splats().SetSplatPrototypes(layers));
        EXPECT_FALSE(Splats().GetBasemapDirty());
        if (c.uniform)
        {
            const std::vector<Color32> base = BaseMapPixels();
            // Compared with the first pixel rather than a fixed colour, since only sameness is
            // promised and not which texel is hit.
            for (const Color32& pixel : base)
                ASSERT_EQ(pixel, base[0]);
        }
    }
}

// Both setters clamp to 16 to 2048 and do not round to a power of two: 300 stays 300. Zero,
// negative numbers and the integer limits end at the nearer bound.
TEST_F(SplatDatabaseTest, ResolutionSettersKeepTheirBounds)
{
    struct Case
    {
        int requested;
        int stored;
    };
    const Case cases[] = {{10, 16}, {5000, 2048}, {16, 16}, {2048, 2048}, {300, 300}, {0, 16}, {-1, 16}, {INT_MIN, 16}, {INT_MAX, 2048}};
    // One layer is needed so that alpha texture 0 exists and its width can be checked.
    ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(1)));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requested);
        Splats().SetBaseMapResolution(c.requested);
        EXPECT_EQ(Splats().GetBaseMapResolution(), c.stored);
        // The texture itself must have the clamped size as soon as the setter returns, not just
        // the stored number.
        EXPECT_EQ(Splats().GetBasemap()->GetDataWidth(), c.stored);
        Splats().SetAlphamapResolution(c.requested);
        EXPECT_EQ(Splats().GetAlphamapResolution(), c.stored);
        EXPECT_EQ(Splats().GetAlphamapTexture(0)->GetDataWidth(), c.stored);
    }
}

TEST_F(SplatDatabaseTest, ChangingTheAlphamapResolutionResetsTheWeightsToLayerZero)
{
    Splats().SetAlphamapResolution(16);
    Splats().SetBaseMapResolution(16);
    ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(2)));
    // The vector starts at 0, so only the entries set below count: layer 0 gets weight 0 and layer
    // 1 weight 1, the opposite of the default.
    std::vector<float> secondLayer(16 * 16 * 2);
    for (size_t p = 0; p < 16 * 16; p++)
        secondLayer[2 * p + 1] = 1.0f;
    ASSERT_TRUE(Splats().SetAlphamaps(0, 0, 16, 16, secondLayer.data(), secondLayer.size()));
    // Writing weights only marks the base map as out of date; it is not blended again at once.
    EXPECT_TRUE(Splats().GetBasemapDirty());

    Splats().SetAlphamapResolution(32);
    // Changing the resolution, in contrast, resets the weights and brings the base map up to date
    // in the same call.
    EXPECT_FALSE(Splats().GetBasemapDirty());
    // Filled with -1, which is no weight, so an entry that is not written cannot pass for a
    // result.
    std::vector<float> weights(32 * 32 * 2, -1.0f);
    ASSERT_TRUE(Splats().GetAlphamaps(0, 0, 32, 32, weights.data(), weights.size()));
    for (size_t p = 0; p < 32 * 32; p++)
    {
        ASSERT_EQ(weights[2 * p], 1.0f);
        ASSERT_EQ(weights[2 * p + 1], 0.0f);
    }
}

TEST_F(SplatDatabaseTest, AlphamapBlocksArePixelsThenLayers)
{
    const int layers = 5;
    Splats().SetAlphamapResolution(16);
    Splats().SetBaseMapResolution(16);
    ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(layers)));
    // The block is off the origin and not square, so a mix-up of x with y or of width with height
    // would show.
    const int x = 3, y = 4, w = 2, h = 3;
    std::vector<float> values(size_t(w * h * layers));
    // The layer index runs fastest, then the column, then the row. Each of the 30 entries gets its
    // own value from 1 / 255 to 30 / 255. The weights of a pixel do not add up to 1, so an
    // unchanged read also shows that the setter does not normalise them.
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            for (int l = 0; l < layers; l++)
                values[size_t((j * w + i) * layers + l)] = float(1 + i + 2 * j + 6 * l) / 255.0f;
    ASSERT_TRUE(Splats().SetAlphamaps(x, y, w, h, values.data(), values.size()));

    std::vector<float> read(values.size(), -1.0f);
    ASSERT_TRUE(Splats().GetAlphamaps(x, y, w, h, read.data(), read.size()));
    // Exact equality is possible because each value is a whole number of 255ths and so survives
    // being stored in a byte.
    EXPECT_EQ(read, values);
    // Channel 2 of the second alpha texture is layer 6, which does not exist: it stays 0.
    const Color32 written = AlphaPixels(1)[size_t(y * 16 + x)];
    // Layer 4 is channel 0 of the second texture. At the block's first pixel i and j are 0, so its
    // value is 1 + 6 * 4 = 25.
    EXPECT_EQ(written, Color32(25, 0, 0, 0));
    // Outside the block layer 0 keeps its full weight.
    std::vector<float> outside(size_t(layers), -1.0f);
    ASSERT_TRUE(Splats().GetAlphamaps(x + w, y, 1, 1, outside.data(), outside.size()));
    EXPECT_EQ(outside, std::vector<float>({1.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
}

// Blocks and buffers from scripts: refused with an error naming the terrain, nothing read or written.
TEST_F(SplatDatabaseTest, AlphamapBlocksOutsideTheMapsOrBeyondTheBufferAreRefused)
{
    const int layers = 2;
    Splats().SetAlphamapResolution(16);
    Splats().SetBaseMapResolution(16);
    ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(layers)));
    struct Case
    {
        int x, y, w, h;
        long long values; // -1: exactly what the block needs
        bool accepted;
    };
    // The cases cross each edge, use negative sizes, and use sums and products that overflow an
    // int, such as 1 + INT_MAX. One buffer is a single float short of 16 * 16 * 2 = 512. Empty
    // blocks are accepted, even at the far corner (16, 16).
    const Case cases[] = {
        {-1, 0, 1, 1, -1, false},        {0, -1, 1, 1, -1, false},       {15, 0, 2, 1, -1, false},
        {0, 15, 1, 2, -1, false},        {0, 0, -1, 1, -1, false},       {0, 0, 1, -4, -1, false},
        {0, 0, 17, 1, -1, false},        {INT_MAX, 0, 1, 1, -1, false},  {1, 1, INT_MAX, INT_MAX, 16, false},
        {0, 0, 16, 16, 16 * 16 * 2 - 1, false}, {0, 0, 0, 0, 0, true}, {16, 16, 0, 0, 0, true},
        {0, 0, 16, 16, -1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " " << c.w << " x " << c.h << " with " << c.values);
        // The size is computed only for accepted blocks, as a negative or huge one would give
        // nonsense. Refused blocks get 16 floats, which is enough for the one- and two-pixel
        // blocks, so those can be refused only for their position.
        const size_t needed = c.accepted ? size_t(c.w) * size_t(c.h) * layers : 16;
        const size_t count = c.values < 0 ? needed : size_t(c.values);
        // At least one element, so that data() is a real pointer even when the count passed is 0.
        std::vector<float> buffer(std::max<size_t>(count, 1), -7.0f);
        const std::vector<Color32> before = AlphaPixels(0);
        SourcedLogCapture log;
        EXPECT_EQ(Splats().GetAlphamaps(c.x, c.y, c.w, c.h, buffer.data(), count), c.accepted);
        if (!c.accepted)
        {
            EXPECT_EQ(buffer, std::vector<float>(buffer.size(), -7.0f));
            // Checked before SetAlphamaps is called, so the single error belongs to GetAlphamaps
            // alone.
            ASSERT_EQ(log.entries().size(), 1u);
            EXPECT_EQ(log.entries()[0].instanceID, m_Data->GetInstanceID());
        }
        // A weight of 0.5 differs from the 255 and 0 stored at this point, so a write by a refused
        // call would show in the comparison with before.
        std::fill(buffer.begin(), buffer.end(), 0.5f);
        EXPECT_EQ(Splats().SetAlphamaps(c.x, c.y, c.w, c.h, buffer.data(), count), c.accepted);
        if (!c.accepted)
        {
            EXPECT_EQ(AlphaPixels(0), before);
        }
    }
}

// Five layers have two textures, so 1 is the last valid index and 2 the first invalid one.
TEST_F(SplatDatabaseTest, AlphamapTextureIndicesOutsideTheArrayGiveNull)
{
    ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(5)));
    ASSERT_EQ(Splats().GetAlphaTextureCount(), 2);
    for (int index : {-1, 2, 3, INT_MAX, INT_MIN})
        EXPECT_EQ(Splats().GetAlphamapTexture(index), nullptr) << index;
    EXPECT_NE(Splats().GetAlphamapTexture(1), nullptr);
}

TEST_F(SplatDatabaseTest, RemovingLayersDeletesTheSurplusAlphaTextures)
{
    Splats().SetAlphamapResolution(16);
    ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(9)));
    // Nine layers have three textures. Their IDs are kept because the pointers to the surplus ones
    // are dead once the layers are reduced.
    const InstanceID ids[3] = {Splats().GetAlphamapTexture(0)->GetInstanceID(), Splats().GetAlphamapTexture(1)->GetInstanceID(),
                               Splats().GetAlphamapTexture(2)->GetInstanceID()};
    ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(4)));
    EXPECT_EQ(Splats().GetAlphaTextureCount(), 1);
    // The first texture is kept as the same object and not made anew, so references to it stay
    // valid.
    EXPECT_NE(Object::FindByInstanceID(ids[0]), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(ids[1]), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(ids[2]), nullptr);
}

// The layer limit and the pass limit belong together: the largest allowed layer count must fill
// exactly kMaxPasses passes. If one constant is changed, the other has to follow.
TEST_F(SplatDatabaseTest, MoreLayersThanThePassesDrawAreRefused)
{
    InstallShaders();
    Splats().SetAlphamapResolution(16);
    Splats().SetBaseMapResolution(16);
    ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(SplatDatabase::kMaxLayers)));
    SplatMaterials materials(m_Data);
    int passes = 0;
    materials.GetSplatMaterials(passes);
    EXPECT_EQ(passes, SplatMaterials::kMaxPasses);

    // Starts only now, because the accepted call above logs its null layers. The refused call must
    // log just its own error and leave the earlier layers and textures as they were.
    SourcedLogCapture log;
    EXPECT_FALSE(Splats().SetSplatPrototypes(Layers(SplatDatabase::kMaxLayers + 1)));
    EXPECT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(Splats().GetDepth(), SplatDatabase::kMaxLayers);
    EXPECT_EQ(Splats().GetAlphaTextureCount(), SplatMaterials::kMaxPasses);
}

TEST_F(SplatDatabaseTest, AfterLoadReplacesMissingAlphaTexturesUnlessReadOnTheLoadingThread)
{
    Splats().SetAlphamapResolution(16);
    ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(5)));
    const InstanceID first = Splats().GetAlphamapTexture(0)->GetInstanceID();
    // Stands for an alpha texture that could not be found on loading: the database still counts
    // two, but the second gives null.
    Object::DeleteObject(Splats().GetAlphamapTexture(1));
    // Cleared so that a dirty flag seen later can only come from AfterLoad.
    Splats().SetBasemapDirty(false);

    // On the loading thread the gap is left as it is and the base map is not marked.
    Splats().AfterLoad(kAfterLoadThreaded);
    EXPECT_EQ(Splats().GetAlphamapTexture(1), nullptr);
    EXPECT_FALSE(Splats().GetBasemapDirty());

    // Only the missing texture is replaced; the first keeps its identity and with it its weights.
    // The new one is all zero, as full weight for layer 0 belongs to the first texture only.
    Splats().AfterLoad(kAfterLoadFromDisk);
    EXPECT_EQ(Splats().GetAlphamapTexture(0)->GetInstanceID(), first);
    ASSERT_NE(Splats().GetAlphamapTexture(1), nullptr);
    for (const Color32& pixel : AlphaPixels(1))
        ASSERT_EQ(pixel, Color32(0, 0, 0, 0));
    EXPECT_TRUE(Splats().GetBasemapDirty());
    // Returns whether it had work to do: true once, which clears the flag, then false.
    EXPECT_TRUE(Splats().RecalculateBasemapIfDirty());
    EXPECT_FALSE(Splats().RecalculateBasemapIfDirty());
}

// Alpha textures of another size than the alpha maps come only from damaged files; reading them
// stays inside their pixels.
TEST_F(SplatDatabaseTest, AlphaTexturesOfAnotherSizeAreReadWithinTheirPixels)
{
    Splats().SetAlphamapResolution(16);
    Splats().SetBaseMapResolution(32);
    ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(2, GradientTexture())));
    // Sides of 1 and 8 are smaller than the 16 x 16 alpha map, so reading by alpha map position
    // would run past their end; 40 is larger, with a different row length.
    for (int side : {1, 8, 40})
    {
        SCOPED_TRACE(side);
        ASSERT_TRUE(Splats().GetAlphamapTexture(0)->Resize(side, side, kTexFormatARGB32, true));
        Splats().RecalculateBasemap(true);
        EXPECT_FALSE(Splats().GetBasemapDirty());
        std::vector<float> weights(16 * 16 * 2);
        // The result is deliberately not checked: whether such a read succeeds is left open, only
        // that it stays within bounds matters.
        Splats().GetAlphamaps(0, 0, 16, 16, weights.data(), weights.size());
    }
}

TEST_F(SplatDatabaseTest, TheBaseMapIsAHiddenRunTimeTextureDeletedWithTheTerrain)
{
    Splats().SetBaseMapResolution(16);
    Texture2D* base = Splats().GetBasemap();
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base->GetInstanceID(), 0);
    EXPECT_EQ(Object::FindByInstanceID(base->GetInstanceID()), base);
    EXPECT_EQ(base->GetHideFlags(), 13);
    EXPECT_EQ(base->GetWrapMode(), kTexWrapClamp);
    EXPECT_EQ(base->GetTextureFormat(), kTexFormatRGBA32);
    EXPECT_TRUE(base->HasMipMap());
    EXPECT_TRUE(base->IsUploaded());

    // The ID is read before the terrain is deleted, since the base map must go with it.
    const InstanceID id = base->GetInstanceID();
    Object::DeleteObject(m_Data);
    m_Data = nullptr;
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
}

// As the loading thread computes it: nothing another thread sees until the upload.
TEST_F(SplatDatabaseTest, ABaseMapComputedWithoutUploadStaysUnregistered)
{
    // A second database for the same terrain data, so the base map that the terrain made for
    // itself does not take part.
    SplatDatabase splats(m_Data);
    splats.RecalculateBasemap(false);
    ASSERT_NE(splats.GetBasemap(), nullptr);
    EXPECT_EQ(splats.GetBasemap()->GetInstanceID(), 0);
    EXPECT_FALSE(splats.GetBasemap()->IsUploaded());
    // Registration and upload happen together here: until this call the texture has instance ID 0,
    // and afterwards it can be found by its ID.
    splats.UploadBasemap();
    EXPECT_NE(splats.GetBasemap()->GetInstanceID(), 0);
    EXPECT_TRUE(splats.GetBasemap()->IsUploaded());
}

// A shader that cannot run on the device (the base map's), and one missing from the game's shaders
// (the add passes'), each log
// one error naming the shader and the terrain data that asked for it, however often the materials
// are taken; the null device of batch mode, which draws nothing, logs none.
TEST_F(SplatDatabaseTest, AMissingOrUnrunnableShaderIsLoggedOnceWithItsTerrainOnADrawingDevice)
{
    for (const bool drawing : {true, false})
    {
        SCOPED_TRACE(drawing);
        m_Device.SetRendererKind(drawing ? 0 : 4);
        // Installed anew on each turn, because the lines below damage the "Diffuse" shader and
        // take the add-pass shader out of the mapper.
        InstallShaders();
        m_Shaders["Diffuse"]->SetScript("Shader \"Diffuse\" { SubShader { Pass { Bogus } } }");
        GetScriptMapper()->RemoveShader(m_Shaders[kAddPassName]);
        // Five layers, so that a second pass is needed and the missing add-pass shader is really
        // asked for.
        ASSERT_TRUE(Splats().SetSplatPrototypes(Layers(5, GradientTexture())));
        LogRecorder log;
        {
            // The block ends the life of the materials before the messages are counted, so
            // anything logged on their destruction counts too.
            SplatMaterials materials(m_Data);
            // Three rounds ask for the same shaders again; an error logged on each request would
            // be counted three times.
            for (int frame = 0; frame < 3; frame++)
            {
                int passes = 0;
                materials.GetSplatMaterials(passes);
                materials.GetBasemapMaterial();
            }
        }
        const std::string terrain = "terrain data '' (instance ID " + std::to_string(m_Data->GetInstanceID()) + ")";
        EXPECT_EQ(log.Count("Shader 'Diffuse' asked for by the layers of " + terrain +
                            " cannot run on this graphics device"),
                  drawing ? 1 : 0);
        EXPECT_EQ(log.Count("Shader 'Hidden/TerrainEngine/Splatmap/Lightmap-AddPass' asked for by the layers of " + terrain +
                            " was not found"),
                  drawing ? 1 : 0);
        // The total makes sure that no other shader is reported, such as the first-pass one, which
        // is present and can run.
        EXPECT_EQ(log.Count("asked for by"), drawing ? 2 : 0);
        SetManagerSlot(kScriptMapperSlot, nullptr);
    }
}
