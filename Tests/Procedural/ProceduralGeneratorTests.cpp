// The procedural generator stand-in on its own: package checks, linking, every generator, the
// channel arrangements and the two pixel formats.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Substance/SubstanceApi.h"
#include "Platform/Substance/SubstancePackage.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Tests/Fixtures/ProceduralPackageWriter.h"

namespace
{
// A linked generator over one package with the given outputs (each slot list and format).
struct GeneratorLinkedOutput
{
    uint32_t format = kSubPixelRGBA8;
    // Entry c feeds channel c of the result: source output UID, source channel, then the levels
    // that 0 and 1 map to.
    SubOutputSlot slots[4];
    int levelMapping = 0;
};

// Passes one package output through unchanged: each channel comes from the same channel of uid,
// with levels 0 to 1.
GeneratorLinkedOutput GeneratorPlainOutput(uint32_t uid, uint32_t format = kSubPixelRGBA8)
{
    GeneratorLinkedOutput output;
    output.format = format;
    for (uint32_t c = 0; c < 4; ++c)
        output.slots[c] = SubOutputSlot{uid, c, 0.0f, 1.0f};
    return output;
}

// What the engine callbacks record and the image they hand out. The fixture registers its address
// as the context's user data, so callbacks and test share this one object.
struct GeneratorCapture
{
    // Positions in the order the outputs were linked, not UIDs and not positions in the pushed
    // list.
    std::vector<uint32_t> completed;
    int cacheRequests = 0;
    std::vector<uint8_t> image; // RGBA8 handed to image requests
    int imageWidth = 0;
    int imageHeight = 0;
};

void GeneratorOnCompleted(SubEngineHandle*, uint32_t index, void* user)
{
    static_cast<GeneratorCapture*>(user)->completed.push_back(index);
}

void GeneratorOnCache(SubEngineHandle*, void* user)
{
    ++static_cast<GeneratorCapture*>(user)->cacheRequests;
}

// Answers an image request from the capture. With no image set it leaves the record untouched,
// which is how a test makes Start report kSubImageInputMissing.
void GeneratorOnImage(SubEngineHandle*, uint32_t, SubImageRecord* record, void* user)
{
    GeneratorCapture& capture = *static_cast<GeneratorCapture*>(user);
    if (capture.image.empty())
        return;
    // Hands out the vector's own memory, so the image must not be changed or cleared while the
    // engine may still read it.
    record->pixels = capture.image.data();
    record->width = uint16_t(capture.imageWidth);
    record->height = uint16_t(capture.imageHeight);
    record->pixelFormat = kSubPixelRGBA8;
}

// The same value at every coordinate turns the noise output into one flat colour that a test can
// predict.
float GeneratorHalfNoise(float, float)
{
    return 0.05f; // blends the two colours half and half
}

// Owns one engine context and at most one handle. A test calls Link once, then Render for a linked
// UID, and gives the pixels back through TakePixels or SubEngineReleaseOutput before TearDown
// releases the context.
class ProceduralGeneratorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SubEngineCreateContext(&m_Context), kSubOk);
        SubEngineSetUserData(m_Context, &m_Capture);
        // The callbacks travel as void*, so the compiler can't check their signatures. They must
        // be kept matching what the engine calls by hand.
        SubEngineSetCallback(m_Context, kSubCallbackOutputCompleted, reinterpret_cast<void*>(&GeneratorOnCompleted));
        SubEngineSetCallback(m_Context, kSubCallbackCacheRequest, reinterpret_cast<void*>(&GeneratorOnCache));
        SubEngineSetCallback(m_Context, kSubCallbackInputImage, reinterpret_cast<void*>(&GeneratorOnImage));
        SubEngineSetNoiseFunction(m_Context, &GeneratorHalfNoise);
    }
    void TearDown() override
    {
        // Still null when a test stopped before linking. The handle goes first because it was
        // created in the context released below.
        if (m_Handle != nullptr)
        {
            EXPECT_EQ(SubEngineReleaseHandle(m_Handle), kSubOk);
        }
        EXPECT_EQ(SubEngineReleaseContext(m_Context), kSubOk);
    }

    // Links the package with the outputs; their linked UIDs come back in order.
    std::vector<uint32_t> Link(const std::vector<uint8_t>& package, const std::vector<GeneratorLinkedOutput>& outputs)
    {
        SubLinkerContext* context = nullptr;
        SubLinkerHandle* linker = nullptr;
        EXPECT_EQ(SubLinkerCreateContext(&context, kSubLinkerVersion, kSubLinkerTarget), kSubOk);
        EXPECT_EQ(SubLinkerCreateHandle(&linker, context), kSubOk);
        EXPECT_EQ(SubLinkerPush(linker, package.data(), package.size()), kSubOk);
        std::vector<uint32_t> uids;
        for (const GeneratorLinkedOutput& output : outputs)
        {
            uint32_t uid = 0;
            // The linker chooses the linked UID and writes it here. Rendering asks for this one,
            // not for the UID inside the package.
            EXPECT_EQ(SubLinkerAddOutput(linker, output.format, 0, 2, output.slots, output.levelMapping, &uid), kSubOk);
            uids.push_back(uid);
        }
        const void* assembly = nullptr;
        size_t size = 0;
        EXPECT_EQ(SubLinkerLink(linker, &assembly, &size), kSubOk);
        // Rounds up to whole words, so 10 bytes take 3 words. Storing words gives the 4-byte
        // alignment that SubEngineCreateHandle insists on, and the copy is taken while the linker
        // handle that produced the bytes is still open.
        m_Assembly.assign((size + 3) / 4, 0);
        std::memcpy(m_Assembly.data(), assembly, size);
        EXPECT_EQ(SubLinkerReleaseHandle(linker), kSubOk);
        EXPECT_EQ(SubLinkerReleaseContext(context), kSubOk);
        // Gets the true byte count, not the rounded one. The words stay in a member, so they
        // outlive the handle made from them.
        EXPECT_EQ(SubEngineCreateHandle(&m_Handle, m_Context, m_Assembly.data(), size, 0), kSubOk);
        return uids;
    }

    // Renders one linked output and takes its pixels.
    SubOutputRecord Render(uint32_t linkedUID)
    {
        // The order matters: push names the work, start generates it, and only then is there a
        // result to fetch. Fetching takes the result, so the caller must release record.pixels
        // exactly once.
        EXPECT_EQ(SubEnginePushOutputs(m_Handle, kSubFlagByUID, &linkedUID, 1, 0), kSubOk);
        EXPECT_EQ(SubEngineStart(m_Handle, 0), kSubOk);
        SubOutputRecord record = {};
        EXPECT_EQ(SubEngineGetResults(m_Handle, kSubFlagByUID, linkedUID, 1, &record), kSubOk);
        return record;
    }

    // Copies the pixels out and releases the output, after which record.pixels must not be used.
    // It counts 4 bytes per pixel, so it fits RGBA8 records only; the DXT5 test reads its record
    // directly.
    std::vector<uint8_t> TakePixels(const SubOutputRecord& record)
    {
        const uint8_t* pixels = static_cast<const uint8_t*>(record.pixels);
        std::vector<uint8_t> copy(pixels, pixels + size_t(record.width) * record.height * 4);
        EXPECT_EQ(SubEngineReleaseOutput(m_Context, record.pixels), kSubOk);
        return copy;
    }

    SubEngineContext* m_Context = nullptr;
    SubEngineHandle* m_Handle = nullptr;
    std::vector<uint32_t> m_Assembly;
    GeneratorCapture m_Capture;
};

// The index counts pixels row by row: on a 4 x 4 image, index 10 is column 2 of row 2 and starts
// at byte 40.
void ExpectGeneratorPixel(const std::vector<uint8_t>& pixels, size_t index, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    EXPECT_EQ(pixels[index * 4 + 0], r) << "pixel " << index;
    EXPECT_EQ(pixels[index * 4 + 1], g) << "pixel " << index;
    EXPECT_EQ(pixels[index * 4 + 2], b) << "pixel " << index;
    EXPECT_EQ(pixels[index * 4 + 3], a) << "pixel " << index;
}
}

// Parses a valid package first, then damaged variants of it. For most of them the error text is
// compared too, so a package refused by the wrong check fails the test.
TEST(ProceduralPackageTest, EveryDamagedPackageIsRefusedWithAReason)
{
    const std::vector<uint8_t> valid = WriteProceduralPackage(AllGeneratorsProceduralPackage());
    korvu_substance::Package package;
    std::string error;
    ASSERT_TRUE(korvu_substance::ParsePackage(valid.data(), valid.size(), package, error)) << error;
    EXPECT_EQ(package.outputs.size(), 5u);
    // This is the index of the output size input, not a count; the damage table below changes
    // inputs[5] for the same reason.
    EXPECT_EQ(package.outputSizeInput, 5);

    // Every truncation, and one byte too many.
    for (size_t length = 0; length < valid.size(); ++length)
        EXPECT_FALSE(korvu_substance::ParsePackage(valid.data(), length, package, error)) << length;
    std::vector<uint8_t> longer = valid;
    longer.push_back(0);
    EXPECT_FALSE(korvu_substance::ParsePackage(longer.data(), longer.size(), package, error));
    EXPECT_EQ(error, "bytes after the last output");

    struct Damage
    {
        const char* what;
        void (*apply)(ProceduralPackageDescription&);
        // A part of the expected error text, searched for rather than compared whole.
        const char* reason;
    };
    // The entries rely on the order of the fixture package: input 0 is the colour, input 5 the
    // output size, output 4 the image. A width of 13 means 2^13 = 8192 pixels, above the 4096
    // limit. The 65 inputs are copies with one name, so the count has to be checked before
    // duplicates for the expected reason to appear.
    const Damage damages[] = {
        {"unknown input kind", [](ProceduralPackageDescription& p) { p.inputs[0].kind = 6; }, "has unknown kind"},
        {"duplicate input", [](ProceduralPackageDescription& p) { p.inputs[1].name = "colour"; }, "appears twice"},
        {"empty name", [](ProceduralPackageDescription& p) { p.inputs[1].name = ""; }, "bad input name length"},
        {"non-finite default", [](ProceduralPackageDescription& p) { p.inputs[0].defaultValue[1] = 1.0f / 0.0f; }, "non-finite"},
        {"output size kind", [](ProceduralPackageDescription& p) { p.inputs[5].kind = 9; }, "must be two integers"},
        {"unknown generator", [](ProceduralPackageDescription& p) { p.outputs[0].generator = 5; }, "unknown generator"},
        {"too large", [](ProceduralPackageDescription& p) { p.outputs[1].widthLog2 = 13; }, "larger than 4096"},
        {"parameter out of range", [](ProceduralPackageDescription& p) { p.outputs[0].parameters[0] = 6; }, "bad parameter 0"},
        {"parameter of wrong kind", [](ProceduralPackageDescription& p) { p.outputs[2].parameters[2] = 0; }, "bad parameter 2"},
        {"image without input", [](ProceduralPackageDescription& p) { p.outputs[4].parameters[0] = 0xFF; }, "names no image input"},
        {"duplicate output", [](ProceduralPackageDescription& p) { p.outputs[3].uid = 1; }, "appears twice"},
        {"no outputs", [](ProceduralPackageDescription& p) { p.outputs.clear(); }, "count out of range"},
        {"too many inputs", [](ProceduralPackageDescription& p) { p.inputs.resize(65, p.inputs[0]); }, "count out of range"},
    };
    for (const Damage& damage : damages)
    {
        // A fresh description for each case, so that one damage can't hide behind an earlier one.
        ProceduralPackageDescription description = AllGeneratorsProceduralPackage();
        damage.apply(description);
        const std::vector<uint8_t> bytes = WriteProceduralPackage(description);
        EXPECT_FALSE(korvu_substance::ParsePackage(bytes.data(), bytes.size(), package, error)) << damage.what;
        EXPECT_NE(error.find(damage.reason), std::string::npos) << damage.what << ": " << error;
    }

    std::vector<uint8_t> badMagic = valid;
    badMagic[0] = 'X';
    EXPECT_FALSE(korvu_substance::ParsePackage(badMagic.data(), badMagic.size(), package, error));
    std::vector<uint8_t> badVersion = valid;
    // The four magic bytes come first, so byte 4 is the low byte of the version.
    badVersion[4] = 2;
    EXPECT_FALSE(korvu_substance::ParsePackage(badVersion.data(), badVersion.size(), package, error));
    EXPECT_EQ(error, "unsupported package version 2");
}

// Walks one linker handle through refused calls with valid ones in between, which also shows that
// a refusal leaves the handle usable.
TEST(ProceduralPackageTest, TheLinkerRefusesWhatItCannotLink)
{
    SubLinkerContext* context = nullptr;
    EXPECT_EQ(SubLinkerCreateContext(&context, 1, kSubLinkerTarget), kSubInvalidArgument);
    ASSERT_EQ(SubLinkerCreateContext(&context, kSubLinkerVersion, kSubLinkerTarget), kSubOk);
    SubLinkerHandle* linker = nullptr;
    ASSERT_EQ(SubLinkerCreateHandle(&linker, context), kSubOk);
    // The right magic and version, but cut off straight after them.
    const std::vector<uint8_t> damaged = {'K', 'V', 'S', 'P', 1, 0};
    EXPECT_EQ(SubLinkerPush(linker, damaged.data(), damaged.size()), kSubInvalidPackage);
    const std::vector<uint8_t> package = WriteColourProceduralPackage(1, 0, 0, 1);
    ASSERT_EQ(SubLinkerPush(linker, package.data(), package.size()), kSubOk);
    const void* assembly = nullptr;
    size_t size = 0;
    EXPECT_EQ(SubLinkerLink(linker, &assembly, &size), kSubInvalidArgument) << "nothing declared";
    uint32_t uid = 0;
    // The package holds only output 1, so 7 names nothing. This has its own result code, apart
    // from the invalid argument below.
    GeneratorLinkedOutput unknown = GeneratorPlainOutput(7);
    EXPECT_EQ(SubLinkerAddOutput(linker, kSubPixelRGBA8, 0, 2, unknown.slots, 0, &uid), kSubUnknownOutput);
    GeneratorLinkedOutput known = GeneratorPlainOutput(1);
    // The slots are valid here, so only the format can be the cause of the refusal.
    EXPECT_EQ(SubLinkerAddOutput(linker, 3, 0, 2, known.slots, 0, &uid), kSubInvalidArgument) << "pixel format";
    // The refused release leaves the context alive, and the same call succeeds once the handle is
    // gone. The fixture's Link releases in that order too.
    EXPECT_EQ(SubLinkerReleaseContext(context), kSubInvalidArgument) << "a handle is still open";
    EXPECT_EQ(SubLinkerReleaseHandle(linker), kSubOk);
    EXPECT_EQ(SubLinkerReleaseContext(context), kSubOk);
}

TEST_F(ProceduralGeneratorTest, ColourOutputTakesItsInputAndFollowsChanges)
{
    // The last argument is the size as a power of two: 2 gives 4 x 4 pixels. The 0.5 green is
    // 127.5 of 255 and rounds up to 128.
    const std::vector<uint32_t> uids = Link(WriteColourProceduralPackage(1, 0.5f, 0, 1, 2), {GeneratorPlainOutput(1)});
    SubOutputRecord record = Render(uids[0]);
    EXPECT_EQ(record.width, 4);
    EXPECT_EQ(record.height, 4);
    EXPECT_EQ(record.pixelFormat, kSubPixelRGBA8);
    EXPECT_EQ(m_Capture.completed, std::vector<uint32_t>{0});
    std::vector<uint8_t> pixels = TakePixels(record);
    for (size_t i = 0; i < 16; ++i)
        ExpectGeneratorPixel(pixels, i, 255, 128, 0, 255);

    const float green[4] = {0, 1, 0, 0.5f};
    // Input 0 set as kind 3, four floats. The two calls after it are refused, and the render that
    // follows must still show this green, so a refused value may not overwrite the stored one.
    ASSERT_EQ(SubEngineSetInput(m_Handle, 0, 0, 3, green), kSubOk);
    EXPECT_EQ(SubEngineSetInput(m_Handle, 0, 0, 0, green), kSubInvalidArgument) << "wrong kind";
    const float notANumber[4] = {std::nan(""), 0, 0, 0};
    EXPECT_EQ(SubEngineSetInput(m_Handle, 0, 0, 3, notANumber), kSubInvalidArgument);
    pixels = TakePixels(Render(uids[0]));
    ExpectGeneratorPixel(pixels, 5, 0, 255, 0, 128);
    SubOutputRecord none = {};
    // Render already fetched this result and a result is handed out once, so asking again without
    // a new start finds nothing.
    EXPECT_EQ(SubEngineGetResults(m_Handle, kSubFlagByUID, uids[0], 1, &none), kSubNoResult) << "taken already";
}

// Renders outputs 2 to 5 of the fixture package at 4 x 4 pixels and checks chosen pixels by
// hand-computed values, then repeats the image output without its image.
TEST_F(ProceduralGeneratorTest, GradientCheckerNoiseAndImageGenerators)
{
    m_Capture.image = {10, 20, 30, 40, 50, 60, 70, 80};
    m_Capture.imageWidth = 2;
    m_Capture.imageHeight = 1;
    const std::vector<uint32_t> uids =
        Link(WriteProceduralPackage(AllGeneratorsProceduralPackage(2)),
             {GeneratorPlainOutput(2), GeneratorPlainOutput(3), GeneratorPlainOutput(4), GeneratorPlainOutput(5)});

    // Gradient: red on the top row to blue on the bottom row.
    std::vector<uint8_t> gradient = TakePixels(Render(uids[0]));
    ExpectGeneratorPixel(gradient, 0, 255, 0, 0, 255);
    // Index 4 starts row 1 of rows 0 to 3, a third of the way down: red is 255 * 2/3 = 170 and
    // blue 255 / 3 = 85.
    ExpectGeneratorPixel(gradient, 4, 170, 0, 85, 255);
    ExpectGeneratorPixel(gradient, 12, 0, 0, 255, 255);
    // Checker of 2 x 2 cells on 4 x 4 pixels.
    std::vector<uint8_t> checker = TakePixels(Render(uids[1]));
    ExpectGeneratorPixel(checker, 0, 255, 0, 0, 255);
    ExpectGeneratorPixel(checker, 2, 0, 0, 255, 255);
    // Index 10 is column 2, row 2: one cell right and one cell down from the first, so the colour
    // is back to red.
    ExpectGeneratorPixel(checker, 10, 255, 0, 0, 255);
    // Noise through the given function: 0.05 blends half way.
    std::vector<uint8_t> noise = TakePixels(Render(uids[2]));
    ExpectGeneratorPixel(noise, 7, 128, 0, 128, 255);
    // The image input scaled by nearest sampling.
    std::vector<uint8_t> image = TakePixels(Render(uids[3]));
    ExpectGeneratorPixel(image, 0, 10, 20, 30, 40);
    // Two source pixels spread over four columns, so columns 2 and 3 take the second one.
    ExpectGeneratorPixel(image, 3, 50, 60, 70, 80);

    // Without an image the output fails, the others still finish.
    m_Capture.image.clear();
    // The four renders above added their own entries, which would hide what this run completes.
    m_Capture.completed.clear();
    // The failing output is pushed first, so the gradient finishing shows that work after a
    // failure still runs.
    const uint32_t both[2] = {uids[3], uids[0]};
    ASSERT_EQ(SubEnginePushOutputs(m_Handle, kSubFlagByUID, both, 2, 0), kSubOk);
    EXPECT_EQ(SubEngineStart(m_Handle, 0), kSubImageInputMissing);
    // The gradient was pushed second but linked first, and it is reported as 0.
    EXPECT_EQ(m_Capture.completed, std::vector<uint32_t>{0});
    SubOutputRecord record = {};
    ASSERT_EQ(SubEngineGetResults(m_Handle, kSubFlagByUID, uids[0], 1, &record), kSubOk);
    SubEngineReleaseOutput(m_Context, record.pixels);
}

// The size input holds powers of two and replaces the size given in the package. For {-5, 3} the
// width exponent is raised to 0, giving 1 pixel, and the height is 2^3 = 8; {1, 0} is in range and
// gives 2 x 1.
TEST_F(ProceduralGeneratorTest, OutputSizeInputIsClampedToTheGeneratorsRange)
{
    const std::vector<uint32_t> uids = Link(WriteProceduralPackage(AllGeneratorsProceduralPackage(2)), {GeneratorPlainOutput(1)});
    const int32_t sizes[][2] = {{-5, 3}, {1, 0}};
    const int expected[][2] = {{1, 8}, {2, 1}};
    for (int i = 0; i < 2; ++i)
    {
        const int32_t value[2] = {sizes[i][0], sizes[i][1]};
        // Input 5 is the output size, set as kind 8, two integers.
        ASSERT_EQ(SubEngineSetInput(m_Handle, 0, 5, 8, value), kSubOk);
        SubOutputRecord record = Render(uids[0]);
        EXPECT_EQ(record.width, expected[i][0]);
        EXPECT_EQ(record.height, expected[i][1]);
        SubEngineReleaseOutput(m_Context, record.pixels);
    }
}

TEST_F(ProceduralGeneratorTest, SlotsTakeChannelsFromOtherOutputsWithLevelMapping)
{
    // Red from the colour's green channel, green the colour's red inverted, blue and alpha from the
    // checker's first channel.
    GeneratorLinkedOutput mixed;
    // Needed for the slots' levels to count. A channel value v becomes from + v * (to - from), so
    // levels 1 to 0 invert it and 0 to 0.5 halve it.
    mixed.levelMapping = 1;
    mixed.slots[0] = SubOutputSlot{1, 1, 0.0f, 1.0f};
    mixed.slots[1] = SubOutputSlot{1, 0, 1.0f, 0.0f};
    mixed.slots[2] = SubOutputSlot{3, 0, 0.0f, 1.0f};
    mixed.slots[3] = SubOutputSlot{3, 0, 0.0f, 0.5f};
    ProceduralPackageDescription description = AllGeneratorsProceduralPackage(2);
    // Makes the colour's green differ from its other channels: 0.2 * 255 = 51, which must turn up
    // in the result's red.
    description.inputs[0].defaultValue[1] = 0.2f;
    const std::vector<uint32_t> uids = Link(WriteProceduralPackage(description), {mixed});
    std::vector<uint8_t> pixels = TakePixels(Render(uids[0]));
    // The first checker cell has 1 in its first channel: blue is 255, and alpha at half level is
    // 127.5, rounded to 128. Pixel 2 lies in the other cell, where that channel is 0, so both drop
    // to 0.
    ExpectGeneratorPixel(pixels, 0, 51, 0, 255, 128);
    ExpectGeneratorPixel(pixels, 2, 51, 0, 0, 0);
}

// Uses pure green because its DXT5 endpoints, full or empty in each channel, decode back to
// exactly 255 and 0, so no tolerance is needed.
TEST_F(ProceduralGeneratorTest, Dxt5OutputDecodesToTheColour)
{
    const std::vector<uint32_t> uids = Link(WriteColourProceduralPackage(0, 1, 0, 1, 3), {GeneratorPlainOutput(1, kSubPixelDXT5)});
    SubOutputRecord record = Render(uids[0]);
    ASSERT_EQ(record.pixelFormat, kSubPixelDXT5);
    // One 4 x 4 block decoded to RGBA8: 16 pixels of 4 bytes. The 8 x 8 output has more blocks,
    // but only the first is decoded.
    uint8_t rgba[64];
    ASSERT_TRUE(DecompressBlock(kTexFormatDXT5, static_cast<const uint8_t*>(record.pixels), rgba));
    EXPECT_EQ(rgba[0], 0);
    EXPECT_EQ(rgba[1], 255);
    EXPECT_EQ(rgba[2], 0);
    EXPECT_EQ(rgba[3], 255);
    SubEngineReleaseOutput(m_Context, record.pixels);
}

TEST_F(ProceduralGeneratorTest, ABudgetBelowTheWorkAsksForMoreCacheAndIsKept)
{
    const std::vector<uint32_t> uids = Link(WriteColourProceduralPackage(1, 1, 1, 1, 4), {GeneratorPlainOutput(1)});
    SubHardwareRecord budget = {};
    budget.memoryBudget = 100; // below 16 x 16 x 4 bytes
    ASSERT_EQ(SubEngineSetMemoryBudget(m_Handle, 0, &budget, 0, 0), kSubOk);
    // The work needs 1024 bytes against a budget of 100. The callback only counts the request and
    // frees nothing, yet Render still expects a finished output.
    SubEngineReleaseOutput(m_Context, Render(uids[0]).pixels);
    EXPECT_EQ(m_Capture.cacheRequests, 1);
    budget.memoryBudget = 0; // no limit
    SubEngineSetMemoryBudget(m_Handle, 0, &budget, 0, 0);
    SubEngineReleaseOutput(m_Context, Render(uids[0]).pixels);
    // The count stays at 1: without a limit the second render has no reason to ask.
    EXPECT_EQ(m_Capture.cacheRequests, 1);
    SubHardwareRecord stored = {};
    ASSERT_EQ(SubEngineGetMemoryBudget(m_Handle, &stored), kSubOk);
    // Reads back the value set last, so 0 is stored as given and not replaced by a default.
    EXPECT_EQ(stored.memoryBudget, 0u);
}

// Feeds the engine assemblies that didn't come from the linker: a bare header, a misaligned
// pointer, and well-formed ones with a single bad value in a linked output.
TEST(ProceduralPackageTest, DamagedAssembliesAreRefusedByTheGenerator)
{
    SubEngineContext* context = nullptr;
    ASSERT_EQ(SubEngineCreateContext(&context), kSubOk);
    SubEngineHandle* handle = nullptr;
    const uint32_t words[4] = {0x4153564Bu, 100, 0, 0}; // "KVSA" with a package larger than the bytes
    EXPECT_EQ(SubEngineCreateHandle(&handle, context, words, sizeof(words), 0), kSubInvalidPackage);
    EXPECT_EQ(handle, nullptr);
    // Steps one byte into the words to break the alignment, and passes 8 bytes to stay inside the
    // 16. The result is an invalid argument, not an invalid package, so alignment is judged apart
    // from the contents.
    EXPECT_EQ(SubEngineCreateHandle(&handle, context, reinterpret_cast<const uint8_t*>(words) + 1, 8, 0), kSubInvalidArgument)
        << "unaligned";

    // Linked outputs naming a channel past the fourth, or a level that is not a number (the fuzz
    // target's finding: the channel indexed past the source pixel).
    const std::vector<uint8_t> package = WriteColourProceduralPackage(1, 1, 1, 1, 2);
    for (int damage = 0; damage < 2; ++damage)
    {
        // Built anew in each round and filled with a plain arrangement, so the one value changed
        // below is the only thing to refuse.
        korvu_substance::LinkedOutput output;
        output.linkedUID = 1;
        for (int c = 0; c < 4; ++c)
        {
            output.sourceUID[c] = 1;
            output.sourceChannel[c] = uint32_t(c);
        }
        if (damage == 0)
            output.sourceChannel[2] = 7;
        else
            output.levelTo[1] = std::nan("");
        // Written directly, without SubLinkerAddOutput, so that the bad value reaches the engine's
        // own check.
        const std::vector<uint8_t> assembly = korvu_substance::WriteAssembly(package.data(), package.size(), {output});
        // The engine wants word-aligned memory, which a byte vector doesn't promise. Without this
        // copy the refusal could be for alignment instead of the damage.
        std::vector<uint32_t> aligned((assembly.size() + 3) / 4);
        std::memcpy(aligned.data(), assembly.data(), assembly.size());
        EXPECT_EQ(SubEngineCreateHandle(&handle, context, aligned.data(), assembly.size(), 0), kSubInvalidPackage) << damage;
    }
    // Succeeds without releasing a handle first, since no creation above was meant to produce one.
    EXPECT_EQ(SubEngineReleaseContext(context), kSubOk);
}
