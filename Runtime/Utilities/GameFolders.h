#pragma once
// The game's own folders that the script API reports: "<company>/<product>" below the
// per-user data folder and below the temporary folder.

#include <string>

// JoinPath of company and product, each passed through ReplaceNonAlphanumeric.
std::string GetCompanyProductPath(const std::string& company, const std::string& product);
// "<local app data>/<company>/<product>", created with its parents; empty when there is no
// base folder or the folder cannot be created.
std::string GetPersistentDataPath(const std::string& company, const std::string& product);
// "<temporary folder>/<company>/<product>", created with its parents; empty when there is no
// base folder or the folder cannot be created.
std::string GetTemporaryCachePath(const std::string& company, const std::string& product);
