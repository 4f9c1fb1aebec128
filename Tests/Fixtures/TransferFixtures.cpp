/*
 * Turns hex text into bytes by pairing digits and skipping all other characters, even inside a
 * pair; a lone last digit is dropped, so "1F a" gives only 0x1F.
 */
#include "Tests/Fixtures/TransferFixtures.h"

#include <cctype>

std::vector<uint8_t> HexBytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    int high = -1;
    for (char c : text)
    {
        if (!isxdigit(static_cast<unsigned char>(c)))
            continue;
        int value = isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10);
        if (high < 0)
            high = value;
        else
        {
            bytes.push_back(uint8_t(high * 16 + value));
            high = -1;
        }
    }
    return bytes;
}
