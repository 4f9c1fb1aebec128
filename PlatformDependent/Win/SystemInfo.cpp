/*
 * Collects facts about the host from the kernel, the os-release files, the environment and the
 * registry layer, and turns them into texts and numbers. Reading and converting are mostly
 * separate functions, so a conversion also works on input that did not come from this host. The
 * system name runs from os-release through the unquoting and the kernel version parser into the
 * formatter. The language runs from the locale variables through two tables joined by the Windows
 * primary language ID. Nothing is cached: a query reads its source again on each call.
 */
#include "PlatformDependent/Win/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PlatformDependent/Win/RegistryUtility.h"

namespace
{
const size_t kMaxOSReleaseBytes = 64 * 1024;
const size_t kMaxOSNameBytes = 255;
const int kUnknownLanguage = 40;

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string ReadSmallTextFile(const char* path, size_t limit)
{
    std::string text;
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return text;
    char buffer[4096];
    size_t n;
    // The append is trimmed to the room left, so the text never exceeds the limit. A missing file
    // and an empty one both give an empty text.
    while (text.size() < limit && (n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, std::min(n, limit - text.size()));
    fclose(file);
    return text;
}

// An os-release value: unquoted, or in single or double quotes where a backslash escapes the
// next character.
std::string UnquoteOSReleaseValue(const std::string& raw)
{
    std::string value;
    char quote = 0;
    size_t i = 0;
    if (!raw.empty() && (raw[0] == '"' || raw[0] == '\''))
        quote = raw[i++];
    for (; i < raw.size(); ++i)
    {
        char c = raw[i];
        // Only an unescaped quote gets here, because an escaped one is consumed together with its
        // backslash below: "a\"b" gives a"b. Text after the closing quote is ignored.
        if (quote != 0 && c == quote)
            break;
        if (c == '\\' && i + 1 < raw.size())
            c = raw[++i];
        value += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
        if (value.size() >= kMaxOSNameBytes)
            break;
    }
    return value;
}

// Parses "a.b.c..." from the front of a kernel release; missing parts stay 0.
void ParseKernelVersion(const char* release, unsigned numbers[3])
{
    numbers[0] = numbers[1] = numbers[2] = 0;
    const char* p = release;
    for (int part = 0; part < 3; ++part)
    {
        if (*p < '0' || *p > '9')
            return;
        unsigned long value = 0;
        while (*p >= '0' && *p <= '9')
        {
            value = value * 10 + unsigned(*p - '0');
            if (value > UINT_MAX)
                value = UINT_MAX;
            ++p;
        }
        numbers[part] = unsigned(value);
        // A further part is read only after a dot, so "6.1.0-18-amd64" gives 6, 1, 0 and "6.8-rc1"
        // gives 6, 8, 0.
        if (*p != '.')
            return;
        ++p;
    }
}

// Several codes may share one primary ID, as "he" and the older "iw" do with 0x0D, so the number
// table needs just one entry for them.
struct LanguageCode
{
    const char* iso639;
    uint32_t primary;
};

// ISO 639 codes of the languages the script API names, with the Windows primary language IDs.
const LanguageCode kLanguageCodes[] = {
    {"af", 0x36}, {"ar", 0x01}, {"eu", 0x2D}, {"be", 0x23}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04},
    {"cs", 0x05}, {"da", 0x06}, {"nl", 0x13}, {"en", 0x09}, {"et", 0x25}, {"fo", 0x38}, {"fi", 0x0B},
    {"fr", 0x0C}, {"de", 0x07}, {"el", 0x08}, {"he", 0x0D}, {"iw", 0x0D}, {"hu", 0x0E}, {"is", 0x0F},
    {"id", 0x21}, {"in", 0x21}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"lv", 0x26}, {"lt", 0x27},
    {"no", 0x14}, {"nb", 0x14}, {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19},
    {"sr", 0x1A}, {"hr", 0x1A}, {"bs", 0x1A}, {"sk", 0x1B}, {"sl", 0x24}, {"es", 0x0A}, {"sv", 0x1D},
    {"th", 0x1E}, {"tr", 0x1F}, {"uk", 0x22}, {"vi", 0x2A},
};

struct LanguageNumber
{
    uint32_t primary;
    int number;
};

// Each primary ID stands here once. An ID that the code table yields must also be listed here, or
// its language ends up as unknown.
const LanguageNumber kLanguageNumbers[] = {
    {0x36, 0},  {0x01, 1},  {0x2D, 2},  {0x23, 3},  {0x02, 4},  {0x03, 5},  {0x04, 6},  {0x05, 7},
    {0x06, 8},  {0x13, 9},  {0x09, 10}, {0x25, 11}, {0x38, 12}, {0x0B, 13}, {0x0C, 14}, {0x07, 15},
    {0x08, 16}, {0x0D, 17}, {0x0E, 18}, {0x0F, 19}, {0x21, 20}, {0x10, 21}, {0x11, 22}, {0x12, 23},
    {0x26, 24}, {0x27, 25}, {0x14, 26}, {0x15, 27}, {0x16, 28}, {0x18, 29}, {0x19, 30}, {0x1A, 31},
    {0x1B, 32}, {0x24, 33}, {0x0A, 34}, {0x1D, 35}, {0x1E, 36}, {0x1F, 37}, {0x22, 38}, {0x2A, 39},
};
} // namespace

std::string FormatOperatingSystemName(const std::string& name, const std::string& kernel, unsigned major,
                                      unsigned minor, unsigned patch, bool wow64)
{
    char numbers[64];
    // The longest result has 30 characters, so the buffer is large enough. The mask turns a patch
    // number of 65537 into 1.
    snprintf(numbers, sizeof(numbers), " (%u.%u.%u)", major, minor, patch & 0xFFFFu);
    return name + " " + kernel + numbers + (wow64 ? " 64bit" : "");
}

std::string ParseOSReleaseName(const std::string& text)
{
    std::string prettyName, name;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        // Keys must match in full, and a repeated key replaces the earlier value, even with an
        // empty one.
        if (key == "PRETTY_NAME")
            prettyName = UnquoteOSReleaseValue(line.substr(equals + 1));
        else if (key == "NAME")
            name = UnquoteOSReleaseValue(line.substr(equals + 1));
    }
    return prettyName.empty() ? name : prettyName;
}

bool IsWow64()
{
    if (sizeof(void*) != 4)
        return false;
    struct utsname system;
    if (uname(&system) != 0)
        return false;
    return strstr(system.machine, "64") != nullptr;
}

std::string GetOperatingSystemName()
{
    struct utsname system;
    if (uname(&system) != 0)
        return "unknown Linux version";
    std::string name = ParseOSReleaseName(ReadSmallTextFile("/etc/os-release", kMaxOSReleaseBytes));
    // The second file is also tried when the first exists but names no system.
    if (name.empty())
        name = ParseOSReleaseName(ReadSmallTextFile("/usr/lib/os-release", kMaxOSReleaseBytes));
    if (name.empty())
        name = "Linux";
    unsigned version[3];
    ParseKernelVersion(system.release, version);
    return FormatOperatingSystemName(name, std::string(system.sysname) + " " + system.release, version[0], version[1],
                                     version[2], IsWow64());
}

std::string ReduceProcessorNameWhiteSpace(const std::string& name)
{
    std::string reduced;
    for (size_t i = 0; i < name.size(); ++i)
    {
        // For example, "  A  \tB  " becomes "A\tB ": the tab survives as the last character of its
        // run, and one blank stays at the end. A name of white space only becomes empty.
        if (!IsWhiteSpace(name[i]))
            reduced += name[i];
        else if (!reduced.empty() && (i + 1 == name.size() || !IsWhiteSpace(name[i + 1])))
            reduced += name[i];
    }
    return reduced;
}

std::string GetProcessorName()
{
    return ReduceProcessorNameWhiteSpace(
        ReadRegistryString("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString", "Unknown"));
}

uint32_t PhysicalMemoryBytesToMB(uint64_t bytes)
{
    // Adding 1048575 rounds up: 1048576 bytes give 1 and 1048577 give 2. Close to the 64-bit limit
    // that sum would wrap to a tiny size, so the rounded result is built without it and then
    // saturates below.
    const uint64_t megabytes = bytes > UINT64_MAX - 1048575 ? (UINT64_MAX >> 20) + 1 : (bytes + 1048575) >> 20;
    return megabytes > UINT32_MAX ? UINT32_MAX : uint32_t(megabytes);
}

uint32_t GetPhysicalMemoryMB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf answers -1 when it cannot tell. Refusing zero as well keeps the division below
    // valid.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    const uint64_t bytes = uint64_t(pages) > UINT64_MAX / uint64_t(pageSize) ? UINT64_MAX
                                                                              : uint64_t(pages) * uint64_t(pageSize);
    return PhysicalMemoryBytesToMB(bytes);
}

int SystemLanguageFromLanguageID(uint32_t languageID)
{
    // The bits above the low ten hold the sublanguage: 0x0416 and 0x0816 both reduce to 0x16 and
    // give 28.
    const uint32_t primary = languageID & 0x3FF;
    for (const LanguageNumber& entry : kLanguageNumbers)
    {
        if (entry.primary == primary)
            return entry.number;
    }
    return kUnknownLanguage;
}

uint32_t PrimaryLanguageOfLocale(const char* locale)
{
    if (locale == nullptr || locale[0] == 0)
        return 0;
    // These names must be caught before the letter scan, which would reject their capitals.
    if (strcmp(locale, "C") == 0 || strncmp(locale, "C.", 2) == 0 || strcmp(locale, "POSIX") == 0)
        return 0x09;
    // The language code: two or three lower-case letters, then the end or one of "_.@".
    size_t length = 0;
    while (locale[length] >= 'a' && locale[length] <= 'z')
        ++length;
    // In "pt_BR.UTF-8" the scan stops at the underscore with length 2 and looks up "pt", while
    // "english" is refused for its seven letters.
    if (length < 2 || length > 3 || (locale[length] != 0 && strchr("_.@", locale[length]) == nullptr))
        return 0;
    const std::string code(locale, length);
    for (const LanguageCode& entry : kLanguageCodes)
    {
        if (code == entry.iso639)
            return entry.primary;
    }
    return 0;
}

std::string GetUserMessageLocale()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = getenv(variable);
        if (value != nullptr && value[0] != 0)
            return value;
    }
    return "C";
}

// With LANG set to "de_DE.UTF-8" and the other two variables unset, the chain gives 0x07 and then
// 15. An unrecognised locale gives ID 0, which the number table lacks, so the answer is 40.
int GetSystemLanguage()
{
    return SystemLanguageFromLanguageID(PrimaryLanguageOfLocale(GetUserMessageLocale().c_str()));
}

const char* GetDeviceName()
{
    return "My KorvuEditor";
}

const char* GetDeviceModel()
{
    return "KorvuEditor";
}

int GetWindowsVersionNumber()
{
    return 0;
}
