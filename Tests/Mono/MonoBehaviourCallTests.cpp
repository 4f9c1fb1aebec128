// Script components called by name: messages sent by scripts (with numeric conversion of the
// argument and the missing-receiver error), broadcast and upward messages, Invoke and its
// relatives, and coroutines started and stopped through the script API. The scripts are
// ScriptCallScripts.cs of the test assembly; frames run in the player loop's order.

#include <gtest/gtest.h>

#include <string>

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/IMGUI/InputEvent.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
// The numbers travel to the script side as a plain int, so they must stay in step with what
// CallsApi.Send expects.
enum MessageKind
{
    kSend = 0,
    kBroadcast = 1,
    kUpwards = 2,
};

// Routes calls through managed helper classes, so the engine is entered from C# as a game script
// would enter it. Results are compared through the journal that the scripts write.
class MonoBehaviourCallTest : public testing::Test
{
protected:
    // The object's name matters: journal entries begin with it, as in "A.TakesInt 2", which lets
    // one test tell several receivers apart.
    MonoBehaviour* Receiver(const char* name, bool active = true)
    {
        GameObject& gameObject = m_World.MakeGameObject(name, active);
        return m_World.Add(gameObject, m_World.Script("MessageReceiver"));
    }
    static MonoObject* Api(const char* method, std::vector<void*> arguments)
    {
        return CallScriptApiOf("CallsApi", method, std::move(arguments));
    }
    // An exception leaving the managed method fails the test here. Script methods whose exception
    // is the expected result therefore catch it themselves and return it as text, as
    // InvokeRepeating and StartNull do.
    static MonoObject* CallScriptApiOf(const char* className, const char* method, std::vector<void*> arguments)
    {
        MonoMethod* found = FindTestMethod(className, method);
        EXPECT_NE(found, nullptr) << method;
        MonoObject* exception = nullptr;
        MonoObject* result = InvokeTest(found, arguments.empty() ? nullptr : arguments.data(), &exception);
        EXPECT_EQ(exception, nullptr) << method << ": " << ExceptionClassName(exception);
        return result;
    }
    // The number is given in hundredths so that one int argument can describe each kind: 270 as
    // "float" is 2.7, 700 as "int" is 7, and 500 as "text" is "5".
    static MonoObject* Box(const char* kind, int hundredths)
    {
        return Api("Box", {NewManagedString(kind), &hundredths});
    }
    // The enum and the bool are copied into locals of the exact width the managed parameters have,
    // because their addresses are passed. The value is already an object and goes in as it is;
    // null means a message without an argument.
    static void Send(GameObject& target, MessageKind kind, const char* name, MonoObject* value, bool require = true)
    {
        int32_t kindValue = kind;
        mono_bool requireValue = require;
        Api("Send", {GetOrCreateManagedPeer(&target), &kindValue, NewManagedString(name), value, &requireValue});
    }
    static std::string Text(MonoObject* text) { return ManagedStringToUtf8(reinterpret_cast<MonoString*>(text)); }
    // A null name asks whether the behaviour has an invocation of whatever name pending.
    static bool IsInvoking(MonoBehaviour* behaviour, const char* name)
    {
        return MonoBoolValue(
            Api("IsInvoking", {behaviour->GetInstance(), name != nullptr ? NewManagedString(name) : nullptr}));
    }

    ScriptTestWorld m_World;
};

TEST_F(MonoBehaviourCallTest, SendMessageConvertsNumbersAndHandsTextToManagedCode)
{
    MonoBehaviour* a = Receiver("A");
    // Reading the journal empties it, so this discards what the setup recorded. The same call
    // opens most tests here.
    ScriptTestWorld::Journal();
    GameObject& target = a->GetGameObject();
    Send(target, kSend, "TakesInt", Box("float", 270));
    // The negative value shows that the conversion cuts toward zero: -3.9 becomes -3, where
    // rounding down would give -4.
    Send(target, kSend, "TakesInt", Box("double", -390));
    // The boxed int is 3; the script writes its float in hundredths, hence the 300 in the journal.
    Send(target, kSend, "TakesFloat", Box("int", 300));
    Send(target, kSend, "TakesText", Box("text", 500));
    Api("SendFromComponent", {a->GetInstance(), NewManagedString("TakesInt"), Box("int", 700)});
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.TakesInt 2 A.TakesInt -3 A.TakesFloat 300 A.TakesText 5 A.TakesInt 7");

    // Text for an int parameter goes through SetupCoroutine.InvokeMember, which refuses it: the
    // exception is logged and the caller goes on.
    LogOutputCapture capture;
    Send(target, kSend, "TakesInt", Box("text", 500));
    std::string out = capture.Finish();
    EXPECT_NE(out.find("ArgumentException"), std::string::npos) << out;
    EXPECT_EQ(ScriptTestWorld::Journal(), "");
}

TEST_F(MonoBehaviourCallTest, AMessageWithoutReceiverIsAnErrorOnlyWhenOneIsRequired)
{
    MonoBehaviour* a = Receiver("A");
    // Created inactive, so the two cases below that use it have a matching method and still find
    // no receiver.
    MonoBehaviour* sleeping = Receiver("Sleeping", false);
    ScriptTestWorld::Journal();
    struct Case
    {
        GameObject* target;
        MessageKind kind;
        const char* name;
        bool require;
        const char* error; // null: no error
    };
    const Case cases[] = {
        {&a->GetGameObject(), kSend, "Missing", true, "SendMessage Missing has no receiver!"},
        {&a->GetGameObject(), kSend, "Missing", false, nullptr},
        {&a->GetGameObject(), kBroadcast, "Missing", true, "BroadcastMessage Missing has no receiver!"},
        {&a->GetGameObject(), kUpwards, "Missing", true, "SendMessageUpwards Missing has no receiver!"},
        // An inactive game object receives nothing.
        {&sleeping->GetGameObject(), kSend, "Ping", true, "SendMessage Ping has no receiver!"},
        {&sleeping->GetGameObject(), kSend, "Ping", false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
        // A new recorder for each case starts the count at zero, so a message from an earlier case
        // cannot satisfy a later one.
        LogRecorder log;
        Send(*c.target, c.kind, c.name, nullptr, c.require);
        if (c.error != nullptr)
            EXPECT_EQ(log.Count(c.error), 1);
        else
            EXPECT_EQ(log.entries().size(), 0u);
    }
    EXPECT_EQ(ScriptTestWorld::Journal(), "");

    // A disabled behaviour receives messages.
    a->SetEnabled(false);
    Send(a->GetGameObject(), kSend, "Ping", nullptr);
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Ping");
}

TEST_F(MonoBehaviourCallTest, BroadcastGoesDepthFirstDownAndUpwardsGoesToTheRoot)
{
    MonoBehaviour* root = Receiver("Root");
    MonoBehaviour* first = Receiver("First");
    MonoBehaviour* deep = Receiver("Deep");
    MonoBehaviour* second = Receiver("Second");
    // The order of these calls fixes the order of the siblings: First is attached to Root before
    // Second. Deep under First is what separates depth-first from breadth-first, since the latter
    // would reach Second before Deep.
    first->GetGameObject().GetComponent<Transform>()->SetParent(root->GetGameObject().GetComponent<Transform>());
    deep->GetGameObject().GetComponent<Transform>()->SetParent(first->GetGameObject().GetComponent<Transform>());
    second->GetGameObject().GetComponent<Transform>()->SetParent(root->GetGameObject().GetComponent<Transform>());
    ScriptTestWorld::Journal();

    Send(root->GetGameObject(), kBroadcast, "Ping", nullptr);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Root.Ping First.Ping Deep.Ping Second.Ping");
    // The message starts at the sender's own object and climbs the parents. Second is not on that
    // path. The boxed 1.5 arrives as 1 at each receiver.
    Send(deep->GetGameObject(), kUpwards, "TakesInt", Box("float", 150));
    EXPECT_EQ(ScriptTestWorld::Journal(), "Deep.TakesInt 1 First.TakesInt 1 Root.TakesInt 1");
    Send(first->GetGameObject(), kSend, "Ping", nullptr);
    EXPECT_EQ(ScriptTestWorld::Journal(), "First.Ping");
}

TEST_F(MonoBehaviourCallTest, InvokeRunsOnceRepeatsUntilCancelledAndChecksTheRate)
{
    MonoBehaviour* a = Receiver("A");
    // One frame before the journal is cleared lets the behaviour get its start-up behind it.
    m_World.Frame();
    ScriptTestWorld::Journal();

    float zero = 0.0f;
    Api("Invoke", {a->GetInstance(), NewManagedString("Tick"), &zero});
    // A delay of zero does not call the method on the spot: it is still pending here and runs in
    // the next frame. Two frames with one entry show that it does not repeat.
    EXPECT_TRUE(IsInvoking(a, "Tick"));
    EXPECT_FALSE(IsInvoking(a, "Ping"));
    m_World.Frame();
    m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Tick");
    EXPECT_FALSE(IsInvoking(a, nullptr));

    float tooSmall = 0.000001f;
    // The exception's message comes back as text, closing bracket included. The check after it
    // shows that a refused rate leaves nothing queued.
    EXPECT_EQ(Text(Api("InvokeRepeating", {a->GetInstance(), NewManagedString("Tick"), &zero, &tooSmall})),
              "Invoke repeat rate has to be larger than 0.00001F)");
    EXPECT_FALSE(IsInvoking(a, nullptr));

    // Frames are 0.02 s apart (the clock reads 1.06 now): due at 1.071, 1.116, 1.161, 1.206 ...
    float delay = 0.011f;
    float rate = 0.045f;
    EXPECT_EQ(Text(Api("InvokeRepeating", {a->GetInstance(), NewManagedString("Ping"), &delay, &rate})), "");
    EXPECT_EQ(Text(Api("InvokeRepeating", {a->GetInstance(), NewManagedString("Tick"), &delay, &rate})), "");
    // The frames read 1.08, 1.10 and so on up to 1.20. The calls due at 1.071, 1.116 and 1.161 run
    // in the frames at 1.08, 1.12 and 1.18; the one due at 1.206 has to wait, so each name appears
    // three times.
    for (int frame = 0; frame < 7; frame++) // to 1.20
        m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Ping A.Tick A.Ping A.Tick A.Ping A.Tick");
    Api("CancelInvoke", {a->GetInstance(), NewManagedString("Ping")});
    EXPECT_FALSE(IsInvoking(a, "Ping"));
    EXPECT_TRUE(IsInvoking(a, nullptr));
    // Tick keeps its own schedule after Ping is cancelled: due at 1.206 and 1.251, it runs in the
    // frames at 1.22 and 1.26.
    for (int frame = 0; frame < 3; frame++) // to 1.26
        m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Tick A.Tick");
    // A null name cancels whatever is still pending, here Tick.
    Api("CancelInvoke", {a->GetInstance(), nullptr});
    EXPECT_FALSE(IsInvoking(a, nullptr));
    for (int frame = 0; frame < 3; frame++)
        m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "");
}

TEST_F(MonoBehaviourCallTest, AnExceptionOfAnInvokedMethodIsLoggedWithItsLocationAndTheFrameGoesOn)
{
    MonoBehaviour* a = Receiver("A");
    // B updates every frame and so shows whether the frame went on after the failure.
    m_World.Add(m_World.MakeGameObject("B"), m_World.Script("FrameCounter"));
    m_World.Frame();
    ScriptTestWorld::Journal();
    float zero = 0.0f;
    Api("Invoke", {a->GetInstance(), NewManagedString("Fails"), &zero});
    // Queued after the failing call and due at the same time, so it shows that the exception does
    // not stop the remaining invocations.
    Api("Invoke", {a->GetInstance(), NewManagedString("Tick"), &zero});
    LogOutputCapture capture;
    m_World.Frame();
    std::string out = capture.Finish();
    // The order also fixes that due invocations run before the Update of B.
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Fails A.Tick B.Update");
    EXPECT_NE(out.find("InvalidOperationException: invoked and failed"), std::string::npos) << out;
    EXPECT_NE(out.find("KorvuTests.MessageReceiver:Fails()"), std::string::npos) << out;
    // The line number is left out of the comparison, so edits to the script file do not break the
    // test.
    EXPECT_NE(out.find("ScriptCallScripts.cs Line: "), std::string::npos) << out;
}

TEST_F(MonoBehaviourCallTest, CoroutinesStartedByNameStopByNameAndAllStop)
{
    MonoBehaviour* a = Receiver("A");
    m_World.Frame();
    ScriptTestWorld::Journal();

    MonoObject* byName = Api("StartByName", {a->GetInstance(), NewManagedString("Counter"), Box("int", 300)});
    EXPECT_NE(byName, nullptr);
    int32_t five = 5;
    // The same coroutine is started a second time, but from an enumerator, so no name is attached
    // to it. Both write the same text, and only the number of entries tells how many are running.
    EXPECT_NE(Api("StartCounter", {a->GetInstance(), &five}), nullptr);
    // The first step runs inside the start call itself, before a frame has passed.
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Counter 0 A.Counter 0");
    m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Counter 1 A.Counter 1");

    // By name: only the coroutine started by that name stops.
    Api("StopByName", {a->GetInstance(), NewManagedString("Counter")});
    m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Counter 2");
    // Ends the one started from an enumerator, which stopping by name could not reach. Two frames
    // follow so that a surviving coroutine would have the chance to write.
    Api("StopAll", {a->GetInstance()});
    m_World.Frame();
    m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "");

    // A coroutine that ends in its first step gives null.
    EXPECT_EQ(Api("StartByName", {a->GetInstance(), NewManagedString("EndsAtOnce"), nullptr}), nullptr);
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.EndsAtOnce");
    // A method that is no coroutine is called all the same and gives null.
    EXPECT_EQ(Api("StartByName", {a->GetInstance(), NewManagedString("Ping"), nullptr}), nullptr);
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Ping");

    LogRecorder log;
    EXPECT_EQ(Api("StartByName", {a->GetInstance(), NewManagedString("Missing"), nullptr}), nullptr);
    EXPECT_EQ(log.Count("Coroutine 'Missing' couldn't be started!"), 1);
    // Starting from a null enumerator throws on the script side, unlike an unknown name, which is
    // only logged.
    EXPECT_EQ(Text(Api("StartNull", {a->GetInstance()})), "NullReferenceException");
}

TEST_F(MonoBehaviourCallTest, AWaitedCoroutineAndWaitForSecondsResumeThroughTheScriptApi)
{
    MonoBehaviour* a = Receiver("A");
    m_World.Frame();
    ScriptTestWorld::Journal();
    EXPECT_NE(Api("StartOuter", {a->GetInstance()}), nullptr);
    // The inner coroutine takes its first step within the start of the outer one.
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Outer start A.Counter 0");
    m_World.Frame();
    // When the inner coroutine finishes, the outer one continues in the same frame and not one
    // frame later.
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Counter done A.Outer after inner");
    // The wait is bracketed with a margin on both sides: after 0.9 s it must still be pending,
    // after 1.1 s it must be over. Rounding in the summed frame times cannot tip either check.
    for (int frame = 0; frame < 45; frame++)
        m_World.Frame(); // 0.9 s
    EXPECT_EQ(ScriptTestWorld::Journal(), "");
    for (int frame = 0; frame < 10; frame++)
        m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Outer done");
}

TEST_F(MonoBehaviourCallTest, CoroutinesOfAnInactiveGameObjectDoNotStartAndStartMayBeACoroutine)
{
    MonoBehaviour* sleeping = Receiver("Sleeping", false);
    LogRecorder log;
    EXPECT_EQ(Api("StartByName", {sleeping->GetInstance(), NewManagedString("Counter"), Box("int", 100)}), nullptr);
    // The text is matched literally, doubled word included. The form started by name mentions the
    // method; the one started from an enumerator further down has no name to give.
    EXPECT_EQ(log.Count("Coroutine 'Counter' couldn't be started because the the game object 'Sleeping' is inactive!"),
              1);
    int32_t one = 1;
    EXPECT_EQ(Api("StartCounter", {sleeping->GetInstance(), &one}), nullptr);
    EXPECT_EQ(log.Count("Coroutine couldn't be started because the the game object 'Sleeping' is inactive!"), 1);
    EXPECT_EQ(ScriptTestWorld::Journal(), "");

    m_World.Add(m_World.MakeGameObject("S"), m_World.Script("ResumingStart"));
    m_World.Frame();
    // Start returning an enumerator is run as a coroutine: its first step happens in the frame in
    // which Start is due, the rest in the next one.
    EXPECT_EQ(ScriptTestWorld::Journal(), "S.Start");
    m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "S.Start resumed");
}

TEST_F(MonoBehaviourCallTest, DeactivationStopsCoroutinesAndDestructionDropsInvocations)
{
    MonoBehaviour* a = Receiver("A");
    m_World.Frame();
    ScriptTestWorld::Journal();
    int32_t five = 5;
    EXPECT_NE(Api("StartCounter", {a->GetInstance(), &five}), nullptr);
    float one = 1.0f;
    Api("Invoke", {a->GetInstance(), NewManagedString("Tick"), &one});
    a->GetGameObject().Deactivate(0);
    // The object is active again before a frame runs. A coroutine that had merely been paused
    // would go on and write "A.Counter 1".
    a->GetGameObject().Activate();
    // 60 frames are 1.2 s, enough to pass the one-second delay.
    for (int frame = 0; frame < 60; frame++)
        m_World.Frame();
    // The invocation survives deactivation; the coroutine does not.
    EXPECT_EQ(ScriptTestWorld::Journal(), "A.Counter 0 A.Tick");

    Api("Invoke", {a->GetInstance(), NewManagedString("Tick"), &one});
    // Destroyed while the second invocation is pending. The same 1.2 s then pass without an entry,
    // so the queue no longer holds it.
    DestroyObjectImmediately(&a->GetGameObject());
    for (int frame = 0; frame < 60; frame++)
        m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "");
}

TEST_F(MonoBehaviourCallTest, OnGUIRunsAfterStartAndItsExceptionsAreLogged)
{
    // The managed GUI (GUIUtility) is not part of the engine assembly yet: OnGUI runs without its
    // begin and end steps, and no event is ever used.
    MonoBehaviour* recorder = m_World.Add(m_World.MakeGameObject("G"), m_World.Script("GUIRecorder"));
    MonoBehaviour* failure = m_World.Add(m_World.MakeGameObject("F"), m_World.Script("GUIFailure"));
    MonoBehaviour* without = Receiver("A");
    ScriptTestWorld::Journal();
    InputEvent event;
    event.type = InputEvent::kMouseDown;
    EXPECT_FALSE(recorder->DoGUI(event, true, true, true, 0));
    // No player frame has run yet, so Start is triggered by the first GUI call. The second call
    // shows that it happens only once.
    EXPECT_FALSE(recorder->DoGUI(event, true, true, true, 0));
    EXPECT_EQ(ScriptTestWorld::Journal(), "G.Start G.OnGUI G.OnGUI");
    // A behaviour without an OnGUI method answers false and writes nothing.
    EXPECT_FALSE(without->DoGUI(event, true, true, true, 0));
    EXPECT_EQ(ScriptTestWorld::Journal(), "");

    LogOutputCapture capture;
    EXPECT_FALSE(failure->DoGUI(event, true, true, true, 0));
    std::string out = capture.Finish();
    EXPECT_NE(out.find("InvalidOperationException: gui failed"), std::string::npos) << out;

    // The behaviour's control-ID list is made once and kept while its instance lives.
    MonoObject* list = recorder->GetGUIIDList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(recorder->GetGUIIDList(), list);

    // A managed list that lost its native pointer is made anew, with an error.
    MonoClass* idListClass = GetMonoManagerPtr()->GetCommonClass(kCommonClass_IDList);
    void* cleared = nullptr;
    // The field holds a pointer, so Mono is given the address of a null pointer. This breaks the
    // link to the native list while the managed object itself stays alive.
    MonoEntryPoints.mono_field_set_value(list, MonoEntryPoints.mono_class_get_field_from_name(idListClass, "m_Ptr"),
                                         &cleared);
    LogRecorder log;
    MonoObject* remade = recorder->GetGUIIDList();
    EXPECT_NE(remade, nullptr);
    // The broken list is replaced by a new managed object, not repaired in place.
    EXPECT_NE(remade, list);
    EXPECT_EQ(log.Count("GUI ID List is invalid. Recreating GUI ID List: G class: GUIRecorder"), 1);
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST_F(MonoBehaviourCallTest, ACoroutineWaitingForAnOperationGoesWithItsBehaviour)
{
    MonoBehaviour* a = Receiver("A");
    // The test holds the operation's first reference and gives it back with the Release at the
    // end.
    ScriptedAsyncOperation* operation = new ScriptedAsyncOperation();
    MonoObject* managed = CallScriptApiOf("CoroutineProbe", "NewOperation", {});
    AsyncOperation* native = operation;
    native->Retain(); // the managed operation's reference, given back by its finaliser
    MonoClass* operationClass = GetMonoManagerPtr()->GetCommonClass(kCommonClass_AsyncOperation);
    // NewOperation makes only the managed object, so its native pointer is filled in by hand to
    // tie it to the scripted operation.
    MonoEntryPoints.mono_field_set_value(managed, MonoEntryPoints.mono_class_get_field_from_name(operationClass, "m_Ptr"),
                                         &native);
    CallScriptApiOf("CoroutineProbe", "Clear", {});
    MonoObject* enumerator = CallScriptApiOf("CoroutineProbe", "YieldOnce", {NewManagedString("op"), managed});
    EXPECT_NE(a->StartCoroutineFromEnumerator(enumerator), nullptr);
    EXPECT_TRUE(operation->HasCompletionCallback());
    // Three references: the test's own, the one retained for the managed object, and one held by
    // the waiting coroutine.
    EXPECT_EQ(operation->GetReferenceCount(), 3);

    DestroyObjectImmediately(&a->GetGameObject());
    // Destroying the behaviour must take back the callback along with its reference. Otherwise
    // finishing the operation later would resume a coroutine whose behaviour is gone.
    EXPECT_FALSE(operation->HasCompletionCallback());
    EXPECT_EQ(operation->GetReferenceCount(), 2);
    operation->Finish();
    // Completing the operation now finds no one to wake: the coroutine's record still ends at its
    // first step.
    operation->InvokeCompletionCallback();
    EXPECT_EQ(Text(CallScriptApiOf("CoroutineProbe", "Joined", {})), "op:start");
    operation->Release();
}
}
