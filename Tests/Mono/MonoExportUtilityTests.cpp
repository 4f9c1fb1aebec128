// The object functions of the script API: finding objects of a managed type, components by managed
// type, comparing references to destroyed objects with null, adding script components from scripts,
// and Destroy with its immediate disabling of behaviours.

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoExportUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
// Unpacks the boxed bool that a script method returns, so the calls fit inside EXPECT_TRUE and
// EXPECT_FALSE.
bool Bool(MonoObject* boxed)
{
    return MonoBoolValue(boxed);
}

class ScriptObjectApiTest : public testing::Test
{
protected:
    // Makes the managed object on first use and hands back the same one afterwards. The tests rely
    // on this when they compare pointers.
    MonoObject* Wrapper(Object& object) { return GetOrCreateManagedPeer(&object); }
    // Game objects are linked through their transforms, so both must have one.
    void SetParent(GameObject& child, GameObject& parent)
    {
        child.GetComponent<Transform>()->SetParent(parent.GetComponent<Transform>(), false);
    }

    ScriptTestWorld m_World;
};

// Sets up one object for each reason to be found or skipped: two plain matches, one with another
// script, one hidden and one inactive.
TEST_F(ScriptObjectApiTest, FindObjectsOfTypeKeepsInstanceOrderAndSkipsWhatIsNotInTheScene)
{
    MonoScript& recorder = m_World.Script("LifecycleRecorder");
    MonoScript& tagged = m_World.Script("TaggedBehaviour");
    GameObject& first = m_World.MakeGameObject("First");
    m_World.Add(first, recorder);
    GameObject& other = m_World.MakeGameObject("Other");
    m_World.Add(other, tagged);
    GameObject& second = m_World.MakeGameObject("Second");
    m_World.Add(second, recorder);
    GameObject& hidden = m_World.MakeGameObject("Hidden");
    m_World.Add(hidden, recorder);
    // The flag set on the game object is enough to keep its behaviour out of the scene search; the
    // behaviour's own flags are not touched.
    hidden.SetHideFlags(Object::kDontSaveHideFlag);
    GameObject& sleeping = m_World.MakeGameObject("Sleeping", false);
    m_World.Add(sleeping, recorder);

    MonoReflectionType* type = TestType("LifecycleRecorder");
    // Run-time instance IDs count down: objects made later come first.
    EXPECT_EQ(ManagedText(CallScriptApi("NamesOfType", {type})), "Second,First");
    // Everything loaded: hidden and inactive objects too.
    EXPECT_EQ(ManagedText(CallScriptApi("NamesOfTypeAll", {type})), "Sleeping,Hidden,Second,First");
    // Engine classes: the transforms of the active, shown game objects.
    MonoArray* transforms = FindAllObjectsOfType(EngineType("Transform"), kFindObjectsInScene);
    // First, Other and Second. Hidden is left out for its flag and Sleeping because it is
    // inactive.
    EXPECT_EQ(MonoArrayLength(transforms), 3u);

    LogRecorder log;
    // An unusable type yields a null array and a log entry, not an empty array, so callers have to
    // allow for null.
    EXPECT_EQ(FindAllObjectsOfType(nullptr, kFindObjectsInScene), nullptr);
    EXPECT_EQ(log.Count("FindAllObjectsOfType: Invalid Type"), 1);
    EXPECT_EQ(FindAllObjectsOfType(TestType("NotAScript"), kFindObjectsInScene), nullptr);
    EXPECT_EQ(log.Count("FindAllObjectsOfType: The type has to be derived from KorvuEngine.Object. Type is "
                        "NotAScript."),
              1);
}

// One behaviour must be found through its own class and through an interface it implements. A type
// that the object does not carry answers null.
TEST_F(ScriptObjectApiTest, GetComponentFindsEngineClassesScriptClassesAndInterfaces)
{
    GameObject& g = m_World.MakeGameObject("G");
    MonoBehaviour* tagged = m_World.Add(g, m_World.Script("TaggedBehaviour"));
    MonoObject* wrapper = Wrapper(g);
    EXPECT_EQ(CallScriptApi("Get", {wrapper, TestType("ITagged")}), tagged->GetInstance());
    EXPECT_EQ(CallScriptApi("Get", {wrapper, TestType("TaggedBehaviour")}), tagged->GetInstance());
    EXPECT_EQ(CallScriptApi("Get", {wrapper, TestType("LifecycleRecorder")}), nullptr);
    // Engine components have no script instance, so the result is compared with the component's
    // wrapper.
    EXPECT_EQ(CallScriptApi("Get", {wrapper, EngineType("Transform")}), Wrapper(*g.GetComponent<Transform>()));
    EXPECT_EQ(CallScriptApi("Get", {wrapper, EngineType("Camera")}), nullptr);
    // The search by name covers script classes and engine classes alike, and an unknown name gives
    // null.
    EXPECT_EQ(GetComponentByClassName(g, "TaggedBehaviour"), tagged->GetInstance());
    EXPECT_EQ(GetComponentByClassName(g, "Transform"), Wrapper(*g.GetComponent<Transform>()));
    EXPECT_EQ(GetComponentByClassName(g, "NoSuchClass"), nullptr);
}

// Three ways to fail: a name that does not exist, a type that is no engine class, and null for
// both arguments.
TEST_F(ScriptObjectApiTest, BuiltinResourcesByTypeAnswerNullForWhatIsNotThere)
{
    EXPECT_EQ(GetBuiltinResourceByType(EngineType("Mesh"), NewManagedString("Nothing.fbx")), nullptr);
    EXPECT_EQ(GetBuiltinResourceByType(TestType("NotAScript"), NewManagedString("Cube.fbx")), nullptr);
    EXPECT_EQ(GetBuiltinResourceByType(nullptr, nullptr), nullptr);
}

TEST_F(ScriptObjectApiTest, AddComponentFromAScriptAwakesTheNewBehaviourBeforeItReturns)
{
    GameObject& g = m_World.MakeGameObject("G");
    // No script asset names the class: one is made for it.
    MonoClass* klass = FindTestClass("AwakeStartRecorder");
    // Makes sure no script asset exists yet; otherwise the test would not reach the path that
    // creates one.
    ASSERT_EQ(GetMonoManagerPtr()->FindScriptForClass(klass), nullptr);
    MonoObject* added = CallScriptApi("Add", {Wrapper(g), TestType("AwakeStartRecorder")});
    ASSERT_NE(added, nullptr);
    // Read before any frame, so Awake ran inside the script's call. Start and Update follow in the
    // next frame.
    EXPECT_EQ(ScriptTestWorld::Journal(), "G.Awake");
    EXPECT_EQ(CallScriptApi("Get", {Wrapper(g), TestType("AwakeStartRecorder")}), added);
    m_World.Frame();
    EXPECT_EQ(ScriptTestWorld::Journal(), "G.Start G.Update");
    MonoScript* made = GetMonoManagerPtr()->FindScriptForClass(klass);
    ASSERT_NE(made, nullptr);
    // The game object goes first, because deleting a script makes the behaviours that use it drop
    // their instances. The script asset was created by the call and not by m_World, so the test
    // removes it.
    DestroyObjectImmediately(&g);
    Object::DeleteObject(made);
}

TEST_F(ScriptObjectApiTest, AReferenceToADestroyedObjectEqualsNull)
{
    GameObject& g = m_World.MakeGameObject("G");
    MonoBehaviour* behaviour = m_World.Add(g, m_World.Script("LifecycleRecorder"));
    MonoObject* instance = behaviour->GetInstance();
    MonoObject* gameObject = Wrapper(g);
    // The handles keep both managed objects from being collected after their native objects are
    // gone.
    uint32_t handles[2] = {MonoEntryPoints.mono_gchandle_new(instance, false),
                           MonoEntryPoints.mono_gchandle_new(gameObject, false)};
    EXPECT_FALSE(Bool(CallScriptApi("IsNull", {instance})));
    EXPECT_TRUE(Bool(CallScriptApi("Same", {instance, instance})));
    EXPECT_TRUE(CompareBaseObjects(nullptr, nullptr));
    EXPECT_FALSE(CompareBaseObjects(instance, gameObject));
    ScriptTestWorld::Journal();

    // Destroys the behaviour only, so its game object must still compare as not null below.
    CallScriptApi("DestroyImmediate", {instance});
    EXPECT_EQ(ScriptTestWorld::Journal(), "G.OnDisable G.OnDestroy");
    EXPECT_TRUE(Bool(CallScriptApi("IsNull", {instance})));
    // The pointer passed is not null. The comparison has to look at whether the native object
    // behind it still exists.
    EXPECT_TRUE(CompareBaseObjects(instance, nullptr));
    EXPECT_FALSE(Bool(CallScriptApi("IsNull", {gameObject})));
    for (uint32_t handle : handles)
        MonoEntryPoints.mono_gchandle_free(handle);
}

// Builds the chain P, C, GC plus a separate object. Destroy without a delay disables the
// behaviours of P and C at once, but not that of GC, which is two levels down.
TEST_F(ScriptObjectApiTest, DestroyDisablesAtOnceOnlyWithoutDelayAndOnlyDirectChildren)
{
    MonoScript& recorder = m_World.Script("LifecycleRecorder");
    GameObject& parent = m_World.MakeGameObject("P");
    GameObject& child = m_World.MakeGameObject("C");
    GameObject& grandchild = m_World.MakeGameObject("GC");
    SetParent(child, parent);
    SetParent(grandchild, child);
    for (GameObject* g : {&parent, &child, &grandchild})
        m_World.Add(*g, recorder);
    GameObject& later = m_World.MakeGameObject("Later");
    MonoBehaviour* laterBehaviour = m_World.Add(later, recorder);
    // Gets Awake, OnEnable and Start out of the way, so the checks below see only the effects of
    // Destroy.
    m_World.Frame();
    ScriptTestWorld::Journal();

    float delay = 2.0f;
    CallScriptApi("Destroy", {laterBehaviour->GetInstance(), &delay});
    // With a delay of 2.0 nothing is switched off yet; the behaviour goes on running until its
    // time comes.
    EXPECT_TRUE(laterBehaviour->GetEnabled());
    const InstanceID parentID = parent.GetInstanceID();
    float now = 0.0f;
    CallScriptApi("Destroy", {Wrapper(parent), &now});
    EXPECT_EQ(ScriptTestWorld::Journal(), "P.OnDisable C.OnDisable");
    // Disabled but not deleted: the object stays until delayed calls run in the next frame.
    EXPECT_NE(Object::FindByInstanceID(parentID), nullptr);

    m_World.Frame();
    EXPECT_EQ(Object::FindByInstanceID(parentID), nullptr);
    // The grandchild ran until the hierarchy went (after the fixed step); its parents did not.
    EXPECT_EQ(ScriptTestWorld::Journal(), "GC.FixedUpdate Later.FixedUpdate P.OnDestroy C.OnDestroy GC.OnDisable "
                                          "GC.OnDestroy Later.Update Later.LateUpdate");
    // The transform and the behaviour, which is still waiting for its delay to pass.
    EXPECT_EQ(later.GetComponentCount(), 2);

    // The request was made no later than the current time, so moving on by its full delay of 2.0
    // makes it due in the next frame.
    m_World.Time().SetTime(m_World.Time().GetCurTime() + 2.0);
    m_World.Frame();
    // Only the transform is left, since the target of the delayed call was the behaviour and not
    // its game object.
    EXPECT_EQ(later.GetComponentCount(), 1) << "the delayed destruction removed the behaviour";
}
}
