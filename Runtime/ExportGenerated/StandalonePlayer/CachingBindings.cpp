// KorvuEngine.Caching (the download cache of asset bundles), the cached download's constructor of
// KorvuEngine.WWW, and KorvuEngine.KorvuLogWriter. The Utils module's registration is compiled with
// the download's bodies (WWWBindings.cpp), which call these.

#include "Runtime/ExportGenerated/StandalonePlayer/CachingRecords.h"
#include "Runtime/ExportGenerated/StandalonePlayer/UtilsBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/WWWBindingSupport.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/WWWCached.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// A name with a NUL would otherwise reach the cache cut short, naming another cache.
bool HasNulCharacter(MonoString* text)
{
    // The length comes from the managed string itself and not from a terminator, so the loop looks
    // past an embedded NUL. For "ab", NUL, "cd" the length is 5 and the test succeeds at i = 2. A
    // null units pointer ends the loop before the first read and counts as no NUL.
    int length = 0;
    const uint16_t* units = ManagedStringUtf16(text, length);
    for (int i = 0; units != nullptr && i < length; i++)
    {
        if (units[i] == 0)
            return true;
    }
    return false;
}
} // namespace

void WWW__ctor(MonoObject* self, MonoString* url, int32_t version)
{
    // The URL is converted and the download constructed before the attach call runs, and self is
    // handed on without a check here.
    AttachWWWToWrapper(self, new WWWCached(GetCachingManager(), BindingStringToUtf8(url), version));
}

ScriptingBool Caching_CleanCache()
{
    return ToScriptingBool(GetCachingManager().CleanCache());
}

ScriptingBool Caching_CleanNamedCache(MonoString* name)
{
    // Refused by the name test like any other name that is not a plain folder name.
    const std::string utf8 = HasNulCharacter(name) ? std::string("\0", 1) : BindingStringToUtf8(name);
    // The explicit length 1 keeps the NUL as a real character in the string. Built from a plain C
    // string it would end at the NUL and come out empty.
    return ToScriptingBool(GetCachingManager().DeleteCacheFolder(utf8));
}

ScriptingBool Caching_DeleteFromCache(MonoString* url)
{
    return ToScriptingBool(false);
}

int32_t Caching_GetVersionFromCache(MonoString* url)
{
    return -1;
}

ScriptingBool Caching_IsVersionCached(MonoString* url, int32_t version)
{
    return ToScriptingBool(GetCachingManager().IsVersionCached(BindingStringToUtf8(url), version));
}

ScriptingBool Caching_MarkAsUsed(MonoString* url, int32_t version)
{
    return ToScriptingBool(GetCachingManager().MarkAsUsed(BindingStringToUtf8(url), version));
}

MonoArray* Caching_get_index()
{
    // Held in a local vector, so the array length and the loop below work from the same list.
    const std::vector<CacheIndexEntry> index = GetCachingManager().GetCacheIndex();
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* recordClass = manager != nullptr ? manager->GetEngineClass("CacheIndex") : nullptr;
    // Covers both a missing manager and a class that was not found, and raises before an array is
    // created.
    if (recordClass == nullptr)
        RaiseKorvuException("The scripting runtime is not running");
    MonoArray* array = NewManagedArray(recordClass, index.size());
    for (size_t i = 0; i < index.size(); i++)
    {
        // The initializers follow the field order of CacheIndexRecord, so expirationTime lands in
        // expires. Reordering the record's two 64-bit fields would still compile and would swap
        // the values.
        CacheIndexRecord record{BindingNewManagedStringFromStd(index[i].name), index[i].bytesUsed,
                                index[i].expirationTime};
        SetManagedArrayStructElement(array, i, &record);
    }
    return array;
}

int64_t Caching_get_spaceFree()
{
    return GetCachingManager().GetSpaceFree();
}

int64_t Caching_get_maximumAvailableDiskSpace()
{
    return GetCachingManager().GetMaximumDiskSpace();
}

void Caching_set_maximumAvailableDiskSpace(int64_t value)
{
    GetCachingManager().SetMaximumDiskSpace(value);
}

int64_t Caching_get_spaceOccupied()
{
    return GetCachingManager().GetSpaceOccupied();
}

int64_t Caching_get_spaceAvailable()
{
    // Forwards to the other getter, so spaceAvailable and spaceFree give scripts the same figure.
    return Caching_get_spaceFree();
}

int64_t Caching_get_spaceUsed()
{
    return Caching_get_spaceOccupied();
}

int32_t Caching_get_expirationDelay()
{
    return GetCachingManager().GetExpirationDelay();
}

void Caching_set_expirationDelay(int32_t value)
{
    GetCachingManager().SetExpirationDelay(value);
}

ScriptingBool Caching_get_enabled()
{
    return ToScriptingBool(GetCachingManager().IsEnabled());
}

void Caching_set_enabled(ScriptingBool value)
{
    GetCachingManager().SetEnabled(value != 0);
}

ScriptingBool Caching_get_ready()
{
    return ToScriptingBool(GetCachingManager().IsReady());
}

void KorvuLogWriter_WriteStringToKorvuLog(MonoString* s)
{
    // A null string writes nothing, not even the newline.
    if (s == nullptr)
        return;
    // The text is an argument and not the format, so percent signs from a script print as they
    // are. Since %s stops at a NUL, text after an embedded one is not printed.
    PrintLog("%s\n", BindingStringToUtf8(s).c_str());
}
