// The built player on a game whose first level holds script components: the managed instances are
// made as the level loads, every Awake of the load runs before any Start, OnEnable follows Awake,
// Start precedes the first update, the update passes keep the player loop's order, switched-off
// behaviours get nothing, and a script naming a missing class is reported while the level loads on.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/GameFolderWriter.h"
#include "Tests/PlayerExecutable/PlayerProcess.h"

namespace
{
constexpr double kStartSeconds = 120;
constexpr double kEndSeconds = 60;

struct ScriptLine
{
    std::string object;
    std::string callback;
    int frame;
};

// The "[script] <object>.<callback> <frame>" lines of the log, in order.
std::vector<ScriptLine> ScriptLines(const std::string& log)
{
    std::vector<ScriptLine> lines;
    std::istringstream stream(log);
    std::string line;
    const std::string marker = "[script] ";
    while (std::getline(stream, line))
    {
        if (line.rfind(marker, 0) != 0)
            continue;
        std::string rest = line.substr(marker.size());
        size_t dot = rest.find('.');
        size_t space = rest.rfind(' ');
        if (dot == std::string::npos || space == std::string::npos || space < dot)
            continue;
        lines.push_back({rest.substr(0, dot), rest.substr(dot + 1, space - dot - 1), std::atoi(rest.c_str() + space + 1)});
    }
    return lines;
}

// Index of the first line of the object and callback (and frame, when not -1); -1 when none.
int Find(const std::vector<ScriptLine>& lines, const std::string& object, const std::string& callback, int frame = -1)
{
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].object == object && lines[i].callback == callback && (frame == -1 || lines[i].frame == frame))
            return int(i);
    return -1;
}

TEST(ScriptedGame, ALoadedLevelRunsItsScriptsInLifecycleOrder)
{
    std::string folder = MakeTemporaryFolder("korvu-scripted-game");
    std::string registry = folder + "/registry";
    mkdir(registry.c_str(), 0700);
    std::string executable = folder + "/Game";
    ASSERT_TRUE(LinkOrCopyFile(KORVU_PLAYER_EXECUTABLE, executable));

    GameFolderOptions options;
    options.productName = "Scripted Test";
    options.scriptAssemblies = {std::string(KORVU_TEST_MANAGED_DIR) + "/KorvuTests.dll"};
    auto script = [](const char* className, bool enabled = true) {
        return GameFolderScript{className, "KorvuTests", "KorvuTests.dll", enabled};
    };
    GameFolderObject a("A");
    a.scripts = {script("LoggingRecorder")};
    GameFolderObject b("B");
    b.scripts = {script("LoggingRecorder")};
    GameFolderObject quiet("Quiet");
    quiet.scripts = {script("LoggingAwakeStart")};
    GameFolderObject off("Off");
    off.active = false;
    off.scripts = {script("LoggingRecorder")};
    GameFolderObject disabled("Disabled");
    disabled.scripts = {script("LoggingRecorder", false)};
    GameFolderObject missing("Missing");
    missing.scripts = {script("NoSuchClass")};
    options.levels = {{a, quiet, off, disabled, missing, b}};
    ASSERT_TRUE(WriteGameFolder(folder + "/Game_Data", options, KORVU_TEST_MANAGED_DIR, KORVU_TEST_MONO_SHIM));

    PlayerProcess process;
    ASSERT_TRUE(process.Start(executable, {"-batchmode"}, folder,
                              {"KORVU_REGISTRY_ROOT=" + registry,
                               "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=1",
                               std::string("LSAN_OPTIONS=suppressions=") + KORVU_LSAN_SUPPRESSIONS}));
    const std::string logPath = folder + "/Game_Data/output_log.txt";
    EXPECT_TRUE(process.WaitForFileText(logPath, "[script] B.LateUpdate 5", kStartSeconds)) << ReadWholeFile(logPath);
    process.Signal(SIGTERM);
    PlayerRunResult result = process.Wait(kEndSeconds);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);

    const std::string log = ReadWholeFile(logPath);
    std::vector<ScriptLine> lines = ScriptLines(log);
    ASSERT_FALSE(lines.empty()) << log;

    // Every Awake of the load before any Start.
    int lastAwake = -1, firstStart = int(lines.size());
    for (size_t i = 0; i < lines.size(); i++)
    {
        if (lines[i].callback == "Awake")
            lastAwake = int(i);
        if (lines[i].callback == "Start")
            firstStart = std::min(firstStart, int(i));
    }
    EXPECT_LT(lastAwake, firstStart) << log;
    for (const char* object : {"A", "B"})
    {
        int awake = Find(lines, object, "Awake");
        int enable = Find(lines, object, "OnEnable");
        int start = Find(lines, object, "Start");
        int update = Find(lines, object, "Update");
        ASSERT_GE(awake, 0) << object;
        EXPECT_LT(awake, enable) << object;
        EXPECT_LT(enable, start) << object;
        EXPECT_LT(start, update) << object;
        // Within a frame: the fixed steps, then Update, then LateUpdate.
        for (const ScriptLine& line : lines)
        {
            if (line.object != object || line.callback != "Update")
                continue;
            int here = Find(lines, object, "Update", line.frame);
            int late = Find(lines, object, "LateUpdate", line.frame);
            int fixedStep = Find(lines, object, "FixedUpdate", line.frame);
            if (late >= 0)
            {
                EXPECT_LT(here, late) << object << " frame " << line.frame;
            }
            if (fixedStep >= 0)
            {
                EXPECT_LT(fixedStep, here) << object << " frame " << line.frame;
            }
        }
    }
    EXPECT_GE(Find(lines, "Quiet", "Start"), 0) << log;
    // Script components listed in the same order run in that order.
    EXPECT_LT(Find(lines, "A", "Update"), Find(lines, "B", "Update"));
    // An inactive game object's scripts get nothing; a disabled behaviour is woken (Awake) but
    // neither enabled nor started nor updated.
    for (const ScriptLine& line : lines)
    {
        EXPECT_NE(line.object, "Off") << line.callback;
        if (line.object == "Disabled")
        {
            EXPECT_EQ(line.callback, "Awake");
        }
    }
    EXPECT_GE(Find(lines, "Disabled", "Awake"), 0);
    EXPECT_NE(log.find("The class defined in script file named 'NoSuchClass' does not match the file name!"),
              std::string::npos)
        << log;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
}
