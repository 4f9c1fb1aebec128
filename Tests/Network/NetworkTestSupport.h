#pragma once
// Helpers shared by the networking tests: bit strings of streams and streams from bit strings.

#include <string>

#include "Platform/NetworkKit/BitStream.h"

namespace NetworkTest
{
// The stream's written bits as '0' and '1', first bit first.
inline std::string BitString(const NetKit::BitStream& stream)
{
    std::string text;
    for (NetKit::BitSize i = 0; i < stream.GetNumberOfBitsUsed(); ++i)
        text += (stream.GetData()[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
    return text;
}

// A stream holding the bits of the text; any character but '0' and '1' is skipped.
inline NetKit::BitStream StreamOfBits(const std::string& bits)
{
    NetKit::BitStream stream;
    for (char c : bits)
    {
        if (c == '0')
            stream.Write0();
        else if (c == '1')
            stream.Write1();
    }
    return stream;
}
} // namespace NetworkTest
