#pragma once
// Cloth tests: square grid meshes with collision data, the cloth classes' handlers, and fixed
// steps and frames run through the behaviour lists and the physics manager's hooks.

#include <vector>

#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/ClothRenderer.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Tests/Physics/PhysicsTestSupport.h"

// A square grid of (cells + 1)^2 vertices in the XZ plane, centred on the origin, side `size`,
// normals up, UV from 0 to 1, two triangles per cell, collision data of every vertex. Vertex
// (column c, row r) is r * (cells + 1) + c; row 0 lies at z = -size / 2, column 0 at x = -size / 2.
inline void FillClothGrid(Mesh& mesh, int cells, float size)
{
    const int side = cells + 1;
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    std::vector<uint32_t> indices;
    for (int r = 0; r < side; r++)
        for (int c = 0; c < side; c++)
        {
            const float u = float(c) / float(cells), v = float(r) / float(cells);
            positions.push_back(Vector3f((u - 0.5f) * size, 0.0f, (v - 0.5f) * size));
            normals.push_back(Vector3f(0, 1, 0));
            uvs.push_back(Vector2f(u, v));
        }
    for (int r = 0; r < cells; r++)
        for (int c = 0; c < cells; c++)
        {
            const uint32_t a = uint32_t(r * side + c), b = a + 1, d = a + uint32_t(side), e = d + 1;
            indices.insert(indices.end(), {a, d, b, b, d, e});
        }
    mesh.SetVertices(positions.data(), positions.size());
    mesh.SetNormals(normals.data(), normals.size());
    mesh.SetUV(uvs.data(), uvs.size());
    mesh.SetIndices(indices.data(), uint32_t(indices.size()), 0, Mesh::kRebuildCollisionTriangles);
    mesh.RecalculateBounds();
}

// Once per process: the cloth renderer's visibility handling rides on the renderer classes'.
inline void EnsureClothWorld()
{
    EnsurePhysicsWorld();
}

class ClothTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        EnsureClothWorld();
    }

    Mesh& MakeGrid(int cells = 4, float size = 2.0f)
    {
        Mesh& mesh = MakeObject<Mesh>();
        FillClothGrid(mesh, cells, size);
        return mesh;
    }

    // An interactive cloth of the mesh on a new game object at the position.
    InteractiveCloth& MakeInteractiveCloth(Mesh& mesh, const Vector3f& position = Vector3f(0, 0, 0))
    {
        GameObject& gameObject = MakeGameObject(position);
        InteractiveCloth& cloth = Add<InteractiveCloth>(gameObject);
        cloth.SetMesh(PPtr<Mesh>(&mesh));
        return cloth;
    }

    // A fixed step as the player runs it: the fixed-update behaviours, then the physics step.
    void FixedStep(int count = 1)
    {
        for (int i = 0; i < count; i++)
        {
            GetFixedUpdateList().Tick();
            m_Manager->FixedUpdate();
        }
    }
};
