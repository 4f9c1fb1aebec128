/*
 * Stores and fetches single preference values in the current user's registry. Each PlayerPrefs
 * call that touches a value builds a local PlayerPrefsKey, opens it, runs one operation and lets
 * the destructor close the handle, so calls share no state except the registry itself. Setters go
 * through WritePreference, getters and HasKey through OpenForReading. Getters check type and size
 * before they accept the bytes, and fall back to the caller's default otherwise. DeleteAll skips
 * the key object and removes the tree by its path.
 */
#include "PlatformDependent/Win/PlayerPrefs.h"

#include <cstring>
#include <vector>

#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// A name from game data is one key level: a backslash would otherwise open levels of its own.
std::string KeyLevelName(const std::string& name)
{
    // A name such as "A\B" becomes "A/B", which the registry takes as one level instead of two
    // nested ones.
    std::string out(name);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// Failures worth an error: anything but a missing value or a value that does not fit.
bool IsStoreError(LONG err)
{
    return err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND && err != ERROR_MORE_DATA;
}

// A store failure takes precedence over a wrong form. A value that is merely missing matches
// neither branch, so the getters return their default without a message.
void ReportReadProblem(const std::string& key, LONG err, bool wrongForm, const char* kind)
{
    if (IsStoreError(err))
        ErrorStringMsg("PlayerPrefs: could not read '%s' (error %d)", key.c_str(), int(err));
    else if (wrongForm)
        ErrorStringMsg("PlayerPrefs: '%s' is not stored as %s; using the default", key.c_str(), kind);
}
} // namespace

uint32_t PlayerPrefs::HashKey(const std::string& key)
{
    // For the key "a": 5381 * 33 = 177573, and XOR with 97 gives 177604, so the value name is
    // "a_h177604". Changing this arithmetic would make every value already stored under a mangled
    // name unreachable.
    uint32_t h = 5381;
    for (char c : key)
        h = (h * 33) ^ uint32_t(int32_t(int8_t(c)));
    return h;
}

std::string PlayerPrefs::MangleKey(const std::string& key)
{
    return key + Format("_h%u", HashKey(key));
}

bool PlayerPrefsKey::GetKeyPath(std::string& path)
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    if (!settings)
        return false;
    path = "Software\\" + KeyLevelName(settings->GetCompanyName()) + "\\" + KeyLevelName(settings->GetProductName());
    return true;
}

bool PlayerPrefsKey::Open(bool forWriting)
{
    // Releases any earlier handle first, so one object can be opened repeatedly. The failed flag
    // is set up front and cleared only by a successful registry call.
    Close();
    m_Failed = true;
    m_Error = ERROR_SUCCESS;
    std::string path;
    if (!GetKeyPath(path))
    {
        // No registry call was made here, so this code is set by hand. Callers treat it like a
        // missing key and log nothing.
        m_Error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    if (forWriting)
        m_Error = RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                 nullptr, &m_Key, nullptr);
    else
        m_Error = RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &m_Key);
    m_Failed = m_Error != ERROR_SUCCESS;
    if (m_Failed)
        m_Key = nullptr;
    return !m_Failed;
}

void PlayerPrefsKey::Close()
{
    // May run repeatedly, as both Open and the destructor call it. m_Error is left alone, so
    // GetError still answers after a close.
    if (m_Key)
        RegCloseKey(m_Key);
    m_Key = nullptr;
    m_Failed = true;
}

LONG PlayerPrefsKey::ReadValue(const std::string& key, DWORD* type, void* data, DWORD* size, ReadReport* report)
{
    DWORD capacity = size ? *size : 0;
    LONG err = RegQueryValueEx(m_Key, PlayerPrefs::MangleKey(key).c_str(), nullptr, type, static_cast<BYTE*>(data), size);
    if (report)
        report->Note(err);
    if (err == ERROR_SUCCESS)
        return err;
    // A failed query can overwrite *size with the size it needed. Without the reset, an 8-byte
    // value found under the mangled name would make the second query believe a 4-byte buffer holds
    // 8 bytes.
    if (size)
        *size = capacity;
    err = RegQueryValueEx(m_Key, key.c_str(), nullptr, type, static_cast<BYTE*>(data), size);
    if (report)
        report->Note(err);
    return err;
}

LONG PlayerPrefsKey::WriteValue(const std::string& key, DWORD type, const void* data, DWORD size)
{
    return RegSetValueEx(m_Key, PlayerPrefs::MangleKey(key).c_str(), 0, type, static_cast<const BYTE*>(data), size);
}

bool PlayerPrefsKey::HasValue(const std::string& key)
{
    // Tests existence only, without type or size, so HasKey can be true for a value that GetInt
    // rejects as the wrong form.
    return RegQueryValueEx(m_Key, PlayerPrefs::MangleKey(key).c_str(), nullptr, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS ||
           RegQueryValueEx(m_Key, key.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

LONG PlayerPrefsKey::DeleteValue(const std::string& key)
{
    // Both deletes run before either result is examined, so a failure on the mangled name does not
    // leave the plain one untried.
    LONG first = RegDeleteValue(m_Key, PlayerPrefs::MangleKey(key).c_str());
    LONG second = RegDeleteValue(m_Key, key.c_str());
    if (IsStoreError(first))
        return first;
    return IsStoreError(second) ? second : ERROR_SUCCESS;
}

namespace
{
bool WritePreference(const std::string& key, DWORD type, const void* data, DWORD size)
{
    PlayerPrefsKey prefs;
    if (!prefs.Open(true))
    {
        // Without PlayerSettings the write returns false silently; other failures to open are
        // logged.
        if (prefs.GetError() != ERROR_FILE_NOT_FOUND)
            ErrorStringMsg("PlayerPrefs: could not open the preferences to write '%s' (error %d)", key.c_str(),
                           int(prefs.GetError()));
        return false;
    }
    LONG err = prefs.WriteValue(key, type, data, size);
    if (err != ERROR_SUCCESS)
    {
        ErrorStringMsg("PlayerPrefs: could not write '%s' (error %d)", key.c_str(), int(err));
        return false;
    }
    return true;
}

// Opens for reading; a store that exists but cannot be opened is logged.
bool OpenForReading(PlayerPrefsKey& prefs, const std::string& key)
{
    if (prefs.Open(false))
        return true;
    if (IsStoreError(prefs.GetError()))
        ErrorStringMsg("PlayerPrefs: could not open the preferences to read '%s' (error %d)", key.c_str(),
                       int(prefs.GetError()));
    return false;
}
} // namespace

bool PlayerPrefs::SetInt(const std::string& key, int32_t value)
{
    BYTE data[4];
    memcpy(data, &value, 4);
    return WritePreference(key, REG_DWORD, data, 4);
}

bool PlayerPrefs::SetFloat(const std::string& key, float value)
{
    // Widening float to double is exact, so GetFloat's narrowing gives back the same value. The
    // 8-byte size is also what tells a float from an integer, since both use REG_DWORD.
    double wide = value;
    BYTE data[8];
    memcpy(data, &wide, 8);
    return WritePreference(key, REG_DWORD, data, 8);
}

bool PlayerPrefs::SetString(const std::string& key, const std::string& value)
{
    // The terminating NUL is stored too and counts towards the limit. The check comes before the
    // narrowing to DWORD below.
    if (value.size() + 1 > kRegistryMaxValueSize)
    {
        ErrorStringMsg("PlayerPrefs: the text for '%s' is too long to store (%zu bytes)", key.c_str(), value.size());
        return false;
    }
    return WritePreference(key, REG_SZ, value.c_str(), DWORD(value.size() + 1));
}

int32_t PlayerPrefs::GetInt(const std::string& key, int32_t defaultValue)
{
    PlayerPrefsKey prefs;
    if (!OpenForReading(prefs, key))
        return defaultValue;
    BYTE data[4];
    DWORD type = REG_NONE;
    DWORD size = 4;
    PlayerPrefsKey::ReadReport report;
    LONG err = prefs.ReadValue(key, &type, data, &size, &report);
    // The size must be exactly 4: a shorter value would leave part of the buffer unset, and a
    // longer one fails the query with ERROR_MORE_DATA.
    if (err == ERROR_SUCCESS && (type == REG_DWORD || type == REG_BINARY) && size == 4)
    {
        int32_t value;
        memcpy(&value, data, 4);
        return value;
    }
    // Success at this point means the value was read but has the wrong type or size. Tracking
    // tooLarge separately matters because the plain-key query may have replaced that error with
    // "not found".
    ReportReadProblem(key, report.storeError, report.tooLarge || err == ERROR_SUCCESS, "an integer");
    return defaultValue;
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue)
{
    PlayerPrefsKey prefs;
    if (!OpenForReading(prefs, key))
        return defaultValue;
    double wide = defaultValue;
    BYTE data[8];
    memcpy(data, &wide, 8);
    DWORD type = REG_NONE;
    DWORD size = 8;
    PlayerPrefsKey::ReadReport report;
    LONG err = prefs.ReadValue(key, &type, data, &size, &report);
    if (err == ERROR_SUCCESS && (type == REG_DWORD || type == REG_BINARY) && size == 8)
    {
        memcpy(&wide, data, 8);
        return float(wide);
    }
    ReportReadProblem(key, report.storeError, report.tooLarge || err == ERROR_SUCCESS, "a float");
    return defaultValue;
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue)
{
    PlayerPrefsKey prefs;
    if (!OpenForReading(prefs, key))
        return defaultValue;
    DWORD type = REG_NONE;
    DWORD size = 0;
    PlayerPrefsKey::ReadReport report;
    // With a null buffer the query returns only type and size, which then sets the allocation.
    LONG err = prefs.ReadValue(key, &type, nullptr, &size, &report);
    if (err == ERROR_SUCCESS && type == REG_SZ && size >= 1)
    {
        std::vector<char> buffer(size);
        err = prefs.ReadValue(key, &type, buffer.data(), &size, &report);
        // Type and result are checked again because the value may have changed between the two
        // queries. The text ends at the first NUL or at the size read, so a value stored without a
        // terminator does not run past the buffer.
        if (err == ERROR_SUCCESS && type == REG_SZ)
            return std::string(buffer.data(), strnlen(buffer.data(), size));
    }
    ReportReadProblem(key, report.storeError, err == ERROR_SUCCESS, "a string");
    return defaultValue;
}

bool PlayerPrefs::HasKey(const std::string& key)
{
    PlayerPrefsKey prefs;
    if (!OpenForReading(prefs, key))
        return false;
    return prefs.HasValue(key);
}

void PlayerPrefs::DeleteKey(const std::string& key)
{
    PlayerPrefsKey prefs;
    if (!prefs.Open(true))
    {
        if (prefs.GetError() != ERROR_FILE_NOT_FOUND)
            ErrorStringMsg("PlayerPrefs: could not open the preferences to delete '%s' (error %d)", key.c_str(),
                           int(prefs.GetError()));
        return;
    }
    LONG err = prefs.DeleteValue(key);
    if (err != ERROR_SUCCESS)
        ErrorStringMsg("PlayerPrefs: could not delete '%s' (error %d)", key.c_str(), int(err));
}

void PlayerPrefs::DeleteAll()
{
    std::string path;
    if (!PlayerPrefsKey::GetKeyPath(path))
        return;
    // The whole path names the product's key, so an empty product name is a key level of its
    // own and never the company key.
    LONG err = RegDeleteTree(HKEY_CURRENT_USER, path.c_str());
    // A key that does not exist counts as already deleted and is not logged.
    if (IsStoreError(err))
        ErrorStringMsg("PlayerPrefs: could not delete the preferences (error %d)", int(err));
}
