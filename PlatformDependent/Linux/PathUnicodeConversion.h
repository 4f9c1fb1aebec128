#pragma once
// UTF-8 <-> UTF-16 conversion of paths and text for the code that talks UTF-16 (the managed
// runtime loader, the log). Paths inside the engine are UTF-8 with "/"; their UTF-16 form
// uses "\".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Utilities/UTF8.h"

// Size of every path buffer of the file layer, terminator included: a path handed to the system
// holds at most kPathBufferSize - 1 UTF-16 units; a longer one fails as a missing file would.
// The same number of bytes bounds the UTF-8 text converted back from UTF-16.
constexpr int kPathBufferSize = 1040;

// Converts NUL-terminated UTF-8 text into buffer (capacity units, terminator included).
// Surrogates encoded in UTF-8 become U+FFFD. On failure (invalid UTF-8, no room) the buffer
// holds an empty string, when it has room for one.
bool UTF8ToWide(const char* utf8, UTF16* buffer, int capacity);
bool UTF8ToWide(const std::string& utf8, UTF16* buffer, int capacity);
// The same, then every "/" becomes "\".
bool UTF8ToWidePath(const std::string& utf8, UTF16* buffer, int capacity);

// Converts NUL-terminated UTF-16 through a kPathBufferSize-byte buffer (so at most
// kPathBufferSize - 1 bytes of UTF-8), then every "\" becomes "/". A failed conversion (null
// text, too long) gives an empty string and false. Unpaired surrogates become U+FFFD.
bool WideToUTF8Path(const UTF16* wide, std::string& out);
bool WideToUTF8Path(const std::vector<UTF16>& wide, std::string& out);

// An owned, NUL-terminated UTF-16 copy of UTF-8 text. When the conversion fails the buffer is
// null and the length 0.
class WideStringBuffer
{
public:
    explicit WideStringBuffer(const char* utf8);
    explicit WideStringBuffer(const std::string& utf8);

    const UTF16* GetBuffer() const { return m_Buffer.get(); }
    // Units including the terminator; 0 when the conversion failed.
    int GetLength() const { return m_Length; }

private:
    void Convert(const char* utf8, size_t byteCount);

    std::unique_ptr<UTF16[]> m_Buffer;
    int m_Length = 0;
};
