// Coroutine records stepped in the real runtime: the enumerators come from the test assembly's
// CoroutineProbe, the owner is a plain game object, and the frame's delayed-call passes are run by
// hand on a manual clock, so each test reads exactly in which pass a coroutine resumed.

#include <gtest/gtest.h>

#include <string>

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameTime.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"

namespace
{
// Shortens the mode names that the pass helpers below hand to Update.
typedef DelayedCallManager DCM;

// Fixture in which time moves and delayed calls run just where a test asks for it. A test starts
// enumerators through Start, moves the clock with NextFrame, runs single passes, and then compares
// Steps, the space-separated log that the managed probe class has gathered since its last Clear.
// Because that log is in order, one comparison shows both which coroutines resumed and in what
// sequence.
class CoroutineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The runtime has to exist before Probe can call into managed code. The manager must be in
        // its slot before a test starts a coroutine, since StartCoroutineRecord is not given a
        // manager and the waits end up as calls in this one.
        EnsureMonoRuntime();
        SetGameTimeSource(&m_Time);
        m_Manager = static_cast<DelayedCallManager*>(Object::CreateByClassID(ClassID::DelayedCallManager));
        m_Owner = static_cast<GameObject*>(Object::CreateByClassID(ClassID::GameObject));
        SetManagerSlot(kDelayedCallManagerSlot, m_Manager);
        Probe("Clear");
    }
    void TearDown() override
    {
        // Stopping comes first, while the owner's ID and the manager with its pending calls still
        // exist. The collection follows, so that finalisers of handles and operations which no
        // longer have users can run while the native side is still in place.
        StopAllCoroutinesOf(m_Owner->GetInstanceID(), m_Active);
        Probe("CollectGarbage");
        // The slot is emptied before the delete, so it never holds a pointer to a deleted manager.
        // The time source is reset as well because it points at m_Time, which dies with the
        // fixture.
        SetManagerSlot(kDelayedCallManagerSlot, nullptr);
        Object::DeleteObject(m_Manager);
        Object::DeleteObject(m_Owner);
        SetGameTimeSource(nullptr);
    }

    static MonoObject* Probe(const char* method, void** arguments = nullptr)
    {
        // An exception from the probe is reported with EXPECT, so the test goes on and the caller
        // still gets the result, which may be null. The method name is added to the failure
        // because many tests call several probes.
        MonoObject* exception = nullptr;
        MonoObject* result = InvokeTest(FindTestMethod("CoroutineProbe", method), arguments, &exception);
        EXPECT_EQ(exception, nullptr) << method;
        return result;
    }
    static std::string Steps() { return ManagedStringToUtf8(reinterpret_cast<MonoString*>(Probe("Joined"))); }
    static MonoObject* YieldOnce(const char* name, MonoObject* yielded)
    {
        // Mono takes reference arguments as the object pointers themselves, so the string and the
        // yielded object go straight into the array. Value types go in by address, as the float in
        // WaitForSeconds does.
        void* arguments[] = {NewManagedString(name), yielded};
        return Probe("YieldOnce", arguments);
    }
    static MonoObject* NewEngineObject(const char* className)
    {
        MonoObject* object = NewManagedObject(GetMonoManagerPtr()->GetEngineClass(className));
        // Runs the parameterless constructor, so this helper suits classes that can be built
        // without arguments, such as WaitForEndOfFrame.
        MonoEntryPoints.mono_runtime_object_init(object);
        return object;
    }
    static MonoObject* WaitForSeconds(float seconds)
    {
        MonoClass* klass = GetMonoManagerPtr()->GetCommonClass(kCommonClass_WaitForSeconds);
        MonoObject* object = NewManagedObject(klass);
        void* arguments[] = {&seconds};
        MonoObject* exception = nullptr;
        // The 1 is the parameter count, which picks the constructor taking the seconds. The
        // invocation runs it on the object allocated above.
        MonoEntryPoints.mono_runtime_invoke(MonoEntryPoints.mono_class_get_method_from_name(klass, ".ctor", 1), object,
                                            arguments, &exception);
        return object;
    }
    // A managed AsyncOperation whose first field points at the native one (or is null).
    // The managed operation owns a reference, which its finaliser gives back.
    static MonoObject* ManagedOperation(AsyncOperation* native)
    {
        // The reference is taken before the managed object can exist, so the finaliser's release
        // is matched from the start. Two managed operations on one native operation therefore hold
        // two references.
        if (native != nullptr)
            native->Retain();
        MonoObject* managed = Probe("NewOperation");
        MonoClass* klass = GetMonoManagerPtr()->GetCommonClass(kCommonClass_AsyncOperation);
        // The field receives the pointer value stored at &native. For a null native the field is
        // null too, which is how a test gets an operation object whose native operation is gone.
        MonoEntryPoints.mono_field_set_value(managed, MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Ptr"),
                                             &native);
        return managed;
    }

    // What the finaliser of the managed handle does.
    static void ReleaseHandle(MonoObject* handle)
    {
        MonoClass* klass = GetMonoManagerPtr()->GetCommonClass(kCommonClass_Coroutine);
        MonoMethod* release = MonoEntryPoints.mono_class_get_method_from_name(klass, "ReleaseCoroutine", 0);
        // A failed ASSERT leaves just this helper and not the calling test, so the caller carries
        // on with the handle unreleased.
        ASSERT_NE(release, nullptr);
        MonoObject* exception = nullptr;
        MonoEntryPoints.mono_runtime_invoke(release, handle, nullptr, &exception);
        EXPECT_EQ(exception, nullptr);
    }

    // Starts the enumerator on the owner; the record while it still runs, else null.
    Coroutine* Start(MonoObject* enumerator, MonoMethod* startMethod = nullptr)
    {
        Coroutine* running = nullptr;
        // EXPECT is used because ASSERT needs a function returning void. A null startMethod gives
        // a record that stopping by name does not find. A null result with a passing check means
        // that the coroutine already ran to its end inside the call.
        EXPECT_TRUE(StartCoroutineRecord(*m_Owner, m_Active, enumerator, startMethod, running));
        return running;
    }

    // The passes of one frame, named as the player loop runs them.
    void NextFrame(double delta = 0.1) { m_Time.NextFrame(delta); }
    // Each helper passes one mode, so Update runs the calls queued for that pass. None of them
    // moves the clock: passes run without a NextFrame between them belong to the same frame.
    void StartupPass() { m_Manager->Update(DCM::kRunStartupFrame); }
    void FixedPass() { m_Manager->Update(DCM::kRunFixedFrameRate); }
    void UpdatePass() { m_Manager->Update(DCM::kRunDynamicFrameRate); }
    void EndOfFramePass() { m_Manager->Update(DCM::kEndOfFrame); }

    ManualGameTime m_Time;
    DelayedCallManager* m_Manager = nullptr;
    GameObject* m_Owner = nullptr;
    // Records still running on m_Owner. A record leaves the list when it finishes or is stopped,
    // even if a managed handle keeps the record itself alive, so an empty list does not mean that
    // all records are deleted.
    CoroutineList m_Active;
};

TEST_F(CoroutineTest, NullAndUnknownObjectsContinueInTheNextFramesUpdatePass)
{
    // Yielding null, an object of a class the engine does not know, and an operation object whose
    // native operation is gone all mean the same: continue in the next frame after Update.
    const char* names[] = {"null", "text", "goneOperation"};
    MonoObject* yielded[] = {nullptr, reinterpret_cast<MonoObject*>(NewManagedString("x")), ManagedOperation(nullptr)};
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(names[i]);
        Probe("Clear");
        ASSERT_NE(Start(YieldOnce(names[i], yielded[i])), nullptr);
        EXPECT_EQ(m_Active.Count(), 1u);
        UpdatePass(); // same frame: not yet
        EXPECT_EQ(Steps(), std::string(names[i]) + ":start");
        NextFrame();
        // The other three passes of the new frame go first, and the steps are compared after them,
        // so the later resume can be put down to the update pass alone.
        StartupPass();
        FixedPass();
        EndOfFramePass();
        EXPECT_EQ(Steps(), std::string(names[i]) + ":start");
        UpdatePass();
        EXPECT_EQ(Steps(), std::string(names[i]) + ":start " + names[i] + ":end");
        EXPECT_TRUE(m_Active.IsEmpty());
        // The continuation is a single call: once it has run, the manager holds nothing that could
        // step the finished record again.
        EXPECT_EQ(m_Manager->GetCallCount(), 0u);
    }
}

TEST_F(CoroutineTest, WaitForSecondsCountsGameTimeAndZeroMeansTheNextFrame)
{
    ASSERT_NE(Start(YieldOnce("zero", WaitForSeconds(0.0f))), nullptr);
    ASSERT_NE(Start(YieldOnce("later", WaitForSeconds(1.5f))), nullptr);
    // By the clock the zero wait is already due here, yet the starting frame's own pass must not
    // run it.
    UpdatePass();
    EXPECT_EQ(Steps(), "zero:start later:start");
    // At 1.0 s the zero wait is over and the 1.5 s wait is not, so the two coroutines part here.
    // The next two frames bracket the limit: 1.4 s is still too early and 1.6 s is past it.
    NextFrame(1.0);
    UpdatePass();
    EXPECT_EQ(Steps(), "zero:start later:start zero:end");
    NextFrame(0.4); // 1.4 s
    UpdatePass();
    EXPECT_EQ(Steps(), "zero:start later:start zero:end");
    NextFrame(0.2); // 1.6 s
    UpdatePass();
    EXPECT_EQ(Steps(), "zero:start later:start zero:end later:end");
}

TEST_F(CoroutineTest, FixedUpdateAndEndOfFrameContinueInTheirOwnPasses)
{
    void* noArguments[] = {NewManagedString("fixed")};
    ASSERT_NE(Start(Probe("FixedStep", noArguments)), nullptr);
    void* endArguments[] = {NewManagedString("end")};
    ASSERT_NE(Start(Probe("EndOfFrame", endArguments)), nullptr);
    // These two passes come first to show that neither wait is served by them. There is no
    // NextFrame in this test, so both coroutines resume in the very frame in which they started.
    UpdatePass();
    StartupPass();
    EXPECT_EQ(Steps(), "fixed:start end:start");
    FixedPass();
    EXPECT_EQ(Steps(), "fixed:start end:start fixed:end");
    EndOfFramePass();
    EXPECT_EQ(Steps(), "fixed:start end:start fixed:end end:end");
}

TEST_F(CoroutineTest, AnEnumeratorThatEndsAtOnceGivesNoRecord)
{
    void* arguments[] = {NewManagedString("once")};
    // A non-null junk value, so that the null checked below must have been written by the call. It
    // must not be dereferenced.
    Coroutine* running = reinterpret_cast<Coroutine*>(1);
    // The result is true although no record remains: it tells whether the object could be stepped,
    // not whether anything is still running. The next test shows the false case.
    EXPECT_TRUE(StartCoroutineRecord(*m_Owner, m_Active, Probe("EndsAtOnce", arguments), nullptr, running));
    EXPECT_EQ(running, nullptr);
    EXPECT_EQ(Steps(), "once:only");
    EXPECT_TRUE(m_Active.IsEmpty());
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
    // A coroutine that ended at once leaves scripts with a null handle, and wrapping null must not
    // fail.
    EXPECT_EQ(WrapCoroutineForScript(nullptr), nullptr);
}

TEST_F(CoroutineTest, AnObjectWithoutMoveNextIsNoCoroutine)
{
    Coroutine* running = nullptr;
    // A managed string stands for an object that has no MoveNext. It is refused before a record is
    // listed.
    EXPECT_FALSE(StartCoroutineRecord(*m_Owner, m_Active, reinterpret_cast<MonoObject*>(NewManagedString("x")),
                                      nullptr, running));
    EXPECT_TRUE(m_Active.IsEmpty());
}

TEST_F(CoroutineTest, ACoroutineWaitsForAnotherAndResumesWhenItFinishes)
{
    Coroutine* inner = Start(YieldOnce("inner", nullptr));
    ASSERT_NE(inner, nullptr);
    MonoObject* handle = WrapCoroutineForScript(inner);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(Start(YieldOnce("outer", handle)), nullptr);
    // The link runs from the coroutine being waited for to the one that waits. Inner has its own
    // call for the next frame, and its end is what drives outer.
    EXPECT_EQ(inner->m_Waiter != nullptr, true);
    NextFrame();
    UpdatePass();
    // The waiter resumes inside the step in which the other one finished.
    EXPECT_EQ(Steps(), "inner:start outer:start inner:end outer:end");
    EXPECT_TRUE(m_Active.IsEmpty());

    // The finished record stays for its managed handle; yielding it continues at once.
    EXPECT_EQ(inner->m_IsFinished, 1);
    Probe("Clear");
    // Start returns null because the wait on a finished coroutine is no wait: the enumerator runs
    // from its first step to its end inside the starting call.
    EXPECT_EQ(Start(YieldOnce("late", handle)), nullptr);
    EXPECT_EQ(Steps(), "late:start late:end");
    ReleaseHandle(handle); // the handle's finaliser deletes it
}

TEST_F(CoroutineTest, OnlyOneCoroutineMayWaitForAnother)
{
    LogRecorder log;
    Coroutine* inner = Start(YieldOnce("inner", nullptr));
    MonoObject* handle = WrapCoroutineForScript(inner);
    ASSERT_NE(Start(YieldOnce("first", handle)), nullptr);
    // The second waiter logs and holds no continuation: it is gone at once.
    EXPECT_EQ(Start(YieldOnce("second", handle)), nullptr);
    EXPECT_EQ(log.Count("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can "
                        "wait for another coroutine!"),
              1);
    // Three frames instead of one, so that a late resume of the refused coroutine would show. It
    // ran up to its yield, hence second:start in the log without a second:end.
    for (int frame = 0; frame < 3; frame++)
    {
        NextFrame();
        UpdatePass();
    }
    EXPECT_EQ(Steps(), "inner:start first:start second:start inner:end first:end");
    ReleaseHandle(handle);
}

TEST_F(CoroutineTest, AnOperationContinuesTheCoroutineWhenItCompletes)
{
    ScriptedAsyncOperation* operation = new ScriptedAsyncOperation();
    ASSERT_NE(Start(YieldOnce("waits", ManagedOperation(operation))), nullptr);
    EXPECT_TRUE(operation->HasCompletionCallback());
    EXPECT_EQ(operation->GetReferenceCount(), 3); // the test's, the script's, and while it is waited for

    // A second coroutine yielding the same operation is refused and continues in the next frame.
    LogRecorder log;
    // The second managed object adds its own reference, which makes four. The completion below
    // drops the one held for the wait, and 4 - 1 gives the 3 checked there. The refused coroutine
    // leaves the first one's callback in place.
    ASSERT_NE(Start(YieldOnce("second", ManagedOperation(operation))), nullptr);
    EXPECT_EQ(log.Count("This asynchronous operation is already being yielded from another coroutine. An "
                        "asynchronous operation can only be yielded once."),
              1);
    NextFrame();
    UpdatePass();
    EXPECT_EQ(Steps(), "waits:start second:start second:end");

    // No frame or pass lies between these calls and the check, so the waiting coroutine is resumed
    // from inside the completion itself.
    operation->Finish();
    operation->InvokeCompletionCallback();
    EXPECT_EQ(Steps(), "waits:start second:start second:end waits:end");
    EXPECT_EQ(operation->GetReferenceCount(), 3); // the test's and the two scripts'
    EXPECT_TRUE(m_Active.IsEmpty());

    // An operation that is already done continues in the next frame without a callback.
    Probe("Clear");
    ASSERT_NE(Start(YieldOnce("done", ManagedOperation(operation))), nullptr);
    EXPECT_FALSE(operation->HasCompletionCallback());
    NextFrame();
    UpdatePass();
    EXPECT_EQ(Steps(), "done:start done:end");
    // Gives back the test's own reference. The rest belong to the managed operations and go with
    // their finalisers.
    operation->Release();
}

TEST_F(CoroutineTest, StopByNameMatchesOnlyCoroutinesStartedByThatMethod)
{
    MonoMethod* yieldOnce = FindTestMethod("CoroutineProbe", "YieldOnce");
    ASSERT_NE(Start(YieldOnce("named", nullptr), yieldOnce), nullptr);
    // This enumerator comes from the same YieldOnce method but is started without a start method,
    // so the name does not match it. That leaves one of the two records after the stop, while the
    // name Other stops neither.
    ASSERT_NE(Start(YieldOnce("enumerator", nullptr)), nullptr);
    StopCoroutinesStartedBy(m_Owner->GetInstanceID(), "Other");
    StopCoroutinesStartedBy(m_Owner->GetInstanceID(), "YieldOnce");
    EXPECT_EQ(m_Active.Count(), 1u);
    NextFrame();
    UpdatePass();
    EXPECT_EQ(Steps(), "named:start enumerator:start enumerator:end");
}

TEST_F(CoroutineTest, StoppingACoroutineReleasesItsWaiterWithoutResumingIt)
{
    MonoMethod* yieldTwice = FindTestMethod("CoroutineProbe", "YieldTwice");
    // The name is followed by the two values yielded in turn, both null, so inner would need two
    // more frames to end and is surely still running when it is stopped.
    void* arguments[] = {NewManagedString("inner"), nullptr, nullptr};
    Coroutine* inner = Start(Probe("YieldTwice", arguments), yieldTwice);
    MonoObject* handle = WrapCoroutineForScript(inner);
    ASSERT_NE(Start(YieldOnce("outer", handle)), nullptr);
    // The stop names just inner's method, but outer goes as well: with nothing left to resume it,
    // it would otherwise stay in the list for good. Its end step is never reached, as the frames
    // below show.
    StopCoroutinesStartedBy(m_Owner->GetInstanceID(), "YieldTwice");
    EXPECT_TRUE(m_Active.IsEmpty());
    for (int frame = 0; frame < 3; frame++)
    {
        NextFrame();
        UpdatePass();
    }
    EXPECT_EQ(Steps(), "inner:start outer:start");
    ReleaseHandle(handle);
}

TEST_F(CoroutineTest, StopAllLeavesNothingToResume)
{
    ScriptedAsyncOperation* operation = new ScriptedAsyncOperation();
    // The five coroutines wait in different ways: for the next frame, for another coroutine, for a
    // time, for an operation and for the end of the frame. Stopping has to undo each kind of wait,
    // not just the queued calls.
    Coroutine* inner = Start(YieldOnce("inner", nullptr));
    MonoObject* handle = WrapCoroutineForScript(inner);
    ASSERT_NE(Start(YieldOnce("waiter", handle)), nullptr);
    ASSERT_NE(Start(YieldOnce("seconds", WaitForSeconds(0.5f))), nullptr);
    ASSERT_NE(Start(YieldOnce("operation", ManagedOperation(operation))), nullptr);
    ASSERT_NE(Start(YieldOnce("end", NewEngineObject("WaitForEndOfFrame"))), nullptr);
    EXPECT_EQ(m_Active.Count(), 5u);

    StopAllCoroutinesOf(m_Owner->GetInstanceID(), m_Active);
    EXPECT_TRUE(m_Active.IsEmpty());
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
    EXPECT_FALSE(operation->HasCompletionCallback());
    // While waited for, the operation had three references, and stopping gave back the one held
    // for the wait. Were the callback left in place, the completion further down would step a
    // stopped coroutine.
    EXPECT_EQ(operation->GetReferenceCount(), 2); // the test's and the script's
    for (int frame = 0; frame < 3; frame++)
    {
        NextFrame(1.0);
        FixedPass();
        UpdatePass();
        EndOfFramePass();
    }
    operation->Finish();
    operation->InvokeCompletionCallback();
    EXPECT_EQ(Steps(), "inner:start waiter:start seconds:start operation:start end:start");
    // A stopped record counts as finished and stays readable because its handle still holds it.
    // After ReleaseHandle it must not be read.
    EXPECT_EQ(inner->m_IsFinished, 1);
    ReleaseHandle(handle);
    operation->Release();
}

TEST_F(CoroutineTest, ExceptionsAreLoggedWithTheScriptLocationAndOthersRunOn)
{
    LogOutputCapture capture;
    void* arguments[] = {NewManagedString("bad")};
    // This coroutine throws when it is resumed, and it was started before the good one. Both are
    // due in the same update pass, so good:end shows that the exception did not break off the
    // pass.
    ASSERT_NE(Start(Probe("ThrowsLater", arguments)), nullptr);
    ASSERT_NE(Start(YieldOnce("good", nullptr)), nullptr);
    // Here MoveNext succeeds and reading the current value throws, so the log has current:movenext
    // but the start leaves no record.
    EXPECT_EQ(Start(Probe("CurrentThrows")), nullptr);
    NextFrame();
    UpdatePass();
    std::string out = capture.Finish();
    EXPECT_EQ(Steps(), "bad:start good:start current:movenext good:end");
    EXPECT_TRUE(m_Active.IsEmpty());
    EXPECT_NE(out.find("NotSupportedException: no current"), std::string::npos) << out;
    EXPECT_NE(out.find("InvalidOperationException: coroutine bad failed"), std::string::npos) << out;
    EXPECT_NE(out.find("KorvuTests.CoroutineProbe:Fail(String)"), std::string::npos) << out;
    EXPECT_NE(out.find("CoroutineProbe.cs Line: "), std::string::npos) << out;
}

TEST_F(CoroutineTest, AContinuationForAnotherObjectIsRefused)
{
    Coroutine* running = Start(YieldOnce("a", nullptr));
    ASSERT_NE(running, nullptr);
    LogRecorder log;
    // The manager is passed where the owner belongs. The mismatch is logged and the coroutine is
    // not stepped; its real call stays queued until TearDown stops it.
    Coroutine::ContinueCoroutine(m_Manager, running);
    EXPECT_EQ(log.Count("Coroutine continue failure"), 1);
    EXPECT_EQ(Steps(), "a:start");
}

TEST_F(CoroutineTest, TheManagedHandlesFinaliserReleasesTheRecord)
{
    // While it runs the finaliser only lets go; the last release then deletes the record.
    Coroutine* running = Start(YieldOnce("a", nullptr));
    MonoObject* handle = WrapCoroutineForScript(running);
    ReleaseHandle(handle);
    // The record can still be read here because the coroutine has yet to finish. Once the update
    // pass below has run it to its end, no handle holds it any more, so running must not be used
    // after that.
    EXPECT_EQ(running->m_HasManagedWrapper, 0);
    ReleaseHandle(handle); // the handle no longer points at the record
    NextFrame();
    UpdatePass();
    EXPECT_EQ(Steps(), "a:start a:end");

    // A finished record goes with its finaliser.
    Coroutine* other = Start(YieldOnce("b", nullptr));
    MonoObject* otherHandle = WrapCoroutineForScript(other);
    NextFrame();
    UpdatePass();
    // Unlike the record above, this one still has its handle when it finishes, so reading it after
    // the pass is allowed until the handle is released.
    EXPECT_EQ(other->m_IsFinished, 1);
    ReleaseHandle(otherHandle);
}
}
