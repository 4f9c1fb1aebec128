#pragma once
// Windows-shaped dynamic library calls over dlopen/dlsym/dlclose.
//
// Paths are wide strings (UTF-32 here) converted to UTF-8 with every backslash turned into "/".
// Libraries load with RTLD_NOW | RTLD_LOCAL; GetProcAddress finds a name in the library and in
// the libraries it depends on. Every successful LoadLibraryW returns a module of its own, to be
// released with one FreeLibrary; releasing an unknown or already released module is refused.
//
// Stand-in ("virtual") libraries serve tests: LoadLibraryW of a registered path (compared after
// the same conversion) loads nothing and returns a module whose GetProcAddress answers with
// lookup(name, userData).
// "shell32.dll" (any case) is a stand-in of this layer (Shell.h), as are "dinput.dll"
// (DirectInput.h), "user32.dll" (RawInput.h), "xinput9_1_0.dll" (XInput.h) and "icmp.dll" (Icmp.h).
// The calls log nothing; failures answer null or false.

#include <string>

typedef struct LibraryModule* HMODULE;

// The loaded module, or null when the path is null, empty, not valid Unicode or fails to load.
HMODULE LoadLibraryW(const wchar_t* path);
// The address of the exported name, or null when absent or when an argument is null.
void* GetProcAddress(HMODULE module, const char* name);
// Releases a module; false for null, unknown or already released modules, or when the system
// refuses to unload.
bool FreeLibrary(HMODULE module);

typedef void* (*VirtualLibraryLookup)(const char* name, void* userData);
// Registers (or replaces) the stand-in for a UTF-8 path. Modules already loaded keep the lookup
// they were loaded with.
void RegisterVirtualLibrary(const std::string& path, VirtualLibraryLookup lookup, void* userData);
void UnregisterVirtualLibrary(const std::string& path);
