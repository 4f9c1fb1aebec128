/*
 * Keeps a zone's reverb settings in plain fields and pushes them to an FMOD reverb object, which
 * is first created when the zone is enabled. A setter, a load or a preset switch writes the
 * fields, and SetFMODValues then sends the position, the distances and the record chosen by
 * GetReverbProperties. That record comes from the preset table or is built from the fields,
 * depending on m_ReverbPreset. Without a reverb object the pushes do nothing, and CreateReverb
 * repeats them once there is one. Disabling only deactivates the object; ReleaseReverb frees it.
 */
#include "Runtime/Audio/AudioReverbZone.h"

#include <algorithm>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(AudioReverbZone)
IMPLEMENT_OBJECT_SERIALIZE(AudioReverbZone)

// Fields in the order of FMOD_REVERB_PROPERTIES.
const FMOD_REVERB_PROPERTIES kReverbPresets[kReverbPresetCount] = {
    {0, -1, 7.5f, 1.0f, -10000, -10000, 0, 1.0f, 1.0f, 1.0f, -2602, 0.007f, {0, 0, 0}, 200, 0.011f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 0.0f, 0.0f, 0x33F}, // 0
    {0, 0, 7.5f, 1.0f, -1000, -100, 0, 1.49f, 0.83f, 1.0f, -2602, 0.007f, {0, 0, 0}, 200, 0.011f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 1
    {0, 1, 1.4f, 1.0f, -1000, -6000, 0, 0.17f, 0.1f, 1.0f, -1204, 0.001f, {0, 0, 0}, 207, 0.002f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 2
    {0, 2, 1.9f, 1.0f, -1000, -454, 0, 0.4f, 0.83f, 1.0f, -1646, 0.002f, {0, 0, 0}, 53, 0.003f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 3
    {0, 3, 1.4f, 1.0f, -1000, -1200, 0, 1.49f, 0.54f, 1.0f, -370, 0.007f, {0, 0, 0}, 1030, 0.011f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 60.0f, 0x3F}, // 4
    {0, 4, 2.5f, 1.0f, -1000, -6000, 0, 0.5f, 0.1f, 1.0f, -1376, 0.003f, {0, 0, 0}, -1104, 0.004f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 5
    {0, 5, 11.6f, 1.0f, -1000, -300, 0, 2.31f, 0.64f, 1.0f, -711, 0.012f, {0, 0, 0}, 83, 0.017f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 6
    {0, 6, 21.6f, 1.0f, -1000, -476, 0, 4.32f, 0.59f, 1.0f, -789, 0.02f, {0, 0, 0}, -289, 0.03f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 7
    {0, 7, 19.6f, 1.0f, -1000, -500, 0, 3.92f, 0.7f, 1.0f, -1230, 0.02f, {0, 0, 0}, -2, 0.029f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 8
    {0, 8, 14.6f, 1.0f, -1000, 0, 0, 2.91f, 1.3f, 1.0f, -602, 0.015f, {0, 0, 0}, -302, 0.022f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x1F}, // 9
    {0, 9, 36.2f, 1.0f, -1000, -698, 0, 7.24f, 0.33f, 1.0f, -1166, 0.02f, {0, 0, 0}, 16, 0.03f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 10
    {0, 10, 50.3f, 1.0f, -1000, -1000, 0, 10.05f, 0.23f, 1.0f, -602, 0.02f, {0, 0, 0}, 198, 0.03f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 11
    {0, 11, 1.9f, 1.0f, -1000, -4000, 0, 0.3f, 0.1f, 1.0f, -1831, 0.002f, {0, 0, 0}, -1630, 0.03f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 12
    {0, 12, 1.8f, 1.0f, -1000, -300, 0, 1.49f, 0.59f, 1.0f, -1219, 0.007f, {0, 0, 0}, 441, 0.011f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 13
    {0, 13, 13.5f, 1.0f, -1000, -237, 0, 2.7f, 0.79f, 1.0f, -1214, 0.013f, {0, 0, 0}, 395, 0.02f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 14
    {0, 14, 7.5f, 0.3f, -1000, -270, 0, 1.49f, 0.86f, 1.0f, -1204, 0.007f, {0, 0, 0}, -4, 0.011f, {0, 0, 0}, 0.125f, 0.95f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 15
    {0, 15, 38.0f, 0.3f, -1000, -3300, 0, 1.49f, 0.54f, 1.0f, -2560, 0.162f, {0, 0, 0}, -229, 0.088f, {0, 0, 0}, 0.125f, 1.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 79.0f, 100.0f, 0x3F}, // 16
    {0, 16, 7.5f, 0.5f, -1000, -800, 0, 1.49f, 0.67f, 1.0f, -2273, 0.007f, {0, 0, 0}, -1691, 0.011f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 50.0f, 100.0f, 0x3F}, // 17
    {0, 17, 100.0f, 0.27f, -1000, -2500, 0, 1.49f, 0.21f, 1.0f, -2780, 0.3f, {0, 0, 0}, -1434, 0.1f, {0, 0, 0}, 0.25f, 1.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 27.0f, 100.0f, 0x1F}, // 18
    {0, 18, 17.5f, 1.0f, -1000, -1000, 0, 1.49f, 0.83f, 1.0f, -10000, 0.061f, {0, 0, 0}, 500, 0.025f, {0, 0, 0}, 0.125f, 0.7f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 19
    {0, 19, 42.5f, 0.21f, -1000, -2000, 0, 1.49f, 0.5f, 1.0f, -2466, 0.179f, {0, 0, 0}, -1926, 0.1f, {0, 0, 0}, 0.25f, 1.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 21.0f, 100.0f, 0x3F}, // 20
    {0, 20, 8.3f, 1.0f, -1000, 0, 0, 1.65f, 1.5f, 1.0f, -1363, 0.008f, {0, 0, 0}, -1153, 0.012f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x1F}, // 21
    {0, 21, 1.7f, 0.8f, -1000, -1000, 0, 2.81f, 0.14f, 1.0f, 429, 0.014f, {0, 0, 0}, 1023, 0.021f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 80.0f, 60.0f, 0x3F}, // 22
    {0, 22, 1.8f, 1.0f, -1000, -4000, 0, 1.49f, 0.1f, 1.0f, -449, 0.007f, {0, 0, 0}, 1700, 0.011f, {0, 0, 0}, 0.25f, 0.0f, 1.18f, 0.348f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x3F}, // 23
    {0, 23, 1.9f, 0.5f, -1000, 0, 0, 8.39f, 1.39f, 1.0f, -115, 0.002f, {0, 0, 0}, 985, 0.03f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 1.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x1F}, // 24
    {0, 24, 1.8f, 0.6f, -1000, -400, 0, 17.23f, 0.56f, 1.0f, -1713, 0.02f, {0, 0, 0}, -613, 0.03f, {0, 0, 0}, 0.25f, 1.0f, 0.81f, 0.31f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x1F}, // 25
    {0, 25, 1.0f, 0.5f, -1000, -151, 0, 7.56f, 0.91f, 1.0f, -626, 0.02f, {0, 0, 0}, 774, 0.03f, {0, 0, 0}, 0.25f, 0.0f, 4.0f, 1.0f, -5.0f, 5000.0f, 250.0f, 0.0f, 100.0f, 100.0f, 0x1F}, // 26
};

// The field initialisers have already set m_ReverbPreset to 1 here, so the zeroed property fields
// take record 1 of the table, for example a room level of -1000 and a decay time of 1.49. No
// reverb object exists yet, so nothing is sent to the engine.
AudioReverbZone::AudioReverbZone(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) { ApplyPreset(); }

// Frees the engine's object, then takes the zone out of the manager's list, which would otherwise
// keep a node inside freed memory.
AudioReverbZone::~AudioReverbZone()
{
    ReleaseReverb();
    m_Node.RemoveFromList();
}

FMOD_REVERB_PROPERTIES AudioReverbZone::GetReverbProperties(int preset) const
{
    // Both ends are tested because the number indexes the table directly: 26 is the last record,
    // while 27 and -1 fall through to the record built from the fields.
    if (preset >= 0 && preset < kReverbPresetCount)
        return kReverbPresets[preset];
    // Zero-initialised, so whatever is not assigned below, such as the pans and the echo and
    // modulation depths, stays 0. The constants fill the parts for which the zone has no field of
    // its own.
    FMOD_REVERB_PROPERTIES user = {};
    user.Environment = -1;
    user.EnvSize = 7.5f;
    user.EnvDiffusion = 1.0f;
    user.Room = m_Room;
    user.RoomHF = m_RoomHF;
    user.RoomLF = m_RoomLF;
    user.DecayTime = m_DecayTime;
    user.DecayHFRatio = m_DecayHFRatio;
    user.DecayLFRatio = 1.0f;
    user.Reflections = m_Reflections;
    user.ReflectionsDelay = m_ReflectionsDelay;
    user.Reverb = m_Reverb;
    user.ReverbDelay = m_ReverbDelay;
    user.EchoTime = 0.25f;
    user.ModulationTime = 0.25f;
    user.AirAbsorptionHF = -5.0f;
    user.HFReference = m_HFReference;
    user.LFReference = m_LFReference;
    user.RoomRolloffFactor = m_RoomRolloffFactor;
    user.Diffusion = m_Diffusion;
    user.Density = m_Density;
    user.Flags = 0x33F;
    return user;
}

// Copies the selected record into the fields. With the user preset the record was built from these
// same fields, so the copy changes nothing. Switching from preset 5 to 27 therefore keeps preset
// 5's values as the starting point for the user's own settings.
void AudioReverbZone::ApplyPreset()
{
    const FMOD_REVERB_PROPERTIES p = GetReverbProperties(m_ReverbPreset);
    m_Room = p.Room;
    m_RoomHF = p.RoomHF;
    m_RoomLF = p.RoomLF;
    m_DecayTime = p.DecayTime;
    m_DecayHFRatio = p.DecayHFRatio;
    m_Reflections = p.Reflections;
    m_ReflectionsDelay = p.ReflectionsDelay;
    m_Reverb = p.Reverb;
    m_ReverbDelay = p.ReverbDelay;
    m_HFReference = p.HFReference;
    m_LFReference = p.LFReference;
    m_RoomRolloffFactor = p.RoomRolloffFactor;
    m_Diffusion = p.Diffusion;
    m_Density = p.Density;
}

// Sends everything the engine needs: Update gives the position and distances, then the record
// follows. While a table preset is selected the record comes from the table, so edited property
// fields are heard only with the user preset.
void AudioReverbZone::SetFMODValues()
{
    // Lets the setters run before the zone has been enabled; the stored values go out later, when
    // CreateReverb ends with this same call.
    if (m_ReverbObject == nullptr)
        return;
    Update();
    const FMOD_REVERB_PROPERTIES properties = GetReverbProperties(m_ReverbPreset);
    m_ReverbObject->setProperties(&properties);
}

void AudioReverbZone::Update()
{
    if (m_ReverbObject == nullptr)
        return;
    // A zone without a game object or transform is placed at the world origin.
    Vector3f position(0, 0, 0);
    if (GameObject* gameObject = GetGameObjectPtr())
        if (Transform* transform = gameObject->GetComponent<Transform>())
            position = transform->GetPosition();
    const FMOD_VECTOR p = {position.x, position.y, position.z};
    m_ReverbObject->set3DAttributes(&p, m_MinDistance, m_MaxDistance);
}

// Brings the stored fields into their ranges without touching the engine, so callers that want the
// result heard must call SetFMODValues afterwards.
void AudioReverbZone::ClampProperties()
{
    m_MinDistance = std::max(m_MinDistance, 0.0f);
    // Must follow the line above, since the maximum is raised to the minimum already limited
    // there. With the default distances of 10 and 15, SetMinDistance(20) moves the maximum to 20,
    // and SetMaxDistance(5) ends at 10.
    m_MaxDistance = std::max(m_MaxDistance, m_MinDistance);
    m_Room = std::clamp(m_Room, -10000, 0);
    m_RoomHF = std::clamp(m_RoomHF, -10000, 0);
    m_RoomLF = std::clamp(m_RoomLF, -10000, 0);
    m_DecayTime = std::clamp(m_DecayTime, 0.1f, 20.0f);
    m_DecayHFRatio = std::clamp(m_DecayHFRatio, 0.1f, 2.0f);
    m_Reflections = std::clamp(m_Reflections, -10000, 1000);
    m_ReflectionsDelay = std::clamp(m_ReflectionsDelay, 0.0f, 0.3f);
    m_Reverb = std::clamp(m_Reverb, -10000, 2000);
    m_ReverbDelay = std::clamp(m_ReverbDelay, 0.0f, 0.1f);
    m_HFReference = std::clamp(m_HFReference, 1000.0f, 20000.0f);
    m_LFReference = std::clamp(m_LFReference, 20.0f, 1000.0f);
    m_RoomRolloffFactor = std::clamp(m_RoomRolloffFactor, 0.0f, 10.0f);
    m_Diffusion = std::clamp(m_Diffusion, 0.0f, 100.0f);
    m_Density = std::clamp(m_Density, 0.0f, 100.0f);
}

void AudioReverbZone::CheckConsistency()
{
    // Only negative numbers need replacing: presets above 27 already select the user record in
    // GetReverbProperties. The message is written before the assignment so that it still shows the
    // rejected number.
    if (m_ReverbPreset < 0)
    {
        ErrorStringObject(Format("Reverb preset %d is not valid; the zone's own properties are used", m_ReverbPreset),
                          GetInstanceID());
        m_ReverbPreset = kReverbUserPreset;
    }
    ClampProperties();
}

void AudioReverbZone::SetMinDistance(float distance)
{
    m_MinDistance = distance;
    ClampProperties();
    SetFMODValues();
}

void AudioReverbZone::SetMaxDistance(float distance)
{
    m_MaxDistance = distance;
    ClampProperties();
    SetFMODValues();
}

void AudioReverbZone::SetReverbPreset(int preset)
{
    // Selecting the current preset again returns early, so the fields are neither copied nor
    // pushed a second time.
    if (preset == m_ReverbPreset)
        return;
    m_ReverbPreset = preset;
    // The fields must take the new record before the push, so that they agree with what the engine
    // receives.
    ApplyPreset();
    SetFMODValues();
}

// To be called after fields have been written directly: it limits them first, so the engine gets
// no value outside the ranges of ClampProperties.
void AudioReverbZone::PropertiesChanged()
{
    ClampProperties();
    SetFMODValues();
}

// Creates the reverb object or reuses the one kept from an earlier enable, then activates it and
// sends the current settings. Without a manager or a system it returns quietly, and a later call
// can try again.
void AudioReverbZone::CreateReverb()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (m_ReverbObject == nullptr && manager != nullptr && manager->GetFMODSystem() != nullptr)
        if (FMOD_RESULT result = manager->GetFMODSystem()->createReverb(&m_ReverbObject); result != FMOD_OK)
        {
            // Null is what the other methods test for "no reverb", so a failed creation must leave
            // exactly that behind.
            m_ReverbObject = nullptr;
            ErrorString(FMOD_ErrorString(result));
        }
    if (m_ReverbObject == nullptr)
        return;
    // Needed for a reused object as well, because UnregisterFromUpdates switched it off.
    m_ReverbObject->setActive(true);
    SetFMODValues();
}

void AudioReverbZone::ReleaseReverb()
{
    if (m_ReverbObject != nullptr)
        m_ReverbObject->release();
    // Clearing the pointer makes a second release harmless and lets CreateReverb build a new
    // object.
    m_ReverbObject = nullptr;
}

// The zone is handed to the manager even if no reverb object could be created; its Update then
// returns at once.
void AudioReverbZone::RegisterForUpdates()
{
    CreateReverb();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddReverbZone(*this);
}

// Deactivates the reverb but keeps the object, so enabling the zone again does not have to create
// one.
void AudioReverbZone::UnregisterFromUpdates()
{
    if (m_ReverbObject != nullptr)
        m_ReverbObject->setActive(false);
    m_Node.RemoveFromList();
}

void AudioReverbZone::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // For a table preset this overwrites the loaded property fields with the table's values; for
    // the user preset the loaded values stay as they are.
    ApplyPreset();
    SetFMODValues();
}
