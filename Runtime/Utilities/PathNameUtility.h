#pragma once
// Path names inside the engine: UTF-8 with "/" as the separator.

#include <string>

std::string AppendPathName(const std::string& base, const std::string& part, char separator = '/');
std::string JoinPath(const std::string& base, const std::string& part);
