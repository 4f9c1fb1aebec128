/*
 * Builds the per-game folder paths by joining a system base folder with cleaned company and
 * product names. Both public folder getters go through one helper, which creates the directories
 * on each call and keeps no cached result.
 */
#include "Runtime/Utilities/GameFolders.h"

#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Linux/SystemFolders.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

std::string GetCompanyProductPath(const std::string& company, const std::string& product)
{
    // Copies are needed because the replacement edits its argument in place.
    std::string companyFolder = company;
    std::string productFolder = product;
    ReplaceNonAlphanumeric(companyFolder);
    ReplaceNonAlphanumeric(productFolder);
    return JoinPath(companyFolder, productFolder);
}

static std::string CreateGameFolder(const std::string& base, const std::string& company, const std::string& product)
{
    if (base.empty())
        return std::string();
    std::string path = JoinPath(base, GetCompanyProductPath(company, product));
    // The path is returned only after creation succeeded, so callers need test just for an empty
    // string.
    if (!CreateDirectoryRecursive(path))
        return std::string();
    return path;
}

std::string GetPersistentDataPath(const std::string& company, const std::string& product)
{
    return CreateGameFolder(GetLocalAppDataLowFolder(), company, product);
}

std::string GetTemporaryCachePath(const std::string& company, const std::string& product)
{
    return CreateGameFolder(GetTempFolder(), company, product);
}
