// KorvuEngine.MonoBehaviour's delayed invocations and coroutines, and the messages that scripts
// send to game objects (KorvuEngine.GameObject and KorvuEngine.Component).

#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Export/RegisterAllInternalCalls.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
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

ScriptingBool MonoBehaviour_IsInvoking(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour& behaviour = Self(self);
    return behaviour.IsInvoking(ManagedStringToUtf8(methodName).c_str()) ? 1 : 0;
}

ScriptingBool MonoBehaviour_Internal_IsInvokingAll(MonoObject* self)
{
    return Self(self).IsInvoking() ? 1 : 0;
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

// The native half of a script's constructor: the engine binds script instances itself.
void MonoBehaviour__ctor(MonoObject* self)
{
}

ScriptingBool MonoBehaviour_get_useGUILayout(MonoObject* self)
{
    return Self(self).GetUseGUILayout() ? 1 : 0;
}

void MonoBehaviour_set_useGUILayout(MonoObject* self, ScriptingBool value)
{
    Self(self).SetUseGUILayout(value != 0);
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
    RegisterInternalCall<&MonoBehaviour__ctor>("KorvuEngine.MonoBehaviour::.ctor");
    RegisterInternalCall<&MonoBehaviour_get_useGUILayout>("KorvuEngine.MonoBehaviour::get_useGUILayout");
    RegisterInternalCall<&MonoBehaviour_set_useGUILayout>("KorvuEngine.MonoBehaviour::set_useGUILayout");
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
