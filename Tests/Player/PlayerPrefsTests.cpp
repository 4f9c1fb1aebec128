// Player preferences over the registry store, and the registry readers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/Win/PlayerPrefs.h"
#include "PlatformDependent/Win/RegistryUtility.h"
#include "PlatformDependent/Win/StartupInfo.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Tests/Core/CoreTestSupport.h"

namespace fs = std::filesystem;

namespace
{
// Gives each test its own temporary folder, a registry store inside it and a PlayerSettings object
// in the manager slot. The company and product names held there decide which key PlayerPrefs uses.
// Tests work through the public calls and check the stored bytes with ReadRaw and WriteRaw.
class PlayerPrefsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/korvu-prefs-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Sandbox = pattern;
        // The store is a subfolder, which leaves room beside it for files that show whether
        // anything lands outside.
        m_Root = m_Sandbox + "/store";
        RegistrySetUserStoreRoot(m_Root);
        m_Settings = std::make_unique<PlayerSettings>(DefaultMemoryLabel(), kCreateObjectDefault);
        SetManagerSlot(kPlayerSettingsSlot, m_Settings.get());
        UseProduct("Acme", "Rocket");
    }
    void TearDown() override
    {
        // The slot holds a plain pointer to the object m_Settings owns, so it is emptied before
        // that object is destroyed.
        SetManagerSlot(kPlayerSettingsSlot, nullptr);
        m_Settings.reset();
        RegistrySetUserStoreRoot("");
        // With an error code remove_all reports a failed removal instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(m_Sandbox, ec);
    }

    // Later PlayerPrefs calls address the key of the new pair, so one test can move between
    // several products.
    void UseProduct(const std::string& company, const std::string& product)
    {
        m_Settings->SetCompanyName(company);
        m_Settings->SetProductName(product);
    }
    // The raw value as the registry holds it under this product's key.
    static bool ReadRaw(const std::string& name, DWORD& type, std::string& bytes)
    {
        std::string path;
        HKEY key = nullptr;
        // Registry calls return zero on success, so a nonzero result means the key could not be
        // opened. In that case type and bytes keep their old contents.
        if (!PlayerPrefsKey::GetKeyPath(path) || RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key))
            return false;
        char buffer[256];
        DWORD size = sizeof(buffer);
        LONG err = RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        // After a failed query size may hold the length the value needs, which can exceed the
        // buffer, so a failure yields zero bytes.
        bytes.assign(buffer, err == ERROR_SUCCESS ? size : 0);
        return err == ERROR_SUCCESS;
    }
    // Creates the key when it is missing, so a test can plant values before any PlayerPrefs write.
    // It returns void because the ASSERT macros need that, and a failed one leaves only this
    // helper, not the calling test.
    static void WriteRaw(const std::string& name, DWORD type, const void* data, DWORD size)
    {
        std::string path;
        HKEY key = nullptr;
        ASSERT_TRUE(PlayerPrefsKey::GetKeyPath(path));
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::string m_Sandbox;
    std::string m_Root;
    std::unique_ptr<PlayerSettings> m_Settings;
};

TEST(PlayerPrefsHash, MatchesTheStoredNames)
{
    // The hash starts at 5381 and for each byte multiplies by 33, then XORs the byte in. For
    // "abc": 177573 ^ 97 = 177604, then 5860932 ^ 98 = 5860902, then 193409766 ^ 99 = 193409669.
    EXPECT_EQ(PlayerPrefs::HashKey("abc"), 193409669u);
    EXPECT_EQ(PlayerPrefs::MangleKey("abc"), "abc_h193409669");
    EXPECT_EQ(PlayerPrefs::MangleKey("Screenmanager Resolution Width"), "Screenmanager Resolution Width_h182942802");
    // A byte above 127 enters the XOR as a negative number, all upper bits set.
    EXPECT_EQ(PlayerPrefs::HashKey("\xC3"), (5381u * 33u) ^ 0xFFFFFFC3u);
}

// Checks each setter twice: first the raw type and bytes under the mangled name, then the value
// through the matching getter. The raw half pins the stored format, which a round trip alone would
// not.
TEST_F(PlayerPrefsStore, WritesTheStoredFormsAndReadsThemBack)
{
    EXPECT_TRUE(PlayerPrefs::SetInt("Screenmanager Resolution Width", 1024));
    EXPECT_TRUE(PlayerPrefs::SetFloat("volume", 0.5f));
    EXPECT_TRUE(PlayerPrefs::SetString("name", "Ada"));

    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(ReadRaw("Screenmanager Resolution Width_h182942802", type, bytes));
    EXPECT_EQ(type, REG_DWORD);
    // 1024 is 0x00000400, stored low byte first. The explicit length keeps the zero bytes in the
    // expected string.
    EXPECT_EQ(bytes, std::string("\x00\x04\x00\x00", 4));
    ASSERT_TRUE(ReadRaw(PlayerPrefs::MangleKey("volume"), type, bytes));
    EXPECT_EQ(type, REG_DWORD);
    double half = 0.5;
    // A float is widened to an 8-byte double but still typed REG_DWORD, so only the size tells it
    // from a 4-byte int.
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(&half), 8));
    ASSERT_TRUE(ReadRaw(PlayerPrefs::MangleKey("name"), type, bytes));
    EXPECT_EQ(type, REG_SZ);
    // The stored size counts the terminator: three letters and one NUL.
    EXPECT_EQ(bytes, std::string("Ada\0", 4));
    EXPECT_FALSE(ReadRaw("name", type, bytes)) << "writes use the mangled name only";

    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width", 7), 1024);
    EXPECT_EQ(PlayerPrefs::GetFloat("volume", 7.0f), 0.5f);
    EXPECT_EQ(PlayerPrefs::GetString("name", "x"), "Ada");
    EXPECT_EQ(PlayerPrefs::GetInt("missing", 7), 7);
}

TEST_F(PlayerPrefsStore, PlainNamesFromElsewhereAreReadAndDeleted)
{
    int32_t width = 800;
    double gamma = 2.25;
    // Four bytes are read as an int even under REG_BINARY, so the type need not be REG_DWORD.
    WriteRaw("Screenmanager Resolution Width", REG_BINARY, &width, 4);
    WriteRaw("gamma", REG_DWORD, &gamma, 8);
    // Seven bytes are H, i, NUL and the four letters of junk, without the literal's own
    // terminator.
    WriteRaw("title", REG_SZ, "Hi\0junk", 7); // text ends at its first NUL

    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width", 0), 800);
    EXPECT_EQ(PlayerPrefs::GetFloat("gamma", 0.0f), 2.25f);
    EXPECT_EQ(PlayerPrefs::GetString("title", ""), "Hi");
    EXPECT_TRUE(PlayerPrefs::HasKey("gamma"));

    // The mangled value wins over the plain one.
    ASSERT_TRUE(PlayerPrefs::SetInt("Screenmanager Resolution Width", 1280));
    EXPECT_EQ(PlayerPrefs::GetInt("Screenmanager Resolution Width", 0), 1280);

    // The plain 800 still lies beside the mangled 1280. Removing only the mangled value would
    // bring the old one back.
    PlayerPrefs::DeleteKey("Screenmanager Resolution Width");
    EXPECT_FALSE(PlayerPrefs::HasKey("Screenmanager Resolution Width")) << "both names are gone";
    EXPECT_TRUE(PlayerPrefs::HasKey("gamma"));

    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("gamma"));
    EXPECT_FALSE(PlayerPrefs::HasKey("title"));
}

TEST_F(PlayerPrefsStore, ValuesOfAnotherFormGiveTheDefaultAndAnError)
{
    ASSERT_TRUE(PlayerPrefs::SetInt("int", 3));
    ASSERT_TRUE(PlayerPrefs::SetFloat("float", 1.5f));
    ASSERT_TRUE(PlayerPrefs::SetString("text", "abcd")); // 5 bytes
    int16_t shortValue = 1;
    // The mangled name puts the odd value where the getter looks first.
    WriteRaw(PlayerPrefs::MangleKey("short"), REG_BINARY, &shortValue, 2);
    WriteRaw(PlayerPrefs::MangleKey("emptyText"), REG_SZ, "", 0);

    struct Case
    {
        const char* what;
        bool isDefault;
    };
    // The recorder must exist before the array below, because the reads run inside its
    // initialisers.
    LogRecorder log;
    const Case cases[] = {
        {"float read as int", PlayerPrefs::GetInt("float", -1) == -1},
        {"int read as float", PlayerPrefs::GetFloat("int", -1.0f) == -1.0f},
        {"int read as string", PlayerPrefs::GetString("int", "d") == "d"},
        {"string read as int", PlayerPrefs::GetInt("text", -1) == -1},
        {"two bytes read as int", PlayerPrefs::GetInt("short", -1) == -1},
        {"empty REG_SZ read as string", PlayerPrefs::GetString("emptyText", "d") == "d"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.isDefault) << c.what;
    // One message per failed read, so the expected count follows the table when a case is added.
    EXPECT_EQ(log.Count("PlayerPrefs:"), int(std::size(cases)));

    EXPECT_EQ(PlayerPrefs::GetInt("int", 0), 3) << "other values are untouched";
    EXPECT_EQ(PlayerPrefs::GetFloat("float", 0.0f), 1.5f);
    EXPECT_EQ(PlayerPrefs::GetString("text", ""), "abcd");
}

TEST_F(PlayerPrefsStore, DeleteAllAndWritesStayInsideTheProduct)
{
    // Names from game data that must not reach the company key, a neighbour or outside the store.
    const std::vector<std::pair<std::string, std::string>> products = {
        {"Acme", ""}, {"Acme", ".."}, {"Acme", "..\\.."}, {"", ""}, {"..", ".."}, {"Acme\\Other", ""},
        {"Acme", "%"}, {"Acme", std::string(300, 'p')},
    };
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the loop starts.
    std::ofstream(m_Sandbox + "/outside") << "keep";
    // Both neighbours are rewritten in every round, because the round for Acme with an empty
    // product deletes the second one itself. The pair with the company "Acme\\Other" checks that a
    // separator inside a name does not lead to Acme's product Other.
    for (const auto& [company, product] : products)
    {
        UseProduct("Acme", "Other");
        ASSERT_TRUE(PlayerPrefs::SetInt("keep", 1));
        UseProduct("Acme", "");
        ASSERT_TRUE(PlayerPrefs::SetInt("keep", 2)) << "an empty product name is a key of its own";
        UseProduct(company, product);
        bool wrote = PlayerPrefs::SetInt("score", 9);
        // The first attempt ran before a recorder existed, so the write is repeated under one to
        // count its message. Nothing was stored, so the remaining checks are skipped.
        if (product.size() > kRegistryMaxKeyNameLength)
        {
            LogRecorder log;
            EXPECT_FALSE(PlayerPrefs::SetInt("score", 9)) << "an over-long product name cannot be stored";
            EXPECT_EQ(log.Count("PlayerPrefs:"), 1);
            continue;
        }
        EXPECT_TRUE(wrote);
        EXPECT_EQ(PlayerPrefs::GetInt("score", 0), 9);
        PlayerPrefs::DeleteAll();
        EXPECT_FALSE(PlayerPrefs::HasKey("score")) << company << "/" << product;
        // For Acme with an empty product the value 2 lived in the key just cleared, so its absence
        // is correct there.
        if (!(company == "Acme" && product.empty()))
        {
            UseProduct("Acme", "");
            EXPECT_EQ(PlayerPrefs::GetInt("keep", 0), 2) << company << "/" << product;
        }
        UseProduct("Acme", "Other");
        EXPECT_EQ(PlayerPrefs::GetInt("keep", 0), 1) << company << "/" << product;
    }
    for (const auto& entry : fs::recursive_directory_iterator(m_Sandbox))
    {
        if (!entry.is_directory() && entry.path() != m_Sandbox + "/outside")
        {
            // rfind with position 0 matches only at the start, which makes this a prefix test. The
            // added slash keeps a sibling such as "store2" from passing.
            EXPECT_EQ(entry.path().string().rfind(m_Root + "/", 0), 0u) << entry.path();
        }
    }
    EXPECT_TRUE(fs::exists(m_Sandbox + "/outside"));
}

TEST_F(PlayerPrefsStore, FailedWritesReportFailure)
{
    ASSERT_TRUE(PlayerPrefs::SetInt("a", 1));
    ASSERT_TRUE(PlayerPrefs::SetInt("b", 2));
    // Company and product appear in lower case in the store's folders. The test relies on this
    // layout to damage the file directly.
    const std::string valuesFile = m_Root + "/software/acme/rocket/@values";
    ASSERT_TRUE(fs::exists(valuesFile));

    {
        LogRecorder log;
        // The key alone is exactly at the limit. Mangling appends "_h" and the hash digits, which
        // pushes the stored name past it.
        EXPECT_FALSE(PlayerPrefs::SetInt(std::string(kRegistryMaxValueNameLength, 'k'), 1)) << "over-long key";
        EXPECT_EQ(PlayerPrefs::GetInt(std::string(kRegistryMaxValueNameLength, 'k'), 5), 5);
        EXPECT_EQ(log.Count("PlayerPrefs:"), 2);
        EXPECT_EQ(PlayerPrefs::GetInt("a", 0), 1) << "nothing else lost";
    }
    {
        // A corrupt values file: reads give the default with an error, writes fail and leave it.
        std::ofstream(valuesFile, std::ios::binary | std::ios::trunc) << "KREG garbage";
        LogRecorder log;
        EXPECT_EQ(PlayerPrefs::GetInt("a", 5), 5);
        EXPECT_FALSE(PlayerPrefs::SetInt("c", 3));
        // One message comes from the read and one from the refused write.
        EXPECT_EQ(log.Count("PlayerPrefs:"), 2);
        // Reads the file directly, past the registry layer, to show that the failed write left its
        // content alone.
        std::ifstream in(valuesFile);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "KREG garbage");
        PlayerPrefs::DeleteAll();
        EXPECT_TRUE(PlayerPrefs::SetInt("c", 3)) << "DeleteAll clears a corrupt store";
    }
    {
        // A store root that cannot be created.
        std::ofstream(m_Sandbox + "/file") << "x";
        // A regular file stands where a folder is needed, so no path below it can be created.
        RegistrySetUserStoreRoot(m_Sandbox + "/file/store");
        LogRecorder log;
        EXPECT_FALSE(PlayerPrefs::SetString("s", "t"));
        EXPECT_EQ(log.Count("PlayerPrefs:"), 1);
    }
    {
        // No player settings: defaults and false, nothing logged.
        SetManagerSlot(kPlayerSettingsSlot, nullptr);
        LogRecorder log;
        EXPECT_FALSE(PlayerPrefs::SetInt("a", 1));
        EXPECT_EQ(PlayerPrefs::GetInt("a", 4), 4);
        EXPECT_FALSE(PlayerPrefs::HasKey("a"));
        // Unlike the failures above, missing settings are not reported. m_Settings still owns the
        // object, so TearDown frees it as usual.
        EXPECT_EQ(log.entries().size(), 0u);
    }
}

TEST_F(PlayerPrefsStore, PreferencesSurviveTheProcess)
{
    // A forked child writes and exits; this process reads what it left in the store.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The "fast" style forks without starting the binary again, so the child shares this test's
    // sandbox and store root; a restarted one would run SetUp and get another folder. std::exit
    // skips the fixture's TearDown, so the files remain for the parent. Any failed write makes the
    // exit code 1.
    EXPECT_EXIT(
        {
            bool ok = PlayerPrefs::SetInt("level", 12) && PlayerPrefs::SetString("hero", "Bo") &&
                      PlayerPrefs::SetFloat("speed", 0.25f);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(PlayerPrefs::GetInt("level", 0), 12);
    EXPECT_EQ(PlayerPrefs::GetString("hero", ""), "Bo");
    EXPECT_EQ(PlayerPrefs::GetFloat("speed", 0.0f), 0.25f);
}

TEST_F(PlayerPrefsStore, RegistryReadersTryTheRootsAndExpand)
{
    setenv("SystemRoot", "C:/Windows", 1);
    unsetenv("KORVU_UNDEFINED_NAME");
    DWORD dword = 77;
    // Three cases in one text: a defined name is replaced, while an undefined name and a lone
    // percent sign stay as written.
    const std::string expand = "%SystemRoot%\\system32;%KORVU_UNDEFINED_NAME%;%";
    // The 11-character marker "%KorvuLong%" would become 40 characters, so the 2047-character text
    // below would grow by 29 to 2076.
    setenv("KorvuLong", std::string(40, 'z').c_str(), 1);
    // 2047 characters that would grow past 2048 bytes when expanded.
    const std::string tooLong = std::string(1500, 'a') + "%KorvuLong%" + std::string(2047 - 1500 - 11, 'b');
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Tool", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, "dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), 4);
    RegSetValueEx(key, "path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand.c_str()), DWORD(expand.size() + 1));
    RegSetValueEx(key, "long", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(tooLong.c_str()), DWORD(tooLong.size() + 1));
    // The ninth byte is the literal's implicit NUL, which closes the list after the second string.
    RegSetValueEx(key, "multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("one\0two\0"), 9);
    // A stored text holding only its terminator counts as no value, so the reader returns the
    // default.
    RegSetValueEx(key, "empty", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    RegCloseKey(key);

    EXPECT_EQ(ReadRegistryDWORD("Software\\Tool", "dword", 5), 77u);
    EXPECT_EQ(ReadRegistryDWORD("Software\\Tool", "path", 5), 5u);
    EXPECT_EQ(ReadRegistryString("Software\\Tool", "path", "d"), "C:/Windows\\system32;%KORVU_UNDEFINED_NAME%;%");
    EXPECT_EQ(ReadRegistryString("Software\\Tool", "long", "d"), tooLong) << "too long to expand: the raw text";
    EXPECT_EQ(ReadRegistryString("Software\\Tool", "multi", "d"), "one");
    EXPECT_EQ(ReadRegistryString("Software\\Tool", "empty", "d"), "d");
    EXPECT_EQ(ReadRegistryString("Software\\Tool", "dword", "d"), "d");
    EXPECT_EQ(ReadRegistryString("Software\\Missing", "x", "d"), "d");
    std::string cpu;
    // The expected side asks the local machine directly and falls back to the same default, so the
    // check holds whether or not the host provides a processor name.
    EXPECT_EQ(ReadRegistryString("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString", "Unknown"),
              ReadRegistryString(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                 "ProcessorNameString", cpu)
                  ? cpu
                  : "Unknown")
        << "the local machine answers when the user has no such key";
}

TEST(StartupInfo, CollectsMessagesBetweenLineBreaks)
{
    // The text only grows: earlier tests of the process may have added messages, which then end
    // in a line break before this test's first one.
    const std::string before = GetStartupInfoText();
    LogStartupMessage("Mono path[%d] = '%s'", 0, "/data/Managed");
    LogStartupMessage("%s", std::string(3000, 'x').c_str());
    // The 3000-character message is cut to 2047. A line break stands between messages, not after
    // the last one.
    const std::string expected = "Mono path[0] = '/data/Managed'\r\n" + std::string(2047, 'x');
    EXPECT_EQ(GetStartupInfoText(), before.empty() ? expected : before + "\r\n" + expected);
}
} // namespace
