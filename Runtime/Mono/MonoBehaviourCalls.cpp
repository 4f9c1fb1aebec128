// MonoBehaviour: calls of script methods by name, the Invoke family, coroutine starts and stops,
// messages to the scripts of game objects, and OnGUI.

#include "Runtime/Mono/MonoBehaviour.h"

#include <cstring>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/IMGUI/GUIEventDispatcher.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/InputEvent.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptCalls.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// The owner ID of GUI code that runs without a behaviour.
constexpr InstanceID kGUIOwnerWithoutBehaviour = -16789;
// The event type that says a GUI method used the event.
constexpr int32_t kUsedEventType = 12;

bool IsGameObjectActive(MonoBehaviour& behaviour)
{
    GameObject* gameObject = behaviour.GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive();
}

// The pointer is only compared, not followed, so it may belong to an object that has since been
// deleted. A failed lookup gives null and matches no real pointer. The caller has to read the ID
// while the object still exists.
bool StillExists(InstanceID id, const Object* object)
{
    return Object::FindByInstanceID(id) == object;
}

GameObject* FindGameObject(InstanceID id)
{
    Object* object = Object::FindByInstanceID(id);
    return object != nullptr && object->IsDerivedFrom(ClassID::GameObject) ? static_cast<GameObject*>(object) : nullptr;
}

// --- Invoke ------------------------------------------------------------------------------------

// A queued Invoke: the user data is the method name as the runtime's UTF-8 copy.
void InvokeCallback(Object* object, void* userData)
{
    // InvokeDelayed queues this callback with its own behaviour as the object, and the cast relies
    // on that. The managed peer is tested when the call comes due, because it may have gone since;
    // the call then does nothing.
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(object);
    if (behaviour->GetManagedPeer() != nullptr)
        behaviour->CallMethodWithoutParametersByName(static_cast<const char*>(userData));
}

// The names come from mono_string_to_utf8, whose result belongs to the runtime's allocator, so
// free or delete would be the wrong counterpart.
void FreeRuntimeString(void* text)
{
    MonoEntryPoints.g_free(text);
}

bool InvokeNameEquals(void* userData, void* name)
{
    return std::strcmp(static_cast<const char*>(userData), static_cast<const char*>(name)) == 0;
}
}

// --- Calls by name -----------------------------------------------------------------------------

MonoMethod* MonoBehaviour::FindMethod(const char* name) const
{
    if (GetManagedPeer() == nullptr || m_MethodMap == nullptr || name == nullptr)
        return nullptr;
    ScriptMethodMap::const_iterator found = m_MethodMap->find(name);
    return found != m_MethodMap->end() ? found->second : nullptr;
}

// Runs the method and, if it returned an enumerator, starts that as a coroutine. Null can mean no
// instance or method, an empty result, a behaviour destroyed by the call, a result that's no
// enumerator, or a failed start, so it doesn't tell whether the method ran.
Coroutine* MonoBehaviour::CallMethodByName(MonoMethod* method, MonoObject* argument)
{
    MonoObject* instance = GetInstance();
    if (instance == nullptr || method == nullptr)
        return nullptr;
    // Read before the call, since asking this object for its ID afterwards could touch freed
    // memory.
    const InstanceID self = GetInstanceID();
    MonoObject* returned = InvokeScriptMethodWithArgument(instance, method, argument, self, GetScriptClassName());
    // The script may have destroyed this behaviour.
    if (returned == nullptr || !StillExists(self, this))
        return nullptr;
    return StartCoroutineFromResult(method, returned);
}

// Searches the script class itself, not the table FindMethod uses, and accepts only a method
// without parameters, since there's no argument to pass. True means that such a method was found
// and called. No member is read after CallMethod, as the script may destroy this behaviour.
bool MonoBehaviour::CallMethodWithoutParametersByName(const char* name)
{
    MonoMethod* method = m_ScriptClass != nullptr ? FindInstanceMethodWithoutParameters(m_ScriptClass, name) : nullptr;
    if (method == nullptr)
        return false;
    CallMethod(method);
    return true;
}

// --- Coroutines --------------------------------------------------------------------------------

Coroutine* MonoBehaviour::StartCoroutineFromResult(MonoMethod* method, MonoObject* returned)
{
    if (!MethodReturnsEnumerator(method))
        return nullptr;
    const InstanceID self = GetInstanceID();
    Coroutine* running = nullptr;
    // The ID for the log is taken before this, so the failure branch needn't ask the object for
    // it. As running begins as null, a start that hands out no coroutine still returns a defined
    // value.
    if (!StartCoroutineRecord(*this, m_ActiveCoroutines, returned, method, running))
    {
        DebugStringToFile(Format("Coroutine '%s' couldn't be started!", MonoEntryPoints.mono_method_get_name(method)), 0,
                          __FILE__, __LINE__, kLogModeLog, self);
        return nullptr;
    }
    return running;
}

MonoObject* MonoBehaviour::StartCoroutineFromEnumerator(MonoObject* enumerator)
{
    if (!IsGameObjectActive(*this))
    {
        ErrorStringObject(Format("Coroutine couldn't be started because the the game object '%s' is inactive!", GetName()),
                          GetInstanceID());
        return nullptr;
    }
    const InstanceID self = GetInstanceID();
    Coroutine* running = nullptr;
    if (!StartCoroutineRecord(*this, m_ActiveCoroutines, enumerator, nullptr, running))
    {
        DebugStringToFile("Coroutine couldn't be started!", 0, __FILE__, __LINE__, kLogModeLog, self);
        return nullptr;
    }
    return WrapCoroutineForScript(running);
}

// The method first runs as an ordinary call with the argument; only the enumerator it returns
// becomes the coroutine. A method that's no coroutine therefore still runs, and the caller gets
// null without an error.
Coroutine* MonoBehaviour::StartCoroutineByName(const char* name, MonoObject* argument)
{
    if (!IsGameObjectActive(*this))
    {
        ErrorStringObject(Format("Coroutine '%s' couldn't be started because the the game object '%s' is inactive!", name,
                                 GetName()),
                          GetInstanceID());
        return nullptr;
    }
    MonoMethod* method = FindMethod(name);
    if (method != nullptr)
        return CallMethodByName(method, argument);
    ErrorStringObject(Format("Coroutine '%s' couldn't be started!", name), GetInstanceID());
    return nullptr;
}

MonoObject* MonoBehaviour::StartCoroutineByNameManaged(const char* name, MonoObject* argument)
{
    return WrapCoroutineForScript(StartCoroutineByName(name, argument));
}

void MonoBehaviour::StopCoroutine(const char* name)
{
    StopCoroutinesStartedBy(GetInstanceID(), name);
}

void MonoBehaviour::StopAllCoroutines()
{
    StopAllCoroutinesOf(GetInstanceID(), m_ActiveCoroutines);
}

// --- Invoke ------------------------------------------------------------------------------------

void MonoBehaviour::InvokeDelayed(MonoString* name, float delay, float repeatRate)
{
    char* utf8 = name != nullptr ? MonoEntryPoints.mono_string_to_utf8(name) : nullptr;
    // Zero is exempt from the lower limit. The second test is a negated greater-than so that NaN
    // is rejected too: NaN > 0.00001 is false, and the exception follows. Negative rates fail the
    // same way, while 0.5 passes.
    if (repeatRate != 0.0f && !(repeatRate > 0.00001f))
    {
        // Released before the exception is raised, because a raise that leaves this function would
        // skip any later release.
        MonoEntryPoints.g_free(utf8);
        RaiseKorvuException("Invoke repeat rate has to be larger than 0.00001F)");
    }
    if (utf8 == nullptr)
        return;
    DelayedCallManager* manager = GetDelayedCallManager();
    if (manager == nullptr)
    {
        MonoEntryPoints.g_free(utf8);
        return;
    }
    // The queue takes over the name together with the function that frees it, so it must not be
    // released here. The address of InvokeCallback is also the key by which CancelInvoke and
    // IsInvoking pick out these calls among the delayed calls.
    manager->AddDelayedCall(&InvokeCallback, this, delay, utf8, repeatRate, &FreeRuntimeString,
                            DelayedCallManager::kRunDynamicAndFixed);
}

void MonoBehaviour::CancelInvoke(const char* name)
{
    if (DelayedCallManager* manager = GetDelayedCallManager())
        manager->CancelDelayedCalls(GetInstanceID(), &InvokeCallback, &InvokeNameEquals, const_cast<char*>(name));
}

void MonoBehaviour::CancelInvoke()
{
    if (DelayedCallManager* manager = GetDelayedCallManager())
        manager->CancelDelayedCalls(GetInstanceID(), &InvokeCallback);
}

bool MonoBehaviour::IsInvoking(const char* name) const
{
    DelayedCallManager* manager = GetDelayedCallManager();
    // Uses the same ID, callback and comparison as CancelInvoke with a name, so both agree on
    // which queued calls a name covers.
    return manager != nullptr &&
           manager->HasDelayedCall(GetInstanceID(), &InvokeCallback, &InvokeNameEquals, const_cast<char*>(name));
}

bool MonoBehaviour::IsInvoking() const
{
    DelayedCallManager* manager = GetDelayedCallManager();
    return manager != nullptr && manager->HasDelayedCall(GetInstanceID(), &InvokeCallback);
}

// --- Messages to the scripts of game objects ---------------------------------------------------

bool SendMessageToGameObjectScripts(GameObject& gameObject, const char* name, MonoObject* argument)
{
    // An inactive game object counts as having no receiver, so a send that requires one logs an
    // error for it.
    if (!gameObject.IsActive())
        return false;
    const InstanceID self = gameObject.GetInstanceID();
    bool found = false;
    // The count is read again after every call: a script may add or remove components.
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        if (gameObject.GetComponentClassIDAtIndex(i) != ClassID::MonoBehaviour)
            continue;
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(gameObject.GetComponentAtIndex(i));
        if (behaviour == nullptr || behaviour->GetManagedPeer() == nullptr)
            continue;
        MonoMethod* method = behaviour->FindMethod(name);
        if (method == nullptr)
            continue;
        // The returned coroutine is ignored: CallMethodByName has already started it. Found is set
        // whatever the call did, since it only says that a script has a method of that name.
        behaviour->CallMethodByName(method, argument);
        found = true;
        // Has to come before the loop condition, which reads the component count from a game
        // object that may be gone.
        if (!StillExists(self, &gameObject))
            break;
    }
    return found;
}

bool BroadcastMessageToScripts(GameObject& gameObject, const char* name, MonoObject* argument)
{
    // Depth first in child order, without recursion; game objects are looked up again by ID
    // because a receiver may destroy them.
    bool found = false;
    // Works as a stack. For a root A with children B and C, where B has a child D, C is pushed
    // before B, so the message reaches A, B, D, C in that order.
    std::vector<InstanceID> pending(1, gameObject.GetInstanceID());
    while (!pending.empty())
    {
        const InstanceID id = pending.back();
        pending.pop_back();
        GameObject* current = FindGameObject(id);
        if (current == nullptr)
            continue;
        found |= SendMessageToGameObjectScripts(*current, name, argument);
        // Looked up again because a receiver may have destroyed this game object. Children are
        // read only now, so changes made by a receiver count. An inactive game object receives
        // nothing itself, yet its children are still queued.
        current = FindGameObject(id);
        Transform* transform = current != nullptr ? current->GetComponent<Transform>() : nullptr;
        if (transform == nullptr)
            continue;
        for (int i = transform->GetChildrenCount() - 1; i >= 0; i--)
        {
            if (Transform* child = transform->GetChild(i))
                pending.push_back(child->GetGameObjectInstanceID());
        }
    }
    return found;
}

bool SendMessageUpwardsToScripts(GameObject& gameObject, const char* name, MonoObject* argument)
{
    bool found = false;
    InstanceID id = gameObject.GetInstanceID();
    // Inactive levels receive nothing but don't stop the climb. The parent is read after the
    // scripts ran, so a receiver that changes its object's parent redirects the rest of the
    // message.
    while (GameObject* current = FindGameObject(id))
    {
        found |= SendMessageToGameObjectScripts(*current, name, argument);
        current = FindGameObject(id);
        Transform* transform = current != nullptr ? current->GetComponent<Transform>() : nullptr;
        Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        if (parent == nullptr)
            break;
        id = parent->GetGameObjectInstanceID();
    }
    return found;
}

namespace
{
typedef bool SendFunction(GameObject&, const char*, MonoObject*);

void ScriptingSend(SendFunction* send, const char* what, GameObject& gameObject, MonoString* name,
                   MonoObject* argument, int options)
{
    char* utf8 = name != nullptr ? MonoEntryPoints.mono_string_to_utf8(name) : nullptr;
    if (utf8 == nullptr)
        return;
    // Read ahead of the send, as a receiver may destroy the game object and the error still needs
    // its ID.
    const InstanceID target = gameObject.GetInstanceID();
    const bool found = send(gameObject, utf8, argument);
    if (!found && options == kSendMessageRequireReceiver)
        ErrorStringObject(Format("%s %s has no receiver!", what, utf8), target);
    MonoEntryPoints.g_free(utf8);
}
}

void ScriptingSendMessage(GameObject& gameObject, MonoString* name, MonoObject* argument, int options)
{
    ScriptingSend(&SendMessageToGameObjectScripts, "SendMessage", gameObject, name, argument, options);
}

void ScriptingBroadcastMessage(GameObject& gameObject, MonoString* name, MonoObject* argument, int options)
{
    ScriptingSend(&BroadcastMessageToScripts, "BroadcastMessage", gameObject, name, argument, options);
}

void ScriptingSendMessageUpwards(GameObject& gameObject, MonoString* name, MonoObject* argument, int options)
{
    ScriptingSend(&SendMessageUpwardsToScripts, "SendMessageUpwards", gameObject, name, argument, options);
}

// --- OnGUI -------------------------------------------------------------------------------------

bool MonoBehaviour::DoGUI(const InputEvent& event, bool begin, bool end1, bool end2, int mode)
{
    if (GetManagedPeer() == nullptr || GetMethod(kSlotOnGUI) == nullptr)
        return false;
    const InstanceID self = GetInstanceID();
    CallStart();
    // CallStart can run script code that destroys this behaviour or leaves it without an instance,
    // so the earlier checks no longer hold.
    if (!StillExists(self, this) || GetInstance() == nullptr)
        return false;
    return CallGUIMethod(this, GetMethod(kSlotOnGUI), event, mode, nullptr, begin, end1, end2);
}

// Returns the managed wrapper of this behaviour's control ID list, made on first use and kept
// through a GC handle. The native list belongs to the behaviour, so when a wrapper is lost the new
// one continues with the same list.
MonoObject* MonoBehaviour::GetGUIIDList()
{
    if (m_GUIIDList == nullptr)
        m_GUIIDList = new GUIControlIDList();
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(kCommonClass_IDList) : nullptr;
    if (m_GUIIDListHandle != 0)
    {
        MonoObject* target = MonoEntryPoints.mono_gchandle_get_target(m_GUIIDListHandle);
        void* native = nullptr;
        if (target != nullptr && klass != nullptr)
            MonoEntryPoints.mono_field_get_value(target, MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Ptr"),
                                                 &native);
        // The wrapper counts as usable only while m_Ptr is set. A collected target, a cleared
        // pointer or a missing class all leave native at null, and the handle is dropped.
        if (native != nullptr)
            return target;
        MonoEntryPoints.mono_gchandle_free(m_GUIIDListHandle);
        m_GUIIDListHandle = 0;
        if (GetMonoBehaviourFromInstanceID(GetInstanceID()) != this)
            ErrorString("dynamic_instanceID_cast<MonoBehaviour*> (GetInstanceID()) != this");
        ErrorString(Format("GUI ID List is invalid. Recreating GUI ID List: %s class: %s", GetName(),
                           GetScriptClassName().c_str()));
    }
    if (klass == nullptr)
        return nullptr;
    m_GUIIDListHandle = CreateManagedObjectForNativePointer(m_GUIIDList, klass);
    return MonoEntryPoints.mono_gchandle_get_target(m_GUIIDListHandle);
}

void MonoBehaviour::ReleaseGUIIDList(bool freeNativeList)
{
    if (m_GUIIDListHandle != 0)
    {
        MonoManager* manager = GetMonoManagerPtr();
        MonoClass* klass = manager != nullptr ? manager->GetCommonClass(kCommonClass_IDList) : nullptr;
        MonoObject* target = MonoEntryPoints.mono_gchandle_get_target(m_GUIIDListHandle);
        if (target != nullptr && klass != nullptr)
        {
            // Scripts may hold the wrapper after its handle is gone. Its pointer is cleared while
            // the handle still leads to it, and before the native list can be deleted.
            void* cleared = nullptr;
            MonoEntryPoints.mono_field_set_value(target, MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Ptr"),
                                                 &cleared);
        }
        MonoEntryPoints.mono_gchandle_free(m_GUIIDListHandle);
        m_GUIIDListHandle = 0;
    }
    if (freeNativeList)
    {
        delete m_GUIIDList;
        m_GUIIDList = nullptr;
    }
}

namespace
{
MonoClassField* EventPointerField(MonoClass* eventClass)
{
    return eventClass != nullptr ? MonoEntryPoints.mono_class_get_field_from_name(eventClass, "m_Ptr") : nullptr;
}

// Released event copies kept for the next GUI call: every OnGUI call of a frame needs one.
constexpr size_t kMaxSpareEventCopies = 8;
// Owns the copies waiting in it. It has no lock, so managed events have to be created and released
// on one thread.
std::vector<std::unique_ptr<InputEvent>> gSpareEventCopies;

// The copy lives while the GUI method runs; the managed event then no longer points at it.
void ReleaseManagedEvent(MonoObject* managedEvent, InputEvent* copy)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (MonoClassField* field = EventPointerField(manager != nullptr ? manager->GetCommonClass(kCommonClass_NativeEvent)
                                                                     : nullptr))
    {
        // A script can keep the event object beyond the call; without this it would point at a
        // copy that's deleted or already filled with a later event.
        void* cleared = nullptr;
        if (managedEvent != nullptr)
            MonoEntryPoints.mono_field_set_value(managedEvent, field, &cleared);
    }
    if (copy != nullptr && gSpareEventCopies.size() < kMaxSpareEventCopies)
        gSpareEventCopies.emplace_back(copy);
    else
        delete copy;
}
}

// Gives the script a managed event backed by a private copy, so its changes don't reach the
// caller's event. The caller passes event and copy to ReleaseManagedEvent once, after its last
// read of the copy.
MonoObject* CreateManagedEvent(const InputEvent& event, InputEvent*& copy)
{
    copy = nullptr;
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(kCommonClass_NativeEvent) : nullptr;
    MonoClassField* field = EventPointerField(klass);
    if (field == nullptr)
        return nullptr;
    MonoObject* managedEvent = NewManagedObject(klass);
    if (gSpareEventCopies.empty())
        copy = new InputEvent(event);
    else
    {
        // Taken out of its unique_ptr first, because pop_back would otherwise delete it. While in
        // use it's not in the pool, so a nested GUI call gets another copy.
        copy = gSpareEventCopies.back().release();
        gSpareEventCopies.pop_back();
        *copy = event;
    }
    void* pointer = copy;
    MonoEntryPoints.mono_field_set_value(managedEvent, field, &pointer);
    return managedEvent;
}

// Runs one GUI method between the managed BeginGUI and EndGUI and tells whether it used the event.
// Without a behaviour the method is called with no instance, under a fixed owner ID and with the
// shared window ID list. Once script code runs, the behaviour isn't touched again, only the ID
// taken earlier.
bool CallGUIMethod(MonoBehaviour* behaviour, MonoMethod* method, const InputEvent& event, int mode, void** arguments,
                   bool begin, bool end1, bool end2)
{
    if (method == nullptr)
        return false;
    if (arguments == nullptr &&
        MonoEntryPoints.mono_signature_get_param_count(MonoEntryPoints.mono_method_signature(method)) != 0)
    {
        ErrorString("Trying to call input method with no parameters but method requires parameters");
        return false;
    }
    MonoObject* instance = nullptr;
    InstanceID owner = kGUIOwnerWithoutBehaviour;
    MonoObject* idList = nullptr;
    if (behaviour != nullptr)
    {
        instance = behaviour->GetInstance();
        if (instance == nullptr)
            return false;
        owner = behaviour->GetInstanceID();
        idList = behaviour->GetGUIIDList();
    }
    else
        idList = GetInGameWindowsIDListObject();

    MonoManager* manager = GetMonoManagerPtr();
    InputEvent* copy = nullptr;
    MonoObject* managedEvent = CreateManagedEvent(event, copy);
    if (MonoMethod* beginGUI = manager != nullptr ? manager->GetCommonMethod(kCommonMethod_BeginGUI) : nullptr)
    {
        int32_t modeValue = mode;
        int32_t ownerValue = owner;
        uint8_t beginValue = begin ? 1 : 0;
        // The runtime expects value types as addresses and references as the objects themselves,
        // hence the locals for the numbers.
        void* beginArguments[] = {managedEvent, &modeValue, &ownerValue, &beginValue, idList};
        InvokeStaticMethodWithArguments(beginGUI, beginArguments);
    }

    MonoObject* exception = nullptr;
    // With an exception slot passed, the runtime returns a script's exception here, so the cleanup
    // below still runs.
    MonoEntryPoints.mono_runtime_invoke(method, instance, arguments, &exception);
    if (exception != nullptr)
    {
        void* handlerArguments[] = {exception};
        // Takes the place of EndGUI when the method threw. True means the managed side dealt with
        // the exception: nothing is logged and the result still depends on the event. Otherwise
        // it's logged under the owner and the event counts as unused.
        MonoObject* handled = CallStaticManagedMethod("GUIUtility", "EndGUIFromException", handlerArguments);
        if (!MonoBoolValue(handled))
        {
            LogMonoException(reinterpret_cast<MonoException*>(exception), owner);
            ReleaseManagedEvent(managedEvent, copy);
            return false;
        }
    }
    else if (MonoMethod* endGUI = manager != nullptr ? manager->GetCommonMethod(kCommonMethod_EndGUI) : nullptr)
    {
        uint8_t end1Value = end1 ? 1 : 0;
        uint8_t end2Value = end2 ? 1 : 0;
        void* endArguments[] = {&end1Value, &end2Value, idList};
        InvokeStaticMethodWithArguments(endGUI, endArguments);
    }
    // Must be read before the release, which may delete the copy or keep it for reuse. The script
    // works on this copy through m_Ptr, so a used event shows up here.
    const bool used = copy != nullptr && copy->type == kUsedEventType;
    ReleaseManagedEvent(managedEvent, copy);
    return used;
}

// The native list is a member of the GUI state, not an allocation of its own, so the wrapper must
// not be used beyond that state. A handle whose target is gone is freed and replaced; without the
// managed class the result is null and the handle stays.
MonoObject* GetInGameWindowsIDListObject()
{
    GUIState& state = GetGUIState();
    if (state.windowsIDListHandle != 0)
        if (MonoObject* target = MonoEntryPoints.mono_gchandle_get_target(state.windowsIDListHandle))
            return target;
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(kCommonClass_IDList) : nullptr;
    if (klass == nullptr)
        return nullptr;
    if (state.windowsIDListHandle != 0)
        MonoEntryPoints.mono_gchandle_free(state.windowsIDListHandle);
    state.windowsIDListHandle = CreateManagedObjectForNativePointer(&state.windowsIDList, klass);
    return MonoEntryPoints.mono_gchandle_get_target(state.windowsIDListHandle);
}

namespace
{
void InvokeCommonGUIMethod(CommonMethod slot, void** arguments)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (MonoMethod* method = manager != nullptr ? manager->GetCommonMethod(slot) : nullptr)
        InvokeStaticMethodWithArguments(method, arguments);
}

// Calls BeginGUI with owner 0 and then BeginWindows. Both get the same managed event and ID list,
// so an event used in either shows in the one copy that's tested at the end.
bool BeginWindowsForEvent(const InputEvent& event, int mode, int second)
{
    InputEvent* copy = nullptr;
    MonoObject* managedEvent = CreateManagedEvent(event, copy);
    if (managedEvent == nullptr)
        return false;
    MonoObject* idList = GetInGameWindowsIDListObject();
    int32_t modeValue = mode, ownerValue = 0, secondValue = second;
    uint8_t layout = 1;
    void* beginArguments[] = {managedEvent, &modeValue, &ownerValue, &layout, idList};
    InvokeCommonGUIMethod(kCommonMethod_BeginGUI, beginArguments);
    void* windowArguments[] = {managedEvent, &modeValue, idList, &secondValue};
    InvokeCommonGUIMethod(kCommonMethod_BeginWindows, windowArguments);
    const bool used = copy->type == kUsedEventType;
    ReleaseManagedEvent(managedEvent, copy);
    return used;
}
} // namespace

void InstallGUIScriptCalls()
{
    GUIScriptCalls calls;
    calls.doGUI = [](Behaviour& behaviour, const InputEvent& event, bool begin, bool end, bool windows, int mode) {
        // The cast demands that the dispatcher pass only MonoBehaviours here. The end and windows
        // flags arrive in DoGUI as end1 and end2 and reach EndGUI in that order.
        return static_cast<MonoBehaviour&>(behaviour).DoGUI(event, begin, end, windows, mode);
    };
    calls.usesGUILayout = [](Behaviour& behaviour) { return static_cast<MonoBehaviour&>(behaviour).GetUseGUILayout(); };
    calls.beginWindows = &BeginWindowsForEvent;
    calls.beginTabControlSearch = [] { InvokeCommonGUIMethod(kCommonMethod_BeginTabControlSearch, nullptr); };
    calls.endTabControlSearch = [](int direction) {
        int32_t value = direction;
        void* arguments[] = {&value};
        InvokeCommonGUIMethod(kCommonMethod_EndTabControlSearch, arguments);
    };
    calls.setKeyboardControl = [](int id) {
        int32_t value = id;
        void* arguments[] = {&value};
        InvokeCommonGUIMethod(kCommonMethod_SetKeyboardControl, arguments);
    };
    GUIEventDispatcher::SetScriptCalls(calls);
}
