// Cloth particles against the shapes of their scene.

#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>

#include "Platform/PhysicsSDK/NxClothInternal.h"
#include "Platform/PhysicsSDK/NxScene.h"

// Reads the meshes' private geometry for the cloth step.
class NxSDKMeshAccess
{
public:
    // Both plane accessors answer references, and a convex collider stores their addresses, so the
    // mesh must outlive the collider.
    static const std::vector<NxVec3>& planeNormals(const NxConvexMesh& mesh) { return mesh.m_PlaneNormals; }
    static const std::vector<NxReal>& planeDistances(const NxConvexMesh& mesh) { return mesh.m_PlaneDistances; }
    static const btBvhTriangleMeshShape* bulletShape(const NxTriangleMesh& mesh) { return mesh.m_BulletShape; }
};

namespace
{
// Appends three corners per triangle in the order Bullet reports them, so corner t belongs to
// triangle t / 3, the index triangleBounds shares.
struct CollectTriangles : public btTriangleCallback
{
    explicit CollectTriangles(std::vector<NxVec3>& out) : corners(out) {}
    void processTriangle(btVector3* triangle, int, int) override
    {
        for (int k = 0; k < 3; ++k)
            corners.push_back(NxVec3(triangle[k].x(), triangle[k].y(), triangle[k].z()));
    }
    std::vector<NxVec3>& corners;
};

// The point of the triangle abc nearest to p.
NxVec3 ClosestOnTriangle(const NxVec3& p, const NxVec3& a, const NxVec3& b, const NxVec3& c)
{
    // Tests the corners and edges in turn by the signs of dot products, and returns from the first
    // region that holds p; what is left projects onto the face.
    const NxVec3 ab = b - a, ac = c - a, ap = p - a;
    const NxReal d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const NxVec3 bp = p - b;
    const NxReal d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    // vc, vb and va are the unscaled weights of c, b and a; one that is not positive puts p beyond
    // the edge opposite that corner.
    const NxReal vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const NxVec3 cp = p - c;
    const NxReal d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const NxReal vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const NxReal va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // With a (0,0,0), b (2,0,0), c (0,2,0) and p (0.5,0.5,1), va is 8 and vb and vc are 4, so ab
    // and ac each get 4/16 and the answer is (0.5,0.5,0). The sum is zero for a triangle without
    // area, which PushOutOfMesh skips before calling.
    const NxReal denominator = 1 / (va + vb + vc);
    return a + ab * (vb * denominator) + ac * (vc * denominator);
}

// p must lie in the triangle's plane and normal must follow the winding a, b, c. Points on an edge
// count as inside, so a path through an edge shared by two triangles does not slip between them.
bool InsideTriangle(const NxVec3& p, const NxVec3& a, const NxVec3& b, const NxVec3& c, const NxVec3& normal)
{
    return (b - a).cross(p - a).dot(normal) >= 0 && (c - b).cross(p - b).dot(normal) >= 0 &&
           (a - c).cross(p - c).dot(normal) >= 0;
}

// Out of a sphere of radius r about centre; a particle at the centre leaves the way it came.
bool PushOutOfSphere(const NxVec3& centre, NxReal r, const NxVec3& previous, NxVec3& p, NxVec3& normal, NxReal& depth)
{
    NxVec3 d = p - centre;
    const NxReal distance = d.magnitude();
    // Touching at exactly r is no contact, and normal and depth stay unwritten.
    if (distance >= r)
        return false;
    if (distance > 1e-12f)
        d = d / distance;
    else
    {
        // Dividing by a distance near zero would give a useless direction, so the previous
        // position supplies it, and the Y axis if that was at the centre too.
        d = previous - centre;
        if (d.normalize() == 0)
            d.set(0, 1, 0);
    }
    normal = d;
    depth = r - distance;
    p = centre + d * r;
    return true;
}

// Works in the box's frame, where the nearest point of the box is a clamp per axis, then turns the
// result back to world space.
bool PushOutOfBox(const NxClothCollider& box, NxVec3& p, NxReal thickness, NxVec3& normal, NxReal& depth)
{
    NxVec3 q;
    box.pose.multiplyByInverseRT(p, q);
    const NxVec3& e = box.halfExtents;
    const NxVec3 clamped(std::clamp(q.x, -e.x, e.x), std::clamp(q.y, -e.y, e.y), std::clamp(q.z, -e.z, e.z));
    NxVec3 d = q - clamped;
    const NxReal distanceSquared = d.magnitudeSquared();
    NxVec3 localNormal;
    // A zero distance means the clamp changed nothing: the particle is inside or exactly on a
    // face, and there is no direction to normalise.
    if (distanceSquared > 0)
    {
        // The distance is measured to the nearest point, so the margin is rounded around edges and
        // corners.
        if (distanceSquared >= thickness * thickness)
            return false;
        const NxReal distance = std::sqrt(distanceSquared);
        localNormal = d / distance;
        q = clamped + localNormal * thickness;
        depth = thickness - distance;
    }
    else
    {
        // Inside: out through the nearest face.
        int axis = 0;
        // With half extents (1,2,3), q (0.8,0,0) and thickness 0.1, the gaps are 0.2, 2 and 3: X
        // wins, depth is 0.3 and q.x becomes 1.1. On a tie the earlier axis stays.
        NxReal least = e.x - std::fabs(q.x);
        for (int k = 1; k < 3; ++k)
            if (e[k] - std::fabs(q[k]) < least)
            {
                least = e[k] - std::fabs(q[k]);
                axis = k;
            }
        const NxReal sign = q[axis] >= 0 ? 1.0f : -1.0f;
        depth = least + thickness;
        q[axis] = sign * (e[axis] + thickness);
        localNormal[axis] = sign;
    }
    p = box.pose * q;
    normal = box.pose.M * localNormal;
    return true;
}

// Treats the hull as planes with normal.dot(q) + distance positive outside, and moves the particle
// along one plane's normal. Unlike the box, its margin is not rounded: near an edge the largest
// plane distance can be less than the true distance.
bool PushOutOfConvex(const NxClothCollider& convex, NxVec3& p, NxReal thickness, NxVec3& normal, NxReal& depth)
{
    NxVec3 q;
    convex.pose.multiplyByInverseRT(p, q);
    const std::vector<NxVec3>& normals = *convex.planeNormals;
    const std::vector<NxReal>& distances = *convex.planeDistances;
    if (normals.empty())
        return false;
    // The plane the particle is least deep behind (nearest outside) decides.
    size_t best = 0;
    NxReal bestDistance = normals[0].dot(q) + distances[0];
    for (size_t k = 1; k < normals.size(); ++k)
    {
        const NxReal distance = normals[k].dot(q) + distances[k];
        if (distance > bestDistance)
        {
            bestDistance = distance;
            best = k;
        }
    }
    // At a best distance of -0.3 with thickness 0.1, the particle moves 0.4 along the normal,
    // which is also the depth.
    if (bestDistance >= thickness)
        return false;
    q += normals[best] * (thickness - bestDistance);
    depth = thickness - bestDistance;
    p = convex.pose * q;
    normal = convex.pose.M * normals[best];
    return true;
}

// A mesh has no inside: a particle keeps to the side of each triangle it came from, and one that
// crossed a triangle during the step goes back in front of it.
bool PushOutOfMesh(const NxClothCollider& mesh, const NxVec3& previous, NxVec3& p, NxReal thickness, NxVec3& normal,
                   NxReal& depth)
{
    // Triangles are handled one after another, each starting from the position the last push left.
    // Depths add up, while the normal reported is that of the last push.
    NxVec3 q, from;
    mesh.pose.multiplyByInverseRT(p, q);
    mesh.pose.multiplyByInverseRT(previous, from);
    bool pushed = false;
    NxVec3 localNormal;
    depth = 0;
    NxBounds3 path;
    path.include(from);
    path.include(q);
    const std::vector<NxVec3>& corners = mesh.triangles;
    for (size_t t = 0; t + 2 < corners.size(); t += 3)
    {
        // Only triangles near the particle's path (which grows with every push) can matter.
        if (!mesh.triangleBounds[t / 3].intersects(path))
            continue;
        const NxVec3 &a = corners[t], &b = corners[t + 1], &c = corners[t + 2];
        NxVec3 n = (b - a).cross(c - a);
        if (n.normalize() == 0)
            continue;
        // The side comes from where the particle started, not from the winding, so both faces of a
        // triangle collide. A start exactly in the plane counts as the front.
        const NxReal before = n.dot(from - a);
        const NxReal side = before >= 0 ? 1.0f : -1.0f;
        const NxReal now = n.dot(q - a);
        if (now * side < 0)
        {
            // The fraction of the path at which it meets the plane: before 0.3 and now -0.1 give
            // 0.75. The divisor cannot be zero here, since now lies strictly on the other side.
            const NxReal along = before / (before - now);
            const NxVec3 crossing = from + (q - from) * along;
            if (InsideTriangle(crossing, a, b, c, n))
            {
                // Continuing those numbers with thickness 0.05, the particle moves 0.15 along n
                // and ends 0.05 in front of the plane.
                depth += thickness - now * side;
                q -= n * (now - side * thickness);
                localNormal = n * side;
                pushed = true;
                path.include(q);
                continue;
            }
        }
        // Reached without a crossing, or when the plane was crossed outside the triangle; the
        // particle may still be within thickness of the face or an edge.
        const NxVec3 closest = ClosestOnTriangle(q, a, b, c);
        NxVec3 d = q - closest;
        const NxReal distance = d.magnitude();
        if (distance >= thickness)
            continue;
        // The direction from the closest point serves while it points to the starting side. In the
        // plane or behind it, the triangle's normal on that side takes over, so the push never
        // leads through to the back.
        if (distance > 1e-9f && d.dot(n) * side >= 0)
            d = d / distance;
        else
            d = n * side;
        depth += thickness - distance;
        q = closest + d * thickness;
        localNormal = d;
        pushed = true;
        path.include(q);
    }
    if (!pushed)
        return false;
    p = mesh.pose * q;
    normal = mesh.pose.M * localNormal;
    return true;
}
}

// Fills the fields that NxClothPushOut reads for the shape's type; fields of other types keep what
// they held, so look at type first.
bool NxClothMakeCollider(NxShape& shape, const NxBounds3& region, NxReal thickness, NxClothCollider& collider)
{
    NxActor& actor = shape.getActor();
    if ((shape.getFlags() & (NX_TRIGGER_ENABLE | NX_SF_DISABLE_COLLISION)) != 0 ||
        actor.readActorFlag(NX_AF_DISABLE_COLLISION))
        return false;
    collider.shape = &shape;
    collider.type = shape.getType();
    collider.pose = shape.getGlobalPose();
    shape.getWorldBounds(collider.bounds);
    collider.bounds.min -= NxVec3(thickness);
    collider.bounds.max += NxVec3(thickness);
    collider.dynamic = actor.isDynamic() && !actor.readBodyFlag(NX_BF_KINEMATIC);
    // Clearing keeps the vector's memory for a collider that is reused.
    collider.triangles.clear();
    switch (collider.type)
    {
    case NX_SHAPE_SPHERE:
        collider.radius = shape.isSphere()->getRadius();
        return true;
    case NX_SHAPE_BOX:
        collider.halfExtents = shape.isBox()->getDimensions();
        return true;
    case NX_SHAPE_CAPSULE:
        collider.radius = shape.isCapsule()->getRadius();
        // Half the straight part between the cap centres; the caps' radius comes on top.
        collider.halfHeight = 0.5f * shape.isCapsule()->getHeight();
        return true;
    case NX_SHAPE_CONVEX:
    {
        const NxConvexMesh& mesh = shape.isConvexMesh()->getConvexMesh();
        collider.planeNormals = &NxSDKMeshAccess::planeNormals(mesh);
        collider.planeDistances = &NxSDKMeshAccess::planeDistances(mesh);
        return true;
    }
    case NX_SHAPE_MESH:
    case NX_SHAPE_HEIGHTFIELD:
    {
        // A height field is a mesh of its own triangles, in the shape's frame.
        const btConcaveShape* bvh = collider.type == NX_SHAPE_MESH
                                        ? NxSDKMeshAccess::bulletShape(shape.isTriangleMesh()->getTriangleMesh())
                                        : static_cast<const btConcaveShape*>(shape.bulletShape());
        // Without a Bullet shape or with an empty region there are no triangles to gather, so no
        // collider is made.
        if (bvh == nullptr || region.isEmpty())
            return false;
        // The region in the mesh's frame.
        NxBounds3 local;
        NxVec3 centre, extents;
        region.getCenter(centre);
        region.getExtents(extents);
        extents += NxVec3(thickness);
        NxVec3 localCentre;
        collider.pose.multiplyByInverseRT(centre, localCentre);
        // The transpose undoes a pure rotation.
        const NxMat33 inverse = collider.pose.M.getTransposed();
        NxVec3 localExtents;
        // Absolute values give the axis-aligned box that encloses the turned region: extents
        // (2,1,1) turned 90 degrees about Z become (1,2,1).
        for (int row = 0; row < 3; ++row)
            localExtents[row] = std::fabs(inverse(row, 0)) * extents.x + std::fabs(inverse(row, 1)) * extents.y +
                                std::fabs(inverse(row, 2)) * extents.z;
        CollectTriangles collect(collider.triangles);
        const NxVec3 low = localCentre - localExtents, high = localCentre + localExtents;
        bvh->processAllTriangles(&collect, btVector3(low.x, low.y, low.z), btVector3(high.x, high.y, high.z));
        collider.triangleBounds.resize(collider.triangles.size() / 3);
        for (size_t t = 0; t < collider.triangleBounds.size(); ++t)
        {
            NxBounds3& bounds = collider.triangleBounds[t];
            bounds.setEmpty();
            for (int k = 0; k < 3; ++k)
                bounds.include(collider.triangles[t * 3 + k]);
            // PushOutOfMesh tests these bounds against a path of bare points, so without this
            // margin it would skip triangles closer than thickness that the path does not touch.
            bounds.min -= NxVec3(thickness);
            bounds.max += NxVec3(thickness);
        }
        // A mesh with nothing near the cloth is dropped here.
        return !collider.triangles.empty();
    }
    default:
        return false;
    }
}

// The collider must come from a NxClothMakeCollider call that answered true. Read normal and depth
// after a true answer; the mesh case zeroes depth even when it answers false.
bool NxClothPushOut(const NxClothCollider& collider, const NxVec3& previous, NxVec3& p, NxReal thickness,
                    NxVec3& normal, NxReal& depth)
{
    switch (collider.type)
    {
    case NX_SHAPE_SPHERE:
        return PushOutOfSphere(collider.pose.t, collider.radius + thickness, previous, p, normal, depth);
    case NX_SHAPE_CAPSULE:
    {
        // The capsule runs along its local Y axis.
        const NxVec3 axis = collider.pose.M.getColumn(1);
        const NxVec3 a = collider.pose.t - axis * collider.halfHeight;
        const NxReal length = 2 * collider.halfHeight;
        // The nearest point of the core segment reduces the capsule to a sphere: with half height
        // 1, a particle 2.5 along from a is clamped to 2, the upper cap's centre.
        const NxReal along = std::clamp((p - a).dot(axis), NxReal(0), length);
        return PushOutOfSphere(a + axis * along, collider.radius + thickness, previous, p, normal, depth);
    }
    case NX_SHAPE_BOX:
        return PushOutOfBox(collider, p, thickness, normal, depth);
    case NX_SHAPE_CONVEX:
        return PushOutOfConvex(collider, p, thickness, normal, depth);
    case NX_SHAPE_MESH:
    case NX_SHAPE_HEIGHTFIELD:
        return PushOutOfMesh(collider, previous, p, thickness, normal, depth);
    default:
        return false;
    }
}
