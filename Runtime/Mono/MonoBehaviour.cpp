/*
 * Binds engine behaviours to managed script objects and drives the script's callbacks through
 * Mono. Setting a script builds or adopts the instance and borrows the script's method tables;
 * every later callback is then a slot lookup in those tables followed by a runtime invoke.
 * Registration joins the lists whose slots the script fills, while Awake and Start can come from
 * the delayed-call queue or directly, with one flag each deciding who gets there first. Script
 * code may destroy the behaviour, so the instance ID is read before a call and checked after it
 * wherever the object is used again. The last part creates ScriptableObjects on the same class,
 * without a game object.
 */
#include "Runtime/Mono/MonoBehaviour.h"

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/IMGUI/GUIEventDispatcher.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS_HAS_INIT(MonoBehaviour)
IMPLEMENT_OBJECT_SERIALIZE(MonoBehaviour)

namespace
{
// Queued Awake runs before every queued Start of the same load (-10).
constexpr float kAwakeDelay = -1000.0f;
constexpr float kStartDelay = -10.0f;
constexpr int kAwakeAndStartModes = DelayedCallManager::kRunDynamicAndFixedAndStartup;
constexpr uint32_t kMessageUnusableScript = kLogModeWarning;

// CallAwake checks for itself whether Awake is still due, so an entry left in the queue after
// RegisterForUpdates already ran Awake does nothing.
void DelayedAwake(Object* object, void*)
{
    static_cast<MonoBehaviour*>(object)->CallAwake();
}

// The function's address also serves as the key with which UnregisterFromUpdates cancels the
// queued call, so queueing and cancelling must name the same function.
void DelayedStart(Object* object, void*)
{
    static_cast<MonoBehaviour*>(object)->CallStart();
}

// OnRenderImage (source, destination) of the script as one step of its camera's filter chain.
void RenderImageFilter(Object* object, RenderTexture* source, RenderTexture* destination)
{
    MonoBehaviour& behaviour = *static_cast<MonoBehaviour*>(object);
    MonoMethod* method = behaviour.GetMethod(kSlotOnRenderImage);
    MonoObject* instance = behaviour.GetInstance();
    if (method == nullptr || instance == nullptr)
        return;
    // Both parameters are reference types, so each array entry is the managed object itself, not
    // the address of a variable holding it.
    void* arguments[2] = {GetOrCreateManagedPeer(source),
                          GetOrCreateManagedPeer(destination)};
    MonoObject* exception = nullptr;
    // Read before the invoke: OnRenderImage may delete the behaviour, and the exception still has
    // to be logged against its ID.
    const InstanceID self = behaviour.GetInstanceID();
    MonoEntryPoints.mono_runtime_invoke(method, instance, arguments, &exception);
    if (exception != nullptr)
        LogMonoException(reinterpret_cast<MonoException*>(exception), self);
}

// The order value is the component's index on its game object, asked for through the callback
// instead of being stored in the filter; without a game object it is 0.
int ImageFilterOrder(Object* object)
{
    MonoBehaviour& behaviour = *static_cast<MonoBehaviour*>(object);
    GameObject* gameObject = behaviour.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetComponentIndex(&behaviour) : 0;
}

// Only a camera on the same game object counts; registering and unregistering the image filter
// both find it through here.
Camera* CameraOfBehaviour(MonoBehaviour& behaviour)
{
    GameObject* gameObject = behaviour.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetComponent<Camera>() : nullptr;
}

bool HasParameters(MonoMethod* method)
{
    return MonoEntryPoints.mono_signature_get_param_count(MonoEntryPoints.mono_method_signature(method)) != 0;
}

// Mono walks parameters with an iterator that starts as null, so a single call yields the first
// one. HandleMessage asks HasParameters beforehand, so there is a parameter to find.
MonoType* FirstParameter(MonoMethod* method)
{
    void* iterator = nullptr;
    return MonoEntryPoints.mono_signature_get_params(MonoEntryPoints.mono_method_signature(method), &iterator);
}

// While no converter is installed, a collision message still reaches the script, with null as its
// argument.
CollisionArgumentConverter gCollisionConverter = nullptr;

// Hands the payload to a one-parameter message method; false (logged) when it cannot be passed.
bool MessageArgument(MonoMethod* method, const MessagePayload& payload, void*& argument, MonoObject*& boxedOwner)
{
    // The declared type of the parameter is examined before the payload's class, because a
    // primitive parameter needs the address of a value where a class parameter needs an object
    // pointer.
    MonoType* parameter = FirstParameter(method);
    int typeCode = MonoEntryPoints.mono_type_get_type(parameter);
    // The type-code range spans Mono's primitives from boolean through char and the sized integers
    // to the two floating-point types. The argument then points into the payload itself, so the
    // payload must outlive the invoke.
    if ((typeCode >= kMonoTypeBoolean && typeCode <= kMonoTypeR8) || payload.classID == MessageIdentifier::kIntParameter)
    {
        // Value parameters are passed unboxed: the payload's data word holds the value.
        argument = const_cast<uintptr_t*>(&payload.data);
        return true;
    }
    if (payload.classID == MessageIdentifier::kCollisionParameter)
    {
        // The physics bindings turn the engine's collision record into the managed Collision.
        boxedOwner = gCollisionConverter != nullptr ? gCollisionConverter(payload.GetRecord()) : nullptr;
        argument = boxedOwner;
        return true;
    }
    if (payload.classID == MessageIdentifier::kControllerHitParameter)
    {
        // This payload already is a managed object. Its class is compared with the declared
        // parameter here because mono_runtime_invoke does not check argument types itself; a null
        // hit skips the comparison and is passed on as null.
        MonoObject* hit = reinterpret_cast<MonoObject*>(payload.GetRecord());
        MonoClass* expected = MonoEntryPoints.mono_class_from_mono_type(parameter);
        if (hit != nullptr && !MonoEntryPoints.mono_class_is_subclass_of(MonoEntryPoints.mono_object_get_class(hit),
                                                                           expected, 0))
        {
            ErrorString(Format("%s couldn't be called because the expected parameter %s doesn't match %s.",
                               MonoEntryPoints.mono_method_get_name(method), ManagedClassName(expected).c_str(),
                               ManagedClassName(MonoEntryPoints.mono_object_get_class(hit)).c_str()));
            return false;
        }
        argument = hit;
        return true;
    }
    // Any other payload is an engine object, handed over as its managed peer, which is created if
    // there is none yet.
    boxedOwner = GetOrCreateManagedPeer(payload.GetObject());
    argument = boxedOwner;
    return true;
}
}

void SetCollisionArgumentConverter(CollisionArgumentConverter converter)
{
    gCollisionConverter = converter;
}

MonoBehaviour::MonoBehaviour(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}

MonoBehaviour::~MonoBehaviour()
{
    // Other threads may look objects up while this one goes away.
    LockInstanceIDMap();
    ReleaseMonoInstance();
    StopAllCoroutines();
    UnlockInstanceIDMap();
    // ReleaseMonoInstance dropped just the managed ID list; the native list outlives a change of
    // script and is freed only now, with the behaviour.
    ReleaseGUIIDList(true);
}

void MonoBehaviour::InitializeClass()
{
    // One handler pair serves all messages: both functions turn the message ID into a method slot
    // by adding kScriptMessageSlotsStart, so no message needs a function of its own.
    GetMessageHandler().RegisterAllMessagesHandler(ClassID::MonoBehaviour, &MonoBehaviour::HandleMessage,
                                                   &MonoBehaviour::CanHandleMessage);
    RegisterOldFieldName("GUISkin", "customStyles", "m_CustomStyles");
    InstallGUIScriptCalls();
    // The render manager deals in plain Behaviours. The downcast relies on the nodes it holds
    // having been added by RegisterForUpdates of this class.
    RenderManager::SetRenderObjectCall([](Behaviour& behaviour) {
        static_cast<MonoBehaviour&>(behaviour).CallMethodIfActive(kSlotOnRenderObject);
    });
}

// --- The instance --------------------------------------------------------------------------------

MonoObject* MonoBehaviour::GetInstance() const
{
    // A peer can still be set after a script destroyed its object, with the wrapper's native
    // pointer cleared. Testing that pointer as well makes such an instance count as gone, which
    // GetManagedPeer alone would not show.
    MonoObject* peer = static_cast<MonoObject*>(GetManagedPeer());
    return peer != nullptr && GetWrapperCachedPtr(peer) != nullptr ? peer : nullptr;
}

bool MonoBehaviour::StillValid(InstanceID self) const
{
    // The lookup goes first and compares addresses only; when it fails, && stops before
    // GetInstance reads a member. The caller must have taken the ID before it ran script code.
    return Object::FindByInstanceID(self) == this && GetInstance() != nullptr;
}

void MonoBehaviour::ReportUnusableScript(MonoScript* script)
{
    // Complaints are limited to a running simulation. A usable script type matches no branch
    // below, leaves the message empty and logs nothing.
    if (!IsSimulationRunning())
        return;
    std::string message;
    if (script == nullptr)
        message = "The referenced script on this Behaviour is missing!";
    else if (script->GetScriptType() == kScriptTypeClassNotFound)
        message = Format("The class defined in script file named '%s' does not match the file name!", script->GetName());
    else if (script->GetScriptType() == kScriptTypeInvalidBase)
        message = "The class defined in the script is not derived from MonoBehaviour or ScriptableObject!";
    else if (script->GetScriptType() == kScriptTypeAbstractClass)
        message = Format("The class in script file named '%s' is abstract. Change script to be not abstract!",
                         script->GetScriptClassName().c_str());
    else if (script->GetScriptType() == kScriptTypeUninitialized)
        message = Format("The class in script file named '%s' is not yet initialized!",
                         script->GetScriptClassName().c_str());
    if (!message.empty())
        DebugStringToFile(message, 0, __FILE__, __LINE__, kMessageUnusableScript, GetInstanceID());
}

void MonoBehaviour::RebuildMonoInstance(MonoObject* existing)
{
    // Clearing the old state first means that each early return below leaves the behaviour without
    // instance, class or method tables, and GetMethod then answers null for every slot.
    ReleaseMonoInstance();
    Object* found = Object::FindByInstanceIDThreadSafe(m_Script.GetInstanceID());
    MonoScript* script = found != nullptr && found->IsDerivedFrom(ClassID::MonoScript) ? static_cast<MonoScript*>(found)
                                                                                      : nullptr;
    // A script read in the same load may not have built its cache yet.
    if (script != nullptr && script->GetScriptType() == kScriptTypeUninitialized && IsMonoLoaded())
        script->Rebuild();
    // A missing script counts as uninitialized, so it leaves through the type test below together
    // with classes that cannot be used. The type is stored before that test and stays readable
    // without an instance.
    MonoScriptType type = script != nullptr ? script->GetScriptType() : kScriptTypeUninitialized;
    ReportUnusableScript(script);
    m_ScriptType = type;
    if (type != kScriptTypeMonoBehaviour && type != kScriptTypeScriptableObject && type != kScriptTypeEditorScript)
        return;
    if (!IsMonoLoaded())
        return;
    MonoClass* klass = script->GetClass();
    // An open generic class has no instances: the script stays without one.
    if (existing == nullptr && MonoEntryPoints.mono_class_is_generic(klass))
    {
        DebugStringToFile(Format("The class in script file named '%s' is generic. Generic MonoBehaviours are not "
                                 "supported.",
                                 script->GetScriptClassName().c_str()),
                          0, __FILE__, __LINE__, kMessageUnusableScript, GetInstanceID());
        m_ScriptType = kScriptTypeInvalidBase;
        return;
    }

    // Class and tables are borrowed from the script, not copied. They are set before any
    // constructor runs, so slots can already be looked up when script code starts.
    m_ScriptClass = klass;
    m_MethodCache = &script->GetMethodCache();
    m_MethodMap = &script->GetMethodMap();
    // An adopted object was constructed by managed code, so it is only attached; running the
    // constructor again would overwrite its fields.
    if (existing != nullptr)
    {
        AttachManagedPeer(existing, *this);
        return;
    }
    // mono_object_new only allocates zeroed memory; the constructor has to be run separately,
    // which leaves room to attach the peer in between.
    MonoObject* instance = MonoEntryPoints.mono_object_new(MonoEntryPoints.mono_domain_get(), klass);
    if (instance == nullptr)
        return;
    // Attached before the constructor runs: the constructor already sees a bound object.
    AttachManagedPeer(instance, *this);
    // A throwing constructor is logged and nothing is undone: the instance stays attached and goes
    // on receiving callbacks.
    MonoException* exception = nullptr;
    RunDefaultConstructor(instance, &exception);
    if (exception != nullptr)
        LogMonoException(exception, GetInstanceID());
}

void MonoBehaviour::ReleaseMonoInstance()
{
    if (MonoObject* peer = static_cast<MonoObject*>(GetManagedPeer()))
    {
        // The managed object may live on in references held by scripts. Zeroing its ID and native
        // pointer unbinds it, so it no longer leads back to this behaviour.
        SetWrapperFields(peer, 0, nullptr);
        SetManagedPeer(nullptr);
    }
    ReleaseGUIIDList(false);
    m_ScriptClass = nullptr;
    m_MethodCache = nullptr;
    m_MethodMap = nullptr;
    // The Awake and Start flags are not reset here, so an instance built later on the same
    // behaviour does not get those calls a second time.
    m_ScriptType = kScriptTypeUninitialized;
}

void MonoBehaviour::ReleaseManagedInstanceAndCalls()
{
    // Queued calls and coroutines go before the instance, since both would otherwise come back to
    // a behaviour that has nothing left to run them on.
    if (DelayedCallManager* calls = GetDelayedCallManager())
        calls->CancelAllDelayedCalls(GetInstanceID());
    StopAllCoroutines();
    ReleaseMonoInstance();
}

void MonoBehaviour::SetScript(const PPtr<MonoScript>& script, MonoObject* existing)
{
    // Transfer calls this on every read. An unchanged reference therefore keeps the present
    // instance, and only its fields are read anew.
    if (script != m_Script)
    {
        m_Script = script;
        // Unregistering must come before the rebuild, because OnDisable is looked up in the old
        // script's method table and called on the old instance. Registering again afterwards reads
        // the new table and joins the lists that the new script needs.
        bool registered = IsAddedToManager();
        if (registered)
            UnregisterFromUpdates();
        RebuildMonoInstance(existing);
        if (registered)
            RegisterForUpdates();
    }
    else if (IsSimulationRunning() && script.GetInstanceID() == 0)
        DebugStringToFile("The referenced script on this Behaviour is missing!", 0, __FILE__, __LINE__,
                          kMessageUnusableScript, GetInstanceID());
}

std::string MonoBehaviour::GetScriptClassName() const
{
    MonoScript* script = GetScript();
    return script != nullptr ? script->GetScriptClassName() : std::string();
}

std::string MonoBehaviour::GetScriptFullClassName() const
{
    MonoScript* script = GetScript();
    return script != nullptr ? script->GetScriptFullClassName() : std::string();
}

// --- Calls into the script -----------------------------------------------------------------------

namespace
{
// CallMethod's body, also inlined into the update lists' calls, which run for every script in
// every frame.
[[gnu::always_inline]] inline MonoObject* InvokeBehaviourMethod(MonoBehaviour& behaviour, MonoMethod* method)
{
    // A null method is accepted, so callers can pass GetMethod's result straight in; a script
    // without that callback is simply not called.
    MonoObject* instance = behaviour.GetInstance();
    if (instance == nullptr || method == nullptr)
        return nullptr;
    // Taken ahead of the invoke, because the script may delete the behaviour before the exception
    // is logged.
    InstanceID self = behaviour.GetInstanceID();
    MonoObject* exception = nullptr;
    MonoObject* result = MonoEntryPoints.mono_runtime_invoke(method, instance, nullptr, &exception);
    if (exception != nullptr)
    {
        LogMonoException(reinterpret_cast<MonoException*>(exception), self);
        return nullptr;
    }
    return result;
}

// One update-list call: Start before the first one, then the slot's method while the game object
// is active. Only when Start ran may the object be gone; after that no script code has run since
// the list reached the behaviour, so the later calls need no instance-ID lookup.
[[gnu::always_inline]] inline void CallBehaviourUpdateMethod(MonoBehaviour& behaviour, int slot)
{
    // A plain peer test turns away behaviours without a script object before Start is considered;
    // InvokeBehaviourMethod makes the full bound-instance test later.
    if (behaviour.GetManagedPeer() == nullptr)
        return;
    if (!behaviour.IsStartCalled())
    {
        const InstanceID self = behaviour.GetInstanceID();
        behaviour.CallStart();
        if (Object::FindByInstanceID(self) != &behaviour || behaviour.GetInstance() == nullptr)
            return;
    }
    // Slot and active state are read after Start, which may have changed the script or deactivated
    // the game object.
    MonoMethod* method = behaviour.GetMethod(slot);
    if (method != nullptr && behaviour.IsActive())
        InvokeBehaviourMethod(behaviour, method);
}
}

MonoObject* MonoBehaviour::CallMethod(MonoMethod* method)
{
    return InvokeBehaviourMethod(*this, method);
}

void MonoBehaviour::CallMethodIfActive(int slot)
{
    MonoMethod* method = GetMethod(slot);
    if (method != nullptr && IsActive())
        CallMethod(method);
}

void MonoBehaviour::CallAwake()
{
    // Returning for an inactive object leaves the flag clear, so Awake stays due and a later
    // AfterLoad can run it once the object is active.
    if (m_AwakeCalled || GetInstance() == nullptr || !IsActive())
        return;
    // Set before the call, so that an Awake that leads back here, for example by enabling its own
    // component, does not run twice. It is set even when the script has no Awake method, because
    // OnDisable and OnDestroy are sent only to behaviours whose flag is set.
    m_AwakeCalled = true;
    CallMethodIfActive(kSlotAwake);
}

void MonoBehaviour::CallStart()
{
    if (m_StartCalled)
        return;
    // Start is reached from the queued call or from the first update-list call, whichever comes
    // first. Setting the flag beforehand turns the other one, and any re-entry from the script,
    // into a no-op.
    m_StartCalled = true;
    InstanceID self = GetInstanceID();
    // Main runs before Start when a script has both. With Start alone, the empty Main slot is
    // skipped; if Main destroys the object, Start is not called.
    for (int slot : {int(kSlotMain), int(kSlotStart)})
    {
        MonoMethod* method = GetMethod(slot);
        if (method == nullptr)
            continue;
        // By name, so that a Start that returns an enumerator starts a coroutine.
        CallMethodByName(method, nullptr);
        if (!StillValid(self))
            return;
    }
}

void MonoBehaviour::Update()
{
    CallBehaviourUpdateMethod(*this, kSlotUpdate);
}

void MonoBehaviour::LateUpdate()
{
    CallBehaviourUpdateMethod(*this, kSlotLateUpdate);
}

void MonoBehaviour::FixedUpdate()
{
    CallBehaviourUpdateMethod(*this, kSlotFixedUpdate);
}

// --- Lifecycle -----------------------------------------------------------------------------------

void MonoBehaviour::AfterLoad(int loadMode)
{
    InstanceID self = GetInstanceID();
    if (GameObject* gameObject = GetGameObjectPtr())
        gameObject->UpdateSupportedMessages();
    Super::AfterLoad(loadMode);
    if (!StillValid(self))
        return;

    // Awake may have run already, since RegisterForUpdates calls it ahead of OnEnable.
    if (!m_AwakeCalled)
    {
        GameObject* gameObject = GetGameObjectPtr();
        if (gameObject != nullptr && gameObject->IsActive())
        {
            // An object being instantiated or activated gets Awake before AfterLoad returns, so
            // its creator finds it awake. For other loads Awake waits in the queue, to be run
            // after the load step that put it there.
            if ((loadMode & (kAfterLoadInstantiate | kAfterLoadActivate)) != 0)
                CallAwake();
            else if (DelayedCallManager* calls = GetDelayedCallManager())
                calls->AddDelayedCall(&DelayedAwake, PPtr<Object>(self), kAwakeDelay, nullptr, 0.0f, nullptr,
                                      kAwakeAndStartModes);
        }
        else if (m_ScriptType == kScriptTypeScriptableObject || m_ScriptType == kScriptTypeEditorScript)
        {
            // CallAwake and CallMethodIfActive would ask for an active object, and there is no
            // active game object in this branch, so the flag is set and the methods are called
            // directly. The flag later entitles the object to OnDisable and OnDestroy.
            m_AwakeCalled = true;
            CallMethod(GetMethod(kSlotOnEnable));
            if (StillValid(self))
                CallMethod(GetMethod(kSlotAwake));
        }
    }
    if (!StillValid(self))
        return;

    // OnValidate is left out for data coming from disk. A component script must also have its game
    // object by now, while the other script types are validated without one.
    if ((loadMode & kAfterLoadFromDisk) == 0 && GetMethod(kSlotOnValidate) != nullptr &&
        (m_ScriptType != kScriptTypeMonoBehaviour || GetGameObjectPtr() != nullptr))
        CallMethod(GetMethod(kSlotOnValidate));
}

void MonoBehaviour::RegisterForUpdates()
{
    if (GetManagedPeer() == nullptr)
        return;
    // Kept for the end of the function, where Awake may have deleted the behaviour before
    // OnEnable's turn.
    InstanceID self = GetInstanceID();
    MonoScript* script = GetScript();
    const int32_t order = script != nullptr ? script->GetExecutionOrder() : 0;
    if (GetInstance() == nullptr)
        return;

    // Queued so that Start also runs for scripts with no update method to trigger it. Enabling a
    // behaviour again queues it again, and CallStart's flag makes the repeat harmless.
    if (GetMethod(kSlotStart) != nullptr || GetMethod(kSlotMain) != nullptr)
        if (DelayedCallManager* calls = GetDelayedCallManager())
            calls->AddDelayedCall(&DelayedStart, PPtr<Object>(self), kStartDelay, nullptr, 0.0f, nullptr,
                                  kAwakeAndStartModes);
    // Each list has its own node, and a script joins only the lists whose slot it fills, so an
    // empty callback slot costs nothing per frame. The script's execution order goes along to the
    // three update lists.
    if (GetMethod(kSlotUpdate) != nullptr)
        GetUpdateList().AddBehaviour(m_UpdateNode, order);
    if (GetMethod(kSlotFixedUpdate) != nullptr)
        GetFixedUpdateList().AddBehaviour(m_FixedUpdateNode, order);
    if (GetMethod(kSlotLateUpdate) != nullptr)
        GetLateUpdateList().AddBehaviour(m_LateUpdateNode, order);
    if (GetMethod(kSlotOnRenderObject) != nullptr)
        if (RenderManager* renderManager = GetRenderManagerPtr())
            renderManager->AddRenderObjectBehaviour(m_RenderObjectNode);
    if (GetMethod(kSlotOnGUI) != nullptr)
        if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcher())
            dispatcher->AddBehaviour(m_GUINode);
    // The filter is described by the behaviour and two function addresses. UnregisterFromUpdates
    // builds the same triple to find it again, so both places must change together.
    if (GetMethod(kSlotOnRenderImage) != nullptr)
        if (Camera* camera = CameraOfBehaviour(*this))
            camera->GetImageFilters().AddImageFilter(ImageFilter{this, &RenderImageFilter, &ImageFilterOrder});

    // This comes last because it runs script code: OnEnable finds the behaviour already on its
    // lists, and no member is touched after it returns.
    if (GetMethod(kSlotOnEnable) != nullptr)
    {
        // Awake always precedes OnEnable.
        CallAwake();
        // Awake may have destroyed the object or switched the component off, and in both cases
        // OnEnable must not follow.
        if (StillValid(self) && GetEnabled())
            CallMethodIfActive(kSlotOnEnable);
    }
}

void MonoBehaviour::UnregisterFromUpdates()
{
    // The nodes leave their lists before any script code runs. Each is removed without asking
    // whether it was added, which for a script without FixedUpdate, say, means removing a node
    // that was never in a list.
    BehaviourUpdateList::RemoveBehaviour(m_UpdateNode);
    BehaviourUpdateList::RemoveBehaviour(m_FixedUpdateNode);
    BehaviourUpdateList::RemoveBehaviour(m_LateUpdateNode);
    BehaviourUpdateList::RemoveBehaviour(m_GUINode);
    BehaviourUpdateList::RemoveBehaviour(m_RenderObjectNode);
    if (Camera* camera = CameraOfBehaviour(*this))
        camera->GetImageFilters().RemoveImageFilter(ImageFilter{this, &RenderImageFilter, &ImageFilterOrder});
    InstanceID self = GetInstanceID();
    // OnDisable is paired with Awake: a behaviour that never woke is taken off its lists without
    // the script hearing of it.
    if (GetInstance() != nullptr && m_AwakeCalled && GetMethod(kSlotOnDisable) != nullptr)
        CallMethod(GetMethod(kSlotOnDisable));
    if (!StillValid(self))
        return;
    // The internal counterpart follows the script's own OnDisable, and only if that left the
    // object alive.
    if (m_AwakeCalled && GetMethod(kSlotOnDisableInternal) != nullptr)
        CallMethod(GetMethod(kSlotOnDisableInternal));
    if (!StillValid(self))
        return;
    // A Start that has not run yet is withdrawn while the behaviour is off; RegisterForUpdates
    // queues it again.
    if (GetMethod(kSlotStart) != nullptr || GetMethod(kSlotMain) != nullptr)
        if (DelayedCallManager* calls = GetDelayedCallManager())
            calls->CancelDelayedCalls(self, &DelayedStart);
}

void MonoBehaviour::Deactivate(int mode)
{
    // Mode 1 leaves the coroutines running; with other modes they end before the base class
    // deactivates the behaviour.
    if (mode != 1)
        StopAllCoroutines();
    Super::Deactivate(mode);
}

void MonoBehaviour::BeforeGameObjectDestroyed()
{
    // OnDisable or OnDestroy below may try to destroy the same object again. The flag, set before
    // either is called, catches that second entry, which logs an error and calls nothing.
    if (m_IsDestroying)
    {
        ErrorStringObject("DestroyImmediate should not be called on the same game object when destroying a "
                          "MonoBehaviour",
                          GetInstanceID());
        return;
    }
    m_IsDestroying = true;
    if (GetManagedPeer() == nullptr || !m_AwakeCalled)
        return;
    InstanceID self = GetInstanceID();
    // Component scripts get OnDisable from UnregisterFromUpdates when they leave the lists;
    // objects of these two types get it here, just ahead of OnDestroy.
    if (m_ScriptType == kScriptTypeScriptableObject || m_ScriptType == kScriptTypeEditorScript)
    {
        CallMethod(GetMethod(kSlotOnDisable));
        if (StillValid(self))
            CallMethod(GetMethod(kSlotOnDisableInternal));
    }
    if (StillValid(self))
        CallMethod(GetMethod(kSlotOnDestroy));
}

bool MonoBehaviour::WillUnloadScriptableObject()
{
    // With no peer or no script there is nobody to notify, so unloading may go ahead.
    if (GetManagedPeer() == nullptr || GetScript() == nullptr)
        return true;
    InstanceID self = GetInstanceID();
    if (m_ScriptType == kScriptTypeScriptableObject || m_ScriptType == kScriptTypeEditorScript)
    {
        CallMethod(GetMethod(kSlotOnDisable));
        if (!StillValid(self))
            return false;
        CallMethod(GetMethod(kSlotOnDisableInternal));
    }
    // False tells the caller that the object or its instance went away during the calls above.
    return StillValid(self);
}

void MonoBehaviour::ResetFromContext()
{
    // Reset is an editing-time callback, so it is not called while the simulation runs. It has no
    // slot and is looked up by name on each use.
    if (GetManagedPeer() == nullptr || IsSimulationRunning() || m_ScriptClass == nullptr)
        return;
    if (MonoMethod* reset = FindInstanceMethodWithoutParameters(m_ScriptClass, "Reset"))
        CallMethod(reset);
}

const char* MonoBehaviour::GetName() const
{
    MonoBehaviour* self = const_cast<MonoBehaviour*>(this);
    // The game object's name takes precedence; m_Name counts only without one, as for
    // ScriptableObjects. The returned pointer belongs to whichever string was used and lasts until
    // that name changes.
    if (GameObject* gameObject = self->GetGameObjectPtr())
        return gameObject->GetName();
    return m_Name.c_str();
}

void MonoBehaviour::SetName(const char* name)
{
    if (GameObject* gameObject = GetGameObjectPtr())
        gameObject->SetName(name);
    else
        m_Name = name != nullptr ? name : "";
}

// --- Messages ------------------------------------------------------------------------------------

int MonoBehaviour::GetSupportedMessages()
{
    if (GetManagedPeer() == nullptr)
        return 0;
    // A negative message ID would address a slot below the message block, where other callbacks
    // are kept, so it counts as not supported.
    auto has = [this](const MessageIdentifier& message) {
        return message.messageID >= 0 && GetMethod(kScriptMessageSlotsStart + message.messageID) != nullptr;
    };
    // Enter and exit share one bit. A script with OnCollisionExit and OnCollisionStay yields 2 | 1
    // = 3, and adding OnWillRenderObject makes it 0x13.
    int mask = 0;
    if (has(kOnCollisionEnter) || has(kOnCollisionExit))
        mask |= 2;
    if (has(kOnCollisionStay))
        mask |= 1;
    if (has(kOnWillRenderObject))
        mask |= 0x10;
    return mask;
}

bool MonoBehaviour::CanHandleMessage(Object* receiver, int messageID, const MessagePayload&)
{
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(receiver);
    // Only the presence of a method is tested; whether a disabled behaviour receives the message
    // is settled in HandleMessage.
    return behaviour->GetManagedPeer() != nullptr &&
           behaviour->GetMethod(kScriptMessageSlotsStart + messageID) != nullptr;
}

void MonoBehaviour::HandleMessage(Object* receiver, int messageID, const MessagePayload& payload)
{
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(receiver);
    MonoMethod* method = behaviour->GetMethod(kScriptMessageSlotsStart + messageID);
    MonoObject* instance = behaviour->GetInstance();
    if (instance == nullptr || method == nullptr)
        return;
    // Being disabled blocks only messages that carry this option; others reach disabled scripts
    // too.
    int options = GetMessageHandler().GetMessageIdentifier(messageID).options;
    if (!behaviour->GetEnabled() && (options & MessageIdentifier::kDontSendToDisabled) != 0)
        return;

    void* arguments[1] = {nullptr};
    MonoObject* wrapper = nullptr;
    // A handler may be declared without the parameter. It is then invoked with no argument array
    // and the payload is ignored.
    bool withArgument = HasParameters(method);
    if (withArgument && !MessageArgument(method, payload, arguments[0], wrapper))
        return;
    InstanceID self = behaviour->GetInstanceID();
    MonoObject* exception = nullptr;
    MonoObject* result =
        MonoEntryPoints.mono_runtime_invoke(method, instance, withArgument ? arguments : nullptr, &exception);
    if (exception != nullptr)
    {
        LogMonoException(reinterpret_cast<MonoException*>(exception), self);
        return;
    }
    // A void handler returns null. Any other result is offered to the coroutine code, which goes
    // by the declared return type, and only if the handler left its behaviour alive.
    if (result != nullptr && behaviour->StillValid(self))
        behaviour->StartCoroutineFromResult(method, result);
}

// --- Lookups and ScriptableObjects ---------------------------------------------------------------

MonoBehaviour* GetMonoBehaviourFromInstanceID(InstanceID id)
{
    // ID 0 stands for no object and skips the lookup. The type is checked before the cast, so the
    // ID of some other kind of object yields null.
    Object* object = id != 0 ? Object::FindByInstanceIDThreadSafe(id) : nullptr;
    return object != nullptr && object->IsDerivedFrom(ClassID::MonoBehaviour) ? static_cast<MonoBehaviour*>(object)
                                                                               : nullptr;
}

namespace
{
void ScriptableObjectError(const std::string& message)
{
    DebugStringToFile(message, 0, "Runtime/Mono/MonoExportUtility", 0, kLogModeError);
}

MonoObject* CreateScriptableObjectWithScript(MonoScript* script, MonoObject* existing)
{
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateByClassID(ClassID::MonoBehaviour));
    if (behaviour == nullptr)
        return nullptr;
    // A new behaviour has no script yet, so the reference differs and SetScript builds the
    // instance, or adopts the existing one.
    behaviour->SetScript(PPtr<MonoScript>(script), existing);
    behaviour->Reset();
    behaviour->ResetFromContext();
    InstanceID id = behaviour->GetInstanceID();
    // Without a game object AfterLoad takes its ScriptableObject branch, so OnEnable and Awake
    // have run by the time it returns.
    behaviour->AfterLoad(kAfterLoadInstantiate);
    // Those callbacks may have destroyed the new object, so it is looked up again by ID instead of
    // going through the old pointer. A destroyed object gives null.
    Object* still = Object::FindByInstanceID(id);
    return still != nullptr ? static_cast<MonoBehaviour*>(still)->GetInstance() : nullptr;
}
}

MonoObject* CreateScriptableObjectByName(const std::string& className)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoScript* script = manager != nullptr ? manager->FindScriptByClassName(className) : nullptr;
    if (script == nullptr)
    {
        ScriptableObjectError(
            Format("Instance of %s couldn't be created because there is no script with that name.", className.c_str()));
        return nullptr;
    }
    // Creation by name takes only ScriptableObject classes, whereas FindScriptableObjectScript
    // also lets editor scripts through.
    if (script->GetScriptType() != kScriptTypeScriptableObject)
    {
        ScriptableObjectError(Format("Instance of %s couldn't be created. The the script class needs to derive from "
                                     "ScriptableObject.",
                                     className.c_str()));
        return nullptr;
    }
    if (script->GetClass() == nullptr)
    {
        ScriptableObjectError(Format(
            "Instance of %s couldn't be created. All script needs to successfully compile first!", className.c_str()));
        return nullptr;
    }
    return CreateScriptableObjectWithScript(script, nullptr);
}

MonoScript* FindScriptableObjectScript(MonoClass* klass)
{
    if (klass == nullptr)
    {
        ScriptableObjectError("Instance couldn't be created because type was null.");
        return nullptr;
    }
    std::string name = ManagedClassName(klass);
    MonoManager* manager = GetMonoManagerPtr();
    // The lookup goes by the class itself, not by its name; the name above is only for the error
    // texts.
    MonoScript* script = manager != nullptr ? manager->FindScriptForClass(klass) : nullptr;
    if (script == nullptr)
    {
        ScriptableObjectError(
            Format("Instance of %s couldn't be created because there is no script with that name.", name.c_str()));
        return nullptr;
    }
    if (script->GetScriptType() != kScriptTypeScriptableObject && script->GetScriptType() != kScriptTypeEditorScript)
    {
        ScriptableObjectError(Format(
            "Instance of %s couldn't be created. The the script class needs to derive from ScriptableObject.",
            name.c_str()));
        return nullptr;
    }
    if (script->GetClass() == nullptr)
    {
        ScriptableObjectError(
            Format("Instance of %s couldn't be created. All script needs to successfully compile first!", name.c_str()));
        return nullptr;
    }
    return script;
}

MonoObject* CreateScriptableObjectFromType(MonoReflectionType* type)
{
    MonoScript* script = FindScriptableObjectScript(MonoTypeObjectToClass(type));
    return script != nullptr ? CreateScriptableObjectWithScript(script, nullptr) : nullptr;
}

void BindConstructedScriptableObject(MonoObject* object)
{
    // RebuildMonoInstance attaches its object before running the constructor, so such an object
    // already has an ID and returns here. What continues is an object that a script made with new.
    if (object == nullptr || GetWrapperInstanceID(object) != 0)
        return;
    MonoClass* klass = MonoEntryPoints.mono_object_get_class(object);
    const char* nameSpace = MonoEntryPoints.mono_class_get_namespace(klass);
    std::string name = ManagedClassName(klass);
    // For class Item in namespace Game the warning starts with "Game.Item" and ends with "new
    // Item"; without a namespace both the prefix and the dot are left out.
    bool hasNamespace = nameSpace != nullptr && nameSpace[0] != '\0';
    DebugStringToFile(Format("%s%s%s must be instantiated using the ScriptableObject.CreateInstance method instead of "
                             "new %s.",
                             hasNamespace ? nameSpace : "", hasNamespace ? "." : "", name.c_str(), name.c_str()),
                      0, __FILE__, __LINE__, kLogModeWarning);
    // After the warning the object is still made usable: it is passed as the existing instance, so
    // the reference the script holds becomes the bound one and no second object is created.
    if (MonoScript* script = FindScriptableObjectScript(klass))
        CreateScriptableObjectWithScript(script, object);
}
