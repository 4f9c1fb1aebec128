/*
 * Feeds the engine's listener from a game object's transform and keeps that object's filter
 * effects on the master group. Enabling records a starting position, joins the manager's list and
 * attaches the filters. The manager then calls Update and FixedUpdate, and the velocity mode
 * decides which of the two runs DoUpdate, so the position is sent from only one of them.
 */
#include "Runtime/Audio/AudioListener.h"

#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(AudioListener)
IMPLEMENT_OBJECT_SERIALIZE(AudioListener)

namespace
{
// The threshold avoids dividing by a length near zero; such a vector becomes exactly zero.
Vector3f NormalizedOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > 0.00001f ? v / length : Vector3f(0, 0, 0);
}
}

void AudioListener::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(
        ClassID::AudioListener, kOnDidAddComponent,
        [](Object* receiver, int, const MessagePayload&) { static_cast<AudioListener*>(receiver)->ApplyFilters(); },
        ClassID::Component);
}

AudioListener::~AudioListener()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveListener(*this);
    m_Node.RemoveFromList();
}

void AudioListener::RegisterForUpdates()
{
    // Seeds the last position, so the first velocity is not measured from the origin or from where
    // the listener was last enabled.
    if (GameObject* gameObject = GetGameObjectPtr())
        if (Transform* transform = gameObject->GetComponent<Transform>())
            m_LastPosition = transform->GetPosition();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddListener(*this);
    ApplyFilters();
}

void AudioListener::ApplyFilters()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        AttachFilterDSPs(GetGameObjectPtr(), manager->GetMasterGroup());
}

void AudioListener::UnregisterFromUpdates()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveListener(*this);
    else
        m_Node.RemoveFromList();
}

void AudioListener::DoUpdate()
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
    AudioManager* manager = GetAudioManagerPtr();
    if (transform == nullptr || manager == nullptr)
        return;
    const Vector3f position = transform->GetPosition();
    TimeManager* time = GetTimeManagerPtr();
    // Distance moved times the inverse time step: 0.5 units in a 0.02 s step gives 25 units per
    // second. Without a time manager the plain difference is used.
    const Vector3f velocity = (position - m_LastPosition) * (time != nullptr ? time->GetInvDeltaTime() : 1.0f);
    const Quaternionf rotation = transform->GetRotation();
    const Vector3f forward = NormalizedOrZero(RotateVector(rotation, Vector3f(0, 0, 1)));
    const Vector3f up = NormalizedOrZero(RotateVector(rotation, Vector3f(0, 1, 0)));
    manager->UpdateListenerAttributes(position, velocity, up, forward);
    m_LastPosition = position;
}

void AudioListener::Update()
{
    // Mode 0 means not yet chosen. The result is stored, so a Rigidbody added later does not
    // change it unless the mode is set back to 0.
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::GetAutomaticUpdateMode(GetGameObjectPtr());
    if (m_VelocityUpdateMode == 2)
        DoUpdate();
}

void AudioListener::FixedUpdate()
{
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::GetAutomaticUpdateMode(GetGameObjectPtr());
    if (m_VelocityUpdateMode == 1)
        DoUpdate();
}
