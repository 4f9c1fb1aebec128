/*
 * Turns a mesh into an SDK cloth and keeps the render data in step with the simulation, including
 * tears. The calls build on one another: SetupClothData checks the mesh and sizes the buffers,
 * FillClothDescriptor hands their addresses to the SDK and cooks the cloth mesh,
 * CreateClothInScene makes the cloth, and UpdateRenderData then takes over what the SDK wrote. The
 * SDK writes straight into the member arrays and counters, so these must keep their place while
 * the cloth lives. Settings are stored in fields and passed to a live cloth as well, and pausing
 * is done by putting the cloth to sleep.
 */
#include "Runtime/Dynamics/Cloth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "Platform/PhysicsSDK/NxCooking.h"
#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Dynamics/ClothSettings.h"
#include "Runtime/Dynamics/CookingMemoryStream.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(Cloth)
IMPLEMENT_OBJECT_SERIALIZE(Cloth)

namespace
{
const char kClothLogSource[] = "Runtime/Dynamics/DeformableMesh";

void ClothError(const std::string& message, InstanceID object)
{
    DebugStringToFile(message, 0, kClothLogSource, __LINE__, kLogModeError, object);
}

// The engine's shared generator (the first of the engine-wide ones).
XorshiftRandom& SharedRandom()
{
    return GetEngineRandom(0);
}

// A channel counts only when it has an entry for every vertex.
template<class Channel>
bool HasChannel(const Channel& channel, size_t vertexCount)
{
    // The test for zero keeps an empty mesh from matching an empty channel.
    return vertexCount > 0 && channel.size() == vertexCount;
}

// The render array of a channel: as long as the render positions, its first count entries copied
// from the mesh; empty when the mesh lacks the channel.
template<class T, class Source>
void CopyRenderChannel(std::vector<T>& target, const Source& source, size_t vertexCount, size_t length, size_t count)
{
    // Cleared before the check, so that a channel the mesh lacks does not keep data from an
    // earlier set-up.
    target.clear();
    if (!HasChannel(source, vertexCount))
        return;
    // The entries past the copied ones are room for the vertices that tearing adds; callers pass a
    // count no larger than the length.
    target.resize(length);
    std::copy(source.begin(), source.begin() + std::min(count, source.size()), target.begin());
}

bool SameColour(const Color32& a, const Color32& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Marks a render corner with no matching collision corner; FollowTornCorners leaves such corners
// alone.
const uint32_t kNoCornerSource = std::numeric_limits<uint32_t>::max();

// For every render index, the index into the collision triangles of the same triangle corner:
// the render triangle's corners, taken to their particles, name the collision triangle (the one
// at the same position when it matches, else the first unused one with those particles).
// Triangles whose corners share a particle have no source.
std::vector<uint32_t> MatchRenderCorners(const std::vector<int32_t>& triangles, const Mesh::CollisionTriangles& collision,
                                         const std::vector<uint32_t>& vertexMap)
{
    // Sorts the three particles with three compare-and-swap steps, so that winding and starting
    // corner do not matter: (7, 2, 5) becomes (2, 7, 5), then (2, 5, 7).
    auto key = [](uint32_t a, uint32_t b, uint32_t c) {
        if (a > b) std::swap(a, b);
        if (b > c) std::swap(b, c);
        if (a > b) std::swap(a, b);
        return std::array<uint32_t, 3>{a, b, c};
    };
    const size_t collisionTriangles = collision.size() / 3;
    std::map<std::array<uint32_t, 3>, std::vector<uint32_t>> byParticles;
    // Triangles are added in ascending order, so the first unused candidate found later is the
    // lowest one.
    for (size_t t = 0; t < collisionTriangles; t++)
        byParticles[key(collision[t * 3], collision[t * 3 + 1], collision[t * 3 + 2])].push_back(uint32_t(t));
    // A collision triangle serves one render triangle at most, so two render triangles over the
    // same particles, such as front and back faces, do not share a source.
    std::vector<uint8_t> used(collisionTriangles, 0);
    std::vector<uint32_t> sources(triangles.size(), kNoCornerSource);
    for (size_t t = 0; t + 2 < triangles.size(); t += 3)
    {
        // The map needs an entry for each vertex the triangles use; SetupClothData has checked the
        // indices by then.
        const uint32_t p[3] = {vertexMap[size_t(triangles[t])], vertexMap[size_t(triangles[t + 1])],
                               vertexMap[size_t(triangles[t + 2])]};
        // With a shared particle the corners could not be told apart in the matching below.
        if (p[0] == p[1] || p[1] == p[2] || p[0] == p[2])
            continue;
        const auto k = key(p[0], p[1], p[2]);
        // The triangle count itself stands for "no match", being one past the last valid index.
        size_t match = collisionTriangles;
        const size_t same = t / 3;
        if (same < collisionTriangles && !used[same] &&
            key(collision[same * 3], collision[same * 3 + 1], collision[same * 3 + 2]) == k)
            match = same;
        else if (auto found = byParticles.find(k); found != byParticles.end())
            for (uint32_t candidate : found->second)
                if (!used[candidate])
                {
                    match = candidate;
                    break;
                }
        if (match == collisionTriangles)
            continue;
        used[match] = 1;
        // The two triangles may start at different corners, so corners are paired by particle. For
        // particles (4, 9, 2) and collision triangle 3 holding (9, 2, 4), the corners get sources
        // 11, 9 and 10.
        for (size_t corner = 0; corner < 3; corner++)
            for (size_t k2 = 0; k2 < 3; k2++)
                if (collision[match * 3 + k2] == p[corner])
                    sources[t + corner] = uint32_t(match * 3 + k2);
    }
    return sources;
}
}

Cloth::Cloth(MemoryLabel& label, CreationMode mode)
    : Behaviour(label, mode),
      m_BendingStiffness(0.0f),
      m_StretchingStiffness(1.0f),
      m_Damping(0.0f),
      m_Thickness(0.2f),
      m_UseGravity(true),
      m_SelfCollision(false),
      m_ExternalAcceleration(0.0f, 0.0f, 0.0f),
      m_RandomAcceleration(0.0f, 0.0f, 0.0f),
      m_UpdateNode(this)
{
}

Cloth::~Cloth()
{
    Cloth::Cleanup();
}

// Writes the fields without telling a live cloth; AfterLoad is where all settings are passed on
// again.
void Cloth::Reset()
{
    Super::Reset();
    m_BendingStiffness = 0.0f;
    m_StretchingStiffness = 1.0f;
    m_Damping = 0.0f;
    m_Thickness = 0.2f;
    m_UseGravity = true;
    m_SelfCollision = false;
    m_ExternalAcceleration = Vector3f(0.0f, 0.0f, 0.0f);
    m_RandomAcceleration = Vector3f(0.0f, 0.0f, 0.0f);
}

void Cloth::RegisterForUpdates()
{
    GetFixedUpdateList().AddBehaviour(m_UpdateNode, kEngineComponentExecutionOrder);
}

void Cloth::UnregisterFromUpdates()
{
    BehaviourUpdateList::RemoveBehaviour(m_UpdateNode);
}

Mesh* Cloth::GetMesh() const
{
    return m_Mesh.Resolve();
}

// --- Life cycle ----------------------------------------------------------------------------------

void Cloth::AfterLoad(int loadMode)
{
    // Loading writes the fields directly, so each value goes through its setter once more to be
    // checked and to reach the live cloth.
    if (m_Cloth != nullptr)
    {
        SetThickness(m_Thickness);
        SetBendingStiffness(m_BendingStiffness);
        SetStretchingStiffness(m_StretchingStiffness);
        SetDamping(m_Damping);
        SetExternalAcceleration(m_ExternalAcceleration);
        SetRandomAcceleration(m_RandomAcceleration);
        SetUseGravity(m_UseGravity);
        SetSelfCollision(m_SelfCollision);
    }
    Super::AfterLoad(loadMode);
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->IsActive())
    {
        // An active object gets a cloth if it has none; an existing cloth is flagged so that the
        // next FixedUpdate wakes it with the new settings.
        if (m_Cloth == nullptr)
            Create();
        else
            m_Changed = true;
    }
    else
        Cleanup();

    // The stored flag may have changed under a live cloth.
    if (GetEnabled() == m_PausedByDisable)
    {
        // The pause flag must be the opposite of the enabled flag; equal values mean that loading
        // changed one without the other.
        m_PausedByDisable = !GetEnabled();
        ApplyPause();
    }
}

void Cloth::Deactivate(int mode)
{
    // An inactive object keeps no cloth at all, whereas a disabled component keeps a sleeping one.
    Super::Deactivate(mode);
    Cleanup();
}

void Cloth::SetEnabled(bool enabled)
{
    if (GetEnabled() == enabled)
        return;
    Super::SetEnabled(enabled);
    m_PausedByDisable = !enabled;
    ApplyPause();
}

// Pauses are counted, so after two pauses and one release the cloth still sleeps. Surplus releases
// stop at zero instead of going negative and cancelling a later pause.
void Cloth::SetPausedByRenderer(bool paused)
{
    if (paused)
        m_RendererPauseCount++;
    else if (m_RendererPauseCount > 0)
        m_RendererPauseCount--;
    ApplyPause();
}

// The one place that turns the pause count into sleeping or waking. It also runs right after
// creation, so a cloth made during a pause starts asleep.
void Cloth::ApplyPause()
{
    if (m_Cloth == nullptr)
        return;
    if (GetPauseCount() != 0)
        PutToSleep();
    else
        WakeUp();
}

// A cloth that already came to rest by itself is not marked, so the end of the pause will not wake
// it.
void Cloth::PutToSleep()
{
    if (m_Cloth == nullptr || m_Cloth->isSleeping())
        return;
    m_SleptByPause = true;
    m_Cloth->putToSleep();
}

// Undoes only a sleep that PutToSleep caused.
void Cloth::WakeUp()
{
    if (m_Cloth == nullptr || !m_SleptByPause)
        return;
    m_SleptByPause = false;
    m_Cloth->wakeUp(kWakeCounter);
}

void Cloth::Cleanup()
{
    if (m_Cloth != nullptr)
    {
        // The cloth mesh can be reached through the cloth alone, so it is fetched before the cloth
        // is released, and it is released after the cloth that uses it.
        NxClothMesh* clothMesh = m_Cloth->getClothMesh();
        if (m_ClothScene != nullptr)
            m_ClothScene->releaseCloth(*m_Cloth);
        if (clothMesh != nullptr && GetPhysicsSDK() != nullptr)
            GetPhysicsSDK()->releaseClothMesh(*clothMesh);
    }
    m_Cloth = nullptr;
    m_ClothScene = nullptr;
    // The reasons for pausing, from the renderers or from being disabled, are kept, because they
    // apply to the next cloth too.
    m_SleptByPause = false;
    m_ParticleCount = 0;
    // These counters were written by the SDK. SetupClothData sizes its buffers by the vertex
    // counter, so a stale value would inflate the next set-up.
    m_SimulatedVertexCounter = 0;
    m_SimulatedIndexCounter = 0;
    m_ParentIndexCounter = 0;
    m_SimulatedIndexCount = 0;
    m_RenderIndexCount = 0;
    m_RenderVertexCount = 0;
}

void Cloth::FixedUpdate()
{
    if (m_Cloth == nullptr)
        return;
    // Sent on every step because the random part is drawn anew each time.
    m_Cloth->setExternalAcceleration(ToNxVec3(WithRandomAcceleration(m_ExternalAcceleration, m_RandomAcceleration)));
    // A cloth slept by a pause must stay asleep. The flag is dropped even then, since the end of
    // the pause wakes the cloth anyway.
    if (m_Changed && !m_SleptByPause)
        m_Cloth->wakeUp(kWakeCounter);
    m_Changed = false;
}

// Adds a random offset per axis: an amplitude of 2 gives an offset between -2 and 2.
Vector3f Cloth::WithRandomAcceleration(const Vector3f& acceleration, const Vector3f& amplitude)
{
    XorshiftRandom& random = SharedRandom();
    // The draws are separate statements because C++ leaves the evaluation order of constructor
    // arguments open; this way the shared generator serves x, y and z in a fixed order.
    const float x = RandomRangeFloat(random, -amplitude.x, amplitude.x);
    const float y = RandomRangeFloat(random, -amplitude.y, amplitude.y);
    const float z = RandomRangeFloat(random, -amplitude.z, amplitude.z);
    return acceleration + Vector3f(x, y, z);
}

// --- Settings ------------------------------------------------------------------------------------

void Cloth::SetClothFlag(uint32_t flag, bool on)
{
    if (m_Cloth == nullptr)
        return;
    // Reads the flags back and changes the given bits alone, so the other settings held there
    // survive.
    const NxU32 flags = m_Cloth->getFlags();
    m_Cloth->setFlags(on ? (flags | flag) : (flags & ~flag));
}

void Cloth::SetBendingStiffness(float value)
{
    // A value that fails the check is neither stored nor sent, so the earlier setting stays in
    // force; the other checked setters work the same way.
    if (!CheckClothSetting(value, kClothRangeZeroToOne, kClothLogSource, GetInstanceID()))
        return;
    StoreSetting(m_BendingStiffness, value);
    if (m_Cloth == nullptr)
        return;
    // Zero is never sent as a stiffness. Clearing the flag switches bending off instead, as
    // FillClothDescriptor does for a new cloth.
    if (value > 0.0f)
        m_Cloth->setBendingStiffness(value);
    SetClothFlag(kFlagBending, value > 0.0f);
}

void Cloth::SetStretchingStiffness(float value)
{
    if (!CheckClothSetting(value, kClothRangePositiveToOne, kClothLogSource, GetInstanceID()))
        return;
    StoreSetting(m_StretchingStiffness, value);
    // Unlike bending and damping, no flag is switched here, so the value alone controls
    // stretching.
    if (m_Cloth != nullptr)
        m_Cloth->setStretchingStiffness(value);
}

void Cloth::SetDamping(float value)
{
    if (!CheckClothSetting(value, kClothRangeZeroToOne, kClothLogSource, GetInstanceID()))
        return;
    StoreSetting(m_Damping, value);
    if (m_Cloth == nullptr)
        return;
    // Follows the same pattern as bending: zero clears the flag and leaves the coefficient unsent.
    if (value > 0.0f)
        m_Cloth->setDampingCoefficient(value);
    SetClothFlag(kFlagDamping, value > 0.0f);
}

void Cloth::SetThickness(float value)
{
    if (!CheckClothSetting(value, kClothRangePositive, kClothLogSource, GetInstanceID()))
        return;
    StoreSetting(m_Thickness, value);
    if (m_Cloth == nullptr)
        return;
    // One setting feeds both thicknesses, so they have to change together.
    m_Cloth->setThickness(value);
    m_Cloth->setSelfCollisionThickness(value);
}

void Cloth::SetUseGravity(bool value)
{
    StoreSetting(m_UseGravity, value);
    // Does nothing without a cloth; the stored value then enters the descriptor when one is made.
    SetClothFlag(kFlagGravity, value);
}

void Cloth::SetSelfCollision(bool value)
{
    StoreSetting(m_SelfCollision, value);
    SetClothFlag(kFlagSelfCollision, value);
}

void Cloth::SetExternalAcceleration(const Vector3f& value)
{
    if (!CheckClothVector(value, kClothLogSource, GetInstanceID()))
        return;
    // Nothing is sent here, because FixedUpdate passes this value on together with the random
    // part.
    StoreSetting(m_ExternalAcceleration, value);
}

void Cloth::SetRandomAcceleration(const Vector3f& value)
{
    if (!CheckClothVector(value, kClothLogSource, GetInstanceID()))
        return;
    StoreSetting(m_RandomAcceleration, value);
}

// --- Data set-up ---------------------------------------------------------------------------------

bool Cloth::SetupClothData(bool transformToWorld, bool renderDirectly, int tearRoom)
{
    // The counts and maps of the previous set-up are dropped before the first check, so each
    // failing return leaves the particle, vertex and index counts at zero.
    m_RenderDirectly = renderDirectly;
    m_ParticleCount = 0;
    m_OriginalParticleCount = 0;
    m_SimulatedIndexCount = 0;
    m_RenderVertexCount = 0;
    m_RenderIndexCount = 0;
    m_VertexMap.clear();
    m_TornParticleVertices.clear();
    m_SetupRenderIndices.clear();
    m_RenderCornerSources.clear();
    m_SeamVertices.clear();
    Mesh* mesh = GetMesh();
    if (mesh == nullptr)
        return false;

    const size_t vertexCount = mesh->GetVertexCount();
    const Mesh::CollisionTriangles& collision = mesh->GetCollisionTriangles();
    // The particles are the first vertices of the mesh, so particle i and mesh vertex i are the
    // same point; the code below relies on this throughout.
    const int32_t particles = mesh->GetCollisionVertexCount();
    // Stored collision data is checked against the mesh before anything is read through it.
    if (particles < 0 || size_t(particles) > vertexCount)
    {
        ClothError(Format("The cloth mesh '%s' has %d collision vertices but only %u vertices.", mesh->GetName(),
                          int(particles), unsigned(vertexCount)),
                   GetInstanceID());
        return false;
    }
    if (collision.size() % 3 != 0)
    {
        ClothError(Format("The collision triangles of the cloth mesh '%s' hold %u indices, not whole triangles.",
                          mesh->GetName(), unsigned(collision.size())),
                   GetInstanceID());
        return false;
    }
    // Collision indices address particles, so the bound is the particle count and not the larger
    // vertex count.
    for (uint32_t index : collision)
    {
        if (index >= uint32_t(particles))
        {
            ClothError(Format("A collision triangle of the cloth mesh '%s' uses vertex %u of %d collision vertices.",
                              mesh->GetName(), index, int(particles)),
                       GetInstanceID());
            return false;
        }
    }
    std::vector<int32_t> triangles;
    mesh->GetTriangles(triangles);
    // Render indices are used to look up the vertex map, which has one entry per mesh vertex. The
    // sign is tested first, as -1 would turn into a huge number in the cast.
    for (int32_t index : triangles)
    {
        if (index < 0 || size_t(index) >= vertexCount)
        {
            ClothError(Format("A triangle of the cloth mesh '%s' uses vertex %d of %u vertices.", mesh->GetName(),
                              int(index), unsigned(vertexCount)),
                       GetInstanceID());
            return false;
        }
    }

    const size_t n = size_t(particles);
    // The factor by which the buffers exceed the mesh. With 2, a cloth of 100 particles has 200
    // slots, so tearing can add up to 100 more.
    const size_t room = size_t(std::clamp(tearRoom, 1, 2));
    const size_t indexCount = collision.size();
    const dynamic_array<Vector3f>& vertices = mesh->GetVertices();

    // Every render vertex past the particles maps to its nearest particle (the lowest on a tie).
    if (n > 0)
    {
        m_VertexMap.resize(vertexCount);
        for (size_t i = 0; i < vertexCount; i++)
        {
            if (i < n)
            {
                m_VertexMap[i] = uint32_t(i);
                continue;
            }
            // Tries every particle for every extra vertex: 1000 vertices over 800 particles take
            // 200 * 800 = 160000 distances. The strict comparison below is what keeps the lowest
            // index on a tie.
            size_t best = 0;
            float bestDistance = std::numeric_limits<float>::infinity();
            for (size_t j = 0; j < n; j++)
            {
                const float distance = SqrMagnitude(vertices[i] - vertices[j]);
                if (distance < bestDistance)
                {
                    bestDistance = distance;
                    best = j;
                }
            }
            m_VertexMap[i] = uint32_t(best);
        }
    }

    if (!renderDirectly)
    {
        // If each extra vertex has the same UVs and colour as its particle, the particles can be
        // drawn in its place and the map is dropped. A single difference keeps it. With no extra
        // vertices the loop does not run and the map goes as well.
        bool shared = true;
        for (size_t i = n; i < vertexCount && shared; i++)
        {
            const size_t j = m_VertexMap[i];
            if (HasChannel(mesh->GetUV(), vertexCount) && !(mesh->GetUV()[i] == mesh->GetUV()[j]))
                shared = false;
            else if (HasChannel(mesh->GetUV1(), vertexCount) && !(mesh->GetUV1()[i] == mesh->GetUV1()[j]))
                shared = false;
            else if (HasChannel(mesh->GetColors(), vertexCount) && !SameColour(mesh->GetColors()[i], mesh->GetColors()[j]))
                shared = false;
        }
        if (shared)
            m_VertexMap.clear();
    }

    m_ParticleCount = int(n);
    // Stays fixed while m_ParticleCount grows, so any particle at or above this number came from a
    // tear.
    m_OriginalParticleCount = int(n);
    m_SimulatedIndexCount = int(indexCount);
    // Holds at least as many entries as the SDK's vertex counter says, which is zero after
    // Cleanup.
    m_SimulatedPositions.assign(std::max(n * room, size_t(m_SimulatedVertexCounter)), Vector3f(0.0f, 0.0f, 0.0f));
    m_SimulatedNormals.assign(m_SimulatedPositions.size(), Vector3f(0.0f, 0.0f, 0.0f));
    m_SimulatedIndices.assign(room * indexCount, 0);
    // Parents matter only when tearing has room. An empty array makes FillClothDescriptor leave
    // out the parent buffer.
    m_ParentIndices.assign(room >= 2 ? m_SimulatedPositions.size() : 0, 0);
    m_ParentIndexCounter = 0;

    if (!IsMapped())
    {
        // Without a map the simulated arrays are drawn themselves, so the separate render arrays
        // are not needed.
        m_MappedPositions.clear();
        m_MappedNormals.clear();
        m_RenderIndices.clear();
        m_RenderVertexCount = int(n);
        m_RenderIndexCount = int(indexCount);
    }
    else
    {
        // The mesh's own triangles come first and the free space for added indices follows: 300
        // render and 240 collision indices with room 2 give 540 entries.
        m_RenderIndices.assign(triangles.size() + (room - 1) * indexCount, 0);
        std::copy(triangles.begin(), triangles.end(), m_RenderIndices.begin());
        // Torn particles on a seam need a render vertex for each side: room for a copy of every
        // render vertex rather than of every particle.
        m_MappedPositions.assign(room * vertexCount, Vector3f(0.0f, 0.0f, 0.0f));
        m_MappedNormals.assign(m_MappedPositions.size(), Vector3f(0.0f, 0.0f, 0.0f));
        m_RenderVertexCount = int(vertexCount);
        m_RenderIndexCount = int(triangles.size());
        if (room >= 2)
        {
            // FollowTornCorners starts from these untouched indices each time, since
            // m_RenderIndices is overwritten as the cloth tears.
            m_SetupRenderIndices.assign(triangles.begin(), triangles.end());
            m_RenderCornerSources = MatchRenderCorners(triangles, collision, m_VertexMap);
        }
    }

    // Copying the first n vertices stays in range because the particle count was checked against
    // the vertex count above.
    std::copy(vertices.begin(), vertices.begin() + n, m_SimulatedPositions.begin());
    // Missing normals are reported, but the set-up carries on with zero normals.
    if (HasChannel(mesh->GetNormals(), vertexCount))
        std::copy(mesh->GetNormals().begin(), mesh->GetNormals().begin() + n, m_SimulatedNormals.begin());
    else if (n > 0)
        ClothError("Cloth simulation requires normals!", GetInstanceID());
    std::copy(collision.begin(), collision.end(), m_SimulatedIndices.begin());

    if (!renderDirectly)
    {
        // The channels are as long as the render positions, so a vertex added by a tear has a slot
        // in each channel present.
        const size_t length = GetRenderPositions().size();
        const size_t count = size_t(m_RenderVertexCount);
        CopyRenderChannel(m_RenderUV, mesh->GetUV(), vertexCount, length, count);
        CopyRenderChannel(m_RenderUV1, mesh->GetUV1(), vertexCount, length, count);
        CopyRenderChannel(m_RenderColors, mesh->GetColors(), vertexCount, length, count);
        CopyRenderChannel(m_RenderTangents, mesh->GetTangents(), vertexCount, length, count);
    }
    else
    {
        // Left empty, these channels are skipped by the copying in AddTornParticles.
        m_RenderUV.clear();
        m_RenderUV1.clear();
        m_RenderColors.clear();
        m_RenderTangents.clear();
    }

    if (transformToWorld)
    {
        GameObject* gameObject = GetGameObjectPtr();
        Transform* transform = gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
        if (transform != nullptr)
        {
            // Normals use the matrix without scale, which keeps their length. This has to happen
            // before FillClothDescriptor, which cooks these same positions.
            const Matrix4x4f toWorld = transform->GetLocalToWorldMatrix();
            const Matrix4x4f rotation = transform->GetLocalToWorldMatrixNoScale();
            for (size_t i = 0; i < n; i++)
            {
                m_SimulatedPositions[i] = toWorld.MultiplyPoint3(m_SimulatedPositions[i]);
                m_SimulatedNormals[i] = rotation.MultiplyVector3(m_SimulatedNormals[i]);
            }
        }
    }
    return true;
}

bool Cloth::FillClothDescriptor(NxClothDesc& desc, bool tearable)
{
    // The SDK receives raw addresses of the member arrays and counters, not copies. Resizing a
    // vector under a live cloth would leave it writing to freed memory; the maximum values tell it
    // how much room there is.
    NxMeshData& data = desc.meshData;
    data.verticesPosBegin = m_SimulatedPositions.data();
    data.verticesNormalBegin = m_SimulatedNormals.data();
    data.verticesPosByteStride = sizeof(Vector3f);
    data.verticesNormalByteStride = sizeof(Vector3f);
    data.maxVertices = NxU32(m_SimulatedPositions.size());
    data.numVerticesPtr = &m_SimulatedVertexCounter;
    data.indicesBegin = m_SimulatedIndices.data();
    data.indicesByteStride = sizeof(uint32_t);
    data.maxIndices = NxU32(m_SimulatedIndices.size());
    data.numIndicesPtr = &m_SimulatedIndexCounter;
    // The index arrays hold 32-bit values, so the 16-bit flag must be off.
    data.flags &= ~NxU32(NX_MDF_16_BIT_INDICES);
    if (!m_ParentIndices.empty())
    {
        data.parentIndicesBegin = m_ParentIndices.data();
        data.parentIndicesByteStride = sizeof(uint32_t);
        data.maxParentIndices = NxU32(m_ParentIndices.size());
        data.numParentIndicesPtr = &m_ParentIndexCounter;
    }

    GameObject* gameObject = GetGameObjectPtr();
    desc.collisionGroup = NxCollisionGroup(gameObject != nullptr ? gameObject->GetLayer() : 0);

    // Cooking: the particles and the collision triangles.
    desc.clothMesh = nullptr;
    Mesh* mesh = GetMesh();
    NxPhysicsSDK* sdk = GetPhysicsSDK();
    if (mesh != nullptr && sdk != nullptr)
    {
        NxClothMeshDesc meshDesc;
        // Only the real particles are cooked; the position buffer may be twice as long to leave
        // room for tears.
        meshDesc.numVertices = NxU32(m_ParticleCount);
        meshDesc.numTriangles = NxU32(m_SimulatedIndexCount / 3);
        meshDesc.pointStrideBytes = sizeof(Vector3f);
        meshDesc.triangleStrideBytes = 3 * sizeof(uint32_t);
        meshDesc.points = m_SimulatedPositions.data();
        meshDesc.triangles = mesh->GetCollisionTriangles().data();
        // Tearing has to be chosen at cooking time, as it is a property of the cloth mesh.
        meshDesc.flags = tearable ? NxU32(NX_CLOTH_MESH_TEARABLE) : 0;
        CookingMemoryStream stream;
        if (NxCookClothMesh(meshDesc, stream))
            desc.clothMesh = sdk->createClothMesh(stream);
        else
            ClothError("Failed cooking cloth", GetInstanceID());
    }

    desc.bendingStiffness = m_BendingStiffness;
    desc.stretchingStiffness = m_StretchingStiffness;
    desc.dampingCoefficient = m_Damping;
    desc.thickness = m_Thickness;
    desc.selfCollisionThickness = m_Thickness;
    desc.userData = this;
    // Zero stiffness or damping turns the flag off, matching the setters, so a new cloth and an
    // edited one behave alike.
    desc.flags = m_BendingStiffness > 0.0f ? (desc.flags | kFlagBending) : (desc.flags & ~NxU32(kFlagBending));
    desc.flags = m_Damping > 0.0f ? (desc.flags | kFlagDamping) : (desc.flags & ~NxU32(kFlagDamping));
    desc.flags = m_UseGravity ? (desc.flags | kFlagGravity) : (desc.flags & ~NxU32(kFlagGravity));
    desc.flags = m_SelfCollision ? (desc.flags | kFlagSelfCollision) : (desc.flags & ~NxU32(kFlagSelfCollision));
    // On success the caller holds a cooked mesh that CreateClothInScene should take over, for that
    // method releases it if creation fails.
    return desc.clothMesh != nullptr;
}

bool Cloth::CreateClothInScene(NxScene& scene, NxClothDesc& desc)
{
    m_Cloth = scene.createCloth(desc);
    if (m_Cloth == nullptr)
    {
        // Cleanup finds the cloth mesh through the cloth, so with no cloth the mesh has to be
        // released here or it would leak.
        if (desc.clothMesh != nullptr && GetPhysicsSDK() != nullptr)
            GetPhysicsSDK()->releaseClothMesh(*desc.clothMesh);
        desc.clothMesh = nullptr;
        return false;
    }
    // Remembered so that Cleanup gives the cloth back to the scene that made it.
    m_ClothScene = &scene;
    ApplyPause();
    return true;
}

// --- Render data ---------------------------------------------------------------------------------

void Cloth::AddTornParticles()
{
    // The SDK's counter is capped at the buffer size before it is used as a bound.
    const uint32_t counter = std::min<uint32_t>(m_SimulatedVertexCounter, uint32_t(m_SimulatedPositions.size()));
    if (counter <= uint32_t(m_ParticleCount))
        return;
    const bool mapped = IsMapped();
    const size_t capacity = GetRenderPositions().size();
    // Starting at the known particle count handles each torn particle once. With 100 particles and
    // 120 render vertices, the first one is particle 100 and takes render vertex 120.
    for (uint32_t particle = uint32_t(m_ParticleCount); particle < counter; particle++)
    {
        const size_t vertex = size_t(m_RenderVertexCount);
        // A render vertex for every new particle while there is room; the buffers never grow.
        if (vertex >= capacity)
            break;
        // The render vertex of the particle this one was split from supplies its channels.
        uint32_t parent = particle < m_ParentIndices.size() && particle < m_ParentIndexCounter ? m_ParentIndices[particle]
                                                                                                : particle;
        size_t parentVertex = vertex;
        // A parent must have a lower number than its child. Otherwise the parent vertex stays the
        // new vertex itself and the copies below change nothing.
        if (parent < particle)
        {
            // Without a map, and for original particles, vertex and particle numbers agree; the
            // vertex of a torn parent has to be looked up.
            if (!mapped || parent < uint32_t(m_OriginalParticleCount))
                parentVertex = parent;
            else if (parent - m_OriginalParticleCount < m_TornParticleVertices.size())
                parentVertex = m_TornParticleVertices[parent - m_OriginalParticleCount];
        }
        if (mapped)
        {
            // The map grows with every render vertex added, so its size stays equal to the render
            // vertex count. Entry k of the torn list belongs to particle m_OriginalParticleCount +
            // k.
            m_VertexMap.push_back(particle);
            m_TornParticleVertices.push_back(uint32_t(vertex));
        }
        auto copy = [&](auto& channel) {
            if (vertex < channel.size() && parentVertex < channel.size())
                channel[vertex] = channel[parentVertex];
        };
        copy(m_RenderUV);
        copy(m_RenderUV1);
        copy(m_RenderColors);
        copy(m_RenderTangents);
        m_RenderVertexCount++;
        // Advanced inside the loop, so stopping for lack of room leaves the count at the last
        // particle that really has a vertex.
        m_ParticleCount = int(particle + 1);
    }
}

// Answers which render vertex a torn corner uses, given the particle and the vertex whose UVs,
// colours and tangents it must show. A tear on a texture seam thus gets one vertex for each side.
uint32_t Cloth::RenderVertexOfTornParticle(uint32_t particle, uint32_t channelsOf)
{
    // Packs both numbers into one sortable key, with the particle in the upper 32 bits: particle 5
    // and vertex 7 give 5 * 2^32 + 7.
    const uint64_t key = (uint64_t(particle) << 32) | channelsOf;
    const auto found = std::lower_bound(m_SeamVertices.begin(), m_SeamVertices.end(), std::make_pair(key, uint32_t(0)));
    if (found != m_SeamVertices.end() && found->first == key)
        return found->second;

    const size_t torn = particle - uint32_t(m_OriginalParticleCount);
    const uint32_t tornVertex = torn < m_TornParticleVertices.size() ? m_TornParticleVertices[torn] : channelsOf;
    auto sameChannels = [&](uint32_t a, uint32_t b) {
        auto same = [&](const auto& channel, auto equal) {
            // A channel that is absent cannot differ, so it counts as equal.
            return channel.empty() || (a < channel.size() && b < channel.size() && equal(channel[a], channel[b]));
        };
        auto equal = [](const auto& x, const auto& y) { return x == y; };
        return same(m_RenderUV, equal) && same(m_RenderUV1, equal) && same(m_RenderTangents, equal) &&
               same(m_RenderColors, SameColour);
    };
    uint32_t vertex = tornVertex;
    const size_t next = size_t(m_RenderVertexCount);
    // The particle's own vertex is reused when its channels fit. If they differ but the buffers
    // are full, it is used all the same: the position is right but the channels come from the
    // other side.
    if (!sameChannels(tornVertex, channelsOf) && next < m_MappedPositions.size())
    {
        vertex = uint32_t(next);
        auto copy = [&](auto& channel) {
            if (next < channel.size() && channelsOf < channel.size())
                channel[next] = channel[channelsOf];
        };
        copy(m_RenderUV);
        copy(m_RenderUV1);
        copy(m_RenderColors);
        copy(m_RenderTangents);
        m_VertexMap.push_back(particle);
        m_RenderVertexCount++;
    }
    // Inserted in sorted position, since the search above needs the order. The answer is kept even
    // when no new vertex was made, so corners asking for the same pair get the same vertex.
    m_SeamVertices.insert(std::lower_bound(m_SeamVertices.begin(), m_SeamVertices.end(), std::make_pair(key, uint32_t(0))),
                          {key, vertex});
    return vertex;
}

// Moves the corners of the mesh's own triangles onto torn particles, by looking up which particle
// the simulation now uses at the matching collision corner.
void Cloth::FollowTornCorners()
{
    const size_t corners = std::min(m_RenderCornerSources.size(), m_RenderIndices.size());
    for (size_t r = 0; r < corners; r++)
    {
        const uint32_t source = m_RenderCornerSources[r];
        if (source == kNoCornerSource || source >= m_SimulatedIndices.size())
            continue;
        const uint32_t setupVertex = m_SetupRenderIndices[r];
        const uint32_t particle = m_SimulatedIndices[source];
        // With 100 original particles, a corner at vertex 110 mapped to particle 10 keeps vertex
        // 110 while the simulation says 10. Once it says 100, the corner gets the vertex made for
        // particle 100 with the channels of 110.
        if (particle == m_VertexMap[setupVertex] || particle < uint32_t(m_OriginalParticleCount) ||
            particle >= uint32_t(m_ParticleCount))
            m_RenderIndices[r] = setupVertex;
        else
            m_RenderIndices[r] = RenderVertexOfTornParticle(particle, setupVertex);
    }
}

void Cloth::UpdateRenderData()
{
    // Corners need another look only when particles were added, so the count is compared before
    // and after.
    const int particlesBefore = m_ParticleCount;
    AddTornParticles();
    if (IsMapped() && m_ParticleCount != particlesBefore)
        FollowTornCorners();
    const uint32_t indexCounter = std::min<uint32_t>(m_SimulatedIndexCounter, uint32_t(m_SimulatedIndices.size()));
    if (!IsMapped())
    {
        // The simulated arrays are themselves the render data here, so taking over the larger
        // index count is all there is to do.
        if (indexCounter > uint32_t(m_SimulatedIndexCount))
        {
            m_SimulatedIndexCount = int(indexCounter);
            m_RenderIndexCount = int(indexCounter);
        }
        return;
    }

    // Indices that tearing added refer to particles: a torn particle's render vertex stands in.
    for (uint32_t i = uint32_t(m_SimulatedIndexCount); i < indexCounter; i++)
    {
        if (size_t(m_RenderIndexCount) >= m_RenderIndices.size())
            break;
        const uint32_t particle = m_SimulatedIndices[i];
        // An original particle has the same number as its mesh vertex, so its index can be used
        // unchanged.
        uint32_t vertex = particle;
        if (particle >= uint32_t(m_OriginalParticleCount))
        {
            const size_t torn = particle - uint32_t(m_OriginalParticleCount);
            vertex = torn < m_TornParticleVertices.size() ? m_TornParticleVertices[torn] : 0;
        }
        m_RenderIndices[size_t(m_RenderIndexCount++)] = vertex;
    }
    // Moves past every index seen, including those that found no room, so none is appended twice
    // on a later call.
    m_SimulatedIndexCount = std::max(m_SimulatedIndexCount, int(indexCounter));

    // Comes last so that vertices added above receive their positions in the same call. Several
    // render vertices may read the same particle, which keeps the two sides of a seam together.
    const size_t count = std::min({size_t(m_RenderVertexCount), m_VertexMap.size(), m_MappedPositions.size()});
    for (size_t i = 0; i < count; i++)
    {
        const uint32_t particle = m_VertexMap[i];
        if (particle >= m_SimulatedPositions.size())
            continue;
        m_MappedPositions[i] = m_SimulatedPositions[particle];
        m_MappedNormals[i] = m_SimulatedNormals[particle];
    }
}
