/*
 * Plays and blends the animation clips attached to an object. The clip list is turned into states
 * on first use; play, fade and blend requests then only change weights, enabled flags and the
 * queue. An update syncs the synced layers, advances each enabled state (which may fire script
 * events), starts queued states whose turn has come, and samples the blended result last. What
 * sampling has to rebuild is gathered in m_DirtyMask, from the component and its states. Whether
 * updates come at all depends on the link to the animation manager, which follows the enabled
 * state, the existing states and the culling result.
 */
#include "Runtime/Animation/Animation.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "Runtime/Animation/AnimationBlending.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS_HAS_INIT(Animation)
IMPLEMENT_OBJECT_SERIALIZE(Animation)

namespace
{
// A state at or below this weight does not call for sampling, and a layer whose total weight is
// this small is not synced, which also keeps the division by the total away from zero.
const float kWeightEpsilon = 0.0001f;
// Fades no longer than this are carried out at once instead of over time.
const float kFadeEpsilon = 0.001f;

// Event handlers may drop states or the whole component while a state's events fire. Such states
// are detached and kept here until the outermost update returns, so the walk that holds them never
// touches freed memory.
int gUpdateDepth = 0;
std::vector<AnimationState*> gDetachedStates;

// Marks the updates of one component that are running; the destructor flags each of them.
struct UpdateGuard
{
    bool destroyed = false;
    UpdateGuard* outer = nullptr;
};

double CurrentTime()
{
    // Without a time manager the clock reads zero, so states can still be created.
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

void FreeDetachedStates()
{
    // The list is emptied before the first delete, so the loop walks a private copy and the global
    // one can take new entries meanwhile.
    std::vector<AnimationState*> states;
    states.swap(gDetachedStates);
    for (AnimationState* state : states)
        delete state;
}

int ClipStateWrapMode(AnimationClip& clip, int componentWrapMode)
{
    // A clip's own non-zero mode wins; the component's mode only fills in for a clip that has
    // none.
    return clip.GetWrapMode() != 0 ? clip.GetWrapMode() : componentWrapMode;
}
} // namespace

// The running updates of each component, innermost first.
static std::vector<std::pair<Animation*, UpdateGuard*>> gRunningUpdates;

Animation::Animation(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}

Animation::~Animation()
{
    // One component can be updating at several depths when an event handler triggers another
    // update, so each of its guards is flagged, not just the first found.
    for (auto& running : gRunningUpdates)
        if (running.first == this)
            running.second->destroyed = true;
    ClearCullingRenderers();
    for (AnimationState* state : m_AnimationStates)
    {
        ReleaseHandleWrapper(state->m_ManagedHandle.handle);
        // The depth counts updates of all components. Even when this one is not updating, its
        // destruction may come from a handler further up the stack, so deletion is left to the
        // outermost update.
        if (gUpdateDepth > 0)
        {
            state->Detach();
            gDetachedStates.push_back(state);
        }
        else
            delete state;
    }
    m_AnimationStates.clear();
    m_Queue.clear();
    ClearCurveBindings();
    m_ManagerNode.RemoveFromList();
    m_CulledNode.RemoveFromList();
}

void Animation::InitializeClass()
{
    // Both hooks are global, shared by all Animation components. CleanupClass takes them away
    // again, so nothing calls into this class after it has shut down.
    AnimationClip::SetClipChangedHook(&AnimationState::ClipChanged);
    SetAnimationEventDispatcher(&CallAnimationEvent);
    // Data saved under the first field name is read into the second, so these pairs must stay as
    // long as old assets are to load.
    RegisterOldFieldName("Animation", "m_PlayFixedFrameRate", "m_AnimatePhysics");
    RegisterOldFieldName("Animation", "m_AnimateIfVisible", "m_AnimateOnlyIfVisible");
}

void Animation::CleanupClass()
{
    AnimationClip::SetClipChangedHook(nullptr);
    SetAnimationEventDispatcher(nullptr);
    ClearBindingTypeTreeCache();
}

void Animation::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // Loading can happen again on a live component, perhaps with another culling type, so the
    // links of the former setup go first.
    ClearCullingRenderers();
    m_CulledNode.RemoveFromList();
    // Without states there is nothing to cull yet; BuildAnimationStates does this setup when it
    // creates them.
    if (m_CullingType == kCullingBasedOnRenderers && !m_AnimationStates.empty())
        SetupRendererCulling();
    // The bounds are computed before the component is registered with the scene, so culling
    // doesn't start from outdated ones.
    if (m_CullingType == kCullingBasedOnClipBounds)
        RecomputeClipBounds();
    if (m_CullingType == kCullingBasedOnClipBounds || m_CullingType == kCullingBasedOnUserBounds)
        RegisterWithScene();
    // Automatic play needs one of these load reasons, an active object and a running simulation. A
    // plain reload with other flags therefore doesn't restart the animation.
    if (m_PlayAutomatically && (loadMode & (kAfterLoadFromDisk | kAfterLoadInstantiate | kAfterLoadActivate)) != 0 &&
        IsActive() && IsSimulationRunning())
        PlayDefaultAnimation(kStopAll);
}

void Animation::Deactivate(int mode)
{
    Super::Deactivate(mode);
    // In mode 1 the states keep playing and the bindings stay; in other modes both are dropped.
    if (mode != 1)
    {
        Stop();
        ClearCurveBindings();
    }
}

// --- States --------------------------------------------------------------------------------------

void Animation::BuildAnimationStates()
{
    // States are made once and then kept, so this is cheap to call before each lookup. If no clip
    // resolves, the list stays empty and the next call tries again.
    if (!m_AnimationStates.empty() || m_Animations.empty())
        return;
    const double now = CurrentTime();
    for (const PPtr<AnimationClip>& reference : m_Animations)
    {
        AnimationClip* clip = reference.Resolve();
        if (clip == nullptr)
            continue;
        AnimationState* state = new AnimationState();
        state->Init(clip->GetName(), clip, now, ClipStateWrapMode(*clip, m_WrapMode));
        m_AnimationStates.push_back(state);
    }
    if (m_CullingType == kCullingBasedOnRenderers)
        SetupRendererCulling();
    // This comes after the states are added, because RegisterForUpdates refuses a component
    // without states while the simulation runs.
    m_DirtyMask |= kRebuildBindings;
    RegisterForUpdates();
}

AnimationState* Animation::GetState(const std::string& name)
{
    BuildAnimationStates();
    // The first match wins when names repeat. Queued clones carry a suffix in their name, so
    // asking for the plain name finds the source state.
    for (AnimationState* state : m_AnimationStates)
        if (state->GetName() == name)
            return state;
    return nullptr;
}

AnimationState* Animation::GetState(AnimationClip* clip)
{
    BuildAnimationStates();
    for (AnimationState* state : m_AnimationStates)
        if (state->GetClip() == clip)
            return state;
    return nullptr;
}

bool Animation::IsStateInList(const AnimationState& state) const
{
    return std::find(m_AnimationStates.begin(), m_AnimationStates.end(), &state) != m_AnimationStates.end();
}

void Animation::DestroyState(AnimationState* state)
{
    // The state leaves the list and the queue before it is freed, so neither keeps a dangling
    // pointer. Callers must not use the pointer afterwards, and a loop over m_AnimationStates must
    // allow for the list having shrunk.
    auto found = std::find(m_AnimationStates.begin(), m_AnimationStates.end(), state);
    if (found != m_AnimationStates.end())
        m_AnimationStates.erase(found);
    m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(),
                                 [&](const QueuedAnimation& queued) { return queued.state == state; }),
                  m_Queue.end());
    m_CachedCount = 0;
    // Queued clones may share the state's curve table.
    m_DirtyMask |= kRebuildBindings;
    ReleaseHandleWrapper(state->m_ManagedHandle.handle);
    // During an update the state may be the one whose event is being fired, so it is only detached
    // here and freed when the outermost update finishes.
    if (gUpdateDepth > 0)
    {
        state->Detach();
        gDetachedStates.push_back(state);
    }
    else
        delete state;
}

void Animation::NotFoundError(const std::string& name)
{
    ErrorStringObject(Format("The animation state %s could not be played because it couldn't be found!\nPlease attach "
                             "an animation clip with the name '%s' or call this function only for existing animations.",
                             name.c_str(), name.c_str()),
                      GetInstanceID());
}

void Animation::NotAttachedError(const AnimationState& state)
{
    ErrorStringObject(Format("The animation state %s could not be played because it is not attached to the animation "
                             "component!\nYou have to provide an animation state that is attached to the same "
                             "animation component.",
                             state.GetName().c_str()),
                      GetInstanceID());
}

// --- Playing -------------------------------------------------------------------------------------

void Animation::CrossFadeState(AnimationState& target, float fadeLength, int mode, bool clearQueue)
{
    // Without kStopAll only states on the target's layer are affected. Playing a walk on layer 0,
    // for example, leaves a wave on layer 1 running.
    const bool allLayers = (mode & kStopAll) != 0;
    bool found = false;
    for (AnimationState* state : m_AnimationStates)
    {
        if (!allLayers && state->GetLayer() != target.GetLayer())
            continue;
        if (state == &target)
        {
            found = true;
            state->SetEnabled(true);
            // With a fade length of 0.3 the target heads for weight 1 while the others head for 0
            // over the same 0.3 seconds. With 0 the target gets full weight now and the others
            // stop now.
            if (fadeLength > kFadeEpsilon)
                state->FadeTo(1.0f, fadeLength, false);
            else
                state->SetWeightImmediate(1.0f, false);
            state->SetFadeOutLength(fadeLength);
        }
        else if (fadeLength > kFadeEpsilon)
            state->FadeTo(0.0f, fadeLength, true);
        else
        {
            state->Stop();
            state->SetWeight(0.0f);
        }
    }
    // ProcessQueue passes false, since it is walking the queue itself and the entries still
    // waiting have to survive. A direct play request passes true and so cancels what was queued on
    // the layers it affects.
    if (clearQueue)
    {
        for (size_t i = 0; i < m_Queue.size();)
        {
            AnimationState* clone = m_Queue[i].state;
            if (allLayers || clone->GetLayer() == target.GetLayer())
            {
                clone->Stop();
                // The clone stays in m_AnimationStates for now; the next update sees kDestroy and
                // removes it there, so the list doesn't change under a caller that is walking it.
                clone->SetFlag(AnimationState::kDestroyWhenStopped | AnimationState::kDestroy, true);
                m_Queue.erase(m_Queue.begin() + std::ptrdiff_t(i));
            }
            else
                i++;
        }
    }
    if (!found)
        NotAttachedError(target);
}

void Animation::BlendState(AnimationState& target, float targetWeight, float fadeLength)
{
    // This is checked before anything changes, so a foreign state is left as it was. Unlike a
    // cross fade, a blend leaves the weights of the other states alone.
    if (!IsStateInList(target))
    {
        NotAttachedError(target);
        return;
    }
    target.SetEnabled(true);
    target.FadeTo(targetWeight, fadeLength, false);
    target.SetFadeOutLength(fadeLength);
}

bool Animation::Play(const std::string& name, int mode)
{
    // The deprecated mode is a queue request in disguise: it waits for the states on the same
    // layer and then switches without a fade.
    if (mode == kPlayQueuedDeprecated)
        return PlayQueuedByName(name, 0.0f, kCompleteOthers, kStopSameLayer) != nullptr;
    AnimationState* state = GetState(name);
    if (state == nullptr)
    {
        NotFoundError(name);
        return false;
    }
    CrossFadeState(*state, 0.0f, mode, true);
    return true;
}

void Animation::CrossFade(const std::string& name, float fadeLength, int mode)
{
    if (AnimationState* state = GetState(name))
        CrossFadeState(*state, fadeLength, mode, true);
    else
        NotFoundError(name);
}

void Animation::Blend(const std::string& name, float targetWeight, float fadeLength)
{
    if (AnimationState* state = GetState(name))
        BlendState(*state, targetWeight, fadeLength);
    else
        NotFoundError(name);
}

AnimationState* Animation::PlayQueuedByName(const std::string& name, float fadeLength, int queueMode, int playMode)
{
    AnimationState* state = GetState(name);
    if (state == nullptr)
    {
        NotFoundError(name);
        return nullptr;
    }
    return QueueState(*state, fadeLength, queueMode, playMode);
}

bool Animation::PlayDefaultAnimation(int mode)
{
    AnimationClip* clip = m_Animation.Resolve();
    // Having no default clip is a normal setup and fails silently, whereas a default clip that is
    // absent from the attached clips is logged below.
    if (clip == nullptr)
        return false;
    BuildAnimationStates();
    for (AnimationState* state : m_AnimationStates)
    {
        // The match is by clip, not by name, so another clip with the same name is not played by
        // mistake.
        if (state->GetClip() != clip)
            continue;
        if (mode == kPlayQueuedDeprecated)
            QueueState(*state, 0.0f, kCompleteOthers, kStopSameLayer);
        else
            CrossFadeState(*state, 0.0f, mode, true);
        return true;
    }
    DebugStringToFile("Default clip could not be found in attached animations list.", 0, __FILE__, __LINE__,
                      kLogModeLog, GetInstanceID());
    return false;
}

AnimationState* Animation::CloneQueuedState(AnimationState& source)
{
    BuildAnimationStates();
    // A state of another component is refused with null, and QueueState turns that into the error
    // message.
    if (!IsStateInList(source))
        return nullptr;
    // The clone has its own time and weight, so the same animation can be queued while its source
    // is still playing. The parent name is what lets StopByName and IsPlayingState find it under
    // the source's name.
    AnimationState* clone = new AnimationState();
    clone->Init(source.GetName() + " - Queued Clone", source.GetClip(), CurrentTime(), source.GetWrapMode(), true);
    clone->SetParentName(source.GetName());
    clone->SetLayer(source.GetLayer());
    clone->ShareCurveTable(source);
    // Init and the setters above may have marked the clone dirty. As it shares the source's curve
    // table, those bits are dropped and only a resort is requested, which spares a rebuild of the
    // bindings.
    clone->ClearDirtyMask();
    m_AnimationStates.push_back(clone);
    m_DirtyMask |= kResortStates;
    return clone;
}

AnimationState* Animation::QueueState(AnimationState& state, float fadeLength, int queueMode, int playMode)
{
    AnimationState* clone = CloneQueuedState(state);
    if (clone == nullptr)
    {
        NotAttachedError(state);
        return nullptr;
    }
    // The clone exists for this one playback, so it is marked to be removed once it stops.
    clone->SetFlag(AnimationState::kDestroyWhenStopped, true);
    // Any mode but kCompleteOthers starts the clone at once. It isn't in m_Queue at that point, so
    // clearing the queue can't cancel it.
    if (queueMode != kCompleteOthers)
        CrossFadeState(*clone, fadeLength, playMode, true);
    else
        m_Queue.push_back(QueuedAnimation{playMode, fadeLength, clone});
    return clone;
}

void Animation::ProcessQueue(bool& started)
{
    // Negative means not computed yet. Computed values start at zero and only grow, so a state
    // that has run past its end can't be taken for that marker.
    float remainingAll = -1.0f;
    float remainingLayer = -1.0f;
    int cachedLayer = 0;
    auto compute = [&](int layer) {
        remainingAll = 0.0f;
        remainingLayer = 0.0f;
        cachedLayer = layer;
        for (AnimationState* state : m_AnimationStates)
        {
            if (!state->GetEnabled())
                continue;
            const bool inLayer = state->GetLayer() == layer;
            // A looping state has no end, so its remaining time is infinite and an entry waiting
            // for it stays queued until the state is stopped or faded out. The default wrap mode
            // counts as playing once.
            if (state->GetWrapMode() != kWrapDefault && state->GetWrapMode() != kWrapOnce)
            {
                remainingAll = std::numeric_limits<float>::infinity();
                if (inLayer)
                    remainingLayer = std::numeric_limits<float>::infinity();
                continue;
            }
            const float remaining = state->GetLength() - float(state->GetTime());
            remainingAll = std::max(remainingAll, remaining);
            if (inLayer)
                remainingLayer = std::max(remainingLayer, remaining);
        }
    };
    for (size_t i = 0; i < m_Queue.size();)
    {
        // This is a copy, because the entry is erased before its fields are last used.
        QueuedAnimation queued = m_Queue[i];
        float threshold;
        if (queued.mode == kStopAll)
        {
            if (remainingAll < 0.0f)
                compute(queued.state->GetLayer());
            threshold = remainingAll;
        }
        else
        {
            // The time over all layers holds for any entry, but the layer's time is only valid for
            // the layer it was computed for.
            if (cachedLayer != queued.state->GetLayer() || remainingLayer < 0.0f)
                compute(queued.state->GetLayer());
            threshold = remainingLayer;
        }
        // The entry starts as soon as its fade covers what is left, so both end together. With
        // length 2 and time 1.8, 0.2 remains: a fade of 0.3 starts now, one of 0.1 waits. With
        // nothing enabled the threshold is 0 and even a zero fade starts.
        if (queued.fadeTime >= threshold)
        {
            m_Queue.erase(m_Queue.begin() + std::ptrdiff_t(i));
            CrossFadeState(*queued.state, queued.fadeTime, queued.mode, false);
            // The started clone is enabled now and counts as playing, so the times are computed
            // anew. That makes several entries on one layer play one after another instead of all
            // at once.
            remainingAll = remainingLayer = -1.0f;
            started = true;
        }
        else
            i++;
    }
}

void Animation::Stop()
{
    for (AnimationState* state : m_AnimationStates)
        state->Stop();
    m_Queue.clear();
}

void Animation::StopByName(const std::string& name)
{
    for (AnimationState* state : m_AnimationStates)
    {
        // A clone's own name has a suffix, so clones are compared by the name of their source and
        // other states by their own.
        const bool isClone = (state->GetFlags() & AnimationState::kIsClone) != 0;
        if ((isClone && state->GetParentName() == name) || (!isClone && state->GetName() == name))
            state->Stop();
    }
    // Every queue entry is a clone, so comparing parent names is enough here.
    m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(),
                                 [&](const QueuedAnimation& queued) { return queued.state->GetParentName() == name; }),
                  m_Queue.end());
}

void Animation::Rewind()
{
    for (AnimationState* state : m_AnimationStates)
        state->SetTime(0.0f);
}

void Animation::RewindByName(const std::string& name)
{
    // States that don't exist yet have no time to reset, so GetState is kept from building them
    // just for this.
    if (m_AnimationStates.empty())
        return;
    if (AnimationState* state = GetState(name))
        state->SetTime(0.0f);
}

bool Animation::IsPlaying()
{
    for (AnimationState* state : m_AnimationStates)
        if (state->GetEnabled())
            return true;
    return false;
}

bool Animation::IsPlayingState(const std::string& name)
{
    AnimationState* named = GetState(name);
    if (named != nullptr && named->GetEnabled())
        return true;
    // The named state may have ended while a clone of it plays on, and to the caller that is still
    // the same animation.
    for (AnimationState* state : m_AnimationStates)
        if ((state->GetFlags() & AnimationState::kIsClone) != 0 && state->GetParentName() == name && state->GetEnabled())
            return true;
    return false;
}

void Animation::SetWrapMode(int mode)
{
    m_WrapMode = mode;
    // This also overrides the modes that states took from their clips. States built later choose
    // through ClipStateWrapMode again.
    for (AnimationState* state : m_AnimationStates)
        state->SetWrapMode(mode);
}

// --- Clips ---------------------------------------------------------------------------------------

void Animation::AddClip(AnimationClip& source, const std::string& name, int firstFrame, int lastFrame,
                        bool addLoopFrame)
{
    // The extreme integers stand for a frame that was not given, so frame 0 or a negative frame
    // remains a real request.
    const bool framesGiven = firstFrame != INT_MIN || lastFrame != INT_MAX;
    AnimationClip* clip = &source;
    // A new name, a crop or a loop frame would alter the clip, so these are applied to a copy and
    // the caller's clip stays unchanged. Otherwise the clip itself is attached.
    if (addLoopFrame || framesGiven || name != source.GetName())
    {
        clip = static_cast<AnimationClip*>(Object::CreateByClassID(ClassID::AnimationClip));
        CopySerializedObjectState(source, *clip);
        clip->SetName(name.c_str());
        if (addLoopFrame || framesGiven)
        {
            // A missing frame takes the clip's own end.
            const std::pair<float, float> range = source.GetRange();
            const int first = firstFrame != INT_MIN ? firstFrame : 0;
            // Adding 0.5 rounds to the nearest frame: a clip ending at 2 seconds with 30 samples
            // per second gives 60.5, cut to frame 60.
            const int last = lastFrame != INT_MAX ? lastFrame : int(range.second * source.GetSampleRate() + 0.5f);
            // Frames given in the wrong order are swapped, so 40 to 10 crops the same range as 10
            // to 40.
            clip->CropToFrames(std::min(first, last), std::max(first, last), addLoopFrame);
        }
        clip->AfterLoad(kAfterLoadDefault);
    }

    bool replaced = false;
    for (PPtr<AnimationClip>& entry : m_Animations)
    {
        AnimationClip* existing = entry.Resolve();
        // Names act as keys: a clip already attached under this name is replaced in its place, so
        // the order of the list is kept.
        if (existing != nullptr && name == existing->GetName())
        {
            entry = PPtr<AnimationClip>(clip);
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_Animations.push_back(PPtr<AnimationClip>(clip));

    // If the states haven't been built, the changed clip list is enough, since
    // BuildAnimationStates will read it.
    if (!m_AnimationStates.empty())
    {
        m_DirtyMask |= kRebuildBindings;
        for (AnimationState* state : m_AnimationStates)
        {
            if (state->GetName() == name)
            {
                DestroyState(state);
                // DestroyState has just changed the list this loop walks, so the loop must end
                // here.
                break;
            }
        }
        AnimationState* state = new AnimationState();
        state->Init(name, clip, CurrentTime(), ClipStateWrapMode(*clip, m_WrapMode));
        m_AnimationStates.push_back(state);
    }
    if (m_CullingType == kCullingBasedOnClipBounds)
        RecomputeClipBounds();
}

void Animation::RemoveClip(AnimationClip& clip)
{
    bool removed = false;
    // Walking backwards means an erase only shifts entries already looked at, so duplicates of the
    // clip are all removed.
    for (size_t i = m_Animations.size(); i-- > 0;)
    {
        if (m_Animations[i].GetInstanceID() == clip.GetInstanceID())
        {
            m_Animations.erase(m_Animations.begin() + std::ptrdiff_t(i));
            removed = true;
        }
    }
    if (!removed)
        return;
    for (size_t i = 0; i < m_AnimationStates.size();)
    {
        // Queued clones use the same clip as their source, so they go with it. The index stays put
        // after a removal because the next state has moved into that slot.
        if (m_AnimationStates[i]->GetClip() == &clip)
            DestroyState(m_AnimationStates[i]);
        else
            i++;
    }
    if (m_CullingType == kCullingBasedOnClipBounds)
        RecomputeClipBounds();
    m_DirtyMask |= kRebuildBindings;
}

void Animation::RemoveClipByName(const std::string& name)
{
    bool removed = false;
    for (size_t i = m_Animations.size(); i-- > 0;)
    {
        AnimationClip* clip = m_Animations[i].Resolve();
        // An entry whose clip can't be resolved has no name to compare and stays in the list.
        if (clip != nullptr && name == clip->GetName())
        {
            m_Animations.erase(m_Animations.begin() + std::ptrdiff_t(i));
            removed = true;
        }
    }
    if (!removed)
        return;
    for (size_t i = 0; i < m_AnimationStates.size();)
    {
        if (m_AnimationStates[i]->GetName() == name)
            DestroyState(m_AnimationStates[i]);
        else
            i++;
    }
    if (m_CullingType == kCullingBasedOnClipBounds)
        RecomputeClipBounds();
    m_DirtyMask |= kRebuildBindings;
}

// --- Updating ------------------------------------------------------------------------------------

void Animation::SyncLayerStates(int layer)
{
    float totalWeight = 0.0f;
    float speedSum = 0.0f;
    float timeSum = 0.0f;
    for (AnimationState* state : m_AnimationStates)
    {
        if (!state->GetEnabled() || state->GetLayer() != layer)
            continue;
        // Negative weights count as zero, so they can't pull the average outside the range of the
        // states.
        const float weight = std::max(state->GetWeight(), 0.0f);
        const float length = state->GetLength();
        totalWeight += weight;
        speedSum += weight * state->GetSpeed() / length;
        timeSum += weight * float(state->GetTime()) / length;
    }
    // Written as a negated comparison so that a total that is not a number also leaves the layer
    // alone.
    if (!(totalWeight > kWeightEpsilon))
        return;
    // Both averages are in clip lengths. With speed 1, a 1 second clip at weight 0.75 and a 2
    // second clip at 0.25 give 0.75 + 0.125 = 0.875 cycles per second. The clips then run at
    // speeds 0.875 and 1.75 and finish their cycles together.
    const float normalizedSpeed = speedSum / totalWeight;
    const float normalizedTime = timeSum / totalWeight;
    for (AnimationState* state : m_AnimationStates)
    {
        if (!state->GetEnabled() || state->GetLayer() != layer)
            continue;
        state->SetSyncedSpeed(state->GetLength() * normalizedSpeed);
        state->SetTime(state->GetLength() * normalizedTime);
    }
}

void Animation::CollectStateDirtyBits()
{
    for (AnimationState* state : m_AnimationStates)
    {
        // The bits are moved, not copied: once the component has them, the state is cleared so
        // that the same change isn't handled twice.
        m_DirtyMask |= state->GetDirtyMask();
        state->ClearDirtyMask();
    }
}

void Animation::UpdateAnimation(double time)
{
    UpdateAnimationInternal(time);
}

void Animation::UpdateAnimationInternal(double time)
{
    UpdateGuard guard;
    gRunningUpdates.push_back({this, &guard});
    gUpdateDepth++;
    // This has to run on each way out, or the depth never returns to zero and detached states are
    // never freed. It touches only globals and the local guard, which is why it may run after the
    // component is gone.
    auto finish = [&]() {
        gRunningUpdates.erase(std::find_if(gRunningUpdates.begin(), gRunningUpdates.end(),
                                           [&](const auto& running) { return running.second == &guard; }));
        if (--gUpdateDepth == 0)
            FreeDetachedStates();
    };

    // Syncing comes before the states advance, so all states of a layer start this step from the
    // same phase.
    for (int layer : m_SyncedLayers)
        SyncLayerStates(layer);

    std::vector<AnimationState*> stopped;
    bool sampleNeeded = false;
    // The walk uses an index because handlers may add or remove states, which would invalidate
    // iterators.
    for (size_t i = 0; i < m_AnimationStates.size();)
    {
        AnimationState* state = m_AnimationStates[i];
        if (state->GetEnabled())
        {
            const bool stoppedNow = state->UpdateTime(time, this);
            // An event handler destroyed this component: nothing of it may be touched again.
            if (guard.destroyed)
            {
                finish();
                return;
            }
            // A handler may have dropped this state or others; the walk goes on at the same index.
            if (i >= m_AnimationStates.size() || m_AnimationStates[i] != state)
                continue;
            // A state about to be destroyed below is left out, since the final sample would
            // otherwise need a state that is no longer in the list.
            if (stoppedNow && (state->GetFlags() & AnimationState::kDestroy) == 0)
                stopped.push_back(state);
        }
        if (state->GetClip() != nullptr && state->GetEnabled() && state->GetWeight() > kWeightEpsilon)
            sampleNeeded = true;
        m_DirtyMask |= state->GetDirtyMask();
        state->ClearDirtyMask();
        if ((state->GetFlags() & AnimationState::kDestroy) != 0)
        {
            DestroyState(state);
            m_DirtyMask |= kResortStates;
            m_CachedCount = 0;
            continue;
        }
        i++;
    }

    bool started = false;
    // The queue runs after the states have advanced, so it judges by their new times. A state
    // started here was not seen as playing by the walk, hence the separate flag that asks for
    // sampling.
    ProcessQueue(started);
    sampleNeeded = sampleNeeded || started;

    // States stopped by their fade are sampled once more at the moment they stopped, unless the
    // walk dropped them meanwhile.
    stopped.erase(std::remove_if(stopped.begin(), stopped.end(), [&](AnimationState* s) { return !IsStateInList(*s); }),
                  stopped.end());
    if (!stopped.empty())
    {
        for (AnimationState* state : stopped)
            state->BeginFinalSample();
        // This one call covers the stopping states and those still playing, so the branch below is
        // only needed when nothing stopped.
        SampleStates();
        for (AnimationState* state : stopped)
            state->EndFinalSample();
    }
    else if (sampleNeeded)
        SampleStates();
    finish();
}

void Animation::Sample()
{
    bool sampleNeeded = false;
    for (AnimationState* state : m_AnimationStates)
        if (state->GetClip() != nullptr && state->GetEnabled() && state->GetWeight() > kWeightEpsilon)
            sampleNeeded = true;
    // Applies the current weights and times without advancing them. No update walk has gathered
    // the states' dirty bits here, so they are collected before sampling relies on them.
    CollectStateDirtyBits();
    if (sampleNeeded)
        SampleStates();
}

// --- Registration for updates --------------------------------------------------------------------

void Animation::RegisterForUpdates()
{
    // Unlinking first makes this safe to repeat: the component is never linked twice, and it ends
    // up unlinked if the conditions no longer hold.
    m_ManagerNode.RemoveFromList();
    AnimationManager* manager = GetAnimationManagerPtr();
    if (manager == nullptr)
        return;
    if (IsSimulationRunning())
    {
        // While the simulation runs, a component that is disabled, has no states or is culled gets
        // no updates. Outside it, being active is enough.
        if (GetEnabled() && IsActive() && !m_AnimationStates.empty() &&
            (m_Visible || m_CullingType == kCullingAlwaysAnimate))
            manager->AddAnimation(*this);
    }
    else if (IsActive())
        manager->AddAnimation(*this);
}

void Animation::UnregisterFromUpdates()
{
    m_ManagerNode.RemoveFromList();
}

void Animation::SetAnimatePhysics(bool animatePhysics)
{
    m_AnimatePhysics = animatePhysics;
    // Relinking lets the manager place the component by the new setting; one that isn't linked is
    // left alone.
    if (m_ManagerNode.IsInList())
        RegisterForUpdates();
}

// --- Culling -------------------------------------------------------------------------------------

void Animation::SetCullingType(int type)
{
    if (type == m_CullingType)
        return;
    // The old type's links are taken down before the type changes, as the field still tells which
    // ones exist.
    if (m_CullingType == kCullingBasedOnRenderers)
        ClearCullingRenderers();
    if (m_CullingType == kCullingBasedOnClipBounds || m_CullingType == kCullingBasedOnUserBounds)
        m_CulledNode.RemoveFromList();
    m_CullingType = type;
    if (type == kCullingBasedOnClipBounds)
        RecomputeClipBounds();
    if ((type == kCullingBasedOnClipBounds || type == kCullingBasedOnUserBounds) && !m_CulledNode.IsInList())
        RegisterWithScene();
    if (type == kCullingBasedOnRenderers && !m_AnimationStates.empty())
        SetupRendererCulling();
    // Linking or unlinking follows the new type.
    if (IsAddedToManager() || m_ManagerNode.IsInList())
        RegisterForUpdates();
}

void Animation::RegisterWithScene()
{
    Scene* scene = GetScene();
    if (scene == nullptr)
        return;
    // The component counts as hidden until SetVisible says otherwise, so it isn't updated on an
    // old result.
    m_Visible = false;
    scene->AddCulledAnimation(*this);
}

int Animation::GetCullingLayer()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetLayer() : 0;
}

void Animation::ClearCullingRenderers()
{
    for (Renderer* renderer : m_CullingRenderers)
        if (renderer->GetListeningAnimation() == this)
            renderer->SetListeningAnimation(nullptr);
    m_CullingRenderers.clear();
}

void Animation::SetupRendererCulling()
{
    ClearCullingRenderers();
    Transform* root = GetGameObjectPtr() != nullptr ? GetGameObject().GetComponent<Transform>() : nullptr;
    if (root == nullptr)
        return;
    // The hierarchy is walked with an explicit stack, so its depth isn't limited by the call
    // stack.
    std::vector<Transform*> pending{root};
    while (!pending.empty() && m_CullingType == kCullingBasedOnRenderers)
    {
        Transform* transform = pending.back();
        pending.pop_back();
        Renderer* renderer = static_cast<Renderer*>(transform->GetGameObject().GetComponentOfClass(ClassID::Renderer));
        if (renderer != nullptr)
        {
            // A renderer reports to a single animation. If another one already listens, this
            // component could miss visibility changes, so it gives up culling and always animates.
            if (renderer->GetListeningAnimation() != nullptr && renderer->GetListeningAnimation() != this)
            {
                m_CullingType = kCullingAlwaysAnimate;
                break;
            }
            m_CullingRenderers.push_back(renderer);
            renderer->SetListeningAnimation(this);
        }
        // Children are pushed last to first, so the first child is taken from the stack first.
        for (int i = transform->GetChildrenCount() - 1; i >= 0; i--)
            if (Transform* child = transform->GetChild(i))
                pending.push_back(child);
    }
    if (m_CullingType == kCullingBasedOnRenderers)
        CheckRenderersVisible();
    else
    {
        // Renderers claimed before the conflict was found are released again.
        ClearCullingRenderers();
        DebugStringToFile(Format("Multiple visibility culling animations in the same hierarchy, animation culling for "
                                 "animation component in %s will be turned off.",
                                 GetName()),
                          0, __FILE__, __LINE__, kLogModeLog, GetInstanceID());
        // The new type no longer depends on visibility, so a component that was unlinked as hidden
        // can be linked now.
        RegisterForUpdates();
    }
}

void Animation::CheckRenderersVisible()
{
    // One visible renderer is enough. With no renderers at all the result is hidden.
    bool visible = false;
    for (Renderer* renderer : m_CullingRenderers)
        visible = visible || renderer->IsVisibleInScene();
    SetVisible(visible);
}

void Animation::SetVisible(bool visible)
{
    m_Visible = visible;
    // Outside the simulation visibility doesn't decide about updates, so the flag is only stored.
    if (!IsSimulationRunning())
        return;
    const bool wasLinked = m_ManagerNode.IsInList();
    RegisterForUpdates();
    // A component that was culled still has its old pose, so it is updated at once on coming back
    // instead of waiting for the next round. Event handlers may destroy it in that update, so
    // nothing may use it after this call.
    if (!wasLinked && m_ManagerNode.IsInList())
        UpdateAnimation(CurrentTime());
}

void Animation::RemoveRenderer(Renderer& renderer)
{
    auto found = std::find(m_CullingRenderers.begin(), m_CullingRenderers.end(), &renderer);
    if (found == m_CullingRenderers.end())
        return;
    *found = m_CullingRenderers.back();
    // The last entry has taken the removed one's place; the order of the renderers doesn't matter.
    m_CullingRenderers.pop_back();
}

void Animation::RecomputeClipBounds()
{
    bool any = false;
    Vector3f minimum, maximum;
    for (const PPtr<AnimationClip>& reference : m_Animations)
    {
        AnimationClip* clip = reference.Resolve();
        if (clip == nullptr)
            continue;
        const AABB& box = clip->GetBounds();
        const Vector3f lo = box.GetCenter() - box.GetExtent();
        const Vector3f hi = box.GetCenter() + box.GetExtent();
        // The first box sets both corners. Starting from a default vector instead could draw the
        // origin into the result.
        if (!any)
        {
            minimum = lo;
            maximum = hi;
            any = true;
            continue;
        }
        minimum = Vector3f(std::min(minimum.x, lo.x), std::min(minimum.y, lo.y), std::min(minimum.z, lo.z));
        maximum = Vector3f(std::max(maximum.x, hi.x), std::max(maximum.y, hi.y), std::max(maximum.z, hi.z));
    }
    // Corners are turned back into centre and half size: boxes from -1 to 1 and from 2 to 4 on an
    // axis join to -1 to 4, so centre 1.5 and extent 2.5. Without clips the box is the default
    // one.
    m_ClipBounds = any ? AABB((minimum + maximum) * 0.5f, (maximum - minimum) * 0.5f) : AABB();
}

AABB Animation::GetLocalBounds() const
{
    if (m_CullingType == kCullingBasedOnClipBounds)
        return m_ClipBounds;
    if (m_CullingType == kCullingBasedOnUserBounds)
        return m_UserAABB;
    // The other culling types don't work with a box, so they get the default one.
    return AABB();
}

AABB Animation::GetCullingBounds()
{
    AABB world;
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObject().GetComponent<Transform>() : nullptr;
    // Without a transform there is no world placement to apply, and the local box is returned
    // unchanged.
    if (transform == nullptr)
        return GetLocalBounds();
    TransformAABB(GetLocalBounds(), transform->GetLocalToWorldMatrix(), world);
    return world;
}
