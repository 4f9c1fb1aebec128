/*
 * Helpers for byte strings: formatting through fixed stack buffers, ASCII case mapping and
 * comparison, replacing, splitting and number parsing. They keep no state between calls; each
 * returns a new value or edits the string passed in. Format hands its arguments to FormatV, while
 * FormatInt first has IsSingleIntFormat check the format and only then gives it to the C library.
 */
#include "Runtime/Utilities/Word.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string FormatV(const char* format, va_list args)
{
    if (format == nullptr)
        return std::string();
    char buffer[10240];
    // For a result longer than the buffer the return value is the full length, not a negative
    // number, so the cut text is kept; only a formatting error ends here with an empty string.
    if (vsnprintf(buffer, sizeof(buffer), format, args) < 0)
        return std::string();
    return std::string(buffer);
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = FormatV(format, args);
    va_end(args);
    return result;
}

// Accepts literal text, "%%" and exactly one conversion that consumes a single int, so the
// value passed can never be read as a pointer or a wider type.
static bool IsSingleIntFormat(const char* format)
{
    int conversions = 0;
    for (const char* p = format; *p != '\0'; ++p)
    {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        // strchr also finds the terminator, hence the separate test for it here and below.
        // "%03d%%" passes as one conversion, while "%ld" and "%*d" are refused at "l" and "*".
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr)
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.')
        {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (*p == '\0' || std::strchr("diouxXc", *p) == nullptr)
            return false;
        ++conversions;
    }
    return conversions == 1;
}

std::string FormatInt(int value, const char* format)
{
    if (format == nullptr || !IsSingleIntFormat(format))
        return std::string();
    char buffer[256];
    // The last byte is never written: at most 254 characters and the terminator.
    if (snprintf(buffer, sizeof(buffer) - 1, format, value) < 0)
        return std::string();
    return std::string(buffer);
}

std::string ToLower(const std::string& s)
{
    std::string result(s);
    for (char& c : result)
        c = ToLowerChar(c);
    return result;
}

std::string ToUpper(const std::string& s)
{
    std::string result(s);
    ToUpperInPlace(result);
    return result;
}

void ToUpperInPlace(std::string& s)
{
    for (char& c : s)
        c = ToUpperChar(c);
}

int CompareStringsNoCase(std::string_view a, std::string_view b)
{
    // Running to the longer length lets the padding 0 decide when one string is a prefix of the
    // other: "Ab" against "abc" gives 0 - 99 = -99. As signed values, bytes from 0x80 up are
    // negative and sort before ASCII.
    size_t length = a.size() > b.size() ? a.size() : b.size();
    for (size_t i = 0; i < length; ++i)
    {
        signed char ca = static_cast<signed char>(i < a.size() ? ToLowerChar(a[i]) : '\0');
        signed char cb = static_cast<signed char>(i < b.size() ? ToLowerChar(b[i]) : '\0');
        if (ca != cb)
            return ca - cb;
    }
    return 0;
}

bool BeginsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

void ReplaceString(std::string& s, const std::string& search, const std::string& replacement, size_t start)
{
    // An empty search would match at every position, and the loop would never end.
    if (search.empty())
        return;
    size_t pos = start;
    while ((pos = s.find(search, pos)) != std::string::npos)
    {
        s.replace(pos, search.size(), replacement);
        pos += replacement.size();
    }
}

std::string ConcatCStrings(const char* a, const char* b)
{
    std::string result(a != nullptr ? a : "");
    if (b != nullptr)
        result += b;
    return result;
}

std::vector<std::string> SplitString(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    while (begin < text.size())
    {
        size_t end = text.find(separator, begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin)
            parts.emplace_back(text, begin, end - begin);
        // After the last part end is text.size(), so begin passes the size and the loop stops.
        // "a,,b" gives "a" and "b": at the second comma end equals begin and nothing is added.
        begin = end + 1;
    }
    return parts;
}

bool IsStringNumber(const std::string& s)
{
    // Accepts "1,5", ".5" and "5."; a sign, a space or a second separator is refused, and so is a
    // lone separator or an empty string.
    bool hasDigit = false;
    bool hasSeparator = false;
    for (char c : s)
    {
        if (c >= '0' && c <= '9')
            hasDigit = true;
        else if ((c == '.' || c == ',') && !hasSeparator)
            hasSeparator = true;
        else
            return false;
    }
    return hasDigit;
}

int StringToIntC(const char* text)
{
    if (text == nullptr)
        return 0;
    // strtoll instead of atol: atol's result is undefined when the value does not fit.
    int savedErrno = errno;
    // strtoll clamps to the long long range itself and sets errno when it does, so errno is put
    // back for the caller. "3000000000" fits here and is cut to INT_MAX below.
    long long value = std::strtoll(text, nullptr, 10);
    errno = savedErrno;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

int StringToInt(const std::string& s)
{
    return StringToIntC(s.c_str());
}

void ReplaceNonAlphanumeric(std::string& s)
{
    for (char& c : s)
    {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes of 128 and above are kept, so UTF-8 names survive intact; the file system
        // accepts any byte but "/" and NUL in a name, and both of those are replaced.
        bool keep = u >= 128 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                    u == ' ' || (u >= '\t' && u <= '\r');
        if (!keep)
            c = '_';
    }
}
