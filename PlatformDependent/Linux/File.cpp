/*
 * Opens regular files under a non-blocking flock and moves exact byte counts to and from them.
 * Open gets its descriptor from OpenFileHandle, with retries if asked, and transfers loop in
 * ReadFully or WriteFully until all bytes are through. The object remembers where its descriptor
 * stands, so that sequential access needs no seek; -1 marks that position as unknown after a
 * failed transfer.
 */
#include "PlatformDependent/Linux/File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const int kOpenAttempts = 5;
const double kOpenRetryDelaySeconds = 0.2;

// Reads until count bytes arrived; a short read (end of file) or an error fails.
bool ReadFully(int fd, void* buffer, int64_t count)
{
    char* p = static_cast<char*>(buffer);
    while (count > 0)
    {
        ssize_t n = read(fd, p, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= n;
    }
    return true;
}

// write may accept fewer bytes than asked: if 4 of 10 are taken, the loop goes on with the
// remaining 6. A signal before any byte was written only repeats the call.
bool WriteFully(int fd, const void* data, int64_t count)
{
    const char* p = static_cast<const char*>(data);
    while (count > 0)
    {
        ssize_t n = write(fd, p, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= n;
    }
    return true;
}

bool IsValidTransfer(const void* buffer, int64_t count)
{
    return count >= 0 && (count == 0 || buffer != nullptr);
}
} // namespace

int OpenFileHandle(const std::string& path, FileMode mode)
{
    int access;
    int lock;
    switch (mode)
    {
        case kReadPermission: access = O_RDONLY; lock = LOCK_SH; break;
        case kWritePermission: access = O_WRONLY | O_CREAT; lock = LOCK_EX; break;
        case kReadWritePermission: access = O_RDWR | O_CREAT; lock = LOCK_EX; break;
        case kAppendPermission: access = O_WRONLY | O_CREAT; lock = LOCK_EX; break;
        default: return -1;
    }

    std::string systemPath;
    if (!GetSystemPath(path, systemPath))
        return -1;

    // Non-blocking so that a FIFO cannot stall the open; it is then refused as not regular.
    // Write mode truncates only after its lock is held, so a refused open leaves the file as it was.
    int fd = open(systemPath.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0)
        return -1;
    struct stat st;
    // The order matters: only a regular file is locked, and the truncation below runs only once
    // the lock is held. LOCK_NB makes a conflicting lock fail at once instead of waiting.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, lock | LOCK_NB) == 0;
    if (ok)
    {
        // O_NONBLOCK was wanted for the open alone, so it is taken off again while the other
        // status flags are kept.
        int statusFlags = fcntl(fd, F_GETFL);
        ok = statusFlags != -1 && fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) == 0;
    }
    if (ok && mode == kWritePermission)
        ok = ftruncate(fd, 0) == 0;
    if (!ok)
    {
        close(fd);
        return -1;
    }
    return fd;
}

File::~File()
{
    Close();
}

bool File::Open(const std::string& path, FileMode mode, int flags)
{
    Close();
    m_Path = path;
    m_Position = 0;
    // Checked before the loop, since retrying cannot help an invalid mode.
    if (mode < kReadPermission || mode > kAppendPermission)
        return false;

    for (int attempt = 1;; ++attempt)
    {
        m_Handle = OpenFileHandle(path, mode);
        m_Position = 0;
        if (m_Handle >= 0)
            break;
        // The last attempt returns before sleeping, so five failed attempts wait 4 times 0.2, or
        // 0.8 seconds in all.
        if ((flags & kFileOpenRetry) == 0 || attempt == kOpenAttempts)
            return false;
        Thread::Sleep(kOpenRetryDelaySeconds);
    }

    // The file is not opened with O_APPEND, so only this seek puts unpositioned writes at the end;
    // a positioned Write can still go elsewhere. If lseek fails, its -1 marks the position as
    // unknown.
    if (mode == kAppendPermission)
        m_Position = lseek(m_Handle, 0, SEEK_END);
    return true;
}

bool File::Close()
{
    if (m_Handle >= 0 && close(m_Handle) != 0)
        ErrorString("Closing file " + m_Path);
    // The handle is dropped even when close failed, because Linux has released the descriptor by
    // then and its number may already belong to another file.
    m_Handle = -1;
    m_Path.clear();
    return true;
}

int64_t File::Read(int64_t position, void* buffer, int64_t count)
{
    if (m_Handle < 0)
    {
        ErrorString("Reading failed because the file was not opened");
        return 0;
    }
    if (!IsValidTransfer(buffer, count))
    {
        m_Position = -1;
        return 0;
    }
    // A read at the stored position does not seek.
    if (m_Position < 0 || position != m_Position)
    {
        if (position < 0 || lseek(m_Handle, position, SEEK_SET) != position)
        {
            m_Position = -1;
            return 0;
        }
        m_Position = position;
    }
    if (!ReadFully(m_Handle, buffer, count))
    {
        m_Position = -1;
        return 0;
    }
    // After reading 50 bytes at 100 the position is 150, so a read at 150 goes on without a seek.
    m_Position += count;
    return count;
}

bool File::Write(int64_t position, const void* data, int64_t count)
{
    if (m_Handle < 0)
    {
        ErrorString("Writing failed because the file was not opened");
        return false;
    }
    if (!IsValidTransfer(data, count))
    {
        m_Position = -1;
        return false;
    }
    if (m_Position < 0 || position != m_Position)
    {
        if (position < 0 || lseek(m_Handle, position, SEEK_SET) != position)
        {
            m_Position = -1;
            return false;
        }
        m_Position = position;
    }
    if (!WriteFully(m_Handle, data, count))
    {
        m_Position = -1;
        return false;
    }
    m_Position += count;
    return true;
}

bool File::Write(const void* data, int64_t count)
{
    if (m_Handle < 0)
    {
        ErrorString("Writing failed because the file was not opened");
        return false;
    }
    // A failed write may have moved the descriptor part way, and an unknown position stays
    // unknown after a write: in both cases the next positioned access has to seek.
    if (!IsValidTransfer(data, count) || !WriteFully(m_Handle, data, count))
    {
        m_Position = -1;
        return false;
    }
    if (m_Position >= 0)
        m_Position += count;
    return true;
}

int64_t File::GetLength() const
{
    // fstat leaves the descriptor's position alone, so the stored position stays valid.
    struct stat st;
    if (m_Handle < 0 || fstat(m_Handle, &st) != 0)
        return -1;
    return st.st_size;
}
