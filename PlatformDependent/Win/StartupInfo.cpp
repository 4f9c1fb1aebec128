/*
 * Formats each start-up message once, sends it to the log and adds it to one growing string, held
 * in a function-local static so that it exists before the first message.
 */
#include "PlatformDependent/Win/StartupInfo.h"

#include <cstdarg>
#include <cstdio>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
std::string& StartupInfoText()
{
    static std::string text;
    return text;
}
} // namespace

void LogStartupMessage(const char* format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    PrintLog("%s\n", buffer);
    std::string& text = StartupInfoText();
    if (!text.empty())
        text += "\r\n";
    text += buffer;
}

const std::string& GetStartupInfoText()
{
    return StartupInfoText();
}
