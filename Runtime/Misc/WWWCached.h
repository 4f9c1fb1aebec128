#pragma once
// WWWCached: the download that loads an asset bundle from the download cache or downloads it. A
// bundle already in the cache (same URL and version) is loaded from disk; otherwise it is downloaded
// with a caching download, whose web stream writes it into the cache, and then loaded from there.
// With caching off, or a cache still being measured, it is a plain download. Its only result is the
// bundle: data, size and partial data are refused.
//
// A caching download whose stream fails (the cache cannot take the bundle) while the transfer still
// runs is cancelled and the bundle downloaded again without caching. One whose bundle could not be
// written into, or read back from, the cache once the transfer had ended is not downloaded again:
// its bytes, still in memory, are decompressed as a plain web stream.
//
// Threads: the main thread drives it (IsDone moves it along, as the managed side polls); the
// downloads run on their own threads and the cache loads on the loading thread.

#include <atomic>
#include <string>

#include "Runtime/Misc/WWW.h"

class CachingManager;
class LoadCachedAssetBundleOperation;

class WWWCached : public WWW
{
public:
    // Queues the cache lookup when caching is enabled, else starts a plain download.
    WWWCached(CachingManager& manager, const std::string& url, int version);
    ~WWWCached() override;

    void Retain() override;
    void Release() override;
    // Refused with a logged error: the bundle is the only result.
    const uint8_t* GetData() override;
    const uint8_t* GetPartialData() const override;
    size_t GetSize() override;
    size_t GetPartialSize() const override;
    double GetETA() const override;
    void LockPartialData() override {}
    void UnlockPartialData() override {}
    // Cancels the current download; a bundle loaded from the cache that no caller took is unloaded.
    void Cancel() override;
    bool IsDone() const override;
    float GetProgress() const override;
    float GetUploadProgress() const override { return 0.0f; }
    const char* GetError() override;
    std::string GetUrl() const override { return m_Url; }
    bool HasDownloadedOrMayBlock() override;
    void BlockUntilDone() override;
    WWWType GetType() const override { return kWWWTypeCached; }
    WebStream* GetWebStream() const override { return nullptr; }
    // Only the current download takes it; the priority reported stays the default.
    void SetThreadPriority(int priority) override;
    // Waits until done; the bundle, null when there is none.
    AssetBundle* GetCachedAssetBundle() override;

private:
    // One step of the state machine; whether the object is done.
    bool Update();
    void StartDownload(bool cacheStream);
    // Decompresses the caching download's bytes as a plain stream; false when there are none.
    bool StartMemoryStream();
    void ReleaseDownload();
    void ReleaseCacheLoad();
    void Finish(const std::string& error);

    CachingManager& m_Manager;
    std::string m_Url;
    std::atomic<int> m_ReferenceCount{0};
    bool m_LoadingAfterDownload = false;
    bool m_Finished = false;
    WWW* m_Download = nullptr;
    bool m_DownloadCaches = false; // the current download writes into the cache
    WebStream* m_MemoryStream = nullptr;
    std::string m_Error;
    LoadCachedAssetBundleOperation* m_CacheLoad = nullptr;
    bool m_BundleHandedOut = false;
};
