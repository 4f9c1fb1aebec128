/*
 * Checks screenshot capture from the request to the stored PNG without a GPU, and image conversion
 * and encoding on their own. The fixture points the engine at a fake device, a temporary base
 * folder and a log recorder; a test then requests a file name, runs the frame-end step and
 * inspects the device calls, the decoded file and the recorded errors. The fake device and the
 * expected pixels share one formula, so a wrong row order or channel shows as a byte difference. A
 * pending request can outlive its test, so teardown uses it up.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/GfxDevice/GfxNullDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImagePNG.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// The pixel a device shows at (column, row), row 0 at the bottom: every channel differs, and the
// alpha is never opaque, so a kept alpha or a turned row shows.
void ScreenPixel(int column, int row, uint8_t out[4])
{
    // On the 4 x 3 screen used here the values run from (10, 100, 200, 7) at the bottom left to
    // (13, 102, 205, 30) at the top right, so nothing wraps past 255.
    out[0] = uint8_t(10 + column);
    out[1] = uint8_t(100 + row);
    out[2] = uint8_t(200 + column + row);
    out[3] = uint8_t(7 * (column + 1) + row);
}

// A device whose back buffer holds ScreenPixel, read back bottom row first as the device
// interface hands it; or a device whose read-back fails.
class ScreenDevice : public NullGfxDevice
{
public:
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override
    {
        // Recorded before the failure check, so the list counts attempts, including those that
        // fail.
        calls.push_back({left, bottom, width, height});
        if (fail)
            return false;
        // The left and bottom values only go into the record. The pattern starts at (0, 0) of the
        // requested rectangle, so the expected pixels don't depend on where the window lies.
        for (int row = 0; row < height; row++)
            for (int column = 0; column < width; column++)
                ScreenPixel(column, row, rgba32 + (size_t(row) * width + column) * 4);
        return true;
    }
    struct Call
    {
        int left, bottom, width, height;
        // Lets a test compare the whole list of calls with one EXPECT_EQ.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    bool fail = false;
};

// The alpha flag and the size come from the header, so they can be filled in while ok is still
// false; ok turns true only once the pixels are decoded.
struct DecodedPNG
{
    bool ok = false;
    bool hasAlpha = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // top row first, as stored
};

// Reads the header first and the pixels second, through libpng's simplified interface. Empty data
// or data that is no PNG returns early with ok false.
DecodedPNG DecodePNG(const std::string& bytes)
{
    DecodedPNG decoded;
    png_image png;
    // libpng expects the structure zeroed, with its version set, before a read begins.
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return decoded;
    // Has to be taken before the format is overwritten below: from then on the field describes the
    // requested output and no longer the file.
    decoded.hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    decoded.width = int(png.width);
    decoded.height = int(png.height);
    png.format = PNG_FORMAT_RGB;
    // The size follows from the format just set: width x height x 3, or 36 bytes for 4 x 3. The
    // row stride of 0 passed below means rows without gaps.
    decoded.rgb.resize(PNG_IMAGE_SIZE(png));
    decoded.ok = png_image_finish_read(&png, nullptr, decoded.rgb.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return decoded;
}

// What a screenshot of a width x height screen must hold: the device's pixels without alpha,
// top row first.
std::vector<uint8_t> ExpectedRGB(int width, int height)
{
    std::vector<uint8_t> rgb;
    // Device rows count from the bottom and PNG rows from the top, so the walk starts at the
    // highest row. For 4 x 3 the first pixel is (0, 2), which gives 10, 102, 202.
    for (int row = height - 1; row >= 0; row--)
        for (int column = 0; column < width; column++)
        {
            uint8_t pixel[4];
            ScreenPixel(column, row, pixel);
            rgb.insert(rgb.end(), pixel, pixel + 3);
        }
    return rgb;
}

class ScreenshotTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedBaseFolder = GetBaseFolder();
        m_Folder = MakeTemporaryFolder("korvu_shots");
        // googletest runs TearDown even after this assertion fails, which is why the folder name
        // is tested there before anything is deleted.
        ASSERT_FALSE(m_Folder.empty());
        SetBaseFolder(m_Folder);
        EngineServices services = {};
        services.rendering = &m_Rendering;
        SetEngineServices(services);
        // The window for tests that set none of their own; they capture 4 x 3 pixels.
        m_Rendering.SetWindowRect(0, 0, 4, 3);
        SetGfxDevice(&m_Device);
        CapturedLogs().clear();
        SetLogEntryHook(&CaptureLog);
    }
    void TearDown() override
    {
        // Unhooked first, so the failure forced below is not recorded.
        SetLogEntryHook(nullptr);
        // A request a test left behind must not reach the next test.
        m_Device.fail = true;
        CaptureScreenshotIfRequested();
        // The device and the rendering service are members of the fixture, so the engine has to
        // let go of both before the fixture is destroyed.
        SetGfxDevice(nullptr);
        ResetEngineServices();
        SetBaseFolder(m_SavedBaseFolder);
        if (!m_Folder.empty())
            DeletePath(m_Folder);
    }
    std::string Read(const std::string& path)
    {
        std::string bytes;
        ReadStringFromFile(bytes, path);
        return bytes;
    }
    // Counts exact matches and checks the source and severity of each. Entries with another text
    // are passed over, so callers also compare the total number of entries.
    int CountErrors(const std::string& message) const
    {
        int count = 0;
        for (const CapturedLog& entry : CapturedLogs())
            if (entry.message == message)
            {
                EXPECT_EQ(entry.file, "Runtime/Misc/CaptureScreenshot");
                EXPECT_EQ(GetLogTypeFromMode(entry.mode), LogType_Error);
                count++;
            }
        return count;
    }

    std::string m_SavedBaseFolder;
    std::string m_Folder;
    RenderingService m_Rendering;
    ScreenDevice m_Device;
};
}

TEST_F(ScreenshotTest, TheFrameEndWritesTheWindowAsAnRGBPNGTopRowFirst)
{
    // Truncation gives 3, 5, 4, 3. Rounding would give 4, 6, 5, 3 and fail the comparison of the
    // calls.
    m_Rendering.SetWindowRect(3.75f, 5.5f, 4.9f, 3.2f); // each value truncated
    InstallScreenshotService();
    RequestScreenshot("shot.png");
    EXPECT_FALSE(FileExists(m_Folder + "/shot.png")); // nothing before the frame's end

    // Goes through the installed service, while the later captures call the free function, so both
    // ways in are covered.
    GetEngineServices().screenshots->CaptureScreenshotIfRequested();
    EXPECT_EQ(m_Device.calls, (std::vector<ScreenDevice::Call>{{3, 5, 4, 3}}));
    DecodedPNG png = DecodePNG(Read(m_Folder + "/shot.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_FALSE(png.hasAlpha);
    EXPECT_EQ(png.width, 4);
    EXPECT_EQ(png.height, 3);
    EXPECT_EQ(png.rgb, ExpectedRGB(4, 3));
    EXPECT_TRUE(CapturedLogs().empty());

    // The request was used up: the next frame captures nothing.
    DeletePath(m_Folder + "/shot.png");
    CaptureScreenshotIfRequested();
    EXPECT_EQ(m_Device.calls.size(), 1u);
    EXPECT_FALSE(FileExists(m_Folder + "/shot.png"));
}

TEST_F(ScreenshotTest, ASecondRequestReplacesTheFirstAndAbsoluteNamesStayAsGiven)
{
    std::string elsewhere = MakeTemporaryFolder("korvu_shots_abs");
    ASSERT_FALSE(elsewhere.empty());
    RequestScreenshot("first.png");
    RequestScreenshot(elsewhere + "/second.png");
    CaptureScreenshotIfRequested();
    EXPECT_EQ(m_Device.calls.size(), 1u);
    EXPECT_FALSE(FileExists(m_Folder + "/first.png"));
    // This path would result if the base folder were put in front of an absolute name too.
    EXPECT_FALSE(FileExists(m_Folder + "/" + elsewhere + "/second.png"));
    EXPECT_TRUE(DecodePNG(Read(elsewhere + "/second.png")).ok);
    DeletePath(elsewhere);

    // A relative name with folders is taken in the base folder as well.
    ASSERT_TRUE(CreateDirectoryIfMissing(m_Folder + "/Shots"));
    // The folder is made beforehand because storing does not create missing folders, as the
    // unwritable path test shows.
    RequestScreenshot("Shots/third.png");
    CaptureScreenshotIfRequested();
    EXPECT_TRUE(DecodePNG(Read(m_Folder + "/Shots/third.png")).ok);
}

TEST_F(ScreenshotTest, AFailedCaptureIsLoggedWritesNothingAndDropsTheRequest)
{
    struct Case
    {
        const char* what;
        bool deviceFails;
        bool devicePresent;
        float width, height;
    };
    // The last case uses 3e9, which is above the largest int, 2147483647.
    const Case cases[] = {
        {"the device's read-back fails", true, true, 4, 3},
        {"no device", false, false, 4, 3},
        {"an empty window", false, true, 0, 3},
        {"a negative window", false, true, 4, -2},
        {"a window beyond any image", false, true, 3e9f, 3e9f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CapturedLogs().clear();
        m_Device.fail = c.deviceFails;
        SetGfxDevice(c.devicePresent ? &m_Device : nullptr);
        m_Rendering.SetWindowRect(0, 0, c.width, c.height);
        RequestScreenshot("lost.png");
        CaptureScreenshotIfRequested();
        EXPECT_EQ(CountErrors("Failed to capture screen shot"), 1);
        // The total must be one as well, so a failed capture adds no second message from the
        // storing step.
        EXPECT_EQ(CapturedLogs().size(), 1u);
        EXPECT_FALSE(FileExists(m_Folder + "/lost.png"));

        // Dropped: a working device next frame writes nothing.
        m_Device.fail = false;
        // With device and window good again, only a dropped request explains why no file appears.
        SetGfxDevice(&m_Device);
        m_Rendering.SetWindowRect(0, 0, 4, 3);
        CaptureScreenshotIfRequested();
        EXPECT_FALSE(FileExists(m_Folder + "/lost.png"));
    }
}

TEST_F(ScreenshotTest, AnUnwritablePathIsLoggedAndTheRequestDropped)
{
    RequestScreenshot("no such folder/shot.png");
    CaptureScreenshotIfRequested();
    // The read-back itself succeeds here; the failure comes later, while storing, and so has its
    // own message.
    EXPECT_EQ(m_Device.calls.size(), 1u);
    EXPECT_EQ(CountErrors("Failed to store screen shot"), 1);
    EXPECT_EQ(CapturedLogs().size(), 1u);
    EXPECT_FALSE(DirectoryExists(m_Folder + "/no such folder"));

    CapturedLogs().clear();
    CaptureScreenshotIfRequested();
    EXPECT_TRUE(CapturedLogs().empty());
    EXPECT_EQ(m_Device.calls.size(), 1u);
}

TEST(ImageTest, ConversionDropsAlphaInPlaceAndPNGKeepsTheFormatsItSupports)
{
    // Three pixels of four bytes make a row of 12. Bytes 0 to 11 are the bottom row and 12 to 23
    // the top row.
    Image image(3, 2, kTexFormatRGBA32);
    ASSERT_TRUE(image.HasPixels());
    EXPECT_EQ(image.GetRowBytes(), 12);
    for (int i = 0; i < 24; i++)
        image.GetImageData()[i] = uint8_t(i);

    // RGBA32 is encoded with its alpha, bottom row last in the stream.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeImageToPNG(image, bytes));
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()));
    EXPECT_NE(png.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr));
    std::vector<uint8_t> expected;
    for (int i = 12; i < 24; i++)
        expected.push_back(uint8_t(i));
    for (int i = 0; i < 12; i++)
        expected.push_back(uint8_t(i));
    EXPECT_EQ(rgba, expected);

    ASSERT_TRUE(image.ConvertToRGB24());
    EXPECT_EQ(image.GetFormat(), kTexFormatRGB24);
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(image.GetHeight(), 2);
    EXPECT_EQ(image.GetRowBytes(), 9);
    std::vector<uint8_t> rgb(image.GetImageData(), image.GetImageData() + 18);
    std::vector<uint8_t> expectedRGB;
    // Indices 3, 7, 11 and so on hold alpha; what stays is 0, 1, 2, 4, 5, 6, 8 and onward, 18
    // bytes in all.
    for (int i = 0; i < 24; i++)
        if (i % 4 != 3)
            expectedRGB.push_back(uint8_t(i));
    EXPECT_EQ(rgb, expectedRGB);
    EXPECT_TRUE(image.ConvertToRGB24()); // already RGB24

    // Other formats are encoded through a blit into RGBA32; images without pixels are refused.
    Image alpha(2, 2, kTexFormatAlpha8);
    ASSERT_TRUE(alpha.HasPixels());
    EXPECT_FALSE(alpha.ConvertToRGB24());
    EXPECT_TRUE(EncodeImageToPNG(alpha, bytes));
    auto expectRefused = [&](const Image& none) {
        EXPECT_FALSE(none.HasPixels());
        EXPECT_EQ(none.GetWidth(), 0);
        EXPECT_FALSE(EncodeImageToPNG(none, bytes));
    };
    expectRefused(Image(0, 4, kTexFormatRGB24));
    expectRefused(Image(4, 4, kTexFormatDXT1));
    // 70000 x 70000 x 4 is 19,600,000,000 bytes, more than 32 bits can count.
    expectRefused(Image(70000, 70000, kTexFormatRGBA32));
    // A view whose rows are shorter than its pixels.
    uint8_t shortRows[12] = {};
    // Four RGB pixels need 12 bytes, but the view gives each row only 8.
    EXPECT_FALSE(EncodeImageToPNG(ImageView(4, 1, 8, kTexFormatRGB24, shortRows), bytes));
}
