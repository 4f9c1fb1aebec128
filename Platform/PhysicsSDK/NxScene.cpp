#include "Platform/PhysicsSDK/NxScene.h"

#include <algorithm>
#include <cmath>

#include <btBulletCollisionCommon.h>

#include "Platform/PhysicsSDK/NxInternal.h"

// ---------------------------------------------------------------------------------------------
// Collision world

NxSceneInternals::NxSceneInternals()
    : m_Configuration(new btDefaultCollisionConfiguration()),
      m_Dispatcher(new btCollisionDispatcher(m_Configuration.get())),
      m_Broadphase(new btDbvtBroadphase()),
      m_World(new btCollisionWorld(m_Dispatcher.get(), m_Broadphase.get(), m_Configuration.get()))
{
    // Bounds are set from the shapes' exact bounds, not recomputed by the world.
    m_World->setForceUpdateAllAabbs(false);
}

NxSceneInternals::~NxSceneInternals()
{
    // The shapes remove their objects before the world goes.
    m_World.reset();
}

void NxSceneInternals::addObject(NxShape& shape)
{
    btCollisionObject* object = shape.m_BulletObject;
    m_World->addCollisionObject(object, btBroadphaseProxy::StaticFilter,
                                btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    updateObject(shape);
}

void NxSceneInternals::removeObject(NxShape& shape)
{
    m_World->removeCollisionObject(shape.m_BulletObject);
}

void NxSceneInternals::updateObject(NxShape& shape)
{
    btCollisionObject* object = shape.m_BulletObject;
    const NxMat34 pose = shape.getGlobalPose();
    btTransform transform;
    transform.setBasis(btMatrix3x3(pose.M(0, 0), pose.M(0, 1), pose.M(0, 2), pose.M(1, 0), pose.M(1, 1), pose.M(1, 2),
                                   pose.M(2, 0), pose.M(2, 1), pose.M(2, 2)));
    transform.setOrigin(btVector3(pose.t.x, pose.t.y, pose.t.z));
    object->setWorldTransform(transform);
    NxBounds3 bounds;
    shape.getWorldBounds(bounds);
    // A small margin keeps grazing contacts in the broad phase.
    const btVector3 margin(0.01f, 0.01f, 0.01f);
    m_Broadphase->setAabb(object->getBroadphaseHandle(), btVector3(bounds.min.x, bounds.min.y, bounds.min.z) - margin,
                          btVector3(bounds.max.x, bounds.max.y, bounds.max.z) + margin, m_Dispatcher.get());
}

bool NxClipRayToBounds(const NxVec3& orig, const NxVec3& dir, NxReal maxT, const NxBounds3& bounds, double& t0, double& t1)
{
    t0 = 0;
    t1 = maxT;
    for (int i = 0; i < 3; ++i)
    {
        const double o = orig[i], d = dir[i], lo = bounds.min[i], hi = bounds.max[i];
        if (d == 0)
        {
            if (o < lo || o > hi)
                return false;
            continue;
        }
        double a = (lo - o) / d, b = (hi - o) / d;
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Descriptions

void NxSceneDesc::setToDefault()
{
    gravity.zero();
    userNotify = nullptr;
    userTriggerReport = nullptr;
    userContactReport = nullptr;
    maxTimestep = 1.0f / 60.0f;
    maxIter = 8;
    timeStepMethod = NX_TIMESTEP_FIXED;
    flags = NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_DISABLE_SCENE_MUTEX;
    userData = nullptr;
}

bool NxSceneDesc::isValid() const
{
    return gravity.isFinite() && std::isfinite(maxTimestep) && maxTimestep > 0 && maxIter >= 1 && maxIter <= 128 &&
           static_cast<NxU32>(timeStepMethod) <= NX_TIMESTEP_INHERIT;
}

// ---------------------------------------------------------------------------------------------
// Scene

NxScene::NxScene(NxPhysicsSDK& sdk, const NxSceneDesc& desc)
    : userData(desc.userData),
      m_SDK(&sdk),
      m_Gravity(desc.gravity),
      m_MaxTimestep(desc.maxTimestep),
      m_MaxIter(desc.maxIter),
      m_TimeStepMethod(desc.timeStepMethod),
      m_Flags(desc.flags),
      m_TriggerReport(desc.userTriggerReport),
      m_ContactReport(desc.userContactReport),
      m_Notify(desc.userNotify),
      m_Internals(new NxSceneInternals())
{
    std::fill(std::begin(m_GroupCollision), std::end(m_GroupCollision), 0xFFFFFFFFu);
    m_Materials.push_back(new NxMaterial(*this, 0, NxMaterialDesc()));
}

NxScene::~NxScene()
{
    while (!m_Actors.empty())
        releaseActor(*m_Actors.back());
    for (NxMaterial* material : m_Materials)
        delete material;
}

void NxScene::report(NxErrorCode code, const char* message) const
{
    m_SDK->report(code, message, __FILE__, __LINE__);
}

void NxScene::setGravity(const NxVec3& gravity)
{
    if (!gravity.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxScene::setGravity: gravity is not finite");
        return;
    }
    m_Gravity = gravity;
}

void NxScene::setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod method)
{
    if (!std::isfinite(maxTimestep) || maxTimestep <= 0 || maxIter < 1 || maxIter > 128 ||
        static_cast<NxU32>(method) > NX_TIMESTEP_INHERIT)
    {
        report(NXE_INVALID_PARAMETER, "NxScene::setTiming: invalid timing");
        return;
    }
    m_MaxTimestep = maxTimestep;
    m_MaxIter = maxIter;
    m_TimeStepMethod = method;
}

void NxScene::getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method, NxU32* numSubSteps) const
{
    maxTimestep = m_MaxTimestep;
    maxIter = m_MaxIter;
    method = m_TimeStepMethod;
    if (numSubSteps != nullptr)
        *numSubSteps = 0;
}

NxActor* NxScene::createActor(const NxActorDesc& desc)
{
    if (!desc.isValid())
    {
        report(NXE_INVALID_PARAMETER, "NxScene::createActor: invalid actor description");
        return nullptr;
    }
    if (desc.body != nullptr)
    {
        report(NXE_INVALID_OPERATION, "NxScene::createActor: dynamic actors are not supported");
        return nullptr;
    }
    NxActor* actor = new NxActor(*this, desc);
    for (const NxShapeDesc* shapeDesc : desc.shapes)
        actor->addShape(*shapeDesc);
    m_Actors.push_back(actor);
    return actor;
}

void NxScene::releaseActor(NxActor& actor)
{
    auto it = std::find(m_Actors.begin(), m_Actors.end(), &actor);
    if (it == m_Actors.end())
    {
        report(NXE_INVALID_OPERATION, "NxScene::releaseActor: not an actor of this scene");
        return;
    }
    m_Actors.erase(it);
    forgetActor(actor);
    delete &actor;
}

void NxScene::forgetShape(NxShape& shape)
{
    auto& pairs = m_Internals->shapePairFlags;
    for (auto it = pairs.begin(); it != pairs.end();)
        it = (it->first.first == &shape || it->first.second == &shape) ? pairs.erase(it) : std::next(it);
}

void NxScene::forgetActor(NxActor& actor)
{
    auto& pairs = m_Internals->actorPairFlags;
    for (auto it = pairs.begin(); it != pairs.end();)
        it = (it->first.first == &actor || it->first.second == &actor) ? pairs.erase(it) : std::next(it);
}

NxU32 NxScene::getNbStaticShapes() const
{
    NxU32 count = 0;
    for (const NxActor* actor : m_Actors)
        if (!actor->isDynamic())
            count += actor->getNbShapes();
    return count;
}

NxU32 NxScene::getNbDynamicShapes() const
{
    NxU32 count = 0;
    for (const NxActor* actor : m_Actors)
        if (actor->isDynamic())
            count += actor->getNbShapes();
    return count;
}

NxMaterial* NxScene::createMaterial(const NxMaterialDesc& desc)
{
    if (!desc.isValid())
    {
        report(NXE_INVALID_PARAMETER, "NxScene::createMaterial: invalid material description");
        return nullptr;
    }
    size_t index = 1;
    while (index < m_Materials.size() && m_Materials[index] != nullptr)
        ++index;
    if (index > 0xFFFF)
    {
        report(NXE_OUT_OF_MEMORY, "NxScene::createMaterial: no material index left");
        return nullptr;
    }
    NxMaterial* material = new NxMaterial(*this, static_cast<NxMaterialIndex>(index), desc);
    if (index == m_Materials.size())
        m_Materials.push_back(material);
    else
        m_Materials[index] = material;
    return material;
}

void NxScene::releaseMaterial(NxMaterial& material)
{
    const NxMaterialIndex index = material.getMaterialIndex();
    if (index >= m_Materials.size() || m_Materials[index] != &material)
    {
        report(NXE_INVALID_OPERATION, "NxScene::releaseMaterial: not a material of this scene");
        return;
    }
    if (index == 0)
    {
        report(NXE_INVALID_OPERATION, "NxScene::releaseMaterial: the default material cannot be released");
        return;
    }
    m_Materials[index] = nullptr;
    while (m_Materials.size() > 1 && m_Materials.back() == nullptr)
        m_Materials.pop_back();
    delete &material;
}

NxMaterial* NxScene::getMaterialFromIndex(NxMaterialIndex index)
{
    return index < m_Materials.size() ? m_Materials[index] : nullptr;
}

NxU32 NxScene::getNbMaterials() const
{
    return static_cast<NxU32>(std::count_if(m_Materials.begin(), m_Materials.end(), [](NxMaterial* m) { return m != nullptr; }));
}

NxMaterialIndex NxScene::getHighestMaterialIndex() const
{
    return static_cast<NxMaterialIndex>(m_Materials.size() - 1);
}

void NxScene::setGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2, bool enable)
{
    if (group1 >= NX_NUM_COLLISION_GROUPS || group2 >= NX_NUM_COLLISION_GROUPS)
    {
        report(NXE_INVALID_PARAMETER, "NxScene::setGroupCollisionFlag: groups are 0 to 31");
        return;
    }
    if (enable)
    {
        m_GroupCollision[group1] |= 1u << group2;
        m_GroupCollision[group2] |= 1u << group1;
    }
    else
    {
        m_GroupCollision[group1] &= ~(1u << group2);
        m_GroupCollision[group2] &= ~(1u << group1);
    }
}

bool NxScene::getGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2) const
{
    if (group1 >= NX_NUM_COLLISION_GROUPS || group2 >= NX_NUM_COLLISION_GROUPS)
    {
        report(NXE_INVALID_PARAMETER, "NxScene::getGroupCollisionFlag: groups are 0 to 31");
        return false;
    }
    return (m_GroupCollision[group1] >> group2) & 1u;
}

void NxScene::setActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2, NxU32 flags)
{
    m_Internals->actorGroupPairFlags[std::minmax(group1, group2)] = flags;
}

NxU32 NxScene::getActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2) const
{
    auto it = m_Internals->actorGroupPairFlags.find(std::minmax(group1, group2));
    return it == m_Internals->actorGroupPairFlags.end() ? 0 : it->second;
}

void NxScene::setShapePairFlags(NxShape& shape1, NxShape& shape2, NxU32 flags)
{
    if (&shape1.getActor().getScene() != this || &shape2.getActor().getScene() != this)
    {
        report(NXE_INVALID_OPERATION, "NxScene::setShapePairFlags: shapes of another scene");
        return;
    }
    auto key = NxSceneInternals::orderedPair(&shape1, &shape2);
    if (flags == 0)
        m_Internals->shapePairFlags.erase(key);
    else
        m_Internals->shapePairFlags[key] = flags;
}

NxU32 NxScene::getShapePairFlags(NxShape& shape1, NxShape& shape2) const
{
    auto it = m_Internals->shapePairFlags.find(NxSceneInternals::orderedPair(&shape1, &shape2));
    return it == m_Internals->shapePairFlags.end() ? 0 : it->second;
}

void NxScene::setActorPairFlags(NxActor& actor1, NxActor& actor2, NxU32 flags)
{
    if (&actor1.getScene() != this || &actor2.getScene() != this)
    {
        report(NXE_INVALID_OPERATION, "NxScene::setActorPairFlags: actors of another scene");
        return;
    }
    auto key = NxSceneInternals::orderedPair(&actor1, &actor2);
    if (flags == 0)
        m_Internals->actorPairFlags.erase(key);
    else
        m_Internals->actorPairFlags[key] = flags;
}

NxU32 NxScene::getActorPairFlags(NxActor& actor1, NxActor& actor2) const
{
    auto it = m_Internals->actorPairFlags.find(NxSceneInternals::orderedPair(&actor1, &actor2));
    return it == m_Internals->actorPairFlags.end() ? 0 : it->second;
}

void NxScene::simulate(NxReal elapsedTime)
{
    if (!std::isfinite(elapsedTime) || elapsedTime < 0)
        report(NXE_INVALID_PARAMETER, "NxScene::simulate: the elapsed time must be finite and not negative");
}

bool NxScene::fetchResults(NxSimulationStatus, bool, NxU32* errorState)
{
    if (errorState != nullptr)
        *errorState = 0;
    return true;
}

bool NxScene::checkResults(NxSimulationStatus, bool)
{
    return true;
}

// ---------------------------------------------------------------------------------------------
// Ray casts

namespace
{
// Visits the shapes a ray query may hit, in scene order (actors by creation, shapes by actor).
template <class Visit>
void VisitRaycastShapes(const std::vector<NxActor*>& actors, NxShapesType shapeType, NxU32 groups, Visit visit)
{
    for (NxActor* actor : actors)
    {
        const NxShapesType kind = actor->isDynamic() ? NX_DYNAMIC_SHAPES : NX_STATIC_SHAPES;
        if ((shapeType & kind) == 0)
            continue;
        for (NxU32 i = 0; i < actor->getNbShapes(); ++i)
        {
            NxShape* shape = actor->getShapes()[i];
            if (((groups >> shape->getGroup()) & 1u) == 0)
                continue;
            if (!visit(*shape))
                return;
        }
    }
}
}

bool NxScene::checkRay(const NxRay& ray, NxReal maxDist, const NxGroupsMask* groupsMask, const char* query) const
{
    if (groupsMask != nullptr)
    {
        m_SDK->report(NXE_INVALID_PARAMETER, query, __FILE__, __LINE__);
        return false;
    }
    if (!(maxDist > 0) || !ray.orig.isFinite() || !ray.dir.isFinite() || ray.dir.isZero())
    {
        m_SDK->report(NXE_INVALID_PARAMETER, query, __FILE__, __LINE__);
        return false;
    }
    return true;
}

NxShape* NxScene::raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit, NxU32 groups,
                                      NxReal maxDist, NxU32 hintFlags, const NxGroupsMask* groupsMask, NxShape**)
{
    if (!checkRay(worldRay, maxDist, groupsMask, "NxScene::raycastClosestShape: invalid ray, distance or groups mask"))
        return nullptr;
    NxShape* closest = nullptr;
    NxRaycastHit candidate;
    VisitRaycastShapes(m_Actors, shapeType, groups, [&](NxShape& shape) {
        if (shape.raycast(worldRay, maxDist, hintFlags, candidate, false) &&
            (closest == nullptr || candidate.distance < hit.distance))
        {
            hit = candidate;
            closest = &shape;
        }
        return true;
    });
    return closest;
}

bool NxScene::raycastAnyShape(const NxRay& worldRay, NxShapesType shapeType, NxU32 groups, NxReal maxDist,
                              const NxGroupsMask* groupsMask, NxShape**)
{
    if (!checkRay(worldRay, maxDist, groupsMask, "NxScene::raycastAnyShape: invalid ray, distance or groups mask"))
        return false;
    bool found = false;
    NxRaycastHit candidate;
    VisitRaycastShapes(m_Actors, shapeType, groups, [&](NxShape& shape) {
        found = shape.raycast(worldRay, maxDist, 0, candidate, true);
        return !found;
    });
    return found;
}

NxU32 NxScene::raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapeType,
                                NxU32 groups, NxReal maxDist, NxU32 hintFlags, const NxGroupsMask* groupsMask)
{
    if (!checkRay(worldRay, maxDist, groupsMask, "NxScene::raycastAllShapes: invalid ray, distance or groups mask"))
        return 0;
    NxU32 count = 0;
    NxRaycastHit candidate;
    VisitRaycastShapes(m_Actors, shapeType, groups, [&](NxShape& shape) {
        if (!shape.raycast(worldRay, maxDist, hintFlags, candidate, false))
            return true;
        ++count;
        return report.onHit(candidate);
    });
    return count;
}
