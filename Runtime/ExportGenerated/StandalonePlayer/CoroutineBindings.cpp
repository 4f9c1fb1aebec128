// KorvuEngine.Coroutine: the finaliser of a script's handle on a running coroutine.

#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Export/RegisterAllInternalCalls.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoManager.h"

namespace
{
// Runs on the finaliser thread; the first field holds the record (null for a wrapper the engine
// never filled).
void Coroutine_ReleaseCoroutine(MonoObject* self)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(kCommonClass_Coroutine) : nullptr;
    if (self == nullptr || klass == nullptr)
        return;
    void* record = nullptr;
    if (MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Ptr"))
        MonoEntryPoints.mono_field_get_value(self, field, &record);
    Coroutine::CleanupCoroutine(record);
}
}

void ExportCoroutineBindings()
{
    RegisterInternalCall("KorvuEngine.Coroutine::ReleaseCoroutine", &Coroutine_ReleaseCoroutine);
}
