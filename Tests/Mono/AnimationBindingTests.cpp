// The script API of animation (curves, clips, events, the Animation component and its states),
// called from C# in the embedded runtime, and animation events calling script methods.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Runtime/Animation/Animation.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
// Gives both tangents the same slope. When that slope equals the rise per second to the next key,
// the curve is a straight line: keys (0, 0) and (1, 4) with slope 4 read 2 at 0.5 seconds. The
// expected numbers in the sampling tests rely on this.
Keyframe<float> Linear(float time, float value, float slope)
{
    Keyframe<float> key(time, value);
    key.inSlope = key.outSlope = slope;
    return key;
}

// Pairs the Animation class setup and cleanup around a test. m_World is a member, so it is built
// before SetUp and destroyed after TearDown.
class AnimationBindingTest : public testing::Test
{
protected:
    void SetUp() override { Animation::InitializeClass(); }
    void TearDown() override
    {
        // Tests create clips directly and never delete them, so they are gathered here by class.
        // IDs are collected instead of pointers and looked up again before deletion, which skips a
        // clip that has gone in the meantime.
        std::vector<InstanceID> clips;
        Object::FindAllDerivedObjects(ClassID::AnimationClip, &clips);
        for (InstanceID id : clips)
            if (Object* clip = Object::FindByInstanceID(id))
                Object::DeleteObject(clip);
        Animation::CleanupClass();
    }

    // Arguments follow the runtime's invoke convention: a managed object is passed as its own
    // pointer, a value type such as bool as the address of the value. Probes that do their own
    // checking are expected to return an empty string; others return the state as text.
    static std::string Probe(const char* method, std::vector<void*> arguments = {})
    {
        return ProbeString("AnimationBindingProbes", method, std::move(arguments));
    }

    Animation& AddAnimation(GameObject& gameObject)
    {
        return *static_cast<Animation*>(AddComponent(gameObject, ClassID::Animation));
    }

    // A clip of one second with an event per function name, at 0.1, 0.2, ... seconds.
    AnimationClip& EventClip(const std::vector<std::string>& functions, GameObject* objectParameter = nullptr)
    {
        // The caller gets a reference but no duty to delete: TearDown finds the clip by its class.
        AnimationClip* clip = static_cast<AnimationClip*>(Object::CreateByClassID(ClassID::AnimationClip));
        clip->SetName("events");
        clip->AfterLoad(kAfterLoadDefault);
        AnimationCurveFloat curve;
        curve.AddKey(Linear(0, 0, 1));
        curve.AddKey(Linear(1, 1, 1));
        clip->SetCurve("", ClassID::Transform, 0, "m_LocalPosition.x", &curve);
        for (size_t i = 0; i < functions.size(); i++)
        {
            AnimationEvent event;
            // Counting from i + 1 keeps the first event off time 0: index 0 lands at 0.1, index 1
            // at 0.2, and a tenth name at 1.0, the time of the last key.
            event.time = 0.1f * float(i + 1);
            event.functionName = functions[i];
            // The events carry a value of each kind, so the parameter type of the receiving method
            // decides what arrives: an int or enum gets 7, a float 0.5, a string "text".
            event.intParameter = 7;
            event.floatParameter = 0.5f;
            event.data = "text";
            event.objectReferenceParameter = PPtr<Object>(objectParameter);
            clip->AddEvent(event);
        }
        return *clip;
    }

    ScriptTestWorld m_World;
};
} // namespace

TEST_F(AnimationBindingTest, CurvesFromScriptsKeepSortedKeysAndCheckIndices)
{
    EXPECT_EQ(Probe("Curves"), "");
}

TEST_F(AnimationBindingTest, EventsMadeByScriptsOwnAndChangeTheirRecords)
{
    GameObject& target = m_World.MakeGameObject("Target");
    EXPECT_EQ(Probe("Events", {GetOrCreateManagedPeer(&target)}), "");
}

TEST_F(AnimationBindingTest, ScriptsBuildClipsAndPlayQueueSampleAndBoundTheComponent)
{
    GameObject& walker = m_World.MakeGameObject("Walker");
    Animation& animation = AddAnimation(walker);
    // Must exist before the probe runs, so that the messages logged by the script calls are
    // counted.
    LogRecorder log;
    EXPECT_EQ(Probe("ClipAndAnimation", {GetOrCreateManagedPeer(&animation)}), "");
    EXPECT_EQ(log.Count("Can't assign curve because the type does not inherit from Component."), 1);
    EXPECT_EQ(log.Count("The animation state missing could not be played because it couldn't be found!"), 2);
}

TEST_F(AnimationBindingTest, EventsCallScriptMethodsWithTheirArgument)
{
    GameObject& hero = m_World.MakeGameObject("Hero");
    GameObject& target = m_World.MakeGameObject("Target");
    // The receiver sits on the same game object as the Animation component, which is where the
    // events look for their methods.
    m_World.Add(hero, m_World.Script("AnimationEventReceiver"));
    Animation& animation = AddAnimation(hero);
    AnimationClip& clip =
        EventClip({"OnThrow", "OnPlain", "OnInt", "OnFloat", "OnText", "OnMode", "OnObject", "OnBool", "OnEvent", "Missing"}, &target);
    animation.AddClip(clip, "events", INT_MIN, INT_MAX, false);
    animation.Play("events", 0);
    // Reading the journal also empties it. This call drops what setup may have written, so the
    // comparison below starts clean.
    ScriptTestWorld::Journal();

    LogRecorder log;
    animation.UpdateAnimation(1.0);
    // Entries come in event time order. OnThrow and OnBool are absent because the first ends in a
    // logged exception and the second has a parameter type that events can't supply.
    EXPECT_EQ(ScriptTestWorld::Journal(), "Hero.OnPlain Hero.OnInt 7 Hero.OnFloat 0.5 Hero.OnText text Hero.OnMode 7 "
                                          "Hero.OnObject Target Hero.OnEvent OnEvent 7 events");
    EXPECT_EQ(log.Count("Failed to call AnimationEvent OnBool of class AnimationEventReceiver.\nThe function must have "
                        "either 0 or 1 parameters and the parameter can only be: string, float, int, enum, Object and "
                        "AnimationEvent."),
              1);
    // The exception is logged; the events after it still fire.
    EXPECT_EQ(log.Count("handler failed"), 1);
    EXPECT_EQ(Probe("KeptEvent"), "");
}

TEST_F(AnimationBindingTest, ClipsAnimateFloatAndBoolFieldsOfScripts)
{
    GameObject& hero = m_World.MakeGameObject("Hero");
    MonoScript& script = m_World.Script("AnimatedFields");
    MonoBehaviour* fields = m_World.Add(hero, script);
    ASSERT_NE(fields, nullptr);
    Animation& animation = AddAnimation(hero);
    AnimationClip* clip = static_cast<AnimationClip*>(Object::CreateByClassID(ClassID::AnimationClip));
    clip->SetName("fields");
    clip->AfterLoad(kAfterLoadDefault);
    const char* attributes[] = {"speed", "flag", "count", "m_Enabled"};
    for (const char* attribute : attributes)
    {
        AnimationCurveFloat curve;
        curve.AddKey(Linear(0, 0, 4));
        curve.AddKey(Linear(1, 4, 4));
        // ClassID::MonoBehaviour is shared by all scripts, so the script's instance ID is passed
        // too and tells which one the curve is meant for.
        clip->SetCurve("", ClassID::MonoBehaviour, script.GetInstanceID(), attribute, &curve);
    }
    animation.AddClip(*clip, "fields", INT_MIN, INT_MAX, false);
    animation.Play("fields", 0);
    // The state exists because AddClip registered it under this name. Setting the time and
    // sampling writes the values for that moment without advancing playback.
    animation.GetState("fields")->SetTime(0.5f);
    animation.Sample();
    // The int field is not animatable: its curve binds to nothing. The behaviour's own enabled flag
    // binds in the native component.
    EXPECT_EQ(animation.GetCurveBindings().size(), 3u);
    // The curves read 4 * 0.5 = 2. The float takes 2, the bool turns true because 2 is not zero,
    // and the unbound int keeps 0.
    EXPECT_EQ(Probe("Fields", {fields->GetInstance()}), "2 True 0");
    EXPECT_TRUE(fields->GetEnabled());
    // Written again after the collector may have moved the managed object.
    animation.GetState("fields")->SetTime(0.0f);
    animation.Sample();
    EXPECT_EQ(Probe("Fields", {fields->GetInstance()}), "0 False 0");
    EXPECT_FALSE(fields->GetEnabled());
}

// Dotted paths reach the floats of math values inside the script object and the fields of nested
// objects, which are found again through their reference fields at every write.
TEST_F(AnimationBindingTest, ClipsAnimateFieldsOfMathValuesAndNestedObjects)
{
    GameObject& hero = m_World.MakeGameObject("Hero");
    MonoScript& script = m_World.Script("AnimatedNested");
    MonoBehaviour* fields = m_World.Add(hero, script);
    ASSERT_NE(fields, nullptr);
    Animation& animation = AddAnimation(hero);
    AnimationClip* clip = static_cast<AnimationClip*>(Object::CreateByClassID(ClassID::AnimationClip));
    clip->SetName("nested");
    clip->AfterLoad(kAfterLoadDefault);
    struct Case
    {
        const char* attribute;
        bool binds;
    };
    const Case cases[] = {
        {"position.y", true},
        {"area.width", true},
        {"matrix.e03", true},
        {"inner.speed", true},
        {"inner.offset.z", true},
        {"inner.leaf.weight", true},
        {"position.q", false},          // no such member
        {"position.y.z", false},        // nothing lies below a float
        {"inner.leaf", false},          // an object is not animatable
        {"inner.missing", false},
        {"matrix.m03", false},          // the stored name is e03
    };
    // Curve number n runs from 0 to n over one second, so at time t its field should hold n * t.
    // Distinct values reveal a write that lands in the wrong field.
    float value = 1.0f;
    for (const Case& c : cases)
    {
        AnimationCurveFloat curve;
        curve.AddKey(Linear(0, 0, value));
        curve.AddKey(Linear(1, value, value));
        // Paths that should not bind are put into the clip as well, so the later count of 6
        // bindings out of 11 curves also covers how the component treats them.
        clip->SetCurve("", ClassID::MonoBehaviour, script.GetInstanceID(), c.attribute, &curve);
        void* target = nullptr;
        uint32_t kind = 0;
        ManagedFieldPath path;
        EXPECT_EQ(BindCurveTarget(ClassID::MonoBehaviour, *fields, c.attribute, target, kind, &path), c.binds)
            << c.attribute;
        value += 1.0f;
    }
    // Without a place to keep the hops a nested object's field does not bind.
    void* target = nullptr;
    uint32_t kind = 0;
    EXPECT_FALSE(BindCurveTarget(ClassID::MonoBehaviour, *fields, "inner.speed", target, kind));

    animation.AddClip(*clip, "nested", INT_MIN, INT_MAX, false);
    animation.Play("nested", 0);
    animation.GetState("nested")->SetTime(1.0f);
    animation.Sample();
    EXPECT_EQ(animation.GetCurveBindings().size(), 6u);
    // At the last key the six bound fields hold their curve numbers, 1 to 6, in the order of the
    // table.
    EXPECT_EQ(Probe("Nested", {fields->GetInstance()}), "1 2 3 4 5 6");

    // A new nested object gets the next writes; a cleared one is skipped.
    bool clear = false;
    Probe("ReplaceInner", {fields->GetInstance(), &clear});
    animation.GetState("nested")->SetTime(0.5f);
    animation.Sample();
    // Half of 1 to 6. The last three values are read from the new inner object, so a write to the
    // object bound earlier would show up as a mismatch.
    EXPECT_EQ(Probe("Nested", {fields->GetInstance()}), "0.5 1 1.5 2 2.5 3");
    clear = true;
    Probe("ReplaceInner", {fields->GetInstance(), &clear});
    // The state still stands at 0.5, so the three fields outside the nested object get the same
    // values again.
    animation.Sample();
    EXPECT_EQ(Probe("Nested", {fields->GetInstance()}), "0.5 1 1.5 null");

    // Sampling without the component takes the same paths.
    clear = false;
    Probe("ReplaceInner", {fields->GetInstance(), &clear});
    // Works on the game object and clip directly, with no animation state. At 0.25 the fields hold
    // a quarter of 1 to 6.
    SampleAnimationClip(hero, *clip, 0.25f, clip->GetWrapMode());
    EXPECT_EQ(Probe("Nested", {fields->GetInstance()}), "0.25 0.5 0.75 1 1.25 1.5");
}

TEST_F(AnimationBindingTest, HandlersMayStopRemoveTheClipOrDestroyTheComponent)
{
    struct Case
    {
        const char* handler;
        bool componentSurvives;
        // Compared only when the component survives.
        int statesAfter;
    };
    const Case cases[] = {
        {"OnStopAll", true, 1},
        {"OnRemoveClips", true, 0},
        {"OnDestroyAnimation", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.handler);
        GameObject& hero = m_World.MakeGameObject("Hero");
        m_World.Add(hero, m_World.Script("AnimationEventReceiver"));
        Animation& animation = AddAnimation(hero);
        // The handler's event comes first; the one after it must not fire in the same walk.
        animation.AddClip(EventClip({c.handler, "OnPlain"}), "events", INT_MIN, INT_MAX, false);
        animation.Play("events", 0);
        // Taken before the update because the handler may destroy the component, after which the
        // reference must not be used. The lookup by ID then gives null.
        const InstanceID id = animation.GetInstanceID();
        ScriptTestWorld::Journal();
        animation.UpdateAnimation(0.15);
        EXPECT_EQ(ScriptTestWorld::Journal(), std::string("Hero.") + c.handler);
        Animation* alive = static_cast<Animation*>(Object::FindByInstanceID(id));
        EXPECT_EQ(alive != nullptr, c.componentSurvives);
        if (alive != nullptr)
        {
            EXPECT_EQ(alive->GetStateCount(), c.statesAfter);
            // Runs well past OnPlain at 0.2. The journal stays empty because the clip was stopped
            // or removed by the handler.
            alive->UpdateAnimation(1.0);
            EXPECT_EQ(ScriptTestWorld::Journal(), "");
        }
    }
}
