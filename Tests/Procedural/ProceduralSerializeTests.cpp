// The stored forms of the package asset, procedural materials and procedural textures, through the
// streamed and checked readers.

#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Procedural/ProceduralTestSupport.h"

TEST_F(ProceduralTest, StoredTexturesReadBackWithTheirLoadTimeRules)
{
    ProceduralTexture* written = NewProceduralObject<ProceduralTexture>();
    // The four bytes of each UID differ, so a swapped or shifted byte would change the value read
    // back.
    written->SetupForGeneration(nullptr, 0x01020304u, 6, 5, 1);
    written->SetLinkedOutputUID(0x0A0B0C0Du);
    written->SetLightmapFormat(4);
    std::vector<uint8_t> pixels(16 * 16 * 4, 1);
    written->UploadSubstanceTexture(SubOutputRecord{pixels.data(), 16, 16, kSubPixelRGBA8, 0, 1, 0}, true);
    // The checked reader follows this type tree, so the loop tests one set of bytes along both
    // reading paths.
    const TypeTree tree = GenerateFixtureTypeTree(*written, "ProceduralTexture");
    std::vector<uint8_t> bytes = WriteFixtureBytes(*written);

    for (int reader = 0; reader < 2; ++reader)
    {
        ProceduralTexture* read = NewProceduralObject<ProceduralTexture>();
        if (reader == 0)
            ReadFixtureBytes(*read, bytes);
        else
            ReadFixtureBytesChecked(*read, "ProceduralTexture", tree, bytes);
        EXPECT_EQ(read->GetPackageOutputUID(), 0x01020304u);
        EXPECT_EQ(read->GetLinkedOutputUID(), 0x0A0B0C0Du);
        EXPECT_EQ(read->GetType(), 6);
        EXPECT_EQ(read->GetAlphaSource(), 5);
        EXPECT_EQ(read->GetFormat(), 1);
        EXPECT_EQ(read->GetLightmapFormat(), 4);
        // The width comes back as 0 while the height keeps its 16. No real image has width 0, so
        // the first upload sees a changed shape and creates the device texture.
        EXPECT_EQ(read->GetTextureParameters().width, 0) << "the first image always creates the device texture";
        EXPECT_EQ(read->GetTextureParameters().height, 16);
    }

    // A stored format outside 0 and 1 reads as 0 (DXT5). The format is the fifth word after the
    // name: find it by writing a texture whose format differs.
    ProceduralTexture* other = NewProceduralObject<ProceduralTexture>();
    // Same values as the first texture except for the format, 0 in place of 1, so the first byte
    // that differs belongs to the format.
    other->SetupForGeneration(nullptr, 0x01020304u, 6, 5, 0);
    other->SetLinkedOutputUID(0x0A0B0C0Du);
    other->SetLightmapFormat(4);
    other->UploadSubstanceTexture(SubOutputRecord{pixels.data(), 16, 16, kSubPixelRGBA8, 0, 1, 0}, true);
    std::vector<uint8_t> otherBytes = WriteFixtureBytes(*other);
    // The search indexes both arrays with one counter, so they must have the same length.
    ASSERT_EQ(otherBytes.size(), bytes.size());
    size_t formatAt = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] != otherBytes[i])
        {
            formatAt = i;
            break;
        }
    }
    // 0 doubles as "no difference found". It cannot be a real position, because the name is stored
    // before the format.
    ASSERT_NE(formatAt, 0u);
    bytes[formatAt] = 7;
    ProceduralTexture* seven = NewProceduralObject<ProceduralTexture>();
    ReadFixtureBytes(*seven, bytes);
    EXPECT_EQ(seven->GetFormat(), 0);
    // The bytes came from a texture of format 1, yet loading yields DXT5: the texture format
    // follows from the corrected format 0.
    seven->AfterLoad(0);
    EXPECT_EQ(seven->GetTextureParameters().textureFormat, kTexFormatDXT5);
}

// Writes one material and reads it through both readers, checking what survives unchanged and what
// loading resets so that the first generation pushes the stored values.
TEST_F(ProceduralTest, StoredMaterialsPushEveryInputAtTheirFirstGeneration)
{
    SubstanceArchive* archive = NewArchive(WriteColourProceduralPackage(1, 1, 1, 1, 2));
    ProceduralMaterial* written = NewMaterial(archive);
    // 0.5 and 0.25 are exact in binary, so the value can be compared without tolerance. UID 9
    // belongs to no texture here and must be kept all the same.
    SubstanceInput input = MakeProceduralInput("colour", 3, 0, {0.5f, 0.25f, 1, 1}, {1, 9});
    input.flags = SubstanceInput::kCached | SubstanceInput::kClamp;
    input.enumValues = {{3, "three"}};
    written->AddInput(input);
    written->SetSubstanceFlags(ProceduralMaterial::kAnimatedByTime);
    written->SetCacheSize(2);
    NewTexture(written, 1);
    const TypeTree tree = GenerateFixtureTypeTree(*written, "ProceduralMaterial");
    std::vector<uint8_t> bytes = WriteFixtureBytes(*written);

    for (int reader = 0; reader < 2; ++reader)
    {
        // Created without a package, so the reference checked below can only have come from the
        // stored bytes.
        ProceduralMaterial* read = NewMaterial(nullptr);
        if (reader == 0)
            ReadFixtureBytes(*read, bytes);
        else
            ReadFixtureBytesChecked(*read, "ProceduralMaterial", tree, bytes);
        ASSERT_EQ(read->GetInputs().size(), 1u) << reader;
        const SubstanceInput& stored = read->GetInputs()[0];
        EXPECT_EQ(stored.name, "colour");
        EXPECT_EQ(stored.value.scalar[1], 0.25f);
        // Loading drops kCached, keeps kClamp and adds kPushAtNext, which was not set on the
        // written input.
        EXPECT_EQ(stored.flags, SubstanceInput::kClamp | SubstanceInput::kPushAtNext) << "not cached, pushed";
        EXPECT_EQ(stored.alteredTexturesUID, (std::set<uint32_t>{1, 9}));
        ASSERT_EQ(stored.enumValues.size(), 1u);
        EXPECT_EQ(stored.enumValues[0].text, "three");
        // The test sets kAnimatedByTime alone; kKeepCacheWhenInactive is expected beside it after
        // reading.
        EXPECT_EQ(read->GetSubstanceFlags(), ProceduralMaterial::kAnimatedByTime | ProceduralMaterial::kKeepCacheWhenInactive);
        EXPECT_EQ(read->GetCacheSize(), 2);
        EXPECT_EQ(read->GetPackagePPtr().GetInstanceID(), archive->GetInstanceID());
        EXPECT_EQ(read->GetTextures().size(), 1u);
    }

    SubstanceArchive* readArchive = NewProceduralObject<SubstanceArchive>();
    std::vector<uint8_t> archiveBytes = WriteFixtureBytes(*archive);
    ReadFixtureBytes(*readArchive, archiveBytes);
    // The sizes must agree before memcmp, which reads that many bytes from both packages.
    ASSERT_EQ(readArchive->GetPackageSize(), archive->GetPackageSize());
    EXPECT_EQ(std::memcmp(readArchive->GetPackageData(), archive->GetPackageData(), size_t(archive->GetPackageSize())), 0);
}
