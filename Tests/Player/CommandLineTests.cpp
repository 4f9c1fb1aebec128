/*
 * Drives the player's command line parser with argument lists and checks the options it leaves
 * behind. The options are shared state: Parse resets them, builds an argv whose first entry is a
 * fixed program path, runs the parser and returns the options, so a result is read before the next
 * Parse. The cases with a log file that takes over the standard streams run in child processes,
 * and a test that installs an instance starter removes it at its end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Keeps the argument strings alive for the process, as the argument store needs.
const char* const* MakeArgv(const std::vector<std::string>& args, int& argc)
{
    // Both outer vectors are static and only grow. When they reallocate, the inner vectors are
    // moved and keep their heap buffers, so strings and pointer arrays handed out earlier stay at
    // their addresses.
    static std::vector<std::vector<std::string>> kept;
    static std::vector<std::vector<const char*>> pointers;
    kept.push_back(args);
    // Inserted before any pointer is taken, since the insertion shifts the strings.
    kept.back().insert(kept.back().begin(), "C:\\Games\\Player.exe");
    pointers.emplace_back();
    for (const std::string& arg : kept.back())
        pointers.back().push_back(arg.c_str());
    argc = int(pointers.back().size());
    // No null pointer ends the array; argc is its only bound.
    return pointers.back().data();
}

const PlayerCommandLineOptions& Parse(const std::vector<std::string>& args, bool* result = nullptr)
{
    ResetPlayerCommandLineOptions();
    int argc = 0;
    const char* const* argv = MakeArgv(args, argc);
    bool keepRunning = ParsePlayerCommandLine(argc, argv);
    if (result != nullptr)
        *result = keepRunning;
    return GetPlayerCommandLineOptions();
}

std::string TempPath(const char* name)
{
    // The process id keeps test processes running side by side from sharing a file.
    return ::testing::TempDir() + "/" + std::to_string(getpid()) + "-" + name;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PlayerCommandLine, EveryOptionIsRecognisedWithoutAsciiCase)
{
    typedef PlayerCommandLineOptions O;
    struct Case
    {
        std::vector<std::string> args;
        bool (*check)(const O&);
    };
    // -silent-crashes and -no-dialogs set the same flag, and a GLES switch must set its load flag
    // as well as the device kind.
    const Case cases[] = {
        {{"-BatchMode"}, [](const O& o) { return o.batchMode; }},
        {{"-FORCE-OPENGL"}, [](const O& o) { return o.forcedDeviceKind == kGfxDeviceOpenGL; }},
        {{"-Force-D3D11"}, [](const O& o) { return o.forcedDeviceKind == kGfxDeviceD3D11; }},
        {{"-force-GLES11"}, [](const O& o) { return o.forcedDeviceKind == kGfxDeviceGLES11 && o.loadGLES11EntryPoints; }},
        {{"-FORCE-gles20"}, [](const O& o) { return o.forcedDeviceKind == kGfxDeviceGLES20 && o.loadGLES20EntryPoints; }},
        {{"-ADAPTER", "3"}, [](const O& o) { return o.adapterIndex == 3; }},
        {{"-Force-D3D9-Ref"}, [](const O& o) { return o.referenceRasterizer; }},
        {{"-Silent-Crashes"}, [](const O& o) { return o.silentCrashes; }},
        {{"-NO-DIALOGS"}, [](const O& o) { return o.silentCrashes; }},
        {{"-NoLog"}, [](const O& o) { return o.noLog; }},
        {{"-PopupWindow"}, [](const O& o) { return o.popupWindow; }},
        {{"-SINGLE-instance"}, [](const O& o) { return o.singleInstance && !o.singleInstanceName.empty(); }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.check(Parse(c.args))) << c.args[0];

    // Without options everything keeps its default; unknown options and stray values are ignored.
    const O& none = Parse({"stray", "-unknown", "-batch", "-force-opengl2"});
    // -batch is a prefix of a real option and -force-opengl2 extends one, so only whole names may
    // match.
    EXPECT_EQ(none.forcedDeviceKind, kGfxDeviceNone);
    EXPECT_FALSE(none.batchMode || none.noLog || none.silentCrashes || none.popupWindow || none.referenceRasterizer ||
                 none.singleInstance || none.loadGLES11EntryPoints || none.loadGLES20EntryPoints);
    EXPECT_EQ(none.adapterIndex, 0);
}

// Among the device switches gles20 beats gles11, which beats d3d11, which beats opengl, wherever
// they stand on the line. The load flags add up instead of replacing each other, and -batchmode
// changes only the startup kind: with -force-opengl the forced kind stays OpenGL while the startup
// kind is Null.
TEST(PlayerCommandLine, DeviceSwitchesCombineInTheirFixedOrderAndBatchModeWins)
{
    struct Case
    {
        std::vector<std::string> args;
        int32_t forced;
        int32_t startup;
        bool gles11;
        bool gles20;
    };
    const Case cases[] = {
        {{}, kGfxDeviceNone, kGfxDeviceNone, false, false},
        {{"-force-opengl", "-force-d3d11"}, kGfxDeviceD3D11, kGfxDeviceD3D11, false, false},
        {{"-force-d3d11", "-force-opengl"}, kGfxDeviceD3D11, kGfxDeviceD3D11, false, false}, // not argument order
        {{"-force-gles20", "-force-gles11"}, kGfxDeviceGLES20, kGfxDeviceGLES20, true, true},
        {{"-force-gles11", "-force-d3d11"}, kGfxDeviceGLES11, kGfxDeviceGLES11, true, false},
        {{"-batchmode", "-force-opengl"}, kGfxDeviceOpenGL, kGfxDeviceNull, false, false},
        {{"-force-gles20", "-batchmode"}, kGfxDeviceGLES20, kGfxDeviceNull, false, true},
        {{"-batchmode"}, kGfxDeviceNone, kGfxDeviceNull, false, false},
    };
    for (const Case& c : cases)
    {
        const PlayerCommandLineOptions& options = Parse(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(options.forcedDeviceKind, c.forced);
        EXPECT_EQ(GetStartupGfxDeviceKind(options), c.startup);
        EXPECT_EQ(options.loadGLES11EntryPoints, c.gles11);
        EXPECT_EQ(options.loadGLES20EntryPoints, c.gles20);
    }
}

// Only the first value after -adapter is read, so 2 followed by 7 gives 2, and a number past the
// 32-bit range is clamped to 2147483647.
TEST(PlayerCommandLine, AdapterWithoutAValidNumberSelectsAdapterZero)
{
    struct Case
    {
        std::vector<std::string> args;
        int32_t adapter;
    };
    const Case cases[] = {
        {{"-adapter"}, 0},
        {{"-adapter", "second"}, 0},
        {{"-adapter", "-1"}, 0}, // "-1" reads as the next option, so there is no value
        {{"-adapter", "-nolog"}, 0},
        {{"-adapter", "2", "7"}, 2},
        {{"-adapter", "99999999999"}, 2147483647}, // the device layer falls back to 0 for indices it lacks
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.args).adapterIndex, c.adapter) << testing::PrintToString(c.args);
    // The rejected value is not swallowed: -nolog still takes effect as an option.
    EXPECT_TRUE(Parse({"-adapter", "-nolog"}).noLog);
}

TEST(PlayerCommandLine, LogFileOptionsReachTheLog)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child process: the log file takes over the standard streams.
    const std::string logPath = TempPath("player.log");
    // Only the exit code comes back from the child, so the three conditions are folded into 0 or
    // 1.
    EXPECT_EXIT(
        {
            const PlayerCommandLineOptions& options = Parse({"-logfile", logPath, "-nolog"});
            bool ok = GetLogFilePath() == logPath && options.noLog && access(logPath.c_str(), F_OK) == 0;
            // The threadsafe child re-runs this test under its own pid, so it names and removes its own file.
            std::remove(logPath.c_str());
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // Without a path the option is skipped: the parse still succeeds and the log path stays empty.
    EXPECT_EXIT(
        {
            bool keepRunning = false;
            Parse({"-logfile"}, &keepRunning);
            std::exit(keepRunning && GetLogFilePath().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // "nolog" alone leaves the log path untouched.
    Parse({"-nolog"});
    EXPECT_TRUE(GetPlayerCommandLineOptions().noLog);
    EXPECT_TRUE(GetLogFilePath().empty());
}

TEST(PlayerCommandLine, CleanedLogFileReceivesLogMessages)
{
    const std::string cleanedPath = TempPath("cleaned.log");
    {
        // The inner scope closes this stream, so the stale text is on disk before the parser opens
        // the same file.
        std::ofstream stale(cleanedPath);
        stale << "stale text";
    }
    Parse({"-cleanedLogFile", cleanedPath});
    LogString("cleaned log check");
    // Read while the log is still in use, so the message must reach the file without waiting for a
    // close.
    std::string text = FileText(cleanedPath);
    EXPECT_EQ(text.find("stale text"), std::string::npos); // opened for writing
    EXPECT_NE(text.find("cleaned log check"), std::string::npos);
    ClearLogListeners();
    std::remove(cleanedPath.c_str());

    // A missing value opens nothing and the parse goes on.
    bool keepRunning = false;
    EXPECT_TRUE(Parse({"-cleanedLogFile", "-popupwindow"}, &keepRunning).popupWindow);
    EXPECT_TRUE(keepRunning);
}

TEST(PlayerCommandLine, SingleInstanceNameAndAnotherRunningInstanceEndsStartup)
{
    struct Case
    {
        std::string path;
        std::string name;
    };
    // In these paths each character other than a letter or digit becomes a dash. The second name
    // is 36 characters long here, and the loop cuts it to its last 30, starting at "lder-name".
    const Case cases[] = {
        {"C:\\Games\\My Game.exe", "C--Games-My-Game-exe"},
        {"/opt/a/very/long/folder/name/for/games/Game_1.x86", "ong-folder-name-for-games-Game-1-x86"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeSingleInstanceName(c.path), c.name.size() > 30 ? c.name.substr(c.name.size() - 30) : c.name);
    // Paths sharing their last 30 bytes count as the same game.
    EXPECT_EQ(MakeSingleInstanceName("D:\\one\\my-games\\shared\\folder\\Game.exe"),
              MakeSingleInstanceName("E:\\two\\my-games\\shared\\folder\\Game.exe"));

    // Static, so that the lambda reaches it without a capture.
    static std::string startedName;
    SetSingleInstanceStarter([](const std::string& name) {
        startedName = name;
        return false; // another instance was brought to the front
    });
    bool keepRunning = true;
    Parse({"-single-instance", "-popupwindow"}, &keepRunning);
    EXPECT_FALSE(keepRunning);
    // The name comes from the program path that MakeArgv puts first.
    EXPECT_EQ(startedName, MakeSingleInstanceName("C:\\Games\\Player.exe"));
    EXPECT_TRUE(GetPlayerCommandLineOptions().popupWindow); // the remaining options are still read

    // The starter would still answer false, but without -single-instance it has no say.
    keepRunning = false;
    Parse({"-popupwindow"}, &keepRunning);
    EXPECT_TRUE(keepRunning);
    SetSingleInstanceStarter(nullptr);
}
}
