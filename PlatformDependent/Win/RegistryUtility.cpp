/*
 * Reads single registry values and falls back to a caller's default when no root holds a usable
 * one. The readers that take a root make one attempt and leave out untouched on failure; those
 * that take a default call them root by root, so a per-user value hides the machine-wide one. A
 * value of the wrong type or size counts as missing, and the search goes on.
 */
#include "PlatformDependent/Win/RegistryUtility.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
const DWORD kMaxStringBytes = 2048;
}

bool ReadRegistryDWORD(HKEY root, const char* key, const char* valueName, DWORD& out)
{
    HKEY handle = nullptr;
    if (RegOpenKeyEx(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    BYTE buffer[4];
    DWORD type = REG_NONE;
    DWORD size = sizeof(buffer);
    // A value longer than 4 bytes fails here with ERROR_MORE_DATA. A shorter one succeeds, but
    // size then holds the bytes really read, which the check below compares with 4.
    LONG err = RegQueryValueEx(handle, valueName, nullptr, &type, buffer, &size);
    RegCloseKey(handle);
    if (err != ERROR_SUCCESS || (type != REG_DWORD && type != REG_BINARY) || size != 4)
        return false;
    memcpy(&out, buffer, 4);
    return true;
}

DWORD ReadRegistryDWORD(const char* key, const char* valueName, DWORD defaultValue)
{
    DWORD value = 0;
    if (ReadRegistryDWORD(HKEY_CURRENT_USER, key, valueName, value) ||
        ReadRegistryDWORD(HKEY_LOCAL_MACHINE, key, valueName, value))
        return value;
    return defaultValue;
}

bool ExpandEnvironmentText(const std::string& text, size_t capacity, std::string& out)
{
    out.clear();
    size_t i = 0;
    while (i < text.size())
    {
        // An empty name is no name: in "%%PATH%" the first '%' is copied alone and the scan then
        // expands "%PATH%".
        size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
        if (close != std::string::npos && close > i + 1)
        {
            std::string name = text.substr(i + 1, close - i - 1);
            const char* value = getenv(name.c_str());
            if (value)
            {
                out += value;
                i = close + 1;
                continue;
            }
            // Undefined: kept as written.
            out.append(text, i, close - i + 1);
            // Skipping the closing '%' too keeps it from opening another name: with A undefined,
            // "%A%B%" stays whole even if B is defined.
            i = close + 1;
            continue;
        }
        out += text[i++];
    }
    return out.size() + 1 <= capacity;
}

bool ReadRegistryString(HKEY root, const char* key, const char* valueName, std::string& out)
{
    HKEY handle = nullptr;
    // The second attempt names the 64-bit view, which a 32-bit process does not see by default.
    if (RegOpenKeyEx(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS &&
        RegOpenKeyEx(root, key, 0, KEY_READ | KEY_WOW64_64KEY, &handle) != ERROR_SUCCESS)
        return false;
    std::vector<char> buffer(kMaxStringBytes);
    DWORD type = REG_NONE;
    DWORD size = kMaxStringBytes;
    LONG err = RegQueryValueEx(handle, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    RegCloseKey(handle);
    if (err != ERROR_SUCCESS || (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ))
        return false;
    // The text ends at the first NUL or at the bytes read, whichever comes first.
    std::string text(buffer.data(), strnlen(buffer.data(), size));
    if (text.empty())
        return false;
    if (type == REG_EXPAND_SZ)
    {
        std::string expanded;
        if (ExpandEnvironmentText(text, kMaxStringBytes, expanded))
            text = expanded;
    }
    out = text;
    return true;
}

std::string ReadRegistryString(const char* key, const char* valueName, const std::string& defaultValue)
{
    std::string value;
    if (ReadRegistryString(HKEY_CURRENT_USER, key, valueName, value) ||
        ReadRegistryString(HKEY_LOCAL_MACHINE, key, valueName, value) ||
        ReadRegistryString(HKEY_CLASSES_ROOT, key, valueName, value))
        return value;
    return defaultValue;
}
