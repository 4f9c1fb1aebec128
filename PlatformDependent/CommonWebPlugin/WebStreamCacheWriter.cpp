/*
 * Writes the files of a decoded web stream into a temporary cache folder and then puts that folder
 * in the cache's final place. The first delivery makes room and reads the stream's directory; each
 * delivery then copies the parts of the listed files that fall into it. Finish adds the info file,
 * removes the lock file and moves the folder. Once an error is set, later Write and Finish calls
 * return at once, and the destructor deletes what is left of the temporary folder.
 */
#include "PlatformDependent/CommonWebPlugin/WebStreamCacheWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "PlatformDependent/CommonWebPlugin/CachingManagerInterface.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

namespace
{
const char kLockFileName[] = "__lock";

// Makes a rename durable: the folder that now holds the entry is written through.
void SyncFolder(const std::string& folder)
{
    std::string systemPath;
    if (!GetSystemPath(folder, systemPath))
        return;
    int handle = open(systemPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return;
    fsync(handle);
    close(handle);
}
}

WebStreamDecompressor* CreateWebStreamCacheWriter(const char* cacheName, uint32_t cacheVersion)
{
    return new WebStreamCacheWriter(cacheName != nullptr ? cacheName : "", cacheVersion);
}

WebStreamCacheWriter::WebStreamCacheWriter(const std::string& cacheName, uint32_t cacheVersion)
    : m_CacheName(cacheName), m_CacheVersion(cacheVersion)
{
    m_TemporaryFolder = GetWebStreamCacheStore().CreateTemporaryFolder();
    // A failed constructor still leaves an object; the error it carries is what stops Write and
    // Finish later.
    if (m_TemporaryFolder.empty())
    {
        SetError(kCacheWriteFileError);
        return;
    }
    SetFileFlags(m_TemporaryFolder, kFileFlagTemporary | kFileFlagDontIndex, kFileFlagTemporary | kFileFlagDontIndex);
    // The open file holds an exclusive flock, so IsPathInUse reports the folder as in use until
    // Finish or the destructor closes it.
    if (!m_LockFile.Open(JoinPath(m_TemporaryFolder, kLockFileName), kWritePermission))
        SetError(kCacheWriteFileError);
}

WebStreamCacheWriter::~WebStreamCacheWriter()
{
    // After a successful Finish the temporary path has been moved away or deleted. If deleting the
    // exchanged old entry failed there, the folder still exists and is tried again here.
    if (!m_TemporaryFolder.empty() && DirectoryExists(m_TemporaryFolder))
    {
        m_DataFile.Close();
        m_LockFile.Close();
        DeletePath(m_TemporaryFolder);
    }
}

void WebStreamCacheWriter::AddDirectoryEntry(const std::string& name, uint32_t startOffset, uint32_t endOffset)
{
    WebStreamDirectoryEntry entry;
    entry.name = name;
    entry.startOffset = startOffset;
    entry.endOffset = endOffset;
    m_Directory.push_back(std::move(entry));
}

bool WebStreamCacheWriter::CheckDirectory()
{
    // In data order without overlaps, every file is complete before the next one begins: one data
    // file is open at a time and no entry ever waits for another.
    std::set<std::string> names;
    uint32_t previousEnd = 0;
    for (const WebStreamDirectoryEntry& entry : m_Directory)
    {
        // Entries may touch but not cross: after one from 0 to 10, a start of 10 passes and a
        // start of 5 is refused. Names are compared in lower case because GetSystemPath finds
        // files without ASCII case, so "a.bin" and "A.bin" could end up as one file.
        if (!IsCachedBundleFileName(entry.name) || entry.startOffset > entry.endOffset || entry.startOffset < previousEnd ||
            !names.insert(ToLower(entry.name)).second)
        {
            SetError(kWebStreamDirectoryError);
            return false;
        }
        previousEnd = entry.endOffset;
    }
    // An empty file has no bytes that a delivery would bring.
    for (const WebStreamDirectoryEntry& entry : m_Directory)
    {
        if (entry.startOffset == entry.endOffset && !WriteBytesToFile("", 0, JoinPath(m_TemporaryFolder, entry.name)))
        {
            SetError(kCacheWriteFileError);
            return false;
        }
    }
    return true;
}

void WebStreamCacheWriter::Write(uint32_t count)
{
    if (GetError() != nullptr)
        return;
    const int64_t decoded = GetDecodedBytes();
    // Bytes beyond the declared size are ignored: with a size of 100 and 90 already decoded, a
    // count of 20 yields 10.
    const int64_t available = std::min<int64_t>(count, int64_t(GetUncompressedSize()) - decoded);
    if (available <= 0)
        return;
    if (!m_DirectoryRead)
    {
        // Set before the attempt, so the space test and the parse run once; Finish reads it to
        // learn whether any bytes arrived.
        m_DirectoryRead = true;
        WebStreamCacheStore& cache = GetWebStreamCacheStore();
        const int64_t freeSpace = cache.GetMaximumDiskSpace() - cache.GetUsedDiskSpace();
        // With a maximum of 100 and 90 used, a stream of 30 exceeds the free 10, and MakeRoom is
        // asked for the full 30, not the missing 20.
        if (int64_t(GetUncompressedSize()) > freeSpace && !cache.MakeRoom(GetUncompressedSize()))
        {
            SetError(kCacheNotEnoughSpaceError);
            return;
        }
        if (!ReadWebStreamDirectory(GetOutputBuffer(), size_t(available)) || !CheckDirectory())
            return;
    }

    const uint8_t* output = GetOutputBuffer();
    for (int i = 0; i < int(m_Directory.size()); i++)
    {
        const WebStreamDirectoryEntry& entry = m_Directory[i];
        const int64_t start = entry.startOffset;
        const int64_t end = entry.endOffset;
        // An entry from 120 to 180 and 50 bytes delivered at 100 give 20 and 80, so 30 bytes go to
        // file position 0. The next 50 bytes, at 150, give 0 and 30; these 30 bytes go to position
        // 30, complete the 60 and close the file.
        const int64_t relativeStart = std::max<int64_t>(0, start - decoded);
        const int64_t relativeEnd = std::max<int64_t>(0, end - decoded);
        if (relativeStart >= available || relativeEnd == 0)
            continue;

        if (i != m_CurrentEntry)
        {
            // The checked directory completes each file before the next begins.
            if (m_CurrentEntry != -1)
            {
                SetError(kWebStreamDirectoryError);
                return;
            }
            if (!m_DataFile.Open(JoinPath(m_TemporaryFolder, entry.name), kWritePermission))
            {
                SetError(kCacheWriteFileError);
                continue;
            }
            m_CurrentEntry = i;
            m_CurrentName = entry.name;
        }

        const int64_t length = std::min(available - relativeStart, relativeEnd - relativeStart);
        const int64_t filePosition = relativeStart + decoded - start;
        if (!m_DataFile.Write(filePosition, output + relativeStart, length))
        {
            SetError(kCacheWriteFileError);
            m_DataFile.Close();
            m_CurrentEntry = -1;
            m_CurrentName.clear();
            return;
        }
        m_BytesWritten += length;
        if (filePosition + length == end - start)
        {
            m_DataFile.Close();
            m_CurrentEntry = -1;
            m_CurrentName.clear();
        }
    }
}

bool WebStreamCacheWriter::MoveIntoPlace()
{
    std::string source, destination;
    if (!GetSystemPath(m_TemporaryFolder, source) || !GetSystemPath(m_FinalFolder, destination))
    {
        SetError(kCacheMoveError);
        return false;
    }
    if (DirectoryExists(m_FinalFolder))
    {
        // The new entry takes the old one's place in one step; the old one is left in the
        // temporary folder's place and deleted from there.
        if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0)
        {
            DeletePath(m_TemporaryFolder);
            return true;
        }
        // A file system without the exchange: the old entry goes first (unless it went meanwhile).
        if (errno != ENOENT && !DeletePath(m_FinalFolder))
        {
            SetError(kCacheRemoveExistingError);
            return false;
        }
    }
    // Reached when there was no final folder, when it vanished before the exchange, or after it
    // was deleted. rename cannot replace a folder that still has entries.
    if (rename(source.c_str(), destination.c_str()) != 0)
    {
        SetError(kCacheMoveError);
        return false;
    }
    return true;
}

void WebStreamCacheWriter::Finish()
{
    if (GetError() != nullptr)
        return;
    if (!m_DirectoryRead)
    {
        // Nothing was decoded: there is no directory to cache.
        SetError(kWebStreamDirectoryError);
        return;
    }
    WebStreamCacheStore& cache = GetWebStreamCacheStore();

    std::vector<std::string> names;
    names.reserve(m_Directory.size());
    for (const WebStreamDirectoryEntry& entry : m_Directory)
        names.push_back(entry.name);
    // Written while the folder is still temporary, so the entry reaches its final place together
    // with its info file.
    const int64_t infoBytes = cache.WriteInfoFile(m_TemporaryFolder, names);
    if (infoBytes == 0)
    {
        SetError(kCacheWriteHeaderError);
        return;
    }
    m_BytesWritten += infoBytes;

    m_FinalFolder = cache.GetFinalFolder(m_CacheName, m_CacheVersion);
    if (m_FinalFolder.empty())
    {
        SetError(kCacheMoveError);
        return;
    }

    m_DataFile.Close();
    m_LockFile.Close();
    // Whatever is in the folder at the move becomes part of the entry, so the lock file has to go
    // first.
    DeletePath(JoinPath(m_TemporaryFolder, kLockFileName));

    if (!MoveIntoPlace())
    {
        // GetFinalFolder has to stay empty after a failure; the temporary folder is left for the
        // destructor.
        m_FinalFolder.clear();
        return;
    }
    SyncFolder(RemoveLastPathPart(m_FinalFolder));
    SetFileFlags(m_FinalFolder, kFileFlagTemporary, 0);
    PrintLog("%s cached to %s\n", GetURLForLog(m_CacheName).c_str(), m_FinalFolder.c_str());
    cache.RegisterFolder(m_FinalFolder, m_BytesWritten);
    FreeDecoder();
}

// --- Hashes and URLs ---------------------------------------------------------------------------

std::string GenerateHash(const uint8_t* bytes, size_t count)
{
    // The first failing step logs and skips the rest, so all of them share one release of the
    // context and leave the result empty.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr)
    {
        PrintLog("GenerateHash: failed to acquire context, err=%lx\n", ERR_get_error());
        return std::string();
    }
    std::string result;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_DigestInit_ex(context, EVP_sha1(), nullptr) != 1)
        PrintLog("GenerateHash: failed to create hasher, err=%lx\n", ERR_get_error());
    else if (EVP_DigestUpdate(context, bytes, count) != 1)
        PrintLog("GenerateHash: failed to hash data, err=%lx\n", ERR_get_error());
    else if (EVP_DigestFinal_ex(context, digest, &digestSize) != 1)
        PrintLog("GenerateHash: failed to get hash value, err=%lx\n", ERR_get_error());
    else
    {
        result.reserve(digestSize * 2);
        for (unsigned int i = 0; i < digestSize; i++)
            result += Format("%02x", digest[i]);
    }
    EVP_MD_CTX_free(context);
    return result;
}

std::string GetURLForLog(const std::string& url)
{
    std::string result = url.substr(0, url.find_first_of("?#"));
    size_t scheme = result.find("://");
    size_t authorityStart = scheme == std::string::npos ? 0 : scheme + 3;
    size_t authorityEnd = result.find('/', authorityStart);
    size_t at = result.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
    if (scheme != std::string::npos && at != std::string::npos && at >= authorityStart)
        result.erase(authorityStart, at + 1 - authorityStart);
    return result;
}
