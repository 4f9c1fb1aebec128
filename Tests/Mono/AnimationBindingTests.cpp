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
std::string Probe(const char* method, std::vector<void*> arguments = {})
{
    MonoMethod* probe = FindTestMethod("AnimationBindingProbes", method);
    EXPECT_NE(probe, nullptr) << method;
    if (probe == nullptr)
        return "missing probe";
    MonoObject* thrown = nullptr;
    MonoObject* result = InvokeTest(probe, arguments.data(), &thrown);
    EXPECT_EQ(thrown, nullptr) << method << " threw " << ExceptionClassName(thrown);
    return ManagedStringToUtf8(reinterpret_cast<MonoString*>(result));
}

Keyframe<float> Linear(float time, float value, float slope)
{
    Keyframe<float> key(time, value);
    key.inSlope = key.outSlope = slope;
    return key;
}

class AnimationBindingTest : public testing::Test
{
protected:
    void SetUp() override { Animation::InitializeClass(); }
    void TearDown() override
    {
        std::vector<InstanceID> clips;
        Object::FindAllDerivedObjects(ClassID::AnimationClip, &clips);
        for (InstanceID id : clips)
            if (Object* clip = Object::FindByInstanceID(id))
                Object::DeleteObject(clip);
        Animation::CleanupClass();
    }

    Animation& AddAnimation(GameObject& gameObject)
    {
        return *static_cast<Animation*>(AddComponent(gameObject, ClassID::Animation));
    }

    // A clip of one second with an event per function name, at 0.1, 0.2, ... seconds.
    AnimationClip& EventClip(const std::vector<std::string>& functions, GameObject* objectParameter = nullptr)
    {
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
            event.time = 0.1f * float(i + 1);
            event.functionName = functions[i];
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
    LogRecorder log;
    EXPECT_EQ(Probe("ClipAndAnimation", {GetOrCreateManagedPeer(&animation)}), "");
    EXPECT_EQ(log.Count("Can't assign curve because the type does not inherit from Component."), 1);
    EXPECT_EQ(log.Count("The animation state missing could not be played because it couldn't be found!"), 2);
}

TEST_F(AnimationBindingTest, EventsCallScriptMethodsWithTheirArgument)
{
    GameObject& hero = m_World.MakeGameObject("Hero");
    GameObject& target = m_World.MakeGameObject("Target");
    m_World.Add(hero, m_World.Script("AnimationEventReceiver"));
    Animation& animation = AddAnimation(hero);
    AnimationClip& clip =
        EventClip({"OnThrow", "OnPlain", "OnInt", "OnFloat", "OnText", "OnMode", "OnObject", "OnBool", "OnEvent", "Missing"}, &target);
    animation.AddClip(clip, "events", INT_MIN, INT_MAX, false);
    animation.Play("events", 0);
    ScriptTestWorld::Journal();

    LogRecorder log;
    animation.UpdateAnimation(1.0);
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
        clip->SetCurve("", ClassID::MonoBehaviour, script.GetInstanceID(), attribute, &curve);
    }
    animation.AddClip(*clip, "fields", INT_MIN, INT_MAX, false);
    animation.Play("fields", 0);
    animation.GetState("fields")->SetTime(0.5f);
    animation.Sample();
    // The int field is not animatable: its curve binds to nothing. The behaviour's own enabled flag
    // binds in the native component.
    EXPECT_EQ(animation.GetCurveBindings().size(), 3u);
    EXPECT_EQ(Probe("Fields", {fields->GetInstance()}), "2 True 0");
    EXPECT_TRUE(fields->GetEnabled());
    // Written again after the collector may have moved the managed object.
    animation.GetState("fields")->SetTime(0.0f);
    animation.Sample();
    EXPECT_EQ(Probe("Fields", {fields->GetInstance()}), "0 False 0");
    EXPECT_FALSE(fields->GetEnabled());
}

TEST_F(AnimationBindingTest, HandlersMayStopRemoveTheClipOrDestroyTheComponent)
{
    struct Case
    {
        const char* handler;
        bool componentSurvives;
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
        const InstanceID id = animation.GetInstanceID();
        ScriptTestWorld::Journal();
        animation.UpdateAnimation(0.15);
        EXPECT_EQ(ScriptTestWorld::Journal(), std::string("Hero.") + c.handler);
        Animation* alive = static_cast<Animation*>(Object::FindByInstanceID(id));
        EXPECT_EQ(alive != nullptr, c.componentSurvives);
        if (alive != nullptr)
        {
            EXPECT_EQ(alive->GetStateCount(), c.statesAfter);
            alive->UpdateAnimation(1.0);
            EXPECT_EQ(ScriptTestWorld::Journal(), "");
        }
    }
}
