/*
 * Drives a bundle request as a state machine without a thread of its own: Update makes one step
 * per call, and IsDone and BlockUntilDone are what call it. The pointers that are set form the
 * state, and Update looks at them in a fixed order: memory stream, cache load, download. A later
 * stage can therefore run while the download is still held, which keeps the received bytes at hand
 * in case the cache does not give the bundle back. Finish copies an error into m_Error, so that
 * the text outlives the download or cache load it came from.
 */
#include "Runtime/Misc/WWWCached.h"

#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "PlatformDependent/CommonWebPlugin/WebStreamCacheWriter.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
const char kDataRefused[] = "WWWCached data can only be accessed using the assetBundle property!";
// Blocking waits look again this often.
constexpr double kBlockingPollSeconds = 0.05;
} // namespace

WWWCached::WWWCached(CachingManager& manager, const std::string& url, int version) : m_Manager(manager), m_Url(url)
{
    m_CacheVersion = version;
    if (m_Manager.IsEnabled())
        m_CacheLoad = m_Manager.LoadCachedAssetBundle(m_Url, version);
    else
        StartDownload(false);
}

WWWCached::~WWWCached()
{
    // This object owns one reference on each of the three; a download still running is stopped by
    // its last release.
    ReleaseCacheLoad();
    ReleaseDownload();
    if (m_MemoryStream != nullptr)
        m_MemoryStream->Release();
}

void WWWCached::Retain()
{
    m_ReferenceCount.fetch_add(1);
}

void WWWCached::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // An object that was never retained has 0 here and is deleted too.
    if (m_ReferenceCount.fetch_sub(1) <= 1)
        delete this;
}

const uint8_t* WWWCached::GetData()
{
    ErrorString(kDataRefused);
    return nullptr;
}

const uint8_t* WWWCached::GetPartialData() const
{
    ErrorString(kDataRefused);
    return nullptr;
}

size_t WWWCached::GetSize()
{
    ErrorString(kDataRefused);
    return 0;
}

size_t WWWCached::GetPartialSize() const
{
    ErrorString(kDataRefused);
    return 0;
}

double WWWCached::GetETA() const
{
    // Once the bytes are received or the cache load has a bundle, no transfer time is left, even
    // if Update has not yet noticed.
    if (m_LoadingAfterDownload || (m_CacheLoad != nullptr && m_CacheLoad->GetAssetBundleInstanceID() != 0))
        return 0.0;
    return m_Download != nullptr ? m_Download->GetETA() : 0.0;
}

float WWWCached::GetProgress() const
{
    if (m_LoadingAfterDownload || (m_CacheLoad != nullptr && m_CacheLoad->GetAssetBundleInstanceID() != 0))
        return 1.0f;
    if (m_Download != nullptr)
        return m_Download->GetProgress();
    return m_MemoryStream != nullptr ? m_MemoryStream->GetProgress() : 0.0f;
}

const char* WWWCached::GetError()
{
    // The object's own error goes first: by the time it is set, the download it may have come from
    // is usually released.
    if (!m_Error.empty())
        return m_Error.c_str();
    return m_Download != nullptr ? m_Download->GetError() : nullptr;
}

bool WWWCached::HasDownloadedOrMayBlock()
{
    if (const char* error = GetError())
    {
        ErrorStringMsg("You are trying to load data from a www stream which had the following error when "
                       "downloading.\n%s",
                       error);
        return false;
    }
    // Without a download the bundle comes from the cache or from memory, and GetCachedAssetBundle
    // waits for either.
    return m_Download != nullptr ? m_Download->HasDownloadedOrMayBlock() : true;
}

void WWWCached::SetThreadPriority(int priority)
{
    if (m_Download != nullptr)
        m_Download->SetThreadPriority(priority);
}

bool WWWCached::IsDone() const
{
    // Polling is what moves the object along.
    return const_cast<WWWCached*>(this)->Update();
}

bool WWWCached::Update()
{
    // After an error, a cancel or a bundle from the cache the state no longer moves.
    if (m_Finished)
        return true;

    if (m_MemoryStream != nullptr)
    {
        // Success does not set m_Finished: each later call comes back here and finds the stream
        // complete again.
        if (!m_MemoryStream->IsComplete())
            return false;
        if (const char* error = m_MemoryStream->GetError())
            Finish(Format("%s URL: %s", error, GetURLForLog(m_Url).c_str()).substr(0, 255));
        return true;
    }

    if (m_CacheLoad != nullptr)
    {
        if (!m_CacheLoad->IsDone())
            return false;
        if (AssetBundle* bundle = m_CacheLoad->GetAssetBundle())
        {
            if (!bundle->HasNoScriptCompatibilityInfo() &&
                !CheckAssetBundleScriptCompatibility(bundle->m_ScriptCompatibility.data(),
                                                     bundle->m_ScriptCompatibility.size()))
            {
                // Left loaded, its files would block every later load of the bundle.
                UnloadAssetBundle(*bundle, true);
                Finish(Format("The asset bundle '%s' couldn't be loaded because it references scripts that are not "
                              "compatible with the currently loaded ones. Rebuild the AssetBundle to fix this error.",
                              GetURLForLog(m_Url).c_str()));
            }
            // Reached with a usable bundle as well as after the script check failed; m_Error tells
            // the two apart. The caching download's bytes are no longer needed as a fallback.
            m_Finished = true;
            ReleaseDownload();
            return true;
        }
        if (m_CacheLoad->HasNameConflict())
        {
            // The text is copied before the operation that supplied it is released. A name
            // conflict ends the request: downloading the same bundle again would not remove it.
            Finish(m_CacheLoad->GetError());
            ReleaseCacheLoad();
            ReleaseDownload();
            return true;
        }
        // Released first, since a cache load that is still set would keep Update in this branch
        // and hide the download started below.
        ReleaseCacheLoad();
        if (m_LoadingAfterDownload)
        {
            // The bundle did not come back from the cache: the bytes at hand serve instead.
            const bool fromMemory = StartMemoryStream();
            ReleaseDownload();
            if (!fromMemory)
                StartDownload(false);
        }
        else
        {
            // A cache still being measured is not written to.
            StartDownload(m_Manager.IsReady());
        }
        return false;
    }

    if (m_Download != nullptr)
    {
        if (!m_Download->IsDone())
        {
            // A cache that cannot take the bundle fails the caching stream while the transfer still
            // runs: the bundle is downloaded again without caching instead.
            WebStream* stream = m_Download->GetWebStream();
            if (m_DownloadCaches && stream != nullptr && stream->GetError() != nullptr)
            {
                // StartDownload releases the cancelled transfer and clears m_DownloadCaches, so
                // this restart cannot happen a second time.
                m_Download->Cancel();
                StartDownload(false);
            }
            return false;
        }
        const char* error = m_Download->GetError();
        // The download stays held, because GetCachedAssetBundle takes the bundle from its web
        // stream. m_Finished stays false, and each later call asks the download again.
        if (error == nullptr && !m_DownloadCaches)
            return true; // the bundle comes from the download's own web stream
        if (error == nullptr)
        {
            // The flag makes progress and time left report a finished transfer, and tells the
            // cache branch above to fall back to the bytes in memory, not to a new transfer.
            // m_Download is kept for that reason.
            m_LoadingAfterDownload = true;
            PrintLog("loading from cache: %s\n", GetURLForLog(m_Url).c_str());
            m_CacheLoad = m_Manager.LoadCachedAssetBundle(m_Url, m_CacheVersion);
            return false;
        }
        // A bundle that could not be written into the cache was still received whole.
        WebStream* stream = m_Download->GetWebStream();
        if (m_DownloadCaches && stream != nullptr && stream->GetError() != nullptr && StartMemoryStream())
        {
            ReleaseDownload();
            return false;
        }
        // The error points into the download's own buffer, so it has to be copied before the
        // release.
        Finish(error);
        ReleaseDownload();
        return true;
    }
    return false;
}

void WWWCached::StartDownload(bool cacheStream)
{
    // At most one download is held at a time; this also resets m_DownloadCaches, which is why the
    // flag is set last.
    ReleaseDownload();
    PrintLog("starting www download: %s\n", GetURLForLog(m_Url).c_str());
    // Create hands the transfer over without a reference, so the Retain below takes the first one.
    // A refused transfer comes back as well, and Update finds it done with its error.
    m_Download = WWW::Create(m_Url.c_str(), nullptr, -1, WWWHeaders(), cacheStream, m_CacheVersion);
    m_Download->Retain();
    m_Download->SetThreadPriority(GetThreadPriority());
    m_DownloadCaches = cacheStream;
}

bool WWWCached::StartMemoryStream()
{
    if (m_Download == nullptr)
        return false;
    // The download is done, so the data no longer changes; the lock keeps that so all the same.
    m_Download->LockPartialData();
    const uint8_t* data = m_Download->GetPartialData();
    const size_t size = m_Download->GetPartialSize();
    // An empty body cannot hold a bundle: no stream is made, and the caller chooses another way.
    const bool started = data != nullptr && size != 0;
    if (started)
    {
        // A null URL makes a stream that does not write into the cache, the step that has just
        // failed. All bytes go in at once, marked as final.
        m_MemoryStream = new WebStream(nullptr, 0);
        m_MemoryStream->GetThread().SetPriority(GetThreadPriority());
        m_MemoryStream->Retain();
        m_MemoryStream->AddData(data, size, true);
    }
    m_Download->UnlockPartialData();
    return started;
}

void WWWCached::ReleaseDownload()
{
    if (m_Download != nullptr)
        m_Download->Release();
    m_Download = nullptr;
    m_DownloadCaches = false;
}

void WWWCached::ReleaseCacheLoad()
{
    if (m_CacheLoad != nullptr)
        m_CacheLoad->Release();
    m_CacheLoad = nullptr;
}

void WWWCached::Finish(const std::string& error)
{
    m_Error = error;
    m_Finished = true;
}

void WWWCached::BlockUntilDone()
{
    // Each round waits for whichever stage is current and then lets Update move on. A request may
    // pass through several: a cache miss, then the caching download, then the load from the cache.
    while (!Update())
    {
        if (m_Download != nullptr)
            m_Download->BlockUntilDone();
        if (m_MemoryStream != nullptr && Thread::IsMainThread())
            m_MemoryStream->WaitForDecompressionAndUpdate();
        // The cache load advances through the preload manager, so sleeping alone might never see
        // it finish.
        if (m_CacheLoad != nullptr)
            GetPreloadManager().UpdateLoading();
        if (Update())
            return;
        Thread::Sleep(kBlockingPollSeconds);
    }
}

void WWWCached::Cancel()
{
    if (m_Download != nullptr)
        m_Download->Cancel();
    // A bundle already handed out belongs to the caller and stays loaded. Otherwise the load is
    // driven to its end first, because a bundle can only be unloaded once it exists.
    if (m_CacheLoad != nullptr && !m_BundleHandedOut)
    {
        while (!m_CacheLoad->IsDone())
        {
            GetPreloadManager().UpdateLoading();
            if (!m_CacheLoad->IsDone())
                Thread::Sleep(kBlockingPollSeconds);
        }
        if (AssetBundle* bundle = m_CacheLoad->GetAssetBundle())
            UnloadAssetBundle(*bundle, true);
    }
    // Update returns true from now on, so no further stage starts after a cancel.
    m_Finished = true;
}

AssetBundle* WWWCached::GetCachedAssetBundle()
{
    BlockUntilDone();
    // Only a plain download's stream yields the bundle directly. A caching download has
    // m_DownloadCaches set, and its bundle comes from the cache load or the memory stream.
    if (m_Download != nullptr && !m_DownloadCaches)
        return GetAssetBundleFromWWW(*m_Download);
    if (m_MemoryStream != nullptr)
        return m_MemoryStream->GetError() == nullptr ? LoadAssetBundle(m_MemoryStream, m_Url) : nullptr;
    if (m_CacheLoad != nullptr)
    {
        // From here on Cancel leaves the bundle loaded.
        m_BundleHandedOut = true;
        return m_CacheLoad->GetAssetBundle();
    }
    return nullptr;
}
