/*
 * Checks the path string helpers for joining, extensions, the last path part, slash conversion and
 * the folder test. Most tests walk a table whose rows pair an input with its expected result, and
 * a failing row prints its input. The helpers work on plain strings, so the rows can be read as
 * their contract.
 */
#include "Runtime/Utilities/PathNameUtility.h"

#include <gtest/gtest.h>

TEST(PathName, AppendPathNameJoinsWithOneSeparator)
{
    struct Case { const char* base; const char* part; const char* expected; };
    // At the joint, one separator is dropped from either side and one put in: "a//" and "//b" keep
    // a slash apiece, which gives "a///b". An empty side adds no separator.
    const Case cases[] = {
        {"a/", "/b", "a/b"}, {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"},
        {"", "b", "b"}, {"a", "", "a"}, {"", "", ""}, {"/", "/", "/"}, {"a//", "//b", "a///b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinPath(c.base, c.part), c.expected) << c.base << " + " << c.part;
    EXPECT_EQ(AppendPathName("C:\\x", "y", '\\'), "C:\\x\\y");
}

TEST(PathName, Extensions)
{
    struct Case { const char* path; const char* extension; const char* removed; };
    // A dot counts just within the last path part, so the one in "dir.v2/file" starts no
    // extension. A trailing dot is removed although the extension is empty.
    const Case cases[] = {
        {"file.tar.gz", "gz", "file.tar"},
        {"dir.v2/file", "", "dir.v2/file"},
        {"dir/file.txt", "txt", "dir/file"},
        {"file", "", "file"},
        {"file.", "", "file"},
        {".hidden", "hidden", ""},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetPathNameExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(RemoveExtension(c.path), c.removed) << c.path;
    }
    EXPECT_EQ(AppendExtension("a/b", "png"), "a/b.png");
    EXPECT_EQ(AppendExtension("a/b", ""), "a/b");
}

TEST(PathName, LastPathPart)
{
    struct Case { const char* path; const char* last; const char* rest; };
    const Case cases[] = {
        {"file", "file", ""}, {"/file", "file", ""}, {"a/b/c", "c", "a/b"}, {"a/b/", "", "a/b"}, {"", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetLastPathPart(c.path), c.last) << c.path;
        EXPECT_EQ(RemoveLastPathPart(c.path), c.rest) << c.path;
    }
}

TEST(PathName, SlashConversions)
{
    std::string s = "a/b\\c/";
    ConvertSlashesToBackslashes(s);
    EXPECT_EQ(s, "a\\b\\c\\");
    ConvertBackslashesToSlashes(s);
    EXPECT_EQ(s, "a/b/c/");
}

TEST(PathName, IsPathInFolderNoCase)
{
    struct Case { const char* path; const char* folder; bool expected; };
    // The folder has to match whole path parts: "EnemiesX" is not inside "Enemies".
    const Case cases[] = {
        {"Resources/Enemies/Orc", "resources/enemies", true},
        {"Resources/EnemiesX", "Resources/Enemies", false},
        {"Resources/Enemies", "RESOURCES/ENEMIES", true},
        {"Res", "Resources", false},
        {"anything", "", true},
        {"Resources/X", "Resources/Y", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPathInFolderNoCase(c.path, c.folder), c.expected) << c.path << " in " << c.folder;
}

TEST(PathName, ProjectFolderIsEmpty)
{
    EXPECT_TRUE(GetProjectFolder().empty());
}
