#include "PlatformDependent/CommonWebPlugin/CachingManagerInterface.h"

#include <ctime>

#include "PlatformDependent/CommonWebPlugin/WebStreamCacheWriter.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

namespace
{
CachingManager* gInstalledCachingManager = nullptr;
}

bool DefaultCachingManager::MakeRoom(int64_t byteCount)
{
    Mutex::AutoLock lock(m_Lock);
    while (m_MaximumDiskSpace.load() - m_UsedDiskSpace.load() < byteCount && !m_Folders.empty())
    {
        DeletePath(m_Folders.front().first);
        m_UsedDiskSpace -= m_Folders.front().second;
        m_Folders.erase(m_Folders.begin());
    }
    return m_MaximumDiskSpace.load() - m_UsedDiskSpace.load() >= byteCount;
}

std::string DefaultCachingManager::CreateTemporaryFolder()
{
    std::string root;
    {
        Mutex::AutoLock lock(m_Lock);
        root = m_Root;
    }
    if (root.empty())
        return std::string();
    EngineGUID guid;
    guid.Generate();
    std::string folder = JoinPath(JoinPath(root, "Temp"), GUIDToString(guid));
    if (!CreateDirectoryRecursive(folder))
        return std::string();
    return folder;
}

int64_t DefaultCachingManager::WriteInfoFile(const std::string& folder, const std::vector<std::string>& fileNames)
{
    std::string text = Format("-1\n%lld\n%d\n", (long long)time(nullptr), int(fileNames.size()));
    for (const std::string& name : fileNames)
        text += name + "\n";
    std::string path = JoinPath(folder, "__info");
    if (!WriteBytesToFile(text.data(), int64_t(text.size()), path))
        return 0;
    SetFileFlags(path, 0, kFileFlagDontIndex);
    return int64_t(text.size());
}

std::string DefaultCachingManager::GetFinalFolder(const std::string& cacheName, uint32_t cacheVersion)
{
    std::string name = cacheName.substr(0, cacheName.find('?'));
    std::string folder = GenerateHash(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    if (cacheVersion != 0)
        folder += Format("@%u", cacheVersion);
    Mutex::AutoLock lock(m_Lock);
    return JoinPath(m_Root, folder);
}

void DefaultCachingManager::RegisterFolder(const std::string& folder, int64_t byteCount)
{
    Mutex::AutoLock lock(m_Lock);
    m_UsedDiskSpace += byteCount;
    m_Folders.emplace_back(folder, byteCount);
}

void DefaultCachingManager::SetCacheRoot(const std::string& root)
{
    Mutex::AutoLock lock(m_Lock);
    m_Root = root;
}

void DefaultCachingManager::ForgetFolders()
{
    Mutex::AutoLock lock(m_Lock);
    m_Folders.clear();
    m_UsedDiskSpace = 0;
}

DefaultCachingManager& GetDefaultCachingManager()
{
    static DefaultCachingManager manager;
    return manager;
}

CachingManager& GetCachingManager()
{
    return gInstalledCachingManager != nullptr ? *gInstalledCachingManager : GetDefaultCachingManager();
}

void SetCachingManager(CachingManager* manager)
{
    gInstalledCachingManager = manager;
}
