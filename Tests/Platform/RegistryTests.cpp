// The registry layer over the per-user file store.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Windows/Registry.h"

namespace fs = std::filesystem;

namespace
{
// A fresh sandbox with the store root inside it and a file beside the root that must survive.
class RegistryStore : public ::testing::Test
{
protected:
    // The root is redirected before a test creates its first key, so the store's files land in the
    // sandbox. The file "outside" gives ExpectFilesOnlyBelow something to read back after the keys
    // were written or deleted.
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array and is copied to m_Sandbox only after the call.
        char pattern[] = "/tmp/korvu-registry-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Sandbox = pattern;
        m_Root = m_Sandbox + "/store";
        RegistrySetUserStoreRoot(m_Root);
        std::ofstream(m_Sandbox + "/outside") << "keep";
    }
    void TearDown() override
    {
        // The override is cleared first, so the store no longer points at the directory about to
        // go. The error_code form of remove_all does not throw on a file system error, so a
        // cleanup problem does not fail the test.
        RegistrySetUserStoreRoot("");
        std::error_code ec;
        fs::remove_all(m_Sandbox, ec);
    }

    // The caller owns the returned handle and closes it. EXPECT is used because gtest's fatal
    // assertions need a function returning void; a failure is recorded with the path and the test
    // runs on.
    static HKEY Create(const std::string& path)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS)
            << path;
        return key;
    }
    static void SetDword(HKEY key, const char* name, DWORD value)
    {
        EXPECT_EQ(RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
    }
    // Opens the key afresh by path, so a test reads what the store holds and not what a writing
    // handle remembers. The first error wins: when the open fails, it is returned and value keeps
    // what the caller put there.
    static LONG GetDword(const std::string& path, const char* name, DWORD& value)
    {
        HKEY key = nullptr;
        LONG err = RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
        if (err != ERROR_SUCCESS)
            return err;
        DWORD size = 4, type = 0;
        err = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        return err;
    }
    // Every file of the sandbox except the sentinel lies below the prefix.
    void ExpectFilesOnlyBelow(const std::string& prefix)
    {
        // rfind(prefix, 0) can match only at position 0, so a result of 0 means the path starts
        // with the prefix. Callers end the prefix with a slash, otherwise ".../co" would also
        // accept a neighbour such as ".../co2".
        for (const auto& entry : fs::recursive_directory_iterator(m_Sandbox))
        {
            if (!entry.is_directory() && entry.path() != m_Sandbox + "/outside")
            {
                EXPECT_EQ(entry.path().string().rfind(prefix, 0), 0u) << entry.path();
            }
        }
        // A deleted sentinel leaves text empty and an overwritten one changes it, so both fail the
        // comparison.
        std::ifstream sentinel(m_Sandbox + "/outside");
        std::string text;
        sentinel >> text;
        EXPECT_EQ(text, "keep");
    }

    std::string m_Sandbox;
    std::string m_Root;
};

// Writes, reads and deletes run as separate passes over one list. Each name gets its own number,
// so two names that shared a key would show up as a wrong value in the second pass.
TEST_F(RegistryStore, HostileKeyNamesStayInsideTheirParent)
{
    // "%2e%2e" is the percent-encoded form of "..", so the two collide if a literal percent sign
    // is not kept apart from an escape. The 255-character names would outgrow the usual 255-byte
    // limit of a Linux file name if each character were escaped into several.
    const std::vector<std::string> names = {
        "..", ".", "", "%", "%2e%2e", "a/b", "/etc", "..\\..\\..", "\\", std::string(255, '%'), std::string(255, '.'),
        "\xC3\xA9t\xC3\xA9",
    };
    // Sibling lies next to Game, where a ".." taken as a directory step would lead. Its value 7
    // has to outlive the deletions at the end.
    HKEY sibling = Create("Software\\Co\\Sibling");
    SetDword(sibling, "v", 7);
    RegCloseKey(sibling);

    DWORD n = 100;
    for (const std::string& name : names)
    {
        HKEY key = Create("Software\\Co\\Game\\" + name);
        SetDword(key, "v", n++);
        RegCloseKey(key);
    }
    n = 100;
    // Reading starts only after the last write. If ".." (100) and "%2e%2e" (104) were one key, the
    // first lookup would return 104. Path and value name are spelled in another case than when
    // written, so the lookup must ignore case too.
    for (const std::string& name : names)
    {
        DWORD value = 0;
        EXPECT_EQ(GetDword("SOFTWARE\\co\\GAME\\" + name, "V", value), ERROR_SUCCESS) << name;
        EXPECT_EQ(value, n++) << "each name is a key of its own: " << name;
    }
    // Key names are lower case on disk. The prefix stops at "co" because Sibling's file is there
    // as well as those below Game.
    ExpectFilesOnlyBelow(m_Root + "/software/co/");

    // The results are not checked, because a name may already be gone: deleting the tree ".." also
    // takes "..\..\.." beneath it.
    for (const std::string& name : names)
        RegDeleteTree(HKEY_CURRENT_USER, ("Software\\Co\\Game\\" + name).c_str());
    DWORD value = 0;
    EXPECT_EQ(GetDword("Software\\Co\\Sibling", "v", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
    ExpectFilesOnlyBelow(m_Root + "/software/co/");
}

TEST_F(RegistryStore, ValuesKeepTypeAndBytesAndCompareWithoutCase)
{
    HKEY key = Create("Software\\Values");
    const BYTE binary[] = {0, 1, 0xFF, 0};
    // sizeof counts the literal's own terminator: 4 + 1 + 6 + 1 + 1 = 13 bytes. A length taken
    // with strlen would stop after "line".
    const char text[] = "line\0second\0"; // REG_MULTI_SZ with its NULs
    ASSERT_EQ(RegSetValueEx(key, "Bin", 0, REG_BINARY, binary, sizeof(binary)), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, nullptr, 0, 77, nullptr, 0), ERROR_SUCCESS); // default value, unknown type
    // Two bytes replace four, so the size of 2 queried below shows that nothing of the old data is
    // left behind.
    ASSERT_EQ(RegSetValueEx(key, "BIN", 0, REG_BINARY, binary, 2), ERROR_SUCCESS); // replaces "Bin"

    DWORD type = 0, size = 0;
    // A null buffer asks only for type and size.
    EXPECT_EQ(RegQueryValueEx(key, "bin", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 2u);
    BYTE buffer[32] = {};
    // One byte is too small for 13, so the call fails but sets size to 13. The next query relies
    // on that and passes size on unchanged. The text starts with 'l', so a zero in buffer[0]
    // proves that nothing was copied.
    size = 1;
    EXPECT_EQ(RegQueryValueEx(key, "multi", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof(text));
    EXPECT_EQ(buffer[0], 0) << "a short buffer is left alone";
    EXPECT_EQ(RegQueryValueEx(key, "multi", nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(0, memcmp(buffer, text, sizeof(text)));
    EXPECT_EQ(RegQueryValueEx(key, "", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, 77u);
    // With all output pointers null the query is a plain test for existence.
    EXPECT_EQ(RegQueryValueEx(key, "missing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

    // Stored order, the first name's spelling kept.
    std::vector<std::string> names;
    char name[64];
    // The index rises until the store reports no more items. length is set again in each round
    // because the call overwrites it with the name's length, not counting the terminator.
    for (DWORD i = 0;; ++i)
    {
        DWORD length = sizeof(name);
        LONG err = RegEnumValue(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (err == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(err, ERROR_SUCCESS);
        EXPECT_EQ(length, strlen(name));
        names.push_back(name);
    }
    // "Bin" stays first and keeps its spelling although "BIN" was written last: a replacement
    // reuses the old slot. The default value is listed under an empty name.
    EXPECT_EQ(names, (std::vector<std::string>{"Bin", "Multi", ""}));

    EXPECT_EQ(RegDeleteValue(key, "MULTI"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, "Multi"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueEx(key, "Bin", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);

    // Every write went through a temporary file that was renamed away.
    for (const auto& entry : fs::directory_iterator(m_Root + "/software/values"))
        EXPECT_EQ(entry.path().filename(), "@values");
}

TEST_F(RegistryStore, RefusalsCarryTheirErrorCodes)
{
    HKEY writable = Create("Software\\A\\B");
    HKEY readOnly = nullptr;
    // Creating A\B also made A, which is why it can be opened here. This handle has read access
    // only.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\a", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    DWORD v = 1;
    const BYTE* data = reinterpret_cast<const BYTE*>(&v);
    HKEY out = nullptr;
    const std::string longName(kRegistryMaxValueNameLength + 1, 'x');
    const std::string longKey(kRegistryMaxKeyNameLength + 1, 'k');

    // result holds the code of a call already made when the row was built.
    struct Case
    {
        const char* what;
        LONG result;
        LONG expected;
    };
    // The calls run from top to bottom while the array is initialised, so they share one state:
    // A\B exists and both handles are open. In the over-large row, data points at just 4 bytes, so
    // the size has to be refused before the data is read.
    const Case cases[] = {
        {"open a missing key", RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nope", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND},
        {"set through a read-only handle", RegSetValueEx(readOnly, "v", 0, REG_DWORD, data, 4), ERROR_ACCESS_DENIED},
        {"delete through a read-only handle", RegDeleteValue(readOnly, "v"), ERROR_ACCESS_DENIED},
        {"create in HKLM", RegCreateKeyEx(HKEY_LOCAL_MACHINE, "X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
         ERROR_ACCESS_DENIED},
        {"set in HKLM", RegSetValueEx(HKEY_LOCAL_MACHINE, "v", 0, REG_DWORD, data, 4), ERROR_ACCESS_DENIED},
        {"open in HKCR", RegOpenKeyEx(HKEY_CLASSES_ROOT, ".txt", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND},
        {"over-long value name", RegSetValueEx(writable, longName.c_str(), 0, REG_DWORD, data, 4), ERROR_INVALID_PARAMETER},
        {"over-long key name",
         RegCreateKeyEx(HKEY_CURRENT_USER, longKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
         ERROR_INVALID_PARAMETER},
        {"over-large data", RegSetValueEx(writable, "v", 0, REG_BINARY, data, kRegistryMaxValueSize + 1),
         ERROR_INVALID_PARAMETER},
        {"delete the key itself by an empty name", RegDeleteKey(writable, ""), ERROR_INVALID_PARAMETER},
        {"delete a key with subkeys", RegDeleteKey(HKEY_CURRENT_USER, "Software\\A"), ERROR_ACCESS_DENIED},
        {"a handle never opened", RegCloseKey(reinterpret_cast<HKEY>(&v)), ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;

    // B has no subkeys, so it can go, while A was refused above for having one.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\A\\B"), ERROR_SUCCESS);
    // The handle outlives its key: a write through it is refused and does not bring the key back.
    // It still has to be closed below.
    EXPECT_EQ(RegSetValueEx(writable, "v", 0, REG_DWORD, data, 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\A", 0, KEY_READ, &out), ERROR_SUCCESS) << "parent stays";
    RegCloseKey(out);
    RegCloseKey(writable);
    RegCloseKey(readOnly);
}

TEST_F(RegistryStore, CorruptValuesFileIsReportedAndKeptAsItIs)
{
    {
        // A second key with a file of its own shows that the damage stays confined to Game.
        HKEY other = Create("Software\\Other");
        SetDword(other, "v", 5);
        RegCloseKey(other);
        HKEY key = Create("Software\\Game");
        SetDword(key, "a", 1);
        SetDword(key, "b", 2);
        RegCloseKey(key);
    }
    const std::string path = m_Root + "/software/game/@values";
    std::ifstream in(path, std::ios::binary);
    // The bytes come from the store itself, so each corruption differs from a valid file in one
    // respect. The extra parentheses keep the line from being parsed as a function declaration.
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();

    std::string hugeName = good;
    // The offsets follow the file layout and must move with it: byte 8 belongs to the record
    // count, byte 12 to the first name's length. With "a" and "b" stored, a count of 3 promises a
    // record that is not there.
    hugeName[12] = char(0xFF); // first name length far past the end
    std::string moreRecords = good;
    moreRecords[8] = 3;
    const std::vector<std::pair<const char*, std::string>> corruptions = {
        {"truncated", good.substr(0, good.size() - 3)},
        {"trailing bytes", good + "x"},
        {"wrong magic", "XXXX" + good.substr(4)},
        {"name length past the end", hugeName},
        {"more records than present", moreRecords},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : corruptions)
    {
        // The file is rewritten whole in each round, so corruptions do not add up.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        // Opening the key succeeds even now; the error appears only when values are read or
        // written.
        HKEY key = Create("Software\\Game");
        DWORD value = 0, size = 4;
        EXPECT_EQ(RegQueryValueEx(key, "a", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_REGISTRY_CORRUPT)
            << what;
        // A write must fail too: starting from an empty set would replace the file and lose what
        // could still be recovered.
        EXPECT_EQ(RegSetValueEx(key, "c", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
                  ERROR_REGISTRY_CORRUPT)
            << what;
        RegCloseKey(key);
        std::ifstream check(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(check)), std::istreambuf_iterator<char>()), bytes)
            << what << ": the file is left for recovery";
        DWORD value2 = 0;
        EXPECT_EQ(GetDword("Software\\Other", "v", value2), ERROR_SUCCESS);
        EXPECT_EQ(value2, 5u);
    }
}

TEST_F(RegistryStore, ValuesSurviveTheProcess)
{
    // A forked child writes and exits; this process then reads what it left in the store.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The "fast" style forks and runs the statement at once, so the child uses this test's root.
    // The "threadsafe" style would run SetUp again and write to another sandbox. std::exit skips
    // TearDown, so the files remain for the parent.
    EXPECT_EXIT(
        {
            HKEY key = Create("Software\\Persist");
            SetDword(key, "Count", 42);
            RegCloseKey(key);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    DWORD value = 0;
    EXPECT_EQ(GetDword("software\\persist", "count", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 42u);
}

TEST_F(RegistryStore, StoreRootFollowsOverrideThenEnvironment)
{
    // A null pointer means the variable is unset, an empty string that it is set but empty.
    struct Case
    {
        const char* override;
        const char* registryRoot;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // Each source yields only when those before it are absent: override, KORVU_REGISTRY_ROOT,
    // XDG_CONFIG_HOME, then HOME. The last row shows that an empty XDG_CONFIG_HOME counts as
    // unset.
    const Case cases[] = {
        {"/o", "/r", "/x", "/h", "/o"},
        {"", "/r", "/x", "/h", "/r"},
        {"", nullptr, "/x", "/h", "/x/korvu-registry"},
        {"", nullptr, nullptr, "/h", "/h/.config/korvu-registry"},
        {"", nullptr, "", "/h", "/h/.config/korvu-registry"},
    };
    // Unsetting matters because rows share one environment: "/r" from the second row would
    // otherwise still win in the third.
    auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
    for (const Case& c : cases)
    {
        RegistrySetUserStoreRoot(c.override);
        set("KORVU_REGISTRY_ROOT", c.registryRoot);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(RegistryGetUserStoreRoot(), c.expected);
    }
}

TEST(RegistryMachine, AnswersTheProcessorNameFromCpuinfo)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, expected;
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos)
        {
            // The 2 skips the colon and the space after it, so "model name : Foo" gives "Foo".
            expected = line.substr(line.find(':') + 2);
            break;
        }

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Hardware\\Description\\System\\CentralProcessor\\0", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    char buffer[512];
    DWORD type = 0, size = sizeof(buffer);
    LONG err = RegQueryValueEx(key, "ProcessorNameString", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    // Some processors have no "model name" line. The key still opens then, but the value is
    // missing.
    if (expected.empty())
        EXPECT_EQ(err, ERROR_FILE_NOT_FOUND);
    else
    {
        ASSERT_EQ(err, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        // The stored size includes the terminator, so it is one more than the name's length.
        EXPECT_EQ(std::string(buffer, size), expected + std::string(1, '\0'));
    }
    EXPECT_EQ(RegSetValueEx(key, "ProcessorNameString", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    HKEY other = nullptr;
    // Only processor 0 is offered, whatever the number of cores.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\1", 0, KEY_READ, &other),
              ERROR_FILE_NOT_FOUND);
}
} // namespace
