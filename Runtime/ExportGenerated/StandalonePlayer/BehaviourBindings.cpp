// KorvuEngine.Behaviour: switching a behaviour on and off (and in and out of the update lists).

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BehaviourBindings.gen.h"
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

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/BehaviourRegistration.gen.h"
