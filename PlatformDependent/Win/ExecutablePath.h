#pragma once
// Where the running player is: start-up finds the game's data folder beside it.

#include <string>

// The executable's full path, UTF-8 with "/" separators; empty (with an error logged) when the
// system cannot tell it or it is longer than a path buffer of the file layer holds.
std::string GetExecutablePath();
// GetExecutablePath without its last path component.
std::string GetApplicationFolder();
