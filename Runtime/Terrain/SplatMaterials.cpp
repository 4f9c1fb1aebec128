/*
 * Sets up the materials that draw a terrain's layers from the layers, weights and size its terrain
 * data holds at that moment. Both getters make sure the shaders have been looked up, reuse
 * materials that still resolve and create the others. The pass getter writes textures, scales and
 * offsets again on each call, so changed layers need no rebuild, while the base-map getter sets
 * its texture only on creation.
 */
#include "Runtime/Terrain/SplatMaterials.h"

#include <algorithm>
#include <string>

#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainShaderLookup.h"

namespace
{
// Hidden and not saved: the unused-asset collection spares them, and Cleanup deletes them.

const FastPropertyName& MainTexProperty()
{
    static const FastPropertyName name("_MainTex");
    return name;
}
const FastPropertyName& ControlProperty()
{
    static const FastPropertyName name("_Control");
    return name;
}
const FastPropertyName& SplatProperty(int index)
{
    static const FastPropertyName names[SplatDatabase::kLayersPerAlphaTexture] = {
        FastPropertyName("_Splat0"), FastPropertyName("_Splat1"), FastPropertyName("_Splat2"), FastPropertyName("_Splat3")};
    return names[index];
}

void DeleteMaterial(PPtr<Material>& material)
{
    Object::DeleteObject(Object::FindByInstanceID(material.GetInstanceID()));
    material = PPtr<Material>();
}

// By role: the base map's, the first pass's and the add passes' shader.
const char* const kShaderNames[] = {"Diffuse", "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass",
                                    "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass"};
} // namespace

SplatMaterials::SplatMaterials(PPtr<TerrainData> terrainData) : m_TerrainData(terrainData)
{
}

SplatMaterials::~SplatMaterials()
{
    Cleanup();
}

void SplatMaterials::LoadShaders()
{
    // Found once: a shader the game's list lacks stays missing.
    if (m_ShadersLoaded || GetScriptMapper() == nullptr)
        return;
    // Set only once the script mapper exists, so a call that came too early is repeated by the
    // next getter.
    m_ShadersLoaded = true;
    for (int role = 0; role < kShaderRoleCount; role++)
        m_Shaders[role] = FindTerrainShader(kShaderNames[role]);
}

// The role indexes both m_Shaders and kShaderNames, so the enum and the name table must keep the
// same order. The result can be null, which both getters test.
Material* SplatMaterials::CreateMaterial(ShaderRole role)
{
    Shader* shader = m_Shaders[role].Resolve();
    if (!m_ShaderChecked[role])
    {
        m_ShaderChecked[role] = true;
        ReportTerrainShaderProblem(shader, kShaderNames[role], "the layers of " + DescribeTerrainData(m_TerrainData),
                                   m_TerrainData.GetInstanceID());
    }
    return Material::CreateMaterialFromShader(shader, kTerrainRuntimeHideFlags);
}

Material* SplatMaterials::GetBasemapMaterial()
{
    LoadShaders();
    if (Material* material = m_BasemapMaterial.Resolve())
    {
        if (material->GetTexture(MainTexProperty()) != nullptr)
            return material;
    }
    DeleteMaterial(m_BasemapMaterial);
    Material* material = CreateMaterial(kBasemapShader);
    if (material == nullptr)
        return nullptr;
    if (TerrainData* data = m_TerrainData.Resolve())
        material->SetTexture(MainTexProperty(), data->GetSplatDatabase().GetBasemap());
    m_BasemapMaterial = material;
    return material;
}

// A new pass opens when the layer's pass number equals passCount, at layers 0, 4, 8 and so on;
// with 6 layers, pass 1 takes layers 4 and 5. The returned array belongs to this object and is
// rewritten by the next call, and entries from passCount on may be left from an earlier one.
Material* const* SplatMaterials::GetSplatMaterials(int& passCount)
{
    LoadShaders();
    passCount = 0;
    TerrainData* data = m_TerrainData.Resolve();
    if (data == nullptr)
        return m_ResolvedPassMaterials;
    SplatDatabase& splats = data->GetSplatDatabase();
    const Vector3f terrainSize = data->GetHeightmap().GetSize();
    const int layers = std::max(1, splats.GetDepth());
    Material* material = nullptr;
    for (int layer = 0; layer < layers; layer++)
    {
        const int pass = layer / SplatDatabase::kLayersPerAlphaTexture;
        if (pass >= kMaxPasses)
            break;
        if (pass == passCount)
        {
            material = m_PassMaterials[pass].Resolve();
            if (material == nullptr)
            {
                material = CreateMaterial(pass == 0 ? kFirstPassShader : kAddPassShader);
                // Ends with passCount at the passes already set up, so the caller gets a shorter
                // list without null entries.
                if (material == nullptr)
                    break;
                // Higher queues draw later, so the pass number keeps the add passes behind the
                // first pass and in order.
                material->SetCustomRenderQueue(material->GetRenderQueue() + pass);
                m_PassMaterials[pass] = material;
            }
            m_ResolvedPassMaterials[pass] = material;
            passCount = pass + 1;
            if (material->HasProperty(MainTexProperty()))
                material->SetTexture(MainTexProperty(), splats.GetBasemap());
            // A shader that does not take four layers a pass draws the base map alone.
            if (material->GetTag("SplatCount", false, std::string()) != "4")
                break;
            material->SetTexture(ControlProperty(), splats.GetAlphamapTexture(pass));
        }
        // Layer 5 gives 5 - 1 * 4 = 1, the second pass's "_Splat1".
        SetupSplat(*material, SplatProperty(layer - pass * SplatDatabase::kLayersPerAlphaTexture), layer, splats, terrainSize);
    }
    return m_ResolvedPassMaterials;
}

void SplatMaterials::SetupSplat(Material& material, FastPropertyName property, int layer, const SplatDatabase& splats,
                                const Vector3f& terrainSize)
{
    // Without layers the caller still asks for layer 0, and indexing the empty vector would read
    // past its end.
    if (layer >= splats.GetDepth())
    {
        material.SetTexture(property, nullptr);
        return;
    }
    const SplatPrototype& splat = splats.GetSplatPrototypes()[size_t(layer)];
    material.SetTexture(property, splat.texture.Resolve());
    // Tiles across the terrain: 600 units with a tile size of 15 give 40.
    const Vector2f scale(terrainSize.x / splat.tileSize.x, terrainSize.z / splat.tileSize.y);
    material.SetTextureScale(property, scale);
    // World units become tiles: an offset of 3 on that terrain gives 3 / 600 * 40 = 0.2.
    material.SetTextureOffset(property, Vector2f(splat.tileOffset.x / terrainSize.x * scale.x, splat.tileOffset.y / terrainSize.z * scale.y));
}

void SplatMaterials::Cleanup()
{
    for (int pass = 0; pass < kMaxPasses; pass++)
    {
        DeleteMaterial(m_PassMaterials[pass]);
        // The raw pointer would otherwise outlive the material just deleted.
        m_ResolvedPassMaterials[pass] = nullptr;
    }
    DeleteMaterial(m_BasemapMaterial);
}
