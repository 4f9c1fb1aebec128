#pragma once
// The managed runtime as the tests and benchmarks start it: a data folder holding the engine's
// and the tests' assemblies and the shim library as "Mono/mono.dll", the root domain, and a
// MonoManager that has loaded "KorvuEngine.dll" and "KorvuTests.dll".

#include <string>

class MonoManager;

// Fills folder (which exists) with "Managed/" (the assemblies of managedFolder, with symbols and
// the invalid test assembly) and "Mono/mono.dll" (a copy of shimPath).
void LayOutManagedTestDataFolder(const std::string& folder, const std::string& managedFolder,
                                 const std::string& shimPath);
// Loads the runtime from the folder (made the base folder) and creates the manager with the two
// assemblies; null when the runtime does not start. The class registry and message IDs must exist.
MonoManager* StartManagedTestRuntime(const std::string& folder);
