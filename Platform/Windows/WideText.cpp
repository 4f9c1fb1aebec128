/*
 * Converts between null-terminated wide text and UTF-8 in both directions, one code point at a
 * time. The two functions that produce UTF-8 share one walk over the wide text and differ in
 * whether a bad unit ends it or is replaced. The opposite direction decodes each sequence, checks
 * it in full and only then appends it. No state is kept between calls.
 */
#include "Platform/Windows/WideText.h"

#include <cstdint>

namespace
{
void AppendUTF8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80)
        out += char(codePoint);
    else if (codePoint < 0x800)
    {
        // The lead byte carries the top bits and each following byte six more: U+00E9 gives 0xC3
        // 0xA9.
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
    else
    {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

// Appends the text's code points; a lone surrogate or a value beyond Unicode stops the walk with
// false, or becomes U+FFFD when replacing.
bool AppendWideText(const wchar_t* text, std::string& out, bool replaceInvalid)
{
    for (size_t i = 0; text[i] != 0; i++)
    {
        uint32_t unit = uint32_t(text[i]);
        bool valid = true;
        if (unit >= 0xD800 && unit < 0xDC00)
        {
            // Reading one unit ahead stays inside the text, because a high surrogate at the end is
            // followed by the terminator, which fails the range test.
            uint32_t low = uint32_t(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000)
            {
                // Each half gives ten bits: 0xD83D 0xDE00 becomes 0x10000 + 0xF400 + 0x200 =
                // 0x1F600. The extra increment skips the low half.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i++;
            }
            else
                valid = false;
        }
        else if ((unit >= 0xDC00 && unit < 0xE000) || unit > 0x10FFFF)
            valid = false;
        if (!valid)
        {
            if (!replaceInvalid)
                return false;
            unit = 0xFFFD;
        }
        AppendUTF8(out, unit);
    }
    return true;
}
}

bool WideTextToUTF8(const wchar_t* text, std::string& out)
{
    out.clear();
    if (text == nullptr || !AppendWideText(text, out, false))
    {
        // A failed walk may already have appended the text before the bad unit, so the partial
        // result is dropped.
        out.clear();
        return false;
    }
    return true;
}

std::string WideTextToUTF8Replacing(const wchar_t* text)
{
    std::string out;
    if (text != nullptr)
        AppendWideText(text, out, true);
    return out;
}

std::wstring UTF8ToWideText(const std::string& text)
{
    std::wstring out;
    const size_t size = text.size();
    for (size_t i = 0; i < size;)
    {
        const uint8_t lead = uint8_t(text[i]);
        // Number of continuation bytes the lead byte announces; -1 marks a byte that cannot start
        // a sequence, such as a stray 0x80.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        static const uint8_t kLeadMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
        uint32_t codePoint = extra >= 0 ? uint32_t(lead & kLeadMask[extra]) : 0;
        bool valid = extra >= 0 && i + size_t(extra) < size;
        for (int k = 1; valid && k <= extra; k++)
        {
            const uint8_t next = uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                codePoint = (codePoint << 6) | (next & 0x3F);
        }
        static const uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, surrogates and values beyond Unicode: 0xC0 0x80 decodes to 0,
        // below the two-byte minimum of 0x80.
        if (valid && (codePoint < kMinimum[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000)))
            valid = false;
        if (!valid)
        {
            out.push_back(wchar_t(0xFFFD));
            // Skips one byte, not the announced length, so valid text after a broken sequence
            // survives: 0xE2 0x82 0x41 gives two U+FFFD and then "A".
            i++;
            continue;
        }
        out.push_back(wchar_t(codePoint));
        i += size_t(extra) + 1;
    }
    return out;
}
