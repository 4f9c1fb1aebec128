// System information (operating system, processor, memory, language) and window centring.

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Windows/Window.h"
#include "PlatformDependent/Win/SystemInfo.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Tests/Core/CoreTestSupport.h"

// White space at the start goes away entirely, so "   " leaves an empty text, while an inner run
// shrinks to its last character: in "Acme\t \tTurbo" the run is tab, space, tab and a tab remains.
// The quotes in the failure message make white space at either end visible.
TEST(SystemInfoTest, ProcessorNameWhiteSpaceIsReduced)
{
    const struct
    {
        const char* raw;
        const char* reduced;
    } cases[] = {
        {"   Acme  Turbo CPU", "Acme Turbo CPU"},
        {"Acme \t Turbo", "Acme Turbo"}, // a run becomes its last character
        {"Acme\t \tTurbo", "Acme\tTurbo"},
        {"Acme  ", "Acme "}, // one final white-space character stays
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReduceProcessorNameWhiteSpace(c.raw), c.reduced) << "'" << c.raw << "'";
}

TEST(SystemInfoTest, ProcessorNameComesFromTheRegistryReduced)
{
    const std::string store = MakeTemporaryFolder("korvu_sysinfo_registry");
    ASSERT_FALSE(store.empty());
    // The registry root moves to a fresh temporary folder before the key is created, so the test
    // writes there and GetProcessorName reads the same store.
    RegistrySetUserStoreRoot(store);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char name[] = "   Acme  Turbo  CPU";
    // sizeof(name) counts the terminating null, which a REG_SZ value should carry.
    RegSetValueEx(key, "ProcessorNameString", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof(name));
    RegCloseKey(key);
    EXPECT_EQ(GetProcessorName(), "Acme Turbo CPU");

    // Without the user's value the machine answers (the host's processor), never an empty text.
    RegistrySetUserStoreRoot(store + "/empty");
    EXPECT_FALSE(GetProcessorName().empty());
    // The root leaves the folder before the folder is deleted, so later registry calls do not
    // point at a removed directory.
    RegistrySetUserStoreRoot("");
    std::filesystem::remove_all(store);
}

TEST(SystemInfoTest, PhysicalMemoryIsRoundedUpToMegabytes)
{
    // 2147483648 bytes are exactly 2048 MB, and one more byte starts another megabyte, giving
    // 2049. UINT64_MAX bytes would be 2^44 MB, which does not fit 32 bits, so the result stops at
    // UINT32_MAX.
    EXPECT_EQ(PhysicalMemoryBytesToMB(2147483648ull), 2048u);
    EXPECT_EQ(PhysicalMemoryBytesToMB(2147483649ull), 2049u);
    EXPECT_EQ(PhysicalMemoryBytesToMB(0), 0u);
    EXPECT_EQ(PhysicalMemoryBytesToMB(1), 1u);
    EXPECT_EQ(PhysicalMemoryBytesToMB(UINT64_MAX), UINT32_MAX) << "saturates instead of wrapping";
    EXPECT_GT(GetPhysicalMemoryMB(), 0u);
    EXPECT_GE(GetProcessorCount(), 1);
}

TEST(SystemInfoTest, LanguageNumbersFollowThePrimaryLanguage)
{
    // The primary language is the low ten bits of the identifier: 0x0416 and 0x0816 both reduce to
    // 0x16 and so share the number 28. Welsh and 0 both end at 40, the number for a language
    // without an entry of its own.
    const struct
    {
        uint32_t languageID;
        int number;
    } ids[] = {
        {0x0416, 28}, // Brazilian Portuguese: primary 0x16
        {0x0816, 28}, // Portugal
        {0x0452, 40}, // Welsh
        {0x0409, 10}, {0x0036, 0}, {0x002A, 39}, {0x041A, 31}, {0x0000, 40},
    };
    for (const auto& c : ids)
        EXPECT_EQ(SystemLanguageFromLanguageID(c.languageID), c.number) << std::hex << c.languageID;

    // A locale counts only as two lower-case letters, alone or followed by a suffix such as
    // "_BR.UTF-8"; "C" and "POSIX" stand for English, 0x09. Upper case, longer words and a hyphen
    // after the letters give 0, as does a language without an entry.
    const struct
    {
        const char* locale;
        uint32_t primary;
    } locales[] = {
        {"pt_BR.UTF-8", 0x16}, {"cy_GB.UTF-8", 0},  {"C.UTF-8", 0x09}, {"C", 0x09},    {"POSIX", 0x09},
        {"sr_RS@latin", 0x1A}, {"nb_NO", 0x14},     {"de", 0x07},      {"", 0},        {"EN_us", 0},
        {"english", 0},        {"../../etc", 0},    {"e", 0},          {"en-US", 0},
    };
    for (const auto& c : locales)
        EXPECT_EQ(PrimaryLanguageOfLocale(c.locale), c.primary) << c.locale;
    EXPECT_EQ(PrimaryLanguageOfLocale(nullptr), 0u);
}

TEST(SystemInfoTest, SystemLanguageReadsTheMessageLocaleInItsOrder)
{
    // All three variables start out set to different languages, so each number shows which one was
    // read: German 15 from LC_ALL, Japanese 22 from LC_MESSAGES, Portuguese 28 from LANG. Each
    // later step takes the deciding variable out of play, which is why the order of the steps
    // matters.
    EnvironmentOverride environment;
    environment.Set("LC_ALL", "de_DE.UTF-8");
    environment.Set("LC_MESSAGES", "ja_JP.UTF-8");
    environment.Set("LANG", "pt_BR.UTF-8");
    EXPECT_EQ(GetSystemLanguage(), 15);
    environment.Set("LC_ALL", "");
    EXPECT_EQ(GetSystemLanguage(), 22);
    environment.Set("LC_MESSAGES", nullptr);
    EXPECT_EQ(GetSystemLanguage(), 28);
    environment.Set("LANG", "cy_GB.UTF-8");
    EXPECT_EQ(GetSystemLanguage(), 40);
    environment.Set("LANG", nullptr);
    EXPECT_EQ(GetSystemLanguage(), 10) << "no locale at all is the C locale";
}

TEST(SystemInfoTest, OperatingSystemTextNamesTheHost)
{
    // The patch argument 0x10007 prints as 7, so its upper bits are dropped. The last argument
    // alone decides whether " 64bit" follows.
    EXPECT_EQ(FormatOperatingSystemName("Debian GNU/Linux 12 (bookworm)", "Linux 6.1.0-18-amd64", 6, 1, 0x10007, true),
              "Debian GNU/Linux 12 (bookworm) Linux 6.1.0-18-amd64 (6.1.7) 64bit");
    EXPECT_EQ(FormatOperatingSystemName("Linux", "Linux 5.10.0", 5, 10, 0, false), "Linux Linux 5.10.0 (5.10.0)");

    // PRETTY_NAME wins even when NAME stands before it, and an empty PRETTY_NAME falls back to
    // NAME. Quotes of both kinds are removed, backslash escapes are resolved, control characters
    // become spaces, and a missing closing quote still yields the text.
    const struct
    {
        const char* text;
        const char* name;
    } releases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"NAME='Plain'\n", "Plain"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ now\"", "Say \"hi\" \\ now"},
        {"PRETTY_NAME=\"\"\nNAME=Fallback\n", "Fallback"},
        {"PRETTY_NAME=\"Bell\x07Tab\tEnd\"", "Bell Tab End"},
        {"PRETTY_NAME=\"unterminated", "unterminated"},
        {"garbage without equals\n=\n", ""},
    };
    for (const auto& c : releases)
        EXPECT_EQ(ParseOSReleaseName(c.text), c.name) << c.text;
    // An overlong name is cut to 255 characters.
    EXPECT_EQ(ParseOSReleaseName("PRETTY_NAME=" + std::string(5000, 'x')).size(), 255u);

    struct utsname system;
    ASSERT_EQ(uname(&system), 0);
    const std::string text = GetOperatingSystemName();
    EXPECT_NE(text.find(system.release), std::string::npos) << text;
    // Ends in " (major.minor.patch)".
    const size_t open = text.rfind(" (");
    // The search runs from the end because the distribution name may contain " (" itself, as in
    // "12 (bookworm)".
    ASSERT_NE(open, std::string::npos) << text;
    unsigned major = 0, minor = 0, patch = 0;
    int end = 0;
    // %n stores how many characters were read and does not count towards the result, so a full
    // match returns 3. Comparing open + end with the size then proves that nothing follows the
    // closing parenthesis.
    EXPECT_EQ(sscanf(text.c_str() + open, " (%u.%u.%u)%n", &major, &minor, &patch, &end), 3) << text;
    EXPECT_EQ(open + size_t(end), text.size()) << text;
    EXPECT_FALSE(IsWow64()) << "a 64-bit build is never a 32-bit process on a 64-bit kernel";
}

TEST(SystemInfoTest, DevicePlaceholdersAndWindowsVersion)
{
    EXPECT_STREQ(GetDeviceName(), "My KorvuEditor");
    EXPECT_STREQ(GetDeviceModel(), "KorvuEditor");
    EXPECT_EQ(GetWindowsVersionNumber(), 0) << "not a Windows system";
}

namespace
{
LRESULT PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

RECT WindowRect(HWND window)
{
    // Starts at zero, so a failed GetWindowRect gives an empty rectangle instead of random values.
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}
} // namespace

TEST(SystemInfoTest, CenterWindowOnParentCentresOnTheParentOrTheScreen)
{
    ResetWindowLayer(); // the Null provider: a 1024 x 768 screen
    WNDCLASSEXW windowClass = {};
    windowClass.lpfnWndProc = &PlainWindowProc;
    windowClass.lpszClassName = L"CenterTestWindow";
    ASSERT_NE(RegisterClassExW(&windowClass), 0);

    HWND window = CreateWindowExW(0, L"CenterTestWindow", L"", WS_POPUP, 5, 5, 200, 101, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_TRUE(CenterWindowOnParent(window));
    RECT rect = WindowRect(window);
    // (1024 - 200) / 2 = 412. The window was created at 5, 5, so the value can only come from the
    // move.
    EXPECT_EQ(rect.left, 412);
    EXPECT_EQ(rect.top, 333); // (768 - 101) / 2 rounded toward zero
    EXPECT_EQ(rect.right - rect.left, 200);
    EXPECT_EQ(rect.bottom - rect.top, 101);

    // Larger than the screen: the negative half rounds toward zero too.
    SetWindowPos(window, nullptr, 0, 0, 1029, 771, SWP_NOZORDER);
    ASSERT_TRUE(CenterWindowOnParent(window));
    rect = WindowRect(window);
    // (1024 - 1029) / 2 is -2.5 and becomes -2, and (768 - 771) / 2 is -1.5 and becomes -1.
    // Rounding down would give -3 and -2.
    EXPECT_EQ(rect.left, -2);
    EXPECT_EQ(rect.top, -1);

    // A child lands at the centred screen position, whatever its parent's frame.
    HWND parent = CreateWindowExW(0, L"CenterTestWindow", L"", WS_CAPTION, 100, 50, 400, 300, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND child = CreateWindowExW(0, L"CenterTestWindow", L"", 0, 0, 0, 101, 51, parent, nullptr, nullptr, nullptr);
    ASSERT_TRUE(CenterWindowOnParent(child));
    rect = WindowRect(child);
    // The parent's whole window rectangle counts, caption included: 100 + 149 = 249 across and 50
    // + 124 = 174 down.
    EXPECT_EQ(rect.left, 100 + (400 - 101) / 2);
    EXPECT_EQ(rect.top, 50 + (300 - 51) / 2);

    // Destroying the parent destroys the child with it, so the child's handle is stale in the next
    // call.
    DestroyWindow(parent);
    EXPECT_FALSE(CenterWindowOnParent(child)) << "a destroyed window";
    ResetWindowLayer();
}
