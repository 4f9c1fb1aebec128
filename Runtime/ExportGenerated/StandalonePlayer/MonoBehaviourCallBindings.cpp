// KorvuEngine.MonoBehaviour's delayed invocations and coroutines, and the messages that scripts
// send to game objects (KorvuEngine.GameObject and KorvuEngine.Component).

#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/ExportGenerated/StandalonePlayer/MonoBehaviourBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/KorvuEngineGameObjectBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ComponentBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Carries script calls on behaviours, game objects and components to the native objects behind
// them. Each behaviour binding resolves its wrapper first, converts strings and booleans, and
// forwards to one MonoBehaviour method. The message bindings go through three templates that pick
// the target game object and then hand the managed arguments on unconverted. The bindings keep no
// state of their own, so timers and coroutines are tracked by the behaviour.
MonoBehaviour& SelfBehaviour(MonoObject* self)
{
    return *ResolveWrapperOrThrow<MonoBehaviour>(self);
}

// The game object of a GameObject or Component wrapper; a component without one raises.
GameObject* MessageTarget(MonoObject* self, bool isComponent)
{
    // The two wrapper kinds resolve to different native types, so the flag must match the class of
    // self; resolving a component as a GameObject would ask for the wrong type.
    if (!isComponent)
        return ResolveWrapperOrThrow<GameObject>(self);
    GameObject* gameObject = ResolveWrapperOrThrow<Component>(self)->GetGameObjectPtr();
    if (gameObject == nullptr)
        RaiseKorvuException("The component is not attached to any game object!");
    return gameObject;
}

// IsComponent is a template argument so that the GameObject and Component entry points share one
// body, with the choice fixed at compile time. The method name stays a managed string because the
// scripting helper takes it in that form.
template<bool IsComponent>
void SendMessage(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t options)
{
    if (GameObject* gameObject = MessageTarget(self, IsComponent))
        ScriptingSendMessage(*gameObject, methodName, value, options);
}

template<bool IsComponent>
void SendMessageUpwards(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t options)
{
    if (GameObject* gameObject = MessageTarget(self, IsComponent))
        ScriptingSendMessageUpwards(*gameObject, methodName, value, options);
}

template<bool IsComponent>
void BroadcastMessage(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t options)
{
    if (GameObject* gameObject = MessageTarget(self, IsComponent))
        ScriptingBroadcastMessage(*gameObject, methodName, value, options);
}
}

void MonoBehaviour_Invoke(MonoObject* self, MonoString* methodName, float time)
{
    // A repeat rate of zero marks a single call, so InvokeRepeating with a time of 2 and a rate of
    // 0 makes exactly the same native call as Invoke with a time of 2.
    SelfBehaviour(self).InvokeDelayed(methodName, time, 0.0f);
}

void MonoBehaviour_InvokeRepeating(MonoObject* self, MonoString* methodName, float time, float repeatRate)
{
    SelfBehaviour(self).InvokeDelayed(methodName, time, repeatRate);
}

void MonoBehaviour_CancelInvoke(MonoObject* self, MonoString* methodName)
{
    // Resolving self in its own statement makes a bad wrapper raise before the UTF-8 copy of the
    // name exists.
    MonoBehaviour& behaviour = SelfBehaviour(self);
    // The converted string is a temporary that dies at the end of this statement, so the pointer
    // is good only for the duration of the call.
    behaviour.CancelInvoke(ManagedStringToUtf8(methodName).c_str());
}

void MonoBehaviour_Internal_CancelInvokeAll(MonoObject* self)
{
    SelfBehaviour(self).CancelInvoke();
}

ScriptingBool MonoBehaviour_IsInvoking(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour& behaviour = SelfBehaviour(self);
    return behaviour.IsInvoking(ManagedStringToUtf8(methodName).c_str()) ? 1 : 0;
}

ScriptingBool MonoBehaviour_Internal_IsInvokingAll(MonoObject* self)
{
    return SelfBehaviour(self).IsInvoking() ? 1 : 0;
}

MonoObject* MonoBehaviour_StartCoroutine_Auto(MonoObject* self, MonoObject* routine)
{
    // The routine is checked before self, so a null enumerator raises even when the behaviour
    // could not be resolved either.
    if (routine == nullptr)
        ThrowNullReferenceEmpty();
    return SelfBehaviour(self).StartCoroutineFromEnumerator(routine);
}

MonoObject* MonoBehaviour_StartCoroutine(MonoObject* self, MonoString* methodName, MonoObject* value)
{
    MonoBehaviour& behaviour = SelfBehaviour(self);
    // The name is converted for the lookup, while value stays a managed reference and is passed
    // through untouched.
    return behaviour.StartCoroutineByNameManaged(ManagedStringToUtf8(methodName).c_str(), value);
}

void MonoBehaviour_StopCoroutine(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour& behaviour = SelfBehaviour(self);
    behaviour.StopCoroutine(ManagedStringToUtf8(methodName).c_str());
}

void MonoBehaviour_StopAllCoroutines(MonoObject* self)
{
    SelfBehaviour(self).StopAllCoroutines();
}

// The native half of a script's constructor: the engine binds script instances itself.
void MonoBehaviour__ctor(MonoObject* self)
{
}

ScriptingBool MonoBehaviour_get_useGUILayout(MonoObject* self)
{
    return SelfBehaviour(self).GetUseGUILayout() ? 1 : 0;
}

void MonoBehaviour_set_useGUILayout(MonoObject* self, ScriptingBool value)
{
    // Comparing with zero turns any non-zero binding value into true.
    SelfBehaviour(self).SetUseGUILayout(value != 0);
}

void GameObject_SendMessage(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t options)
{
    SendMessage<false>(self, methodName, value, options);
}

void GameObject_SendMessageUpwards(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t options)
{
    SendMessageUpwards<false>(self, methodName, value, options);
}

void GameObject_BroadcastMessage(MonoObject* self, MonoString* methodName, MonoObject* parameter, int32_t options)
{
    BroadcastMessage<false>(self, methodName, parameter, options);
}

void Component_SendMessage(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t options)
{
    SendMessage<true>(self, methodName, value, options);
}

void Component_SendMessageUpwards(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t options)
{
    SendMessageUpwards<true>(self, methodName, value, options);
}

void Component_BroadcastMessage(MonoObject* self, MonoString* methodName, MonoObject* parameter, int32_t options)
{
    BroadcastMessage<true>(self, methodName, parameter, options);
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/MonoBehaviourRegistration.gen.h"
