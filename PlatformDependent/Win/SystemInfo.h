#pragma once
// System information for the script API's SystemInfo and Application: operating system,
// processor, memory, language and the device placeholders, plus the Windows version number the
// input layer and the OpenGL back-end compare with fixed values.
//
// The operating-system text describes the host the player runs on (this is a Linux build): the
// distribution's name, the kernel and its version numbers, not a Windows version.

#include <cstdint>
#include <string>

#include "PlatformDependent/Linux/SystemInfo.h" // GetProcessorCount

// "<name> <kernel> (<major>.<minor>.<patch>)<suffix>", for example
// "Debian GNU/Linux 12 (bookworm) Linux 6.1.0-18-amd64 (6.1.0)": the name is PRETTY_NAME of
// os-release (else "Linux"), the kernel its system name and release, the suffix " 64bit" when
// IsWow64 says this 32-bit process runs on a 64-bit kernel. "unknown Linux version" when the
// kernel cannot be asked.
std::string GetOperatingSystemName();
// The text of GetOperatingSystemName from its parts; the patch number keeps its low 16 bits.
std::string FormatOperatingSystemName(const std::string& name, const std::string& kernel, unsigned major,
                                      unsigned minor, unsigned patch, bool wow64);
// The PRETTY_NAME value of os-release text (quotes and backslash escapes removed, control
// characters turned into blanks, at most 255 bytes); NAME when PRETTY_NAME is missing or
// empty; empty when neither is there.
std::string ParseOSReleaseName(const std::string& text);
// True when a 32-bit build of the player runs on a 64-bit kernel (always false in a 64-bit build).
bool IsWow64();

// The registry value "ProcessorNameString" of "HARDWARE\DESCRIPTION\System\CentralProcessor\0"
// (default "Unknown") with its white space reduced (ReduceProcessorNameWhiteSpace).
std::string GetProcessorName();
// Keeps a white-space character only when something is already kept and it is the last
// character or the next character is not white space: leading white space goes, each inner run
// becomes its last character, one final white-space character stays.
std::string ReduceProcessorNameWhiteSpace(const std::string& name);

// Total physical memory in megabytes, rounded up.
uint32_t GetPhysicalMemoryMB();
// (bytes + 1048575) >> 20, as a 32-bit number (saturated, never wrapped).
uint32_t PhysicalMemoryBytesToMB(uint64_t bytes);

// The script API's SystemLanguage number of the user's language (40: unknown).
int GetSystemLanguage();
// The number of a Windows language ID: its primary language (low 10 bits) through the table of
// the 40 languages the API names; every other language gives 40.
int SystemLanguageFromLanguageID(uint32_t languageID);
// The Windows primary language ID of a POSIX locale name ("pt_BR.UTF-8", "sr_RS@latin"): its
// ISO 639 language code mapped to the Windows number; "C" and "POSIX" are English (0x09); 0
// (neutral) for an empty, malformed or unknown name.
uint32_t PrimaryLanguageOfLocale(const char* locale);
// The locale that names the user's message language: the first non-empty of $LC_ALL,
// $LC_MESSAGES and $LANG; "C" when none is set.
std::string GetUserMessageLocale();

// Placeholders of the device name, model and unique identifier.
const char* GetDeviceName();  // "My KorvuEditor"
const char* GetDeviceModel(); // "KorvuEditor"

// Major version * 10 + minor version % 10 on Windows NT (XP 51, Vista 60, Windows 7 61); this
// host is no Windows system, so it answers 0 ("other systems").
int GetWindowsVersionNumber();
