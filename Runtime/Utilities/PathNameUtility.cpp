/*
 * Joins, splits and compares paths purely as text; nothing here touches the file system. Both
 * extension functions share one dot search, so they agree on where a name ends. The splitting
 * functions look for "/" alone, so a path with backslashes must go through
 * ConvertBackslashesToSlashes first.
 */
#include "Runtime/Utilities/PathNameUtility.h"

#include "Runtime/Utilities/Word.h"

#include <algorithm>

std::string AppendPathName(const std::string& base, const std::string& part, char separator)
{
    // These early returns add no separator beside an empty side and keep back() and front() off
    // empty strings, where they are undefined.
    if (base.empty())
        return part;
    if (part.empty())
        return base;
    std::string result;
    result.reserve(base.size() + part.size() + 1);
    bool baseHas = base.back() == separator;
    bool partHas = part.front() == separator;
    result = base;
    // Only one separator is dropped: "a/" and "/b" give "a/b", while "a//" and "/b" give "a//b".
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

std::string AppendExtension(const std::string& path, const std::string& extension)
{
    if (extension.empty())
        return path;
    std::string result;
    result.reserve(path.size() + extension.size() + 1);
    result = path;
    result += '.';
    result += extension;
    return result;
}

// Position of the extension's ".", or npos when the path has no extension.
static size_t FindExtensionDot(const std::string& path)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return std::string::npos;
    size_t slash = path.rfind('/');
    // In "a.b/c" the dot is at 1 and the slash at 3, so the dot belongs to a folder name.
    if (slash != std::string::npos && slash > dot)
        return std::string::npos;
    return dot;
}

std::string GetPathNameExtension(const std::string& path)
{
    size_t dot = FindExtensionDot(path);
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string RemoveExtension(const std::string& path)
{
    size_t dot = FindExtensionDot(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string GetLastPathPart(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RemoveLastPathPart(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void ConvertSlashesToBackslashes(std::string& s)
{
    std::replace(s.begin(), s.end(), '/', '\\');
}

void ConvertBackslashesToSlashes(std::string& s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
}

bool IsPathInFolderNoCase(const std::string& path, const std::string& folder)
{
    if (path.size() < folder.size())
        return false;
    for (size_t i = 0; i < folder.size(); ++i)
    {
        if (ToLowerChar(path[i]) != ToLowerChar(folder[i]))
            return false;
    }
    // Equal lengths must be settled here, since the check below would read the string's terminator
    // and fail.
    if (folder.empty() || folder.size() == path.size())
        return true;
    // Rejects mere name prefixes: folder "ab" contains "ab/c" but not "abc".
    return path[folder.size()] == '/';
}

const std::string& GetProjectFolder()
{
    static const std::string projectFolder;
    return projectFolder;
}
