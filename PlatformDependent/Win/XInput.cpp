/*
 * Binds the optional XInput library at run time and forwards pad reads through the entry point it
 * found. After LoadXInput or UnloadXInput, the module and the entry point are either both set or
 * both null, so the other code tests only the entry point. User indices come from a counter that
 * only UnloadXInput resets.
 */
#include "PlatformDependent/Win/XInput.h"

#include <cwchar>

#include "Platform/Windows/Library.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
HMODULE gXInputModule = nullptr;
XInputGetStateProc gXInputGetState = nullptr;
int gNextUserIndex = 0;
const int kMaxUserIndices = 4;
} // namespace

bool LoadXInput()
{
    if (gXInputGetState != nullptr)
        return true;
    gXInputModule = LoadLibraryW(L"xinput9_1_0.dll");
    if (gXInputModule != nullptr)
        gXInputGetState = reinterpret_cast<XInputGetStateProc>(GetProcAddress(gXInputModule, "XInputGetState"));
    // Reached with a null module or with a module lacking the export; only the second has a
    // reference to give back.
    if (gXInputGetState == nullptr)
    {
        PrintLog("XInput not found.\n");
        if (gXInputModule != nullptr)
            FreeLibrary(gXInputModule);
        gXInputModule = nullptr;
        return false;
    }
    return true;
}

void UnloadXInput()
{
    gNextUserIndex = 0;
    // The pointer is cleared before the library goes, as it would otherwise point into unmapped
    // code.
    gXInputGetState = nullptr;
    if (gXInputModule != nullptr)
        FreeLibrary(gXInputModule);
    gXInputModule = nullptr;
}

DWORD XInputGetPadState(DWORD userIndex, XINPUT_STATE* state)
{
    if (gXInputGetState == nullptr)
        return ERROR_DEVICE_NOT_CONNECTED;
    return gXInputGetState(userIndex, state);
}

bool IsXInputDevicePath(const wchar_t* path)
{
    return path != nullptr && std::wcsstr(path, L"IG_") != nullptr;
}

bool AssignXInputUserIndex(int& userIndex)
{
    if (gNextUserIndex >= kMaxUserIndices)
        return false;
    userIndex = gNextUserIndex++;
    return true;
}
