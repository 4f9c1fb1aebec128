/*
 * Keeps a simulated cloth in the physics scene in step with the component's settings. Create drops
 * the old cloth, builds a new one from the mesh and the stored settings, and then hangs it on the
 * attached colliders. The float setters check a value, store it and pass it to a live cloth, but a
 * new mesh, a new density or switching tearing on or off goes through Create. Tear detection runs
 * in the fixed step and in the render update, and a torn cloth stays without pressure until the
 * next Create.
 */
#include "Runtime/Dynamics/InteractiveCloth.h"

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Dynamics/ClothSettings.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(InteractiveCloth)
IMPLEMENT_OBJECT_SERIALIZE(InteractiveCloth)

namespace
{
const char kInteractiveClothLogSource[] = "Runtime/Dynamics/Cloth";
}

InteractiveCloth::InteractiveCloth(MemoryLabel& label, CreationMode mode)
    : Cloth(label, mode),
      m_Friction(0.5f),
      m_Density(1.0f),
      m_Pressure(0.0f),
      m_CollisionResponse(0.0f),
      m_TearFactor(0.0f),
      m_AttachmentTearFactor(0.5f),
      m_AttachmentResponse(0.2f)
{
}

void InteractiveCloth::Reset()
{
    Super::Reset();
    m_Friction = 0.5f;
    m_Density = 1.0f;
    m_Pressure = 0.0f;
    m_CollisionResponse = 0.0f;
    m_TearFactor = 0.0f;
    m_AttachmentTearFactor = 0.5f;
    m_AttachmentResponse = 0.2f;
}

void InteractiveCloth::AfterLoad(int loadMode)
{
    if (m_Cloth != nullptr)
    {
        // m_BuiltMesh names the mesh the last Create ran with, m_Mesh the one now loaded. Create
        // can end without a cloth, so the setters below test m_Cloth again themselves.
        if (m_Mesh.GetInstanceID() != m_BuiltMesh)
            Create();
        SetFriction(m_Friction);
        SetPressure(m_Pressure);
        SetCollisionResponse(m_CollisionResponse);
        SetAttachmentTearFactor(m_AttachmentTearFactor);
        SetAttachmentResponse(m_AttachmentResponse);
        SetTearFactor(m_TearFactor);
        SetDensity(m_Density);
    }
    Super::AfterLoad(loadMode);
}

void InteractiveCloth::Create()
{
    Cleanup();
    // Recorded before the early returns, so a mesh that yields no cloth still counts as built and
    // SetMesh does not try it again.
    m_BuiltMesh = m_Mesh.GetInstanceID();
    // A new cloth starts whole, which lets SetPressure switch the pressure on again.
    m_Torn = false;
    NxScene* scene = GetPhysicsScene();
    if (GetMeshObject() == nullptr || scene == nullptr)
        return;
    if (!SetupClothData(true, false, m_TearFactor > 0.0f ? 2 : 1))
        return;

    NxClothDesc desc;
    FillClothDescriptor(desc, true);
    desc.density = m_Density;
    desc.pressure = m_Pressure;
    desc.friction = m_Friction;
    // The SDK gets the setting plus 1, so 0.5 is sent as 1.5. At 0 the descriptor keeps the factor
    // it already has and the tearable flag is not added below.
    if (m_TearFactor > 0.0f)
        desc.tearFactor = m_TearFactor + 1.0f;
    desc.collisionResponseCoefficient = m_CollisionResponse;
    desc.attachmentTearFactor = m_AttachmentTearFactor + 1.0f;
    desc.attachmentResponseCoefficient = m_AttachmentResponse;
    if (m_Pressure > 0.0f)
        desc.flags |= kFlagPressure;
    if (m_CollisionResponse > 0.0f)
        desc.flags |= kFlagCollisionTwoWay;
    if (m_TearFactor > 0.0f)
        desc.flags |= kFlagTearable;
    if (!CreateClothInScene(*scene, desc))
        return;

    for (const ClothAttachment& attachment : m_AttachedColliders)
    {
        // An attachment whose collider does not resolve or has no shape is skipped, and the ones
        // after it are still tried.
        Collider* collider = attachment.m_Collider.Resolve();
        NxShape* shape = collider != nullptr ? collider->GetShapeCreatingIfNeeded() : nullptr;
        if (shape == nullptr || m_Cloth == nullptr)
            continue;
        m_Cloth->attachToShape(shape, (attachment.m_Tearable ? kAttachmentTearable : 0) |
                                          (attachment.m_TwoWayInteraction ? kAttachmentTwoWay : 0));
        m_Changed = true;
    }
}

void InteractiveCloth::DetectTearing()
{
    // Tearing adds vertices: with 100 particles, a simulated count of 104 means torn and a count
    // of 100 means whole.
    if (m_Cloth == nullptr || m_SimulatedVertexCounter <= uint32_t(m_ParticleCount))
        return;
    m_Torn = true;
    // Only the live flag is cleared. m_Pressure keeps its value, so a rebuilt cloth is pressurised
    // again.
    SetClothFlag(kFlagPressure, false);
}

void InteractiveCloth::FixedUpdate()
{
    Super::FixedUpdate();
    DetectTearing();
}

void InteractiveCloth::UpdateRenderData()
{
    DetectTearing();
    Super::UpdateRenderData();
}

void InteractiveCloth::PutToSleep()
{
    Super::PutToSleep();
    // WakeUp has to clear these same two flags, or the cloth would stay fixed in place and without
    // collision after the pause.
    SetClothFlag(kFlagStatic | kFlagDisableCollision, true);
}

void InteractiveCloth::WakeUp()
{
    Super::WakeUp();
    SetClothFlag(kFlagStatic | kFlagDisableCollision, false);
}

// --- Settings ------------------------------------------------------------------------------------

void InteractiveCloth::SetMesh(PPtr<Mesh> mesh)
{
    // Both tests are needed. An inactive component may hold a mesh that was never built, and
    // setting the built mesh again must then still be stored.
    if (mesh.GetInstanceID() == m_BuiltMesh && m_Mesh == mesh)
        return;
    m_Mesh = mesh;
    // Only a component that may have a cloth builds one.
    if (IsActive())
        Create();
}

void InteractiveCloth::SetFriction(float value)
{
    // A rejected value leaves both the stored setting and the live cloth as they were; the other
    // float setters follow the same pattern.
    if (!CheckClothSetting(value, kClothRangeZeroToOne, kInteractiveClothLogSource, GetInstanceID()))
        return;
    StoreSetting(m_Friction, value);
    if (m_Cloth != nullptr)
        m_Cloth->setFriction(value);
}

void InteractiveCloth::SetDensity(float value)
{
    if (!CheckClothSetting(value, kClothRangePositive, kInteractiveClothLogSource, GetInstanceID()))
        return;
    StoreSetting(m_Density, value);
    // Density reaches the cloth through the descriptor in Create, so a different value costs a
    // rebuild and an equal one costs nothing.
    if (m_Cloth != nullptr && m_Cloth->getDensity() != value)
        Create();
}

void InteractiveCloth::SetPressure(float value)
{
    if (!CheckClothSetting(value, kClothRangeNonNegative, kInteractiveClothLogSource, GetInstanceID()))
        return;
    StoreSetting(m_Pressure, value);
    if (m_Cloth == nullptr)
        return;
    // On a torn cloth a positive value is stored, but the flag stays off and the value is not
    // sent.
    const bool on = value > 0.0f && !m_Torn;
    if (on)
        m_Cloth->setPressure(value);
    SetClothFlag(kFlagPressure, on);
}

void InteractiveCloth::SetCollisionResponse(float value)
{
    if (!CheckClothSetting(value, kClothRangeNonNegative, kInteractiveClothLogSource, GetInstanceID()))
        return;
    StoreSetting(m_CollisionResponse, value);
    if (m_Cloth == nullptr)
        return;
    // At 0 the coefficient in the cloth is left alone, and clearing the flag is what ends the
    // two-way response.
    if (value > 0.0f)
        m_Cloth->setCollisionResponseCoefficient(value);
    SetClothFlag(kFlagCollisionTwoWay, value > 0.0f);
}

void InteractiveCloth::SetTearFactor(float value)
{
    if (!CheckClothSetting(value, kClothRangeNonNegative, kInteractiveClothLogSource, GetInstanceID()))
        return;
    StoreSetting(m_TearFactor, value);
    if (m_Cloth == nullptr)
        return;
    // The live cloth's flag tells how it was built. Going from 0 to 0.5 rebuilds it, going from
    // 0.5 to 0.8 just sends 1.8, and staying at 0 does nothing.
    const bool tearable = (m_Cloth->getFlags() & kFlagTearable) != 0;
    if ((value > 0.0f) != tearable)
        Create();
    else if (value > 0.0f)
        m_Cloth->setTearFactor(value + 1.0f);
}

void InteractiveCloth::SetAttachmentTearFactor(float value)
{
    if (!CheckClothSetting(value, kClothRangeNonNegative, kInteractiveClothLogSource, GetInstanceID()))
        return;
    StoreSetting(m_AttachmentTearFactor, value);
    // Sent with the same shift as in Create, so a setting of 0.5 arrives as 1.5.
    if (m_Cloth != nullptr && value > 0.0f)
        m_Cloth->setAttachmentTearFactor(value + 1.0f);
}

void InteractiveCloth::SetAttachmentResponse(float value)
{
    if (!CheckClothSetting(value, kClothRangeZeroToOne, kInteractiveClothLogSource, GetInstanceID()))
        return;
    StoreSetting(m_AttachmentResponse, value);
    if (m_Cloth != nullptr)
        m_Cloth->setAttachmentResponseCoefficient(value);
}

// --- Operations ----------------------------------------------------------------------------------

void InteractiveCloth::AddForceAtPosition(const Vector3f& force, const Vector3f& position, float radius, int forceMode)
{
    if (m_Cloth == nullptr)
        return;
    // Checked before anything changes, so a rejected vector neither wakes the cloth nor pushes it.
    if (!CheckClothVector(force, kInteractiveClothLogSource, GetInstanceID()) || !CheckClothVector(position, kInteractiveClothLogSource, GetInstanceID()))
        return;
    // A paused cloth is not woken here, yet the force is still handed to it.
    if (!m_SleptByPause)
        m_Cloth->wakeUp(kWakeCounter);
    m_Cloth->addDirectedForceAtPos(ToNxVec3(position), ToNxVec3(force), radius, NxForceMode(forceMode));
}

void InteractiveCloth::AttachToCollider(Collider* collider, bool tearable, bool twoWayInteraction)
{
    if (m_Cloth == nullptr || collider == nullptr)
        return;
    NxShape* shape = collider->GetShapeCreatingIfNeeded();
    if (shape == nullptr)
        return;
    // The flags combine as bits, so tearable and two-way together give 2 | 1 = 3. Nothing is added
    // to m_AttachedColliders, so this attachment is not made again when Create rebuilds the cloth.
    m_Cloth->attachToShape(shape, (tearable ? kAttachmentTearable : 0) | (twoWayInteraction ? kAttachmentTwoWay : 0));
    m_Changed = true;
}

void InteractiveCloth::DetachFromCollider(Collider* collider)
{
    // A collider without a shape has nothing to detach from, so unlike in AttachToCollider no
    // shape is created for it.
    if (m_Cloth == nullptr || collider == nullptr || !collider->IsActive() || collider->GetShape() == nullptr)
        return;
    m_Cloth->detachFromShape(collider->GetShape());
    m_Changed = true;
}
