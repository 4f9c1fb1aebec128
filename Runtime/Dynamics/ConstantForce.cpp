/*
 * Turns four stored vectors into forces and torques on the Rigidbody of the same game object.
 * RegisterForUpdates puts the component's node into the fixed-update list, which then drives
 * FixedUpdate until UnregisterFromUpdates takes the node out again.
 */
#include "Runtime/Dynamics/ConstantForce.h"

#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(ConstantForce)
IMPLEMENT_OBJECT_SERIALIZE(ConstantForce)

ConstantForce::ConstantForce(MemoryLabel& label, CreationMode mode)
    : Behaviour(label, mode),
      m_Force(0.0f, 0.0f, 0.0f),
      m_RelativeForce(0.0f, 0.0f, 0.0f),
      m_Torque(0.0f, 0.0f, 0.0f),
      m_RelativeTorque(0.0f, 0.0f, 0.0f),
      m_FixedUpdateNode(this)
{
}

void ConstantForce::Reset()
{
    Super::Reset();
    m_Force = m_RelativeForce = m_Torque = m_RelativeTorque = Vector3f(0.0f, 0.0f, 0.0f);
}

void ConstantForce::FixedUpdate()
{
    GameObject* gameObject = GetGameObjectPtr();
    // Looked up anew in each step, so no pointer is kept to a body that has since been removed.
    Rigidbody* body = gameObject != nullptr ? gameObject->GetComponent<Rigidbody>() : nullptr;
    if (body == nullptr)
        return;
    body->AddForce(m_Force);
    body->AddRelativeForce(m_RelativeForce);
    body->AddTorque(m_Torque);
    body->AddRelativeTorque(m_RelativeTorque);
}

void ConstantForce::RegisterForUpdates()
{
    GetFixedUpdateList().AddBehaviour(m_FixedUpdateNode, kEngineComponentExecutionOrder);
}

void ConstantForce::UnregisterFromUpdates()
{
    BehaviourUpdateList::RemoveBehaviour(m_FixedUpdateNode);
}
