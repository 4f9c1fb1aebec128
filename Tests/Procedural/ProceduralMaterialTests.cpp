// Procedural materials with the generation service: inputs and their rules, rebuilds and the queue,
// channel arrangements at link time, uploads, memory budgets, "$time" and the load-time wait.

#include <thread>

#include "Runtime/BaseClasses/GameTime.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Tests/Procedural/ProceduralTestSupport.h"

namespace
{
// Compares a prefix, so one pixel's four bytes are enough to check an image of a single colour.
// The size check has to come before the slice, because begin() + expected.size() could otherwise
// run past the end of level0. A failed ASSERT leaves this helper but not the calling test, which
// carries on with its next line.
void ExpectProceduralBytes(const CapturingGfxDevice::Upload* upload, std::vector<uint8_t> expected)
{
    ASSERT_NE(upload, nullptr);
    ASSERT_GE(upload->level0.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(upload->level0.begin(), upload->level0.begin() + expected.size()), expected);
}
}

TEST(ProceduralValueTest, ClampFollowsKindRangeAndEnumeration)
{
    struct Case
    {
        int type;
        int internalType;
        bool clamp;
        float minimum, maximum;
        std::vector<int> enumValues;
        float in;
        float out;
    };
    // Rounding comes before the range: 10.6 becomes 11, then 10 if the clamp flag is set. The same
    // 0 to 10 range without the flag has no effect and leaves 11. Enumerations test membership on
    // the truncated value, so 5.9 matches item 5 and keeps its fraction.
    const Case cases[] = {
        {1, 4, true, 0, 10, {}, 10.6f, 10.0f},   // integer, clamped after rounding
        {1, 4, false, 0, 10, {}, 10.6f, 11.0f},  // integer, rounded only
        {1, 4, true, 0, 10, {}, -3.2f, 0.0f},
        {7, 4, false, 0, 0, {2, 5}, 3.0f, 2.0f}, // not an item: the first item
        {7, 4, false, 0, 0, {2, 5}, 5.9f, 5.9f}, // an item (truncated): unchanged
        {1, 0, true, -1, 1, {}, 2.5f, 1.0f},     // float clamped
        {1, 0, false, -1, 1, {}, 2.5f, 2.5f},
    };
    for (const Case& c : cases)
    {
        SubstanceInput input = MakeProceduralInput("x", c.internalType, 0, {});
        input.type = c.type;
        input.minimum = c.minimum;
        input.maximum = c.maximum;
        input.flags = c.clamp ? uint32_t(SubstanceInput::kClamp) : 0u;
        for (int v : c.enumValues)
            input.enumValues.push_back({v, "item"});
        SubstanceValue value;
        value.scalar[0] = c.in;
        ClampSubstanceValue(input, value);
        EXPECT_FLOAT_EQ(value.scalar[0], c.out) << c.in << " kind " << c.internalType;
    }

    // 1.2 and 1.7 both truncate to 1, so kind 4 calls them equal while kind 0 sees the fractions.
    // Kind 7 is refused even when a is compared with itself. Kind 5 compares the texture
    // reference, which is set on b and left at its default on a.
    SubstanceValue a, b;
    a.scalar[0] = 1.2f;
    b.scalar[0] = 1.7f;
    EXPECT_TRUE(SubstanceValuesEqual(4, a, b)) << "integers compare truncated";
    EXPECT_FALSE(SubstanceValuesEqual(0, a, b));
    EXPECT_FALSE(SubstanceValuesEqual(7, a, a)) << "unknown kinds never equal";
    b.texture.SetInstanceID(5);
    EXPECT_FALSE(SubstanceValuesEqual(5, a, b));
}

TEST(ProceduralValueTest, HardwareRecordAndBudgets)
{
    // With a first argument of 2, half of the second is marked 9: 6 gives entries 0 to 2, and 1
    // still gives entry 0 although half of it rounds down to zero. A first argument of 1 leaves
    // entry 1 at 1 even for 8, and 3 marks the last of the 32 entries, well past a count of 8.
    SubHardwareRecord record = SubstanceSystem::MakeHardwareRecord(2, 6, 77);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(record.processors[i], i < 3 ? 9 : 1) << i;
    EXPECT_EQ(record.memoryBudget, 77u);
    EXPECT_EQ(SubstanceSystem::MakeHardwareRecord(2, 1, 0).processors[0], 9);
    EXPECT_EQ(SubstanceSystem::MakeHardwareRecord(2, 1, 0).processors[1], 1);
    EXPECT_EQ(SubstanceSystem::MakeHardwareRecord(1, 8, 0).processors[1], 1);
    EXPECT_EQ(SubstanceSystem::MakeHardwareRecord(3, 8, 0).processors[31], 9);

    const uint32_t MB = 1u << 20;
    const uint32_t keep = ProceduralMaterial::kKeepCacheWhenInactive;
    // The arguments are the cache size, the material's flags and whether it is active. An inactive
    // material without the keep flag gets 1 byte and not 0, because 0 stands for no limit, as size
    // 3 shows. With the flag an inactive material keeps part of its active budget: 64 of 256 MB
    // for size 0, and 256 of 512 MB for size 2.
    EXPECT_EQ(SubstanceSystem::GetMemoryBudget(0, 0, true), 256 * MB);
    EXPECT_EQ(SubstanceSystem::GetMemoryBudget(0, keep, false), 64 * MB);
    EXPECT_EQ(SubstanceSystem::GetMemoryBudget(0, 0, false), 1u);
    EXPECT_EQ(SubstanceSystem::GetMemoryBudget(1, keep, false), 128 * MB);
    EXPECT_EQ(SubstanceSystem::GetMemoryBudget(2, 0, true), 512 * MB);
    EXPECT_EQ(SubstanceSystem::GetMemoryBudget(2, keep, false), 256 * MB);
    EXPECT_EQ(SubstanceSystem::GetMemoryBudget(3, keep, true), 0u);
}

// Follows one value from the material's input to the bytes on the device. Had the generation used
// the package's black, the pixel would read 255, 0, 0, 0, so the two sources cannot be confused.
TEST_F(ProceduralTest, RebuildImmediatelyUploadsTheMaterialsOwnValues)
{
    // The package's default is black: the material's value is pushed at the first generation.
    SubstanceArchive* archive = NewArchive(WriteColourProceduralPackage(0, 0, 0, 1, 2));
    ProceduralMaterial* material = NewMaterial(archive);
    // The last argument lists the output UIDs that the input alters. UID 1 is also the texture's
    // package output, and the kAlteredByInput check at the end depends on that match.
    material->AddInput(MakeProceduralInput("colour", 3, 0, {1, 0.5f, 0, 1}, {1}));
    ProceduralTexture* argb = NewTexture(material, 1, 1);
    // Passing true completes the generation inside the call: when it returns, the engine handle
    // exists, processing is over and the upload is recorded, with no Update in between.
    ASSERT_TRUE(material->RequestGeneration(true));
    EXPECT_NE(material->GetEngineHandle(), nullptr);
    EXPECT_FALSE(material->IsProcessing());

    const CapturingGfxDevice::Upload* upload = LastUpload(argb);
    ASSERT_NE(upload, nullptr);
    // The package writer's last argument is an exponent: 2 gives a width of 4, as 3 gives 8 in the
    // DXT test.
    EXPECT_EQ(upload->width, 4);
    EXPECT_EQ(upload->format, kTexFormatARGB32);
    // The bytes are in the order A, R, G, B. Green 0.5 is 127.5 and rounds up to 128.
    ExpectProceduralBytes(upload, {255, 255, 128, 0});
    EXPECT_EQ(argb->GetDataWidth(), 4);
    EXPECT_TRUE(argb->GetTextureFlags() & ProceduralTexture::kAlteredByInput);
}

TEST_F(ProceduralTest, SetValuesApplyOnlyWhenRebuiltInTheSameFrame)
{
    SubstanceArchive* archive = NewArchive(WriteColourProceduralPackage(0, 0, 0, 1, 2));
    ProceduralMaterial* material = NewMaterial(archive);
    material->AddInput(MakeProceduralInput("colour", 3, 0, {1, 0, 0, 1}, {1}));
    ProceduralTexture* texture = NewTexture(material, 1, 1);
    ASSERT_TRUE(material->RequestGeneration(true));
    SubstanceSystem& system = *GetSubstanceSystem();

    // Set, but the frame ends before a rebuild: dropped.
    const float blue[4] = {0, 0, 1, 1};
    material->SetProceduralVector("colour", blue);
    // Update ends the frame and discards the pending blue. The rebuild after it runs with the
    // stored red, so the blue channel still reads 0.
    system.Update(false);
    material->RebuildTexturesImmediately();
    float value[4];
    material->GetProceduralVector("colour", value);
    EXPECT_EQ(value[2], 0.0f);

    // Two values in one frame: the later one; the getter sees it only after the generation.
    const float green[4] = {0, 1, 0, 1};
    material->SetProceduralVector("colour", blue);
    material->SetProceduralVector("colour", green);
    material->GetProceduralVector("colour", value);
    EXPECT_EQ(value[1], 0.0f);
    material->RebuildTexturesImmediately();
    material->GetProceduralVector("colour", value);
    EXPECT_EQ(value[1], 1.0f);
    EXPECT_EQ(value[2], 0.0f);
    // Pure green in A, R, G, B order. Neither the red of the first generation nor the overwritten
    // blue is left in the image.
    ExpectProceduralBytes(LastUpload(texture), {255, 0, 255, 0});

    // A missing name changes nothing and reads as zero.
    material->SetProceduralVector("missing", blue);
    EXPECT_EQ(material->GetProceduralFloat("missing"), 0.0f);
    EXPECT_EQ(material->GetProceduralEnum("missing"), -1);
    EXPECT_FALSE(material->HasProceduralProperty("missing"));
    // "colour" exists, but it is of kind 3 and not a texture, so the getter returns null.
    EXPECT_EQ(material->GetProceduralTexture("colour"), nullptr);
}

TEST_F(ProceduralTest, EnumerationAndCacheOperations)
{
    SubstanceArchive* archive = NewArchive(WriteColourProceduralPackage(0, 0, 0, 1, 2));
    ProceduralMaterial* material = NewMaterial(archive);
    SubstanceInput choice = MakeProceduralInput("choice", 4, 7, {5});
    choice.type = 7;
    choice.enumValues = {{2, "two"}, {5, "five"}};
    material->AddInput(choice);
    // The getter returns the position in enumValues, not the stored number: 5 is the second item,
    // so the result is 1. The boolean getter reads the same non-zero value as true.
    EXPECT_EQ(material->GetProceduralEnum("choice"), 1);
    EXPECT_TRUE(material->GetProceduralBoolean("choice"));

    // Caching one input also sets the flag kKeepCacheWhenInactive on the whole material, and
    // ClearCache undoes both. A change to one of these calls has to keep the input state and the
    // material flag in step.
    material->CacheProceduralProperty("choice", true);
    EXPECT_TRUE(material->IsProceduralPropertyCached("choice"));
    EXPECT_TRUE(material->GetSubstanceFlags() & ProceduralMaterial::kKeepCacheWhenInactive);
    material->ClearCache();
    EXPECT_FALSE(material->IsProceduralPropertyCached("choice"));
    EXPECT_FALSE(material->GetSubstanceFlags() & ProceduralMaterial::kKeepCacheWhenInactive);

    material->SetSubstanceFlags(ProceduralMaterial::kAnimatedByTime);
    material->SetLoadTimeGenerated(false);
    EXPECT_TRUE(material->IsLoadTimeGenerated()) << "animated materials are always generated at load";
    // Clearing kAnimatedByTime is what lets the next call succeed: the same
    // SetLoadTimeGenerated(false) had no effect while the flag was set.
    material->SetSubstanceFlags(0);
    material->SetLoadTimeGenerated(false);
    EXPECT_FALSE(material->IsLoadTimeGenerated());
}

TEST_F(ProceduralTest, UsagesArrangeTheChannelsAtLinkTime)
{
    // Colour (0.2, 0.6, 1.0, 1.0) = bytes 51, 153, 255, 255; ARGB textures store A, R, G, B.
    // Three outputs of the one colour: a package output feeds one texture per generation.
    ProceduralPackageDescription description;
    description.inputs.push_back({"colour", 3, {0.2f, 0.6f, 1.0f, 1.0f}});
    for (uint32_t uid = 1; uid <= 3; ++uid)
        description.outputs.push_back({uid, 0, 2, 2, {0, 0xFF, 0xFF}});
    SubstanceArchive* archive = NewArchive(WriteProceduralPackage(description));
    ProceduralMaterial* material = NewMaterial(archive);
    ProceduralTexture* normalMap = NewTexture(material, 1, 1, 4);
    ProceduralTexture* packed = NewTexture(material, 2, 1, 3);
    ProceduralTexture* plain = NewTexture(material, 3, 1, 0, 5);
    ASSERT_TRUE(material->RequestGeneration(true));
    // Usage 4 keeps red at 51 and blue at 255 but inverts green: 255 - 153 = 102.
    ExpectProceduralBytes(LastUpload(normalMap), {255, 51, 102, 255});
    // Usage 3 moves red (51) into alpha and spreads the inverted green, 255 - 153 = 102, over R, G
    // and B.
    ExpectProceduralBytes(LastUpload(packed), {51, 102, 102, 102});
    // Type 5 takes its alpha from the first channel.
    ExpectProceduralBytes(LastUpload(plain), {51, 51, 153, 255});
}

TEST_F(ProceduralTest, AlphaComesFromTheTextureOfTheAlphaSourceType)
{
    ProceduralPackageDescription description;
    description.inputs.push_back({"colour", 3, {1, 1, 1, 0.2f}});
    description.inputs.push_back({"other", 3, {0.4f, 0, 0, 1}});
    description.outputs.push_back({1, 0, 2, 2, {0, 0xFF, 0xFF}});
    // The first number in the inner braces is the index of the input that the output shows: output
    // 2 draws on "other", outputs 1 and 3 on "colour".
    description.outputs.push_back({2, 0, 2, 2, {1, 0xFF, 0xFF}});
    description.outputs.push_back({3, 0, 2, 2, {0, 0xFF, 0xFF}});
    SubstanceArchive* archive = NewArchive(WriteProceduralPackage(description));
    ProceduralMaterial* material = NewMaterial(archive);
    // The last two arguments are the texture's own type and the type it takes alpha from. This one
    // has type 0 and looks for type 6, which is the type of the next texture.
    ProceduralTexture* diffuse = NewTexture(material, 1, 1, 0, 0, 6);
    NewTexture(material, 2, 1, 0, 6);
    ProceduralTexture* alone = NewTexture(material, 3, 1, 0, 0, 9);
    ASSERT_TRUE(material->RequestGeneration(true));
    // The borrowed alpha is the first channel of the type 6 texture: red 0.4 gives 102. That
    // texture's own alpha would have given 255 and the diffuse alpha of 0.2 would have given 51,
    // so a wrong source shows at once.
    ExpectProceduralBytes(LastUpload(diffuse), {102, 255, 255, 255});
    // No texture of type 9: its own alpha.
    ExpectProceduralBytes(LastUpload(alone), {51, 255, 255, 255});
}

TEST_F(ProceduralTest, DxtTexturesReceiveBlocks)
{
    SubstanceArchive* archive = NewArchive(WriteColourProceduralPackage(0, 1, 0, 1, 3));
    ProceduralMaterial* material = NewMaterial(archive);
    ProceduralTexture* texture = NewTexture(material, 1, 0);
    ASSERT_TRUE(material->RequestGeneration(true));
    const CapturingGfxDevice::Upload* upload = LastUpload(texture);
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->format, kTexFormatDXT5);
    EXPECT_EQ(upload->width, 8);
    // A DXT5 block holds 4 x 4 texels, so it decodes to 16 x 4 = 64 bytes. Full green is exact in
    // the block's 5:6:5 endpoints, so the comparison needs no tolerance.
    uint8_t rgba[64];
    ASSERT_TRUE(DecompressBlock(kTexFormatDXT5, upload->level0.data(), rgba));
    EXPECT_EQ(rgba[1], 255);
    EXPECT_EQ(rgba[0], 0);
}

TEST_F(ProceduralTest, UploadsRecreateTheDeviceTextureOnlyWhenTheShapeChanges)
{
    ProceduralTexture* texture = NewProceduralObject<ProceduralTexture>();
    // There is no material and no generation here. Records go straight to the upload method, so
    // the device calls counted below come from the uploads alone.
    texture->SetupForGeneration(nullptr, 1, 0, 0, 1);
    // A full mip chain takes about a third more than level 0, so twice the size of level 0 leaves
    // room for it.
    std::vector<uint8_t> pixels(256 * 128 * 4 * 2, 7);
    SubOutputRecord record = {pixels.data(), 256, 128, kSubPixelRGBA8, 0, 0, 0};
    texture->UploadSubstanceTexture(record, true);
    // The longer side sets the count: 256, 128, 64, 32, 16, 8, 4, 2, 1 makes nine levels.
    EXPECT_EQ(texture->GetTextureParameters().mipLevels, 9);
    EXPECT_EQ(m_Device.uploads.back().mipCount, 9);
    // Forgets the calls of the first upload, so that the counts cover the later ones. The same
    // shape deletes nothing; halving the width to 128 deletes the old texture once.
    m_Device.ClearCalls();
    texture->UploadSubstanceTexture(record, true);
    EXPECT_EQ(m_Device.CountCalls("DeleteTexture"), 0);
    record.width = 128;
    texture->UploadSubstanceTexture(record, true);
    EXPECT_EQ(m_Device.CountCalls("DeleteTexture"), 1);
    EXPECT_EQ(texture->GetDataWidth(), 128);
}

TEST_F(ProceduralTest, ADamagedPackageIsLoggedAndItsLoadTimeWaitEnds)
{
    std::vector<uint8_t> damaged = WriteColourProceduralPackage(1, 1, 1, 1, 2);
    // The package has one input but now claims 200, and the test expects the load to fail because
    // of it.
    damaged[9] = 200; // input count
    SubstanceArchive* archive = NewArchive(damaged);
    ProceduralMaterial* material = NewMaterial(archive);
    material->AddInput(MakeProceduralInput("colour", 3, 0, {1, 1, 1, 1}));
    ProceduralTexture* texture = NewTexture(material, 1, 1);
    SourcedLogCapture log;
    SubstanceSystem& system = *GetSubstanceSystem();
    // Registered before the loader thread starts, so the material is already pending when the loop
    // below first checks.
    system.AddLoadTimeMaterial(material);
    float progress = 0.5f;
    // The wait blocks its caller, so it runs on a second thread while this one keeps calling
    // Update. A failed package still counts as finished: the wait must end, with progress at 1.
    std::thread loader([&] { system.WaitForLoadTimeGeneration(&progress); });
    while (system.IsLoadTimeGenerationPending())
    {
        system.Update(false);
        Thread::Sleep(0.001);
    }
    // Join before the checks. It makes progress readable here, and an ASSERT that returned while
    // the thread was still joinable would terminate the process.
    loader.join();
    EXPECT_EQ(progress, 1.0f);
    const SourcedLogCapture::Entry* entry = log.Find("Failed to load substance package");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->instanceID, material->GetInstanceID());
    EXPECT_EQ(material->GetEngineHandle(), nullptr);
    EXPECT_EQ(LastUpload(texture), nullptr);
}

TEST_F(ProceduralTest, LoadTimeGenerationIsWaitedForWithProgress)
{
    SubstanceSystem& system = *GetSubstanceSystem();
    std::vector<ProceduralTexture*> textures;
    for (int i = 0; i < 3; ++i)
    {
        ProceduralMaterial* material = NewMaterial(NewArchive(WriteColourProceduralPackage(1, 0, 0, 1, 1)));
        textures.push_back(NewTexture(material, 1, 1));
        system.AddLoadTimeMaterial(material);
    }
    EXPECT_TRUE(system.IsLoadTimeGenerationPending());
    // Starts away from 1, so the final check shows that the wait itself wrote the value.
    float progress = 0.9f;
    std::vector<float> seen;
    std::thread loader([&] { system.WaitForLoadTimeGeneration(&progress); });
    while (system.IsLoadTimeGenerationPending())
    {
        system.Update(false);
        seen.push_back(progress);
        Thread::Sleep(0.002);
    }
    loader.join();
    EXPECT_EQ(progress, 1.0f);
    for (float value : seen)
        EXPECT_TRUE(value == 0.9f || value >= 0.8f) << value;
    for (ProceduralTexture* texture : textures)
        EXPECT_NE(LastUpload(texture), nullptr);
    EXPECT_TRUE(system.IsIdle());
}

TEST_F(ProceduralTest, AnimatedMaterialsStepTimeTwentyFourTimesASecond)
{
    ProceduralPackageDescription description;
    description.inputs.push_back({"colour", 3, {1, 1, 1, 1}});
    description.inputs.push_back({"$time", 0, {0, 0, 0, 0}});
    description.outputs.push_back({1, 0, 1, 1, {0, 0xFF, 0xFF}});
    ProceduralMaterial* material = NewMaterial(NewArchive(WriteProceduralPackage(description)));
    // Index 1 is the place of "$time" in the package, after "colour" at 0. The material gets no
    // "colour" input of its own here.
    material->AddInput(MakeProceduralInput("$time", 0, 1, {0}, {1}));
    material->SetSubstanceFlags(ProceduralMaterial::kAnimatedByTime);
    NewTexture(material, 1, 1);
    ASSERT_TRUE(material->RequestGeneration(true));
    SubstanceSystem& system = *GetSubstanceSystem();

    ManualGameTime clock;
    SetGameTimeSource(&clock);
    clock.SetTime(10.0);
    // Lets the time step and the generation it causes run to the end, so that the getter reads a
    // settled value.
    system.WaitForIdle();
    EXPECT_FLOAT_EQ(material->GetProceduralFloat("$time"), 10.0f);
    // One step is 1/24 s, about 0.04167. Counted from 10.0, 0.04 is too early and 0.0417 is just
    // enough. The input then takes the clock's time itself, 10.0417, and is not snapped to a
    // multiple of the step.
    clock.SetTime(10.04);
    system.WaitForIdle();
    EXPECT_FLOAT_EQ(material->GetProceduralFloat("$time"), 10.0f);
    clock.SetTime(10.0417);
    system.WaitForIdle();
    EXPECT_FLOAT_EQ(material->GetProceduralFloat("$time"), 10.0417f);
    // The clock lives on this test's stack, so the source must be reset before it goes. The checks
    // since it was installed are EXPECTs, which do not return early and skip this line.
    SetGameTimeSource(nullptr);
}

TEST_F(ProceduralTest, CacheRequestsRaiseTheBudgetUntilNoLimit)
{
    ProceduralMaterial* material = NewMaterial(NewArchive(WriteColourProceduralPackage(1, 1, 1, 1, 1)));
    NewTexture(material, 1, 1);
    // The budget is read back through the engine handle, so a first generation has to create it.
    ASSERT_TRUE(material->RequestGeneration(true));
    SubstanceSystem& system = *GetSubstanceSystem();
    material->SetCacheSize(1);
    SubHardwareRecord record = {};
    system.ApplyMemoryBudget(material, true, false);
    SubEngineGetMemoryBudget(material->GetEngineHandle(), &record);
    EXPECT_EQ(record.memoryBudget, 256u << 20);
    // The third argument asks for more cache: the size steps from 1 to 2 to 3 and the budget from
    // 256 MB to 512 MB to 0. As 0 means no limit, the last step is still a rise.
    system.ApplyMemoryBudget(material, true, true);
    EXPECT_EQ(material->GetCacheSize(), 2);
    SubEngineGetMemoryBudget(material->GetEngineHandle(), &record);
    EXPECT_EQ(record.memoryBudget, 512u << 20);
    system.ApplyMemoryBudget(material, true, true);
    EXPECT_EQ(material->GetCacheSize(), 3);
    SubEngineGetMemoryBudget(material->GetEngineHandle(), &record);
    EXPECT_EQ(record.memoryBudget, 0u);
}

TEST_F(ProceduralTest, QueueKeepsOrderAndStopRebuildsEmptiesIt)
{
    SubstanceSystem& system = *GetSubstanceSystem();
    std::vector<ProceduralMaterial*> materials;
    for (int i = 0; i < 3; ++i)
    {
        ProceduralMaterial* material = NewMaterial(NewArchive(WriteColourProceduralPackage(1, 1, 1, 1, 1)));
        NewTexture(material, 1, 1);
        materials.push_back(material);
    }
    // Queued twice: one request.
    for (ProceduralMaterial* material : materials)
    {
        material->RebuildTextures();
        material->RebuildTextures();
    }
    // An upper bound, since it also holds if requests have already left the queue for processing.
    EXPECT_LE(system.GetQueuedCount(), 3u);
    system.ClearProcessingQueue();
    EXPECT_EQ(system.GetQueuedCount(), 0u);
    // Lets work that had already left the queue finish, so its uploads cannot land among those
    // counted next.
    system.WaitForIdle();

    // Generated in queue order: the uploads come back oldest first.
    m_Device.uploads.clear();
    for (ProceduralMaterial* material : materials)
        material->RebuildTextures();
    system.WaitForIdle();
    ASSERT_EQ(m_Device.uploads.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_Device.uploads[i].texture, materials[i]->GetTextures()[0]->GetTextureID().m_ID);
}

TEST_F(ProceduralTest, DestroyingAQueuedMaterialTakesItOutOfTheService)
{
    ProceduralMaterial* material = NewMaterial(NewArchive(WriteColourProceduralPackage(1, 1, 1, 1, 6)));
    NewTexture(material, 1, 1);
    material->RebuildTextures();
    const float value[4] = {1, 0, 0, 1};
    material->SetProceduralVector("colour", value);
    // The fixture deletes what is in m_Objects at TearDown, so the material must leave the list
    // before it is deleted here, or it would be deleted twice.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), material));
    Object::DeleteObject(material);
    // This must return even though the owner of the queued request is gone. A request left behind
    // by the destructor would show up here or in the idle check.
    GetSubstanceSystem()->WaitForIdle();
    EXPECT_TRUE(GetSubstanceSystem()->IsIdle());
}
