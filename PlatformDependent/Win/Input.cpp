/*
 * Chooses one input back-end from factories registered by name, keeps it in a file-level pointer
 * and passes frame, focus, window and joystick calls on to it. Initialisation walks the registry
 * list and keeps the first object that starts up; it stays until shutdown deletes it, after which
 * initialisation can run again. Two jobs work without a back-end: turning mouse trails off and on
 * with full screen, and converting screen points into the input manager's coordinates.
 */
#include "PlatformDependent/Win/Input.h"

#include <map>

#include "Platform/Windows/SystemParameters.h"
#include "PlatformDependent/Win/FatalError.h"
#include "PlatformDependent/Win/InputBackend.h"
#include "PlatformDependent/Win/RegistryUtility.h"
#include "PlatformDependent/Win/SystemInfo.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
constexpr const char* kInputLogSource = "PlatformDependent/Win/Input";
// Windows XP is version 5.1: from there on, mouse trails slow full-screen games down.
constexpr int kFirstVersionWithTrailsRule = 51;

// Owned by this file: a factory makes the object, and it is deleted either in ShutdownInputBackend
// or right after a failed Initialize.
InputBackend* gBackend = nullptr;
// The trails setting switched off while full screen; 0 when none is remembered.
int gSavedMouseTrails = 0;
int gWindowsVersionForTests = -1;

// Filled by the back-ends, possibly during static initialisation: made on first use.
std::map<std::string, InputBackendFactory>& Factories()
{
    static std::map<std::string, InputBackendFactory> factories;
    return factories;
}

int WindowsVersion()
{
    return gWindowsVersionForTests >= 0 ? gWindowsVersionForTests : GetWindowsVersionNumber();
}
} // namespace

InputBackend* GetInputBackend()
{
    return gBackend;
}

void RegisterInputBackendFactory(const std::string& name, InputBackendFactory factory)
{
    if (factory == nullptr)
        Factories().erase(name);
    else
        Factories()[name] = factory;
}

InputBackendFactory GetInputBackendFactory(const std::string& name)
{
    auto it = Factories().find(name);
    return it != Factories().end() ? it->second : nullptr;
}

void ReadInputBackendList(std::vector<std::string>& names)
{
    names.clear();
    std::string text = ReadRegistryString(kInputBackendRegistryKey, kInputBackendRegistryValue, kDefaultInputBackendList);
    // The view points into text, so text has to outlive the loop; the names themselves are copied
    // out as strings.
    std::string_view rest = text;
    while (!rest.empty())
    {
        // For "RawInput;;DirectInput" the first separator is at 8, so "RawInput" is added and 9
        // characters go. The rest then starts with ";", so nothing is added and 1 goes. The last
        // part has no separator and ends the loop.
        size_t separator = rest.find(';');
        if (separator == std::string_view::npos)
        {
            names.emplace_back(rest);
            break;
        }
        if (separator > 0)
            names.emplace_back(rest.substr(0, separator));
        rest.remove_prefix(separator + 1);
    }
}

void InitializeInput(HWND window)
{
    if (gBackend != nullptr)
        return;
    // The virtual-key table is built at compile time (PlatformDependent/Win/VirtualKeys.cpp).
    std::vector<std::string> names;
    ReadInputBackendList(names);
    for (const std::string& name : names)
    {
        // A listed name without a registered factory is passed over silently, so the list may name
        // back-ends that this build does not contain.
        InputBackendFactory factory = GetInputBackendFactory(name);
        if (factory == nullptr)
            continue;
        InputBackend* backend = factory();
        if (backend == nullptr)
            continue;
        PrintLog("<I> Initializing (%s).\r\n", name.c_str());
        // Set before Initialize, so GetInputBackend already returns the object while it starts up;
        // a failure therefore has to clear the pointer as well as delete the object.
        gBackend = backend;
        if (backend->Initialize(window))
            return;
        // Shutdown is not called on this path, so a derived back-end whose Initialize fails must
        // release what it took there or in its destructor.
        delete backend;
        gBackend = nullptr;
    }
    // Without a back-end keys, mouse and joysticks give no input.
    PrintLog("<I> Input initialization failed.\r\n");
}

bool IsInputInitialized()
{
    return gBackend != nullptr;
}

void InputProcess()
{
    if (gBackend != nullptr)
        gBackend->Update(GetPlayerPause() == kPlayerPaused);
}

void InputAttachWindow(HWND window)
{
    if (gBackend == nullptr)
        return;
    gBackend->SetFullscreen(false, window);
    gBackend->Update(true);
    if (InputManager* input = GetInputManagerPtr())
        input->EndFrame();
}

void InputSetFullscreen(bool fullscreen, HWND window)
{
    if (gBackend != nullptr)
        gBackend->SetFullscreen(fullscreen, window);
    if (fullscreen)
    {
        if (WindowsVersion() < kFirstVersionWithTrailsRule)
            return;
        int trails = 0;
        // A count of 0 or 1 means trails are off already. The test also protects the saved value
        // when full screen is set twice: after a first call saved 7 and switched trails off, the
        // second no longer reads a count above 1, and 7 stays remembered.
        if (SystemParametersInfoW(SPI_GETMOUSETRAILS, 0, &trails, 0) && trails > 1)
        {
            gSavedMouseTrails = trails;
            SystemParametersInfoW(SPI_SETMOUSETRAILS, 0, nullptr, 0);
        }
    }
    else if (gSavedMouseTrails != 0)
    {
        SystemParametersInfoW(SPI_SETMOUSETRAILS, UINT(gSavedMouseTrails), nullptr, 0);
        // Forgetting the value makes the restore happen once, so further windowed calls leave
        // alone a setting the user changes later.
        gSavedMouseTrails = 0;
    }
}

void InputFocusGained()
{
    if (gBackend != nullptr)
        gBackend->SetFocus(true);
}

void InputFocusLost()
{
    if (gBackend != nullptr)
        gBackend->SetFocus(false);
}

void ResetInputAfterLoad()
{
    if (gBackend != nullptr)
        gBackend->Update(true);
    if (InputManager* input = GetInputManagerPtr())
        input->ResetInputAxes();
}

void GetJoystickNames(std::vector<std::string>& names)
{
    names.clear();
    if (gBackend != nullptr)
        gBackend->GetJoystickNames(names);
}

void ShutdownInputBackend()
{
    if (gBackend == nullptr)
        return;
    // The pointer stays set while Shutdown and the destructor run, and is cleared last so that
    // later entry points find no back-end.
    gBackend->Shutdown();
    delete gBackend;
    gBackend = nullptr;
}

bool ScreenToInputPosition(HWND window, int screenX, int screenY, Vector2f& position)
{
    POINT point = {screenX, screenY};
    // ScreenToClient rewrites point in place; from here on it holds client coordinates.
    if (!ScreenToClient(window, &point))
    {
        DebugStringToFile(Format("<I.Mouse> Failed to convert screen coordinates to client:\r\n%s",
                                 FormatWindowsError(GetLastError()).c_str()),
                          0, kInputLogSource, __LINE__, kLogModeError);
        return false;
    }
    // The screen manager's height is the client height; before one exists the window tells.
    int64_t height = 0;
    RECT client;
    if (ScreenManager* screen = GetScreenManagerPtr())
        height = screen->GetHeight();
    else if (GetClientRect(window, &client))
        height = client.bottom;
    // With a height of 600, client row 0 becomes 599 and row 599 becomes 0. Points outside the
    // client area are not clamped, so y can be negative or reach the height and beyond. If no
    // height could be found it counts as 0.
    position = Vector2f(float(point.x), float(height - int64_t(point.y) - 1));
    return true;
}

void SetInputWindowsVersionForTests(int version)
{
    gWindowsVersionForTests = version;
}
