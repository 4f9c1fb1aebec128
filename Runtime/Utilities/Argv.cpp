/*
 * Keeps the argument array and scans it from the start on each option query; only the batch-mode
 * answer is cached. Until SetupArguments has run the count is 0, so queries find nothing.
 */
#include "Runtime/Utilities/Argv.h"

#include "Runtime/Utilities/Word.h"

namespace
{
int gArgc = 0;
const char* const* gArgv = nullptr;
bool gIsBatchmode = false;

bool IsOption(const char* argument, const std::string& option)
{
    return argument != nullptr && CompareStringsNoCase(argument, option) == 0;
}
} // namespace

void SetupArguments(int argc, const char* const* argv)
{
    // A null array gets count 0, which keeps the loops from dereferencing it.
    gArgc = (argv != nullptr && argc > 0) ? argc : 0;
    gArgv = argv;
    // Must follow both stores above, because HasArgument reads them.
    gIsBatchmode = HasArgument("batchmode");
}

bool HasArgument(const std::string& name)
{
    std::string option = "-" + name;
    for (int i = 0; i < gArgc; ++i)
    {
        if (IsOption(gArgv[i], option))
            return true;
    }
    return false;
}

std::vector<std::string> GetArgumentValues(const std::string& name)
{
    std::string option = "-" + name;
    std::vector<std::string> values;
    values.reserve(static_cast<size_t>(gArgc));
    bool matched = false;
    for (int i = 0; i < gArgc; ++i)
    {
        const char* argument = gArgv[i];
        // With "-logfile a.txt b -x", asking for "logfile" yields a.txt and b. A value such as
        // "-5" also ends the list.
        if (!matched)
            matched = IsOption(argument, option);
        else if (argument == nullptr || argument[0] == '-')
            break;
        else
            values.emplace_back(argument);
    }
    return values;
}

std::string GetFirstArgumentValue(const std::string& name)
{
    std::vector<std::string> values = GetArgumentValues(name);
    return values.empty() ? std::string() : values.front();
}

bool IsBatchmode()
{
    return gIsBatchmode;
}
