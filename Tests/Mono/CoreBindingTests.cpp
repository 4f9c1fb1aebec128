// The script API of the object model, transforms, the clock, the application and the log, driven
// from C# (KorvuTests.BindingChecks): each check returns what it found wrong, "" when all held.

#include <gtest/gtest.h>

#include <thread>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Threads/Thread.h"
#include "PlatformDependent/Linux/SystemFolders.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

// These functions behind the script API are called directly, without going through C#. They are
// declared outside the unnamed namespace because inside it they would name different functions,
// local to this file, and fail to link.
void Debug_Internal_Log(int32_t level, MonoString* msg, MonoObject* obj);
void Transform_INTERNAL_get_position(MonoObject* self, Vector3f* value);
void Transform_INTERNAL_get_rotation(MonoObject* self, Quaternionf* value);

namespace
{
// Fixture with a script world for the tests. Run executes a named check in C#, while
// InstallCollector, Collected and RemoveCollector control a managed log callback whose entries are
// compared as text.
class CoreBindingTest : public testing::Test
{
protected:
    void SetUp() override { RegisterDefaultTagsAndLayers(); }

    static std::string Run(const char* check)
    {
        MonoObject* exception = nullptr;
        void* arguments[] = {NewManagedString(check)};
        MonoObject* result = InvokeTest(FindTestMethod("BindingChecks", "Run"), arguments, &exception);
        // The message after << is evaluated only when the check fails, so ExceptionClassName is
        // not called with a null exception here.
        EXPECT_EQ(exception, nullptr) << check << ": " << ExceptionClassName(exception);
        return ManagedStringToUtf8(reinterpret_cast<MonoString*>(result));
    }
    // Taking the text also empties the collector, so each call returns only what was logged since
    // the previous one.
    static std::string Collected()
    {
        MonoObject* exception = nullptr;
        MonoObject* text = InvokeTest(FindTestMethod("LogCollector", "Take"), nullptr, &exception);
        return ManagedStringToUtf8(reinterpret_cast<MonoString*>(text));
    }
    // The flag is a value type and is passed by address. Installing again replaces the earlier
    // setting, so a test can switch to threaded without removing the collector first.
    static void InstallCollector(bool threaded)
    {
        MonoObject* exception = nullptr;
        void* arguments[] = {&threaded};
        InvokeTest(FindTestMethod("LogCollector", "Install"), arguments, &exception);
        EXPECT_EQ(exception, nullptr);
    }
    static void RemoveCollector()
    {
        MonoObject* exception = nullptr;
        InvokeTest(FindTestMethod("LogCollector", "Remove"), nullptr, &exception);
        EXPECT_EQ(exception, nullptr);
    }

    ScriptTestWorld m_World;
};

TEST_F(CoreBindingTest, ObjectsAndGameObjects)
{
    m_World.Script("BindingBehaviour"); // found by its class name
    LogRecorder log;
    EXPECT_EQ(Run("ObjectsAndGameObjects"), "");
    EXPECT_EQ(log.Count("Can't add component because class 'NoSuchClass' doesn't exist!"), 1);
}

TEST_F(CoreBindingTest, AComponentWithoutGameObjectRaisesOrAnswersNull)
{
    // Created directly instead of through a game object, so the component has none. Nothing else
    // owns it, which is why the test deletes it at the end.
    Object* transform = Object::CreateByClassID(ClassID::Transform);
    transform->Reset();
    MonoObject* exception = nullptr;
    void* arguments[] = {GetOrCreateManagedPeer(transform)};
    MonoObject* result = InvokeTest(FindTestMethod("BindingChecks", "DetachedComponent"), arguments, &exception);
    EXPECT_EQ(exception, nullptr) << ExceptionClassName(exception);
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)), "");
    Object::DeleteObject(transform);
}

TEST_F(CoreBindingTest, Transforms)
{
    EXPECT_EQ(Run("Transforms"), "");
}

// What a script reads is what the engine's own transform math gives.
TEST_F(CoreBindingTest, ScriptValuesAreTheEnginesOwn)
{
    GameObject& parent = m_World.MakeGameObject("Parent");
    GameObject& child = m_World.MakeGameObject("Child");
    Transform& p = *parent.GetComponent<Transform>();
    Transform& c = *child.GetComponent<Transform>();
    // Neither rotation has unit length (the squares here add up to 0.85) and the parent's scale is
    // uneven. Any separate calculation on the script side would therefore be likely to differ from
    // the engine's.
    p.SetLocalTRS(Vector3f(1, -2, 3), Quaternionf(0.2f, 0.4f, 0.1f, 0.8f), Vector3f(1.5f, 0.5f, 2));
    c.SetParent(&p);
    // Set after parenting, so these are the final local values whatever SetParent did to them.
    c.SetLocalTRS(Vector3f(0.3f, 4, -1), Quaternionf(-0.3f, 0.1f, 0.6f, 0.5f), Vector3f(1, 1, 1));
    MonoObject* wrapper = GetOrCreateManagedPeer(&c);
    Vector3f position;
    Quaternionf rotation;
    Transform_INTERNAL_get_position(wrapper, &position);
    Transform_INTERNAL_get_rotation(wrapper, &rotation);
    Vector3f expectedPosition = c.GetPosition();
    Quaternionf expectedRotation = c.GetRotation();
    // Compared without a tolerance: both sides should come from the same calculation, so every bit
    // has to agree.
    EXPECT_EQ(position.x, expectedPosition.x);
    EXPECT_EQ(position.y, expectedPosition.y);
    EXPECT_EQ(position.z, expectedPosition.z);
    EXPECT_EQ(rotation.x, expectedRotation.x);
    EXPECT_EQ(rotation.w, expectedRotation.w);
    // And the same through the managed property, as a script sees it.
    MonoObject* exception = nullptr;
    void* arguments[] = {wrapper};
    MonoObject* boxed = InvokeTest(FindTestMethod("TransformProbe", "Position"), arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    // Unboxing returns a pointer into the managed object, not a copy, so the reference is valid
    // only as long as boxed lives.
    const Vector3f& managed = *static_cast<const Vector3f*>(MonoEntryPoints.mono_object_unbox(boxed));
    EXPECT_EQ(managed.x, expectedPosition.x);
    EXPECT_EQ(managed.y, expectedPosition.y);
    EXPECT_EQ(managed.z, expectedPosition.z);
}

TEST_F(CoreBindingTest, ClockSettersClampAndRefuse)
{
    TimeManager* time = static_cast<TimeManager*>(Object::CreateByClassID(ClassID::TimeManager));
    // The setters in the check act on the manager in this slot, so it has to be in place before
    // Run.
    SetManagerSlot(kTimeManagerSlot, time);
    LogRecorder log;
    EXPECT_EQ(Run("Clock"), "");
    EXPECT_EQ(log.Count("Time.timeScale is out of range. Needs to be between 0.01 and 100."), 2);
    // The slot is cleared before the manager is deleted, and the world's own clock then becomes
    // the time source again so that nothing reads time from the deleted object.
    SetManagerSlot(kTimeManagerSlot, nullptr);
    Object::DeleteObject(time);
    SetGameTimeSource(&m_World.Time());
}

TEST_F(CoreBindingTest, ApplicationState)
{
    LogRecorder log;
    EXPECT_EQ(Run("ApplicationState"), "");
    EXPECT_EQ(log.Count("External Call: alert(1)"), 1);
}

// Company and product names cannot lead the folders out of the per-user folders.
TEST_F(CoreBindingTest, GameFoldersStayInsideTheUserFolders)
{
    std::string root = MakeTemporaryFolder("korvu_folders");
    ASSERT_FALSE(root.empty());
    EnvironmentOverride environment;
    environment.Set("XDG_DATA_HOME", (root + "/data").c_str());
    environment.Set("XDG_CACHE_HOME", (root + "/cache").c_str());
    PlayerSettings* settings = static_cast<PlayerSettings*>(Object::CreateByClassID(ClassID::PlayerSettings));
    // The slot is shared by the whole process. The earlier settings are remembered and put back
    // before the temporary ones are deleted.
    GameManager* previous = GetManagerBySlot(kPlayerSettingsSlot);
    SetManagerSlot(kPlayerSettingsSlot, settings);
    settings->SetCompanyName("A&B/../..");
    settings->SetProductName("..");
    // Both paths are read while the odd names are still in the slot, since they are built from the
    // current settings.
    std::string persistent = Run("PersistentDataPath");
    std::string temporary = Run("TemporaryCachePath");
    SetManagerSlot(kPlayerSettingsSlot, previous);
    Object::DeleteObject(settings);
    // The per-user folder may have been fixed by an earlier test of this process.
    std::string data = GetLocalAppDataLowFolder();
    // Ampersand, slash and dot each become an underscore, so "A&B/../.." turns into "A_B" followed
    // by six underscores and ".." into two. With no separator or ".." left, each name stays a
    // single folder below its base.
    EXPECT_EQ(persistent, data + "/A_B______/__");
    EXPECT_EQ(temporary, GetTempFolder() + "/A_B______/__");
}

TEST_F(CoreBindingTest, ScriptLogLevelsAndTheLogCallback)
{
    // Without a stored main thread every thread would count as the main one.
    Thread::SetMainThreadID(Thread::GetCurrentThreadID());
    InstallCollector(false);
    MonoObject* exception = nullptr;
    InvokeTest(FindTestMethod("BindingChecks", "LogAtEveryLevel"), nullptr, &exception);
    ASSERT_EQ(exception, nullptr);
    Debug_Internal_Log(7, NewManagedString("level seven"), nullptr);
    // Entries are written as type:message and joined with a bar. Level 0 arrives as type 3, level
    // 1 as 2 and level 2 as 0; the unknown level 7 is treated like level 2.
    EXPECT_EQ(Collected(), "3:level zero|2:level one|0:level two|0:level seven");

    // Engine entries reach it as well; from another thread only when asked for.
    std::thread([] { DebugStringToFile("from a thread", 0, "Thread.cpp", 1, kLogModeLog); }).join();
    // The thread above has been joined, so its entry had its chance to arrive before this one. Its
    // absence from the collected text shows that it was filtered out and not merely late.
    LogString("from the main thread");
    EXPECT_EQ(Collected(), "3:from the main thread");
    InstallCollector(true);
    std::thread([] { DebugStringToFile("from a thread", 0, "Thread.cpp", 1, kLogModeWarning); }).join();
    // The same kind of call from another thread now gets through, and as a warning it has type 2.
    EXPECT_EQ(Collected(), "2:from a thread");

    RemoveCollector();
    LogString("after removal");
    EXPECT_EQ(Collected(), "");
    // Goes back to having no stored main thread, so the ID does not carry over into later tests.
    Thread::SetMainThreadID(0);
}
}
