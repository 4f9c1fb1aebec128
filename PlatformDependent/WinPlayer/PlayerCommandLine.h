#pragma once
// The player's command-line options, parsed once early in start-up (before the log file exists)
// into process-wide settings that start-up, the graphics device and the window read later.
// Options are written with one leading "-" and compared without ASCII case.

#include <cstdint>
#include <string>

// Graphics device kinds, as forced on the command line and as the device reports them.
enum GfxDeviceKind : int32_t
{
    kGfxDeviceNone = -1,
    kGfxDeviceOpenGL = 0,
    kGfxDeviceD3D9 = 1,
    kGfxDeviceD3D11 = 2,
    kGfxDeviceNull = 4,
    kGfxDeviceGLES11 = 7,
    kGfxDeviceGLES20 = 8,
};

struct PlayerCommandLineOptions
{
    // -1 unless "force-opengl", "force-d3d9", "force-d3d11", "force-gles11" or "force-gles20" was
    // given (the last of them in that order wins). Direct3D 9 is what the player tries first anyway;
    // forcing it skips a kind forced earlier in that order.
    int32_t forcedDeviceKind = kGfxDeviceNone;
    // The OpenGL ES libraries whose entry points must be loaded at once: every OpenGL ES option
    // that is present asks for its own, whichever device option wins.
    bool loadGLES11EntryPoints = false;
    bool loadGLES20EntryPoints = false;
    bool referenceRasterizer = false; // "force-d3d9-ref"
    int32_t adapterIndex = 0;         // "adapter <index>"; 0 without a number
    bool silentCrashes = false;       // "silent-crashes" or "no-dialogs"
    bool noLog = false;               // "nolog": no log file is made
    bool batchMode = false;           // "batchmode"
    bool popupWindow = false;         // "popupwindow": borderless popup window style
    bool singleInstance = false;      // "single-instance"
    std::string singleInstanceName;   // its name, from the program path
};

// The settings of the last ParsePlayerCommandLine (defaults before it).
const PlayerCommandLineOptions& GetPlayerCommandLineOptions();
// Back to the defaults (tests and repeated start-ups in one process).
void ResetPlayerCommandLineOptions();

// The device start-up creates: the null device in batch mode whatever was forced, else the
// forced kind (-1: the platform's default).
int32_t GetStartupGfxDeviceKind(const PlayerCommandLineOptions& options);

// The single-instance name of a program path: "/" separators, only its last 30 bytes, every byte
// that is not an ASCII letter or digit replaced by "-".
std::string MakeSingleInstanceName(const std::string& programPath);

// Starts the single-instance guard with the name; returns false when another instance's window
// was brought to the front and this process must end. Installed by start-up; without one the
// option only records its name.
typedef bool (*SingleInstanceStarter)(const std::string& name);
void SetSingleInstanceStarter(SingleInstanceStarter starter);

// Keeps the arguments (SetupArguments: the strings must live for the process), then turns the
// options into the settings above; "logfile" and "cleanedLogFile" go to the log directly.
// Returns false when another instance was brought to the front and this process must end.
bool ParsePlayerCommandLine(int argc, const char* const* argv);
