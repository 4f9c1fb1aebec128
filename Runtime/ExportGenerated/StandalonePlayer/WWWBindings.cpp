// KorvuEngine.WWW: a script's download. The managed object's m_Ptr holds the native download and
// one reference to it. Reading the data of a download that is not done logs an error and answers
// an empty result (file:// URLs wait for the rest instead); a cached download only answers its
// asset bundle.
//
// The module's registration is compiled at the end of this file; the download cache's bodies live
// in a file of their own and are called from it.

#include "Runtime/ExportGenerated/StandalonePlayer/UtilsBindings.gen.h"

#include <cstring>

#include "PlatformDependent/CommonWebPlugin/WebStreamCacheWriter.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Export/BindingHelpers.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/WWWBindingSupport.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

namespace
{
const char kCachedDataError[] = "WWWCached data can only be accessed using the assetBundle property!";
const char kNoPolicyError[] = "No valid crossdomain policy available to allow access";

MonoClassField* RecordField()
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(kCommonClass_WWW) : nullptr;
    return klass != nullptr ? MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Ptr") : nullptr;
}

void StoreRecord(MonoObject* self, WWW* download)
{
    if (MonoClassField* field = RecordField())
        MonoEntryPoints.mono_field_set_value(self, field, &download);
}

// The cached download answers only its asset bundle.
bool RefuseCachedData(WWW& download)
{
    if (download.GetType() != kWWWTypeCached)
        return false;
    ErrorString(kCachedDataError);
    return true;
}

void CheckSecurityPolicy(WWW& download)
{
    if (download.GetSecurityPolicy() != 1)
        RaiseSecurityException("%s", kNoPolicyError);
}

// A texture loaded from a download without permission may not be read back, nor may the screen.
void WithdrawReadingWithoutPolicy(WWW& download, Texture2D& texture)
{
    if (download.GetSecurityPolicy() == 1)
        return;
    texture.SetReadAllowed(false);
    SetScreenReadPermission(false);
}

AudioClip* NewAudioClip()
{
    AudioClip* clip = static_cast<AudioClip*>(Object::CreateByClassID(ClassID::AudioClip));
    if (clip == nullptr)
        RaiseKorvuException("Failed to create the audio clip");
    clip->Reset();
    clip->AfterLoad(kAfterLoadInstantiate);
    return clip;
}
} // namespace

WWW* GetWWWOfWrapper(MonoObject* self)
{
    MonoClassField* field = RecordField();
    WWW* download = nullptr;
    if (self != nullptr && field != nullptr)
        MonoEntryPoints.mono_field_get_value(self, field, &download);
    return download;
}

WWW& RequireWWWOfWrapper(MonoObject* self)
{
    WWW* download = GetWWWOfWrapper(self);
    if (download == nullptr)
        ThrowNullReference("WWW class has already been disposed.");
    return *download;
}

void AttachWWWToWrapper(MonoObject* self, WWW* download)
{
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    WWW* previous = GetWWWOfWrapper(self);
    if (download != nullptr)
        download->Retain();
    StoreRecord(self, download);
    if (previous != nullptr)
        previous->Release();
}

// Runs on the finaliser thread too (without a cancel): the field is cleared first, so the
// reference goes back once.
void WWW_DestroyWWW(MonoObject* self, ScriptingBool cancel)
{
    WWW* download = GetWWWOfWrapper(self);
    if (download == nullptr)
        return;
    StoreRecord(self, nullptr);
    if (cancel)
        download->Cancel();
    download->Release();
}

void WWW_InitWWW(MonoObject* self, MonoString* url, MonoArray* postData, MonoArray* iHeaders)
{
    const std::string address = RequireBindingString(url, "url");
    // Name, value pairs from the start; an odd last element has no value and is left out.
    WWWHeaders headers;
    std::span<MonoString*> pairs = BindingArrayElements<MonoString*>(iHeaders);
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        headers[BindingStringToUtf8(pairs[i])] = BindingStringToUtf8(pairs[i + 1]);
    std::span<uint8_t> body = BindingArrayElements<uint8_t>(postData);
    const uint8_t* bodyData = postData != nullptr ? body.data() : nullptr;
    // An empty array still counts as a body (and is refused as one); its elements may be null.
    static const uint8_t kEmpty = 0;
    if (postData != nullptr && body.empty())
        bodyData = &kEmpty;
    const int64_t length = postData != nullptr ? int64_t(body.size()) : -1;
    WWW* download = WWW::Create(address.c_str(), bodyData, length, headers);
    AttachWWWToWrapper(self, download);
}

MonoString* WWW_get_responseHeadersString(MonoObject* self)
{
    return BindingNewManagedStringFromStd(RequireWWWOfWrapper(self).GetResponseHeaders());
}

MonoArray* WWW_get_bytes(MonoObject* self)
{
    WWW& download = RequireWWWOfWrapper(self);
    if (RefuseCachedData(download))
        return nullptr;
    CheckSecurityPolicy(download);
    if (!download.HasDownloadedOrMayBlock())
        return CreateMonoArrayFromBuffer(nullptr, 0, RequireCommonClass(kCommonClass_Byte));
    const uint8_t* data = download.GetData();
    return CreateMonoArrayFromBuffer(data, download.GetSize(), RequireCommonClass(kCommonClass_Byte));
}

int32_t WWW_get_size(MonoObject* self)
{
    WWW& download = RequireWWWOfWrapper(self);
    if (!download.HasDownloadedOrMayBlock())
        return 0;
    // A managed int: sizes beyond it are reported as its largest value.
    return int32_t(std::min<size_t>(download.GetSize(), INT32_MAX));
}

MonoString* WWW_get_error(MonoObject* self)
{
    WWW* download = GetWWWOfWrapper(self);
    if (download == nullptr)
        return BindingNewManagedString("WWW request was cancelled");
    const char* error = download->GetError();
    return error != nullptr ? BindingNewManagedString(error) : nullptr;
}

MonoObject* WWW_get_texture(MonoObject* self)
{
    WWW& download = RequireWWWOfWrapper(self);
    if (RefuseCachedData(download))
        return nullptr;
    Texture2D* texture = CreateTexture2DObject(kAfterLoadInstantiate);
    if (download.HasDownloadedOrMayBlock())
    {
        const uint8_t* data = download.GetData();
        texture->LoadImage(data, download.GetSize(), 0);
        WithdrawReadingWithoutPolicy(download, *texture);
    }
    else
        texture->LoadImage(nullptr, 0, 0);
    return GetOrCreateManagedPeer(texture);
}

// The movie plays while the download arrives: it is parsed once enough of it is there.
MonoObject* WWW_get_movie(MonoObject* self)
{
    WWW& download = RequireWWWOfWrapper(self);
    if (RefuseCachedData(download))
        return nullptr;
    MovieTexture* movie = static_cast<MovieTexture*>(Object::CreateByClassID(ClassID::MovieTexture));
    if (movie == nullptr)
        RaiseKorvuException("Failed to create the movie texture");
    movie->Reset();
    movie->SetMovieStream(&download);
    DontDestroyOnLoadIfPlaying(movie);
    return GetOrCreateManagedPeer(movie);
}

MonoObject* WWW_GetAudioClip(MonoObject* self, ScriptingBool threeD, ScriptingBool stream)
{
    WWW& download = RequireWWWOfWrapper(self);
    if (RefuseCachedData(download))
        return nullptr;
    AudioClip* clip = NewAudioClip();
    clip->Set3D(threeD != 0);
    if (!clip->InitStream(&download, stream != 0))
    {
        Object::DeleteObject(clip);
        return nullptr;
    }
    return GetOrCreateManagedPeer(clip);
}

void WWW_LoadImageIntoTexture(MonoObject* self, MonoObject* tex)
{
    WWW& download = RequireWWWOfWrapper(self);
    if (RefuseCachedData(download) || !download.HasDownloadedOrMayBlock())
        return;
    Texture2D* texture = ResolveArgument<Texture2D>(tex);
    if (texture == nullptr)
        ThrowNullReferenceEmpty();
    const int format = texture->GetTextureFormat();
    const int compressMode = format >= 10 && format <= 12 ? 2 : 0;
    const uint8_t* data = download.GetData();
    texture->LoadImage(data, download.GetSize(), compressMode);
    WithdrawReadingWithoutPolicy(download, *texture);
}

ScriptingBool WWW_get_isDone(MonoObject* self)
{
    return ToScriptingBool(RequireWWWOfWrapper(self).IsDone());
}

MonoString* WWW_GetURL(MonoString* url)
{
    const std::string address = RequireBindingString(url, "url");
    WWW* download = WWW::Create(address.c_str(), nullptr, -1, WWWHeaders());
    download->Retain();
    std::string text;
    const bool readable = download->GetSecurityPolicy() == 1;
    if (readable && download->HasDownloadedOrMayBlock())
    {
        const char* data = reinterpret_cast<const char*>(download->GetData());
        const size_t size = download->GetSize();
        text.assign(data, data != nullptr ? strnlen(data, size) : 0);
    }
    // A transfer still running (the URL was not a file://) stops with the release.
    download->Release();
    if (!readable)
        RaiseSecurityException("%s", kNoPolicyError);
    MonoString* result = BindingNewManagedStringFromStd(text);
    return result != nullptr ? result : BindingNewManagedString("");
}

float WWW_get_progress(MonoObject* self)
{
    return RequireWWWOfWrapper(self).GetProgress();
}

float WWW_get_uploadProgress(MonoObject* self)
{
    return RequireWWWOfWrapper(self).GetUploadProgress();
}

void WWW_LoadKorvuWeb(MonoObject* self)
{
    WWW& download = RequireWWWOfWrapper(self);
    if (!download.HasDownloadedOrMayBlock())
        return;
    CheckSecurityPolicy(download);
    PrintLog("Requested loading korvu web file %s. This will only be loaded in the web player.\n",
             GetURLForLog(download.GetUrl()).c_str());
}

MonoObject* WWW_get_oggVorbis(MonoObject* self)
{
    if (GetFMODSoundTypeFromExtension("ogg") == FMOD_SOUND_TYPE_UNKNOWN)
    {
        ErrorString("Streaming of 'ogg' on this platform is not supported");
        return nullptr;
    }
    WWW& download = RequireWWWOfWrapper(self);
    if (RefuseCachedData(download) || !download.HasDownloadedOrMayBlock())
        return nullptr;
    const uint8_t* data = download.GetData();
    const size_t size = download.GetSize();
    AudioClip* clip = NewAudioClip();
    clip->SetName(GetLastPathPart(download.GetUrl()).c_str());
    DontDestroyOnLoadIfPlaying(clip);
    if (!clip->InitFromData(data, size, false, false, AudioClip::kDecompressOnLoad, false, FMOD_SOUND_TYPE_OGGVORBIS,
                            FMOD_SOUND_FORMAT_NONE))
    {
        Object::DeleteObject(clip);
        return nullptr;
    }
    return GetOrCreateManagedPeer(clip);
}

MonoString* WWW_get_url(MonoObject* self)
{
    return BindingNewManagedStringFromStd(RequireWWWOfWrapper(self).GetUrl());
}

MonoObject* WWW_get_assetBundle(MonoObject* self)
{
    return GetOrCreateManagedPeer(GetAssetBundleFromWWW(RequireWWWOfWrapper(self)));
}

int32_t WWW_get_threadPriority(MonoObject* self)
{
    return RequireWWWOfWrapper(self).GetThreadPriority();
}

void WWW_set_threadPriority(MonoObject* self, int32_t value)
{
    RequireWWWOfWrapper(self).SetThreadPriority(value);
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/UtilsRegistration.gen.h"
