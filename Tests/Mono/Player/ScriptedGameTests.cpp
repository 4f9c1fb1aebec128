// The built player on a game whose first level holds script components: the managed instances are
// made as the level loads, every Awake of the load runs before any Start, OnEnable follows Awake,
// Start precedes the first update, the update passes keep the player loop's order, switched-off
// behaviours get nothing, and a script naming a missing class is reported while the level loads on.
// Games with physics: a falling body's script hears its collision from the fixed step; a hinged
// chain and a flag on its pole run cleanly.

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
// A chain of six boxes, hinged one to the next and the first to the world, swings down from level
// while a flag hangs from its pole: after 300 frames the chain is whole and the flag still hangs
// between the pole's ends, with nothing logged but the scripts' lines.
TEST(ScriptedGame, AHingedChainAndAFlagRunThreeHundredFramesCleanly)
{
    GameFolderOptions options;
    options.productName = "Chain And Flag";
    std::vector<GameFolderObject> objects;
    GameFolderObject camera("Main Camera", -1, Vector3f(0, 3, -14));
    camera.camera = GameFolderCamera{};
    objects.push_back(camera);
    objects.push_back(GameFolderObject("Anchor", -1, Vector3f(0.5f, 6, 0)));
    constexpr int kLinks = 6;
    for (int i = 1; i <= kLinks; i++)
    {
        GameFolderObject link("Link" + std::to_string(i), -1, Vector3f(float(i), 6, 0));
        link.cubeColour = ColorRGBA(0.8f, 0.6f, 0.2f, 1);
        link.rigidbody = GameFolderRigidbody{1.0f};
        link.boxColliderSize = Vector3f(1, 0.4f, 0.4f);
        link.hingeJoint = GameFolderHingeJoint{i == 1 ? -1 : int(objects.size()) - 1, Vector3f(-0.5f, 0, 0), Vector3f(0, 0, 1)};
        if (i == kLinks)
            link.scripts = {TestScript("JointedSceneWatcher")};
        objects.push_back(link);
    }
    GameFolderObject pole("Pole", -1, Vector3f(-4, 3, 0));
    pole.boxColliderSize = Vector3f(0.2f, 6, 0.2f);
    const int poleIndex = int(objects.size());
    objects.push_back(pole);
    // The plane primitive stood upright, 3 by 2, its left edge inside the pole.
    GameFolderObject flag("Flag", -1, Vector3f(-2.5f, 4.5f, 0));
    flag.localRotation = Quaternionf(0.70710677f, 0, 0, 0.70710677f);
    flag.localScale = Vector3f(0.3f, 1, 0.2f);
    flag.cloth = GameFolderCloth{ColorRGBA(0.1f, 0.3f, 0.9f, 1), {poleIndex}};
    objects.push_back(flag);
    options.levels = {objects};
    const std::string log = RunScriptedGame("korvu-chain-and-flag", options, "[script] Link6.Frames ");

    const size_t at = log.find("[script] Link6.Frames ");
    ASSERT_NE(at, std::string::npos) << log;
    std::istringstream line(log.substr(at + std::string("[script] Link6.Frames ").size()));
    int frame = 0;
    float y = 0, distance = 0, low = 0, high = 0;
    line >> frame >> y >> distance >> low >> high;
    ASSERT_FALSE(line.fail()) << log;
    EXPECT_GE(frame, 300);
    // The chain swung down and stayed whole: its last link no farther from the anchor than the
    // chain is long.
    EXPECT_LT(y, 5.9f) << log;
    EXPECT_LE(distance, kLinks * 1.05f) << log;
    // The flag hangs from the pole (from y 0 to 6) instead of falling away.
    EXPECT_GT(high, 3.0f) << log;
    EXPECT_GT(low, 0.0f) << log;
    EXPECT_LT(high, 6.0f) << log;
    EXPECT_EQ(log.find("OnJointBreak"), std::string::npos) << log;
    for (const char* bad : {"Error", "error", "Exception", "NaN", "nan "})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
}
}

namespace
{
// A stored terrain with a hill in its middle, drawn by the Terrain component its script adds, with
// a layer and trees; a box dropped on the hill rests on it after 300 frames, with nothing logged but
// the script's line.
TEST(ScriptedGame, ABoxRestsOnAStoredTerrainForThreeHundredFramesCleanly)
{
    GameFolderOptions options;
    options.productName = "Terrain";
    options.terrainShaders = true;
    std::vector<GameFolderObject> objects;
    GameFolderObject camera("Main Camera", -1, Vector3f(16, 10, -10));
    camera.camera = GameFolderCamera{};
    objects.push_back(camera);
    GameFolderObject light("Sun", -1, Vector3f(0, 10, 0));
    light.light = GameFolderLight{};
    light.localRotation = Quaternionf(0.38268343f, 0, 0, 0.92387953f);
    objects.push_back(light);
    GameFolderObject ground("Ground", -1, Vector3f(0, 0, 0));
    ground.terrain = GameFolderTerrain{33, Vector3f(32, 8, 32), {{0.5f, 0.5f, 0.3f, 0.5f}}};
    ground.scripts = {TestScript("TerrainWatcher")};
    objects.push_back(ground);
    GameFolderObject ball("Ball", -1, Vector3f(16, 10, 16));
    ball.rigidbody = GameFolderRigidbody{1.0f};
    ball.boxColliderSize = Vector3f(1, 1, 1);
    ball.cubeColour = ColorRGBA(0.9f, 0.2f, 0.2f, 1);
    objects.push_back(ball);
    options.levels = {objects};
    const std::string log = RunScriptedGame("korvu-terrain", options, "[script] Ground.Terrain ");

    const size_t at = log.find("[script] Ground.Terrain ");
    ASSERT_NE(at, std::string::npos) << log;
    std::istringstream line(log.substr(at + std::string("[script] Ground.Terrain ").size()));
    int frame = 0, trees = 0;
    float y = 0, surface = 0;
    std::string active;
    line >> frame >> y >> surface >> active >> trees;
    ASSERT_FALSE(line.fail()) << log;
    EXPECT_GE(frame, 300);
    // The hilltop is half the terrain's height up; the box's centre rests half its side above it.
    EXPECT_NEAR(surface, 4.0f, 0.1f) << log;
    EXPECT_NEAR(y, surface + 0.5f, 0.1f) << log;
    EXPECT_EQ(active, "Ground") << log;
    EXPECT_EQ(trees, 3) << log;
    for (const char* bad : {"Error", "error", "Exception", "NaN", "nan "})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
}
}
