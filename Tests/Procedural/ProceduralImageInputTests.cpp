// Image inputs of procedural materials: the generator reads copies of their textures taken on the
// main thread when the rebuild is queued, and a copy fills an image as its texture would have.

#include <algorithm>
#include <cstring>

#include "Tests/Procedural/ProceduralTestSupport.h"

namespace
{
class ProceduralImageInputTest : public ProceduralTest
{
protected:
    // A texture whose data bytes (every level) follow a pattern of the seed.
    Texture2D* NewPatternTexture(int width, int height, TextureFormat format, bool mipMaps, int seed)
    {
        Texture2D* texture = NewProceduralObject<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(width, height, format, mipMaps ? Texture2D::kMipmapMask : 0));
        uint8_t* data = texture->GetRawImageData();
        for (int i = 0; i < texture->GetRawImageDataSize(); ++i)
            data[i] = uint8_t(i * 37 + seed * 101 + (i >> 5) * 11);
        return texture;
    }

    void Destroy(Object* object)
    {
        m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), object));
        Object::DeleteObject(object);
    }
};
} // namespace

TEST_F(ProceduralImageInputTest, ACopyFillsImagesAsItsTextureDoes)
{
    struct Source
    {
        int width, height;
        TextureFormat format;
        bool mipMaps;
    };
    // Levels that differ from their downscaled predecessors, sides that are not powers of two (whose
    // nearest level is not always their own), a block format and a texture without levels.
    const Source sources[] = {{16, 16, kTexFormatRGBA32, true}, {12, 20, kTexFormatRGB565, true}, {20, 20, kTexFormatDXT1, true},
                              {5, 3, kTexFormatAlpha8, false}, {8, 4, kTexFormatARGBFloat, true}};
    struct Target
    {
        int width, height;
        TextureFormat format;
    };
    const Target targets[] = {{16, 16, kTexFormatRGBA32}, {4, 4, kTexFormatRGB24}, {3, 5, kTexFormatRGBA32}, {2, 2, kTexFormatARGB32},
                              {1, 1, kTexFormatAlpha8}, {32, 8, kTexFormatRGBA32}, {6, 6, kTexFormatARGBFloat}};
    for (const Source& s : sources)
    {
        Texture2D* texture = NewPatternTexture(s.width, s.height, s.format, s.mipMaps, s.width);
        const SubstanceImageCopy copy(*texture);
        for (const Target& t : targets)
        {
            SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " format " << s.format << " into " << t.width << "x"
                                            << t.height << " format " << t.format);
            Image fromTexture(t.width, t.height, t.format);
            Image fromCopy(t.width, t.height, t.format);
            fromTexture.ClearImage(Color32(1, 2, 3, 4));
            fromCopy.ClearImage(Color32(1, 2, 3, 4));
            ASSERT_TRUE(texture->ExtractImage(fromTexture));
            ASSERT_TRUE(copy.ExtractImage(fromCopy));
            const size_t bytes = size_t(fromTexture.GetRowBytes()) * size_t(t.height);
            EXPECT_EQ(0, std::memcmp(fromTexture.GetImageData(), fromCopy.GetImageData(), bytes));
        }
    }

    // A texture without pixels gives an empty copy, and says so when copied.
    Texture2D* empty = NewProceduralObject<Texture2D>();
    SourcedLogCapture logs;
    Image image(4, 4, kTexFormatRGBA32);
    EXPECT_FALSE(SubstanceImageCopy(*empty).ExtractImage(image));
    EXPECT_EQ(logs.Count("Texture is not accessible."), 1);
}

// The generation thread is held at its first look at the inputs until the texture has changed:
// whatever happens to the texture once the rebuild is queued, the output shows the pixels it had.
TEST_F(ProceduralImageInputTest, TheGeneratorReadsTheTextureAsItWasWhenQueued)
{
    SubstanceArchive* archive = NewArchive(WriteProceduralPackage(AllGeneratorsProceduralPackage(2)));
    ProceduralMaterial* material = NewMaterial(archive);
    material->AddInput(MakeProceduralInput("image", 5, 4, {}, {5}));
    ProceduralTexture* output = NewTexture(material, 5);
    Texture2D* first = NewPatternTexture(4, 4, kTexFormatRGBA32, true, 1);
    material->SetProceduralTexture("image", first->GetInstanceID());
    material->RebuildTexturesImmediately();
    ASSERT_NE(LastUpload(output), nullptr);
    const std::vector<uint8_t> generated = LastUpload(output)->level0;
    ASSERT_EQ(generated.size(), 4u * 4u * 4u);
    EXPECT_NE(generated, std::vector<uint8_t>(generated.size(), 255)) << "the image reached the output";

    const std::vector<Color32> black(64, Color32(0, 0, 0, 255));
    struct Case
    {
        const char* name;
        void (*change)(Texture2D& texture, const std::vector<Color32>& black);
    };
    const Case cases[] = {
        {"its pixels change", [](Texture2D& texture, const std::vector<Color32>& black) { texture.SetPixels32(0, black.data()); }},
        {"it is resized",
         [](Texture2D& texture, const std::vector<Color32>& black) {
             ASSERT_TRUE(texture.Resize(8, 8, kTexFormatRGBA32, false));
             texture.SetPixels32(0, black.data());
         }},
        {"it is destroyed", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture2D* texture = NewPatternTexture(4, 4, kTexFormatRGBA32, true, 1);
        const size_t uploads = m_Device.uploads.size();
        {
            Mutex::AutoLock hold(GetSubstanceInputsLock());
            material->SetProceduralTexture("image", texture->GetInstanceID());
            material->RebuildTextures();
            if (c.change != nullptr)
                c.change(*texture, black);
            else
                Destroy(texture);
        }
        GetSubstanceSystem()->WaitForIdle();
        ASSERT_GT(m_Device.uploads.size(), uploads) << "generated again";
        EXPECT_EQ(LastUpload(output)->level0, generated);
    }
}

// Another material's generation, held at the inputs, keeps the rebuild queued while its texture
// changes and the rebuild is asked for again: the pixels at the last call are the ones generated.
TEST_F(ProceduralImageInputTest, ARebuildAskedForAgainWhileQueuedReadsTheTextureAsItIsThen)
{
    SubstanceArchive* archive = NewArchive(WriteProceduralPackage(AllGeneratorsProceduralPackage(2)));
    ProceduralMaterial* blocker = NewMaterial(archive);
    NewTexture(blocker, 5);
    blocker->RebuildTexturesImmediately();
    ProceduralMaterial* material = NewMaterial(archive);
    material->AddInput(MakeProceduralInput("image", 5, 4, {}, {5}));
    ProceduralTexture* output = NewTexture(material, 5);

    // What the generator makes of black pixels.
    const std::vector<Color32> black(16, Color32(0, 0, 0, 255));
    Texture2D* blackTexture = NewPatternTexture(4, 4, kTexFormatRGBA32, false, 0);
    blackTexture->SetPixels32(0, black.data());
    material->SetProceduralTexture("image", blackTexture->GetInstanceID());
    material->RebuildTexturesImmediately();
    ASSERT_NE(LastUpload(output), nullptr);
    const std::vector<uint8_t> fromBlack = LastUpload(output)->level0;
    material->SetProceduralTexture("image", NewPatternTexture(4, 4, kTexFormatRGBA32, false, 1)->GetInstanceID());
    material->RebuildTexturesImmediately();
    ASSERT_NE(LastUpload(output)->level0, fromBlack) << "the image reached the output";

    struct Case
    {
        const char* name;
        bool setAgain; // the texture is set as the input again before the second rebuild
    };
    for (const Case& c : {Case{"set and rebuilt again", true}, Case{"rebuilt again", false}})
    {
        SCOPED_TRACE(c.name);
        material->SetProceduralTexture("image", blackTexture->GetInstanceID());
        material->RebuildTexturesImmediately();
        Texture2D* texture = NewPatternTexture(4, 4, kTexFormatRGBA32, false, 1);
        const size_t uploads = m_Device.uploads.size();
        {
            Mutex::AutoLock hold(GetSubstanceInputsLock());
            blocker->RebuildTextures();
            material->SetProceduralTexture("image", texture->GetInstanceID());
            material->RebuildTextures();
            texture->SetPixels32(0, black.data());
            if (c.setAgain)
                material->SetProceduralTexture("image", texture->GetInstanceID());
            material->RebuildTextures();
        }
        GetSubstanceSystem()->WaitForIdle();
        ASSERT_GT(m_Device.uploads.size(), uploads) << "generated again";
        EXPECT_EQ(LastUpload(output)->level0, fromBlack);
    }
}
