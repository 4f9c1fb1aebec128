/*
 * Hands out a version query by export name; a caller looks it up first, then calls it with a
 * structure of its own.
 */
#include "Platform/Windows/Shell.h"

#include <cstring>

HRESULT ShellDllGetVersion(DLLVERSIONINFO* info)
{
    // The caller states its structure's size in cbSize; checking it first keeps the writes below
    // inside that structure.
    if (info == nullptr || info->cbSize < sizeof(DLLVERSIONINFO))
        return E_INVALIDARG;
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 7601;
    info->dwPlatformID = 2; // DLLVER_PLATFORM_NT
    return S_OK;
}

void* LookupShellLibraryExport(const char* name, void*)
{
    if (name != nullptr && std::strcmp(name, "DllGetVersion") == 0)
        return reinterpret_cast<void*>(&ShellDllGetVersion);
    return nullptr;
}
