/*
 * Resets and checks the description a cloth mesh is cooked from, and describes a finished mesh in
 * the same form by pointing into its arrays without copying.
 */
#include "Platform/PhysicsSDK/NxClothMesh.h"

#include <cmath>

void NxClothMeshDesc::setToDefault()
{
    NxSimpleTriangleMesh::setToDefault();
    vertexMassStrideBytes = 0;
    vertexFlagStrideBytes = 0;
    vertexMasses = nullptr;
    vertexFlags = nullptr;
    weldingDistance = 0;
}

bool NxClothMeshDesc::isValid() const
{
    // A stride matters once its pointer is set; the finite test also turns away infinity, which
    // would pass as not negative.
    return NxSimpleTriangleMesh::isValid() && (vertexMasses == nullptr || vertexMassStrideBytes >= sizeof(NxReal)) &&
           (vertexFlags == nullptr || vertexFlagStrideBytes >= sizeof(NxU32)) && std::isfinite(weldingDistance) &&
           weldingDistance >= 0;
}

bool NxClothMesh::saveToDesc(NxClothMeshDesc& desc) const
{
    // Defaults come first so masses and flags stay null when the mesh has none.
    desc.setToDefault();
    desc.numVertices = getNbVertices();
    desc.numTriangles = getNbTriangles();
    desc.pointStrideBytes = sizeof(NxVec3);
    desc.triangleStrideBytes = sizeof(NxU32) * 3;
    desc.points = m_Points.data();
    desc.triangles = m_Triangles.data();
    desc.flags = m_Flags;
    if (!m_Masses.empty())
    {
        desc.vertexMasses = m_Masses.data();
        desc.vertexMassStrideBytes = sizeof(NxReal);
    }
    if (!m_VertexFlags.empty())
    {
        desc.vertexFlags = m_VertexFlags.data();
        desc.vertexFlagStrideBytes = sizeof(NxU32);
    }
    return true;
}
