/*
 * Plays one clip on its own timeline: it turns global time into a clip position, fires the events
 * passed on the way and fades the weight. UpdateTime drives each step, calling FireEvents for the
 * stretches covered and ending in UpdateFade. Two times run side by side: m_Time counts on across
 * passes, while m_WrappedTime is the place in the clip at which curves are read. The event cursor
 * remembers the next event, and methods that jump in time mark it for a new search, which also
 * tells a running FireEvents that a handler stepped in. Clips reach their states through a user
 * list, and dirty bits record what has to be bound or sorted again.
 */
#include "Runtime/Animation/AnimationState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// While no dispatcher is set, events are passed over and the cursor still moves on.
AnimationEventDispatcher gEventDispatcher = nullptr;

double CurrentTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

int Sign(float x)
{
    return x > 0.0f ? 1 : (x < 0.0f ? -1 : 0);
}

// Just above the sampler's weight threshold of 0.0001.
float FinalSampleWeight()
{
    const uint32_t bits = 0x38D1ECC8u;
    float weight;
    memcpy(&weight, &bits, sizeof(weight));
    return weight;
}
} // namespace

void SetAnimationEventDispatcher(AnimationEventDispatcher dispatcher)
{
    gEventDispatcher = dispatcher;
}

AnimationState::AnimationState() : m_ClipNode(this)
{
    m_ManagedHandle.state = this;
}

// Switches the state off and marks it for destruction without deleting it, as this may happen
// inside one of its own event handlers. The search mark makes FireEvents give up the rest of its
// step.
void AnimationState::Detach()
{
    m_Flags &= ~(kEnabled | kFading | kStopWhenFaded);
    m_Flags |= kDestroy;
    SetEventCursorState(kCursorSearch);
}

AnimationState::~AnimationState()
{
    // Unlinking comes before the memory goes, or the clip's user list would be left with a dead
    // entry.
    m_ClipNode.RemoveFromList();
    FreeCurveTable();
}

void AnimationState::Init(const std::string& name, AnimationClip* clip, double creationTime, int wrapMode, bool isClone)
{
    m_Weight = 0.0f;
    m_Time = 0.0;
    m_LastGlobalTime = creationTime;
    m_Layer = 0;
    m_Speed = 1.0f;
    m_SyncedSpeed = 1.0f;
    m_FadeOutLength = 0.0f;
    m_EventCursor = -1;
    m_DirtyMask = kRebindCurves | kResortStates;
    m_WrapMode = wrapMode;
    m_BlendMode = kBlend;
    // kOwnsCurveTable is not in this list on purpose: a table from earlier use stays, and the flag
    // is needed to free it later.
    m_Flags &= ~(kFading | kEnabled | kStopWhenFaded | kDestroyWhenStopped | kAutoFadeOutStarted | kDestroy |
                 kClipHasEvents | kIsClone | kEventCursorMask);
    SetEventCursorState(kCursorSearch);
    if (isClone)
        m_Flags |= kIsClone;

    // The node must leave the old clip's user list before it joins the new one.
    m_ClipNode.RemoveFromList();
    m_Clip = clip;
    if (clip != nullptr)
    {
        // The range has to be known before ComputeStopTime and WrapTime below, which both read it.
        // Without a clip the range and name stay as they were.
        m_Range = clip->GetRange();
        clip->GetUsers().PushBack(m_ClipNode);
        m_Name = name;
        if (!clip->GetEvents().empty())
            m_Flags |= kClipHasEvents;
    }
    ComputeStopTime();
    m_Time = 0.0;
    m_WrappedTime = WrapTime(0.0f, m_Range, m_WrapMode);
    SetEventCursorState(kCursorSearch);
}

void AnimationState::SetEnabled(bool enabled)
{
    if (enabled)
    {
        // The clock restarts only when the state goes from off to on, so the time spent disabled
        // does not count as played. Enabling a running state again loses no time.
        if (!GetEnabled())
            m_LastGlobalTime = CurrentTime();
        m_Flags |= kEnabled;
    }
    else
        m_Flags &= ~kEnabled;
}

void AnimationState::SetTime(float t)
{
    m_Time = t;
    m_WrappedTime = WrapTime(t, m_Range, m_WrapMode);
    SetEventCursorState(kCursorSearch);
}

void AnimationState::SetSpeed(float speed)
{
    // A held cursor still points at the event whose handler halted the state. Starting again has
    // to step past it, or it would fire twice.
    if (GetEventCursorState() == kCursorHeld)
    {
        if (speed != 0.0f)
        {
            int direction = speed > 0.0f ? 1 : -1;
            if (m_WrapMode == kWrapPingPong)
            {
                const float length = m_Range.second - m_Range.first;
                // Every second ping-pong pass runs backwards through the clip, which turns the
                // cursor's direction round. For a range of 0 to 2 and a time of 3, floor(1.5) = 1
                // is odd, so a positive speed moves the cursor down.
                if (FloorToInt(float((m_Time - m_Range.first) / length)) % 2 != 0)
                    direction = -direction;
            }
            SetEventCursorState(kCursorValid);
            m_EventCursor += direction;
        }
        m_Speed = m_SyncedSpeed = speed;
        ComputeStopTime();
        return;
    }
    // The cursor holds the next event in the old direction, so another sign, zero included, calls
    // for a new search.
    if (Sign(m_Speed) != Sign(speed))
        SetEventCursorState(kCursorSearch);
    m_Speed = m_SyncedSpeed = speed;
    ComputeStopTime();
}

void AnimationState::SetWrapMode(int mode)
{
    m_WrapMode = mode;
    m_WrappedTime = WrapTime(float(m_Time), m_Range, m_WrapMode);
    ComputeStopTime();
}

// Gives the time at which playback runs out, which UpdateFade uses to start the fade-out. The
// modes that go on for good get an infinity that m_Time does not reach. A speed of zero counts as
// forward.
void AnimationState::ComputeStopTime()
{
    const bool forward = m_Speed >= 0.0f;
    if (m_WrapMode == kWrapDefault || m_WrapMode == kWrapOnce)
        m_StopTime = forward ? m_Range.second : m_Range.first;
    else
        m_StopTime = forward ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

void AnimationState::Stop()
{
    // This test has to come first, since the next statement clears the enabled flag it reads.
    if (GetEnabled() && (m_Flags & kDestroyWhenStopped) != 0)
        m_Flags |= kDestroy;
    m_Flags &= ~(kEnabled | kFading | kStopWhenFaded);
    m_Time = 0.0;
    m_WrappedTime = WrapTime(0.0f, m_Range, m_WrapMode);
    SetEventCursorState(kCursorSearch);
}

void AnimationState::FadeTo(float target, float length, bool stopWhenFaded)
{
    // The speed is in weight per second: from 0.2 to 1 over 2 s gives 0.4. Lengths up to a
    // millisecond use a factor of 1000 and so avoid a division by zero.
    const float speed = length > 0.001f ? (target - m_Weight) / length : (target - m_Weight) * 1000.0f;
    // A new request to the same target never slows a running fade down.
    if (!(IsFading() && std::fabs(m_FadeTarget - target) < 0.0001f && std::fabs(speed) < std::fabs(m_FadeSpeed)))
        m_FadeSpeed = speed;
    // A weight already at its target gives speed 0, and such a fade would never pass the target
    // and never end. The high speed lets the next UpdateFade finish it and carry out a requested
    // stop.
    if (std::fabs(m_FadeSpeed) < 0.0001f)
        m_FadeSpeed = 1000.0f;
    m_FadeTarget = target;
    m_Flags |= kFading;
    SetFlag(kStopWhenFaded, stopWhenFaded);
    m_Flags &= ~kAutoFadeOutStarted;
}

void AnimationState::SetWeightImmediate(float weight, bool stopWhenFaded)
{
    m_Weight = weight;
    m_Flags &= ~(kFading | kAutoFadeOutStarted);
    SetFlag(kStopWhenFaded, stopWhenFaded);
}

// Moves the weight along by global time, not scaled by the playback speed. Returns true when a
// fade has just ended and stopped the state.
bool AnimationState::UpdateFade(float dt)
{
    // Near the stop time the state fades itself out: with an end of 2 and a fade length of 0.3
    // this begins once m_Time passes 1.7. The flag keeps later updates from starting the fade
    // over.
    if ((m_Flags & kAutoFadeOutStarted) == 0 && (m_WrapMode == kWrapDefault || m_WrapMode == kWrapOnce) &&
        ((m_Speed >= 0.0f && m_StopTime - m_FadeOutLength < m_Time) ||
         (m_Speed < 0.0f && m_StopTime + m_FadeOutLength > m_Time)))
    {
        FadeTo(0.0f, m_FadeOutLength, true);
        // Set after FadeTo, which clears it.
        m_Flags |= kAutoFadeOutStarted;
    }
    if (IsFading())
    {
        m_Weight += dt * m_FadeSpeed;
        const bool over = m_FadeSpeed > 0.0f ? m_Weight > m_FadeTarget : m_Weight < m_FadeTarget;
        if (over)
        {
            m_Weight = m_FadeTarget;
            m_Flags &= ~(kFading | kAutoFadeOutStarted);
            if ((m_Flags & kStopWhenFaded) != 0)
            {
                // Stop resets the wrapped time, so the place where the state ended is saved first
                // for BeginFinalSample.
                m_StopWrappedTime = m_WrappedTime;
                Stop();
                return true;
            }
        }
    }
    return false;
}

// Moves the state on to the given global time, fires the events in between and returns
// UpdateFade's answer. A step across a loop end or a ping-pong turn is split in two, and the
// second part runs only if FireEvents reports that no handler changed the course.
bool AnimationState::UpdateTime(double globalTime, Animation* component)
{
    const float dt = float(globalTime - m_LastGlobalTime);
    m_LastGlobalTime = globalTime;
    const float delta = float(dt * m_SyncedSpeed);
    if (delta != 0.0f)
    {
        const double oldTime = m_Time;
        const double newTime = m_Time + delta;
        m_Time = newTime;

        // Kept so that a position written during the event calls can be told apart from an
        // untouched one.
        const float before = m_WrappedTime;
        float w = float(m_WrappedTime + delta);
        const bool forward = m_SyncedSpeed >= 0.0f;
        const bool events = (m_Flags & kClipHasEvents) != 0;
        const float s = m_Range.first;
        const float e = m_Range.second;
        const float length = e - s;
        switch (m_WrapMode)
        {
        case kWrapLoop:
            if (w >= e)
            {
                w = float(RepeatTime(newTime, s, e));
                // The first call covers the old pass up to its end, the second the new pass from
                // its start. For a range of 0 to 2, a step from 1.9 to 2.2 gives w = 0.2. The
                // unwrapped starts are 2.2 - 0.2 - 2 = 0 for the old pass and 2 for the new one,
                // so an event at 0.1 lies at time 2.1.
                if (events && FireEvents(e, true, component, s, newTime - (w - s) - length, 1.0f))
                {
                    m_EventCursor = 0;
                    SetEventCursorState(kCursorValid);
                    FireEvents(w, true, component, s, newTime - (w - s), 1.0f);
                }
            }
            else if (w < s)
            {
                w = float(RepeatTime(newTime, s, e));
                // The mirror case: a step from 2.1 back to 1.8 gives w = 1.8. The old pass starts
                // at 1.8 + 0.2 = 2 and the new one at 0.
                if (events && FireEvents(s, false, component, s, newTime + (e - w), 1.0f))
                {
                    m_EventCursor = EventCount() - 1;
                    SetEventCursorState(kCursorValid);
                    FireEvents(w, false, component, s, newTime + (e - w) - length, 1.0f);
                }
            }
            else if (events)
                FireEvents(w, forward, component, s, newTime - (w - s), 1.0f);
            break;
        case kWrapOnce:
        case kWrapClampForever:
            w = std::clamp(float(newTime), s, e);
            // The bound is the unclamped time, which may lie past the range, while the position
            // kept for sampling stays inside it.
            if (events)
                FireEvents(float(newTime), forward, component, s, s, 1.0f);
            break;
        case kWrapDefault:
            // Here w is not clamped and may run past the range; the sampler clamps when it reads
            // the curves.
            if (events)
                FireEvents(w, forward, component, s, s, 1.0f);
            break;
        case kWrapPingPong:
        {
            w = WrapTime(float(newTime), m_Range, kWrapPingPong);
            if (length > 0.0f)
            {
                // Pass through the range inside the range too (WrapTime returns times inside as they are).
                const float twice = length * 2.0f;
                // r is the place within one round trip, from 0 up to twice the length. For a range
                // of 0 to 2 and a time of 3, r = 3 and w = 2 - |3 - 2| = 1.
                const float r = float(newTime - s) - twice * std::floor(float(newTime - s) / twice);
                w = s + (length - std::fabs(r - length));
            }
            const int c0 = length > 0.0f ? FloorToInt(float((oldTime - s) / length)) : 0;
            const int c1 = length > 0.0f ? FloorToInt(float((newTime - s) / length)) : 0;
            // Even passes run from start to end and odd ones back. sigma1 is +1 or -1 to match,
            // giving the sense in which clip time follows m_Time.
            const bool even = c1 % 2 == 0;
            const bool direction = even ? forward : !forward;
            const float sigma1 = even ? 1.0f : -1.0f;
            if (!events)
                break;
            // Within one pass the current position is the reference: at time 3 with w = 1 on the
            // way back, an event at 1.2 lies at 3 - 0.2 = 2.8.
            if (c0 == c1)
                FireEvents(w, direction, component, w, newTime, sigma1);
            else if (direction)
            {
                // Turned at the start.
                const double t0 = newTime - sigma1 * (w - s);
                if (FireEvents(s, false, component, s, t0, -sigma1))
                {
                    // An event exactly at the turn belongs to the first stretch, so the second one
                    // starts behind it.
                    m_EventCursor = EventCount() > 0 && m_Clip->GetEvents().front().time == s ? 1 : 0;
                    SetEventCursorState(kCursorValid);
                    FireEvents(w, true, component, s, t0, sigma1);
                }
            }
            else
            {
                // Turned at the end.
                const double t0 = newTime - sigma1 * (w - e);
                if (FireEvents(e, true, component, e, t0, -sigma1))
                {
                    // The same rule at the end of the range. The result may be -1, which
                    // FireEvents takes as nothing left to fire.
                    m_EventCursor = EventCount() - 1 - (EventCount() > 0 && m_Clip->GetEvents().back().time == e ? 1 : 0);
                    SetEventCursorState(kCursorValid);
                    FireEvents(w, false, component, e, t0, sigma1);
                }
            }
            break;
        }
        default:
            ErrorString("Unknown wrapMode");
            break;
        }
        // A handler that set a time keeps it.
        if (m_WrappedTime == before)
            m_WrappedTime = w;
    }
    return UpdateFade(dt);
}

// Fires the events from the cursor up to and including bound, in the given direction. False means
// that a handler changed the state's course and the caller must not go on with this step; true
// covers a finished stretch as well as nothing to fire. The last three arguments map an event's
// clip time e back to the unwrapped time t0 + sigma * (e - b).
bool AnimationState::FireEvents(float bound, bool forward, Animation* component, float b, double t0, float sigma)
{
    if (m_Clip == nullptr)
        return true;
    const AnimationClip::Events& events = m_Clip->GetEvents();
    const int count = int(events.size());
    if (GetEventCursorState() == kCursorSearch)
    {
        // UpdateTime stores the new position only after the events, so this is still where the
        // step began. With events at 0.5 and 1.0 and a position of 0.7, the search finds the
        // second going forward and the first going backward. The events must be sorted by time.
        const float w = m_WrappedTime;
        int cursor = -1;
        if (forward)
        {
            for (int i = 0; i < count && cursor < 0; i++)
                if (events[size_t(i)].time >= w)
                    cursor = i;
        }
        else
        {
            for (int i = count - 1; i >= 0 && cursor < 0; i--)
                if (events[size_t(i)].time <= w)
                    cursor = i;
        }
        m_EventCursor = cursor;
        // Remembering that nothing lies ahead spares a search in each step. It lasts until a wrap
        // or turn sets the cursor, or something asks for a new search.
        SetEventCursorState(cursor >= 0 ? kCursorValid : kCursorNoneAhead);
    }
    if (GetEventCursorState() == kCursorNoneAhead)
        return true;
    if (m_EventCursor < 0)
        return true;

    // Direction and position before the handlers run; comparing them afterwards shows what a
    // handler did.
    const int speedSign = Sign(m_SyncedSpeed);
    const float wrapped = m_WrappedTime;
    AnimationClip* clip = m_Clip;
    for (;;)
    {
        // A handler may have changed or destroyed the clip; the list is read again every time.
        if (m_Clip != clip || m_EventCursor >= int(clip->GetEvents().size()))
            return true;
        AnimationEvent& event = clip->GetEvents()[size_t(m_EventCursor)];
        const float e = event.time;
        if (forward ? e > bound : e < bound)
            return true;
        if (gEventDispatcher != nullptr)
            gEventDispatcher(event, *this, component);
        if (GetEventCursorState() == kCursorSearch)
        {
            // The search mark was set by the handler. If the position moved, or the direction is
            // the same, the handler has placed the state itself and its values stand.
            if (Sign(m_SyncedSpeed) == speedSign || m_WrappedTime != wrapped)
                return false;
            // The handler only reversed or halted the state: continue from the event's moment.
            m_Time = t0 + double(sigma) * double(e - b);
            m_WrappedTime = e;
            if (m_SyncedSpeed == 0.0f)
                SetEventCursorState(kCursorHeld);
            else
            {
                // After a reversal the next event is the one before this in the old direction. A
                // new search from this position would find the same event and fire it again.
                m_EventCursor += forward ? -1 : 1;
                SetEventCursorState(kCursorValid);
            }
            return false;
        }
        m_EventCursor += forward ? 1 : -1;
        // Only the lower end needs a test here; running past the last event is caught at the top
        // of the loop.
        if (m_EventCursor < 0)
            return true;
    }
}

void AnimationState::AddMixingTransform(Transform& transform, bool recursive)
{
    // The transform is stored by instance ID, so the entry holds no pointer that could outlive it.
    // The curves are marked for rebinding so that the changed set can take effect.
    m_MixingTransforms.insert(std::make_pair(int(transform.GetInstanceID()), recursive));
    m_DirtyMask |= kRebindCurves;
}

void AnimationState::RemoveMixingTransform(Transform& transform)
{
    if (m_MixingTransforms.erase(int(transform.GetInstanceID())) == 0)
        ErrorString(Format("RemoveMixingTransform couldn't find transform '%s' in a list of mixing transforms. You can "
                           "only remove transforms that have been added through AddMixingTransform",
                           transform.GetName()));
    m_DirtyMask |= kRebindCurves;
}

bool AnimationState::ShouldMixTransform(Transform& transform) const
{
    // An empty set means no restriction. A recursive entry covers its transform and everything
    // below it, any other just the transform itself. An entry whose object is gone matches
    // nothing, yet still keeps the set from counting as empty.
    if (m_MixingTransforms.empty())
        return true;
    for (const auto& [id, recursive] : m_MixingTransforms)
    {
        if (recursive)
        {
            Transform* mixing = dynamic_cast<Transform*>(Object::FindByInstanceID(InstanceID(id)));
            if (mixing != nullptr && (mixing == &transform || transform.IsChildOf(mixing)))
                return true;
        }
        else if (id == int(transform.GetInstanceID()))
            return true;
    }
    return false;
}

void AnimationState::AllocateCurveTable(int count)
{
    FreeCurveTable();
    // The trailing parentheses set all entries to null, which the sampler reads as no curve for
    // that binding.
    m_CurveTable = new Curve[size_t(std::max(count, 0))]();
    m_Flags |= kOwnsCurveTable;
}

// Borrows the other state's table without owning it, so it may be used only while the source keeps
// that table. The source must be a different state, because this one's table is freed first.
void AnimationState::ShareCurveTable(AnimationState& source)
{
    FreeCurveTable();
    m_CurveTable = source.m_CurveTable;
    m_Flags &= ~kOwnsCurveTable;
}

void AnimationState::FreeCurveTable()
{
    if ((m_Flags & kOwnsCurveTable) != 0)
        delete[] m_CurveTable;
    // The ownership flag may stay set: with a null pointer a further call deletes nothing.
    m_CurveTable = nullptr;
}

// Puts a stopped state back for one sample at the place where it ended, enabled and with a tiny
// weight that still passes the sampler's threshold. EndFinalSample must follow, as its second swap
// and the saved weight undo this.
void AnimationState::BeginFinalSample()
{
    std::swap(m_WrappedTime, m_StopWrappedTime);
    m_Flags |= kEnabled;
    m_SavedWeight = m_Weight;
    m_Weight = FinalSampleWeight();
}

void AnimationState::EndFinalSample()
{
    std::swap(m_WrappedTime, m_StopWrappedTime);
    m_Flags &= ~kEnabled;
    m_Weight = m_SavedWeight;
}

// Takes over a changed clip's range and events, or lets go of the clip when it is null. In that
// case the range is kept, and the node stays in the user list for ClipChanged to clear.
void AnimationState::OnClipChanged(AnimationClip* clip)
{
    if (clip != nullptr)
    {
        m_Range = clip->GetRange();
        SetFlag(kClipHasEvents, !clip->GetEvents().empty());
    }
    else
    {
        m_Flags &= ~kClipHasEvents;
        m_Clip = nullptr;
    }
    m_DirtyMask |= kRebindCurves;
}

void AnimationState::ClipChanged(AnimationClip* clip, AnimationClip::UserList& users)
{
    for (AnimationState* state : users)
        state->OnClipChanged(clip);
    // The list is emptied only after the walk, since unlinking nodes during it would disturb the
    // iteration.
    if (clip == nullptr)
        users.Clear();
}
