/*
 * Gives box, sphere, capsule, convex and triangle mesh shapes their description checks, ray tests,
 * bounds, mass properties and Bullet counterparts. The constructor only copies the description;
 * attach must follow, as it builds the Bullet shape that the overlap tests and geometry changes
 * use. From then on a shape either has a collision object of its own or is part of its actor's
 * body, and the setters must update whichever applies. Ray casts share one entry, which checks and
 * clips the ray in world space before the shape's own test in local space. Those tests are
 * computed here in doubles, while overlaps go through Bullet's GJK.
 */
#include "Platform/PhysicsSDK/NxShapes.h"

#include <algorithm>
#include <cmath>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include "Platform/PhysicsSDK/NxInternal.h"

namespace
{
// Double precision vector for the intermediate results of the ray tests and mass integrals.
// Squares and differences of large coordinates lose too many digits in NxReal, so values are
// narrowed only when a result is stored.
struct Vec3d
{
    double x, y, z;
    Vec3d(double ax = 0, double ay = 0, double az = 0) : x(ax), y(ay), z(az) {}
    explicit Vec3d(const NxVec3& v) : x(v.x), y(v.y), z(v.z) {}
    Vec3d operator+(const Vec3d& b) const { return Vec3d(x + b.x, y + b.y, z + b.z); }
    Vec3d operator-(const Vec3d& b) const { return Vec3d(x - b.x, y - b.y, z - b.z); }
    Vec3d operator*(double f) const { return Vec3d(x * f, y * f, z * f); }
    double dot(const Vec3d& b) const { return x * b.x + y * b.y + z * b.z; }
    Vec3d cross(const Vec3d& b) const { return Vec3d(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x); }
    NxVec3 toNx() const { return NxVec3(NxReal(x), NxReal(y), NxReal(z)); }
};

// A vector of length 0 gives the Y axis instead of a division by zero, so a hit always gets a
// usable normal.
NxVec3 UnitNx(const Vec3d& v)
{
    const double length = std::sqrt(v.dot(v));
    return length > 0 ? (v * (1.0 / length)).toNx() : NxVec3(0, 1, 0);
}

// Entry of a ray (unit dir) into a sphere; false when it starts inside or misses.
bool RaySphere(const Vec3d& o, const Vec3d& d, const Vec3d& centre, double r, double maxT, double& t, Vec3d& normal)
{
    // Solves t*t + 2*b*t + c = 0 for the smaller root, which relies on d having length 1. From
    // (0,0,-5) along +Z at a sphere of radius 2 around the origin, b is -5, c is 21 and disc is 4,
    // so t = 5 - 2 = 3.
    const Vec3d m = o - centre;
    const double b = m.dot(d);
    const double c = m.dot(m) - r * r;
    if (c < 0)
        return false;
    const double disc = b * b - c;
    // With the start outside, a positive b means the sphere lies behind the ray and both roots are
    // negative.
    if (disc < 0 || b > 0)
        return false;
    // Starting on the surface and heading inwards, rounding can put the root just below 0; it then
    // counts as a hit at distance 0.
    t = -b - std::sqrt(disc);
    if (t < 0)
        t = 0;
    if (t > maxT)
        return false;
    // The normal is left with the length of the radius; callers pass it through UnitNx.
    normal = (m + d * t);
    return true;
}

// NaN fails isfinite, so it is refused along with the infinities.
bool PositiveFinite(NxReal v)
{
    return std::isfinite(v) && v > 0;
}

void BoundsOfBox(const NxMat34& pose, const NxVec3& halfExtents, NxBounds3& dest)
{
    NxVec3 extents;
    // The world extent along an axis is the sum of the box's half extents weighted by the absolute
    // entries of that row of the rotation. A box of half extents 1 turned 45 degrees about Z
    // reaches 0.707 + 0.707 = 1.414 along X and Y, and still 1 along Z.
    for (int r = 0; r < 3; ++r)
        extents[r] = std::fabs(pose.M(r, 0)) * halfExtents.x + std::fabs(pose.M(r, 1)) * halfExtents.y +
                     std::fabs(pose.M(r, 2)) * halfExtents.z;
    dest.setCenterExtents(pose.t, extents);
}
}

// ---------------------------------------------------------------------------------------------
// Descriptions

void NxShapeDesc::setToDefault()
{
    localPose.id();
    shapeFlags = NX_SF_VISUALIZATION;
    group = 0;
    materialIndex = 0;
    ccdSkeleton = nullptr;
    // Density 1 with mass -1 means that the mass follows from the volume. A skin width of -1
    // stands for the SDK's own parameter, which getSkinWidth looks up.
    density = 1;
    mass = -1;
    skinWidth = -1;
    userData = nullptr;
    name = nullptr;
}

bool NxShapeDesc::isValid() const
{
    if (!NxIsRigidPose(localPose))
        return false;
    if (group >= NX_NUM_COLLISION_GROUPS)
        return false;
    // Either density or mass may be left at 0 or below, but not both, since one of them has to
    // give the shape its mass.
    if (!std::isfinite(density) || !std::isfinite(mass) || (density <= 0 && mass <= 0))
        return false;
    // Exactly -1 is the one negative value allowed, as the mark for an unset skin width.
    if (!std::isfinite(skinWidth) || (skinWidth != -1 && skinWidth < 0))
        return false;
    // The cast to unsigned turns a negative type into a large number, so one comparison refuses
    // both ends of the range.
    return static_cast<NxU32>(m_Type) < NX_SHAPE_COUNT;
}

void NxBoxShapeDesc::setToDefault()
{
    NxShapeDesc::setToDefault();
    dimensions.zero();
}

bool NxBoxShapeDesc::isValid() const
{
    // Zero is allowed, so the default dimensions pass; such a flat box has no volume, and
    // getMassProperties answers false for it.
    return NxNonNegativeFinite(dimensions.x) && NxNonNegativeFinite(dimensions.y) && NxNonNegativeFinite(dimensions.z) &&
           NxShapeDesc::isValid();
}

void NxSphereShapeDesc::setToDefault()
{
    NxShapeDesc::setToDefault();
    radius = 1;
}

bool NxSphereShapeDesc::isValid() const
{
    return PositiveFinite(radius) && NxShapeDesc::isValid();
}

void NxCapsuleShapeDesc::setToDefault()
{
    NxShapeDesc::setToDefault();
    radius = 1;
    height = 1;
    flags = 0;
}

bool NxCapsuleShapeDesc::isValid() const
{
    return PositiveFinite(radius) && NxNonNegativeFinite(height) && NxShapeDesc::isValid();
}

void NxConvexShapeDesc::setToDefault()
{
    NxShapeDesc::setToDefault();
    meshData = nullptr;
    meshFlags = 0;
}

bool NxConvexShapeDesc::isValid() const
{
    return meshData != nullptr && NxShapeDesc::isValid();
}

void NxTriangleMeshShapeDesc::setToDefault()
{
    NxShapeDesc::setToDefault();
    meshData = nullptr;
    meshFlags = 0;
    meshPagingMode = NX_MESH_PAGING_MANUAL;
}

bool NxTriangleMeshShapeDesc::isValid() const
{
    return meshData != nullptr && static_cast<NxU32>(meshPagingMode) <= NX_MESH_PAGING_AUTO && NxShapeDesc::isValid();
}

// ---------------------------------------------------------------------------------------------
// Shape

NxShape::NxShape(NxActor& actor, const NxShapeDesc& desc)
    : userData(desc.userData),
      name(desc.name),
      m_Actor(&actor),
      m_Type(desc.getType()),
      m_LocalPose(desc.localPose),
      m_Flags(desc.shapeFlags),
      m_Group(desc.group),
      m_Material(desc.materialIndex),
      m_SkinWidth(desc.skinWidth),
      m_Density(desc.density),
      m_Mass(desc.mass)
{
    // Goes through the setter so that the skeleton's reference count is raised; the destructor
    // lowers it again by setting null.
    setCCDSkeleton(desc.ccdSkeleton);
}

// The actor and its scene must still exist here, because the object is taken out through them. The
// object goes before the Bullet shape it points to.
NxShape::~NxShape()
{
    setCCDSkeleton(nullptr);
    if (m_BulletObject != nullptr)
    {
        m_Actor->getScene().m_Internals->removeObject(*this);
        delete m_BulletObject;
    }
    if (m_OwnsBulletShape)
        delete m_BulletShape;
}

// Separate from the constructor because createBulletShape is virtual, and a call from the base
// constructor would not reach the derived class. A shape whose actor does not want a separate
// object for it gets no m_BulletObject; later code tests that pointer to tell the two cases apart.
void NxShape::attach()
{
    m_BulletShape = createBulletShape();
    m_BulletShape->setUserPointer(this);
    m_OwnsBulletShape = !sharedBulletShape();
    if (m_Actor->ownsObject(*this))
        createObject();
}

void NxShape::createObject()
{
    m_BulletObject = new btCollisionObject();
    m_BulletObject->setCollisionShape(m_BulletShape);
    m_BulletObject->setUserIndex(kNxShapeObject);
    m_BulletObject->setUserPointer(this);
    // The custom material flag makes Bullet call the contact added callback for this object's
    // contacts. On a dynamic actor the object is kinematic: it is placed by syncWorldTransform and
    // not moved by the solver. A trigger still has its overlaps found, but pushes nothing.
    int flags = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    flags |= m_Actor->isDynamic() ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    if (m_Flags & NX_TRIGGER_ENABLE)
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    m_BulletObject->setCollisionFlags(flags);
    m_Actor->getScene().m_Internals->addObject(*this);
}

// Replaces the Bullet shape after a change of dimensions. The new shape has to be in place in the
// object, or in the rebuilt body shape, before the old one is deleted, or Bullet would be left
// holding a freed pointer.
void NxShape::geometryChanged()
{
    btCollisionShape* old = m_BulletShape;
    m_BulletShape = createBulletShape();
    m_BulletShape->setUserPointer(this);
    if (m_BulletObject != nullptr)
    {
        m_BulletObject->setCollisionShape(m_BulletShape);
        syncWorldTransform();
    }
    else if (m_Actor->m_Body != nullptr && m_Actor->m_Body->rigidBody != nullptr)
        m_Actor->rebuildBodyShape();
    if (m_OwnsBulletShape)
        delete old;
}

void NxShape::syncWorldTransform()
{
    if (m_BulletObject != nullptr)
        m_Actor->getScene().m_Internals->updateObject(*this);
}

void NxShape::report(NxErrorCode code, const char* message) const
{
    // File and line are those of this helper for every error, so each message names the method it
    // comes from.
    m_Actor->getScene().getPhysicsSDK().report(code, message, __FILE__, __LINE__);
}

void NxShape::setGroup(NxCollisionGroup group)
{
    if (group >= NX_NUM_COLLISION_GROUPS)
    {
        report(NXE_INVALID_PARAMETER, "NxShape::setGroup: groups are 0 to 31");
        return;
    }
    m_Group = group;
}

void NxShape::setFlag(NxShapeFlag flag, bool value)
{
    // Compares the trigger state before and after, since only a change of it affects Bullet. Other
    // flags are just stored and take effect where they are read, as NX_SF_DISABLE_RAYCASTING is in
    // raycast.
    const bool wasTrigger = (m_Flags & NX_TRIGGER_ENABLE) != 0;
    if (value)
        m_Flags |= flag;
    else
        m_Flags &= ~NxU32(flag);
    const bool trigger = (m_Flags & NX_TRIGGER_ENABLE) != 0;
    if (wasTrigger == trigger)
        return;
    if (m_BulletObject != nullptr)
    {
        int flags = m_BulletObject->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
        if (trigger)
            flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        m_BulletObject->setCollisionFlags(flags);
    }
    // On a body a trigger has an object of its own; solid shapes are part of the body.
    m_Actor->shapeRoleChanged(*this);
}

void NxShape::setSkinWidth(NxReal skinWidth)
{
    // Unlike the description, the setter does not accept -1, so a shape given its own skin width
    // cannot return to the SDK's parameter this way.
    if (!NxNonNegativeFinite(skinWidth))
    {
        report(NXE_INVALID_PARAMETER, "NxShape::setSkinWidth: the skin width must be finite and not negative");
        return;
    }
    m_SkinWidth = skinWidth;
}

NxReal NxShape::getSkinWidth() const
{
    return m_SkinWidth >= 0 ? m_SkinWidth : m_Actor->getScene().getPhysicsSDK().getParameter(NX_SKIN_WIDTH);
}

void NxShape::setCCDSkeleton(NxCCDSkeleton* skeleton)
{
    // Lowering the old count before raising the new one leaves it unchanged when the same skeleton
    // is set again. The counts are only kept here; nothing is freed when one reaches 0.
    if (m_Skeleton != nullptr)
        --m_Skeleton->m_ReferenceCount;
    m_Skeleton = skeleton;
    if (m_Skeleton != nullptr)
        ++m_Skeleton->m_ReferenceCount;
}

void NxShape::setLocalPose(const NxMat34& pose)
{
    if (!NxIsRigidPose(pose))
    {
        report(NXE_INVALID_PARAMETER, "NxShape::setLocalPose: the pose is not a finite rotation and translation");
        return;
    }
    m_LocalPose = pose;
    // A solid shape on a body has no object to move: its pose lives in the body's compound shape.
    // The index in body.children is used as the compound's child index, so both lists must keep
    // the same order.
    if (m_BulletObject == nullptr && m_Actor->m_Body != nullptr && m_Actor->m_Body->rigidBody != nullptr)
    {
        NxBodyInternals& body = *m_Actor->m_Body;
        auto it = std::find(body.children.begin(), body.children.end(), this);
        if (it != body.children.end())
        {
            // Bullet places a body's origin at its centre of mass, so child poses are relative to
            // massLocalPose and not to the actor. With the mass frame 1 up the Y axis and no
            // rotation, a shape at local height 3 becomes a child at height 2.
            NxMat34 inverseMass;
            body.massLocalPose.getInverseRT(inverseMass);
            static_cast<btCompoundShape*>(body.collisionShape)
                ->updateChildTransform(int(it - body.children.begin()), NxToBullet(inverseMass * pose), true);
            // The body's bounds in the broad phase are refreshed at once, so that queries before
            // the next step find the shape at its new place. A body that is not in the broad phase
            // has no bounds to refresh.
            if (body.rigidBody->getBroadphaseHandle() != nullptr)
                m_Actor->getScene().m_Internals->world().updateSingleAabb(body.rigidBody);
        }
    }
    syncWorldTransform();
}

void NxShape::setLocalPosition(const NxVec3& position)
{
    setLocalPose(NxMat34(m_LocalPose.M, position));
}

void NxShape::setLocalOrientation(const NxMat33& orientation)
{
    setLocalPose(NxMat34(orientation, m_LocalPose.t));
}

NxMat34 NxShape::getGlobalPose() const
{
    return m_Actor->getGlobalPose() * m_LocalPose;
}

void NxShape::setGlobalPose(const NxMat34& pose)
{
    if (!NxIsRigidPose(pose))
    {
        report(NXE_INVALID_PARAMETER, "NxShape::setGlobalPose: the pose is not a finite rotation and translation");
        return;
    }
    // Only the local pose is stored, so the world pose is divided by the actor's: local =
    // inverse(actor) * pose. The actor itself does not move, and the shape follows it from then
    // on.
    NxMat34 inverseActor;
    m_Actor->getGlobalPose().getInverseRT(inverseActor);
    setLocalPose(inverseActor * pose);
}

void NxShape::setGlobalPosition(const NxVec3& position)
{
    setGlobalPose(NxMat34(getGlobalPose().M, position));
}

void NxShape::setGlobalOrientation(const NxMat33& orientation)
{
    setGlobalPose(NxMat34(orientation, getGlobalPose().t));
}

void NxShape::getWorldBounds(NxBounds3& dest) const
{
    getLocalBounds(getGlobalPose(), dest);
}

// Writes the stored values, not resolved ones: an unset skin width comes back as -1, so a shape
// created from the description still follows the SDK's parameter.
void NxShape::saveCommonToDesc(NxShapeDesc& desc) const
{
    desc.localPose = m_LocalPose;
    desc.shapeFlags = m_Flags;
    desc.group = m_Group;
    desc.materialIndex = m_Material;
    desc.ccdSkeleton = m_Skeleton;
    desc.density = m_Density;
    desc.mass = m_Mass;
    desc.skinWidth = m_SkinWidth;
    desc.userData = userData;
    desc.name = name;
}

// Common part of the ray casts of all shape types; raycastLocal does the exact test. The unnamed
// parameter is ignored, and hit.flags names every field whatever was asked for. On a miss hit is
// left untouched.
bool NxShape::raycast(const NxRay& worldRay, NxReal maxDist, NxU32, NxRaycastHit& hit, bool firstHit) const
{
    if (m_Flags & NX_SF_DISABLE_RAYCASTING)
        return false;
    NxVec3 dir = worldRay.dir;
    // Written as !(maxDist > 0) so that NaN is refused too. normalize also makes dir a unit vector
    // here, which the distances below depend on.
    if (!(maxDist > 0) || !worldRay.orig.isFinite() || !dir.isFinite() || dir.normalize() == 0)
    {
        report(NXE_INVALID_PARAMETER, "NxShape::raycast: invalid ray or distance");
        return false;
    }
    const NxMat34 pose = getGlobalPose();

    // Cheap rejection against the world bounds, grown a little for rounding.
    NxBounds3 bounds;
    getLocalBounds(pose, bounds);
    const NxReal reach = std::max({std::fabs(bounds.min.x), std::fabs(bounds.min.y), std::fabs(bounds.min.z),
                                   std::fabs(bounds.max.x), std::fabs(bounds.max.y), std::fabs(bounds.max.z)});
    // The margin scales with the largest coordinate because float rounding does: with bounds
    // reaching out to 99 it is 0.0001 * 100 = 0.01.
    const NxVec3 grow(1e-4f * (1 + reach));
    bounds.min -= grow;
    bounds.max += grow;
    double t0, t1;
    if (!NxClipRayToBounds(worldRay.orig, dir, maxDist, bounds, t0, t1))
        return false;

    NxVec3 localOrigin, localDir;
    // A rigid pose keeps lengths, so maxDist holds unchanged in local space and local.t is the
    // world distance.
    pose.multiplyByInverseRT(worldRay.orig, localOrigin);
    pose.M.multiplyByTranspose(dir, localDir);
    NxLocalRayHit local;
    if (!raycastLocal(localOrigin, localDir, maxDist, firstHit, local))
        return false;

    hit.shape = const_cast<NxShape*>(this);
    hit.distance = local.t;
    hit.worldImpact = worldRay.orig + dir * local.t;
    hit.worldNormal = pose.M * local.normal;
    hit.faceID = local.faceID;
    hit.internalFaceID = local.faceID;
    hit.u = local.u;
    hit.v = local.v;
    hit.materialIndex = getMaterialOfFace(local.faceID);
    hit.flags = NX_RAYCAST_SHAPE | NX_RAYCAST_IMPACT | NX_RAYCAST_NORMAL | NX_RAYCAST_FACE_INDEX | NX_RAYCAST_DISTANCE |
                NX_RAYCAST_UV | NX_RAYCAST_FACE_NORMAL | NX_RAYCAST_MATERIAL;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Box

NxBoxShape::NxBoxShape(NxActor& actor, const NxBoxShapeDesc& desc) : NxShape(actor, desc), m_Dimensions(desc.dimensions)
{
}

void NxBoxShape::setDimensions(const NxVec3& halfExtents)
{
    if (!NxNonNegativeFinite(halfExtents.x) || !NxNonNegativeFinite(halfExtents.y) || !NxNonNegativeFinite(halfExtents.z))
    {
        report(NXE_INVALID_PARAMETER, "NxBoxShape::setDimensions: dimensions must be finite and not negative");
        return;
    }
    m_Dimensions = halfExtents;
    geometryChanged();
}

void NxBoxShape::saveToDesc(NxBoxShapeDesc& desc) const
{
    saveCommonToDesc(desc);
    desc.dimensions = m_Dimensions;
}

// Slab test: the ray is inside the box between the last entry and the first exit over the three
// axes. From (-3,0,0) along +X at half extents of 1, X gives 2 to 4 while Y and Z are parallel and
// contain the start, so the hit is at 2 with normal (-1,0,0).
bool NxBoxShape::raycastLocal(const NxVec3& orig, const NxVec3& dir, NxReal maxT, bool, NxLocalRayHit& hit) const
{
    double enter = -INFINITY, exit = INFINITY;
    int enterAxis = -1;
    double enterSign = 0;
    for (int i = 0; i < 3; ++i)
    {
        const double o = orig[i], d = dir[i], h = m_Dimensions[i];
        // A ray parallel to a pair of faces either stays between them for good or never meets the
        // box; skipping it here also avoids dividing by 0.
        if (d == 0)
        {
            if (o < -h || o > h)
                return false;
            continue;
        }
        double a = (-h - o) / d, b = (h - o) / d;
        if (a > b)
            std::swap(a, b);
        // The strict comparison lets the lower axis keep the normal when the ray meets an edge or
        // a corner exactly.
        if (a > enter)
        {
            enter = a;
            enterAxis = i;
            enterSign = d > 0 ? -1 : 1;
        }
        exit = std::min(exit, b);
        if (enter > exit)
            return false;
    }
    // Starting inside (or a ray that never crosses a face) is no hit.
    if (enterAxis < 0 || enter < 0 || enter > maxT)
        return false;
    hit.t = NxReal(enter);
    hit.normal.zero();
    hit.normal[enterAxis] = NxReal(enterSign);
    return true;
}

void NxBoxShape::getLocalBounds(const NxMat34& pose, NxBounds3& dest) const
{
    BoundsOfBox(pose, m_Dimensions, dest);
}

btCollisionShape* NxBoxShape::createBulletShape()
{
    return new btBoxShape(btVector3(m_Dimensions.x, m_Dimensions.y, m_Dimensions.z));
}

// ---------------------------------------------------------------------------------------------
// Sphere

NxSphereShape::NxSphereShape(NxActor& actor, const NxSphereShapeDesc& desc) : NxShape(actor, desc), m_Radius(desc.radius)
{
}

void NxSphereShape::setRadius(NxReal radius)
{
    if (!PositiveFinite(radius))
    {
        report(NXE_INVALID_PARAMETER, "NxSphereShape::setRadius: the radius must be finite and above 0");
        return;
    }
    m_Radius = radius;
    geometryChanged();
}

void NxSphereShape::saveToDesc(NxSphereShapeDesc& desc) const
{
    saveCommonToDesc(desc);
    desc.radius = m_Radius;
}

bool NxSphereShape::raycastLocal(const NxVec3& orig, const NxVec3& dir, NxReal maxT, bool, NxLocalRayHit& hit) const
{
    double t;
    Vec3d normal;
    if (!RaySphere(Vec3d(orig), Vec3d(dir), Vec3d(), m_Radius, maxT, t, normal))
        return false;
    hit.t = NxReal(t);
    hit.normal = UnitNx(normal);
    return true;
}

void NxSphereShape::getLocalBounds(const NxMat34& pose, NxBounds3& dest) const
{
    dest.setCenterExtents(pose.t, NxVec3(m_Radius));
}

btCollisionShape* NxSphereShape::createBulletShape()
{
    return new btSphereShape(m_Radius);
}

// ---------------------------------------------------------------------------------------------
// Capsule

NxCapsuleShape::NxCapsuleShape(NxActor& actor, const NxCapsuleShapeDesc& desc)
    : NxShape(actor, desc), m_Radius(desc.radius), m_Height(desc.height), m_CapsuleFlags(desc.flags)
{
}

void NxCapsuleShape::setRadius(NxReal radius)
{
    // Both single setters go through setDimensions, so the pair of values is checked and the
    // Bullet shape rebuilt in one place.
    setDimensions(radius, m_Height);
}

void NxCapsuleShape::setHeight(NxReal height)
{
    setDimensions(m_Radius, height);
}

void NxCapsuleShape::setDimensions(NxReal radius, NxReal height)
{
    if (!PositiveFinite(radius) || !NxNonNegativeFinite(height))
    {
        report(NXE_INVALID_PARAMETER,
               "NxCapsuleShape: the radius must be finite and above 0, the height finite and not negative");
        return;
    }
    m_Radius = radius;
    m_Height = height;
    geometryChanged();
}

void NxCapsuleShape::saveToDesc(NxCapsuleShapeDesc& desc) const
{
    saveCommonToDesc(desc);
    desc.radius = m_Radius;
    desc.height = m_Height;
    desc.flags = m_CapsuleFlags;
}

bool NxCapsuleShape::raycastLocal(const NxVec3& orig, const NxVec3& dir, NxReal maxT, bool, NxLocalRayHit& hit) const
{
    const Vec3d o(orig), d(dir);
    const double r = m_Radius, half = 0.5 * double(m_Height);

    // Starting inside the capsule is no hit.
    const double clampedY = std::clamp(o.y, -half, half);
    // Distance to the nearest point of the segment between the cap centres. The capsule is all
    // points within the radius of that segment, so one comparison covers the cylinder and both
    // caps.
    const Vec3d fromAxis = o - Vec3d(0, clampedY, 0);
    if (fromAxis.dot(fromAxis) < r * r)
        return false;

    bool found = false;
    double bestT = 0;
    Vec3d bestNormal;
    // The side of the cylinder between the cap centres.
    const double a = d.x * d.x + d.z * d.z;
    if (a > 0)
    {
        const double b = o.x * d.x + o.z * d.z;
        const double c = o.x * o.x + o.z * o.z - r * r;
        const double disc = b * b - a * c;
        if (disc >= 0)
        {
            const double t = std::max(0.0, (-b - std::sqrt(disc)) / a);
            const double y = o.y + t * d.y;
            if (t <= maxT && y >= -half && y <= half)
            {
                found = true;
                bestT = t;
                bestNormal = Vec3d(o.x + t * d.x, 0, o.z + t * d.z);
            }
        }
    }
    // The two caps.
    for (double capY : {-half, half})
    {
        double t;
        Vec3d normal;
        // Each cap is tested as a whole sphere. Its inner half does no harm, as a ray from outside
        // has to enter the capsule's surface before it can reach that half, and the nearer hit
        // wins.
        if (RaySphere(o, d, Vec3d(0, capY, 0), r, maxT, t, normal) && (!found || t < bestT))
        {
            found = true;
            bestT = t;
            bestNormal = normal;
        }
    }
    if (!found)
        return false;
    hit.t = NxReal(bestT);
    hit.normal = UnitNx(bestNormal);
    return true;
}

void NxCapsuleShape::getLocalBounds(const NxMat34& pose, NxBounds3& dest) const
{
    // The capsule's bounds are those of two spheres at the ends of the axis. Upright with height 2
    // and radius 0.5, it reaches 1.5 along Y and 0.5 along X and Z.
    const NxVec3 axis = pose.M.getColumn(1) * (0.5f * m_Height);
    const NxVec3 extents(std::fabs(axis.x) + m_Radius, std::fabs(axis.y) + m_Radius, std::fabs(axis.z) + m_Radius);
    dest.setCenterExtents(pose.t, extents);
}

btCollisionShape* NxCapsuleShape::createBulletShape()
{
    // Both sides measure the height between the cap centres, without the caps, so it is passed on
    // as it is.
    return new btCapsuleShape(m_Radius, m_Height);
}

// ---------------------------------------------------------------------------------------------
// Convex

NxConvexShape::NxConvexShape(NxActor& actor, const NxConvexShapeDesc& desc)
    : NxShape(actor, desc), m_Mesh(desc.meshData), m_MeshFlags(desc.meshFlags)
{
    // The mesh is shared between shapes and not owned; the count records its users and the
    // destructor takes this one back. The description must have passed isValid, since a null mesh
    // would be dereferenced here.
    ++m_Mesh->m_ReferenceCount;
}

NxConvexShape::~NxConvexShape()
{
    --m_Mesh->m_ReferenceCount;
}

void NxConvexShape::saveToDesc(NxConvexShapeDesc& desc) const
{
    saveCommonToDesc(desc);
    desc.meshData = m_Mesh;
    desc.meshFlags = m_MeshFlags;
}

// The box's slab test generalised to the hull's face planes, whose normals point outwards: a
// positive distance is outside. The ray enters through planes it runs against and leaves through
// those it runs along with; the last entry must come before the first exit.
bool NxConvexShape::raycastLocal(const NxVec3& orig, const NxVec3& dir, NxReal maxT, bool, NxLocalRayHit& hit) const
{
    const Vec3d o(orig), d(dir);
    double enter = -INFINITY, exit = INFINITY;
    size_t enterPlane = SIZE_MAX;
    for (size_t i = 0; i < m_Mesh->m_PlaneNormals.size(); ++i)
    {
        const Vec3d n(m_Mesh->m_PlaneNormals[i]);
        const double distance = n.dot(o) + m_Mesh->m_PlaneDistances[i];
        const double denominator = n.dot(d);
        if (denominator == 0)
        {
            if (distance > 0)
                return false;
            continue;
        }
        const double t = -distance / denominator;
        if (denominator < 0)
        {
            if (t > enter)
            {
                enter = t;
                enterPlane = i;
            }
        }
        else
            exit = std::min(exit, t);
        if (enter > exit)
            return false;
    }
    // No entering plane, or one behind the start, covers rays that start inside and rays that lead
    // away from the hull. The face index is not set here and keeps the default of NxLocalRayHit.
    if (enterPlane == SIZE_MAX || enter < 0 || enter > maxT)
        return false;
    hit.t = NxReal(enter);
    hit.normal = m_Mesh->m_PlaneNormals[enterPlane];
    return true;
}

void NxConvexShape::getLocalBounds(const NxMat34& pose, NxBounds3& dest) const
{
    dest.setEmpty();
    // Moving each hull point gives tight bounds at any rotation, at a cost that grows with the
    // number of points.
    for (const NxVec3& p : m_Mesh->m_Points)
        dest.include(pose * p);
}

btCollisionShape* NxConvexShape::createBulletShape()
{
    // Needs at least one point. Bullet copies the points, reading them in steps of sizeof(NxVec3).
    return new btConvexHullShape(&m_Mesh->m_Points[0].x, static_cast<int>(m_Mesh->m_Points.size()), sizeof(NxVec3));
}

// ---------------------------------------------------------------------------------------------
// Triangle mesh

namespace
{
// Exact ray test of the triangles the mesh's tree reports along the ray.
class MeshRayCallback : public btTriangleCallback
{
public:
    MeshRayCallback(const NxTriangleMesh& mesh, const Vec3d& o, const Vec3d& d, double maxT, bool doubleSided, bool firstHit)
        : m_Points(static_cast<const NxVec3*>(mesh.getBase(0, NX_ARRAY_VERTICES))),
          m_Triangles(static_cast<const NxU32*>(mesh.getBase(0, NX_ARRAY_TRIANGLES))),
          m_O(o), m_D(d), m_MaxT(maxT), m_DoubleSided(doubleSided), m_FirstHit(firstHit)
    {
    }

    // Intersects the ray with one triangle in doubles, reading the vertices from the mesh by index
    // instead of using the ones Bullet passes. The return value cannot stop the tree walk, so
    // after a first hit in that mode the remaining triangles are just skipped; that hit need not
    // be the nearest.
    void processTriangle(btVector3*, int, int triangleIndex) override
    {
        if (found && m_FirstHit)
            return;
        const NxU32* index = m_Triangles + size_t(triangleIndex) * 3;
        const Vec3d p0(m_Points[index[0]]), p1(m_Points[index[1]]), p2(m_Points[index[2]]);
        const Vec3d e1 = p1 - p0, e2 = p2 - p0;
        const Vec3d normal = e1.cross(e2);
        // A positive value means the ray runs along with the normal and meets the back of the
        // triangle, which only counts on a double sided mesh. Zero is a parallel ray or a triangle
        // without area.
        const double facing = m_D.dot(normal);
        if (facing == 0 || (facing > 0 && !m_DoubleSided))
            return;
        const Vec3d p = m_D.cross(e2);
        const double det = e1.dot(p);
        if (det == 0)
            return;
        const double inverse = 1.0 / det;
        const Vec3d s = m_O - p0;
        // u and v are the weights of the second and third vertex, the first having 1 - u - v. Each
        // is tested as soon as it is known, so that most misses end early.
        const double u = s.dot(p) * inverse;
        if (u < 0 || u > 1)
            return;
        const Vec3d q = s.cross(e1);
        const double v = m_D.dot(q) * inverse;
        if (v < 0 || u + v > 1)
            return;
        const double t = e2.dot(q) * inverse;
        if (t < 0 || t > m_MaxT || (found && t >= m_BestT))
            return;
        found = true;
        m_BestT = t;
        hit.t = NxReal(t);
        // For a hit from behind the normal is turned round, so that it faces against the ray on
        // either side.
        hit.normal = UnitNx(facing < 0 ? normal : normal * -1.0);
        hit.faceID = static_cast<NxU32>(triangleIndex);
        hit.u = NxReal(u);
        hit.v = NxReal(v);
    }

    bool found = false;
    NxLocalRayHit hit;

private:
    const NxVec3* m_Points;
    const NxU32* m_Triangles;
    Vec3d m_O, m_D;
    double m_MaxT;
    bool m_DoubleSided;
    bool m_FirstHit;
    double m_BestT = 0;
};
}

NxTriangleMeshShape::NxTriangleMeshShape(NxActor& actor, const NxTriangleMeshShapeDesc& desc)
    : NxShape(actor, desc), m_Mesh(desc.meshData), m_MeshFlags(desc.meshFlags), m_PagingMode(desc.meshPagingMode)
{
    ++m_Mesh->m_ReferenceCount;
}

NxTriangleMeshShape::~NxTriangleMeshShape()
{
    --m_Mesh->m_ReferenceCount;
}

void NxTriangleMeshShape::saveToDesc(NxTriangleMeshShapeDesc& desc) const
{
    saveCommonToDesc(desc);
    desc.meshData = m_Mesh;
    desc.meshFlags = m_MeshFlags;
    desc.meshPagingMode = m_PagingMode;
}

bool NxTriangleMeshShape::raycastLocal(const NxVec3& orig, const NxVec3& dir, NxReal maxT, bool firstHit,
                                       NxLocalRayHit& hit) const
{
    // The tree is walked along the part of the ray inside the mesh's (slightly grown) bounds.
    NxBounds3 bounds = m_Mesh->getLocalBounds();
    const NxVec3 size = bounds.max - bounds.min;
    // A flat mesh has bounds without thickness, which rounding could make the ray miss; the
    // constant 1 keeps a margin even then. A largest side of 9 gives 0.001 * 10 = 0.01.
    const NxVec3 grow(1e-3f * (1 + std::max({size.x, size.y, size.z})));
    bounds.min -= grow;
    bounds.max += grow;
    double t0, t1;
    if (!NxClipRayToBounds(orig, dir, maxT, bounds, t0, t1))
        return false;
    const Vec3d o(orig), d(dir);
    const Vec3d from = o + d * t0, to = o + d * t1;
    // The callback gets the original start and not the clipped one, so its distances count from
    // the ray's origin. The clipped ends only limit which triangles the tree offers.
    MeshRayCallback callback(*m_Mesh, o, d, maxT, (m_MeshFlags & NX_MESH_DOUBLE_SIDED) != 0, firstHit);
    m_Mesh->m_BulletShape->performRaycast(&callback, btVector3(btScalar(from.x), btScalar(from.y), btScalar(from.z)),
                                          btVector3(btScalar(to.x), btScalar(to.y), btScalar(to.z)));
    if (!callback.found)
        return false;
    hit = callback.hit;
    return true;
}

void NxTriangleMeshShape::getLocalBounds(const NxMat34& pose, NxBounds3& dest) const
{
    // Turns the mesh's local box instead of its vertices, which costs the same for any mesh size
    // but can give bounds larger than the turned mesh needs.
    const NxBounds3& local = m_Mesh->getLocalBounds();
    NxVec3 centre, extents;
    local.getCenter(centre);
    local.getExtents(extents);
    BoundsOfBox(NxMat34(pose.M, pose * centre), extents, dest);
}

btCollisionShape* NxTriangleMeshShape::createBulletShape()
{
    // A wrapper of the shared tree of our own, so that the world's shape knows its NxShape.
    return new btScaledBvhTriangleMeshShape(m_Mesh->m_BulletShape, btVector3(1, 1, 1));
}

// ---------------------------------------------------------------------------------------------
// Mass properties (per unit mass, in the shape's frame)

namespace
{
NxMat33 DiagonalMatrix(NxReal x, NxReal y, NxReal z)
{
    NxMat33 m;
    m.zero();
    m(0, 0) = x;
    m(1, 1) = y;
    m(2, 2) = z;
    return m;
}

void BoxMass(const NxVec3& half, NxReal& volume, NxMat33& unitInertia)
{
    // With half extents the usual (height² + depth²) / 12 becomes a division by 3. Half extents
    // (1,2,3) give volume 48 and unit inertia 13/3, 10/3 and 5/3.
    volume = 8.0f * half.x * half.y * half.z;
    const NxReal x2 = half.x * half.x, y2 = half.y * half.y, z2 = half.z * half.z;
    unitInertia = DiagonalMatrix((y2 + z2) / 3.0f, (x2 + z2) / 3.0f, (x2 + y2) / 3.0f);
}
}

bool NxBoxShape::getMassProperties(NxReal& volume, NxVec3& centre, NxMat33& unitInertia) const
{
    BoxMass(m_Dimensions, volume, unitInertia);
    centre.zero();
    return volume > 0;
}

bool NxSphereShape::getMassProperties(NxReal& volume, NxVec3& centre, NxMat33& unitInertia) const
{
    const double r = m_Radius;
    volume = NxReal(4.0 / 3.0 * M_PI * r * r * r);
    const NxReal i = NxReal(0.4 * r * r);
    unitInertia = DiagonalMatrix(i, i, i);
    centre.zero();
    return volume > 0;
}

bool NxCapsuleShape::getMassProperties(NxReal& volume, NxVec3& centre, NxMat33& unitInertia) const
{
    // A cylinder of the segment's length and two half spheres, along the local Y axis.
    const double r = m_Radius, h = m_Height;
    // Masses at density 1, so mass and volume are the same number until the division at the end.
    // The terms in h for the spheres move each half out to its end of the cylinder. With h = 0
    // both moments reduce to 2/5 of r squared, those of a sphere.
    const double cylinder = M_PI * r * r * h;
    const double spheres = 4.0 / 3.0 * M_PI * r * r * r;
    const double mass = cylinder + spheres;
    const double axial = cylinder * r * r / 2 + spheres * 2 * r * r / 5;
    const double across = cylinder * (r * r / 4 + h * h / 12) + spheres * (2 * r * r / 5 + h * h / 4 + 3 * h * r / 8);
    volume = NxReal(mass);
    unitInertia = DiagonalMatrix(NxReal(across / mass), NxReal(axial / mass), NxReal(across / mass));
    centre.zero();
    return volume > 0;
}

bool NxConvexShape::getMassProperties(NxReal& volume, NxVec3& centre, NxMat33& unitInertia) const
{
    // Tetrahedra from the origin over the hull's triangles: volume, first and second moments.
    double v = 0, first[3] = {0, 0, 0}, second[3][3] = {};
    const std::vector<NxVec3>& p = m_Mesh->m_Points;
    const std::vector<NxU32>& t = m_Mesh->m_Triangles;
    for (size_t i = 0; i + 2 < t.size(); i += 3)
    {
        const Vec3d a(p[t[i]]), b(p[t[i + 1]]), c(p[t[i + 2]]);
        // Six times the signed volume of the tetrahedron. Parts outside the hull are counted once
        // with each sign and cancel, so the origin may lie anywhere. The corners (1,0,0), (0,1,0)
        // and (0,0,1) give det 1, volume 1/6 and first moment 1/24 in x, thus a centre at 1/4.
        const double det = a.dot(b.cross(c));
        v += det / 6;
        const Vec3d s = a + b + c;
        const double sv[3] = {s.x, s.y, s.z}, av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z}, cv[3] = {c.x, c.y, c.z};
        for (int r = 0; r < 3; ++r)
        {
            first[r] += det / 24 * sv[r];
            for (int k = 0; k < 3; ++k)
                second[r][k] += det / 120 * (av[r] * av[k] + bv[r] * bv[k] + cv[r] * cv[k] + sv[r] * sv[k]);
        }
    }
    if (v < 0)
    {
        // The triangles wind inwards.
        v = -v;
        // The moments carry the same sign as the volume and have to turn with it, or the centre
        // would come out mirrored through the origin.
        for (int r = 0; r < 3; ++r)
        {
            first[r] = -first[r];
            for (int k = 0; k < 3; ++k)
                second[r][k] = -second[r][k];
        }
    }
    // Also refuses NaN. The outputs are not written in this case, so the caller has to look at the
    // answer first.
    if (!(v > 0))
        return false;
    const double com[3] = {first[0] / v, first[1] / v, first[2] / v};
    double covariance[3][3];
    // Moves the second moments from the origin to the centre of mass. The inertia below is then
    // the trace on the diagonal minus this matrix, which turns spread along an axis into
    // resistance about the other two.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            covariance[r][k] = second[r][k] / v - com[r] * com[k];
    const double trace = covariance[0][0] + covariance[1][1] + covariance[2][2];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            unitInertia(r, k) = NxReal((r == k ? trace : 0.0) - covariance[r][k]);
    volume = NxReal(v);
    centre.set(NxReal(com[0]), NxReal(com[1]), NxReal(com[2]));
    return true;
}

bool NxTriangleMeshShape::getMassProperties(NxReal& volume, NxVec3& centre, NxMat33& unitInertia) const
{
    // An open mesh has no inside: its bounds stand in for it.
    const NxBounds3& bounds = m_Mesh->getLocalBounds();
    NxVec3 extents;
    bounds.getCenter(centre);
    bounds.getExtents(extents);
    // A mesh that is flat along an axis has a box of volume 0 and answers false, though centre and
    // inertia have been written by then.
    BoxMass(extents, volume, unitInertia);
    return volume > 0;
}

// ---------------------------------------------------------------------------------------------
// Overlap tests

namespace
{
bool ConvexShapesOverlap(const btConvexShape& a, const btTransform& ta, const btConvexShape& b, const btTransform& tb)
{
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver penetration;
    btGjkPairDetector detector(&a, &b, &simplex, &penetration);
    btGjkPairDetector::ClosestPointInput input;
    input.m_transformA = ta;
    input.m_transformB = tb;
    btPointCollector output;
    detector.getClosestPoints(input, output, nullptr);
    // A distance of 0 counts, so shapes that just touch overlap; penetration gives a negative
    // distance. Without a result from the detector the answer is no overlap.
    return output.m_hasResult && output.m_distance <= 0;
}

// Tests the triangles of a mesh or height field within the query's bounds (all in its frame).
class MeshOverlapCallback : public btTriangleCallback
{
public:
    MeshOverlapCallback(const btConvexShape& query, const btTransform& queryPose) : m_Query(query), m_Pose(queryPose) {}
    void processTriangle(btVector3* triangle, int, int) override
    {
        if (found)
            return;
        btTriangleShape shape(triangle[0], triangle[1], triangle[2]);
        // Bullet gives shapes a collision margin by default, which would thicken the triangle and
        // report overlaps before the query reaches it.
        shape.setMargin(0);
        found = ConvexShapesOverlap(m_Query, m_Pose, shape, btTransform::getIdentity());
    }
    bool found = false;

private:
    const btConvexShape& m_Query;
    btTransform m_Pose;
};

// The query shape against one shape of the world, at their world poses.
bool QueryOverlapsShape(const btConvexShape& query, const btTransform& queryPose, btCollisionShape& shape,
                        const btTransform& shapePose)
{
    // Any convex shape goes to GJK in one call. A shape that is neither convex nor concave, such
    // as a compound, answers false.
    if (shape.isConvex())
        return ConvexShapesOverlap(query, queryPose, static_cast<const btConvexShape&>(shape), shapePose);
    if (!shape.isConcave())
        return false;
    // The query is brought into the mesh's frame, so the triangles can be used as stored and its
    // box there selects the ones worth testing.
    const btTransform local = shapePose.inverse() * queryPose;
    btVector3 aabbMin, aabbMax;
    query.getAabb(local, aabbMin, aabbMax);
    MeshOverlapCallback callback(query, local);
    // The child tree can be walked directly because createBulletShape wraps it with a scale of 1,
    // so its coordinates are already those of the shape.
    if (shape.getShapeType() == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)
        static_cast<btScaledBvhTriangleMeshShape&>(shape).getChildShape()->processAllTriangles(&callback, aabbMin, aabbMax);
    else
        static_cast<btConcaveShape&>(shape).processAllTriangles(&callback, aabbMin, aabbMax);
    return callback.found;
}
}

bool NxShape::checkOverlapSphere(const NxSphere& sphere) const
{
    // An invalid sphere is answered with false and not reported, unlike an invalid ray. The
    // negated comparison also catches a NaN radius.
    if (!sphere.center.isFinite() || !(sphere.radius >= 0))
        return false;
    btSphereShape query(sphere.radius);
    btTransform pose(btQuaternion::getIdentity(), btVector3(sphere.center.x, sphere.center.y, sphere.center.z));
    return QueryOverlapsShape(query, pose, *m_BulletShape, NxToBullet(getGlobalPose()));
}

bool NxShape::checkOverlapCapsule(const NxVec3& p0, const NxVec3& p1, NxReal radius) const
{
    if (!p0.isFinite() || !p1.isFinite() || !(radius >= 0))
        return false;
    NxVec3 axis = p1 - p0;
    const NxReal length = axis.normalize();
    // The length between the end points is the height without the caps, as Bullet expects. From
    // (0,0,0) to (4,0,0) it is 4, with the capsule centred at (2,0,0) and its Y axis turned onto
    // X.
    btCapsuleShape query(radius, length);
    // The capsule lies along its local Y axis: turn Y onto the segment.
    btQuaternion rotation = btQuaternion::getIdentity();
    // Equal end points leave no direction to turn to; the identity does, since a capsule of height
    // 0 is a sphere.
    if (length > 0)
    {
        // Local copies that are not const, because shortestArcQuatNormalize2 normalises its
        // arguments in place.
        btVector3 y(0, 1, 0), to(axis.x, axis.y, axis.z);
        rotation = shortestArcQuatNormalize2(y, to);
    }
    const NxVec3 middle = (p0 + p1) * 0.5f;
    btTransform pose(rotation, btVector3(middle.x, middle.y, middle.z));
    return QueryOverlapsShape(query, pose, *m_BulletShape, NxToBullet(getGlobalPose()));
}
