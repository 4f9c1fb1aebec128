// KorvuEngine.Coroutine: the finaliser of a script's handle on a running coroutine.

#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.gen.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoManager.h"

// Runs on the finaliser thread; the first field holds the record (null for a wrapper the engine
// never filled). The field is cleared, so the object never reaches the record again.
void Coroutine_ReleaseCoroutine(MonoObject* self)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(kCommonClass_Coroutine) : nullptr;
    MonoClassField* field = klass != nullptr ? MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Ptr") : nullptr;
    if (self == nullptr || field == nullptr)
        return;
    void* record = nullptr;
    MonoEntryPoints.mono_field_get_value(self, field, &record);
    void* cleared = nullptr;
    MonoEntryPoints.mono_field_set_value(self, field, &cleared);
    Coroutine::CleanupCoroutine(record);
}
