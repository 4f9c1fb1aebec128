#pragma once
// AnimationManager: the global manager that advances every playing Animation component. It holds
// two lists: the components animated once per frame and those animated in every fixed step
// (m_AnimatePhysics). The components link and unlink themselves; the lists own nothing.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Animation;

class AnimationManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(AnimationManager, GlobalGameManager)
public:
    AnimationManager(MemoryLabel& label, CreationMode mode);
    ~AnimationManager() override;

    // Walks the fixed-step list inside a fixed step, else the per-frame list. Each component is
    // put back into the list before its update, so it may unlink itself or others, or link new
    // components (which the next walk updates).
    void Update();
    // Links the component into the list its m_AnimatePhysics names.
    void AddAnimation(Animation& animation);

    bool IsEmpty() const { return m_Animations.IsEmpty() && m_FixedAnimations.IsEmpty(); }
    size_t GetAnimationCount() const { return m_Animations.Count(); }
    size_t GetFixedAnimationCount() const { return m_FixedAnimations.Count(); }

private:
    IntrusiveList<Animation> m_Animations;
    IntrusiveList<Animation> m_FixedAnimations;
};

AnimationManager* GetAnimationManagerPtr();
// Makes the player loop reach AnimationManager::Update (once per fixed step and once per frame).
void InstallAnimationService();
void RemoveAnimationService();
