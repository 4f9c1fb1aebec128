#pragma once
// Player preferences: named integers, floats and strings kept between runs in the current user's
// registry under "Software\<company>\<product>" (names from PlayerSettings). Every call opens the
// key, does one thing and closes it; nothing is cached.
//
// Each value is stored under the key followed by "_h" and HashKey(key) in decimal; reads,
// existence tests and deletes also accept a value stored under the plain key. Integers are
// REG_DWORD (4 bytes), floats the 8 bytes of a double under REG_DWORD, strings REG_SZ with NUL.

#include <cstdint>
#include <string>

#include "Platform/Windows/Registry.h"

class PlayerPrefsKey
{
public:
    PlayerPrefsKey() = default;
    ~PlayerPrefsKey() { Close(); }
    PlayerPrefsKey(const PlayerPrefsKey&) = delete;
    PlayerPrefsKey& operator=(const PlayerPrefsKey&) = delete;

    // Builds "Software\<company>\<product>" (each name one key level: a backslash in a name
    // becomes '/'), then creates or opens it for writing, or opens it for reading. Sets the failed
    // flag when that fails or no PlayerSettings exist. Returns !failed.
    bool Open(bool forWriting);
    void Close();
    bool IsFailed() const { return m_Failed; }
    // The result of the last Open (ERROR_FILE_NOT_FOUND also without PlayerSettings).
    LONG GetError() const { return m_Error; }
    HKEY GetKey() const { return m_Key; }

    // What the queries of one ReadValue met besides missing values.
    struct ReadReport
    {
        bool tooLarge = false;            // a value did not fit the buffer
        LONG storeError = ERROR_SUCCESS;  // the first failure of the store itself
        void Note(LONG err)
        {
            if (err == ERROR_MORE_DATA)
                tooLarge = true;
            else if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND && storeError == ERROR_SUCCESS)
                storeError = err;
        }
    };

    // Queries the mangled name, then the plain key when that fails; the plain query's result
    // is then the result.
    LONG ReadValue(const std::string& key, DWORD* type, void* data, DWORD* size, ReadReport* report = nullptr);
    // Writes under the mangled name.
    LONG WriteValue(const std::string& key, DWORD type, const void* data, DWORD size);
    // True when a value exists under the mangled name or the plain key.
    bool HasValue(const std::string& key);
    // Deletes the value under both names; a missing value is not an error. Returns the first
    // failure other than a missing value.
    LONG DeleteValue(const std::string& key);

    // The registry path of this product's preferences; false without PlayerSettings.
    static bool GetKeyPath(std::string& path);

private:
    HKEY m_Key = nullptr;
    bool m_Failed = true;
    LONG m_Error = ERROR_SUCCESS;
};

class PlayerPrefs
{
public:
    // False when the key cannot be opened or created or the value cannot be written (logged).
    static bool SetInt(const std::string& key, int32_t value);
    static bool SetFloat(const std::string& key, float value);
    static bool SetString(const std::string& key, const std::string& value);

    // The stored value when it has an accepted form, else the default. A value of another form
    // or a store that cannot be read is logged as an error.
    static int32_t GetInt(const std::string& key, int32_t defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = std::string());

    static bool HasKey(const std::string& key);
    // Deletes the value under both names; the product key is created when missing.
    static void DeleteKey(const std::string& key);
    // Deletes this product's key with everything below it, nothing else.
    static void DeleteAll();
    // Every write reaches the registry at once: nothing to do.
    static void Sync() {}

    // djb2 with XOR over the key's bytes taken as signed 8-bit values.
    static uint32_t HashKey(const std::string& key);
    // key + "_h" + HashKey(key).
    static std::string MangleKey(const std::string& key);
};
