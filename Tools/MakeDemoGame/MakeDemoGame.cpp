// KorvuMakeDemoGame <dataFolder> <managedFolder> <shimPath> <scriptAssembly>
//
// Writes the demo game "Korvu Demo" into dataFolder: a first level with a small named hierarchy
// whose "Player" runs the demo's script (class DemoGreeter of scriptAssembly, the game's
// "Assembly-CSharp.dll"), a second level, the engine's managed assembly from managedFolder and the
// runtime library from shimPath. The exit code is 0 on success.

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
        },
        {
            {"Main Camera", -1, Vector3f(0, 5, -15)},
            {"Arena", -1, Vector3f(0, 0, 0)},
            {"Pillar 1", 1, Vector3f(-4, 1, 0)},
            {"Pillar 2", 1, Vector3f(4, 1, 0)},
        },
    };
    options.scriptAssemblies = {scriptAssembly};
    options.levels[0][2].scripts = {GameFolderScript{"DemoGreeter", "", "Assembly-CSharp.dll", true}};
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
