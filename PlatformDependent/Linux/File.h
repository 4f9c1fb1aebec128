#pragma once
// A file opened with one of four modes, read and written at byte positions.
// Paths are engine paths (UTF-8, "/" or "\"), relative ones taken against the base folder
// (see FileUtilities.h); names missing in this exact case are looked up without ASCII case.
//
// Sharing between open files (of this or another process) is enforced with flock on the
// descriptor, never blocking: a file opened for reading shares with other readers only; a file
// opened in any other mode shares with nobody. An open that cannot get its lock fails.

#include <cstdint>
#include <string>

enum FileMode : int
{
    kReadPermission = 0,      // existing file, shared lock
    kWritePermission = 1,     // created or truncated, exclusive lock
    kReadWritePermission = 2, // opened or created, exclusive lock
    kAppendPermission = 3,    // opened or created, exclusive lock, positioned at the end
};

// Open flags.
enum
{
    kFileOpenRetry = 1 << 1, // a failed open is tried four more times, 0.2 seconds apart
};

// Opens the system file behind path with the mode's access, creation and lock; applies no
// retries. Returns the descriptor, or -1 (any mode outside FileMode fails at once). Only
// regular files are opened. In write mode the file is truncated once its lock is held.
int OpenFileHandle(const std::string& path, FileMode mode);

class File
{
public:
    File() = default;
    // Closes the descriptor when the owner has not, so that none is leaked.
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes what is open, stores the path and opens it. True on success; failures are silent.
    bool Open(const std::string& path, FileMode mode, int flags = 0);
    // Closes the descriptor if one is open (logging "Closing file <path>" when that fails),
    // and forgets the path. Always true.
    bool Close();

    // Reads count bytes at position; returns count, or 0 when they could not all be read.
    int64_t Read(int64_t position, void* buffer, int64_t count);
    // Writes count bytes at position; true when all were written.
    bool Write(int64_t position, const void* data, int64_t count);
    // Writes count bytes where the descriptor stands; true when all were written.
    bool Write(const void* data, int64_t count);

    bool IsOpen() const { return m_Handle >= 0; }
    const std::string& GetPath() const { return m_Path; }
    // Where the descriptor is believed to stand; -1 when unknown (the next positioned access seeks).
    int64_t GetPosition() const { return m_Position; }
    // The size of the open file in bytes; -1 when closed or when it cannot be read.
    int64_t GetLength() const;

private:
    int64_t m_Position = 0;
    std::string m_Path;
    int m_Handle = -1;
};
