#include "Platform/PhysicsSDK/NxCloth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/PhysicsSDK/NxClothInternal.h"
#include "Platform/PhysicsSDK/NxInternal.h"
#include "Platform/PhysicsSDK/NxPhysicsSDK.h"
#include "Platform/PhysicsSDK/NxScene.h"

// ---------------------------------------------------------------------------------------------
// Descriptions

void NxMeshData::setToDefault()
{
    verticesPosBegin = nullptr;
    verticesNormalBegin = nullptr;
    verticesPosByteStride = 0;
    verticesNormalByteStride = 0;
    maxVertices = 0;
    numVerticesPtr = nullptr;
    indicesBegin = nullptr;
    indicesByteStride = 0;
    maxIndices = 0;
    numIndicesPtr = nullptr;
    parentIndicesBegin = nullptr;
    parentIndicesByteStride = 0;
    maxParentIndices = 0;
    numParentIndicesPtr = nullptr;
    dirtyBufferFlagsPtr = nullptr;
    flags = 0;
    name = nullptr;
}

bool NxMeshData::isValid() const
{
    const NxU32 indexSize = (flags & NX_MDF_16_BIT_INDICES) ? 2 : 4;
    return (verticesPosBegin == nullptr || verticesPosByteStride >= sizeof(NxVec3)) &&
           (verticesNormalBegin == nullptr || verticesNormalByteStride >= sizeof(NxVec3)) &&
           (indicesBegin == nullptr || indicesByteStride >= indexSize) &&
           (parentIndicesBegin == nullptr || parentIndicesByteStride >= sizeof(NxU32));
}

void NxClothDesc::setToDefault()
{
    clothMesh = nullptr;
    globalPose.id();
    thickness = 0.01f;
    selfCollisionThickness = 0;
    density = 1;
    bendingStiffness = 1;
    stretchingStiffness = 1;
    hardStretchLimitationFactor = 1;
    dampingCoefficient = 0.5f;
    friction = 0.5f;
    pressure = 1;
    tearFactor = 1.5f;
    collisionResponseCoefficient = 0.2f;
    attachmentResponseCoefficient = 0.2f;
    attachmentTearFactor = 1.5f;
    toFluidResponseCoefficient = 1;
    fromFluidResponseCoefficient = 1;
    minAdhereVelocity = 1;
    solverIterations = 5;
    externalAcceleration.zero();
    windAcceleration.zero();
    wakeUpCounter = 20.0f * 0.02f;
    sleepLinearVelocity = -1;
    meshData.setToDefault();
    collisionGroup = 0;
    validBounds.setEmpty();
    relativeGridSpacing = 0.25f;
    flags = NX_CLF_GRAVITY;
    userData = nullptr;
    name = nullptr;
}

namespace
{
bool InRange(NxReal value, NxReal low, NxReal high)
{
    return std::isfinite(value) && value >= low && value <= high;
}
bool AtLeast(NxReal value, NxReal low)
{
    return std::isfinite(value) && value >= low;
}
}

bool NxClothDesc::isValid() const
{
    return clothMesh != nullptr && globalPose.t.isFinite() && globalPose.M.isRotation(1e-3f) && AtLeast(thickness, 0) &&
           AtLeast(selfCollisionThickness, 0) && std::isfinite(density) && density > 0 &&
           InRange(bendingStiffness, 0, 1) && std::isfinite(stretchingStiffness) && stretchingStiffness > 0 &&
           stretchingStiffness <= 1 && AtLeast(hardStretchLimitationFactor, 1) && InRange(dampingCoefficient, 0, 1) &&
           InRange(friction, 0, 1) && AtLeast(pressure, 0) && AtLeast(tearFactor, 1) &&
           AtLeast(collisionResponseCoefficient, 0) && InRange(attachmentResponseCoefficient, 0, 1) &&
           AtLeast(attachmentTearFactor, 1) && solverIterations >= 1 && solverIterations <= 255 &&
           externalAcceleration.isFinite() && windAcceleration.isFinite() && std::isfinite(wakeUpCounter) &&
           wakeUpCounter >= 0 && std::isfinite(sleepLinearVelocity) && collisionGroup < NX_NUM_COLLISION_GROUPS &&
           (flags & NX_CLF_HARDWARE) == 0 && meshData.isValid();
}

// ---------------------------------------------------------------------------------------------
// Cloth

NxCloth::NxCloth(NxScene& scene, const NxClothDesc& desc)
    : userData(desc.userData), name(desc.name), m_Scene(&scene), m_Mesh(desc.clothMesh), m_State(new NxClothState())
{
    NxClothState& s = *m_State;
    s.thickness = desc.thickness;
    s.selfCollisionThickness = desc.selfCollisionThickness;
    s.density = desc.density;
    s.bendingStiffness = desc.bendingStiffness;
    s.stretchingStiffness = desc.stretchingStiffness;
    s.dampingCoefficient = desc.dampingCoefficient;
    s.friction = desc.friction;
    s.pressure = desc.pressure;
    s.tearFactor = desc.tearFactor;
    s.collisionResponse = desc.collisionResponseCoefficient;
    s.attachmentResponse = desc.attachmentResponseCoefficient;
    s.attachmentTearFactor = desc.attachmentTearFactor;
    s.solverIterations = desc.solverIterations;
    s.externalAcceleration = desc.externalAcceleration;
    s.windAcceleration = desc.windAcceleration;
    s.sleepLinearVelocity = desc.sleepLinearVelocity;
    s.wakeUpCounterReset = desc.wakeUpCounter > 0 ? desc.wakeUpCounter : 20.0f * 0.02f;
    s.wakeCounter = desc.wakeUpCounter;
    s.asleep = desc.wakeUpCounter <= 0;
    s.sleptByOwner = s.asleep;
    s.flags = desc.flags;
    s.group = desc.collisionGroup;
    s.meshData = desc.meshData;

    const NxClothMesh& mesh = *m_Mesh;
    const NxU32 n = mesh.getNbVertices();
    s.positions.resize(n);
    for (NxU32 i = 0; i < n; ++i)
        s.positions[i] = desc.globalPose * mesh.m_Points[i];
    s.restPositions = s.positions;
    s.velocities.assign(n, NxVec3());
    s.normals.assign(n, NxVec3());
    s.pendingAcceleration.assign(n, NxVec3());
    s.parents.resize(n);
    for (NxU32 i = 0; i < n; ++i)
        s.parents[i] = i;
    s.tearable.assign(n, 1);
    if (!mesh.m_VertexFlags.empty())
        for (NxU32 i = 0; i < n; ++i)
            s.tearable[i] = (mesh.m_VertexFlags[i] & NX_CLOTH_VERTEX_TEARABLE) != 0;
    s.explicitMasses = !mesh.m_Masses.empty();
    if (s.explicitMasses)
        s.masses = mesh.m_Masses;
    s.triangles = mesh.m_Triangles;
    s.capacity = mesh.isTearable() ? std::min(NxClothBufferLimit(s.meshData), static_cast<NxU32>(s.triangles.size()))
                                   : n;
    NxClothBuildTopology(s);
    NxClothUpdateMasses(s);
    NxClothUpdateNormals(s);
    ++m_Mesh->m_ReferenceCount;
}

NxCloth::~NxCloth()
{
    --m_Mesh->m_ReferenceCount;
}

void NxCloth::report(NxErrorCode code, const char* message) const
{
    m_Scene->getPhysicsSDK().report(code, message, __FILE__, __LINE__);
}

#define NX_CLOTH_COEFFICIENT(Setter, Getter, member, valid)                                                            \
    void NxCloth::Setter(NxReal value)                                                                                 \
    {                                                                                                                  \
        if (!(valid))                                                                                                  \
        {                                                                                                              \
            report(NXE_INVALID_PARAMETER, "NxCloth::" #Setter ": value out of range");                               \
            return;                                                                                                    \
        }                                                                                                              \
        m_State->member = value;                                                                                       \
    }                                                                                                                  \
    NxReal NxCloth::Getter() const { return m_State->member; }

NX_CLOTH_COEFFICIENT(setBendingStiffness, getBendingStiffness, bendingStiffness, InRange(value, 0, 1))
NX_CLOTH_COEFFICIENT(setStretchingStiffness, getStretchingStiffness, stretchingStiffness,
                     InRange(value, 0, 1) && value > 0)
NX_CLOTH_COEFFICIENT(setDampingCoefficient, getDampingCoefficient, dampingCoefficient, InRange(value, 0, 1))
NX_CLOTH_COEFFICIENT(setFriction, getFriction, friction, InRange(value, 0, 1))
NX_CLOTH_COEFFICIENT(setPressure, getPressure, pressure, AtLeast(value, 0))
NX_CLOTH_COEFFICIENT(setTearFactor, getTearFactor, tearFactor, AtLeast(value, 1))
NX_CLOTH_COEFFICIENT(setAttachmentTearFactor, getAttachmentTearFactor, attachmentTearFactor, AtLeast(value, 1))
NX_CLOTH_COEFFICIENT(setThickness, getThickness, thickness, AtLeast(value, 0))
NX_CLOTH_COEFFICIENT(setSelfCollisionThickness, getSelfCollisionThickness, selfCollisionThickness, AtLeast(value, 0))
NX_CLOTH_COEFFICIENT(setCollisionResponseCoefficient, getCollisionResponseCoefficient, collisionResponse,
                     AtLeast(value, 0))
NX_CLOTH_COEFFICIENT(setAttachmentResponseCoefficient, getAttachmentResponseCoefficient, attachmentResponse,
                     InRange(value, 0, 1))
NX_CLOTH_COEFFICIENT(setSleepLinearVelocity, getSleepLinearVelocity, sleepLinearVelocity, std::isfinite(value))
#undef NX_CLOTH_COEFFICIENT

NxReal NxCloth::getDensity() const { return m_State->density; }

void NxCloth::setSolverIterations(NxU32 iterations)
{
    if (iterations < 1 || iterations > 255)
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::setSolverIterations: 1..255 iterations");
        return;
    }
    m_State->solverIterations = iterations;
}
NxU32 NxCloth::getSolverIterations() const { return m_State->solverIterations; }

void NxCloth::setExternalAcceleration(const NxVec3& acceleration)
{
    if (!acceleration.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::setExternalAcceleration: not finite");
        return;
    }
    m_State->externalAcceleration = acceleration;
}
NxVec3 NxCloth::getExternalAcceleration() const { return m_State->externalAcceleration; }

void NxCloth::setWindAcceleration(const NxVec3& acceleration)
{
    if (!acceleration.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::setWindAcceleration: not finite");
        return;
    }
    m_State->windAcceleration = acceleration;
}
NxVec3 NxCloth::getWindAcceleration() const { return m_State->windAcceleration; }

void NxCloth::setGroup(NxCollisionGroup group)
{
    if (group >= NX_NUM_COLLISION_GROUPS)
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::setGroup: groups are 0..31");
        return;
    }
    m_State->group = group;
}
NxCollisionGroup NxCloth::getGroup() const { return m_State->group; }

void NxCloth::setFlags(NxU32 flags)
{
    if ((flags & NX_CLF_HARDWARE) != 0)
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::setFlags: there is no hardware cloth");
        flags &= ~NxU32(NX_CLF_HARDWARE);
    }
    if ((flags & NX_CLF_TEARABLE) != 0 && !m_Mesh->isTearable())
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::setFlags: the cloth mesh was not cooked tearable");
        flags &= ~NxU32(NX_CLF_TEARABLE);
    }
    m_State->flags = flags;
}
NxU32 NxCloth::getFlags() const { return m_State->flags; }

namespace
{
NxVec3 ReadVec(const void* base, NxU32 stride, NxU32 i)
{
    NxReal v[3];
    std::memcpy(v, NxElementAt(base, stride, i), sizeof(v));
    return NxVec3(v[0], v[1], v[2]);
}
void WriteVec(void* base, NxU32 stride, NxU32 i, const NxVec3& v)
{
    std::memcpy(NxElementAt(base, stride, i), v.get(), sizeof(NxReal) * 3);
}
// Reads count vectors; false when one is not finite (then out holds garbage).
bool ReadVectors(const void* buffer, NxU32 stride, size_t count, std::vector<NxVec3>& out)
{
    out.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        out[i] = ReadVec(buffer, stride, NxU32(i));
        if (!out[i].isFinite())
            return false;
    }
    return true;
}
}

NxU32 NxClothBufferLimit(const NxMeshData& data)
{
    NxU32 limit = 0xFFFFFFFFu;
    if (data.verticesPosBegin != nullptr || data.verticesNormalBegin != nullptr)
        limit = std::min(limit, data.maxVertices);
    if (data.parentIndicesBegin != nullptr)
        limit = std::min(limit, data.maxParentIndices);
    // Particle indices must fit the index buffer's width.
    if (data.indicesBegin != nullptr && (data.flags & NX_MDF_16_BIT_INDICES) != 0)
        limit = std::min(limit, NxU32(0x10000));
    return limit;
}

bool NxClothBuffersHold(const NxMeshData& data, NxU32 particles, NxU32 indices)
{
    return data.isValid() && particles <= NxClothBufferLimit(data) &&
           (data.indicesBegin == nullptr || indices <= data.maxIndices);
}

void NxCloth::setMeshData(const NxMeshData& meshData)
{
    NxClothState& s = *m_State;
    const NxU32 particles = getNumberOfParticles();
    if (!NxClothBuffersHold(meshData, particles, static_cast<NxU32>(s.triangles.size())))
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::setMeshData: invalid buffers, or too small for the cloth");
        return;
    }
    s.meshData = meshData;
    if (m_Mesh->isTearable())
        s.capacity = std::max(particles, std::min(NxClothBufferLimit(meshData), static_cast<NxU32>(s.triangles.size())));
}

NxMeshData NxCloth::getMeshData() const { return m_State->meshData; }

NxU32 NxCloth::getNumberOfParticles() const { return static_cast<NxU32>(m_State->positions.size()); }

void NxCloth::setPositions(const void* buffer, NxU32 byteStride)
{
    std::vector<NxVec3> values;
    if (buffer == nullptr || byteStride < sizeof(NxVec3) ||
        !ReadVectors(buffer, byteStride, m_State->positions.size(), values))
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::setPositions: no buffer, a short stride or a value not finite");
        return;
    }
    m_State->positions = values;
}

void NxCloth::getPositions(void* buffer, NxU32 byteStride) const
{
    if (buffer == nullptr || byteStride < sizeof(NxVec3))
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::getPositions: no buffer or a short stride");
        return;
    }
    for (size_t i = 0; i < m_State->positions.size(); ++i)
        WriteVec(buffer, byteStride, NxU32(i), m_State->positions[i]);
}

void NxCloth::setVelocities(const void* buffer, NxU32 byteStride)
{
    std::vector<NxVec3> values;
    if (buffer == nullptr || byteStride < sizeof(NxVec3) ||
        !ReadVectors(buffer, byteStride, m_State->velocities.size(), values))
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::setVelocities: no buffer, a short stride or a value not finite");
        return;
    }
    m_State->velocities = values;
}

void NxCloth::getVelocities(void* buffer, NxU32 byteStride) const
{
    if (buffer == nullptr || byteStride < sizeof(NxVec3))
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::getVelocities: no buffer or a short stride");
        return;
    }
    for (size_t i = 0; i < m_State->velocities.size(); ++i)
        WriteVec(buffer, byteStride, NxU32(i), m_State->velocities[i]);
}

NxBounds3 NxCloth::getWorldBounds() const
{
    NxBounds3 bounds;
    for (const NxVec3& p : m_State->positions)
        bounds.include(p);
    return bounds;
}

void NxCloth::setConstrainPositions(const void* buffer, NxU32 byteStride)
{
    NxClothState& s = *m_State;
    std::vector<NxVec3> values;
    if (buffer == nullptr || byteStride < sizeof(NxVec3) || !ReadVectors(buffer, byteStride, s.positions.size(), values))
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::setConstrainPositions: no buffer, a short stride or a value not finite");
        return;
    }
    // Targets that move wake the cloth, so a skinned cloth follows its character.
    if (values != s.constrainPositions && s.asleep)
    {
        s.asleep = false;
        s.wakeCounter = s.wakeUpCounterReset;
    }
    s.constrainPositions.swap(values);
    NxClothUpdateInverseMasses(s);
}

void NxCloth::setConstrainNormals(const void* buffer, NxU32 byteStride)
{
    NxClothState& s = *m_State;
    std::vector<NxVec3> values;
    if (buffer == nullptr || byteStride < sizeof(NxVec3) || !ReadVectors(buffer, byteStride, s.positions.size(), values))
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::setConstrainNormals: no buffer, a short stride or a value not finite");
        return;
    }
    for (NxVec3& normal : values)
        normal.normalize();
    s.constrainNormals.swap(values);
}

void NxCloth::setConstrainCoefficients(const NxClothConstrainCoefficients* coefficients, NxU32 byteStride)
{
    NxClothState& s = *m_State;
    if (coefficients == nullptr || byteStride < sizeof(NxClothConstrainCoefficients))
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::setConstrainCoefficients: no buffer or a short stride");
        return;
    }
    std::vector<NxClothConstrainCoefficients> values(s.positions.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        std::memcpy(&values[i], NxElementAt(coefficients, byteStride, NxU32(i)), sizeof(NxClothConstrainCoefficients));
        const NxClothConstrainCoefficients& c = values[i];
        if (!std::isfinite(c.maxDistance) || !std::isfinite(c.maxDistanceBias) || !std::isfinite(c.collisionSphereRadius) ||
            !std::isfinite(c.collisionSphereDistance))
        {
            report(NXE_INVALID_PARAMETER, "NxCloth::setConstrainCoefficients: a value is not finite");
            return;
        }
    }
    s.coefficients.swap(values);
    NxClothUpdateInverseMasses(s);
}

bool NxCloth::checkAttachableShape(const NxShape* shape, const char* operation) const
{
    if (shape == nullptr || &shape->getActor().getScene() != m_Scene)
    {
        report(NXE_INVALID_PARAMETER, operation);
        return false;
    }
    return true;
}

void NxCloth::attachToShape(const NxShape* shape, NxU32 attachmentFlags)
{
    if (!checkAttachableShape(shape, "NxCloth::attachToShape: no shape, or a shape of another scene"))
        return;
    NxClothState& s = *m_State;
    NxClothCollider collider;
    if (!NxClothMakeCollider(const_cast<NxShape&>(*shape), getWorldBounds(), s.thickness, collider))
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::attachToShape: a cloth cannot hold on to this shape");
        return;
    }
    NxMat34 inverse;
    collider.pose.getInverseRT(inverse);
    for (NxU32 i = 0; i < s.positions.size(); ++i)
    {
        const NxVec3 at = s.positions[i];
        NxVec3 p = at, normal;
        NxReal depth = 0;
        // Inside the shape or within the thickness of its surface.
        if (!collider.bounds.contain(at) || !NxClothPushOut(collider, at, p, s.thickness * 1.001f + 1e-5f, normal, depth))
            continue;
        freeParticle(i);
        s.attachments.push_back({i, shape, inverse * s.positions[i], attachmentFlags});
    }
    NxClothUpdateInverseMasses(s);
}

void NxCloth::detachFromShape(const NxShape* shape)
{
    if (shape == nullptr)
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::detachFromShape: no shape");
        return;
    }
    NxClothForgetShape(*m_State, *shape);
    NxClothUpdateInverseMasses(*m_State);
}

void NxCloth::attachVertexToShape(NxU32 vertexId, const NxShape* shape, const NxVec3& localPos, NxU32 attachmentFlags)
{
    if (!checkAttachableShape(shape, "NxCloth::attachVertexToShape: no shape, or a shape of another scene"))
        return;
    if (vertexId >= getNumberOfParticles() || !localPos.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::attachVertexToShape: no such particle, or a position not finite");
        return;
    }
    freeParticle(vertexId);
    m_State->attachments.push_back({vertexId, shape, localPos, attachmentFlags});
    NxClothUpdateInverseMasses(*m_State);
}

void NxCloth::attachVertexToGlobalPosition(NxU32 vertexId, const NxVec3& position)
{
    if (vertexId >= getNumberOfParticles() || !position.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::attachVertexToGlobalPosition: no such particle, or a position not finite");
        return;
    }
    freeParticle(vertexId);
    m_State->attachments.push_back({vertexId, nullptr, position, 0});
    NxClothUpdateInverseMasses(*m_State);
}

void NxCloth::freeVertex(NxU32 vertexId)
{
    if (vertexId >= getNumberOfParticles())
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::freeVertex: no such particle");
        return;
    }
    freeParticle(vertexId);
    NxClothUpdateInverseMasses(*m_State);
}

void NxCloth::freeParticle(NxU32 particle)
{
    auto& list = m_State->attachments;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [particle](const NxClothAttachment& a) { return a.particle == particle; }),
               list.end());
}

bool NxCloth::isVertexAttached(NxU32 vertexId) const
{
    for (const NxClothAttachment& a : m_State->attachments)
        if (a.particle == vertexId)
            return true;
    return false;
}

namespace
{
// The velocity change a force gives a particle of the mass: over the step (false), or at once.
bool ForceEffect(NxForceMode mode, const NxVec3& force, NxReal mass, NxVec3& effect, bool& atOnce)
{
    switch (mode)
    {
    case NX_FORCE:
    case NX_SMOOTH_IMPULSE:
        effect = force / mass;
        atOnce = mode != NX_FORCE;
        return true;
    case NX_IMPULSE:
        effect = force / mass;
        atOnce = true;
        return true;
    case NX_ACCELERATION:
        effect = force;
        atOnce = false;
        return true;
    case NX_VELOCITY_CHANGE:
    case NX_SMOOTH_VELOCITY_CHANGE:
        effect = force;
        atOnce = true;
        return true;
    }
    return false;
}
}

void NxCloth::addForce(NxU32 particle, const NxVec3& force, NxForceMode mode)
{
    NxClothState& s = *m_State;
    NxVec3 effect;
    bool atOnce = false;
    ForceEffect(mode, force, s.masses[particle], effect, atOnce);
    const NxVec3 result = (atOnce ? s.velocities[particle] : s.pendingAcceleration[particle]) + effect;
    if (!result.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxCloth: a force too strong for a particle is ignored");
        return;
    }
    if (atOnce)
        s.velocities[particle] += effect;
    else
        s.pendingAcceleration[particle] += effect;
}

void NxCloth::addDirectedForceAtPos(const NxVec3& position, const NxVec3& force, NxReal radius, NxForceMode mode)
{
    NxVec3 unused;
    bool atOnce;
    if (!position.isFinite() || !force.isFinite() || !std::isfinite(radius) || radius <= 0 ||
        !ForceEffect(mode, force, 1, unused, atOnce))
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::addDirectedForceAtPos: values not finite, a radius not above 0, or an unknown mode");
        return;
    }
    NxClothState& s = *m_State;
    // The force fades linearly to nothing at the radius.
    for (NxU32 i = 0; i < s.positions.size(); ++i)
    {
        const NxReal distance = s.positions[i].distance(position);
        if (distance < radius)
            addForce(i, force * (1 - distance / radius), mode);
    }
}

void NxCloth::addForceAtVertex(const NxVec3& force, NxU32 vertexId, NxForceMode mode)
{
    NxVec3 unused;
    bool atOnce;
    if (vertexId >= getNumberOfParticles() || !force.isFinite() || !ForceEffect(mode, force, 1, unused, atOnce))
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::addForceAtVertex: no such particle, a force not finite, or an unknown mode");
        return;
    }
    addForce(vertexId, force, mode);
}

bool NxCloth::isSleeping() const { return m_State->asleep; }

void NxCloth::wakeUp(NxReal wakeCounterValue)
{
    if (!std::isfinite(wakeCounterValue))
    {
        report(NXE_INVALID_PARAMETER, "NxCloth::wakeUp: the counter is not finite");
        return;
    }
    m_State->asleep = false;
    m_State->wakeCounter = std::max(wakeCounterValue, NxReal(0));
}

void NxCloth::putToSleep()
{
    NxClothState& s = *m_State;
    s.asleep = true;
    s.sleptByOwner = true;
    s.wakeCounter = 0;
    std::fill(s.velocities.begin(), s.velocities.end(), NxVec3());
    std::fill(s.pendingAcceleration.begin(), s.pendingAcceleration.end(), NxVec3());
}

// ---------------------------------------------------------------------------------------------
// Scene side

NxCloth* NxScene::createCloth(const NxClothDesc& desc)
{
    if (!desc.isValid())
    {
        report(NXE_INVALID_PARAMETER, "NxScene::createCloth: invalid cloth description");
        return nullptr;
    }
    if (!m_SDK->hasClothMesh(desc.clothMesh))
    {
        report(NXE_INVALID_PARAMETER, "NxScene::createCloth: not a cloth mesh of this SDK");
        return nullptr;
    }
    if ((desc.flags & NX_CLF_TEARABLE) != 0 && !desc.clothMesh->isTearable())
    {
        report(NXE_INVALID_PARAMETER, "NxScene::createCloth: a tearable cloth needs a mesh cooked tearable");
        return nullptr;
    }
    if (!NxClothBuffersHold(desc.meshData, desc.clothMesh->getNbVertices(), desc.clothMesh->getNbTriangles() * 3))
    {
        report(NXE_INVALID_PARAMETER, "NxScene::createCloth: the receive buffers cannot hold the cloth");
        return nullptr;
    }
    NxCloth* cloth = new NxCloth(*this, desc);
    m_Cloths.push_back(cloth);
    return cloth;
}

void NxScene::releaseCloth(NxCloth& cloth)
{
    auto it = std::find(m_Cloths.begin(), m_Cloths.end(), &cloth);
    if (it == m_Cloths.end())
    {
        report(NXE_INVALID_OPERATION, "NxScene::releaseCloth: not a cloth of this scene");
        return;
    }
    m_Cloths.erase(it);
    delete &cloth;
}
