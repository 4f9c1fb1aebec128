// KorvuEngine.TextAsset: the asset's content as text (up to the first zero byte) or as all of its
// bytes.

#include "Runtime/ExportGenerated/StandalonePlayer/TextAssetBindings.gen.h"
#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"

MonoString* TextAsset_get_text(MonoObject* self)
{
    TextAsset* asset = ResolveWrapperOrThrow<TextAsset>(self);
    // A C string: the text ends at the first zero byte.
    return BindingNewManagedString(asset->GetScript().c_str());
}

MonoArray* TextAsset_get_bytes(MonoObject* self)
{
    TextAsset* asset = ResolveWrapperOrThrow<TextAsset>(self);
    const std::string& bytes = asset->GetScript();
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* byteClass = manager != nullptr ? manager->GetCommonClass(kCommonClass_Byte) : nullptr;
    if (byteClass == nullptr)
        RaiseKorvuException("The scripting runtime is not running");
    return CreateMonoArrayFromBuffer(bytes.data(), bytes.size(), byteClass);
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/TextAssetRegistration.gen.h"
