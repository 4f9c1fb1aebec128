#pragma once
// The process's command-line arguments, kept once at start-up. Options are written with one
// leading dash ("-batchmode", "-logfile <path>") and compared without ASCII case.

#include <string>
#include <vector>

// Keeps the pointers (the strings are not copied and must live for the process), then sets
// the batch-mode flag to HasArgument("batchmode").
void SetupArguments(int argc, const char* const* argv);
// True when some argument, the program path included, equals "-" + name.
bool HasArgument(const std::string& name);
// The arguments following the first "-" + name, up to the next one starting with "-".
std::vector<std::string> GetArgumentValues(const std::string& name);
// The first of GetArgumentValues, or empty.
std::string GetFirstArgumentValue(const std::string& name);
bool IsBatchmode();
