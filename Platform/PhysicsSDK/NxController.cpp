/*
 * Moves an upright capsule through a scene by sweeping it, stopping short of what it hits and
 * sliding the rest of the motion along the surface. One move runs up to three sweeps in a fixed
 * order, up, sideways and down, each through slide, which advances m_Position directly; the
 * kinematic actor is brought after it once at the end. The manager owns the controllers, and since
 * each destructor hands its actor back to the scene, the scene must outlive them.
 */
#include "Platform/PhysicsSDK/NxController.h"

#include <algorithm>
#include <cmath>

#include <btBulletDynamicsCommon.h>

#include "Platform/PhysicsSDK/NxInternal.h"
#include "Platform/PhysicsSDK/NxPhysicsSDK.h"

namespace
{
// Slides per pass: enough for a corner of two walls and the floor.
const int kMaxSlides = 4;
const NxReal kSmallestMotion = 1e-6f;

bool PositiveFinite(NxReal v)
{
    return std::isfinite(v) && v > 0;
}

NxVec3 ToVec(const NxExtendedVec3& p)
{
    return NxVec3(NxReal(p.x), NxReal(p.y), NxReal(p.z));
}
}

bool NxCapsuleControllerDesc::isValid() const
{
    // A height of 0 passes and leaves a sphere, while the radius must be above 0.
    return PositiveFinite(radius) && NxNonNegativeFinite(height) && NxNonNegativeFinite(skinWidth) &&
           NxNonNegativeFinite(stepOffset) && std::isfinite(slopeLimit) && std::isfinite(position.x) &&
           std::isfinite(position.y) && std::isfinite(position.z);
}

NxController::NxController(NxScene& scene, const NxCapsuleControllerDesc& desc)
    : m_Scene(&scene),
      m_Position(desc.position),
      m_Filtered(desc.position),
      m_Radius(desc.radius),
      m_Height(desc.height),
      m_SlopeLimit(desc.slopeLimit),
      m_SkinWidth(desc.skinWidth),
      m_StepOffset(desc.stepOffset),
      m_Callback(desc.callback),
      m_UserData(desc.userData)
{
    // These descriptions are linked by pointer to locals and serve only this one call. If it
    // returns null the controller still constructs, and createController then discards it.
    NxCapsuleShapeDesc shape;
    shape.radius = m_Radius;
    shape.height = m_Height;
    NxBodyDesc body;
    body.flags |= NX_BF_KINEMATIC;
    body.mass = 1;
    body.massSpaceInertia = NxVec3(1, 1, 1);
    NxActorDesc actor;
    actor.shapes.pushBack(&shape);
    actor.body = &body;
    actor.globalPose.t = ToVec(m_Position);
    m_Actor = scene.createActor(actor);
}

NxController::~NxController()
{
    if (m_Actor != nullptr)
        m_Scene->releaseActor(*m_Actor);
}

void NxController::placeActor()
{
    if (m_Actor != nullptr)
        m_Actor->moveGlobalPosition(ToVec(m_Position));
}

bool NxController::setPosition(const NxExtendedVec3& position)
{
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
        return false;
    // The filtered position is left alone and catches up at the next updateControllers.
    m_Position = position;
    if (m_Actor != nullptr)
        m_Actor->setGlobalPosition(ToVec(m_Position));
    return true;
}

void NxController::setStepOffset(NxF32 offset)
{
    if (NxNonNegativeFinite(offset))
        m_StepOffset = offset;
}

void NxController::setCollision(bool enabled)
{
    if (m_Actor == nullptr)
        return;
    if (enabled)
        m_Actor->clearActorFlag(NX_AF_DISABLE_COLLISION);
    else
        m_Actor->raiseActorFlag(NX_AF_DISABLE_COLLISION);
}

bool NxController::setRadius(NxF32 radius)
{
    if (!PositiveFinite(radius))
        return false;
    m_Radius = radius;
    if (m_Actor != nullptr && m_Actor->getNbShapes() > 0)
        if (NxCapsuleShape* capsule = m_Actor->getShapes()[0]->isCapsule())
            capsule->setRadius(radius);
    return true;
}

bool NxController::setHeight(NxF32 height)
{
    if (!NxNonNegativeFinite(height))
        return false;
    // The next slide builds its capsule from this value, and the actor's shape is changed to
    // match. The centre does not move, so going from 1 to 2 lowers the feet by 0.5.
    m_Height = height;
    if (m_Actor != nullptr && m_Actor->getNbShapes() > 0)
        if (NxCapsuleShape* capsule = m_Actor->getShapes()[0]->isCapsule())
            capsule->setHeight(height);
    return true;
}

// Each pass sweeps along what is left of the motion, advances to the contact and turns the
// leftover along the surface for the next pass. Motion still left after the last pass is dropped.
// walkableHit is cleared on entry, so it speaks for this call alone.
NxU32 NxController::slide(const NxVec3& motion, NxU32 activeGroups, bool constrainSlopes, NxU32 hitFlag,
                          bool& walkableHit)
{
    NxU32 flags = 0;
    walkableHit = false;
    NxVec3 remaining = motion;
    // Judged from the requested motion, so it stays true when a steep surface deflects a downward
    // pass sideways.
    const bool vertical = motion.x == 0 && motion.z == 0;
    btCapsuleShape capsule(m_Radius, m_Height);
    for (int pass = 0; pass < kMaxSlides; ++pass)
    {
        NxVec3 direction = remaining;
        const NxReal distance = direction.normalize();
        if (distance < kSmallestMotion)
            break;
        std::vector<NxSweepQueryHit> hits;
        const btTransform start(btQuaternion::getIdentity(), btVector3(btScalar(m_Position.x), btScalar(m_Position.y),
                                                                       btScalar(m_Position.z)));
        // Going down the sweep reaches a skin width further, so that standing ground is found.
        const NxReal reach = distance + (vertical && motion.y < 0 ? m_SkinWidth : 0.0f);
        NxSweepHitsAlong(*m_Scene, capsule, start, direction * reach, NX_SF_STATICS | NX_SF_DYNAMICS, m_Actor,
                         activeGroups, hits);
        // The first candidate that passes is taken, so this relies on the hits coming nearest
        // first.
        const NxSweepQueryHit* hit = nullptr;
        for (const NxSweepQueryHit& candidate : hits)
            if ((candidate.hitShape->getFlags() & (NX_TRIGGER_ENABLE | NX_SF_DISABLE_COLLISION)) == 0 &&
                !candidate.hitShape->getActor().readActorFlag(NX_AF_DISABLE_COLLISION))
            {
                hit = &candidate;
                break;
            }
        if (hit == nullptr)
        {
            m_Position.x += remaining.x;
            m_Position.y += remaining.y;
            m_Position.z += remaining.z;
            break;
        }
        // Stop the skin width short of the surface.
        const NxReal advance = std::min(distance, std::max(0.0f, hit->t * reach - m_SkinWidth));
        // Falling 0.5 with a skin of 0.1 sweeps 0.6; a hit at t 0.5 lies 0.3 away, so the capsule
        // advances 0.2. Closer than the skin width the advance is 0, not a step back.
        m_Position.x += direction.x * advance;
        m_Position.y += direction.y * advance;
        m_Position.z += direction.z * advance;
        flags |= hitFlag;

        NxVec3 normal = hit->normal;
        // The surface's own normal decides this, before any flattening below. With a limit of
        // 0.707 a 30 degree slope (0.866) is walkable and a 60 degree one (0.5) is not.
        if (normal.y >= m_SlopeLimit)
            walkableHit = true;
        // Above the step offset every contact is a wall: the round bottom of the capsule does not
        // ride up an edge higher than a step may be.
        if (constrainSlopes && hit->point.y > m_StepTop && normal.y > 0)
            normal.y = 0;
        if (m_Callback != nullptr)
        {
            // The callback runs in the middle of the move: m_Position already stands at the
            // contact, while the actor is placed only at the end. The length is what this pass set
            // out to cover, not the advance.
            NxControllerShapeHit report;
            report.controller = this;
            report.shape = hit->hitShape;
            report.worldPos = NxExtendedVec3(hit->point.x, hit->point.y, hit->point.z);
            report.worldNormal = normal;
            report.dir = direction;
            report.length = distance;
            m_Callback->onShapeHit(report);
        }
        // Going up, any hit stops; going down, ground that can be stood on stops, and anything
        // steeper (a wall, an edge) is slid along.
        if (vertical && (motion.y > 0 || normal.y >= m_SlopeLimit))
            break;
        // A slope steeper than the limit is a wall: the slide along it does not climb.
        if (constrainSlopes && normal.y > 0 && normal.y < m_SlopeLimit)
            normal.y = 0;
        // A normal pointing straight up has nothing left once its y is cleared, so there is no
        // wall to slide along and the motion ends.
        if (normal.normalize() == 0)
            break;
        const NxVec3 leftover = direction * (distance - advance);
        // Taking out the part along the normal leaves the part along the surface: a leftover of
        // (1, 0, 0) against the normal (-0.6, 0, 0.8) becomes (0.64, 0, 0.48).
        remaining = leftover - normal * leftover.dot(normal);
        // A climb gained on an earlier walkable slope is given up on meeting a wall.
        if (constrainSlopes && remaining.y > 0 && normal.y < m_SlopeLimit)
            remaining.y = 0;
    }
    return flags;
}

void NxController::move(const NxVec3& displacement, NxU32 activeGroups, NxF32 minDist, NxU32& collisionFlags,
                        NxF32, const NxGroupsMask*)
{
    collisionFlags = 0;
    if (!displacement.isFinite() || displacement.magnitude() < minDist)
        return;
    const NxVec3 horizontal(displacement.x, 0, displacement.z);
    const bool walking = horizontal.magnitudeSquared() > 0;
    // Walking lifts the capsule by the step offset first and puts it down again after the side
    // move: a step lower than the offset is climbed, a higher one blocks the side move.
    const NxReal lift = walking && displacement.y <= 0 ? m_StepOffset : 0.0f;
    const NxReal rise = std::max(displacement.y, 0.0f);
    bool walkable = false;
    const double startY = m_Position.y;
    // Must be set before the first slide, from the starting height. With the centre at 1, height
    // 1, radius 0.5 and step offset 0.5, the feet are at 0 and the top is 0.5.
    m_StepTop = NxReal(startY - m_Height * 0.5f - m_Radius + m_StepOffset);
    if (lift + rise > 0)
        collisionFlags |= slide(NxVec3(0, lift + rise, 0), activeGroups, false, NXCC_COLLISION_UP, walkable);
    // The part of the lift really gained. If a ceiling stops a lift of 0.5 after 0.2, only 0.2 is
    // taken back below; dropping the full 0.5 would sink a capsule that was asked to go level.
    const NxReal lifted = std::min(lift, std::max(0.0f, NxReal(m_Position.y - startY) - rise));
    if (walking)
        collisionFlags |= slide(horizontal, activeGroups, true, NXCC_COLLISION_SIDES, walkable);
    const NxReal drop = lifted + std::max(-displacement.y, 0.0f);
    if (drop > 0)
    {
        const NxU32 down = slide(NxVec3(0, -drop, 0), activeGroups, false, NXCC_COLLISION_DOWN, walkable);
        // Only ground that can be stood on counts as below; a steep one is a side.
        if (down != 0)
            collisionFlags |= walkable ? NXCC_COLLISION_DOWN : NXCC_COLLISION_SIDES;
    }
    placeActor();
}

// --- Manager -------------------------------------------------------------------------------------

NxControllerManager* NxCreateControllerManager(NxUserAllocator*)
{
    return new NxControllerManager();
}

void NxReleaseControllerManager(NxControllerManager* manager)
{
    delete manager;
}

NxControllerManager::~NxControllerManager()
{
    for (NxController* controller : m_Controllers)
        delete controller;
}

NxController* NxControllerManager::createController(NxScene* scene, const NxCapsuleControllerDesc& desc)
{
    if (scene == nullptr)
        return nullptr;
    if (!desc.isValid())
    {
        scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER, "NxControllerManager::createController: invalid description",
                                      __FILE__, __LINE__);
        return nullptr;
    }
    NxController* controller = new NxController(*scene, desc);
    if (controller->getActor() == nullptr)
    {
        delete controller;
        return nullptr;
    }
    m_Controllers.push_back(controller);
    return controller;
}

void NxControllerManager::releaseController(NxController& controller)
{
    // A controller this manager does not hold is ignored.
    auto it = std::find(m_Controllers.begin(), m_Controllers.end(), &controller);
    if (it == m_Controllers.end())
        return;
    m_Controllers.erase(it);
    delete &controller;
}

void NxControllerManager::updateControllers()
{
    for (NxController* controller : m_Controllers)
        controller->m_Filtered = controller->m_Position;
}
