/*
 * Drives a cloth whose constraint targets are the vertices of a skinned mesh, and puts the
 * simulated result back in those vertices. Create builds the SDK cloth from the renderer's mesh
 * and links the renderer, which then hands over its vertex buffers through SetSkinnedVertices.
 * LateUpdate turns the object's movement into an acceleration and advances a fade that scales how
 * far particles may stray. After the simulation step, WriteBack overwrites the kept buffers using
 * the rotation cached with them, so each handover has to precede its step. Cleanup and disabling
 * both undo the renderer link.
 */
#include "Runtime/Dynamics/SkinnedCloth.h"

#include <algorithm>
#include <cstring>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(SkinnedCloth)
IMPLEMENT_OBJECT_SERIALIZE(SkinnedCloth)

static_assert(sizeof(ClothConstrainCoefficients) == sizeof(NxClothConstrainCoefficients),
              "the coefficients are handed to the SDK as they are");

namespace
{
// Elements lie stride bytes apart, so at a stride of 40 element 3 starts at byte 120. Copying
// bytes avoids any alignment demand on the interleaved buffer, and the size_t product cannot
// overflow an int.
Vector3f ReadVector(const uint8_t* buffer, int stride, size_t index)
{
    Vector3f v;
    std::memcpy(&v, buffer + index * size_t(stride), sizeof(v));
    return v;
}

// Touches only the bytes of one Vector3f, so whatever else the vertex holds within its stride
// survives.
void WriteVector(const uint8_t* buffer, int stride, size_t index, const Vector3f& v)
{
    // The renderer hands its mapped vertex buffer: the cloth writes its particles back into it.
    std::memcpy(const_cast<uint8_t*>(buffer) + index * size_t(stride), &v, sizeof(v));
}
}

SkinnedCloth::SkinnedCloth(MemoryLabel& label, CreationMode mode)
    : Cloth(label, mode),
      m_InverseRotation(0.0f, 0.0f, 0.0f, 1.0f),
      m_PreviousPosition(0.0f, 0.0f, 0.0f),
      m_PreviousReverseVelocity(0.0f, 0.0f, 0.0f),
      m_FrameAcceleration(0.0f, 0.0f, 0.0f),
      m_WorldVelocityScale(0.5f),
      m_WorldAccelerationScale(1.0f)
{
}

SkinnedCloth::~SkinnedCloth()
{
    // Has to happen in this destructor: once Cloth's own destructor runs, virtual calls no longer
    // reach this override and the renderer would keep a pointer to a dead cloth.
    SkinnedCloth::Cleanup();
}

void SkinnedCloth::Reset()
{
    Super::Reset();
    // The same defaults as in the constructor; change both together. The coefficients are not
    // touched here.
    m_WorldVelocityScale = 0.5f;
    m_WorldAccelerationScale = 1.0f;
}

void SkinnedCloth::RegisterForUpdates()
{
    GetLateUpdateList().AddBehaviour(m_UpdateNode, kEngineComponentExecutionOrder);
}

void SkinnedCloth::UnregisterFromUpdates()
{
    BehaviourUpdateList::RemoveBehaviour(m_UpdateNode);
}

SkinnedMeshRenderer* SkinnedCloth::GetRenderer()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetComponent<SkinnedMeshRenderer>() : nullptr;
}

void SkinnedCloth::LinkRenderer(bool link)
{
    if (link)
    {
        SkinnedMeshRenderer* renderer = GetRenderer();
        if (renderer == nullptr)
            return;
        renderer->SetCloth(this);
        m_LinkedRenderer = renderer->GetInstanceID();
        return;
    }
    // Found by instance ID: while the game object is destroyed its component list may already
    // name freed components, and a renderer destroyed first is simply gone.
    Object* object = m_LinkedRenderer != 0 ? Object::FindByInstanceID(m_LinkedRenderer) : nullptr;
    // Forgotten before the early returns, so a repeated unlink, as when Cleanup follows a disable,
    // finds ID 0 and does nothing.
    m_LinkedRenderer = 0;
    if (object == nullptr || !object->IsDerivedFrom(ClassID::SkinnedMeshRenderer))
        return;
    SkinnedMeshRenderer* renderer = static_cast<SkinnedMeshRenderer*>(object);
    // Another cloth may have been linked to the renderer since; its link must survive.
    if (renderer->GetCloth() == this)
        renderer->SetCloth(nullptr);
}

// --- Life cycle ----------------------------------------------------------------------------------

void SkinnedCloth::Create()
{
    // Also makes Create usable as a rebuild: the old cloth and renderer link go before any early
    // return below.
    Cleanup();
    SkinnedMeshRenderer* renderer = GetRenderer();
    Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
    if (mesh == nullptr)
        return;
    Transform* transform = GetGameObject().GetComponent<Transform>();
    // Starting from the current position with no velocity keeps the first LateUpdate from reading
    // an old position as one frame's movement.
    m_PreviousPosition = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    m_PreviousReverseVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    // Recorded before the steps that can fail, because SetSkinnedData compares against this state
    // to decide whether to build again.
    m_Mesh = PPtr<Mesh>(mesh);
    m_BuiltVertexCount = mesh->GetVertexCount();
    m_FirstFrame = true;
    m_SkinnedPositions = m_SkinnedNormals = m_SkinnedTangents = nullptr;
    m_SkinnedStride = 0;
    if (!SetupClothData(false, true, 1))
        return;

    NxClothDesc desc;
    FillClothDescriptor(desc, false);
    desc.flags |= kFlagDisableCollision;
    NxScene* scene = PhysicsManager::PickClothScene();
    if (scene == nullptr)
    {
        // No cloth will be created from the descriptor on this path, so its cloth mesh is released
        // here.
        if (desc.clothMesh != nullptr && GetPhysicsSDK() != nullptr)
            GetPhysicsSDK()->releaseClothMesh(*desc.clothMesh);
        return;
    }
    if (!CreateClothInScene(*scene, desc))
        return;
    // Sizes the coefficient array to the new particle count, which is known only now, and passes
    // it on at the current fade.
    ApplyCoefficients();
    // The renderer skins for a cloth only while there is one; a disabled component keeps its
    // cloth asleep and lets the renderer draw the plain skin.
    if (GetEnabled())
        LinkRenderer(true);
}

void SkinnedCloth::Cleanup()
{
    Super::Cleanup();
    LinkRenderer(false);
    // These point into the renderer's buffers; null positions make a later WriteBack return at
    // once.
    m_SkinnedPositions = m_SkinnedNormals = m_SkinnedTangents = nullptr;
    m_SkinnedStride = 0;
}

void SkinnedCloth::SetEnabled(bool enabled)
{
    if (GetEnabled() == enabled)
        return;
    Super::SetEnabled(enabled);
    if (!enabled)
    {
        LinkRenderer(false);
        return;
    }
    // The simulated positions are stale after a pause, so the next skinned data places the
    // particles on the skin again.
    m_FirstFrame = true;
    // The fade restarts at 0 and grows by delta / 0.1 per frame: at a delta of 0.02 that is 0.2,
    // about five frames to full freedom.
    m_Fade = 0.0f;
    m_FadeTarget = 1.0f;
    m_FadeTime = 0.1f;
    if (m_Cloth != nullptr)
        LinkRenderer(true);
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
    // Movement made while disabled must not count as velocity in the first frame.
    m_PreviousPosition = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    m_PreviousReverseVelocity = Vector3f(0.0f, 0.0f, 0.0f);
}

void SkinnedCloth::SetEnabledFading(bool enabled, float interpolationTime)
{
    // Must come before the assignments below, since SetEnabled sets its own fade target and time.
    // A cloth that is already enabled keeps its current fade and reverses from there.
    if (enabled && !GetEnabled())
        SetEnabled(true);
    m_FadeTarget = enabled ? 1.0f : 0.0f;
    m_FadeTime = interpolationTime;
}

void SkinnedCloth::SetPausedByRenderer(bool paused)
{
    if (paused == m_PausedByLinkedRenderer)
        return;
    m_PausedByLinkedRenderer = paused;
    Cloth::SetPausedByRenderer(paused);
}

// --- Per frame -----------------------------------------------------------------------------------

void SkinnedCloth::LateUpdate()
{
    if (m_Cloth == nullptr)
        return;
    const float delta = GetTimeManager().GetDeltaTime();
    // A zero delta gives zero here, which cancels both movement terms instead of dividing by zero.
    const float inverseDelta = delta > 0.0f ? 1.0f / delta : 0.0f;
    Vector3f acceleration = WithRandomAcceleration(m_ExternalAcceleration, m_RandomAcceleration);

    Transform* transform = GetGameObject().GetComponent<Transform>();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : m_PreviousPosition;
    // The reverse of the object's velocity: air drag grows with the square of the speed, and the
    // reverse of its acceleration gives the inertia.
    const Vector3f reverseVelocity = (m_PreviousPosition - position) * inverseDelta;
    // At speed 2 along +x the reverse velocity is -2, so a scale of 0.5 adds -2 * (0.5 * 2) = -2
    // along x.
    acceleration += reverseVelocity * (m_WorldVelocityScale * Magnitude(reverseVelocity));
    // The difference of the reversed velocities is the forward change of velocity. Going from rest
    // to speed 2 in 0.02 s gives (0 - (-2)) * 50 = 100, subtracted so that the cloth lags behind
    // the object.
    acceleration -= (m_PreviousReverseVelocity - reverseVelocity) * (m_WorldAccelerationScale * inverseDelta);
    m_PreviousPosition = position;
    m_PreviousReverseVelocity = reverseVelocity;
    m_FrameAcceleration = acceleration;
    m_Cloth->setExternalAcceleration(ToNxVec3(acceleration));

    // The exact comparison works because min and max below clamp the fade onto its target.
    if (m_Fade == m_FadeTarget)
        return;
    if (m_FadeTime <= 0.0f)
        m_Fade = m_FadeTarget;
    else if (m_Fade < m_FadeTarget)
        m_Fade = std::min(m_FadeTarget, m_Fade + delta / m_FadeTime);
    else
        m_Fade = std::max(m_FadeTarget, m_Fade - delta / m_FadeTime);
    ApplyCoefficients();
    // Disabling unlinks the renderer, and waits until the zero fade has been applied, so no
    // particle has a maximum distance left when the plain skin takes over.
    if (m_Fade == 0.0f && m_FadeTarget == 0.0f)
        SetEnabled(false);
}

void SkinnedCloth::ApplyFrameAcceleration(float scale)
{
    // Scales the stored frame value, not the last one set, so repeated calls do not compound.
    if (m_Cloth != nullptr)
        m_Cloth->setExternalAcceleration(ToNxVec3(m_FrameAcceleration * scale));
}

// --- Coefficients --------------------------------------------------------------------------------

void SkinnedCloth::SetCoefficients(const ClothConstrainCoefficients* data)
{
    if (data == nullptr)
        return;
    // No count is passed: data must hold at least as many records as m_Coefficients has now.
    std::copy(data, data + m_Coefficients.size(), m_Coefficients.begin());
    ApplyCoefficients();
}

void SkinnedCloth::ApplyCoefficients()
{
    // Without a cloth the particle count is unknown: the stored coefficients are kept as they are.
    if (m_Cloth == nullptr)
        return;
    // Added particles get the record's default values; surplus records are dropped.
    m_Coefficients.resize(size_t(m_ParticleCount));
    if (m_Coefficients.empty())
        return;
    // At full fade the stored records go to the SDK unconverted. The assertion above checks only
    // their size, so the field order must match too.
    if (m_Fade == 1.0f)
    {
        m_Cloth->setConstrainCoefficients(reinterpret_cast<const NxClothConstrainCoefficients*>(m_Coefficients.data()),
                                          sizeof(ClothConstrainCoefficients));
        return;
    }
    std::vector<NxClothConstrainCoefficients> scaled(m_Coefficients.size());
    for (size_t i = 0; i < scaled.size(); i++)
    {
        // Only this field fades: 0.05 at a fade of 0.5 becomes 0.025, and 0 holds the particle to
        // its target. The stored value stays unscaled.
        scaled[i].maxDistance = m_Coefficients[i].maxDistance * m_Fade;
        scaled[i].maxDistanceBias = m_Coefficients[i].maxDistanceBias;
        scaled[i].collisionSphereRadius = m_Coefficients[i].collisionSphereRadius;
        scaled[i].collisionSphereDistance = m_Coefficients[i].collisionSphereDistance;
    }
    m_Cloth->setConstrainCoefficients(scaled.data(), sizeof(NxClothConstrainCoefficients));
}

// --- Skinned data --------------------------------------------------------------------------------

void SkinnedCloth::SetSkinnedVertices(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents,
                                      int stride, int vertexCount)
{
    SetSkinnedData(positions, normals, tangents, stride, vertexCount);
}

void SkinnedCloth::SetSkinnedData(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents, int stride,
                                  int vertexCount)
{
    SkinnedMeshRenderer* renderer = GetRenderer();
    Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
    // Built once per mesh state: a mesh the cloth cannot be built from is not tried every frame.
    if (mesh != nullptr && (mesh != GetMesh() || mesh->GetVertexCount() != m_BuiltVertexCount))
        Create();

    // Buffers too short for every render vertex (or of too small a stride) are not used at all.
    if (positions != nullptr &&
        (stride < int(sizeof(Vector3f)) || vertexCount < 0 || size_t(vertexCount) < m_VertexMap.size()))
    {
        ErrorStringObject(Format("The skinned vertices handed to the cloth (%d at a stride of %d) do not cover its %u vertices.",
                                 vertexCount, stride, unsigned(m_VertexMap.size())),
                          GetInstanceID());
        positions = normals = tangents = nullptr;
        stride = 0;
    }
    if (positions == nullptr)
        normals = tangents = nullptr;

    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
    // The conjugate equals the inverse for a unit rotation.
    m_InverseRotation = transform != nullptr ? Conjugate(transform->GetRotation()) : Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);

    if (m_Cloth != nullptr && positions != nullptr)
    {
        // Only the first handover places the particles; later ones move just their targets, or the
        // simulation would be overwritten every frame.
        if (m_FirstFrame)
        {
            m_Cloth->setPositions(positions, NxU32(stride));
            m_FirstFrame = false;
        }
        m_Cloth->setConstrainPositions(positions, NxU32(stride));
        if (normals != nullptr)
            m_Cloth->setConstrainNormals(normals, NxU32(stride));
    }
    // Pointers are kept, not copies, so the buffers must stay valid and writable until WriteBack
    // is done.
    m_SkinnedPositions = positions;
    m_SkinnedNormals = normals;
    m_SkinnedTangents = tangents;
    m_SkinnedStride = stride;
}

void SkinnedCloth::WriteBack()
{
    if (m_SkinnedPositions == nullptr || m_Cloth == nullptr)
        return;
    const size_t particles = std::min(size_t(m_ParticleCount), m_SimulatedPositions.size());
    for (size_t i = 0; i < particles; i++)
    {
        // Rotated in place, so WriteBack may run only once per simulation result. For an object
        // turned 90 degrees about z, a particle at (0, 1, 0) returns to (1, 0, 0).
        m_SimulatedPositions[i] = RotateVector(m_InverseRotation, m_SimulatedPositions[i]);
        m_SimulatedNormals[i] = RotateVector(m_InverseRotation, m_SimulatedNormals[i]);
    }
    for (size_t i = 0; i < m_VertexMap.size(); i++)
    {
        // The first render vertices are the particles themselves; later ones are duplicates that
        // look up their particle. With 4 particles, vertex 3 takes particle 3, while vertex 5 with
        // a map entry of 2 takes particle 2.
        const size_t particle = i < particles ? i : m_VertexMap[i];
        // A vertex without a simulated particle keeps its skinned data.
        if (particle >= particles)
            continue;
        WriteVector(m_SkinnedPositions, m_SkinnedStride, i, m_SimulatedPositions[particle]);
        if (m_SkinnedNormals != nullptr)
            WriteVector(m_SkinnedNormals, m_SkinnedStride, i, m_SimulatedNormals[particle]);
        // Tangents are not simulated: the skinned ones are only turned into the local frame, like
        // the rest.
        if (m_SkinnedTangents != nullptr)
            WriteVector(m_SkinnedTangents, m_SkinnedStride, i,
                        RotateVector(m_InverseRotation, ReadVector(m_SkinnedTangents, m_SkinnedStride, i)));
    }
}
