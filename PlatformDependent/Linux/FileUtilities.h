#pragma once
// Whole-file helpers, existence tests, folders and the base folder.
//
// Every function takes engine paths: UTF-8, "/" separators ("\" is accepted and read as "/"),
// relative paths taken against the base folder. A path component that does not exist with
// this exact case is looked up in its folder without ASCII case, so data written on a
// case-insensitive file system still opens. A path longer than kPathBufferSize - 1 UTF-16
// units (once made absolute) fails as a missing file does.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "PlatformDependent/Linux/PathUnicodeConversion.h"

// The folder relative paths are taken against; start-up sets it to the data folder, before
// other threads start. Every "\" is stored as "/".
void SetBaseFolder(const std::string& folder);
const std::string& GetBaseFolder();

// True when the path begins with "\" or "/", or has ":" as its second character.
bool IsAbsolutePath(const std::string& path);
// The path itself when absolute, else the base folder and the path joined with "/".
std::string MakeAbsolutePath(const std::string& path);

// The path handed to the system for an engine path: made absolute, "\" turned into "/", and
// every component missing in this exact case replaced by the first name of its folder (in
// byte order) that matches without ASCII case. From the first component that matches nothing
// on, the rest is kept as given, so a file or folder about to be created gets the name as
// given. False (and an empty result) when the path is too long, not UTF-8 or holds a NUL.
bool GetSystemPath(const std::string& path, std::string& systemPath);

// The path names something that is not a directory / a directory (symbolic links followed).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// The file's size in bytes; 0 when it cannot be opened for reading.
int64_t GetFileLength(const std::string& path);
// The whole file into data. False when the file cannot be opened; false and an emptied data
// when it cannot be read.
bool ReadStringFromFile(std::string& data, const std::string& path);
// Reads count bytes at offset; true when the file opens for reading, is at least count bytes
// long and exactly count bytes were read at offset.
bool ReadFileRange(const std::string& path, void* buffer, int64_t offset, int64_t count);
// Creates or truncates the file and writes count bytes; true when all were written.
bool WriteBytesToFile(const void* data, int64_t count, const std::string& path);

enum
{
    kFileFlagTemporary = 1 << 0,  // ignored for a directory
    kFileFlagDontIndex = 1 << 1,  // keep out of content indexing
};
// This file system has no temporary or not-indexed attributes: nothing is stored, and the
// result is true when the path names something (as a successful attribute update would be).
bool SetFileFlags(const std::string& path, uint32_t flagsToClear, uint32_t flagsToSet);

// False when something other than a directory has that name; true when the directory exists;
// else whether creating it (one level, parents must exist) succeeded.
bool CreateDirectoryIfMissing(const std::string& path);
// Creates the directory and any missing parents. True when the directory exists afterwards;
// false when a file stands in the way or a creation fails.
bool CreateDirectoryRecursive(const std::string& path);

// Deletes a file, or a directory with everything in it (folders without owner write
// permission are given it first, so read-only content goes too). Symbolic links are removed,
// never followed. An empty path and the file system root are refused. True on success.
bool DeletePath(const std::string& path);

// Folder entries that listings skip: hidden (name begins with "."), empty, "cvs" in any case,
// ending with "~", or ending with ".tmp" in any case.
bool IsIgnoredFolderEntry(std::string_view name);
// Inserts the path of every entry of folder that is not ignored, as the folder given (with "/")
// followed by "/" and the name; when recursing, subfolders are listed too (symbolic links to
// folders are entries, never descended into) and still inserted themselves. False when the
// folder (or, when recursing, a subfolder) cannot be listed; the walk goes on past such a failure.
bool ListFolderEntries(const std::string& folder, std::set<std::string>& paths, bool recurse);
// The folder's entries without recursion.
bool GetFolderContents(const std::string& path, std::set<std::string>& paths);

// A file is in use when another open file holds a lock on it that excludes ours (any open
// File of this or another process), or when it cannot be opened at all. A directory is in use
// when any entry a listing of it gives is (subfolders checked the same way). False for a path
// that names nothing or a directory that cannot be listed.
bool IsPathInUse(const std::string& path);

// The clipboard's text (UTF-8). While the window layer runs on SDL (a display exists and the player
// is not in batch mode) it is the desktop's clipboard; otherwise a text kept in this process.
// Reading gives the empty string when the clipboard holds no text. Main thread only.
void SetClipboardText(const std::string& text);
std::string GetClipboardText();
