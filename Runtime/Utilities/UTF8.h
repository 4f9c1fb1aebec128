#pragma once
// Conversion between UTF-8 and UTF-16 with the rules of the Unicode reference converter.

#include <cstdint>
#include <string>
#include <vector>

typedef uint16_t UTF16;
typedef uint8_t UTF8;

enum ConversionResult
{
    kConversionOK = 0,
    kSourceExhausted = 1, // the source ends inside a sequence
    kTargetExhausted = 2, // no room in the target
    kSourceIllegal = 3,
};

enum ConversionFlags
{
    kStrictConversion = 0,
    kLenientConversion,
};

bool IsLegalUTF8(const UTF8* source, int length);

// Both positions are advanced to where the conversion stopped.
ConversionResult ConvertUTF8ToUTF16(const UTF8** sourceStart, const UTF8* sourceEnd,
                                    UTF16** targetStart, UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16ToUTF8(const UTF16** sourceStart, const UTF16* sourceEnd,
                                    UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags);

// Converts into a buffer of as many units as there are bytes.
bool ConvertUTF8ToUTF16Buffer(const char* bytes, int length, UTF16* out, int& outCount);
bool UTF8ToUTF16Vector(const std::string& utf8, std::vector<UTF16>& out);
bool UTF16ToUTF8String(const std::vector<UTF16>& utf16, std::string& out);
