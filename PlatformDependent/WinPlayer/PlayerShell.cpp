#include "PlatformDependent/WinPlayer/PlayerShell.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "Platform/Windows/InputDevices.h"
#include "Platform/Windows/WideText.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Win/CrashHandler.h"
#include "PlatformDependent/Win/DirectInput.h"
#include "PlatformDependent/Win/ExecutablePath.h"
#include "PlatformDependent/Win/FatalError.h"
#include "PlatformDependent/Win/Input.h"
#include "PlatformDependent/Win/PlayerPrefs.h"
#include "PlatformDependent/Win/RawInput.h"
#include "PlatformDependent/Win/SingleInstance.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/WinPlayer/BatchModeWindow.h"
#include "PlatformDependent/WinPlayer/ConfigurationDialog.h"
#include "PlatformDependent/WinPlayer/MessageLoop.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "PlatformDependent/WinPlayer/ScreenManagerWin.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Dynamics/PhysicsService.h"
#include "Runtime/IMGUI/GUIEventDispatcher.h"
#include "Runtime/Camera/RenderingService.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Shaders/ShaderService.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
// Caption, system menu and minimise box: no sizing border, no maximise box.
const DWORD kMainWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
const UINT kMainWindowClassStyle = 0x2B; // CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW

PlayerShellState gShell;
std::string gDataFolder;
bool gDataFolderComputed = false;
// Whether the window system of a windowed start could be reached.
bool gWindowSystemReady = false;

std::string ProductName()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->GetProductName() : std::string();
}

// The data folder's log file, kept for the crash callback (empty without a data folder).
constexpr size_t kCrashPathCapacity = 1040 * 4;
char gCrashLogPath[kCrashPathCapacity] = "";

// Copies a file with fixed buffers and plain system calls (it runs from the crash callback).
void CopyFileReplacing(const char* from, const char* to)
{
    int source = open(from, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return; // no log file: nothing to copy
    int target = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (target >= 0)
    {
        char buffer[8192];
        ssize_t count;
        while ((count = read(source, buffer, sizeof(buffer))) > 0)
            if (write(target, buffer, size_t(count)) != count)
                break;
        close(target);
    }
    close(source);
}

// The window system for the kind of start: the Null provider in batch mode (no display needed),
// SDL's windows otherwise. Without a display the game window is one of the Null provider and the
// OpenGL device draws off screen.
void SelectWindowSystem(bool batchMode)
{
    if (batchMode)
    {
        SelectWindowProvider(kWindowProviderNull);
        gWindowSystemReady = true;
        return;
    }
    gWindowSystemReady = HasDisplay() && SelectWindowProvider(kWindowProviderSDL);
    if (!gWindowSystemReady)
    {
        PrintLog("No display could be opened for the game window: drawing off screen\n");
        gWindowSystemReady = SelectWindowProvider(kWindowProviderNull);
    }
}
}

namespace
{
// 19. What remains after the engine: the cursor back as it was, the device, the signal
// handlers, the managed runtime. Returns the process's result.
int ShutdownPlayerShell()
{
    ClipCursor(nullptr);
    ShowCursor(true);
    PlayerCleanupGraphics();
    UninstallCloseOnTerminationSignals();
    UnloadMono();
    return 0;
}
}

PlayerShellState& GetPlayerShellState()
{
    return gShell;
}

void ResetPlayerShellState()
{
    gShell = PlayerShellState();
    gDataFolder.clear();
    gDataFolderComputed = false;
    gCrashLogPath[0] = '\0';
    gWindowSystemReady = false;
}

std::string ComputeDataFolderFor(const std::string& executablePath, const std::string& applicationFolder)
{
    if (executablePath.empty())
        return std::string();
    const std::string named = RemoveExtension(executablePath) + "_Data";
    if (FileExists(JoinPath(named, "mainData")))
        return named;
    const std::string plain = JoinPath(applicationFolder, "Data");
    if (FileExists(JoinPath(plain, "mainData")))
        return plain;
    return std::string();
}

std::string ComputeDataFolder()
{
    return ComputeDataFolderFor(GetExecutablePath(), GetApplicationFolder());
}

const std::string& GetDataFolder()
{
    if (!gDataFolderComputed)
    {
        gDataFolder = ComputeDataFolder();
        gDataFolderComputed = true;
    }
    return gDataFolder;
}

void CreateMainWindow()
{
    gShell.mainWindow = CreateWindowExW(0, kMainWindowClass, L"", kMainWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT, 320,
                                        240, nullptr, nullptr, GetInstanceHandle(), nullptr);
}

void PlayerCleanupGraphics()
{
    if (gShell.graphicsReleased)
        return;
    ShutdownGfxDevice();
    gShell.graphicsReleased = true;
    gShell.running = false;
}

void PlayerCrashCallback(const char* crashFolder)
{
    ClipCursor(nullptr);
    ShowCursor(true);
    PrintLog("**** Crash! ****\n");
    // Fixed buffers only: this runs on the crashing thread.
    if (crashFolder == nullptr || gCrashLogPath[0] == '\0')
        return;
    char target[kCrashPathCapacity];
    const int length = snprintf(target, sizeof(target), "%s/output_log.txt", crashFolder);
    if (length > 0 && size_t(length) < sizeof(target))
        CopyFileReplacing(gCrashLogPath, target);
}

bool ApplyInitialResolution()
{
    if (QualitySettings* quality = GetQualitySettingsPtr())
        quality->AfterLoad(0);
    const bool fullscreen = PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode", 1) != 0;
    const int height = PlayerPrefs::GetInt("Screenmanager Resolution Height", 480);
    const int width = PlayerPrefs::GetInt("Screenmanager Resolution Width", 640);
    ScreenManager& screen = GetScreenManager();
    const bool result = screen.SetResolutionImmediate(width, height, fullscreen, 0);
    screen.SetShowCursor(true);
    return result;
}

namespace
{
// The hidden window of a batch-mode start, from start-up until the message loop ends.
BatchModeWindow* gBatchWindow = nullptr;
}

bool PlayerStartUp(int argc, const char* const* argv, int& result)
{
    result = 0;
    // 1. Instance, application folder and data folder.
    SetInstanceHandle(GetModuleHandleW(nullptr));
    const std::string applicationFolder = GetApplicationFolder();
    const std::string dataFolder = GetDataFolder();
    if (!dataFolder.empty())
        snprintf(gCrashLogPath, sizeof(gCrashLogPath), "%s", JoinPath(dataFolder, "output_log.txt").c_str());

    // 2. Command line.
    SetSingleInstanceStarter(&StartSingleInstance);
    if (!ParsePlayerCommandLine(argc, argv))
        return false;
    const PlayerCommandLineOptions& options = GetPlayerCommandLineOptions();
    gShell.batchMode = options.batchMode;
    gShell.noLog = options.noLog;
    SetSilentCrashes(options.silentCrashes);
    // No dialog may wait for a person in batch mode or when crashes are silent.
    SetMessageBoxesAllowed(!options.batchMode && !options.silentCrashes);

    // 3. Log file. Without a data folder there is no place for it: the output stays where it is
    // rather than replacing a file of that name in the current folder.
    const std::string logPath = dataFolder.empty() ? std::string() : JoinPath(dataFolder, "output_log.txt");
    if (!gShell.noLog && !HasArgument("logfile") && !logPath.empty())
    {
        // Deleted, then opened for appending by both streams, so that their lines interleave
        // instead of overwriting each other.
        unlink(logPath.c_str());
        RedirectStdOutput(logPath.c_str(), logPath.c_str(), true);
    }

    // 4. Crash handler, then the engine's filter so that it runs first.
    CrashHandler* crashHandler =
        new CrashHandler(nullptr, "Korvu Player", "Korvu 3.4.0f5_fca068e21211", applicationFolder);
    crashHandler->SetCrashCallback(&PlayerCrashCallback, GetSilentCrashes());
    crashHandler->InstallCrashHandler();
    if (!gShell.noLog && !logPath.empty())
        crashHandler->AddCrashReportFile(logPath, "Output log file");
    InstallEngineExceptionFilter();

    SelectWindowSystem(gShell.batchMode);
    InstallCloseOnTerminationSignals();
    InstallScreenManagerService();
    InstallScreenshotService();
    InstallTextureService();
    InstallShaderService();
    InstallRenderingService();
    InstallMeshService();
    InstallAudioService();
    InstallGUIService();
    InstallAnimationService();
    InstallPhysicsService();

    // Without a data folder the paths below would name the working folder, and the runtime
    // library would be loaded from wherever the player was started: fail as the engine start-up
    // does for a missing "mainData" before loading anything.
    if (dataFolder.empty())
    {
        PrintLog("No mainData file was found, quitting player!\n");
        FatalErrorExit("Failed to initialize player");
    }

    // 5. Managed runtime.
    const std::vector<std::string> assemblyFolders = {JoinPath(dataFolder, "Managed"), JoinPath(dataFolder, "Mono")};
    if (!LoadMono(assemblyFolders, JoinPath(dataFolder, "Mono/etc"), JoinPath(dataFolder, "Mono/mono.dll")))
        FatalErrorExit("Failed to load mono");

    // 6. Engine without graphics.
    if (!PlayerInitEngineNoGraphics(dataFolder, dataFolder))
        FatalErrorExit("Failed to initialize player");

    // 7-9. Graphics device (batch mode forces the null device through the command-line settings).
    if (!InitializeGfxDevice())
        FatalErrorExit("Failed to initialize graphics");

    const std::wstring productName = UTF8ToWideText(ProductName());
    if (gShell.batchMode)
    {
        // 10. The hidden batch-mode window.
        gBatchWindow = CreateBatchModeWindow(productName.c_str());
        if (gBatchWindow == nullptr)
            FatalErrorExit("Failed to create batch mode window.");
        if (!GetScreenManagerWinPtr()->SetWindow(gBatchWindow->window))
            FatalErrorExit("Failed to set screen manager window.");
    }
    else
    {
        // The input back-ends the registry's list chooses from, and the joysticks they read: the
        // configuration dialog starts the back-end for its joystick bindings.
        RegisterRawInputBackend();
        RegisterDirectInputBackend();
        StartInputDevices();
        // 11. The configuration dialog; "Quit" ends the player before any window exists.
        if (!ShowConfigurationDialog())
        {
            ShutdownInputBackend();
            ShutdownEngine();
            result = ShutdownPlayerShell();
            return false;
        }
        // 12. The game window.
        if (!gWindowSystemReady)
            FatalErrorExit("Failed to create window");
        RegisterMainWindowClass(kMainWindowClass, &PlayerWindowProc, kMainWindowClassStyle);
        CreateMainWindow();
        if (gShell.mainWindow == nullptr)
            FatalErrorExit("Failed to create window");
        if (!GetScreenManagerWinPtr()->SetWindow(gShell.mainWindow))
            FatalErrorExit("Failed to initialize OpenGL");
        // 13. Title.
        SetWindowTextW(gShell.mainWindow, productName.substr(0, 999).c_str());
        // 14. Input and the stored resolution.
        if (IsInputInitialized())
            InputAttachWindow(gShell.mainWindow);
        else
            InitializeInput(gShell.mainWindow);
        if (!ApplyInitialResolution())
            FatalErrorExit("Failed to switch resolution");
    }

    // 15. Engine graphics and the global managers.
    if (!PlayerInitEngineGraphics(0))
        FatalErrorExit("Failed to initialize player");
    // Shaders find their default textures (and unbound units their fallbacks) from here on.
    CreateBuiltinTextures();
    if (!gShell.batchMode)
        InputSetFullscreen(GetScreenManager().IsFullscreen(), gShell.mainWindow);

    // 17. First level, pause and focus.
    LoadFirstLevel();
    SendInitialPauseAndFocus();
    if (!gShell.batchMode)
        GetScreenManager().SetAllowCursorLock(true);
    gShell.running = true;
    return true;
}

int PlayerWinMain(int argc, const char* const* argv, int showCommand)
{
    int result = 0;
    if (!PlayerStartUp(argc, argv, result))
        return result;

    // 18. Message loop.
    if (gShell.batchMode)
    {
        RunMessageLoop();
        DestroyBatchModeWindow(gBatchWindow);
        gBatchWindow = nullptr;
    }
    else
    {
        ShowWindow(gShell.mainWindow, showCommand);
        RunMessageLoop();
    }

    return ShutdownPlayerShell();
}
