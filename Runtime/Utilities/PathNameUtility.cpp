#include "Runtime/Utilities/PathNameUtility.h"

std::string AppendPathName(const std::string& base, const std::string& part, char separator)
{
    if (base.empty())
        return part;
    if (part.empty())
        return base;
    std::string result;
    result.reserve(base.size() + part.size() + 1);
    bool baseHas = base.back() == separator;
    bool partHas = part.front() == separator;
    result = base;
    if (baseHas && partHas)
        result.append(part, 1, std::string::npos);
    else if (baseHas || partHas)
        result += part;
    else
    {
        result += separator;
        result += part;
    }
    return result;
}

std::string JoinPath(const std::string& base, const std::string& part)
{
    return AppendPathName(base, part, '/');
}
