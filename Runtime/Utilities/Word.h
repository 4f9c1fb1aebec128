#pragma once
// Free operations over the engine's byte strings (UTF-8 in std::string).
// Case changes and case-insensitive comparisons touch ASCII letters only.

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// printf-style formatting into a 10240-byte buffer; the result is cut to 10239 characters.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);
// One int through a format in a 256-byte buffer; at most 254 characters. A format that is not
// made of one integer conversion (d i o u x X c, flags, width, precision) and literal text
// gives an empty string.
std::string FormatInt(int value, const char* format);

inline char ToLowerChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
inline char ToUpperChar(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}
std::string ToLower(const std::string& s);
std::string ToUpper(const std::string& s);
void ToUpperInPlace(std::string& s);

// Byte-wise comparison after lowering ASCII capitals: the difference of the first differing
// pair as signed 8-bit values (the end of the shorter string counts as a 0 byte); 0 when equal.
int CompareStringsNoCase(std::string_view a, std::string_view b);
// True when s starts with the bytes of prefix.
bool BeginsWith(std::string_view s, std::string_view prefix);

// Replaces every occurrence of search from position start on; the search resumes after each
// inserted replacement, so replacements are never matched again. An empty search does nothing.
void ReplaceString(std::string& s, const std::string& search, const std::string& replacement, size_t start = 0);
// a + b; a null pointer counts as an empty string.
std::string ConcatCStrings(const char* a, const char* b);
// The non-empty parts between separators, in order.
std::vector<std::string> SplitString(const std::string& text, char separator);

// At least one digit, nothing else but digits and at most one "." or ",".
bool IsStringNumber(const std::string& s);
// atol: leading white space, optional sign, digits; 0 when there are none. Values beyond the
// 32-bit range clamp to INT_MIN/INT_MAX. A null text gives 0.
int StringToInt(const std::string& s);
int StringToIntC(const char* text);

// Every byte that is not an ASCII letter, digit or white space becomes "_".
void ReplaceNonAlphanumeric(std::string& s);
