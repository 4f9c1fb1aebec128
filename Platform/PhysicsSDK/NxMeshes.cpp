/*
 * Guards the strided point and triangle arrays that callers describe, and hands out the arrays of
 * finished meshes in the same terms. Descriptors start from setToDefault, are filled in by the
 * caller and then pass isValid, where the index check is shared by triangle and convex
 * descriptors. The finished meshes go the other way: saveToDesc, getCount and getBase expose their
 * own vectors without copying, so what they answer lasts only as long as the mesh.
 */
#include "Platform/PhysicsSDK/NxMeshes.h"

#include <cstring>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

// getBase hands out point arrays without a stride and the SDK reads cooked bytes straight into
// them, so padding would shift the coordinates after the first point.
static_assert(sizeof(NxVec3) == 12, "points are stored as three packed floats");

namespace
{
// Reads every index once and stops at the first one not below numVertices: with 8 vertices, 7
// passes and 8 fails. Zero triangles would pass here, so both callers refuse that count
// beforehand.
bool TrianglesValid(NxU32 numVertices, NxU32 numTriangles, NxU32 triangleStride, const void* triangles, bool sixteenBit)
{
    const NxU32 indexSize = sixteenBit ? 2 : 4;
    // The least stride is 6 bytes for 16-bit indices and 12 for 32-bit ones; a larger stride lets
    // other data sit between triangles.
    if (triangles == nullptr || triangleStride < indexSize * 3)
        return false;
    for (NxU32 i = 0; i < numTriangles; ++i)
    {
        // Widened before the product: 400,000,000 triangles of 12 bytes reach 4.8 billion, beyond
        // 32 bits.
        const NxU8* p = static_cast<const NxU8*>(triangles) + size_t(triangleStride) * i;
        for (int k = 0; k < 3; ++k)
        {
            NxU32 index;
            if (sixteenBit)
            {
                NxU16 v;
                // Copied rather than dereferenced, since the caller's base and stride need not
                // keep indices aligned.
                std::memcpy(&v, p + k * 2, 2);
                index = v;
            }
            else
                std::memcpy(&index, p + k * 4, 4);
            if (index >= numVertices)
                return false;
        }
    }
    return true;
}
}

void NxSimpleTriangleMesh::setToDefault()
{
    numVertices = 0;
    numTriangles = 0;
    pointStrideBytes = 0;
    triangleStrideBytes = 0;
    points = nullptr;
    triangles = nullptr;
    flags = 0;
}

bool NxSimpleTriangleMesh::isValid() const
{
    // Only the layout is checked; the coordinates are not read, so NaN points pass.
    if (numVertices == 0 || points == nullptr || pointStrideBytes < sizeof(NxReal) * 3)
        return false;
    if (numTriangles == 0)
        return false;
    return TrianglesValid(numVertices, numTriangles, triangleStrideBytes, triangles, (flags & NX_MF_16_BIT_INDICES) != 0);
}

void NxTriangleMeshDesc::setToDefault()
{
    // The qualified name matters: an unqualified call would dispatch back to this override and
    // recurse without end.
    NxSimpleTriangleMesh::setToDefault();
    materialIndexStride = 0;
    materialIndices = nullptr;
    heightFieldVerticalAxis = NX_NOT_HEIGHTFIELD;
    heightFieldVerticalExtent = 0;
    convexEdgeThreshold = 0.001f;
}

bool NxTriangleMeshDesc::isValid() const
{
    if (materialIndices != nullptr || heightFieldVerticalAxis != NX_NOT_HEIGHTFIELD)
        return false;
    return NxSimpleTriangleMesh::isValid();
}

void NxConvexMeshDesc::setToDefault()
{
    numVertices = 0;
    numTriangles = 0;
    pointStrideBytes = 0;
    triangleStrideBytes = 0;
    points = nullptr;
    triangles = nullptr;
    flags = 0;
}

bool NxConvexMeshDesc::isValid() const
{
    if (numVertices == 0 || points == nullptr || pointStrideBytes < sizeof(NxReal) * 3)
        return false;
    // Answers before the triangle fields are looked at, so they may be null or stale when the hull
    // is to be computed.
    if (flags & NX_CF_COMPUTE_CONVEX)
        return true;
    if (numTriangles == 0)
        return false;
    return TrianglesValid(numVertices, numTriangles, triangleStrideBytes, triangles, (flags & NX_CF_16_BIT_INDICES) != 0);
}

NxTriangleMesh::NxTriangleMesh() = default;

NxTriangleMesh::~NxTriangleMesh()
{
    // The shape refers to the array and the array to m_Points and m_Triangles, so they go in that
    // order; the vectors are destroyed only after this body.
    delete m_BulletShape;
    delete m_BulletArray;
}

bool NxTriangleMesh::saveToDesc(NxTriangleMeshDesc& desc) const
{
    desc.setToDefault();
    desc.numVertices = static_cast<NxU32>(m_Points.size());
    desc.numTriangles = static_cast<NxU32>(m_Triangles.size() / 3);
    desc.pointStrideBytes = sizeof(NxVec3);
    desc.triangleStrideBytes = sizeof(NxU32) * 3;
    desc.points = m_Points.data();
    desc.triangles = m_Triangles.data();
    // m_Triangles holds 32-bit indices, so m_Flags must not carry NX_MF_16_BIT_INDICES, or a
    // reader would misread them.
    desc.flags = m_Flags;
    return true;
}

NxU32 NxTriangleMesh::getCount(NxU32 submeshIndex, NxInternalArray array) const
{
    if (submeshIndex != 0)
        return 0;
    if (array == NX_ARRAY_VERTICES)
        return static_cast<NxU32>(m_Points.size());
    // Counts triangles, not indices: 36 stored indices answer 12.
    if (array == NX_ARRAY_TRIANGLES)
        return static_cast<NxU32>(m_Triangles.size() / 3);
    return 0;
}

const void* NxTriangleMesh::getBase(NxU32 submeshIndex, NxInternalArray array) const
{
    if (submeshIndex != 0)
        return nullptr;
    if (array == NX_ARRAY_VERTICES)
        return m_Points.data();
    if (array == NX_ARRAY_TRIANGLES)
        return m_Triangles.data();
    return nullptr;
}

bool NxConvexMesh::saveToDesc(NxConvexMeshDesc& desc) const
{
    desc.setToDefault();
    desc.numVertices = static_cast<NxU32>(m_Points.size());
    desc.numTriangles = static_cast<NxU32>(m_Triangles.size() / 3);
    desc.pointStrideBytes = sizeof(NxVec3);
    desc.triangleStrideBytes = sizeof(NxU32) * 3;
    desc.points = m_Points.data();
    desc.triangles = m_Triangles.data();
    return true;
}

NxU32 NxConvexMesh::getCount(NxU32 submeshIndex, NxInternalArray array) const
{
    if (submeshIndex != 0)
        return 0;
    switch (array)
    {
    case NX_ARRAY_VERTICES:
    case NX_ARRAY_HULL_VERTICES:
        return static_cast<NxU32>(m_Points.size());
    case NX_ARRAY_TRIANGLES:
        return static_cast<NxU32>(m_Triangles.size() / 3);
    // One plane is stored per polygon, so the number of normals is also the number of polygons.
    case NX_ARRAY_NORMALS:
    case NX_ARRAY_HULL_POLYGONS:
        return static_cast<NxU32>(m_PlaneNormals.size());
    }
    return 0;
}

const void* NxConvexMesh::getBase(NxU32 submeshIndex, NxInternalArray array) const
{
    if (submeshIndex != 0)
        return nullptr;
    switch (array)
    {
    case NX_ARRAY_VERTICES:
    case NX_ARRAY_HULL_VERTICES:
        return m_Points.data();
    case NX_ARRAY_TRIANGLES:
        return m_Triangles.data();
    case NX_ARRAY_NORMALS:
    case NX_ARRAY_HULL_POLYGONS:
        return m_PlaneNormals.data();
    }
    return nullptr;
}
