/*
 * Converts text between UTF-8 and UTF-16 in two layers. The two pointer-based converters take one
 * character at a time, check that its whole sequence is present and that its output fits, and
 * leave both positions on a character boundary when they stop, so a caller can resume there. The
 * buffer, vector and string wrappers size the output for the worst case, run a converter in
 * lenient mode and report or cut to the length that was written. No state is kept between calls.
 */
#include "Runtime/Utilities/UTF8.h"

namespace
{
const uint32_t kReplacementChar = 0xFFFD;
const uint32_t kMaxBMP = 0xFFFF;
const uint32_t kMaxUTF16 = 0x10FFFF;
const uint32_t kSurrogateHighStart = 0xD800;
const uint32_t kSurrogateHighEnd = 0xDBFF;
const uint32_t kSurrogateLowStart = 0xDC00;
const uint32_t kSurrogateLowEnd = 0xDFFF;

// Trailing bytes announced by a lead byte. 0x80-0xBF count as single bytes (and are then
// rejected as illegal); 0xF8-0xFF announce 4 or 5 bytes, which are always illegal.
int TrailingBytesForUTF8(UTF8 lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

// Removes the length marks of the lead and trailing bytes from their shifted sum.
const uint32_t kOffsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                      0x03C82080u, 0xFA082080u, 0x82082080u};

// Lead-byte marks for sequences of 1 to 4 bytes.
const UTF8 kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
} // namespace

// Tells whether the bytes form one well-formed sequence of the given length. The length is not
// compared with the lead byte, so the caller derives it from that byte, as the converter does with
// extraBytes + 1, and makes sure that many bytes can be read.
bool IsLegalUTF8(const UTF8* source, int length)
{
    if (source == nullptr || length < 1 || length > 4)
        return false;
    UTF8 lead = source[0];
    if (length == 1)
        return lead < 0x80;
    for (int i = 2; i < length; ++i)
    {
        if (source[i] < 0x80 || source[i] > 0xBF)
            return false;
    }
    // The second byte is always a trailing byte (0x80-0xBF), narrowed after some lead bytes.
    // Checking 0x80 after 0xED and 0xF4 too keeps an ASCII byte from being swallowed.
    UTF8 second = source[1];
    if (second < 0x80 || second > 0xBF)
        return false;
    switch (lead)
    {
        case 0xE0: if (second < 0xA0) return false; break; // overlong 3-byte form
        case 0xED: if (second > 0x9F) return false; break; // encoded surrogate
        case 0xF0: if (second < 0x90) return false; break; // overlong 4-byte form
        case 0xF4: if (second > 0x8F) return false; break; // beyond U+10FFFF
        default: break;
    }
    // 0x80-0xBF cannot start a sequence, and 0xC0 and 0xC1 would only spell values below 0x80 in
    // two bytes: C1 81 would be a second form of "A".
    if (lead >= 0x80 && lead < 0xC2)
        return false;
    return lead <= 0xF4;
}

ConversionResult ConvertUTF8ToUTF16(const UTF8** sourceStart, const UTF8* sourceEnd,
                                    UTF16** targetStart, UTF16* targetEnd, ConversionFlags flags)
{
    ConversionResult result = kConversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd)
    {
        int extraBytes = TrailingBytesForUTF8(*source);
        // Comes before the legality check because IsLegalUTF8 reads the whole sequence. With only
        // E2 82 left, extraBytes is 2 and two bytes remain, so the conversion stops in front of
        // E2; a last ASCII byte passes, since 0 is less than 1.
        if (extraBytes >= sourceEnd - source)
        {
            result = kSourceExhausted;
            break;
        }
        if (!IsLegalUTF8(source, extraBytes + 1))
        {
            result = kSourceIllegal;
            break;
        }
        // Kept because decoding moves source on; when the target is full, source returns here and
        // the character can be converted again later.
        const UTF8* lead = source;
        uint32_t ch = 0;
        // Sums the raw bytes with six-bit shifts and removes their marks in one subtraction: C3 A9
        // gives 0x30C0 + 0xA9 = 0x3169, and less 0x3080 that is 0xE9.
        for (int i = 0; i < extraBytes; ++i)
        {
            ch += *source++;
            ch <<= 6;
        }
        ch += *source++;
        ch -= kOffsetsFromUTF8[extraBytes];

        if (target >= targetEnd)
        {
            source = lead;
            result = kTargetExhausted;
            break;
        }
        if (ch <= kMaxBMP)
        {
            if (ch >= kSurrogateHighStart && ch <= kSurrogateLowEnd)
            {
                if (flags == kStrictConversion)
                {
                    source = lead;
                    result = kSourceIllegal;
                    break;
                }
                *target++ = static_cast<UTF16>(kReplacementChar);
            }
            else
                *target++ = static_cast<UTF16>(ch);
        }
        else if (ch > kMaxUTF16)
        {
            if (flags == kStrictConversion)
            {
                source = lead;
                result = kSourceIllegal;
                break;
            }
            *target++ = static_cast<UTF16>(kReplacementChar);
        }
        else
        {
            // Both units must fit before either is written, so a pair is never split between two
            // calls. 0xD7C0 is 0xD800 less 0x40, the shifted 0x10000 offset: U+1F600 becomes 0x7D
            // + 0xD7C0 = 0xD83D and 0x200 | 0xDC00 = 0xDE00.
            if (targetEnd - target < 2)
            {
                source = lead;
                result = kTargetExhausted;
                break;
            }
            *target++ = static_cast<UTF16>((ch >> 10) + 0xD7C0);
            *target++ = static_cast<UTF16>((ch & 0x3FF) | 0xDC00);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16ToUTF8(const UTF16** sourceStart, const UTF16* sourceEnd,
                                    UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags)
{
    ConversionResult result = kConversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd)
    {
        const UTF16* unitStart = source;
        uint32_t ch = *source++;
        if (ch >= kSurrogateHighStart && ch <= kSurrogateHighEnd && source < sourceEnd &&
            *source >= kSurrogateLowStart && *source <= kSurrogateLowEnd)
        {
            // The constant removes both surrogate bases and adds 0x10000 in one step: D83D DE00
            // gives 0x360F400 + 0xDE00 - 0x35FDC00 = 0x1F600.
            ch = (ch << 10) + *source++ - 0x35FDC00;
        }
        else if (ch >= kSurrogateHighStart && ch <= kSurrogateLowEnd)
        {
            if (flags == kStrictConversion)
            {
                source = unitStart;
                result = kSourceIllegal;
                break;
            }
            // An unpaired surrogate has no UTF-8 form the reader would accept back; writing
            // U+FFFD keeps the rest of the text convertible in both directions.
            ch = kReplacementChar;
        }

        int bytes = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch > kMaxBMP ? 4 : 3;
        if (targetEnd - target < bytes)
        {
            source = unitStart;
            result = kTargetExhausted;
            break;
        }
        // Steps over the whole sequence and fills it from the back, because the low six bits come
        // off first: U+20AC writes AC, then 82, and the remaining 2 joins the mark 0xE0 as E2.
        target += bytes;
        UTF8* p = target;
        for (int i = 1; i < bytes; ++i)
        {
            *--p = static_cast<UTF8>((ch & 0x3F) | 0x80);
            ch >>= 6;
        }
        *--p = static_cast<UTF8>(ch | kFirstByteMark[bytes]);
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

bool ConvertUTF8ToUTF16Buffer(const char* bytes, int length, UTF16* out, int& outCount)
{
    outCount = 0;
    if (length < 0 || (length > 0 && (bytes == nullptr || out == nullptr)))
        return false;
    const UTF8* source = reinterpret_cast<const UTF8*>(bytes);
    UTF16* target = out;
    // As many units as bytes are enough: one to three bytes give one unit, four bytes give two.
    // Only an illegal sequence counts as failure; one cut off at the end is left out and the call
    // still returns true.
    ConversionResult result = ConvertUTF8ToUTF16(&source, source + length, &target, out + length, kLenientConversion);
    if (result == kSourceIllegal)
        return false;
    outCount = static_cast<int>(target - out);
    return true;
}

bool UTF8ToUTF16Vector(const std::string& utf8, std::vector<UTF16>& out)
{
    out.resize(utf8.size());
    const UTF8* source = reinterpret_cast<const UTF8*>(utf8.data());
    UTF16* target = out.data();
    ConversionResult result = ConvertUTF8ToUTF16(&source, source + utf8.size(), &target, target + out.size(),
                                                 kLenientConversion);
    if (result == kSourceIllegal)
    {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(target - out.data()));
    return true;
}

bool UTF16ToUTF8String(const std::vector<UTF16>& utf16, std::string& out)
{
    // An upper bound: a single unit needs at most three bytes and a surrogate pair four for its
    // two units, so the target cannot run out.
    out.resize(utf16.size() * 4);
    const UTF16* source = utf16.data();
    UTF8* begin = reinterpret_cast<UTF8*>(out.data());
    UTF8* target = begin;
    ConversionResult result = ConvertUTF16ToUTF8(&source, source + utf16.size(), &target, begin + out.size(),
                                                 kLenientConversion);
    if (result == kSourceIllegal)
    {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(target - begin));
    return true;
}
