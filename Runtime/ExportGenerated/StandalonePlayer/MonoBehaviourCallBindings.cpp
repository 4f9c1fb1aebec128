// KorvuEngine.MonoBehaviour's delayed invocations and coroutines, and the messages that scripts
// send to game objects (KorvuEngine.GameObject and KorvuEngine.Component).

#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Export/RegisterAllInternalCalls.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
MonoBehaviour& Self(MonoObject* self)
{
    return *ResolveWrapperOrThrow<MonoBehaviour>(self);
}

void MonoBehaviour_Invoke(MonoObject* self, MonoString* methodName, float time)
{
    Self(self).InvokeDelayed(methodName, time, 0.0f);
}

void MonoBehaviour_InvokeRepeating(MonoObject* self, MonoString* methodName, float time, float repeatRate)
{
    Self(self).InvokeDelayed(methodName, time, repeatRate);
}

void MonoBehaviour_CancelInvoke(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour& behaviour = Self(self);
    behaviour.CancelInvoke(ManagedStringToUtf8(methodName).c_str());
}

void MonoBehaviour_Internal_CancelInvokeAll(MonoObject* self)
{
    Self(self).CancelInvoke();
}

mono_bool MonoBehaviour_IsInvoking(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour& behaviour = Self(self);
    return behaviour.IsInvoking(ManagedStringToUtf8(methodName).c_str());
}

mono_bool MonoBehaviour_Internal_IsInvokingAll(MonoObject* self)
{
    return Self(self).IsInvoking();
}

MonoObject* MonoBehaviour_StartCoroutine_Auto(MonoObject* self, MonoObject* routine)
{
    if (routine == nullptr)
        ThrowNullReferenceEmpty();
    return Self(self).StartCoroutineFromEnumerator(routine);
}

MonoObject* MonoBehaviour_StartCoroutine(MonoObject* self, MonoString* methodName, MonoObject* value)
{
    MonoBehaviour& behaviour = Self(self);
    return behaviour.StartCoroutineByNameManaged(ManagedStringToUtf8(methodName).c_str(), value);
}

void MonoBehaviour_StopCoroutine(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour& behaviour = Self(self);
    behaviour.StopCoroutine(ManagedStringToUtf8(methodName).c_str());
}

void MonoBehaviour_StopAllCoroutines(MonoObject* self)
{
    Self(self).StopAllCoroutines();
}

// The game object of a GameObject or Component wrapper; a component without one raises.
GameObject* MessageTarget(MonoObject* self, bool isComponent)
{
    if (!isComponent)
        return ResolveWrapperOrThrow<GameObject>(self);
    GameObject* gameObject = ResolveWrapperOrThrow<Component>(self)->GetGameObjectPtr();
    if (gameObject == nullptr)
        RaiseKorvuException("The component is not attached to any game object!");
    return gameObject;
}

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

void ExportMonoBehaviourCallBindings()
{
    RegisterInternalCall<&MonoBehaviour_Invoke>("KorvuEngine.MonoBehaviour::Invoke");
    RegisterInternalCall<&MonoBehaviour_InvokeRepeating>("KorvuEngine.MonoBehaviour::InvokeRepeating");
    RegisterInternalCall<&MonoBehaviour_CancelInvoke>("KorvuEngine.MonoBehaviour::CancelInvoke");
    RegisterInternalCall<&MonoBehaviour_Internal_CancelInvokeAll>("KorvuEngine.MonoBehaviour::Internal_CancelInvokeAll");
    RegisterInternalCall<&MonoBehaviour_IsInvoking>("KorvuEngine.MonoBehaviour::IsInvoking");
    RegisterInternalCall<&MonoBehaviour_Internal_IsInvokingAll>("KorvuEngine.MonoBehaviour::Internal_IsInvokingAll");
    RegisterInternalCall<&MonoBehaviour_StartCoroutine_Auto>("KorvuEngine.MonoBehaviour::StartCoroutine_Auto");
    RegisterInternalCall<&MonoBehaviour_StartCoroutine>("KorvuEngine.MonoBehaviour::StartCoroutine");
    RegisterInternalCall<&MonoBehaviour_StopCoroutine>("KorvuEngine.MonoBehaviour::StopCoroutine");
    RegisterInternalCall<&MonoBehaviour_StopAllCoroutines>("KorvuEngine.MonoBehaviour::StopAllCoroutines");
    RegisterInternalCall<&SendMessage<false>>("KorvuEngine.GameObject::SendMessage");
    RegisterInternalCall<&SendMessageUpwards<false>>("KorvuEngine.GameObject::SendMessageUpwards");
    RegisterInternalCall<&BroadcastMessage<false>>("KorvuEngine.GameObject::BroadcastMessage");
    RegisterInternalCall<&SendMessage<true>>("KorvuEngine.Component::SendMessage");
    RegisterInternalCall<&SendMessageUpwards<true>>("KorvuEngine.Component::SendMessageUpwards");
    RegisterInternalCall<&BroadcastMessage<true>>("KorvuEngine.Component::BroadcastMessage");
}
