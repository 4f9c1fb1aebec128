#pragma once
// Cloth meshes: the triangle description handed to NxCookClothMesh, and the SDK cloth mesh that
// NxPhysicsSDK::createClothMesh makes from the cooked stream. A cloth mesh is shared by the
// cloths built from it and cannot be released while one lives.

#include "Platform/PhysicsSDK/NxMeshes.h"

enum NxClothMeshFlags
{
    // Room is kept for particles split off by tearing; a cloth can tear only over such a mesh.
    NX_CLOTH_MESH_TEARABLE = 1 << 8,
    NX_CLOTH_MESH_WELD_VERTICES = 1 << 9, // accepted, not used
};

enum NxClothVertexFlags
{
    NX_CLOTH_VERTEX_ATTACHED = 1 << 0, // accepted, not used
    NX_CLOTH_VERTEX_TEARABLE = 1 << 7, // edges between two such vertices may tear
};

// Points and triangles as for NxSimpleTriangleMesh (flags: NxMeshFlags and NxClothMeshFlags);
// optional per-vertex masses and flags are read by their strides when given.
class NxClothMeshDesc : public NxSimpleTriangleMesh
{
public:
    NxU32 vertexMassStrideBytes;
    NxU32 vertexFlagStrideBytes;
    const void* vertexMasses; // null: from the cloth's density and the triangle areas; 0 holds a particle
    const void* vertexFlags;  // null: every vertex NX_CLOTH_VERTEX_TEARABLE
    NxReal weldingDistance;

    NxClothMeshDesc() { setToDefault(); }
    void setToDefault() override;
    // The triangle mesh is valid, masses and flags have strides when given, the welding distance
    // is not negative.
    bool isValid() const override;
};

// A cooked cloth mesh: its points, its triangles (32-bit indices) and the edges between them.
class NxClothMesh
{
public:
    // Pointers into the mesh's own arrays (32-bit indices); valid while the mesh lives.
    bool saveToDesc(NxClothMeshDesc& desc) const;
    NxU32 getReferenceCount() const { return m_ReferenceCount; }
    NxU32 getNbVertices() const { return static_cast<NxU32>(m_Points.size()); }
    NxU32 getNbTriangles() const { return static_cast<NxU32>(m_Triangles.size() / 3); }
    bool isTearable() const { return (m_Flags & NX_CLOTH_MESH_TEARABLE) != 0; }

private:
    friend class NxPhysicsSDK;
    friend class NxCloth;
    NxClothMesh() = default;
    ~NxClothMesh() = default;
    NxClothMesh(const NxClothMesh&) = delete;
    NxClothMesh& operator=(const NxClothMesh&) = delete;

    std::vector<NxVec3> m_Points;
    std::vector<NxU32> m_Triangles;
    std::vector<NxReal> m_Masses; // empty: from the cloth's density
    std::vector<NxU32> m_VertexFlags;
    NxU32 m_Flags = 0;
    NxU32 m_ReferenceCount = 0;
};
