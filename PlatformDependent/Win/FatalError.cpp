/*
 * Ends the process on an unrecoverable error and turns system error numbers into text.
 * FatalErrorExit logs first, then shows a box unless the file-wide silent flag is set, so that
 * flag must be set before the failure it is meant to cover.
 */
#include "PlatformDependent/Win/FatalError.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Platform/Windows/WideText.h"
#include "Platform/Windows/Window.h"
#include "PlatformDependent/Win/StartupInfo.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
bool gSilentCrashes = false;
}

void SetSilentCrashes(bool silent)
{
    gSilentCrashes = silent;
}

bool GetSilentCrashes()
{
    return gSilentCrashes;
}

void FatalErrorExit(const char* message)
{
    const char* text = message != nullptr ? message : "";
    PrintLog("%s\n", text);
    if (!gSilentCrashes)
    {
        std::string body = text;
        const std::string& details = GetStartupInfoText();
        if (!details.empty())
            body += "\n\nDetails:\n" + details;
        MessageBoxW(nullptr, UTF8ToWideText(body).c_str(), L"Error", MB_OK | MB_ICONERROR);
    }
    // _exit does not flush stdio buffers, so without this the message just logged could be lost.
    fflush(nullptr);
    // The engine may be half started: no static destructors or exit handlers run.
    _exit(1);
}

std::string FormatWindowsError(DWORD error)
{
    std::string text = FormatWindowsErrorText(error);
    // A text that begins with "Error " counts as having no description. The number is printed
    // signed: 0x80004005 gives "Unknown error [-2147467259]".
    if (text.empty() || text.rfind("Error ", 0) == 0)
        return Format("Unknown error [%i]", int(error));
    return text;
}
