#pragma once
// Shared set-up of the terrain drawing tests: cameras and the render manager of the camera tests,
// the physics world that terrain data feeds, and terrain data made as a script makes it, with hilly
// heights when a test needs patches of different errors.

#include <cmath>
#include <vector>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Physics/PhysicsTestSupport.h"
#include "Tests/Fixtures/BuiltinTerrainShaders.h"
#include "Tests/Rendering/CameraTestSupport.h"

// A shader that draws trees into the imposter atlas in pure green, for tree materials whose
// "BillboardShader" tag names it "Test/Tree Imposter".
inline constexpr char kTreeImposterShader[] = R"(Shader "Test/Tree Imposter" {
    Properties { _Color ("Colour", Color) = (1,1,1,1) _HalfOverCutoff ("Cutoff", Float) = 1 }
    SubShader { Pass { Cull Off Color (0, 1, 0, 1) } }
})";

// Over the camera tests' base, or the pixel tests' one.
template<class Base>
class TerrainDrawingTest : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        EnsurePhysicsWorld();
    }
    void TearDown() override
    {
        // The alpha textures the splat database made are assets of their own.
        for (auto it = m_Terrains.rbegin(); it != m_Terrains.rend(); ++it)
            if (TerrainData* data = dynamic_cast<TerrainData*>(Object::FindByInstanceID(*it)))
            {
                SplatDatabase& splats = data->GetSplatDatabase();
                for (int k = 0; k < splats.GetAlphaTextureCount(); k++)
                    Object::DeleteObject(splats.GetAlphamapTexture(k));
                Object::DeleteObject(data);
            }
        m_Terrains.clear();
        Base::TearDown();
        if (m_Mapper != nullptr)
        {
            SetManagerSlot(kScriptMapperSlot, nullptr);
            Object::DeleteObject(m_Mapper);
            m_Mapper = nullptr;
        }
    }

    // A shader of the text registered under its name, as the game's data lists the shaders it finds
    // by name; the camera tests' tear-down deletes it.
    Shader& RegisterShader(const std::string& name, const std::string& text)
    {
        if (m_Mapper == nullptr)
        {
            m_Mapper = static_cast<ScriptMapper*>(Object::CreateByClassID(ClassID::ScriptMapper));
            SetManagerSlot(kScriptMapperSlot, m_Mapper);
        }
        Shader* shader = static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader));
        shader->Reset();
        shader->SetScript(text);
        shader->AfterLoad(kAfterLoadInstantiate);
        m_Mapper->AddShader(shader, name);
        return *shader;
    }
    // The built-in terrain shaders and a lit "Diffuse" for the base map.
    void RegisterTerrainShaders()
    {
        RegisterShader("Diffuse", "Shader \"Diffuse\" { Properties { _Color (\"Main Color\", Color) = (1,1,1,1) "
                                  "_MainTex (\"Base (RGB)\", 2D) = \"white\" {} } SubShader { Pass { "
                                  "Material { Diffuse [_Color] Ambient [_Color] } Lighting On "
                                  "SetTexture [_MainTex] { combine texture * primary DOUBLE, texture * primary } } } }");
        static const char* const kNames[] = {"Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass",
                                             "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass",
                                             "Hidden/TerrainEngine/BillboardTree",
                                             "Hidden/TerrainEngine/Details/Vertexlit",
                                             "Hidden/TerrainEngine/Details/WavingDoublePass",
                                             "Hidden/TerrainEngine/Details/BillboardWavingDoublePass"};
        const std::vector<BuiltinShaderText>& shaders = GetBuiltinTerrainShaders();
        for (size_t i = 0; i < shaders.size(); i++)
            RegisterShader(kNames[i], shaders[i].text);
    }
    // A texture of one colour, deleted after the test.
    Texture2D& SolidTexture(const ColorRGBA& colour, int side = 4)
    {
        Texture2D* texture = this->Track(static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D)));
        texture->Reset();
        texture->InitTexture(side, side, kTexFormatRGBA32, 0, 1);
        std::vector<ColorRGBA> pixels(size_t(side) * size_t(side), colour);
        texture->SetPixels(0, 0, side, side, int(pixels.size()), pixels.data(), 0, 0);
        texture->ApplyWithoutMipmaps();
        return *texture;
    }

    // A terrain data of the resolution and world size, deleted after the test.
    TerrainData& MakeTerrain(int resolution, const Vector3f& size)
    {
        TerrainData* data = TerrainData::CreateForScript();
        EXPECT_NE(data, nullptr);
        m_Terrains.push_back(data->GetInstanceID());
        data->AfterLoad(kAfterLoadInstantiate);
        data->GetHeightmap().SetResolution(resolution);
        data->GetHeightmap().SetSize(size);
        return *data;
    }
    // Level at half the height range.
    static void MakeFlat(TerrainData& data)
    {
        Heightmap& heightmap = data.GetHeightmap();
        const int w = heightmap.GetWidth(), h = heightmap.GetHeight();
        std::vector<float> values(size_t(w) * size_t(h), 0.5f);
        ASSERT_TRUE(heightmap.SetHeights(0, 0, w, h, values.data(), values.size(), false));
    }
    // Rolling hills with rough ground in some places and smooth ground in others, so that patch
    // errors differ from place to place and from level to level.
    static void MakeHills(TerrainData& data, float phase = 0.0f)
    {
        Heightmap& heightmap = data.GetHeightmap();
        const int w = heightmap.GetWidth(), h = heightmap.GetHeight();
        std::vector<float> values(size_t(w) * size_t(h));
        for (int z = 0; z < h; z++)
            for (int x = 0; x < w; x++)
            {
                const float fx = float(x) + phase, fz = float(z);
                const float rough = std::max(0.0f, std::sin(fx * 0.013f + fz * 0.011f));
                values[size_t(z) * size_t(w) + size_t(x)] = 0.5f + 0.2f * std::sin(fx * 0.05f) * std::cos(fz * 0.07f) +
                                                            0.08f * rough * rough * std::sin(fx * 0.9f + fz * 0.7f);
            }
        ASSERT_TRUE(heightmap.SetHeights(0, 0, w, h, values.data(), values.size(), false));
    }

    // A tree prefab: a mesh of one sub-mesh per material, a crossed pair of upright quads of the
    // width and height standing on the origin, and a renderer of the materials.
    GameObject& MakeTreePrefab(float width, float height, const std::vector<Material*>& materials)
    {
        GameObject& prefab = this->NewGameObject({"MeshFilter", "MeshRenderer"});
        prefab.SetName("Tree prefab");
        Mesh* mesh = this->Track(static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh)));
        mesh->Reset();
        mesh->AfterLoad(kAfterLoadInstantiate);
        const float w = width * 0.5f;
        const Vector3f positions[8] = {{-w, 0, 0}, {w, 0, 0}, {-w, height, 0}, {w, height, 0},
                                       {0, 0, -w}, {0, 0, w}, {0, height, -w}, {0, height, w}};
        const Vector3f normals[8] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1},
                                     {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
        const Vector2f uvs[8] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 1}};
        mesh->SetVertices(positions, 8);
        mesh->SetNormals(normals, 8);
        mesh->SetUV(uvs, 8);
        const uint16_t quads[12] = {0, 2, 3, 0, 3, 1, 4, 6, 7, 4, 7, 5};
        mesh->SetSubMeshCount(unsigned(std::max<size_t>(1, materials.size())));
        for (unsigned i = 0; i < mesh->GetSubMeshCount(); i++)
            mesh->SetIndices(quads, 12, i, Mesh::k16BitIndices);
        mesh->RecalculateBounds();
        prefab.GetComponent<MeshFilter>()->SetSharedMesh(mesh);
        MeshRenderer& renderer = *prefab.GetComponent<MeshRenderer>();
        renderer.SetMaterialCount(int(materials.size()));
        for (size_t i = 0; i < materials.size(); i++)
            renderer.SetMaterialAt(PPtr<Material>(materials[i]), int(i));
        return prefab;
    }
    // The data's tree prototypes, one per prefab.
    static void SetTreePrototypes(TerrainData& data, const std::vector<GameObject*>& prefabs)
    {
        std::vector<TreePrototype> prototypes(prefabs.size());
        for (size_t i = 0; i < prefabs.size(); i++)
            prototypes[i].prefab = PPtr<GameObject>(prefabs[i]);
        data.GetTreeDatabase().SetTreePrototypes(prototypes);
    }
    static TreeInstance MakeTree(const Vector3f& position, int prototype, float widthScale = 1, float heightScale = 1)
    {
        TreeInstance tree;
        tree.position = position;
        tree.widthScale = widthScale;
        tree.heightScale = heightScale;
        tree.color = Color32(255, 255, 255, 255);
        tree.lightmapColor = Color32(255, 255, 255, 255);
        tree.index = prototype;
        return tree;
    }

    std::vector<InstanceID> m_Terrains;
    ScriptMapper* m_Mapper = nullptr;
};

typedef TerrainDrawingTest<CameraTestBase> TerrainRenderingTest;
