/*
 * Lets callers wait for a download without blocking, and passes downloads on to the asset bundle
 * code. CallWhenDone queues a WaitingCall with the delayed call manager, and CheckWaitingCall
 * polls it. When the download is done, the caller's function runs and then its cleanup; when the
 * call is cancelled instead, ReleaseWaitingCall does the cleanup alone.
 */
#include "Runtime/Misc/WWW.h"

#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/Misc/AssetBundleUtility.h"

namespace
{
// One pending CallWhenDone: holds a reference to the download until it is released.
struct WaitingCall
{
    WWW* download;
    WWW::DoneFunction* function;
    void* userData;
    WWW::CleanupFunction* cleanup;
};

// The null tests matter after CheckWaitingCall has taken over the download and the cleanup: then
// only the record itself is left to delete.
void ReleaseWaitingCall(void* userData)
{
    WaitingCall* call = static_cast<WaitingCall*>(userData);
    if (call->download != nullptr)
        call->download->Release();
    if (call->cleanup != nullptr)
        call->cleanup(call->userData);
    delete call;
}

// Compares record addresses, so other waits on the same object stay queued.
bool IsWaitingCall(void* userData, void* cancelData)
{
    return userData == cancelData;
}

struct CancelFilter
{
    WWW::DoneFunction* function;
    WWW::CancelPredicate* predicate;
    void* cancelData;
};

// A null predicate matches every wait for that function. A given predicate sees the caller's own
// user data, not the WaitingCall.
bool MatchesCancelFilter(void* userData, void* cancelData)
{
    const WaitingCall* call = static_cast<const WaitingCall*>(userData);
    const CancelFilter* filter = static_cast<const CancelFilter*>(cancelData);
    if (call->function != filter->function)
        return false;
    return filter->predicate == nullptr || filter->predicate(call->userData, filter->cancelData);
}

// Repeats every frame until the download is done.
void CheckWaitingCall(Object* object, void* userData)
{
    WaitingCall* call = static_cast<WaitingCall*>(userData);
    if (call->download != nullptr && !call->download->IsDone())
        return;
    // The record leaves the queue before the function runs: the function may stop the object's
    // coroutines or wait on another download, and neither may meet this record again.
    WaitingCall taken = *call;
    // The copy now owns the reference and the cleanup. With these fields null, releasing the
    // record cannot free either before the function has used them.
    call->download = nullptr;
    call->cleanup = nullptr;
    if (DelayedCallManager* manager = GetDelayedCallManager())
        manager->CancelDelayedCalls(object != nullptr ? object->GetInstanceID() : 0, &CheckWaitingCall,
                                    &IsWaitingCall, call);
    // Only the copy is used from here on, as the record may be gone. The download is released
    // last, so it outlives both calls.
    taken.function(object, taken.userData);
    if (taken.cleanup != nullptr)
        taken.cleanup(taken.userData);
    if (taken.download != nullptr)
        taken.download->Release();
}

// GetAssetBundleFromDownload's view of a download.
class WWWBundleSource : public AssetBundleDownload
{
public:
    explicit WWWBundleSource(WWW& download) : m_Download(download) {}
    bool IsReadyForUse() override { return m_Download.HasDownloadedOrMayBlock(); }
    void WaitForCompletion() override { m_Download.BlockUntilDone(); }
    int GetKind() override { return m_Download.GetType(); }
    std::string GetURL() override { return m_Download.GetUrl(); }
    WebStream* GetWebStream() override { return m_Download.GetWebStream(); }
    AssetBundle* GetCachedAssetBundle() override { return m_Download.GetCachedAssetBundle(); }

private:
    WWW& m_Download;
};
} // namespace

WWW::~WWW()
{
    // The exchange leaves null behind in one step, so the stream is released only once.
    if (WebStream* stream = m_WebStream.exchange(nullptr))
        stream->Release();
}

void WWW::SetThreadPriority(int priority)
{
    // Stored first, so the value is kept even when there is no stream yet.
    m_ThreadPriority.store(priority, std::memory_order_relaxed);
    if (WebStream* stream = GetWebStream())
        stream->GetThread().SetPriority(priority);
}

void WWW::CallWhenDone(DoneFunction* function, Object* object, void* userData, CleanupFunction* cleanup)
{
    DelayedCallManager* manager = GetDelayedCallManager();
    // The function is not called in this case, but the user data is still cleaned up and no
    // reference is taken.
    if (manager == nullptr || function == nullptr)
    {
        if (cleanup != nullptr)
            cleanup(userData);
        return;
    }
    Retain();
    WaitingCall* call = new WaitingCall{this, function, userData, cleanup};
    PPtr<Object> target;
    target.SetObject(object);
    // A negative repeat rate keeps the check due; the next-frame flag lets it run once a frame.
    manager->AddDelayedCall(&CheckWaitingCall, target, 0.0f, call, -1.0f, &ReleaseWaitingCall,
                            DelayedCallManager::kRunDynamicFrameRate | DelayedCallManager::kWaitForNextFrame);
}

void WWW::CancelCallsWhenDone(InstanceID object, DoneFunction* function, CancelPredicate* predicate, void* cancelData)
{
    DelayedCallManager* manager = GetDelayedCallManager();
    if (manager == nullptr)
        return;
    // Every wait is queued under CheckWaitingCall, so the caller's function has to be compared
    // inside the record.
    CancelFilter filter{function, predicate, cancelData};
    manager->CancelDelayedCalls(object, &CheckWaitingCall, &MatchesCancelFilter, &filter);
}

AssetBundle* GetAssetBundleFromWWW(WWW& download)
{
    WWWBundleSource source(download);
    return GetAssetBundleFromDownload(source);
}
