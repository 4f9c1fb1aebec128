#pragma once
// Text of the layer's "W" calls: wide characters hold Unicode code points (wchar_t is 32 bits
// here); a UTF-16 surrogate pair left in two wide characters counts as the code point it encodes.

#include <string>

// False (out empty) for a null pointer, a lone surrogate or a value beyond Unicode.
bool WideTextToUTF8(const wchar_t* text, std::string& out);
// For text that is shown rather than used as a path: lone surrogates and values beyond Unicode
// become U+FFFD; null gives an empty string.
std::string WideTextToUTF8Replacing(const wchar_t* text);
// Invalid UTF-8 sequences become U+FFFD.
std::wstring UTF8ToWideText(const std::string& text);
