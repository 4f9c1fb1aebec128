#include "Platform/PhysicsSDK/NxCloth.h"

#include <cmath>

#include "Platform/PhysicsSDK/NxClothInternal.h"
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
}

NxCloth::~NxCloth() = default;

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

void NxCloth::setMeshData(const NxMeshData&) {}
NxMeshData NxCloth::getMeshData() const { return m_State->meshData; }
NxU32 NxCloth::getNumberOfParticles() const { return static_cast<NxU32>(m_State->positions.size()); }
void NxCloth::setPositions(const void*, NxU32) {}
void NxCloth::getPositions(void*, NxU32) const {}
void NxCloth::setVelocities(const void*, NxU32) {}
void NxCloth::getVelocities(void*, NxU32) const {}
NxBounds3 NxCloth::getWorldBounds() const { return NxBounds3(); }
void NxCloth::setConstrainPositions(const void*, NxU32) {}
void NxCloth::setConstrainNormals(const void*, NxU32) {}
void NxCloth::setConstrainCoefficients(const NxClothConstrainCoefficients*, NxU32) {}
void NxCloth::attachToShape(const NxShape*, NxU32) {}
void NxCloth::detachFromShape(const NxShape*) {}
void NxCloth::attachVertexToShape(NxU32, const NxShape*, const NxVec3&, NxU32) {}
void NxCloth::attachVertexToGlobalPosition(NxU32, const NxVec3&) {}
void NxCloth::freeVertex(NxU32) {}
bool NxCloth::isVertexAttached(NxU32) const { return false; }
void NxCloth::addDirectedForceAtPos(const NxVec3&, const NxVec3&, NxReal, NxForceMode) {}
void NxCloth::addForceAtVertex(const NxVec3&, NxU32, NxForceMode) {}
bool NxCloth::isSleeping() const { return m_State->asleep; }
void NxCloth::wakeUp(NxReal) {}
void NxCloth::putToSleep() {}

// ---------------------------------------------------------------------------------------------
// Scene side

NxCloth* NxScene::createCloth(const NxClothDesc& desc)
{
    if (!desc.isValid())
        report(NXE_INVALID_PARAMETER, "NxScene::createCloth: invalid cloth description");
    return nullptr;
}

void NxScene::releaseCloth(NxCloth& cloth)
{
    for (auto it = m_Cloths.begin(); it != m_Cloths.end(); ++it)
        if (*it == &cloth)
        {
            m_Cloths.erase(it);
            delete &cloth;
            return;
        }
    report(NXE_INVALID_OPERATION, "NxScene::releaseCloth: not a cloth of this scene");
}

void NxStepCloths(NxScene&, NxReal) {}
void NxWriteClothResults(NxScene&) {}
void NxClothsForgetShape(NxScene&, const NxShape&) {}
