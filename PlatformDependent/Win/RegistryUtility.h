#pragma once
// Readers of single registry values for the system information and the shell.

#include <string>

#include "Platform/Windows/Registry.h"

// Reads at most 4 bytes of the value; true when the read succeeds with type REG_DWORD or
// REG_BINARY and exactly 4 bytes.
bool ReadRegistryDWORD(HKEY root, const char* key, const char* valueName, DWORD& out);
// Tries the current user, then the local machine; the default when both fail.
DWORD ReadRegistryDWORD(const char* key, const char* valueName, DWORD defaultValue);

// Reads at most 2048 bytes of the value. REG_SZ and REG_MULTI_SZ give the text up to the first
// NUL (the first string of a REG_MULTI_SZ); REG_EXPAND_SZ is expanded with the environment (the
// raw text when the expansion does not fit 2048 bytes). An empty text, another type or a failed
// read gives false.
bool ReadRegistryString(HKEY root, const char* key, const char* valueName, std::string& out);
// Tries the current user, the local machine and the classes root in this order; the default
// when all fail.
std::string ReadRegistryString(const char* key, const char* valueName, const std::string& defaultValue);

// Replaces every %NAME% of a defined environment variable by its value; undefined names and
// lone '%' stay as they are. False when the result with its NUL exceeds capacity bytes.
bool ExpandEnvironmentText(const std::string& text, size_t capacity, std::string& out);
