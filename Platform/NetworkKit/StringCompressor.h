#pragma once
// Texts in bit streams.
//
// Wire format (language 0, the only one): the byte count n as a compressed unsigned 32-bit integer
// (BitStream.h), then the n bytes of the text, 8 bits each, not aligned. A limit m counts the
// terminator: a writer sends at most m - 1 bytes (a longer text is cut to its first m - 1 bytes,
// a text ends at its first zero byte); a reader refuses a count of m or more, or a count larger
// than the bytes still in the stream.
//
// A refused or failed decode writes the empty text and leaves the stream's read position where it
// was, so a caller can tell nothing was consumed.

#include <string>

#include "Platform/NetworkKit/BitStream.h"

namespace NetKit
{

class StringCompressor
{
public:
    static StringCompressor& Instance();

    // Writes input (up to its terminator) with the limit maxCharsToWrite (0: no limit).
    void EncodeString(const char* input, unsigned maxCharsToWrite, BitStream* output, int languageID = 0);
    void EncodeString(const std::string& input, unsigned maxCharsToWrite, BitStream* output, int languageID = 0);
    // Reads into output, which holds maxCharsToWrite bytes including the terminator (at least 1).
    // The text is terminated on success; the empty text on failure.
    bool DecodeString(char* output, unsigned maxCharsToWrite, BitStream* input, int languageID = 0);
    bool DecodeString(std::string* output, unsigned maxCharsToWrite, BitStream* input, int languageID = 0);
};

}  // namespace NetKit
