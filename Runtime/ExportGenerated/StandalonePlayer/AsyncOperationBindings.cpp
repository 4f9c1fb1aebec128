// KorvuEngine.AsyncOperation: a script's view of a background operation. The first field of the
// managed object holds the operation and one reference to it.

#include "Runtime/ExportGenerated/StandalonePlayer/AsyncOperationBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
MonoClassField* RecordField()
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(kCommonClass_AsyncOperation) : nullptr;
    return klass != nullptr ? MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Ptr") : nullptr;
}

// The managed class calls the bodies only while it holds a record; a cleared one raises instead
// of being followed.
AsyncOperation& Record(MonoObject* self)
{
    AsyncOperation* operation = nullptr;
    MonoClassField* field = RecordField();
    if (self != nullptr && field != nullptr)
        MonoEntryPoints.mono_field_get_value(self, field, &operation);
    if (operation == nullptr)
        ThrowNullReferenceEmpty();
    return *operation;
}
}

// Runs on the finaliser thread too; the field is cleared first, so the reference goes back once.
void AsyncOperation_InternalDestroy(MonoObject* self)
{
    MonoClassField* field = RecordField();
    if (self == nullptr || field == nullptr)
        return;
    AsyncOperation* operation = nullptr;
    MonoEntryPoints.mono_field_get_value(self, field, &operation);
    AsyncOperation* cleared = nullptr;
    MonoEntryPoints.mono_field_set_value(self, field, &cleared);
    if (operation != nullptr)
        operation->Release();
}

ScriptingBool AsyncOperation_get_isDone(MonoObject* self)
{
    return Record(self).IsDone() ? 1 : 0;
}

float AsyncOperation_get_progress(MonoObject* self)
{
    return Record(self).GetProgress();
}

int32_t AsyncOperation_get_priority(MonoObject* self)
{
    return Record(self).GetPriority();
}

void AsyncOperation_set_priority(MonoObject* self, int32_t value)
{
    Record(self).SetPriority(value);
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/AsyncOperationRegistration.gen.h"
