#pragma once
// Shared set-up of the detail tests: terrain data with a detail grid, grass prototypes over a small
// texture, mesh prototypes over a prefab game object, the layer counts of one whole patch, and the
// clean-up of materials and shaders made on the way.

#include <functional>
#include <vector>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Terrain/TerrainTestSupport.h"

// What a user's component does when it hears "OnTerrainChanged" (the terrain script component
// reloads its detail renderer's changed patches there); heard through a VisibilityProbe.
inline std::function<void(int flags)>& DetailTerrainListener()
{
    static std::function<void(int flags)> listener;
    return listener;
}

inline void HearDetailTerrainChange(Object*, int, const MessagePayload& payload)
{
    if (DetailTerrainListener())
        DetailTerrainListener()(payload.GetInt());
}

inline void RegisterDetailTerrainListener()
{
    GetMessageHandler().RegisterMessageCallback(VisibilityProbe::kClassID, kOnTerrainChanged, &HearDetailTerrainChange,
                                                kOnTerrainChanged.parameterClassID);
}

// Deletes the materials and shaders a test left (the default shader a material without one makes
// among them) and the error shader.
inline void DeleteLeftoverMaterialsAndShaders()
{
    for (int classID : {int(ClassID::Material), int(ClassID::Shader)})
    {
        std::vector<Object*> left;
        Object::FindAllDerivedObjectPointers(classID, &left);
        for (Object* object : left)
            Object::DeleteObject(object);
    }
    DiscardErrorShader();
}

class DetailTest : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        EnsureTestRendererClasses();
        EnsureRendererMessageHandlers(&RegisterDetailTerrainListener);
        DetailTerrainListener() = nullptr;
    }
    void TearDown() override
    {
        DetailTerrainListener() = nullptr;
        TerrainTest::TearDown();
        DeleteLeftoverMaterialsAndShaders();
    }

    // A user of the terrain data whose component hands every change to DetailTerrainListener.
    GameObject& MakeListeningUser(TerrainData& terrain)
    {
        GameObject& user = MakeGameObject();
        AddComponent(user, VisibilityProbe::kClassID);
        terrain.AddUser(&user);
        return user;
    }

    // Terrain data of 33 x 33 heights over (size x, size y, size z) with a detail grid.
    TerrainData& MakeDetailTerrain(int detailResolution, int samplesPerPatch,
                                   const Vector3f& size = Vector3f(64, 10, 64))
    {
        TerrainData& terrain = MakeTerrain();
        terrain.GetHeightmap().SetSize(size);
        terrain.GetDetailDatabase().SetDetailResolution(detailResolution, samplesPerPatch);
        return terrain;
    }

    Texture2D& MakeTexture(int side = 4)
    {
        Texture2D& texture = MakeObject<Texture2D>();
        texture.InitTexture(side, side, kTexFormatARGB32, 0);
        return texture;
    }

    // A grass quad of the render mode, one colour whatever the noise, of size 1 x 1.
    DetailPrototype GrassPrototype(Texture2D& texture, int renderMode = kDetailBillboard)
    {
        DetailPrototype prototype;
        prototype.prototypeTexture = &texture;
        prototype.renderMode = renderMode;
        prototype.healthyColor = prototype.dryColor = ColorRGBA(1, 1, 1, 1);
        prototype.minWidth = prototype.maxWidth = 1.0f;
        prototype.minHeight = prototype.maxHeight = 1.0f;
        return prototype;
    }

    // A prefab with a mesh filter and a mesh renderer of one material over the texture; the mesh is
    // a triangle with texture coordinates (and whatever else the caller adds).
    GameObject& MakeMeshPrefab(Texture2D& texture, Mesh*& meshOut)
    {
        GameObject& prefab = MakeGameObject();
        Mesh& mesh = MakeObject<Mesh>();
        const Vector3f vertices[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
        const Vector2f uvs[3] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)};
        const uint16_t triangle[3] = {0, 1, 2};
        mesh.SetVertices(vertices, 3);
        mesh.SetUV(uvs, 3);
        mesh.SetIndices(triangle, 3, 0, Mesh::k16BitIndices);
        Add<MeshFilter>(prefab).SetSharedMesh(&mesh);
        MeshRenderer& renderer = Add<MeshRenderer>(prefab);
        Material& material = MakeObject<Material>();
        // As a material whose shader declares the texture stores it.
        material.GetSavedProperties().m_TexEnvs[FastPropertyName("_MainTex")].m_Texture = PPtr<Texture>(&texture);
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(&material, 0);
        meshOut = &mesh;
        return prefab;
    }

    // Counts for every sample of patch (px, py) of the database's grid.
    static void FillPatch(DetailDatabase& details, int px, int py, int layer, int count)
    {
        const int S = details.GetPatchSamples();
        std::vector<int> values(size_t(S) * size_t(S), count);
        details.SetLayer(px * S, py * S, S, S, layer, values.data(), values.size());
    }
};
