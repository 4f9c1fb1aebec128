// The demo game run by the player executable in a window (under a virtual display), once on the
// desktop OpenGL device and once forced onto the OpenGL ES 1.1 device: the log shows the OpenGL ES
// renderer, and the screenshot the demo's script takes agrees with the desktop one everywhere but
// around the turning, rising player, whose pose depends on the frame times (the landscape, drawn
// from its base map here, in its broad colours).
#include <signal.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Tests/Core/CoreTestSupport.h"
#include "Tests/PlayerExecutable/PlayerProcess.h"

namespace
{
// Start-up under the sanitizers takes a while; these only bound a hung player.
constexpr double kStartSeconds = 180;
constexpr double kEndSeconds = 60;

struct Screenshot
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // top row first
};

Screenshot Decode(const std::string& bytes)
{
    Screenshot shot;
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return shot;
    png.format = PNG_FORMAT_RGB;
    shot.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, shot.rgb.data(), 0, nullptr))
        shot.rgb.clear();
    shot.width = int(png.width);
    shot.height = int(png.height);
    png_image_free(&png);
    return shot;
}

class GLES11PlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
        m_Folder = MakeTemporaryFolder("korvu-gles11-player");
    }

    // Runs a copy of the demo game with the arguments until its script's screenshot is written;
    // the log comes back in log.
    Screenshot RunDemo(const std::string& name, const std::vector<std::string>& arguments, std::string& log)
    {
        namespace fs = std::filesystem;
        const std::string game = m_Folder + "/" + name;
        fs::create_directories(game + "/registry");
        fs::copy(KORVU_DEMO_DATA, game + "/KorvuDemo_Data", fs::copy_options::recursive);
        fs::remove(game + "/KorvuDemo_Data/output_log.txt");
        fs::remove(game + "/KorvuDemo_Data/demo-screenshot.png");
        EXPECT_TRUE(LinkOrCopyFile(KORVU_DEMO_EXECUTABLE, game + "/KorvuDemo"));
        const std::string logPath = game + "/KorvuDemo_Data/output_log.txt";
        const std::string shotPath = game + "/KorvuDemo_Data/demo-screenshot.png";
        PlayerProcess process;
        // For a sanitizer build of the player: the managed runtime handles faults in managed code
        // with its own signal handlers, and its own allocations outlive the process.
        EXPECT_TRUE(process.Start(game + "/KorvuDemo", arguments, game,
                                  {"KORVU_REGISTRY_ROOT=" + game + "/registry",
                                   "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=1",
                                   std::string("LSAN_OPTIONS=suppressions=") + KORVU_PLAYER_LSAN_SUPPRESSIONS}));
        EXPECT_TRUE(process.WaitForFileText(logPath, "screenshot of frame", kStartSeconds)) << ReadWholeFile(logPath);
        EXPECT_TRUE(process.WaitForFileText(shotPath, "", kEndSeconds)) << ReadWholeFile(logPath);
        process.Signal(SIGTERM);
        const PlayerRunResult result = process.Wait(kEndSeconds);
        log = ReadWholeFile(logPath);
        EXPECT_TRUE(result.exited) << log;
        EXPECT_EQ(result.exitCode, 0) << result.errors << log;
        return Decode(ReadWholeFile(shotPath));
    }

    std::string m_Folder;
};
}

TEST_F(GLES11PlayerTest, TheDemoForcedOntoOpenGLES11DrawsTheSceneTheDesktopDeviceDraws)
{
    std::string desktopLog, esLog;
    const Screenshot desktop = RunDemo("desktop", {}, desktopLog);
    const Screenshot es = RunDemo("gles11", {"-force-gles11"}, esLog);

    for (const char* line : {"Forcing OpenGL ES 1.1 graphics device\n", "Creating OpenGLES1.x graphics device\n", "Renderer: llvmpipe",
                             "Version:  OpenGL ES-CM 1.1"})
        EXPECT_NE(esLog.find(line), std::string::npos) << line << "\n" << esLog;
    EXPECT_EQ(esLog.find("Shaders are not supported"), std::string::npos) << esLog;
    EXPECT_EQ(esLog.find("Blend mode not supported"), std::string::npos) << esLog;
    EXPECT_EQ(desktopLog.find("OpenGLES"), std::string::npos);

    ASSERT_EQ(es.width, desktop.width);
    ASSERT_EQ(es.height, desktop.height);
    ASSERT_GT(es.width, 0);
    ASSERT_EQ(es.rgb.size(), desktop.rgb.size());
    // The player turns and rises with the frame times: a box around it is left out. The landscape's
    // band is drawn here from its terrain's base map (this device runs no programs to blend the
    // layers pixel by pixel), so only its broad colours are compared, below. Elsewhere (the sky,
    // the ground and the heads-up display) the two agree within a few steps.
    const int boxLeft = es.width * 3 / 8, boxRight = es.width * 5 / 8;
    const int boxTop = es.height / 5, boxBottom = es.height * 7 / 10;
    const int landscapeTop = es.height / 3, landscapeBottom = es.height * 13 / 20;
    auto inBox = [&](int x, int y) { return x >= boxLeft && x < boxRight && y >= boxTop && y < boxBottom; };
    int compared = 0, differing = 0, background = 0;
    const uint8_t sky[3] = {desktop.rgb[0], desktop.rgb[1], desktop.rgb[2]};
    for (int y = 0; y < es.height; ++y)
        for (int x = 0; x < es.width; ++x)
        {
            if (inBox(x, y) || (y >= landscapeTop && y < landscapeBottom))
                continue;
            const size_t i = (size_t(y) * es.width + x) * 3;
            ++compared;
            bool same = true;
            for (int c = 0; c < 3; ++c)
                same = same && std::abs(int(es.rgb[i + c]) - int(desktop.rgb[i + c])) <= 4;
            differing += !same;
            background += std::memcmp(&es.rgb[i], sky, 3) == 0;
        }
    EXPECT_LE(differing, compared / 200) << differing << " of " << compared << " pixels differ";
    // Outside the box, the mean colours of 20 x 20 blocks agree within a few steps, the landscape's
    // too.
    constexpr int kBlock = 20;
    int blocks = 0, differingBlocks = 0;
    for (int top = 0; top + kBlock <= es.height; top += kBlock)
        for (int left = 0; left + kBlock <= es.width; left += kBlock)
        {
            if (left < boxRight && left + kBlock > boxLeft && top < boxBottom && top + kBlock > boxTop)
                continue;
            int sums[2][3] = {};
            for (int y = top; y < top + kBlock; ++y)
                for (int x = left; x < left + kBlock; ++x)
                    for (int c = 0; c < 3; ++c)
                    {
                        const size_t i = (size_t(y) * es.width + x) * 3 + size_t(c);
                        sums[0][c] += es.rgb[i];
                        sums[1][c] += desktop.rgb[i];
                    }
            ++blocks;
            bool same = true;
            for (int c = 0; c < 3; ++c)
                same = same && std::abs(sums[0][c] - sums[1][c]) <= 4 * kBlock * kBlock;
            differingBlocks += !same;
        }
    EXPECT_EQ(differingBlocks, 0) << "of " << blocks << " blocks";
    // The scene was drawn at all: neither all sky nor all one colour.
    EXPECT_GT(background, compared / 4);
    EXPECT_LT(background, compared * 9 / 10);
}
