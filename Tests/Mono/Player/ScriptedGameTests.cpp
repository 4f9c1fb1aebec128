// The built player on a game whose first level holds script components: the managed instances are
// made as the level loads, every Awake of the load runs before any Start, OnEnable follows Awake,
// Start precedes the first update, the update passes keep the player loop's order, switched-off
// behaviours get nothing, and a script naming a missing class is reported while the level loads on.
// A game with physics: a falling body's script hears its collision from the fixed step.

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

GameFolderScript TestScript(const char* className, bool enabled = true)
{
    return GameFolderScript{className, "KorvuTests", "KorvuTests.dll", enabled};
}

// Writes the game into a new temporary folder, runs the built player on it in batch mode until its
// log shows waitText, ends it and gives back the log. The player must quit cleanly.
std::string RunScriptedGame(const char* folderPrefix, GameFolderOptions options, const std::string& waitText)
{
    std::string folder = MakeTemporaryFolder(folderPrefix);
    std::string registry = folder + "/registry";
    mkdir(registry.c_str(), 0700);
    std::string executable = folder + "/Game";
    EXPECT_TRUE(LinkOrCopyFile(KORVU_PLAYER_EXECUTABLE, executable));
    options.scriptAssemblies = {std::string(KORVU_TEST_MANAGED_DIR) + "/KorvuTests.dll"};
    EXPECT_TRUE(WriteGameFolder(folder + "/Game_Data", options, KORVU_TEST_MANAGED_DIR, KORVU_TEST_MONO_SHIM));

    PlayerProcess process;
    EXPECT_TRUE(process.Start(executable, {"-batchmode"}, folder,
                              {"KORVU_REGISTRY_ROOT=" + registry,
                               "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=1",
                               std::string("LSAN_OPTIONS=suppressions=") + KORVU_LSAN_SUPPRESSIONS}));
    const std::string logPath = folder + "/Game_Data/output_log.txt";
    EXPECT_TRUE(process.WaitForFileText(logPath, waitText, kStartSeconds)) << ReadWholeFile(logPath);
    process.Signal(SIGTERM);
    PlayerRunResult result = process.Wait(kEndSeconds);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    const std::string log = ReadWholeFile(logPath);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return log;
}

TEST(ScriptedGame, ALoadedLevelRunsItsScriptsInLifecycleOrder)
{
    GameFolderOptions options;
    options.productName = "Scripted Test";
    GameFolderObject a("A");
    a.scripts = {TestScript("LoggingRecorder")};
    GameFolderObject b("B");
    b.scripts = {TestScript("LoggingRecorder")};
    GameFolderObject quiet("Quiet");
    quiet.scripts = {TestScript("LoggingAwakeStart")};
    GameFolderObject off("Off");
    off.active = false;
    off.scripts = {TestScript("LoggingRecorder")};
    GameFolderObject disabled("Disabled");
    disabled.scripts = {TestScript("LoggingRecorder", false)};
    GameFolderObject missing("Missing");
    missing.scripts = {TestScript("NoSuchClass")};
    options.levels = {{a, quiet, off, disabled, missing, b}};
    const std::string log = RunScriptedGame("korvu-scripted-game", options, "[script] B.LateUpdate 5");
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
}

// A cube with a rigidbody and a box collider falls from rest onto a static box: its script hears
// the collision once, naming the floor, and the cube comes to rest on the floor's top.
TEST(ScriptedGame, AFallingCubeLogsItsCollisionOnceAndRestsOnTheFloor)
{
    GameFolderOptions options;
    options.productName = "Falling Cube";
    GameFolderObject floor("Floor");
    floor.boxColliderSize = Vector3f(10, 1, 10);
    GameFolderObject cube("Cube", -1, Vector3f(0, 3, 0));
    cube.cubeColour = ColorRGBA(1, 0.5f, 0, 1);
    cube.rigidbody = GameFolderRigidbody{2.0f};
    cube.boxColliderSize = Vector3f(1, 1, 1);
    cube.scripts = {TestScript("CollisionLogger")};
    options.levels = {{floor, cube}};
    const std::string log = RunScriptedGame("korvu-falling-cube", options, "[script] Cube.Settled ");

    std::vector<ScriptLine> lines = ScriptLines(log);
    int enters = 0;
    for (const ScriptLine& line : lines)
    {
        if (line.object == "Cube" && line.callback.rfind("OnCollisionEnter", 0) == 0)
        {
            enters++;
            EXPECT_EQ(line.callback, "OnCollisionEnter Floor");
        }
    }
    EXPECT_EQ(enters, 1) << log;
    // 150 steps of 0.02 s: the 1.5 m drop ends within the first second, the rest is lying still.
    // The floor's top is at 0.5, the cube's centre half a metre above it.
    const size_t settled = log.find("[script] Cube.Settled ");
    ASSERT_NE(settled, std::string::npos) << log;
    const float height = std::strtof(log.c_str() + settled + std::string("[script] Cube.Settled ").size(), nullptr);
    EXPECT_NEAR(height, 1.0f, 0.02f) << log;
}
}
