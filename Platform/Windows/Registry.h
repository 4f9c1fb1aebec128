#pragma once
// Windows-shaped registry calls (8-bit names) over a per-user file store.
//
// Hives:
// - HKEY_CURRENT_USER: a directory tree under the store root, one directory per key and one
//   values file ("@values") in it. Every key name part is percent-encoded (after ASCII lowering,
//   since names compare without case), so no name can reach a parent or escape the root; an
//   empty part is a key of its own, never the parent. Values keep their type and raw bytes;
//   every change is written to a temporary file and renamed over the values file.
// - HKEY_LOCAL_MACHINE: read-only and virtual; it answers the processor name
//   ("HARDWARE\DESCRIPTION\System\CentralProcessor\0", "ProcessorNameString") from /proc/cpuinfo.
// - HKEY_CLASSES_ROOT: empty and read-only.
//
// The store root is, in order: the path given to RegistrySetUserStoreRoot, $KORVU_REGISTRY_ROOT,
// $XDG_CONFIG_HOME + "/korvu-registry", $HOME + "/.config/korvu-registry".
// The calls return the Windows error numbers below and log nothing.

#include <cstdint>
#include <string>

typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned char BYTE;
typedef uint32_t REGSAM;

struct RegistryKeyHandle;
typedef RegistryKeyHandle* HKEY;

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

// Value types.
enum : DWORD
{
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

// Access rights. Keys opened without KEY_SET_VALUE, KEY_CREATE_SUB_KEY or DELETE are read-only.
enum : REGSAM
{
    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_ENUMERATE_SUB_KEYS = 0x0008,
    KEY_WOW64_64KEY = 0x0100, // accepted and ignored: there is one view
    KEY_WOW64_32KEY = 0x0200,
    DELETE = 0x00010000,
    KEY_READ = 0x00020019,
    KEY_WRITE = 0x00020006,
    KEY_ALL_ACCESS = 0x000F003F,
};

enum : DWORD
{
    REG_OPTION_NON_VOLATILE = 0,
    REG_CREATED_NEW_KEY = 1,
    REG_OPENED_EXISTING_KEY = 2,
};

// Results.
enum : LONG
{
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_WRITE_FAULT = 29,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_MORE_DATA = 234,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_CANTOPEN = 1011,
    ERROR_CANTREAD = 1012,
    ERROR_CANTWRITE = 1013,
    ERROR_REGISTRY_CORRUPT = 1015,
    ERROR_KEY_DELETED = 1018,
};

// Longest key name part and value name, in bytes; longer names give ERROR_INVALID_PARAMETER.
const DWORD kRegistryMaxKeyNameLength = 255;
const DWORD kRegistryMaxValueNameLength = 16383;
// Largest value data the store keeps.
const DWORD kRegistryMaxValueSize = 1024 * 1024;

// Opens or creates subKey below key (HKCU only; the other hives give ERROR_ACCESS_DENIED).
// reserved, cls and security are ignored; disposition may be null.
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, char* cls, DWORD options, REGSAM sam,
                    void* security, HKEY* result, DWORD* disposition);
// Opens an existing key; a null or empty subKey opens key itself again.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM sam, HKEY* result);
LONG RegCloseKey(HKEY key);
// Stores size bytes of data with the type under the name (null or "" is the key's default value).
LONG RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// With data null and size given: the size and type only. With neither: whether the value exists.
// A buffer smaller than the value gives ERROR_MORE_DATA with *size set to the value's size.
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegDeleteValue(HKEY key, const char* valueName);
// The value at index (in stored order): nameLength is the buffer size in characters on entry and
// the name's length without its NUL on return. ERROR_NO_MORE_ITEMS past the last value.
LONG RegEnumValue(HKEY key, DWORD index, char* valueName, DWORD* nameLength, DWORD* reserved, DWORD* type,
                  BYTE* data, DWORD* size);
// Deletes subKey when it has no subkeys (ERROR_ACCESS_DENIED otherwise). subKey must name a key
// below key: null or empty gives ERROR_INVALID_PARAMETER.
LONG RegDeleteKey(HKEY key, const char* subKey);
// Deletes subKey with everything below it; with subKey null or empty, the values and subkeys of
// key itself (key stays).
LONG RegDeleteTree(HKEY key, const char* subKey);

// Overrides the store root of HKCU ("" returns to the environment's choice).
void RegistrySetUserStoreRoot(const std::string& root);
// The store root in use ("" when neither the environment nor the override names one).
std::string RegistryGetUserStoreRoot();
