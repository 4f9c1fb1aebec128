// The demo game run by the built player on the OpenGL ES 2.0 device and on the desktop OpenGL
// device: its early-frame screenshots agree outside the turning player, off screen and (under a
// virtual display) in a window. In a window, every device that runs here draws the whole scene.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "Tests/Core/CoreTestSupport.h"
#include "Tests/PlayerExecutable/PlayerProcess.h"

namespace
{
constexpr double kDemoStartSeconds = 180;
constexpr double kDemoEndSeconds = 60;

struct DemoShot
{
    std::string log;
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

std::string ErrorColourLines(const std::string& log)
{
    std::string lines;
    for (size_t start = 0, end = 0; start < log.size(); start = end + 1)
    {
        end = std::min(log.find('\n', start), log.size());
        if (log.compare(start, 7, "Shader ") == 0 && log.find("error colour", start) < end)
            lines += log.substr(start, end - start + 1);
    }
    return lines;
}

class GLES20DemoTest : public ::testing::Test
{
protected:
    // Runs a copy of the demo game with the device switch until its script has saved the
    // screenshot of an early frame. Off screen, the player sees no display.
    DemoShot RunDemo(const std::string& deviceSwitch, bool windowed)
    {
        DemoShot shot;
        const std::string folder = MakeTemporaryFolder("korvu-gles20-demo");
        const std::string registry = folder + "/registry";
        std::filesystem::create_directory(registry);
        std::error_code error;
        std::filesystem::copy(KORVU_DEMO_DATA_DIR, folder + "/Demo_Data", std::filesystem::copy_options::recursive, error);
        EXPECT_FALSE(error) << error.message();
        // A demo run of the build's own folder leaves its log and screenshot there: the copy
        // starts without them so that the waits below see only this run's.
        const std::string log = folder + "/Demo_Data/output_log.txt";
        const std::string png = folder + "/Demo_Data/demo-screenshot.png";
        std::filesystem::remove(log, error);
        std::filesystem::remove(png, error);
        EXPECT_TRUE(LinkOrCopyFile(KORVU_PLAYER_EXECUTABLE, folder + "/Demo"));
        std::vector<std::string> environment = {"KORVU_REGISTRY_ROOT=" + registry,
                                                "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=1",
                                                std::string("LSAN_OPTIONS=suppressions=") + KORVU_LSAN_SUPPRESSIONS};
        if (!windowed)
            environment.push_back("DISPLAY=");
        PlayerProcess process;
        EXPECT_TRUE(process.Start(folder + "/Demo", {deviceSwitch}, folder, environment));
        EXPECT_TRUE(process.WaitForFileText(log, "screenshot of frame 30 requested", kDemoStartSeconds)) << ReadWholeFile(log);
        EXPECT_TRUE(process.WaitForFileText(png, "", kDemoEndSeconds)) << ReadWholeFile(log);
        process.Signal(SIGTERM);
        const PlayerRunResult result = process.Wait(kDemoEndSeconds);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        shot.log = ReadWholeFile(log);
        const std::string bytes = ReadWholeFile(png);
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
            return shot;
        image.format = PNG_FORMAT_RGB;
        shot.rgb.resize(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, shot.rgb.data(), 0, nullptr))
        {
            shot.width = image.width;
            shot.height = image.height;
        }
        png_image_free(&image);
        return shot;
    }

    // The player turns and rises in the middle of the frame, at a pace that depends on the frame
    // times of each run: the columns it can cover are left out. Everything else (the sky, the GUI
    // and the lit ground) agrees within a few steps.
    void ExpectAgreementOutsideThePlayer(const DemoShot& gles, const DemoShot& gl)
    {
        ASSERT_EQ(gles.width, gl.width);
        ASSERT_EQ(gles.height, gl.height);
        ASSERT_GT(gles.width, 0u);
        const unsigned first = gl.width * 2 / 5, last = gl.width * 3 / 5;
        size_t compared = 0, differing = 0;
        int largest = 0;
        for (unsigned y = 0; y < gl.height; ++y)
            for (unsigned x = 0; x < gl.width; ++x)
            {
                if (x >= first && x < last)
                    continue;
                ++compared;
                const size_t at = (size_t(y) * gl.width + x) * 3;
                int difference = 0;
                for (int c = 0; c < 3; ++c)
                    difference = std::max(difference, std::abs(int(gles.rgb[at + c]) - int(gl.rgb[at + c])));
                largest = std::max(largest, difference);
                differing += difference > 2;
            }
        EXPECT_EQ(differing, 0u) << "of " << compared << " pixels; the largest difference is " << largest;
    }
};
}

TEST_F(GLES20DemoTest, TheDemoOnOpenGLES20AgreesWithTheOpenGLDeviceOffScreen)
{
    const DemoShot gles = RunDemo("-force-gles20", false);
    EXPECT_NE(gles.log.find("Forcing OpenGL ES 2.0 graphics device"), std::string::npos) << gles.log;
    EXPECT_NE(gles.log.find("Version:  OpenGL ES"), std::string::npos) << gles.log;
    EXPECT_NE(gles.log.find("Creating OpenGLES2.0 graphics device"), std::string::npos) << gles.log;
    const DemoShot gl = RunDemo("-force-opengl", false);
    EXPECT_EQ(gl.log.find("OpenGLES2.0"), std::string::npos);
    ExpectAgreementOutsideThePlayer(gles, gl);
}

// Runs under a virtual display (xvfb-run) when one is available: the OpenGL ES device draws into
// the player's X11 window.
TEST_F(GLES20DemoTest, WindowedDemoOnOpenGLES20AgreesWithTheOpenGLDevice)
{
    if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == 0)
        GTEST_SKIP() << "no display";
    const DemoShot gles = RunDemo("-force-gles20", true);
    EXPECT_NE(gles.log.find("Creating OpenGLES2.0 graphics device"), std::string::npos) << gles.log;
    // The window's own surface, not an off-screen stand-in.
    EXPECT_EQ(gles.log.find("eglCreateWindowSurface failed"), std::string::npos) << gles.log;
    const DemoShot gl = RunDemo("-force-opengl", true);
    ExpectAgreementOutsideThePlayer(gles, gl);
}

// Runs under a virtual display: on each device the demo's early frame holds nothing in the error
// shader's colour (a shader that was not found or cannot run on the device) and is a scene of many
// colours, not a blank or flat frame.
TEST_F(GLES20DemoTest, WindowedDemoDrawsItsWholeSceneOnEveryDevice)
{
    if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == 0)
        GTEST_SKIP() << "no display";
    const struct
    {
        const char* deviceSwitch;
        const char* deviceLine;
    } devices[] = {
        {"-force-opengl", "Version:  OpenGL 4"},
        {"-force-gles20", "Creating OpenGLES2.0 graphics device"},
        {"-force-gles11", "Creating OpenGLES1.x graphics device"},
    };
    for (const auto& device : devices)
    {
        SCOPED_TRACE(device.deviceSwitch);
        const DemoShot shot = RunDemo(device.deviceSwitch, true);
        EXPECT_NE(shot.log.find(device.deviceLine), std::string::npos) << shot.log;
        ASSERT_GT(shot.width, 0u) << shot.log;
        size_t errorColoured = 0;
        std::set<uint32_t> colours;
        for (size_t at = 0; at + 2 < shot.rgb.size(); at += 3)
        {
            const uint8_t r = shot.rgb[at], g = shot.rgb[at + 1], b = shot.rgb[at + 2];
            errorColoured += r == 255 && g == 0 && b == 255;
            colours.insert(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
        }
        // The log names the shaders that draw in the error colour.
        EXPECT_EQ(errorColoured, 0u) << "of " << shot.width * shot.height << " pixels\n" << ErrorColourLines(shot.log);
        EXPECT_GE(colours.size(), 50u);
    }
}
