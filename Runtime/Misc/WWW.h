#pragma once
// WWW: the engine's download object, an abstract reference-counted interface. A download fetches
// one URL on a thread of its own and keeps every received byte in one growing buffer; readers of
// the data received so far take the partial-data lock around every read. When the first bytes are
// a web stream, the data is handed to a WebStream as it arrives, so that an asset bundle
// decompresses (and, for a caching download, is written into the download cache) while the
// transfer still runs.
//
// WWW::Create makes the transfer (over libcurl, WWWCurl.cpp); the cached download implements the
// same interface over one or two such transfers. An audio clip may play the download while it
// arrives and is then recorded here as the download's clip.
//
// Threads: the transfer thread writes the data, the header text, the progress and the result; the
// main thread reads them. Progress, the time estimate and the done state are read without a lock.
// Retain and Release may come from any thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "Runtime/BaseClasses/InstanceID.h"

class AssetBundle;
class AudioClip;
class Object;
class WebStream;

enum WWWType
{
    kWWWTypeDirect = 0,
    kWWWTypeCached = 2,
};

// Request header name -> value, ordered by plain byte comparison of the names: the headers go out
// sorted by name.
typedef std::map<std::string, std::string> WWWHeaders;

// Engine thread priorities (Thread::SetPriority) a download and its web stream run at.
enum
{
    kWWWDefaultThreadPriority = 2,
};

class WWW
{
public:
    // A new transfer of url, already running (or refused: then done at once with its error). The
    // caller takes the first reference with Retain. postLength -1 means no body; a body without
    // headers, a body with headers and a request without a body and without headers are accepted,
    // the rest is refused (see WWWCurl.cpp). With cacheStream set, a web stream that arrives is
    // written into the download cache under (url, cacheVersion).
    static WWW* Create(const char* url, const void* postData, int64_t postLength, const WWWHeaders& headers,
                       bool cacheStream = false, int cacheVersion = 0);

    WWW() = default;
    WWW(const WWW&) = delete;
    WWW& operator=(const WWW&) = delete;
    virtual ~WWW();

    virtual void Retain() = 0;
    // The last release destroys the object: a transfer still running is stopped, not waited for.
    virtual void Release() = 0;
    // Waits until the download is done, then the data.
    virtual const uint8_t* GetData() = 0;
    // The data received so far, without waiting (under the partial-data lock).
    virtual const uint8_t* GetPartialData() const = 0;
    virtual size_t GetSize() = 0;
    virtual size_t GetPartialSize() const = 0;
    // Seconds left by the current rate; 0 once done.
    virtual double GetETA() const = 0;
    virtual void LockPartialData() = 0;
    virtual void UnlockPartialData() = 0;
    // Stops a running transfer, which then ends with a failure; a finished one keeps its result.
    virtual void Cancel() = 0;
    virtual bool IsDone() const = 0;
    // Download progress from 0 to 1; exactly 1 once the download is complete.
    virtual float GetProgress() const = 0;
    virtual float GetUploadProgress() const = 0;
    // The error text or null.
    virtual const char* GetError() = 0;
    virtual std::string GetUrl() const = 0;
    virtual std::string GetResponseHeaders() { return m_ResponseHeaders; }
    // True when the data may be read now: the download is done, or it is a file:// URL (reading
    // waits for the rest). Otherwise false, with the download's error or the "not completed" error
    // logged.
    virtual bool HasDownloadedOrMayBlock() = 0;
    // Waits for the transfer to end, then for its web stream's decompression.
    virtual void BlockUntilDone() = 0;
    // This player has no cross-domain policy source: every download may be read.
    virtual int GetSecurityPolicy() const { return 1; }
    virtual WWWType GetType() const = 0;
    virtual WebStream* GetWebStream() const { return m_WebStream.load(std::memory_order_acquire); }
    // Stores the priority and applies it to the web stream's decompression thread (a transfer
    // also to its own thread).
    virtual void SetThreadPriority(int priority);
    int GetThreadPriority() const { return m_ThreadPriority.load(std::memory_order_relaxed); }

    // A cached download's asset bundle (its only result); null for other downloads, whose bundle
    // comes from their web stream.
    virtual AssetBundle* GetCachedAssetBundle() { return nullptr; }

    // Calls function(object, userData) on the main thread, in the first after-update pass in which
    // the download is done (checked once per frame), then cleanup(userData). The download is
    // retained until then. Cancelling the object's delayed calls (or the object going away) runs
    // only the clean-up. object may be null.
    typedef void DoneFunction(Object* object, void* userData);
    typedef void CleanupFunction(void* userData);
    void CallWhenDone(DoneFunction* function, Object* object, void* userData, CleanupFunction* cleanup);
    // Cancels the object's waiting calls of function (those whose user data the predicate accepts,
    // when one is given); their clean-up runs, the function does not.
    typedef bool CancelPredicate(void* userData, void* cancelData);
    static void CancelCallsWhenDone(InstanceID object, DoneFunction* function, CancelPredicate* predicate = nullptr,
                                    void* cancelData = nullptr);

    bool GetCacheStream() const { return m_CacheStream; }
    int GetCacheVersion() const { return m_CacheVersion; }

    // The clip that plays from the download: set when it starts, cleared when it is destroyed.
    AudioClip* GetAudioClip() const { return m_AudioClip; }
    void SetAudioClip(AudioClip* clip) { m_AudioClip = clip; }

protected:
    // Written by the transfer thread (once), read by any thread.
    std::atomic<WebStream*> m_WebStream{nullptr};
    std::atomic<int> m_ThreadPriority{kWWWDefaultThreadPriority};
    // With m_CacheStream a web stream writes its bundle into the download cache under this version.
    bool m_CacheStream = false;
    int m_CacheVersion = 0;
    std::string m_ResponseHeaders;
    AudioClip* m_AudioClip = nullptr;
};

// The download's asset bundle (the assetBundle property): a cached download's bundle, else the
// bundle of the web stream it received; null (logged) when the download failed, is not finished
// (other than a file:// one) or was not a web stream.
AssetBundle* GetAssetBundleFromWWW(WWW& download);
