/*
 * Checks how an animation state advances its clock, wraps time, fades its weight, fires events,
 * follows changes to its clip and filters the transforms it mixes. The fixture installs an event
 * dispatcher and a clip-changed hook, and builds clips one second long. Most tests drive a state
 * through UpdateTime with growing global times, then look at the clock, the weight or the list of
 * fired event names. That list and the optional handler are globals shared with the dispatcher, so
 * a test that plays several states clears the list between them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// The dispatcher is installed as a plain function, so what it records and the handler it calls
// have to live outside the fixture.
std::vector<std::string> gFiredEvents;
std::function<void(AnimationEvent&, AnimationState&)> gHandler;

bool RecordEvent(AnimationEvent& event, AnimationState& state, Animation*)
{
    // The name is recorded before the handler runs, so an event whose handler reverses or retimes
    // the state still shows up in the list.
    gFiredEvents.push_back(event.functionName);
    if (gHandler)
        gHandler(event, state);
    return true;
}

class AnimationStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        gFiredEvents.clear();
        gHandler = nullptr;
        SetAnimationEventDispatcher(&RecordEvent);
        // Edits and deletions of a clip reach the states using it through this hook; the test on
        // clip changes depends on it.
        AnimationClip::SetClipChangedHook(&AnimationState::ClipChanged);
    }
    void TearDown() override
    {
        // The states are locals of the test bodies and are already destroyed here. The dispatcher
        // and the hook are global, so they are reset to keep them from reaching other tests.
        for (AnimationClip* clip : m_Clips)
            Object::DeleteObject(clip);
        SetAnimationEventDispatcher(nullptr);
        AnimationClip::SetClipChangedHook(nullptr);
    }

    // A clip over [0, 1] with events at the given times, named by their times.
    AnimationClip* NewClip(std::initializer_list<float> eventTimes)
    {
        AnimationClip* clip = static_cast<AnimationClip*>(Object::CreateByClassID(ClassID::AnimationClip));
        // The fixture deletes what is in this list, so a test that deletes a clip itself must take
        // it out first.
        m_Clips.push_back(clip);
        clip->AfterLoad(kAfterLoadDefault);
        AnimationCurveFloat curve;
        curve.AddKey(Keyframe<float>(0.0f, 0.0f));
        curve.AddKey(Keyframe<float>(1.0f, 1.0f));
        // The keys at 0 and 1 give the clip its length of one second.
        clip->SetCurve("", ClassID::Transform, 0, "m_LocalPosition.x", &curve);
        for (float time : eventTimes)
        {
            AnimationEvent event;
            event.time = time;
            // Three characters are kept without rounding: 0.5 becomes "0.5", but 0.25 becomes
            // "0.2".
            event.functionName = std::to_string(time).substr(0, 3);
            clip->AddEvent(event);
        }
        return clip;
    }

    // Plays the state from time start by steps of dt global seconds.
    static void Play(AnimationState& state, float start, std::initializer_list<double> globalTimes)
    {
        state.SetTime(start);
        state.SetEnabled(true);
        // The values are absolute global times, not steps. The state advances by the difference
        // from its previous update, so 0.25 followed by 1.5 adds 0.25 and then 1.25.
        for (double t : globalTimes)
            state.UpdateTime(t, nullptr);
    }

    std::vector<AnimationClip*> m_Clips;
};
} // namespace

TEST_F(AnimationStateTest, ClockAndWrapModes)
{
    AnimationClip* clip = NewClip({});
    AnimationState state;
    state.Init("Run", clip, 0.0, kWrapLoop);
    EXPECT_EQ(state.GetName(), "Run");
    EXPECT_EQ(state.GetLength(), 1.0f);
    // A looping state has no end of its own, so its stop time is infinite.
    EXPECT_EQ(state.GetStopTime(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(clip->GetUsers().Count(), 1u);

    Play(state, 0.0f, {0.25, 1.5});
    // The clock keeps the unwrapped time; wrapping affects just the position sampled in the clip.
    EXPECT_DOUBLE_EQ(state.GetTime(), 1.5);
    EXPECT_FLOAT_EQ(state.GetWrappedTime(), 0.5f);

    state.SetWrapMode(kWrapPingPong);
    state.UpdateTime(1.75, nullptr); // time 1.75 mirrors onto 0.25
    EXPECT_FLOAT_EQ(state.GetWrappedTime(), 0.25f);
    state.SetWrapMode(kWrapClampForever);
    state.UpdateTime(2.0, nullptr);
    EXPECT_FLOAT_EQ(state.GetWrappedTime(), 1.0f);

    // No time passed: the clock stands, the fade moves.
    state.FadeTo(1.0f, 1.0f, false);
    state.SetSpeed(0.0f);
    // Fades run on global time: half a second at a fade speed of 1 raises the weight from 0 to
    // 0.5, although speed 0 adds nothing to the clock.
    state.UpdateTime(2.5, nullptr);
    EXPECT_DOUBLE_EQ(state.GetTime(), 2.0);
    EXPECT_FLOAT_EQ(state.GetWeight(), 0.5f);

    LogRecorder log;
    state.SetSpeed(1.0f);
    // An unknown mode is reported once and does not stop the clock, which goes on from 2.0 to 2.5.
    state.SetWrapMode(3);
    state.UpdateTime(3.0, nullptr);
    EXPECT_EQ(log.Count("Unknown wrapMode"), 1);
    EXPECT_DOUBLE_EQ(state.GetTime(), 2.5);
}

TEST_F(AnimationStateTest, FadesKeepTheFasterSpeedAndStop)
{
    AnimationState state;
    state.Init("Idle", NewClip({}), 0.0, kWrapLoop);
    state.FadeTo(1.0f, 0.5f, false);
    // Fade speed is the distance in weight over the duration: from 0 to 1 in 0.5 s gives 2. The
    // two-second fade that follows would need just 0.5.
    EXPECT_FLOAT_EQ(state.GetFadeSpeed(), 2.0f);
    state.FadeTo(1.0f, 2.0f, false);
    EXPECT_FLOAT_EQ(state.GetFadeSpeed(), 2.0f) << "a slower fade to the same target keeps the faster one";
    state.FadeTo(0.5f, 2.0f, false);
    EXPECT_FLOAT_EQ(state.GetFadeSpeed(), 0.25f) << "another target replaces the speed";
    state.SetWeightImmediate(0.5f, false);
    // With no distance to cover, the usual division would give speed 0 and the fade would not end,
    // so a large speed stands in. The last argument asks for the state to stop when the fade is
    // done.
    state.FadeTo(0.5f, 1.0f, true);
    EXPECT_EQ(state.GetFadeSpeed(), 1000.0f) << "a fade onto the current weight ends at the next update";

    state.SetEnabled(true);
    EXPECT_TRUE(state.UpdateTime(0.01, nullptr));
    EXPECT_FALSE(state.GetEnabled());
    EXPECT_FLOAT_EQ(state.GetWeight(), 0.5f) << "stopping keeps the weight";

    // A once state fades out at its end by itself and is sampled a last time where it stopped.
    AnimationState once;
    once.Init("Jump", NewClip({}), 0.0, kWrapOnce);
    once.SetWeightImmediate(1.0f, false);
    // 0.6 lies before the stop time of 1, so the state is still running.
    Play(once, 0.0f, {0.6});
    EXPECT_TRUE(once.GetEnabled());
    // Passing the stop time starts the fade-out (length 0: a weight speed of 1000 · weight),
    // which ends, and stops the state, within the same step since it is longer than 1 ms.
    EXPECT_TRUE(once.UpdateTime(1.2, nullptr));
    EXPECT_FALSE(once.GetEnabled());
    EXPECT_FALSE(once.IsFading());
    // Stopping rewinds the state to 0, so the end pose can no longer be read from it directly; the
    // final sample brings it back.
    EXPECT_EQ(once.GetWrappedTime(), 0.0f);
    // Puts the state back at the point where it stopped, enabled and with a weight just above
    // 0.0001, so it can be sampled although its fade ended at 0. EndFinalSample has to follow to
    // undo this.
    once.BeginFinalSample();
    EXPECT_EQ(once.GetWrappedTime(), 1.0f);
    EXPECT_TRUE(once.GetEnabled());
    EXPECT_GT(once.GetWeight(), 0.0001f);
    EXPECT_LT(once.GetWeight(), 0.000101f);
    once.EndFinalSample();
    EXPECT_FALSE(once.GetEnabled());
    EXPECT_EQ(once.GetWeight(), 0.0f);
}

TEST_F(AnimationStateTest, EventsFireInTheOrderTheyArePassed)
{
    // At a loop wrap the end event fires before the time-0 event.
    AnimationState loop;
    loop.Init("Loop", NewClip({0.0f, 0.5f, 1.0f}), 0.0, kWrapLoop);
    // The first step fires the event at its own starting time, 0. The second passes 0.5, and the
    // third runs from 0.75 over the end to 0.1, passing 1.0 and then 0.0.
    Play(loop, 0.0f, {0.25, 0.75, 1.1});
    EXPECT_EQ(gFiredEvents, (std::vector<std::string>{"0.0", "0.5", "1.0", "0.0"}));

    // A ping-pong turn at the end fires the event on the turning point once.
    gFiredEvents.clear();
    AnimationState pingPong;
    pingPong.Init("PingPong", NewClip({0.5f, 1.0f}), 0.0, kWrapPingPong);
    // The last step runs backwards in the clip, from 0.75 to 0.25, so it passes 0.5 a second time.
    Play(pingPong, 0.0f, {0.75, 1.25, 1.75});
    EXPECT_EQ(gFiredEvents, (std::vector<std::string>{"0.5", "1.0", "0.5"}));

    // Clamped modes fire up to the unclamped time: an event after the last key still fires.
    gFiredEvents.clear();
    AnimationState once;
    once.Init("Once", NewClip({0.25f}), 0.0, kWrapOnce);
    once.SetWeightImmediate(1.0f, false);
    Play(once, 0.0f, {0.5});
    EXPECT_EQ(gFiredEvents, (std::vector<std::string>{"0.2"}));
}

TEST_F(AnimationStateTest, HandlersThatReverseOrRetimeTheState)
{
    AnimationState state;
    state.Init("Walk", NewClip({0.2f, 0.5f, 0.8f}), 0.0, kWrapClampForever);
    gHandler = [](AnimationEvent& event, AnimationState& s) {
        if (event.time == 0.5f)
            s.SetSpeed(-1.0f);
    };
    Play(state, 0.0f, {0.7});
    // Reversed at the 0.5 event: the time goes back to the event's moment and 0.8 never fires.
    EXPECT_EQ(gFiredEvents, (std::vector<std::string>{"0.2", "0.5"}));
    // The step would have ended at 0.7; the reversal puts the clock back to the event, so the next
    // step starts from there.
    EXPECT_FLOAT_EQ(float(state.GetTime()), 0.5f);
    EXPECT_FLOAT_EQ(state.GetWrappedTime(), 0.5f);
    gHandler = nullptr;
    // 0.3 s at speed -1 leads from 0.5 to 0.2. The event at 0.2 fires on arrival, while the one at
    // 0.5, where the step starts, is not repeated.
    state.UpdateTime(1.0, nullptr);
    EXPECT_EQ(gFiredEvents, (std::vector<std::string>{"0.2", "0.5", "0.2"}));

    // A handler that sets the time ends the firing of this step.
    gFiredEvents.clear();
    AnimationState retimed;
    retimed.Init("Retimed", NewClip({0.2f, 0.5f, 0.8f}), 0.0, kWrapClampForever);
    gHandler = [](AnimationEvent& event, AnimationState& s) {
        if (event.time == 0.2f)
            s.SetTime(0.8f);
    };
    Play(retimed, 0.0f, {0.6});
    EXPECT_EQ(gFiredEvents, (std::vector<std::string>{"0.2"}));
    // The step to 0.6 also covered the event at 0.5, but the time set by the handler stands and
    // the rest of the step is dropped.
    EXPECT_FLOAT_EQ(retimed.GetWrappedTime(), 0.8f);
    gHandler = nullptr;
    // After SetTime the starting point counts as not yet passed, so going from 0.8 to 0.9 fires
    // the event at 0.8. A start reached by playing, as in the reversed case above, does not fire
    // again.
    retimed.UpdateTime(0.7, nullptr);
    EXPECT_EQ(gFiredEvents, (std::vector<std::string>{"0.2", "0.8"}));
}

TEST_F(AnimationStateTest, ClipChangesReachTheirStates)
{
    AnimationClip* clip = NewClip({});
    AnimationState state;
    state.Init("Walk", clip, 0.0, kWrapLoop);
    // Clears the bits left by Init, so a rebind bit seen later must come from the clip change.
    state.ClearDirtyMask();
    AnimationEvent late;
    // Lies past the last curve key at 1, so the event alone stretches the clip to 3.
    late.time = 3.0f;
    clip->AddEvent(late);
    EXPECT_EQ(state.GetLength(), 3.0f);
    EXPECT_NE(state.GetFlags() & AnimationState::kClipHasEvents, 0u);
    EXPECT_EQ(state.GetDirtyMask() & AnimationState::kRebindCurves, AnimationState::kRebindCurves);

    // Takes the clip out of the fixture's list, since TearDown would otherwise delete it a second
    // time.
    m_Clips.clear();
    Object::DeleteObject(clip);
    // The state lets go of the deleted clip and its event flag, so the update below has no
    // dangling pointer to follow.
    EXPECT_EQ(state.GetClip(), nullptr);
    EXPECT_EQ(state.GetFlags() & AnimationState::kClipHasEvents, 0u);
    state.SetEnabled(true);
    state.UpdateTime(1.0, nullptr); // no clip, no events
}

TEST_F(AnimationStateTest, MixingTransforms)
{
    EnsureMessageTables();
    GameObject& root = CreateGameObject("Root", "Transform", nullptr);
    GameObject& arm = CreateGameObject("Arm", "Transform", nullptr);
    GameObject& hand = CreateGameObject("Hand", "Transform", nullptr);
    GameObject& leg = CreateGameObject("Leg", "Transform", nullptr);
    Transform& rootTransform = *root.GetComponent<Transform>();
    Transform& armTransform = *arm.GetComponent<Transform>();
    Transform& handTransform = *hand.GetComponent<Transform>();
    Transform& legTransform = *leg.GetComponent<Transform>();
    // Builds Root with the children Arm and Leg, and Hand below Arm.
    ASSERT_TRUE(armTransform.SetParent(&rootTransform, false));
    ASSERT_TRUE(handTransform.SetParent(&armTransform, false));
    ASSERT_TRUE(legTransform.SetParent(&rootTransform, false));

    AnimationState state;
    state.Init("Wave", NewClip({}), 0.0, kWrapLoop);
    EXPECT_TRUE(state.ShouldMixTransform(legTransform)) << "no filter mixes everything";
    state.ClearDirtyMask();
    // The recursive flag extends the entry down to Hand, but not up to Root or across to Leg.
    state.AddMixingTransform(armTransform, true);
    EXPECT_EQ(state.GetDirtyMask(), AnimationState::kRebindCurves);
    EXPECT_TRUE(state.ShouldMixTransform(armTransform));
    EXPECT_TRUE(state.ShouldMixTransform(handTransform));
    EXPECT_FALSE(state.ShouldMixTransform(legTransform));
    EXPECT_FALSE(state.ShouldMixTransform(rootTransform));
    state.AddMixingTransform(armTransform, false);
    EXPECT_TRUE(state.ShouldMixTransform(handTransform)) << "an ID already present keeps its flag";

    state.AddMixingTransform(legTransform, false);
    EXPECT_TRUE(state.ShouldMixTransform(legTransform));
    // Hand was covered through the Arm entry, so it goes with it. The Leg entry keeps the filter
    // from becoming empty, which would let everything mix again.
    state.RemoveMixingTransform(armTransform);
    EXPECT_FALSE(state.ShouldMixTransform(handTransform));
    LogRecorder log;
    state.RemoveMixingTransform(armTransform);
    EXPECT_EQ(log.Count("RemoveMixingTransform couldn't find transform 'Arm' in a list of mixing transforms."), 1);

    DestroyObjectImmediately(&root);
}
