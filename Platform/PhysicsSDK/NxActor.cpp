/*
 * Puts actors on top of a Bullet world: checks descriptions, holds each actor's pose and shapes,
 * and drives one btRigidBody for an actor that has a body. The body's settings live in
 * NxBodyInternals, and rebuildBodyShape, applyBodyProperties and placeBody carry them over to
 * Bullet, so a setter changes the stored value first and then calls the one it needs. Bullet's
 * body origin is the centre of mass, so poses are converted through massLocalPose in both
 * directions. Around each world step, prepareStep must run before it and syncFromBody after it:
 * the first hands over kinematic targets, damping and the sweep's start, the second reads the
 * resulting pose back.
 */
#include "Platform/PhysicsSDK/NxActor.h"

#include <algorithm>
#include <cmath>

#include <btBulletDynamicsCommon.h>

#include "Platform/PhysicsSDK/NxInternal.h"

void NxBodyDesc::setToDefault()
{
    massLocalPose.id();
    massSpaceInertia.zero();
    mass = 0;
    linearVelocity.zero();
    angularVelocity.zero();
    // 0.4, the same value as kDefaultWakeCounter below, which wakeUp and saveBodyToDesc use.
    wakeUpCounter = 20.0f * 0.02f;
    linearDamping = 0;
    angularDamping = 0.05f;
    // A negative limit means "not set": getMaxAngularVelocity and the two sleep velocity getters
    // then answer with the SDK's parameter. Zero is a real value and does not fall back.
    maxAngularVelocity = -1;
    CCDMotionThreshold = 0;
    flags = NX_BF_VISUALIZATION;
    sleepLinearVelocity = -1;
    sleepAngularVelocity = -1;
    sleepEnergyThreshold = -1;
    solverIterationCount = 4;
    contactReportThreshold = NX_MAX_REAL;
}

// Tells whether an actor may be built from these values. The negative sentinels of the sleep
// thresholds and of maxAngularVelocity are legal and therefore not checked here.
bool NxBodyDesc::isValid() const
{
    if (!massLocalPose.isFinite() || !massSpaceInertia.isFinite() || !linearVelocity.isFinite() ||
        !angularVelocity.isFinite())
        return false;
    if (!std::isfinite(mass) || mass < 0 || massSpaceInertia.x < 0 || massSpaceInertia.y < 0 || massSpaceInertia.z < 0)
        return false;
    // Written as negated comparisons so that NaN is refused too: NaN >= 0 is false, while a plain
    // "< 0" test would let it through.
    if (!(linearDamping >= 0) || !(angularDamping >= 0) || !(wakeUpCounter >= 0) || !(CCDMotionThreshold >= 0))
        return false;
    return solverIterationCount >= 1 && solverIterationCount <= 255;
}

void NxActorDesc::setToDefault()
{
    shapes.clear();
    globalPose.id();
    body = nullptr;
    density = 0;
    flags = 0;
    group = 0;
    contactReportFlags = 0;
    userData = nullptr;
    name = nullptr;
}

// Checks the actor's own values first, then the body and each shape description. A null entry in
// the shape list makes the whole description invalid.
bool NxActorDesc::isValid() const
{
    if (!NxIsRigidPose(globalPose) || !std::isfinite(density) || density < 0)
        return false;
    if (body != nullptr && !body->isValid())
        return false;
    // An actor without a body needs a shape, having nothing else to put into the world. A body
    // without shapes is allowed; rebuildBodyShape gives it an empty collision shape.
    if (body == nullptr && shapes.isEmpty())
        return false;
    for (const NxShapeDesc* shape : shapes)
        if (shape == nullptr || !shape->isValid())
            return false;
    return true;
}

namespace
{
// The reference for wake counters: wakeUp turns a counter into Bullet's deactivation time by
// subtracting it from this value, and saveBodyToDesc reports it for a body that is awake.
const NxReal kDefaultWakeCounter = 20.0f * 0.02f;

// Mass properties of one shape in the actor frame.
struct ShapeMass
{
    NxReal mass = 0;
    NxVec3 centre;
    NxMat33 inertia; // about the shape's own centre, in the actor frame
};

NxMat33 Diagonal(const NxVec3& d)
{
    NxMat33 m;
    m.zero();
    m(0, 0) = d.x;
    m(1, 1) = d.y;
    m(2, 2) = d.z;
    return m;
}

NxMat33 Scaled(const NxMat33& m, NxReal f)
{
    NxMat33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = m(i, j) * f;
    return r;
}

NxMat33 Added(const NxMat33& a, const NxMat33& b)
{
    NxMat33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = a(i, j) + b(i, j);
    return r;
}
}

// Copies the description's values, so desc and its body need not outlive the call, apart from what
// userData and name point to. No Bullet body is made here: rebuildBodyShape makes it on its first
// call. The description's shapes, velocities and wake counter are not applied here either.
NxActor::NxActor(NxScene& scene, const NxActorDesc& desc)
    : userData(desc.userData),
      name(desc.name),
      m_Scene(&scene),
      m_Pose(desc.globalPose),
      m_Group(desc.group),
      m_Flags(desc.flags),
      m_ContactReportFlags(desc.contactReportFlags)
{
    if (desc.body != nullptr)
    {
        const NxBodyDesc& body = *desc.body;
        m_Body.reset(new NxBodyInternals());
        m_Body->massLocalPose = body.massLocalPose;
        m_Body->massSpaceInertia = body.massSpaceInertia;
        m_Body->mass = body.mass;
        m_Body->linearDamping = body.linearDamping;
        m_Body->angularDamping = body.angularDamping;
        m_Body->maxAngularVelocity = body.maxAngularVelocity;
        m_Body->sleepLinearVelocity = body.sleepLinearVelocity;
        m_Body->sleepAngularVelocity = body.sleepAngularVelocity;
        m_Body->sleepEnergyThreshold = body.sleepEnergyThreshold;
        m_Body->ccdMotionThreshold = body.CCDMotionThreshold;
        m_Body->flags = body.flags;
        m_Body->solverIterationCount = body.solverIterationCount;
    }
}

// Takes things down from the outside in: the rigid body leaves the world first, so that the world
// no longer refers to shapes that are about to go. Each shape is then forgotten by the scene
// before it is deleted, and the body and its collision shape go last. The compound does not own
// its children's Bullet shapes, so nothing is deleted twice.
NxActor::~NxActor()
{
    btDiscreteDynamicsWorld& world = m_Scene->m_Internals->world();
    if (m_Body != nullptr && m_Body->rigidBody != nullptr)
        world.removeRigidBody(m_Body->rigidBody);
    while (!m_ShapeList.empty())
    {
        NxShape* shape = m_ShapeList.back();
        m_ShapeList.pop_back();
        m_Scene->forgetShape(*shape);
        delete shape;
    }
    if (m_Body != nullptr)
    {
        delete m_Body->rigidBody;
        delete m_Body->collisionShape;
    }
}

// File and line are those of this function whoever calls it, so the message itself has to name the
// method that failed.
void NxActor::report(NxErrorCode code, const char* message) const
{
    m_Scene->getPhysicsSDK().report(code, message, __FILE__, __LINE__);
}

// Guard for the methods that need a body. The operation string is the whole message reported, not
// just a name. Callers rely on short-circuit evaluation, as in "requireBody(...) && ...", before
// they touch m_Body.
bool NxActor::requireBody(const char* operation) const
{
    if (m_Body != nullptr)
        return true;
    report(NXE_INVALID_OPERATION, operation);
    return false;
}

// --- Poses ---------------------------------------------------------------------------------------

void NxActor::setGlobalPose(const NxMat34& pose)
{
    if (!NxIsRigidPose(pose))
    {
        report(NXE_INVALID_PARAMETER, "NxActor::setGlobalPose: the pose is not a finite rotation and translation");
        return;
    }
    // Stored before placeBody runs, which computes the body's transform from m_Pose.
    m_Pose = pose;
    if (m_Body != nullptr)
        placeBody();
    for (NxShape* shape : m_ShapeList)
        shape->syncWorldTransform();
}

void NxActor::setGlobalPosition(const NxVec3& position)
{
    setGlobalPose(NxMat34(m_Pose.M, position));
}

void NxActor::setGlobalOrientation(const NxMat33& orientation)
{
    setGlobalPose(NxMat34(orientation, m_Pose.t));
}

void NxActor::setGlobalOrientationQuat(const NxQuat& orientation)
{
    // Checked before normalizing, so that the report names the quaternion and not the matrix that
    // would come out of it.
    if (!orientation.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxActor::setGlobalOrientationQuat: the rotation is not finite");
        return;
    }
    NxQuat q = orientation;
    q.normalize();
    setGlobalOrientation(NxMat33(q));
}

NxQuat NxActor::getGlobalOrientationQuat() const
{
    NxQuat q;
    m_Pose.M.toQuat(q);
    return q;
}

// Only records the target. prepareStep gives it to the world in the next step and syncFromBody
// then makes it the actor's pose, so getters keep returning the old pose until that step is done.
// A second call before the step replaces the first target.
void NxActor::moveGlobalPose(const NxMat34& pose)
{
    if (m_Body == nullptr || (m_Body->flags & NX_BF_KINEMATIC) == 0)
    {
        report(NXE_INVALID_OPERATION, "NxActor::moveGlobalPose: only kinematic bodies can be moved");
        return;
    }
    if (!NxIsRigidPose(pose))
    {
        report(NXE_INVALID_PARAMETER, "NxActor::moveGlobalPose: the pose is not a finite rotation and translation");
        return;
    }
    m_Body->hasKinematicTarget = true;
    m_Body->kinematicTarget = pose;
}

void NxActor::moveGlobalPosition(const NxVec3& position)
{
    // Starts from a pending target if there is one, so that separate moves before the same step
    // add up: moveGlobalOrientation(R) followed by moveGlobalPosition(p) gives the target (R, p),
    // not the old rotation with p.
    const NxMat34 from = m_Body != nullptr && m_Body->hasKinematicTarget ? m_Body->kinematicTarget : m_Pose;
    moveGlobalPose(NxMat34(from.M, position));
}

void NxActor::moveGlobalOrientation(const NxMat33& orientation)
{
    const NxMat34 from = m_Body != nullptr && m_Body->hasKinematicTarget ? m_Body->kinematicTarget : m_Pose;
    moveGlobalPose(NxMat34(orientation, from.t));
}

void NxActor::moveGlobalOrientationQuat(const NxQuat& orientation)
{
    if (!orientation.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxActor::moveGlobalOrientationQuat: the rotation is not finite");
        return;
    }
    NxQuat q = orientation;
    q.normalize();
    moveGlobalOrientation(NxMat33(q));
}

// --- Shapes --------------------------------------------------------------------------------------

NxShape* NxActor::addShape(const NxShapeDesc& desc)
{
    if (!desc.isValid())
        return nullptr;
    NxShape* shape = nullptr;
    // The type decides which static_cast is made, so getType must agree with the description's
    // real class.
    switch (desc.getType())
    {
    case NX_SHAPE_BOX:
        shape = new NxBoxShape(*this, static_cast<const NxBoxShapeDesc&>(desc));
        break;
    case NX_SHAPE_SPHERE:
        shape = new NxSphereShape(*this, static_cast<const NxSphereShapeDesc&>(desc));
        break;
    case NX_SHAPE_CAPSULE:
        shape = new NxCapsuleShape(*this, static_cast<const NxCapsuleShapeDesc&>(desc));
        break;
    case NX_SHAPE_CONVEX:
        shape = new NxConvexShape(*this, static_cast<const NxConvexShapeDesc&>(desc));
        break;
    case NX_SHAPE_MESH:
        shape = new NxTriangleMeshShape(*this, static_cast<const NxTriangleMeshShapeDesc&>(desc));
        break;
    case NX_SHAPE_WHEEL:
        shape = new NxWheelShape(*this, static_cast<const NxWheelShapeDesc&>(desc));
        break;
    case NX_SHAPE_HEIGHTFIELD:
        shape = new NxHeightFieldShape(*this, static_cast<const NxHeightFieldShapeDesc&>(desc));
        break;
    default:
        return nullptr;
    }
    // The shape has to be in the list before the rebuild below, which collects the compound's
    // children from m_ShapeList.
    m_ShapeList.push_back(shape);
    shape->attach();
    // Without a rigid body yet there is nothing to rebuild; the first rebuildBodyShape picks up
    // the shapes added so far. Shapes with an object of their own do not change the compound.
    if (m_Body != nullptr && m_Body->rigidBody != nullptr && !ownsObject(*shape))
        rebuildBodyShape();
    return shape;
}

NxShape* NxActor::createShape(const NxShapeDesc& desc)
{
    NxShape* shape = addShape(desc);
    if (shape == nullptr)
        report(NXE_INVALID_PARAMETER, "NxActor::createShape: invalid or unsupported shape description");
    return shape;
}

// Removes the shape from the list first, so that the rebuild leaves it out, and deletes it last.
// The body keeps its mass, inertia and centre of mass; updateMassFromShapes has to be called if
// they should follow the remaining shapes.
void NxActor::releaseShape(NxShape& shape)
{
    auto it = std::find(m_ShapeList.begin(), m_ShapeList.end(), &shape);
    if (it == m_ShapeList.end())
    {
        report(NXE_INVALID_OPERATION, "NxActor::releaseShape: not a shape of this actor");
        return;
    }
    m_ShapeList.erase(it);
    // Looked up in the children of the current compound rather than through ownsObject, because
    // what counts is whether the compound holds the shape's geometry now.
    const bool child = m_Body != nullptr && std::find(m_Body->children.begin(), m_Body->children.end(), &shape) !=
                                                 m_Body->children.end();
    m_Scene->forgetShape(shape);
    if (child)
    {
        // The compound must let go of the shape's geometry before it is deleted.
        m_Body->children.erase(std::find(m_Body->children.begin(), m_Body->children.end(), &shape));
        rebuildBodyShape();
    }
    delete &shape;
}

// Whether the shape stands in the world as a Bullet object of its own instead of as a child of the
// body's compound. That holds for each shape of an actor without a body, and on a body for
// triggers and wheels, which must not add to its solid geometry.
bool NxActor::ownsObject(const NxShape& shape) const
{
    return m_Body == nullptr || (shape.getFlags() & NX_TRIGGER_ENABLE) != 0 || shape.getType() == NX_SHAPE_WHEEL;
}

// Moves a shape between the compound and an object of its own when its flags have changed the
// answer of ownsObject. For example, raising NX_TRIGGER_ENABLE on a solid child gives it an
// object, and the rebuild drops it from the compound; clearing the flag does the reverse. On an
// actor without a body the answer is the same for all shapes, so nothing can change.
void NxActor::shapeRoleChanged(NxShape& shape)
{
    if (m_Body == nullptr)
        return;
    const bool ownObject = shape.m_BulletObject != nullptr;
    if (ownObject == ownsObject(shape))
        return;
    if (ownObject)
    {
        // The object must leave the world before it is deleted, and the pointer is cleared because
        // other code here takes a non-null m_BulletObject to mean that the shape has an object.
        m_Scene->m_Internals->removeObject(shape);
        delete shape.m_BulletObject;
        shape.m_BulletObject = nullptr;
    }
    else
        shape.createObject();
    rebuildBodyShape();
}

void NxActor::raiseActorFlag(NxActorFlag flag)
{
    m_Flags |= flag;
}

void NxActor::clearActorFlag(NxActorFlag flag)
{
    m_Flags &= ~NxU32(flag);
}

// --- The world's side of a body --------------------------------------------------------------

void NxActor::rebuildBodyShape()
{
    btDiscreteDynamicsWorld& world = m_Scene->m_Internals->world();
    NxBodyInternals& body = *m_Body;
    btRigidBody* rb = body.rigidBody;
    btVector3 linear(0, 0, 0), angular(0, 0, 0);
    int activation = ACTIVE_TAG;
    btScalar deactivationTime = 0;
    if (rb != nullptr)
    {
        linear = rb->getLinearVelocity();
        angular = rb->getAngularVelocity();
        activation = rb->getActivationState();
        deactivationTime = rb->getDeactivationTime();
        world.removeRigidBody(rb);
    }

    // Kept alive until the rigid body points to the new shape; it is deleted only after that.
    btCollisionShape* old = body.collisionShape;
    body.children.clear();
    for (NxShape* shape : m_ShapeList)
        if (!ownsObject(*shape))
            body.children.push_back(shape);
    if (body.children.empty())
        body.collisionShape = new btEmptyShape();
    else
    {
        // No AABB tree inside the compound; the second argument only reserves room for the
        // children.
        btCompoundShape* compound = new btCompoundShape(false, int(body.children.size()));
        NxMat34 inverseMass;
        // Shapes are placed relative to the actor, but Bullet's body origin is the centre of mass,
        // so each child is moved by the inverse of massLocalPose. With the centre at (0, 1, 0),
        // unrotated, a shape at (0, 3, 0) becomes a child at (0, 2, 0).
        body.massLocalPose.getInverseRT(inverseMass);
        for (NxShape* shape : body.children)
            compound->addChildShape(NxToBullet(inverseMass * shape->m_LocalPose), shape->m_BulletShape);
        body.collisionShape = compound;
    }
    if (rb == nullptr)
    {
        // Mass zero is a placeholder, as applyBodyProperties sets the real one below. There is no
        // motion state: syncFromBody reads the transform straight from the body.
        rb = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, body.collisionShape));
        rb->setUserIndex(kNxBodyObject);
        rb->setUserPointer(this);
        // Keeps the world from overwriting the body's gravity when it is added;
        // applyBodyProperties sets it for each body, so that NX_BF_DISABLE_GRAVITY can work.
        rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        rb->setCollisionFlags(rb->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        // Bullet's own damping stays off because prepareStep applies the damping itself; with
        // both, the body would be slowed twice.
        rb->setDamping(0, 0);
        body.rigidBody = rb;
    }
    else
        rb->setCollisionShape(body.collisionShape);
    delete old;

    // Both calls come before addRigidBody: the flags must be final when Bullet picks the filter,
    // and the transform must be right when it computes the first bounds.
    applyBodyProperties();
    placeBody();
    world.addRigidBody(rb);
    rb->setLinearVelocity(linear);
    rb->setAngularVelocity(angular);
    if (body.flags & NX_BF_KINEMATIC)
        rb->forceActivationState(DISABLE_DEACTIVATION);
    else
    {
        // Set after adding, because Bullet puts a body of zero mass to sleep when it is added.
        // DISABLE_DEACTIVATION can only come from an earlier kinematic state and would keep a
        // dynamic body awake for good, so it becomes ACTIVE_TAG.
        rb->forceActivationState(activation == DISABLE_DEACTIVATION ? ACTIVE_TAG : activation);
        rb->setDeactivationTime(deactivationTime);
    }
    world.updateSingleAabb(rb);
}

// Writes the stored settings to the existing rigid body without taking it out of the world. It is
// enough while the body stays static, kinematic or dynamic as before; a change between these needs
// rebuildBodyShape. Needs an existing rigid body.
void NxActor::applyBodyProperties()
{
    NxBodyInternals& body = *m_Body;
    btRigidBody* rb = body.rigidBody;
    const bool kinematic = (body.flags & NX_BF_KINEMATIC) != 0;
    // Kinematic bodies have an infinite mass in the world; their own mass is kept for later.
    const NxReal mass = kinematic ? 0.0f : body.mass;
    // Bullet takes a zero inertia component as infinite, so the body does not turn about that
    // axis, and marks a body of zero mass as static.
    rb->setMassProps(mass, btVector3(body.massSpaceInertia.x, body.massSpaceInertia.y, body.massSpaceInertia.z));
    // Read after setMassProps, which changes the static flag; flags read earlier would write the
    // old one back.
    int collisionFlags = rb->getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT);
    if (kinematic)
        collisionFlags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    rb->setCollisionFlags(collisionFlags);
    // A factor of 0 keeps forces and impulses from changing the velocity along that world axis; 1
    // leaves it free.
    rb->setLinearFactor(btVector3((body.flags & NX_BF_FROZEN_POS_X) ? 0 : 1, (body.flags & NX_BF_FROZEN_POS_Y) ? 0 : 1,
                                  (body.flags & NX_BF_FROZEN_POS_Z) ? 0 : 1));
    rb->setAngularFactor(btVector3((body.flags & NX_BF_FROZEN_ROT_X) ? 0 : 1, (body.flags & NX_BF_FROZEN_ROT_Y) ? 0 : 1,
                                   (body.flags & NX_BF_FROZEN_ROT_Z) ? 0 : 1));
    NxVec3 gravity;
    m_Scene->getGravity(gravity);
    if (body.flags & NX_BF_DISABLE_GRAVITY)
        gravity.zero();
    rb->setGravity(btVector3(gravity.x, gravity.y, gravity.z));
    rb->setSleepingThresholds(getSleepLinearVelocity(), getSleepAngularVelocity());
    // Recomputes the world-space inverse inertia, since setMassProps changes only the local one.
    rb->updateInertiaTensor();
}

// Moves the rigid body to m_Pose. The interpolation transform is set as well, because Bullet
// measures a kinematic body's velocity from it and would take the jump for motion.
void NxActor::placeBody()
{
    btRigidBody* rb = m_Body->rigidBody;
    if (rb == nullptr)
        return;
    const btTransform transform = NxToBullet(m_Pose * m_Body->massLocalPose);
    rb->setWorldTransform(transform);
    rb->setInterpolationWorldTransform(transform);
    rb->updateInertiaTensor();
    // There is no broadphase handle while the body is out of the world, as during
    // rebuildBodyShape, and then no bounds to update.
    if (rb->getBroadphaseHandle() != nullptr)
        m_Scene->m_Internals->world().updateSingleAabb(rb);
}

// Runs before the world step, for actors with a rigid body. Kinematic bodies get their target;
// active dynamic ones get damping and, for continuous collision, a record of where the step
// starts, which syncFromBody uses afterwards.
void NxActor::prepareStep(NxReal dt)
{
    NxBodyInternals& body = *m_Body;
    btRigidBody* rb = body.rigidBody;
    if (body.flags & NX_BF_KINEMATIC)
    {
        // The world derives the kinematic velocity from the transform it is given and the one it
        // had (the interpolation transform).
        if (body.hasKinematicTarget)
            rb->setWorldTransform(NxToBullet(body.kinematicTarget * body.massLocalPose));
        return;
    }
    if (!rb->isActive() || dt <= 0)
        return;
    // The share of the velocity left after the step, never below zero. Damping 0.05 with dt 0.02
    // leaves 0.999; damping 60 would give 1 - 1.2 = -0.2, which would reverse the motion, so it
    // becomes 0.
    const btScalar linear = std::max(0.0f, 1.0f - body.linearDamping * dt);
    const btScalar angular = std::max(0.0f, 1.0f - body.angularDamping * dt);
    if (linear != 1)
        rb->setLinearVelocity(rb->getLinearVelocity() * linear);
    if (angular != 1)
        rb->setAngularVelocity(rb->getAngularVelocity() * angular);

    // Continuous collision for bodies with a skeleton while the SDK asks for it: the step is
    // checked afterwards by sweeping a sphere inside the skeleton along the body's motion.
    btScalar sweptRadius = 0;
    body.ccdAgainstBodies = false;
    if (m_Scene->getPhysicsSDK().getParameter(NX_CONTINUOUS_CD) != 0)
    {
        for (NxShape* shape : body.children)
        {
            const NxCCDSkeleton* skeleton = shape->getCCDSkeleton();
            if (skeleton == nullptr || skeleton->getNbVertices() == 0)
                continue;
            NxBounds3 bounds;
            for (NxU32 i = 0; i < skeleton->getNbVertices(); ++i)
                bounds.include(skeleton->getVertices()[i]);
            const NxVec3 size = bounds.max - bounds.min;
            // Half the smallest side of the skeleton's bounds: 2 x 1 x 0.4 gives a radius of 0.2.
            // The smallest radius among the shapes is used. A flat skeleton gives 0 and is passed
            // over, since 0 in ccdRadius means that no sweep is made.
            const btScalar inner = 0.5f * std::min({size.x, size.y, size.z});
            if (inner > 0 && (sweptRadius == 0 || inner < sweptRadius))
                sweptRadius = inner;
            if (shape->getFlags() & NX_SF_DYNAMIC_DYNAMIC_CCD)
                body.ccdAgainstBodies = true;
        }
    }
    body.ccdRadius = sweptRadius;
    const btTransform& start = rb->getWorldTransform();
    const btQuaternion rotation = start.getRotation();
    // Origin, then quaternion as x, y, z, w; syncFromBody reads ccdStart back in this order.
    const float values[7] = {start.getOrigin().x(), start.getOrigin().y(), start.getOrigin().z(),
                             rotation.x(),          rotation.y(),          rotation.z(), rotation.w()};
    std::copy(values, values + 7, body.ccdStart);
}

namespace
{
// The first static shape (or body, when asked) in the way of a body's swept sphere.
struct ContinuousSweep : public btCollisionWorld::ClosestConvexResultCallback
{
    ContinuousSweep(btRigidBody& body, const btVector3& from, const btVector3& to, bool againstBodies)
        : ClosestConvexResultCallback(from, to), m_Body(body), m_Motion(to - from), m_AgainstBodies(againstBodies)
    {
    }
    // Leaves out the body itself, objects without contact response, pairs that are filtered from
    // colliding and, unless asked for, actors with a body.
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const btCollisionObject& other = *static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (&other == &m_Body || !other.hasContactResponse() || !NxObjectsMayCollide(m_Body, other))
            return false;
        return m_AgainstBodies || !NxActorOfObject(other)->isDynamic();
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        // The motion is in world space, so a normal given in the hit object's space is rotated
        // before the two are compared.
        const btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                    : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                                          result.m_hitNormalLocal;
        // Surfaces the body moves away from do not stop it.
        if (normal.dot(m_Motion) >= 0)
            return 1;
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }

private:
    btRigidBody& m_Body;
    btVector3 m_Motion;
    bool m_AgainstBodies;
};
}

// Runs after the world step and makes m_Pose agree with the result. A kinematic actor takes its
// target itself, so no rounding from the conversion to the mass frame builds up; a dynamic one
// takes the body's transform, after the sweep has shortened it if needed.
void NxActor::syncFromBody()
{
    NxBodyInternals& body = *m_Body;
    btRigidBody* rb = body.rigidBody;
    if (body.flags & NX_BF_KINEMATIC)
    {
        if (body.hasKinematicTarget)
        {
            m_Pose = body.kinematicTarget;
            body.hasKinematicTarget = false;
            // The next step starts from the reached pose without a velocity of its own.
            const btTransform transform = NxToBullet(m_Pose * body.massLocalPose);
            rb->setWorldTransform(transform);
            rb->setInterpolationWorldTransform(transform);
        }
    }
    else
    {
        if (body.ccdRadius > 0)
        {
            // A body that moved further than its skeleton's inner radius stops where its swept
            // sphere first met a surface; the next step's contacts take it from there.
            const btVector3 from(body.ccdStart[0], body.ccdStart[1], body.ccdStart[2]);
            const btVector3 to = rb->getWorldTransform().getOrigin();
            // With radius 0.2 and motion threshold 0, only a step longer than 0.2 is swept; a
            // larger ccdMotionThreshold raises that limit. Lengths are compared squared, here
            // against 0.04, to save the root.
            const btScalar threshold = std::max(body.ccdMotionThreshold, body.ccdRadius);
            if ((to - from).length2() > threshold * threshold)
            {
                btSphereShape sphere(body.ccdRadius);
                ContinuousSweep sweep(*rb, from, to, body.ccdAgainstBodies);
                const btQuaternion rotation(body.ccdStart[3], body.ccdStart[4], body.ccdStart[5], body.ccdStart[6]);
                // Both ends have the start's rotation, so this is a pure translation, and turning
                // would make no difference to a sphere. The sphere moves along the path of the
                // body's origin, the centre of mass.
                m_Scene->m_Internals->world().convexSweepTest(&sphere, btTransform(rotation, from),
                                                              btTransform(rotation, to), sweep, 0);
                if (sweep.hasHit())
                {
                    // Only the position is cut back; the orientation and velocity of the step
                    // remain. A step from x = 0 to x = 4 with hit fraction 0.25 ends at x = 1.
                    btTransform stopped = rb->getWorldTransform();
                    stopped.setOrigin(from.lerp(to, sweep.m_closestHitFraction));
                    rb->setWorldTransform(stopped);
                    rb->setInterpolationWorldTransform(stopped);
                    // The world's bounds for the body still belong to the position it had before
                    // being moved back.
                    m_Scene->m_Internals->world().updateSingleAabb(rb);
                }
            }
        }
        NxMat34 inverseMass;
        body.massLocalPose.getInverseRT(inverseMass);
        // Undoes the product in placeBody: body transform = m_Pose * massLocalPose, so m_Pose is
        // the transform times the inverse of massLocalPose.
        m_Pose = NxFromBullet(rb->getWorldTransform()) * inverseMass;
    }
    for (NxShape* shape : m_ShapeList)
        if (shape->m_BulletObject != nullptr)
        {
            shape->syncWorldTransform();
            shape->m_BulletObject->forceActivationState(rb->isActive() ? ACTIVE_TAG : ISLAND_SLEEPING);
        }
}

// Multiplies a world vector by the body's inertia: rotates it into the mass frame, where the
// inertia is diagonal, scales each component and rotates back. Unrotated, with inertia (2, 3, 4),
// the vector (0, 1, 0) becomes (0, 3, 0). Needs a body, which addTorque checks first.
NxVec3 NxActor::worldInertiaTimes(const NxVec3& v) const
{
    const NxMat33 R = (m_Pose * m_Body->massLocalPose).M;
    NxVec3 local;
    R.multiplyByTranspose(v, local);
    const NxVec3& I = m_Body->massSpaceInertia;
    return R * NxVec3(local.x * I.x, local.y * I.y, local.z * I.z);
}

// --- Mass ----------------------------------------------------------------------------------------

bool NxActor::updateMassFromShapes(NxReal density, NxReal totalMass)
{
    if (!requireBody("NxActor::updateMassFromShapes: not a body"))
        return false;
    if (!std::isfinite(density) || !std::isfinite(totalMass) || density < 0 || totalMass < 0)
    {
        report(NXE_INVALID_PARAMETER, "NxActor::updateMassFromShapes: density and mass must be finite and not negative");
        return false;
    }
    std::vector<ShapeMass> parts;
    for (NxShape* shape : m_ShapeList)
    {
        if (shape->getFlags() & NX_TRIGGER_ENABLE)
            continue;
        if (NxCapsuleShape* capsule = shape->isCapsule())
            if (capsule->getCapsuleFlags() & NX_SWEPT_SHAPE)
                continue;
        NxReal volume;
        NxVec3 centre;
        NxMat33 unitInertia;
        if (!shape->getMassProperties(volume, centre, unitInertia))
            continue;
        ShapeMass part;
        if (density > 0)
            part.mass = density * volume;
        else if (shape->m_Mass > 0)
            part.mass = shape->m_Mass;
        else
            part.mass = std::max(shape->m_Density, 0.0f) * volume;
        // Drops a part without mass, and through the negated test also one whose mass is NaN.
        if (!(part.mass > 0))
            continue;
        const NxMat33& R = shape->m_LocalPose.M;
        part.centre = shape->m_LocalPose * centre;
        // R * I * transposed R turns the inertia from the shape's axes to the actor's. Scaling by
        // the mass works because getMassProperties gives the inertia for a mass of one.
        part.inertia = R * Scaled(unitInertia, part.mass) * R.getTransposed();
        parts.push_back(part);
    }
    NxReal sum = 0;
    for (const ShapeMass& part : parts)
        sum += part.mass;
    if (parts.empty() || !(sum > 0))
        return false;
    // Inertia is proportional to mass, so one factor serves both: shapes that sum to 4 with
    // totalMass 10 give 2.5. The centre of mass does not depend on it.
    const NxReal scale = totalMass > 0 ? totalMass / sum : 1.0f;
    NxVec3 centre;
    for (const ShapeMass& part : parts)
        centre += part.centre * part.mass;
    centre = centre / sum;
    NxMat33 inertia;
    inertia.zero();
    for (const ShapeMass& part : parts)
    {
        const NxVec3 d = part.centre - centre;
        // Parallel axis theorem: moving the reference point by d adds mass * (|d|² * identity - d
        // * dᵀ). With d = (2, 0, 0) and mass 3 this adds 12 about y and z and nothing about x.
        NxMat33 shift = Diagonal(NxVec3(d.magnitudeSquared()));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                shift(i, j) -= d[i] * d[j];
        inertia = Added(inertia, Added(part.inertia, Scaled(shift, part.mass)));
    }
    inertia = Scaled(inertia, scale);

    // Principal axes: the inertia is diagonal in the mass frame.
    btMatrix3x3 tensor(inertia(0, 0), inertia(0, 1), inertia(0, 2), inertia(1, 0), inertia(1, 1), inertia(1, 2),
                       inertia(2, 0), inertia(2, 1), inertia(2, 2));
    btMatrix3x3 axes;
    axes.setIdentity();
    tensor.diagonalize(axes, btScalar(1e-6), 32);
    // A pose needs a proper rotation, not a mirror image. Turning one axis around keeps it a
    // principal axis with the same moment.
    if (axes.determinant() < 0)
        for (int r = 0; r < 3; ++r)
            axes[r][2] = -axes[r][2];
    NxMat33 rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation(r, c) = axes[r][c];
    // The three belong together: massSpaceInertia holds only for the axes in massLocalPose. The
    // rebuild is needed because the compound's children are placed relative to that pose.
    m_Body->mass = sum * scale;
    m_Body->massSpaceInertia.set(tensor[0][0], tensor[1][1], tensor[2][2]);
    m_Body->massLocalPose = NxMat34(rotation, centre);
    if (m_Body->rigidBody != nullptr)
        rebuildBodyShape();
    return true;
}

// Changes the mass alone; the inertia tensor stays as it was. It rebuilds rather than only
// applying the properties because going to or from zero mass makes the body static or movable,
// which Bullet takes into account when the body is added.
void NxActor::setMass(NxReal mass)
{
    if (!requireBody("NxActor::setMass: not a body"))
        return;
    if (!std::isfinite(mass) || mass < 0)
    {
        report(NXE_INVALID_PARAMETER, "NxActor::setMass: the mass must be finite and not negative");
        return;
    }
    m_Body->mass = mass;
    rebuildBodyShape();
}

NxReal NxActor::getMass() const
{
    return m_Body != nullptr ? m_Body->mass : 0.0f;
}

void NxActor::setMassSpaceInertiaTensor(const NxVec3& inertia)
{
    if (!requireBody("NxActor::setMassSpaceInertiaTensor: not a body"))
        return;
    if (!inertia.isFinite() || inertia.x < 0 || inertia.y < 0 || inertia.z < 0)
    {
        report(NXE_INVALID_PARAMETER, "NxActor::setMassSpaceInertiaTensor: the inertia must be finite and not negative");
        return;
    }
    m_Body->massSpaceInertia = inertia;
    // Neither the shapes nor the static state depend on the inertia, so the body can stay in the
    // world.
    applyBodyProperties();
}

NxVec3 NxActor::getMassSpaceInertiaTensor() const
{
    return m_Body != nullptr ? m_Body->massSpaceInertia : NxVec3();
}

void NxActor::setCMassOffsetLocalPose(const NxMat34& pose)
{
    if (!requireBody("NxActor::setCMassOffsetLocalPose: not a body"))
        return;
    if (!NxIsRigidPose(pose))
    {
        report(NXE_INVALID_PARAMETER, "NxActor::setCMassOffsetLocalPose: the pose is not a finite rotation and translation");
        return;
    }
    // The actor and its shapes stay where they are in the world; only the centre of mass moves
    // inside the actor. The linear velocity is carried over as a value and from now on applies to
    // the new centre.
    m_Body->massLocalPose = pose;
    rebuildBodyShape();
}

void NxActor::setCMassOffsetLocalPosition(const NxVec3& position)
{
    setCMassOffsetLocalPose(NxMat34(getCMassLocalPose().M, position));
}

void NxActor::setCMassOffsetLocalOrientation(const NxMat33& orientation)
{
    setCMassOffsetLocalPose(NxMat34(orientation, getCMassLocalPose().t));
}

NxMat34 NxActor::getCMassLocalPose() const
{
    return m_Body != nullptr ? m_Body->massLocalPose : NxMat34();
}

// --- Velocities and body settings ------------------------------------------------------------

void NxActor::setLinearVelocity(const NxVec3& velocity)
{
    if (!requireBody("NxActor::setLinearVelocity: not a body"))
        return;
    if (!velocity.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxActor::setLinearVelocity: the velocity is not finite");
        return;
    }
    m_Body->rigidBody->setLinearVelocity(btVector3(velocity.x, velocity.y, velocity.z));
    m_Body->restartMotion();
    if (!velocity.isZero())
        m_Body->rigidBody->activate(true);
}

NxVec3 NxActor::getLinearVelocity() const
{
    if (m_Body == nullptr)
        return NxVec3();
    const btVector3& v = m_Body->rigidBody->getLinearVelocity();
    return NxVec3(v.x(), v.y(), v.z());
}

void NxActor::setAngularVelocity(const NxVec3& velocity)
{
    if (!requireBody("NxActor::setAngularVelocity: not a body"))
        return;
    if (!velocity.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxActor::setAngularVelocity: the velocity is not finite");
        return;
    }
    m_Body->rigidBody->setAngularVelocity(btVector3(velocity.x, velocity.y, velocity.z));
    m_Body->restartMotion();
    if (!velocity.isZero())
        m_Body->rigidBody->activate(true);
}

NxVec3 NxActor::getAngularVelocity() const
{
    if (m_Body == nullptr)
        return NxVec3();
    const btVector3& v = m_Body->rigidBody->getAngularVelocity();
    return NxVec3(v.x(), v.y(), v.z());
}

// Velocity of a world point that moves with the body: v + w x r, with r from the centre of mass.
// At rest with w = (0, 0, 2), a point at r = (1, 0, 0) moves with (0, 2, 0).
NxVec3 NxActor::getPointVelocity(const NxVec3& point) const
{
    if (m_Body == nullptr)
        return NxVec3();
    return getLinearVelocity() + getAngularVelocity().cross(point - getCMassGlobalPosition());
}

NxVec3 NxActor::getLocalPointVelocity(const NxVec3& point) const
{
    return getPointVelocity(m_Pose * point);
}

// Takes effect in the next prepareStep, so nothing is sent to Bullet. A negative or non-finite
// value is ignored without a report; the same goes for setAngularDamping.
void NxActor::setLinearDamping(NxReal damping)
{
    if (requireBody("NxActor::setLinearDamping: not a body") && damping >= 0 && std::isfinite(damping))
        m_Body->linearDamping = damping;
}

NxReal NxActor::getLinearDamping() const
{
    return m_Body != nullptr ? m_Body->linearDamping : 0.0f;
}

void NxActor::setAngularDamping(NxReal damping)
{
    if (requireBody("NxActor::setAngularDamping: not a body") && damping >= 0 && std::isfinite(damping))
        m_Body->angularDamping = damping;
}

NxReal NxActor::getAngularDamping() const
{
    return m_Body != nullptr ? m_Body->angularDamping : 0.0f;
}

void NxActor::setMaxAngularVelocity(NxReal maxAngularVelocity)
{
    // Negative values are accepted on purpose: they bring back the SDK's default, see
    // getMaxAngularVelocity.
    if (requireBody("NxActor::setMaxAngularVelocity: not a body") && std::isfinite(maxAngularVelocity))
        m_Body->maxAngularVelocity = maxAngularVelocity;
}

NxReal NxActor::getMaxAngularVelocity() const
{
    if (m_Body == nullptr)
        return 0.0f;
    return m_Body->maxAngularVelocity >= 0 ? m_Body->maxAngularVelocity
                                           : m_Scene->getPhysicsSDK().getParameter(NX_MAX_ANGULAR_VELOCITY);
}

// A negative threshold returns to the SDK's default. Bullet takes both thresholds in one call, so
// the angular one is passed again unchanged.
void NxActor::setSleepLinearVelocity(NxReal threshold)
{
    if (!requireBody("NxActor::setSleepLinearVelocity: not a body") || !std::isfinite(threshold))
        return;
    m_Body->sleepLinearVelocity = threshold;
    m_Body->rigidBody->setSleepingThresholds(getSleepLinearVelocity(), getSleepAngularVelocity());
}

NxReal NxActor::getSleepLinearVelocity() const
{
    if (m_Body == nullptr)
        return 0.0f;
    return m_Body->sleepLinearVelocity >= 0
               ? m_Body->sleepLinearVelocity
               : std::sqrt(m_Scene->getPhysicsSDK().getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED));
}

void NxActor::setSleepAngularVelocity(NxReal threshold)
{
    if (!requireBody("NxActor::setSleepAngularVelocity: not a body") || !std::isfinite(threshold))
        return;
    m_Body->sleepAngularVelocity = threshold;
    m_Body->rigidBody->setSleepingThresholds(getSleepLinearVelocity(), getSleepAngularVelocity());
}

NxReal NxActor::getSleepAngularVelocity() const
{
    if (m_Body == nullptr)
        return 0.0f;
    return m_Body->sleepAngularVelocity >= 0
               ? m_Body->sleepAngularVelocity
               : std::sqrt(m_Scene->getPhysicsSDK().getParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED));
}

void NxActor::setSolverIterationCount(NxU32 count)
{
    // The same range as in NxBodyDesc::isValid; a count outside it leaves the old one in place.
    if (requireBody("NxActor::setSolverIterationCount: not a body") && count >= 1 && count <= 255)
        m_Body->solverIterationCount = count;
}

NxU32 NxActor::getSolverIterationCount() const
{
    return m_Body != nullptr ? m_Body->solverIterationCount : 0;
}

void NxActor::setCCDMotionThreshold(NxReal threshold)
{
    if (requireBody("NxActor::setCCDMotionThreshold: not a body") && threshold >= 0 && std::isfinite(threshold))
        m_Body->ccdMotionThreshold = threshold;
}

NxReal NxActor::getCCDMotionThreshold() const
{
    return m_Body != nullptr ? m_Body->ccdMotionThreshold : 0.0f;
}

// Most flags can be applied to the body in place. Becoming kinematic also changes its mass in the
// world, its filter and its sleep handling, so that goes through rebuildBodyShape. A flag that was
// already up does nothing.
void NxActor::raiseBodyFlag(NxBodyFlag flag)
{
    if (!requireBody("NxActor::raiseBodyFlag: not a body"))
        return;
    const NxU32 old = m_Body->flags;
    m_Body->flags |= flag;
    if (old == m_Body->flags)
        return;
    if (flag == NX_BF_KINEMATIC)
    {
        m_Body->hasKinematicTarget = false;
        rebuildBodyShape();
    }
    else
        applyBodyProperties();
}

void NxActor::clearBodyFlag(NxBodyFlag flag)
{
    if (!requireBody("NxActor::clearBodyFlag: not a body"))
        return;
    const NxU32 old = m_Body->flags;
    m_Body->flags &= ~NxU32(flag);
    if (old == m_Body->flags)
        return;
    if (flag == NX_BF_KINEMATIC)
    {
        m_Body->hasKinematicTarget = false;
        rebuildBodyShape();
        // The rebuild carried over the velocities Bullet had derived from the kinematic motion.
        // They are cleared so that the body starts from rest.
        m_Body->rigidBody->setLinearVelocity(btVector3(0, 0, 0));
        m_Body->rigidBody->setAngularVelocity(btVector3(0, 0, 0));
        // Works only after the rebuild has replaced DISABLE_DEACTIVATION, a state in which wakeUp
        // returns at once.
        wakeUp();
    }
    else
        applyBodyProperties();
}

bool NxActor::readBodyFlag(NxBodyFlag flag) const
{
    return m_Body != nullptr && (m_Body->flags & flag) != 0;
}

// --- Forces --------------------------------------------------------------------------------------

void NxActor::addForce(const NxVec3& force, NxForceMode mode, bool wakeup)
{
    if (!requireBody("NxActor::addForce: not a body") || (m_Body->flags & NX_BF_KINEMATIC))
        return;
    if (!force.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxActor::addForce: the force is not finite");
        return;
    }
    btRigidBody* rb = m_Body->rigidBody;
    const btVector3 f(force.x, force.y, force.z);
    switch (mode)
    {
    case NX_FORCE:
        rb->applyCentralForce(f);
        break;
    case NX_ACCELERATION:
        // Bullet divides by the mass, so multiplying first makes the result independent of it:
        // acceleration 2 on a mass of 4 is applied as force 8.
        rb->applyCentralForce(f * m_Body->mass);
        break;
    case NX_IMPULSE:
    case NX_SMOOTH_IMPULSE:
        rb->applyCentralImpulse(f);
        break;
    case NX_VELOCITY_CHANGE:
    case NX_SMOOTH_VELOCITY_CHANGE:
        rb->applyCentralImpulse(f * m_Body->mass);
        break;
    }
    if (wakeup)
        wakeUp();
}

void NxActor::addLocalForce(const NxVec3& force, NxForceMode mode, bool wakeup)
{
    // Only the rotation is applied, since a force is a direction and must not be shifted by the
    // actor's position.
    addForce(m_Pose.M * force, mode, wakeup);
}

void NxActor::addTorque(const NxVec3& torque, NxForceMode mode, bool wakeup)
{
    if (!requireBody("NxActor::addTorque: not a body") || (m_Body->flags & NX_BF_KINEMATIC))
        return;
    if (!torque.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxActor::addTorque: the torque is not finite");
        return;
    }
    btRigidBody* rb = m_Body->rigidBody;
    const btVector3 t(torque.x, torque.y, torque.z);
    switch (mode)
    {
    case NX_FORCE:
        rb->applyTorque(t);
        break;
    case NX_ACCELERATION:
    {
        // The counterpart of multiplying by the mass in addForce: angular acceleration becomes
        // torque through the inertia tensor, which can turn the vector's direction as well as
        // scale it.
        const NxVec3 scaled = worldInertiaTimes(torque);
        rb->applyTorque(btVector3(scaled.x, scaled.y, scaled.z));
        break;
    }
    case NX_IMPULSE:
    case NX_SMOOTH_IMPULSE:
        rb->applyTorqueImpulse(t);
        break;
    case NX_VELOCITY_CHANGE:
    case NX_SMOOTH_VELOCITY_CHANGE:
    {
        const NxVec3 scaled = worldInertiaTimes(torque);
        rb->applyTorqueImpulse(btVector3(scaled.x, scaled.y, scaled.z));
        break;
    }
    }
    if (wakeup)
        wakeUp();
}

void NxActor::addLocalTorque(const NxVec3& torque, NxForceMode mode, bool wakeup)
{
    addTorque(m_Pose.M * torque, mode, wakeup);
}

void NxActor::addForceAtPos(const NxVec3& force, const NxVec3& position, NxForceMode mode, bool wakeup)
{
    if (!requireBody("NxActor::addForceAtPos: not a body") || (m_Body->flags & NX_BF_KINEMATIC))
        return;
    if (!force.isFinite() || !position.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxActor::addForceAtPos: the force or position is not finite");
        return;
    }
    btRigidBody* rb = m_Body->rigidBody;
    // Bullet expects the arm from the centre of mass, in world axes, and adds the torque arm x
    // force itself: an arm of (1, 0, 0) with force (0, 3, 0) gives a torque of (0, 0, 3).
    const NxVec3 relative = position - getCMassGlobalPosition();
    const btVector3 rel(relative.x, relative.y, relative.z);
    const btVector3 f(force.x, force.y, force.z);
    switch (mode)
    {
    case NX_FORCE:
        rb->applyForce(f, rel);
        break;
    case NX_ACCELERATION:
        rb->applyForce(f * m_Body->mass, rel);
        break;
    case NX_IMPULSE:
    case NX_SMOOTH_IMPULSE:
        rb->applyImpulse(f, rel);
        break;
    case NX_VELOCITY_CHANGE:
    case NX_SMOOTH_VELOCITY_CHANGE:
        rb->applyImpulse(f * m_Body->mass, rel);
        break;
    }
    if (wakeup)
        wakeUp();
}

// --- Sleeping ------------------------------------------------------------------------------------

bool NxActor::isSleeping() const
{
    return m_Body != nullptr && m_Body->rigidBody->getActivationState() == ISLAND_SLEEPING;
}

void NxActor::wakeUp(NxReal wakeCounterValue)
{
    if (!requireBody("NxActor::wakeUp: not a body"))
        return;
    btRigidBody* rb = m_Body->rigidBody;
    // DISABLE_DEACTIVATION marks a kinematic body, which is awake anyway; forcing ACTIVE_TAG would
    // let it fall asleep.
    if (rb->getActivationState() == DISABLE_DEACTIVATION)
        return;
    rb->forceActivationState(ACTIVE_TAG);
    // The counter runs down while Bullet's deactivation time runs up, so a counter of 0.1 becomes
    // a time of 0.3. Counters of 0.4 and above give 0, and negative ones count as 0.
    rb->setDeactivationTime(std::max(0.0f, kDefaultWakeCounter - std::max(0.0f, wakeCounterValue)));
    m_Body->restartMotion();
}

void NxActor::putToSleep()
{
    if (!requireBody("NxActor::putToSleep: not a body"))
        return;
    btRigidBody* rb = m_Body->rigidBody;
    if (rb->getActivationState() == DISABLE_DEACTIVATION)
        return;
    // Cleared so that the body does not continue with its old motion when something wakes it.
    rb->setLinearVelocity(btVector3(0, 0, 0));
    rb->setAngularVelocity(btVector3(0, 0, 0));
    rb->forceActivationState(ISLAND_SLEEPING);
}

// Fills a description from which a like body can be made; returns false and leaves desc alone for
// an actor without a body. The wake counter is not the time actually left, but 0 for a sleeping
// body and 0.4 otherwise.
bool NxActor::saveBodyToDesc(NxBodyDesc& desc) const
{
    if (m_Body == nullptr)
        return false;
    desc.setToDefault();
    desc.massLocalPose = m_Body->massLocalPose;
    desc.massSpaceInertia = m_Body->massSpaceInertia;
    desc.mass = m_Body->mass;
    desc.linearVelocity = getLinearVelocity();
    desc.angularVelocity = getAngularVelocity();
    desc.wakeUpCounter = isSleeping() ? 0.0f : kDefaultWakeCounter;
    desc.linearDamping = m_Body->linearDamping;
    desc.angularDamping = m_Body->angularDamping;
    desc.maxAngularVelocity = m_Body->maxAngularVelocity;
    desc.CCDMotionThreshold = m_Body->ccdMotionThreshold;
    desc.flags = m_Body->flags;
    desc.sleepLinearVelocity = m_Body->sleepLinearVelocity;
    desc.sleepAngularVelocity = m_Body->sleepAngularVelocity;
    desc.sleepEnergyThreshold = m_Body->sleepEnergyThreshold;
    desc.solverIterationCount = m_Body->solverIterationCount;
    return true;
}

// --- Sweeps --------------------------------------------------------------------------------------

NxU32 NxActor::linearSweep(const NxVec3& motion, NxU32 flags, void* userData, NxU32 nbShapes, NxSweepQueryHit* shapes,
                           void*, const void*)
{
    if (!requireBody("NxActor::linearSweep: not a body"))
        return 0;
    if (!motion.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxActor::linearSweep: the motion is not finite");
        return 0;
    }
    // Every solid convex shape is swept; each shape hit counts once, at its nearest hit.
    std::vector<NxSweepQueryHit> hits;
    for (NxShape* shape : m_Body->children)
    {
        if (!shape->bulletShape()->isConvex())
            continue;
        std::vector<NxSweepQueryHit> shapeHits;
        // The cast holds because isConvex was checked above.
        NxSweepHitsAlong(*m_Scene, *static_cast<btConvexShape*>(shape->bulletShape()), NxToBullet(shape->getGlobalPose()),
                         motion, flags, this, 0xffffffffu, shapeHits);
        for (NxSweepQueryHit& hit : shapeHits)
        {
            hit.sweepShape = shape;
            hit.userData = userData;
            // Two shapes of the body that meet the same wall at t = 0.5 and t = 0.3 leave one
            // entry, the one at 0.3 with its sweepShape.
            auto same = std::find_if(hits.begin(), hits.end(),
                                     [&](const NxSweepQueryHit& h) { return h.hitShape == hit.hitShape; });
            if (same == hits.end())
                hits.push_back(hit);
            else if (hit.t < same->t)
                *same = hit;
        }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const NxSweepQueryHit& a, const NxSweepQueryHit& b) { return a.t < b.t; });
    // With NX_SF_ALL_HITS up to nbShapes hits are returned; otherwise only the nearest, and
    // nbShapes is not looked at. With a null array the count is still returned and nothing is
    // written.
    const NxU32 count = NxU32(std::min<size_t>(hits.size(), (flags & NX_SF_ALL_HITS) ? nbShapes : 1));
    for (NxU32 i = 0; i < count && shapes != nullptr; ++i)
        shapes[i] = hits[i];
    return count;
}
