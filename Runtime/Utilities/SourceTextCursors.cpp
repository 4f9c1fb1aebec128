#include "Runtime/Utilities/SourceTextCursors.h"

#include <climits>

namespace
{
bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// The C locale's white space: tab, LF, VT, FF, CR and space.
bool IsWhiteSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
} // namespace

bool SkipToNextStatement(size_t& pos, const std::string& text)
{
    while (pos < text.size() && text[pos] != ';')
        ++pos;
    if (pos < text.size())
    {
        ++pos;
        while (pos < text.size() && IsLineBreak(text[pos]))
            ++pos;
    }
    return pos < text.size();
}

void SkipBackToStatementStart(size_t& pos, const std::string& text)
{
    // A position at or past the end starts the scan from the last character.
    if (pos >= text.size())
        pos = text.empty() ? 0 : text.size() - 1;
    while (pos > 0 && text[pos] != ';' && text[pos] != '{')
        --pos;
    if (pos < text.size())
    {
        ++pos;
        while (pos < text.size() && IsWhiteSpace(text[pos]))
            ++pos;
    }
}

int FindLineAfter(const std::string& pattern, const std::string& text)
{
    size_t pos = text.find(pattern);
    if (pos == std::string::npos)
        return -1;
    while (pos < text.size() && !IsLineBreak(text[pos]))
        ++pos;
    if (pos >= text.size())
        return -1;
    while (pos < text.size() && IsLineBreak(text[pos]))
        ++pos;
    if (pos >= text.size() || pos > static_cast<size_t>(INT_MAX))
        return -1;
    return static_cast<int>(pos);
}
