#pragma once
// The embedded managed runtime, loaded at run time from the data folder's "Mono/mono.dll" and
// bound by name: every call from the engine into the runtime goes through MonoEntryPoints, which
// LoadMono fills (all or nothing) and UnloadMono clears.

#include <string>
#include <vector>

#include "Runtime/Mono/MonoFunctions.h"

struct MonoEntryPointTable
{
#define MONO_ENTRY_POINT(ret, name, params) ret(*name) params;
    MONO_ENTRY_POINT_LIST
#undef MONO_ENTRY_POINT
    void* module;
};

// The table: null pointers and no module until LoadMono succeeds.
extern MonoEntryPointTable MonoEntryPoints;

// The entry-point names in table order (158).
const std::vector<const char*>& GetMonoEntryPointNames();

// Loads the runtime library, binds every entry point (each missing name is logged as
// "mono: function <name> not found" and the load fails with the library freed), then creates the
// root domain. False, logged, on any failure.
bool LoadMono(const std::vector<std::string>& assemblyFolders, const std::string& configFolder,
              const std::string& libraryPath);
// Shuts the runtime down (after the engine); no managed code may run afterwards.
void CleanupMono();
// Clears the table and frees the library; calls nothing in the runtime.
void UnloadMono();
bool IsMonoLoaded();

// The runtime's plug-in lookup: "<data>/Plugins/<name>.dll" when that file exists, else the name
// unchanged. The returned text stays valid until the next call.
const char* FindNativePluginPath(const char* libraryName);
