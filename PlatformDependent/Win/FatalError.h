#pragma once
// Errors after which the player cannot go on.

#include <string>

#include "Platform/Windows/Registry.h"

// "silent-crashes": no error dialog and no crash message box.
void SetSilentCrashes(bool silent);
bool GetSilentCrashes();

// Prints the message to the log, shows the "Error" box with the message and the start-up
// information (unless crashes are silent; in batch mode or without a display it goes to standard
// error instead of waiting for a person) and ends the process with exit code 1.
[[noreturn]] void FatalErrorExit(const char* message);

// The system's text for an error number; "Unknown error [%i]" when it has none.
std::string FormatWindowsError(DWORD error);
