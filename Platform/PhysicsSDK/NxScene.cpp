/*
 * Runs a scene of rigid bodies on a Bullet world and answers spatial queries about it. A call to
 * simulate prepares the dynamic actors, lets wheels and joints act, steps the world, copies the
 * results back and has findReports compare the contacts with those of the previous step;
 * fetchResults then hands the collected reports to the user's callbacks. The same collision rules
 * serve the narrow phase and the reports, so what is filtered from one is absent from the other.
 * Ray, overlap and sweep queries share one path: the broad phase gathers candidate objects, these
 * are split into shapes, and each shape is tested exactly.
 */
#include "Platform/PhysicsSDK/NxScene.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

#include "Platform/PhysicsSDK/NxClothInternal.h"
#include "Platform/PhysicsSDK/NxInternal.h"

// ---------------------------------------------------------------------------------------------
// The world

// Slices shorter than this take in the next step too, so that the slices cover the sleep test's
// time however finely the steps are cut.
const NxReal kShortestMotionSlice = 0.02f;

// Empties the window without touching the slices: add opens a fresh slice when the count is zero,
// and the ring may start at whatever slot m_Newest stands on. The pose given here is what the next
// add measures its movement from.
void NxMotionWindow::restart(const NxVec3& position, const NxQuat& orientation)
{
    m_Count = 0;
    m_Position = position;
    m_Orientation = orientation;
}

// Adds the movement since the stored pose to the newest slice, opening another slice once that one
// holds at least 0.02 s. Steps of 0.008 s therefore go three to a slice (0.008, 0.016, 0.024), and
// steps of 1/60 s go two to a slice.
void NxMotionWindow::add(NxReal seconds, const NxVec3& position, const NxQuat& orientation)
{
    // Written as a negation so that NaN is turned away too. The stored pose is left as it was, so
    // movement made up to a rejected call is counted by the next accepted one.
    if (!(seconds > 0))
        return;
    if (m_Count == 0 || m_Slices[m_Newest].seconds >= kShortestMotionSlice)
    {
        // Once the ring is full this slot is the oldest slice. It has to be cleared before reuse,
        // because the sums below are added to what it holds.
        m_Newest = (m_Newest + 1) % kSlices;
        m_Slices[m_Newest] = Slice{};
        m_Count = std::min(m_Count + 1, kSlices);
    }
    // The turn since the last pose as a rotation vector (a step turns a body far less than half a
    // turn).
    NxQuat last = m_Orientation;
    // The conjugate of a unit quaternion is its inverse, so the product below is the turn that
    // leads from the last orientation to the new one, expressed in world axes.
    last.conjugate();
    NxQuat turn = orientation * last;
    // A quaternion and its negation stand for the same orientation. Without choosing the one with
    // a positive w, a tiny turn could be read as almost a full turn the other way.
    if (turn.w < 0)
        turn = NxQuat(NxVec3(-turn.x, -turn.y, -turn.z), -turn.w);
    const NxVec3 axis(turn.x, turn.y, turn.z);
    const NxReal sine = axis.magnitude();
    // The vector part has the length of the sine of half the angle; the factor stretches it to the
    // whole angle. For a quarter turn the sine and w are both 0.7071, atan2 gives 0.7854 and the
    // factor is 1.5708 / 0.7071 = 2.2214, which makes the vector 1.5708 long. Near zero the
    // quotient tends to 2, which is used directly to avoid dividing by almost nothing.
    const NxReal factor = sine > NxReal(1e-6) ? 2 * std::atan2(sine, turn.w) / sine : NxReal(2);
    Slice& slice = m_Slices[m_Newest];
    slice.seconds += seconds;
    slice.moved += NxVec3(position.x - m_Position.x, position.y - m_Position.y, position.z - m_Position.z);
    slice.turned += axis * factor;
    m_Position = position;
    m_Orientation = orientation;
}

// Walks back from the newest slice, summing movement until the asked time is covered, then divides
// by that time. With slices of 0.03 s and a window of 0.1 s, three slices count whole (0.09 s) and
// the fourth counts for 0.01 / 0.03, a third of its movement. An empty window or a time that is
// not positive gives zero velocities.
void NxMotionWindow::mean(NxReal seconds, NxVec3& linear, NxVec3& angular) const
{
    linear.zero();
    angular.zero();
    if (m_Count == 0 || !(seconds > 0))
        return;
    NxReal covered = 0;
    const Slice* oldest = nullptr;
    for (int k = 0; k < m_Count && covered < seconds; ++k)
    {
        // Adding kSlices before the remainder keeps the index from going negative when the walk
        // passes slot 0. This works because k stays below m_Count, which is at most kSlices.
        oldest = &m_Slices[(m_Newest - k + kSlices) % kSlices];
        if (oldest->seconds <= seconds - covered)
        {
            linear += oldest->moved;
            angular += oldest->turned;
            covered += oldest->seconds;
            continue;
        }
        // This slice reaches further back than the window does. Its time is greater than the time
        // still missing, which is positive here, so the division is sound and the share lies
        // between 0 and 1.
        const NxReal share = (seconds - covered) / oldest->seconds;
        linear += oldest->moved * share;
        angular += oldest->turned * share;
        covered = seconds;
    }
    // A window not yet full counts its first slice's velocities for the time before it.
    if (covered < seconds)
    {
        // The loop ran at least once, so oldest points at a slice, and add gives each slice it
        // opens a positive time. For a single slice of 0.02 s with 0.01 of movement and a window
        // of 0.1 s, before is 0.08 / 0.02 = 4; the sum becomes 0.05 and the mean 0.5, the slice's
        // own speed.
        const NxReal before = (seconds - covered) / oldest->seconds;
        linear += oldest->moved * before;
        angular += oldest->turned * before;
    }
    linear *= 1 / seconds;
    angular *= 1 / seconds;
}

// The body's centre-of-mass position and orientation.
static void MassPose(const btRigidBody& body, NxVec3& position, NxQuat& orientation)
{
    const btTransform& pose = body.getWorldTransform();
    const btQuaternion rotation = pose.getRotation();
    position.set(pose.getOrigin().x(), pose.getOrigin().y(), pose.getOrigin().z());
    orientation.setXYZW(rotation.x(), rotation.y(), rotation.z(), rotation.w());
}

// Takes the present pose as the new starting point. Needed when a body's movement so far must not
// count, such as while it sleeps; otherwise the first record after waking would measure from an
// outdated pose.
void NxBodyInternals::restartMotion()
{
    NxVec3 position;
    NxQuat orientation;
    MassPose(*rigidBody, position, orientation);
    recentMotion.restart(position, orientation);
}

// Measures by the change of pose, not by the body's velocities, so corrections that move the body
// directly are counted as well. The time passed in has to be the time since the last restart or
// record.
void NxBodyInternals::recordMotion(NxReal seconds)
{
    NxVec3 position;
    NxQuat orientation;
    MassPose(*rigidBody, position, orientation);
    recentMotion.add(seconds, position, orientation);
}

namespace
{
// What is not yet known when the world's pairs are made: the same actor never collides with
// itself and static actors never with each other. Everything that can change later (groups,
// flags, pair flags, kinematic state) is looked at while the pair is processed.
struct NxOverlapFilter : public btOverlapFilterCallback
{
    // Bullet asks this in place of its own test of filter groups and masks, and the answer holds
    // for as long as the pair exists. A condition that can change during that time belongs in
    // NxObjectsMayCollide, which is asked again in each step.
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        const NxActor* a = NxActorOfObject(*static_cast<btCollisionObject*>(proxy0->m_clientObject));
        const NxActor* b = NxActorOfObject(*static_cast<btCollisionObject*>(proxy1->m_clientObject));
        return a != b && (a->isDynamic() || b->isDynamic());
    }
};

// Material of a material index of the shape's scene (the default one when that index is free).
const NxMaterial* MaterialOf(const NxShape& shape, NxMaterialIndex index)
{
    // Index 0 is a dependable fallback: the scene's constructor fills that slot and
    // releaseMaterial refuses to empty it.
    NxScene& scene = shape.getActor().getScene();
    NxMaterial* material = scene.getMaterialFromIndex(index);
    return material != nullptr ? material : scene.getMaterialFromIndex(0);
}

// For 0.2 and 0.8 the modes give 0.2 (minimum), 0.16 (multiply), 0.8 (maximum) and 0.5 (average).
// The average also serves for values outside the listed modes.
NxReal Combine(NxReal a, NxReal b, NxCombineMode mode)
{
    switch (mode)
    {
    case NX_CM_MIN:
        return std::min(a, b);
    case NX_CM_MULTIPLY:
        return a * b;
    case NX_CM_MAX:
        return std::max(a, b);
    default:
        return (a + b) * 0.5f;
    }
}

// The shape behind a wrapper of the narrow phase: a compound child, a mesh, or (for a mesh's
// triangles) the one it came from.
const NxShape* ShapeOfWrapper(const btCollisionObjectWrapper* wrapper)
{
    // Climbs from the innermost wrapper towards the object and stops at the first collision shape
    // with a user pointer. The triangles of a mesh carry none, so the climb goes on to the mesh.
    // Null means that no level had one, and callers then leave the contact alone.
    for (; wrapper != nullptr; wrapper = wrapper->m_parent)
        if (const void* user = wrapper->getCollisionShape()->getUserPointer())
            return static_cast<const NxShape*>(user);
    return nullptr;
}

// The material of a contact's side: a triangle of a concave shape (a wrapper of its own, without a
// shape behind it) has the face's material, anything else the shape's.
NxMaterialIndex MaterialIndexOfWrapper(const NxShape& shape, const btCollisionObjectWrapper* wrapper, int index)
{
    // The index has to be checked before the cast, since -1 as an unsigned number would name an
    // enormous face.
    if (wrapper->getCollisionShape()->getUserPointer() == nullptr && index >= 0)
        return shape.getMaterialOfFace(NxU32(index));
    return shape.getMaterial();
}

// A contact on a triangle of a smoothly colliding height field (a wrapper of its own) that lies
// inside the surface's smooth part takes the triangle's normal, so that bodies rolling or resting
// on it are not pushed by the inner edges between its triangles. A convex body then touches the
// triangle's plane at its deepest point along that normal.
void SmoothHeightFieldContact(btManifoldPoint& point, const btCollisionObjectWrapper* field,
                              const btCollisionObjectWrapper* other, int index, bool fieldIsA)
{
    // CombineMaterials calls this once for each side, so this test also sorts out which side is a
    // triangle at all: a side with a shape of its own, or without a triangle index, is left as it
    // is.
    if (field->getCollisionShape()->getUserPointer() != nullptr || index < 0)
        return;
    const NxShape* shape = ShapeOfWrapper(field);
    if (shape == nullptr || shape->getType() != NX_SHAPE_HEIGHTFIELD)
        return;
    const NxHeightFieldShape& heightField = static_cast<const NxHeightFieldShape&>(*shape);
    if ((heightField.getMeshFlags() & NX_MESH_SMOOTH_SPHERE_COLLISIONS) == 0)
        return;
    const btTransform& pose = field->getWorldTransform();
    const btVector3 onField = fieldIsA ? point.m_positionWorldOnA : point.m_positionWorldOnB;
    // Bullet's contact normal points from B towards A. Seen from the field, it leads outward when
    // the field is B and has to be turned round when the field is A.
    const btVector3 outward = fieldIsA ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
    const btVector3 localPoint = pose.invXform(onField);
    // The transposed basis undoes the rotation. A direction takes no translation, so invXform,
    // which is right for the point above, would be wrong here.
    const btVector3 localNormal = pose.getBasis().transpose() * outward;
    NxVec3 smoothed;
    if (!heightField.smoothContactNormal(NxU32(index), NxVec3(localPoint.x(), localPoint.y(), localPoint.z()),
                                         NxVec3(localNormal.x(), localNormal.y(), localNormal.z()), smoothed))
        return;
    const btVector3 normal = pose.getBasis() * btVector3(smoothed.x, smoothed.y, smoothed.z);
    // For a shape that is not convex there is no supporting point to ask for, so the old distance
    // is laid off along the new normal.
    btVector3 onOther = onField + normal * point.m_distance1;
    if (other->getCollisionShape()->isConvex())
    {
        const btTransform& otherPose = other->getWorldTransform();
        const btConvexShape* convex = static_cast<const btConvexShape*>(other->getCollisionShape());
        // The supporting vertex against the normal is the convex shape's deepest point towards the
        // plane. The direction goes into the shape's own frame for the question, and the answer
        // comes back to the world through otherPose.
        onOther = otherPose(convex->localGetSupportingVertex(otherPose.getBasis().transpose() * -normal));
    }
    // The distance is signed, negative for penetration. With the field point at height 0, the
    // other shape's lowest point at -0.01 and the normal straight up, it is -0.01 and onPlane
    // comes out at height 0. Normal, distance and both points must agree in this way, so all of
    // them are replaced together.
    const btScalar distance = (onOther - onField).dot(normal);
    const btVector3 onPlane = onOther - normal * distance;
    point.m_normalWorldOnB = fieldIsA ? -normal : normal;
    point.m_distance1 = distance;
    point.m_positionWorldOnA = fieldIsA ? onPlane : onOther;
    point.m_positionWorldOnB = fieldIsA ? onOther : onPlane;
    const btCollisionObjectWrapper* a = fieldIsA ? field : other;
    const btCollisionObjectWrapper* b = fieldIsA ? other : field;
    // Bullet recomputes the world points and the distance from these local points when it
    // refreshes the manifold. Left unchanged, they would bring back the contact as it was before
    // smoothing. They are relative to the collision objects, not to the wrappers, because the
    // refresh uses the objects' transforms.
    point.m_localPointA = a->getCollisionObject()->getWorldTransform().invXform(point.m_positionWorldOnA);
    point.m_localPointB = b->getCollisionObject()->getWorldTransform().invXform(point.m_positionWorldOnB);
}

// Slower than this a contact holds with static friction.
const btScalar kStaticFrictionSpeed = 0.1f;
// A body rests for its sleep test while its mean velocities over this time (seconds) are below its
// sleep speeds; the mean hides the solver's shaking of a body at rest without hiding a slow motion.
const NxReal kSleepWindow = 0.1f;

// Friction and restitution of a new contact from the two shapes' materials (a height field's from
// its triangle's): the stronger combine mode of the two wins; static friction while the surfaces
// do not slide. Contacts on smooth height fields are smoothed first.
bool CombineMaterials(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int, int index0,
                      const btCollisionObjectWrapper* wrapper1, int, int index1)
{
    // Runs through Bullet's contact-added hook, which is called for pairs where an object has the
    // flag CF_CUSTOM_MATERIAL_CALLBACK. The smoothing may replace the normal and the contact
    // points, and the split into normal and sliding speed below depends on both.
    SmoothHeightFieldContact(point, wrapper0, wrapper1, index0, true);
    SmoothHeightFieldContact(point, wrapper1, wrapper0, index1, false);
    const NxShape* shape0 = ShapeOfWrapper(wrapper0);
    const NxShape* shape1 = ShapeOfWrapper(wrapper1);
    // Returning early here, or for a missing material below, keeps the friction and restitution
    // that Bullet had already put into the point.
    if (shape0 == nullptr || shape1 == nullptr)
        return false;
    const NxMaterial* m0 = MaterialOf(*shape0, MaterialIndexOfWrapper(*shape0, wrapper0, index0));
    const NxMaterial* m1 = MaterialOf(*shape1, MaterialIndexOfWrapper(*shape1, wrapper1, index1));
    if (m0 == nullptr || m1 == nullptr)
        return false;

    // The velocity of side 0 against side 1 at the contact, including the part that comes from
    // turning. An object that is not a rigid body gives a null upcast and counts as standing
    // still.
    btVector3 relative(0, 0, 0);
    const btRigidBody* body0 = btRigidBody::upcast(wrapper0->getCollisionObject());
    const btRigidBody* body1 = btRigidBody::upcast(wrapper1->getCollisionObject());
    if (body0 != nullptr)
        relative += body0->getVelocityInLocalPoint(point.getPositionWorldOnA() - body0->getCenterOfMassPosition());
    if (body1 != nullptr)
        relative -= body1->getVelocityInLocalPoint(point.getPositionWorldOnB() - body1->getCenterOfMassPosition());
    // Takes out the part along the normal, so that a hard landing does not count as sliding. A
    // relative velocity of (0.3, -2, 0) with the normal (0, 1, 0) leaves (0.3, 0, 0); its square
    // 0.09 exceeds 0.01, so dynamic friction applies. Falling straight down at 2 leaves zero, and
    // static friction applies.
    const btVector3 tangential = relative - point.m_normalWorldOnB * relative.dot(point.m_normalWorldOnB);
    const bool sliding = tangential.length2() > kStaticFrictionSpeed * kStaticFrictionSpeed;

    // Taking the maximum relies on the numeric order of the NxCombineMode enumerators; giving them
    // other values would change which mode wins.
    const NxCombineMode frictionMode = std::max(m0->getFrictionCombineMode(), m1->getFrictionCombineMode());
    const NxCombineMode restitutionMode = std::max(m0->getRestitutionCombineMode(), m1->getRestitutionCombineMode());
    NxReal friction = sliding ? Combine(m0->getDynamicFriction(), m1->getDynamicFriction(), frictionMode)
                              : Combine(m0->getStaticFriction(), m1->getStaticFriction(), frictionMode);
    // One material with this flag is enough, whatever the combine mode made of the two values.
    if ((m0->getFlags() | m1->getFlags()) & NX_MF_DISABLE_FRICTION)
        friction = 0;
    point.m_combinedFriction = friction;
    point.m_combinedRestitution = Combine(m0->getRestitution(), m1->getRestitution(), restitutionMode);
    return true;
}

// Shapes inside compounds are filtered one by one.
bool ChildShapesMayCollide(const btCollisionShape* a, const btCollisionShape* b)
{
    // Bullet asks this for pairs of child shapes, after the objects themselves have passed
    // FilteredNearCallback. A collision shape without an NxShape behind it has no flags or group
    // to look up and is let through.
    const NxShape* shapeA = static_cast<const NxShape*>(a->getUserPointer());
    const NxShape* shapeB = static_cast<const NxShape*>(b->getUserPointer());
    return shapeA == nullptr || shapeB == nullptr || NxShapesMayCollide(*shapeA, *shapeB);
}

// Pairs that may no longer collide give up what the narrow phase kept for them.
void FilteredNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
{
    // Bullet calls this for the overlapping pairs in each collision pass, so a changed flag, group
    // or pair setting takes effect at the next pass without remaking the pairs.
    const btCollisionObject& a = *static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const btCollisionObject& b = *static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (!NxObjectsMayCollide(a, b))
    {
        // The dispatcher builds algorithms in memory from its own pool, so the destructor is
        // called by hand and the memory then goes back to the dispatcher. The null pointer makes
        // the default callback create a new algorithm if the pair may collide again later.
        if (pair.m_algorithm != nullptr)
        {
            pair.m_algorithm->~btCollisionAlgorithm();
            dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
            pair.m_algorithm = nullptr;
        }
        return;
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}
}

// The user index tells what the user pointer holds: kNxBodyObject means an NxActor, and anything
// else is taken to be an NxShape. Objects put into the world must have both set to match, since
// the casts are not checked.
NxActor* NxActorOfObject(const btCollisionObject& object)
{
    if (object.getUserIndex() == kNxBodyObject)
        return static_cast<NxActor*>(object.getUserPointer());
    return &static_cast<NxShape*>(object.getUserPointer())->getActor();
}

// For a body, childIndex picks from the actor's children, so that vector must keep the order of
// the compound's child shapes. An index outside it, such as -1, gives null. An object that is a
// single shape ignores the index.
NxShape* NxShapeOfObject(const btCollisionObject& object, int childIndex)
{
    if (object.getUserIndex() == kNxShapeObject)
        return static_cast<NxShape*>(object.getUserPointer());
    const std::vector<NxShape*>& children = static_cast<NxActor*>(object.getUserPointer())->bodyInternals()->children;
    return childIndex >= 0 && size_t(childIndex) < children.size() ? children[size_t(childIndex)] : nullptr;
}

// Cheap tests come first: the flags, then one bit of the group table, then a search for the pair's
// own flags. The scene is taken from the first shape, so both have to belong to the same one.
bool NxShapesMayCollide(const NxShape& a, const NxShape& b)
{
    if ((a.getFlags() | b.getFlags()) & NX_SF_DISABLE_COLLISION)
        return false;
    NxScene& scene = a.getActor().getScene();
    if (!scene.getGroupCollisionFlag(a.getGroup(), b.getGroup()))
        return false;
    // The casts only satisfy the signature: getShapePairFlags uses the addresses as a key and
    // changes neither shape.
    return (scene.getShapePairFlags(const_cast<NxShape&>(a), const_cast<NxShape&>(b)) & NX_IGNORE_PAIR) == 0;
}

// Decides for whole objects. Where a side is a body, its child shapes are judged one by one
// elsewhere: by ChildShapesMayCollide in the narrow phase and by the per-point test in
// findReports. The narrow phase and the reports both ask this method, so a rule added here reaches
// both.
bool NxObjectsMayCollide(const btCollisionObject& objectA, const btCollisionObject& objectB)
{
    NxActor* a = NxActorOfObject(objectA);
    NxActor* b = NxActorOfObject(objectB);
    if (a == b || (!a->isDynamic() && !b->isDynamic()))
        return false;
    // Null stands for a body object, which can hold several shapes with different flags. The
    // trigger and wheel tests below therefore look at objects that are a single shape.
    const NxShape* shapeA = objectA.getUserIndex() == kNxShapeObject ? NxShapeOfObject(objectA, -1) : nullptr;
    const NxShape* shapeB = objectB.getUserIndex() == kNxShapeObject ? NxShapeOfObject(objectB, -1) : nullptr;
    const bool triggerA = shapeA != nullptr && (shapeA->getFlags() & NX_TRIGGER_ENABLE);
    const bool triggerB = shapeB != nullptr && (shapeB->getFlags() & NX_TRIGGER_ENABLE);
    if (triggerA && triggerB)
        return false;
    // Wheels meet the ground through their rays only.
    if ((shapeA != nullptr && shapeA->getType() == NX_SHAPE_WHEEL) || (shapeB != nullptr && shapeB->getType() == NX_SHAPE_WHEEL))
        return false;
    // Solid contact needs a dynamic body; a trigger is met by any body.
    const bool dynamicA = a->isDynamic() && !a->readBodyFlag(NX_BF_KINEMATIC);
    const bool dynamicB = b->isDynamic() && !b->readBodyFlag(NX_BF_KINEMATIC);
    // A kinematic body counts as not dynamic here. A kinematic platform against static ground, or
    // two kinematic bodies, stop at this line, while a kinematic body that meets a trigger goes
    // on.
    if (!triggerA && !triggerB && !dynamicA && !dynamicB)
        return false;
    if (a->readActorFlag(NX_AF_DISABLE_COLLISION) || b->readActorFlag(NX_AF_DISABLE_COLLISION))
        return false;
    if (a->getScene().getActorPairFlags(*a, *b) & NX_IGNORE_PAIR)
        return false;
    // The key has to be built with orderedPair, as for the pair flags, so that it does not matter
    // which object Bullet names first. The test for an empty container spares scenes without such
    // pairs the lookup for each pair.
    const auto& jointed = NxSceneInternals::of(a->getScene()).jointedStaticPairs;
    if (!jointed.empty() && jointed.count(NxSceneInternals::orderedPair(a, b)) != 0)
        return false;
    if (shapeA != nullptr && shapeB != nullptr)
        return NxShapesMayCollide(*shapeA, *shapeB);
    return true;
}

// Both sides address the matrix by row and column, and Bullet's constructor takes its nine numbers
// row by row, so the rotation goes over without being transposed.
btTransform NxToBullet(const NxMat34& pose)
{
    btTransform transform;
    transform.setBasis(btMatrix3x3(pose.M(0, 0), pose.M(0, 1), pose.M(0, 2), pose.M(1, 0), pose.M(1, 1), pose.M(1, 2),
                                   pose.M(2, 0), pose.M(2, 1), pose.M(2, 2)));
    transform.setOrigin(btVector3(pose.t.x, pose.t.y, pose.t.z));
    return transform;
}

// The reverse of NxToBullet: basis[r] is row r of Bullet's matrix.
NxMat34 NxFromBullet(const btTransform& transform)
{
    NxMat34 pose;
    const btMatrix3x3& basis = transform.getBasis();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pose.M(r, c) = basis[r][c];
    pose.t.set(transform.getOrigin().x(), transform.getOrigin().y(), transform.getOrigin().z());
    return pose;
}

namespace
{
// The largest angular speed of a body's actor (negative: none).
NxReal LargestAngularSpeed(const btCollisionObject& body)
{
    // Objects that are not bodies give -1, which LimitAngularVelocity takes as no limit.
    return body.getUserIndex() == kNxBodyObject ? static_cast<const NxActor*>(body.getUserPointer())->getMaxAngularVelocity() : -1;
}

// Scales an angular velocity down to a largest speed: the body turns no faster in the step.
void LimitAngularVelocity(NxReal largest, btVector3& angular)
{
    // Comparing squares spares the root for the usual slow body and also guards the division: when
    // the test passes, the length is greater than zero even if the limit is 0. A speed of 10 with
    // a limit of 7 is scaled by 0.7, which keeps the axis.
    if (largest >= 0 && angular.length2() > largest * largest)
        angular *= largest / angular.length();
}

// The kinetic energy per unit of mass of a body moving with the velocities.
btScalar EnergyPerMass(const btRigidBody& body, const NxVec3& linear, const NxVec3& angular)
{
    // A vector times a matrix in Bullet applies the transposed matrix, which takes the angular
    // velocity into the body's frame, where the inertia is diagonal. An axis with zero inverse
    // inertia cannot be turned and is skipped, which also avoids dividing by zero. For mass 2,
    // inertia 0.4 and 1 rad/s about one axis: turning is 1 / 2.5 = 0.4, times the inverse mass 0.5
    // is 0.2, and half of that is 0.1.
    const btVector3 local = btVector3(angular.x, angular.y, angular.z) * body.getWorldTransform().getBasis();
    const btVector3& inverseInertia = body.getInvInertiaDiagLocal();
    btScalar turning = 0;
    for (int k = 0; k < 3; ++k)
        if (inverseInertia[k] > 0)
            turning += local[k] * local[k] / inverseInertia[k];
    return btScalar(0.5) * (linear.magnitudeSquared() + turning * body.getInvMass());
}

// Whether a body rests for its sleep test, by its mean velocities over the last kSleepWindow: both
// below its sleep speeds (its own, or the scene's), or with an energy threshold of its own and the
// energy sleep test, its kinetic energy per unit of mass below that threshold.
bool RestsForSleepTest(const NxActor& actor, const btRigidBody& body, const NxVec3& linear, const NxVec3& angular)
{
    // A negative energy threshold means the body has none of its own, and the two speeds decide.
    // The comparisons are strict, so a sleep speed or an energy threshold of zero keeps the body
    // from ever counting as at rest.
    const NxBodyInternals& internals = *actor.bodyInternals();
    if ((internals.flags & NX_BF_ENERGY_SLEEP_TEST) && internals.sleepEnergyThreshold >= 0)
        return EnergyPerMass(body, linear, angular) < internals.sleepEnergyThreshold;
    const NxReal linearSpeed = actor.getSleepLinearVelocity();
    const NxReal angularSpeed = actor.getSleepAngularVelocity();
    return linear.magnitudeSquared() < linearSpeed * linearSpeed && angular.magnitudeSquared() < angularSpeed * angularSpeed;
}

// Where a ball or capsule that is a child of a body's compound touches along a direction (away
// from it) near a point; false for other shapes and objects.
bool RoundSurfacePoint(const btCollisionObject& object, int childIndex, const btVector3& near, const btVector3& outward,
                       btVector3& surface)
{
    if (object.getUserIndex() != kNxBodyObject)
        return false;
    const btCollisionShape* shape = object.getCollisionShape();
    btTransform pose = object.getWorldTransform();
    if (shape->isCompound())
    {
        // The contact's child index names the part of the compound that was touched; an index that
        // fits no child gives no surface point. The child's transform is relative to the body,
        // hence the product of the two.
        const btCompoundShape& compound = *static_cast<const btCompoundShape*>(shape);
        if (childIndex < 0 || childIndex >= compound.getNumChildShapes())
            return false;
        pose = pose * compound.getChildTransform(childIndex);
        shape = compound.getChildShape(childIndex);
    }
    btVector3 centre = pose.getOrigin();
    btScalar radius = 0;
    if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE)
        radius = static_cast<const btSphereShape*>(shape)->getRadius();
    else if (shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE)
    {
        const btCapsuleShape& capsule = *static_cast<const btCapsuleShape*>(shape);
        radius = capsule.getRadius();
        // A capsule is a segment with a radius, so the ball's rule holds from the point of the
        // segment closest to the contact. An upright capsule centred at height 1 with half height
        // 0.5, touched near height 0.1: -0.9 is clamped to -0.5, the centre moves to 0.5, and a
        // radius of 0.4 straight down ends at 0.1.
        const btVector3 axis = pose.getBasis().getColumn(capsule.getUpAxis());
        centre += axis * btClamped((near - centre).dot(axis), -capsule.getHalfHeight(), capsule.getHalfHeight());
    }
    else
        return false;
    surface = centre + outward * radius;
    return true;
}

// The narrow phase keeps a contact point while it stays close to both surfaces. On a ball or a
// capsule that rolls, the kept point turns with the shape, off the place where it touches, and
// stays close for several steps (it leaves the other surface slowly); pushed there, the shape
// would turn on (a ball rolling on flat ground would speed up). Before the solver runs, every
// point on such a shape moves back to where the shape touches along the point's normal.
void PlaceRoundContacts(btDispatcher& dispatcher)
{
    // Changes the world positions alone. The points' local positions and distances stay, so the
    // next refresh of a manifold rebuilds the world positions from them and this correction has to
    // be made again after each collision pass.
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i)
    {
        btPersistentManifold& manifold = *dispatcher.getManifoldByIndexInternal(i);
        for (int k = 0; k < manifold.getNumContacts(); ++k)
        {
            btManifoldPoint& point = manifold.getContactPoint(k);
            // The normal on B points towards A. The outward direction is therefore the reversed
            // normal for body 0 and the normal itself for body 1.
            btVector3 surface;
            if (RoundSurfacePoint(*manifold.getBody0(), point.m_index0, point.m_positionWorldOnA, -point.m_normalWorldOnB, surface))
                point.m_positionWorldOnA = surface;
            if (RoundSurfacePoint(*manifold.getBody1(), point.m_index1, point.m_positionWorldOnB, point.m_normalWorldOnB, surface))
                point.m_positionWorldOnB = surface;
        }
    }
}

// The world whose every step is cut into parts when jointed bodies turn fast (see
// NxJointStepParts). Each part is a whole step of the world (tick callbacks, contacts, sleep
// timers); gravity and the forces set before the step act through all of them.
class NxPartedStepWorld final : public btDiscreteDynamicsWorld
{
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

protected:
    // The contacts are placed after the base class has run, because its pass refreshes the
    // manifolds and would overwrite the positions. Bullet calls this inside each step before the
    // solver, and NxScene::simulate calls it directly when no time passes.
    void performDiscreteCollisionDetection() override
    {
        btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
        PlaceRoundContacts(*getDispatcher());
    }

    // The world's user info must be the NxScene; the NxSceneInternals constructor sets it along
    // with the tick callbacks. A step of 0.02 s cut into 4 parts runs the base step four times
    // with 0.005 s.
    void internalSingleStepSimulation(btScalar timeStep) override
    {
        const NxScene& scene = *static_cast<const NxScene*>(getWorldUserInfo());
        const int parts = NxJointStepParts(NxSceneInternals::jointsOf(scene), timeStep);
        for (int i = 0; i < parts; ++i)
        {
            // The base step ends with updateActivationState and the callback after the tick, so
            // timeRest sees the poses after both. The rest times it writes are read by
            // updateActivationState in the next part or step.
            btDiscreteDynamicsWorld::internalSingleStepSimulation(timeStep / btScalar(parts));
            timeRest(timeStep / btScalar(parts));
        }
    }

    // After each part, once the joints have placed the bodies: each body's time at rest for its
    // sleep test, from its mean velocities over the last kSleepWindow.
    void timeRest(btScalar timeStep)
    {
        // Contacts and islands have changed since the last part, so what heldAmongLyingBodies
        // found then no longer holds.
        m_HeldAndLyingFound = false;
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
        {
            btRigidBody& body = *m_nonStaticRigidBodies[i];
            if (body.getUserIndex() != kNxBodyObject)
                continue;
            const NxActor& actor = *static_cast<const NxActor*>(body.getUserPointer());
            NxBodyInternals& internals = *actor.bodyInternals();
            // The island manager wakes a body that an awake body touches or holds by marking it as
            // wanting to sleep, with no time at rest; it stays awake for the wake counter.
            if (body.getActivationState() == WANTS_DEACTIVATION && body.getDeactivationTime() <= gDeactivationTime)
                body.setActivationState(ACTIVE_TAG);
            // Read again on purpose, because the lines above may just have changed the state.
            const int state = body.getActivationState();
            if (state == ISLAND_SLEEPING || state == DISABLE_DEACTIVATION || !body.isActive())
            {
                // Keeps the window empty and its starting pose current, so that a body that wakes
                // up is judged by what it does from then on.
                internals.restartMotion();
                continue;
            }
            internals.recordMotion(timeStep);
            NxVec3 linear, angular;
            internals.recentMotion.mean(kSleepWindow, linear, angular);
            bool rests = RestsForSleepTest(actor, body, linear, angular);
            // A body held by joints among bodies that lie on something (a limb of a ragdoll on the
            // ground) also rests while its energy stays below that of a body moving at its sleep
            // speed: where joint limits and contacts push against each other such bodies shake a
            // little without end, and their small limbs turn with it.
            if (!rests && heldAmongLyingBodies(body))
            {
                // For a sleep speed of 0.15 the limit is 0.5 * 0.0225 = 0.01125. A mean linear
                // speed of 0.1 uses 0.005 of it, and the remaining 0.00625 may go into turning,
                // which the plain test would judge by the angular speed alone.
                const NxReal speed = actor.getSleepLinearVelocity();
                rests = EnergyPerMass(body, linear, angular) < btScalar(0.5) * speed * speed;
            }
            if (rests)
                body.setDeactivationTime(body.getDeactivationTime() + timeStep);
            else
            {
                // One part that is not restful starts the count again from zero. Setting the state
                // back to active takes the body out of WANTS_DEACTIVATION, and an island with an
                // active body does not go to sleep.
                body.setDeactivationTime(0);
                body.setActivationState(ACTIVE_TAG);
            }
        }
    }

    // The bodies move on with the angular velocities they keep, so that the next step starts
    // from velocities that agree with the poses.
    void integrateTransforms(btScalar timeStep) override
    {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
        {
            btRigidBody& body = *m_nonStaticRigidBodies[i];
            if (body.isStaticOrKinematicObject() || !body.isActive())
                continue;
            // A last cut after the solver. NxTreeSolver limits the speed before the joints' own
            // pass in each iteration, so that pass can still push a body over its limit.
            btVector3 angular = body.getAngularVelocity();
            LimitAngularVelocity(LargestAngularSpeed(body), angular);
            body.setAngularVelocity(angular);
        }
        btDiscreteDynamicsWorld::integrateTransforms(timeStep);
    }

    // The world's own rule, with the time at rest of the engine's bodies from timeRest (the bodies
    // of an island still fall asleep together, once all of them rest).
    void updateActivationState(btScalar timeStep) override
    {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
        {
            btRigidBody& body = *m_nonStaticRigidBodies[i];
            // Bullet's updateDeactivation judges by the velocities of the moment and writes the
            // same timer. For the engine's bodies it would overrule what timeRest found from the
            // mean velocities.
            if (body.getUserIndex() != kNxBodyObject)
                body.updateDeactivation(timeStep);
            // For an active body, wantsSleeping compares the rest time with gDeactivationTime,
            // which the NxSceneInternals constructor sets to 20 * 0.02 = 0.4 s.
            if (!body.wantsSleeping())
            {
                if (body.getActivationState() != DISABLE_DEACTIVATION)
                    body.setActivationState(ACTIVE_TAG);
            }
            else if (body.isStaticOrKinematicObject())
                body.setActivationState(ISLAND_SLEEPING);
            else
            {
                // The body merely announces that it wants to sleep. Bullet's island manager puts
                // it to sleep in a later step, once the whole island wants the same.
                if (body.getActivationState() == ACTIVE_TAG)
                    body.setActivationState(WANTS_DEACTIVATION);
                // The island manager has already put this body to sleep. Clearing the velocities
                // keeps the small remainder from setting it moving again when it wakes.
                if (body.getActivationState() == ISLAND_SLEEPING)
                {
                    body.setAngularVelocity(btVector3(0, 0, 0));
                    body.setLinearVelocity(btVector3(0, 0, 0));
                }
            }
        }
    }

    // Whether a joint holds the body to another body and its island lies on something static or
    // kinematic. Both are found at the first body that asks in a part of a step: only bodies that
    // move too fast for their sleep speeds ask.
    bool heldAmongLyingBodies(const btRigidBody& body)
    {
        // The search through joints and contacts is made at most once for each call of timeRest,
        // however many bodies ask. Both lists come out of findHeldAndLying sorted, as
        // binary_search requires.
        if (!m_HeldAndLyingFound)
        {
            findHeldAndLying();
            m_HeldAndLyingFound = true;
        }
        return std::binary_search(m_HeldBodies.begin(), m_HeldBodies.end(), &body) &&
               std::binary_search(m_LyingIslands.begin(), m_LyingIslands.end(), body.getIslandTag());
    }

    void findHeldAndLying()
    {
        // Fills the two lists that heldAmongLyingBodies searches. A body with several joints, or
        // an island with several contacts, is entered several times, which does no harm to a
        // binary search.
        m_HeldBodies.clear();
        m_LyingIslands.clear();
        for (const NxJoint* joint : NxSceneInternals::jointsOf(*static_cast<const NxScene*>(getWorldUserInfo())))
        {
            NxActor *a = nullptr, *b = nullptr;
            joint->getActors(&a, &b);
            // A joint to the world (a null actor) or to a static actor does not count, nor does
            // one that is not simulating: the gentler sleep test is for bodies joined to other
            // moving bodies.
            if (joint->getState() == NX_JS_SIMULATING && a != nullptr && b != nullptr && a->isDynamic() && b->isDynamic())
            {
                m_HeldBodies.push_back(a->bodyInternals()->rigidBody);
                m_HeldBodies.push_back(b->bodyInternals()->rigidBody);
            }
        }
        // Without held bodies the first search already fails, so the islands are not needed.
        if (m_HeldBodies.empty())
            return;
        std::sort(m_HeldBodies.begin(), m_HeldBodies.end());
        btDispatcher& dispatcher = *getDispatcher();
        for (int i = 0; i < dispatcher.getNumManifolds(); ++i)
        {
            const btPersistentManifold& manifold = *dispatcher.getManifoldByIndexInternal(i);
            const btCollisionObject* a = manifold.getBody0();
            const btCollisionObject* b = manifold.getBody1();
            // The inequality asks for exactly one side to be static or kinematic. The other side
            // supplies the tag, because Bullet gives islands to moving bodies and not to the
            // ground they lie on. Objects without contact response hold nothing up and are passed
            // over.
            if (manifold.getNumContacts() > 0 && a->hasContactResponse() && b->hasContactResponse() &&
                a->isStaticOrKinematicObject() != b->isStaticOrKinematicObject())
                m_LyingIslands.push_back((a->isStaticOrKinematicObject() ? b : a)->getIslandTag());
        }
        std::sort(m_LyingIslands.begin(), m_LyingIslands.end());
    }

private:
    // Sorted island tags, valid for the part of the step in which they were found.
    std::vector<int> m_LyingIslands;
    // Sorted addresses of bodies owned by their actors; they are compared and not followed.
    std::vector<const btRigidBody*> m_HeldBodies;
    // Reset by timeRest at the start of each call and set by the first body that asks.
    bool m_HeldAndLyingFound = false;
};

// The solver that lets the joints' anchor trees take part in each of its iterations. The bodies'
// largest angular speeds are kept in each iteration too, so that the joints hold with the
// velocities the bodies will keep.
class NxTreeSolver final : public btSequentialImpulseConstraintSolver
{
protected:
    // Each iteration has three stages in a fixed order: Bullet's own contacts and constraints, the
    // limit on angular speed, then the joints' pass, which so starts from limited velocities. The
    // residual handed back is that of Bullet's stage alone.
    btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                  int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                  const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override
    {
        const btScalar residual = btSequentialImpulseConstraintSolver::solveSingleIteration(
            iteration, bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
        if (iteration == 0)
        {
            // Bullet fills the body pool before the first iteration and keeps it for the whole
            // solve, so the limits are looked up once and share the pool's indices.
            m_Largest.resize(size_t(m_tmpSolverBodyPool.size()));
            for (int i = 0; i < m_tmpSolverBodyPool.size(); ++i)
            {
                const btRigidBody* body = m_tmpSolverBodyPool[i].m_originalBody;
                // The pool can hold an entry without an original body, which stands for the fixed
                // surroundings. It and bodies of infinite mass get -1, meaning no limit.
                m_Largest[size_t(i)] = body != nullptr && body->getInvMass() > 0 ? LargestAngularSpeed(*body) : -1;
            }
        }
        for (int i = 0; i < m_tmpSolverBodyPool.size(); ++i)
        {
            btSolverBody& body = m_tmpSolverBodyPool[i];
            // During the solve a body's velocity is spread over three parts, and the limit
            // concerns their sum. The cut goes into the delta, the part the iterations change.
            // With 6 + 1 + 3 = 10 about one axis and a limit of 7, the delta becomes 3 + (7 - 10)
            // = 0.
            const btVector3 angular = body.m_angularVelocity + body.m_externalTorqueImpulse + body.m_deltaAngularVelocity;
            btVector3 limited = angular;
            LimitAngularVelocity(m_Largest[size_t(i)], limited);
            body.m_deltaAngularVelocity += limited - angular;
        }
        NxJointsSolverIteration(m_tmpSolverBodyPool, manifolds, numManifolds);
        return residual;
    }

private:
    std::vector<NxReal> m_Largest; // of each body of the pool, from the first iteration on

};
} // namespace

// Each part takes plain pointers to the ones built before it, and C++ builds members in the order
// of their declarations, so the class has to declare them in this order. The scene's own
// constructor is still running at this point, so no more than its address should be used here.
NxSceneInternals::NxSceneInternals(NxScene& scene)
    : m_Configuration(new btDefaultCollisionConfiguration()),
      m_Dispatcher(new btCollisionDispatcher(m_Configuration.get())),
      m_Broadphase(new btDbvtBroadphase()),
      m_Solver(new NxTreeSolver()),
      m_World(new NxPartedStepWorld(m_Dispatcher.get(), m_Broadphase.get(), m_Solver.get(), m_Configuration.get())),
      m_Filter(new NxOverlapFilter()),
      m_WorldBody(new btRigidBody(0, nullptr, nullptr))
{
    // The hooks of the narrow phase are process-wide; every scene installs the same ones.
    gContactAddedCallback = &CombineMaterials;
    // Bullet has one hook for a compound against a single shape and another for a compound against
    // a compound. Both need the filter, or the children of two bodies would collide regardless of
    // their groups and flags.
    gCompoundChildShapePairCallback = &ChildShapesMayCollide;
    gCompoundCompoundChildShapePairCallback = &ChildShapesMayCollide;
    // A body falls asleep after resting for the SDK's wake-up counter.
    gDeactivationTime = 20.0f * 0.02f;
    // Has to be in place before objects are added, since the filter is asked when a pair is made.
    m_World->getPairCache()->setOverlapFilterCallback(m_Filter.get());
    m_Dispatcher->setNearCallback(&FilteredNearCallback);
    // Contacts last while their shapes are within the world's contact distance (2 cm) whatever
    // the shapes' sizes: a small shape's own distance is a fraction of a millimetre, and a body
    // resting on it that the solver lifts by more would lose its contact for a step and fall.
    m_Dispatcher->setDispatcherFlags(m_Dispatcher->getDispatcherFlags() & ~btCollisionDispatcher::CD_USE_RELATIVE_CONTACT_BREAKING_THRESHOLD);
    // The world adds no gravity of its own. The scene keeps the value, and setGravity has its
    // dynamic actors apply their properties again.
    m_World->setGravity(btVector3(0, 0, 0));
    // Static bounds are set from the shapes' exact bounds, not recomputed by the world.
    m_World->setForceUpdateAllAabbs(false);
    // The last argument registers the callback to run before a tick; the next line registers one
    // for after it. Each call also stores its second argument as the world's user info, so both
    // must pass the scene, which NxPartedStepWorld reads back from there.
    m_World->setInternalTickCallback(&NxJointsBeforeWorldStep, &scene, true);
    m_World->setInternalTickCallback(&NxJointsAfterWorldStep, &scene);
}

// The world holds plain pointers to the solver, the broad phase and the dispatcher and uses them
// while it is destroyed. Resetting it by hand ends it while they still exist.
NxSceneInternals::~NxSceneInternals()
{
    // The shapes and bodies remove their objects before the world goes.
    m_World.reset();
}

// Expects the shape to have its Bullet object already. The filter group and mask are Bullet's
// defaults because NxOverlapFilter decides about pairs. The call of updateObject comes last, since
// the broad-phase handle it uses is created by adding the object.
void NxSceneInternals::addObject(NxShape& shape)
{
    btCollisionObject* object = shape.m_BulletObject;
    m_World->addCollisionObject(object, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    // Static objects take part only when a body near them is awake.
    if (!shape.getActor().isDynamic())
        object->forceActivationState(ISLAND_SLEEPING);
    updateObject(shape);
}

void NxSceneInternals::removeObject(NxShape& shape)
{
    m_World->removeCollisionObject(shape.m_BulletObject);
}

// Brings the Bullet object in line with the shape's pose and bounds. It has to be called when a
// shape with an object of its own moves, because the world does not update the bounds of objects
// that are not active.
void NxSceneInternals::updateObject(NxShape& shape)
{
    btCollisionObject* object = shape.m_BulletObject;
    const NxMat34 pose = shape.getGlobalPose();
    object->setWorldTransform(NxToBullet(pose));
    // Bullet's continuous tests take the difference between the two transforms as motion. Keeping
    // them equal makes the new pose a placement, not a movement.
    object->setInterpolationWorldTransform(object->getWorldTransform());
    NxBounds3 bounds;
    shape.getWorldBounds(bounds);
    // A small margin keeps grazing contacts in the broad phase.
    const btVector3 margin(0.01f, 0.01f, 0.01f);
    m_Broadphase->setAabb(object->getBroadphaseHandle(), btVector3(bounds.min.x, bounds.min.y, bounds.min.z) - margin,
                          btVector3(bounds.max.x, bounds.max.y, bounds.max.z) + margin, m_Dispatcher.get());
}

// Clips a ray to a box by cutting it with each pair of parallel faces in turn. A ray from x = -5
// along +x against a box from -1 to 1 gives 4 and 6 on that axis; with maxT 10 the result is t0 =
// 4 and t1 = 6, with maxT 3 the two cross and the ray misses. An origin inside leaves t0 at 0. The
// outputs are counted in lengths of dir and are meaningful when true is returned.
bool NxClipRayToBounds(const NxVec3& orig, const NxVec3& dir, NxReal maxT, const NxBounds3& bounds, double& t0, double& t1)
{
    t0 = 0;
    t1 = maxT;
    for (int i = 0; i < 3; ++i)
    {
        const double o = orig[i], d = dir[i], lo = bounds.min[i], hi = bounds.max[i];
        // A ray parallel to these faces crosses neither of them, so it is enough that the origin
        // lies between them. Dividing would give 0 / 0 for an origin exactly on a face.
        if (d == 0)
        {
            if (o < lo || o > hi)
                return false;
            continue;
        }
        double a = (lo - o) / d, b = (hi - o) / d;
        // For a negative direction the upper face is met first; the swap makes a the entry and b
        // the exit.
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
    // Together with the eight iterations this lets one simulate call cover up to 8 / 60 s, about
    // 0.133 s, in the fixed method.
    maxTimestep = 1.0f / 60.0f;
    maxIter = 8;
    timeStepMethod = NX_TIMESTEP_FIXED;
    flags = NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_DISABLE_SCENE_MUTEX;
    userData = nullptr;
}

bool NxSceneDesc::isValid() const
{
    // The same ranges as in NxScene::setTiming, so the two have to be changed together. The cast
    // to unsigned also catches negative values of the enumeration.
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
      m_Internals(new NxSceneInternals(*this))
{
    // All bits set means that each group collides with each other one until setGroupCollisionFlag
    // says otherwise.
    std::fill(std::begin(m_GroupCollision), std::end(m_GroupCollision), 0xFFFFFFFFu);
    // The default material must take slot 0: MaterialOf falls back on it, and createMaterial
    // searches for free slots from 1.
    m_Materials.push_back(new NxMaterial(*this, 0, NxMaterialDesc()));
}

NxScene::~NxScene()
{
    // Joints go before the actors they hold, and actors before the materials their shapes refer to
    // by index. These loops rely on each release taking its entry out of the list.
    while (!m_Joints.empty())
        releaseJoint(*m_Joints.back());
    while (!m_Actors.empty())
        releaseActor(*m_Actors.back());
    // Slots of released materials are null, which delete accepts.
    for (NxMaterial* material : m_Materials)
        delete material;
    while (!m_Cloths.empty())
        releaseCloth(*m_Cloths.back());
}

// The file and line passed on are those of this helper, not of the caller, which is why the
// messages carry the name of the method that reports.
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
    // Stored before the actors are told, so that an actor asking its scene for the gravity while
    // it applies its properties gets the new value.
    m_Gravity = gravity;
    for (NxActor* actor : m_Actors)
        if (actor->isDynamic())
            actor->applyBodyProperties();
}

void NxScene::setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod method)
{
    // The check that the step is finite comes first because a comparison with NaN is false and
    // would let it pass. A rejected call leaves all three settings as they were.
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

// The order matters: the shapes come first because the mass may be computed from them, and the
// sleep state comes last so that it has the final word after the velocities are set. An invalid
// description is reported and gives null before anything is created.
NxActor* NxScene::createActor(const NxActorDesc& desc)
{
    if (!desc.isValid())
    {
        report(NXE_INVALID_PARAMETER, "NxScene::createActor: invalid actor description");
        return nullptr;
    }
    NxActor* actor = new NxActor(*this, desc);
    for (const NxShapeDesc* shapeDesc : desc.shapes)
        actor->addShape(*shapeDesc);
    if (desc.body != nullptr)
    {
        // A positive density wins, and mass and inertia follow from the shapes. Otherwise a given
        // mass with a zero inertia takes its inertia from the shapes; a mass that comes with an
        // inertia is left as described. One of the two arguments is zero in each call, which tells
        // the actor which one to go by.
        if (desc.density > 0)
            actor->updateMassFromShapes(desc.density, 0);
        else if (desc.body->mass > 0 && desc.body->massSpaceInertia.isZero())
            actor->updateMassFromShapes(0, desc.body->mass);
        actor->rebuildBodyShape();
        actor->setLinearVelocity(desc.body->linearVelocity);
        actor->setAngularVelocity(desc.body->angularVelocity);
        if (desc.body->wakeUpCounter <= 0)
            actor->putToSleep();
        else
            actor->wakeUp(desc.body->wakeUpCounter);
    }
    // The actor joins the list when it is complete, so loops over m_Actors do not meet it half
    // built.
    m_Actors.push_back(actor);
    return actor;
}

// Deletes the actor, so the reference is dead afterwards. An actor that is not in this scene's
// list is reported and left alone.
void NxScene::releaseActor(NxActor& actor)
{
    auto it = std::find(m_Actors.begin(), m_Actors.end(), &actor);
    if (it == m_Actors.end())
    {
        report(NXE_INVALID_OPERATION, "NxScene::releaseActor: not an actor of this scene");
        return;
    }
    // The joints are then walked from the back with the index checked against the size each time,
    // because a release shortens the list under the loop.
    m_Actors.erase(it);
    // Joints go with either of their actors.
    for (size_t i = m_Joints.size(); i-- > 0;)
        if (i < m_Joints.size() && NxJointUsesActor(*m_Joints[i], actor))
            releaseJoint(*m_Joints[i]);
    // Takes the actor out of the pair flags and the report lists while its address is still valid;
    // contacts it had at this moment end without a report.
    forgetActor(actor);
    delete &actor;
}

// Removes the shape from the lists the scene keeps by address. It must run before the shape is
// destroyed, or findReports and fetchResults would follow dead pointers. Pair flags also have to
// go because a later shape could be created at the same address and inherit them.
void NxScene::forgetShape(NxShape& shape)
{
    NxClothsForgetShape(*this, shape);
    // Wheels standing on the shape lose their contact.
    for (NxActor* actor : m_Actors)
        for (NxU32 i = 0; i < actor->getNbShapes(); ++i)
            if (NxWheelShape* wheel = actor->getShapes()[i]->isWheel())
                wheel->forgetContact(shape);
    auto& pairs = m_Internals->shapePairFlags;
    for (auto it = pairs.begin(); it != pairs.end();)
        it = (it->first.first == &shape || it->first.second == &shape) ? pairs.erase(it) : std::next(it);
    // A shape that goes leaves no report behind (its overlaps end without one).
    auto& overlaps = m_Internals->triggerOverlaps;
    overlaps.erase(std::remove_if(overlaps.begin(), overlaps.end(),
                                  [&](const NxTriggerPairState& p) { return p.trigger == &shape || p.other == &shape; }),
                   overlaps.end());
    auto& triggers = m_Internals->pendingTriggers;
    triggers.erase(std::remove_if(triggers.begin(), triggers.end(),
                                  [&](const NxSceneInternals::PendingTrigger& p) {
                                      return p.trigger == &shape || p.other == &shape;
                                  }),
                   triggers.end());
    // These contacts belong to a pair of actors that may live on, so the points are kept and the
    // shape's place is set to null. A contact report has to be prepared for null shapes.
    for (NxSceneInternals::PendingContact& contact : m_Internals->pendingContacts)
    {
        for (NxContactPoint& point : contact.points)
            for (NxShape*& pointShape : point.shapes)
                if (pointShape == &shape)
                    pointShape = nullptr;
    }
}

// The counterpart of forgetShape for actors. Dropping the pair from touchingActors means
// findReports has nothing to compare with and sends no end of touch; whole pending contacts are
// dropped, since their report would need the actor.
void NxScene::forgetActor(NxActor& actor)
{
    auto& pairs = m_Internals->actorPairFlags;
    for (auto it = pairs.begin(); it != pairs.end();)
        it = (it->first.first == &actor || it->first.second == &actor) ? pairs.erase(it) : std::next(it);
    auto& touching = m_Internals->touchingActors;
    touching.erase(std::remove_if(touching.begin(), touching.end(),
                                  [&](const NxActorPairState& p) { return p.actors[0] == &actor || p.actors[1] == &actor; }),
                   touching.end());
    auto& contacts = m_Internals->pendingContacts;
    contacts.erase(std::remove_if(contacts.begin(), contacts.end(),
                                  [&](const NxSceneInternals::PendingContact& c) {
                                      return c.pair.actors[0] == &actor || c.pair.actors[1] == &actor;
                                  }),
                   contacts.end());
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

// Takes the lowest free slot from 1 on: with slot 1 released and slot 2 in use the new material
// gets 1, and with both in use it is appended as 3. A released index is thus given out again, and
// shapes still holding it will use the new material.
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
    // The index is stored as an NxMaterialIndex, and 0xFFFF is the highest one given out. Checking
    // before the cast prevents a larger number from wrapping round to a slot in use.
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
    // The index alone proves nothing, since a material of another scene can have the same one; the
    // address in the slot has to match as well.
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
    // The slot is emptied, not erased, so that the other materials keep their indices. Empty slots
    // at the end are then cut off: releasing 1 out of 0, 1, 2 leaves a gap, and releasing 2
    // afterwards shrinks the list to the default alone.
    m_Materials[index] = nullptr;
    while (m_Materials.size() > 1 && m_Materials.back() == nullptr)
        m_Materials.pop_back();
    delete &material;
}

// Null means a released slot or an index past the end.
NxMaterial* NxScene::getMaterialFromIndex(NxMaterialIndex index)
{
    return index < m_Materials.size() ? m_Materials[index] : nullptr;
}

NxU32 NxScene::getNbMaterials() const
{
    return static_cast<NxU32>(std::count_if(m_Materials.begin(), m_Materials.end(), [](NxMaterial* m) { return m != nullptr; }));
}

// The last slot is in use, because releaseMaterial trims empty slots from the end, and slot 0 is
// there from the start, so the subtraction cannot go below zero.
NxMaterialIndex NxScene::getHighestMaterialIndex() const
{
    return static_cast<NxMaterialIndex>(m_Materials.size() - 1);
}

// Writes both halves of the table so that it stays symmetric and the getter can read one bit. For
// groups 2 and 5 this is bit 5 of row 2 and bit 2 of row 5.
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

// A group out of range is reported and answered with false, so NxShapesMayCollide treats such
// shapes as not colliding.
bool NxScene::getGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2) const
{
    if (group1 >= NX_NUM_COLLISION_GROUPS || group2 >= NX_NUM_COLLISION_GROUPS)
    {
        report(NXE_INVALID_PARAMETER, "NxScene::getGroupCollisionFlag: groups are 0 to 31");
        return false;
    }
    return (m_GroupCollision[group1] >> group2) & 1u;
}

// The key holds the smaller group first, so the order of the arguments does not matter here or in
// the getter. Groups without an entry read as 0.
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
    // Clearing the flags removes the entry; the getter reads a missing pair as 0, so the map holds
    // no more than the pairs with something set.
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
    // Ordering the two addresses makes one entry serve both orders of the arguments. It lasts
    // until it is cleared or forgetActor removes it with one of its actors.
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

// The work is finished when this returns; the reports wait in the pending lists for fetchResults.
// With zero elapsed time nothing is moved and the wheels are left out, but collisions are still
// detected, so that the reports fit the present poses.
void NxScene::simulate(NxReal elapsedTime)
{
    if (!std::isfinite(elapsedTime) || elapsedTime < 0)
    {
        report(NXE_INVALID_PARAMETER, "NxScene::simulate: the elapsed time must be finite and not negative");
        return;
    }
    // A scene of cloths alone leaves the world alone, so that such scenes can step on several
    // threads at once (the world's library keeps process-wide state while it steps).
    if (m_Actors.empty())
    {
        findReports(elapsedTime);
        NxStepCloths(*this, elapsedTime);
        return;
    }
    btDiscreteDynamicsWorld& world = m_Internals->world();
    btContactSolverInfo& solver = world.getSolverInfo();
    // Contacts slower than the bounce threshold do not bounce.
    solver.m_restitutionVelocityThreshold = std::fabs(m_SDK->getParameter(NX_BOUNCE_THRESHOLD));
    // The world has a single iteration count for all its islands, so the most demanding dynamic
    // actor sets it for the whole scene.
    NxU32 iterations = 1;
    for (NxActor* actor : m_Actors)
    {
        if (!actor->isDynamic())
            continue;
        iterations = std::max(iterations, actor->getSolverIterationCount());
        actor->prepareStep(elapsedTime);
    }
    solver.m_numIterations = int(iterations);

    // Wheels push their bodies from the ground before the step.
    if (elapsedTime > 0)
        for (NxActor* actor : m_Actors)
        {
            if (!actor->isDynamic() || actor->readBodyFlag(NX_BF_KINEMATIC))
                continue;
            // Two passes are needed because each wheel is told how many wheels of the actor stand
            // on the ground, and that number must be complete before the first one acts. A car
            // with one of four wheels in the air calls all four with 3.
            std::vector<NxWheelShape*> wheels;
            for (NxU32 i = 0; i < actor->getNbShapes(); ++i)
                if (NxWheelShape* wheel = actor->getShapes()[i]->isWheel())
                    wheels.push_back(wheel);
            int grounded = 0;
            for (NxWheelShape* wheel : wheels)
                grounded += wheel->touchesGround() ? 1 : 0;
            for (NxWheelShape* wheel : wheels)
                wheel->simulate(elapsedTime, grounded);
        }

    NxJointsBeforeSimulate(m_Joints);
    if (elapsedTime > 0)
    {
        // With 0 as the limit Bullet makes one step of the whole time. Otherwise it makes steps of
        // m_MaxTimestep and keeps the remainder for the next call: at 1/60 s, 0.04 s gives two
        // steps and leaves about 0.0067 s. More steps than m_MaxIter are dropped: 0.205 s would
        // need 12, and a limit of 8 loses the other four.
        if (m_TimeStepMethod == NX_TIMESTEP_VARIABLE)
            world.stepSimulation(elapsedTime, 0);
        else
            world.stepSimulation(elapsedTime, int(m_MaxIter), m_MaxTimestep);
    }
    else
        world.performDiscreteCollisionDetection();

    // The actors take over the bodies' results before the reports and cloths are worked out, as
    // both look at the actors.
    for (NxActor* actor : m_Actors)
        if (actor->isDynamic())
            actor->syncFromBody();
    findReports(elapsedTime);
    NxStepCloths(*this, elapsedTime);
}

namespace
{
// Closer than this (or overlapping) two shapes touch.
const btScalar kTouchDistance = 0.01f;

// Static actors are not awake, so a sleeping body on static ground produces no touch or stay
// reports.
bool IsAwakeBody(const NxActor& actor)
{
    return actor.isDynamic() && !actor.isSleeping();
}

// The four sources are joined, so one of them asking for an event is enough: the actors' groups,
// the pair itself, or either actor.
NxU32 PairNotifyFlags(NxScene& scene, NxActor& a, NxActor& b)
{
    return scene.getActorGroupPairFlags(a.getGroup(), b.getGroup()) | scene.getActorPairFlags(a, b) |
           a.getContactReportFlags() | b.getContactReportFlags();
}
}

// Collects what touches now from Bullet's manifolds and compares it with the lists kept from the
// previous call: new pairs start, missing ones end. The lists are then replaced for the next
// comparison, so leaving out this call in a step would shift the start and end reports.
void NxScene::findReports(NxReal elapsedTime)
{
    NxSceneInternals& internals = *m_Internals;
    // The pending lists hold the results of one step; what fetchResults has not taken by now is
    // dropped.
    internals.pendingContacts.clear();
    internals.pendingTriggers.clear();
    std::vector<NxActorPairState> touching;
    std::vector<NxTriggerPairState> overlaps;
    // Maps a pair to its position in found. Positions are used because pointers into the vector
    // would break when it grows.
    std::map<std::pair<NxActor*, NxActor*>, size_t> pairIndex;
    std::map<std::pair<NxShape*, NxShape*>, size_t> overlapIndex;
    std::vector<NxSceneInternals::PendingContact> found;

    btDispatcher& dispatcher = *internals.world().getDispatcher();
    const int manifoldCount = dispatcher.getNumManifolds();
    for (int i = 0; i < manifoldCount; ++i)
    {
        const btPersistentManifold& manifold = *dispatcher.getManifoldByIndexInternal(i);
        const btCollisionObject& object0 = *manifold.getBody0();
        const btCollisionObject& object1 = *manifold.getBody1();
        // Pairs filtered out since the manifold was made keep stale points.
        if (!NxObjectsMayCollide(object0, object1))
            continue;
        for (int k = 0; k < manifold.getNumContacts(); ++k)
        {
            const btManifoldPoint& point = manifold.getContactPoint(k);
            // Turns the point's child index into the shape that was touched. A body can hold
            // shapes that may collide and shapes that may not, so the filter is asked again for
            // these two.
            NxShape* shape0 = NxShapeOfObject(object0, point.m_index0);
            NxShape* shape1 = NxShapeOfObject(object1, point.m_index1);
            if (shape0 == nullptr || shape1 == nullptr || !NxShapesMayCollide(*shape0, *shape1))
                continue;
            const bool trigger0 = (shape0->getFlags() & NX_TRIGGER_ENABLE) != 0;
            const bool trigger1 = (shape1->getFlags() & NX_TRIGGER_ENABLE) != 0;
            if (trigger0 || trigger1)
            {
                // A trigger needs real overlap, distance 0 or less, whereas solid shapes count as
                // touching up to kTouchDistance. The two limits differ because Bullet keeps points
                // of shapes that are merely close.
                if (point.getDistance() > 0)
                    continue;
                NxShape* trigger = trigger0 ? shape0 : shape1;
                NxShape* other = trigger0 ? shape1 : shape0;
                // The second value of emplace is true for a new key alone, so several points
                // between the same trigger and shape make one entry.
                if (overlapIndex.emplace(std::make_pair(trigger, other), overlaps.size()).second)
                    overlaps.push_back({trigger, other});
                continue;
            }
            if (point.getDistance() > kTouchDistance)
                continue;
            NxActor* actor0 = &shape0->getActor();
            NxActor* actor1 = &shape1->getActor();
            // Two actors can meet in several manifolds, one for each object involved. The ordered
            // key gathers all their points and forces in a single record.
            auto key = NxSceneInternals::orderedPair(actor0, actor1);
            auto [it, added] = pairIndex.emplace(key, found.size());
            if (added)
            {
                found.emplace_back();
                found.back().pair.actors[0] = actor0;
                found.back().pair.actors[1] = actor1;
                touching.push_back({{actor0, actor1}});
            }
            NxSceneInternals::PendingContact& contact = found[it->second];
            // The normal points from shape 1 to shape 0 of the pair's own order.
            const bool flipped = contact.pair.actors[0] != actor0;
            NxContactPoint record;
            record.shapes[0] = flipped ? shape1 : shape0;
            record.shapes[1] = flipped ? shape0 : shape1;
            const btVector3& p = point.getPositionWorldOnB();
            // The first manifold of a pair fixes the order of its actors, and a later one may name
            // them the other way round. The shapes are then exchanged and the normal reversed, so
            // that all points of the record read alike.
            const btVector3 n = flipped ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
            record.point.set(p.x(), p.y(), p.z());
            record.normal.set(n.x(), n.y(), n.z());
            record.separation = point.getDistance();
            contact.points.push_back(record);
            if (elapsedTime > 0)
            {
                // An impulse divided by the time gives a force: 0.2 over 0.02 s is 10. When no
                // time has passed the sums are not added to, which also avoids dividing by zero.
                const btVector3 normalForce = n * (point.getAppliedImpulse() / elapsedTime);
                const btVector3 friction = (point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                                            point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2) /
                                           elapsedTime;
                contact.pair.sumNormalForce += NxVec3(normalForce.x(), normalForce.y(), normalForce.z());
                contact.pair.sumFrictionForce += NxVec3(friction.x(), friction.y(), friction.z());
            }
        }
    }

    // Contacts: start, touch while a body is awake, end.
    std::set<std::pair<NxActor*, NxActor*>> before;
    for (const NxActorPairState& pair : internals.touchingActors)
        before.insert(NxSceneInternals::orderedPair(pair.actors[0], pair.actors[1]));
    for (NxSceneInternals::PendingContact& contact : found)
    {
        NxActor& a = *contact.pair.actors[0];
        NxActor& b = *contact.pair.actors[1];
        const NxU32 flags = PairNotifyFlags(*this, a, b);
        NxU32 events = 0;
        if (before.count(NxSceneInternals::orderedPair(&a, &b)) == 0)
            events |= flags & NX_NOTIFY_ON_START_TOUCH;
        if (IsAwakeBody(a) || IsAwakeBody(b))
            events |= flags & NX_NOTIFY_ON_TOUCH;
        // Start and touch can come together in one report for a new pair with an awake body. Pairs
        // that nobody listens to are not reported, but they stay in the list of touching pairs, so
        // flags set later do not produce a false start.
        if (events != 0)
        {
            contact.events = events;
            internals.pendingContacts.push_back(std::move(contact));
        }
    }
    for (const NxActorPairState& pair : internals.touchingActors)
    {
        if (pairIndex.count(NxSceneInternals::orderedPair(pair.actors[0], pair.actors[1])) != 0)
            continue;
        const NxU32 events = PairNotifyFlags(*this, *pair.actors[0], *pair.actors[1]) & NX_NOTIFY_ON_END_TOUCH;
        if (events == 0)
            continue;
        // A report of an end carries actors and events but no points, as nothing touches any more.
        NxSceneInternals::PendingContact ended;
        ended.pair.actors[0] = pair.actors[0];
        ended.pair.actors[1] = pair.actors[1];
        ended.events = events;
        internals.pendingContacts.push_back(std::move(ended));
    }
    // Replaced after both comparisons, since the loops above still need the previous list.
    internals.touchingActors = std::move(touching);

    // Triggers: enter, stay while a body is awake, leave.
    std::set<std::pair<NxShape*, NxShape*>> wereOverlapping;
    // The key is trigger first, other second, not ordered by address, because the two play
    // different parts.
    for (const NxTriggerPairState& pair : internals.triggerOverlaps)
        wereOverlapping.insert(std::make_pair(pair.trigger, pair.other));
    for (const NxTriggerPairState& pair : overlaps)
    {
        const NxU32 flags = pair.trigger->getFlags();
        NxU32 status = 0;
        // Unlike contacts, a trigger gives one status at a time: enter for a new overlap,
        // otherwise stay. The trigger's own flags decide which of them are reported.
        if (wereOverlapping.count(std::make_pair(pair.trigger, pair.other)) == 0)
            status = flags & NX_TRIGGER_ON_ENTER;
        else if (IsAwakeBody(pair.trigger->getActor()) || IsAwakeBody(pair.other->getActor()))
            status = flags & NX_TRIGGER_ON_STAY;
        if (status != 0)
            internals.pendingTriggers.push_back({pair.trigger, pair.other, status});
    }
    // Leaving is reported whether or not a body is awake, because the overlap has ended and there
    // will be no later occasion to tell it.
    for (const NxTriggerPairState& pair : internals.triggerOverlaps)
        if (overlapIndex.count(std::make_pair(pair.trigger, pair.other)) == 0 &&
            (pair.trigger->getFlags() & NX_TRIGGER_ON_LEAVE))
            internals.pendingTriggers.push_back({pair.trigger, pair.other, NX_TRIGGER_ON_LEAVE});
    internals.triggerOverlaps = std::move(overlaps);
}

// Delivers what the last step left, in a fixed order: cloth results, triggers, contacts, then
// broken joints. The wait argument has no bearing, since simulate has already finished the work.
bool NxScene::fetchResults(NxSimulationStatus, bool, NxU32* errorState)
{
    if (errorState != nullptr)
        *errorState = 0;
    NxWriteClothResults(*this);
    // The reports only record; they cannot release what the lists point at.
    std::vector<NxSceneInternals::PendingTrigger> triggers;
    // Swapping takes the reports out of the scene, so a second call without a new step delivers
    // none of them again.
    triggers.swap(m_Internals->pendingTriggers);
    std::vector<NxSceneInternals::PendingContact> contacts;
    contacts.swap(m_Internals->pendingContacts);
    if (m_TriggerReport != nullptr)
        for (const NxSceneInternals::PendingTrigger& trigger : triggers)
            m_TriggerReport->onTrigger(*trigger.trigger, *trigger.other, NxTriggerFlag(trigger.status));
    if (m_ContactReport != nullptr)
        for (NxSceneInternals::PendingContact& contact : contacts)
        {
            // The pointer is set at the last moment because the vector of points was still growing
            // and being moved until now. It is valid during the callback, so a report that wants
            // to keep the points has to copy them.
            contact.pair.points = contact.points.data();
            contact.pair.numPoints = NxU32(contact.points.size());
            m_ContactReport->onContactNotify(contact.pair, contact.events);
        }
    // Broken joints: a notify that answers true has the joint released; one the notify already
    // released is skipped.
    std::vector<NxSceneInternals::PendingBreak> breaks;
    breaks.swap(m_Internals->pendingBreaks);
    for (const NxSceneInternals::PendingBreak& broken : breaks)
    {
        // Compares addresses without following the pointer, which may belong to a joint already
        // released. The search is repeated after onJointBreak because the notify may release the
        // joint itself and still answer true. Without a notify the broken joint stays in the
        // scene.
        if (std::find(m_Joints.begin(), m_Joints.end(), broken.joint) == m_Joints.end())
            continue;
        if (m_Notify != nullptr && m_Notify->onJointBreak(broken.impulse, *broken.joint) &&
            std::find(m_Joints.begin(), m_Joints.end(), broken.joint) != m_Joints.end())
            releaseJoint(*broken.joint);
    }
    return true;
}

bool NxScene::checkResults(NxSimulationStatus, bool)
{
    // Results are ready as soon as simulate returns, so there is nothing to wait for.
    return true;
}

// ---------------------------------------------------------------------------------------------
// Queries

namespace
{
// Collects the objects whose broad-phase bounds a ray (grown by a box) passes, in the broad
// phase's order.
struct RayCandidates : public btBroadphaseRayCallback
{
    RayCandidates(const btVector3& from, const btVector3& to)
    {
        // Bullet's broad phase expects the inverse direction, its signs and the length of the ray
        // to be filled in by the callback. A large number stands in for the inverse of zero, so
        // that the box tests do not work with infinities. For from equal to to there is no
        // direction; the caller has to set the length to 0.
        btVector3 direction = to - from;
        direction.normalize();
        for (int i = 0; i < 3; ++i)
        {
            m_rayDirectionInverse[i] = direction[i] == 0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / direction[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0;
        }
        m_lambda_max = direction.dot(to - from);
    }
    bool process(const btBroadphaseProxy* proxy) override
    {
        objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
    std::vector<btCollisionObject*> objects;
};

struct BoundsCandidates : public btBroadphaseAabbCallback
{
    bool process(const btBroadphaseProxy* proxy) override
    {
        objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
    std::vector<btCollisionObject*> objects;
};

// The shapes of the candidate objects that a query of the shape type and groups may see.
template <class Visit>
bool VisitCandidateShapes(const std::vector<btCollisionObject*>& objects, NxShapesType shapeType, NxU32 groups,
                          Visit visit)
{
    // Splits a body into its child shapes, while other objects stand for one shape. The visitor
    // returns false to stop, and that false is passed on; true means that all candidates were
    // offered. Callers still have to test geometry, since a candidate merely passed the broad
    // phase.
    for (btCollisionObject* object : objects)
    {
        NxActor* actor = NxActorOfObject(*object);
        const NxShapesType kind = actor->isDynamic() ? NX_DYNAMIC_SHAPES : NX_STATIC_SHAPES;
        if ((shapeType & kind) == 0)
            continue;
        const size_t count = object->getUserIndex() == kNxBodyObject ? actor->bodyInternals()->children.size() : 1;
        for (size_t i = 0; i < count; ++i)
        {
            NxShape* shape = object->getUserIndex() == kNxBodyObject ? NxShapeOfObject(*object, int(i))
                                                                      : NxShapeOfObject(*object, -1);
            if (shape == nullptr)
                break;
            // One bit for each group: a shape of group 5 is seen by the mask 0x20 and not by 0x1F.
            if (((groups >> shape->getGroup()) & 1u) == 0)
                continue;
            if (!visit(*shape))
                return false;
        }
    }
    return true;
}
}

// Hands the candidates to the visitor in a single call after the broad phase has finished. When
// the ray misses the world's bounds the visitor is not called at all, so callers have to set their
// results to nothing found beforehand. The direction must have unit length for maxDist to be a
// distance; grow is the half size of a box carried along the ray.
template <class Visit>
void NxScene::visitShapesAlongRay(const NxVec3& orig, const NxVec3& dir, NxReal maxDist, const NxVec3& grow, Visit visit)
{
    // The ray is clipped to what the world holds, so that very long rays stay finite.
    btVector3 worldMin, worldMax;
    m_Internals->broadphase().getBroadphaseAabb(worldMin, worldMax);
    NxBounds3 world;
    // The extra unit on each side keeps a ray that runs along the outermost bounds from being lost
    // to rounding.
    world.set(NxVec3(worldMin.x(), worldMin.y(), worldMin.z()) - grow - NxVec3(1),
              NxVec3(worldMax.x(), worldMax.y(), worldMax.z()) + grow + NxVec3(1));
    if (world.isEmpty() || !world.min.isFinite() || !world.max.isFinite())
        return;
    double t0, t1;
    if (!NxClipRayToBounds(orig, dir, maxDist, world, t0, t1))
        return;
    const NxVec3 from = orig + dir * NxReal(t0), to = orig + dir * NxReal(t1);
    RayCandidates candidates(btVector3(from.x, from.y, from.z), btVector3(to.x, to.y, to.z));
    // Clipping can shrink the ray to a point, which has no direction to take a length from.
    if (from == to)
        candidates.m_lambda_max = 0;
    m_Internals->broadphase().rayTest(btVector3(from.x, from.y, from.z), btVector3(to.x, to.y, to.z), candidates,
                                      btVector3(-grow.x, -grow.y, -grow.z), btVector3(grow.x, grow.y, grow.z));
    visit(candidates.objects);
}

// Calls the visitor once, even with no candidates. The broad phase's boxes include margins, and a
// body's box spans all its children, so callers need a finer test for each shape.
template <class Visit>
void NxScene::visitShapesInBounds(const NxBounds3& bounds, Visit visit)
{
    BoundsCandidates candidates;
    m_Internals->broadphase().aabbTest(btVector3(bounds.min.x, bounds.min.y, bounds.min.z),
                                       btVector3(bounds.max.x, bounds.max.y, bounds.max.z), candidates);
    visit(candidates.objects);
}

// Checks what the ray queries have in common; the query argument is the whole message to report. A
// groups mask is refused whatever it holds. The negated comparison rejects a NaN distance, while a
// very large one may pass, because the ray is clipped to the world before the broad phase sees it.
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

// Tests all candidates, since the broad phase does not give them in order of distance, and keeps
// the nearest; of equal distances the first one stays. The hit is written to when a shape is
// returned and left alone for null.
NxShape* NxScene::raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit, NxU32 groups,
                                      NxReal maxDist, NxU32 hintFlags, const NxGroupsMask* groupsMask, NxShape**)
{
    if (!checkRay(worldRay, maxDist, groupsMask, "NxScene::raycastClosestShape: invalid ray, distance or groups mask"))
        return nullptr;
    NxVec3 dir = worldRay.dir;
    dir.normalize();
    NxShape* closest = nullptr;
    NxRaycastHit candidate;
    visitShapesAlongRay(worldRay.orig, dir, maxDist, NxVec3(), [&](const std::vector<btCollisionObject*>& objects) {
        VisitCandidateShapes(objects, shapeType, groups, [&](NxShape& shape) {
            if (shape.raycast(worldRay, maxDist, hintFlags, candidate, false) &&
                (closest == nullptr || candidate.distance < hit.distance))
            {
                hit = candidate;
                closest = &shape;
            }
            return true;
        });
    });
    return closest;
}

// The first shape hit ends the search, whichever it is. The visitor answers with the opposite of
// found, as false means stop.
bool NxScene::raycastAnyShape(const NxRay& worldRay, NxShapesType shapeType, NxU32 groups, NxReal maxDist,
                              const NxGroupsMask* groupsMask, NxShape**)
{
    if (!checkRay(worldRay, maxDist, groupsMask, "NxScene::raycastAnyShape: invalid ray, distance or groups mask"))
        return false;
    NxVec3 dir = worldRay.dir;
    dir.normalize();
    bool found = false;
    NxRaycastHit candidate;
    visitShapesAlongRay(worldRay.orig, dir, maxDist, NxVec3(), [&](const std::vector<btCollisionObject*>& objects) {
        VisitCandidateShapes(objects, shapeType, groups, [&](NxShape& shape) {
            found = shape.raycast(worldRay, maxDist, 0, candidate, true);
            return !found;
        });
    });
    return found;
}

// Hits are reported as they are found, in the broad phase's order and not by distance. The report
// ends the query by returning false, and the hit it stopped at is included in the count.
NxU32 NxScene::raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapeType,
                                NxU32 groups, NxReal maxDist, NxU32 hintFlags, const NxGroupsMask* groupsMask)
{
    if (!checkRay(worldRay, maxDist, groupsMask, "NxScene::raycastAllShapes: invalid ray, distance or groups mask"))
        return 0;
    NxVec3 dir = worldRay.dir;
    dir.normalize();
    NxU32 count = 0;
    NxRaycastHit candidate;
    visitShapesAlongRay(worldRay.orig, dir, maxDist, NxVec3(), [&](const std::vector<btCollisionObject*>& objects) {
        VisitCandidateShapes(objects, shapeType, groups, [&](NxShape& shape) {
            if (!shape.raycast(worldRay, maxDist, hintFlags, candidate, false))
                return true;
            ++count;
            return report.onHit(candidate);
        });
    });
    return count;
}

namespace
{
// Overlap tests and sweeps ask this; wheels are left out, as they are in NxObjectsMayCollide.
bool AcceptsSceneQueries(const NxShape& shape)
{
    return (shape.getFlags() & NX_SF_DISABLE_SCENE_QUERIES) == 0 && shape.getType() != NX_SHAPE_WHEEL;
}

NxBounds3 SphereBounds(const NxSphere& sphere)
{
    NxBounds3 bounds;
    bounds.setCenterExtents(sphere.center, NxVec3(sphere.radius));
    return bounds;
}

// Spans the two end points and then grows by the radius. From (0, 0, 0) to (0, 2, 0) with radius
// 0.5 the box runs from (-0.5, -0.5, -0.5) to (0.5, 2.5, 0.5).
NxBounds3 CapsuleBounds(const NxCapsule& capsule)
{
    NxBounds3 bounds;
    bounds.include(capsule.p0);
    bounds.include(capsule.p1);
    bounds.min -= NxVec3(capsule.radius);
    bounds.max += NxVec3(capsule.radius);
    return bounds;
}
}

// Returns the number of shapes found, which may be larger than nbShapes; the array then holds the
// first nbShapes of them. The callback receives the full list in one call and is not called for an
// empty one. Without accurateCollision, overlapping bounds are enough to be found.
NxU32 NxScene::overlapSphereShapes(const NxSphere& worldSphere, NxShapesType shapeType, NxU32 nbShapes,
                                   NxShape** shapes, NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups,
                                   const NxGroupsMask* groupsMask, bool accurateCollision)
{
    if (groupsMask != nullptr || !worldSphere.center.isFinite() || !(worldSphere.radius >= 0))
    {
        report(NXE_INVALID_PARAMETER, "NxScene::overlapSphereShapes: invalid sphere or groups mask");
        return 0;
    }
    const NxBounds3 bounds = SphereBounds(worldSphere);
    std::vector<NxShape*> found;
    visitShapesInBounds(bounds, [&](const std::vector<btCollisionObject*>& objects) {
        VisitCandidateShapes(objects, shapeType, activeGroups, [&](NxShape& shape) {
            NxBounds3 shapeBounds;
            shape.getWorldBounds(shapeBounds);
            // The shape's own bounds are compared again because the candidate's box may belong to
            // a whole body or include a margin, which would matter when the exact test is not
            // asked for.
            if (AcceptsSceneQueries(shape) && shapeBounds.intersects(bounds) &&
                (!accurateCollision || shape.checkOverlapSphere(worldSphere)))
                found.push_back(&shape);
            return true;
        });
    });
    for (size_t i = 0; i < found.size() && i < nbShapes && shapes != nullptr; ++i)
        shapes[i] = found[i];
    if (callback != nullptr && !found.empty())
        callback->onEvent(NxU32(found.size()), found.data());
    return NxU32(found.size());
}

// Stops at the first shape that overlaps. The exact test is made in each case, so unlike
// overlapSphereShapes there is no answer from bounds alone.
bool NxScene::checkOverlapSphere(const NxSphere& worldSphere, NxShapesType shapeType, NxU32 activeGroups,
                                 const NxGroupsMask* groupsMask)
{
    if (groupsMask != nullptr || !worldSphere.center.isFinite() || !(worldSphere.radius >= 0))
    {
        report(NXE_INVALID_PARAMETER, "NxScene::checkOverlapSphere: invalid sphere or groups mask");
        return false;
    }
    bool found = false;
    visitShapesInBounds(SphereBounds(worldSphere), [&](const std::vector<btCollisionObject*>& objects) {
        VisitCandidateShapes(objects, shapeType, activeGroups, [&](NxShape& shape) {
            found = AcceptsSceneQueries(shape) && shape.checkOverlapSphere(worldSphere);
            return !found;
        });
    });
    return found;
}

bool NxScene::checkOverlapCapsule(const NxCapsule& worldCapsule, NxShapesType shapeType, NxU32 activeGroups,
                                  const NxGroupsMask* groupsMask)
{
    // The negated comparison turns away a negative or NaN radius; a radius of zero is accepted and
    // tests the bare segment.
    if (groupsMask != nullptr || !worldCapsule.p0.isFinite() || !worldCapsule.p1.isFinite() ||
        !(worldCapsule.radius >= 0))
    {
        report(NXE_INVALID_PARAMETER, "NxScene::checkOverlapCapsule: invalid capsule or groups mask");
        return false;
    }
    bool found = false;
    visitShapesInBounds(CapsuleBounds(worldCapsule), [&](const std::vector<btCollisionObject*>& objects) {
        VisitCandidateShapes(objects, shapeType, activeGroups, [&](NxShape& shape) {
            found = AcceptsSceneQueries(shape) &&
                    shape.checkOverlapCapsule(worldCapsule.p0, worldCapsule.p1, worldCapsule.radius);
            return !found;
        });
    });
    return found;
}

// Sweeps a capsule along the motion and returns how many hits were delivered. The hits come from
// NxSweepHitsAlong sorted by t, so taking the first one yields the nearest.
NxU32 NxScene::linearCapsuleSweep(const NxCapsule& worldCapsule, const NxVec3& motion, NxU32 flags, void* userData,
                                  NxU32 nbShapes, NxSweepQueryHit* shapes, NxUserEntityReport<NxSweepQueryHit>* callback,
                                  NxU32 activeGroups, const NxGroupsMask* groupsMask)
{
    if (groupsMask != nullptr || !worldCapsule.p0.isFinite() || !worldCapsule.p1.isFinite() ||
        !(worldCapsule.radius > 0) || !motion.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxScene::linearCapsuleSweep: invalid capsule, motion or groups mask");
        return 0;
    }
    NxVec3 axis = worldCapsule.p1 - worldCapsule.p0;
    // The return value is the length before normalizing, the distance between the end points.
    // Bullet's capsule height is measured the same way, without the caps, so it goes in unchanged.
    const NxReal length = axis.normalize();
    btCapsuleShape capsule(worldCapsule.radius, length);
    btQuaternion rotation = btQuaternion::getIdentity();
    // Bullet's capsule stands along y and has to be turned onto the axis. When the end points
    // coincide there is no axis, the capsule is a ball, and the identity will do.
    if (length > 0)
    {
        btVector3 y(0, 1, 0), to(axis.x, axis.y, axis.z);
        rotation = shortestArcQuatNormalize2(y, to);
    }
    const NxVec3 middle = (worldCapsule.p0 + worldCapsule.p1) * 0.5f;
    const btTransform start(rotation, btVector3(middle.x, middle.y, middle.z));
    std::vector<NxSweepQueryHit> hits;
    NxSweepHitsAlong(*this, capsule, start, motion, flags, nullptr, activeGroups, hits);
    // With NX_SF_ALL_HITS five hits and room for three give 3; without the flag the same five give
    // 1. The limit holds for the callback too, which therefore sees no more hits than the return
    // value says.
    const NxU32 count = NxU32(std::min<size_t>(hits.size(), (flags & NX_SF_ALL_HITS) ? nbShapes : 1));
    for (NxU32 i = 0; i < count; ++i)
    {
        hits[i].userData = userData;
        if (shapes != nullptr)
            shapes[i] = hits[i];
    }
    if (callback != nullptr && count > 0)
        callback->onEvent(count, hits.data());
    return count;
}

// Finds candidates with a ray grown to the shape's size, then casts the shape against each target
// separately. Hits are appended, at most one for each target, and the whole vector is sorted at
// the end, so it should be empty on entry if the order is to concern this sweep alone. Shapes of
// the actor given as ignore are skipped; null skips none.
void NxSweepHitsAlong(NxScene& scene, const btConvexShape& shape, const btTransform& start, const NxVec3& motion,
                      NxU32 flags, const NxActor* ignore, NxU32 groups, std::vector<NxSweepQueryHit>& hits)
{
    const NxShapesType types = NxShapesType(((flags & NX_SF_STATICS) ? NX_STATIC_SHAPES : 0) |
                                            ((flags & NX_SF_DYNAMICS) ? NX_DYNAMIC_SHAPES : 0));
    btVector3 aabbMin, aabbMax;
    // The bounds are taken with the starting rotation but at the origin, so they are relative to
    // the shape's centre and can be laid around any place on the path.
    shape.getAabb(btTransform(start.getBasis(), btVector3(0, 0, 0)), aabbMin, aabbMax);
    const btVector3 from = start.getOrigin();
    const btVector3 to = from + btVector3(motion.x, motion.y, motion.z);
    btTransform end = start;
    end.setOrigin(to);
    // The largest extent in any direction serves for all three axes. An upright capsule of radius
    // 0.5 with end points 2 apart has bounds of 0.5, 1.5 and 0.5, so reach is 1.5. This may bring
    // in too many candidates but loses none.
    const NxReal reach = std::max({std::fabs(aabbMin.x()), std::fabs(aabbMin.y()), std::fabs(aabbMin.z()),
                                   std::fabs(aabbMax.x()), std::fabs(aabbMax.y()), std::fabs(aabbMax.z())});
    NxVec3 dir = motion;
    const NxReal distance = dir.normalize();
    const NxVec3 origin(from.x(), from.y(), from.z());
    auto sweepShape = [&](NxShape& target) {
        if (&target.getActor() == ignore || !AcceptsSceneQueries(target))
            return true;
        // A shape that is part of a body has no collision object of its own, so the body's stands
        // in. The cast still meets this shape alone, because the shape and its pose are passed
        // separately.
        btCollisionObject* object = target.bulletObject();
        if (object == nullptr)
            object = target.getActor().bodyInternals()->rigidBody;
        // A fresh result for each target: it keeps the closest hit it has seen, and sharing one
        // would lose the shapes behind the nearest.
        btCollisionWorld::ClosestConvexResultCallback result(from, to);
        btCollisionWorld::objectQuerySingle(&shape, start, end, object, target.bulletShape(),
                                            NxToBullet(target.getGlobalPose()), result, 0);
        if (!result.hasHit())
            return true;
        NxSweepQueryHit hit;
        // A fraction of the motion, not a distance: 0.25 on a motion 4 long means contact after 1
        // unit.
        hit.t = result.m_closestHitFraction;
        hit.hitShape = &target;
        hit.point.set(result.m_hitPointWorld.x(), result.m_hitPointWorld.y(), result.m_hitPointWorld.z());
        hit.normal.set(result.m_hitNormalWorld.x(), result.m_hitNormalWorld.y(), result.m_hitNormalWorld.z());
        hits.push_back(hit);
        return true;
    };
    if (distance > 0)
        scene.visitShapesAlongRay(origin, dir, distance, NxVec3(reach), [&](const std::vector<btCollisionObject*>& objects) {
            VisitCandidateShapes(objects, types, groups, sweepShape);
        });
    else
    {
        // Without motion there is no direction for a ray, so the candidates are those around the
        // starting place; the same cast then decides.
        NxBounds3 bounds;
        bounds.set(NxVec3(from.x() + aabbMin.x(), from.y() + aabbMin.y(), from.z() + aabbMin.z()),
                   NxVec3(from.x() + aabbMax.x(), from.y() + aabbMax.y(), from.z() + aabbMax.z()));
        scene.visitShapesInBounds(bounds, [&](const std::vector<btCollisionObject*>& objects) {
            VisitCandidateShapes(objects, types, groups, sweepShape);
        });
    }
    // Equal fractions keep the order in which they were found, so a repeated query on an unchanged
    // scene gives ties in the order of the candidates.
    std::stable_sort(hits.begin(), hits.end(), [](const NxSweepQueryHit& a, const NxSweepQueryHit& b) { return a.t < b.t; });
}
