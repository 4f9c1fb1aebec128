#pragma once
// Path names inside the engine: UTF-8 with "/" as the separator. A path's extension is the
// part after the last "." when that "." comes after the last "/".

#include <string>

std::string AppendPathName(const std::string& base, const std::string& part, char separator = '/');
std::string JoinPath(const std::string& base, const std::string& part);

// path + "." + extension; path alone when the extension is empty.
std::string AppendExtension(const std::string& path, const std::string& extension);
// The extension without its "."; empty when there is none.
std::string GetPathNameExtension(const std::string& path);
// The path without "." and extension; the whole path when there is no extension.
std::string RemoveExtension(const std::string& path);
// The part after the last "/"; the whole path when there is none.
std::string GetLastPathPart(const std::string& path);
// The part before the last "/"; empty when there is none.
std::string RemoveLastPathPart(const std::string& path);

void ConvertSlashesToBackslashes(std::string& s);
void ConvertBackslashesToSlashes(std::string& s);

// True when folder is an ASCII case-insensitive prefix of path that ends at a "/" of the path
// or at its end; an empty folder contains every path.
bool IsPathInFolderNoCase(const std::string& path, const std::string& folder);

// The project folder: always empty in the player.
const std::string& GetProjectFolder();
