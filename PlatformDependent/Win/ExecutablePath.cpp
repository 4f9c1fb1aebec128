#include "PlatformDependent/Win/ExecutablePath.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "PlatformDependent/Linux/PathUnicodeConversion.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

std::string GetExecutablePath()
{
    // One byte more than a path may have, so that a path that is too long is seen as such rather
    // than cut short: a cut path would name another file.
    std::vector<char> buffer(static_cast<size_t>(kPathBufferSize));
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
    {
        ErrorString(Format("Failed to get the executable path: %s", strerror(errno)));
        return std::string();
    }
    if (size_t(length) >= buffer.size())
    {
        ErrorString(Format("The executable path is longer than %d bytes.", kPathBufferSize - 1));
        return std::string();
    }
    return std::string(buffer.data(), size_t(length));
}

std::string GetApplicationFolder()
{
    return RemoveLastPathPart(GetExecutablePath());
}
