// KorvuEngine.Behaviour: switching a behaviour on and off (and in and out of the update lists).

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Export/RegisterAllInternalCalls.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
#include "Runtime/Mono/MonoUtility.h"

ScriptingBool Behaviour_get_enabled(MonoObject* self)
{
    return ResolveWrapperOrThrow<Behaviour>(self)->GetEnabled() ? 1 : 0;
}

void Behaviour_set_enabled(MonoObject* self, ScriptingBool value)
{
    ResolveWrapperOrThrow<Behaviour>(self)->SetEnabled(value != 0);
}

void ExportBehaviourBindings()
{
    RegisterInternalCall<&Behaviour_get_enabled>("KorvuEngine.Behaviour::get_enabled");
    RegisterInternalCall<&Behaviour_set_enabled>("KorvuEngine.Behaviour::set_enabled");
}
