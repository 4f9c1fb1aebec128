/*
 * Turns the command line into one process-wide settings object that other code reads by const
 * reference. The arguments are stored first and each option is then looked up by name, so
 * precedence follows the order of the checks, not the order typed. A single-instance request goes
 * through a starter function installed before parsing, and the starter's answer becomes the result
 * of the parse. The log options bypass the settings and act on the log at once.
 */
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"

#include <cstdio>

#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
PlayerCommandLineOptions gOptions;
SingleInstanceStarter gSingleInstanceStarter = nullptr;

// Only the tail of a long path names the instance, so the name stays short.
constexpr size_t kSingleInstanceNameBytes = 30;

bool IsAsciiAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
}

const PlayerCommandLineOptions& GetPlayerCommandLineOptions()
{
    return gOptions;
}

void ResetPlayerCommandLineOptions()
{
    // Parsing sets flags but does not clear them, so a second parse in one process starts from the
    // defaults only after this call.
    gOptions = PlayerCommandLineOptions();
}

int32_t GetStartupGfxDeviceKind(const PlayerCommandLineOptions& options)
{
    // Batch mode is tested first: "batchmode" with "force-d3d11" gives 4 (the null device),
    // although the stored forced kind stays 2.
    return options.batchMode ? int32_t(kGfxDeviceNull) : options.forcedDeviceKind;
}

std::string MakeSingleInstanceName(const std::string& programPath)
{
    // "C:\Games\My Game.exe" has 20 bytes, so nothing is cut and the result is
    // "C--Games-My-Game-exe". A UTF-8 letter of two bytes becomes two dashes, and an empty path
    // gives an empty name.
    std::string name = programPath;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name.size() > kSingleInstanceNameBytes)
        name.erase(0, name.size() - kSingleInstanceNameBytes);
    for (char& c : name)
        if (!IsAsciiAlphanumeric(c))
            c = '-';
    return name;
}

void SetSingleInstanceStarter(SingleInstanceStarter starter)
{
    gSingleInstanceStarter = starter;
}

bool ParsePlayerCommandLine(int argc, const char* const* argv)
{
    // Must come first, because the lookups below read the arguments stored here.
    SetupArguments(argc, argv);
    PlayerCommandLineOptions& options = gOptions;
    if (IsBatchmode())
        options.batchMode = true;

    // The options in a fixed order: of several device options the last one here wins, while
    // each OpenGL ES option present still asks for its entry points.
    if (HasArgument("batchmode"))
        options.batchMode = true;
    if (HasArgument("force-opengl"))
        options.forcedDeviceKind = kGfxDeviceOpenGL;
    if (HasArgument("force-d3d9"))
        options.forcedDeviceKind = kGfxDeviceD3D9;
    if (HasArgument("force-d3d11"))
        options.forcedDeviceKind = kGfxDeviceD3D11;
    if (HasArgument("force-gles11"))
    {
        options.forcedDeviceKind = kGfxDeviceGLES11;
        options.loadGLES11EntryPoints = true;
    }
    if (HasArgument("force-gles20"))
    {
        options.forcedDeviceKind = kGfxDeviceGLES20;
        options.loadGLES20EntryPoints = true;
    }
    if (HasArgument("adapter"))
        options.adapterIndex = StringToInt(GetFirstArgumentValue("adapter"));
    if (HasArgument("force-d3d9-ref"))
        options.referenceRasterizer = true;
    if (HasArgument("silent-crashes") || HasArgument("no-dialogs"))
        options.silentCrashes = true;
    if (HasArgument("nolog"))
        options.noLog = true;

    bool keepRunning = true;
    if (HasArgument("single-instance"))
    {
        options.singleInstance = true;
        options.singleInstanceName = MakeSingleInstanceName(argc > 0 && argv[0] != nullptr ? argv[0] : "");
        if (gSingleInstanceStarter != nullptr)
            keepRunning = gSingleInstanceStarter(options.singleInstanceName);
    }

    // A false answer from the starter does not end the parse: the options from here on are still
    // applied.
    if (HasArgument("logfile"))
        SetLogFilePath(GetFirstArgumentValue("logfile"));
    if (HasArgument("cleanedLogFile"))
    {
        // An empty or unwritable path opens nothing and leaves the log as it is.
        std::string path = GetFirstArgumentValue("cleanedLogFile");
        FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
        if (file != nullptr)
            SetCleanedLogFile(file);
    }
    if (HasArgument("popupwindow"))
        options.popupWindow = true;
    return keepRunning;
}
