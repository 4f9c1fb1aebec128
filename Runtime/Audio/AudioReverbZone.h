#pragma once
// AudioReverbZone: a sphere around its game object, full reverb inside the minimum distance and
// fading out to the maximum distance, within which the engine applies its 3D reverb to what the
// listener hears. Each enabled zone owns one reverb object and is moved to its position every
// frame; it uses one of 27 built-in presets or, with the user preset 27, its own properties.

#include <cstdint>

#include "Platform/AudioEngine/AudioEngine.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Utilities/IntrusiveList.h"

constexpr int kReverbPresetCount = 27;
constexpr int kReverbUserPreset = 27;
// The built-in reverb presets; also the table the reverb filter copies from.
extern const FMOD_REVERB_PROPERTIES kReverbPresets[kReverbPresetCount];

class AudioReverbZone : public Behaviour
{
    REGISTER_DERIVED_CLASS(AudioReverbZone, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioReverbZone(MemoryLabel& label, CreationMode mode);
    ~AudioReverbZone() override;

    void AfterLoad(int loadMode) override;
    // Clamps; a negative preset, which names no record, is refused for the user preset.
    void CheckConsistency() override;
    // Moves the reverb to the zone's position (every frame, from the manager).
    void Update() override;

    // A table record for presets 0 to 26; the user record from the fields for 27 and above (and
    // for negative presets, which have no record).
    FMOD_REVERB_PROPERTIES GetReverbProperties(int preset) const;
    void ApplyPreset();
    void SetFMODValues();
    void ClampProperties();
    void CreateReverb();
    void ReleaseReverb();

    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    void SetReverbPreset(int preset);
    // Script setters of the properties: store, clamp and push.
    void PropertiesChanged();

    FMOD::Reverb* GetReverb() const { return m_ReverbObject; }

    OwnedListNode<AudioReverbZone> m_Node{this};
    float m_MinDistance = 10.0f;
    float m_MaxDistance = 15.0f;
    int32_t m_ReverbPreset = 1;
    int32_t m_Room = 0;
    int32_t m_RoomHF = 0;
    int32_t m_RoomLF = 0;
    float m_DecayTime = 0;
    float m_DecayHFRatio = 0;
    int32_t m_Reflections = 0;
    float m_ReflectionsDelay = 0;
    int32_t m_Reverb = 0;
    float m_ReverbDelay = 0;
    float m_HFReference = 0;
    float m_LFReference = 0;
    float m_RoomRolloffFactor = 0;
    float m_Diffusion = 0;
    float m_Density = 0;

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;

private:
    FMOD::Reverb* m_ReverbObject = nullptr;
};

template<class TransferFunction>
void AudioReverbZone::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_MinDistance, "m_MinDistance");
    transfer.Transfer(m_MaxDistance, "m_MaxDistance");
    transfer.TransferWithTypeString(m_ReverbPreset, "m_ReverbPreset", "int");
    transfer.TransferWithTypeString(m_Room, "m_Room", "int");
    transfer.TransferWithTypeString(m_RoomHF, "m_RoomHF", "int");
    transfer.Transfer(m_DecayTime, "m_DecayTime");
    transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio");
    transfer.TransferWithTypeString(m_Reflections, "m_Reflections", "int");
    transfer.Transfer(m_ReflectionsDelay, "m_ReflectionsDelay");
    transfer.TransferWithTypeString(m_Reverb, "m_Reverb", "int");
    transfer.Transfer(m_ReverbDelay, "m_ReverbDelay");
    transfer.Transfer(m_HFReference, "m_HFReference");
    transfer.Transfer(m_RoomRolloffFactor, "m_RoomRolloffFactor");
    transfer.Transfer(m_Diffusion, "m_Diffusion");
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_LFReference, "m_LFReference");
    transfer.TransferWithTypeString(m_RoomLF, "m_RoomLF", "int");
}
