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

// Copies the grid's column 0 after its vertices: the render triangles of the first column of
// cells use the copies (a texture seam), the collision triangles keep the originals. With
// sameChannels the copies keep their UV, else their u is 1.
inline void AddClothSeam(Mesh& mesh, int cells, bool sameChannels)
{
    const uint32_t side = uint32_t(cells + 1), particles = side * side;
    std::vector<Vector3f> positions(mesh.GetVertices().begin(), mesh.GetVertices().end());
    std::vector<Vector3f> normals(mesh.GetNormals().begin(), mesh.GetNormals().end());
    std::vector<Vector2f> uvs(mesh.GetUV().begin(), mesh.GetUV().end());
    std::vector<int32_t> triangles;
    mesh.GetTriangles(triangles);
    const std::vector<uint32_t> collision(triangles.begin(), triangles.end());
    for (uint32_t r = 0; r < side; r++)
    {
        positions.push_back(positions[r * side]);
        normals.push_back(normals[r * side]);
        uvs.push_back(sameChannels ? uvs[r * side] : Vector2f(1, uvs[r * side].y));
    }
    for (int32_t& index : triangles)
        if (uint32_t(index) % side == 0)
            index = int32_t(particles + uint32_t(index) / side);
    mesh.SetVertices(positions.data(), positions.size());
    mesh.SetNormals(normals.data(), normals.size());
    mesh.SetUV(uvs.data(), uvs.size());
    mesh.SetIndices(triangles.data(), uint32_t(triangles.size()), 0, 0);
    mesh.GetCollisionTriangles().assign(collision.data(), collision.data() + collision.size());
    mesh.SetCollisionVertexCount(int32_t(particles));
}

class ClothTest : public PhysicsTest
{
protected:
    void TearDown() override
    {
        PhysicsTest::TearDown();
        // Every component released its cloth.
        EXPECT_EQ(GetPhysicsScene()->getNbCloths(), 0u);
        for (NxScene* scene : PhysicsManager::GetClothScenes())
            if (scene != nullptr)
            {
                EXPECT_EQ(scene->getNbCloths(), 0u);
            }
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
