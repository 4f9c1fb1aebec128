/*
 * Hands out the store for web-stream caching: the installed one, held in an atomic pointer, or the
 * caching manager while that is null.
 */
#include "PlatformDependent/CommonWebPlugin/CachingManagerInterface.h"

#include <atomic>

#include "Runtime/Misc/CachingManager.h"

namespace
{
std::atomic<WebStreamCacheStore*> gInstalledStore{nullptr};
}

WebStreamCacheStore& GetWebStreamCacheStore()
{
    WebStreamCacheStore* store = gInstalledStore.load();
    return store != nullptr ? *store : GetCachingManager();
}

void SetWebStreamCacheStore(WebStreamCacheStore* store)
{
    gInstalledStore.store(store);
}
