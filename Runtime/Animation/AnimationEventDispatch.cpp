// Calling an animation event: the named method on every script of the animated game object, with
// the one argument its parameter list asks for.

#include "Runtime/Animation/Animation.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Stores the record's address and the source number in the managed object's fields, which are
// found by name; a field the class lacks is skipped. Mono takes the address of a value to store,
// hence the pointer to the pointer.
void SetManagedEventRecord(MonoObject* managed, AnimationEvent* record, int source)
{
    MonoClass* klass = MonoEntryPoints.mono_object_get_class(managed);
    if (MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Ptr"))
        MonoEntryPoints.mono_field_set_value(managed, field, &record);
    if (MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Source"))
        MonoEntryPoints.mono_field_set_value(managed, field, &source);
}
} // namespace

// Reads back what SetManagedEventRecord stored. Callers must expect null: CallAnimationEvent
// clears the pointer once a handler has returned, and a class without the field gives null too.
AnimationEvent* GetManagedEventRecord(MonoObject* managed, int* source)
{
    if (managed == nullptr)
        return nullptr;
    MonoClass* klass = MonoEntryPoints.mono_object_get_class(managed);
    AnimationEvent* record = nullptr;
    if (MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Ptr"))
        MonoEntryPoints.mono_field_get_value(managed, field, &record);
    // The source is zeroed first, so a class without the field reports 0 instead of leaving the
    // caller's variable unset.
    if (source != nullptr)
    {
        *source = 0;
        if (MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Source"))
            MonoEntryPoints.mono_field_get_value(managed, field, source);
    }
    return record;
}

void SetManagedEventRecordPointer(MonoObject* managed, AnimationEvent* record, int source)
{
    if (managed != nullptr)
        SetManagedEventRecord(managed, record, source);
}

// Returns false just when there is no active game object to call on. Missing Mono, a missing
// method, a wrong signature or an exception in a handler all still give true.
bool CallAnimationEvent(AnimationEvent& sourceEvent, AnimationState& state, Animation* component)
{
    GameObject* gameObject = component != nullptr ? component->GetGameObjectPtr() : nullptr;
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    MonoManager* monoManager = GetMonoManagerPtr();
    if (monoManager == nullptr || !IsMonoLoaded())
        return true;
    // Handlers may edit or destroy the clip: the call works on its own copy of the record.
    AnimationEvent event = sourceEvent;
    // The copy lives on this stack frame, so pointers to it handed to managed code are valid only
    // until the handler returns.
    event.stateSender = &state;
    // The ID is kept instead of the pointer, so that each pass can find out whether the object
    // still exists.
    const InstanceID gameObjectID = gameObject->GetInstanceID();
    MonoClass* eventClass = monoManager->GetCommonClass(kCommonClass_AnimationEvent);
    MonoClass* objectClass = monoManager->GetCommonClass(kCommonClass_Object);

    for (int i = 0;; i++)
    {
        // A handler may have destroyed the game object or changed its components.
        gameObject = static_cast<GameObject*>(Object::FindByInstanceID(gameObjectID));
        if (gameObject == nullptr || i >= gameObject->GetComponentCount())
            break;
        if (gameObject->GetComponentClassIDAtIndex(i) != ClassID::MonoBehaviour)
            continue;
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(gameObject->GetComponentAtIndex(i));
        MonoObject* instance = behaviour != nullptr ? behaviour->GetInstance() : nullptr;
        if (instance == nullptr)
            continue;
        // Scripts without a method of that name are passed over without a message.
        MonoMethod* method = behaviour->FindMethod(event.functionName.c_str());
        if (method == nullptr)
            continue;

        MonoMethodSignature* signature = MonoEntryPoints.mono_method_signature(method);
        const uint32_t parameterCount = MonoEntryPoints.mono_signature_get_param_count(signature);
        // Mono expects the address of the data for value types but the object pointer itself for
        // strings and classes, which is why the cases below fill this in differently.
        void* argument = nullptr;
        bool supported = parameterCount == 0;
        MonoObject* managedEvent = nullptr;
        MonoObject* objectArgument = nullptr;
        MonoString* stringArgument = nullptr;
        if (parameterCount == 1)
        {
            void* iterator = nullptr;
            MonoType* type = MonoEntryPoints.mono_signature_get_params(signature, &iterator);
            MonoClass* parameterClass = MonoEntryPoints.mono_class_from_mono_type(type);
            switch (MonoEntryPoints.mono_type_get_type(type))
            {
            case kMonoTypeR4: argument = &event.floatParameter; supported = true; break;
            case kMonoTypeI4: argument = &event.intParameter; supported = true; break;
            case kMonoTypeString:
                stringArgument = NewManagedStringFromStd(event.data);
                argument = stringArgument;
                supported = true;
                break;
            case kMonoTypeValueType:
                // Enums arrive as value types and are served from the integer parameter. Other
                // structs stay unsupported and end in the error below.
                if (MonoEntryPoints.mono_class_is_enum(parameterClass))
                {
                    argument = &event.intParameter;
                    supported = true;
                }
                break;
            case kMonoTypeClass:
                // The null test keeps a missing common class from matching a null parameter class.
                if (parameterClass == eventClass && eventClass != nullptr)
                {
                    managedEvent = MonoEntryPoints.mono_object_new(MonoEntryPoints.mono_domain_get(), eventClass);
                    if (managedEvent != nullptr)
                    {
                        // The managed event points straight at the local copy, so the pointer has
                        // to be taken out again after the call.
                        SetManagedEventRecord(managedEvent, &event, 0);
                        argument = managedEvent;
                        supported = true;
                    }
                }
                else if (objectClass != nullptr && MonoEntryPoints.mono_class_is_subclass_of(parameterClass, objectClass, 0))
                {
                    // The call counts as supported whatever comes back, so a null peer reaches the
                    // handler as a null argument.
                    objectArgument = GetOrCreateManagedPeerFromInstanceID(event.objectReferenceParameter.GetInstanceID());
                    argument = objectArgument;
                    supported = true;
                }
                break;
            default: break;
            }
        }
        // Reached for two or more parameters, for an unsupported type and when the managed event
        // could not be created. The loop then goes on with the next component.
        if (!supported)
        {
            ErrorStringObject(Format("Failed to call AnimationEvent %s of class %s.\nThe function must have either 0 or 1 "
                                     "parameters and the parameter can only be: string, float, int, enum, Object and "
                                     "AnimationEvent.",
                                     MonoEntryPoints.mono_method_get_name(method), behaviour->GetScriptClassName().c_str()),
                              behaviour->GetInstanceID());
            continue;
        }

        // Taken before the call, because the handler may destroy the behaviour and the pointer
        // could then no longer be read.
        const InstanceID behaviourID = behaviour->GetInstanceID();
        void* arguments[] = {argument};
        MonoObject* exception = nullptr;
        MonoObject* returned =
            MonoEntryPoints.mono_runtime_invoke(method, instance, parameterCount == 1 ? arguments : nullptr, &exception);
        // A handler may have stored the event object. With its pointer cleared, later reads find
        // null instead of the dead stack copy.
        if (managedEvent != nullptr)
            SetManagedEventRecord(managedEvent, nullptr, 0);
        // An exception is logged against the script and does not keep the remaining scripts from
        // being called. A returned object is passed on as a possible coroutine, but only if the ID
        // still leads to the same behaviour.
        if (exception != nullptr)
            LogMonoException(reinterpret_cast<MonoException*>(exception), behaviourID);
        else if (returned != nullptr && Object::FindByInstanceID(behaviourID) == behaviour)
            behaviour->StartCoroutineFromResult(method, returned);
    }
    return true;
}
