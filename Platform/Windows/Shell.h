#pragma once
// The shell library's version query. "shell32.dll" loads by name through LoadLibraryW as a
// stand-in module of this layer whose "DllGetVersion" reports version 6.1 (the version whose
// features the player relies on: window classes, URL opening).

#include <cstdint>

#include "Platform/Windows/Registry.h"

typedef int32_t HRESULT;
enum : HRESULT
{
    S_OK = 0,
    E_INVALIDARG = (HRESULT)0x80070057u,
};

struct DLLVERSIONINFO
{
    DWORD cbSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformID;
};
typedef HRESULT (*DLLGETVERSIONPROC)(DLLVERSIONINFO* info);

// E_INVALIDARG unless info is set and its cbSize is at least sizeof(DLLVERSIONINFO).
HRESULT ShellDllGetVersion(DLLVERSIONINFO* info);

// The stand-in module's exports: "DllGetVersion"; null for other names.
void* LookupShellLibraryExport(const char* name, void* userData);
