#pragma once
// Free operations over the engine's byte strings (UTF-8 in std::string).

#include <cstdarg>
#include <string>
#include <vector>

// printf-style formatting into a 10240-byte buffer; the result is cut to 10239 characters.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);
