/*
 * Advances the linked Animation components and offers them to the rest of the engine through a
 * service object. The service looks the manager up by its slot at each update and forwards to it;
 * its other two methods copy state values out of a component and back in. InstallAnimationService
 * remembers the service it displaces and RemoveAnimationService puts that one back, so the calls
 * belong in pairs.
 */
#include "Runtime/Animation/AnimationManager.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/EngineServices.h"

IMPLEMENT_CLASS(AnimationManager)

namespace
{
class AnimationManagerService : public AnimationService
{
public:
    void Update() override
    {
        if (AnimationManager* manager = GetAnimationManagerPtr())
            manager->Update();
    }
    bool GetAnimationStates(Component& component, std::vector<AnimationStateValues>& states) override
    {
        if (!component.IsDerivedFrom(ClassID::Animation))
            return false;
        Animation& animation = static_cast<Animation&>(component);
        // A component whose states have not been built yet gets them now, so the caller does not
        // see an empty list merely because nothing has played.
        if (animation.GetStateCount() == 0)
            animation.BuildAnimationStates();
        states.clear();
        for (AnimationState* state : animation.GetStates())
            states.push_back({state->GetEnabled(), state->GetWeight(), float(state->GetTime())});
        return true;
    }
    void SetAnimationStates(Component& component, const std::vector<AnimationStateValues>& states) override
    {
        if (!component.IsDerivedFrom(ClassID::Animation))
            return;
        const Animation::States& animationStates = static_cast<Animation&>(component).GetStates();
        // Values are matched to states by position, so they fit only while the component's state
        // list keeps the order it had when they were read. Surplus entries on either side are
        // ignored.
        for (size_t i = 0; i < states.size() && i < animationStates.size(); ++i)
        {
            animationStates[i]->SetEnabled(states[i].enabled);
            animationStates[i]->SetWeight(states[i].weight);
            animationStates[i]->SetTime(states[i].time);
        }
    }
};

AnimationManagerService gAnimationService;
AnimationService* gReplacedAnimationService = nullptr;
} // namespace

AnimationManager* GetAnimationManagerPtr()
{
    // The slot may be empty or hold a manager of another class; both give null.
    GameManager* manager = GetManagerBySlot(kAnimationManagerSlot);
    return manager != nullptr && manager->IsDerivedFrom(ClassID::AnimationManager)
               ? static_cast<AnimationManager*>(manager)
               : nullptr;
}

void InstallAnimationService()
{
    // A second install must not get further: it would record this service as the one it replaced,
    // and removal would then restore it.
    if (GetEngineServices().animation == &gAnimationService)
        return;
    gReplacedAnimationService = GetEngineServices().animation;
    EngineServices services = {};
    services.animation = &gAnimationService;
    SetEngineServices(services);
}

void RemoveAnimationService()
{
    // If another service has taken over since, it is left in place.
    if (GetEngineServices().animation != &gAnimationService)
        return;
    EngineServices services = {};
    services.animation = gReplacedAnimationService;
    if (services.animation != nullptr)
        SetEngineServices(services);
    else
    {
        services.animation = &gAnimationService;
        RemoveEngineServices(services);
    }
    gReplacedAnimationService = nullptr;
}

AnimationManager::AnimationManager(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode) {}

AnimationManager::~AnimationManager()
{
    // The list nodes sit inside the components, which may outlive the manager, so they are
    // unlinked here.
    m_Animations.Clear();
    m_FixedAnimations.Clear();
}

void AnimationManager::AddAnimation(Animation& animation)
{
    (animation.GetAnimatePhysics() ? m_FixedAnimations : m_Animations).PushBack(animation.GetManagerNode());
}

void AnimationManager::Update()
{
    TimeManager* time = GetTimeManagerPtr();
    const double now = time != nullptr ? time->GetCurTime() : 0.0;
    IntrusiveList<Animation>& list = time != nullptr && time->IsInFixedStep() ? m_FixedAnimations : m_Animations;
    IntrusiveList<Animation> walking;
    // Swapping the list out gives each linked component one turn. Pushing a node back takes it out
    // of the walking list, which is what ends the loop. With A and B linked, A returns to the
    // list, its update links C there, and B follows: C waits for the next walk.
    walking.Swap(list);
    while (!walking.IsEmpty())
    {
        Animation* animation = *walking.begin();
        list.PushBack(animation->GetManagerNode());
        animation->UpdateAnimation(now);
    }
}
