/*
 * Writes texts to bit streams as a compressed byte count followed by the bytes, and reads them
 * back. The class keeps no state, so one shared instance serves all callers. Encoding cuts a text
 * to its limit; decoding checks the count against the limit and the unread bits, and rewinds the
 * stream when it refuses.
 */
#include "Platform/NetworkKit/StringCompressor.h"

#include <cstring>

namespace NetKit
{

StringCompressor& StringCompressor::Instance()
{
    static StringCompressor instance;
    return instance;
}

void StringCompressor::EncodeString(const char* input, unsigned maxCharsToWrite, BitStream* output, int languageID)
{
    if (output == nullptr)
        return;
    // A null text is sent as a count of 0, like an empty one.
    size_t length = input != nullptr ? std::strlen(input) : 0;
    // Limit 0 is tested first because 0 - 1 would wrap. With limit 8, a text of 10 bytes is cut to
    // 7.
    if (maxCharsToWrite > 0 && length > maxCharsToWrite - 1)
        length = maxCharsToWrite - 1;
    if (length > 0xFFFFFFFEu)
        length = 0xFFFFFFFEu;
    output->WriteCompressed(static_cast<uint32_t>(length));
    output->Write(input, static_cast<unsigned>(length));
}

void StringCompressor::EncodeString(const std::string& input, unsigned maxCharsToWrite, BitStream* output,
                                    int languageID)
{
    // Going through c_str ends the text at its first zero byte, even if the string holds more.
    EncodeString(input.c_str(), maxCharsToWrite, output, languageID);
}

bool StringCompressor::DecodeString(char* output, unsigned maxCharsToWrite, BitStream* input, int languageID)
{
    if (output == nullptr || maxCharsToWrite == 0)
        return false;
    // Emptied before the other checks, so that a refusal below still leaves a terminated text.
    output[0] = 0;
    if (input == nullptr || languageID != 0)
        return false;
    BitSize start = input->GetReadOffset();
    uint32_t length = 0;
    // The order matters: the limit keeps a byte free for the terminator before Read writes to
    // output. The product is 64 bits wide, as 0x20000000 * 8 would wrap to 0 in 32.
    if (!input->ReadCompressed(length) || length >= maxCharsToWrite ||
        uint64_t(length) * 8 > input->GetNumberOfUnreadBits() || !input->Read(output, length))
    {
        input->SetReadOffset(start);
        output[0] = 0;
        return false;
    }
    output[length] = 0;
    return true;
}

bool StringCompressor::DecodeString(std::string* output, unsigned maxCharsToWrite, BitStream* input, int languageID)
{
    if (output == nullptr)
        return false;
    output->clear();
    if (input == nullptr || languageID != 0)
        return false;
    BitSize start = input->GetReadOffset();
    uint32_t length = 0;
    // The count is checked against what the stream holds before anything is reserved for it.
    if (!input->ReadCompressed(length) || (maxCharsToWrite > 0 && length >= maxCharsToWrite) ||
        uint64_t(length) * 8 > input->GetNumberOfUnreadBits())
    {
        input->SetReadOffset(start);
        return false;
    }
    output->resize(length);
    input->Read(output->data(), length);
    // A text ends at its first zero byte, as the writer's does.
    size_t zero = output->find('\0');
    if (zero != std::string::npos)
        output->resize(zero);
    return true;
}

}  // namespace NetKit
