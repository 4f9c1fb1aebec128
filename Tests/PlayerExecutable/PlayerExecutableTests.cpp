// The built player executable run on game folders: data folder lookup, the log file and its
// options, start-up failures with their messages, and the close path of termination signals.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/GameFolderWriter.h"
#include "Tests/Fixtures/ProceduralPackageWriter.h"
#include "Tests/PlayerExecutable/PlayerProcess.h"

namespace
{
// Start-up under the sanitizers takes a while; these only bound a hung player.
constexpr double kStartSeconds = 120;
constexpr double kEndSeconds = 60;

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

class PlayerExecutableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder = MakeTemporaryFolder("korvu-player-exe");
        m_Registry = m_Folder + "/registry";
        mkdir(m_Registry.c_str(), 0700);
        m_Executable = m_Folder + "/Game";
        ASSERT_TRUE(LinkOrCopyFile(KORVU_PLAYER_EXECUTABLE, m_Executable));
    }

    // Writes a game data folder at the path (relative to the test folder).
    void WriteGame(const std::string& dataFolderName)
    {
        GameFolderOptions options;
        options.productName = "Executable Test";
        ASSERT_TRUE(WriteGameFolder(m_Folder + "/" + dataFolderName, options, KORVU_TEST_MANAGED_DIR,
                                    KORVU_TEST_MONO_SHIM));
    }

    bool Start(PlayerProcess& process, const std::vector<std::string>& arguments)
    {
        // For a sanitizer build of the player: the managed runtime handles faults in managed code
        // with its own signal handlers, and its own allocations outlive the process.
        return process.Start(m_Executable, arguments, m_Folder,
                             {"KORVU_REGISTRY_ROOT=" + m_Registry,
                              "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=1",
                              std::string("LSAN_OPTIONS=suppressions=") + KORVU_LSAN_SUPPRESSIONS});
    }

    // Runs in batch mode until the file shows the player is up, then ends it with the signal.
    PlayerRunResult RunUntilSignal(const std::vector<std::string>& arguments, const std::string& watchedFile,
                                   int signal = SIGTERM)
    {
        PlayerProcess process;
        EXPECT_TRUE(Start(process, arguments));
        EXPECT_TRUE(process.WaitForFileText(watchedFile, "Renderer:", kStartSeconds)) << ReadWholeFile(watchedFile);
        process.Signal(signal);
        return process.Wait(kEndSeconds);
    }

    PlayerRunResult RunToEnd(const std::vector<std::string>& arguments)
    {
        PlayerProcess process;
        EXPECT_TRUE(Start(process, arguments));
        return process.Wait(kStartSeconds);
    }

    // Runs the written windowed game until its script's screenshot of the 320x240 window exists,
    // ends it with SIGTERM and reads the screenshot's RGB pixels.
    void RunToScreenshot(std::vector<uint8_t>& rgb)
    {
        const std::string log = m_Folder + "/Game_Data/output_log.txt";
        const std::string shot = m_Folder + "/Game_Data/frame.png";
        PlayerProcess process;
        ASSERT_TRUE(Start(process, {}));
        EXPECT_TRUE(process.WaitForFileText(log, "[script] screenshot requested", kStartSeconds)) << ReadWholeFile(log);
        EXPECT_TRUE(process.WaitForFileText(shot, "", kEndSeconds)) << ReadWholeFile(log);
        process.Signal(SIGTERM);
        PlayerRunResult result = process.Wait(kEndSeconds);
        EXPECT_EQ(0, result.exitCode) << result.errors << ReadWholeFile(log);

        const std::string bytes = ReadWholeFile(shot);
        png_image png;
        std::memset(&png, 0, sizeof(png));
        png.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) << shot;
        png.format = PNG_FORMAT_RGB;
        rgb.resize(PNG_IMAGE_SIZE(png));
        ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr));
        png_image_free(&png);
        ASSERT_EQ(png.width, 320u);
        ASSERT_EQ(png.height, 240u);
    }

    static std::vector<int> PixelAt(const std::vector<uint8_t>& rgb, int x, int y)
    {
        const uint8_t* p = &rgb[size_t((y * 320 + x) * 3)];
        return std::vector<int>{p[0], p[1], p[2]};
    }

    std::string m_Folder;
    std::string m_Registry;
    std::string m_Executable;
};

TEST_F(PlayerExecutableTest, DataFolderIsNamedAfterTheExecutableElseData)
{
    struct Case
    {
        std::vector<std::string> folders;
        std::string used;
    };
    const Case cases[] = {
        {{"Game_Data"}, "Game_Data"},
        {{"Data"}, "Data"},
        {{"Game_Data", "Data"}, "Game_Data"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.used);
        SetUp();
        for (const std::string& folder : c.folders)
            WriteGame(folder);
        const std::string log = m_Folder + "/" + c.used + "/output_log.txt";
        PlayerRunResult result = RunUntilSignal({"-batchmode"}, log);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(0, result.exitCode) << result.errors;
        for (const std::string& folder : c.folders)
            EXPECT_EQ(folder == c.used, Exists(m_Folder + "/" + folder + "/output_log.txt")) << folder;
    }
}

TEST_F(PlayerExecutableTest, TerminationSignalsQuitThroughTheClosePath)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        SCOPED_TRACE(signal);
        SetUp();
        WriteGame("Game_Data");
        const std::string log = m_Folder + "/Game_Data/output_log.txt";
        // The log of the previous start is replaced, never appended to.
        {
            FILE* stale = fopen(log.c_str(), "w");
            ASSERT_NE(nullptr, stale);
            fputs("stale line of an earlier run\n", stale);
            fclose(stale);
        }
        PlayerRunResult result = RunUntilSignal({"-batchmode"}, log, signal);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(0, result.signal);
        EXPECT_EQ(0, result.exitCode) << result.errors;
        const std::string text = ReadWholeFile(log);
        EXPECT_EQ(std::string::npos, text.find("stale line")) << text;
        EXPECT_NE(std::string::npos, text.find("Renderer:")) << text;
    }
}

TEST_F(PlayerExecutableTest, NoLogWritesNoFileAndLogFileWritesThere)
{
    WriteGame("Game_Data");
    const std::string defaultLog = m_Folder + "/Game_Data/output_log.txt";
    {
        PlayerProcess process;
        ASSERT_TRUE(Start(process, {"-batchmode", "-nolog"}));
        // Without a log file the lines stay on the standard output, which the test captures. The
        // device line comes after the log would have been opened, and after the termination
        // signals are handled.
        EXPECT_TRUE(process.WaitForOutputText("Renderer:", kEndSeconds));
        process.Signal(SIGTERM);
        PlayerRunResult result = process.Wait(kEndSeconds);
        EXPECT_EQ(0, result.exitCode) << result.errors;
        EXPECT_FALSE(Exists(defaultLog));
        EXPECT_NE(std::string::npos, result.output.find("Renderer:")) << result.output;
    }
    {
        const std::string chosen = m_Folder + "/chosen.log";
        PlayerRunResult result = RunUntilSignal({"-batchmode", "-logfile", chosen}, chosen);
        EXPECT_EQ(0, result.exitCode) << result.errors;
        EXPECT_FALSE(Exists(defaultLog));
        EXPECT_NE(std::string::npos, ReadWholeFile(chosen).find("Renderer:"));
    }
}

TEST_F(PlayerExecutableTest, StartUpFailuresEndWithTheirMessage)
{
    // No data folder: nothing is written into the working folder, the process fails.
    {
        PlayerRunResult result = RunToEnd({"-batchmode"});
        EXPECT_EQ(1, result.exitCode);
        EXPECT_NE(std::string::npos, result.errors.find("Failed to initialize player")) << result.errors;
        EXPECT_FALSE(Exists(m_Folder + "/output_log.txt"));
    }
    {
        const std::string chosen = m_Folder + "/missing.log";
        PlayerRunResult result = RunToEnd({"-batchmode", "-logfile", chosen});
        EXPECT_EQ(1, result.exitCode);
        const std::string text = ReadWholeFile(chosen);
        EXPECT_NE(std::string::npos, text.find("No mainData file was found, quitting player!")) << text;
        EXPECT_NE(std::string::npos, text.find("Failed to initialize player")) << text;
    }
    // No managed runtime library in the data folder.
    {
        WriteGame("Game_Data");
        ASSERT_EQ(0, unlink((m_Folder + "/Game_Data/Mono/mono.dll").c_str()));
        PlayerRunResult result = RunToEnd({"-batchmode"});
        EXPECT_EQ(1, result.exitCode);
        EXPECT_NE(std::string::npos, ReadWholeFile(m_Folder + "/Game_Data/output_log.txt").find("Failed to load mono"))
            << result.errors;
    }
    // Silent crashes: the failure ends the process without a word on standard error.
    {
        PlayerRunResult result = RunToEnd({"-batchmode", "-silent-crashes"});
        EXPECT_EQ(1, result.exitCode);
        EXPECT_EQ(std::string::npos, result.errors.find("Error:")) << result.errors;
    }
}

// Runs under a virtual display (xvfb-run) when one is available.
TEST_F(PlayerExecutableTest, WindowedPlayerOpensItsWindowAndQuitsOnTermination)
{
    if (getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    WriteGame("Game_Data");
    const std::string log = m_Folder + "/Game_Data/output_log.txt";
    PlayerProcess process;
    ASSERT_TRUE(Start(process, {}));
    EXPECT_TRUE(process.WaitForFileText(log, "desktop: ", kStartSeconds)) << ReadWholeFile(log);
    process.Signal(SIGTERM);
    PlayerRunResult result = process.Wait(kEndSeconds);
    EXPECT_EQ(0, result.exitCode) << result.errors << ReadWholeFile(log);
}

// A windowed game whose camera looks at a red cube in front of its blue background; the test
// assembly's ScreenshotTaker on the camera asks for "frame.png" after a few frames.
TEST_F(PlayerExecutableTest, WindowedPlayerRendersItsCameraAndCubeAndScreenshotsTheFrame)
{
    if (getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    GameFolderOptions options;
    options.productName = "Rendered Scene";
    options.defaultScreenWidth = 320;
    options.defaultScreenHeight = 240;
    GameFolderObject camera("Main Camera", -1, Vector3f(0, 0, -5));
    camera.camera = GameFolderCamera{ColorRGBA(0.2f, 0.4f, 0.8f, 1.0f), 60.0f};
    camera.scripts = {GameFolderScript{"ScreenshotTaker", "KorvuTests", "KorvuTests.dll", true}};
    GameFolderObject cube("Cube");
    cube.cubeColour = ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f);
    options.levels = {{camera, cube}};
    options.scriptAssemblies = {KORVU_TEST_ASSEMBLY};
    ASSERT_TRUE(WriteGameFolder(m_Folder + "/Game_Data", options, KORVU_TEST_MANAGED_DIR, KORVU_TEST_MONO_SHIM));

    std::vector<uint8_t> rgb;
    RunToScreenshot(rgb);
    if (HasFatalFailure())
        return;
    // The screenshot holds the window: the background at the corners, the cube in the middle.
    auto at = [&](int x, int y) { return PixelAt(rgb, x, y); };
    EXPECT_EQ(at(2, 2), (std::vector<int>{51, 102, 204}));
    EXPECT_EQ(at(317, 237), (std::vector<int>{51, 102, 204}));
    EXPECT_EQ(at(160, 120), (std::vector<int>{255, 0, 0}));
}

// A windowed game lit by a directional light shining straight at the front of a cube whose
// material is lit per vertex: the front shows the cube's colour (diffuse) plus a tenth of it (half
// the ambient light of 0.2).
TEST_F(PlayerExecutableTest, WindowedPlayerLightsACubeWithItsDirectionalLight)
{
    if (getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    GameFolderOptions options;
    options.productName = "Lit Scene";
    options.defaultScreenWidth = 320;
    options.defaultScreenHeight = 240;
    GameFolderObject camera("Main Camera", -1, Vector3f(0, 0, -5));
    camera.camera = GameFolderCamera{ColorRGBA(0.2f, 0.4f, 0.8f, 1.0f), 60.0f};
    camera.scripts = {GameFolderScript{"ScreenshotTaker", "KorvuTests", "KorvuTests.dll", true}};
    GameFolderObject sun("Sun", -1, Vector3f(0, 3, -3));
    sun.light = GameFolderLight{};
    GameFolderObject cube("Cube");
    cube.cubeColour = ColorRGBA(0.8f, 0.4f, 0.2f, 1.0f);
    cube.cubeLit = true;
    options.levels = {{camera, sun, cube}};
    options.scriptAssemblies = {KORVU_TEST_ASSEMBLY};
    ASSERT_TRUE(WriteGameFolder(m_Folder + "/Game_Data", options, KORVU_TEST_MANAGED_DIR, KORVU_TEST_MONO_SHIM));

    std::vector<uint8_t> rgb;
    RunToScreenshot(rgb);
    if (HasFatalFailure())
        return;
    const uint8_t* centre = &rgb[size_t((120 * 320 + 160) * 3)];
    EXPECT_NEAR(centre[0], 224, 2);
    EXPECT_NEAR(centre[1], 112, 2);
    EXPECT_NEAR(centre[2], 56, 2);
}

// A windowed game whose only object carries the test assembly's RuntimeSceneBuilder: at run time the
// script makes a camera, a mesh, a material from shader text and the renderer that draws them.
TEST_F(PlayerExecutableTest, WindowedPlayerRendersWhatAScriptBuildsAtRunTime)
{
    if (getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    GameFolderOptions options;
    options.productName = "Scripted Scene";
    options.defaultScreenWidth = 320;
    options.defaultScreenHeight = 240;
    GameFolderObject builder("Builder");
    builder.scripts = {GameFolderScript{"RuntimeSceneBuilder", "KorvuTests", "KorvuTests.dll", true}};
    options.levels = {{builder}};
    options.scriptAssemblies = {KORVU_TEST_ASSEMBLY};
    ASSERT_TRUE(WriteGameFolder(m_Folder + "/Game_Data", options, KORVU_TEST_MANAGED_DIR, KORVU_TEST_MONO_SHIM));

    const std::string log = m_Folder + "/Game_Data/output_log.txt";
    std::vector<uint8_t> rgb;
    RunToScreenshot(rgb);
    EXPECT_NE(std::string::npos, ReadWholeFile(log).find("[script] scene built 1")) << ReadWholeFile(log);
    if (HasFatalFailure())
        return;
    auto at = [&](int x, int y) { return PixelAt(rgb, x, y); };
    // The background at the corners, the script's green quad in the middle.
    EXPECT_EQ(at(2, 2), (std::vector<int>{51, 102, 204}));
    EXPECT_EQ(at(317, 237), (std::vector<int>{51, 102, 204}));
    EXPECT_EQ(at(160, 120), (std::vector<int>{0, 255, 0}));
}

// A windowed game whose cube carries a procedural material: the level load generates its texture
// from the package (whose default colour is black) with the material's own colour input, so the
// texture is there when the cube's script wakes, and the cube shows that colour.
TEST_F(PlayerExecutableTest, WindowedPlayerShowsTheTextureALevelLoadGenerated)
{
    if (getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    GameFolderOptions options;
    options.productName = "Procedural Scene";
    options.defaultScreenWidth = 320;
    options.defaultScreenHeight = 240;
    GameFolderObject camera("Main Camera", -1, Vector3f(0, 0, -5));
    camera.camera = GameFolderCamera{ColorRGBA(0.2f, 0.4f, 0.8f, 1.0f), 60.0f};
    camera.scripts = {GameFolderScript{"ScreenshotTaker", "KorvuTests", "KorvuTests.dll", true}};
    GameFolderObject cube("Cube");
    GameFolderProceduralMaterial procedural;
    procedural.package = WriteColourProceduralPackage(0, 0, 0, 1, 3);
    procedural.colour = ColorRGBA(1.0f, 0.6f, 0.0f, 1.0f);
    cube.cubeProcedural = procedural;
    cube.scripts = {GameFolderScript{"ProceduralLoadReporter", "KorvuTests", "KorvuTests.dll", true}};
    options.levels = {{camera, cube}};
    options.scriptAssemblies = {KORVU_TEST_ASSEMBLY};
    ASSERT_TRUE(WriteGameFolder(m_Folder + "/Game_Data", options, KORVU_TEST_MANAGED_DIR, KORVU_TEST_MONO_SHIM));

    const std::string log = m_Folder + "/Game_Data/output_log.txt";
    std::vector<uint8_t> rgb;
    RunToScreenshot(rgb);
    if (HasFatalFailure())
        return;
    auto at = [&](int x, int y) { return PixelAt(rgb, x, y); };
    EXPECT_NE(std::string::npos, ReadWholeFile(log).find("[script] procedural at awake: processing False, texture 8x8"))
        << ReadWholeFile(log);
    EXPECT_EQ(at(2, 2), (std::vector<int>{51, 102, 204}));
    const std::vector<int> centre = at(160, 120);
    EXPECT_EQ(centre[0], 255) << ReadWholeFile(log);
    EXPECT_NEAR(centre[1], 153, 1) << ReadWholeFile(log);
    EXPECT_EQ(centre[2], 0) << ReadWholeFile(log);
}
}
