#pragma once
// Meshes for tests: a unit cube (side 1, centred on the origin) with positions, normals, first
// texture coordinates, one triangle-list sub-mesh of 16-bit indices, its bounds and its collision
// triangles.

#include <cstdint>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Mesh/Mesh.h"

// Fills an empty mesh with the cube: 24 vertices (four per face, so that each face has its own
// normal), 12 triangles. Each triangle's (v1 - v0) x (v2 - v0) points along its face normal.
inline void FillUnitCubeMesh(Mesh& mesh)
{
    struct Face
    {
        Vector3f normal, a, b; // a x b = normal
    };
    const Face faces[6] = {
        {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)},  {Vector3f(-1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, 1, 0)},
        {Vector3f(0, 1, 0), Vector3f(0, 0, 1), Vector3f(1, 0, 0)},  {Vector3f(0, -1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)},
        {Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(0, 1, 0)},  {Vector3f(0, 0, -1), Vector3f(0, 1, 0), Vector3f(1, 0, 0)},
    };
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Vector3f positions[24], normals[24];
    Vector2f uvs[24];
    uint16_t indices[36];
    for (int f = 0; f < 6; f++)
    {
        for (int c = 0; c < 4; c++)
        {
            const int v = f * 4 + c;
            positions[v] = faces[f].normal * 0.5f + faces[f].a * (0.5f * corners[c][0]) + faces[f].b * (0.5f * corners[c][1]);
            normals[v] = faces[f].normal;
            uvs[v] = Vector2f((corners[c][0] + 1) * 0.5f, (corners[c][1] + 1) * 0.5f);
        }
        const uint16_t base = uint16_t(f * 4);
        const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; i++)
            indices[f * 6 + i] = uint16_t(base + quad[i]);
    }
    mesh.SetVertices(positions, 24);
    mesh.SetNormals(normals, 24);
    mesh.SetUV(uvs, 24);
    mesh.SetIndices(indices, 36, 0, Mesh::k16BitIndices | Mesh::kRebuildCollisionTriangles);
    mesh.RecalculateBounds();
}

// Fills an empty mesh with the box between the corners, in the mesh's own coordinates: 8 shared
// corners (no normals), 12 triangles of 16-bit indices, and its bounds.
inline void FillBoxMesh(Mesh& mesh, const Vector3f& lo, const Vector3f& hi)
{
    Vector3f corners[8];
    for (int i = 0; i < 8; i++)
        corners[i] = Vector3f(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    const uint16_t indices[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                  2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    mesh.SetVertices(corners, 8);
    mesh.SetIndices(indices, 36, 0, Mesh::k16BitIndices);
    mesh.RecalculateBounds();
}

// A new registered mesh holding the unit cube, named "Cube"; delete it with Object::DeleteObject.
// The class registry must be set up (EnsureClassRegistry or EnsureSerializedFileTestClasses).
inline Mesh* NewUnitCubeMesh()
{
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    if (mesh == nullptr)
        return nullptr;
    mesh->SetName("Cube");
    FillUnitCubeMesh(*mesh);
    return mesh;
}
