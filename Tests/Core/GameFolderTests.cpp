#include "Runtime/Utilities/GameFolders.h"

#include "PlatformDependent/Linux/SystemFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

TEST(GameFolders, CompanyProductPath)
{
    EXPECT_EQ(GetCompanyProductPath("My Co.", "Game: \xC3\x89" "dition 2"), "My Co_/Game_ \xC3\x89" "dition 2");
    EXPECT_EQ(GetCompanyProductPath("a/b", "../c"), "a_b/___c");
    EXPECT_EQ(GetCompanyProductPath("", "P"), "P");
}

// The base folders come from the XDG variables and are cached once found, so this points them
// at a fresh folder before the first query and skips when another test got there first.
TEST(GameFolders, PersistentAndCacheFoldersAreCreated)
{
    fs::path root = fs::temp_directory_path() / ("korvu-gamefolders-" + std::to_string(getpid()));
    fs::create_directories(root);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    if (GetLocalAppDataLowFolder() != (root / "data").string() || GetTempFolder() != (root / "cache").string())
    {
        fs::remove_all(root);
        GTEST_SKIP() << "base folders already cached in this process";
    }

    std::string persistent = GetPersistentDataPath("Acme Inc.", "Space Game");
    EXPECT_EQ(persistent, (root / "data/Acme Inc_/Space Game").string());
    EXPECT_TRUE(fs::is_directory(persistent));

    std::string cache = GetTemporaryCachePath("Acme Inc.", "Space Game");
    EXPECT_EQ(cache, (root / "cache/Acme Inc_/Space Game").string());
    EXPECT_TRUE(fs::is_directory(cache));

    // A file in the way: the folder cannot be made, so the path is empty.
    std::ofstream(root / "cache/Blocked").put('x');
    EXPECT_EQ(GetTemporaryCachePath("Blocked", "Game"), "");

    fs::remove_all(root);
}
