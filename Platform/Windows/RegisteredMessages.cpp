/*
 * Hands out message numbers by position in a list of lowered names that grows and is not
 * reordered, which keeps a number stable once given.
 */
#include "Platform/Windows/RegisteredMessages.h"

#include <mutex>
#include <string>
#include <vector>

namespace
{
const UINT kFirstRegisteredMessage = 0xC000;
const UINT kLastRegisteredMessage = 0xFFFF;

std::wstring LowerASCII(const wchar_t* text)
{
    std::wstring lowered(text);
    for (wchar_t& c : lowered)
    {
        if (c >= L'A' && c <= L'Z')
            c = wchar_t(c - L'A' + L'a');
    }
    return lowered;
}
} // namespace

UINT RegisterWindowMessageW(const wchar_t* text)
{
    if (text == nullptr || text[0] == 0)
        return 0;
    static std::mutex lock;
    static std::vector<std::wstring> names; // index + kFirstRegisteredMessage is the number
    const std::wstring name = LowerASCII(text);
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (names[i] == name)
            return UINT(kFirstRegisteredMessage + i);
    }
    // The difference is 16383, so the test first holds with 16384 names stored, when the next
    // number would pass 0xFFFF.
    if (names.size() > kLastRegisteredMessage - kFirstRegisteredMessage)
        return 0;
    names.push_back(name);
    return UINT(kFirstRegisteredMessage + names.size() - 1);
}
