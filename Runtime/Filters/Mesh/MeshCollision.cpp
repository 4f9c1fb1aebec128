// The mesh's collision data handed to the physics SDK: cooking the collision triangles into a
// stream, the shared unscaled SDK meshes (pre-cooked on the loading thread when the mesh asks for
// it) and the private scaled meshes of mesh colliders.

#include <vector>

#include "Platform/PhysicsSDK/NxCooking.h"
#include "Platform/PhysicsSDK/NxPhysicsSDK.h"
#include "Runtime/Dynamics/CookingMemoryStream.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Cooks into a new stream; null when cooking fails.
CookingMemoryStream* CookIntoNewStream(Mesh& mesh, bool convex)
{
    CookingMemoryStream* stream = new CookingMemoryStream(nullptr, 0);
    if (mesh.CookCollisionMesh(convex, Matrix4x4f::identity, 1, *stream))
        return stream;
    delete stream;
    return nullptr;
}
} // namespace

bool Mesh::CookCollisionMesh(bool convex, const Matrix4x4f& matrix, int transformType, NxStream& stream)
{
    if (m_CollisionTriangles.size() < 3 || m_CollisionVertexCount == 0)
        return false;
    // Collision data that references positions the mesh does not have is refused rather than read.
    if (m_CollisionVertexCount < 0 || size_t(m_CollisionVertexCount) > m_Vertices.size())
    {
        DebugStringToFile("The mesh's collision vertex count exceeds its vertex count; no collision mesh was cooked.", 0,
                          "Runtime/Filters/Mesh/LodMesh", __LINE__, kLogModeError, GetInstanceID());
        return false;
    }
    const uint32_t vertexCount = uint32_t(m_CollisionVertexCount);

    const Vector3f* points = m_Vertices.data();
    std::vector<Vector3f> scaled;
    if (transformType & (2 | 4))
    {
        scaled.resize(vertexCount);
        TransformDirections3x3(matrix, m_Vertices.data(), scaled.data(), vertexCount);
        points = scaled.data();
    }

    // The cooker gets a lone triangle twice. The buffer is the call's own, so cooking on the
    // loading thread and on the main thread may overlap.
    const uint32_t* triangles = m_CollisionTriangles.data();
    uint32_t triangleCount = uint32_t(m_CollisionTriangles.size() / 3);
    uint32_t twice[6];
    if (triangleCount == 1)
    {
        for (int i = 0; i < 6; i++)
            twice[i] = m_CollisionTriangles[size_t(i % 3)];
        triangles = twice;
        triangleCount = 2;
    }
    const bool flip = (transformType & 8) != 0;

    if (convex)
    {
        NxConvexMeshDesc desc;
        desc.numVertices = vertexCount;
        desc.numTriangles = triangleCount;
        desc.pointStrideBytes = sizeof(Vector3f);
        desc.triangleStrideBytes = 3 * sizeof(uint32_t);
        desc.points = points;
        desc.triangles = triangles;
        desc.flags = NX_CF_COMPUTE_CONVEX | (flip ? NX_CF_FLIPNORMALS : 0);
        return NxCookConvexMesh(desc, stream);
    }
    NxTriangleMeshDesc desc;
    desc.numVertices = vertexCount;
    desc.numTriangles = triangleCount;
    desc.pointStrideBytes = sizeof(Vector3f);
    desc.triangleStrideBytes = 3 * sizeof(uint32_t);
    desc.points = points;
    desc.triangles = triangles;
    desc.flags = flip ? NX_MF_FLIPNORMALS : 0;
    desc.materialIndexStride = 0;
    desc.materialIndices = nullptr;
    desc.heightFieldVerticalAxis = NX_NOT_HEIGHTFIELD;
    desc.heightFieldVerticalExtent = 0;
    desc.convexEdgeThreshold = 0.001f;
    return NxCookTriangleMesh(desc, stream);
}

void* Mesh::CookCollisionMeshForCollider(bool convex, const Matrix4x4f& matrix, int transformType)
{
    NxPhysicsSDK* sdk = GetPhysicsSDK();
    if (sdk == nullptr)
        return nullptr;
    CookingMemoryStream stream(nullptr, 0);
    if (!CookCollisionMesh(convex, matrix, transformType, stream))
        return nullptr;
    if (convex)
        return sdk->createConvexMesh(stream);
    return sdk->createTriangleMesh(stream);
}

void Mesh::AfterReadOnLoadingThread()
{
    Super::AfterReadOnLoadingThread();
    // Only collision fields are touched here: the mesh is not yet visible to the main thread.
    if ((m_MeshUsageFlags & kMeshUsageFlagTriangleCollision) && m_CookedTriangleStream == nullptr)
        m_CookedTriangleStream = CookIntoNewStream(*this, false);
    if ((m_MeshUsageFlags & kMeshUsageFlagConvexCollision) && m_CookedConvexStream == nullptr)
        m_CookedConvexStream = CookIntoNewStream(*this, true);
}

bool Mesh::HasSharedCollisionMesh() const
{
    return m_SharedConvexMesh != nullptr || m_SharedTriangleMesh != nullptr || m_CookedConvexStream != nullptr ||
           m_CookedTriangleStream != nullptr;
}

void Mesh::CreateSharedMeshesFromCookedStreams()
{
    NxPhysicsSDK* sdk = GetPhysicsSDK();
    if (m_CookedTriangleStream != nullptr)
    {
        if (sdk != nullptr && m_SharedTriangleMesh == nullptr)
            m_SharedTriangleMesh = sdk->createTriangleMesh(*m_CookedTriangleStream);
        delete m_CookedTriangleStream;
        m_CookedTriangleStream = nullptr;
    }
    if (m_CookedConvexStream != nullptr)
    {
        if (sdk != nullptr && m_SharedConvexMesh == nullptr)
            m_SharedConvexMesh = sdk->createConvexMesh(*m_CookedConvexStream);
        delete m_CookedConvexStream;
        m_CookedConvexStream = nullptr;
    }
}

void Mesh::ReleaseSharedCollisionData()
{
    delete m_CookedTriangleStream;
    m_CookedTriangleStream = nullptr;
    delete m_CookedConvexStream;
    m_CookedConvexStream = nullptr;
    NxPhysicsSDK* sdk = GetPhysicsSDK();
    if (sdk != nullptr)
    {
        if (m_SharedTriangleMesh != nullptr)
            sdk->releaseTriangleMesh(*m_SharedTriangleMesh);
        if (m_SharedConvexMesh != nullptr)
            sdk->releaseConvexMesh(*m_SharedConvexMesh);
    }
    // Without the SDK its meshes went with it.
    m_SharedTriangleMesh = nullptr;
    m_SharedConvexMesh = nullptr;
}

NxTriangleMesh* Mesh::GetSharedTriangleMesh()
{
    // A stream pre-cooked while loading is used first (a load that did not create the meshes).
    if (m_SharedTriangleMesh == nullptr && m_CookedTriangleStream != nullptr)
        CreateSharedMeshesFromCookedStreams();
    if (m_SharedTriangleMesh == nullptr)
        m_SharedTriangleMesh = static_cast<NxTriangleMesh*>(CookCollisionMeshForCollider(false, Matrix4x4f::identity, 1));
    return m_SharedTriangleMesh;
}

NxConvexMesh* Mesh::GetSharedConvexMesh()
{
    if (m_SharedConvexMesh == nullptr && m_CookedConvexStream != nullptr)
        CreateSharedMeshesFromCookedStreams();
    if (m_SharedConvexMesh == nullptr)
        m_SharedConvexMesh = static_cast<NxConvexMesh*>(CookCollisionMeshForCollider(true, Matrix4x4f::identity, 1));
    return m_SharedConvexMesh;
}
