#pragma once
// Collision meshes: descriptions handed to cooking, and the SDK meshes created from cooked
// streams (NxPhysicsSDK::createTriangleMesh / createConvexMesh). A mesh is shared by the shapes
// that use it and cannot be released while one does.

#include "Platform/PhysicsSDK/NxFoundation.h"

class NxPhysicsSDK;
class btTriangleIndexVertexArray;
class btBvhTriangleMeshShape;

enum NxMeshFlags
{
    NX_MF_FLIPNORMALS = 1 << 0,   // triangles wind the other way
    NX_MF_16_BIT_INDICES = 1 << 1,
    NX_MF_HARDWARE_MESH = 1 << 2,
};

enum NxConvexFlags
{
    NX_CF_FLIPNORMALS = 1 << 0,
    NX_CF_16_BIT_INDICES = 1 << 1,
    NX_CF_COMPUTE_CONVEX = 1 << 2, // the hull is computed from the points; triangles are ignored
    NX_CF_INFLATE_CONVEX = 1 << 3,
    NX_CF_USE_LEGACY_COOKER = 1 << 4,
    NX_CF_USE_UNCOMPRESSED_NORMALS = 1 << 5,
};

enum NxHeightFieldAxis
{
    NX_X = 0,
    NX_Y = 1,
    NX_Z = 2,
    NX_NOT_HEIGHTFIELD = 0xff,
};

// Triangles over points, by strides: a point is three floats at points + i * pointStrideBytes,
// a triangle three indices (32-bit, or 16-bit with NX_MF_16_BIT_INDICES) at
// triangles + i * triangleStrideBytes.
class NxSimpleTriangleMesh
{
public:
    NxU32 numVertices;
    NxU32 numTriangles;
    NxU32 pointStrideBytes;
    NxU32 triangleStrideBytes;
    const void* points;
    const void* triangles;
    NxU32 flags;

    NxSimpleTriangleMesh() { setToDefault(); }
    virtual ~NxSimpleTriangleMesh() {}
    virtual void setToDefault();
    // Points and triangles present, strides at least one element, indices below numVertices.
    virtual bool isValid() const;
};

class NxTriangleMeshDesc : public NxSimpleTriangleMesh
{
public:
    NxU32 materialIndexStride;
    const void* materialIndices; // not supported: must be null
    NxHeightFieldAxis heightFieldVerticalAxis;
    NxReal heightFieldVerticalExtent;
    NxReal convexEdgeThreshold;

    NxTriangleMeshDesc() { setToDefault(); }
    void setToDefault() override;
    bool isValid() const override;
};

class NxConvexMeshDesc
{
public:
    NxU32 numVertices;
    NxU32 numTriangles;
    NxU32 pointStrideBytes;
    NxU32 triangleStrideBytes;
    const void* points;
    const void* triangles;
    NxU32 flags;

    NxConvexMeshDesc() { setToDefault(); }
    void setToDefault();
    // Points present; triangles too unless NX_CF_COMPUTE_CONVEX.
    bool isValid() const;
};

enum NxInternalArray
{
    NX_ARRAY_TRIANGLES,
    NX_ARRAY_VERTICES,
    NX_ARRAY_NORMALS,       // convex: the polygon planes' normals
    NX_ARRAY_HULL_VERTICES,
    NX_ARRAY_HULL_POLYGONS,
};

// A triangle mesh created from a cooked stream: its points and 32-bit triangles as cooked
// (face index i of a ray hit is triangle i).
class NxTriangleMesh
{
public:
    // Pointers into the mesh's own arrays (32-bit indices); valid while the mesh lives.
    bool saveToDesc(NxTriangleMeshDesc& desc) const;
    NxU32 getCount(NxU32 submeshIndex, NxInternalArray array) const;
    const void* getBase(NxU32 submeshIndex, NxInternalArray array) const;
    NxU32 getReferenceCount() const { return m_ReferenceCount; }
    const NxBounds3& getLocalBounds() const { return m_Bounds; }

private:
    friend class NxPhysicsSDK;
    friend class NxTriangleMeshShape;
    friend class NxSDKMeshAccess;
    NxTriangleMesh();
    ~NxTriangleMesh();
    NxTriangleMesh(const NxTriangleMesh&) = delete;
    NxTriangleMesh& operator=(const NxTriangleMesh&) = delete;

    std::vector<NxVec3> m_Points;
    std::vector<NxU32> m_Triangles;
    NxU32 m_Flags = 0;
    NxBounds3 m_Bounds;
    NxU32 m_ReferenceCount = 0;
    btTriangleIndexVertexArray* m_BulletArray = nullptr;
    btBvhTriangleMeshShape* m_BulletShape = nullptr;
};

// A convex hull created from a cooked stream: hull points and polygons with their planes
// (outward normal n and d with n.p + d = 0 on the plane).
class NxConvexMesh
{
public:
    // The hull as points and the fan triangles of its polygons (32-bit indices).
    bool saveToDesc(NxConvexMeshDesc& desc) const;
    NxU32 getCount(NxU32 submeshIndex, NxInternalArray array) const;
    const void* getBase(NxU32 submeshIndex, NxInternalArray array) const;
    NxU32 getReferenceCount() const { return m_ReferenceCount; }
    const NxBounds3& getLocalBounds() const { return m_Bounds; }

private:
    friend class NxPhysicsSDK;
    friend class NxConvexShape;
    friend class NxSDKMeshAccess;
    NxConvexMesh() = default;
    ~NxConvexMesh() = default;
    NxConvexMesh(const NxConvexMesh&) = delete;
    NxConvexMesh& operator=(const NxConvexMesh&) = delete;

    std::vector<NxVec3> m_Points;
    std::vector<NxVec3> m_PlaneNormals;
    std::vector<NxReal> m_PlaneDistances;
    std::vector<NxU32> m_Triangles; // fan triangles of the polygons
    NxBounds3 m_Bounds;
    NxU32 m_ReferenceCount = 0;
};

// A closed triangle mesh in a shape's local frame for continuous collision detection.
class NxCCDSkeleton
{
public:
    NxU32 getNbVertices() const { return static_cast<NxU32>(m_Points.size()); }
    NxU32 getNbTriangles() const { return static_cast<NxU32>(m_Triangles.size() / 3); }
    const NxVec3* getVertices() const { return m_Points.data(); }
    const NxU32* getTriangles() const { return m_Triangles.data(); }
    NxU32 getReferenceCount() const { return m_ReferenceCount; }

private:
    friend class NxPhysicsSDK;
    friend class NxShape;
    NxCCDSkeleton() = default;
    ~NxCCDSkeleton() = default;
    NxCCDSkeleton(const NxCCDSkeleton&) = delete;
    NxCCDSkeleton& operator=(const NxCCDSkeleton&) = delete;

    std::vector<NxVec3> m_Points;
    std::vector<NxU32> m_Triangles;
    NxU32 m_ReferenceCount = 0;
};
