#pragma once
// AudioListener: the ear of the scene. While enabled it is in the AudioManager's listener list and
// passes its game object's position, velocity and orientation to the engine's listener 0 once a
// frame or once per fixed step; sources measure their distance to the most recently enabled one.

#include <cstdint>

#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AudioListener : public AudioBehaviour
{
    REGISTER_DERIVED_CLASS(AudioListener, AudioBehaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioListener(MemoryLabel& label, CreationMode mode) : AudioBehaviour(label, mode) {}
    ~AudioListener() override;

    // Registers the "OnDidAddComponent" handler: a filter added at run time joins the master group.
    static void InitializeClass();
    static void CleanupClass() {}

    void Update() override;
    void FixedUpdate() override;
    void DoUpdate();
    // The effects of the game object's filters on the master group.
    void ApplyFilters();

    const Vector3f& GetPosition() const { return m_LastPosition; }
    int GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }
    void SetVelocityUpdateMode(int mode) { m_VelocityUpdateMode = mode; }

    OwnedListNode<AudioListener> m_Node{this};

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;

private:
    Vector3f m_LastPosition = Vector3f(0, 0, 0);
    int32_t m_VelocityUpdateMode = 0;
};

template<class TransferFunction>
void AudioListener::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
