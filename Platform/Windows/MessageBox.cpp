// Message boxes: SDL's simple message box when boxes are allowed and a display exists, else one
// line on standard error. Never waits for a person while boxes are not allowed.

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "Platform/Windows/WindowInternal.h"

namespace
{
std::atomic<bool> gMessageBoxesAllowed{true};
}

void SetMessageBoxesAllowed(bool allowed)
{
    gMessageBoxesAllowed = allowed;
}

bool GetMessageBoxesAllowed()
{
    return gMessageBoxesAllowed;
}

int MessageBoxW(HWND, const wchar_t* text, const wchar_t* caption, UINT type)
{
    std::string utf8Text = WideTextToUTF8Replacing(text);
    std::string utf8Caption = WideTextToUTF8Replacing(caption);
    if (gMessageBoxesAllowed && HasDisplay())
    {
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        switch (type & 0xF0)
        {
        case MB_ICONERROR:
            flags = SDL_MESSAGEBOX_ERROR;
            break;
        case MB_ICONWARNING:
            flags = SDL_MESSAGEBOX_WARNING;
            break;
        default:
            break;
        }
        // SDL shows it without its video running; a failure falls back to standard error.
        if (SDL_ShowSimpleMessageBox(flags, utf8Caption.c_str(), utf8Text.c_str(), nullptr) == 0)
            return IDOK;
    }
    fprintf(stderr, "%s: %s\n", utf8Caption.c_str(), utf8Text.c_str());
    fflush(stderr);
    return IDOK;
}
