// KorvuMakeDemoGame <dataFolder> <managedFolder> <shimPath> <scriptAssembly>
//
// Writes the demo game "Korvu Demo" into dataFolder: a first level with a camera (which listens),
// a directional light and a small named hierarchy of lit coloured cubes whose "Player" runs the
// demo's scripts (classes DemoGreeter, DemoHud and DemoDownloader of scriptAssembly, the game's
// "Assembly-CSharp.dll"; the last downloads a file of the data folder through a file:// URL) and plays
// a short generated chime as the level starts, a landscape of hills and trees behind the ground (made
// by the script DemoTerrain as the level starts), a second level, the engine's managed assembly from
// managedFolder and the runtime library from shimPath. The exit code is 0 on success.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Fixtures/GameFolderWriter.h"

namespace
{
// The engine's log output stays closed without player settings: errors reach the console here.
void PrintToStderr(LogType type, const char* format, va_list args)
{
    std::vfprintf(stderr, format, args);
}

std::string Absolute(const char* path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? std::string(path) : absolute.lexically_normal().string();
}

// Two falling notes (E5, then A5), each struck and fading out: 0.6 s of 22,050 Hz mono.
GameFolderAudioSource StartChime()
{
    constexpr double kPi = 3.14159265358979323846;
    GameFolderAudioSource chime;
    chime.frequency = 22050;
    chime.volume = 0.8f;
    const struct
    {
        double hz, seconds;
    } notes[] = {{659.26, 0.25}, {880.0, 0.35}};
    for (const auto& note : notes)
    {
        const int count = int(note.seconds * chime.frequency);
        for (int i = 0; i < count; i++)
        {
            const double t = double(i) / chime.frequency;
            const double attack = std::min(1.0, t / 0.005);
            const double level = 0.5 * attack * std::exp(-t * 6.0);
            chime.samples.push_back(int16_t(std::lround(32767.0 * level * std::sin(2 * kPi * note.hz * t))));
        }
    }
    return chime;
}

GameFolderOptions DemoGame(const std::string& scriptAssembly)
{
    GameFolderOptions options;
    options.productName = "Korvu Demo";
    options.companyName = "Korvu";
    options.defaultScreenWidth = 800;
    options.defaultScreenHeight = 600;
    options.levels = {
        {
            {"Main Camera", -1, Vector3f(0, 1, -10)},
            {"Directional Light", -1, Vector3f(0, 3, 0)},
            {"Player", -1, Vector3f(0, 0, 0)},
            {"Body", 2, Vector3f(0, 0.5f, 0)},
            {"Head", 3, Vector3f(0, 0.75f, 0)},
            {"Weapon", 3, Vector3f(0.5f, 0.25f, 0)},
            {"Ground", -1, Vector3f(0, -0.5f, 0)},
            {"Terrain", -1, Vector3f(-40, -1.5f, 2)},
        },
        {
            {"Main Camera", -1, Vector3f(0, 5, -15)},
            {"Arena", -1, Vector3f(0, 0, 0)},
            {"Pillar 1", 1, Vector3f(-4.0f / 14.0f, 5, 0)},
            {"Pillar 2", 1, Vector3f(4.0f / 14.0f, 5, 0)},
            {"Directional Light", -1, Vector3f(0, 8, 0)},
        },
    };
    // The first level: the camera looks at the player (a body with a head and a weapon) standing
    // on the ground; the player turns, so its cubes show their sides.
    std::vector<GameFolderObject>& first = options.levels[0];
    first[0].camera = GameFolderCamera{ColorRGBA(0.19f, 0.3f, 0.47f, 1.0f), 60.0f};
    // The sun shines down from behind the camera's left, so the cubes' tops, fronts and left sides
    // are lit by different amounts.
    const Quaternionf sunRotation = FromToRotation(Vector3f(0, 0, 1), Normalize(Vector3f(0.4f, -1.0f, 0.6f)));
    first[1].light = GameFolderLight{1, ColorRGBA(1.0f, 0.96f, 0.88f, 1.0f), 1.0f};
    first[1].localRotation = sunRotation;
    first[0].audioListener = true;
    first[2].audioSource = StartChime();
    first[3].cubeColour = ColorRGBA(0.85f, 0.35f, 0.15f, 1.0f);
    first[3].localScale = Vector3f(1.0f, 1.0f, 0.6f);
    first[4].cubeColour = ColorRGBA(0.95f, 0.8f, 0.6f, 1.0f);
    first[4].localScale = Vector3f(0.5f, 0.5f, 0.5f);
    first[5].cubeColour = ColorRGBA(0.7f, 0.7f, 0.75f, 1.0f);
    first[5].localScale = Vector3f(0.15f, 0.15f, 1.2f);
    first[6].cubeColour = ColorRGBA(0.25f, 0.55f, 0.2f, 1.0f);
    first[6].localScale = Vector3f(12.0f, 0.2f, 12.0f);
    // The second level: an arena floor between two pillars.
    std::vector<GameFolderObject>& second = options.levels[1];
    second[0].camera = GameFolderCamera{ColorRGBA(0.1f, 0.1f, 0.15f, 1.0f), 60.0f};
    second[0].localRotation = FromToRotation(Vector3f(0, 0, 1), Normalize(Vector3f(0, -5, 15)));
    second[1].cubeColour = ColorRGBA(0.6f, 0.55f, 0.45f, 1.0f);
    second[1].localScale = Vector3f(14.0f, 0.2f, 8.0f);
    // The pillars stand on the arena: 1 x 2 x 1 in the world under its flat scale.
    for (int pillar : {2, 3})
    {
        second[size_t(pillar)].cubeColour = ColorRGBA(0.5f, 0.5f, 0.55f, 1.0f);
        second[size_t(pillar)].localScale = Vector3f(1.0f / 14.0f, 10.0f, 1.0f / 8.0f);
    }
    second[4].light = GameFolderLight{1, ColorRGBA(1.0f, 0.96f, 0.88f, 1.0f), 1.0f};
    second[4].localRotation = sunRotation;
    for (std::vector<GameFolderObject>& level : options.levels)
        for (GameFolderObject& object : level)
            object.cubeLit = object.cubeColour.has_value();
    options.scriptAssemblies = {scriptAssembly};
    options.terrainShaders = true;
    first[2].scripts = {GameFolderScript{"DemoGreeter", "", "Assembly-CSharp.dll", true},
                        GameFolderScript{"DemoHud", "", "Assembly-CSharp.dll", true},
                        GameFolderScript{"DemoDownloader", "", "Assembly-CSharp.dll", true}};
    // Behind the ground, a landscape of hills with trees that its script makes at start.
    first[7].scripts = {GameFolderScript{"DemoTerrain", "", "Assembly-CSharp.dll", true}};
    return options;
}
}

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: %s <dataFolder> <managedFolder> <shimPath> <scriptAssembly>\n",
                     argc > 0 ? argv[0] : "KorvuMakeDemoGame");
        return 2;
    }
    AddLogListener(&PrintToStderr);
    // The stored tag manager lists the built-in layers by name.
    RegisterDefaultTagsAndLayers();

    const std::string dataFolder = Absolute(argv[1]);
    const bool ok = WriteGameFolder(dataFolder, DemoGame(Absolute(argv[4])), Absolute(argv[2]), Absolute(argv[3]));
    if (!ok)
    {
        std::fprintf(stderr, "Could not write the demo game into %s\n", dataFolder.c_str());
        return 1;
    }
    std::printf("Wrote the demo game into %s\n", dataFolder.c_str());
    return 0;
}
