/*
 * Converts text between UTF-8 and UTF-16 with the lenient converter of the UTF-8 library. The free
 * functions work in fixed buffers and fail when the text does not fit, while WideStringBuffer
 * sizes its memory from the input. The path variants convert first and then swap the separators in
 * the finished text, so a failed conversion never reaches the swap.
 */
#include "PlatformDependent/Linux/PathUnicodeConversion.h"

#include <cstring>

namespace
{
size_t WideLength(const UTF16* wide)
{
    size_t length = 0;
    while (wide[length] != 0)
        ++length;
    return length;
}

void ReplaceUnits(UTF16* text, UTF16 from, UTF16 to)
{
    for (; *text != 0; ++text)
        if (*text == from)
            *text = to;
}
} // namespace

bool UTF8ToWide(const char* utf8, UTF16* buffer, int capacity)
{
    if (buffer == nullptr || capacity <= 0)
        return false;
    // Emptied before the null test, so a caller that ignores the result still reads a terminated
    // string.
    buffer[0] = 0;
    if (utf8 == nullptr)
        return false;

    const UTF8* source = reinterpret_cast<const UTF8*>(utf8);
    UTF16* target = buffer;
    // One unit stays free for the terminator.
    ConversionResult result = ConvertUTF8ToUTF16(&source, source + std::strlen(utf8), &target,
                                                 buffer + capacity - 1, kLenientConversion);
    // The converter may have stored units before it stopped, so the partial text is wiped.
    if (result != kConversionOK)
    {
        buffer[0] = 0;
        return false;
    }
    *target = 0;
    return true;
}

bool UTF8ToWide(const std::string& utf8, UTF16* buffer, int capacity)
{
    return UTF8ToWide(utf8.c_str(), buffer, capacity);
}

bool UTF8ToWidePath(const std::string& utf8, UTF16* buffer, int capacity)
{
    if (!UTF8ToWide(utf8, buffer, capacity))
        return false;
    ReplaceUnits(buffer, '/', '\\');
    return true;
}

bool WideToUTF8Path(const UTF16* wide, std::string& out)
{
    out.clear();
    if (wide == nullptr)
        return false;

    UTF8 buffer[kPathBufferSize];
    const UTF16* source = wide;
    UTF8* target = buffer;
    // Both ends are passed as pointers: the source ends before its terminator, and the target
    // keeps one byte back from the full buffer.
    ConversionResult result = ConvertUTF16ToUTF8(&source, wide + WideLength(wide), &target,
                                                 buffer + kPathBufferSize - 1, kLenientConversion);
    if (result != kConversionOK)
        return false;
    out.assign(reinterpret_cast<const char*>(buffer), target - buffer);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return true;
}

bool WideToUTF8Path(const std::vector<UTF16>& wide, std::string& out)
{
    // The copy gets a terminator of its own, so a vector without one can be measured. Text behind
    // a zero inside the vector is dropped.
    std::vector<UTF16> terminated(wide);
    terminated.push_back(0);
    return WideToUTF8Path(terminated.data(), out);
}

WideStringBuffer::WideStringBuffer(const char* utf8)
{
    if (utf8 != nullptr)
        Convert(utf8, std::strlen(utf8));
}

WideStringBuffer::WideStringBuffer(const std::string& utf8)
{
    Convert(utf8.c_str(), std::strlen(utf8.c_str()));
}

// Converts into a worst-case vector, then copies the exact length: "abc" needs 3 units plus the
// terminator, so m_Length is 4. Either early return leaves the members at null and 0.
void WideStringBuffer::Convert(const char* utf8, size_t byteCount)
{
    // A UTF-8 text never needs more UTF-16 units than it has bytes.
    std::vector<UTF16> units(byteCount + 1);
    const UTF8* source = reinterpret_cast<const UTF8*>(utf8);
    UTF16* target = units.data();
    if (ConvertUTF8ToUTF16(&source, source + byteCount, &target, units.data() + byteCount, kLenientConversion) !=
        kConversionOK)
        return;
    *target = 0;
    size_t length = static_cast<size_t>(target - units.data()) + 1;
    if (length > static_cast<size_t>(INT32_MAX))
        return;
    m_Buffer.reset(new UTF16[length]);
    std::memcpy(m_Buffer.get(), units.data(), length * sizeof(UTF16));
    m_Length = static_cast<int>(length);
}
