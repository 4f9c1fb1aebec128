// Script components: instance creation, the order of Awake, OnEnable, Start and the update passes,
// disabling and deactivation, destruction, engine messages, exceptions in callbacks, scripts that
// cannot be used, and ScriptableObjects.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScriptingService.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
// One captured log call. Message and stack stay apart because the exception test compares the
// first exactly and only searches the second for parts of a script location.
struct LoggedEntry
{
    std::string message;
    std::string stack;
};
// Shared by the tests that install RecordLogged. The fixture does not empty it, so each of those
// tests clears it before setting the callback.
std::vector<LoggedEntry> gLogged;
// SetLogCallback takes a plain function, which cannot carry state of its own, so the entries go to
// a global. The log type is dropped because the tests tell entries apart by their text.
void RecordLogged(const std::string& message, const std::string& stack, LogType)
{
    gLogged.push_back({message, stack});
}

// Each test works against its own ScriptTestWorld and checks callbacks through Journal(). Reading
// the journal also empties it, so a check sees only what was recorded since the previous read. A
// call whose result is ignored is there to throw away earlier entries.
class MonoBehaviourTest : public testing::Test
{
protected:
    // A behaviour made the way loading makes one: created, attached, its script set, after-load
    // with the given mode.
    MonoBehaviour* Load(GameObject& gameObject, MonoScript& script, int mode = kAfterLoadFromDisk)
    {
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateByClassID(ClassID::MonoBehaviour));
        gameObject.AddComponentInternal(behaviour);
        behaviour->SetScript(PPtr<MonoScript>(&script));
        behaviour->AfterLoad(mode);
        return behaviour;
    }

    ScriptTestWorld m_World;
};

// Journal is read before any frame has run, so Awake and OnEnable must have happened inside Add.
// The second frame shows that Start runs once: its entries begin with FixedUpdate.
TEST_F(MonoBehaviourTest, AddComponentRunsAwakeAndOnEnableBeforeItReturnsThenStartBeforeTheFirstUpdate)
{
    MonoScript& recorder = m_World.Script("LifecycleRecorder");
    GameObject& a = m_World.MakeGameObject("A");
    MonoBehaviour* behaviour = m_World.Add(a, recorder);
    ASSERT_NE(behaviour, nullptr);
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Awake A.OnEnable");
    m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Start A.FixedUpdate A.Update A.LateUpdate");
    m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.FixedUpdate A.Update A.LateUpdate");
}

// X and Y use a script without OnEnable, Z one that has it. That difference decides whether Awake
// runs during loading or waits for the next frame.
TEST_F(MonoBehaviourTest, EveryAwakeOfALoadRunsBeforeAnyStart)
{
    MonoScript& quiet = m_World.Script("AwakeStartRecorder");
    MonoScript& recorder = m_World.Script("LifecycleRecorder");
    GameObject& x = m_World.MakeGameObject("X");
    GameObject& y = m_World.MakeGameObject("Y");
    GameObject& z = m_World.MakeGameObject("Z");
    Load(x, quiet);
    Load(y, quiet);
    // With OnEnable, Awake runs at once so that it precedes OnEnable.
    Load(z, recorder, kAfterLoadThreaded);
    // X and Y are absent here because their Awake is still pending. It comes in the frame below,
    // where both Awakes are done before the first Start.
    EXPECT_EQ(ScriptTestWorld::Journal(), "Z.Awake Z.OnEnable");
    m_World.Frame();
    // The passes are not interleaved by object: all pending Awakes come first, then all Starts,
    // then the fixed, normal and late updates, each going over the behaviours in turn.
    EXPECT_EQ(ScriptTestWorld::Journal(),
              "X.Awake Y.Awake X.Start Y.Start Z.Start Z.FixedUpdate X.Update Y.Update Z.Update Z.LateUpdate");
}

// Covers the two ways of being switched off: a behaviour on an inactive game object, which has not
// been awakened, and one disabled by its own flag after Awake but before Start.
TEST_F(MonoBehaviourTest, DisabledOrInactiveBehavioursGetNothingUntilSwitchedOn)
{
    MonoScript& recorder = m_World.Script("LifecycleRecorder");
    GameObject& off = m_World.MakeGameObject("Off", false);
    MonoBehaviour* dormant = m_World.Add(off, recorder);
    GameObject& on = m_World.MakeGameObject("On");
    MonoBehaviour* disabled = m_World.Add(on, recorder);
    // Only the active object reports. Adding a behaviour to an inactive one leaves even Awake
    // undone.
    EXPECT_EQ(ScriptTestWorld::Journal(), "On.Awake On.OnEnable");
    disabled->SetEnabled(false);
    EXPECT_EQ(ScriptTestWorld::Journal(), "On.OnDisable");
    // Start is still owed to the disabled behaviour at this point. Two frames show that it is held
    // back along with the updates.
    m_World.Frame();
    m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "");
    EXPECT_FALSE(dormant->IsAwakeCalled());

    // Activation delivers the Awake that was held back, followed by OnEnable, without waiting for
    // a frame.
    off.Activate();
    EXPECT_EQ(ScriptTestWorld::Journal(), "Off.Awake Off.OnEnable");
    // Awake already ran when this behaviour was added, so enabling it again gives OnEnable alone.
    disabled->SetEnabled(true);
    EXPECT_EQ(ScriptTestWorld::Journal(), "On.OnEnable");
    m_World.Frame();
    // Both Starts were outstanding, On's since before it was disabled. Each is delivered once,
    // ahead of the first FixedUpdate.
    EXPECT_EQ(ScriptTestWorld::Journal(), "Off.Start On.Start Off.FixedUpdate On.FixedUpdate Off.Update On.Update "
                                          "Off.LateUpdate On.LateUpdate");
    // Deactivating sends OnDisable at once but no OnDestroy, since the behaviour still exists and
    // can be switched on again.
    off.Deactivate(0);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Off.OnDisable");
}

// The link between a behaviour and its managed instance has to be cut on both sides when the
// script is deleted, and later frames must pass over the behaviour.
TEST_F(MonoBehaviourTest, ABehaviourLetsGoOfItsInstanceWhenItsScriptGoes)
{
    MonoScript& script = m_World.Script("LifecycleRecorder");
    GameObject& g = m_World.MakeGameObject("G");
    MonoBehaviour* behaviour = m_World.Add(g, script);
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    // Kept in a local because GetInstance answers null after the deletion, while the managed side
    // still has to be inspected.
    MonoObject* instance = behaviour->GetInstance();
    Object::DeleteObject(&script);
    EXPECT_EQ(behaviour->GetInstance(), nullptr);
    // The method slot must be emptied together with the instance. A slot left filled would offer
    // the update pass a method with nothing to call it on.
    EXPECT_EQ(behaviour->GetMethod(kSlotUpdate), nullptr);
    // An instance ID of 0 on the wrapper means that it no longer refers to a native object.
    EXPECT_EQ(GetWrapperInstanceID(instance), 0);
    // Drops everything recorded while adding the behaviour and deleting the script, so the last
    // check speaks only for the frame.
    ScriptTestWorld::Journal();
    m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "");
}

// The same script is used in both halves. Adding the component delivers OnValidate after Awake and
// OnEnable; loading with kAfterLoadFromDisk delivers the first two and leaves OnValidate out.
TEST_F(MonoBehaviourTest, OnValidateRunsAfterLoadUnlessReadFromDisk)
{
    MonoScript& script = m_World.Script("ValidatingRecorder");
    GameObject& added = m_World.MakeGameObject("Added");
    m_World.Add(added, script);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Added.Awake Added.OnEnable Added.OnValidate");
    GameObject& loaded = m_World.MakeGameObject("Loaded");
    Load(loaded, script, kAfterLoadFromDisk);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Loaded.Awake Loaded.OnEnable");
}

// Lower numbers run first. The behaviours are added as Late (10), Early (-5) and Default (no order
// set), so the expected Early, Default, Late cannot come from the order of adding.
TEST_F(MonoBehaviourTest, TheScriptsExecutionOrderOrdersTheUpdateLists)
{
    MonoScript& late = m_World.Script("AwakeStartRecorder");
    late.SetExecutionOrder(10);
    // Asking for the same class again gives a separate script asset. The two can therefore hold
    // different execution orders although they share one managed class.
    MonoScript& early = m_World.Script("AwakeStartRecorder");
    early.SetExecutionOrder(-5);
    GameObject& a = m_World.MakeGameObject("Late");
    m_World.Add(a, late);
    GameObject& b = m_World.MakeGameObject("Early");
    m_World.Add(b, early);
    GameObject& c = m_World.MakeGameObject("Default");
    m_World.Add(c, m_World.Script("AwakeStartRecorder"));
    m_World.Frame();
    // The first frame also holds the Awake and Start entries. They are discarded so that the
    // second frame shows the update list alone.
    ScriptTestWorld::Journal();
    m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "Early.Update Default.Update Late.Update");
}

// The journal is read once, after the frame, so the single entry covers both the add and the first
// frame. The enabled flag has to be looked at again after Awake returns, or OnEnable would follow.
TEST_F(MonoBehaviourTest, AwakeThatDisablesItsBehaviourPreventsOnEnableAndUpdates)
{
    MonoScript& script = m_World.Script("DisablesInAwake");
    GameObject& d = m_World.MakeGameObject("D");
    m_World.Add(d, script);
    m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "D.Awake");
}

// Destruction asked for in Start works in two steps: the behaviours are disabled straight away,
// and the objects are deleted later in the same frame.
TEST_F(MonoBehaviourTest, DestroyingItsObjectInStartStopsItsCallbacksAtOnce)
{
    MonoScript& destroyer = m_World.Script("DestroysInStart");
    MonoScript& recorder = m_World.Script("LifecycleRecorder");
    GameObject& d = m_World.MakeGameObject("D");
    MonoBehaviour* behaviour = m_World.Add(d, destroyer);
    m_World.Add(d, recorder);
    MonoObject* wrapper = behaviour->GetInstance();
    // The handle keeps the wrapper from being garbage collected once the native behaviour is gone,
    // so it can still be passed to a script below. It has to be freed at the end.
    uint32_t handle = MonoEntryPoints.mono_gchandle_new(wrapper, false);
    // Taken while the object is alive. After the frame the reference d dangles, and only the ID
    // may be used to ask whether the object still exists.
    const InstanceID id = d.GetInstanceID();
    ScriptTestWorld::Journal();
    m_World.Frame();
    // Both behaviours are switched off at once; the game object goes at the next delayed-call pass.
    EXPECT_EQ(ScriptTestWorld::Journal(), "D.Start D.OnDisable D.OnDisable D.OnDestroy");
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    // The managed object itself survives through the handle, yet script code comparing it with
    // null must get true because its native object is gone.
    EXPECT_TRUE(MonoBoolValue(CallScriptApi("IsNull", {wrapper})));
    MonoEntryPoints.mono_gchandle_free(handle);
}

// Immediate destruction removes behaviours from the update list while that list is being walked.
// Stays was added later and must still get its Update in the same frame, so the walk has to
// survive losing entries.
TEST_F(MonoBehaviourTest, AScriptMayDestroyItsOwnGameObjectAtOnceDuringItsUpdate)
{
    MonoScript& destroyer = m_World.Script("DestroysItselfImmediately");
    MonoScript& recorder = m_World.Script("LifecycleRecorder");
    GameObject& gone = m_World.MakeGameObject("Gone");
    // Added ahead of the recorder on the same object. Only one Gone.Update is expected, so the
    // second behaviour must not be called after the first has destroyed them both.
    m_World.Add(gone, destroyer);
    m_World.Add(gone, recorder);
    GameObject& stays = m_World.MakeGameObject("Stays");
    m_World.Add(stays, recorder);
    const InstanceID goneID = gone.GetInstanceID();
    m_World.Frame();
    EXPECT_EQ(Object::FindByInstanceID(goneID), nullptr);
    m_World.Frame();
    // Nothing was read before this point, so the text spans the adds and both frames. Gone has no
    // entry after its two OnDestroy calls, while Stays completes the first frame and runs the
    // whole second one.
    EXPECT_EQ(ScriptTestWorld::Journal(),
              "Gone.Awake Gone.OnEnable Stays.Awake Stays.OnEnable Gone.Start Stays.Start Gone.FixedUpdate "
              "Stays.FixedUpdate Gone.Update Gone.OnDisable Gone.OnDestroy Gone.OnDestroy Stays.Update "
              "Stays.LateUpdate Stays.FixedUpdate Stays.Update Stays.LateUpdate");
}

// The throwing behaviour is added before L, so L.Update following T.Update shows that the pass
// continues after an exception. The second frame shows that the thrower is not switched off by it.
TEST_F(MonoBehaviourTest, ExceptionsInCallbacksAreLoggedWithTheScriptLocationAndTheFrameGoesOn)
{
    MonoScript& thrower = m_World.Script("ThrowsInUpdate");
    MonoScript& recorder = m_World.Script("LifecycleRecorder");
    GameObject& t = m_World.MakeGameObject("T");
    m_World.Add(t, thrower);
    GameObject& l = m_World.MakeGameObject("L");
    m_World.Add(l, recorder);
    ScriptTestWorld::Journal();
    gLogged.clear();
    SetLogCallback(&RecordLogged, false);
    m_World.Frame();
    m_World.Frame();
    // Removed before the checks, because a failing ASSERT leaves the function at once and would
    // leave the callback installed for later tests.
    SetLogCallback(nullptr, false);
    EXPECT_EQ(ScriptTestWorld::Journal(), "L.Start L.FixedUpdate T.Update L.Update L.LateUpdate "
                                          "L.FixedUpdate T.Update L.Update L.LateUpdate");
    // Two frames give two entries, one for each throw. This is an ASSERT because the lines below
    // index the vector.
    ASSERT_EQ(gLogged.size(), 2u);
    EXPECT_EQ(gLogged[0].message, "InvalidOperationException: update failed");
    // The stack must name the method that threw and its source file. The match stops at the colon
    // before the line number, so edits that move lines in the script do not break the test.
    EXPECT_NE(gLogged[0].stack.find("KorvuTests.ThrowsInUpdate:Fail() (at "), std::string::npos) << gLogged[0].stack;
    EXPECT_NE(gLogged[0].stack.find("ScriptLifecycle.cs:"), std::string::npos) << gLogged[0].stack;
}

// Sends one message with an integer, one with an object and one with no argument, to cover the
// payload kinds a script method can receive.
TEST_F(MonoBehaviourTest, EngineMessagesReachScriptMethodsWithTheirArgument)
{
    MonoScript& recorder = m_World.Script("LifecycleRecorder");
    GameObject& a = m_World.MakeGameObject("A");
    MonoBehaviour* behaviour = m_World.Add(a, recorder);
    // The component names form a variable argument list that ends at the null pointer.
    GameObject& other = CreateGameObject("Other", "Transform", "BoxCollider", nullptr);
    ScriptTestWorld::Journal();
    a.SendMessageToComponents(kOnTerrainChanged, MessagePayload::FromInt(5));
    // The payload is labelled with the base class Collider although the component is a
    // BoxCollider; asking for the component by the base class finds it too. The script then sees
    // an argument belonging to Other.
    a.SendMessageToComponents(kOnTriggerEnter,
                              MessagePayload::FromObject(ClassID::Collider, other.GetComponentOfClass(ClassID::Collider)));
    a.SendMessageToComponents(kOnPreCull, MessagePayload());
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.OnTerrainChanged 5 A.OnTriggerEnter Other A.OnPreCull");
    // A message for enabled behaviours only skips a disabled one; others still arrive.
    behaviour->SetEnabled(false);
    // Throws away the OnDisable entry caused by switching the behaviour off.
    ScriptTestWorld::Journal();
    a.SendMessageToComponents(kOnPreCull, MessagePayload());
    a.SendMessageToComponents(kOnTerrainChanged, MessagePayload::FromInt(7));
    // OnPreCull is missing because it goes to enabled behaviours only. OnTerrainChanged reaches a
    // disabled one as well, and the new value 7 shows that this is not the earlier message.
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.OnTerrainChanged 7");
    // This object was not made through m_World, so the test destroys it itself.
    DestroyObjectImmediately(&other);
}

// Each unusable class must leave a component that exists, has no instance and logs its own warning
// exactly once.
TEST_F(MonoBehaviourTest, UnusableScriptsLeaveTheComponentWithoutAnInstance)
{
    struct Case
    {
        const char* className;
        const char* warning;
    };
    // The warnings are matched word for word, odd wording included. The suffix `1 in the last name
    // is how .NET metadata marks a generic class with one type parameter.
    const Case cases[] = {
        {"NoSuchClass", "The class defined in script file named 'NoSuchClass' does not match the file name!"},
        {"NotAScript", "The class defined in the script is not derived from MonoBehaviour or ScriptableObject!"},
        {"AbstractScript", "The class in script file named 'AbstractScript' is abstract. Change script to be not "
                           "abstract!"},
        {"GenericScript`1", "Generic MonoBehaviours are not supported."},
    };
    GameObject& g = m_World.MakeGameObject("G");
    for (const Case& c : cases)
    {
        // Made anew for each case, so every count starts from zero.
        LogRecorder log;
        // Load sets the script directly and so gets past the component rules, which would refuse
        // these classes, as the end of the test shows.
        MonoBehaviour* behaviour = Load(g, m_World.Script(c.className));
        EXPECT_EQ(behaviour->GetInstance(), nullptr) << c.className;
        EXPECT_EQ(log.Count(c.warning), 1) << c.className;
        // Runs the update passes over a component that has no instance. The components pile up on
        // g, so later frames include those of the earlier cases.
        m_World.Frame();
    }
    LogRecorder log;
    MonoBehaviour* missing = Load(g, m_World.Script("NoSuchClass"));
    // An empty reference is reported differently from a script whose class cannot be found: here
    // the script itself is missing.
    missing->SetScript(PPtr<MonoScript>());
    EXPECT_EQ(log.Count("The referenced script on this Behaviour is missing!"), 1);

    // The component rules refuse such scripts outright.
    std::string error;
    // A refusal gives back null and puts the reason into error.
    EXPECT_EQ(AddComponent(g, ClassID::MonoBehaviour, &m_World.Script("GenericScript`1"), &error), nullptr);
    EXPECT_NE(error.find("Generic MonoBehaviours are not supported."), std::string::npos) << error;
}

// Goes through the ways to make a ScriptableObject: by name, by type from a script, and with new.
// OnEnable comes before Awake here, the reverse of what behaviours get.
TEST_F(MonoBehaviourTest, ScriptableObjectsGetOnEnableThenAwakeWhenMade)
{
    // Creation by name looks among known scripts, so both classes need a script asset first. The
    // name Nothing is given none and must fail with a message of its own.
    m_World.Script("RecordingAsset");
    m_World.Script("LifecycleRecorder");
    LogRecorder log;
    MonoObject* asset = CreateScriptableObjectByName("RecordingAsset");
    ASSERT_NE(asset, nullptr);
    // Nothing stands before the dot, where a behaviour's entry has the name of its game object.
    EXPECT_EQ(ScriptTestWorld::Journal(), ".OnEnable .Awake");
    EXPECT_EQ(CreateScriptableObjectByName("LifecycleRecorder"), nullptr);
    EXPECT_EQ(log.Count("Instance of LifecycleRecorder couldn't be created. The the script class needs to derive "
                        "from ScriptableObject."),
              1);
    EXPECT_EQ(CreateScriptableObjectByName("Nothing"), nullptr);
    EXPECT_EQ(log.Count("Instance of Nothing couldn't be created because there is no script with that name."), 1);

    // By type, from a script.
    MonoObject* byType = CallScriptApi("CreateAssetOfType", {TestType("RecordingAsset")});
    ASSERT_NE(byType, nullptr);
    EXPECT_EQ(ScriptTestWorld::Journal(), ".OnEnable .Awake");
    EXPECT_EQ(CallScriptApi("CreateAssetOfType", {nullptr}), nullptr);
    EXPECT_EQ(log.Count("Instance couldn't be created because type was null."), 1);
    EXPECT_EQ(CallScriptApi("CreateAssetOfType", {TestType("LifecycleRecorder")}), nullptr);
    // The count is 2 because the same recorder already holds this message from the attempt by name
    // above.
    EXPECT_EQ(log.Count("Instance of LifecycleRecorder couldn't be created. The the script class needs to derive "
                        "from ScriptableObject."),
              2);
    // Destroyed here so that the closing loop deals with asset and made only. Its OnDisable and
    // OnDestroy entries are then discarded.
    DestroyObjectImmediately(GetWrapperCachedPtr(byType));
    ScriptTestWorld::Journal();

    // Made with new: bound all the same, with a warning.
    MonoObject* made = CallScriptApi("NewAsset", {});
    ASSERT_NE(made, nullptr);
    // A nonzero ID shows that the object got a native counterpart even though it was not made
    // through CreateInstance.
    EXPECT_NE(GetWrapperInstanceID(made), 0);
    EXPECT_EQ(log.Count("KorvuTests.RecordingAsset must be instantiated using the ScriptableObject.CreateInstance "
                        "method instead of new RecordingAsset."),
              1);
    EXPECT_EQ(ScriptTestWorld::Journal(), ".OnEnable .Awake");

    for (MonoObject* wrapper : {asset, made})
    {
        Object* object = GetWrapperCachedPtr(wrapper);
        ASSERT_NE(object, nullptr);
        DestroyObjectImmediately(object);
    }
    EXPECT_EQ(ScriptTestWorld::Journal(), ".OnDisable .OnDestroy .OnDisable .OnDestroy");
}

// Checks the two calls of the service on one object: the question whether it may be unloaded, and
// the remaking of an instance that was released.
TEST_F(MonoBehaviourTest, TheUnusedAssetCollectionAsksScriptableObjectsAndRemakesLostInstances)
{
    m_World.Script("RecordingAsset");
    MonoObject* asset = CreateScriptableObjectByName("RecordingAsset");
    ASSERT_NE(asset, nullptr);
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(GetWrapperCachedPtr(asset));
    ScriptTestWorld::Journal();
    MonoScriptingService service;
    // Asking is not free of effects: an answer of true comes with OnDisable having been sent to
    // the object.
    EXPECT_TRUE(service.CanUnloadOrphanScript(*behaviour));
    EXPECT_EQ(ScriptTestWorld::Journal(), ".OnDisable");

    behaviour->ReleaseMonoInstance();
    EXPECT_EQ(behaviour->GetInstance(), nullptr);
    service.RecreateScriptInstance(*behaviour);
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    // The instance is a new managed object, not the released one. The old pointer is only compared
    // here, never followed.
    EXPECT_NE(behaviour->GetInstance(), asset);
    Object::DeleteObject(behaviour);
}

// An exception that nobody catches on a script's own thread must end up in the log and leave the
// process running.
TEST_F(MonoBehaviourTest, AThreadAScriptStartedMayDieOfAnExceptionWithoutEndingThePlayer)
{
    gLogged.clear();
    SetLogCallback(&RecordLogged, true);
    // The entries are searched right after this returns, so the script method must not come back
    // before the thread's failure has been logged.
    CallScriptApi("RunFailingThread", {});
    SetLogCallback(nullptr, false);
    // Searches all entries for part of the text, since other messages may be logged around it.
    bool found = false;
    for (const LoggedEntry& entry : gLogged)
        found |= entry.message.find("thread failed") != std::string::npos;
    EXPECT_TRUE(found);
}
}

namespace
{
TEST(ManagedClassLibrary, NumbersFormatThroughTheClassLibrarysNativeLibrary)
{
    EnsureMonoRuntime();
    // A value type is handed to the runtime as a pointer to the value, hence the local variable
    // whose address is passed below.
    float value = 1.5f;
    MonoObject* text = CallScriptApi("FormatNumber", {&value});
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(text)), "1.50");
}
}

namespace
{
// Counts destructor runs, so the test can tell whether the C++ frames were unwound or skipped.
int gGuardsDestroyed = 0;
std::mutex gBodyLock;

struct Guard
{
    ~Guard() { gGuardsDestroyed++; }
};

// A body that holds a lock and an object with a destructor when it raises.
int RaiseFromNative(int value)
{
    // Locals are destroyed in reverse order, so the lock is released before the guard counts.
    Guard guard;
    std::lock_guard<std::mutex> lock(gBodyLock);
    // Does not return, which is why an int function can end here without a return statement.
    RaiseKorvuException("raised from native code with %d", value);
}

TEST(InternalCallBoundary, ARaisedExceptionUnwindsTheBodysFramesBeforeItReachesTheScript)
{
    EnsureMonoRuntime();
    // The function registered is the boundary's Call, not the body itself. The boundary lets the
    // C++ frames unwind before the exception goes on into managed code; a jump straight out of the
    // body would skip its destructors. Registration must come before the script makes the call.
    MonoEntryPoints.mono_add_internal_call("KorvuTests.ScriptApi::RaiseFromNative",
                                           reinterpret_cast<const void*>(&InternalCallBoundary<&RaiseFromNative>::Call));
    MonoObject* text = CallScriptApi("CatchNativeRaise", {});
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(text)), "raised from native code with 7");
    // A value of 0 would mean the destructor was skipped, and more than 1 that the body ran again.
    EXPECT_EQ(gGuardsDestroyed, 1);
    // Succeeds only if the lock_guard inside the body has let go. The lock taken here is given
    // back on the next line.
    EXPECT_TRUE(gBodyLock.try_lock());
    gBodyLock.unlock();
}
}

namespace
{
// A behaviour read from its stream: the intact record, one whose script reference names an object
// that is no script, and one cut short. The damaged ones leave the component without an instance.
TEST_F(MonoBehaviourTest, DamagedRecordsLeaveTheComponentWithoutAnInstance)
{
    MonoScript& script = m_World.Script("AwakeStartRecorder");
    MonoBehaviour* written = static_cast<MonoBehaviour*>(Object::CreateByClassID(ClassID::MonoBehaviour));
    written->SetScriptReferenceForWriting(PPtr<MonoScript>(&script));
    std::vector<uint8_t> bytes = WriteFixtureBytes(*written);
    Object::DeleteObject(written);
    // The size covers the game object reference (8), the padded flag (4) and a script reference of
    // 8 bytes, so the offsets used below lie inside the record.
    ASSERT_GE(bytes.size(), 20u);

    // Reads a fresh behaviour from the bytes, notes whether it got an instance and deletes it. The
    // bytes are taken by value, so no read can alter another's input.
    auto read = [](std::vector<uint8_t> data) {
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateByClassID(ClassID::MonoBehaviour));
        ReadFixtureBytes(*behaviour, data);
        bool hasInstance = behaviour->GetInstance() != nullptr;
        Object::DeleteObject(behaviour);
        return hasInstance;
    };
    // The control case: without it the two failures below could come from a reader that never
    // makes an instance.
    EXPECT_TRUE(read(bytes));

    // The script reference follows the game object reference (8 bytes) and the padded flag (4).
    GameObject& notAScript = m_World.MakeGameObject("NotAScript");
    std::vector<uint8_t> wrongReference = bytes;
    // The ID belongs to a living object of the wrong class, so the lookup finds something and it
    // is the type that has to be refused.
    int32_t id = notAScript.GetInstanceID();
    // Offset 12 is 8 + 4. Only the four bytes of the ID are replaced; the rest of the reference
    // stays as written.
    std::memcpy(wrongReference.data() + 12, &id, sizeof(id));
    {
        LogRecorder log;
        EXPECT_FALSE(read(wrongReference));
        EXPECT_EQ(log.Count("The referenced script on this Behaviour is missing!"), 1);
    }

    // Ten bytes end inside the padded flag, at 8 + 2, so the script reference is not there to be
    // read at all.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 10);
    EXPECT_FALSE(read(cut));
}
}
